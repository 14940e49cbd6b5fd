/*
 * Checks a knowledge base window's alerts and sheets by changing the state they follow and then
 * pressing their real buttons. Setting a target in the state opens the matching box, which is
 * looked up by its object name; its buttons call the dialogs, which clear the target and start the
 * work or hand it to a hook. Deletions and other background work finish later, so the tests let
 * them settle before they read the store. The image text sheet is the exception: it is built
 * directly on a document, without a window state to open it.
 */
#include "tests/support/gui/GuiTestMain.h"
#include "tests/support/StoredNames.h"
#include "Kelvane/knowledge/ui/ImageTextEditorSheet.h"
#include "Kelvane/knowledge/ui/KnowledgeBaseAlerts.h"
#include "Kelvane/knowledge/ui/KnowledgeBaseDialogs.h"
#include "Kelvane/knowledge/ui/KnowledgeBaseParts.h"
#include "Kelvane/knowledge/ui/root/KnowledgeBaseView.h"
#include "Kelvane/knowledge/ImageTextEditorModel.h"
#include "Kelvane/knowledge/smartfolders/ui/SmartFolderEditSheet.h"
#include "tests/Kelvane/knowledge/ui/KnowledgeBaseFixture.h"

#include <QCoreApplication>
#include <QLabel>
#include <QMessageBox>
#include <QPlainTextEdit>
#include <QPushButton>
#include <QTest>

#include <gtest/gtest.h>

namespace kelvane::testing {
namespace {

using Mode = KnowledgeBaseViewModel::Mode;

struct KnowledgeBaseAlertsTest : KnowledgeBaseFixture {
    // Owns the windows a test has opened. They are held by pointer, so a reference from show()
    // stays valid when the vector grows.
    std::vector<std::unique_ptr<KnowledgeBaseView>> views;

