/*
 * Parses item identifiers into a kind and an id, and derives an item's capabilities, content type,
 * dates and version from its constructor arguments. Items are plain values here, built by two
 * small helpers or in place, so nothing touches a database or the disk. What the tests vary is
 * whether the item is a directory, whether it is writable, and its name and dates.
 */
#include "drive/FileProviderItem.h"

#include <gtest/gtest.h>

namespace kelvane::drive {
namespace {

FileProviderItem file(const std::string& name, bool writable = true, std::optional<Date> created = std::nullopt,
                      std::optional<Date> modified = std::nullopt) {
    return FileProviderItem("d_1", "p_1", name, false, 120, created, modified, "3-120", writable, std::nullopt);
}

FileProviderItem folder(bool writable) {
    return FileProviderItem("f_1", "p_1", "Akten", true, 0, std::nullopt, std::nullopt, "0", writable, std::nullopt);
}

TEST(ItemKindTest, PrefixesDecideTheKind) {
    using C = ItemKind::Case;
    // The first two characters decide and the rest is the id, untouched: d_a_b gives a_b, and
    // i_p_1 is an inbox entry with the id p_1. An empty id still parses, so whoever looks the item
    // up has to cope with it.
    const struct {
        std::string identifier;
        std::optional<ItemKind> kind;
    } cases[] = {
        {"p_", ItemKind{C::project, ""}},
        {"p_42", ItemKind{C::project, "42"}},
        {"f_7", ItemKind{C::folder, "7"}},
        {"d_a_b", ItemKind{C::document, "a_b"}},
        {"i_p_1", ItemKind{C::inbox, "p_1"}},
        {"P_42", std::nullopt},
        {"x_p_42", std::nullopt},
        {"p", std::nullopt},
        {"", std::nullopt},
        {"root", std::nullopt},
        {"working-set", std::nullopt},
        {"trash", std::nullopt},
    };
    for (const auto& c : cases) EXPECT_EQ(ItemKind::parse(c.identifier), c.kind) << c.identifier;
}

TEST(FileProviderItemTest, CapabilitiesFollowKindAndWritability) {
    // Folders ignore the writable flag; for files it decides between 43 and 1.
    EXPECT_EQ(folder(false).capabilities(), 3u);
    EXPECT_EQ(folder(true).capabilities(), 3u);
    EXPECT_EQ(file("a.txt", true).capabilities(), 43u);
    EXPECT_EQ(file("a.txt", false).capabilities(), 1u);
}

TEST(FileProviderItemTest, ContentTypeFromTheLastExtension) {
    const struct {
        std::string name;
        std::string type;
    } cases[] = {
        {"Report.PDF", "application/pdf"},         {"README", "application/octet-stream"},
        {"archive.tar.gz", "application/gzip"},    {"Brief.eml", "message/rfc822"},
        {"trailing.", "application/octet-stream"}, {"setup.exe", "application/octet-stream"},
    };
    for (const auto& c : cases) EXPECT_EQ(file(c.name).contentType(), c.type) << c.name;
    EXPECT_EQ(folder(true).contentType(), "inode/directory");
    // Being a directory wins over the name's extension.
    EXPECT_EQ(FileProviderItem("f_1", "p_1", "x.pdf", true, 0, {}, {}, "0", true, {}).contentType(), "inode/directory");
}

TEST(FileProviderItemTest, DatesSizesVersionsAndTags) {
    const Date created = dateFromSeconds(1000), modified = dateFromSeconds(2000);
    // The creation date stands in for a missing modification date; with neither, the result is
    // empty.
    EXPECT_EQ(file("a", true, created).contentModificationDate(), created);
    EXPECT_EQ(file("a", true, created, modified).contentModificationDate(), modified);
    EXPECT_EQ(file("a").contentModificationDate(), std::nullopt);
    EXPECT_EQ(file("a", true, created).creationDate(), created);

    EXPECT_EQ(folder(true).documentSize(), std::nullopt);
    EXPECT_EQ(file("a").documentSize(), 120);

    const FileProviderItem item("d_9", "f_7", "a.txt", false, 120, {}, {}, "3-120", true, {});
    // The first part is the revision alone, the second joins name, parent and revision with bars.
    // A rename or a move thus changes the second part and leaves the first, so it does not look
    // like new content.
    EXPECT_EQ(item.itemVersion(), (ItemVersion{"3-120", "a.txt|f_7|3-120"}));
    const FileProviderItem piped("d_9", "f_7", "a|b", false, 1, {}, {}, "1-1", true, {});
    EXPECT_EQ(piped.itemVersion().metadata, "a|b|f_7|1-1");

    EXPECT_EQ(file("a").tagData(), std::nullopt);
    const Data tags{0x62, 0x70, 0x00};
    EXPECT_EQ(FileProviderItem("p_1", "root", "S", true, 0, {}, {}, "0", true, tags).tagData(), tags);
}

}  // namespace
}  // namespace kelvane::drive
