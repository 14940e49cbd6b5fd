// The names every entry point that takes a name is tried with, and what each must become: the
// API's routes, the window's sheets and the folder pass share this one table, so a name is
// refused or kept the same way wherever it is given or found.
#pragma once

#include "KelvaneCore/services/GivenName.h"
#include "KelvaneCore/services/TextEnds.h"

#include <optional>
#include <string_view>
#include <string>
#include <vector>

namespace kelvane::testing {

struct NameInput {
    std::string label;
    std::string given;
    //! What a document's or a folder's name becomes; none when it is refused.
    std::optional<std::string> kept;
    //! Whether JSON can carry it (a byte that is not UTF-8 cannot).
    bool inJSON = true;
    //! What a store's, tag's, question's or smart folder's name becomes, where that differs.
    std::optional<std::optional<std::string>> asLabel = std::nullopt;
    //! What an answer or a note becomes, where that differs from a label.
    std::optional<std::optional<std::string>> asText = std::nullopt;
    //! Whether a file can be named so on disk, and what its document is then stored as (none:
    //! it is left out); it is shown by its shown form.
    bool onDisk = true;
    std::optional<std::string> found = std::nullopt;
    //! Refused for a document or folder in a store kept in a folder on disk.
    bool hiddenOnDisk = false;

