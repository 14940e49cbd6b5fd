/*
 * Explains a trace as six numbered steps whose texts link to places in the trace window. Each link
 * names a target by its raw value; linkTarget turns a clicked link back into that target, and tab
 * tells which tab shows it. The step texts are written in a small Markdown subset that inlineHtml
 * converts to HTML. Raw values are thus shared between the link texts and the lookups, and a
 * change to one has to be made in both. The functions keep no state apart from the constant list
 * of targets.
 */
#include "Kelvane/trace/TraceFlow.h"

#include "Kelvane/trace/AnswerTraceHints.h"
#include "Kelvane/trace/TraceValues.h"
#include "KelvaneCore/services/PositionalFormat.h"
#include "KelvaneCore/services/TextFolding.h"

#include <algorithm>
#include <cstdint>
#include <set>

namespace kelvane {

namespace {

// Each input character is replaced once in a single pass, so the ampersand of an entity just
// written is not escaped again. Bytes of multi-byte UTF-8 characters match none of the cases and
// pass through unchanged.
std::string escaped(std::string_view text) {
    std::string out;
    for (const char c : text) {
        switch (c) {
            case '&': out += "&amp;"; break;
            case '<': out += "&lt;"; break;
            case '>': out += "&gt;"; break;
            case '"': out += "&quot;"; break;
            default: out += c;
        }
    }
    return out;
}

std::int64_t count(std::size_t n) {
    return static_cast<std::int64_t>(n);
}

//! "1 section", "2 sections": the number with the word in its form for it.
std::string counted(std::size_t n, const char* one, const char* many) {
    // Zero takes the plural, as in "0 sections".
    return std::to_string(n) + " " + (n == 1 ? one : many);
}

}  // namespace

const std::vector<TraceFlowTarget>& TraceFlow::targets() {
    using T = TraceFlowTarget;
    // Both name lookups search this list, so a new target has to be added here as well as to the
    // switches, or no link can reach it.
    static const std::vector<TraceFlowTarget> all{T::question,  T::rewritten,     T::history,     T::embedding,
                                                  T::k,         T::minSimilarity, T::hits,        T::ranking,
                                                  T::budget,    T::contextWindow, T::promptParts, T::model,
                                                  T::modelTime, T::citations,     T::hints};
    return all;
}

// These names are the hosts of the links in the step texts; renaming one here alone leaves its
// links without a target.
std::string TraceFlow::rawValue(TraceFlowTarget target) {
    switch (target) {
        case TraceFlowTarget::question: return "question";
        case TraceFlowTarget::rewritten: return "rewritten";
        case TraceFlowTarget::history: return "history";
        case TraceFlowTarget::embedding: return "embedding";
        case TraceFlowTarget::k: return "k";
        case TraceFlowTarget::minSimilarity: return "minSimilarity";
        case TraceFlowTarget::hits: return "hits";
        case TraceFlowTarget::ranking: return "ranking";
        case TraceFlowTarget::budget: return "budget";
        case TraceFlowTarget::contextWindow: return "contextWindow";
        case TraceFlowTarget::promptParts: return "promptParts";
        case TraceFlowTarget::model: return "model";
        case TraceFlowTarget::modelTime: return "modelTime";
        case TraceFlowTarget::citations: return "citations";
        case TraceFlowTarget::hints: return "hints";
    }
    // Reached only by a value outside the named targets; the switch has no default, so compilers
    // can warn when a new target is not handled.
    return {};
}

// Compares exactly, case included, unlike linkTarget: "minsimilarity" finds nothing here.
std::optional<TraceFlowTarget> TraceFlow::target(std::string_view raw) {
    for (const auto t : targets())
        if (rawValue(t) == raw) return t;
    return std::nullopt;
}

// The numbers are tab positions, so they must follow the order of the window's tabs. Targets on
// one tab share its number, as hits and ranking do with 1.
int TraceFlow::tab(TraceFlowTarget target) {
    switch (target) {
        case TraceFlowTarget::question:
        case TraceFlowTarget::rewritten:
        case TraceFlowTarget::history: return 0;
        case TraceFlowTarget::embedding:
        case TraceFlowTarget::k:
        case TraceFlowTarget::minSimilarity:
        case TraceFlowTarget::hits:
        case TraceFlowTarget::ranking: return 1;
        case TraceFlowTarget::budget:
        case TraceFlowTarget::contextWindow:
        case TraceFlowTarget::promptParts: return 2;
        case TraceFlowTarget::model:
        case TraceFlowTarget::modelTime: return 3;
        case TraceFlowTarget::citations: return 4;
        case TraceFlowTarget::hints: return 5;
    }
    return 5;
}

std::optional<TraceFlowTarget> TraceFlow::linkTarget(std::string_view scheme, std::string_view host) {
    if (scheme != linkScheme || host.empty()) return std::nullopt;
    // URL parsers commonly lowercase the host, so "minSimilarity" may arrive as "minsimilarity".
    // Both sides are folded before comparing, which requires raw values to differ by more than
    // case.
    const std::string wanted = textFolding::asciiLowercased(host);
    for (const auto t : targets())
        if (textFolding::asciiLowercased(rawValue(t)) == wanted) return t;
    return std::nullopt;
}

std::vector<TraceFlow::Step> TraceFlow::steps(const AnswerTrace& trace) {
    // The set counts each document once: five hits from two documents give 2. Filtered hits are
    // included, matching the section count in the first step.
    std::set<std::string> documents;
    for (const auto& hit : trace.hits) documents.insert(hit.docId);
    // Counted from the hits themselves, not computed from k, since fewer excerpts than requested
    // may be found and companions may be added.
    const auto kept = std::count_if(trace.hits.begin(), trace.hits.end(), [](const auto& h) { return !h.filtered; });
    const auto cited =
        std::count_if(trace.citations.begin(), trace.citations.end(), [](const auto& c) { return c.cited; });
    const std::string window =
        trace.contextWindowTokens ? TraceValues::integer(*trace.contextWindowTokens) : TraceValues::missing;
    // A trace without a model name falls back to the provider's name, so the sentence about
    // answering still has a subject.
    const std::string modelName = trace.model.model.value_or(TraceValues::providerName(trace.model.provider));
    const double seconds = static_cast<double>(trace.model.totalMs) / 1000.0;
    const bool rewritten = AnswerTraceHints::isRewritten(trace);
    const std::int64_t turns = trace.historyTurnsUsed;

    std::string step3;
    // A whole document in the prompt is tested first because no search took place then, and the
    // sentences about the search question would be false, whether or not the question was
    // rewritten.
    if (trace.usedFullDocument)
        step3 = PositionalFormat::format(
            "A single [document was in focus](kv-trace://question) and fit into the budget, so its whole text went to "
            "the model instead of a search. %@ went along as history.",
            {counted(static_cast<std::size_t>(turns), "earlier turn", "earlier turns")});
    else if (rewritten)
        step3 = PositionalFormat::format(
            "Your short follow-up was first [rewritten](kv-trace://rewritten) by the language model into a standalone "
            "search question, using the conversation. %@ went to the model as "
            "[history](kv-trace://history).",
            {counted(static_cast<std::size_t>(turns), "earlier turn", "earlier turns")});
    else
        step3 = PositionalFormat::format(
            "The [question](kv-trace://question) was used as the search question unchanged. %@ went to "
            "the model as [history](kv-trace://history).",
            {counted(static_cast<std::size_t>(turns), "earlier turn", "earlier turns")});

    // Counts with their nouns and the verbs go in as ready-made arguments, so one template serves
    // singular and plural: one hit reads "1 section from 1 document was found", four hits from two
    // documents read "4 sections from 2 documents were found". Numbered placeholders have to match
    // the order of the argument list. The last step computes the hints anew from the trace to give
    // their number.
    return {
        {1, "scissors", TraceFlowTarget::hits, "Splitting into sections",
         PositionalFormat::format(
             "The rows on the Documents tab are sections of your documents: [%1$@](kv-trace://hits) "
             "from %2$@ %3$@ found for this question. "
             "\u201CSection\u201D in the citations names the heading path a section remembers.",
             {counted(trace.hits.size(), "section", "sections"), counted(documents.size(), "document", "documents"),
              trace.hits.size() == 1 ? "was" : "were"})},
        {2, "point.3.connected.trianglepath.dotted", TraceFlowTarget::embedding, "Turning sections into vectors",
         // Without an embedding model nothing was turned into a vector: the search went by words.
         trace.embeddingModel.empty()
             ? std::string(
                   "No [embedding model](kv-trace://embedding) was there, so the question was not turned into a "
                   "vector: the sections were found by their words alone, and the "
                   "[Score](kv-trace://ranking) column compares no meanings.")
             : PositionalFormat::format(
                   "The question was turned into a vector by [%1$@](kv-trace://embedding) in %2$d ms. Each row's "
                   "[Score](kv-trace://ranking) is the cosine similarity between the question's vector and the "
                   "section's vector: 1 would be identical meaning.",
                   {trace.embeddingModel, std::int64_t{trace.embedMs}})},
        {3, "text.bubble", rewritten ? TraceFlowTarget::rewritten : TraceFlowTarget::question, "Preparing the question",
         step3},
        {4, "magnifyingglass", TraceFlowTarget::minSimilarity, "Searching",
         PositionalFormat::format(
             "Vector and keyword ranking were fused in %1$d ms \u2013 the [Dense, Keyword and RRF](kv-trace://ranking) "
             "columns show both ranks and the fused sum. [k = %2$d](kv-trace://k) excerpts were requested; %3$d fell "
             "below the [minimum similarity %4$.2f](kv-trace://minSimilarity) and %5$@ dropped, %6$@ added, "
             "%7$@ on.",
             {std::int64_t{trace.searchMs}, std::int64_t{trace.requestedK}, std::int64_t{trace.filteredCount},
              static_cast<double>(trace.minSimilarity), trace.filteredCount == 1 ? "was" : "were",
              counted(static_cast<std::size_t>(trace.companionCount), "companion was", "companions were"),
              counted(static_cast<std::size_t>(kept), "excerpt went", "excerpts went")})},
        {5, "brain", TraceFlowTarget::promptParts, "Answering",
         PositionalFormat::format(
             "The [prompt](kv-trace://promptParts) has %1$@ and %2$@, within a [context "
             "window](kv-trace://contextWindow) of %3$@ tokens. [%4$@](kv-trace://model) answered in [%5$.1f "
             "s](kv-trace://modelTime).",
             {counted(trace.promptParts.size(), "part", "parts"),
              counted(static_cast<std::size_t>(trace.promptChars), "character", "characters"), window, modelName,
              seconds})},
        {6, "quote.opening", TraceFlowTarget::citations, "Sources and hints",
         PositionalFormat::format(
             "[%1$d of %2$@](kv-trace://citations) %3$@ cited in the answer; the others were in the prompt but "
             "the model did not refer to them. The [Hints](kv-trace://hints) tab flags what stands out in these "
             "numbers: %4$d for this answer.",
             {std::int64_t{cited}, counted(trace.citations.size(), "source", "sources"), cited == 1 ? "was" : "were",
              count(AnswerTraceHints::hints(trace).size())})},
    };
}

// Understands links and nothing else of Markdown; all other text is escaped and copied. Empty
// input gives an empty string, while no value means a link was left open.
std::optional<std::string> TraceFlow::inlineHtml(std::string_view markdown) {
    std::string out;
    std::size_t i = 0;
    while (i < markdown.size()) {
        if (markdown[i] == '[') {
            const std::size_t close = markdown.find(']', i + 1);
            // A bracket counts as a link only if a parenthesis follows its closing bracket
            // directly. Otherwise it falls through and is printed as an ordinary character, also
            // when the text ends right after it.
            if (close != std::string_view::npos && close + 1 < markdown.size() && markdown[close + 1] == '(') {
                const std::size_t end = markdown.find(')', close + 2);
                // A link address without its closing parenthesis rejects the whole text, including
                // what was already converted.
                if (end == std::string_view::npos) return std::nullopt;
                // For "[a](b) c" the closing bracket is at 2 and the parenthesis at 5: the label
                // is one character from 1, the address 5 - 2 - 2 = 1 character from 4, and reading
                // goes on at 6.
                const auto label = markdown.substr(i + 1, close - i - 1);
                const auto url = markdown.substr(close + 2, end - close - 2);
                out += "<a href=\"" + escaped(url) + "\">" + escaped(label) + "</a>";
                i = end + 1;
                continue;
            }
        }
        out += escaped(markdown.substr(i, 1));
        ++i;
    }
    return out;
}

}  // namespace kelvane
