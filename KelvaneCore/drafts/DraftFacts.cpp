/*
 * Turns placeholder names or template fields into fact records, and facts into text for a prompt.
 * The names found by placeholders can feed the fields overload that takes names; both overloads
 * use guessedType, which walks an ordered word table. estimatedTokens measures exactly the text
 * promptBlock builds, so a change to the line format changes the estimate with it.
 */
#include "KelvaneCore/drafts/DraftFacts.h"

#include "KelvaneCore/drafts/DraftText.h"
#include "KelvaneCore/services/TextEnds.h"
#include "KelvaneCore/store/KnowledgeBaseStore.h"

#include <algorithm>
#include <array>
#include <memory>
#include <string_view>

#include <unicode/regex.h>
#include <unicode/unistr.h>

namespace kelvane {
namespace {

// One rule of the type guess: any of the words found in a name yields the type. With
// `interfaceTexts` set, the words are written as displayed and lowercased before the search;
// without it they must already be in lower case here, since only the name is converted.
struct TypeStep {
    std::vector<std::string_view> words;
    KBFieldType type;
    bool interfaceTexts;
};

// The interface is English only, so the interface texts of the date and currency steps
// are their English keys.
const std::vector<TypeStep>& typeSteps() {
    // The order decides, as the first hit wins: "Preis pro Seite" becomes currency through "preis"
    // and never reaches "seite" in the url step. A new word has to be weighed against all steps
    // after it.
    static const std::vector<TypeStep> steps = {
        {{"datum", "date", "termin", "frist", "deadline"}, KBFieldType::date, false},
        {{"betrag", "preis", "summe", "vergütung", "verguetung", "honorar", "amount", "price", "fee"},
         KBFieldType::currency,
         false},
        {{"Date", "Due date", "Valid until", "Start", "Termination date", "Deadline"}, KBFieldType::date, true},
        {{"Amount", "Price", "Fee"}, KBFieldType::currency, true},
        {{"mail"}, KBFieldType::email, false},
        {{"telefon", "phone"}, KBFieldType::phone, false},
        {{"web", "url", "seite"}, KBFieldType::url, false},
        {{"anzahl", "menge", "number", "quantity"}, KBFieldType::number, false},
    };
    return steps;
}

}  // namespace

std::vector<std::string> DraftFacts::placeholders(const std::string& text) {
    std::vector<std::string> names;
    UErrorCode status = U_ZERO_ERROR;
    // Takes one to 60 characters without braces between double braces; a longer or nested name is
    // not a placeholder.
    icu::RegexMatcher matcher(icu::UnicodeString::fromUTF8("\\{\\{([^{}]{1,60})\\}\\}"), 0, status);
    if (U_FAILURE(status)) return names;
    // The matcher keeps a reference to this string instead of a copy, so it has to be a named
    // variable that outlives the loop.
    icu::UnicodeString input = icu::UnicodeString::fromUTF8(text);
    matcher.reset(input);
    while (matcher.find(status) && U_SUCCESS(status)) {
        std::string captured;
        matcher.group(1, status).toUTF8String(captured);
        // "{{ Name }}" and "{{Name}}" are thus the same name, and one made only of blanks is
        // skipped below.
        std::string name = drafttext::trimmedSpacesAndTabs(captured);
        if (name.empty()) continue;
        // Compared without regard to case; the spelling that came first is the one kept.
        bool seen = std::any_of(names.begin(), names.end(), [&](const std::string& earlier) {
            return drafttext::equalIgnoringCase(earlier, name);
        });
        if (!seen) names.push_back(std::move(name));
    }
    return names;
}

std::vector<KBDraftField> DraftFacts::fields(const std::vector<KBTemplateField>& templateFields,
                                             const std::string& draftId, std::int64_t startingAt) {
    std::vector<KBDraftField> out;
    out.reserve(templateFields.size());
    for (std::size_t i = 0; i < templateFields.size(); ++i) {
        const KBTemplateField& field = templateFields[i];
        std::string value;
        // A field that asks a question starts empty even if it has a default answer. A default of
        // white space alone trims to nothing and is not marked as suggested.
        if (!field.asksAQuestion() && field.defaultAnswer) value = trimmedWhiteSpace(*field.defaultAnswer);
        // Only the general string type is refined by the name; a more specific type set in the
        // template stands.
        KBFieldType type = field.type == KBFieldType::string ? guessedType(field.name) : field.type;
        // Has to be read before `value` is moved into the record below.
        bool suggested = !value.empty();
        // Order numbers continue from startingAt: two fields starting at 3 get 3 and 4, so new
        // facts can follow existing ones.
        out.push_back({KnowledgeBaseStore::makeUUID(), draftId, startingAt + static_cast<std::int64_t>(i), field.name,
                       std::move(value), type, suggested, std::nullopt, field.hint});
    }
    return out;
}

// Has no template to draw on, so the value is empty, nothing is marked as suggested and there is
// no hint.
std::vector<KBDraftField> DraftFacts::fields(const std::vector<std::string>& names, const std::string& draftId,
                                             std::int64_t startingAt) {
    std::vector<KBDraftField> out;
    out.reserve(names.size());
    for (std::size_t i = 0; i < names.size(); ++i)
        out.push_back({KnowledgeBaseStore::makeUUID(), draftId, startingAt + static_cast<std::int64_t>(i), names[i], "",
                       guessedType(names[i]), false, std::nullopt, std::nullopt});
    return out;
}

// Searches for the words anywhere in the lowercased name, so compounds match: "Zahlungsdatum" is a
// date through "datum". A name without a hit stays a string.
KBFieldType DraftFacts::guessedType(const std::string& name) {
    const std::string lower = drafttext::lowercased(name);
    for (const TypeStep& step : typeSteps()) {
        for (std::string_view word : step.words) {
            std::string needle(word);
            if (step.interfaceTexts) {
                needle = drafttext::lowercased(needle);
                // A one-letter word would be found in nearly every name.
                if (drafttext::length(needle) < 2) continue;
            }
            // "Number of pages" counts; "Invoice number" names an invoice and stays text.
            if (needle == "number" && step.type == KBFieldType::number) {
                if (lower.starts_with(needle)) return step.type;
                continue;
            }
            if (lower.find(needle) != std::string::npos) return step.type;
        }
    }
    return KBFieldType::string;
}

std::string DraftFacts::promptBlock(const std::vector<KBDraftField>& fields) {
    // Sorts pointers, so the caller's list keeps its order and no field is copied. The sort is
    // stable: facts with equal order numbers stay in the sequence given.
    std::vector<const KBDraftField*> sorted;
    for (const auto& field : fields) sorted.push_back(&field);
    std::stable_sort(sorted.begin(), sorted.end(),
                     [](const KBDraftField* a, const KBDraftField* b) { return a->order < b->order; });
    std::vector<std::string> lines;
    for (const KBDraftField* field : sorted)
        if (field->countsForModel()) lines.push_back(field->name + ": " + trimmedWhiteSpace(field->value));
    return drafttext::joined(lines, "\n");
}

int DraftFacts::estimatedTokens(const std::vector<KBDraftField>& fields) {
    const std::string block = promptBlock(fields);
    if (block.empty()) return 0;
    // Four characters per token, rounded up: 8 characters give 2, 9 give 3.
    return static_cast<int>((drafttext::length(block) + 3) / 4);
}

}  // namespace kelvane
