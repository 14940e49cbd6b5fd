/*
 * Gathers the statistics in two independent steps, the database's counts and then a walk over the
 * documents' stored copies, so that a failure in one leaves the other's figures in place.
 */
#include "Kelvane/knowledge/browser/ProjectStatistics.h"

#include <filesystem>
#include <system_error>

namespace kelvane::KBBrowser {

ProjectStatistics loadProjectStatistics(KnowledgeBaseStore& store, StoredFiles& files, const std::string& projectId,
                                        const std::vector<KBDocument>& documents) {
    ProjectStatistics result;
    try {
        result.projectStats = store.projectStatistics(projectId);
    } catch (...) {
        result.projectStats.reset();
    }
    for (const KBDocument& document : documents) {
        std::string name;
        try {
            name = files.knownStoredName(document.id);
        } catch (...) {
            // A failed lookup costs only this document its share; the sum goes on with the next
            // one.
            continue;
        }
        if (name.empty() || name.ends_with(".enc")) continue;
        std::error_code error;
        const std::filesystem::path file = files.shardDirectory(document.id) / name;
        if (!std::filesystem::is_regular_file(file, error)) continue;
        // This overload reports failure through `error` and returns the largest uintmax_t value,
        // which must not reach the sum.
        const std::uintmax_t size = std::filesystem::file_size(file, error);
        if (!error) result.storedCopiesBytes += static_cast<std::int64_t>(size);
    }
    return result;
}

}  // namespace kelvane::KBBrowser
