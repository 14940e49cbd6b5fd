// The readers per file type and their dispatch, on a real store, file area and indexing,
// with PDFs written by the test; recognition and transcription where a real model would
// be needed are the test's own.
#include "Kelvane/knowledge/ImportFiles.h"
#include "Kelvane/localmodels/MLXClientError.h"
#include "tests/support/StoredNames.h"
#include "KelvaneCore/services/GivenName.h"
#include "KelvaneCore/extraction/ImageReferenceMarkup.h"
#include "platform/paths/Paths.h"
#include "tests/Kelvane/knowledge/ImportFixture.h"
#include "tests/support/PeakMemory.h"
#include "tests/support/RefusingFolder.h"
#include "tests/support/UnwrittenPipe.h"
#include "tests/platform/pdf/fixtures/OcrFixtures.h"

#include <algorithm>
#include <cctype>

namespace kelvane::testing {
namespace {

namespace fs = std::filesystem;
using importfiles::sha256Hex;
using M = KnowledgeBaseManager;

// Copies the bytes by iterator range, so NUL bytes inside a PDF or a picture survive on the way
// into file(), which takes a string.
std::string asText(const Bytes& bytes) {
    return {bytes.begin(), bytes.end()};
}

// A page with a text layer and no image, so whatever is read from it can only have come from the
// layer. Tests that want recognition add an image to the page afterwards.
FixturePage textPage(const std::string& text) {
    return FixturePage{.texts = {FixtureText{text}}};
}

// The program's own Error carries the sentence the tests compare, which description() gives. The
// cast is made on the pointer, so another exception yields null instead of throwing and falls back
// to what().
std::string describe(const std::exception& e) {
    if (auto error = dynamic_cast<const Error*>(&e)) return error->description();
    return e.what();
}

// Turns a failure into a string for comparing. A call that does not throw gives "(no error)", so a
// missing exception shows up as a readable mismatch. Only types derived from std::exception are
// caught, and the value work returns is dropped.
template <typename F>
std::string errorOf(F work) {
    try {
        work();
    } catch (const std::exception& e) {
        return describe(e);
    }
    return "(no error)";
}

// A folder that does not exist counts as empty, since either way nothing was left in it. The
// error_code overloads keep a file system error from throwing; if is_empty fails, the answer is
// false and the check using it fails.
bool isEmptyFolder(const fs::path& folder) {
    std::error_code ec;
    return !fs::exists(folder, ec) || fs::is_empty(folder, ec);
}

// Common ground of the reader tests: storeA exists, but the manager is not running yet. Each test
// calls start() itself, so it can put documents into the store or set up folders first.
struct Readers : ImportFixture {
    //! The fixture's embedder answers for the model it names.
    std::optional<std::string> model = "test-model";

