// The read-only sections of the one-document panel: fields of the record, attributes, the
// store's fields and the rows grid. Titles come from a real settings file.
#include "Kelvane/knowledge/inspector/FieldSections.h"

#include "tests/support/TempHome.h"

#include <gtest/gtest.h>

namespace kelvane::inspector {
namespace {

// The defaults describe a document that is not indexed yet, with no sections.
KBDocument doc(KBSourceType type = KBSourceType::document, std::int64_t chunks = 0) {
    KBDocument d;
    d.id = "d";
    d.projectId = "p";
    d.filename = "a.pdf";
    d.sourceType = type;
    d.chunkCount = chunks;
    return d;
}

// Leaving out the field set stands for a record read by document type or freely; the flags in the
// inputs tell these two apart.
Belegdatensatz record(const std::string& fields, std::optional<std::string> fieldSet = std::nullopt) {
    Belegdatensatz s;
    s.docId = "d";
    s.projectId = "p";
    s.filename = "a.pdf";
    s.felderJSON = fields;
    s.feldsatz = std::move(fieldSet);
    return s;
}

class FieldSectionsTest : public ::testing::Test {
protected:
    kelvane::testing::TempHome home;
    // Must stay below the temporary home: members are initialised in the order of declaration, and
    // the path comes from it. The store is also destroyed first, while the home still exists.
    SettingsStore settings{home.path() / "settings.json", nullptr};

