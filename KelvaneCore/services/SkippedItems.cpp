#include "KelvaneCore/services/SkippedItems.h"

#include <algorithm>

namespace kelvane {

std::string skippedItemsText(const std::vector<SkippedItem>& items) {
    std::string text;
    const std::size_t shown = std::min(items.size(), skippedItemsShown);
    for (std::size_t i = 0; i < shown; ++i) {
        if (i > 0) text += ", ";
        // A reason said as a sentence ends inside the brackets without its full stop.
        std::string reason = items[i].reason;
        while (!reason.empty() && reason.back() == '.') reason.pop_back();
        text += "\"" + items[i].name + "\"";
        if (!reason.empty()) text += " (" + reason + ")";
    }
    if (items.size() > shown) text += " and " + std::to_string(items.size() - shown) + " more";
    return text;
}

}  // namespace kelvane
