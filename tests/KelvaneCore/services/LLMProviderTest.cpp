/*
 * Pins the texts and mappings around the model providers. A table ties each provider to its raw
 * value, display name and core counterpart, with the way back checked for raw value and core, and
 * the list offered to pickers is derived again from the full one. The error test compares whole
 * sentences, so any change of wording fails here, and it checks separately the payload and wait an
 * error carries. The last test covers cutting text by visible characters instead of bytes. The
 * HTTP date case reads the system clock; the rest works on fixed values.
 */
#include "KelvaneCore/services/LLMProvider.h"

#include "KelvaneCore/services/LLMError.h"
#include "KelvaneCore/services/TextPrefix.h"

#include <gtest/gtest.h>

#include <ctime>

namespace kelvane {
namespace {

TEST(LLMProviderTest, RawValuesDisplayNamesAndCoreMirror) {
    struct Case {
        LLMProvider provider;
        const char* raw;
        const char* name;
        CoreLLMProvider core;
    };
    // The rows stand in the order of allLLMProviders, because the loop compares the two by
    // position; reordering either one alone fails the test.
    const std::vector<Case> cases = {
        {LLMProvider::appleIntelligence, "appleIntelligence", "On-device model", CoreLLMProvider::appleIntelligence},
        {LLMProvider::localMLX, "localMLX", "Local Model (on-device)", CoreLLMProvider::localMLX},
        {LLMProvider::ollama, "ollama", "Ollama (local)", CoreLLMProvider::ollama},
        {LLMProvider::lmstudio, "lmstudio", "LM Studio (local)", CoreLLMProvider::lmstudio},
        {LLMProvider::openrouter, "openrouter", "OpenRouter (Cloud)", CoreLLMProvider::openrouter},
        {LLMProvider::openai, "openai", "OpenAI (Cloud)", CoreLLMProvider::openai},
        {LLMProvider::anthropic, "anthropic", "Anthropic (Cloud)", CoreLLMProvider::anthropic},
    };
    // This has to stop the test, since the loop indexes allLLMProviders by row. It also fails when
    // a provider is added without a row here.
    ASSERT_EQ(allLLMProviders.size(), cases.size());
    for (std::size_t i = 0; i < cases.size(); ++i) {
        const auto& c = cases[i];
        EXPECT_EQ(allLLMProviders[i], c.provider);
        EXPECT_EQ(rawValue(c.provider), c.raw);
        EXPECT_EQ(id(c.provider), c.raw);
        EXPECT_EQ(displayName(c.provider), c.name);
        EXPECT_EQ(llmProviderFromRaw(c.raw), c.provider);
        EXPECT_EQ(toCore(c.provider), c.core);
        EXPECT_EQ(fromCore(c.core), c.provider);
    }
    // Reading a raw value is exact: other letter case, a trailing space, a shortened name or an
    // empty string gives no provider instead of the nearest one.
    for (const char* other : {"OpenAI", "", "openai ", "Ollama", "apple", "LOCALMLX"})
        EXPECT_FALSE(llmProviderFromRaw(other).has_value()) << other;
}

TEST(LLMProviderTest, PickersOfferEveryProviderButTheOnDeviceSystemModel) {
    std::vector<LLMProvider> offered(offeredLLMProviders.begin(), offeredLLMProviders.end());
    std::vector<LLMProvider> expected;
    // Building the expected list from the full one means a new provider must also be offered, and
    // in the same relative order, since the vectors are compared element by element.
    for (auto provider : allLLMProviders)
        if (provider != LLMProvider::appleIntelligence) expected.push_back(provider);
    EXPECT_EQ(offered, expected);
}

TEST(LLMProviderTest, ErrorSentences) {
    std::string reply;
    // 500 digits, longer than the 200 characters the sentence quotes, so the test sees the cut.
    // The repeating 0 to 9 makes the quoted part end in 9, at index 199.
    for (int i = 0; i < 500; ++i) reply += static_cast<char>('0' + i % 10);
    struct Case {
        LLMError error;
        std::string sentence;
    };
    // The 429 rows cover each reading of the wait: 1 takes the singular, 30 stays in seconds, 600
    // becomes 600 / 60 = 10 minutes, while zero, a past date, an unreadable word or no wait at all
    // gives "in a moment". A missing key names OpenRouter unless another provider is passed.
    const std::vector<Case> cases = {
        {LLMError::httpError(404, "Not Found"), "Server error (HTTP 404): Not Found"},
        {LLMError::httpError(500, "boom"), "Server error (HTTP 500): boom"},
        {LLMError::httpError(503, "The server is busy."), "Server error (HTTP 503): The server is busy."},
        // A rate limit reads as one, with the wait the server gave.
        {LLMError::httpError(429, "Rate limit reached"),
         "The model server is limiting requests (HTTP 429): try again in a moment."},
        {LLMError::httpError(429, "slow down", "1"),
         "The model server is limiting requests (HTTP 429): try again in 1 second."},
        {LLMError::httpError(429, "slow down", "30"),
         "The model server is limiting requests (HTTP 429): try again in 30 seconds."},
        {LLMError::httpError(429, "slow down", "600"),
         "The model server is limiting requests (HTTP 429): try again in 10 minutes."},
        {LLMError::httpError(429, "slow down", "0"),
         "The model server is limiting requests (HTTP 429): try again in a moment."},
        {LLMError::httpError(429, "slow down", "Wed, 21 Oct 2015 07:28:00 GMT"),
         "The model server is limiting requests (HTTP 429): try again in a moment."},
        {LLMError::httpError(429, "slow down", "soon"),
         "The model server is limiting requests (HTTP 429): try again in a moment."},
        {LLMError::invalidJSON(reply), "The LLM response could not be read as JSON: " + reply.substr(0, 200)},
        {LLMError::appleIntelligenceUnavailable(OnDeviceModelAvailability::deviceNotEligible),
         "The on-device model is not supported on this computer."},
        {LLMError::appleIntelligenceUnavailable(OnDeviceModelAvailability::notEnabled),
         "The on-device model is not enabled. Please enable it in the system settings."},
        {LLMError::appleIntelligenceUnavailable(OnDeviceModelAvailability::modelNotReady),
         "The on-device model is still being prepared. Please try again shortly."},
        {LLMError::appleIntelligenceUnavailable(OnDeviceModelAvailability::otherReason),
         "The on-device model is currently unavailable."},
        {LLMError::appleIntelligenceUnavailable(OnDeviceModelAvailability::available),
         "The on-device model is currently unavailable."},
        {LLMError::modelCannotSeeImages("llama3"),
         "The selected model (llama3) cannot see images. The picture was not analyzed – choose a model with image "
         "support in Settings."},
        {LLMError::badExtraParameters("not a JSON object"),
         "The extra parameters in Settings can't be used: not a JSON object"},
        {LLMError::invalidURL(), "The configured server URL is invalid. Please check Settings."},
        {LLMError::missingAPIKey(), "No OpenRouter API key set. Please check Settings."},
        {LLMError::missingAPIKey(LLMProvider::openai), "No OpenAI API key set. Please check Settings."},
        {LLMError::unauthorized(), "Invalid API key (HTTP 401)."},
        {LLMError::emptyResponse(), "Received an empty or unexpected response from the LLM."},
    };
    for (const auto& c : cases) EXPECT_EQ(std::string(c.error.what()), c.sentence);
    EXPECT_EQ(LLMError::invalidJSON(reply).payload(), reply);  // the whole reply is kept
    // An HTTP date ten minutes ahead waits ten minutes; the server's own words stay in the payload.
    char date[64];
    // The clock is read before the error is built, so slightly less than 600 seconds may be left
    // by then. With 599 left the sentence must still say 10 minutes, which rounding down would
    // turn into 9.
    const std::time_t ahead = std::time(nullptr) + 600;
    std::tm utc{};
    // HTTP dates are in GMT; breaking the time down as local time would shift the wait by the
    // zone's offset.
    gmtime_r(&ahead, &utc);
    // The date takes 29 characters plus the terminator, well within the buffer. %a and %b follow
    // the C locale, which gives the English names HTTP expects unless the program has set another.
    std::strftime(date, sizeof date, "%a, %d %b %Y %H:%M:%S GMT", &utc);
    const auto limited = LLMError::httpError(429, "Rate limit reached for gpt-4o", std::string(date));
    // what() returns a C string, so EXPECT_STREQ compares the characters where EXPECT_EQ would
    // compare two pointers.
    EXPECT_STREQ(limited.what(), "The model server is limiting requests (HTTP 429): try again in 10 minutes.");
    EXPECT_EQ(limited.payload(), "Rate limit reached for gpt-4o");
    EXPECT_EQ(limited.retryAfter(), std::string(date));
}

TEST(LLMProviderTest, CharacterPrefixCountsGraphemes) {
    EXPECT_EQ(prefixCharacters("abc", 2), "ab");
    EXPECT_EQ(prefixCharacters("abc", 10), "abc");
    // The literal is split because a hex escape takes every hex digit after it: written together,
    // the f would be read as part of \x81.
    EXPECT_EQ(prefixCharacters("e\xCC\x81"
                               "f",
                               1),
              "e\xCC\x81");  // e + combining acute
    // CR LF counts as one character, so two characters are three bytes here and the pair is not
    // cut apart.
    EXPECT_EQ(prefixCharacters("a\r\nb", 2), "a\r\n");
    // The emoji and its skin tone are two code points but one character; cutting between them
    // would change the picture.
    EXPECT_EQ(prefixCharacters("👍🏽x", 1), "👍🏽");
    EXPECT_TRUE(isValidUTF8("grüß"));
    // 0xC3 opens a two-byte sequence, so alone it is incomplete.
    EXPECT_FALSE(isValidUTF8("\xC3"));
}

}  // namespace
}  // namespace kelvane
