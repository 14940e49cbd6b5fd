// Moving files into a freedesktop trash folder of the test's own.
#include "platform/desktop/Desktop.h"

#include "tests/support/TempHome.h"

#include <gtest/gtest.h>

#include <fcntl.h>
#include <sched.h>
#include <sys/mount.h>
#include <unistd.h>

#include <cerrno>
#include <cstring>
#include <string>

namespace fs = std::filesystem;

namespace kelvane::platform {
namespace {

using kelvane::testing::makeTempFolder;
using kelvane::testing::readFile;
using kelvane::testing::writeFile;

TEST(Trash, MovesFilesWithTheirInfoAndKeepsEqualNamesApart) {
    const fs::path root = makeTempFolder("kelvane-trash");
    const fs::path trash = root / "Trash";
    writeFile(root / "a" / "My file.pdf", "one");
    writeFile(root / "b" / "My file.pdf", "two");

    EXPECT_EQ(Desktop::moveToTrash(root / "a" / "My file.pdf", trash), std::nullopt);
    // The name is already taken in the trash, so a number goes in before the extension: "My
    // file.pdf" becomes "My file.2.pdf". The info file appends .trashinfo to that whole name,
    // which keeps each pair together.
    EXPECT_EQ(Desktop::moveToTrash(root / "b" / "My file.pdf", trash), std::nullopt);
    EXPECT_FALSE(fs::exists(root / "a" / "My file.pdf"));
    EXPECT_EQ(readFile(trash / "files" / "My file.pdf"), "one");
    EXPECT_EQ(readFile(trash / "files" / "My file.2.pdf"), "two");
    const std::string info = readFile(trash / "info" / "My file.pdf.trashinfo");
    // The group header has to be the first line, with Path right below it. The path is
    // percent-encoded, so the space becomes %20 while the slashes stay.
    EXPECT_EQ(info.rfind("[Trash Info]\nPath=", 0), 0u) << info;
    EXPECT_NE(info.find("/a/My%20file.pdf\n"), std::string::npos) << info;
    EXPECT_NE(info.find("\nDeletionDate="), std::string::npos) << info;
    EXPECT_TRUE(fs::exists(trash / "info" / "My file.2.pdf.trashinfo"));

    // A file that is not there is an error, and leaves no info file behind.
    EXPECT_TRUE(Desktop::moveToTrash(root / "gone.pdf", trash).has_value());
    EXPECT_FALSE(fs::exists(trash / "info" / "gone.pdf.trashinfo"));
    fs::remove_all(root);
}

// A small file system of its own needs root and a mount namespace of the program's own.
const bool ownMountNamespace = [] {
    // This runs once, before main, so threads started later share the new namespace. Any step that
    // is refused gives false, and the test below skips.
    if (::geteuid() != 0) return false;
    if (::unshare(CLONE_NEWNS) != 0) return false;
    // Mounts may be shared between namespaces, and then the small file system would also appear
    // outside. Marking the whole tree as private prevents that.
    return ::mount(nullptr, "/", nullptr, MS_REC | MS_PRIVATE, nullptr) == 0;
}();

// On a full disk the refusal names the reason, so that callers can tell a full disk apart.
TEST(Trash, AFullDiskIsNamedAndTheFileStays) {
    if (!ownMountNamespace) GTEST_SKIP() << "a small file system needs root and a mount namespace of its own";
    const fs::path root = makeTempFolder("kelvane-trash-full");
    // The mount covers the empty temporary folder, so everything written below root from here on
    // draws on the one mebibyte.
    ASSERT_EQ(::mount("tmpfs", root.c_str(), "tmpfs", 0, "size=1m"), 0);
    const fs::path trash = root / "Trash";
    writeFile(root / "a" / "lease.pdf", "one");
    // The trash folders are made while there is still room, so the move finds them in place on the
    // full disk.
    fs::create_directories(trash / "files");
    fs::create_directories(trash / "info");
    const int fd = ::open((root / "filler").c_str(), O_WRONLY | O_CREAT | O_CLOEXEC, 0644);
    ASSERT_GE(fd, 0);
    const std::string block(4096, 'x');
    // Whole blocks fill the disk quickly; the second loop then adds single bytes until not even
    // one more fits.
    while (::write(fd, block.data(), block.size()) > 0) {
    }
    while (::write(fd, block.data(), 1) > 0) {
    }
    ::close(fd);

    const auto refused = Desktop::moveToTrash(root / "a" / "lease.pdf", trash);
    ASSERT_TRUE(refused.has_value());
    // The text is compared with the system's own wording for ENOSPC, not with a fixed sentence.
    EXPECT_NE(refused->find(std::strerror(ENOSPC)), std::string::npos) << *refused;
    // The file is still in its place with its content, and no info file is left that would
    // describe a file not in the trash.
    EXPECT_EQ(readFile(root / "a" / "lease.pdf"), "one");
    EXPECT_FALSE(fs::exists(trash / "info" / "lease.pdf.trashinfo"));
    ::umount2(root.c_str(), MNT_DETACH);
    // The folder can be removed only now, because a directory that serves as a mount point is
    // busy.
    fs::remove_all(root);
}

TEST(Reveal, ShowItemsTakesOneEncodedURI) {
    const auto arguments = Desktop::showItemsArguments("/tmp/a b/it's,x.pdf");
    ASSERT_EQ(arguments.size(), 8u);
    EXPECT_EQ(arguments[5], "org.freedesktop.FileManager1.ShowItems");
    // In this argument notation a comma separates the elements of an array, so a comma in a file
    // name has to be written as %2C. The slashes stay, and the apostrophe becomes %27.
    EXPECT_EQ(arguments[6], "array:string:file:///tmp/a%20b/it%27s%2Cx.pdf") << "no comma splits the array";
    EXPECT_EQ(arguments[7], "string:");
}

}  // namespace
}  // namespace kelvane::platform
