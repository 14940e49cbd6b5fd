/*
 * Checks what the drive lists for each container and which changes it reports since the last
 * listing. Listing a container saves a snapshot with one stamp per item, and asking for changes
 * compares the current items with that snapshot and then saves the new state. A recorder turns the
 * observer calls into lines of text, so their order and counts can be compared exactly. Because
 * snapshots stay on disk, the order of calls within a test decides what counts as new, changed or
 * deleted.
 */
#include "drive/FileProviderEnumerator.h"
#include "tests/support/StoredNames.h"
#include "drive/FileProviderExtension.h"
#include "tests/drive/DriveFixture.h"

#include <gtest/gtest.h>

#include <nlohmann/json.hpp>

#include <algorithm>
#include <tuple>

namespace kelvane::testing {
namespace {

namespace fs = std::filesystem;
using drive::FileProviderEnumerator;
using drive::FileProviderExtension;
using drive::FileProviderItem;

//! Writes down every observer call as one line.
struct Recorder : drive::EnumerationObserver, drive::ChangeObserver {
    // Empty batches leave no line here unless the enumerator really reports them, so a missing
    // "deleted" line proves that the call was not made.
    std::vector<std::string> calls;
    std::vector<FileProviderItem> items;
    std::vector<std::string> deleted;

    void didEnumerateItems(const std::vector<FileProviderItem>& list) override {
        calls.push_back("items " + std::to_string(list.size()));
        // Replaces the earlier list, so after several batches only the last one remains, while the
        // call lines keep a trace of each batch.
        items = list;
    }
    void finishEnumerating() override { calls.push_back("finish"); }
    void didUpdateItems(const std::vector<FileProviderItem>& list) override {
        calls.push_back("updated " + std::to_string(list.size()));
        items = list;
    }
    void didDeleteItems(const std::vector<std::string>& identifiers) override {
        calls.push_back("deleted " + std::to_string(identifiers.size()));
        deleted = identifiers;
        // Sorted so that tests can compare the identifiers without depending on the order in which
        // deletions are reported.
        std::sort(deleted.begin(), deleted.end());
    }
    void finishEnumeratingChanges(const std::string& anchor, bool moreComing) override {
        // The anchor is part of the line, and " more" is added only if further changes are
        // announced. Expecting exactly "finish 4" therefore also checks that nothing more is to
        // come.
        calls.push_back("finish " + anchor + (moreComing ? " more" : ""));
    }
};

std::vector<std::string> namesOf(const std::vector<FileProviderItem>& items) {
    std::vector<std::string> out;
    for (const auto& item : items) out.push_back(item.filename());
    return out;
}

std::vector<std::string> idsOf(const std::vector<FileProviderItem>& items) {
    std::vector<std::string> out;
    for (const auto& item : items) out.push_back(item.itemIdentifier());
    return out;
}

class FileProviderEnumeratorTest : public DriveFixture {
protected:
    FileProviderExtension extension;
    LogLines log;

    void writeRevision(const std::string& text) { writeFile(data / "FileProvider" / "revision", text); }

    // Besides returning the listing, this saves the container's snapshot. Tests also call it just
    // to set the state that a later changesOf is measured against.
    Recorder itemsOf(const std::string& container) {
        Recorder recorder;
        extension.enumerator(container).enumerateItems(recorder);
        return recorder;
    }
    // This also rewrites the snapshot, so a second call reports only what has changed since the
    // first.
    Recorder changesOf(const std::string& container, const std::string& anchor = "0") {
        Recorder recorder;
        extension.enumerator(container).enumerateChanges(recorder, anchor);
        return recorder;
    }
    // Takes the container's name as it appears on disk. For an identifier with a slash the caller
    // must first put "_" in its place.
    fs::path snapshotOf(const std::string& container) {
        return data / "FileProvider" / "snapshots" / (container + ".json");
    }

