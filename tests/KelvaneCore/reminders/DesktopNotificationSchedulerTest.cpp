/*
 * Runs the desktop scheduler against a fake notification server on a private D-Bus, with a clock
 * the tests move by hand. Requests are added with a fire time, and once the clock reaches it they
 * go over the bus to the server. The tests wait for the server's count before they look at what
 * arrived. The server has to be running before permission is asked, since without one it is
 * refused.
 */
#include "KelvaneCore/reminders/DesktopNotificationScheduler.h"

#include "tests/platform/notify/fixtures/NotifyFixtures.h"

#include <gtest/gtest.h>

using namespace kelvane;
using kelvane::testing::FakeNotificationServer;
using kelvane::testing::PrivateBus;
using namespace std::chrono_literals;

// A macro because GTEST_SKIP returns from the function it stands in: inside a helper it would
// leave only the helper, and the test would go on without a bus.
#define REQUIRE_BUS(bus) \
    if (!(bus).available()) GTEST_SKIP() << "dbus-daemon is not installed (package dbus-daemon); no private bus."

namespace {

const Date start = dateFromSeconds(1'750'000'000);

NotificationContent content(std::string title, std::string body, std::optional<std::string> subtitle = {}) {
    NotificationContent c;
    c.title = std::move(title);
    c.body = std::move(body);
    c.subtitle = std::move(subtitle);
    return c;
}

}  // namespace

TEST(DesktopNotificationSchedulerTest, ShowsEachRequestOnceAtItsTime) {
    PrivateBus bus;
    REQUIRE_BUS(bus);
    FakeNotificationServer server(bus.address());
    ASSERT_TRUE(server.running());
    // Declared before the scheduler and so destroyed after it, which keeps the clock alive for as
    // long as the scheduler exists.
    ManualRecordClock clock(start);
    DesktopNotificationScheduler scheduler(std::make_shared<platform::notify::NotificationClient>(bus.address()),
                                           clock);
    ASSERT_TRUE(scheduler.requestAuthorization());

    ASSERT_TRUE(scheduler.add("erinnerung-aufgabe-1", content("Due today", "Pay the rent"), start + 1h));
    // Due before the first one: had the removal below failed, this would be the first notification
    // shown and the check of its body would fail.
    ASSERT_TRUE(scheduler.add("erinnerung-aufgabe-2", content("Due today", "Removed"), start + 30min));
    ASSERT_TRUE(scheduler.add("erinnerung-kuendigung-3", content("Last day to cancel", "Until Dec 31, 2025", "Gym"),
                              start + 2h));
    scheduler.removePending({"erinnerung-aufgabe-2"});
    EXPECT_EQ(scheduler.pendingIdentifiers(),
              (std::vector<std::string>{"erinnerung-aufgabe-1", "erinnerung-kuendigung-3"}));

    // Reaches the first fire time exactly, which is enough to fire.
    clock.advance(1h);
    ASSERT_TRUE(server.waitForShown(1));
    EXPECT_EQ(scheduler.pendingIdentifiers(), std::vector<std::string>{"erinnerung-kuendigung-3"});

    // Shown in order on one thread: once the later one is there, nothing else is on its way.
    clock.advance(5h);
    ASSERT_TRUE(server.waitForShown(2));
    auto shown = server.shown();
    ASSERT_EQ(shown.size(), 2u);
    EXPECT_EQ(shown[0].summary, "Due today");
    EXPECT_EQ(shown[0].body, "Pay the rent");
    EXPECT_EQ(shown[0].appName, "Kelvane");
    EXPECT_EQ(shown[1].summary, "Last day to cancel");
    // The subtitle goes on a line of its own above the body text.
    EXPECT_EQ(shown[1].body, "Gym\nUntil Dec 31, 2025");
    EXPECT_TRUE(scheduler.pendingIdentifiers().empty());

    // A later request still fires, and the earlier ones are not shown again.
    ASSERT_TRUE(scheduler.add("erinnerung-aufgabe-4", content("Due today", "Later"), start + 7h));
    // The clock stood at start + 6h, so this hour brings it exactly to the new request's time.
    clock.advance(1h);
    ASSERT_TRUE(server.waitForShown(3));
    shown = server.shown();
    ASSERT_EQ(shown.size(), 3u);
    EXPECT_EQ(shown[2].body, "Later");
}

TEST(DesktopNotificationSchedulerTest, WithoutAServerPermissionIsRefused) {
    PrivateBus bus;
    REQUIRE_BUS(bus);
    ManualRecordClock clock(start);
    DesktopNotificationScheduler scheduler(std::make_shared<platform::notify::NotificationClient>(bus.address()),
                                           clock);
    // The bus is there, but no notification server runs on it.
    EXPECT_FALSE(scheduler.requestAuthorization());
}

TEST(DesktopNotificationSchedulerTest, PlansThroughTheDesktop) {
    PrivateBus bus;
    REQUIRE_BUS(bus);
    FakeNotificationServer server(bus.address());
    ASSERT_TRUE(server.running());
    ManualRecordClock clock(start);
    DesktopNotificationScheduler scheduler(std::make_shared<platform::notify::NotificationClient>(bus.address()),
                                           clock);
    const TodoRules::Calendar utc{"UTC"};
    const Date day = dateFromSeconds(1'750'032'000);  // a midnight in UTC, after the start
    Erinnerung e{"erinnerung-aufgabe-x",
                 Erinnerung::Art::aufgabe,
                 "Due today",
                 std::nullopt,
                 "Water the plants",
                 day,
                 "store-1",
                 "x"};
    // plane asks for permission itself, so the test does not. 540 minutes after midnight is 09:00,
    // the time the clock is set to below.
    EXPECT_EQ(Erinnerungsplaner::plane({e}, 540, start, utc, scheduler), 1);
    EXPECT_EQ(scheduler.pendingIdentifiers(), std::vector<std::string>{"erinnerung-aufgabe-x"});
    clock.set(day + 9h);
    ASSERT_TRUE(server.waitForShown(1));
    EXPECT_EQ(server.shown().at(0).body, "Water the plants");
}
