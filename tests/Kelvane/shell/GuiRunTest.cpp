// The windowed program as a user runs it, drawn offscreen: a stop signal (a hangup too, as a
// logout sends) takes the same held quit as the server's once the window runs, and the
// copies of documents attached in the chat go with it.
#include "tests/support/TempHome.h"

#include <gtest/gtest.h>

#include <fcntl.h>
#include <signal.h>
#include <spawn.h>
#include <sys/wait.h>

#include <chrono>
#include <cstdlib>
#include <cstring>
#include <filesystem>
#include <string>
#include <thread>
#include <vector>

extern char** environ;

namespace kelvane {
namespace {

using namespace kelvane::testing;
using namespace std::chrono_literals;

// This process's environment without the display variables, plus `extra`.
std::vector<std::string> environment(const std::vector<std::string>& extra) {
    std::vector<std::string> out;
    for (char** entry = environ; *entry; ++entry) {
        std::string text = *entry;
        bool display = false;
        for (const char* name : {"DISPLAY=", "WAYLAND_DISPLAY=", "QT_QPA_PLATFORM="})
            if (text.starts_with(name)) display = true;
        if (!display) out.push_back(text);
    }
    out.insert(out.end(), extra.begin(), extra.end());
    return out;
}

pid_t spawnProgram(std::vector<std::string> env, const std::filesystem::path& output) {
    posix_spawn_file_actions_t actions;
    posix_spawn_file_actions_init(&actions);
    posix_spawn_file_actions_addopen(&actions, 1, output.c_str(), O_WRONLY | O_CREAT | O_TRUNC, 0600);
    std::string program = KELVANE_PROGRAM;
    std::vector<char*> argv{program.data(), nullptr};
    std::vector<char*> envp;
    for (auto& entry : env) envp.push_back(entry.data());
    envp.push_back(nullptr);
    pid_t pid = -1;
    int rc = posix_spawn(&pid, program.c_str(), &actions, nullptr, argv.data(), envp.data());
    posix_spawn_file_actions_destroy(&actions);
    return rc == 0 ? pid : -1;
}

int exitStatus(pid_t pid) {
    int status = 0;
    if (waitpid(pid, &status, 0) != pid) return -1;
    return WIFEXITED(status) ? WEXITSTATUS(status) : 128 + WTERMSIG(status);
}

std::filesystem::path findFile(const std::filesystem::path& folder, const std::string& name) {
    for (const auto& entry : std::filesystem::recursive_directory_iterator(folder))
        if (entry.path().filename() == name) return entry.path();
    return {};
}

TEST(GuiRun, AStopSignalTakesTheHeldQuit) {
    // No model is on disk in a fresh data folder, so none is loaded.
    const std::string quitLine = "Quitting – no local model loaded.";
    for (int signal : {SIGTERM, SIGINT, SIGHUP}) {
        SCOPED_TRACE(strsignal(signal));
        TempHome home;
        pid_t gui = spawnProgram(environment({"QT_QPA_PLATFORM=offscreen"}), home.path() / "gui.txt");
        ASSERT_GT(gui, 0);

        // A plain start without a display hands over once the window listens (and prints
        // nothing); until then it shows the status.
        auto probe = home.path() / "probe.txt";
        bool handedOver = false;
        for (int i = 0; i < 500 && !handedOver; ++i) {
            if (i > 0) std::this_thread::sleep_for(20ms);
            handedOver = exitStatus(spawnProgram(environment({}), probe)) == 0 && readFile(probe).empty();
        }
        ASSERT_TRUE(handedOver) << readFile(probe);
        // A document attached in a chat is copied here while the program runs.
        const auto attachments = home.path() / "runtime" / "kelvane-private" / "chat-attachments";
        writeFile(attachments / "0C4F9D1E-attached" / "secret-notes.txt", "The garden shed combination is 4471.");

        ::kill(gui, signal);
        EXPECT_EQ(exitStatus(gui), 0);
        EXPECT_FALSE(std::filesystem::exists(attachments)) << "the chat's copies stayed after the quit";
        auto appLog = findFile(home.path(), "app.log");
        ASSERT_FALSE(appLog.empty());
        std::string logText = readFile(appLog);
        EXPECT_NE(logText.find("Kelvane started. Log file: "), std::string::npos) << logText;
        std::string lastLine = logText.substr(logText.rfind('\n', logText.size() - 2) + 1);
        EXPECT_NE(lastLine.find(quitLine), std::string::npos) << lastLine;
    }
}

}  // namespace
}  // namespace kelvane
