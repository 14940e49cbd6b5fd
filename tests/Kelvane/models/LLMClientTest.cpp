/*
 * Drives LLMClient against a fake chat server and compares both ends of a call: the request the
 * server recorded, and the result, error and log lines the caller is left with. Settings choose
 * the provider, the server is given its reply, and then ask() or chatDetailed sends the question;
 * a token callback makes it a streamed request. The local model and the video sampler are scripted
 * fakes owned by the fixture, set before a call and read after it. Requests and log lines pile up
 * during a test, so a check that something is absent depends on where it stands.
 */
#include "Kelvane/models/LLMClient.h"

#include "KelvaneCore/services/Drosselschutz.h"
#include "KelvaneCore/services/LLMError.h"
#include "KelvaneCore/services/ReplySchema.h"
#include "tests/Kelvane/models/FakeChatServer.h"
#include "tests/Kelvane/models/ModelsFixture.h"
#include "tests/support/EndlessReplyServer.h"
#include "tests/support/PeakMemory.h"

namespace kelvane {
namespace {

using nlohmann::json;
using testing::FakeChatServer;

// Frames whose JPEG form is the text "frame<n>", or that fail to encode.
class ScriptedSampler final : public VideoFrameSampler {
public:
    // How many frames abtasten returns, whatever the video itself says. The client's log line and
    // the number of image parts in the request follow from this number.
    int frames = 2;
    bool encodes = true;
    Videobilder::Ergebnis abtasten(const VideoAnhang&, int kantenlaenge) override {
        edge = kantenlaenge;
        Videobilder::Ergebnis result;
        // The frame's index doubles as its second, which is how jpeg() can later tell the frames
        // apart: the second frame has second 1.0 and becomes "frame1".
        for (int i = 0; i < frames; ++i) result.bilder.push_back({1, 1, {0, 0, 0}, static_cast<double>(i)});
        result.anzahl = frames;
        result.dauer = 2.5;
        return result;
    }
    std::optional<Data> jpeg(const Videobilder::Bild& bild, double) override {
        // Fails for every frame at once, which leaves the client with a sampled video but no
        // picture to send.
        if (!encodes) return std::nullopt;
        std::string text = "frame" + std::to_string(static_cast<int>(bild.sekunde));
        return Data(text.begin(), text.end());
    }
    // The edge length the client asked for last; 0 as long as no video was sampled.
    int edge = 0;
};

// Records what reaches the local model client.
class RecordingLocalClient final : public LocalModelClient {
public:
    // Keeps the arguments and returns the prepared result. The token callback is not called, so a
    // test sees the text only in the result.
    CoreChatResult chatDetailed(RequestContext&, const std::optional<std::string>&, const std::string& user,
                                const std::optional<Data>& imageData, const std::string&, const std::vector<Data>&,
                                const std::optional<VideoAnhang>& video, const TokenCallback&) override {
        lastUser = user;
        sawImage = imageData.has_value();
        lastVideo = video;
        return result;
    }
    // The two counts differ on purpose of the tests: 7 here and no value below show which of them
    // the client's own countTokens and countTokensIfCheap ended up calling.
    std::optional<int> countTokens(RequestContext&, const std::string&) override { return 7; }
    std::optional<int> countTokensIfLoaded(const std::string&) override { return std::nullopt; }
    // Carries 100 prompt and 20 completion tokens. Tests may change it between calls, and the
    // client then returns the changed result.
    CoreChatResult result{"local answer", "localMLX", "m", 100, 20, {}, {}, {}, {}};
    std::string lastUser;
    bool sawImage = false;
    std::optional<VideoAnhang> lastVideo;
};

// Holds everything a client is built from. The clients are mostly temporaries, and what they leave
// in the logs, the server and the fakes is read from these members afterwards.
class LLMClientTest : public testing::ModelsFixture {
protected:
    // Several tests read debug.log back, so the setting is on before the first call of each test.
    void SetUp() override { settings.set(SettingsKeys::debugLogEnabled, true); }
    void TearDown() override {
        // Both logs write on queues of their own; let them finish before the folder goes.
        log.flush();
        debugLog.sync();
        ModelsFixture::TearDown();
    }

    // Builds a new client on each call, with all three cloud hosts pointing to the fake server.
    // What a client remembers about a server, such as a refused reply schema, is lost with it; a
    // test about that memory has to keep one client in a variable.
    LLMClient client() {
        CloudHosts hosts{server.base(), server.base(), server.base()};
        return LLMClient(
            LLMClient::Services{settings, log, debugLog, local, sampler, FoundationModelsClient::shared(), hosts});
    }
    // Chooses the provider and points both local server addresses to the fake server. The cloud
    // providers need no address here, as client() already redirects their hosts. Keys and models
    // stay as they were, so a test sets them itself.
    void use(std::string_view provider) {
        settings.set(SettingsKeys::provider, std::string(provider));
        settings.set(SettingsKeys::ollamaURL, server.base());
        settings.set(SettingsKeys::lmstudioURL, server.base());
    }
    // Asks a fixed question with a fresh context and without images. An empty callback gives a
    // plain request with "stream": false, a filled one a streamed request.
    CoreChatResult ask(const TokenCallback& onToken = {}, std::optional<std::string> system = "sys") {
        RequestContext context;
        return client().chatDetailed(context, system, "question", std::nullopt, "image/jpeg", {}, std::nullopt,
                                     onToken);
    }
    // The body of the latest request, or a JSON null if nothing was sent, so that back() is not
    // called on an empty list.
    json lastBody() {
        auto all = server.requests();
        return all.empty() ? json() : json::parse(all.back().body);
    }
    // Waits for the debug log's queue first; otherwise the file might still lack the entry of the
    // call that has just returned.
    std::string debugText() {
        debugLog.sync();
        return testing::readFile(folder / "debug.log");
    }
    std::vector<std::string> logLines() {
        std::vector<std::string> lines;
        for (const auto& entry : log.entries()) lines.push_back(entry.message);
        return lines;
    }
    // rfind with position 0 matches only at the start of the line, so the same words further
    // inside a message do not count.
    bool loggedStarting(const std::string& start) {
        auto lines = logLines();
        return std::any_of(lines.begin(), lines.end(), [&](const auto& l) { return l.rfind(start, 0) == 0; });
    }
    bool logged(const std::string& line) {
        auto lines = logLines();
        return std::find(lines.begin(), lines.end(), line) != lines.end();
    }
    // Runs the body and compares the kind and the whole sentence, not just a part. An exception of
    // another type is not caught here and fails the test by itself.
    template <typename Body>
    void expectLLMError(Body body, LLMError::Case expected, const std::string& sentence) {
        try {
            body();
            ADD_FAILURE() << "no error";
        } catch (const LLMError& error) {
            EXPECT_EQ(error.kind(), expected);
            EXPECT_EQ(std::string(error.what()), sentence);
        }
    }
    // A complete reply with one choice. The extra text goes in at index 1, right after the opening
    // brace, so it has to be a member followed by a comma: {"usage": {…}, and then the members
    // that were there. Without that comma the reply would not be valid JSON.
    static std::string okReply(const std::string& content, const std::string& extra = "") {
        return json({{"model", "served-model"},
                     {"choices",
                      {{{"message", {{"role", "assistant"}, {"content", content}}}, {"finish_reason", "stop"}}}}})
            .dump()
            .insert(1, extra);
    }

