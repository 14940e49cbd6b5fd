/*
 * Drives the document area and its drop zone with synthetic Qt drag events and checks what ends up
 * in the store or in the window's dialog state. A test builds an area over a window with a chosen
 * share role, sends enter and drop events straight to a widget, then lets workers and the main
 * executor finish. Dropped files must become documents at the top level, and dropped web addresses
 * must open the crawl sheet. Imports and the crawl target may be read only after settleAreas().
 */
#include "Kelvane/knowledge/ui/list/DocumentContentArea.h"
#include "tests/support/StoredNames.h"
#include "Kelvane/knowledge/ui/list/DocumentDrag.h"
#include "Kelvane/knowledge/ui/list/DocumentDropZone.h"
#include "Kelvane/knowledge/ui/KnowledgeBaseParts.h"
#include "Kelvane/windowstate/MainViewState.h"
#include "tests/Kelvane/knowledge/ui/KnowledgeBaseFixture.h"
#include "tests/platform/pdf/fixtures/OcrFixtures.h"

#include <QAbstractItemView>
#include <QApplication>
#include <QDragEnterEvent>
#include <QLabel>
#include <QMimeData>
#include <QPushButton>
#include <QUrl>

#include <gtest/gtest.h>

#include <fstream>
#include <thread>

namespace kelvane::testing {
namespace {

namespace fs = std::filesystem;
using Role = DocumentListModel::ShareRole;

// Store A exists and is selected before each test body runs, and it holds no documents until a
// test adds some.
struct DocumentContentAreaTest : KnowledgeBaseFixture {
    // The areas refer to windows that the base fixture holds, so TearDown() clears this vector
    // before the base class cleans up.
    std::vector<std::unique_ptr<DocumentContentArea>> areas;

