/*
 * Runs MLXClient against a scripted model on a virtual clock and checks how an answer ends:
 * normally, at a limit, on a stop, or with an error. A test fills in model, calls install(),
 * adjusts settings and then calls ask(). What happened is read from the result or the
 * MLXClientError, from the streamed pieces and from the log lines found by logged(). A loaded
 * model is kept between requests, so a test that scripts a different one for its next pass calls
 * client.invalidateCache() before asking again.
 */
#include "Kelvane/localmodels/HubReachability.h"
#include "Kelvane/localmodels/ModelStorage.h"
#include "tests/Kelvane/localmodels/LocalFixture.h"

#include <chrono>

namespace kelvane::testing {
namespace {

using namespace std::chrono_literals;

// Hands back the MLXClientError that body throws, so the caller can check its kind and text. If
// nothing is thrown the test is marked failed, and unreadableImage() is returned merely to have a
// value. Exceptions of other types pass through uncaught.
MLXClientError expectLocalError(const std::function<void()>& body) {
    try {
        body();
    } catch (const MLXClientError& error) {
        return error;
    }
    ADD_FAILURE() << "no MLXClientError";
    return MLXClientError::unreadableImage();
}

TEST(MLXClientRules, WatchdogLimitTable) {
    struct Case {
        std::int64_t stored;
        int seconds;
    };
    // Zero stands for the default of 300 s. Other values have a floor of 30 s, so 10 and -5 both
    // give 30, while 45 and 600 pass unchanged.
    for (auto c : {Case{0, 300}, Case{10, 30}, Case{-5, 30}, Case{30, 30}, Case{45, 45}, Case{600, 600}})
        EXPECT_EQ(MLXClient::watchdogSeconds(c.stored), c.seconds) << c.stored;
}

class MLXClientTest : public LocalFixture {};

TEST_F(MLXClientTest, NoFirstTokenWithinTheLimitEndsWithTimeout) {
    for (std::int64_t stored : {std::int64_t(0), std::int64_t(10)}) {
        model.answer = ids("late");
        // Far beyond both limits, so it is the watchdog that ends the request and not the model.
        // The clock is virtual, so the delay is not really waited for.
        model.prefillDelay = 100000s;
        install();
        client.invalidateCache();
        settings.set("mlxFirstTokenTimeout", stored);
        RequestContext context;
        const double start = virtualSeconds();
        auto error = expectLocalError([&] { ask(context); });
        const int T = stored == 0 ? 300 : 30;
        EXPECT_EQ(error.kind(), MLXClientError::Case::timeout);
        EXPECT_EQ(error.seconds(), T);
        EXPECT_FALSE(error.firstTokenSeen());
        EXPECT_EQ(std::string(error.what()), "The local model produced no token within " + std::to_string(T) +
                                                 " s. The answer was abandoned; check memory pressure on this computer "
                                                 "(system monitor) and the model size.");
        EXPECT_NEAR(virtualSeconds() - start, T, 1.0);
        EXPECT_TRUE(logged("WATCHDOG: no first token after " + std::to_string(T) + " s"));
    }
    EXPECT_TRUE(logged("waiting for the first token for 30 s"));
    // This line can only come from the pass with the 300 s limit, since the other one ends at 30
    // s.
    EXPECT_TRUE(logged("waiting for the first token for 270 s"));
}

TEST_F(MLXClientTest, WholeAnswerMayTakeFourTimesTheLimit) {
    // One token per character and 1 s per token would take 600 s. The first token arrives within
    // the 30 s limit, so the bound that strikes is the one for the whole answer, 4 × 30 = 120 s.
    model.answer = ids(randomText(600));
    model.tokenDelay = 1s;
    install();
    settings.set("mlxFirstTokenTimeout", 30);
    RequestContext context;
    auto error = expectLocalError([&] { ask(context); });
    EXPECT_EQ(error.kind(), MLXClientError::Case::timeout);
    EXPECT_TRUE(error.firstTokenSeen());
    EXPECT_EQ(error.seconds(), 120);
    EXPECT_NE(std::string(error.what()).find("did not finish within 120 s"), std::string::npos);
    EXPECT_TRUE(logged("WATCHDOG: answer after 120 s still not done – stopped"));
}

TEST_F(MLXClientTest, StopBeforeTheFirstTokenEndsWithinASecond) {
    model.answer = ids("never");
    model.prefillDelay = 1000s;
    install();
    RequestContext context;
    std::stop_source stop;
    context.stop = stop.get_token();
    RequestContext other;  // another request's stop is its own
    std::stop_source otherStop;
    other.stop = otherStop.get_token();
    otherStop.request_stop();
    // The stop is already requested when ask() starts, so the client has to notice it while the
    // prompt is still being processed. One second of virtual time is allowed for that.
    stop.request_stop();
    const double start = virtualSeconds();
    auto error = expectLocalError([&] { ask(context); });
    EXPECT_EQ(error.kind(), MLXClientError::Case::abgebrochen);
    EXPECT_EQ(std::string(error.what()), "The answer was stopped.");
    EXPECT_LE(virtualSeconds() - start, 1.01);
    EXPECT_TRUE(logged("STOPPED by the user after 1 s (first token: no)"));
}

TEST_F(MLXClientTest, StopAfterTheFirstTokenEndsWithinASecond) {
    std::stop_source stop;
    double stoppedAt = 0;
    model.answer = ids(randomText(50));
    model.tokenDelay = 300ms;
    model.onStep = [&](int step) {
        // Requests the stop from inside the generation, once tokens have been produced, and notes
        // the moment from which the one-second bound is measured.
        if (step == 3) {
            stoppedAt = virtualSeconds();
            stop.request_stop();
        }
    };
    install();
    RequestContext context;
    context.stop = stop.get_token();
    std::vector<std::string> pieces;
    auto error = expectLocalError([&] { ask(context, [&](const std::string& p) { pieces.push_back(p); }); });
    EXPECT_EQ(error.kind(), MLXClientError::Case::abgebrochen);
    EXPECT_LE(virtualSeconds() - stoppedAt, 1.01);
    EXPECT_TRUE(logged("(first token: yes)"));
    EXPECT_FALSE(logged("Local model response:"));
}

TEST_F(MLXClientTest, EndTokenFirstGivesAnEmptyAnswer) {
    // The end token ends the answer before the x that follows. It adds no text and is not counted
    // in tokensOut, yet its arrival counts as the first token, so firstTokenMs has a value.
    model.answer = {id("<end>"), id("x")};
    install();
    RequestContext context;
    auto result = ask(context);
    EXPECT_EQ(result.text, "");
    EXPECT_EQ(result.stopReason, "end token");
    EXPECT_EQ(result.tokensOut, 0);
    EXPECT_TRUE(result.firstTokenMs.has_value());
    EXPECT_EQ(result.provider, "localMLX");
    EXPECT_EQ(result.model, modelID);
    EXPECT_FALSE(result.costUSD.has_value());
    EXPECT_TRUE(logged("GENERATE DONE: 0 tokens"));
}

TEST_F(MLXClientTest, AnswerCapEndsWithTokenLimit) {
    model.answer = ids(randomText(1500));
    install();
    settings.set("mlxMaxAnswerTokens", 500);  // raised to the floor of 1024
    RequestContext context;
    auto result = ask(context);
    EXPECT_EQ(result.stopReason, "token limit");
    EXPECT_EQ(result.tokensOut, 1024);
    EXPECT_TRUE(logged("LIMIT reached, no end token"));
    EXPECT_TRUE(logged("Local model: up to 1024 tokens for the answer"));
}

// What a request sets through the OpenAI layer: its token cap only lowers the answer's room, and
// its stop texts end the answer before the first of them, which the stream never shows.
TEST_F(MLXClientTest, TheRequestsCapAndStopTextsEndTheAnswer) {
    // These are 27 tokens, one per character, so token counts can be read as positions: "due" is
    // complete at 15, "zz" at 18 and "more" at 27.
    const std::string said = "the rent is due zz and more";
    struct Case {
        std::string what;
        std::optional<int> cap;
        std::vector<std::string> stop;
        std::string text;
        std::string stopReason;
        int tokens;
    };
    // Generation ends on the token that completes a stop text, so more tokens are counted than
    // characters returned: for "zz" it is 18 tokens and 16 characters. With two stop texts the
    // position in the answer decides and not the order in the list, which is why "due" wins over
    // "more". Between a cap and a stop text, the one reached first ends the answer.
    const std::vector<Case> cases = {
        {"a cap", 7, {}, said.substr(0, 7), "token limit", 7},
        {"a cap above the answer", 500, {}, said, "end token", int(said.size())},
        {"a stop text", std::nullopt, {"zz"}, "the rent is due ", "stop text", 18},
        {"the earliest of two", std::nullopt, {"more", "due"}, "the rent is ", "stop text", 15},
        {"a stop text of the whole answer's end",
         std::nullopt,
         {"more"},
         "the rent is due zz and ",
         "stop text",
         int(said.size())},
        {"a stop text never said", std::nullopt, {"qq"}, said, "end token", int(said.size())},
        {"a cap before the stop text", 5, {"zz"}, "the r", "token limit", 5},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.what);
        model.answer = ids(said);
        model.answer.push_back(id("<end>"));
        model.tokenDelay = 200ms;  // every piece past the hold-back goes out on its own
        install();
        client.invalidateCache();
        RequestContext context;
        platform::llm::GenerateParameters p = MLXClient::jsonGenerateParameters;
        p.maxTokens = c.cap;
        MLXClient::bindSampling(context, p, c.stop);
        std::string streamed;
        auto result = ask(context, [&](const std::string& piece) { streamed += piece; });
        EXPECT_EQ(result.text, c.text);
        EXPECT_EQ(result.stopReason, c.stopReason);
        EXPECT_EQ(result.tokensOut, c.tokens);
        // The pieces must add up to exactly the final text. A stop text can therefore not be sent
        // in part before it is recognised, which is why the latest characters are held back.
        EXPECT_EQ(streamed, result.text);
    }
}

TEST_F(MLXClientTest, RepetitionLoopIsCaughtAtTheChecksAndStreamingIsThrottled) {
    const std::string piece = "abcdefghijkl";
    struct Case {
        std::size_t lead;
        int caughtAt;
    };
    // At 96 tokens the first answer contains 96 - 60 = 36 looped characters, three rounds of 12.
    // The second reaches its third round at 136 but is caught at 144, so the search for loops runs
    // at certain token counts and not after each token.
    for (auto c : {Case{60, 96}, Case{100, 144}}) {
        std::string loop = randomText(c.lead, 11);
        for (int i = 0; i < 30; ++i) loop += piece;
        model.answer = ids(loop);
        model.tokenDelay = 50ms;
        int step = -1;
        // Keeps the index of the latest step, counted from 0, so step + 1 is the number of tokens
        // produced when a piece goes out.
        model.onStep = [&](int s) { step = s; };
        install();
        client.invalidateCache();
        struct Emission {
            double at;
            std::size_t total;
            int tokens;
        };
        std::vector<Emission> emissions;
        std::string streamed;
        RequestContext context;
        auto result = ask(context, [&](const std::string& p) {
            streamed += p;
            emissions.push_back({virtualSeconds(), streamed.size(), step + 1});
        });
        EXPECT_EQ(result.stopReason, "repetition loop");
        EXPECT_EQ(result.tokensOut, c.caughtAt);
        EXPECT_EQ(result.text, loop.substr(0, std::size_t(c.caughtAt)));
        EXPECT_EQ(streamed, result.text);
        // The gap check below skips the first and the last piece, so with fewer than three it
        // would compare nothing.
        ASSERT_GE(emissions.size(), 3u);
        // The last piece is left out because it also releases the held-back end. The pieces before
        // it trail the model by exactly 6 characters: after 30 tokens, 24 have been sent.
        for (std::size_t i = 0; i + 1 < emissions.size(); ++i) {
            EXPECT_EQ(emissions[i].total + 6, std::size_t(emissions[i].tokens)) << i;
            if (i > 0) {
                // At 50 ms per token, a gap above 0.12 s means that at least three tokens lie
                // between two pieces.
                EXPECT_GT(emissions[i].at - emissions[i - 1].at, 0.12) << i;
            }
        }
        EXPECT_TRUE(logged("REPETITION LOOP after " + std::to_string(c.caughtAt) + " tokens (period 12)"));
    }
}

TEST_F(MLXClientTest, AConfidentialAnswerKeepsItsTextOutOfBothLogs) {
    // A long answer that runs into a loop: the progress line and the loop line quote it.
    std::string answer = randomText(60, 11);
    // The repeated word has 12 characters and the lead 60, as in the first case above, so the loop
    // is caught at 96 tokens. At 150 ms each that is 14.4 s, enough for a progress line on the
    // way.
    for (int i = 0; i < 30; ++i) answer += "vaultcanary!";
    model.answer = ids(answer);
    model.tokenDelay = 150ms;
    install();
    // The plain pass is the counter-check: it shows that the word does reach both logs when
    // nothing forbids it, so its absence in the confidential pass carries weight.
    for (bool confidential : {true, false}) {
        SCOPED_TRACE(confidential ? "confidential" : "plain");
        log.clear();
        debug.sync();
        std::filesystem::remove(debug.file());
        RequestContext context;
        context.confidential = confidential;
        const auto result = ask(context);
        EXPECT_EQ(result.stopReason, "repetition loop");
        EXPECT_TRUE(logged("running: "));
        EXPECT_TRUE(logged("REPETITION LOOP after 96 tokens (period 12)"));
        debug.sync();
        EXPECT_EQ(readFile(debug.file()).find("vaultcanary") != std::string::npos, !confidential);
        EXPECT_EQ(logged("vaultcanary"), !confidential);
        // A vault's answer is named by its length alone.
        EXPECT_EQ(logged("(period 12): 12 characters"), confidential);
    }
}

TEST_F(MLXClientTest, SpecialTokenMarkupIsCleanedAndBlockedTokensAreNeverSampled) {
    // The markup of the third token is removed from the text but still counted, and the fourth is
    // replaced by another token. Five tokens therefore give the four characters "oka!".
    model.answer = {id("o"), id("k"), id("<|im_end|>"), id("<image_soft_token>"), id("!")};
    install();
    RequestContext context;
    auto result = ask(context);
    // The blocked token gives way to the next best one (id 0, "a").
    EXPECT_EQ(result.text, "ok" + std::string("a") + "!");
    EXPECT_EQ(result.tokensOut, 5);
    EXPECT_TRUE(
        logged("Blocked special tokens: " + std::to_string(id("<image_soft_token>")) + "=\"<image_soft_token>\""));
}

TEST_F(MLXClientTest, OpenJSONHoldsBackTheEndToken) {
    // The first end token comes while the brace is still open. It is suppressed and the next best
    // token, id 0 with the text "a", takes its place, hence the a before b in the result. After
    // the closing brace the second end token is accepted, although the text is not valid JSON.
    model.answer = ids("{\"a\":");
    model.answer.push_back(id("<end>"));
    for (int i : ids("b}")) model.answer.push_back(i);
    model.answer.push_back(id("<end>"));
    install();
    RequestContext context;
    auto result = ask(context);
    EXPECT_EQ(result.stopReason, "end token");
    EXPECT_EQ(result.text, "{\"a\":ab}");
    debug.sync();
    EXPECT_NE(readFile(folder / "debug.log").find("Suppressed a premature end token 1x"), std::string::npos);
}

TEST_F(MLXClientTest, ImagesNeedAVisionModel) {
    model.answer = ids("fine");
    install();
    RequestContext context;
    // These bytes are no image, and that is reported ahead of the model's lack of vision. The next
    // request uses bytes that are read as a 4×4 image and so gets as far as the model.
    auto unreadable = expectLocalError([&] { ask(context, {}, Data{'x', 'y'}); });
    EXPECT_EQ(unreadable.kind(), MLXClientError::Case::unreadableImage);
    auto dropped = expectLocalError([&] { ask(context, {}, Data{'I', 'M', 'G', 4}); });
    EXPECT_EQ(dropped.kind(), MLXClientError::Case::modelCannotProcessImages);
    EXPECT_EQ(dropped.reason(), "No vision projector for test/fake.");
    EXPECT_TRUE(logged("Images to the processor: 1 – back: NONE (dropped)"));

    model.vision = true;
    install();
    // The text-only load is still cached. Without this call the new script would not be loaded and
    // the old refusal reason would remain.
    client.invalidateCache();
    EXPECT_FALSE(client.visionLoadFailureReason(modelID).has_value());
    auto result = ask(context, {}, Data{'I', 'M', 'G', 4});
    EXPECT_EQ(result.text, "fine");
    EXPECT_TRUE(logged("Image 1: 4×4 px, 0 KB, image/png"));
}

TEST_F(MLXClientTest, CacheKeepsOneModelAndAFailedLoadKeepsTheOld) {
    model.answer = ids("a");
    install();
    RequestContext context;
    ask(context);
    EXPECT_EQ(runtime.loads(), 2);  // vision loader refused, text loader took it
    EXPECT_EQ(client.visionLoadFailureReason(modelID), "No vision projector for test/fake.");
    ask(context);
    EXPECT_EQ(runtime.loads(), 2);
    EXPECT_EQ(client.countTokensIfLoaded("abc"), 3);
    EXPECT_TRUE(MLXClient::hatJeGeladen);

    settings.set(SettingsKeys::mlxModelID, "test/other");
    runtime.failLoads("test/other");
    // The model in memory is not the one selected now, so no count is given instead of one from
    // the wrong tokenizer.
    EXPECT_FALSE(client.countTokensIfLoaded("abc").has_value());
    EXPECT_THROW(ask(context), platform::llm::RuntimeError);
    EXPECT_FALSE(ModelLoadIndicator::shared().isLoadingModel);
    settings.set(SettingsKeys::mlxModelID, modelID);
    // Back on the first model, counting works at once and the next request causes no load: the
    // failed load left the cached model in place.
    const int before = runtime.loads();
    EXPECT_EQ(client.countTokensIfLoaded("abc"), 3);
    ask(context);
    EXPECT_EQ(runtime.loads(), before);

    client.invalidateCache();
    EXPECT_FALSE(client.countTokensIfLoaded("abc").has_value());
    EXPECT_FALSE(client.visionLoadFailureReason(modelID).has_value());
}

TEST_F(MLXClientTest, AModelNotOnDiskWithTheHubOutOfReachFailsAtOnceWithOneSentence) {
    install();
    auto& reachability = HubReachability::shared();
    // Recording a failure by hand puts the hub out of reach without any network. The object is
    // shared by the whole process, so the test ends with forget().
    reachability.recordFailure(ModelStorage::hubEndpoint(), "Could not resolve host: hub.invalid");
    struct Case {
        const char* id;
        const char* shown;
    };
    for (const Case& c : {Case{modelID, modelID}, Case{"ggml-org/gemma-4-E4B-it-GGUF", "Gemma 4 – E4B"}}) {
        SCOPED_TRACE(c.id);
        settings.set(SettingsKeys::mlxModelID, c.id);
        RequestContext context;
        try {
            ask(context);
            ADD_FAILURE() << "answered";
        } catch (const MLXClientError& error) {
            EXPECT_EQ(error.kind(), MLXClientError::Case::notOnThisComputer);
            EXPECT_EQ(std::string(error.what()),
                      std::string("The language model “") + c.shown +
                          "” is not on this computer and the model hub cannot be reached. Choose or download a "
                          "model in Settings › Language Model, or set an OpenAI-compatible server.");
        }
        EXPECT_TRUE(client.unavailable(AppSettings::current(settings, context)).has_value());
    }
    EXPECT_EQ(runtime.loads(), 0);
    EXPECT_TRUE(errorLines.empty());
    EXPECT_FALSE(logged("VLM factory"));
    EXPECT_FALSE(logged("Loading AI model"));
    EXPECT_FALSE(ModelLoadIndicator::shared().isLoadingModel);

    // Another provider, or a model folder on disk, is not held up.
    RequestContext context;
    settings.set(SettingsKeys::provider, "lmstudio");
    EXPECT_FALSE(client.unavailable(AppSettings::current(settings, context)).has_value());
    settings.set(SettingsKeys::provider, "localMLX");
    settings.set(SettingsKeys::mlxModelID, modelID);
    {
        // The user's own download asks the hub again.
        HubReachability::UserDownload asked;
        // While asked exists, the remembered failure does not block the hub. The two loads counted
        // below are the refused vision attempt and the text load after it.
        EXPECT_NO_THROW(client.preload(modelID, {}));
    }
    EXPECT_EQ(runtime.loads(), 2);
    reachability.forget();
}

TEST_F(MLXClientTest, LocalSourceWithoutAFolder) {
    settings.set(SettingsKeys::mlxModelSource, "local");
    RequestContext context;
    auto error = expectLocalError([&] { ask(context); });
    EXPECT_EQ(error.kind(), MLXClientError::Case::noLocalFolderSelected);
    EXPECT_EQ(std::string(error.what()), "No local model folder selected. Please choose one in Settings.");
}

}  // namespace
}  // namespace kelvane::testing

