// A payload as the bytes of a cloud record: its JSON plain in "payload", or sealed in
// "sealed" with AES-GCM (nonce ‖ ciphertext ‖ tag, no associated data, always 28 bytes
// longer than the JSON). Pure functions; any thread.
#pragma once

#include "KelvaneCore/cloud/CloudCoding.h"
#include "KelvaneCore/store/VaultCrypto.h"

#include <span>
#include <string>
#include <string_view>

namespace kelvane {

struct CloudSealing {
    static constexpr std::string_view plainField = "payload";
    static constexpr std::string_view sealedField = "sealed";

    //! Seals JSON bytes as given (they are not checked).
    static Data sealJSON(std::span<const std::uint8_t> json, const SymmetricKey& key);
    //! The JSON bytes inside, undecoded. Throws VaultCipherError: incorrectSize under 28
    //! bytes (before any decryption), authenticationFailure for a wrong key or altered bytes.
    static Data openJSON(std::span<const std::uint8_t> sealed, const SymmetricKey& key);

    //! The payload's JSON, sealed. Throws CloudCodingError when it cannot be written;
    //! nothing is sealed then.
    template <typename Payload>
    static Data seal(const Payload& payload, const SymmetricKey& key) {
        const std::string json = CloudJSON::text(payload.json());
        return sealJSON(std::span(reinterpret_cast<const std::uint8_t*>(json.data()), json.size()), key);
    }
    //! The payload inside. Throws VaultCipherError as openJSON, CloudCodingError when the
    //! JSON does not fit the payload.
    template <typename Payload>
    static Payload open(std::span<const std::uint8_t> sealed, const SymmetricKey& key) {
        const Data json = openJSON(sealed, key);
        return Payload::fromJSON(
            CloudJSON::parse(std::string_view(reinterpret_cast<const char*>(json.data()), json.size())));
    }
};

}  // namespace kelvane
