// The colouring of example code (curl command lines, FileMaker script steps): an ordered
// list of ICU patterns per language, compiled once with multi-line anchors only, applied in
// order over the whole text; a later colour wins, semibold is never taken away. Offsets
// count UTF-16 code units, so they map one to one onto a QString. Any thread.
#pragma once

#include <array>
#include <cstddef>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

namespace kelvane::apidocs {

struct CodeColouring {
    enum class Sprache { curl, filemaker };
    //! The five fixed colours and the dimmed text colour of punctuation and continuations.
    enum class Color { zeichenkette, schluessel, schalter, variable, adresse, secondary };
    struct Span {
        std::size_t start = 0;
        std::size_t length = 0;
        Color color = Color::zeichenkette;
        bool semibold = false;
        bool operator==(const Span&) const = default;
    };
    //! Per code unit: its colour (none: inherited) and whether it is semibold.
    struct Char {
        std::optional<Color> color;
        bool semibold = false;
        bool operator==(const Char&) const = default;
    };

    //! Every match of every rule, in the order they are applied.
    static std::vector<Span> spans(std::u16string_view code, Sprache sprache);
    //! The spans folded onto the characters.
    static std::vector<Char> eingefaerbt(std::u16string_view code, Sprache sprache);
    //! sRGB components of a fixed colour (not of `secondary`).
    static std::array<double, 3> rgb(Color color);
};

}  // namespace kelvane::apidocs
