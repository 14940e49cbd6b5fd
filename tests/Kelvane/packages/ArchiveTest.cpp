/*
 * Packs real folders into ZIP files and unpacks them again in a temporary home, checking both the
 * result and what is left behind after a failure. Archives needed for the refusal cases are built
 * directly with libzip, and one then has its header bytes rewritten, before they go to unpack. A
 * failure is checked by the exact text carried in the thrown KBStoreError. Folder contents are
 * compared as a map from relative path to bytes, so a stray or lacking file shows up as a
 * difference.
 */
#include "Kelvane/packages/Archive.h"

#include "KelvaneCore/extraction/ZipContainer.h"
#include "tests/support/TempHome.h"

#include <gtest/gtest.h>
#include <zip.h>

#include <sys/stat.h>
#include <unistd.h>

#include <fstream>
#include <map>
#include <random>

namespace kelvane::ProjectArchive {
namespace {

namespace fs = std::filesystem;
using testing::readFile;
using testing::TempHome;
using testing::writeFile;

// One entry for makeZip to write. With symlink set, data holds the link's target instead of file
// contents.
struct ZipEntry {
    std::string name;
    std::string data;
    bool symlink = false;
};

// Writes the entries in the given order, names unchecked, so "../../evil" goes in exactly as
// spelled. The function returns void because the ASSERT macros need that.
void makeZip(const fs::path& file, const std::vector<ZipEntry>& entries) {
    int code = 0;
    zip_t* za = zip_open(file.c_str(), ZIP_CREATE | ZIP_TRUNCATE, &code);
    ASSERT_NE(za, nullptr);
    for (const auto& e : entries) {
        // The last argument 0 leaves the buffer with the caller. libzip reads it only in
        // zip_close, so the entries must stay alive and unchanged until then.
        zip_source_t* source = zip_source_buffer(za, e.data.data(), e.data.size(), 0);
        zip_int64_t index = zip_file_add(za, e.name.c_str(), source, ZIP_FL_ENC_UTF_8);
        ASSERT_GE(index, 0) << e.name;
        // ZIP keeps the Unix mode in the upper 16 bits of the external attributes: S_IFLNK | 0777
        // is 0xA1FF, shifted to 0xA1FF0000. Without this the entry would be an ordinary file
        // holding the target's path.
        if (e.symlink)
            zip_file_set_external_attributes(za, static_cast<zip_uint64_t>(index), 0, ZIP_OPSYS_UNIX,
                                             static_cast<zip_uint32_t>(S_IFLNK | 0777) << 16);
    }
    ASSERT_EQ(zip_close(za), 0);
}

//! Every file below `root` with its bytes, and every folder (with a trailing "/").
std::map<std::string, std::string> tree(const fs::path& root) {
    std::map<std::string, std::string> out;
    for (const auto& e : fs::recursive_directory_iterator(root)) {
        // Relative names let two trees under different roots be compared, and the sorted map hides
        // the order in which the file system lists them.
        const std::string name = e.path().lexically_relative(root).generic_string();
        // The slash keeps an empty folder apart from an empty file, since both map to an empty
        // string.
        if (e.is_directory())
            out[name + "/"] = "";
        else
            out[name] = readFile(e.path());
    }
    return out;
}

// Returns the payload of the KBStoreError that the work throws, or an empty string when nothing is
// thrown, so a comparison with a message then fails. Any other exception type passes through and
// fails the test.
std::string failureOf(const std::function<void()>& work) {
    try {
        work();
    } catch (const KBStoreError& e) {
        EXPECT_EQ(e.kind(), KBStoreError::Case::sqlError);
        return e.payload();
    }
    return "";
}

TEST(PackageArchive, PacksTheFolderContentsAtTheTopLevelAndUnpacksThemAgain) {
    TempHome home;
    const fs::path package = home.path() / "package";
    // 3 MiB of pseudo-random bytes, which deflate could not shrink. The fixed seed gives the same
    // bytes on each run.
    std::string big(3 << 20, '\0');
    std::mt19937 random(7);
    for (auto& c : big) c = static_cast<char>(random());
    writeFile(package / "manifest.json", "{\"app\": \"Kelvane\"}");
    writeFile(package / "documents" / "Rechnung März.pdf", big);
    writeFile(package / "documents" / "leer.txt", "");
    writeFile(package / "documents" / "notiz.txt", std::string(100000, 'n'));
    writeFile(package / "custom-icon.png", "\x89PNG");
    // An empty folder comes back only if the archive holds an entry for the folder itself, as no
    // file path implies it.
    fs::create_directories(package / "documents" / "Unterordner");
    const fs::path archive = home.path() / "package.zip";
    pack(package, archive);

    auto container = ZipContainer::open(archive);
    ASSERT_TRUE(container);
    EXPECT_EQ(container->fileNames(),
              (std::vector<std::string>{"custom-icon.png", "documents/Rechnung März.pdf", "documents/leer.txt",
                                        "documents/notiz.txt", "manifest.json"}));
    // Formats compressed already are stored as they are; everything else is deflated.
    zip_t* za = zip_open(archive.c_str(), ZIP_RDONLY, nullptr);
    ASSERT_NE(za, nullptr);
    zip_stat_t stat;
    ASSERT_EQ(zip_stat(za, "documents/Rechnung März.pdf", 0, &stat), 0);
    EXPECT_EQ(stat.comp_method, ZIP_CM_STORE);
    ASSERT_EQ(zip_stat(za, "documents/notiz.txt", 0, &stat), 0);
    EXPECT_EQ(stat.comp_method, ZIP_CM_DEFLATE);
    // 100000 equal bytes deflate to far less than 1000, so this also shows that the data was
    // really compressed.
    EXPECT_LT(stat.comp_size, 1000u);
    // Closes the archive without writing anything back.
    zip_discard(za);
    EXPECT_EQ(container->folderNames(), (std::vector<std::string>{"documents/", "documents/Unterordner/"}));

    const fs::path unpacked = home.path() / "work" / "unpacked";
    // Only the parent is made here; unpack creates the target folder itself.
    fs::create_directories(unpacked.parent_path());
    unpack(archive, unpacked);
    EXPECT_EQ(tree(unpacked), tree(package));
    // The unpacked folder must be open to its owner alone, mode 0700.
    EXPECT_EQ(fs::status(unpacked).permissions() & fs::perms::all, fs::perms::owner_all);
}

TEST(PackageArchive, PackingSomethingOtherThanFilesAndFoldersFailsAndLeavesNoArchive) {
    TempHome home;
    const fs::path package = home.path() / "package";
    writeFile(package / "manifest.json", "{}");
    // A named pipe is neither a regular file nor a directory, and it needs no special rights to
    // create.
    ASSERT_EQ(::mkfifo((package / "pipe").c_str(), 0600), 0);
    const fs::path archive = home.path() / "package.zip";
    const std::string reason = failureOf([&] { pack(package, archive); });
    EXPECT_EQ(reason, "Archive operation failed: “pipe” is neither a file nor a folder");
    // The failure must not leave a partly written archive at the target path.
    EXPECT_FALSE(fs::exists(archive));
}

TEST(PackageArchive, UnpackingRefusesEntriesThatWouldLeaveTheFolder) {
    struct Case {
        const char* label;
        std::vector<ZipEntry> entries;
        const char* reason;
    };
    const std::vector<Case> cases = {
        {"parent steps",
         {{"manifest.json", "{}"}, {"../../evil", "x"}},
         "Archive operation failed: the entry “../../evil” would lie outside the archive's folder"},
        {"inner parent steps",
         {{"a/../../evil", "x"}},
         "Archive operation failed: the entry “a/../../evil” would lie outside the archive's folder"},
        {"absolute",
         {{"/etc/x", "x"}},
         "Archive operation failed: the entry “/etc/x” would lie outside the archive's folder"},
        {"symbolic link",
         {{"documents/link", "/etc/passwd", true}},
         "Archive operation failed: the entry “documents/link” is a symbolic link"},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.label);
        TempHome home;
        // The archive lies three levels down so that an escaping entry would still land inside the
        // home, where tree sees it. From a/b/work/unpacked, "../../evil" would end at a/b/evil and
        // "a/../../evil" at a/b/work/evil.
        const fs::path work = home.path() / "a" / "b" / "work";
        fs::create_directories(work);
        makeZip(work / "package.zip", c.entries);
        // In the first case a harmless manifest.json precedes the bad entry; it must not be left
        // on disk either.
        EXPECT_EQ(failureOf([&] { unpack(work / "package.zip", work / "unpacked"); }), c.reason);
        // Nothing anywhere but the archive itself.
        EXPECT_EQ(tree(home.path()),
                  (std::map<std::string, std::string>{{"a/", ""},
                                                      {"a/b/", ""},
                                                      {"a/b/work/", ""},
                                                      {"a/b/work/package.zip", readFile(work / "package.zip")}}));
    }
}

// Rewrites the uncompressed size of the archive's only entry in its local and central headers.
void declareSize(const fs::path& file, std::uint32_t size) {
    std::string bytes = readFile(file);
    // Overwrites four bytes in place, lowest byte first, at an offset from the first match of the
    // signature. A size of 1000 is 0x3E8 and becomes E8 03 00 00. The file length stays the same,
    // so the offsets stored in the archive remain valid.
    auto patch = [&](std::string_view signature, std::size_t offset) {
        std::size_t at = bytes.find(signature);
        ASSERT_NE(at, std::string::npos);
        for (int i = 0; i < 4; ++i) bytes[at + offset + i] = static_cast<char>((size >> (8 * i)) & 0xff);
    };
    // The size field sits 22 bytes into the local header but 24 bytes into the central one. Both
    // are changed so that the two headers agree.
    patch(std::string_view("PK\x03\x04", 4), 22);
    patch(std::string_view("PK\x01\x02", 4), 24);
    writeFile(file, bytes);
}

TEST(PackageArchive, AnEntryLargerThanItsDeclaredSizeIsRefusedAndNotWrittenPastIt) {
    TempHome home;
    const fs::path zipFile = home.path() / "package.zip";
    makeZip(zipFile, {{"documents/big.txt", std::string(200000, 'a')}});
    declareSize(zipFile, 1000);
    const fs::path unpacked = home.path() / "unpacked";
    EXPECT_EQ(failureOf([&] { unpack(zipFile, unpacked); }),
              "Archive operation failed: the entry “documents/big.txt” cannot be read in full (it is damaged or "
              "larger than the archive declares)");
    // A cut-off file may remain after this failure, but it must not exceed the declared 1000
    // bytes. file_size throws if the file is absent, so this expects it to exist.
    EXPECT_LE(fs::file_size(unpacked / "documents" / "big.txt"), 1000u);
}

TEST(PackageArchive, UnpackingNeedsRoomForEveryEntry) {
    TempHome home;
    const fs::path zipFile = home.path() / "package.zip";
    makeZip(zipFile, {{"manifest.json", std::string(600, 'm')}, {"documents/a", std::string(600, 'a')}});
    // The limit counts the sum of the entries: the first 600 bytes fit into 1000, the second 600
    // bring the total to 1200, and so the second entry is named.
    EXPECT_EQ(failureOf([&] { unpack(zipFile, home.path() / "small", 1000); }),
              "Archive operation failed: the entry “documents/a” unpacks to more bytes than there is room for");
    EXPECT_FALSE(fs::exists(home.path() / "small"));
    // Exactly 1200 bytes are allowed, so the limit is inclusive.
    unpack(zipFile, home.path() / "enough", 1200);
    EXPECT_EQ(readFile(home.path() / "enough" / "documents" / "a"), std::string(600, 'a'));
}

TEST(PackageArchive, UnpackingHasAnEntryCap) {
    TempHome home;
    const fs::path zipFile = home.path() / "package.zip";
    std::vector<ZipEntry> entries = {{"manifest.json", "{}"}};
    // Twenty documents plus the manifest make 21 entries, one above the first cap and exactly at
    // the second.
    for (int i = 0; i < 20; ++i) entries.push_back({"documents/" + std::to_string(i), std::to_string(i)});
    makeZip(zipFile, entries);
    // The nullopt leaves the byte limit unset, so only the entry cap can cause the refusal.
    EXPECT_EQ(failureOf([&] { unpack(zipFile, home.path() / "few", std::nullopt, 20); }),
              "Archive operation failed: the archive has 21 entries, more than the 20 it may have");
    EXPECT_FALSE(fs::exists(home.path() / "few"));
    unpack(zipFile, home.path() / "enough", std::nullopt, 21);
    EXPECT_EQ(readFile(home.path() / "enough" / "documents" / "19"), "19");
}

TEST(PackageArchive, AFileThatIsNoZipFailsWithAReadableReason) {
    TempHome home;
    writeFile(home.path() / "package.zip", "this is plain text, not an archive");
    const std::string reason = failureOf([&] { unpack(home.path() / "package.zip", home.path() / "unpacked"); });
    // Only the start is compared; the detail in the brackets is left open.
    EXPECT_TRUE(reason.starts_with("Archive operation failed: the file is no ZIP archive (")) << reason;
    EXPECT_FALSE(fs::exists(home.path() / "unpacked"));
}

}  // namespace
}  // namespace kelvane::ProjectArchive
