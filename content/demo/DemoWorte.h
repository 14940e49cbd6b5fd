// The demo vocabulary of one content language: the texts from which the demo library and the
// demo PDF are written for every language but German.
#pragma once

#include <array>
#include <optional>
#include <string>
#include <string_view>

#include "content/demo/DemoWorteFields.h"

namespace kelvane {

struct DemoWorte {
#define KELVANE_DEMO_WORTE_MEMBER(name) std::string name;
    KELVANE_DEMO_WORTE_FIELDS(KELVANE_DEMO_WORTE_MEMBER)
#undef KELVANE_DEMO_WORTE_MEMBER

#define KELVANE_DEMO_WORTE_COUNT(name) +1
    static constexpr std::size_t fieldCount = 0 KELVANE_DEMO_WORTE_FIELDS(KELVANE_DEMO_WORTE_COUNT);
#undef KELVANE_DEMO_WORTE_COUNT

    //! The field names in field order.
    static const std::array<std::string_view, fieldCount>& fieldNames();

    //! Calls `visit(name, text)` for every field in field order.
    template <typename Visitor>
    void forEachField(Visitor&& visit) const {
#define KELVANE_DEMO_WORTE_VISIT(name) visit(std::string_view(#name), name);
        KELVANE_DEMO_WORTE_FIELDS(KELVANE_DEMO_WORTE_VISIT)
#undef KELVANE_DEMO_WORTE_VISIT
    }
    template <typename Visitor>
    void forEachField(Visitor&& visit) {
#define KELVANE_DEMO_WORTE_VISIT(name) visit(std::string_view(#name), name);
        KELVANE_DEMO_WORTE_FIELDS(KELVANE_DEMO_WORTE_VISIT)
#undef KELVANE_DEMO_WORTE_VISIT
    }

    static const DemoWorte& es();
    static const DemoWorte& fr();
    static const DemoWorte& it();
    static const DemoWorte& pt();
    static const DemoWorte& pl();

    //! The English table; the fallback wherever a language has none.
    static const DemoWorte& en();
    static const DemoWorte& nl();
    static const DemoWorte& sv();
    static const DemoWorte& da();
    static const DemoWorte& nb();
    static const DemoWorte& fi();

    //! A copy of the table of the language the code `fuer` names, or none (German included).
    static std::optional<DemoWorte> worte(std::string_view fuer);

    //! The codes of the languages with a table, in selection order.
    static const std::array<std::string_view, 21>& alleSprachen();
};

}  // namespace kelvane
