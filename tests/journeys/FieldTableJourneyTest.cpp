// The field table as a user meets it: invoices in euros and dollars read with the stand-in
// model, the footer's totals, columns switched on in the footer's Columns menu (those that do
// not fit leave the view rather than the table scrolling sideways), and the same after the
// program is started again.
#include "tests/journeys/Journey.h"
#include "tests/journeys/Steps.h"

#include "Kelvane/knowledge/browser/FieldColumns.h"
#include "Kelvane/knowledge/ui/list/DocumentListHeader.h"
#include "Kelvane/knowledge/ui/list/DocumentListView.h"
#include "Kelvane/window/ui/MainWindow.h"
#include "KelvaneCore/services/SettingsKeys.h"
#include "KelvaneCore/services/SettingsStore.h"

#include <QAbstractButton>
#include <QApplication>
#include <QLabel>
#include <QListView>
#include <QRegularExpression>
#include <QScrollBar>

#include <gtest/gtest.h>

#include <cmath>
#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <string>

namespace kelvane::journeys {
namespace {

namespace fs = std::filesystem;

constexpr const char* firstStart = "KELVANE_JOURNEY_FIELDS_FIRST_START";

// What the stand-in model reads off each invoice: its "Label: value" lines.
std::string invoice(const std::string& issuer, const std::string& currency, const std::string& net,
                    const std::string& tax, const std::string& gross) {
    return "Invoice of " + issuer + " for the household.\nIssuer: " + issuer + "\nCurrency: " + currency +
           "\nNet amount: " + net + "\nTax amount: " + tax + "\nGross amount: " + gross +
           "\nPayment terms: fourteen days net\nReference: household receipts\n";
}

// The gross amounts' totals as the program's locale writes them: one figure per currency.
const QRegularExpression perCurrency(QStringLiteral("1[,.\u00A0\u202F']?200[.,]00 EUR \u00B7 173[.,]40 USD"));

// The totals text the footer shows, whole (its tooltip), empty without one.
QString footerTotals(Journey& journey) {
    auto* label = qobject_cast<QLabel*>(journey.visible(QStringLiteral("kb-beleg-summen")));
    return label ? label->toolTip() : QString();
}

DocumentListView* documentListView(Journey& journey) {
    return journey.find<DocumentListView>(QStringLiteral("kb-document-list"));
}

// Each shown column's right edge in the header (its resize handle) against the end of its cell
// in the first row, both in the rows' viewport: a title over the wrong values is a drift.
void expectTitlesOverTheirCells(DocumentListView* view, const char* when, int least = 3) {
    ASSERT_TRUE(view);
    auto* list = view->listView();
    ASSERT_TRUE(list->model() && list->model()->rowCount() > 0) << when;
    const auto& row = view->rows().rows().front();
    double x = list->visualRect(list->model()->index(0, 0)).left() + row.cellsLeft;
    int compared = 0;
    for (const auto& cell : row.cells) {
        x += cell.span();
        QString handleName;
        if (cell.field) {
            handleName = QStringLiteral("kb-resize-beleg:") + QString::fromStdString(cell.field->id);
        } else if (cell.column) {
            const auto raw = KBBrowser::rawValue(*cell.column);
            handleName =
                QStringLiteral("kb-resize-") + QString::fromUtf8(raw.data(), static_cast<qsizetype>(raw.size()));
        } else {
            continue;
        }
        auto* handle = view->header()->findChild<QWidget*>(handleName);
        ASSERT_TRUE(handle) << when << ": no title for the column of " << handleName.toStdString();
        const int title =
            handle->mapTo(view->window(), QPoint()).x() - list->viewport()->mapTo(view->window(), QPoint()).x();
        EXPECT_EQ(title, static_cast<int>(std::lround(x)))
            << when << ": " << handleName.toStdString() << " with the rows scrolled to "
            << list->horizontalScrollBar()->value();
        ++compared;
    }
    EXPECT_GE(compared, least) << when;
}

// Scrolls the rows sideways as a user does, by clicks into the scroll bar's track right of
// its handle; whether they moved.
bool scrollSideways(Journey& journey, DocumentListView* view) {
    auto* bar = view->listView()->horizontalScrollBar();
    if (!bar->isVisible() || bar->maximum() <= 0) return false;
    const int before = bar->value();
    journey.clickAt(bar, QPoint(bar->width() - 24, bar->height() / 2));
    Journey::waitFor([&] { return bar->value() != before; }, 3000);
    Journey::settle(200);
    return bar->value() != before;
}

void theStoreAgain(Journey& journey) {
    journey.click(QStringLiteral("mode-knowledge"));
    pastTheIntroduction(journey);
    ASSERT_TRUE(journey.findText(QStringLiteral("Receipts"), 15000)) << "the store is gone";
    if (!journey.visible(QStringLiteral("kb-add-menu"))) {
        EXPECT_TRUE(clickStoreRow(journey, QStringLiteral("Receipts"), QStringLiteral("Document Store")));
    }
    ASSERT_TRUE(journey.findText(QStringLiteral("garage.txt"), 15000));
}

// The first start: the invoices read, the totals checked and columns switched on; then the
// last window is closed.
void readChangeAndClose(const fs::path& home) {
    Journey journey("field-table-first-start", home);
    journey.onXServer();
    journey.skipFirstRun();
    // Without the tray icon, closing the last window quits.
    SettingsStore::standard().set(SettingsKeys::menuBarOnlyMode, true);
    SettingsStore::standard().set(SettingsKeys::menuBarIconEnabled, false);
    journey.run([&] {
        storeWithFiles(journey, home / "Receipts",
                       {{"hardware store.txt", invoice("Hardware Miller", "EUR", "840.34", "159.66", "1000.00")},
                        {"garage.txt", invoice("Garage Berg", "EUR", "168.07", "31.93", "200.00")},
                        {"software.txt", invoice("Software Shop", "USD", "145.71", "27.69", "173.40")}});
        if (::testing::Test::HasFatalFailure()) return;
        // Fields are not read during import in a new store: the footer offers to read them and
        // asks once whether to from now on.
        // Once all three are indexed the button offers all three (the footer is built anew meanwhile).
        ASSERT_TRUE(readFieldsFromTheFooter(journey, 3, "reading-question"))
            << "the footer offers no reading of the three invoices";
        const bool read = Journey::waitFor(
            [&] {
                return !journey.visible(QStringLiteral("kb-beleg-lesen")) &&
                       !journey.visible(QStringLiteral("kb-beleg-progress"));
            },
            60000);
        journey.picture("read");
        ASSERT_TRUE(read) << "the reading did not end";

        auto* view = documentListView(journey);
        ASSERT_TRUE(view);
        // Every field of the invoices on and the list's Size and Kind switched: a change of both kinds of column.
        const auto switchedOn = [](const char* field) {
            const std::string raw = SettingsStore::standard().string(KBBrowser::belegColumnsKey).value_or("");
            return ("|" + raw + "|").find("|" + std::string(field) + "|") != std::string::npos;
        };
        for (const char* field : {"issuer", "paymentterms", "reference", "netamount", "taxamount", "grossamount"}) {
            const QString entry = QStringLiteral("kb-beleg-column-") + QString::fromLatin1(field);
            journey.choose(QStringLiteral("kb-beleg-spalten"), entry);
            Journey::settle(200);
            if (!switchedOn(field)) {
                journey.choose(QStringLiteral("kb-beleg-spalten"), entry);  // it was on: back on
                Journey::settle(200);
            }
            EXPECT_TRUE(switchedOn(field)) << "no column " << field;
        }
        // The first field stays in view; those that do not fit beside it leave the view.
        EXPECT_TRUE(view->header()->findChild<QWidget*>(QStringLiteral("kb-resize-beleg:issuer")));
        for (const char* column : {"Size", "Kind"}) {
            journey.choose(QStringLiteral("kb-beleg-spalten"), QString::fromLatin1(column));
            Journey::settle(200);
        }
        ASSERT_TRUE(Journey::waitFor([&] { return footerTotals(journey).contains(QStringLiteral("USD")); }, 10000))
            << "no totals of the amounts: " << footerTotals(journey).toStdString();
        // One figure per currency, never euros and dollars in one sum.
        const QString totals = footerTotals(journey);
        EXPECT_TRUE(perCurrency.match(totals).hasMatch()) << totals.toStdString();
        EXPECT_FALSE(totals.contains(QStringLiteral("373"))) << totals.toStdString();
        journey.picture("columns-changed");
        // Beside the info panel the first field and the sort column stay; the menu button says
        // which columns have no room.
        expectTitlesOverTheirCells(view, "after the column change", 2);
        auto* menuButton = view->header()->findChild<QAbstractButton*>(QStringLiteral("kb-column-menu-button"));
        ASSERT_TRUE(menuButton);
        EXPECT_TRUE(menuButton->toolTip().contains(QStringLiteral("No room at this width for: ")))
            << menuButton->toolTip().toStdString();
        EXPECT_FALSE(scrollSideways(journey, view)) << "the table scrolls sideways";
        if (::testing::Test::HasFailure()) return;
        std::ofstream(home / "closed-the-window") << "closed\n";
        journey.key(journey.mainWindow(), Qt::Key_W, Qt::ControlModifier);
        Journey::waitFor([] { return false; }, 10000);
        ADD_FAILURE() << "closing the last window did not quit the program";
    });
}

// ---- 10. The field table ----
TEST(Journeys, FieldTotalsStandPerCurrencyAndTitlesStayOverTheirColumnsAlsoAfterAStart) {
    if (const char* home = std::getenv(firstStart)) {
        readChangeAndClose(home);
        return;
    }
    Journey journey("field-table");
    const std::string self = std::string("Journeys.") + ::testing::UnitTest::GetInstance()->current_test_info()->name();
    const int status = runAgain(self, {{firstStart, journey.home().string()}}, 240);
    ASSERT_TRUE(fs::exists(journey.home() / "closed-the-window")) << "the first start did not get through";
    ASSERT_EQ(status, 0) << "the first start did not end by itself after its last window closed";

    journey.onXServer();
    journey.skipFirstRun();
    journey.run([&] {
        theStoreAgain(journey);
        if (::testing::Test::HasFatalFailure()) return;
        ASSERT_TRUE(Journey::waitFor([&] { return footerTotals(journey).contains(QStringLiteral("USD")); }, 30000))
            << "the read fields are gone after the start";
        const QString totals = footerTotals(journey);
        EXPECT_TRUE(perCurrency.match(totals).hasMatch()) << totals.toStdString();
        auto* view = documentListView(journey);
        ASSERT_TRUE(view);
        journey.picture("started-again");
        expectTitlesOverTheirCells(view, "after the start", 2);
        EXPECT_FALSE(scrollSideways(journey, view)) << "the table scrolls sideways after the start";
        // Maximised, more of the fields come into view, each title over its cells.
        journey.mainWindow()->showMaximized();
        Journey::settle(500);
        journey.picture("maximised");
        expectTitlesOverTheirCells(view, "maximised after the start");
    });
}

}  // namespace
}  // namespace kelvane::journeys
