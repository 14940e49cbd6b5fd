// The icon view on a real store in a real window: tiles of the shown folder, folders first;
// the path bar back to the root and a click on it; the size slider stored at every value;
// clicks that select and double clicks that open; a shown folder that is gone.
#include "Kelvane/knowledge/ui/list/DocumentIconView.h"
#include "tests/support/StoredNames.h"
#include "Kelvane/knowledge/ui/list/DocumentListView.h"
#include "Kelvane/ui/Style.h"
#include "Kelvane/windowstate/MainViewState.h"
#include "tests/Kelvane/knowledge/ui/KnowledgeBaseFixture.h"
#include "tests/support/gui/GuiTestMain.h"

#include <QLabel>
#include <QMenu>
#include <QPointer>
#include <QPushButton>
#include <QScrollArea>
#include <QScrollBar>
#include <QSlider>
#include <QTest>

#include <gtest/gtest.h>

#include <map>

namespace kelvane::testing {
namespace {

// Each test fills the store through folder() and document(), calls refresh(), then opens a window
// with iconView(). After that it acts through clicks or state().updateSelection() and calls pump()
// before it looks at the tiles, because the widgets follow the state by way of queued work.
struct DocumentIconViewTest : KnowledgeBaseFixture {
    // A view is built on a reference to its list model, so the model must outlive it. The
    // unique_ptrs keep each model at its address while the vector grows, and views is declared
    // after lists so that it is also destroyed first.
    std::vector<std::unique_ptr<DocumentListModel>> lists;
    std::vector<std::unique_ptr<DocumentListView>> views;

