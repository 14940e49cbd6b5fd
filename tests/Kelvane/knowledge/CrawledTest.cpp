// Crawled pages and images into stores on a real store, file area and indexing: page file
// names and Markdown pages, the direct and the folder road of a page, images stored once
// by content and address, and the removal of one website's documents.
#include "Kelvane/knowledge/CrawledHost.h"
#include "tests/support/StoredNames.h"
#include "Kelvane/knowledge/ImportFiles.h"
#include "platform/paths/Paths.h"
#include "tests/Kelvane/knowledge/ImportFixture.h"
#include "tests/support/RefusingFolder.h"
#include "tests/platform/pdf/fixtures/OcrFixtures.h"

#include <atomic>

namespace kelvane::testing {
namespace {

namespace fs = std::filesystem;

const std::string enDash = "\xE2\x80\x93";
const std::string pricingURL = "https://example.com/en/pricing.html";

std::string pdfWith(const std::string& text) {
    const Bytes bytes = makePdf({FixturePage{.texts = {FixtureText{text}}}});
    return {bytes.begin(), bytes.end()};
}

std::string repeated(const std::string& part, int times) {
    std::string out;
    for (int i = 0; i < times; ++i) out += part;
    return out;
}

struct CrawledTest : ImportFixture {
    fs::path bound;

