// Facts about the machine that the core's rules depend on, and the memory the process gives back.
#pragma once

#include <cstdint>
#include <filesystem>
#include <optional>

namespace kelvane::platform {

struct SystemInfo {
    //! Physical memory in bytes (0 when the system does not say).
    static std::uint64_t physicalMemoryBytes();
    //! The file system's number of a file (its inode); nothing when it cannot be read.
    static std::optional<std::uint64_t> fileNumber(const std::filesystem::path& file);
    //! Hands the heap the process freed, which the allocator keeps for it, back to the system.
    //! Walks the whole heap: not on a thread that must answer at once.
    static void returnFreedMemory();
    //! Keeps the heap from growing with work that comes and goes: a few heaps for all threads
    //! instead of one per thread, and fixed thresholds for where large blocks come from and
    //! when a heap's top goes back. Once per process, as early as it can run; later calls do
    //! nothing.
    static void limitHeaps();
    //! Puts the C library's numbers and times back to the "C" form after Qt applied the user's
    //! locale to it: every number and date the program writes or reads with printf, strtod or
    //! strptime (PDF text layers, spreadsheets, HTTP dates, query strings, settings) is in that
    //! form. The user's language is shown through ICU and QLocale, which do not read these.
    static void keepCNumbersAndTimes();
};

}  // namespace kelvane::platform
