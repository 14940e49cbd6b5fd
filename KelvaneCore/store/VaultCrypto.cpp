// OpenSSL 3 behind the vault key handling. Derived keys and plaintext key bytes live in
// SymmetricKey or are wiped with OPENSSL_cleanse before their buffers are freed.
#include "KelvaneCore/store/VaultCrypto.h"
#include "KelvaneCore/services/CoreJSON.h"

#include "KelvaneCore/services/Since2001.h"

#include <openssl/core_names.h>
#include <openssl/crypto.h>
#include <openssl/evp.h>
#include <openssl/kdf.h>
#include <openssl/params.h>
#include <openssl/rand.h>

#include <unicode/brkiter.h>
#include <unicode/uchar.h>
#include <unicode/unistr.h>

#include <nlohmann/json.hpp>

#include <unistd.h>

#include <algorithm>
#include <array>
#include <cerrno>
#include <chrono>
#include <cmath>
#include <limits>
#include <memory>
#include <mutex>
#include <stdexcept>
#include <system_error>

namespace kelvane {

namespace {

// HKDF info labels. Changing either makes every stored recovery or invite wrap unopenable.
constexpr std::string_view recoveryLabel = "kelvane.vault.recovery.v1";
// A label of its own keeps the two uses apart: the same code and salt fed to codeKey with
// recoveryLabel would give an unrelated key, so an invite code cannot stand in for a recovery
// code.
constexpr std::string_view participantLabel = "kelvane.vault.participant.v1";

// Seconds from 1970-01-01 to 2001-01-01, the epoch of `createdAt` in the JSON.
constexpr double referenceDateOffset = 978307200.0;

// These deleters tie each OpenSSL object to a unique_ptr, so the early returns and throws below
// release it without a cleanup path of their own.
struct KdfDeleter {
    void operator()(EVP_KDF* p) const { EVP_KDF_free(p); }
};
struct KdfCtxDeleter {
    void operator()(EVP_KDF_CTX* p) const { EVP_KDF_CTX_free(p); }
};
struct CipherCtxDeleter {
    void operator()(EVP_CIPHER_CTX* p) const { EVP_CIPHER_CTX_free(p); }
};
using KdfPtr = std::unique_ptr<EVP_KDF, KdfDeleter>;
using KdfCtxPtr = std::unique_ptr<EVP_KDF_CTX, KdfCtxDeleter>;
using CipherCtxPtr = std::unique_ptr<EVP_CIPHER_CTX, CipherCtxDeleter>;

// Runs one KDF with the given parameters into 32 bytes; nothing on any failure.
std::optional<SymmetricKey> deriveKey(const char* name, OSSL_PARAM* params) {
    // OpenSSL 3 finds the algorithm by name, so an unknown name shows up here as null rather than
    // at compile time. The params hold pointers into the caller's locals (digest name, count,
    // salt), which must stay alive until this returns.
    KdfPtr kdf(EVP_KDF_fetch(nullptr, name, nullptr));
    if (!kdf) return std::nullopt;
    KdfCtxPtr ctx(EVP_KDF_CTX_new(kdf.get()));
    if (!ctx) return std::nullopt;
    // 32 bytes is what gcmFor maps to AES-256, so each key derived here selects that cipher.
    Data out(32);
    // The buffer may hold part of a key when the derivation fails, so it is wiped before it is
    // freed. On success it moves into SymmetricKey, which takes over the wiping.
    if (EVP_KDF_derive(ctx.get(), out.data(), out.size(), params) != 1) {
        OPENSSL_cleanse(out.data(), out.size());
        return std::nullopt;
    }
    return SymmetricKey(std::move(out));
}

// A non-null pointer for empty inputs: OpenSSL treats a null octet string as absent.
void* bytesPointer(const void* data) {
    static unsigned char empty = 0;
    return data ? const_cast<void*>(data) : &empty;
}

// Slow derivation for a secret a person chose; the cost grows with the count. The same password,
// salt and count must be given again to reach the same key, which is why a bundle stores the salt
// and the count next to the wrap.
std::optional<SymmetricKey> passwordKey(std::string_view password, const Data& salt, std::uint64_t iterations) {
    char digest[] = "SHA256";
    // Stored bundles may carry counts below the SP 800-132 floor; they must still open.
    int pkcs5 = 1;
    // OpenSSL reads this array up to the end marker, so the marker must stay last and the array
    // size must grow with any added parameter. The entries point at digest, iterations and pkcs5,
    // which live until deriveKey has returned.
    std::array<OSSL_PARAM, 6> params = {
        OSSL_PARAM_construct_utf8_string(OSSL_KDF_PARAM_DIGEST, digest, 0),
        OSSL_PARAM_construct_octet_string(OSSL_KDF_PARAM_PASSWORD, bytesPointer(password.data()), password.size()),
        OSSL_PARAM_construct_octet_string(OSSL_KDF_PARAM_SALT, bytesPointer(salt.data()), salt.size()),
        OSSL_PARAM_construct_uint64(OSSL_KDF_PARAM_ITER, &iterations),
        OSSL_PARAM_construct_int(OSSL_KDF_PARAM_PKCS5, &pkcs5),
        OSSL_PARAM_construct_end(),
    };
    return deriveKey("PBKDF2", params.data());
}

// Expects the output of normalizeRecoveryCode. The 32 characters themselves are the input, not the
// bits they encode; decoding them first would give another key and leave existing wraps closed.
// One fast HKDF pass suffices because a generated code carries 32 × 5 = 160 random bits, unlike a
// password.
SymmetricKey codeKey(const std::string& normalized, const Data& salt, std::string_view label) {
    char digest[] = "SHA256";
    std::array<OSSL_PARAM, 5> params = {
        OSSL_PARAM_construct_utf8_string(OSSL_KDF_PARAM_DIGEST, digest, 0),
        OSSL_PARAM_construct_octet_string(OSSL_KDF_PARAM_KEY, bytesPointer(normalized.data()), normalized.size()),
        OSSL_PARAM_construct_octet_string(OSSL_KDF_PARAM_SALT, bytesPointer(salt.data()), salt.size()),
        OSSL_PARAM_construct_octet_string(OSSL_KDF_PARAM_INFO, bytesPointer(label.data()), label.size()),
        OSSL_PARAM_construct_end(),
    };
    auto key = deriveKey("HKDF", params.data());
    // HKDF over a 32-byte input cannot fail short of a broken library.
    if (!key) throw std::runtime_error("HKDF-SHA256 is not available");
    return std::move(*key);
}

// The size is in bytes. An empty key, such as a default-constructed or moved-from SymmetricKey,
// finds no cipher here; seal, open and openFile turn that null into incorrectSize.
const EVP_CIPHER* gcmFor(std::size_t keySize) {
    switch (keySize) {
        case 16: return EVP_aes_128_gcm();
        case 24: return EVP_aes_192_gcm();
        case 32: return EVP_aes_256_gcm();
        default: return nullptr;
    }
}

// Wipes a normalised code (it is key material) when the scope ends.
struct WipedString {
    std::string value;
    // Runs on exceptions too, so a code is wiped even when the derivation or the unwrapping after
    // it throws. The wipe covers the string's present characters, so the value should not be
    // shortened or reassigned before the scope ends.
    ~WipedString() {
        if (!value.empty()) OPENSSL_cleanse(value.data(), value.size());
    }
};

// Folds each cipher failure into "nothing": a wrong key, an altered wrap and one too short to hold
// nonce and tag look alike from here. The unlock methods then choose the case that fits the secret
// the user typed. Other exceptions pass through.
std::optional<SymmetricKey> openWrapped(const Data& wrapped, const SymmetricKey& key) {
    try {
        return SymmetricKey(VaultCrypto::open(wrapped, key));
    } catch (const VaultCipherError&) {
        return std::nullopt;
    }
}

// These names become what() of VaultCryptoError, so they must match the enumerators. Without a
// default label the compiler can warn when a new case has no name; the return after the switch
// covers a value outside the enum.
const char* caseName(VaultCryptoError::Case c) {
    switch (c) {
        case VaultCryptoError::Case::wrongPassword: return "wrongPassword";
        case VaultCryptoError::Case::wrongRecoveryCode: return "wrongRecoveryCode";
        case VaultCryptoError::Case::malformedRecoveryCode: return "malformedRecoveryCode";
        case VaultCryptoError::Case::wrongInviteCode: return "wrongInviteCode";
        case VaultCryptoError::Case::keyDerivationFailed: return "keyDerivationFailed";
    }
    return "keyDerivationFailed";
}

const char* cipherSentence(VaultCipherError::Case c) {
    switch (c) {
        case VaultCipherError::Case::incorrectSize: return "The sealed data or its key has the wrong size.";
        case VaultCipherError::Case::authenticationFailure: return "The sealed data could not be authenticated.";
        case VaultCipherError::Case::cipherFailure: return "The cipher failed.";
    }
    return "The cipher failed.";
}

constexpr char base64Alphabet[] = "ABCDEFGHIJKLMNOPQRSTUVWXYZabcdefghijklmnopqrstuvwxyz0123456789+/";

// Maps a character to its six bits, the inverse of indexing base64Alphabet: 'a' gives 26, '0'
// gives 52. '=' gives -1 like any foreign character, so base64Decode has to handle padding before
// it calls this.
int base64Value(char c) {
    if (c >= 'A' && c <= 'Z') return c - 'A';
    if (c >= 'a' && c <= 'z') return c - 'a' + 26;
    if (c >= '0' && c <= '9') return c - '0' + 52;
    if (c == '+') return 62;
    if (c == '/') return 63;
    return -1;
}

// JSON readers that reject a wrong type instead of converting.
std::optional<std::int64_t> readInteger(const nlohmann::json& object, const char* key) {
    auto it = object.find(key);
    if (it == object.end()) return std::nullopt;
    if (it->is_number_integer()) {
        // The library also counts unsigned values as integers. One above 9223372036854775807 would
        // turn negative in the conversion below, so it is refused.
        if (it->is_number_unsigned() &&
            it->get<std::uint64_t>() > std::uint64_t(std::numeric_limits<std::int64_t>::max()))
            return std::nullopt;
        return it->get<std::int64_t>();
    }
    if (it->is_number_float()) {
        // 3.0 is read as 3, while 3.5 does not survive the round trip through int64 and gives
        // nothing. The bounds of ±9.2e18 lie just inside the int64 range and are tested first,
        // because converting a double outside that range is undefined behaviour.
        double d = it->get<double>();
        // An integral number written with a fraction part still names an integer.
        if (d >= -9.2e18 && d <= 9.2e18 && d == static_cast<double>(static_cast<std::int64_t>(d)))
            return static_cast<std::int64_t>(d);
    }
    return std::nullopt;
}

std::optional<Data> readBytes(const nlohmann::json& object, const char* key) {
    auto it = object.find(key);
    if (it == object.end() || !it->is_string()) return std::nullopt;
    // An empty string decodes to empty bytes and counts as present; only a missing key, another
    // type or bad Base64 gives nothing.
    return base64Decode(it->get_ref<const std::string&>());
}

// All four members are required, and one bad member rejects the whole wrap, so a caller does not
// see a half-filled one.
std::optional<VaultParticipantWrap> readWrap(const nlohmann::json& object) {
    if (!object.is_object()) return std::nullopt;
    VaultParticipantWrap wrap;
    auto id = object.find("participantId");
    if (id == object.end() || !id->is_string()) return std::nullopt;
    wrap.participantId = id->get<std::string>();
    auto salt = readBytes(object, "salt");
    auto wrapped = readBytes(object, "wrappedKey");
    auto created = object.find("createdAt");
    if (!salt || !wrapped || created == object.end() || !created->is_number()) return std::nullopt;
    wrap.salt = std::move(*salt);
    wrap.wrappedKey = std::move(*wrapped);
    // A moment the clock cannot hold (about 1677 to 2262) does not decode.
    const auto createdAt = dateFrom2001(created->get<double>());
    if (!createdAt) return std::nullopt;
    wrap.createdAt = *createdAt;
    return wrap;
}

}  // namespace

// MARK: SymmetricKey

SymmetricKey& SymmetricKey::operator=(const SymmetricKey& other) {
    // Without this test a self-assignment would wipe the bytes it is about to copy.
    if (this != &other) {
        // The old key is wiped before the vector assignment, which may free the old buffer or
        // overwrite only part of it and so leave old key bytes in memory.
        wipe();
        bytes_ = other.bytes_;
    }
    return *this;
}

SymmetricKey& SymmetricKey::operator=(SymmetricKey&& other) noexcept {
    if (this != &other) {
        wipe();
        bytes_ = std::move(other.bytes_);
        // A moved-from vector is valid but its content is unspecified; the wipe makes the source
        // reliably empty, with size() 0.
        other.wipe();
    }
    return *this;
}

bool SymmetricKey::operator==(const SymmetricKey& other) const {
    // CRYPTO_memcmp needs equal lengths, so differing sizes end here; this reveals the length but
    // no content. Two empty keys are equal, and the next line settles that without passing
    // possibly null pointers on.
    if (bytes_.size() != other.bytes_.size()) return false;
    return bytes_.empty() || CRYPTO_memcmp(bytes_.data(), other.bytes_.data(), bytes_.size()) == 0;
}

void SymmetricKey::wipe() noexcept {
    // Cleansing must come before clear(), which only resets the size and leaves the bytes in
    // place. OPENSSL_cleanse is used because the compiler may drop a plain memset on memory that
    // is not read again.
    if (!bytes_.empty()) OPENSSL_cleanse(bytes_.data(), bytes_.size());
    bytes_.clear();
}

// MARK: Errors

VaultCryptoError::VaultCryptoError(Case c) : Error(caseName(c)), case_(c) {}

// what() is a sentence here, whereas VaultCryptoError carries a bare case name. Code that needs to
// tell the cases apart should use kind().
VaultCipherError::VaultCipherError(Case c) : Error(cipherSentence(c)), case_(c) {}

// MARK: Base64

std::string base64Encode(std::span<const std::uint8_t> bytes) {
    std::string out;
    // Rounds up to whole groups of three bytes, four characters each: 4 bytes give (4 + 2) / 3 * 4
    // = 8 characters.
    out.reserve((bytes.size() + 2) / 3 * 4);
    std::size_t i = 0;
    for (; i + 3 <= bytes.size(); i += 3) {
        std::uint32_t n = (std::uint32_t(bytes[i]) << 16) | (std::uint32_t(bytes[i + 1]) << 8) | bytes[i + 2];
        out += base64Alphabet[(n >> 18) & 63];
        out += base64Alphabet[(n >> 12) & 63];
        out += base64Alphabet[(n >> 6) & 63];
        out += base64Alphabet[n & 63];
    }
    // 0, 1 or 2 bytes remain. The missing low bits are filled with zeros and "=" marks the missing
    // bytes: "M" becomes "TQ==" and "Ma" becomes "TWE=".
    std::size_t rest = bytes.size() - i;
    if (rest == 1) {
        std::uint32_t n = std::uint32_t(bytes[i]) << 16;
        out += base64Alphabet[(n >> 18) & 63];
        out += base64Alphabet[(n >> 12) & 63];
        out += "==";
    } else if (rest == 2) {
        std::uint32_t n = (std::uint32_t(bytes[i]) << 16) | (std::uint32_t(bytes[i + 1]) << 8);
        out += base64Alphabet[(n >> 18) & 63];
        out += base64Alphabet[(n >> 12) & 63];
        out += base64Alphabet[(n >> 6) & 63];
        out += '=';
    }
    return out;
}

std::optional<Data> base64Decode(std::string_view text) {
    // Unpadded text and text with line breaks mostly fail here; a line break that slips past the
    // length test fails as a foreign character. Empty text passes and decodes to empty bytes.
    if (text.size() % 4 != 0) return std::nullopt;
    Data out;
    out.reserve(text.size() / 4 * 3);
    for (std::size_t i = 0; i < text.size(); i += 4) {
        bool last = i + 4 == text.size();
        int v[4];
        int padding = 0;
        for (int j = 0; j < 4; ++j) {
            char c = text[i + j];
            if (c == '=') {
                // Padding only in the last two places of the last quantum, nothing after it.
                if (!last || j < 2) return std::nullopt;
                ++padding;
                v[j] = 0;
            } else {
                // A character after "=" is refused, so "AB=C" does not decode.
                if (padding > 0) return std::nullopt;
                v[j] = base64Value(c);
                if (v[j] < 0) return std::nullopt;
            }
        }
        // Four values of six bits make 24 bits, and each "=" takes away one output byte. "TWE="
        // has the values 19, 22, 4, 0, so n is 5071104; its top two bytes are 77 and 97, "Ma", and
        // the third is not emitted.
        std::uint32_t n = (std::uint32_t(v[0]) << 18) | (std::uint32_t(v[1]) << 12) | (std::uint32_t(v[2]) << 6) |
                          std::uint32_t(v[3]);
        out.push_back(static_cast<std::uint8_t>(n >> 16));
        if (padding < 2) out.push_back(static_cast<std::uint8_t>(n >> 8));
        if (padding < 1) out.push_back(static_cast<std::uint8_t>(n));
    }
    return out;
}

// MARK: Bundle JSON

std::string VaultKeyBundle::jsonString() const {
    // ordered_json keeps keys in the order they are assigned, so the order of these statements is
    // the order in the stored text. A plain json object would sort them by name.
    nlohmann::ordered_json json;
    json["formatVersion"] = formatVersion;
    json["passwordSalt"] = base64Encode(passwordSalt);
    json["passwordIterations"] = passwordIterations;
    json["passwordWrappedKey"] = base64Encode(passwordWrappedKey);
    json["recoverySalt"] = base64Encode(recoverySalt);
    json["recoveryWrappedKey"] = base64Encode(recoveryWrappedKey);
    // An absent list and an empty one stay distinct: absent writes no key, empty writes [].
    // fromJSON keeps that difference when reading back.
    if (participantWraps) {
        auto wraps = nlohmann::ordered_json::array();
        for (const auto& wrap : *participantWraps) {
            nlohmann::ordered_json item;
            item["participantId"] = wrap.participantId;
            item["salt"] = base64Encode(wrap.salt);
            item["wrappedKey"] = base64Encode(wrap.wrappedKey);
            item["createdAt"] = secondsSince1970(wrap.createdAt) - referenceDateOffset;
            wraps.push_back(std::move(item));
        }
        json["participantWraps"] = std::move(wraps);
    }
    // dump() throws on strings that are not valid UTF-8, so each participantId must be UTF-8. The
    // byte fields are Base64 and cannot cause this.
    return json.dump();
}

std::optional<VaultKeyBundle> VaultKeyBundle::fromJSON(std::string_view text) {
    nlohmann::json json = CoreJSON::readOutside(text);
    if (json.is_discarded() || !json.is_object()) return std::nullopt;
    // Everything is read before anything is judged, and the bundle is filled only once all six
    // required values are there. An iteration count of any size in int64 passes here;
    // unlockWithPassword decides whether it can be used.
    auto version = readInteger(json, "formatVersion");
    auto passwordSalt = readBytes(json, "passwordSalt");
    auto iterations = readInteger(json, "passwordIterations");
    auto passwordWrapped = readBytes(json, "passwordWrappedKey");
    auto recoverySalt = readBytes(json, "recoverySalt");
    auto recoveryWrapped = readBytes(json, "recoveryWrappedKey");
    if (!version || !passwordSalt || !iterations || !passwordWrapped || !recoverySalt || !recoveryWrapped)
        return std::nullopt;
    VaultKeyBundle bundle;
    bundle.formatVersion = *version;
    bundle.passwordSalt = std::move(*passwordSalt);
    bundle.passwordIterations = *iterations;
    bundle.passwordWrappedKey = std::move(*passwordWrapped);
    bundle.recoverySalt = std::move(*recoverySalt);
    bundle.recoveryWrappedKey = std::move(*recoveryWrapped);
    auto wraps = json.find("participantWraps");
    // An explicit null is treated like a missing key.
    if (wraps != json.end() && !wraps->is_null()) {
        if (!wraps->is_array()) return std::nullopt;
        std::vector<VaultParticipantWrap> list;
        for (const auto& item : *wraps) {
            auto wrap = readWrap(item);
            // One unreadable wrap rejects the whole bundle. Skipping it would lose that
            // participant's access for good as soon as the bundle was written back.
            if (!wrap) return std::nullopt;
            list.push_back(std::move(*wrap));
        }
        bundle.participantWraps = std::move(list);
    }
    return bundle;
}

// MARK: VaultCrypto

std::optional<VaultCrypto::Strength> VaultCrypto::strengthFromRawValue(int rawValue) {
    // The limits repeat the first and last enumerators of Strength, so a new level has to be added
    // here as well.
    if (rawValue < 0 || rawValue > 3) return std::nullopt;
    return static_cast<Strength>(rawValue);
}

Data VaultCrypto::randomBytes(std::size_t count) {
    Data out(count);
    // A request for 0 bytes gives an empty result without asking the random source. A failing
    // source throws rather than returning the zero-filled buffer, which would pass for a key or
    // salt.
    if (count > 0 && RAND_bytes(out.data(), static_cast<int>(count)) != 1)
        throw std::runtime_error("the system's secure random source failed");
    return out;
}

const std::string& VaultCrypto::recoveryAlphabet() {
    // Built once on first use; C++ makes that initialisation thread-safe. The 26 letters and 6
    // digits must add up to exactly 32, because generateRecoveryCode indexes with five bits, and
    // normalizeRecoveryCode repeats the same ranges.
    static const std::string alphabet = [] {
        std::string a;
        for (char c = 'A'; c <= 'Z'; ++c) a += c;
        for (char c = '2'; c <= '7'; ++c) a += c;
        return a;
    }();
    return alphabet;
}

std::string VaultCrypto::generateRecoveryCode() {
    const auto& alphabet = recoveryAlphabet();
    Data random = randomBytes(32);
    std::string code;
    // 32 characters and 7 dashes make 39. Reserving them up front also keeps the string from
    // growing, which would leave partial copies of the code in freed memory.
    code.reserve(39);
    for (std::size_t i = 0; i < random.size(); ++i) {
        if (i > 0 && i % 4 == 0) code += '-';
        // 256 is a multiple of 32, so the low five bits are uniform.
        code += alphabet[random[i] & 31];
    }
    OPENSSL_cleanse(random.data(), random.size());
    return code;
}

std::string VaultCrypto::normalizeRecoveryCode(std::string_view typed) {
    icu::UnicodeString text =
        icu::UnicodeString::fromUTF8(icu::StringPiece(typed.data(), static_cast<int32_t>(typed.size())));
    // The root locale keeps the result independent of the user's language; under Turkish rules "i"
    // would become a dotted capital that the filter below drops.
    text.toUpper(icu::Locale::getRoot());
    std::string out;
    for (int32_t i = 0; i < text.length();) {
        UChar32 c = text.char32At(i);
        i += U16_LENGTH(c);
        // The code holds no digit zero, so a zero typed is the letter O misread.
        if (c == '0') c = 'O';
        // Dashes, spaces and other characters are skipped, so the display form, or the code typed
        // without its dashes, gives the same 32 characters. The digits 1, 8 and 9 are dropped too,
        // which leaves the code too short.
        if ((c >= 'A' && c <= 'Z') || (c >= '2' && c <= '7')) out += static_cast<char>(c);
        // The 33rd valid character already settles that the code is malformed, so a long pasted
        // text is not read to its end.
        if (out.size() > 32) break;
    }
    text.remove();
    if (out.size() != 32) {
        OPENSSL_cleanse(out.data(), out.size());
        throw VaultCryptoError(VaultCryptoError::Case::malformedRecoveryCode);
    }
    return out;
}

// The result is what open and openFile expect. The cipher follows from the key's size, so a 16- or
// 24-byte key is accepted as well, with AES-128 or AES-192.
Data VaultCrypto::seal(std::span<const std::uint8_t> plain, const SymmetricKey& key) {
    const EVP_CIPHER* cipher = gcmFor(key.size());
    if (!cipher) throw VaultCipherError(VaultCipherError::Case::incorrectSize);
    // OpenSSL takes lengths as int. The margin of 64 also leaves room for the 28 bytes of nonce
    // and tag, so whatever is sealed here stays under the size limit that open applies.
    if (plain.size() > std::size_t(std::numeric_limits<int>::max()) - 64)
        throw VaultCipherError(VaultCipherError::Case::incorrectSize);
    // A 32-byte data key becomes 12 + 32 + 16 = 60 bytes: nonce at 0, ciphertext at 12, tag at 44.
    Data out(nonceBytes + plain.size() + tagBytes);
    // GCM breaks down when a nonce repeats under one key, so each call draws a new one. It is
    // written straight to the front of the output, and the cipher is initialised from there.
    if (RAND_bytes(out.data(), static_cast<int>(nonceBytes)) != 1)
        throw std::runtime_error("the system's secure random source failed");
    CipherCtxPtr ctx(EVP_CIPHER_CTX_new());
    int len = 0;
    // The steps depend on this order, and the first failure skips the rest: the tag can be fetched
    // only after the final step. GCM ciphertext is as long as its plaintext, so the tag's place
    // follows from plain.size().
    bool ok = ctx && EVP_EncryptInit_ex(ctx.get(), cipher, nullptr, key.bytes().data(), out.data()) == 1 &&
              EVP_EncryptUpdate(ctx.get(), out.data() + nonceBytes, &len, plain.data(),
                                static_cast<int>(plain.size())) == 1 &&
              EVP_EncryptFinal_ex(ctx.get(), out.data() + nonceBytes + len, &len) == 1 &&
              EVP_CIPHER_CTX_ctrl(ctx.get(), EVP_CTRL_GCM_GET_TAG, static_cast<int>(tagBytes),
                                  out.data() + nonceBytes + plain.size()) == 1;
    if (!ok) throw VaultCipherError(VaultCipherError::Case::cipherFailure);
    return out;
}

Data VaultCrypto::open(std::span<const std::uint8_t> sealed, const SymmetricKey& key) {
    const EVP_CIPHER* cipher = gcmFor(key.size());
    // 28 bytes is the smallest size accepted. The check also keeps the subtraction for
    // cipherLength from wrapping around.
    if (!cipher || sealed.size() < nonceBytes + tagBytes) throw VaultCipherError(VaultCipherError::Case::incorrectSize);
    if (sealed.size() > std::size_t(std::numeric_limits<int>::max()))
        throw VaultCipherError(VaultCipherError::Case::incorrectSize);
    std::size_t cipherLength = sealed.size() - nonceBytes - tagBytes;
    Data plain(cipherLength);
    // Copied because OpenSSL's control call takes a non-const pointer, while the sealed bytes are
    // read-only.
    Data tag(sealed.end() - tagBytes, sealed.end());
    CipherCtxPtr ctx(EVP_CIPHER_CTX_new());
    int len = 0;
    bool ok = ctx && EVP_DecryptInit_ex(ctx.get(), cipher, nullptr, key.bytes().data(), sealed.data()) == 1 &&
              EVP_DecryptUpdate(ctx.get(), plain.data(), &len, sealed.data() + nonceBytes,
                                static_cast<int>(cipherLength)) == 1 &&
              EVP_CIPHER_CTX_ctrl(ctx.get(), EVP_CTRL_GCM_SET_TAG, static_cast<int>(tagBytes), tag.data()) == 1;
    // A wrong key does not show up here, since GCM decrypts to meaningless bytes without
    // complaint. Only the tag check in the final step tells the two apart, hence the separate
    // error cases.
    if (!ok) {
        OPENSSL_cleanse(plain.data(), plain.size());
        throw VaultCipherError(VaultCipherError::Case::cipherFailure);
    }
    int finalLength = 0;
    if (EVP_DecryptFinal_ex(ctx.get(), plain.data() + len, &finalLength) != 1) {
        // Never hand out plaintext whose tag did not verify.
        OPENSSL_cleanse(plain.data(), plain.size());
        throw VaultCipherError(VaultCipherError::Case::authenticationFailure);
    }
    return plain;
}

namespace {

// All `size` bytes at `offset`, or a system error.
void readAt(int fd, std::uint8_t* into, std::size_t size, std::uint64_t offset) {
    while (size > 0) {
        // pread leaves the descriptor's own position alone, so openFile can fetch the tag from the
        // end before the ciphertext in front of it. It may return fewer bytes than asked, hence
        // the loop.
        const ssize_t n = ::pread(fd, into, size, static_cast<off_t>(offset));
        if (n < 0 && errno == EINTR) continue;
        if (n < 0) throw std::system_error(errno, std::generic_category(), "the sealed file cannot be read");
        // The file ends before the promised range does, which is a wrong size of the sealed data
        // and not a system error.
        if (n == 0) throw VaultCipherError(VaultCipherError::Case::incorrectSize);
        into += n;
        size -= static_cast<std::size_t>(n);
        offset += static_cast<std::uint64_t>(n);
    }
}

void writeAll(int fd, const std::uint8_t* from, std::size_t size) {
    while (size > 0) {
        // Writes at the descriptor's current position, so successive pieces follow one another and
        // the caller decides where the output starts. A short write continues with the remaining
        // bytes.
        const ssize_t n = ::write(fd, from, size);
        if (n < 0 && errno == EINTR) continue;
        if (n < 0) throw std::system_error(errno, std::generic_category(), "the opened file cannot be written");
        from += n;
        size -= static_cast<std::size_t>(n);
    }
}

}  // namespace

void VaultCrypto::openFile(int in, std::uint64_t offset, std::uint64_t length, const SymmetricKey& key, int out) {
    const EVP_CIPHER* cipher = gcmFor(key.size());
    if (!cipher || length < nonceBytes + tagBytes) throw VaultCipherError(VaultCipherError::Case::incorrectSize);
    std::array<std::uint8_t, nonceBytes> nonce{};
    std::array<std::uint8_t, tagBytes> tag{};
    readAt(in, nonce.data(), nonce.size(), offset);
    // The tag is read ahead of the ciphertext so that it can be set before decryption starts. With
    // offset 100 and length 60, the nonce is at 100, the ciphertext takes the 32 bytes from 112
    // and the tag starts at 144.
    readAt(in, tag.data(), tag.size(), offset + length - tagBytes);
    CipherCtxPtr ctx(EVP_CIPHER_CTX_new());
    if (!ctx || EVP_DecryptInit_ex(ctx.get(), cipher, nullptr, key.bytes().data(), nonce.data()) != 1 ||
        EVP_CIPHER_CTX_ctrl(ctx.get(), EVP_CTRL_GCM_SET_TAG, static_cast<int>(tagBytes), tag.data()) != 1)
        throw VaultCipherError(VaultCipherError::Case::cipherFailure);
    constexpr std::size_t pieceBytes = 1 << 16;
    // GCM yields as many bytes as it is given; the extra 32 are headroom for the cipher's output.
    std::vector<std::uint8_t> sealedPiece(pieceBytes), plainPiece(pieceBytes + 32);
    std::uint64_t at = offset + nonceBytes;
    std::uint64_t left = length - nonceBytes - tagBytes;
    // 150000 bytes of ciphertext go through as pieces of 65536, 65536 and 18928. The context
    // carries the running tag from piece to piece, so they must be fed in file order. With no
    // ciphertext the loop is skipped and only the tag is checked.
    while (left > 0) {
        const std::size_t piece = static_cast<std::size_t>(std::min<std::uint64_t>(left, pieceBytes));
        readAt(in, sealedPiece.data(), piece, at);
        int len = 0;
        if (EVP_DecryptUpdate(ctx.get(), plainPiece.data(), &len, sealedPiece.data(), static_cast<int>(piece)) != 1)
            throw VaultCipherError(VaultCipherError::Case::cipherFailure);
        writeAll(out, plainPiece.data(), static_cast<std::size_t>(len));
        at += piece;
        left -= piece;
    }
    // Wiped before the tag check, so the buffer is clean whether that check passes or throws.
    OPENSSL_cleanse(plainPiece.data(), plainPiece.size());
    int finalLength = 0;
    // In GCM this step only compares the tag and produces no further bytes, so the write after it
    // normally has nothing to do.
    if (EVP_DecryptFinal_ex(ctx.get(), plainPiece.data(), &finalLength) != 1)
        throw VaultCipherError(VaultCipherError::Case::authenticationFailure);
    writeAll(out, plainPiece.data(), static_cast<std::size_t>(finalLength));
}

Data VaultCrypto::wrap(const SymmetricKey& plain, const SymmetricKey& key) {
    return seal(plain.bytes(), key);
}

VaultKeyBundle VaultCrypto::makeBundle(const SymmetricKey& dek, std::string_view password,
                                       std::string_view recoveryCode, std::uint32_t iterations) {
    VaultKeyBundle bundle;
    bundle.formatVersion = 1;
    // Each wrap gets its own salt, so the password key and the recovery key are derived
    // independently. Both wraps hold the same data key, and either secret alone opens the vault.
    bundle.passwordSalt = randomBytes(saltBytes);
    bundle.recoverySalt = randomBytes(saltBytes);
    auto pwKey = passwordKey(password, bundle.passwordSalt, iterations);
    if (!pwKey) throw VaultCryptoError(VaultCryptoError::Case::keyDerivationFailed);
    // Normalised just as in unlockWithRecoveryCode; the two must stay in step, or a code would no
    // longer open its own bundle.
    WipedString normalized{normalizeRecoveryCode(recoveryCode)};
    SymmetricKey recoveryKey = codeKey(normalized.value, bundle.recoverySalt, recoveryLabel);
    bundle.passwordIterations = iterations;
    bundle.passwordWrappedKey = wrap(dek, *pwKey);
    bundle.recoveryWrappedKey = wrap(dek, recoveryKey);
    return bundle;
}

VaultCrypto::CreatedBundle VaultCrypto::createBundle(std::string_view password) {
    SymmetricKey dek(randomBytes(keyBits / 8));
    std::string code = generateRecoveryCode();
    // The code goes in with its dashes; makeBundle strips them, and 32 alphabet characters remain,
    // so a generated code is not rejected as malformed.
    VaultKeyBundle bundle = makeBundle(dek, password, code);
    return CreatedBundle{std::move(bundle), std::move(dek), std::move(code)};
}

SymmetricKey VaultCrypto::unlockWithPassword(const VaultKeyBundle& bundle, std::string_view password) {
    // The count comes from stored data: one that no derivation can take is simply wrong.
    if (bundle.passwordIterations < 0 ||
        bundle.passwordIterations > std::int64_t(std::numeric_limits<std::uint32_t>::max()))
        throw VaultCryptoError(VaultCryptoError::Case::wrongPassword);
    // The range check above makes this cast exact; a negative count would otherwise turn into a
    // huge one. A count PBKDF2 refuses, such as 0, gives no key and ends as keyDerivationFailed.
    auto key = passwordKey(password, bundle.passwordSalt, static_cast<std::uint64_t>(bundle.passwordIterations));
    if (!key) throw VaultCryptoError(VaultCryptoError::Case::keyDerivationFailed);
    // No check value for the password is stored: the wrap's tag alone tells whether the derived
    // key is right. A damaged wrap is therefore also reported as wrongPassword.
    auto dek = openWrapped(bundle.passwordWrappedKey, *key);
    if (!dek) throw VaultCryptoError(VaultCryptoError::Case::wrongPassword);
    return std::move(*dek);
}

SymmetricKey VaultCrypto::unlockWithRecoveryCode(const VaultKeyBundle& bundle, std::string_view recoveryCode) {
    // A code of the wrong length throws malformedRecoveryCode here, before the wrap is tried. A
    // caller can thus tell a mistyped length from a well-formed code that does not fit.
    WipedString normalized{normalizeRecoveryCode(recoveryCode)};
    SymmetricKey key = codeKey(normalized.value, bundle.recoverySalt, recoveryLabel);
    auto dek = openWrapped(bundle.recoveryWrappedKey, key);
    if (!dek) throw VaultCryptoError(VaultCryptoError::Case::wrongRecoveryCode);
    return std::move(*dek);
}

SymmetricKey VaultCrypto::unlockWithInviteCode(const VaultParticipantWrap& wrap, std::string_view code) {
    WipedString normalized{normalizeRecoveryCode(code)};
    // Salt and label must be those makeParticipantWrap used. The salt comes from the wrap itself,
    // not from the bundle's recovery salt.
    SymmetricKey key = codeKey(normalized.value, wrap.salt, participantLabel);
    auto dek = openWrapped(wrap.wrappedKey, key);
    if (!dek) throw VaultCryptoError(VaultCryptoError::Case::wrongInviteCode);
    return std::move(*dek);
}

VaultKeyBundle VaultCrypto::rewrap(const SymmetricKey& dek, std::string_view newPassword, const VaultKeyBundle& keeping,
                                   std::uint32_t iterations) {
    // A new salt with each password change means that even the same password leads to a new key.
    Data salt = randomBytes(saltBytes);
    auto key = passwordKey(newPassword, salt, iterations);
    if (!key) throw VaultCryptoError(VaultCryptoError::Case::keyDerivationFailed);
    // The copy is made after the derivation has succeeded, and the salt, count and wrap are
    // replaced together. They belong together: a new wrap beside the old salt or count could not
    // be opened.
    VaultKeyBundle bundle = keeping;
    bundle.passwordSalt = std::move(salt);
    bundle.passwordIterations = iterations;
    bundle.passwordWrappedKey = wrap(dek, *key);
    return bundle;
}

VaultCrypto::ParticipantInvite VaultCrypto::makeParticipantWrap(const SymmetricKey& dek,
                                                                const std::string& participantId) {
    std::string code = generateRecoveryCode();
    VaultParticipantWrap result;
    result.participantId = participantId;
    result.salt = randomBytes(saltBytes);
    // The key is derived from the normalised form, as unlockWithInviteCode does, while the invite
    // carries the display form.
    WipedString normalized{normalizeRecoveryCode(code)};
    SymmetricKey key = codeKey(normalized.value, result.salt, participantLabel);
    result.wrappedKey = wrap(dek, key);
    result.createdAt = std::chrono::system_clock::now();
    return ParticipantInvite{std::move(result), std::move(code)};
}

VaultCrypto::Strength VaultCrypto::strength(std::string_view password) {
    icu::UnicodeString text =
        icu::UnicodeString::fromUTF8(icu::StringPiece(password.data(), static_cast<int32_t>(password.size())));
    UErrorCode status = U_ZERO_ERROR;
    std::unique_ptr<icu::BreakIterator> it(icu::BreakIterator::createCharacterInstance(icu::Locale::getRoot(), status));
    std::size_t length = 0;
    bool lower = false, upper = false, number = false, other = false;
    // Case and number are tested separately from each other. A letter without case, such as a
    // Hebrew one, sets no flag, while a space or punctuation mark sets other.
    auto classify = [&](UChar32 c) {
        // One character is classed by its base scalar; its marks and joiners follow it.
        if (u_hasBinaryProperty(c, UCHAR_LOWERCASE))
            lower = true;
        else if (u_hasBinaryProperty(c, UCHAR_UPPERCASE))
            upper = true;
        if (u_getNumericValue(c) != U_NO_NUMERIC_VALUE)
            number = true;
        else if (!u_isalpha(c))
            other = true;
    };
    // The iterator counts what a reader sees as one character: "e" followed by a combining accent
    // counts once. If ICU cannot supply an iterator, the other branch counts code points, so that
    // pair would count twice.
    if (U_SUCCESS(status) && it) {
        it->setText(text);
        int32_t start = it->first();
        for (int32_t end = it->next(); end != icu::BreakIterator::DONE; start = end, end = it->next()) {
            ++length;
            classify(text.char32At(start));
        }
    } else {
        for (int32_t i = 0; i < text.length(); i += U16_LENGTH(text.char32At(i))) {
            ++length;
            classify(text.char32At(i));
        }
    }
    text.remove();
    if (length < 8) return Strength::tooShort;
    int classes = int(lower) + int(upper) + int(number) + int(other);
    // The order of these tests matters. 16 characters of three classes are strong, but 16 of two
    // classes fall through to the next line and are fair, as are 12 lowercase letters. From 8 to
    // 11 characters, three classes are needed for fair, and strong is out of reach.
    if (length >= 16 && classes >= 3) return Strength::strong;
    if (length >= 12) return classes == 4 ? Strength::strong : Strength::fair;
    return classes >= 3 ? Strength::fair : Strength::weak;
}

}  // namespace kelvane
