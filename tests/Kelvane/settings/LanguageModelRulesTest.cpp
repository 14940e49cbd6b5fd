/*
 * Checks the rules that turn stored or typed language model settings into values: the provider,
 * whether images can be sent, the context window, the model search and the joined fingerprint. The
 * functions are static and take their input as arguments, so the tests share no state. Most of the
 * tests walk a table and name the failing row through a trace.
 */
#include "Kelvane/settings/LanguageModelRules.h"

#include <gtest/gtest.h>

using namespace kelvane;

namespace {

TEST(LanguageModelRules, StoredProviderValues) {
    struct Case {
        std::optional<std::string> stored;
        LLMProvider provider;
    };
    // A missing or unknown value falls back to localMLX. The match is by exact spelling, so
    // "Ollama" with a capital letter is unknown too and does not select the ollama provider.
    const Case cases[] = {{std::nullopt, LLMProvider::localMLX},
                          {"", LLMProvider::localMLX},
                          {"Ollama", LLMProvider::localMLX},
                          {"appleIntelligence", LLMProvider::appleIntelligence},
                          {"anthropic", LLMProvider::anthropic}};
    for (const auto& c : cases) {
        SCOPED_TRACE(c.stored.value_or("<unset>"));
        EXPECT_EQ(LanguageModelRules::provider(c.stored), c.provider);
    }
}

TEST(LanguageModelRules, ImagesAreUnavailableOnDeviceAndForATextOnlyLocalModel) {
    // The second argument tells whether the local model takes images. It decides for localMLX
    // alone: appleIntelligence is refused even with true, and the providers in the loop below are
    // allowed even with false.
    EXPECT_TRUE(LanguageModelRules::imagesUnavailable(LLMProvider::appleIntelligence, true));
    EXPECT_TRUE(LanguageModelRules::imagesUnavailable(LLMProvider::localMLX, false));
    EXPECT_FALSE(LanguageModelRules::imagesUnavailable(LLMProvider::localMLX, true));
    for (auto p : {LLMProvider::ollama, LLMProvider::lmstudio, LLMProvider::openrouter, LLMProvider::openai,
                   LLMProvider::anthropic})
        EXPECT_FALSE(LanguageModelRules::imagesUnavailable(p, false)) << rawValue(p);
}

TEST(LanguageModelRules, ContextWindowField) {
    struct Case {
        const char* name;
        std::string text;
        std::optional<std::int64_t> value;
    };
    // An empty optional means the text is no usable window size. Zero and numbers beyond 64 bits
    // are refused, not clamped, while spaces between digits and a trailing "token" or "tokens" in
    // either case are dropped: " 32 000 Tokens " gives 32000. Only ASCII digits count.
    const Case cases[] = {
        {"a number", "16384", 16384},
        {"empty", "", std::nullopt},
        {"zero", "0", std::nullopt},
        {"twenty digits", "12345678901234567890", std::nullopt},
        {"the largest 64-bit value", "9223372036854775807", INT64_C(9223372036854775807)},
        {"Arabic-Indic digits", "\u0661\u0666\u0663\u0668\u0664", std::nullopt},
        {"a fraction sign", "8\u00bd", std::nullopt},
        {"a space inside", "32 000", 32000},
        {"the unit after it", "4096 tokens", 4096},
        {"the unit in capitals, spaced", " 32 000 Tokens ", 32000},
        {"one token", "1 token", 1},
        {"the unit alone", "tokens", std::nullopt},
        {"a word ending in the unit", "8ktokens", std::nullopt},
        // Typos are refused, as "abc" is, not read as other numbers.
        {"a letter after", "8k", std::nullopt},
        {"a letter inside", "1o00", std::nullopt},
        {"an exponent", "1e400", std::nullopt},
        {"dots of a date", "5.5.2024", std::nullopt},
        {"a fraction", "8.5", std::nullopt},
        {"a negative number", "-5", std::nullopt},
        {"only letters", "auto", std::nullopt},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        EXPECT_EQ(LanguageModelRules::contextWindowValue(c.text), c.value);
    }
}

TEST(LanguageModelRules, ModelSearch) {
    struct Case {
        const char* id;
        const char* query;
        bool matches;
    };
    // The query is searched for as typed, without trimming: a single space finds "my model" but
    // not "llama3". Case is folded fully, so "STRASSE" finds the name with a sharp s, but accents
    // still count and "cafe" does not find the accented name.
    const Case cases[] = {
        {"qwen2.5-7b", "QWEN", true},   {"Qwen2.5", "qwen", true},
        {"llama3", "", true},           {"my model", " ", true},
        {"llama3", " ", false},         {"stra\u00dfe-7b", "STRASSE", true},
        {"caf\u00e9-1", "cafe", false}, {"caf\u00e9-1", "CAF\u00c9", true},
        {"mistral", "mixtral", false},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(std::string(c.id) + " / " + c.query);
        EXPECT_EQ(LanguageModelRules::modelMatches(c.id, c.query), c.matches);
    }
}

TEST(LanguageModelRules, FingerprintOrderAndJoin) {
    // The position of a key is part of the contract, so a key inserted in the middle shifts those
    // after it and fails here. Empty values keep their place between the bars, so a value cannot
    // slip into its neighbour's position.
    const auto& keys = LanguageModelRules::fingerprintKeys();
    EXPECT_EQ(keys.front(), "llmProvider");
    EXPECT_EQ(keys[9], "openrouterAllowFallbacks");
    EXPECT_EQ(keys[19], "mlxModelID");
    EXPECT_EQ(keys.back(), "sendImageToLLM");
    EXPECT_EQ(LanguageModelRules::joinFingerprint({"a", "", "b"}), "a||b");
}

}  // namespace
