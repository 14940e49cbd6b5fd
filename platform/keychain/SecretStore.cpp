/*
 * Keeps secrets by account name, either in the desktop's Secret Service or in a JSON file.
 * makeDefault() picks the backend once, and callers then work through the common interface. The
 * file backend holds no secrets in memory: each get, set and remove reads the file again under the
 * mutex, so changes made by other programs are seen. Reading takes a missing or damaged file as
 * empty, while changing goes through writable(), which may refuse.
 */
#include "platform/keychain/SecretStore.h"

#include "platform/bus/MessageBus.h"
#include "platform/paths/AtomicFile.h"
#include "platform/paths/KeptFile.h"

#include <nlohmann/json.hpp>

#include <sys/stat.h>

#include <cerrno>
#include <cstdlib>
#include <ctime>

#ifdef KELVANE_HAVE_LIBSECRET
#include <libsecret/secret.h>
#endif

namespace fs = std::filesystem;

namespace kelvane::platform {
namespace {

nlohmann::json readObject(const fs::path& file) {
    auto text = AtomicFile::read(file);
    if (!text) return nlohmann::json::object();
    // With exceptions off, bad text parses to a discarded value, which is no object and so ends as
    // an empty one.
    auto parsed = nlohmann::json::parse(*text, nullptr, false);
    return parsed.is_object() ? parsed : nlohmann::json::object();
}

constexpr std::string_view secretsThen = "the program finds none of the keys it kept there";

#ifdef KELVANE_HAVE_LIBSECRET
// The schema's name takes part in each lookup, so changing it or an attribute name would hide the
// items already stored. The null name ends the attribute list.
const SecretSchema* schema() {
    static const SecretSchema s = {"com.oskadel.kelvane.Secret",
                                   SECRET_SCHEMA_NONE,
                                   {{"service", SECRET_SCHEMA_ATTRIBUTE_STRING},
                                    {"account", SECRET_SCHEMA_ATTRIBUTE_STRING},
                                    {nullptr, SECRET_SCHEMA_ATTRIBUTE_STRING}},
                                   0,
                                   nullptr,
                                   nullptr,
                                   nullptr,
                                   nullptr,
                                   nullptr,
                                   nullptr,
                                   nullptr};
    return &s;
}

// Leaves changeMark() at the base version, which returns nothing, so callers must read again to
// learn of a change.
class ServiceSecretStore final : public SecretStore {
public:
    explicit ServiceSecretStore(std::string service) : service_(std::move(service)) {}

    std::optional<std::string> get(const std::string& account) override {
        GError* error = nullptr;
        gchar* value = secret_password_lookup_sync(schema(), nullptr, &error, "service", service_.c_str(), "account",
                                                   account.c_str(), nullptr);
        // The error is freed and not passed on: a failed lookup and an absent secret look the same
        // to the caller.
        if (error) g_error_free(error);
        if (!value) return std::nullopt;
        std::string out(value);
        secret_password_free(value);
        return out;
    }

    bool set(const std::string& account, const std::string& secret) override {
        GError* error = nullptr;
        std::string label = service_ + " " + account;
        gboolean ok =
            secret_password_store_sync(schema(), SECRET_COLLECTION_DEFAULT, label.c_str(), secret.c_str(), nullptr,
                                       &error, "service", service_.c_str(), "account", account.c_str(), nullptr);
        if (error) g_error_free(error);
        return ok;
    }

    void remove(const std::string& account) override {
        GError* error = nullptr;
        secret_password_clear_sync(schema(), nullptr, &error, "service", service_.c_str(), "account", account.c_str(),
                                   nullptr);
        if (error) g_error_free(error);
    }

