// How long a document's text must be for the model to be asked about it. The analysis, the
// batch over a store and the count after launch decide it here, so that no count names a
// document no analysis will ask about.
#pragma once

#include "KelvaneCore/services/TextUnits.h"

#include <cstddef>
#include <string_view>

namespace kelvane::analysedtext {

//! A text shorter than this says too little for a summary: no model is asked about it.
inline constexpr std::size_t shortest = 81;

inline bool longEnough(std::string_view text) {
    return graphemeCount(text) >= shortest;
}

}  // namespace kelvane::analysedtext
