// The program's temporary work: every kind lies in the private temporary folder under a
// name that carries its process, and a start sweeps what ended runs left there while a
// running program's work stays.
#include "platform/paths/Paths.h"
#include "platform/paths/TemporaryWork.h"

#include "tests/support/ScopedEnvironment.h"
#include "tests/support/TempHome.h"

#include <gtest/gtest.h>

#include <signal.h>
#include <sys/stat.h>
#include <sys/wait.h>
#include <unistd.h>

#include <algorithm>
#include <set>

namespace fs = std::filesystem;

namespace kelvane::platform {
namespace {

using Kind = TemporaryWork::Kind;

// A process that runs until it is killed, and the id of one that has ended.
struct OtherProcess {
    pid_t pid = ::fork();
    OtherProcess() {
        if (pid == 0) {
            for (;;) ::pause();
        }
    }
    ~OtherProcess() {
        if (pid <= 0) return;
        ::kill(pid, SIGKILL);
        ::waitpid(pid, nullptr, 0);
    }
};

long endedProcess() {
    const pid_t pid = ::fork();
    if (pid == 0) ::_exit(0);
    ::waitpid(pid, nullptr, 0);
    return pid;
}

std::set<std::string> entries(const fs::path& folder) {
    std::set<std::string> names;
    for (const auto& entry : fs::directory_iterator(folder)) names.insert(entry.path().filename().string());
    return names;
}

// An entry as the process `process` would have named it.
std::string entryOf(Kind kind, long process, const std::string& suffix = "") {
    return std::string(TemporaryWork::prefix(kind)) + std::to_string(process) +
           "-0D6A1C3E-9B2F-4C1D-8E7A-5F4B3C2D1E0F" + suffix;
}

TEST(TemporaryWork, EveryKindLiesInThePrivateFolderUnderItsProcess) {
    kelvane::testing::TempHome home;
    const fs::path folder = Paths::privateTemporaryFolder();
    std::set<std::string> prefixes;
    for (const Kind kind : TemporaryWork::kinds) {
        const std::string prefix(TemporaryWork::prefix(kind));
        SCOPED_TRACE(prefix);
        EXPECT_TRUE(prefixes.insert(prefix).second) << "each kind its own prefix";
        const fs::path file = TemporaryWork::path(kind, ".pdf");
        EXPECT_EQ(file.parent_path(), folder);
        EXPECT_TRUE(file.filename().string().starts_with(prefix + std::to_string(::getpid()) + "-"));
        EXPECT_EQ(file.filename().string().size(), prefix.size() + std::to_string(::getpid()).size() + 1 + 36 + 4);
        EXPECT_EQ(TemporaryWork::owner(file.filename().string()), ::getpid());
        EXPECT_TRUE(TemporaryWork::isWork(file.filename().string()));
        EXPECT_NE(TemporaryWork::path(kind), TemporaryWork::path(kind)) << "a new name each time";

        const fs::path made = TemporaryWork::newFolder(kind);
        EXPECT_EQ(made.parent_path(), folder);
        struct stat info {};
        ASSERT_EQ(::stat(made.c_str(), &info), 0);
        EXPECT_EQ(info.st_mode & 0777, 0700u);
        EXPECT_EQ(TemporaryWork::owner(made.filename().string()), ::getpid());
    }
    for (const std::string other :
         {"instance-0123456789abcdef.lock", "voice-memos", "Kelvane-VaultPreview", "chat-attachments", "drag-out"}) {
        EXPECT_FALSE(TemporaryWork::isWork(other)) << other;
        EXPECT_EQ(TemporaryWork::owner(other), 0) << other;
    }
}

TEST(TemporaryWork, AStartSweepsWhatEndedRunsLeftAndKeepsARunningProgramsWork) {
    kelvane::testing::TempHome home;
    const fs::path folder = Paths::privateTemporaryFolder();
    OtherProcess running;
    ASSERT_GT(running.pid, 0);
    const long ended = endedProcess();
    ASSERT_FALSE(Paths::processRuns(ended));

    std::set<std::string> kept = {"instance-0123456789abcdef.lock", "voice-memos", "Kelvane-VaultPreview"};
    std::set<std::string> left;
    for (const Kind kind : TemporaryWork::kinds) {
        // Of a killed run, as folder and as file; of this process, which has only started.
        left.insert(entryOf(kind, ended));
        left.insert(entryOf(kind, ended, ".pdf"));
        left.insert(entryOf(kind, ::getpid()));
        // The work of another program that still runs.
        kept.insert(entryOf(kind, running.pid));
    }
    // Of the form before names carried their process.
    left.insert("api-upload-older-form");
    for (const auto& name : left) {
        if (name.ends_with(".pdf")) {
            kelvane::testing::writeFile(folder / name, "copy of a document");
        } else {
            fs::create_directories(folder / name);
            kelvane::testing::writeFile(folder / name / "Report.pdf", "copy of a document");
        }
    }
    for (const auto& name : kept) fs::create_directories(folder / name);

    EXPECT_EQ(TemporaryWork::sweep(), static_cast<int>(left.size()));
    EXPECT_EQ(entries(folder), kept);
    EXPECT_EQ(TemporaryWork::sweep(), 0) << "nothing more to sweep";
}

TEST(TemporaryWork, AQuitRemovesOnlyItsOwnWorkOfAKind) {
    kelvane::testing::TempHome home;
    const fs::path folder = Paths::privateTemporaryFolder();
    OtherProcess running;
    ASSERT_GT(running.pid, 0);
    const fs::path own = TemporaryWork::newFolder(Kind::dragOut);
    const fs::path ownUpload = TemporaryWork::newFolder(Kind::uploadCopy);
    fs::create_directories(folder / entryOf(Kind::dragOut, running.pid));
    EXPECT_EQ(TemporaryWork::removeOwn(Kind::dragOut), 1);
    EXPECT_EQ(entries(folder),
              (std::set<std::string>{ownUpload.filename().string(), entryOf(Kind::dragOut, running.pid)}));
}

// In a desktop session the runtime folder is a small part of memory: large plain work (a
// package being packed or unpacked) lies in a private folder on disk instead, and a start
// sweeps both.
TEST(TemporaryWork, LargePlainWorkLiesOnDiskAndTheStartSweepsBothFolders) {
    kelvane::testing::TempHome home;
    const fs::path runtime = home.path() / "run", cache = home.path() / "cache";
    fs::create_directories(runtime);
    fs::permissions(runtime, fs::perms::owner_all, fs::perm_options::replace);
    kelvane::testing::ScopedEnvironment moved("KELVANE_HOME", ""), session("XDG_RUNTIME_DIR", runtime.string()),
        caches("XDG_CACHE_HOME", cache.string());
    const fs::path plaintext = Paths::privateTemporaryFolder(), onDisk = Paths::privateWorkFolder();
    EXPECT_EQ(plaintext, runtime / "kelvane");
    EXPECT_EQ(onDisk, cache / "kelvane-private");
    struct stat info {};
    ASSERT_EQ(::stat(onDisk.c_str(), &info), 0);
    EXPECT_EQ(info.st_mode & 0777, 0700u);

    OtherProcess running;
    ASSERT_GT(running.pid, 0);
    const long ended = endedProcess();
    for (const fs::path& folder : {plaintext, onDisk}) {
        fs::create_directories(folder / entryOf(Kind::packageExport, ended));
        fs::create_directories(folder / entryOf(Kind::externalEdit, ended));
        fs::create_directories(folder / entryOf(Kind::packageImport, running.pid));
    }
    EXPECT_EQ(TemporaryWork::sweep(), 4);
    for (const fs::path& folder : {plaintext, onDisk})
        EXPECT_EQ(entries(folder), (std::set<std::string>{entryOf(Kind::packageImport, running.pid)})) << folder;
}

}  // namespace
}  // namespace kelvane::platform
