// The overview page offscreen on a real store: which parts show for which figures, the chart's
// bars and height, the table, the chips' colours, and a chip click through QTest.
#include "Kelvane/dashboard/ui/DashboardView.h"
#include "tests/support/StoredNames.h"

#include "Kelvane/shelllib/AppDelegate.h"
#include "Kelvane/ui/StatCard.h"
#include "Kelvane/ui/Style.h"
#include "tests/Kelvane/dashboard/ui/DashboardTestSupport.h"

#include <QApplication>
#include <QBarSet>
#include <QChartView>
#include <QHorizontalBarSeries>
#include <QLabel>
#include <QLocale>
#include <QTest>

#include <gtest/gtest.h>

namespace kelvane::testing {
namespace {

// Shows the real page offscreen and inspects its widgets by object name. The fixture's view-model
// moves into the view, showing the view queues a load on the held worker, and loadFully delivers
// the figures and then the tags. A part with nothing to show is not built at all, so its absence
// is tested as a null lookup. Store contents have to be in place before open(), which loads once.
struct DashboardViewTest : DashboardFixture {
    std::unique_ptr<DashboardView> view;

    // Moves the model into the view, so model is null afterwards and a second call needs a new
    // one. The first processEvents lets the view be shown before the held work runs; the second
    // lets the widgets settle after the results.
    void open() {
        view = std::make_unique<DashboardView>(std::move(model), nullptr);
        view->resize(800, 900);
        view->show();
        QApplication::processEvents();
        loadFully();
        QApplication::processEvents();
    }
    void TearDown() override {
        // The view owns the model, which works on the store, manager and worker of the fixture. It
        // has to go before the base class takes those down.
        view.reset();
        DashboardFixture::TearDown();
    }
    // Searches the whole widget tree and returns null if no widget of that name and type exists.
    template <typename T = QWidget>
    T* part(const char* name) {
        return view->findChild<T*>(QString::fromLatin1(name));
    }
    // Reads the values of the first bar set in the chart's own order, or an empty list when there
    // is no chart view.
    QList<qreal> bars() {
        auto* chart = part<QChartView>("dashboard-chart-view");
        if (!chart) return {};
        auto* series = qobject_cast<QHorizontalBarSeries*>(chart->chart()->series().value(0));
        QList<qreal> values;
        for (int i = 0; i < series->barSets().first()->count(); ++i) values << series->barSets().first()->at(i);
        return values;
    }
};

TEST_F(DashboardViewTest, BlankUntilTheFiguresThenCardsTableAndNoChartWithoutChunks) {
    // Does by hand what open() does, because the test needs to look between showing the view and
    // delivering the figures.
    view = std::make_unique<DashboardView>(std::move(model), nullptr);
    view->show();
    QApplication::processEvents();
    EXPECT_EQ(part("dashboard-cards"), nullptr) << "blank until the first figures";
    EXPECT_EQ(part("dashboard-table"), nullptr);
    loadFully();
    ASSERT_NE(part("dashboard-cards"), nullptr);
    auto cards = part("dashboard-cards")->findChildren<StatCard*>();
    ASSERT_EQ(cards.size(), 8);
    for (auto* card : cards) {
        if (card->label() == QStringLiteral("Database Size")) continue;  // the empty database file has its size
        EXPECT_EQ(card->value(), QStringLiteral("0")) << card->label().toStdString();
    }
    EXPECT_EQ(part("dashboard-chart"), nullptr);
    EXPECT_EQ(part("dashboard-tags"), nullptr);
    // The table is built even without a store, unlike the chart and the tags.
    ASSERT_NE(part("dashboard-table"), nullptr);
    EXPECT_NE(part("dashboard-table-divider"), nullptr);
    EXPECT_NE(part("dashboard-table-header-4"), nullptr);
    // Sections, as the document list and the section inspector call them.
    auto* sections = qobject_cast<QLabel*>(part("dashboard-table-header-3"));
    ASSERT_NE(sections, nullptr);
    EXPECT_EQ(sections->text(), QStringLiteral("Sections"));
    EXPECT_EQ(part("dashboard-table-cell-0-0"), nullptr) << "header and divider only";
}

TEST_F(DashboardViewTest, TheChartForStoresAndChunks) {
    struct Case {
        const char* what;
        // One entry per store, so the length is the number of stores.
        std::vector<int> chunksPerStore;
        bool chart;
        int height;
    };
    const Case cases[] = {
        {"one store without chunks", {0}, false, 0},
        {"one store with chunks", {2}, true, 66},
        {"two stores without chunks", {0, 0}, true, 102},
        {"ten stores", {1, 0, 0, 0, 0, 0, 0, 0, 0, 3}, true, 390},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.what);
        // The rows share one database, so the stores of the previous row are removed first.
        for (const auto& p : store.listProjects()) store.deleteProject(p.id);
        // The previous round moved the model into its view. A fresh one is needed before open()
        // can be called again.
        model = std::make_unique<DashboardViewModel>(store, *manager, notifications, worker);
        std::vector<qreal> expected;
        for (std::size_t i = 0; i < c.chunksPerStore.size(); ++i) {
            const std::string id = KnowledgeBaseStore::makeUUID();
            store.createProject(id, kelvane::testing::storeName("Store " + std::to_string(i)));
            // A store with 0 chunks gets no document at all.
            if (c.chunksPerStore[i] > 0) {
                auto doc = document(id, "d.pdf");
                // Starts at 1, so a count of 3 adds chunks 1 and 2 here.
                for (int k = 1; k < c.chunksPerStore[i]; ++k)
                    store.insertChunks(doc, id, {{k, std::nullopt, "more", {1.0f, 0.0f, 0.0f}}}, {});
                // The figures are read from chunk_count, so the column is set to the number the
                // row asks for and does not depend on the inserts above.
                execSQL("UPDATE kb_documents SET chunk_count = " + std::to_string(c.chunksPerStore[i]) +
                        " WHERE id = '" + doc + "'");
            }
            expected.push_back(c.chunksPerStore[i]);
        }
        open();
        // Compares presence with the expected flag and stops on a mismatch, so the height check
        // below never uses a missing chart.
        ASSERT_EQ(part("dashboard-chart") != nullptr, c.chart);
        if (!c.chart) continue;
        EXPECT_EQ(part("dashboard-chart-view")->height(), c.height);
        // The chart fills from the bottom: the first store is the last bar, drawn on top.
        EXPECT_EQ(bars(), QList<qreal>(expected.rbegin(), expected.rend()));
    }
}

TEST_F(DashboardViewTest, TableRowsAndALongNameOnOneLine) {
    QLocale::setDefault(QLocale(QLocale::English, QLocale::UnitedStates));
    const std::string longName(250, 'x');
    store.createProject(storeA, kelvane::testing::storeName(longName));
    document(storeA, "a.pdf");
    // Changes every document row, which is just the one added above, to get a number long enough
    // for a thousands separator without storing that many chunks.
    execSQL("UPDATE kb_documents SET chunk_count = 12345");
    open();
    auto* name = part<QLabel>("dashboard-table-cell-0-0");
    ASSERT_NE(name, nullptr);
    EXPECT_FALSE(name->wordWrap());
    // The label must keep all 250 characters as its text and, with word wrap off, stay on a single
    // line.
    EXPECT_EQ(name->text().toStdString(), longName);
    EXPECT_EQ(part<QLabel>("dashboard-table-cell-0-3")->text(), QStringLiteral("12,345"));
    EXPECT_EQ(part<QLabel>("dashboard-table-header-0")->text(), QStringLiteral("Knowledge Store"));
    QLocale::setDefault(QLocale::c());
}

TEST_F(DashboardViewTest, ChipColoursTwoHundredChipsAndAClick) {
    store.createProject(storeA, kelvane::testing::storeName("A"));
    auto doc = document(storeA, "a.pdf");
    // The flag says whether the text is accepted as a colour. The hash sign is optional and outer
    // spaces are ignored, so the first three give the same blue. Five digits, a colour name and no
    // colour at all fall back to the neutral look.
    const std::vector<std::pair<std::optional<std::string>, bool>> colours{
        {"#3A7BD5", true}, {"3a7bd5", true}, {" #3A7BD5 ", true}, {"#3A7BD", false}, {"blue", false}, {{}, false}};
    std::vector<std::string> colourTags;
    for (std::size_t i = 0; i < colours.size(); ++i) {
        auto tag = store.createTag(kelvane::testing::tagName("colour " + std::to_string(i)), colours[i].first);
        store.setTag(doc, tag.id, true);
        colourTags.push_back(tag.id);
    }
    // Fills up to 200 tags in total: six come from the colour table, so 194 are added here.
    for (int i = static_cast<int>(colours.size()); i < 200; ++i)
        store.setTag(doc, store.createTag(kelvane::testing::tagName("tag " + std::to_string(i)), std::nullopt).id,
                     true);
    open();
    ASSERT_NE(part("dashboard-tags"), nullptr);
    EXPECT_EQ(part("dashboard-tags")->findChildren<DashboardTagChip*>().size(), 200);

    const QColor blue(0x3A, 0x7B, 0xD5);
    for (std::size_t i = 0; i < colours.size(); ++i) {
        SCOPED_TRACE(colours[i].first.value_or("no colour"));
        auto* chip = view->findChild<DashboardTagChip*>(QStringLiteral("dashboard-tag-") +
                                                        QString::fromStdString(colourTags[i]));
        ASSERT_NE(chip, nullptr);
        EXPECT_EQ(chip->toolTip(), QStringLiteral("Show all documents with this tag"));
        EXPECT_EQ(chip->countText(), QStringLiteral("1"));
        QColor fill = chip->fillColor();
        // The fill is a faint tint of the tag's colour. The tolerance allows for rounding in the
        // stored alpha, and alpha is then set to full so that the next comparison is about the
        // colour itself.
        EXPECT_NEAR(fill.alphaF(), 0.16, 0.01);
        fill.setAlpha(255);
        if (colours[i].second) {
            EXPECT_EQ(fill, blue);
            EXPECT_EQ(chip->nameColor(), blue);
        } else {
            // Without a usable colour, fill and name differ: the fill is a tint of gray, while the
            // name takes the secondary label colour of the chip's palette.
            EXPECT_EQ(fill, QColor(Qt::gray));
            EXPECT_EQ(chip->nameColor(), Style::color(SemanticColor::secondaryLabel, chip->palette()));
        }
    }

    NotificationCenter::Object object;
    std::optional<std::string> pending;
    auto token =
        notifications.observe(AppNotifications::openProjectKnowledgeBase, [&](const NotificationCenter::Object& o) {
            object = o;
            // Read inside the observer, to show that the tag is already set when the notification
            // arrives.
            pending = manager->pendingTagFilter();
        });
    auto* first =
        view->findChild<DashboardTagChip*>(QStringLiteral("dashboard-tag-") + QString::fromStdString(colourTags[0]));
    QTest::mouseClick(first, Qt::LeftButton);
    // Runs whatever the click left on the main executor before the results are checked.
    MainExecutor::shared().drain();
    EXPECT_EQ(object, std::optional<std::string>("all-projects"));
    EXPECT_EQ(pending, colourTags[0]);
    notifications.remove(token);
}

}  // namespace
}  // namespace kelvane::testing
