#include "KelvaneCore/cloud/CloudSealing.h"

namespace kelvane {

Data CloudSealing::sealJSON(std::span<const std::uint8_t> json, const SymmetricKey& key) {
    return VaultCrypto::seal(json, key);
}

Data CloudSealing::openJSON(std::span<const std::uint8_t> sealed, const SymmetricKey& key) {
    // The cipher refuses a box without room for nonce and tag before it decrypts anything.
    if (sealed.size() < VaultCrypto::nonceBytes + VaultCrypto::tagBytes)
        throw VaultCipherError(VaultCipherError::Case::incorrectSize);
    return VaultCrypto::open(sealed, key);
}

}  // namespace kelvane
