// A chat answer the store's database refuses, as a full disk does: the answer stays on screen
// with a line saying it could not be stored, stays with the chat when it is opened again, and
// is stored once there is room, the line then gone.
#include "tests/journeys/Journey.h"
#include "tests/journeys/Steps.h"
#include "KelvaneCore/store/KnowledgeBaseStore.h"
#include "KelvaneCore/store/Sql.h"

#include <gtest/gtest.h>

#include <string>
#include <utility>
#include <vector>

namespace kelvane::journeys {
namespace {

// The chats' messages as the database holds them now: (role, text), oldest first.
std::vector<std::pair<std::string, std::string>> storedMessages(const sql::Db& database) {
    std::vector<std::pair<std::string, std::string>> rows;
    sql::Statement read(database.get(), "SELECT role, text FROM chat_messages ORDER BY created_at");
    while (read.step()) rows.emplace_back(read.text(0), read.text(1));
    return rows;
}

int storedAnswers(const sql::Db& database, const std::string& words) {
    int count = 0;
    for (const auto& [role, text] : storedMessages(database))
        count += role == "assistant" && text.find(words) != std::string::npos;
    return count;
}

TEST(Journeys, AChatAnswerTheDiskRefusesStaysWithTheChatAndIsStoredOnceThereIsRoom) {
    Journey journey("chat-answer-refused");
    journey.skipFirstRun();
    journey.onXServer();
    if (::testing::Test::HasFailure()) return;
    journey.run([&] {
        storeWithFiles(journey, journey.home() / "Flat",
                       {{"lease.txt", "The rent of the flat is due on the first day of each month."}});
        if (::testing::Test::HasFatalFailure()) return;
        journey.click(QStringLiteral("kb-new-chat"));
        auto* input = journey.find(QStringLiteral("chat-input"));
        ASSERT_TRUE(input) << "New Chat opened no chat";

        // From now on the database takes the chat's questions but no answer, as a full disk
        // that still had room for the shorter row.
        auto database = sql::Db::open(KnowledgeBaseStore::shared().dataFolder() / "KnowledgeBase.sqlite");
        database.exec("PRAGMA busy_timeout = 30000");
        database.exec(
            "CREATE TRIGGER full BEFORE INSERT ON chat_messages WHEN NEW.role = 'assistant' BEGIN SELECT "
            "RAISE(ABORT, 'database or disk is full'); END;");
        journey.type(input, QStringLiteral("When is the rent due?"));
        journey.key(input, Qt::Key_Return);
        const QString answer = QStringLiteral("due on the first day of each month");
        const QString told = QStringLiteral("The answer above could not be stored: the disk is full.");
        EXPECT_TRUE(Journey::waitFor(
            [&] { return chatTexts(journey).contains(answer) && chatTexts(journey).contains(told); }, 30000))
            << "the chat shows: " << chatTexts(journey).toStdString();
        journey.picture("refused");
        const auto kept = storedMessages(database);
        ASSERT_EQ(kept.size(), 1u) << "the database holds more than the question";
        EXPECT_EQ(kept[0], (std::pair<std::string, std::string>{"user", "When is the rent due?"}));

        // The chat opened again, after the store's list: the answer is still with it, still
        // not stored.
        ASSERT_TRUE(clickStoreRow(journey, QStringLiteral("Flat"), QStringLiteral("Document Store")));
        ASSERT_TRUE(Journey::waitFor([&] { return !chatTexts(journey).contains(answer); }, 10000))
            << "the chat stayed on screen: " << chatTexts(journey).toStdString();
        QWidget* row = nullptr;
        ASSERT_TRUE(Journey::waitFor([&] { return (row = chatRow(QStringLiteral("When is the rent due"))); }, 10000))
            << "the chat is not listed";
        journey.click(row);
        EXPECT_TRUE(Journey::waitFor(
            [&] { return chatTexts(journey).contains(answer) && chatTexts(journey).contains(told); }, 10000))
            << "the chat opened again shows: " << chatTexts(journey).toStdString();
        journey.picture("refused-opened-again");
        EXPECT_EQ(storedAnswers(database, answer.toStdString()), 0);

        // Room again: within the next tries the answer is stored, once, and the line goes.
        database.exec("DROP TRIGGER full;");
        EXPECT_TRUE(Journey::waitFor([&] { return storedAnswers(database, answer.toStdString()) > 0; }, 15000))
            << "the answer was not stored once there was room";
        EXPECT_TRUE(Journey::waitFor(
            [&] { return !chatTexts(journey).contains(told) && chatTexts(journey).contains(answer); }, 10000))
            << "the chat shows: " << chatTexts(journey).toStdString();
        journey.picture("stored");
        // A later try past the next pause neither writes it again nor brings the line back.
        Journey::settle(6000);
        EXPECT_EQ(storedAnswers(database, answer.toStdString()), 1) << "the answer is not stored exactly once";
        EXPECT_EQ(storedMessages(database).size(), 2u);
        EXPECT_FALSE(chatTexts(journey).contains(told)) << chatTexts(journey).toStdString();
    });
}

}  // namespace
}  // namespace kelvane::journeys