namespace kelvane::testing {
namespace {

// Takes the place of a video decoder: it ignores the attachment, returns 70 frames, and keeps the
// requested edge length for the test to check.
class SeventyFrames final : public VideoFrameSampler {
public:
    int edge = 0;
    Videobilder::Ergebnis abtasten(const VideoAnhang&, int kantenlaenge) override {
        edge = kantenlaenge;
        Videobilder::Ergebnis result;
        // 48 bytes are 4 × 4 pixels of 3 bytes, and 70 frames at 0.5 s make up the 35 s given as
        // the duration.
        for (int i = 0; i < 70; ++i) result.bilder.push_back({4, 4, std::vector<std::uint8_t>(48, 10), i * 0.5});
        result.dauer = 35.0;
        return result;
    }
    std::optional<Data> jpeg(const Videobilder::Bild&, double) override { return std::nullopt; }
};

class MLXClientVideoTest : public LocalFixture {};

TEST_F(MLXClientVideoTest, FramesAreCutIntoClips) {
    SeventyFrames frames;
    MLXClient videoClient{MLXClient::Services{settings, log, debug, runtime, downloads, frames, clock, {}, {}}};
    model.vision = true;
    model.answer = ids("seen");
    install();
    // Below the smallest edge the client uses, so the sampler is asked for 256.
    settings.set("mlxVideoFrameSize", 100);
    RequestContext context;
    VideoAnhang anhang{Data{1, 2, 3}, "video/mp4", 70, 2.0};
    auto result =
        videoClient.chatDetailed(context, std::nullopt, "what happens?", std::nullopt, "image/jpeg", {}, anhang, {});
    EXPECT_EQ(result.text, "seen");
    EXPECT_EQ(frames.edge, 256);
    // Two clips of 32 hold 64 frames, so 70 need a third. The same 70 also pass the mark of 64
    // above which the memory warning is logged.
    EXPECT_TRUE(logged("3 clips of at most 32 frames, edge 256 px"));
    EXPECT_TRUE(logged("Local model: video 35.0 s, 70 frames in 3 clips."));
    EXPECT_TRUE(logged("70 video frames – above 64 memory and time grow noticeably"));
    EXPECT_TRUE(logged("Videos to the processor: 3 clips – back: accepted"));
}

}  // namespace
}  // namespace kelvane::testing
