// The error of every language-model call. what() is the user-facing sentence.
#pragma once

#include "KelvaneCore/services/Error.h"
#include "KelvaneCore/services/LLMProvider.h"

#include <optional>
#include <string>

namespace kelvane {

//! Availability of the platform's on-device model (never available on Linux).
enum class OnDeviceModelAvailability { available, deviceNotEligible, notEnabled, modelNotReady, otherReason };

class LLMError : public Error {
public:
    enum class Case {
        httpError,
        invalidJSON,
        appleIntelligenceUnavailable,
        modelCannotSeeImages,
        badExtraParameters,
        invalidURL,
        missingAPIKey,
        unauthorized,
        emptyResponse,
        interrupted,
        timedOut,
        unreachable,
        connectionFailed,
    };

    //! "Server error (HTTP <status>): <excerpt>"; `retryAfter` is the server's Retry-After, as sent.
    static LLMError httpError(int status, std::string excerpt, std::optional<std::string> retryAfter = std::nullopt);
    //! Carries the whole reply; the sentence shows its first 200 characters.
    static LLMError invalidJSON(std::string reply);
    static LLMError appleIntelligenceUnavailable(OnDeviceModelAvailability availability);
    static LLMError modelCannotSeeImages(std::string modelName);
    static LLMError badExtraParameters(std::string problem);
    static LLMError invalidURL();
    //! For OpenRouter, OpenAI, Anthropic or LM Studio (the provider names the key in the sentence).
    static LLMError missingAPIKey(LLMProvider provider = LLMProvider::openrouter);
    //! The server refused the key: 401 or 403.
    static LLMError unauthorized(int status = 401);
    //! The server has no model of the name asked for (HTTP 404); a httpError naming the model.
    static LLMError modelNotFound(const std::string& model, std::string excerpt);
    //! A reply of HTTP 200 that carries an error instead of an answer; a httpError with status 200.
    static LLMError errorInReply(std::string excerpt);
    //! No connection to the model server at `address` (scheme, host and port) for `model`.
    static LLMError unreachable(const std::string& address, const std::string& model);
    static LLMError emptyResponse();
    //! A streamed reply that ended without the model's own end: an error event (`status` 429
    //! for a rate limit, else 502) or a dropped connection (502). `said`: the model's words
    //! or the transport's; `partial`: the text that had come.
    static LLMError interrupted(int status, const std::string& said, std::string partial,
                                std::optional<std::string> retryAfter = std::nullopt);
    //! The connection to the model server failed before any answer came (closed unanswered, a
    //! reply cut short, a head that is no HTTP); status 502. `said`: the transport's words.
    static LLMError connectionFailed(const std::string& said);
    //! The model sent nothing for `seconds`; status 504.
    static LLMError timedOut(long long seconds, std::string partial = {});

    Case kind() const { return case_; }
    //! The HTTP status of httpError and unauthorized, else 0.
    int status() const { return status_; }
    //! The excerpt, raw reply, model name or problem text; empty for the other cases.
    const std::string& payload() const { return payload_; }
    //! The text a broken-off reply had sent (interrupted, timedOut); else empty.
    const std::string& partialText() const {
        static const std::string none;
        return case_ == Case::interrupted || case_ == Case::timedOut ? payload_ : none;
    }
    //! When the server said when to try again (its Retry-After header), that value.
    const std::optional<std::string>& retryAfter() const { return retryAfter_; }

private:
    LLMError(Case c, std::string sentence, std::string payload = {}, int status = 0)
        : Error(std::move(sentence)), case_(c), payload_(std::move(payload)), status_(status) {}
    Case case_;
    std::string payload_;
    int status_ = 0;
    std::optional<std::string> retryAfter_;
};

}  // namespace kelvane
