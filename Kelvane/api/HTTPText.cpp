/*
 * Cuts and decodes the text of headers, addresses and forms for the API. The split functions
 * return views into the text they are given, so that text has to outlive the pieces;
 * percentDecoded and utf8Lossy return strings of their own.
 */
#include "Kelvane/api/HTTPText.h"

#include "KelvaneCore/extraction/ScalarReader.h"
#include "KelvaneCore/services/TextEnds.h"
#include "KelvaneCore/services/TextPrefix.h"

#include <cstdio>

namespace kelvane::http {
namespace {

int hexValue(char c) {
    if (c >= '0' && c <= '9') return c - '0';
    if (c >= 'a' && c <= 'f') return c - 'a' + 10;
    if (c >= 'A' && c <= 'F') return c - 'A' + 10;
    return -1;
}

}  // namespace

std::string utf8Lossy(std::string_view bytes) {
    return ScalarReader::repaired(bytes);
}

std::string_view trimBlanks(std::string_view text) {
    return trimmedEndsView(text, textends::spacesAndTabs);
}

std::vector<std::string_view> splitDroppingEmpty(std::string_view text, char separator) {
    std::vector<std::string_view> pieces;
    std::size_t start = 0;
    // Runs once more when start equals the size, after a separator at the very end; the empty
    // piece found there is dropped. "a;;b" gives "a" and "b".
    while (start <= text.size()) {
        std::size_t end = text.find(separator, start);
        if (end == std::string_view::npos) end = text.size();
        if (end > start) pieces.push_back(text.substr(start, end - start));
        start = end + 1;
    }
    return pieces;
}

// The separator must not be empty: it would be found at start each time and the loop would never
// move on.
std::vector<std::string_view> splitKeepingEmpty(std::string_view text, std::string_view separator) {
    std::vector<std::string_view> pieces;
    std::size_t start = 0;
    for (;;) {
        std::size_t end = text.find(separator, start);
        if (end == std::string_view::npos) {
            pieces.push_back(text.substr(start));
            return pieces;
        }
        pieces.push_back(text.substr(start, end - start));
        start = end + separator.size();
    }
}

std::optional<std::string> percentDecoded(std::string_view text) {
    std::string out;
    out.reserve(text.size());
    for (std::size_t i = 0; i < text.size(); ++i) {
        if (text[i] != '%') {
            out += text[i];
            continue;
        }
        if (i + 2 >= text.size()) return std::nullopt;
        int hi = hexValue(text[i + 1]), lo = hexValue(text[i + 2]);
        if (hi < 0 || lo < 0) return std::nullopt;
        out += static_cast<char>(hi * 16 + lo);
        i += 2;
    }
    // Checked on the whole result, since one character may be spread over several escapes.
    if (!isValidUTF8(out)) return std::nullopt;
    return out;
}

bool isJSONType(std::string_view contentType) {
    std::string media = lowercased(trimBlanks(contentType.substr(0, contentType.find(';'))));
    return media == "application/json" || (media.starts_with("application/") && media.ends_with("+json"));
}

}  // namespace kelvane::http
