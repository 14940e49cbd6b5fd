// The network layer on loopback: accepting, receiving in pieces, the peer finishing,
// one send, the two ways of closing, timers, and the queue's teardown.
#include "platform/net/Network.h"

#include <gtest/gtest.h>

#include <arpa/inet.h>
#include <netinet/in.h>
#include <poll.h>
#include <signal.h>
#include <spawn.h>
#include <sys/socket.h>
#include <sys/wait.h>
#include <unistd.h>

#include <filesystem>
#include <future>
#include <system_error>
#include <thread>

// POSIX leaves it to the program to declare environ; the spawn below passes it on so that the
// child gets this process's environment and PATH.
extern char** environ;

namespace kelvane::platform::net {
namespace {

using namespace std::chrono_literals;

// Returns a blocking, connected descriptor that the caller must close, or -1 if the connection is
// refused. The kernel can complete the handshake before the server's handler has run, so a valid
// descriptor doesn't yet mean that the connection was handed over.
int connectTo(std::uint16_t port) {
    // Close-on-exec, so that the test's own end never shows up in a spawned child.
    int fd = ::socket(AF_INET, SOCK_STREAM | SOCK_CLOEXEC, 0);
    sockaddr_in address{};
    address.sin_family = AF_INET;
    address.sin_port = htons(port);
    address.sin_addr.s_addr = htonl(INADDR_LOOPBACK);
    if (::connect(fd, reinterpret_cast<sockaddr*>(&address), sizeof address) != 0) {
        ::close(fd);
        return -1;
    }
    return fd;
}

// Everything until the other side closes (or 2 s pass); `closed` tells which.
std::string readUntilClosed(int fd, bool* closed = nullptr) {
    std::string out;
    char buffer[4096];
    auto deadline = std::chrono::steady_clock::now() + 2s;
    while (std::chrono::steady_clock::now() < deadline) {
        pollfd p{fd, POLLIN, 0};
        // Waiting in slices of 50 ms brings the loop back to its deadline check; a plain recv on a
        // silent but open connection would block the test for good.
        if (::poll(&p, 1, 50) <= 0) continue;
        ssize_t n = ::recv(fd, buffer, sizeof buffer, 0);
        // Zero is the peer's orderly end and a negative result a broken connection, such as a
        // reset; both count as closed, and the bytes read so far are still returned.
        if (n <= 0) {
            if (closed) *closed = true;
            return out;
        }
        out.append(buffer, static_cast<std::size_t>(n));
    }
    if (closed) *closed = false;
    return out;
}

//! The sockets among the descriptors of process `pid`.
std::vector<std::string> socketsOf(pid_t pid) {
    std::vector<std::string> sockets;
    std::error_code ec;
    for (const auto& entry : std::filesystem::directory_iterator("/proc/" + std::to_string(pid) + "/fd", ec)) {
        auto target = std::filesystem::read_symlink(entry.path(), ec);
        // On Linux such a link reads like "socket:[12345]", so the prefix is enough to tell
        // sockets from files and pipes. A descriptor that vanishes during the walk sets ec and is
        // passed over.
        if (!ec && target.string().rfind("socket:", 0) == 0)
            sockets.push_back(entry.path().filename().string() + " -> " + target.string());
    }
    return sockets;
}

//! A child that sleeps until the test ends, spawned with nothing closed, as a library
//! that closes no descriptors would start it.
struct SleepingChild {
    pid_t pid = -1;
    SleepingChild() {
        char sleep[] = "sleep";
        char seconds[] = "300";
        char* argv[] = {sleep, seconds, nullptr};
        // The null file actions and attributes ask for no descriptor to be closed, so only the
        // close-on-exec flag can keep a socket of this process out of the child.
        EXPECT_EQ(::posix_spawnp(&pid, "sleep", nullptr, nullptr, argv, environ), 0);
    }
    // The kill ends the sleep early and waitpid then reaps the child, so neither a process nor a
    // zombie outlives the test.
    ~SleepingChild() {
        if (pid <= 0) return;
        ::kill(pid, SIGKILL);
        ::waitpid(pid, nullptr, 0);
    }
};

class NetworkTest : public ::testing::Test {
protected:
    // Declared before the listener, and so destroyed after it: the listener was built on this
    // queue.
    IoQueue queue{"test.network"};
    std::unique_ptr<Listener> listener;
    std::promise<std::shared_ptr<Connection>> accepted;

