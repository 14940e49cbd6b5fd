// The field keys the document types expect, and the canonical form of a flattened key.
#pragma once

#include <set>
#include <string>
#include <string_view>

namespace kelvane::Dokumenttypfelder {

//! "_type", "_date" and "_details"; the document types' prompt fields join them once their
//! skeletons are read.
std::set<std::string> schluessel();

//! The key's "."-separated pieces without empty ones and without those that read as a
//! decimal integer (optional sign, digits), joined with "." again: "items.2.price" gives
//! "items.price".
std::string kanonisch(std::string_view schluessel);

}  // namespace kelvane::Dokumenttypfelder
