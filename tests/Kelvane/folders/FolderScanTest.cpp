// The walk of a bound folder on real folders: what it lists and what it leaves out.
#include "Kelvane/folders/FolderScan.h"

#include "tests/support/TempHome.h"

#include <gtest/gtest.h>

#include <sys/stat.h>
#include <unistd.h>

#include <algorithm>

namespace fs = std::filesystem;

namespace kelvane {
namespace {

using testing::writeFile;

// Paths come back relative to the root and sorted, so the comparison below doesn't depend on the
// order in which the walk meets the files.
std::vector<std::string> listed(const FolderScan& scan, const fs::path& root) {
    std::vector<std::string> out;
    for (const auto& f : scan.files) out.push_back(fs::path(f.path).lexically_relative(root).string());
    std::sort(out.begin(), out.end());
    return out;
}

TEST(FolderScanTest, ListsRegularFilesAndLeavesTheRestOut) {
    testing::TempHome home;
    const fs::path root = home.path() / "Store";
    writeFile(root / "a.txt", "aaa");
    writeFile(root / "Invoices" / "2024" / "x.pdf", "x");
    writeFile(root / ".DS_Store", "");
    writeFile(root / "Invoices" / ".DS_Store", "");
    writeFile(root / "._a.txt", "");
    writeFile(root / "Invoices" / "._x", "");
    writeFile(root / ".h", "");
    writeFile(root / ".d" / "x", "");
    // A folder whose name ends like a document: the file in it isn't expected in the list either.
    writeFile(root / "Report.pages" / "index.xml", "");
    writeFile(home.path() / "outside" / "o.txt", "o");
    fs::create_symlink(root / "a.txt", root / "link.txt");
    fs::create_directory_symlink(home.path() / "outside", root / "linked");
    // A pipe is neither a regular file nor a folder, and opening one for reading would wait for a
    // writer.
    ASSERT_EQ(::mkfifo((root / "pipe").c_str(), 0600), 0);
    writeFile(root / "closed" / "secret.txt", "s");
    // Closed only after its file is written, since a folder without permissions takes no new
    // entries; opened again right after the scan, so that no failing check leaves it locked.
    fs::permissions(root / "closed", fs::perms::none);

    const auto scan = scanFolder(root);
    fs::permissions(root / "closed", fs::perms::owner_all);
    EXPECT_TRUE(scan.rootReadable);
    EXPECT_EQ(scan.downloading, 0);
    std::vector<std::string> expected{"Invoices/2024/x.pdf", "a.txt"};
    // Root may pass over permissions; the closed folder is then read like any other.
    if (::geteuid() == 0) expected.push_back("closed/secret.txt");
    std::sort(expected.begin(), expected.end());
    EXPECT_EQ(listed(scan, root), expected);

    const auto a = std::find_if(scan.files.begin(), scan.files.end(),
                                [&](const FoundFile& f) { return f.path == (root / "a.txt").string(); });
    ASSERT_NE(a, scan.files.end());
    struct stat st {};
    ASSERT_EQ(::stat((root / "a.txt").c_str(), &st), 0);
    EXPECT_EQ(a->inode, static_cast<std::int64_t>(st.st_ino));
    EXPECT_EQ(a->size, 3);
    EXPECT_EQ(a->url, root / "a.txt");
    // Compared in whole seconds, because the cast drops the fraction that st_mtim keeps apart in
    // tv_nsec.
    EXPECT_EQ(std::chrono::duration_cast<std::chrono::seconds>(a->modified.time_since_epoch()).count(),
              st.st_mtim.tv_sec);
}

TEST(FolderScanTest, MissingOrEmptyRoot) {
    testing::TempHome home;
    const auto missing = scanFolder(home.path() / "gone");
    EXPECT_FALSE(missing.rootReadable);
    EXPECT_TRUE(missing.files.empty());
    // A plain file as root counts as unreadable, like a missing one. An empty folder gives no
    // files either, so rootReadable alone tells the two cases apart.
    writeFile(home.path() / "plain", "x");
    EXPECT_FALSE(scanFolder(home.path() / "plain").rootReadable);
    fs::create_directories(home.path() / "empty");
    const auto empty = scanFolder(home.path() / "empty");
    EXPECT_TRUE(empty.rootReadable);
    EXPECT_TRUE(empty.files.empty());
}

}  // namespace
}  // namespace kelvane
