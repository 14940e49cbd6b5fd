/*
 * Puts a trace through a fixed series of tests and adds a hint for each one that applies. Before
 * the tests, hints() works out what they draw on: how many hits passed the filter, how many there
 * were, and whether the answer amounts to "nothing found". That last fact comes from isNoAnswer, a
 * loose text comparison; a later test asks isRewritten, which compares two questions in their
 * normal form. No state is kept between calls, and the order of the tests is the order of the
 * result.
 */
#include "Kelvane/trace/AnswerTraceHints.h"

#include "KelvaneCore/answers/AntwortText.h"
#include "KelvaneCore/services/PositionalFormat.h"
#include "KelvaneCore/services/TextEnds.h"
#include "KelvaneCore/services/TextUnits.h"
#include "content/defaults/LocalizedContent.h"

#include <unicode/utf8.h>

#include <algorithm>
#include <cstdint>

namespace kelvane {

namespace {

using Hint = AnswerTraceHints::Hint;
using Severity = AnswerTraceHints::Severity;
using Action = AnswerTraceHints::Action;

// Brings sizes to the signed 64-bit type that the other whole numbers handed to PositionalFormat
// have.
std::int64_t count(std::size_t n) {
    return static_cast<std::int64_t>(n);
}

// Goes through the UTF-8 text by code point, so white space outside ASCII counts too. The first
// white-space character of a run puts out a space and the rest put out nothing: "a \t b" becomes
// "a b".
std::string collapseWhitespace(std::string_view text) {
    std::string out;
    bool inRun = false;
    std::int32_t i = 0;
    const auto length = static_cast<std::int32_t>(text.size());
    while (i < length) {
        const std::int32_t start = i;
        UChar32 c = 0;
        // Moves i past the character and sets c negative for ill-formed bytes; those are then
        // copied as they are, not dropped.
        U8_NEXT(text.data(), i, length, c);
        if (c >= 0 && AntwortText::isWhitespace(static_cast<char32_t>(c))) {
            if (!inRun) out += ' ';
            inRun = true;
            continue;
        }
        inRun = false;
        out.append(text.substr(static_cast<std::size_t>(start), static_cast<std::size_t>(i - start)));
    }
    return out;
}

}  // namespace

std::string AnswerTraceHints::normal(std::string_view question) {
    // Needs a name of its own: the view below points into this string until the result is built.
    const std::string lower = AntwortText::lowercased(question);
    std::string_view text = trimmedWhiteSpaceView(lower);
    auto mark = [](char c) { return c == '.' || c == '?' || c == '!'; };
    while (!text.empty() && mark(text.front())) text.remove_prefix(1);
    while (!text.empty() && mark(text.back())) text.remove_suffix(1);
    return collapseWhitespace(text);
}

// Differences in case, outer marks or spacing do not count: "What is X?" and "what is  x" both
// become "what is x".
bool AnswerTraceHints::isRewritten(const AnswerTrace& trace) {
    return normal(trace.retrievalQuestion) != normal(trace.question);
}

// Goes from strict to loose: an exact match first, then, for short answers only, a search for the
// sentence's beginning.
bool AnswerTraceHints::isNoAnswer(std::string_view rawAnswer, std::string_view noInformationSentence) {
    const std::string_view answer = trimmedWhiteSpaceView(rawAnswer);
    const std::string_view sentence = trimmedWhiteSpaceView(noInformationSentence);
    // An empty answer says nothing, so it is not taken as a statement that nothing was found.
    if (answer.empty()) return false;
    // Comes before the length limit, so the full sentence is recognised even where it exceeds 89
    // characters itself.
    if (answer == sentence) return true;
    // From 90 user-perceived characters on, the text counts as a real answer, even if it contains
    // the sentence.
    if (graphemeCount(answer) > 89) return false;
    const std::string lowerSentence = AntwortText::lowercased(sentence);
    // The first 20 characters are enough, found anywhere and in any case, so a reworded ending or
    // a short lead-in still matches. The view points into lowerSentence, which must outlive it.
    const std::string_view start = AntwortText::prefixCharacters(lowerSentence, 20);
    return AntwortText::lowercased(answer).find(start) != std::string::npos;
}

std::vector<Hint> AnswerTraceHints::hints(const AnswerTrace& trace, AppLanguage language) {
    std::vector<Hint> out;
    const auto kept = std::count_if(trace.hits.begin(), trace.hits.end(), [](const auto& h) { return !h.filtered; });
    const std::size_t all = trace.hits.size();
    const bool noAnswer = isNoAnswer(trace.model.rawText, LocalizedContent::table(language).chatNoInfoAnswer);

    if (trace.filteredCount >= 1) {
        // True when at least half were dropped: with 10 hits, 5 dropped gives 10 <= 10 and a
        // warning, 4 dropped gives 10 <= 8 and only an info.
        const bool most = static_cast<std::int64_t>(all) <= 2 * static_cast<std::int64_t>(trace.filteredCount);
        out.push_back(
            {most ? Severity::warning : Severity::info,
             PositionalFormat::format(
                 "%1$d of %2$d excerpts were dropped below the minimum similarity %3$.2f. Lower the threshold "
                 "in the knowledge store's expert settings if relevant documents go missing; raise it if "
                 "answers cite unrelated excerpts.",
                 {std::int64_t{trace.filteredCount}, count(all), static_cast<double>(trace.minSimilarity)}),
             Action::projectExpert});
    }
    // Skipped when the whole document was handed over, since the advice is about excerpts.
    if (!trace.usedFullDocument && kept > 0 && noAnswer) {
        out.push_back(
            {Severity::warning,
             PositionalFormat::format(
                 "The model found no answer in %d excerpts. Check the Prompt tab: does the fact lie outside a "
                 "trimmed window? A more specific question, or more excerpts (k), often helps.",
                 {std::int64_t{kept}}),
             Action::projectExpert});
    }
    const bool anyCited =
        std::any_of(trace.citations.begin(), trace.citations.end(), [](const auto& c) { return c.cited; });
    // Requires that the answer is not a "nothing found", so this hint and the one before never
    // appear together. An empty citation list gives no hint either; the list must have entries,
    // none of them cited.
    if (kept > 0 && !noAnswer && !trace.citations.empty() && !anyCited) {
        out.push_back({Severity::warning,
                       PositionalFormat::format(
                           "The model cited no source although %d excerpts were in the prompt – the answer is "
                           "unverified. The knowledge store's instructions can demand citations.",
                           {std::int64_t{kept}}),
                       Action::projectSettings});
    }
    // Tests for under 60 % in whole numbers: 599 of 1000 characters gives 5990 < 6000 and counts,
    // 600 of 1000 does not. The casts come before the multiplication so that it runs in 64 bits.
    const auto hardTrimmed = std::count_if(trace.excerpts.begin(), trace.excerpts.end(), [](const auto& e) {
        return e.trimmed &&
               static_cast<std::int64_t>(e.usedChars) * 10 < static_cast<std::int64_t>(e.originalChars) * 6;
    });
    if (hardTrimmed > 0) {
        // Measured against all excerpts, untrimmed ones included: 2 of 4 is a warning, 1 of 3 an
        // info.
        const bool many = 2 * static_cast<std::size_t>(hardTrimmed) >= trace.excerpts.size();
        out.push_back({many ? Severity::warning : Severity::info,
                       PositionalFormat::format(
                           "%1$d %2$@ trimmed to under 60 %% of %3$@ length (fair share of the %4$d-character "
                           "budget). Fewer excerpts (k) give each one more room; the window follows the question's "
                           "terms.",
                           {std::int64_t{hardTrimmed}, std::string(hardTrimmed == 1 ? "excerpt was" : "excerpts were"),
                            std::string(hardTrimmed == 1 ? "its" : "their"), std::int64_t{trace.contextBudgetChars}}),
                       Action::projectExpert});
    }
    if (trace.model.stopReason) {
        // Lower-cased and searched for parts of words, so that "Length" and "token_limit" both
        // count.
        const std::string reason = AntwortText::lowercased(*trace.model.stopReason);
        if (reason.find("limit") != std::string::npos || reason.find("length") != std::string::npos)
            out.push_back({Severity::warning, "The answer hit the model's token limit and may be cut off at the end.",
                           std::nullopt});
    }
    // A keyword match on a filtered hit does not count, as that hit was dropped.
    const bool keywordHit =
        std::any_of(trace.hits.begin(), trace.hits.end(), [](const auto& h) { return !h.filtered && h.keywordMatch; });
    if (kept > 0 && !keywordHit) {
        out.push_back({Severity::info,
                       "No keyword hit: retrieval relied on meaning alone. Exact terms (names, numbers, codes) written "
                       "as in the document, or in quotes, strengthen the keyword stage.",
                       std::nullopt});
    }
    if (trace.companionCount >= 1) {
        out.push_back(
            {Severity::info,
             PositionalFormat::format(
                 "%d companion excerpts were added from the same documents – the content next to a summary or "
                 "additional knowledge – so the model sees the facts, not just the abstract.",
                 {std::int64_t{trace.companionCount}}),
             std::nullopt});
    }
    // One estimated count, for the prompt or for the model's own figures, is enough.
    if (trace.promptTokensEstimated || trace.model.tokensEstimated) {
        out.push_back({Severity::info,
                       "Token counts are estimated at four characters per token – this provider does not report them "
                       "before the call.",
                       Action::appSettings});
    }
    // Exactly 5000 ms stays silent; 7400 ms is reported as 7.4 s. A time that was not recorded
    // gives no hint.
    if (trace.model.queueMs && *trace.model.queueMs > 5000) {
        out.push_back({Severity::info,
                       PositionalFormat::format(
                           "The request waited %.1f s before generation began – the local model answers one request at "
                           "a time (and loads first); parallel API requests queue up. Cloud providers run them in "
                           "parallel.",
                           {static_cast<double>(*trace.model.queueMs) / 1000.0}),
                       std::nullopt});
    }
    // Tested apart from the queue time, so a slow request can get both hints.
    if (trace.model.firstTokenMs && *trace.model.firstTokenMs > 5000) {
        out.push_back({Severity::info,
                       PositionalFormat::format(
                           "The model read the prompt for %.1f s before writing. A smaller prompt – fewer or shorter "
                           "excerpts, shorter history – speeds this up.",
                           {static_cast<double>(*trace.model.firstTokenMs) / 1000.0}),
                       Action::projectExpert});
    }
    if (isRewritten(trace)) {
        out.push_back({Severity::info,
                       "This was a follow-up: the search used a standalone question rewritten from the conversation "
                       "(see the Question tab).",
                       std::nullopt});
    }
    // The two history hints exclude each other: once a turn was dropped, the fallback hint is not
    // considered. With none dropped it needs both an absent token budget and at least six turns
    // used.
    if (trace.historyDropped && *trace.historyDropped >= 1) {
        out.push_back({Severity::info,
                       PositionalFormat::format(
                           "%d earlier turns did not fit the history budget and were left out – the model cannot know "
                           "them. Pin the ones that matter (right-click a message) or type /compact to condense the "
                           "earlier conversation.",
                           {std::int64_t{*trace.historyDropped}}),
                       std::nullopt});
    } else if (!trace.historyBudgetTokens && trace.historyTurnsUsed >= 6) {
        out.push_back({Severity::info,
                       "Six conversation turns were included – the fallback rule for a model window too small for the "
                       "budget rule, each cut at 600 characters. Older turns are not in the context; the model cannot "
                       "know them.",
                       std::nullopt});
    }
    // This flag silences the no-answer hint above but none of the others.
    if (trace.usedFullDocument) {
        out.push_back({Severity::info,
                       "The whole focused document was handed over instead of searching – it fit the excerpt budget.",
                       std::nullopt});
    }
    return out;
}

}  // namespace kelvane
