// The request-log retention in the settings window, typed as a user types: a typo is refused
// with a sentence and a number beyond the bound is kept to it, and the field shows what is stored.
#include "tests/journeys/Journey.h"
#include "tests/journeys/Steps.h"

#include "Kelvane/window/ui/MainWindow.h"
#include "KelvaneCore/services/SettingsKeys.h"
#include "KelvaneCore/services/SettingsStore.h"

#include <QLabel>
#include <QLineEdit>
#include <QListView>

#include <gtest/gtest.h>

namespace kelvane::journeys {
namespace {

// Types two entries into the request-log days field, first one that is no number and then one far
// too large, and compares the field, the stored setting and the refusal line after each. The order
// matters: the typo comes while nothing is stored, so the second entry is the first to write a
// value, and it must also clear the sentence the typo left. The field is reached through the
// settings window's sidebar, so all later steps depend on that page being open.
TEST(Journeys, ARetentionRowRefusesATypoAndKeepsANumberToItsBound) {
    Journey journey("retention");
    journey.skipFirstRun();
    journey.onXServer();
    if (::testing::Test::HasFailure()) return;
    journey.run([&] {
        journey.key(journey.mainWindow(), Qt::Key_Comma, Qt::ControlModifier);
        auto* settings = journey.find(QStringLiteral("settings"));
        ASSERT_TRUE(settings);
        auto* sidebar = journey.find<QListView>(QStringLiteral("settings-sidebar"));
        ASSERT_TRUE(sidebar);
        for (int row = 0; row < sidebar->model()->rowCount(); ++row) {
            const QModelIndex index = sidebar->model()->index(row, 0);
            // The row is found by the name it shows, so a new order of the sidebar's pages does no
            // harm, but a renamed page ends in the "no HTTP interface page" failure below.
            if (index.data().toString() != QStringLiteral("HTTP Interface")) continue;
            sidebar->scrollTo(index);
            journey.clickAt(sidebar->viewport(), sidebar->visualRect(index).center());
        }
        auto* days = journey.find<QLineEdit>(QStringLiteral("api-log-days"));
        ASSERT_TRUE(days) << "no HTTP interface page";
        EXPECT_EQ(days->text(), QStringLiteral("30"));
        // Both helpers look again at each call, so a value or sentence that changes between two
        // checks is seen.
        const auto stored = [] { return SettingsStore::standard().object(SettingsKeys::apiLogRetentionDays); };
        const auto refusal = [&] {
            auto* line = qobject_cast<QLabel*>(journey.visible(QStringLiteral("api-log-retention-refusal")));
            return line ? line->text() : QString();
        };

        days->selectAll();
        journey.type(days, QStringLiteral("12abc"));
        journey.key(days, Qt::Key_Return);
        EXPECT_TRUE(Journey::waitFor([&] { return !refusal().isEmpty(); }, 5000)) << "no sentence for the typo";
        EXPECT_EQ(refusal(), QStringLiteral("\u201C12abc\u201D is not a whole number, so \u201CKeep recorded requests "
                                            "for (days)\u201D keeps its value."));
        EXPECT_EQ(days->text(), QStringLiteral("30"));
        // Nothing is stored even now: the 30 in the field is what it shows without a stored value.
        EXPECT_FALSE(stored());
        journey.picture("typo-refused");

        days->selectAll();
        // Ten digits are more than a 32-bit integer holds (at most 2147483647), so the entry tests
        // reading a huge number as well as the bound of 365.
        journey.type(days, QStringLiteral("9999999999"));
        journey.key(days, Qt::Key_Return);
        EXPECT_TRUE(Journey::waitFor([&] { return days->text() == QStringLiteral("365"); }, 5000))
            << "the field shows " << days->text().toStdString();
        EXPECT_EQ(stored(), nlohmann::json(365));
        EXPECT_TRUE(refusal().isEmpty());
        journey.picture("kept-to-its-bound");
        journey.key(settings, Qt::Key_Escape);
    });
}

}  // namespace
}  // namespace kelvane::journeys
