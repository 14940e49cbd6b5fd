/*
 * Builds the errors of model calls through named factories: each puts together a sentence for the
 * user, then hands it to the private constructor with a kind and, where there is one, a payload
 * and an HTTP status. The sentence comes first because the payload string is often moved into the
 * error afterwards. Both factories that accept a Retry-After let rateLimitSentence word a 429, and
 * they attach the raw value to the error only once the wording is done.
 */
#include "KelvaneCore/services/LLMError.h"

#include "KelvaneCore/services/Plural.h"
#include "KelvaneCore/services/TextPrefix.h"

#include <chrono>
#include <cstdlib>
#include <ctime>

namespace kelvane {

namespace {

//! Seconds until the server's Retry-After: a number of seconds or an HTTP date; none when
//! it is neither.
std::optional<long long> secondsToWait(const std::string& retryAfter) {
    // An all-digit value is a count of seconds. Ten digits or more are capped at 999999999 before
    // atoll could overflow; an empty value falls through to the date parse, which rejects it.
    if (!retryAfter.empty() && retryAfter.find_first_not_of("0123456789") == std::string::npos)
        return retryAfter.size() > 9 ? 999'999'999LL : std::atoll(retryAfter.c_str());
    std::tm when{};
    // strptime returns null on a mismatch, else a pointer to the first character it did not read,
    // so the check below also turns away a date with text after it.
    const char* end = strptime(retryAfter.c_str(), "%a, %d %b %Y %H:%M:%S GMT", &when);
    if (!end || *end != '\0') return std::nullopt;
    const auto now = std::chrono::system_clock::to_time_t(std::chrono::system_clock::now());
    // timegm reads the fields as UTC, where mktime would shift them by the local zone. A date in
    // the past gives a negative number, which the caller treats as no known wait.
    return static_cast<long long>(timegm(&when)) - static_cast<long long>(now);
}

std::string rateLimitSentence(const std::optional<std::string>& retryAfter) {
    std::string wait = "try again in a moment.";
    // A missing, unreadable, zero or past value keeps the general wording. Below 120 the seconds
    // are shown; from there on minutes are rounded up, so that the user is not sent back too
    // early: 121 gives (121 + 59) / 60 = 3 minutes.
    if (const auto seconds = retryAfter ? secondsToWait(*retryAfter) : std::nullopt; seconds && *seconds > 0) {
        wait = *seconds < 120 ? "try again in " + counted(*seconds, "second", "seconds") + "."
                              : "try again in " + counted((*seconds + 59) / 60, "minute", "minutes") + ".";
    }
    return "The model server is limiting requests (HTTP 429): " + wait;
}

}  // namespace

LLMError LLMError::httpError(int status, std::string excerpt, std::optional<std::string> retryAfter) {
    // A rate limit is no fault of the server: it says so and when to try again.
    std::string sentence = status == 429 ? rateLimitSentence(retryAfter)
                                         : "Server error (HTTP " + std::to_string(status) + "): " + excerpt;
    // For a 429 the sentence leaves the excerpt out, but the payload still carries it.
    LLMError error(Case::httpError, std::move(sentence), std::move(excerpt), status);
    // Only a number of seconds or an HTTP date is passed on; anything else could break a header.
    if (retryAfter && !retryAfter->empty() && retryAfter->size() < 64 &&
        retryAfter->find_first_of("\r\n") == std::string::npos)
        error.retryAfter_ = std::move(retryAfter);
    return error;
}

LLMError LLMError::invalidJSON(std::string reply) {
    std::string sentence = "The LLM response could not be read as JSON: " + prefixCharacters(reply, 200);
    return LLMError(Case::invalidJSON, std::move(sentence), std::move(reply));
}

LLMError LLMError::appleIntelligenceUnavailable(OnDeviceModelAvailability availability) {
    std::string sentence;
    // With no default, compilers can warn when an enumerator is added and not handled here; an
    // unhandled one would leave the sentence empty.
    switch (availability) {
        case OnDeviceModelAvailability::deviceNotEligible:
            sentence = "The on-device model is not supported on this computer.";
            break;
        case OnDeviceModelAvailability::notEnabled:
            sentence = "The on-device model is not enabled. Please enable it in the system settings.";
            break;
        case OnDeviceModelAvailability::modelNotReady:
            sentence = "The on-device model is still being prepared. Please try again shortly.";
            break;
        case OnDeviceModelAvailability::available:
        case OnDeviceModelAvailability::otherReason: sentence = "The on-device model is currently unavailable."; break;
    }
    return LLMError(Case::appleIntelligenceUnavailable, std::move(sentence));
}

LLMError LLMError::modelCannotSeeImages(std::string modelName) {
    std::string sentence = "The selected model (" + modelName +
                           ") cannot see images. The picture was not analyzed – choose a model with image support "
                           "in Settings.";
    return LLMError(Case::modelCannotSeeImages, std::move(sentence), std::move(modelName));
}

LLMError LLMError::badExtraParameters(std::string problem) {
    std::string sentence = "The extra parameters in Settings can't be used: " + problem;
    return LLMError(Case::badExtraParameters, std::move(sentence), std::move(problem));
}

LLMError LLMError::invalidURL() {
    return LLMError(Case::invalidURL, "The configured server URL is invalid. Please check Settings.");
}

LLMError LLMError::missingAPIKey(LLMProvider provider) {
    std::string name = provider == LLMProvider::openai      ? "OpenAI"
                       : provider == LLMProvider::anthropic ? "Anthropic"
                       : provider == LLMProvider::lmstudio  ? "LM Studio"
                                                            : "OpenRouter";
    return LLMError(Case::missingAPIKey, "No " + name + " API key set. Please check Settings.", name);
}

LLMError LLMError::unauthorized(int status) {
    // Any status but 403 is worded and stored as 401.
    if (status == 403) return LLMError(Case::unauthorized, "The model server refused the API key (HTTP 403).", {}, 403);
    return LLMError(Case::unauthorized, "Invalid API key (HTTP 401).", {}, 401);
}

LLMError LLMError::modelNotFound(const std::string& model, std::string excerpt) {
    std::string sentence = "The model server has no model \u201C" + model + "\u201D (HTTP 404)";
    sentence += excerpt.empty() ? "." : ": " + excerpt;
    // The kind is httpError, so code that branches on kind() handles this like other HTTP errors.
    return LLMError(Case::httpError, std::move(sentence), std::move(excerpt), 404);
}

LLMError LLMError::errorInReply(std::string excerpt) {
    std::string sentence = "The model server answered with an error: " + excerpt;
    // Replaces the first wording, which would end in a bare colon.
    if (excerpt.empty()) sentence = "The model server answered with an error and no answer.";
    return LLMError(Case::httpError, std::move(sentence), std::move(excerpt), 200);
}

LLMError LLMError::unreachable(const std::string& address, const std::string& model) {
    std::string sentence = "The model server at " + address + " cannot be reached";
    sentence += model.empty() ? "." : " for the model \u201C" + model + "\u201D.";
    return LLMError(Case::unreachable, std::move(sentence), address);
}

LLMError LLMError::emptyResponse() {
    return LLMError(Case::emptyResponse, "Received an empty or unexpected response from the LLM.");
}

LLMError LLMError::interrupted(int status, const std::string& said, std::string partial,
                               std::optional<std::string> retryAfter) {
    std::string sentence =
        status == 429 ? rateLimitSentence(retryAfter) : "The model's answer broke off before its end: " + said;
    // Words passed in may lack an end mark: "timeout" gets a full stop, "Overloaded!" stays as it
    // is. The rate-limit sentence already ends in one.
    if (sentence.empty() || (sentence.back() != '.' && sentence.back() != '!' && sentence.back() != '?'))
        sentence += ".";
    // Any status but 429 is stored as 502, so a 503 passed in reads back as 502. The partial text
    // becomes the payload, where partialText() finds it.
    LLMError error(Case::interrupted, std::move(sentence), std::move(partial), status == 429 ? 429 : 502);
    if (retryAfter && !retryAfter->empty() && retryAfter->size() < 64 &&
        retryAfter->find_first_of("\r\n") == std::string::npos)
        error.retryAfter_ = std::move(retryAfter);
    return error;
}

LLMError LLMError::connectionFailed(const std::string& said) {
    std::string sentence = "The connection to the model server failed: " + said;
    // back() is valid even when `said` is empty, as the fixed opening words are already in the
    // sentence.
    if (sentence.back() != '.' && sentence.back() != '!' && sentence.back() != '?') sentence += ".";
    return LLMError(Case::connectionFailed, std::move(sentence), {}, 502);
}

LLMError LLMError::timedOut(long long seconds, std::string partial) {
    // As in interrupted(), the payload holds the partial text for partialText().
    return LLMError(Case::timedOut,
                    "The model sent nothing for " + std::to_string(seconds) + " s, so its answer was not waited for.",
                    std::move(partial), 504);
}

}  // namespace kelvane
