// The field column menu's sections and the values its bulk buttons store.
#include "Kelvane/knowledge/browser/FieldColumnMenu.h"

#include <gtest/gtest.h>

namespace kelvane::KBBrowser {
namespace {

// Checks how the column menu sorts columns into sections and which column list each bulk button
// yields. belegColumnMenu splits a FieldTable into type fields, common and rare ones;
// belegBulkValue combines the visible columns, the table and the menu's common attributes into ids
// joined by "|". belegColumns goes the other way, from such a string to columns, so one button's
// result can feed the next.
BelegBlatt::Spalte spalte(const std::string& id) {
    BelegBlatt::Spalte s;
    s.id = id;
    s.titel = id;
    return s;
}

// Keeps the order, so the comparisons below also pin the sequence within a section.
std::vector<std::string> ids(const std::vector<BelegBlatt::Spalte>& spalten) {
    std::vector<std::string> out;
    for (const auto& s : spalten) out.push_back(s.id);
    return out;
}

FieldTable tabelle() {
    FieldTable t;
    // The key "items.price" has no position while the column is "items.0.price"; the menu still
    // has to match them.
    t.typSchluessel = {"_type", "_date", "_details", "items.price"};
    t.feldSpalten = {spalte("_type"),       spalte("_date"),       spalte("_details"), spalte("items.0.price"),
                     spalte("kennzeichen"), spalte("invoiceDate"), spalte("selten")};
    t.attributSpalten = {spalte("attr:Farbe"), spalte("attr:Marke"), spalte("attr:Ort")};
    // The values 0.25 and 0.2499 bracket the limit: 0.25 still counts as common, 0.2499 is rare.
    // The type's own fields have no entry and are listed regardless.
    t.belegHaeufigkeit = {{"kennzeichen", 0.25}, {"invoiceDate", 0.9}, {"selten", 0.2499},
                          {"attr:Farbe", 0.5},   {"attr:Marke", 0.25}, {"attr:Ort", 0.1}};
    return t;
}

TEST(FieldColumnMenuTest, SectionsSplitCommonAndRareColumns) {
    const auto m = belegColumnMenu(tabelle(), std::nullopt);
    EXPECT_TRUE(m.fieldGroup);
    EXPECT_FALSE(m.hasFeldsatz);
    EXPECT_EQ(m.feldGruppenTitel, "Fields per document types");
    EXPECT_EQ(ids(m.typeFields), (std::vector<std::string>{"_type", "_date", "_details", "items.0.price"}));
    // Order follows the table, not the frequency: kennzeichen with 0.25 stays ahead of invoiceDate
    // with 0.9.
    EXPECT_EQ(ids(m.moreHaeufig), (std::vector<std::string>{"kennzeichen", "invoiceDate"}));
    EXPECT_EQ(ids(m.moreSelten), (std::vector<std::string>{"selten"}));
    EXPECT_TRUE(m.attributeGroup);
    EXPECT_EQ(ids(m.attributeHaeufig), (std::vector<std::string>{"attr:Farbe", "attr:Marke"}));
    EXPECT_EQ(ids(m.attributeSelten), (std::vector<std::string>{"attr:Ort"}));

    const auto leer = belegColumnMenu(FieldTable{}, std::nullopt);
    EXPECT_FALSE(leer.fieldGroup);
    EXPECT_FALSE(leer.attributeGroup);
}

TEST(FieldColumnMenuTest, BulkButtonsStartFromTheVisibleColumns) {
    const auto t = tabelle();
    const auto m = belegColumnMenu(t, std::nullopt);
    // "fremd" is another store's column: not in `belegColumns`, so every bulk button drops it.
    auto alle = t.feldSpalten;
    alle.insert(alle.end(), t.attributSpalten.begin(), t.attributSpalten.end());
    // The visible columns follow the stored string, which is why attr:Ort precedes attr:Farbe in
    // the results.
    const auto sichtbar = belegColumns(alle, "fremd|attr:Ort|kennzeichen|attr:Farbe|_date");
    struct Case {
        BelegBulkButton button;
        std::string expected;
    };
    // The field buttons replace the visible fields and keep the visible attributes behind them, so
    // kennzeichen goes with allFields because it is no type field. The attribute buttons do the
    // reverse: alleAttribute keeps kennzeichen and _date, then appends the common attributes,
    // which drops the rare attr:Ort.
    const Case cases[] = {
        {BelegBulkButton::allFields, "_type|_date|_details|items.0.price|attr:Ort|attr:Farbe"},
        {BelegBulkButton::invoiceFields, "_type|_date|_details|invoiceDate|attr:Ort|attr:Farbe"},
        {BelegBulkButton::noFields, "attr:Ort|attr:Farbe"},
        {BelegBulkButton::alleAttribute, "kennzeichen|_date|attr:Farbe|attr:Marke"},
        {BelegBulkButton::noAttributes, "kennzeichen|_date"},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.expected);
        EXPECT_EQ(belegBulkValue(c.button, sichtbar, t, m.attributeHaeufig), c.expected);
    }
}

TEST(FieldColumnMenuTest, InvoiceFieldsOnlyKeepsInternalAndInvoiceKeys) {
    FieldTable t;
    t.feldSpalten = {spalte("_type"), spalte("kennzeichen"), spalte("invoiceDate")};
    t.attributSpalten = {spalte("attr:Farbe")};
    // No field is visible here, so the fields in the result must come from the table.
    const auto sichtbar = belegColumns({spalte("_type"), spalte("attr:Farbe")}, "attr:Farbe");
    EXPECT_EQ(belegBulkValue(BelegBulkButton::invoiceFields, sichtbar, t, {}), "_type|invoiceDate|attr:Farbe");
    // "No fields" then "No attributes" leaves nothing.
    const std::string noFields = belegBulkValue(BelegBulkButton::noFields, sichtbar, t, {});
    // The stored text is parsed again, as a second click would need; only attr:Farbe is left to
    // remove.
    const auto danach = belegColumns({spalte("attr:Farbe")}, noFields);
    EXPECT_EQ(belegBulkValue(BelegBulkButton::noAttributes, danach, t, {}), "");
}

}  // namespace
}  // namespace kelvane::KBBrowser
