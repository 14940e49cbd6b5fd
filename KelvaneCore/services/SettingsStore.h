// The user defaults: one JSON file per suite in the settings folder, written atomically.
// Values keep their JSON type (a stored Boolean is not the text "false"); defaults
// registered at launch live in memory only; every change emits the key.
// Secret keys never reach the file: they go to the secret store, and a secret still
// found in the file is moved there when first read.
#pragma once

#include "KelvaneCore/services/Signal.h"
#include "platform/keychain/SecretStore.h"

#include <cstdint>
#include <filesystem>
#include <functional>
#include <map>
#include <memory>
#include <mutex>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

#include <sys/types.h>

#include <nlohmann/json.hpp>

namespace kelvane {

class SettingsStore {
public:
    //! Writes the whole file or leaves it as it was; false with errno on a failure.
    using FileWriter = std::function<bool(const std::filesystem::path& file, std::string_view text, mode_t mode)>;

    //! A suite kept in `file`. With a secret store, the secret keys are routed there. The file
    //! is written by `writer` (unset: `platform::AtomicFile::write`).
    SettingsStore(std::filesystem::path file, std::shared_ptr<platform::SecretStore> secrets, FileWriter writer = {});

    //! The application's standard suite ("<bundle id>.json" in the settings folder).
    static SettingsStore& standard();
    //! The application group's suite, read by the maker's other programs. Holds no
    //! secret routing: what is mirrored there keeps its form and place.
    static SettingsStore& group();

    //! The stored value, else the registered default, else nothing.
    std::optional<nlohmann::json> object(std::string_view key) const;
    //! Only the stored value (no registered default).
    std::optional<nlohmann::json> persisted(std::string_view key) const;
    bool contains(std::string_view key) const { return object(key).has_value(); }

    // Typed reads with the conversions of the platform's user defaults.
    bool boolValue(std::string_view key) const;
    std::int64_t integerValue(std::string_view key) const;
    double doubleValue(std::string_view key) const;
    //! A text (a stored number reads as its decimal text); secrets come from the store.
    std::optional<std::string> string(std::string_view key);

    //! Whether the value reached the settings file (a secret: the secret store); when the
    //! file cannot be written the value still holds until the program ends.
    bool set(std::string_view key, nlohmann::json value);
    //! Sets every value at once, only when the settings file takes them: on failure none of
    //! them holds, and false is returned. No secret keys.
    bool setAll(const std::vector<std::pair<std::string, nlohmann::json>>& values);
    //! Removes the stored value, only when the settings file takes it (else it stays).
    void remove(std::string_view key);
    void registerDefaults(const std::map<std::string, nlohmann::json>& defaults);

    std::optional<std::string> secret(std::string_view key);
    //! Whether the secret store kept it (without one: whether the settings file was written).
    //! A secret not kept is gone at the next start: the caller tells the user
    //! `secretNotKeptSentence` where they acted and never shows the secret as saved.
    [[nodiscard]] bool setSecret(std::string_view key, const std::string& value);
    static constexpr std::string_view secretNotKeptSentence =
        "The access key could not be saved: the secret store did not take it.";

    static bool isSecretKey(std::string_view key);

    //! What could not be read of this suite's file and of its secret store at the start, one
    //! sentence each (which file, why, where a copy was kept); empty when all read. A file that
    //! cannot be opened is then never written, a damaged one only once a copy of it is kept.
    std::vector<std::string> readProblems() const;
    //! The read problems of the standard and the group suite: what every start says.
    static std::vector<std::string> startProblems();

    //! Differs whenever a secret may have changed since, here or (as far as the secret store
    //! can tell) in another program; nothing when only reading the secrets tells.
    std::optional<platform::SecretStore::ChangeMark> secretsMark() const;

    //! Emitted on the main executor with the key after every change.
    Signal<std::string> changed;
    //! Emitted on the main executor with the key after a change the settings file did not
    //! take (whatever wrote it), and whether that was for want of room on the disk.
    Signal<std::string, bool> notSaved;

private:
    bool persistLocked();
    void tellNotSaved(std::string_view key) const;
    std::filesystem::path file_;
    std::shared_ptr<platform::SecretStore> secrets_;
    FileWriter writer_;
    mutable std::mutex mutex_;
    nlohmann::json values_ = nlohmann::json::object();
    std::map<std::string, nlohmann::json, std::less<>> registered_;
    std::int64_t secretWrites_ = 0;  // without a secret store: the secrets this suite stored
    std::optional<std::string> readProblem_;
    int refusedWrites_ = 0;  // errno every write fails with: the file could not be read, nor kept aside
};

}  // namespace kelvane
