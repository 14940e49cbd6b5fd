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
struct BelegCheckEntry {
    KBDocument dokument;
    BelegPruefung pruefung;
};

}  // namespace kelvane

namespace kelvane::KBBrowser {

//! At least one chunk, no duplicate, not missing.
bool lesbar(const KBDocument& dokument);

//! What a check needs besides the document.
struct BelegContext {
    const BelegdatenIndex& index;
    std::optional<Feldsatz> feldsatz;
    SettingsStore& settings;
};

//! The document's record checked against the field set, with its real readability.
BelegPruefung pruefe(const KBDocument& dokument, const BelegContext& situation);
//! Readable documents without a record, in order.
std::vector<KBDocument> belegOhneDaten(const std::vector<KBDocument>& dokumente, const BelegContext& situation);
//! Documents whose record is outdated, in order; readability is not asked.
std::vector<KBDocument> belegVeraltet(const std::vector<KBDocument>& dokumente, const BelegContext& situation);
//! Without a field set those without data, then the outdated ones; with one the readable
//! documents whose check says they must be read.
std::vector<KBDocument> belegZuLesen(const std::vector<KBDocument>& dokumente, const BelegContext& situation);
//! How many documents each of the three lists above holds, without making them.
struct BelegAnzahlen {
    int ohneDaten = 0;
    int veraltet = 0;
    int zuLesen = 0;
};
BelegAnzahlen belegAnzahlen(const std::vector<KBDocument>& dokumente, const BelegContext& situation);
//! What a run reads: everything given with `erneut`, else those whose check says so.
std::vector<KBDocument> readOutSelection(const std::vector<KBDocument>& dokumente, bool erneut,
                                         const BelegContext& situation);
//! The selection in display order, else the table's documents; no Q&A pairs, duplicates or
//! missing documents; one entry each.
std::vector<BelegCheckEntry> belegPruefEintraege(const std::vector<KBDocument>& selectionInDisplayOrder,
                                                 const std::vector<KBDocument>& belegDokumente,
                                                 const BelegContext& situation);
//! Whether the check sheet would have entries, without checking them.
bool hasBelegPruefEintraege(const std::vector<KBDocument>& selectionInDisplayOrder,
                            const std::vector<KBDocument>& belegDokumente);

//! How one document's reading ended.
enum class ReadingOutcome { read, skipped, failed, abgebrochen };
//! The outcome of the exception a reading threw (none: read).
ReadingOutcome readingOutcome(std::exception_ptr fehler);
//! The debug-log text of a skipped document: filename + ": kein Dokumenttyp für " + name
//! (or "–") + ", übersprungen".
std::string skippedText(const KBDocument& dokument, const std::optional<std::string>& typName);

//! The document lists of the field-set settings, each in scope order.
struct FeldsatzSectionLists {
    //! Documents proper: no Q&A pair, duplicate or missing document.
    std::vector<KBDocument> dokumente;
    std::vector<KBDocument> withFields;
    std::vector<KBDocument> lesbar;
    //! Readable without a record.
    std::vector<KBDocument> remaining;
};
FeldsatzSectionLists feldsatzSectionLists(const std::vector<KBDocument>& scopeDokumente, const BelegdatenIndex& index);

}  // namespace kelvane::KBBrowser
