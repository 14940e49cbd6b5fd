// The files area's keyboard and click commands on a real window with synthetic key events:
// moves in the icon, column and list views, expanding and collapsing folder rows, the file
// commands with Ctrl for the other platform's Command key and their gate, an open preview
// following the arrows, and the files area's clear, Select All and move hooks.
#include "Kelvane/knowledge/ui/list/DocumentKeyCommands.h"
#include "Kelvane/knowledge/ui/list/DocumentClipboard.h"
#include "Kelvane/knowledge/ui/list/DocumentCommands.h"
#include "Kelvane/knowledge/ui/list/DocumentKeys.h"
#include "Kelvane/knowledge/ui/DocumentListModel.h"
#include "Kelvane/knowledge/ui/KnowledgeBaseState.h"
#include "Kelvane/knowledge/ui/list/PreviewController.h"
#include "Kelvane/windowstate/MainViewState.h"
#include "tests/Kelvane/knowledge/ui/KnowledgeBaseFixture.h"

#include <QApplication>
#include <QClipboard>
#include <QDialog>
#include <QKeyEvent>
#include <QLineEdit>
#include <QTest>
#include <QVBoxLayout>

#include <fstream>
#include <gtest/gtest.h>

namespace kelvane::testing {
namespace {

using Ids = std::set<std::string>;
using Role = DocumentListModel::ShareRole;

// Keys reach the code under test by two routes: press() goes through the monitor's handler, as the
// application filter does, while shortcut() calls handleFileShortcut directly so that its optional
// result can be checked. Both work on the one view model state that tests prepare with select(),
// mode() and the update calls, and read back through sel(). A test can change shift and role
// between two keys without rebuilding anything, because the hooks read them at the time of the
// call.
struct DocumentKeyCommandsTest : KnowledgeBaseFixture {
    PreviewController preview;
    QWidget host;
    QLineEdit* field = nullptr;
    QWidget* area = nullptr;
    KnowledgeBaseViewModel* window = nullptr;
    std::unique_ptr<DocumentListModel> list;
    std::unique_ptr<DocumentCommands> commands;
    std::unique_ptr<DocumentKeyMonitor> monitor;
    std::unique_ptr<DocumentKeyCommands> keys;
    // Read by the heldModifiers hook. The modifiers given to press() travel in the event and do
    // not set this flag, so a test of Shift with the arrows has to set it here.
    bool shift = false;
    // Empty means that the shareRole hook reports no role, which the tests use for the normal case
    // with full rights. Role::read makes the user a reader.
    std::optional<Role> role;
    // Real files on disk for documents a and b. f1, f2 and g1 get no source path, which the
    // preview tests use as the case of a document without a file.
    std::filesystem::path fileA, fileB;

