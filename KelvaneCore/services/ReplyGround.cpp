#include "KelvaneCore/services/ReplyGround.h"

#include <algorithm>

#include "KelvaneCore/services/TextFolding.h"

#include <climits>

#include <unicode/uchar.h>
#include <unicode/uscript.h>
#include <unicode/unistr.h>

namespace kelvane {

namespace {

bool unspacedScript(UChar32 c) {
    UErrorCode status = U_ZERO_ERROR;
    switch (uscript_getScript(c, &status)) {
        case USCRIPT_HAN:
        case USCRIPT_HIRAGANA:
        case USCRIPT_KATAKANA:
        case USCRIPT_THAI:
        case USCRIPT_LAO:
        case USCRIPT_KHMER:
        case USCRIPT_MYANMAR:
        case USCRIPT_TIBETAN: return true;
        default: return false;
    }
}

// Letters, digits and the marks that belong to them (Devanagari's and Thai's vowel signs), and
// the joiners Persian writes inside a word.
bool wordCharacter(UChar32 c) {
    return u_isalnum(c) || (U_GET_GC_MASK(c) & U_GC_M_MASK) != 0 || c == 0x200C || c == 0x200D;
}

std::size_t characters(const std::string& utf8) {
    std::size_t count = 0;
    for (char c : utf8) count += (static_cast<unsigned char>(c) & 0xC0) != 0x80;
    return count;
}

// The pairs of characters of a run.
std::vector<std::string> pairsOf(const std::string& run) {
    std::vector<std::size_t> starts;
    for (std::size_t i = 0; i < run.size(); ++i)
        if ((static_cast<unsigned char>(run[i]) & 0xC0) != 0x80) starts.push_back(i);
    starts.push_back(run.size());
    std::vector<std::string> out;
    if (starts.size() <= 2) return {run};
    for (std::size_t i = 0; i + 2 < starts.size(); ++i) out.push_back(run.substr(starts[i], starts[i + 2] - starts[i]));
    return out;
}

}  // namespace

std::vector<ReplyGround::Word> ReplyGround::wordsOf(std::string_view text) {
    const std::string canonical = textFolding::caseFolded(text);
    const auto length = static_cast<int32_t>(std::min<std::size_t>(canonical.size(), INT32_MAX));
    const icu::UnicodeString folded = icu::UnicodeString::fromUTF8(icu::StringPiece(canonical.data(), length));
    std::vector<Word> out;
    icu::UnicodeString run;
    bool runUnspaced = false;
    auto close = [&] {
        if (run.isEmpty()) return;
        Word word;
        run.toUTF8String(word.text);
        word.unspaced = runUnspaced;
        out.push_back(std::move(word));
        run.remove();
    };
    for (int32_t i = 0; i < folded.length(); i = folded.moveIndex32(i, 1)) {
        const UChar32 c = folded.char32At(i);
        if (!wordCharacter(c)) {
            close();
            continue;
        }
        // A mark goes with the letter before it; a change between scripts with and without
        // spaces ends a word ("ABC株式会社").
        const bool mark = (U_GET_GC_MASK(c) & U_GC_M_MASK) != 0;
        const bool unspaced = mark ? runUnspaced : unspacedScript(c);
        if (!run.isEmpty() && !mark && unspaced != runUnspaced) close();
        if (run.isEmpty()) runUnspaced = unspaced;
        run.append(c);
    }
    close();
    return out;
}

namespace {

std::string joinedWords(std::string_view text) {
    std::string out;
    for (const auto& word : ReplyGround::wordsOf(text)) out += (out.empty() ? "" : " ") + word.text;
    return out;
}

// Marks that end a piece of a text: punctuation other than the blank, the hyphen, the slash
// and the apostrophe, which stand inside a name ("n/a", "O'Brien").
bool endsAPiece(UChar32 c) {
    if (c == '\n' || c == '\r' || c == '\t') return true;
    if (c == ' ' || c == '-' || c == '/' || c == '\'' || c == 0x2019 || c == '&') return false;
    return u_ispunct(c);
}

}  // namespace

ReplyGround::ReplyGround(std::string_view text) {
    for (auto& word : wordsOf(text)) {
        text_ += word.text;
        text_ += ' ';
        words_.insert(std::move(word.text));
    }
    if (words_.empty()) return;
    const auto length = static_cast<int32_t>(std::min<std::size_t>(text.size(), INT32_MAX));
    const icu::UnicodeString whole = icu::UnicodeString::fromUTF8(icu::StringPiece(text.data(), length));
    int32_t start = 0;
    for (int32_t i = 0; i <= whole.length(); i = i < whole.length() ? whole.moveIndex32(i, 1) : i + 1) {
        if (i < whole.length() && !endsAPiece(whole.char32At(i))) continue;
        std::string piece;
        whole.tempSubStringBetween(start, i).toUTF8String(piece);
        if (auto joined = joinedWords(piece); !joined.empty()) pieces_.insert(std::move(joined));
        start = i < whole.length() ? whole.moveIndex32(i, 1) : i;
    }
}

bool ReplyGround::holdsPhrase(const std::vector<std::string>& words) const {
    if (words.empty()) return false;
    std::string phrase = " ";
    for (const auto& word : words) phrase += word + " ";
    return text_.find(phrase) != std::string::npos;
}

bool ReplyGround::standsAlone(std::string_view value) const {
    const std::string joined = joinedWords(value);
    return !joined.empty() && pieces_.contains(joined);
}

bool ReplyGround::holds(const Word& word) const {
    return word.unspaced ? text_.find(word.text) != std::string::npos : words_.contains(word.text);
}

bool ReplyGround::grounds(std::string_view value) const {
    if (empty()) return false;
    const auto words = wordsOf(value);
    if (words.empty()) return false;
    for (const auto& word : words)
        if (!holds(word)) return false;
    if (words.size() == 1) return true;
    // Words the text holds apart ("no" here, "name" there; every word of "I cannot find the
    // vendor in this document" somewhere in a long contract) are no value it holds: they stand
    // one after the other, where a run written without spaces may go on beyond the value.
    std::string phrase = words.front().unspaced ? "" : " ";
    for (std::size_t i = 0; i < words.size(); ++i) phrase += (i ? " " : "") + words[i].text;
    if (!words.back().unspaced) phrase += ' ';
    return text_.find(phrase) != std::string::npos;
}

ReplyGround::Share ReplyGround::contentShare(std::string_view value) const {
    Share share;
    for (const auto& word : wordsOf(value)) {
        if (word.unspaced) {
            for (const auto& pair : pairsOf(word.text)) {
                ++share.of;
                if (text_.find(pair) != std::string::npos) ++share.held;
            }
            continue;
        }
        const bool number = u_isdigit(static_cast<unsigned char>(word.text[0]));
        if (!number && characters(word.text) < 4) continue;
        ++share.of;
        if (words_.contains(word.text)) ++share.held;
    }
    return share;
}

}  // namespace kelvane
