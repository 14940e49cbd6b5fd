// A run killed with SIGKILL while it reads an upload: a child run of this test program reads
// the upload and is killed while its sections are embedded, before anything of the store
// changed; the next run, on the same files, finds no trace of it in the store, removes the
// upload's copy at its start and takes the same upload when it comes again.
#include "Kelvane/knowledge/ImportFiles.h"
#include "tests/support/StoredNames.h"
#include "platform/paths/Paths.h"
#include "platform/paths/TemporaryWork.h"
#include "tests/Kelvane/knowledge/ImportFixture.h"
#include "tests/support/TestChild.h"

#include <signal.h>
#include <sys/wait.h>
#include <unistd.h>

#include <chrono>
#include <cstdlib>
#include <thread>

namespace kelvane::testing {
namespace {

namespace fs = std::filesystem;
using Outcome = KnowledgeBaseManager::IngestOutcome;

const std::string minutes = "Minutes of the meeting that the power cut ended.";

// One run of the program's manager over the shared home.
struct ProgramRun : ImportFixture {
    void TestBody() override {}
};

std::vector<std::string> uploadFolders() {
    std::vector<std::string> out;
    std::error_code ec;
    for (const auto& entry : fs::directory_iterator(platform::Paths::privateTemporaryFolder(), ec))
        if (entry.path().filename().string().starts_with("api-upload-")) out.push_back(entry.path().filename());
    return out;
}

// The child, started by the test below: it reads the upload until it is killed.
TEST(KilledImport, DISABLED_ChildReadsAnUploadUntilKilled) {
    const char* ready = std::getenv("KELVANE_KILL_READY");
    if (!ready || !std::getenv("KELVANE_TEST_SHARED_HOME")) GTEST_SKIP() << "started by the test that kills it";
    ProgramRun child;
    child.SetUp();
    child.store.createProject(storeA, kelvane::testing::storeName("A"));
    child.start();
    KnowledgeBaseManager::IndexingServices services;
    services.modelAvailable = [] { return true; };
    services.embed = [ready](const std::vector<std::string>&, const std::string&,
                             std::stop_token) -> std::vector<std::vector<float>> {
        writeFile(ready, "reading");
        for (;;) std::this_thread::sleep_for(std::chrono::seconds(1));
    };
    child.manager->useIndexingServices(services);
    child.run([&] { return child.manager->ingestData("minutes.txt", "text/plain", minutes, storeA, {}, false); });
}

TEST(KilledImport, AnUploadKilledDuringItsReadingIsReadWhenItComesAgain) {
    const fs::path home = makeTempFolder("kelvane-killed");
    const fs::path ready = home / "ready";
    TestChild child(
        "KilledImport.DISABLED_ChildReadsAnUploadUntilKilled",
        childTestEnvironment({{"KELVANE_TEST_SHARED_HOME", home.string()}, {"KELVANE_KILL_READY", ready.string()}}));
    ASSERT_TRUE(child.started());
    ASSERT_TRUE(child.waitFor(ready)) << "the child ended before it read the upload";
    child.kill();
    EXPECT_TRUE(child.killed());

    ::setenv("KELVANE_TEST_SHARED_HOME", home.c_str(), 1);
    {
        ProgramRun next;
        next.SetUp();
        // What the kill left: no row (the upload is read before it is registered), and the upload's copy.
        EXPECT_TRUE(next.store.listDocuments(storeA, KBSourceType::document).empty());
        EXPECT_EQ(uploadFolders().size(), 1u);
        // The next start removes the copy before anything reads.
        EXPECT_EQ(platform::TemporaryWork::sweep(), 1);
        EXPECT_TRUE(uploadFolders().empty());
        next.start();
        const auto [id, chunks, outcome] =
            next.run([&] { return next.manager->ingestData("minutes.txt", "text/plain", minutes, storeA, {}, false); });
        EXPECT_EQ(outcome, Outcome::added);
        EXPECT_GE(chunks, 1);
        EXPECT_FALSE(next.row(id)->indexPending);
        EXPECT_NE(next.run([&] { return next.manager->documentText(id); }).find("power cut"), std::string::npos);
        next.TearDown();
    }
    ::unsetenv("KELVANE_TEST_SHARED_HOME");
    fs::remove_all(home);
}

}  // namespace
}  // namespace kelvane::testing
