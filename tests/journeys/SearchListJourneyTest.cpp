// A journey through the store's search list: a document found by a word is removed from its
// hit's own menu, and the list shows only the hits of the documents still there.
#include "tests/journeys/Journey.h"
#include "tests/journeys/Steps.h"

#include <QAbstractItemView>
#include <QLineEdit>

#include <gtest/gtest.h>

#include <filesystem>

namespace kelvane::journeys {
namespace {

namespace fs = std::filesystem;

// Searches a store of two documents for a word both contain, removes one through its row's menu
// and waits for the list to follow. Both rows must be there before the removal, or a missing row
// afterwards would prove nothing. The file's disappearance and the list's update are awaited one
// after the other, each with its own time limit, so a failure tells which of the two did not
// happen.
TEST(Journeys, ADocumentRemovedFromTheSearchListLeavesIt) {
    Journey journey("search-list-removal");
    journey.skipFirstRun();
    journey.onXServer();
    if (::testing::Test::HasFailure()) return;
    const fs::path folder = journey.home() / "Bills";
    journey.run([&] {
        storeWithFiles(journey, folder,
                       {{"gas.txt", "The gas invoice for March."}, {"water.txt", "The water invoice for March."}});
        // A fatal assertion that fails inside a helper ends only that helper, so the journey has
        // to stop here by itself.
        if (::testing::Test::HasFatalFailure()) return;
        auto* search = journey.find<QLineEdit>(QStringLiteral("kb-search"));
        ASSERT_TRUE(search);
        journey.click(search);
        journey.type(search, QStringLiteral("invoice"));
        ASSERT_TRUE(Journey::waitFor(
            [&] {
                // The rows are read anew at each try, since the hits may come in one by one.
                const QStringList rows = listRows(journey);
                return rows.contains(QStringLiteral("gas.txt")) && rows.contains(QStringLiteral("water.txt"));
            },
            20000))
            << "the search shows: " << listRows(journey).join(QStringLiteral(", ")).toStdString();
        journey.picture("both-found");

        ASSERT_TRUE(chooseFromRowMenu(journey, QStringLiteral("gas.txt"), QStringLiteral("Remove …")));
        ASSERT_TRUE(journey.find(QStringLiteral("kb-delete-confirm"), 5000)) << "no question before the removal";
        journey.click(QStringLiteral("kb-delete-confirm"));
        EXPECT_TRUE(Journey::waitFor([&] { return !fs::exists(folder / "gas.txt"); }, 20000))
            << "the file was not moved to the Trash";
        EXPECT_TRUE(Journey::waitFor(
            [&] {
                const QStringList rows = listRows(journey);
                // The row of water.txt has to stay: an emptied list would also lack gas.txt.
                return !rows.contains(QStringLiteral("gas.txt")) && rows.contains(QStringLiteral("water.txt"));
            },
            10000))
            << "the search shows: " << listRows(journey).join(QStringLiteral(", ")).toStdString();
        // With the query still in the field, the shorter list is still a search result and not the
        // store's plain list of documents.
        EXPECT_EQ(search->text(), QStringLiteral("invoice")) << "the query went";
        journey.picture("one-left");
    });
}

}  // namespace
}  // namespace kelvane::journeys
