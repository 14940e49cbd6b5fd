/*
 * Picks keywords from a text in two stages. `woerter` lowers the case of the tokens and drops
 * those too short for their script; `unterscheidend` takes that list, removes stop words and
 * tokens without a letter, and gathers the rest in a set, which loses order and repeats.
 */
#include "KelvaneCore/extraction/Kennwoerter.h"

#include "KelvaneCore/extraction/ScalarReader.h"
#include "KelvaneCore/extraction/Textschrift.h"
#include "KelvaneCore/extraction/Stoppwoerter.h"
#include "KelvaneCore/extraction/Wortzaehler.h"
#include "KelvaneCore/services/TextUnits.h"
#include "KelvaneCore/services/TextFolding.h"

#include <unicode/locid.h>
#include <unicode/uchar.h>
#include <unicode/unistr.h>

#include <array>

namespace kelvane {

namespace {

bool isLatinOrCyrillic(std::string_view wort) {
    const Textschrift schrift = Textschrift::erkenne(wort);
    return schrift == Textschrift::lateinisch || schrift == Textschrift::kyrillisch;
}

// One alphabetic scalar is enough: "2024" is refused, "a2024" passes.
bool hasLetters(std::string_view wort) {
    for (std::size_t i = 0; i < wort.size();) {
        const auto s = ScalarReader::lies(wort, i);
        i += s.length;
        if (u_isalpha(static_cast<UChar32>(s.scalar))) return true;
    }
    return false;
}

}  // namespace

std::vector<std::string> Kennwoerter::woerter(std::string_view text) {
    std::vector<std::string> out;
    for (const auto& token : Wortzaehler::tokens(text)) {
        std::string wort = textFolding::lowercased(token);
        // Decided for each word, so a text that mixes scripts is measured properly. Length is in
        // graphemes, not bytes: "tax" is dropped, "beleg" stays.
        const std::size_t mindestens = isLatinOrCyrillic(wort) ? 4 : 2;
        if (graphemeCount(wort) < mindestens) continue;
        out.push_back(std::move(wort));
    }
    return out;
}

std::unordered_set<std::string> Kennwoerter::unterscheidend(std::string_view text) {
    std::unordered_set<std::string> out;
    for (auto& wort : woerter(text)) {
        if (Stoppwoerter::ist(wort) || !hasLetters(wort)) continue;
        out.insert(std::move(wort));
    }
    return out;
}

}  // namespace kelvane
