// Package files built in the tests: a manifest in a folder layout of the test's choice,
// packed with the real archive tool, plain or in the encrypted container.
#pragma once

#include "Kelvane/packages/ProjectArchive.h"
#include "tests/support/TempHome.h"

#include <gtest/gtest.h>
#include <nlohmann/json.hpp>
#include <zip.h>

#include <algorithm>
#include <cstring>
#include <deque>
#include <filesystem>
#include <optional>
#include <string>
#include <vector>

namespace kelvane::ProjectArchive::testing {

inline nlohmann::json minimalManifest(const std::string& name = "Verträge") {
    return {{"app", "Kelvane"},
            {"format", 1},
            {"name", name},
            {"hasCustomIcon", false},
            {"exportedAt", "2025-03-01T09:15:00Z"},
            {"qa", nlohmann::json::array()},
            {"chats", nlohmann::json::array()}};
}

//! Packs `folder`'s contents into `archive` and returns the archive's bytes.
inline std::string packed(const std::filesystem::path& folder, const std::filesystem::path& archive) {
    pack(folder, archive);
    return kelvane::testing::readFile(archive);
}

inline std::string littleEndian32(std::uint32_t n) {
    std::string out(4, '\0');
    for (int i = 0; i < 4; ++i) out[i] = static_cast<char>((n >> (8 * i)) & 0xff);
    return out;
}

//! The encrypted container around `archive`.
inline std::string container(const VaultKeyBundle& bundle, const SymmetricKey& dek, const std::string& archive) {
    const std::string json = bundle.jsonString();
    const Data sealed =
        VaultCrypto::seal(std::span(reinterpret_cast<const std::uint8_t*>(archive.data()), archive.size()), dek);
    return std::string(encryptedMagic) + littleEndian32(static_cast<std::uint32_t>(json.size())) + json +
           std::string(sealed.begin(), sealed.end());
}

namespace bomb {

struct Zeros {
    std::uint64_t size = 0;
    std::uint64_t at = 0;
};

// A libzip source of `size` zero bytes made as they are read, so no test holds them.
inline zip_int64_t zeros(void* state, void* data, zip_uint64_t length, zip_source_cmd_t command) {
    auto* z = static_cast<Zeros*>(state);
    switch (command) {
        case ZIP_SOURCE_OPEN: z->at = 0; return 0;
        case ZIP_SOURCE_READ: {
            const zip_uint64_t n = std::min<zip_uint64_t>(length, z->size - z->at);
            std::memset(data, 0, n);
            z->at += n;
            return static_cast<zip_int64_t>(n);
        }
        case ZIP_SOURCE_CLOSE: return 0;
        case ZIP_SOURCE_STAT: {
            auto* stat = static_cast<zip_stat_t*>(data);
            zip_stat_init(stat);
            stat->size = z->size;
            stat->valid |= ZIP_STAT_SIZE;
            return sizeof(zip_stat_t);
        }
        case ZIP_SOURCE_ERROR: {
            auto* codes = static_cast<int*>(data);
            codes[0] = codes[1] = 0;
            return 2 * sizeof(int);
        }
        case ZIP_SOURCE_FREE: delete z; return 0;
        case ZIP_SOURCE_SUPPORTS:
            return zip_source_make_command_bitmap(ZIP_SOURCE_OPEN, ZIP_SOURCE_READ, ZIP_SOURCE_CLOSE, ZIP_SOURCE_STAT,
                                                  ZIP_SOURCE_ERROR, ZIP_SOURCE_FREE, -1);
        default: return -1;
    }
}

}  // namespace bomb

//! A package of `manifest` and the member `name` holding `zeros` zero bytes, deflated (a
//! thousandth of that on disk); with `declared`, its headers say it holds that many.
inline void zeroBombPackage(const std::filesystem::path& file, const nlohmann::json& manifest, const std::string& name,
                            std::uint64_t zeros, std::optional<std::uint32_t> declared = std::nullopt) {
    int code = 0;
    zip_t* za = zip_open(file.c_str(), ZIP_CREATE | ZIP_TRUNCATE, &code);
    ASSERT_NE(za, nullptr);
    const std::string manifestText = manifest.dump();
    zip_source_t* text = zip_source_buffer(za, manifestText.data(), manifestText.size(), 0);
    ASSERT_GE(zip_file_add(za, "manifest.json", text, ZIP_FL_ENC_UTF_8), 0);
    zip_source_t* source = zip_source_function(za, bomb::zeros, new bomb::Zeros{zeros});
    ASSERT_NE(source, nullptr);
    ASSERT_GE(zip_file_add(za, name.c_str(), source, ZIP_FL_ENC_UTF_8), 0);
    ASSERT_EQ(zip_close(za), 0) << zip_strerror(za);
    if (!declared) return;
    // The size fields of the member's local and central headers, each found by its
    // signature just before the member's name.
    std::string bytes = kelvane::testing::readFile(file);
    auto patch = [&](std::string_view signature, std::size_t sizeAt, std::size_t nameAt) {
        for (std::size_t at = bytes.find(signature); at != std::string::npos; at = bytes.find(signature, at + 1)) {
            if (bytes.compare(at + nameAt, name.size(), name) != 0) continue;
            for (int i = 0; i < 4; ++i) bytes[at + sizeAt + i] = static_cast<char>((*declared >> (8 * i)) & 0xff);
            return;
        }
        ADD_FAILURE() << "no header of " << name;
    };
    patch(std::string_view("PK\x03\x04", 4), 22, 30);
    patch(std::string_view("PK\x01\x02", 4), 24, 46);
    kelvane::testing::writeFile(file, bytes);
}

//! Answers from a script; records every question. An exhausted script cancels.
class ScriptedPrompter : public ImportPrompter {
public:
    explicit ScriptedPrompter(std::vector<std::optional<std::string>> answers = {})
        : answers_(answers.begin(), answers.end()) {}
    std::optional<std::string> askSecret(const SecretRequest& request) override {
        requests.push_back(request);
        if (answers_.empty()) return std::nullopt;
        auto answer = answers_.front();
        answers_.pop_front();
        return answer;
    }
    void alert(const std::string& message) override { alerts.push_back(message); }

    std::vector<SecretRequest> requests;
    std::vector<std::string> alerts;

private:
    std::deque<std::optional<std::string>> answers_;
};

}  // namespace kelvane::ProjectArchive::testing
