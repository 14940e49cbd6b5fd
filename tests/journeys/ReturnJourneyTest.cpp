// Quitting by closing the last window, then starting again on the same data folder: the store,
// its document and its chat are there as they were left.
#include "tests/journeys/Journey.h"
#include "tests/journeys/Steps.h"

#include "Kelvane/window/WindowSession.h"
#include "Kelvane/window/ui/MainWindow.h"
#include "KelvaneCore/services/CoreIdentity.h"
#include "KelvaneCore/services/SettingsKeys.h"
#include "KelvaneCore/services/SettingsStore.h"

#include "platform/paths/Paths.h"

#include <QApplication>
#include <QLabel>

#include <gtest/gtest.h>

#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <string>

namespace kelvane::journeys {
namespace {

namespace fs = std::filesystem;

constexpr const char* firstStart = "KELVANE_JOURNEY_FIRST_START";
const QString question = QStringLiteral("What does the landlord raise the rent to?");

// The first start: a store with a document and a chat, then the last window is closed.
void startAndCloseTheWindow(const fs::path& home) {
    Journey journey("return-first-start", home);
    journey.skipFirstRun();
    // Keeping running in the tray takes the tray icon as well: with it off, closing quits.
    SettingsStore::standard().set(SettingsKeys::menuBarOnlyMode, true);
    SettingsStore::standard().set(SettingsKeys::menuBarIconEnabled, false);
    journey.run([&] {
        storeWithFiles(journey, home / "Letters",
                       {{"rent letter.txt", "The landlord raises the rent to 910 euros from May."},
                        {"water bill.txt", "The water bill for the flat is 31 euros a month."}});
        if (::testing::Test::HasFatalFailure()) return;
        journey.click(QStringLiteral("kb-new-chat"));
        auto* input = journey.find(QStringLiteral("chat-input"));
        ASSERT_TRUE(input) << "New Chat opened no chat";
        journey.type(input, question);
        journey.key(input, Qt::Key_Return);
        ASSERT_TRUE(Journey::waitFor([&] { return chatTexts(journey).contains(QStringLiteral("910 euros")); }, 30000))
            << chatTexts(journey).toStdString();
        journey.picture("before-closing");
        if (::testing::Test::HasFailure()) return;
        std::ofstream(home / "closed-the-window") << "closed\n";
        // File → Close Window by its keys: the last window closes as its title bar's button
        // closes it, by the close rule.
        journey.key(journey.mainWindow(), Qt::Key_W, Qt::ControlModifier);
        // The quit ends this process; still here means the program kept running.
        Journey::waitFor([] { return false; }, 10000);
        ADD_FAILURE() << "closing the last window did not quit the program";
        journey.picture("still-running");
    });
}

// ---- 9. Quit and come back ----
TEST(Journeys, ClosingTheLastWindowQuitsAndTheNextStartShowsTheStoreItsDocumentsAndTheChat) {
    if (const char* home = std::getenv(firstStart)) {
        startAndCloseTheWindow(home);
        return;
    }
    Journey journey("return");
    const std::string self = std::string("Journeys.") + ::testing::UnitTest::GetInstance()->current_test_info()->name();
    const int status = runAgain(self, {{firstStart, journey.home().string()}}, 120);
    ASSERT_TRUE(fs::exists(journey.home() / "closed-the-window")) << "the first start did not get to close its window";
    ASSERT_EQ(status, 0) << "the first start did not end by itself after its last window closed";
    // The window it closed is the session the next start takes.
    {
        // Read from the file the first start wrote (this process's settings are older).
        const SettingsStore written(platform::Paths::settingsFolder() / (CoreIdentity::bundleIdentifier() + ".json"),
                                    nullptr);
        const auto session = written.object(WindowSession::key);
        ASSERT_TRUE(session && session->is_string()) << "no window session was saved";
        EXPECT_NE(session->get<std::string>(), "[]") << "closing the last window saved no window";
        EXPECT_NE(session->get<std::string>().find("target"), std::string::npos) << session->get<std::string>();
    }

    journey.skipFirstRun();
    journey.run([&] {
        journey.click(QStringLiteral("mode-knowledge"));
        pastTheIntroduction(journey);
        EXPECT_TRUE(journey.findText(QStringLiteral("Letters"), 15000)) << "the store is gone";
        journey.picture("started-again");
        // Its documents, in its document store.
        if (!journey.visible(QStringLiteral("kb-add-menu"))) {
            EXPECT_TRUE(clickStoreRow(journey, QStringLiteral("Letters"), QStringLiteral("Document Store")));
        }
        EXPECT_TRUE(journey.findText(QStringLiteral("rent letter.txt"), 15000));
        EXPECT_TRUE(journey.findText(QStringLiteral("water bill.txt"), 15000));
        journey.picture("documents");
        // The chat with its question and answer.
        QWidget* row = nullptr;
        // Named after its first question, shortened.
        ASSERT_TRUE(Journey::waitFor(
            [&] { return (row = chatRow(QStringLiteral("What does the landlord raise the rent"))) != nullptr; }, 10000))
            << "the chat is not in the sidebar";
        journey.click(row);
        EXPECT_TRUE(Journey::waitFor(
            [&] {
                const QString shown = chatTexts(journey);
                return shown.contains(question) && shown.contains(QStringLiteral("910 euros"));
            },
            10000))
            << chatTexts(journey).toStdString();
        journey.picture("chat");
    });
}

}  // namespace
}  // namespace kelvane::journeys
