/*
 * Sorts Unicode scalars into six scripts by fixed ranges and finds a text's dominant script from
 * weighted counts. Each script also has its own number of padding zeros for embedding vectors:
 * aufgefuellt produces the length that passt later checks, so the length alone shows whether a
 * vector fits its script.
 */
#include "KelvaneCore/extraction/Textschrift.h"

#include <unicode/utf8.h>

namespace kelvane {

namespace {

struct Range {
    char32_t first;
    char32_t last;
};

constexpr Range cjkRanges[] = {
    {0x1100, 0x11FF}, {0x3040, 0x30FF}, {0x3400, 0x4DBF}, {0x4E00, 0x9FFF},
    {0xAC00, 0xD7AF}, {0xF900, 0xFAFF}, {0xFF66, 0xFF9F}, {0x20000, 0x2FA1F},
};

bool inCJK(char32_t c) {
    for (const auto& r : cjkRanges)
        if (c >= r.first && c <= r.last) return true;
    return false;
}

}  // namespace

std::optional<Textschrift> Textschrift::fromScalar(char32_t c) {
    if ((c >= 0x41 && c <= 0x5A) || (c >= 0x61 && c <= 0x7A) || (c >= 0xC0 && c <= 0x24F) ||
        (c >= 0x1E00 && c <= 0x1EFF))
        return Textschrift(lateinisch);
    if (c >= 0x400 && c <= 0x52F) return Textschrift(kyrillisch);
    if ((c >= 0x600 && c <= 0x6FF) || (c >= 0x750 && c <= 0x77F) || (c >= 0x8A0 && c <= 0x8FF) ||
        (c >= 0xFB50 && c <= 0xFDFF) || (c >= 0xFE70 && c <= 0xFEFF))
        return Textschrift(arabisch);
    // Covers the Indic blocks from Devanagari to Sinhala; Thai begins right behind them.
    if (c >= 0x900 && c <= 0xDFF) return Textschrift(indisch);
    if (c >= 0xE00 && c <= 0xE7F) return Textschrift(thai);
    if (inCJK(c)) return Textschrift(cjk);
    return std::nullopt;
}

bool Textschrift::withoutSpaces(char32_t c) {
    return (c >= 0xE00 && c <= 0xE7F) || inCJK(c);
}

Textschrift Textschrift::erkenne(std::string_view utf8) {
    std::array<long long, 6> counters{};
    const auto* bytes = reinterpret_cast<const std::uint8_t*>(utf8.data());
    auto length = static_cast<std::int32_t>(utf8.size());
    for (std::int32_t i = 0; i < length;) {
        UChar32 c = 0;
        U8_NEXT(bytes, i, length, c);
        // Ill-formed bytes give a negative value; U8_NEXT has already moved i past them.
        if (c < 0) continue;
        // Two ideographs beside three Latin letters count 4 to 3, so the text is cjk.
        if (auto schrift = fromScalar(static_cast<char32_t>(c))) counters[*schrift] += (*schrift == cjk) ? 2 : 1;
    }
    Fall best = lateinisch;
    long long bestCount = 0;
    for (auto schrift : allCases()) {
        // Strictly greater, so a tie keeps the earlier case and all zeros keep lateinisch.
        if (counters[schrift] > bestCount) {
            best = schrift;
            bestCount = counters[schrift];
        }
    }
    return Textschrift(best);
}

const std::array<Textschrift, 6>& Textschrift::allCases() {
    static const std::array<Textschrift, 6> cases = {lateinisch, kyrillisch, cjk, arabisch, indisch, thai};
    return cases;
}

std::optional<Textschrift> Textschrift::fromRawValue(std::string_view raw) {
    for (auto schrift : allCases())
        if (schrift.rawValue() == raw) return schrift;
    return std::nullopt;
}

std::string_view Textschrift::rawValue() const {
    switch (fall_) {
        case lateinisch: return "lateinisch";
        case kyrillisch: return "kyrillisch";
        case cjk: return "cjk";
        case arabisch: return "arabisch";
        case indisch: return "indisch";
        case thai: return "thai";
    }
    return "lateinisch";
}

// The values must stay distinct, because passt sees only lengths. On a base length of 512, a cjk
// vector has 513 entries and an arabisch one 515. Changing a value makes vectors stored with the
// old length fail passt.
int Textschrift::zusatzstellen() const {
    switch (fall_) {
        case lateinisch: return 0;
        case kyrillisch: return 2;
        case cjk: return 1;
        case arabisch: return 3;
        case indisch: return 4;
        case thai: return 5;
    }
    return 0;
}

std::vector<float> Textschrift::aufgefuellt(std::vector<float> vector) const {
    if (!vector.empty()) vector.resize(vector.size() + static_cast<std::size_t>(zusatzstellen()), 0.0f);
    return vector;
}

bool Textschrift::passt(long long dimension, long long grundlaenge) const {
    return dimension == grundlaenge + zusatzstellen();
}

}  // namespace kelvane
