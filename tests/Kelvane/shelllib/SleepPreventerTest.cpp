// Keep-awake against a fake logind on a private bus: what is asked for, how often, and
// that letting go closes the descriptor logind handed out.
#include "Kelvane/shelllib/SleepPreventer.h"

#include "KelvaneCore/services/SettingsKeys.h"
#include "tests/platform/notify/fixtures/NotifyFixtures.h"
#include "tests/support/TempHome.h"

#include <gio/gio.h>
#include <gio/gunixfdlist.h>
#include <gtest/gtest.h>

#include <fcntl.h>
#include <poll.h>
#include <unistd.h>

#include <atomic>
#include <condition_variable>
#include <thread>

namespace fs = std::filesystem;

namespace kelvane {
namespace {

using kelvane::testing::PrivateBus;

// org.freedesktop.login1's Inhibit: records the four values and hands out the write end of
// a pipe, keeping the read end to see when every copy is closed; or refuses.
class FakeLogind {
public:
    FakeLogind(const std::string& address, bool refuse) : refuse_(refuse) {
        thread_ = std::thread([this, address] { serve(address); });
        std::unique_lock lock(mutex_);
        changed_.wait(lock, [&] { return ready_; });
    }
    ~FakeLogind() {
        stop_ = true;
        g_main_context_wakeup(context_);
        thread_.join();
        g_main_context_unref(context_);
        for (int fd : readEnds_) ::close(fd);
    }
    bool running() const { return running_; }
    std::vector<std::vector<std::string>> calls() {
        std::lock_guard lock(mutex_);
        return calls_;
    }
    //! Whether every copy of the n-th handed-out descriptor is closed.
    bool closed(std::size_t n) {
        std::lock_guard lock(mutex_);
        pollfd p{readEnds_.at(n), POLLIN, 0};
        return ::poll(&p, 1, 0) == 1 && (p.revents & POLLHUP);
    }

private:
    static void onCall(GDBusConnection*, const gchar*, const gchar*, const gchar*, const gchar*, GVariant* parameters,
                       GDBusMethodInvocation* invocation, gpointer self) {
        auto* logind = static_cast<FakeLogind*>(self);
        const gchar *what, *who, *why, *mode;
        g_variant_get(parameters, "(&s&s&s&s)", &what, &who, &why, &mode);
        {
            std::lock_guard lock(logind->mutex_);
            logind->calls_.push_back({what, who, why, mode});
        }
        if (logind->refuse_) {
            g_dbus_method_invocation_return_dbus_error(invocation, "org.freedesktop.DBus.Error.AccessDenied",
                                                       "Permission denied");
            return;
        }
        int ends[2];
        if (::pipe2(ends, O_CLOEXEC) != 0) return;
        GUnixFDList* list = g_unix_fd_list_new();
        gint index = g_unix_fd_list_append(list, ends[1], nullptr);
        ::close(ends[1]);
        {
            std::lock_guard lock(logind->mutex_);
            logind->readEnds_.push_back(ends[0]);
        }
        g_dbus_method_invocation_return_value_with_unix_fd_list(invocation, g_variant_new("(h)", index), list);
        g_object_unref(list);
    }

    void serve(std::string address) {
        static const char* xml = R"(<node><interface name="org.freedesktop.login1.Manager">
            <method name="Inhibit"><arg type="s" direction="in"/><arg type="s" direction="in"/>
            <arg type="s" direction="in"/><arg type="s" direction="in"/><arg type="h" direction="out"/></method>
            </interface></node>)";
        static const GDBusInterfaceVTable vtable = {onCall, nullptr, nullptr, {}};
        GMainContext* context = g_main_context_new();
        g_main_context_push_thread_default(context);
        GDBusConnection* connection = g_dbus_connection_new_for_address_sync(
            address.c_str(),
            static_cast<GDBusConnectionFlags>(G_DBUS_CONNECTION_FLAGS_AUTHENTICATION_CLIENT |
                                              G_DBUS_CONNECTION_FLAGS_MESSAGE_BUS_CONNECTION),
            nullptr, nullptr, nullptr);
        GDBusNodeInfo* node = g_dbus_node_info_new_for_xml(xml, nullptr);
        guint registration = 0;
        bool owned = false;
        if (connection) {
            g_dbus_connection_set_exit_on_close(connection, FALSE);
            registration = g_dbus_connection_register_object(connection, "/org/freedesktop/login1", node->interfaces[0],
                                                             &vtable, this, nullptr, nullptr);
            GVariant* reply = g_dbus_connection_call_sync(
                connection, "org.freedesktop.DBus", "/org/freedesktop/DBus", "org.freedesktop.DBus", "RequestName",
                g_variant_new("(su)", "org.freedesktop.login1", 4u), G_VARIANT_TYPE("(u)"), G_DBUS_CALL_FLAGS_NONE,
                5000, nullptr, nullptr);
            if (reply) {
                guint32 answer = 0;
                g_variant_get(reply, "(u)", &answer);
                owned = answer == 1;
                g_variant_unref(reply);
            }
        }
        {
            std::lock_guard lock(mutex_);
            running_ = owned && registration != 0;
            context_ = context;
            ready_ = true;
        }
        changed_.notify_all();
        if (running_)
            while (!stop_) g_main_context_iteration(context, TRUE);
        if (registration) g_dbus_connection_unregister_object(connection, registration);
        if (connection) {
            g_dbus_connection_close_sync(connection, nullptr, nullptr);
            g_object_unref(connection);
        }
        g_dbus_node_info_unref(node);
        g_main_context_pop_thread_default(context);
    }

