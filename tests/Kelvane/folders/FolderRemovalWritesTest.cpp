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

}  // namespace
}  // namespace kelvane::testing
