/*
 * Keeps two settings entries in step: the list of field sets, stored as JSON text, and a map from
 * store id to field-set id. Every change to the list ends in saveWithout() and every change to the
 * map in setZuordnungen(), and both post the change after writing. Lookups for a store go through
 * the map first and then through a fresh load() of the list, so an assignment whose set is gone
 * simply yields nothing.
 */
#include "KelvaneCore/receipts/FeldsatzStore.h"

#include "KelvaneCore/services/LogManager.h"
#include "KelvaneCore/services/NotificationCenter.h"

#include <set>

namespace kelvane {

namespace {

// The stored array, or nothing when the entry is missing or is not a JSON array.
// Written as compact JSON text; an array stored as a plain value reads too.
std::optional<nlohmann::json> savedList(SettingsStore& settings) {
    const auto value = settings.persisted(FeldsatzStore::feldsaetzeKey);
    if (!value) return std::nullopt;
    nlohmann::json liste;
    if (value->is_string()) {
        // With exceptions turned off, damaged text parses to a discarded value. That is no array,
        // so it ends as nothing below instead of throwing.
        liste = nlohmann::json::parse(value->get<std::string>(), nullptr, false);
    } else {
        liste = *value;
    }
    if (!liste.is_array()) return std::nullopt;
    return liste;
}

// Names an entry in the log even when it does not read as a set: its "id" if that is a text, else
// "?".
std::string beschreibung(const nlohmann::json& element) {
    if (element.is_object()) {
        if (auto it = element.find("id"); it != element.end() && it->is_string()) return it->get<std::string>();
    }
    return "?";
}

void melde() {
    NotificationCenter::shared().post(FeldsatzStore::geaendert);
}

}  // namespace

std::vector<Feldsatz> FeldsatzStore::load(SettingsStore& settings) {
    const auto liste = savedList(settings);
    if (!liste) return Feldsatz::eingebaute();
    std::vector<Feldsatz> saetze;
    // Entries are judged one by one, so the result may be shorter than the stored list, or empty
    // without falling back to the built-in sets.
    for (const auto& element : *liste) {
        if (auto satz = Feldsatz::fromJSON(element)) {
            saetze.push_back(std::move(*satz));
        } else {
            LogManager::shared().log(
                "A stored field set could not be read and was skipped (" + beschreibung(element) + ").",
                LogLevel::warning);
        }
    }
    return saetze;
}

// Writes the given sets first and then the unreadable stored entries. With A, X, B stored and X
// unreadable, saving A and B stores A, B, X. The old entry must be read before it is overwritten.
void FeldsatzStore::saveWithout(const std::vector<Feldsatz>& saetze, const std::optional<std::string>& deleted,
                                SettingsStore& settings) {
    // Starts as an array, not null, so that saving no sets stores "[]". load() reads that as an
    // empty list, while "null" would bring the built-in sets back.
    nlohmann::json liste = nlohmann::json::array();
    std::set<std::string> ids;
    for (const auto& satz : saetze) {
        liste.push_back(satz.toJSON());
        ids.insert(satz.id);
    }
    // Sets this version cannot read go back as they were, unless a readable set now
    // stands in for them under the same id or they were just deleted.
    if (const auto alt = savedList(settings)) {
        for (const auto& element : *alt) {
            if (Feldsatz::fromJSON(element)) continue;
            const auto id = element.is_object() && element.contains("id") && element["id"].is_string()
                                ? std::optional<std::string>(element["id"].get<std::string>())
                                : std::nullopt;
            // An unreadable entry without a text id can match neither test and is therefore kept.
            if (id && (ids.count(*id) || id == deleted)) continue;
            liste.push_back(element);
        }
    }
    std::string text;
    try {
        // dump() throws on text that is not valid UTF-8. It runs before set(), so the stored list
        // is still the previous one then.
        text = liste.dump();
    } catch (const nlohmann::json::exception&) {
        return;  // not UTF-8: nothing written, nothing posted
    }
    settings.set(feldsaetzeKey, text);
    melde();
}

void FeldsatzStore::save(const std::vector<Feldsatz>& saetze, SettingsStore& settings) {
    saveWithout(saetze, std::nullopt, settings);
}

// Starts from load(), so the first set saved into empty settings is stored together with the
// built-in ones.
void FeldsatzStore::speichern(const Feldsatz& satz, SettingsStore& settings) {
    auto liste = load(settings);
    bool replaced = false;
    for (auto& vorhanden : liste) {
        if (vorhanden.id == satz.id) {
            vorhanden = satz;
            replaced = true;
            break;
        }
    }
    if (!replaced) liste.push_back(satz);
    save(liste, settings);
}

// Passes the id on to saveWithout(), because load() does not return an unreadable entry with that
// id and it would otherwise be written back.
void FeldsatzStore::loeschen(const std::string& id, SettingsStore& settings) {
    auto liste = load(settings);
    std::erase_if(liste, [&](const Feldsatz& s) { return s.id == id; });
    saveWithout(liste, id, settings);
    auto werte = zuordnungen(settings);
    std::erase_if(werte, [&](const auto& eintrag) { return eintrag.second == id; });
    setZuordnungen(werte, settings);
}

std::map<std::string, std::string> FeldsatzStore::zuordnungen(SettingsStore& settings) {
    const auto value = settings.object(assignmentKey);
    if (!value || !value->is_object()) return {};
    std::map<std::string, std::string> out;
    for (const auto& [key, v] : value->items()) {
        if (!v.is_string()) return {};
        out[key] = v.get<std::string>();
    }
    return out;
}

void FeldsatzStore::setZuordnungen(const std::map<std::string, std::string>& werte, SettingsStore& settings) {
    // An explicit object, so that an empty map is stored as {} and not as null.
    nlohmann::json object = nlohmann::json::object();
    for (const auto& [key, v] : werte) object[key] = v;
    settings.set(assignmentKey, std::move(object));
    melde();
}

std::optional<std::string> FeldsatzStore::zugeordnet(const std::string& projectId, SettingsStore& settings) {
    const auto werte = zuordnungen(settings);
    if (auto it = werte.find(projectId); it != werte.end()) return it->second;
    return std::nullopt;
}

void FeldsatzStore::setzeZuordnung(const std::optional<std::string>& feldsatzId, const std::string& projectId,
                                   SettingsStore& settings) {
    auto werte = zuordnungen(settings);
    if (feldsatzId)
        werte[projectId] = *feldsatzId;
    else
        werte.erase(projectId);
    setZuordnungen(werte, settings);
}

std::optional<Feldsatz> FeldsatzStore::feldsatz(const std::optional<std::string>& id, SettingsStore& settings) {
    if (!id) return std::nullopt;
    for (auto& satz : load(settings))
        if (satz.id == *id) return std::move(satz);
    return std::nullopt;
}

std::optional<Feldsatz> FeldsatzStore::fuer(const std::string& projectId, SettingsStore& settings) {
    return feldsatz(zugeordnet(projectId, settings), settings);
}

// Searches the map backwards, by value. The store ids come out in ascending order, as the map
// sorts its keys.
std::vector<std::string> FeldsatzStore::speicher(const std::string& feldsatzId, SettingsStore& settings) {
    std::vector<std::string> out;
    for (const auto& [store, id] : zuordnungen(settings))
        if (id == feldsatzId) out.push_back(store);
    return out;
}

}  // namespace kelvane