    // The base set-up runs first because the project is created in its storeA and through its
    // manager. Settling at the end means a test starts with the project selected and no work from
    // the selection still queued.
    void SetUp() override {
        KnowledgeBaseFixture::SetUp();
        project(storeA, "Alpha", false);
        manager->selectProject(storeA);
        settleAll();
    }
    // The order matters: pending work is settled while the widgets it may reach still exist, then
    // the views go before the models they refer to, and the base takes down the store last.
    void TearDown() override {
        settleAll();
        views.clear();
        lists.clear();
        KnowledgeBaseFixture::TearDown();
    }
    // Writes straight to the store, past the manager, under a fresh id that is returned for use as
    // a parent or in a tile name. With no parent the folder lies at the store root. The tests
    // follow it with refresh() before they expect a tile.
    std::string folder(const std::string& name, const std::optional<std::string>& parent = std::nullopt,
                       const std::optional<std::string>& colorHex = std::nullopt) {
        const auto id = KnowledgeBaseStore::makeUUID();
        store.createFolder(storeA, parent, kelvane::testing::folderName(name), id, std::chrono::system_clock::now(),
                           std::nullopt, colorHex, {}, std::nullopt);
        return id;
    }
    void refresh() {
        manager->refresh();
        settleAll();
    }
    // Opens one more window on storeA with the given share role and returns its icon view. Earlier
    // windows stay open until TearDown, and state() and lists.back() then mean the newest one. The
    // role is captured by value because the hook is called long after this function has returned.
    DocumentIconView& iconView(std::optional<DocumentListModel::ShareRole> role = std::nullopt) {
        // Built in the list mode, so no tile starts a preview before the test's source is set.
        view.setKbViewMode("list");
        auto& w = open(storeA);
        lists.push_back(std::make_unique<DocumentListModel>(w));
        lists.back()->hooks().shareRole = [role] { return role; };
        views.push_back(std::make_unique<DocumentListView>(*lists.back()));
        auto& v = *views.back();
        // Previews read nothing here, so none outlives the store.
        v.iconView()->iconSource =
            DocumentSource{[](const std::string&) { return std::optional<std::filesystem::path>(); },
                           [](const std::string&) { return std::string(); }};
        // The switch to icons waits until iconSource is set above, so the tiles made from here on
        // take the source that finds no file and no text.
        view.setKbViewMode("icons");
        v.resize(700, 500);
        v.show();
        v.refresh();
        pump();
        return *v.iconView();
    }
    // The state of the window opened last. iconView() must have run before, since back() on an
    // empty vector is undefined.
    KnowledgeBaseState& state() { return lists.back()->window().state(); }
    // One pass is not enough: a task drained from the executor can post Qt events, and handling
    // those can queue another task. Three rounds let such a chain run out, and the fixed count
    // keeps the helper from spinning when work keeps coming.
    static void pump() {
        for (int i = 0; i < 3; ++i) {
            MainExecutor::shared().drain();
            QCoreApplication::processEvents();
        }
    }
    // The ids of the tiles that exist now, in the view's order. "kb-tile-" is 8 characters long,
    // so substr(8) turns "kb-tile-abc" into "abc"; a tile name shorter than the prefix would make
    // substr throw.
    static std::vector<std::string> tileIds(DocumentIconView& v) {
        std::vector<std::string> out;
        for (auto* tile : v.tiles()) out.push_back(tile->objectName().toStdString().substr(8));
        return out;
    }
    // The titles of the path bar from the root on. isHidden() is true just for a button that was
    // hidden explicitly, so the result does not depend on whether the window is on screen. The
    // order is that of the header's children, not their x positions.
    static std::vector<QString> pathTitles(DocumentIconView& v) {
        std::vector<QString> out;
        for (auto* button : v.findChild<QWidget*>("kb-icon-header")->findChildren<QPushButton*>())
            if (!button->isHidden()) out.push_back(button->text());
        return out;
    }
    // Tells the entry of the shown folder from the others by its text colour: the label colour
    // marks the current place, another colour a place one can go back to.
    static bool primary(QWidget* w) {
        return w->palette().color(QPalette::ButtonText) == Style::color(SemanticColor::label);
    }
    // Null when no tile is made for the id, which is normal for an entry far outside the
    // scrolled-to part, so a caller that sends mouse events must have the tile in view.
    static IconTile* tile(DocumentIconView& v, const std::string& id) {
        return v.findChild<IconTile*>(QString::fromStdString("kb-tile-" + id));
    }
};

// The folders form one chain, A holding B and B holding C, with one document at the root and one
// in A. The root therefore lists just A and top.pdf: B and inside.pdf must not show through from
// below.
TEST_F(DocumentIconViewTest, FoldersFirstThenDocumentsAndDoubleClicksOpenFolders) {
    const auto a = folder("A");
    const auto b = folder("B", a);
    const auto c = folder("C", b);
    const auto top = document(storeA, "top.pdf");
    const auto inA = document(storeA, "inside.pdf");
    store.setDocumentFolder(inA, a);
    refresh();
    auto& v = iconView();
    EXPECT_EQ(tileIds(v), (std::vector<std::string>{a, top}));
    EXPECT_EQ(pathTitles(v), (std::vector<QString>{"Knowledge Store Files"})) << "the root entry alone";
    EXPECT_TRUE(primary(v.findChild<QPushButton*>("kb-icon-root")));
    EXPECT_FALSE(v.findChild<QLabel*>("kb-icon-empty")->isVisibleTo(&v));

    QTest::mouseDClick(tile(v, a), Qt::LeftButton);
    pump();
    EXPECT_EQ(state().selection().iconViewFolderId, a);
    EXPECT_EQ(tileIds(v), (std::vector<std::string>{b, inA}));
    // Jumps two levels down without a click. The bar has to build its entries from C's chain of
    // parents, not from the folders the user happened to open.
    state().updateSelection([&](auto& s) { s.iconViewFolderId = c; });
    pump();
    EXPECT_EQ(pathTitles(v), (std::vector<QString>{"Knowledge Store Files", "A", "B", "C"}));
    EXPECT_FALSE(primary(v.findChild<QPushButton*>("kb-icon-root")));
    EXPECT_FALSE(primary(v.findChild<QPushButton*>(QString::fromStdString("kb-icon-path-" + a))));
    EXPECT_TRUE(primary(v.findChild<QPushButton*>(QString::fromStdString("kb-icon-path-" + c))));
    EXPECT_TRUE(v.findChild<QLabel*>("kb-icon-empty")->isVisibleTo(&v)) << "C holds nothing";

    QTest::mouseClick(v.findChild<QPushButton*>(QString::fromStdString("kb-icon-path-" + a)), Qt::LeftButton);
    pump();
    EXPECT_EQ(state().selection().iconViewFolderId, a);
    EXPECT_EQ(pathTitles(v), (std::vector<QString>{"Knowledge Store Files", "A"}));
    QTest::mouseClick(v.findChild<QPushButton*>("kb-icon-root"), Qt::LeftButton);
    pump();
    // The root is stored as no folder id at all, not as an id of its own.
    EXPECT_FALSE(state().selection().iconViewFolderId);
}

// An id that matches no folder is a third case beside a real folder and the root. The view
// resolves it to no folder and an empty path, yet does not take it for the root: top.pdf stays out
// and the root entry is not marked as current.
TEST_F(DocumentIconViewTest, AShownFolderThatIsGoneShowsTheRootEntryInSecondaryStyleAndTheEmptyNote) {
    document(storeA, "top.pdf");
    refresh();
    auto& v = iconView();
    state().updateSelection([](auto& s) { s.iconViewFolderId = "gone"; });
    pump();
    EXPECT_FALSE(v.iconViewFolder());
    EXPECT_TRUE(v.iconViewPath().empty());
    EXPECT_EQ(pathTitles(v), (std::vector<QString>{"Knowledge Store Files"}));
    EXPECT_FALSE(primary(v.findChild<QPushButton*>("kb-icon-root")));
    EXPECT_TRUE(v.tiles().empty());
    EXPECT_TRUE(v.findChild<QLabel*>("kb-icon-empty")->isVisibleTo(&v));
}

// Deleting the folder the icon view shows takes the view back to the store root, with the
// root's tiles and the root as the place drops go, not an empty view of a folder that is gone.
TEST_F(DocumentIconViewTest, DeletingTheShownFolderReturnsToTheStoreRoot) {
    const auto a = folder("A");
    const auto top = document(storeA, "top.pdf");
    refresh();
    auto& v = iconView();
    state().updateSelection([&](auto& s) { s.iconViewFolderId = a; });
    pump();
    // Taken before the deletion, while the id in the selection still resolves to a folder.
    const auto shown = v.iconViewFolder();
    ASSERT_TRUE(shown);
    manager->deleteFolderRecursive(*shown);
    refresh();
    pump();
    // The id itself has to leave the selection. If it stayed, the view would be in the state of
    // the test above, with the root entry in the secondary style and no tiles.
    EXPECT_FALSE(state().selection().iconViewFolderId);
    EXPECT_TRUE(primary(v.findChild<QPushButton*>("kb-icon-root")));
    EXPECT_EQ(tileIds(v), (std::vector<std::string>{top}));
    EXPECT_FALSE(v.findChild<QLabel*>("kb-icon-empty")->isVisibleTo(&v));
    EXPECT_FALSE(lists.back()->dropTargetFolder());
}

TEST_F(DocumentIconViewTest, ClicksSelectFoldersAndDocumentsWithTheirBackground) {
    const auto a = folder("A", std::nullopt, "#FF0000");
    const auto one = document(storeA, "one.pdf");
    const auto two = document(storeA, "two.pdf");
    refresh();
    auto& v = iconView();
    // The expected colour is made with the same setAlphaF call on the accent because QColor
    // compares its stored channels exactly; an alpha rounded another way would not be equal.
    const QColor selected = [] {
        QColor c = Style::color(SemanticColor::accent);
        c.setAlphaF(0.18f);
        return c;
    }();
    QTest::mouseClick(tile(v, a), Qt::LeftButton);
    pump();
    EXPECT_EQ(state().selection().selectedFolderId, a);
    EXPECT_TRUE(state().selection().filesAreaFocused);
    EXPECT_EQ(tile(v, a)->background(), selected);
    EXPECT_EQ(tile(v, one)->background().alpha(), 0);

    // The plain click selects the first document and the Ctrl click adds the second, so the set
    // ends up with both. Without the modifier the second click would be expected to replace the
    // first.
    QTest::mouseClick(tile(v, one), Qt::LeftButton);
    pump();
    QTest::mouseClick(tile(v, two), Qt::LeftButton, Qt::ControlModifier);
    pump();
    EXPECT_EQ(state().selection().selectedDocIds, (std::set<std::string>{one, two}));
    EXPECT_EQ(tile(v, one)->background(), selected);
    EXPECT_EQ(tile(v, two)->background(), selected);
    EXPECT_EQ(tile(v, two)->toolTip(), "two.pdf");

    // Sets the state a drag would set, without a real drag. The tint comes from the folder's
    // "#FF0000", which is 255, 0, 0, at the same 0.18 alpha as a selection.
    state().updateSelection([&](auto& s) { s.hoveredDropFolderId = a; });
    pump();
    QColor red(255, 0, 0);
    red.setAlphaF(0.18f);
    EXPECT_EQ(tile(v, a)->background(), red) << "a drag over the folder tints it in its own colour";
}

// A click that lands on the release needs the same widget for press and release. A refresh in
// between must therefore leave the pressed tile alive and put off building the new tiles until the
// button is up.
TEST_F(DocumentIconViewTest, ATileHeldDownOutlastsARefreshAndItsClickLands) {
    const auto a = folder("A");
    document(storeA, "one.pdf");
    refresh();
    auto& v = iconView();
    // QPointer turns null when the tile is destroyed, which is how the test sees whether this very
    // widget survived; looking it up again by name could find a successor.
    QPointer<IconTile> pressed = tile(v, a);
    ASSERT_TRUE(pressed);
    ASSERT_TRUE(pressed->dragData) << "a folder tile clicks on its release";
    QTest::mousePress(pressed, Qt::LeftButton, Qt::NoModifier, pressed->rect().center());
    // The store changes while the button is down: a file is filed into the folder, whose tile
    // then shows another count.
    store.setDocumentFolder(document(storeA, "two.pdf"), a);
    manager->refresh();
    settleAll();
    // Asks the view directly as well, so the refresh surely reaches it while the button is down.
    v.refresh();
    pump();
    ASSERT_TRUE(pressed) << "the refresh took the tile being pressed";
    QTest::mouseRelease(pressed, Qt::LeftButton, Qt::NoModifier, pressed->rect().center());
    pump();
    EXPECT_EQ(state().selection().selectedFolderId, a) << "the click was lost";
    // Waits for at most 200 rounds of 10 ms, about two seconds, and stops as soon as the tile is
    // gone. Deferred deletes are sent explicitly because plain event processing can leave them
    // queued when no outer event loop is running.
    for (int round = 0; round < 200 && pressed; ++round) {
        QTest::qWait(10);
        QCoreApplication::sendPostedEvents(nullptr, QEvent::DeferredDelete);
    }
    EXPECT_FALSE(pressed) << "the tiles were not built anew once the tile was let go";
    EXPECT_TRUE(tile(v, a));
}

TEST_F(DocumentIconViewTest, TheSliderStoresEveryValueAndTheTilesFollow) {
    document(storeA, "one.pdf");
    refresh();
    auto& v = iconView();
    auto* slider = v.findChild<QSlider*>("kb-icon-size");
    EXPECT_EQ(slider->value(), 104) << "the default";
    EXPECT_EQ(slider->minimum(), 72);
    EXPECT_EQ(slider->maximum(), 512);
    EXPECT_EQ(slider->toolTip(), "Icon size");
    // Both ends, a value one above the minimum and one in between: 73 would fail if the slider or
    // the setting snapped to larger steps.
    for (int value : {72, 73, 200, 512}) {
        slider->setValue(value);
        pump();
        EXPECT_DOUBLE_EQ(settings.doubleValue("kbIconSize"), value);
        // Looked up anew in each round, since a size change may replace the tiles. The name label
        // is 4 pixels narrower than the icon size: 72 gives 68 and 512 gives 508.
        auto* name = v.tiles().front()->findChild<QLabel*>("kb-tile-name");
        EXPECT_EQ(name->width(), value - 4) << value;
    }
}

// The role decides which entries exist: read can just open, add can also rename, and deleting
// takes full, owner or no role at all. The menus are built but not popped up, as a popup would
// wait for input.
TEST_F(DocumentIconViewTest, FolderMenusByRoleAndWhatTheirEntriesDo) {
    using Role = DocumentListModel::ShareRole;
    const auto a = folder("A");
    refresh();
    struct Case {
        std::optional<Role> role;
        std::vector<QString> titles;
    };
    const QString open = "Open", rename = "Rename / Appearance …", remove = "Delete folder and all contents …";
    const std::vector<Case> cases = {
        {std::nullopt, {open, rename, remove}},
        {Role::read, {open}},
        {Role::add, {open, rename}},
        {Role::full, {open, rename, remove}},
        {Role::owner, {open, rename, remove}},
    };
    for (const auto& c : cases) {
        auto& v = iconView(c.role);
        const auto f = lists.back()->window().scope().folders().front();
        std::unique_ptr<QMenu> menu(v.folderMenu(f));
        std::vector<QString> titles;
        for (auto* action : menu->actions()) titles.push_back(action->text());
        // The message prints the role as a number, with -1 for the case without a role.
        EXPECT_EQ(titles, c.titles) << (c.role ? int(*c.role) : -1);
        if (titles.size() == 3) {
            EXPECT_TRUE(menu->actions()[2]->property("destructive").toBool());
        }
    }
    // A fresh view without a role offers the three entries and makes state() mean the window whose
    // entries are chosen below.
    auto& v = iconView();
    const auto f = lists.back()->window().scope().folders().front();
    std::unique_ptr<QMenu> menu(v.folderMenu(f));
    choose(menu->actions()[0]);
    EXPECT_EQ(state().selection().iconViewFolderId, a);
    choose(menu->actions()[1]);
    ASSERT_TRUE(state().dialogs().folderSheetTarget);
    EXPECT_EQ(state().dialogs().folderSheetTarget->renaming->id, a);
    EXPECT_FALSE(state().dialogs().folderSheetTarget->parentId);
    // Choosing the delete entry just records the folder in the dialog state; the folder itself is
    // still there until a dialog confirms.
    choose(menu->actions()[2]);
    ASSERT_TRUE(state().dialogs().folderToDelete);
    EXPECT_EQ(state().dialogs().folderToDelete->id, a);
    state().updateDialogs([](auto& d) {
        d.folderSheetTarget.reset();
        d.folderToDelete.reset();
    });
}

TEST_F(DocumentIconViewTest, ADocumentTileOffersTheDocumentMenu) {
    document(storeA, "one.pdf");
    refresh();
    auto& v = iconView();
    // documentMenu is a callable set on the view from outside, so it is checked before it is
    // called.
    ASSERT_TRUE(v.documentMenu);
    const auto d = lists.back()->window().scope().documents().front();
    std::unique_ptr<QMenu> menu(v.documentMenu(d));
    ASSERT_TRUE(menu);
    EXPECT_EQ(menu->objectName(), "kb-document-menu");
    EXPECT_FALSE(menu->actions().isEmpty());
}

// A name longer than two lines of its tile shows two lines, the second ending in "…"; a short
// one shows whole; the tooltip names it whole either way.
TEST_F(DocumentIconViewTest, ALongNameShowsTwoLinesEndingInAnEllipsis) {
    const std::string longName = "Scan 2019 – tax office letter about the rebate for the year before.pdf";
    const auto long_ = document(storeA, longName);
    const auto short_ = document(storeA, "one.pdf");
    refresh();
    auto& v = iconView();
    auto* longName_ = tile(v, long_)->findChild<QLabel*>("kb-tile-name");
    ASSERT_TRUE(longName_);
    // The break is part of the label's text, so the split shows exactly the lines that are drawn;
    // a label left to wrap by itself would give one line here.
    const QStringList lines = longName_->text().split(QLatin1Char('\n'));
    ASSERT_EQ(lines.size(), 2) << longName_->text().toStdString();
    EXPECT_TRUE(QString::fromStdString(longName).startsWith(lines[0]));
    EXPECT_TRUE(lines[1].endsWith(QStringLiteral("\u2026")));
    // Measured in the label's own font. At the default size of 104 the label is 100 pixels wide,
    // and neither line, the ellipsis included, may be wider.
    for (const auto& line : lines) EXPECT_LE(longName_->fontMetrics().horizontalAdvance(line), longName_->width());
    EXPECT_EQ(tile(v, long_)->toolTip().toStdString(), longName);
    EXPECT_EQ(tile(v, short_)->findChild<QLabel*>("kb-tile-name")->text(), "one.pdf");
}

// A folder of many documents: only the tiles near the scrolled-to part are made. Whatever part
// the view is scrolled to, after refreshes and store changes, each tile made shows its own
// document at its place, in the selection's background, and no tile overlaps or cuts another,
// whatever their names, chips and size.
TEST_F(DocumentIconViewTest, ScrolledToTilesShowTheirDocumentsSelectionAndPlace) {
    using namespace std::chrono_literals;
    std::map<std::string, std::string> names;
    std::vector<std::string> order;
    // The names are padded to three digits so that sorting by name matches the numbers. The
    // remainders mix the tile heights: 3, 10 and 17 get long names, 5 and 16 are missing, 6 and 19
    // are duplicates of the first document, and 71 is both missing and a duplicate.
    for (int i = 0; i < 300; ++i) {
        char buffer[16];
        std::snprintf(buffer, sizeof buffer, "%03d", i);
        const std::string name = std::string("doc-") + buffer +
                                 (i % 7 == 3 ? " a long name that wraps onto a second line and more.pdf" : ".pdf");
        const auto id = document(storeA, name);
        names[id] = name;
        order.push_back(id);
        if (i % 11 == 5) store.setDocumentMissing(id, Date(std::chrono::sys_days(std::chrono::year(2030) / 3 / 3)));
        if (i % 13 == 6) store.setDocumentDuplicate(id, order.front());
    }
    refresh();
    auto& v = iconView();
    auto* scroll = views.back()->findChild<QScrollArea*>("kb-icon-scroll");
    ASSERT_TRUE(scroll);
    const QColor selected = [] {
        QColor c = Style::color(SemanticColor::accent);
        c.setAlphaF(0.18f);
        return c;
    }();
    // Tests every tile that exists at this moment against the expected names, selection and
    // layout. A failed ASSERT leaves just this lambda, so the test goes on with its next step, and
    // the trace says which step failed.
    const auto check = [&](const std::string& step, bool allSelected) {
        SCOPED_TRACE(step);
        const auto made = v.tiles();
        ASSERT_FALSE(made.empty());
        EXPECT_LT(made.size(), names.size()) << "every tile was made";
        EXPECT_EQ(v.entryCount(), static_cast<int>(names.size()));
        for (auto* tile : made) {
            const std::string id = tile->objectName().toStdString().substr(8);
            ASSERT_TRUE(names.contains(id)) << id;
            EXPECT_EQ(tile->toolTip().toStdString(), names[id]);
            EXPECT_EQ(tile->background(), allSelected ? selected : QColor(Qt::transparent)) << names[id];
            // tileRect() is worked out for entries with or without a widget, so it has to agree
            // with where the real tile sits, both taken in the view's coordinates.
            EXPECT_EQ(v.tileRect(id)->top(), tile->mapTo(&v, QPoint(0, 0)).y()) << names[id];
            EXPECT_EQ(tile->height(), tile->sizeHint().height()) << names[id] << " is cut";
            for (auto* other : made) {
                // The pair is compared from the upper tile. QRect::bottom() is the last row
                // inside, y + height - 1, so a tile at 0 with height 50 ends at 49 and may touch
                // one that starts at 50.
                if (other != tile && tile->y() < other->y()) {
                    EXPECT_LT(tile->geometry().bottom(), other->y()) << names[id] << " overlaps the row below";
                } else if (other != tile && tile->y() == other->y()) {
                    EXPECT_FALSE(tile->geometry().intersects(other->geometry())) << names[id];
                }
            }
        }
    };
    // Works for an entry that has no tile yet, since its place comes from tileRect(). The tile's
    // full height as margin brings in the whole tile, not just its centre, and pump() lets the
    // view make it.
    const auto scrollTo = [&](const std::string& id) {
        const auto at = v.tileRect(id);
        ASSERT_TRUE(at);
        scroll->ensureVisible(at->center().x(), at->center().y(), 0, at->height());
        pump();
        ASSERT_TRUE(tile(v, id)) << "no tile for " << names[id] << " once it is scrolled into view";
    };
    // In the order the view shows them, whichever sort is the default.
    const auto inPlaceOrder = [&] {
        // Sorts by row and then by column, which is reading order. Each id must still be an entry
        // of the view because its rectangle is dereferenced unchecked, so deleted ids are taken
        // out of order before this runs.
        std::sort(order.begin(), order.end(), [&](const std::string& a, const std::string& b) {
            const auto ra = *v.tileRect(a), rb = *v.tileRect(b);
            return std::pair(ra.y(), ra.x()) < std::pair(rb.y(), rb.x());
        });
    };
    inPlaceOrder();
    check("at the top", false);
    EXPECT_TRUE(tile(v, order.front()));
    EXPECT_FALSE(tile(v, order.back())) << "a tile far below was made";
    scrollTo(order.back());
    check("at the end", false);

    // Ctrl+A, then back to the top.
    state().updateSelection([&](auto& s) { s.selectedDocIds = {order.begin(), order.end()}; });
    pump();
    check("all selected at the end", true);
    scroll->verticalScrollBar()->setValue(0);
    pump();
    check("all selected at the top", true);

    // The store changes while the view shows its top: the end shows what is there now.
    state().updateSelection([&](auto& s) { s.selectedDocIds.clear(); });
    // Removes the ten entries shown first, so each of the 290 left moves up. A tile kept from
    // before must then not show its former document or place.
    for (int i = 0; i < 10; ++i) {
        store.deleteDocument(order[static_cast<std::size_t>(i)]);
        names.erase(order[static_cast<std::size_t>(i)]);
    }
    order.erase(order.begin(), order.begin() + 10);
    refresh();
    pump();
    inPlaceOrder();
    check("after the change at the top", false);
    scrollTo(order[order.size() / 2]);
    check("after the change in the middle", false);

    // The smallest size packs many tiles into a row, while at 300 at most two fit into the 700
    // pixel window. Each change moves the entries, so the target, number 96 of 290, is scrolled to
    // again before the check.
    for (int size : {72, 300}) {
        v.findChild<QSlider*>("kb-icon-size")->setValue(size);
        pump();
        scrollTo(order[order.size() / 3]);
        check("at size " + std::to_string(size), false);
    }
}

}  // namespace
}  // namespace kelvane::testing
