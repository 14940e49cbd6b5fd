/*
 * These tests drive the info panel beside the document list through a real store: a selection goes
 * in, and the shown panel, its drafts and the stored texts are checked. The helpers for documents,
 * folders, selections and saving come from the fixture. What is typed lands first in a draft in
 * the window's state and reaches the store later, on a delay, on a switch, on hiding, on closing
 * or at quit. The delays run on the fixture's clock, so a test has to advance it and then call
 * settleSaves before it reads the store. A change made directly in the store shows in the window
 * after refresh.
 */
#include "Kelvane/knowledge/KnowledgeBaseManager.h"
#include "tests/support/StoredNames.h"
#include "Kelvane/knowledge/ui/list/DocumentContentArea.h"
#include "Kelvane/knowledge/ui/DocumentListModel.h"
#include "Kelvane/knowledge/ui/panel/DocumentPanel.h"
#include "Kelvane/knowledge/ui/panel/InfoPanel.h"
#include "Kelvane/knowledge/ui/KnowledgeBaseParts.h"
#include "Kelvane/ui/SavesAtQuit.h"
#include "KelvaneCore/services/FileSizeText.h"
#include "tests/Kelvane/knowledge/ui/InfoPanelFixture.h"
#include "tests/support/TypedValues.h"

#include <QApplication>
#include <QLabel>
#include <QPlainTextEdit>
#include <QScrollBar>

#include <gtest/gtest.h>

