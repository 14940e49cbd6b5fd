// Reading and rewriting the share list, address words, and the share passwords: a salted
// PBKDF2 hash for new passwords; hashes of older shares (bare SHA-256) still open them.
#include "Kelvane/websharing/WebfreigabeStore.h"
#include "KelvaneCore/services/TextFolding.h"
#include "KelvaneCore/services/CoreJSON.h"

#include "KelvaneCore/services/SettingsKeys.h"
#include "KelvaneCore/store/VaultCrypto.h"

#include <openssl/crypto.h>
#include <openssl/evp.h>
#include <openssl/hmac.h>
#include <openssl/sha.h>
#include <unicode/translit.h>
#include <unicode/unistr.h>

#include <algorithm>
#include <charconv>
#include <memory>
#include <mutex>
#include <set>

namespace kelvane {
namespace {

using nlohmann::json;

constexpr std::size_t saltBytes = 16;
constexpr std::size_t digestBytes = 32;
// Upper limit for the iteration count read from a stored hash; passwortPasst refuses a larger one
// before any hashing starts.
constexpr int maxIterations = 10'000'000;
constexpr std::size_t rememberedAddresses = 1024;

std::string hex(const unsigned char* bytes, std::size_t count) {
    static const char* digits = "0123456789abcdef";
    std::string out;
    out.reserve(count * 2);
    for (std::size_t i = 0; i < count; ++i) {
        out.push_back(digits[bytes[i] >> 4]);
        out.push_back(digits[bytes[i] & 0x0F]);
    }
    return out;
}

// Gives none for an odd length or a character that is not a hex digit; empty text gives an empty
// vector.
std::optional<std::vector<unsigned char>> unhex(std::string_view text) {
    if (text.size() % 2 != 0) return std::nullopt;
    std::vector<unsigned char> out;
    for (std::size_t i = 0; i < text.size(); i += 2) {
        unsigned value = 0;
        auto [end, error] = std::from_chars(text.data() + i, text.data() + i + 2, value, 16);
        // from_chars stops at the first foreign character and still reports success, so "4g" would
        // pass as 4 without the check of the end.
        if (error != std::errc() || end != text.data() + i + 2) return std::nullopt;
        out.push_back(static_cast<unsigned char>(value));
    }
    return out;
}

bool isLowerHex(std::string_view text) {
    return std::all_of(text.begin(), text.end(),
                       [](char c) { return (c >= '0' && c <= '9') || (c >= 'a' && c <= 'f'); });
}

// A password that opened a share once opens it again without the hash's 210,000 rounds, which
// took a colleague's every question 60 ms and more. Only what opened is remembered, as a keyed
// digest of the stored hash with the password under a key of this process, never the password;
// a wrong one is hashed in full each time, and a changed hash matches nothing remembered.
class OpenedPasswords {
public:
    static OpenedPasswords& shared() {
        // Never deleted, so a call made while static objects are being destroyed still finds a
        // valid instance.
        static auto* instance = new OpenedPasswords;
        return *instance;
    }
    // The zero byte keeps the border between hash and password: without it "ab" with "c" and "a"
    // with "bc" would give the same message. No lock is needed, because the key does not change
    // after construction.
    std::string digest(const std::string& stored, const std::string& password) const {
        std::string message = stored;
        message.push_back('\0');
        message += password;
        unsigned char out[EVP_MAX_MD_SIZE];
        unsigned int length = 0;
        HMAC(EVP_sha256(), key_.data(), static_cast<int>(key_.size()),
             reinterpret_cast<const unsigned char*>(message.data()), message.size(), out, &length);
        // The joined message contains the password in plain form, so it is overwritten before its
        // memory is released.
        OPENSSL_cleanse(message.data(), message.size());
        return std::string(reinterpret_cast<const char*>(out), length);
    }
    bool contains(const std::string& digest) {
        std::lock_guard lock(mutex_);
        return opened_.count(digest) > 0;
    }
    void add(std::string digest) {
        std::lock_guard lock(mutex_);
        // Many shares and passwords over a long run: start over rather than grow.
        if (opened_.size() >= rememberedPasswords) opened_.clear();
        opened_.insert(std::move(digest));
    }

private:
    OpenedPasswords() {
        const Data bytes = VaultCrypto::randomBytes(32);
        key_.assign(bytes.begin(), bytes.end());
    }
    static constexpr std::size_t rememberedPasswords = 256;
    std::vector<unsigned char> key_;
    std::mutex mutex_;
    std::set<std::string> opened_;
};

// Derives 32 bytes with HMAC-SHA-256, or gives none if OpenSSL reports a failure. Both hash and
// passwortPasst go through here, so a change to the digest or its length would make stored hashes
// stop matching.
std::optional<std::vector<unsigned char>> pbkdf2(const std::string& password, const std::vector<unsigned char>& salt,
                                                 int iterations) {
    std::vector<unsigned char> out(digestBytes);
    if (PKCS5_PBKDF2_HMAC(password.data(), static_cast<int>(password.size()), salt.data(),
                          static_cast<int>(salt.size()), iterations, EVP_sha256(), static_cast<int>(out.size()),
                          out.data()) != 1)
        return std::nullopt;
    return out;
}

// A record needs a string projectId in either mode. Strict mode also demands a string slug, and
// alle relies on that refusal to tell a list of full records from other lists; otherwise a missing
// slug stays empty and effectiveSlug fills in.
std::optional<Webfreigabe> aufzeichnung(const json& value, bool strict) {
    if (!value.is_object()) return std::nullopt;
    auto id = value.find("projectId");
    if (id == value.end() || !id->is_string()) return std::nullopt;
    auto slug = value.find("slug");
    if (strict && (slug == value.end() || !slug->is_string())) return std::nullopt;
    Webfreigabe freigabe;
    freigabe.projectId = id->get<std::string>();
    if (slug != value.end() && slug->is_string()) freigabe.slug = slug->get<std::string>();
    if (auto hash = value.find("passwortHash"); hash != value.end() && hash->is_string())
        freigabe.passwortHash = hash->get<std::string>();
    return freigabe;
}

}  // namespace

std::string Webfreigabe::effectiveSlug() const {
    if (!slug.empty()) return slug;
    // An id shorter than 8 characters is taken whole; "3F2A9C41-77" gives "3f2a9c41".
    std::string fallback = projectId.substr(0, 8);
    fallback = textFolding::asciiLowercased(fallback);
    return fallback;
}

std::vector<Webfreigabe> WebfreigabeStore::alle(const SettingsStore& settings) {
    return alle(settings.object(SettingsKeys::apiServerWebSharedProjects));
}

// Accepts a JSON array, or a string that itself holds JSON text of an array; in both, the items
// may be records or bare store ids. The two differ in strictness: an array skips single items it
// can't read, while text must consist entirely of full records or entirely of ids. So
// [{"projectId":"a"}, 5] gives one share as an array and none as text.
std::vector<Webfreigabe> WebfreigabeStore::alle(const std::optional<nlohmann::json>& gespeichert) {
    std::vector<Webfreigabe> out;
    if (!gespeichert) return out;
    const nlohmann::json& value = *gespeichert;
    if (value.is_array()) {
        // Bare ids are tried first, because aufzeichnung would reject each string and leave the
        // list empty.
        if (std::all_of(value.begin(), value.end(), [](const nlohmann::json& item) { return item.is_string(); })) {
            for (const auto& item : value) out.push_back({item.get<std::string>(), "", std::nullopt});
            return out;
        }
        for (const auto& item : value)
            if (auto freigabe = aufzeichnung(item, false)) out.push_back(std::move(*freigabe));
        return out;
    }
    if (!value.is_string()) return out;
    const auto& text = value.get_ref<const std::string&>();
    if (text.empty()) return out;
    nlohmann::json parsed = CoreJSON::readOutside(text);
    if (parsed.is_discarded() || !parsed.is_array()) return out;
    // Collected apart from the result, so that records read before a failing item are dropped with
    // it and the id check below starts from nothing.
    std::vector<Webfreigabe> records;
    bool allRecords = true;
    for (const auto& item : parsed) {
        auto freigabe = aufzeichnung(item, true);
        if (!freigabe) {
            allRecords = false;
            break;
        }
        records.push_back(std::move(*freigabe));
    }
    if (allRecords) return records;
    if (std::all_of(parsed.begin(), parsed.end(), [](const nlohmann::json& item) { return item.is_string(); }))
        for (const auto& item : parsed) out.push_back({item.get<std::string>(), "", std::nullopt});
    return out;
}

std::string WebfreigabeStore::json(const std::vector<Webfreigabe>& shares) {
    nlohmann::json list = nlohmann::json::array();
    for (const auto& freigabe : shares) {
        nlohmann::json object = {{"projectId", freigabe.projectId}, {"slug", freigabe.slug}};
        // The key is left out when there is no hash, so reading the text back gives an unset value
        // again.
        if (freigabe.passwortHash) object["passwortHash"] = *freigabe.passwortHash;
        list.push_back(std::move(object));
    }
    // dump throws when a string is not valid UTF-8; the caller then gets the text of an empty list
    // instead of an exception.
    try {
        return list.dump();
    } catch (const std::exception&) {
        return "[]";
    }
}

// With several records for one store the first in the list wins. The result is a copy, so changing
// it leaves the list as it was.
std::optional<Webfreigabe> WebfreigabeStore::eintrag(const std::string& projectId, const std::vector<Webfreigabe>& in) {
    for (const auto& freigabe : in)
        if (freigabe.projectId == projectId) return freigabe;
    return std::nullopt;
}

std::optional<Webfreigabe> WebfreigabeStore::eintragMitSlug(const std::string& slug,
                                                            const std::vector<Webfreigabe>& in) {
    for (const auto& freigabe : in)
        if (freigabe.effectiveSlug() == slug) return freigabe;
    return std::nullopt;
}

bool WebfreigabeStore::istFreigegeben(const std::string& projectId, const std::string& text) {
    // json(text) wraps the text as a JSON string without parsing it, which sends it down the
    // string branch of alle.
    return eintrag(projectId, alle(nlohmann::json(text))).has_value();
}

std::optional<Webfreigabe> WebfreigabeStore::inEffect(const KBProject& project, const std::vector<Webfreigabe>& in) {
    if (project.isVault) return std::nullopt;
    return eintrag(project.id, in);
}

// Reads the old text, leaves out the store's records and writes the rest in their old order. Input
// in any shape that alle reads therefore comes out as a list of records, and text it can't read
// counts as an empty list. The id inside `neu` is not compared with `projectId`, so the caller has
// to pass matching ones.
std::string WebfreigabeStore::gesetzt(const std::optional<Webfreigabe>& neu, const std::string& projectId,
                                      const std::string& text) {
    std::vector<Webfreigabe> list;
    for (auto& freigabe : alle(nlohmann::json(text)))
        if (freigabe.projectId != projectId) list.push_back(std::move(freigabe));
    if (neu) list.push_back(*neu);
    return json(list);
}

// Takes 1 to 48 ASCII lower-case letters, digits and hyphens, with no hyphen at either end:
// "team-2" passes, "-team" and "Team" don't. Doubled hyphens inside are accepted.
bool WebfreigabeStore::slugGueltig(std::string_view slug) {
    if (slug.empty() || slug.size() > maxSlugLength) return false;
    if (slug.front() == '-' || slug.back() == '-') return false;
    return std::all_of(slug.begin(), slug.end(),
                       [](char c) { return (c >= 'a' && c <= 'z') || (c >= '0' && c <= '9') || c == '-'; });
}

// Turns a store name into an address word: "Über Maß & Ziel" becomes "ueber-mass-ziel". It doesn't
// check whether another share already uses the word.
std::string WebfreigabeStore::slugVorschlag(const std::string& name) {
    icu::UnicodeString text = icu::UnicodeString::fromUTF8(name);
    // Lower-casing comes first so that only the small umlauts need replacing. The replacements
    // must precede the folding below, which would strip the marks and turn "ü" into "u" instead of
    // "ue".
    text.toLower();
    text.findAndReplace(icu::UnicodeString::fromUTF8("\xC3\xA4"), "ae");
    text.findAndReplace(icu::UnicodeString::fromUTF8("\xC3\xB6"), "oe");
    text.findAndReplace(icu::UnicodeString::fromUTF8("\xC3\xBC"), "ue");
    text.findAndReplace(icu::UnicodeString::fromUTF8("\xC3\x9F"), "ss");
    UErrorCode status = U_ZERO_ERROR;
    std::unique_ptr<icu::Transliterator> fold(
        icu::Transliterator::createInstance("NFD; [:Nonspacing Mark:] Remove; NFC", UTRANS_FORWARD, status));
    // If the transliterator can't be created, the text goes on unfolded and its remaining accented
    // letters end up as hyphens.
    if (U_SUCCESS(status) && fold) fold->transliterate(text);
    std::string folded;
    text.toUTF8String(folded);

    std::string slug;
    for (std::size_t i = 0; i < folded.size();) {
        unsigned char c = static_cast<unsigned char>(folded[i]);
        // The lead byte tells how many bytes the character has, so the loop steps over it as a
        // whole. A run of characters outside a-z and 0-9 yields one hyphen, and none at the start.
        std::size_t length = c < 0x80 ? 1 : (c >> 5) == 0x6 ? 2 : (c >> 4) == 0xE ? 3 : (c >> 3) == 0x1E ? 4 : 1;
        if (length == 1 && ((c >= 'a' && c <= 'z') || (c >= 'A' && c <= 'Z') || (c >= '0' && c <= '9')))
            slug.push_back(static_cast<char>(c));
        else if (!slug.empty() && slug.back() != '-')
            slug.push_back('-');
        i += length;
    }
    while (!slug.empty() && slug.back() == '-') slug.pop_back();
    if (slug.empty()) return "speicher";
    // Only ASCII is left, so the cut can't split a character. It can leave a hyphen at the new
    // end, which is why the trimming is repeated afterwards.
    if (slug.size() > maxSlugLength) slug.resize(maxSlugLength);
    while (!slug.empty() && slug.back() == '-') slug.pop_back();
    return slug;
}

// The salt is new on each call, so the same password gives a different text every time; check one
// with passwortPasst, not by comparing two hashes. The iteration count is part of the text and
// read back from there, so raising hashIterations leaves existing hashes valid. Throws when the
// derivation fails.
std::string WebfreigabeStore::hash(const std::string& password) {
    Data salt = VaultCrypto::randomBytes(saltBytes);
    std::vector<unsigned char> saltBytesVector(salt.begin(), salt.end());
    auto digest = pbkdf2(password, saltBytesVector, hashIterations);
    if (!digest) throw std::runtime_error("The password could not be hashed.");
    return std::string(hashPraefix) + "$" + std::to_string(hashIterations) + "$" +
           hex(saltBytesVector.data(), saltBytesVector.size()) + "$" + hex(digest->data(), digest->size());
}

bool WebfreigabeStore::passwortPasst(const std::optional<std::string>& password,
                                     const std::optional<std::string>& hash) {
    // Has to come before the password check: an open share is entered without any password, while
    // a protected one refuses an empty password.
    if (!hash || hash->empty()) return true;
    if (!password || password->empty()) return false;
    const std::string& stored = *hash;
    // The salted form contains "$" and can't be mistaken for this one. The length test also makes
    // both buffers 64 characters long, as the comparison reads that many from each.
    if (stored.size() == 2 * SHA256_DIGEST_LENGTH && isLowerHex(stored)) {
        unsigned char digest[SHA256_DIGEST_LENGTH];
        SHA256(reinterpret_cast<const unsigned char*>(password->data()), password->size(), digest);
        std::string given = hex(digest, sizeof digest);
        return CRYPTO_memcmp(given.data(), stored.data(), given.size()) == 0;
    }
    // pbkdf2-sha256$<iterations>$<salt hex>$<digest hex>
    std::vector<std::string_view> parts;
    std::string_view rest = stored;
    // Cuts at each "$"; what follows the last one is added after the loop, so three separators
    // give four parts. The parts are views into the stored hash and copy nothing.
    for (std::size_t at; (at = rest.find('$')) != std::string_view::npos; rest.remove_prefix(at + 1))
        parts.push_back(rest.substr(0, at));
    parts.push_back(rest);
    if (parts.size() != 4 || parts[0] != hashPraefix) return false;
    int iterations = 0;
    auto [end, error] = std::from_chars(parts[1].data(), parts[1].data() + parts[1].size(), iterations);
    // The number must fill its part completely and lie between 1 and maxIterations, so "210000x"
    // and "0" are both refused.
    if (error != std::errc() || end != parts[1].data() + parts[1].size() || iterations < 1 ||
        iterations > maxIterations)
        return false;
    auto salt = unhex(parts[2]);
    auto expected = unhex(parts[3]);
    // The comparison below reads 32 bytes from the expected digest, so any other length must be
    // refused here.
    if (!salt || !expected || expected->size() != digestBytes) return false;
    auto& opened = OpenedPasswords::shared();
    // The remembered digest covers the whole stored text, so a new salt or iteration count alone
    // is enough to miss it.
    std::string remembered = opened.digest(stored, *password);
    if (opened.contains(remembered)) return true;
    // Runs without the lock of OpenedPasswords, so one slow check doesn't hold up others. Two
    // threads may compute the same password at once; adding it twice changes nothing.
    auto digest = pbkdf2(*password, *salt, iterations);
    const bool opens = digest && CRYPTO_memcmp(digest->data(), expected->data(), digestBytes) == 0;
    if (opens) opened.add(std::move(remembered));
    return opens;
}

PasswordThrottle& PasswordThrottle::shared() {
    static auto* instance = new PasswordThrottle;
    return *instance;
}

// The fourth failure gives level 0 and 1 s, the eighth level 4 and 16 s; the ninth would give 32 s
// and is capped at 30 s. Limiting the level to 5 keeps the shift in range however high the count
// climbs.
std::chrono::milliseconds PasswordThrottle::waitTime(int consecutiveFailures) {
    if (consecutiveFailures <= 3) return std::chrono::milliseconds(0);
    const int level = std::min(consecutiveFailures - 4, 5);
    return std::min(std::chrono::milliseconds(1000LL << level), std::chrono::milliseconds(30'000));
}

// Returns the wait without sleeping, so the delay is up to the caller. A new address starts from 0
// and is counted as 1. When the table is full, only an address not yet in it empties the table; a
// known one goes on counting.
std::chrono::milliseconds PasswordThrottle::failure(const std::string& adresse) {
    std::lock_guard lock(mutex_);
    // Many addresses at once: start over rather than grow without bound.
    if (failures_.size() >= rememberedAddresses && !failures_.count(adresse)) failures_.clear();
    return waitTime(++failures_[adresse]);
}

void PasswordThrottle::success(const std::string& adresse) {
    std::lock_guard lock(mutex_);
    // An address without failures has no entry, and erasing it does nothing.
    failures_.erase(adresse);
}

void PasswordThrottle::forget() {
    std::lock_guard lock(mutex_);
    failures_.clear();
}

}  // namespace kelvane
