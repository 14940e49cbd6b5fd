// Writes into a folder of a bound store while that folder is deleted, renamed or moved, with the
// real pass body, the real import and real directories: afterwards every file lies where its
// folder's row says, no folder comes back from a directory that should have gone, and a write
// refused says why.
#include "tests/Kelvane/folders/ReconcileFixture.h"

#include "KelvaneCore/storeerrors/KBStoreError.h"

#include <gtest/gtest.h>

#include <map>
#include <set>

namespace fs = std::filesystem;

namespace kelvane::testing {
namespace {

struct FolderRemovalWrites : ReconcileTest {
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
            if (entry.is_regular_file()) found.insert(fs::relative(entry.path(), docs).generic_string());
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

}  // namespace
}  // namespace kelvane::testing
