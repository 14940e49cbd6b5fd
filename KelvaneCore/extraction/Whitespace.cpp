/*
 * Adapts the shared end-trimming helpers to different character sets; the choice of set is all
 * that differs between the two trimming methods.
 */
#include "KelvaneCore/extraction/Whitespace.h"

#include "KelvaneCore/services/TextEnds.h"

#include <unicode/uchar.h>

namespace kelvane {

namespace {

// u_isUWhiteSpace accepts these too, so trimmedSpaces has to exclude them.
bool isLineEnd(UChar32 c) {
    return c == '\n' || c == '\r' || c == 0x0B || c == 0x0C || c == 0x85 || c == 0x2028 || c == 0x2029;
}

}  // namespace

std::string Whitespace::trimmedWhitespace(std::string_view utf8, bool (*strip)(UChar32)) {
    return trimmedEnds(utf8, strip);
}

std::string Whitespace::trimmedSpaces(std::string_view utf8) {
    return trimmedEnds(utf8, [](UChar32 c) { return !isLineEnd(c) && u_isUWhiteSpace(c); });
}

bool Whitespace::istLeer(std::string_view utf8) {
    return trimmedWhiteSpaceView(utf8).empty();
}

}  // namespace kelvane
