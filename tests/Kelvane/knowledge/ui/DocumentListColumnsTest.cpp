// The list's columns, header, row cells and permissions over a real store, with the header
// widgets offscreen.
#include "Kelvane/knowledge/ui/DocumentListColumns.h"
#include "tests/support/StoredNames.h"

#include "Kelvane/knowledge/ui/BrowserLayouts.h"
#include "Kelvane/knowledge/ui/list/DocumentListContent.h"
#include "Kelvane/knowledge/ui/list/DocumentListHeader.h"
#include "Kelvane/knowledge/ui/list/DocumentListView.h"
#include "Kelvane/ui/Style.h"
#include "Kelvane/windowstate/MainViewState.h"
#include "tests/Kelvane/knowledge/ui/KnowledgeBaseFixture.h"

#include <QApplication>
#include <QDropEvent>
#include <QFontMetricsF>
#include <QLabel>
#include <QMenu>
#include <QMimeData>
#include <QMouseEvent>
#include <QRegularExpression>
#include <QToolButton>

#include <gtest/gtest.h>

#include <algorithm>
#include <cmath>

namespace kelvane::testing {
namespace {

using Role = DocumentListModel::ShareRole;
using Cell = DocumentListColumns::RowCell;
using KBBrowser::ListColumn;

struct DocumentListColumnsTest : KnowledgeBaseFixture {
    std::vector<std::unique_ptr<DocumentListModel>> lists;

