// The field table's cells without their widgets: a document's value in a field or
// attribute column, its row for export and the footer, whether it has data at all, the
// text an edit starts from, and the check of an entered text before it is stored.
#pragma once

#include "KelvaneCore/receipts/BelegBlatt.h"
#include "KelvaneCore/receipts/BelegdatenIndex.h"
#include "KelvaneCore/store/KBRecords.h"

#include <optional>
#include <string>
#include <string_view>

#include <nlohmann/json.hpp>

namespace kelvane::KBBrowser {

//! Whether the column shows an attribute ("attr:" + name).
bool isAttributeColumn(const BelegBlatt::Spalte& spalte);
//! `istDatum` or "_date".
bool istDatumSpalte(const BelegBlatt::Spalte& spalte);
//! `numerisch` and no date column.
bool istZahlSpalte(const BelegBlatt::Spalte& spalte);

//! An attribute column: the first attribute of that name unless its value is empty; a field
//! column: the index value under the column's key (none without an index).
std::optional<nlohmann::json> belegWert(const BelegdatenIndex* index, const KBDocument& dokument,
                                        const BelegBlatt::Spalte& spalte);
//! The index's row with the non-empty attributes added under "attr:" + name; a later
//! attribute of the same name wins.
BelegBlatt::Zeile belegZeile(const BelegdatenIndex& index, const KBDocument& dokument);
//! A record in the index or at least one non-empty attribute.
bool belegHatDaten(const BelegdatenIndex& index, const KBDocument& dokument);
//! Whether the cell can be edited: an attribute column always, a field column only with a
//! record in the index.
bool belegEditable(const BelegdatenIndex& index, const KBDocument& dokument, const BelegBlatt::Spalte& spalte);
//! The plain text of the current value, "" without one.
std::string belegEditText(const BelegdatenIndex& index, const KBDocument& dokument, const BelegBlatt::Spalte& spalte);

//! The text to store, or nothing when the entry is rejected. Trimmed; empty is accepted. A
//! date column takes what `Belegfelder::datum` reads, as "yyyy-MM-dd" in the current time
//! zone; a number column a number as `Zahlenleser::typed` reads it in `gebiet` (empty:
//! the user's locale), in the shortest plain form that reads back the same; a text column
//! the trimmed text.
std::optional<std::string> belegGeprueft(std::string_view text, const BelegBlatt::Spalte& spalte,
                                         const std::string& gebiet = {});

}  // namespace kelvane::KBBrowser
