// Reading receipt values: dates and amounts in the notations models return, plain text of
// a value, date/type/details from a file name, a document's stored record, and whether a
// record was read with instructions that have changed since. Nothing here throws or logs:
// what cannot be read gives nothing. Settings are read afresh on every call.
#pragma once

#include "KelvaneCore/receipts/BelegBlatt.h"
#include "KelvaneCore/receipts/Belegdatensatz.h"
#include "KelvaneCore/services/Foundation.h"
#include "KelvaneCore/services/SettingsStore.h"
#include "KelvaneCore/store/KBRecords.h"

#include <map>
#include <optional>
#include <set>
#include <string>
#include <string_view>
#include <utility>
#include <vector>

#include <nlohmann/json.hpp>

namespace kelvane::Belegfelder {

//! "belegSpaltenTitel": the user's own column titles.
inline constexpr std::string_view eigeneTitelSchluessel = "belegSpaltenTitel";

//! "yyyy-MM-dd", "dd.MM.yyyy" or "yyyy-MM-dd'T'HH:mm:ss" in the current time zone, strict.
std::optional<Date> datum(std::string_view text);
//! A JSON number (not a Boolean), or a short text of digits and . , - + ' and blanks.
std::optional<double> zahl(const nlohmann::json& wert);
//! Text unchanged, a number as its plain text (true gives 1), null gives nothing.
std::optional<std::string> einfachText(const nlohmann::json& wert);
//! A ten-character date of `datum` as "yyyy-MM-dd".
std::optional<std::string> normalizedDate(std::string_view text);

struct Dateiname {
    std::string datum;
    std::optional<std::string> typ;
    std::optional<std::string> details;
    bool operator==(const Dateiname&) const = default;
};
//! "date - type[ - details].ext"; nothing when the first part is no date.
std::optional<Dateiname> ausDateiname(std::string_view name);

//! The document's record, unless it belongs to an earlier content of the document.
std::optional<Belegdatensatz> gespeichert(const KBDocument& dokument);
//! The fingerprint of the matched document type's prompt, else "allgemein".
std::string aktuelleVorlage(const std::optional<std::string>& dokumenttyp,
                            SettingsStore& settings = SettingsStore::standard());
//! Whether the record was read with an older field set or document-type prompt.
bool veraltet(const Belegdatensatz& satz, SettingsStore& settings = SettingsStore::standard());

//! The record's cells: "_type", "_date", "_details" and the field values flattened to
//! dotted keys. A JSON null gives no cell, nor do the technical keys, which describe the
//! reading rather than the document.
std::map<std::string, nlohmann::json> flacheWerte(const Belegdatensatz& satz);
//! (key path, cell) pairs of one value: objects by sorted key, a list of plain values as
//! one text joined by ", ", a list holding objects or lists as its element count.
std::vector<std::pair<std::string, nlohmann::json>> flach(const nlohmann::json& wert, const std::string& praefix = {});

//! The keys the extraction adds about its own reading ("notInOCR", "rowsMatch" …).
const std::set<std::string>& technisch();
//! Titles told apart where two columns would read the same (letter case aside): a later
//! field column gets " (field)", an attribute column " (attribute)", then its key.
void eindeutigeTitel(std::vector<BelegBlatt::Spalte>& spalten);

//! Known columns in their order; the position is the sort rank.
const std::vector<std::pair<std::string, std::string>>& bekannteSpalten();
//! Keys that sort behind all others.
const std::set<std::string>& nachrangig();
//! 2000 for a secondary key, the position of a known key, else 1000.
int rang(std::string_view schluessel);
//! "_type", "_date", "_details", then the field columns by rank, then in numeric-aware,
//! case-blind text order. Numeric and
//! date columns need at least 80 % of their filled cells to read as such.
std::vector<BelegBlatt::Spalte> spalten(const std::vector<std::map<std::string, nlohmann::json>>& zeilen,
                                        SettingsStore& settings = SettingsStore::standard());

//! The user's own titles; empty when missing or when any value is not a text.
std::map<std::string, std::string> eigeneTitel(SettingsStore& settings = SettingsStore::standard());
void setEigeneTitel(const std::map<std::string, std::string>& titel,
                    SettingsStore& settings = SettingsStore::standard());
//! The user's own title when it is not empty, else the default title.
std::string titel(std::string_view schluessel, SettingsStore& settings = SettingsStore::standard());
//! The default title of a column key; other keys become words split by letter case.
std::string standardTitel(std::string_view schluessel);

//! Writes an edited cell into the record. An empty text removes the value; a number in
//! the plain "." notation is stored as a number. A list of line items cannot be edited,
//! and list positions outside 1...10,000 change nothing.
void wertSetzen(std::string_view text, std::string_view schluessel, Belegdatensatz& satz);

//! The row's currency: the "currency" cell's text trimmed and in capitals; nothing when empty.
std::optional<std::string> waehrung(const std::map<std::string, nlohmann::json>& werte);
//! Whether a column's numbers are amounts in the row's currency: every field column but the
//! currency itself; attributes are the user's own numbers and carry none.
bool inWaehrung(std::string_view spalte);

//! The plain decimal text of a number: no grouping, "." as separator, no trailing zeros.
std::string zahlText(double value);

}  // namespace kelvane::Belegfelder
