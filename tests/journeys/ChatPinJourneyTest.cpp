// A document pinned to a chat and then deleted by another program through the API: its chip
// leaves the chat, and the next question searches the store's remaining documents instead of none.
// And a vault's chat with a pin, locked and unlocked.
#include "tests/journeys/Journey.h"
#include "tests/journeys/Steps.h"
#include "tests/support/ProgramUnderTest.h"

#include "Kelvane/api/APIServer.h"
#include "KelvaneCore/services/SettingsKeys.h"
#include "KelvaneCore/services/SettingsStore.h"
#include "KelvaneCore/store/KnowledgeBaseStore.h"

#include <QApplication>
#include <QLineEdit>
#include <QProcess>
#include <QStringList>

#include <gtest/gtest.h>

#include <fstream>
#include <iterator>
#include <optional>
#include <string>

#include <arpa/inet.h>
#include <netinet/in.h>
#include <sys/socket.h>
#include <unistd.h>

namespace kelvane::journeys {
namespace {

// The names of the pinned documents' chips the chat shows.
QStringList pinChips() {
    QStringList names;
    for (auto* window : QApplication::topLevelWidgets())
        for (auto* chip : window->findChildren<QWidget*>())
            if (chip->isVisible() && chip->objectName().startsWith(QStringLiteral("chat-focus-chip-")) &&
                !chip->objectName().endsWith(QStringLiteral("-remove")))
                names << chip->objectName();
    return names;
}

int answerTraces() {
    int count = 0;
    for (auto* window : QApplication::topLevelWidgets())
        for (auto* trace : window->findChildren<QWidget*>(QStringLiteral("chat-trace")))
            count += trace->isVisible() ? 1 : 0;
    return count;
}

// Asks `question` and waits for its answer; false when none came.
bool askAndWait(Journey& journey, QWidget* input, const QString& question) {
    const int answers = answerTraces();
    journey.type(input, question);
    journey.key(input, Qt::Key_Return);
    const bool answered = Journey::waitFor([&] { return answerTraces() > answers; }, 30000);
    EXPECT_TRUE(answered) << "no answer to " << question.toStdString() << ": " << chatTexts(journey).toStdString();
    return answered;
}

// Whether a file of the main database (the file, its log) holds `text`.
bool mainFileHolds(const std::string& text) {
    const auto folder = KnowledgeBaseStore::shared().dataFolder();
    for (const char* name : {"KnowledgeBase.sqlite", "KnowledgeBase.sqlite-wal"}) {
        std::ifstream in(folder / name, std::ios::binary);
        const std::string bytes((std::istreambuf_iterator<char>(in)), std::istreambuf_iterator<char>());
        if (bytes.find(text) != std::string::npos) return true;
    }
    return false;
}

std::optional<std::string> storedId(const std::string& name) {
    for (const auto& d : KnowledgeBaseStore::shared().listDocuments(std::nullopt, KBSourceType::document))
        if (d.filename == name) return d.id;
    return std::nullopt;
}

TEST(Journeys, APinnedDocumentDeletedThroughTheAPILeavesTheChatAndItsQuestions) {
    Journey journey("chat-pin-deleted");
    journey.skipFirstRun();
    const WindowAPI api = turnOnTheWindowsAPI();
    const std::uint16_t port = api.port;
    const std::string& adminKey = api.adminKey;
    if (::testing::Test::HasFailure()) return;
    journey.onXServer();
    if (::testing::Test::HasFailure()) return;
    journey.run([&] {
        storeWithFiles(journey, journey.home() / "Office",
                       {{"lease.txt", "The lease of the flat runs until 2027 and the deposit is 900 euros."},
                        {"boiler.txt", "The boiler service is due in October and costs 120 euros."}});
        if (::testing::Test::HasFatalFailure()) return;

        // The lease pinned to a chat; a first question is answered from it.
        ASSERT_TRUE(chooseFromRowMenu(journey, QStringLiteral("lease.txt"), QStringLiteral("Ask This Document …")));
        auto* input = journey.find(QStringLiteral("chat-input"));
        ASSERT_TRUE(input) << "asking the document opened no chat";
        ASSERT_TRUE(Journey::waitFor([] { return pinChips().size() == 1; }))
            << "the chat shows no single pin: " << pinChips().join(QStringLiteral(", ")).toStdString();
        ASSERT_TRUE(askAndWait(journey, input, QStringLiteral("How much is the deposit?")));
        EXPECT_TRUE(chatTexts(journey).contains(QStringLiteral("900 euros"))) << chatTexts(journey).toStdString();
        journey.picture("lease-pinned");

        // Another program deletes the lease through the API while the chat stays on screen.
        const auto lease = storedId("lease.txt");
        ASSERT_TRUE(lease);
        const QStringList curl{
            QStringLiteral("--silent"),
            QStringLiteral("--fail"),
            QStringLiteral("--max-time"),
            QStringLiteral("20"),
            QStringLiteral("-X"),
            QStringLiteral("DELETE"),
            QStringLiteral("-H"),
            QStringLiteral("x-api-key: ") + QString::fromStdString(adminKey),
            QStringLiteral("http://127.0.0.1:%1/admin/documents/%2").arg(port).arg(QString::fromStdString(*lease))};
        // The server starts with the window; until it listens curl finds nobody there.
        const int status = curlOnceListening(curl);
        ASSERT_NE(status, 7) << "the API never listened";
        ASSERT_EQ(status, 0) << "the API did not delete the lease";
        ASSERT_FALSE(storedId("lease.txt")) << "the lease is still stored";

        // The chip leaves the chat, and the next question goes to the store's other documents.
        EXPECT_TRUE(Journey::waitFor([] { return pinChips().isEmpty(); }))
            << "the deleted document is still pinned: " << pinChips().join(QStringLiteral(", ")).toStdString();
        journey.picture("lease-deleted");
        ASSERT_TRUE(askAndWait(journey, input, QStringLiteral("When is the boiler service due?")));
        const QString texts = chatTexts(journey);
        EXPECT_TRUE(texts.contains(QStringLiteral("due in October"))) << texts.toStdString();
        EXPECT_FALSE(texts.contains(QStringLiteral("No excerpt matched"))) << texts.toStdString();
        journey.picture("answered-from-the-rest");
    });
}

// A vault's chat with a pinned document, locked and unlocked again: while locked the chat shows
// nothing of the vault (its pin neither), and once unlocked its next question is answered from
// the store's documents, not narrowed to nothing.
TEST(Journeys, AVaultsChatWithAPinnedDocumentIsLockedAndAnswersAgainOnceUnlocked) {
    Journey journey("chat-pin-vault");
    journey.skipFirstRun();
    journey.onXServer();
    if (::testing::Test::HasFailure()) return;
    const QString password = QStringLiteral("Copper-Meadow-57");
    journey.run([&] {
        storeWithFiles(journey, journey.home() / "Cellar",
                       {{"lease.txt", "The lease of the flat runs until 2027 and the deposit is 900 euros."},
                        {"boiler.txt", "The boiler service is due in October and costs 120 euros."}});
        if (::testing::Test::HasFatalFailure()) return;
        const QString id = storeId(QStringLiteral("Cellar"));
        ASSERT_FALSE(id.isEmpty());

        // From the store's Settings tab, where the window stays.
        journey.click(journey.find(QStringLiteral("sidebar-project-") + id));
        journey.click(journey.find(QStringLiteral("kb-subtab-settings"), 10000));
        ASSERT_FALSE(turnIntoVault(journey, id, password).isEmpty());
        ASSERT_TRUE(clickStoreRow(journey, QStringLiteral("Cellar"), QStringLiteral("Document Store")));

        // The lease pinned to a chat of the vault.
        ASSERT_TRUE(chooseFromRowMenu(journey, QStringLiteral("lease.txt"), QStringLiteral("Ask This Document …")));
        auto* input = journey.find(QStringLiteral("chat-input"));
        ASSERT_TRUE(input) << "asking the document opened no chat";
        ASSERT_TRUE(Journey::waitFor([] { return pinChips().size() == 1; }))
            << "the chat shows no single pin: " << pinChips().join(QStringLiteral(", ")).toStdString();
        ASSERT_TRUE(askAndWait(journey, input, QStringLiteral("How much is the deposit?")));
        EXPECT_TRUE(chatTexts(journey).contains(QStringLiteral("900 euros"))) << chatTexts(journey).toStdString();
        journey.picture("vault-lease-pinned");

        // Locked: nothing of the vault on screen, its pin neither.
        storeAction(journey, id, QStringLiteral("Lock Vault"));
        EXPECT_TRUE(journey.find(QStringLiteral("chat-area-locked-vault"), 5000))
            << "the locked vault's chat left no locked state in the detail";
        EXPECT_TRUE(Journey::waitFor([&] {
            return pinChips().isEmpty() && !chatTexts(journey).contains(QStringLiteral("900 euros"));
        })) << "the locked vault still shows "
            << pinChips().join(QStringLiteral(", ")).toStdString() << " " << chatTexts(journey).toStdString();
        journey.picture("vault-locked");

        // Unlocked again: the chat answers its next question from the store's documents.
        storeAction(journey, id, QStringLiteral("Unlock Vault…"));
        auto* typed = journey.find<QLineEdit>(QStringLiteral("vault-unlock-password"));
        ASSERT_TRUE(typed) << "\"Unlock Vault…\" opened no unlock sheet";
        journey.type(typed, password);
        journey.click(QStringLiteral("vault-unlock-button"));
        ASSERT_TRUE(Journey::waitFor([&] { return !journey.visible(QStringLiteral("vault-unlock-sheet")); }, 15000))
            << "the unlock sheet stayed open";
        QWidget* row = nullptr;
        ASSERT_TRUE(Journey::waitFor([&] { return (row = chatRow(QStringLiteral("How much is the deposit"))); }, 15000))
            << "the vault's chat is not listed after unlocking";
        journey.click(row);
        input = journey.find(QStringLiteral("chat-input"), 10000);
        ASSERT_TRUE(input) << "the vault's chat did not open after unlocking";
        EXPECT_TRUE(Journey::waitFor([&] { return chatTexts(journey).contains(QStringLiteral("900 euros")); }, 15000))
            << "the chat's answer is not back: " << chatTexts(journey).toStdString();
        journey.picture("vault-unlocked-chat");
        const QStringList pins = pinChips();
        ASSERT_TRUE(askAndWait(journey, input, QStringLiteral("When is the boiler service due?")));
        const QString texts = chatTexts(journey);
        EXPECT_FALSE(texts.contains(QStringLiteral("No excerpt matched"))) << texts.toStdString();
        // With the pin gone the question goes to the whole store.
        if (pins.isEmpty()) {
            EXPECT_TRUE(texts.contains(QStringLiteral("due in October"))) << texts.toStdString();
        }
        journey.picture("vault-answered-again");
    });
}

// A chat over all stores is kept in the main file, which is not encrypted: with a vault open it
// quotes nothing of the vault, says why it has nothing to read, and the vault's own chat answers.
TEST(Journeys, AChatOverAllStoresQuotesNothingOfAnOpenVault) {
    Journey journey("chat-all-stores-vault");
    journey.skipFirstRun();
    journey.onXServer();
    if (::testing::Test::HasFailure()) return;
    const QString password = QStringLiteral("Copper-Meadow-57");
    journey.run([&] {
        storeWithFiles(journey, journey.home() / "Cellar",
                       {{"lease.txt", "The lease of the flat runs until 2027 and the deposit is 900 euros."}});
        if (::testing::Test::HasFatalFailure()) return;
        const QString id = storeId(QStringLiteral("Cellar"));
        ASSERT_FALSE(id.isEmpty());
        // From the store's Settings tab, where the window stays.
        journey.click(journey.find(QStringLiteral("sidebar-project-") + id));
        journey.click(journey.find(QStringLiteral("kb-subtab-settings"), 10000));
        ASSERT_FALSE(turnIntoVault(journey, id, password).isEmpty());

        ASSERT_TRUE(clickStoreRow(journey, QStringLiteral("All Knowledge Stores"), QStringLiteral("Document Store")));
        journey.click(journey.find(QStringLiteral("kb-new-chat"), 10000));
        auto* input = journey.find(QStringLiteral("chat-input"));
        ASSERT_TRUE(input) << "New Chat over all stores opened no chat";
        journey.type(input, QStringLiteral("How much is the deposit?"));
        journey.key(input, Qt::Key_Return);
        EXPECT_TRUE(
            Journey::waitFor([&] { return chatTexts(journey).contains(QStringLiteral("reads none of them")); }, 30000))
            << "the chat over all stores did not say why: " << chatTexts(journey).toStdString();
        EXPECT_FALSE(chatTexts(journey).contains(QStringLiteral("900 euros"))) << chatTexts(journey).toStdString();
        journey.picture("all-stores-chat-beside-a-vault");
        EXPECT_FALSE(mainFileHolds("900 euros")) << "the vault's text reached the main file";

        // The vault's own chat reads it.
        ASSERT_TRUE(clickStoreRow(journey, QStringLiteral("Cellar"), QStringLiteral("Document Store")));
        journey.click(journey.find(QStringLiteral("kb-new-chat"), 10000));
        input = journey.find(QStringLiteral("chat-input"));
        ASSERT_TRUE(input) << "New Chat in the vault opened no chat";
        ASSERT_TRUE(askAndWait(journey, input, QStringLiteral("How much is the deposit?")));
        EXPECT_TRUE(chatTexts(journey).contains(QStringLiteral("900 euros"))) << chatTexts(journey).toStdString();
        journey.picture("vault-chat");
    });
}

}  // namespace
}  // namespace kelvane::journeys
