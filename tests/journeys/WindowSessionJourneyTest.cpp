// A window kept from the last run on a screen that is gone (a monitor unplugged since) comes
// back on the screen there is, where its title bar can be taken hold of.
#include "tests/journeys/Journey.h"
#include "tests/journeys/XServer.h"

#include "Kelvane/window/WindowSession.h"
#include "Kelvane/window/ui/MainWindow.h"
#include "KelvaneCore/services/SettingsStore.h"

#include <QGuiApplication>
#include <QScreen>

#include <gtest/gtest.h>

#include <string>

namespace kelvane::journeys {
namespace {

TEST(Journeys, AWindowKeptOnAScreenThatIsGoneComesBackOnTheScreenThereIs) {
    Journey journey("window-on-a-gone-screen");
    journey.skipFirstRun();
    journey.onXServer();
    if (::testing::Test::HasFailure()) return;
    // Right of the screen, where a second monitor stood.
    SettingsStore::standard().set(
        WindowSession::key,
        std::string(R"([{"frame":[[5200.0,140.0],[900.0,620.0]],"target":{"id":"27291215-2B23-4684-9895-)"
                    R"(8BC12C033DF2","selection":{"overview":{}},"sidebarVisible":true,"tab":"chat"}}])"));
    journey.run([&] {
        auto* window = journey.mainWindow();
        ASSERT_TRUE(window);
        const QRect screen = QGuiApplication::primaryScreen()->availableGeometry();
        // The kept frame comes a moment after the window shows: its size tells it came.
        ASSERT_TRUE(Journey::waitFor([&] { return window->frameGeometry().size() == QSize(900, 620); }, 20000))
            << "the kept frame did not come: " << window->frameGeometry().width() << "x"
            << window->frameGeometry().height();
        Journey::settle(300);
        const bool onScreen = screen.contains(window->frameGeometry());
        journey.picture("restored");
        EXPECT_TRUE(onScreen) << "the window lies at " << window->frameGeometry().x() << ","
                              << window->frameGeometry().y() << " " << window->frameGeometry().width() << "x"
                              << window->frameGeometry().height() << ", the screen is " << screen.width() << "x"
                              << screen.height();
    });
}

}  // namespace
}  // namespace kelvane::journeys