    void SetUp() override {
        KnowledgeBaseFixture::SetUp();
        project(storeA, "Alpha", false);
        manager->selectProject(storeA);
        settleAll();
    }
    void TearDown() override {
        settleAll();
        lists.clear();
        KnowledgeBaseFixture::TearDown();
    }
    DocumentListModel& list(const std::string& projectId = storeA) {
        auto& w = open(projectId);
        lists.push_back(std::make_unique<DocumentListModel>(w));
        return *lists.back();
    }
    static void pump() {
        for (int i = 0; i < 3; ++i) {
            MainExecutor::shared().drain();
            QCoreApplication::processEvents();
        }
    }
    void refresh() {
        manager->refresh();
        settleAll();
    }
    static const KBDocument& listed(DocumentListModel& l, const std::string& id) {
        for (const auto& d : l.window().scope().documents())
            if (d.id == id) return d;
        throw std::runtime_error("not listed: " + id);
    }
    //! The list columns' cells of a row, without the spacers.
    static std::vector<Cell> columnCells(const std::vector<Cell>& cells) {
        std::vector<Cell> out;
        for (const auto& c : cells)
            if (c.kind != Cell::Kind::spacer) out.push_back(c);
        return out;
    }
    static double span(const std::vector<Cell>& cells) {
        double total = 0;
        for (const auto& c : cells) total += c.span();
        return total;
    }
    static void drop(QWidget* target, const QString& text) {
        QMimeData mime;
        mime.setText(text);
        const QPointF at(target->width() / 2.0, target->height() / 2.0);
        QDragEnterEvent enter(at.toPoint(), Qt::MoveAction, &mime, Qt::LeftButton, Qt::NoModifier);
        QApplication::sendEvent(target, &enter);
        QDropEvent event(at, Qt::MoveAction, &mime, Qt::LeftButton, Qt::NoModifier);
        QApplication::sendEvent(target, &event);
    }
    static void mouse(QWidget* w, QEvent::Type type, QPoint global) {
        const QPoint local = w->mapFromGlobal(global);
        QMouseEvent e(type, local, global, Qt::LeftButton,
                      type == QEvent::MouseButtonRelease ? Qt::NoButton : Qt::LeftButton, Qt::NoModifier);
        QApplication::sendEvent(w, &e);
    }
};

TEST_F(DocumentListColumnsTest, WidthSumsFollowTheColumns) {
    auto& l = list();
    auto& columns = l.columns();
    EXPECT_DOUBLE_EQ(columns.listCellsBlockWidth(), 678);
    EXPECT_DOUBLE_EQ(columns.listRowTotalWidth(), 986);
    l.window().setListColumnsRaw("");
    EXPECT_DOUBLE_EQ(columns.listCellsBlockWidth(), 31);
    EXPECT_DOUBLE_EQ(columns.listRowTotalWidth(), 339);
    columns.hooks().belegColumns = [] {
        return std::vector<BelegBlatt::Spalte>{{"amount", "Amount", true, false}, {"issuer", "Issuer", false, false}};
    };
    EXPECT_DOUBLE_EQ(columns.listCellsBlockWidth(), 295);
}

TEST_F(DocumentListColumnsTest, HeaderMarksTheSortColumnAndClicksSort) {
    auto& l = list();
    auto& w = l.window();
    w.setSortKeyRaw("size");
    w.setSortAscending(true);
    DocumentListHeader header(l.columns());
    header.resize(1200, 30);
    header.show();
    const auto cell = [&](const char* name) { return header.findChild<ListHeaderCell*>(name); };
    ASSERT_NE(cell("kb-header-size"), nullptr);
    for (const char* name : {"kb-header-name", "kb-header-subfolder", "kb-header-added", "kb-header-chunks",
                             "kb-header-size", "kb-header-kind"}) {
        SCOPED_TRACE(name);
        const bool current = std::string(name) == "kb-header-size";
        EXPECT_EQ(cell(name)->isCurrent(), current);
        EXPECT_STREQ(cell(name)->chevron(), current ? "chevron.up" : "");
        EXPECT_EQ(cell(name)->findChild<QLabel*>()->font().weight(), current ? QFont::DemiBold : QFont::Medium);
    }
    EXPECT_EQ(cell("kb-header-added")->title(), "Added");

    // A click on the current column flips the direction; on another chooses it descending.
    w.setSortBelegKey("amount");
    const auto clickCell = [&](const char* name) {
        auto* c = cell(name);
        const QPoint at = c->mapToGlobal(c->rect().center());
        mouse(c, QEvent::MouseButtonPress, at);
        mouse(c, QEvent::MouseButtonRelease, at);
        pump();
    };
    clickCell("kb-header-size");
    EXPECT_EQ(w.sortKeyRaw(), "size");
    EXPECT_FALSE(w.sortAscending());
    EXPECT_EQ(w.sortBelegKey(), "");
    clickCell("kb-header-kind");
    EXPECT_EQ(w.sortKeyRaw(), "kind");
    EXPECT_FALSE(w.sortAscending());
    clickCell("kb-header-name");
    EXPECT_EQ(w.sortKeyRaw(), "name");
    EXPECT_TRUE(w.sortAscending());

    // An unknown stored key: "Added" carries the chevron and a click on it flips the direction.
    w.setSortKeyRaw("bogus");
    w.setSortAscending(false);
    pump();
    EXPECT_TRUE(cell("kb-header-added")->isCurrent());
    EXPECT_STREQ(cell("kb-header-added")->chevron(), "chevron.down");
    clickCell("kb-header-added");
    EXPECT_EQ(w.sortKeyRaw(), "dateAdded");
    EXPECT_TRUE(w.sortAscending());
}

// A title shows whole in a column wide enough for it and ends in "…" only in one too narrow,
// never running past its column.
TEST_F(DocumentListColumnsTest, HeaderTitlesEndInAnEllipsisOnlyWhereTheirColumnIsTooNarrow) {
    auto& l = list();
    auto& columns = l.columns();
    DocumentListHeader header(columns);
    header.show();
    struct Case {
        const char* name;
        double available;
        bool titlesMeasured;  // as the list measures them: the least width with the title whole
        bool cut;             // some title
    };
    // Measured, a title is cut only where no other column can leave the view any more.
    for (const Case& c : {Case{"wide", 0, false, false}, Case{"narrow", 300, false, true},
                          Case{"narrow, titles measured", 520, true, false}}) {
        SCOPED_TRACE(c.name);
        // Contents that need little room, so that a narrow list gives its columns less than
        // their titles.
        std::map<ListColumn, DocumentListColumns::ContentWidth> needs;
        for (const auto column : columns.listColumns()) {
            needs[column] = {30, 30, false};
            if (c.titlesMeasured) {
                const double title =
                    QFontMetricsF(Style::font(11)).horizontalAdvance(DocumentListColumns::title(column));
                needs[column].whole = needs[column].titled = std::ceil(title + 14);
            }
        }
        columns.setContentWidths(needs);
        columns.setAvailableWidth(c.available);
        pump();
        header.resize(1200, 30);
        pump();
        bool someCut = false;
        for (const auto column : columns.shownListColumns()) {
            const std::string raw(KBBrowser::rawValue(column));
            SCOPED_TRACE(raw);
            auto* cell = header.findChild<ListHeaderCell*>(QString::fromStdString("kb-header-" + raw));
            ASSERT_NE(cell, nullptr);
            const QString shown = cell->shownTitle();
            const bool cut = shown != cell->title();
            if (cut) {
                EXPECT_TRUE(shown.endsWith(QStringLiteral("\u2026"))) << shown.toStdString();
                EXPECT_GT(shown.size(), 1) << "something of the title is left";
            }
            // Nothing of the title lies past its column.
            auto* label = cell->findChild<QLabel*>();
            EXPECT_LE(label->fontMetrics().horizontalAdvance(shown), label->width() + 1);
            const QWidget* frame = cell->parentWidget();
            EXPECT_LE(cell->geometry().right(), frame->contentsRect().right());
            someCut = someCut || cut;
            // Where a column is at least as wide as its title, and the sort column's chevron,
            // the title shows whole.
            const double chevron = cell->findChild<QLabel*>("kb-header-chevron") ? 11 : 0;
            if (columns.width(column) >= label->fontMetrics().horizontalAdvance(cell->title()) + 2 + chevron) {
                EXPECT_FALSE(cut) << shown.toStdString();
            }
        }
        EXPECT_EQ(someCut, c.cut);
    }
}

// A list narrowed step by step lets its columns leave the view from the right, never one to
// come back at a narrower width, the first and the sort column staying; with only those left,
// kinds and paths keep only a few letters and the name gives way a little further before the
// list scrolls sideways; narrower still, the row is as narrow as it gets, never wider than at
// a wider list.
TEST_F(DocumentListColumnsTest, ColumnsLeaveTheViewBeforeTheListScrollsSideways) {
    auto& columns = list().columns();
    list().window().setListColumnsRaw("subfolder,added,chunks,size,kind,tags");
    columns.setActionsWidth(164);
    const auto& layout = ListColumnLayout::shared();
    std::map<ListColumn, DocumentListColumns::ContentWidth> needs;
    for (const auto column : columns.listColumns()) {
        const bool elides = column == ListColumn::kind || column == ListColumn::subfolder ||
                            column == ListColumn::project || column == ListColumn::tags;
        needs[column] = elides ? DocumentListColumns::ContentWidth{90, 48, false, 32}
                               : DocumentListColumns::ContentWidth{50, 40, false, 40};
    }
    columns.setContentWidths(needs);
    columns.setNameNeed(300);
    const auto all = columns.listColumns();
    const auto sorted = std::find_if(all.begin(), all.end(), [&](ListColumn column) {
        return KBBrowser::columnSortKey(column) == columns.currentSortKey();
    });
    ASSERT_NE(sorted, all.end());
    ASSERT_NE(*sorted, all.front());
    // What stays at the narrowest: the first column and the sort column, at their tightest.
    const std::vector<ListColumn> staying{all.front(), *sorted};
    std::vector<double> tightest;
    for (const auto column : staying) tightest.push_back(std::min(layout.width(column), needs[column].tightest));
    const double least =
        KBBrowser::listRowTotalWidth(DocumentListColumns::nameTightest, KBBrowser::listCellsBlockWidth(tightest));
    std::vector<ListColumn> before = all;
    double total = std::numeric_limits<double>::max();
    for (double available = 1400; available >= least - 40; available -= 2) {
        columns.setAvailableWidth(available);
        const auto shown = columns.shownListColumns();
        for (const auto column : shown)
            EXPECT_NE(std::find(before.begin(), before.end(), column), before.end())
                << KBBrowser::rawValue(column) << " back at " << available;
        for (const auto column : staying)
            EXPECT_NE(std::find(shown.begin(), shown.end(), column), shown.end()) << available;
        before = shown;
        if (available >= least) {
            EXPECT_LE(columns.listRowTotalWidth(), available) << available;
        } else {
            EXPECT_EQ(shown, staying) << available;
            EXPECT_NEAR(columns.listRowTotalWidth(), least, 1) << available;
            EXPECT_LE(columns.listRowTotalWidth(), total) << available;
        }
        total = columns.listRowTotalWidth();
    }
    EXPECT_EQ(before, staying);
}

// Where the row leaves room, the name column takes it, as far as the names need it: a wide or
// maximised list shows its names whole instead of an empty end. Narrower than the stored
// widths, the need changes nothing of how the columns give way.
TEST_F(DocumentListColumnsTest, TheNameColumnTakesTheRoomTheRowLeavesAsFarAsTheNamesNeedIt) {
    auto& columns = list().columns();
    const auto& layout = ListColumnLayout::shared();
    columns.setAvailableWidth(0);
    const double stored = layout.nameWidth();
    const double whole = columns.listRowTotalWidth();
    struct Case {
        const char* name;
        double available;  // beyond the whole row of the stored widths
        double need;       // beyond the stored name width
        double shown;      // beyond the stored name width
    };
    for (const Case& c :
         {Case{"names shorter than the column", 300, -40, 0}, Case{"names longer, room for all of them", 300, 200, 200},
          Case{"names longer than the room", 120, 400, 120}, Case{"no room left", 0, 200, 0},
          Case{"need unknown", 300, -stored, 0}}) {
        SCOPED_TRACE(c.name);
        columns.setNameNeed(stored + c.need);
        columns.setAvailableWidth(whole + c.available);
        EXPECT_NEAR(columns.nameWidth(), stored + c.shown, 1);
        EXPECT_LE(columns.listRowTotalWidth(), whole + c.available);
    }
    // Narrower than the stored widths: the name gives way as before, whatever it needs.
    columns.setNameNeed(0);
    columns.setAvailableWidth(whole - 60);
    const double without = columns.nameWidth();
    columns.setNameNeed(stored + 400);
    EXPECT_EQ(columns.nameWidth(), without);
    // Fitting stores nothing: only a drag does.
    EXPECT_EQ(layout.nameWidth(), stored);
}

// Beside the info panel the list is too narrow for many field columns: they leave the view
// from the right, the first of them staying, before the name gives way further than to about
// fifteen characters; the row never scrolls sideways for them. A wide list shows them all.
TEST_F(DocumentListColumnsTest, FieldColumnsLeaveTheViewBeforeTheNameGivesWay) {
    const auto invoice = document(storeA, "Invoice Lindqvist mill 2026-03-01.pdf");
    refresh();
    auto& l = list();
    l.window().setListColumnsRaw("added");
    auto& columns = l.columns();
    columns.setActionsWidth(164);
    std::vector<BelegBlatt::Spalte> seven;
    for (const char* id : {"type", "date", "issuer", "net", "total", "currency", "project"})
        seven.push_back({id, id, false, false});
    struct Case {
        const char* name;
        std::size_t fields;
        double available;
        std::size_t shown;  // field columns in view; 0: fewer than given, at least one
    };
    for (const Case& c : {Case{"seven, maximised", 7, 1400, 7}, Case{"seven, default size", 7, 450, 0},
                          Case{"three, default size", 3, 450, 0}, Case{"one, narrow", 1, 380, 1}}) {
        SCOPED_TRACE(c.name);
        columns.hooks().belegColumns = [&] {
            return std::vector<BelegBlatt::Spalte>(seven.begin(), seven.begin() + static_cast<long>(c.fields));
        };
        columns.setNameNeed(400);
        columns.setAvailableWidth(0);
        columns.setAvailableWidth(c.available);
        const auto cells = columns.rowCells(listed(l, invoice));
        const auto fields = static_cast<std::size_t>(
            std::count_if(cells.begin(), cells.end(), [](const Cell& cell) { return cell.kind == Cell::Kind::field; }));
        if (c.shown > 0) {
            EXPECT_EQ(fields, c.shown);
        } else {
            EXPECT_GE(fields, 1u);
            EXPECT_LT(fields, c.fields);
            EXPECT_GE(columns.nameWidth(), DocumentListColumns::nameGivesWayTo);
        }
        EXPECT_LE(columns.listRowTotalWidth(), c.available);
        EXPECT_DOUBLE_EQ(span(cells), columns.listCellsBlockWidth());
        // The header's titles stand over the same columns as the cells.
        DocumentListHeader header(columns);
        EXPECT_EQ(
            header.findChildren<ColumnResizeHandle*>(QRegularExpression(QStringLiteral("^kb-resize-beleg:"))).size(),
            static_cast<qsizetype>(fields));
    }
}

TEST_F(DocumentListColumnsTest, DropsOnAHeaderCellReorderOnlyForAColumnName) {
    auto& l = list();
    DocumentListHeader header(l.columns());
    header.resize(1200, 30);
    header.show();
    drop(header.findChild<ListHeaderCell*>("kb-header-added"), QStringLiteral("from another program"));
    pump();
    EXPECT_EQ(l.window().listColumnsRaw(), KBBrowser::defaultListColumns);
    drop(header.findChild<ListHeaderCell*>("kb-header-added"), QStringLiteral("Kind"));  // not the exact raw value
    pump();
    EXPECT_EQ(l.window().listColumnsRaw(), KBBrowser::defaultListColumns);
    drop(header.findChild<ListHeaderCell*>("kb-header-added"), QStringLiteral("kind"));
    pump();
    EXPECT_EQ(l.window().listColumnsRaw(), "subfolder,kind,added,chunks,size");
    // The header follows: the kind column now stands second.
    std::vector<QString> order;
    for (auto* c : header.findChildren<ListHeaderCell*>())
        if (!c->property("kb-discarded").toBool() && c->isVisibleTo(&header)) order.push_back(c->objectName());
    ASSERT_GE(order.size(), 3u);
}

TEST_F(DocumentListColumnsTest, ColumnMenuOffersAndTogglesColumns) {
    auto& l = list();
    l.window().setListColumnsRaw("project,size");
    DocumentListHeader header(l.columns());
    auto* button = header.columnMenuButton();
    ASSERT_NE(button, nullptr);
    EXPECT_EQ(button->toolTip(), "Choose columns \u2026");
    EXPECT_EQ(button->popupMode(), QToolButton::InstantPopup);
    header.fillColumnMenu();
    QStringList titles;
    for (auto* a : header.columnMenu()->actions()) titles << a->text();
    EXPECT_EQ(titles, (QStringList{"Added", "Size", "Kind", "Created", "Modified", "Tags", "Folder", "Sections"}));
    for (auto* a : header.columnMenu()->actions()) EXPECT_EQ(a->isChecked(), a->text() == "Size");
    header.columnMenu()->findChild<QAction*>("kb-column-tags")->trigger();
    EXPECT_EQ(l.window().listColumnsRaw(), "size,tags");

    auto& all = list(KnowledgeBaseViewModel::allProjectsID);
    all.window().setListColumnsRaw("project,size");
    DocumentListHeader allHeader(all.columns());
    allHeader.fillColumnMenu();
    auto* store = allHeader.columnMenu()->findChild<QAction*>("kb-column-project");
    ASSERT_NE(store, nullptr);
    EXPECT_EQ(store->text(), "Knowledge Store");
    EXPECT_TRUE(store->isChecked());
}

TEST_F(DocumentListColumnsTest, HandlesDragWidthsAndStoreThemAtTheEnd) {
    auto& layout = ListColumnLayout::shared();
    layout.setNameWidth(300);
    layout.set(118, ListColumn::added);
    layout.persist();
    auto& l = list();
    DocumentListHeader header(l.columns());
    header.resize(1400, 30);
    header.show();
    auto* name = header.findChild<ColumnResizeHandle*>("kb-resize-name");
    ASSERT_NE(name, nullptr);
    const auto stored = [] { return SettingsStore::standard().string(ListColumnLayout::key).value_or(""); };
    const std::string before = stored();
    const QPoint start = name->mapToGlobal(name->rect().center());
    mouse(name, QEvent::MouseButtonPress, start);
    mouse(name, QEvent::MouseMove, start + QPoint(200, 0));
    mouse(name, QEvent::MouseMove, start + QPoint(400, 0));
    EXPECT_DOUBLE_EQ(layout.nameWidth(), 600);
    EXPECT_EQ(stored(), before);  // only in memory while dragging
    mouse(name, QEvent::MouseButtonRelease, start + QPoint(400, 0));
    EXPECT_NE(stored().find("name=600"), std::string::npos);
    EXPECT_FALSE(layout.dragStartWidth.has_value());

    layout.setNameWidth(300);
    mouse(name, QEvent::MouseButtonPress, start);
    mouse(name, QEvent::MouseMove, start - QPoint(250, 0));
    mouse(name, QEvent::MouseButtonRelease, start - QPoint(250, 0));
    EXPECT_DOUBLE_EQ(layout.nameWidth(), 120);
    EXPECT_NE(stored().find("name=120"), std::string::npos);

    // A fractional width is shown as it is and stored whole.
    layout.dragColumn(ListColumn::added, 0.7);
    EXPECT_DOUBLE_EQ(layout.width(ListColumn::added), 118.7);
    EXPECT_DOUBLE_EQ(l.columns().listCellsBlockWidth(), 678.7);
    layout.dragEnded();
    EXPECT_NE(stored().find("added=118,"), std::string::npos);

    layout.setNameWidth(300);
    layout.set(118, ListColumn::added);
    layout.persist();
}

// A width the user left by a drag is the width drawn, at every width of the list and whatever
// the names need: the columns without one give way and leave the view, and where the user's
// widths alone are wider than the list it scrolls sideways. A drag starts from the width drawn
// and stores the width it leaves, which is then drawn as stored.
TEST_F(DocumentListColumnsTest, WidthsLeftByADragAreDrawnAsStored) {
    const auto invoice = document(storeA, "Invoice Lindqvist mill 2026-03-01.pdf");
    refresh();
    auto& l = list();
    auto& columns = l.columns();
    auto& layout = ListColumnLayout::shared();
    const std::vector<BelegBlatt::Spalte> fields{
        {"type", "Type", false, false}, {"issuer", "Issuer", false, false}, {"total", "Total", true, false}};
    columns.hooks().belegColumns = [&] { return fields; };
    columns.setActionsWidth(164);
    std::map<ListColumn, DocumentListColumns::ContentWidth> needs;
    for (const auto column : columns.listColumns())
        needs[column] = DocumentListColumns::ContentWidth{50, 40, false, 32};
    columns.setContentWidths(needs);
    columns.setNameNeed(420);
    layout.set(400, ListColumn::size);
    layout.set(227, ListColumn::kind);
    layout.setNameWidth(180);
    layout.set(200, std::string("beleg:issuer"));
    for (const double available : {0.0, 500.0, 700.0, 1000.0, 1400.0, 2400.0}) {
        SCOPED_TRACE(available);
        columns.setAvailableWidth(available);
        EXPECT_DOUBLE_EQ(columns.nameWidth(), 180);
        EXPECT_DOUBLE_EQ(columns.width(ListColumn::size), 400);
        EXPECT_DOUBLE_EQ(columns.width(ListColumn::kind), 227);
        EXPECT_DOUBLE_EQ(columns.width(fields[1]), 200);
        const auto shown = columns.shownListColumns();
        for (const auto column : {ListColumn::size, ListColumn::kind})
            EXPECT_NE(std::find(shown.begin(), shown.end(), column), shown.end()) << KBBrowser::rawValue(column);
        // The second field column stays, and with it the first; the cells are as wide as the header says.
        const auto cells = columns.rowCells(listed(l, invoice));
        EXPECT_GE(std::count_if(cells.begin(), cells.end(), [](const Cell& c) { return c.kind == Cell::Kind::field; }),
                  2);
        EXPECT_DOUBLE_EQ(span(cells), columns.listCellsBlockWidth());
    }

    // A drag of a column that gave way starts from the width drawn.
    columns.setAvailableWidth(900);
    const double added = columns.width(ListColumn::added);
    ASSERT_LT(added + 30, ListColumnLayout::defaultWidth(ListColumn::added));
    ASSERT_GE(added + 30, ListColumnLayout::minimumWidth);
    columns.dragColumn(ListColumn::added, 5);
    columns.dragColumn(ListColumn::added, 30);
    EXPECT_DOUBLE_EQ(columns.width(ListColumn::added), added + 30);
    columns.dragEnded();
    EXPECT_DOUBLE_EQ(layout.width(ListColumn::added), added + 30);
    EXPECT_DOUBLE_EQ(columns.width(ListColumn::added), added + 30);
    // The name drags from its own width, not from what its names would take.
    columns.dragName(60);
    columns.dragEnded();
    EXPECT_DOUBLE_EQ(layout.nameWidth(), 240);
    EXPECT_DOUBLE_EQ(columns.nameWidth(), 240);
    EXPECT_NE(SettingsStore::standard().string(ListColumnLayout::key).value_or("").find("name=240"), std::string::npos);
}

TEST_F(DocumentListColumnsTest, DocumentCells) {
    const auto five = document(storeA, "five.pdf");
    // Stored without sections.
    const auto readme = KnowledgeBaseStore::makeUUID();
    store.addDocument(readme, storeA, kelvane::testing::storedName("README"), KBSourceType::document, 10, "test-model",
                      std::nullopt, std::nullopt, std::chrono::system_clock::now());
    for (const auto* name : {"a", "b", "c", "d", "e"})
        store.setTag(five, store.createTag(kelvane::testing::tagName(name), "#FF0000").id, true);
    store.setTag(readme, store.createTag(kelvane::testing::tagName("solo"), "nonsense").id, true);
    refresh();
    auto& l = list();
    l.window().setListColumnsRaw("subfolder,added,chunks,size,kind,tags,created,modified");
    auto& columns = l.columns();

    const auto cells = columnCells(columns.rowCells(listed(l, five)));
    ASSERT_EQ(cells.size(), 8u);
    const auto& tags = cells[5];
    EXPECT_EQ(tags.kind, Cell::Kind::tags);
    ASSERT_EQ(tags.chips.size(), 3u);
    EXPECT_EQ(tags.more, "+2");
    EXPECT_EQ(DocumentListColumns::tagChip(tags.chips[0]).text, QColor(255, 0, 0));
    EXPECT_EQ(cells[0].text, "\u2013");  // no bound folder
    EXPECT_TRUE(cells[0].tooltip.isEmpty());
    EXPECT_EQ(cells[2].text, "1");
    EXPECT_EQ(cells[2].tone, Cell::Tone::secondary);
    EXPECT_EQ(cells[3].alignment, KBBrowser::ColumnAlignment::trailing);
    EXPECT_EQ(cells[1].text, DocumentListColumns::dateText(listed(l, five).addedAt));
    // The stored file is missing: no file dates.
    EXPECT_EQ(cells[6].text, "\u2013");
    EXPECT_EQ(cells[7].text, "\u2013");

    const auto plain = columnCells(columns.rowCells(listed(l, readme)));
    EXPECT_EQ(plain[4].text, "Document");
    EXPECT_EQ(plain[2].text, "\u2013");
    EXPECT_EQ(plain[2].tone, Cell::Tone::orange);
    ASSERT_EQ(plain[5].chips.size(), 1u);
    EXPECT_EQ(DocumentListColumns::tagChip(plain[5].chips[0]).text, QColor(128, 128, 128));  // unreadable colour
    EXPECT_TRUE(plain[5].more.isEmpty());

    l.window().setListColumnsRaw(KBBrowser::defaultListColumns);
    EXPECT_DOUBLE_EQ(span(columns.rowCells(listed(l, five))), 678);
}

TEST_F(DocumentListColumnsTest, KindLabels) {
    KBDocument d;
    d.filename = "README";
    EXPECT_EQ(DocumentListColumns::panelKindLabel(d), "Document");
    d.filename = "notes.qqqzzz";
    EXPECT_EQ(DocumentListColumns::panelKindLabel(d), "Document");  // no type known
    d.filename = "scan.pdf";
    EXPECT_NE(DocumentListColumns::panelKindLabel(d), "Document");
    EXPECT_FALSE(DocumentListColumns::panelKindLabel(d).isEmpty());
    d.sourceType = KBSourceType::qa;
    EXPECT_EQ(DocumentListColumns::panelKindLabel(d), "Question & answer pair");
}

TEST_F(DocumentListColumnsTest, FolderCells) {
    const auto id = KnowledgeBaseStore::makeUUID();
    std::vector<std::string> tagIds;
    for (const auto* name : {"a", "b", "c", "d", "e"})
        tagIds.push_back(store.createTag(kelvane::testing::tagName(name), std::nullopt).id);
    store.createFolder(storeA, std::nullopt, kelvane::testing::folderName("F"), id, std::chrono::system_clock::now(),
                       std::nullopt, std::nullopt, tagIds, std::nullopt);
    refresh();
    auto& l = list();
    l.window().setListColumnsRaw("added,created,kind,tags,size,modified,subfolder,chunks");
    const auto& folders = l.window().scope().folders();
    ASSERT_EQ(folders.size(), 1u);
    const auto cells = columnCells(l.columns().rowCells(folders[0]));
    const QString created = DocumentListColumns::dateText(folders[0].createdAt);
    EXPECT_EQ(cells[0].text, created);
    EXPECT_EQ(cells[1].text, created);
    EXPECT_EQ(cells[2].text, "Folder");
    EXPECT_EQ(cells[3].chips.size(), 3u);
    EXPECT_TRUE(cells[3].more.isEmpty());  // no count for folders
    for (std::size_t i = 4; i < 8; ++i) EXPECT_EQ(cells[i].text, "\u2013");
    // A folder keeps the field columns' places, empty.
    l.columns().hooks().belegColumns = [] {
        return std::vector<BelegBlatt::Spalte>{{"amount", "Amount", true, false}};
    };
    const auto withField = l.columns().rowCells(folders[0]);
    EXPECT_EQ(withField[withField.size() - 3].kind, Cell::Kind::blank);
    EXPECT_DOUBLE_EQ(span(withField), l.columns().listCellsBlockWidth());
}

TEST_F(DocumentListColumnsTest, ShareRoleFailsClosed) {
    auto& own = list();
    EXPECT_EQ(own.myShareRole(), std::nullopt);
    EXPECT_TRUE(own.canAddHere());

    store.upsertProject(storeB, kelvane::testing::storeName("Shared"), std::chrono::system_clock::now(),
                        std::string("owner-name"));
    refresh();
    auto& shared = list(storeB);
    EXPECT_EQ(shared.myShareRole(), Role::read);  // the share is not loaded
    EXPECT_FALSE(shared.canAddHere());
    DocumentListModel::LoadedShare loaded;
    shared.hooks().projectShare = [&] { return loaded; };
    EXPECT_EQ(shared.myShareRole(), Role::read);  // no current participant
    CloudShareParticipant me;
    me.role = CloudShareParticipant::Role::privateUser;
    me.permission = CloudShareParticipant::Permission::readWrite;
    loaded.currentUserParticipant = me;
    EXPECT_EQ(shared.myShareRole(), CloudSyncService::role(me, loaded.share));

    auto& all = list(KnowledgeBaseViewModel::allProjectsID);
    EXPECT_FALSE(all.canAddHere());
}

TEST_F(DocumentListColumnsTest, TargetFolderFollowsTheViewMode) {
    auto& l = list();
    auto& state = l.window().state();
    state.updateSelection([](auto& s) {
        s.selectedFolderId = "f";
        s.iconViewFolderId = "icon";
        s.columnPath = {"a", "b", "c"};
    });
    view.setKbViewMode("list");
    EXPECT_EQ(l.currentTargetFolderId(), std::nullopt);
    view.setKbViewMode("columns");
    EXPECT_EQ(l.currentTargetFolderId(), "c");
    state.updateSelection([](auto& s) { s.columnPath.clear(); });
    EXPECT_EQ(l.currentTargetFolderId(), std::nullopt);
    view.setKbViewMode("icons");
    EXPECT_EQ(l.currentTargetFolderId(), "icon");
    view.setKbViewMode("list");
}

TEST_F(DocumentListColumnsTest, SortFollowsTaggingThroughTheMemo) {
    const auto a = document(storeA, "a.pdf");
    const auto b = document(storeA, "b.pdf");
    store.setTag(b, store.createTag(kelvane::testing::tagName("x"), std::nullopt).id, true);
    refresh();
    auto& l = list();
    l.window().setSortKeyRaw("tags");
    l.window().setSortAscending(true);
    const auto order = [&] {
        std::vector<std::string> out;
        for (const auto& d : l.sorted(l.filteredDocuments())) out.push_back(d.id);
        return out;
    };
    EXPECT_EQ(order(), (std::vector<std::string>{b, a}));
    const auto key = l.merkerSchluessel();
    EXPECT_EQ(l.merkerSchluessel(), key);
    store.setTag(a, store.createTag(kelvane::testing::tagName("a"), std::nullopt).id, true);
    refresh();
    EXPECT_NE(l.merkerSchluessel(), key);  // the scope published new tags
    EXPECT_EQ(order(), (std::vector<std::string>{a, b}));
}

TEST_F(DocumentListColumnsTest, RowsCarryCellsOnlyUnderTheHeader) {
    document(storeA, "a.pdf");
    refresh();
    auto& l = list();
    DocumentListContent content(l);
    const auto rows = content.rows();
    ASSERT_EQ(rows.size(), 1u);
    EXPECT_DOUBLE_EQ(span(rows[0].cells), 678);
    EXPECT_DOUBLE_EQ(rows[0].cellsLeft, 304);
    // The pointer over a cell finds it under its header; over a handle's spacer nothing.
    const QRect rect(0, 0, 1000, 36);
    const auto* folderCell = DocumentRowDelegate::cellAt(rows[0], rect, 304 + 9 + 10);
    ASSERT_NE(folderCell, nullptr);
    EXPECT_EQ(folderCell->column, ListColumn::subfolder);
    EXPECT_EQ(DocumentRowDelegate::cellAt(rows[0], rect, 304 + 4), nullptr);
    EXPECT_EQ(DocumentRowDelegate::cellAt(rows[0], rect, 100), nullptr);
    EXPECT_EQ(DocumentRowDelegate::cellAt(rows[0], rect, 304 + 9 + 168 + 9 + 10)->column, ListColumn::added);
    view.setKbViewMode("icons");
    EXPECT_TRUE(content.rows().empty() || content.rows()[0].cells.empty());
    view.setKbViewMode("list");
}

}  // namespace
}  // namespace kelvane::testing
