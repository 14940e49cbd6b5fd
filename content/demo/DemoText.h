// Filling the "%@" placeholders of the demo vocabulary.
#pragma once

#include <string>
#include <string_view>
#include <vector>

namespace kelvane::DemoContent {

//! Each value replaces the first "%@" still in the text, searching again from the start.
//! Values beyond the placeholders are dropped, placeholders beyond the values stay, and any
//! other "%" is plain text.
std::string filled(std::string_view text, const std::vector<std::string>& values);

//! A language code lower-cased by the root locale's mapping, never the process's: a Turkish
//! locale must not turn "I" into a dotless "ı".
std::string lowercasedCode(std::string_view code);

}  // namespace kelvane::DemoContent
