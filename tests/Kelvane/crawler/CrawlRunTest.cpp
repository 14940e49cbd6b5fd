// Whole crawls of a small site served on 127.0.0.1 into a real store: the order pages are
// fetched in, the depth and host rules, the document limit and the saved queue, redirects,
// PDFs, stopping and continuing, and the single-page re-crawl.
#include "Kelvane/crawler/WebCrawler.h"
#include "Kelvane/knowledge/ImportFiles.h"
#include "platform/paths/Paths.h"
#include "tests/Kelvane/knowledge/ImportFixture.h"
#include "tests/platform/pdf/fixtures/OcrFixtures.h"
#include "tests/support/RoutedServer.h"
#include "tests/support/StoredNames.h"

#include <algorithm>
#include <cstdlib>
#include <condition_variable>
#include <fstream>
#include <limits>
#include <optional>

namespace kelvane::testing {
namespace {

namespace fs = std::filesystem;
using Headers = std::vector<std::pair<std::string, std::string>>;

const Headers html{{"Content-Type", "text/html; charset=utf-8"}};
const std::string enDash = "\xE2\x80\x93";

std::string page(const std::string& title, const std::vector<std::string>& links) {
    std::string body = "<html><head><title>" + title + "</title></head><body><main><h1>" + title + "</h1>";
    for (const auto& link : links) body += "<a href=\"" + link + "\">" + link + "</a> ";
    return body + "<p>" + std::string(300, 'w') + " " + title + "</p></main></body></html>";
}

// The pool of a crawl that runs the first `free` fetches and holds every later one until
// released, so a test can look at a crawl while it runs.
class HeldPool final : public Executor {
public:
    explicit HeldPool(int free) : free_(free) {}
    ~HeldPool() override { release(); }
    void post(Task task) override {
        std::unique_lock lock(mutex_);
        if (free_ > 0) {
            --free_;
            lock.unlock();
            ThreadPool::shared().post(std::move(task));
            return;
        }
        held_.push_back(std::move(task));
        changed_.notify_all();
    }
    bool waitForHeld() {
        std::unique_lock lock(mutex_);
        return changed_.wait_for(lock, std::chrono::seconds(30), [&] { return !held_.empty(); });
    }
    void release() {
        std::vector<Task> tasks;
        {
            std::lock_guard lock(mutex_);
            free_ = std::numeric_limits<int>::max();
            tasks.swap(held_);
        }
        for (auto& task : tasks) ThreadPool::shared().post(std::move(task));
    }

private:
    std::mutex mutex_;
    std::condition_variable changed_;
    int free_;
    std::vector<Task> held_;
};

std::vector<fs::path> temporaryPdfs() {
    std::vector<fs::path> out;
    for (const auto& entry : fs::directory_iterator(platform::Paths::privateTemporaryFolder()))
        if (entry.path().filename().string().starts_with("crawl-")) out.push_back(entry.path());
    return out;
}

struct CrawlRunTest : ImportFixture {
    RoutedServer server;
    std::unique_ptr<WebCrawler> crawler;

    // A temporary folder of the test's own, so that the check for left-behind PDFs does not
    // see those of tests running beside it.
    fs::path temporary;
    std::optional<std::string> earlierTemporary;

