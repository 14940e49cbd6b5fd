/*
 * Holds what the sheet shows about a typed address and passes its button actions on to the
 * crawler. Crawler signals and the actions themselves end in follow(), which looks the host up
 * again when a run has ended and then emits changed(), so that listeners read the texts and states
 * anew. The saved queue's count is read at once, while documents are listed on the pool and their
 * count comes back through the main executor. The alive_ pointer ties the crawler callback and
 * those late results to the model's life.
 */
#include "Kelvane/crawler/ui/CrawlerSheetModel.h"
#include "Kelvane/ui/Plural.h"

#include "KelvaneCore/services/Executors.h"
#include "KelvaneCore/services/TextEnds.h"
#include "KelvaneCore/store/KnowledgeBaseStore.h"

#include <algorithm>

namespace kelvane {
namespace {

// An address that does not parse gives an empty host. refreshHostInfo() takes that as no host, and
// its listing never counts such a document because it compares with a non-empty host.
std::string hostOf(const std::string& url) {
    auto address = WebAddress::parse(url);
    return address ? address->host() : std::string();
}

}  // namespace

CrawlerSheetModel::CrawlerSheetModel(Services services, QObject* parent)
    : QObject(parent),
      crawler_(services.crawler),
      store_(services.store),
      projectId_(std::move(services.projectId)),
      main_(services.main),
      pool_(services.pool) {
    // Read at the start, so a crawl already running when the model is made still counts as ended
    // once follow() finds the crawler idle.
    wasRunning_ = crawler_.isRunning();
    // The callback captures a weak reference only. A strong one would keep the flag alive past the
    // destructor's reset, and the check would always pass.
    connection_ = crawler_.changed.connect([this, alive = std::weak_ptr<bool>(alive_)] {
        if (alive.lock()) follow();
    });
    if (services.initialURL) {
        urlText_ = QString::fromStdString(*services.initialURL);
        auto address = WebAddress::parse(*services.initialURL);
        const std::string path = address ? address->path : std::string();
        fetchMode_ = path.empty() || path == "/" ? FetchMode::crawl : FetchMode::singlePage;
        // The site fetched again: the crawl starts where the last one of this store did, path
        // included, with its options.
        if (fetchMode_ == FetchMode::crawl && address)
            if (auto last = WebCrawler::lastStart(projectId_, address->host()))
                if (auto start = WebAddress::parse(last->queue.front().url);
                    start && WebCrawler::site(*start) && WebCrawler::site(*start) == WebCrawler::site(*address)) {
                    // lastStart() is asked by store and host alone, so the remembered start
                    // replaces the proposed address only when both yield a site and the two are
                    // equal.
                    urlText_ = QString::fromStdString(last->queue.front().url);
                    options_ = last->options;
                }
    }
    // Comes last because both counts belong to the host of the address settled above.
    refreshHostInfo();
}

CrawlerSheetModel::~CrawlerSheetModel() {
    *alive_ = false;
    // The callbacks test lock(), which fails once the last owner is gone, so it is this reset that
    // stops them.
    alive_.reset();
    crawler_.changed.disconnect(connection_);
}

std::optional<std::string> CrawlerSheetModel::startURL(const std::string& text) {
    std::string url = trimmedEnds(text, textends::spacesAndTabs);
    if (url.empty()) return std::nullopt;
    if (url.find("://") == std::string::npos) url = "https://" + url;
    auto address = WebAddress::parse(url);
    if (!address || address->host().empty()) return std::nullopt;
    return url;
}

void CrawlerSheetModel::setUrlText(const QString& text) {
    // An equal text stops here, so a view that writes its field back on changed() starts neither
    // another listing nor another signal.
    if (text == urlText_) return;
    urlText_ = text;
    refreshHostInfo();
    Q_EMIT changed();
}

void CrawlerSheetModel::setFetchMode(FetchMode mode) {
    if (mode == fetchMode_) return;
    fetchMode_ = mode;
    Q_EMIT changed();
}

void CrawlerSheetModel::setOptions(const WebCrawler::Options& options) {
    if (options == options_) return;
    options_ = options;
    Q_EMIT changed();
}

// The paused count in the progress does not say whose crawl it is, so the paused state's store is
// compared as well.
bool CrawlerSheetModel::showsLoadMore() const {
    if (progress().isRunning || fetchMode_ != FetchMode::crawl || progress().pausedQueueCount < 1) return false;
    auto paused = crawler_.pausedState();
    return paused && paused->projectId == projectId_;
}

QString CrawlerSheetModel::title() {
    return QStringLiteral("Add Website");
}

QString CrawlerSheetModel::explanation() {
    return QStringLiteral(
        "Loads the page and follows links on the same host. HTML, Markdown and PDFs are indexed; everything else "
        "is skipped.");
}

QString CrawlerSheetModel::placeholder() {
    return QStringLiteral("https://example.org/docs");
}

QString CrawlerSheetModel::interruptedText() const {
    return pluralForm(savedQueueCount_, QStringLiteral("Interrupted crawl: %1 URL still queued."),
                      QStringLiteral("Interrupted crawl: %1 URLs still queued."))
        .arg(savedQueueCount_);
}

QString CrawlerSheetModel::existingText() const {
    return counted(existingPageCount_, QStringLiteral("page"), QStringLiteral("pages")) +
           QStringLiteral(" already stored");
}

QString CrawlerSheetModel::userAgentText() {
    return QString::fromUtf8("User agent: %1 \xC2\xB7 timeout %2 s per request")
        .arg(QString::fromUtf8(WebCrawler::userAgent.data(), static_cast<int>(WebCrawler::userAgent.size())))
        .arg(30);
}

QString CrawlerSheetModel::progressText() const {
    const auto p = progress();
    return QString::fromUtf8("%1 indexed \xC2\xB7 %2 queued \xC2\xB7 %3 skipped")
        .arg(p.indexedCount)
        .arg(p.queuedCount)
        .arg(p.skippedCount);
}

QString CrawlerSheetModel::stopTitle() const {
    return progress().isCancelling ? QString::fromUtf8("Stopping \xE2\x80\x93 please wait \xE2\x80\xA6")
                                   : QStringLiteral("Stop Crawl");
}

QString CrawlerSheetModel::loadMoreTitle() const {
    // With a limit of 100 documents, 500 paused addresses give "Load 100 More" and 40 give "Load
    // 40 More".
    const auto count = std::min(options_.maxDocuments, progress().pausedQueueCount);
    return QString::fromUtf8("Load %1 More \xE2\x80\xA6").arg(count);
}

QString CrawlerSheetModel::startTitle() const {
    return fetchMode_ == FetchMode::singlePage ? QStringLiteral("Load Page") : QStringLiteral("Start Crawl");
}

void CrawlerSheetModel::start() {
    auto url = startURL(urlText_.toStdString());
    // startEnabled() looks at the address only, so a crawl already running has to be caught here.
    if (!url || crawler_.isRunning()) return;
    // A copy, so the single page's limits below do not overwrite the options chosen for a later
    // crawl.
    WebCrawler::Options options = options_;
    if (fetchMode_ == FetchMode::singlePage) {
        options.respectRobots = false;
        options.maxDepth = 0;
        options.maxDocuments = 1;
    } else if (auto address = WebAddress::parse(*url)) {
        // The start address is the only queue entry because the constructor reads the front of the
        // queue to propose the same address and options again. Single pages are not remembered.
        WebCrawler::PersistedCrawl site;
        site.projectId = projectId_;
        site.host = address->host();
        site.scheme = address->scheme;
        site.queue = {{*url, 0}};
        site.options = options;
        WebCrawler::rememberStart(site);
    }
    crawler_.crawl(*url, options, projectId_);
    follow();
}

void CrawlerSheetModel::resume() {
    auto url = startURL(urlText_.toStdString());
    if (!url) return;
    // Only the store and the typed host choose the crawl to continue; options_ and the mode play
    // no part.
    crawler_.resume(projectId_, hostOf(*url));
    follow();
}

void CrawlerSheetModel::loadMore() {
    crawler_.resumeLast();
    follow();
}

void CrawlerSheetModel::stop() {
    // While the progress reports the cancelling, stopTitle() asks for patience and stopEnabled()
    // is false.
    crawler_.cancel();
    follow();
}

void CrawlerSheetModel::refreshHostInfo() {
    auto url = startURL(urlText_.toStdString());
    const std::string host = url ? hostOf(*url) : std::string();
    // Without a host both counts go to zero, which hides the interrupted row and the choice about
    // existing pages.
    if (host.empty()) {
        savedQueueCount_ = 0;
        existingPageCount_ = 0;
        Q_EMIT changed();
        return;
    }
    savedQueueCount_ = WebCrawler::savedQueueCount(projectId_, host);
    // Emitted before the listing is posted, so the interrupted row need not wait for it.
    Q_EMIT changed();
    // Listings are not cancelled: the one that returns last sets the count.
    pool_.post(
        [this, alive = std::weak_ptr<bool>(alive_), host, store = &store_, projectId = projectId_, main = &main_] {
            std::int64_t count = 0;
            try {
                // Works on the captured host and store id, not on the members, which may change
                // while the pool lists. Documents without a source address are not counted.
                for (const auto& document : store->listDocuments(projectId, std::nullopt))
                    if (document.sourceURL && hostOf(*document.sourceURL) == host) ++count;
            } catch (const std::exception&) {
                count = 0;  // a store that cannot be listed has no pages of the host
            }
            main->post([this, alive, count] {
                // Tested inside the main executor's task, not on the pool, since the model may go
                // while the listing runs.
                if (!alive.lock()) return;
                existingPageCount_ = count;
                Q_EMIT changed();
            });
        });
}

void CrawlerSheetModel::follow() {
    const bool running = crawler_.isRunning();
    // Needs the old wasRunning_, so it is computed before the next line overwrites it. Only the
    // step from running to idle counts: signals during a crawl or while idle start no listing.
    const bool ended = wasRunning_ && !running;
    wasRunning_ = running;
    if (ended) refreshHostInfo();
    Q_EMIT changed();
}

}  // namespace kelvane
