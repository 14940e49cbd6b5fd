// Taking over the field records older versions kept as one JSON file per document in the
// folder "Belegdaten" beside the database. Runs once per launch on the pool.
#pragma once

#include <filesystem>

namespace kelvane {
class DebugLog;
class KnowledgeBaseManager;
}  // namespace kelvane

namespace kelvane::Belegdaten {

//! Moves every readable record into its document where it has none yet, removes the files
//! taken over or no longer needed and, once empty, the folder. Files of documents that may
//! sit in a locked vault, unreadable files and failed writes stay for a later launch.
//! Returns how many records were written; never throws.
int altbestandUebernehmen(KnowledgeBaseManager& manager, DebugLog& debugLog, const std::filesystem::path& folder);

}  // namespace kelvane::Belegdaten
