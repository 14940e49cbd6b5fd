// The buffer-cache limit of the local model runtime, derived from physical memory.
#pragma once

#include <cstdint>

namespace kelvane {

struct Modellpuffer {
    static constexpr int mindestensMB = 64;
    static constexpr int hoechstensMB = 1024;

    //! Below 4 GiB: 64 MiB; else memory / 64 MiB, at most 1024 MiB.
    static constexpr int grenzeMB(std::uint64_t arbeitsspeicherBytes) {
        constexpr std::uint64_t fourGiB = 4'294'967'296ULL;
        constexpr std::uint64_t sixtyFourMiB = 67'108'864ULL;
        if (arbeitsspeicherBytes < fourGiB) return mindestensMB;
        std::uint64_t mb = arbeitsspeicherBytes / sixtyFourMiB;
        return mb > static_cast<std::uint64_t>(hoechstensMB) ? hoechstensMB : static_cast<int>(mb);
    }
    static constexpr std::uint64_t grenzeBytes(std::uint64_t arbeitsspeicherBytes) {
        return static_cast<std::uint64_t>(grenzeMB(arbeitsspeicherBytes)) * 1'048'576ULL;
    }
};

}  // namespace kelvane
