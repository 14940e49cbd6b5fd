// Folder paths and rows of a bound store, and the mirroring of the folder's directory tree
// into the store's folders, on real folders and the real store.
#include "tests/Kelvane/folders/FolderFixture.h"
#include "tests/support/StoredNames.h"

#include <gtest/gtest.h>

namespace fs = std::filesystem;

namespace kelvane::testing {
namespace {

// Builds a row in memory only, nothing is written to the store. That lets the tests hand rowsOf
// and diskURL parents that are missing or form a loop. A parent of nullopt means a folder at the
// top.
KBFolder folder(const std::string& id, const std::string& name, std::optional<std::string> parent = std::nullopt) {
    KBFolder f;
    f.id = id;
    f.projectId = storeA;
    f.name = name;
    f.parentId = std::move(parent);
    return f;
}

using FolderRowsTest = FolderFixture;

// The rows go straight into rowsOf, so neither a watcher nor stored folders are involved. Only
// directories are made on disk: the looked-up files do not exist, and the lookup has to work from
// their paths alone.
TEST_F(FolderRowsTest, FileLookupInTheRows) {
    const fs::path root = u / "Store";
    fs::create_directories(root / "Invoices" / "2024");
    fs::create_directories(u / "outside");
    // Leads from outside back into the folder, so outside/link/s.pdf is really
    // Store/Invoices/s.pdf and must resolve to i1.
    fs::create_directory_symlink(root / "Invoices", u / "outside" / "link");
    // The order of the list matters: "old" and "new" share the name Dup at the top, and the later
    // one has to win. The two accented names are spelled differently here than in the looked-up
    // paths, one precomposed and one combining, so a plain byte comparison would find neither.
    const auto rows = ProjectFolderWatcher::rowsOf(
        root, {folder("i1", "Invoices"), folder("i2", "2024", "i1"), folder("o1", "Other"), folder("old", "Dup"),
               folder("new", "Dup"), folder("cafe", "Caf\u00e9"), folder("cafe2", "Cafe\u0301s")});
    struct Case {
        // nullopt stands for a file directly in the root as well as for one that lies outside it
        // or in a directory without a row; the lookup does not tell these apart.
        fs::path file;
        std::optional<std::string> expected;
    };
    // Store2 begins with the same letters as Store, so the root has to be matched by whole path
    // components and not as a text prefix. Invoices/../z.pdf names a file in the root, so it must
    // not be counted to Invoices.
    const std::vector<Case> cases = {
        {root / "Invoices" / "2024" / "x.pdf", "i2"},
        {root / "Invoices" / "y.pdf", "i1"},
        {root / "z.pdf", std::nullopt},
        {root / "Missing" / "w.pdf", std::nullopt},
        {u / "Store2" / "Invoices" / "v.pdf", std::nullopt},
        {u / "outside" / "link" / "s.pdf", "i1"},  // through a symbolic link into the folder
        {root / "Dup" / "d.pdf", "new"},           // the later of two same-name siblings
        {root / "Invoices" / ".." / "z.pdf", std::nullopt},
        // Precomposed and combining accents name the same folder.
        {root / "Cafe\u0301" / "c.pdf", "cafe"},
        {root / "Caf\u00e9s" / "c.pdf", "cafe2"},
    };
    for (const auto& c : cases) EXPECT_EQ(rows.folderId(c.file), c.expected) << c.file;
}

// Walking up the parents has to end for each row, even if a parent is unknown or the walk comes
// back to where it began.
TEST_F(FolderRowsTest, PathsOfBrokenAndLoopingParents) {
    const fs::path root = u / "Store";
    fs::create_directories(root);
    // A parent that no longer exists, and two folders that are each other's parent.
    const auto rows = ProjectFolderWatcher::rowsOf(
        root, {folder("lost", "Lost", "gone"), folder("a", "A", "b"), folder("b", "B", "a")});
    // With its parent unknown, the folder is treated as lying at the top, so its key is its bare
    // name.
    EXPECT_EQ(rows.folderIds.at("Lost"), "lost");
    // Three entries mean that the loop between a and b ended and that both rows kept a path of
    // their own. Which paths they get is left open.
    EXPECT_EQ(rows.folderIds.size(), 3u);
    // The root is kept in resolved form, so the expected value is resolved too; the plain path
    // could differ if the test directory is itself reached through a link.
    EXPECT_EQ(rows.root, fs::weakly_canonical(root));
}

TEST_F(FolderRowsTest, HeldFolderAndDiskLocations) {
    start();
    const fs::path root = u / "Store";
    fs::create_directories(root);
    // Until a folder is set for the store, all three lookups answer nullopt instead of an empty
    // path or empty rows.
    EXPECT_EQ(watcher->folderURL(storeA), std::nullopt);
    EXPECT_EQ(watcher->ordnerzeilen(storeA), std::nullopt);
    EXPECT_EQ(watcher->diskURL(folder("x", "X"), {}), std::nullopt);

    watcher->setFolder(root, storeA);
    serve();
    EXPECT_EQ(watcher->folderURL(storeA), root);
    // Only the row is made, no Invoices directory exists. The lookup below still finds i1, because
    // the rows come from the store and not from the disk.
    store.createFolder(storeA, std::nullopt, kelvane::testing::folderName("Invoices"), "i1",
                       std::chrono::system_clock::now(), std::nullopt, std::nullopt, {}, std::nullopt);
    auto rows = watcher->ordnerzeilen(storeA);
    ASSERT_TRUE(rows);
    EXPECT_EQ(rows->folderId(root / "Invoices" / "a.pdf"), "i1");

    // Seventy levels: the location keeps the 64 nearest ancestors below the folder.
    std::vector<KBFolder> chain;
    // f0 has no parent and each later folder has the one before it, so f69 has 69 ancestors, more
    // than the location keeps.
    for (int level = 0; level < 70; ++level)
        chain.push_back(folder("f" + std::to_string(level), "L" + std::to_string(level),
                               level ? std::optional("f" + std::to_string(level - 1)) : std::nullopt));
    fs::path expected = root;
    // Starts at 5: L69 itself and its 64 nearest ancestors, L5 to L68, make 65 components. L0 to
    // L4 are cut off, and L5 is placed directly below the root.
    for (int level = 70 - 65; level < 70; ++level) expected /= "L" + std::to_string(level);
    EXPECT_EQ(watcher->diskURL(chain.back(), chain), expected);
    // A parent that is not in the list ends the walk, so the folder is located directly below the
    // root.
    EXPECT_EQ(watcher->diskURL(folder("lost", "Lost", "gone"), chain), root / "Lost");
}

// Binds storeA to a real directory and runs the mirroring step by direct calls. The initialiser of
// root reads u while the object is built, so u must have its value by then and not only after
// SetUp.
struct SyncFoldersTest : FolderFixture {
    fs::path root = u / "Store";
    void SetUp() override {
        FolderFixture::SetUp();
        fs::create_directories(root);
        start();
        watcher->setFolder(root, storeA);
        serve();
    }
    // Scans the disk anew on each call, so a test changes directories and document sources first
    // and then calls this once to see the effect.
    void sync() { watcher->syncFolders(storeA, root, scanFolder(root).files); }
    //! Relative paths of the store's folders, by walking their parents.
    std::set<std::string> tree() {
        // Each path has one id here, so two siblings of the same name would show as one entry; a
        // check on the number of rows has to read listFolders.
        const auto rows = ProjectFolderWatcher::rowsOf(root, store.listFolders(storeA));
        std::set<std::string> out;
        for (const auto& [path, id] : rows.folderIds) out.insert(path.string());
        return out;
    }
    // Stores a document that claims this file as its source. The file itself is not needed, which
    // allows sources at places that were never made.
    std::string sourced(const fs::path& file) {
        const std::string id = document(storeA, file.filename().string());
        store.setDocumentSource(id, file.string(), 1);
        return id;
    }
    // nullopt means a document at the top, but also an id that is not in the store.
    std::optional<std::string> folderOf(const std::string& docId) {
        for (const auto& d : store.listDocuments(storeA, KBSourceType::document))
            if (d.id == docId) return d.folderId;
        return std::nullopt;
    }
    // Reads the rows afresh, so an id taken before a pass can be compared with the one found after
    // it. The path is relative to the root, such as Invoices/2024.
    std::optional<std::string> idOf(const std::string& path) {
        const auto rows = ProjectFolderWatcher::rowsOf(root, store.listFolders(storeA));
        auto it = rows.folderIds.find(path);
        if (it == rows.folderIds.end()) return std::nullopt;
        return it->second;
    }
};

TEST_F(SyncFoldersTest, WantedDirectoriesBecomeAChain) {
    writeFile(root / "Invoices" / "2024" / "Q1" / "a.pdf", "a");
    writeFile(root / "top.pdf", "t");
    fs::create_directories(root / "Empty");
    writeFile(root / "HiddenOnly" / ".DS_Store", "");
    writeFile(root / "HiddenOnly" / ".h", "");
    sync();
    // Every directory is a folder, also one without a file in it (hidden names count as none).
    EXPECT_EQ(tree(), (std::set<std::string>{"Empty", "HiddenOnly", "Invoices", "Invoices/2024", "Invoices/2024/Q1"}));
    const auto folders = store.listFolders(storeA);
    const auto byName = [&](const std::string& name) {
        return *std::find_if(folders.begin(), folders.end(), [&](const KBFolder& f) { return f.name == name; });
    };
    EXPECT_EQ(byName("Invoices").parentId, std::nullopt);
    EXPECT_EQ(byName("2024").parentId, byName("Invoices").id);
    EXPECT_EQ(byName("Q1").parentId, byName("2024").id);
    // Parents were made before their children.
    EXPECT_LE(byName("Invoices").createdAt, byName("2024").createdAt);
    // Equal times pass as well, since two rows can be made within one tick of the clock.
    EXPECT_LE(byName("2024").createdAt, byName("Q1").createdAt);

    // The file moved to the top: its document follows, and the emptied folders stay while
    // their directories do; once they are gone, so are their rows.
    const std::string doc = sourced(root / "Invoices" / "2024" / "Q1" / "a.pdf");
    // The document was added after the first pass, so this one is what puts it into Q1.
    sync();
    EXPECT_EQ(folderOf(doc), idOf("Invoices/2024/Q1"));
    const auto q1 = idOf("Invoices/2024/Q1");
    fs::rename(root / "Invoices" / "2024" / "Q1" / "a.pdf", root / "a.pdf");
    // The test moves the source along with the file by hand, because the pass places a document by
    // its stored source path.
    store.setDocumentSource(doc, (root / "a.pdf").string(), 1);
    sync();
    EXPECT_EQ(folderOf(doc), std::nullopt);
    // Q1 is now empty but still on disk, so its row must stay the same one and not be removed and
    // made again.
    EXPECT_EQ(idOf("Invoices/2024/Q1"), q1);
    fs::remove_all(root / "Invoices");
    fs::remove_all(root / "Empty");
    fs::remove_all(root / "HiddenOnly");
    sync();
    EXPECT_TRUE(tree().empty());
}

TEST_F(SyncFoldersTest, RenamedAndMovedDirectoriesKeepTheirRows) {
    struct Case {
        std::string from;
        std::string to;
        //! Removed, and another directory made under `to`: no rename.
        bool remade = false;
        //! The store's rows were written before directories' identities were kept.
        bool fromOlderStore = false;
    };
    const std::vector<Case> cases = {
        {"Letters", "Post"},
        {"invoices", "Invoices"},          // only the letter case changed
        {"Letters", "Archive/Letters"},    // moved into another folder
        {"Archive/Letters", "Letters"},    // and out to the top
        {"Letters", "Archive/2024/Post"},  // moved and renamed
        {"Letters", "Post", false, true},
        {"Letters", "Post", true},
    };
    for (const auto& c : cases) {
        const std::string label = c.from + " -> " + c.to + (c.remade ? " (remade)" : "");
        // Made for each case, so that targets below Archive have a parent to be renamed into and
        // the expected tree differs only in the last entry.
        fs::create_directories(root / "Archive" / "2024");
        writeFile(root / c.from / "doc.pdf", "d");
        const std::string doc = sourced(root / c.from / "doc.pdf");
        // Has a directory of the same name as the folder under test, but outside the root, so
        // matching by directory name alone would wrongly take it in.
        const std::string outside = sourced(u / "elsewhere" / c.from / "o.pdf");
        sync();
        const auto oldId = idOf(c.from);
        ASSERT_TRUE(oldId) << label;
        EXPECT_EQ(folderOf(doc), oldId);
        // What a person gave the folder in the window.
        auto given = store.listFolders(storeA);
        auto kept = *std::find_if(given.begin(), given.end(), [&](const KBFolder& f) { return f.id == *oldId; });
        // Passing the existing id and creation time writes over the row the pass made instead of
        // adding a second folder.
        store.createFolder(storeA, kept.parentId, folderName(kept.name), kept.id, kept.createdAt, "star", "#FF0000",
                           {"tag-1"}, "a note");
        if (c.fromOlderStore) {
            // Clears the stored identities and runs a pass while the directory still has its old
            // name, so the row can be tied to it again before the rename.
            execSQL("UPDATE kb_folders SET disk_identity = NULL");
            sync();
        }

        if (c.remade) {
            // The new directory holds a file of the same name and content, and the document keeps
            // its id; none of that may pass for a rename.
            fs::remove_all(root / c.from);
            fs::create_directories(root / c.to);
            writeFile(root / c.to / "doc.pdf", "d");
        } else {
            fs::rename(root / c.from, root / c.to);
        }
        store.setDocumentSource(doc, (root / c.to / "doc.pdf").string(), 1);
        sync();
        // The whole set is compared, so a row left behind under the old name fails here too.
        EXPECT_EQ(tree(), (std::set<std::string>{"Archive", "Archive/2024", c.to})) << label;
        const auto newId = idOf(c.to);
        ASSERT_TRUE(newId) << label;
        EXPECT_EQ(folderOf(doc), newId) << label;
        EXPECT_EQ(folderOf(outside), std::nullopt) << label;  // a source outside the folder is never moved
        const auto after = store.listFolders(storeA);
        const auto row = *std::find_if(after.begin(), after.end(), [&](const KBFolder& f) { return f.id == *newId; });
        if (c.remade) {
            // A remade directory is a new folder: it gets another id and inherits neither the note
            // nor the tags.
            EXPECT_NE(newId, oldId) << label;
            EXPECT_EQ(row.notes, std::nullopt) << label;
            EXPECT_TRUE(row.tagIds.empty()) << label;
        } else {
            EXPECT_EQ(newId, oldId) << label;
            EXPECT_EQ(row.notes, "a note") << label;
            EXPECT_EQ(row.tagIds, std::vector<std::string>{"tag-1"}) << label;
            EXPECT_EQ(row.icon, "star") << label;
            EXPECT_EQ(row.colorHex, "#FF0000") << label;
        }
        // The cases share one root and one store, so directories and documents are cleared and a
        // last pass drops the rows. The assertion stops the run if any row remains, since it would
        // spoil the next case's tree.
        fs::remove_all(root / c.to);
        fs::remove_all(root / "Archive");
        fs::remove_all(root / "Letters");
        store.deleteDocument(doc);
        store.deleteDocument(outside);
        sync();
        ASSERT_TRUE(tree().empty()) << label;
    }
}

TEST_F(SyncFoldersTest, UnreadableFolderListChangesNothing) {
    writeFile(root / "Keep" / "k.pdf", "k");
    const std::string doc = sourced(root / "Keep" / "k.pdf");
    sync();
    const auto before = store.listFolders(storeA);
    ASSERT_EQ(before.size(), 1u);
    // A real change is left waiting on disk, so a pass that went ahead would have something to
    // alter.
    fs::rename(root / "Keep", root / "Other");
    store.setDocumentSource(doc, (root / "Other" / "k.pdf").string(), 1);
    // Without the name column the folders cannot be read. The pass must not take that for a store
    // with no folders, or it would make Other as a new folder with a new id.
    execSQL("ALTER TABLE kb_folders RENAME COLUMN name TO label");
    sync();
    // Put back before the checks, which read the same table through listFolders.
    execSQL("ALTER TABLE kb_folders RENAME COLUMN label TO name");
    EXPECT_EQ(store.listFolders(storeA), before);
    // The document stays in Keep even though its source already points into Other: placing it is
    // also left to a pass that can read the rows.
    EXPECT_EQ(folderOf(doc), before.front().id);
}

}  // namespace
}  // namespace kelvane::testing
