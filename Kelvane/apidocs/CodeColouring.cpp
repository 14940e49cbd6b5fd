#include "Kelvane/apidocs/CodeColouring.h"

#include <unicode/regex.h>
#include <unicode/unistr.h>

#include <memory>

namespace kelvane::apidocs {

namespace {

using Farbe = CodeColouring::Farbe;

struct Rule {
    const char16_t* pattern;
    Farbe farbe;
    bool semibold;
};

const std::vector<Rule>& rules(CodeColouring::Sprache sprache) {
    static const std::vector<Rule> curl{
        {u"^\\s*curl\\b", Farbe::schluessel, true},
        {u"(?<=\\s)--?[A-Za-z][\\w-]*", Farbe::schalter, false},
        {u"\\b(GET|POST|PUT|PATCH|DELETE)\\b", Farbe::variable, true},
        {u"https?://[^\\s\"']+", Farbe::adresse, false},
        {u"\"(?:[^\"\\\\]|\\\\.)*\"", Farbe::zeichenkette, false},
        {u"'(?:[^'\\\\]|\\\\.)*'", Farbe::zeichenkette, false},
        {u"\"[A-Za-z_][\\w.-]*\"(?=\\s*:)", Farbe::schluessel, false},
        {u"\\\\$", Farbe::secondary, false},
    };
    static const std::vector<Rule> filemaker{
        {u"^(Set Variable|Insert from URL|Set Field|Set Error Capture|If|Else|End If|Exit Script|Show Custom "
         u"Dialog|Perform Script)\\b",
         Farbe::schluessel, true},
        {u"\\b(Value|Target|cURL options|Select|No dialog|With dialog|Result)\\b:?", Farbe::schalter, false},
        {u"\\b(JSONSetElement|JSONGetElement|JSONFormatElements|JSONString|JSONNumber|JSONObject|JSONArray|"
         u"JSONBoolean|JSONNull|Base64Encode|Base64Decode|Substitute|GetAsText|List)\\b",
         Farbe::adresse, false},
        {u"\"(?:[^\"\\\\]|\\\\.)*\"", Farbe::zeichenkette, false},
        {u"\\$\\$?[A-Za-z_]\\w*", Farbe::variable, true},
        {u"[\\[\\];]", Farbe::secondary, false},
    };
    return sprache == CodeColouring::Sprache::curl ? curl : filemaker;
}

struct Compiled {
    std::unique_ptr<icu::RegexPattern> pattern;  // null: did not compile, skipped
    Farbe farbe;
    bool semibold;
};

std::vector<Compiled> compile(CodeColouring::Sprache sprache) {
    std::vector<Compiled> compiled;
    for (const auto& rule : rules(sprache)) {
        UErrorCode status = U_ZERO_ERROR;
        UParseError error;
        std::unique_ptr<icu::RegexPattern> pattern(
            icu::RegexPattern::compile(icu::UnicodeString(rule.pattern), UREGEX_MULTILINE, error, status));
        if (U_FAILURE(status)) pattern.reset();
        compiled.push_back({std::move(pattern), rule.farbe, rule.semibold});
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
            if (end > start)
                found.push_back({static_cast<std::size_t>(start), static_cast<std::size_t>(end - start), rule.farbe,
                                 rule.semibold});
        }
    }
    return found;
}

std::vector<CodeColouring::Zeichen> CodeColouring::eingefaerbt(std::u16string_view code, Sprache sprache) {
    std::vector<Zeichen> chars(code.size());
    for (const auto& span : spans(code, sprache)) {
        for (std::size_t i = span.start; i < span.start + span.length; ++i) {
            chars[i].farbe = span.farbe;
            if (span.semibold) chars[i].semibold = true;
        }
    }
    return chars;
}

std::array<double, 3> CodeColouring::rgb(Farbe farbe) {
    switch (farbe) {
        case Farbe::zeichenkette: return {0.77, 0.10, 0.09};
        case Farbe::schluessel: return {0.11, 0.36, 0.75};
        case Farbe::schalter: return {0.12, 0.50, 0.47};
        case Farbe::variable: return {0.55, 0.18, 0.62};
        case Farbe::adresse: return {0.00, 0.45, 0.70};
        case Farbe::secondary: break;
    }
    return {0.5, 0.5, 0.5};
}

}  // namespace kelvane::apidocs
