// The answer engine: a namespace of static operations and the value records they take
// and return. The engine keeps no state; every record is a plain value.
#pragma once

#include "KelvaneCore/answers/AnswerTrace.h"
#include "KelvaneCore/answers/ChatRole.h"
#include "KelvaneCore/answers/RAGSource.h"
#include "KelvaneCore/services/CoreServices.h"
#include "KelvaneCore/services/Error.h"

#include <optional>
#include <string>
#include <string_view>
#include <vector>

namespace kelvane {

class RAGError : public Error {
public:
    enum class Case { indexStale, emptyKnowledgeBase, nothingRelevant, imagesNotSupported };
    explicit RAGError(Case c) : Error(std::string(description(c))), case_(c) {}
    Case kind() const { return case_; }
    static std::string_view description(Case c);
    bool operator==(const RAGError& other) const { return case_ == other.case_; }

private:
    Case case_;
};

struct RAGEngine {
    //! One earlier turn of a conversation, handed in by the caller.
    struct HistoryTurn {
        ChatRole role = ChatRole::user;
        std::string text;
        bool pinned = false;
        std::optional<std::string> kind;
        std::optional<std::string> date;
        std::optional<std::string> channel;
        std::optional<std::string> subject;

        //! "Internal note", "Internal summary" or "Case description" for the known kinds.
        std::optional<std::string> internalLabel() const;
        bool isInternalNote() const { return internalLabel().has_value(); }
        bool operator==(const HistoryTurn&) const = default;
    };

    //! Per-request retrieval settings; nothing means "not overridden".
    struct RetrievalOverrides {
        std::optional<int> topK;  // clamped to 1...20 where used
        std::optional<float> minSimilarity;
        std::optional<int> neighborChars;
        std::optional<bool> rankingEnabled;
        std::optional<bool> companions;
        bool operator==(const RetrievalOverrides&) const = default;
    };

    //! One piece of context shown under an answer.
    struct UsedContextEntry {
        std::string document;
        std::optional<int> page;
        std::string text;
        float score = 1.0f;  // 1.0 for synthetic entries
        bool operator==(const UsedContextEntry&) const = default;

        //! A JSON array of objects with "document", "page", "text", "score" in this
        //! order, "page" left out when absent.
        static std::string encodeList(const std::vector<UsedContextEntry>& entries);
        //! "document", "text" and "score" are required. Throws AnswerRecordError.
        static std::vector<UsedContextEntry> decodeList(std::string_view json);
    };

    struct Answer {
        std::string text;                // trimmed
        std::vector<RAGSource> sources;  // [1] is the first
        std::vector<UsedContextEntry> usedContext;
        std::optional<std::string> imageDescription;
        std::optional<AnswerTrace> trace;  // absent only for the empty answer to an empty question
        bool operator==(const Answer&) const = default;
    };

    struct HistorySelection {
        std::vector<HistoryTurn> turns;
        std::vector<int> indices;
        std::vector<int> tokens;
        std::vector<bool> truncated;
        std::optional<int> budgetTokens;
        int dropped = 0;
        bool operator==(const HistorySelection&) const = default;
    };

    struct ReplyDrafts {
        std::vector<std::string> suggestions;
        std::vector<RAGSource> sources;
        int historySent = 0;
        int historyDropped = 0;
        std::optional<int> historyBudgetTokens;
        std::optional<int> contextWindowTokens;
        bool contextClipped = false;
        std::optional<std::string> result;
        bool operator==(const ReplyDrafts&) const = default;
    };

    //! The store id that stands for every store at once.
    static constexpr std::string_view allProjectsID = "all-projects";
    //! Tokens kept free for the model's answer when the prompt is sized.
    static constexpr int answerReserveTokens = 1024;

    //! Character budget for excerpts: 3000 on the on-device model, else 6000.
    static int contextCharBudget(CoreLLMProvider provider);
    static bool providerSupportsImages(const CoreAnswerSettings& settings);
};

}  // namespace kelvane
