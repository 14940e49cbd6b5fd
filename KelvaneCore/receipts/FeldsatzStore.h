// The user's field sets and the field set chosen per knowledge store, both in the
// standard settings: "feldsaetze" (the list as compact JSON text) and
// "feldsatzJeSpeicher" (store id → field-set id). Nothing is cached; every call reads
// the settings afresh, every change writes the whole entry back and posts
// "FeldsatzStore.geaendert". Read-modify-write calls are not atomic against each other.
//
// The stored list is the source of truth once anything was saved. A set that cannot be
// read (a newer version's kind, a damaged entry) is skipped and logged, and kept as it
// is: the next save writes it back unchanged, so one bad entry never costs the user the
// rest of the list.
#pragma once

#include "KelvaneCore/receipts/Feldsatz.h"
#include "KelvaneCore/services/SettingsStore.h"

#include <map>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

namespace kelvane {

struct FeldsatzStore {
    static constexpr std::string_view feldsaetzeKey = "feldsaetze";
    static constexpr std::string_view assignmentKey = "feldsatzJeSpeicher";
    static constexpr std::string_view geaendert = "FeldsatzStore.geaendert";

    //! The stored sets; the built-in sets when nothing is stored or the entry is not a
    //! JSON array (nothing is written then). A stored empty list stays empty.
    static std::vector<Feldsatz> load(SettingsStore& settings = SettingsStore::standard());
    //! Stores the list (plus the stored sets that could not be read) and posts.
    static void save(const std::vector<Feldsatz>& saetze, SettingsStore& settings = SettingsStore::standard());
    //! Replaces the set with the same id in place, or appends it.
    static void speichern(const Feldsatz& satz, SettingsStore& settings = SettingsStore::standard());
    //! Removes the set and every store assignment naming it (two notifications).
    static void loeschen(const std::string& id, SettingsStore& settings = SettingsStore::standard());

    static std::optional<std::string> zugeordnet(const std::string& projectId,
                                                 SettingsStore& settings = SettingsStore::standard());
    //! With an id sets the store's entry, without removes it; writes and posts either way.
    static void setzeZuordnung(const std::optional<std::string>& feldsatzId, const std::string& projectId,
                               SettingsStore& settings = SettingsStore::standard());
    //! Nothing for nothing (without reading the list); else the first stored set with the id.
    static std::optional<Feldsatz> feldsatz(const std::optional<std::string>& id,
                                            SettingsStore& settings = SettingsStore::standard());
    //! The set assigned to the store, if it still exists.
    static std::optional<Feldsatz> fuer(const std::string& projectId,
                                        SettingsStore& settings = SettingsStore::standard());
    //! The stores assigned to the set.
    static std::vector<std::string> speicher(const std::string& feldsatzId,
                                             SettingsStore& settings = SettingsStore::standard());

    //! The assignments; empty when missing or when any value is not a text.
    static std::map<std::string, std::string> zuordnungen(SettingsStore& settings = SettingsStore::standard());
    static void setZuordnungen(const std::map<std::string, std::string>& werte,
                               SettingsStore& settings = SettingsStore::standard());

private:
    static void saveWithout(const std::vector<Feldsatz>& saetze, const std::optional<std::string>& deleted,
                            SettingsStore& settings);
};

}  // namespace kelvane
