// Whether a model's reply may be used for what was asked: a reply that stopped at its
// length limit is only the start of one, and a refusal is no answer in the asked form.
// Callers that act on a reply (rename, tag, replace a summary) treat both as a failure.
#pragma once

#include "KelvaneCore/services/CoreChatResult.h"
#include "KelvaneCore/services/Error.h"

#include <optional>
#include <string>
#include <string_view>

namespace kelvane {

class ModelReplyError : public Error {
public:
    enum class Case { cutOff, refusal, empty };

    static ModelReplyError cutOff();
    static ModelReplyError refusal();
    static ModelReplyError empty();

    Case kind() const { return case_; }

private:
    ModelReplyError(Case c, std::string sentence) : Error(std::move(sentence)), case_(c) {}
    Case case_;
};

struct ModelReply {
    //! The model stopped because it reached its token limit ("length", "max_tokens",
    //! "token limit" and the like, in any case).
    static bool hitLengthLimit(const std::optional<std::string>& stopReason);
    //! The model's filter stopped it, or the whole reply is a short apology that it cannot
    //! or will not help.
    static bool isRefusal(std::string_view text, const std::optional<std::string>& stopReason = std::nullopt);
    //! Throws ModelReplyError when the reply is cut off or a refusal.
    static void requireUsable(const CoreChatResult& reply);
    //! The same for a caller that only has the text.
    static void requireNoRefusal(std::string_view text);
};

}  // namespace kelvane
