// The folder name, smart-folder name and rename sheets of the store window, and the deadline
// sheet writing the calendar, on the window's real store and manager.
#include "tests/Kelvane/knowledge/ui/KnowledgeBaseFixture.h"
#include "tests/support/StoredNames.h"
#include "tests/Kelvane/knowledge/BoundFolders.h"

#include "Kelvane/dashboard/CalendarDeadlineService.h"
#include "Kelvane/knowledge/ui/sheets/DocumentDeadlineSheet.h"
#include "Kelvane/knowledge/ui/DocumentIcons.h"
#include "Kelvane/knowledge/ui/sheets/FolderNameSheet.h"
#include "Kelvane/knowledge/ui/KnowledgeBaseParts.h"
#include "Kelvane/knowledge/ui/KnowledgeBaseRecords.h"
#include "Kelvane/knowledge/ui/sheets/RenameDocumentSheet.h"
#include "Kelvane/knowledge/ui/sheets/SmartSearchNameSheet.h"
#include "Kelvane/processing/FileProcessor.h"
#include "Kelvane/ui/Style.h"
#include "platform/calendar/CalendarStore.h"

#include <QLabel>
#include <QLineEdit>
#include <QApplication>
#include <QPushButton>
#include <QTest>
#include <QToolButton>

#include <gtest/gtest.h>

#include <mutex>

using namespace kelvane;
using namespace kelvane::testing;

namespace {

// One call of a sheet's save callback. With the defaulted equality a whole list can be compared at
// once, which checks the number of calls as well as their values.
struct Saved {
    std::string name;
    std::optional<std::string> icon;
    std::optional<std::string> color;
    bool operator==(const Saved&) const = default;
};

// QLineEdit::setText() does not emit textEdited, which Qt keeps for changes made by the user. The
// signal is therefore sent by hand, after the text is set, so that a slot reading the field finds
// the new text.
void type(QLineEdit* field, const QString& text) {
    field->setText(text);
    Q_EMIT field->textEdited(text);
}

// Names documents without a model: a fixed answer or a failure, each text noted.
class NamingStandIn : public FileProcessorStandIn {
public:
    std::string suggestFilename(RequestContext&, const std::string& text, const std::string& ext) override {
        std::lock_guard lock(mutex);
        // The text is noted before the failure is thrown, so a failed request counts as asked too.
        asked.push_back(text);
        if (fails) throw std::runtime_error(failure);
        // The extension arrives without its dot: "pdf" gives "2026-03-07 - Offer - Roof.pdf".
        return "2026-03-07 - Offer - Roof." + ext;
    }
    std::mutex mutex;
    std::vector<std::string> asked;
    bool fails = false;
    // Thrown as the exception's text; the tests expect to read the same sentence in the sheet's
    // error label.
    std::string failure = "The model is not reachable.";
};

// Makes the window's sheets by slot name from a registry of its own, filled in the constructor, so
// these tests do not depend on what is registered in the shared one.
struct StoreNameSheets : KnowledgeBaseFixture {
    KnowledgeBaseParts parts;
    StoreNameSheets() {
        FolderNameSheet::registerSheet(parts);
        SmartSearchNameSheet::registerSheet(parts);
        RenameDocumentSheet::registerSheet(parts);
        DocumentDeadlineSheet::registerSheet(parts);
    }
    // Reads the row afresh from the store on each call, so it shows what was really written. A
    // missing id marks the test as failed but returns an empty document, so the checks after it
    // still run. Only storeA is searched.
    KBDocument documentRow(const std::string& id) {
        for (const auto& d : store.listDocuments(storeA, std::nullopt))
            if (d.id == id) return d;
        ADD_FAILURE() << id;
        return {};
    }
    // Makes the sheet registered for a slot and hands it to the holder, which destroys the sheet
    // it held before; pointers to that one must not be used again. The record has to be of the
    // type the slot expects, such as a KBDocument for "rename-document". If another kind of dialog
    // comes back, the result is null, so callers assert on it before use.
    template <typename Sheet>
    Sheet* make(std::unique_ptr<QDialog>& holder, const QString& slot, KnowledgeBaseViewModel& window,
                const std::any& record) {
        holder.reset(parts.makeSheet(slot, window, record, nullptr));
        auto* sheet = dynamic_cast<Sheet*>(holder.get());
        EXPECT_NE(sheet, nullptr) << slot.toStdString();
        return sheet;
    }
};

}  // namespace

