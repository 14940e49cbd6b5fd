#include "Kelvane/knowledge/ui/list/DocumentListView.h"
#include "tests/support/StoredNames.h"
#include "Kelvane/knowledge/ui/list/DocumentListHeader.h"
#include "Kelvane/knowledge/ui/BrowserLayouts.h"
#include "Kelvane/knowledge/browser/ListColumns.h"
#include "Kelvane/knowledge/browser/FieldColumns.h"
#include "Kelvane/knowledge/KBFortschritt.h"
#include "Kelvane/knowledge/ui/list/ArchiveProgress.h"
#include "Kelvane/ui/BusyIndicator.h"
#include "Kelvane/ui/Style.h"
#include "Kelvane/windowstate/MainViewState.h"
#include "tests/Kelvane/knowledge/ui/KnowledgeBaseFixture.h"
#include "tests/support/gui/GuiTestMain.h"
#include "tests/support/TypedValues.h"

#include <QApplication>
#include <QLabel>
#include <QListView>
#include <QAbstractButton>
#include <QAction>
#include <QAbstractScrollArea>
#include <QMenu>
#include <QMessageBox>
#include <QMouseEvent>
#include <QPointer>
#include <QProgressBar>
#include <QScrollBar>

#include <gtest/gtest.h>
#include <unicode/locid.h>

namespace kelvane::testing {
namespace {

using Role = DocumentListModel::ShareRole;

//! The user's locale for dates, for as long as it lives.
class UserLocale {
public:
    explicit UserLocale(const char* name) : before_(icu::Locale::getDefault()) {
        UErrorCode status = U_ZERO_ERROR;
        icu::Locale::setDefault(icu::Locale(name), status);
    }
    ~UserLocale() {
        UErrorCode status = U_ZERO_ERROR;
        icu::Locale::setDefault(before_, status);
    }
    UserLocale(const UserLocale&) = delete;
    UserLocale& operator=(const UserLocale&) = delete;

private:
    icu::Locale before_;
};

struct DocumentListViewTest : KnowledgeBaseFixture {
    std::vector<std::unique_ptr<DocumentListModel>> lists;
    std::vector<std::unique_ptr<DocumentListView>> views;