    // The order matters: the project has to be selected and settled before its window is opened,
    // and list, commands, monitor and keys are each built from objects made before them. The
    // documents and folders are set last, when everything that works on them is in place.
    void SetUp() override {
        KnowledgeBaseFixture::SetUp();
        project(storeA, "Alpha", false);
        manager->selectProject(storeA);
        settleAll();
        auto* v = new QVBoxLayout(&host);
        field = new QLineEdit(&host);
        area = new QWidget(&host);
        area->setMinimumSize(200, 100);
        v->addWidget(field);
        v->addWidget(area);
        window = &open(storeA);
        // Registration and window handle tie the shared view state to this host. TearDown has to
        // undo it, as the registration would otherwise outlast the test.
        MainViewState::registerState(view);
        view.setWindow(static_cast<WindowHandle>(&host));
        window->setHostWindow(&host);
        host.show();
        list = std::make_unique<DocumentListModel>(*window, &worker);
        list->hooks().shareRole = [this] { return role; };
        commands = std::make_unique<DocumentCommands>(*list, &worker);
        monitor = std::make_unique<DocumentKeyMonitor>(*window, *area, &preview);
        keys = std::make_unique<DocumentKeyCommands>(*list, *commands, monitor->handler(), &preview);
        // Replaces the source of the held modifiers with the flag, so that the result does not
        // depend on a key held on the machine that runs the test.
        keys->heldModifiers = [this] { return shift ? Qt::ShiftModifier : Qt::NoModifier; };
        keys->attachFilesArea(area);
        fileA = home.path() / "a.txt";
        fileB = home.path() / "b.txt";
        std::ofstream(fileA) << "a";
        std::ofstream(fileB) << "b";
        // Folders F (with G inside), E (empty); documents: a, b at the top, f1, f2 in F, g1 in G.
        window->scope().folders.set({folder("F", std::nullopt), folder("G", "F"), folder("E", std::nullopt)});
        // The minutes fall from 5 to 1, and newer documents come first, so the display order a, b,
        // f1, f2, g1 equals the order in this vector. Tests that address a document by index count
        // on it: 0 is a, 1 is b, 2 is f1.
        window->scope().documents.set({doc("a", std::nullopt, 5, fileA), doc("b", std::nullopt, 4, fileB),
                                       doc("f1", "F", 3), doc("f2", "F", 2), doc("g1", "G", 1)});
        // The commands depend on where the focus is, so the host is made active and the area
        // focused here. Processing the events delivers what showing and focusing have queued
        // before the test body starts.
        QApplication::setActiveWindow(&host);
        area->setFocus();
        QCoreApplication::processEvents();
    }
    // Takes the objects down in the reverse order of SetUp, because keys refers to the list, the
    // commands and the monitor's handler, and must be gone before them. The view is unregistered
    // and pending work settled before the base fixture removes what they use.
    void TearDown() override {
        keys.reset();
        monitor.reset();
        commands.reset();
        list.reset();
        // The window is null in a test that showed no preview.
        if (preview.window()) delete preview.window();
        MainViewState::unregisterState(view);
        settleAll();
        KnowledgeBaseFixture::TearDown();
    }
    // The minutes count from the zero point of Date, so a larger number is a newer document and
    // comes earlier in the display order. Without a path, sourcePath stays unset.
    static KBDocument doc(const std::string& id, std::optional<std::string> folder, int minutes,
                          std::optional<std::filesystem::path> path = std::nullopt) {
        KBDocument d;
        d.id = id;
        d.projectId = storeA;
        d.filename = id + ".pdf";
        d.folderId = std::move(folder);
        if (path) d.sourcePath = path->string();
        d.addedAt = Date{} + std::chrono::minutes(minutes);
        return d;
    }
    // Hides the base fixture's function of the same name and adds the project id, so that the
    // folder belongs to the store this fixture opens.
    static KBFolder folder(const std::string& id, std::optional<std::string> parent) {
        auto f = KnowledgeBaseFixture::folder(id, std::move(parent));
        f.projectId = storeA;
        return f;
    }
    const KnowledgeBaseState::Selection& sel() const { return window->state().selection(); }
    // Sets all three fields at once: an anchor or folder that is left out is cleared, not kept. So
    // select({}) leaves nothing selected, while the expanded folders, the column path and the icon
    // view's folder stay as they were.
    void select(Ids ids, std::optional<std::string> anchor = std::nullopt,
                std::optional<std::string> folderId = std::nullopt) {
        window->state().updateSelection([&](auto& s) {
            s.selectedDocIds = std::move(ids);
            s.selectionAnchorId = std::move(anchor);
            s.selectedFolderId = std::move(folderId);
        });
    }
    void mode(const std::string& raw) { view.setKbViewMode(raw); }
    //! A key press as the application filter hands it on.
    bool press(Qt::Key key, Qt::KeyboardModifiers modifiers = {}, QWidget* to = nullptr) {
        QKeyEvent event(QEvent::KeyPress, key, modifiers, QString());
        return monitor->handler().handleKeyEvent(to ? to : area, event);
    }
    // The result has to be read as an optional: true means the key was handled, and no value means
    // it goes on to others. EXPECT_FALSE on it therefore checks that there is no value; an
    // optional holding false would fail the check.
    std::optional<bool> shortcut(Qt::Key key, Qt::KeyboardModifiers modifiers = {}) {
        QKeyEvent event(QEvent::KeyPress, key, modifiers, QString());
        return keys->handleFileShortcut(event);
    }
};

TEST_F(DocumentKeyCommandsTest, IconViewMovesThroughTheOpenFolderAndShiftAddsOn) {
    mode("icons");
    // a is newer than b: the order is a, b at the top level.
    press(Qt::Key_Down);
    EXPECT_EQ(sel().selectedDocIds, Ids{"a"});
    EXPECT_EQ(sel().selectionAnchorId, "a");
    EXPECT_EQ(sel().scrollToDocId, "a");
    select({});
    // With nothing selected, Down starts at the first document and Up at the last, so Up gives b
    // here where Down gave a.
    press(Qt::Key_Up);
    EXPECT_EQ(sel().selectedDocIds, Ids{"b"});
    press(Qt::Key_Down);  // the last stays
    EXPECT_EQ(sel().selectedDocIds, Ids{"b"});
    press(Qt::Key_Left);  // back like up
    EXPECT_EQ(sel().selectedDocIds, Ids{"a"});
    press(Qt::Key_Right);  // forward like down
    EXPECT_EQ(sel().selectedDocIds, Ids{"b"});

    // With Shift held, each step adds the document it reaches and moves the anchor there: the
    // first Down selects f1, the second adds f2 and leaves the anchor on f2.
    shift = true;
    window->state().updateSelection([](auto& s) { s.iconViewFolderId = "F"; });
    select({});
    press(Qt::Key_Down);
    press(Qt::Key_Down);
    EXPECT_EQ(sel().selectedDocIds, (Ids{"f1", "f2"}));
    EXPECT_EQ(sel().selectionAnchorId, "f2");
    // Up goes from the anchor f2 back to f1, which is already selected, so the anchor moves while
    // the set stays the same.
    press(Qt::Key_Up);
    EXPECT_EQ(sel().selectedDocIds, (Ids{"f1", "f2"})) << "an arrow never removes a document";
    EXPECT_EQ(sel().selectionAnchorId, "f1");

    shift = false;
    window->state().updateSelection([](auto& s) { s.iconViewFolderId = "E"; });
    select({});
    press(Qt::Key_Down);
    EXPECT_TRUE(sel().selectedDocIds.empty()) << "an empty folder changes nothing";
}

TEST_F(DocumentKeyCommandsTest, ColumnViewFollowsTheLastColumnOrTheCurrentDocumentsFolder) {
    mode("columns");
    // The path ends in G, so with nothing selected Down takes G's first document, g1, and not one
    // of F's.
    window->state().updateSelection([](auto& s) { s.columnPath = {"F", "G"}; });
    press(Qt::Key_Down);
    EXPECT_EQ(sel().selectedDocIds, Ids{"g1"});
    // The column path still ends in G, but the selected f1 lies in F, so its own folder decides
    // and Down leads to f2.
    select({"f1"}, "f1");
    press(Qt::Key_Down);
    EXPECT_EQ(sel().selectedDocIds, Ids{"f2"});
}

TEST_F(DocumentKeyCommandsTest, ListRowsSelectOneRowSkippingPlaceholders) {
    mode("list");
    // Expanding the empty folder E gives it a placeholder row, which lies between E and F.
    window->state().updateSelection([](auto& s) { s.expandedFolders = {"E"}; });
    // Stays on for the whole test: in the icon view Shift would collect the documents, and here
    // each step has to replace the selection.
    shift = true;
    // Rows: E, (E's placeholder), F, a, b: folders first, by name.
    press(Qt::Key_Down);
    EXPECT_EQ(sel().selectedFolderId, "E");
    EXPECT_TRUE(sel().selectedDocIds.empty());
    press(Qt::Key_Down);
    EXPECT_EQ(sel().selectedFolderId, "F") << "the placeholder is skipped";
    press(Qt::Key_Down);
    EXPECT_EQ(sel().selectedDocIds, Ids{"a"});
    EXPECT_FALSE(sel().selectedFolderId);
    press(Qt::Key_Down);
    EXPECT_EQ(sel().selectedDocIds, Ids{"b"}) << "Shift does not extend in the list";
    press(Qt::Key_Down);
    EXPECT_EQ(sel().selectedDocIds, Ids{"b"}) << "the last row again";
    // The anchor b is already on the last row, so the move has nowhere to go, yet it still leaves
    // b as the single selected document.
    select({"a", "b"}, "b");
    press(Qt::Key_Down);
    EXPECT_EQ(sel().selectedDocIds, Ids{"b"}) << "a multiple selection collapses";

    // Only placeholders after the current row: nothing changes.
    window->scope().documents.set({});
    // E is still expanded from the start of the test, so the rows are now E and its placeholder.
    // Down from E finds no further row that can be selected.
    window->scope().folders.set({folder("E", std::nullopt)});
    select({}, std::nullopt, "E");
    press(Qt::Key_Down);
    EXPECT_EQ(sel().selectedFolderId, "E");
}

TEST_F(DocumentKeyCommandsTest, ListFoldersExpandStepInCollapseAndClimb) {
    mode("list");
    select({}, std::nullopt, "F");
    // Right takes two presses to get inside: the first expands F and keeps it selected, the second
    // moves to its first row. That row is G, since folders come before f1 and f2.
    press(Qt::Key_Right);
    EXPECT_TRUE(sel().expandedFolders.contains("F"));
    EXPECT_EQ(sel().selectedFolderId, "F");
    press(Qt::Key_Right);
    EXPECT_EQ(sel().selectedFolderId, "G") << "steps into the folder's first row";
    press(Qt::Key_Left);
    EXPECT_EQ(sel().selectedFolderId, "F") << "a collapsed subfolder climbs to its parent";
    // The same key does something else than on G: F is expanded, so Left collapses it and stays on
    // it. Only a press on a collapsed folder climbs, and F has no parent to climb to.
    press(Qt::Key_Left);
    EXPECT_FALSE(sel().expandedFolders.contains("F"));
    EXPECT_EQ(sel().selectedFolderId, "F");
    press(Qt::Key_Left);
    EXPECT_EQ(sel().selectedFolderId, "F") << "a collapsed top-level folder stays";

    // F was collapsed above, so f1 has no visible row now. Left still climbs to F, and it clears
    // the document and its anchor because a folder and documents are not selected together by the
    // arrows.
    select({"f1"}, "f1");
    press(Qt::Key_Left);
    EXPECT_TRUE(sel().selectedDocIds.empty());
    EXPECT_FALSE(sel().selectionAnchorId);
    EXPECT_EQ(sel().selectedFolderId, "F");
    select({"a"}, "a");
    press(Qt::Key_Left);
    EXPECT_EQ(sel().selectedDocIds, Ids{"a"}) << "a top-level document is unaffected";
}

TEST_F(DocumentKeyCommandsTest, ReturnRenamesOneDocumentOnly) {
    mode("list");
    // The file commands are refused unless this flag is set, so without it the cases expected to
    // be handled would fail for a reason that has nothing to do with their key.
    window->state().updateSelection([](auto& s) { s.filesAreaFocused = true; });
    const struct {
        const char* name;
        Ids selected;
        std::optional<Role> role;
        bool renameOpen;
        Qt::Key key;
        Qt::KeyboardModifiers mods;
        bool handled;
    } cases[] = {
        {"one document", {"a"}, std::nullopt, false, Qt::Key_Return, {}, true},
        {"keypad Enter", {"a"}, std::nullopt, false, Qt::Key_Enter, {}, true},
        {"with Ctrl", {"a"}, std::nullopt, false, Qt::Key_Return, Qt::ControlModifier, true},
        {"two documents", {"a", "b"}, std::nullopt, false, Qt::Key_Return, {}, false},
        {"a field open", {"a"}, std::nullopt, true, Qt::Key_Return, {}, false},
        {"reader", {"a"}, Role::read, false, Qt::Key_Return, {}, false},
        {"Shift+Return", {"a"}, std::nullopt, false, Qt::Key_Return, Qt::ShiftModifier, false},
        {"Alt+Return", {"a"}, std::nullopt, false, Qt::Key_Return, Qt::AltModifier, false},
        {"Backspace alone", {"a"}, std::nullopt, false, Qt::Key_Backspace, {}, false},
    };
    for (const auto& c : cases) {
        role = c.role;
        select(c.selected, *c.selected.begin());
        // Sets the field both ways, so no case inherits a field from the one before. The open
        // field is on b and not on a, so that a rename wrongly started on a would show in the
        // check below.
        window->state().updateRename(
            [&](auto& r) { r.inlineRenameDocId = c.renameOpen ? std::optional<std::string>("b") : std::nullopt; });
        EXPECT_EQ(shortcut(c.key, c.mods), c.handled ? std::optional(true) : std::nullopt) << c.name;
        // Compares two truths: the rename of a has started exactly when the key was handled. For
        // the case with an open field this also shows that the field did not move from b to a.
        EXPECT_EQ(window->state().rename().inlineRenameDocId == std::optional<std::string>("a"), c.handled) << c.name;
        window->state().updateRename([](auto& r) { r.inlineRenameDocId.reset(); });
    }
    // Covers the whole table, above all Backspace without Ctrl, which must not ask for a deletion.
    EXPECT_FALSE(window->state().dialogs().pendingDelete);
}

TEST_F(DocumentKeyCommandsTest, CtrlCommandsActOnTheSelection) {
    window->state().updateSelection([](auto& s) { s.filesAreaFocused = true; });
    mode("list");
    // Ctrl+O on a folder: swallowed, nothing opens in the list; the icon view opens it.
    select({}, std::nullopt, "F");
    // The key counts as handled although nothing changes, so it does not travel on to another
    // receiver.
    EXPECT_EQ(shortcut(Qt::Key_O, Qt::ControlModifier), std::optional(true));
    EXPECT_FALSE(sel().iconViewFolderId);
    mode("icons");
    EXPECT_EQ(shortcut(Qt::Key_O, Qt::ControlModifier), std::optional(true));
    EXPECT_EQ(sel().iconViewFolderId, "F");
    select({});
    // select({}) clears the folder selection but not iconViewFolderId, so the icon view still
    // shows F. With nothing selected there is nothing to open, and the key is passed on.
    EXPECT_FALSE(shortcut(Qt::Key_O, Qt::ControlModifier));
    EXPECT_FALSE(shortcut(Qt::Key_C, Qt::ControlModifier)) << "nothing to copy";
    EXPECT_FALSE(shortcut(Qt::Key_C, Qt::ControlModifier | Qt::MetaModifier));

    // Ctrl+Shift+N: the new-folder sheet for the folder shown.
    EXPECT_EQ(shortcut(Qt::Key_N, Qt::ControlModifier | Qt::ShiftModifier), std::optional(true));
    ASSERT_TRUE(window->state().dialogs().folderSheetTarget);
    // The parent is F because the Ctrl+O above opened it in the icon view; no folder is selected
    // at this point.
    EXPECT_EQ(window->state().dialogs().folderSheetTarget->parentId, std::optional<std::string>("F"));

    // Ctrl+C, then Ctrl+V with nothing selected pastes.
    DocumentClipboard::shared().content.reset();
    select({"a"}, "a");
    EXPECT_EQ(shortcut(Qt::Key_C, Qt::ControlModifier), std::optional(true));
    MainExecutor::shared().drain();
    // The copy is finished by the worker and the main executor in turns, so each round lets the
    // worker run and then takes up what it handed over. The limit of 100 rounds makes a copy that
    // yields nothing end in the ASSERT below and not in an endless loop.
    for (int i = 0; i < 100 && !DocumentClipboard::shared().content; ++i) {
        worker.sync();
        MainExecutor::shared().drain();
    }
    ASSERT_TRUE(DocumentClipboard::shared().content);
    select({});
    EXPECT_EQ(shortcut(Qt::Key_V, Qt::ControlModifier), std::optional(true));
    // Plain text on the system clipboard gives the paste no documents to work with, so the key is
    // reported as not handled.
    QGuiApplication::clipboard()->setText("text only");
    EXPECT_FALSE(shortcut(Qt::Key_V, Qt::ControlModifier)) << "a failed paste is not handled";

    // Ctrl+Delete and Ctrl+Backspace ask to delete.
    for (const auto key : {Qt::Key_Delete, Qt::Key_Backspace}) {
        // Without the reset, the request left by Ctrl+Delete would satisfy the check for
        // Ctrl+Backspace.
        window->state().updateDialogs([](auto& d) { d.pendingDelete.reset(); });
        select({"b"}, "b");
        EXPECT_EQ(shortcut(key, Qt::ControlModifier), std::optional(true));
        ASSERT_TRUE(window->state().dialogs().pendingDelete);
        EXPECT_EQ(window->state().dialogs().pendingDelete->id, "b");
    }
    // A reader deletes nothing and duplicates nothing.
    role = Role::read;
    window->state().updateDialogs([](auto& d) { d.pendingDelete.reset(); });
    // b is still selected from the loop, so the role alone stops the deletion. The two keys differ
    // for a reader: Ctrl+Delete is swallowed without asking, while Ctrl+D is passed on.
    EXPECT_EQ(shortcut(Qt::Key_Delete, Qt::ControlModifier), std::optional(true));
    EXPECT_FALSE(window->state().dialogs().pendingDelete);
    EXPECT_FALSE(shortcut(Qt::Key_D, Qt::ControlModifier));
}

// All selected, then a search typed that lists one of them: Ctrl+Delete asks about that one.
TEST_F(DocumentKeyCommandsTest, ASearchTypedOverASelectionDeletesTheListedRows) {
    window->state().updateSelection([](auto& s) { s.filesAreaFocused = true; });
    mode("list");
    select({"a", "b"}, "a");
    KBRetrievedChunk hit;
    hit.docId = "b";
    // The search is set after the selection and leaves it untouched, so a and b are both still
    // selected. The command has to narrow them to the rows listed: {a, b} and the result {b} leave
    // b.
    window->state().updateSearch([&](auto& s) {
        s.searchQuery = "b";
        s.searchResults = {hit};
    });
    EXPECT_EQ(shortcut(Qt::Key_Delete, Qt::ControlModifier), std::optional(true));
    ASSERT_TRUE(window->state().dialogs().pendingDelete);
    EXPECT_EQ(window->state().dialogs().pendingDelete->id, "b");
    // A single document goes into pendingDelete alone; the list for several stays empty.
    EXPECT_TRUE(window->state().dialogs().pendingDeleteDocs.empty());
}

TEST_F(DocumentKeyCommandsTest, NothingIsHandledWithoutFocusInATextFieldOrUnderADialog) {
    select({"a"}, "a");
    // Clearing the flag also takes the keyboard focus from the area, which the next check shows.
    window->state().updateSelection([](auto& s) { s.filesAreaFocused = false; });
    EXPECT_FALSE(area->hasFocus());
    EXPECT_FALSE(shortcut(Qt::Key_Return)) << "unfocused";
    window->state().updateSelection([](auto& s) { s.filesAreaFocused = true; });
    EXPECT_EQ(shortcut(Qt::Key_Return), std::optional(true));
    // The Return just handled opened the rename field on a. An open field refuses Return by
    // itself, so it is closed here to leave the focus and the dialogs as the causes of the
    // refusals below.
    window->state().updateRename([](auto& r) { r.inlineRenameDocId.reset(); });

    field->setFocus();
    QCoreApplication::processEvents();
    EXPECT_FALSE(sel().filesAreaFocused);
    EXPECT_FALSE(shortcut(Qt::Key_Return)) << "a text field has the focus";
    area->setFocus();
    QCoreApplication::processEvents();

    QDialog modal(&host);
    modal.setModal(true);
    modal.show();
    QCoreApplication::processEvents();
    // Set again after the dialog is shown, which may have taken the focus. The refusal then comes
    // from the dialog and not from a cleared flag.
    window->state().updateSelection([](auto& s) { s.filesAreaFocused = true; });
    EXPECT_FALSE(shortcut(Qt::Key_Return)) << "a modal dialog over the window";
    modal.hide();

    QDialog dialogWindow;
    // The modal dialog is hidden again, so what refuses the key here is the type of the linked
    // window: it is a QDialog itself, although it was not shown.
    window->state().keyLink().window = &dialogWindow;
    EXPECT_FALSE(shortcut(Qt::Key_Return)) << "the window is a dialog";
}

TEST_F(DocumentKeyCommandsTest, AnOpenPreviewFollowsTheArrowsAndAClosedOneStaysClosed) {
    mode("icons");
    select({"a"}, "a");
    press(Qt::Key_Down);
    EXPECT_FALSE(preview.isVisible());
    EXPECT_TRUE(preview.urls().empty());

    preview.show({fileA});
    ASSERT_TRUE(preview.isVisible());
    // The selection is on b since the Down above, although the preview was opened with a's file.
    // Up leads to a and Down back to b, and the preview's content changes with both.
    press(Qt::Key_Up);
    EXPECT_EQ(sel().selectedDocIds, Ids{"a"});
    EXPECT_EQ(preview.urls(), (std::vector<std::filesystem::path>{fileA}));
    press(Qt::Key_Down);
    EXPECT_EQ(preview.urls(), (std::vector<std::filesystem::path>{fileB}));
}

TEST_F(DocumentKeyCommandsTest, SelectingARowSetsOneKindOfSelectionAndSyncsOnlyAnOpenPreview) {
    using Row = KBBrowser::FlatListRow;
    const auto& folders = window->scope().folders();
    const auto& documents = window->scope().documents();
    // The index counts in the folders or documents vector passed to select(), not in the visible
    // rows. Folder 0 is F, as SetUp lists F first, though the list view shows E above it.
    const auto row = [](Row::Kind kind, std::size_t index) {
        Row r;
        r.kind = kind;
        r.index = index;
        return r;
    };
    select({}, std::nullopt, "F");
    keys->select(row(Row::Kind::doc, 1), folders, documents);
    EXPECT_FALSE(sel().selectedFolderId);
    EXPECT_EQ(sel().selectedDocIds, Ids{"b"});
    EXPECT_EQ(sel().selectionAnchorId, "b");
    EXPECT_EQ(sel().scrollToDocId, "b");
    EXPECT_FALSE(preview.isVisible()) << "a closed preview stays closed";

    keys->select(row(Row::Kind::folder, 0), folders, documents);
    EXPECT_TRUE(sel().selectedDocIds.empty());
    EXPECT_FALSE(sel().selectionAnchorId);
    EXPECT_EQ(sel().selectedFolderId, "F");

    preview.show({fileB});
    // Carries E's id like a real placeholder, to show that select() goes by the kind: it neither
    // selects E nor touches the open preview.
    Row placeholder = row(Row::Kind::emptyFolder, 0);
    placeholder.folderId = "E";
    keys->select(placeholder, folders, documents);
    EXPECT_EQ(sel().selectedFolderId, "F");
    EXPECT_EQ(preview.urls(), (std::vector<std::filesystem::path>{fileB}));

    keys->select(row(Row::Kind::doc, 0), folders, documents);
    EXPECT_EQ(preview.urls(), (std::vector<std::filesystem::path>{fileA})) << "an open preview shows the new one";
    // A document without a file leaves the preview as it was.
    keys->select(row(Row::Kind::doc, 2), folders, documents);
    EXPECT_EQ(sel().selectedDocIds, Ids{"f1"});
    EXPECT_EQ(preview.urls(), (std::vector<std::filesystem::path>{fileA}));
}

TEST_F(DocumentKeyCommandsTest, TheCurrentRowIsTheAnchorElseASelectedDocument) {
    mode("list");
    // Rows: E, F, a, b. Several selected and no anchor: the move starts at one of them.
    select({"a", "b"});
    press(Qt::Key_Up);
    // Without an anchor either document may be the start, so both outcomes are accepted: Up from b
    // gives a, and Up from a gives the folder row F above it.
    EXPECT_TRUE(sel().selectedDocIds == Ids{"a"} || (sel().selectedDocIds.empty() && sel().selectedFolderId == "F"));
    select({"a", "b"}, "b");
    press(Qt::Key_Up);
    EXPECT_EQ(sel().selectedDocIds, Ids{"a"}) << "from the anchor";
    // A folder is current only while no document is selected.
    select({"b"}, std::nullopt, "F");
    // The start is b, so Up gives a. Starting at the selected folder F would have led to E.
    press(Qt::Key_Up);
    EXPECT_EQ(sel().selectedDocIds, Ids{"a"});
}

TEST_F(DocumentKeyCommandsTest, FilesAreaClearsSelectsAllAndMoves) {
    mode("icons");
    select({"a"}, "a", "F");
    // Sent to the widget itself, so this checks what attachFilesArea connected and not the
    // monitor's handler. The click clears documents, anchor and folder together.
    QTest::mouseClick(area, Qt::LeftButton);
    EXPECT_TRUE(sel().selectedDocIds.empty());
    EXPECT_FALSE(sel().selectionAnchorId);
    EXPECT_FALSE(sel().selectedFolderId);
    EXPECT_TRUE(sel().filesAreaFocused);

    select({"a"}, "a", "F");
    QTest::keyClick(area, Qt::Key_Escape);
    EXPECT_TRUE(sel().selectedDocIds.empty());
    EXPECT_FALSE(sel().selectedFolderId);
    QTest::keyClick(area, Qt::Key_Escape);
    EXPECT_TRUE(sel().selectedDocIds.empty());

    select({}, std::nullopt, "F");
    window->state().updateSelection([](auto& s) { s.iconViewFolderId = "F"; });
    // The selection reaches deeper than the arrows do: they move through F's own f1 and f2, while
    // Select All also takes g1 from the subfolder G. The anchor goes to the first in display
    // order, and the selected folder stays.
    QTest::keyClick(area, Qt::Key_A, Qt::ControlModifier);
    EXPECT_EQ(sel().selectedDocIds, (Ids{"f1", "f2", "g1"})) << "the documents the list shows";
    EXPECT_EQ(sel().selectionAnchorId, "f1");
    EXPECT_EQ(sel().selectedFolderId, "F");

    window->state().updateSelection([](auto& s) { s.iconViewFolderId = "E"; });
    // E holds no documents, so the selection made above is replaced by an empty one and its anchor
    // f1 is dropped as well.
    keys->selectAll();
    EXPECT_TRUE(sel().selectedDocIds.empty());
    EXPECT_FALSE(sel().selectionAnchorId);

    window->state().updateSelection([](auto& s) { s.iconViewFolderId.reset(); });
    select({});
    // A step of 1 is the same move as Down: with nothing selected it takes the first document.
    keys->moveSelection(1);
    EXPECT_EQ(sel().selectedDocIds, Ids{"a"});

    // The focus state moves the focus.
    field->setFocus();
    QCoreApplication::processEvents();
    EXPECT_FALSE(sel().filesAreaFocused);
    // The link works in both directions: above, the focus change set the flag, and here the flag
    // moves the focus. No events are processed in between, so it has to happen within the update
    // itself.
    window->state().updateSelection([](auto& s) { s.filesAreaFocused = true; });
    EXPECT_TRUE(area->hasFocus());
}

}  // namespace
}  // namespace kelvane::testing
