/*
 * Exercises the hooks that CoreBridge::install() puts into CoreServices, from the core's call down
 * to the request a fake server receives. The fixture resets the hooks, installs them anew and
 * switches the debug log on; a test typically binds a RequestContext, whose settings choose
 * provider and model, calls the core and looks at the reply, the recorded requests, the log tags
 * or the error lines. Later tests run RAGEngine, ChatKontext and Uebersetzung over these hooks,
 * some with the embedding hooks replaced. Settings, logs and hooks are shared by the process, so
 * SetUp and TearDown put them back.
 */
#include "Kelvane/chat/CoreBridge.h"
#include "tests/support/StoredNames.h"

#include "Kelvane/localmodels/EmbeddingModels.h"
#include "Kelvane/models/AppSettings.h"
#include "Kelvane/models/LLMClient.h"
#include "Kelvane/shelllib/DebugLog.h"
#include "KelvaneCore/services/CoreServices.h"
#include "KelvaneCore/services/Drosselschutz.h"
#include "KelvaneCore/services/Executors.h"
#include "KelvaneCore/services/LLMError.h"
#include "KelvaneCore/services/LogManager.h"
#include "KelvaneCore/services/SettingsKeys.h"
#include "KelvaneCore/answers/ChatKontext.h"
#include "KelvaneCore/answers/RAGEngine.h"
#include "KelvaneCore/extraction/Uebersetzung.h"
#include "KelvaneCore/records/TagSuggestionRules.h"
#include "KelvaneCore/services/ModelReply.h"
#include "KelvaneCore/store/KnowledgeBaseStore.h"
#include "tests/Kelvane/chat/SharedHome.h"
#include "tests/KelvaneCore/store/VaultTestSupport.h"
#include "tests/Kelvane/models/FakeChatServer.h"
#include "tests/platform/pdf/fixtures/OcrFixtures.h"

#include <gtest/gtest.h>
#include <nlohmann/json.hpp>

#include <filesystem>
#include <thread>

namespace kelvane {
namespace {

using nlohmann::json;
using testing::FakeChatServer;

// Body of a chat completion that is not streamed, ended with "stop". usage is JSON text and throws
// here if malformed; left empty, the field is missing, as with a server that reports no token
// counts.
std::string reply(const std::string& content, const std::string& usage = "") {
    json body = {
        {"model", "served"},
        {"choices", {{{"message", {{"role", "assistant"}, {"content", content}}}, {"finish_reason", "stop"}}}}};
    if (!usage.empty()) body["usage"] = json::parse(usage);
    return body.dump();
}

class CoreBridgeTest : public ::testing::Test {
protected:
    void SetUp() override {
        testing::sharedHome();
        settings().set(SettingsKeys::debugLogEnabled, true);
        // Settled before the file goes, so that no entry of an earlier test is written after the
        // removal.
        DebugLog::shared().sync();
        std::filesystem::remove(DebugLog::shared().file());
        LogManager::shared().clear();
        // Starts from empty hooks, so each test gets the full installed set even when the one
        // before replaced some.
        CoreServices::reset();
        CoreBridge::install();
    }
    void TearDown() override {
        DebugLog::shared().sync();
        settings().remove(SettingsKeys::debugLogEnabled);
        settings().remove(SettingsKeys::provider);
        // Drops hooks that a test put in itself; such a lambda must not serve the next test.
        CoreServices::reset();
    }
    static SettingsStore& settings() { return SettingsStore::standard(); }

