/*
 * Finds the vocabulary for a language code and lists the field names and language codes. A lookup
 * lower-cases the code, walks an ordered list of prefixes and copies the table of the first match.
 * The field names expand from the same macro list as the members, so the two cannot drift apart.
 */
#include "content/demo/DemoWorte.h"

#include "content/demo/DemoText.h"

namespace kelvane {
namespace {

using Table = const DemoWorte& (*)();

// Holds the function that returns a table, not the table itself, so the list can be constexpr.
struct Choice {
    std::string_view prefix;
    Table table;  // none yet: the language's table is not written
};

// Tested in this order; the first prefix the code begins with decides.
constexpr std::array<Choice, 23> kChoices{{
    {"en", &DemoWorte::en}, {"es", &DemoWorte::es}, {"fr", &DemoWorte::fr}, {"it", &DemoWorte::it},
    {"pt", &DemoWorte::pt}, {"pl", &DemoWorte::pl}, {"nl", &DemoWorte::nl}, {"sv", &DemoWorte::sv},
    {"da", &DemoWorte::da}, {"nb", &DemoWorte::nb}, {"no", &DemoWorte::nb}, {"nn", &DemoWorte::nb},
    {"fi", &DemoWorte::fi}, {"tr", nullptr},        {"id", nullptr},        {"ms", nullptr},
    {"vi", nullptr},        {"zh", nullptr},        {"ja", nullptr},        {"ko", nullptr},
    {"th", nullptr},        {"hi", nullptr},        {"ar", nullptr},
}};

}  // namespace

const std::array<std::string_view, DemoWorte::fieldCount>& DemoWorte::fieldNames() {
#define KELVANE_DEMO_WORTE_NAME(name) std::string_view(#name),
    static constexpr std::array<std::string_view, fieldCount> names{KELVANE_DEMO_WORTE_FIELDS(KELVANE_DEMO_WORTE_NAME)};
#undef KELVANE_DEMO_WORTE_NAME
    return names;
}

std::optional<DemoWorte> DemoWorte::worte(std::string_view fuer) {
    const std::string code = DemoContent::lowercasedCode(fuer);
    for (const Choice& choice : kChoices) {
        // "PT-BR" becomes "pt-br" and picks pt. A code such as "de" passes every prefix and ends
        // in none, as does a match without a table.
        if (!code.starts_with(choice.prefix)) continue;
        if (choice.table == nullptr) return std::nullopt;
        return choice.table();
    }
    return std::nullopt;
}

// Follows the order of kChoices. "no" and "nn" are left out because they lead to the same table as
// "nb".
const std::array<std::string_view, 21>& DemoWorte::alleSprachen() {
    static constexpr std::array<std::string_view, 21> codes{"en", "es", "fr", "it", "pt", "pl", "nl",
                                                            "sv", "da", "nb", "fi", "tr", "id", "ms",
                                                            "vi", "zh", "ja", "ko", "th", "hi", "ar"};
    return codes;
}

}  // namespace kelvane
