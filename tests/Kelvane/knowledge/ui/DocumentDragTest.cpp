// Drags and drops of the document browser on a real store in real windows: the reference a
// drag of documents and folders carries, the copy handed to other programs only when one asks
// (and a move out once the drag has ended), the folder tree of a list folder row, drops onto
// folders (list rows, icon tiles, column rows) with moves, copies and imports, the spring-open
// of a hovered folder, and the list's folder row menu.
#include "Kelvane/knowledge/ui/list/DocumentColumnView.h"
#include "tests/support/StoredNames.h"
#include "Kelvane/knowledge/ui/list/DocumentDrag.h"
#include "Kelvane/knowledge/ui/list/DocumentIconView.h"
#include "Kelvane/knowledge/ui/list/DocumentListView.h"
#include "Kelvane/knowledge/ui/list/FolderDrops.h"
#include "Kelvane/knowledge/ui/list/FolderMenu.h"
#include "Kelvane/windowstate/MainViewState.h"
#include "tests/Kelvane/knowledge/ui/KnowledgeBaseFixture.h"
#include "tests/support/ScopedEnvironment.h"

#include <QApplication>
#include <QDragEnterEvent>
#include <QListView>
#include <QMenu>
#include <QUrl>

#include <gtest/gtest.h>

#include <cstdlib>
#include <fstream>
#include <thread>

namespace kelvane::testing {
namespace {

namespace fs = std::filesystem;
using Role = DocumentListModel::ShareRole;

// Returns an empty string when the file cannot be opened, so the failure shows up in the
// comparison of contents.
std::string readAll(const fs::path& file) {
    std::ifstream in(file, std::ios::binary);
    return {std::istreambuf_iterator<char>(in), std::istreambuf_iterator<char>()};
}

// Sets up one store, Alpha, with lists and views whose timers and keyboard the test controls.
// Helpers such as state(), docRow() and folderOf() speak of the list created last, so at least one
// list has to exist before they are used.
struct DocumentDragTest : KnowledgeBaseFixture {
    std::vector<std::unique_ptr<DocumentListModel>> lists;
    std::vector<std::unique_ptr<DocumentListView>> views;
    // Spring-open callbacks land here instead of in a real timer, so a test decides when, and
    // whether, the waiting time is over.
    std::vector<std::function<void()>> timers;
    //! The keyboard's modifiers as the drop targets read them.
    Qt::KeyboardModifiers keys = Qt::NoModifier;