    // A request context whose settings select the fake server through LM Studio.
    RequestContext server(const std::string& model = "bridge-model", bool images = false) {
        AppSettings s;
        s.provider = LLMProvider::lmstudio;
        s.lmstudioURL = fake.base();
        s.lmstudioModel = model;
        // The switch by which an LM Studio model counts as able to see pictures; off, a call with
        // a main picture is refused before anything is sent.
        s.sendImageToLLM = images;
        // Returned unbound: it has no effect until a RequestContext::Binding makes it current on
        // the calling thread.
        RequestContext context;
        AppSettings::bind(context, s);
        return context;
    }
    // Gives an empty string when no log file exists, so a test can tell a silent log without a
    // special case.
    std::string debugText() {
        DebugLog::shared().sync();
        std::error_code ignored;
        if (!std::filesystem::exists(DebugLog::shared().file(), ignored)) return "";
        return testing::readFile(DebugLog::shared().file());
    }
    // Collects the headings of the log in order. From a line such as ===== REQUEST ===== it takes
    // the text between the two markers, so one call that succeeds yields REQUEST and RESPONSE.
    std::vector<std::string> tags() {
        std::vector<std::string> out;
        const std::string text = debugText();
        // Skips the five signs and the blank, cuts at the closing marker, then goes to the end of
        // the line for the next search. If no line break follows, at becomes npos and the next
        // find ends the loop.
        for (std::size_t at = 0; (at = text.find("===== ", at)) != std::string::npos;) {
            at += 6;
            out.push_back(text.substr(at, text.find(" =====", at) - at));
            at = text.find('\n', at);
        }
        return out;
    }
    std::vector<std::string> errorLines() {
        std::vector<std::string> out;
        for (const auto& entry : LogManager::shared().entries())
            if (entry.level == LogLevel::error) out.push_back(entry.message);
        return out;
    }
    // Null when nothing was sent, so a test fails at its comparison and not on parsing an empty
    // list.
    json lastBody() {
        auto all = fake.requests();
        return all.empty() ? json() : json::parse(all.back().body);
    }

