/*
 * Reads stores, folders, documents and the exchange paths straight from the data folder, through a
 * store object that writes nothing itself. Tests fill the database through the fixture, then
 * compare the records, their order and the ones left out. A missing or malformed value reads as
 * absent or 0, and a failed query as an empty result with one logged line, so the log is what
 * tells a failure from an empty library.
 */
#include "KelvaneCore/store/KnowledgeBaseStore.h"
#include "KelvaneCore/storedfiles/StoredFileShard.h"
#include "drive/FileProviderStore.h"
#include "tests/drive/DriveFixture.h"

#include <gtest/gtest.h>

#include <thread>

namespace kelvane::testing {
namespace {

namespace fs = std::filesystem;
using drive::FileProviderStore;

std::vector<std::string> ids(const auto& records) {
    std::vector<std::string> out;
    for (const auto& r : records) out.push_back(r.id);
    return out;
}

class FileProviderStoreTest : public DriveFixture {};

TEST_F(FileProviderStoreTest, DataFolderIsTheStoresAndExchangePathsLieBelowIt) {
    EXPECT_EQ(FileProviderStore::sharedDataDirectory(), KnowledgeBaseStore::resolvedDataDirectory());
    const FileProviderStore store;
    EXPECT_EQ(store.requestsDirectory(), data / "FileProvider" / "requests");
    EXPECT_EQ(store.inboxDirectory(), data / "FileProvider" / "inbox");
    EXPECT_EQ(store.revisionFile(), data / "FileProvider" / "revision");
    EXPECT_FALSE(fs::exists(data)) << "nothing is created";

    // Without a data folder the paths are empty optionals, and the revision falls back to 0 as it
    // does for a missing file.
    const FileProviderStore absent(std::nullopt);
    EXPECT_FALSE(absent.requestsDirectory());
    EXPECT_FALSE(absent.inboxDirectory());
    EXPECT_FALSE(absent.revisionFile());
    EXPECT_EQ(absent.currentRevision(), 0);
}

TEST_F(FileProviderStoreTest, RevisionFileReadsOneSignedNumber) {
    // Surrounding whitespace is dropped, one sign may lead, and the rest must be digits to the
    // end. The largest 64-bit value still reads; one more overflows and gives 0. A result of 0
    // therefore covers a missing file and unreadable contents alike.
    const struct {
        std::optional<std::string> contents;
        std::int64_t revision;
    } cases[] = {
        {" 42 \n", 42},
        {"+7", 7},
        {"-3", -3},
        {"9223372036854775807", 9223372036854775807},
        {"12a", 0},
        {"", 0},
        {"+", 0},
        {"-", 0},
        {"+-3", 0},
        {"1 2", 0},
        {"9223372036854775808", 0},
        {std::nullopt, 0},
    };
    const FileProviderStore store;
    for (const auto& c : cases) {
        // The file of the previous case has to go, or the case without contents would read it.
        // Removing a file that is not there is no error.
        fs::remove(*store.revisionFile());
        if (c.contents) writeFile(*store.revisionFile(), *c.contents);
        EXPECT_EQ(store.currentRevision(), c.revision) << c.contents.value_or("<missing>");
    }
}

TEST_F(FileProviderStoreTest, StoredFilesLieInTheirShardAndNeverOutsideIt) {
    // The folder comes from the document id: dashes are skipped and letters lowered, so -7-a lies
    // in 7a and E1B2 in e1, while x gives 00. The stored name must be one plain path component.
    // Two dots alone are refused, yet ..x is an ordinary name. The last name needs its explicit
    // length, since a literal would end at the zero byte.
    const struct {
        std::string docId;
        std::string storedName;
        std::optional<fs::path> file;
    } cases[] = {
        {"E1B2C3D4-AAAA", "x.pdf", data / "KnowledgeBaseFiles" / "e1" / "x.pdf"},
        {"-7-a", "-7-a.pdf", data / "KnowledgeBaseFiles" / "7a" / "-7-a.pdf"},
        {"x", "x.txt", data / "KnowledgeBaseFiles" / "00" / "x.txt"},
        {"ab", "..x", data / "KnowledgeBaseFiles" / "ab" / "..x"},
        {"ab", "../x", std::nullopt},
        {"ab", "a/b", std::nullopt},
        {"ab", "/etc/passwd", std::nullopt},
        {"ab", "", std::nullopt},
        {"ab", ".", std::nullopt},
        {"ab", "..", std::nullopt},
        {"ab", std::string("x\0y", 3), std::nullopt},
    };
    const FileProviderStore store;
    for (const auto& c : cases) EXPECT_EQ(store.storedFileURL(c.docId, c.storedName), c.file) << c.storedName;
    EXPECT_EQ(storedFileShard("E1B2C3D4-AAAA"), "e1");
    EXPECT_FALSE(FileProviderStore(std::nullopt).storedFileURL("ab", "x.pdf"));
}

TEST_F(FileProviderStoreTest, StoresLeaveOutVaultsAndComeOldestFirst) {
    buildLibrary();
    const FileProviderStore store;
    EXPECT_EQ(ids(store.projects()), (std::vector<std::string>{storeB, storeA, storeC, storeN}));
    EXPECT_FALSE(store.project(storeV)) << "a vault store is absent by id";
    ASSERT_TRUE(store.project(storeN)) << "a NULL vault flag counts as no vault";

    const auto akten = store.project(storeA);
    ASSERT_TRUE(akten);
    EXPECT_EQ(akten->name, "Akten");
    EXPECT_EQ(akten->createdAt, at(100));
    EXPECT_EQ(akten->colorHex, "#FF0000");
    EXPECT_EQ(store.project(storeB)->colorHex, std::nullopt);
    EXPECT_EQ(store.project(storeC)->colorHex, std::nullopt) << "an empty colour reads absent";
}

TEST_F(FileProviderStoreTest, FoldersComeByNameIgnoringCaseAndEmptyParentsAreTopLevel) {
    buildLibrary();
    const FileProviderStore store;
    // The list is flat: f2 lies inside f1 and is returned beside it, in name order. Rebuilding the
    // tree from parentId is left to the caller.
    EXPECT_EQ(ids(store.folders(storeA)), (std::vector<std::string>{"f2", "f1", "f3"}));
    const auto alpha = store.folder("f2");
    ASSERT_TRUE(alpha);
    EXPECT_EQ(*alpha, (FileProviderStore::Folder{"f2", storeA, "f1", "Alpha", at(2)}));
    EXPECT_EQ(store.folder("f3")->parentId, std::nullopt);
    EXPECT_EQ(store.folder("f1")->parentId, std::nullopt);
    EXPECT_TRUE(store.folder("fv")) << "folder reads do not look at the vault flag";
}

TEST_F(FileProviderStoreTest, OnlyOfferedDocumentsAreReadOldestFirst) {
    buildLibrary();
    const FileProviderStore store;
    // The list spans the whole store, so d1 from the folder f1 comes with d2 from the top level.
    // The reads by id below leave out hidden documents as well.
    EXPECT_EQ(ids(store.documents(storeA)), (std::vector<std::string>{"d2", "d3", "d1"}));
    for (const char* hidden : {"dq", "dn", "de", "dx", "dX"}) EXPECT_FALSE(store.document(hidden)) << hidden;

    const auto first = store.document("d1");
    ASSERT_TRUE(first);
    EXPECT_EQ(*first,
              (FileProviderStore::Document{"d1", storeA, "f1", "a.pdf", 812, at(30), 3, "d1.pdf", std::nullopt}));
    const auto second = store.document("d2");
    ASSERT_TRUE(second);
    EXPECT_EQ(second->fileRevision, 0) << "a NULL file revision reads 0";
    EXPECT_EQ(second->folderId, std::nullopt) << "an empty folder id is the top level";
}

TEST_F(FileProviderStoreTest, BindingsAreValuesNotSQL) {
    buildLibrary();
    const FileProviderStore store;
    EXPECT_FALSE(store.project("x' OR 1=1"));
    EXPECT_FALSE(store.document("x' OR 1=1"));
    EXPECT_FALSE(store.folder("x' OR 1=1"));
    EXPECT_TRUE(store.documents("x' OR 1=1").empty());
    // Pasted between quotes this text would give '' OR ''='' and match every row. Bound as a value
    // it is just an id that no folder has.
    EXPECT_TRUE(store.folders("' OR ''='").empty());
}

TEST_F(FileProviderStoreTest, ReadFailuresLogOneLineAndReadNothing) {
    {
        LogLines log;
        EXPECT_TRUE(FileProviderStore(std::nullopt).projects().empty());
        EXPECT_EQ(log.errors(), std::vector<std::string>{"query: no group container URL"});
    }
    {
        LogLines log;
        fs::create_directories(data);
        EXPECT_FALSE(FileProviderStore().project(storeA));
        // Has to stop the test when it fails, because the next line takes the first entry.
        ASSERT_EQ(log.errors().size(), 1u);
        const std::string line = log.errors()[0];
        // The start and the end of the line are compared, which leaves the reason in between,
        // given by the system or by SQLite, open.
        EXPECT_TRUE(line.starts_with("query: open failed at " + database.string() + ": ")) << line;
        EXPECT_TRUE(line.ends_with(" readable=false raw=false shmWritable=false")) << line;
        EXPECT_FALSE(fs::exists(database)) << "a read-only open creates nothing";
    }
    {
        // An older database: the stores' table has no colour yet.
        LogLines log;
        fs::remove(database);
        sqlite3* db = nullptr;
        sqlite3_open_v2(database.c_str(), &db, SQLITE_OPEN_READWRITE | SQLITE_OPEN_CREATE, nullptr);
        // Has the other columns but no color, so the query fails when it is prepared, before a row
        // is read, and the caller gets an empty list.
        sqlite3_exec(db, "CREATE TABLE projects (id TEXT PRIMARY KEY, name TEXT, created_at REAL, is_vault INTEGER)",
                     nullptr, nullptr, nullptr);
        sqlite3_close(db);
        EXPECT_TRUE(FileProviderStore().projects().empty());
        EXPECT_EQ(log.errors(), std::vector<std::string>{"query: prepare failed: no such column: color"});
    }
}

TEST_F(FileProviderStoreTest, ReadsOnTwoThreadsAtOnceBothSucceed) {
    buildLibrary();
    // The application keeps its connection open while the drive reads. With the database
    // closed, the first reader of the write-ahead log recovers its index, and a second reader
    // meanwhile finds the database locked: the drive waits for no lock.
    sqlite3* application = nullptr;
    ASSERT_EQ(sqlite3_open_v2(database.c_str(), &application, SQLITE_OPEN_READWRITE, nullptr), SQLITE_OK);
    // Opening alone does not touch the file, as SQLite puts that off until the first statement.
    // This query makes the connection really read the database before the threads start.
    ASSERT_EQ(sqlite3_exec(application, "SELECT count(*) FROM projects", nullptr, nullptr, nullptr), SQLITE_OK);
    LogLines log;
    // Each vector is written by one thread and read after both joins, so they need no lock.
    std::vector<std::string> stores, documents;
    std::thread one([&] {
        for (int i = 0; i < 50; ++i) stores = ids(FileProviderStore().projects());
    });
    std::thread two([&] {
        for (int i = 0; i < 50; ++i) documents = ids(FileProviderStore().documents(storeA));
    });
    one.join();
    two.join();
    EXPECT_EQ(stores.size(), 4u);
    EXPECT_EQ(documents, (std::vector<std::string>{"d2", "d3", "d1"}));
    // The vectors hold the result of the last round, so a failure in an earlier one shows up here,
    // as a logged line.
    EXPECT_EQ(log.errors(), std::vector<std::string>{});
    sqlite3_close(application);
}

}  // namespace
}  // namespace kelvane::testing
