// Which documents of the field table are read: readability, the check of a document
// against the store's field set, the documents without data, the outdated ones and those a
// run reads, the check sheet's entries, how one document's outcome counts, and the document
// lists of a store's field-set settings.
#pragma once

#include "KelvaneCore/documents/BelegPruefung.h"
#include "KelvaneCore/receipts/BelegdatenIndex.h"
#include "KelvaneCore/receipts/Feldsatz.h"
#include "KelvaneCore/services/SettingsStore.h"
#include "KelvaneCore/store/KBRecords.h"

#include <exception>
#include <optional>
#include <string>
#include <vector>

namespace kelvane {

//! One entry of the export check: a document with its check.
struct BelegPruefEintrag {
    KBDocument dokument;
    BelegPruefung pruefung;
};

}  // namespace kelvane

namespace kelvane::KBBrowser {

//! At least one chunk, no duplicate, not missing.
bool lesbar(const KBDocument& dokument);

//! What a check needs besides the document.
struct BelegLage {
    const BelegdatenIndex& index;
    std::optional<Feldsatz> feldsatz;
    SettingsStore& settings;
};

//! The document's record checked against the field set, with its real readability.
BelegPruefung pruefe(const KBDocument& dokument, const BelegLage& lage);
//! Readable documents without a record, in order.
std::vector<KBDocument> belegOhneDaten(const std::vector<KBDocument>& dokumente, const BelegLage& lage);
//! Documents whose record is outdated, in order; readability is not asked.
std::vector<KBDocument> belegVeraltet(const std::vector<KBDocument>& dokumente, const BelegLage& lage);
//! Without a field set those without data, then the outdated ones; with one the readable
//! documents whose check says they must be read.
std::vector<KBDocument> belegZuLesen(const std::vector<KBDocument>& dokumente, const BelegLage& lage);
//! What a run reads: everything given with `erneut`, else those whose check says so.
std::vector<KBDocument> auslesenAuswahl(const std::vector<KBDocument>& dokumente, bool erneut, const BelegLage& lage);
//! The selection in display order, else the table's documents; no Q&A pairs, duplicates or
//! missing documents; one entry each.
std::vector<BelegPruefEintrag> belegPruefEintraege(const std::vector<KBDocument>& auswahlInAnzeigeReihenfolge,
                                                   const std::vector<KBDocument>& belegDokumente,
                                                   const BelegLage& lage);

//! How one document's reading ended.
enum class LeseAusgang { gelesen, uebersprungen, fehlgeschlagen, abgebrochen };
//! The outcome of the exception a reading threw (none: read).
LeseAusgang leseAusgang(std::exception_ptr fehler);
//! The debug-log text of a skipped document: filename + ": kein Dokumenttyp für " + name
//! (or "–") + ", übersprungen".
std::string uebersprungenText(const KBDocument& dokument, const std::optional<std::string>& typName);

//! The document lists of the field-set settings, each in scope order.
struct FeldsatzAbschnittListen {
    //! Documents proper: no Q&A pair, duplicate or missing document.
    std::vector<KBDocument> dokumente;
    std::vector<KBDocument> mitFeldern;
    std::vector<KBDocument> lesbar;
    //! Readable without a record.
    std::vector<KBDocument> verbleibend;
};
FeldsatzAbschnittListen feldsatzAbschnittListen(const std::vector<KBDocument>& scopeDokumente,
                                                const BelegdatenIndex& index);

}  // namespace kelvane::KBBrowser
