// Counts shown to the user in whole words: "1 file", "3 files", never "file(s)". English has
// one form for one and another for every other number, zero included.
#pragma once

#include <string>
#include <string_view>

namespace kelvane {

//! Whether a count takes the singular: one and minus one.
bool takesSingular(long long count);

//! `one` for a count of one (or minus one), `many` for every other count.
std::string_view pluralForm(long long count, std::string_view one, std::string_view many);

//! The count and the word in its form: "1 file", "0 files", "12 files".
std::string counted(long long count, std::string_view one, std::string_view many);

}  // namespace kelvane
