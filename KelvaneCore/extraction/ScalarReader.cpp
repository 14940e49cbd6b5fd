/*
 * Decodes and encodes UTF-8 one scalar at a time. `lies` picks the sequence length from the lead
 * byte and then checks each continuation byte; its step covers at least one byte on every path.
 * `repaired` relies on that to move forward, copying well-formed steps and writing U+FFFD for the
 * others through `append`. `istGueltig` leaves the check to `isValidUTF8` and does not use `lies`.
 */
#include "KelvaneCore/extraction/ScalarReader.h"

#include "KelvaneCore/services/TextPrefix.h"

namespace kelvane {

namespace {

inline unsigned char byteAt(std::string_view bytes, std::size_t i) {
    return static_cast<unsigned char>(bytes[i]);
}

}  // namespace

ScalarReader::Step ScalarReader::lies(std::string_view bytes, std::size_t position) {
    const unsigned char lead = byteAt(bytes, position);
    if (lead < 0x80) return {lead, 1, true};

    // Lead byte: number of continuation bytes and the allowed range of the first one
    // (the narrower ranges exclude overlong forms, surrogates and values above U+10FFFF).
    std::size_t continuation = 0;
    unsigned char min = 0x80, max = 0xBF;
    char32_t wert = 0;
    if (lead >= 0xC2 && lead <= 0xDF) {
        continuation = 1;
        wert = lead & 0x1F;
    } else if (lead >= 0xE0 && lead <= 0xEF) {
        continuation = 2;
        wert = lead & 0x0F;
        if (lead == 0xE0) min = 0xA0;
        if (lead == 0xED) max = 0x9F;
    } else if (lead >= 0xF0 && lead <= 0xF4) {
        continuation = 3;
        wert = lead & 0x07;
        if (lead == 0xF0) min = 0x90;
        if (lead == 0xF4) max = 0x8F;
    } else {
        // Stray continuation bytes (0x80 to 0xBF), 0xC0, 0xC1 and 0xF5 upward cannot start a
        // sequence; one byte is consumed, so decoding resumes right behind it.
        return {U'\uFFFD', 1, false};
    }

    std::size_t i = position + 1;
    for (std::size_t k = 0; k < continuation; ++k, ++i) {
        if (i >= bytes.size()) return {U'\uFFFD', i - position, false};
        const unsigned char c = byteAt(bytes, i);
        const unsigned char lo = k == 0 ? min : 0x80;
        const unsigned char hi = k == 0 ? max : 0xBF;
        // The rejected byte is not counted, because it may start the next sequence: E2 41 gives
        // U+FFFD with length 1, and the following step reads the 'A'.
        if (c < lo || c > hi) return {U'\uFFFD', i - position, false};
        // For E2 82 AC the value goes from 0x02 to 0x82 to 0x20AC, the euro sign.
        wert = (wert << 6) | (c & 0x3F);
    }
    return {wert, continuation + 1, true};
}

bool ScalarReader::istGueltig(std::string_view bytes) {
    return isValidUTF8(bytes);
}

std::string ScalarReader::repaired(std::string_view bytes) {
    std::string text;
    text.reserve(bytes.size());
    std::size_t i = 0;
    while (i < bytes.size()) {
        const Step s = lies(bytes, i);
        if (s.valid)
            text.append(bytes.substr(i, s.length));
        else
            append(text, U'\uFFFD');
        i += s.length;
    }
    return text;
}

void ScalarReader::append(std::string& ziel, char32_t c) {
    // Replacing comes before the length is chosen, so U+FFFD takes the three-byte branch.
    if (c > 0x10FFFF || (c >= 0xD800 && c <= 0xDFFF)) c = 0xFFFD;
    if (c < 0x80) {
        ziel.push_back(static_cast<char>(c));
    } else if (c < 0x800) {
        ziel.push_back(static_cast<char>(0xC0 | (c >> 6)));
        ziel.push_back(static_cast<char>(0x80 | (c & 0x3F)));
    } else if (c < 0x10000) {
        ziel.push_back(static_cast<char>(0xE0 | (c >> 12)));
        ziel.push_back(static_cast<char>(0x80 | ((c >> 6) & 0x3F)));
        ziel.push_back(static_cast<char>(0x80 | (c & 0x3F)));
    } else {
        ziel.push_back(static_cast<char>(0xF0 | (c >> 18)));
        ziel.push_back(static_cast<char>(0x80 | ((c >> 12) & 0x3F)));
        ziel.push_back(static_cast<char>(0x80 | ((c >> 6) & 0x3F)));
        ziel.push_back(static_cast<char>(0x80 | (c & 0x3F)));
    }
}

}  // namespace kelvane