// The sheet is tested alone here, without a store: the callback collects what it would hand on.
TEST(FolderNameSheet, ANewFolderStartsPlainAndHandsOnTheTrimmedNameOnce) {
    std::vector<Saved> saved;
    FolderNameSheet sheet(
        "", std::nullopt, std::nullopt,
        [&](const std::string& n, const std::optional<std::string>& i, const std::optional<std::string>& c) {
            saved.push_back({n, i, c});
        });
    sheet.show();
    EXPECT_EQ(sheet.findChild<QLabel*>("kb-folder-name-title")->text(), "New Folder");
    EXPECT_EQ(sheet.confirmButton()->text(), "Create");
    // Both counts are asserted because cells are picked by index further down; a shorter list
    // would be read out of range.
    ASSERT_EQ(sheet.symbols().size(), 34);
    ASSERT_EQ(sheet.swatches().size(), 10);
    EXPECT_EQ(FolderNameSheetModel::stockIcons()[7], "book.fill");
    EXPECT_EQ(FolderNameSheetModel::stockIcons()[33], "square");
    // In a new folder's sheet the first symbol is already chosen, while no colour is.
    for (int i = 0; i < sheet.symbols().size(); ++i) EXPECT_EQ(sheet.symbols()[i]->isChecked(), i == 0) << i;
    for (auto* swatch : sheet.swatches()) EXPECT_FALSE(swatch->isChecked());
    QColor accent = Style::color(SemanticColor::accent);
    accent.setAlphaF(0.8);
    EXPECT_EQ(sheet.preview()->property("fill").value<QColor>(), accent) << "no colour: the accent at 0.8";

    // Each blank text is tried with the button and with Return, as the key could reach the save
    // step even while the button is disabled. The last text holds a tab, so trimming has to cover
    // more than spaces.
    for (const char* blank : {"", "   ", " \t "}) {
        type(sheet.nameField(), blank);
        EXPECT_FALSE(sheet.confirmButton()->isEnabled()) << blank;
        QTest::keyClick(sheet.nameField(), Qt::Key_Return);
    }
    EXPECT_TRUE(saved.empty()) << "Return in a blank field does nothing";
    type(sheet.nameField(), "  Taxes 2026  ");
    sheet.swatches()[1]->click();
    sheet.symbols()[2]->click();
    // Return accepts the sheet, and the click after it tries to confirm a second time. The list
    // compared below must still hold one entry, or the window would create the folder twice.
    QTest::keyClick(sheet.nameField(), Qt::Key_Return);
    sheet.confirmButton()->click();
    EXPECT_EQ(saved, (std::vector<Saved>{{"Taxes 2026", "house.fill", "#2563EB"}}));
    EXPECT_EQ(sheet.result(), QDialog::Accepted);
}

