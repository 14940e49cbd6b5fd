// The cloud-sync hooks the manager calls: changes are queued only for stores with sync
// on, deletions are noted first, and nothing is fetched from a cloud in this version.
#include "Kelvane/sync/CloudSyncService.h"

#include <gtest/gtest.h>

namespace kelvane::testing {
namespace {

using Change = CloudSyncService::PendingChange;
using Kind = Change::Kind;

TEST(SyncHooks, OnlyStoresWithSyncOnQueueChanges) {
    CloudSyncService sync;
    std::vector<std::string> synced{"S"};
    // The lambda reads the vector at call time, so clearing or refilling it below switches sync
    // off and on for this same service.
    sync.syncedProjectIds = [&] { return synced; };

    sync.documentChanged("d1", "S");
    sync.documentChanged("d2", "P");
    sync.documentDeleted("d3", "P");
    sync.versionChanged("v1", "S");
    sync.versionDeleted("v2", "S");
    sync.folderChanged("f1", "S", true);
    sync.smartSearchChanged("s1", "P", false);
    sync.tagChanged("t1");
    sync.projectChanged("P");
    sync.projectDeleted("P", false);
    sync.projectDeleted("S", true);
    // The queue keeps the order of the calls. Of the eleven calls above six are queued: d2, d3, s1
    // and the two for P itself drop out because P is not in the synced list. Version ids get a
    // "v_" prefix, and a tag, which is passed without a store, goes under "tags".
    const std::vector<Change> expected{
        {Kind::document, "S", "d1", false}, {Kind::version, "S", "v_v1", false}, {Kind::version, "S", "v_v2", true},
        {Kind::folder, "S", "f1", true},    {Kind::tag, "tags", "t1", false},    {Kind::project, "S", "S", true},
    };
    EXPECT_EQ(sync.pending(), expected);
    EXPECT_EQ(sync.recentLocalDeletions.count("P|d3"), 1u) << "a deletion is noted even when not queued";
    EXPECT_EQ(sync.recentLocalDeletions.count("S|v_v2"), 1u);
    EXPECT_EQ(sync.recentLocalDeletions.count("S|f1"), 1u);

    synced.clear();
    sync.tagDeleted("t2");
    EXPECT_EQ(sync.recentLocalDeletions.count("tags|t2"), 1u);
    EXPECT_EQ(sync.pending().size(), expected.size()) << "no store syncs: no tag change";

    synced = {"S"};
    // S syncs again here, so the flag alone keeps these two calls out of the queue. Unlike the
    // deletion of t2 while no store synced, that of t9 is not even noted.
    sync.applyingRemoteChanges = true;
    sync.documentChanged("d9", "S");
    sync.tagDeleted("t9");
    EXPECT_EQ(sync.pending().size(), expected.size());
    EXPECT_EQ(sync.recentLocalDeletions.count("tags|t9"), 0u);
}

TEST(SyncHooks, VersionFilesAreNotInTheCloud) {
    CloudSyncService sync;
    try {
        sync.fetchVersionFile("v", "d", "S", "pdf");
        // Without this line a call that simply returned would pass the test.
        ADD_FAILURE() << "nothing to fetch";
    } catch (const CloudSyncError& e) {
        EXPECT_STREQ(e.what(), "The original file is not stored in the cloud.");
    }
}

}  // namespace
}  // namespace kelvane::testing
