// Where a document's stored original lies below "KnowledgeBaseFiles": one shard folder per
// document, named from its id. The application files originals by it and the drive finds
// them by it, so both call this one function.
#pragma once

#include <string>
#include <string_view>

namespace kelvane {

//! The first two letters or numbers (Unicode general categories L* and N*) of the
//! lower-cased id, else "00".
std::string storedFileShard(std::string_view docId);

}  // namespace kelvane
