// Text helpers of the answer engine. Every length, cut and window there counts
// user-perceived characters (grapheme clusters), so no cut ever splits a character.
#pragma once

#include <cstddef>
#include <string>
#include <string_view>
#include <vector>

namespace kelvane {

struct EngineText {
    //! The grapheme clusters of the text, as views into it.
    static std::vector<std::string_view> characters(std::string_view text);
    static int length(std::string_view text);
    //! The first `count` characters, "…" appended when the text was longer.
    static std::string cut(std::string_view text, std::size_t count);
    static std::string joined(const std::vector<std::string>& parts, std::string_view separator);
    //! A duration in whole milliseconds (the fraction cut off).
    static int millis(double seconds) { return static_cast<int>(seconds * 1000.0); }
    static constexpr std::string_view ellipsis = "\xE2\x80\xA6";
};

}  // namespace kelvane
