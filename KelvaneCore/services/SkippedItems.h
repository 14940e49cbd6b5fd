// What a summary line says of the items a run skipped: which, and why. A count alone
// ("3 skipped") leaves the user to guess; a line naming hundreds is no line. So the first few
// are named with their reason and the rest counted, each of them in the log.
#pragma once

#include <cstddef>
#include <string>
#include <vector>

namespace kelvane {

//! One skipped item: its name as the user knows it (a file name, an address) and why (empty
//! when the sentence around it says why for all of them).
struct SkippedItem {
    std::string name;
    std::string reason;
    bool operator==(const SkippedItem&) const = default;
};

//! Items named in a summary before the rest is counted.
inline constexpr std::size_t skippedItemsShown = 3;

//! "\"a.pdf\" (unchanged), \"b.pdf\" (a document of this name exists) and 2 more" for up to
//! `skippedItemsShown` items, in their order, a reason left out where it is empty; empty for none.
std::string skippedItemsText(const std::vector<SkippedItem>& items);

}  // namespace kelvane
