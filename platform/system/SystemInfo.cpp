#include "platform/system/SystemInfo.h"

#include <malloc.h>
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
    malloc_trim(0);
}

}  // namespace kelvane::platform
