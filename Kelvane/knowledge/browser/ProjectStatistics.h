// The figures of a store's statistics tab: the database's counts and the disk space of
// the store's stored copies. Blocks its caller (the database and the file system), so
// the window runs it on a worker and applies the record on the main executor.
#pragma once

#include "Kelvane/knowledge/StoredFiles.h"
#include "KelvaneCore/store/KBRecords.h"
#include "KelvaneCore/store/KnowledgeBaseStore.h"

#include <cstdint>
#include <optional>
#include <string>
#include <vector>

namespace kelvane::KBBrowser {

struct ProjectStatistics {
    //! None when counting failed.
    std::optional<KnowledgeBaseStore::ProjectDetailStats> projectStats;
    std::int64_t storedCopiesBytes = 0;
    bool operator==(const ProjectStatistics&) const = default;
};

//! The counts (a failure gives none and is dropped) and, whether or not they succeeded,
//! the sizes of the documents' plain stored copies in their shard folders; a sealed copy
//! (".enc"), a missing or unreadable file adds nothing. Never throws.
ProjectStatistics loadProjectStatistics(KnowledgeBaseStore& store, StoredFiles& files, const std::string& projectId,
                                        const std::vector<KBDocument>& documents);

}  // namespace kelvane::KBBrowser
