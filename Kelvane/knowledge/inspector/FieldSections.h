// Qt-free rules of the one-document panel's read-only sections: the fields read from the
// document (its receipt record) with their header and warning, the automatic attributes,
// the store's own field values, and the grid of the table rows read from it.
#pragma once

#include "Kelvane/knowledge/inspector/DetailRows.h"
#include "KelvaneCore/receipts/Belegdatensatz.h"
#include "KelvaneCore/receipts/Feldsatz.h"
#include "KelvaneCore/services/SettingsStore.h"
#include "KelvaneCore/store/KBDocumentRow.h"
#include "KelvaneCore/store/KBRecords.h"
#include "content/defaults/TagRule.h"

#include <map>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

#include <nlohmann/json.hpp>

namespace kelvane::inspector {

// ---- Fields read from the document ----

enum class FieldsSource { fieldSet, free, documentType };

struct FieldsSection {
    FieldsSource source = FieldsSource::documentType;
    std::string title;
    std::string help;
    bool createButton = false;  // only for a free reading
    std::optional<std::string> warning;
    std::optional<std::string> emptyText;  // without a record
    std::vector<DetailRow> rows;
    bool operator==(const FieldsSection&) const = default;
};

struct FieldsInputs {
    std::optional<Belegdatensatz> record;
    std::vector<Feldsatz> fieldSets;
    bool readFreely = false;  // of the record, by Belegdaten::ohneTyp
    bool outdated = false;    // of the record, by Belegfelder::veraltet
};

extern const char* const fieldTypesHelp;
extern const char* const fieldSetHelp;
extern const char* const readFreelyHelp;
extern const char* const attributesHelp;
extern const char* const createTypeHelp;

//! The key order of the rows: "_" keys first, then by rank, then in file-listing order.
bool fieldKeyBefore(std::string_view a, std::string_view b, const std::string& locale = {});

//! Whether a value shows as a number: it reads as one and is no text of 25 characters or more.
bool shownAsNumber(const nlohmann::json& value);

//! The section for the document; none for a question-and-answer pair without a record.
//! `settings` holds the user's own column titles.
std::optional<FieldsSection> fieldsSection(const KBDocument& document, const FieldsInputs& inputs,
                                           SettingsStore& settings = SettingsStore::standard(),
                                           const std::string& locale = {});

// ---- Attributes and the store's fields ----

struct ValueRow {
    std::string key;  // the row's identity
    std::string label;
    std::string value;
    bool operator==(const ValueRow&) const = default;
};

//! The attributes whose value is no placeholder, in stored order; a row per position, so two
//! attributes of one name both show.
std::vector<ValueRow> attributeRows(const KBDocument& document);

//! The definitions with a value of at least one character, by position (ties in list order);
//! values exactly as stored.
std::vector<ValueRow> fieldValueRows(const std::vector<KBFieldDef>& definitions,
                                     const std::map<std::string, std::string>& values);

// ---- Table rows ----

struct RowStatus {
    std::string text;
    bool warning = false;  // orange; else secondary
    bool operator==(const RowStatus&) const = default;
};
//! "✓", "⚠︎ %1 computed" or "⚠︎ check".
RowStatus rowStatus(const KBDocumentRow& row);

struct RowsGrid {
    std::vector<std::string> columns;  // the read columns, then "Check"
    std::vector<std::vector<std::string>> cells;
    std::vector<RowStatus> status;
    bool operator==(const RowsGrid&) const = default;
};
//! The columns of the form read-out and a cell per column ("–" where a row has none).
RowsGrid rowsGrid(const std::vector<KBDocumentRow>& rows);

}  // namespace kelvane::inspector
