// Journeys to popovers of controls at the screen's edge: the window fills the screen, so the
// header's help has no room above its button and the chat's context details none below the bar.
// The search syntax popover's preview of a long query shows whole lines as it follows the typing.
#include "tests/journeys/Journey.h"
#include "tests/journeys/Steps.h"

#include <QCursor>
#include <QScreen>
#include <QWidget>

#include <QLabel>
#include <QLineEdit>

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
        // The button moves once as a longer text of the next phase comes: a click that came
        // just then finds it beside the pointer, and a user clicks it again where it is now.
        const auto helpShown = [&] { return journey.visible(QStringLiteral("kb-progress-help-popover")) != nullptr; };
        if (!Journey::waitFor(helpShown, 3000)) {
            QWidget* help = journey.visible(QStringLiteral("kb-progress-help"));
            if (help && !help->rect().contains(help->mapFromGlobal(QCursor::pos()))) journey.click(help);
        }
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
        // Whatever phase it shows by now (the analysis follows the reading), every line of it
        // has the height its words need: none is squeezed over the next.
        ASSERT_TRUE(
            Journey::waitFor([&] { return journey.visible(QStringLiteral("kb-progress-phase-analysis")); }, 60000))
            << "the help never shows the analysis";
        Journey::settle(300);
        journey.picture("help-analysis");
        for (auto* label : popover->findChildren<QLabel*>()) {
            if (!label->isVisible() || !label->wordWrap() || label->text().isEmpty()) continue;
            EXPECT_GE(label->height(), label->heightForWidth(label->width()))
                << "squeezed: " << label->text().toStdString();
        }
    });
}

// The chat's context bar sits above its input row, at the foot of a window that fills the
// screen: its details open above it, whole.
TEST(Journeys, TheChatsContextDetailsOfAFullScreenWindowAreShownWhole) {
    Journey journey("context-details-on-screen");
    journey.onXServer();
    journey.skipFirstRun();
    journey.run([&] {
        storeWithFiles(journey, journey.home() / "House",
                       {{"lease.txt", "The lease of the flat runs until the end of March 2028."}});
        if (::testing::Test::HasFatalFailure()) return;
        journey.click(QStringLiteral("kb-new-chat"));
        QWidget* input = journey.find(QStringLiteral("chat-input"));
        ASSERT_TRUE(input) << "the new chat did not open";
        journey.mainWindow()->showMaximized();
        const auto atTheFoot = [&journey] {
            QWidget* bar = journey.visible(QStringLiteral("chat-context-bar"));
            return bar &&
                   bar->mapToGlobal(QPoint(0, bar->height())).y() > bar->screen()->availableGeometry().bottom() - 200;
        };
        ASSERT_TRUE(Journey::waitFor(atTheFoot, 30000))
            << "no context bar at the foot of a window that fills the screen";
        Journey::settle(300);
        journey.click(QStringLiteral("chat-context-bar"));
        QWidget* details = journey.find(QStringLiteral("chat-context-details"));
        ASSERT_TRUE(details) << "the context details did not open";
        journey.picture("details-open");
        const QRect free = details->screen()->availableGeometry();
        const QRect shown = details->frameGeometry();
        EXPECT_TRUE(free.contains(shown))
            << "the details stand at " << shown.x() << "," << shown.y() << " " << shown.width() << "x" << shown.height()
            << " on a screen of " << free.width() << "x" << free.height();
    });
}

TEST(Journeys, TheSearchSyntaxPreviewOfALongQueryShowsWholeLines) {
    Journey journey("search-syntax-preview");
    journey.onXServer();
    journey.skipFirstRun();
    journey.run([&] {
        storeWithFiles(journey, journey.home() / "Letters", {{"lease.txt", "A letter about the lease of the flat."}});
        if (::testing::Test::HasFatalFailure()) return;
        journey.click(QStringLiteral("kb-search-syntax-button"));
        QWidget* popover = journey.find(QStringLiteral("kb-search-syntax"));
        ASSERT_TRUE(popover) << "the search syntax did not open";
        auto* words = popover->findChild<QLineEdit*>(QStringLiteral("allWords"));
        ASSERT_TRUE(words);
        // More words than the preview's two lines hold.
        journey.type(words, QStringLiteral("alpha bravo charlie delta echo foxtrot golf hotel india juliet kilo lima "
                                           "mike november oscar papa quebec romeo sierra tango uniform victor"));
        auto* preview = popover->findChild<QLabel*>(QStringLiteral("preview"));
        ASSERT_TRUE(preview && preview->isVisible()) << "no preview";
        Journey::settle(200);
        journey.picture("long-preview");
        EXPECT_GE(preview->height(), preview->heightForWidth(preview->width()))
            << "the preview's lines are cut: " << preview->height() << " of "
            << preview->heightForWidth(preview->width()) << " pixels";
        const int lines = preview->height() / preview->fontMetrics().lineSpacing();
        EXPECT_LE(lines, 2) << "the preview shows " << lines << " lines";
        EXPECT_TRUE(preview->text().endsWith(QChar(0x2026)))
            << "what does not fit is not marked: " << preview->text().toStdString();
    });
}

}  // namespace
}  // namespace kelvane::journeys
