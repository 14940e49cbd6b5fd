/*
 * Reads a six-digit hexadecimal colour from UTF-8 text into components from 0 to 1. colorFromHex
 * strips blanks from both ends with leadingSpace and trailingSpace, takes off one "#", and gathers
 * the digits into a number whose three bytes are red, green and blue.
 */
#include "KelvaneCore/views/HexColor.h"

#include <cstdint>

namespace kelvane {

namespace {

// The length of a space separator (or tab) at the start of `text`, 0 when there is none.
std::size_t leadingSpace(std::string_view text) {
    if (text.empty()) return 0;
    // char may be signed; a byte such as 0xC2 would then be negative and match none of the values
    // below.
    const auto byte = [&](std::size_t i) { return static_cast<unsigned char>(text[i]); };
    if (byte(0) == 0x20 || byte(0) == 0x09) return 1;
    if (text.size() >= 2 && byte(0) == 0xC2 && byte(1) == 0xA0) return 2;  // no-break space
    if (text.size() >= 3) {
        const unsigned b0 = byte(0), b1 = byte(1), b2 = byte(2);
        if (b0 == 0xE1 && b1 == 0x9A && b2 == 0x80) return 3;                  // ogham space mark
        if (b0 == 0xE2 && b1 == 0x80 && (b2 <= 0x8A || b2 == 0xAF)) return 3;  // en quad … hair space, narrow nbsp
        if (b0 == 0xE2 && b1 == 0x81 && b2 == 0x9F) return 3;                  // medium mathematical space
        if (b0 == 0xE3 && b1 == 0x80 && b2 == 0x80) return 3;                  // ideographic space
    }
    return 0;
}

std::size_t trailingSpace(std::string_view text) {
    for (std::size_t length : {std::size_t{1}, std::size_t{2}, std::size_t{3}}) {
        if (text.size() < length) break;
        // The blank must fill the whole suffix: " ab" starts with a blank of one byte, but its
        // three bytes are not one to cut.
        if (leadingSpace(text.substr(text.size() - length)) == length) return length;
    }
    return 0;
}

int hexDigit(char c) {
    if (c >= '0' && c <= '9') return c - '0';
    if (c >= 'a' && c <= 'f') return c - 'a' + 10;
    if (c >= 'A' && c <= 'F') return c - 'A' + 10;
    return -1;
}

}  // namespace

std::optional<SRGBColor> colorFromHex(std::string_view text) {
    while (std::size_t n = leadingSpace(text)) text.remove_prefix(n);
    while (std::size_t n = trailingSpace(text)) text.remove_suffix(n);
    // Blanks were stripped only outside the "#", so "# 0D9488" still has seven bytes here and
    // gives none.
    if (!text.empty() && text.front() == '#') text.remove_prefix(1);
    if (text.size() != 6) return std::nullopt;
    std::uint32_t value = 0;
    for (char c : text) {
        const int digit = hexDigit(c);
        if (digit < 0) return std::nullopt;
        value = value << 4 | static_cast<std::uint32_t>(digit);
    }
    // "0D9488" gives 13/255, 148/255 and 136/255.
    return SRGBColor{static_cast<double>((value >> 16) & 0xFF) / 255.0,
                     static_cast<double>((value >> 8) & 0xFF) / 255.0, static_cast<double>(value & 0xFF) / 255.0, 1.0};
}

}  // namespace kelvane
