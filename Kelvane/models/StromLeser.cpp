/*
 * Turns the bytes of a streamed chat reply into answer text, usage figures or an error, however
 * the bytes were cut up on the way. splitLines builds whole lines for both readers and carries an
 * unfinished one over in rest_. StromLeser parses each line as it completes, passes text on
 * through onToken_ and stops for good at the end mark or the first error. FehlerText only gathers
 * the plain text of a refused reply. Both need finish after the last feed, or a last line without
 * a line break is lost.
 */
#include "Kelvane/models/StromLeser.h"
#include "KelvaneCore/services/CoreJSON.h"

#include "KelvaneCore/services/TextEnds.h"
#include "KelvaneCore/services/TextPrefix.h"
#include "KelvaneCore/services/TextUnits.h"

#include <nlohmann/json.hpp>

namespace kelvane {
namespace {

// Splits complete lines off `rest + bytes` (CR, LF and CRLF all end a line) and hands
// each to `line`; the unfinished tail stays in `rest`. `line` returns false to stop.
// Returns false when a line passed the bound of one line: nothing is read past it.
template <typename Line>
bool splitLines(std::string& rest, std::string_view bytes, Line line) {
    std::size_t start = 0;
    for (std::size_t i = 0; i < bytes.size(); ++i) {
        char c = bytes[i];
        // CR and LF each end a line, so "a", CRLF, "b" gives "a", an empty line and "b". The empty
        // line has no effect in either zeile, and a CRLF cut between two feeds needs no extra
        // state.
        if (c != '\n' && c != '\r') continue;
        // Tested before the pieces are joined, so rest never grows past the limit. A line of
        // exactly streamedLineLimit bytes still passes.
        if (rest.size() + (i - start) > platform::streamedLineLimit) return false;
        bool keepGoing;
        if (rest.empty()) {
            keepGoing = line(bytes.substr(start, i - start));
        } else {
            rest.append(bytes.substr(start, i - start));
            keepGoing = line(std::string_view(rest));
            rest.clear();
        }
        start = i + 1;
        // A stop wanted by the callback counts as success: the remaining bytes are dropped, and
        // false is left to mean an overlong line.
        if (!keepGoing) return true;
    }
    if (rest.size() + (bytes.size() - start) > platform::streamedLineLimit) return false;
    rest.append(bytes.substr(start));
    return true;
}

std::optional<int> integerOf(const nlohmann::json& object, const char* key) {
    auto it = object.find(key);
    if (it == object.end() || !it->is_number_integer()) return std::nullopt;
    return it->get<int>();
}

// The model's error event: its words, whether it is a rate limit, and the wait it names.
StromLeser::Fehler fehlerVon(const nlohmann::json& error) {
    StromLeser::Fehler out;
    if (error.is_string()) {
        out.said = error.get<std::string>();
        return out;
    }
    if (!error.is_object()) return out;
    if (auto message = error.find("message"); message != error.end() && message->is_string())
        out.said = message->get<std::string>();
    bool limited = false;
    // The number 429, the text "429" and a text such as "rate_limit_exceeded" all count, in
    // whichever of the three fields they stand.
    for (const char* key : {"code", "status", "type"}) {
        auto it = error.find(key);
        if (it == error.end()) continue;
        if (it->is_number_integer() && it->get<std::int64_t>() == 429) limited = true;
        if (it->is_string()) {
            const std::string text = it->get<std::string>();
            limited = limited || text == "429" || text.find("rate_limit") != std::string::npos;
        }
    }
    if (limited) out.status = 429;
    const nlohmann::json* holder = &error;
    if (auto metadata = error.find("metadata"); metadata != error.end() && metadata->is_object()) holder = &*metadata;
    // The metadata object is read second, so its wait replaces one given beside the message;
    // without metadata the same object is read twice to the same result. Waits are rounded up to
    // whole seconds: 1.2 + 0.999 is cut to 2, while 2.0 stays 2.
    for (const nlohmann::json* place : {&error, holder})
        for (const char* key : {"retry_after", "retryAfter", "retry_after_seconds"})
            if (auto it = place->find(key); it != place->end() && it->is_number() && it->get<double>() >= 0)
                out.retryAfter = std::to_string(static_cast<long long>(it->get<double>() + 0.999));
    if (out.said.empty()) out.said = limited ? "rate limit" : "error";
    return out;
}

}  // namespace

bool StromLeser::feed(std::string_view bytes) {
    if (done_) return false;
    const bool whole = splitLines(rest_, bytes, [&](std::string_view line) {
        zeile(line);
        return !done_;
    });
    // What is kept of an answer is bounded as a reply kept whole is.
    if (!whole || antwort_.size() > platform::keptBodyLimit) throw platform::HttpTransportError::tooLargeReply();
    if (done_) rest_.clear();
    return !done_;
}

// The tail is moved to a local first, because zeile works on a view of it while rest_ is already
// emptied. After the end mark there is nothing to read.
void StromLeser::finish() {
    if (done_ || rest_.empty()) return;
    std::string last = std::move(rest_);
    rest_.clear();
    zeile(last);
}

// Handles one complete line. Lines that are neither data nor a JSON error, such as event names and
// the empty lines between events, change nothing, and neither does a payload that is not a JSON
// object.
void StromLeser::zeile(std::string_view line) {
    if (line.substr(0, 5) != "data:") {
        // Some servers answer a streamed request's failure with 200 and a plain JSON error
        // instead of events: its words, not an empty answer.
        if (!line.starts_with("{") || !antwort_.empty()) return;
        auto plain = CoreJSON::readOutside(line);
        if (!plain.is_object()) return;
        if (auto error = plain.find("error"); error != plain.end() && !error->is_null()) {
            fehler_ = fehlerVon(*error);
            done_ = true;
        }
        return;
    }
    std::string_view payload = trimmedEndsView(line.substr(5), textends::spacesAndTabs);
    if (payload == "[DONE]") {
        done_ = true;
        return;
    }
    auto chunk = CoreJSON::readOutside(payload);
    if (!chunk.is_object()) return;
    if (auto error = chunk.find("error"); error != chunk.end() && !error->is_null()) {
        fehler_ = fehlerVon(*error);
        done_ = true;
        return;
    }
    if (!model_) {
        if (auto it = chunk.find("model"); it != chunk.end() && it->is_string()) model_ = it->get<std::string>();
    }
    if (auto choices = chunk.find("choices");
        choices != chunk.end() && choices->is_array() && !choices->empty() && choices->front().is_object()) {
        const auto& first = choices->front();
        if (auto delta = first.find("delta"); delta != first.end() && delta->is_object()) {
            auto content = delta->find("content");
            if (content != delta->end() && content->is_string() && !content->get_ref<const std::string&>().empty()) {
                const auto& piece = content->get_ref<const std::string&>();
                // Taken at the first piece with text in it, so an opening chunk that carries only
                // a role does not stop the clock.
                if (!firstTokenMs_)
                    firstTokenMs_ = static_cast<int>(
                        std::chrono::duration_cast<std::chrono::milliseconds>(Clock::now() - start_).count());
                antwort_ += piece;
                if (onToken_) onToken_(piece);
            }
        }
        if (auto reason = first.find("finish_reason"); reason != first.end() && reason->is_string())
            stopReason_ = reason->get<std::string>();
    }
    // Stands outside the choices block, so a chunk with usage and an empty choices list still
    // counts. A later figure replaces an earlier one, and a missing one leaves it as it was.
    if (auto usage = chunk.find("usage"); usage != chunk.end() && usage->is_object()) {
        if (auto n = integerOf(*usage, "prompt_tokens")) promptTokens_ = n;
        if (auto n = integerOf(*usage, "completion_tokens")) completionTokens_ = n;
        if (auto it = usage->find("cost"); it != usage->end() && it->is_number()) cost_ = it->get<double>();
    }
}

// read_ grows even when the text is full, since readEnough measures the whole body and not the
// part that is kept. An overlong line fills the text at once: the lines gathered before it stay,
// the long one is left out.
bool FehlerText::feed(std::string_view bytes) {
    read_ += bytes.size();
    if (!full_ && !splitLines(rest_, bytes, [&](std::string_view line) {
            zeile(line);
            return !full_;
        })) {
        rest_.clear();
        full_ = true;
    }
    if (full_) rest_.clear();
    return !readEnough();
}

void FehlerText::finish() {
    if (rest_.empty()) return;
    std::string last = std::move(rest_);
    rest_.clear();
    zeile(last);
}

void FehlerText::zeile(std::string_view line) {
    if (full_) return;
    // The line goes in whole before the count: 290 plain characters and a line of 50 make 340, and
    // nothing is added after that.
    text_.append(line);
    // Counting stops once the text is long enough; the rest of the body is dropped.
    if (graphemeCount(text_) >= 300) full_ = true;
}

std::string FehlerText::text() const {
    // The stop at 300 falls between lines and so splits no character. The test covers the whole
    // text: one broken byte gives an empty result.
    return isValidUTF8(text_) ? text_ : std::string();
}

}  // namespace kelvane