    void SetUp() override {
        ImportFixture::SetUp();
        store.createProject(storeA, kelvane::testing::storeName("A"));
        start();
        bound = home.path() / "bound";
    }
    void bind() {
        fs::create_directories(bound);
        watcher.bound[storeA] = bound;
    }
    bool crawl(const std::optional<std::string>& text, const std::string& title = "Pricing",
               const std::string& url = pricingURL, const std::optional<fs::path>& pdf = std::nullopt) {
        return run([&] { return manager->ingestCrawledPage(text, pdf, title, url, storeA); });
    }
    std::vector<KBDocument> withURL(const std::string& url) {
        std::vector<KBDocument> out;
        for (auto& d : store.listDocuments(storeA, KBSourceType::document))
            if (d.sourceURL == url) out.push_back(d);
        return out;
    }
    std::string text(const std::string& docId) {
        return run([&] { return manager->documentText(docId); });
    }
    std::string crawledDocument(const std::string& filename, const std::optional<std::string>& url) {
        const std::string id = document(storeA, filename);
        if (url) store.setDocumentSourceURL(id, *url);
        return id;
    }
};

// ---- Names and Markdown pages ----

TEST_F(CrawledTest, PageFileNames) {
    const std::string acute = "e\xCC\x81";  // two code points, one character
    // A file name holds at most 255 bytes: the titles of files made here are ASCII.
    const std::string long120 = repeated("a", 120);
    struct Case {
        std::string title;
        std::string url;
        std::vector<std::string> existing;
        std::string expected;
    };
    const std::vector<Case> cases{
        {"Pricing", pricingURL, {}, "Pricing.md"},
        {"A/B: tests", pricingURL, {}, "A-B- tests.md"},
        {"   ", pricingURL, {}, "Seite.md"},
        {"", pricingURL, {}, "Seite.md"},
        {"\tNews", pricingURL, {}, "-News.md"},
        // A leading dot would hide the page from the folder's walk.
        {".hidden", pricingURL, {}, "hidden.md"},
        {". Notes", pricingURL, {}, "Notes.md"},
        {"../../etc/passwd", pricingURL, {}, "-..-etc-passwd.md"},
        {"...", pricingURL, {}, "Seite.md"},
        {"back\\slash\r\nline", pricingURL, {}, "back-slash--line.md"},
        // What the name rule refuses in a name becomes "-"; a title in a script of three bytes a
        // character is cut to what a file's name may hold.
        {"ctl\x01x", pricingURL, {}, "ctl-x.md"},
        {"del\x7Fx", pricingURL, {}, "del-x.md"},
        {"inv\xE2\x80\xAEtxt", pricingURL, {}, "inv-txt.md"},
        {"a\xE2\x80\xA8"
         "b",
         pricingURL,
         {},
         "a-b.md"},
        {repeated("\xE6\x96\x87", 120), pricingURL, {}, repeated("\xE6\x96\x87", 84) + ".md"},
        {repeated("\xE6\x96\x87", 120),
         pricingURL,
         {repeated("\xE6\x96\x87", 84) + ".md"},
         repeated("\xE6\x96\x87", 83) + " 2.md"},
        // 120 characters of three bytes each are more than a file's name may hold.
        {repeated(acute, 130), pricingURL, {}, repeated(acute, 84) + ".md"},
        {repeated("a", 130), pricingURL, {}, long120 + ".md"},
        {long120, pricingURL, {}, long120 + ".md"},
        {"Pricing", pricingURL, {"Pricing.md"}, "Pricing " + enDash + " en-pricing.md"},
        {"Pricing", pricingURL + "?a=1", {"Pricing.md"}, "Pricing " + enDash + " en-pricing-c22fea.md"},
        {"Pricing", "https://example.com/", {"Pricing.md"}, "Pricing " + enDash + " example.com.md"},
        {"Pricing", "https://example.com", {"Pricing.md"}, "Pricing " + enDash + " example.com.md"},
        {"Pricing",
         "https://example.com/caf%C3%A9/intro.html",
         {"Pricing.md"},
         "Pricing " + enDash + " caf\xC3\xA9-intro.md"},
        {"Pricing",
         pricingURL,
         {"Pricing.md", "Pricing " + enDash + " en-pricing.md"},
         "Pricing " + enDash + " en-pricing 2.md"},
        {"Pricing",
         pricingURL,
         {"Pricing.md", "Pricing " + enDash + " en-pricing.md", "Pricing " + enDash + " en-pricing 2.md"},
         "Pricing " + enDash + " en-pricing 3.md"},
        // No room for the address: the numbered form follows at once.
        {long120, pricingURL, {long120 + ".md"}, long120 + " 2.md"},
    };
    int n = 0;
    for (const auto& c : cases) {
        SCOPED_TRACE(c.title + " " + c.url);
        const fs::path folder = home.path() / ("names" + std::to_string(n++));
        fs::create_directories(folder);
        for (const auto& name : c.existing) writeFile(folder / name, "taken");
        EXPECT_EQ(KnowledgeBaseManager::pageFilename(c.title, c.url, folder, "md"), folder / c.expected);
    }
    // A folder of that name counts as taken too.
    const fs::path folder = home.path() / "withFolder";
    fs::create_directories(folder / "Pricing.md");
    EXPECT_EQ(KnowledgeBaseManager::pageFilename("Pricing", pricingURL, folder, "md"),
              folder / ("Pricing " + enDash + " en-pricing.md"));
}

TEST_F(CrawledTest, MarkdownPages) {
    const Date fetched = std::chrono::sys_days(std::chrono::year{2025} / 3 / 1) + std::chrono::hours(9) +
                         std::chrono::minutes(30) + std::chrono::milliseconds(750);
    EXPECT_EQ(KnowledgeBaseManager::markdownPage(
                  "The first line of the page text.\r\nThe second line of the page text.\r\r\n", "Say \"hi\" \\ there",
                  "https://example.com/a?b=1", fetched),
              "---\ntitle: \"Say \\\"hi\\\" \\ there\"\nurl: https://example.com/a?b=1\nfetched: "
              "2025-03-01T09:30:00Z\n---\n\nThe first line of the page text.\nThe second line of the page text.");
    const std::string empty = KnowledgeBaseManager::markdownPage("", "Empty", "https://example.com/", fetched);
    EXPECT_TRUE(empty.ends_with("---\n\n")) << empty;
    EXPECT_TRUE(KnowledgeBaseManager::markdownPage(" \n Old Mac line\rNext line\n\n", "T", "https://x.org/", fetched)
                    .ends_with("\n\nOld Mac line\nNext line"));
}

// ---- The direct road ----

TEST_F(CrawledTest, WithoutAFolderThePageIsIndexedDirectly) {
    EXPECT_FALSE(crawl(std::nullopt));
    EXPECT_TRUE(store.listDocuments(storeA, KBSourceType::document).empty());

    EXPECT_FALSE(crawl("Prices of the first crawl."));
    auto first = withURL(pricingURL);
    ASSERT_EQ(first.size(), 1u);
    EXPECT_EQ(first[0].filename, "Pricing");
    EXPECT_NE(text(first[0].id).find("Prices of the first crawl."), std::string::npos);
    EXPECT_EQ(store.indexedEmbeddingModel(), "test-model");

    // A failed second crawl keeps the first; a good one replaces it.
    embeddingFails = true;
    EXPECT_ANY_THROW(crawl("Prices of the failed crawl."));
    embeddingFails = false;
    EXPECT_EQ(withURL(pricingURL).size(), 1u);
    EXPECT_TRUE(crawl("Prices of the second crawl."));
    auto second = withURL(pricingURL);
    ASSERT_EQ(second.size(), 1u);
    EXPECT_NE(second[0].id, first[0].id);
    EXPECT_NE(text(second[0].id).find("second crawl"), std::string::npos);
    EXPECT_FALSE(fs::exists(bound));

    // A recorded model stays, also another one.
    store.setIndexedEmbeddingModel("another-model");
    crawl("Prices of the third crawl.", "Other", "https://example.com/other");
    EXPECT_EQ(store.indexedEmbeddingModel(), "another-model");
}

TEST_F(CrawledTest, ADownloadedPdfWinsAndBecomesTheStoredOriginal) {
    const std::string pdf = pdfWith("Annual report");
    const fs::path downloaded = file("download", pdf);
    EXPECT_FALSE(crawl("The page text that is not used.", "Report", "https://example.com/report", downloaded));
    const auto docs = withURL("https://example.com/report");
    ASSERT_EQ(docs.size(), 1u);
    EXPECT_NE(text(docs[0].id).find("Annual report"), std::string::npos);
    EXPECT_EQ(text(docs[0].id).find("not used"), std::string::npos);
    EXPECT_EQ(shardFiles(docs[0].id), (std::vector<std::string>{docs[0].id + ".pdf"}));
    EXPECT_EQ(readFile(*files.storedFile(docs[0].id, false)), pdf);
    EXPECT_EQ(docs[0].byteSize, static_cast<std::int64_t>(pdf.size()));

    // A store that keeps no copies gets none.
    store.createProject(storeB, kelvane::testing::storeName("B"));
    store.setProjectCopyDocuments(storeB, false);
    run([&] { return manager->ingestCrawledPage(std::nullopt, downloaded, "Report", "https://b.org/r", storeB); });
    const auto inB = store.listDocuments(storeB, KBSourceType::document);
    ASSERT_EQ(inB.size(), 1u);
    EXPECT_TRUE(shardFiles(inB[0].id).empty());
}

TEST_F(CrawledTest, InAVaultTheStoredOriginalIsSealed) {
    blocking([&] { return manager->encryptProject(storeA, "correct horse", false); });
    const std::string pdf = pdfWith("Confidential");
    crawl(std::nullopt, "Secret", "https://example.com/secret", file("secret.pdf", pdf));
    const auto docs = withURL("https://example.com/secret");
    ASSERT_EQ(docs.size(), 1u);
    EXPECT_EQ(shardFiles(docs[0].id), (std::vector<std::string>{docs[0].id + ".pdf.enc"}));
    EXPECT_FALSE(files.storedFile(docs[0].id, false).has_value());
}

// The downloaded PDF is kept before the page is shown or replaces its earlier entry: a
// stored-file area that refuses it leaves the store as it was and names the file.
TEST_F(CrawledTest, APdfTheStoredFilesRefuseLeavesTheStoreAsItWas) {
    const std::string tariffURL = "https://example.com/tariff.pdf";
    EXPECT_FALSE(crawl(std::nullopt, "Tariff", tariffURL, file("tariff.pdf", pdfWith("Tariff of May"))));
    const auto first = withURL(tariffURL);
    ASSERT_EQ(first.size(), 1u);
    const std::string earlierText = text(first[0].id);
    const auto earlierFiles = shardFiles(first[0].id);
    ASSERT_EQ(earlierFiles.size(), 1u);

    RefusingFolder refusing;
    if (const std::string reason = refusing.refuse(files.storedFilesDirectory()); !reason.empty())
        GTEST_SKIP() << reason;
    const auto refused = [&](const std::string& title, const std::string& url, const std::string& content) {
        try {
            crawl(std::nullopt, title, url, file(title + "-download", pdfWith(content)));
        } catch (const std::exception& e) {
            return std::string(e.what());
        }
        return std::string("(no error)");
    };
    // Crawled again: the earlier entry stays with its sections and its original.
    std::string error = refused("Tariff", tariffURL, "Tariff of June");
    EXPECT_NE(error.find("\"Tariff.pdf\""), std::string::npos) << error;
    EXPECT_NE(error.find("Operation not permitted"), std::string::npos) << error;
    const auto after = withURL(tariffURL);
    ASSERT_EQ(after.size(), 1u);
    EXPECT_EQ(after[0].id, first[0].id);
    EXPECT_EQ(text(after[0].id), earlierText);
    EXPECT_EQ(shardFiles(after[0].id), earlierFiles);
    // A page new to the store leaves no row.
    error = refused("Rates", "https://example.com/rates.pdf", "Rates of June");
    EXPECT_NE(error.find("\"Rates.pdf\""), std::string::npos) << error;
    EXPECT_EQ(store.listDocuments(storeA, KBSourceType::document).size(), 1u);
}

TEST_F(CrawledTest, ACopyIntoAFolderBoundMeanwhileStaysInsideIt) {
    // The folder is bound while the page is being indexed.
    KnowledgeBaseManager::IndexingServices services;
    services.modelAvailable = [] { return true; };
    services.embed = [this](const std::vector<std::string>& texts, const std::string&, std::stop_token) {
        std::lock_guard lock(mutex);
        bind();
        return std::vector<std::vector<float>>(texts.size(), std::vector<float>{1, 0, 0});
    };
    manager->useIndexingServices(services);
    crawl(std::nullopt, "../../x", "https://example.com/x.pdf", file("x.pdf", pdfWith("Escaping title")));
    const auto docs = withURL("https://example.com/x.pdf");
    ASSERT_EQ(docs.size(), 1u);
    // Without the leading dots, which would hide it from the folder's walk.
    EXPECT_EQ(docs[0].sourcePath, (bound / "-..-x.pdf").string());
    EXPECT_TRUE(fs::exists(bound / "-..-x.pdf"));
    EXPECT_FALSE(fs::exists(home.path() / "x.pdf"));
}

// ---- The folder road ----

TEST_F(CrawledTest, InABoundStoreThePageIsAFileInTheHostFolder) {
    bind();
    EXPECT_FALSE(crawl("Prices of the first crawl."));
    const fs::path page = bound / "example.com" / "Pricing.md";
    ASSERT_TRUE(fs::exists(page));
    EXPECT_TRUE(readFile(page).starts_with("---\ntitle: \"Pricing\"\nurl: " + pricingURL + "\nfetched: "));
    auto first = withURL(pricingURL);
    ASSERT_EQ(first.size(), 1u);
    EXPECT_EQ(first[0].sourcePath, page.string());
    EXPECT_EQ(first[0].filename, "Pricing.md");

    // The second crawl writes over the file and reads it into the same row.
    EXPECT_TRUE(crawl("Prices of the second crawl."));
    auto second = withURL(pricingURL);
    ASSERT_EQ(second.size(), 1u);
    EXPECT_EQ(second[0].id, first[0].id);
    EXPECT_TRUE(readFile(page).ends_with("Prices of the second crawl."));
    EXPECT_NE(text(second[0].id).find("second crawl"), std::string::npos);
    EXPECT_EQ(std::distance(fs::directory_iterator(bound / "example.com"), fs::directory_iterator()), 1);

    // Without a host: the folder "Web"; a downloaded file without extension ends in ".pdf".
    crawl("A page without host.", "Local", "file:///srv/page.html");
    EXPECT_TRUE(fs::exists(bound / "Web" / "Local.md"));
    crawl(std::nullopt, "Brochure", "https://example.com/brochure", file("brochure", pdfWith("Brochure text")));
    EXPECT_TRUE(fs::exists(bound / "example.com" / "Brochure.pdf"));
}

TEST_F(CrawledTest, OfSeveralDocumentsOfOneAddressOneRemains) {
    bind();
    const std::string a = crawledDocument("old a.md", pricingURL);
    const std::string b = crawledDocument("old b.md", pricingURL);
    const std::string other = crawledDocument("other.md", "https://example.com/other");
    EXPECT_TRUE(crawl("Prices of today."));
    const auto left = withURL(pricingURL);
    ASSERT_EQ(left.size(), 1u);
    // The earlier document's file lay outside the folder: a new file, the earlier row reused.
    EXPECT_TRUE(left[0].id == a || left[0].id == b);
    EXPECT_EQ(left[0].sourcePath, (bound / "example.com" / "Pricing.md").string());
    EXPECT_FALSE(row(left[0].id == a ? b : a).has_value());
    EXPECT_TRUE(row(other).has_value());
}

// A document read from the file a page is written to (the folder's own scan found it first)
// takes the page: the store keeps one document of that file.
TEST_F(CrawledTest, ThePagesFileKeepsTheDocumentReadFromIt) {
    bind();
    const fs::path page = bound / "example.com" / "Pricing.md";
    const std::string scanned = crawledDocument("Pricing.md", std::nullopt);
    store.setDocumentSource(scanned, page.string(), std::nullopt);
    const std::string other = crawledDocument("Other.md", std::nullopt);
    store.setDocumentSource(other, (bound / "example.com" / "Other.md").string(), std::nullopt);
    crawl("Prices of today.");
    const auto left = withURL(pricingURL);
    ASSERT_EQ(left.size(), 1u);
    EXPECT_EQ(left[0].id, scanned);
    EXPECT_EQ(left[0].sourcePath, page.string());
    EXPECT_NE(text(scanned).find("Prices of today."), std::string::npos);
    EXPECT_TRUE(row(other).has_value());
}

TEST_F(CrawledTest, APageThatCannotBeWrittenChangesNothing) {
    bind();
    // The host folder's name is taken by a file: nothing can be written below it.
    writeFile(bound / "blocked.example", "not a folder");
    // Thrown, so that the crawl counts the page as skipped, never as indexed.
    const auto refusal = [&](const std::function<void()>& call) -> std::string {
        try {
            call();
        } catch (const std::exception& error) {
            return error.what();
        }
        return "stored";
    };
    EXPECT_EQ(refusal([&] { crawl("Prices.", "Pricing", "https://blocked.example/pricing"); }),
              "The page \xE2\x80\x9CPricing\xE2\x80\x9D could not be saved: Not a directory");
    EXPECT_TRUE(logged("Folder: the page \xE2\x80\x9CPricing\xE2\x80\x9D could not be saved: Not a directory"));
    EXPECT_TRUE(store.listDocuments(storeA, KBSourceType::document).empty());

    // Every numbered name taken: no other page's file is written over.
    const fs::path host = bound / "example.com";
    writeFile(host / "Pricing.md", "first");
    writeFile(host / ("Pricing " + enDash + " en-pricing.md"), "second");
    for (int i = 2; i <= 999; ++i)
        writeFile(host / ("Pricing " + enDash + " en-pricing " + std::to_string(i) + ".md"), "numbered");
    EXPECT_EQ(refusal([&] { crawl("Prices."); }),
              "The page \xE2\x80\x9CPricing\xE2\x80\x9D could not be saved: every file name for it is taken in "
              "\xE2\x80\x9C"
              "example.com\xE2\x80\x9D.");
    EXPECT_EQ(readFile(host / ("Pricing " + enDash + " en-pricing 999.md")), "numbered");
    EXPECT_TRUE(store.listDocuments(storeA, KBSourceType::document).empty());
}

// ---- Images ----

struct CrawledImageTest : CrawledTest {
    std::optional<KnowledgeBaseManager::StoredImage> storeImage(const std::string& data, const std::string& name,
                                                                const std::string& url,
                                                                const std::optional<std::string>& site = {}) {
        return run([&] { return manager->storeCrawledImage(data, name, url, site, storeA); });
    }
    void indexImage(const KnowledgeBaseManager::StoredImage& image, const std::string& text, const std::string& url) {
        run([&] {
            manager->indexCrawledImage(image.fileURL, text, url, storeA, image.reuseDocId);
            return 0;
        });
    }
};

// A picture the crawl wrote into the folder without reading any text from it is taken in by
// the folder's batch later: its row carries the address, so removing the website reaches it.
TEST_F(CrawledImageTest, APictureWrittenIntoTheFolderCarriesItsAddressIntoItsRow) {
    bind();
    const std::string url = "http://127.0.0.1:9/harbour.png";
    const auto stored = storeImage("PNGDATA", "harbour.png", url, "127.0.0.1");
    ASSERT_TRUE(stored);
    ASSERT_EQ(stored->fileURL.parent_path(), bound / "127.0.0.1" / "images");
    manager->ingest({stored->fileURL}, storeA, std::nullopt, {}, {}, [](int, int, int) {});
    settle();
    const auto docs = withURL(url);
    ASSERT_EQ(docs.size(), 1u);
    EXPECT_EQ(docs[0].filename, "harbour.png");
    run([&] {
        manager->deleteCrawledHost("127.0.0.1", storeA);
        return 0;
    });
    EXPECT_TRUE(withURL(url).empty());
}

TEST_F(CrawledImageTest, WithoutAFolderTheImageGoesThroughATemporaryFolder) {
    const std::string url = "https://example.com/img/chart.png";
    const auto first = storeImage("PNGDATA", "a/b:c.png", url);
    ASSERT_TRUE(first);
    EXPECT_EQ(first->fileURL.filename(), "a-b-c.png");
    EXPECT_TRUE(first->fileURL.parent_path().filename().string().starts_with("crawl-image-"));
    EXPECT_EQ(first->fileURL.parent_path().parent_path(), platform::Paths::privateTemporaryFolder());
    EXPECT_FALSE(first->reuseDocId);
    indexImage(*first, "A bar chart of prices", url);
    EXPECT_FALSE(fs::exists(first->fileURL.parent_path()));
    const auto docs = withURL(url);
    ASSERT_EQ(docs.size(), 1u);
    EXPECT_EQ(docs[0].filename, "a-b-c.png");
    EXPECT_EQ(docs[0].contentHash, importfiles::sha256Hex("PNGDATA"));
    EXPECT_FALSE(docs[0].sourcePath);

    // Unchanged at a known address but without a file: read again into the same row.
    const auto again = storeImage("PNGDATA", "a/b:c.png", url);
    ASSERT_TRUE(again);
    EXPECT_EQ(again->reuseDocId, docs[0].id);
    indexImage(*again, "A bar chart of prices, read again", url);
    EXPECT_FALSE(fs::exists(again->fileURL.parent_path()));
    const auto after = withURL(url);
    ASSERT_EQ(after.size(), 1u);
    EXPECT_EQ(after[0].id, docs[0].id);
    EXPECT_NE(text(after[0].id).find("read again"), std::string::npos);

    // The same picture under another address is not stored again.
    EXPECT_FALSE(storeImage("PNGDATA", "copy.png", "https://mirror.example/chart.png"));
    EXPECT_NE(debugText().find("CRAWL IMAGE"), std::string::npos);
    EXPECT_NE(debugText().find("copy.png: content already in the store"), std::string::npos);

    // A failed indexing removes the temporary folder as well.
    const auto failing = storeImage("OTHERDATA", "", "https://example.com/blank.jpg");
    ASSERT_TRUE(failing);
    EXPECT_EQ(failing->fileURL.filename(), "Bild.jpg");
    EXPECT_ANY_THROW(indexImage(*failing, "", "https://example.com/blank.jpg"));
    EXPECT_FALSE(fs::exists(failing->fileURL.parent_path()));
}

TEST_F(CrawledImageTest, InABoundStoreTheImageLiesInTheSitesImagesFolder) {
    bind();
    const std::string url = "https://cdn.example.com/logo.png";
    const auto first = storeImage("LOGO", "logo.png", url, std::string("example.com"));
    ASSERT_TRUE(first);
    EXPECT_EQ(first->fileURL, bound / "example.com" / "images" / "logo.png");
    indexImage(*first, "The company logo", url);
    auto docs = withURL(url);
    ASSERT_EQ(docs.size(), 1u);
    EXPECT_EQ(docs[0].sourcePath, first->fileURL.string());
    EXPECT_TRUE(fs::exists(first->fileURL));

    EXPECT_FALSE(storeImage("LOGO", "logo.png", url, std::string("example.com")));
    EXPECT_NE(debugText().find("logo.png: unchanged"), std::string::npos);

    // Changed content is written over the file where it lies.
    const auto changed = storeImage("NEW LOGO", "logo.png", url, std::string("example.com"));
    ASSERT_TRUE(changed);
    EXPECT_EQ(changed->fileURL, first->fileURL);
    EXPECT_EQ(changed->reuseDocId, docs[0].id);
    EXPECT_EQ(readFile(first->fileURL), "NEW LOGO");

    // No site and no host: "Web/images".
    const auto hostless = storeImage("LOCAL", "local.png", "file:///srv/local.png");
    ASSERT_TRUE(hostless);
    EXPECT_EQ(hostless->fileURL, bound / "Web" / "images" / "local.png");
}

// ---- A whole website ----

TEST_F(CrawledTest, RemovingAHostRemovesItsPagesAndImagesOnly) {
    const std::string withPort = crawledDocument("a.md", "https://example.com:8080/a");
    const std::string withPath = crawledDocument("b.png", "https://example.com/b/c.png");
    const std::string otherHost = crawledDocument("c.md", "https://other.example/c");
    const std::string sameName = crawledDocument("d.md", "https://example.com.evil/d");
    const std::string noURL = crawledDocument("e.pdf", std::nullopt);
    const std::string notAnAddress = crawledDocument("f.md", "example.com");
    std::atomic<int> refreshes{0};
    auto connection = manager->projects.changed.connect([&] { ++refreshes; });
    run([&] {
        manager->deleteCrawledHost("example.com", storeA);
        return 0;
    });
    manager->projects.changed.disconnect(connection);
    EXPECT_FALSE(row(withPort));
    EXPECT_FALSE(row(withPath));
    for (const auto& kept : {otherHost, sameName, noURL, notAnAddress}) EXPECT_TRUE(row(kept)) << kept;
    EXPECT_EQ(refreshes.load(), 2);
}

// Removing a website says how many documents went, and what it could not remove in a sentence.
TEST_F(CrawledTest, RemovingAWebsiteSaysHowManyWentAndWhatStayed) {
    const std::string page = crawledDocument("page.md", "http://example.com/page");
    const std::string image = crawledDocument("harbour.png", "http://example.com/harbour.png");
    const std::string held = crawledDocument("held.md", "http://example.com/held");
    const std::string other = crawledDocument("other.md", "http://other.example/");
    execSQL(
        "CREATE TRIGGER refuse BEFORE DELETE ON kb_documents WHEN old.filename = 'held.md' BEGIN "
        "SELECT RAISE(ABORT, 'refused'); END;");
    run([&] {
        manager->deleteCrawledHost("example.com", storeA);
        return 0;
    });
    EXPECT_FALSE(row(page));
    EXPECT_FALSE(row(image));
    EXPECT_TRUE(row(held));
    EXPECT_TRUE(row(other));
    EXPECT_EQ(manager->lastIngestSummary(), std::optional<std::string>("Website \u201Cexample.com\u201D: 2 documents "
                                                                       "removed, 1 document could not be removed."));
    EXPECT_EQ(manager->lastIngestProjectId, std::optional<std::string>(storeA));
    ASSERT_TRUE(manager->lastError());
    EXPECT_NE(manager->lastError()->find("refused"), std::string::npos) << *manager->lastError();
    // The window of all stores removes the site's documents from the store each is in.
    run([&] {
        manager->deleteCrawledHost("other.example", std::string(RAGEngine::allProjectsID));
        return 0;
    });
    EXPECT_FALSE(row(other));
    EXPECT_EQ(manager->lastIngestSummary(),
              std::optional<std::string>("Website \u201Cother.example\u201D: 1 document removed."));
}

// A page that leaves the site while the site goes stays, and the summary counts it as kept.
TEST_F(CrawledTest, RemovingAWebsiteCountsAPageThatMovedAwayAsKept) {
    const std::string a = crawledDocument("a.md", "https://example.com/a");
    const std::string b = crawledDocument("b.md", "https://example.com/b");
    // Whichever page goes first takes the other to another site.
    for (const auto& [gone, moved] : {std::pair{"a", "b"}, std::pair{"b", "a"}})
        execSQL(std::string("CREATE TRIGGER move_") + moved + " AFTER DELETE ON kb_documents WHEN old.filename = '" +
                gone + ".md' BEGIN UPDATE kb_documents SET source_url = 'https://other.example/" + moved +
                "' WHERE filename = '" + moved + ".md'; END;");
    run([&] {
        manager->deleteCrawledHost("example.com", storeA);
        return 0;
    });
    EXPECT_NE(row(a).has_value(), row(b).has_value());
    EXPECT_EQ(manager->lastIngestSummary(),
              std::optional<std::string>("Website \u201Cexample.com\u201D: 1 document removed. 1 entry skipped and "
                                         "kept \u2013 1 no longer belongs to what was removed."));
}

TEST(CrawledHostTest, HostAsWritten) {
    struct Case {
        const char* address;
        std::optional<std::string> host;
    };
    const Case cases[] = {
        {"https://Example.COM/a", "Example.COM"},
        {"http://user:pw@example.com:8080/x?y#z", "example.com"},
        {"https://[::1]:9/p", "::1"},
        {"  https://example.com", "example.com"},
        {"https://example.com?q=1", "example.com"},
        {"example.com", std::nullopt},
        {"file:///etc/passwd", std::nullopt},
        {"mailto:a@example.com", std::nullopt},
        {"https://", std::nullopt},
        {"1http://example.com", std::nullopt},
        {"", std::nullopt},
    };
    for (const auto& c : cases) {
        EXPECT_EQ(crawledHost(c.address), c.host) << c.address;
        EXPECT_EQ(crawledHostGroup(c.address), c.host.value_or("?")) << c.address;
    }
}

TEST_F(CrawledTest, RemovingAGroupRemovesExactlyItsPages) {
    const std::string upper = crawledDocument("a.md", "https://Example.COM/a");
    const std::string lower = crawledDocument("b.md", "https://example.com/b");
    const std::string text = crawledDocument("c.md", "not an address");
    const std::string local = crawledDocument("d.md", "file:///srv/d.md");
    const std::string noURL = crawledDocument("e.pdf", std::nullopt);
    run([&] {
        manager->deleteCrawledHost("Example.COM", storeA);
        return 0;
    });
    EXPECT_FALSE(row(upper).has_value());
    EXPECT_TRUE(row(lower).has_value());
    run([&] {
        manager->deleteCrawledHost("?", storeA);
        return 0;
    });
    EXPECT_FALSE(row(text).has_value());
    EXPECT_FALSE(row(local).has_value());
    EXPECT_TRUE(row(lower).has_value());
    EXPECT_TRUE(row(noURL).has_value());
}

}  // namespace
}  // namespace kelvane::testing
