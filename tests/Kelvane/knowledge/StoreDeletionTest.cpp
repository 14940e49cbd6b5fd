// A store's deletion takes the store's turn: each writer into the store that is under way
// when the deletion comes is waited for, and each that comes later is refused, so no row,
// section, version or stored file of a deleted store is left, whichever way they meet.
#include "KelvaneCore/storeerrors/KBStoreError.h"
#include "tests/support/StoredNames.h"
#include "tests/Kelvane/knowledge/BoundFolders.h"
#include "tests/Kelvane/knowledge/ManagerFixture.h"

#include <gtest/gtest.h>

#include <condition_variable>
#include <fstream>
#include <functional>

namespace kelvane::testing {
namespace {

namespace fs = std::filesystem;

// A text with this word in it makes the embedding wait in hold(), so it stands in what the held
// writers write during the race.
constexpr const char* marker = "kvrace";

// Stops a writer in the middle of its write so that the deletion can meet it there. The embedding
// and the model call both pass through hold(), which waits while released is false; serveUntil()
// keeps the main executor running meanwhile, and leftOf() counts what is left in the database and
// the file area. Every round makes a store of its own.
struct StoreDeletion : ManagerFixture {
    BoundFolders watcher;
    fs::path folder;
    std::mutex holdLock;
    std::condition_variable holdChanged;
    // Both are guarded by holdLock: held says that a writer has arrived in hold(), released lets
    // it pass. Released is the starting state, so preparations run through.
    bool held = false, released = true;

