// Change notifications of whole folder trees on real folders with the real inotify.
#include "platform/fsevents/FolderEvents.h"

#include "tests/support/TempHome.h"

#include <gtest/gtest.h>

#include <sys/inotify.h>

#include <cerrno>
#include <cstdio>
#include <functional>
#include <condition_variable>
#include <map>
#include <mutex>

namespace fs = std::filesystem;

namespace kelvane::platform {
namespace {

using kelvane::testing::makeTempFolder;
using kelvane::testing::writeFile;

// The callback may run on another thread, so the mutex guards changes wherever it is read, raised
// or cleared, and arrived wakes a test that waits for a count. The watchers are local to the tests
// and so are destroyed before these members, which their callbacks use.
class FolderEventsTest : public ::testing::Test {
protected:
    fs::path root = makeTempFolder("folder-events");
    std::mutex mutex;
    std::condition_variable arrived;
    std::map<std::string, int> changes;

    void TearDown() override { fs::remove_all(root); }
    std::function<void(const std::string&)> recorder() {
        return [this](const std::string& key) {
            std::lock_guard lock(mutex);
            ++changes[key];
            arrived.notify_all();
        };
    }
    // Asking for a key that was never reported gives 0, because the map adds the missing entry.
    int changesOf(const std::string& key) {
        std::lock_guard lock(mutex);
        return changes[key];
    }
    // With a latency of an hour no spell ends by itself during a test. What arrives is either the
    // first change, which comes at once, or the result of sync.
    static FolderEvents::Options slow() {
        FolderEvents::Options options;
        options.latency = std::chrono::hours(1);
        return options;
    }
};

// Each change anywhere in the tree reaches the key, the first after a quiet spell at once.
TEST_F(FolderEventsTest, ChangesBelowTheRootAreSeen) {
    fs::create_directories(root / "tree" / "a" / "b");
    fs::create_directories(root / "tree" / ".hidden");
    fs::create_directories(root / "other");
    struct Case {
        std::string name;
        std::function<void()> prepare;  // after watching, before the change
        std::function<void()> change;
        int expected;
    };
    const auto nothing = [] {};
    // The cases build on each other: "attributes" changes the x.txt that the first case wrote, so
    // their order matters.
    const std::vector<Case> cases = {
        {"file at the top", nothing, [&] { writeFile(root / "tree" / "x.txt", "x"); }, 1},
        {"file two levels down", nothing, [&] { writeFile(root / "tree" / "a" / "b" / "y.txt", "y"); }, 1},
        {"file in a directory made after watching", [&] { fs::create_directories(root / "tree" / "new"); },
         [&] { writeFile(root / "tree" / "new" / "z.txt", "z"); }, 1},
        {"attributes", nothing, [&] { fs::permissions(root / "tree" / "x.txt", fs::perms::owner_read); }, 1},
        {"inside a hidden directory", nothing, [&] { writeFile(root / "tree" / ".hidden" / "h.txt", "h"); }, 0},
        {"another folder", nothing, [&] { writeFile(root / "other" / "o.txt", "o"); }, 0},
    };
    for (const auto& c : cases) {
        // Each case gets a new watcher, so no quiet spell of the case before can hold back its
        // change.
        FolderEvents events(recorder(), {});
        ASSERT_EQ(events.watch("S", root / "tree"), FolderEvents::Watch::whole);
        c.prepare();
        // Lets the watcher take in what prepare did, such as a new directory that has to be
        // watched too. Those reports are then cleared, so that only the change itself is counted.
        events.sync();
        {
            std::lock_guard lock(mutex);
            changes.clear();
        }
        c.change();
        events.sync();
        // One write may be reported more than once, as creating, writing and closing are separate
        // events, so only whether anything came is compared.
        EXPECT_EQ(changesOf("S") > 0 ? 1 : 0, c.expected) << c.name;
    }
}

// A folder watched alone: its own entries count, except plain writes to an open file;
// nothing below it does; removals name the entry.
TEST_F(FolderEventsTest, FolderAloneSeesItsEntriesOnly) {
    fs::create_directories(root / "inbox" / "sub");
    writeFile(root / "inbox" / "old.txt", "x");
    writeFile(root / "inbox" / "gone.txt", "x");
    writeFile(root / "away.txt", "x");
    struct Case {
        std::string name;
        std::function<void()> change;
        int expected;
        std::string removed;
    };
    // The lambdas capture this variable by reference, so they see the file that is opened anew in
    // each round, although it is still null when the list is built.
    std::FILE* growing = nullptr;
    // The order matters again: in.txt is moved in, then renamed, then moved away under its new
    // name. A rename within the folder is a change but no removal, although the old name
    // disappears; moving the file out reports the name it had last.
    const std::vector<Case> cases = {
        {"new file", [&] { writeFile(root / "inbox" / "new.txt", "n"); }, 1, ""},
        {"moved in", [&] { fs::rename(root / "away.txt", root / "inbox" / "in.txt"); }, 1, ""},
        {"file in a subfolder", [&] { writeFile(root / "inbox" / "sub" / "s.txt", "s"); }, 0, ""},
        {"write to an open file",
         [&] {
             std::fputs("more", growing);
             // Without the flush the text would stay in the stream's buffer and the file would not
             // change at all. The file stays open, so this is a write with no close.
             std::fflush(growing);
         },
         0, ""},
        {"removed", [&] { fs::remove(root / "inbox" / "gone.txt"); }, 1, "gone.txt"},
        {"renamed within", [&] { fs::rename(root / "inbox" / "in.txt", root / "inbox" / "renamed.txt"); }, 1, ""},
        {"moved away", [&] { fs::rename(root / "inbox" / "renamed.txt", root / "back.txt"); }, 1, "renamed.txt"},
    };
    for (const auto& c : cases) {
        // Declared before the watcher, whose callback refers to it, so that it is destroyed after
        // it.
        std::vector<std::string> removed;
        FolderEvents::Options options;
        options.entryRemoved = [&](const std::string& key, const std::string& name) {
            EXPECT_EQ(key, "F");
            removed.push_back(name);
        };
        FolderEvents events(recorder(), options);
        // Opened before the watch begins, so that the opening is not part of what is observed.
        growing = std::fopen((root / "inbox" / "old.txt").c_str(), "a");
        ASSERT_NE(growing, nullptr);
        ASSERT_EQ(events.watchFolder("F", root / "inbox"), FolderEvents::Watch::whole);
        events.sync();
        {
            std::lock_guard lock(mutex);
            changes.clear();
        }
        c.change();
        events.sync();
        EXPECT_EQ(changesOf("F") > 0 ? 1 : 0, c.expected) << c.name;
        EXPECT_EQ(removed, c.removed.empty() ? std::vector<std::string>{} : std::vector<std::string>{c.removed})
            << c.name;
        // The watch ends before the file is closed, since closing a file that was open for writing
        // is an event of its own.
        events.unwatch("F");
        std::fclose(growing);
    }
}

TEST_F(FolderEventsTest, BurstIsCoalescedAndUnwatchedTreesAreQuiet) {
    fs::create_directories(root / "tree");
    FolderEvents events(recorder(), slow());
    ASSERT_EQ(events.watch("S", root / "tree"), FolderEvents::Watch::whole);
    // The first change after a quiet spell comes at once, long before the spell's end.
    writeFile(root / "tree" / "first", "x");
    {
        std::unique_lock lock(mutex);
        // The condition looks at the count and not just at the signal, because the change may have
        // arrived before the wait began. The minute is only an upper bound.
        ASSERT_TRUE(arrived.wait_for(lock, std::chrono::seconds(60), [&] { return changes["S"] == 1; }));
    }
    for (int i = 0; i < 10; ++i) writeFile(root / "tree" / ("f" + std::to_string(i)), "x");
    // The ten writes fall into the spell that the first change began, so the count stays at 1.
    // Sync then delivers them as a single change, which makes 2.
    EXPECT_EQ(changesOf("S"), 1);
    // The rest in one delivery at the end of the spell (brought forward here).
    events.sync();
    EXPECT_EQ(changesOf("S"), 2);
    events.unwatch("S");
    writeFile(root / "tree" / "later", "x");
    events.sync();
    // After unwatch even sync brings nothing more for this key, so the count remains 2.
    EXPECT_EQ(changesOf("S"), 2);
}

TEST_F(FolderEventsTest, RootRemovedOrMovedCounts) {
    for (const bool moved : {false, true}) {
        // The folder is made again in each round, because the round before has removed or moved
        // it.
        fs::create_directories(root / "tree");
        FolderEvents events(recorder(), {});
        ASSERT_EQ(events.watch("S", root / "tree"), FolderEvents::Watch::whole);
        {
            std::lock_guard lock(mutex);
            changes.clear();
        }
        if (moved)
            fs::rename(root / "tree", root / "elsewhere");
        else
            fs::remove_all(root / "tree");
        events.sync();
        // The end of the root may show up as several events, so the count has a lower bound only.
        EXPECT_GE(changesOf("S"), 1) << (moved ? "moved" : "removed");
        fs::remove_all(root / "elsewhere");
    }
}

TEST_F(FolderEventsTest, WatchOutcomes) {
    fs::create_directories(root / "tree" / "sub" / "deeper");
    FolderEvents events(recorder(), {});
    EXPECT_EQ(events.watch("gone", root / "missing"), FolderEvents::Watch::failed);
    // The comma expression first writes the file and then yields its path: a plain file exists but
    // cannot be watched as a tree.
    EXPECT_EQ(events.watch("file", (writeFile(root / "plain", "x"), root / "plain")), FolderEvents::Watch::failed);

    // The system's limit reached below the root: the root and what was added are watched.
    FolderEvents::Options limited;
    // Stands in for the system call and follows its convention of returning -1 with errno set.
    // ENOSPC is what inotify reports when no more watches may be added. Only "deeper" is refused;
    // the other directories get real watches.
    limited.addWatch = [&](int fd, const fs::path& directory, std::uint32_t mask) {
        if (directory.filename() == "deeper") {
            errno = ENOSPC;
            return -1;
        }
        return ::inotify_add_watch(fd, directory.c_str(), mask);
    };
    FolderEvents partial(recorder(), limited);
    EXPECT_EQ(partial.watch("S", root / "tree"), FolderEvents::Watch::partial);
    // The directory above the refused one is still watched, so a file written there is reported.
    writeFile(root / "tree" / "sub" / "x", "x");
    partial.sync();
    EXPECT_GE(changesOf("S"), 1);
    {
        std::lock_guard lock(mutex);
        changes.clear();
    }
    writeFile(root / "tree" / "sub" / "deeper" / "y", "y");
    partial.sync();
    // Nothing is reported from inside the refused directory, which is what the partial result told
    // the caller to expect.
    EXPECT_EQ(changesOf("S"), 0);
}

}  // namespace
}  // namespace kelvane::platform
