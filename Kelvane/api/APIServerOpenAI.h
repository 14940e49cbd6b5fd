// The value types of the OpenAI-compatible routes: a parsed conversation, a request's
// change of the provider's extra parameters, and the writer of one streamed answer.
#pragma once

#include "Kelvane/models/AppSettings.h"
#include "KelvaneCore/services/Error.h"
#include "KelvaneCore/services/Foundation.h"
#include "platform/net/Network.h"

#include <functional>
#include <memory>
#include <mutex>
#include <optional>
#include <string>
#include <vector>

#include <nlohmann/json.hpp>

namespace kelvane {

//! A client's "messages" as the answer engine takes them.
struct OpenAIChatInput {
    struct Turn {
        bool isAssistant = false;
        std::string text;
        bool operator==(const Turn&) const = default;
    };
    std::string question;  // as sent
    std::vector<Turn> history;
    std::optional<std::string> instructions;
    std::optional<Data> imageData;
    std::string imageMimeType = "image/jpeg";
};

//! "extra_params", "provider_only" and "allow_fallbacks" of one request body.
struct ZusatzparameterUebersteuerung {
    class Fehler : public Error {
    public:
        Fehler(std::string param, std::string beschreibung)
            : Error(beschreibung), param(std::move(param)), beschreibung(std::move(beschreibung)) {}
        //! The key of the body that was refused.
        std::string param;
        std::string beschreibung;
    };

    std::optional<std::string> extraParamsJSON;
    std::optional<std::string> providerOnly;
    std::optional<bool> allowFallbacks;

    //! Reads the three keys of the body (an object). Throws Fehler.
    static ZusatzparameterUebersteuerung aus(const nlohmann::json& body);
    bool leer() const { return !extraParamsJSON && !providerOnly && !allowFallbacks; }
    //! A copy of the snapshot with the active provider's extra parameters merged and the
    //! OpenRouter routing fields replaced. Never fails.
    AppSettings angewendet(const AppSettings& snapshot) const;
};

//! The server-sent events of one streamed chat answer. Pieces from the model's thread and
//! the finish or failure from the request's task are serialised by one mutex; after the
//! end every call but start() does nothing. The writer closes the connection itself.
class OpenAIStreamWriter {
public:
    using ConnectionPtr = std::shared_ptr<platform::net::Connection>;

    //! The stream's status line and header lines, the blank line included.
    static std::string headerBlock();

    OpenAIStreamWriter(ConnectionPtr connection, std::string id, std::int64_t created, std::string model);

    //! Sends the head and the opening chunk now. Without it they go out with the first text,
    //! the finish or an error event, so that a failure before any text keeps its own status.
    void start();
    //! Ends a stream whose head is still held, for the caller to answer with a status of its
    //! own; false once the head went out (a failure is then an error event).
    bool endUnstarted();
    void content(const std::string& piece);
    //! `finishReason` as the final chunk tells it ("stop", "length" or the model's own).
    //! `usage`, when given, goes out in a chunk of its own after the final one, as OpenAI's
    //! "include_usage" has it (null when the model gave no counts).
    void finish(const std::string& finalText, const std::string& footer, const nlohmann::json& sources,
                const std::optional<nlohmann::json>& trace, const std::string& finishReason = "stop",
                const std::optional<nlohmann::json>& usage = std::nullopt);
    //! Why the model stopped, in OpenAI's words: "length" for any token or length limit, the
    //! model's own word when it is one, else "stop".
    static std::string finishReasonOf(const std::optional<std::string>& stopReason);
    //! `sent` runs once the error and "[DONE]" went out (at once when the stream had ended).
    void fail(const nlohmann::json& body, std::function<void()> sent = {});
    //! One object as an event of its own, unwrapped.
    void event(const nlohmann::json& object);

    nlohmann::json chunk(const nlohmann::json& delta, const std::optional<std::string>& finishReason) const;

private:
    void send(const nlohmann::json& object);
    void sendText(std::string text);
    void close(std::function<void()> sent = {});
    void sendHead();

    ConnectionPtr connection_;
    std::string id_;
    std::int64_t created_;
    std::string model_;
    std::mutex lock_;
    std::string emitted_;
    bool closed_ = false;
    bool fehlerGemeldet_ = false;
    bool headSent_ = false;
    std::string endpoint_ = "?";  // as the answer's log line named it
};

}  // namespace kelvane
