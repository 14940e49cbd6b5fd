// Key handling of vault stores. One random 256-bit data key protects everything in a
// vault; it is stored only wrapped (AES-256-GCM) under keys derived from the password
// (PBKDF2-HMAC-SHA256), from the recovery code and from invite codes (HKDF-SHA256).
//
// Everything here is a pure function of its arguments plus fresh random bytes: safe to
// call from any thread at once. Unlocked keys are held by the caller, never here.
// Sealed bytes are always nonce (12) ‖ ciphertext ‖ tag (16), without associated data.
#pragma once

#include "KelvaneCore/services/Error.h"
#include "KelvaneCore/services/Foundation.h"

#include <cstddef>
#include <cstdint>
#include <optional>
#include <span>
#include <string>
#include <string_view>
#include <vector>

namespace kelvane {

//! Bytes of key material that are wiped when the value goes away (copies wipe their own).
class SymmetricKey {
public:
    SymmetricKey() = default;
    explicit SymmetricKey(Data bytes) : bytes_(std::move(bytes)) {}
    explicit SymmetricKey(std::span<const std::uint8_t> bytes) : bytes_(bytes.begin(), bytes.end()) {}
    SymmetricKey(const SymmetricKey& other) : bytes_(other.bytes_) {}
    SymmetricKey(SymmetricKey&& other) noexcept : bytes_(std::move(other.bytes_)) { other.wipe(); }
    SymmetricKey& operator=(const SymmetricKey& other);
    SymmetricKey& operator=(SymmetricKey&& other) noexcept;
    ~SymmetricKey() { wipe(); }

    const Data& bytes() const { return bytes_; }
    std::size_t size() const { return bytes_.size(); }
    //! Constant-time comparison.
    bool operator==(const SymmetricKey& other) const;

private:
    void wipe() noexcept;
    Data bytes_;
};

//! The data key wrapped for one other participant under the key of an invite code.
struct VaultParticipantWrap {
    std::string participantId;
    Data salt;
    Data wrappedKey;
    Date createdAt;

    bool operator==(const VaultParticipantWrap&) const = default;
};

//! The stored form of a vault's data key: its password wrap, recovery wrap and
//! participant wraps. Stored as compact JSON in the store row and in package headers.
struct VaultKeyBundle {
    std::int64_t formatVersion = 1;
    Data passwordSalt;
    //! Read from stored data; unlocking uses it as given (an unusable count fails).
    std::int64_t passwordIterations = 0;
    Data passwordWrappedKey;
    Data recoverySalt;
    Data recoveryWrappedKey;
    //! Absent in a new bundle; its JSON key is then left out.
    std::optional<std::vector<VaultParticipantWrap>> participantWraps;

    bool operator==(const VaultKeyBundle&) const = default;

    //! Compact JSON, keys in their fixed order, bytes as padded standard Base64.
    std::string jsonString() const;
    //! Nothing when a required key is missing, a value has the wrong type or a text is
    //! not valid Base64. Unknown keys are ignored.
    static std::optional<VaultKeyBundle> fromJSON(std::string_view json);
};

//! Why a vault could not be unlocked. Carries no user sentence: what() is the case name,
//! and each caller words the case itself.
class VaultCryptoError : public Error {
public:
    enum class Case { wrongPassword, wrongRecoveryCode, malformedRecoveryCode, wrongInviteCode, keyDerivationFailed };
    explicit VaultCryptoError(Case c);
    Case kind() const { return case_; }

private:
    Case case_;
};

//! The cipher's own failure when sealed bytes do not open (too short, wrong key, altered).
class VaultCipherError : public Error {
public:
    enum class Case { incorrectSize, authenticationFailure, cipherFailure };
    explicit VaultCipherError(Case c);
    Case kind() const { return case_; }

private:
    Case case_;
};

struct VaultCrypto {
    static constexpr std::uint32_t pbkdf2Iterations = 600'000;
    static constexpr int keyBits = 256;
    static constexpr std::size_t saltBytes = 16;
    static constexpr std::size_t nonceBytes = 12;
    static constexpr std::size_t tagBytes = 16;

