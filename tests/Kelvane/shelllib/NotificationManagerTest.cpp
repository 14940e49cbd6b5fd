// The program's desktop notifications on a private bus with a fake notification server.
#include "Kelvane/shelllib/NotificationManager.h"

#include "KelvaneCore/services/SettingsKeys.h"
#include "tests/platform/notify/fixtures/NotifyFixtures.h"
#include "tests/support/TempHome.h"

#include <gtest/gtest.h>

namespace fs = std::filesystem;

namespace kelvane {
namespace {

using kelvane::testing::FakeNotificationServer;
using kelvane::testing::PrivateBus;

struct InlineExecutor final : Executor {
    void post(Task task) override { task(); }
};

class NotificationManagerTest : public ::testing::Test {
protected:
    fs::path folder = kelvane::testing::makeTempFolder("kelvane-notifications");
    SettingsStore settings{folder / "settings.json", nullptr};
    LogManager log{folder / "logs", "notifications.log"};
    InlineExecutor pool;
    PrivateBus bus;
    void SetUp() override {
        if (!bus.available()) GTEST_SKIP() << "dbus-daemon is not installed (package dbus-daemon); no private bus.";
        settings.registerDefaults({{std::string(SettingsKeys::notificationsEnabled), true}});
    }
    void TearDown() override {
        log.flush();  // its writes run on a queue of their own
        fs::remove_all(folder);
    }
    NotificationManager manager(const std::string& address) {
        return NotificationManager(settings, log, pool,
                                   std::make_shared<platform::notify::NotificationClient>(address));
    }
    std::vector<std::string> messages() {
        std::vector<std::string> out;
        for (const auto& entry : log.entries()) out.push_back(entry.message);
        return out;
    }
};

TEST_F(NotificationManagerTest, TheBodiesOfABatchAndOfAnImport) {
    const std::tuple<int, int, int, std::string> batches[] = {
        // Three processed, two more failed: each count says what happened to its files.
        {3, 0, 2, "3 files processed successfully, 2 failed. See the log for details."},
        {1, 0, 1, "1 file processed successfully, 1 failed. See the log for details."},
        {0, 0, 2, "0 files processed successfully, 2 failed. See the log for details."},
        // An empty file read and left as it was is neither processed nor failed.
        {2, 1, 2, "2 files processed successfully, 1 left unchanged, 2 failed. See the log for details."},
        {0, 1, 0, "0 files processed successfully, 1 left unchanged. See the log for details."},
        {1, 0, 0, "1 file was processed successfully."},
        {0, 0, 0, "0 files were processed successfully."},
        {5, 0, 0, "5 files were processed successfully."},
    };
    for (const auto& [processed, unchanged, failed, body] : batches)
        EXPECT_EQ(NotificationManager::batchBody(processed, unchanged, failed), body);
}

TEST_F(NotificationManagerTest, AnAnsweringServerShowsThemWhileTheSettingIsOn) {
    FakeNotificationServer server(bus.address());
    ASSERT_TRUE(server.running());
    auto notifications = manager(bus.address());
    notifications.requestAuthorizationIfNeeded();
    notifications.notifyBatchComplete(3, 0, 2);
    notifications.notifyKnowledgeBaseImport("Import finished: 5 added, 1 replaced, 2 unchanged and skipped.");
    ASSERT_TRUE(server.waitForShown(2));
    auto shown = server.shown();
    ASSERT_EQ(shown.size(), 2u);
    for (auto& notification : shown) {
        EXPECT_EQ(notification.appName, "Kelvane");
        EXPECT_EQ(notification.summary, "Kelvane");
        EXPECT_EQ(notification.hints["desktop-entry"], "kelvane");
    }
    EXPECT_EQ(shown[0].body, "3 files processed successfully, 2 failed. See the log for details.");
    EXPECT_EQ(shown[1].body, "Import finished: 5 added, 1 replaced, 2 unchanged and skipped.");
    EXPECT_TRUE(messages().empty());

    settings.set(SettingsKeys::notificationsEnabled, false);
    notifications.notifyBatchComplete(1, 0, 0);
    notifications.notifyKnowledgeBaseImport("Import finished: 1 added, 0 replaced, 0 unchanged and skipped.");
    EXPECT_EQ(server.shown().size(), 2u);
}

TEST_F(NotificationManagerTest, WithoutAServerTheRequestAndTheBatchWarnAndTheImportIsSilent) {
    auto notifications = manager(bus.address());
    notifications.requestAuthorizationIfNeeded();
    notifications.notifyKnowledgeBaseImport("Import finished: 1 added, 0 replaced, 0 unchanged and skipped.");
    notifications.notifyBatchComplete(1, 0, 0);
    EXPECT_EQ(messages(), (std::vector<std::string>{
                              "Could not request notification permission: No notification server answers on the "
                              "session bus.",
                              "Notification could not be displayed: No notification server answers on the session bus.",
                          }));
}

}  // namespace
}  // namespace kelvane
