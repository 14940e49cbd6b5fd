// Fixture of the tests of passes with their real body: the watcher of the folder tests with
// the manager's import and indexing behind it (analysis and tag proposals recorded), a wall
// clock the test moves, and passes run off both main executors as the pool runs them.
#pragma once

#include "tests/Kelvane/folders/FolderFixture.h"

#include <gtest/gtest.h>

#include <sys/stat.h>

#include <future>
#include <thread>

namespace kelvane::testing {

inline const std::string ndash = "\u2013";

inline std::string q(const std::string& text) {
    return "\u201C" + text + "\u201D";
}

inline std::int64_t inodeOf(const std::filesystem::path& file) {
    struct stat st {};
    ::stat(file.c_str(), &st);
    return static_cast<std::int64_t>(st.st_ino);
}

struct ReconcileTest : FolderFixture {
    std::filesystem::path docs = u / "Docs";
    std::vector<std::string> analyzed;

    void SetUp() override {
        FolderFixture::SetUp();
        std::filesystem::create_directories(docs);
        realPass = true;
        wall = std::chrono::system_clock::now();
        start();
        useServices();
    }
    //! A new run on the same store and folder: a new manager and watcher, knowing nothing of
    //! what the last run read or marked.
    void restart() {
        watcher.reset();
        settle();
        manager.reset();
        startManager();
        start();
        useServices();
    }
    void useServices() {
        KnowledgeBaseManager::DocumentServices services;
        services.folders = watcher.get();
        services.analyzeDocument = [this](const std::string& id, const std::string&) { note(id); };
        manager->useDocumentServices(services);
        KnowledgeBaseManager::BatchServices batch;
        batch.loadEmbeddingModel = [] {};
        batch.analyzeDocument = [this](const std::string& id, const std::string&) { note(id); };
        batch.suggestTags = [](const KBDocument&) {};
        batch.notifyImport = [](const std::string&) {};
        batch.sleep = [](std::chrono::milliseconds, std::stop_token) {};
        manager->useBatchServices(batch);
    }
    void note(const std::string& id) {
        std::lock_guard lock(mutex);
        analyzed.push_back(id);
    }
    //! Runs `work` off both main executors, as the pool runs passes, serving them meanwhile.
    template <typename F>
    void offMain(F work) {
        auto future = std::async(std::launch::async, std::move(work));
        while (future.wait_for(std::chrono::milliseconds(0)) != std::future_status::ready) {
            main.drain();
            MainExecutor::shared().drain();
            std::this_thread::yield();
        }
        future.get();
        serve();
    }
    void bind(const std::string& projectId = storeA) {
        offMain([&] { watcher->setFolder(docs, projectId); });
    }
    //! One pass. The folder changes made so far are delivered first: one arriving during the
    //! pass would ask for a second pass, as it should, and the test would count that one too.
    void pass(const std::string& projectId = storeA) {
        deliver();
        offMain([&] { watcher->reconcile(projectId); });
    }
    void put(const std::filesystem::path& file, const std::string& content) {
        std::filesystem::create_directories(file.parent_path());
        writeFile(file, content);
    }
    //! A modification time well after every pass so far.
    void touchLater(const std::filesystem::path& file) {
        std::filesystem::last_write_time(file, std::filesystem::file_time_type::clock::now() + std::chrono::hours(1));
    }
    std::vector<KBDocument> documents(const std::string& projectId = storeA) {
        return store.listDocuments(projectId, KBSourceType::document);
    }
    std::optional<KBDocument> named(const std::string& filename) {
        for (auto& d : documents())
            if (d.filename == filename) return d;
        return std::nullopt;
    }
    int times(const std::string& line) {
        int n = 0;
        for (const auto& m : logMessages()) n += m == line;
        return n;
    }
    int containing(const std::string& part) {
        int n = 0;
        for (const auto& m : logMessages()) n += m.find(part) != std::string::npos;
        return n;
    }
    std::size_t embeddedCount() { return embeddedTexts().size(); }
};

}  // namespace kelvane::testing
