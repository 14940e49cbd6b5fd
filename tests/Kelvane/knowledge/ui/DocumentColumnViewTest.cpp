// The column view on a real store in a real window: the columns by the opened path, folder
// rows that open the next column and select the folder, document rows that shorten the path
// and select by the click rule, the empty note, the folder menu by role; and the strip of
// columns with its handles on a real settings file: widths by depth, drags clamped and
// stored, nothing for a drag under 1 px.
#include "Kelvane/knowledge/ui/BrowserLayouts.h"
#include "tests/support/StoredNames.h"
#include "Kelvane/knowledge/ui/list/DocumentColumnView.h"
#include "Kelvane/knowledge/ui/list/DocumentListView.h"
#include "Kelvane/ui/EllipsisLabel.h"
#include "Kelvane/ui/Style.h"
#include "KelvaneCore/services/SettingsStore.h"
#include "tests/Kelvane/knowledge/ui/KnowledgeBaseFixture.h"
#include "tests/support/TempHome.h"
#include "tests/support/gui/GuiTestMain.h"

#include <QApplication>
#include <QLabel>
#include <QListView>
#include <QMenu>
#include <QMouseEvent>
#include <QPointer>
#include <QScrollArea>
#include <QScrollBar>
#include <QTest>

#include <gtest/gtest.h>

#include <algorithm>

#include <functional>
#include <map>
#include <set>

namespace kelvane::testing {
namespace {

// The column view is built from a list view's content and actions and from a layout of its own, so
// those have to exist for as long as it is used.
struct DocumentColumnViewTest : KnowledgeBaseFixture {
    std::vector<std::unique_ptr<DocumentListModel>> lists;
    std::vector<std::unique_ptr<DocumentListView>> views;
    std::unique_ptr<ColumnLayout> layout;
    std::unique_ptr<DocumentColumnView> columns;