    //! One store "S" with a folder "Post" and two documents at its top level.
    void buildSmallStore() {
        // The store object is closed when the helper returns, before tests change the same
        // database through SQL.
        KnowledgeBaseStore kb(data);
        kb.upsertProject(storeA, kelvane::testing::storeName("S"), at(1), std::nullopt);
        kb.createFolder(storeA, std::nullopt, kelvane::testing::folderName("Post"), "post", at(2), std::nullopt,
                        std::nullopt, {}, std::nullopt);
        addDocument(kb, "b1", storeA, "Brief.pdf", 10, "b1.pdf");
        addDocument(kb, "b2", storeA, "Brief.pdf", 11, "b2.pdf");
    }
};

TEST_F(FileProviderEnumeratorTest, DocumentsAreNumberedIgnoringCaseWhileFoldersAndEntriesAreNot) {
    {
        KnowledgeBaseStore kb(data);
        kb.upsertProject(storeA, kelvane::testing::storeName("S"), at(1), std::nullopt);
        kb.createFolder(storeA, std::nullopt, kelvane::testing::folderName("Post"), "post", at(2), std::nullopt,
                        std::nullopt, {}, std::nullopt);
        kb.createFolder(storeA, "post", kelvane::testing::folderName("a.pdf"), "sub", at(3), std::nullopt, std::nullopt,
                        {}, std::nullopt);
        kb.createFolder(storeA, "post", kelvane::testing::folderName("x/y"), "slash", at(4), std::nullopt, std::nullopt,
                        {}, std::nullopt);
        // Only the first element names its type; the braced ones after it are converted to the
        // same tuple.
        for (auto [id, name, added] : {std::tuple{"n1", "a.pdf", 10},
                                       {"n2", "A.PDF", 11},
                                       {"n3", "a.pdf", 12},
                                       {"n4", "Notes", 13},
                                       {"n5", "Notes", 14},
                                       {"n6", "b.tar.gz", 15},
                                       {"n7", "b.tar.gz", 16}}) {
            addDocument(kb, id, storeA, name, added, std::string(id) + ".pdf");
        }
    }
    // Has no WHERE clause, so every document added above moves into the folder.
    execSQL(database, "UPDATE kb_documents SET folder_id = 'post'");
    // The lambda is called on the spot to write the source file and return its path. The entry
    // shares its name with a folder and two documents, to show that it takes no part in the
    // numbering.
    ASSERT_TRUE(drive::BridgeWriter(extension.store).writeInboxEntry({storeA, "post", "a.pdf"}, [&] {
        writeFile(home.path() / "in.bin", "1234");
        return home.path() / "in.bin";
    }()));

    const auto listing = itemsOf("f_post").items;
    // Folders come first, then documents, then entries. "a.pdf", "A.PDF" and "a.pdf" count as one
    // name and become "a.pdf", "A (2).PDF" and "a (3).pdf", each keeping its own case. The number
    // goes before the last extension, so "b.tar.gz" becomes "b.tar (2).gz". The slash in a
    // folder's name is shown as a colon.
    EXPECT_EQ(namesOf(listing), (std::vector<std::string>{"a.pdf", "x:y", "a.pdf", "A (2).PDF", "a (3).pdf", "Notes",
                                                          "Notes (2)", "b.tar.gz", "b.tar (2).gz", "a.pdf"}));
    ASSERT_EQ(listing.size(), 10u);
    EXPECT_TRUE(listing[0].isDirectory());
    EXPECT_EQ(listing[0].parentItemIdentifier(), "f_post");
    EXPECT_EQ(listing[9].size(), 4);
    EXPECT_EQ(listing[9].parentItemIdentifier(), "f_post");
    EXPECT_EQ(log.infos().back(), "enumerate f_post: 10 items");
}

TEST_F(FileProviderEnumeratorTest, WhatHangsBelowAMissingFolderIsInNoListing) {
    buildSmallStore();
    {
        KnowledgeBaseStore kb(data);
        kb.createFolder(storeA, std::nullopt, kelvane::testing::folderName("Waise"), "orphan", at(5), std::nullopt,
                        std::nullopt, {}, std::nullopt);
        kb.createFolder(storeA, "orphan", kelvane::testing::folderName("Kind"), "child", at(6), std::nullopt,
                        std::nullopt, {}, std::nullopt);
        addDocument(kb, "o1", storeA, "in orphan.pdf", 20, "o1.pdf");
        addDocument(kb, "o2", storeA, "in child.pdf", 21, "o2.pdf");
        addDocument(kb, "o3", storeA, "nowhere.pdf", 22, "o3.pdf");
    }
    // Sets references to a folder that does not exist. "child" still has an existing parent, but
    // the chain breaks one step higher, so looking only at the direct parent would not be enough
    // to exclude it.
    execSQL(database,
            "UPDATE kb_documents SET folder_id = 'orphan' WHERE id = 'o1';"
            "UPDATE kb_documents SET folder_id = 'child' WHERE id = 'o2';"
            "UPDATE kb_folders SET parent_id = 'gone' WHERE id = 'orphan';"
            "UPDATE kb_documents SET folder_id = 'gone' WHERE id = 'o3';");

    const auto ids = idsOf(itemsOf("working-set").items);
    EXPECT_EQ(ids, (std::vector<std::string>{"p_" + storeA, "f_post", "d_b1", "d_b2"}));
    // Asking for such a folder by its own identifier must not bring its contents back either.
    EXPECT_TRUE(itemsOf("f_child").items.empty());
    EXPECT_TRUE(itemsOf("f_orphan").items.empty());
}

TEST_F(FileProviderEnumeratorTest, ContainersOfNoListedKindGetAnEnumeratorThatListsNothing) {
    buildLibrary();
    for (const std::string& container :
         std::vector<std::string>{"trash", "d_d1", "i_11111111-1111-4111-8111-111111111111", "zz_1", "a/b",
                                  "p_" + storeV, "f_fv", "f_nope"}) {
        const auto recorder = itemsOf(container);
        // The observer still gets an empty list and the finish call, so a caller waiting for the
        // end is not left hanging.
        EXPECT_EQ(recorder.calls, (std::vector<std::string>{"items 0", "finish"})) << container;
        std::string file = container;
        // A slash in the identifier would otherwise point into a subfolder: the snapshot of "a/b"
        // is stored as "a_b.json".
        std::replace(file.begin(), file.end(), '/', '_');
        EXPECT_EQ(readFile(snapshotOf(file)), "{}") << container;
    }
}

TEST_F(FileProviderEnumeratorTest, AnchorIsTheRevisionAsDecimalText) {
    // One enumerator serves the whole loop, which shows that the revision file is read again on
    // each call and not kept from the start.
    const auto enumerator = extension.enumerator("root");
    EXPECT_EQ(enumerator.currentSyncAnchor(), "0") << "no revision file";
    // White space around the number is accepted and a negative number is kept. Text that is no
    // number, or an empty file, gives "0", the same as a missing file.
    for (auto [text, anchor] : {std::pair{"12", "12"}, {" 7\n", "7"}, {"x", "0"}, {"", "0"}, {"-3", "-3"}}) {
        writeRevision(text);
        EXPECT_EQ(enumerator.currentSyncAnchor(), anchor) << "'" << text << "'";
    }
    EXPECT_EQ(FileProviderExtension(std::nullopt).enumerator("root").currentSyncAnchor(), "0");
}

TEST_F(FileProviderEnumeratorTest, SnapshotsHoldEachItemsStamp) {
    buildSmallStore();
    itemsOf("p_" + storeA);
    const auto snapshot = nlohmann::json::parse(readFile(snapshotOf("p_" + storeA)));
    const auto item = *extension.resolveItem("f_post");
    // The folder and the two documents make three entries; the store itself is not part of its own
    // listing.
    EXPECT_EQ(snapshot.size(), 3u);
    EXPECT_EQ(snapshot["f_post"], FileProviderEnumerator::snapshotStamp(item));
    // "Post|p_<store>|0" and "0".
    const FileProviderItem plain("x", "p", "a", false, 0, std::nullopt, std::nullopt, "1", true, std::nullopt);
    // The check above compares the function with its own output, so this fixed text is what pins
    // the stamp's format. Another format would no longer match the stamps in snapshots already
    // saved.
    EXPECT_EQ(FileProviderEnumerator::snapshotStamp(plain), "YXxwfDE=|MQ==");
}

TEST_F(FileProviderEnumeratorTest, ChangesAreTheDifferenceToTheLastListing) {
    buildSmallStore();
    writeRevision("4");
    const std::string store = "p_" + storeA;

    auto first = changesOf(store);
    EXPECT_EQ(first.calls, (std::vector<std::string>{"updated 3", "finish 4"})) << "everything is new";
    EXPECT_EQ(log.infos().back(), "changes " + store + ": 3 updated, 0 deleted");

    itemsOf(store);
    // The anchor passed in does not affect the result: "999" gives the same difference as any
    // other. What counts is the saved snapshot, and the answer ends with the current revision.
    EXPECT_EQ(changesOf(store, "999").calls, (std::vector<std::string>{"finish 4"}));

    writeRevision("5");
    EXPECT_EQ(changesOf(store, "4").calls, (std::vector<std::string>{"finish 5"})) << "a moved revision alone";

    // Each container has its own snapshot, so the working set must be listed before the rename to
    // have something to compare with. For the same reason, reporting the change in one does not
    // use it up for the other.
    itemsOf("working-set");
    execSQL(database, "UPDATE kb_documents SET filename = 'Neu.pdf' WHERE id = 'b2'");
    for (const std::string& container : {store, std::string("working-set")}) {
        const auto renamed = changesOf(container);
        EXPECT_EQ(renamed.calls, (std::vector<std::string>{"updated 1", "finish 5"})) << container;
        EXPECT_EQ(idsOf(renamed.items), (std::vector<std::string>{"d_b2"})) << container;
    }
}

TEST_F(FileProviderEnumeratorTest, RemovingTheFirstNamesakeRenumbersTheOther) {
    buildSmallStore();
    const std::string store = "p_" + storeA;
    EXPECT_EQ(namesOf(itemsOf(store).items), (std::vector<std::string>{"Post", "Brief.pdf", "Brief (2).pdf"}));
    // The remaining document's row is untouched, but its shown name goes from "Brief (2).pdf" to
    // "Brief.pdf". That changes its stamp, so one deletion also brings one update.
    execSQL(database, "DELETE FROM kb_documents WHERE id = 'b1'");
    const auto changes = changesOf(store);
    EXPECT_EQ(changes.calls, (std::vector<std::string>{"updated 1", "deleted 1", "finish 0"}));
    EXPECT_EQ(changes.deleted, (std::vector<std::string>{"d_b1"}));
    EXPECT_EQ(namesOf(changes.items), (std::vector<std::string>{"Brief.pdf"}));
}

TEST_F(FileProviderEnumeratorTest, AStoreThatBecomesAVaultIsDeletedEverywhere) {
    buildSmallStore();
    const std::string store = "p_" + storeA;
    itemsOf("root");
    itemsOf(store);
    // The store's rows all stay in the database. The root reports one deletion, the store, and the
    // store's own container reports its three items.
    execSQL(database, "UPDATE projects SET is_vault = 1 WHERE id = '" + storeA + "'");

    const auto atRoot = changesOf("root");
    EXPECT_EQ(atRoot.calls, (std::vector<std::string>{"deleted 1", "finish 0"}));
    EXPECT_EQ(atRoot.deleted, (std::vector<std::string>{store}));
    const auto inside = changesOf(store);
    EXPECT_EQ(inside.calls, (std::vector<std::string>{"deleted 3", "finish 0"}));
    EXPECT_EQ(inside.deleted, (std::vector<std::string>{"d_b1", "d_b2", "f_post"}));
    // The saved state is now empty, so the same items are not reported as deleted again next time.
    EXPECT_EQ(readFile(snapshotOf(store)), "{}");
}

TEST_F(FileProviderEnumeratorTest, SnapshotsThatAreNoObjectOfStringsCountAsMissing) {
    buildSmallStore();
    const std::string store = "p_" + storeA;
    // One bad value spoils the whole snapshot, even next to a valid string. If the object {"a":1}
    // were used as it is, the unknown "a" would show up as a deletion, but only three updates are
    // expected.
    for (const std::string broken : {"[1]", R"({"a":1})", "x", R"({"d_b1":"stale","f_post":null})"}) {
        writeFile(snapshotOf(store), broken);
        EXPECT_EQ(changesOf(store).calls, (std::vector<std::string>{"updated 3", "finish 0"})) << broken;
        // Parsing without exceptions gives a discarded value for bad text, which is no object, so
        // the check below fails instead of the test being aborted by a throw.
        const auto rewritten = nlohmann::json::parse(readFile(snapshotOf(store)), nullptr, false);
        EXPECT_TRUE(rewritten.is_object() && rewritten.size() == 3) << broken;
    }
}

TEST_F(FileProviderEnumeratorTest, WithoutADataFolderNothingIsListedOrSaved) {
    const FileProviderExtension nowhere(std::nullopt);
    Recorder recorder;
    // The answer ends with "0" and not with the "3" passed in, and no update or deletion is
    // reported before it.
    nowhere.enumerator("working-set").enumerateChanges(recorder, "3");
    EXPECT_EQ(recorder.calls, (std::vector<std::string>{"finish 0"}));
    // Without a data folder there is no snapshot path, so there is no place a listing could be
    // saved to.
    EXPECT_FALSE(nowhere.enumerator("root").snapshotURL());
}

}  // namespace
}  // namespace kelvane::testing
