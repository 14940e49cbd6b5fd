/*
 * Runs real programs through Process and checks how they are found, what their end reports and
 * what they inherit, then how Desktop builds a mail address URI and which arguments it refuses to
 * open. The inheritance test opens a socket that would pass to a child, starts a program that
 * outlives the run, and looks into /proc to see what that program holds. The socket helpers serve
 * that test alone. Its child has to be killed at the end, as nothing else stops it for five
 * minutes.
 */
#include "platform/desktop/Desktop.h"

#include "tests/support/TempHome.h"

#include <gtest/gtest.h>

#include <arpa/inet.h>
#include <netinet/in.h>
#include <signal.h>
#include <sys/socket.h>
#include <sys/wait.h>
#include <unistd.h>

#include <string>
#include <vector>

namespace fs = std::filesystem;

namespace kelvane::platform {
namespace {

using kelvane::testing::writeFile;

//! A listening socket on 127.0.0.1 without close-on-exec, as a library might leave one;
//! `port` 0 takes any free port. -1 when the port is taken.
int listenOn(std::uint16_t port) {
    int fd = ::socket(AF_INET, SOCK_STREAM, 0);
    // With SO_REUSEADDR, old connections that are still winding down do not block the port. On
    // Linux another listening socket still does, so a copy inherited by a child makes the second
    // bind fail, and that is what the test relies on.
    int yes = 1;
    ::setsockopt(fd, SOL_SOCKET, SO_REUSEADDR, &yes, sizeof yes);
    sockaddr_in address{};
    address.sin_family = AF_INET;
    address.sin_port = htons(port);
    address.sin_addr.s_addr = htonl(INADDR_LOOPBACK);
    // Either failure closes the descriptor first, so a result of -1 leaves nothing open.
    if (::bind(fd, reinterpret_cast<sockaddr*>(&address), sizeof address) != 0 || ::listen(fd, 4) != 0) {
        ::close(fd);
        return -1;
    }
    return fd;
}

// With port 0 the kernel picks the number during bind, so it has to be asked for afterwards. It
// arrives in network byte order.
std::uint16_t portOf(int fd) {
    sockaddr_in address{};
    socklen_t length = sizeof address;
    ::getsockname(fd, reinterpret_cast<sockaddr*>(&address), &length);
    return ntohs(address.sin_port);
}

// Each entry in /proc/<pid>/fd is a link, and that of a socket reads like "socket:[12345]". Errors
// are passed over because a descriptor may close during the listing. A process that is gone
// therefore also gives an empty list, so the caller first makes sure that it is running.
std::vector<std::string> socketsOf(pid_t pid) {
    std::vector<std::string> sockets;
    std::error_code ec;
    for (const auto& entry : fs::directory_iterator("/proc/" + std::to_string(pid) + "/fd", ec)) {
        auto target = fs::read_symlink(entry.path(), ec);
        if (!ec && target.string().rfind("socket:", 0) == 0)
            sockets.push_back(entry.path().filename().string() + " -> " + target.string());
    }
    return sockets;
}

TEST(ProcessTest, FindsExecutablesOnlyInAbsoluteFolders) {
    fs::path folder = kelvane::testing::makeTempFolder("kelvane-process");
    writeFile(folder / "tool", "#!/bin/sh\nexit 7\n");
    writeFile(folder / "plain", "not executable");
    fs::permissions(folder / "tool", fs::perms::owner_all);
    // The empty pieces, which a shell takes for the current folder, and the relative one are
    // skipped; only the last piece can match.
    EXPECT_EQ(Process::findExecutable("tool", "::relative:" + folder.string()), folder / "tool");
    EXPECT_EQ(Process::findExecutable("plain", folder.string()), std::nullopt);
    EXPECT_EQ(Process::findExecutable("tool", ""), std::nullopt);
    // A name that is already an absolute path is checked directly and needs no search list.
    EXPECT_EQ(Process::findExecutable((folder / "tool").string(), ""), folder / "tool");
    EXPECT_EQ(Process::findExecutable("", folder.string()), std::nullopt);

    // The script's own exit status is passed through, and any status but 0 counts as not
    // succeeded. A program that never started reports -1 and a sentence instead.
    EXPECT_EQ(Process::run((folder / "tool").string(), {}).exitStatus, 7);
    EXPECT_FALSE(Process::run((folder / "tool").string(), {}).succeeded());
    auto missing = Process::run("kelvane-no-such-tool", {});
    EXPECT_EQ(missing.exitStatus, -1);
    EXPECT_EQ(missing.failure, "kelvane-no-such-tool was not found on the PATH.");
    fs::remove_all(folder);
}

TEST(ProcessTest, AProgramOutlivingTheRunKeepsNoDescriptorOfOurs) {
    fs::path folder = kelvane::testing::makeTempFolder("kelvane-process");
    int server = listenOn(0);
    ASSERT_GE(server, 0);
    const std::uint16_t port = portOf(server);
    // The program leaves a sleeping child behind, as a mail program started by
    // xdg-email may; it keeps whatever it inherited.
    const fs::path pidFile = folder / "pid";
    // The word after the script becomes $0, so the pid file is $1. The sleeper's standard streams
    // go to /dev/null, so that it does not hold on to those of the shell after the shell has
    // ended.
    auto result =
        Process::run("sh", {"-c", "sleep 300 </dev/null >/dev/null 2>&1 & echo $! > \"$1\"", "sh", pidFile.string()});
    ASSERT_TRUE(result.succeeded()) << result.failure;
    const pid_t child = std::stoi(kelvane::testing::readFile(pidFile));
    ASSERT_GT(child, 0);
    // The shell's fork may not have become sleep yet; until then it shows the shell's own.
    const fs::path comm = "/proc/" + std::to_string(child) + "/comm";
    // Waits up to about ten seconds, in steps of a millisecond; the assertion below catches a
    // child that never became sleep.
    for (int i = 0; i < 10000 && kelvane::testing::readFile(comm) != "sleep\n"; ++i) ::usleep(1000);
    ASSERT_EQ(kelvane::testing::readFile(comm), "sleep\n");
    EXPECT_EQ(socketsOf(child), std::vector<std::string>{});

    // The server stops and listens again on the same port while the child lives.
    ::close(server);
    server = listenOn(port);
    // Listening again on the very same port confirms from the outside what the empty socket list
    // showed.
    EXPECT_GE(server, 0) << "port " << port << " is still taken";
    if (server >= 0) ::close(server);
    ::kill(child, SIGKILL);
    fs::remove_all(folder);
}

TEST(ProcessTest, MailtoURIAndOpenRefusesOptions) {
    // The characters of an ordinary address stay as they are. A question mark would begin the
    // header fields of a mailto URI and an ampersand would separate them, so both are encoded; ü
    // becomes its two UTF-8 bytes, C3 and BC.
    EXPECT_EQ(Desktop::mailtoURI("anna.berg+x@example.com"), "mailto:anna.berg+x@example.com");
    EXPECT_EQ(Desktop::mailtoURI("a b?c&d"), "mailto:a%20b%3Fc%26d");
    EXPECT_EQ(Desktop::mailtoURI("ü@x"), "mailto:%C3%BC@x");
    // An argument that starts with a dash could be read as an option by the program that opens it,
    // so it is refused, as is an empty one.
    EXPECT_FALSE(Desktop::open("--help").succeeded());
    EXPECT_FALSE(Desktop::open("").succeeded());
}

}  // namespace
}  // namespace kelvane::platform