    void TearDown() override {
        // The windows go first, because they use services that the base fixture takes down.
        views.clear();
        KnowledgeBaseFixture::TearDown();
    }
    // Opens a window on one project and lets it load before returning. The window lives until
    // TearDown.
    KnowledgeBaseView& show(const std::string& projectId) {
        views.push_back(std::make_unique<KnowledgeBaseView>(
            services(&view), KnowledgeBaseViewModel::Arguments{projectId, Mode::documents, {}}));
        views.back()->resize(900, 600);
        views.back()->show();
        pump();
        return *views.back();
    }
    void pump() {
        // Finished background work can post events, and handling those can start more work, so one
        // pass may not be enough.
        for (int i = 0; i < 3; ++i) {
            settleAll();
            QCoreApplication::processEvents();
        }
    }
    static QStringList buttonNames(QMessageBox* box) {
        // Gives each button as object name and label, so that one comparison covers both which
        // buttons there are and what they say.
        QStringList out;
        // The platform's button layout decides the order on screen.
        for (auto* b : box->buttons()) out << b->objectName() + "=" + b->text();
        out.sort();
        return out;
    }
    // Clicks the button with that object name. If there is none, FAIL marks the test as failed but
    // leaves only this helper, so the caller goes on.
    static void press(QMessageBox* box, const QString& name) {
        for (auto* b : box->buttons())
            if (b->objectName() == name) return b->click();
        FAIL() << name.toStdString();
    }
};

TEST_F(KnowledgeBaseAlertsTest, TheRemovalConfirmationDeletesOnItsButtonAndEscapeKeepsTheDocument) {
    project(storeA, "A", false);
    const auto id = document(storeA, "Offer.pdf");
    manager->refresh();
    settleAll();
    auto& v = show(storeA);
    auto& st = v.model().state();
    EXPECT_EQ(v.alerts()->alert("kb-delete-alert"), nullptr);
    // Setting the target is all it takes to open the box. It is there at once, without a pump in
    // between.
    st.updateDialogs([&](auto& d) { d.pendingDelete = v.model().scope().documents().at(0); });
    auto* box = v.alerts()->alert("kb-delete-alert");
    ASSERT_NE(box, nullptr);
    EXPECT_EQ(box->text(), "Remove from document store?");
    EXPECT_EQ(buttonNames(box), (QStringList{"kb-alert-cancel=Cancel", "kb-delete-confirm=Remove"}));
    // Escape must act like Cancel: the target is cleared and the document stays.
    QTest::keyClick(box, Qt::Key_Escape);
    pump();
    EXPECT_FALSE(st.dialogs().pendingDelete);
    EXPECT_EQ(v.alerts()->alert("kb-delete-alert"), nullptr);
    EXPECT_EQ(store.listDocuments(storeA, std::nullopt).size(), 1u);

    st.updateDialogs([&](auto& d) { d.pendingDelete = v.model().scope().documents().at(0); });
    press(v.alerts()->alert("kb-delete-alert"), "kb-delete-confirm");
    // The target is cleared within the click itself, while the deletion is still on its way.
    EXPECT_FALSE(st.dialogs().pendingDelete);
    // Waits until the worker has done what was queued, since the document may still be listed
    // before that.
    blocking([&] {
        worker.sync();
        return 0;
    });
    pump();
    EXPECT_TRUE(store.listDocuments(storeA, std::nullopt).empty()) << id;
}

TEST_F(KnowledgeBaseAlertsTest, TheFolderDeletionAndTheRenamingQuestionOfferTheirButtons) {
    project(storeA, "A", false);
    store.createFolder(storeA, std::nullopt, kelvane::testing::folderName("Plans"), "F",
                       std::chrono::system_clock::now(), std::nullopt, std::nullopt, {}, std::nullopt);
    manager->refresh();
    settleAll();
    auto& v = show(storeA);
    auto& st = v.model().state();
    st.updateDialogs([&](auto& d) { d.folderToDelete = v.model().scope().folders().at(0); });
    auto* folderBox = v.alerts()->alert("kb-folder-delete-alert");
    ASSERT_NE(folderBox, nullptr);
    EXPECT_EQ(folderBox->text(), "Delete folder?");
    // The text names the folder, so the user sees which one would go with its contents.
    EXPECT_TRUE(folderBox->informativeText().startsWith("\"Plans\" and EVERYTHING inside"));
    EXPECT_EQ(buttonNames(folderBox),
              (QStringList{"kb-alert-cancel=Cancel", "kb-folder-delete-confirm=Delete Folder"}));
    // Cancelling clears the target and leaves the folder in the store.
    press(folderBox, "kb-alert-cancel");
    pump();
    EXPECT_FALSE(st.dialogs().folderToDelete);
    EXPECT_EQ(store.listFolders(storeA).size(), 1u);

    // These two documents are never stored. The question is decided by their file names, and the
    // ids serve to recognise them afterwards.
    KBDocument named;
    named.id = "d1";
    named.filename = "2024-03-01 - Rechnung.pdf";
    KBDocument plain;
    plain.id = "p1";
    plain.filename = "scan.pdf";
    std::vector<std::string> started;
    v.model().dialogs().hooks().kiUmbenennenStarten = [&](const std::vector<KBDocument>& docs) {
        for (const auto& d : docs) started.push_back(d.id);
    };
    // One name has the date form and the other does not. This mix brings up the question, with
    // both a button for all and one for the others.
    v.model().dialogs().requestAiRename({named, plain});
    auto* question = v.alerts()->alert("kb-rename-question");
    ASSERT_NE(question, nullptr);
    EXPECT_EQ(buttonNames(question), (QStringList{"kb-alert-cancel=Cancel", "kb-rename-all=Rename all again",
                                                  "kb-rename-others=Rename only the 1 other"}));
    press(question, "kb-rename-others");
    pump();
    // Only the file without the form is passed on.
    EXPECT_EQ(started, std::vector<std::string>{"p1"});
    EXPECT_FALSE(st.panel().kiUmbenennenFrage);
}

TEST_F(KnowledgeBaseAlertsTest, TheExportAlertsAndTheDropNoticeCloseAndClear) {
    project(storeA, "A", false);
    auto& v = show(storeA);
    auto& st = v.model().state();
    std::vector<std::filesystem::path> opened;
    // Replaced so that the Open button notes the path instead of starting a program.
    v.model().dialogs().environment().openFile = [&](const std::filesystem::path& p) { opened.push_back(p); };
    v.model().dialogs().exportFinished(KnowledgeBaseRecords::BelegExportErfolg{"/x/B.csv", std::nullopt, 0, 0, 2});
    auto* saved = v.alerts()->alert("kb-export-saved");
    ASSERT_NE(saved, nullptr);
    // The last number of the result is the row count, and of the path only the file name is shown.
    EXPECT_EQ(saved->informativeText(), "2 rows saved to “B.csv”.");
    EXPECT_EQ(buttonNames(saved),
              (QStringList{"kb-alert-ok=OK", "kb-export-open=Open", "kb-export-reveal=Show in File Manager"}));
    press(saved, "kb-export-open");
    pump();
    EXPECT_EQ(opened, std::vector<std::filesystem::path>{"/x/B.csv"});
    EXPECT_FALSE(st.fieldTable().belegExportErfolg);

    // Failures arrive through the same call as successes; the type passed decides which alert
    // opens.
    v.model().dialogs().exportFinished(KnowledgeBaseDialogs::ExportFehler{"The disk is full."});
    auto* failed = v.alerts()->alert("kb-export-failed");
    ASSERT_NE(failed, nullptr);
    EXPECT_EQ(failed->text(), "Export failed");
    EXPECT_EQ(failed->informativeText(), "The disk is full.");

    // The same notice is raised twice. It can open again only if closing it cleared the text from
    // the state the first time.
    for (int round = 0; round < 2; ++round) {
        st.updateDialogs([](auto& d) { d.smartDropHinweis = "Filed into the store."; });
        auto* notice = v.alerts()->alert("kb-drop-notice");
        ASSERT_NE(notice, nullptr) << round;
        EXPECT_EQ(notice->informativeText(), "Filed into the store.");
        press(notice, "kb-alert-ok");
        pump();
        EXPECT_FALSE(st.dialogs().smartDropHinweis);
    }
}

TEST_F(KnowledgeBaseAlertsTest, TheWindowsOwnSheetsShowInTheirSlots) {
    // Enters the sheets in a registry shared by the whole process, which is why they are removed
    // again at the end of the test.
    KnowledgeBaseAlerts::registerSheets();
    project(storeA, "A", false);
    auto& v = show(storeA);
    auto& st = v.model().state();
    st.updateSearch([](auto& s) { s.searchQuery = " rent "; });
    st.updateDialogs([](auto& d) { d.smartFolderNeu = true; });
    pump();
    auto* smart = v.sheetSlot("smart-folder-new")->dialog();
    ASSERT_NE(smart, nullptr);
    EXPECT_NE(qobject_cast<SmartFolderEditSheet*>(smart), nullptr);

    // The preview sheets are reached by name; until they exist the neutral view shows.
    KnowledgeBaseRecords::SourcePreviewTarget target;
    target.url = "/x/a.pdf";
    target.title = "a.pdf";
    target.page = 3;
    target.docId = "d";
    std::vector<QString> asked;
    {
        // Collects the names of views that are asked for but not registered. The block limits this
        // to the one preview.
        kelvane::testing::ExpectMissingViews unregistered([&asked](const QString& name) { asked.push_back(name); });
        st.updateSearch([&](auto& s) { s.searchPreview = std::any(target); });
        pump();
    }
    // The target's address ends in .pdf, and the PDF sheet is the only view asked for.
    EXPECT_EQ(asked, std::vector<QString>{"SourcePDFSheet"});
    auto* preview = v.sheetSlot("search-preview")->dialog();
    ASSERT_NE(preview, nullptr);
    EXPECT_EQ(preview->property("title").toString(), "a.pdf");
    EXPECT_EQ(preview->property("page").toInt(), 3);
    // The neutral view carries the missing sheet's name as its object name and takes over the
    // title and page.
    EXPECT_NE(preview->findChild<QWidget*>("SourcePDFSheet"), nullptr);
    for (const char* name : {"smart-folder-new", "search-preview", "image-document-editor"})
        KnowledgeBaseParts::shared().remove(name);
}

TEST_F(KnowledgeBaseAlertsTest, TheImageTextSheetShowsItsControlsAndCancelSavesNothing) {
    project(storeA, "A", false);
    const auto id = document(storeA, "photo.png", "A receipt from the bakery.");
    manager->refresh();
    settleAll();
    auto& v = show(storeA);
    ImageTextEditorSheet sheet(v.model().scope().documents().at(0), *manager, settings);
    EXPECT_GE(sheet.minimumWidth(), 640);
    EXPECT_GE(sheet.minimumHeight(), 460);
    auto* text = sheet.findChild<QPlainTextEdit*>("image-editor-text");
    auto* save = sheet.findChild<QPushButton*>("image-editor-save");
    ASSERT_NE(text, nullptr);
    ASSERT_NE(save, nullptr);
    ASSERT_NE(sheet.findChild<QPushButton*>("image-editor-regenerate"), nullptr);
    EXPECT_GE(text->minimumWidth(), 320);
    EXPECT_TRUE(save->isDefault());
    // Qt reads a single ampersand in a button's text as the mark of a shortcut key, so two are
    // needed to show one.
    EXPECT_EQ(save->text(), "Save && Re-index");
    // Loading may already be over at this point, so the disabled button is checked only while it
    // still runs.
    if (sheet.model().isLoading()) {
        EXPECT_FALSE(save->isEnabled());
    }
    // The sheet loads its text in the background, and pumping delivers the result to this thread.
    while (sheet.model().runningTasks() > 0) {
        pump();
        std::this_thread::yield();
    }
    EXPECT_FALSE(sheet.model().isLoading());
    EXPECT_EQ(text->toPlainText(), "A receipt from the bakery.");
    EXPECT_TRUE(save->isEnabled());
    // Text made of spaces alone counts as empty and cannot be saved.
    text->setPlainText("   ");
    EXPECT_FALSE(save->isEnabled());
    // Leaves a valid unsaved change, so that the cancel below has something to throw away.
    text->setPlainText("Changed");
    sheet.reject();
    pump();
    EXPECT_TRUE(sheet.model().isClosed());
    // Read from the manager and not from the sheet, which shows that the stored text was not
    // touched.
    EXPECT_EQ(manager->documentText(id), "A receipt from the bakery.");
}

}  // namespace
}  // namespace kelvane::testing