// Opens the sheet with a name already set, which turns it into a rename, and checks that values
// the sheet cannot display are still handed back as they came.
TEST(FolderNameSheet, RenamingShowsTheFoldersSymbolAndColourAndTheOutlinedSwatchClears) {
    struct Case {
        std::optional<std::string> icon, color;
        int symbol;  // highlighted cell, -1: none
        int swatch;  // outlined swatch, -1: none
    };
    // The first case matches a cell and a swatch. In the second neither matches: "#dc2626" differs
    // from swatch 5's "#DC2626" only in case, yet outlines nothing. The third has no icon, which
    // highlights cell 0, and a colour text that is no colour.
    const Case cases[] = {
        {"book.fill", "#DC2626", 7, 5},
        {"tortoise.fill", "#dc2626", -1, -1},  // unknown symbol, colour in another case
        {std::nullopt, "not a colour", 0, -1},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.icon.value_or("none"));
        std::vector<Saved> saved;
        FolderNameSheet sheet(
            "Insurance", c.icon, c.color,
            [&](const std::string& n, const std::optional<std::string>& i, const std::optional<std::string>& col) {
                saved.push_back({n, i, col});
            });
        sheet.show();
        EXPECT_EQ(sheet.findChild<QLabel*>("kb-folder-name-title")->text(), "Rename Folder");
        EXPECT_EQ(sheet.confirmButton()->text(), "Rename");
        EXPECT_EQ(sheet.nameField()->text(), "Insurance");
        for (int i = 0; i < sheet.symbols().size(); ++i) EXPECT_EQ(sheet.symbols()[i]->isChecked(), i == c.symbol);
        for (int i = 0; i < sheet.swatches().size(); ++i) EXPECT_EQ(sheet.swatches()[i]->isChecked(), i == c.swatch);
        // The preview shows the folder's own symbol even when no cell offers it, as with
        // "tortoise.fill"; a folder without one gets "folder.fill", and that is also what is saved
        // for it.
        EXPECT_EQ(sheet.preview()->icon(), c.icon.value_or("folder.fill"));
        // Only the first case has an outlined swatch to press, so it alone ends without a colour.
        // The others save their colour text untouched, even "not a colour".
        if (c.swatch >= 0) sheet.swatches()[c.swatch]->click();
        sheet.confirmButton()->click();
        // The stored values come back unchanged; pressing the outlined swatch cleared the colour.
        EXPECT_EQ(saved, (std::vector<Saved>{
                             {"Insurance", c.icon.value_or("folder.fill"), c.swatch >= 0 ? std::nullopt : c.color}}));
    }
}

// Runs one folder through creation and renaming by way of the window, with the store as the judge
// of both.
TEST_F(StoreNameSheets, TheWindowsFolderSheetCreatesAndRenamesFolders) {
    project(storeA, "Office", false);
    KnowledgeBaseViewModel& window = open(storeA);
    using Target = KnowledgeBaseRecords::FolderSheetTarget;
    // The target's second member decides what the sheet does: empty, it creates a folder; holding
    // a folder, it renames that one.
    window.state().updateDialogs([](auto& d) { d.folderSheetTarget = Target{std::nullopt, std::nullopt}; });
    std::unique_ptr<QDialog> holder;
    auto* sheet = make<FolderNameSheet>(holder, "folder-name", window, *window.state().dialogs().folderSheetTarget);
    ASSERT_NE(sheet, nullptr);
    sheet->show();
    type(sheet->nameField(), " Receipts ");
    sheet->symbols()[7]->click();
    sheet->swatches()[5]->click();
    sheet->confirmButton()->click();
    // The store is read only after the pending work has settled, since the click merely starts the
    // change.
    settleAll();
    auto folders = store.listFolders(storeA);
    ASSERT_EQ(folders.size(), 1u);
    EXPECT_EQ(folders[0].name, "Receipts");
    EXPECT_EQ(folders[0].icon, "book.fill");
    EXPECT_EQ(folders[0].colorHex, "#DC2626");

    // A copy, because the list it comes from is replaced after the renaming.
    const KBFolder created = folders[0];
    window.state().updateDialogs([&](auto& d) { d.folderSheetTarget = Target{std::nullopt, created}; });
    sheet = make<FolderNameSheet>(holder, "folder-name", window, *window.state().dialogs().folderSheetTarget);
    ASSERT_NE(sheet, nullptr);
    sheet->show();
    EXPECT_EQ(sheet->nameField()->text(), "Receipts");
    type(sheet->nameField(), "Receipts 2026");
    // Swatch 5 is the colour stored by the first sheet, so pressing it again removes the colour.
    // The symbol is not touched and must survive the renaming.
    sheet->swatches()[5]->click();
    sheet->confirmButton()->click();
    settleAll();
    folders = store.listFolders(storeA);
    ASSERT_EQ(folders.size(), 1u);
    EXPECT_EQ(folders[0].name, "Receipts 2026");
    EXPECT_EQ(folders[0].icon, "book.fill");
    EXPECT_FALSE(folders[0].colorHex.has_value());
}