    //! What it becomes as a `kind`'s name.
    std::optional<std::string> keptAs(givenname::NameKind kind) const {
        using K = givenname::NameKind;
        const bool file = kind == K::document || kind == K::folder;
        const bool text = kind == K::answer || kind == K::note;
        std::optional<std::string> out = file ? kept : asLabel.value_or(kept);
        if (text && asText) out = *asText;
        // A text is kept whole, with invisible characters at its ends; a chat's title is a label.
        if (out && text) out = trimmedWhiteSpace(given);
        return out;
    }
};

inline std::string longName(std::size_t characters) {
    return std::string(characters - 4, 'N') + ".txt";
}

inline std::string twoByteLetters(std::size_t n) {
    std::string out;
    for (std::size_t i = 0; i < n; ++i) out += "\xC3\xA9";
    return out;
}

inline std::string threeByteLetters(std::size_t n) {
    std::string out;
    for (std::size_t i = 0; i < n; ++i) out += "\xE6\x96\x87";
    return out;
}

inline std::string repeated(std::string_view text, std::size_t n) {
    std::string out;
    for (std::size_t i = 0; i < n; ++i) out += text;
    return out;
}

// Characters a reader sees as one, of several code points each.
inline constexpr std::string_view family = "\U0001F468\u200D\U0001F469\u200D\U0001F467";  // 18 bytes
inline constexpr std::string_view hangulDecomposed = "\u1112\u1161\u11AB";                // 9 bytes
inline constexpr std::string_view fiveMarks = "e\u0301\u0301\u0301\u0301\u0301";          // 11 bytes
inline constexpr std::string_view thaiCluster = "\u0E01\u0E35\u0E48";                     // 9 bytes
inline constexpr std::string_view flag = "\U0001F1E9\U0001F1EA";                          // 8 bytes

inline const std::vector<NameInput>& nameInputs() {
    static const std::vector<NameInput> inputs = [] {
        const std::optional<std::string> refused;
        std::vector<NameInput> rows = {
            {"spaces", "   ", refused},
            {"a tab", "\t", refused},
            {"CRLF", "\r\n", refused},
            {"line separator", "\xE2\x80\xA8", refused},
            {"no-break space", "\xC2\xA0", refused},
            {"ideographic space", "\xE3\x80\x80", refused},
            {"zero-width space", "\xE2\x80\x8B", refused},
            {"byte order mark", "\xEF\xBB\xBF", refused},
            {"right-to-left mark", "\xE2\x80\x8F", refused},
            {"spaces and a tab", " \t ", refused},
            {"surrounding spaces", " x .txt ", "x .txt"},
            {"a slash", "a/b.txt", refused, true, "a/b.txt"},
            {"a backslash", "a\\b.txt", refused, true, "a\\b.txt"},
            {"NUL", std::string("a\0b.txt", 7), refused},
            {"C0 control",
             "a\x01"
             "b.txt",
             refused},
            {"a tab inside", "a\tb.txt", refused, true, std::nullopt, std::optional<std::string>("a\tb.txt")},
            {"a line break inside", "a\nb.txt", refused, true, std::nullopt, std::optional<std::string>("a\nb.txt")},
            {"C1 control",
             "a\xC2\x9B"
             "b.txt",
             refused},
            {"DEL",
             "a\x7F"
             "b.txt",
             refused},
            {"right-to-left override", "inv\xE2\x80\xAEtxt.exe", refused, true, std::nullopt,
             std::optional<std::string>("inv\xE2\x80\xAEtxt.exe")},
            {"left-to-right isolate",
             "a\xE2\x81\xA6"
             "b.txt",
             refused, true, std::nullopt,
             std::optional<std::string>("a\xE2\x81\xA6"
                                        "b.txt")},
            {"a point", ".", refused, true, "."},
            {"two points", "..", refused, true, ".."},
            {"a leading point", ".my notes.txt", ".my notes.txt"},
            {"300 characters", longName(300), std::string(251, 'N') + ".txt"},
            {"150,000 characters", longName(150000), std::string(251, 'N') + ".txt"},
            {"two-byte letters at the cut", twoByteLetters(200) + ".txt", twoByteLetters(125) + ".txt"},
            {"quotes", "it's a \"quoted\" name.txt", "it's a \"quoted\" name.txt"},
            {"invalid byte", "r\xE8gle.txt", "r\xE8gle.txt", false},
            {"an escape's look", "a%01b.txt", "a%01b.txt"},
            {"an invalid byte's look", "r%E8gle.txt", "r%E8gle.txt"},
            {"a line separator inside",
             "a\xE2\x80\xA8"
             "b.txt",
             refused, true, std::nullopt,
             std::optional<std::string>("a\xE2\x80\xA8"
                                        "b.txt")},
            {"a leading byte order mark", "\xEF\xBB\xBFlead.txt", "lead.txt"},
            {"a trailing no-break space", "q.txt\xC2\xA0", "q.txt"},
            {"trailing points", "report.txt..", "report.txt", true, std::optional<std::string>("report.txt..")},
            {"a device name", "NUL.txt", "NUL.txt"},
            {"decomposed", "cafe\xCC\x81.txt", "cafe\xCC\x81.txt"},
            {"three-byte letters at the cut", threeByteLetters(86) + ".txt", threeByteLetters(83) + ".txt"},
            {"one letter fewer at the cut", threeByteLetters(85) + ".txt", threeByteLetters(83) + ".txt"},
            {"a backslash's look", "a%5Cb.txt", "a%5Cb.txt"},
            {"composed", "caf\xC3\xA9.txt", "caf\xC3\xA9.txt"},
            {"a trailing point", "a.", "a", true, std::optional<std::string>("a.")},
            {"a point after the extension", "report.txt.", "report.txt", true,
             std::optional<std::string>("report.txt.")},
            {"a device name alone", "CON", "CON"},
            // Blank before the extension is blank: no name of its own to list.
            {"spaces before the extension", "   .txt", refused, true, std::optional<std::string>(".txt")},
            {"a word joiner before the extension", "\u2060.txt", refused, true, std::optional<std::string>(".txt")},
            {"a soft hyphen before the extension", "\u00AD.txt", refused, true,
             std::optional<std::string>("\u00AD.txt")},
            {"a grapheme joiner before the extension", "\u034F.txt", refused, true,
             std::optional<std::string>("\u034F.txt")},
            {"Hangul fillers before the extension", "\u3164\u115F\uFFA0.txt", refused, true,
             std::optional<std::string>("\u3164\u115F\uFFA0.txt")},
            // The cut ends between characters as a reader sees them, never inside one.
            {"joined emoji at the cut", repeated(family, 20) + ".txt", repeated(family, 13) + ".txt"},
            {"decomposed Hangul at the cut", repeated(hangulDecomposed, 40) + ".txt",
             repeated(hangulDecomposed, 27) + ".txt"},
            {"a letter with five marks at the cut", repeated(fiveMarks, 30) + ".txt", repeated(fiveMarks, 22) + ".txt"},
            {"a Thai cluster at the cut", repeated(thaiCluster, 40) + ".txt", repeated(thaiCluster, 27) + ".txt"},
            {"flags at the cut", "xxxx" + repeated(flag, 40) + ".txt", "xxxx" + repeated(flag, 30) + ".txt"},
        };
        for (auto& row : rows) {
            const std::string& g = row.given;
            // What a file system takes: one component of at most 255 bytes.
            row.onDisk = g.find('/') == std::string::npos && g.find('\0') == std::string::npos && g != "." &&
                         g != ".." && g.size() <= 255 && !g.starts_with('.');
            row.found = givenname::isBlank(g) ? std::nullopt : std::optional(g);
            row.hiddenOnDisk = trimmedWhiteSpace(g).starts_with('.') && row.kept;
        }
        return rows;
    }();
    return inputs;
}

//! Two spellings of one name, canonically equivalent: every way in takes them as one name in
//! either order, and keeps the one given.
struct Spellings {
    std::string label;
    std::string one;
    std::string other;
};

inline const std::vector<Spellings>& equivalentSpellings() {
    static const std::vector<Spellings> rows = {
        {"composed and decomposed", "caf\u00E9.txt", "cafe\u0301.txt"},
        {"KELVIN SIGN", "\u212Aelvin.txt", "Kelvin.txt"},
        {"OHM SIGN", "\u2126m.txt", "\u03A9m.txt"},
        {"Greek oxia and tonos", "\u1F71lpha.txt", "\u03AClpha.txt"},
        {"Devanagari qa and ka with nukta", "\u0958.txt", "\u0915\u093C.txt"},
        {"partly composed Vietnamese", "vi\u00EA\u0323t.txt", "vi\u1EC7t.txt"},
        {"Hangul LV and T", "\uAC00\u11A8.txt", "\uAC01.txt"},
    };
    return rows;
}

}  // namespace kelvane::testing