    // The base set-up has to come first, because the project is created in the store it prepares.
    // Without this project the ingest helpers, which default to storeA, would have no store to
    // import into.
    void SetUp() override {
        ImportFixture::SetUp();
        store.createProject(storeA, kelvane::testing::storeName("Alpha"));
    }
    // Imports one file off the main executor. Without reuse the file is offered as a new document;
    // with a document's id it is read again into that document, which keeps its id.
    Result ingest(const fs::path& url, const std::optional<std::string>& reuse = std::nullopt,
                  const std::string& projectId = storeA) {
        return run([&] { return manager->ingestFile(url, projectId, model, reuse); });
    }
    // The exception is caught inside the work handed to run(), so only the finished sentence
    // crosses back to the test thread.
    std::string errorOfIngest(const fs::path& url) {
        return run([&] { return errorOf([&] { manager->ingestFile(url, storeA, model, std::nullopt); }); });
    }
    // Gives the text the store holds for the document after indexing, not the file's content, so
    // checks on it cover the reader and the indexing together.
    std::string text(const std::string& id) {
        return run([&] { return manager->documentText(id); });
    }
};

TEST_F(Readers, PdfPagesFromTheTextLayerOrByRecognition) {
    start();
    // The middle page has neither text nor image. It must still come back as an entry with empty
    // text, or "World" would move from page 3 to page 2.
    const auto pages =
        M::pdfPages(file("three.pdf", asText(makePdf({textPage("Hello"), FixturePage{}, textPage("World")}))));
    // ASSERT rather than EXPECT, because the lines below index into the vector and would run past
    // its end if a page were lost.
    ASSERT_EQ(pages.size(), 3u);
    for (int i = 0; i < 3; ++i) EXPECT_EQ(pages[i].page, i + 1);
    EXPECT_EQ(pages[0].text, "Hello");
    EXPECT_EQ(pages[1].text, "");
    EXPECT_EQ(pages[2].text, "World");

    // The threshold, page by page: a layer of 9 characters goes to recognition, 10 do not.
    auto scanned = [](const std::string& layer) {
        // The layer holds digits while the picture shows "Scanned Invoice", so the text returned
        // tells which of the two was read.
        FixturePage p = textPage(layer);
        p.image = renderedText({FixtureText{"Scanned Invoice"}});
        return p;
    };
    // The layer "  1234 5678  " is 13 characters long, but 9 without its outer spaces, inner space
    // included. That it goes to recognition shows the count is made after trimming; counted raw it
    // would be over the threshold.
    const auto nine =
        M::pdfPages(file("nine.pdf", asText(makePdf({textPage("1234567890"), scanned("  1234 5678  ")}))));
    ASSERT_EQ(nine.size(), 2u);
    EXPECT_EQ(nine[1].page, 2);
    EXPECT_EQ(nine[1].text.find("1234 5678"), std::string::npos) << "recognised, not the layer: " << nine[1].text;
    // Here the trimmed layer "1234 56789" has exactly 10 characters, the smallest count that keeps
    // the layer. The scanned page comes first this time, so the decision is tested at either
    // position.
    const auto ten = M::pdfPages(file("ten.pdf", asText(makePdf({scanned(" 1234 56789 "), textPage("67890 12345")}))));
    ASSERT_EQ(ten.size(), 2u);
    // The exact match also shows that the outer spaces of the layer are gone from the result.
    EXPECT_EQ(ten[0].text, "1234 56789");
    EXPECT_EQ(ten[1].page, 2);
    EXPECT_EQ(ten[1].text, "67890 12345");

    // Page images without any text layer are recognised page by page, each with its number.
    FixturePage scan;
    scan.image = renderedText({FixtureText{"Scanned Invoice"}});
    FixturePage second;
    second.image = renderedText({FixtureText{"Payment Terms"}});
    const auto image = M::pdfPages(file("scan.pdf", asText(makePdf({scan, second}))));
    ASSERT_EQ(image.size(), 2u);
    EXPECT_EQ(image[0].page, 1);
    EXPECT_EQ(image[1].page, 2);
    // Recognition may differ in detail, so a single word is searched for instead of comparing the
    // whole text. The opposite check on each page proves that the two pages' words were not mixed
    // up or joined.
    EXPECT_NE(image[0].text.find("Invoice"), std::string::npos) << image[0].text;
    EXPECT_EQ(image[0].text.find("Terms"), std::string::npos) << image[0].text;
    EXPECT_NE(image[1].text.find("Terms"), std::string::npos) << image[1].text;
    EXPECT_EQ(image[1].text.find("Invoice"), std::string::npos) << image[1].text;

    // A PDF without pages is recognised.
    const auto none = M::pdfPages(file("none.pdf", asText(makePdf({}))));
    // The result for a PDF without pages is one entry with empty text and no page number, not an
    // empty vector. Callers can therefore tell it from a numbered page.
    ASSERT_EQ(none.size(), 1u);
    EXPECT_FALSE(none[0].page);
    EXPECT_EQ(none[0].text, "");

    // A file with a PDF header but no valid body and a path that does not exist end in the same
    // sentence; the reader does not tell the two apart.
    EXPECT_EQ(errorOf([&] { M::pdfPages(file("broken.pdf", "%PDF-1.4 nothing else")); }),
              "The PDF could not be opened.");
    EXPECT_EQ(errorOf([&] { M::pdfPages(home.path() / "missing.pdf"); }), "The PDF could not be opened.");
}

// A scan before or after a text page, imported into a plain store and into one bound to a
// folder: both pages are read, each under its own number, and the scan's words are found.
TEST_F(Readers, AScanBesideATextPageIsReadUnderItsPageNumber) {
    start();
    const fs::path bound = home.path() / "Bound";
    // Binding storeB to a folder makes the same import run once for a store with a folder and
    // once, as storeA, without one.
    watcher.bound[storeB] = bound;
    store.createProject(storeB, kelvane::testing::storeName("Bound"));
    // Four runs: both page orders, each in both stores. The page order changes the PDF's bytes, so
    // the second file in a store is not taken for an unchanged one. The same bytes in the other
    // store are added as well, since a document is only compared within its own store.
    for (const bool scanFirst : {false, true})
        for (const std::string& projectId : {storeA, storeB}) {
            SCOPED_TRACE(std::string(scanFirst ? "scan first" : "text first") + " in " + projectId);
            // Zero-based positions of the two pages. With the scan first, scan is 0 and text is 1;
            // otherwise scan is 1 and text is 0.
            const int scan = scanFirst ? 0 : 1, text = 1 - scan;
            const std::string name = std::string(scanFirst ? "scan-first" : "text-first") + ".pdf";
            // For storeB the file is written inside the bound folder itself, so it is imported
            // from where its store expects its files.
            const fs::path pdf = projectId == storeB ? bound / name : home.path() / "incoming" / name;
            writeFile(pdf, asText(textAndScanPdf("Invoice of the bakery", "ZEBRAFISH ORDER 9931", scanFirst)));
            // The pages are read directly before the import, so a wrong page number below can be
            // traced either to the reader or to the indexing.
            const auto pages = M::pdfPages(pdf);
            ASSERT_EQ(pages.size(), 2u);
            EXPECT_EQ(pages[0].page, 1);
            EXPECT_EQ(pages[1].page, 2);
            EXPECT_EQ(pages[text].text, "Invoice of the bakery");
            EXPECT_NE(pages[scan].text.find("ZEBRAFISH ORDER 9931"), std::string::npos) << pages[scan].text;

            const Result added = ingest(pdf, std::nullopt, projectId);
            ASSERT_EQ(added.outcome, Outcome::added);
            std::optional<std::int64_t> scanChunk;
            for (const auto& chunk : store.allChunks(added.id))
                if (chunk.text.find("ZEBRAFISH") != std::string::npos) {
                    // Sections carry page numbers counted from 1, while scan is an index from 0: a
                    // scan at index 1 must give sections of page 2.
                    EXPECT_EQ(chunk.page, scan + 1);
                    scanChunk = chunk.chunkId;
                }
            // Stays empty when no section holds the scan's word, which means the recognised text
            // never reached the store. The assertion also guards the dereference below.
            ASSERT_TRUE(scanChunk);
            // The query is in lower case and the page in upper case, so the match must ignore
            // case. The ranking lists section ids, and the id kept above ties the hit to this
            // run's document even though the store already holds the other one.
            const auto found = store.keywordRanking(projectId, "zebrafish", false);
            EXPECT_NE(std::find(found.begin(), found.end(), *scanChunk), found.end());
        }
}

// A stopped import reads no further page of a scan: the recognition ends with it, as a stop.
TEST_F(Readers, AStoppedImportRecognisesNoFurtherPage) {
    start();
    // The text page comes first and the scan second, so there is a page left that would need
    // recognition when the stop is seen.
    const fs::path pdf =
        file("stopped.pdf", asText(textAndScanPdf("Invoice of the bakery", "ZEBRAFISH ORDER 9931", false)));
    std::stop_source stop;
    // The stop is requested before the import begins, so the outcome does not hang on timing
    // between two threads.
    stop.request_stop();
    // Recognition writes to the shared log.
    const auto recognised = [] {
        // Flushing first makes sure that lines already handed to the log are among the entries
        // counted.
        LogManager::shared().flush();
        const auto entries = LogManager::shared().entries();
        return std::count_if(entries.begin(), entries.end(),
                             [](const auto& entry) { return entry.message.starts_with("OCR page "); });
    };
    // The log is shared by the whole process and may already hold recognition lines of earlier
    // tests, so the test compares the count before and after instead of expecting zero.
    const auto before = recognised();
    // Only CancellationError counts as a stop. Another exception would leave the lambda uncaught
    // here, and a normal return gives false, so a stop reported as an ordinary read failure does
    // not pass.
    const bool cancelled = run([&] {
        try {
            // Calls the manager directly, because the ingest helper has no parameter for a stop
            // token.
            manager->ingestFile(pdf, storeA, model, std::nullopt, stop.get_token());
        } catch (const CancellationError&) {
            return true;
        }
        return false;
    });
    EXPECT_TRUE(cancelled);
    EXPECT_EQ(recognised(), before);
    // A stopped import must leave no half-made document behind that the store would list.
    EXPECT_TRUE(store.listDocuments(storeA, KBSourceType::document).empty());
}

TEST_F(Readers, TextExtractionByExtension) {
    start();
    struct Case {
        const char* name;
        std::string content;
        // Searched for as a part of the text read, so white space a reader adds around it does not
        // matter.
        std::string expected;
    };
    // The legacy text is not valid UTF-8, so it is only right if the reader falls back to a
    // single-byte encoding, with \xFC read as ü and \xDF as ß. Its literal is split after \xDF
    // because a hex escape takes every hex digit that follows, and the next letter, e, is one.
    const Case cases[] = {
        {"page.HTML", "<html><body><p>Visible <b>text</b></p><script>hidden()</script></body></html>", "Visible text"},
        {"table.csv", "a;b\n1;2\n", "a;b\n1;2\n"},
        {"data.json", "{\"k\": 1}", "{\"k\": 1}"},
        {"legacy.txt",
         "Gr\xFC\xDF"
         "e aus K\xF6ln, sch\xF6ne Gr\xFC\xDF"
         "e",
         "Grüße aus Köln, schöne Grüße"},
        {"letter.rtf", "{\\rtf1\\ansi Dear Anna,\\par see you.}", "Dear Anna,\nsee you."},
    };
    for (const auto& c : cases) {
        const auto pages = M::extractPages(file(c.name, c.content));
        ASSERT_EQ(pages.size(), 1u) << c.name;
        // These formats have no pages, so the single entry must carry no number; a made-up page 1
        // would be shown as the place of a hit.
        EXPECT_FALSE(pages[0].page) << c.name;
        EXPECT_NE(pages[0].text.find(c.expected), std::string::npos) << c.name << ": " << pages[0].text;
    }
    // The .rtf ending alone is not enough: content without RTF structure is refused instead of
    // being passed on as plain text.
    EXPECT_EQ(errorOf([&] { M::extractPages(file("fake.rtf", "plain text, no RTF")); }),
              "No readable text found in the document.");
    // The page number proves that the upper-case ending took the PDF reader, because the readers
    // checked in the loop above give none.
    EXPECT_EQ(M::extractPages(file("Mixed.PDF", asText(makePdf({textPage("Upper case name")}))))[0].page, 1);
}

TEST_F(Readers, AnIWorkDocumentLeavesNoTemporaryCopy) {
    start();
    // The folder is checked after each of the three readings, since a copy could be left behind on
    // success, on a broken preview and on a missing one.
    const fs::path temporary = platform::Paths::privateTemporaryFolder();
    // The document is a folder here, and its text comes from the preview.pdf inside. The capital K
    // in the ending also checks that the type is matched without regard to case.
    const fs::path withPreview = home.path() / "incoming" / "Talk.Key";
    writeFile(withPreview / "preview.pdf", asText(makePdf({textPage("Slide one of the talk")})));
    writeFile(withPreview / "Index.zip", "not used");
    auto pages = M::extractPages(withPreview);
    ASSERT_FALSE(pages.empty());
    EXPECT_EQ(pages[0].text, "Slide one of the talk");
    EXPECT_TRUE(isEmptyFolder(temporary));

    // The preview exists but cannot be opened, so the reading fails after the document was
    // accepted. Cleaning up must therefore also happen on the way out of an exception.
    const fs::path broken = home.path() / "incoming" / "Broken.pages";
    writeFile(broken / "preview.pdf", "%PDF-1.4 broken");
    EXPECT_EQ(errorOf([&] { M::extractPages(broken); }), "The PDF could not be opened.");
    EXPECT_TRUE(isEmptyFolder(temporary));

    // Without a preview there is nothing to read. Only a part of the message is compared, so the
    // rest of its wording may change.
    const fs::path without = home.path() / "incoming" / "Plain.numbers";
    writeFile(without / "Index.zip", "no preview");
    EXPECT_NE(errorOf([&] { M::extractPages(without); }).find("no preview"), std::string::npos);
    EXPECT_TRUE(isEmptyFolder(temporary));
}

TEST_F(Readers, TheDispatchSendsEachTypeToItsReader) {
    start();
    // The photo below is not a real picture, so recognition has to be answered here. With
    // modelSupportsImages false the indexing must rely on the photo's text.
    KnowledgeBaseManager::IndexingServices indexing;
    indexing.recognizeText = [](const Data&) { return std::string("Text seen in the photo"); };
    indexing.modelSupportsImages = [] { return false; };
    manager->useIndexingServices(indexing);
    // A second, static hook for the same question. Both give the same sentence, so the check on
    // the photo's text holds whichever of them the image reader asks.
    CoreServices::imageTextHandler = [](const Data&) { return std::optional<std::string>("Text seen in the photo"); };

    // A PDF with an upper-case extension takes the readable road: indexed and copied.
    const std::string pdf = asText(makePdf({textPage("Quarterly report"), textPage("Second page")}));
    const fs::path report = file("Report.PDF", pdf);
    const Result added = ingest(report);
    EXPECT_EQ(added.outcome, Outcome::added);
    auto indexed = row(added.id);
    ASSERT_TRUE(indexed);
    EXPECT_EQ(indexed->filename, "Report.PDF");
    EXPECT_EQ(indexed->byteSize, static_cast<std::int64_t>(pdf.size()));
    // The hash covers the original file's bytes, not the text taken from it. The same value
    // decides below whether a file is unchanged.
    EXPECT_EQ(indexed->contentHash, sha256Hex(pdf));
    EXPECT_GE(indexed->chunkCount, 1);
    EXPECT_NE(text(added.id).find("Quarterly report"), std::string::npos);
    // The stored copy is named after the document's id with the ending in lower case: Report.PDF
    // becomes the id plus ".pdf". The given name lives only in the row.
    EXPECT_EQ(shardFiles(added.id), (std::vector<std::string>{added.id + ".pdf"}));

    // The same file again: unchanged, nothing read or copied.
    const auto embeddedBefore = embeddedTexts().size();
    // Same bytes under another name: the content decides, so the first document's id comes back
    // and no second row is made.
    const Result again = ingest(file("Copy of Report.pdf", pdf));
    EXPECT_EQ(again.id, added.id);
    EXPECT_EQ(again.outcome, Outcome::unchanged);
    // The line names the file that was offered, not the document it equals, so the user can
    // recognise what was skipped.
    EXPECT_TRUE(logged("Document store: \"Copy of Report.pdf\" is unchanged \xE2\x80\x93 skipped."));
    // No new embedding request means the import stopped before indexing, which is the costly part.
    EXPECT_EQ(embeddedTexts().size(), embeddedBefore);
    // Read again in place, the entry itself is no reason to skip.
    EXPECT_EQ(ingest(report, added.id).outcome, Outcome::added);
    // Still exactly one file: reading again in place replaces the stored copy and does not add
    // another beside it.
    EXPECT_EQ(shardFiles(added.id), (std::vector<std::string>{added.id + ".pdf"}));

    // A photo with an upper-case extension goes to the image reader.
    const Result photo = ingest(file("Receipt.HEIC", "heic bytes"));
    EXPECT_EQ(photo.outcome, Outcome::added);
    // The size is that of the original, "heic bytes" being 10 bytes, and not that of the
    // recognised sentence.
    EXPECT_EQ(row(photo.id)->byteSize, 10);
    EXPECT_NE(text(photo.id).find("Text seen in the photo"), std::string::npos);
    EXPECT_EQ(shardFiles(photo.id), (std::vector<std::string>{photo.id + ".heic"}));

    // An unreadable type is stored without text; read again in place it changes nothing.
    const Result zip = ingest(file("bundle.zip", "PK zip bytes"));
    // A type without a reader is no failure. The file becomes a document with no sections, and its
    // original is kept like any other.
    EXPECT_EQ(zip.outcome, Outcome::added);
    EXPECT_EQ(row(zip.id)->chunkCount, 0);
    EXPECT_TRUE(logged("Document store: \"bundle.zip\" stored without text indexing (file type not readable)."));
    EXPECT_EQ(shardFiles(zip.id), (std::vector<std::string>{zip.id + ".zip"}));
    // The outcome is still added, although nothing is taken over from the new file; the hash
    // checked below remains that of the first bytes. Callers cannot conclude from the outcome that
    // the content was replaced.
    const Result inPlace = ingest(file("other.zip", "PK other bytes"), zip.id);
    EXPECT_EQ(inPlace.id, zip.id);
    EXPECT_EQ(inPlace.outcome, Outcome::added);
    EXPECT_EQ(row(zip.id)->contentHash, sha256Hex("PK zip bytes"));

    // An Outlook message that cannot be parsed is stored without text.
    const Result msg = ingest(file("Broken.MSG", "no compound file"));
    // The ending has a reader, but the content does not fit it. The mail is then treated like an
    // unreadable type and kept, instead of failing the import.
    EXPECT_EQ(msg.outcome, Outcome::added);
    EXPECT_EQ(row(msg.id)->chunkCount, 0);
    EXPECT_TRUE(logged("Document store: \"Broken.MSG\" stored without text indexing (file type not readable)."));
    // In place it is left as it was.
    EXPECT_EQ(ingest(file("Broken2.msg", "still no compound file"), msg.id).id, msg.id);

    // Pages without text fail and leave no row.
    const auto rows = store.listDocuments(storeA, KBSourceType::document).size();
    // White space and line breaks alone count as no text. Unlike an unreadable type, a readable
    // file that turns out empty is refused, and the row count must stay as it was.
    EXPECT_EQ(errorOfIngest(file("blank.txt", "   \n  ")), "No readable text found in the document.");
    EXPECT_EQ(store.listDocuments(storeA, KBSourceType::document).size(), rows);
}

// A reader that makes the row itself keeps the original before the row is shown: when the
// stored-file area refuses it, the file is named with the cause and no row, section or file
// is left.
TEST_F(Readers, AnOriginalTheStoredFilesRefuseLeavesNoDocument) {
    start();
    // Each reader is given text it can index, so the refused folder is the only thing left that
    // can make the import fail.
    KnowledgeBaseManager::IndexingServices indexing;
    indexing.recognizeText = [](const Data&) { return std::string("Text seen in the photo"); };
    indexing.modelSupportsImages = [] { return false; };
    manager->useIndexingServices(indexing);
    CoreServices::imageTextHandler = [](const Data&) { return std::optional<std::string>("Text seen in the photo"); };
    transcriber = [](const fs::path&) { return std::string("Words spoken in the meeting"); };
    struct Reader {
        std::string name;
        fs::path file;
    };
    // Four kinds whose readers create the row themselves. The files are written once and used
    // again in the second loop with the same content.
    const std::vector<Reader> readers = {
        {"plain text", file("notes.txt", "Notes of the meeting.")},
        {"image", file("receipt.heic", "heic bytes")},
        {"recording", file("meeting.m4a", "m4a bytes")},
        {"mail", file("offer.eml", "Subject: The offer\r\nFrom: anna@example.com\r\n\r\nThe offer stands.\r\n")},
    };
    const fs::path area = files.storedFilesDirectory();
    // Counts the sections straight in the database. The store's own listing asks by document id,
    // and with no document left it could not show orphaned sections. If the query gives no row the
    // result is -1, which also fails the comparison with 0.
    const auto chunkRows = [&] {
        auto db = sql::Db::open(store.dataFolder() / "KnowledgeBase.sqlite");
        sql::Statement st(db.get(), "SELECT COUNT(*) FROM kb_chunks");
        return st.step() ? st.int64(0) : -1;
    };
    // Walks the whole area, not one document's shard, because a failed import returns no id to
    // look under. The error_code form ends the loop on an error instead of throwing, and a missing
    // area gives an empty list.
    const auto areaFiles = [&] {
        std::vector<std::string> names;
        std::error_code ec;
        for (fs::recursive_directory_iterator it(area, ec), end; !ec && it != end; it.increment(ec))
            if (it->is_regular_file()) names.push_back(it->path().filename().string());
        return names;
    };
    for (const auto& reader : readers) {
        SCOPED_TRACE(reader.name);
        // Created anew in each pass, so the refusal is tied to a single reader and is over before
        // the second loop stores the same files.
        RefusingFolder refusing;
        // A non-empty reason means the folder could not be made to refuse here, for instance
        // because of the rights the test runs with. The test is then skipped, since its checks
        // would prove nothing.
        if (const std::string reason = refusing.refuse(area); !reason.empty()) GTEST_SKIP() << reason;
        const std::string error = errorOfIngest(reader.file);
        // The user needs both parts: which file failed, and the system's cause for it.
        EXPECT_NE(error.find(reader.file.filename().string()), std::string::npos) << error;
        EXPECT_NE(error.find("Operation not permitted"), std::string::npos) << error;
        EXPECT_TRUE(store.listDocuments(storeA, KBSourceType::document).empty());
        EXPECT_EQ(chunkRows(), 0);
        EXPECT_TRUE(areaFiles().empty());
    }
    // With an area that takes them, each is a document with its original.
    for (const auto& reader : readers) {
        SCOPED_TRACE(reader.name);
        // The outcome must be added and not unchanged. A hash left behind by the failed attempt
        // would make the same file be skipped here, and it could never be imported.
        const Result added = ingest(reader.file);
        EXPECT_EQ(added.outcome, Outcome::added);
        EXPECT_EQ(shardFiles(added.id).size(), 1u);
    }
}

TEST_F(Readers, AnImportIntoAnUnlockedVaultLeavesOnlySealedOriginals) {
    start();
    // The store is encrypted before the first import and no unlocking step follows, so the imports
    // below run against a vault that is still open.
    blocking([&] { return manager->encryptProject(storeA, "correct horse", false); });
    const Result pdf = ingest(file("secret.pdf", asText(makePdf({textPage("Secret contract text")}))));
    // shardFiles lists every file whose name starts with the document's id, so a plain copy left
    // beside the sealed one would show up as a second name.
    EXPECT_EQ(shardFiles(pdf.id), (std::vector<std::string>{pdf.id + ".pdf.enc"}));
    const Result zip = ingest(file("secret.zip", "PK secret"));
    EXPECT_EQ(shardFiles(zip.id), (std::vector<std::string>{zip.id + ".zip.enc"}));
    const Result note = ingest(file("secret", "a file without extension"));
    // A file without an ending is stored under ".pdf" before sealing, although its content here is
    // plain text. Code that opens originals must not take this ending as proof of the type.
    EXPECT_EQ(shardFiles(note.id), (std::vector<std::string>{note.id + ".pdf.enc"}));
}

TEST_F(Readers, MarkdownImageLinksCarryTheImageText) {
    const fs::path folder = home.path() / "notes";
    // The image is put into the store before start() and the Markdown file comes later: a link can
    // only be filled with the text of an image the store already knows.
    const std::string image = document(storeA, "chart.png", "Revenue grew by 12 percent");
    // The link is matched by this source path, not by the document's name. That is why the name,
    // chart.png, and the file on disk, "chart one.png", differ on purpose.
    store.setDocumentSource(image, (folder / "img" / "chart one.png").string(), std::nullopt);
    writeFile(folder / "img" / "chart one.png", "png");
    start();
    const std::string markdown = "# Results\n\n![The chart](img/chart%20one.png)\n\nSee above.";
    // file() writes below "incoming", so "../notes" leads to the folder that holds img. The
    // relative link has to be resolved from the Markdown file's own folder, with the ".." in its
    // path removed.
    const Result md = ingest(file("../notes/results.md", markdown));
    const std::string indexed = text(md.id);
    // The marker shows the stored document's name followed by the link's own text, and the image's
    // text comes after it, so a search for the image's words also finds this page.
    EXPECT_NE(indexed.find("[Image: chart.png | The chart]"), std::string::npos) << indexed;
    EXPECT_NE(indexed.find("Revenue grew by 12 percent"), std::string::npos);
    // The reference is recorded as well as written into the text, so the store can tell which
    // pages show an image.
    EXPECT_EQ(store.pagesReferencing(image), (std::vector<std::string>{md.id}));

    // The added space gives the file another hash. Without it the text file would count as
    // unchanged, and the Markdown document would come back in its place.
    const Result txt = ingest(file("../notes/results.txt", markdown + " "));
    EXPECT_NE(text(txt.id).find("![The chart](img/chart%20one.png)"), std::string::npos);
    EXPECT_TRUE(store.pagesReferencing(image).size() == 1u) << "a text file records no image references";
}

// Outside a folder a mail is named after its subject; in its store's folder after its file,
// the name the folder's pass gives every file there, so the name shown does not change.
// A file without extension (a mail kept under its subject, a README) is read as its content
// shows, at the first reading and when it is read again in place alike.
TEST_F(Readers, AFileWithoutExtensionIsReadAsItsContentShows) {
    start();
    // The entry "notes" begins like a mail header but goes on as prose, so one "From:" line must
    // not make it a mail. The blob's length of 10 is given explicitly because its bytes include
    // NULs; without it the string would end after the second byte.
    const struct {
        const char* name;
        std::string content;
        std::string changed;  //!< read again in place
        std::string title;    //!< the document's name afterwards
        const char* found;    //!< in the text at first, then the changed text's word; none: kept without text
        const char* foundAgain;
    } cases[] = {
        {"Angebot", "From: a@example.com\r\nSubject: Penguin offer\r\n\r\nFish for the penguins.",
         "From: a@example.com\r\nSubject: Penguin offer\r\n\r\nNow with herring.", "Penguin offer", "penguins",
         "herring"},
        {"README", "Build with make.\n", "Build with cmake and ninja.\n", "README", "make", "ninja"},
        {"notes", "From: the garden\nwe took apples.\n", "From: the garden\nwe took pears.\n", "notes", "apples",
         "pears"},
        {"scan", asText(makePdf({textPage("Boiler contract")})), asText(makePdf({textPage("Chimney contract")})),
         "scan", "Boiler", "Chimney"},
        {"blob", std::string("\x01\x02\0binary\0", 10), std::string("\x01\x03\0binary\0", 10), "blob", nullptr,
         nullptr},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        const Result first = ingest(file(c.name, c.content));
        ASSERT_EQ(first.outcome, Outcome::added);
        // Only the entry recognised as a mail takes its subject as a name; the others keep their
        // file name.
        EXPECT_EQ(row(first.id)->filename, c.title);
        // Content no reader takes is kept without sections and with the usual log line. There is
        // no text to compare after a second reading, so the pass ends here.
        if (!c.found) {
            EXPECT_EQ(row(first.id)->chunkCount, 0);
            EXPECT_TRUE(logged("Document store: \"" + std::string(c.name) +
                               "\" stored without text indexing (file type not readable)."));
            continue;
        }
        EXPECT_GT(row(first.id)->chunkCount, 0);
        EXPECT_NE(text(first.id).find(c.found), std::string::npos) << text(first.id);
        // Writes the changed content to the same path and reads it into the same document. The
        // type has to be found from the content again, because the stored row offers no ending to
        // go by.
        const Result again = ingest(file(std::string(c.name), c.changed), first.id);
        EXPECT_EQ(again.id, first.id);
        // Here the hash follows the new content, unlike an unreadable file read in place, which
        // keeps its old one.
        EXPECT_EQ(row(first.id)->contentHash, sha256Hex(c.changed));
        EXPECT_NE(text(first.id).find(c.foundAgain), std::string::npos) << text(first.id);
    }
}

TEST_F(Readers, AMailIsNamedAfterItsSubjectOrInItsStoresFolderAfterItsFile) {
    start();
    const fs::path folder = home.path() / "Office";
    fs::create_directories(folder);
    store.createProject(storeB, kelvane::testing::storeName("Beta"));
    watcher.bound[storeB] = folder;
    // The second entry is the telling one: storeB has a folder, but the mail lies outside it, so
    // the subject is used. What counts is where the file lies, not whether the store has a folder.
    const struct {
        const char* what;
        fs::path dir;
        std::string projectId;
        std::string subject;
        std::string name;
    } cases[] = {
        {"a store without a folder", home.path() / "incoming", storeA, "Boiler service", "Boiler service"},
        {"outside the store's folder", home.path() / "elsewhere", storeB, "Roof offer", "Roof offer"},
        {"in the store's folder", folder, storeB, "Heating offer", "heating.eml"},
        {"in a subfolder of it", folder / "Mail", storeB, "Window offer", "window.eml"},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.what);
        fs::create_directories(c.dir);
        // The file name comes from the subject's first word in lower case: "Heating offer" gives
        // "heating.eml". Subject and file name thus differ in each case, and the row shows which
        // one was taken.
        std::string stem = c.subject.substr(0, c.subject.find(' '));
        // The parameter is unsigned char because std::tolower is undefined for negative values,
        // which a plain char can hold.
        std::transform(stem.begin(), stem.end(), stem.begin(), [](unsigned char ch) { return std::tolower(ch); });
        const fs::path url = c.dir / (stem + ".eml");
        writeFile(url, "From: a@example.com\r\nSubject: " + c.subject + "\r\n\r\nThe body.");
        const Result result = ingest(url, std::nullopt, c.projectId);
        ASSERT_EQ(result.outcome, Outcome::added);
        EXPECT_EQ(row(result.id)->filename, c.name);
    }
    // A subject is a given name like any other: kept within the name rule's length.
    std::string subject;
    // Builds 4 + 19999 × 5 = 99999 characters in a single header line, far longer than a name may
    // be.
    for (int i = 0; i < 20000; ++i) subject += i == 0 ? "Word" : " word";
    const fs::path url = home.path() / "incoming" / "long.eml";
    writeFile(url, "From: a@example.com\r\nSubject: " + subject + "\r\n\r\nThe body.");
    const Result result = ingest(url, std::nullopt, storeA);
    ASSERT_EQ(result.outcome, Outcome::added);
    // Compared with the same function that shortens other given names, so a mail follows that rule
    // instead of having a limit of its own. The byte limit is checked separately, in case the
    // function itself went wrong.
    EXPECT_EQ(row(result.id)->filename, givenname::shortened(subject));
    EXPECT_LE(row(result.id)->filename.size(), givenname::maximumBytes);
}

TEST_F(Readers, EmailsWithTheirAttachments) {
    start();
    // The attachments set the name against the declared type: offer.pdf is sent as a plain byte
    // stream and scan.pdf as text/plain, yet both are PDFs by their ending. README is declared
    // text/plain but has no ending. The recorder throws for the name containing "fails".
    const std::string mail =
        "From: Anna Berg <anna@example.com>\r\n"
        "To: Ben <ben@example.com>\r\n"
        "Subject: Offer for March\r\n"
        "Date: Mon, 1 Dec 2025 10:00:00 +0000\r\n"
        "MIME-Version: 1.0\r\n"
        "Content-Type: multipart/mixed; boundary=\"XX\"\r\n"
        "\r\n"
        "--XX\r\n"
        "Content-Type: text/plain; charset=utf-8\r\n"
        "\r\n"
        "Please find the offer attached.\r\n"
        "--XX\r\n"
        "Content-Type: application/octet-stream; name=\"offer.pdf\"\r\n"
        "Content-Disposition: attachment; filename=\"offer.pdf\"\r\n"
        "\r\n"
        "PDFBYTES\r\n"
        "--XX\r\n"
        "Content-Type: text/plain; name=\"NOTES.TXT\"\r\n"
        "Content-Disposition: attachment; filename=\"NOTES.TXT\"\r\n"
        "\r\n"
        "Some notes\r\n"
        "--XX\r\n"
        "Content-Type: text/plain; name=\"scan.pdf\"\r\n"
        "Content-Disposition: attachment; filename=\"scan.pdf\"\r\n"
        "\r\n"
        "MORE PDF\r\n"
        "--XX\r\n"
        "Content-Type: text/html; name=\"page.html\"\r\n"
        "Content-Disposition: attachment; filename=\"page.html\"\r\n"
        "\r\n"
        "<p>html</p>\r\n"
        "--XX\r\n"
        "Content-Type: text/plain; name=\"README\"\r\n"
        "Content-Disposition: attachment; filename=\"README\"\r\n"
        "\r\n"
        "no extension\r\n"
        "--XX\r\n"
        "Content-Type: image/png; name=\"logo.png\"\r\n"
        "Content-Disposition: attachment; filename=\"logo.png\"\r\n"
        "\r\n"
        "PNG\r\n"
        "--XX\r\n"
        "Content-Type: application/pdf; name=\"fails.pdf\"\r\n"
        "Content-Disposition: attachment; filename=\"fails.pdf\"\r\n"
        "\r\n"
        "BROKEN\r\n"
        "--XX--\r\n";
    const fs::path url = file("offer.eml", mail);
    const Result result = ingest(url);
    EXPECT_EQ(result.outcome, Outcome::added);
    EXPECT_EQ(row(result.id)->filename, "Offer for March");
    const std::string indexed = text(result.id);
    // The indexed head has an order of its own, Subject, From, To, although the mail starts with
    // From.
    EXPECT_NE(indexed.find("Subject: Offer for March\nFrom: Anna Berg <anna@example.com>\nTo: Ben <ben@example.com>"),
              std::string::npos)
        << indexed;
    EXPECT_NE(indexed.find("Please find the offer attached."), std::string::npos);
    // Only the mail itself lies under its id. Attachments are handed on as documents of their own
    // and not stored beside it.
    EXPECT_EQ(shardFiles(result.id), (std::vector<std::string>{result.id + ".eml"}));

    std::vector<std::string> taken;
    for (const auto& h : handedIn) taken.push_back(h.filename + " " + h.mimeType);
    // Each type follows the name's ending, in either case of letters, and not the header in the
    // mail. fails.pdf is absent because the recorder throws before it notes the file.
    EXPECT_EQ(taken, (std::vector<std::string>{"offer.pdf application/pdf", "NOTES.TXT text/plain",
                                               "scan.pdf application/pdf"}));
    EXPECT_TRUE(logged("Document store: email attachment \"offer.pdf\" indexed."));
    // Each attachment that is not imported is named with why.
    for (const auto& [attachment, type] : std::vector<std::pair<std::string, std::string>>{
             {"page.html", "text/html"}, {"README", "text/plain"}, {"logo.png", "image/png"}})
        EXPECT_TRUE(logged("Document store: email attachment \"" + attachment +
                           "\" of \"offer.eml\" not imported \u2013 a mail's attachments are imported as PDF or "
                           "plain text only, this one is " +
                           type + "."))
            << attachment;
    // A failed attachment costs only itself: it is logged with its cause, while the mail was
    // reported as added above.
    EXPECT_TRUE(
        logged("Document store: email attachment \"fails.pdf\" failed: No readable text found in the "
               "document."));

    // The same mail again: unchanged, no attachment again.
    EXPECT_EQ(ingest(file("offer copy.eml", mail)).outcome, Outcome::unchanged);
    // Skipping the mail must also skip its attachments, so the count stays at the three taken the
    // first time.
    EXPECT_EQ(handedIn.size(), 3u);

    // Without a subject the mail is named after its file.
    const Result unnamed = ingest(file("plain.eml", "From: a@example.com\r\n\r\nJust a body."));
    EXPECT_EQ(row(unnamed.id)->filename, "plain.eml");
    // Sections keep the paragraphs, not the blank line between them.
    EXPECT_NE(text(unnamed.id).find("From: a@example.com\nJust a body."), std::string::npos) << text(unnamed.id);

    // An .eml file must have header lines. An empty file and plain prose are both refused, where
    // the same prose without an ending would be read as text.
    EXPECT_EQ(errorOfIngest(file("headless.eml", "")), "The email could not be read.");
    EXPECT_EQ(errorOfIngest(file("words.eml", "Just some words, no header lines at all.")),
              "The email could not be read.");
}

// An attachment whose content the store already holds is said to be unchanged and skipped, and
// no line calls it indexed; a new attachment of the same mail is indexed and said so.
TEST_F(Readers, AnAttachmentTheStoreHoldsIsSkippedAndNotCalledIndexed) {
    start();
    // The manager's own import of handed-in bytes, as the program uses it.
    manager->useImportServices({});
    // This text is used both as a file and as an attachment, and the two must match byte for byte.
    // In MIME the line break before a boundary belongs to the boundary, so the "\r\n" after the
    // notes in the mail is not part of the attachment.
    const std::string notes = "Notes on the invoice of March: paid on the 12th.";
    ASSERT_EQ(ingest(file("attached notes.txt", notes)).outcome, Outcome::added);
    const std::string mail =
        "From: Anna Berg <anna@example.com>\r\n"
        "Subject: Invoice notes\r\n"
        "MIME-Version: 1.0\r\n"
        "Content-Type: multipart/mixed; boundary=\"XX\"\r\n"
        "\r\n"
        "--XX\r\n"
        "Content-Type: text/plain; charset=utf-8\r\n"
        "\r\n"
        "Both notes attached.\r\n"
        "--XX\r\n"
        "Content-Type: text/plain; name=\"attached notes.txt\"\r\n"
        "Content-Disposition: attachment; filename=\"attached notes.txt\"\r\n"
        "\r\n" +
        notes +
        "\r\n"
        "--XX\r\n"
        "Content-Type: text/plain; name=\"new notes.txt\"\r\n"
        "Content-Disposition: attachment; filename=\"new notes.txt\"\r\n"
        "\r\n"
        "Notes of April: still open.\r\n"
        "--XX--\r\n";
    ASSERT_EQ(ingest(file("notes.eml", mail)).outcome, Outcome::added);
    // The lambda after the stream operator runs only when the check fails, and then prints the
    // whole log, so the actual lines can be compared with the expected one.
    EXPECT_TRUE(logged("Document store: \"attached notes.txt\" is unchanged \xE2\x80\x93 skipped.")) << [&] {
        std::string all;
        for (const auto& l : logLines()) all += l + "\n";
        return all;
    }();
    EXPECT_FALSE(logged("Document store: email attachment \"attached notes.txt\" indexed."));
    EXPECT_TRUE(logged("Document store: email attachment \"new notes.txt\" indexed."));
    std::vector<std::string> names;
    for (const auto& d : store.listDocuments(storeA, KBSourceType::document)) names.push_back(d.filename);
    std::sort(names.begin(), names.end());
    // Three documents and not four: the known attachment made no second row. The mail comes first
    // because the sort is by bytes, where capitals precede small letters.
    EXPECT_EQ(names, (std::vector<std::string>{"Invoice notes", "attached notes.txt", "new notes.txt"}));
}

// A mail's attachments of one name, in any spelling of it, are documents of their own under
// free names, and each is said indexed once, by the name it is stored under.
TEST_F(Readers, AttachmentsOfOneNameAreTwoDocuments) {
    start();
    // Replaces the recorder with the manager's own import, since choosing a free name happens
    // there and not in the fixture.
    manager->useImportServices({});
    // Builds one attachment with the name in both headers. The parts can be strung together
    // because each ends with a line break and the next begins with its boundary.
    auto part = [](const std::string& name, const std::string& text) {
        return "--XX\r\nContent-Type: text/plain; name=\"" + name +
               "\"\r\nContent-Disposition: attachment; filename=\"" + name + "\"\r\n\r\n" + text + "\r\n";
    };
    // The two spellings of café look alike but differ in bytes: one uses the single character é,
    // the other an e with a combining accent. The literal with the control character is split
    // after \x01, since the b that follows would otherwise be read as part of the escape.
    const std::string mail =
        "From: Anna Berg <anna@example.com>\r\nSubject: Two notes\r\nMIME-Version: 1.0\r\n"
        "Content-Type: multipart/mixed; boundary=\"XX\"\r\n\r\n"
        "--XX\r\nContent-Type: text/plain; charset=utf-8\r\n\r\nBoth attached.\r\n" +
        part("notes.txt", "The notes of March.") + part("notes.txt", "The notes of April.") +
        part("caf\u00E9.txt", "Composed.") + part("cafe\u0301.txt", "Decomposed.") +
        part(
            "a\x01"
            "b.txt",
            "A control in the name.") +
        "--XX--\r\n";
    ASSERT_EQ(ingest(file("two notes.eml", mail)).outcome, Outcome::added);
    std::vector<std::string> names;
    for (const auto& d : store.listDocuments(storeA, KBSourceType::document)) names.push_back(d.filename);
    // In byte order "notes 2.txt" stands before "notes.txt", as a space is smaller than a dot. The
    // later spelling of café keeps its own form and gets the " 2", so the two names count as equal
    // when a free one is sought.
    std::sort(names.begin(), names.end());
    // A control character is kept as in a file's name found on disk, and shown escaped.
    EXPECT_EQ(names, (std::vector<std::string>{"Two notes",
                                               "a\x01"
                                               "b.txt",
                                               "cafe\u0301 2.txt", "caf\u00E9.txt", "notes 2.txt", "notes.txt"}));
    for (const std::string name : {"notes.txt", "notes 2.txt", "caf\u00E9.txt", "cafe\u0301 2.txt", "a%01b.txt"}) {
        const std::string line = "Document store: email attachment \"" + name + "\" indexed.";
        const auto lines = logLines();
        // Counted and not merely looked for: two attachments logged under the same name would give
        // one line twice and the other not at all.
        EXPECT_EQ(std::count(lines.begin(), lines.end(), line), 1) << name;
    }
}

TEST_F(Readers, RecordingsAreTranscribedOrStoredWithoutText) {
    start();
    // An empty transcript: stored without text, after the transcribing line.
    const Result empty = ingest(file("silence.mp3", "mp3 bytes"));
    EXPECT_EQ(empty.outcome, Outcome::added);
    EXPECT_EQ(row(empty.id)->chunkCount, 0);
    const auto lines = logLines();
    // Guards the index below: size() is unsigned, so with fewer than two lines size() - 2 would
    // wrap around to a huge position.
    ASSERT_GE(lines.size(), 2u);
    // Checks the order as well as the wording. The notice that transcription is starting has to
    // come before the result, because it tells the user what is happening during a long wait.
    EXPECT_EQ(lines[lines.size() - 2],
              "Document store: transcribing \"silence.mp3\" \xE2\x80\x93 the audio never leaves this computer "
              "\xE2\x80\xA6");
    EXPECT_EQ(lines.back(), "Document store: \"silence.mp3\" stored without text indexing (file type not readable).");

    // A rejected recording: the warning carries the reason.
    transcriber = [](const fs::path&) -> std::string { throw KBStoreError::sqlError("no audio track"); };
    ingest(file("broken.wav", "wav bytes"));
    // The transcriber's exception does not reach the caller; its description ends up in the
    // brackets of the warning. The text given to sqlError appears there with the prefix that error
    // adds.
    EXPECT_TRUE(
        logged("Document store: \"broken.wav\" could not be transcribed (Document store error: no audio "
               "track) \xE2\x80\x93 stored without text."));

    // A transcript: indexed, the count in characters, the original kept.
    transcriber = [](const fs::path&) { return std::string("Grüße aus Köln"); };
    const Result spoken = ingest(file("talk.m4a", "m4a bytes"));
    EXPECT_GE(row(spoken.id)->chunkCount, 1);
    // "Grüße aus Köln" has 14 characters but takes 17 bytes in UTF-8, as ü, ß and ö need two each.
    // The log must give the former.
    EXPECT_TRUE(logged("Document store: \"talk.m4a\" transcribed and indexed (14 characters)."));
    EXPECT_EQ(shardFiles(spoken.id), (std::vector<std::string>{spoken.id + ".m4a"}));

    // Read again in place with nothing to hear, the sections stay.
    transcriber = [](const fs::path&) { return std::string(); };
    // An empty transcript must not wipe what an earlier reading heard. The outcome is added all
    // the same, so again it does not say that the text was replaced.
    EXPECT_EQ(ingest(file("talk2.m4a", "other m4a bytes"), spoken.id).outcome, Outcome::added);
    EXPECT_NE(text(spoken.id).find("Grüße aus Köln"), std::string::npos);
}

// A file is read into memory whole only up to what a document may hold, so its size costs
// no memory: a sparse file of 4 GB of every kind is refused with the sentence before any
// of it is read, and a long text gives at most the text budget.
// A file without extension is sniffed by its first bytes: a pipe has none, and no writer is
// waited for.
TEST(ImportFiles, APipeWithoutExtensionIsSniffedAsNothingAtOnce) {
    // A plain test with only a temporary home: the sniffing needs neither a store nor a manager.
    TempHome home;
    // Starts with a value the function would not return for a pipe, so the final check also fails
    // if the work never ran.
    std::string extension = "unset";
    const fs::path pipe = home.path() / "scan";
    EXPECT_TRUE(endsWithoutAWriter(pipe, [&] { extension = importfiles::readerExtension(pipe); }))
        << "the sniffing waits for a writer";
    EXPECT_EQ(extension, "");
}

TEST_F(Readers, AFileOfAnySizeIsReadInBoundedMemory) {
    start();
    // 4 × 2^30 = 4294967296 bytes. The message counts in decimal units, which makes this 4.29 GB
    // and not 4.
    constexpr std::uint64_t huge = 4ULL << 30;
    for (const char* name :
         {"scan.pdf", "notes.txt", "page.html", "photo.png", "letter.rtf", "mail.eml", "clip.mp3", "data.bin"}) {
        SCOPED_TRACE(name);
        const fs::path path = home.path() / "incoming" / name;
        fs::create_directories(path.parent_path());
        // A sparse file has its full size but takes up almost no disk space, so the test can offer
        // eight of them one after another.
        makeSparseFile(path, huge);
        std::string error;
        // Measures only the import, not the creation of the file, and keeps the error so that one
        // run serves both checks.
        const std::uint64_t growth = peakMemoryGrowth([&] { error = errorOfIngest(path); });
        EXPECT_EQ(error, "The file “" + std::string(name) +
                             "” is too large to read: 4.29 GB, more than the 250 MB a document may have.");
        // 64 MiB lies well below the 250 MB limit too, so even a reader that loaded the file up to
        // that limit before refusing would be caught.
        EXPECT_LT(growth, 64u << 20);
        fs::remove(path);
    }
    // 20 MB of text: the first 8 MiB of it are the document's.
    std::string words;
    while (words.size() < 20'000'000) words += "Wort ";
    const fs::path longText = file("long.txt", words);
    // Releases the test's own 20 MB before the import begins.
    words = std::string();
    const Result read = ingest(longText);
    const std::string taken = text(read.id);
    // 8 << 20 is 8388608 bytes, the number the warning names. The lower bound is loose, because
    // the text is put together from sections and need not match the cut to the byte.
    EXPECT_LE(taken.size(), 8u << 20);
    EXPECT_GT(taken.size(), 7'000'000u);
    EXPECT_TRUE(taken.starts_with("Wort Wort"));
    // The readers warn in the program's log, as the Office readers do.
    LogManager::shared().flush();
    const auto entries = LogManager::shared().entries();
    EXPECT_TRUE(std::any_of(entries.begin(), entries.end(), [](const auto& entry) {
        return entry.message == "“long.txt”: the text was cut after 8388608 bytes, more than the document can hold.";
    }));
}

}  // namespace
}  // namespace kelvane::testing

