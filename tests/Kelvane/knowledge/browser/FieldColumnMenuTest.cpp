// The field column menu's sections and the values its bulk buttons store.
#include "Kelvane/knowledge/browser/FieldColumnMenu.h"

#include <gtest/gtest.h>

namespace kelvane::KBBrowser {
namespace {

BelegBlatt::Spalte spalte(const std::string& id) {
    BelegBlatt::Spalte s;
    s.id = id;
    s.titel = id;
    return s;
}

std::vector<std::string> ids(const std::vector<BelegBlatt::Spalte>& spalten) {
    std::vector<std::string> out;
    for (const auto& s : spalten) out.push_back(s.id);
    return out;
}

FeldTabelle tabelle() {
    FeldTabelle t;
    t.typSchluessel = {"_type", "_date", "_details", "items.price"};
    t.feldSpalten = {spalte("_type"),       spalte("_date"),       spalte("_details"), spalte("items.0.price"),
                     spalte("kennzeichen"), spalte("invoiceDate"), spalte("selten")};
    t.attributSpalten = {spalte("attr:Farbe"), spalte("attr:Marke"), spalte("attr:Ort")};
    t.belegHaeufigkeit = {{"kennzeichen", 0.25}, {"invoiceDate", 0.9}, {"selten", 0.2499},
                          {"attr:Farbe", 0.5},   {"attr:Marke", 0.25}, {"attr:Ort", 0.1}};
    return t;
}

TEST(FieldColumnMenuTest, SectionsSplitCommonAndRareColumns) {
    const auto m = belegSpaltenMenue(tabelle(), std::nullopt);
    EXPECT_TRUE(m.feldGruppe);
    EXPECT_FALSE(m.mitFeldsatz);
    EXPECT_EQ(m.feldGruppenTitel, "Fields per document types");
    EXPECT_EQ(ids(m.typFelder), (std::vector<std::string>{"_type", "_date", "_details", "items.0.price"}));
    EXPECT_EQ(ids(m.weitereHaeufig), (std::vector<std::string>{"kennzeichen", "invoiceDate"}));
    EXPECT_EQ(ids(m.weitereSelten), (std::vector<std::string>{"selten"}));
    EXPECT_TRUE(m.attributGruppe);
    EXPECT_EQ(ids(m.attributeHaeufig), (std::vector<std::string>{"attr:Farbe", "attr:Marke"}));
    EXPECT_EQ(ids(m.attributeSelten), (std::vector<std::string>{"attr:Ort"}));

    const auto leer = belegSpaltenMenue(FeldTabelle{}, std::nullopt);
    EXPECT_FALSE(leer.feldGruppe);
    EXPECT_FALSE(leer.attributGruppe);
}

TEST(FieldColumnMenuTest, BulkButtonsStartFromTheVisibleColumns) {
    const auto t = tabelle();
    const auto m = belegSpaltenMenue(t, std::nullopt);
    // "fremd" is another store's column: not in `belegColumns`, so every bulk button drops it.
    auto alle = t.feldSpalten;
    alle.insert(alle.end(), t.attributSpalten.begin(), t.attributSpalten.end());
    const auto sichtbar = belegColumns(alle, "fremd|attr:Ort|kennzeichen|attr:Farbe|_date");
    struct Case {
        BelegSammelknopf knopf;
        std::string expected;
    };
    const Case cases[] = {
        {BelegSammelknopf::alleFelder, "_type|_date|_details|items.0.price|attr:Ort|attr:Farbe"},
        {BelegSammelknopf::rechnungsfelder, "_type|_date|_details|invoiceDate|attr:Ort|attr:Farbe"},
        {BelegSammelknopf::keineFelder, "attr:Ort|attr:Farbe"},
        {BelegSammelknopf::alleAttribute, "kennzeichen|_date|attr:Farbe|attr:Marke"},
        {BelegSammelknopf::keineAttribute, "kennzeichen|_date"},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.expected);
        EXPECT_EQ(belegSammelwert(c.knopf, sichtbar, t, m.attributeHaeufig), c.expected);
    }
}

TEST(FieldColumnMenuTest, InvoiceFieldsOnlyKeepsInternalAndInvoiceKeys) {
    FeldTabelle t;
    t.feldSpalten = {spalte("_type"), spalte("kennzeichen"), spalte("invoiceDate")};
    t.attributSpalten = {spalte("attr:Farbe")};
    const auto sichtbar = belegColumns({spalte("_type"), spalte("attr:Farbe")}, "attr:Farbe");
    EXPECT_EQ(belegSammelwert(BelegSammelknopf::rechnungsfelder, sichtbar, t, {}), "_type|invoiceDate|attr:Farbe");
    // "No fields" then "No attributes" leaves nothing.
    const std::string ohneFelder = belegSammelwert(BelegSammelknopf::keineFelder, sichtbar, t, {});
    const auto danach = belegColumns({spalte("attr:Farbe")}, ohneFelder);
    EXPECT_EQ(belegSammelwert(BelegSammelknopf::keineAttribute, danach, t, {}), "");
}

}  // namespace
}  // namespace kelvane::KBBrowser
