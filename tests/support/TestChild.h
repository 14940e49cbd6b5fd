// The environment of a child run of the test program itself (one test picked by
// --gtest_filter): this process's, without what shards or reports this run, and
// `environment` over it. A sharded run's child would otherwise run only its own shard's
// part of the one test it is given, which is nothing for every shard but the first.
#pragma once

#include <fcntl.h>
#include <signal.h>
#include <spawn.h>
#include <sys/wait.h>
#include <unistd.h>

#include <chrono>
#include <filesystem>
#include <string>
#include <thread>
#include <utility>
#include <vector>

extern char** environ;

namespace kelvane::testing {

inline std::vector<std::string> childTestEnvironment(
    const std::vector<std::pair<std::string, std::string>>& environment = {}) {
    static const char* const ofThisRun[] = {"GTEST_TOTAL_SHARDS", "GTEST_SHARD_INDEX", "GTEST_SHARD_STATUS_FILE",
                                            "GTEST_OUTPUT"};
    std::vector<std::string> variables;
    for (char** variable = environ; *variable; ++variable) {
        const std::string entry(*variable);
        const std::string name = entry.substr(0, entry.find('='));
        bool dropped = false;
        for (const char* own : ofThisRun) dropped = dropped || name == own;
        for (const auto& [replaced, value] : environment) dropped = dropped || name == replaced;
        if (!dropped) variables.push_back(entry);
    }
    for (const auto& [name, value] : environment) variables.push_back(name + "=" + value);
    return variables;
}

//! One test of this test program run as a child process (DISABLED_ tests are run too), killed
//! with SIGKILL and reaped when it goes out of scope unless it ended before: a check that fails
//! while it runs ends the test, never leaves it running, where it would hold the run's output
//! open until the run's time limit.
class TestChild {
public:
    //! `filter` as --gtest_filter, in `environment` (see childTestEnvironment); its standard
    //! output into `output` when one is given.
    TestChild(const std::string& filter, const std::vector<std::string>& environment,
              const std::filesystem::path& output = {}) {
        const std::string self = std::filesystem::read_symlink("/proc/self/exe").string();
        std::vector<std::string> arguments = {self, "--gtest_filter=" + filter, "--gtest_also_run_disabled_tests"};
        std::vector<std::string> variables = environment;
        std::vector<char*> argv, envp;
        for (auto& a : arguments) argv.push_back(a.data());
        argv.push_back(nullptr);
        for (auto& e : variables) envp.push_back(e.data());
        envp.push_back(nullptr);
        posix_spawn_file_actions_t actions;
        posix_spawn_file_actions_init(&actions);
        if (!output.empty())
            posix_spawn_file_actions_addopen(&actions, 1, output.c_str(), O_WRONLY | O_CREAT | O_TRUNC, 0600);
        if (::posix_spawn(&pid_, self.c_str(), &actions, nullptr, argv.data(), envp.data()) != 0) pid_ = -1;
        posix_spawn_file_actions_destroy(&actions);
    }
    ~TestChild() { kill(); }
    TestChild(const TestChild&) = delete;
    TestChild& operator=(const TestChild&) = delete;

    bool started() const { return pid_ > 0; }
    //! Whether it has ended, asked without waiting (it is then reaped).
    bool ended() {
        if (pid_ <= 0) return true;
        if (::waitpid(pid_, &status_, WNOHANG) != pid_) return false;
        pid_ = -1;
        return true;
    }
    //! Waits until `file` exists or `limit` passed; false when it did not come, or the child ended first.
    bool waitFor(const std::filesystem::path& file, std::chrono::seconds limit = std::chrono::seconds(120)) {
        for (const auto deadline = std::chrono::steady_clock::now() + limit;
             std::chrono::steady_clock::now() < deadline;) {
            if (std::filesystem::exists(file)) return true;
            if (ended()) return std::filesystem::exists(file);
            std::this_thread::sleep_for(std::chrono::milliseconds(2));
        }
        return std::filesystem::exists(file);
    }
    //! Ends it with SIGKILL unless it ended before, and reaps it.
    void kill() {
        if (pid_ <= 0) return;
        ::kill(pid_, SIGKILL);
        ::waitpid(pid_, &status_, 0);
        pid_ = -1;
    }
    //! Waits for its end.
    void wait() {
        if (pid_ <= 0) return;
        ::waitpid(pid_, &status_, 0);
        pid_ = -1;
    }
    //! How it ended (a wait status), once it did.
    int status() const { return status_; }
    bool killed() const { return pid_ <= 0 && WIFSIGNALED(status_) && WTERMSIG(status_) == SIGKILL; }
    bool exitedWith(int code) const { return pid_ <= 0 && WIFEXITED(status_) && WEXITSTATUS(status_) == code; }

private:
    pid_t pid_ = -1;
    int status_ = 0;
};

}  // namespace kelvane::testing
