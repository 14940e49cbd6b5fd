/*
 * Adds the pieces of a typed draft to a list reached through two callbacks, and removes entries by
 * the same equality.
 */
#include "KelvaneCore/views/PillEintraege.h"

#include "KelvaneCore/extraction/Aufzaehlung.h"
#include "KelvaneCore/services/TextFolding.h"

#include <algorithm>

namespace kelvane {

bool PillEintraege::gleich(std::string_view a, std::string_view b) {
    // Identical bytes settle it without the canonical comparison.
    return a == b || textFolding::canonicallyEqual(a, b);
}

bool PillEintraege::triggers(std::string_view draft) {
    return draft.find(',') != std::string_view::npos;
}

void PillEintraege::uebernehmen(std::string_view draft, const std::function<std::vector<std::string>()>& lesen,
                                const std::function<void(std::vector<std::string>)>& write) {
    for (auto& teil : Aufzaehlung::teile(draft)) {
        // Reading again for each piece lets the check see what was just written: with "a, a" the
        // second piece finds the first and is skipped.
        auto items = lesen();
        if (std::any_of(items.begin(), items.end(), [&](const std::string& e) { return gleich(e, teil); })) continue;
        items.push_back(std::move(teil));
        write(std::move(items));
    }
}

std::vector<std::string> PillEintraege::without(const std::vector<std::string>& items, std::string_view text) {
    std::vector<std::string> out;
    for (const auto& e : items)
        if (!gleich(e, text)) out.push_back(e);
    return out;
}

}  // namespace kelvane
