// Copies of vault data keys that only a biometric match releases. Linux offers no such
// store: its form reports itself unavailable, keeps nothing and releases nothing.
#pragma once

#include <cstdint>
#include <optional>
#include <string>
#include <vector>

namespace kelvane::platform {

class BiometricKeyStore {
public:
    virtual ~BiometricKeyStore() = default;
    //! Whether the machine can check a biometric match right now.
    virtual bool available() const = 0;
    //! Replaces the copy stored under `account`; false when the store refused.
    virtual bool store(const std::vector<std::uint8_t>& key, const std::string& account) = 0;
    //! The copy, after the system's prompt showing `reason`; nothing on any failure.
    virtual std::optional<std::vector<std::uint8_t>> load(const std::string& account, const std::string& reason) = 0;
    //! Deletes the copy; never fails.
    virtual void remove(const std::string& account) = 0;

    //! This machine's store.
    static BiometricKeyStore& system();
};

}  // namespace kelvane::platform
