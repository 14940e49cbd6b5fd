// A document row's field and attribute cells: the shown text, its tone and tooltip.
#include "Kelvane/knowledge/browser/FieldColumns.h"
#include "Kelvane/knowledge/ui/DocumentListColumns.h"
#include "Kelvane/knowledge/ui/DocumentListModel.h"
#include "tests/Kelvane/knowledge/ui/KnowledgeBaseFixture.h"
#include "tests/support/TypedValues.h"

#include <gtest/gtest.h>

namespace kelvane::testing {
namespace {

using Cell = DocumentListColumns::RowCell;

// Checks how a document list turns attribute columns into row cells, and how the window's column
// lists are filled from stored attributes. The fixture selects one store, lets pending work settle
// and then builds the list model over that store's window. The first test writes the columns into
// the window state by hand and asks for the cells of a document that exists only in memory; the
// second stores attributes and has the model compute the columns. In both, the settings key picks
// which of the known columns are shown.
struct FieldCellRowsTest : KnowledgeBaseFixture {
    std::unique_ptr<DocumentListModel> list;
    void SetUp() override {
        KnowledgeBaseFixture::SetUp();
        project(storeA, "Alpha", false);
        manager->selectProject(storeA);
        settleAll();
        list = std::make_unique<DocumentListModel>(open(storeA));
    }
    void TearDown() override {
        // Queued work runs while the model still exists, and the model goes before the base
        // fixture takes its own things down.
        settleAll();
        list.reset();
        KnowledgeBaseFixture::TearDown();
    }
};

TEST_F(FieldCellRowsTest, AttributeCellsShowTheFirstValueOrADash) {
    const BelegBlatt::Spalte color{"attr:Farbe", "Farbe", false, false};
    const BelegBlatt::Spalte place{"attr:Ort", "Ort", false, false};
    list->window().state().updateFieldTable([&](auto& f) { f.attributSpalten = {color, place}; });
    // The cells follow the order of the setting, not that of the table: Ort comes first here
    // although the table lists Farbe first.
    settings.set(KBBrowser::belegColumnsKey, "attr:Ort|attr:Farbe");

    KBDocument d;
    d.id = "d";
    d.projectId = storeA;
    // Of the two Farbe values the cell takes the first, "rot". "nicht angegeben" counts as no
    // value, so Ort gets the dash.
    d.autoAttributes = {{"Farbe", "rot"}, {"Farbe", "blau"}, {"Ort", "nicht angegeben"}};
    std::vector<Cell> fields;
    for (const auto& c : list->columns().rowCells(d))
        if (c.kind == Cell::Kind::field) fields.push_back(c);
    ASSERT_EQ(fields.size(), 2u);
    EXPECT_EQ(fields[0].field->id, "attr:Ort");
    EXPECT_EQ(fields[0].text, QStringLiteral("\u2013"));
    EXPECT_EQ(fields[0].tone, Cell::Tone::secondary);
    EXPECT_TRUE(fields[0].tooltip.isEmpty());
    EXPECT_EQ(fields[1].text, QStringLiteral("rot"));
    EXPECT_EQ(fields[1].tone, Cell::Tone::primary);
    EXPECT_EQ(fields[1].tooltip, QStringLiteral("rot"));
}

TEST_F(FieldCellRowsTest, RecomputingFillsTheWindowsColumnsFromTheStore) {
    const std::string id = document(storeA, "a.pdf");
    store.setDocumentAttribute(id, storeA, "Farbe", typed("rot"));
    // "unknown" counts as no value as well, so Ort yields no column and one attribute column
    // remains.
    store.setDocumentAttribute(id, storeA, "Ort", typed("unknown"));
    manager->refresh();
    settleAll();
    EXPECT_TRUE(list->window().state().fieldTable().feldSpalten.empty());  // nothing before the first run
    list->attributSpaltenNeu();
    const auto& f = list->window().state().fieldTable();
    ASSERT_EQ(f.feldSpalten.size(), 3u);
    EXPECT_EQ(f.feldSpalten[0].id, "_type");
    ASSERT_EQ(f.attributSpalten.size(), 1u);
    EXPECT_EQ(f.attributSpalten[0].id, "attr:Farbe");
    // One document of one has a Farbe, a share of 1.0.
    EXPECT_DOUBLE_EQ(f.belegHaeufigkeit.at("attr:Farbe"), 1.0);
    settings.set(KBBrowser::belegColumnsKey, "attr:Farbe");
    ASSERT_EQ(list->columns().belegColumns().size(), 1u);
}

}  // namespace
}  // namespace kelvane::testing
