// The overview's view-model on a real store and manager: when it loads and what a load
// applies, the cards, rows and chart rules in two locales, and the tag action's order.
#include "tests/Kelvane/dashboard/ui/DashboardTestSupport.h"
#include "tests/support/StoredNames.h"

#include "Kelvane/shelllib/AppDelegate.h"

#include <QLocale>
#include <QSignalSpy>

#include <gtest/gtest.h>

namespace kelvane::testing {
namespace {

// Drives the view-model step by step by holding back its background work. Showing the model or
// changing the manager queues a load on the worker, and nothing arrives until the test calls
// runAndDeliver. One such call brings the figures and a second brings the tags, which loadFully
// does in one go. That lets a test look at the state between request and result. The card, row and
// chart rules are static functions and are tested on statistics made by hand.
struct DashboardViewModelTest : DashboardFixture {};

TEST_F(DashboardViewModelTest, FiguresArriveFirstTagsAfterAndAReloadKeepsTheOldFigures) {
    store.createProject(storeA, kelvane::testing::storeName("A"));
    auto id = document(storeA, "a.pdf");
    auto tag = store.createTag(kelvane::testing::tagName("urgent"), "#3A7BD5");
    store.setTag(id, tag.id, true);
    select(storeA);

    // Coming on screen queues the load. The held worker has run nothing yet, so the model must
    // still be empty.
    model->setShown(true);
    EXPECT_FALSE(model->stats());
    EXPECT_TRUE(model->cards().empty()) << "blank until the first figures";
    // Runs what is queued at this moment. The tag step is queued by the delivery of the figures,
    // so it needs a call of its own.
    worker.runAndDeliver();
    ASSERT_TRUE(model->stats());
    EXPECT_EQ(model->stats()->totalDocuments, 1);
    EXPECT_TRUE(model->tagCounts().empty()) << "the tags follow the figures";
    worker.runAndDeliver();
    ASSERT_EQ(model->tagCounts().size(), 1u);
    EXPECT_EQ(model->tagCounts()[0].count, 1);

    document(storeA, "b.pdf");
    // The manager has to publish the new document first; the model reloads because its reload key
    // then differs.
    refresh();
    ASSERT_GT(worker.pending(), 0u) << "a new document reloads";
    EXPECT_EQ(model->stats()->totalDocuments, 1) << "the old figures stay until new ones arrive";
    EXPECT_EQ(model->tagCounts().size(), 1u);
    loadFully();
    EXPECT_EQ(model->stats()->totalDocuments, 2);
}

TEST_F(DashboardViewModelTest, WhatReloadsAndWhatDoesNot) {
    store.createProject(storeA, kelvane::testing::storeName("A"));
    auto id = document(storeA, "a.pdf");
    select(storeA);
    model->setShown(true);
    // Empties the queue before the table starts. The check in the loop reads any pending task as a
    // reload, so a leftover one would make the first row fail.
    loadFully();
    const auto tag = store.createTag(kelvane::testing::tagName("later"), std::nullopt);

    struct Case {
        const char* what;
        std::function<void()> change;
        bool reloads;
    };
    // The rows run in order on one store and build on each other. The deletion removes the project
    // the manager lists last, and the count of 2 after the loop holds only if that is not storeA.
    // Tagging and renaming leave the key alone, since neither changes a number or the indexing
    // state in it.
    const Case cases[] = {
        {"tagging an existing document",
         [&] {
             blocking([&] {
                 manager->setDocumentTag(tag, id, true);
                 return 0;
             });
         },
         false},
        {"renaming a store",
         [&] {
             blocking([&] {
                 manager->renameProject(storeA, "Renamed");
                 return 0;
             });
         },
         false},
        {"a new store", [&] { blocking([&] { return manager->createProject("B"); }); }, true},
        {"a deleted store", [&] { blocking([&] { return manager->deleteProjectNow(manager->projects().back().id); }); },
         true},
        {"a new document", [&] { document(storeA, "c.pdf"), refresh(); }, true},
        {"indexing starts", [&] { manager->isIndexing.set(true); }, true},
        {"indexing ends", [&] { manager->isIndexing.set(false); }, true},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.what);
        // Kept for the failure message, which shows the key before and after the change.
        const std::string before = model->reloadKey();
        c.change();
        EXPECT_EQ(worker.pending() > 0, c.reloads) << before << " → " << model->reloadKey();
        // Finishes the load this row caused, so the next row starts with an empty queue.
        loadFully();
    }

