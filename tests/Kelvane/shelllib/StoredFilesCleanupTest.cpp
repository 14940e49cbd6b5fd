// The launch's clean-up of stored files on a real folder, with the document ids from a
// real database.
#include "Kelvane/shelllib/StoredFilesCleanup.h"
#include "tests/support/StoredNames.h"

#include "KelvaneCore/services/FileSizeText.h"
#include "KelvaneCore/services/SettingsKeys.h"
#include "KelvaneCore/store/KnowledgeBaseStore.h"
#include "platform/fs/FileTimes.h"
#include "tests/support/TempHome.h"

#include <gtest/gtest.h>

namespace fs = std::filesystem;

namespace kelvane {
namespace {

using kelvane::testing::readFile;
using kelvane::testing::writeFile;

// The first two characters of an id name the folder its files lie in: files of this project's kept
// document go under "A1", those of the deleted one under "C3". The two ids differ there, so a test
// can see one folder vanish while the other stays.
const std::string project = "A1000000-0000-4000-8000-000000000001";
const std::string kept = "A1B20000-0000-4000-8000-000000000001";
const std::string gone = "C3D40000-0000-4000-8000-000000000002";

class StoredFilesCleanupTest : public ::testing::Test {
protected:
    // Members are built in this order and rely on it: the home folder comes first because the
    // others lie in it, and the settings come before the debug log, which is constructed from
    // them.
    testing::TempHome home;
    // Not created here. It comes into being with the first put(), so a test that puts nothing runs
    // the clean-up without the folder.
    fs::path files = home.path() / "KnowledgeBaseFiles";
    SettingsStore settings{home.path() / "settings.json", nullptr};
    LogManager log{home.path() / "logs", "cleanup.log"};
    DebugLog debugLog{settings, home.path() / "logs" / "debug.log"};
    KnowledgeBaseStore store{home.path() / "kb"};
    bool vaultLocked = false;
    // Called inside the document list query, before any row is read. A test uses it to count
    // queries, to throw from one, or to write a file while one is under way.
    std::function<void()> duringQuery;
    // When the run began; by default just before it, so the fixtures are an earlier run's.
    std::optional<platform::FileTimes::TimePoint> runBegan;

