// Which messages of a chat reach the model as history, and compaction of the
// conversation into one summary message. Messages taken out of the context never reach
// the model; pinned ones always do; the last summary opens the history.
//
// The functions take any message record with the chat message's fields (the store's
// ChatMessage); all are pure except verdichte(), which calls the chat hook.
#pragma once

#include "KelvaneCore/chatrecords/ChatRole.h"
#include "KelvaneCore/answers/RAGEngine.h"
#include "KelvaneCore/services/Foundation.h"

#include <chrono>
#include <concepts>
#include <optional>
#include <string>
#include <string_view>
#include <utility>
#include <vector>

namespace kelvane {

template <typename M>
concept ContextMessage = std::default_initializable<M> && requires(M m) {
    { m.id } -> std::convertible_to<std::string>;
    { m.sessionId } -> std::convertible_to<std::string>;
    { m.role } -> std::convertible_to<ChatRole>;
    { m.text } -> std::convertible_to<std::string>;
    { m.createdAt } -> std::convertible_to<Date>;
    { m.pinned } -> std::convertible_to<bool>;
    { m.excludedFromContext } -> std::convertible_to<bool>;
    { m.kind } -> std::convertible_to<std::optional<std::string>>;
};

struct ChatKontext {
    //! The `kind` of a summary written by compaction.
    static constexpr std::string_view compactKind = "compact";
    //! Put in front of a summary's text whenever the model sees it.
    static constexpr std::string_view summaryMarker = "[Summary of the earlier conversation] ";
    static const std::string compactSystemPrompt;

    template <ContextMessage M>
    static bool isSummary(const M& m) {
        return m.kind && *m.kind == compactKind;
    }

    //! What the chat store begins an assistant message with that reports a failure (U+274C).
    static constexpr std::string_view failureMark = "\xE2\x9D\x8C";

    //! Between the text of an answer that broke off (an error event, a dropped connection, a
    //! time-out) and the error's sentence.
    static constexpr std::string_view cutOffMark = "\n\n\xE2\x9D\x8C Cut off: ";

    //! The text a cut-off answer kept, and the sentence why; none for any other message.
    static std::optional<std::pair<std::string_view, std::string_view>> cutOff(std::string_view text) {
        const auto at = text.rfind(cutOffMark);
        if (at == std::string_view::npos) return std::nullopt;
        return std::pair{text.substr(0, at), text.substr(at + cutOffMark.size())};
    }

    //! An answer that reports a failure: the model never said it, so it is no turn of the talk.
    template <ContextMessage M>
    static bool isFailure(const M& m) {
        return m.role == ChatRole::assistant && std::string_view(m.text).starts_with(failureMark);
    }

    //! The messages that may enter the history, order kept: without the excluded ones and
    //! the failure reports, and from the last summary on (pinned messages before it stay).
    template <ContextMessage M>
    static std::vector<M> kandidaten(const std::vector<M>& messages) {
        std::vector<const M*> remaining;
        for (const auto& m : messages)
            if (!m.excludedFromContext && !isFailure(m)) remaining.push_back(&m);
        std::optional<std::size_t> boundary;
        for (std::size_t i = remaining.size(); i-- > 0;) {
            if (isSummary(*remaining[i])) {
                boundary = i;
                break;
            }
        }
        std::vector<M> result;
        for (std::size_t i = 0; i < remaining.size(); ++i) {
            if (!boundary || i >= *boundary || remaining[i]->pinned) result.push_back(*remaining[i]);
        }
        return result;
    }

    template <ContextMessage M>
    static RAGEngine::HistoryTurn historyTurn(const M& m) {
        RAGEngine::HistoryTurn turn;
        turn.role = m.role;
        turn.text = isSummary(m) ? std::string(summaryMarker) + std::string(m.text) : std::string(m.text);
        // What the model said of a cut-off answer, without the line that says so.
        if (auto kept = cutOff(m.text); kept && m.role == ChatRole::assistant) turn.text = std::string(kept->first);
        turn.pinned = m.pinned;
        return turn;
    }

    //! What a compaction would condense: the unpinned candidates, or nothing when fewer
    //! than two.
    template <ContextMessage M>
    static std::vector<M> zuVerdichten(const std::vector<M>& messages) {
        std::vector<M> result;
        for (auto& m : kandidaten(messages))
            if (!m.pinned) result.push_back(std::move(m));
        if (result.size() < 2) result.clear();
        return result;
    }

    //! "User: …" and "Assistant: …" blocks joined by one empty line.
    template <ContextMessage M>
    static std::string mitschrift(const std::vector<M>& messages) {
        std::string out;
        for (std::size_t i = 0; i < messages.size(); ++i) {
            if (i) out += "\n\n";
            const auto& m = messages[i];
            out += m.role == ChatRole::assistant ? "Assistant: " : "User: ";
            out += historyTurn(m).text;
        }
        return out;
    }

    //! Has the chat model condense the messages and returns the new summary message
    //! (not saved). Blocks while the model writes; call it off the main executor.
    //! Throws CoreServiceError::notConfigured("LLM") without a chat hook, ModelReplyError
    //! for a reply cut off at its length limit, a refusal or an empty one, and passes the
    //! hook's own errors on.
    template <ContextMessage M>
    static M verdichte(const std::vector<M>& messages, const std::string& sessionId) {
        std::string summary = summaryText(mitschrift(messages));
        M m{};
        m.id = newId();
        m.sessionId = sessionId;
        m.role = ChatRole::assistant;
        m.text = std::move(summary);
        m.createdAt = std::chrono::system_clock::now();
        m.pinned = false;
        m.excludedFromContext = false;
        m.kind = std::string(compactKind);
        return m;
    }

private:
    //! One call of the chat hook with the compaction prompt; the trimmed reply.
    static std::string summaryText(const std::string& transcript);
    //! A new random UUID in upper-case text form.
    static std::string newId();
};

}  // namespace kelvane
