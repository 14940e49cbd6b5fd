// One streamed chat answer as server-sent events: the head without a length, an opening
// chunk, a chunk per piece of text, the rest the final text adds, the footer, the final
// chunk with the sources, or an error event; then "data: [DONE]" and the close.
#include "Kelvane/api/APIServer.h"
#include "KelvaneCore/services/ModelReply.h"
#include "KelvaneCore/services/TextFolding.h"

#include <algorithm>
#include <cctype>

namespace kelvane {

// Turns the calls made during one model answer into events on a connection. headSent_ lets the
// head leave once, whichever call needs it first, and closed_ makes later calls of content, event
// and finish do nothing. The streamed text gathers in emitted_, which finish compares with the
// final text and the log uses as the reply's length. The entry calls take lock_, while sendHead,
// send and close rely on the caller holding it. finish, fail or endUnstarted ends the writer.
OpenAIStreamWriter::OpenAIStreamWriter(ConnectionPtr connection, std::string id, std::int64_t created,
                                       std::string model)
    : connection_(std::move(connection)), id_(std::move(id)), created_(created), model_(std::move(model)) {}

// A null finish_reason tells the client that more is to come; the closing chunk carries the word
// instead. An empty delta object adds no text.
nlohmann::json OpenAIStreamWriter::chunk(const nlohmann::json& delta,
                                         const std::optional<std::string>& finishReason) const {
    return {{"id", id_},
            {"object", "chat.completion.chunk"},
            {"created", created_},
            {"model", model_},
            {"choices", nlohmann::json::array({{{"index", 0},
                                                {"delta", delta},
                                                {"finish_reason", finishReason ? nlohmann::json(*finishReason)
                                                                               : nlohmann::json(nullptr)}}})}};
}

void OpenAIStreamWriter::sendText(std::string text) {
    connection_->send(Data(text.begin(), text.end()), [](std::optional<std::string>) {});
}

void OpenAIStreamWriter::send(const nlohmann::json& object) {
    std::string line;
    try {
        // The blank line ends the event. dump escapes line breaks inside the text, so a piece with
        // several lines still travels as one data line.
        line = "data: " + object.dump() + "\n\n";
    } catch (const std::exception&) {
        return;  // text that is not UTF-8: this one event is left out
    }
    sendText(std::move(line));
}

std::string OpenAIStreamWriter::headerBlock() {
    // The length is not known yet, so the end of the connection marks the end of the body; that is
    // why close must finish the connection.
    return "HTTP/1.1 200 OK\r\nContent-Type: text/event-stream; charset=utf-8\r\nCache-Control: no-cache\r\n" +
           std::string(APIServer::everyReplyHeaderLines()) + "Connection: close\r\n\r\n";
}

void OpenAIStreamWriter::sendHead() {
    if (headSent_) return;
    headSent_ = true;
    sendText(headerBlock());
    send(chunk({{"role", "assistant"}, {"content", ""}}, std::nullopt));
}

void OpenAIStreamWriter::start() {
    std::lock_guard lock(lock_);
    sendHead();
}

bool OpenAIStreamWriter::endUnstarted() {
    std::lock_guard lock(lock_);
    // True is possible only while nothing has gone out, so the caller can still answer with a
    // status of its own. False means that the head has left or the writer has ended.
    if (closed_ || headSent_) return false;
    // The caller's own answer records the log line.
    closed_ = true;
    fehlerGemeldet_ = true;
    return true;
}

void OpenAIStreamWriter::content(const std::string& piece) {
    std::lock_guard lock(lock_);
    if (closed_) return;
    std::string_view text = piece;
    // White space before the first real text is dropped: " \n" sends nothing, and " Hi" after it
    // goes out as "Hi". Later pieces keep theirs, which separates the words. A blank beginning
    // does not send the head either, so endUnstarted can still succeed.
    if (emitted_.empty())
        while (!text.empty() && std::isspace(static_cast<unsigned char>(text.front()))) text.remove_prefix(1);
    if (text.empty()) return;
    sendHead();
    emitted_ += text;
    send(chunk({{"content", std::string(text)}}, std::nullopt));
}

std::string OpenAIStreamWriter::finishReasonOf(const std::optional<std::string>& stopReason) {
    if (!stopReason) return "stop";
    // The protocol's one word for a reply that is not whole.
    if (ModelReply::hitLengthLimit(stopReason) || ModelReply::endedInALoop(stopReason)) return "length";
    const std::string reason = textFolding::asciiLowercased(*stopReason);
    // The local engine's "end token" and the like are a normal stop; an OpenAI-style word
    // ("content_filter") is passed on as the model gave it.
    const bool word = !reason.empty() && std::all_of(reason.begin(), reason.end(),
                                                     [](char c) { return (c >= 'a' && c <= 'z') || c == '_'; });
    return word ? reason : "stop";
}

void OpenAIStreamWriter::finish(const std::string& finalText, const std::string& footer, const nlohmann::json& sources,
                                const std::optional<nlohmann::json>& trace, const std::string& finishReason,
                                const std::optional<nlohmann::json>& usage) {
    std::lock_guard lock(lock_);
    if (closed_) return;
    sendHead();
    // Text already streamed cannot be taken back, so only a missing tail follows: with "Hello"
    // sent and "Hello world" as the final text, " world" goes out. A final text that does not
    // begin with the streamed one adds nothing.
    if (emitted_.empty()) {
        if (!finalText.empty()) send(chunk({{"content", finalText}}, std::nullopt));
    } else if (finalText.size() > emitted_.size() && finalText.starts_with(emitted_)) {
        send(chunk({{"content", finalText.substr(emitted_.size())}}, std::nullopt));
    }
    if (!footer.empty()) send(chunk({{"content", footer}}, std::nullopt));
    nlohmann::json last = chunk(nlohmann::json::object(), finishReason);
    last["sources"] = sources;
    if (trace) last["kelvane_trace"] = *trace;
    send(last);
    if (usage) {
        // The counts travel in a chunk of their own with empty choices, after the finish reason
        // and before "[DONE]".
        nlohmann::json counts = chunk(nlohmann::json::object(), std::nullopt);
        counts["choices"] = nlohmann::json::array();
        counts["usage"] = *usage;
        send(counts);
    }
    close();
}

void OpenAIStreamWriter::fail(const nlohmann::json& body, std::function<void()> sent) {
    std::unique_lock lock(lock_);
    if (closed_) {
        // The lock is given up first so that the callback may use the writer again. It runs even
        // here, so whoever waits for it is told.
        lock.unlock();
        if (sent) sent();
        return;
    }
    std::string message = "error";
    if (auto error = body.find("error"); error != body.end() && error->is_object())
        if (auto text = error->find("message"); text != error->end() && text->is_string())
            message = text->get<std::string>();
    // The log records 500 although the head says 200, since the error can reach the client only as
    // an event. The flag keeps close from recording a second line.
    endpoint_ = APIServer::antwortInsLog(*connection_, 500, emitted_.size(), message);
    fehlerGemeldet_ = true;
    sendHead();
    send(body);
    close(std::move(sent));
}

void OpenAIStreamWriter::event(const nlohmann::json& object) {
    std::lock_guard lock(lock_);
    if (closed_) return;
    sendHead();
    send(object);
}

void OpenAIStreamWriter::close(std::function<void()> sent) {
    closed_ = true;
    if (!fehlerGemeldet_) endpoint_ = APIServer::antwortInsLog(*connection_, 200, emitted_.size(), std::nullopt);
    APIServer::rohVergessen(*connection_);
    APIServer::answerLeaves(*connection_);
    std::string done = "data: [DONE]\n\n";
    // The callback holds its own copies and so does not need the writer. The connection is
    // finished only there, as finishing it sooner could cut off the last piece.
    auto connection = connection_;
    // The last piece fails too when an earlier one did not reach the client.
    connection_->send(Data(done.begin(), done.end()),
                      [connection, endpoint = endpoint_, sent = std::move(sent)](std::optional<std::string> error) {
                          if (error) APIServer::logNotSent(endpoint, *error);
                          connection->finish();
                          if (sent) sent();
                      });
}

}  // namespace kelvane
