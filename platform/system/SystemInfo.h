// Facts about the machine that the core's rules depend on.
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
};

}  // namespace kelvane::platform
