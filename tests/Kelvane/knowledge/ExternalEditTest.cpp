// New content for stored documents from outside, on a real database and file area,
// with the re-read and the analysis as fakes.
#include "platform/paths/Paths.h"
#include "tests/support/StoredNames.h"
#include "tests/Kelvane/knowledge/ManagerFixture.h"
#include "tests/support/ScopedEnvironment.h"

#include <cstdlib>

namespace kelvane::testing {
namespace {

namespace fs = std::filesystem;
using Outcome = KnowledgeBaseManager::IngestOutcome;

// Fixture for manager->applyExternalEdit(). A test creates the store and the document, sets doc,
// calls start() and then edit(); the fakes record what the manager hands to the re-read and how
// often it asks for an analysis.
struct ExternalEdit : ManagerFixture {
    std::vector<fs::path> ingested;
    // Read during the call, because the temporary copy is gone by the time the test can look.
    std::vector<std::string> ingestedContent;
    // What the fake re-read reports back; a test may change it between edits.
    Outcome outcome = Outcome::added;
    bool noText = false;
    int analyzed = 0;
    // Has to stand before temporary, whose initialiser uses it.
    fs::path tmp = home.path() / "tmp";
    // Points TMPDIR into the test home while the fixture lives, so that tmpIsEmpty() can demand a
    // completely empty folder.
    ScopedEnvironment temporary{"TMPDIR", madeFolder(tmp)};
    // The document under test: the default target of edit() and the id the re-read must be asked
    // to reuse. The lambdas read it when they are called.
    std::string doc;

