/*
 * Turns the figures of a trace into display text and into labelled rows for the trace window.
 * Labels, help texts and part names stay English here, and the view translates them when it builds
 * its widgets. The small formatters at the top feed the row builders, so a missing number gets the
 * same dash wherever they are used. Nothing is cached: each call works from the trace it is given.
 */
#include "Kelvane/trace/TraceValues.h"

#include "KelvaneCore/services/LLMProvider.h"

#include "Kelvane/trace/AnswerTraceHints.h"
#include "KelvaneCore/services/PositionalFormat.h"
#include "KelvaneCore/services/WordTable.h"

#include <unicode/dtptngen.h>
#include <unicode/smpdtfmt.h>

#include <algorithm>
#include <cstdint>
#include <memory>

namespace kelvane {

namespace {

// The help texts are also the lookup keys for their translations, so changing a word here detaches
// the text from its translated forms.
const char* const helpQuestion =
    "Your wording as typed in the chat. The model answers this wording, even when the search used a rewritten "
    "question.";
const char* const helpRewritten =
    "Short follow-ups such as \u201Cand gross?\u201D are useless as search terms, so the language model first turned "
    "the question into a standalone one using the conversation. Only the search used this wording.";
const char* const helpHistory =
    "How many earlier turns of this conversation went to the model as history. The context window decides how many "
    "fit, newest first; pinned turns are kept, excluded ones skipped. Change it in the chat by pinning or excluding "
    "turns, or in Settings \u203A Language Model via the context window.";
const char* const helpTags =
    "Only documents carrying one of the selected tags were searched; \u201Cnone\u201D means every document of the "
    "store. Set it in the chat with the tag button next to the input field.";
const char* const helpFocus =
    "The search was limited to the documents you asked about \u2013 \u201CAsk this document\u201D from a document or a "
    "selection; \u201Cnone\u201D means the whole store was searched.";
// The 6,000 is part of the wording and is not read from the trace's budget.
const char* const helpWhole =
    "When exactly one document is in focus and its full text fits the excerpt budget (6,000 characters), the whole"
    " document goes to the model and no search runs \u2013 more precise for "
    "\u201Csummarize this contract\u201D. Otherwise the best excerpts are searched. Nothing to set here: focus one "
    "document that is short enough.";
const char* const helpPhoto =
    "What the vision model saw in the attached photo. The description was added to the search question and to the "
    "prompt, so follow-up questions stay grounded in the photo.";
const char* const helpRecorded =
    "When this answer was given. Traces are kept with the chat; answers given before the trace existed have none.";

// 0 gives "none", 1 gives "1 tag" and 3 gives "3 tags".
std::string countOrNone(int count, const char* one, const char* many) {
    if (count == 0) return "none";
    return std::to_string(count) + " " + (count == 1 ? one : many);
}

// A measured 0 reads "0 ms"; only a time that was not recorded becomes the dash.
std::string millis(const std::optional<int>& value) {
    return value ? TraceValues::integer(*value) + " ms" : TraceValues::missing;
}

}  // namespace

std::string TraceValues::integer(long long value) {
    return std::to_string(value);
}

// The dereferenced int picks the long long overload, because a conversion between integers beats
// one to an optional, so this does not call itself.
std::string TraceValues::integer(const std::optional<int>& value) {
    return value ? integer(*value) : missing;
}

// Builds the format at run time, for example "%.3f" for three places; `decimals` must not be
// negative.
std::string TraceValues::fixed(double value, int decimals) {
    const std::string format = "%." + std::to_string(decimals) + "f";
    return PositionalFormat::format(format, {value});
}

std::string TraceValues::recorded(Date date) {
    // ICU takes a date as milliseconds since the epoch, held in a double.
    const auto millisSinceEpoch =
        std::chrono::duration_cast<std::chrono::milliseconds>(date.time_since_epoch()).count();
    UErrorCode status = U_ZERO_ERROR;
    const icu::Locale locale = icu::Locale::getDefault();
    std::unique_ptr<icu::DateTimePatternGenerator> generator(
        icu::DateTimePatternGenerator::createInstance(locale, status));
    if (U_FAILURE(status) || !generator) return {};
    // The letters are a skeleton, not a pattern: ICU picks the order and punctuation for the
    // locale, and "j" becomes its usual 12 or 24 hour form.
    const icu::UnicodeString pattern = generator->getBestPattern(icu::UnicodeString("yMMMdjms"), status);
    icu::SimpleDateFormat formatter(pattern, locale, status);
    // ICU calls do nothing once the status holds a failure, so this one check covers both the
    // pattern and the formatter. On failure the text is empty.
    if (U_FAILURE(status)) return {};
    icu::UnicodeString shown;
    formatter.format(static_cast<UDate>(millisSinceEpoch), shown);
    std::string out;
    shown.toUTF8String(out);
    return out;
}

// The rows are shown in the order they are pushed. The last field is the key the explanation
// drawer marks a row by; rows with nullopt cannot be pointed at.
std::vector<TraceValueRow> TraceValues::requestRows(const AnswerTrace& trace, const std::string& recordedText) {
    std::vector<TraceValueRow> rows;
    rows.push_back({"Question", trace.question, helpQuestion, "question"});
    if (AnswerTraceHints::isRewritten(trace))
        rows.push_back(
            {"Search question (rewritten from the conversation)", trace.retrievalQuestion, helpRewritten, "rewritten"});
    rows.push_back({"Conversation history \u2013 turns sent to the model", integer(trace.historyTurnsUsed), helpHistory,
                    "history"});
    rows.push_back({"Tag filter", countOrNone(trace.tagFilterCount, "tag", "tags"), helpTags, std::nullopt});
    rows.push_back(
        {"Document focus", countOrNone(trace.docFilterCount, "document", "documents"), helpFocus, std::nullopt});
    rows.push_back(
        {"Whole document instead of retrieval", trace.usedFullDocument ? "yes" : "no", helpWhole, std::nullopt});
    // A description that is missing and one that is empty both leave the row out.
    if (trace.imageDescription && !trace.imageDescription->empty())
        rows.push_back({"Photo description (vision stage)", *trace.imageDescription, helpPhoto, std::nullopt});
    rows.push_back({"Recorded", recordedText, helpRecorded, std::nullopt});
    return rows;
}

std::string TraceValues::providerName(const std::string& raw) {
    if (const auto provider = llmProviderFromRaw(raw)) return displayName(*provider);
    return raw;
}

// The Model tab takes the first two rows by index and marks them together, so Provider and Model
// have to stay in front.
std::vector<TraceValueRow> TraceValues::modelRows(const AnswerTrace& trace) {
    const auto& call = trace.model;
    std::string tokens = integer(call.tokensIn) + " / " + integer(call.tokensOut);
    if (call.tokensEstimated) tokens += " (estimated)";
    // Total time is turned from milliseconds into seconds with one decimal, so 1500 ms reads "1.5
    // s".
    return {
        {"Provider", providerName(call.provider), std::nullopt, "model"},
        {"Model", call.model.value_or(missing), std::nullopt, "model"},
        {"Streaming", call.streaming ? "yes" : "no", std::nullopt, std::nullopt},
        {"Total time", PositionalFormat::format("%.1f s", {static_cast<double>(call.totalMs) / 1000.0}), std::nullopt,
         "modelTime"},
        {"Time to first token", millis(call.firstTokenMs), std::nullopt, std::nullopt},
        {"Waited before generation (queue, model load)", millis(call.queueMs), std::nullopt, std::nullopt},
        {"Tokens in / out", tokens, std::nullopt, std::nullopt},
        {"Stop reason", call.stopReason.value_or(missing), std::nullopt, std::nullopt},
    };
}

// With 8 requested and 12 fetched this reads "8 (12)"; with 8 of both it reads "8".
std::string TraceValues::kValue(const AnswerTrace& trace) {
    if (trace.fetchedK == trace.requestedK) return integer(trace.fetchedK);
    return integer(trace.requestedK) + " (" + integer(trace.fetchedK) + ")";
}

// The names "excerpts" and "history" also decide which content the Prompt tab builds for a part,
// so renaming one touches both places.
std::string TraceValues::partLabel(std::string_view name) {
    return wordFor(name, {{"system", "System message"},
                          {"instructions", "Knowledge store instructions"},
                          {"extraInstructions", "Extra instructions (slash command or API caller)"},
                          {"image", "Photo description"},
                          {"attachment", "Attachment"},
                          {"excerpts", "Excerpts"},
                          {"history", "Conversation history"},
                          {"question", "Question"}});
}

std::string TraceValues::partSize(const AnswerTrace::PromptPart& part) {
    std::string out = PositionalFormat::format("%d characters", {std::int64_t{part.chars}});
    if (part.tokens) out += " \u00B7 " + integer(*part.tokens) + " tokens";
    return out;
}

// 800 characters kept of 2400 from position 500 read "trimmed to 800 of 2400 characters (window
// 500–1300)". Without trimming only the original length is given.
std::string TraceValues::excerptCount(const AnswerTrace::ExcerptInfo& excerpt) {
    if (excerpt.trimmed)
        return PositionalFormat::format("trimmed to %1$d of %2$d characters (window %3$d\u2013%4$d)",
                                        {std::int64_t{excerpt.usedChars}, std::int64_t{excerpt.originalChars},
                                         std::int64_t{excerpt.windowStart}, std::int64_t{excerpt.windowEnd}});
    return PositionalFormat::format("complete, %d characters", {std::int64_t{excerpt.originalChars}});
}

// Empty when no count was recorded; the Prompt tab then leaves its pill out.
std::string TraceValues::promptTokens(const AnswerTrace& trace) {
    if (!trace.promptTokens) return {};
    return (trace.promptTokensEstimated ? "\u2248 " : "") + integer(*trace.promptTokens);
}

// In a bar 400 wide with a window of 8192 tokens, a part of 1024 tokens gets 400 * 1024 / 8192 =
// 50. A part without a count is taken as 0 tokens and still gets 1.
std::vector<int> TraceValues::contextSegments(const AnswerTrace& trace, int window, int width) {
    // A window of 0 would otherwise divide by zero.
    const double denominator = std::max(window, 1);
    const auto share = [&](int tokens) {
        // Multiplying as double keeps a large width times a large token count from overflowing an
        // int; the cast then drops the fraction.
        return std::max(1, static_cast<int>(static_cast<double>(width) * tokens / denominator));
    };
    std::vector<int> out;
    for (const auto& part : trace.promptParts) out.push_back(share(part.tokens.value_or(0)));
    // The reserve has to come last: the strip recognises it by its index being the number of
    // prompt parts.
    out.push_back(share(answerReserve(trace)));
    return out;
}

}  // namespace kelvane
