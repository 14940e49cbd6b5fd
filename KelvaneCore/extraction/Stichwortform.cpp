#include "KelvaneCore/extraction/Stichwortform.h"

#include "KelvaneCore/extraction/Textschrift.h"

#include <unicode/brkiter.h>
#include <unicode/uchar.h>
#include <unicode/utext.h>
#include <unicode/utf8.h>

#include <memory>
#include <optional>

namespace kelvane {

namespace {

bool isThai(char32_t c) {
    return c >= 0xE00 && c <= 0xE7F;
}

// The CJK ranges of Textschrift and Thai, plus Lao, Myanmar, Khmer and the ideographic
// iteration and closing marks (々 〆 〇), which stand inside Han words.
bool spaceFree(char32_t c) {
    return Textschrift::withoutSpaces(c) || (c >= 0x0E80 && c <= 0x0EFF) || (c >= 0x1000 && c <= 0x109F) ||
           (c >= 0x1780 && c <= 0x17FF) || (c >= 0x19E0 && c <= 0x19FF) || (c >= 0xA9E0 && c <= 0xA9FF) ||
           (c >= 0xAA60 && c <= 0xAA7F) || (c >= 0x3005 && c <= 0x3007) || c == 0x303B || c == 0x303C;
}

// Han, Kana and Hangul: long words are written as character pairs. Thai, Lao, Khmer and
// Myanmar keep the dictionary's words, whose characters carry little on their own.
bool paired(char32_t c) {
    return spaceFree(c) && !isThai(c) && !(c >= 0x0E80 && c <= 0x0EFF) && !(c >= 0x1000 && c <= 0x109F) &&
           !(c >= 0x1780 && c <= 0x17FF) && !(c >= 0x19E0 && c <= 0x19FF) && !(c >= 0xA9E0 && c <= 0xA9FF) &&
           !(c >= 0xAA60 && c <= 0xAA7F);
}

bool hangul(char32_t c) {
    return (c >= 0x1100 && c <= 0x11FF) || (c >= 0x3130 && c <= 0x318F) || (c >= 0xA960 && c <= 0xA97F) ||
           (c >= 0xAC00 && c <= 0xD7FF);
}

// Han and Kana: written without spaces, a word of them often shares characters, not
// whole words, with another wording. Hangul is written with spaces between its words.
bool runPaired(UChar32 c) {
    return c >= 0 && paired(static_cast<char32_t>(c)) && !hangul(static_cast<char32_t>(c)) &&
           (U_GET_GC_MASK(c) & (U_GC_L_MASK | U_GC_N_MASK)) != 0;
}

// Scalars that belong to the character before them (marks, joiners, Hangul vowel and
// final jamo), so a run never ends or a pair never splits inside a character.
bool extendsPrevious(UChar32 c) {
    return (U_GET_GC_MASK(c) & U_GC_M_MASK) != 0 || c == 0x200D || (c >= 0x1160 && c <= 0x11FF);
}

UChar32 next(std::string_view utf8, std::int32_t& i) {
    UChar32 c = 0;
    U8_NEXT(reinterpret_cast<const std::uint8_t*>(utf8.data()), i, static_cast<std::int32_t>(utf8.size()), c);
    return c;
}

struct UTextCloser {
    void operator()(UText* t) const { utext_close(t); }
};

// One word iterator per thread: creating one loads rules and dictionaries each time.
icu::BreakIterator* wordIterator() {
    thread_local std::unique_ptr<icu::BreakIterator> iterator = [] {
        UErrorCode status = U_ZERO_ERROR;
        std::unique_ptr<icu::BreakIterator> it(icu::BreakIterator::createWordInstance(icu::Locale::getRoot(), status));
        if (U_FAILURE(status)) it.reset();
        return it;
    }();
    return iterator.get();
}

void appendWord(std::string_view word, std::string& out) {
    if (word.empty()) return;
    std::int32_t i = 0;
    const UChar32 first = next(word, i);
    if (first < 0 || !paired(static_cast<char32_t>(first))) {
        if (!out.empty() && out.back() != ' ') out += ' ';
        out += word;
        return;
    }
    // Character starts: a scalar that extends the previous one starts none.
    std::vector<std::size_t> starts{0};
    while (i < static_cast<std::int32_t>(word.size())) {
        const std::int32_t at = i;
        const UChar32 c = next(word, i);
        if (!extendsPrevious(c)) starts.push_back(static_cast<std::size_t>(at));
    }
    starts.push_back(word.size());
    const std::size_t characters = starts.size() - 1;
    if (characters < 3) {
        if (!out.empty() && out.back() != ' ') out += ' ';
        out += word;
        return;
    }
    for (std::size_t k = 0; k + 2 <= characters; ++k) {
        if (!out.empty() && out.back() != ' ') out += ' ';
        out += word.substr(starts[k], starts[k + 2] - starts[k]);
    }
}

// The words of one run of space-free characters, separated by single spaces.
std::string segmented(std::string_view run) {
    std::string words;
    icu::BreakIterator* it = wordIterator();
    UErrorCode status = U_ZERO_ERROR;
    std::unique_ptr<UText, UTextCloser> text(
        utext_openUTF8(nullptr, run.data(), static_cast<std::int64_t>(run.size()), &status));
    if (it) it->setText(text.get(), status);
    if (!it || U_FAILURE(status)) {
        // Without ICU's word breaks a Han or Kana run falls back to character pairs.
        appendWord(run, words);
        return words;
    }
    // With a UTF-8 UText the break positions are byte offsets.
    std::int32_t start = it->first();
    for (std::int32_t end = it->next(); end != icu::BreakIterator::DONE; start = end, end = it->next())
        appendWord(run.substr(static_cast<std::size_t>(start), static_cast<std::size_t>(end - start)), words);
    return words;
}

}  // namespace

bool Stichwortform::betrifft(std::string_view utf8) {
    for (std::int32_t i = 0; i < static_cast<std::int32_t>(utf8.size());) {
        const UChar32 c = next(utf8, i);
        if (c >= 0 && spaceFree(static_cast<char32_t>(c))) return true;
    }
    return false;
}

namespace {

// The character pairs of every Han and Kana run, one space before each.
std::string runPairs(std::string_view utf8) {
    std::string out;
    // Start offsets of the run's characters so far; a scalar that extends the previous one
    // belongs to it.
    std::vector<std::size_t> starts;
    auto flush = [&](std::size_t end) {
        starts.push_back(end);
        for (std::size_t k = 0; k + 2 < starts.size(); ++k) {
            out += ' ';
            out.append(utf8.substr(starts[k], starts[k + 2] - starts[k]));
        }
        starts.clear();
    };
    const auto length = static_cast<std::int32_t>(utf8.size());
    for (std::int32_t i = 0; i < length;) {
        const std::int32_t at = i;
        const UChar32 c = next(utf8, i);
        if (runPaired(c)) {
            starts.push_back(static_cast<std::size_t>(at));
        } else if (c >= 0 && extendsPrevious(c) && !starts.empty()) {
            continue;
        } else if (!starts.empty()) {
            flush(static_cast<std::size_t>(at));
        }
    }
    if (!starts.empty()) flush(utf8.size());
    return out;
}

}  // namespace

namespace {

// The folded form of one scalar, or none when it stays.
std::optional<char32_t> foldedScalar(UChar32 c) {
    // Alef with madda, with hamza above, with hamza below, and the wasla alef.
    if (c == 0x0622 || c == 0x0623 || c == 0x0625 || c == 0x0671) return U'\u0627';
    if (c >= 0x0660 && c <= 0x0669) return U'0' + static_cast<char32_t>(c - 0x0660);
    if (c >= 0x06F0 && c <= 0x06F9) return U'0' + static_cast<char32_t>(c - 0x06F0);
    return std::nullopt;
}

}  // namespace

bool Stichwortform::folds(std::string_view utf8) {
    for (std::int32_t i = 0; i < static_cast<std::int32_t>(utf8.size());)
        if (foldedScalar(next(utf8, i))) return true;
    return false;
}

std::string Stichwortform::folded(std::string_view utf8) {
    if (!folds(utf8)) return std::string(utf8);
    std::string out;
    out.reserve(utf8.size());
    for (std::int32_t i = 0; i < static_cast<std::int32_t>(utf8.size());) {
        const std::int32_t at = i;
        const UChar32 c = next(utf8, i);
        const auto scalar = foldedScalar(c);
        if (!scalar) {
            out.append(utf8.substr(static_cast<std::size_t>(at), static_cast<std::size_t>(i - at)));
        } else if (*scalar < 0x80) {
            out += static_cast<char>(*scalar);
        } else {
            // U+0627: two bytes.
            out += static_cast<char>(0xC0 | (*scalar >> 6));
            out += static_cast<char>(0x80 | (*scalar & 0x3F));
        }
    }
    return out;
}

std::string Stichwortform::fuerIndex(std::string_view utf8) {
    const std::string plain = folded(utf8);
    if (!betrifft(plain)) return plain;
    std::string out = wordForm(plain);
    out += runPairs(plain);
    return out;
}

std::vector<std::string> Stichwortform::searchWords(std::string_view utf8) {
    std::vector<std::string> words = woerter(utf8);
    const std::string pairs = runPairs(utf8);
    for (std::size_t i = 0; i < pairs.size();) {
        std::size_t end = pairs.find(' ', i);
        if (end == std::string::npos) end = pairs.size();
        if (end > i) words.push_back(pairs.substr(i, end - i));
        i = end + 1;
    }
    return words;
}

std::string Stichwortform::wordForm(std::string_view utf8) {
    if (!betrifft(utf8)) return std::string(utf8);
    std::string out;
    out.reserve(utf8.size() + utf8.size() / 2);
    const auto length = static_cast<std::int32_t>(utf8.size());
    std::int32_t i = 0;
    while (i < length) {
        // Text outside runs is copied as it is.
        std::int32_t runStart = i;
        bool inRun = false;
        while (i < length) {
            std::int32_t at = i;
            const UChar32 c = next(utf8, i);
            if (c >= 0 && spaceFree(static_cast<char32_t>(c))) {
                runStart = at;
                inRun = true;
                break;
            }
            out.append(utf8.substr(static_cast<std::size_t>(at), static_cast<std::size_t>(i - at)));
        }
        if (!inRun) break;
        std::int32_t runEnd = i;
        while (i < length) {
            std::int32_t at = i;
            const UChar32 c = next(utf8, i);
            if (c < 0 || !(spaceFree(static_cast<char32_t>(c)) || extendsPrevious(c))) {
                i = at;
                break;
            }
            runEnd = i;
        }
        out += ' ';
        out += segmented(utf8.substr(static_cast<std::size_t>(runStart), static_cast<std::size_t>(runEnd - runStart)));
        out += ' ';
    }
    return out;
}

std::string Stichwortform::alsWortfolge(std::string_view utf8) {
    std::string out;
    for (const auto& word : woerter(utf8)) {
        if (!out.empty()) out += ' ';
        out += word;
    }
    return out;
}

std::vector<std::string> Stichwortform::woerter(std::string_view utf8) {
    const std::string form = wordForm(utf8);
    std::vector<std::string> words;
    std::size_t i = 0;
    while (i < form.size()) {
        std::size_t end = form.find(' ', i);
        if (end == std::string::npos) end = form.size();
        if (end > i) words.push_back(form.substr(i, end - i));
        i = end + 1;
    }
    return words;
}

std::string Stichwortform::withoutForm(std::string_view utf8) {
    if (!betrifft(utf8)) return std::string(utf8);
    struct Scalar {
        std::size_t from, to;
        bool spaceFree;
    };
    std::vector<Scalar> scalars;
    for (std::int32_t i = 0; i < static_cast<std::int32_t>(utf8.size());) {
        const std::int32_t at = i;
        const UChar32 c = next(utf8, i);
        const bool free = c >= 0 && (spaceFree(static_cast<char32_t>(c)) ||
                                     (extendsPrevious(c) && !scalars.empty() && scalars.back().spaceFree));
        scalars.push_back({static_cast<std::size_t>(at), static_cast<std::size_t>(i), free});
    }
    std::string out;
    out.reserve(utf8.size());
    for (std::size_t k = 0; k < scalars.size(); ++k) {
        const auto& s = scalars[k];
        const bool space = s.to - s.from == 1 && utf8[s.from] == ' ';
        if (space && ((k > 0 && scalars[k - 1].spaceFree) || (k + 1 < scalars.size() && scalars[k + 1].spaceFree)))
            continue;
        out.append(utf8.substr(s.from, s.to - s.from));
    }
    return out;
}

}  // namespace kelvane
