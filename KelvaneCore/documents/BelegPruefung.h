// The check of a document's receipt record against the store's field set: read at all,
// read with this set and its current version, required fields filled, numbers and dates
// readable. The status says whether the document should be read again.
#pragma once

#include "KelvaneCore/receipts/Feldsatz.h"
#include "KelvaneCore/receipts/Belegdatensatz.h"
#include "KelvaneCore/services/SettingsStore.h"
#include "KelvaneCore/store/KBRecords.h"

#include <array>
#include <optional>
#include <set>
#include <string>
#include <string_view>
#include <vector>

namespace kelvane {

enum class BelegPruefstatus { bereit, veraltet, andererFeldsatz, ungelesen, ohneTreffer, nichtLesbar };

inline constexpr std::array<BelegPruefstatus, 6> allBelegPruefstatus = {
    BelegPruefstatus::bereit,    BelegPruefstatus::veraltet,    BelegPruefstatus::andererFeldsatz,
    BelegPruefstatus::ungelesen, BelegPruefstatus::ohneTreffer, BelegPruefstatus::nichtLesbar};

std::string_view rawValue(BelegPruefstatus status);
std::optional<BelegPruefstatus> belegPruefstatusFromRaw(std::string_view raw);
//! "Ready", "Older version – read again" …
std::string titel(BelegPruefstatus status);
//! Whether a reading run takes the document.
bool zuLesen(BelegPruefstatus status);

struct BelegPruefung {
    BelegPruefstatus status = BelegPruefstatus::bereit;
    //! Keys whose value does not read as the number or date their kind demands.
    std::vector<std::string> zellfehler;
    //! Required keys without a value, in the order of pflichtSchluessel.
    std::vector<std::string> fehlendePflicht;
    //! Read by document type and checked against the set all the same.
    bool nachDokumenttyp = false;
    bool operator==(const BelegPruefung&) const = default;
};

//! Ready with every required field filled: what a check may call ready.
bool vollstaendig(const BelegPruefung& pruefung);
//! The status a check shows: "Required field missing" for a ready record that lacks a
//! required value, else the status's own title.
std::string titel(const BelegPruefung& pruefung);

namespace Belegfelder {

//! Texts that count as no value (trimmed, lower-cased).
const std::set<std::string>& leerWorte();
//! The check; depends on the record, the set, `lesbar` and the document's content hash only.
BelegPruefung pruefe(const KBDocument& dokument, const std::optional<Belegdatensatz>& satz,
                     const std::optional<Feldsatz>& feldsatz, bool lesbar,
                     SettingsStore& settings = SettingsStore::standard());
//! The template mark a record read now in the store would carry.
std::string aktuelleVorlage(const std::optional<std::string>& dokumenttyp, const std::string& projectId,
                            SettingsStore& settings = SettingsStore::standard());

}  // namespace Belegfelder

}  // namespace kelvane
