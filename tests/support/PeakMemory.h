// The largest resident set of this process since a mark, as the kernel counts it: for tests
// that hold a piece of work to a memory bound in the process that does it.
#pragma once

#include <cstdint>
#include <filesystem>
#include <fstream>
#include <string>

namespace kelvane::testing {

//! This process's "VmHWM" or "VmRSS" line of /proc/self/status, in bytes; 0 when unknown.
inline std::uint64_t memoryStatusBytes(const std::string& field) {
    std::ifstream status("/proc/self/status");
    for (std::string line; std::getline(status, line);)
        if (line.starts_with(field + ":")) return std::stoull(line.substr(field.size() + 1)) * 1024;
    return 0;
}

//! The peak is set back to what the process holds now (Linux's clear_refs); false when the
//! kernel does not allow it.
inline bool resetPeakMemory() {
    std::ofstream clear("/proc/self/clear_refs");
    clear << "5";
    clear.flush();
    return static_cast<bool>(clear);
}

//! Whether a peak measures the work's own memory: a sanitizer's allocator keeps what is freed
//! (its quarantine), so there a bound below the work's turnover does not hold.
#if defined(__SANITIZE_ADDRESS__) || defined(__SANITIZE_THREAD__)
inline constexpr bool peakMeasuresTheWork = false;
#else
inline constexpr bool peakMeasuresTheWork = true;
#endif

//! How far the resident set rose above what it held at the last reset while `work` ran.
template <typename Work>
std::uint64_t peakMemoryGrowth(Work&& work) {
    resetPeakMemory();
    const std::uint64_t before = memoryStatusBytes("VmRSS");
    work();
    const std::uint64_t peak = memoryStatusBytes("VmHWM");
    return peak > before ? peak - before : 0;
}

//! A sparse file of `size` bytes: it takes no room on the disk.
inline void makeSparseFile(const std::filesystem::path& file, std::uint64_t size) {
    std::ofstream(file, std::ios::binary).close();
    std::filesystem::resize_file(file, size);
}

}  // namespace kelvane::testing