    enum class Strength : int { tooShort = 0, weak = 1, fair = 2, strong = 3 };
    //! Nothing for an integer that names no strength.
    static std::optional<Strength> strengthFromRawValue(int rawValue);

    struct CreatedBundle {
        VaultKeyBundle bundle;
        SymmetricKey dek;
        //! Display form; nothing here keeps it.
        std::string recoveryCode;
    };
    struct ParticipantInvite {
        VaultParticipantWrap wrap;
        //! The invite code in display form.
        std::string code;
    };

    //! A new data key wrapped by `password` and a new recovery code.
    //! Throws VaultCryptoError (keyDerivationFailed).
    static CreatedBundle createBundle(std::string_view password);
    //! The bundle for a given key, password and code. `iterations` is the count new
    //! bundles carry; only tests pass another. Throws VaultCryptoError.
    static VaultKeyBundle makeBundle(const SymmetricKey& dek, std::string_view password, std::string_view recoveryCode,
                                     std::uint32_t iterations = pbkdf2Iterations);

    //! Throws VaultCryptoError (keyDerivationFailed, wrongPassword).
    static SymmetricKey unlockWithPassword(const VaultKeyBundle& bundle, std::string_view password);
    //! The code as typed. Throws VaultCryptoError (malformedRecoveryCode, wrongRecoveryCode).
    static SymmetricKey unlockWithRecoveryCode(const VaultKeyBundle& bundle, std::string_view recoveryCode);
    //! The invite code as typed. Throws VaultCryptoError (malformedRecoveryCode, wrongInviteCode).
    static SymmetricKey unlockWithInviteCode(const VaultParticipantWrap& wrap, std::string_view code);

    //! A copy of `keeping` with only the password wrap replaced; recovery and participant
    //! wraps carry over. Does not check that `dek` is the key `keeping` protects.
    //! `iterations` as in makeBundle. Throws VaultCryptoError (keyDerivationFailed).
    static VaultKeyBundle rewrap(const SymmetricKey& dek, std::string_view newPassword, const VaultKeyBundle& keeping,
                                 std::uint32_t iterations = pbkdf2Iterations);

    //! A wrap for another participant and its invite code. Adding it to a bundle is the caller's step.
    static ParticipantInvite makeParticipantWrap(const SymmetricKey& dek, const std::string& participantId);

    //! AES-256-GCM with a fresh nonce: two seals of the same bytes differ.
    static Data seal(std::span<const std::uint8_t> plain, const SymmetricKey& key);
    //! Throws VaultCipherError.
    static Data open(std::span<const std::uint8_t> sealed, const SymmetricKey& key);
    //! The same for the `length` sealed bytes at `offset` of the file `in`, written to `out`
    //! a piece at a time, so its size costs no memory. The tag is checked last: when it
    //! throws, what was written must not be used. Throws VaultCipherError, or std::system_error
    //! when a file cannot be read or written.
    static void openFile(int in, std::uint64_t offset, std::uint64_t length, const SymmetricKey& key, int out);

    //! Lengths count user-perceived characters.
    static Strength strength(std::string_view password);

    //! 32 characters of the recovery alphabet in 8 groups of 4 joined by "-".
    static std::string generateRecoveryCode();
    //! Upper-cased, everything outside the alphabet dropped; exactly 32 must remain.
    //! Throws VaultCryptoError (malformedRecoveryCode).
    static std::string normalizeRecoveryCode(std::string_view typed);
    //! The base32 alphabet of RFC 4648: A–Z, then 2–7.
    static const std::string& recoveryAlphabet();

    //! Bytes from the system's secure random source.
    static Data randomBytes(std::size_t count);

    //! `plain` sealed under `key` (a data key's 32 raw bytes under a derived key).
    static Data wrap(const SymmetricKey& plain, const SymmetricKey& key);
};

//! Standard padded Base64 (RFC 4648), no line breaks.
std::string base64Encode(std::span<const std::uint8_t> bytes);
//! Strict: nothing for a wrong length, a character outside the alphabet or misplaced padding.
std::optional<Data> base64Decode(std::string_view text);

}  // namespace kelvane
