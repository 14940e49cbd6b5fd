// The lines and image references a site repeats on most of its pages, and their removal.
#include "Kelvane/crawler/WebCrawler.h"

#include <gtest/gtest.h>

namespace kelvane {
namespace {

using Texts = std::vector<std::string>;
using Lines = std::set<std::string>;

// Each page gets text of its own, so that only the line added by pagesWith() can repeat.
std::string body(int i) {
    return "Text of page " + std::to_string(i);
}

// n pages, of which the first `with` carry `line`.
Texts pagesWith(int n, int with, const std::string& line) {
    // The line goes to the pages with an index below `with`: for 10 and 6 these are pages 0 to 5,
    // and 6 to 9 have their own text alone.
    Texts out;
    for (int i = 0; i < n; ++i) out.push_back(body(i) + (i < with ? "\n" + line : ""));
    return out;
}

TEST(RepeatedBlocks, RepeatedLines) {
    // Both spellings show the same letter with different bytes, so comparing bytes would take them
    // for two different lines.
    const std::string acute = "e\xCC\x81";  // e and a combining accent: one character
    const std::string precomposed = "\xC3\xA9";
    struct Case {
        std::string name;
        Texts texts;
        Lines expected;
    };
    // With a share of 0.6 ten pages need 6. For seven the product is 4.2 and 4 pages are enough;
    // for nine it is 5.4 and 4 are too few. Three pages need all 3, although 0.6 of 3 is only 1.8.
    // A page counts once however often it has the line, and blanks around a line are ignored while
    // letter case is not.
    const std::vector<Case> cases{
        {"two equal pages", {"Menu\nA", "Menu\nA"}, {}},
        {"three pages with one footer", {"A\nFooter", "B\nFooter", "C\nFooter"}, {"Footer"}},
        {"a line on two of three", {"A\nTwo", "B\nTwo", "C"}, {}},
        {"ten pages, six", pagesWith(10, 6, "Six"), {"Six"}},
        {"ten pages, five", pagesWith(10, 5, "Five"), {}},
        {"seven pages need four", pagesWith(7, 4, "Four"), {"Four"}},
        {"seven pages, three", pagesWith(7, 3, "Three"), {}},
        {"nine pages need five", pagesWith(9, 4, "Four"), {}},
        {"five times on one page", {"X\nX\nX\nX\nX", "A", "B"}, {}},
        {"blanks around", {"  Home\nA", "Home\nB", "Home\nC", "Home\t\nD"}, {"Home"}},
        {"letter case", {"Home\nA", "home\nB", "Home\nC"}, {}},
        {"81 characters", pagesWith(3, 3, std::string(81, 'x')), {}},
        {"80 characters", pagesWith(3, 3, std::string(80, 'x')), {std::string(80, 'x')}},
        {"80 characters of two code points each",
         pagesWith(3, 3,
                   [&] {
                       // This gives 160 code points in 240 bytes but only 80 characters, so the
                       // line is still within the length limit.
                       std::string s;
                       for (int i = 0; i < 80; ++i) s += acute;
                       return s;
                   }()),
         {[&] {
             // The expected text is in the composed form: lines are reported in that form
             // whichever spelling the pages use.
             std::string s;
             for (int i = 0; i < 80; ++i) s += precomposed;
             return s;
         }()}},
        {"canonically equal",
         {"Caf" + acute + "\nA", "Caf" + precomposed + "\nB", "Caf" + acute + "\nC"},
         {"Caf" + precomposed}},
        {"blank lines do not count", {"A\n\n \n", "B\n\n", "C\n\n"}, {}},
        {"every break character",
         {"Nav\rA",
          "Nav\xE2\x80\xA8"
          "B",
          "Nav\xC2\x85"
          "C"},
         {"Nav"}},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        EXPECT_EQ(WebCrawler::repeatedLines(c.texts, 0.6), c.expected);
    }
}

TEST(RepeatedBlocks, Removing) {
    struct Case {
        std::string name;
        Lines lines;
        std::string text;
        std::string expected;
    };
    // With no lines to remove the text comes back untouched, its breaks included. Otherwise it is
    // split at the break characters and the kept lines are joined by line feeds. CR and LF count
    // as two breaks with an empty line between them, so "A\r\nB" becomes "A\n\nB". From
    // "A\nMenu\n" the lines "A" and an empty one are left, which gives "A\n".
    const std::vector<Case> cases{
        {"no lines keeps the breaks", {}, "A\r\nB", "A\r\nB"},
        {"CR LF becomes two line feeds", {"Menu"}, "A\r\nB", "A\n\nB"},
        {"each with its blanks", {"Home"}, "  Home\nText\nHome\t\n\nEnd", "Text\n\nEnd"},
        {"kept lines as they were", {"Home"}, "  Text  \nHome", "  Text  "},
        {"only repeated lines", {"A", "B"}, "A\n\nB", ""},
        {"other breaks become line feeds",
         {"Menu"},
         "A\xE2\x80\xA9"
         "B\x0B"
         "C",
         "A\nB\nC"},
        {"no trailing line feed added", {"Menu"}, "A\nMenu\n", "A\n"},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        EXPECT_EQ(WebCrawler::removing(c.lines, c.text), c.expected);
    }
}

TEST(RepeatedBlocks, ImageTargets) {
    const std::string logo = "![Logo](https://example.org/logo.png)";
    const std::string icon = "![](https://example.org/icon.png)";
    struct Case {
        std::string name;
        Texts texts;
        Lines expected;
    };
    // Two pages are never enough to judge by, but with three pages an image on two of them counts
    // as repeated, where a text line needs all three. Of five pages it takes 3, so the logo
    // qualifies and the icon on two does not. The target is the whole address, query included.
    const std::vector<Case> cases{
        {"two pages never", {logo, logo}, {}},
        {"three pages, on two", {"A " + logo, "B " + logo, "C"}, {"https://example.org/logo.png"}},
        {"five pages: three repeated, two not",
         {logo + icon, logo + icon, logo, "D", "E"},
         {"https://example.org/logo.png"}},
        {"twice on one page counts once", {logo + logo, "B", "C"}, {}},
        {"another query is another target",
         {"![](https://example.org/a.png?1)", "![](https://example.org/a.png?2)", "C"},
         {}},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        EXPECT_EQ(WebCrawler::repeatedImageTargets(c.texts, 0.6), c.expected);
    }

    // Only the address is given, so a reference is found by its target and its alt text need not
    // be known.
    const Lines targets{"https://example.org/logo.png"};
    // Just the reference itself goes. The blanks on both sides stay, which leaves two between
    // "Before" and "after", and the icon behind the logo is untouched.
    EXPECT_EQ(WebCrawler::removingImages(targets, "Before " + logo + " after\n" + logo + icon),
              "Before  after\n" + icon);
    EXPECT_EQ(WebCrawler::removingImages({}, logo), logo);
    EXPECT_EQ(WebCrawler::removingImages(targets, "No images"), "No images");
}

}  // namespace
}  // namespace kelvane
