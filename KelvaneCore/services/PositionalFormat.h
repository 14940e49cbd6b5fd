// printf-style slots in prompt and message templates ("%@", "%d", "%1$d", "%4$@", "%.2f",
// "%%"), filled from a list of values by our own code rather than by printf: a template
// comes from a table or a translation, and no template may make us read past the
// arguments or take one for a type it is not.
#pragma once

#include <cstdint>
#include <initializer_list>
#include <span>
#include <string>
#include <string_view>
#include <variant>

namespace kelvane {

//! One value for a slot: a text, an integer or a floating-point number.
using FormatArgument = std::variant<std::string, std::int64_t, double>;

struct PositionalFormat {
    //! The template with every slot replaced. A slot is "%" [n "$"] [flags] [width]
    //! ["." precision] [length] conversion, the conversions being "@" and "s" (any value
    //! in its natural form), "d", "i", "u" (integers), "f", "F", "e", "E", "g", "G"
    //! (floating point), and "%%" gives "%". Slots without "n$" take the arguments in
    //! order; "n$" takes the n-th (1-based) and may repeat. A slot whose argument is
    //! missing gives the empty text; a value of another kind is converted (a double
    //! for "%d" is truncated, a text stays the text); an unknown or incomplete slot is
    //! copied as written. Never throws on any template.
    static std::string format(std::string_view templateText, std::span<const FormatArgument> arguments);
    static std::string format(std::string_view templateText, std::initializer_list<FormatArgument> arguments) {
        return format(templateText, std::span<const FormatArgument>(arguments.begin(), arguments.size()));
    }
};

}  // namespace kelvane
