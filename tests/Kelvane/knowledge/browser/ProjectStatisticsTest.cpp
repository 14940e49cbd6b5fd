// The statistics tab's figures from a real store database and a real stored-files folder.
#include "Kelvane/knowledge/browser/ProjectStatistics.h"
#include "tests/support/StoredNames.h"

#include "Kelvane/shelllib/DebugLog.h"
#include "KelvaneCore/services/SettingsStore.h"
#include "tests/KelvaneCore/store/VaultTestSupport.h"
#include "tests/support/TempHome.h"

#include <gtest/gtest.h>

namespace kelvane::KBBrowser {
namespace {

namespace fs = std::filesystem;
using kelvane::testing::readFile;
using kelvane::testing::writeFile;

// The fixture creates a store under this id before each test; the one for vaultId is created only
// by the test that locks it.
const std::string projectId = "A1000000-0000-4000-8000-000000000001";
const std::string vaultId = "B2000000-0000-4000-8000-000000000002";

// The order of the members matters. The others build their paths from home, and files is given the
// addresses of store, settings and debugLog, so it has to be constructed after them and destroyed
// before them.
struct ProjectStatisticsTest : ::testing::Test {
    kelvane::testing::TempHome home;
    SettingsStore settings{home.path() / "settings.json", nullptr};
    DebugLog debugLog{settings, home.path() / "debug.log"};
    KnowledgeBaseStore store{home.path() / "kb"};
    StoredFiles files{{home.path() / "files", &store, &settings, &debugLog, home.path() / "private"}};

    void SetUp() override { store.createProject(projectId, kelvane::testing::storeName("Alpha")); }

    // Writes the row to the database and returns a matching record filled by hand, with only the
    // id, store, name and type set.
    KBDocument add(const std::string& id, const std::string& project = projectId,
                   KBSourceType type = KBSourceType::document) {
        store.addDocument(id, project, kelvane::testing::storedName(id + ".pdf"), type, 1, "m", std::nullopt,
                          std::nullopt, dateFromSeconds(1));
        KBDocument d;
        d.id = id;
        d.projectId = project;
        d.filename = id + ".pdf";
        d.sourceType = type;
        return d;
    }
    //! A stored copy of `bytes` bytes under `name` in the document's shard folder.
    void storedCopy(const std::string& id, const std::string& name, std::size_t bytes) {
        // The shard folder follows from the document's id, so the id must be the one given to add.
        // The file on disk supplies the size, the registration makes its name known for the
        // document.
        writeFile(files.shardDirectory(id) / name, std::string(bytes, 'x'));
        files.registerStoredFile(name, fs::path(name).extension().string(), id);
    }
};

// The counts come from the database, the bytes from the documents passed in. Only a and b add to
// the sum: 100 + 23 = 123. The document without a copy, the deleted copy and the 70 bytes of the
// .enc copy add nothing.
TEST_F(ProjectStatisticsTest, CountsAndPlainStoredCopies) {
    const KBDocument a = add("a");
    const KBDocument b = add("b");
    const KBDocument noCopy = add("c");
    const KBDocument deleted = add("d");
    const KBDocument sealed = add("e");
    // Not in the list passed below, yet counted: the store counts it as a Q&A pair and not among
    // the five documents.
    add("q", projectId, KBSourceType::qa);
    storedCopy("a", "a.pdf", 100);
    storedCopy("b", "b.txt", 23);
    storedCopy("d", "d.pdf", 50);
    fs::remove(files.shardDirectory("d") / "d.pdf");  // known, but gone from the disk
    storedCopy("e", "e.pdf.enc", 70);

    const ProjectStatistics result = loadProjectStatistics(store, files, projectId, {a, b, noCopy, deleted, sealed});
    ASSERT_TRUE(result.projectStats);
    EXPECT_EQ(result.projectStats->documents, 5);
    EXPECT_EQ(result.projectStats->qaPairs, 1);
    EXPECT_EQ(result.storedCopiesBytes, 123);
}

TEST_F(ProjectStatisticsTest, OnlySealedCopiesGiveZeroBytes) {
    const KBDocument a = add("a");
    storedCopy("a", "a.pdf.enc", 70);
    const ProjectStatistics result = loadProjectStatistics(store, files, projectId, {a});
    EXPECT_EQ(result.storedCopiesBytes, 0);
    ASSERT_TRUE(result.projectStats);
}

TEST_F(ProjectStatisticsTest, LockedVaultCountsZeroWithoutAnError) {
    store.createProject(vaultId, kelvane::testing::storeName("Vault"));
    // The vault holds a document, so the zeros expected below come from the lock and not from an
    // empty store.
    const KBDocument v = add("v", vaultId);
    store.encryptProjectData(vaultId, VaultKeyBundle{}, kelvane::testing::testKey());
    // Taking the key away is what locks the vault.
    store.setVaultKey(std::nullopt, vaultId);
    const ProjectStatistics result = loadProjectStatistics(store, files, vaultId, {v});
    // Compared with a value, an optional without one is unequal, so this also checks that the
    // counts did not fail.
    EXPECT_EQ(result.projectStats, KnowledgeBaseStore::ProjectDetailStats{});
}

TEST_F(ProjectStatisticsTest, FailingCountStillSumsTheBytes) {
    // A regular file cannot contain a folder, so the database below it cannot be created.
    writeFile(home.path() / "blocker", "a file where the database folder should be");
    KnowledgeBaseStore unreachable(home.path() / "blocker" / "kb");
    const KBDocument a = add("a");
    storedCopy("a", "a.pdf", 42);
    // Only the counting uses the unreachable store; files still works with the fixture's own. The
    // two figures fail independently, and a failed count is no value instead of zeros.
    const ProjectStatistics result = loadProjectStatistics(unreachable, files, projectId, {a});
    EXPECT_FALSE(result.projectStats);
    EXPECT_EQ(result.storedCopiesBytes, 42);
}

}  // namespace
}  // namespace kelvane::KBBrowser
