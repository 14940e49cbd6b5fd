// Once per launch: removes stored originals and versions whose document no longer exists,
// ".DS_Store" files and then the shard folders left empty, and reports what went. Never
// throws and shows nothing; failures go to the debug log.
#pragma once

#include "Kelvane/shelllib/DebugLog.h"
#include "KelvaneCore/services/LogManager.h"
#include "platform/fs/FileTimes.h"

#include <chrono>
#include <filesystem>
#include <functional>
#include <string>
#include <unordered_set>

namespace kelvane {

struct StoredFilesCleanup {
    struct Services {
        //! The stored-files folder ("KnowledgeBaseFiles" in the data folder).
        std::filesystem::path folder;
        //! The ids of every document the database lists; throws when it cannot. Blocks.
        std::function<std::unordered_set<std::string>()> documentIds;
        //! Whether a vault store exists whose documents the database cannot list now.
        std::function<bool()> lockedVaultExists;
        LogManager& log;
        DebugLog& debugLog;
        //! Files changed from then on are no leftovers: a registration of this run writes a
        //! document's original before its row, which the document list may not hold yet.
        platform::FileTimes::TimePoint runBegan = platform::FileTimes::runBegan();
    };

    //! The document id a stored file belongs to: at most two extensions off, then the part
    //! before the first "_" of a version file ("…_v…").
    static std::string key(const std::string& filename);
    //! Blocks; run it on the pool.
    static void run(const Services& services);
};

}  // namespace kelvane
