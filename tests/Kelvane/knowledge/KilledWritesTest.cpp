// What a killed run's writes leave: each start removes its own half-written files (staged
// copies on their way in, temporary switch notes) in the data folder and in a bound folder,
// and nothing else: not the user's files, not what a write of this run is making now, not
// what a switch note still names. An activation in a bound store writes only the folder's file.
#include "tests/Kelvane/knowledge/BoundFolders.h"
#include "tests/support/StoredNames.h"
#include "tests/Kelvane/knowledge/ManagerFixture.h"

#include <gtest/gtest.h>

#include <fstream>

namespace kelvane::testing {
namespace {

namespace fs = std::filesystem;

const std::string uuid = "0F1E2D3C-4B5A-4978-8695-A4B3C2D1E0F9";

struct Leftover {
    std::string path;
    bool ofAnEarlierRun;
    bool swept;
};

std::vector<Leftover> leftovers() {
    return {
        {".switches/1234.switch.tmp-81923", true, true},
        {"ab/.ab12.txt.incoming-" + uuid, true, true},
        {"ab/.ab12.txt.incoming-" + uuid + ".tmp-4471", true, true},
        {"Letters/.Letter 2.pdf.incoming-" + uuid, true, true},
        {"ab/.ab12.txt.incoming-" + uuid, false, false},
        {"ab/.ab12.txt.previous-" + uuid, true, false},
        {"ab/ab12.txt", true, false},
        {".notes.incoming-kept", true, false},
        {"Letters/x.switch.tmp-12", true, false},
        {"Letters/Letter.pdf.incoming-" + uuid, true, false},
    };
}

void lay(const fs::path& root, const Leftover& l, int n) {
    fs::path file = root / l.path;
    // The same name twice in the table: this run's one lies beside it.
    if (!l.ofAnEarlierRun) file = root / "now" / l.path;
    fs::create_directories(file.parent_path());
    std::ofstream(file) << "content " << n;
    const auto now = fs::file_time_type::clock::now();
    fs::last_write_time(file, l.ofAnEarlierRun ? now - std::chrono::hours(2) : now + std::chrono::hours(1));
}

bool there(const fs::path& root, const Leftover& l) {
    return fs::exists(l.ofAnEarlierRun ? root / l.path : root / "now" / l.path);
}

struct KilledWrites : ManagerFixture {};

TEST_F(KilledWrites, EachStartSweepsOnlyWhatAKilledWriteOfOursLeft) {
    const fs::path area = files.storedFilesDirectory();
    const fs::path bound = home.path() / "Box";
    int n = 0;
    for (const auto& l : leftovers()) {
        lay(area, l, ++n);
        lay(bound, l, ++n);
    }
    startManager();
    EXPECT_EQ(StoredFiles::sweepKilledWrites(bound), 4);
    for (const auto& l : leftovers()) {
        EXPECT_EQ(there(area, l), !l.swept) << "data folder: " << l.path;
        EXPECT_EQ(there(bound, l), !l.swept) << "bound folder: " << l.path;
    }
}

TEST_F(KilledWrites, AnActivationInABoundStoreWritesOnlyTheFolderFile) {
    BoundFolders watcher;
    const fs::path folder = home.path() / "Box";
    fs::create_directories(folder);
    store.createProject(storeB, kelvane::testing::storeName("Bound"));
    watcher.bound[storeB] = folder;
    startManager();
    KnowledgeBaseManager::DocumentServices services;
    services.folders = &watcher;
    manager->useDocumentServices(services);
    const std::string id = std::get<0>(blocking([&] {
        return manager->ingestData("note.txt", "text/plain", "The first words of the note.", storeB,
                                   VersionConflictChoice::version, true);
    }));
    const auto fileOf = [&] { return fs::path(*store.document(id)->sourcePath); };
    ASSERT_EQ(readFile(fileOf()), "The first words of the note.");
    for (const std::string text : {"The second words of the note.", "The third words of the note."}) {
        const fs::path incoming = home.path() / "incoming.txt";
        std::ofstream(incoming, std::ios::trunc) << text;
        ASSERT_EQ(blocking([&] { return manager->applyExternalEdit(id, incoming, VersionConflictChoice::version); }),
                  std::nullopt);
    }
    for (const std::string wanted : {"The first words of the note.", "The third words of the note."}) {
        std::optional<KBDocumentVersion> version;
        for (const auto& v : store.versions(id))
            if (!v.isActive && v.byteSize == static_cast<std::int64_t>(wanted.size()) &&
                readFile(files.shardDirectory(id) / StoredFiles::versionFileName(id, v.id, "txt")) == wanted)
                version = v;
        ASSERT_TRUE(version) << wanted;
        blocking([&] {
            manager->activateVersion(*version, *store.document(id));
            return 0;
        });
        EXPECT_EQ(readFile(fileOf()), wanted);
        // The active content lies in the folder alone: the data folder keeps the versions.
        EXPECT_EQ(files.storedFile(id, false), std::nullopt) << wanted;
        std::set<std::string> kept;
        for (const auto& entry : fs::directory_iterator(files.shardDirectory(id)))
            if (!entry.path().filename().string().starts_with(".")) kept.insert(entry.path().filename().string());
        std::set<std::string> rows;
        for (const auto& v : store.versions(id))
            if (!v.isActive) rows.insert(StoredFiles::versionFileName(id, v.id, "txt"));
        EXPECT_EQ(kept, rows) << wanted;
    }
}

}  // namespace
}  // namespace kelvane::testing
