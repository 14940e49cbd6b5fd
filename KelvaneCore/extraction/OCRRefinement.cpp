/*
 * Judges whether a refined version of a recognised text may replace the original. Both texts are
 * reduced to letters, marks and numbers and cut into groups of three characters; the share of the
 * original's groups found again decides between the refined text and the original. Separately,
 * numbers whose digits do not occur in the original are collected. They travel with the result but
 * do not change the verdict.
 */
#include "KelvaneCore/extraction/OCRRefinement.h"

#include "KelvaneCore/services/TextEnds.h"

#include <unicode/brkiter.h>
#include <unicode/locid.h>
#include <unicode/uchar.h>
#include <unicode/unistr.h>
#include <unicode/utf8.h>

#include <memory>
#include <regex>
#include <unordered_map>

namespace kelvane {

namespace {

// The piece must not be empty, or the search would succeed forever without erasing anything.
// Searching from the start each time also catches a piece that an erasure has just joined
// together.
void removeAll(std::string& text, std::string_view piece) {
    for (std::size_t at; (at = text.find(piece)) != std::string::npos;) text.erase(at, piece.size());
}

bool isAlphanumeric(UChar32 c) {
    // Marks count too, because vowel signs of Indic scripts and combining accents belong to the
    // word.
    const int32_t mask = U_GET_GC_MASK(c);
    return (mask & (U_GC_L_MASK | U_GC_M_MASK | U_GC_N_MASK)) != 0;
}

}  // namespace

std::string_view rawValue(OCRRefinement::Outcome outcome) {
    switch (outcome) {
        case OCRRefinement::Outcome::accepted: return "accepted";
        case OCRRefinement::Outcome::rejectedTooDifferent: return "rejectedTooDifferent";
        case OCRRefinement::Outcome::empty: return "empty";
    }
    return "empty";
}

std::string OCRRefinement::normalisiert(const std::string& text) {
    std::string lower;
    // The root locale keeps the result independent of the user's settings; Turkish rules would
    // turn "I" into a dotless letter.
    icu::UnicodeString::fromUTF8(text).toLower(icu::Locale::getRoot()).toUTF8String(lower);
    removeAll(lower, "-\n");
    removeAll(lower, "-\r\n");
    removeAll(lower, "- \n");
    std::string out;
    const auto length = static_cast<int32_t>(lower.size());
    for (int32_t i = 0; i < length;) {
        int32_t start = i;
        UChar32 c;
        U8_NEXT(lower.data(), i, length, c);
        // A negative value marks an ill-formed byte sequence. Spaces, punctuation and line breaks
        // fall away here, so "Teile-\nnummer 12" ends as "teilenummer12".
        if (c >= 0 && isAlphanumeric(c))
            out.append(lower, static_cast<std::size_t>(start), static_cast<std::size_t>(i - start));
    }
    return out;
}

std::vector<std::string> OCRRefinement::dreiergruppen(const std::string& text) {
    const std::string normal = normalisiert(text);
    std::vector<std::string> characters;
    UErrorCode status = U_ZERO_ERROR;
    icu::UnicodeString u = icu::UnicodeString::fromUTF8(normal);
    // Splits into characters as a reader sees them, so that a letter and its combining mark are
    // not torn into different groups.
    std::unique_ptr<icu::BreakIterator> breaks(
        icu::BreakIterator::createCharacterInstance(icu::Locale::getRoot(), status));
    if (U_SUCCESS(status)) {
        breaks->setText(u);
        int32_t start = breaks->first();
        for (int32_t end = breaks->next(); end != icu::BreakIterator::DONE; start = end, end = breaks->next()) {
            std::string character;
            u.tempSubStringBetween(start, end).toUTF8String(character);
            characters.push_back(std::move(character));
        }
    }
    std::vector<std::string> out;
    if (characters.empty()) return out;
    // A text of one or two characters is its own single group, so it can still be compared.
    if (characters.size() < 3) {
        out.push_back(normal);
        return out;
    }
    // The groups overlap: "menge" gives "men", "eng" and "nge".
    for (std::size_t i = 0; i + 2 < characters.size(); ++i)
        out.push_back(characters[i] + characters[i + 1] + characters[i + 2]);
    return out;
}

double OCRRefinement::retention(const std::string& reference, const std::string& other) {
    const auto wanted = dreiergruppen(reference);
    // Without any group in the reference there is nothing to divide by; only an entirely empty
    // counterpart then counts as fully kept.
    if (wanted.empty()) return other.empty() ? 1.0 : 0.0;
    std::unordered_map<std::string, int> counts;
    for (auto& group : dreiergruppen(other)) ++counts[group];
    std::size_t matches = 0;
    for (const auto& group : wanted) {
        auto found = counts.find(group);
        if (found != counts.end() && found->second > 0) {
            // Each group in the other text can be matched once. "banana" has ban, ana, nan, ana
            // and "banal" has ban, ana, nal: the second ana finds nothing left, so the result is 2
            // of 4, or 0.5. Additions in the other text do not lower it.
            --found->second;
            ++matches;
        }
    }
    return static_cast<double>(matches) / static_cast<double>(wanted.size());
}

std::string OCRRefinement::nurZiffern(const std::string& text) {
    std::string out;
    const auto length = static_cast<int32_t>(text.size());
    for (int32_t i = 0; i < length;) {
        int32_t start = i;
        UChar32 c;
        U8_NEXT(text.data(), i, length, c);
        if (c >= 0 && u_charType(c) == U_DECIMAL_DIGIT_NUMBER)
            out.append(text, static_cast<std::size_t>(start), static_cast<std::size_t>(i - start));
    }
    return out;
}

std::vector<std::string> OCRRefinement::zahlen(const std::string& text) {
    // Separators count only between digits: "1.250,00" is one number, while "3." gives "3".
    static const std::regex number(R"([0-9]+(?:[.,:/\-][0-9]+)*)");
    std::vector<std::string> out;
    for (auto it = std::sregex_iterator(text.begin(), text.end(), number); it != std::sregex_iterator(); ++it)
        out.push_back(it->str());
    return out;
}

std::vector<std::string> OCRRefinement::inventedNumbers(const std::string& original, const std::string& refined) {
    const std::string known = nurZiffern(original);
    std::vector<std::string> out;
    for (const std::string& written : zahlen(refined)) {
        std::string digits;
        for (char c : written)
            if (c >= '0' && c <= '9') digits += c;
        if (digits.size() < 2) continue;
        // Only digits are compared, so a changed separator is no invention: "1.250,00" in the
        // original is known as "125000", which contains the "1250" of a refined "1,250". A refined
        // "1300" is reported. Single digits were already passed over above.
        if (known.find(digits) != std::string::npos) continue;
        if (std::find(out.begin(), out.end(), written) != out.end()) continue;
        out.push_back(written);
    }
    return out;
}

OCRRefinement::Result OCRRefinement::judge(const std::string& original, const std::string& refined, double threshold) {
    const std::string model = trimmedWhiteSpace(refined);
    if (model.empty()) return {Outcome::empty, original, 0, {}};
    const double kept = retention(original, model);
    auto invented = inventedNumbers(original, model);
    // A share equal to the threshold is accepted. The invented numbers are handed over with either
    // verdict, so the caller can weigh them.
    if (kept >= threshold) return {Outcome::accepted, model, kept, std::move(invented)};
    return {Outcome::rejectedTooDifferent, original, kept, std::move(invented)};
}

}  // namespace kelvane
