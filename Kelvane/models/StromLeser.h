// Reads the server-sent events of a streamed chat-completions reply: only "data:" lines
// count, "[DONE]" ends the reading, every non-empty text piece is handed on as soon as
// its line is complete. Nothing is buffered beyond the current line.
#pragma once

#include "KelvaneCore/services/CoreServices.h"
#include "platform/http/HttpClient.h"

#include <chrono>
#include <cstdint>
#include <optional>
#include <string>
#include <string_view>

namespace kelvane {

class StromLeser {
public:
    using Clock = std::chrono::steady_clock;

    //! `start`: when the reply's success status was known (the first-token time counts from it).
    StromLeser(TokenCallback onToken, Clock::time_point start) : onToken_(std::move(onToken)), start_(start) {}

    //! Feeds body bytes. Returns false once "[DONE]" was read: nothing after it is read.
    //! Throws HttpTransportError::tooLargeReply for a line past streamedLineLimit or an
    //! answer past keptBodyLimit.
    bool feed(std::string_view bytes);
    //! The body ended: reads a last line that had no line break.
    void finish();
    bool done() const { return done_; }

    //! An error event ("data: {"error": …}") the model sent instead of its end.
    struct Fehler {
        //! 429 for a rate limit, else 502.
        int status = 502;
        std::string said;
        //! The wait it named, in seconds, as a Retry-After value.
        std::optional<std::string> retryAfter;
    };
    //! Set once an error event was read: the reading stops there.
    const std::optional<Fehler>& fehler() const { return fehler_; }

    const std::string& antwort() const { return antwort_; }
    const std::optional<std::string>& model() const { return model_; }
    const std::optional<std::string>& stopReason() const { return stopReason_; }
    const std::optional<int>& promptTokens() const { return promptTokens_; }
    const std::optional<int>& completionTokens() const { return completionTokens_; }
    const std::optional<double>& cost() const { return cost_; }
    const std::optional<int>& firstTokenMs() const { return firstTokenMs_; }

private:
    void zeile(std::string_view line);

    TokenCallback onToken_;
    Clock::time_point start_;
    std::string rest_;
    bool done_ = false;
    std::string antwort_;
    std::optional<std::string> model_;
    std::optional<std::string> stopReason_;
    std::optional<int> promptTokens_;
    std::optional<int> completionTokens_;
    std::optional<double> cost_;
    std::optional<int> firstTokenMs_;
    std::optional<Fehler> fehler_;
};

//! Collects the body of a failed streamed reply: its lines run together without line
//! breaks, and only until the text holds 300 characters (or a line passes
//! streamedLineLimit); later lines are dropped.
class FehlerText {
public:
    //! Returns false once readEnough().
    bool feed(std::string_view bytes);
    //! More was fed than a reply kept whole may hold: the rest of the body is not read (a
    //! real refusal is far shorter, so its headers still count).
    bool readEnough() const { return read_ > platform::keptBodyLimit; }
    void finish();
    //! The collected lines (a little past 300 characters at most); empty when not UTF-8.
    std::string text() const;

private:
    void zeile(std::string_view line);
    std::string rest_;
    std::string text_;
    bool full_ = false;
    std::uint64_t read_ = 0;
};

}  // namespace kelvane
