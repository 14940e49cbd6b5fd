/*
 * Drives the pickers, the pivot view and the chart view as a user would, by clicks, combo indices
 * and mouse moves or through their models, then reads back texts, sizes and chart objects. The
 * views are built on sample data from basis() or belege() and find their child widgets by object
 * name. Changes reach the screen through the event loop, so settle() comes between a change and
 * the checks on what is shown. Tests that read formatted numbers hold an EnglishLocale for as long
 * as the view lives. Many tests run as one sequence, where each step starts from the state the
 * previous one left.
 */
#include "Kelvane/ui/BelegDiagrammAnsicht.h"
#include "Kelvane/ui/BelegPivotAnsicht.h"
#include "Kelvane/ui/Style.h"
#include "Kelvane/ui/ChoiceButton.h"

#include <QAbstractBarSeries>
#include <QAccessible>
#include <QApplication>
#include <QBarSet>
#include <QCategoryAxis>
#include <QCheckBox>
#include <QComboBox>
#include <QLabel>
#include <QLegend>
#include <QLineEdit>
#include <QLineSeries>
#include <QMouseEvent>
#include <QPushButton>
#include <QScrollArea>
#include <QStackedBarSeries>
#include <QTableView>
#include <QTest>
#include <QToolButton>
#include <QValueAxis>

#include <gtest/gtest.h>

#include <unicode/locid.h>

using namespace kelvane;