// A name that cannot name a folder is refused in the open sheet, which keeps what was typed;
// mended, it creates the folder.
TEST_F(StoreNameSheets, TheFolderSheetRefusesANameWithASlashWhileItIsOpen) {
    project(storeA, "Office", false);
    KnowledgeBaseViewModel& window = open(storeA);
    using Target = KnowledgeBaseRecords::FolderSheetTarget;
    struct Case {
        const char* typed;
        const char* refusal;
    };
    // The second name has spaces around it: the refusal must also come for a name that needs
    // trimming, and the field must keep those spaces.
    for (const auto& c : std::vector<Case>{
             {"2025/26", "The name must not contain \"/\" or \"\\\"."},
             {" a/b ", "The name must not contain \"/\" or \"\\\"."},
             {"..", "The name must not be \".\" or \"..\"."},
         }) {
        SCOPED_TRACE(c.typed);
        window.state().updateDialogs([](auto& d) { d.folderSheetTarget = Target{std::nullopt, std::nullopt}; });
        std::unique_ptr<QDialog> holder;
        auto* sheet = make<FolderNameSheet>(holder, "folder-name", window, *window.state().dialogs().folderSheetTarget);
        ASSERT_NE(sheet, nullptr);
        sheet->show();
        type(sheet->nameField(), c.typed);
        EXPECT_FALSE(sheet->confirmButton()->isEnabled());
        // Both ways of confirming are tried. A disabled button ignores click(), but Return reaches
        // the sheet through the field and needs its own check.
        QTest::keyClick(sheet->nameField(), Qt::Key_Return);
        sheet->confirmButton()->click();
        settleAll();
        EXPECT_TRUE(sheet->isVisible()) << "the sheet closed on a name it cannot use";
        EXPECT_EQ(sheet->nameField()->text().toStdString(), c.typed) << "the typed name was lost";
        ASSERT_TRUE(sheet->refusalLine()->isVisible()) << "no word in the sheet";
        EXPECT_EQ(sheet->refusalLine()->text().toStdString(), c.refusal);
        EXPECT_TRUE(store.listFolders(storeA).empty());
        // An error in the manager would mean that the name had got past the sheet and was turned
        // down later, when there was no field left to mend it in.
        EXPECT_FALSE(window.manager().lastError().has_value()) << "refused after the sheet, not in it";
        // The same sheet goes on with a usable name, so the refusal must vanish and the button
        // come back without it being opened again.
        type(sheet->nameField(), "2025-26");
        EXPECT_FALSE(sheet->refusalLine()->isVisible());
        ASSERT_TRUE(sheet->confirmButton()->isEnabled());
        sheet->confirmButton()->click();
        settleAll();
        auto folders = store.listFolders(storeA);
        ASSERT_EQ(folders.size(), 1u);
        EXPECT_EQ(folders[0].name, "2025-26");
        // Each round expects an empty store at first and exactly one folder at the end, so the
        // folder made here has to go before the next name is tried.
        store.deleteFolder(folders[0].id);
    }
}

