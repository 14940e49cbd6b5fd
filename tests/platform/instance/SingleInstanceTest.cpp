// One holder per data folder over a real flock and a real Unix socket: the name, the
// lock, the hand-off and its limits, peers of another user id and a holder that died.
#include "platform/instance/SingleInstance.h"

#include "tests/support/OtherAccount.h"
#include "tests/support/TempHome.h"

#include <gtest/gtest.h>

#include <signal.h>
#include <sys/socket.h>
#include <sys/stat.h>
#include <sys/un.h>
#include <sys/wait.h>
#include <unistd.h>

#include <condition_variable>
#include <cstring>
#include <future>
#include <mutex>
#include <regex>

namespace fs = std::filesystem;

namespace kelvane::platform {
namespace {

using namespace std::chrono_literals;

// Gives each test its own temporary folder, which holds the socket, with the data folder inside
// it. The order of the members matters: data is built from folder.
class SingleInstanceTest : public ::testing::Test {
protected:
    fs::path folder = kelvane::testing::makeTempFolder("kelvane-instance");
    fs::path data = folder / "data";
    // Atomic because the handler counts on another thread than the one that sends the request and
    // reads the count.
    std::atomic<int> ran{0};
    void SetUp() override { fs::create_directories(data); }
    void TearDown() override { fs::remove_all(folder); }

