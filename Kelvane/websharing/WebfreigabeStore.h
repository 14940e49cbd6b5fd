// The shares of knowledge stores on the question page: one JSON text setting holding a
// record per shared store (store id, address word, optional password hash). Static
// operations only; the store settings write the setting, the server only reads it.
#pragma once

#include "KelvaneCore/services/SettingsStore.h"
#include "KelvaneCore/store/KBRecords.h"

#include <chrono>
#include <cstdint>
#include <map>
#include <mutex>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

#include <nlohmann/json.hpp>

namespace kelvane {

struct Webfreigabe {
    std::string projectId;
    std::string slug;
    std::optional<std::string> passwortHash;
    bool operator==(const Webfreigabe&) const = default;
    //! The slug, else the first 8 characters of the lower-cased store id.
    std::string effectiveSlug() const;
};

struct WebfreigabeStore {
    static constexpr std::size_t maxSlugLength = 48;
    //! Iterations of the password hash written now.
    static constexpr int hashIterations = 210'000;
    static constexpr std::string_view hashPraefix = "pbkdf2-sha256";

    //! The shares in "apiServerWebSharedProjects".
    static std::vector<Webfreigabe> alle(const SettingsStore& settings);
    //! The shares in a stored value of any of its shapes; unreadable values give none.
    static std::vector<Webfreigabe> alle(const std::optional<nlohmann::json>& gespeichert);
    static std::string json(const std::vector<Webfreigabe>& shares);
    static std::optional<Webfreigabe> eintrag(const std::string& projectId, const std::vector<Webfreigabe>& in);
    //! The first share whose address word (`effectiveSlug`) is `slug`.
    static std::optional<Webfreigabe> eintragMitSlug(const std::string& slug, const std::vector<Webfreigabe>& in);
    static bool istFreigegeben(const std::string& projectId, const std::string& text);
    //! The share the store has in effect: its record, unless the store is a vault. A vault
    //! is never served on the question page, so a share made before it became one is not
    //! shown as on and waits, kept, until the store is plain again. The server, the store's
    //! switch and the sidebar's badge all ask this.
    static std::optional<Webfreigabe> inEffect(const KBProject& project, const std::vector<Webfreigabe>& in);
    //! The setting text with every record of the store replaced by `neu` at the end
    //! (or removed when `neu` is none).
    static std::string gesetzt(const std::optional<Webfreigabe>& neu, const std::string& projectId,
                               const std::string& text);
    static bool slugGueltig(std::string_view slug);
    static std::string slugVorschlag(const std::string& name);
    //! "pbkdf2-sha256$<iterations>$<salt hex>$<digest hex>" with a fresh random salt.
    static std::string hash(const std::string& password);
    //! Whether the password opens a share with the stored hash: none or empty opens
    //! always; the salted form and the older bare 64-hex SHA-256 are both accepted.
    //! Compares in constant time.
    static bool passwortPasst(const std::optional<std::string>& password, const std::optional<std::string>& hash);
};

//! Failed password attempts per client address: from the fourth failure in a row each
//! further answer waits longer (1 s, 2 s, 4 s … at most 30 s); a success forgets the address.
class PasswordThrottle {
public:
    static PasswordThrottle& shared();
    //! How long the answer to this failure waits.
    std::chrono::milliseconds failure(const std::string& adresse);
    void success(const std::string& adresse);
    void forget();
    static std::chrono::milliseconds waitTime(int consecutiveFailures);

private:
    std::mutex mutex_;
    std::map<std::string, int> failures_;
};

}  // namespace kelvane
