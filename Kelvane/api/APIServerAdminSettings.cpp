// The application settings as the admin API reads and changes them, on the server's queue.
#include "Kelvane/api/APIServer.h"

#include "Kelvane/api/AdminText.h"
#include "Kelvane/api/BodySchemas.h"
#include "Kelvane/models/AppSettings.h"
#include "KelvaneCore/services/LogManager.h"
#include "KelvaneCore/services/SettingsKeys.h"

#include <algorithm>
#include <cmath>
#include <limits>
#include <set>

namespace kelvane {
namespace {

// Reads the stored settings into one JSON object and applies a JSON object of changes back to the
// store. The tables pair the name a client uses with the store's key, one table per value type,
// and both directions walk them, so a row added to a writable table becomes readable and writable
// at once. An update is checked field by field and handed to the store in one call after the last
// field has passed; the first refused field ends the request with nothing written. Read-only
// settings are shown in an object of their own and refused by name on a write.
struct Setting {
    std::string_view name;
    std::string_view key;
};

// Built on first use and not changed afterwards, so the pointers find returns into it stay valid.
// A setting with a closed set of values also needs a row in acceptedValues; without one any string
// is taken, the empty one included.
const std::vector<Setting>& writableStringSettings() {
    static const std::vector<Setting> table = {
        {"provider", SettingsKeys::provider},
        {"ollamaURL", SettingsKeys::ollamaURL},
        {"ollamaModel", SettingsKeys::ollamaModel},
        {"lmstudioURL", SettingsKeys::lmstudioURL},
        {"lmstudioModel", SettingsKeys::lmstudioModel},
        {"openrouterModel", SettingsKeys::openrouterModel},
        {"openaiModel", SettingsKeys::openaiModel},
        {"anthropicModel", SettingsKeys::anthropicModel},
        {"mlxModelSource", SettingsKeys::mlxModelSource},
        {"mlxModelID", SettingsKeys::mlxModelID},
        {"sidecarFormat", SettingsKeys::sidecarFormat},
        {"pdfPromptTemplate", SettingsKeys::pdfPromptTemplate},
    };
    return table;
}

// The name a client sees can differ from the key's constant, as cloudAutoDownloadOriginals does.
// Renaming the first column changes the API, not what is stored.
const std::vector<Setting>& writableBoolSettings() {
    static const std::vector<Setting> table = {
        {"sendImageToLLM", SettingsKeys::sendImageToLLM},
        {"mlxModelIsVision", SettingsKeys::mlxModelIsVision},
        {"notificationsEnabled", SettingsKeys::notificationsEnabled},
        {"debugLogEnabled", SettingsKeys::debugLogEnabled},
        {"chatContextInspectorEnabled", SettingsKeys::chatContextInspectorEnabled},
        {"cloudAutoDownloadOriginals", SettingsKeys::cloudAutoDownload},
    };
    return table;
}

// A row added here is checked for being a whole number and nothing more: the range of topK is tied
// to its key in adminUpdateSettings.
const std::vector<Setting>& writableIntSettings() {
    static const std::vector<Setting> table = {{"topK", SettingsKeys::kbTopK},
                                               {"analysisBudget", SettingsKeys::kbAnalysisBudget}};
    return table;
}

// The shared branch in adminUpdateSettings holds these values to 0 to 1, so a setting with another
// range needs a check of its own before it can join this table.
const std::vector<Setting>& writableDoubleSettings() {
    static const std::vector<Setting> table = {{"minSimilarity", SettingsKeys::kbMinSimilarity}};
    return table;
}

// A name taken out of here without joining a writable table would be refused as unknown instead of
// as changeable in the app.
const std::vector<Setting>& readOnlyBoolSettings() {
    static const std::vector<Setting> table = {
        {"spotlightEnabled", SettingsKeys::spotlightEnabled},
        {"fileProviderEnabled", SettingsKeys::fileProviderEnabled},
        {"watchFolderEnabled", SettingsKeys::watchFolderEnabled},
        {"relayEnabled", SettingsKeys::relayEnabled},
        {"menuBarIconEnabled", SettingsKeys::menuBarIconEnabled},
        {"menuBarOnlyMode", SettingsKeys::menuBarOnlyMode},
        {"crashReportsEnabled", SettingsKeys::crashReportsEnabled},
        {"apiServerEnabled", SettingsKeys::apiServerEnabled},
        {"apiServerAllowNetworkAccess", SettingsKeys::apiServerAllowNetworkAccess},
    };
    return table;
}

const std::vector<Setting>& readOnlyStringSettings() {
    static const std::vector<Setting> table = {{"embeddingModel", SettingsKeys::kbEmbeddingModel}};
    return table;
}

// Looked up by the client's name, not the store's key. The comparison is exact, so "ollama" passes
// and "Ollama" is refused.
const std::map<std::string_view, std::set<std::string>>& acceptedValues() {
    static const std::map<std::string_view, std::set<std::string>> values = {
        {"provider", {"appleIntelligence", "localMLX", "ollama", "lmstudio", "openrouter", "openai", "anthropic"}},
        {"mlxModelSource", {"curated", "custom", "local"}},
        {"sidecarFormat", {"none", "json", "csv"}},
    };
    return values;
}

// Null means the name is not in this table and the caller tries the next one. The result points
// into the table, so pass one of the static tables, not a temporary.
const Setting* find(const std::vector<Setting>& table, std::string_view name) {
    for (const auto& setting : table)
        if (setting.name == name) return &setting;
    return nullptr;
}

// Replaces the first placeholder and does not scan the inserted value, so a field name that itself
// contains the placeholder is put in as it stands.
std::string filled(std::string format, const std::string& value) {
    if (auto at = format.find("%@"); at != std::string::npos) format.replace(at, 2, value);
    return format;
}

//! The value as a whole number when it is one without loss.
std::optional<std::int64_t> wholeNumber(const nlohmann::json& value) {
    return BodySchemas::wholeNumber(value);
}

}  // namespace

nlohmann::json APIServer::settingsJSON() {
    SettingsStore& settings = *APIRequestLog::environment().settings;
    // The fallback applies when the key is absent, not when it holds false: notifications that
    // were switched off are still reported as off.
    auto boolOr = [&](std::string_view key, bool fallback) {
        return settings.contains(key) ? settings.boolValue(key) : fallback;
    };
    nlohmann::json object = nlohmann::json::object();
    for (const auto& s : writableStringSettings()) object[std::string(s.name)] = settings.string(s.key).value_or("");
    // notificationsEnabled is the one switch reported as on while nothing is stored; the
    // comparison yields true for its key and false for the others.
    for (const auto& s : writableBoolSettings())
        object[std::string(s.name)] = boolOr(s.key, s.key == SettingsKeys::notificationsEnabled);
    for (const auto& s : writableIntSettings()) object[std::string(s.name)] = settings.integerValue(s.key);
    for (const auto& s : writableDoubleSettings()) object[std::string(s.name)] = settings.doubleValue(s.key);
    nlohmann::json readOnly = nlohmann::json::object();
    // The port is a read-only integer with a fallback of its own, so it stands outside the tables,
    // and adminUpdateSettings has to name it by hand.
    readOnly["apiServerPort"] =
        settings.contains(SettingsKeys::apiServerPort) ? settings.integerValue(SettingsKeys::apiServerPort) : 8787;
    for (const auto& s : readOnlyBoolSettings()) readOnly[std::string(s.name)] = boolOr(s.key, false);
    for (const auto& s : readOnlyStringSettings()) readOnly[std::string(s.name)] = settings.string(s.key).value_or("");
    object["readOnly"] = readOnly;
    return object;
}

void APIServer::adminGetSettings(const ConnectionPtr& connection) {
    sendJSON(connection, 200, "OK", settingsJSON());
}

void APIServer::adminUpdateSettings(const Data& body, const ConnectionPtr& connection) {
    auto object = decodeJSONObject(body);
    if (!object || object->empty()) {
        sendJSON(connection, 400, "Bad Request", {{"error", "Body must be a JSON object with at least one field."}});
        return;
    }
    // Holds store keys with checked values, ready for setAll, while names keeps the client's
    // spelling for the log line.
    std::vector<std::pair<std::string, nlohmann::json>> accepted;
    std::vector<std::string> names;
    auto refuse = [&](const char* format, const std::string& name) {
        sendJSON(connection, 422, "Unprocessable Entity", {{"error", filled(format, name)}});
    };
    for (const auto& [name, value] : object->items()) {
        names.push_back(name);
        if (const auto* s = find(writableStringSettings(), name)) {
            if (!value.is_string()) return refuse("\"%@\" must be a string.", name);
            // The type test has to come first, because get throws on a value that is not a string.
            if (auto values = acceptedValues().find(s->name);
                values != acceptedValues().end() && !values->second.count(value.get<std::string>()))
                return refuse("\"%@\" has no such value.", name);
            accepted.emplace_back(s->key, value);
        } else if (const auto* s = find(writableBoolSettings(), name)) {
            if (!value.is_boolean()) return refuse("\"%@\" must be true or false.", name);
            accepted.emplace_back(s->key, value);
        } else if (const auto* s = find(writableIntSettings(), name)) {
            // For topK the values 0, 1 and 20 pass, while -1 and 21 are refused below.
            auto number = wholeNumber(value);
            if (!number) return refuse("\"%@\" must be a number.", name);
            // The same range as a store's own: what retrieval would otherwise clamp is refused.
            if (s->key == SettingsKeys::kbTopK && *number != 0 && (*number < 1 || *number > 20))
                return refuse("\"%@\" must be a number between 1 and 20, or 0 for the app default.", name);
            accepted.emplace_back(s->key, *number);
        } else if (const auto* s = find(writableDoubleSettings(), name)) {
            if (!value.is_number()) return refuse("\"%@\" must be a number.", name);
            // NaN is neither below 0 nor above 1, so the range comparisons alone would let it
            // through; isfinite stops it. Both ends, 0 and 1, are accepted.
            const double number = value.get<double>();
            if (!std::isfinite(number) || number < 0 || number > 1)
                return refuse("\"%@\" must be a number between 0 and 1.", name);
            accepted.emplace_back(s->key, number);
        } else if (find(readOnlyBoolSettings(), name) || find(readOnlyStringSettings(), name) ||
                   name == "apiServerPort") {
            return refuse("\"%@\" can only be changed in the app.", name);
        } else {
            // One unknown name fails the whole request, so a misspelt field is not mistaken for a
            // change that was made.
            return refuse("Unknown setting \"%@\".", name);
        }
    }
    SettingsStore& settings = *APIRequestLog::environment().settings;
    // A stored LM Studio key stays with the host it was stored for: an address changed
    // from here gets no key until the settings window binds one to it.
    for (const auto& [key, value] : accepted)
        if (key == SettingsKeys::lmstudioURL) AppSettings::bindLMStudioKey(settings, false);
    // In force only once saved: a file that cannot be written leaves every setting as it was.
    if (!settings.setAll(accepted)) {
        sendSettingsNotSaved(connection, "The settings could not be saved: ");
        return;
    }
    // Read back from the store rather than echoed, so the client gets the full settings and not
    // just the fields it sent.
    sendJSON(connection, 200, "OK", settingsJSON());
    // The log line carries the names without their values, which can be as long as a prompt
    // template. Sorting gives the same line for the same set of fields.
    std::sort(names.begin(), names.end());
    std::string joined;
    for (const auto& name : names) joined += (joined.empty() ? "" : ", ") + name;
    LogManager::shared().log(filled("API admin: settings changed (%@).", joined), LogLevel::info);
}

}  // namespace kelvane
