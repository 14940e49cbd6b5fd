// A journey through a file that another program deletes from a store's folder: its row stays,
// dimmed, with the "Missing" chip that says since when it is missing and when it will be
// removed; "Remove Missing" says how many entries it removes and removes that one alone.
#include "tests/journeys/Journey.h"
#include "tests/journeys/Steps.h"

#include "KelvaneCore/store/KnowledgeBaseStore.h"

#include <QAbstractButton>
#include <QAbstractItemView>
#include <QDate>
#include <QProcess>

#include <gtest/gtest.h>

#include <filesystem>
#include <string>

namespace kelvane::journeys {
namespace {

namespace fs = std::filesystem;

// What the row showing `name` says beside its name and below it, as a screen reader hears it.
QString rowSays(Journey& journey, const QString& name) {
    const QModelIndex index = rowOf(documentList(journey), name);
    return index.isValid() ? index.data(Qt::AccessibleDescriptionRole).toString() : QString();
}

int storedNamed(const std::string& name) {
    int n = 0;
    for (const auto& d : KnowledgeBaseStore::shared().listDocuments(std::nullopt, KBSourceType::document))
        n += d.filename == name;
    return n;
}

TEST(Journeys, AFileDeletedFromTheStoresFolderShowsAsMissingUntilRemoveMissingRemovesIt) {
    Journey journey("missing-file");
    journey.skipFirstRun();
    journey.onXServer();
    if (::testing::Test::HasFailure()) return;
    journey.run([&] {
        const fs::path folder = journey.home() / "Household";
        storeWithFiles(journey, folder,
                       {{"boiler.txt", "The boiler service is due in October."},
                        {"lease.txt", "The lease of the flat runs until March."}});
        if (::testing::Test::HasFatalFailure()) return;
        ASSERT_TRUE(Journey::waitFor([&] { return fs::exists(folder / "lease.txt"); }, 20000))
            << "the import put no file into the store's folder";

        // Another program deletes the file.
        ASSERT_EQ(QProcess::execute(QStringLiteral("rm"), {QString::fromStdString((folder / "lease.txt").string())}),
                  0);
        const QDate removal = QDate::currentDate().addDays(7);
        EXPECT_TRUE(Journey::waitFor(
            [&] { return rowSays(journey, QStringLiteral("lease.txt")).startsWith(QStringLiteral("Missing: ")); },
            30000))
            << "the row says: " << rowSays(journey, QStringLiteral("lease.txt")).toStdString();
        const QString said = rowSays(journey, QStringLiteral("lease.txt"));
        EXPECT_TRUE(said.contains(QStringLiteral("missing since "))) << said.toStdString();
        const auto removedOn = said.indexOf(QStringLiteral(" – removed on "));
        ASSERT_GE(removedOn, 0) << said.toStdString();
        EXPECT_TRUE(namesDay(said.mid(removedOn), removal)) << said.toStdString();
        EXPECT_FALSE(rowSays(journey, QStringLiteral("boiler.txt")).contains(QStringLiteral("Missing")));
        auto* remove = journey.find<QAbstractButton>(QStringLiteral("kb-remove-missing"), 10000);
        ASSERT_TRUE(remove) << "the header offers no Remove Missing";
        EXPECT_TRUE(Journey::waitFor([&] { return remove->text() == QStringLiteral("Remove Missing (1)"); }, 10000))
            << remove->text().toStdString();
        journey.picture("missing-row");

        journey.click(remove);
        auto* run = journey.find<QAbstractButton>(QStringLiteral("aufraeumen-ausfuehren"), 10000);
        ASSERT_TRUE(run) << "Remove Missing opened no sheet";
        EXPECT_EQ(run->text(), QStringLiteral("Remove 1 entry"));
        EXPECT_TRUE(journey.findText(QStringLiteral("lease.txt"), 3000)) << "the sheet does not name the file";
        journey.picture("remove-missing");
        journey.click(run);

        EXPECT_TRUE(Journey::waitFor([&] { return storedNamed("lease.txt") == 0; }, 20000))
            << "the missing entry is still stored";
        EXPECT_TRUE(Journey::waitFor(
            [&] { return !rowOf(documentList(journey), QStringLiteral("lease.txt")).isValid(); }, 10000))
            << "the missing row is still listed";
        EXPECT_TRUE(Journey::waitFor([&] { return !journey.visible(QStringLiteral("kb-remove-missing")); }, 10000))
            << "Remove Missing is still offered";
        EXPECT_EQ(storedNamed("boiler.txt"), 1) << "the file that is there went too";
        EXPECT_TRUE(rowOf(documentList(journey), QStringLiteral("boiler.txt")).isValid());
        journey.picture("missing-removed");
    });
}

}  // namespace
}  // namespace kelvane::journeys