namespace kelvane::testing {
namespace {

using namespace std::chrono_literals;
using Kind = InfoPanelViewModel::PanelKind;

struct InfoPanelTest : InfoPanelFixture {};

// Each case sets documents, folder and host together and checks which of them wins. Selected
// documents beat the host, a folder beats a single document, and a host beats a folder when no
// document is selected. Ids, folders and hosts that match nothing end at the placeholder.
TEST_F(InfoPanelTest, TheSelectionPicksOnePanel) {
    const auto a = document(storeA, "a.pdf");
    const auto b = document(storeA, "b.pdf");
    const auto f = makeFolder("F");
    // This gives example.org one page in the store. The host cases need it, since a host without
    // pages falls to the empty panel, as the gone.example case shows.
    store.setDocumentSourceURL(document(storeA, "pricing.md"), "https://example.org/pricing");
    refresh();
    auto& panel = infoPanel();
    // The host stands first here but is the last argument of select, so a new case has to keep the
    // two orders apart.
    struct Case {
        const char* name;
        std::optional<std::string> host;
        std::set<std::string> ids;
        std::optional<std::string> folder;
        Kind kind;
        const char* shown;
    };
    const Case cases[] = {
        {"host with a document", "example.org", {a}, std::nullopt, Kind::document, "kb-panel-document"},
        {"host with two documents", "example.org", {a, b}, std::nullopt, Kind::multiSelection, "info-panel-multi"},
        {"host and folder, no documents", "example.org", {}, f, Kind::host, "info-panel-host"},
        {"folder and a document", std::nullopt, {a}, f, Kind::folder, "info-panel-folder"},
        {"an unknown id", std::nullopt, {"unknown"}, std::nullopt, Kind::empty, "kb-panel-placeholder"},
        {"two documents deleted while selected",
         std::nullopt,
         {"deleted", "removed"},
         std::nullopt,
         Kind::empty,
         "kb-panel-placeholder"},
        {"a folder that is gone", std::nullopt, {}, std::string("gone"), Kind::empty, "kb-panel-placeholder"},
        {"a website whose pages are gone", "gone.example", {}, std::nullopt, Kind::empty, "kb-panel-placeholder"},
    };
    // One panel serves all cases in turn, so each case also checks the change from the panel
    // before it, and a page left behind would show in the count of the stack's children.
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        select(c.ids, c.folder, c.host);
        EXPECT_EQ(panel.model().kind(), c.kind);
        // The check stops the test here, because the next line dereferences the current panel.
        ASSERT_TRUE(panel.current());
        EXPECT_EQ(panel.current()->objectName().toStdString(), c.shown);
        // Exactly one panel in the stack.
        EXPECT_EQ(panel.findChild<QWidget*>("kb-info-panel-stack")
                      ->findChildren<QWidget*>(QString(), Qt::FindDirectChildrenOnly)
                      .size(),
                  1);
    }
}

// The panel scrolled down to the folder's commands keeps its place through a moment in which
// it is taller (a row of the window above it shown and hidden again) or its page shorter (the
// folder's top built anew as its name changes): thrown back towards its top, the click a user
// aims at the delete button would land on what moved there.
TEST_F(InfoPanelTest, AScrolledPanelKeepsItsPlaceThroughAMomentsChange) {
    const auto f = makeFolder("Invoices");
    refresh();
    auto& panel = infoPanel();
    // The small height makes the folder's page longer than the panel, so there is something to
    // scroll.
    panel.resize(300, 260);
    select({}, f);
    QCoreApplication::processEvents();
    auto* bar = panel.verticalScrollBar();
    struct Case {
        const char* name;
        std::function<void()> moment;
    };
    const Case cases[] = {
        {"the panel taller for a moment",
         [&] {
             // At a height where the whole page fits, the scroll bar has no range left and Qt
             // clamps its value to 0. Shrinking the panel again does not bring the value back by
             // itself, so the panel has to restore it. The events between the two resizes let the
             // tall layout really happen.
             panel.resize(300, 2000);
             QCoreApplication::processEvents();
             panel.resize(300, 260);
         }},
        {"the folder's top built anew",
         [&] {
             // The name changes and the folder stays the same, so this counts as the same
             // selection and the place must hold.
             store.renameFolder(f, storeA, kelvane::testing::folderName("Invoices 2027"));
             refresh();
         }},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        // The button is looked up again for each case, since the case before may have had parts of
        // the page built anew.
        auto* trash = panel.findChild<QWidget*>(QStringLiteral("kb-panel-folder-delete"));
        ASSERT_TRUE(trash);
        panel.ensureWidgetVisible(trash);
        QCoreApplication::processEvents();
        const int place = bar->value();
        // A place of 0 would prove nothing, as a panel thrown back to its top would also pass.
        ASSERT_GT(place, 0) << "the panel does not scroll";
        c.moment();
        // A layout pass can post further events, so several rounds run before the final place is
        // read.
        for (int round = 0; round < 5; ++round) QCoreApplication::processEvents();
        EXPECT_EQ(bar->value(), place);
    }
    // Another selection's panel starts at its top.
    select({});
    // The empty selection in between makes the folder a new selection, although it is the one
    // shown before. The kept place must not outlive that change.
    select({}, f);
    EXPECT_EQ(bar->value(), 0);
}

// The note is saved 1500 ms after the edit, and the test checks both sides of that limit: nothing
// is stored at 1499 ms, and the text is there one millisecond later.
TEST_F(InfoPanelTest, TypingANoteSavesItOnce) {
    const auto a = document(storeA, "a.pdf");
    refresh();
    auto& panel = infoPanel();
    select({a});
    // Both edits fall on the same instant of the clock. The second replaces the first as the
    // draft, so "ab" is what gets stored.
    panel.model().editNote("a");
    panel.model().editNote("ab");
    clock.advance(1499ms);
    settleSaves();
    EXPECT_FALSE(scope().notesByDoc().contains(a));
    clock.advance(1ms);
    settleSaves();
    EXPECT_EQ(scope().notesByDoc().at(a), "ab");
    // Saving leaves the draft in place, so the editor does not go blank under the user.
    EXPECT_EQ(window().state().panel().panelNoteDraft, "ab");
}

TEST_F(InfoPanelTest, SwitchingSavesFirstThenLoadsAndClearsTheTagInput) {
    const auto a = document(storeA, "a.pdf");
    const auto b = document(storeA, "b.pdf");
    // B gets a stored note of its own, so that loading its draft can be told from merely clearing
    // A's.
    store.setNote(b, storeA, "b", "B's note", std::vector<float>{1.0f, 0.0f, 0.0f});
    refresh();
    auto& panel = infoPanel();
    select({a});
    panel.model().editNote("typed on a");
    panel.model().editSummary(*panel.model().panelDocument(), "summary of a");
    window().state().updatePanel([](auto& p) { p.panelTagInput = "half a tag"; });
    // 500 ms is short of the 1500 ms delay and the clock does not move again, so the saves found
    // below come from the switch and not from a timer that ran out.
    clock.advance(500ms);
    select({b});
    // The drafts are checked before settleSaves: the panel already shows B while A's texts may
    // still be on their way to the store.
    const auto& state = window().state().panel();
    EXPECT_EQ(state.panelNoteDocId, b);
    EXPECT_EQ(state.panelNoteDraft, "B's note");
    EXPECT_EQ(state.panelSummaryDraft, "");
    EXPECT_EQ(state.panelTagInput, "");
    settleSaves();
    // The texts must land on A, although B is the selected document by the time the saves are
    // settled.
    EXPECT_EQ(scope().notesByDoc().at(a), "typed on a");
    EXPECT_EQ(byId(a)->summary, "summary of a");
}

// Hiding treats the editors differently: both notes are saved at once, while the summary keeps its
// ordinary delay and is saved by the timer of the hidden panel.
TEST_F(InfoPanelTest, HidingSavesTheNotesAndLetsTheSummaryRunOut) {
    const auto a = document(storeA, "a.pdf");
    const auto f = makeFolder("F");
    refresh();
    auto& panel = infoPanel();
    // A folder with one document: the folder panel shows, the document's drafts load all the same.
    select({a}, f);
    panel.model().editNote("note");
    panel.model().editFolderNote("folder note");
    panel.model().editSummary(*panel.model().panelDocument(), "summary");
    panel.hide();
    settleSaves();
    // The clock has not moved since the edits, so hiding alone caused these two saves. For the
    // same reason the summary is still nullopt.
    EXPECT_EQ(scope().notesByDoc().at(a), "note");
    EXPECT_EQ(folderNamed("F")->notes, "folder note");
    EXPECT_EQ(byId(a)->summary, std::nullopt);
    // The full delay passes with the panel hidden, which shows that hiding neither stops the
    // summary's timer nor drops its draft.
    clock.advance(1500ms);
    settleSaves();
    EXPECT_EQ(byId(a)->summary, "summary");
}

// A panel that goes for good (its window closed) takes no timer along that could still
// save, and the quit closes no window: either way what was typed in the editors is saved.
TEST_F(InfoPanelTest, ClosingAndQuittingSaveNotesAndSummaryAtOnce) {
    // Each case leaves the panel in its own way, with a note, a folder's note and a summary still
    // unsaved. The clock is not advanced, so no delay can do the saving.
    struct Case {
        const char* name;
        std::function<void()> leave;
    };
    const std::vector<Case> cases{
        {"closing",
         [&] {
             // Dropping the panel has to start the saves itself; settleSaves then lets them
             // finish.
             panels.clear();
             settleSaves();
         }},
        {"quitting",
         [&] {
             SavesAtQuit::saveAll();
             // As the held quit waits for them before it closes the store.
             for (int round = 0; round < 5000 && SavesAtQuit::anyBusy(); ++round) {
                 MainExecutor::shared().drain();
                 // Only queued calls are delivered here, so a save's answer can arrive while other
                 // kinds of posted events stay waiting.
                 QCoreApplication::sendPostedEvents(nullptr, QEvent::MetaCall);
                 std::this_thread::sleep_for(1ms);
             }
         }},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        // The case's name is part of the file's and the folder's name, so the second case cannot
        // pass on what the first one stored.
        const auto a = document(storeA, std::string(c.name) + ".pdf");
        const auto f = makeFolder(std::string("F ") + c.name);
        refresh();
        auto& panel = infoPanel();
        select({a}, f);
        panel.model().editNote("note");
        panel.model().editFolderNote("folder note");
        panel.model().editSummary(*panel.model().panelDocument(), "summary");
        c.leave();
        const std::string folder = std::string("F ") + c.name;
        EXPECT_EQ(byId(a)->summary, "summary");
        EXPECT_EQ(store.notesByDocument(storeA)[a], "note");
        EXPECT_EQ(folderNamed(folder)->notes, "folder note");
        // Quitting leaves the panel open, so it is closed here before the next case makes its own.
        // After the closing case there is nothing left to clear.
        panels.clear();
        settleSaves();
    }
}

TEST_F(InfoPanelTest, ASummaryArrivesIntoAnEmptyDraftOnly) {
    const auto a = document(storeA, "a.pdf");
    const auto b = document(storeA, "b.pdf");
    refresh();
    auto& panel = infoPanel();
    select({a});
    // The analysis is stored while the panel shows A with an empty draft, and the refresh brings
    // its summary into the editor without a new selection.
    store.setDocumentAnalysis(a, storeA, typed("From the analysis"), std::nullopt);
    refresh();
    EXPECT_EQ(window().state().panel().panelSummaryDraft, "From the analysis");

    select({b});
    // The draft is typed but not saved yet when the analysis arrives. The typed text wins,
    // otherwise the refresh would wipe out what the user is writing.
    panel.model().editSummary(*panel.model().panelDocument(), "Mine");
    store.setDocumentAnalysis(b, storeA, typed("From the analysis"), std::nullopt);
    refresh();
    EXPECT_EQ(window().state().panel().panelSummaryDraft, "Mine");
}

TEST_F(InfoPanelTest, ANoteChangedElsewhereIsNotWrittenBack) {
    const auto a = document(storeA, "a.pdf");
    const auto b = document(storeA, "b.pdf");
    store.setNote(a, storeA, "a", "old", std::vector<float>{1.0f, 0.0f, 0.0f});
    refresh();
    // The call is made for its effect: the panel has to exist for the selection to load a draft.
    infoPanel();
    select({a});
    // Another sheet (or the API) stores a newer note while the panel shows the old one.
    store.setNote(a, storeA, "a", "newer", std::vector<float>{1.0f, 0.0f, 0.0f});
    refresh();
    // Nothing was typed, so the draft follows the store from "old" to "newer". An edited draft
    // would have to stay.
    EXPECT_EQ(window().state().panel().panelNoteDraft, "newer");
    // Leaving A saves what is pending. Were the untouched draft taken for an edit, or had it
    // stayed at "old", this switch could overwrite the newer note.
    select({b});
    settleSaves();
    EXPECT_EQ(scope().notesByDoc().at(a), "newer");
}

// A note the store refuses (the database takes no write, as on a full disk) is told under the
// editor, stays the document's draft also after the panel showed another document, and is
// saved by itself once the store takes writes again; a summary and a folder's note the same.
TEST_F(InfoPanelTest, ATextTheStoreRefusesIsToldKeptAndSavedOnceThereIsRoom) {
    const auto a = document(storeA, "a.pdf");
    const auto b = document(storeA, "b.pdf");
    const auto f = makeFolder("F");
    refresh();
    auto& panel = infoPanel();
    select({a});
    auto* note = panel.findChild<QPlainTextEdit*>("kb-panel-note");
    auto* noteLine = panel.findChild<QLabel*>("kb-panel-note-unsaved");
    auto* summaryLine = panel.findChild<QLabel*>("kb-panel-summary-unsaved");
    ASSERT_TRUE(note && noteLine && summaryLine);
    EXPECT_TRUE(noteLine->isHidden());

    // Three tables times three kinds of change give nine triggers, such as
    // full_document_notes_INSERT. RAISE(ABORT) makes each such statement fail with the given
    // message while reading still works. The matching DROP statements are gathered in the same
    // loop, so both lists keep the same names.
    std::string full, room;
    for (const char* table : {"document_notes", "kb_documents", "kb_folders"})
        for (const char* change : {"INSERT", "UPDATE", "DELETE"}) {
            const std::string name = std::string("full_") + table + "_" + change;
            full += "CREATE TRIGGER " + name + " BEFORE " + change + " ON " + table +
                    " BEGIN SELECT RAISE(ABORT, 'database or disk is full'); END; ";
            room += "DROP TRIGGER " + name + "; ";
        }
    execSQL(full);
    // The text is set in the editor widget and not through the model, so the way from the widget
    // to the draft is covered too.
    note->setPlainText("typed on a full disk");
    panel.model().editSummary(*panel.model().panelDocument(), "summary on a full disk");
    clock.advance(1500ms);
    settleSaves();
    EXPECT_FALSE(scope().notesByDoc().contains(a));
    EXPECT_FALSE(noteLine->isHidden());
    // Only the start of the line is compared, since the reason after the colon is not part of what
    // this test fixes.
    EXPECT_TRUE(noteLine->text().startsWith("The note is not saved yet: ")) << noteLine->text().toStdString();
    EXPECT_TRUE(summaryLine->text().startsWith("The summary is not saved yet: ")) << summaryLine->text().toStdString();
    EXPECT_EQ(note->toPlainText(), QStringLiteral("typed on a full disk"));

    // Away and back: the text is still the draft, not the stored (empty) note.
    select({b});
    settleSaves();
    // The refused text belongs to A alone: B shows its own empty note and no warning.
    EXPECT_EQ(note->toPlainText(), QStringLiteral(""));
    EXPECT_TRUE(noteLine->isHidden());
    select({a});
    settleSaves();
    EXPECT_EQ(note->toPlainText(), QStringLiteral("typed on a full disk"));
    EXPECT_FALSE(noteLine->isHidden());

    // A folder's note on the same full disk.
    select({a}, f);
    // With a folder and one document selected the folder's panel is the one shown, so its warning
    // is read from the model.
    panel.model().editFolderNote("folder note on a full disk");
    clock.advance(1500ms);
    settleSaves();
    EXPECT_TRUE(panel.model().folderNoteUnsavedLine().startsWith("The folder's note is not saved yet: "));

    execSQL(room);
    // Nothing is typed after the triggers are dropped, so the saves found below come from the
    // panel trying again by itself within these 5000 ms.
    clock.advance(5000ms);
    settleSaves();
    EXPECT_EQ(scope().notesByDoc().at(a), "typed on a full disk");
    EXPECT_EQ(byId(a)->summary, "summary on a full disk");
    EXPECT_EQ(folderNamed("F")->notes, "folder note on a full disk");
    // All three warnings must go once the texts are stored, or the user would be told of a loss
    // that is over.
    EXPECT_TRUE(noteLine->isHidden());
    EXPECT_TRUE(summaryLine->isHidden());
    EXPECT_TRUE(panel.model().folderNoteUnsavedLine().isEmpty());
}

TEST_F(InfoPanelTest, TheEmptyPanelCountsWhatTheFiltersLetThrough) {
    auto& panel = infoPanel();
    auto* empty = panel.findChild<EmptyPanel*>();
    ASSERT_TRUE(empty);
    EXPECT_EQ(empty->countLine().toStdString(), "0 files · 0 bytes");

    const auto a = document(storeA, "a.pdf");
    document(storeA, "b.pdf");
    const auto inside = document(storeA, "c.pdf");
    const auto f = makeFolder("F");
    store.setDocumentFolder(inside, f);
    const auto paid = store.createTag(kelvane::testing::tagName("paid"), std::nullopt);
    store.setTag(a, paid.id, true);
    refresh();
    // The panel is looked up again because the refresh may have replaced it. The check guards the
    // calls below.
    empty = panel.findChild<EmptyPanel*>();
    ASSERT_TRUE(empty);
    // Each test document has 10 bytes.
    EXPECT_EQ(empty->countLine().toStdString(), "3 files · " + fileSizeText(30));
    // The tag is on a.pdf alone, so one file of 10 bytes is left and the word turns to the
    // singular "file".
    window().setSelectedTagIds({paid.id});
    EXPECT_EQ(empty->countLine().toStdString(), "1 file · " + fileSizeText(10));
    window().setSelectedTagIds({});
    // Another open folder counts the whole store still.
    window().state().updateSelection([&](auto& s) { s.iconViewFolderId = f; });
    EXPECT_EQ(empty->countLine().toStdString(), "3 files · " + fileSizeText(30));
}

// With a search typed the list shows its hits, whatever the tag filter lets through: the
// panel counts those rows.
TEST_F(InfoPanelTest, TheEmptyPanelCountsTheRowsASearchLists) {
    const auto a = document(storeA, "a.pdf");
    const auto b = document(storeA, "b.pdf");
    document(storeA, "c.pdf");
    const auto paid = store.createTag(kelvane::testing::tagName("paid"), std::nullopt);
    store.setTag(a, paid.id, true);
    refresh();
    auto& panel = infoPanel();
    window().setSelectedTagIds({paid.id});
    auto* empty = panel.findChild<EmptyPanel*>();
    ASSERT_TRUE(empty);
    EXPECT_EQ(empty->countLine().toStdString(), "1 file · " + fileSizeText(10));
    // A hit needs no more than its document's id here, as the list is built from the ids of the
    // chunks.
    const auto hit = [](const std::string& id) {
        KBRetrievedChunk chunk;
        chunk.docId = id;
        return chunk;
    };
    window().state().updateSearch([&](auto& s) {
        s.searchQuery = "lease";
        // Three hits name two documents, as b was found twice. The list makes one row per
        // document, so the panel counts 2 files and 20 bytes. B does not carry the selected tag
        // and is counted all the same.
        s.searchResults = {hit(a), hit(b), hit(b)};
    });
    EXPECT_EQ(panel.model().list().listedDocuments().size(), 2u);
    EXPECT_EQ(empty->countLine().toStdString(), "2 files · " + fileSizeText(20));
    // With the query and its results gone the tag filter, which stayed set throughout, decides
    // again, and the count returns to 1.
    window().state().updateSearch([&](auto& s) {
        s.searchQuery.clear();
        s.searchResults.clear();
    });
    EXPECT_EQ(empty->countLine().toStdString(), "1 file · " + fileSizeText(10));
}

TEST_F(InfoPanelTest, TheHandleIsANineWideStripWithTheSplitCursor) {
    auto& w = open(storeA);
    // The handle and the box are looked for only once the window says that it shows the info
    // panel.
    ASSERT_TRUE(w.showInfoPanel());
    DocumentContentArea area(w);
    auto* handle = area.findChild<QWidget*>("kb-info-panel-handle");
    ASSERT_TRUE(handle);
    EXPECT_EQ(handle->width(), 9);
    EXPECT_EQ(handle->cursor().shape(), Qt::SplitHCursor);
    auto* box = area.findChild<QWidget*>("kb-info-panel-box");
    ASSERT_TRUE(box);
    EXPECT_TRUE(box->findChild<InfoPanel*>());
}

}  // namespace
}  // namespace kelvane::testing