    void SetUp() override {
        KnowledgeBaseFixture::SetUp();
        // Copies left by an earlier test would make dragOutEmpty() answer false, so the folder is
        // cleared before and after each test.
        DragOutFolder::clear();
        project(storeA, "Alpha", false);
        manager->selectProject(storeA);
        settleAll();
    }
    void TearDown() override {
        settleLists();
        // The views were built on the lists and go first. Running tasks were waited for above
        // because they may still need a list.
        views.clear();
        lists.clear();
        DragOutFolder::clear();
        KnowledgeBaseFixture::TearDown();
    }
    // Runs rounds of executor work and Qt events until no list has a task left. What a drop starts
    // in the background can be checked only after this, and many tests also call refresh() before
    // they look at the manager's documents.
    void settleLists() {
        do {
            MainExecutor::shared().drain();
            QCoreApplication::processEvents();
            std::this_thread::yield();
        } while (std::any_of(lists.begin(), lists.end(), [](const auto& l) { return l->runningTasks() > 0; }));
        settleAll();
    }
    // Writes straight to the store, past the manager, so tests call refresh() before they open a
    // list that should show the folder.
    std::string folder(const std::string& name, const std::optional<std::string>& parent = std::nullopt) {
        const auto id = KnowledgeBaseStore::makeUUID();
        store.createFolder(storeA, parent, kelvane::testing::folderName(name), id, std::chrono::system_clock::now(),
                           std::nullopt, std::nullopt, {}, std::nullopt);
        return id;
    }
    std::string documentIn(const std::string& name, const std::optional<std::string>& folderId) {
        const auto id = document(storeA, name);
        if (folderId) store.setDocumentFolder(id, *folderId);
        return id;
    }
    //! A source file on disk for the document.
    fs::path withSource(const std::string& id, const std::string& name, const std::string& contents) {
        const fs::path path = home.path() / "sources" / name;
        writeFile(path, contents);
        store.setDocumentSource(id, path.string(), std::nullopt);
        return path;
    }
    // Registers a copy that the program keeps itself, named by id and extension: for "Report.pdf"
    // the registered name is the id followed by ".pdf". A name without a dot would count as
    // extension in full, because npos + 1 wraps to 0.
    void withStoredCopy(const std::string& id, const std::string& name, const std::string& contents) {
        writeFile(files.storedFileURL(id, name), contents);
        const std::string ext = name.substr(name.find_last_of('.') + 1);
        files.registerStoredFile(id + "." + ext, ext, id);
        files.sync();
    }
    void refresh() {
        manager->refresh();
        settleAll();
    }
    // Each call adds a further list and makes it the one that state(), docRow() and folderOf()
    // use. The keyboard hook reads the member keys when it is asked, so a test can press or
    // release a key in the middle of a drag.
    DocumentListModel& list(std::optional<Role> role = std::nullopt) {
        auto& w = open(storeA);
        lists.push_back(std::make_unique<DocumentListModel>(w));
        lists.back()->hooks().shareRole = [role] { return role; };
        FolderDrops::of(*lists.back()).springOpenTimer = [this](std::function<void()> fire) {
            timers.push_back(std::move(fire));
        };
        FolderDrops::of(*lists.back()).keyboardModifiers = [this] { return keys; };
        return *lists.back();
    }
    // The mode is "list" while the view is built and changes only after both icon sources are
    // replaced by ones that find nothing. The icon and column views are therefore first shown with
    // the empty source.
    DocumentListView& listView(const std::string& mode, std::optional<Role> role = std::nullopt) {
        view.setKbViewMode("list");
        auto& l = list(role);
        views.push_back(std::make_unique<DocumentListView>(l));
        auto& v = *views.back();
        const DocumentSource none{[](const std::string&) { return std::optional<fs::path>(); },
                                  [](const std::string&) { return std::string(); }};
        v.iconView()->iconSource = none;
        v.columnView()->iconSource = none;
        view.setKbViewMode(mode);
        v.resize(800, 500);
        v.show();
        v.refresh();
        pump();
        return v;
    }
    KnowledgeBaseState& state() { return lists.back()->window().state(); }
    // Null when the manager's list has no such document, which is how the tests see that one has
    // left the store.
    const KBDocument* doc(const std::string& id) const {
        for (const auto& d : manager->documents())
            if (d.id == id) return &d;
        return nullptr;
    }
    std::optional<KBFolder> folderRow(const std::string& id) {
        for (const auto& f : store.listFolders(storeA))
            if (f.id == id) return f;
        return std::nullopt;
    }
    // Takes the row from the scope of the newest list, so the document has to be in that scope
    // already. A missing id is recorded as a failure, but the test goes on with an empty row.
    KBDocument docRow(const std::string& id) {
        for (const auto& d : lists.back()->window().scope().documents())
            if (d.id == id) return d;
        ADD_FAILURE() << "no document " << id;
        return {};
    }
    KBFolder folderOf(const std::string& id) {
        for (const auto& f : lists.back()->window().scope().folders())
            if (f.id == id) return f;
        ADD_FAILURE() << "no folder " << id;
        return {};
    }
    // Three fixed rounds for queued refreshes and layout, with no wait for workers; settleLists()
    // is there for those.
    static void pump() {
        for (int i = 0; i < 3; ++i) {
            MainExecutor::shared().drain();
            QCoreApplication::processEvents();
        }
    }
    static std::string reference(const QMimeData& data) {
        return data.data(DragOutData::referenceType()).toStdString();
    }
    //! A receiver in another program asks for the file, with these keys held.
    static std::optional<fs::path> receive(DragOutData& data, Qt::KeyboardModifiers held = Qt::NoModifier) {
        // Asking for the URLs is what makes the drag write its copy, so the held keys are set
        // first. Anything but exactly one local file is answered with nullopt.
        data.modifiers = [held] { return held; };
        const auto urls = data.urls();
        if (urls.size() != 1 || !urls.front().isLocalFile()) return std::nullopt;
        return fs::path(urls.front().toLocalFile().toStdString());
    }
    //! A drag entering `target` at `at` and dropped there; whether the drop was taken.
    bool dropOn(QWidget* target, const QMimeData& data, Qt::KeyboardModifiers modifiers = Qt::NoModifier,
                std::optional<QPoint> at = std::nullopt) {
        // Sets the keyboard state as well as the modifiers of the events, because the drop targets
        // ask the keyboard hook.
        keys = modifiers;
        const QPoint p = at.value_or(QPoint(target->width() / 2, target->height() / 2));
        QDragEnterEvent enter(p, Qt::CopyAction | Qt::MoveAction, &data, Qt::LeftButton, modifiers);
        QApplication::sendEvent(target, &enter);
        // Qt sends no drop to a widget that refused the enter event, so the helper stops here too.
        if (!enter.isAccepted()) return false;
        QDropEvent dropped(QPointF(p), Qt::CopyAction | Qt::MoveAction, &data, Qt::LeftButton, modifiers);
        QApplication::sendEvent(target, &dropped);
        keys = Qt::NoModifier;
        return dropped.isAccepted();
    }
    static std::vector<std::string> filesBelow(const fs::path& root) {
        std::vector<std::string> out;
        for (const auto& entry : fs::recursive_directory_iterator(root))
            if (entry.is_regular_file()) out.push_back(fs::relative(entry.path(), root).string());
        std::sort(out.begin(), out.end());
        return out;
    }
    // Only entries whose name starts with "drag-out-" count. A root that does not exist sets ec,
    // which ends the loop and counts as empty.
    static bool dragOutEmpty() {
        std::error_code ec;
        for (fs::directory_iterator it(DragOutFolder::root(), ec), end; !ec && it != end; it.increment(ec))
            if (it->path().filename().string().starts_with("drag-out-")) return false;
        return true;
    }
};

// A drag started outside the selection carries just its own document, even with three others
// selected. A selection of one that is itself dragged uses the singular "doc:" prefix too, so
// "docs:" appears only for several.
TEST_F(DocumentDragTest, TheReferenceNamesTheDraggedDocumentOrTheSelectionAroundIt) {
    const auto a = document(storeA, "a.pdf");
    const auto b = document(storeA, "b.pdf");
    const auto c = document(storeA, "c.pdf");
    const auto other = document(storeA, "other.pdf");
    refresh();
    auto& l = list();
    DocumentDrags drags(l);
    struct Case {
        const char* what;
        std::set<std::string> selected;
        std::string dragged;
        std::string expected;
    };
    // The reference lists the selected ids in ascending order, whichever was dragged or created
    // first, so the expected string is built from a sorted copy.
    std::vector<std::string> three{a, b, c};
    std::sort(three.begin(), three.end());
    const std::vector<Case> cases = {
        {"an unselected document among three selected", {a, b, c}, other, "doc:" + other},
        {"one of three selected", {a, b, c}, b, "docs:" + three[0] + "," + three[1] + "," + three[2]},
        {"exactly the dragged one selected", {a}, a, "doc:" + a},
        {"nothing selected", {}, c, "doc:" + c},
    };
    for (const auto& t : cases) {
        state().updateSelection([&](auto& s) { s.selectedDocIds = t.selected; });
        std::unique_ptr<DragOutData> data(drags.documentData(docRow(t.dragged)));
        EXPECT_EQ(reference(*data), t.expected) << t.what;
    }
    const auto f = folder("F");
    refresh();
    auto& fresh = list();
    // The second argument decides whether the folder's tree is offered as a file: false here, true
    // for the list rows in the tests below.
    std::unique_ptr<DragOutData> folderData(DocumentDrags(fresh).folderData(folderOf(f), false));
    EXPECT_EQ(reference(*folderData), "folder:" + f);
    EXPECT_FALSE(folderData->offersFile()) << "tiles and column rows carry only the reference";
}

TEST_F(DocumentDragTest, OtherProgramsGetACopyOfTheSourceElseTheStoredCopyElseNothing) {
    const auto a = document(storeA, "Report.pdf");
    const auto b = document(storeA, "b.pdf");
    const auto c = document(storeA, "c.pdf");
    const auto source = withSource(a, "Report-source.pdf", "source bytes");
    withStoredCopy(a, "Report.pdf", "stored bytes");
    refresh();
    auto& l = list();
    // Three documents are selected, so the reference names all of them, yet the file offered is
    // that of the dragged document alone.
    state().updateSelection([&](auto& s) { s.selectedDocIds = {a, b, c}; });

    std::unique_ptr<DragOutData> data(DocumentDrags(l).documentData(docRow(a)));
    ASSERT_TRUE(data->offersFile()) << "also for several documents";
    EXPECT_TRUE(dragOutEmpty()) << "nothing is written when the drag starts";
    const auto got = receive(*data);
    ASSERT_TRUE(got);
    EXPECT_EQ(got->filename(), "Report.pdf") << "under the document's name";
    EXPECT_EQ(readAll(*got), "source bytes");
    EXPECT_NE(*got, source) << "a copy: a file manager that moves it never moves the source";
    // The copy lies in a folder of its own below the root: first "drag-out-" with the process id
    // and a dash, then Report.pdf inside it. Only the owner has rights on that folder.
    EXPECT_EQ(got->parent_path().parent_path(), DragOutFolder::root());
    EXPECT_TRUE(got->parent_path().filename().string().starts_with("drag-out-" + std::to_string(::getpid()) + "-"));
    EXPECT_EQ(fs::status(got->parent_path()).permissions() & fs::perms::all, fs::perms::owner_all);
    EXPECT_EQ(receive(*data), got) << "one copy per drag";

    // The first drag keeps the copy it made, so a new drag object is needed to see the choice made
    // again, now without a source.
    fs::remove(source);
    std::unique_ptr<DragOutData> stored(DocumentDrags(l).documentData(docRow(a)));
    const auto copy = receive(*stored);
    ASSERT_TRUE(copy);
    EXPECT_EQ(readAll(*copy), "stored bytes") << "the source is gone: the stored copy";

    std::unique_ptr<DragOutData> bare(DocumentDrags(l).documentData(docRow(b)));
    EXPECT_FALSE(bare->offersFile()) << "no file at hand: the reference only";
    EXPECT_FALSE(bare->hasUrls());
    // The first five characters, "docs:", are cut off and put back, so this says that dragging b
    // gives the same id list as dragging a.
    EXPECT_EQ(reference(*bare), "docs:" + reference(*data).substr(5));
}

TEST_F(DocumentDragTest, ALockedVaultDocumentCarriesTheReferenceOnly) {
    store.createProject(storeV, kelvane::testing::storeName("Vault"));
    // The vault flag is set directly in the database, and the refresh further down lets the
    // manager read it.
    execSQL("UPDATE projects SET is_vault = 1 WHERE id = '" + storeV + "'");
    const auto id = document(storeV, "X.pdf");
    fs::path sealed = files.storedFileURL(id, "X.pdf");
    sealed += ".enc";
    writeFile(sealed, "sealed bytes");
    manager->refresh();
    settleAll();
    // Proves that a file exists, so the refusal below comes from the lock and not from a missing
    // copy.
    ASSERT_TRUE(files.storedFile(id, true)) << "its sealed copy is there";
    auto& l = list();
    // Filled by hand because the list is open on store A, while this document belongs to the vault
    // store.
    KBDocument d;
    d.id = id;
    d.projectId = storeV;
    d.filename = "X.pdf";
    std::unique_ptr<DragOutData> data(DocumentDrags(l).documentData(d));
    EXPECT_EQ(reference(*data), "doc:" + id);
    EXPECT_FALSE(data->offersFile()) << "the vault is locked: nothing for other programs, nothing decrypted";
    EXPECT_TRUE(dragOutEmpty());
}

// Three things have to come together before a document leaves the store: Alt or Ctrl was held, the
// file was handed over, and the drop was accepted. The reported action does not decide by itself:
// CopyAction removes the document with Alt held and keeps it without a key, while IgnoreAction
// keeps it even with Alt.
TEST_F(DocumentDragTest, AMoveOutRemovesTheDocumentOnlyAfterAnAcceptedDropWithAltOrCtrl) {
    struct Case {
        const char* what;
        Qt::KeyboardModifiers held;
        Qt::DropAction result;
        bool asked;
        bool removed;
    };
    const std::vector<Case> cases = {
        {"Alt held", Qt::AltModifier, Qt::CopyAction, true, true},
        {"Ctrl held", Qt::ControlModifier, Qt::MoveAction, true, true},
        {"no key", Qt::NoModifier, Qt::CopyAction, true, false},
        {"Alt held, drop refused", Qt::AltModifier, Qt::IgnoreAction, true, false},
        {"Alt held, the file never asked for", Qt::AltModifier, Qt::MoveAction, false, false},
    };
    for (const auto& t : cases) {
        const auto id = document(storeA, std::string(t.what) + ".pdf");
        withSource(id, id + ".pdf", "bytes");
        refresh();
        auto& l = list();
        std::unique_ptr<DragOutData> data(DocumentDrags(l).documentData(docRow(id)));
        if (t.asked) {
            ASSERT_TRUE(receive(*data, t.held)) << t.what;
        }
        // Gives a removal that started too early the time to show, so the next check cannot pass
        // merely by coming first.
        settleLists();
        EXPECT_TRUE(doc(id)) << t.what << ": nothing leaves before the drag has ended";
        data->finish(t.result);
        // A drag that reports its end twice must give the same result as one that does so once.
        data->finish(t.result);
        settleLists();
        EXPECT_EQ(doc(id) == nullptr, t.removed) << t.what;
    }
}

TEST_F(DocumentDragTest, AListFolderRowOffersItsTreeAndAMoveOutKeepsWhatHadNoFile) {
    const auto root = folder("Root");
    const auto s = folder("S", root);
    // A name that would climb out of the exported folder. The slash becomes a dash, so its
    // documents are listed under "..-x/" and stay inside the tree.
    const auto unsafe = folder("../x", root);
    const auto empty = folder("Empty");
    folder("Nothing", root);
    const auto a = documentIn("A.pdf", root);
    const auto b = documentIn("B.pdf", root);
    const auto c = documentIn("C.pdf", s);
    // Lost.pdf gets no source file below. It counts among the export entries but cannot be copied,
    // which is why five entries yield four files.
    const auto lost = documentIn("Lost.pdf", unsafe);
    const auto x = documentIn("X.pdf", unsafe);
    withSource(a, "a-src.pdf", "a");
    withSource(b, "b-src.pdf", "b");
    withSource(c, "c-src.pdf", "c");
    withSource(x, "x-src.pdf", "x");
    refresh();
    auto& l = list();
    DocumentDrags drags(l);
    std::vector<std::string> paths;
    for (const auto& item : drags.exportEntries(folderOf(root))) paths.push_back(item.relativePath);
    // Own documents in the scope's order, then the subfolders in folder order ("..-x" before "S").
    std::vector<std::string> expected;
    for (const auto& folderId : {root, unsafe, s})
        for (const auto& d : l.window().scope().documents())
            if (d.folderId == folderId)
                expected.push_back((folderId == root ? "" : folderId == s ? "S/" : "..-x/") + d.filename);
    EXPECT_EQ(paths, expected);
    EXPECT_EQ(paths.size(), 5u) << "the subfolder without documents adds nothing";

    std::unique_ptr<DragOutData> none(drags.folderData(folderOf(empty), true));
    EXPECT_FALSE(none->offersFile()) << "a folder without documents offers no file";
    EXPECT_EQ(reference(*none), "folder:" + empty);

    std::unique_ptr<DragOutData> data(drags.folderData(folderOf(root), true));
    ASSERT_TRUE(data->offersFile());
    EXPECT_TRUE(dragOutEmpty());
    // Alt is held when the copy is asked for, which makes the accepted drop below a move out.
    const auto tree = receive(*data, Qt::AltModifier);
    ASSERT_TRUE(tree);
    EXPECT_EQ(tree->filename(), "Root");
    EXPECT_EQ(filesBelow(*tree), (std::vector<std::string>{"..-x/X.pdf", "A.pdf", "B.pdf", "S/C.pdf"}))
        << "the unsafe folder name lands inside; a document without a file is left out";
    data->finish(Qt::CopyAction);
    settleLists();
    manager->refresh();
    settleLists();
    for (const auto& gone : {a, b, c, x}) EXPECT_FALSE(doc(gone)) << "its file went into the copy";
    EXPECT_TRUE(doc(lost)) << "no copy of it exists, so it stays";
    // Root and the unsafe folder survive because Lost.pdf still lies beneath them. S lost its only
    // document and goes.
    EXPECT_TRUE(folderRow(root)) << "the folder still holds a document";
    EXPECT_TRUE(folderRow(unsafe));
    EXPECT_FALSE(folderRow(s)) << "nothing was left in it";
}

// Two documents of one name in a folder dragged out as a move: each lands in the copy under a
// name of its own, so neither leaves the store without its file.
TEST_F(DocumentDragTest, AMoveOutOfAFolderWithTwoDocumentsOfOneNameCopiesBoth) {
    const auto root = folder("Reports");
    const auto first = documentIn("Quarterly report", root);
    const auto second = documentIn("Quarterly report", root);
    withSource(first, "first.eml", "first");
    withSource(second, "second.eml", "second");
    refresh();
    DocumentDrags drags(list());
    std::unique_ptr<DragOutData> data(drags.folderData(folderOf(root), true));
    ASSERT_TRUE(data->offersFile());
    const auto tree = receive(*data, Qt::AltModifier);
    ASSERT_TRUE(tree);
    EXPECT_EQ(filesBelow(*tree), (std::vector<std::string>{"Quarterly report", "Quarterly report 2"}));
    // Which of the two documents keeps the plain name and which gets the " 2" is left open, so the
    // contents are compared as a sorted pair.
    std::vector<std::string> contents;
    for (const auto& name : filesBelow(*tree)) contents.push_back(readFile(*tree / name));
    std::sort(contents.begin(), contents.end());
    EXPECT_EQ(contents, (std::vector<std::string>{"first", "second"}));
}

// A document the copy could not take (its place is longer than a path may be) stays in the
// store when the folder is moved out; the one beside it that went into the copy leaves.
TEST_F(DocumentDragTest, AMoveOutKeepsADocumentItsCopyCouldNotTake) {
    const auto root = folder("Deep");
    std::string parent = root;
    // Sixteen nested names of 240 characters with their separators make 16 × 241 = 3856, and the
    // file name adds 204, so 4060 are used before the path of the drag folder is counted. Linux
    // allows 4096 bytes for a whole path and 255 for one name, so each name is fine by itself and
    // only the sum is too long.
    for (int i = 0; i < 16; ++i) parent = folder(std::string(240, static_cast<char>('a' + i)), parent);
    const auto near = documentIn("near.pdf", root);
    const auto far = documentIn(std::string(200, 'f') + ".pdf", parent);
    withSource(near, "near.pdf", "near");
    withSource(far, "far.pdf", "far");
    refresh();
    DocumentDrags drags(list());
    std::unique_ptr<DragOutData> data(drags.folderData(folderOf(root), true));
    const auto tree = receive(*data, Qt::AltModifier);
    ASSERT_TRUE(tree);
    // One file that cannot be placed does not undo the rest of the copy.
    EXPECT_EQ(filesBelow(*tree), (std::vector<std::string>{"near.pdf"}));
    data->finish(Qt::CopyAction);
    settleLists();
    manager->refresh();
    settleLists();
    EXPECT_FALSE(doc(near)) << "its file went into the copy";
    EXPECT_TRUE(doc(far)) << "its file is in no copy, so it stays";
}

TEST_F(DocumentDragTest, ReferencesDroppedOnFoldersMoveOrCopyAndNeverLandInsideThemselves) {
    const auto a = folder("A");
    const auto sub = folder("Sub", a);
    const auto other = folder("Other");
    const auto one = document(storeA, "one.pdf");
    const auto two = document(storeA, "two.pdf");
    refresh();
    auto& l = list();
    auto& drops = FolderDrops::of(l);
    // Hands the reference to the drop logic directly, without widgets or events, and waits for the
    // background work before it returns the answer.
    const auto drop = [&](const std::string& text, const std::string& target, bool copy) {
        DragOutData data(text);
        const bool taken = drops.handleFolderDrop(&data, false, target, copy);
        settleLists();
        return taken;
    };
    // The answer says that the drop was taken, not that anything changed: a folder dropped onto
    // itself or below itself is accepted and then left alone.
    EXPECT_TRUE(drop("folder:" + a, a, false));
    EXPECT_TRUE(drop("folder:" + a, sub, false));
    EXPECT_TRUE(drop("folder:" + a, sub, true));
    refresh();
    EXPECT_EQ(folderRow(a)->parentId, std::nullopt) << "onto itself or its subfolder: unchanged";
    EXPECT_EQ(store.listFolders(storeA).size(), 3u) << "and no copy either";

    EXPECT_TRUE(drop("folder:" + a, other, true));
    refresh();
    EXPECT_EQ(folderRow(a)->parentId, std::nullopt) << "Alt copies";
    // Three folders plus a copy of A and of the Sub inside it make 5.
    EXPECT_EQ(store.listFolders(storeA).size(), 5u);
    // Not beside its copy, which has its name.
    EXPECT_TRUE(drop("folder:" + a, other, false));
    refresh();
    EXPECT_EQ(folderRow(a)->parentId, std::nullopt) << "a folder of its name is there";
    EXPECT_EQ(manager->lastError(), "There is already a folder named “A” here.");
    // Deletes the copy under Other, so that its name no longer stands in the way of the move that
    // was just refused.
    for (const auto& f : store.listFolders(storeA))
        if (f.name == "A" && f.parentId == other) store.deleteFolder(f.id);
    refresh();
    EXPECT_TRUE(drop("folder:" + a, other, false));
    refresh();
    EXPECT_EQ(folderRow(a)->parentId, other);

    // The empty entry between the two commas has to be skipped without losing the id after it. By
    // now Sub lies below Other, moved along inside A.
    EXPECT_TRUE(drop("docs:" + one + ",," + two, sub, false));
    refresh();
    EXPECT_EQ(doc(one)->folderId, sub);
    EXPECT_EQ(doc(two)->folderId, sub);
    EXPECT_TRUE(state().selection().expandedFolders.contains(sub)) << "the target shows what arrived";
    const auto before = manager->documents().size();
    EXPECT_TRUE(drop("doc:" + one, other, true));
    refresh();
    EXPECT_EQ(doc(one)->folderId, sub) << "Alt copies: the original stays";
    EXPECT_EQ(manager->documents().size(), before + 1);
}

TEST_F(DocumentDragTest, FilesFromOutsideAreImportedIntoTheFolderAStoreDocumentIsMovedNotImported) {
    const auto f = folder("F");
    const auto d = document(storeA, "kept.txt");
    withSource(d, "kept.txt", "kept text");
    refresh();
    auto& v = listView("icons");
    auto* tile = v.iconView()->findChild<IconTile*>(QString::fromStdString("kb-tile-" + f));
    ASSERT_TRUE(tile);

    // This drag offers a file as well as the reference. Inside the program the reference must win,
    // or the document would be imported a second time instead of moved.
    std::unique_ptr<DragOutData> own(DocumentDrags(v.content().list()).documentData(docRow(d)));
    ASSERT_TRUE(own->offersFile());
    EXPECT_TRUE(dropOn(tile, *own));
    settleLists();
    refresh();
    EXPECT_EQ(doc(d)->folderId, f) << "moved as a reference";
    EXPECT_FALSE(own->fileProduced()) << "a drop inside the program writes no copy";
    EXPECT_EQ(manager->documents().size(), 1u);

    const fs::path outside = home.path() / "incoming" / "new.txt";
    writeFile(outside, "Text from outside the program.");
    QMimeData files;
    // A mixed drop is taken for the sake of its local file, while a web address alone is refused
    // at the end of this test.
    files.setUrls({QUrl::fromLocalFile(QString::fromStdString(outside.string())), QUrl("https://example.com/")});
    // The tile is looked up again after each refresh, since a refresh may replace the tile
    // widgets.
    tile = v.iconView()->findChild<IconTile*>(QString::fromStdString("kb-tile-" + f));
    ASSERT_TRUE(tile);
    EXPECT_TRUE(dropOn(tile, files, Qt::AltModifier));
    settleLists();
    refresh();
    bool imported = false;
    for (const auto& row : manager->documents())
        if (row.filename == "new.txt") {
            imported = true;
            EXPECT_EQ(row.folderId, f) << "into the folder, with or without Alt";
        }
    EXPECT_TRUE(imported);

    QMimeData web;
    web.setUrls({QUrl("https://example.com/page")});
    tile = v.iconView()->findChild<IconTile*>(QString::fromStdString("kb-tile-" + f));
    EXPECT_FALSE(dropOn(tile, web)) << "a web address alone is no folder drop";
}

TEST_F(DocumentDragTest, TheProposalFollowsTheKeyboardAtEveryMoveAndTheDropReadsItOnce) {
    const auto a = folder("A");
    const auto d = document(storeA, "d.pdf");
    refresh();
    auto& l = list();
    QWidget target;
    target.resize(40, 40);
    FolderDrops::of(l).attach(&target, a, false);
    const QPoint at(5, 5);
    const auto actions = Qt::CopyAction | Qt::MoveAction;
    // The drag's own modifiers say Alt throughout: only the keyboard counts.
    const auto enter = [&](const QMimeData& data) {
        QDragEnterEvent e(at, actions, &data, Qt::LeftButton, Qt::AltModifier);
        QApplication::sendEvent(&target, &e);
        // A refused event reads as IgnoreAction, so one value tells both whether the drag is taken
        // and what is proposed.
        return e.isAccepted() ? e.dropAction() : Qt::IgnoreAction;
    };
    const auto move = [&](const QMimeData& data) {
        QDragMoveEvent e(at, actions, &data, Qt::LeftButton, Qt::AltModifier);
        QApplication::sendEvent(&target, &e);
        return e.isAccepted() ? e.dropAction() : Qt::IgnoreAction;
    };

    QMimeData text;
    text.setText("plain text");
    EXPECT_EQ(enter(text), Qt::IgnoreAction) << "neither type: refused";
    EXPECT_FALSE(state().selection().hoveredDropFolderId) << "and not highlighted";

    DragOutData ref("doc:" + d);
    EXPECT_EQ(enter(ref), Qt::MoveAction);
    EXPECT_EQ(state().selection().hoveredDropFolderId, a);
    keys = Qt::AltModifier;
    EXPECT_EQ(move(ref), Qt::CopyAction);
    keys = Qt::NoModifier;
    EXPECT_EQ(move(ref), Qt::MoveAction) << "released: back to a move at the next update";
    keys = Qt::AltModifier;
    EXPECT_EQ(move(ref), Qt::CopyAction);
    keys = Qt::NoModifier;  // released just before the drop
    const auto before = manager->documents().size();
    // The event still claims Alt and the last proposal was a copy, but no key is down at this
    // point, so the document has to move.
    QDropEvent dropped(QPointF(at), actions, &ref, Qt::LeftButton, Qt::AltModifier);
    QApplication::sendEvent(&target, &dropped);
    EXPECT_TRUE(dropped.isAccepted()) << "the handler's answer";
    EXPECT_EQ(dropped.dropAction(), Qt::MoveAction);
    settleLists();
    refresh();
    EXPECT_EQ(doc(d)->folderId, a) << "moved, not copied";
    EXPECT_EQ(manager->documents().size(), before);

    const fs::path outside = home.path() / "incoming" / "other.txt";
    writeFile(outside, "Text from outside.");
    QMimeData files;
    files.setUrls({QUrl::fromLocalFile(QString::fromStdString(outside.string()))});
    EXPECT_EQ(enter(files), Qt::CopyAction);
    keys = Qt::AltModifier;
    EXPECT_EQ(move(files), Qt::CopyAction) << "outside files always copy";
    keys = Qt::NoModifier;
    QDragLeaveEvent leave;
    QApplication::sendEvent(&target, &leave);
    EXPECT_FALSE(state().selection().hoveredDropFolderId) << "leaving ends the hover";

    // A reference that also offers files is an in-app drag.
    DragOutData mixed("doc:" + d);
    // Offering a file adds URLs to the data, so it now resembles an outside drag as well. The
    // proposal of a move instead of a copy shows that the reference takes precedence.
    mixed.offerFile([outside] { return std::optional<fs::path>(outside); });
    ASSERT_TRUE(mixed.hasUrls());
    EXPECT_EQ(enter(mixed), Qt::MoveAction);
    QApplication::sendEvent(&target, &leave);
}

// Tries both ways in: a drop event with a file on a column row, and a direct call with a
// reference. Both are refused, so the store keeps its one document at the top level.
TEST_F(DocumentDragTest, ReadersCannotDropOntoFolders) {
    const auto f = folder("F");
    const auto d = document(storeA, "d.pdf");
    refresh();
    auto& v = listView("columns", Role::read);
    const fs::path outside = home.path() / "incoming" / "refused.txt";
    writeFile(outside, "refused");
    QMimeData files;
    files.setUrls({QUrl::fromLocalFile(QString::fromStdString(outside.string()))});
    EXPECT_FALSE(dropOn(v.columnView()->row(f), files));
    DragOutData ref("doc:" + d);
    EXPECT_FALSE(FolderDrops::of(v.content().list()).handleFolderDrop(&ref, true, f, false));
    settleLists();
    refresh();
    EXPECT_EQ(doc(d)->folderId, std::nullopt);
    EXPECT_EQ(manager->documents().size(), 1u) << "nothing imported";
}

TEST_F(DocumentDragTest, ColumnRowsAndListRowsTakeDropsWithTheDropTint) {
    const auto a = folder("A");
    const auto b = folder("B");
    const auto d = document(storeA, "d.pdf");
    refresh();
    auto& columns = listView("columns");
    auto* row = columns.columnView()->row(a);
    ASSERT_TRUE(row);
    DragOutData ref("doc:" + d);
    QDragEnterEvent enter(QPoint(5, 5), Qt::CopyAction | Qt::MoveAction, &ref, Qt::LeftButton, Qt::NoModifier);
    QApplication::sendEvent(row, &enter);
    EXPECT_TRUE(enter.isAccepted());
    EXPECT_EQ(enter.dropAction(), Qt::MoveAction);
    EXPECT_EQ(state().selection().hoveredDropFolderId, a);
    EXPECT_FALSE(state().selection().springOpenTask) << "column rows do not spring open";
    // The key is down for this one enter event only, so that the drop afterwards is a move.
    keys = Qt::AltModifier;
    QDragEnterEvent alt(QPoint(5, 5), Qt::CopyAction | Qt::MoveAction, &ref, Qt::LeftButton, Qt::AltModifier);
    QApplication::sendEvent(row, &alt);
    keys = Qt::NoModifier;
    EXPECT_EQ(alt.dropAction(), Qt::CopyAction);
    EXPECT_TRUE(dropOn(row, ref));
    EXPECT_FALSE(state().selection().hoveredDropFolderId) << "every drop clears the tint";
    settleLists();
    refresh();
    EXPECT_EQ(doc(d)->folderId, a);

    auto& flat = listView("list");
    flat.refresh();
    pump();
    std::optional<int> index;
    // A folder row is recognised by its own id or by the id of the folder it carries, so the
    // search holds whichever of the two the row uses.
    for (std::size_t i = 0; i < flat.rows().rows().size(); ++i)
        if (flat.rows().rows()[i].id == b ||
            (flat.rows().rows()[i].folder && flat.rows().rows()[i].folder->folder.id == b))
            index = static_cast<int>(i);
    ASSERT_TRUE(index);
    // One viewport serves all rows, so the point decides the folder: the drop has to aim at the
    // centre of the row that shows b.
    const QRect r = flat.listView()->visualRect(flat.rows().index(*index));
    DragOutData again("doc:" + d);
    EXPECT_TRUE(dropOn(flat.listView()->viewport(), again, Qt::NoModifier, r.center()));
    settleLists();
    refresh();
    EXPECT_EQ(doc(d)->folderId, b) << "a list folder row takes the drop";
    EXPECT_TRUE(state().selection().expandedFolders.contains(b));
}

// hover() is told of entering with true and of leaving with false. Stored timers are also run
// late, after the drag has left or changed folders, when they must open nothing.
TEST_F(DocumentDragTest, AFolderSpringsOpenOnlyWhenTheDragRestsOnIt) {
    const auto a = folder("A");
    const auto b = folder("B");
    refresh();
    auto& l = list();
    auto& drops = FolderDrops::of(l);
    const auto expanded = [&] { return state().selection().expandedFolders; };

    drops.hover(a, true, true);
    ASSERT_EQ(timers.size(), 1u);
    drops.hover(a, true, true);
    EXPECT_EQ(timers.size(), 1u) << "moving on within the folder keeps its timer";
    timers.back()();
    EXPECT_EQ(expanded(), std::set<std::string>{a});

    // The expansion is reset but the hover on a stays, which the next check relies on.
    state().updateSelection([](auto& s) { s.expandedFolders.clear(); });
    drops.hover(b, false, true);
    EXPECT_EQ(state().selection().hoveredDropFolderId, a) << "another folder's leave clears nothing";
    drops.hover(a, false, true);
    EXPECT_FALSE(state().selection().hoveredDropFolderId);
    drops.hover(a, true, true);
    drops.hover(a, false, true);
    timers.back()();
    EXPECT_TRUE(expanded().empty()) << "left before the time";

    drops.hover(a, true, true);
    // Copied before the next hover() adds another entry, since growth of the vector would leave a
    // reference to the old one dangling.
    const auto first = timers.back();
    drops.hover(b, true, true);
    first();
    EXPECT_TRUE(expanded().empty()) << "switched folders";
    timers.back()();
    EXPECT_EQ(expanded(), std::set<std::string>{b}) << "the new folder ran its own time";
}

TEST_F(DocumentDragTest, TheFolderRowMenuByRole) {
    const auto tagged = folder("abc");
    refresh();
    manager->addTag("Blue", *folderRow(tagged));
    settleAll();
    refresh();
    const auto web = folder("Web");
    const auto page = document(storeA, "page.html");
    store.setDocumentFolder(page, web);
    // A web address on a document inside is enough for the folder's menu to offer opening and
    // fetching the site. The tagged folder holds no such document and lacks both entries.
    store.setDocumentSourceURL(page, "https://example.com/a");
    refresh();
    const auto titles = [](QMenu* menu) {
        std::vector<QString> out;
        for (auto* action : menu->actions())
            if (!action->isSeparator()) out.push_back(action->text());
        return out;
    };
    auto& reader = list(Role::read);
    std::unique_ptr<QMenu> readOnly(folderContextMenu(reader, folderOf(web), nullptr));
    EXPECT_EQ(titles(readOnly.get()),
              (std::vector<QString>{"Show in File Manager …", "Open Website in Browser", "Fetch Again …"}));
    std::unique_ptr<QMenu> readNoHost(folderContextMenu(reader, folderOf(tagged), nullptr));
    EXPECT_EQ(titles(readNoHost.get()), (std::vector<QString>{"Show in File Manager …"}));

    // The owner's list is created after the reader's, so state() below shows the dialogs of the
    // window whose menu is used.
    auto& owner = list();
    std::unique_ptr<QMenu> menu(folderContextMenu(owner, folderOf(tagged), nullptr));
    EXPECT_EQ(titles(menu.get()),
              (std::vector<QString>{"New Subfolder …", "Rename / Appearance …", "Move to Knowledge Store Root",
                                    "Show in File Manager …", "Tags", "Delete folder and all contents …"}));
    auto* reveal = menu->findChild<QAction*>("kb-folder-reveal");
    EXPECT_EQ(reveal->shortcut(), QKeySequence(Qt::CTRL | Qt::SHIFT | Qt::Key_R));
    menu->findChild<QAction*>("kb-folder-new-subfolder")->trigger();
    const auto& target = state().dialogs().folderSheetTarget;
    ASSERT_TRUE(target);
    EXPECT_EQ(target->parentId, tagged);
    EXPECT_FALSE(target->renaming);

    auto* tags = menu->findChild<QMenu*>("kb-folder-tags");
    ASSERT_TRUE(tags);
    ASSERT_EQ(tags->actions().size(), 1u);
    // The one tag there is was set on this folder, so its entry starts checked and choosing it
    // takes the tag away.
    EXPECT_TRUE(tags->actions().front()->isChecked());
    tags->actions().front()->trigger();
    settleLists();
    refresh();
    EXPECT_TRUE(folderRow(tagged)->tagIds.empty()) << "choosing the checked tag removes it";
}

// Ids are compared exactly, so "tag-1" does not match "Tag-1". The check mark depends on the
// folder's own tagIds alone, and the title is the name of the tag.
TEST(FolderTagEntry, OnlyAnExactOwnIdIsChecked) {
    KBFolder f;
    f.tagIds = {"Tag-1"};
    EXPECT_TRUE(folderTagEntry(f, KBTag{"Tag-1", "One", std::nullopt}).checked);
    EXPECT_FALSE(folderTagEntry(f, KBTag{"tag-1", "one", std::nullopt}).checked) << "case differs";
    EXPECT_FALSE(folderTagEntry(f, KBTag{"Tag-2", "Two", std::nullopt}).checked) << "inherited or other";
    EXPECT_EQ(folderTagEntry(f, KBTag{"Tag-1", "One", std::nullopt}).title, "One");
}

// Without tags the submenu holds one disabled entry, so the user reads a reason instead of meeting
// an empty menu.
TEST_F(DocumentDragTest, NoTagsYetShowsTheHint) {
    const auto f = folder("F");
    refresh();
    auto& l = list();
    std::unique_ptr<QMenu> menu(folderContextMenu(l, folderOf(f), nullptr));
    auto* tags = menu->findChild<QMenu*>("kb-folder-tags");
    ASSERT_TRUE(tags);
    ASSERT_EQ(tags->actions().size(), 1u);
    EXPECT_EQ(tags->actions().front()->text(), "No tags yet – create one on a document first.");
    EXPECT_FALSE(tags->actions().front()->isEnabled());
}

}  // namespace
}  // namespace kelvane::testing