    void SetUp() override {
        ManagerFixture::SetUp();
        folder = home.path() / "Box";
        fs::create_directories(folder);
        startManager();
        KnowledgeBaseManager::DocumentServices services;
        services.folders = &watcher;
        manager->useDocumentServices(services);
        KnowledgeBaseManager::AnalysisServices analysis;
        analysis.chat = [this](RequestContext&, const std::string&, const std::string&) {
            hold();
            return std::string(R"({"summary":"A summary.","documentType":"Letter","attributes":{"From":"Ann"}})");
        };
        manager->useAnalysisServices(analysis);
        // Only the writer's own content waits; what the preparation writes goes on.
        beforeEmbedding = [this](const std::vector<std::string>& texts) {
            for (const auto& text : texts)
                if (text.find(marker) != std::string::npos) return hold();
        };
    }
    // Does nothing while released is true. Otherwise it reports its arrival and sleeps; wait()
    // gives holdLock back during the sleep, so the test can read held and set released. held stays
    // true afterwards until the next round resets it.
    void hold() {
        std::unique_lock lock(holdLock);
        if (released) return;
        held = true;
        holdChanged.notify_all();
        holdChanged.wait(lock, [&] { return released; });
    }
    // Runs the main executor's queue on the test's thread while waiting. A plain get() on a future
    // would leave that queue standing, and a writer or deletion waiting for a task in it would
    // never end.
    void serveUntil(const std::function<bool()>& done) {
        while (!done()) {
            MainExecutor::shared().drain();
            std::this_thread::yield();
        }
    }
    std::string makeStore(bool bound) {
        const std::string id = KnowledgeBaseStore::makeUUID();
        store.createProject(id, kelvane::testing::storeName("Race " + id.substr(0, 4)));
        if (bound) {
            watcher.bound[id] = folder / id;
            fs::create_directories(folder / id);
        }
        return id;
    }
    std::string upload(const std::string& projectId, const std::string& name, const std::string& text) {
        return std::get<0>(blocking([&] {
            return manager->ingestData(name, "text/plain", text, projectId, VersionConflictChoice::version, true);
        }));
    }
    std::int64_t count(const std::string& sql, const std::string& projectId) {
        auto db = sql::Db::open(store.dataFolder() / "KnowledgeBase.sqlite");
        sql::Statement st(db.get(), sql);
        // Binding a parameter the statement does not have is an error in SQLite, and the queries
        // for orphaned rows have none.
        if (sql.find("?1") != std::string::npos) st.bind(1, projectId);
        st.step();
        return st.int64(0);
    }
    //! What of the store is left: none when nothing.
    std::string leftOf(const std::string& projectId) {
        // The store and document counts look at the given store; orphaned rows and stored files
        // are counted over the whole database and file area. Remains of an earlier round would
        // therefore show up here too, which works because each round ends with its store deleted.
        std::string left;
        const auto add = [&](const std::string& what, std::int64_t n) {
            if (n) left += std::to_string(n) + " " + what + "; ";
        };
        add("store rows", count("SELECT COUNT(*) FROM projects WHERE id = ?1", projectId));
        add("documents", count("SELECT COUNT(*) FROM kb_documents WHERE project_id = ?1", projectId));
        add("sections without a document",
            count("SELECT COUNT(*) FROM kb_chunks WHERE doc_id NOT IN (SELECT id FROM kb_documents)", projectId));
        add("versions without a document",
            count("SELECT COUNT(*) FROM kb_document_versions WHERE doc_id NOT IN (SELECT id FROM kb_documents)",
                  projectId));
        add("tags without a document",
            count("SELECT COUNT(*) FROM document_tags WHERE doc_id NOT IN (SELECT id FROM kb_documents)", projectId));
        std::int64_t stored = 0;
        std::error_code error;
        const fs::path area = files.storedFilesDirectory();
        for (const auto& entry : fs::recursive_directory_iterator(area, error)) {
            bool hidden = false;
            // A file counts as hidden if any part of its path below the area starts with a dot:
            // ".work/a.txt" is left out, "a.txt" is counted. Taking the path relative to the area
            // first keeps a dotted folder above it from hiding everything.
            for (const auto& part : entry.path().lexically_relative(area)) hidden |= part.string().starts_with(".");
            stored += entry.is_regular_file() && !hidden;
        }
        add("stored files", stored);
        return left;
    }
};

// Carries ids from the preparation to the write. The test fills in projectId; a preparation adds
// those its write needs, and the rest stay empty.
struct Prepared {
    std::string projectId;
    std::string docId;
    std::string folderId;
    std::string earlierVersion;
};

// One way of writing into a store. The test makes the store, bound or not, runs prepare to its end
// and then races write against the deletion from another thread. prepare may be empty; write
// reports a refusal by throwing.
struct Writer {
    std::string name;
    bool bound;
    //! Writes of the store made before the race.
    std::function<void(StoreDeletion&, Prepared&)> prepare;
    //! The write that meets the deletion.
    std::function<void(StoreDeletion&, const Prepared&)> write;
    //! Whether the write waits in a hook the test holds (its reading or its model call).
    bool holdable;
};

// Contains the marker, but its upload is not held, because preparations run while released is
// true; the wait comes later, once the write runs.
const std::string longText = std::string("The letter kvrace from Ann about the garden, the fence and the trees ") +
                             "that grow beside the path, with the costs of the work written out in full.";

// Nine writers, six of them holdable. With one held round for those six and eight free rounds for
// all nine, the test below goes through 6 + 72 = 78 stores.
std::vector<Writer> writers() {
    const auto withDocument = [](StoreDeletion& t, Prepared& p) {
        p.docId = t.upload(p.projectId, "letter.txt", "The first words of the letter, written plainly.");
    };
    return {
        {"an upload",
         false,
         {},
         [](StoreDeletion& t, const Prepared& p) {
             t.manager->ingestData("new.txt", "text/plain", "The new kvrace words.", p.projectId,
                                   VersionConflictChoice::version, true);
         },
         true},
        {"an upload into a bound folder",
         true,
         {},
         [](StoreDeletion& t, const Prepared& p) {
             t.manager->ingestData("new.txt", "text/plain", "The new kvrace words.", p.projectId,
                                   VersionConflictChoice::version, true);
         },
         true},
        {"a crawled page",
         false,
         {},
         [](StoreDeletion& t, const Prepared& p) {
             t.manager->ingestCrawledPage(std::string("A page of kvrace words."), std::nullopt, "Page",
                                          "https://example.org/page", p.projectId);
         },
         true},
        {"a crawled page in a bound folder",
         true,
         {},
         [](StoreDeletion& t, const Prepared& p) {
             t.manager->ingestCrawledPage(std::string("A page of kvrace words."), std::nullopt, "Page",
                                          "https://example.org/page", p.projectId);
         },
         true},
        {"a new version", false, withDocument,
         [](StoreDeletion& t, const Prepared& p) {
             const fs::path file = t.home.path() / ("incoming-" + KnowledgeBaseStore::makeUUID() + ".txt");
             // The stream is a temporary and closes at the end of the statement, so the whole text
             // is on disk before the manager opens the file.
             std::ofstream(file) << "The second kvrace words of the letter.";
             t.manager->applyExternalEdit(p.docId, file, VersionConflictChoice::version);
         },
         true},
        {"an analysis", false,
         [](StoreDeletion& t, Prepared& p) { p.docId = t.upload(p.projectId, "long.txt", longText); },
         [](StoreDeletion& t, const Prepared& p) { t.manager->analyzeDocumentNow(p.docId, p.projectId); }, true},
        {"an activation", false,
         [](StoreDeletion& t, Prepared& p) {
             p.docId = t.upload(p.projectId, "letter.txt", "The first words of the letter, written plainly.");
             const fs::path file = t.home.path() / ("second-" + KnowledgeBaseStore::makeUUID() + ".txt");
             std::ofstream(file) << "The second words of the letter, written again.";
             t.blocking([&] { return t.manager->applyExternalEdit(p.docId, file, VersionConflictChoice::version); });
             // After the second text has been applied the document has an active and an earlier
             // version; the id of the one not active is what the write will activate.
             for (const auto& v : t.store.versions(p.docId))
                 if (!v.isActive) p.earlierVersion = v.id;
         },
         [](StoreDeletion& t, const Prepared& p) {
             // Both are looked up during the race. If the deletion was faster there is nothing to
             // activate, and the write ends without an error.
             const auto version = t.store.version(p.earlierVersion);
             const auto document = t.store.document(p.docId);
             if (version && document) t.manager->activateVersion(*version, *document);
         },
         false},
        {"a move in a bound folder", true,
         [](StoreDeletion& t, Prepared& p) {
             p.docId = t.upload(p.projectId, "letter.txt", "The first words of the letter, written plainly.");
             p.folderId = t.store
                              .createFolder(p.projectId, std::nullopt, kelvane::testing::folderName("Post"),
                                            KnowledgeBaseStore::makeUUID(), std::chrono::system_clock::now(),
                                            std::nullopt, std::nullopt, {}, std::nullopt)
                              .id;
         },
         [](StoreDeletion& t, const Prepared& p) { t.manager->moveDocument(p.docId, p.folderId); }, false},
        {"a rename", false, withDocument,
         [](StoreDeletion& t, const Prepared& p) {
             if (auto document = t.store.document(p.docId)) t.manager->renameDocumentNow(*document, "renamed.txt");
         },
         false},
    };
}

// Each writer against the deletion: held inside its write while the deletion comes (where a
// hook can hold it), and started together with it on two threads.
TEST_F(StoreDeletion, NoWriterLeavesAnythingOfADeletedStore) {
    for (const auto& writer : writers()) {
        for (const bool holding : {true, false}) {
            if (holding && !writer.holdable) continue;
            // A held round has a fixed order and needs one pass; without the hold the outcome
            // depends on how the threads meet, so it is tried eight times.
            for (int round = 0; round < (holding ? 1 : 8); ++round) {
                const std::string label =
                    writer.name + (holding ? " held while the store is deleted"
                                           : " together with the deletion, round " + std::to_string(round));
                Prepared p;
                p.projectId = makeStore(writer.bound);
                if (writer.prepare) writer.prepare(*this, p);
                settle();
                {
                    // Armed after prepare and settle(), so that no work of the preparation is
                    // caught by the hold.
                    std::lock_guard lock(holdLock);
                    held = false;
                    released = !holding;
                }
                // Written on the writer's thread and read after write.get(), which orders the two
                // accesses without a lock.
                std::string failure;
                auto write = std::async(std::launch::async, [&] {
                    try {
                        writer.write(*this, p);
                    } catch (const std::exception& e) {
                        failure = e.what();
                    }
                });
                if (holding)
                    serveUntil([&] {
                        std::lock_guard lock(holdLock);
                        // Also ends if the write finishes or fails before reaching hold();
                        // otherwise the test would wait for held forever.
                        return held || write.wait_for(std::chrono::seconds(0)) == std::future_status::ready;
                    });
                auto deletion = std::async(std::launch::async, [&] { return manager->deleteProjectNow(p.projectId); });
                if (holding) {
                    // A deletion that does not wait for the held write is over long before this.
                    const auto until = std::chrono::steady_clock::now() + std::chrono::milliseconds(300);
                    serveUntil([&] {
                        // In the expected case the deletion is still waiting, so this loop ends by
                        // the time limit and a held round takes at least the 300 ms.
                        return deletion.wait_for(std::chrono::seconds(0)) == std::future_status::ready ||
                               std::chrono::steady_clock::now() > until;
                    });
                    {
                        std::lock_guard lock(holdLock);
                        released = true;
                    }
                    holdChanged.notify_all();
                }
                serveUntil([&] {
                    return write.wait_for(std::chrono::seconds(0)) == std::future_status::ready &&
                           deletion.wait_for(std::chrono::seconds(0)) == std::future_status::ready;
                });
                write.get();
                EXPECT_EQ(deletion.get(), std::nullopt) << label;
                settle();
                EXPECT_EQ(leftOf(p.projectId), "") << label;
                // Refused as nothing saved: the store's own sentence, or its document's gone.
                EXPECT_TRUE(failure.empty() || failure.starts_with("Nothing was saved")) << label << ": " << failure;
            }
        }
    }
}

}  // namespace
}  // namespace kelvane::testing
