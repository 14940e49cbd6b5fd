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

class Server {
public:
    explicit Server(const TempHome& home) : home_(home) {
        EXPECT_EQ(exitStatus(spawnProgram({"keys"}, home_.path() / "keys.txt")), 0);
        std::smatch match;
        const std::string keys = readFile(home_.path() / "keys.txt");
        if (std::regex_search(keys, match, std::regex("Admin key: +(kelvane-admin-[0-9a-f]{48})"))) key_ = match[1];
        EXPECT_FALSE(key_.empty()) << keys;
        start();
    }
    ~Server() { stop(SIGTERM); }

    void start() {
        port_ = freePort();
        pid_ = spawnProgram({"serve", "--port", std::to_string(port_)}, home_.path() / "serve.txt");
        ASSERT_GT(pid_, 0);
        Response health;
        for (int i = 0; i < 3000 && health.status != 200; ++i) {
            std::this_thread::sleep_for(20ms);
            health = call("GET", "/health");
        }
        ASSERT_EQ(health.status, 200) << "the server did not start";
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
    std::uint16_t port_ = 0;
    pid_t pid_ = -1;
};

inline nlohmann::json parsed(const Response& response) {
    auto value = nlohmann::json::parse(response.body, nullptr, false);
    return value.is_discarded() ? nlohmann::json::object() : value;
}

}  // namespace kelvane::testing
