// The field table's widgets offscreen: the header cell of a field column, a field cell's
// double click and menu in the list, and the two prompts bound to the window's slots.
#include "Kelvane/knowledge/ui/list/FieldCellWidgets.h"

#include "Kelvane/knowledge/browser/FieldColumns.h"
#include "Kelvane/knowledge/ui/list/DocumentContentArea.h"
#include "Kelvane/knowledge/ui/list/DocumentListHeader.h"
#include "Kelvane/knowledge/ui/list/DocumentListView.h"
#include "Kelvane/knowledge/ui/FieldCellEditing.h"
#include "Kelvane/knowledge/ui/fields/FieldTableRefresh.h"
#include "KelvaneCore/receipts/Belegfelder.h"
#include "tests/Kelvane/knowledge/ui/FieldTableFixture.h"

#include <QApplication>
#include <QLineEdit>
#include <QListView>
#include <QMenu>
#include <QMouseEvent>
#include <QPushButton>
#include <QTest>

#include <gtest/gtest.h>

namespace kelvane::testing {
namespace {

// Drives the field table's widgets with mouse and key events and reads the outcome from the
// window's slots, the index and the settings. Setup stores one document with a record, loads the
// index, computes the columns and then builds the view and the prompts. The prompts follow the
// window state: a filled slot opens one, an emptied slot takes it away. settle() runs the queued
// work between an input and the checks on it. The last test uses the plain base fixture and shows
// the whole content area instead, to check when the columns are recomputed.
struct FieldCellWidgetsTest : FieldTableFixture {
    DocumentListModel* l = nullptr;
    std::unique_ptr<DocumentListView> view;
    std::unique_ptr<FieldPrompts> prompts;
    std::string id;

