// What the comparison of two answers shows: the settings and key numbers of both traces
// row by row, and for each side's hits whether the other side retrieved their document.
#pragma once

#include "KelvaneCore/answers/AnswerTrace.h"

#include <optional>
#include <string>
#include <vector>

namespace kelvane {

struct TraceComparisonLine {
    //! The row's English title, the key its translation is looked up by ("k" stays "k").
    std::string name;
    std::string left;
    std::string right;
    //! The right value is marked when its text differs from the left one.
    bool differs() const { return left != right; }
    bool operator==(const TraceComparisonLine&) const = default;
};

enum class TraceHitMark { none, filtered, onlyHere };

struct TraceComparisonLines {
    //! The 14 rows of the table, from the two traces alone.
    static std::vector<TraceComparisonLine> lines(const AnswerTrace& left, const AnswerTrace& right);
    //! "–", "on" or "off".
    static std::string flag(const std::optional<bool>& value);
    //! One mark per hit of `side`, in stored order: filtered first, else whether `other`
    //! retrieved the hit's document unfiltered.
    static std::vector<TraceHitMark> marks(const AnswerTrace& side, const AnswerTrace& other);
};

}  // namespace kelvane
