// Sharing a store through the cloud fails its preparation with the missing sign-in and
// changes nothing.
#include "Kelvane/knowledge/ui/settings/TransferableProjectShare.h"
#include "tests/support/StoredNames.h"

#include "Kelvane/sync/CloudDatabase.h"
#include "tests/Kelvane/knowledge/ManagerFixture.h"

#include <gtest/gtest.h>

namespace kelvane::testing {
namespace {

// Calls prepareShare for a store that exists and for an id that does not, and expects the same
// sign-in error from both. The counts of projects and of queued entries, taken before and compared
// after, show that nothing was added or removed.
struct TransferableProjectShareTest : ManagerFixture {};

TEST_F(TransferableProjectShareTest, PreparingAnyStoreFailsWithCodeNineAndChangesNothing) {
    store.createProject(storeA, kelvane::testing::storeName("Alpha"));
    const auto projectsBefore = store.listProjects().size();
    const auto queuedBefore = queued.size();
    for (const auto& share : {TransferableProjectShare{storeA, "Alpha"}, TransferableProjectShare{"no-such", ""}}) {
        int asked = 0;
        try {
            // The callback counts its calls. A count of one shows that the service was requested
            // before the error was thrown, even for the unknown store.
            share.prepareShare([&]() -> CloudSyncService& {
                ++asked;
                return sync;
            });
            ADD_FAILURE() << "no share is made";
        } catch (const CloudDatabaseError& error) {
            EXPECT_EQ(error.kind(), CloudDatabaseError::Case::notAuthenticated);
            EXPECT_EQ(error.code(), 9);
        }
        EXPECT_EQ(asked, 1) << "the sync service is made sure of first";
    }
    EXPECT_EQ(store.listProjects().size(), projectsBefore);
    EXPECT_EQ(queued.size(), queuedBefore);
}

}  // namespace
}  // namespace kelvane::testing
