// A user whose environment is Arabic (Egypt), whose locale writes its own digits: a copy of a
// file made in the store's folder, as a file manager names it, is the store's duplicate, and
// the list of all stores shows the content once under the original's name, as its own store
// does; the panel's date stands beside the sizes in the same, Latin, digits.
#include "tests/journeys/Journey.h"
#include "tests/journeys/Steps.h"

#include <QAbstractItemView>
#include <QApplication>
#include <QLabel>

#include <gtest/gtest.h>

#include <cstdlib>
#include <filesystem>
#include <stdlib.h>
#include <string>

namespace kelvane::journeys {
namespace {

namespace fs = std::filesystem;

constexpr const char* arabicStart = "KELVANE_JOURNEY_ARABIC_START";

// Arabic-Indic, Extended Arabic-Indic, Devanagari and Bengali digits.
bool hasOtherDigits(const QString& text) {
    for (const QChar c : text) {
        const auto u = c.unicode();
        if ((u >= 0x0660 && u <= 0x0669) || (u >= 0x06F0 && u <= 0x06F9) || (u >= 0x0966 && u <= 0x096F) ||
            (u >= 0x09E6 && u <= 0x09EF))
            return true;
    }
    return false;
}

// The texts of every visible label of the program's windows.
QStringList shownLabels() {
    QStringList out;
    for (auto* window : QApplication::topLevelWidgets()) {
        if (!window->isVisible()) continue;
        for (auto* label : window->findChildren<QLabel*>())
            if (label->isVisible() && !label->text().isEmpty()) out << label->text();
    }
    return out;
}

void copyOverAllStores() {
    Journey journey("all-stores-copy");
    journey.skipFirstRun();
    // The journey's start reads the windows in English; the locale is the one given.
    unsetenv("LC_ALL");
    journey.onXServer();
    if (::testing::Test::HasFailure()) return;
    journey.run([&] {
        const fs::path folder = journey.home() / "Papers";
        storeWithFiles(journey, folder, {{"beta.txt", "The ferry to the island leaves at seven."}});
        if (::testing::Test::HasFatalFailure()) return;
        ASSERT_TRUE(Journey::waitFor([&] { return fs::exists(folder / "beta.txt"); }, 20000));
        // The file manager's copy, beside the original.
        fs::copy_file(folder / "beta.txt", folder / "beta copy.txt");
        ASSERT_TRUE(Journey::waitFor([&] { return rowOf(documentList(journey), "beta copy.txt").isValid(); }, 30000))
            << "the store lists no copy";
        EXPECT_TRUE(rowOf(documentList(journey), "beta.txt").isValid());
        journey.picture("store-with-copy");

        ASSERT_TRUE(Journey::waitFor(
            [&] {
                return clickStoreRow(journey, QStringLiteral("All Knowledge Stores"), QStringLiteral("Document Store"));
            },
            10000))
            << "the sidebar shows no documents of all stores";
        ASSERT_TRUE(Journey::waitFor([&] { return rowOf(documentList(journey), "beta.txt").isValid(); }, 20000))
            << "all stores do not list the original under its name";
        EXPECT_EQ(rowsNamed(documentList(journey), "beta copy.txt"), 0) << "the copy stands for the original";
        journey.picture("all-stores");

        // The panel of the row: its size and its date in one kind of digits.
        auto* list = documentList(journey);
        const QModelIndex row = rowOf(list, "beta.txt");
        ASSERT_TRUE(row.isValid());
        const QRect rect = list->visualRect(row);
        journey.clickAt(list->viewport(), QPoint(rect.left() + rect.width() / 3, rect.center().y()));
        ASSERT_TRUE(
            Journey::waitFor([&] { return shownLabels().join('\n').contains(QStringLiteral(" bytes")); }, 10000))
            << shownLabels().join('\n').toStdString();
        journey.picture("panel");
        for (const QString& text : shownLabels()) EXPECT_FALSE(hasOtherDigits(text)) << text.toStdString();
    });
}

TEST(Journeys, AllStoresShowACopysOriginalByItsNameInOneKindOfDigits) {
    if (std::getenv(arabicStart)) {
        copyOverAllStores();
        return;
    }
    // ICU and Qt read the locale from the environment; the C library keeps its own.
    const std::string self = std::string("Journeys.") + ::testing::UnitTest::GetInstance()->current_test_info()->name();
    const int status = runAgain(self, {{arabicStart, "1"}, {"LANG", "ar_EG.UTF-8"}}, 240);
    EXPECT_EQ(status, 0) << "the start in an Arabic environment failed (its output is above)";
}

}  // namespace
}  // namespace kelvane::journeys
