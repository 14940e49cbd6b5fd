/*
 * Runs the notification client against a private bus with a fake server, so the desktop's own
 * session is never involved. The bus comes first in each test, since client and server connect
 * through its address, and a test is skipped where no bus can be started. What the client sends is
 * read back from the server's record.
 */
#include "platform/notify/NotificationClient.h"

#include "tests/platform/notify/fixtures/NotifyFixtures.h"

#include <gtest/gtest.h>

using namespace kelvane::platform::notify;
using kelvane::testing::FakeNotificationServer;
using kelvane::testing::PrivateBus;

// GTEST_SKIP returns from the enclosing function, so this has to stand in the test body itself,
// before the bus is used.
#define REQUIRE_BUS(bus) \
    if (!(bus).available()) GTEST_SKIP() << "dbus-daemon is not installed (package dbus-daemon); no private bus."

TEST(NotificationClientTest, ShowsANotificationOnTheServer) {
    PrivateBus bus;
    REQUIRE_BUS(bus);
    FakeNotificationServer server(bus.address());
    ASSERT_TRUE(server.running());
    NotificationClient client(bus.address());
    EXPECT_TRUE(client.serverAnswers());

    Notification n;
    n.appName = "Kelvane";
    n.summary = "Due today";
    n.body = "Pay the rent";
    n.hints["sound-name"] = "message-new-instant";
    auto id = client.notify(n);
    ASSERT_TRUE(id);
    EXPECT_GT(*id, 0u);
    // Reading the record is safe to index only once one notification has arrived.
    ASSERT_TRUE(server.waitForShown(1));
    auto shown = server.shown();
    EXPECT_EQ(shown[0].appName, "Kelvane");
    EXPECT_EQ(shown[0].summary, "Due today");
    EXPECT_EQ(shown[0].body, "Pay the rent");
    EXPECT_EQ(shown[0].hints["sound-name"], "message-new-instant");

    // Text that is not UTF-8 is mended rather than refused.
    n.body =
        "Stra\xdf"
        "e";
    // The byte DF opens a two-byte sequence in UTF-8, but a plain "e" follows, which makes the
    // text invalid.
    EXPECT_TRUE(client.notify(n));
}

TEST(NotificationClientTest, NoServerOrNoBusAnswersNothing) {
    PrivateBus bus;
    REQUIRE_BUS(bus);
    NotificationClient client(bus.address());
    EXPECT_FALSE(client.serverAnswers());
    EXPECT_EQ(client.notify({}), std::nullopt);

    // Here even the connection fails; the answers must be the same as on a bus without a server.
    NotificationClient nowhere("unix:path=/nonexistent/kelvane-bus");
    EXPECT_FALSE(nowhere.serverAnswers());
    EXPECT_EQ(nowhere.notify({}), std::nullopt);
}

TEST(NotificationClientTest, AServerThatStartsLaterIsFound) {
    PrivateBus bus;
    REQUIRE_BUS(bus);
    NotificationClient client(bus.address());
    EXPECT_FALSE(client.serverAnswers());
    FakeNotificationServer server(bus.address());
    ASSERT_TRUE(server.running());
    // The same client has to ask again and not keep its earlier negative answer.
    EXPECT_TRUE(client.serverAnswers());
}
