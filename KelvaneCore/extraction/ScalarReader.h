// Walking UTF-8 one Unicode scalar at a time, for the text utilities of this folder.
// Untrusted bytes are the normal case here, so every step is bounds-checked and an
// ill-formed sequence yields U+FFFD for each maximal ill-formed subpart (the Unicode
// recommended practice), never a read past the end.
#pragma once

#include <cstddef>
#include <string>
#include <string_view>

namespace kelvane {

struct ScalarReader {
    //! One decoded step: the scalar (U+FFFD when ill-formed), the bytes it covered and
    //! whether the bytes were well-formed.
    struct Step {
        char32_t scalar;
        std::size_t length;
        bool valid;
    };

    //! Decodes the sequence starting at `bytes[position]`; `position` must be in range.
    static Step lies(std::string_view bytes, std::size_t position);

    //! Whether the whole text is well-formed UTF-8 (no surrogates, no overlong forms).
    static bool istGueltig(std::string_view bytes);

    //! The text with every ill-formed subpart replaced by U+FFFD.
    static std::string repaired(std::string_view bytes);

    //! Appends the UTF-8 form of a scalar (surrogates and out-of-range values as U+FFFD).
    static void append(std::string& ziel, char32_t scalar);
};

}  // namespace kelvane
