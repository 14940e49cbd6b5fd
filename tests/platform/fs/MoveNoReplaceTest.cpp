/*
 * Moves files with moveNoReplace and moveByLink and checks that a target already present is left
 * alone. Both return 0 or an errno value instead of throwing. The tests cover the three ways a
 * move can go: a rename within one file system, a hard link followed by an unlink, and a copy onto
 * another device. The two small helpers write and read whole files, so that content can be
 * compared on both sides.
 */
#include "platform/fs/MoveNoReplace.h"

#include "tests/support/TempHome.h"

#include <sys/stat.h>

#include <gtest/gtest.h>

#include <cerrno>
#include <filesystem>
#include <fstream>
#include <string>

#include <unistd.h>

namespace kelvane::platform {
namespace {

namespace fs = std::filesystem;

// The stream is a temporary, so it is flushed and closed when the statement ends, and the file is
// complete once the function returns.
void write(const fs::path& file, const std::string& text) {
    std::ofstream(file, std::ios::binary) << text;
}

// A missing file also reads as an empty string, so the tests check with exists whether a file is
// gone.
std::string read(const fs::path& file) {
    std::ifstream in(file, std::ios::binary);
    return {std::istreambuf_iterator<char>(in), std::istreambuf_iterator<char>()};
}

TEST(MoveNoReplaceTest, MovesWithinOneFileSystemAndNeverReplaces) {
    const fs::path folder = testing::makeTempFolder("move");
    write(folder / "a", "first");
    write(folder / "b", "second");
    // A refused move changes neither side, which is why both files are read again.
    EXPECT_EQ(moveNoReplace(folder / "a", folder / "b"), EEXIST);
    EXPECT_EQ(read(folder / "a"), "first");
    EXPECT_EQ(read(folder / "b"), "second");
    EXPECT_EQ(moveNoReplace(folder / "a", folder / "c"), 0);
    EXPECT_FALSE(fs::exists(folder / "a"));
    EXPECT_EQ(read(folder / "c"), "first");
    EXPECT_EQ(moveNoReplace(folder / "missing", folder / "d"), ENOENT);
    fs::remove_all(folder);
}

// The path for file systems that refuse RENAME_NOREPLACE: same promise, same inode.
TEST(MoveNoReplaceTest, LinkAndUnlinkNeverReplacesAndKeepsTheInode) {
    const fs::path folder = testing::makeTempFolder("move-link");
    write(folder / "a", "first");
    write(folder / "b", "second");
    // The inode number is noted before the move; the same number afterwards shows that the file
    // was renamed and not copied.
    struct stat before {};
    ASSERT_EQ(::stat((folder / "a").c_str(), &before), 0);
    EXPECT_EQ(moveByLink(folder / "a", folder / "b"), EEXIST);
    EXPECT_EQ(read(folder / "a"), "first");
    EXPECT_EQ(read(folder / "b"), "second");
    EXPECT_EQ(moveByLink(folder / "a", folder / "c"), 0);
    EXPECT_FALSE(fs::exists(folder / "a"));
    struct stat after {};
    ASSERT_EQ(::stat((folder / "c").c_str(), &after), 0);
    EXPECT_EQ(after.st_ino, before.st_ino);
    // One link means that the old name is really gone; a link without the unlink would leave two.
    EXPECT_EQ(after.st_nlink, 1u);
    EXPECT_EQ(moveByLink(folder / "missing", folder / "d"), ENOENT);
    fs::remove_all(folder);
}

// Needs two file systems; the shared memory one usually differs from the temporary folder's.
TEST(MoveNoReplaceTest, MovesOntoAnotherDeviceByCopying) {
    const fs::path here = testing::makeTempFolder("move");
    // The process id keeps runs that take place at the same time out of each other's folder.
    const fs::path there = fs::path("/dev/shm") / ("kelvane-move-" + std::to_string(::getpid()));
    std::error_code error;
    fs::create_directories(there, error);
    struct stat a {
    }, b{};
    // On a single device a plain rename would do, and the copy would never be tested. The folders
    // are removed before the skip, because there is no fixture to do it.
    if (error || ::stat(here.c_str(), &a) != 0 || ::stat(there.c_str(), &b) != 0 || a.st_dev == b.st_dev) {
        fs::remove_all(here);
        fs::remove_all(there, error);
        GTEST_SKIP() << "no second file system";
    }
    // That is 3,145,728 bytes plus three, so a copy made in smaller chunks needs several rounds,
    // and the odd end shows whether the last, short piece arrived.
    write(here / "a", std::string(3 << 20, 'x') + "end");
    ::chmod((here / "a").c_str(), 0640);
    write(there / "taken", "kept");
    EXPECT_EQ(moveNoReplace(here / "a", there / "taken"), EEXIST);
    EXPECT_EQ(read(there / "taken"), "kept");
    EXPECT_TRUE(fs::exists(here / "a"));

    // The mode as a rename keeps it, whatever the umask.
    const mode_t umask = ::umask(077);
    EXPECT_EQ(moveNoReplace(here / "a", there / "a"), 0);
    ::umask(umask);
    EXPECT_FALSE(fs::exists(here / "a"));
    EXPECT_EQ(read(there / "a"), std::string(3 << 20, 'x') + "end");
    struct stat moved {};
    ::stat((there / "a").c_str(), &moved);
    EXPECT_EQ(moved.st_mode & 0777, 0640u);
    fs::remove_all(here);
    fs::remove_all(there);
}

}  // namespace
}  // namespace kelvane::platform
