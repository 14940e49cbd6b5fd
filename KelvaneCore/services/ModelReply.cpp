#include "KelvaneCore/services/ModelReply.h"

#include "KelvaneCore/services/CoreJSON.h"
#include "KelvaneCore/services/TextEnds.h"

#include <initializer_list>
#include <cctype>

#include <nlohmann/json.hpp>

namespace kelvane {

namespace {

std::string lowered(std::string_view text) {
    std::string out;
    out.reserve(text.size());
    for (char c : text) out.push_back(static_cast<char>(std::tolower(static_cast<unsigned char>(c))));
    return out;
}

// A refusal is short; a longer text that merely opens with an apology (a letter, a
// summary of one) is an answer.
constexpr std::size_t refusalMaxLength = 300;

}  // namespace

ModelReplyError ModelReplyError::cutOff() {
    return ModelReplyError(Case::cutOff, "The model's reply was cut off at its length limit, so it was not used.");
}

ModelReplyError ModelReplyError::refusal() {
    return ModelReplyError(Case::refusal, "The model declined instead of answering, so its reply was not used.");
}

ModelReplyError ModelReplyError::empty() {
    return ModelReplyError(Case::empty, "The model's reply was empty, so it was not used.");
}

bool ModelReply::hitLengthLimit(const std::optional<std::string>& stopReason) {
    if (!stopReason) return false;
    const std::string reason = lowered(*stopReason);
    return reason.find("length") != std::string::npos || reason.find("limit") != std::string::npos ||
           reason == "max_tokens";
}

bool ModelReply::isRefusal(std::string_view text, const std::optional<std::string>& stopReason) {
    if (stopReason && lowered(*stopReason) == "content_filter") return true;
    const std::string_view body = trimmedWhiteSpaceView(text);
    if (body.empty() || body.size() > refusalMaxLength) return false;
    // Apostrophes, straight or typographic, become a space, so "I'm" and "I’m" read "i m".
    const std::string folded = lowered(body);
    std::string lower;
    lower.reserve(folded.size());
    for (std::size_t i = 0; i < folded.size(); ++i) {
        if (folded.compare(i, 3, "\xE2\x80\x99") == 0) {
            lower.push_back(' ');
            i += 2;
        } else {
            lower.push_back(folded[i] == '\'' ? ' ' : folded[i]);
        }
    }
    auto opensWith = [&lower](std::initializer_list<std::string_view> words) {
        for (auto word : words)
            if (lower.rfind(word, 0) == 0) return true;
        return false;
    };
    auto holds = [&lower](std::initializer_list<std::string_view> words) {
        for (auto word : words)
            if (lower.find(word) != std::string::npos) return true;
        return false;
    };
    // "I am sorry, I cannot …" or "I cannot help with that."
    if (opensWith({"i am sorry", "i m sorry", "sorry", "i apologize", "i apologise"}))
        return holds({"cannot", "can t", "unable", "not able", "won t", "will not"});
    if (opensWith({"i cannot", "i can t", "i am unable", "i m unable", "i am not able", "i won t", "i will not"}))
        return holds({"help", "assist", "comply", "provide", "fulfil"});
    return false;
}

void ModelReply::requireUsable(const CoreChatResult& reply) {
    if (hitLengthLimit(reply.stopReason)) throw ModelReplyError::cutOff();
    if (isRefusal(reply.text, reply.stopReason)) throw ModelReplyError::refusal();
}

void ModelReply::requireNoRefusal(std::string_view text) {
    if (isRefusal(text)) throw ModelReplyError::refusal();
}

void ModelReply::requireNoRefusalInJSON(const std::string& reply) {
    // The candidates extraction decodes, read here without its log line about a repair.
    auto read = [](const std::string& text) {
        if (CoreJSON::nestsTooDeep(text)) return nlohmann::json();
        return nlohmann::json::parse(text, nullptr, false);
    };
    nlohmann::json value = read(CoreJSON::candidate(reply));
    if (value.is_discarded()) {
        if (auto repaired = CoreJSON::repairTruncatedJSON(reply)) value = read(*repaired);
    }
    if (!value.is_discarded()) requireNoRefusalIn(value);
}

}  // namespace kelvane