// In a store kept in a folder a folder's name is a directory's: one that starts with "." would
// be hidden there, so the sheet says so while it is open and keeps the name typed, as the
// rename sheet does; in a store without a folder the name is taken.
TEST_F(StoreNameSheets, TheFolderSheetRefusesAHiddenNameInAStoreKeptInAFolder) {
    project(storeA, "Office", false);
    project(storeB, "Archive", false);
    BoundFolders watcher;
    // Only storeA is given a folder. The same typed name can then be tried in both kinds of store,
    // with the binding as the one difference.
    watcher.bound[storeA] = home.path() / "bound";
    KnowledgeBaseManager::DocumentServices documentServices;
    documentServices.folders = &watcher;
    // The services are handed over before a window is opened, so the sheets made below can learn
    // which store is bound.
    manager->useDocumentServices(documentServices);
    using Target = KnowledgeBaseRecords::FolderSheetTarget;
    for (const auto& [projectId, bound] : std::vector<std::pair<std::string, bool>>{{storeA, true}, {storeB, false}}) {
        SCOPED_TRACE(bound ? "kept in a folder" : "without a folder");
        KnowledgeBaseViewModel& window = open(projectId);
        window.state().updateDialogs([](auto& d) { d.folderSheetTarget = Target{std::nullopt, std::nullopt}; });
        std::unique_ptr<QDialog> holder;
        auto* sheet = make<FolderNameSheet>(holder, "folder-name", window, *window.state().dialogs().folderSheetTarget);
        ASSERT_NE(sheet, nullptr);
        sheet->show();
        type(sheet->nameField(), ".secret");
        EXPECT_EQ(sheet->confirmButton()->isEnabled(), !bound);
        EXPECT_EQ(sheet->refusalLine()->isVisible(), bound);
        if (bound) {
            EXPECT_EQ(sheet->refusalLine()->text().toStdString(),
                      "The name must not start with \".\" in a store kept in a folder: it would be hidden there.");
        }
        // In the bound store the button is disabled and the click does nothing, so the sheet stays
        // open. In the other the click accepts the name and closes the sheet. That is why
        // visibility is expected to equal "bound".
        sheet->confirmButton()->click();
        settleAll();
        EXPECT_EQ(sheet->isVisible(), bound) << "the sheet closed on a name it cannot use";
        // The field can still be read after the sheet has closed, because the holder keeps the
        // dialog alive until the end of the round.
        EXPECT_EQ(sheet->nameField()->text().toStdString(), ".secret");
    }
}

// The record decides what the "save-search" sheet does: the value true saves the window's current
// search, and a stored smart search is renamed.
TEST_F(StoreNameSheets, TheSmartSearchSheetSavesTheCurrentSearchUnderTheTrimmedName) {
    project(storeA, "Office", false);
    KnowledgeBaseViewModel& window = open(storeA);
    std::unique_ptr<QDialog> holder;

    // A blank search closes the sheet and stores nothing.
    auto* sheet = make<SmartSearchNameSheet>(holder, "save-search", window, true);
    ASSERT_NE(sheet, nullptr);
    sheet->show();
    EXPECT_EQ(sheet->findChild<QLabel*>("kb-smart-search-title")->text(), "Save Search as Smart Folder");
    EXPECT_EQ(sheet->nameField()->text(), "");
    EXPECT_FALSE(sheet->saveButton()->isEnabled());
    type(sheet->nameField(), "   ");
    // Return with a blank name must not accept this sheet, unlike the rename sheet for documents,
    // which closes.
    QTest::keyClick(sheet->nameField(), Qt::Key_Return);
    EXPECT_NE(sheet->result(), QDialog::Accepted);
    // The name is now good but the window has no search text, so it is the empty query, not the
    // name, that keeps the store empty.
    type(sheet->nameField(), "Nothing");
    sheet->saveButton()->click();
    EXPECT_EQ(sheet->result(), QDialog::Accepted);
    settleAll();
    EXPECT_TRUE(store.listSmartSearches(storeA).empty());

    // The query comes from the window and not from the sheet, which only asks for a name.
    window.setSearchQuery("invoice 2026");
    sheet = make<SmartSearchNameSheet>(holder, "save-search", window, true);
    ASSERT_NE(sheet, nullptr);
    sheet->show();
    type(sheet->nameField(), "  Invoices  ");
    QTest::keyClick(sheet->nameField(), Qt::Key_Return);
    EXPECT_EQ(sheet->result(), QDialog::Accepted);
    settleAll();
    auto searches = store.listSmartSearches(storeA);
    ASSERT_EQ(searches.size(), 1u);
    EXPECT_EQ(searches[0].name, "Invoices");
    EXPECT_EQ(searches[0].query, "invoice 2026");
    EXPECT_FALSE(searches[0].colorHex.has_value());

    // Given a smart folder, the sheet renames it.
    sheet = make<SmartSearchNameSheet>(holder, "save-search", window, searches[0]);
    ASSERT_NE(sheet, nullptr);
    sheet->show();
    EXPECT_EQ(sheet->findChild<QLabel*>("kb-smart-search-title")->text(), "Rename Smart Folder");
    EXPECT_EQ(sheet->nameField()->text(), "Invoices");
    // The space at the end must be trimmed when renaming too, and the stored query must stay as it
    // was.
    type(sheet->nameField(), "Bills ");
    sheet->saveButton()->click();
    settleAll();
    searches = store.listSmartSearches(storeA);
    ASSERT_EQ(searches.size(), 1u);
    EXPECT_EQ(searches[0].name, "Bills");
    EXPECT_EQ(searches[0].query, "invoice 2026");
}