    FakeChatServer fake;
};

TEST_F(CoreBridgeTest, WithoutHooksTheCoreDegradesAndAfterInstallCallsReachTheServer) {
    CoreServices::reset();
    try {
        CoreServices::chat(std::nullopt, "hello");
        ADD_FAILURE() << "no error";
    } catch (const CoreServiceError& error) {
        EXPECT_STREQ(error.what(), "LLM is not configured in the core.");
    }
    // Chat and embedding throw without a hook; image text gives nullopt, and the token count falls
    // back to an estimate, 8 characters as 2 tokens.
    EXPECT_THROW(CoreServices::embed({"x"}, KBEmbeddingKind::query), CoreServiceError);
    EXPECT_EQ(CoreServices::imageText(Data{1, 2, 3}), std::nullopt);
    EXPECT_EQ(CoreServices::countTokens("abcdefgh"), (CoreServices::TokenCount{2, true}));
    EXPECT_EQ(CoreServices::currentSettings(), CoreAnswerSettings{});

    CoreBridge::install();
    // Checks the hooks one by one; a hook added to CoreServices belongs in this list too, or a
    // forgotten assignment would pass here.
    EXPECT_TRUE(CoreLog::sink && CoreServices::chatHandler && CoreServices::detailedChatHandler &&
                CoreServices::multiImageChatHandler && CoreServices::modelSupportsImages &&
                CoreServices::modelDisplayName && CoreServices::tokenCounter && CoreServices::imageTextHandler &&
                CoreServices::contextWindow && CoreServices::embedHandler && CoreServices::embeddingModelId &&
                CoreServices::embeddingModelAvailable && CoreServices::settings);
    // No embedding model on disk in the test home: an embed hook alone does not make one.
    EXPECT_FALSE(CoreServices::isEmbeddingModelAvailable());
    fake.setReply(FakeChatServer::json(200, reply("Hello from the server")));
    // Declared before the binding and therefore destroyed after it, so the binding never refers to
    // a context that is gone.
    RequestContext context = server();
    RequestContext::Binding binding(context);
    EXPECT_EQ(CoreServices::chat(std::string("be brief"), "hello"), "Hello from the server");
    EXPECT_EQ(lastBody()["model"], "bridge-model");
    EXPECT_EQ(lastBody()["messages"][0]["content"], "be brief");
    EXPECT_EQ(tags(), (std::vector<std::string>{"REQUEST", "RESPONSE"}));
    EXPECT_EQ(Drosselschutz::running(), 0);

    // Streaming pieces reach the caller's token function.
    fake.setReply(FakeChatServer::sse({R"(data: {"choices":[{"delta":{"content":"Hel"}}]})",
                                       R"(data: {"choices":[{"delta":{"content":"lo"}}]})", "data: [DONE]"}));
    // The pieces go to the callback one by one while the return value is the whole text.
    std::string streamed;
    EXPECT_EQ(CoreServices::chat(std::nullopt, "again", std::nullopt, "image/jpeg",
                                 [&](const std::string& piece) { streamed += piece; }),
              "Hello");
    EXPECT_EQ(streamed, "Hello");
}

TEST_F(CoreBridgeTest, HooksNeverWaitForTheMainExecutor) {
    fake.setReply(FakeChatServer::json(200, reply("worker answer")));
    RequestContext context = server();
    // From a worker thread, with a copy of the caller's context bound there. (A thread of
    // its own that ends, so the TLS library's per-thread state is released.)
    std::string worked;
    // The thread binds its own copy of the context; mutable, because the copy would otherwise be
    // const inside the lambda.
    std::thread worker([&worked, copy = context]() mutable {
        RequestContext::Binding binding(copy);
        worked = CoreServices::chat(std::nullopt, "from a worker");
    });
    worker.join();
    EXPECT_EQ(worked, "worker answer");

    // From a task of the main executor itself.
    std::string answer;
    // The hooks run while this task occupies the main executor. One that posted to it and waited
    // for the result would keep drain() from ever returning.
    MainExecutor::shared().post([&] {
        RequestContext::Binding binding(context);
        answer = CoreServices::chat(std::nullopt, "from the main executor");
        answer += " " + std::to_string(CoreServices::contextWindow()->tokens);
    });
    MainExecutor::shared().drain();
    EXPECT_EQ(answer, "worker answer 8192");  // "bridge-model" is in no family row
}

TEST_F(CoreBridgeTest, ImagesAreRefusedForModelsThatCannotSeeThem) {
    struct Case {
        std::string name;
        RequestContext context;
        std::string model;
    };
    AppSettings onDevice;
    onDevice.provider = LLMProvider::appleIntelligence;
    RequestContext onDeviceContext;
    AppSettings::bind(onDeviceContext, onDevice);
    std::vector<Case> cases;
    cases.push_back({"on-device", std::move(onDeviceContext), "On-device model"});
    cases.push_back({"server, switch off", server("blind-model", false), "LM Studio \u00B7 blind-model"});

    // Three ways to pass a picture: an empty one, which still counts as a picture, one through the
    // detailed call, and one with a second picture beside it.
    const std::vector<std::function<void()>> calls = {
        [] { CoreServices::chat(std::nullopt, "look", Data{}, "image/png"); },
        [] {
            CoreServices::chatDetailed(std::nullopt, "look", Data{1, 2}, "image/png");
        },
        [] {
            CoreServices::chat(std::nullopt, "look", Data{1, 2}, "image/png", std::vector<Data>{Data{3}});
        },
    };
    for (auto& c : cases) {
        RequestContext::Binding binding(c.context);
        for (const auto& call : calls) {
            SCOPED_TRACE(c.name);
            // Cleared for each of the six calls, so that the lists compared below belong to one
            // call alone.
            LogManager::shared().clear();
            std::filesystem::remove(DebugLog::shared().file());
            try {
                call();
                ADD_FAILURE() << "not refused";
            } catch (const LLMError& error) {
                EXPECT_EQ(error.kind(), LLMError::Case::modelCannotSeeImages);
                EXPECT_EQ(std::string(error.what()),
                          "The selected model (" + c.model +
                              ") cannot see images. The picture was not analyzed \u2013 choose a model with image "
                              "support in Settings.");
                // The refusal is also logged for the user, in exactly the words that are thrown
                // and only once.
                EXPECT_EQ(errorLines(), (std::vector<std::string>{error.what()}));
            }
            // REQUEST is logged before the refusal, so it does not mean that something was sent;
            // the empty request list at the end shows that nothing was.
            EXPECT_EQ(tags(), (std::vector<std::string>{"REQUEST", "ERROR"}));
            EXPECT_EQ(Drosselschutz::running(), 0);
        }
    }
    EXPECT_TRUE(fake.requests().empty());
}

TEST_F(CoreBridgeTest, ImagesGoToTheServerWhenTheSwitchIsOn) {
    fake.setReply(FakeChatServer::json(200, reply("a cat")));
    RequestContext context = server("seeing-model", true);
    RequestContext::Binding binding(context);
    EXPECT_EQ(CoreServices::chat(std::nullopt, "what is it", Data{'a'}, "image/png", std::vector<Data>{Data{'b'}}),
              "a cat");
    // Entry 1 is the main picture and entry 2 the additional one, both under the one media type of
    // the call. The data is base64 of a single byte: a becomes YQ== and b becomes Yg==.
    const json content = lastBody()["messages"][0]["content"];
    ASSERT_EQ(content.size(), 3u);
    EXPECT_EQ(content[1]["image_url"]["url"], "data:image/png;base64,YQ==");
    EXPECT_EQ(content[2]["image_url"]["url"], "data:image/png;base64,Yg==");
    EXPECT_TRUE(errorLines().empty());
}

TEST_F(CoreBridgeTest, ClientErrorsPassUnchangedWithoutAUserLine) {
    AppSettings onDevice;
    onDevice.provider = LLMProvider::appleIntelligence;
    RequestContext context;
    AppSettings::bind(context, onDevice);
    RequestContext::Binding binding(context);
    bool called = false;
    try {
        CoreServices::chat(std::nullopt, "hello", std::nullopt, "image/jpeg",
                           [&](const std::string&) { called = true; });
        ADD_FAILURE() << "the on-device model answered";
    } catch (const LLMError& error) {
        EXPECT_EQ(error.kind(), LLMError::Case::appleIntelligenceUnavailable);
    }
    EXPECT_FALSE(called);
    // Unlike a refused picture, an error from the client is passed on by the hook without an error
    // line of its own.
    EXPECT_TRUE(errorLines().empty());
    EXPECT_EQ(tags(), (std::vector<std::string>{"REQUEST", "ERROR"}));

    fake.setReply(FakeChatServer::json(500, R"({"error": "overloaded"})"));
    RequestContext failing = server();
    RequestContext::Binding inner(failing);
    try {
        CoreServices::chatDetailed(std::nullopt, "hello");
        ADD_FAILURE() << "no error";
    } catch (const LLMError& error) {
        EXPECT_EQ(error.kind(), LLMError::Case::httpError);
    }
    EXPECT_TRUE(errorLines().empty());
    EXPECT_EQ(Drosselschutz::running(), 0);
}

TEST_F(CoreBridgeTest, PlainCallsAddTokenCountsToTheBoundCounter) {
    fake.setReply(FakeChatServer::json(200, reply("counted", R"({"prompt_tokens": 12, "completion_tokens": 3})")));
    RequestContext context = server();
    RequestContext::Binding binding(context);
    using Stand = LLMClient::TokenZaehler::Stand;

    // The detailed call hands its counts back in the result and leaves the context's counter
    // alone, so they are not counted twice if the caller adds them.
    auto detailed = CoreServices::chatDetailed(std::nullopt, "q");
    EXPECT_EQ(detailed.tokensIn, 12);
    EXPECT_EQ(detailed.tokensOut, 3);
    EXPECT_EQ(LLMClient::TokenZaehler::stand(context), Stand{});

    // The plain call returns only text, so its counts go to the counter of the bound context: 12
    // and 3, then 24 and 6 after the call with an extra picture.
    CoreServices::chat(std::nullopt, "q");
    EXPECT_EQ(LLMClient::TokenZaehler::stand(context), (Stand{12, 3, true}));
    CoreServices::chat(std::nullopt, "q", std::nullopt, "image/jpeg", std::vector<Data>{Data{1}});
    EXPECT_EQ(LLMClient::TokenZaehler::stand(context), (Stand{24, 6, true}));

    // A reply without counts changes nothing and marks nothing.
    RequestContext quiet = server();
    // A new context has a counter of its own, so the 24 and 6 of the outer one do not show here.
    RequestContext::Binding inner(quiet);
    fake.setReply(FakeChatServer::json(200, reply("uncounted")));
    CoreServices::chat(std::nullopt, "q");
    EXPECT_EQ(LLMClient::TokenZaehler::stand(quiet), Stand{});
}

TEST_F(CoreBridgeTest, SynchronousHooksFollowTheBoundSettings) {
    // An unknown value is the local model; a stored on-device provider stays that provider.
    settings().set(SettingsKeys::provider, "notAProvider");
    EXPECT_EQ(CoreServices::currentSettings().provider, CoreLLMProvider::localMLX);
    settings().set(SettingsKeys::provider, "appleIntelligence");
    EXPECT_EQ(CoreServices::currentSettings().provider, CoreLLMProvider::appleIntelligence);
    // Nothing is bound yet, so the hooks answer from the stored settings.
    EXPECT_FALSE(CoreServices::modelSupportsImages());
    EXPECT_EQ(CoreServices::modelDisplayName(), "On-device model");
    EXPECT_EQ(CoreServices::contextWindow()->tokens, 4096);
    EXPECT_EQ(CoreServices::contextWindow()->source, "provider");

    // The provider differs from the stored one, so the checks show which of the two was read.
    AppSettings s;
    s.provider = LLMProvider::openai;
    s.openaiModel = "gpt-4o-mini";
    s.sendImageToLLM = true;
    s.mlxModelIsVision = true;
    RequestContext context;
    AppSettings::bind(context, s);
    // Read before the binding, to show that the choice of chat provider leaves the embedding model
    // as it is.
    const std::string embeddingModel = KBEmbeddingModel::current().indexKey();
    {
        RequestContext::Binding binding(context);
        EXPECT_EQ(CoreServices::currentSettings(), (CoreAnswerSettings{CoreLLMProvider::openai, true, true}));
        EXPECT_TRUE(CoreServices::modelSupportsImages());
        EXPECT_EQ(CoreServices::modelDisplayName(), "OpenAI \u00B7 gpt-4o-mini");
        auto window = CoreServices::contextWindow();
        ASSERT_TRUE(window);
        EXPECT_EQ(window->tokens, 128000);
        EXPECT_EQ(window->source, "table");
        // Server models count nothing themselves: the core estimates.
        EXPECT_EQ(CoreServices::countTokens("abcdefgh"), (CoreServices::TokenCount{2, true}));
        EXPECT_EQ(CoreServices::currentEmbeddingModelId(), embeddingModel);
        EXPECT_TRUE(CoreServices::embed({}, KBEmbeddingKind::passage).empty());
    }
    // The end of the block unbinds the context, and the stored on-device provider shows again.
    EXPECT_EQ(CoreServices::currentSettings().provider, CoreLLMProvider::appleIntelligence);
}

TEST_F(CoreBridgeTest, ImageTextIsTheGridOrThePlainTextOrNothing) {
    using testing::pngBytes;
    using testing::renderedText;
    // The recogniser reads each printed line as one cell, so the grid has a cell per row.
    auto grid = pngBytes(renderedText({{"Invoice Paid", 20, 75, 22}, {"Total Open", 20, 30, 22}}));
    auto line = pngBytes(renderedText({{"Kelvane reads 42 words", 15, 45, 24}}));
    auto gridText = CoreServices::imageText(Data(grid.begin(), grid.end()));
    ASSERT_TRUE(gridText);
    EXPECT_EQ(*gridText, "Invoice Paid\nTotal Open");
    EXPECT_EQ(CoreServices::imageText(Data(line.begin(), line.end())), "Kelvane reads 42 words");
    // These bytes begin a PDF and not a picture: the result is nullopt and not an exception.
    EXPECT_EQ(CoreServices::imageText(Data{'%', 'P', 'D', 'F'}), std::nullopt);
}

TEST_F(CoreBridgeTest, LogSinkWritesOnlyWhileTheDebugLogIsOn) {
    CoreLog::write("KB SELECT", "three hits");
    EXPECT_NE(debugText().find("===== KB SELECT =====\nthree hits"), std::string::npos);

    settings().set(SettingsKeys::debugLogEnabled, false);
    // The file is removed after the switch goes off, so any text found at the end was written
    // while it was off.
    std::filesystem::remove(DebugLog::shared().file());
    CoreLog::write("KB SELECT", "quiet");
    fake.setReply(FakeChatServer::json(200, reply("still answers")));
    RequestContext context = server();
    RequestContext::Binding binding(context);
    EXPECT_EQ(CoreServices::chat(std::nullopt, "hello"), "still answers");
    EXPECT_EQ(debugText(), "");
}

TEST_F(CoreBridgeTest, AQuestionToAVaultLeavesNoneOfItsTextInTheDebugLog) {
    const std::string vault = "B2000000-0000-4000-8000-000000000002";
    const std::string plain = "A1000000-0000-4000-8000-000000000001";
    KnowledgeBaseStore store(testing::sharedHome().path() / "vault-question-kb");
    store.useSettings(&settings());
    store.createProject(plain, kelvane::testing::storeName("Open"));
    store.createProject(vault, kelvane::testing::storeName("Sealed"));
    // Stores a document with one chunk. Its vector equals the one the replaced embed hook returns
    // for any question, so the two match without a real model.
    auto document = [&](const std::string& id, const std::string& project, const std::string& text) {
        store.addDocument(id, project, kelvane::testing::storedName(id + ".pdf"), KBSourceType::document, 1, "m",
                          std::nullopt, std::nullopt, Date{});
        store.insertChunks(id, project, {{0, std::nullopt, text, {1.0f, 0.0f}}}, {});
    };
    document("sealed-doc", vault, "The Zanzibarcanary spring lies north of the mill.");
    document("open-doc", plain, "The Openwatercanary spring lies south of the mill.");
    // Called after both documents are in, and for the vault alone: that makes the same question
    // confidential in one project and not in the other.
    store.encryptProjectData(vault, VaultKeyBundle{}, testing::testKey());
    // The model id is the m the documents were stored under. These hooks last until TearDown
    // resets CoreServices.
    CoreServices::embeddingModelId = [] { return std::string("m"); };
    CoreServices::embedHandler = [](const std::vector<std::string>& texts, KBEmbeddingKind,
                                    const std::optional<std::string>&) {
        return std::vector<std::vector<float>>(texts.size(), std::vector<float>{1.0f, 0.0f});
    };

    // The vault is searched for the bare canary, which is also the end of Zanzibarcanary, so the
    // excerpt, the history and the model's reply are all covered by one search.
    struct Case {
        std::string project;
        std::string canary;
        bool confidential;
    };
    for (const auto& c : {Case{vault, "canary", true}, Case{plain, "Openwatercanary", false}}) {
        SCOPED_TRACE(c.project);
        DebugLog::shared().sync();
        std::filesystem::remove(DebugLog::shared().file());
        // The model quotes the excerpt back, in the rewrite and in the answer.
        fake.setReply(FakeChatServer::json(200, reply("Where is the " + c.canary + " spring exactly? [1]")));
        RequestContext context = server();
        RequestContext::Binding binding(context);
        RAGEngine::AnswerRequest request;
        request.question = "And the spring?";
        request.projectId = c.project;
        // With an earlier turn the engine first asks the model for a rewrite, so the project's
        // text travels in two requests.
        RAGEngine::HistoryTurn earlier;
        earlier.text = "Tell me about the " + c.canary + " spring";
        request.history = {earlier};
        // Counted as a difference because the fake server keeps the requests of the round before.
        const std::size_t before = fake.requests().size();
        const auto answer = RAGEngine::answer(request, RAGEngine::Environment{store, settings(), context});
        EXPECT_NE(answer.text.find(c.canary), std::string::npos);
        EXPECT_EQ(fake.requests().size() - before, 2u);  // the rewrite and the answer
        const std::string log = debugText();
        // One check for both directions: the vault's word must be missing, and the open project's
        // word must be there, which proves that the search would find it.
        EXPECT_EQ(log.find(c.canary) != std::string::npos, !c.confidential) << log;
        EXPECT_EQ(log.find("confidential request: texts left out") != std::string::npos, c.confidential);
        // The headings are still written for a confidential request, two of each in both rounds.
        const auto seen = tags();
        EXPECT_EQ(std::count(seen.begin(), seen.end(), "REQUEST"), 2);
        EXPECT_EQ(std::count(seen.begin(), seen.end(), "RESPONSE"), 2);
    }
}

// A question with a photo whose description the model cut off or declined is not answered
// with part of a description, nor is the answer asked for: the failure says it was the
// photo's description, not an answer cut off. A whole description goes on to the answer.
TEST_F(CoreBridgeTest, APhotosDescriptionCutOffFailsTheQuestionSayingSo) {
    const std::string project = "A1000000-0000-4000-8000-000000000001";
    KnowledgeBaseStore store(testing::sharedHome().path() / "photo-question-kb");
    store.useSettings(&settings());
    store.createProject(project, kelvane::testing::storeName("Boilers"));
    store.addDocument("manual", project, kelvane::testing::storedName("manual.pdf"), KBSourceType::document, 1, "m",
                      std::nullopt, std::nullopt, Date{});
    store.insertChunks("manual", project, {{0, std::nullopt, "Error E42 means low water pressure.", {1.0f, 0.0f}}}, {});
    CoreServices::embeddingModelId = [] { return std::string("m"); };
    CoreServices::embedHandler = [](const std::vector<std::string>& texts, KBEmbeddingKind,
                                    const std::optional<std::string>&) {
        return std::vector<std::vector<float>>(texts.size(), std::vector<float>{1.0f, 0.0f});
    };
    // Like reply(), but with a finish reason of the caller's choice, which is what separates the
    // three cases below.
    auto finished = [](const std::string& content, const std::string& reason) {
        json body = {
            {"model", "served"},
            {"choices", {{{"message", {{"role", "assistant"}, {"content", content}}}, {"finish_reason", reason}}}}};
        return FakeChatServer::json(200, body.dump());
    };
    // No sentence means that the question is answered.
    const struct {
        const char* name;
        std::string reason;
        std::optional<std::string> sentence;
    } cases[] = {
        {"cut off", "length",
         "The description of the attached photo was cut off at the model's length limit, so the question was not "
         "answered."},
        {"filtered", "content_filter",
         "The model declined to describe the attached photo, so the question was not answered."},
        {"whole", "stop", std::nullopt},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        // Ends in E4 where the full code is E42: used as it is, the piece would lead to a
        // different error code. The third case replaces this reply below.
        fake.setReply(finished("The display of a boiler shows the error code E4", c.reason));
        RequestContext context = server("seeing-model", true);
        RequestContext::Binding binding(context);
        RAGEngine::AnswerRequest request;
        request.question = "What does this error mean?";
        request.projectId = project;
        request.imageData = Data{0xFF, 0xD8, 0xFF};
        request.imageMimeType = "image/jpeg";
        const std::size_t before = fake.requests().size();
        if (c.sentence) {
            try {
                RAGEngine::answer(request, RAGEngine::Environment{store, settings(), context});
                ADD_FAILURE() << "answered with part of a description";
            } catch (const ModelReplyError& error) {
                EXPECT_EQ(std::string(error.what()), *c.sentence);
            }
            EXPECT_EQ(fake.requests().size() - before, 1u) << "the answer is not asked for";
        } else {
            // The queued reply is used up first, as the description; after that the server returns
            // to the set reply, which becomes the answer.
            fake.queueReplies({finished("The display of a boiler shows the error code E42.", "stop")});
            fake.setReply(finished("E42 means low water pressure [1].", "stop"));
            const auto answer = RAGEngine::answer(request, RAGEngine::Environment{store, settings(), context});
            EXPECT_EQ(answer.imageDescription, "The display of a boiler shows the error code E42.");
            EXPECT_EQ(fake.requests().size() - before, 2u);
        }
    }
}

// The core's callers of a model (compaction, translation, field reading, drafts) get the
// text alone: a reply cut off at its length limit or stopped by its filter fails there, a
// refusal fails compaction and translation, and an error of the server reaches them as it was.
TEST_F(CoreBridgeTest, ACutOffOrRefusedReplyIsAFailureOfTheStep) {
    auto finished = [](const std::string& content, const std::string& reason) {
        json body = {
            {"model", "served"},
            {"choices", {{{"message", {{"role", "assistant"}, {"content", content}}}, {"finish_reason", reason}}}}};
        return FakeChatServer::json(200, body.dump());
    };
    struct Stop {
        std::string name;
        FakeChatServer::Reply reply;
        std::string hookSentence;        // the text hook; empty: it answers
        std::string compactionSentence;  // empty: the client's own sentence
        //! A translation judges the text itself: none means as the text hook.
        std::optional<std::string> translationSentence = std::nullopt;
    };
    // Taken from ModelReplyError itself, so the test does not depend on the wording.
    const std::string cut = ModelReplyError::cutOff().what();
    const std::string refused = ModelReplyError::refusal().what();
    // A question mark stands for any failure whose wording is not checked. The refusal row is the
    // uneven one: the text hook passes it through, since it ended with stop, while compaction and
    // translation recognise it and fail.
    const std::vector<Stop> stops = {
        {"length", finished("Assistant: [Summary of the earl", "length"), cut, cut},
        {"filter", finished("Assistant: [Summary of the earl", "content_filter"), refused, ""},
        {"refusal", finished("I am sorry, I cannot help with that.", "stop"), "", refused, refused},
        {"500", FakeChatServer::json(500, R"({"error":{"message":"boom"}})"), "?", ""},
        {"429", FakeChatServer::json(429, R"({"error":{"message":"slow down"}})"), "?", ""},
    };
    std::vector<ChatMessage> turns(2);
    turns[0].role = ChatRole::user;
    turns[0].text = "What does the lease say about heating?";
    turns[1].role = ChatRole::assistant;
    turns[1].text = "Heating is paid by the tenant [1].";
    RequestContext context = server();
    RequestContext::Binding binding(context);
    for (const auto& stop : stops) {
        SCOPED_TRACE(stop.name);
        fake.setReply(stop.reply);
        try {
            ChatKontext::verdichte(turns, "session");
            ADD_FAILURE() << "a summary was made";
        } catch (const std::exception& error) {
            // An empty sentence here still demands a failure; only its wording is left open.
            if (!stop.compactionSentence.empty()) {
                EXPECT_EQ(std::string(error.what()), stop.compactionSentence);
            }
        }
        // Without a sentence of its own a translation is expected to behave as the text hook: for
        // length both give the cut-off sentence, for refusal the hook answers and the translation
        // fails.
        const std::vector<std::pair<std::function<std::string()>, std::string>> calls = {
            {[] { return CoreServices::chat(std::nullopt, "Rewrite this paragraph."); }, stop.hookSentence},
            {[] { return Uebersetzung::uebersetze("Guten Tag, die Heizung zahlt der Mieter.", "English", {}); },
             stop.translationSentence.value_or(stop.hookSentence)}};
        for (const auto& [call, sentence] : calls) {
            // Here an empty sentence means success, unlike in the compaction check above.
            if (sentence.empty()) {
                EXPECT_NO_THROW(call());
                continue;
            }
            try {
                call();
                ADD_FAILURE() << "the reply was used";
            } catch (const std::exception& error) {
                if (sentence != "?") {
                    EXPECT_EQ(std::string(error.what()), sentence);
                }
            }
        }
    }
    // A refusal is no list of tags, also written as one.
    const auto names = [](std::string_view reply) {
        std::vector<std::string> texts;
        for (const auto& name : TagSuggestionRules::names(reply, 3, {}, ReplyGround::none()))
            texts.push_back(name.text());
        return texts;
    };
    EXPECT_TRUE(names("I am sorry, I cannot help with that.").empty());
    EXPECT_TRUE(names(R"(["sorry","cannot help"])").empty());
    // The word sorry alone does not make a refusal: beside invoice it stays a tag, beside cannot
    // help the whole list is thrown out.
    EXPECT_EQ(names(R"(["sorry","invoice"])"), (std::vector<std::string>{"sorry", "invoice"}));
    EXPECT_EQ(names("invoice, lease"), (std::vector<std::string>{"invoice", "lease"}));
}

}  // namespace
}  // namespace kelvane
