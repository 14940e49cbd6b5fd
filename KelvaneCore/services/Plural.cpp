/*
 * Turns a count and a language into a number class, and the class into one of the caller's words.
 * The language picks a rule, the rule sorts the count's magnitude into a class, and the class
 * picks a form, falling back to the general one when the caller left it empty. The English
 * shortcuts take the same path with a fixed language. The returned views point into the caller's
 * strings, so those must outlive the result.
 */
#include "KelvaneCore/services/Plural.h"

#include <array>

namespace kelvane {
namespace {

// The languages the program's texts come in, by the classes their grammars give whole numbers.
enum class Rule { oneOther, zeroAndOne, polish, arabic, none };

Rule ruleOf(std::string_view language) {
    struct Entry {
        std::string_view code;
        Rule rule;
    };
    static constexpr std::array<Entry, 11> entries{{{"fr", Rule::zeroAndOne},
                                                    {"pt", Rule::zeroAndOne},
                                                    {"hi", Rule::zeroAndOne},
                                                    {"pl", Rule::polish},
                                                    {"ar", Rule::arabic},
                                                    {"zh", Rule::none},
                                                    {"ja", Rule::none},
                                                    {"ko", Rule::none},
                                                    {"th", Rule::none},
                                                    {"vi", Rule::none},
                                                    {"id", Rule::none}}};
    // A region suffix is cut off, so "pt-BR" counts as "pt". An empty code matches no entry and
    // gets one and other; the comparison is case-sensitive.
    const std::string_view code = language.substr(0, 2);
    for (const Entry& entry : entries)
        if (entry.code == code) return entry.rule;
    // Malay counts like Indonesian; English, German and the others have one and other.
    return code == "ms" ? Rule::none : Rule::oneOther;
}

}  // namespace

PluralCategory pluralCategory(long long count, std::string_view language) {
    // Negating after the conversion to unsigned keeps the smallest long long defined, since its
    // magnitude does not fit the signed type.
    const unsigned long long n =
        count < 0 ? 0ULL - static_cast<unsigned long long>(count) : static_cast<unsigned long long>(count);
    const unsigned long long tens = n % 100, units = n % 10;
    switch (ruleOf(language)) {
        case Rule::oneOther: return n == 1 ? PluralCategory::one : PluralCategory::other;
        case Rule::zeroAndOne: return n <= 1 ? PluralCategory::one : PluralCategory::other;
        case Rule::polish:
            if (n == 1) return PluralCategory::one;
            // The teens are the exception: 22 and 104 are few, but 12 and 112 are many, as are 0,
            // 5 and 21.
            if (units >= 2 && units <= 4 && !(tens >= 12 && tens <= 14)) return PluralCategory::few;
            return PluralCategory::many;
        case Rule::arabic:
            if (n == 0) return PluralCategory::zero;
            if (n == 1) return PluralCategory::one;
            if (n == 2) return PluralCategory::two;
            // From here on the last two digits decide: 103 is few, 111 is many, and 100 to 102
            // fall through to other.
            if (tens >= 3 && tens <= 10) return PluralCategory::few;
            if (tens >= 11) return PluralCategory::many;
            return PluralCategory::other;
        case Rule::none: return PluralCategory::other;
    }
    return PluralCategory::other;
}

std::string_view pluralForm(long long count, const PluralForms& forms, std::string_view language) {
    std::string_view form;
    switch (pluralCategory(count, language)) {
        case PluralCategory::zero: form = forms.zero; break;
        case PluralCategory::one: form = forms.one; break;
        case PluralCategory::two: form = forms.two; break;
        case PluralCategory::few: form = forms.few; break;
        case PluralCategory::many: form = forms.many; break;
        case PluralCategory::other: break;
    }
    return form.empty() ? forms.other : form;
}

bool takesSingular(long long count) {
    return pluralCategory(count, "en") == PluralCategory::one;
}

std::string_view pluralForm(long long count, std::string_view one, std::string_view many) {
    // The second word lands in the `other` field; `many` stays empty, a class the English rule
    // never yields.
    return pluralForm(count, PluralForms{one, many}, "en");
}

std::string counted(long long count, std::string_view one, std::string_view many) {
    return counted(count, PluralForms{one, many}, "en");
}

std::string counted(long long count, const PluralForms& forms, std::string_view language) {
    // The sign stays in the text, so minus one gives "-1 file".
    std::string text = std::to_string(count);
    text += ' ';
    text += pluralForm(count, forms, language);
    return text;
}

}  // namespace kelvane
