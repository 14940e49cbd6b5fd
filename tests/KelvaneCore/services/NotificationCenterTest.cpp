/*
 * Checks that a notification centre hands posts to its observers through the queue of the shared
 * main executor, not on the posting thread. Posting only queues; the callbacks run when a test
 * calls drain(), so the tests post, drain, then look at what the observers recorded. The executor
 * is shared beyond a single test, which is why its queue is emptied before and after.
 */
#include "KelvaneCore/services/NotificationCenter.h"

#include <gtest/gtest.h>

#include <thread>
#include <vector>

namespace kelvane {
namespace {

class NotificationCenterTest : public ::testing::Test {
protected:
    void SetUp() override { MainExecutor::shared().drain(); }
    void TearDown() override { MainExecutor::shared().drain(); }
    NotificationCenter centre;
};

TEST_F(NotificationCenterTest, DeliversPostsOfTheNameOnTheMainExecutor) {
    std::vector<NotificationCenter::Object> seen;
    std::vector<bool> onMain;
    centre.observe("com.oskadel.kelvane.customCommandsChanged", [&](const NotificationCenter::Object& object) {
        seen.push_back(object);
        onMain.push_back(MainExecutor::shared().isMainThread());
    });
    std::thread poster([&] {
        centre.post("com.oskadel.kelvane.customCommandsChanged", std::string("store-1"));
        centre.post("com.oskadel.kelvane.customCommandsChanged");
        centre.post("com.oskadel.kelvane.apiRequestLogged", std::string("other"));
    });
    // Joined first, so that all three posts are done when the emptiness check finds that nothing
    // ran.
    poster.join();
    EXPECT_TRUE(seen.empty()) << "nothing is delivered on the posting thread";
    MainExecutor::shared().drain();
    ASSERT_EQ(seen.size(), 2u);
    EXPECT_EQ(seen[0], std::optional<std::string>("store-1"));
    EXPECT_EQ(seen[1], std::nullopt);
}

TEST_F(NotificationCenterTest, RemovedObserversHearNothingMoreEvenOfQueuedPosts) {
    int first = 0, second = 0;
    auto a = centre.observe("n", [&](const NotificationCenter::Object&) { ++first; });
    centre.observe("n", [&](const NotificationCenter::Object&) { ++second; });
    centre.post("n");
    // The post is already queued here, so removal has to count at delivery, not just at posting.
    centre.remove(a);
    centre.remove(a);       // twice is no error
    centre.remove(999999);  // nor is an unknown token
    MainExecutor::shared().drain();
    EXPECT_EQ(first, 0);
    EXPECT_EQ(second, 1);
    centre.post("unobserved");
    EXPECT_EQ(MainExecutor::shared().drain(), 0u) << "a post nobody observes queues nothing";
}

}  // namespace
}  // namespace kelvane
