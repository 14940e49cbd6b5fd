// Joining a document's sections into one text, as neighbour widening and the document text
// do: an overlap of more than 20 characters (at most 400) between the end of the text and
// the start of the next section is kept once, else a line feed parts them.
#pragma once

#include <string>
#include <string_view>

namespace kelvane {

//! Appends `b` to `a`. Looks only at the end of `a`, so joining many sections one after
//! the other costs time in proportion to their length.
void appendDeduplicatingOverlap(std::string& a, std::string_view b);

}  // namespace kelvane
