/*
 * Shows the two export dialogs as real widgets and drives them with synthesized clicks and key
 * presses, finding controls by object name. The column chooser is built directly in its tests,
 * with a callback that records the exported columns. The check sheet comes from a fixture that
 * collects the documents handed to its read-again and continue callbacks. After each action the
 * tests read texts, check states and visibility, which covers the wiring between widgets and
 * model.
 */
#include "Kelvane/receipts/ui/BelegExportSpaltenSheet.h"
#include "Kelvane/receipts/ui/BelegPruefungSheet.h"
#include "Kelvane/ui/Style.h"

#include <QCheckBox>
#include <QLabel>
#include <QListView>
#include <QMenu>
#include <QProgressBar>
#include <QPushButton>
#include <QTest>
#include <QToolButton>

#include <gtest/gtest.h>

using namespace kelvane;
using Spalte = BelegBlatt::Spalte;
using Eintrag = BelegPruefungViewModel::Eintrag;
using S = BelegPruefstatus;

namespace {

// ASSERT_NE cannot be used in a function that returns a value, so a missing widget is reported
// with its name and null still goes back to the caller.
template <typename T>
T* child(QWidget* root, const QString& name) {
    auto* w = root->findChild<T*>(name);
    EXPECT_NE(w, nullptr) << name.toStdString();
    return w;
}

// spalten("f", 2) gives the ids f0 and f1 with the titles "Column f0" and "Column f1".
std::vector<Spalte> spalten(const std::string& p, int n) {
    std::vector<Spalte> out;
    for (int i = 0; i < n; ++i) out.push_back({p + std::to_string(i), "Column " + p + std::to_string(i)});
    return out;
}

TEST(ExportColumnSheetTest, GridCellsToggleTheChoiceAndRareColumnsOpenOnDemand) {
    std::vector<std::string> exportiert;
    bool files = false;
    // Of the five f columns f4 is rare, which leaves four cells in the first grid; both a columns
    // are rare. The choice starts with f0, and 7 is the row count shown in the counter.
    BelegExportSpaltenSheet sheet(QStringLiteral("Save as Excel"), std::nullopt, spalten("f", 5), spalten("a", 2),
                                  {"f4", "a0", "a1"}, {"f0"}, 7, [&](const std::vector<Spalte>& s, bool d) {
                                      // Appends instead of replacing, so a second delivery would
                                      // show up as extra ids in the final comparison.
                                      for (const auto& x : s) exportiert.push_back(x.id);
                                      files = d;
                                  });
    sheet.resize(560, 520);
    // The sheet has to be shown before the checks on isVisible, which is false for children of a
    // hidden window.
    sheet.show();
    EXPECT_EQ(sheet.minimumSize(), QSize(520, 420));
    EXPECT_EQ(sheet.maximumSize(), QSize(2400, 1800));
    auto* raster = child<ColumnGrid>(&sheet, QStringLiteral("beleg-export-grid-0"));
    ASSERT_EQ(raster->model()->rowCount(), 4);
    EXPECT_GE(raster->gridSize().width(), ColumnGrid::minCellWidth);
    EXPECT_EQ(raster->model()->index(0, 0).data(Qt::CheckStateRole).toInt(), Qt::Checked);
    // Item views take mouse input on their viewport, and visualRect is in viewport coordinates, so
    // the click goes there and not to the grid itself.
    QTest::mouseClick(raster->viewport(), Qt::LeftButton, {},
                      raster->visualRect(raster->model()->index(2, 0)).center());
    EXPECT_EQ(raster->model()->index(2, 0).data(Qt::CheckStateRole).toInt(), Qt::Checked);
    EXPECT_EQ(child<QLabel>(&sheet, QStringLiteral("beleg-export-counter"))->text(),
              QStringLiteral("2 columns · 7 rows"));

    // Every attribute is rare: an empty grid and a closed disclosure.
    EXPECT_EQ(child<ColumnGrid>(&sheet, QStringLiteral("beleg-export-grid-1"))->model()->rowCount(), 0);
    // The rare grid already exists while its disclosure is closed; it is just hidden.
    auto* selten = child<ColumnGrid>(&sheet, QStringLiteral("beleg-export-rare-1"));
    EXPECT_FALSE(selten->isVisible());
    auto* button = child<QToolButton>(&sheet, QStringLiteral("beleg-export-rare-button-1"));
    EXPECT_EQ(button->text(), QStringLiteral("Rarely used fields (2)"));
    // The group's button also takes the hidden rare columns: f0 and f2 plus a0 and a1 make four.
    QTest::mouseClick(child<QPushButton>(&sheet, QStringLiteral("belegExportGruppeAlle-1")), Qt::LeftButton);
    EXPECT_EQ(child<QLabel>(&sheet, QStringLiteral("beleg-export-counter"))->text(),
              QStringLiteral("4 columns · 7 rows"));
    button->click();
    EXPECT_TRUE(selten->isVisible());
    // Opening the disclosure shows the state set while it was closed.
    EXPECT_EQ(selten->model()->index(1, 0).data(Qt::CheckStateRole).toInt(), Qt::Checked);

    child<QCheckBox>(&sheet, QStringLiteral("beleg-export-files"))->setChecked(true);
    QTest::mouseClick(child<QPushButton>(&sheet, QStringLiteral("beleg-export-confirm")), Qt::LeftButton);
    // f0 comes from the initial choice, f2 from the click in the grid, and a0 and a1 from the
    // group's button.
    EXPECT_EQ(exportiert, (std::vector<std::string>{"f0", "f2", "a0", "a1"}));
    EXPECT_TRUE(files);
    EXPECT_FALSE(sheet.isVisible());
}

TEST(ExportColumnSheetTest, NoFieldsAndNothingChosen) {
    int calls = 0;
    // The preset id matches no column, so the choice resolves to nothing and the confirm button
    // stays disabled.
    BelegExportSpaltenSheet sheet(QStringLiteral("Save as CSV"), std::nullopt, {}, {}, {}, {"gone"}, 0,
                                  [&](const std::vector<Spalte>&, bool) { ++calls; });
    sheet.show();
    EXPECT_EQ(child<QLabel>(&sheet, QStringLiteral("beleg-export-empty-0"))->text(),
              QStringLiteral("No fields read yet."));
    // No group title was passed, so the default heading appears, in capitals.
    EXPECT_EQ(child<QLabel>(&sheet, QStringLiteral("beleg-export-groups-title-0"))->text(),
              QStringLiteral("FIELDS PER DOCUMENT TYPES"));
    // Without attribute columns the second group is not built at all, whereas the empty field
    // group stays with a hint.
    EXPECT_EQ(sheet.findChild<QWidget*>(QStringLiteral("beleg-export-group-1")), nullptr);
    EXPECT_FALSE(child<QPushButton>(&sheet, QStringLiteral("beleg-export-confirm"))->isEnabled());
    // Escape closes the sheet without running the export callback.
    QTest::keyClick(&sheet, Qt::Key_Escape);
    EXPECT_FALSE(sheet.isVisible());
    EXPECT_EQ(calls, 0);
}

Eintrag eintrag(std::string id, S status, std::vector<std::string> zellfehler = {}) {
    Eintrag e;
    e.dokument.id = id;
    e.dokument.filename = id + ".pdf";
    e.pruefung.status = status;
    e.pruefung.zellfehler = std::move(zellfehler);
    return e;
}

// Each inner vector holds the documents of one callback call, so a test can check both how often a
// callback ran and what it received. The callbacks capture the fixture, which outlives the sheets
// held as locals in the tests.
struct CheckSheetTest : ::testing::Test {
    std::vector<std::vector<KBDocument>> reread;
    std::vector<std::vector<KBDocument>> proceed;
    std::unique_ptr<BelegPruefungSheet> make(std::vector<Eintrag> eintraege,
                                             std::optional<QString> weiterTitel = QStringLiteral("Continue to Excel")) {
        auto sheet = std::make_unique<BelegPruefungSheet>(
            QStringLiteral("Receipts"), std::nullopt, std::move(eintraege), std::nullopt, weiterTitel,
            [this](const std::vector<KBDocument>& d) { reread.push_back(d); }, [] {},
            [this](const std::vector<KBDocument>& d) { proceed.push_back(d); });
        sheet->resize(780, 620);
        sheet->show();
        return sheet;
    }
};

TEST_F(CheckSheetTest, NoEntries) {
    auto sheet = make({});
    EXPECT_EQ(sheet->minimumSize(), QSize(680, 480));
    EXPECT_TRUE(sheet->isSizeGripEnabled());
    EXPECT_TRUE(child<QLabel>(sheet.get(), QStringLiteral("beleg-pruefung-empty"))->isVisible());
    // The tiles are matched by name prefix. Three remain with no entries at all; a tile for cell
    // errors is not among them.
    EXPECT_EQ(sheet->findChildren<QLabel*>(QRegularExpression(QStringLiteral("^beleg-pruefung-figure-value-"))).size(),
              3);
    EXPECT_FALSE(child<QCheckBox>(sheet.get(), QStringLiteral("beleg-pruefung-no-hits"))->isEnabled());
    EXPECT_FALSE(child<QCheckBox>(sheet.get(), QStringLiteral("beleg-pruefung-nachzulesende"))->isEnabled());
    EXPECT_EQ(child<QLabel>(sheet.get(), QStringLiteral("beleg-pruefung-footer"))->text(),
              QStringLiteral("0 of 0 documents go into the export."));
    EXPECT_FALSE(child<QPushButton>(sheet.get(), QStringLiteral("beleg-pruefung-weiter"))->isEnabled());
    EXPECT_FALSE(child<QPushButton>(sheet.get(), QStringLiteral("beleg-pruefung-nachlesen"))->isVisible());
}

TEST_F(CheckSheetTest, RowsTickAndUntickAndTheContextMenuReadsOneDocument) {
    // One entry per case: r can be exported despite its cell error, u has not been read, and x
    // cannot be read.
    auto sheet = make({eintrag("r", S::bereit, {"betrag"}), eintrag("u", S::ungelesen), eintrag("x", S::nichtLesbar)});
    auto* liste = child<QListView>(sheet.get(), QStringLiteral("beleg-pruefung-list"));
    ASSERT_EQ(liste->model()->rowCount(), 3);
    // This plain index is last used before the filters below change the rows, since a QModelIndex
    // is not kept valid across such changes.
    const QModelIndex first = liste->model()->index(0, 0);
    EXPECT_EQ(first.data(Qt::CheckStateRole).toInt(), Qt::Checked);
    EXPECT_EQ(liste->model()->index(1, 0).data(Qt::CheckStateRole).toInt(), Qt::Unchecked);
    EXPECT_FALSE(liste->model()->flags(liste->model()->index(1, 0)) & Qt::ItemIsUserCheckable);
    EXPECT_EQ(first.data(Style::AccessibilityIdRole).toString(), QStringLiteral("r"));

    // The click target comes from the delegate's own geometry functions, so it follows the row
    // layout instead of fixed pixel offsets.
    const QRect box = BelegPruefungRowDelegate::checkboxRect(BelegPruefungRowDelegate::innen(liste->visualRect(first)));
    QTest::mouseClick(liste->viewport(), Qt::LeftButton, {}, box.center());
    // The model keeps the documents left out, not those included, so unticking adds an id to the
    // set.
    EXPECT_EQ(sheet->model().ausgenommen(), std::set<std::string>{"r"});
    // With r unticked none is left, because u and x do not qualify in their current state.
    EXPECT_EQ(child<QLabel>(sheet.get(), QStringLiteral("beleg-pruefung-footer"))->text(),
              QStringLiteral("0 of 3 documents go into the export."));
    EXPECT_FALSE(child<QPushButton>(sheet.get(), QStringLiteral("beleg-pruefung-weiter"))->isEnabled());
    QTest::mouseClick(liste->viewport(), Qt::LeftButton, {}, box.center());
    EXPECT_TRUE(sheet->model().ausgenommen().empty());
    // A disabled box does nothing.
    const QRect second = BelegPruefungRowDelegate::checkboxRect(
        BelegPruefungRowDelegate::innen(liste->visualRect(liste->model()->index(1, 0))));
    QTest::mouseClick(liste->viewport(), Qt::LeftButton, {}, second.center());
    EXPECT_TRUE(sheet->model().ausgenommen().empty());

    // Declared after the sheet, so the menu is destroyed before the sheet that was passed to it.
    std::unique_ptr<QMenu> menu(sheet->contextMenu(1, sheet.get()));
    ASSERT_NE(menu, nullptr);
    ASSERT_EQ(menu->actions().size(), 1);
    EXPECT_EQ(menu->actions()[0]->text(), QStringLiteral("Read the fields of this document"));
    menu->actions()[0]->trigger();
    ASSERT_EQ(reread.size(), 1u);
    ASSERT_EQ(reread[0].size(), 1u);
    EXPECT_EQ(reread[0][0].id, "u");
    // An unreadable document gets no menu, signalled by null rather than by a menu without
    // actions.
    EXPECT_EQ(sheet->contextMenu(2, sheet.get()), nullptr);

    auto* fehler = child<QPushButton>(sheet.get(), QStringLiteral("beleg-pruefung-filter-fehler"));
    EXPECT_EQ(fehler->text(), QStringLiteral("Cell errors (1)"));
    fehler->click();
    EXPECT_EQ(liste->model()->rowCount(), 1);
    // The empty hint depends on the filtered rows: the sheet still holds three entries, but none
    // of them matches this filter.
    child<QPushButton>(sheet.get(), QStringLiteral("beleg-pruefung-filter-ohneTreffer"))->click();
    EXPECT_TRUE(child<QLabel>(sheet.get(), QStringLiteral("beleg-pruefung-empty"))->isVisible());

    // The count covers just u; the unreadable x is not offered for reading.
    auto* nachlesen = child<QPushButton>(sheet.get(), QStringLiteral("beleg-pruefung-nachlesen"));
    EXPECT_EQ(nachlesen->text(), QStringLiteral("Read 1 again"));
    // Return acts as the continue button. The filter in force shows no rows, yet r is delivered,
    // so filtering the list does not narrow the export.
    QTest::keyClick(sheet.get(), Qt::Key_Return);
    ASSERT_EQ(proceed.size(), 1u);
    EXPECT_EQ(proceed[0][0].id, "r");
    EXPECT_FALSE(sheet->isVisible());
}

TEST_F(CheckSheetTest, DuringAReadTheProgressReplacesTheReadAgainButton) {
    // Without a continue title the sheet has no continue button on show, and its other button
    // reads "Close".
    auto sheet = make({eintrag("u", S::ungelesen)}, std::nullopt);
    // A total of 0 still gives a maximum of 1, because a QProgressBar whose minimum and maximum
    // are both 0 shows a busy indicator.
    sheet->model().setLauf(BelegPruefungViewModel::Lauf{0, 0});
    auto* bar = child<QProgressBar>(sheet.get(), QStringLiteral("beleg-pruefung-progress"));
    EXPECT_TRUE(bar->isVisible());
    EXPECT_EQ(bar->maximum(), 1);
    // The first number counts finished documents and the text names the one in progress, so 0 of 5
    // done reads "Reading 1 of 5".
    sheet->model().setLauf(BelegPruefungViewModel::Lauf{0, 5});
    EXPECT_EQ(child<QLabel>(sheet.get(), QStringLiteral("beleg-pruefung-progress-text"))->text(),
              QStringLiteral("Reading 1 of 5 …"));
    // The unread document would otherwise bring up this button; the run hides it.
    EXPECT_FALSE(child<QPushButton>(sheet.get(), QStringLiteral("beleg-pruefung-nachlesen"))->isVisible());
    EXPECT_FALSE(child<QPushButton>(sheet.get(), QStringLiteral("beleg-pruefung-weiter"))->isVisible());
    auto* schliessen = child<QPushButton>(sheet.get(), QStringLiteral("beleg-pruefung-schliessen"));
    EXPECT_EQ(schliessen->text(), QStringLiteral("Close"));
    QTest::keyClick(sheet.get(), Qt::Key_Escape);
    EXPECT_FALSE(sheet->isVisible());
    EXPECT_TRUE(proceed.empty());
}

}  // namespace
