/*
 * Hands a document to the reader installed for the process and keeps small per-project id lists in
 * the settings. The reader is process-wide state behind one mutex. The lists are held in the
 * SettingsStore passed in, and each change reads, edits and writes back the whole list. Reading
 * goes through liste, so entries that are not strings are gone after the next write. The ohneTyp
 * overloads judge a finished record against the document types.
 */
#include "KelvaneCore/receipts/Belegdaten.h"

#include "content/defaults/TagRulesStore.h"

#include <algorithm>
#include <mutex>
#include <utility>

namespace kelvane::Belegdaten {

namespace {

std::mutex& leserMutex() {
    static std::mutex m;
    return m;
}

Leser& installedReader() {
    static Leser leser;
    return leser;
}

// Also moves an id that was already listed: with "a", "b" stored, switching "a" on gives "b", "a".
void setInList(std::string_view key, bool an, const std::string& projectId, SettingsStore& settings) {
    auto ids = liste(key, settings);
    ids.erase(std::remove(ids.begin(), ids.end(), projectId), ids.end());
    if (an) ids.push_back(projectId);
    settings.set(key, nlohmann::json(ids));
}

}  // namespace

Fehler::Fehler(Art art, std::optional<std::string> name, std::string sentence)
    : Error(std::move(sentence)), art_(art), name_(std::move(name)) {}

Fehler Fehler::keinTyp(std::optional<std::string> name) {
    // Built before name is moved into the error below; after the move the text could no longer be
    // taken from it.
    const std::string shown = name ? *name : "\u2013";
    return Fehler(Art::keinTyp, std::move(name),
                  "No document type for \u201C" + shown +
                      "\u201D \u2013 skipped (fields are read only with a matching document type).");
}

Fehler Fehler::keinText() {
    return Fehler(Art::keinText, std::nullopt, "No readable text in this document.");
}

void installReader(Leser leser) {
    std::lock_guard lock(leserMutex());
    installedReader() = std::move(leser);
}

Belegdatensatz auslesen(const KBDocument& dokument, RequestContext& context) {
    if (context.stop.stop_requested()) throw Abgebrochen();
    Leser leser;
    {
        // Only the copy is made under the lock. The reader runs outside it, so a long reading does
        // not block installReader, and a reader replaced meanwhile does not disturb the copy in
        // use.
        std::lock_guard lock(leserMutex());
        leser = installedReader();
    }
    if (!leser) throw Error("Reading document fields is not available in this version.");
    return leser(dokument, context);
}

std::vector<std::string> liste(std::string_view key, SettingsStore& settings) {
    std::vector<std::string> out;
    const auto value = settings.object(key);
    if (!value || !value->is_array()) return out;
    for (const auto& entry : *value)
        if (entry.is_string()) out.push_back(entry.get<std::string>());
    return out;
}

bool contains(std::string_view key, const std::string& projectId, SettingsStore& settings) {
    const auto ids = liste(key, settings);
    return std::find(ids.begin(), ids.end(), projectId) != ids.end();
}

void setzeAutomatisch(bool an, const std::string& projectId, SettingsStore& settings) {
    setInList(autoProjectsKey, an, projectId, settings);
}

void setzeNurMitTyp(bool an, const std::string& projectId, SettingsStore& settings) {
    setInList(onlyWithTypeKey, an, projectId, settings);
}

void merkeGefragt(const std::string& projectId, SettingsStore& settings) {
    auto ids = liste(autoGefragtKey, settings);
    if (std::find(ids.begin(), ids.end(), projectId) == ids.end()) ids.push_back(projectId);
    settings.set(autoGefragtKey, nlohmann::json(ids));
}

std::optional<std::vector<std::string>> exportSpalten(const std::string& projectId, SettingsStore& settings) {
    const std::string key = std::string(exportSpaltenPrefix) + projectId;
    const auto value = settings.object(key);
    // Tells "nothing remembered" from "remembered as empty": a stored empty list gets past this
    // line and gives an empty vector.
    if (!value || !value->is_array()) return std::nullopt;
    return liste(key, settings);
}

void rememberExportColumns(const std::string& projectId, const std::vector<std::string>& ids, SettingsStore& settings) {
    settings.set(std::string(exportSpaltenPrefix) + projectId, nlohmann::json(ids));
}

bool ohneTyp(const Belegdatensatz& satz, const std::vector<TagRule>& types) {
    if (satz.feldsatz) return false;
    if (satz.vorlage) return *satz.vorlage == "allgemein";
    const auto typ = TagRulesStore::matchRule(
        satz.dokumenttyp ? std::optional<std::string_view>(*satz.dokumenttyp) : std::nullopt, types);
    // The prompt as stored decides: one of blanks only still counts as a prompt.
    return !(typ && typ->extractionPrompt && !typ->extractionPrompt->empty());
}

bool ohneTyp(const Belegdatensatz& satz, SettingsStore& settings) {
    // With a field set or a template the types play no part in the answer, so an empty list will
    // do and the stored rules are loaded only when a type has to be matched.
    if (satz.feldsatz || satz.vorlage) return ohneTyp(satz, std::vector<TagRule>{});
    return ohneTyp(satz, TagRulesStore(settings).load());
}

}  // namespace kelvane::Belegdaten
