// Values a test writes straight into a store, as a user's own typing would: the store takes
// only judged values or those that came in by a named way.
#pragma once

#include "KelvaneCore/services/ModelReply.h"
#include "KelvaneCore/store/KBRecords.h"

#include <string>
#include <utility>
#include <vector>

namespace kelvane::testing {

inline JudgedValue typed(std::string text) {
    return JudgedValue::typedByUser(std::move(text));
}

inline std::vector<JudgedAttribute> typed(const std::vector<KBAttribute>& attributes) {
    std::vector<JudgedAttribute> judged;
    for (const auto& attribute : attributes) judged.push_back({attribute.name, typed(attribute.value)});
    return judged;
}

}  // namespace kelvane::testing
