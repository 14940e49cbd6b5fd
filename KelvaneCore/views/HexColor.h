// Stored colour texts ("#0D9488") read into sRGB components; what is no colour text gives
// none and the caller uses its own fallback. No state: any thread.
#pragma once

#include <optional>
#include <string_view>

namespace kelvane {

struct SRGBColor {
    double red = 0;
    double green = 0;
    double blue = 0;
    double opacity = 1;
    bool operator==(const SRGBColor&) const = default;
};

//! Six hexadecimal digits (either case), optionally after one "#", with spaces and tabs
//! around them allowed; a line break anywhere makes the text no colour.
std::optional<SRGBColor> colorFromHex(std::string_view text);

}  // namespace kelvane
