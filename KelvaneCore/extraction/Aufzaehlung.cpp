/*
 * Cuts a text at its list separators in one pass over the scalars and keeps the trimmed, non-empty
 * pieces in their order.
 */
#include "KelvaneCore/extraction/Aufzaehlung.h"

#include "KelvaneCore/extraction/ScalarReader.h"
#include "KelvaneCore/services/TextEnds.h"
#include "KelvaneCore/services/TextUnits.h"

#include <unicode/uchar.h>

namespace kelvane {

namespace {

bool istTrenner(char32_t c) {
    return c == U',' || c == U'\uFF0C' || c == U'\u3001' || c == U'\u060C' || c == U';' || c == U'\uFF1B';
}

}  // namespace

std::vector<std::string> Aufzaehlung::teile(std::string_view text) {
    std::vector<std::string> teile;
    auto take = [&](std::string_view stueck) {
        const std::string_view trimmedPiece = trimmedWhiteSpaceView(stueck);
        if (!trimmedPiece.empty()) teile.emplace_back(trimmedPiece);
    };
    // Byte where the current item begins. It moves only past an accepted separator, so "a,,b"
    // gives the pieces "a", "" and "b", and `take` drops the empty one.
    std::size_t anfang = 0;
    for (std::size_t i = 0; i < text.size();) {
        const auto s = ScalarReader::lies(text, i);
        const std::size_t next = i + s.length;
        // A separator followed by a combining mark is part of another character.
        if (istTrenner(s.scalar) && !extendsPreviousCharacter(text, next)) {
            take(text.substr(anfang, i - anfang));
            anfang = next;
        }
        i = next;
    }
    // The last item has no separator behind it: without this call "a;b" would yield "a" alone.
    take(text.substr(anfang));
    return teile;
}

}  // namespace kelvane
