// The one-line sum of a trace's numbers under the window's question, and the Hints tab's title.
#pragma once

#include "Kelvane/trace/AnswerTraceHints.h"
#include "KelvaneCore/answers/AnswerTrace.h"

#include <string>
#include <vector>

namespace kelvane {

struct AnswerTraceSummary {
    //! Counts, prompt, answer, citations and hints, joined by " · ".
    static std::string summaryLine(const AnswerTrace& trace, const std::vector<AnswerTraceHints::Hint>& hints);
    static std::string summaryLine(const AnswerTrace& trace) {
        return summaryLine(trace, AnswerTraceHints::hints(trace));
    }
    //! "Hints", with the number of warnings in parentheses when there are any.
    static std::string hintsTabTitle(const std::vector<AnswerTraceHints::Hint>& hints);
    static std::size_t warnings(const std::vector<AnswerTraceHints::Hint>& hints);
};

}  // namespace kelvane
