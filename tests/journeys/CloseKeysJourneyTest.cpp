// A journey with Esc: a drop-down opened in the settings window is closed by Esc and the
// window stays; the next Esc closes the window.
#include "tests/journeys/Journey.h"
#include "tests/journeys/Steps.h"
#include "tests/journeys/XServer.h"

#include <QAbstractItemView>
#include <QComboBox>
#include <QPointer>

#include <gtest/gtest.h>

namespace kelvane::journeys {
namespace {

// Two identical Esc presses must have different effects: the first may close only the open list,
// the second the settings window.
TEST(Journeys, EscWithADropDownOpenClosesTheDropDownAndNotItsWindow) {
    Journey journey("close-keys");
    journey.skipFirstRun();
    journey.onXServer();
    // A fatal assertion inside a helper returns only from that helper, so the test has to stop
    // itself here.
    if (::testing::Test::HasFailure()) return;
    journey.run([&] {
        auto* window = journey.mainWindow();
        ASSERT_TRUE(window);
        journey.key(window, Qt::Key_Comma, Qt::ControlModifier);
        // The settings window goes away when it is closed.
        QPointer<QWidget> settings = journey.find(QStringLiteral("settings"), 10000);
        ASSERT_TRUE(settings);
        QPointer<QComboBox> combo;
        ASSERT_TRUE(journey.waitFor(
            [&] {
                // Searched anew on each try. isVisibleTo passes over drop-downs under a hidden
                // parent inside the window, such as an unselected page.
                for (auto* candidate : settings->findChildren<QComboBox*>())
                    if (candidate->isVisibleTo(settings) && candidate->isEnabled()) {
                        combo = candidate;
                        return true;
                    }
                return false;
            },
            10000))
            << "the settings window shows no drop-down";
        journey.click(combo);
        ASSERT_TRUE(journey.waitFor([&] { return combo && combo->view()->isVisible(); }, 5000))
            << "the list did not open";
        journey.picture("drop-down-open");

        // The key names no target widget, unlike journey.key, so what is open decides who gets it.
        XServer::press("Escape");
        // A destroyed combo also ends this wait, so it passes even if the whole window went; the
        // check after the pause tells the two apart.
        ASSERT_TRUE(journey.waitFor([&] { return !combo || !combo->view()->isVisible(); }, 5000))
            << "the list stayed open";
        // Without this pause, a window that closes slightly later than its list would still count
        // as open.
        Journey::settle(500);
        ASSERT_TRUE(settings && settings->isVisible()) << "Esc for the list closed the settings window";
        journey.picture("drop-down-closed");

        XServer::press("Escape");
        EXPECT_TRUE(journey.waitFor([&] { return !settings || !settings->isVisible(); }, 5000))
            << "the next Esc did not close the settings window";
    });
}

}  // namespace
}  // namespace kelvane::journeys
