// The item a share control would hand on to share a store through the cloud. This version
// makes no new share: preparing one makes sure the sync service exists and then fails with
// the cloud's error for a missing sign-in (code 9), whatever store is passed, changing nothing.
// No control of this version offers it.
#pragma once

#include <functional>
#include <string>

namespace kelvane {

class CloudSyncService;

struct TransferableProjectShare {
    //! The cloud container a share would be made in.
    static constexpr const char* containerIdentifier = "iCloud.com.oskadel.kelvane";

    std::string projectId;
    std::string projectName;

    //! Throws CloudDatabaseError (notAuthenticated). `syncService` unset: the shared one.
    [[noreturn]] void prepareShare(const std::function<CloudSyncService&()>& syncService = {}) const;
};

}  // namespace kelvane
