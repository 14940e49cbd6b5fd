// A real store in the test's home with one store and documents to inspect, a worker the test
// runs by hand, a fake crawler and the recorded requests to open addresses and windows.
#pragma once

#include "Kelvane/chunkinspector/ui/ChunkInspectorViewModel.h"
#include "tests/support/StoredNames.h"
#include "KelvaneCore/services/SettingsStore.h"
#include "tests/support/TempHome.h"

#include <chrono>
#include <deque>
#include <map>
#include <mutex>

namespace kelvane::testing {

// Gives the inspector tests a real store on disk with two projects, and control over when queued
// work runs. Documents added through the helper go both into the store and into the published list
// that the services hand out. The services answer from the maps a test fills and record requests
// in the lists, while background tasks wait in a hand-run worker until finish() passes them and
// their results along. The service callbacks point back into the fixture, so it must outlive
// whatever uses them.
inline const std::string inspectedStore = "B0000000-0000-4000-8000-000000000001";
inline const std::string otherStore = "B0000000-0000-4000-8000-000000000002";

// Keeps posted tasks until runAll(), which runs them on the caller's thread in the order they were
// posted.
class HandWorker final : public Executor {
public:
    void post(Task task) override {
        std::lock_guard lock(mutex_);
        tasks_.push_back(std::move(task));
    }
    std::size_t pending() {
        std::lock_guard lock(mutex_);
        return tasks_.size();
    }
    // Returns only once the queue is empty, which includes tasks posted by the tasks it runs.
    void runAll() {
        while (true) {
            Task task;
            {
                // The lock covers only the taking of a task. Held while the task runs, it would
                // deadlock as soon as that task posts another, because the mutex is not recursive.
                std::lock_guard lock(mutex_);
                if (tasks_.empty()) return;
                task = std::move(tasks_.front());
                tasks_.pop_front();
            }
            task();
        }
    }

private:
    std::mutex mutex_;
    std::deque<Task> tasks_;
};

struct InspectorFixture {
    // Declared first because the store and the settings build their paths from it; members are
    // destroyed in reverse order, so the directory also outlives them.
    TempHome home;
    KnowledgeBaseStore store{home.path() / "kb"};
    SettingsStore settings{home.path() / "settings.json", nullptr};
    HandWorker worker;
    MainExecutor main;
    // Keyed by document id. An id without an entry means no file here, and an empty text in the
    // map below.
    std::map<std::string, std::filesystem::path> originals;
    std::map<std::string, std::string> texts;
    std::vector<KBDocument> published;
    //! What the fake crawler does: a message, or changes to the store.
    std::function<std::optional<std::string>(const std::string&, const std::string&)> crawler;
    int crawls = 0;
    std::vector<std::string> opened;
    std::vector<std::string> inspected;

    InspectorFixture() {
        store.createProject(inspectedStore, kelvane::testing::storeName("Household"));
        store.createProject(otherStore, kelvane::testing::storeName("Office"));
    }

    // The store and the published list must agree on id and project, so add documents through this
    // helper. The published copy carries only the four fields set below; type and size are known
    // to the store alone.
    void addDocument(const std::string& id, const std::string& filename,
                     const std::optional<std::string>& sourceURL = std::nullopt,
                     KBSourceType type = KBSourceType::document, const std::string& projectId = inspectedStore) {
        store.addDocument(id, projectId, kelvane::testing::storedName(filename), type, 100, "test-model", std::nullopt,
                          sourceURL, std::chrono::system_clock::now());
        KBDocument d;
        d.id = id;
        d.projectId = projectId;
        d.filename = filename;
        d.sourceURL = sourceURL;
        published.push_back(d);
    }

    void addSections(const std::string& id, const std::vector<std::pair<long long, std::string>>& sections,
                     const std::string& projectId = inspectedStore) {
        std::vector<KnowledgeBaseStore::ChunkInput> chunks;
        std::vector<std::optional<std::string>> paths;
        for (const auto& [seq, text] : sections) {
            // Every section gets the same four-value vector, so these chunks cannot be told apart
            // by similarity.
            chunks.push_back({seq, std::nullopt, text, std::vector<float>(4, 0.5f)});
            // One path entry per chunk, kept in step with the list above, even though each is
            // empty.
            paths.push_back(std::nullopt);
        }
        store.insertChunks(id, projectId, chunks, paths);
    }

    ChunkInspectorViewModel::Services services() {
        ChunkInspectorViewModel::Services s{store, settings, {}, {}, {}, {}, {}, {}, worker, main};
        s.file = [this](const KBDocument& document) -> std::optional<std::filesystem::path> {
            auto it = originals.find(document.id);
            if (it == originals.end()) return std::nullopt;
            return it->second;
        };
        s.documentText = [this](const std::string& docId) {
            auto it = texts.find(docId);
            return it == texts.end() ? std::string() : it->second;
        };
        s.documents = [this] { return published; };
        s.recrawl = [this](const std::string& url, const std::string& projectId) {
            ++crawls;
            // Without a crawler the call still counts and reports no message.
            return crawler ? crawler(url, projectId) : std::nullopt;
        };
        s.openInBrowser = [this](const std::string& url) { opened.push_back(url); };
        s.openInspector = [this](const std::string& docId) { inspected.push_back(docId); };
        return s;
    }

    // A worker task may post to the main executor and the other way round, so one pass is not
    // enough. Four rounds carry a chain of four such round trips; what the last drain posts to the
    // worker stays queued.
    void finish() {
        for (int round = 0; round < 4; ++round) {
            worker.runAll();
            main.drain();
        }
    }
};

}  // namespace kelvane::testing
