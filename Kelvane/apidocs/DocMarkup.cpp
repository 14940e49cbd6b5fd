/*
 * Turns documentation markup into lines with style runs. splitParagraphs cuts a text into
 * paragraphs and lines, and formatiert takes one line, gives each code unit a style from the
 * inline markup, adds the code look to quoted names and request paths, and folds equal neighbours
 * into runs. perCharacter undoes that folding. Offsets refer to the text after the markup was
 * parsed, not to the source line.
 */
#include "Kelvane/apidocs/DocMarkup.h"

#include "KelvaneCore/views/InlineMarkdown.h"

#include <unicode/regex.h>
#include <unicode/unistr.h>

#include <memory>

namespace kelvane::apidocs {

namespace {

std::unique_ptr<icu::RegexPattern> compile(const char16_t* source) {
    UErrorCode status = U_ZERO_ERROR;
    UParseError error;
    std::unique_ptr<icu::RegexPattern> pattern(
        icu::RegexPattern::compile(icu::UnicodeString(source), 0, error, status));
    if (U_FAILURE(status)) return nullptr;
    return pattern;
}

// The first pattern takes quoted words without blanks, so "text" matches and "a b" does not. The
// second takes a request path with an optional method before it; its lookbehind wants the line
// start, whitespace or an opening bracket, so the /ask in a/ask is left alone. A pattern that
// fails to compile stays as null and is passed over in formatiert.
const std::vector<std::unique_ptr<icu::RegexPattern>>& patterns() {
    static const std::vector<std::unique_ptr<icu::RegexPattern>> compiled = [] {
        std::vector<std::unique_ptr<icu::RegexPattern>> list;
        list.push_back(compile(u"\"[A-Za-z0-9_?=./<>\u2026:-]+\""));
        list.push_back(
            compile(u"(?<=^|[\\s(])(?:GET|POST|PUT|PATCH|DELETE)? "
                    u"?/(?:admin|v1|ask|process|extract|ocr|prompt|summarize|translate|clip|mail-draft|"
                    u"draft-reply|ping|health)[\\w/<>.?=&\u2026-]*"));
        return list;
    }();
    return compiled;
}

bool startsWith(std::u16string_view text, std::u16string_view prefix) {
    return text.size() >= prefix.size() && text.substr(0, prefix.size()) == prefix;
}

}  // namespace

// Empty text gives one paragraph with one empty line. For "a", an empty line, "- b" and "c" the
// result is two paragraphs: a alone, then b as a list item without its marker and c as a plain
// line. The lines are copies, so the result may outlive text.
std::vector<std::vector<DocMarkup::Zeile>> DocMarkup::splitParagraphs(std::u16string_view text) {
    std::vector<std::u16string_view> paragraphs;
    std::size_t from = 0;
    while (true) {
        const auto at = text.find(u"\n\n", from);
        if (at == std::u16string_view::npos) {
            paragraphs.push_back(text.substr(from));
            break;
        }
        paragraphs.push_back(text.substr(from, at - from));
        // Skips exactly two line breaks; a third one starts the next paragraph with an empty line.
        from = at + 2;
    }
    std::vector<std::vector<Zeile>> result;
    for (const auto paragraph : paragraphs) {
        std::vector<Zeile> lines;
        std::size_t start = 0;
        while (true) {
            const auto at = paragraph.find(u'\n', start);
            const auto line =
                paragraph.substr(start, at == std::u16string_view::npos ? std::u16string_view::npos : at - start);
            if (startsWith(line, u"- "))
                lines.push_back({true, std::u16string(line.substr(2))});
            else
                lines.push_back({false, std::u16string(line)});
            if (at == std::u16string_view::npos) break;
            start = at + 1;
        }
        result.push_back(std::move(lines));
    }
    return result;
}

bool DocMarkup::opensInBrowser(std::u16string_view target) {
    auto lower = std::u16string(target.substr(0, 8));
    for (auto& c : lower)
        if (c >= u'A' && c <= u'Z') c = static_cast<char16_t>(c + 32);
    return startsWith(lower, u"http://") || startsWith(lower, u"https://");
}

DocMarkup::Formatiert DocMarkup::formatiert(std::u16string_view line) {
    Formatiert result;
    std::vector<Style> chars;
    if (const auto parsed = InlineMarkdown::tokenize(line)) {
        result.text = parsed->text;
        chars.resize(result.text.size());
        for (const auto& run : parsed->runs) {
            Style style;
            // Code beats strong: text that is both gets the code look and neither bold nor the
            // strong colour.
            if (run.intents & InlineMarkdown::code) {
                style.codeFont = style.codeColour = style.codeBackground = true;
            } else if (run.intents & InlineMarkdown::strong) {
                style.strongColour = true;
            }
            if ((run.intents & InlineMarkdown::strong) && !(run.intents & InlineMarkdown::code)) style.bold = true;
            if (run.intents & InlineMarkdown::emphasis) style.italic = true;
            if (run.intents & InlineMarkdown::strikethrough) style.strikethrough = true;
            // Other targets are dropped and their text stays as ordinary text.
            if ((run.intents & InlineMarkdown::link) && opensInBrowser(run.target)) style.link = run.target;
            for (std::size_t i = run.start; i < run.start + run.length; ++i) chars[i] = style;
        }
    } else {
        // A line that cannot be parsed is shown as typed, without markup styles.
        result.text = std::u16string(line);
        chars.resize(result.text.size());
    }
    // Shares the buffer of result.text, which must not change while the matchers run.
    const icu::UnicodeString plain(false, result.text.data(), static_cast<int32_t>(result.text.size()));
    for (const auto& pattern : patterns()) {
        if (!pattern) continue;
        UErrorCode status = U_ZERO_ERROR;
        std::unique_ptr<icu::RegexMatcher> matcher(pattern->matcher(plain, status));
        if (U_FAILURE(status) || !matcher) continue;
        while (matcher->find(status) && U_SUCCESS(status)) {
            const int32_t start = matcher->start(status);
            const int32_t end = matcher->end(status);
            if (U_FAILURE(status) || start < 0 || end < start || static_cast<std::size_t>(end) > chars.size()) {
                status = U_ZERO_ERROR;
                continue;
            }
            for (auto i = static_cast<std::size_t>(start); i < static_cast<std::size_t>(end); ++i)
                chars[i].codeFont = chars[i].codeColour = true;
        }
    }
    for (std::size_t i = 0; i < chars.size(); ++i) {
        // Extends the last run while the style stays the same. If the parser leaves "see /ping
        // now" unchanged, the runs are 0 to 3 plain, 4 to 8 code and 9 to 12 plain.
        if (!result.runs.empty() && result.runs.back().style == chars[i])
            ++result.runs.back().length;
        else
            result.runs.push_back({i, 1, chars[i]});
    }
    return result;
}

std::vector<DocMarkup::Style> DocMarkup::perCharacter(const Formatiert& line) {
    std::vector<Style> chars(line.text.size());
    // Units that no run covers keep the default style, and a run reaching past the text is cut at
    // its end.
    for (const auto& lauf : line.runs)
        for (std::size_t i = lauf.start; i < lauf.start + lauf.length && i < chars.size(); ++i) chars[i] = lauf.style;
    return chars;
}

}  // namespace kelvane::apidocs