    void SetUp() override {
        if (const char* t = std::getenv("TMPDIR")) earlierTemporary = t;
        temporary = fs::temp_directory_path() / ("crawlrun-" + KnowledgeBaseStore::makeUUID());
        fs::create_directories(temporary);
        setenv("TMPDIR", temporary.c_str(), 1);
        ImportFixture::SetUp();
        store.createProject(storeA, kelvane::testing::storeName("A"));
        start();
        crawler = makeCrawler();
    }
    void TearDown() override {
        crawler.reset();
        ImportFixture::TearDown();
        if (earlierTemporary)
            setenv("TMPDIR", earlierTemporary->c_str(), 1);
        else
            unsetenv("TMPDIR");
        std::error_code ignored;
        fs::remove_all(temporary, ignored);
    }
    // The program's own robots.txt reader: the fixture server listens on a high port.
    std::unique_ptr<WebCrawler> makeCrawler() {
        return std::make_unique<WebCrawler>(
            WebCrawler::Environment{*manager, store, log, debugLog, MainExecutor::shared(), ThreadPool::shared()});
    }
    void route(const std::string& target, const std::string& title, const std::vector<std::string>& links = {}) {
        server.route(target, RoutedServer::reply(200, page(title, links), html));
    }
    WebCrawler::Options fast() {
        WebCrawler::Options options;
        options.delaySeconds = 0;
        return options;
    }
    void waitForEnd(WebCrawler& c) {
        while (c.isRunning()) {
            MainExecutor::shared().drain();
            std::this_thread::yield();
        }
        settle();
    }
    void crawlAndWait(const std::string& target, const WebCrawler::Options& options) {
        crawler->crawl(server.url(target), options, storeA);
        waitForEnd(*crawler);
    }
    std::vector<std::string> fetched() {
        std::vector<std::string> out;
        for (auto& t : server.targets())
            if (t != "/robots.txt") out.push_back(t);
        return out;
    }
    std::vector<std::string> sources() {
        std::vector<std::string> out;
        for (auto& d : store.listDocuments(storeA, std::nullopt))
            if (d.sourceURL) out.push_back(*d.sourceURL);
        std::sort(out.begin(), out.end());
        return out;
    }
    std::vector<std::string> urls(const std::vector<std::string>& targets) {
        std::vector<std::string> out;
        for (const auto& t : targets) out.push_back(server.url(t));
        return out;
    }
    static std::vector<std::string> queueOf(const WebCrawler::PersistedCrawl& state) {
        std::vector<std::string> out;
        for (const auto& e : state.queue) out.push_back(e.url);
        return out;
    }
    std::string summary() { return crawler->progress().lastSummary.value_or("(none)"); }
    const std::string host = "127.0.0.1";
};

TEST_F(CrawlRunTest, BreadthFirstWithinDepthAndHost) {
    const std::string other = "http://localhost:" + std::to_string(server.port());
    route("/", "Start", {"/a", "/b", "/", "/c", other + "/x", "mailto:x@example.org"});
    route("/a", "A", {"/a1", "/b"});
    route("/b", "B", {"/b1"});
    route("/c", "C");
    route("/a1", "A1", {"/deep"});  // depth 2: its links are not followed
    route("/b1", "B1");
    route("/deep", "Deep");
    WebCrawler::Options options = fast();
    options.maxConnections = 1;  // one page a batch shows the order
    crawlAndWait("/", options);

    EXPECT_EQ(fetched(), (std::vector<std::string>{"/", "/a", "/b", "/c", "/a1", "/b1"}));
    EXPECT_EQ(summary(), "Crawl finished " + enDash + " 6 pages indexed, 0 skipped.");
    EXPECT_EQ(sources(), urls({"/", "/a", "/a1", "/b", "/b1", "/c"}));
    auto p = crawler->progress();
    EXPECT_FALSE(p.isRunning);
    EXPECT_FALSE(p.isCancelling);
    EXPECT_EQ(p.currentURL, "");
    EXPECT_EQ(p.queuedCount, 0);
    EXPECT_EQ(p.pausedQueueCount, 0);
    EXPECT_FALSE(crawler->pausedState());
    EXPECT_FALSE(fs::exists(WebCrawler::stateFileURL(storeA, host)));
    EXPECT_TRUE(logged("Crawling 127.0.0.1 \xE2\x80\xA6"));
    EXPECT_TRUE(logged(summary()));
}

TEST_F(CrawlRunTest, TheDocumentLimitLeavesTheRestQueued) {
    std::vector<std::string> links;
    for (int i = 1; i <= 7; ++i) {
        links.push_back("/p" + std::to_string(i));
        route(links.back(), "P" + std::to_string(i));
    }
    route("/", "Start", links);
    WebCrawler::Options options = fast();
    options.maxDocuments = 1;
    crawlAndWait("/", options);

    EXPECT_EQ(fetched(), std::vector<std::string>{"/"});
    EXPECT_EQ(summary(), "Crawl finished " + enDash + " 1 page indexed, 0 skipped. 7 URLs remain in the queue.");
    auto paused = crawler->pausedState();
    ASSERT_TRUE(paused);
    EXPECT_EQ(queueOf(*paused), urls(links));
    EXPECT_EQ(paused->seen.size(), 8u);
    EXPECT_EQ(crawler->progress().pausedQueueCount, 7);
    auto saved = WebCrawler::savedCrawl(storeA, host);
    ASSERT_TRUE(saved);
    EXPECT_EQ(queueOf(*saved), urls(links));

    // Continuing takes the paused crawl with its own limit: one batch of five, one page
    // indexed; the four fetched beyond the limit wait in the queue before the two behind the
    // batch, nothing fetched is lost.
    crawler->resumeLast();
    waitForEnd(*crawler);
    EXPECT_EQ(fetched().size(), 6u);
    EXPECT_EQ(sources().size(), 2u);
    EXPECT_EQ(WebCrawler::savedQueueCount(storeA, host), 6);
    std::vector<std::string> rest;  // the batch in its order, without the page it stored
    const auto stored = sources();
    for (const auto& url : urls(links))
        if (std::find(stored.begin(), stored.end(), url) == stored.end()) rest.push_back(url);
    EXPECT_EQ(queueOf(*crawler->pausedState()), rest);
    EXPECT_EQ(summary(), "Crawl finished " + enDash + " 1 page indexed, 0 skipped. 6 URLs remain in the queue.");

    // Another store's or host's resume finds nothing to continue.
    crawler->resume(storeB, host);
    crawler->resume(storeA, "localhost");
    EXPECT_FALSE(crawler->isRunning());
}

TEST_F(CrawlRunTest, RedirectsStayInsideTheCrawl) {
    server.route("/robots.txt", RoutedServer::reply(200, "User-agent: *\nDisallow: /private\n"));
    const std::string other = "http://localhost:" + std::to_string(server.port());
    route("/", "Start", {"/a", "/again", "/away", "/hidden", "/fresh"});
    route("/a", "A");
    server.redirect("/again", "/a");              // a page the crawl has already
    server.redirect("/away", other + "/a");       // another host
    server.redirect("/hidden", "/private/page");  // disallowed by robots.txt
    server.redirect("/fresh", "/new");            // a page of its own
    route("/private/page", "Private");
    route("/new", "New");
    WebCrawler::Options options = fast();
    options.maxConnections = 1;
    crawlAndWait("/", options);

    EXPECT_EQ(sources(), urls({"/", "/a", "/new"}));
    // Each redirect that was fetched and not stored is counted and named with its reason, in
    // the order of the addresses.
    EXPECT_EQ(summary(), "Crawl finished " + enDash + " 3 pages indexed, 3 skipped: \"" + server.url("/again") +
                             "\" (redirected to " + server.url("/a") + ", which this crawl has), \"" +
                             server.url("/away") + "\" (redirected to " + other + "/a, outside the crawled site), \"" +
                             server.url("/hidden") + "\" (redirected to " + server.url("/private/page") +
                             ", disallowed by robots.txt).");
    EXPECT_TRUE(logged("Website: skipped " + server.url("/again") + " " + enDash + " redirected to " +
                       server.url("/a") + ", which this crawl has."));
    EXPECT_NE(debugText().find(server.url("/again") + ": redirected to " + server.url("/a") + ", which this crawl has"),
              std::string::npos);
    auto targets = fetched();
    // Itself, then redirected from this host; the other name of the server is another site.
    EXPECT_EQ(std::count(targets.begin(), targets.end(), "/a"), 2);
    EXPECT_EQ(std::count(targets.begin(), targets.end(), "/private/page"), 1);
}

// The crawled site is the start's scheme, host and port: another port of 127.0.0.1 is
// another site, reached neither by a link nor by a redirect, and its robots.txt is not read.
// The start's own robots.txt rules its pages.
TEST_F(CrawlRunTest, AnotherPortOfTheHostIsAnotherSite) {
    RoutedServer second;
    server.route("/robots.txt", RoutedServer::reply(200, "User-agent: *\nDisallow: /private/\n"));
    second.route("/robots.txt", RoutedServer::reply(200, "User-agent: *\nDisallow: /staff\n"));
    route("/", "Start", {"/private/secret.html", "/public", second.url("/staff/list"), second.url("/open"), "/moved"});
    route("/private/secret.html", "Staff only");
    route("/public", "Public");
    server.redirect("/moved", second.url("/open"));
    second.route("/staff/list", RoutedServer::reply(200, page("Staff list", {}), html));
    second.route("/open", RoutedServer::reply(200, page("Open", {"/private/secret.html"}), html));
    crawlAndWait("/", fast());

    auto targets = fetched();
    EXPECT_EQ(std::count(targets.begin(), targets.end(), "/private/secret.html"), 0);
    auto own = server.targets();
    EXPECT_EQ(std::count(own.begin(), own.end(), "/robots.txt"), 1);
    // Not even the redirect reached the other port.
    EXPECT_TRUE(second.targets().empty());
    EXPECT_EQ(sources(), urls({"/", "/public"}));
    EXPECT_NE(debugText().find(server.url("/moved") + ": redirected to " + second.url("/open") +
                               ", outside the crawled site"),
              std::string::npos);
    EXPECT_EQ(summary(), "Crawl finished " + enDash + " 2 pages indexed, 2 skipped: \"" + server.url("/moved") +
                             "\" (redirected to " + second.url("/open") + ", outside the crawled site), \"" +
                             server.url("/private/secret.html") + "\" (disallowed by robots.txt).");
}

// A page may send the crawl only where a link would take it: the start's scheme, host and
// port. A redirect anywhere else is never requested, so no page can make the crawler call
// another service on this machine, nor the program's own API.
TEST_F(CrawlRunTest, ARedirectIsFollowedOnlyWhereALinkWouldBe) {
    RoutedServer other;  // another port of 127.0.0.1
    RoutedServer api;    // stands for the program's own API
    platform::OwnPort own(static_cast<std::uint16_t>(api.port()));
    other.route("/o", RoutedServer::reply(200, page("Other", {}), html));
    api.route("/admin/settings", RoutedServer::reply(200, page("Settings", {}), html));
    const std::string port = std::to_string(server.port());
    const std::string otherPort = std::to_string(other.port());
    struct Case {
        int status;
        std::string location;
        std::string target;  // the page a followed redirect reaches on the start's server
    };
    const std::vector<Case> cases = {
        {301, "/t301", "/t301"},
        {302, "t302", "/t302"},  // relative to the redirecting page
        {303, server.url("/t303"), "/t303"},
        {307, "//127.0.0.1:" + port + "/t307", "/t307"},  // protocol-relative, the same site
        {308, "/t308?q=1", "/t308?q=1"},
        {302, other.url("/o"), ""},
        {301, "//127.0.0.1:" + otherPort + "/o", ""},
        {307, "http://localhost:" + port + "/byname", ""},  // a name for the same loopback server
        {302, "https://127.0.0.1:" + port + "/secure", ""},
        {302, "ftp://127.0.0.1:" + otherPort + "/o", ""},
        {302, "file:///etc/passwd", ""},
        {302, "data:text/html,<a href=x>x</a>", ""},
        {303, api.url("/admin/settings"), ""},
        {302, "//127.0.0.1:" + std::to_string(api.port()) + "/admin/settings", ""},
    };
    std::vector<std::string> links;
    std::vector<std::string> expected{"/"};
    for (std::size_t i = 0; i < cases.size(); ++i) {
        const std::string from = "/r" + std::to_string(i);
        links.push_back(from);
        server.route(from, RoutedServer::reply(cases[i].status, "", {{"Location", cases[i].location}}));
        if (!cases[i].target.empty()) {
            route(cases[i].target, "Target " + std::to_string(i));
            expected.push_back(cases[i].target);
        }
    }
    for (const auto& reached : {"/byname", "/secure"}) route(reached, reached);
    route("/", "Start", links);
    WebCrawler::Options options = fast();
    options.maxDepth = 1;
    crawlAndWait("/", options);

    EXPECT_TRUE(other.targets().empty());
    EXPECT_TRUE(api.targets().empty());
    std::vector<std::string> reached;
    for (const auto& t : fetched())
        if (!t.starts_with("/r")) reached.push_back(t);
    std::sort(reached.begin(), reached.end());
    std::sort(expected.begin(), expected.end());
    EXPECT_EQ(reached, expected);
    auto stored = sources();
    for (const auto& c : cases) {
        SCOPED_TRACE(c.location);
        const bool kept = std::find(stored.begin(), stored.end(), server.url(c.target)) != stored.end();
        EXPECT_EQ(kept, !c.target.empty());
    }
    EXPECT_NE(debugText().find(server.url("/r5") + ": redirected to " + other.url("/o") + ", outside the crawled site"),
              std::string::npos);
}

// The program's own API is no crawl target, under any name for this machine: the check is
// made on the address connected to.
TEST_F(CrawlRunTest, TheProgramsOwnPortIsNeverFetched) {
    RoutedServer api;
    api.route("/admin/settings", RoutedServer::reply(200, page("Settings", {}), html));
    const std::string byName = "http://localhost:" + std::to_string(api.port()) + "/admin/settings";
    EXPECT_TRUE(WebCrawler::fetch(byName, {}, {}, WebCrawler::addressPolicy("localhost")));
    ASSERT_EQ(api.targets().size(), 1u);
    {
        platform::OwnPort own(static_cast<std::uint16_t>(api.port()));
        for (const auto& address : {byName, api.url("/admin/settings")}) {
            SCOPED_TRACE(address);
            std::string reason;
            EXPECT_FALSE(WebCrawler::fetch(address, {}, {}, WebCrawler::addressPolicy("localhost"), {}, reason));
            EXPECT_EQ(reason, "The server's address may not be reached from here.");
        }
        crawler->crawl(api.url("/admin/settings"), fast(), storeA);
        waitForEnd(*crawler);
        EXPECT_TRUE(crawler->progress().lastFailed);
    }
    EXPECT_EQ(api.targets().size(), 1u);
    EXPECT_TRUE(sources().empty());
}

// The store's import banner after a crawl counts the pages it stored.
TEST_F(CrawlRunTest, TheImportBannerCountsThePagesStored) {
    std::vector<std::string> links;
    for (int i = 1; i <= 11; ++i) {
        links.push_back("/p" + std::to_string(i));
        route(links.back(), "Page " + std::to_string(i));
    }
    links.push_back("/missing");
    route("/", "Start", links);
    crawlAndWait("/", fast());
    EXPECT_EQ(sources().size(), 12u);
    EXPECT_EQ(manager->lastIngestProjectId, std::optional<std::string>(storeA));
    EXPECT_EQ(manager->lastIngestSummary(), "Import finished: 12 added, 0 replaced, 1 skipped: \"" +
                                                server.url("/missing") + "\" (HTTP status 404).");

    crawlAndWait("/", fast());
    EXPECT_EQ(sources().size(), 12u);
    EXPECT_EQ(manager->lastIngestSummary(), "Import finished: 0 added, 12 replaced, 1 skipped: \"" +
                                                server.url("/missing") + "\" (HTTP status 404).");
}

TEST_F(CrawlRunTest, PdfPages) {
    const Bytes pdf = makePdf({FixturePage{.texts = {FixtureText{"Annual report of the fixture site"}}}});
    const Headers pdfType{{"Content-Type", "application/pdf"}};
    server.route("/report.pdf", RoutedServer::reply(200, std::string(pdf.begin(), pdf.end()), pdfType));
    server.route("/broken.pdf", RoutedServer::reply(200, "%PDF-1.4 " + std::string(400, 'x'), pdfType));
    route("/", "Start", {"/report.pdf", "/broken.pdf"});
    const auto before = temporaryPdfs();
    crawlAndWait("/", fast());

    EXPECT_EQ(sources(), urls({"/", "/report.pdf"}));
    // The reader's sentence stands in the brackets without its full stop.
    EXPECT_EQ(summary(), "Crawl finished " + enDash + " 2 pages indexed, 1 skipped: \"" + server.url("/broken.pdf") +
                             "\" (The PDF could not be opened).");
    EXPECT_NE(debugText().find("===== CRAWL =====\n" + server.url("/broken.pdf") + ": "), std::string::npos);
    EXPECT_EQ(temporaryPdfs(), before);
}

TEST_F(CrawlRunTest, ImagesAreStoredOnceWithinTheirSizeBounds) {
    const std::string images = "<img src=\"/big.png\" alt=\"Big\"><img src=\"/small.png\" alt=\"Small\">";
    auto withImages = [&](const std::string& title, const std::vector<std::string>& links) {
        return RoutedServer::reply(200, page(title, links) + images, html);
    };
    server.route("/", withImages("Start", {"/a"}));
    server.route("/a", withImages("A", {}));
    // Not a picture a reader can read: stored, but without text it is not indexed.
    server.route("/big.png", RoutedServer::reply(200, std::string(25'000, 'i'), {{"Content-Type", "image/png"}}));
    server.route("/small.png", RoutedServer::reply(200, std::string(24'999, 'i'), {{"Content-Type", "image/png"}}));
    WebCrawler::Options options = fast();
    options.fetchImages = true;
    crawlAndWait("/", options);

    // Every image downloaded is stored or skipped with its reason, and the summary is made
    // once the pictures were read: a stored picture counts as taken in, read or not.
    const std::string why =
        "\"" + server.url("/small.png") + "\" (24999 bytes, outside the limits of 25000 to 20971520 bytes)";
    const std::string counts = "Crawl finished " + enDash + " 3 pages indexed, 1 skipped: " + why + ".";
    EXPECT_EQ(summary(), counts);
    EXPECT_TRUE(logged(counts));
    auto targets = server.targets();
    EXPECT_EQ(std::count(targets.begin(), targets.end(), "/big.png"), 1);
    EXPECT_EQ(std::count(targets.begin(), targets.end(), "/small.png"), 1);
    EXPECT_TRUE(logged("Website: reading 1 image \xE2\x80\xA6"));
    EXPECT_EQ(crawler->progress().indexedCount, 3);
    EXPECT_EQ(crawler->progress().skippedCount, 1);
    EXPECT_EQ(manager->lastIngestSummary(), "Import finished: 2 added, 0 replaced, 1 skipped: " + why + ".");
    EXPECT_NE(
        debugText().find(server.url("/small.png") + ": 24999 bytes, outside the limits of 25000 to 20971520 bytes"),
        std::string::npos);
    EXPECT_NE(debugText().find(server.url("/big.png") + ": no text was read from it"), std::string::npos);
    EXPECT_EQ(sources(), urls({"/", "/a"}));
}

// A picture the crawl wrote into the store's folder but could not index is taken in by the
// folder's pass; the banner still counts what the crawl stored. A file put there by anyone
// else is announced as an import of its own.
TEST_F(CrawlRunTest, TheFolderPassOverTheCrawlsPicturesLeavesItsBanner) {
    const fs::path folder = home.path() / "bound";
    fs::create_directories(folder);
    watcher.bound[storeA] = folder;
    server.route("/", RoutedServer::reply(200, page("Start", {"/a"}) + "<img src=\"/big.png\" alt=\"\">", html));
    route("/a", "A");
    server.route("/big.png", RoutedServer::reply(200, std::string(25'000, 'i'), {{"Content-Type", "image/png"}}));
    WebCrawler::Options options = fast();
    options.fetchImages = true;
    crawlAndWait("/", options);
    const std::optional<std::string> banner("Import finished: 2 added, 0 replaced, 0 skipped.");
    ASSERT_EQ(manager->lastIngestSummary(), banner);

    std::vector<fs::path> written;
    for (const auto& entry : fs::recursive_directory_iterator(folder))
        if (entry.path().extension() == ".png") written.push_back(entry.path());
    ASSERT_EQ(written.size(), 1u) << "the picture is not in the store's folder";
    // What the folder watcher does with a file it finds there that no row names.
    auto pass = [&](const std::vector<fs::path>& files) {
        std::optional<int> added;
        manager->ingest(files, storeA, std::nullopt, {}, {}, [&](int a, int, int) { added = a; });
        settle();
        return added;
    };
    EXPECT_EQ(pass(written), 1);
    EXPECT_EQ(manager->lastIngestSummary(), banner);

    const fs::path other = folder / "note.txt";
    std::ofstream(other) << "A note somebody else put into the folder.\n";
    EXPECT_EQ(pass({other}), 1);
    EXPECT_NE(manager->lastIngestSummary(), banner);
}

TEST_F(CrawlRunTest, RepeatedLinesLeaveTheImportedPages) {
    const std::string footer = "<p>Shared footer line</p>";
    server.route("/", RoutedServer::reply(200, page("Start", {"/a", "/b"}) + footer, html));
    server.route("/a", RoutedServer::reply(200, page("A", {}) + footer, html));
    server.route("/b", RoutedServer::reply(200, page("B", {}) + footer, html));
    for (bool strip : {true, false}) {
        SCOPED_TRACE(strip);
        for (const auto& d : store.listDocuments(storeA, std::nullopt)) store.deleteDocument(d.id);
        WebCrawler::Options options = fast();
        options.stripRepeatedBlocks = strip;
        crawlAndWait("/", options);

        const std::string line = "Website: 1 repeated line (menu, footer) removed from every page.";
        const auto lines = logLines();
        EXPECT_EQ(std::count(lines.begin(), lines.end(), line), 1);
        const auto documents = store.listDocuments(storeA, std::nullopt);
        ASSERT_EQ(documents.size(), 3u);
        for (const auto& d : documents) {
            const std::string text = run([&] { return manager->documentText(d.id); });
            EXPECT_EQ(text.find("Shared footer line") != std::string::npos, !strip) << text;
            EXPECT_NE(text.find(std::string(300, 'w')), std::string::npos) << text;
        }
    }
}

TEST_F(CrawlRunTest, KnownPagesInAddOnlyMode) {
    route("/", "Start", {"/known"});
    route("/known", "Known", {"/later"});
    route("/later", "Later");
    const std::string id = document(storeA, "known.md");
    store.setDocumentSourceURL(id, server.url("/known"));
    WebCrawler::Options options = fast();
    options.existingMode = WebCrawler::ExistingMode::addOnly;
    crawlAndWait("/", options);

    EXPECT_EQ(fetched(), (std::vector<std::string>{"/", "/known", "/later"}));
    // The known page is fetched for its links, and counted neither as indexed nor as skipped.
    EXPECT_EQ(summary(), "Crawl finished " + enDash + " 2 pages indexed, 0 skipped.");
    EXPECT_NE(debugText().find(server.url("/known") + ": already in the store"), std::string::npos);
    EXPECT_EQ(sources(), urls({"/", "/known", "/later"}));
}

TEST_F(CrawlRunTest, AStopKeepsThePagesFetchedAndQueuesWhatItInterrupted) {
    route("/", "Start", {"/a", "/b"});
    route("/a", "A");
    route("/b", "B");
    HeldPool pool(1);  // the start page's batch ends, the next one waits
    crawler = std::make_unique<WebCrawler>(
        WebCrawler::Environment{*manager, store, log, debugLog, MainExecutor::shared(), pool});
    crawler->crawl(server.url("/"), fast(), storeA);
    ASSERT_TRUE(pool.waitForHeld());
    crawler->cancel();
    crawler->cancel();
    EXPECT_TRUE(crawler->progress().isCancelling);
    pool.release();
    waitForEnd(*crawler);

    // The start page was fetched whole before the stop: it is stored, and its links wait.
    auto p = crawler->progress();
    EXPECT_FALSE(p.isRunning);
    EXPECT_FALSE(p.isCancelling);
    EXPECT_EQ(p.indexedCount, 1);
    EXPECT_EQ(p.skippedCount, 0);
    EXPECT_EQ(sources(), urls({"/"}));
    EXPECT_EQ(summary(), "Crawl cancelled " + enDash + " 1 page indexed, 0 skipped. 2 URLs remain in the queue.");
    auto saved = WebCrawler::savedCrawl(storeA, host);
    ASSERT_TRUE(saved);
    EXPECT_EQ(queueOf(*saved), urls({"/a", "/b"}));

    // After a restart the file continues the crawl with what the stop left.
    WebCrawler::persist(saved, storeA, host);
    crawler = makeCrawler();
    crawler->resume(storeA, host);
    waitForEnd(*crawler);
    EXPECT_EQ(sources(), urls({"/", "/a", "/b"}));
    EXPECT_FALSE(fs::exists(WebCrawler::stateFileURL(storeA, host)));
}

// One connection: the batches that finished before the stop are stored and counted; the
// fetch the stop interrupted goes back to the front of the queue, the fetched pages do not.
TEST_F(CrawlRunTest, AStopAfterSeveralBatchesStoresThemAndQueuesOnlyTheRest) {
    route("/", "Start", {"/a", "/b", "/c", "/d"});
    for (const char* t : {"/a", "/b", "/c", "/d"}) route(t, std::string("Page ") + t);
    WebCrawler::Options options = fast();
    options.maxConnections = 1;
    HeldPool pool(3);  // "/", "/a" and "/b" are fetched, "/c" waits
    crawler = std::make_unique<WebCrawler>(
        WebCrawler::Environment{*manager, store, log, debugLog, MainExecutor::shared(), pool});
    crawler->crawl(server.url("/"), options, storeA);
    ASSERT_TRUE(pool.waitForHeld());
    crawler->cancel();
    pool.release();
    waitForEnd(*crawler);

    EXPECT_EQ(fetched(), (std::vector<std::string>{"/", "/a", "/b"}));
    EXPECT_EQ(sources(), urls({"/", "/a", "/b"}));
    EXPECT_EQ(crawler->progress().indexedCount, 3);
    EXPECT_EQ(summary(), "Crawl cancelled " + enDash + " 3 pages indexed, 0 skipped. 2 URLs remain in the queue.");
    auto saved = WebCrawler::savedCrawl(storeA, host);
    ASSERT_TRUE(saved);
    EXPECT_EQ(queueOf(*saved), urls({"/c", "/d"}));
    EXPECT_EQ(crawler->pausedState().value_or(WebCrawler::PersistedCrawl{}).queue.size(), 2u);
}

// A site of 13 pages reached under more addresses than pages: "/" and "/index.html", each
// page also with a query that changes nothing. One document a page, and the sheet's counts,
// the log's summary and the import banner say the same.
TEST_F(CrawlRunTest, ASiteWithDuplicateAddressesGivesOneDocumentAPage) {
    std::vector<std::string> pages;
    for (int i = 1; i <= 12; ++i) pages.push_back("/page" + std::to_string(i) + ".html");
    std::vector<std::string> homeLinks = pages;
    homeLinks.push_back("/index.html");
    const auto home = RoutedServer::reply(200, page("Home", homeLinks), html);
    server.route("/", home);
    server.route("/index.html", home);
    for (int i = 1; i <= 12; ++i) {
        const std::string next = pages[static_cast<std::size_t>(i % 12)];
        const auto body = RoutedServer::reply(
            200, page("Page " + std::to_string(i), {next + "?ref=p" + std::to_string(i), "/", "/index.html"}), html);
        server.route(pages[static_cast<std::size_t>(i - 1)], body);
        server.route(pages[static_cast<std::size_t>(i - 1)] + "?ref=p" + std::to_string(i == 1 ? 12 : i - 1), body);
    }
    crawlAndWait("/", fast());

    std::vector<std::string> expected = urls(pages);
    expected.push_back(server.url("/"));
    std::sort(expected.begin(), expected.end());
    EXPECT_EQ(sources(), expected);
    const auto p = crawler->progress();
    EXPECT_EQ(p.indexedCount, 13);
    EXPECT_EQ(p.skippedCount, 13);  // "/index.html" and the twelve query addresses
    // Three are named, in the order of their addresses, the rest counted; which of two
    // addresses of one text is fetched first is the server's turn, so the names are not.
    const std::string counts = "Crawl finished " + enDash + " 13 pages indexed, 13 skipped: \"";
    EXPECT_TRUE(summary().starts_with(counts)) << summary();
    EXPECT_TRUE(summary().ends_with(") and 10 more.")) << summary();
    EXPECT_TRUE(logged(summary()));
    const auto banner = manager->lastIngestSummary().value_or("");
    EXPECT_TRUE(banner.starts_with("Import finished: 13 added, 0 replaced, 13 skipped: \"")) << banner;
    EXPECT_TRUE(banner.ends_with(") and 10 more.")) << banner;
    EXPECT_NE(debugText().find(server.url("/index.html") + ": the same text as " + server.url("/")), std::string::npos);
    EXPECT_NE(debugText().find(server.url("/page2.html?ref=p1") + ": the same text as " + server.url("/page2.html")),
              std::string::npos);
}

// A second crawl in "Only add new URLs": the page the store has and the picture whose
// content it has are neither indexed nor skipped, only the new page is indexed.
TEST_F(CrawlRunTest, ASecondCrawlThatOnlyAddsCountsWhatTheStoreHasAsNoSkip) {
    const std::string picture(25'000, 'i');
    server.route(
        "/", RoutedServer::reply(200, page("Start", {"/known", "/gone"}) + "<img src=\"/big.png\" alt=\"\">", html));
    route("/known", "Known");
    server.route("/big.png", RoutedServer::reply(200, picture, {{"Content-Type", "image/png"}}));
    const std::string known = document(storeA, "known.md");
    store.setDocumentSourceURL(known, server.url("/known"));
    const std::string stored = KnowledgeBaseStore::makeUUID();
    store.addDocument(stored, storeA, storedName("big.png"), KBSourceType::document, 25'000, "test-model",
                      importfiles::sha256Hex(picture), std::nullopt, std::chrono::system_clock::now());
    store.insertChunks(stored, storeA, {{0, std::nullopt, "A picture.", {1.0f, 0.0f, 0.0f}}}, {});
    WebCrawler::Options options = fast();
    options.existingMode = WebCrawler::ExistingMode::addOnly;
    options.fetchImages = true;
    crawlAndWait("/", options);

    // "/gone" answers 404: the one skip.
    EXPECT_EQ(summary(), "Crawl finished " + enDash + " 1 page indexed, 1 skipped: \"" + server.url("/gone") +
                             "\" (HTTP status 404).")
        << debugText();
    EXPECT_EQ(crawler->progress().skippedCount, 1);
    EXPECT_NE(debugText().find("big.png: content already in the store"), std::string::npos);
}

// A start that gives no page is a failure that says why, in the summary and the log.
TEST_F(CrawlRunTest, AStartThatGivesNoPageIsAFailureWithItsReason) {
    auto gone = std::make_unique<RoutedServer>();
    const std::string nobody = gone->url("/");
    gone.reset();  // nothing listens there any more
    RoutedServer other;
    other.route("/", RoutedServer::reply(200, page("Elsewhere", {}), html));
    server.redirect("/away", other.url("/"));
    struct Case {
        std::string start;
        std::string reason;  // what the summary says after the address
    };
    const std::vector<Case> cases = {
        {nobody, ""},  // the transport error's own words
        {server.url("/missing"), "HTTP status 404"},
        {server.url("/away"), "redirected to " + other.url("/") + ", outside the crawled site"},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.start);
        crawler->crawl(c.start, fast(), storeA);
        waitForEnd(*crawler);
        const std::string failure = "Crawl failed " + enDash + " " + c.start + ": " + c.reason;
        EXPECT_TRUE(summary().starts_with(failure)) << summary();
        EXPECT_GT(summary().size(), failure.size() - c.reason.size());
        EXPECT_TRUE(crawler->progress().lastFailed);
        bool loggedAsError = false;
        for (const auto& entry : log.entries())
            if (entry.message == summary()) loggedAsError = entry.level == LogLevel::error;
        EXPECT_TRUE(loggedAsError);
        EXPECT_TRUE(sources().empty());
    }
    // A crawl that stores its start is no failure.
    route("/", "Start");
    crawlAndWait("/", fast());
    EXPECT_FALSE(crawler->progress().lastFailed);
    EXPECT_EQ(summary(), "Crawl finished " + enDash + " 1 page indexed, 0 skipped.");
}

// The queue file follows the crawl batch by batch: a program that ends during a continued
// crawl leaves that crawl's queue, not the one of the stop before.
TEST_F(CrawlRunTest, ProgressIsSavedAsTheCrawlGoes) {
    route("/", "Start", {"/a", "/b", "/c"});
    route("/a", "A", {"/a1"});
    route("/b", "B");
    route("/c", "C");
    route("/a1", "A1");
    WebCrawler::Options options = fast();
    options.maxDocuments = 1;
    crawlAndWait("/", options);
    auto earlier = WebCrawler::savedCrawl(storeA, host);
    ASSERT_TRUE(earlier);
    ASSERT_EQ(queueOf(*earlier), urls({"/a", "/b", "/c"}));
    earlier->options.maxDocuments = 50;
    earlier->options.maxConnections = 1;
    WebCrawler::persist(earlier, storeA, host);

    HeldPool pool(2);  // "/a" and "/b" are fetched, "/c" waits
    auto continued = std::make_unique<WebCrawler>(
        WebCrawler::Environment{*manager, store, log, debugLog, MainExecutor::shared(), pool});
    continued->resume(storeA, host);
    ASSERT_TRUE(pool.waitForHeld());
    auto saved = WebCrawler::savedCrawl(storeA, host);
    ASSERT_TRUE(saved);
    // The pages fetched but not stored yet, the one being fetched, then what "/a" brought.
    EXPECT_EQ(queueOf(*saved), urls({"/a", "/b", "/c", "/a1"}));
    EXPECT_EQ(saved->options.maxConnections, 1);
    pool.release();
    waitForEnd(*continued);
    EXPECT_FALSE(fs::exists(WebCrawler::stateFileURL(storeA, host)));
    EXPECT_EQ(sources(), urls({"/", "/a", "/a1", "/b", "/c"}));
}

TEST_F(CrawlRunTest, StartsThatDoNothing) {
    crawler->crawl("not an address", fast(), storeA);
    crawler->crawl("file:///etc/hosts", fast(), storeA);
    EXPECT_FALSE(crawler->isRunning());
    crawler->resume(storeA, host);  // no file, no paused crawl
    crawler->resumeLast();
    crawler->cancel();
    EXPECT_EQ(crawler->progress(), WebCrawler::Progress{});
    WebCrawler::PersistedCrawl empty{storeA, host, "http", {}, {}, {}};
    fs::create_directories(WebCrawler::stateFileURL(storeA, host).parent_path());
    writeFile(WebCrawler::stateFileURL(storeA, host), *WebCrawler::encode(empty));
    crawler->resume(storeA, host);
    EXPECT_FALSE(crawler->isRunning());
}

TEST_F(CrawlRunTest, RecrawlSingle) {
    const Bytes pdf = makePdf({FixturePage{.texts = {FixtureText{"A single report page"}}}});
    const Headers pdfType{{"Content-Type", "application/pdf"}};
    server.route("/one.pdf", RoutedServer::reply(200, std::string(pdf.begin(), pdf.end()), pdfType));
    server.route("/bad.pdf", RoutedServer::reply(200, "%PDF-1.4 " + std::string(400, 'x'), pdfType));
    server.route("/private", RoutedServer::reply(200, page("Private", {}), html));
    server.route("/robots.txt", RoutedServer::reply(200, "User-agent: *\nDisallow: /private\n"));
    const auto before = temporaryPdfs();
    EXPECT_EQ(run([&] { return crawler->recrawlSingle(server.url("/one.pdf"), storeA); }), std::nullopt);
    auto failure = run([&] { return crawler->recrawlSingle(server.url("/bad.pdf"), storeA); });
    ASSERT_TRUE(failure);
    EXPECT_NE(*failure, WebCrawler::pageNotLoadedText);
    EXPECT_EQ(temporaryPdfs(), before);
    EXPECT_EQ(run([&] { return crawler->recrawlSingle(server.url("/private"), storeA); }), std::nullopt);
    EXPECT_EQ(run([&] { return crawler->recrawlSingle(server.url("/missing"), storeA); }),
              std::optional<std::string>(WebCrawler::pageNotLoadedText));
    EXPECT_EQ(sources(), urls({"/one.pdf", "/private"}));
    EXPECT_EQ(server.targets(), (std::vector<std::string>{"/one.pdf", "/bad.pdf", "/private", "/missing"}));
}

}  // namespace
}  // namespace kelvane::testing
