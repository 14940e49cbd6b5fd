#include "KelvaneCore/receipts/BelegDiagramm.h"
#include "KelvaneCore/receipts/BelegPivotTabelle.h"
#include "KelvaneCore/receipts/BelegWahl.h"

#include <gtest/gtest.h>

#include <unicode/locid.h>

namespace kelvane {
namespace {

using K = BelegDimension::Koernung;
using Art = BelegWahl::Zeile::Art;

// English number texts for the duration of a test.
struct Englisch {
    icu::Locale vorher = icu::Locale::getDefault();
    Englisch() {
        UErrorCode status = U_ZERO_ERROR;
        icu::Locale::setDefault(icu::Locale("en_US"), status);
    }
    ~Englisch() {
        UErrorCode status = U_ZERO_ERROR;
        icu::Locale::setDefault(vorher, status);
    }
};

std::vector<std::string> texte(const std::vector<BelegWahl::Zeile>& zeilen) {
    std::vector<std::string> out;
    for (const auto& z : zeilen) out.push_back(z.text);
    return out;
}

const BelegDimension haendler{"issuer.name", "Issuer"};
const BelegDimension monat{"invoiceDate", "Invoice Date", K::monat};
const BelegDimension stadt{"issuer.city", "City", std::nullopt, false};
const BelegDimension land{"issuer.country", "Country", std::nullopt, false};

TEST(BelegWahlTest, ListsOfEachPicker) {
    const std::vector<BelegDimension> dims = {haendler, monat, stadt, land};
    const std::vector<BelegBlatt::Spalte> spalten = {{"grossAmount", "Gross", true}, {"tip", "Tip", true}};
    const std::vector<BelegWahl::Element> elemente = {{"a", "Alpha", true}, {"b", "Beta", false}};
    struct Fall {
        const char* name;
        std::vector<BelegWahl::Zeile> zeilen;
        std::vector<std::string> erwartet;
    };
    const Fall faelle[] = {
        {"no dimensions", BelegWahl::zeilen(std::vector<BelegDimension>{}, {}, 3, "", false), {"No matching field."}},
        {"no columns", BelegWahl::zeilen(std::vector<BelegBlatt::Spalte>{}, {}, {}, "", false), {}},
        {"no elements with none",
         BelegWahl::zeilen(std::vector<BelegWahl::Element>{}, std::nullopt, true, "", false),
         {"None", "No matching field."}},
        {"no elements without none",
         BelegWahl::zeilen(std::vector<BelegWahl::Element>{}, std::nullopt, false, "", false),
         {"No matching field."}},
        {"collapsed rare section",
         BelegWahl::zeilen(dims, {}, 3, "", false),
         {"Issuer", "Invoice Date › Month", "Rarely used fields (2)"}},
        {"opened rare section",
         BelegWahl::zeilen(dims, {}, 3, "", true),
         {"Issuer", "Invoice Date › Month", "Rarely used fields (2)", "City", "Country"}},
        // Only one rare entry matches: the section opens by itself and counts only the match.
        {"search matching a rare entry",
         BelegWahl::zeilen(dims, {}, 3, "cit", false),
         {"Rarely used fields (1)", "City"}},
        {"search by column key", BelegWahl::zeilen(dims, {}, 3, "INVOICEDATE", false), {"Invoice Date › Month"}},
        {"search matching nothing", BelegWahl::zeilen(dims, {}, 3, "zzz", true), {"No matching field."}},
        {"columns by id", BelegWahl::zeilen(spalten, {"tip"}, {}, "grossam", false), {"Gross"}},
        {"rare column", BelegWahl::zeilen(spalten, {"tip"}, {}, "", false), {"Gross", "Rarely used fields (1)"}},
        {"columns matching nothing", BelegWahl::zeilen(spalten, {}, {}, "zzz", false), {}},
        // A single choice searches the name only: "a" is also the first element's id.
        {"single choice by id",
         BelegWahl::zeilen(elemente, std::nullopt, true, "b", false),
         {"None", "Rarely used fields (1)", "Beta"}},
        {"single choice none whatever the search",
         BelegWahl::zeilen(elemente, "a", true, "zzz", false),
         {"None", "No matching field."}},
        {"case folding", BelegWahl::zeilen(elemente, std::nullopt, false, "ALPHA", false), {"Alpha"}},
    };
    for (const auto& f : faelle) EXPECT_EQ(texte(f.zeilen), f.erwartet) << f.name;
}

TEST(BelegWahlTest, RareSectionFollowsSearchAndHand) {
    const std::vector<BelegDimension> dims = {haendler, stadt};
    const auto kopf = [&](const std::string& suche, bool seltenOffen) {
        for (const auto& z : BelegWahl::zeilen(dims, {}, 3, suche, seltenOffen))
            if (z.art == Art::seltenKopf) return z.an;
        ADD_FAILURE() << "no section";
        return false;
    };
    EXPECT_TRUE(kopf("city", false));  // a search opens it although it was collapsed
    EXPECT_FALSE(kopf("", false));     // cleared: collapsed again
    EXPECT_TRUE(kopf("", true));       // unless opened by hand
}

TEST(BelegWahlTest, DimensionLimitAndNumbering) {
    const std::vector<BelegDimension> dims = {haendler, monat, stadt};
    std::vector<BelegDimension> gewaehlt;
    BelegWahl::einschalten(gewaehlt, monat, 2);
    BelegWahl::einschalten(gewaehlt, haendler, 2);
    BelegWahl::einschalten(gewaehlt, stadt, 2);  // at the limit: nothing changes
    ASSERT_EQ(gewaehlt, (std::vector<BelegDimension>{monat, haendler}));
    auto zeilen = BelegWahl::zeilen(dims, gewaehlt, 2, "", true);
    ASSERT_EQ(zeilen.size(), 4u);
    EXPECT_EQ(zeilen[0].nummer, 2);
    EXPECT_TRUE(zeilen[0].aktiv);
    EXPECT_EQ(zeilen[1].nummer, 1);
    EXPECT_TRUE(zeilen[1].aktiv);
    EXPECT_FALSE(zeilen[3].aktiv);  // the unchosen rare one
    EXPECT_EQ(zeilen[3].nummer, 0);

    BelegWahl::ausschalten(gewaehlt, monat);
    zeilen = BelegWahl::zeilen(dims, gewaehlt, 2, "", true);
    EXPECT_EQ(zeilen[0].nummer, 1);
    EXPECT_EQ(zeilen[1].nummer, 0);
    EXPECT_TRUE(zeilen[3].aktiv);

    // An unknown chosen dimension counts against the limit and is named; it has no row.
    const BelegDimension fremd{"other", "Other"};
    gewaehlt = {fremd, haendler};
    zeilen = BelegWahl::zeilen(dims, gewaehlt, 2, "", true);
    EXPECT_FALSE(zeilen[1].aktiv);
    EXPECT_EQ(zeilen.size(), 4u);
    EXPECT_EQ(BelegWahl::zusammenfassung(gewaehlt), "Other × Issuer");

    // Switching off removes every equal entry.
    gewaehlt = {haendler, monat, haendler};
    BelegWahl::ausschalten(gewaehlt, haendler);
    EXPECT_EQ(gewaehlt, (std::vector<BelegDimension>{monat}));
}

TEST(BelegWahlTest, Summaries) {
    const std::vector<BelegBlatt::Spalte> spalten = {{"grossAmount", "Gross", true}, {"tip", "Tip", true}};
    EXPECT_EQ(BelegWahl::zusammenfassung(std::vector<BelegDimension>{}), "None");
    EXPECT_EQ(BelegWahl::zusammenfassung(std::vector<std::string>{}, spalten), "None");
    EXPECT_EQ(BelegWahl::zusammenfassung(std::vector<std::string>{"tip", "gone", "grossAmount"}, spalten),
              "Tip, gone, Gross");
    EXPECT_EQ(BelegWahl::zusammenfassung(std::optional<std::string>{}, {{"a", "Alpha"}}), "None");
    EXPECT_EQ(BelegWahl::zusammenfassung(std::optional<std::string>{"a"}, {{"a", "Alpha"}}), "Alpha");

    std::vector<std::string> ids;
    BelegWahl::einschalten(ids, "tip");
    BelegWahl::einschalten(ids, "grossAmount");
    BelegWahl::einschalten(ids, "tip");
    BelegWahl::ausschalten(ids, "tip");
    EXPECT_EQ(ids, (std::vector<std::string>{"grossAmount"}));
}

BelegDatenbasis basisMit(std::vector<BelegZellen> zeilen) {
    BelegDatenbasis b;
    b.zeilen = std::move(zeilen);
    b.dimensionen = {haendler, monat};
    b.zahlenSpalten = {{"grossAmount", "Gross", true}, {"net", "Net", true}};
    return b;
}

TEST(BelegPivotTabelleTest, CellsTotalsAndOrder) {
    Englisch englisch;
    const auto basis = basisMit({
        {{"issuer.name", "B"}, {"invoiceDate", "2024-02-03"}, {"grossAmount", 10}},
        {{"issuer.name", "A"}, {"invoiceDate", "2024-01-05"}, {"grossAmount", 1}},
        {{"issuer.name", "A"}, {"invoiceDate", "2024-02-07"}, {"grossAmount", 2}},
        {{"issuer.name", "A"}, {"invoiceDate", "2024-02-08"}, {"grossAmount", 3}},
        {{"issuer.name", "C"}, {"invoiceDate", "soon"}, {"grossAmount", 7}},
        {{"issuer.name", "C"}},
    });
    // Month rows ascending with "no date" last; columns by descending sum.
    auto t = BelegPivotTabelle::baue(basis, {monat}, {haendler}, "grossAmount", BelegAggregat::summe);
    EXPECT_EQ(t.zeilenSchluessel, (std::vector<std::string>{"2024-01", "2024-02", "no date"}));
    EXPECT_EQ(t.spaltenSchluessel, (std::vector<std::string>{"B", "C", "A"}));
    EXPECT_EQ(t.kopf, "Invoice Date › Month");
    EXPECT_EQ(t.text(t.wert("2024-02", "A")), "5.00");
    EXPECT_EQ(t.text(t.wert("2024-01", "B")), "–");  // an empty combination
    EXPECT_EQ(t.text(t.zeilenSumme("2024-02")), "15.00");
    EXPECT_EQ(t.text(t.spaltenSumme("C")), "7.00");
    EXPECT_EQ(t.text(t.gesamt()), "23.00");

    // A text dimension by descending sums, also for the minimum.
    t = BelegPivotTabelle::baue(basis, {haendler}, {}, "grossAmount", BelegAggregat::minimum);
    EXPECT_EQ(t.zeilenSchluessel, (std::vector<std::string>{"B", "C", "A"}));
    EXPECT_EQ(t.spaltenSchluessel, (std::vector<std::string>{""}));
    EXPECT_FALSE(t.mitSpalten);
    EXPECT_EQ(t.text(t.zeilenSumme("A")), "1.00");

    // Count: rows without numbers count, whole numbers, empty combinations stay "–".
    t = BelegPivotTabelle::baue(basis, {haendler}, {monat}, "grossAmount", BelegAggregat::anzahl);
    EXPECT_EQ(t.zeilenSchluessel, (std::vector<std::string>{"A", "C", "B"}));
    EXPECT_EQ(t.text(t.zeilenSumme("C")), "2");
    EXPECT_EQ(t.text(t.wert("C", "no date")), "2");
    EXPECT_EQ(t.text(t.wert("B", "2024-01")), "–");
    EXPECT_EQ(t.text(t.gesamt()), "6");

    // The average total is over all numbers, not over the cell averages.
    t = BelegPivotTabelle::baue(basis, {haendler}, {monat}, "grossAmount", BelegAggregat::durchschnitt);
    EXPECT_EQ(t.text(t.wert("A", "2024-01")), "1.00");
    EXPECT_EQ(t.text(t.wert("A", "2024-02")), "2.50");
    const auto vier = basisMit({{{"issuer.name", "A"}, {"invoiceDate", "2024-01-05"}, {"grossAmount", 1}},
                                {{"issuer.name", "A"}, {"invoiceDate", "2024-02-05"}, {"grossAmount", 2}},
                                {{"issuer.name", "A"}, {"invoiceDate", "2024-02-06"}, {"grossAmount", 3}},
                                {{"issuer.name", "A"}, {"invoiceDate", "2024-02-07"}, {"grossAmount", 10}}});
    t = BelegPivotTabelle::baue(vier, {haendler}, {monat}, "grossAmount", BelegAggregat::durchschnitt);
    EXPECT_EQ(t.text(t.zeilenSumme("A")), "4.00");  // (1+2+3+10)/4, not (1+5)/2

    // Equal weights keep ascending key order; several dimensions join their keys.
    const auto gleich = basisMit({{{"issuer.name", "Z"}, {"grossAmount", 1}},
                                  {{"issuer.name", "M"}, {"grossAmount", 1}},
                                  {{"issuer.name", "A"}, {"grossAmount", 1}}});
    t = BelegPivotTabelle::baue(gleich, {haendler, monat}, {}, "grossAmount", BelegAggregat::summe);
    EXPECT_EQ(t.zeilenSchluessel, (std::vector<std::string>{"A · no date", "M · no date", "Z · no date"}));
    EXPECT_EQ(t.kopf, "Issuer × Invoice Date › Month");
}

TEST(BelegPivotTabelleTest, Defaults) {
    const BelegDimension datumMonat{"_date", "Date", K::monat};
    const BelegDimension datumTag{"_date", "Date", K::tag};
    const BelegDimension andererMonat{"paidOn", "Paid", K::monat};
    const BelegDimension selten{"x", "X", std::nullopt, false};
    struct Fall {
        std::vector<BelegDimension> dims;
        std::optional<BelegDimension> erwartet;
    };
    const Fall faelle[] = {
        {{andererMonat, datumTag, datumMonat, monat}, datumMonat},  // "_date" before "invoiceDate"
        {{andererMonat, monat}, monat},
        {{selten, andererMonat}, andererMonat},
        {{selten, haendler}, haendler},
        {{selten, stadt}, selten},
        {{}, std::nullopt},
    };
    for (const auto& f : faelle) {
        BelegDatenbasis b;
        b.dimensionen = f.dims;
        EXPECT_EQ(BelegPivotTabelle::vorgabeDimension(b), f.erwartet);
    }
    BelegDatenbasis b;
    b.zahlenSpalten = {{"net", "Net", true}, {"tax", "Tax", true}};
    b.selten = {"net", "tax"};
    EXPECT_EQ(BelegPivotTabelle::vorgabeWert(b), "net");  // all rare, none "grossAmount": the first
    b.selten = {"net"};
    EXPECT_EQ(BelegPivotTabelle::vorgabeWert(b), "tax");
    b.zahlenSpalten.push_back({"grossAmount", "Gross", true});
    EXPECT_EQ(BelegPivotTabelle::vorgabeWert(b), "grossAmount");
    EXPECT_EQ(BelegPivotTabelle::vorgabeWert(BelegDatenbasis{}), "");
}

TEST(BelegDiagrammTest, ArtParsing) {
    EXPECT_EQ(BelegDiagramm::artAus("balken"), BelegDiagramm::Art::balken);
    EXPECT_EQ(BelegDiagramm::artAus("gestapelt"), BelegDiagramm::Art::gestapelt);
    EXPECT_EQ(BelegDiagramm::artAus("linien"), BelegDiagramm::Art::linien);
    EXPECT_EQ(BelegDiagramm::artAus("Linien"), std::nullopt);
    EXPECT_EQ(BelegDiagramm::artAus(""), std::nullopt);
    EXPECT_EQ(BelegDiagramm::titel(BelegDiagramm::Art::gestapelt), "Stacked Bars");
}

TEST(BelegDiagrammTest, Points) {
    Englisch englisch;
    const auto basis = basisMit({
        {{"issuer.name", "A"}, {"invoiceDate", "2024-02-03"}, {"grossAmount", 10}, {"net", 8}},
        {{"issuer.name", "B"}, {"invoiceDate", "2024-01-05"}, {"grossAmount", 1}},
        {{"issuer.name", "A"}, {"invoiceDate", "2024-02-07"}, {"grossAmount", 2}, {"net", 1}},
        {{"issuer.name", "C"}, {"grossAmount", 4}},
        {{"issuer.name", "D"}},
    });
    using P = BelegDiagramm::Punkt;
    struct Fall {
        const char* name;
        BelegDiagramm::Auswahl auswahl;
        std::vector<P> erwartet;
        bool gezeigt;
    };
    const Fall faelle[] = {
        {"no X", {std::nullopt, std::nullopt, {"grossAmount"}, BelegAggregat::summe}, {}, false},
        {"monthly sums, no date last, no numbers absent",
         {monat, std::nullopt, {"grossAmount"}, BelegAggregat::summe},
         {{"2024-01", "", 1}, {"2024-02", "", 12}, {"no date", "", 4}},
         false},
        {"text X by descending total",
         {haendler, std::nullopt, {"grossAmount"}, BelegAggregat::summe},
         {{"A", "", 12}, {"C", "", 4}, {"B", "", 1}},
         false},
        {"count without Y",
         {haendler, std::nullopt, {}, BelegAggregat::anzahl},
         {{"A", "", 2}, {"B", "", 1}, {"C", "", 1}, {"D", "", 1}},
         false},
        {"series of one value shown",
         {monat, BelegDimension{"_type", "Type"}, {"grossAmount"}, BelegAggregat::summe},
         {{"2024-01", "not stated", 1}, {"2024-02", "not stated", 12}, {"no date", "not stated", 4}},
         true},
        {"series by issuer",
         {monat, haendler, {"grossAmount"}, BelegAggregat::summe},
         {{"2024-01", "B", 1}, {"2024-02", "A", 12}, {"no date", "C", 4}},
         true},
        {"two Y values ignore the series",
         {monat, haendler, {"net", "grossAmount"}, BelegAggregat::summe},
         {{"2024-01", "Gross", 1}, {"2024-02", "Gross", 12}, {"2024-02", "Net", 9}, {"no date", "Gross", 4}},
         true},
        {"unknown column named by id",
         {monat, std::nullopt, {"gone", "net"}, BelegAggregat::anzahl},
         {{"2024-01", "Net", 1},
          {"2024-01", "gone", 1},
          {"2024-02", "Net", 2},
          {"2024-02", "gone", 2},
          {"no date", "Net", 2},
          {"no date", "gone", 2}},
         true},
    };
    for (const auto& f : faelle) {
        const auto punkte = BelegDiagramm::punkte(basis, f.auswahl);
        EXPECT_EQ(punkte, f.erwartet) << f.name;
        EXPECT_EQ(BelegDiagramm::reihenGezeigt(punkte), f.gezeigt) << f.name;
    }
    EXPECT_EQ(BelegDiagramm::yTitel(basis, {"grossAmount", "net"}), "Gross, Net");
    EXPECT_EQ(BelegDiagramm::yAchsenTitel(BelegAggregat::summe, "Gross, Net"), "Sum Gross, Net");
    EXPECT_EQ(BelegDiagramm::yTitel(basis, {"gone"}), "gone");
    EXPECT_EQ(BelegDiagramm::xTitel(monat), "Invoice Date › Month");
    EXPECT_EQ((P{"2024-01", "B", 1}).id(), "2024-01|B");
}

TEST(BelegDiagrammTest, AxisMarks) {
    struct Fall {
        std::size_t n;
        std::size_t schritt;
        std::size_t beschriftet;
        bool gedreht;
    };
    const Fall faelle[] = {{0, 1, 0, false},  {1, 1, 1, false},  {8, 1, 8, false},  {9, 1, 9, true},
                           {24, 1, 24, true}, {25, 2, 13, true}, {48, 2, 24, true}, {49, 3, 17, true},
                           {72, 3, 24, true}, {73, 4, 19, true}};
    for (const auto& f : faelle) {
        std::vector<BelegDiagramm::Punkt> punkte;
        for (std::size_t i = 0; i < f.n; ++i) {
            punkte.push_back({"x" + std::to_string(i), "a", 1});
            punkte.push_back({"x" + std::to_string(i), "b", 1});  // a second series adds no value
        }
        const auto m = BelegDiagramm::xMarken(punkte);
        EXPECT_EQ(m.werte.size(), f.n);
        EXPECT_EQ(m.schritt, f.schritt) << f.n;
        EXPECT_EQ(m.beschriftet.size(), f.beschriftet) << f.n;
        EXPECT_EQ(m.gedreht, f.gedreht) << f.n;
        for (std::size_t i = 0; i < m.beschriftet.size(); ++i) EXPECT_EQ(m.beschriftet[i], i * f.schritt);
    }
}

TEST(BelegDiagrammTest, Caption) {
    Englisch englisch;
    const std::vector<BelegDiagramm::Punkt> mitReihen = {
        {"2024-01", "Series", 1234.5}, {"2024-01", "Zeta", 2}, {"2024-02", "Series", 3}};
    EXPECT_EQ(BelegDiagramm::beschriftung(mitReihen, "2024-01", BelegAggregat::summe),
              (std::vector<std::string>{"2024-01", "Series: 1,234.50", "Zeta: 2.00"}));
    const std::vector<BelegDiagramm::Punkt> ohne = {{"A", "", 1234.5}, {"B", "", 2.5}};
    EXPECT_EQ(BelegDiagramm::beschriftung(ohne, "A", BelegAggregat::summe),
              (std::vector<std::string>{"A", "1,234.50"}));
    EXPECT_EQ(BelegDiagramm::beschriftung(ohne, "B", BelegAggregat::anzahl), (std::vector<std::string>{"B", "3"}));

    // Centre: 70 clear of either edge, 30 below the top.
    struct Fall {
        double p, x;
    };
    const Fall faelle[] = {{0, 170}, {-20, 170}, {200, 370}, {350, 520}, {500, 530}, {900, 530}};
    for (const auto& f : faelle) {
        const auto [x, y] = BelegDiagramm::beschriftungMitte(100, 600, 40, f.p);
        EXPECT_DOUBLE_EQ(x, f.x) << f.p;
        EXPECT_DOUBLE_EQ(y, 70);
    }
}

}  // namespace
}  // namespace kelvane
