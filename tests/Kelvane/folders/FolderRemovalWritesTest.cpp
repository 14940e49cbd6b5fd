// Writes into a folder of a bound store while that folder is deleted, renamed or moved, with the
// real pass body, the real import and real directories: afterwards every file lies where its
// folder's row says, no folder comes back from a directory that should have gone, and a write
// refused says why.
#include "tests/Kelvane/folders/ReconcileFixture.h"

#include "KelvaneCore/storeerrors/KBStoreError.h"

#include <gtest/gtest.h>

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

}  // namespace
}  // namespace kelvane::testing
