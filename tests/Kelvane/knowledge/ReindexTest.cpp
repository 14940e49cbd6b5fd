// Reading documents again into their rows: one file and its place in the bound folder, a
// changed file, the pages that show a changed image, and the active version's stored file.
#include "Kelvane/knowledge/ImportFiles.h"
#include "tests/support/StoredNames.h"
#include "tests/Kelvane/knowledge/ImportFixture.h"
#include "platform/paths/Paths.h"
#include "tests/platform/pdf/fixtures/OcrFixtures.h"
#include "tests/support/ScopedEnvironment.h"

#include <algorithm>
#include <cstdlib>

namespace kelvane::testing {
namespace {

namespace fs = std::filesystem;

const std::optional<std::string> model = std::string("test-model");

// Binds storeA to a folder below the test's home and gives the manager a watcher that knows this
// binding, an analysis that just notes document ids, and a text recognition that returns an
// image's bytes. A test reads a file in with ingest(), changes it and calls reread(), or lays down
// a stored original with storedDocument() and calls activate(). Rows, text and log lines then show
// what was read.
struct ReindexTest : ImportFixture {
    // Temporary copies go below the test's own home, where no other process makes any.
    ScopedEnvironment temporary{"TMPDIR", madeFolder(home.path() / "tmp")};
    fs::path bound;
    // Filled by the analysis callback and guarded by mutex; tests read it through analyzedIds(),
    // which returns a copy.
    std::vector<std::string> analyzed;

