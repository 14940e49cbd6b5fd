// A program started while the server runs inherits none of its sockets, so the server
// can stop and listen again on the same port while that program lives.
#include "tests/Kelvane/api/ServerFixture.h"

#include <arpa/inet.h>
#include <netinet/in.h>
#include <signal.h>
#include <spawn.h>
#include <sys/socket.h>
#include <sys/wait.h>
#include <unistd.h>

#include <filesystem>
#include <string>
#include <vector>

extern char** environ;

namespace kelvane {
namespace {

using namespace kelvane::testing;

std::vector<std::string> socketsOf(pid_t pid) {
    std::vector<std::string> sockets;
    std::error_code ec;
    for (const auto& entry : std::filesystem::directory_iterator("/proc/" + std::to_string(pid) + "/fd", ec)) {
        auto target = std::filesystem::read_symlink(entry.path(), ec);
        if (!ec && target.string().rfind("socket:", 0) == 0)
            sockets.push_back(entry.path().filename().string() + " -> " + target.string());
    }
    return sockets;
}

//! An open connection to the server; our end is close-on-exec, so it is never the
//! socket found in the child.
struct OpenConnection {
    int fd = ::socket(AF_INET, SOCK_STREAM | SOCK_CLOEXEC, 0);
    explicit OpenConnection(std::uint16_t port) {
        sockaddr_in address{};
        address.sin_family = AF_INET;
        address.sin_port = htons(port);
        address.sin_addr.s_addr = htonl(INADDR_LOOPBACK);
        if (::connect(fd, reinterpret_cast<sockaddr*>(&address), sizeof address) != 0) {
            ::close(fd);
            fd = -1;
        }
    }
    ~OpenConnection() {
        if (fd >= 0) ::close(fd);
    }
};

class DescriptorTest : public ServerFixture {};

TEST_F(DescriptorTest, TheServerRestartsOnItsPortWhileAProgramItsHostStartedLives) {
    startServer();
    OpenConnection connection(port);
    ASSERT_GE(connection.fd, 0);
    // Answered once, so the connection has been accepted for sure.
    ASSERT_EQ(::send(connection.fd, "GET /ping HTTP/1.1\r\n\r\n", 22, 0), 22);
    char answer[64];
    ASSERT_GT(::recv(connection.fd, answer, sizeof answer, 0), 0);

    // Started the way a library that closes nothing would start it.
    char sleep[] = "sleep";
    char seconds[] = "300";
    char* argv[] = {sleep, seconds, nullptr};
    pid_t child = -1;
    ASSERT_EQ(::posix_spawnp(&child, "sleep", nullptr, nullptr, argv, environ), 0);
    EXPECT_EQ(socketsOf(child), std::vector<std::string>{});

    settings.set(SettingsKeys::apiServerEnabled, false);
    EXPECT_EQ(applyAndSettle(), "Inactive");
    settings.set(SettingsKeys::apiServerEnabled, true);
    applyAndSettle();
    EXPECT_TRUE(server->isRunning()) << server->statusText();
    EXPECT_EQ(roundTrip(port, "GET /ping HTTP/1.1\r\n\r\n").status, 200);
    EXPECT_EQ(socketsOf(child), std::vector<std::string>{});

    ::kill(child, SIGKILL);
    ::waitpid(child, nullptr, 0);
}

}  // namespace
}  // namespace kelvane
