// Writes into a folder of a bound store while that folder is deleted, renamed or moved, with the
// real pass body, the real import and real directories: afterwards every file lies where its
// folder's row says, no folder comes back from a directory that should have gone, and a write
// refused says why.
#include "tests/Kelvane/folders/ReconcileFixture.h"

#include "KelvaneCore/storeerrors/KBStoreError.h"

#include <gtest/gtest.h>

#include <array>
#include <atomic>
#include <functional>
#include <map>
#include <set>
#include <thread>

namespace fs = std::filesystem;

namespace kelvane::testing {
namespace {

struct FolderRemovalWrites : ReconcileTest {
    std::vector<fs::path> trashed;
    void SetUp() override {
        ReconcileTest::SetUp();
        KnowledgeBaseManager::DocumentServices services;
        services.folders = watcher.get();
        services.analyzeDocument = [this](const std::string& id, const std::string&) { note(id); };
        services.trash = [this](const fs::path& file) -> std::optional<std::string> {
            trashed.push_back(file);
            fs::remove(file);
            return std::nullopt;
        };
        manager->useDocumentServices(services);
        // The window's store: its moves take the folders it shows.
        manager->selectProject(storeA);
        serve();
    }
    std::map<std::string, KBFolder> foldersByName() {
        std::map<std::string, KBFolder> byName;
        for (const auto& f : store.listFolders(storeA)) byName[f.name] = f;
        return byName;
    }
    std::set<std::string> filesBelow(const fs::path& directory) {
        std::set<std::string> found;
        std::error_code ec;
        if (!fs::exists(directory, ec)) return found;
        for (const auto& entry : fs::recursive_directory_iterator(directory))
            if (entry.is_regular_file()) found.insert(entry.path().lexically_relative(docs).generic_string());
        return found;
    }
};

// A drop onto a folder whose deletion has begun puts nothing into its directory and says why;
// a deletion asked for just after a drop waits for the drop's files, which go with the folder.
TEST_F(FolderRemovalWrites, ADropIntoAFolderBeingDeletedLeavesNothingInItsDirectory) {
    put(docs / "Keep" / "kept.txt", "A letter that stays where it is.");
    bind();
    struct Row {
        const char* name;
        bool deletionFirst;
    };
    const Row rows[] = {
        {"the deletion began before the drop", true},
        {"the deletion asked for right after the drop", false},
    };
    int round = 0;
    for (const auto& row : rows) {
        SCOPED_TRACE(row.name);
        ++round;
        const std::string name = "Box " + std::to_string(round);
        fs::create_directories(docs / name);
        pass();
        const auto box = foldersByName()[name];
        ASSERT_FALSE(box.id.empty());
        const fs::path dropped = u / "picked" / ("letter " + std::to_string(round) + ".txt");
        put(dropped, "Letter number " + std::to_string(round) + " about the roof repair.");
        if (row.deletionFirst) {
            {
                auto closing = manager->closeFolder(storeA, box.id, true);
                manager->ingest({dropped}, storeA, box.id, {}, {}, nullptr);
                serve();
                EXPECT_EQ(filesBelow(docs / name), std::set<std::string>{})
                    << "the drop was copied into the directory of a folder being deleted";
                EXPECT_EQ(manager->lastError().value_or(""), KnowledgeBaseStore::folderGone().what());
            }
            manager->deleteFolderRecursive(box);
        } else {
            manager->ingest({dropped}, storeA, box.id, {}, {}, nullptr);
            manager->deleteFolderRecursive(box);
        }
        serve();
        pass();
        pass();
        const auto after = foldersByName();
        EXPECT_FALSE(after.count(name)) << "the folder came back from its directory";
        EXPECT_FALSE(fs::exists(docs / name)) << "the deleted folder's directory stayed";
        for (const auto& d : documents())
            EXPECT_NE(d.filename, dropped.filename().string()) << "the drop outlived the folder it went into";
        EXPECT_EQ(filesBelow(docs), std::set<std::string>{"Keep/kept.txt"});
    }
}

// A folder deleted with its contents takes its directory along only as far as the directory
// holds what the store knew at that moment: a file that arrived after the last pass, a link or
// a hidden file stays on disk, with the directories leading to it, and is never put in the Trash.
TEST_F(FolderRemovalWrites, ADeletedFoldersDirectoryGoesOnlyWithWhatTheStoreKnew) {
    struct Row {
        const char* name;
        std::function<void(const fs::path& directory)> afterPass;
        std::set<std::string> left;  //!< below the bound folder, besides the kept letter
    };
    const Row rows[] = {
        {"only documents and empty directories",
         [](const fs::path& directory) { fs::create_directories(directory / "Empty" / "Deeper"); },
         {}},
        {"a file that arrived after the last pass",
         [&](const fs::path& directory) { put(directory / "Inner" / "new.txt", "Arrived just now."); },
         {"Box 2/Inner/new.txt"}},
        {"a hidden file the walk passes over",
         [&](const fs::path& directory) { put(directory / ".notes", "Mine."); },
         {"Box 3/.notes"}},
        {"a link to a file outside",
         [&](const fs::path& directory) {
             put(u / "outside.txt", "Outside the folder.");
             fs::create_symlink(u / "outside.txt", directory / "link.txt");
         },
         {"Box 4/link.txt"}},
    };
    put(docs / "Keep" / "kept.txt", "A letter that stays where it is.");
    bind();
    std::set<std::string> left{"Keep/kept.txt"};
    int round = 0;
    for (const auto& row : rows) {
        SCOPED_TRACE(row.name);
        ++round;
        const std::string name = "Box " + std::to_string(round);
        put(docs / name / "a.txt", "The first letter of box " + std::to_string(round) + ".");
        put(docs / name / "Inner" / "b.txt", "The second letter of box " + std::to_string(round) + ".");
        pass();
        const auto box = foldersByName()[name];
        ASSERT_FALSE(box.id.empty());
        row.afterPass(docs / name);
        trashed.clear();
        manager->deleteFolderRecursive(box);
        serve();
        left.insert(row.left.begin(), row.left.end());
        std::set<std::string> found;
        for (auto it = fs::recursive_directory_iterator(docs); it != fs::recursive_directory_iterator(); ++it)
            if (!it->is_directory() || it->is_symlink())
                found.insert(it->path().lexically_relative(docs).generic_string());
        EXPECT_EQ(found, left);
        EXPECT_EQ(fs::exists(docs / name), !row.left.empty());
        for (const auto& file : trashed) {
            const std::string relative = file.lexically_relative(docs).generic_string();
            EXPECT_TRUE(relative == name + "/a.txt" || relative == name + "/Inner/b.txt")
                << relative << " went to the Trash though the store never took it in";
        }
        EXPECT_EQ(trashed.size(), 2u);
        for (const auto& d : documents()) EXPECT_NE(d.folderId, box.id);
    }
}

// A pass that read the folder before a folder was deleted, renamed or moved in the window makes
// none of it again from what it read: no folder of the old name (under a new id) comes back, with
// or without documents, and the changed folder keeps its id; the passes after it agree.
TEST_F(FolderRemovalWrites, APassThatReadTheDiskBeforeAFolderChangedMakesNoneOfItAgain) {
    enum class Change { deletion, rename, move };
    struct Row {
        const char* name;
        Change change;
        //! The round's folders afterwards, as paths of names ("#" stands for the round).
        std::set<std::string> folders;
        std::size_t documents;
    };
    const Row rows[] = {
        {"deleted with its contents", Change::deletion, {"Keep #"}, 1},
        {"renamed", Change::rename, {"Keep #", "Crate #", "Crate #/Inner"}, 3},
        {"moved into another folder", Change::move, {"Keep #", "Keep #/Box #", "Keep #/Box #/Inner"}, 3},
    };
    const auto paths = [&] {
        const auto folders = store.listFolders(storeA);
        std::map<std::string, const KBFolder*> byId;
        for (const auto& f : folders) byId[f.id] = &f;
        std::set<std::string> out;
        for (const auto& f : folders) {
            std::string path = f.name;
            std::set<std::string> seen{f.id};
            for (auto parent = f.parentId; parent && byId.count(*parent) && seen.insert(*parent).second;
                 parent = byId[*parent]->parentId)
                path = byId[*parent]->name + "/" + path;
            out.insert(path);
        }
        return out;
    };
    bind();
    std::set<std::string> expected;
    std::size_t expectedDocuments = 0;
    int round = 0;
    for (const auto& row : rows) {
        SCOPED_TRACE(row.name);
        const std::string n = std::to_string(++round);
        put(docs / ("Keep " + n) / "kept.txt", "A letter that stays where it is, round " + n + ".");
        put(docs / ("Box " + n) / "a.txt", "The first letter in box " + n + ".");
        put(docs / ("Box " + n) / "Inner" / "b.txt", "The second letter in box " + n + ".");
        pass();
        auto byName = foldersByName();
        ASSERT_TRUE(byName.count("Box " + n) && byName.count("Keep " + n));
        const KBFolder box = byName["Box " + n], keep = byName["Keep " + n];
        manager->refresh();
        serve();
        // Between the pass's walk and its folder rows the window changes the folder.
        bool changed = false;
        duringPass = [&](const std::string&) {
            if (changed) return;
            changed = true;
            switch (row.change) {
                case Change::deletion: manager->deleteFolderRecursive(box); break;
                case Change::rename: manager->updateFolder(box, "Crate " + n, box.icon, box.colorHex); break;
                case Change::move: manager->moveFolder(box.id, keep.id); break;
            }
            while (manager->runningTasks() > 0) std::this_thread::yield();
        };
        pass();
        duringPass = [](const std::string&) {};
        ASSERT_TRUE(changed);
        for (auto path : row.folders) {
            for (auto at = path.find('#'); at != std::string::npos; at = path.find('#')) path.replace(at, 1, n);
            expected.insert(path);
        }
        expectedDocuments += row.documents;
        EXPECT_EQ(paths(), expected) << "the pass made a folder of what it read before the change";
        pass();
        pass();
        EXPECT_EQ(paths(), expected);
        std::set<std::string> ids;
        for (const auto& f : store.listFolders(storeA)) ids.insert(f.id);
        if (row.change != Change::deletion) {
            EXPECT_TRUE(ids.count(box.id)) << "the changed folder got a new id";
        }
        for (const auto& d : documents())
            if (d.folderId) {
                EXPECT_TRUE(ids.count(*d.folderId)) << d.filename << " lies in a folder that is not there";
            }
        EXPECT_EQ(documents().size(), expectedDocuments);
    }
}

// A directory renamed on disk is still its folder until the next pass says so by name: a move
// or a drop into that folder just after the rename lands in the directory under its new name,
// and the pass keeps one folder, the same one, under the new name.
TEST_F(FolderRemovalWrites, AWriteJustAfterADirectoryWasRenamedOnDiskLandsUnderItsNewName) {
    enum class Write { move, drop };
    struct Row {
        const char* name;
        Write write;
        std::string before, after;  //!< the folder's directory, below the bound folder
        std::string renamedFrom, renamedTo;
    };
    const Row rows[] = {
        {"a move into a renamed folder", Write::move, "Letters", "Post", "Letters", "Post"},
        {"a drop onto a renamed folder", Write::drop, "Bills", "Invoices", "Bills", "Invoices"},
        {"a move into a folder whose parent was renamed", Write::move, "Outer/Inner", "Outside/Inner", "Outer",
         "Outside"},
    };
    bind();
    int round = 0;
    for (const auto& row : rows) {
        SCOPED_TRACE(row.name);
        ++round;
        const std::string leaf = fs::path(row.before).filename().string();
        put(docs / row.before / "first.txt", "The first letter of " + leaf + ".");
        const std::string file = "letter " + std::to_string(round) + ".txt";
        const std::string text = "Letter number " + std::to_string(round) + " about the garden fence.";
        // Moved from the top of the folder, or dropped from outside it.
        put((row.write == Write::move ? docs : u / "picked") / file, text);
        if (row.write == Write::drop) put(docs / "already.txt", "A letter the pass takes in first.");
        pass();
        const auto target = foldersByName()[leaf];
        ASSERT_FALSE(target.id.empty());
        const auto document = named(row.write == Write::move ? file : "already.txt");
        ASSERT_TRUE(document);
        manager->refresh();
        serve();
        fs::rename(docs / row.renamedFrom, docs / row.renamedTo);
        if (row.write == Write::move) {
            manager->moveDocument(document->id, target.id);
        } else {
            manager->ingest({u / "picked" / file}, storeA, target.id, {}, {}, nullptr);
        }
        serve();
        EXPECT_TRUE(fs::exists(docs / row.after / file))
            << "not written under the directory's new name " << manager->lastError().value_or("");
        EXPECT_FALSE(fs::exists(docs / row.renamedFrom)) << "the old name was made again";
        pass();
        pass();
        const auto after = foldersByName();
        const std::string newLeaf = fs::path(row.after).filename().string();
        ASSERT_TRUE(after.count(newLeaf));
        EXPECT_EQ(after.at(newLeaf).id, target.id) << "the renamed directory became another folder";
        EXPECT_FALSE(after.count(fs::path(row.renamedFrom).filename().string()))
            << "a second folder of the old name appeared";
        const auto moved = named(file);
        ASSERT_TRUE(moved);
        EXPECT_EQ(moved->folderId, target.id);
        EXPECT_EQ(moved->sourcePath, (docs / row.after / file).string());
    }
}

// A drop into a folder that waits in the queue behind a long import holds no turn of that
// folder: its deletion, rename or move in the window goes on at once. When the drop's batch
// starts it meets the folder as it is then: deleted, the batch takes nothing in and says why for
// each file, and nothing of the drop stays on disk; renamed or moved, the drop's documents lie in
// it under its new name or place, each once, with their files in its directory.
TEST_F(FolderRemovalWrites, AFolderChangesAtOnceWhileADropIntoItWaitsInTheQueue) {
    enum class Change { deletion, rename, move };
    struct Row {
        const char* name;
        bool bound;
        Change change;
    };
    const Row rows[] = {
        {"a bound folder deleted with its contents", true, Change::deletion},
        {"a bound folder renamed", true, Change::rename},
        {"a bound folder moved into another", true, Change::move},
        {"a folder of a plain store deleted with its contents", false, Change::deletion},
        {"a folder of a plain store renamed", false, Change::rename},
        {"a folder of a plain store moved into another", false, Change::move},
    };
    // The long import waits at its first file while the import is paused.
    KnowledgeBaseManager::BatchServices batch;
    batch.loadEmbeddingModel = [] {};
    batch.analyzeDocument = [this](const std::string& id, const std::string&) { note(id); };
    batch.suggestTags = [](const KBDocument&) {};
    batch.notifyImport = [](const std::string&) {};
    batch.sleep = [](std::chrono::milliseconds, std::stop_token) {
        std::this_thread::sleep_for(std::chrono::milliseconds(2));
    };
    manager->useBatchServices(batch);
    bind();
    // Serves both main executors until `done`, or gives up after a while: false.
    const auto serveUntil = [&](const std::function<bool()>& done) {
        const auto deadline = std::chrono::steady_clock::now() + std::chrono::seconds(20);
        while (!done()) {
            if (std::chrono::steady_clock::now() > deadline) return false;
            main.drain();
            MainExecutor::shared().drain();
            std::this_thread::sleep_for(std::chrono::milliseconds(1));
        }
        return true;
    };
    int round = 0;
    for (const auto& row : rows) {
        SCOPED_TRACE(row.name);
        const std::string n = std::to_string(++round);
        const std::string projectId = row.bound ? storeA : storeB;
        manager->selectProject(projectId);
        const auto folderNamed = [&](const std::string& name) -> std::optional<KBFolder> {
            for (const auto& f : store.listFolders(projectId))
                if (f.name == name) return f;
            return std::nullopt;
        };
        const std::string boxName = "Box " + n, keepName = "Keep " + n;
        if (row.bound) {
            fs::create_directories(docs / boxName);
            fs::create_directories(docs / keepName);
            pass();
        } else {
            for (const auto& name : {boxName, keepName})
                store.createFolder(projectId, std::nullopt, *givenname::found(name, givenname::NameKind::folder),
                                   KnowledgeBaseStore::makeUUID(), std::chrono::system_clock::now(), std::nullopt,
                                   std::nullopt, {}, std::nullopt);
        }
        manager->refresh();
        serve();
        const auto box = folderNamed(boxName), keep = folderNamed(keepName);
        ASSERT_TRUE(box && keep);

        manager->togglePause();
        put(u / "long" / ("long " + n + ".txt"), "The long import of round " + n + ".");
        manager->ingest({u / "long" / ("long " + n + ".txt")}, storeB, std::nullopt, {}, {}, nullptr);
        ASSERT_TRUE(manager->isIndexing());
        const std::string letter = "letter " + n + ".txt", inner = "inner " + n + ".txt";
        put(u / "picked" / letter, "Letter number " + n + " about the roof repair.");
        put(u / "picked" / ("Papers " + n) / inner, "Paper number " + n + " about the garden fence.");
        std::optional<std::array<int, 3>> counts;
        manager->ingest({u / "picked" / letter, u / "picked" / ("Papers " + n)}, projectId, box->id, {}, {},
                        [&](int added, int replaced, int skipped) {
                            counts = {added, replaced, skipped};
                        });
        ASSERT_FALSE(counts) << "the drop did not wait in the queue";
        const auto papers = folderNamed("Papers " + n);
        ASSERT_TRUE(papers);

        std::function<bool()> changed;
        switch (row.change) {
            case Change::deletion:
                manager->deleteFolderRecursive(*box);
                changed = [&] { return !folderNamed(boxName) && !folderNamed("Papers " + n); };
                break;
            case Change::rename:
                manager->updateFolder(*box, "Crate " + n, box->icon, box->colorHex);
                changed = [&] {
                    const auto now = folderNamed("Crate " + n);
                    return now && (!row.bound || fs::exists(docs / ("Crate " + n)));
                };
                break;
            case Change::move:
                manager->moveFolder(box->id, keep->id);
                changed = [&] {
                    const auto now = folderNamed(boxName);
                    return now && now->parentId == keep->id && (!row.bound || fs::exists(docs / keepName / boxName));
                };
                break;
        }
        EXPECT_TRUE(serveUntil(changed)) << "the change waited for the drop queued behind the long import";
        EXPECT_FALSE(counts) << "the queued drop ran before the long import";

        manager->togglePause();
        ASSERT_TRUE(serveUntil([&] { return counts && !manager->isIndexing() && manager->runningTasks() == 0; }));
        ASSERT_TRUE(serveUntil(changed));
        serve();
        if (row.bound) {
            pass();
            pass();
        }
        std::map<std::string, int> dropped;
        for (const auto& d : store.listDocuments(projectId, KBSourceType::document))
            if (d.filename == letter || d.filename == inner) {
                ++dropped[d.filename];
                if (row.change == Change::deletion) continue;
                EXPECT_EQ(d.folderId, d.filename == letter ? box->id : papers->id) << d.filename;
                if (!row.bound) continue;
                const fs::path directory =
                    row.change == Change::rename ? docs / ("Crate " + n) : docs / keepName / boxName;
                const fs::path expected =
                    d.filename == letter ? directory / letter : directory / ("Papers " + n) / inner;
                EXPECT_EQ(d.sourcePath, expected.string()) << d.filename;
                EXPECT_TRUE(fs::exists(expected)) << expected;
            }
        if (row.change == Change::deletion) {
            EXPECT_EQ(dropped, (std::map<std::string, int>{})) << "the drop outlived the folder it went into";
            EXPECT_EQ(*counts, (std::array<int, 3>{0, 0, 0}));
            const std::string error = manager->lastError().value_or("");
            const std::string gone = KnowledgeBaseStore::folderGone().what();
            EXPECT_EQ(error, "2 files could not be imported: \"" + letter + "\" (" + gone + "); \"" + inner + "\" (" +
                                 gone + ")");
            EXPECT_FALSE(folderNamed(boxName)) << "the folder came back";
            EXPECT_FALSE(folderNamed("Papers " + n)) << "the dropped folder came back";
            if (row.bound) {
                EXPECT_FALSE(fs::exists(docs / boxName)) << "the deleted folder's directory stayed";
                EXPECT_EQ(filesBelow(docs / keepName), std::set<std::string>{});
            }
        } else {
            EXPECT_EQ(dropped, (std::map<std::string, int>{{letter, 1}, {inner, 1}}));
            EXPECT_EQ(*counts, (std::array<int, 3>{2, 0, 0}));
            if (row.bound) {
                EXPECT_FALSE(fs::exists(docs / boxName)) << "the folder's old directory came back";
                EXPECT_FALSE(row.change == Change::rename && folderNamed(boxName))
                    << "a folder of the old name came back";
            }
        }
        // The long import's document is its own store's, once.
        int longs = 0;
        for (const auto& d : store.listDocuments(storeB, KBSourceType::document))
            longs += d.filename == "long " + n + ".txt";
        EXPECT_EQ(longs, 1);
    }
}

// A queued drop whose batch starts while its folder is being renamed waits for the rename and
// then takes its files in, in the folder's new directory: a rename is no reason to refuse them.
TEST_F(FolderRemovalWrites, AQueuedDropStartingDuringARenameOfItsFolderWaitsForIt) {
    std::atomic<int> starts{0};
    KnowledgeBaseManager::BatchServices batch;
    batch.loadEmbeddingModel = [&] { ++starts; };
    batch.analyzeDocument = [this](const std::string& id, const std::string&) { note(id); };
    batch.suggestTags = [](const KBDocument&) {};
    batch.notifyImport = [](const std::string&) {};
    batch.sleep = [](std::chrono::milliseconds, std::stop_token) {
        std::this_thread::sleep_for(std::chrono::milliseconds(2));
    };
    manager->useBatchServices(batch);
    fs::create_directories(docs / "Box");
    bind();
    pass();
    const auto box = foldersByName()["Box"];
    ASSERT_FALSE(box.id.empty());
    manager->togglePause();
    put(u / "long.txt", "The long import.");
    manager->ingest({u / "long.txt"}, storeB, std::nullopt, {}, {}, nullptr);
    put(u / "picked" / "letter.txt", "A letter about the roof repair.");
    std::optional<std::array<int, 3>> counts;
    manager->ingest({u / "picked" / "letter.txt"}, storeA, box.id, {}, {}, [&](int added, int replaced, int skipped) {
        counts = {added, replaced, skipped};
    });
    ASSERT_FALSE(counts) << "the drop did not wait in the queue";
    const auto serveUntil = [&](const std::function<bool()>& done) {
        const auto deadline = std::chrono::steady_clock::now() + std::chrono::seconds(20);
        while (!done()) {
            if (std::chrono::steady_clock::now() > deadline) return false;
            main.drain();
            MainExecutor::shared().drain();
            std::this_thread::sleep_for(std::chrono::milliseconds(1));
        }
        return true;
    };
    {
        // The rename, as the window makes it: its directory moves while the folder is closed.
        auto renaming = manager->closeFolder(storeA, box.id, true, KnowledgeBaseManager::FolderClosing::change);
        manager->togglePause();
        ASSERT_TRUE(serveUntil([&] { return starts >= 2; })) << "the queued drop did not start";
        std::this_thread::sleep_for(std::chrono::milliseconds(200));
        main.drain();
        MainExecutor::shared().drain();
        EXPECT_FALSE(counts) << "the drop went on while its folder was being renamed";
        fs::rename(docs / "Box", docs / "Crate");
        KBFolder renamed = box;
        renamed.name = "Crate";
        store.createFolder(storeA, renamed.parentId, *givenname::found("Crate", givenname::NameKind::folder), box.id,
                           box.createdAt, box.icon, box.colorHex, box.tagIds, box.notes);
    }
    ASSERT_TRUE(serveUntil([&] { return counts && !manager->isIndexing() && manager->runningTasks() == 0; }));
    serve();
    EXPECT_EQ(*counts, (std::array<int, 3>{1, 0, 0})) << manager->lastError().value_or("");
    const auto letter = named("letter.txt");
    ASSERT_TRUE(letter);
    EXPECT_EQ(letter->folderId, box.id);
    EXPECT_EQ(letter->sourcePath, (docs / "Crate" / "letter.txt").string());
    pass();
    pass();
    EXPECT_EQ(filesBelow(docs), std::set<std::string>{"Crate/letter.txt"});
    int letters = 0;
    for (const auto& d : documents()) letters += d.filename == "letter.txt";
    EXPECT_EQ(letters, 1);
}

}  // namespace
}  // namespace kelvane::testing
