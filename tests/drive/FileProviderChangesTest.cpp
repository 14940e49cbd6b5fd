/*
 * Checks how changes made in the drive are passed on: what can be fetched, created, renamed,
 * edited and deleted, and which files on disk result. An edit to a stored document does not touch
 * the database here. It leaves a request file, with new contents in a payload file beside it,
 * while new files become pairs in an inbox folder. The tests call the extension and then read
 * those two folders back, so a refusal is proved by the error together with folders that stayed
 * empty. Several tests clear a folder between steps, because the helpers read whatever has
 * gathered there.
 */
#include "drive/FileProviderExtension.h"
#include "tests/support/StoredNames.h"
#include "platform/paths/Paths.h"
#include "tests/drive/DriveFixture.h"

#include <gtest/gtest.h>

#include <algorithm>

namespace kelvane::testing {
namespace {

namespace fs = std::filesystem;
using drive::BridgeInboxEntry;
using drive::BridgeRequest;
using drive::ChangeResult;
using drive::DriveError;
using drive::FetchedContents;
using drive::FileProviderExtension;
using drive::FileProviderItem;

// Uses the error_code forms, so a folder that is missing or is a plain file gives an empty list
// instead of an exception. Tests rely on this when they expect nothing to have been written, since
// the folder may not exist at all. The sort is needed because directory iteration has no fixed
// order.
std::vector<std::string> namesIn(const fs::path& folder) {
    std::vector<std::string> out;
    std::error_code error;
    for (fs::directory_iterator it(folder, error), end; !error && it != end; it.increment(error))
        out.push_back(it->path().filename().string());
    std::sort(out.begin(), out.end());
    return out;
}

// Stands for the item a caller hands in with a change. An empty identifier suits creation, where
// the item has none yet; edits pass the identifier of an existing item. The remaining arguments
// are the same for every template, so results can depend only on identifier, parent, name and
// kind.
FileProviderItem fileTemplate(const std::string& parent, const std::string& name, bool directory = false,
                              const std::string& identifier = "") {
    return FileProviderItem(identifier, parent, name, directory, 0, std::nullopt, std::nullopt, "", true, std::nullopt);
}

// Holds one store with a folder and five documents, plus a vault with one document. The extension
// under test and the helpers work on the same data folder, so what one writes the other can read.
class FileProviderChangesTest : public DriveFixture {
protected:
    FileProviderExtension extension;
    LogLines log;
    // Both paths are built by hand and must match where the extension writes. If they drifted
    // apart, the checks for empty folders would pass without proving anything.
    fs::path requests = data / "FileProvider" / "requests";
    fs::path inbox = data / "FileProvider" / "inbox";
    // Identifiers carry their kind as a prefix: "p_" for a store, "f_" for a folder, "d_" for a
    // document and "i_" for an inbox entry.
    std::string store = "p_" + storeA;

    void SetUp() override {
        {
            // The inner block closes this store object before the SQL below changes the same
            // database from outside.
            KnowledgeBaseStore kb(data);
            kb.upsertProject(storeA, kelvane::testing::storeName("S"), at(1), std::nullopt);
            kb.upsertProject(storeV, kelvane::testing::storeName("Tresor"), at(2), std::nullopt);
            kb.createFolder(storeA, std::nullopt, kelvane::testing::folderName("Post"), "post", at(3), std::nullopt,
                            std::nullopt, {}, std::nullopt);
            // The name has no extension but the stored file is an .eml, so the drive shows this
            // document as "Antwort.eml". The rename and matching tests build on that difference.
            addDocument(kb, "x1", storeA, "Antwort", 10, "x.eml");
            addDocument(kb, "v1", storeA, "Vertrag.pdf", 11, "5f2c.pdf");
            addDocument(kb, "e1", storeA, "Einzel.pdf", 12, "e1.pdf");
            // Two documents share one name on purpose. They make a match by name ambiguous, and
            // the different times added (13 and 14) give them an order.
            addDocument(kb, "w1", storeA, "Doppel.pdf", 13, "w1.pdf");
            addDocument(kb, "w2", storeA, "Doppel.pdf", 14, "w2.pdf");
            addDocument(kb, "dv", storeV, "geheim.pdf", 15, "dv.pdf");
            kb.setVaultBundle(VaultKeyBundle{}, storeV);
        }
        // Moves three documents into the folder, which leaves "Antwort" and "Vertrag.pdf" at the
        // top level of the store.
        execSQL(database, "UPDATE kb_documents SET folder_id = 'post' WHERE id IN ('e1', 'w1', 'w2')");
    }