// The sheet passes the text on unchanged; the expected names show the rule applied afterwards to a
// document whose extension is "pdf".
TEST_F(StoreNameSheets, RenamingHandsTheNameAsTypedToTheManagerWhichKeepsTheExtension) {
    project(storeA, "Office", false);
    KnowledgeBaseViewModel& window = open(storeA);
    struct Case {
        std::string typed, stored;
    };
    // A missing extension is added, and a dot at the end does not lead to "Offer..pdf".
    // "Offer.PDF" already has the extension, so it keeps its capitals. In "Offer.v2" the last part
    // is not the document's extension, so ".pdf" follows it. An unchanged name stays the same.
    const Case cases[] = {
        {"Offer", "Offer.pdf"},     {"Offer.", "Offer.pdf"},      {"Offer.PDF", "Offer.PDF"},
        {"  Offer  ", "Offer.pdf"}, {"Offer.v2", "Offer.v2.pdf"}, {"Report.pdf", "Report.pdf"},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.typed);
        const std::string id = document(storeA, "Report.pdf");
        settleAll();
        std::unique_ptr<QDialog> holder;
        auto* sheet = make<RenameDocumentSheet>(holder, "rename-document", window, documentRow(id));
        ASSERT_NE(sheet, nullptr);
        sheet->show();
        EXPECT_EQ(sheet->findChild<QLabel*>("kb-rename-title")->text(), "Rename \"Report.pdf\"");
        EXPECT_EQ(sheet->nameField()->text(), "Report.pdf");
        type(sheet->nameField(), QString::fromStdString(c.typed));
        sheet->saveButton()->click();
        EXPECT_EQ(sheet->result(), QDialog::Accepted);
        settleAll();
        // The row is looked up by id, as the name is the very thing that changed.
        EXPECT_EQ(documentRow(id).filename, c.stored);
        // The next case's document takes the name again: a folder holds one document of a name.
        store.deleteDocument(id);
        settleAll();
    }

    // Only spaces: Save stays disabled, Return still closes, nothing is renamed.
    const std::string id = document(storeA, "Notes");
    settleAll();
    std::unique_ptr<QDialog> holder;
    auto* sheet = make<RenameDocumentSheet>(holder, "rename-document", window, documentRow(id));
    ASSERT_NE(sheet, nullptr);
    sheet->show();
    type(sheet->nameField(), "   ");
    EXPECT_FALSE(sheet->saveButton()->isEnabled());
    QTest::keyClick(sheet->nameField(), Qt::Key_Return);
    EXPECT_EQ(sheet->result(), QDialog::Accepted);
    settleAll();
    EXPECT_EQ(documentRow(id).filename, "Notes");
}