namespace {

using K = BelegDimension::Koernung;

// Switches ICU's process-wide default locale to en_US for the lifetime of the object and puts the
// earlier one back at the end, so other tests in the same process are not affected.
struct EnglishLocale {
    // Must be read by this initializer, which runs before the constructor body; read any later it
    // would hold en_US and the destructor would restore nothing.
    icu::Locale vorher = icu::Locale::getDefault();
    EnglishLocale() {
        UErrorCode status = U_ZERO_ERROR;
        icu::Locale::setDefault(icu::Locale("en_US"), status);
    }
    ~EnglishLocale() {
        UErrorCode status = U_ZERO_ERROR;
        icu::Locale::setDefault(vorher, status);
    }
};

// Runs three passes because handling one event can post another, such as a rebuild followed by a
// layout. It does not wait for timers that are not yet due.
void settle() {
    for (int i = 0; i < 3; ++i) QApplication::processEvents();
}

const BelegDimension merchant{"issuer.name", "Issuer"};
// monat and tag share path and title and differ in granularity alone, so widgets for them are
// looked up by id() and not by the path.
const BelegDimension monat{"invoiceDate", "Invoice Date", K::monat};
const BelegDimension tag{"invoiceDate", "Invoice Date", K::tag};
const BelegDimension city{"issuer.city", "City", std::nullopt, false};

// Without rows the result still has its dimensions and number columns. That lets a test tell
// "nothing read yet" from "nothing to choose".
BelegDatenbasis basis(std::vector<BelegCells> zeilen = {}) {
    BelegDatenbasis b;
    b.zeilen = std::move(zeilen);
    b.dimensionen = {merchant, tag, monat, city};
    b.zahlenSpalten = {{"net", "Net", true}, {"grossAmount", "Gross", true}, {"tip", "Tip", true}};
    // The rare entries are given by path, for a number column and a dimension alike.
    b.selten = {"tip", "issuer.city"};
    return b;
}

// Four rows with known sums: January has 10, February 20 + 1234.5 = 1254.5, together 1264.5. The
// third row has no net value, and the last has neither a readable date nor an amount, so it adds
// to counts but not to sums.
BelegDatenbasis belege() {
    return basis({
        {{"issuer.name", "ACME"}, {"invoiceDate", "2024-01-05"}, {"grossAmount", 10}, {"net", 8}},
        {{"issuer.name", "ACME"}, {"invoiceDate", "2024-02-05"}, {"grossAmount", 20}, {"net", 16}},
        {{"issuer.name", "Bakery"}, {"invoiceDate", "2024-02-09"}, {"grossAmount", 1234.5}},
        {{"issuer.name", "Bakery"}, {"invoiceDate", "later"}},
    });
}

// Collects the texts of the list in child order, section heading included. It takes the widgets
// that exist and does not ask whether they are visible, so a row that is filtered out or folded
// away must have no widget. Other labels, such as the numbers beside chosen rows, are skipped.
std::vector<QString> visibleTexts(WahlPopover* popover) {
    std::vector<QString> out;
    auto* inhalt = popover->findChild<QScrollArea*>("wahl-liste")->widget();
    for (auto* w : inhalt->findChildren<QWidget*>()) {
        if (auto* box = qobject_cast<QCheckBox*>(w))
            out.push_back(box->text());
        else if (auto* button = qobject_cast<QToolButton*>(w))
            out.push_back(button->text());
        else if (auto* button = qobject_cast<QPushButton*>(w))
            out.push_back(button->accessibleName());
        else if (w->objectName() == "wahl-kein-treffer")
            out.push_back(qobject_cast<QLabel*>(w)->text());
    }
    return out;
}

TEST(ChoiceButtonTest, CheckboxPopoverStaysOpenAndKeepsItsSearch) {
    // The selection lives here, outside the picker, which reads and writes it through the two
    // callbacks. It is declared first so that it outlives the picker and the button that refer to
    // it. The final argument 1 is the limit on chosen dimensions.
    std::vector<BelegDimension> gewaehlt;
    DimensionenWahl wahl(
        "Rows", {merchant, monat, city}, [&] { return gewaehlt; },
        [&](std::vector<BelegDimension> d) { gewaehlt = std::move(d); }, 1);
    ChoiceButton button(wahl);
    button.show();
    EXPECT_EQ(button.summaryText(), "None");
    QTest::mouseClick(&button, Qt::LeftButton);
    settle();
    auto* popover = button.popover();
    ASSERT_TRUE(popover->isVisible());
    EXPECT_TRUE(wahl.offen());
    EXPECT_EQ(popover->size(), QSize(320, 360));
    // City, the one dimension of the three built with false as its last argument, is counted in
    // the heading but gets no row until the section is opened.
    EXPECT_EQ(visibleTexts(popover),
              (std::vector<QString>{"Issuer", "Invoice Date › Month", "Rarely used fields (1)"}));

    // The month row needs id() because it has a granularity; a dimension without one is found
    // under its plain path, as with issuer.name below.
    auto* box = popover->findChild<QCheckBox*>(QString::fromStdString("wahl-zeile:" + monat.id()));
    ASSERT_NE(box, nullptr);
    box->click();
    settle();
    EXPECT_EQ(gewaehlt, (std::vector<BelegDimension>{monat}));
    EXPECT_TRUE(popover->isVisible());  // checkboxes keep it open
    EXPECT_EQ(button.summaryText(), "Invoice Date › Month");
    // At the limit the other checkbox is disabled, the chosen one numbered.
    EXPECT_FALSE(popover->findChild<QCheckBox*>("wahl-zeile:issuer.name")->isEnabled());
    // Looked up again instead of through box, so the check also holds if the click rebuilt the
    // rows.
    EXPECT_TRUE(popover->findChild<QCheckBox*>(QString::fromStdString("wahl-zeile:" + monat.id()))->isEnabled());
    EXPECT_EQ(popover->findChild<QLabel*>(QString::fromStdString("wahl-nummer:" + monat.id()))->text(), "1");

    // The rare section opened by hand.
    popover->findChild<QToolButton*>("wahl-selten")->click();
    settle();
    EXPECT_TRUE(wahl.seltenOffen());
    EXPECT_EQ(visibleTexts(popover).back(), "City");

    popover->findChild<QLineEdit*>("wahl-suche")->setText("issuer");
    settle();
    // The search looks at paths as well as titles: City is found through "issuer.city", while the
    // month row matches in neither and drops out.
    EXPECT_EQ(visibleTexts(popover), (std::vector<QString>{"Issuer", "Rarely used fields (1)", "City"}));

    // An outside click hides the pop-over: closed, and the search is still there next time.
    popover->hide();
    // Hiding the pop-over directly, without a click on the button, must still reach the picker's
    // own open state; otherwise the next click would be taken for a closing one.
    EXPECT_FALSE(wahl.offen());
    QTest::mouseClick(&button, Qt::LeftButton);
    settle();
    EXPECT_TRUE(popover->isVisible());
    EXPECT_EQ(popover->findChild<QLineEdit*>("wahl-suche")->text(), "issuer");
    popover->hide();
}

TEST(ChoiceButtonTest, TickBoxRowsShowAmpersandsInNamesAsTyped) {
    // A field's title comes from the documents or the user's field set; "&" there is no shortcut mark.
    const BelegDimension forschung{"rnd", "R&D Costs"};
    const BelegDimension firma{"issuer.name", "Smith && Sons"};
    std::vector<BelegDimension> gewaehlt;
    DimensionenWahl wahl(
        "Rows", {forschung, firma}, [&] { return gewaehlt; },
        [&](std::vector<BelegDimension> d) { gewaehlt = std::move(d); }, 2);
    ChoiceButton button(wahl);
    button.show();
    QTest::mouseClick(&button, Qt::LeftButton);
    settle();
    struct Fall {
        BelegDimension dimension;
        const char* gesehen;
    };
    const Fall cases[] = {{forschung, "R&D Costs"}, {firma, "Smith && Sons"}};
    for (const auto& f : cases) {
        auto* box = button.popover()->findChild<QCheckBox*>(QString::fromStdString("wahl-zeile:" + f.dimension.id()));
        ASSERT_NE(box, nullptr) << f.gesehen;
        QAccessibleInterface* reader = QAccessible::queryAccessibleInterface(box);
        ASSERT_NE(reader, nullptr);
        // The accessible name is taken after Qt has resolved the mnemonic marks, so it equals what
        // the user sees; box->text() would still hold the marks.
        EXPECT_EQ(reader->text(QAccessible::Name).toStdString(), f.gesehen);
        EXPECT_TRUE(box->shortcut().isEmpty()) << f.gesehen << " took a keyboard shortcut from its name";
    }
    button.popover()->hide();
}

TEST(ChoiceButtonTest, SingleChoiceRowChoosesAndCloses) {
    std::optional<std::string> gewaehlt = "b";
    EinzelWahl wahl(
        "Series", {{"a", "Alpha", true}, {"b", "Beta", true}}, true, [&] { return gewaehlt; },
        [&](std::optional<std::string> id) { gewaehlt = std::move(id); });
    ChoiceButton button(wahl);
    button.show();
    EXPECT_EQ(button.summaryText(), "Beta");
    struct Fall {
        const char* zeile;
        std::optional<std::string> danach;
    };
    // The cases run in order on one button. The first clicks the row that is already chosen, which
    // must keep "b" and still close the pop-over; the last clears the choice, which the summary
    // check after the loop relies on.
    const Fall cases[] = {{"wahl-zeile:b", "b"}, {"wahl-zeile:a", "a"}, {"wahl-keine", std::nullopt}};
    for (const auto& f : cases) {
        QTest::mouseClick(&button, Qt::LeftButton);
        settle();
        ASSERT_TRUE(button.popover()->isVisible()) << f.zeile;
        auto* zeile = button.popover()->findChild<QPushButton*>(f.zeile);
        ASSERT_NE(zeile, nullptr) << f.zeile;
        EXPECT_TRUE(zeile->isFlat());
        zeile->click();
        settle();
        EXPECT_EQ(gewaehlt, f.danach) << f.zeile;
        EXPECT_FALSE(button.popover()->isVisible()) << f.zeile;
        EXPECT_FALSE(wahl.offen());
    }
    EXPECT_EQ(button.summaryText(), "None");
    // The size of a value picker is fixed by its kind, not its contents: it is the same with no
    // values at all, and differs from the 320 × 360 of the dimension picker.
    EXPECT_EQ(WerteWahl(
                  "Y axis", {}, {}, [] { return std::vector<std::string>{}; }, [](auto) {})
                  .groesse(),
              QSize(300, 340));
}

TEST(BelegPivotAnsichtTest, WithoutRowsShowsTheMessageAndChoosesNothing) {
    BelegPivotAnsicht ansicht(basis());
    ansicht.show();
    settle();
    EXPECT_EQ(ansicht.findChild<QLabel*>("pivot-meldung")->text(), "No fields read yet – click “Read Fields” first.");
    // With no rows the defaults stay unchosen and the view does not count as set up, yet the
    // pickers checked below exist already.
    EXPECT_FALSE(ansicht.model().eingerichtet());
    EXPECT_TRUE(ansicht.model().zeilenDims().empty());
    for (const char* name : {"pivot-zeilen", "pivot-spalten", "pivot-wert", "pivot-aggregat"})
        EXPECT_NE(ansicht.findChild<QWidget*>(name), nullptr) << name;
}

TEST(BelegPivotAnsichtTest, DefaultsTableAndMessages) {
    // Created before the view, because the expected cell texts use the English comma and decimal
    // point.
    EnglishLocale english;
    BelegPivotAnsicht ansicht(belege());
    ansicht.resize(900, 500);
    ansicht.show();
    settle();
    auto& model = ansicht.model();
    EXPECT_TRUE(model.eingerichtet());
    // The defaults do not just take the first entry: the issuer comes before the month in the list
    // of dimensions, and net before grossAmount in the number columns.
    EXPECT_EQ(model.zeilenDims(), (std::vector<BelegDimension>{monat}));
    EXPECT_EQ(model.wertSpalte(), "grossAmount");
    auto* tabelle = ansicht.findChild<QTableView*>("pivot-tabelle");
    ASSERT_NE(tabelle, nullptr);
    EXPECT_TRUE(tabelle->isVisible());
    // Fetched once and used to the end, so the table has to keep the same model object through
    // every change below.
    auto* m = tabelle->model();
    const auto text = [&](int r, int c) { return m->index(r, c).data().toString(); };
    // Without column dimensions: the row label and "Total", row totals regular.
    ASSERT_EQ(m->columnCount(), 2);
    // The headings are row 0 of the model itself, followed by two months, the "no date" group and
    // the total: 1 + 2 + 1 + 1 = 5.
    ASSERT_EQ(m->rowCount(), 5);
    EXPECT_EQ(text(0, 0), "Invoice Date › Month");
    EXPECT_EQ(text(0, 1), "Total");
    EXPECT_EQ(text(1, 0), "2024-01");
    EXPECT_EQ(text(2, 1), "1,254.50");
    EXPECT_EQ(text(3, 0), "no date");
    // A group without any number shows a dash, not 0.00, so that a missing sum is not taken for a
    // sum of zero.
    EXPECT_EQ(text(3, 1), "–");
    EXPECT_EQ(text(4, 0), "Total");
    EXPECT_EQ(text(4, 1), "1,264.50");
    EXPECT_LT(m->index(1, 1).data(Qt::FontRole).value<QFont>().weight(), QFont::DemiBold);
    EXPECT_GE(m->index(4, 1).data(Qt::FontRole).value<QFont>().weight(), QFont::DemiBold);
    EXPECT_TRUE(m->index(1, 1).data(Qt::TextAlignmentRole).toInt() & Qt::AlignTrailing);

    // With a column dimension the row totals are semibold.
    model.setSpaltenDims({merchant});
    settle();
    ASSERT_EQ(m->columnCount(), 4);
    // Column groups are ordered by falling value: Bakery with 1234.5 comes before ACME with 10 +
    // 20 = 30, against the alphabet.
    EXPECT_EQ(text(0, 1), "Bakery");
    EXPECT_GE(m->index(1, 3).data(Qt::FontRole).value<QFont>().weight(), QFont::DemiBold);

    // Counting: the value picker is disabled and rows without numbers count.
    auto* aggregat = ansicht.findChild<QComboBox*>("pivot-aggregat");
    EXPECT_EQ(aggregat->count(), 6);
    EXPECT_EQ(aggregat->width(), 180);
    // Set through the combo box, not the model, so that the path from the control to the model is
    // covered too. The index is the position in the list: 5 counts, 1 averages, 3 takes the
    // minimum.
    aggregat->setCurrentIndex(5);
    settle();
    EXPECT_EQ(model.aggregat(), BelegAggregat::anzahl);
    EXPECT_FALSE(ansicht.findChild<QWidget*>("pivot-wert")->isEnabled());
    // ACME and Bakery have two rows each, so the order by value is a tie and the key decides.
    EXPECT_EQ(text(0, 1), "ACME");  // equal counts keep ascending key order
    EXPECT_EQ(text(3, 2), "1");     // no date × Bakery, a row without a number
    EXPECT_EQ(text(1, 2), "–");     // 2024-01 × Bakery: no row falls into it
    EXPECT_EQ(text(0, 3), "Total");

    // The total row and column of an average or a minimum hold that aggregate, and say so.
    aggregat->setCurrentIndex(1);
    settle();
    EXPECT_EQ(text(0, 3), "Average");
    EXPECT_EQ(text(m->rowCount() - 1, 0), "Average");
    aggregat->setCurrentIndex(3);
    settle();
    EXPECT_EQ(text(m->rowCount() - 1, 0), "Minimum");

    // Clearing the rows leaves the model set up. That is what keeps the defaults from coming back
    // when the view is shown again below.
    model.setZeilenDims({});
    settle();
    EXPECT_EQ(ansicht.findChild<QLabel*>("pivot-meldung")->text(), "Choose at least one row dimension.");
    EXPECT_TRUE(ansicht.findChild<QLabel*>("pivot-meldung")->isVisible());

    // Shown again: the defaults are not chosen a second time.
    ansicht.hide();
    ansicht.show();
    settle();
    EXPECT_TRUE(model.zeilenDims().empty());
}

// Holds one chart view at a time under the English locale. The locale is declared first and
// therefore destroyed last, so the view never outlives it.
struct DiagrammFixture : ::testing::Test {
    EnglishLocale english;
    std::unique_ptr<BelegDiagrammAnsicht> ansicht;

