/*
 * Registers the field set sheets in a local KnowledgeBaseParts, makes them by name for an open
 * store window and checks what they show and what they write back. Each sheet receives the window
 * and a payload, and saving goes through to both the settings and the window's state. What the
 * check sheet displays comes from the inputs given at registration, so the tests register with
 * empty inputs, with a small stub and with the program's own. Two tests without a window cover the
 * registered names and the choice of documents for a proposal.
 */
#include "tests/Kelvane/knowledge/ui/KnowledgeBaseFixture.h"

#include "Kelvane/knowledge/ui/FeldsatzEditorSheet.h"
#include "Kelvane/knowledge/ui/FeldsatzVorschlagSheet.h"
#include "Kelvane/knowledge/ui/FieldFooterModel.h"
#include "Kelvane/knowledge/ui/FieldSetSheets.h"
#include "Kelvane/knowledge/ui/KnowledgeBaseParts.h"
#include "Kelvane/receipts/ui/BelegPruefungSheet.h"
#include "KelvaneCore/receipts/FeldsatzStore.h"

#include <QLineEdit>
#include <QPushButton>

#include <gtest/gtest.h>

#include <memory>

using namespace kelvane;
using namespace kelvane::testing;

namespace {

// The registry belongs to the fixture, so whatever a test registers ends with that test.
struct FieldSetSheetsWindowTest : KnowledgeBaseFixture {
    KnowledgeBaseParts parts;
};

TEST_F(FieldSetSheetsWindowTest, AProposedSetIsStoredListedAndAssignedToTheStore) {
    project(storeA, "Garage", false);
    KnowledgeBaseViewModel& window = open(storeA);
    FieldSetSheets::registerSheets({}, &parts);
    Feldsatz satz;
    satz.id = "PROPOSED-1";
    satz.name = "Car";
    satz.felder = {{"datum", "Date", Feldsatzfeld::Art::datum, "", true}};
    // The name picks the sheet and the payload carries its data, here the proposed set wrapped as
    // a draft. The test owns the dialog, so it is destroyed before the fixture's window and
    // registry.
    std::unique_ptr<QDialog> dialog(parts.makeSheet(QStringLiteral("feldsatz-editor"), window,
                                                    KnowledgeBaseRecords::FeldsatzEntwurf{satz}, nullptr));
    auto* editor = dynamic_cast<FeldsatzEditorSheet*>(dialog.get());
    ASSERT_NE(editor, nullptr);
    // A proposal opens as a new set although it already has an id, and that id is the one stored
    // below.
    EXPECT_TRUE(editor->model().istNeu());
    EXPECT_EQ(editor->model().hinweis(), FieldSetSheets::proposalHint());
    editor->show();
    // One click has three effects: the set is stored, assigned to the store and added to the list
    // in the window's state. The checks follow without settling, so all three must be done when
    // click() returns.
    editor->findChild<QPushButton*>(QStringLiteral("feldsatz-sichern"))->click();
    EXPECT_EQ(FeldsatzStore::zugeordnet(storeA, settings), std::optional<std::string>("PROPOSED-1"));
    const auto& liste = window.state().fieldTable().feldsaetze;
    // This must be an assertion that ends the test, because back() on an empty list is undefined.
    ASSERT_FALSE(liste.empty());
    EXPECT_EQ(liste.back().id, "PROPOSED-1");
    settleAll();
}

TEST_F(FieldSetSheetsWindowTest, TheProposalStartsFromTheStoresName) {
    project(storeA, "Garage", false);
    KnowledgeBaseViewModel& window = open(storeA);
    FieldSetSheets::registerSheets({}, &parts);
    std::unique_ptr<QDialog> dialog(parts.makeSheet(QStringLiteral("feldsatz-vorschlag"), window, true, nullptr));
    auto* sheet = dynamic_cast<FeldsatzVorschlagSheet*>(dialog.get());
    ASSERT_NE(sheet, nullptr);
    EXPECT_EQ(sheet->model().zweck(), QStringLiteral("Garage"));
    // The purpose is already filled in, but the store has no documents, and the start button stays
    // disabled.
    EXPECT_FALSE(sheet->findChild<QPushButton*>(QStringLiteral("feldsatz-vorschlag-start"))->isEnabled());
    settleAll();
}

TEST_F(FieldSetSheetsWindowTest, TheCheckShowsTheNeutralSheetUntilTheFieldTableSuppliesItsInputs) {
    project(storeA, "Garage", false);
    KnowledgeBaseViewModel& window = open(storeA);
    FieldSetSheets::registerSheets({}, &parts);
    const KnowledgeBaseRecords::BelegPruefungAnfrage anfrage;
    // With empty inputs there is nothing to supply the check's data. The name still yields a
    // sheet, recognised by its plain close button, so a caller does not get null.
    std::unique_ptr<QDialog> neutral(parts.makeSheet(QStringLiteral("beleg-pruefung"), window, anfrage, nullptr));
    EXPECT_NE(neutral->findChild<QPushButton*>(QStringLiteral("sheet-close")), nullptr);

    FieldSetSheets::Inputs inputs;
    inputs.pruefung = [](KnowledgeBaseViewModel&, const KnowledgeBaseRecords::BelegPruefungAnfrage&) {
        FieldSetSheets::Pruefung p;
        p.titel = QStringLiteral("Garage");
        return std::optional<FieldSetSheets::Pruefung>(p);
    };
    // Registering again in the same registry replaces the earlier entry: the same name and request
    // now produce the real check sheet.
    FieldSetSheets::registerSheets(inputs, &parts);
    std::unique_ptr<QDialog> sheet(parts.makeSheet(QStringLiteral("beleg-pruefung"), window, anfrage, nullptr));
    auto* pruefung = dynamic_cast<BelegPruefungSheet*>(sheet.get());
    ASSERT_NE(pruefung, nullptr);
    EXPECT_EQ(pruefung->model().ueberschrift(), QStringLiteral("Check before export – Garage"));
    EXPECT_EQ(pruefung->objectName(), QStringLiteral("beleg-pruefung"));
    settleAll();
}

// With the program's inputs the open check sheet follows a read: the window's own run and the
// manager's show their progress and Stop at once, and the sheet is current again when it ends.
TEST_F(FieldSetSheetsWindowTest, TheOpenCheckFollowsARunningRead) {
    project(storeA, "Garage", false);
    document(storeA, "a.pdf");
    document(storeA, "b.pdf");
    manager->refresh();
    settleAll();
    KnowledgeBaseViewModel& window = open(storeA);
    FieldSetSheets::registerSheets(FieldFooterModel::inputs(), &parts);
    std::unique_ptr<QDialog> dialog(parts.makeSheet(QStringLiteral("beleg-pruefung"), window,
                                                    KnowledgeBaseRecords::BelegPruefungAnfrage{}, nullptr));
    auto* sheet = dynamic_cast<BelegPruefungSheet*>(dialog.get());
    ASSERT_NE(sheet, nullptr);
    sheet->show();
    auto* stop = sheet->findChild<QPushButton*>(QStringLiteral("beleg-pruefung-stop"));
    ASSERT_NE(stop, nullptr);
    EXPECT_FALSE(sheet->model().lauf());
    EXPECT_FALSE(stop->isVisible());

    // The open sheet follows the state without being rebuilt or settled: the pair of 1 and 2
    // arrives as fertig 1 and gesamt 2, and Stop appears with it.
    window.state().updateFieldTable([](auto& f) { f.belegAuslesen = std::make_pair(1, 2); });
    ASSERT_TRUE(sheet->model().lauf());
    EXPECT_EQ(sheet->model().lauf()->fertig, 1);
    EXPECT_EQ(sheet->model().lauf()->gesamt, 2);
    EXPECT_TRUE(stop->isVisible());
    window.state().updateFieldTable([](auto& f) { f.belegAuslesen.reset(); });
    EXPECT_FALSE(sheet->model().lauf());

    // The manager's progress is the second source. The window's own run was cleared just before,
    // so the total of 2 can only come from here.
    manager->belegNachlese.set(KnowledgeBaseManager::Progress{0, 2});
    ASSERT_TRUE(sheet->model().lauf());
    EXPECT_EQ(sheet->model().lauf()->gesamt, 2);
    manager->belegNachlese.set(std::nullopt);
    EXPECT_FALSE(sheet->model().lauf());
    EXPECT_FALSE(stop->isVisible());
    // The sheet is destroyed while the manager lives on, so it must have given up following the
    // progress by then, or a later change would reach a deleted object.
    dialog.reset();
    manager->belegNachlese.set(std::nullopt);  // nothing follows a closed sheet
    settleAll();
}

TEST(FieldSetSheetsTest, TheFourSheetsAreRegistered) {
    KnowledgeBaseParts parts;
    FieldSetSheets::registerSheets({}, &parts);
    // These are the names passed to makeSheet. They are registered even with empty inputs, and the
    // failure message prints the one that is absent.
    for (const char* name : {"feldsatz-editor", "feldsatz-vorschlag", "beleg-pruefung", "beleg-export-spalten"})
        EXPECT_TRUE(parts.containsSheet(QString::fromLatin1(name))) << name;
}

TEST(FieldSetSheetsTest, AProposalSamplesIndexedPresentOriginals) {
    auto d = [](std::string id, std::int64_t chunks) {
        KBDocument x;
        x.id = std::move(id);
        x.chunkCount = chunks;
        return x;
    };
    // The duplicate and the missing document have 3 chunks each, so only their marks can exclude
    // them, while "leer" fails on its 0 chunks. Of five documents, a and b remain, in their
    // original order.
    KBDocument doppelt = d("dup", 3);
    doppelt.duplicateOf = "a";
    KBDocument missing = d("gone", 3);
    missing.missingSince = std::chrono::system_clock::now();
    const auto lesbar = FieldSetSheets::readableDocuments({d("a", 2), d("leer", 0), doppelt, missing, d("b", 1)});
    ASSERT_EQ(lesbar.size(), 2u);
    EXPECT_EQ(lesbar[0].id, "a");
    EXPECT_EQ(lesbar[1].id, "b");
}

}  // namespace
