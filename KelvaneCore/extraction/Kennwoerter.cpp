#include "KelvaneCore/extraction/Kennwoerter.h"

#include "KelvaneCore/extraction/Skalarleser.h"
#include "KelvaneCore/extraction/Stoppwoerter.h"
#include "KelvaneCore/extraction/Wortzaehler.h"
#include "KelvaneCore/services/TextUnits.h"

#include <unicode/locid.h>
#include <unicode/uchar.h>
#include <unicode/unistr.h>

#include <array>

namespace kelvane {

namespace {

std::string kleingeschrieben(const std::string& wort) {
    icu::UnicodeString u = icu::UnicodeString::fromUTF8(wort);
    u.toLower(icu::Locale::getRoot());
    std::string out;
    u.toUTF8String(out);
    return out;
}

// Whether the dominant script of a word is Latin or Cyrillic (or none at all), by the
// same weighted count the script detector uses: ideographs weigh 2, ties go to the
// script listed first (Latin, Cyrillic, CJK, Arabic, Indic, Thai).
bool istLateinischOderKyrillisch(std::string_view wort) {
    std::array<int, 6> zaehler{};
    for (std::size_t i = 0; i < wort.size();) {
        const auto s = Skalarleser::lies(wort, i);
        i += s.laenge;
        const char32_t c = s.skalar;
        if ((c >= 0x41 && c <= 0x5A) || (c >= 0x61 && c <= 0x7A) || (c >= 0xC0 && c <= 0x24F) ||
            (c >= 0x1E00 && c <= 0x1EFF))
            zaehler[0] += 1;
        else if (c >= 0x400 && c <= 0x52F)
            zaehler[1] += 1;
        else if ((c >= 0x1100 && c <= 0x11FF) || (c >= 0x3040 && c <= 0x30FF) || (c >= 0x3400 && c <= 0x4DBF) ||
                 (c >= 0x4E00 && c <= 0x9FFF) || (c >= 0xAC00 && c <= 0xD7AF) || (c >= 0xF900 && c <= 0xFAFF) ||
                 (c >= 0xFF66 && c <= 0xFF9F) || (c >= 0x20000 && c <= 0x2FA1F))
            zaehler[2] += 2;
        else if ((c >= 0x600 && c <= 0x6FF) || (c >= 0x750 && c <= 0x77F) || (c >= 0x8A0 && c <= 0x8FF) ||
                 (c >= 0xFB50 && c <= 0xFDFF) || (c >= 0xFE70 && c <= 0xFEFF))
            zaehler[3] += 1;
        else if (c >= 0x900 && c <= 0xDFF)
            zaehler[4] += 1;
        else if (c >= 0xE00 && c <= 0xE7F)
            zaehler[5] += 1;
    }
    std::size_t beste = 0;
    for (std::size_t k = 1; k < zaehler.size(); ++k)
        if (zaehler[k] > zaehler[beste]) beste = k;
    return beste <= 1;  // also when nothing was counted: such a word counts as Latin
}

bool hatBuchstaben(std::string_view wort) {
    for (std::size_t i = 0; i < wort.size();) {
        const auto s = Skalarleser::lies(wort, i);
        i += s.laenge;
        if (u_isalpha(static_cast<UChar32>(s.skalar))) return true;
    }
    return false;
}

}  // namespace

std::vector<std::string> Kennwoerter::woerter(std::string_view text) {
    std::vector<std::string> out;
    for (const auto& token : Wortzaehler::tokens(text)) {
        std::string wort = kleingeschrieben(token);
        const std::size_t mindestens = istLateinischOderKyrillisch(wort) ? 4 : 2;
        if (graphemeCount(wort) < mindestens) continue;
        out.push_back(std::move(wort));
    }
    return out;
}

std::unordered_set<std::string> Kennwoerter::unterscheidend(std::string_view text) {
    std::unordered_set<std::string> out;
    for (auto& wort : woerter(text)) {
        if (Stoppwoerter::ist(wort) || !hatBuchstaben(wort)) continue;
        out.insert(std::move(wort));
    }
    return out;
}

}  // namespace kelvane
