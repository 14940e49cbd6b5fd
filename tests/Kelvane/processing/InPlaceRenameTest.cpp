/*
 * Checks InPlaceRename::rename on real files: numbered names, unchanged names, lost races, refused
 * folder access and names too long for the file system. Each test writes files into a temporary
 * folder, calls rename with the services built by the fixture, and looks at the returned path, the
 * contents and the log. The services carry two hooks, one asked for folder access after a failed
 * move and one run just before the move, which lets a test interfere at that point. A hook has to
 * be set before services() is called, as it is handed over there.
 */
#include "Kelvane/processing/InPlaceRename.h"

#include "KelvaneCore/services/LogManager.h"
#include "tests/support/TempHome.h"

#include <sys/stat.h>

#include <gtest/gtest.h>

#include <cerrno>
#include <filesystem>
#include <string>

namespace kelvane {
namespace {

namespace fs = std::filesystem;
using testing::readFile;
using testing::writeFile;

// Folder access is granted by default and the requests for it are counted, so tests can show when
// it was asked for.
class InPlaceRenameTest : public ::testing::Test {
protected:
    // The log lives inside the folder, so what is still to be written goes out before the folder
    // is removed.
    void TearDown() override {
        log.flush();
        fs::remove_all(folder);
    }
    InPlaceRename::Services services() {
        return {log,
                [this](const fs::path&) {
                    ++accessRequests;
                    return true;
                },
                beforeMove};
    }
    // Flushes first so that entries just logged are seen, then compares whole messages, not parts
    // of them.
    bool logged(const std::string& message) {
        log.flush();
        for (const auto& entry : log.entries())
            if (entry.message == message) return true;
        return false;
    }
    // 0 when the file cannot be examined, which keeps a missing file apart from an existing one.
    static ino_t inode(const fs::path& file) {
        struct stat st {};
        return ::stat(file.c_str(), &st) == 0 ? st.st_ino : 0;
    }

