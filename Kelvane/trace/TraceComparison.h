// One side of two answers to the same question shown side by side: the trace, the answer
// text and the heading above it.
#pragma once

#include "KelvaneCore/answers/AnswerTrace.h"

#include <string>

namespace kelvane {

struct TraceComparison {
    AnswerTrace trace;
    std::string answer;
    std::string label;
};

}  // namespace kelvane
