// Writes that meet another write to the same document read what they change in the
// document's turn, after the writes before them: a rename made while a version was being
// read stays, an activation that another one or a deletion overtook changes nothing (or says
// the document is gone), a new upload or a file dropped on the window that the store refuses
// leaves no row even when the row could not be taken back, and Delete Duplicates keeps a
// copy whose original's file just left.
#include "Kelvane/knowledge/browser/StoreSettingsRules.h"
#include "tests/support/StoredNames.h"

#include "KelvaneCore/storeerrors/KBStoreError.h"
#include "tests/Kelvane/knowledge/ManagerFixture.h"
#include "tests/Kelvane/knowledge/BoundFolders.h"

#include <gtest/gtest.h>

#include <condition_variable>
#include <fstream>
#include <functional>
#include <vector>

namespace kelvane::KBBrowser {
namespace {

namespace fs = std::filesystem;

struct WritesInTheirTurn : testing::ManagerFixture {
    testing::BoundFolders watcher;
    std::vector<fs::path> trashed;
    fs::path folder;

    void SetUp() override {
        ManagerFixture::SetUp();
        folder = home.path() / "Box";
        fs::create_directories(folder);
        store.createProject(testing::storeA, kelvane::testing::storeName("Alpha"));
        store.createProject(testing::storeB, kelvane::testing::storeName("Bound"));
        watcher.bound[testing::storeB] = folder;
        startManager();
        KnowledgeBaseManager::DocumentServices services;
        services.folders = &watcher;
        services.trash = [this](const fs::path& file) -> std::optional<std::string> {
            trashed.push_back(file);
            fs::remove(file);
            return std::nullopt;
        };
        manager->useDocumentServices(services);
    }
    std::string upload(const std::string& name, const std::string& text) {
        return std::get<0>(blocking([&] {
            return manager->ingestData(name, "text/plain", text, testing::storeA, VersionConflictChoice::version,
                                       false);
        }));
    }
    //! Serves the main executor until `done` holds.
    void serveUntil(const std::function<bool()>& done) {
        while (!done()) {
            MainExecutor::shared().drain();
            std::this_thread::yield();
        }
    }
    std::optional<std::string> newVersion(const std::string& id, const std::string& text) {
        const fs::path file = home.path() / ("incoming-" + KnowledgeBaseStore::makeUUID() + ".txt");
        std::ofstream(file) << text;
        auto failure = blocking([&] {
            return manager->applyExternalEdit(id, file, VersionConflictChoice::version)
                .value_or(KnowledgeBaseManager::EditFailure{""});
        });
        if (failure.sentence.empty()) return std::nullopt;
        return failure.sentence;
    }
    std::size_t storedFileCount() {
        std::size_t count = 0;
        std::error_code error;
        for (const auto& entry : fs::recursive_directory_iterator(files.storedFilesDirectory(), error))
            count += entry.is_regular_file() && !entry.path().filename().string().starts_with(".");
        return count;
    }
};

// A rename acknowledged while a new version of the document was still being read.
std::string renameDuringAVersion(WritesInTheirTurn& t) {
    const std::string id = t.upload("n-a.txt", "The first content of the note.");
    std::mutex lock;
    std::condition_variable changed;
    bool reading = false, released = false;
    t.beforeEmbedding = [&](const std::vector<std::string>& texts) {
        for (const auto& text : texts)
            if (text.find("second content") != std::string::npos) {
                std::unique_lock hold(lock);
                reading = true;
                changed.notify_all();
                changed.wait(hold, [&] { return released; });
            }
    };
    const fs::path file = t.home.path() / "second.txt";
    std::ofstream(file) << "The second content of the note.";
    auto edit = std::async(std::launch::async,
                           [&] { return t.manager->applyExternalEdit(id, file, VersionConflictChoice::version); });
    t.serveUntil([&] {
        std::lock_guard hold(lock);
        return reading;
    });
    const auto renamed = t.blocking([&] { return t.manager->renameDocumentNow(*t.store.document(id), "n-b.txt"); });
    {
        std::lock_guard hold(lock);
        released = true;
    }
    changed.notify_all();
    t.serveUntil([&] { return edit.wait_for(std::chrono::seconds(0)) == std::future_status::ready; });
    const auto failure = edit.get();
    t.settle();
    t.beforeEmbedding = {};
    if (renamed) return "the rename failed: " + *renamed;
    if (failure) return "the version failed: " + failure->sentence;
    const auto now = t.store.document(id);
    if (!now || now->filename != "n-b.txt") return "the document is named " + (now ? now->filename : "nothing");
    const auto again = t.blocking([&] {
        return t.manager->ingestData("n-a.txt", "text/plain", "The old name again.", testing::storeA,
                                     VersionConflictChoice::version, false);
    });
    if (std::get<0>(again) == id) return "the old name still reaches the renamed document";
    return "";
}

// Two activations of one version, the second from the rows read before the first, and an
// activation from rows read before the document was deleted.
std::string activationsThatWereOvertaken(WritesInTheirTurn& t) {
    const std::string id = t.upload("v.txt", "The first words of v.");
    if (auto failure = t.newVersion(id, "The second words of v.")) return "no second version: " + *failure;
    const auto document = t.store.document(id);
    std::optional<KBDocumentVersion> earlier;
    for (const auto& version : t.store.versions(id))
        if (!version.isActive) earlier = version;
    if (!document || !earlier) return "no earlier version";
    const auto activate = [&]() -> std::string {
        try {
            t.blocking([&] {
                t.manager->activateVersion(*earlier, *document);
                return 0;
            });
        } catch (const KBStoreError& e) {
            return e.kind() == KBStoreError::Case::rowNotFound ? "gone" : e.what();
        } catch (const std::exception& e) {
            return e.what();
        }
        return "";
    };
    if (auto first = activate(); !first.empty()) return "the first activation failed: " + first;
    if (auto second = activate(); !second.empty()) return "the second activation failed: " + second;
    const auto active = t.store.version(earlier->id);
    if (!active || !active->isActive) return "the version is not active";
    std::optional<KBDocumentVersion> other;
    for (const auto& version : t.store.versions(id))
        if (!version.isActive) other = version;
    if (!other) return "no other version";
    earlier = other;
    t.blocking([&] { return t.manager->loescheDokumentNow(id, true); });
    if (auto afterDeletion = activate(); afterDeletion != "gone")
        return "an activation after the deletion says: " + afterDeletion;
    return "";
}

// Runs `write` while the database refuses each of `refused` ("INSERT ON kb_chunks" …) as a full
// disk does; what it threw, or "" when it was answered as done.
std::string thrownOnAFullDisk(WritesInTheirTurn& t, const std::vector<std::string>& refused,
                              const std::function<void()>& write) {
    std::string full, freed;
    for (std::size_t i = 0; i < refused.size(); ++i) {
        const std::string name = "full_" + std::to_string(i);
        full += "CREATE TRIGGER " + name + " BEFORE " + refused[i] +
                " BEGIN SELECT RAISE(ABORT, 'database or disk is full'); END; ";
        freed += "DROP TRIGGER " + name + "; ";
    }
    t.execSQL(full);
    std::string thrown;
    try {
        write();
    } catch (const std::exception& e) {
        thrown = e.what();
    }
    t.execSQL(freed);
    return thrown;
}

// A new upload on a disk that is full: neither its sections nor the row's removal can be written.
std::string refusedUploadOnAFullDisk(WritesInTheirTurn& t) {
    const std::size_t rowsBefore = t.store.listDocuments(testing::storeA, KBSourceType::document).size();
    const std::size_t filesBefore = t.storedFileCount();
    const std::string thrown = thrownOnAFullDisk(t, {"INSERT ON kb_chunks", "DELETE ON kb_documents"},
                                                 [&] { t.upload("full.txt", "Words that find no room on the disk."); });
    if (thrown.empty()) return "the upload was answered as done";
    const auto listed = t.store.listDocuments(testing::storeA, KBSourceType::document);
    if (listed.size() != rowsBefore)
        return std::to_string(listed.size() - rowsBefore) + " more rows listed after \"" + thrown + "\"";
    if (t.storedFileCount() != filesBefore) return "a stored file stayed behind";
    return "";
}

// A file dropped on the window for a bound store whose folder refuses it, on a disk that
// cannot take the row's removal either.
std::string refusedWindowImportOnAFullDisk(WritesInTheirTurn& t) {
    const fs::path dropped = t.home.path() / "dropped" / "refused.txt";
    fs::create_directories(dropped.parent_path());
    std::ofstream(dropped) << "Words the store's folder has no room for.";
    // A folder that cannot be written into: a file stands in its place.
    fs::rename(t.folder, t.home.path() / "Box-away");
    std::ofstream(t.folder) << "not a folder";
    const std::string thrown = thrownOnAFullDisk(t, {"DELETE ON kb_documents"}, [&] {
        t.blocking([&] { return t.manager->preRegister(dropped, testing::storeB, std::nullopt, {}, {}); });
    });
    fs::remove(t.folder);
    fs::rename(t.home.path() / "Box-away", t.folder);
    if (thrown.empty()) return "the import was taken as done";
    const auto listed = t.store.listDocuments(testing::storeB, KBSourceType::document);
    if (!listed.empty()) return std::to_string(listed.size()) + " rows listed after \"" + thrown + "\"";
    return "";
}

// The original of a duplicate moved away in the shell just before Delete Duplicates was confirmed.
std::string deleteDuplicatesAfterTheOriginalLeft(WritesInTheirTurn& t) {
    const auto bound = [&](const std::string& name) {
        const std::string id = KnowledgeBaseStore::makeUUID();
        t.store.addDocument(id, testing::storeB, kelvane::testing::storedName(name), KBSourceType::document, 10,
                            "test-model", std::nullopt, std::nullopt, std::chrono::system_clock::now());
        t.store.setDocumentSource(id, (t.folder / name).string(), std::nullopt);
        std::ofstream(t.folder / name) << "the same words";
        return id;
    };
    const std::string original = bound("dupC.txt");
    const std::string copy = bound("dupD.txt");
    t.store.setDocumentDuplicate(copy, original);
    fs::rename(t.folder / "dupC.txt", t.home.path() / "dupC.txt");
    t.blocking([&] { return runCleanup(CleanupKind::duplikate, testing::storeB, {copy}, *t.manager, {}, {}); });
    if (!t.trashed.empty()) return t.trashed.front().filename().string() + " went to the Trash";
    if (!t.store.documentInfo(copy)) return "the copy's entry is gone";
    bool said = false;
    for (const auto& entry : t.log.entries())
        said = said || entry.message.find("Delete Duplicates: 1 entry skipped and kept") != std::string::npos;
    if (!said) return "the log does not say that one was kept";
    return "";
}

TEST_F(WritesInTheirTurn, EachWriteActsOnWhatTheWritesBeforeItLeft) {
    const std::vector<std::pair<std::string, std::string (*)(WritesInTheirTurn&)>> rows = {
        {"a rename during a version's reading", renameDuringAVersion},
        {"activations another write overtook", activationsThatWereOvertaken},
        {"a refused upload on a full disk", refusedUploadOnAFullDisk},
        {"a refused import from the window on a full disk", refusedWindowImportOnAFullDisk},
        {"Delete Duplicates after the original left", deleteDuplicatesAfterTheOriginalLeft},
    };
    for (const auto& [name, row] : rows) EXPECT_EQ(row(*this), "") << name;
}

}  // namespace
}  // namespace kelvane::KBBrowser
