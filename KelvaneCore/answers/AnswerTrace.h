// The record of how one answer was made. The answer engine fills one per answer; the chat
// and the API request log store its compact JSON, which is the stored format that the
// trace window reads back. Plain values, safe to copy between threads.
#pragma once

#include "KelvaneCore/services/Foundation.h"

#include <chrono>
#include <cstdint>
#include <optional>
#include <set>
#include <string>
#include <string_view>
#include <vector>

namespace kelvane {

struct AnswerTrace {
    static constexpr int formatVersion = 1;

    //! One chunk of the search result.
    struct Hit {
        int rank = 0;  // from 1
        std::int64_t chunkId = 0;
        std::string docId;
        std::string filename;
        std::optional<std::string> projectName;
        std::optional<int> page;
        int seq = 0;  // -1 note, -2 summary, -3 annotation
        std::string kind;
        float score = 0;
        std::optional<int> denseRank;
        std::optional<int> keywordRank;
        std::optional<double> fusedScore;
        std::string priority;  // "low", "normal", "high", "veryHigh"
        double factor = 1.0;
        bool companion = false;
        bool keywordMatch = false;
        bool filtered = false;
        int chars = 0;
        //! Found by keyword alone, the section having no vector; written only when true.
        bool keywordOnly = false;
        bool operator==(const Hit&) const = default;
    };

    struct PromptPart {
        std::string name;  // "system", "instructions", "extraInstructions", "image", ...
        int chars = 0;
        std::optional<int> tokens;
        std::string text;
        bool operator==(const PromptPart&) const = default;
    };

    struct ExcerptInfo {
        int number = 0;
        std::string filename;
        std::optional<int> page;
        int originalChars = 0;
        int usedChars = 0;
        bool trimmed = false;
        int windowStart = 0;
        int windowEnd = 0;
        std::optional<std::string> text;
        bool operator==(const ExcerptInfo&) const = default;
    };

    struct ModelCall {
        std::string provider;
        std::optional<std::string> model;
        bool streaming = false;
        int totalMs = 0;
        std::optional<int> firstTokenMs;
        std::optional<int> tokensIn;
        std::optional<int> tokensOut;
        bool tokensEstimated = true;
        std::optional<std::string> stopReason;
        std::string rawText;  // exactly as returned
        std::optional<int> queueMs;
        bool operator==(const ModelCall&) const = default;
    };

    struct HistoryTurn {
        std::string role;  // "user" or "assistant"
        int chars = 0;
        std::optional<int> tokens;
        bool truncated = false;
        std::optional<bool> pinned;
        std::optional<std::string> text;
        bool operator==(const HistoryTurn&) const = default;
    };

    struct Citation {
        int number = 0;  // from 1, cited as "[n]"
        std::string docId;
        std::string filename;
        std::optional<int> page;
        bool cited = false;
        std::optional<std::string> heading;
        bool operator==(const Citation&) const = default;
    };

    int version = formatVersion;
    Date createdAt = std::chrono::system_clock::now();
    std::string question;
    std::string retrievalQuestion;
    int historyTurnsUsed = 0;
    int tagFilterCount = 0;
    int docFilterCount = 0;
    bool usedFullDocument = false;
    std::optional<std::string> imageDescription;
    std::string embeddingModel;
    int embedMs = 0;
    int searchMs = 0;
    int requestedK = 0;
    int fetchedK = 0;
    float minSimilarity = 0;
    int neighborChars = 0;
    std::optional<bool> rankingEnabled;
    std::optional<bool> companionsEnabled;
    std::vector<Hit> hits;
    int filteredCount = 0;
    int companionCount = 0;
    std::vector<PromptPart> promptParts;
    std::vector<ExcerptInfo> excerpts;
    int contextBudgetChars = 0;
    int promptChars = 0;
    std::optional<int> promptTokens;
    bool promptTokensEstimated = true;
    std::optional<int> contextWindowTokens;
    std::optional<std::string> contextWindowSource;
    std::vector<HistoryTurn> historyTurns;
    std::optional<int> answerReserveTokens;
    std::optional<int> historyBudgetTokens;
    std::optional<int> historyAvailable;
    std::optional<int> historyDropped;
    ModelCall model;
    std::vector<Citation> citations;
    int answerChars = 0;

    bool operator==(const AnswerTrace&) const = default;

    //! Compact JSON (stored form) or pretty JSON with sorted keys (log, copies, exports).
    //! "{}" when the trace holds a NaN or infinite number; never throws.
    std::string jsonString(bool pretty) const;
    //! `jsonString` of a trace that is spent by it: its question, search question and prompt
    //! parts move into the text rather than being copied, which is written in room of its size.
    static std::string jsonStringOf(AnswerTrace&& trace, bool pretty);

    //! Reads the stored form. Throws AnswerRecordError on malformed JSON, a missing
    //! non-optional key (nested ones included) or a value of the wrong type.
    static AnswerTrace fromJSON(std::string_view json);

    //! The excerpts of a stored trace, or of what a chat's listing keeps of one (its stop reason
    //! and excerpts). Throws as fromJSON does, for the excerpts alone.
    static std::vector<ExcerptInfo> excerptsOf(std::string_view json);

    //! The numbers cited as "[n]" or "[n, m]" in the text.
    static std::set<std::int64_t> citedNumbers(std::string_view text);

    //! "annotation", "note", "summary", "image" or "content" for a chunk.
    static std::string kind(int seq, std::string_view filename);
};

}  // namespace kelvane