    void SetUp() override {
        ImportFixture::SetUp();
        store.createProject(storeA, kelvane::testing::storeName("A"));
        start();
        bound = home.path() / "bound";
        fs::create_directories(bound);
        watcher.bound[storeA] = bound;
        KnowledgeBaseManager::DocumentServices services;
        services.folders = &watcher;
        services.analyzeDocument = [this](const std::string& docId, const std::string&) {
            std::lock_guard lock(mutex);
            analyzed.push_back(docId);
        };
        manager->useDocumentServices(services);
        KnowledgeBaseManager::IndexingServices indexing;
        // An image file holding the bytes "Serial 42" is recognized as exactly that text, so a
        // test changes what a picture says by writing other bytes.
        indexing.recognizeText = [](const Data& image) { return std::string(image.begin(), image.end()); };
        indexing.modelSupportsImages = [] { return false; };
        manager->useIndexingServices(indexing);
    }
    void TearDown() override { ImportFixture::TearDown(); }
    // Overwrites a file of the same name, which is one way a test changes a document. The path
    // comes back as joined, so "sub/../note.txt" keeps its dots for the manager to resolve.
    fs::path inBound(const std::string& name, const std::string& content) {
        writeFile(bound / name, content);
        return bound / name;
    }
    std::string ingest(const fs::path& file) {
        return run([&] { return manager->ingestOne(file, storeA, model, std::nullopt); }).id;
    }
    // Passes the row as the caller holds it, not as the store has it now, so a test can hand over
    // an older or altered copy. The 0 is there to give run() a value to return.
    void reread(const KBDocument& document, const fs::path& file, bool onlyIfChanged, bool analyze) {
        run([&] {
            manager->indexIntoExistingRow(document, file, onlyIfChanged, analyze);
            return 0;
        });
    }
    std::string text(const std::string& docId) {
        return run([&] { return manager->documentText(docId); });
    }
    // Compares whole lines and counts all that the test has logged so far, so a count that stays
    // at 1 means that no further such line came.
    int count(const std::string& line) {
        const auto lines = logLines();
        return static_cast<int>(std::count(lines.begin(), lines.end(), line));
    }
    std::vector<std::string> analyzedIds() {
        std::lock_guard lock(mutex);
        return analyzed;
    }
    //! A document row with its stored original, as the registration leaves it.
    KBDocument storedDocument(const std::string& filename, const std::string& ext, const std::string& content) {
        const std::string id = KnowledgeBaseStore::makeUUID();
        store.addDocument(id, storeA, kelvane::testing::storedName(filename), KBSourceType::document, 1, "test-model",
                          std::nullopt, std::nullopt, std::chrono::system_clock::now());
        store.insertChunks(id, storeA, {{0, std::nullopt, "Old section", {1, 0, 0}}}, {});
        if (!content.empty()) {
            // The stored file is called "original" plus its extension whatever the document is
            // called, so a name seen after the activation was not taken from it.
            const fs::path file = files.storedFileURL(id, "original." + ext);
            writeFile(file, content);
            files.registerStoredFile(file.filename().string(), ext, id);
        }
        return *row(id);
    }
    // Size and hash are worked out from the content given here, not from the file, so the caller
    // passes the same content as to storedDocument() unless no file is stored.
    void activate(const KBDocument& document, const std::string& ext, const std::string& content) {
        run([&] {
            manager->reindexActiveFile(document, ext, static_cast<std::int64_t>(content.size()),
                                       importfiles::sha256Hex(content), false);
            return 0;
        });
    }
    // Searches the whole home, which includes the TMPDIR set above. With the error code, a start
    // folder that cannot be opened gives an empty list instead of an exception.
    std::vector<fs::path> leftoverCopies() {
        std::vector<fs::path> found;
        std::error_code ec;
        for (const auto& entry : fs::recursive_directory_iterator(home.path(), ec))
            if (entry.path().filename().string().starts_with("version-activate-")) found.push_back(entry.path());
        return found;
    }
};

TEST_F(ReindexTest, AFileInsideTheBoundFolderRecordsWhereItLies) {
    fs::create_directories(bound / "sub");
    const std::string inside = ingest(inBound("sub/../note.txt", "A note inside the folder."));
    const auto doc = row(inside);
    ASSERT_TRUE(doc);
    EXPECT_EQ(doc->sourcePath, (bound / "note.txt").string());
    EXPECT_EQ(doc->inode, static_cast<std::int64_t>(*StoredFiles::inode(bound / "note.txt")));

    // A sibling folder whose name only begins like the bound one is outside.
    writeFile(home.path() / "bound-2" / "other.txt", "A note beside the folder.");
    const std::string beside = ingest(home.path() / "bound-2" / "other.txt");
    EXPECT_EQ(row(beside)->sourcePath, std::nullopt);
}

TEST_F(ReindexTest, AChangedFileIsReadAgainOnlyWhenItChanged) {
    const fs::path file = inBound("report.txt", "The first text.");
    const std::string id = ingest(file);
    const auto first = *row(id);
    const auto revision = first.fileRevision;

    // The bytes are the same and onlyIfChanged is true, so the revision stays and the requested
    // analysis does not run.
    reread(first, file, true, true);
    EXPECT_EQ(row(id)->fileRevision, revision);
    EXPECT_TRUE(analyzedIds().empty());
    EXPECT_EQ(text(id), "The first text.");

    writeFile(file, "The second text.");
    // The snapshot still carries the hash of the first text, as the reading before changed
    // nothing. The new bytes differ from it, so the revision goes up by one and the analysis runs
    // once.
    reread(first, file, true, true);
    EXPECT_EQ(text(id), "The second text.");
    EXPECT_EQ(row(id)->fileRevision, revision + 1);
    EXPECT_EQ(analyzedIds(), std::vector<std::string>{id});
    EXPECT_EQ(count("Document store: \"report.txt\" was changed on disk and re-indexed."), 1);
    EXPECT_TRUE(manager->indexingDocIds().empty());

    // Without analysis it is quiet; a row without a hash is read whatever.
    writeFile(file, "The third text.");
    auto unhashed = *row(id);
    // Clears the hash in this copy alone; the stored row keeps its own. Without a hash to compare,
    // onlyIfChanged does not hold the reading back.
    unhashed.contentHash.reset();
    reread(unhashed, file, true, false);
    EXPECT_EQ(text(id), "The third text.");
    EXPECT_EQ(count("Document store: \"report.txt\" was changed on disk and re-indexed."), 1);

    // Content another document holds: no analysis, no success line.
    const std::string twin = ingest(inBound("twin.txt", "Shared content."));
    writeFile(file, "Shared content.");
    reread(*row(id), file, false, true);
    // Still the single entry from the second text: this reading asked for analysis too, but
    // twin.txt already holds the content.
    EXPECT_EQ(analyzedIds().size(), 1u);
    EXPECT_TRUE(row(twin));

    writeFile(file, "   ");
    reread(*row(id), file, false, false);
    // A file without text is no failure: it stays listed without sections.
    EXPECT_EQ(count("Document store: \"report.txt\" stored without text (no readable text found)."), 1);
    EXPECT_EQ(count("Document store: \"report.txt\" could not be re-indexed: No readable text found in the document."),
              0);

    // A file that is gone changes nothing.
    fs::remove(file);
    const auto kept = *row(id);
    reread(kept, file, false, true);
    EXPECT_EQ(row(id)->fileRevision, kept.fileRevision);
}

// Three pages refer to the image, yet the log counts one: good.md is read again, bad.md has become
// blank since it was read in, and gone.md has a row but no file. The links are set by hand, as the
// page texts name no image.
TEST_F(ReindexTest, AChangedImageReadsThePagesThatShowItAgain) {
    const fs::path image = inBound("pump.png", "Serial 42");
    const std::string imageId = ingest(image);
    const std::string good = ingest(inBound("good.md", "A page about the pump."));
    const fs::path badFile = inBound("bad.md", "A page that breaks.");
    const std::string bad = ingest(badFile);
    writeFile(badFile, " ");
    store.setImageReferences(good, {imageId});
    store.setImageReferences(bad, {imageId});
    // A page without a file is passed over.
    const auto noFile = KnowledgeBaseStore::makeUUID();
    store.addDocument(noFile, storeA, kelvane::testing::storedName("gone.md"), KBSourceType::document, 1, "test-model",
                      std::nullopt, std::nullopt, std::chrono::system_clock::now());
    store.setImageReferences(noFile, {imageId});

    writeFile(image, "Serial 43");
    reread(*row(imageId), image, true, false);
    EXPECT_EQ(text(imageId), "Text recognized in the image (OCR):\nSerial 43");
    EXPECT_EQ(count("Document store: 1 page re-indexed with the new image text."), 1);

    // An image no page shows logs nothing.
    run([&] {
        // No page refers to good.md itself, so the count of such log lines has to stay at 1.
        manager->reindexPagesReferencing(good);
        return 0;
    });
    EXPECT_EQ(count("Document store: 1 page re-indexed with the new image text."), 1);
}

TEST_F(ReindexTest, TheActiveVersionIsReadUnderTheDocumentsName) {
    const auto pdf = makePdf({{.texts = {{"Hello"}}}});
    // Built from the iterator range, so zero bytes in the PDF do not cut the string short.
    const std::string bytes(pdf.begin(), pdf.end());
    // The row starts with filename, ext goes to the stored file and the activation, and stored is
    // the name expected afterwards. "Contract" gains ".pdf", "Report.PDF" keeps its capitals and
    // gets no second ending, and in "../../escape" the slashes turn into dashes before ".txt" is
    // added.
    struct Case {
        std::string filename;
        std::string ext;
        std::string content;
        std::string stored;
    };
    const std::vector<Case> cases{
        {"Contract", "pdf", bytes, "Contract.pdf"},
        {"Report.PDF", "pdf", bytes, "Report.PDF"},
        {"../../escape", "txt", "Text of a mail.", "..-..-escape.txt"},
    };
    for (const auto& c : cases) {
        const auto document = storedDocument(c.filename, c.ext, c.content);
        // Another document with the same content does not stop the reading.
        store.addDocument(KnowledgeBaseStore::makeUUID(), storeA, kelvane::testing::storedName("Twin." + c.ext),
                          KBSourceType::document, 1, "test-model", importfiles::sha256Hex(c.content), std::nullopt,
                          std::chrono::system_clock::now());
        activate(document, c.ext, c.content);
        const auto after = row(document.id);
        ASSERT_TRUE(after);
        EXPECT_EQ(after->filename, c.stored);
        EXPECT_EQ(after->contentHash, importfiles::sha256Hex(c.content));
        EXPECT_NE(text(document.id).find(c.ext == "pdf" ? "Hello" : "Text of a mail."), std::string::npos)
            << c.filename;
    }
    // The temporary folder is home/tmp. A copy named "../../escape.txt" inside
    // home/tmp/version-activate-x would land at home/escape.txt, the path checked here.
    EXPECT_FALSE(fs::exists(fs::temp_directory_path().parent_path() / "escape.txt"));
    EXPECT_TRUE(leftoverCopies().empty());
    EXPECT_TRUE(manager->indexingDocIds().empty());
}

TEST_F(ReindexTest, WithoutAStoredFileOrTextTheRowSaysSo) {
    // No stored file: the old sections stay.
    const auto missing = storedDocument("Lost.pdf", "pdf", "");
    activate(missing, "pdf", "whatever");
    EXPECT_EQ(text(missing.id), "Old section");

    // A file without text: the row is prepared and says why.
    const auto blank = storedDocument("Blank.txt", "txt", "   \n");
    activate(blank, "txt", "   \n");
    EXPECT_EQ(text(blank.id), "");
    EXPECT_EQ(row(blank.id)->contentHash, importfiles::sha256Hex("   \n"));
    EXPECT_EQ(count("Document store: \"Blank.txt\" stored without text (no readable text found)."), 1);
}

// The copy exists just while the activation runs, so the test looks for it from inside the
// embedding callback. It searches both the private folder and the common temporary folder, and
// expects a single find, in the private one.
TEST_F(ReindexTest, ADecryptedVersionIsCopiedOnlyIntoThePrivateFolder) {
    const auto document = storedDocument("Secret memo", "txt", "The vault's own words.");
    files.sync();
    blocking([&] { return manager->encryptProject(storeA, "correct horse", false); });

    // Where the copy lies while the reader reads it.
    std::vector<fs::path> seen;
    // Looks exactly two levels down: a folder starting with "version-activate-", and in it a file
    // bearing the document's name with its ending.
    auto copiesIn = [](const fs::path& base) {
        std::vector<fs::path> found;
        std::error_code ec;
        for (const auto& entry : fs::directory_iterator(base, ec))
            if (entry.path().filename().string().starts_with("version-activate-"))
                for (const auto& inner : fs::directory_iterator(entry.path(), ec))
                    if (inner.path().filename() == "Secret memo.txt") found.push_back(inner.path());
        return found;
    };
    KnowledgeBaseManager::IndexingServices indexing;
    indexing.embed = [&](const std::vector<std::string>& texts, const std::string&, std::stop_token) {
        std::lock_guard lock(mutex);
        for (const auto& base : {platform::Paths::privateTemporaryFolder(), fs::temp_directory_path()})
            for (const auto& copy : copiesIn(base)) seen.push_back(copy);
        return std::vector<std::vector<float>>(texts.size(), std::vector<float>{1, 0, 0});
    };
    manager->useIndexingServices(indexing);

    const std::string content = "The vault's own words.";
    activate(*row(document.id), "txt", content);
    EXPECT_EQ(text(document.id), content);
    ASSERT_EQ(seen.size(), 1u);
    // The first parent is the "version-activate-" folder, the second the folder that holds it.
    EXPECT_EQ(seen[0].parent_path().parent_path(), platform::Paths::privateTemporaryFolder());
    EXPECT_TRUE(copiesIn(platform::Paths::privateTemporaryFolder()).empty());
}

}  // namespace
}  // namespace kelvane::testing
