// Package files built in the tests: a manifest in a folder layout of the test's choice,
// packed with the real archive tool, plain or in the encrypted container.
#pragma once

#include "Kelvane/packages/ProjectArchive.h"
#include "tests/support/TempHome.h"

#include <gtest/gtest.h>
#include <nlohmann/json.hpp>

#include <deque>
#include <filesystem>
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
