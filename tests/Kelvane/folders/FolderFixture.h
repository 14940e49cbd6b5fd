// Fixture of the folder watcher tests: the manager on a real store (its import and indexing
// flags hold passes off), real folders below the test's home, real inotify, and the watcher on
// a main executor of its own whose clock the test moves; its pool runs work where it is posted.
#pragma once

#include "Kelvane/folders/StoreFolderWatcher.h"
#include "tests/support/StoredNames.h"
#include "tests/Kelvane/knowledge/ManagerFixture.h"

#include <sys/stat.h>

#include <deque>

namespace kelvane::testing {

struct InlinePool final : Executor {
    void post(Task task) override { task(); }
};

//! Answers the dialogs from a script; runs out as a cancelled dialog.
struct ScriptedChooser final : FolderChooser {
    std::deque<std::optional<std::filesystem::path>> folders;
    std::deque<WholeFolderAnswer> answers;
    std::vector<std::string> asked;
    std::vector<std::optional<std::filesystem::path>> startedIn;
    std::optional<std::filesystem::path> chooseDirectory(
        const std::string& message, const std::string& prompt,
        const std::optional<std::filesystem::path>& startIn = std::nullopt) override {
        asked.push_back(message + " | " + prompt);
        startedIn.push_back(startIn);
        if (folders.empty()) return std::nullopt;
        auto next = folders.front();
        folders.pop_front();
        return next;
    }
    WholeFolderAnswer confirmWholeFolder(const std::string& message, const std::string& informative) override {
        asked.push_back(message + " | " + informative);
        if (answers.empty()) return WholeFolderAnswer::useAnyway;
        auto next = answers.front();
        answers.pop_front();
        return next;
    }
};

struct FolderFixture : ManagerFixture {
    MainExecutor main;
    MainExecutor::Clock::time_point now{};
    InlinePool pool;
    ScriptedChooser chooser;
    bool crawling = false;
    std::filesystem::path u = home.path() / "u";
    std::filesystem::path fakeHome = home.path() / "home" / "someone";
    //! Device answers by path; unlisted paths give their real device.
    std::map<std::string, std::uint64_t> devices;
    platform::FolderEvents::Options events;

    struct Pass {
        std::string projectId;
        std::vector<std::string> files;
        bool scanning = false;
    };
    std::vector<Pass> passes;
    std::function<void(const std::string&)> duringPass = [](const std::string&) {};
    //! The real pass body after the recording (matching, intake); off by default.
    bool realPass = false;
    //! The watcher's wall clock; none: the system's.
    std::optional<Date> wall;
    std::unique_ptr<StoreFolderWatcher> watcher;

    void SetUp() override {
        ManagerFixture::SetUp();
        main.useClock([this] { return now; });
        main.drain();  // this thread is the watcher's main thread
        std::filesystem::create_directories(u);
        // A run over the files of an earlier one (KELVANE_TEST_SHARED_HOME) finds them there.
        if (!store.project(storeA)) store.createProject(storeA, kelvane::testing::storeName("Alpha"));
        if (!store.project(storeB)) store.createProject(storeB, kelvane::testing::storeName("Beta"));
        startManager();
    }
    void TearDown() override {
        watcher.reset();
        main.drain();
        ManagerFixture::TearDown();
    }

    std::unique_ptr<StoreFolderWatcher> makeWatcher() {
        StoreFolderWatcher::Environment env{
            .store = store, .log = log, .debugLog = debugLog, .main = main, .pool = pool, .manager = manager.get()};
        env.crawlRunning = [this] { return crawling; };
        env.chooser = &chooser;
        env.home = [this] { return std::optional(fakeHome); };
        env.deviceOf = [this](const std::filesystem::path& folder) -> std::optional<std::uint64_t> {
            if (auto it = devices.find(folder.string()); it != devices.end()) return it->second;
            struct stat st {};
            if (::stat(folder.c_str(), &st) != 0) return std::nullopt;
            return static_cast<std::uint64_t>(st.st_dev);
        };
        env.events = events;
        env.vault = vault.get();
        env.passBody = [this](const std::string& projectId, const std::filesystem::path& root, const FolderScan& scan) {
            Pass pass{projectId, {}, watcher && watcher->status(projectId) && watcher->status(projectId)->isScanning};
            for (const auto& f : scan.files) pass.files.push_back(f.path);
            passes.push_back(pass);
            duringPass(projectId);
            if (realPass && watcher) watcher->reconcileFiles(projectId, root, scan);
        };
        env.now = [this] { return wall ? *wall : std::chrono::system_clock::now(); };
        return std::make_unique<StoreFolderWatcher>(env);
    }
    void start() { watcher = makeWatcher(); }

    //! Serves both main executors until nothing is left.
    void serve() {
        for (int round = 0; round < 3; ++round) {
            main.drain();
            settle();
        }
    }
    //! Moves the watcher's clock and runs what became due.
    void advance(std::chrono::milliseconds by) {
        now += by;
        main.postDueTasks();
        serve();
    }
    //! Delivers the folder changes made so far.
    void deliver() {
        watcher->syncEvents();
        serve();
    }
    int passesOf(const std::string& projectId) const {
        int n = 0;
        for (const auto& p : passes) n += p.projectId == projectId;
        return n;
    }
    std::vector<std::string> logMessages() {
        log.flush();
        std::vector<std::string> out;
        for (const auto& e : log.entries()) out.push_back(e.message);
        return out;
    }
    bool logged(const std::string& message) {
        for (const auto& m : logMessages())
            if (m == message) return true;
        return false;
    }
    std::optional<std::string> savedFolder(const std::string& projectId) {
        auto project = store.project(projectId);
        if (!project || !project->folderBookmark) return std::nullopt;
        return std::string(project->folderBookmark->begin(), project->folderBookmark->end());
    }
    std::optional<std::string> lastError(const std::string& projectId) {
        auto s = watcher->status(projectId);
        return s ? s->lastError : std::nullopt;
    }
};

}  // namespace kelvane::testing
