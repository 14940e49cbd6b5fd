/*
 * Gives callers one shared store that refuses each key, so they need a way to work without it.
 */
#include "platform/keychain/BiometricKeyStore.h"

namespace kelvane::platform {

namespace {

class UnavailableBiometrics final : public BiometricKeyStore {
public:
    bool available() const override { return false; }
    bool store(const std::vector<std::uint8_t>&, const std::string&) override { return false; }
    std::optional<std::vector<std::uint8_t>> load(const std::string&, const std::string&) override {
        return std::nullopt;
    }
    void remove(const std::string&) override {}
};

}  // namespace

BiometricKeyStore& BiometricKeyStore::system() {
    // Built on the first call; C++ lets one thread do this while others wait.
    static UnavailableBiometrics store;
    return store;
}

}  // namespace kelvane::platform
