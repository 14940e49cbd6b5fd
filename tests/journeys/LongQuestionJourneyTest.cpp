// A chat holding a question of megabytes, asked by another program through the API, opened in
// the window: the bubble shows the question's start and says how long it is, the whole question
// copies from its button, and the chat's input takes what the user types.
#include "tests/journeys/Journey.h"
#include "tests/journeys/Steps.h"
#include "tests/support/ProgramUnderTest.h"

#include "Kelvane/api/APIServer.h"
#include "KelvaneCore/services/SettingsKeys.h"
#include "KelvaneCore/services/SettingsStore.h"

#include <QApplication>
#include <QClipboard>
#include <QFile>
#include <QLabel>
#include <QPlainTextEdit>
#include <QStringList>

#include <nlohmann/json.hpp>

#include <gtest/gtest.h>

#include <fstream>
#include <iterator>
#include <string>

namespace kelvane::journeys {
namespace {

// Gives an empty string for null as well as for a widget of another class, since qobject_cast
// passes null through. The polling below can therefore call it without a check of its own.
QString inputText(QWidget* input) {
    auto* field = qobject_cast<QPlainTextEdit*>(input);
    return field ? field->toPlainText() : QString();
}

TEST(Journeys, AChatWithAQuestionOfMegabytesOpensAndTakesTypedText) {
    Journey journey("long-question");
    journey.skipFirstRun();
    const WindowAPI api = turnOnTheWindowsAPI();
    const std::uint16_t port = api.port;
    const std::string& adminKey = api.adminKey;
    // An ASSERT in a helper returns from that helper alone, so the test has to look for failures
    // itself before it goes on.
    if (::testing::Test::HasFailure()) return;
    journey.onXServer();
    if (::testing::Test::HasFailure()) return;
    journey.run([&] {
        storeWithFiles(journey, journey.home() / "Office",
                       {{"lease.txt", "The lease of the flat runs until 2027 and the deposit is 900 euros."}});
        // A return here, like each ASSERT below, leaves only the lambda handed to run, not the
        // test's own body.
        if (::testing::Test::HasFatalFailure()) return;
        const QString store = storeId(QStringLiteral("Office"));
        ASSERT_FALSE(store.isEmpty());

        // Another program makes a chat and asks it a question of 4.8 MB.
        const auto curl = [&](const QString& path, const std::filesystem::path& body,
                              const std::filesystem::path& answer) {
            // With --fail, curl exits non-zero on an HTTP status of 400 or above, so comparing the
            // result with 0 also catches a request the API refuses. The body is read from a file
            // because megabytes would not fit in a command-line argument, and --data-binary sends
            // it unaltered.
            return curlOnceListening(
                {QStringLiteral("--silent"), QStringLiteral("--fail"), QStringLiteral("--max-time"),
                 QStringLiteral("120"), QStringLiteral("-H"), QStringLiteral("content-type: application/json"),
                 QStringLiteral("-H"), QStringLiteral("x-api-key: ") + QString::fromStdString(adminKey),
                 QStringLiteral("--data-binary"), QStringLiteral("@") + QString::fromStdString(body.string()),
                 QStringLiteral("-o"), QString::fromStdString(answer.string()),
                 QStringLiteral("http://127.0.0.1:%1%2").arg(port).arg(path)},
                60000);
        };
        const auto made = journey.home() / "chat.json";
        const auto created = journey.home() / "created.json";
        // The stream is a temporary: it is flushed and closed at the end of this statement, so the
        // file is complete before curl reads it.
        std::ofstream(made) << nlohmann::json{{"project", store.toStdString()}, {"title", "Long question"}}.dump();
        ASSERT_EQ(curl(QStringLiteral("/admin/chats"), made, created), 0) << "the API made no chat";
        std::ifstream createdIn(created);
        // With exceptions off, an empty or malformed answer gives a discarded value, which is not
        // an object, and the next assertion fails instead of the parser throwing.
        const auto chat = nlohmann::json::parse(createdIn, nullptr, false);
        ASSERT_TRUE(chat.is_object() && chat.contains("id"));
        // The opening has 25 characters and each added sentence 49, so the loop stops after 97,959
        // rounds at 4,800,016. Dropping the last space leaves 4,800,015.
        std::string question = "How much is the deposit? ";
        while (question.size() < 4'800'000) question += "The lease of the flat, the deposit and the keys. ";
        question.pop_back();  // as the chat keeps it, trimmed
        const auto asked = journey.home() / "question.json";
        std::ofstream(asked) << nlohmann::json{{"text", question}}.dump();
        ASSERT_EQ(
            curl(QStringLiteral("/admin/chats/%1/messages").arg(QString::fromStdString(chat["id"].get<std::string>())),
                 asked, journey.home() / "answer.json"),
            0)
            << "the API did not take the question";

        journey.picture("asked-through-the-api");
        // Opened in the window: the question shows shortened, with its length.
        QWidget* row = nullptr;
        // Each poll stores its result in row, so row is set once the wait succeeds. The chat is
        // looked up by the question's opening words, not by the title it was created with.
        ASSERT_TRUE(Journey::waitFor(
            [&] { return (row = chatRow(QStringLiteral("How much is the deposit?"))) != nullptr; }, 15000))
            << "the chat is not in the sidebar";
        journey.click(row);
        auto* line = qobject_cast<QLabel*>(journey.find(QStringLiteral("chat-shortened-line"), 15000));
        ASSERT_TRUE(line) << "the long question shows no shortened line: "
                          << chatTexts(journey).left(200).toStdString();
        EXPECT_TRUE(line->text().contains(QStringLiteral(" characters; its first "))) << line->text().toStdString();
        EXPECT_TRUE(chatTexts(journey).contains(QStringLiteral("How much is the deposit?")));
        journey.picture("long-question-opened");

        // The input takes typed text at once.
        auto* input = journey.find(QStringLiteral("chat-input"));
        ASSERT_TRUE(input) << "the chat has no input";
        journey.click(input);
        journey.type(input, QStringLiteral("And the keys?"));
        // The limit of three seconds is what makes this a check that the long question does not
        // hold up typing.
        EXPECT_TRUE(Journey::waitFor([&] { return inputText(input).contains(QStringLiteral("And the keys?")); }, 3000))
            << "the input holds \"" << inputText(input).toStdString() << "\"";
        journey.picture("typed-beside-it");

        // Its button copies the whole question.
        QApplication::clipboard()->clear();
        // The clipboard was emptied just before, so text left there earlier cannot pass for the
        // copy.
        journey.click(QStringLiteral("chat-copy-whole"));
        // Equality with the full question rules out a copy of the shortened text. On failure only
        // the length is printed, as the text itself could run to megabytes.
        EXPECT_TRUE(Journey::waitFor(
            [&] { return QApplication::clipboard()->text() == QString::fromStdString(question); }, 5000))
            << "the copy holds " << QApplication::clipboard()->text().size() << " characters";
    });
}

}  // namespace
}  // namespace kelvane::journeys
