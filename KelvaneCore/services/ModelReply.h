// Whether a model's reply may be used for what was asked: a reply that stopped at its
// length limit is only the start of one, and a refusal is no answer in the asked form,
// also when it stands inside the JSON that was asked for ({"details": "I'm sorry, …"}).
// Callers that act on a reply (rename, tag, replace a summary) treat both as a failure.
#pragma once

#include "KelvaneCore/services/CoreChatResult.h"
#include "KelvaneCore/services/Error.h"

#include <optional>
#include <string>
#include <string_view>
#include <vector>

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

    //! Whether a text of a JSON reply is a refusal: a string at any depth, or the strings of
    //! one array read together (["sorry", "cannot help"]). Any nlohmann JSON type.
    template <class Json>
    static bool holdsRefusal(const Json& reply);
    //! Throws ModelReplyError::refusal when the JSON holds one.
    template <class Json>
    static void requireNoRefusalIn(const Json& reply) {
        if (holdsRefusal(reply)) throw ModelReplyError::refusal();
    }
    //! The same for the JSON in a reply's text, found as CoreJSON::extractJSON finds it; a
    //! text without readable JSON passes (its caller's decoding fails on its own).
    static void requireNoRefusalInJSON(const std::string& reply);
};

template <class Json>
bool ModelReply::holdsRefusal(const Json& reply) {
    // A stack, not recursion: the reply decides how deep it nests.
    std::vector<const Json*> pending{&reply};
    while (!pending.empty()) {
        const Json* next = pending.back();
        pending.pop_back();
        if (next->is_string()) {
            if (isRefusal(next->template get_ref<const std::string&>())) return true;
            continue;
        }
        if (!next->is_array() && !next->is_object()) continue;
        std::string together;
        for (const auto& element : *next) {
            pending.push_back(&element);
            if (!next->is_array() || !element.is_string()) continue;
            if (!together.empty()) together += ", ";
            together += element.template get_ref<const std::string&>();
        }
        if (!together.empty() && isRefusal(together)) return true;
    }
    return false;
}

}  // namespace kelvane