    void SetUp() override {
        KnowledgeBaseFixture::SetUp();
        project(storeA, "A", false);
        manager->selectProject(storeA);
        settleAll();
    }
    void TearDown() override {
        // Background tasks have to end before the areas go, since a running task could still come
        // back to its list.
        settleAreas();
        areas.clear();
        KnowledgeBaseFixture::TearDown();
    }
    // The returned reference stays valid while more areas are added, because the vector holds
    // pointers and growth moves only those. A role of nullopt stands for a store of one's own.
    DocumentContentArea& area(const std::string& projectId, std::optional<Role> role = std::nullopt) {
        auto& w = open(projectId);
        areas.push_back(std::make_unique<DocumentContentArea>(w));
        auto& a = *areas.back();
        // The role is captured by value and the hook is set before follow() and show(), so the
        // area is first shown with the role the test asked for.
        a.list().hooks().shareRole = [role] { return role; };
        a.follow();
        a.resize(500, 400);
        a.show();
        return a;
    }
    // Repeats until no list reports a running task. Each round runs what is queued for the main
    // executor, delivers Qt events and yields so that workers can get on. A single round would
    // miss work that a task queues when it finishes.
    void settleAreas() {
        do {
            MainExecutor::shared().drain();
            QCoreApplication::processEvents();
            std::this_thread::yield();
        } while (std::any_of(areas.begin(), areas.end(), [](const auto& a) { return a->list().runningTasks() > 0; }));
        settleAll();
    }
    fs::path pdf(const std::string& name) {
        const Bytes bytes = makePdf({FixturePage{.texts = {FixtureText{"Text of " + name}}}});
        const fs::path path = home.path() / "incoming" / name;
        fs::create_directories(path.parent_path());
        // The stream is a temporary and closes at the end of this statement, so the file is
        // complete before its path is handed out.
        std::ofstream(path, std::ios::binary)
            .write(reinterpret_cast<const char*>(bytes.data()), static_cast<std::streamsize>(bytes.size()));
        return path;
    }
    static std::unique_ptr<QMimeData> urls(const std::vector<QUrl>& list) {
        auto data = std::make_unique<QMimeData>();
        data->setUrls(QList<QUrl>(list.begin(), list.end()));
        return data;
    }
    //! A drag entering and dropping from outside the program; whether the drop was taken.
    static bool dragAndDrop(QWidget& target, const QMimeData& data, bool dropIt = true) {
        // Both events are handled before sendEvent() returns. They hold only a pointer to the
        // data, which the caller must keep alive until then.
        const QPoint at(target.width() / 2, target.height() / 2);
        QDragEnterEvent enter(at, Qt::CopyAction | Qt::MoveAction, &data, Qt::LeftButton, Qt::NoModifier);
        QApplication::sendEvent(&target, &enter);
        if (!dropIt) return false;
        QDropEvent dropped(QPointF(at), Qt::CopyAction | Qt::MoveAction, &data, Qt::LeftButton, Qt::NoModifier);
        QApplication::sendEvent(&target, &dropped);
        return dropped.isAccepted();
    }
    // Looks in the store itself, not in what a window shows, and only in store A. It stops at the
    // first match, so it cannot tell one import from two.
    std::optional<KBDocument> named(const std::string& filename) {
        for (auto& d : store.listDocuments(storeA, KBSourceType::document))
            if (d.filename == filename) return d;
        return std::nullopt;
    }
    static QWidget* outline(QWidget& a) { return a.findChild<QWidget*>("kb-drop-outline"); }
};

// Both rounds are places where a drop adds nothing: store A with the read role, and the view over
// all stores. The outline is feedback for the drag alone and appears in both, while the drop event
// must stay unaccepted.
TEST_F(DocumentContentAreaTest, TheOutlineShowsWhileADragHoversAlsoWhereDropsChangeNothing) {
    for (const auto& [projectId, role] : {std::pair<std::string, std::optional<Role>>{storeA, Role::read},
                                          {KnowledgeBaseViewModel::allProjectsID, std::nullopt}}) {
        auto& a = area(projectId, role);
        const auto file = pdf("ignored.pdf");
        const auto data = urls({QUrl::fromLocalFile(QString::fromStdString(file.string()))});
        dragAndDrop(a, *data, false);
        EXPECT_TRUE(outline(a)->isVisible()) << projectId;
        QDragLeaveEvent leave;
        QApplication::sendEvent(&a, &leave);
        EXPECT_FALSE(outline(a)->isVisible()) << projectId;
        EXPECT_FALSE(dragAndDrop(a, *data)) << projectId << ": the other program is told nothing was copied";
        EXPECT_FALSE(outline(a)->isVisible()) << projectId;
        settleAreas();
        EXPECT_FALSE(named("ignored.pdf")) << projectId;
        EXPECT_FALSE(a.list().window().state().dialogs().crawlTarget);
    }
}

// The selected folder must not steer the import: with f selected in list mode, the document still
// arrives without a folderId.
TEST_F(DocumentContentAreaTest, AFileDroppedOnTheListGoesToTheTopLevel) {
    const auto f = KnowledgeBaseStore::makeUUID();
    store.createFolder(storeA, std::nullopt, kelvane::testing::folderName("F"), f, std::chrono::system_clock::now(),
                       std::nullopt, std::nullopt, {}, std::nullopt);
    manager->refresh();
    settleAll();
    view.setKbViewMode("list");
    auto& a = area(storeA);
    a.list().window().state().updateSelection([&](auto& s) { s.selectedFolderId = f; });
    const auto file = pdf("dropped.pdf");
    EXPECT_TRUE(dragAndDrop(a, *urls({QUrl::fromLocalFile(QString::fromStdString(file.string()))})));
    settleAreas();
    const auto imported = named("dropped.pdf");
    ASSERT_TRUE(imported);
    EXPECT_EQ(imported->folderId, std::nullopt);
}

// A drag from a file manager reaches the list through the application, whose drag target is the
// rows' viewport from its first event on: each event must reach the store once and come back.
TEST_F(DocumentContentAreaTest, FilesDraggedOverTheRowsFromAnotherProgramAreImportedOnce) {
    view.setKbViewMode("list");
    auto& a = area(storeA);
    auto* rows = a.findChild<QAbstractItemView*>("kb-flat-list");
    ASSERT_TRUE(rows);
    QWidget* viewport = rows->viewport();
    const auto file = pdf("dragged.pdf");
    const auto data = urls({QUrl::fromLocalFile(QString::fromStdString(file.string()))});
    const QPoint at(viewport->width() / 2, viewport->height() / 2);
    const auto actions = Qt::CopyAction | Qt::MoveAction;
    QDragEnterEvent enter(at, actions, data.get(), Qt::LeftButton, Qt::NoModifier);
    QApplication::sendEvent(viewport, &enter);
    EXPECT_TRUE(enter.isAccepted());
    EXPECT_TRUE(outline(a)->isVisible()) << "the store shows the drag";
    for (int step = 0; step < 3; ++step) {
        // The moves run from the centre to two pixels beyond it. Copy and move are both offered,
        // yet the answer has to be a copy each time, so the other program keeps its file.
        QDragMoveEvent moved(at + QPoint(step, step), actions, data.get(), Qt::LeftButton, Qt::NoModifier);
        QApplication::sendEvent(viewport, &moved);
        EXPECT_TRUE(moved.isAccepted()) << step;
        EXPECT_EQ(moved.dropAction(), Qt::CopyAction) << step;
    }
    QDropEvent dropped(QPointF(at), actions, data.get(), Qt::LeftButton, Qt::NoModifier);
    QApplication::sendEvent(viewport, &dropped);
    EXPECT_TRUE(dropped.isAccepted());
    settleAreas();
    EXPECT_FALSE(outline(a)->isVisible());
    const auto imported = named("dragged.pdf");
    ASSERT_TRUE(imported);
    // named() stops at the first hit, so the matches are counted here: a drop handled twice on its
    // way would give 2.
    std::size_t copies = 0;
    for (auto& d : store.listDocuments(storeA, KBSourceType::document)) copies += d.filename == "dragged.pdf";
    EXPECT_EQ(copies, 1U);
}

// A link of another scheme is refused alone but does not spoil a drop that also carries a web
// address: of mailto and https together, the https address becomes the crawl target.
TEST_F(DocumentContentAreaTest, WebLinksOpenTheCrawlSheetOtherSchemesNothing) {
    auto& a = area(storeA);
    EXPECT_FALSE(dragAndDrop(a, *urls({QUrl("mailto:someone@example.com")})));
    settleAreas();
    EXPECT_FALSE(a.list().window().state().dialogs().crawlTarget);
    EXPECT_TRUE(dragAndDrop(a, *urls({QUrl("mailto:x@example.com"), QUrl("https://example.com/docs")})));
    settleAreas();
    const auto& target = a.list().window().state().dialogs().crawlTarget;
    ASSERT_TRUE(target);
    EXPECT_EQ(target->url, std::optional<std::string>("https://example.com/docs"));
}

TEST_F(DocumentContentAreaTest, TheEmptyState) {
    struct Case {
        const char* name;
        std::string projectId;
        std::optional<Role> role;
        // True where the user may add documents. It also decides mouse transparency: without
        // buttons nothing in the panel needs a click, so it lets mouse events through to what lies
        // behind.
        bool buttons;
    };
    const Case cases[] = {{"own store", storeA, std::nullopt, true},
                          {"read", storeA, Role::read, false},
                          {"all stores", KnowledgeBaseViewModel::allProjectsID, std::nullopt, false}};
    for (const auto& c : cases) {
        auto& a = area(c.projectId, c.role);
        auto* empty = a.findChild<QWidget*>("kb-empty-state");
        ASSERT_TRUE(empty) << c.name;
        EXPECT_TRUE(empty->isVisible()) << c.name;
        EXPECT_EQ(a.findChild<QPushButton*>("kb-empty-new-folder")->isVisible(), c.buttons) << c.name;
        EXPECT_EQ(a.findChild<QPushButton*>("kb-empty-add-website")->isVisible(), c.buttons) << c.name;
        EXPECT_EQ(empty->testAttribute(Qt::WA_TransparentForMouseEvents), !c.buttons) << c.name;
    }

    auto& a = area(storeA);
    auto& state = a.list().window().state();
    // The selected folder must not become the parent: the sheet opened from the empty state still
    // gets no parentId, and no renaming target either, so it creates a folder at the top level.
    state.updateSelection([](auto& s) { s.selectedFolderId = "F"; });
    a.findChild<QPushButton*>("kb-empty-new-folder")->click();
    ASSERT_TRUE(state.dialogs().folderSheetTarget);
    EXPECT_EQ(state.dialogs().folderSheetTarget->parentId, std::nullopt);
    EXPECT_EQ(state.dialogs().folderSheetTarget->renaming, std::nullopt);
    a.findChild<QPushButton*>("kb-empty-add-website")->click();
    ASSERT_TRUE(state.dialogs().crawlTarget);
    EXPECT_EQ(state.dialogs().crawlTarget->url, std::nullopt);

    // A search text hides it; a document in the store too.
    state.updateSearch([](auto& s) { s.searchQuery = "x"; });
    EXPECT_FALSE(a.findChild<QWidget*>("kb-empty-state")->isVisible());
    state.updateSearch([](auto& s) { s.searchQuery.clear(); });
    EXPECT_TRUE(a.findChild<QWidget*>("kb-empty-state")->isVisible());
    document(storeA, "a.pdf");
    manager->refresh();
    settleAll();
    EXPECT_FALSE(a.findChild<QWidget*>("kb-empty-state")->isVisible());
}

TEST_F(DocumentContentAreaTest, AStoreStillBeingReadSaysSoAndNeverThatItIsEmpty) {
    document(storeA, "letter.pdf");
    struct Case {
        const char* name;
        std::string projectId;
        // What the panel does after the read: hidden when the scope has documents, shown with the
        // drop invitation when it has none. The view over all stores includes letter.pdf from
        // store A, hence false.
        bool emptyOnceRead;
    };
    const Case cases[] = {{"store with a document", storeA, false},
                          {"store without documents", storeB, true},
                          {"all stores", KnowledgeBaseViewModel::allProjectsID, false}};
    project(storeB, "B", false);
    for (const auto& c : cases) {
        // The window's scope is read on a worker and applied on the main executor, which only
        // the settling below serves: until then the store has not been read.
        windows.push_back(std::make_unique<KnowledgeBaseViewModel>(
            services(&view),
            KnowledgeBaseViewModel::Arguments{c.projectId, KnowledgeBaseViewModel::Mode::documents, {}}));
        auto& w = *windows.back();
        areas.push_back(std::make_unique<DocumentContentArea>(w));
        auto& a = *areas.back();
        a.resize(500, 400);
        a.show();
        auto* empty = a.findChild<QWidget*>("kb-empty-state");
        auto* title = a.findChild<QLabel*>("kb-empty-title");
        ASSERT_TRUE(empty && title) << c.name;
        EXPECT_TRUE(a.list().isLoading()) << c.name;
        EXPECT_TRUE(empty->isVisible()) << c.name;
        EXPECT_EQ(title->text(), "Loading documents…") << c.name;
        EXPECT_FALSE(a.findChild<QPushButton*>("kb-empty-new-folder")->isVisible()) << c.name;

        settleAreas();
        EXPECT_FALSE(a.list().isLoading()) << c.name;
        EXPECT_EQ(empty->isVisible(), c.emptyOnceRead) << c.name;
        if (c.emptyOnceRead) {
            EXPECT_EQ(title->text(), "Drop documents here") << c.name;
        }
    }
}

// Two areas are built over the same window, one after each setting of the flag, so each check sees
// what the constructor makes of it.
TEST_F(DocumentContentAreaTest, TheInfoPanelSitsBesideTheListWithItsHandle) {
    auto& w = open(storeA);
    w.setShowInfoPanel(true);
    DocumentContentArea shown(w);
    EXPECT_TRUE(shown.findChild<QWidget*>("kb-info-panel-handle"));
    auto* box = shown.findChild<QWidget*>("kb-info-panel-box");
    ASSERT_TRUE(box);
    EXPECT_TRUE(box->findChild<QWidget*>("info-panel"));
    w.setShowInfoPanel(false);
    DocumentContentArea hidden(w);
    EXPECT_FALSE(hidden.findChild<QWidget*>("kb-info-panel-handle"));
    EXPECT_FALSE(hidden.findChild<QWidget*>("info-panel"));
}

}  // namespace
}  // namespace kelvane::testing