    // The promise is replaced before connecting because the handler may fulfil it as soon as the
    // connection arrives, and a promise takes only one value. Blocks until the handler has run, so
    // the listener must be started and have its handler set.
    std::shared_ptr<Connection> acceptOne(int& client) {
        accepted = {};
        client = connectTo(listener->localPort());
        return accepted.get_future().get();
    }
    void SetUp() override {
        // Port 0 lets the kernel pick a free port, which the tests then ask for through
        // localPort().
        listener = std::make_unique<Listener>(queue, ListenerParameters{0, true});
        listener->setNewConnectionHandler([this](std::shared_ptr<Connection> c) { accepted.set_value(std::move(c)); });
        std::promise<ListenerState> state;
        listener->setStateHandler([&](ListenerState s, std::optional<std::string>) {
            if (s == ListenerState::ready) state.set_value(s);
        });
        listener->start();
        EXPECT_EQ(state.get_future().get(), ListenerState::ready);
        // The state handler refers to the local promise, so it has to be gone before SetUp returns
        // and that promise is destroyed.
        listener->setStateHandler(nullptr);
    }
};

TEST_F(NetworkTest, ReceiveSendAndFinish) {
    EXPECT_EQ(listener->localAddress(), "127.0.0.1");
    int client = -1;
    auto connection = acceptOne(client);
    EXPECT_EQ(connection->remoteHost(), "127.0.0.1");

    ::send(client, "hello", 5, 0);
    ::shutdown(client, SHUT_WR);
    std::string received;
    std::promise<void> done;
    // Each completed receive starts the next one until complete is reported. With at most 3 bytes
    // a time, "hello" needs at least two rounds, for example "hel" and "lo". The lambda refers to
    // itself through the std::function, which therefore has to outlive the chain.
    std::function<void()> next = [&] {
        connection->receive(3, [&](Bytes bytes, bool complete, std::optional<std::string> error) {
            EXPECT_FALSE(error);
            EXPECT_LE(bytes.size(), 3u);
            received.append(bytes.begin(), bytes.end());
            if (complete)
                done.set_value();
            else
                next();
        });
    };
    next();
    // The callbacks write to locals of this test, so it waits here for the last one before it
    // reads the collected text.
    done.get_future().get();
    EXPECT_EQ(received, "hello");

    // The callback owns a reference of its own, which lets the connection outlive the reset below.
    // Finishing only once the send has reported back keeps the close behind the two bytes.
    connection->send(Bytes{'o', 'k'}, [connection](std::optional<std::string> error) {
        EXPECT_FALSE(error);
        connection->finish();
    });
    connection.reset();
    bool closed = false;
    EXPECT_EQ(readUntilClosed(client, &closed), "ok");
    EXPECT_TRUE(closed);
    ::close(client);
}

TEST_F(NetworkTest, ASpawnedChildInheritsNoSocketAndThePortCanBeTakenAgain) {
    int client = -1;
    auto connection = acceptOne(client);
    const std::uint16_t port = listener->localPort();
    SleepingChild child;
    ASSERT_GT(child.pid, 0);
    // At this point the listener, the client's end and the accepted connection are open in this
    // process, so an inheritable server socket would show up in the child's list.
    EXPECT_EQ(socketsOf(child.pid), std::vector<std::string>{});

    // The server stops and starts again on the same port while the child lives.
    connection->cancel();
    connection.reset();
    listener.reset();
    ::close(client);
    // Declared outside the macro so that the new listener survives the checked statement.
    std::unique_ptr<Listener> again;
    EXPECT_NO_THROW(again = std::make_unique<Listener>(queue, ListenerParameters{port, true}));
    if (!again) return;
    listener = std::move(again);
    listener->setNewConnectionHandler([this](std::shared_ptr<Connection> c) { accepted.set_value(std::move(c)); });
    listener->start();
    auto second = acceptOne(client);
    EXPECT_EQ(second->remoteHost(), "127.0.0.1");
    EXPECT_EQ(socketsOf(child.pid), std::vector<std::string>{});
    second->cancel();
    ::close(client);
}

TEST_F(NetworkTest, CancelClosesAtOnceAndEndsAPendingReceive) {
    int client = -1;
    auto connection = acceptOne(client);
    std::promise<std::optional<std::string>> failed;
    // The client sends nothing, so only the cancel below can complete this receive. It must do so
    // with an error, not with silence, or the wait on the promise would never end.
    connection->receive(16, [&](Bytes, bool, std::optional<std::string> error) { failed.set_value(error); });
    connection->cancel();
    EXPECT_TRUE(failed.get_future().get().has_value());
    bool closed = false;
    EXPECT_EQ(readUntilClosed(client, &closed), "");
    EXPECT_TRUE(closed);
    ::close(client);
}

TEST_F(NetworkTest, TimersFireUnlessDestroyed) {
    std::promise<void> fired;
    std::atomic<bool> cancelledFired{false};
    std::unique_ptr<Timer> kept, dropped;
    // Creating and dropping the second timer within one task leaves no room for another task of
    // the serial queue between the two, so the test doesn't race against the 10 ms.
    queue.post([&] {
        kept = std::make_unique<Timer>(queue, 10ms, [&] { fired.set_value(); });
        dropped = std::make_unique<Timer>(queue, 10ms, [&] { cancelledFired = true; });
        dropped.reset();
    });
    EXPECT_EQ(fired.get_future().wait_for(2s), std::future_status::ready);
    // Both timers were due at about the same time; the extra 30 ms gives a dropped timer that
    // fires after all the chance to be noticed.
    std::this_thread::sleep_for(30ms);
    EXPECT_FALSE(cancelledFired);
    std::promise<void> cleared;
    // The remaining timer is destroyed on the queue as well, and the test waits for it because the
    // task refers to local variables.
    queue.post([&] {
        kept.reset();
        cleared.set_value();
    });
    cleared.get_future().get();
}

TEST_F(NetworkTest, BusyPortAndTeardown) {
    // The fixture's listener still holds this port, so the constructor itself has to report the
    // failure, not a later state change.
    EXPECT_THROW(Listener(queue, ListenerParameters{listener->localPort(), true}), std::system_error);

    // A queue torn down with a connection still reading closes it and returns.
    auto other = std::make_unique<IoQueue>("test.teardown");
    Listener second(*other, ListenerParameters{0, true});
    std::promise<std::shared_ptr<Connection>> taken;
    second.setNewConnectionHandler([&](std::shared_ptr<Connection> c) {
        // The callback holds the connection whose receive it belongs to, so the connection stays
        // alive without any reference from the test. That leaves the queue's teardown to end it.
        c->receive(16, [c](Bytes, bool, std::optional<std::string>) {});
        taken.set_value(c);
    });
    second.start();
    int client = connectTo(second.localPort());
    taken.get_future().get().reset();
    second.cancel();
    // The listener object lives until the end of the test, longer than its queue, and is therefore
    // cancelled first.
    other.reset();
    bool closed = false;
    // The text doesn't matter here, only that the client sees the close within the two seconds.
    readUntilClosed(client, &closed);
    EXPECT_TRUE(closed);
    ::close(client);
}

TEST(IoQueueTest, SerialQueueRunsOneTaskAtATimeWhoeverHandsItIn) {
    // Four threads serve the queue, so tasks could overlap if the queue didn't keep them in
    // sequence.
    IoQueue queue{"test.serial", 4};
    std::atomic<int> inside{0};
    std::atomic<bool> overlapped{false}, offQueue{false};
    int count = 0;  // only touched on the serial queue
    auto task = [&] {
        // The increment yields the earlier value: 0 for a task that is alone, 1 or more if another
        // is between this line and the decrement.
        if (inside++ != 0) overlapped = true;
        if (!queue.isCurrent()) offQueue = true;
        ++count;
        --inside;
    };
    std::vector<std::thread> senders;
    for (int t = 0; t < 8; ++t)
        senders.emplace_back([&, t] {
            // Even-numbered threads post and odd ones dispatch, so both ways in compete: 8 threads
            // with 1000 tasks each make the 8000 expected below.
            for (int i = 0; i < 1000; ++i) (t % 2 == 0) ? queue.post(task) : queue.dispatch(task);
        });
    for (auto& sender : senders) sender.join();
    std::promise<int> total;
    // The plain counter is read in a task of its own, handed in after the senders have been
    // joined, so the read can't race with an increment.
    queue.post([&] { total.set_value(count); });
    EXPECT_EQ(total.get_future().get(), 8000);
    EXPECT_FALSE(overlapped);
    EXPECT_FALSE(offQueue);
    EXPECT_FALSE(queue.isCurrent());
}

TEST(IoQueueTest, AnswersOnFourThreadsCloseWithoutWaitingForThePeer) {
    IoQueue queue{"test.threads", 4};
    Listener listener(queue, ListenerParameters{0, true});
    listener.setNewConnectionHandler([&](std::shared_ptr<Connection> c) {
        // One byte has to be enough to complete this receive, although it allows 64: the client
        // sends "x" and then only reads.
        c->receive(64, [c](Bytes, bool, std::optional<std::string>) {
            // Read whole: the answer goes out and the connection closes without the peer.
            c->expectNothingMore();
            c->send(Bytes{'o', 'k'}, [c](std::optional<std::string>) { c->finish(); });
        });
    });
    listener.start();
    for (int i = 0; i < 64; ++i) {
        int client = connectTo(listener.localPort());
        ::send(client, "x", 1, 0);
        bool closed = false;
        // The client never shuts down its sending side. A server that waited for that would run
        // into the two-second limit and leave closed false.
        EXPECT_EQ(readUntilClosed(client, &closed), "ok");
        EXPECT_TRUE(closed);
        ::close(client);
    }
}

}  // namespace
}  // namespace kelvane::platform::net
