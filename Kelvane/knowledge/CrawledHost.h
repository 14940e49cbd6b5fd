// The web host of a crawled page, read from the raw address text as it was stored. One reader
// for the host groups of the document list, the folder glyphs and the removal of a host's
// pages, so that removing a group removes exactly the pages listed in it.
#pragma once

#include <optional>
#include <string>
#include <string_view>

namespace kelvane {

//! The host of `address` as written (case kept), without user part and port; none when the
//! text has no scheme followed by "//" or the host is empty ("file:///…", "mailto:…").
std::optional<std::string> crawledHost(std::string_view address);

//! The scheme and authority the page was fetched from ("http://127.0.0.1:18431"), without
//! user part, path, query or fragment; none where `crawledHost` gives none.
std::optional<std::string> crawledSite(std::string_view address);

//! The group a page falls into: its host, else "?".
std::string crawledHostGroup(std::string_view address);

}  // namespace kelvane
