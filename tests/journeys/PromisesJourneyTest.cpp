// Two promises of the window: the folder offer's "Later" asks again at the next start, though
// that start restores the window straight into Knowledge Stores & Chat; and the Stop button of
// a streaming answer stays where it is, beside the input, however long the text grows.
#include "tests/journeys/Journey.h"
#include "tests/support/StoredNames.h"
#include "tests/journeys/Steps.h"

#include "Kelvane/window/ui/MainWindow.h"
#include "KelvaneCore/services/SettingsKeys.h"
#include "KelvaneCore/services/SettingsStore.h"
#include "KelvaneCore/store/KnowledgeBaseStore.h"

#include <QAbstractButton>
#include <QLabel>
#include <QPushButton>

#include <gtest/gtest.h>

#include <chrono>
#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <string>

namespace kelvane::journeys {
namespace {

namespace fs = std::filesystem;

constexpr const char* firstStart = "KELVANE_JOURNEY_FOLDER_OFFER_FIRST_START";

// A store without a folder, as an earlier version (or `POST /admin/documents`) leaves one.
void storeWithoutFolder() {
    KnowledgeBaseStore store(KnowledgeBaseStore::resolvedDataDirectory());
    store.openIfNeeded();
    const std::string projectId = KnowledgeBaseStore::makeUUID();
    store.createProject(projectId, kelvane::testing::storeName("Old Letters"));
    const std::string id = KnowledgeBaseStore::makeUUID();
    store.addDocument(id, projectId, kelvane::testing::storedName("Letter.txt"), KBSourceType::document, 120, "",
                      std::nullopt, std::nullopt, std::chrono::system_clock::now() - std::chrono::hours(24));
    store.insertChunks(id, projectId, {{0, std::nullopt, "A letter about the delivery of week 3.", {}}}, {});
}

QPushButton* laterButton(Journey& journey) {
    QWidget* sheet = journey.visible(QStringLiteral("folder-migration-sheet"));
    if (!sheet) return nullptr;
    for (auto* button : sheet->findChildren<QPushButton*>(QStringLiteral("migration-close")))
        if (button->isVisible() && shownText(button) == QStringLiteral("Later")) return button;
    return nullptr;
}

// The first start: the offer comes with the switch into Knowledge Stores & Chat; "Later", and
// the window is closed in that view, which the next start restores.
void offerLaterAndClose(const fs::path& home) {
    Journey journey("folder-offer-first-start", home);
    storeWithoutFolder();
    journey.skipFirstRun();
    // Keeping running in the tray takes the tray icon as well: with it off, closing quits.
    SettingsStore::standard().set(SettingsKeys::menuBarOnlyMode, true);
    SettingsStore::standard().set(SettingsKeys::menuBarIconEnabled, false);
    journey.run([&] {
        journey.click(QStringLiteral("mode-knowledge"));
        pastTheIntroduction(journey);
        ASSERT_TRUE(Journey::waitFor([&] { return laterButton(journey) != nullptr; }, 15000))
            << "the first start offered no folder";
        journey.picture("folder-offer");
        journey.click(laterButton(journey));
        ASSERT_TRUE(Journey::waitFor([&] { return !journey.visible(QStringLiteral("folder-migration-sheet")); }, 5000));
        std::ofstream(home / "said-later") << "later\n";
        journey.key(journey.mainWindow(), Qt::Key_W, Qt::ControlModifier);
        Journey::waitFor([] { return false; }, 10000);
        ADD_FAILURE() << "closing the last window did not quit the program";
    });
}

// The second start comes back in Knowledge Stores & Chat and asks, before any click; after its
// "Later" neither the store's page nor a round through Document Processing asks again.
TEST(Journeys, LaterAsksAgainAtTheNextStartThatRestoresTheChatView) {
    if (const char* home = std::getenv(firstStart)) {
        offerLaterAndClose(home);
        return;
    }
    Journey journey("folder-offer-next-start");
    const std::string self = std::string("Journeys.") + ::testing::UnitTest::GetInstance()->current_test_info()->name();
    const int status = runAgain(self, {{firstStart, journey.home().string()}}, 120);
    ASSERT_TRUE(fs::exists(journey.home() / "said-later")) << "the first start did not get to say Later";
    ASSERT_EQ(status, 0) << "the first start did not end by itself after its last window closed";

    journey.skipFirstRun();
    journey.run([&] {
        // Nothing clicked: the window comes back in Knowledge Stores & Chat and asks again.
        ASSERT_TRUE(journey.find(QStringLiteral("chat-area"), 15000)) << "the window was not restored into the chat";
        EXPECT_TRUE(Journey::waitFor([&] { return laterButton(journey) != nullptr; }, 15000))
            << "Later did not ask again at the next start";
        journey.picture("asked-again");
        if (QPushButton* later = laterButton(journey)) {
            journey.click(later);
            EXPECT_TRUE(
                Journey::waitFor([&] { return !journey.visible(QStringLiteral("folder-migration-sheet")); }, 5000));
            // Once in a run: the store's page and a new chat area do not bring it back.
            EXPECT_TRUE(journey.findText(QStringLiteral("Old Letters"), 10000));
            EXPECT_FALSE(Journey::waitFor([&] { return laterButton(journey) != nullptr; }, 2000))
                << "the offer came twice in one run";
            journey.click(QStringLiteral("mode-processing"));
            ASSERT_TRUE(journey.find(QStringLiteral("processing"))) << "Document Processing did not open";
            journey.click(QStringLiteral("mode-knowledge"));
            ASSERT_TRUE(journey.find(QStringLiteral("chat-area"), 10000)) << "Knowledge Stores & Chat did not return";
            EXPECT_FALSE(Journey::waitFor([&] { return laterButton(journey) != nullptr; }, 2000))
                << "the offer came again after a round through Document Processing";
        }
    });
}

QString streamedText(Journey& journey) {
    auto* label = qobject_cast<QLabel*>(journey.visible(QStringLiteral("chat-streaming-text")));
    return label ? label->text() : QString();
}

// A long answer of a slow model: the Stop button is beside the input, as Send is, and after ten
// seconds more of growing text it is still on the same screen point, where a click stops it.
TEST(Journeys, TheStopButtonKeepsItsPlaceBesideTheInputWhileTheAnswerStreams) {
    Journey journey("chat-stop-keeps-its-place");
    journey.skipFirstRun();
    journey.onXServer();
    if (::testing::Test::HasFailure()) return;
    journey.run([&] {
        storeWithFiles(journey, journey.home() / "Office",
                       {{"lease.txt",
                         "The lease of the flat runs until 2027 and the deposit is 900 euros. The "
                         "tenant pays for heating and for the yearly boiler service."}});
        if (::testing::Test::HasFatalFailure()) return;
        journey.click(QStringLiteral("kb-new-chat"));
        auto* input = journey.find(QStringLiteral("chat-input"));
        ASSERT_TRUE(input) << "New Chat opened no chat";
        const int closedBefore = journey.model().streamsClosedEarly();
        journey.model().streamSlowly(1);
        journey.type(input, QStringLiteral("Who pays for the heating?"));
        journey.key(input, Qt::Key_Return);
        ASSERT_TRUE(Journey::waitFor(
            [&] { return streamedText(journey).contains(QStringLiteral("More of the answer")); }, 30000))
            << "no streamed text: " << chatTexts(journey).toStdString();
        auto* stop = qobject_cast<QAbstractButton*>(journey.visible(QStringLiteral("chat-cancel-answer")));
        ASSERT_TRUE(stop) << "no Stop while the answer streams";
        EXPECT_EQ(stop->text(), QStringLiteral("Stop"));
        EXPECT_FALSE(journey.visible(QStringLiteral("chat-send"))) << "Send and Stop at once";
        // Beside the input: on its row, to its right.
        const QRect field(input->mapToGlobal(QPoint(0, 0)), input->size());
        const QPoint at = stop->mapToGlobal(stop->rect().center());
        EXPECT_GE(at.x(), field.right()) << "Stop is not right of the input";
        EXPECT_TRUE(at.y() >= field.top() - 8 && at.y() <= field.bottom() + 8) << "Stop is not on the input's row";
        journey.picture("stop-at-the-first-words");

        const int shownBefore = streamedText(journey).size();
        Journey::waitFor([] { return false; }, 10000);
        ASSERT_EQ(journey.visible(QStringLiteral("chat-cancel-answer")), stop) << "the answer ended within 10 s";
        EXPECT_GT(streamedText(journey).size(), shownBefore + 100) << "the text did not grow";
        EXPECT_EQ(stop->mapToGlobal(stop->rect().center()), at) << "Stop moved while the text streamed";
        journey.picture("stop-after-ten-seconds");

        journey.click(stop);
        EXPECT_TRUE(Journey::waitFor([&] { return !journey.visible(QStringLiteral("busy")); }, 5000))
            << "Stop left the answer running";
        EXPECT_TRUE(Journey::waitFor([&] { return journey.model().streamsClosedEarly() > closedBefore; }, 5000))
            << "the model was left generating";
        EXPECT_TRUE(journey.find(QStringLiteral("chat-send"), 5000)) << "Send did not come back";
        journey.picture("stopped");
    });
}

}  // namespace
}  // namespace kelvane::journeys