    // Declared before the log on purpose: members are initialised in the order of declaration, and
    // the log's path is made from this one.
    fs::path folder = testing::makeTempFolder("kelvane-rename");
    LogManager log{folder / "logs", "test.rename"};
    int accessRequests = 0;
    // Empty unless a test sets it; rename has to cope with an empty hook, as the first test here
    // shows.
    std::function<void(const fs::path&)> beforeMove;
};

TEST_F(InPlaceRenameTest, TakenNamesGetTheNextFreeNumberAndTheFileKeepsItsInode) {
    writeFile(folder / "scan.pdf", "scan");
    writeFile(folder / "Invoice.pdf", "one");
    writeFile(folder / "Invoice (1).pdf", "two");
    const ino_t before = inode(folder / "scan.pdf");
    // Invoice.pdf and Invoice (1).pdf are both taken, so the search for a free name ends at (2).
    const fs::path renamed = InPlaceRename::rename(folder / "scan.pdf", "Invoice.pdf", services());
    EXPECT_EQ(renamed, folder / "Invoice (2).pdf");
    EXPECT_EQ(readFile(renamed), "scan");
    // The same inode means that the file was moved, not copied and deleted.
    EXPECT_EQ(inode(renamed), before);
    EXPECT_EQ(readFile(folder / "Invoice.pdf"), "one");
    EXPECT_EQ(readFile(folder / "Invoice (1).pdf"), "two");
    EXPECT_TRUE(logged("File renamed to: Invoice (2).pdf"));
    // The first move succeeded, so nobody was asked for access.
    EXPECT_EQ(accessRequests, 0);

    // A folder takes a name as much as a file does.
    fs::create_directory(folder / "Letter.pdf");
    writeFile(folder / "b.pdf", "b");
    EXPECT_EQ(InPlaceRename::rename(folder / "b.pdf", "Letter.pdf", services()), folder / "Letter (1).pdf");
}

TEST_F(InPlaceRenameTest, ARightNameIsNotMovedButLetterCaseCounts) {
    writeFile(folder / "Invoice.pdf", "x");
    EXPECT_EQ(InPlaceRename::rename(folder / "Invoice.pdf", "Invoice.pdf", services()), folder / "Invoice.pdf");
    EXPECT_TRUE(logged("Filename is already correct: Invoice.pdf"));

    // The same text in another normal form is the same name.
    writeFile(folder / "Caf\xc3\xa9.pdf", "c");
    // The file has the single character C3 A9, the wanted name an e followed by the combining
    // accent CC 81. They count as equal, and the path returned keeps the spelling on disk.
    EXPECT_EQ(InPlaceRename::rename(folder / "Caf\xc3\xa9.pdf", "Cafe\xcc\x81.pdf", services()),
              folder / "Caf\xc3\xa9.pdf");

    // Case-sensitive: a new name differing only in case is a real rename.
    EXPECT_EQ(InPlaceRename::rename(folder / "Invoice.pdf", "invoice.pdf", services()), folder / "invoice.pdf");
    EXPECT_TRUE(fs::exists(folder / "invoice.pdf"));
}

TEST_F(InPlaceRenameTest, ANameTakenJustBeforeTheMoveIsNeverReplaced) {
    writeFile(folder / "scan.pdf", "scan");
    // Runs after a free name was chosen and before the move, so the name is taken in exactly that
    // gap.
    beforeMove = [](const fs::path& target) { writeFile(target, "someone else's"); };
    try {
        InPlaceRename::rename(folder / "scan.pdf", "Invoice.pdf", services());
        ADD_FAILURE() << "renamed over a file";
    } catch (const RenameError& error) {
        // The move itself has to refuse an existing target; a check made earlier cannot see a file
        // that arrives afterwards.
        EXPECT_EQ(error.errorNumber(), EEXIST);
        EXPECT_STREQ(error.what(), "“scan.pdf” could not be renamed: File exists.");
    }
    EXPECT_EQ(readFile(folder / "Invoice.pdf"), "someone else's");
    EXPECT_EQ(readFile(folder / "scan.pdf"), "scan");
    // Losing the race is an error: the search for a free number is not started again.
    EXPECT_FALSE(fs::exists(folder / "Invoice (1).pdf"));
    // Access was asked for once and granted, and the rename still failed, so granting it does not
    // lift the protection of the other file.
    EXPECT_EQ(accessRequests, 1);
    EXPECT_TRUE(logged("Renaming failed (File exists) – requesting folder access …"));
}

TEST_F(InPlaceRenameTest, RefusedFolderAccessKeepsTheFirstError) {
    writeFile(folder / "scan.pdf", "scan");
    // Built by hand because the fixture's own services grant the access.
    InPlaceRename::Services refusing{log,
                                     [this](const fs::path&) {
                                         ++accessRequests;
                                         return false;
                                     },
                                     [](const fs::path&) {}};
    // Without its source the move fails with ENOENT, an error that access to the folder could not
    // cure.
    fs::remove(folder / "scan.pdf");
    try {
        InPlaceRename::rename(folder / "scan.pdf", "Invoice.pdf", refusing);
        ADD_FAILURE() << "no error";
    } catch (const RenameError& error) {
        // The refusal does not replace the error: the caller learns why the move failed.
        EXPECT_EQ(error.errorNumber(), ENOENT);
    }
    EXPECT_EQ(accessRequests, 1);
}

TEST_F(InPlaceRenameTest, LongNamesAreShortenedUntilTheCounterFits) {
    std::string cjk;
    // Three bytes for each of 200 characters, far above the 255 bytes a name may have on common
    // Linux file systems.
    for (int i = 0; i < 200; ++i) cjk += "\xe6\x96\x87";  // 600 bytes
    writeFile(folder / "a.pdf", "a");
    writeFile(folder / "b.pdf", "b");
    const fs::path first = InPlaceRename::rename(folder / "a.pdf", cjk + ".pdf", services());
    const fs::path second = InPlaceRename::rename(folder / "b.pdf", cjk + ".pdf", services());
    // Counted in bytes, not characters. With .pdf at most 83 of the characters fit: 249 + 4 = 253.
    EXPECT_LE(first.filename().string().size(), 255u);
    EXPECT_LE(second.filename().string().size(), 255u);
    EXPECT_EQ(readFile(first), "a");
    EXPECT_EQ(readFile(second), "b");
    // The counter needs room too: 83 characters with " (1).pdf" would take 257 bytes, so the name
    // has to be shortened by at least one more to 82, which gives 254.
    EXPECT_NE(second.filename().string().find(" (1).pdf"), std::string::npos);
    // The processed file of a second run with the same answer is already right.
    EXPECT_EQ(InPlaceRename::rename(first, cjk + ".pdf", services()), first);
}

}  // namespace
}  // namespace kelvane
