// Moving files into a freedesktop trash folder of the test's own.
#include "platform/desktop/Desktop.h"

#include "tests/support/TempHome.h"

#include <gtest/gtest.h>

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
    EXPECT_EQ(Desktop::moveToTrash(root / "b" / "My file.pdf", trash), std::nullopt);
    EXPECT_FALSE(fs::exists(root / "a" / "My file.pdf"));
    EXPECT_EQ(readFile(trash / "files" / "My file.pdf"), "one");
    EXPECT_EQ(readFile(trash / "files" / "My file.2.pdf"), "two");
    const std::string info = readFile(trash / "info" / "My file.pdf.trashinfo");
    EXPECT_EQ(info.rfind("[Trash Info]\nPath=", 0), 0u) << info;
    EXPECT_NE(info.find("/a/My%20file.pdf\n"), std::string::npos) << info;
    EXPECT_NE(info.find("\nDeletionDate="), std::string::npos) << info;
    EXPECT_TRUE(fs::exists(trash / "info" / "My file.2.pdf.trashinfo"));

    // A file that is not there is an error, and leaves no info file behind.
    EXPECT_TRUE(Desktop::moveToTrash(root / "gone.pdf", trash).has_value());
    EXPECT_FALSE(fs::exists(trash / "info" / "gone.pdf.trashinfo"));
    fs::remove_all(root);
}

TEST(Reveal, ShowItemsTakesOneEncodedURI) {
    const auto arguments = Desktop::showItemsArguments("/tmp/a b/it's,x.pdf");
    ASSERT_EQ(arguments.size(), 8u);
    EXPECT_EQ(arguments[5], "org.freedesktop.FileManager1.ShowItems");
    EXPECT_EQ(arguments[6], "array:string:file:///tmp/a%20b/it%27s%2Cx.pdf") << "no comma splits the array";
    EXPECT_EQ(arguments[7], "string:");
}

}  // namespace
}  // namespace kelvane::platform
