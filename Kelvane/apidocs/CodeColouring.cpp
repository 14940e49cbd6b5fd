/*
 * Colours code by table: each language has a list of patterns, spans runs them one after the other
 * over the whole text and collects the hits, and eingefaerbt paints those hits onto one entry per
 * code unit. Position in the table is therefore priority, because a later hit paints over an
 * earlier one. The compiled patterns are built once and shared between calls, while the matcher,
 * which carries the search state, is made anew for each pattern and call.
 */
#include "Kelvane/apidocs/CodeColouring.h"

#include <unicode/regex.h>
#include <unicode/unistr.h>

#include <memory>

namespace kelvane::apidocs {

namespace {

using Color = CodeColouring::Color;

struct Rule {
    const char16_t* pattern;
    Color color;
    bool semibold;
};

const std::vector<Rule>& rules(CodeColouring::Sprache sprache) {
    // Strings come after flags, methods and addresses so that quoted text ends up in one colour,
    // and the JSON key rule follows to take keys back out. For the nine units '{"a":1}' the
    // single-quote rule paints 0 to 8 as a string, then the key rule repaints 2 to 4.
    static const std::vector<Rule> curl{
        {u"^\\s*curl\\b", Color::schluessel, true},
        {u"(?<=\\s)--?[A-Za-z][\\w-]*", Color::schalter, false},
        {u"\\b(GET|POST|PUT|PATCH|DELETE)\\b", Color::variable, true},
        {u"https?://[^\\s\"']+", Color::adresse, false},
        {u"\"(?:[^\"\\\\]|\\\\.)*\"", Color::zeichenkette, false},
        {u"'(?:[^'\\\\]|\\\\.)*'", Color::zeichenkette, false},
        {u"\"[A-Za-z_][\\w.-]*\"(?=\\s*:)", Color::schluessel, false},
        {u"\\\\$", Color::secondary, false},
    };
    // Variables and brackets come after strings here, so $x inside a quoted text still gets the
    // variable colour.
    static const std::vector<Rule> filemaker{
        {u"^(Set Variable|Insert from URL|Set Field|Set Error Capture|If|Else|End If|Exit Script|Show Custom "
         u"Dialog|Perform Script)\\b",
         Color::schluessel, true},
        {u"\\b(Value|Target|cURL options|Select|No dialog|With dialog|Result)\\b:?", Color::schalter, false},
        {u"\\b(JSONSetElement|JSONGetElement|JSONFormatElements|JSONString|JSONNumber|JSONObject|JSONArray|"
         u"JSONBoolean|JSONNull|Base64Encode|Base64Decode|Substitute|GetAsText|List)\\b",
         Color::adresse, false},
        {u"\"(?:[^\"\\\\]|\\\\.)*\"", Color::zeichenkette, false},
        {u"\\$\\$?[A-Za-z_]\\w*", Color::variable, true},
        {u"[\\[\\];]", Color::secondary, false},
    };
    return sprache == CodeColouring::Sprache::curl ? curl : filemaker;
}

struct Compiled {
    std::unique_ptr<icu::RegexPattern> pattern;  // null: did not compile, skipped
    Color color;
    bool semibold;
};

std::vector<Compiled> compile(CodeColouring::Sprache sprache) {
    std::vector<Compiled> compiled;
    for (const auto& rule : rules(sprache)) {
        UErrorCode status = U_ZERO_ERROR;
        UParseError error;
        // Without the multi-line flag ^ and $ would match only at the ends of the whole text, and
        // a script step or curl command on a later line would stay uncoloured.
        std::unique_ptr<icu::RegexPattern> pattern(
            icu::RegexPattern::compile(icu::UnicodeString(rule.pattern), UREGEX_MULTILINE, error, status));
        if (U_FAILURE(status)) pattern.reset();
        compiled.push_back({std::move(pattern), rule.color, rule.semibold});
    }
    return compiled;
}

const std::vector<Compiled>& compiled(CodeColouring::Sprache sprache) {
    static const std::vector<Compiled> curl = compile(CodeColouring::Sprache::curl);
    static const std::vector<Compiled> filemaker = compile(CodeColouring::Sprache::filemaker);
    return sprache == CodeColouring::Sprache::curl ? curl : filemaker;
}

}  // namespace

std::vector<CodeColouring::Span> CodeColouring::spans(std::u16string_view code, Sprache sprache) {
    std::vector<Span> found;
    // Aliases the caller's buffer instead of copying it, so code must stay alive and unchanged
    // until the matchers are done.
    const icu::UnicodeString text(false, code.data(), static_cast<int32_t>(code.size()));
    for (const auto& rule : compiled(sprache)) {
        if (!rule.pattern) continue;
        UErrorCode status = U_ZERO_ERROR;
        std::unique_ptr<icu::RegexMatcher> matcher(rule.pattern->matcher(text, status));
        if (U_FAILURE(status) || !matcher) continue;
        while (matcher->find(status) && U_SUCCESS(status)) {
            const int32_t start = matcher->start(status);
            const int32_t end = matcher->end(status);
            if (U_FAILURE(status) || start < 0 || end < start || static_cast<std::size_t>(end) > code.size()) {
                status = U_ZERO_ERROR;
                continue;
            }
            // Empty matches colour nothing and are dropped.
            if (end > start)
                found.push_back({static_cast<std::size_t>(start), static_cast<std::size_t>(end - start), rule.color,
                                 rule.semibold});
        }
    }
    return found;
}

std::vector<CodeColouring::Char> CodeColouring::eingefaerbt(std::u16string_view code, Sprache sprache) {
    std::vector<Char> chars(code.size());
    for (const auto& span : spans(code, sprache)) {
        for (std::size_t i = span.start; i < span.start + span.length; ++i) {
            chars[i].color = span.color;
            // Set but never cleared: a POST inside quotes takes the string colour from the later
            // rule and stays semibold.
            if (span.semibold) chars[i].semibold = true;
        }
    }
    return chars;
}

std::array<double, 3> CodeColouring::rgb(Color color) {
    switch (color) {
        case Color::zeichenkette: return {0.77, 0.10, 0.09};
        case Color::schluessel: return {0.11, 0.36, 0.75};
        case Color::schalter: return {0.12, 0.50, 0.47};
        case Color::variable: return {0.55, 0.18, 0.62};
        case Color::adresse: return {0.00, 0.45, 0.70};
        // Has no fixed value of its own; the mid grey below only keeps the function total.
        case Color::secondary: break;
    }
    return {0.5, 0.5, 0.5};
}

}  // namespace kelvane::apidocs
