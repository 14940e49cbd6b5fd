// Two programs on the same data folder (the window beside `serve`): one is in the middle of
// deleting a document or of turning a vault back into a plain store when the other starts. The
// start leaves that work alone, its note and the files it wrote so far; once the first program
// ended, the next start settles what it left.
#include "ManagerFixture.h"
#include "tests/support/StoredNames.h"
#include "tests/support/TestChild.h"

#include <fcntl.h>
#include <signal.h>
#include <sys/wait.h>
#include <unistd.h>

#include <chrono>
#include <cstdlib>
#include <thread>

namespace kelvane::testing {
namespace {

namespace fs = std::filesystem;

struct OtherProgram : ManagerFixture {
    //! Called at each step of a conversion, in the child that holds one.
    std::function<void(std::string_view step, const std::string& id)> fault;

    void start() {
        KnowledgeBaseManager::Collaborators c;
        c.settings = &settings;
        c.group = &group;
        c.sync = &sync;
        c.log = &log;
        c.debugLog = &debugLog;
        c.chat = chat.get();
        c.files = &files;
        c.bridge = &bridge;
        c.vault = vault.get();
        c.removeMailSettings = [](const std::string&) {};
        c.embed = [](const std::vector<std::string>& texts) {
            return std::vector<std::vector<float>>(texts.size(), {1.0f, 0.0f, 0.0f});
        };
        c.embeddingModel = [] { return std::string("test-model"); };
        c.vaultFault = [this](std::string_view step, const std::string& id) {
            if (fault) fault(step, id);
        };
        manager = std::make_unique<KnowledgeBaseManager>(store, c);
        settle();
    }
    std::string storedDocument(const std::string& name) {
        const std::string id = document(storeA, name, "Text of " + name);
        writeFile(files.storedFileURL(id, name), "original of " + name);
        files.registerStoredFile(id + ".pdf", "pdf", id);
        files.sync();
        return id;
    }
    void TestBody() override {}
};

// The stored files of `docId` that are not sealed.
std::vector<std::string> plainFilesOf(const fs::path& home, const std::string& docId) {
    std::vector<std::string> out;
    std::error_code error;
    for (auto it = fs::recursive_directory_iterator(home / "kb" / "KnowledgeBaseFiles", error);
         !error && it != fs::recursive_directory_iterator(); it.increment(error)) {
        const std::string name = it->path().filename().string();
        if (it->is_regular_file() && name.starts_with(docId) && !name.ends_with(".enc")) out.push_back(name);
    }
    return out;
}

// The child the test below starts: "delete" and "decrypt" begin their work over the shared files
// and hold in its middle until killed; "start" is a start of the program over them.
TEST(WorkOfAnotherProgram, DISABLED_ChildHoldsItsWork) {
    const char* ready = std::getenv("KELVANE_WORK_READY");
    const char* role = std::getenv("KELVANE_WORK_ROLE");
    if (!ready || !role || !std::getenv("KELVANE_TEST_SHARED_HOME")) GTEST_SKIP() << "started by the test below";
    OtherProgram run;
    run.SetUp();
    const std::string what = role;
    if (what == "start") {
        run.start();
        run.TearDown();
        return;
    }
    run.store.createProject(storeA, storeName("Alpha"));
    const std::string first = run.storedDocument("first.pdf");
    run.storedDocument("second.pdf");
    run.start();
    std::thread worker;
    if (what == "decrypt") {
        run.blocking([&] { return run.manager->encryptProject(storeA, "correct horse", false); });
        // Held once the plain copy of the document it took first is written.
        std::string unsealed;
        run.fault = [&](std::string_view step, const std::string& id) {
            if (step != "unseal") return;
            if (unsealed.empty()) {
                unsealed = id;
                return;
            }
            publishFile(ready, unsealed);
            for (;;) std::this_thread::sleep_for(std::chrono::seconds(1));
        };
        worker = std::thread([&] { run.manager->decryptProject(storeA); });
        for (;;) {
            MainExecutor::shared().drain();
            std::this_thread::sleep_for(std::chrono::milliseconds(1));
        }
    }
    // The deletion waits for this program's main thread, which no longer serves it, once its
    // note is written.
    worker = std::thread([&] { run.manager->loescheDokumentNow(first, true); });
    const fs::path note = run.manager->removalNotesFolder() / first;
    while (!fs::exists(note)) std::this_thread::sleep_for(std::chrono::milliseconds(1));
    publishFile(ready, first);
    for (;;) std::this_thread::sleep_for(std::chrono::seconds(1));
}

constexpr const char* childTest = "WorkOfAnotherProgram.DISABLED_ChildHoldsItsWork";

TEST(WorkOfAnotherProgram, AStartLeavesAloneWhatAnotherRunningProgramIsDoing) {
    struct Row {
        const char* name;
        const char* role;
        const char* notes;  //!< the folder of its notes in the stored-file area
        bool plainCopies;   //!< the plain copies it wrote so far are what a start would take
    };
    const Row rows[] = {
        {"a document's deletion", "delete", ".removals", false},
        {"a vault turned back into a plain store", "decrypt", ".conversions", true},
    };
    for (const auto& row : rows) {
        SCOPED_TRACE(row.name);
        const fs::path home = makeTempFolder("kelvane-other-program");
        const fs::path ready = home / "ready";
        const auto environment = [&](const char* role) {
            return childTestEnvironment({{"KELVANE_TEST_SHARED_HOME", home.string()},
                                         {"KELVANE_WORK_READY", ready.string()},
                                         {"KELVANE_WORK_ROLE", role}});
        };
        // The holder ends with the row, whatever the row meets.
        TestChild holder(childTest, environment(row.role), home / "holder.txt");
        ASSERT_TRUE(holder.started());
        ASSERT_TRUE(holder.waitFor(ready)) << "the holder ended before its work: " << readFile(home / "holder.txt");
        const std::string docId = readFile(ready);
        const fs::path note =
            home / "kb" / "KnowledgeBaseFiles" / row.notes / (row.role == std::string("delete") ? docId : storeA);
        ASSERT_TRUE(fs::exists(note));
        const auto plainBefore = plainFilesOf(home, docId);
        if (row.plainCopies) {
            ASSERT_FALSE(plainBefore.empty());
        }
        const auto startOver = [&] {
            TestChild start(childTest, environment("start"), home / "start.txt");
            ASSERT_TRUE(start.started());
            start.wait();
            EXPECT_TRUE(start.exitedWith(0)) << "the start failed: " << readFile(home / "start.txt");
        };
        startOver();
        EXPECT_TRUE(fs::exists(note)) << "a start settled the work another running program is doing";
        EXPECT_EQ(plainFilesOf(home, docId), plainBefore) << "a start took the files of a conversion under way";
        holder.kill();
        startOver();
        EXPECT_FALSE(fs::exists(note)) << "the work of a program that ended was not settled";
        if (row.plainCopies) {
            EXPECT_TRUE(plainFilesOf(home, docId).empty()) << "a plain copy stayed in the vault";
        }
        fs::remove_all(home);
    }
}

}  // namespace
}  // namespace kelvane::testing
