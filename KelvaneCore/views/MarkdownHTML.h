// A fixed subset of Markdown as one self-contained HTML page: headings, paragraphs with hard
// line breaks, block quotes, flat lists, fenced code, pipe tables and rules; inside a line code
// spans, bold, italic, strike-through, web links and images as their alternative text. The page
// allows no script and no resource of any kind. No state: any thread.
#pragma once

#include <string>
#include <string_view>

namespace kelvane {

class MarkdownHTML {
public:
    //! The fixed head (1,228 bytes), the body of `markdown`, then "</body></html>".
    static std::string page(std::string_view markdown);
    //! The block elements of the body, each ended by a line feed.
    static std::string body(std::string_view markdown);
    //! The head before the body: its style sheet, light and dark.
    static std::string_view head();
};

}  // namespace kelvane
