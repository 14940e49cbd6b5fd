// The commit rule of the pill editor: a typed draft split at list separators and its
// pieces appended one by one to a list the caller owns, and a pill's removal. Entries
// compare after NFC with letter case counting. Qt-free, so the rule is tested without widgets.
#pragma once

#include <functional>
#include <string>
#include <string_view>
#include <vector>

namespace kelvane {

struct PillEintraege {
    //! Equal texts: canonically equivalent forms are equal, letter case counts.
    static bool gleich(std::string_view a, std::string_view b);
    //! Whether a changed draft commits at once: it holds an ASCII comma (the other
    //! separators split too, but commit only on Return or focus loss).
    static bool triggers(std::string_view draft);
    //! Every piece of `draft` that `lesen`, read afresh per piece, holds no equal entry of,
    //! written through `write` as the list with that piece appended (one write each).
    static void uebernehmen(std::string_view draft, const std::function<std::vector<std::string>()>& lesen,
                            const std::function<void(std::vector<std::string>)>& write);
    //! `items` without every entry equal to `text`, the others in order.
    static std::vector<std::string> without(const std::vector<std::string>& items, std::string_view text);
};

}  // namespace kelvane
