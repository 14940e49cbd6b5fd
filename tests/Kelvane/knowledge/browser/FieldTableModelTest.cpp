// The field table's model: its documents by search, smart folder, open folder or filters;
// visible, expected and rare columns; and the recomputation of the columns, expected keys
// and frequencies from documents, flat index values and field sets in a real settings file.
#include "Kelvane/knowledge/browser/FieldTableModel.h"

#include "KelvaneCore/documents/Dokumenttypfelder.h"
#include "KelvaneCore/receipts/Belegfelder.h"
#include "KelvaneCore/receipts/FeldsatzStore.h"
#include "KelvaneCore/services/SettingsStore.h"
#include "tests/support/TempHome.h"

#include <gtest/gtest.h>

namespace kelvane::KBBrowser {
namespace {

using Werte = std::map<std::string, std::map<std::string, nlohmann::json>>;

// The file name is derived from the id, and the attributes land in autoAttributes, which the
// attribute columns are made from. Without a folderId the document lies at the top level.
KBDocument dokument(const std::string& id, std::vector<KBAttribute> attribute = {},
                    std::optional<std::string> folderId = std::nullopt) {
    KBDocument d;
    d.id = id;
    d.filename = id + ".pdf";
    d.autoAttributes = std::move(attribute);
    d.folderId = std::move(folderId);
    return d;
}

// Comparing ids alone checks membership and order in one go, and a failed EXPECT_EQ prints both
// lists in readable form.
std::vector<std::string> ids(const std::vector<KBDocument>& docs) {
    std::vector<std::string> out;
    for (const auto& d : docs) out.push_back(d.id);
    return out;
}

std::vector<std::string> ids(const std::vector<BelegBlatt::Spalte>& spalten) {
    std::vector<std::string> out;
    for (const auto& s : spalten) out.push_back(s.id);
    return out;
}

// The pointer leads into the vector passed in, so that vector has to outlive it: a table held in a
// local variable does, a temporary would not. nullptr means there is no such column.
const BelegBlatt::Spalte* findRow(const std::vector<BelegBlatt::Spalte>& spalten, const std::string& id) {
    for (const auto& s : spalten)
        if (s.id == id) return &s;
    return nullptr;
}

BelegBlatt::Spalte spalte(const std::string& id) {
    BelegBlatt::Spalte s;
    s.id = id;
    s.titel = id;
    return s;
}

// The order km, ziel, tag is the order the columns are expected in. The Art decides the mark: zahl
// gives numerisch, datum gives istDatum.
Feldsatz feldsatz() {
    Feldsatz satz;
    satz.id = "fs";
    satz.name = "Fahrten";
    satz.felder = {Feldsatzfeld("km", "Kilometres", Feldsatzfeld::Art::zahl, "", false),
                   Feldsatzfeld("ziel", "Destination", Feldsatzfeld::Art::text, "", false),
                   Feldsatzfeld("tag", "Day", Feldsatzfeld::Art::datum, "", false)};
    return satz;
}

KBRetrievedChunk hit(const std::string& docId, KBSourceType type = KBSourceType::document) {
    KBRetrievedChunk c;
    c.docId = docId;
    c.sourceType = type;
    return c;
}

// GoogleTest builds a new fixture for each test, so titles and assignments written by one test do
// not reach the next. home has to stand before settings: members are built in the order they are
// declared, and settings takes its path from home.
class FieldTableModelTest : public ::testing::Test {
protected:
    kelvane::testing::TempHome home;
    SettingsStore settings{home.path() / "settings.json", nullptr};
};

TEST_F(FieldTableModelTest, NoRecordsAndNoAttributesGiveTheInternalColumnsOnly) {
    const std::vector<KBDocument> docs = {dokument("a"), dokument("b")};
    const auto tabelle = attributSpaltenNeu(docs, {}, std::nullopt, settings);
    EXPECT_EQ(ids(tabelle.feldSpalten), (std::vector<std::string>{"_type", "_date", "_details"}));
    EXPECT_TRUE(tabelle.attributSpalten.empty());
    EXPECT_TRUE(tabelle.belegHaeufigkeit.empty());
    // The expected keys are the internal ones and the stored document types' fields.
    EXPECT_EQ(tabelle.typSchluessel, Dokumenttypfelder::schluessel());
    for (const char* basis : {"_type", "_date", "_details"})
        EXPECT_TRUE(tabelle.typSchluessel.contains(basis)) << basis;
    EXPECT_TRUE(seltenIds(tabelle.feldSpalten, tabelle.typSchluessel, tabelle.belegHaeufigkeit).empty());
}

TEST_F(FieldTableModelTest, VisibleColumnsFollowTheSettingOnceThereAreColumns) {
    EXPECT_TRUE(belegColumns({}, "a|b").empty());  // before the first recompute
    const std::vector<BelegBlatt::Spalte> alle = {spalte("a"), spalte("b"), spalte("attr:c")};
    // The setting is cut at the bars and empty pieces are dropped: "a||b|" gives a and b.
    EXPECT_EQ(ids(belegColumns(alle, "a||b|")), (std::vector<std::string>{"a", "b"}));
    // The setting's order wins over the list's, and an id without a column, here fremd, is passed
    // over.
    EXPECT_EQ(ids(belegColumns(alle, "fremd|attr:c|a")), (std::vector<std::string>{"attr:c", "a"}));
    // An id named twice is shown twice; repeats are not removed.
    EXPECT_EQ(ids(belegColumns(alle, "b|b")), (std::vector<std::string>{"b", "b"}));
    // With columns at hand, an empty setting means no visible column, not all of them.
    EXPECT_TRUE(belegColumns(alle, "").empty());
}

TEST_F(FieldTableModelTest, FieldSetTakesOverTitlesAndMarksAndOrdersItsFields) {
    // "km" looks like text in the data, "extra" is read but not in the set, "tag" is carried by nobody.
    const Werte werte = {{"a", {{"_type", "Fahrt"}, {"km", "weit"}, {"extra", "x"}, {"ziel", "Bonn"}}},
                         {"b", {{"km", "sehr weit"}}}};
    const std::vector<KBDocument> docs = {dokument("a"), dokument("b")};

    const auto withFeldsatz = attributSpaltenNeu(docs, werte, feldsatz(), settings);
    // The three internal columns lead, the set's fields follow in the set's order, and keys that
    // were merely read come last. tag gets its column from the set alone.
    EXPECT_EQ(ids(withFeldsatz.feldSpalten),
              (std::vector<std::string>{"_type", "_date", "_details", "km", "ziel", "tag", "extra"}));
    const auto* km = findRow(withFeldsatz.feldSpalten, "km");
    ASSERT_NE(km, nullptr);
    EXPECT_EQ(km->titel, "Kilometres");
    // The mark comes from the set's Art zahl. The values "weit" and "sehr weit" would not earn it,
    // as the run without a set below shows.
    EXPECT_TRUE(km->numerisch);
    EXPECT_TRUE(findRow(withFeldsatz.feldSpalten, "tag")->istDatum);
    EXPECT_EQ(withFeldsatz.typSchluessel, (std::set<std::string>{"_type", "_date", "_details", "km", "ziel", "tag"}));
    // Frequencies come from the data, not from the set: a field that no document carries has no
    // entry at all, rather than one of 0.
    EXPECT_EQ(withFeldsatz.belegHaeufigkeit.count("tag"), 0u);
    const auto rare = seltenIds(withFeldsatz.feldSpalten, withFeldsatz.typSchluessel, withFeldsatz.belegHaeufigkeit);
    EXPECT_EQ(rare.count("tag"), 0u);  // expected, so never rare
    // typFeldSpalten and weitereFeldSpalten split the same list by typSchluessel. The order of the
    // list is kept, and the six expected columns and extra together make up all seven.
    EXPECT_EQ(ids(typFeldSpalten(withFeldsatz.feldSpalten, withFeldsatz.typSchluessel)),
              (std::vector<std::string>{"_type", "_date", "_details", "km", "ziel", "tag"}));
    EXPECT_EQ(ids(weitereFeldSpalten(withFeldsatz.feldSpalten, withFeldsatz.typSchluessel)),
              (std::vector<std::string>{"extra"}));

    // The same documents and values without a set: km is now judged by its words and loses the
    // number mark, and tag, which no document carries, has no column.
    const auto withoutFieldSet = attributSpaltenNeu(docs, werte, std::nullopt, settings);
    const auto* kmDaten = findRow(withoutFieldSet.feldSpalten, "km");
    ASSERT_NE(kmDaten, nullptr);
    EXPECT_FALSE(kmDaten->numerisch);
    EXPECT_EQ(findRow(withoutFieldSet.feldSpalten, "tag"), nullptr);
}

TEST_F(FieldTableModelTest, UsersTitlesAreReadAfresh) {
    const std::vector<KBDocument> docs = {dokument("a", {{"Farbe", "rot"}})};
    // Titles are stored by column id, so an attribute needs its attr: prefix. A user's title wins
    // over the set's "Kilometres" and over the attribute's own name.
    Belegfelder::setEigeneTitel({{"km", "Strecke"}, {"attr:Farbe", "Colour"}}, settings);
    const auto tabelle = attributSpaltenNeu(docs, {}, feldsatz(), settings);
    EXPECT_EQ(findRow(tabelle.feldSpalten, "km")->titel, "Strecke");
    EXPECT_EQ(tabelle.attributSpalten.at(0).titel, "Colour");
    // The call replaces all stored titles: Colour is gone too, although only km is named here. An
    // empty title counts as none, so km falls back to the title from the set.
    Belegfelder::setEigeneTitel({{"km", ""}}, settings);
    const auto again = attributSpaltenNeu(docs, {}, feldsatz(), settings);
    EXPECT_EQ(findRow(again.feldSpalten, "km")->titel, "Kilometres");
    EXPECT_EQ(again.attributSpalten.at(0).titel, "Farbe");
}

TEST_F(FieldTableModelTest, FrequenciesCountDocumentsWithAnEntryOrAnAttribute) {
    // n = 4: "a" with an empty entry, "b" and "c" with values, "d" with an attribute; "e" does not count.
    const Werte werte = {{"a", {}}, {"b", {{"betrag", 1}}}, {"c", {{"betrag", nullptr}, {"nr", "7"}}}};
    const std::vector<KBDocument> docs = {dokument("a"), dokument("b"), dokument("c"),
                                          dokument("d", {{"Farbe", "rot"}}),
                                          dokument("e", {{"Farbe", "nicht angegeben"}})};
    const auto tabelle = attributSpaltenNeu(docs, werte, std::nullopt, settings);
    EXPECT_DOUBLE_EQ(tabelle.belegHaeufigkeit.at("betrag"), 0.5);  // a null value is still carried
    EXPECT_DOUBLE_EQ(tabelle.belegHaeufigkeit.at("nr"), 0.25);
    // Only d counts, as "nicht angegeben" is an empty value. Were e part of n, the shares would be
    // fifths, and nr would drop below the quarter that keeps it common.
    EXPECT_DOUBLE_EQ(tabelle.belegHaeufigkeit.at("attr:Farbe"), 0.25);
    // The internal columns get no frequency, and the empty entry of a raises n without adding a
    // key.
    EXPECT_EQ(tabelle.belegHaeufigkeit.size(), 3u);
    const auto rare = seltenIds(tabelle.feldSpalten, tabelle.typSchluessel, tabelle.belegHaeufigkeit);
    EXPECT_EQ(rare.count("nr"), 0u);  // exactly a quarter is common
}

TEST_F(FieldTableModelTest, RareColumns) {
    // items.price stands for the field at any position of a list: items.3.price is matched without
    // its index, so its frequency of 0.01 does not make it rare.
    const std::set<std::string> typ = {"_type", "_date", "_details", "items.price"};
    // 0.25 and 0.2499 lie on either side of the limit: rare means strictly less than a quarter.
    const std::map<std::string, double> h = {{"a", 0.25}, {"b", 0.2499}, {"_date", 0.0}, {"items.3.price", 0.01}};
    struct Case {
        const char* id;
        bool rare;
    };
    // _intern is neither expected nor has a frequency, so its underscore alone keeps it from being
    // rare. ohne is in the same position without an underscore, and is rare.
    const Case cases[] = {
        {"a", false},
        {"b", true},
        {"_date", false},
        {"_intern", false},        // "_" never rare
        {"items.3.price", false},  // canonical key expected
        {"ohne", true},            // no entry counts as none
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.id);
        EXPECT_EQ(selten(c.id, typ, h), c.rare);
    }
}

TEST_F(FieldTableModelTest, AttributeMarksHoldOnlyWhileEveryValuePasses) {
    // A single value that fails takes the mark from the whole column, whatever the others look
    // like: Betrag fails through "viel", Tag through its second value.
    const std::vector<KBDocument> docs = {
        dokument("a", {{"Betrag", "12,50"}, {"Datum", "2024-03-05"}, {"Tag", "2024-01-01"}, {"leer", "n/a"}}),
        dokument("b", {{"Betrag", "7"}, {"Datum", "2024-03-06"}, {"Tag", "2024-01-02T10:00:00"}}),
        dokument("c", {{"Betrag", "viel"}, {"Datum", "unknown"}}),
    };
    const auto tabelle = attributSpaltenNeu(docs, {}, std::nullopt, settings);
    const auto* betrag = findRow(tabelle.attributSpalten, "attr:Betrag");
    const auto* datum = findRow(tabelle.attributSpalten, "attr:Datum");
    const auto* tag = findRow(tabelle.attributSpalten, "attr:Tag");
    // The three pointers are read below, so a missing column has to end the test here.
    ASSERT_TRUE(betrag && datum && tag);
    EXPECT_FALSE(betrag->numerisch);  // two numbers and a word
    EXPECT_TRUE(datum->istDatum);     // "unknown" is an empty value and not tested
    EXPECT_FALSE(datum->numerisch);
    EXPECT_FALSE(tag->istDatum);  // a value with a time of day is too long
    // An attribute whose values are all empty, here a single "n/a", gets neither a column nor a
    // frequency.
    EXPECT_EQ(findRow(tabelle.attributSpalten, "attr:leer"), nullptr);
    EXPECT_EQ(tabelle.belegHaeufigkeit.count("attr:leer"), 0u);
}

TEST_F(FieldTableModelTest, AttributeColumnsByCountThenNameLikeFileNames) {
    const std::vector<KBDocument> docs = {
        dokument("a", {{"Foo 10", "x"}, {"Foo 2", "y"}, {"Zahl", "1"}}),
        dokument("b", {{"Zahl", "2"}}),
    };
    // Zahl is carried by two documents and leads; the two Foo columns tie at one. There the names
    // decide, with digits read as numbers, so 2 comes before 10, where a comparison by characters
    // would put "Foo 10" first. The locale is given so that the order does not hang on a default.
    const auto tabelle = attributSpaltenNeu(docs, {}, std::nullopt, settings, "en_US");
    EXPECT_EQ(ids(tabelle.attributSpalten), (std::vector<std::string>{"attr:Zahl", "attr:Foo 2", "attr:Foo 10"}));
    EXPECT_TRUE(tabelle.attributSpalten.front().numerisch);
}

TEST_F(FieldTableModelTest, CurrentFieldSetNeedsAKnownAssignment) {
    const std::vector<Feldsatz> saetze = {feldsatz()};
    // No assignment has been stored for p1 yet, so there is no current set even though the list
    // holds one.
    EXPECT_FALSE(aktuellerFeldsatz(saetze, "p1", settings));
    // The assignment names the set by its id; aktuellerFeldsatz finds the set itself in the list
    // it is given.
    FeldsatzStore::setzeZuordnung(std::string("fs"), "p1", settings);
    const auto satz = aktuellerFeldsatz(saetze, "p1", settings);
    ASSERT_TRUE(satz);
    EXPECT_EQ(satz->name, "Fahrten");
    EXPECT_EQ(feldGruppenTitel(satz), "Fields of field set \u201CFahrten\u201D");
    // The new assignment replaces the old one. Its id belongs to no set in the list, which ends
    // like having no assignment: no current set.
    FeldsatzStore::setzeZuordnung(std::string("weg"), "p1", settings);
    EXPECT_FALSE(aktuellerFeldsatz(saetze, "p1", settings));
    EXPECT_EQ(feldGruppenTitel(std::nullopt), "Fields per document types");
}

// The source points into these lists and its filter captures this, so the fixture has to outlive
// the source and stay where it is. hidden is in scope but not among the filtered documents, which
// shows which of the two lists a result was drawn from.
struct DokumenteFixture {
    std::vector<KBDocument> scope = {dokument("top"), dokument("in-a", {}, "A"), dokument("in-b", {}, "B"),
                                     dokument("hidden", {}, "A")};
    std::vector<KBFolder> folders;
    std::vector<KBRetrievedChunk> hits;
    DokumenteFixture() {
        KBFolder a;
        a.id = "A";
        a.name = "A";
        KBFolder b;
        b.id = "B";
        b.name = "B";
        b.parentId = "A";
        folders = {a, b};
    }
    BelegDocumentsSource source() {
        BelegDocumentsSource q;
        q.scopeDocuments = &scope;
        q.searchResults = &hits;
        q.folders = &folders;
        q.filteredDocuments = [this] {
            std::vector<KBDocument> out;
            for (const auto& d : scope)
                if (d.id != "hidden") out.push_back(d);
            return out;
        };
        // Reversing makes the sorting visible: a result in reverse scope order went through
        // sorted, one in hit order did not.
        q.sorted = [](std::vector<KBDocument> docs) {
            std::reverse(docs.begin(), docs.end());
            return docs;
        };
        return q;
    }
};

TEST(FieldTableDocumentsTest, SearchTakesDocumentHitsOnceInHitOrder) {
    DokumenteFixture f;
    // qa is not a document hit and fremd is not in scope, so both fall away; in-b counts once, at
    // its first place. hidden stays, since hits are looked up in scopeDocuments and not in the
    // filtered list.
    f.hits = {hit("in-b"), hit("qa", KBSourceType::qa), hit("hidden"), hit("fremd"), hit("in-b"), hit("in-b")};
    auto q = f.source();
    q.searchQuery = " \tsteuer\t ";
    // Set during the search as well, to show that the query goes before the smart folder.
    q.smartScopeDocuments = [] { return std::vector<KBDocument>{dokument("smart")}; };
    EXPECT_EQ(ids(belegDokumente(q)), (std::vector<std::string>{"in-b", "hidden"}));

    q.searchQuery = " \t ";  // blanks only: no search
    EXPECT_EQ(ids(belegDokumente(q)), (std::vector<std::string>{"smart"}));
    q.searchQuery = "\n";  // a line break is not trimmed: still a search
    EXPECT_EQ(ids(belegDokumente(q)), (std::vector<std::string>{"in-b", "hidden"}));
}

TEST(FieldTableDocumentsTest, OpenFolderTakesItsSubtreeOfTheFilteredDocuments) {
    DokumenteFixture f;
    auto q = f.source();
    // No search, smart folder or open folder: this is the filtered list, without hidden, turned
    // round by sorted.
    EXPECT_EQ(ids(belegDokumente(q)), (std::vector<std::string>{"in-b", "in-a", "top"}));
    q.viewMode = ViewMode::icons;
    EXPECT_EQ(ids(belegDokumente(q)), (std::vector<std::string>{"in-b", "in-a", "top"}));  // no folder open
    q.iconViewFolderId = "A";
    // in-b belongs here because its folder B lies in A; top is outside, and hidden lies in A but
    // was filtered out before.
    EXPECT_EQ(ids(belegDokumente(q)), (std::vector<std::string>{"in-b", "in-a"}));
    q.viewMode = ViewMode::columns;  // the icon view's folder does not count here
    EXPECT_EQ(ids(belegDokumente(q)), (std::vector<std::string>{"in-b", "in-a", "top"}));
    q.columnPath = {"A", "B"};
    // The last id of the path is the open folder: in-a lies in A, one level further up, and is
    // left out.
    EXPECT_EQ(ids(belegDokumente(q)), (std::vector<std::string>{"in-b"}));
    q.columnPath = {"nirgends"};
    // An open folder that is not in the list gives no documents; there is no fallback to the whole
    // filtered list.
    EXPECT_TRUE(belegDokumente(q).empty());
}

}  // namespace
}  // namespace kelvane::KBBrowser