    void SetUp() override {
        KnowledgeBaseFixture::SetUp();
        project(storeA, "Alpha", false);
        manager->selectProject(storeA);
        settleAll();
    }
    void TearDown() override {
        settleAll();
        views.clear();
        lists.clear();
        KnowledgeBaseFixture::TearDown();
    }
    DocumentListView& listView(std::optional<Role> role = std::nullopt,
                               std::optional<KBSmartSearch> smart = std::nullopt) {
        auto& w = open(storeA, KnowledgeBaseViewModel::Mode::documents, std::move(smart));
        lists.push_back(std::make_unique<DocumentListModel>(w));
        lists.back()->hooks().shareRole = [role] { return role; };
        views.push_back(std::make_unique<DocumentListView>(*lists.back()));
        auto& v = *views.back();
        v.resize(600, 500);
        v.show();
        v.refresh();
        return v;
    }
    static void pump() {
        for (int i = 0; i < 3; ++i) {
            MainExecutor::shared().drain();
            QCoreApplication::processEvents();
        }
    }
    static bool shown(QWidget& v, const char* name) {
        auto* w = v.findChild<QWidget*>(name);
        return w && w->isVisible();
    }
    static void click(QListView* view, int row, QPoint offset = {}) {
        const QRect r = view->visualRect(view->model()->index(row, 0));
        const QPoint at = offset.isNull() ? r.center() : r.topLeft() + offset;
        QMouseEvent press(QEvent::MouseButtonPress, at, view->viewport()->mapToGlobal(at), Qt::LeftButton,
                          Qt::LeftButton, Qt::NoModifier);
        QApplication::sendEvent(view->viewport(), &press);
        QMouseEvent release(QEvent::MouseButtonRelease, at, view->viewport()->mapToGlobal(at), Qt::LeftButton,
                            Qt::NoButton, Qt::NoModifier);
        QApplication::sendEvent(view->viewport(), &release);
    }
};

TEST_F(DocumentListViewTest, HeaderStatusAndSearchRows) {
    auto& empty = listView(Role::read);
    EXPECT_FALSE(shown(empty, "kb-list-header"));
    EXPECT_TRUE(shown(empty, "kb-status-read-only"));

    document(storeA, "a.pdf");
    manager->refresh();
    settleAll();
    view.setKbViewMode("gallery");
    auto& v = listView();
    EXPECT_TRUE(shown(v, "kb-list-header"));
    EXPECT_FALSE(shown(v, "kb-status-read-only"));
    EXPECT_EQ(v.rows().rowCount(), 1);
    auto& state = v.content().list().window().state();
    state.updateSearch([](auto& s) { s.searchQuery = "x"; });
    pump();
    EXPECT_TRUE(shown(v, "kb-no-results"));
    EXPECT_FALSE(shown(v, "kb-list-header"));
    EXPECT_EQ(v.rows().rowCount(), 0);
    state.updateSearch([](auto& s) { s.searchQuery = " "; });
    pump();
    EXPECT_FALSE(shown(v, "kb-no-results"));
    EXPECT_EQ(v.rows().rowCount(), 1);
}

TEST_F(DocumentListViewTest, TheHeaderScrollsSidewaysWithTheRows) {
    document(storeA, "a.pdf");
    manager->refresh();
    settleAll();
    auto& v = listView();
    // Narrower than the name and the sort column at their tightest.
    v.resize(150, 400);
    pump();
    auto* bar = v.listView()->horizontalScrollBar();
    ASSERT_GT(bar->maximum(), 0) << "the columns should be wider than the list";
    const int before = v.header()->mapTo(&v, QPoint()).x();
    bar->setValue(bar->maximum());
    pump();
    EXPECT_EQ(v.header()->mapTo(&v, QPoint()).x(), before - bar->maximum());
    bar->setValue(0);
    pump();
    EXPECT_EQ(v.header()->mapTo(&v, QPoint()).x(), before);
}

// Tab into a header cell off to the right scrolls the header strip itself: the rows follow it,
// and where they cannot go as far, the header comes back to them. They never read apart.
TEST_F(DocumentListViewTest, TheRowsFollowTheHeaderWhenItScrollsItself) {
    document(storeA, "a.pdf");
    manager->refresh();
    settleAll();
    auto& v = listView();
    // Narrower than the name and the sort column at their tightest.
    v.resize(150, 400);
    pump();
    auto* rows = v.listView()->horizontalScrollBar();
    ASSERT_GT(rows->maximum(), 0);
    auto* strip = qobject_cast<QAbstractScrollArea*>(v.header()->parentWidget()->parentWidget());
    ASSERT_TRUE(strip);
    auto* header = strip->horizontalScrollBar();
    for (const int asked : {rows->maximum() / 2, rows->maximum(), header->maximum(), 0}) {
        header->setValue(asked);
        pump();
        EXPECT_EQ(rows->value(), header->value()) << asked;
        EXPECT_EQ(header->value(), std::min(asked, rows->maximum())) << asked;
    }
}

// Field columns wider than the list: after a column is switched on, and on the very first
// sideways scroll, each field column's title stays over its cells (viewport coordinates).
TEST_F(DocumentListViewTest, FieldColumnTitlesStayOverTheirCellsAfterAColumnChange) {
    // More rows than the list is high: its vertical bar takes width the header strip has.
    for (int i = 0; i < 30; ++i) {
        const std::string id = document(storeA, "d" + std::to_string(i) + ".pdf");
        for (const char* name : {"Farbe", "Ort", "Zimmer", "Etage", "Eigentümer"})
            store.setDocumentAttribute(id, storeA, name, typed("Wert"));
    }
    manager->refresh();
    settleAll();
    settings.set(KBBrowser::belegColumnsKey, "attr:Farbe|attr:Ort");
    auto& v = listView();
    // Narrower than the name and the first field column at their tightest.
    v.resize(190, 400);
    pump();
    // As after a start: the columns are computed once the window shows, then a row is selected.
    auto& window = v.content().list().window();
    DocumentListModel::attributSpaltenNeu(window);
    pump();
    window.state().updateSelection([&](auto& s) { s.selectedDocIds = {window.scope().documents().front().id}; });
    pump();
    auto* rows = v.listView()->horizontalScrollBar();
    auto* viewport = v.listView()->viewport();
    // The right edge of a field column: its resize handle in the header, the end of its cell in the row.
    const auto titleEnd = [&](const std::string& column) {
        auto* handle = v.header()->findChild<QWidget*>(QString::fromStdString("kb-resize-beleg:" + column));
        return handle ? handle->mapTo(v.window(), QPoint()).x() - viewport->mapTo(v.window(), QPoint()).x() : -1;
    };
    const auto cellEnd = [&](const std::string& column) {
        const auto& row = v.rows().rows().front();
        double x = v.listView()->visualRect(v.rows().index(0)).left() + row.cellsLeft;
        for (const auto& cell : row.cells) {
            x += cell.span();
            if (cell.field && cell.field->id == column) return static_cast<int>(std::lround(x));
        }
        return -2;
    };
    const auto check = [&](const char* when) {
        for (const char* column : {"attr:Farbe", "attr:Ort", "attr:Zimmer"}) {
            // A column neither side shows yet is no drift; one side alone is.
            if (titleEnd(column) == -1 && cellEnd(column) == -2) continue;
            EXPECT_EQ(titleEnd(column), cellEnd(column)) << when << " " << column << " at " << rows->value();
        }
    };
    ASSERT_GT(rows->maximum(), 0) << "the columns should be wider than the list";
    ASSERT_TRUE(v.listView()->verticalScrollBar()->isVisible());
    rows->setValue(rows->maximum() / 2);
    pump();
    check("first scroll");
    // A new first column: of the five only those that fit stay in view, the first always.
    settings.set(KBBrowser::belegColumnsKey, "attr:Zimmer|attr:Farbe|attr:Ort|attr:Etage|attr:Eigentümer");
    pump();
    ASSERT_NE(titleEnd("attr:Zimmer"), -1);
    check("after the change");
    for (const int at : {rows->maximum(), rows->maximum() / 3, 0, rows->maximum()}) {
        rows->setValue(at);
        pump();
        EXPECT_EQ(rows->value(), at) << "the header strip holds the rows back";
        check("scrolled");
    }
}

// A field reading moves its count at every document, a thousand a second when each fails at
// once: the rows and the header over them stay as they are, or a large list is made anew at
// every step and never drawn. A change of the columns still rebuilds both.
TEST_F(DocumentListViewTest, AReadingsStepsLeaveTheRowsAndTheHeaderStanding) {
    const std::string id = document(storeA, "a.pdf");
    store.setDocumentAttribute(id, storeA, "Farbe", typed("Rot"));
    manager->refresh();
    settleAll();
    settings.set(KBBrowser::belegColumnsKey, "attr:Farbe");
    auto& v = listView();
    auto& window = v.content().list().window();
    DocumentListModel::attributSpaltenNeu(window);
    pump();
    QPointer<QWidget> title = v.header()->findChild<QWidget*>("kb-resize-beleg:attr:Farbe");
    ASSERT_TRUE(title);
    int resets = 0;
    QObject::connect(&v.rows(), &QAbstractItemModel::modelReset, [&] { ++resets; });

    for (int i = 0; i < 3; ++i) {
        window.state().stepFieldReading(i, 3);
        pump();
    }
    EXPECT_EQ(window.state().fieldTable().belegAuslesen, std::make_pair(2, 3));
    EXPECT_EQ(resets, 0);
    EXPECT_TRUE(title);
    EXPECT_EQ(v.rows().rowCount(), 1);

    window.state().updateFieldTable([](auto& f) { ++f.feldsatzStand; });
    pump();
    EXPECT_GT(resets, 0);
    EXPECT_FALSE(title);
    EXPECT_EQ(v.rows().rowCount(), 1);
}

TEST_F(DocumentListViewTest, SearchRowsOpenTheHitOfTheirChipOrTheBestOneAndKeepButtonsWhileFetching) {
    using Target = KnowledgeBaseRecords::SourcePreviewTarget;
    const auto id = document(storeA, "Report.pdf", "annual report");
    writeFile(files.storedFileURL(id, "Report.pdf"), "%PDF-1.4");
    files.registerStoredFile(id + ".pdf", "pdf", id);
    files.sync();
    manager->refresh();
    settleAll();
    view.setKbViewMode("list");
    auto& v = listView();
    const auto hit = [&](std::int64_t chunk, std::string docId, std::optional<std::int64_t> page,
                         KBSourceType type = KBSourceType::document) {
        KBRetrievedChunk h;
        h.chunkId = chunk;
        h.docId = std::move(docId);
        h.filename = "Report.pdf";
        h.page = page;
        h.sourceType = type;
        h.text = "the annual Report of the year";
        return h;
    };
    auto& window = v.content().list().window();
    window.state().updateSearch([&](auto& s) {
        s.searchQuery = "report";
        s.searchResults = {hit(1, id, 5),
                           hit(2, id, 1),
                           hit(3, "gone", 2),
                           hit(4, id, 3),
                           hit(5, id, std::nullopt),
                           hit(6, id, 3, KBSourceType::qa)};
    });
    pump();
    const auto& rows = v.rows().rows();
    ASSERT_EQ(rows.size(), 3u);
    ASSERT_TRUE(rows[0].search && rows[0].document);
    EXPECT_EQ(rows[0].search->chips, (std::vector<std::int64_t>{1, 3, 5}));
    EXPECT_FALSE(rows[0].search->excerpt->marks.empty());
    EXPECT_TRUE(rows[1].search->single);
    EXPECT_FALSE(rows[1].document);
    EXPECT_TRUE(rows[2].search->qa);

    const auto preview = [&]() -> std::optional<Target> {
        settleAll();
        pump();
        const auto& p = window.state().search().searchPreview;
        return p ? std::optional<Target>(std::any_cast<Target>(*p)) : std::nullopt;
    };
    auto* list = v.listView();
    const QRect r = list->visualRect(list->model()->index(0, 0));
    const auto chips = DocumentRowDelegate::pageChipRects(rows[0], r);
    ASSERT_EQ(chips.size(), 3u);
    click(list, 0, chips[1].center() - r.topLeft());
    auto chip = preview();
    ASSERT_TRUE(chip);
    EXPECT_EQ(chip->page, 3);

    window.state().updateSearch([](auto& s) { s.searchPreview.reset(); });
    const QPoint at = r.topLeft() + QPoint(60, 8);
    QMouseEvent twice(QEvent::MouseButtonDblClick, at, list->viewport()->mapToGlobal(at), Qt::LeftButton,
                      Qt::LeftButton, Qt::NoModifier);
    QApplication::sendEvent(list->viewport(), &twice);
    auto best = preview();
    ASSERT_TRUE(best);
    EXPECT_EQ(best->page, 5);

    // A single click selects the document of a document row.
    click(list, 0, QPoint(60, 8));
    EXPECT_EQ(window.state().selection().selectedDocIds, (std::set<std::string>{id}));

    window.state().updateStoredOriginals([&](auto& s) { s.fetchingDocIds = {id}; });
    v.hoverRow(std::nullopt);
    pump();
    EXPECT_TRUE(v.overlay());
}

TEST_F(DocumentListViewTest, ClicksSelectAndChevronsOpenFolders) {
    const auto f = KnowledgeBaseStore::makeUUID();
    store.createFolder(storeA, std::nullopt, kelvane::testing::folderName("F"), f, std::chrono::system_clock::now(),
                       std::nullopt, std::nullopt, {}, std::nullopt);
    const auto inside = document(storeA, "inside.pdf");
    store.setDocumentFolder(inside, f);
    const auto top = document(storeA, "top.pdf");
    manager->refresh();
    settleAll();
    view.setKbViewMode("list");
    auto& v = listView();
    auto& state = v.content().list().window().state();
    ASSERT_EQ(v.rows().rowCount(), 2);
    click(v.listView(), 0, QPoint(8, 18));  // the chevron
    pump();
    EXPECT_TRUE(state.selection().expandedFolders.contains(f));
    ASSERT_EQ(v.rows().rowCount(), 3);
    EXPECT_EQ(v.rows().rows()[1].document->document->id, inside);
    click(v.listView(), 0, QPoint(120, 18));
    pump();
    EXPECT_EQ(state.selection().selectedFolderId, std::optional<std::string>(f));
    click(v.listView(), 2);
    pump();
    EXPECT_EQ(state.selection().selectedDocIds, std::set<std::string>{top});
    EXPECT_FALSE(state.selection().selectedFolderId);
    EXPECT_TRUE(v.rows().rows()[2].document->selected);

    state.updateSelection([&](auto& s) { s.scrollToDocId = inside; });
    pump();
    EXPECT_FALSE(state.selection().scrollToDocId);
}

TEST_F(DocumentListViewTest, ASmartFolderWithoutMatchesSaysSo) {
    KBSmartSearch smart;
    smart.id = "S";
    smart.projectId = storeA;
    smart.query = "nothing";
    view.setKbViewMode("icons");
    auto& v = listView(std::nullopt, smart);
    EXPECT_TRUE(shown(v, "kb-no-smart-matches"));
    EXPECT_TRUE(shown(v, "kb-flat-list"));
    EXPECT_FALSE(shown(v, "kb-column-view"));
}

TEST_F(DocumentListViewTest, TheHoveredRowShowsItsButtonsAndTheMenuActsOnTheDocument) {
    const auto id = document(storeA, "Scan.PNG");
    manager->refresh();
    settleAll();
    view.setKbViewMode("list");
    auto& v = listView();
    EXPECT_FALSE(v.overlay());
    v.hoverRow(0);
    ASSERT_TRUE(v.overlay());
    const QString suffix = QString::fromStdString(id);
    for (const QString prefix : {"kb-tags-", "kb-edit-image-", "kb-inspect-", "kb-delete-"})
        EXPECT_TRUE(v.overlay()->findChild<QWidget*>(prefix + suffix)) << prefix.toStdString();
    v.hoverRow(std::nullopt);
    EXPECT_FALSE(v.overlay());
    // A document whose original is being loaded keeps its buttons.
    auto& state = v.content().list().window().state();
    state.updateStoredOriginals([&](auto& s) { s.fetchingDocIds = {id}; });
    pump();
    EXPECT_TRUE(v.overlay());

    QMenu* menu = v.contextMenu(0);
    ASSERT_TRUE(menu);
    QStringList titles;
    QAction* note = nullptr;
    for (auto* action : menu->actions()) {
        titles << action->text();
        if (action->text() == "Edit Note …") note = action;
    }
    EXPECT_TRUE(titles.contains("Show in File Manager …"));
    EXPECT_TRUE(titles.contains("Tags"));
    ASSERT_TRUE(note);
    choose(note);
    EXPECT_EQ(state.dialogs().noteDocToEdit->id, id);
    delete menu;
}

TEST_F(DocumentListViewTest, AHoveredRowsButtonsStandInTheirOwnRoomOverNoNameChipOrCell) {
    const auto id = document(storeA, "A rather long name for a scanned receipt.png");
    for (const char* tag : {"paid", "2026", "insurance"})
        store.setTag(id, store.createTag(kelvane::testing::tagName(tag), std::nullopt).id, true);
    manager->refresh();
    settleAll();
    view.setKbViewMode("list");
    struct Case {
        const char* name;
        const char* columns;
        int width;
        bool room;  // the rows keep room for the buttons; else a hovered row leaves out its last cells
    };
    for (const Case& c : {Case{"the columns, wide", "subfolder,added,chunks,size,kind,tags", 1500, true},
                          Case{"the columns, narrow", "subfolder,added,chunks,size,kind,tags", 700, false},
                          Case{"no columns", "", 600, true}}) {
        settings.set("kbListColumns", std::string(c.columns));
        auto& v = listView();
        v.resize(c.width, 400);
        pump();
        v.hoverRow(0);
        ASSERT_TRUE(v.overlay()) << c.name;
        const auto& row = v.rows().rows().front();
        const QRect rect = v.listView()->visualRect(v.rows().index(0));
        const QRect buttons = v.overlay()->geometry();
        EXPECT_EQ(v.content().list().columns().keepsActionsRoom(), c.room) << c.name;
        // The name with its chips ends before the buttons begin.
        EXPECT_LE(DocumentRowDelegate::nameRect(row, rect).right(), buttons.left()) << c.name;
        double x = rect.left() + row.cellsLeft;
        bool covered = false;
        for (const auto& cell : row.cells) {
            const double left = x;
            x += cell.span();
            if (cell.kind == DocumentListColumns::RowCell::Kind::spacer) continue;
            // Without the room, the buttons stand over the row's last cells only.
            if (!c.room && left + 4 + cell.width > buttons.left()) covered = true;
            if (covered) continue;
            EXPECT_LE(left + 4 + cell.width, buttons.left()) << c.name;
            // Nothing lies over the cell to take its clicks and double-clicks.
            const QPoint middle(static_cast<int>(left + 4 + cell.width / 2), rect.center().y());
            if (v.listView()->viewport()->rect().contains(middle)) {
                EXPECT_EQ(v.listView()->viewport()->childAt(middle), nullptr) << c.name;
            }
        }
        EXPECT_LE(buttons.right(), rect.left() + static_cast<int>(row.indent + row.width)) << c.name;
    }
}

TEST_F(DocumentListViewTest, TheNameGivesWaySoTheColumnsFitTheListsWidth) {
    document(storeA, "Lease agreement for the Lindqvist mill with all amendments.pdf");
    manager->refresh();
    settleAll();
    view.setKbViewMode("list");
    auto& v = listView();
    auto& columns = v.content().list().columns();
    const auto& widths = ListColumnLayout::shared();
    // As wide as the stored widths need, then narrower by 100 (the name alone gives way),
    // then so narrow that the other columns shrink as well.
    v.resize(2000, 400);
    pump();
    const double needed = [&] {
        std::vector<double> stored;
        for (const auto column : columns.listColumns()) stored.push_back(widths.width(column));
        return KBBrowser::listRowTotalWidth(widths.nameWidth(), KBBrowser::listCellsBlockWidth(stored)) +
               columns.extraActionsWidth();
    }();
    const int frame = v.width() - v.listView()->viewport()->width();
    const double storedName = widths.nameWidth();
    struct Case {
        const char* name;
        int viewport;
    };
    for (const Case& c :
         {Case{"wide", static_cast<int>(needed) + 50}, Case{"name gives way", static_cast<int>(needed) - 100},
          Case{"columns shrink", static_cast<int>(needed) - 300}}) {
        v.resize(c.viewport + frame, 400);
        pump();
        auto* viewport = v.listView()->viewport();
        ASSERT_EQ(viewport->width(), c.viewport) << c.name;
        EXPECT_EQ(v.listView()->horizontalScrollBar()->maximum(), 0) << c.name;
        const auto& row = v.rows().rows().front();
        EXPECT_LE(row.indent + row.width, c.viewport) << c.name;
        const std::string which = c.name;
        if (which == "wide") {
            // The room left, and what the columns hold beyond their content, go to the name
            // as far as the names need them.
            EXPECT_GE(columns.nameWidth(), widths.nameWidth());
        }
        // Narrower, the name gives way by at most what the row lacks, and the columns give way
        // to it down to what their content needs whole before it is cut further.
        if (which == "name gives way") {
            EXPECT_GE(columns.nameWidth(), widths.nameWidth() - 101);
            for (const auto column : columns.listColumns()) EXPECT_LE(columns.width(column), widths.width(column));
        }
        // Narrower still, the columns shrink as far as their content in short form allows
        // (dates in digits) before the name gives way further than to about fifteen letters.
        if (which == "columns shrink") {
            EXPECT_GE(columns.nameWidth(), DocumentListColumns::nameGivesWayTo);
            const QFontMetricsF metrics(Style::font(12));
            for (const auto& cell : row.cells) {
                if (!cell.column || *cell.column == KBBrowser::ListColumn::kind ||
                    *cell.column == KBBrowser::ListColumn::subfolder)
                    continue;
                const QString& text = cell.shortText.isEmpty() ? cell.text : cell.shortText;
                EXPECT_LE(metrics.horizontalAdvance(text), cell.width) << cell.text.toStdString();
            }
        }
        // Every cell inside the list, and the header's titles over their cells.
        double x = v.listView()->visualRect(v.rows().index(0)).left() + row.cellsLeft;
        for (const auto& cell : row.cells) {
            x += cell.span();
            EXPECT_LE(x, c.viewport) << c.name;
            if (!cell.column) continue;
            auto* handle = v.header()->findChild<QWidget*>(
                QString::fromStdString("kb-resize-" + std::string(KBBrowser::rawValue(*cell.column))));
            ASSERT_NE(handle, nullptr) << c.name;
            EXPECT_EQ(handle->mapTo(v.window(), QPoint()).x() - viewport->mapTo(v.window(), QPoint()).x(),
                      static_cast<int>(std::lround(x)))
                << c.name << " " << KBBrowser::rawValue(*cell.column);
        }
    }
    // Widths are not stored by fitting: only a drag stores them.
    EXPECT_EQ(widths.nameWidth(), storedName);
}

// A list narrowed step by step never lays its rows out wider than before: where even the
// tightest fit misses, the list scrolls by what that fit lacks, not back to whole widths.
TEST_F(DocumentListViewTest, ANarrowerListNeverGetsAWiderRow) {
    document(storeA, "Lease agreement for the Lindqvist mill with all amendments.pdf");
    document(storeA, "Invoice 2026-0142.pdf");
    manager->refresh();
    settleAll();
    view.setKbViewMode("list");
    auto& v = listView();
    auto& columns = v.content().list().columns();
    const int frame = v.width() - v.listView()->viewport()->width();
    double before = std::numeric_limits<double>::max();
    for (int viewport = 900; viewport >= 200; viewport -= 5) {
        v.resize(viewport + frame, 400);
        pump();
        const double total = columns.listRowTotalWidth();
        EXPECT_LE(total, before) << viewport;
        before = total;
        const auto& row = v.rows().rows().front();
        EXPECT_LE(row.indent + row.width, std::max<double>(viewport, total)) << viewport;
    }
}

// A long name gives way to what follows it: its note and deadline stand after the shortened
// name, inside the name part, where a pointer finds them; at the tightest the deadline keeps
// its symbol and leaves its date to the tooltip.
TEST_F(DocumentListViewTest, ANoteAndADeadlineStayBesideAShortenedName) {
    const std::string name = "Lease agreement for the Lindqvist mill with all amendments.pdf";
    const auto lease = document(storeA, name);
    store.setNote(lease, storeA, "", "Call the landlord", std::vector<float>{1.0f, 0.0f, 0.0f});
    KBDeadline deadline;
    deadline.docId = lease;
    deadline.kind = KBDeadline::Kind::event;
    deadline.date = std::chrono::system_clock::now() + std::chrono::hours(24 * 40);
    store.setDeadline(deadline);
    manager->refresh();
    settleAll();
    struct Case {
        const char* name;
        int width;
    };
    view.setKbViewMode("list");
    for (const Case& c : {Case{"wide", 2000}, Case{"panel open", 413}, Case{"tightest", 200}}) {
        SCOPED_TRACE(c.name);
        auto& v = listView();
        v.resize(c.width, 400);
        pump();
        const auto at = v.rows().rowOfDocument(lease);
        ASSERT_TRUE(at);
        const auto& row = v.rows().rows()[static_cast<std::size_t>(*at)];
        const QRect rect = v.listView()->visualRect(v.rows().index(*at));
        const auto line = DocumentRowDelegate::nameLine(row, rect);
        ASSERT_TRUE(line.note);
        ASSERT_TRUE(line.deadline);
        EXPECT_LE(line.note->right(), line.right);
        EXPECT_LE(line.deadline->left() + 14, line.right);
        EXPECT_GE(line.note->left(), line.at.x() + QFontMetricsF(Style::font(13)).horizontalAdvance(line.name));
        const auto hits = DocumentRowDelegate::indicatorRects(row, rect);
        EXPECT_TRUE(hits.note && hits.deadline);
        // With room to spare the name shows whole; narrower it is shortened.
        EXPECT_EQ(line.name.endsWith(QChar(0x2026)), c.width != 2000) << line.name.toStdString();
        // With room to spare the deadline shows its date as well.
        EXPECT_EQ(line.deadlineText, c.width == 2000);
        views.clear();
        lists.clear();
    }
}

// A tag chip keeps its room after the name: renamed (as a rename on disk does) to a name that
// fills the row, the name is shortened, not the chip left out.
TEST_F(DocumentListViewTest, ATagChipStaysBesideANameThatGrew) {
    const auto id = document(storeA, "lease.pdf");
    store.setTag(id, store.createTag(kelvane::testing::tagName("insurance"), std::nullopt).id, true);
    view.setKbViewMode("list");
    for (const char* name :
         {"lease.pdf", "Lease agreement for the Lindqvist mill with every amendment and annex.pdf"}) {
        store.renameDocument(id, kelvane::testing::storedName(name));
        manager->refresh();
        settleAll();
        for (const int width : {2000, 413, 300}) {
            SCOPED_TRACE(std::string(name) + " at " + std::to_string(width));
            auto& v = listView();
            v.resize(width, 400);
            pump();
            const auto at = v.rows().rowOfDocument(id);
            ASSERT_TRUE(at);
            const auto& row = v.rows().rows()[static_cast<std::size_t>(*at)];
            ASSERT_TRUE(row.document);
            ASSERT_EQ(row.document->tags.size(), 1u);
            const auto line = DocumentRowDelegate::nameLine(row, v.listView()->visualRect(v.rows().index(*at)));
            // Room for at least a shortened chip: its padding and 24 px of text.
            EXPECT_LE(line.after + 14 + 24, line.right) << line.name.toStdString();
            views.clear();
            lists.clear();
        }
    }
}

// The list as the window shows it at its default size, with the info panel open (413 px) and
// closed (672 px), and maximised: nothing scrolls sideways, dates, sizes and section counts
// show whole, and names of up to about twenty-five characters too. Beside the panel the
// columns on the right leave the view for them, the one the list is sorted by staying; with
// more room every column that shows something is in view.
TEST_F(DocumentListViewTest, AtTheDefaultSizeNamesAndColumnsShowWholeWithoutScrolling) {
    const auto lease = document(storeA, "Lease agreement for the Lindqvist mill with all amendments.pdf");
    for (const char* name : {"Lease copy.pdf", "Lease Lindqvist mill 2.pdf"})
        store.setDocumentDuplicate(document(storeA, name), lease);
    document(storeA, "Invoice 2026-0142.pdf");
    manager->refresh();
    settleAll();
    view.setKbViewMode("list");
    struct Case {
        const char* name;
        const char* locale;
        int viewport;
    };
    for (const Case& c : {Case{"panel open", "en_US", 413}, Case{"panel open, German", "de_DE", 413},
                          Case{"panel closed", "en_US", 672}, Case{"panel closed, German", "de_DE", 672},
                          Case{"maximised", "en_US", 920}}) {
        SCOPED_TRACE(c.name);
        UserLocale locale(c.locale);
        auto& v = listView();
        auto& columns = v.content().list().columns();
        const int frame = v.width() - v.listView()->viewport()->width();
        v.resize(c.viewport + frame, 400);
        pump();
        auto* viewport = v.listView()->viewport();
        ASSERT_EQ(viewport->width(), c.viewport);
        EXPECT_EQ(v.listView()->horizontalScrollBar()->maximum(), 0);
        // The columns that show something for these documents; only the folder shows dashes alone.
        const auto shown = columns.shownListColumns();
        const auto inView = [&](KBBrowser::ListColumn column) {
            return std::find(shown.begin(), shown.end(), column) != shown.end();
        };
        EXPECT_TRUE(inView(KBBrowser::ListColumn::added));
        if (c.viewport > 413) {
            for (const auto column :
                 {KBBrowser::ListColumn::chunks, KBBrowser::ListColumn::size, KBBrowser::ListColumn::kind})
                EXPECT_TRUE(inView(column)) << KBBrowser::rawValue(column);
            EXPECT_EQ(shown, columns.listColumns());
        } else {
            EXPECT_FALSE(inView(KBBrowser::ListColumn::kind));
        }
        const QFontMetricsF metrics(Style::font(12));
        for (int i = 0; i < v.rows().rowCount(); ++i) {
            const auto& row = v.rows().rows()[static_cast<std::size_t>(i)];
            EXPECT_LE(row.indent + row.width, c.viewport);
            if (row.document && row.document->document->filename.size() < 25) {
                const auto line = DocumentRowDelegate::nameLine(row, v.listView()->visualRect(v.rows().index(i)));
                EXPECT_EQ(line.name.toStdString(), row.document->document->filename);
            }
            double x = v.listView()->visualRect(v.rows().index(0)).left() + row.cellsLeft;
            for (const auto& cell : row.cells) {
                x += cell.span();
                EXPECT_LE(x, c.viewport);
                if (!cell.column || *cell.column == KBBrowser::ListColumn::kind ||
                    *cell.column == KBBrowser::ListColumn::subfolder)
                    continue;
                // A date shows whole or in digits; a size and a count whole.
                double least = metrics.horizontalAdvance(cell.text);
                if (!cell.shortText.isEmpty()) least = std::min(least, metrics.horizontalAdvance(cell.shortText));
                EXPECT_LE(least, cell.width) << cell.text.toStdString();
            }
        }
        // Every shown column's title stands over its cells.
        for (const auto column : shown) {
            auto* handle = v.header()->findChild<QWidget*>(
                QString::fromStdString("kb-resize-" + std::string(KBBrowser::rawValue(column))));
            ASSERT_NE(handle, nullptr) << KBBrowser::rawValue(column);
            EXPECT_LE(
                handle->mapTo(v.window(), QPoint()).x() - viewport->mapTo(v.window(), QPoint()).x() + handle->width(),
                c.viewport);
        }
        if (c.viewport == 920) {
            EXPECT_TRUE(columns.keepsActionsRoom());
        }
        // A column switched on but out of view says so in the column menu, still ticked, and
        // in the tip of the menu's button.
        v.header()->fillColumnMenu();
        auto* kind = v.header()->columnMenu()->findChild<QAction*>("kb-column-kind");
        ASSERT_NE(kind, nullptr);
        EXPECT_TRUE(kind->isChecked());
        const bool left = !inView(KBBrowser::ListColumn::kind);
        const QString title = DocumentListColumns::title(KBBrowser::ListColumn::kind);
        EXPECT_EQ(kind->text(), left ? title + " (no room at this width)" : title);
        auto* button = v.header()->findChild<QAbstractButton*>("kb-column-menu-button");
        ASSERT_NE(button, nullptr);
        EXPECT_EQ(button->toolTip().contains("No room at this width for: "), left) << button->toolTip().toStdString();
        EXPECT_EQ(button->toolTip().contains(title), left);
        views.clear();
        lists.clear();
    }
}

TEST_F(DocumentListViewTest, RowsAreMadeWholeAsTheyAreShownAndOnlyTheLastFewStaySo) {
    // The model alone: a pending row is completed the first time it is asked for whole.
    FlatListModel model;
    std::vector<DocumentListContent::Row> outlines(FlatListModel::wholeRows + 50);
    for (std::size_t i = 0; i < outlines.size(); ++i) {
        auto& row = outlines[i];
        row.id = "doc-" + std::to_string(i);
        row.pending = true;
        KBDocument document;
        document.id = std::to_string(i);
        row.document.emplace().document = document;
    }
    int completed = 0;
    model.setRows(std::move(outlines), [&](DocumentListContent::Row& row) {
        ++completed;
        row.pending = false;
        row.document->note = QStringLiteral("made");
    });
    EXPECT_EQ(model.rowCount(), static_cast<int>(FlatListModel::wholeRows + 50));
    EXPECT_EQ(completed, 0);
    EXPECT_EQ(model.row(3).document->note, QStringLiteral("made"));
    model.row(3);
    EXPECT_EQ(completed, 1);
    for (std::size_t i = 0; i < FlatListModel::wholeRows; ++i) model.row(10 + i);
    // The oldest completed row went back to its outline, keeping its document.
    EXPECT_TRUE(model.outline(3).pending);
    EXPECT_FALSE(model.outline(3).document->note);
    EXPECT_EQ(model.outline(3).document->document->id, "3");
    EXPECT_FALSE(model.outline(10 + FlatListModel::wholeRows - 1).pending);
    EXPECT_EQ(model.rowOfDocument("7"), 7);
    for (const auto& row : model.rows()) EXPECT_FALSE(row.pending);

    // The list: rows out of view stay outlined; the shown ones and the widths are whole.
    const auto longest = document(storeA, "Wm Wm Wm the widest name of all the list.pdf");
    for (const char* name : {"iiiiiiiiiiiiiiiiiiiiiiiiiiiiiiiiiiiiiiiiiiiiiiiiiiii.pdf", "Invoice 7.pdf", "Letter.pdf"})
        document(storeA, name);
    manager->refresh();
    settleAll();
    view.setKbViewMode("list");
    auto& v = listView();
    pump();
    ASSERT_EQ(v.rows().size(), 4u);
    const auto at = v.rows().rowOfDocument(longest);
    ASSERT_TRUE(at);
    const auto& shownRow = v.rows().row(static_cast<std::size_t>(*at));
    EXPECT_FALSE(shownRow.pending);
    EXPECT_FALSE(shownRow.cells.empty());
    // The name column needs what the widest name needs measured, not its estimate.
    const QFontMetricsF metrics(Style::font(13));
    const double name = metrics.horizontalAdvance(QString::fromStdString(shownRow.document->document->filename));
    EXPECT_EQ(v.content().list().columns().nameNeed(), std::ceil(shownRow.indent + 18 + 4 + 36 + name + 4));
}

TEST_F(DocumentListViewTest, AnExcerptLongerThanItsTwoLinesEndsAfterAWholeWordInAnEllipsis) {
    const std::string text =
        "Section 4 of the lease: the tenant pays the annual rent in advance. The rent is adjusted every year by "
        "the consumer price index and the lease ends after ten years unless renewed by either party in writing.";
    const auto snippet = KBBrowser::snippet(text, "rent");
    for (const double width : {260.0, 400.0}) {
        const auto lines = DocumentRowDelegate::excerptLines(snippet, width);
        ASSERT_EQ(lines.size(), 2) << width;
        const QString last = lines.back().trimmed();
        EXPECT_TRUE(last.endsWith(QChar(0x2026))) << width << " " << last.toStdString();
        // The word before the ellipsis is one of the text's, whole.
        const QString word = last.chopped(1).section(u' ', -1);
        EXPECT_TRUE(QString::fromStdString(text).contains(QStringLiteral(" ") + word + QStringLiteral(" ")) ||
                    QString::fromStdString(text).contains(QStringLiteral(" ") + word + QStringLiteral(".")))
            << width << " " << word.toStdString();
    }
    // Room enough: the text whole, without an ellipsis.
    const auto lines = DocumentRowDelegate::excerptLines(KBBrowser::snippet("The annual rent is due.", "rent"), 400);
    ASSERT_EQ(lines.size(), 1);
    EXPECT_EQ(lines.front(), "The annual rent is due.");
}

TEST_F(DocumentListViewTest, ThePackageStatusRowShowsTheSharedProgress) {
    auto& v = listView();
    EXPECT_FALSE(v.findChild<QWidget*>("kb-status-archive"));
    auto& progress = KBFortschritt::shared();
    progress.setArchive(std::nullopt);
    manager->archiveStatus.set(std::string("Exporting documents …"));
    pump();
    ASSERT_TRUE(shown(v, "kb-status-archive"));
    EXPECT_EQ(v.findChild<QLabel*>("kb-status-archive")->text(), "Exporting documents …");
    auto* row = v.findChild<ArchiveProgress*>("kb-archive-progress");
    ASSERT_TRUE(row);
    EXPECT_TRUE(row->spinner()->isVisible());
    EXPECT_FALSE(row->bar()->isVisible());
    progress.setArchive(0.4);
    EXPECT_TRUE(row->bar()->isVisible());
    EXPECT_EQ(row->bar()->value(), 400);
    EXPECT_FALSE(row->spinner()->isAnimating());

    progress.setArchive(std::nullopt);
    manager->archiveStatus.set(std::nullopt);
    pump();
    EXPECT_FALSE(shown(v, "kb-status-archive"));
    EXPECT_FALSE(shown(v, "kb-archive-progress"));
}

// A status line that changes is drawn once: the line it replaces is gone from view at once,
// not left under it until it is deleted.
TEST_F(DocumentListViewTest, AChangedStatusLineIsNotDrawnOverTheOneBefore) {
    auto& v = listView();
    manager->archiveStatus.set(std::string("Exporting documents …"));
    pump();
    const auto visibleLines = [&] {
        QStringList texts;
        for (auto* label : v.findChildren<QLabel*>("kb-status-archive"))
            if (label->isVisibleTo(&v)) texts << label->text();
        return texts;
    };
    ASSERT_EQ(visibleLines(), QStringList{"Exporting documents …"});
    for (const char* text : {"Exporting … packing archive", "Exporting … writing the package"}) {
        manager->archiveStatus.set(std::string(text));
        v.refresh();
        EXPECT_EQ(visibleLines(), QStringList{QString::fromUtf8(text)}) << text;
    }
    manager->archiveStatus.set(std::nullopt);
    pump();
}

TEST_F(DocumentListViewTest, ALoadingOriginalShowsATurningSpinnerInItsFirstSlot) {
    store.setProjectSyncEnabled(storeA, true);
    const auto id = document(storeA, "a.pdf");
    manager->refresh();
    settleAll();
    view.setKbViewMode("list");
    auto& v = listView();
    const QString suffix = QString::fromStdString(id);
    v.hoverRow(0);
    ASSERT_TRUE(v.overlay());
    EXPECT_TRUE(v.overlay()->findChild<QWidget*>("kb-fetch-" + suffix));
    EXPECT_FALSE(v.overlay()->findChild<BusyIndicator*>("kb-fetching"));
    v.hoverRow(std::nullopt);

    auto& state = v.content().list().window().state();
    state.updateStoredOriginals([&](auto& s) { s.fetchingDocIds = {id}; });
    pump();
    // Not hovered, the loading row keeps its buttons with the spinner in place of the load button.
    ASSERT_TRUE(v.overlay());
    auto* busy = v.overlay()->findChild<BusyIndicator*>("kb-fetching");
    ASSERT_TRUE(busy);
    EXPECT_TRUE(busy->isVisible());
    EXPECT_TRUE(busy->isAnimating());
    EXPECT_FALSE(v.overlay()->findChild<QWidget*>("kb-fetch-" + suffix));

    // Loaded: the open button comes back and no spinner is left turning.
    state.updateStoredOriginals([&](auto& s) {
        s.fetchingDocIds.clear();
        s.storedDocIds = {id};
    });
    pump();
    v.hoverRow(0);
    ASSERT_TRUE(v.overlay());
    EXPECT_FALSE(v.overlay()->findChild<BusyIndicator*>("kb-fetching"));
    EXPECT_TRUE(v.overlay()->findChild<QWidget*>("kb-open-" + suffix));
}

TEST_F(DocumentListViewTest, HostGroupsRemoveTheirPagesAfterTheQuestion) {
    const auto a = document(storeA, "a.md");
    store.setDocumentSourceURL(a, "https://example.com/a");
    const auto b = document(storeA, "b.md");
    store.setDocumentSourceURL(b, "http://example.com/b");
    const auto other = document(storeA, "c.md");
    store.setDocumentSourceURL(other, "https://other.org/c");
    manager->refresh();
    settleAll();
    view.setKbViewMode("list");
    auto& v = listView();
    auto& state = v.content().list().window().state();
    const auto& rows = v.rows().rows();
    ASSERT_EQ(rows.size(), 2u);
    EXPECT_EQ(rows[0].host, "example.com");

    std::vector<QUrl> opened;
    v.openURL = [&](const QUrl& url) { opened.push_back(url); };
    QMenu* menu = v.hostMenu("example.com");
    ASSERT_EQ(menu->actions().size(), 2);
    EXPECT_EQ(menu->actions()[0]->text(), "Open Website in Browser");
    choose(menu->actions()[0]);
    choose(menu->actions()[1]);
    // The site as its newest page was crawled, scheme kept.
    ASSERT_EQ(opened.size(), 1u);
    EXPECT_EQ(opened[0], QUrl("http://example.com"));
    EXPECT_EQ(state.dialogs().crawlTarget->url, std::optional<std::string>("http://example.com"));
    delete menu;

    // Cancel keeps the pages.
    v.clickRow(0, false, Qt::NoModifier, true);
    pump();
    ASSERT_TRUE(v.hostAlert());
    EXPECT_EQ(v.hostAlert()->windowTitle(), "Remove website?");
    EXPECT_TRUE(v.hostAlert()->text().contains("\"example.com\""));
    v.hostAlert()->findChild<QAbstractButton*>("kb-remove-website-cancel")->click();
    pump();
    EXPECT_FALSE(state.dialogs().hostToDelete);
    EXPECT_EQ(store.listDocuments(storeA, KBSourceType::document).size(), 3u);

    v.clickRow(0, false, Qt::NoModifier, true);
    pump();
    ASSERT_TRUE(v.hostAlert());
    v.hostAlert()->findChild<QAbstractButton*>("kb-remove-website")->click();
    while (v.content().list().runningTasks() > 0) pump();
    settleAll();
    EXPECT_FALSE(state.dialogs().hostToDelete);
    const auto left = store.listDocuments(storeA, KBSourceType::document);
    ASSERT_EQ(left.size(), 1u);
    EXPECT_EQ(left[0].id, other);
}

}  // namespace
}  // namespace kelvane::testing