    model->setShown(false);
    document(storeA, "d.pdf");
    refresh();
    worker.runAndDeliver();
    // The store now holds a.pdf, c.pdf and d.pdf, but the model keeps the 2 it loaded while it was
    // shown.
    EXPECT_EQ(model->stats()->totalDocuments, 2) << "off screen nothing new is applied";
    model->setShown(true);
    loadFully();
    EXPECT_EQ(model->stats()->totalDocuments, 3) << "coming on screen loads again";
}

TEST_F(DashboardViewModelTest, ARunWhoseKeyWasReplacedAppliesNothing) {
    model->setShown(true);
    // The spy is attached after the first load was queued but before anything ran, so it sees all
    // deliveries.
    QSignalSpy figures(model.get(), &DashboardViewModel::statsChanged);
    manager->isIndexing.set(true);  // a second run before the first has delivered
    // Both queued runs execute here. The first finds its key replaced and drops its result, so
    // statsChanged fires once and not twice.
    worker.runAndDeliver();
    EXPECT_EQ(figures.count(), 1) << "only the newer run applies";
    // Runs the tag step of the newer load; after it nothing may be left in the queue.
    worker.runAndDeliver();
    EXPECT_EQ(worker.pending(), 0u);
}

TEST(DashboardFiguresTest, CardsRowsAndChartInTwoLocales) {
    DashboardData::Statistics stats;
    stats.totalDocuments = 12345;
    stats.totalChunks = 12345;
    stats.totalTextCharacters = 1234567;
    stats.databaseBytes = 12'300'000;
    stats.embeddingDimensions = 384;
    stats.perProject = {{"p1", "One", 12345, 2, 12345, 3}};

    // The formatting follows the process-wide default locale, so the test sets it before each
    // group of checks and puts it back at the end. A locale left behind could change the results
    // of later tests in the same process.
    QLocale::setDefault(QLocale(QLocale::English, QLocale::UnitedStates));
    auto cards = DashboardViewModel::cardsFor(stats);
    ASSERT_EQ(cards.size(), 8u);
    // Documents are written without grouping and sections with it, so 12345 gives "12345" on one
    // card and "12,345" on another.
    const std::vector<std::pair<QString, QString>> expected{
        {"Documents", "12345"}, {"Q&A Pairs", "0"}, {"Sections", "12,345"},       {"Characters of Text", "1.2M"},
        {"Chats", "0"},         {"Messages", "0"},  {"Database Size", "12.3 MB"}, {"Vector Dimensions", "384"},
    };
    for (std::size_t i = 0; i < cards.size(); ++i) {
        EXPECT_EQ(cards[i].label, expected[i].first);
        EXPECT_EQ(cards[i].value, expected[i].second) << cards[i].label.toStdString();
    }
    EXPECT_EQ(cards[6].systemImage, "internaldrive");
    auto rows = DashboardViewModel::storeRowsFor(stats);
    ASSERT_EQ(rows.size(), 1u);
    // The last field keeps the chunk count as a number next to its formatted text.
    EXPECT_EQ(rows[0], (DashboardViewModel::StoreRow{"p1", "One", "12345", "2", "12,345", "3", 12345}));

    QLocale::setDefault(QLocale(QLocale::German, QLocale::Germany));
    EXPECT_EQ(DashboardViewModel::cardsFor(stats)[2].value, QStringLiteral("12.345"));
    EXPECT_EQ(DashboardViewModel::storeRowsFor(stats)[0].chunks, QStringLiteral("12.345"));
    QLocale::setDefault(QLocale::c());

    struct ChartCase {
        const char* what;
        std::size_t stores;
        std::int64_t chunks;
        bool shown;
        int height;
    };
    // A chart appears with two or more stores, or with a single one that has chunks. The heights
    // fit 30 plus 36 per store: 66 for one, 102 for two, 390 for ten. No stores count as one, and
    // the height is defined even where no chart is shown.
    const ChartCase charts[] = {
        {"no stores, no chunks", 0, 0, false, 66}, {"one store without chunks", 1, 0, false, 66},
        {"one store with chunks", 1, 5, true, 66}, {"two stores without chunks", 2, 0, true, 102},
        {"ten stores", 10, 0, true, 390},
    };
    for (const auto& c : charts) {
        SCOPED_TRACE(c.what);
        DashboardData::Statistics s;
        s.totalChunks = c.chunks;
        s.perProject.resize(c.stores);
        EXPECT_EQ(DashboardViewModel::showsChartFor(s), c.shown);
        EXPECT_EQ(DashboardViewModel::chartHeightFor(s), c.height);
    }
}

TEST_F(DashboardViewModelTest, ATagClickSetsThePendingTagBeforeThePost) {
    std::optional<std::string> seenPending;
    NotificationCenter::Object seenObject;
    int posts = 0;
    auto token = notifications.observe(AppNotifications::openProjectKnowledgeBase,
                                       [&](const NotificationCenter::Object& object) {
                                           ++posts;
                                           seenObject = object;
                                           seenPending = manager->pendingTagFilter();
                                       });
    model->openTag("tag-1");
    MainExecutor::shared().drain();
    EXPECT_EQ(posts, 1);
    EXPECT_EQ(seenObject, std::optional<std::string>("all-projects"));
    EXPECT_EQ(seenPending, std::optional<std::string>("tag-1"));
    // The observer holds references to local variables, while the notification centre belongs to
    // the fixture and outlives them.
    notifications.remove(token);
}

}  // namespace
}  // namespace kelvane::testing
