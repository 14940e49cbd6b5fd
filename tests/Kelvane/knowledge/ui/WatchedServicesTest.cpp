// The store window over a real folder watcher and a real web crawler: the missing-file count
// follows the watcher's passes over a temporary folder, and the filter row's crawl line comes
// and goes with a crawl of a site served on 127.0.0.1.
#include "Kelvane/crawler/WebCrawler.h"
#include "Kelvane/folders/StoreFolderWatcher.h"
#include "Kelvane/knowledge/ui/header/DocumentFilterRow.h"
#include "Kelvane/knowledge/ui/header/DocumentHeaderBar.h"
#include "Kelvane/knowledge/ui/header/DocumentHeaderModel.h"
#include "Kelvane/knowledge/ui/DocumentListModel.h"
#include "Kelvane/knowledge/ui/settings/StoreSettingsModel.h"
#include "tests/Kelvane/knowledge/ui/KnowledgeBaseFixture.h"
#include "tests/support/RoutedServer.h"

#include <QApplication>
#include <QLabel>
#include <QMessageBox>
#include <QSignalSpy>
#include <QToolButton>

#include <gtest/gtest.h>

#include <future>

namespace kelvane::testing {
namespace {

namespace fs = std::filesystem;

struct InlineExecutor final : Executor {
    void post(Task task) override { task(); }
};

struct WatchedServicesTest : KnowledgeBaseFixture {
    fs::path docs = home.path() / "bound";
    InlineExecutor inlinePool;
    std::unique_ptr<StoreFolderWatcher> watcher;
    RoutedServer server;
    std::unique_ptr<WebCrawler> crawler;
    std::vector<std::unique_ptr<DocumentListModel>> lists;
    std::vector<std::unique_ptr<QWidget>> widgets;

    void SetUp() override {
        KnowledgeBaseFixture::SetUp();
        project(storeA, "Alpha", false);
        fs::create_directories(docs);
        StoreFolderWatcher::Environment env{.store = store,
                                            .log = log,
                                            .debugLog = debugLog,
                                            .main = MainExecutor::shared(),
                                            .pool = inlinePool,
                                            .manager = manager.get()};
        env.crawlRunning = [] { return false; };
        env.passBody = [this](const std::string& projectId, const fs::path& root, const FolderScan& scan) {
            watcher->reconcileFiles(projectId, root, scan);
        };
        watcher = std::make_unique<StoreFolderWatcher>(env);
        KnowledgeBaseManager::DocumentServices documents;
        documents.folders = watcher.get();
        documents.analyzeDocument = [](const std::string&, const std::string&) {};
        manager->useDocumentServices(documents);
        KnowledgeBaseManager::BatchServices batch;
        batch.loadEmbeddingModel = [] {};
        batch.analyzeDocument = [](const std::string&, const std::string&) {};
        batch.suggestTags = [](const KBDocument&) {};
        batch.notifyImport = [](const std::string&) {};
        batch.sleep = [](std::chrono::milliseconds, std::stop_token) {};
        manager->useBatchServices(batch);
        auto robots = [](const std::string&, const std::string&, const platform::AddressPolicy&, std::stop_token) {
            return std::vector<std::string>{};
        };
        crawler = std::make_unique<WebCrawler>(WebCrawler::Environment{
            *manager, store, log, debugLog, MainExecutor::shared(), ThreadPool::shared(), robots});
    }
    void TearDown() override {
        crawler->cancel();
        while (crawler->isRunning()) {
            MainExecutor::shared().drain();
            std::this_thread::yield();
        }
        settleAll();
        // The windows leave the watcher's and the crawler's signals before those go.
        widgets.clear();
        lists.clear();
        windows.clear();
        crawler.reset();
        watcher.reset();
        settleAll();
        KnowledgeBaseFixture::TearDown();
    }

