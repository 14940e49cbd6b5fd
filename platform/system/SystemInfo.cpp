#include "platform/system/SystemInfo.h"

#include <clocale>
#include <malloc.h>
#include <mutex>
#include <sys/stat.h>
#include <unistd.h>

namespace kelvane::platform {

std::uint64_t SystemInfo::physicalMemoryBytes() {
    long pages = ::sysconf(_SC_PHYS_PAGES);
    long size = ::sysconf(_SC_PAGE_SIZE);
    if (pages <= 0 || size <= 0) return 0;
    return static_cast<std::uint64_t>(pages) * static_cast<std::uint64_t>(size);
}

std::optional<std::uint64_t> SystemInfo::fileNumber(const std::filesystem::path& file) {
    struct stat info {};
    if (::stat(file.c_str(), &info) != 0) return std::nullopt;
    return static_cast<std::uint64_t>(info.st_ino);
}

void SystemInfo::returnFreedMemory() {
#if defined(__SANITIZE_ADDRESS__) || defined(__SANITIZE_THREAD__)
    // A sanitizer's allocator owns the memory: glibc's heaps hold none of it, and trimming
    // them from a worker while other threads start up crashed in glibc.
#else
    malloc_trim(0);
#endif
}

void SystemInfo::limitHeaps() {
    static std::once_flag once;
    std::call_once(once, [] {
        // Each thread that allocates gets a heap of its own, up to eight per core. A large
        // store's lists, read on whichever worker is free, then leave their freed blocks
        // resident in a different heap each time, so opening the store again and again grows
        // the process by about a list a time. Four heaps keep that within a few per cent;
        // with two, the main thread waits for the workers' heap lock.
        mallopt(M_ARENA_MAX, 4);
        // A large block freed raises the adaptive thresholds: after it, blocks of up to
        // 32 MiB (an upload, a store's list) come from the heaps, and up to 64 MiB freed at
        // the top of each heap stay resident (a trim reaches only the main heap's top). Fixed
        // thresholds give such blocks back as they are freed.
        mallopt(M_MMAP_THRESHOLD, 4 << 20);
        mallopt(M_TRIM_THRESHOLD, 8 << 20);
    });
}

void SystemInfo::keepCNumbersAndTimes() {
    // Only these two: the character type stays the user's (UTF-8 for file names and wide
    // characters), as do the messages.
    std::setlocale(LC_NUMERIC, "C");
    std::setlocale(LC_TIME, "C");
}

}  // namespace kelvane::platform
