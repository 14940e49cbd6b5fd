/*
 * Reduces document type skeletons and concrete field keys to the same dotted form, so that a set
 * lookup can match them. Nothing is cached between calls except the constant base set.
 */
#include "KelvaneCore/documents/Dokumenttypfelder.h"

#include "KelvaneCore/documents/Promptfelder.h"

namespace kelvane {
namespace {

// One leading sign is allowed, but a sign alone is not a number: "-12" passes, "+" and "" fail.
// Digits are only compared, not converted, so a long run cannot overflow.
bool isInteger(std::string_view teil) {
    if (!teil.empty() && (teil.front() == '+' || teil.front() == '-')) teil.remove_prefix(1);
    if (teil.empty()) return false;
    for (char c : teil)
        if (c < '0' || c > '9') return false;
    return true;
}

}  // namespace

const std::set<std::string>& Dokumenttypfelder::baseKeys() {
    static const std::set<std::string> basis{"_type", "_date", "_details"};
    return basis;
}

std::set<std::string> Dokumenttypfelder::schluessel(TagRulesStore& store) {
    // This is a copy, so the inserts below leave the shared static set untouched.
    auto out = baseKeys();
    for (const auto& typ : store.load()) {
        if (!typ.extractionPrompt) continue;
        auto geruest = Promptfelder::geruest(*typ.extractionPrompt);
        if (!geruest) continue;
        for (const auto& feld : Promptfelder::felder(geruest->wurzel)) {
            if (Promptfelder::hatKinder(feld.art)) continue;
            std::string key;
            for (std::size_t i = 0; i < feld.pfad.size(); ++i) {
                if (i) key += '.';
                key += feld.pfad[i];
            }
            out.insert(std::move(key));
        }
    }
    return out;
}

std::set<std::string> Dokumenttypfelder::schluessel() {
    TagRulesStore store(SettingsStore::standard());
    return schluessel(store);
}

std::string Dokumenttypfelder::kanonisch(std::string_view key) {
    std::string out;
    std::size_t start = 0;
    // The "<=" admits one last, empty part after a trailing dot, which is then dropped:
    // "items..0.name." gives "items.name", and "0.1" gives an empty key.
    while (start <= key.size()) {
        auto ende = key.find('.', start);
        if (ende == std::string_view::npos) ende = key.size();
        auto teil = key.substr(start, ende - start);
        if (!teil.empty() && !isInteger(teil)) {
            if (!out.empty()) out += '.';
            out += teil;
        }
        start = ende + 1;
    }
    return out;
}

}  // namespace kelvane
