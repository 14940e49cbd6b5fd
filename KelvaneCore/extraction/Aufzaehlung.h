// Splitting a typed enumeration ("Rechnung, Beleg; Quittung") into its items. The
// separators are the comma and the semicolon in their ASCII, fullwidth, ideographic and
// Arabic forms, so that keywords typed with any keyboard split the same way.
#pragma once

#include <string>
#include <string_view>
#include <vector>

namespace kelvane {

struct Aufzaehlung {
    //! The items in order, each trimmed of white space at its ends; empty items dropped.
    static std::vector<std::string> teile(std::string_view text);
};

}  // namespace kelvane