    void SetUp() override {
        settings.set(SettingsKeys::debugLogEnabled, true);
        store.createProject(project, kelvane::testing::storeName("Matter"));
    }
    void addDocument(const std::string& id) {
        store.addDocument(id, project, kelvane::testing::storedName("file.pdf"), KBSourceType::document, 1, "m",
                          std::nullopt, std::nullopt, Date{});
    }
    void put(const std::string& relative, std::size_t size = 10) {
        writeFile(files / relative, std::string(size, 'x'));
    }
    // Files stamped in the tick the run starts in would count as made during it.
    void waitForTheStampClockToPassTheFixtures() {
        // Starting from the smallest time point lets an empty folder end the wait at once.
        auto newest = platform::FileTimes::TimePoint::min();
        for (const auto& entry : fs::recursive_directory_iterator(files))
            newest = std::max(newest, *platform::FileTimes::statusChange(entry.path()));
        // Spins until the clock is strictly past the newest stamp; an equal stamp would still
        // count as made during the run.
        while (platform::FileTimes::stampClockNow() <= newest) {
        }
    }
    void run() {
        // The wait walks the folder, and a directory iterator throws on a missing one, so it is
        // skipped then.
        if (fs::exists(files)) waitForTheStampClockToPassTheFixtures();
        // The members are initialised in the order written, and the start time is taken here,
        // after the wait. That is why fixtures count as older than the run unless the test set a
        // start of its own.
        StoredFilesCleanup::run({.folder = files,
                                 .documentIds =
                                     [this] {
                                         if (duringQuery) duringQuery();
                                         std::unordered_set<std::string> ids;
                                         for (const auto& document : store.listDocuments(std::nullopt, std::nullopt))
                                             ids.insert(document.id);
                                         return ids;
                                     },
                                 .lockedVaultExists = [this] { return vaultLocked; },
                                 .log = log,
                                 .debugLog = debugLog,
                                 .runBegan = runBegan.value_or(platform::FileTimes::stampClockNow())});
        debugLog.sync();
    }
    // A debug log that was not written yet reads as empty text, so a test can compare with "" to
    // show that nothing was logged.
    std::string debugText() { return fs::exists(debugLog.file()) ? readFile(debugLog.file()) : ""; }
    // Lists folders as well as files, so an expected list also tells which empty folders went.
    // Links to folders are listed but not entered. The order of a directory walk is unspecified,
    // hence the sort; it goes by bytes, which puts names starting with "." before letters and
    // digits.
    std::vector<std::string> remaining() {
        std::vector<std::string> out;
        for (const auto& entry : fs::recursive_directory_iterator(files))
            out.push_back(entry.path().lexically_relative(files).string());
        std::sort(out.begin(), out.end());
        return out;
    }
};

TEST(StoredFilesCleanupKey, OfOriginalsSealedFilesAndVersions) {
    // The sealing suffix goes first, then one extension, then a "_v" version mark:
    // "A1B2_vV7.pdf.enc" gives "A1B2". Just one extension is dropped, so "A1B2.tar.gz.enc" keeps
    // ".tar". "_x" is no version mark and stays in the key, and a name that is nothing but a dot
    // and a word stays whole.
    const std::pair<std::string, std::string> cases[] = {
        {"A1B2.pdf", "A1B2"},         {"A1B2.pdf.enc", "A1B2"},        {"A1B2_vV7.pdf", "A1B2"},
        {"A1B2_vV7.pdf.enc", "A1B2"}, {"A1B2.tar.gz.enc", "A1B2.tar"}, {"A1B2", "A1B2"},
        {"A1B2_x.pdf", "A1B2_x"},     {".DS_Store", ".DS_Store"},
    };
    for (const auto& [name, key] : cases) EXPECT_EQ(StoredFilesCleanup::key(name), key) << name;
}

TEST_F(StoredFilesCleanupTest, FilesOfADocumentStayUntilItIsDeleted) {
    addDocument(kept);
    for (const auto& name : {kept + ".pdf", kept + ".pdf.enc", kept + "_vV7.pdf"}) put(kept.substr(0, 2) + "/" + name);
    // 1000 and 2500 bytes, the 3500 that both logs must report for this run.
    put(gone.substr(0, 2) + "/" + gone + ".pdf", 1000);
    put(gone.substr(0, 2) + "/" + gone + "_vX.pdf", 2500);
    run();
    // "C3" is missing from the list too: the folder goes once its last file is removed.
    EXPECT_EQ(remaining(), (std::vector<std::string>{"A1", "A1/" + kept + ".pdf", "A1/" + kept + ".pdf.enc",
                                                     "A1/" + kept + "_vV7.pdf"}));
    auto entries = log.entries();
    ASSERT_EQ(entries.size(), 1u);
    // Pins the rounding by itself, so the message below may be built with the same function.
    EXPECT_EQ(fileSizeText(3500), "4 KB");
    EXPECT_EQ(entries[0].message, "Cleaned up: 2 leftover files in the app removed (" + fileSizeText(3500) +
                                      ") – versions, vault files and files without a document.");
    EXPECT_NE(debugText().find("===== STORED CLEANUP =====\nremoved 2 files, 3500 bytes\n"), std::string::npos);

    // The finder's file goes with them; so does the shard folder they leave empty.
    put(kept.substr(0, 2) + "/.DS_Store", 0);
    store.deleteDocument(kept);
    run();
    EXPECT_TRUE(remaining().empty());
    // Three files of 10 bytes and the empty .DS_Store: 4 files, 30 bytes.
    EXPECT_NE(debugText().find("removed 4 files, 30 bytes"), std::string::npos);
}

// A switch under way while the clean-up runs: its note, its notes' folder (also empty) and the
// files it keeps aside or stages under hidden names stay for the next start to settle.
TEST_F(StoredFilesCleanupTest, ASwitchsNotesAndHiddenFilesStay) {
    // The other document gets no row, so its hidden file under "C3" would be a leftover if it were
    // judged by its id.
    addDocument(kept);
    put(".switches/E5F60000-0000-4000-8000-000000000003.switch");
    put("A1/" + kept + ".pdf");
    put("A1/." + kept + ".pdf.previous-E5F60000-0000-4000-8000-000000000004");
    put("C3/." + gone + ".pdf.incoming-E5F60000-0000-4000-8000-000000000005");
    fs::create_directories(files / ".empty-notes");
    run();
    EXPECT_EQ(remaining(),
              (std::vector<std::string>{
                  ".empty-notes", ".switches", ".switches/E5F60000-0000-4000-8000-000000000003.switch", "A1",
                  "A1/." + kept + ".pdf.previous-E5F60000-0000-4000-8000-000000000004", "A1/" + kept + ".pdf", "C3",
                  "C3/." + gone + ".pdf.incoming-E5F60000-0000-4000-8000-000000000005"}));
}

// The original an upload of this run wrote before its row, which the document list did not
// hold yet, is no leftover; one an earlier run left without its row is.
TEST_F(StoredFilesCleanupTest, AnOriginalThisRunWroteStaysThoughItsRowIsNotListedYet) {
    put(gone.substr(0, 2) + "/" + gone + ".pdf");
    // Neither document has a row here, so age alone tells the two files apart. The start must fall
    // strictly between them, which takes this wait before it is read.
    waitForTheStampClockToPassTheFixtures();
    runBegan = platform::FileTimes::stampClockNow();
    const std::string coming = "E5F60000-0000-4000-8000-000000000006";
    put(coming.substr(0, 2) + "/" + coming + ".pdf");
    run();
    EXPECT_EQ(remaining(), (std::vector<std::string>{"E5", "E5/" + coming + ".pdf"}));
}

TEST_F(StoredFilesCleanupTest, NothingHappensWithoutTheFolderOrWithNothingInIt) {
    // The document list (every row of every open database) is read only when there are files.
    int queries = 0;
    duringQuery = [&] { ++queries; };
    run();
    EXPECT_FALSE(fs::exists(files));
    fs::create_directories(files);
    run();
    // Neither a missing nor an empty folder leaves a trace in either log, and the missing one is
    // not created.
    EXPECT_TRUE(log.entries().empty());
    EXPECT_EQ(debugText(), "");
    EXPECT_EQ(queries, 0);
    put(gone.substr(0, 2) + "/" + gone + ".pdf");
    run();
    EXPECT_EQ(queries, 1);
    EXPECT_TRUE(remaining().empty());
}

TEST_F(StoredFilesCleanupTest, WhatCannotBeComparedStays) {
    struct Case {
        std::string name;
        bool vaultLocked;
        bool queryFails;
        std::vector<std::string> expected;
    };
    // With a locked vault, files with an unlisted id may belong to it and stay, while the
    // .DS_Store and its folder still go. Without a document list even those stay.
    const Case cases[] = {
        {"a locked vault keeps files of unknown documents", true, false, {"X1", "X1/X1.pdf.enc", "Y1", "Y1/Y1.pdf"}},
        {"a failing document list removes nothing",
         false,
         true,
         {"X1", "X1/X1.pdf.enc", "Y1", "Y1/Y1.pdf", "Z1", "Z1/.DS_Store"}},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        // Both cases start from the same three files, and the hook is reset below so that a
        // failure does not carry over.
        fs::remove_all(files);
        put("X1/X1.pdf.enc");
        put("Y1/Y1.pdf");
        put("Z1/.DS_Store");
        vaultLocked = c.vaultLocked;
        duringQuery = nullptr;
        if (c.queryFails) duringQuery = [] { throw std::runtime_error("The database is not open."); };
        run();
        EXPECT_EQ(remaining(), c.expected);
    }
    EXPECT_NE(debugText().find("===== STORED CLEANUP =====\ndocument list unavailable: The database is not open.\n"),
              std::string::npos);
}

TEST_F(StoredFilesCleanupTest, AFileMadeWhileTheQueryRunsStaysAndLinksAreNotFollowed) {
    put("E1/E1.pdf");
    fs::create_directories(home.path() / "outside");
    writeFile(home.path() / "outside" / "O1.pdf", "keep");
    fs::create_directory_symlink(home.path() / "outside", files / "L1");
    fs::create_symlink(home.path() / "outside" / "O1.pdf", files / "O1.pdf");
    // Written from within the query, so after the run's start: it has no row and stays all the
    // same.
    duringQuery = [this] { put("N1/N1.pdf"); };
    run();
    // "E1" went with its file. Both links remain, and what lies behind "L1" is not listed because
    // the walk does not enter it.
    EXPECT_EQ(remaining(), (std::vector<std::string>{"L1", "N1", "N1/N1.pdf", "O1.pdf"}));
    EXPECT_EQ(readFile(home.path() / "outside" / "O1.pdf"), "keep");
}

}  // namespace
}  // namespace kelvane
