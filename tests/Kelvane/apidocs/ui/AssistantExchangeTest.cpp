// The documentation assistant's exchange against a loopback recorder standing in for the
// server's "/prompt": what it sends, how the history grows, and what each reply becomes.
#include "tests/Kelvane/apidocs/ui/APIDocsFixture.h"

#include "Kelvane/apidocs/AssistantText.h"
#include "tests/support/RoutedServer.h"

#include <gtest/gtest.h>
#include <nlohmann/json.hpp>

using namespace kelvane;
using namespace kelvane::apidocs;
using namespace kelvane::testing;

namespace {

using K = SettingsKeys;

// Drives the assistant of a real view-model over a loopback server and checks both ends of an
// exchange. A test calls assistantSend, waits in answered() until the busy flag falls, then reads
// the messages from the model's state and the request from the fixture's sent list. That list is
// shared with the sending side, so it is read under gateMutex. The constructor sets port, keys,
// route and running flag first, because a question to a stopped server is refused.
struct AssistantExchange : APIDocsFixture {
    std::unique_ptr<APIDocumentationViewModel> model;
    RoutedServer recorder;

    AssistantExchange() {
        settings.set(K::apiServerPort, recorder.port());
        EXPECT_TRUE(settings.setSecret(K::apiServerKey, "key-1"));
        EXPECT_TRUE(settings.setSecret(K::apiServerAdminKey, "admin-1"));
        recorder.route("/prompt", RoutedServer::reply(200, R"({"text":"Use ocr."})"));
        registerBuiltInCards();
        model = std::make_unique<APIDocumentationViewModel>(services());
        model->mutableState().apiServer.isRunning = true;
    }
    // A held request must be let go and drained while the model still exists. The model is reset
    // by hand because members die in reverse order, which would take the recorder away first.
    ~AssistantExchange() override {
        release();
        settle();
        model.reset();
    }
    bool answered() {
        return until([&] { return !model->state().assistantBusy; });
    }
    // Returns a copy, so the caller can read it after the lock is gone. At least one request must
    // have been sent, since back() on an empty list is undefined.
    platform::HttpRequest lastSent() {
        std::lock_guard lock(gateMutex);
        return sent.back();
    }
    std::size_t sentCount() {
        std::lock_guard lock(gateMutex);
        return sent.size();
    }
    nlohmann::json lastBody() { return nlohmann::json::parse(lastSent().body); }
};

TEST_F(AssistantExchange, SendsTheQuestionWithItsHeadersAndBody) {
    model->mutableState().assistantInput = "draft";
    // The blanks and line breaks at both ends are trimmed before the text becomes message and
    // prompt. Busy flag and emptied draft are checked before waiting, as both change within the
    // call.
    model->assistantSend("  \n How do I read a photo? \n");
    EXPECT_TRUE(model->state().assistantBusy);
    EXPECT_TRUE(model->state().assistantInput.empty());
    ASSERT_TRUE(answered());
    const auto request = lastSent();
    EXPECT_EQ(request.method, "POST");
    EXPECT_EQ(request.url, "http://localhost:" + std::to_string(recorder.port()) + "/prompt");
    EXPECT_EQ(request.timeout, std::chrono::seconds(600));
    // Compares the whole list, so an extra header or another order fails too.
    EXPECT_EQ(request.headers,
              (std::vector<std::pair<std::string, std::string>>{{"Content-Type", "application/json"},
                                                                {"Authorization", "Bearer key-1"},
                                                                {"User-Agent", "Kelvane API-Doku-Assistent"}}));
    const auto body = lastBody();
    EXPECT_EQ(body.size(), 3u);
    EXPECT_EQ(body["prompt"], "How do I read a photo?");
    EXPECT_EQ(body["session"], "api-docs-assistant");
    // The expected prompt is built after the exchange, so it matches only if the new messages
    // leave the system prompt unchanged.
    EXPECT_EQ(body["system"], AssistantText::systemPrompt(model->state()));
    EXPECT_EQ(body["system"].get<std::string>().find("key-1"), std::string::npos);
    ASSERT_EQ(model->state().assistantMessages.size(), 2u);
    EXPECT_TRUE(model->state().assistantMessages[0].fromUser);
    EXPECT_EQ(model->state().assistantMessages[0].text, "How do I read a photo?");
    EXPECT_FALSE(model->state().assistantMessages[1].fromUser);
    EXPECT_EQ(model->state().assistantMessages[1].text, "Use ocr.");
    EXPECT_NE(model->state().assistantMessages[0].id, model->state().assistantMessages[1].id);
    // The recorder's own list shows that the question crossed the socket exactly once.
    const auto requests = recorder.requests();
    ASSERT_EQ(requests.size(), 1u);
    EXPECT_TRUE(requests[0].starts_with("POST /prompt HTTP/1.1\r\n"));
}

TEST_F(AssistantExchange, HistoryHoldsTheLastSixMessagesOldestFirst) {
    // The first question goes out bare, as there is no history yet. By q11 the state holds 20
    // messages, but the prompt takes only the last six, q8 to q10 with their answers. The cut
    // affects the prompt, not the stored conversation.
    for (int i = 1; i <= 10; ++i) {
        model->assistantSend("q" + std::to_string(i));
        ASSERT_TRUE(answered());
        if (i == 1) {
            EXPECT_EQ(lastBody()["prompt"], "q1");
        } else if (i == 2) {
            EXPECT_EQ(lastBody()["prompt"], "Previous conversation:\nUser: q1\n\nAssistant: Use ocr.\n\nUser: q2");
        }
    }
    ASSERT_EQ(model->state().assistantMessages.size(), 20u);
    model->assistantSend("q11");
    ASSERT_TRUE(answered());
    EXPECT_EQ(lastBody()["prompt"],
              "Previous conversation:\nUser: q8\n\nAssistant: Use ocr.\n\nUser: q9\n\nAssistant: Use ocr.\n\nUser: "
              "q10\n\nAssistant: Use ocr.\n\nUser: q11");
}

TEST_F(AssistantExchange, RepliesBecomeAnswersOrErrorLines) {
    const struct {
        int status;
        const char* body;
        const char* answer;
    } rows[] = {
        {401, R"({"error": "x"})", "Error: x"},
        {500, "<html>oops</html>", "Error: HTTP 500"},
        {500, R"({"error": 7})", "Error: HTTP 500"},
        {200, "{}", ""},
        {200, R"({"text": 3})", ""},
        {200, "not json", ""},
    };
    // An error status shows the reply's error string, or the status number if the body is no JSON
    // or the field is no string. A 200 without a usable text still adds an answer, an empty one.
    for (const auto& row : rows) {
        SCOPED_TRACE(row.body);
        recorder.route("/prompt", RoutedServer::reply(row.status, row.body));
        model->assistantSend("q");
        ASSERT_TRUE(answered());
        EXPECT_EQ(model->state().assistantMessages.back().text, row.answer);
        EXPECT_FALSE(model->state().assistantMessages.back().fromUser);
    }
    // An earlier error is an assistant turn of the history.
    recorder.route("/prompt", RoutedServer::reply(401, R"({"error": "x"})"));
    model->assistantSend("first");
    ASSERT_TRUE(answered());
    model->assistantSend("second");
    ASSERT_TRUE(answered());
    // Searches for a part only, because the rows above have already filled the history before
    // these turns.
    EXPECT_NE(lastBody()["prompt"].get<std::string>().find("User: first\n\nAssistant: Error: x\n\nUser: second"),
              std::string::npos);
}

TEST_F(AssistantExchange, TransportFailureEndsAsAnErrorLine) {
    {
        // The server lives just long enough to hand out a port, and nobody listens there when the
        // question goes out. The model already exists, so the port must be read at sending time.
        RoutedServer gone;
        settings.set(K::apiServerPort, gone.port());
    }
    model->assistantSend("q");
    ASSERT_TRUE(answered());
    const auto& last = model->state().assistantMessages.back();
    EXPECT_FALSE(last.fromUser);
    EXPECT_TRUE(last.text.starts_with("Error: ")) << last.text;
    // The prefix "Error: " has seven characters, so a longer text means that a reason follows it.
    EXPECT_GT(last.text.size(), 7u);
}

TEST_F(AssistantExchange, RefusedQuestionsChangeNothing) {
    auto& state = model->mutableState();
    state.assistantInput = "typed";
    model->assistantSend(" \n\t ");
    EXPECT_TRUE(model->state().assistantMessages.empty());
    EXPECT_EQ(model->state().assistantInput, "typed");

    state.apiServer.isRunning = false;
    model->assistantSend("question");
    EXPECT_TRUE(model->state().assistantMessages.empty());
    EXPECT_EQ(model->state().assistantInput, "typed");
    EXPECT_FALSE(model->state().assistantBusy);

    state.apiServer.isRunning = true;
    // Keeps the first question unanswered, so the second one meets a busy assistant.
    holdRequests = true;
    model->assistantSend("one");
    EXPECT_TRUE(model->state().assistantBusy);
    state.assistantInput = "typed again";
    model->assistantSend("two");
    EXPECT_EQ(model->state().assistantMessages.size(), 1u);
    EXPECT_EQ(model->state().assistantInput, "typed again");
    release();
    ASSERT_TRUE(answered());
    EXPECT_EQ(model->state().assistantMessages.size(), 2u);
    // The refused questions were dropped, not queued for later: one question and its answer are
    // all that remain.
    EXPECT_EQ(sentCount(), 1u);
}

}  // namespace
