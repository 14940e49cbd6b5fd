// The export's documents, remembered columns, titles, frequent columns and the totals memo.
#include "Kelvane/knowledge/browser/FieldExport.h"

#include <gtest/gtest.h>

#include <clocale>
#include <cstdlib>

namespace kelvane::KBBrowser {
namespace {

// Pins the choices around a field export: which documents go in, which columns in which order,
// what the title says, which columns count as frequent and when the totals are rebuilt. The
// functions get plain values and lambdas, so no index or settings file is needed. Only SummenMemo
// carries state from call to call: belegSummen returns its stored text until the key or the
// documents differ, and only then asks for rows again.
BelegBlatt::Spalte spalte(const std::string& id, const std::string& titel = {}, bool numerisch = false) {
    return {id, titel.empty() ? id : titel, numerisch, false};
}

KBDocument doc(const std::string& id) {
    KBDocument d;
    d.id = id;
    return d;
}

std::vector<std::string> ids(const std::vector<BelegBlatt::Spalte>& spalten) {
    std::vector<std::string> out;
    for (const auto& s : spalten) out.push_back(s.id);
    return out;
}

TEST(FieldExportTest, ExportDocumentsAreTheWholeSelectionOrTheTableWithData) {
    const auto hasData = [](const KBDocument& d) { return d.id != "leer"; };
    const std::vector<KBDocument> tabelle{doc("a"), doc("leer"), doc("b")};
    // An empty selection means the whole table, and only then does the data filter apply: "leer"
    // drops out and two of three remain.
    const auto alle = belegExportDokumente({}, tabelle, hasData);
    ASSERT_EQ(alle.size(), 2u);
    EXPECT_EQ(alle[1].id, "b");
    // Two marked, two exported: "Export selection (2)", also when one has no fields yet.
    const auto gewaehlt = belegExportDokumente({doc("b"), doc("leer")}, tabelle, hasData);
    ASSERT_EQ(gewaehlt.size(), 2u);
    EXPECT_EQ(gewaehlt[0].id, "b");
    EXPECT_EQ(gewaehlt[1].id, "leer");
    EXPECT_EQ(belegExportDokumente({doc("leer")}, tabelle, hasData).size(), 1u);
}

TEST(FieldExportTest, RememberedColumnsKeepTheirOrderElseTheVisibleElseAll) {
    const std::vector<BelegBlatt::Spalte> felder{spalte("_date"), spalte("net")};
    const std::vector<BelegBlatt::Spalte> attribute{spalte("attr:Ort")};
    const std::vector<BelegBlatt::Spalte> alle{spalte("_date"), spalte("net"), spalte("attr:Ort")};
    const std::vector<BelegBlatt::Spalte> sichtbar{spalte("net")};
    struct Fall {
        // nullopt is "nothing remembered", an empty list is "remembered, but no columns"; both
        // fall back in the same way.
        std::optional<std::vector<std::string>> remembered;
        std::vector<BelegBlatt::Spalte> sichtbar;
        std::vector<std::string> erwartet;
    };
    // Remembered ids that no longer exist are dropped and the rest keep their remembered order, so
    // "attr:Ort", "weg", "_date" gives attr:Ort before _date. If nothing is left, as with "weg"
    // alone, the visible columns step in, and if none are visible, all of them.
    const std::vector<Fall> cases = {
        {std::nullopt, sichtbar, {"net"}},
        {std::nullopt, {}, {"_date", "net", "attr:Ort"}},
        {std::vector<std::string>{"attr:Ort", "weg", "_date"}, sichtbar, {"attr:Ort", "_date"}},
        {std::vector<std::string>{"weg"}, sichtbar, {"net"}},
        {std::vector<std::string>{}, {}, {"_date", "net", "attr:Ort"}},
    };
    for (std::size_t i = 0; i < cases.size(); ++i) {
        SCOPED_TRACE(i);
        EXPECT_EQ(ids(belegGemerkteExportSpalten(cases[i].remembered, felder, attribute, cases[i].sichtbar, alle)),
                  cases[i].erwartet);
    }
}

TEST(FieldExportTest, TitlesNameTheSearchTheSmartFolderOrTheOpenFolder) {
    KBFolder belege;
    belege.id = "f2";
    belege.name = "Receipts";
    KBFolder top;
    top.id = "f1";
    top.name = "Top";
    // The base holds both an icon view folder, f1, and a folder path, f1 then f2, although list
    // mode shows neither. Changing just the view mode therefore reveals which one is used: columns
    // takes the path's last folder, Receipts, and icons takes Top.
    BelegTitleSource basis{"Haushalt", "Knowledge Store", "",           std::nullopt, ViewMode::list,
                           "f1",       {"f1", "f2"},      {top, belege}};
    struct Fall {
        std::function<void(BelegTitleSource&)> aendern;
        std::string erwartet;
    };
    // Trimming covers spaces and tabs but not line breaks, so "\nx" keeps its break inside the
    // quotes. A blank query counts as no search, and an unknown folder id leaves the store's name
    // alone.
    const std::vector<Fall> cases = {
        {[](auto&) {}, "Haushalt"},
        {[](auto& q) { q.searchQuery = "  Rechnung\t"; }, "Haushalt \u2013 \u201CRechnung\u201D"},
        {[](auto& q) { q.searchQuery = " \t "; }, "Haushalt"},
        {[](auto& q) { q.searchQuery = "\nx"; }, "Haushalt \u2013 \u201C\nx\u201D"},
        {[](auto& q) { q.smartSearchName = "Steuer"; }, "Haushalt \u2013 Steuer"},
        {[](auto& q) { q.viewMode = ViewMode::columns; }, "Haushalt \u2013 Receipts"},
        {[](auto& q) { q.viewMode = ViewMode::icons; }, "Haushalt \u2013 Top"},
        {[](auto& q) {
             q.viewMode = ViewMode::icons;
             q.iconViewFolderId = "weg";
         },
         "Haushalt"},
        {[](auto& q) { q.viewMode = ViewMode::gallery; }, "Haushalt"},
        {[](auto& q) { q.speicherName.reset(); }, "Knowledge Store"},
    };
    for (std::size_t i = 0; i < cases.size(); ++i) {
        SCOPED_TRACE(i);
        // Each case changes its own copy, so no change reaches the next one.
        auto q = basis;
        cases[i].aendern(q);
        EXPECT_EQ(belegTitel(q), cases[i].erwartet);
    }
}

TEST(FieldExportTest, FrequentColumnsAreAllThatAreNotRare) {
    EXPECT_EQ(commonIds({spalte("_date"), spalte("net"), spalte("selten")}, {"selten"}),
              (std::set<std::string>{"_date", "net"}));
}

TEST(FieldExportTest, TotalsAreRememberedUntilKeyOrDocumentsChange) {
    // Counts the rows built, which is how the test tells a remembered result from a new one.
    int built = 0;
    const auto zeile = [&](const KBDocument& d) {
        ++built;
        BelegBlatt::Zeile z;
        z.werte["net"] = d.id == "a" ? nlohmann::json(1000.5) : nlohmann::json("234");
        // The value looks like a number, but its column is not flagged numeric, so it must not
        // show up in the totals.
        z.werte["text"] = "12";
        return z;
    };
    const std::vector<BelegBlatt::Spalte> sichtbar{spalte("net", "Net", true), spalte("text", "Text")};
    SummenMemo memo;
    std::vector<KBDocument> docs{doc("a"), doc("b")};
    const auto first = belegSummen(memo, "k1", docs, zeile, sichtbar);
    EXPECT_NE(first.find("Net "), std::string::npos);
    EXPECT_EQ(first.find("Text"), std::string::npos);
    EXPECT_EQ(built, 2);
    EXPECT_EQ(belegSummen(memo, "k1", docs, zeile, sichtbar), first);
    EXPECT_EQ(built, 2);
    // A new key rebuilds both rows, 2 + 2 = 4, even though the text comes out the same.
    EXPECT_EQ(belegSummen(memo, "k2", docs, zeile, sichtbar), first);
    EXPECT_EQ(built, 4);
    // Id and key stay the same here, so the memo has to notice changed document content, not just
    // a changed list of ids.
    docs[1].belegJSON = "{}";
    belegSummen(memo, "k2", docs, zeile, sichtbar);
    EXPECT_EQ(built, 6);
    // The visible columns are not compared. A caller that changes them must change the key as
    // well, or it gets the old text; with "k3" the same call gives an empty result.
    EXPECT_EQ(belegSummen(memo, "k2", docs, zeile, {spalte("text", "Text")}), first);  // the memo's text still
    EXPECT_EQ(belegSummen(memo, "k3", docs, zeile, {spalte("text", "Text")}), "");
}

}  // namespace
}  // namespace kelvane::KBBrowser
