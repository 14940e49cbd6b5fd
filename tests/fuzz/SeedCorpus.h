// Seeds for a harness: built in code from the unit tests' own fixture builders, never
// committed as files. With KELVANE_FUZZ_SEEDS set to a folder, a harness writes its seeds
// there before fuzzing starts (files that already exist are left alone), so that folder
// can be passed as the corpus:
//   KELVANE_FUZZ_SEEDS=corpus/msg fuzz_msg corpus/msg
#pragma once

#include <cstdint>
#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <string>
#include <utility>
#include <vector>

namespace kelvane::fuzz {

using Seed = std::pair<std::string, std::vector<std::uint8_t>>;

inline std::vector<std::uint8_t> bytesOf(const std::string& text) {
    return {text.begin(), text.end()};
}

inline void writeSeeds(const std::vector<Seed>& seeds) {
    const char* folder = std::getenv("KELVANE_FUZZ_SEEDS");
    if (!folder || !*folder) return;
    std::error_code error;
    std::filesystem::create_directories(folder, error);
    for (const auto& [name, bytes] : seeds) {
        const std::filesystem::path file = std::filesystem::path(folder) / ("seed-" + name);
        if (std::filesystem::exists(file, error)) continue;
        std::ofstream out(file, std::ios::binary);
        out.write(reinterpret_cast<const char*>(bytes.data()), static_cast<std::streamsize>(bytes.size()));
    }
}

}  // namespace kelvane::fuzz
