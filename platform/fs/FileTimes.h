// The status-change time of a file and the clock the file system stamps it with. The
// kernel stamps files from its coarse clock, which can lag the precise one by a tick, so
// a time meant to be compared with such stamps is read from the coarse clock too.
#pragma once

#include <chrono>
#include <filesystem>
#include <optional>

namespace kelvane::platform {

struct FileTimes {
    using TimePoint = std::chrono::system_clock::time_point;
    //! The status-change time of `file` itself (a link is not followed); none when it
    //! cannot be read.
    static std::optional<TimePoint> statusChange(const std::filesystem::path& file);
    //! Now on the clock the file system stamps files with.
    static TimePoint stampClockNow();
    //! When this run of the program began, on that clock: a file changed since then may be
    //! one that a write of this run has still to claim.
    static TimePoint runBegan();
};

}  // namespace kelvane::platform
