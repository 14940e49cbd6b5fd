#include "Kelvane/trace/AnswerTraceSummary.h"

#include "KelvaneCore/services/Plural.h"
#include "KelvaneCore/services/PositionalFormat.h"

#include <algorithm>
#include <cstdint>

namespace kelvane {

std::size_t AnswerTraceSummary::warnings(const std::vector<AnswerTraceHints::Hint>& hints) {
    return static_cast<std::size_t>(std::count_if(
        hints.begin(), hints.end(), [](const auto& h) { return h.severity == AnswerTraceHints::Severity::warning; }));
}

std::string AnswerTraceSummary::summaryLine(const AnswerTrace& trace,
                                            const std::vector<AnswerTraceHints::Hint>& hints) {
    std::vector<std::string> parts;
    parts.push_back(counted(static_cast<long long>(trace.hits.size()), "hit", "hits") + ", " +
                    std::to_string(trace.filteredCount) + " filtered, " +
                    counted(trace.companionCount, "companion", "companions"));
    std::string prompt = "prompt " + counted(trace.promptChars, "character", "characters");
    if (trace.promptTokens) {
        prompt += ' ';
        if (trace.promptTokensEstimated) prompt += "\u2248 ";
        prompt += counted(*trace.promptTokens, "token", "tokens");
    }
    parts.push_back(std::move(prompt));
    parts.push_back(PositionalFormat::format("answer %.1f s, ", {static_cast<double>(trace.model.totalMs) / 1000.0}) +
                    counted(trace.answerChars, "character", "characters"));
    const auto cited =
        std::count_if(trace.citations.begin(), trace.citations.end(), [](const auto& c) { return c.cited; });
    parts.push_back(std::to_string(cited) + " of " +
                    counted(static_cast<long long>(trace.citations.size()), "source", "sources") + " cited");
    const std::size_t warned = warnings(hints);
    parts.push_back(warned > 0 ? counted(static_cast<long long>(warned), "warning", "warnings")
                               : counted(static_cast<long long>(hints.size()), "hint", "hints"));
    std::string line;
    for (const auto& part : parts) {
        if (!line.empty()) line += " \u00B7 ";
        line += part;
    }
    return line;
}

std::string AnswerTraceSummary::hintsTabTitle(const std::vector<AnswerTraceHints::Hint>& hints) {
    const std::size_t warned = warnings(hints);
    if (warned == 0) return "Hints";
    return "Hints (" + std::to_string(warned) + ")";
}

}  // namespace kelvane
