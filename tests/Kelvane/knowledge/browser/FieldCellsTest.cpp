// Field cell values, rows and the check of entered texts, over a real field index and a
// real settings file.
#include "Kelvane/knowledge/browser/FieldCells.h"

#include "Kelvane/knowledge/browser/FieldColumns.h"
#include "KelvaneCore/services/SettingsStore.h"
#include "tests/support/TempHome.h"

#include <gtest/gtest.h>

namespace kelvane::KBBrowser {
namespace {

// Pins how a field cell gets its value, its edit text and its editability, and how a typed text is
// checked before it is stored. The fixture puts a record into the index and hands back a document
// with the same id, so field values have to come through the index while attributes sit on the
// document itself. The entry check needs neither: it works from the text, the column's flags and
// id, and a locale. Columns here use their id as title too.
BelegBlatt::Spalte spalte(const std::string& id, bool numerisch = false, bool istDatum = false) {
    return {id, id, numerisch, istDatum};
}

class FieldCellsTest : public ::testing::Test {
protected:
    // Declaration order matters: settings is built from home's path and index from settings.
    // Destruction runs the other way, so the directory outlives both users.
    kelvane::testing::TempHome home;
    SettingsStore settings{home.path() / "settings.json", nullptr};
    BelegdatenIndex index{settings};

    // The field JSON goes into the index only. The returned document shares just id, project and
    // file name with the record.
    KBDocument withFeldsatz(const std::string& id, const std::string& felder) {
        Belegdatensatz s;
        s.docId = id;
        s.projectId = "p";
        s.filename = id + ".pdf";
        s.dokumenttyp = "Rechnung";
        s.felderJSON = felder;
        index.aktualisiere(s);
        KBDocument d;
        d.id = id;
        d.projectId = "p";
        d.filename = s.filename;
        return d;
    }
};

TEST_F(FieldCellsTest, ValuesComeFromTheIndexOrTheFirstAttribute) {
    // The nested issuer object is addressed below by the dotted id "issuer.name".
    auto d = withFeldsatz("a", R"({"netAmount": 12.5, "issuer": {"name": "ACME"}})");
    d.autoAttributes = {{"Farbe", "rot"}, {"Farbe", "blau"}, {"Ort", "nicht angegeben"}, {"Ort", "Bonn"}};
    EXPECT_EQ(belegWert(&index, d, spalte("netAmount", true)), nlohmann::json(12.5));
    EXPECT_EQ(belegWert(&index, d, spalte("issuer.name")), nlohmann::json("ACME"));
    EXPECT_EQ(belegWert(&index, d, spalte("_type")), nlohmann::json("Rechnung"));
    EXPECT_FALSE(belegWert(&index, d, spalte("fehlt")));
    EXPECT_EQ(belegWert(&index, d, spalte("attr:Farbe")), nlohmann::json("rot"));  // the first
    EXPECT_FALSE(belegWert(&index, d, spalte("attr:Ort")));                        // the first is empty: no value
    EXPECT_FALSE(belegWert(&index, d, spalte("attr:Fehlt")));

    // A row holds one value per column id, so repeated attributes collapse: Farbe gives "blau"
    // here although belegWert gave "rot" for the same document.
    const auto zeile = belegZeile(index, d);
    EXPECT_TRUE(zeile.satz);
    EXPECT_EQ(zeile.werte.at("attr:Farbe"), "blau");  // the last
    EXPECT_EQ(zeile.werte.at("attr:Ort"), "Bonn");
    EXPECT_EQ(zeile.werte.at("netAmount"), 12.5);
    // The edit text keeps a plain decimal point, and a field without a value starts as an empty
    // text.
    EXPECT_EQ(belegEditText(index, d, spalte("netAmount", true)), "12.5");
    EXPECT_EQ(belegEditText(index, d, spalte("fehlt")), "");
}

TEST_F(FieldCellsTest, DataAndEditingNeedARecordOrAnAttribute) {
    // An empty field object is still a record, and the record's presence is what counts below.
    const auto mit = withFeldsatz("a", "{}");
    KBDocument leer;
    leer.id = "leer";
    leer.autoAttributes = {{"Ort", "n/a"}};
    EXPECT_TRUE(belegHatDaten(index, mit));
    EXPECT_FALSE(belegHatDaten(index, leer));  // a "not given" attribute is no data
    EXPECT_FALSE(belegWert(&index, leer, spalte("attr:Ort")));
    EXPECT_EQ(belegAnzeige(belegWert(&index, leer, spalte("attr:Ort")).value_or(nullptr), false), "");
    leer.autoAttributes.push_back({"Marke", "VW"});
    EXPECT_TRUE(belegHatDaten(index, leer));

    EXPECT_TRUE(belegEditable(index, mit, spalte("netAmount")));
    // Field columns need a record, and the attribute added above does not replace one. An
    // attribute column is editable without a record, even while its value is "n/a".
    EXPECT_FALSE(belegEditable(index, leer, spalte("netAmount")));
    EXPECT_TRUE(belegEditable(index, leer, spalte("attr:Ort")));
}

TEST(FieldCellsCheckTest, EntriesAreCheckedByColumnKind) {
    struct Case {
        const char* text;
        BelegBlatt::Spalte spalte;
        const char* gebiet;
        // nullopt means the entry is refused, while an empty string is a valid result that clears
        // the value.
        std::optional<std::string> expected;
    };
    const auto datum = spalte("tag", false, true);
    // Neither flag is set, yet the entry is read as a date, so the id "_date" alone decides.
    const auto intern = spalte("_date");
    const auto zahl = spalte("betrag", true);
    const auto zahlDatum = spalte("wann", true, true);  // the date wins
    const auto text = spalte("notiz");
    // Accepted numbers come out with a decimal point and no grouping: in de_DE "1.234,5" loses its
    // point and the comma becomes one, giving "1234.5". Dates come out as year-month-day, with a
    // time cut off. A text column only trims, so "05.03." passes there but is refused as an
    // incomplete date.
    const Case cases[] = {
        {"  \n ", zahl, "de_DE", std::string()},  // empty clears
        {"05.03.2024", datum, "de_DE", "2024-03-05"},
        {" 2024-03-05 ", intern, "de_DE", "2024-03-05"},
        {"2024-03-05T10:00:00", datum, "de_DE", "2024-03-05"},
        {"05.03.", datum, "de_DE", std::nullopt},
        {"05.03.2024", zahlDatum, "de_DE", "2024-03-05"},
        {"1.234,5", zahl, "de_DE", "1234.5"},
        {"1234.5", zahl, "en_US", "1234.5"},
        {"123456789.12", zahl, "en_US", "123456789.12"},  // ten digits would drop the cents
        {"EUR 12,50", zahl, "de_DE", "12.5"},
        {"abc", zahl, "de_DE", std::nullopt},
        // A typo is refused as "abc" is, not read as another number.
        {"12a34", zahl, "de_DE", std::nullopt},
        {"1o00", zahl, "en_US", std::nullopt},
        {"1e400", zahl, "en_US", std::nullopt},
        {"5.5.2024", zahl, "de_DE", std::nullopt},
        {"  Hallo Welt \t", text, "de_DE", "Hallo Welt"},
        {"05.03.", text, "de_DE", "05.03."},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(std::string(c.text) + " in " + c.spalte.id);
        EXPECT_EQ(belegGeprueft(c.text, c.spalte, c.gebiet), c.expected);
    }
}

}  // namespace
}  // namespace kelvane::KBBrowser