    // Builds, shows and settles a view. A second call destroys the earlier one, so references and
    // chart pointers taken from it are no longer valid. The helpers below need this call first.
    BelegDiagrammAnsicht& visible(BelegDatenbasis b) {
        ansicht = std::make_unique<BelegDiagrammAnsicht>(std::move(b));
        ansicht->resize(900, 520);
        ansicht->show();
        settle();
        return *ansicht;
    }
    QChart* chart() { return ansicht->chartArea()->chart(); }
    QCategoryAxis* xAxis() { return qobject_cast<QCategoryAxis*>(chart()->axes(Qt::Horizontal).front()); }
    // Returns an empty string while the label is hidden, whatever text it still holds, so "" means
    // that no message is on screen.
    QString meldung() {
        auto* label = ansicht->findChild<QLabel*>("diagramm-meldung");
        return label->isVisible() ? label->text() : QString();
    }
};

TEST_F(DiagrammFixture, WithoutRowsShowsTheMessageAndChoosesNothing) {
    auto& a = visible(basis());
    EXPECT_EQ(meldung(), "No fields read yet – click “Read Fields” first.");
    EXPECT_FALSE(a.model().eingerichtet());
    EXPECT_FALSE(a.model().xDim());
}

// At the evaluation window's smallest size the chart's choices stay whole, side by side or
// in a second row, never one over another or cut at the edge.
TEST_F(DiagrammFixture, ChoicesStayWholeAtTheSmallestWindow) {
    auto& a = visible(belege());
    // The evaluation window sets its own minimum (760 × 420, margins of 20): the view gets
    // that width whatever its choices would ask.
    a.setMinimumSize(1, 1);
    // 720 is what the smallest window leaves: 760 − 2 × 20.
    for (const int width : {720, 900}) {
        a.resize(width, 380);
        settle();
        std::vector<QWidget*> teile;
        for (const char* name : {"diagramm-x", "diagramm-y", "diagramm-aggregat", "diagramm-reihe", "diagramm-art"})
            teile.push_back(a.findChild<QWidget*>(name));
        // Labels tied to a control by buddy() belong to the choices and must not be covered
        // either; other labels, such as the message, are left out.
        for (auto* label : a.findChildren<QLabel*>())
            if (label->buddy() && label->isVisible()) teile.push_back(label);
        for (std::size_t i = 0; i < teile.size(); ++i) {
            ASSERT_NE(teile[i], nullptr);
            // Mapped into the view's coordinates, since rectangles relative to different parents
            // could not be compared.
            const QRect r(teile[i]->mapTo(&a, QPoint(0, 0)), teile[i]->size());
            EXPECT_GE(r.left(), 0) << width << " " << teile[i]->objectName().toStdString();
            EXPECT_LE(r.right(), a.width()) << width << " " << teile[i]->objectName().toStdString();
            EXPECT_GE(r.width(), teile[i]->minimumSizeHint().width()) << width;
            for (std::size_t j = i + 1; j < teile.size(); ++j) {
                const QRect other(teile[j]->mapTo(&a, QPoint(0, 0)), teile[j]->size());
                EXPECT_FALSE(r.intersects(other)) << width << ": " << teile[i]->objectName().toStdString() << " over "
                                                  << teile[j]->objectName().toStdString();
            }
        }
    }
}

TEST_F(DiagrammFixture, DefaultIsStackedBarsOfTheMonthlySums) {
    auto& a = visible(belege());
    EXPECT_EQ(a.model().xDim(), monat);
    EXPECT_EQ(a.model().yWerte(), (std::vector<std::string>{"grossAmount"}));
    EXPECT_EQ(a.findChild<QComboBox*>("diagramm-art")->currentText(), "Stacked Bars");
    ASSERT_EQ(chart()->series().size(), 1);
    auto* balken = qobject_cast<QStackedBarSeries*>(chart()->series().front());
    ASSERT_NE(balken, nullptr);
    ASSERT_EQ(balken->count(), 1);
    auto* set = balken->barSets().front();
    EXPECT_EQ(set->count(), 2);  // the "no date" row has no number: absent
    EXPECT_DOUBLE_EQ(set->at(0), 10);
    EXPECT_DOUBLE_EQ(set->at(1), 1254.5);
    // A single set without a series dimension takes the accent colour and needs no legend.
    EXPECT_EQ(set->color(), Style::color(SemanticColor::accent));
    EXPECT_FALSE(chart()->legend()->isVisible());
    EXPECT_EQ(xAxis()->titleText(), "Invoice Date › Month");
    EXPECT_EQ(qobject_cast<QValueAxis*>(chart()->axes(Qt::Vertical).front())->titleText(), "Sum Gross");
    EXPECT_EQ(xAxis()->categoriesLabels(), (QStringList{"2024-01", "2024-02"}));
    EXPECT_EQ(xAxis()->labelsAngle(), 0);
}

// The default "Stacked Bars" of 250 EUR and 99.99 USD in one month: the two currencies
// stand side by side, and the axis reaches no sum of both.
TEST_F(DiagrammFixture, StackedBarsKeepCurrenciesApart) {
    auto& a = visible(basis({
        {{"issuer.name", "ACME"}, {"invoiceDate", "2024-03-04"}, {"grossAmount", 250}, {"currency", "EUR"}},
        {{"issuer.name", "Shop"}, {"invoiceDate", "2024-03-09"}, {"grossAmount", 99.99}, {"currency", "USD"}},
    }));
    EXPECT_EQ(a.model().art(), BelegChart::Art::gestapelt);
    EXPECT_EQ(a.findChild<QComboBox*>("diagramm-art")->currentText(), "Stacked Bars");
    ASSERT_EQ(chart()->series().size(), 1);
    // The chosen kind stays "Stacked Bars" in the model and the combo box; just the drawn series
    // changes, because stacking would add amounts of different currencies.
    EXPECT_EQ(qobject_cast<QStackedBarSeries*>(chart()->series().front()), nullptr);
    auto* balken = qobject_cast<QAbstractBarSeries*>(chart()->series().front());
    ASSERT_NE(balken, nullptr);
    QStringList sets;
    for (auto* set : balken->barSets()) sets << set->label() + " " + QString::number(set->at(0));
    EXPECT_EQ(sets, (QStringList{"EUR 250", "USD 99.99"}));
    EXPECT_TRUE(chart()->legend()->isVisible());
    // 250 + 99.99 = 349.99 is the height a stack would reach, so an axis ending below it shows
    // that nothing was added up.
    EXPECT_LT(qobject_cast<QValueAxis*>(chart()->axes(Qt::Vertical).front())->max(), 349.99);
}

TEST_F(DiagrammFixture, AggregatesSeriesAndKinds) {
    auto& a = visible(belege());
    auto& m = a.model();
    // Counting needs no Y value; other aggregates do.
    m.setYWerte({});
    m.setAggregat(BelegAggregat::anzahl);
    settle();
    EXPECT_EQ(meldung(), "");
    auto* set = qobject_cast<QAbstractBarSeries*>(chart()->series().front())->barSets().front();
    // Counting brings in the "no date" row, which has no amount: three categories instead of two,
    // with February at index 1 holding two rows.
    EXPECT_EQ(set->count(), 3);
    EXPECT_DOUBLE_EQ(set->at(1), 2);
    m.setAggregat(BelegAggregat::summe);
    settle();
    EXPECT_EQ(meldung(), "Choose an X axis and at least one value for the Y axis.");

    // One Y value as lines: one line named after the Y title.
    m.setYWerte({"grossAmount"});
    m.setArt(BelegChart::Art::linien);
    settle();
    QStringList names;
    for (auto* s : chart()->series())
        if (qobject_cast<QLineSeries*>(s) && s->type() == QAbstractSeries::SeriesTypeLine) names << s->name();
    EXPECT_EQ(names, QStringList{"Gross"});
    EXPECT_FALSE(chart()->legend()->isVisible());

    // A series dimension whose rows share one value is shown with its legend.
    m.setArt(BelegChart::Art::balken);
    // No row has a "_type" cell, so all of them fall into the one group "not stated". The legend
    // still appears, because a series dimension was chosen.
    m.setReihenDim(BelegDimension{"_type", "Type"});
    settle();
    EXPECT_TRUE(chart()->legend()->isVisible());
    EXPECT_EQ(qobject_cast<QAbstractBarSeries*>(chart()->series().front())->barSets().front()->label(), "not stated");

    // Two Y values: "Series" disabled, the series are the columns' titles.
    m.setYWerte({"grossAmount", "net"});
    settle();
    EXPECT_FALSE(a.findChild<QWidget*>("diagramm-reihe")->isEnabled());
    QStringList sets;
    for (auto* s : qobject_cast<QAbstractBarSeries*>(chart()->series().front())->barSets()) sets << s->label();
    EXPECT_EQ(sets, (QStringList{"Gross", "Net"}));
    EXPECT_EQ(qobject_cast<QValueAxis*>(chart()->axes(Qt::Vertical).front())->titleText(), "Sum Gross, Net");
    EXPECT_EQ(a.findChild<QComboBox*>("diagramm-aggregat")->width(), 160);
    EXPECT_EQ(a.findChild<QComboBox*>("diagramm-art")->width(), 190);
}

TEST_F(DiagrammFixture, AxisLabelsThinOutAndRotate) {
    struct Fall {
        int n;
        int beschriftet;
        qreal angle;
    };
    // Up to eight labels stay level, nine are turned. The longer cases match one label for every
    // second category (30 / 2 = 15) and for every third (0, 3, … 48 gives 17).
    const Fall cases[] = {{8, 8, 0}, {9, 9, -45}, {30, 15, -45}, {50, 17, -45}};
    for (const auto& f : cases) {
        std::vector<BelegCells> zeilen;
        for (int i = 0; i < f.n; ++i)
            zeilen.push_back({{"issuer.name", "Shop " + std::to_string(100 + i)}, {"grossAmount", 100 - i}});
        auto& a = visible(basis(zeilen));
        a.model().setXDim(merchant);
        settle();
        EXPECT_EQ(xAxis()->count(), f.beschriftet) << f.n;
        EXPECT_EQ(xAxis()->labelsAngle(), f.angle) << f.n;
        // Thinning affects the axis labels alone; the chart area keeps all n categories.
        EXPECT_EQ(a.chartArea()->categories().size(), static_cast<std::size_t>(f.n));
    }
}

TEST_F(DiagrammFixture, HoverMarksTheCategoryAndLeavingClearsIt) {
    auto& a = visible(belege());
    a.model().setReihenDim(merchant);
    settle();
    auto* chartArea = a.chartArea();
    const QRectF plot = chart()->plotArea();
    ASSERT_FALSE(plot.isEmpty());
    // Takes a point in chart coordinates through the scene to viewport pixels. The event goes to
    // the viewport, where a graphics view receives its mouse input, and sendEvent delivers it at
    // once, so no settle() is needed before the checks.
    const auto moveMouse = [&](QPointF imChart) {
        const QPoint p = chartArea->mapFromScene(chart()->mapToScene(imChart));
        QMouseEvent event(QEvent::MouseMove, p, chartArea->viewport()->mapToGlobal(p), Qt::NoButton, Qt::NoButton,
                          Qt::NoModifier);
        QApplication::sendEvent(chartArea->viewport(), &event);
    };
    // Two categories share the width, so 0.75 is the middle of the second and 0.25 the middle of
    // the first.
    moveMouse({plot.left() + plot.width() * 0.75, plot.center().y()});
    ASSERT_EQ(a.model().markiert(), std::optional<std::string>("2024-02"));
    EXPECT_EQ(chartArea->beschriftung(), (std::vector<std::string>{"2024-02", "ACME: 20.00", "Bakery: 1,234.50"}));
    EXPECT_FALSE(chartArea->grab().isNull());  // paints marker and caption

    moveMouse({plot.left() + plot.width() * 0.25, plot.center().y()});
    EXPECT_EQ(a.model().markiert(), std::optional<std::string>("2024-01"));
    QEvent leave(QEvent::Leave);
    QApplication::sendEvent(chartArea->viewport(), &leave);
    EXPECT_FALSE(a.model().markiert());
    EXPECT_FALSE(chartArea->labelCenter());

    // Counting writes whole numbers, without series the value alone.
    a.model().setReihenDim(std::nullopt);
    a.model().setAggregat(BelegAggregat::anzahl);
    // The chart must be rebuilt before the next move, or the pointer would be matched against the
    // two old categories.
    settle();
    // Counting adds "no date" as a third category, so the middle of the plot now lies in the
    // second. The plot rectangle dates from before the change, but the middle third leaves room
    // for a small shift.
    moveMouse({plot.left() + plot.width() * 0.5, plot.center().y()});
    ASSERT_EQ(a.model().markiert(), std::optional<std::string>("2024-02"));
    EXPECT_EQ(chartArea->beschriftung(), (std::vector<std::string>{"2024-02", "2"}));
}

TEST_F(DiagrammFixture, CaptionNearTheRightEdgeStaysInside) {
    std::vector<BelegCells> zeilen;
    for (int i = 0; i < 6; ++i)
        zeilen.push_back({{"issuer.name", "Shop " + std::to_string(i)}, {"grossAmount", 10 - i}});
    auto& a = visible(basis(zeilen));
    a.model().setXDim(merchant);
    settle();
    const QRectF plot = chart()->plotArea();
    // Two pixels inside the right edge, where a caption centred on the pointer would run over it.
    const QPoint p = a.chartArea()->mapFromScene(chart()->mapToScene(QPointF(plot.right() - 2, plot.center().y())));
    QMouseEvent event(QEvent::MouseMove, p, a.chartArea()->viewport()->mapToGlobal(p), Qt::NoButton, Qt::NoButton,
                      Qt::NoModifier);
    QApplication::sendEvent(a.chartArea()->viewport(), &event);
    ASSERT_EQ(a.model().markiert(), std::optional<std::string>("Shop 5"));
    const auto middle = a.chartArea()->labelCenter();
    ASSERT_TRUE(middle);
    const QPointF topRightPoint = a.chartArea()->mapFromScene(chart()->mapToScene(plot.topRight()));
    // The caption is held with its centre 70 pixels left of the plot's right edge and 30 below its
    // top. The tolerance of 1 absorbs the rounding to whole pixels.
    EXPECT_NEAR(middle->x(), topRightPoint.x() - 70, 1.0);
    EXPECT_NEAR(middle->y(), topRightPoint.y() + 30, 1.0);
    // Outside the plot area no category is found.
    EXPECT_FALSE(a.chartArea()->categoryAt(
        a.chartArea()->mapFromScene(chart()->mapToScene(QPointF(plot.left() - 5, plot.top())))));
}

}  // namespace

