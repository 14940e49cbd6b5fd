/*
 * Turns kernel timespec values, from a file's inode or from the coarse real-time clock, into
 * system_clock time points through one shared helper; the run's start is a constant filled in
 * during static initialisation.
 */
#include "platform/fs/FileTimes.h"

#include <sys/stat.h>
#include <time.h>

namespace kelvane::platform {
namespace {

// Seconds and nanoseconds are added first and then cut to the clock's own tick, the same way for
// both sources.
FileTimes::TimePoint fromTimespec(const timespec& time) {
    return FileTimes::TimePoint(std::chrono::duration_cast<FileTimes::TimePoint::duration>(
        std::chrono::seconds(time.tv_sec) + std::chrono::nanoseconds(time.tv_nsec)));
}

}  // namespace

std::optional<FileTimes::TimePoint> FileTimes::statusChange(const std::filesystem::path& file) {
    struct stat st {};
    if (::lstat(file.c_str(), &st) != 0) return std::nullopt;
    return fromTimespec(st.st_ctim);
}

FileTimes::TimePoint FileTimes::stampClockNow() {
    timespec now{};
    ::clock_gettime(CLOCK_REALTIME_COARSE, &now);
    return fromTimespec(now);
}

namespace {

// Read as the program loads, before any of its writes.
const FileTimes::TimePoint began = FileTimes::stampClockNow();

}  // namespace

FileTimes::TimePoint FileTimes::runBegan() {
    return began;
}

}  // namespace kelvane::platform