    void SetUp() override { ManagerFixture::SetUp(); }
    void TearDown() override { ManagerFixture::TearDown(); }
    void start() {
        startManager();
        KnowledgeBaseManager::DocumentServices services;
        services.ingestOne = [this](const fs::path& url, const std::string&, const std::string&,
                                    const std::string& reuse) {
            // The re-read has to keep the existing document id, not create a second document.
            EXPECT_EQ(reuse, doc);
            ingested.push_back(url);
            ingestedContent.push_back(readFile(url));
            // Thrown after the call was recorded, so a file without text still counts as ingested.
            if (noText) throw KBStoreError::noReadableText();
            return outcome;
        };
        services.analyzeDocument = [this](const std::string&, const std::string&) { ++analyzed; };
        manager->useDocumentServices(services);
        settle();
    }
    // Writes the content to a file named incoming.bin, unlike any stored name, and has the manager
    // apply it. An empty id stands for doc.
    void edit(const std::string& content, std::optional<VersionConflictChoice> choice, const std::string& id = "") {
        const fs::path file = home.path() / "incoming.bin";
        writeFile(file, content);
        blocking([&] {
            manager->applyExternalEdit(id.empty() ? doc : id, file, choice);
            return 0;
        });
        EXPECT_TRUE(fs::exists(file)) << "the caller's file stays";
    }
    // Content of the stored file that is currently active, or "(none)" when the document has none.
    std::string active() {
        auto file = files.storedFile(doc, false);
        return file ? readFile(*file) : std::string("(none)");
    }
    // Messages in the order of the log's entries; the tests compare the last one.
    std::vector<std::string> logLines() {
        log.flush();
        std::vector<std::string> lines;
        for (const auto& entry : log.entries()) lines.push_back(entry.message);
        return lines;
    }
    // Nothing in the shared temporary folder, and no copy left in the private one.
    bool tmpIsEmpty() {
        // With an error code, a private folder that does not exist gives an iterator already at
        // its end, which counts as no copy left. Other entries in that folder are ignored; the
        // shared folder, in contrast, must hold nothing at all.
        std::error_code ec;
        for (fs::directory_iterator it(platform::Paths::privateTemporaryFolder(), ec), end; !ec && it != end;
             it.increment(ec))
            if (it->path().filename().string().starts_with("external-edit-")) return false;
        return fs::is_empty(tmp);
    }
};

// Four edits that must change nothing: the same content, an unknown id, a document of type qa, and
// a document in a vault.
TEST_F(ExternalEdit, UnchangedUnknownAndVaultDocumentsStayAsTheyAre) {
    store.createProject(storeA, kelvane::testing::storeName("Alpha"));
    doc = document(storeA, "a.pdf");
    writeFile(files.storedFileURL(doc, "a.pdf"), "same");
    // The recorded size 4 is the length of "same", matching the file written just before.
    store.setDocumentFileInfo(doc, 4, "0967115f2813a3541eaef77de9d9d5773f1c0c04314b0bbfe4ff3b3b1c55b5d5");
    start();
    // Even an explicit wish for a new version has no effect when the content is the same.
    edit("same", VersionConflictChoice::version);
    edit("other", std::nullopt, "unknown");
    const std::string qa = KnowledgeBaseStore::makeUUID();
    store.addDocument(qa, storeA, kelvane::testing::storedName("Q"), KBSourceType::qa, 1, "test-model", std::nullopt,
                      std::nullopt, std::chrono::system_clock::now());
    edit("other", std::nullopt, qa);
    EXPECT_EQ(active(), "same");
    EXPECT_TRUE(ingested.empty());
    EXPECT_EQ(debugText().find("KB EXTERNAL EDIT"), std::string::npos);

    // Set directly in the database while the manager is running, so the next edit has to notice it
    // without a restart. The content "other" does differ, which leaves the vault flag as the
    // reason for the refusal.
    execSQL("UPDATE projects SET is_vault = 1 WHERE id = '" + storeA + "'");
    edit("other", std::nullopt);
    EXPECT_EQ(active(), "same");
    EXPECT_TRUE(ingested.empty());
}

// With no stored file there is nothing to keep as a previous version, so the choice falls back to
// replacing in place, and the log says so.
TEST_F(ExternalEdit, AVersionWithoutStoredOriginalReplacesInPlace) {
    store.createProject(storeA, kelvane::testing::storeName("Alpha"));
    doc = document(storeA, "a.pdf");
    start();
    edit("new", VersionConflictChoice::version);
    EXPECT_EQ(active(), "new");
    EXPECT_NE(debugText().find("a.pdf: no stored original"), std::string::npos);
    EXPECT_NE(debugText().find("a.pdf: replaced in place"), std::string::npos);
    EXPECT_EQ(logLines().back(), "Document store: \"a.pdf\" was changed in the file manager and re-indexed.");
    EXPECT_EQ(analyzed, 1);
    EXPECT_TRUE(tmpIsEmpty()) << "the temporary folder is gone";
    // The document must not stay marked as being indexed once the edit is over.
    EXPECT_TRUE(manager->indexingDocIds().empty());
}

// The normal path for a new version, followed by two edits whose re-read ends differently.
TEST_F(ExternalEdit, AVersionKeepsThePreviousFile) {
    store.createProject(storeA, kelvane::testing::storeName("Alpha"));
    doc = document(storeA, "a.pdf");
    writeFile(files.storedFileURL(doc, "a.pdf"), "old");
    start();
    edit("new", VersionConflictChoice::version);
    EXPECT_EQ(active(), "new");
    const auto rows = store.versions(doc);
    // The active version comes first, with 3 bytes for "new"; the second row names the file that
    // still holds "old".
    ASSERT_EQ(rows.size(), 2u);
    EXPECT_TRUE(rows[0].isActive);
    EXPECT_EQ(rows[0].byteSize, 3);
    ASSERT_TRUE(rows[1].storedName.has_value());
    EXPECT_EQ(readFile(files.shardDirectory(doc) / *rows[1].storedName), "old");
    EXPECT_EQ(logLines().back(), "Document store: \"a.pdf\" was saved as a new version.");
    ASSERT_EQ(ingested.size(), 1u);
    EXPECT_EQ(ingestedContent[0], "new");
    // The re-read gets a copy under the document's own name, not the caller's incoming.bin. The
    // copy lies in its own external-edit- folder inside the private temporary folder.
    EXPECT_EQ(ingested[0].filename(), "a.pdf");
    EXPECT_EQ(ingested[0].parent_path().filename().string().rfind("external-edit-", 0), 0u);
    EXPECT_EQ(ingested[0].parent_path().parent_path(), platform::Paths::privateTemporaryFolder());
    EXPECT_TRUE(tmpIsEmpty());

    // A file without text, and one identical to another document.
    noText = true;
    // The re-read now throws, but the new content stays stored and the log reports it as stored
    // without text.
    edit("newer", std::nullopt);
    EXPECT_EQ(logLines().back(), "Document store: \"a.pdf\" stored without text (no readable text found).");
    noText = false;
    outcome = Outcome::unchanged;
    // Counted before the edit, because an unchanged outcome must add no line to the visible log.
    const std::size_t lines = logLines().size();
    edit("newest", VersionConflictChoice::skip);
    // The content is replaced although the choice was skip and the re-read found it identical to
    // another document.
    EXPECT_EQ(active(), "newest");
    EXPECT_EQ(logLines().size(), lines) << "only a debug entry";
    EXPECT_NE(debugText().find("identical to another document"), std::string::npos);
    EXPECT_TRUE(tmpIsEmpty());
}

// The document's name is used as a file name, so its separators must not lead out of the folder:
// "../../x" becomes "..-..-x".
TEST_F(ExternalEdit, TheTemporaryCopyStaysInsideItsFolder) {
    store.createProject(storeA, kelvane::testing::storeName("Alpha"));
    doc = document(storeA, "../../x");
    start();
    edit("mail", std::nullopt);
    ASSERT_EQ(ingested.size(), 1u);
    EXPECT_EQ(ingested[0].filename(), "..-..-x");
    EXPECT_EQ(ingested[0].parent_path().filename().string().rfind("external-edit-", 0), 0u);
    EXPECT_TRUE(tmpIsEmpty());
    EXPECT_FALSE(fs::exists(home.path() / "x"));
}

TEST_F(ExternalEdit, AFailedWriteAfterThePushRestoresThePreviousFile) {
    store.createProject(storeA, kelvane::testing::storeName("Alpha"));
    doc = document(storeA, "a.pdf");
    // The active file carries another extension, and a folder blocks the place the new
    // content goes to.
    writeFile(files.storedFileURL(doc, "a.txt"), "old");
    // Registers a.txt as the stored file of doc, so the old content and the new a.pdf have
    // different places.
    files.registerStoredFile(files.storedFileURL(doc, "a.txt").filename().string(), "txt", doc);
    files.sync();
    start();
    // A folder at the target path makes the write fail. It is created after start(), just before
    // the edit that should run into it.
    fs::create_directories(files.storedFileURL(doc, "a.pdf"));
    const auto before = store.versions(doc).size();
    edit("new", VersionConflictChoice::version);
    // Looked up again through the file area, which shows that the registration as well as the
    // bytes are back to the previous state.
    const auto kept = files.storedFile(doc, false);
    ASSERT_TRUE(kept.has_value());
    EXPECT_EQ(readFile(*kept), "old");
    EXPECT_EQ(store.versions(doc).size(), before) << "no version row is left of the change";
    // Just the beginning is compared, since the rest is the reason for the failure.
    EXPECT_EQ(logLines().back().rfind("Document store: \"a.pdf\" failed: ", 0), 0u) << logLines().back();
    // After a failed write there is no new content to read, so the re-read must not start.
    EXPECT_TRUE(ingested.empty());
}

}  // namespace
}  // namespace kelvane::testing
