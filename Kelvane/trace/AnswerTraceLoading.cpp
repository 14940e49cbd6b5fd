/*
 * Finds the stored trace a target names, either on a recorded request or on a message of a chat,
 * and decodes it. Whatever goes wrong on the way ends in a result without a trace, not in an
 * exception.
 */
#include "Kelvane/trace/AnswerTraceLoading.h"

#include "KelvaneCore/services/TextPrefix.h"
#include "KelvaneCore/store/KnowledgeBaseStore.h"

namespace kelvane {

namespace {

// Text that is not valid UTF-8 is turned away before parsing; a parse error gives none as well.
std::optional<AnswerTrace> decoded(const std::optional<std::string>& json) {
    if (!json || !isValidUTF8(*json)) return std::nullopt;
    try {
        return AnswerTrace::fromJSON(*json);
    } catch (...) {
        return std::nullopt;
    }
}

}  // namespace

bool namesTrace(const AnswerTraceTarget& target) {
    return target.requestId.has_value() || (target.sessionId.has_value() && target.messageId.has_value());
}

LoadedAnswerTrace loadAnswerTrace(KnowledgeBaseStore& store, const AnswerTraceTarget& target) {
    LoadedAnswerTrace loaded;
    if (target.requestId) {
        std::optional<APIRequestRecord> record;
        try {
            record = store.apiRequest(*target.requestId);
        } catch (...) {
        }
        // Returns without trying the chat ids, even if they are set.
        if (!record) return loaded;
        auto trace = decoded(record->traceJSON);
        if (!trace) return loaded;
        loaded.projectId = record->projectId;
        loaded.answerText = record->answer.value_or("");
        loaded.trace = std::move(trace);
        return loaded;
    }
    if (!target.sessionId || !target.messageId) return loaded;
    try {
        // Done before the messages are read, so the store id stays in the result if a later step
        // fails.
        if (auto session = store.session(*target.sessionId)) loaded.projectId = session->projectId;
    } catch (...) {
    }
    std::vector<ChatMessage> messages;
    try {
        messages = store.listMessages(*target.sessionId);
    } catch (...) {
    }
    // After a failed listing the list is empty, so the loop is skipped and the result has no
    // trace.
    for (const auto& message : messages) {
        if (message.id != *target.messageId) continue;
        auto trace = decoded(message.traceJSON);
        if (!trace) return loaded;
        loaded.answerText = message.text;
        loaded.trace = std::move(trace);
        return loaded;
    }
    return loaded;
}

}  // namespace kelvane
