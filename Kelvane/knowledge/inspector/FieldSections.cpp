/*
 * Prepares what the inspector shows of a document's extracted data: the fields of its record, the
 * attributes, the values of user-defined fields and the grid of table rows. `fieldsSection` first
 * settles title, help and warning from how the record was read, then sorts, formats and merges the
 * values into rows. The other builders are independent of it and of each other, and each returns
 * finished texts in display order.
 */
#include "Kelvane/knowledge/inspector/FieldSections.h"

#include "Kelvane/knowledge/browser/FieldColumns.h"
#include "KelvaneCore/documents/Formularzeilen.h"
#include "KelvaneCore/receipts/Belegfelder.h"
#include "KelvaneCore/services/LocalizedCompare.h"
#include "KelvaneCore/services/TextFolding.h"
#include "KelvaneCore/store/KnowledgeBaseStore.h"

#include <unicode/unistr.h>

#include <algorithm>

namespace kelvane::inspector {

// `fieldsSection` pairs this text and the next two with the titles it sets, so a change to one of
// its cases has to keep title and help in step.
const char* const fieldTypesHelp =
    "These fields come from the extraction prompt of the recognized document type. Document types and their "
    "fields are managed in Settings › Document Types; the result follows that template exactly, so every "
    "document of a type fills the same columns.";
const char* const fieldSetHelp =
    "These fields come from the field set of the knowledge store: every document is read against the same "
    "columns, whatever its document type. Field sets are managed in Settings › Field Sets, the store's set in "
    "its settings under “Document Fields”.";
const char* const readFreelyHelp =
    "No document type matches this document's kind, so the model read the fields freely and chose the names "
    "from the document itself – the next document of this kind may bring different keys. Create a document "
    "type from these fields, or switch on “Read fields only with a matching document type” in the knowledge "
    "store's settings.";
const char* const attributesHelp =
    "During import the AI reads the most important facts of the document on its own – which ones, and what "
    "they are called, it decides per document. Good for a quick overview and for search; for tables use the "
    "fields per document types.";
const char* const createTypeHelp =
    "Create a document type from these fields – the next document of this kind then gets the same keys.";

namespace {

std::size_t characters(const std::string& text) {
    // Counts code points, not bytes: "€" takes three bytes in UTF-8 but counts as 1.
    return static_cast<std::size_t>(icu::UnicodeString::fromUTF8(text).countChar32());
}

}  // namespace

// Sorts by three criteria, each used only when the one before is equal: a leading underscore, the
// rank from `Belegfelder`, then the locale's comparison. So "_total" stands before "date" whatever
// their ranks. Equal keys give false in both directions, as std::stable_sort requires of its
// comparison.
bool fieldKeyBefore(std::string_view a, std::string_view b, const std::string& locale) {
    const bool ua = a.starts_with('_');
    const bool ub = b.starts_with('_');
    if (ua != ub) return ua;
    const int ra = Belegfelder::rang(a);
    const int rb = Belegfelder::rang(b);
    if (ra != rb) return ra < rb;
    return localizedStandardCompare(a, b, locale) < 0;
}

bool shownAsNumber(const nlohmann::json& value) {
    if (!Belegfelder::zahl(value)) return false;
    // A text of 25 or more characters is shown as text even if `zahl` accepts it; one of 24 still
    // passes as a number. JSON numbers have no such limit.
    return !(value.is_string() && characters(value.get<std::string>()) >= 25);
}

std::optional<FieldsSection> fieldsSection(const KBDocument& document, const FieldsInputs& inputs,
                                           SettingsStore& settings, const std::string& locale) {
    const auto& record = inputs.record;
    // A missing record still gets a section with a hint if the source is a document; for other
    // sources the section is left out.
    if (!record && document.sourceType != KBSourceType::document) return std::nullopt;
    FieldsSection s;
    const bool free = record && inputs.readFreely;
    // The field set is tested first, so a record that has one is titled after it even when
    // `readFreely` is set.
    if (record && record->feldsatz) {
        s.source = FieldsSource::fieldSet;
        // The id serves as the name until a set with that id is found, so a record whose set is
        // not in the list still gets a title.
        std::string name = *record->feldsatz;
        for (const auto& set : inputs.fieldSets)
            if (set.id == *record->feldsatz) {
                name = set.name;
                break;
            }
        s.title = "Fields of field set “" + name + "”";
        s.help = fieldSetHelp;
    } else if (free) {
        s.source = FieldsSource::free;
        s.title = "Fields (no document type, read freely)";
        s.help = readFreelyHelp;
        s.createButton = true;
    } else {
        // Also the case without a record, where the title and help stand above the hint set
        // further down.
        s.title = "Fields per document types";
        s.help = fieldTypesHelp;
    }
    if (record && inputs.outdated)
        s.warning = record->feldsatz
                        ? "Read with an older version of the field set – read again to fill the current fields."
                        : "Read with an older version of this document type's fields – read again to fill the "
                          "current ones.";
    if (!record) {
        // Fewer than one section means the document is not indexed yet; otherwise only the reading
        // is outstanding.
        s.emptyText = document.chunkCount < 1 ? "Available after indexing." : "Not read yet.";
        return s;
    }
    const auto values = Belegfelder::flacheWerte(*record);
    std::vector<std::string> keys;
    for (const auto& [key, value] : values) keys.push_back(key);
    // The order matters beyond display: of two fields with the same title and text, the one sorted
    // first is kept, so "_date" wins over "date".
    std::stable_sort(keys.begin(), keys.end(),
                     [&](const std::string& a, const std::string& b) { return fieldKeyBefore(a, b, locale); });
    // A field read under the name of the record's own cell ("date" beside "_date") shows once
    // when it says the same, else under a title of its own.
    std::vector<BelegBlatt::Spalte> shownColumns;
    // Maps the lower-cased title to the text first shown under it. If "_date" and "date" both have
    // the title "Date", equal texts give one row and different texts give two.
    std::map<std::string, std::string> shownByTitle;
    for (const auto& key : keys) {
        const auto& value = values.at(key);
        std::string shown = KBBrowser::belegAnzeige(value, shownAsNumber(value));
        if (shown.empty()) continue;
        std::string title = Belegfelder::titel(key, settings);
        const std::string folded = textFolding::lowercased(title);
        if (const auto same = shownByTitle.find(folded); same != shownByTitle.end() && same->second == shown) continue;
        // `emplace` does not overwrite, so later fields are compared with the first text of that
        // title.
        shownByTitle.emplace(folded, shown);
        shownColumns.push_back({key, std::move(title), false, false});
        // The label stays empty for now, because titles can be made distinct only once all shown
        // columns are known. Both lists grow together, so index i means the same field in each.
        s.rows.push_back({{}, std::move(shown)});
    }
    // Must run before the titles are moved into the rows, and the loop after it relies on the
    // columns keeping their number and order.
    Belegfelder::eindeutigeTitel(shownColumns);
    for (std::size_t i = 0; i < shownColumns.size(); ++i) s.rows[i].label = std::move(shownColumns[i].titel);
    return s;
}

std::vector<ValueRow> attributeRows(const KBDocument& document) {
    std::vector<ValueRow> out;
    for (std::size_t i = 0; i < document.autoAttributes.size(); ++i) {
        const auto& a = document.autoAttributes[i];
        if (KnowledgeBaseStore::isEmptyAttributeValue(a.value)) continue;
        // The id is the position in the full attribute list, not among the rows: if the second of
        // three is empty, the ids are "0" and "2".
        out.push_back({std::to_string(i), a.name, a.value});
    }
    return out;
}

std::vector<ValueRow> fieldValueRows(const std::vector<KBFieldDef>& definitions,
                                     const std::map<std::string, std::string>& values) {
    std::vector<KBFieldDef> kept;
    // Starts from the definitions, so a value whose definition is not in the list is not shown,
    // nor is an empty value.
    for (const auto& d : definitions) {
        const auto found = values.find(d.id);
        if (found != values.end() && !found->second.empty()) kept.push_back(d);
    }
    // Definitions with the same position keep the order in which they were passed.
    std::stable_sort(kept.begin(), kept.end(),
                     [](const KBFieldDef& a, const KBFieldDef& b) { return a.position < b.position; });
    std::vector<ValueRow> out;
    // `at` cannot throw here, since only definitions with a value were kept.
    for (const auto& d : kept) out.push_back({d.id, d.name, values.at(d.id)});
    return out;
}

RowStatus rowStatus(const KBDocumentRow& row) {
    // `computedField` is looked at only after a failed check; on a passed one it changes nothing.
    // The flag beside the text is true for a failed check only.
    if (!row.checkFailed) return {"✓", false};
    if (row.computedField) return {"⚠︎ " + *row.computedField + " computed", true};
    return {"⚠︎ check", true};
}

RowsGrid rowsGrid(const std::vector<KBDocumentRow>& rows) {
    RowsGrid grid;
    // Without rows the grid has no columns at all, not even "Check".
    if (rows.empty()) return grid;
    const auto columns = Formularzeilen::spalten(rows);
    grid.columns = columns;
    // Added to the headings only, while the loop runs over `columns` without it. Three value
    // columns give four headings, three cells a row and one status, which fills the last column.
    grid.columns.push_back("Check");
    for (const auto& row : rows) {
        std::vector<std::string> cells;
        for (const auto& column : columns) {
            const auto found = row.values.find(column);
            // The dash marks a column the row has no entry for; an entry that is present but empty
            // stays empty. Each row thus has a cell for every value column.
            cells.push_back(found == row.values.end() ? "–" : found->second);
        }
        grid.cells.push_back(std::move(cells));
        grid.status.push_back(rowStatus(row));
    }
    return grid;
}

}  // namespace kelvane::inspector
