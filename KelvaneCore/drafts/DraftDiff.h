// Line-by-line comparison of two versions of a draft text, for the suggestion review.
#pragma once

#include <cstdint>
#include <string>
#include <string_view>
#include <vector>

namespace kelvane {

struct DraftDiff {
    enum class Kind { same, added, removed };
    struct Line {
        std::int64_t id = 0;  //!< position in the full comparison
        Kind kind = Kind::same;
        std::string text;  //!< without its line feed
        bool operator==(const Line&) const = default;
    };

    //! The full comparison; at each change removed lines come before added ones.
    static std::vector<Line> lines(std::string_view before, std::string_view after);
    //! Only the changed lines and `context` lines around each (ids as in the full one);
    //! empty when nothing changed. A negative context counts as 0.
    static std::vector<Line> condensed(std::string_view before, std::string_view after, std::int64_t context);
    //! Whether the texts differ (canonically equivalent texts are equal).
    static bool hasChanges(std::string_view before, std::string_view after);
};

std::string_view rawValue(DraftDiff::Kind kind);

}  // namespace kelvane
