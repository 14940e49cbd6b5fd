/*
 * These tests check the layer between the core and the hooks its host program installs for chat,
 * embeddings, token counting and logging. A call goes to its hook if one is set; otherwise it
 * fails with a notConfigured error, falls back to a simpler hook or returns a modest default,
 * depending on the call. The hooks are process-wide, so the fixture resets them before and after
 * each test that uses it.
 */
#include "KelvaneCore/services/CoreServices.h"

#include <gtest/gtest.h>

namespace kelvane {
namespace {

class CoreServicesTest : public ::testing::Test {
protected:
    void SetUp() override { CoreServices::reset(); }
    // Several hooks capture a test's local variables by reference. One left installed after the
    // test body would write to variables that no longer exist.
    void TearDown() override { CoreServices::reset(); }
};

template <typename F>
std::string failure(F call) {
    try {
        call();
    } catch (const CoreServiceError& e) {
        EXPECT_EQ(e.kind(), CoreServiceError::Case::notConfigured);
        return e.what();
    }
    return "no error";
}

TEST_F(CoreServicesTest, WithoutHooksModelCallsFailAndTheRestDegrades) {
    const std::string llm = "LLM is not configured in the core.";
    const std::string embeddings = "Embeddings is not configured in the core.";
    EXPECT_EQ(failure([] { CoreServices::chat(std::nullopt, "hi"); }), llm);
    EXPECT_EQ(
        failure([] { CoreServices::chat(std::nullopt, "hi", std::nullopt, "image/png", std::vector<Data>{Data{1}}); }),
        llm);
    EXPECT_EQ(failure([] { CoreServices::chatDetailed(std::nullopt, "hi"); }), llm);
    EXPECT_EQ(failure([] { CoreServices::embed({"a"}, KBEmbeddingKind::query); }), embeddings);
    EXPECT_EQ(failure([] { CoreServices::currentEmbeddingModelId(); }), embeddings);
    // From here on nothing throws: image text is simply absent, the settings have fixed defaults
    // and a log line without a sink is discarded.
    EXPECT_FALSE(CoreServices::imageText(Data{1, 2}).has_value());
    EXPECT_EQ(CoreServices::currentSettings(), (CoreAnswerSettings{CoreLLMProvider::localMLX, false, false}));
    CoreLog::write("TAG", "dropped without a sink");
}

TEST_F(CoreServicesTest, EmbeddingModelAvailabilityAsksTheHookElseWhetherEmbeddingIsHooked) {
    EXPECT_FALSE(CoreServices::isEmbeddingModelAvailable());
    // With no availability hook set, the mere presence of this handler makes the model count as
    // available; it is not called to find out.
    CoreServices::embedHandler = [](const std::vector<std::string>& texts, KBEmbeddingKind,
                                    const std::optional<std::string>&) {
        return std::vector<std::vector<float>>(texts.size(), std::vector<float>{1});
    };
    EXPECT_TRUE(CoreServices::isEmbeddingModelAvailable());
    // The availability hook has the last word in both directions: its false beats an installed
    // embed handler, and below its true holds without one.
    CoreServices::embeddingModelAvailable = [] { return false; };
    EXPECT_FALSE(CoreServices::isEmbeddingModelAvailable());
    CoreServices::embedHandler = nullptr;
    CoreServices::embeddingModelAvailable = [] { return true; };
    EXPECT_TRUE(CoreServices::isEmbeddingModelAvailable());
    CoreServices::reset();
    EXPECT_FALSE(CoreServices::embeddingModelAvailable);
}

TEST_F(CoreServicesTest, TokenEstimateIsGraphemesOverFourAtLeastOne) {
    struct Case {
        std::string text;
        int expected;
    };
    // The count is divided by four and rounded down, but is at least 1: "abc" gives 0, raised to
    // 1, and 11 letters give 2. The eight emoji are 8 characters in 32 bytes, so the result is 2,
    // where counting bytes would give 8.
    const std::vector<Case> cases = {
        {"", 1},
        {"abc", 1},
        {"abcd", 1},
        {"abcdefghij", 2},
        {"abcdefghijk", 2},
        {"e\xCC\x81"
         "e\xCC\x81"
         "e\xCC\x81"
         "e\xCC\x81",
         1},  // four characters, eight code points
        {"\xF0\x9F\x91\x8D\xF0\x9F\x91\x8D\xF0\x9F\x91\x8D\xF0\x9F\x91\x8D\xF0\x9F\x91\x8D\xF0\x9F\x91\x8D\xF0\x9F\x91\x8D\xF0\x9F\x91\x8D",
         2},
    };
    for (const auto& c : cases) {
        // The second field says whether the number is an estimate.
        EXPECT_EQ(CoreServices::countTokens(c.text), (CoreServices::TokenCount{c.expected, true})) << c.text;
    }
    // A counter may decline by returning no value. The estimate then steps in and is marked as
    // one, while a number from the counter is passed on as exact.
    CoreServices::tokenCounter = [](const std::string&) -> std::optional<int> { return std::nullopt; };
    EXPECT_EQ(CoreServices::countTokens("abcdefghij"), (CoreServices::TokenCount{2, true}));
    CoreServices::tokenCounter = [](const std::string&) -> std::optional<int> { return 7; };
    EXPECT_EQ(CoreServices::countTokens("abcdefghij"), (CoreServices::TokenCount{7, false}));
}

TEST_F(CoreServicesTest, MultiImageChatWithoutFurtherImagesUsesPlainHookWithoutCallback) {
    bool multiCalled = false;
    // Starts as true so that the check below can pass only if the plain hook ran and saw an empty
    // callback.
    bool hadCallback = true;
    CoreServices::multiImageChatHandler = [&](auto&, auto&, auto&, auto&, auto&) {
        multiCalled = true;
        return std::string("multi");
    };
    CoreServices::chatHandler = [&](auto&, auto&, auto&, auto&, const TokenCallback& onToken) {
        hadCallback = static_cast<bool>(onToken);
        return std::string("plain");
    };
    // An empty list counts as no further images, so the call goes to the plain hook. A single
    // image is enough to choose the other one.
    EXPECT_EQ(CoreServices::chat(std::nullopt, "q", std::nullopt, "image/jpeg", std::vector<Data>{}), "plain");
    EXPECT_FALSE(multiCalled);
    EXPECT_FALSE(hadCallback);
    EXPECT_EQ(CoreServices::chat(std::nullopt, "q", std::nullopt, "image/jpeg", std::vector<Data>{Data{1}}), "multi");
}

TEST_F(CoreServicesTest, DetailedChatFallsBackToPlainHookAndStillStreams) {
    // Streams only when given a callback, so the pieces collected below show that the fallback
    // passes the caller's callback on.
    CoreServices::chatHandler = [](auto&, auto&, auto&, auto&, const TokenCallback& onToken) {
        if (onToken) {
            onToken("He");
            onToken("llo");
        }
        return std::string("Hello");
    };
    std::string streamed;
    auto result = CoreServices::chatDetailed(std::string("sys"), "q", std::nullopt, "image/jpeg",
                                             [&](const std::string& piece) { streamed += piece; });
    // Only the text is filled in. The plain hook returns nothing else, so the remaining fields
    // must equal their defaults.
    CoreChatResult expected;
    expected.text = "Hello";
    EXPECT_EQ(result, expected);
    EXPECT_EQ(streamed, "Hello");
}

TEST_F(CoreServicesTest, HookErrorsPassThroughUnchanged) {
    // The return type is spelled out because the body only throws; it would otherwise be deduced
    // as void and not fit the hook.
    CoreServices::embedHandler = [](auto&, auto, auto&) -> std::vector<std::vector<float>> {
        throw std::runtime_error("model exploded");
    };
    // The inner handler checks the message and rethrows, so that the outer macro can check the
    // type. Together they show that the hook's error is not wrapped or reworded.
    EXPECT_THROW(
        {
            try {
                CoreServices::embed({"x"}, KBEmbeddingKind::passage);
            } catch (const std::runtime_error& e) {
                EXPECT_STREQ(e.what(), "model exploded");
                throw;
            }
        },
        std::runtime_error);
}

TEST_F(CoreServicesTest, LogSinkReceivesTagAndMessage) {
    std::string seen;
    CoreLog::sink = [&](const std::string& tag, const std::string& message) { seen = tag + "|" + message; };
    CoreLog::write("VAULT DB", "opened");
    EXPECT_EQ(seen, "VAULT DB|opened");
}

TEST(CoreLLMProviderTest, RawValuesAreExactAndCaseSensitive) {
    EXPECT_EQ(coreLLMProviderFromRaw("openrouter"), CoreLLMProvider::openrouter);
    EXPECT_EQ(coreLLMProviderFromRaw("localMLX"), CoreLLMProvider::localMLX);
    EXPECT_FALSE(coreLLMProviderFromRaw("OpenRouter"));
    EXPECT_FALSE(coreLLMProviderFromRaw(""));
    // Round trip: the text a provider is written as must be read back as the same provider, or a
    // stored choice would be lost.
    for (auto p : {CoreLLMProvider::appleIntelligence, CoreLLMProvider::anthropic, CoreLLMProvider::lmstudio})
        EXPECT_EQ(coreLLMProviderFromRaw(rawValue(p)), p);
}

}  // namespace
}  // namespace kelvane
