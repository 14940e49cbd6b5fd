// Facts about the machine that the core's rules depend on.
#pragma once

#include <cstdint>

namespace kelvane::platform {

struct SystemInfo {
    //! Physical memory in bytes (0 when the system does not say).
    static std::uint64_t physicalMemoryBytes();
};

}  // namespace kelvane::platform