namespace kelvane::testing {
namespace {

// Calls the link resolution directly on pages made by the test, without reading or indexing a
// file, so the exact text of each replacement can be compared.
struct ImageReferences : Readers {
    M::ResolvedImages resolve(const M::Pages& pages, const fs::path& base) {
        return run([&] { return manager->resolveImageReferences(pages, storeA, base); });
    }
    // An image document whose text is already in the store; how a link finds it is set afterwards
    // through its source path or address.
    std::string image(const std::string& name, const std::string& text) { return document(storeA, name, text); }
};

TEST_F(ImageReferences, LinksBecomeMarkersWithTheImagesText) {
    const fs::path base = home.path() / "site";
    fs::create_directories(base / "real");
    // The same image can now be reached through "real" and through "linked", so matching has to
    // look through the symbolic link.
    fs::create_symlink(base / "real", base / "linked");
    const std::string crawled = image("photo.jpg", "A red bicycle");
    store.setDocumentSourceURL(crawled, "https://example.com/a b.jpg");
    const std::string local = image("chart.png", "Sales by month");
    // The stored path contains a detour, "x/..", and the picture itself is never written. The
    // match must come from comparing cleaned-up paths, not from opening the file.
    store.setDocumentSource(local, (base / "real" / "x" / ".." / "chart 1.png").string(), std::nullopt);
    const std::string missing = image("gone.png", "never shown");
    store.setDocumentSource(missing, (base / "gone.png").string(), std::nullopt);
    // The document still has its text, but it is marked missing, and the link must then show only
    // the name. The same is expected of the one marked as a duplicate below.
    store.setDocumentMissing(missing, std::chrono::system_clock::now());
    const std::string duplicate = image("twin.png", "never shown either");
    store.setDocumentSource(duplicate, (base / "twin.png").string(), std::nullopt);
    store.setDocumentDuplicate(duplicate, local);
    const std::string blank = KnowledgeBaseStore::makeUUID();
    store.addDocument(blank, storeA, kelvane::testing::storedName("blank.png"), KBSourceType::document, 1, "test-model",
                      std::nullopt, std::nullopt, std::chrono::system_clock::now());
    // This document has a section, but one that holds no image text, so its marker must stay
    // without a body. The unread image below has no section at all and is expected to end the same
    // way.
    store.insertChunks(blank, storeA, {{-1, std::nullopt, "only a note", {1.0f, 0.0f, 0.0f}}}, {});
    store.setDocumentSource(blank, (base / "blank.png").string(), std::nullopt);
    const std::string unread = KnowledgeBaseStore::makeUUID();
    store.addDocument(unread, storeA, kelvane::testing::storedName("unread.png"), KBSourceType::document, 1,
                      "test-model", std::nullopt, std::nullopt, std::chrono::system_clock::now());
    store.setDocumentSource(unread, (base / "unread.png").string(), std::nullopt);
    // One character more than the 2000 that are kept, the shortest text that has to be cut.
    const std::string longText = image("long.png", std::string(2001, 'x'));
    store.setDocumentSourceURL(longText, "http://example.com/long.png");
    start();

    struct Case {
        std::string link;
        std::string replacement;
    };
    // A leading slash is taken from the base folder, not from the root of the disk. An empty link
    // text leaves out the " | " part. "%20" is decoded for the name shown even where the address
    // found no document, while the invalid "%zz" stays as written.
    const Case cases[] = {
        {"![Bike](https://example.com/a b.jpg)", "x"},  // no white space in a target: no link at all
        {"![Bike](https://example.com/a%20b.jpg)", "\n[Image: a b.jpg | Bike]\n"},  // not decoded for addresses
        {"![ The chart ](linked/./chart%201.png \"Monthly\")",
         "\n[Image: chart.png | The chart]\nSales by month\n[/Image]\n"},
        {"![Chart](/linked/chart%201.png)", "\n[Image: chart.png | Chart]\nSales by month\n[/Image]\n"},
        {"![Gone](gone.png)", "\n[Image: gone.png | Gone]\n"},
        {"![](twin.png)", "\n[Image: twin.png]\n"},
        {"![Blank](blank.png)", "\n[Image: blank.png | Blank]\n"},
        {"![i](unread.png)", "\n[Image: unread.png | i]\n"},
        {"![Caps](HTTPS://example.com/a%20b.jpg)", "\n[Image: a b.jpg | Caps]\n"},
        {"![Broken](bad%zzname.png)", "\n[Image: bad%zzname.png | Broken]\n"},
    };
    for (const auto& c : cases) {
        // The words before and after show that only the link is replaced and the rest of the line
        // is left alone.
        const auto out = resolve({{std::nullopt, "before " + c.link + " after"}}, base);
        ASSERT_EQ(out.pages.size(), 1u);
        // "x" stands for a link that is no link under the rules and must come back untouched.
        if (c.replacement == "x")
            EXPECT_EQ(out.pages[0].text, "before " + c.link + " after") << c.link;
        else
            EXPECT_EQ(out.pages[0].text, "before " + c.replacement + " after") << c.link;
    }

    // Three pages showing one image: its id once; pages without links unchanged.
    const M::Pages pages = {{1, "![Bike](https://example.com/a%20b.jpg) and ![Photo](https://example.com/a b.jpg)"},
                            {2, "plain text"},
                            {3, "![A](linked/chart%201.png)"},
                            {4, "![B](real/chart%201.png) ![C](real/chart%201.png)"}};
    const auto out = resolve(pages, base);
    ASSERT_EQ(out.pages.size(), 4u);
    EXPECT_EQ(out.pages[1].text, "plain text");
    EXPECT_EQ(out.pages[3].page, 4);
    // Only images whose text was put in are listed. The chart is linked three times on two pages
    // and appears once; the addresses that found nothing add no id.
    EXPECT_EQ(out.imageDocIds, (std::vector<std::string>{local}));
    // A second run on its own output changes nothing.
    const auto twice = resolve(out.pages, base);
    // A page may pass through here again when it is indexed anew. The markers hold no link syntax,
    // so nothing is replaced twice and no id is reported.
    for (std::size_t i = 0; i < out.pages.size(); ++i) EXPECT_EQ(twice.pages[i].text, out.pages[i].text);
    EXPECT_TRUE(twice.imageDocIds.empty());

    // A long image text is cut to 2000 characters and " …".
    const auto cut = resolve({{std::nullopt, "![Long](http://example.com/long.png)"}}, base);
    // 2001 characters become 2000 plus a space and an ellipsis, so the limit applies to the text
    // kept and the mark comes on top.
    EXPECT_EQ(cut.pages[0].text, "\n[Image: long.png | Long]\n" + std::string(2000, 'x') + " \xE2\x80\xA6\n[/Image]\n");
    EXPECT_EQ(cut.imageDocIds, (std::vector<std::string>{longText}));

    EXPECT_TRUE(resolve({{std::nullopt, "no links here"}}, base).imageDocIds.empty());
}

}  // namespace
}  // namespace kelvane::testing

