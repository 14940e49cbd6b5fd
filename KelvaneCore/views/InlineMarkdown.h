// Inline Markdown of one text: backslash escapes, code spans, emphasis and strong emphasis
// with "*" or "_", strikethrough with "~", links and autolinks. Block syntax and raw HTML stay
// in the text as typed, white space and line feeds are kept, a marker without a partner is a
// literal character. The result is the visible text with its runs; offsets count UTF-16 code
// units, so they map one to one onto a QString. No state: any thread.
#pragma once

#include <cstddef>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

namespace kelvane {

struct InlineMarkdown {
    enum Intent : unsigned {
        code = 1u << 0,
        emphasis = 1u << 1,
        strong = 1u << 2,
        strikethrough = 1u << 3,
        link = 1u << 4,
    };
    //! A maximal range of the visible text with one set of intents (and one link target).
    struct Run {
        std::size_t start = 0;
        std::size_t length = 0;
        unsigned intents = 0;
        std::u16string target;  //!< the link target, only with `link`
        bool operator==(const Run&) const = default;
    };
    struct Result {
        std::u16string text;
        //! Cover the whole text in order; no two neighbours are equal in intents and target.
        std::vector<Run> runs;
    };

    //! Nothing when the text nests spans deeper than the reader allows, or its markers would
    //! cost the reader more than a bounded number of looks per character (a parse error).
    static std::optional<Result> tokenize(std::u16string_view text);
    //! The same on UTF-8 text (invalid bytes become U+FFFD).
    static std::optional<Result> tokenizeUtf8(std::string_view text);
};

}  // namespace kelvane