    // A second call with the same name writes to the same path, so a test that needs two sources
    // at once must give them different names.
    fs::path source(const std::string& name, const std::string& contents) {
        const fs::path file = home.path() / "sources" / name;
        writeFile(file, contents);
        return file;
    }

    //! The requests written, oldest name first, with their payloads' bytes.
    std::vector<std::pair<BridgeRequest, std::string>> written() {
        std::vector<std::pair<BridgeRequest, std::string>> out;
        for (const auto& name : namesIn(requests)) {
            // Payload files lie in the same folder as the requests. They are skipped here and read
            // only through the request that names them.
            if (!name.starts_with("request-")) continue;
            const auto request = BridgeRequest::fromJSON(readFile(requests / name));
            // An unreadable request fails the test but does not end the loop. ADD_FAILURE is used
            // because the fatal ASSERT macros cannot be used in a function that returns a value.
            if (!request) {
                ADD_FAILURE() << name;
                continue;
            }
            // A request without a payload is paired with an empty string, which is why expected
            // renames and deletions end in "".
            out.push_back({*request, request->contentFile ? readFile(requests / *request->contentFile) : ""});
        }
        return out;
    }

    // Writes the entry through the bridge writer itself, so its files have the real format. The
    // contents start as "alt", which lets a test see whether they were replaced. On failure the
    // test is marked failed and an empty identifier comes back.
    std::string pendingEntry(const std::optional<std::string>& folder, const std::string& name) {
        const auto id =
            drive::BridgeWriter(extension.store).writeInboxEntry({storeA, folder, name}, source("entry", "alt"));
        EXPECT_TRUE(id);
        return id.value_or("");
    }

