#include "platform/bus/MessageBus.h"
#include "platform/notify/NotificationClient.h"

#include "tests/platform/notify/fixtures/NotifyFixtures.h"

#include <gtest/gtest.h>

#include <sys/socket.h>
#include <sys/un.h>
#include <unistd.h>

#include <chrono>
#include <cstddef>
#include <cstdlib>
#include <cstring>
#include <functional>
#include <optional>
#include <string>

namespace kelvane::platform::bus {
namespace {

using Clock = std::chrono::steady_clock;
using namespace std::chrono_literals;

// A socket that takes connections into its backlog and never answers, as a stopped
// dbus-daemon's does.
class SilentSocket {
public:
    explicit SilentSocket(const std::string& name) : name_(name + "-" + std::to_string(::getpid())) {
        fd_ = ::socket(AF_UNIX, SOCK_STREAM | SOCK_CLOEXEC, 0);
        sockaddr_un address{};
        address.sun_family = AF_UNIX;
        std::memcpy(address.sun_path + 1, name_.data(), name_.size());
        const auto length = static_cast<socklen_t>(offsetof(sockaddr_un, sun_path) + 1 + name_.size());
        listening_ =
            fd_ >= 0 && ::bind(fd_, reinterpret_cast<sockaddr*>(&address), length) == 0 && ::listen(fd_, 16) == 0;
    }
    ~SilentSocket() {
        if (fd_ >= 0) ::close(fd_);
    }
    SilentSocket(const SilentSocket&) = delete;
    SilentSocket& operator=(const SilentSocket&) = delete;
    bool listening() const { return listening_; }
    std::string address() const { return "unix:abstract=" + name_; }

private:
    std::string name_;
    int fd_ = -1;
    bool listening_ = false;
};

// The environment's session bus, put back after each case.
class SessionVariable {
public:
    SessionVariable() {
        if (const char* value = std::getenv("DBUS_SESSION_BUS_ADDRESS")) saved_ = value;
    }
    ~SessionVariable() {
        if (saved_)
            ::setenv("DBUS_SESSION_BUS_ADDRESS", saved_->c_str(), 1);
        else
            ::unsetenv("DBUS_SESSION_BUS_ADDRESS");
    }
    SessionVariable(const SessionVariable&) = delete;
    SessionVariable& operator=(const SessionVariable&) = delete;

private:
    std::optional<std::string> saved_;
};

// Whatever the announced bus does, the start knows within the bound; only a silent one is
// given up, and then no client of the process waits for it again.
TEST(MessageBusTest, TheStartSettlesTheSessionBusWithinItsBound) {
    kelvane::testing::PrivateBus daemon;
    if (!daemon.available()) GTEST_SKIP() << "dbus-daemon is not installed (package dbus-daemon); no private bus.";
    SilentSocket silent("kelvane-bus-test-silent");
    ASSERT_TRUE(silent.listening());
    struct Case {
        const char* name;
        std::string address;
        bool givenUp;
    };
    const Case cases[] = {
        {"a bus that answers", daemon.address(), false},
        {"a socket that takes the connection and never answers", silent.address(), true},
        {"a socket nobody listens on", "unix:abstract=kelvane-bus-test-nobody-" + std::to_string(::getpid()), false},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        SessionVariable restored;
        ::setenv("DBUS_SESSION_BUS_ADDRESS", c.address.c_str(), 1);
        const auto began = Clock::now();
        const auto said = settleSessionBus(500ms);
        EXPECT_LT(Clock::now() - began, 3s);
        EXPECT_EQ(said.has_value(), c.givenUp) << said.value_or("");
        const std::string now = std::getenv("DBUS_SESSION_BUS_ADDRESS");
        if (!c.givenUp) {
            EXPECT_EQ(now, c.address);
            continue;
        }
        EXPECT_NE(said->find(c.address), std::string::npos) << *said;
        EXPECT_NE(now, c.address);
        // Every client of the session bus now finds none at once.
        const auto asked = Clock::now();
        notify::NotificationClient client;
        EXPECT_FALSE(client.serverAnswers());
        EXPECT_EQ(connect(*sessionAddress()), nullptr);
        EXPECT_LT(Clock::now() - asked, 1s);
    }
}

// A bus that goes silent after the start holds no call longer than its bound.
TEST(MessageBusTest, AConnectionToASilentBusIsGivenUpInTime) {
    SilentSocket silent("kelvane-bus-test-later");
    ASSERT_TRUE(silent.listening());
    const auto began = Clock::now();
    EXPECT_EQ(connect(silent.address(), 300ms), nullptr);
    notify::NotificationClient client(silent.address());
    EXPECT_FALSE(client.serverAnswers());
    EXPECT_EQ(client.notify({}), std::nullopt);
    EXPECT_LT(Clock::now() - began, 3 * greetingTimeout + 2s);
}

}  // namespace
}  // namespace kelvane::platform::bus
