// A journey to a popover of a control at the screen's edge: the store window fills the screen,
// so the header's help for the work in progress has no room above its button.
#include "tests/journeys/Journey.h"
#include "tests/journeys/Steps.h"

#include <QScreen>
#include <QWidget>

#include <gtest/gtest.h>

#include <filesystem>
#include <string>
#include <utility>
#include <vector>

namespace kelvane::journeys {
namespace {

namespace fs = std::filesystem;

TEST(Journeys, TheHelpForTheWorkInProgressOfAFullScreenStoreWindowIsShownWhole) {
    Journey journey("progress-help-on-screen");
    journey.onXServer();
    journey.skipFirstRun();
    // The model thinks until the popover was looked at, so the analysis stays in progress.
    journey.model().holdChats(true);
    struct LetGo {
        Journey& journey;
        ~LetGo() { journey.model().holdChats(false); }
    } letGo{journey};
    journey.run([&] {
        std::vector<std::pair<std::string, std::string>> files;
        for (int i = 1; i <= 3; ++i)
            files.emplace_back("letter " + std::to_string(i) + ".txt",
                               "A letter about the lease of the flat, number " + std::to_string(i) + ".");
        storeWithFiles(journey, journey.home() / "Letters", files);
        if (::testing::Test::HasFatalFailure()) return;
        journey.mainWindow()->showMaximized();
        // The header's pieces are made again as the work moves on: each look finds them anew.
        const auto nearTheTop = [&journey] {
            QWidget* help = journey.visible(QStringLiteral("kb-progress-help"));
            return help && help->mapToGlobal(QPoint(0, 0)).y() < help->screen()->availableGeometry().top() + 200;
        };
        ASSERT_TRUE(Journey::waitFor(nearTheTop, 60000))
            << "no help beside the work in progress at the top of a window that fills the screen";
        Journey::settle(300);
        journey.click(QStringLiteral("kb-progress-help"));
        QWidget* popover = journey.find(QStringLiteral("kb-progress-help-popover"));
        ASSERT_TRUE(popover) << "the help did not open";
        journey.picture("help-open");
        const QRect free = popover->screen()->availableGeometry();
        const QRect shown = popover->frameGeometry();
        EXPECT_TRUE(free.contains(shown))
            << "the help stands at " << shown.x() << "," << shown.y() << " " << shown.width() << "x" << shown.height()
            << " on a screen of " << free.width() << "x" << free.height();
        if (QWidget* help = journey.visible(QStringLiteral("kb-progress-help"))) {
            EXPECT_GT(shown.top(), help->mapToGlobal(help->rect().center()).y()) << "not below its button";
        }
    });
}

}  // namespace
}  // namespace kelvane::journeys
