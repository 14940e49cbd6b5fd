/*
 * Starts real processes that hold a file open and checks that filesOpenForWriting reports the file
 * only while one of them can write to it. Files are identified by device and inode, not by path.
 * For each kind of redirection the test spawns a holder, asks, renames the file, asks again, and
 * then ends the holder and asks a last time.
 */
#include "platform/fs/OpenForWriting.h"

#include "tests/support/TempHome.h"

#include <gtest/gtest.h>

#include <fcntl.h>
#include <signal.h>
#include <spawn.h>
#include <sys/stat.h>
#include <sys/wait.h>
#include <unistd.h>

#include <chrono>
#include <filesystem>
#include <string>
#include <thread>
#include <vector>

namespace kelvane::platform {
namespace {

namespace fs = std::filesystem;

// Device and inode stay the same when a file is renamed within its file system, so one key serves
// for the whole case.
FileKey keyOf(const fs::path& file) {
    struct stat st {};
    ::stat(file.c_str(), &st);
    return {st.st_dev, st.st_ino};
}

// Another process holding `file` open with the shell redirection `how` until it is killed.
pid_t holding(const std::string& how, const fs::path& file, const fs::path& ready) {
    // With ">" this gives exec 3>"$1", which opens the file on descriptor 3 of the shell itself.
    // The ready file is created only after that. The last exec turns the shell into sleep under
    // the same pid, so killing that pid ends the very process that holds the file.
    std::string script = "exec 3" + how + "\"$1\"; : > \"$2\"; exec sleep 30";
    std::vector<std::string> all{"sh", "-c", script, "sh", file.string(), ready.string()};
    std::vector<char*> argv;
    // The pointers refer to the strings in all, which therefore has to live until the spawn. The
    // list has to end with a null pointer.
    for (auto& argument : all) argv.push_back(argument.data());
    argv.push_back(nullptr);
    pid_t pid = -1;
    if (::posix_spawn(&pid, "/bin/sh", nullptr, nullptr, argv.data(), environ) != 0) return -1;
    // Waits up to five seconds for the ready file; without this the question could be asked before
    // the file is open.
    for (int i = 0; i < 500 && !fs::exists(ready); ++i) std::this_thread::sleep_for(std::chrono::milliseconds(10));
    return pid;
}

TEST(OpenForWritingTest, TellsTheFilesAnotherProcessWrites) {
    const fs::path folder = testing::makeTempFolder("kelvane-open-writing");
    struct Case {
        const char* name;
        std::string how;  // the holder's redirection; empty: no holder
        bool writing;
    };
    // Any access that includes writing counts, also "<>", which opens for both. A file that is
    // merely read, or that nobody holds, does not.
    const std::vector<Case> cases = {
        {"written", ">", true}, {"appended", ">>", true},  {"read and written", "<>", true},
        {"read", "<", false},   {"left alone", "", false},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        const fs::path file = folder / (std::string(c.name) + ".txt");
        testing::writeFile(file, "text");
        pid_t holder = -1;
        if (!c.how.empty()) {
            holder = holding(c.how, file, folder / (std::string(c.name) + ".ready"));
            ASSERT_GT(holder, 0);
        }
        const FileKey key = keyOf(file);
        EXPECT_EQ(filesOpenForWriting({key}).contains(key), c.writing);
        if (holder > 0) {
            // Renamed while open: the descriptor still names the same file.
            fs::rename(file, folder / (std::string(c.name) + " renamed.txt"));
            EXPECT_EQ(filesOpenForWriting({key}).contains(key), c.writing);
            ::kill(holder, SIGKILL);
            ::waitpid(holder, nullptr, 0);
            // The holder has been waited for, so its descriptors are closed by now and the answer
            // does not depend on timing.
            EXPECT_FALSE(filesOpenForWriting({key}).contains(key)) << "let go";
        }
    }
    EXPECT_TRUE(filesOpenForWriting({}).empty());
    std::error_code error;
    fs::remove_all(folder, error);
}

}  // namespace
}  // namespace kelvane::platform
