// The processor's model requests: one chat call through LLMClient (no further images, no
// video, no token callback) whose reply is counted into the request's token counter, and
// the request for a document's date, type and details.
#pragma once

#include "Kelvane/processing/FileProcessor.h"
#include "KelvaneCore/services/CoreChatResult.h"
#include "KelvaneCore/services/Foundation.h"
#include "KelvaneCore/services/RequestContext.h"

#include <cstddef>
#include <optional>
#include <string>

#include <nlohmann/json_fwd.hpp>

namespace kelvane {

class LLMClient;
class LogManager;
class SettingsStore;

//! The model's answer on a document as it came, before the judge; decodable from JSON with
//! these keys.
struct LLMDocumentReply {
    std::optional<std::string> date;
    std::optional<std::string> type;
    std::optional<std::string> details;
    //! Whether the object held any of the three keys, with whatever value.
    bool anyKey = false;
};

//! Each key may be missing or null; a value that is no string is none for that key.
void from_json(const nlohmann::json& json, LLMDocumentReply& info);

struct ModelCalls {
    //! Characters of a document text sent for its information.
    static constexpr std::size_t documentTextLimit = 6000;

    struct Services {
        SettingsStore& settings;
        LogManager& log;
        LLMClient& llm;
    };

    //! One chat call on the calling thread with the caller's context; the reply's tokens go
    //! to the context's counter. Throws what the client throws, and ModelReplyError for a
    //! reply cut off at its length limit or a refusal.
    static CoreChatResult call(const Services& services, RequestContext& context, const std::string& system,
                               const std::string& user, const std::optional<Data>& imageData = std::nullopt);

    //! The model's date, type and details of a text (its first 6000 characters), from the
    //! document prompt, each through the gate by itself. Throws the client's error,
    //! ModelReplyError::refusal when no part is usable and one of them declined, ModelReplyError::lacksKeys when its
    //! object holds none of the three keys, ModelReplyError::noValue when no field is usable, or LLMError::invalidJSON
    //! with the whole reply when no object can be read from it.
    static LLMDocumentInfo requestDocumentInfo(const Services& services, RequestContext& context,
                                               const std::string& text);
    //! The keys of the document prompt's reply, in the order it asks for them.
    static const std::vector<std::string>& replyKeys();
    //! The reply's fields through the gate: each a usable value or none. Throws
    //! ModelReplyError::noValue when none is left.
    //! `ground` is the text the model read: a part it holds is kept whatever it looks like.
    static LLMDocumentInfo usableInfo(const LLMDocumentReply& info, const std::string& instructions,
                                      const ReplyGround& ground);
};

}  // namespace kelvane