// Takes a rename sheet through each outcome of a suggestion: no processor, an answer, a failure, a
// document without text, and an answer that comes too late.
TEST_F(StoreNameSheets, ASuggestionReplacesTheFieldOrShowsWhyNot) {
    project(storeA, "Office", false);
    KnowledgeBaseViewModel& window = open(storeA);
    // The pointer is shared with the installed processor, so the test can switch failures on and
    // read the noted texts while the sheets use it.
    auto naming = std::make_shared<NamingStandIn>();
    const std::string withText = document(storeA, "scan.pdf", "Offer for the roof, 7 March 2026.");
    const std::string blank = KnowledgeBaseStore::makeUUID();
    // Added straight to the store with no text, whereas the fixture's document() was given a
    // sentence for the other one.
    store.addDocument(blank, storeA, kelvane::testing::storedName("empty.pdf"), KBSourceType::document, 0, "test-model",
                      std::nullopt, std::nullopt, std::chrono::system_clock::now());
    settleAll();

    // Without an installed processor the stand-in's sentence shows under the field.
    std::unique_ptr<QDialog> holder;
    auto* sheet = make<RenameDocumentSheet>(holder, "rename-document", window, documentRow(withText));
    ASSERT_NE(sheet, nullptr);
    sheet->show();
    // isVisibleTo() leaves aside whether the sheet itself is on screen and asks only if the label
    // is hidden within it.
    EXPECT_FALSE(sheet->errorLabel()->isVisibleTo(sheet));
    sheet->suggestButton()->click();
    // The running state can be seen only here, between the click and settleAll(), which lets the
    // answer come in. Meanwhile saving is blocked and the spinner stands in for the button.
    EXPECT_TRUE(sheet->model().isSuggesting());
    EXPECT_FALSE(sheet->saveButton()->isEnabled());
    EXPECT_TRUE(sheet->spinner()->isVisibleTo(sheet));
    EXPECT_FALSE(sheet->suggestButton()->isVisibleTo(sheet));
    settleAll();
    EXPECT_FALSE(sheet->model().isSuggesting());
    EXPECT_EQ(sheet->errorLabel()->text(), "Naming documents is not available in this version.");
    EXPECT_EQ(sheet->nameField()->text(), "scan.pdf");

    FileProcessor::install(naming);
    // Typing keeps the message; the next suggestion clears it and replaces the field.
    type(sheet->nameField(), "draft");
    EXPECT_TRUE(sheet->errorLabel()->isVisibleTo(sheet));
    sheet->suggestButton()->click();
    // Checked before the work settles: the old message has to go when the suggestion starts, not
    // when its answer arrives.
    EXPECT_FALSE(sheet->errorLabel()->isVisibleTo(sheet));
    settleAll();
    EXPECT_EQ(sheet->nameField()->text(), "2026-03-07 - Offer - Roof.pdf");
    EXPECT_FALSE(sheet->errorLabel()->isVisibleTo(sheet));
    EXPECT_TRUE(sheet->saveButton()->isEnabled());

    // The field now holds the earlier suggestion, so the check below can tell whether a failure
    // wipes or changes it.
    naming->fails = true;
    sheet->suggestButton()->click();
    settleAll();
    EXPECT_EQ(sheet->errorLabel()->text(), "The model is not reachable.");
    EXPECT_EQ(sheet->nameField()->text(), "2026-03-07 - Offer - Roof.pdf") << "a failure keeps the name";

    // No text: the message, and no model call.
    std::unique_ptr<QDialog> second;
    auto* empty = make<RenameDocumentSheet>(second, "rename-document", window, documentRow(blank));
    ASSERT_NE(empty, nullptr);
    empty->show();
    empty->suggestButton()->click();
    settleAll();
    EXPECT_EQ(empty->errorLabel()->text(), "No readable text found in the document.");
    EXPECT_EQ(naming->asked,
              (std::vector<std::string>{"Offer for the roof, 7 March 2026.", "Offer for the roof, 7 March 2026."}));

    // Saving while a suggestion runs renames to the text typed; the late answer is dropped.
    naming->fails = false;
    type(sheet->nameField(), "Roof offer");
    sheet->suggestButton()->click();
    // Return works although the button is disabled during a suggestion. The pending answer would
    // be "2026-03-07 - Offer - Roof.pdf", so finding "Roof offer.pdf" in the store after settling
    // proves it was not used.
    QTest::keyClick(sheet->nameField(), Qt::Key_Return);
    EXPECT_EQ(sheet->result(), QDialog::Accepted);
    settleAll();
    EXPECT_EQ(documentRow(withText).filename, "Roof offer.pdf");
    // The processor is installed for the whole process; left in place, it would answer in later
    // tests that count on having none.
    FileProcessor::install(nullptr);
}

