// The OpenAI-compatible routes on a real server: routing, the model list, chat
// completions on both roads (plain and streamed), the extra-parameter override and the
// embeddings endpoint.
#include "KelvaneCore/services/LLMError.h"
#include "Kelvane/websharing/WebfreigabeStore.h"
#include "KelvaneCore/store/VaultCrypto.h"
#include "Kelvane/localmodels/HubClient.h"
#include "Kelvane/localmodels/MLXClientError.h"
#include "tests/Kelvane/api/OpenAIFixture.h"

#include <gmock/gmock.h>

#include <thread>

namespace kelvane {
namespace {

using namespace kelvane::testing;
using J = nlohmann::json;

class OpenAIRoutesTest : public OpenAIFixture {};

TEST_F(OpenAIRoutesTest, RoutingByPathThenMethod) {
    struct Row {
        std::string method, target;
        int status;
        // When empty, the test expects a JSON null for "code".
        std::optional<std::string> code;
        std::string message;
    };
    // The path is judged before the method, so an unknown path is a 404 and a known one with the
    // wrong method a 405. Methods are compared with their case, hence the 405 for "get". A
    // trailing slash makes the chat path unknown, but after "/v1/models" it leaves an empty model
    // name, which gets the error for a missing model.
    const std::vector<Row> rows = {
        {"get", "/v1/models", 405, std::nullopt, "Only GET is supported."},
        {"POST", "/v1/models", 405, std::nullopt, "Only GET is supported."},
        {"GET", "/v1/chat/completions", 405, std::nullopt, "Only POST is supported."},
        {"GET", "/v1/embeddings", 405, std::nullopt, "Only POST is supported."},
        {"POST", "/v1/chat/completions/", 404, "unknown_url", "Unknown endpoint."},
        {"GET", "/v1/files", 404, "unknown_url", "Unknown endpoint."},
        {"GET", "/v1/models/", 404, "model_not_found",
         "No model named \"\". GET /v1/models lists the knowledge stores."},
    };
    for (const auto& row : rows) {
        auto response = request(row.method, row.target);
        EXPECT_EQ(response.status, row.status) << row.method << " " << row.target;
        auto error = json(response)["error"];
        EXPECT_EQ(error["message"], row.message) << row.target;
        EXPECT_EQ(error["code"], row.code ? J(*row.code) : J(nullptr)) << row.target;
        EXPECT_EQ(error["type"], "invalid_request_error");
        EXPECT_TRUE(error["param"].is_null());
    }
}

TEST_F(OpenAIRoutesTest, ModelListAndSingleModels) {
    // Cut to whole seconds like "created". A finer stamp could lie after the second in which the
    // request is answered and make the comparison below fail.
    const auto before =
        std::chrono::duration_cast<std::chrono::seconds>(std::chrono::system_clock::now().time_since_epoch()).count();
    auto empty = json(request("GET", "/v1/models"));
    EXPECT_EQ(empty["object"], "list");
    // Two models exist without any store: one that asks all stores and one that asks the language
    // model alone. The ASSERT protects the index accesses that follow.
    ASSERT_EQ(empty["data"].size(), 2u);
    EXPECT_EQ(empty["data"][0]["id"], "kelvane");
    EXPECT_EQ(empty["data"][1]["id"], "kelvane/none");
    EXPECT_GE(empty["data"][0]["created"].get<std::int64_t>(), before);
    EXPECT_EQ(empty["data"][1]["owned_by"], "kelvane");

    makeStore("Contracts");
    // Takes the same name on purpose. The name can stand for only one of the two stores, so the
    // other needs a different id in the list.
    const std::string younger = makeStore("Contracts");
    auto list = json(request("GET", "/v1/models"))["data"];
    ASSERT_EQ(list.size(), 4u);
    // Every id names one model: the younger store of a taken name is listed by its id.
    EXPECT_EQ(list[2]["id"], "kelvane/Contracts");
    EXPECT_EQ(list[3]["id"], "kelvane/" + younger);
    // The entry for all stores and the one for a single store carry the same time within one list.
    EXPECT_EQ(list[0]["created"], list[2]["created"]);

    auto plain = request("GET", "/v1/models/kelvane/none");
    // The slash in a model id may arrive as it is or as "%2F"; both must lead to the same model.
    auto encoded = request("GET", "/v1/models/kelvane%2Fnone");
    EXPECT_EQ(plain.status, 200);
    EXPECT_EQ(json(plain)["id"], "kelvane/none");
    EXPECT_EQ(json(plain)["id"], json(encoded)["id"]);
    // An invalid escape names no model; it is not the whole list.
    EXPECT_EQ(request("GET", "/v1/models/%ZZ").status, 404);
    auto missing = request("GET", "/v1/models/kelvane/Other");
    EXPECT_EQ(missing.status, 404);
    EXPECT_EQ(json(missing)["error"]["code"], "model_not_found");
    EXPECT_EQ(json(missing)["error"]["message"],
              "No model named \"kelvane/Other\". GET /v1/models lists the knowledge stores.");
}

TEST_F(OpenAIRoutesTest, ModelNamesToStores) {
    const std::string contracts = makeStore("Contracts");
    const std::string all(RAGEngine::allProjectsID);
    // Surrounding blanks and line breaks are cut off, and an empty name means all stores. A store
    // is found by name or by id, with or without the "kelvane/" prefix, and its name matches in
    // any case. The bare word "kelvane" is matched exactly: "KELVANE" counts as a store's name,
    // and there is no such store. An empty result means no match, which differs from the id for
    // all stores.
    const std::vector<std::pair<std::string, std::optional<std::string>>> rows = {
        {"", all},
        {"  kelvane \n", all},
        {"kelvane", all},
        {"KELVANE", std::nullopt},
        {"kelvane/Contracts", contracts},
        {"Contracts", contracts},
        {"kelvane/contracts", contracts},
        {contracts, contracts},
        {"kelvane/" + contracts, contracts},
        {"Verträge", std::nullopt},
    };
    for (const auto& [name, expected] : rows) EXPECT_EQ(APIServer::openAIProjectId(name), expected) << name;
}

TEST_F(OpenAIRoutesTest, BodiesThatAreRefused) {
    struct Row {
        std::string body;
        std::string message;
        // The key of the body the error names, or none.
        std::optional<std::string> param = std::nullopt;
    };
    const std::string unreadable = "Body must be JSON with \"messages\" ending in a user message.";
    // The forbidden keys are reported in alphabetical order, although the body sends "stream"
    // before "model". The row with two faults, extra_params of 3 and a text for allow_fallbacks,
    // expects the message about allow_fallbacks, so that check must run first. The last row shows
    // that an error inside a list names the position, here provider_only[0].
    const std::vector<Row> rows = {
        {"{}", unreadable},
        {"not json", unreadable},
        {R"({"messages":[]})", unreadable},
        {R"({"messages":"hi"})", "\"messages\" must be a list."},
        {R"({"messages":[{"role":"user","content":"a"},{"role":"assistant","content":"b"}]})", unreadable},
        {R"({"messages":[{"role":"user","content":"a"}],"extra_params":{"stream":true,"model":"x"}})",
         "\"extra_params\" must not set: model, stream", "extra_params"},
        {R"({"messages":[{"role":"user","content":"a"}],"extra_params":[1]})",
         "\"extra_params\" must be a JSON object.", "extra_params"},
        {R"({"messages":[{"role":"user","content":"a"}],"extra_params":3,"allow_fallbacks":"true"})",
         "\"allow_fallbacks\" must be true or false.", "allow_fallbacks"},
        {R"({"messages":[{"role":"user","content":"a"}],"allow_fallbacks":"true"})",
         "\"allow_fallbacks\" must be true or false.", "allow_fallbacks"},
        {R"({"messages":[{"role":"user","content":"a"}],"provider_only":[1]})", "\"provider_only[0]\" must be a text."},
    };
    for (const auto& row : rows) {
        auto response = request("POST", "/v1/chat/completions", row.body);
        EXPECT_EQ(response.status, 400) << row.body;
        EXPECT_EQ(json(response)["error"]["message"], row.message) << row.body;
        // A row without a param leaves the field unchecked; it does not claim that the field is
        // null.
        if (row.param) {
            EXPECT_EQ(json(response)["error"]["param"], *row.param) << row.body;
        }
    }
    // Refusal has to happen before the model is asked, so the fake server must not have seen one
    // request from the whole table.
    EXPECT_TRUE(model.requests().empty());
}

// The message shapes the official OpenAI and LangChain clients send, replayed answers among them:
// each is taken, and only the conversation's text reaches the model.
TEST_F(OpenAIRoutesTest, EveryMessageShapeTheClientsSendIsTaken) {
    struct Row {
        std::string messages;
        std::string prompt;  // the last message the model gets
    };
    const std::string question = R"({"role":"user","content":"Rent?"})";
    // A single question arrives bare, while a conversation is folded into one text with a "User:"
    // or "Assistant:" label on each turn. System and developer texts stay out of that text. Tool
    // calls, tool results and refusals drop out together with an assistant turn that has no other
    // text, which is why some rows expect two "User:" lines in a row.
    const std::vector<Row> rows = {
        {R"([{"role":"user","name":"bob","content":"Rent?"}])", "Rent?"},
        {R"([{"role":"system","name":"rules","content":"Be brief."},)" + question + "]", "Rent?"},
        {R"([{"role":"developer","content":"Be brief."},)" + question + "]", "Rent?"},
        {R"([{"role":"user","content":"Hi"},{"role":"assistant","content":"Hello","refusal":null,)"
         R"("annotations":[]},)" +
             question + "]",
         "User: Hi\nAssistant: Hello\nUser: Rent?"},
        {R"([{"role":"user","content":"Hi"},{"role":"assistant","content":"Hello","name":"helper",)"
         R"("audio":null,"function_call":null},)" +
             question + "]",
         "User: Hi\nAssistant: Hello\nUser: Rent?"},
        {R"([{"role":"user","content":"Hi"},{"role":"assistant","content":null,"tool_calls":[{"id":"c1",)"
         R"("type":"function","function":{"name":"f","arguments":"{}"}}]},{"role":"tool","tool_call_id":"c1",)"
         R"("content":"42"},)" +
             question + "]",
         "User: Hi\nUser: Rent?"},
        {R"([{"role":"user","content":"Hi"},{"role":"assistant","content":"","function_call":{"name":"f",)"
         R"("arguments":"{}"}},{"role":"function","name":"f","content":"42"},)" +
             question + "]",
         "User: Hi\nUser: Rent?"},
        {R"([{"role":"user","content":[{"type":"text","text":"Rent?"}],"name":"bob"}])", "Rent?"},
        {R"([{"role":"user","content":"Hi"},{"role":"assistant","content":[{"type":"refusal","refusal":"No."}]},)" +
             question + "]",
         "User: Hi\nUser: Rent?"},
    };
    for (const auto& row : rows) {
        replyPlain("Fine.");
        // The fake server keeps the requests of earlier rows, so the test counts from here.
        // Exactly one more may appear, which also shows that a request on this road asks the model
        // once.
        const auto before = modelBodies().size();
        auto response =
            request("POST", "/v1/chat/completions", R"({"model":"kelvane/none","messages":)" + row.messages + "}");
        ASSERT_EQ(response.status, 200) << row.messages << "\n" << response.body;
        auto sent = modelBodies();
        ASSERT_EQ(sent.size(), before + 1) << row.messages;
        // Instructions, where a row has them, go ahead in a message of their own, so the folded
        // conversation is the last message.
        EXPECT_EQ(sent.back()["messages"].back()["content"], row.prompt) << row.messages;
    }
    // A role no client sends, and a field of the wrong type, are still refused by name.
    auto wrongRole = request("POST", "/v1/chat/completions", R"({"messages":[{"role":"robot","content":"x"}]})");
    EXPECT_EQ(wrongRole.status, 400);
    // The error must give the path to the field, with the message's index, so that a client can
    // find it in a long conversation.
    auto wrongName =
        request("POST", "/v1/chat/completions", R"({"messages":[{"role":"user","name":7,"content":"x"}]})");
    EXPECT_EQ(wrongName.status, 400);
    EXPECT_THAT(json(wrongName)["error"]["message"].get<std::string>(), ::testing::HasSubstr("messages[0].name"));
}

TEST_F(OpenAIRoutesTest, DirectRoadPlainReply) {
    replyPlain("Hello there.");
    // The model name has blanks around it. They are ignored when the model is chosen, but the
    // reply repeats the name exactly as it was sent. The body also asks for a trace, which this
    // road does not deliver because no store is searched.
    auto response = request("POST", "/v1/chat/completions",
                            R"({"model":" kelvane/none ","messages":[{"role":"system","content":"Be brief."},)"
                            R"({"role":"user","content":"Hi"},{"role":"assistant","content":"Hello"},)"
                            R"({"role":"user","content":"How are you?"}],"trace":true})");
    ASSERT_EQ(response.status, 200) << response.body;
    auto body = json(response);
    EXPECT_EQ(body["object"], "chat.completion");
    EXPECT_EQ(body["model"], " kelvane/none ");
    EXPECT_THAT(body["id"].get<std::string>(), ::testing::MatchesRegex("chatcmpl-[0-9a-f]{32}"));
    EXPECT_EQ(body["choices"][0]["message"]["content"], "Hello there.");
    EXPECT_EQ(body["choices"][0]["finish_reason"], "stop");
    // The list is present but empty, so a client can read "sources" without first checking for the
    // key.
    EXPECT_EQ(body["sources"], J::array());
    EXPECT_FALSE(body.contains("kelvane_trace"));
    // The fake reply contains no token counts, and the route must leave "usage" out here and not
    // invent numbers.
    EXPECT_FALSE(body.contains("usage"));

    auto sent = modelBodies();
    ASSERT_EQ(sent.size(), 1u);
    EXPECT_EQ(sent[0]["messages"][0]["role"], "system");
    EXPECT_EQ(sent[0]["messages"][0]["content"], "Be brief.");
    // The model receives the three turns as one message, with the system text kept apart in front.
    EXPECT_EQ(sent[0]["messages"].back()["content"], "User: Hi\nAssistant: Hello\nUser: How are you?");
}

TEST_F(OpenAIRoutesTest, StoreRoadWithFooterSourcesAndRecord) {
    const std::string id = storeWithDocument("Contracts");
    replyPlain("The rent is 900 euros [1].");
    // Combines a store's name with instructions, a trace and a session label, so the checks below
    // cover the answer and its record together. The instructions have blanks around them that must
    // not reach the record.
    auto response =
        request("POST", "/v1/chat/completions",
                R"({"model":"kelvane/Contracts","messages":[{"role":"user","content":"What is the rent?"}],)"
                R"("instructions":"  Answer in English. ","trace":true,"session":"abc"})",
                "User-Agent: test-agent\r\n");
    ASSERT_EQ(response.status, 200) << response.body;
    auto body = json(response);
    const std::string content = body["choices"][0]["message"]["content"];
    // The footer is joined to the text by a blank line. Its page is the default 3 from
    // storeWithDocument, and the [1] in the model's text is the number the footer explains.
    EXPECT_EQ(content, "The rent is 900 euros [1].\n\nSources:\n[1] lease.pdf, p. 3");
    ASSERT_EQ(body["sources"].size(), 1u);
    EXPECT_EQ(body["sources"][0]["document"], "lease.pdf");
    EXPECT_EQ(body["sources"][0]["page"], 3);
    EXPECT_TRUE(body["kelvane_trace"].is_object());

    // The client may have its answer before the record can be read, so the test polls for it and
    // does not look just once.
    ASSERT_TRUE(eventually([&] {
        auto rows = store.listAPIRequests(id, 10);
        return rows.size() == 1 && rows[0].status == 200;
    }));
    auto row = store.listAPIRequests(id, 10).front();
    EXPECT_EQ(row.endpoint, "/v1/chat/completions");
    // The record keeps question and instructions in one text: "  Answer in English. " is trimmed
    // and follows after a blank line and a label.
    EXPECT_EQ(row.question, "What is the rent?\n\nInstructions: Answer in English.");
    EXPECT_EQ(row.session, "abc");

    // Without footer: the text alone, the sources still listed.
    auto bare = json(request("POST", "/v1/chat/completions",
                             R"({"model":"Contracts","append_sources":false,"stream":false,)"
                             R"("messages":[{"role":"user","content":"Rent?"}]})"));
    EXPECT_EQ(bare["choices"][0]["message"]["content"], "The rent is 900 euros [1].");
    EXPECT_EQ(bare["sources"].size(), 1u);
    EXPECT_FALSE(bare.contains("kelvane_trace"));
}

// A session label replays the recorded turns alike for a store and for the model alone.
TEST_F(OpenAIRoutesTest, SessionReplayOnlyForALoneQuestion) {
    const std::string id = storeWithDocument("Contracts");
    // Joins the bodies of all model calls since a given count, because one question may cause more
    // than one call. The searched texts contain nothing that JSON would escape, so they can be
    // found in the dumped form.
    auto sentSince = [&](std::size_t from) {
        std::string text;
        auto bodies = modelBodies();
        for (std::size_t i = from; i < bodies.size(); ++i) text += bodies[i].dump();
        return text;
    };
    struct Case {
        std::string model, recordedUnder, label;
    };
    // Turns with the model alone are recorded under the id for all stores. The two labels differ
    // so that the second case cannot pick up turns of the first.
    const std::vector<Case> cases = {{"Contracts", id, "abc"},
                                     {"kelvane/none", std::string(RAGEngine::allProjectsID), "def"}};
    for (const auto& c : cases) {
        auto ask = [&](const std::string& extra, const std::string& messages) {
            request("POST", "/v1/chat/completions",
                    R"({"model":")" + c.model + R"(",)" + extra + R"("messages":)" + messages + "}");
        };
        const std::string session = "\"session\":\"" + c.label + "\",";
        const std::size_t recorded = store.listAPIRequests(c.recordedUnder, 100).size();
        replyPlain("First answer of " + c.label + ".");
        ask(session, R"([{"role":"user","content":"First?"}])");
        // The second question may go out only when the first is on record, since the replay reads
        // from there. The log keeps growing over the cases, so the wait is for one row more than
        // before and expects the new one in front.
        ASSERT_TRUE(eventually([&] {
            auto rows = store.listAPIRequests(c.recordedUnder, 100);
            return rows.size() == recorded + 1 && rows[0].status == 200;
        })) << c.model;
        // The model now answers something else, so "First answer of" in a later request can only
        // come from the recorded turn.
        replyPlain("Second answer.");
        std::size_t before = model.requests().size();
        ask(session, R"([{"role":"user","content":"Second?"}])");
        EXPECT_THAT(sentSince(before), ::testing::HasSubstr("First answer of " + c.label + ".")) << c.model;
        EXPECT_THAT(debugText(), ::testing::HasSubstr("/v1 session " + c.label + ": 1 recorded turns replayed"))
            << c.model;

        // The standard "user" names an end user, not a conversation: nothing is replayed for it.
        before = model.requests().size();
        ask("\"user\":\"" + c.label + "\",", R"([{"role":"user","content":"Fourth?"}])");
        EXPECT_THAT(sentSince(before), ::testing::Not(::testing::HasSubstr("First answer of"))) << c.model;

        // Earlier turns of its own: nothing replayed.
        before = model.requests().size();
        ask(session, R"([{"role":"user","content":"Other"},{"role":"assistant","content":"Reply"},)"
                     R"({"role":"user","content":"Third?"}])");
        EXPECT_THAT(sentSince(before), ::testing::Not(::testing::HasSubstr("First answer of"))) << c.model;
        // The turns the client sent itself still reach the model; only the recorded ones are left
        // out.
        EXPECT_THAT(sentSince(before), ::testing::HasSubstr("Reply")) << c.model;
    }
}

TEST_F(OpenAIRoutesTest, StreamedStoreAnswer) {
    storeWithDocument("Contracts");
    // The first piece consists of line breaks only. The client must not get it as text: its first
    // text event is "The rent", directly after the opening one with the role.
    replyStreamed({"\n\n", "The rent", " is 900 [1]."});
    auto response = request("POST", "/v1/chat/completions",
                            R"({"model":"Contracts","stream":true,"messages":[{"role":"user","content":"Rent?"}]})");
    // The 4 keeps the blank line that ends the headers, since headerBlock() includes it and the
    // comparison is exact.
    const std::string head = response.raw.substr(0, response.raw.find("\r\n\r\n") + 4);
    EXPECT_EQ(head, OpenAIStreamWriter::headerBlock());
    EXPECT_THAT(head, ::testing::HasSubstr("\r\nX-Content-Type-Options: nosniff\r\n"));
    auto list = events(response.body);
    // The checks below read up to index 4: the role, two pieces of text, the footer and the
    // closing event with its reason and sources.
    ASSERT_GE(list.size(), 5u) << response.body;
    EXPECT_EQ(list[0]["object"], "chat.completion.chunk");
    EXPECT_EQ(list[0]["choices"][0]["delta"], J({{"role", "assistant"}, {"content", ""}}));
    EXPECT_TRUE(list[0]["choices"][0]["finish_reason"].is_null());
    EXPECT_EQ(list[1]["choices"][0]["delta"]["content"], "The rent");
    EXPECT_EQ(list[2]["choices"][0]["delta"]["content"], " is 900 [1].");
    EXPECT_EQ(list[3]["choices"][0]["delta"]["content"], "\n\nSources:\n[1] lease.pdf, p. 3");
    EXPECT_EQ(list[4]["choices"][0]["finish_reason"], "stop");
    EXPECT_EQ(list[4]["sources"].size(), 1u);
    EXPECT_FALSE(list[4].contains("kelvane_trace"));
    EXPECT_EQ(list.back(), J("[DONE]"));
    EXPECT_TRUE(response.body.ends_with("data: [DONE]\n\n"));
    // The bound leaves out the last entry: "[DONE]" is a plain string, and asking it for an id
    // would throw. All the others must share one id, by which a client knows that they belong to
    // one answer.
    for (std::size_t i = 0; i + 1 < list.size(); ++i) EXPECT_EQ(list[i]["id"], list[0]["id"]);
}

// Why the model stopped reaches the client on both roads, streamed or not: a reply cut off
// at the model's length limit, or stopped by the local engine in a repetition loop, is not
// passed on as a complete one.
TEST_F(OpenAIRoutesTest, TheModelsStopReasonReachesTheClient) {
    storeWithDocument("Contracts");
    struct Case {
        std::string model;
        bool stream;
        std::optional<std::string> modelReason;
        std::string expected;
    };
    // "length" and "content_filter" pass through unchanged, a stream without any reason counts as
    // "stop", and "repetition loop" is reported as "length", because clients know no such reason.
    // A row that does not stream must name a reason, since the plain branch reads it
    // unconditionally.
    const std::vector<Case> cases = {
        {"kelvane/none", false, "length", "length"},
        {"kelvane/none", true, "length", "length"},
        {"Contracts", false, "length", "length"},
        {"Contracts", true, "length", "length"},
        {"Contracts", false, "stop", "stop"},
        {"Contracts", true, std::nullopt, "stop"},
        {"Contracts", true, "content_filter", "content_filter"},
        {"kelvane/none", true, "repetition loop", "length"},
        {"Contracts", false, "repetition loop", "length"},
        {"Contracts", true, "repetition loop", "length"},
    };
    for (const auto& c : cases) {
        const std::string name = c.model + (c.stream ? " streamed " : " plain ") + c.modelReason.value_or("none");
        if (c.stream) {
            // The reason travels in an event of its own with an empty delta. J::object() is needed
            // there, as a bare {} would become null.
            J last = {{"choices", {{{"delta", J::object()}}}}};
            if (c.modelReason) last["choices"][0]["finish_reason"] = *c.modelReason;
            model.setReply(
                FakeChatServer::sse({"data: " + piece("The rent is"), "data: " + last.dump(), "data: [DONE]"}));
        } else {
            model.setReply(
                FakeChatServer::json(200, J{{"model", "served-model"},
                                            {"choices",
                                             {{{"message", {{"role", "assistant"}, {"content", "The rent is"}}},
                                               {"finish_reason", *c.modelReason}}}}}
                                              .dump()));
        }
        J body = {{"model", c.model}, {"stream", c.stream}, {"messages", {{{"role", "user"}, {"content", "Rent?"}}}}};
        auto response = request("POST", "/v1/chat/completions", body.dump());
        ASSERT_EQ(response.status, 200) << name << response.body;
        if (c.stream) {
            auto list = events(response.body);
            ASSERT_GE(list.size(), 3u) << name;
            // The event before "[DONE]" carries the reason. Counting from the end keeps the check
            // valid on both roads, although a store's answer may have a footer event more.
            EXPECT_EQ(list[list.size() - 2]["choices"][0]["finish_reason"], c.expected) << name;
            EXPECT_EQ(list.back(), J("[DONE]")) << name;
        } else {
            EXPECT_EQ(json(response)["choices"][0]["finish_reason"], c.expected) << name;
        }
    }
}

// A stream that sent no text yet answers a failure with its status, as a plain request does:
// a busy model's 429 with its Retry-After, a failed one's 502 (the model's failure, not this
// server's), a silent one's 504. Once text went out, the failure is the stream's last event,
// never a "stop" and a "Sources" block; an error event of the model's own is such a failure.
TEST_F(OpenAIRoutesTest, FailureBeforeAndAfterTheStreamStarted) {
    storeWithDocument("Contracts");
    FakeChatServer::Reply busy = FakeChatServer::json(429, R"({"error":{"message":"slow down"}})");
    busy.headers.emplace_back("Retry-After", "7");
    // Each piece is fine by itself. Only the joined text "Not JSON." breaks the requested format,
    // and that shows when the stream is over and text has already gone out.
    FakeChatServer::Reply notJSON =
        FakeChatServer::sse({"data: " + piece("Not"), "data: " + piece(" JSON."), "data: [DONE]"});
    // The failure arrives inside a stream with status 200. Its code and retry_after must have the
    // same effect as a real 429 with a Retry-After header, as long as no text was sent.
    const std::string limited = R"(data: {"error":{"message":"Provider overloaded","code":429,"retry_after":7}})";
    FakeChatServer::Reply errorFirst = FakeChatServer::sse({limited, "data: [DONE]"});
    FakeChatServer::Reply errorAfterTwo =
        FakeChatServer::sse({"data: " + piece("Not"), "data: " + piece(" yet"), limited, "data: [DONE]"});
    FakeChatServer::Reply dropped = FakeChatServer::sse({"data: " + piece("Not"), "data: " + piece(" yet")});
    // Promises far more bytes than the events contain, so the connection ends in the middle of the
    // body. This tells a broken stream from one that merely lacks "[DONE]".
    dropped.headers.push_back({"Content-Length", "100000"});
    // A model server that dies as it takes the request answers nothing.
    FakeChatServer::Reply closed;
    closed.raw = "";
    // A silent model (the client's own test waits for one) is a gateway's time-out.
    EXPECT_EQ(APIServer::modelFailureOf(LLMError::timedOut(60)).status, 504);
    // A picture the local model cannot read is the request's fault, as one the model cannot see.
    EXPECT_EQ(APIServer::modelFailureOf(MLXClientError::unreadableImage()).status, 422);
    // A local model id from the settings that names no model is no model to ask; a model hub
    // that fails while the model is fetched is a gateway's failure.
    EXPECT_EQ(APIServer::modelFailureOf(HubError::invalidRepositoryID("../../etc")).status, 503);
    EXPECT_EQ(APIServer::modelFailureOf(HubError::noMatchingFiles("acme/empty")).status, 503);
    EXPECT_EQ(APIServer::modelFailureOf(HubError::badReply("no JSON")).status, 502);
    struct Case {
        std::string model;
        FakeChatServer::Reply reply;
        std::string extra;
        // The status the client sees. 200 in this table does not mean success: text was already
        // out, and the failure comes as an event.
        int status;
        std::optional<std::string> retryAfter;
        std::string type;
    };
    // The same failure is listed for both roads where it applies to both. Rows with 200 expect no
    // Retry-After header, because the headers were sent before the failure was known, but the
    // error's type is still exact: errorAfterTwo gives rate_limit_error and dropped gives
    // server_error. The extra text goes into the body as it stands, so it has to end with a comma.
    const std::vector<Case> cases = {
        {"kelvane/none", FakeChatServer::json(500, R"({"error":{"message":"model crashed"}})"), "", 502, std::nullopt,
         "server_error"},
        {"Contracts", FakeChatServer::json(500, R"({"error":{"message":"model crashed"}})"), "", 502, std::nullopt,
         "server_error"},
        {"Contracts", errorFirst, "", 429, "7", "rate_limit_error"},
        {"kelvane/none", errorFirst, "", 429, "7", "rate_limit_error"},
        {"Contracts", errorAfterTwo, "", 200, std::nullopt, "rate_limit_error"},
        {"kelvane/none", errorAfterTwo, "", 200, std::nullopt, "rate_limit_error"},
        {"Contracts", dropped, "", 200, std::nullopt, "server_error"},
        {"kelvane/none", busy, "", 429, "7", "rate_limit_error"},
        {"Contracts", busy, "", 429, "7", "rate_limit_error"},
        {"kelvane/none", notJSON, R"("response_format":{"type":"json_object"},)", 200, std::nullopt, "server_error"},
        {"kelvane/none", closed, "", 502, std::nullopt, "server_error"},
        {"Contracts", closed, "", 502, std::nullopt, "server_error"},
    };
    for (const auto& c : cases) {
        model.setReply(c.reply);
        // Empties the log so that the single line expected below belongs to this request and not
        // to an earlier case.
        LogManager::shared().clear();
        auto response = request("POST", "/v1/chat/completions",
                                R"({"model":")" + c.model + R"(","stream":true,)" + c.extra +
                                    R"("messages":[{"role":"user","content":"Hi"}]})");
        const std::string name = c.model + " " + std::to_string(c.status);
        ASSERT_EQ(response.status, c.status) << name << ": " << response.body;
        J error;
        if (c.status == 200) {
            EXPECT_EQ(response.headers["content-type"], "text/event-stream; charset=utf-8") << name;
            auto list = events(response.body);
            ASSERT_GE(list.size(), 3u) << response.body;
            EXPECT_EQ(list[1]["choices"][0]["delta"]["content"], "Not") << name;
            // The error takes the place of the closing event, directly before "[DONE]", so a
            // client that reads up to the end mark still meets it.
            error = list[list.size() - 2];
            EXPECT_EQ(list.back(), J("[DONE]")) << name;
            EXPECT_EQ(response.body.find("\"finish_reason\":\"stop\""), std::string::npos) << name;
            EXPECT_EQ(response.body.find("Sources"), std::string::npos) << name;
        } else {
            EXPECT_EQ(response.headers["content-type"], "application/json; charset=utf-8") << name;
            error = json(response);
        }
        EXPECT_EQ(error["error"]["type"], c.type) << name << ": " << error.dump();
        if (c.retryAfter)
            EXPECT_EQ(response.headers["retry-after"], *c.retryAfter) << name;
        else
            EXPECT_FALSE(response.headers.count("retry-after")) << name;
        std::vector<std::string> lines;
        // Collects only the lines for this endpoint. Exactly one is expected, so a failure must
        // not be logged twice, for instance at the stream and again at the request.
        for (const auto& line : logLines())
            if (line.starts_with("API \xE2\x86\x92 /v1/chat/completions")) lines.push_back(line);
        ASSERT_EQ(lines.size(), 1u) << name;
        // The log tells what really happened: a stream that failed after its 200 is written as
        // HTTP 500, and the other cases with the status the client received.
        EXPECT_THAT(lines[0], ::testing::HasSubstr(c.status == 200 ? "HTTP 500" : "HTTP " + std::to_string(c.status)))
            << name;
    }
}

TEST_F(OpenAIRoutesTest, EngineOutcomesOnTheStoreRoad) {
    makeStore("Empty");
    // An empty store is not an error for the client. The explanation comes as an ordinary answer
    // with status 200, so chat programs display it.
    auto empty = request("POST", "/v1/chat/completions",
                         R"({"model":"Empty","messages":[{"role":"user","content":"Anything?"}]})");
    EXPECT_EQ(empty.status, 200);
    EXPECT_EQ(json(empty)["choices"][0]["message"]["content"],
              std::string(RAGError::description(RAGError::Case::emptyKnowledgeBase)));
    EXPECT_EQ(json(empty)["sources"], J::array());

    storeWithDocument("Contracts");
    store.setIndexedEmbeddingModel("test-model");
    // The index was marked as built with "test-model", and from here on the hook reports another
    // one. Vectors of different models cannot be compared, so the question is refused with 422.
    // The hook stays replaced until TearDown resets it.
    CoreServices::embeddingModelId = [] { return std::string("another-model"); };
    auto stale = request("POST", "/v1/chat/completions",
                         R"({"model":"Contracts","messages":[{"role":"user","content":"Rent?"}]})");
    EXPECT_EQ(stale.status, 422);
    EXPECT_EQ(json(stale)["error"]["message"], std::string(RAGError::description(RAGError::Case::indexStale)));

    // Streaming is requested, but the name is resolved before anything is sent, so the client gets
    // a normal JSON error with its own status.
    auto unknown = request("POST", "/v1/chat/completions",
                           R"({"model":"Nowhere","stream":true,"messages":[{"role":"user","content":"Rent?"}]})");
    EXPECT_EQ(unknown.status, 404);
    EXPECT_EQ(json(unknown)["error"]["code"], "model_not_found");
    EXPECT_EQ(unknown.headers["content-type"], "application/json; charset=utf-8");
}

TEST_F(OpenAIRoutesTest, OverrideStaysWithItsRequest) {
    settings.set(SettingsKeys::ollamaExtraParams, R"({"keep":1,"top_p":0.5})");
    replyPlain("ok");
    // Merged over the stored parameters for this request only: "keep" stays 1, "top_p" changes
    // from 0.5 to 0.9 and "seed" is added.
    const std::string withOverride =
        R"({"model":"kelvane/none","extra_params":{"top_p":0.9,"seed":7},"messages":[{"role":"user","content":"A"}]})";
    const std::string without = R"({"model":"kelvane/none","messages":[{"role":"user","content":"B"}]})";
    // Sends plain requests at the same time, so an override kept in shared state could show up in
    // them. The thread calls roundTrip and not request, because request drains the main executor,
    // which is the test thread's work.
    std::thread other([&] {
        for (int i = 0; i < 3; ++i)
            roundTrip(port, "POST /v1/chat/completions HTTP/1.1\r\nAuthorization: Bearer " + apiKey +
                                "\r\nContent-Length: " + std::to_string(without.size()) + "\r\n\r\n" + without);
    });
    for (int i = 0; i < 3; ++i) request("POST", "/v1/chat/completions", withOverride);
    other.join();
    int overridden = 0;
    for (const auto& body : modelBodies()) {
        // The two kinds of request mix in an unknown order, so the question's text tells which one
        // a body belongs to.
        const std::string question = body["messages"].back()["content"];
        if (question == "A") {
            ++overridden;
            EXPECT_EQ(body["top_p"], 0.9);
            EXPECT_EQ(body["seed"], 7);
            EXPECT_EQ(body["keep"], 1);
        } else {
            EXPECT_EQ(body["top_p"], 0.5) << body.dump();
            EXPECT_FALSE(body.contains("seed"));
        }
    }
    // Without this count the loop would also pass if no request with an override had reached the
    // model.
    EXPECT_EQ(overridden, 3);
    EXPECT_EQ(settings.string(SettingsKeys::ollamaExtraParams), R"({"keep":1,"top_p":0.5})");
}

TEST_F(OpenAIRoutesTest, Embeddings) {
    auto texts = [](std::size_t count) {
        J list = J::array();
        for (std::size_t i = 0; i < count; ++i) list.push_back("text " + std::to_string(i));
        return list;
    };
    // 2048 texts are the largest list accepted and 2049 the first one refused. The small request
    // below names no model either, but here the reply has to fill in the default name.
    auto many = request("POST", "/v1/embeddings", J({{"input", texts(2048)}}).dump());
    ASSERT_EQ(many.status, 200);
    EXPECT_EQ(json(many)["data"].size(), 2048u);
    EXPECT_EQ(json(many)["model"], "kelvane-embedding");
    EXPECT_EQ(json(many)["usage"], J({{"prompt_tokens", 0}, {"total_tokens", 0}}));
    auto tooMany = request("POST", "/v1/embeddings", J({{"input", texts(2049)}}).dump());
    EXPECT_EQ(tooMany.status, 400);
    EXPECT_EQ(json(tooMany)["error"]["message"], "At most 2048 texts per request.");

    const std::string inputMessage = "Body must be JSON with \"input\": a non-empty text or a list of non-empty texts.";
    // A list with one wrong entry gets a message with that entry's position, while the general
    // message below is for bodies without any usable input.
    EXPECT_EQ(json(request("POST", "/v1/embeddings", R"({"input":["a",1]})"))["error"]["message"],
              "\"input[1]\" must be a text.");
    // Text made only of blanks counts as empty, and a body that is a list or lacks "input" gets
    // the same message.
    for (const std::string body :
         {R"({"input":""})", R"({"input":" \n"})", R"({"input":[]})", R"([1])", R"({"model":"x"})"}) {
        auto refused = request("POST", "/v1/embeddings", body);
        EXPECT_EQ(refused.status, 400) << body;
        EXPECT_EQ(json(refused)["error"]["message"], inputMessage) << body;
    }

    auto encoded =
        json(request("POST", "/v1/embeddings",
                     R"({"input":"abc","encoding_format":"base64","model":"mine","input_type":"DOCUMENT"})"));
    EXPECT_EQ(encoded["model"], "mine");
    auto bytes = base64Decode(encoded["data"][0]["embedding"].get<std::string>());
    ASSERT_TRUE(bytes);
    // Four floats of 4 bytes each. The ASSERT must stand before the memcpy, which reads exactly 16
    // bytes.
    ASSERT_EQ(bytes->size(), 16u);
    float values[4];
    std::memcpy(values, bytes->data(), 16);  // little-endian on this machine as on the wire
    EXPECT_EQ(values[0], 1.0f);
    EXPECT_EQ(values[2], 0.25f);  // embedded as a passage
    // Computed in the same way as in the embed hook for the three bytes of "abc", so the exact
    // comparison holds; a literal 0.003f might differ in the last bit.
    EXPECT_EQ(values[3], 3.0f * 0.001f);
    // "BASE64" in capitals is not taken as base64, so the vector comes as a list of numbers.
    // Without an input_type the text is not embedded as a passage, hence 0 as the third component.
    auto floats = json(request("POST", "/v1/embeddings", R"({"input":["abc"],"encoding_format":"BASE64"})"));
    EXPECT_EQ(floats["data"][0]["embedding"].get<std::vector<float>>(),
              (std::vector<float>{1.0f, 0.0f, 0.0f, 3.0f * 0.001f}));

    // The size is compared with the vector the model really returns, which has four components
    // here: 5 is refused and 4 accepted.
    auto wrongSize = request("POST", "/v1/embeddings", R"({"input":"abc","dimensions":5})");
    EXPECT_EQ(wrongSize.status, 400);
    EXPECT_EQ(json(wrongSize)["error"]["message"], "\"dimensions\" is not supported: this model returns 4 dimensions.");
    EXPECT_EQ(request("POST", "/v1/embeddings", R"({"input":"abc","dimensions":4})").status, 200);

    CoreServices::embeddingModelAvailable = [] { return false; };
    auto missing = request("POST", "/v1/embeddings", R"({"input":"abc"})");
    EXPECT_EQ(missing.status, 503);
    EXPECT_EQ(json(missing)["error"]["code"], "model_not_available");
    // Bad input is still a 400 with no model available, so the body has to be checked before the
    // model.
    EXPECT_EQ(request("POST", "/v1/embeddings", R"({"input":""})").status, 400);
}

TEST_F(OpenAIRoutesTest, VaultStoreStaysAModelWithTheKey) {
    const std::string id = makeStore("Safe");
    store.encryptProjectData(id, VaultKeyBundle{}, SymmetricKey(Data(32, 0x42)));
    // Added after the encryption, so the answer depends on a document put into a store that is
    // already encrypted.
    addDocument(id, "sealed.pdf");
    replyPlain("From the vault [1].");
    auto response = request("POST", "/v1/chat/completions",
                            R"({"model":"kelvane/Safe","messages":[{"role":"user","content":"Rent?"}]})");
    EXPECT_EQ(response.status, 200) << response.body;
    // Only the beginning is compared, because the footer with the sources may follow the model's
    // text.
    EXPECT_THAT(json(response)["choices"][0]["message"]["content"].get<std::string>(),
                ::testing::StartsWith("From the vault [1]."));
}

}  // namespace
}  // namespace kelvane
