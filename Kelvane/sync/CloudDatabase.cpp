/*
 * Gives the cloud errors their sentences and makes the null container's database operations throw
 * at once, alike for the private and the shared scope.
 */
#include "Kelvane/sync/CloudDatabase.h"

namespace kelvane {

// Every case but notAuthenticated gets the second sentence, so a new case needs its own branch
// here.
CloudDatabaseError::CloudDatabaseError(Case c)
    : Error(c == Case::notAuthenticated ? "You are not signed in to the cloud."
                                        : "Cloud sync is not available in this version."),
      case_(c) {}

NullCloudContainer::NullCloudContainer(std::string identifier) : identifier_(std::move(identifier)) {}

void NullCloudContainer::Database::modifyRecordZones(const std::vector<CloudZoneID>&, const std::vector<CloudZoneID>&) {
    throw CloudDatabaseError(CloudDatabaseError::Case::notAvailable);
}

CloudDatabase::Fetched NullCloudContainer::Database::fetchRecord(const CloudRecordID&) {
    throw CloudDatabaseError(CloudDatabaseError::Case::notAvailable);
}

std::vector<CloudDatabase::RecordResult> NullCloudContainer::Database::fetchRecords(const std::vector<CloudRecordID>&,
                                                                                    const std::vector<std::string>&) {
    // Fails as a whole, even for an empty list of ids, so no per-record results come back.
    throw CloudDatabaseError(CloudDatabaseError::Case::notAvailable);
}

}  // namespace kelvane