// A failure's sentence of three lines is shown whole under the field: the sheet grows to hold it.
TEST_F(StoreNameSheets, ALongFailureOfASuggestionIsShownWhole) {
    project(storeA, "Office", false);
    KnowledgeBaseViewModel& window = open(storeA);
    auto naming = std::make_shared<NamingStandIn>();
    naming->fails = true;
    naming->failure =
        "The language model \u201CGemma 4 \u2013 E4B\u201D is not on this computer and the model hub cannot be "
        "reached. Choose or download a model in Settings \u203A Language Model.";
    FileProcessor::install(naming);
    const std::string id = document(storeA, "scan.pdf", "Offer for the roof, 7 March 2026.");
    settleAll();
    std::unique_ptr<QDialog> holder;
    auto* sheet = make<RenameDocumentSheet>(holder, "rename-document", window, documentRow(id));
    ASSERT_NE(sheet, nullptr);
    sheet->show();
    // Lets the layout finish before the height is measured, otherwise the comparison below would
    // start from a size that is not final.
    QApplication::processEvents();
    const int plain = sheet->height();
    sheet->suggestButton()->click();
    settleAll();
    // The message changes the layout once more, so pending events are handled again before the
    // label and the sheet are measured.
    QApplication::processEvents();
    auto* label = sheet->errorLabel();
    ASSERT_EQ(label->text().toStdString(), naming->failure);
    // heightForWidth() tells how much height the wrapped text needs at the label's present width;
    // a lower label would hide its last lines.
    EXPECT_GE(label->height(), label->heightForWidth(label->width())) << "the sentence is cut short";
    EXPECT_GT(sheet->height(), plain);
    FileProcessor::install(nullptr);
}

// A change of kind has to replace the calendar entry: the new reminder must not stand beside the
// old event, and the store must point to the one that is left.
TEST_F(StoreNameSheets, AnEventTurnedIntoAReminderLeavesOneCalendarEntry) {
    // The service keeps using this calendar, so it is declared first and therefore destroyed after
    // the service.
    platform::FakeCalendarStore calendar;
    calendar.sourceList = {{"local", "Local", platform::calendarSourceLocal}};
    CalendarDeadlineService deadlines(calendar, [](const std::string&, const std::string&) {});
    KnowledgeBaseManager::DocumentServices services;
    services.deadlines = &deadlines;
    // The deadline service is handed to the manager before the sheet is made, so that saving in
    // the sheet reaches the fake calendar.
    manager->useDocumentServices(services);
    project(storeA, "Office", false);
    const std::string id = document(storeA, "lease.pdf");
    KnowledgeBaseViewModel& window = open(storeA);

    std::unique_ptr<QDialog> holder;
    auto* sheet = make<DocumentDeadlineSheet>(holder, "document-deadline", window, documentRow(id));
    ASSERT_NE(sheet, nullptr);
    sheet->show();
    // Saved without touching anything, the sheet makes an event; this is the starting point for
    // the change of kind.
    sheet->saveButton()->click();
    settleAll();
    ASSERT_EQ(calendar.items.size(), 1u);
    EXPECT_EQ(calendar.items.begin()->second.type, platform::CalendarEntityType::event);

    // The sheet is made anew so that it has to load the stored deadline. The remove button, null
    // when there is nothing to remove, shows that it did.
    sheet = make<DocumentDeadlineSheet>(holder, "document-deadline", window, documentRow(id));
    ASSERT_NE(sheet, nullptr);
    sheet->show();
    ASSERT_NE(sheet->removeButton(), nullptr) << "the stored event fills the sheet";
    sheet->findChild<QPushButton*>("deadline-kind-reminder")->click();
    sheet->saveButton()->click();
    settleAll();
    // Two entries here would mean that the event was left behind when the reminder was written.
    ASSERT_EQ(calendar.items.size(), 1u);
    EXPECT_EQ(calendar.items.begin()->second.type, platform::CalendarEntityType::reminder);
    EXPECT_EQ(store.deadline(id)->kind, KBDeadline::Kind::reminder);
    // The stored identifier has to be the key of the remaining entry. If it still named the old
    // event, a later change or removal would look for an entry that is gone.
    EXPECT_EQ(store.deadline(id)->ekIdentifier, calendar.items.begin()->first);
}