    void SetUp() override {
        FieldTableFixture::SetUp();
        id = documentWithRecord(storeA, "invoice.pdf", R"({"invoiceDate":"2024-03-05","net":1234.5})");
        l = &list(storeA);
        // The order matters: the index must hold the records before the columns are computed from
        // them, and the setting then picks two of those columns, net before invoiceDate.
        index->laden(l->window().scope().documents());
        l->attributSpaltenNeu();
        settings.set(KBBrowser::belegColumnsKey, "net|invoiceDate");
        view = std::make_unique<DocumentListView>(*l);
        prompts = std::make_unique<FieldPrompts>(l->fieldEditing(), l->window().state(), view.get());
        view->resize(1200, 500);
        view->show();
        settle();
        // The rows are refreshed once the queued work has run, so that cellPoint() finds the
        // document's row with its cells.
        view->refresh();
        QCoreApplication::processEvents();
    }
    void TearDown() override {
        // The prompts were given a plain pointer to the view, so they go first; the view in turn
        // goes before the fixture drops the list model it refers to.
        prompts.reset();
        view.reset();
        FieldTableFixture::TearDown();
    }
    // The queued work runs first and Qt's events second, so that events posted by that work are
    // delivered too.
    void settle() {
        settleAll();
        QCoreApplication::processEvents();
    }
    //! The centre of the document row's cell of the column, in the viewport.
    std::optional<QPoint> cellPoint(const std::string& spalte) {
        auto* list = view->listView();
        const auto row = view->rows().rowOfDocument(id);
        if (!row) return std::nullopt;
        const QRect r = list->visualRect(list->model()->index(*row, 0));
        // The delegate's hit test is asked pixel by pixel from the left. The first hit is the
        // cell's left edge, and ten pixels further right lies inside it as long as the cell is
        // wider than that. A column that is not laid out at this width is never hit, and the
        // result is empty.
        for (int x = r.left(); x < r.right(); ++x) {
            const auto* cell = DocumentRowDelegate::cellAt(view->rows().rows()[*row], r, x);
            if (cell && cell->field && cell->field->id == spalte) return QPoint(x + 10, r.center().y());
        }
        return std::nullopt;
    }
};

TEST_F(FieldCellWidgetsTest, DoubleClickOpensEditValueWithItsMessageAndReturnApplies) {
    const auto at = cellPoint("invoiceDate");
    ASSERT_TRUE(at);
    QTest::mouseDClick(view->listView()->viewport(), Qt::LeftButton, Qt::NoModifier, *at);
    settle();
    auto* prompt = prompts->editPrompt();
    ASSERT_TRUE(prompt);
    EXPECT_TRUE(prompt->isVisible());
    EXPECT_EQ(prompt->windowTitle(), QStringLiteral("Edit value"));
    EXPECT_TRUE(prompt->message().endsWith(QStringLiteral(" – invoice.pdf. Date as YYYY-MM-DD or DD.MM.YYYY.")));
    EXPECT_EQ(prompt->field()->text(), QStringLiteral("2024-03-05"));
    EXPECT_FALSE(prompt->field()->placeholderText().isEmpty());
    // The prompt opens with the ISO form but also takes day, month and year with dots: 06.04.2025
    // is the sixth of April and is kept as 2025-04-06, in the index and in the store alike.
    prompt->field()->setText(QStringLiteral("06.04.2025"));
    QTest::keyClick(prompt->field(), Qt::Key_Return);
    settle();
    EXPECT_FALSE(l->window().state().fieldTable().belegBearbeitung);
    EXPECT_FALSE(prompts->editPrompt());
    EXPECT_EQ(index->werte().at(id).at("invoiceDate"), "2025-04-06");
    EXPECT_EQ(storedFields(storeA, id).at("invoiceDate"), "2025-04-06");
}

// A double click on a row's last field cell edits it, wide or narrow: the row's buttons,
// shown as the pointer comes to the cell, stand over no field cell, and open no sections.
TEST_F(FieldCellWidgetsTest, TheRowsButtonsLeaveTheLastFieldCellToItsDoubleClick) {
    int checked = 0;
    // Each width lays the row out anew, so the row, its rectangle and the point are looked up
    // again in every round.
    for (const int width : {1200, 1000, 900, 800, 700, 600, 500}) {
        SCOPED_TRACE(width);
        view->resize(width, 500);
        settle();
        view->refresh();
        QCoreApplication::processEvents();
        const auto row = view->rows().rowOfDocument(id);
        ASSERT_TRUE(row);
        // The last field cell's far end, where the buttons would begin.
        auto* list = view->listView();
        auto* viewport = list->viewport();
        const QRect r = list->visualRect(list->model()->index(*row, 0));
        std::optional<QPoint> at;
        std::string last;
        for (int x = r.left(); x < r.right(); ++x) {
            const auto* cell = DocumentRowDelegate::cellAt(view->rows().rows()[*row], r, x);
            if (cell && cell->kind == DocumentListColumns::RowCell::Kind::field && cell->field) {
                // Every hit overwrites the last one, so after the loop the point belongs to the
                // rightmost field cell, two pixels before its last pixel: a last hit at x = 700
                // gives 698.
                at = QPoint(x - 2, r.center().y());
                last = cell->field->id;
            }
        }
        if (!at) continue;  // the field columns gave way at this width
        ++checked;
        // Clearing the hover makes each round start without the row's buttons; the mouse move sent
        // next brings them up as a real pointer would.
        view->hoverRow(std::nullopt);
        QMouseEvent move(QEvent::MouseMove, QPointF(*at), viewport->mapToGlobal(QPointF(*at)), Qt::NoButton,
                         Qt::NoButton, Qt::NoModifier);
        QApplication::sendEvent(viewport, &move);
        QCoreApplication::processEvents();
        QWidget* under = viewport->childAt(*at);
        EXPECT_EQ(under, nullptr) << "the row's buttons cover the field cell";
        // Should a button cover the point, the double click goes to that button, in its own
        // coordinates, as it would for a user. The check of the slot below then shows whether the
        // cell was edited all the same.
        QWidget* target = under ? under : viewport;
        QTest::mouseDClick(target, Qt::LeftButton, Qt::NoModifier, target->mapFrom(viewport, *at));
        settle();
        const auto& editing = l->window().state().fieldTable().belegBearbeitung;
        ASSERT_TRUE(editing);
        EXPECT_EQ(editing->second.id, last);
        // The slot is emptied for the next width. Left filled, it would satisfy the next round's
        // check without that round's double click having done anything.
        l->fieldEditing().closeEdit();
        settle();
    }
    // Widths without a field cell are skipped, so at least four of the seven must have been tried;
    // otherwise the loop could pass without testing much.
    EXPECT_GE(checked, 4) << "the narrow widths, where the buttons lack their room, were tried";
}

TEST_F(FieldCellWidgetsTest, CancelOrClosingClearsTheSlotAndStoresNothing) {
    auto& e = l->fieldEditing();
    const KBDocument d = *find(*l, id);
    e.beginEdit(d, {"net", "Net", true, false});
    settle();
    ASSERT_TRUE(prompts->editPrompt());
    prompts->editPrompt()->field()->setText(QStringLiteral("99"));
    prompts->editPrompt()->cancelButton()->click();
    settle();
    EXPECT_FALSE(l->window().state().fieldTable().belegBearbeitung);
    e.beginEdit(d, {"net", "Net", true, false});
    settle();
    ASSERT_TRUE(prompts->editPrompt());
    // Closing the window has to empty the slot just as the Cancel button does.
    prompts->editPrompt()->close();
    settle();
    EXPECT_FALSE(l->window().state().fieldTable().belegBearbeitung);
    // The 99 typed before Cancel went nowhere: the index still has the record's 1234.5.
    EXPECT_EQ(index->werte().at(id).at("net"), 1234.5);
}

TEST_F(FieldCellWidgetsTest, RenamePromptShowsTheStandardTitleAndStoresTheTrimmedText) {
    const BelegBlatt::Spalte net{"net", "Net", true, false};
    l->fieldEditing().beginRename(net);
    settle();
    auto* prompt = prompts->renamePrompt();
    ASSERT_TRUE(prompt);
    EXPECT_EQ(prompt->windowTitle(), QStringLiteral("Rename Column"));
    // The placeholder is the column's standard title, the one it bears without a name of its own.
    EXPECT_EQ(prompt->field()->placeholderText(), QString::fromStdString(Belegfelder::standardTitel("net")));
    l->fieldEditing().setUmbenennenText("Set elsewhere");  // bound both ways
    EXPECT_EQ(prompt->field()->text(), QStringLiteral("Set elsewhere"));
    prompt->field()->setText(QStringLiteral("  Netto  "));
    prompt->okButton()->click();
    settle();
    EXPECT_FALSE(l->window().state().fieldTable().belegUmbenennen);
    EXPECT_FALSE(prompts->renamePrompt());
    // A title of one's own is kept in the settings under the column's id, net, not under the title
    // shown.
    EXPECT_EQ(Belegfelder::eigeneTitel(settings).at("net"), "Netto");
}

TEST_F(FieldCellWidgetsTest, CellMenuDisablesEditingWithoutARecord) {
    const std::string without = document(storeA, "plain.pdf");
    // document() adds no field record, and the refresh brings the new document into the list that
    // find() searches.
    manager->refresh();
    settle();
    auto& e = l->fieldEditing();
    const BelegBlatt::Spalte net{"net", "Net", true, false};
    for (const auto& [doc, enabled] : {std::pair(id, true), std::pair(without, false)}) {
        std::unique_ptr<QMenu> menu(belegCellMenu(e, *find(*l, doc), net, nullptr));
        const auto actions = menu->actions();
        ASSERT_EQ(actions.size(), 2);
        EXPECT_EQ(actions[0]->text(), QStringLiteral("Edit value"));
        EXPECT_EQ(actions[0]->isEnabled(), enabled) << doc;
        // Renaming concerns the column and not the document, so its entry is offered with and
        // without a record.
        EXPECT_EQ(actions[1]->text(), QStringLiteral("Rename Column “Net”…"));
    }
}

// A column the user named with "&": an entry would take it as the mark of a shortcut and drop it.
TEST_F(FieldCellWidgetsTest, BothMenusNameARenamedColumnAsTyped) {
    const BelegBlatt::Spalte fees{"net", "Tax & Fees", true, false};
    std::unique_ptr<QMenu> header(belegHeaderMenu(l->fieldEditing(), fees, nullptr));
    std::unique_ptr<QMenu> cell(belegCellMenu(l->fieldEditing(), *find(*l, id), fees, nullptr));
    for (QMenu* menu : {header.get(), cell.get()}) {
        auto* rename = menu->findChild<QAction*>(QStringLiteral("kb-beleg-rename"));
        ASSERT_TRUE(rename) << menu->objectName().toStdString();
        // Qt shows a doubled ampersand in an action's text as a single one, so the user reads "Tax
        // & Fees".
        EXPECT_EQ(rename->text(), QStringLiteral("Rename Column “Tax && Fees”…")) << menu->objectName().toStdString();
    }
}

TEST_F(FieldCellWidgetsTest, HeaderCellSortsShowsTheChevronAndHidesFromItsMenu) {
    auto* header = view->header();
    header->rebuild();
    auto* cell = header->findChild<ListHeaderCell*>(QStringLiteral("kb-beleg-header-net"));
    ASSERT_TRUE(cell);
    // Nothing is sorted by net yet, so the cell names no chevron. The first click sorts ascending.
    EXPECT_STREQ(cell->chevron(), "");
    QTest::mouseClick(cell, Qt::LeftButton);
    EXPECT_EQ(l->window().sortBelegKey(), "net");
    EXPECT_TRUE(l->window().sortAscending());
    header->rebuild();
    // The rebuild may replace the header's cells, so the cell is looked up again instead of using
    // the old pointer.
    cell = header->findChild<ListHeaderCell*>(QStringLiteral("kb-beleg-header-net"));
    ASSERT_TRUE(cell);
    EXPECT_TRUE(cell->isCurrent());
    EXPECT_STREQ(cell->chevron(), "chevron.up");

    std::unique_ptr<QMenu> menu(belegHeaderMenu(l->fieldEditing(), {"net", "Net", true, false}, nullptr));
    ASSERT_EQ(menu->actions().size(), 2);
    EXPECT_EQ(menu->actions()[0]->text(), QStringLiteral("Rename Column “Net”…"));
    EXPECT_EQ(menu->actions()[1]->text(), QStringLiteral("Hide Column"));
    menu->actions()[1]->trigger();
    EXPECT_EQ(settings.string(KBBrowser::belegColumnsKey).value_or(""), "invoiceDate");
    // The column menu offers it again, unchecked.
    header->fillColumnMenu();
    auto* toggle = header->columnMenu()->findChild<QAction*>(QStringLiteral("kb-beleg-column-net"));
    ASSERT_TRUE(toggle);
    EXPECT_FALSE(toggle->isChecked());
    // Switching a column on appends it: "net|invoiceDate" became "invoiceDate" by hiding and is
    // now "invoiceDate|net", not the order before.
    toggle->trigger();
    EXPECT_EQ(settings.string(KBBrowser::belegColumnsKey).value_or(""), "invoiceDate|net");
}

using FilesAreaFieldsTest = FieldTableFixture;

TEST_F(FilesAreaFieldsTest, ComingOnScreenLoadsTheIndexAndComputesTheColumnsEachTime) {
    documentWithRecord(storeA, "a.pdf", R"({"net":7})");
    auto& l = list(storeA);
    auto area = std::make_unique<DocumentContentArea>(l.window());
    const auto& table = l.window().state().fieldTable();
    // The table is captured by reference, so each call looks at the columns as they are at that
    // moment.
    const auto hat = [&table](const char* id) {
        return std::any_of(table.feldSpalten.begin(), table.feldSpalten.end(),
                           [id](const auto& s) { return s.id == id; });
    };
    EXPECT_TRUE(table.feldSpalten.empty());  // nothing before it shows
    area->resize(600, 400);
    area->show();
    QCoreApplication::processEvents();
    EXPECT_TRUE(area->fieldRefresh().isActive());
    EXPECT_EQ(index->saetze().size(), 1u);
    EXPECT_TRUE(hat("net"));

    area->hide();
    // With the refresh stopped, the record of b.pdf adds no column; its key "total" turns up when
    // showing the area computes the columns again.
    EXPECT_FALSE(area->fieldRefresh().isActive());
    documentWithRecord(storeA, "b.pdf", R"({"total":9})");
    EXPECT_FALSE(hat("total"));  // not heard while hidden
    area->show();
    QCoreApplication::processEvents();
    EXPECT_TRUE(hat("total"));
    // The area goes while the window it was built on still exists, and work left in the queue runs
    // before the fixture comes down.
    area.reset();
    settleAll();
}

}  // namespace
}  // namespace kelvane::testing