    bool refuse_;
    std::mutex mutex_;
    std::condition_variable changed_;
    bool ready_ = false, running_ = false;
    std::atomic<bool> stop_{false};
    GMainContext* context_ = nullptr;
    std::vector<std::vector<std::string>> calls_;
    std::vector<int> readEnds_;
    std::thread thread_;
};

class SleepPreventerTest : public ::testing::Test {
protected:
    fs::path folder = kelvane::testing::makeTempFolder("kelvane-keepawake");
    SettingsStore settings{folder / "settings.json", nullptr};
    LogManager log{folder / "logs", "keepawake.log"};
    PrivateBus bus;
    void SetUp() override {
        if (!bus.available()) GTEST_SKIP() << "dbus-daemon is not installed (package dbus-daemon); no private bus.";
    }
    void TearDown() override {
        log.flush();  // its writes run on a queue of their own
        fs::remove_all(folder);
    }
    std::vector<std::string> messages() {
        std::vector<std::string> out;
        for (const auto& entry : log.entries()) out.push_back(entry.message);
        return out;
    }
};

const std::string onLine = "Sleep prevention on – this computer stays awake while Kelvane is running.";
const std::string offLine = "Sleep prevention off – this computer may go to sleep again.";

TEST_F(SleepPreventerTest, OneInhibitionWhileOnAndItsDescriptorClosedWhenOff) {
    FakeLogind logind(bus.address(), false);
    ASSERT_TRUE(logind.running());
    SleepPreventer preventer(settings, log, platform::power::SleepInhibitor(bus.address()));
    preventer.applyCurrentSetting();  // off with none held
    EXPECT_TRUE(messages().empty());
    EXPECT_TRUE(logind.calls().empty());

    settings.set(SettingsKeys::preventSleep, true);
    preventer.applyCurrentSetting();
    preventer.applyCurrentSetting();
    EXPECT_TRUE(preventer.isActive());
    EXPECT_EQ(logind.calls(), (std::vector<std::vector<std::string>>{
                                  {"idle", "Kelvane", "Kelvane: HTTP interface and watched folder", "block"}}));
    EXPECT_EQ(messages(), std::vector<std::string>{onLine});
    EXPECT_FALSE(logind.closed(0));

    settings.set(SettingsKeys::preventSleep, false);
    preventer.applyCurrentSetting();
    preventer.applyCurrentSetting();
    EXPECT_FALSE(preventer.isActive());
    EXPECT_TRUE(logind.closed(0));
    EXPECT_EQ(messages(), (std::vector<std::string>{onLine, offLine}));
}

TEST_F(SleepPreventerTest, ARefusalOrNoLogindLeavesItInactiveWithTheReason) {
    settings.set(SettingsKeys::preventSleep, true);
    {
        FakeLogind logind(bus.address(), true);
        SleepPreventer preventer(settings, log, platform::power::SleepInhibitor(bus.address()));
        preventer.applyCurrentSetting();
        EXPECT_FALSE(preventer.isActive());
        EXPECT_EQ(messages(), std::vector<std::string>{"Sleep prevention is not available: Permission denied"});
    }
    SleepPreventer nowhere(settings, log, platform::power::SleepInhibitor("unix:path=/nonexistent/kelvane-bus"));
    nowhere.applyCurrentSetting();
    EXPECT_FALSE(nowhere.isActive());
    ASSERT_EQ(messages().size(), 2u);
    EXPECT_TRUE(messages()[1].starts_with("Sleep prevention is not available: ")) << messages()[1];
}

}  // namespace
}  // namespace kelvane
