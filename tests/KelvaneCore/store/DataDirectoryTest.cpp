// The one-time move of older data folders into the shared data folder.
#include "KelvaneCore/store/KnowledgeBaseStore.h"
#include "tests/support/TempHome.h"

#include <gtest/gtest.h>

#include <fstream>

namespace kelvane::testing {
namespace {

namespace fs = std::filesystem;

// Builds old and new data folders out of dummy files in a temporary home, runs the move on them
// and checks what lies where afterwards. The files hold no real database: their byte counts decide
// which database stays and also show which folder a file came from.
void sized(const fs::path& file, std::size_t bytes) {
    fs::create_directories(file.parent_path());
    std::ofstream(file, std::ios::binary) << std::string(bytes, 'x');
}

// A missing file counts as 0, so comparing with a size above 0 also proves that the file exists.
std::size_t sizeOf(const fs::path& file) {
    return fs::exists(file) ? fs::file_size(file) : 0;
}

TEST(DataDirectoryTest, DataFolderFollowsKelvaneHome) {
    TempHome home;
    EXPECT_EQ(KnowledgeBaseStore::resolvedDataDirectory(), home.path() / "data" / "kelvane" / "Kelvane");
}

TEST(DataDirectoryTest, MovesIntoEmptyTarget) {
    TempHome home;
    const fs::path source = home.path() / "old", target = home.path() / "new";
    sized(source / "KnowledgeBase.sqlite", 10);
    sized(source / "KnowledgeBase.sqlite-wal", 5);
    sized(source / "KnowledgeBaseFiles" / "ab" / "file", 3);
    // The target stands in its own list of sources and must be passed over. The 3 counts the
    // database, its log and the files folder, which is one entry whatever it contains.
    EXPECT_EQ(KnowledgeBaseStore::migrateDataFolders(target, {target, source}), 3);
    EXPECT_EQ(sizeOf(target / "KnowledgeBase.sqlite"), 10u);
    EXPECT_EQ(sizeOf(target / "KnowledgeBase.sqlite-wal"), 5u);
    EXPECT_TRUE(fs::exists(target / "KnowledgeBaseFiles" / "ab" / "file"));
    EXPECT_EQ(KnowledgeBaseStore::migrateDataFolders(target, {source}), 0);  // nothing left to move
}

TEST(DataDirectoryTest, DatabaseSizesDecideWhichStays) {
    struct Case {
        std::size_t target, source;
        bool replaced;
    };
    // A larger source alone is not enough: 500000 does not replace 300000, nor 199999 replace
    // 1000, but 250000 replaces 40000. The last case has the larger database in the target
    // already.
    for (const auto& c : {Case{300000, 500000, false}, Case{40000, 250000, true}, Case{1000, 199999, false},
                          Case{150000, 100000, false}}) {
        TempHome home;
        const fs::path source = home.path() / "old", target = home.path() / "new";
        sized(target / "KnowledgeBase.sqlite", c.target);
        // The sizes 7 and 9 tell the target's log from the source's companions after the move.
        sized(target / "KnowledgeBase.sqlite-wal", 7);
        sized(source / "KnowledgeBase.sqlite", c.source);
        sized(source / "KnowledgeBase.sqlite-wal", 9);
        sized(source / "KnowledgeBase.sqlite-shm", 9);
        KnowledgeBaseStore::migrateDataFolders(target, {source});
        EXPECT_EQ(sizeOf(target / "KnowledgeBase.sqlite"), c.replaced ? c.source : c.target) << c.target;
        // Counts the files set aside by the start of their names: two after a replacement, the old
        // database and its log, otherwise none.
        std::size_t aside = 0;
        for (const auto& e : fs::directory_iterator(target))
            if (e.path().filename().string().rfind("KnowledgeBase-replaced-", 0) == 0) ++aside;
        if (c.replaced) {
            // The smaller database and its log were set aside, not deleted; the source's
            // companions followed their own database.
            EXPECT_EQ(aside, 2u);
            EXPECT_EQ(sizeOf(target / "KnowledgeBase.sqlite-wal"), 9u);
            EXPECT_EQ(sizeOf(target / "KnowledgeBase.sqlite-shm"), 9u);
        } else {
            EXPECT_EQ(aside, 0u);
            EXPECT_EQ(sizeOf(target / "KnowledgeBase.sqlite-wal"), 7u);
            EXPECT_FALSE(fs::exists(target / "KnowledgeBase.sqlite-shm"));  // never beside a foreign database
            EXPECT_EQ(sizeOf(source / "KnowledgeBase.sqlite"), c.source);
        }
    }
}

TEST(DataDirectoryTest, ExistingFilesFolderIsNotMerged) {
    TempHome home;
    const fs::path source = home.path() / "old", target = home.path() / "new";
    sized(target / "KnowledgeBaseFiles" / "mine", 1);
    sized(source / "KnowledgeBaseFiles" / "theirs", 1);
    // When both sides have a files folder nothing moves, so the count is 0 and the source keeps
    // its file.
    EXPECT_EQ(KnowledgeBaseStore::migrateDataFolders(target, {source}), 0);
    EXPECT_FALSE(fs::exists(target / "KnowledgeBaseFiles" / "theirs"));
    EXPECT_TRUE(fs::exists(source / "KnowledgeBaseFiles" / "theirs"));
}

}  // namespace
}  // namespace kelvane::testing
