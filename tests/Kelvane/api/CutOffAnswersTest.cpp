// An answer the model cut at its length limit, that the local engine stopped in a repetition
// loop, or that its filter stopped is marked "cutOff" on
// every route that answers a question, as the window marks it; a whole answer is not.
#include "tests/Kelvane/api/OpenAIFixture.h"

#include "KelvaneCore/services/ModelReply.h"

namespace kelvane {
namespace {

using namespace kelvane::testing;
using J = nlohmann::json;

class CutOffAnswersTest : public OpenAIFixture {
protected:
    void SetUp() override {
        OpenAIFixture::SetUp();
        APIServer::useAdminChatStore(chat.get());
        // The task routes ask the program's own client, which reads the standard settings.
        SettingsStore::standard().set(SettingsKeys::provider, "ollama");
        SettingsStore::standard().set(SettingsKeys::ollamaURL, model.base());
        SettingsStore::standard().set(SettingsKeys::ollamaModel, "served-model");
    }
    void TearDown() override {
        APIServer::useAdminChatStore(nullptr);
        OpenAIFixture::TearDown();
    }
};

TEST_F(CutOffAnswersTest, EveryAnsweringRouteMarksACutOrFilteredAnswer) {
    storeWithDocument("Contracts");
    const std::string chat = bodyOf(admin("POST", "/admin/chats", R"({"project":"Contracts"})"))["id"];
    // The chat's answer engine asks the same stand-in model as /ask does.
    answerHook = [this] {
        RequestContext context;
        const CoreChatResult reply =
            client->chatDetailed(context, "sys", "What is the rent?", std::nullopt, "image/jpeg", {}, std::nullopt, {});
        RAGEngine::Answer answer;
        answer.text = reply.text;
        answer.trace = AnswerTrace{};
        answer.trace->model.stopReason = reply.stopReason;
        return answer;
    };
    struct Route {
        std::string name;
        std::function<Response()> ask;
        std::function<J(const J&)> answerOf;
    };
    const std::vector<Route> routes = {
        {"/ask", [&] { return request("POST", "/ask", R"({"question":"What is the rent?","project":"Contracts"})"); },
         [](const J& body) { return body; }},
        {"chat messages",
         [&] { return admin("POST", "/admin/chats/" + chat + "/messages", R"({"text":"What is the rent?"})"); },
         [](const J& body) { return body; }},
        // The answer just stored, as the chat's messages show it afterwards.
        {"the chat's stored answer", [&] { return admin("GET", "/admin/chats/" + chat + "/messages"); },
         [](const J& body) { return body["messages"].back(); }},
    };
    for (const std::string reason : {"length", "repetition loop", "content_filter", "stop"}) {
        model.setReply(FakeChatServer::json(
            200,
            J{{"model", "served-model"},
              {"choices",
               {{{"message", {{"role", "assistant"}, {"content", "The rent is 900"}}}, {"finish_reason", reason}}}}}
                .dump()));
        for (const auto& route : routes) {
            SCOPED_TRACE(route.name + " " + reason);
            const auto response = route.ask();
            ASSERT_EQ(response.status, 200) << response.body;
            const J body = route.answerOf(bodyOf(response));
            EXPECT_EQ(body.value("cutOff", false), reason != "stop") << response.body;
        }
    }
}

// The caller's own extraction prompt and a summary are judged as the built-in steps are: a
// refusal or placeholders are no answer (502), a real answer is kept, also one that speaks
// of an apology.
TEST_F(CutOffAnswersTest, ACallersPromptAndASummaryGoThroughTheJudge) {
    const auto replyWith = [&](const std::string& content, const std::string& reason) {
        model.setReply(FakeChatServer::json(
            200,
            J{{"model", "served-model"},
              {"choices", {{{"message", {{"role", "assistant"}, {"content", content}}}, {"finish_reason", reason}}}}}
                .dump()));
    };
    const std::string extract =
        R"({"text":"Invoice 42 of Hansen Lighting, 900 euros.","prompt":"Vendor and amount of {{DOKUMENTTEXT}} as JSON."})";
    const std::string letter =
        "Sorry Ltd, Leeds. Dear customer, we regret that we cannot deliver the ordered chairs (order 4711) before "
        "March. The amount of 249.90 GBP will be refunded. Kind regards, Sorry Ltd customer service.";
    const std::string summarize = J{{"text", letter}}.dump();
    const std::string declined = ModelReplyError::refusal().what();
    struct Case {
        std::string name, target, body, reply;
        int status;
        //! The error's sentence, when one is given.
        std::string error = "";
        std::string reason = "stop";
    };
    const std::string looped = ModelReplyError::repeating().what();
    const std::string loop = "The flat costs 900 euros. The flat costs 900 euros. The flat costs 900 euros.";
    const std::vector<Case> cases = {
        {"extract: a refusal", "/extract", extract, R"({"vendor":"Lamentablemente, no puedo hacer eso."})", 502},
        {"extract: placeholders", "/extract", extract, R"({"vendor":"Untitled","amount":"N/A"})", 502},
        {"extract: values", "/extract", extract, R"({"vendor":"Hansen Lighting","amount":900})", 200},
        {"summarize: a refusal", "/summarize", summarize, "Das kann ich leider nicht.", 502, declined},
        {"summarize: a refusal in other words", "/summarize", summarize, "Lamentablemente, no puedo hacer eso.", 502,
         declined},
        {"summarize: the model of itself", "/summarize", summarize,
         "As a large language model, I don't have access to the document.", 502, declined},
        {"summarize: an apology's summary", "/summarize", summarize,
         "Sorry Ltd informs the customer that it cannot deliver the ordered chairs before March.", 200},
        // What the local engine stopped as it went round in a loop is no whole reply.
        {"summarize: a repetition loop", "/summarize", summarize, loop, 502, looped, "repetition loop"},
        {"prompt: a repetition loop", "/prompt", R"({"prompt":"What does the flat cost?"})", loop, 502, looped,
         "repetition loop"},
        {"extract: a repetition loop", "/extract", extract, R"({"vendor":"Hansen Hansen Hansen","amount":900})", 502,
         looped, "repetition loop"},
        {"prompt: a whole reply", "/prompt", R"({"prompt":"What does the flat cost?"})", "The flat costs 900 euros.",
         200},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        replyWith(c.reply, c.reason);
        const auto response = request("POST", c.target, c.body);
        EXPECT_EQ(response.status, c.status) << response.body;
        if (!c.error.empty()) {
            EXPECT_EQ(bodyOf(response).value("error", ""), c.error);
        }
    }
}

}  // namespace
}  // namespace kelvane
