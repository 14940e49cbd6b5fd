#include "KelvaneCore/services/SettingsStore.h"
#include "KelvaneCore/services/SettingsWriteFailure.h"
#include "KelvaneCore/services/CoreJSON.h"

#include "KelvaneCore/services/CoreIdentity.h"
#include "KelvaneCore/services/SettingsKeys.h"
#include "platform/paths/AtomicFile.h"
#include "platform/paths/KeptFile.h"
#include "platform/paths/Paths.h"
#include "KelvaneCore/services/TextFolding.h"

#include <algorithm>
#include <cerrno>
#include <cmath>
#include <cstdlib>

namespace kelvane {
namespace {

// Per thread: a caller asks right after its own write failed, whatever other threads wrote since.
thread_local int lastWriteError = 0;

std::string groupFileName() {
    std::string id = CoreIdentity::appGroupId();
    auto at = id.find("group.");
    return (at == std::string::npos ? id : id.substr(at)) + ".json";
}

}  // namespace

bool SettingsStore::isSecretKey(std::string_view key) {
    for (auto secret : {SettingsKeys::lmstudioAPIKey, SettingsKeys::openrouterAPIKey, SettingsKeys::openaiAPIKey,
                        SettingsKeys::anthropicAPIKey, SettingsKeys::apiServerKey, SettingsKeys::apiServerAdminKey,
                        SettingsKeys::huggingFaceToken})
        if (secret == key) return true;
    return false;
}

SettingsStore::SettingsStore(std::filesystem::path file, std::shared_ptr<platform::SecretStore> secrets,
                             FileWriter writer)
    : file_(std::move(file)), secrets_(std::move(secrets)), writer_(std::move(writer)) {
    if (!writer_) writer_ = &platform::AtomicFile::write;
    const std::string then = CoreIdentity::displayName() + " goes on with the default settings";
    const auto found = platform::KeptFile::read(file_);
    if (found.state == platform::KeptFile::State::unreadable) {
        // Not ours to replace: whatever keeps it from us may pass, and the user's settings with it.
        refusedWrites_ = found.error;
        readProblem_ = platform::KeptFile::unreadableSentence("settings", file_, found.error, then);
        return;
    }
    if (found.state == platform::KeptFile::State::missing || found.blank()) return;
    auto parsed = CoreJSON::readOutside(found.bytes);
    if (parsed.is_object()) {
        values_ = std::move(parsed);
        return;
    }
    const auto kept = platform::KeptFile::keepAside(file_, found.bytes);
    if (!kept) refusedWrites_ = errno != 0 ? errno : EIO;
    readProblem_ = platform::KeptFile::damagedSentence("settings", file_,
                                                       platform::KeptFile::whyNotAnObject(found.bytes), kept, then);
}

std::vector<std::string> SettingsStore::startProblems() {
    auto problems = standard().readProblems();
    for (auto& problem : group().readProblems()) problems.push_back(std::move(problem));
    return problems;
}

std::vector<std::string> SettingsStore::readProblems() const {
    std::vector<std::string> problems;
    if (readProblem_) problems.push_back(*readProblem_);
    if (secrets_)
        if (auto secrets = secrets_->readProblem()) problems.push_back(*secrets);
    return problems;
}

// The shared stores are never destroyed: background tasks of the shared services (which are
// never destroyed either) may still write a setting while the process ends. Every write is
// on disk when set returns, so nothing waits for a destructor.
SettingsStore& SettingsStore::standard() {
    static auto* store =
        new SettingsStore(platform::Paths::settingsFolder() / (CoreIdentity::bundleIdentifier() + ".json"),
                          std::shared_ptr<platform::SecretStore>(platform::SecretStore::makeDefault(
                              platform::Paths::settingsFolder(),
                              "com.oskadel." + textFolding::asciiLowercased(CoreIdentity::displayName()))));
    return *store;
}

SettingsStore& SettingsStore::group() {
    static auto* store = new SettingsStore(platform::Paths::settingsFolder() / groupFileName(), nullptr);
    return *store;
}

std::optional<nlohmann::json> SettingsStore::persisted(std::string_view key) const {
    std::lock_guard lock(mutex_);
    auto it = values_.find(key);
    if (it == values_.end()) return std::nullopt;
    return *it;
}

std::optional<nlohmann::json> SettingsStore::object(std::string_view key) const {
    std::lock_guard lock(mutex_);
    if (auto it = values_.find(key); it != values_.end()) return *it;
    if (auto it = registered_.find(key); it != registered_.end()) return it->second;
    return std::nullopt;
}

bool SettingsStore::boolValue(std::string_view key) const {
    auto value = object(key);
    if (!value) return false;
    if (value->is_boolean()) return value->get<bool>();
    if (value->is_number()) return value->get<double>() != 0;
    if (value->is_string()) {
        std::string text = textFolding::asciiLowercased(value->get<std::string>());
        return text == "true" || text == "yes" || std::atoll(text.c_str()) != 0;
    }
    return false;
}

std::int64_t SettingsStore::integerValue(std::string_view key) const {
    auto value = object(key);
    if (!value) return 0;
    if (value->is_boolean()) return value->get<bool>() ? 1 : 0;
    if (value->is_number_integer()) return value->get<std::int64_t>();
    if (value->is_number()) {
        double d = value->get<double>();
        return std::isfinite(d) ? static_cast<std::int64_t>(d) : 0;
    }
    if (value->is_string()) return std::atoll(value->get<std::string>().c_str());
    return 0;
}

double SettingsStore::doubleValue(std::string_view key) const {
    auto value = object(key);
    if (!value) return 0;
    if (value->is_boolean()) return value->get<bool>() ? 1 : 0;
    if (value->is_number()) return value->get<double>();
    if (value->is_string()) return std::atof(value->get<std::string>().c_str());
    return 0;
}

std::optional<std::string> SettingsStore::string(std::string_view key) {
    if (secrets_ && isSecretKey(key)) return secret(key);
    auto value = object(key);
    if (!value) return std::nullopt;
    if (value->is_string()) return value->get<std::string>();
    if (value->is_number()) return value->dump();
    return std::nullopt;
}

bool SettingsStore::set(std::string_view key, nlohmann::json value) {
    if (secrets_ && isSecretKey(key))
        return setSecret(key, value.is_string() ? value.get<std::string>() : value.dump());
    {
        std::unique_lock lock(mutex_);
        // A value as it stands writes nothing: a refresh after every document sets the same
        // values again, and the file's write and flush are not the import's to wait on.
        if (auto it = values_.find(key); it != values_.end() && *it == value) return true;
        const nlohmann::json before = values_;
        values_[std::string(key)] = std::move(value);
        if (!persistLocked()) {
            // Not saved, not in force: a value the file cannot hold must not stop every later write.
            values_ = before;
            lock.unlock();
            tellNotSaved(key);
            return false;
        }
        if (isSecretKey(key)) ++secretWrites_;
    }
    changed.emit(std::string(key));
    return true;
}

bool SettingsStore::setAll(const std::vector<std::pair<std::string, nlohmann::json>>& values) {
    {
        std::unique_lock lock(mutex_);
        const nlohmann::json before = values_;
        for (const auto& [key, value] : values) values_[key] = value;
        if (!persistLocked()) {
            // Not saved, not in force: what is read stays what the file holds.
            values_ = before;
            lock.unlock();
            for (const auto& [key, value] : values) tellNotSaved(key);
            return false;
        }
    }
    for (const auto& [key, value] : values) changed.emit(key);
    return true;
}

void SettingsStore::remove(std::string_view key) {
    bool secret = secrets_ && isSecretKey(key);
    if (secret) secrets_->remove(std::string(key));
    bool refused = false;
    {
        std::lock_guard lock(mutex_);
        if (isSecretKey(key)) ++secretWrites_;
        const nlohmann::json before = values_;
        if (values_.erase(std::string(key)) > 0 && !persistLocked()) {
            // As with a refused value: what is read stays what the file holds.
            values_ = before;
            refused = true;
        }
    }
    if (refused) tellNotSaved(key);
    // A secret left the secret store all the same.
    if (!refused || secret) changed.emit(std::string(key));
}

void SettingsStore::registerDefaults(const std::map<std::string, nlohmann::json>& defaults) {
    std::lock_guard lock(mutex_);
    for (const auto& [key, value] : defaults) registered_[key] = value;
}

std::optional<std::string> SettingsStore::secret(std::string_view key) {
    if (!secrets_) return string(key);
    std::optional<std::string> legacy;
    {
        std::lock_guard lock(mutex_);
        auto it = values_.find(key);
        if (it != values_.end()) {
            if (it->is_string()) legacy = it->get<std::string>();
            // Only drop the plain copy once the secret store holds it.
            if (!legacy || secrets_->set(std::string(key), *legacy)) {
                values_.erase(it);
                persistLocked();
            }
        }
    }
    if (legacy) return legacy;
    return secrets_->get(std::string(key));
}

bool SettingsStore::setSecret(std::string_view key, const std::string& value) {
    if (!secrets_) return set(key, value);
    const bool kept = secrets_->set(std::string(key), value);
    {
        std::lock_guard lock(mutex_);
        if (values_.erase(std::string(key)) > 0) persistLocked();
    }
    changed.emit(std::string(key));
    return kept;
}

std::optional<platform::SecretStore::ChangeMark> SettingsStore::secretsMark() const {
    if (secrets_) return secrets_->changeMark();
    // The suite's file is read once: its secrets change only through this store.
    std::lock_guard lock(mutex_);
    return platform::SecretStore::ChangeMark{secretWrites_, 0, 0, 0};
}

bool SettingsStore::persistLocked() {
    if (refusedWrites_ != 0) {
        errno = refusedWrites_;
        lastWriteError = refusedWrites_;
        return false;
    }
    std::string text;
    try {
        text = values_.dump(2);
    } catch (const nlohmann::json::type_error&) {
        // A text that is not UTF-8: JSON cannot hold it.
        errno = EILSEQ;
        lastWriteError = EILSEQ;
        return false;
    }
    const bool written = writer_(file_, text, 0600);
    lastWriteError = written ? 0 : errno;
    return written;
}

void SettingsStore::tellNotSaved(std::string_view key) const {
    notSaved.emit(std::string(key), lastSettingsWriteFoundDiskFull());
}

int lastSettingsWriteError() noexcept {
    return lastWriteError;
}

bool lastSettingsWriteFoundDiskFull() noexcept {
    return lastWriteError == ENOSPC || lastWriteError == EDQUOT;
}

}  // namespace kelvane
