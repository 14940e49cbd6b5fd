// The field keys that the stored document types define (the leaves of their prompt
// skeletons, paths joined with "."), and read keys brought into a form comparable with
// them. No state: every call reads the stored types again.
#pragma once

#include "content/defaults/TagRulesStore.h"

#include <set>
#include <string>
#include <string_view>

namespace kelvane {

struct Dokumenttypfelder {
    //! "_type", "_date" and "_details".
    static const std::set<std::string>& baseKeys();
    //! The base keys and every non-group field path of each stored type's skeleton.
    static std::set<std::string> schluessel(TagRulesStore& store);
    //! The same over the standard settings.
    static std::set<std::string> schluessel();
    //! The key without empty parts and parts that are whole decimal integers
    //! ("vatRates.0.rate" → "vatRates.rate").
    static std::string kanonisch(std::string_view key);
};

}  // namespace kelvane
