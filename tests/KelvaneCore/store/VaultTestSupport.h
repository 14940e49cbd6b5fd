// Helpers of the vault tests: data keys, a log capture and a look at a file's bytes.
#pragma once

#include "KelvaneCore/services/CoreServices.h"
#include "tests/KelvaneCore/store/StoreTestSupport.h"

#include <cctype>
#include <filesystem>
#include <fstream>
#include <iterator>
#include <string>
#include <string_view>
#include <utility>
#include <vector>

namespace kelvane::testing {

inline SymmetricKey keyFromHex(std::string_view hex) {
    Data bytes;
    for (std::size_t i = 0; i + 1 < hex.size(); i += 2)
        bytes.push_back(static_cast<std::uint8_t>(std::stoi(std::string(hex.substr(i, 2)), nullptr, 16)));
    return SymmetricKey(std::move(bytes));
}

//! The key RawDb(file, testVaultKey) opens vault files with.
inline SymmetricKey testKey() {
    return keyFromHex(testVaultKey);
}

inline const std::string otherVaultKey = "0f1e2d3c4b5a69788796a5b4c3d2e1f00112233445566778899aabbccddeeff";

inline std::string lowerCase(std::string text) {
    for (char& c : text) c = static_cast<char>(std::tolower(static_cast<unsigned char>(c)));
    return text;
}

//! Collects every CoreLog line while it lives.
struct LogCapture {
    std::vector<std::pair<std::string, std::string>> lines;
    LogCapture() {
        CoreLog::sink = [this](const std::string& tag, const std::string& message) {
            lines.emplace_back(tag, message);
        };
    }
    ~LogCapture() { CoreLog::sink = nullptr; }
    LogCapture(const LogCapture&) = delete;
    LogCapture& operator=(const LogCapture&) = delete;
    bool has(const std::string& tag, const std::string& message) const {
        for (const auto& [t, m] : lines)
            if (t == tag && m == message) return true;
        return false;
    }
    bool mentions(const std::string& text) const {
        for (const auto& [t, m] : lines)
            if (m.find(text) != std::string::npos) return true;
        return false;
    }
};

//! Whether the bytes of `file` (and of its -wal companion) contain `needle`.
inline bool fileBytesContain(const std::filesystem::path& file, const std::string& needle) {
    for (const auto& path : {file, std::filesystem::path(file.string() + "-wal")}) {
        std::ifstream in(path, std::ios::binary);
        std::string bytes((std::istreambuf_iterator<char>(in)), std::istreambuf_iterator<char>());
        if (bytes.find(needle) != std::string::npos) return true;
    }
    return false;
}

}  // namespace kelvane::testing
