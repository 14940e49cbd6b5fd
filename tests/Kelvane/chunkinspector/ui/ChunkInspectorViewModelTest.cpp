// The inspector's state on a real store: what a found and an unknown document load, the
// Markdown and media sources, the link row's addresses and the re-crawl with a fake crawler.
#include "Kelvane/chunkinspector/ui/ChunkInspectorViewModel.h"
#include "tests/support/StoredNames.h"
#include "tests/Kelvane/chunkinspector/ui/InspectorFixture.h"

#include <gtest/gtest.h>

#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include <atomic>
#include <future>
#include <thread>

#include <memory>

namespace kelvane::testing {
namespace {

// The fixture's store, its originals and texts maps and its crawler callback are what a model
// works on through services(). Tests fill them before loading and read the outcome from the model
// or from recorders such as opened and crawls.
struct ChunkInspectorViewModelTest : ::testing::Test, InspectorFixture {
    // load() alone only starts the work. finish() lets it complete, so the returned model can be
    // read at once; a test that needs the state in between builds its model by hand.
    std::unique_ptr<ChunkInspectorViewModel> loaded(const std::string& docId) {
        auto model = std::make_unique<ChunkInspectorViewModel>(services(), docId);
        model->load();
        finish();
        return model;
    }
    static std::vector<long long> seqs(const ChunkInspectorViewModel& model) {
        std::vector<long long> out;
        for (const auto& chunk : model.chunks()) out.push_back(chunk.seq);
        return out;
    }
};

TEST_F(ChunkInspectorViewModelTest, AFoundDocumentLoadsSortedSectionsTagsAndName) {
    addDocument("d1", "Lease.pdf", std::string("https://example.org/lease"));
    // The rows go in out of order, as 1, -3, 0, -2, and have to come out by rising number.
    addSections("d1", {{1, "second"}, {-3, "notes"}, {0, "first\n\n\n\nline"}, {-2, "summary"}});
    const auto tag = store.createTag(kelvane::testing::tagName("Home"), std::nullopt);
    store.setTag("d1", tag.id, true);
    auto model = loaded("d1");
    EXPECT_EQ(model->name(), "Lease.pdf");
    EXPECT_EQ(model->currentDocId(), "d1");
    EXPECT_EQ(seqs(*model), (std::vector<long long>{-3, -2, 0, 1}));
    ASSERT_EQ(model->tags().size(), 1u);
    EXPECT_EQ(model->tags()[0].name, "Home");
    EXPECT_EQ(model->linkAddress(), std::optional<std::string>("https://example.org/lease"));
    // In sorted order these are "notes", "summary", the first section and "second". The first
    // section counts 11 and not 13, because its run of four line breaks is reduced to two: 5 + 2 +
    // 4.
    EXPECT_EQ(model->totalCharacters(), 5u + 7u + 11u + 6u);
    EXPECT_TRUE(model->showsLegend());
    EXPECT_FALSE(model->markdownSource());
    EXPECT_FALSE(model->mediaURL());
}

TEST_F(ChunkInspectorViewModelTest, AnIdNotListedAsDocumentKeepsTheStoresOrder) {
    // A qa entry exists in the store but is not listed as a document. Its address, tag and text
    // are set up all the same, to show that none of them is picked up and that the id stands in
    // for the name.
    addDocument("qa1", "question.md", std::string("https://example.org/qa"), KBSourceType::qa);
    addSections("qa1", {{1, "b"}, {-3, "notes"}, {0, "a"}});
    texts["qa1"] = "# Never read";
    const auto tag = store.createTag(kelvane::testing::tagName("Home"), std::nullopt);
    store.setTag("qa1", tag.id, true);
    auto model = loaded("qa1");
    EXPECT_FALSE(model->document());
    EXPECT_EQ(model->name(), "qa1");
    // Compared with the store's own answer and not with a fixed list, since no sorting is applied
    // to such an entry.
    EXPECT_EQ(model->chunks(), store.chunkPreviews("qa1"));
    EXPECT_TRUE(model->tags().empty());
    EXPECT_FALSE(model->linkAddress());
    EXPECT_FALSE(model->markdownSource());
    EXPECT_EQ(model->previewTab(), 0);
    EXPECT_TRUE(model->showsLegend());

    // Nothing is stored under this id, so the name is still the id but there are no sections, and
    // with them the legend goes too.
    auto missing = loaded("deleted-document");
    EXPECT_EQ(missing->name(), "deleted-document");
    EXPECT_TRUE(missing->chunks().empty());
    EXPECT_EQ(missing->totalCharacters(), 0u);
    EXPECT_FALSE(missing->showsLegend());
}

TEST_F(ChunkInspectorViewModelTest, BeforeLoadingTheIdAndZeroCountsShow) {
    addDocument("d1", "Lease.pdf");
    addSections("d1", {{0, "text"}});
    ChunkInspectorViewModel model(services(), "d1");
    model.load();
    // load() has returned but its result is not applied yet, so the id and zero counts must be
    // readable without waiting. Only finish() brings in the stored name.
    EXPECT_EQ(model.name(), "d1");
    EXPECT_TRUE(model.chunks().empty());
    EXPECT_EQ(model.totalCharacters(), 0u);
    finish();
    EXPECT_EQ(model.name(), "Lease.pdf");
}

TEST_F(ChunkInspectorViewModelTest, TheLegendFollowsTheNumberOfSections) {
    addDocument("one", "one.pdf");
    addSections("one", {{0, "only"}});
    addDocument("two", "two.pdf");
    addSections("two", {{0, "first"}, {1, "second"}});
    addDocument("none", "none.pdf");
    // The legend needs at least two sections: one and none hide it, two show it.
    EXPECT_FALSE(loaded("one")->showsLegend());
    EXPECT_TRUE(loaded("two")->showsLegend());
    EXPECT_FALSE(loaded("none")->showsLegend());
}

TEST_F(ChunkInspectorViewModelTest, MarkdownSourcesByExtensionAndOrder) {
    const auto folder = home.path() / "originals";
    writeFile(folder / "A.MD", "# From the original");
    // The bytes FF and FE never occur in UTF-8, so this file cannot be read as text. The length of
    // 11 covers the two bytes and the nine characters after them.
    writeFile(folder / "broken.md", std::string("\xFF\xFE not text", 11));
    // A readable original wins over the index text (m1), while an absent or unreadable one falls
    // back to it (m2, m3). An empty index text gives no source (m4). The extension is matched
    // whatever its case, but "mdx" and a name without extension do not count, even with a readable
    // original (m5, m6).
    const struct {
        const char* id;
        const char* filename;
        std::optional<std::string> original;
        std::string text;
        std::optional<std::string> expected;
    } cases[] = {
        {"m1", "A.MD", (folder / "A.MD").string(), "# From the index", std::string("# From the original")},
        {"m2", "b.Markdown", std::nullopt, "# From the index", std::string("# From the index")},
        {"m3", "c.md", (folder / "broken.md").string(), "# Rebuilt", std::string("# Rebuilt")},
        {"m4", "d.md", std::nullopt, "", std::nullopt},
        {"m5", "c.mdx", (folder / "A.MD").string(), "# x", std::nullopt},
        {"m6", "README", (folder / "A.MD").string(), "# x", std::nullopt},
    };
    for (const auto& c : cases) {
        addDocument(c.id, c.filename);
        addSections(c.id, {{0, "section"}});
        if (c.original) originals[c.id] = *c.original;
        texts[c.id] = c.text;
        auto model = loaded(c.id);
        EXPECT_EQ(model->markdownSource(), c.expected) << c.filename;
        EXPECT_EQ(model->previewTab(), c.expected ? 1 : 0) << c.filename;
        EXPECT_EQ(model->showsMarkdownPreview(), c.expected.has_value()) << c.filename;
        if (c.expected) {
            // The preview needs both a source and tab 1, so going back to tab 0 hides it although
            // the source is still there.
            model->setPreviewTab(0);
            EXPECT_FALSE(model->showsMarkdownPreview());
        }
    }
}

// An original that is no regular file (a pipe no program writes into) is no source: the
// preview takes the text from the index instead of the window waiting on it for ever.
TEST_F(ChunkInspectorViewModelTest, AnOriginalThatIsAPipeIsSkippedWithoutWaiting) {
    const auto folder = home.path() / "originals";
    std::filesystem::create_directories(folder);
    const auto pipe = folder / "notes.md";
    // Opening a pipe for reading normally blocks until a writer opens it, which is the wait that
    // the load must not run into.
    ASSERT_EQ(::mkfifo(pipe.c_str(), 0600), 0);
    addDocument("p1", "notes.md");
    addSections("p1", {{0, "section"}});
    originals["p1"] = pipe;
    texts["p1"] = "# From the index";
    // Should the load wait on the pipe, a writer opening and closing it ends the wait, so the
    // test fails instead of hanging.
    std::promise<void> returned;
    std::atomic<bool> waited{false};
    // The thread owns the future and waits up to 20 seconds for the promise. If the load returns
    // in time, it leaves without touching the pipe and waited stays false.
    std::thread release([&, done = returned.get_future()] {
        if (done.wait_for(std::chrono::seconds(20)) == std::future_status::ready) return;
        waited = true;
        // Without O_NONBLOCK this thread could block too, as opening the write end waits for a
        // reader. With it the call fails at once when nobody reads; otherwise the open and close
        // give the reader its end of file.
        if (const int fd = ::open(pipe.c_str(), O_WRONLY | O_NONBLOCK); fd >= 0) ::close(fd);
    });
    auto model = loaded("p1");
    // The promise must be kept before the join. The other way round, the join would last the full
    // 20 seconds and waited would be set although the load had returned.
    returned.set_value();
    release.join();
    EXPECT_FALSE(waited) << "the load waited on the pipe";
    EXPECT_EQ(model->markdownSource(), std::optional<std::string>("# From the index"));
}

TEST_F(ChunkInspectorViewModelTest, MediaDocumentsGetThePlayerOnlyWithAnOriginal) {
    const auto file = home.path() / "memo.m4a";
    writeFile(file, "not really audio");
    addDocument("a1", "memo.M4A");
    addDocument("a2", "lost.mp3");
    addDocument("p1", "scan.pdf");
    originals["a1"] = file;
    // The PDF gets an original as well, so that only its extension can keep the player away.
    // "lost.mp3" is the opposite case: the right extension but no original.
    originals["p1"] = file;
    EXPECT_EQ(loaded("a1")->mediaURL(), std::optional<std::filesystem::path>(file));
    EXPECT_FALSE(loaded("a2")->mediaURL());
    EXPECT_FALSE(loaded("p1")->mediaURL());
}

TEST_F(ChunkInspectorViewModelTest, OnlyWebAddressesGetTheLinkRow) {
    // Only http and https style addresses count as links here, whatever the case of the scheme,
    // and an accepted address keeps its spelling.
    const struct {
        const char* id;
        std::optional<std::string> url;
        bool linked;
    } cases[] = {
        {"w1", std::string("https://example.org/a"), true}, {"w2", std::string("HTTPS://EXAMPLE.ORG/B"), true},
        {"w3", std::string("file:///etc/hosts"), false},    {"w4", std::string("kelvane://document/x"), false},
        {"w5", std::string("no address"), false},           {"w6", std::nullopt, false},
    };
    for (const auto& c : cases) {
        addDocument(c.id, std::string(c.id) + ".html", c.url);
        auto model = loaded(c.id);
        EXPECT_EQ(model->linkAddress().has_value(), c.linked) << c.id;
        // This is called for rejected addresses too, and with an empty string where there is none.
        // Just two addresses arrive in opened, so openInBrowser checks the address itself and does
        // not rely on the row being hidden.
        model->openInBrowser(c.url.value_or(""));
    }
    EXPECT_EQ(opened, (std::vector<std::string>{"https://example.org/a", "HTTPS://EXAMPLE.ORG/B"}));
}

TEST_F(ChunkInspectorViewModelTest, AFailedRecrawlShowsTheMessageAndKeepsTheSections) {
    addDocument("page", "page.html", std::string("https://example.org/page"));
    addSections("page", {{0, "old text"}});
    // The crawler reports failure by returning a message and success by returning nullopt.
    crawler = [](const std::string&, const std::string&) { return std::string("The page could not be loaded."); };
    auto model = loaded("page");
    model->recrawl("https://example.org/page");
    // recrawl() returns while the crawl is still outstanding, so the busy state can be seen here;
    // finish() ends it and brings the message.
    EXPECT_TRUE(model->isRecrawling());
    EXPECT_FALSE(model->recrawlInfo());
    finish();
    EXPECT_FALSE(model->isRecrawling());
    EXPECT_EQ(model->recrawlInfo(), std::optional<std::string>("The page could not be loaded."));
    ASSERT_EQ(model->chunks().size(), 1u);
    EXPECT_EQ(model->chunks()[0].text, "old text");
}

TEST_F(ChunkInspectorViewModelTest, ASuccessfulRecrawlFindsTheNewDocumentByAddress) {
    const std::string url = "https://example.org/page";
    addDocument("page", "page.html", url);
    addSections("page", {{0, "old text"}});
    std::string crawledProject;
    // Acts like a crawl that replaces the page: the old document is deleted and a new one is
    // stored under another id. The address is the one thing they share that the model can look up,
    // so currentDocId() must move from "page" to "page-2".
    crawler = [&](const std::string& address, const std::string& projectId) -> std::optional<std::string> {
        crawledProject = projectId;
        EXPECT_EQ(address, url);
        store.deleteDocument("page");
        addDocument("page-2", "page.html", url);
        std::vector<std::pair<long long, std::string>> sections;
        for (long long i = 0; i < 12; ++i) sections.push_back({i, "section " + std::to_string(i)});
        addSections("page-2", sections);
        return std::nullopt;
    };
    auto model = loaded("page");
    model->recrawl(url);
    finish();
    EXPECT_EQ(crawledProject, inspectedStore);
    EXPECT_EQ(model->currentDocId(), "page-2");
    EXPECT_EQ(model->document()->id, "page-2");
    EXPECT_EQ(model->chunks().size(), 12u);
    // The count is that of the new document's 12 sections, not of the single old one.
    EXPECT_EQ(model->recrawlInfo(), std::optional<std::string>("Page re-crawled \u2013 12 sections."));
    EXPECT_FALSE(model->isRecrawling());
}

TEST_F(ChunkInspectorViewModelTest, NoSecondRecrawlWhileOneRuns) {
    addDocument("page", "page.html", std::string("https://example.org/page"));
    auto model = loaded("page");
    model->recrawl("https://example.org/page");
    // The first crawl has not finished, so this call is dropped and not queued: crawls ends at 1.
    model->recrawl("https://example.org/page");
    finish();
    EXPECT_EQ(crawls, 1);
    EXPECT_EQ(model->recrawlInfo(), std::optional<std::string>("Page re-crawled \u2013 0 sections."));
}

TEST_F(ChunkInspectorViewModelTest, ImageDocumentsComeFromTheInspectedStore) {
    addDocument("d1", "Receipts.pdf");
    // The namesake in the other store is added first, so a lookup that ignored the store could
    // return it. Within the inspected store the first of the two equal names is expected, img-1.
    addDocument("img-other", "scan.png", std::nullopt, KBSourceType::document, otherStore);
    addDocument("img-1", "scan.png");
    addDocument("img-2", "scan.png");
    auto model = loaded("d1");
    EXPECT_EQ(model->imageDocument("scan.png")->id, "img-1");
    EXPECT_FALSE(model->imageDocument("photo.png"));
    // With an id that is no document, the lookup gives nothing even for a file name that is
    // stored.
    auto unknown = loaded("not-a-document");
    EXPECT_FALSE(unknown->imageDocument("scan.png"));
}

TEST_F(ChunkInspectorViewModelTest, AClosedWindowAppliesNothing) {
    addDocument("d1", "Lease.pdf");
    auto model = std::make_unique<ChunkInspectorViewModel>(services(), "d1");
    model->load();
    // The model goes away while its load is outstanding, and finish() then runs what is left. The
    // test passes when that does not touch the destroyed model, so there is no value to compare.
    model.reset();
    finish();
    SUCCEED();
}

}  // namespace
}  // namespace kelvane::testing
