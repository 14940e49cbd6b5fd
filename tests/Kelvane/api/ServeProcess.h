// A `kelvane serve` of its own on a free port of 127.0.0.1, over a test's home: started,
// killed with any signal and started again, called with the admin key.
#pragma once

#include "tests/Kelvane/api/RawClient.h"
#include "tests/support/TempHome.h"

#include <gtest/gtest.h>
#include <nlohmann/json.hpp>

#include <fcntl.h>
#include <signal.h>
#include <spawn.h>
#include <sys/wait.h>

#include <chrono>
#include <filesystem>
#include <optional>
#include <regex>
#include <string>
#include <thread>
#include <vector>

extern char** environ;

namespace kelvane::testing {

inline pid_t spawnProgram(std::vector<std::string> args, const std::filesystem::path& output) {
    posix_spawn_file_actions_t actions;
    posix_spawn_file_actions_init(&actions);
    posix_spawn_file_actions_addopen(&actions, 1, output.c_str(), O_WRONLY | O_CREAT | O_TRUNC, 0600);
    std::vector<char*> argv;
    std::string program = KELVANE_PROGRAM;
    argv.push_back(program.data());
    for (auto& a : args) argv.push_back(a.data());
    argv.push_back(nullptr);
    pid_t pid = -1;
    int rc = posix_spawn(&pid, program.c_str(), &actions, nullptr, argv.data(), environ);
    posix_spawn_file_actions_destroy(&actions);
    return rc == 0 ? pid : -1;
}

inline int exitStatus(pid_t pid) {
    int status = 0;
    if (waitpid(pid, &status, 0) != pid) return -1;
    return WIFEXITED(status) ? WEXITSTATUS(status) : 128 + WTERMSIG(status);
}

using namespace std::chrono_literals;

//! The key a `kelvane keys` printed into `file` after `label`, empty when none.
inline std::string keyIn(const std::filesystem::path& file, const std::string& label) {
    return printedKey(readFile(file), label);
}

//! `kelvane serve` on a free port of its own, its output in `output`, once it answered "/health"
//! as the server that knows the API key `key` (it adds the version); none when it never did.
inline std::optional<Served> serveProgram(const std::filesystem::path& output, const std::string& key) {
    return serveOnAFreePort(
        [&](std::uint16_t port) {
            return spawnProgram({"serve", "--port", std::to_string(port)}, output);
        },
        [&](std::uint16_t port) {
            // Asked past the contract check: what answers may be another test's server.
            RawClient client(port);
            if (!client.connected()) return false;
            client.send("GET /health HTTP/1.1\r\nHost: 127.0.0.1:" + std::to_string(port) + "\r\nX-API-Key: " + key +
                        "\r\nConnection: close\r\n\r\n");
            const Response health = parseResponse(client.readAll(60s));
            return health.status == 200 && health.body.find("\"version\":") != std::string::npos;
        });
}

class Server {
public:
    explicit Server(const TempHome& home) : home_(home) {
        EXPECT_EQ(exitStatus(spawnProgram({"keys"}, home_.path() / "keys.txt")), 0);
        key_ = keyIn(home_.path() / "keys.txt", "Admin key");
        apiKey_ = keyIn(home_.path() / "keys.txt", "API key");
        EXPECT_FALSE(key_.empty() || apiKey_.empty()) << readFile(home_.path() / "keys.txt");
        start();
    }
    ~Server() { stop(SIGTERM); }

    void start() {
        const auto served = serveProgram(home_.path() / "serve.txt", apiKey_);
        ASSERT_TRUE(served) << "the server did not start: " << readFile(home_.path() / "serve.txt");
        pid_ = served->pid;
        port_ = served->port;
    }
    void stop(int signal) {
        if (pid_ <= 0) return;
        ::kill(pid_, signal);
        exitStatus(pid_);
        pid_ = -1;
    }

    Response call(const std::string& method, const std::string& target, const std::string& body = "") const {
        std::string request = method + " " + target + " HTTP/1.1\r\nHost: 127.0.0.1:" + std::to_string(port_) +
                              "\r\nX-API-Key: " + key_ + "\r\nConnection: close\r\n";
        if (!body.empty())
            request += "Content-Type: application/json\r\nContent-Length: " + std::to_string(body.size()) + "\r\n";
        return roundTrip(port_, request + "\r\n" + body);
    }

private:
    const TempHome& home_;
    std::string key_;
    std::string apiKey_;
    std::uint16_t port_ = 0;
    pid_t pid_ = -1;
};

inline nlohmann::json parsed(const Response& response) {
    auto value = nlohmann::json::parse(response.body, nullptr, false);
    return value.is_discarded() ? nlohmann::json::object() : value;
}

}  // namespace kelvane::testing