namespace kelvane::testing {
namespace {

TEST_F(Readers, PhotosGiveTheirRecognisedText) {
    start();
    // recognizeText is left unset here, unlike in the dispatch test, because the words have to
    // come from the rendered picture itself.
    KnowledgeBaseManager::IndexingServices indexing;
    indexing.modelSupportsImages = [] { return false; };
    manager->useIndexingServices(indexing);
    const auto picture = renderedText({FixtureText{"Scanned Invoice"}});
    std::vector<std::pair<std::string, Bytes>> photos = {{"scan.TIFF", tiffBytes(picture)}};
    // HEIC is tried only where the test can produce such a file; TIFF is always tested, with an
    // upper-case ending.
    if (canWriteHeic()) photos.push_back({"scan.heic", heicBytes(picture)});
    for (const auto& [name, bytes] : photos) {
        const Result photo = ingest(file(name, asText(bytes)));
        EXPECT_EQ(photo.outcome, Outcome::added) << name;
        EXPECT_NE(text(photo.id).find("Invoice"), std::string::npos) << name << ": " << text(photo.id);
        EXPECT_EQ(row(photo.id)->byteSize, static_cast<std::int64_t>(bytes.size()));
    }
    // A photo without any text fails before anything is indexed.
    platform::OcrBitmap white = picture;
    // Same size and layout as the readable picture with each byte set to full white, so the
    // missing text is the only reason for the failure.
    std::fill(white.pixels.begin(), white.pixels.end(), std::uint8_t{255});
    const auto rows = store.listDocuments(storeA, KBSourceType::document).size();
    EXPECT_EQ(errorOfIngest(file("white.png", asText(pngBytes(white)))), "No readable text found in the document.");
    // The refusal has to come before the row is made, so the number of documents is the same as
    // before.
    EXPECT_EQ(store.listDocuments(storeA, KBSourceType::document).size(), rows);
}

}  // namespace
}  // namespace kelvane::testing
