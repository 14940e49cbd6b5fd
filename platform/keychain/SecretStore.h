// The place for secrets (API keys, tokens). Secrets never go into the plain settings
// file nor into logs. The Secret Service is used when a session bus offers it; else a
// file with mode 0600 beside the settings.
#pragma once

#include <array>
#include <cstdint>
#include <filesystem>
#include <memory>
#include <mutex>
#include <optional>
#include <string>

#include <nlohmann/json.hpp>

namespace kelvane::platform {

class SecretStore {
public:
    virtual ~SecretStore() = default;
    //! The secret stored under `account`, or nothing. Thread-safe.
    virtual std::optional<std::string> get(const std::string& account) = 0;
    //! Stores (replaces) the secret. Returns false when the backend refused.
    virtual bool set(const std::string& account, const std::string& secret) = 0;
    virtual void remove(const std::string& account) = 0;

    //! Differs whenever a secret may have been stored or removed since, by any program: equal
    //! marks mean the secrets are as they were. Cheap enough for every request. Nothing when
    //! the backend cannot tell (then only reading tells).
    using ChangeMark = std::array<std::int64_t, 4>;
    virtual std::optional<ChangeMark> changeMark() { return std::nullopt; }

    //! What could not be read of the secrets when the store was made, in one sentence.
    virtual std::optional<std::string> readProblem() const { return std::nullopt; }

    //! The backend for this session: the Secret Service when reachable, else the file
    //! "secrets.json" (0600) in `folder`. `service` names the items ("com.oskadel.kelvane").
    static std::unique_ptr<SecretStore> makeDefault(const std::filesystem::path& folder, const std::string& service);
};

//! JSON object of account → secret in one file, written atomically with mode 0600. A file
//! that cannot be opened is never written; a damaged one only once a copy of it is kept.
class FileSecretStore final : public SecretStore {
public:
    explicit FileSecretStore(std::filesystem::path file);
    std::optional<std::string> readProblem() const override { return readProblem_; }
    std::optional<std::string> get(const std::string& account) override;
    bool set(const std::string& account, const std::string& secret) override;
    void remove(const std::string& account) override;
    //! The file's device, inode, size and change time. Nothing while the change time is too
    //! recent to be told from a write in the same clock tick.
    std::optional<ChangeMark> changeMark() override;

private:
    //! The secrets to change, or none when the file must not be written.
    std::optional<nlohmann::json> writable();
    std::filesystem::path file_;
    std::mutex mutex_;
    std::optional<std::string> readProblem_;
};

}  // namespace kelvane::platform
