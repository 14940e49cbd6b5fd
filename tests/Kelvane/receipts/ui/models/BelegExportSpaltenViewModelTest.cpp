/*
 * Exercises the column choice for an export without widgets. The model is built from field
 * columns, attribute columns, the ids of rare ones, a preset choice and a row count. Setters and
 * group functions change a set of chosen ids, which auswahl() resolves to existing columns in
 * their listed order. The tests compare that result with the counter text, with whether exporting
 * is possible and with what the callback receives.
 */
#include "Kelvane/receipts/ui/BelegExportSpaltenViewModel.h"

#include <QSignalSpy>

#include <gtest/gtest.h>

using namespace kelvane;
using Spalte = BelegBlatt::Spalte;

namespace {

std::vector<Spalte> spalten(const std::string& praefix, int n) {
    std::vector<Spalte> out;
    for (int i = 0; i < n; ++i) out.push_back({praefix + std::to_string(i), "Title " + praefix + std::to_string(i)});
    return out;
}

// Keeps the order, so comparing ids also checks the column order.
std::vector<std::string> ids(const std::vector<Spalte>& s) {
    std::vector<std::string> out;
    for (const auto& x : s) out.push_back(x.id);
    return out;
}

struct Call {
    std::vector<Spalte> spalten;
    bool mitDateien;
};

TEST(BelegExportSpaltenTest, TheInitialChoice) {
    struct Case {
        int felder, attribute;
        std::vector<std::string> vorgabe;
        std::vector<std::string> erwartet;
        const char* counts;
    };
    // Without a preset the first eight columns are chosen, fields before attributes: ten fields
    // give f0 to f7, five fields leave room for three attributes. A preset is returned in column
    // order, so f1, f0 becomes f0, f1. A preset of unknown ids gives an empty choice and does not
    // fall back to the first eight.
    const Case cases[] = {
        {10, 3, {}, {"f0", "f1", "f2", "f3", "f4", "f5", "f6", "f7"}, "8 columns · 12 rows"},
        {5, 3, {}, {"f0", "f1", "f2", "f3", "f4", "a0", "a1", "a2"}, "8 columns · 12 rows"},
        {3, 0, {"f1", "f0"}, {"f0", "f1"}, "2 columns · 12 rows"},
        {3, 2, {"a1", "f2"}, {"f2", "a1"}, "2 columns · 12 rows"},
        {3, 0, {"gone", "also gone"}, {}, "0 columns · 12 rows"},
    };
    for (const auto& c : cases) {
        BelegExportSpaltenViewModel vm("Export", std::nullopt, spalten("f", c.felder), spalten("a", c.attribute), {},
                                       c.vorgabe, 12, {});
        EXPECT_EQ(ids(vm.auswahl()), c.erwartet);
        EXPECT_EQ(vm.counts(), QString::fromUtf8(c.counts));
        EXPECT_EQ(vm.canExport(), !c.erwartet.empty());
    }
}

TEST(BelegExportSpaltenTest, ExportDeliversFieldsBeforeAttributesAndTheCopiesOption) {
    std::vector<Call> calls;
    BelegExportSpaltenViewModel vm("Export", std::nullopt, spalten("f", 3), spalten("a", 2), {}, {"a0"}, 4,
                                   [&](const std::vector<Spalte>& s, bool d) {
                                       calls.push_back({s, d});
                                   });
    QSignalSpy schliessen(&vm, &BelegExportSpaltenViewModel::closeRequested);
    // f2 is chosen after the preset a0 but delivered before it, since fields precede attributes
    // whatever the order of choosing.
    vm.setGewaehlt("f2", true);
    vm.setMitDateien(true);
    vm.exportieren();
    ASSERT_EQ(calls.size(), 1u);
    EXPECT_EQ(ids(calls[0].spalten), (std::vector<std::string>{"f2", "a0"}));
    EXPECT_TRUE(calls[0].mitDateien);
    EXPECT_EQ(schliessen.count(), 1);

    // The option for copies starts switched off in a new model; the value set above is not carried
    // over.
    BelegExportSpaltenViewModel again("Export", std::nullopt, spalten("f", 3), {}, {}, {}, 4, {});
    EXPECT_FALSE(again.mitDateien());
}

TEST(BelegExportSpaltenTest, NothingChosenExportsNothing) {
    int calls = 0;
    BelegExportSpaltenViewModel vm("Export", std::nullopt, spalten("f", 3), {}, {}, {"gone"}, 1,
                                   [&](const std::vector<Spalte>&, bool) { ++calls; });
    // The model itself refuses an empty export, so callers need not ask canExport first.
    vm.exportieren();
    EXPECT_EQ(calls, 0);
    // An unknown id stays chosen but counts nowhere.
    EXPECT_TRUE(vm.istGewaehlt("gone"));
    EXPECT_TRUE(vm.auswahl().empty());
}

TEST(BelegExportSpaltenTest, GroupsAndTheirButtons) {
    BelegExportSpaltenViewModel vm("Export", QStringLiteral("Fields of “Receipts”"), spalten("f", 3), spalten("a", 2),
                                   {"f1", "f2", "a0", "a1"}, {"f0"}, 1, {});
    const auto g = vm.gruppen();
    ASSERT_EQ(g.size(), 2u);
    EXPECT_EQ(g[0].titel, QStringLiteral("Fields of “Receipts”"));
    // A group splits its columns into frequent and rare ones by the id list: f1 and f2 are rare,
    // f0 remains.
    EXPECT_EQ(ids(g[0].haeufig), std::vector<std::string>{"f0"});
    EXPECT_EQ(ids(g[0].selten), (std::vector<std::string>{"f1", "f2"}));
    EXPECT_EQ(g[1].titel, QStringLiteral("Automatic attributes (AI)"));
    EXPECT_TRUE(g[1].haeufig.empty());  // every attribute is rare: an empty grid

    // The group's "All" takes its rare columns too, while their disclosure is closed.
    EXPECT_FALSE(vm.istSeltenOffen(g[1].titel));
    vm.groupAll(g[1]);
    EXPECT_EQ(ids(vm.auswahl()), (std::vector<std::string>{"f0", "a0", "a1"}));
    // Singular and plural are chosen separately for each number, hence "3 columns" beside "1 row".
    EXPECT_EQ(vm.counts(), QStringLiteral("3 columns · 1 row"));
    // Clears this group's columns and leaves the other group's choice alone.
    vm.groupNone(g[0]);
    EXPECT_EQ(ids(vm.auswahl()), (std::vector<std::string>{"a0", "a1"}));

    vm.alle();
    EXPECT_EQ(vm.auswahl().size(), 5u);
    vm.none();
    EXPECT_TRUE(vm.auswahl().empty());
    // Goes back to the preset passed at construction, here f0, even after everything was cleared.
    vm.wieInDerListe();
    EXPECT_EQ(ids(vm.auswahl()), std::vector<std::string>{"f0"});

    // The open state is looked up by group title, so opening one group leaves the other closed.
    vm.setSeltenOffen(g[0].titel, true);
    EXPECT_TRUE(vm.istSeltenOffen(g[0].titel));
    EXPECT_FALSE(vm.istSeltenOffen(g[1].titel));
}

TEST(BelegExportSpaltenTest, WithoutFieldsTheFieldGroupStaysAndAsShownMayEmpty) {
    BelegExportSpaltenViewModel vm("Export", std::nullopt, {}, {}, {}, {}, 0, {});
    const auto g = vm.gruppen();
    ASSERT_EQ(g.size(), 1u);
    EXPECT_EQ(g[0].titel, QStringLiteral("Fields per document types"));
    EXPECT_TRUE(g[0].alle.empty());
    vm.groupAll(g[0]);
    // Checks the raw set of chosen ids, which would also reveal ids that auswahl() leaves out.
    EXPECT_TRUE(vm.gewaehlt().empty());
    vm.wieInDerListe();
    EXPECT_TRUE(vm.gewaehlt().empty());
}

}  // namespace