    //! A plain file where the folder should be, so nothing can be written in it.
    void blockFolder(const fs::path& folder) {
        // The folder may already exist with files in it, and a plain file cannot take its place
        // until the whole tree is gone.
        fs::remove_all(folder);
        writeFile(folder, "not a folder");
    }
};

TEST_F(FileProviderChangesTest, FetchingServesNothingButStoredFiles) {
    // Covers a store, a folder, the special containers, a document in the vault, an unknown
    // document, an entry prefix with nothing after it and an unknown prefix. Each must give the
    // same error, so a vault document looks no different from one that does not exist.
    const std::string none[] = {store, "f_post", "root", "working-set", "trash", "d_dv", "d_nope", "i_", "x_1"};
    for (const auto& id : none) {
        const auto result = extension.fetchContents(id);
        // The assertion must come before std::get, which throws if the variant holds the other
        // type.
        ASSERT_TRUE(std::holds_alternative<DriveError>(result)) << id;
        EXPECT_EQ(std::get<DriveError>(result), DriveError::noSuchItem) << id;
    }
    // The fixture adds a record for this document but this test writes no file for it. Fetching
    // needs the file, while looking up the item needs only the record.
    EXPECT_TRUE(std::holds_alternative<DriveError>(extension.fetchContents("d_v1"))) << "original not on disk";
    EXPECT_TRUE(extension.resolveItem("d_v1")) << "its lookup still works";
}

TEST_F(FileProviderChangesTest, FetchingADocumentServesItsOwnFileAndCopiesNothing) {
    const fs::path original = *extension.store.storedFileURL("v1", "5f2c.pdf");
    writeFile(original, "%PDF-1.4 Vertrag");
    const fs::path temporary = platform::Paths::privateTemporaryFolder();
    // Listing the temporary folder before and after the fetch shows that no copy was left there.
    // The returned source must be the stored original itself.
    const auto before = namesIn(temporary);

    const auto result = extension.fetchContents("d_v1");
    ASSERT_TRUE(std::holds_alternative<FetchedContents>(result));
    const auto& fetched = std::get<FetchedContents>(result);
    // The path keeps the stored name "5f2c.pdf", while the item carries the name the user sees,
    // "Vertrag.pdf".
    EXPECT_EQ(fetched.source, original);
    EXPECT_EQ(fetched.item.filename(), "Vertrag.pdf");
    EXPECT_EQ(fetched.item.itemIdentifier(), "d_v1");
    EXPECT_EQ(namesIn(temporary), before);
}

TEST_F(FileProviderChangesTest, FetchingAnEntryNeedsBothOfItsFiles) {
    // Three entries differ in one point each: the first is complete, the second lacks its .bin
    // file, and the third has both files but its JSON names no project. Only the first may be
    // served.
    const std::string whole = "11111111-1111-4111-8111-111111111111";
    const std::string noBin = "22222222-2222-4222-8222-222222222222";
    const std::string badJSON = "33333333-3333-4333-8333-333333333333";
    writeFile(inbox / (whole + ".json"), R"({"projectId":"S","filename":"n.txt"})");
    writeFile(inbox / (whole + ".bin"), "abc");
    writeFile(inbox / (noBin + ".json"), R"({"projectId":"S","filename":"n.txt"})");
    writeFile(inbox / (badJSON + ".json"), R"({"filename":"n.txt"})");
    writeFile(inbox / (badJSON + ".bin"), "abc");

    const auto result = extension.fetchContents("i_" + whole);
    ASSERT_TRUE(std::holds_alternative<FetchedContents>(result));
    EXPECT_EQ(std::get<FetchedContents>(result).source, inbox / (whole + ".bin"));
    EXPECT_EQ(std::get<FetchedContents>(result).item.filename(), "n.txt");
    for (const auto& id : {noBin, badJSON})
        EXPECT_TRUE(std::holds_alternative<DriveError>(extension.fetchContents("i_" + id))) << id;
}

TEST_F(FileProviderChangesTest, CreatingRefusesFoldersAndPlacesOutsideAStore) {
    const auto contents = source("n", "x");
    struct Case {
        FileProviderItem itemTemplate;
        std::optional<fs::path> contents;
    };
    // Each row breaks one condition: the item is a folder, the parent is the root, the parent
    // folder does not exist, the parent is a document, or there are no contents.
    const Case cases[] = {
        {fileTemplate(store, "Neu", true), contents},   {fileTemplate("root", "Neu.txt"), contents},
        {fileTemplate("f_gone", "Neu.txt"), contents},  {fileTemplate("d_v1", "Neu.txt"), contents},
        {fileTemplate(store, "Neu.txt"), std::nullopt},
    };
    for (const auto& c : cases) {
        const auto result = extension.createItem(c.itemTemplate, c.contents, 0);
        EXPECT_FALSE(result.item) << c.itemTemplate.parentItemIdentifier();
        EXPECT_EQ(result.error, DriveError::featureUnsupported) << c.itemTemplate.parentItemIdentifier();
    }
    EXPECT_TRUE(namesIn(inbox).empty());
}

// The drive makes no name the program would refuse or change: each of these writes nothing.
TEST_F(FileProviderChangesTest, CreatingRefusesANameTheNameRuleWouldNotKeep) {
    // Some literals are split in two because a \x escape takes in every hex digit that follows. In
    // "a\x01b.txt" the "b" would become part of the escape. The last name is 254 + 4 = 258
    // characters long.
    const std::vector<std::string> names = {
        "a\tb.txt",
        "a\x01"
        "b.txt",
        "a\x7F"
        "b.txt",
        "inv\xE2\x80\xAEtxt.exe",
        "\xE2\x80\x8B",
        "a\xE2\x80\xA8"
        "b.txt",
        "\xEF\xBB\xBFlead.txt",
        "report.txt.",
        std::string(254, 'N') + ".txt",
    };
    for (const auto& name : names) {
        const auto result = extension.createItem(fileTemplate(store, name), source("n", "x"), 0);
        EXPECT_FALSE(result.item) << name;
        // The error differs from the one for a bad parent, so a caller can tell that another name
        // might be accepted in the same place.
        EXPECT_EQ(result.error, DriveError::invalidName) << name;
    }
    EXPECT_TRUE(namesIn(inbox).empty());
}

TEST_F(FileProviderChangesTest, CreatingAFileWritesOneEntry) {
    struct Case {
        std::string parent;
        std::optional<std::string> folder;
    };
    // The parent's identifier decides the folder in the entry: the store itself gives no folder,
    // and "f_post" gives "post".
    for (const auto& c : {Case{store, std::nullopt}, Case{"f_post", "post"}}) {
        // Without this the second round would also find the files of the first, and the exact
        // listing below would fail.
        fs::remove_all(inbox);
        const auto result = extension.createItem(fileTemplate(c.parent, "Notiz.txt"), source("n", "12345"), 0);
        ASSERT_TRUE(result.item) << c.parent;
        EXPECT_FALSE(result.error);
        EXPECT_EQ(result.item->parentItemIdentifier(), c.parent);
        EXPECT_EQ(result.item->filename(), "Notiz.txt");
        EXPECT_EQ(result.item->size(), 5);
        // Cuts off the "i_" prefix. The rest is the base name shared by the entry's two files.
        const std::string id = result.item->itemIdentifier().substr(2);
        EXPECT_EQ(namesIn(inbox), (std::vector<std::string>{id + ".bin", id + ".json"}));
        EXPECT_EQ(drive::BridgeWriter::readInboxEntry(inbox, id), (BridgeInboxEntry{storeA, c.folder, "Notiz.txt"}));
        EXPECT_EQ(readFile(inbox / (id + ".bin")), "12345");
    }
}

// With this option creation turns into a lookup. A match returns the existing item, and no match
// returns neither an item nor an error, so callers must not take an empty item for a failure.
TEST_F(FileProviderChangesTest, MayAlreadyExistMatchesByPlainNameAndWritesNothing) {
    struct Case {
        FileProviderItem itemTemplate;
        std::optional<std::string> match;
    };
    // Matching uses the name before numbering: "Doppel.pdf" finds the first of the two namesakes,
    // while "Doppel (2).pdf" finds nothing. The search stays within the given parent, so
    // "Einzel.pdf" is not found at the top level because it lies in the folder. The vault is not
    // matched even by its exact name.
    const Case cases[] = {
        {fileTemplate(store, "Antwort.eml"), "d_x1"},
        {fileTemplate("f_post", "Doppel.pdf"), "d_w1"},
        {fileTemplate("f_post", "Doppel (2).pdf"), std::nullopt},
        {fileTemplate(store, "Einzel.pdf"), std::nullopt},
        {fileTemplate("root", "S"), store},
        {fileTemplate("root", "Tresor"), std::nullopt},
        {fileTemplate(store, "Post", true), "f_post"},
        {fileTemplate("f_post", "Post", true), std::nullopt},
    };
    for (const auto& c : cases) {
        const auto result = extension.createItem(c.itemTemplate, source("n", "x"), drive::mayAlreadyExist);
        EXPECT_FALSE(result.error) << c.itemTemplate.filename();
        EXPECT_EQ(result.item ? std::optional(result.item->itemIdentifier()) : std::nullopt, c.match)
            << c.itemTemplate.filename();
    }
    EXPECT_TRUE(namesIn(inbox).empty());
    EXPECT_TRUE(written().empty());
}

TEST_F(FileProviderChangesTest, StoresAndFoldersCanBeNeitherRenamedNorMoved) {
    struct Case {
        FileProviderItem item;
        unsigned fields;
        std::optional<DriveError> error;
    };
    // The name in the item counts only if the filename flag is set. With 0x40 alone, an item
    // called "Neu" is answered with the stored name "S" and no error. The identifier is still
    // checked first, so a missing store and the root are refused even then.
    const Case cases[] = {
        {fileTemplate("root", "Neu", true, store), drive::changedFilename, DriveError::featureUnsupported},
        {fileTemplate(store, "Neu", true, "f_post"), drive::changedFilename, DriveError::featureUnsupported},
        {fileTemplate("f_post", "Post", true, "f_post"), drive::changedParent, DriveError::featureUnsupported},
        {fileTemplate("root", "S", true, store), 0x40, std::nullopt},
        {fileTemplate("root", "Neu", true, store), 0x40, std::nullopt},
        {fileTemplate("root", "S", true, "p_missing"), 0x40, DriveError::noSuchItem},
        {fileTemplate("root", "S", true, "root"), 0x40, DriveError::featureUnsupported},
    };
    for (const auto& c : cases) {
        const auto result = extension.modifyItem(c.item, c.fields, std::nullopt);
        EXPECT_EQ(result.error, c.error) << c.item.itemIdentifier() << " " << c.fields;
        if (!c.error) {
            ASSERT_TRUE(result.item);
            EXPECT_EQ(result.item->filename(), "S") << "answered unchanged";
        }
        // The line is logged for refused changes too. It holds the name that was asked for, not
        // the stored one, and the fields in decimal, so 0x40 appears as 64.
        EXPECT_EQ(log.infos().back(), "modify " + c.item.itemIdentifier() + " fields " + std::to_string(c.fields) +
                                          " name " + c.item.filename());
    }
    EXPECT_TRUE(written().empty());
}

TEST_F(FileProviderChangesTest, RenamingADocumentWritesTheStoredName) {
    auto renamed = extension.modifyItem(fileTemplate(store, "Neu.eml", false, "d_x1"), drive::changedFilename, {});
    ASSERT_TRUE(renamed.item);
    EXPECT_EQ(renamed.item->filename(), "Neu.eml");
    // The request carries "Neu" without ".eml", since the extension belongs to the stored file and
    // not to the document's name. The answer above already shows the full new name, although the
    // database has not changed yet.
    EXPECT_EQ(written(),
              (std::vector<std::pair<BridgeRequest, std::string>>{{{"rename", "x1", "Neu", std::nullopt}, ""}}));

    fs::remove_all(requests);
    // Asking for the name the document already has succeeds but writes no request.
    const auto same =
        extension.modifyItem(fileTemplate(store, "Antwort.eml", false, "d_x1"), drive::changedFilename, {});
    EXPECT_EQ(same.item->filename(), "Antwort.eml");
    EXPECT_TRUE(written().empty());

    // A move is refused as a whole: when name and parent change together, the rename is not
    // written either. The cast gives both elements of the braced list one type, which the loop
    // needs.
    for (unsigned fields : {unsigned(drive::changedParent), drive::changedParent | drive::changedFilename}) {
        const auto moved = extension.modifyItem(fileTemplate("f_post", "Neu.eml", false, "d_x1"), fields, {});
        EXPECT_FALSE(moved.item);
        EXPECT_EQ(moved.error, DriveError::featureUnsupported) << fields;
    }
    EXPECT_TRUE(written().empty());
    // The two refusals differ here: an unknown document gives featureUnsupported and one in the
    // vault gives noSuchItem. Deleting gives noSuchItem for both.
    EXPECT_EQ(extension.modifyItem(fileTemplate(store, "a", false, "d_nope"), drive::changedFilename, {}).error,
              DriveError::featureUnsupported);
    EXPECT_EQ(extension.modifyItem(fileTemplate("p_" + storeV, "a", false, "d_dv"), drive::changedFilename, {}).error,
              DriveError::noSuchItem);
    EXPECT_TRUE(written().empty());
}

TEST_F(FileProviderChangesTest, NewContentsOfADocumentBecomeAContentUpdate) {
    const auto before = *extension.resolveItem("d_v1");
    const auto saved = extension.modifyItem(fileTemplate(store, "Vertrag.pdf", false, "d_v1"), drive::changedContents,
                                            source("neu.pdf", "new bytes"));
    ASSERT_TRUE(saved.item);
    // The answer keeps the old revision because only a request was written, and the document
    // itself has not been replaced at this point.
    EXPECT_EQ(saved.item->revision(), before.revision());
    // The payload's file name is not known in advance, so the expected value takes it from the
    // actual request. What is really compared is the action, the document, the missing name and
    // the payload's bytes.
    EXPECT_EQ(written(), (std::vector<std::pair<BridgeRequest, std::string>>{
                             {{"contentUpdate", "v1", std::nullopt, written()[0].first.contentFile}, "new bytes"}}));

    fs::remove_all(requests);
    EXPECT_FALSE(extension.modifyItem(before, drive::changedContents, std::nullopt).error);
    EXPECT_TRUE(written().empty()) << "the contents flag without contents";

    const auto both = extension.modifyItem(fileTemplate(store, "Neu.pdf", false, "d_v1"),
                                           drive::changedContents | drive::changedFilename, source("b", "both"));
    EXPECT_EQ(both.item->filename(), "Neu.pdf");
    const auto requestsWritten = written();
    ASSERT_EQ(requestsWritten.size(), 2u);
    // A multiset leaves open which of the two requests is listed first, because their file names
    // alone decide that.
    std::multiset<std::string> actions{requestsWritten[0].first.action, requestsWritten[1].first.action};
    EXPECT_EQ(actions, (std::multiset<std::string>{"rename", "contentUpdate"}));
}

TEST_F(FileProviderChangesTest, ARenameWithContentsStopsAtTheFirstFailedWrite) {
    // The contents cannot be copied, so only the rename, written first, is left.
    const auto result =
        extension.modifyItem(fileTemplate(store, "Neu.pdf", false, "d_v1"),
                             drive::changedContents | drive::changedFilename, home.path() / "no such file");
    EXPECT_FALSE(result.item);
    EXPECT_EQ(result.error, DriveError::requestWriteFailed);
    const auto requestsWritten = written();
    ASSERT_EQ(requestsWritten.size(), 1u);
    EXPECT_EQ(requestsWritten[0].first.action, "rename");

    fs::remove_all(requests);
    // Now the first write fails as well, and the caller gets the same error as when only the
    // second one failed.
    blockFolder(requests);
    EXPECT_EQ(extension
                  .modifyItem(fileTemplate(store, "Neu.pdf", false, "d_v1"),
                              drive::changedContents | drive::changedFilename, source("b", "x"))
                  .error,
              DriveError::requestWriteFailed);
}

TEST_F(FileProviderChangesTest, EditingAnEntryUpdatesItOrForwardsToItsSingleNamesake) {
    const std::string pending = pendingEntry("post", "Entwurf.txt");
    // An entry not yet taken over is changed directly in the inbox, both name and contents, so no
    // request is needed.
    const auto updated = extension.modifyItem(fileTemplate("f_post", "Entwurf2.txt", false, "i_" + pending),
                                              drive::changedContents | drive::changedFilename, source("e", "neu"));
    ASSERT_TRUE(updated.item);
    EXPECT_EQ(updated.item->filename(), "Entwurf2.txt");
    EXPECT_EQ(readFile(inbox / (pending + ".bin")), "neu");
    EXPECT_TRUE(written().empty());

    // Taken over: the entry's files are gone, and the document bears its name.
    const std::string gone = "55555555-5555-4555-8555-555555555555";
    // With no files left for this identifier, the change goes to the document with the same name
    // in the same folder. The returned item has the document's identifier, "d_e1", in place of the
    // entry's.
    const auto forwarded = extension.modifyItem(fileTemplate("f_post", "Einzel.pdf", false, "i_" + gone),
                                                drive::changedContents, source("e", "weiter"));
    ASSERT_TRUE(forwarded.item);
    EXPECT_EQ(forwarded.item->itemIdentifier(), "d_e1");
    ASSERT_EQ(written().size(), 1u);
    EXPECT_EQ(written()[0].first.docId, "e1");
    EXPECT_EQ(written()[0].second, "weiter");

    fs::remove_all(requests);
    struct Case {
        std::string parent, name;
        unsigned fields;
    };
    // Forwarding needs exactly one match and new contents. The rows fail in turn because two
    // documents share the name, only the name changed, the document lies in another folder, and
    // the store is a vault.
    for (const auto& c :
         {Case{"f_post", "Doppel.pdf", drive::changedContents}, Case{"f_post", "Einzel.pdf", drive::changedFilename},
          Case{store, "Einzel.pdf", drive::changedContents},
          Case{"p_" + storeV, "geheim.pdf", drive::changedContents}}) {
        const auto result =
            extension.modifyItem(fileTemplate(c.parent, c.name, false, "i_" + gone), c.fields, source("e", "x"));
        EXPECT_FALSE(result.item) << c.name;
        EXPECT_EQ(result.error, DriveError::noSuchItem) << c.parent << " " << c.name;
    }
    EXPECT_TRUE(written().empty());
}

TEST_F(FileProviderChangesTest, DeletingWritesARequestOnlyForAServedDocument) {
    const std::string pending = pendingEntry(std::nullopt, "weg.txt");
    struct Case {
        std::string identifier;
        std::optional<DriveError> error;
    };
    // No value means success. The pending entry is the only row that succeeds, and its two files
    // are removed at once without a request.
    const Case cases[] = {
        {"d_nope", DriveError::noSuchItem},       {"d_dv", DriveError::noSuchItem},
        {store, DriveError::featureUnsupported},  {"f_post", DriveError::featureUnsupported},
        {"root", DriveError::featureUnsupported}, {"trash", DriveError::featureUnsupported},
        {"i_" + pending, std::nullopt},
    };
    for (const auto& c : cases) EXPECT_EQ(extension.deleteItem(c.identifier), c.error) << c.identifier;
    EXPECT_TRUE(namesIn(inbox).empty()) << "the entry is removed";
    EXPECT_TRUE(written().empty());

    EXPECT_EQ(extension.deleteItem("d_v1"), std::nullopt);
    EXPECT_EQ(written(),
              (std::vector<std::pair<BridgeRequest, std::string>>{{{"delete", "v1", std::nullopt, std::nullopt}, ""}}));
}

TEST_F(FileProviderChangesTest, AChangeThatCannotBeWrittenIsNeverReportedAsDone) {
    // Only the requests folder is blocked, so the inbox still works and the pending entry further
    // down can be created.
    blockFolder(requests);
    EXPECT_EQ(extension.modifyItem(fileTemplate(store, "Neu.eml", false, "d_x1"), drive::changedFilename, {}).error,
              DriveError::requestWriteFailed);
    EXPECT_EQ(
        extension
            .modifyItem(fileTemplate(store, "Antwort.eml", false, "d_x1"), drive::changedContents, source("c", "x"))
            .error,
        DriveError::requestWriteFailed);
    EXPECT_EQ(extension.deleteItem("d_x1"), DriveError::requestWriteFailed);

    const std::string pending = pendingEntry(std::nullopt, "n.txt");
    // An entry that exists but whose contents cannot be replaced.
    fs::remove(inbox / (pending + ".bin"));
    // A directory with a file in it stands where the contents belong. Neither a plain remove nor a
    // rename of a file over it can succeed, so replacing the contents must fail while the entry's
    // JSON is still there.
    fs::create_directory(inbox / (pending + ".bin"));
    writeFile(inbox / (pending + ".bin") / "keep", "x");
    EXPECT_EQ(
        extension
            .modifyItem(fileTemplate(store, "n.txt", false, "i_" + pending), drive::changedContents, source("c", "x"))
            .error,
        DriveError::inboxWriteFailed);

    fs::remove_all(inbox);
    // Creation writes to the inbox and not to the requests folder, so it needs its own block and
    // reports its own error.
    blockFolder(inbox);
    const auto created = extension.createItem(fileTemplate(store, "Neu.txt"), source("c", "x"), 0);
    EXPECT_FALSE(created.item);
    EXPECT_EQ(created.error, DriveError::inboxWriteFailed);
}

}  // namespace
}  // namespace kelvane::testing