namespace {

TEST(BelegDiagrammViewModelTest, DefaultsAreChosenOnceAndOnlyWithRows) {
    BelegDatenbasis withoutNumbers = basis({{{"issuer.name", "ACME"}}});
    // Without number columns vorbelegen() has no Y value to offer and must leave the existing one
    // alone, while it still sets the X axis and marks the model as set up.
    withoutNumbers.zahlenSpalten.clear();
    BelegDiagrammViewModel model(withoutNumbers);
    model.setYWerte({"kept"});
    model.vorbelegen();
    EXPECT_TRUE(model.eingerichtet());
    // The month is chosen although the one row has no date: the default follows the dimensions on
    // offer, not the cells.
    EXPECT_EQ(model.xDim(), monat);
    EXPECT_EQ(model.yWerte(), (std::vector<std::string>{"kept"}));  // no number column: unchanged
    EXPECT_EQ(model.art(), BelegChart::Art::gestapelt);

    // A later showing leaves the user's choice alone.
    model.setXDim(merchant);
    model.vorbelegen();
    EXPECT_EQ(model.xDim(), merchant);

    BelegDiagrammViewModel leer(basis());
    // Without rows the call changes nothing and leaves the model not set up.
    leer.vorbelegen();
    EXPECT_FALSE(leer.eingerichtet());
    EXPECT_EQ(leer.meldung(), "No fields read yet – click “Read Fields” first.");
}

}  // namespace
