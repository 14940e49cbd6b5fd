#include "Kelvane/knowledge/ui/settings/TransferableProjectShare.h"

#include "Kelvane/sync/CloudDatabase.h"
#include "Kelvane/sync/CloudSyncService.h"

namespace kelvane {

void TransferableProjectShare::prepareShare(const std::function<CloudSyncService&()>& syncService) const {
    // The service is made on first use; its existence is all the preparation asks of it.
    [[maybe_unused]] CloudSyncService& service = syncService ? syncService() : CloudSyncService::shared();
    throw CloudDatabaseError(CloudDatabaseError::Case::notAuthenticated);
}

}  // namespace kelvane
