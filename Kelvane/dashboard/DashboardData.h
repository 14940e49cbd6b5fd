// The overview page's data, without Qt: the key that decides when the page loads again, the
// load itself (the statistics, then how many listed documents carry each tag) and the number
// formats of its figures. Loading blocks on the store; the page runs it on a worker.
#pragma once

#include "KelvaneCore/store/KBRecords.h"
#include "KelvaneCore/store/KnowledgeBaseStore.h"

#include <cstddef>
#include <cstdint>
#include <map>
#include <optional>
#include <set>
#include <string>
#include <vector>

namespace kelvane {

class KnowledgeBaseManager;

struct DashboardTagCount {
    KBTag tag;
    std::int64_t count = 0;
    bool operator==(const DashboardTagCount&) const = default;
};

struct DashboardData {
    struct Statistics : KnowledgeBaseStore::Statistics {
        //! Stores whose vault is locked: their figures are not known, not 0.
        std::set<std::string> locked;
    };

    //! "12-3-2-false": documents, Q&A pairs, stores and whether indexing runs.
    static std::string reloadKey(std::size_t documents, std::size_t qaPairs, std::size_t projects, bool indexing);
    //! The key of the manager's published state; on the main executor.
    static std::string reloadKey(const KnowledgeBaseManager& manager);

    //! None when the store cannot count. The totals of documents, Q&A pairs and sections are
    //! the sums of the stores' figures, so the cards and the store rows agree.
    static std::optional<Statistics> loadStatistics(KnowledgeBaseStore& store);
    //! Every tag of a listed document (all stores, main database and unlocked vaults), counted
    //! once per document and sorted; a failing listing or tag map gives an empty list.
    static std::vector<DashboardTagCount> loadTagCounts(KnowledgeBaseStore& store);
    //! The same figures from one grouped query per open database, several times faster on
    //! large libraries; the page uses this one.
    static std::vector<DashboardTagCount> loadTagCountsGrouped(KnowledgeBaseStore& store);

    //! The counting over a listing and its tag map, sorted.
    static std::vector<DashboardTagCount> countTags(const std::vector<KBDocument>& documents,
                                                    const std::map<std::string, std::vector<KBTag>>& tagsByDocument);
    //! More documents first, then by name without regard to case, then by id.
    static void sortTagCounts(std::vector<DashboardTagCount>& counts);

    // Figures as the page writes them, in an ICU locale ("en_US", "de_DE"; empty: the default).
    static std::string plain(std::int64_t value);
    static std::string grouped(std::int64_t value, const std::string& locale);
    static std::string compact(std::int64_t value, const std::string& locale);
    static std::string fileSize(std::int64_t bytes);
};

}  // namespace kelvane