    // A bus can be announced without a Secret Service behind it: probe once, and only
    // once the bus has answered within its bound (libsecret's own connection waits without end).
    bool reachable() {
        const auto address = bus::sessionAddress();
        if (!address) return false;
        // This connection serves as the probe alone and is dropped once the bus has answered.
        GDBusConnection* answered = bus::connect(*address);
        if (!answered) return false;
        g_object_unref(answered);
        GError* error = nullptr;
        SecretService* service = secret_service_get_sync(SECRET_SERVICE_NONE, nullptr, &error);
        if (error) g_error_free(error);
        if (!service) return false;
        g_object_unref(service);
        return true;
    }

private:
    std::string service_;
};
#endif

}  // namespace

// Looks at the file once, to word a problem for the user. A missing or blank file is none, and a
// damaged one is left in place here.
FileSecretStore::FileSecretStore(fs::path file) : file_(std::move(file)) {
    const auto found = KeptFile::read(file_);
    if (found.state == KeptFile::State::unreadable) {
        readProblem_ = KeptFile::unreadableSentence("keys", file_, found.error, secretsThen);
    } else if (found.state == KeptFile::State::read && !found.blank() &&
               !nlohmann::json::parse(found.bytes, nullptr, false).is_object()) {
        readProblem_ = KeptFile::damagedSentence("keys", file_, KeptFile::whyNotAnObject(found.bytes),
                                                 KeptFile::keepAside(file_, found.bytes), secretsThen);
    }
}

// Tells an empty start from a forbidden one: a missing or blank file gives an empty object, an
// unreadable one gives nothing, since writing then would wipe secrets that could not be seen.
std::optional<nlohmann::json> FileSecretStore::writable() {
    const auto found = KeptFile::read(file_);
    if (found.state == KeptFile::State::missing) return nlohmann::json::object();
    if (found.state == KeptFile::State::unreadable) return std::nullopt;
    if (found.blank()) return nlohmann::json::object();
    auto parsed = nlohmann::json::parse(found.bytes, nullptr, false);
    if (parsed.is_object()) return parsed;
    // Replaced only once its bytes are kept beside it.
    if (!KeptFile::keepAside(file_, found.bytes)) return std::nullopt;
    return nlohmann::json::object();
}

std::optional<std::string> FileSecretStore::get(const std::string& account) {
    std::lock_guard lock(mutex_);
    auto object = readObject(file_);
    auto it = object.find(account);
    // A value that is not a string counts as absent, as get<std::string>() would throw on it.
    if (it == object.end() || !it->is_string()) return std::nullopt;
    return it->get<std::string>();
}

bool FileSecretStore::set(const std::string& account, const std::string& secret) {
    std::lock_guard lock(mutex_);
    auto object = writable();
    if (!object) return false;
    (*object)[account] = secret;
    return AtomicFile::write(file_, object->dump(2), 0600);
}

void FileSecretStore::remove(const std::string& account) {
    std::lock_guard lock(mutex_);
    auto object = writable();
    // When the account is not there the file stays untouched, and so does its change mark.
    if (!object || object->erase(account) == 0) return;
    AtomicFile::write(file_, object->dump(2), 0600);
}

std::optional<SecretStore::ChangeMark> FileSecretStore::changeMark() {
    timespec now{};
    ::clock_gettime(CLOCK_REALTIME, &now);
    struct stat st {};
    if (::stat(file_.c_str(), &st) != 0) {
        // A missing file has a fixed mark of its own, so two checks without a file compare equal
        // and its creation shows as a change.
        if (errno == ENOENT) return ChangeMark{-1, -1, -1, -1};
        return std::nullopt;
    }
    // File times come from a coarse clock: a write within the same tick as the one seen could
    // leave the mark as it is, so a change time that recent is no mark yet.
    constexpr std::int64_t settleNs = 50'000'000;
    const auto nanoseconds = [](const timespec& t) {
        return static_cast<std::int64_t>(t.tv_sec) * 1'000'000'000 + static_cast<std::int64_t>(t.tv_nsec);
    };
    const std::int64_t changed = nanoseconds(st.st_ctim);
    // A file changed 30 ms ago gives no mark, one changed 80 ms ago does. A change time ahead of
    // the clock makes the difference negative and gives none either.
    if (nanoseconds(now) - changed < settleNs) return std::nullopt;
    return ChangeMark{static_cast<std::int64_t>(st.st_dev), static_cast<std::int64_t>(st.st_ino),
                      static_cast<std::int64_t>(st.st_size), changed};
}

std::unique_ptr<SecretStore> SecretStore::makeDefault(const fs::path& folder, const std::string& service) {
#ifdef KELVANE_HAVE_LIBSECRET
    const char* bus = std::getenv("DBUS_SESSION_BUS_ADDRESS");
    const char* moved = std::getenv("KELVANE_HOME");
    // A non-empty KELVANE_HOME selects the file even when a bus is there, so the secrets then lie
    // in the given folder. An empty variable counts as unset.
    if (bus && *bus && !(moved && *moved)) {
        auto store = std::make_unique<ServiceSecretStore>(service);
        if (store->reachable()) return store;
    }
#else
    (void)service;
#endif
    return std::make_unique<FileSecretStore>(folder / "secrets.json");
}

}  // namespace kelvane::platform