    KnowledgeBaseViewModel& window(const std::string& projectId) {
        auto s = services(&view);
        s.folderWatcher = watcher.get();
        s.crawler = crawler.get();
        windows.push_back(std::make_unique<KnowledgeBaseViewModel>(
            s, KnowledgeBaseViewModel::Arguments{projectId, KnowledgeBaseViewModel::Mode::documents, {}}));
        settleAll();
        return *windows.back();
    }
    //! Runs a blocking watcher call off the main thread, serving the main executor meanwhile.
    template <typename F>
    void offMain(F work) {
        auto future = std::async(std::launch::async, std::move(work));
        while (future.wait_for(std::chrono::milliseconds(0)) != std::future_status::ready) {
            MainExecutor::shared().drain();
            std::this_thread::yield();
        }
        future.get();
        settleAll();
    }
    void pass() {
        watcher->syncEvents();
        settleAll();
        offMain([this] { watcher->reconcile(storeA); });
    }
    static void pump() {
        for (int i = 0; i < 3; ++i) {
            MainExecutor::shared().drain();
            QCoreApplication::processEvents();
            QCoreApplication::sendPostedEvents(nullptr, QEvent::DeferredDelete);
        }
    }
    template <class T = QWidget>
    static T* shown(QWidget& root, const char* name) {
        for (auto* w : root.findChildren<T*>(QString::fromLatin1(name)))
            if (!w->property("kb-discarded").toBool() && !w->isHidden()) return w;
        return nullptr;
    }
};

TEST_F(WatchedServicesTest, MissingCountFollowsTheWatchersPasses) {
    writeFile(docs / "a.txt", "Alpha text about invoices.");
    writeFile(docs / "b.txt", "Beta text about letters.");
    auto& shownStore = window(storeA);
    auto& allStores = window(KnowledgeBaseViewModel::allProjectsID);
    QSignalSpy storeSpy(&shownStore, &KnowledgeBaseViewModel::missingCountChanged);
    QSignalSpy allSpy(&allStores, &KnowledgeBaseViewModel::missingCountChanged);
    // Not bound yet: the watcher holds no status for the store.
    EXPECT_FALSE(watcher->status(storeA));
    EXPECT_EQ(shownStore.missingCount(), 0);

    offMain([this] { watcher->setFolder(docs, storeA); });
    pass();  // counts what the binding's pass took in
    ASSERT_TRUE(watcher->status(storeA));
    EXPECT_EQ(watcher->status(storeA)->indexed, 2);
    EXPECT_EQ(shownStore.missingCount(), 0);

    // The real header of the window shows the count without being told.
    lists.push_back(std::make_unique<DocumentListModel>(shownStore, &worker));
    lists.back()->hooks().shareRole = [] { return std::optional<DocumentListModel::ShareRole>(); };
    auto* bar = new DocumentHeaderBar(*lists.back(), nullptr, &worker);
    widgets.emplace_back(bar);
    bar->show();
    pump();
    EXPECT_EQ(shown<QToolButton>(*bar, "kb-remove-missing"), nullptr);

    fs::remove(docs / "a.txt");
    pass();
    pass();
    EXPECT_EQ(watcher->status(storeA)->missing, 1);
    EXPECT_EQ(shownStore.missingCount(), 1);
    EXPECT_EQ(storeSpy.count(), 1);
    EXPECT_EQ(bar->model().missingCount(), 1);
    pump();
    auto* remove = shown<QToolButton>(*bar, "kb-remove-missing");
    ASSERT_NE(remove, nullptr);
    EXPECT_EQ(remove->text(), QString("Remove Missing (1)"));
    // The folder section of the settings tab reads the same watcher.
    const auto status = StoreSettingsModel::of(shownStore).folderStatus();
    ASSERT_TRUE(status);
    EXPECT_EQ(status->missing, 1);
    // The view over all stores has no status of its own.
    EXPECT_EQ(allStores.missingCount(), 0);
    EXPECT_EQ(allSpy.count(), 0);

    // Another store's arguments: that view's own count, announced as a change.
    auto& other = window(storeA);
    QSignalSpy otherSpy(&other, &KnowledgeBaseViewModel::missingCountChanged);
    other.setArguments({KnowledgeBaseViewModel::allProjectsID, KnowledgeBaseViewModel::Mode::documents, {}});
    EXPECT_EQ(other.missingCount(), 0);
    EXPECT_EQ(otherSpy.count(), 1);

    // A file that comes back clears the count.
    writeFile(docs / "a.txt", "Alpha text about invoices.");
    pass();
    pass();
    EXPECT_EQ(shownStore.missingCount(), 0);
    EXPECT_EQ(storeSpy.count(), 2);
    pump();
    EXPECT_EQ(shown<QToolButton>(*bar, "kb-remove-missing"), nullptr);

    // Both gone, then one entry deleted by hand: the button counts what is left at once,
    // without waiting for the watcher's next pass.
    fs::remove(docs / "a.txt");
    fs::remove(docs / "b.txt");
    pass();
    pass();
    pump();
    remove = shown<QToolButton>(*bar, "kb-remove-missing");
    ASSERT_NE(remove, nullptr);
    EXPECT_EQ(remove->text(), QString("Remove Missing (2)"));
    std::string gone;
    for (const auto& d : store.listDocuments(storeA, KBSourceType::document))
        if (d.missingSince && d.filename == "a.txt") gone = d.id;
    ASSERT_FALSE(gone.empty());
    offMain([&] { manager->loescheDokumentNow(gone, true); });
    pump();
    EXPECT_EQ(shownStore.missingCount(), 1);
    remove = shown<QToolButton>(*bar, "kb-remove-missing");
    ASSERT_NE(remove, nullptr);
    EXPECT_EQ(remove->text(), QString("Remove Missing (1)"));
}

TEST_F(WatchedServicesTest, CrawlLineShowsWhileACrawlRuns) {
    const std::string body =
        "<html><head><title>Start</title></head><body><main><a href=\"/a\">a</a> <a "
        "href=\"/b\">b</a><p>" +
        std::string(300, 'w') + "</p></main></body></html>";
    server.route("/", RoutedServer::reply(200, body, {{"Content-Type", "text/html; charset=utf-8"}}));
    auto& w = window(storeA);
    auto& idle = window(KnowledgeBaseViewModel::allProjectsID);
    lists.push_back(std::make_unique<DocumentListModel>(w, &worker));
    auto* row = new DocumentFilterRow(*lists.back());
    widgets.emplace_back(row);
    row->resize(900, 40);
    row->show();
    pump();
    QSignalSpy spy(&w, &KnowledgeBaseViewModel::crawlProgressChanged);
    EXPECT_FALSE(w.crawlProgress().isRunning);
    EXPECT_EQ(shown(*row, "kb-crawl-line"), nullptr);

    WebCrawler::Options options;
    options.delaySeconds = 10;  // holds the first page's batch open until the stop
    crawler->crawl(server.url("/"), options, storeA);
    // Once the page was asked for, the crawler waits with nothing indexed and nothing queued.
    while (server.targets().empty()) {
        MainExecutor::shared().drain();
        std::this_thread::yield();
    }
    pump();
    EXPECT_TRUE(w.crawlProgress().isRunning);
    EXPECT_GE(spy.count(), 1);
    // Every window sees the crawler's run, whatever store it shows.
    EXPECT_TRUE(idle.crawlProgress().isRunning);
    auto* text = shown<QLabel>(*row, "kb-crawl-text");
    ASSERT_NE(text, nullptr);
    EXPECT_EQ(text->text(), QString("Crawling \u2013 0 indexed \u00B7 0 queued"));
    EXPECT_TRUE(row->isVisible());

    crawler->cancel();
    while (crawler->isRunning()) {
        MainExecutor::shared().drain();
        std::this_thread::yield();
    }
    settleAll();
    pump();
    EXPECT_FALSE(w.crawlProgress().isRunning);
    EXPECT_EQ(shown(*row, "kb-crawl-line"), nullptr);
    // Without the line the row shows only for what the store holds: the start page when the
    // stop came after its fetch (a stopped crawl keeps what it fetched).
    EXPECT_EQ(row->isVisible(), w.scope().documents().size() > 0);
}

}  // namespace
}  // namespace kelvane::testing