    // Uses EXPECT because ASSERT needs a function returning void. The fallback to an empty section
    // lets the test go on and report its further differences instead of reading an empty optional.
    FieldsSection section(const KBDocument& d, FieldsInputs inputs) {
        auto s = fieldsSection(d, inputs, settings, "en_US");
        EXPECT_TRUE(s);
        return s.value_or(FieldsSection{});
    }
};

TEST_F(FieldSectionsTest, HeaderAndBodyWithoutRecord) {
    // A question-and-answer pair has no section as long as it has no record; the next test shows
    // that a record brings it back.
    EXPECT_FALSE(fieldsSection(doc(KBSourceType::qa), {}, settings, "en_US"));
    struct Case {
        std::int64_t chunks;
        const char* text;
    };
    // The section count picks the text: 0 means indexing has to come first, 3 means indexed but
    // without a record.
    for (const Case c : {Case{0, "Available after indexing."}, Case{3, "Not read yet."}}) {
        const auto s = section(doc(KBSourceType::document, c.chunks), {});
        EXPECT_EQ(s.title, "Fields per document types");
        EXPECT_EQ(s.help, fieldTypesHelp);
        EXPECT_FALSE(s.createButton);
        EXPECT_FALSE(s.warning);
        EXPECT_EQ(s.emptyText, std::optional<std::string>(c.text));
        EXPECT_TRUE(s.rows.empty());
    }
    // Without a record, a stale "free" flag changes nothing.
    EXPECT_FALSE(section(doc(), {std::nullopt, {}, true, true}).createButton);
}

TEST_F(FieldSectionsTest, QuestionAndAnswerPairWithRecordShowsLikeADocument) {
    // The inputs are, in order, the record, the known field sets, the "free" flag and the
    // "outdated" flag.
    const auto s = section(doc(KBSourceType::qa), {record(R"({"total": 12})"), {}, false, false});
    EXPECT_EQ(s.title, "Fields per document types");
    EXPECT_EQ(s.rows.size(), 1u);
}

TEST_F(FieldSectionsTest, TitleHelpCreateButtonAndWarningBySource) {
    // The id is what a record stores and the name is what the title shows. An id missing from the
    // known sets appears in the title itself, as "gone-id" does.
    Feldsatz known;
    known.id = "belege";
    known.name = "Receipts";
    struct Case {
        const char* name;
        std::optional<std::string> fieldSet;
        bool free;
        bool outdated;
        std::string title;
        std::string help;
        bool create;
        std::optional<std::string> warning;
    };
    const std::string setWarning =
        "Read with an older version of the field set – read again to fill the current fields.";
    const std::string typeWarning =
        "Read with an older version of this document type's fields – read again to fill the current ones.";
    // A field set on the record outranks the "free" flag, so the button is offered only for a free
    // reading without one. The outdated flag adds a warning whose wording depends on whether a
    // field set was used.
    const Case cases[] = {
        {"known field set", "belege", false, false, "Fields of field set “Receipts”", fieldSetHelp, false, {}},
        {"unknown field set", "gone-id", false, true, "Fields of field set “gone-id”", fieldSetHelp, false, setWarning},
        {"field set never offers the button",
         "belege",
         true,
         false,
         "Fields of field set “Receipts”",
         fieldSetHelp,
         false,
         {}},
        {"free reading", std::nullopt, true, false, "Fields (no document type, read freely)", readFreelyHelp, true, {}},
        {"document type, outdated", std::nullopt, false, true, "Fields per document types", fieldTypesHelp, false,
         typeWarning},
    };
    for (const auto& c : cases) {
        const auto s = section(doc(), {record("{}", c.fieldSet), {known}, c.free, c.outdated});
        EXPECT_EQ(s.title, c.title) << c.name;
        EXPECT_EQ(s.help, c.help) << c.name;
        EXPECT_EQ(s.createButton, c.create) << c.name;
        EXPECT_EQ(s.warning, c.warning) << c.name;
        // The record here is "{}", with no fields at all, and still no placeholder text appears:
        // that text belongs to documents without a record.
        EXPECT_FALSE(s.emptyText) << c.name;
    }
}

TEST_F(FieldSectionsTest, KeyOrderUnderscoreRankThenFileListingOrder) {
    struct Case {
        const char* a;
        const char* b;
        bool before;
    };
    // Two unranked keys are compared as a file listing would do it. "item2" precedes "item10"
    // because 2 is less than 10, where comparing characters would reverse them; "Beta" does not
    // precede "alpha", though its capital has the smaller byte.
    const Case cases[] = {
        {"_type", "invoiceDate", true},                                            // underscore beats the best rank
        {"invoiceDate", "_details", false}, {"invoiceDate", "grossAmount", true},  // by rank
        {"item2", "item10", true},                                                 // numbers by value
        {"item10", "item2", false},         {"Beta", "alpha", false},              // case ignored
        {"orderNumber", "zzz", true},
    };
    for (const auto& c : cases) EXPECT_EQ(fieldKeyBefore(c.a, c.b, "en_US"), c.before) << c.a << " " << c.b;
}

TEST_F(FieldSectionsTest, NumericUpToTwentyFourCharacters) {
    struct Case {
        nlohmann::json value;
        bool numeric;
    };
    // The length is taken before trimming, so one leading blank turns 24 accepted characters into
    // 25 refused ones. A JSON boolean is no number either.
    const Case cases[] = {
        {"123456789012345678901234", true},    // 24 characters
        {" 123456789012345678901234", false},  // 25 with the blank the reading trims
        {12.5, true},
        {"12,50", true},
        {"ACME", false},
        {true, false},
        {"2024-03-05", false},  // a date
    };
    for (const auto& c : cases) EXPECT_EQ(shownAsNumber(c.value), c.numeric) << c.value.dump();
}

TEST_F(FieldSectionsTest, RowsInKeyOrderWithoutEmptyDisplays) {
    // The keys are written out of order on purpose, and "note" is empty so that its row must
    // vanish.
    auto r = record(R"({"item10": "x", "item2": "y", "note": "", "grossAmount": 12, "invoiceDate": "2024-03-05"})");
    r.dokumenttyp = "Invoice";
    const auto s = section(doc(), {r, {}, false, false});
    std::vector<std::string> labels;
    for (const auto& row : s.rows) labels.push_back(row.label);
    // "Type" comes from the record's document type, not from the JSON, and leads the list. The
    // ranked keys follow, then the two items by number.
    EXPECT_EQ(labels, (std::vector<std::string>{"Type", "Invoice Date", "Gross", "Item2", "Item10"}));
    EXPECT_EQ(s.rows[0].value, "Invoice");

    // Only empty values: the header (and its warning) without rows.
    const auto empty = section(doc(), {record(R"({"note": "", "other": ""})"), {}, false, true});
    EXPECT_TRUE(empty.rows.empty());
    EXPECT_TRUE(empty.warning);
    EXPECT_FALSE(empty.emptyText);
}

TEST(AttributeRows, PlaceholdersLeftOutRowsByPosition) {
    KBDocument d;
    // Three kinds of entry: the placeholder "unbekannt", a value of blanks only, and real values
    // under a repeated label.
    d.autoAttributes = {{"Sender", "unbekannt"}, {"Amount", "  "}, {"Sender", "ACME"}, {"Sender", "Beta"}};
    const auto rows = attributeRows(d);
    ASSERT_EQ(rows.size(), 2u);
    // The key is the position in the full list, counted before the placeholders are dropped.
    // Positions 0 and 1 are gone, so the rows keep "2" and "3", and two rows labelled "Sender"
    // still have different keys.
    EXPECT_EQ(rows[0], (ValueRow{"2", "Sender", "ACME"}));
    EXPECT_EQ(rows[1], (ValueRow{"3", "Sender", "Beta"}));
    d.autoAttributes = {{"Sender", "unbekannt"}, {"Amount", ""}};
    EXPECT_TRUE(attributeRows(d).empty());
}

TEST(FieldValueRows, ValuesOfAtLeastOneCharacterByStablePosition) {
    const auto def = [](std::string id, std::int64_t position) {
        KBFieldDef d;
        d.id = id;
        d.name = "Field " + id;
        d.position = position;
        return d;
    };
    // Listed out of order, with b and b2 sharing position 2: they must keep their listing order.
    // Field e would come first by position but has an empty value and is dropped.
    const std::vector<KBFieldDef> defs{def("c", 3), def("a", 1), def("b", 2), def("b2", 2), def("e", 0)};
    const std::map<std::string, std::string> values{{"a", "1"}, {"b", " "}, {"b2", "two"}, {"c", "3"}, {"e", ""}};
    std::vector<std::string> ids;
    for (const auto& row : fieldValueRows(defs, values)) ids.push_back(row.key);
    EXPECT_EQ(ids, (std::vector<std::string>{"a", "b", "b2", "c"}));
    // A single blank is a value here and is shown as it is, unlike in the attribute rows, where
    // blanks count as empty.
    EXPECT_EQ(fieldValueRows(defs, values)[1].value, " ");
    EXPECT_TRUE(fieldValueRows(defs, {}).empty());
    EXPECT_TRUE(fieldValueRows({}, values).empty());
}

TEST(RowsGrid, CellsDashesAndStatus) {
    EXPECT_EQ(rowsGrid({}), RowsGrid{});
    // Each row holds its cells, a flag asking for a check and, optionally, the name of a computed
    // column.
    KBDocumentRow ok{{{"Item", "Coffee"}, {"Quantity", "2"}}, false, std::nullopt};
    KBDocumentRow check{{{"Item", "Tea"}}, true, std::nullopt};
    KBDocumentRow computed{{{"Quantity", "3"}}, true, "Quantity"};
    const auto grid = rowsGrid({ok, check, computed});
    // The two columns found in the cells plus "Check", which is last.
    ASSERT_EQ(grid.columns.size(), 3u);
    EXPECT_EQ(grid.columns.back(), "Check");
    ASSERT_EQ(grid.cells.size(), 3u);
    // Positions are looked up by name, so the test does not fix the order of the two data columns.
    const auto itemAt = std::find(grid.columns.begin(), grid.columns.end(), "Item") - grid.columns.begin();
    const auto quantityAt = std::find(grid.columns.begin(), grid.columns.end(), "Quantity") - grid.columns.begin();
    // The second row has no quantity and the third no item; a dash fills the gap so that the rows
    // stay aligned with the columns.
    EXPECT_EQ(grid.cells[1][quantityAt], "–");
    EXPECT_EQ(grid.cells[2][itemAt], "–");
    EXPECT_EQ(grid.cells[0][itemAt], "Coffee");
    EXPECT_EQ(grid.status[0], (RowStatus{"✓", false}));
    EXPECT_EQ(grid.status[1], (RowStatus{"⚠︎ check", true}));
    // The computed column's name replaces the general "check" wording when both the flag and the
    // name are set.
    EXPECT_EQ(grid.status[2], (RowStatus{"⚠︎ Quantity computed", true}));
}

}  // namespace
}  // namespace kelvane::inspector
