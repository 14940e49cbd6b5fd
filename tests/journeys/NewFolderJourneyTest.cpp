// A journey through "+ New" → "New Folder" in a store bound to a folder: the folder shows in the
// list at once, exists as a directory, and is still there, as a row and on disk, after the
// program is quit and started again on the same data folder (whose start runs a folder pass);
// a second New Folder of the same name beside it is refused with a sentence.
#include "tests/journeys/Journey.h"
#include "tests/journeys/Steps.h"

#include <QAbstractItemView>
#include <QLineEdit>

#include <gtest/gtest.h>

#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <string>

namespace kelvane::journeys {
namespace {

namespace fs = std::filesystem;

constexpr const char* firstStart = "KELVANE_JOURNEY_NEW_FOLDER_HOME";

// The first start: a bound store with one file, then a New Folder; the program then quits.
void makeTheFolder(const fs::path& home) {
    Journey journey("new-folder-first-start", home);
    journey.skipFirstRun();
    journey.onXServer();
    if (::testing::Test::HasFailure()) return;
    journey.run([&] {
        storeWithFiles(journey, home / "Household", {{"boiler.txt", "The boiler service is due in October."}});
        if (::testing::Test::HasFatalFailure()) return;
        journey.choose(QStringLiteral("kb-add-menu"), QStringLiteral("kb-new-folder"));
        auto* name = journey.find<QLineEdit>(QStringLiteral("kb-folder-name"));
        ASSERT_TRUE(name) << "New Folder opened no sheet";
        name->selectAll();
        journey.type(name, QStringLiteral("Invoices"));
        journey.picture("folder-named");
        journey.click(QStringLiteral("kb-folder-confirm"));
        // At once: long before the next folder pass.
        EXPECT_TRUE(Journey::waitFor([&] { return listRows(journey).contains(QStringLiteral("Invoices")); }, 5000))
            << "the rows: " << listRows(journey).join(QStringLiteral(", ")).toStdString();
        EXPECT_TRUE(fs::is_directory(home / "Household" / "Invoices"));
        journey.picture("folder-made");
        // A second folder of that name beside it is refused with a sentence, and none is made.
        journey.choose(QStringLiteral("kb-add-menu"), QStringLiteral("kb-new-folder"));
        auto* again = journey.find<QLineEdit>(QStringLiteral("kb-folder-name"));
        ASSERT_TRUE(again) << "New Folder opened no sheet the second time";
        again->selectAll();
        journey.type(again, QStringLiteral("Invoices"));
        journey.click(QStringLiteral("kb-folder-confirm"));
        EXPECT_TRUE(
            journey.findText(QStringLiteral("There is already a folder named \u201CInvoices\u201D here."), 5000))
            << "the refusal is not shown";
        EXPECT_EQ(listRows(journey).count(QStringLiteral("Invoices")), 1)
            << "the rows: " << listRows(journey).join(QStringLiteral(", ")).toStdString();
        journey.picture("folder-name-taken");
        if (::testing::Test::HasFailure()) return;
        std::ofstream(home / "made-the-folder") << "made\n";
    });
}

TEST(Journeys, ANewFolderOfABoundStoreShowsAtOnceAndIsThereAfterARestart) {
    if (const char* home = std::getenv(firstStart)) {
        makeTheFolder(home);
        return;
    }
    Journey journey("new-folder");
    const std::string self = std::string("Journeys.") + ::testing::UnitTest::GetInstance()->current_test_info()->name();
    const int status = runAgain(self, {{firstStart, journey.home().string()}}, 180);
    ASSERT_EQ(status, 0) << "the first start failed or ended early";
    ASSERT_TRUE(fs::exists(journey.home() / "made-the-folder")) << "the first start made no folder";

    journey.skipFirstRun();
    journey.onXServer();
    if (::testing::Test::HasFailure()) return;
    journey.run([&] {
        journey.click(QStringLiteral("mode-knowledge"));
        pastTheIntroduction(journey);
        ASSERT_TRUE(journey.findText(QStringLiteral("Household"), 15000)) << "the store is gone";
        if (!journey.visible(QStringLiteral("kb-add-menu"))) {
            EXPECT_TRUE(clickStoreRow(journey, QStringLiteral("Household"), QStringLiteral("Document Store")));
        }
        EXPECT_TRUE(Journey::waitFor([&] { return listRows(journey).contains(QStringLiteral("boiler.txt")); }, 30000))
            << "the rows: " << listRows(journey).join(QStringLiteral(", ")).toStdString();
        // The start's folder pass has looked at the folder by now; the empty folder stays.
        Journey::settle(4000);
        EXPECT_TRUE(listRows(journey).contains(QStringLiteral("Invoices")))
            << "the rows: " << listRows(journey).join(QStringLiteral(", ")).toStdString();
        EXPECT_TRUE(fs::is_directory(journey.home() / "Household" / "Invoices"));
        journey.picture("started-again");
    });
}

}  // namespace
}  // namespace kelvane::journeys