    FakeChatServer server;
    LogManager log{folder / "logs", "test.log"};
    DebugLog debugLog{settings, folder / "debug.log"};
    RecordingLocalClient local;
    ScriptedSampler sampler;
};

// Sends one question per row and reads the recorded request. Whether a temperature is sent depends
// on provider and model together, and the extra headers on the provider alone.
TEST_F(LLMClientTest, TemperatureAndHeadersPerProvider) {
    struct Row {
        const char* provider;
        const char* model;
        std::string_view modelKey;
        const char* key;
        std::string_view keyName;
        // No value means that the field must be missing from the body, not that it is null.
        std::optional<double> temperature;
        std::string authorization;
        bool openRouterHeaders;
    };
    // The first two rows expect no temperature, and "GPT-5-mini" shows that the letter case of the
    // name does not matter. "openai/o3" through openrouter and "gpt-5" through ollama do get 0.1,
    // so the model's name alone must not decide. The last two rows differ only in the key: an
    // empty one sends no authorization header at all.
    std::vector<Row> rows = {
        {"openai",
         "GPT-5-mini",
         SettingsKeys::openaiModel,
         "sk-o",
         SettingsKeys::openaiAPIKey,
         {},
         "Bearer sk-o",
         false},
        {"openai", "o3-pro", SettingsKeys::openaiModel, "sk-o", SettingsKeys::openaiAPIKey, {}, "Bearer sk-o", false},
        {"openai", "gpt-4.1", SettingsKeys::openaiModel, "sk-o", SettingsKeys::openaiAPIKey, 0.1, "Bearer sk-o", false},
        {"openrouter", "openai/o3", SettingsKeys::openrouterModel, "sk-or", SettingsKeys::openrouterAPIKey, 0.1,
         "Bearer sk-or", true},
        {"anthropic", "claude-x", SettingsKeys::anthropicModel, "sk-an", SettingsKeys::anthropicAPIKey, 0.1,
         "Bearer sk-an", false},
        {"ollama", "gpt-5", SettingsKeys::ollamaModel, "", SettingsKeys::lmstudioAPIKey, 0.1, "<none>", false},
        {"lmstudio", "qwen", SettingsKeys::lmstudioModel, "", SettingsKeys::lmstudioAPIKey, 0.1, "<none>", false},
        {"lmstudio", "qwen", SettingsKeys::lmstudioModel, "lm-key", SettingsKeys::lmstudioAPIKey, 0.1, "Bearer lm-key",
         false},
    };
    // This reply stays in place until another is set, so one call serves all the rows.
    server.setReply(FakeChatServer::json(200, okReply("answer")));
    for (const auto& row : rows) {
        SCOPED_TRACE(std::string(row.provider) + " " + row.model + " " + row.key);
        use(row.provider);
        settings.set(row.modelKey, row.model);
        settings.set(row.keyName, row.key);
        CoreChatResult result = ask();
        EXPECT_EQ(result.text, "answer");
        EXPECT_EQ(result.provider, row.provider);
        // requests() returns a copy of the list, which is gone after this statement. The last
        // request is therefore copied out of it; a reference would dangle.
        auto request = server.requests().back();
        json body = json::parse(request.body);
        EXPECT_EQ(body["model"], row.model);
        EXPECT_EQ(body["stream"], false);
        EXPECT_FALSE(body.contains("stream_options"));
        if (row.temperature)
            EXPECT_EQ(body["temperature"], *row.temperature);
        else
            EXPECT_FALSE(body.contains("temperature"));
        EXPECT_EQ(request.header("authorization"), row.authorization);
        EXPECT_EQ(request.header("content-type"), "application/json");
        // Compares presence only: both headers are there for the openrouter row and missing for
        // the others, whatever they contain.
        EXPECT_EQ(request.header("x-title") != "<none>", row.openRouterHeaders);
        EXPECT_EQ(request.header("http-referer") != "<none>", row.openRouterHeaders);
        EXPECT_EQ(request.head.rfind("POST /", 0), 0u);
    }
}

// Compares whole message lists, because the order of the parts matters as much as their content.
// The second half holds the request's text against what the JSON library itself would write.
TEST_F(LLMClientTest, BodyMessagesImagesAndExtraParameters) {
    use("lmstudio");
    settings.set(SettingsKeys::sendImageToLLM, true);
    // The user's temperature replaces the 0.1 that a request to this provider has otherwise, and
    // max_tokens is added beside it.
    settings.set(SettingsKeys::lmstudioExtraParams, R"({"temperature": 0.7, "max_tokens": 5})");
    server.setReply(FakeChatServer::json(200, okReply("\n\nleading breaks stay")));
    RequestContext context;
    // The main image comes first and the further ones follow in their order, all with the one
    // media type given here. The bytes "abc" turn into YWJj, "x" into eA== and "yz" into eXo=, so
    // both lengths of Base64 padding occur.
    CoreChatResult result = client().chatDetailed(context, std::string(), "look", Data{'a', 'b', 'c'}, "image/png",
                                                  {Data{'x'}, Data{'y', 'z'}});
    EXPECT_EQ(result.text, "\n\nleading breaks stay");
    // The result names the model the reply reports, not the one that was asked for.
    EXPECT_EQ(result.model, "served-model");
    EXPECT_EQ(result.stopReason, "stop");
    // The reply has no usage, which must be told as no value and not as 0. The first-token time
    // below is missing because nothing was streamed.
    EXPECT_EQ(result.tokensIn, std::nullopt);
    EXPECT_EQ(result.firstTokenMs, std::nullopt);
    json body = lastBody();
    EXPECT_EQ(body["temperature"], 0.7);
    EXPECT_EQ(body["max_tokens"], 5);
    // An empty system text is still a system message. Only a missing one leaves the message out,
    // as the next call shows.
    EXPECT_EQ(body["messages"], json::parse(R"([
        {"role": "system", "content": ""},
        {"role": "user", "content": [
            {"type": "text", "text": "look"},
            {"type": "image_url", "image_url": {"url": "data:image/png;base64,YWJj"}},
            {"type": "image_url", "image_url": {"url": "data:image/png;base64,eA=="}},
            {"type": "image_url", "image_url": {"url": "data:image/png;base64,eXo="}}]}])"));

    // Without a system text there is no system message; further images alone are dropped.
    client().chatDetailed(context, std::nullopt, "plain", std::nullopt, "image/png", {Data{'x'}});
    EXPECT_EQ(lastBody()["messages"], json::parse(R"([{"role": "user", "content": "plain"}])"));

    // Texts alone are written into the request as the JSON object writes them, byte for byte:
    // every escape, characters outside ASCII, and text that is not UTF-8 (replaced).
    const std::string special =
        std::string("quote \" slash \\ \b\f\n\r\t \x01\x1F\x7F") + "\xC3\xBC \xE2\x82\xAC \xF0\x9F\x98\x80 / end";
    // The three texts cover every kind of escape, a lone 0xC3 that begins a character without
    // finishing it, and the empty text. Each is sent with and without a system text, six requests
    // in all.
    for (const std::string& user : {special, std::string("broken \xC3 text"), std::string()}) {
        for (const std::optional<std::string>& system :
             {std::optional<std::string>("sys " + special), std::optional<std::string>()}) {
            client().chatDetailed(context, system, user, std::nullopt, "image/png", {});
            json messages = json::array();
            if (system) messages.push_back({{"role", "system"}, {"content", *system}});
            messages.push_back({{"role", "user"}, {"content", user}});
            // Takes the real body, puts in messages built from the original texts, and writes it
            // all out again. The result equals the body only if every byte agrees, the escapes and
            // the order of the members included.
            json expected = json::parse(server.requests().back().body);
            expected["messages"] = messages;
            // With the replace handler the broken text is written with a replacement character.
            // The default handler of dump throws on bytes that are not UTF-8, and the comparison
            // would never take place.
            EXPECT_EQ(server.requests().back().body, expected.dump(-1, ' ', false, json::error_handler_t::replace))
                << user;
        }
    }
    // The test sets no model, so the request went out with the name local-model, and the log says
    // so.
    EXPECT_TRUE(logged("API request sent to LM Studio (local) (model: local-model) \u2026"));
    // The 21 characters are the two line breaks plus the 19 of "leading breaks stay": the text is
    // counted untrimmed.
    EXPECT_TRUE(logged("API response received (21 characters)."));
}

// Follows one client through the server's possible answers to a schema. The indexes given to
// shapeOf count requests since the start of the test, so a request added in between moves all
// those after it.
TEST_F(LLMClientTest, AReplySchemaIsSentWhereTheServerTakesIt) {
    use("lmstudio");
    const auto schema = std::make_shared<const ReplySchema>(
        "naming", std::vector<ReplySchema::Field>{{"date", ReplySchema::Kind::text, "", {}},
                                                  {"type", ReplySchema::Kind::text, "", {}}});
    RequestContext shaped;
    shaped.replySchema = schema;
    const std::string refusal =
        R"({"error": {"message": "Unrecognized request argument supplied: response_format", "code": 400}})";
    const auto count = [&] { return server.requests().size(); };
    // The response_format of the request with this index, or null if it had none. An index that
    // was never reached throws through at() instead of reading past the end.
    const auto shapeOf = [&](std::size_t index) {
        const json body = json::parse(server.requests().at(index).body);
        return body.contains("response_format") ? body["response_format"] : json();
    };
    // The same client is used up to the refusal and beyond it, because the memory of a refusal
    // belongs to the client.
    LLMClient one = client();

    server.setReply(FakeChatServer::json(200, okReply(R"({"date": null, "type": "Invoice"})")));
    EXPECT_EQ(one.chatDetailed(shaped, "sys", "question").text, R"({"date": null, "type": "Invoice"})");
    EXPECT_EQ(shapeOf(0), schema->responseFormat());
    // A text field may also be null, so a model that finds no date can say so within the schema.
    EXPECT_EQ(shapeOf(0)["json_schema"]["schema"]["properties"]["date"]["type"], json::parse(R"(["string","null"])"));
    RequestContext plain;
    one.chatDetailed(plain, "sys", "question");
    EXPECT_TRUE(shapeOf(1).is_null()) << "a call without a schema is sent none";

    // A 400 that comes again without the schema is the call's error, and the server still
    // takes schemas.
    const std::string tooLong = R"({"error": {"message": "context length exceeded"}})";
    // The reply stays in place, so both the request with the schema (index 2) and the repeated one
    // without it (index 3) get this 400. The error is therefore not the schema's doing.
    server.setReply(FakeChatServer::json(400, tooLong));
    expectLLMError([&] { one.chatDetailed(shaped, "sys", "question"); }, LLMError::Case::httpError,
                   "Server error (HTTP 400): context length exceeded");
    ASSERT_EQ(count(), 4u);
    EXPECT_FALSE(shapeOf(2).is_null());
    EXPECT_TRUE(shapeOf(3).is_null());
    server.setReply(FakeChatServer::json(200, okReply("taken")));
    EXPECT_EQ(one.chatDetailed(shaped, "sys", "question").text, "taken");
    ASSERT_EQ(count(), 5u);
    EXPECT_FALSE(shapeOf(4).is_null()) << "a 400 that came again says nothing about the schema";

    // The server refuses the schema: asked once more without it, and from then on never sent one.
    server.queueReplies({FakeChatServer::json(400, refusal)});
    // The queued refusal answers the first request only; this reply answers the repeated one and
    // the later call. The first call thus takes indexes 5 and 6, and the second only index 7,
    // already without a schema.
    server.setReply(FakeChatServer::json(200, okReply("after")));
    EXPECT_EQ(one.chatDetailed(shaped, "sys", "question").text, "after");
    ASSERT_EQ(count(), 7u);
    EXPECT_FALSE(shapeOf(5).is_null());
    EXPECT_TRUE(shapeOf(6).is_null());
    EXPECT_TRUE(logged("The model server does not take a reply schema; the request is sent again without it."));
    EXPECT_EQ(one.chatDetailed(shaped, "sys", "question").text, "after");
    ASSERT_EQ(count(), 8u);
    EXPECT_TRUE(shapeOf(7).is_null());

    // A refusal in words that name no parameter, or that name it past what an error shows, is
    // known by the request without the schema being taken.
    for (const std::string& said : {std::string(R"({"error": {"message": "Invalid request body"}})"),
                                    R"({"error": {"message": ")" + std::string(400, 'x') + R"( response_format"}})"}) {
        // A new client knows nothing of the refusal above, so its first request carries the schema
        // again, although the server is the same.
        LLMClient fresh = client();
        const std::size_t before = count();
        server.queueReplies({FakeChatServer::json(400, said)});
        server.setReply(FakeChatServer::json(200, okReply("plain")));
        EXPECT_EQ(fresh.chatDetailed(shaped, "sys", "question").text, "plain");
        EXPECT_EQ(fresh.chatDetailed(shaped, "sys", "question").text, "plain");
        // Three requests for two calls: the refused one, its repetition, and a single one for the
        // second call. A fourth would mean that the refusal was forgotten.
        ASSERT_EQ(count(), before + 3);
        EXPECT_FALSE(shapeOf(before).is_null());
        EXPECT_TRUE(shapeOf(before + 1).is_null());
        EXPECT_TRUE(shapeOf(before + 2).is_null()) << "remembered";
    }

    // A streamed request is asked again the same way, before any of its answer is read; the
    // stream's refusal is judged by what happened too, also past its first 300 characters.
    const auto streamed =
        FakeChatServer::sse({R"(data: {"choices":[{"delta":{"content":"streamed"}}]})",
                             R"(data: {"choices":[{"delta":{},"finish_reason":"stop"}]})", "data: [DONE]"});
    // The callback makes the request a streamed one; it also collects the text, so the tests see
    // what the caller was given while the answer came in.
    const auto stream = [&](LLMClient& on, std::string& pieces) {
        return on.chatDetailed(shaped, "sys", "question", std::nullopt, "image/jpeg", {}, std::nullopt,
                               [&](const std::string& piece) { pieces += piece; });
    };
    for (const std::string& said : {std::string(R"({"detail": "json_schema is not supported"})"),
                                    R"({"detail": ")" + std::string(400, 'x') + R"( json_schema"})"}) {
        LLMClient other = client();
        const std::size_t before = count();
        server.queueReplies({FakeChatServer::json(400, said)});
        server.setReply(streamed);
        std::string pieces;
        EXPECT_EQ(stream(other, pieces).text, "streamed");
        // The caller gets the text of the second answer only. Nothing of the refusal may reach the
        // callback, since text once handed over can't be taken back.
        EXPECT_EQ(pieces, "streamed");
        ASSERT_EQ(count(), before + 2);
        EXPECT_FALSE(shapeOf(before).is_null());
        EXPECT_TRUE(shapeOf(before + 1).is_null());
        pieces.clear();
        stream(other, pieces);
        EXPECT_TRUE(shapeOf(before + 2).is_null()) << "remembered";
    }
    // A streamed 400 that comes again is the error it was, and the server is not remembered.
    {
        LLMClient other = client();
        const std::size_t before = count();
        // Both attempts get this error. The call after it must send the schema again, because a
        // 400 that has another cause tells nothing about schemas.
        server.setReply(FakeChatServer::json(400, tooLong));
        std::string pieces;
        expectLLMError([&] { stream(other, pieces); }, LLMError::Case::httpError,
                       "Server error (HTTP 400): context length exceeded");
        ASSERT_EQ(count(), before + 2);
        server.setReply(streamed);
        EXPECT_EQ(stream(other, pieces).text, "streamed");
        EXPECT_FALSE(shapeOf(before + 2).is_null());
    }

    // The user's own "response_format" among the extra parameters is sent as it is.
    settings.set(SettingsKeys::lmstudioExtraParams, R"({"response_format": {"type": "json_object"}})");
    // A new client is used below, so the schema is not left out because of an earlier refusal: it
    // gives way to the user's own value.
    server.setReply(FakeChatServer::json(200, okReply("{}")));
    client().chatDetailed(shaped, "sys", "question");
    EXPECT_EQ(shapeOf(count() - 1), json::parse(R"({"type": "json_object"})"));
}

// Covers what becomes of a reply that is no answer, and then how its usage is read. Log lines
// remain for the whole test, so the check that no usage was logged has to come before the reply
// with complete usage.
TEST_F(LLMClientTest, ReplyErrorsAndUsage) {
    use("ollama");
    // For a 401 the sentence is fixed and the server's own words are not shown.
    server.setReply(FakeChatServer::json(401, "{\"error\": \"nope\"}"));
    expectLLMError([&] { ask(); }, LLMError::Case::unauthorized, "Invalid API key (HTTP 401).");

    // A body that is not JSON is quoted up to 300 characters. This one has 413, so the excerpt is
    // "<html>" and 294 of the 400 x.
    std::string html = "<html>" + std::string(400, 'x') + "</html>";
    server.setReply(FakeChatServer::json(500, html));
    expectLLMError([&] { ask(); }, LLMError::Case::httpError, "Server error (HTTP 500): " + html.substr(0, 300));
    // An error object in the usual forms: its words, not its JSON.
    for (const char* body : {R"({"error": {"message": "The server is busy.", "code": 500}})",
                             R"({"error": "The server is busy."})", R"({"message": "The server is busy."})"}) {
        server.setReply(FakeChatServer::json(503, body));
        expectLLMError([&] { ask(); }, LLMError::Case::httpError, "Server error (HTTP 503): The server is busy.");
    }
    // An error object without any words in it is quoted as the JSON it is, so the user still sees
    // something.
    server.setReply(FakeChatServer::json(503, R"({"error": {"code": 503}})"));
    expectLLMError([&] { ask(); }, LLMError::Case::httpError, R"(Server error (HTTP 503): {"error": {"code": 503}})");

    // White space alone counts as empty, although white space in front of a real answer is kept.
    server.setReply(FakeChatServer::json(200, okReply(" \n\t ")));
    expectLLMError([&] { ask(); }, LLMError::Case::emptyResponse,
                   "Received an empty or unexpected response from the LLM.");
    // All four come with status 200: no JSON at all, a list instead of an object, no choice, and a
    // message without content. Each must end in the same error and not in an exception of the JSON
    // library.
    for (const char* broken : {"not json", "[]", "{\"choices\": []}", "{\"choices\": [{\"message\": {}}]}"}) {
        server.setReply(FakeChatServer::json(200, broken));
        expectLLMError([&] { ask(); }, LLMError::Case::emptyResponse,
                       "Received an empty or unexpected response from the LLM.");
    }

    // A plain reply with only one of the two token numbers reports neither, while the cost stands
    // on its own and is kept. A streamed reply differs: it keeps a lone prompt count.
    server.setReply(FakeChatServer::json(200, okReply("fine", R"("usage": {"prompt_tokens": 12, "cost": 0.25},)")));
    CoreChatResult partial = ask();
    EXPECT_EQ(partial.tokensIn, std::nullopt);
    EXPECT_EQ(partial.tokensOut, std::nullopt);
    EXPECT_EQ(partial.costUSD, 0.25);
    EXPECT_FALSE(loggedStarting("Tokens used"));

    server.setReply(
        FakeChatServer::json(200, okReply("fine", R"("usage": {"prompt_tokens": 12, "completion_tokens": 3},)")));
    CoreChatResult full = ask();
    EXPECT_EQ(full.tokensIn, 12);
    EXPECT_EQ(full.tokensOut, 3);
    EXPECT_TRUE(logged("Tokens used: 12 prompt, 3 completion."));
}

// Each case must fail before a request leaves. The server would answer successfully, so a request
// that slipped through would show as a missing error, and at the end in the recorded list.
TEST_F(LLMClientTest, RefusalsBeforeAnythingIsSent) {
    server.setReply(FakeChatServer::json(200, okReply("answer")));
    use("openai");
    expectLLMError([&] { ask(); }, LLMError::Case::missingAPIKey, "No OpenAI API key set. Please check Settings.");
    // A key of white space alone is treated as no key.
    settings.set(SettingsKeys::openaiAPIKey, " \t ");
    expectLLMError([&] { ask(); }, LLMError::Case::missingAPIKey, "No OpenAI API key set. Please check Settings.");
    // A line break inside a key would inject a header.
    settings.set(SettingsKeys::openaiAPIKey, "sk-abc\r\nX-Injected: 1");
    expectLLMError([&] { ask(); }, LLMError::Case::missingAPIKey, "No OpenAI API key set. Please check Settings.");
    use("openrouter");
    expectLLMError([&] { ask(); }, LLMError::Case::missingAPIKey, "No OpenRouter API key set. Please check Settings.");
    use("lmstudio");
    // A trailing line break is enough for a refusal and is not trimmed away. That holds even for
    // this provider, which works without a key, as the empty key below shows.
    settings.set(SettingsKeys::lmstudioAPIKey, "lm-key\n");
    expectLLMError([&] { ask(); }, LLMError::Case::missingAPIKey, "No LM Studio API key set. Please check Settings.");

    settings.set(SettingsKeys::lmstudioAPIKey, "");
    // Both fields belong to the app, and the sentence lists both of them, so the user can correct
    // them in one go.
    settings.set(SettingsKeys::lmstudioExtraParams, R"({"model": "x", "stream": true})");
    std::string reason = "These fields are set by the app and can't be overridden here: model, stream.";
    expectLLMError([&] { ask(); }, LLMError::Case::badExtraParameters,
                   "The extra parameters in Settings can't be used: " + reason);
    EXPECT_TRUE(logged("Extra parameters are not usable: " + reason));

    settings.set(SettingsKeys::lmstudioExtraParams, "");
    // The space makes the host invalid. The key and the extra parameters are reset first, so that
    // their errors don't come up instead.
    settings.set(SettingsKeys::lmstudioURL, "http://bad host");
    expectLLMError([&] { ask(); }, LLMError::Case::invalidURL,
                   "The configured server URL is invalid. Please check Settings.");
    // Counts for the whole test: none of the calls above reached the server.
    EXPECT_TRUE(server.requests().empty());
    EXPECT_NE(debugText().find("===== ERROR =====\nLLMError.missingAPIKey"), std::string::npos);
}

// Each row is one stream and what must come out of it. The rows differ in how lines are divided,
// which chunk carries which value, and how the stream ends.
TEST_F(LLMClientTest, StreamedReplies) {
    use("ollama");
    struct Row {
        const char* name;
        FakeChatServer::Reply reply;
        std::string text;
        std::optional<int> in, out;
        std::optional<std::string> stop;
        std::string model;
    };
    // A chunk that names a model but holds no text. The first row begins with it and goes on with
    // pieces of "m2", yet expects "m1": the first model named in a stream stays.
    const std::string role = R"({"model":"m1","choices":[{"delta":{"role":"assistant"}}]})";
    const auto piece = [](const std::string& t) {
        return json({{"model", "m2"}, {"choices", {{{"delta", {{"content", t}}}}}}}).dump();
    };
    // The second write ends after the line of "B", and the blank line that closes its event only
    // comes with the third. The reader has to carry its state across reads, skip the event and
    // comment lines, and accept none or two spaces after "data:".
    FakeChatServer::Reply crlf;
    crlf.pieces = {"event: message\r\n: comment\r\ndata:" + piece("A") + "\r\n\r\ndata:  " + piece("B") + "\r\n",
                   "\r\ndata: [DONE]\r\n"};
    // In the second row the finish reason and the usage come in different chunks, the latter with
    // an empty choices list; neither may overwrite the other. The fifth row keeps a prompt count
    // of 4 although no completion count ever comes.
    std::vector<Row> rows = {
        {"no space after data:",
         FakeChatServer::sse({"data:" + role, "data:" + piece("Hel"), "data:" + piece("lo"), "data: [DONE]"}),
         "Hello",
         {},
         {},
         {},
         "m1"},
        {"usage-only final chunk",
         FakeChatServer::sse({"data: " + piece("Hi"), R"(data: {"choices":[{"delta":{},"finish_reason":"length"}]})",
                              R"(data: {"choices":[],"usage":{"prompt_tokens":9,"completion_tokens":2,"cost":0.5}})",
                              "data: [DONE]"}),
         "Hi", 9, 2, "length", "m2"},
        {"a finish reason without [DONE]",
         FakeChatServer::sse({"data: " + piece("end"), R"(data: {"choices":[{"delta":{},"finish_reason":"stop"}]})"}),
         "end",
         {},
         {},
         "stop",
         "m2"},
        {"lines after [DONE]",
         FakeChatServer::sse({"data: " + piece("kept"), "data: [DONE]", "data: " + piece(" dropped")}),
         "kept",
         {},
         {},
         {},
         "m2"},
        {"only prompt tokens",
         FakeChatServer::sse({"data: " + piece("x"), R"(data: {"usage":{"prompt_tokens":4}})", "data: [DONE]"}),
         "x",
         4,
         {},
         {},
         "m2"},
        {"CR LF lines and pieces split mid-line", crlf, "AB", {}, {}, {}, "m2"},
    };
    for (auto& row : rows) {
        SCOPED_TRACE(row.name);
        // The CR LF reply was not made by sse() and has no headers yet, so all the rows get the
        // same ones here.
        row.reply.headers = {{"Content-Type", "text/event-stream"}};
        server.setReply(row.reply);
        std::vector<std::string> pieces;
        CoreChatResult result = ask([&](const std::string& p) { pieces.push_back(p); });
        EXPECT_EQ(result.text, row.text);
        std::string joined;
        // Only the joined text is compared. How many calls the text is spread over is left open.
        for (const auto& p : pieces) joined += p;
        EXPECT_EQ(joined, row.text);
        EXPECT_EQ(result.tokensIn, row.in);
        EXPECT_EQ(result.tokensOut, row.out);
        EXPECT_EQ(result.stopReason, row.stop);
        EXPECT_EQ(result.model, row.model);
        EXPECT_TRUE(result.firstTokenMs.has_value());
        json body = lastBody();
        EXPECT_EQ(body["stream"], true);
        // Token numbers of a stream come only if they are asked for, so each streamed request must
        // contain this option.
        EXPECT_EQ(body["stream_options"], json({{"include_usage", true}}));
    }
    // That row had no completion count, and the log line is written only when both numbers are
    // known.
    EXPECT_FALSE(loggedStarting("Tokens used: 4 prompt"));
    EXPECT_TRUE(logged("Tokens used: 9 prompt, 2 completion."));

    // The first-token time counts from the reply's head, not from its first bytes.
    FakeChatServer::Reply slow = FakeChatServer::sse({"data: " + piece("late"), "data: [DONE]"});
    // The server sends the head at once and waits 150 ms before the first piece. The check asks
    // for 100 ms only, which leaves room for the head's own delay in getting to the client.
    slow.pauseBeforeEachPiece = std::chrono::milliseconds(150);
    server.setReply(slow);
    CoreChatResult late = ask([](const std::string&) {});
    EXPECT_GE(late.firstTokenMs.value_or(0), 100);

    // A stream that ends properly but brought only a role and white space is an empty answer, just
    // like a plain reply of white space.
    server.setReply(FakeChatServer::sse({"data: " + role, "data: " + piece("  \n "), "data: [DONE]"}));
    expectLLMError([&] { ask([](const std::string&) {}); }, LLMError::Case::emptyResponse,
                   "Received an empty or unexpected response from the LLM.");
}

// A refusal to a streamed request is still read for its text, line by line, although it has no
// events.
TEST_F(LLMClientTest, StreamedErrorBodies) {
    use("ollama");
    FakeChatServer::Reply limited;
    limited.status = 429;
    // The length puts the limit of 300 inside the third line: 10 characters of the first and 285
    // of this one make 295, so the excerpt ends with "third".
    std::string longLine(285, 'b');
    limited.pieces = {"first line\n", longLine + "\n", "third line\n", "fourth\n"};
    server.setReply(limited);
    std::string joined = "first line" + longLine + "third line";
    // The sentence for a 429 does not quote the server. Its words are kept in the payload, which
    // is checked next.
    expectLLMError([&] { ask([](const std::string&) {}); }, LLMError::Case::httpError,
                   "The model server is limiting requests (HTTP 429): try again in a moment.");
    // The server's lines run together in the excerpt the error keeps.
    try {
        ask([](const std::string&) {});
    } catch (const LLMError& error) {
        EXPECT_EQ(error.payload(), joined.substr(0, 300));
    }

    FakeChatServer::Reply denied;
    // The fixed sentence of a 401 is the same for a streamed request as for a plain one.
    denied.status = 401;
    denied.pieces = {"no\n"};
    server.setReply(denied);
    expectLLMError([&] { ask([](const std::string&) {}); }, LLMError::Case::unauthorized,
                   "Invalid API key (HTTP 401).");
}

// A stream that ends without the model's own end is an error that keeps what had come: an
// error event (a rate limit with its wait, or another failure), a dropped connection, a
// model that goes silent.
TEST_F(LLMClientTest, AStreamThatEndsWithoutItsEndIsAnError) {
    use("ollama");
    const auto piece = [](const std::string& t) {
        return json({{"model", "m"}, {"choices", {{{"delta", {{"content", t}}}}}}}).dump();
    };
    FakeChatServer::Reply dropped = FakeChatServer::sse({"data: " + piece("The"), "data: " + piece(" invoice")});
    // Promises far more bytes than the two pieces have. When the server closes after them, the
    // client sees a transfer that was cut off and not a normal end.
    dropped.headers.push_back({"Content-Length", "100000"});
    FakeChatServer::Reply silent = FakeChatServer::sse({"data: " + piece("The"), "data: " + piece(" invoice")});
    // Silent past the limit: the transfer's speed is measured over its last seconds, head included.
    silent.pauseBeforeEachPiece = std::chrono::milliseconds(12000);
    struct Row {
        std::string name;
        FakeChatServer::Reply reply;
        LLMError::Case kind;
        // The status the error reports, which need not be the server's: the streams themselves all
        // begin with 200. Here a 429 inside an event is kept, other breaks count as 502, and
        // silence as 504.
        int status;
        std::optional<std::string> retryAfter;
        std::string partial;
    };
    // The event with code 500 is reported as 502, while 429 keeps its number and its wait of 7,
    // turned into text. In the last row the line that is no JSON is skipped, and the error comes
    // from the missing end.
    const std::vector<Row> rows = {
        {"error event after two pieces",
         FakeChatServer::sse(
             {"data: " + piece("The"), "data: " + piece(" invoice"),
              R"(data: {"error":{"message":"Provider overloaded","code":429,"metadata":{"retry_after":7}}})",
              "data: [DONE]"}),
         LLMError::Case::interrupted, 429, "7", "The invoice"},
        {"error event of a failed model",
         FakeChatServer::sse({"data: " + piece("The"), R"(data: {"error":{"message":"model crashed","code":500}})"}),
         LLMError::Case::interrupted, 502, std::nullopt, "The"},
        {"error event as the first", FakeChatServer::sse({R"(data: {"error":"out of memory"})"}),
         LLMError::Case::interrupted, 502, std::nullopt, ""},
        {"dropped connection", dropped, LLMError::Case::interrupted, 502, std::nullopt, "The invoice"},
        {"silent model", silent, LLMError::Case::timedOut, 504, std::nullopt, ""},
        // The body ends cleanly, but neither a finish reason nor "[DONE]" came.
        {"neither a finish reason nor [DONE]", FakeChatServer::sse({"data: " + piece("end"), "data: not json"}),
         LLMError::Case::interrupted, 502, std::nullopt, "end"},
    };
    CloudHosts hosts{server.base(), server.base(), server.base()};
    LLMClient::Services services{settings, log, debugLog, local, sampler, FoundationModelsClient::shared(), hosts};
    // One second instead of the usual limit, well below the 12 seconds of silence, so the test
    // need not wait for the first piece. The limit is part of the services and has to be set
    // before the client is built from them.
    services.inactivityLimit = std::chrono::milliseconds(1000);
    LLMClient quick(services);
    for (const auto& row : rows) {
        SCOPED_TRACE(row.name);
        server.setReply(row.reply);
        std::string streamed;
        try {
            RequestContext context;
            quick.chatDetailed(context, "sys", "Which invoice?", std::nullopt, "image/jpeg", {}, std::nullopt,
                               [&](const std::string& p) { streamed += p; });
            ADD_FAILURE() << "taken as an answer";
        } catch (const LLMError& error) {
            EXPECT_EQ(error.kind(), row.kind) << error.what();
            EXPECT_EQ(error.status(), row.status);
            EXPECT_EQ(error.retryAfter(), row.retryAfter);
            EXPECT_EQ(error.partialText(), row.partial);
            // What the caller was given piece by piece and what the error keeps must be the same
            // text, or a caller could not go on from either.
            EXPECT_EQ(streamed, row.partial);
        }
    }
    EXPECT_TRUE(logged("The model ended its answer with an error: model crashed"));
}

// A model server that dies while it answers (killed, out of memory) leaves a connection closed
// unanswered or a reply cut short: each is the model server's failure, told in a sentence, never
// the transport's bare error. A reply that failed before its head came did not begin.
TEST_F(LLMClientTest, AModelServerThatDiesWhileItAnswersFailsTheCallWithASentence) {
    use("ollama");
    const std::string failed = "The connection to the model server failed: ";
    const std::string brokeOff = "The model's answer broke off before its end: ";
    struct Row {
        std::string name;
        std::string raw;
        bool streamed;
        LLMError::Case kind;
        std::string sentenceStart;
    };
    // The head announces 1000 bytes but only the 13 of the opening follow before the connection
    // closes.
    const std::string cutShort =
        "HTTP/1.1 200 OK\r\nContent-Type: application/json\r\nContent-Length: 1000\r\n\r\n"
        "{\"choices\": [";
    // The two sentences depend on whether a head had arrived. Whether the request was streamed
    // must make no difference.
    const std::vector<Row> rows = {
        {"closed unanswered", "", false, LLMError::Case::connectionFailed, failed},
        {"closed unanswered, streamed", "", true, LLMError::Case::connectionFailed, failed},
        {"a reply cut short", cutShort, false, LLMError::Case::interrupted, brokeOff},
        {"a reply cut short, streamed", cutShort, true, LLMError::Case::interrupted, brokeOff},
    };
    for (const auto& row : rows) {
        SCOPED_TRACE(row.name);
        FakeChatServer::Reply reply;
        // An empty text is not the same as no value: the server then writes nothing and closes,
        // where no value would make it send a normal reply.
        reply.raw = row.raw;
        server.setReply(reply);
        try {
            RequestContext context;
            // The empty callback in the other branch stands for a plain request.
            client().chatDetailed(context, "sys", "question", std::nullopt, "image/jpeg", {}, std::nullopt,
                                  row.streamed ? TokenCallback([](const std::string&) {}) : TokenCallback());
            ADD_FAILURE() << "taken as an answer";
        } catch (const LLMError& error) {
            EXPECT_EQ(error.kind(), row.kind) << error.what();
            EXPECT_EQ(error.status(), 502);
            const std::string sentence = error.what();
            // Only the beginning is compared, since the cause after it comes from the transport
            // and its wording may differ.
            EXPECT_EQ(sentence.rfind(row.sentenceStart, 0), 0u) << sentence;
            // The 1 allows for the final full stop, so a sentence without a cause fails here.
            EXPECT_GT(sentence.size(), row.sentenceStart.size() + 1) << "the cause is named";
            EXPECT_EQ(sentence.back(), '.');
        } catch (const std::exception& error) {
            ADD_FAILURE() << "not told as the model server's failure: " << error.what();
        }
    }
}

// A model server whose reply never ends (a JSON reply, one event line, an answer of ever
// more events, a refusal) fails the request soon, with a sentence, and the program keeps
// only a bounded part of it.
TEST_F(LLMClientTest, AReplyWithoutEndFailsWithinBoundedMemory) {
    use("ollama");
    // A complete and valid event with 1000 characters of text. No single one is too long, so only
    // the sum of them can reach the limit.
    const std::string event =
        "data: " + json({{"model", "m"}, {"choices", {{{"delta", {{"content", std::string(1000, 'x')}}}}}}}).dump() +
        "\n\n";
    const std::string tooLarge = "The model's answer broke off before its end: The server's reply is too large.";
    struct Row {
        std::string name;
        bool streamed;
        std::string head;
        std::string start;
        std::string piece;
        LLMError::Case kind;
        int status;
        std::string sentence;
    };
    const std::string sseHead = "HTTP/1.1 200 OK\r\nContent-Type: text/event-stream\r\n";
    // A reply with status 200 that grows too large was an answer that broke off, hence 502; a
    // refusal keeps its 500. The streamed refusal has a line of text to quote: "overloaded " is 11
    // characters and 289 of the e fill it up to 300. The plain one is JSON that never closes, so
    // the sentence names the size instead.
    const std::vector<Row> rows = {
        {"a JSON reply", false, "HTTP/1.1 200 OK\r\nContent-Type: application/json\r\n", "{\"choices\": [",
         std::string(65536, ' '), LLMError::Case::interrupted, 502, tooLarge},
        // A refusal stays the refusal its status names, however long its text.
        {"a JSON refusal", false, "HTTP/1.1 500 Internal Server Error\r\n", "{\"error\": \"", std::string(65536, 'e'),
         LLMError::Case::httpError, 500, "Server error (HTTP 500): The server's reply is too large."},
        {"one event line", true, sseHead, "data: {\"choices\":[{\"delta\":{\"content\":\"", std::string(65536, 'x'),
         LLMError::Case::interrupted, 502, tooLarge},
        {"an answer of ever more events", true, sseHead, "", event, LLMError::Case::interrupted, 502, tooLarge},
        {"a streamed refusal", true, "HTTP/1.1 500 Internal Server Error\r\n", "",
         "overloaded " + std::string(65536, 'e') + "\n", LLMError::Case::httpError, 500,
         "Server error (HTTP 500): overloaded " + std::string(289, 'e')},
    };
    for (const auto& row : rows) {
        SCOPED_TRACE(row.name);
        // Each row has a server of its own with a new address, so the setting, the hosts and the
        // client below have to be made anew each time.
        testing::EndlessReplyServer endless(row.head, row.start, row.piece);
        settings.set(SettingsKeys::ollamaURL, endless.url(""));
        CloudHosts hosts{endless.url(""), endless.url(""), endless.url("")};
        LLMClient toEndless(
            LLMClient::Services{settings, log, debugLog, local, sampler, FoundationModelsClient::shared(), hosts});
        // The error is copied out of the measured call, so that the checks and their own memory
        // use stay outside the measurement.
        std::optional<LLMError> failure;
        std::size_t tokens = 0;
        const auto growth = testing::peakMemoryGrowth([&] {
            try {
                RequestContext context;
                toEndless.chatDetailed(
                    context, "sys", "question", std::nullopt, "image/jpeg", {}, std::nullopt,
                    row.streamed ? TokenCallback([&](const std::string&) { ++tokens; }) : TokenCallback());
            } catch (const LLMError& error) {
                failure = error;
            }
        });
        ASSERT_TRUE(failure.has_value()) << "no error";
        EXPECT_EQ(failure->kind(), row.kind) << failure->what();
        EXPECT_EQ(failure->status(), row.status);
        EXPECT_EQ(std::string(failure->what()), row.sentence);
        // Limits what the server could write before the client closed the connection. A client
        // that threw the excess away but went on reading would pass the memory check and fail
        // here.
        EXPECT_LT(endless.written(), 8 * platform::keptBodyLimit);
#if defined(__SANITIZE_ADDRESS__) || defined(__SANITIZE_THREAD__)
        // A sanitizer's allocator keeps freed memory of its own: only what was read is held to its bound.
        static_cast<void>(growth);
#else
        // Far below what keeping the whole would take.
        EXPECT_LT(growth, endless.limit() / 2);
#endif
    }
}

// A model that can't see must not get the question without its picture, as it would answer anyway.
// All three routes are covered: the on-device model, an HTTP provider and the local client.
TEST_F(LLMClientTest, ImagesRefusedBeforeAnyClientCall) {
    server.setReply(FakeChatServer::json(200, okReply("answer")));
    struct Row {
        const char* provider;
        std::string name;
    };
    for (const auto& row : std::vector<Row>{{"appleIntelligence", "On-device model"},
                                            {"openai", "OpenAI \u00B7 gpt-5"},
                                            {"localMLX", "Gemma 3 \u2013 1B"}}) {
        SCOPED_TRACE(row.provider);
        use(row.provider);
        // A key is set, so the openai row can't fail over a missing one.
        settings.set(SettingsKeys::openaiAPIKey, "sk-o");
        // This entry is not among those with the capability bilder, so the local route has to
        // refuse as well.
        settings.set(SettingsKeys::mlxModelID, CuratedMLXModel::kleinstes().id);
        std::string sentence = "The selected model (" + row.name +
                               ") cannot see images. The picture was not analyzed – choose a model with image "
                               "support in Settings.";
        RequestContext context;
        expectLLMError(
            [&] {
                client().chatDetailed(context, std::nullopt, "what is this", Data{1, 2, 3});
            },
            LLMError::Case::modelCannotSeeImages, sentence);
        // A video counts as an image.
        expectLLMError(
            [&] {
                client().chatDetailed(context, std::nullopt, "what is this", std::nullopt, "image/jpeg", {},
                                      VideoAnhang{{1}, "video/mp4", 4, 1.0});
            },
            LLMError::Case::modelCannotSeeImages, sentence);
        EXPECT_TRUE(logged(sentence));
        // A refused call may not leave itself counted as running.
        EXPECT_EQ(Drosselschutz::running(), 0);
    }
    // Neither the server nor the local client was reached by any of the six calls.
    EXPECT_TRUE(server.requests().empty());
    EXPECT_TRUE(local.lastUser.empty());
    // The refused request is in the debug log all the same, with the size and type of the image
    // but not its bytes. The 3 bytes are those of the first row's picture, and image/jpeg is the
    // default type, as the call names none.
    std::string text = debugText();
    EXPECT_NE(text.find("===== REQUEST =====\nprovider: appleIntelligence\nmodel: On-device model\nimage: 3 bytes "
                        "(image/jpeg)\n--- user ---\nwhat is this"),
              std::string::npos);
    EXPECT_NE(text.find("===== ERROR =====\nLLMError.modelCannotSeeImages(\"On-device model\")"), std::string::npos);
}

// The same video takes two ways: for an HTTP provider it is turned into JPEG frames, and the local
// client gets the video itself.
TEST_F(LLMClientTest, VideoFramesForHTTPProvidersAndUnchangedForTheLocalClient) {
    use("ollama");
    settings.set(SettingsKeys::sendImageToLLM, true);
    server.setReply(FakeChatServer::json(200, okReply("seen")));
    VideoAnhang video{{9, 9}, "video/mp4", 8, 2.0};
    RequestContext context;
    // Gives a picture of its own, a further image and a video at once, to show which of them
    // remain in the request.
    client().chatDetailed(context, std::nullopt, "clip", Data{'o', 'w', 'n'}, "image/png", {Data{'e'}}, video);
    EXPECT_EQ(sampler.edge, 768);
    auto parts = lastBody()["messages"][0]["content"];
    // The text, two frames and the further image. The check stops the test here, because the
    // indexes below rely on four parts.
    ASSERT_EQ(parts.size(), 4u);
    EXPECT_EQ(parts[1]["image_url"]["url"], "data:image/jpeg;base64,ZnJhbWUw");  // "frame0" replaces the own image
    EXPECT_EQ(parts[2]["image_url"]["url"], "data:image/jpeg;base64,ZnJhbWUx");
    EXPECT_EQ(parts[3]["image_url"]["url"], "data:image/jpeg;base64,ZQ==");
    EXPECT_TRUE(logged("Video for Ollama \u00B7 llama3: 2 frames of 2.5 s sent as images."));

    // No frame can be encoded now and there is no other image, so the content goes back to a plain
    // string without parts. The request is still sent, and the log tells of 0 frames.
    sampler.encodes = false;
    client().chatDetailed(context, std::nullopt, "clip", std::nullopt, "image/png", {}, video);
    EXPECT_EQ(lastBody()["messages"][0]["content"], "clip");
    EXPECT_TRUE(logged("Video for Ollama \u00B7 llama3: 0 frames of 2.5 s sent as images."));

    use("localMLX");
    settings.set(SettingsKeys::mlxModelID, CuratedMLXModel::gemma4E4B().id);
    // The video arrives with its bytes and its own frame count of 8, not the 2 frames of the
    // sampler.
    CoreChatResult result = client().chatDetailed(context, std::nullopt, "clip", std::nullopt, "image/png", {}, video);
    EXPECT_EQ(result.text, "local answer");
    // Stops the test if no video came through, as the lines below read the optional's value.
    ASSERT_TRUE(local.lastVideo.has_value());
    EXPECT_EQ(local.lastVideo->daten, video.daten);
    EXPECT_EQ(local.lastVideo->frames, 8);

    // The stand-in sampler refuses every video, logged and thrown.
    UnavailableVideoFrameSampler none;
    use("ollama");
    LLMClient withoutMedia(LLMClient::Services{settings, log, debugLog, local, none, FoundationModelsClient::shared(),
                                               CloudHosts::standard()});
    // The sampler's own error type comes through and is not turned into an LLMError, so callers
    // have to expect both.
    EXPECT_THROW(withoutMedia.chatDetailed(context, std::nullopt, "clip", std::nullopt, "image/png", {}, video),
                 Videobilder::Fehler);
    EXPECT_NE(debugText().find("===== ERROR =====\nVideobilder.Fehler.unlesbar"), std::string::npos);
}

// The counter lives in the context, so several calls with one context add up there.
TEST_F(LLMClientTest, TokenCountsPerRequest) {
    use("localMLX");
    RequestContext context;
    LLMClient c = client();
    LLMClient::TokenZaehler::zaehle(context, c.chatDetailed(context, std::nullopt, "one"));
    // The next result has no token numbers. It must leave the sums at 100 and 20 and not reset
    // them.
    local.result.tokensIn.reset();
    local.result.tokensOut.reset();
    LLMClient::TokenZaehler::zaehle(context, c.chatDetailed(context, std::nullopt, "two"));
    EXPECT_EQ(LLMClient::TokenZaehler::stand(context), (LLMClient::TokenZaehler::Stand{100, 20, true}));

    RequestContext unbound;
    // Without a counter in the context, counting does nothing, and reading gives a default Stand.
    // The 5 and 5 below leave no trace.
    unbound.tokens.reset();
    LLMClient::TokenZaehler::zaehle(unbound, CoreChatResult{"x", {}, {}, 5, 5, {}, {}, {}, {}});
    EXPECT_EQ(LLMClient::TokenZaehler::stand(unbound), LLMClient::TokenZaehler::Stand{});

    EXPECT_EQ(c.countTokens(context, "abc"), 7);
    // The cheap count goes through countTokensIfLoaded, which has no value here; it must not fall
    // back to the full count of 7.
    EXPECT_EQ(c.countTokensIfCheap(context, "abc"), std::nullopt);
    use("ollama");
    // For this HTTP provider there is no count before sending, and the caller must cope with no
    // value.
    EXPECT_EQ(c.countTokens(context, "abc"), std::nullopt);
}

// The call fails with its own kind of error, while the counts just have no value: asking for a
// count is no reason to fail.
TEST_F(LLMClientTest, OnDeviceModelIsUnavailable) {
    use("appleIntelligence");
    RequestContext context;
    expectLLMError([&] { client().chatDetailed(context, "sys", "hello"); },
                   LLMError::Case::appleIntelligenceUnavailable, "The on-device model is currently unavailable.");
    EXPECT_EQ(client().countTokens(context, "hello"), std::nullopt);
    EXPECT_EQ(client().countTokensIfCheap(context, "hello"), std::nullopt);
    // The failed call may not stay counted as running, or it would hold back later work.
    EXPECT_EQ(Drosselschutz::running(), 0);
    EXPECT_NE(debugText().find("===== ERROR =====\nLLMError.appleIntelligenceUnavailable"), std::string::npos);
}

// Checks three ways a key could get into the debug log: in the user's text, in an error of the
// server and in an answer. The long key is shortened to its first 15 characters and an ellipsis,
// the short one to the ellipsis alone.
TEST_F(LLMClientTest, KeysNeverReachTheDebugLog) {
    const std::string key = "sk-proj-ABCDEFGHIJKLMNOPQRSTUVWXYZ0123456789";
    const std::string shortKey = "lm-short";
    use("openai");
    settings.set(SettingsKeys::openaiAPIKey, key);
    // This key belongs to a provider that is not selected. It must be masked too, since the user's
    // text contains it.
    settings.set(SettingsKeys::lmstudioAPIKey, shortKey);
    // The server repeats the key in its error. The sentence shown to the user has to mask it just
    // as the log does.
    server.setReply(FakeChatServer::json(500, "Incorrect API key provided: " + key));
    RequestContext context;
    try {
        client().chatDetailed(context, std::nullopt, "my key is " + key + " and " + shortKey);
        ADD_FAILURE() << "no error";
    } catch (const LLMError& error) {
        EXPECT_EQ(std::string(error.what()),
                  "Server error (HTTP 500): Incorrect API key provided: " + key.substr(0, 15) + "\u2026");
    }
    server.setReply(FakeChatServer::json(200, okReply("you said " + key)));
    client().chatDetailed(context, std::nullopt, "again");
    std::string text = debugText();
    EXPECT_EQ(text.find(key), std::string::npos);
    EXPECT_EQ(text.find(shortKey), std::string::npos);
    // Looks for the shortened forms as well. Without this, the two checks above would also pass on
    // a log that had lost the whole request.
    EXPECT_NE(text.find("my key is " + key.substr(0, 15) + "\u2026 and \u2026"), std::string::npos);
    EXPECT_NE(text.find("you said " + key.substr(0, 15) + "\u2026"), std::string::npos);
    // The key still reached the server whole.
    EXPECT_EQ(server.requests().back().header("authorization"), "Bearer " + key);
}

// A key that is set goes to the server it was first used with. Another address in the settings
// must not receive it, even though the key itself is unchanged.
TEST_F(LLMClientTest, TheLMStudioKeyStaysWithItsHost) {
    use("lmstudio");
    settings.set(SettingsKeys::lmstudioModel, "qwen");
    settings.set(SettingsKeys::lmstudioAPIKey, "lm-key");
    server.setReply(FakeChatServer::json(200, okReply("answer")));
    // The first use binds the key to the server it goes to.
    ask();
    EXPECT_EQ(server.requests().back().header("authorization"), "Bearer lm-key");

    // The same server under another host name gets no key until it is bound anew.
    const std::string base = server.base();
    // Keeps the port, cut out from the last colon on, and changes only the host name. The request
    // reaches the same fake server, so its record shows whether the key came along.
    const std::string other = "http://localhost" + base.substr(base.rfind(':'));
    settings.set(SettingsKeys::lmstudioURL, other);
    ask();
    EXPECT_EQ(server.requests().back().header("authorization"), "<none>");
    // Binds the key to the address now in the settings, after which it is sent again. Changing the
    // address alone did not do that.
    AppSettings::bindLMStudioKey(settings);
    ask();
    EXPECT_EQ(server.requests().back().header("authorization"), "Bearer lm-key");
}

}  // namespace
}  // namespace kelvane