    void SetUp() override {
        KnowledgeBaseFixture::SetUp();
        project(storeA, "Alpha", false);
        manager->selectProject(storeA);
        settleAll();
    }
    void TearDown() override {
        // Queued work is settled first. The column view then goes before the list view and the
        // layout it was given, and the list views go before their models.
        settleAll();
        columns.reset();
        views.clear();
        lists.clear();
        layout.reset();
        KnowledgeBaseFixture::TearDown();
    }
    // Writes to the store only. A test calls refresh() before it opens the view, or the folder is
    // not yet known there.
    std::string folder(const std::string& name, const std::optional<std::string>& parent = std::nullopt) {
        const auto id = KnowledgeBaseStore::makeUUID();
        store.createFolder(storeA, parent, kelvane::testing::folderName(name), id, std::chrono::system_clock::now(),
                           std::nullopt, std::nullopt, {}, std::nullopt);
        return id;
    }
    // Brings the manager up to date with the store. A column view that is already open needs its
    // own refresh() after this one to show the change.
    void refresh() {
        manager->refresh();
        settleAll();
    }
    //! The column view of a list in the list mode (so the list's own column view stays
    //! idle), on widths of its own.
    DocumentColumnView& columnView(std::optional<DocumentListModel::ShareRole> role = std::nullopt) {
        view.setKbViewMode("list");
        auto& w = open(storeA);
        lists.push_back(std::make_unique<DocumentListModel>(w));
        // Captured by value, since the hook is asked for the role after this function has
        // returned.
        lists.back()->hooks().shareRole = [role] { return role; };
        views.push_back(std::make_unique<DocumentListView>(*lists.back()));
        auto& v = *views.back();
        layout = std::make_unique<ColumnLayout>(settings);
        columns = std::make_unique<DocumentColumnView>(v.content(), v.actions(), nullptr, layout.get());
        // Gives no path for any document, so the row icons do not depend on files on the disk.
        columns->iconSource = DocumentSource{[](const std::string&) { return std::optional<std::filesystem::path>(); },
                                             [](const std::string&) { return std::string(); }};
        // The fixed height matters to the test of the long column: it bounds how many rows are in
        // view and therefore made.
        columns->resize(900, 500);
        columns->show();
        columns->refresh();
        return *columns;
    }
    // Belongs to the window opened last, so it is usable only after columnView() has been called.
    KnowledgeBaseState& state() { return lists.back()->window().state(); }
    // A failed ASSERT_TRUE leaves this helper but not the test that called it. The refresh at the
    // end lets the caller read the rows and columns as they are after the click.
    void click(const std::string& id, Qt::KeyboardModifiers modifiers = {}) {
        auto* row = columns->row(id);
        ASSERT_TRUE(row) << id;
        QTest::mouseClick(row, Qt::LeftButton, modifiers);
        columns->refresh();
    }
    //! The ids of each column's rows, left to right, each top to bottom.
    std::vector<std::vector<std::string>> shown() const {
        std::vector<std::vector<std::string>> out;
        for (auto* column : columns->stack().columns()) {
            std::vector<std::string> ids;
            // findChildren returns rows in the order of the widget tree, which need not be the
            // order on the screen, so they are sorted by their y position.
            auto rows = column->findChildren<ColumnRow*>();
            std::sort(rows.begin(), rows.end(), [](auto* a, auto* b) { return a->y() < b->y(); });
            // The row's object name is a fixed prefix followed by the id, so cutting the prefix
            // off gives the id back. Rows that have not been made are missing here, which is why
            // this suits short columns only.
            for (auto* row : rows)
                ids.push_back(row->objectName().toStdString().substr(std::string("kb-column-row-").size()));
            out.push_back(ids);
        }
        return out;
    }
};

TEST_F(DocumentColumnViewTest, ColumnsFollowThePathFoldersFirstAndAnEmptyColumnSaysSo) {
    const auto a = folder("A");
    const auto b = folder("B", a);
    const auto top = document(storeA, "top.pdf");
    const auto inA = document(storeA, "inside.pdf");
    store.setDocumentFolder(inA, a);
    refresh();
    auto& v = columnView();
    EXPECT_EQ(shown(), (std::vector<std::vector<std::string>>{{a, top}})) << "only the top level";
    EXPECT_EQ(v.stack().handles().size(), 1u) << "with its handle";

    // A path of n folders gives n + 1 columns, the top level being the first. With {a, b} the
    // second column shows what is in A and the third what is in B, which is empty, and there is a
    // handle for each of the three.
    state().updateSelection([&](auto& s) { s.columnPath = {a, b}; });
    v.refresh();
    EXPECT_EQ(shown(), (std::vector<std::vector<std::string>>{{a, top}, {b, inA}, {}}));
    EXPECT_EQ(v.stack().handles().size(), 3u);
    auto* lastColumn = v.stack().columns().back();
    auto* note = lastColumn->findChild<QLabel*>("kb-column-empty");
    ASSERT_TRUE(note) << "B holds nothing";
    EXPECT_EQ(note->text(), "Empty folder – drop documents here.");
    EXPECT_FALSE(v.stack().columns().front()->findChild<QLabel*>("kb-column-empty"));

    EXPECT_TRUE(v.row(a)->property("open").toBool());
    // The accent colour marks an open folder as well as a selected row; nothing is selected here.
    EXPECT_EQ(v.row(a)->background(), Style::color(SemanticColor::accent));
    EXPECT_TRUE(v.row(b)->property("open").toBool()) << "every folder on the path is open in its column";
    // A holds one subfolder and one document, and the label says 1, so the two are not added up.
    EXPECT_EQ(v.row(a)->findChild<QLabel*>("kb-column-count")->text(), "1");
}

// A name longer than its column ends in "…" within the row; a short one shows whole.
TEST_F(DocumentColumnViewTest, ALongNameEndsInAnEllipsisWithinItsRow) {
    const auto long_ = document(storeA, "Scan 2019 – tax office letter about the rebate for the year before.pdf");
    const auto short_ = document(storeA, "one.pdf");
    refresh();
    auto& v = columnView();
    // Lets the pending layout run, so that the label has its final width and the shortened text
    // that goes with it before both are measured.
    QCoreApplication::processEvents();
    auto* name = v.row(long_)->findChild<QLabel*>("kb-column-name");
    ASSERT_TRUE(name);
    EXPECT_TRUE(name->text().endsWith(QStringLiteral("\u2026"))) << name->text().toStdString();
    // The text has to fit the label and the label has to fit the row. Either check alone would let
    // a name through that is cut off at the edge.
    EXPECT_LE(name->fontMetrics().horizontalAdvance(name->text()), name->width());
    EXPECT_LE(name->geometry().right(), v.row(long_)->contentsRect().right());
    EXPECT_EQ(v.row(short_)->findChild<QLabel*>("kb-column-name")->text(), "one.pdf");
}

TEST_F(DocumentColumnViewTest, RowClicksOnAPathOfThreeFolders) {
    const auto a = folder("A");
    const auto x = folder("X");
    const auto b = folder("B", a);
    const auto y = folder("Y", a);
    const auto c = folder("C", b);
    const auto doc = document(storeA, "inA.pdf");
    store.setDocumentFolder(doc, a);
    refresh();
    struct Case {
        const char* what;
        std::string row;
        std::vector<std::string> path;
    };
    // Each case starts from the path {a, b, c}. A click in column i keeps the first i folders and,
    // for a folder, adds the one clicked: X in column 0 leaves {x}, Y in column 1 leaves {a, y}. A
    // document adds nothing, so {a} remains. Clicking B, which is already open, drops C behind it.
    const std::vector<Case> cases = {
        {"a folder in column 0", x, {x}},
        {"a folder in column 1", y, {a, y}},
        {"a document in column 1", doc, {a}},
        {"the open folder in column 1", b, {a, b}},
    };
    for (const auto& t : cases) {
        auto& v = columnView();
        state().updateSelection([&](auto& s) {
            s.columnPath = {a, b, c};
            // Set to false so that the folder cases can show that a folder click does not turn it
            // on.
            s.filesAreaFocused = false;
        });
        v.refresh();
        click(t.row);
        EXPECT_EQ(state().selection().columnPath, t.path) << t.what;
        if (t.row == doc) {
            // A document click and a folder click exclude each other: one sets the selected
            // document and clears the folder, the other does the reverse.
            EXPECT_EQ(state().selection().selectedDocIds, std::set<std::string>{doc}) << t.what;
            EXPECT_FALSE(state().selection().selectedFolderId) << t.what;
        } else {
            EXPECT_EQ(state().selection().selectedFolderId, t.row) << t.what;
            EXPECT_TRUE(state().selection().selectedDocIds.empty()) << t.what;
            EXPECT_FALSE(state().selection().filesAreaFocused) << t.what << ": the focus stays";
        }
    }
}

TEST_F(DocumentColumnViewTest, DocumentClicksSelectByTheClickRuleAndAFolderClickClearsThem) {
    const auto a = folder("A");
    const auto one = document(storeA, "one.pdf");
    const auto two = document(storeA, "two.pdf");
    refresh();
    auto& v = columnView();
    click(one);
    // Ctrl adds to the selection, so both documents are selected when the folder click below has
    // to clear them.
    click(two, Qt::ControlModifier);
    EXPECT_EQ(state().selection().selectedDocIds, (std::set<std::string>{one, two}));
    EXPECT_EQ(v.row(one)->background(), Style::color(SemanticColor::accent));
    EXPECT_EQ(v.row(one)->findChild<QLabel*>("kb-column-name")->palette().color(QPalette::WindowText),
              QColor(Qt::white));
    click(a);
    EXPECT_TRUE(state().selection().selectedDocIds.empty());
    EXPECT_FALSE(state().selection().selectionAnchorId);
    // An alpha of 0 means that the row paints no background of its own, which is the look of a row
    // that is not selected.
    EXPECT_EQ(v.row(one)->background().alpha(), 0);

    // The click above opened A, and an open folder has the full accent colour. The path is cleared
    // so that A is closed and the tint of a drag can show.
    state().updateSelection([&](auto& s) {
        s.columnPath.clear();
        s.hoveredDropFolderId = a;
    });
    v.refresh();
    QColor tint = Style::color(SemanticColor::accent);
    tint.setAlphaF(0.18f);
    EXPECT_EQ(v.row(a)->background(), tint) << "a drag over a closed folder tints it";
}

// A long column makes the rows in and near its view only; the others come as it scrolls, each
// showing its document with its selection, and a refresh keeps the column where it was.
TEST_F(DocumentColumnViewTest, ALongColumnMakesTheRowsInViewAndTheOthersAsItScrolls) {
    constexpr int count = 400;
    // The numbers run from 1000 to 1399, so the names are all of the same length and sort as text
    // just as they do as numbers.
    for (int i = 0; i < count; ++i) document(storeA, "note-" + std::to_string(1000 + i) + ".txt");
    refresh();
    auto& v = columnView();
    QCoreApplication::processEvents();
    auto* area = qobject_cast<QScrollArea*>(v.stack().columns().front());
    ASSERT_TRUE(area);
    auto* rows = qobject_cast<ColumnRows*>(area->widget());
    ASSERT_TRUE(rows);
    // The order comes from the column's own data and not from its rows, since most of the 400 rows
    // do not exist at this point.
    const auto listed = v.columnLevel(std::nullopt).documents;
    ASSERT_EQ(listed.size(), static_cast<std::size_t>(count));
    EXPECT_EQ(rows->rowCount(), static_cast<std::size_t>(count));
    // Counts the row widgets that exist now. The limit of 120 is well above what fits into a view
    // 500 px high and well below 400, so it tells rows made on demand from rows made all at once.
    const auto made = [&] { return static_cast<int>(area->findChildren<ColumnRow*>().size()); };
    EXPECT_LT(made(), 120) << "every row was made, not only those in view";
    const auto nameOf = [](ColumnRow* row) {
        // The full text is compared because the visible one may be shortened. The cast relies on
        // the label of this name being an EllipsisLabel.
        auto* label = row ? static_cast<EllipsisLabel*>(row->findChild<QLabel*>("kb-column-name")) : nullptr;
        return label ? label->fullText().toStdString() : std::string();
    };

    // Everything selected, then the last row scrolled to: it is there, its own, selected, in view.
    state().updateSelection([&](auto& s) {
        for (const auto& d : listed) s.selectedDocIds.insert(d.id);
    });
    v.refresh();
    const auto& last = listed.back();
    ColumnRow* lastRow = v.rowShown(last.id);
    QCoreApplication::processEvents();
    // The row is looked up again after the events have run, so the checks below look at the row
    // that stands there then.
    lastRow = v.row(last.id);
    ASSERT_TRUE(lastRow) << "the last row is not made once scrolled to";
    EXPECT_EQ(nameOf(lastRow), last.filename);
    EXPECT_EQ(lastRow->background(), Style::color(SemanticColor::accent));
    // The row's position is translated into the viewport's coordinates, as its own position counts
    // from the top of the whole scrolled content.
    const QRect inView(lastRow->mapTo(area->viewport(), QPoint()), lastRow->size());
    EXPECT_TRUE(area->viewport()->rect().contains(inView)) << "the last row is not within the column's view";
    // Rows are given up again when they are far out of view; otherwise scrolling through the
    // column would in the end make all 400.
    EXPECT_FALSE(v.row(listed.front().id)) << "the first row stayed made far out of view";
    EXPECT_LT(made(), 120);

    // A click there selects that one alone; the refresh after it keeps the column and the row.
    const int scrolledTo = area->verticalScrollBar()->value();
    ASSERT_GT(scrolledTo, 0);
    // The guarded pointer turns null when the row is deleted, so it can tell later whether this
    // very widget survived the refresh. The row is listed[397], two above the last one, and so
    // near enough to it to be made.
    const QPointer<ColumnRow> clicked = v.row(listed[count - 3].id);
    ASSERT_TRUE(clicked);
    QTest::mouseClick(clicked, Qt::LeftButton);
    v.refresh();
    QCoreApplication::processEvents();
    EXPECT_EQ(state().selection().selectedDocIds, std::set<std::string>{listed[count - 3].id});
    EXPECT_EQ(area, v.stack().columns().front()) << "the column was made anew";
    EXPECT_EQ(area->verticalScrollBar()->value(), scrolledTo) << "the column was thrown back";
    EXPECT_TRUE(clicked && clicked == v.row(listed[count - 3].id)) << "the clicked row was made anew";
    // The last row was selected with all the others and has stayed in view. It was not clicked, so
    // only the refresh can have taken its accent colour away.
    EXPECT_EQ(v.row(last.id)->background().alpha(), 0) << "the selection moved, the row did not follow";

    // Back in the middle: the rows there show their own documents.
    const auto& middle = listed[count / 2];
    // Jumps from the end to listed[200], far from the rows made so far. The row after it is
    // checked as well, to show that names and positions follow the list and are not left over from
    // the old place.
    v.rowShown(middle.id);
    QCoreApplication::processEvents();
    EXPECT_EQ(nameOf(v.row(middle.id)), middle.filename);
    EXPECT_EQ(nameOf(v.row(listed[count / 2 + 1].id)), listed[count / 2 + 1].filename);
    EXPECT_LT(v.row(middle.id)->y(), v.row(listed[count / 2 + 1].id)->y());
}

TEST_F(DocumentColumnViewTest, ARowHeldDownOutlastsARefreshAndItsClickLands) {
    document(storeA, "one.pdf");
    const auto two = document(storeA, "two.pdf");
    refresh();
    columnView();
    // A guarded pointer again, since the question is whether this widget outlives the refresh.
    QPointer<ColumnRow> pressed = columns->row(two);
    ASSERT_TRUE(pressed);
    // A row that can be dragged cannot act on the press, because the press may turn into a drag.
    // The time until the release is where a refresh can get in between.
    ASSERT_TRUE(pressed->dragData) << "a document row clicks on its release";
    QTest::mousePress(pressed, Qt::LeftButton, Qt::NoModifier, pressed->rect().center());
    // The store changes while the button is down (a file indexed, say).
    columns->refresh();
    // Runs what the refresh left queued before the row is looked at.
    QCoreApplication::processEvents();
    ASSERT_TRUE(pressed) << "the refresh took the row being pressed";
    // The release goes to the widget that was pressed. A new row in the same place would have seen
    // no press and could not complete the click.
    QTest::mouseRelease(pressed, Qt::LeftButton, Qt::NoModifier, pressed->rect().center());
    QCoreApplication::processEvents();
    EXPECT_TRUE(state().isSelectedDocument(two)) << "the click was lost";
}

TEST_F(DocumentColumnViewTest, ARefreshKeepsTheRowsWhoseLookDidNotChange) {
    // A click or double click made during refreshes (an import's passes) lands on the row it
    // was aimed at only while that row stays: the rows that look the same are kept.
    const auto a = folder("A");
    const auto b = folder("B");
    const auto one = document(storeA, "one.pdf");
    const auto two = document(storeA, "two.pdf");
    const auto three = document(storeA, "three.pdf");
    refresh();
    auto& v = columnView();
    // madeAnew lists the rows expected to be replaced by a new widget in that step; the other rows
    // must be the same widget as before.
    struct Step {
        const char* name;
        std::function<void()> change;
        std::set<std::string> madeAnew;
    };
    // The steps build on one another. The document selected in the second is still selected in the
    // fourth, where opening A clears it, so A and that document both change their look. The drag
    // in the third step tints B, yet no row is replaced, so a tint is applied to the row that is
    // there.
    const Step steps[] = {
        {"nothing changed", [&] { v.refresh(); }, {}},
        {"a document selected", [&] { click(two); }, {two}},
        {"a drag over a folder",
         [&] {
             state().updateSelection([&](auto& s) { s.hoveredDropFolderId = b; });
             v.refresh();
         },
         {}},
        {"the drag gone, a folder opened",
         [&] {
             state().updateSelection([&](auto& s) { s.hoveredDropFolderId.reset(); });
             click(a);
         },
         {a, two}},
        {"a document renamed",
         [&] {
             // The new name goes through three stages: it is written to the store, loaded by the
             // manager and then picked up by the view.
             store.renameDocument(three, kelvane::testing::storedName("four.pdf"));
             refresh();
             v.refresh();
         },
         {three}},
    };
    for (const auto& step : steps) {
        SCOPED_TRACE(step.name);
        std::map<std::string, QPointer<ColumnRow>> before;
        // Taken again before each step. A row deleted during the step reads as null afterwards and
        // so differs from the row that took its place.
        for (const auto& id : {a, b, one, two, three}) before[id] = v.row(id);
        step.change();
        QCoreApplication::processEvents();
        for (const auto& [id, row] : before) {
            ASSERT_TRUE(v.row(id)) << id;
            if (step.madeAnew.count(id))
                EXPECT_NE(v.row(id), row.data()) << id << " shows what it showed before";
            else
                EXPECT_EQ(v.row(id), row.data()) << id << " did not change and was made anew";
        }
    }
    // B was tinted in the third step and never opened, so once the hover is reset its background
    // has to be clear again.
    EXPECT_EQ(v.row(b)->background().alpha(), 0) << "the drag's tint stayed after it left";
    auto* renamed = static_cast<EllipsisLabel*>(v.row(three)->findChild<QLabel*>("kb-column-name"));
    EXPECT_EQ(renamed->fullText(), QStringLiteral("four.pdf"));
}

TEST_F(DocumentColumnViewTest, FolderMenusByRoleAndWhatTheirEntriesDo) {
    using Role = DocumentListModel::ShareRole;
    const auto abc = folder("abc");
    refresh();
    const QString add = "New Subfolder …", rename = "Rename / Appearance …",
                  remove = "Delete folder and all contents …";
    // Without a role the store is one's own and has the whole menu. The role add may create and
    // rename folders but not delete them, and read gets an empty menu and not a missing one.
    const std::vector<std::pair<std::optional<Role>, std::vector<QString>>> cases = {
        {std::nullopt, {add, rename, remove}},
        {Role::read, {}},
        {Role::add, {add, rename}},
        {Role::full, {add, rename, remove}},
        {Role::owner, {add, rename, remove}},
    };
    for (const auto& [role, expected] : cases) {
        auto& v = columnView(role);
        // The test has made a single folder, so the first one is abc. The unique_ptr takes over
        // the menu and deletes it at the end of the case.
        std::unique_ptr<QMenu> menu(v.folderMenu(lists.back()->window().scope().folders().front()));
        std::vector<QString> titles;
        for (auto* action : menu->actions()) titles.push_back(action->text());
        EXPECT_EQ(titles, expected) << (role ? int(*role) : -1);
        // Wherever there are three entries the last one deletes, and it has to carry the mark that
        // sets it apart.
        if (titles.size() == 3) {
            EXPECT_TRUE(menu->actions()[2]->property("destructive").toBool());
        }
    }
    auto& v = columnView();
    std::unique_ptr<QMenu> menu(v.folderMenu(lists.back()->window().scope().folders().front()));
    choose(menu->actions()[0]);
    ASSERT_TRUE(state().dialogs().folderSheetTarget);
    EXPECT_EQ(state().dialogs().folderSheetTarget->parentId, abc) << "the new folder goes below it";
    EXPECT_FALSE(state().dialogs().folderSheetTarget->renaming);
    // Creating and renaming share one sheet target, told apart by which field is set: parentId for
    // a new folder, renaming for an existing one. The second choice has to replace the first
    // completely, so parentId is empty again.
    choose(menu->actions()[1]);
    EXPECT_EQ(state().dialogs().folderSheetTarget->renaming->id, abc);
    EXPECT_FALSE(state().dialogs().folderSheetTarget->parentId);
    choose(menu->actions()[2]);
    ASSERT_TRUE(state().dialogs().folderToDelete);
    EXPECT_EQ(state().dialogs().folderToDelete->id, abc);
    state().updateDialogs([](auto& d) {
        d.folderSheetTarget.reset();
        d.folderToDelete.reset();
    });
}

TEST_F(DocumentColumnViewTest, TheListShowsItsColumnViewInTheColumnsMode) {
    const auto a = folder("A");
    refresh();
    auto& v = columnView();
    views.back()->resize(700, 500);
    views.back()->show();
    // columnView() left the mode at "list". The list view takes up the new mode at its own
    // refresh, and then shows the column view it owns, not the one made by the fixture.
    view.setKbViewMode("columns");
    views.back()->refresh();
    auto* listColumns = views.back()->columnView();
    // Asks whether the widget would be visible within its list view, which does not depend on the
    // window really being on the screen.
    EXPECT_TRUE(listColumns->isVisibleTo(views.back().get()));
    EXPECT_TRUE(listColumns->row(a));
    EXPECT_FALSE(views.back()->listView()->isVisibleTo(views.back().get()));
    (void)v;
}

// ---- The strip and its handles ----

struct ColumnsStackTest : ::testing::Test {
    // The order of the members matters: the file lies in the temporary home, the settings use the
    // file, the layout the settings and the stack the layout. They are destroyed in reverse, so
    // none outlives what it was built on.
    TempHome home;
    std::filesystem::path file = home.path() / "settings.json";
    SettingsStore settings{file, nullptr};
    std::unique_ptr<ColumnLayout> layout = std::make_unique<ColumnLayout>(settings);
    std::unique_ptr<ColumnsStack> stack;