namespace kelvane::testing {
namespace {

struct DocumentDropZoneTest : DocumentContentAreaTest {
    static DocumentDropZone* zone(DocumentContentArea& a) { return a.findChild<DocumentDropZone*>("kb-drop-zone"); }
};

TEST_F(DocumentDropZoneTest, ShownWhereDocumentsMayBeAddedNotUnderTheEmptyStateAndWhereTheRowsKeepRoom) {
    struct Case {
        const char* what;
        std::string projectId;
        std::optional<Role> role;
        // Whether store A must still be without documents. One document is added at the first case
        // with false and stays for the rest, so the empty case has to come first.
        bool empty;
        int height;
        bool shown;
    };
    const std::vector<Case> cases = {
        {"own empty store: the empty state alone invites the drop", storeA, std::nullopt, true, 700, false},
        {"own store", storeA, std::nullopt, false, 700, true},
        {"own store, short: the rows keep the room", storeA, std::nullopt, false, 400, false},
        {"shared with full rights", storeA, Role::full, false, 700, true},
        {"read role", storeA, Role::read, false, 700, false},
        {"all stores", KnowledgeBaseViewModel::allProjectsID, std::nullopt, false, 700, false},
    };
    for (const auto& t : cases) {
        if (!t.empty && manager->documents().empty()) {
            document(storeA, "listed.pdf");
            manager->refresh();
            settleAll();
        }
        auto& a = area(t.projectId, t.role);
        // area() starts at a height of 400, so the height of the case is set here, and the pending
        // events run before visibility is read. With a document listed, an owner sees the zone at
        // 700 but not at 400.
        a.resize(500, t.height);
        QCoreApplication::processEvents();
        ASSERT_TRUE(zone(a)) << t.what;
        EXPECT_EQ(zone(a)->isVisibleTo(&a), t.shown) << t.what;
        const auto* empty = a.findChild<QWidget*>("kb-empty-state");
        ASSERT_TRUE(empty) << t.what;
        if (t.projectId == storeA) {
            EXPECT_EQ(empty->isVisibleTo(&a), t.empty) << t.what;
        }
        EXPECT_TRUE(zone(a)->findChild<QLabel*>("kb-drop-zone-title")) << t.what;
    }
}

TEST_F(DocumentDropZoneTest, FilesGoToTheTopLevelAWebAddressToTheCrawlSheet) {
    const auto f = KnowledgeBaseStore::makeUUID();
    store.createFolder(storeA, std::nullopt, kelvane::testing::folderName("F"), f, std::chrono::system_clock::now(),
                       std::nullopt, std::nullopt, {}, std::nullopt);
    manager->refresh();
    settleAll();
    view.setKbViewMode("icons");
    auto& a = area(storeA);
    a.list().window().state().updateSelection([&](auto& s) { s.iconViewFolderId = f; });
    auto* z = zone(a);
    const auto file = pdf("zone.pdf");
    const auto data = urls({QUrl::fromLocalFile(QString::fromStdString(file.string()))});
    // The zone is first hovered on its own to see its highlight. dragAndDrop() then sends another
    // enter event and the drop that has to switch the highlight off.
    QDragEnterEvent enter(QPoint(5, 5), Qt::CopyAction, data.get(), Qt::LeftButton, Qt::NoModifier);
    QApplication::sendEvent(z, &enter);
    EXPECT_TRUE(enter.isAccepted());
    EXPECT_TRUE(z->isTargeted());
    EXPECT_TRUE(dragAndDrop(*z, *data));
    EXPECT_FALSE(z->isTargeted());
    settleAreas();
    const auto imported = named("zone.pdf");
    ASSERT_TRUE(imported);
    EXPECT_EQ(imported->folderId, std::nullopt) << "the zone imports into the top level, whatever is shown";

    // The mime data is a temporary that dies with this statement, while the crawl sheet opens on a
    // later turn, so the address has to be taken out of it during the drop.
    EXPECT_TRUE(dragAndDrop(*z, *urls({QUrl("https://example.com/site")})));
    EXPECT_FALSE(a.list().window().state().dialogs().crawlTarget) << "on the next turn";
    settleAreas();
    const auto& target = a.list().window().state().dialogs().crawlTarget;
    ASSERT_TRUE(target);
    EXPECT_EQ(target->url, std::optional<std::string>("https://example.com/site"));
    EXPECT_EQ(store.listDocuments(storeA, KBSourceType::document).size(), 1u) << "an address imports nothing";
}

TEST_F(DocumentDropZoneTest, OurOwnDragsAreNotTakenAndWriteNoCopy) {
    const auto id = document(storeA, "own.pdf");
    const fs::path source = home.path() / "sources" / "own.pdf";
    writeFile(source, "own bytes");
    // The source file lets the drag offer a file to other programs. Without it, the check that no
    // copy was written would prove nothing.
    store.setDocumentSource(id, source.string(), std::nullopt);
    manager->refresh();
    settleAll();
    auto& a = area(storeA);
    KBDocument d;
    for (const auto& row : a.list().window().scope().documents())
        if (row.id == id) d = row;
    std::unique_ptr<DragOutData> data(DocumentDrags(a.list()).documentData(d));
    ASSERT_TRUE(data->offersFile());
    // The zone lets it pass; the area behind it takes the reference as a move.
    dragAndDrop(*zone(a), *data);
    EXPECT_FALSE(data->fileProduced());
    settleAreas();
    EXPECT_EQ(store.listDocuments(storeA, KBSourceType::document).size(), 1u);
}

}  // namespace
}  // namespace kelvane::testing
