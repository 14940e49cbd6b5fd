// The documentation markup of the window's texts: paragraphs split at an empty line, lines,
// "- " bullets, inline Markdown within a line and two fixed patterns (API paths with their
// method, short double-quoted literals) styled as code. Offsets count UTF-16 code units.
// Nothing is read as HTML. Any thread.
#pragma once

#include <cstddef>
#include <string>
#include <string_view>
#include <vector>

namespace kelvane::apidocs {

struct DocMarkup {
    struct Zeile {
        bool bullet = false;
        std::u16string text;  //!< without the "- " of a bullet
        bool operator==(const Zeile&) const = default;
    };
    //! Attributes of a range of a styled line.
    struct Style {
        bool codeFont = false;        //!< 12-px monospaced
        bool codeColour = false;      //!< the fixed purple
        bool codeBackground = false;  //!< primary colour at 5 %
        bool strongColour = false;    //!< primary text colour
        bool bold = false;
        bool italic = false;
        bool strikethrough = false;
        std::u16string link;  //!< an http or https target only
        bool operator==(const Style&) const = default;
    };
    struct Lauf {
        std::size_t start = 0;
        std::size_t length = 0;
        Style style;
        bool operator==(const Lauf&) const = default;
    };
    struct Formatiert {
        std::u16string text;
        std::vector<Lauf> runs;  //!< cover the text in order
    };

    //! Paragraphs (split at "\n\n", empty pieces kept), each a list of lines.
    static std::vector<std::vector<Zeile>> splitParagraphs(std::u16string_view text);
    //! One line styled: Markdown runs, then the two patterns on the visible text.
    static Formatiert formatiert(std::u16string_view line);
    //! The attributes per code unit of a styled line.
    static std::vector<Style> perCharacter(const Formatiert& line);
    static bool opensInBrowser(std::u16string_view target);
};

}  // namespace kelvane::apidocs