    // Makes pathLength + 1 columns of plain widgets, since only their widths are of interest. The
    // stack is 2000 px wide, more than the widest set tested: 250 + 230 + 230 + 520 + 230 = 1460.
    void build(std::size_t pathLength) {
        stack = std::make_unique<ColumnsStack>(*layout);
        std::vector<std::string> path;
        for (std::size_t i = 0; i < pathLength; ++i) path.push_back("f" + std::to_string(i));
        stack->setPath(path,
                       [](const std::optional<std::string>&, int, QWidget* kept) { return kept ? kept : new QWidget; });
        stack->resize(2000, 400);
        stack->show();
    }
    std::vector<int> widths() const {
        std::vector<int> out;
        for (auto* column : stack->columns()) out.push_back(column->width());
        return out;
    }
    // Positions are global because the handle moves along with the edge of its column during a
    // drag; the local point is worked out from where the handle is at that moment. As usual in Qt,
    // a move names no button of its own and reports the held one in buttons.
    static void send(QWidget* target, QEvent::Type type, double globalX, Qt::MouseButtons buttons) {
        const QPointF global(globalX, 10);
        QMouseEvent event(type, target->mapFromGlobal(global), global,
                          type == QEvent::MouseMove ? Qt::NoButton : Qt::LeftButton, buttons, Qt::NoModifier);
        QApplication::sendEvent(target, &event);
    }
    //! Presses at 100, moves through the given positions and releases at the last.
    void drag(int depth, std::vector<double> through) {
        // The handle at a given depth belongs to the column of that depth, and at() throws if
        // there is none.
        auto* handle = stack->handles().at(static_cast<std::size_t>(depth));
        send(handle, QEvent::MouseButtonPress, 100, Qt::LeftButton);
        for (double x : through) send(handle, QEvent::MouseMove, x, Qt::LeftButton);
        send(handle, QEvent::MouseButtonRelease, through.empty() ? 100 : through.back(), Qt::NoButton);
    }
};

// 250 is used as it is. 100 lies under the smallest width and gives the default 230, not 140, and
// so does the unreadable abc. 600 is cut to 520, and the fifth column has no stored value and gets
// 230.
TEST_F(ColumnsStackTest, StoredWidthsByDepthWithTheDefaultBetween) {
    settings.set(ColumnLayout::key, std::string("250,100,abc,600"));
    // Made anew because the fixture's first layout was built before the setting was written.
    layout = std::make_unique<ColumnLayout>(settings);
    build(4);
    EXPECT_EQ(widths(), (std::vector<int>{250, 230, 230, 520, 230}));
    for (auto* handle : stack->handles()) {
        EXPECT_EQ(handle->width(), ColumnWidthHandle::handleWidth);
        EXPECT_EQ(handle->cursor().shape(), Qt::SizeHorCursor);
    }
}

TEST_F(ColumnsStackTest, HandleDragsResizeTheirDepthWithinTheBoundsAndStoreTheWidths) {
    struct Case {
        const char* what;
        int depth;
        std::vector<double> through;
        std::vector<int> widths;
        std::optional<std::string> stored;
    };
    // A press is at 100 and a column starts at 230, so the new width is 230 + x - 100. Moving to
    // 150 gives 280; -200 would give -70 and stops at 140; 500 would give 630 and stops at 520.
    // The stored text runs from the first column to the dragged one, so depth 2 writes three
    // widths and depth 0 just one.
    const std::vector<Case> cases = {
        {"the second column 50 to the right", 1, {130, 150}, {230, 280, 230}, "230,280"},
        {"300 to the left stops at 140", 0, {-200}, {140, 230, 230}, "140"},
        {"400 to the right stops at 520", 2, {500}, {230, 230, 520}, "230,230,520"},
        {"under 1 px nothing", 0, {100.4}, {230, 230, 230}, std::nullopt},
        {"a press without a move nothing", 1, {}, {230, 230, 230}, std::nullopt},
        {"back to the start is a drag all the same", 0, {120, 100}, {230, 230, 230}, "230"},
    };
    for (const auto& c : cases) {
        // Both the setting and the layout start fresh, so the widths of one case cannot reach the
        // next.
        settings.remove(ColumnLayout::key);
        layout = std::make_unique<ColumnLayout>(settings);
        build(2);
        drag(c.depth, c.through);
        EXPECT_EQ(widths(), c.widths) << c.what;
        // No value at all is expected after a drag that did not count, which differs from a stored
        // default: going to 120 and back to 100 ends at 230 as well but does write "230".
        EXPECT_EQ(settings.string(ColumnLayout::key), c.stored) << c.what;
        EXPECT_FALSE(layout->dragStartWidth) << c.what << ": cleared at the end";
    }
}

TEST_F(ColumnsStackTest, TheStartWidthIsTakenOnceSoTheColumnFollowsThePointer) {
    build(0);
    auto* handle = stack->handles().front();
    send(handle, QEvent::MouseButtonPress, 100, Qt::LeftButton);
    send(handle, QEvent::MouseMove, 110, Qt::LeftButton);
    EXPECT_EQ(widths(), (std::vector<int>{240}));
    EXPECT_EQ(layout->dragStartWidth, 230);
    // 230 + (130 - 100) = 260. Had the first move replaced the start width by 240, this one would
    // give 270.
    send(handle, QEvent::MouseMove, 130, Qt::LeftButton);
    EXPECT_EQ(widths(), (std::vector<int>{260})) << "measured from the start, not from the last step";
    send(handle, QEvent::MouseButtonRelease, 130, Qt::NoButton);
    EXPECT_EQ(settings.string(ColumnLayout::key), "260");
    // A second layout on the same settings has nothing but the stored text to go by, so this
    // checks both that the width was written and that it can be read back.
    EXPECT_EQ(ColumnLayout(settings).width(0), 260) << "read again after a restart";
}

}  // namespace
}  // namespace kelvane::testing
