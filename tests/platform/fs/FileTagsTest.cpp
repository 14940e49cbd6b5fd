/*
 * Writes tags with FileTags and compares them with the raw user.xdg.tags attribute, then goes the
 * other way and reads values that were set by hand. The fixture supplies one file in a temporary
 * folder and skips the tests where the file system takes no user attributes. An empty list means
 * that there are no tags, while an empty optional means that the file could not be read.
 */
#include "platform/fs/FileTags.h"

#include "tests/support/TempHome.h"

#include <sys/xattr.h>

#include <gtest/gtest.h>

#include <cerrno>
#include <filesystem>
#include <string>
#include <vector>

namespace kelvane::platform {
namespace {

namespace fs = std::filesystem;
using Names = std::vector<std::string>;

class FileTagsTest : public ::testing::Test {
protected:
    void SetUp() override {
        folder = kelvane::testing::makeTempFolder("kelvane-tags");
        file = folder / "Invoice 2024.pdf";
        kelvane::testing::writeFile(file, "%PDF-1.4");
        // Some file systems (older tmpfs, some network mounts) refuse user attributes.
        if (::setxattr(file.c_str(), "user.kelvane.probe", "1", 1, 0) != 0) {
            // The error is saved first, because removing the folder may overwrite errno.
            const int error = errno;
            fs::remove_all(folder);
            // Only errors that mean the file system does not support or permit user attributes
            // skip the test; any other one is a real failure. TearDown still runs after a skip and
            // then finds nothing left to remove.
            if (error == ENOTSUP || error == EOPNOTSUPP || error == EPERM)
                GTEST_SKIP() << "the temporary folder's file system refuses user attributes";
            FAIL() << "setxattr: " << error;
        }
        ::removexattr(file.c_str(), "user.kelvane.probe");
    }
    void TearDown() override { fs::remove_all(folder); }

    // Goes past FileTags::write, so that a test can store what write would refuse or tidy up. The
    // size is passed along, so NUL bytes are stored too.
    void setRaw(const std::string& value) {
        ASSERT_EQ(::setxattr(file.c_str(), "user.xdg.tags", value.data(), value.size(), 0), 0);
    }
    // The value is returned byte for byte. An absent attribute gives no value, and so does any
    // other failure to read it, such as a value longer than the buffer.
    std::optional<std::string> raw() const {
        char buffer[4096];
        const ssize_t size = ::getxattr(file.c_str(), "user.xdg.tags", buffer, sizeof buffer);
        if (size < 0) return std::nullopt;
        return std::string(buffer, static_cast<std::size_t>(size));
    }

    fs::path folder;
    fs::path file;
};

TEST_F(FileTagsTest, NoTagsAndUnreadableFiles) {
    EXPECT_EQ(FileTags::read(file), Names{});
    EXPECT_EQ(FileTags::read(folder / "missing.pdf"), std::nullopt);
    EXPECT_EQ(FileTags::read(folder), Names{}) << "a folder can carry tags too";
}

TEST_F(FileTagsTest, WritesCommaSeparatedNamesAndReadsThemBack) {
    // Spaces and tabs around a name are trimmed and empty names dropped, while the order, inner
    // spaces and slashes are kept: five names go in and four come out.
    FileTags::write(file, {"Invoice", " Tax 2024\t", "", "Überweisung", "Projekt/Alpha"});
    EXPECT_EQ(raw(), "Invoice,Tax 2024,Überweisung,Projekt/Alpha");
    EXPECT_EQ(FileTags::read(file), (Names{"Invoice", "Tax 2024", "Überweisung", "Projekt/Alpha"}));

    // Through a symbolic link, the tags of the file it points to.
    fs::create_symlink(file, folder / "link.pdf");
    EXPECT_EQ(FileTags::read(folder / "link.pdf"), (Names{"Invoice", "Tax 2024", "Überweisung", "Projekt/Alpha"}));

    FileTags::write(file, {});
    EXPECT_EQ(raw(), std::nullopt) << "no names remove the attribute";
    EXPECT_EQ(FileTags::read(file), Names{});
    // Names that are blank after trimming count as no names at all.
    FileTags::write(file, {" ", ""});
    EXPECT_EQ(FileTags::read(file), Names{});
}

// What other programs leave there: stray spaces, empty pieces, a closing NUL, bytes that are no text.
TEST_F(FileTagsTest, ReadsValuesOtherProgramsWrote) {
    struct Case {
        std::string value;
        Names expected;
    };
    // Pieces are trimmed, and empty ones are skipped. The length 9 includes the closing NUL, which
    // a plain literal would lose. The bytes FF FE are never valid UTF-8, so that piece is dropped
    // while its neighbours stay. A name that appears twice is returned twice.
    const Case cases[] = {
        {"Invoice", {"Invoice"}},
        {" Invoice , ,Tax,", {"Invoice", "Tax"}},
        {",,", {}},
        {std::string("red,blue\0", 9), {"red", "blue"}},
        {"ok,\xFF\xFE,also ok", {"ok", "also ok"}},
        {"Invoice,Invoice", {"Invoice", "Invoice"}},
    };
    for (const Case& c : cases) {
        setRaw(c.value);
        EXPECT_EQ(FileTags::read(file), c.expected) << c.value;
    }
}

TEST_F(FileTagsTest, RefusedWritesKeepTheTags) {
    FileTags::write(file, {"Invoice"});
    try {
        // "Paid" alone would be a valid name, but the comma in the second one refuses the whole
        // call. The old "Invoice" is still there below, so nothing was written in part.
        FileTags::write(file, {"Paid", "a,b"});
        FAIL() << "a name with a comma was written";
    } catch (const FileTagsError& error) {
        EXPECT_EQ(error.kind(), FileTagsError::Case::commaInName);
        EXPECT_STREQ(error.what(), "A tag name cannot contain a comma.");
    }
    EXPECT_EQ(FileTags::read(file), Names{"Invoice"});

    try {
        // A missing file is reported with a kind of its own, and the attempt must not create it.
        FileTags::write(folder / "missing.pdf", {"Invoice"});
        FAIL() << "tags written to a missing file";
    } catch (const FileTagsError& error) {
        EXPECT_EQ(error.kind(), FileTagsError::Case::notWritten);
    }
    EXPECT_FALSE(fs::exists(folder / "missing.pdf"));
}

}  // namespace
}  // namespace kelvane::platform