    // Puts a different part of the request into each field of the reply, so a mix-up would show.
    // The brackets keep empty arguments visible. The handler captures the fixture, so a holder
    // must not outlive it; the tests keep theirs in local variables.
    SingleInstance::Handler echo() {
        return [this](const InstanceRequest& request, std::stop_token) {
            ++ran;
            std::string joined;
            for (const auto& argument : request.argv) joined += "[" + argument + "]";
            return InstanceReply{joined, request.cwd, 3};
        };
    }
    // A raw client: connects, sends `bytes` as they are and returns what comes back
    // before the holder closes.
    static int connectTo(const fs::path& socket) {
        int fd = ::socket(AF_UNIX, SOCK_STREAM | SOCK_CLOEXEC, 0);
        sockaddr_un addr{};
        addr.sun_family = AF_UNIX;
        std::strcpy(addr.sun_path, socket.c_str());
        if (::connect(fd, reinterpret_cast<sockaddr*>(&addr), sizeof addr) != 0) {
            ::close(fd);
            return -1;
        }
        return fd;
    }
    // Takes over the descriptor and closes it. It reads until the holder closes the connection and
    // does not end its own sending side first.
    static std::string exchange(int fd, const std::string& bytes) {
        std::size_t done = 0;
        while (done < bytes.size()) {
            // A send may take only part of a long request, hence the loop. MSG_NOSIGNAL turns a
            // connection closed by the holder into an error, where SIGPIPE would end the whole
            // test program.
            ssize_t n = ::send(fd, bytes.data() + done, bytes.size() - done, MSG_NOSIGNAL);
            if (n <= 0) break;
            done += std::size_t(n);
        }
        std::string answer;
        char buffer[4096];
        ssize_t n;
        while ((n = ::recv(fd, buffer, sizeof buffer, 0)) > 0) answer.append(buffer, std::size_t(n));
        ::close(fd);
        return answer;
    }
};

TEST_F(SingleInstanceTest, TheNameComesFromTheCanonicalPathOfTheDataFolder) {
    std::string name = SingleInstance::baseName(data);
    EXPECT_TRUE(std::regex_match(name, std::regex("instance-[0-9a-f]{16}"))) << name;
    // Different spellings of one folder, through \"..\" or a symbolic link, must give one name, or
    // two holders could share the same data.
    EXPECT_EQ(SingleInstance::baseName(folder / "data" / ".." / "data"), name);
    fs::create_directory_symlink(data, folder / "link");
    EXPECT_EQ(SingleInstance::baseName(folder / "link"), name);
    // This folder was never created: a name can be had before the folder exists.
    EXPECT_NE(SingleInstance::baseName(folder / "other"), name);
    EXPECT_EQ(SingleInstance::socketPath(folder, data), folder / (name + ".sock"));
}

TEST_F(SingleInstanceTest, TheLockHasOneHolderPerDataFolderUntilItIsReleased) {
    auto first = SingleInstance::acquire(folder, data);
    ASSERT_TRUE(first);
    // A flock belongs to the open file and not to the process, so a second attempt conflicts even
    // within one process.
    EXPECT_FALSE(SingleInstance::acquire(folder, data));
    fs::create_directories(folder / "other");
    EXPECT_TRUE(SingleInstance::acquire(folder, folder / "other"));
    first.reset();
    EXPECT_TRUE(SingleInstance::acquire(folder, data));
}

TEST_F(SingleInstanceTest, ARequestIsRunByTheHolderAndItsReplyComesBack) {
    auto holder = SingleInstance::acquire(folder, data);
    holder->listen(echo());
    struct stat st {};
    ASSERT_EQ(::stat(holder->socket().c_str(), &st), 0);
    // Only the owner may connect: on Linux that takes write permission on the socket file.
    EXPECT_EQ(st.st_mode & 0777, 0600u);
    // A request travels as one line of JSON, so the quotes and the line end inside an argument
    // must be escaped, and the empty argument must not get lost.
    auto reply = SingleInstance::forward(holder->socket(), {{"ask", "was ist \"das\"?\n", ""}, "/some/where"});
    ASSERT_TRUE(reply);
    EXPECT_EQ(reply->standardOutput, "[ask][was ist \"das\"?\n][]");
    EXPECT_EQ(reply->standardError, "/some/where");
    EXPECT_EQ(reply->exitStatus, 3);
    holder.reset();
    // Destroying the holder removes its socket file, and a later forward gives no reply.
    EXPECT_FALSE(fs::exists(SingleInstance::socketPath(folder, data)));
    EXPECT_FALSE(SingleInstance::forward(SingleInstance::socketPath(folder, data), {{"x"}, "/"}));
}

// File names on Linux are bytes: a name that is not UTF-8 reaches the holder as it is, not
// with replacement characters that name no file.
TEST_F(SingleInstanceTest, ArgumentsAndTheFolderArriveByteForByte) {
    auto holder = SingleInstance::acquire(folder, data);
    // The handler writes from another thread, so both sides take this lock around the received
    // request.
    std::mutex lock;
    std::optional<InstanceRequest> received;
    holder->listen([&](const InstanceRequest& request, std::stop_token) {
        std::lock_guard guard(lock);
        received = request;
        return InstanceReply{"", "", 0};
    });
    // Bytes such as a lone E8 or FF are not valid UTF-8 and cannot stand in JSON text as they are.
    // The last argument is valid UTF-8 and must come through unchanged as well.
    const InstanceRequest sent{{"lease \xE8.txt", "\xFF\xFE", "plain.pdf", "", "caf\xC3\xA9"}, "/home/r\xE9sum\xE9"};
    ASSERT_TRUE(SingleInstance::forward(holder->socket(), sent));
    std::lock_guard guard(lock);
    ASSERT_TRUE(received);
    EXPECT_EQ(received->argv, sent.argv);
    EXPECT_EQ(received->cwd, sent.cwd);
}

TEST_F(SingleInstanceTest, OversizedBrokenAndSilentRequestsRunNothing) {
    auto holder = SingleInstance::acquire(folder, data);
    // The raw client waits for the holder to close, so a request without a line end comes back
    // only once the holder gives up on it.
    holder->listen(echo(), 200ms);
    // The JSON line of one argument, padded to exactly `size` bytes.
    auto requestOf = [](std::size_t size) {
        // The line around an empty argument is 23 bytes long, so size - 23 letters fill it up.
        // size must be at least 23, and the line end comes on top of it.
        std::string shell = R"({"argv":[""],"cwd":"/"})";
        std::string line = R"({"argv":[")" + std::string(size - shell.size(), 'a') + R"("],"cwd":"/"})";
        return line + "\n";
    };
    const std::size_t limit = SingleInstance::maximumRequestBytes;
    struct Case {
        std::string name;
        std::string bytes;
        bool runs;
    };
    const Case cases[] = {
        {"exactly the limit", requestOf(limit), true},
        {"one byte more", requestOf(limit + 1), false},
        {"not JSON", "argv\n", false},
        {"argv not a list",
         R"({"argv":"x","cwd":"/"})"
         "\n",
         false},
        {"no line end before the client stops talking", R"({"argv":[],"cwd":"/"})", false},
        {"nothing at all", "", false},
    };
    for (const auto& c : cases) {
        ran = 0;
        // Returns only after the holder has closed the connection, so the count read next is final
        // for this case.
        std::string answer = exchange(connectTo(holder->socket()), c.bytes);
        EXPECT_EQ(ran.load(), c.runs ? 1 : 0) << c.name;
        EXPECT_EQ(answer.empty(), !c.runs) << c.name;
    }
}

TEST_F(SingleInstanceTest, AClientThatGoesAwayStopsItsWork) {
    auto holder = SingleInstance::acquire(folder, data);
    std::promise<void> started;
    std::promise<bool> stopped;
    holder->listen([&](const InstanceRequest&, std::stop_token gone) {
        started.set_value();
        std::mutex mutex;
        std::condition_variable_any wake;
        std::unique_lock lock(mutex);
        // The predicate is never true, so only a stop request ends this wait.
        wake.wait(lock, gone, [] { return false; });
        stopped.set_value(gone.stop_requested());
        return InstanceReply{"never sent", "", 0};
    });
    int fd = connectTo(holder->socket());
    std::string line = R"({"argv":["ask","long"],"cwd":"/"})"
                       "\n";
    ASSERT_EQ(::send(fd, line.data(), line.size(), MSG_NOSIGNAL), ssize_t(line.size()));
    // The connection is closed only once the handler is running; closed earlier, there might be no
    // work to stop.
    started.get_future().get();
    ::close(fd);
    EXPECT_TRUE(stopped.get_future().get());
}

TEST_F(SingleInstanceTest, APeerOfAnotherUserIdIsClosedUnread) {
    if (::getuid() != 0) GTEST_SKIP() << "needs root to take on another user id";
    // The other id must reach the socket, which the temporary folder may not let it do.
    std::string why;
    const auto reachable = kelvane::testing::makeFolderOthersCanEnter("kelvane-instance-peer", why);
    if (!reachable) GTEST_SKIP() << why;
    // These two hide the fixture's members of the same name, whose folder the other user may not
    // be able to enter.
    const fs::path folder = *reachable;
    const fs::path data = folder / "data";
    fs::create_directories(data);
    // Cleans up on every way out, a failed assertion included. It is declared before the holder,
    // so the holder goes first, while its folder still exists.
    struct Removed {
        fs::path path;
        ~Removed() { fs::remove_all(path); }
    } removed{folder};
    auto holder = SingleInstance::acquire(folder, data);
    // The socket is then opened to everyone, so that the file mode does not stop the child and the
    // holder itself has to turn it away.
    holder->listen(echo());
    ::chmod(holder->socket().c_str(), 0666);
    pid_t child = ::fork();
    if (child == 0) {
        // The exit status tells the parent what happened: 0 no answer, 1 an answer, 2 no change of
        // user id, 3 no connection. _exit leaves at once; returning would run the destructors and
        // delete the folder the parent still uses.
        if (::setuid(65534) != 0) _exit(2);
        int fd = connectTo(holder->socket());
        if (fd < 0) _exit(3);
        std::string answer = exchange(fd, R"({"argv":["list-stores"],"cwd":"/"})"
                                          "\n");
        _exit(answer.empty() ? 0 : 1);
    }
    int status = 0;
    ASSERT_EQ(::waitpid(child, &status, 0), child);
    ASSERT_TRUE(WIFEXITED(status));
    EXPECT_EQ(WEXITSTATUS(status), 0) << "the holder answered a peer of another user id";
    EXPECT_EQ(ran.load(), 0);
}

TEST_F(SingleInstanceTest, TheSocketOfAHolderThatWasKilledIsReplaced) {
    // The child writes one byte here once it listens, so the parent does not look for the socket
    // too early.
    int ready[2];
    ASSERT_EQ(::pipe(ready), 0);
    pid_t child = ::fork();
    if (child == 0) {
        auto holder = SingleInstance::acquire(folder, data);
        if (!holder) _exit(2);
        holder->listen([](const InstanceRequest&, std::stop_token) { return InstanceReply{"dead", "", 0}; });
        char byte = 1;
        [[maybe_unused]] ssize_t n = ::write(ready[1], &byte, 1);
        for (;;) ::pause();
    }
    ::close(ready[1]);
    // With the parent's own write end closed, a child that dies early makes read return 0, and the
    // test fails instead of hanging.
    char byte = 0;
    ASSERT_EQ(::read(ready[0], &byte, 1), 1);
    ::close(ready[0]);
    EXPECT_FALSE(SingleInstance::acquire(folder, data));
    ::kill(child, SIGKILL);
    ::waitpid(child, nullptr, 0);
    // After waitpid the child is gone and the kernel has dropped its lock, but SIGKILL allows no
    // clean-up, so the socket file stays behind with nobody listening.
    fs::path socket = SingleInstance::socketPath(folder, data);
    ASSERT_TRUE(fs::exists(fs::symlink_status(socket))) << "the killed holder left no socket";
    EXPECT_FALSE(SingleInstance::forward(socket, {{"x"}, "/"}));

    auto holder = SingleInstance::acquire(folder, data);
    ASSERT_TRUE(holder);
    // A Unix socket cannot be bound to a path that already exists, so this works only if the stale
    // file has been removed.
    holder->listen(echo());
    auto reply = SingleInstance::forward(socket, {{"again"}, "/"});
    ASSERT_TRUE(reply);
    // The killed holder would have said \"dead\"; this text can only come from the new one.
    EXPECT_EQ(reply->standardOutput, "[again]");
}

}  // namespace
}  // namespace kelvane::platform
