/*
 * Turns bytes of unknown encoding into UTF-8 text by trying one strict reading after another.
 * erkenne drives the chain: it takes the first reading that decode accepts, and decode refuses the
 * whole input at the first invalid sequence. Charset names, declared or detected, pass through
 * kodierung, which maps them to an ICU converter name so that encodings can be compared. The file
 * reader in lies limits the bytes before erkenne sees them and cuts the text again afterwards.
 * zeichensatz and zeichensatzInHTML only extract a declared name, which a caller can hand to
 * erkenne.
 */
#include "KelvaneCore/extraction/Textkodierung.h"

#include "KelvaneCore/extraction/ScalarReader.h"
#include "KelvaneCore/extraction/TextBudget.h"
#include "KelvaneCore/services/TextFolding.h"
#include "platform/paths/AtomicFile.h"

#include <unicode/regex.h>
#include <unicode/ucnv.h>
#include <unicode/ucsdet.h>
#include <unicode/unistr.h>
#include <unicode/utf16.h>

#include <algorithm>
#include <array>
#include <climits>
#include <iterator>
#include <memory>

namespace kelvane {

namespace {

// Lets the early returns in decode release the converter.
struct ConverterCloser {
    void operator()(UConverter* c) const { ucnv_close(c); }
};
using ConverterPtr = std::unique_ptr<UConverter, ConverterCloser>;

// The match array that icuDetector walks belongs to the detector, so it is valid only until this
// runs.
struct DetectorCloser {
    void operator()(UCharsetDetector* d) const { ucsdet_close(d); }
};
using DetectorPtr = std::unique_ptr<UCharsetDetector, DetectorCloser>;

// Bounds the regex work in zeichensatzInHTML, however long the page is.
constexpr std::size_t kMetaPrefix = 4096;

// The result points into ICU's own alias table and must not be freed; null when the standard lists
// no name for the converter.
const char* standardName(const char* converter, const char* standard) {
    UErrorCode status = U_ZERO_ERROR;
    const char* name = ucnv_getStandardName(converter, standard, &status);
    return U_SUCCESS(status) ? name : nullptr;
}

// The encoding of a converter; named by its preferred MIME name, else its IANA or
// Windows name (windows-874 is known to ICU only under the latter).
Textkodierung::Kodierung fromConverter(const char* converter) {
    const char* name = standardName(converter, "MIME");
    if (!name) name = standardName(converter, "IANA");
    if (!name) name = standardName(converter, "WINDOWS");
    return {name ? name : converter, converter};
}

Textkodierung::Kodierung fixedEncoding(const char* name) {
    auto k = Textkodierung::kodierung(name);
    return k ? *k : Textkodierung::Kodierung{name, name};  // every ICU build has these
}

// In the Windows single-byte code pages no assigned byte stands for a C1 control; ICU
// maps the unassigned ones (0x81, 0x8D, 0x8F, 0x90, 0x9D in windows-1252) to exactly
// those controls, so a strict reading must reject them itself.
bool rejectsControlCharacters(const Textkodierung::Kodierung& k, const UConverter* converter) {
    // Both tests are needed: the prefix leaves out the ISO-8859 pages, where C1 controls are
    // assigned, and the size leaves out multi-byte pages.
    return k.name.rfind("windows-", 0) == 0 && ucnv_getMaxCharSize(converter) == 1;
}

// Appends UTF-16 code units as UTF-8; a lead surrogate at the end of a chunk is kept for
// the next one. Fails on a C1 control when `rejectC1` is set.
bool appendUTF16(std::string& ziel, const UChar* units, int32_t anzahl, UChar& offen, bool rejectC1) {
    int32_t i = 0;
    // A lead surrogate kept from the previous chunk meets its trail here: D83D followed by DE00
    // gives U+1F600. Without a trail it becomes U+FFFD, and units[0] is then read as usual in the
    // loop.
    if (offen != 0) {
        // Leaves offen pending, so that decode still sees it after its last chunk.
        if (anzahl == 0) return true;
        UChar32 c = U16_IS_TRAIL(units[0]) ? U16_GET_SUPPLEMENTARY(offen, units[0]) : 0xFFFD;
        if (U16_IS_TRAIL(units[0])) i = 1;
        ScalarReader::append(ziel, static_cast<char32_t>(c));
        offen = 0;
    }
    while (i < anzahl) {
        if (U16_IS_LEAD(units[i]) && i + 1 == anzahl) {
            offen = units[i];
            return true;
        }
        UChar32 c = 0;
        U16_NEXT(units, i, anzahl, c);
        // The caller drops the whole text on false, including what was already appended. The
        // joined pair above needs no such test, since supplementary scalars start at U+10000.
        if (rejectC1 && c >= 0x80 && c <= 0x9F) return false;
        ScalarReader::append(ziel, static_cast<char32_t>(c));
    }
    return true;
}

std::size_t hiraganaAnzahl(std::string_view text) {
    std::size_t anzahl = 0;
    for (std::size_t i = 0; i < text.size();) {
        const auto s = ScalarReader::lies(text, i);
        if (s.scalar >= 0x3040 && s.scalar <= 0x309F) ++anzahl;
        i += s.length;
    }
    return anzahl;
}

// Plain char may be signed, so bytes such as 0xEF are compared as unsigned char; otherwise they
// would never equal the mark.
bool pathStartsWith(std::string_view bytes, std::initializer_list<unsigned char> marke) {
    if (bytes.size() < marke.size()) return false;
    return std::equal(marke.begin(), marke.end(), bytes.begin(),
                      [](unsigned char m, char b) { return m == static_cast<unsigned char>(b); });
}

bool isTrimChar(char c, std::string_view chars) {
    return chars.find(c) != std::string_view::npos;
}

// The result is a view into s and lives no longer than the caller's buffer.
std::string_view trim(std::string_view s, std::string_view chars) {
    while (!s.empty() && isTrimChar(s.front(), chars)) s.remove_prefix(1);
    while (!s.empty() && isTrimChar(s.back(), chars)) s.remove_suffix(1);
    return s;
}

// Detected names whose text the candidate list reads as a superset.
std::string_view candidateFor(std::string_view erkannt) {
    // Neither ISO name is in kandidaten, so without this mapping icuDetector would skip such a
    // match.
    if (erkannt == "ISO-8859-1") return "windows-1252";
    if (erkannt == "ISO-8859-9") return "windows-1254";
    return erkannt;
}

}  // namespace

// Like its siblings below, built on the first call and valid until the program ends, which lets
// erkenne keep plain references to it in its table of marks.
const Textkodierung::Kodierung& Textkodierung::utf8() {
    static const Kodierung k = fixedEncoding("utf-8");
    return k;
}
const Textkodierung::Kodierung& Textkodierung::utf16LE() {
    static const Kodierung k = fixedEncoding("utf-16le");
    return k;
}
const Textkodierung::Kodierung& Textkodierung::utf16BE() {
    static const Kodierung k = fixedEncoding("utf-16be");
    return k;
}
const Textkodierung::Kodierung& Textkodierung::utf32LE() {
    static const Kodierung k = fixedEncoding("utf-32le");
    return k;
}
const Textkodierung::Kodierung& Textkodierung::utf32BE() {
    static const Kodierung k = fixedEncoding("utf-32be");
    return k;
}
const Textkodierung::Kodierung& Textkodierung::shiftJIS() {
    static const Kodierung k = fixedEncoding("shift_jis");
    return k;
}
const Textkodierung::Kodierung& Textkodierung::windows1252() {
    static const Kodierung k = fixedEncoding("windows-1252");
    return k;
}

const std::vector<Textkodierung::Kodierung>& Textkodierung::kandidaten() {
    // A name that ICU does not know is left out. icuDetector uses the list only to test
    // membership; the order of its attempts comes from ICU's matches.
    static const std::vector<Kodierung> liste = [] {
        static constexpr std::array<const char*, 13> names = {
            "shift_jis",    "euc-jp",       "iso-2022-jp",  "gb18030",      "big5",        "euc-kr",    "windows-1250",
            "windows-1251", "windows-1252", "windows-1254", "windows-1256", "windows-874", "iso-8859-2"};
        std::vector<Kodierung> out;
        for (const char* name : names)
            if (auto k = kodierung(name)) out.push_back(*k);
        return out;
    }();
    return liste;
}

std::optional<Textkodierung::Kodierung> Textkodierung::kodierung(std::string_view name) {
    // A copy rather than a view, because ICU needs a terminated string below.
    const std::string cleaned = textFolding::asciiLowercased(trim(name, " \t\"'"));
    if (cleaned.empty()) return std::nullopt;
    // One alias can mean different converters under different standards, so this order decides
    // which one is taken.
    for (const char* standard : {"IANA", "MIME", "WINDOWS"}) {
        // Reset in each turn: ICU functions do nothing when handed a failed status, so one miss
        // would spoil the remaining lookups.
        UErrorCode status = U_ZERO_ERROR;
        const char* converter = ucnv_getCanonicalName(cleaned.c_str(), standard, &status);
        if (U_SUCCESS(status) && converter && *converter) return fromConverter(converter);
    }
    return std::nullopt;
}

std::optional<std::string> Textkodierung::decode(std::string_view bytes, const Kodierung& kodierung) {
    if (kodierung == utf8()) {
        if (!ScalarReader::istGueltig(bytes)) return std::nullopt;
        return std::string(bytes);
    }
    UErrorCode status = U_ZERO_ERROR;
    ConverterPtr converter(ucnv_open(kodierung.converter.c_str(), &status));
    if (U_FAILURE(status) || !converter) return std::nullopt;
    // By default ICU replaces bad input with a substitute character and reports success. The stop
    // callback turns it into an error, and the fall-through in erkenne rests on that.
    ucnv_setToUCallBack(converter.get(), UCNV_TO_U_CALLBACK_STOP, nullptr, nullptr, nullptr, &status);
    if (U_FAILURE(status)) return std::nullopt;
    const bool rejectC1 = rejectsControlCharacters(kodierung, converter.get());

    std::string text;
    text.reserve(bytes.size());
    std::array<UChar, 4096> buffer;
    const char* source = bytes.data();
    const char* const ende = bytes.data() + bytes.size();
    UChar offen = 0;
    // Streaming, so that input lengths beyond int32 need no special case.
    for (;;) {
        UChar* ziel = buffer.data();
        // A full buffer also counts as a failure status, so without the reset the second call
        // would convert nothing.
        status = U_ZERO_ERROR;
        // source and the converter's state carry over from turn to turn. The flush flag is true
        // because all input is at hand; it makes a sequence broken off at the end an error instead
        // of a wait for more bytes.
        ucnv_toUnicode(converter.get(), &ziel, buffer.data() + buffer.size(), &source, ende, nullptr, true, &status);
        // A full buffer is the one failure that goes on: 10000 characters of one unit each arrive
        // as 4096, 4096 and 1808.
        if (status != U_BUFFER_OVERFLOW_ERROR && U_FAILURE(status)) return std::nullopt;
        if (!appendUTF16(text, buffer.data(), static_cast<int32_t>(ziel - buffer.data()), offen, rejectC1))
            return std::nullopt;
        if (status != U_BUFFER_OVERFLOW_ERROR) break;
    }
    if (offen != 0) return std::nullopt;  // an unpaired lead surrogate is not a strict reading
    return text;
}

std::optional<Textkodierung::Erkannt> Textkodierung::icuDetector(std::string_view bytes,
                                                                 const std::vector<Kodierung>& kandidaten) {
    if (bytes.empty()) return std::nullopt;
    UErrorCode status = U_ZERO_ERROR;
    DetectorPtr detector(ucsdet_open(&status));
    if (U_FAILURE(status) || !detector) return std::nullopt;
    // The detector takes an int32 length, so longer input is judged by its beginning, while decode
    // below still reads all of it.
    const auto length = static_cast<int32_t>(std::min<std::size_t>(bytes.size(), INT32_MAX));
    // The status is checked once, after the next call, because ucsdet_detectAll returns at once if
    // this one has failed.
    ucsdet_setText(detector.get(), bytes.data(), length, &status);
    int32_t anzahl = 0;
    const UCharsetMatch** hit = ucsdet_detectAll(detector.get(), &anzahl, &status);
    if (U_FAILURE(status) || !hit) return std::nullopt;

    // Matches come best first; the first candidate that decodes strictly wins.
    for (int32_t i = 0; i < anzahl; ++i) {
        UErrorCode s = U_ZERO_ERROR;
        const char* name = ucsdet_getName(hit[i], &s);
        if (U_FAILURE(s) || !name) continue;
        auto k = kodierung(candidateFor(name));
        if (!k || std::find(kandidaten.begin(), kandidaten.end(), *k) == kandidaten.end()) continue;
        // Nothing can be lost here, as decode returns either the complete text or nothing.
        if (auto text = decode(bytes, *k)) return Erkannt{*k, std::move(*text), false};
    }
    return std::nullopt;
}

Textkodierung::Ergebnis Textkodierung::erkenne(std::string_view bytes, const std::optional<std::string>& angegeben) {
    return erkenne(bytes, angegeben, &icuDetector);
}

Textkodierung::Ergebnis Textkodierung::erkenne(std::string_view bytes, const std::optional<std::string>& angegeben,
                                               const Detector& detector) {
    if (bytes.empty()) return {"", utf8()};

    struct Marke {
        std::initializer_list<unsigned char> bytes;
        const Kodierung& kodierung;
    };
    // UTF-32LE before UTF-16LE: FF FE 00 00 also begins with FF FE.
    const Marke marks[] = {
        {{0xEF, 0xBB, 0xBF}, utf8()},
        {{0xFF, 0xFE, 0x00, 0x00}, utf32LE()},
        {{0x00, 0x00, 0xFE, 0xFF}, utf32BE()},
        {{0xFF, 0xFE}, utf16LE()},
        {{0xFE, 0xFF}, utf16BE()},
    };
    for (const auto& marke : marks) {
        // The bytes after a mark must decode too, or the search goes on. FF FE 00 00 41 00 leaves
        // two bytes, too few for UTF-32LE, and is then read as UTF-16LE: a NUL and "A". If no mark
        // works, the later steps see the bytes with the mark still in front.
        if (!pathStartsWith(bytes, marke.bytes)) continue;
        if (auto text = decode(bytes.substr(marke.bytes.size()), marke.kodierung))
            return {std::move(*text), marke.kodierung};
    }

    // Asked before the UTF-8 check because a 7-bit encoding such as ISO-2022-JP is also valid
    // UTF-8 and would come out as raw escape sequences.
    if (angegeben) {
        if (auto k = kodierung(*angegeben)) {
            if (auto text = decode(bytes, *k)) return {std::move(*text), *k};
        }
    }

    // Pure ASCII ends here as well, so the detector gets only bytes that are not UTF-8.
    if (ScalarReader::istGueltig(bytes)) return {std::string(bytes), utf8()};

    // An empty std::function skips detection; calling it would throw.
    if (detector) {
        std::optional<Erkannt> erkannt;
        try {
            erkannt = detector(bytes, kandidaten());
        } catch (...) {
            erkannt.reset();  // a failing detector is a detection that does not count
        }
        // A supplied detector can report a lossy text or leave the converter empty; both count as
        // no detection.
        if (erkannt && !erkannt->lossy && !erkannt->kodierung.converter.empty()) {
            if (erkannt->kodierung == shiftJIS()) return {std::move(erkannt->text), shiftJIS()};
            // Overrules the detector when the same bytes also read strictly as Shift_JIS and give
            // at least three hiragana. Their byte pairs, 82 9F onwards, are valid in gb18030 too,
            // so a strict decode alone cannot tell the two apart.
            if (auto sjis = decode(bytes, shiftJIS()); sjis && hiraganaAnzahl(*sjis) >= 3)
                return {std::move(*sjis), shiftJIS()};
            return {std::move(erkannt->text), erkannt->kodierung};
        }
    }

    // An input with the byte 0x81, for example, fails even here and goes to the repair below,
    // which reports UTF-8.
    if (auto text = decode(bytes, windows1252())) return {std::move(*text), windows1252()};

    return {ScalarReader::repaired(bytes), utf8()};
}

std::string Textkodierung::lies(std::string_view bytes, const std::optional<std::string>& angegeben) {
    return erkenne(bytes, angegeben).text;
}

std::optional<std::string> Textkodierung::lies(const std::filesystem::path& datei) {
    std::error_code fehler;
    // With an error code this overload does not throw; a missing file gives false and is left to
    // the read below.
    if (std::filesystem::is_directory(datei, fehler)) return std::nullopt;
    // Never more than the budget is read, so a file of any size costs the same memory; the
    // byte after it tells whether the file goes on.
    std::optional<std::string> read = platform::AtomicFile::readPrefix(datei, textbudget::maximumTextBytes + 1);
    if (!read) return std::nullopt;
    std::string bytes = std::move(*read);
    // A file of exactly 8388608 bytes is not cut; one more byte makes it so.
    bool cut = bytes.size() > textbudget::maximumTextBytes;
    if (cut) {
        bytes.pop_back();
        // A character split at the budget's end would make the bytes no UTF-8 (or, at an
        // odd end, no UTF-16) and so read in another encoding.
        const bool utf16 = bytes.starts_with("\xFF\xFE") || bytes.starts_with("\xFE\xFF");
        if (utf16) {
            if (bytes.size() % 2 != 0) bytes.pop_back();
        } else {
            // Steps back over at most three continuation bytes to the byte that should lead them.
            // An end of E2 82 has one following byte where E2 announces a length of 3, so both go;
            // E2 82 AC is complete and stays. Text in another encoding runs through the same test
            // and loses three bytes at most.
            std::size_t lead = bytes.size();
            std::size_t following = 0;
            while (lead > 0 && following < 3 && (static_cast<unsigned char>(bytes[lead - 1]) & 0xC0) == 0x80) {
                --lead;
                ++following;
            }
            if (lead > 0) {
                const auto c = static_cast<unsigned char>(bytes[lead - 1]);
                const std::size_t length = c >= 0xF0 ? 4 : c >= 0xE0 ? 3 : c >= 0xC0 ? 2 : 1;
                if (length > 1 && following + 1 < length) bytes.resize(lead - 1);
            }
        }
    }
    std::string text = erkenne(bytes).text;
    std::string().swap(bytes);  // its room goes; assigning an empty text would keep it
    // Decoding can lengthen the text: the windows-1252 byte 80 becomes the three bytes E2 82 AC.
    // The call stands left of the || so that it runs even when the bytes were already cut.
    cut = textbudget::cut(text) || cut;
    if (cut) textbudget::logCut(datei, text.size());
    return text;
}

std::optional<std::string> Textkodierung::zeichensatz(const std::optional<std::string>& contentType) {
    if (!contentType) return std::nullopt;
    std::string_view rest = *contentType;
    while (!rest.empty()) {
        // In text/html; charset="UTF-8" the first piece has no equals sign and is passed over; the
        // second gives UTF-8.
        const auto semicolon = rest.find(';');
        const std::string_view parameter = rest.substr(0, semicolon);
        rest = semicolon == std::string_view::npos ? std::string_view{} : rest.substr(semicolon + 1);
        if (parameter.empty()) continue;

        std::vector<std::string_view> teile;
        const auto gleich = parameter.find('=');
        if (gleich == std::string_view::npos) {
            teile.push_back(parameter);
        } else {
            // Empty halves are not stored, so "charset=" and "=utf-8" yield one part and the
            // search moves on to the next parameter.
            if (gleich > 0) teile.push_back(parameter.substr(0, gleich));
            if (gleich + 1 < parameter.size()) teile.push_back(parameter.substr(gleich + 1));
        }
        if (teile.size() != 2) continue;
        if (textFolding::asciiLowercased(trim(teile[0], " \t")) != "charset") continue;
        // The inner trim strips blanks outside the quotes, the outer one the quotes and the blanks
        // inside them.
        const std::string_view wert = trim(trim(teile[1], " \t"), "\"' ");
        // A value of only quotes or blanks ends the search, unlike a missing one.
        if (wert.empty()) return std::nullopt;
        return std::string(wert);
    }
    return std::nullopt;
}

std::optional<std::string> Textkodierung::zeichensatzInHTML(std::string_view html) {
    // The page's encoding is still unknown and the prefix may end inside a character, so it is
    // made valid UTF-8 first. The tag and the charset name are ASCII.
    const std::string prefix = ScalarReader::repaired(html.substr(0, std::min(html.size(), kMetaPrefix)));
    // ICU's engine, not std::regex: no recursion that grows with the input. A compiled
    // pattern may hand out matchers on several threads at once.
    static const std::unique_ptr<icu::RegexPattern> muster = [] {
        UErrorCode s = U_ZERO_ERROR;
        std::unique_ptr<icu::RegexPattern> p(icu::RegexPattern::compile(
            icu::UnicodeString::fromUTF8(R"(<meta[^>]*charset\s*=\s*["']?\s*([A-Za-z0-9_\-:.]+))"),
            UREGEX_CASE_INSENSITIVE, s));
        return U_SUCCESS(s) ? std::move(p) : nullptr;
    }();
    // A pattern that failed to compile stays null for good, and each call then finds nothing.
    if (!muster) return std::nullopt;
    UErrorCode status = U_ZERO_ERROR;
    // The matcher refers to this string without copying it, so it must outlive the matcher.
    const icu::UnicodeString text = icu::UnicodeString::fromUTF8(prefix);
    std::unique_ptr<icu::RegexMatcher> matcher(muster->matcher(text, status));
    if (U_FAILURE(status) || !matcher) return std::nullopt;
    // The first match counts. Both <meta charset=utf-8> and a content attribute holding
    // "text/html; charset=utf-8" fit, since the pattern may cross anything but the tag's end.
    if (!matcher->find(status) || U_FAILURE(status)) return std::nullopt;
    const icu::UnicodeString name = matcher->group(1, status);
    if (U_FAILURE(status) || name.isEmpty()) return std::nullopt;
    std::string out;
    name.toUTF8String(out);
    return out;
}

}  // namespace kelvane
