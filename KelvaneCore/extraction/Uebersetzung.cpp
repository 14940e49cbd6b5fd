/*
 * Translates a text piece by piece through a chat model and works out the target language.
 * uebersetze trims the text, has zerlege cut it at empty lines, sends each piece with the same
 * systemPrompt, checks the reply and rejoins the answers in order. trenne splits a command, asking
 * istSprachname when a lone word could be language or text; vorgabe picks a default by language
 * detection. CoreServices::chatHandler is shared state and must be set before non-empty text is
 * translated.
 */
#include "KelvaneCore/extraction/Uebersetzung.h"

#include "KelvaneCore/extraction/Whitespace.h"
#include "KelvaneCore/extraction/Textschrift.h"
#include "KelvaneCore/services/CoreServices.h"
#include "KelvaneCore/services/ModelReply.h"
#include "KelvaneCore/services/TextEnds.h"
#include "KelvaneCore/services/TextUnits.h"
#include "platform/text/LanguageRecognizer.h"

#include <unicode/brkiter.h>
#include <unicode/locid.h>
#include <unicode/uchar.h>
#include <unicode/unistr.h>
#include <unicode/utf8.h>

#include <array>
#include <memory>

namespace kelvane {

namespace {

// istSprachname expands these codes into names through ICU; a language absent here and from
// otherNames is not recognised.
constexpr std::array<const char*, 29> languageCodes = {"en", "de", "es", "pt", "tr", "fr", "it", "pl", "nl", "sv",
                                                       "da", "nb", "fi", "zh", "ja", "hi", "ar", "vi", "id", "ko",
                                                       "th", "ms", "ru", "uk", "el", "cs", "hu", "ro", "he"};
constexpr std::array<const char*, 7> otherNames = {"英文", "日文", "中文", "德文", "法文", "韩文", "韓文"};

icu::UnicodeString unicode(std::string_view utf8) {
    return icu::UnicodeString::fromUTF8(icu::StringPiece(utf8.data(), static_cast<int32_t>(utf8.size())));
}

std::string utf8(const icu::UnicodeString& text) {
    std::string out;
    text.toUTF8String(out);
    return out;
}

// The root locale keeps comparisons independent of the process locale; under Turkish rules "I"
// would become a dotless "ı".
std::string lower(std::string_view text) {
    icu::UnicodeString u = unicode(text);
    u.toLower(icu::Locale::getRoot());
    return utf8(u);
}

// The first `count` user-perceived characters.
std::string prefixOfCharacters(std::string_view text, std::size_t count) {
    UErrorCode status = U_ZERO_ERROR;
    std::unique_ptr<icu::BreakIterator> iterator(
        icu::BreakIterator::createCharacterInstance(icu::Locale::getRoot(), status));
    if (U_FAILURE(status)) return std::string(text);
    icu::UnicodeString u = unicode(text);
    // The iterator keeps a reference to u, so u must stay alive and unchanged until the last
    // next().
    iterator->setText(u);
    int32_t end = iterator->first();
    for (std::size_t i = 0; i < count; ++i) {
        int32_t next = iterator->next();
        // Text shorter than count ends here and comes back whole.
        if (next == icu::BreakIterator::DONE) break;
        end = next;
    }
    return utf8(u.tempSubString(0, end));
}

template <typename Test>
bool anyScalar(std::string_view text, Test test) {
    const auto* bytes = reinterpret_cast<const std::uint8_t*>(text.data());
    const auto length = static_cast<std::int32_t>(text.size());
    for (std::int32_t i = 0; i < length;) {
        UChar32 c;
        U8_NEXT(bytes, i, length, c);
        // U8_NEXT yields a negative value for malformed bytes; these are skipped and never reach
        // test.
        if (c >= 0 && test(c)) return true;
    }
    return false;
}

std::string languageName(const char* code, const icu::Locale& in) {
    icu::UnicodeString name;
    icu::Locale(code).getDisplayLanguage(in, name);
    return utf8(name);
}

}  // namespace

std::string Uebersetzung::systemPrompt(const std::string& sprache) {
    return "You translate into " + sprache +
           ". Return ONLY the translation – no preface, no explanation, no quotation marks around it.\n\n"
           "Keep the structure: headings stay headings, lists stay lists, line breaks stay where they are. Leave "
           "proper names, product names, company names, file names, code and numbers unchanged. Where a term has an "
           "established form in the target language, use it; where it does not, keep the original and do not invent "
           "one.";
}

std::string Uebersetzung::uebersetze(const std::string& text, const std::string& nach, const Fortschritt& fortschritt) {
    const std::string trimmed = trimmedWhiteSpace(text);
    if (trimmed.empty()) return {};
    const std::vector<std::string> pieces = zerlege(trimmed);
    std::vector<std::string> answers;
    for (std::size_t i = 0; i < pieces.size(); ++i) {
        if (fortschritt) fortschritt(static_cast<int>(i + 1), static_cast<int>(pieces.size()));
        const std::string system = systemPrompt(nach);
        if (!CoreServices::chatHandler) throw CoreServiceError::notConfigured("LLM");
        std::string antwort = CoreServices::chatHandler(system, pieces[i], std::nullopt, "image/jpeg", {});
        // A refusal or a placeholder is no translation, unless the piece itself was one.
        answers.push_back(ModelReply::requireAnswer(antwort, std::nullopt, pieces[i]).text());
    }
    // An exception from any piece discards the earlier answers. The separator is the one zerlege
    // cuts at, so paragraph spacing survives across pieces.
    std::string out;
    for (std::size_t i = 0; i < answers.size(); ++i) {
        if (i) out += "\n\n";
        out += answers[i];
    }
    return out;
}

std::vector<std::string> Uebersetzung::zerlege(const std::string& text) {
    if (graphemeCount(text) <= pieceLength) return {text};
    std::vector<std::string> pieces;
    std::string currentPart;
    std::size_t currentLength = 0;
    // Fills the current piece greedily; the 2 counts the empty line put back between paragraphs.
    // Lengths 1000, 1400 and 200: 1000 + 2 + 1400 = 2402 fits, 2402 + 2 + 200 = 2604 exceeds 2500,
    // so the third paragraph opens a new piece.
    auto take = [&](std::string paragraph) {
        std::size_t length = graphemeCount(paragraph);
        if (currentPart.empty()) {
            currentPart = std::move(paragraph);
            currentLength = length;
        } else if (currentLength + 2 + length > pieceLength) {
            pieces.push_back(std::move(currentPart));
            currentPart = std::move(paragraph);
            currentLength = length;
        } else {
            currentPart += "\n\n";
            currentPart += paragraph;
            currentLength += 2 + length;
        }
    };
    std::size_t start = 0;
    for (;;) {
        std::size_t cut = text.find("\n\n", start);
        if (cut == std::string::npos) {
            take(text.substr(start));
            break;
        }
        take(text.substr(start, cut - start));
        start = cut + 2;
    }
    if (!currentPart.empty()) pieces.push_back(std::move(currentPart));
    return pieces;
}

// Ignores case and tries each code's name in the process locale, in English and in the language
// itself, so "German" and "Deutsch" both match.
bool Uebersetzung::istSprachname(std::string_view wort) {
    const std::string w = lower(wort);
    const icu::Locale& current = icu::Locale::getDefault();
    for (const char* code : languageCodes) {
        for (const icu::Locale& in : {current, icu::Locale::getEnglish(), icu::Locale(code)}) {
            if (lower(languageName(code, in)) == w) return true;
        }
    }
    for (const char* otherName : otherNames) {
        if (w == otherName) return true;
    }
    return false;
}

// Without an acceptable first word the whole trimmed input is text and sprache is empty. "pt-BR
// Hello" gives "pt-BR" and "Hello"; "Hello, world" stays text because of the comma. Just one
// white-space character is consumed, so further ones stay at the start of the text.
Uebersetzung::Befehlsrest Uebersetzung::trenne(std::string_view befehlsrest) {
    const std::string t = trimmedWhiteSpace(befehlsrest);
    if (t.empty()) return {std::nullopt, t};
    // The first white-space scalar (line breaks included) ends the first word.
    const auto* bytes = reinterpret_cast<const std::uint8_t*>(t.data());
    const auto length = static_cast<std::int32_t>(t.size());
    std::int32_t wordEnd = length, restStart = length;
    for (std::int32_t i = 0; i < length;) {
        std::int32_t at = i;
        UChar32 c;
        U8_NEXT(bytes, i, length, c);
        if (c >= 0 && u_isUWhiteSpace(c)) {
            wordEnd = at;
            restStart = i;
            break;
        }
    }
    const std::string w = t.substr(0, static_cast<std::size_t>(wordEnd));
    const bool hasRest = wordEnd < length;
    if (graphemeCount(w) > 12) return {std::nullopt, t};
    if (anyScalar(w, [](UChar32 c) { return c != '-' && u_ispunct(c); })) return {std::nullopt, t};
    if (!hasRest) {
        // In a script without spaces a lone word may be a whole sentence, so it counts as a
        // language only if istSprachname knows it: "英文" does, "你好" is text. A lone word in another
        // script is taken as the language unchecked.
        if (anyScalar(w, [](UChar32 c) { return Textschrift::withoutSpaces(static_cast<char32_t>(c)); }) &&
            !istSprachname(w)) {
            return {std::nullopt, t};
        }
        return {w, ""};
    }
    return {w, t.substr(static_cast<std::size_t>(restStart))};
}

// Compares two-letter prefixes, so "en-US" and "en" agree. With content language "de", German text
// gives "English" and French text gives "German"; an undetected language also falls back to the
// content language.
std::string Uebersetzung::vorgabe(std::string_view text, std::string_view contentLanguage) {
    const std::string a = lower(contentLanguage.substr(0, std::min<std::size_t>(2, contentLanguage.size())));
    // A prefix of 1000 characters bounds the work of detection on long texts.
    auto erkannt = platform::LanguageRecognizer::dominantLanguage(prefixOfCharacters(text, 1000));
    if (erkannt) {
        const std::string d = lower(std::string_view(*erkannt).substr(0, std::min<std::size_t>(2, erkannt->size())));
        if (d == a) return name(a == "en" ? "de" : "en");
    }
    return name(a);
}

std::string Uebersetzung::name(std::string_view codeOderName) {
    const std::string c = lower(trimmedWhiteSpace(codeOderName));
    if (graphemeCount(c) < 4 && !c.empty()) {
        icu::UnicodeString english;
        icu::Locale locale(c.c_str());
        if (!locale.isBogus()) {
            locale.getDisplayLanguage(icu::Locale::getEnglish(), english);
            // ICU returns an unknown code as its own display name; the comparison with c catches
            // that, and the argument then goes back untrimmed in its original case.
            std::string text = utf8(english);
            if (!text.empty() && lower(text) != c) return text;
        }
    }
    return std::string(codeOderName);
}

}  // namespace kelvane
