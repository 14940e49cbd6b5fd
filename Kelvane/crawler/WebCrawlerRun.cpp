// The crawler object: starting, continuing and stopping crawls, the crawl run with its
// batches, and the page phase after the crawl loop.
#include "Kelvane/crawler/WebCrawler.h"
#include "KelvaneCore/services/SkippedItems.h"
#include "KelvaneCore/services/TextFolding.h"

#include "Kelvane/knowledge/KnowledgeBaseManager.h"
#include "Kelvane/shelllib/DebugLog.h"
#include "KelvaneCore/services/Executors.h"
#include "KelvaneCore/services/LogManager.h"
#include "KelvaneCore/store/KnowledgeBaseStore.h"
#include "KelvaneCore/services/Plural.h"
#include "platform/paths/AtomicFile.h"

#include <algorithm>
#include <cctype>
#include <condition_variable>
#include <deque>
#include <fstream>
#include <map>
#include <memory>
#include <unordered_map>
#include <unordered_set>

namespace kelvane {
namespace {

const std::string ellipsis = "\xE2\x80\xA6";
const std::string enDash = "\xE2\x80\x93";

// The pages of a batch end in the order their fetches do: named by address, the same crawl
// reads the same.
std::vector<SkippedItem> byAddress(std::vector<SkippedItem> items) {
    std::stable_sort(items.begin(), items.end(), [](const auto& a, const auto& b) { return a.name < b.name; });
    return items;
}

std::string summaryText(bool cancelled, std::int64_t indexed, const std::vector<SkippedItem>& skipped,
                        std::size_t remaining) {
    std::string text = std::string(cancelled ? "Crawl cancelled " : "Crawl finished ") + enDash + " " +
                       counted(indexed, "page", "pages") + " indexed, " + std::to_string(skipped.size()) + " skipped";
    if (!skipped.empty()) text += ": " + skippedItemsText(byAddress(skipped));
    text += ".";
    if (remaining > 0)
        text += " " + counted(static_cast<long long>(remaining), "URL remains", "URLs remain") + " in the queue.";
    return text;
}

void removeQuietly(const std::optional<std::filesystem::path>& file) {
    if (!file) return;
    std::error_code ignored;
    std::filesystem::remove(*file, ignored);
}

// Sleeps until the time has passed or a stop is requested.
void pause(double seconds, std::stop_token stop) {
    if (!(seconds > 0)) return;
    std::mutex mutex;
    std::condition_variable_any wake;
    std::unique_lock lock(mutex);
    wake.wait_for(lock, stop, std::chrono::duration<double>(seconds), [] { return false; });
}

// A robots.txt belongs to the scheme, host and port of the pages it rules: "host:port" as the
// address gives them, without user information.
std::string hostAndPort(const WebAddress& address) {
    std::string authority = address.authority.value_or("");
    if (auto at = authority.rfind('@'); at != std::string::npos) authority.erase(0, at + 1);
    return authority;
}

std::string lowered(std::string text) {
    text = textFolding::asciiLowercased(text);
    return text;
}

}  // namespace

struct WebCrawler::Run {
    struct CollectedPage {
        std::string url;
        std::string title;
        std::string text;
        std::int64_t depth = 0;
    };
    struct StoredImage {
        std::filesystem::path fileURL;
        std::string sourceURL;
        std::optional<std::string> reuseDocId;
    };

    PersistedCrawl state;  // projectId, host, scheme and the clamped options
    platform::AddressPolicy policy;
    //! The disallowed prefixes of each site (scheme, host and port) the crawl has read the
    //! robots.txt of; none are read without `respectRobots`.
    std::map<std::string, std::vector<std::string>> disallowed;
    std::unordered_set<std::string> knownSourceURLs;
    //! The store's page addresses before the run, and those the run handed to the store.
    std::unordered_set<std::string> storedBefore;
    std::unordered_set<std::string> handedIn;
    std::deque<PersistedCrawl::Entry> queue;
    std::unordered_set<std::string> seen;
    std::vector<CollectedPage> collectedPages;
    std::vector<StoredImage> storedImages;
    std::unordered_set<std::string> seenImages;
    std::vector<PersistedCrawl::Entry> discoveredLinks;
    //! Batch entries a stop kept from giving a page: they are fetched when the crawl continues.
    std::vector<PersistedCrawl::Entry> interrupted;
    //! The site of the crawl's start (WebCrawler::site): links and redirects to any other are
    //! left out.
    std::optional<std::string> site;
    //! The page first fetched with each text: a page of the same text under another address
    //! ("?ref=…", "/index.html") is the same document.
    std::unordered_map<std::size_t, std::string> pageTexts;
    //! Why a start address gave no page ("address: reason").
    std::optional<std::string> startFailure;
    //! Every page and image the run skipped, with why: the summaries name them.
    std::vector<SkippedItem> skipped;
};

void WebCrawler::skip(Run& run, const std::string& address, const std::string& reason, const char* category) {
    publish([](Progress& p) { ++p.skippedCount; });
    run.skipped.push_back({address, reason});
    env_.debugLog.append(category, address + ": " + reason);
    const bool sentence = !reason.empty() && reason.back() == '.';
    env_.log.log("Website: skipped " + address + " " + enDash + " " + reason + (sentence ? "" : "."), LogLevel::info);
}

WebCrawler::WebCrawler(Environment environment) : env_(std::move(environment)) {
    if (!env_.robots) env_.robots = &WebCrawler::robotsDisallowedPrefixes;
}

WebCrawler::~WebCrawler() {
    stopSource_.request_stop();
    if (worker_.joinable()) worker_.join();
}

WebCrawler& WebCrawler::shared() {
    static WebCrawler crawler(Environment{KnowledgeBaseManager::shared(), KnowledgeBaseStore::shared(),
                                          LogManager::shared(), DebugLog::shared(), MainExecutor::shared(),
                                          ThreadPool::shared()});
    return crawler;
}

WebCrawler::Progress WebCrawler::progress() const {
    std::lock_guard lock(mutex_);
    return progress_;
}

std::optional<WebCrawler::PersistedCrawl> WebCrawler::pausedState() const {
    std::lock_guard lock(mutex_);
    return pausedState_;
}

void WebCrawler::publish(const std::function<void(Progress&)>& change) {
    bool differs = false;
    {
        std::lock_guard lock(mutex_);
        Progress before = progress_;
        change(progress_);
        differs = !(before == progress_);
    }
    if (differs) changed.emitOn(env_.main);
}

// ---- Control ----

void WebCrawler::crawl(const std::string& start, const Options& options, const std::string& projectId) {
    if (isRunning()) return;
    auto address = WebAddress::parse(start);
    if (!address || address->host().empty()) return;
    const std::string url = normalized(start);
    PersistedCrawl state;
    state.projectId = projectId;
    state.host = address->host();
    state.scheme = address->scheme.empty() ? "https" : address->scheme;
    state.queue = {{url, 0}};
    state.seen = {url};
    state.options = options;
    run(std::move(state));
}

void WebCrawler::resume(const std::string& projectId, const std::string& host) {
    if (isRunning()) return;
    std::optional<PersistedCrawl> state;
    {
        std::lock_guard lock(mutex_);
        if (pausedState_ && pausedState_->projectId == projectId && pausedState_->host == host) state = pausedState_;
    }
    if (!state) state = savedCrawl(projectId, host);
    if (!state || state->queue.empty()) return;
    run(std::move(*state));
}

void WebCrawler::resumeLast() {
    auto state = pausedState();
    if (!state) return;
    resume(state->projectId, state->host);
}

void WebCrawler::cancel() {
    {
        std::lock_guard lock(mutex_);
        if (!progress_.isRunning) return;
    }
    publish([](Progress& p) { p.isCancelling = true; });
    stopSource_.request_stop();
}

std::optional<std::string> WebCrawler::recrawlSingle(const std::string& url, const std::string& projectId) {
    auto address = WebAddress::parse(url);
    const auto policy = addressPolicy(address ? address->host() : std::string());
    auto page = fetch(url, Options{}, {}, policy);
    if (!page) return std::string(pageNotLoadedText);
    std::optional<std::string> failure;
    try {
        env_.manager.ingestCrawledPage(page->text, page->pdfFile, page->title, page->url, projectId);
    } catch (const std::exception& error) {
        failure = error.what();
    }
    removeQuietly(page->pdfFile);
    return failure;
}

// ---- The run ----

void WebCrawler::run(PersistedCrawl state) {
    state.options = state.options.clamped();
    // The last run has ended (isRunning is false); its thread is done or about to be.
    if (worker_.joinable()) worker_.join();
    {
        std::lock_guard lock(mutex_);
        progress_.isRunning = true;
        progress_.indexedCount = 0;
        progress_.skippedCount = 0;
        progress_.queuedCount = static_cast<std::int64_t>(state.queue.size());
        progress_.pausedQueueCount = 0;
        progress_.lastFailed = false;
        pausedState_.reset();
        progress_.lastSummary.reset();
        progress_.currentURL = state.queue.empty() ? std::string() : state.queue.front().url;
        stopSource_ = std::stop_source();
    }
    changed.emitOn(env_.main);
    env_.log.log("Crawling " + state.host + " " + ellipsis, LogLevel::info);
    worker_ = std::thread([this, state = std::move(state), stop = stopSource_.get_token()]() mutable {
        runBody(std::move(state), stop);
    });
}

void WebCrawler::runBody(PersistedCrawl given, std::stop_token stop) {
    Run run;
    run.state = given;
    run.state.queue.clear();
    run.state.seen.clear();
    const Options& options = run.state.options;
    run.policy = addressPolicy(given.host);
    // The robots step reads the start page's site first; a page on another port or scheme of
    // the host brings in that site's file when it is first met.
    if (options.respectRobots) {
        std::optional<WebAddress> first;
        for (const auto& entry : given.queue)
            if ((first = WebAddress::parse(entry.url))) break;
        if (first)
            disallowedFor(run, *first, stop);
        else
            run.disallowed[lowered(given.scheme + "://" + given.host)] =
                env_.robots(given.host, given.scheme, run.policy, stop);
    }
    run.site =
        lowered(given.scheme) + "://" + lowered(given.host) + ":" + (lowered(given.scheme) == "http" ? "80" : "443");
    for (const auto& entry : given.queue)
        if (auto address = WebAddress::parse(entry.url)) {
            run.site = site(*address);
            break;
        }
    run.storedBefore = storedSourceURLs(given.projectId);
    if (options.existingMode == ExistingMode::addOnly) run.knownSourceURLs = run.storedBefore;
    for (auto& entry : given.queue)
        if (WebAddress::parse(entry.url)) run.queue.push_back(std::move(entry));
    run.seen.insert(given.seen.begin(), given.seen.end());

    const auto size = [&run] { return static_cast<std::int64_t>(run.queue.size()); };
    // What is left to do: the queue, behind the pages a stop or a quit would keep from being
    // stored and the entries it kept from being fetched.
    const auto remainingState =
        [&run, &given](const std::vector<PersistedCrawl::Entry>& inFlight = {}) -> std::optional<PersistedCrawl> {
        std::vector<PersistedCrawl::Entry> rest;
        for (const auto& page : run.collectedPages) rest.push_back({page.url, page.depth});
        rest.insert(rest.end(), run.interrupted.begin(), run.interrupted.end());
        rest.insert(rest.end(), inFlight.begin(), inFlight.end());
        rest.insert(rest.end(), run.queue.begin(), run.queue.end());
        if (rest.empty()) return std::nullopt;
        PersistedCrawl state = run.state;
        state.projectId = given.projectId;
        state.host = given.host;
        state.scheme = given.scheme;
        state.queue = std::move(rest);
        state.seen.assign(run.seen.begin(), run.seen.end());
        return state;
    };
    while (!run.queue.empty() && !stop.stop_requested() && indexedCount() < options.maxDocuments) {
        const auto take = std::min<std::size_t>(static_cast<std::size_t>(options.maxConnections), run.queue.size());
        std::vector<PersistedCrawl::Entry> batch(run.queue.begin(), run.queue.begin() + static_cast<long>(take));
        run.queue.erase(run.queue.begin(), run.queue.begin() + static_cast<long>(take));
        publish([&](Progress& p) { p.queuedCount = size(); });
        // Saved as it goes: a program that ends during the crawl (a quit, a crash) leaves
        // this crawl's queue, not the one of an earlier stop.
        persist(remainingState(batch), given.projectId, given.host);
        run.discoveredLinks.clear();
        runBatch(run, batch, stop);
        run.queue.insert(run.queue.end(), run.discoveredLinks.begin(), run.discoveredLinks.end());
        publish([&](Progress& p) { p.queuedCount = size(); });
    }

    // A stop ends the fetching and loses nothing: the pages fetched are stored and counted,
    // and what it kept from being fetched is fetched when the crawl continues. Pages beyond
    // the document limit wait there too.
    run.queue.insert(run.queue.begin(), run.interrupted.begin(), run.interrupted.end());
    run.interrupted.clear();

    persist(remainingState(), given.projectId, given.host);
    imagePhases(run, stop);
    if (!run.collectedPages.empty()) pagePhase(run);
    run.collectedPages.clear();

    // One summary for the sheet, the log and the banner, made once every phase has counted.
    auto rest = remainingState();
    persist(rest, given.projectId, given.host);
    std::string summary;
    bool failed = false;
    {
        std::lock_guard lock(mutex_);
        failed = !stop.stop_requested() && progress_.indexedCount == 0 && run.startFailure.has_value();
        pausedState_ = rest;
        progress_.pausedQueueCount = rest ? static_cast<std::int64_t>(rest->queue.size()) : 0;
        summary = failed ? "Crawl failed " + enDash + " " + *run.startFailure
                         : summaryText(stop.stop_requested(), progress_.indexedCount, run.skipped,
                                       rest ? rest->queue.size() : 0);
        progress_.lastSummary = summary;
        progress_.lastFailed = failed;
    }
    changed.emitOn(env_.main);
    env_.log.log(summary, failed ? LogLevel::error : LogLevel::success);
    reportStored(run);
    env_.manager.analyzeUnanalyzed(given.projectId);
    publish([](Progress& p) {
        p.isRunning = false;
        p.isCancelling = false;
        p.currentURL.clear();
    });
}

// ---- One batch ----

namespace {

struct ChildResult {
    std::optional<WebCrawler::FetchedPage> page;
    bool stopped = false;  // no page because of a stop
    std::string reason;    // why there is no page
};

// The children's results in the order they finish.
struct Finished {
    std::mutex mutex;
    std::condition_variable wake;
    std::vector<ChildResult> results;
    std::deque<std::size_t> order;
};

}  // namespace

const std::vector<std::string>& WebCrawler::disallowedFor(Run& run, const WebAddress& address, std::stop_token stop) {
    static const std::vector<std::string> none;
    if (!run.state.options.respectRobots) return none;
    const std::string site = hostAndPort(address);
    const std::string key = lowered(address.scheme + "://" + site);
    auto found = run.disallowed.find(key);
    if (found == run.disallowed.end())
        found = run.disallowed.emplace(key, env_.robots(site, address.scheme, run.policy, stop)).first;
    return found->second;
}

void WebCrawler::runBatch(Run& run, const std::vector<PersistedCrawl::Entry>& batch, std::stop_token stop) {
    const Options& options = run.state.options;
    auto finished = std::make_shared<Finished>();
    finished->results.resize(batch.size());
    // Each page's site rules are read here, before its fetch; the children only read them.
    std::vector<const std::vector<std::string>*> rules;
    for (const auto& entry : batch) {
        static const std::vector<std::string> none;
        auto address = WebAddress::parse(entry.url);
        rules.push_back(address ? &disallowedFor(run, *address, stop) : &none);
    }
    for (std::size_t i = 0; i < batch.size(); ++i) {
        env_.pool.post([this, finished, i, url = batch[i].url, &options, &run, disallowed = rules[i], stop] {
            ChildResult result;
            if (stop.stop_requested()) {
                result.stopped = true;
            } else {
                publish([&](Progress& p) { p.currentURL = url; });
                result.page = fetch(url, options, *disallowed, run.policy, stop, result.reason);
                if (!result.page) result.stopped = stop.stop_requested();
                pause(options.delaySeconds, stop);
            }
            std::lock_guard lock(finished->mutex);
            finished->results[i] = std::move(result);
            finished->order.push_back(i);
            finished->wake.notify_one();
        });
    }

    // Entries to fetch again when the crawl continues, by their place in the batch.
    std::vector<std::pair<std::size_t, PersistedCrawl::Entry>> kept;
    for (std::size_t handled = 0; handled < batch.size(); ++handled) {
        std::size_t index = 0;
        ChildResult result;
        {
            std::unique_lock lock(finished->mutex);
            finished->wake.wait(lock, [&] { return !finished->order.empty(); });
            index = finished->order.front();
            finished->order.pop_front();
            result = std::move(finished->results[index]);
        }
        const auto& entry = batch[index];
        if (!result.page) {
            if (result.stopped) {
                kept.emplace_back(index, entry);
            } else {
                skip(run, entry.url, result.reason);
                if (entry.depth == 0) run.startFailure = entry.url + ": " + result.reason;
            }
            continue;
        }
        FetchedPage& page = *result.page;
        const std::string pageKey = normalized(page.url);

        // A redirect may not leave the crawl, nor bring in a page this crawl had already.
        if (pageKey != normalized(entry.url)) {
            auto final = WebAddress::parse(page.url);
            const bool away = !final || !run.site || site(*final) != run.site;
            if (away || isDisallowed(*final, disallowedFor(run, *final, stop))) {
                removeQuietly(page.pdfFile);
                const std::string reason =
                    "redirected to " + page.url + (away ? ", outside the crawled site" : ", disallowed by robots.txt");
                skip(run, entry.url, reason);
                if (entry.depth == 0) run.startFailure = entry.url + ": " + reason;
                continue;
            }
            if (!run.seen.insert(pageKey).second) {
                removeQuietly(page.pdfFile);
                skip(run, entry.url, "redirected to " + page.url + ", which this crawl has");
                continue;
            }
        }
        // Fetched in the batch that reached the document limit: kept for the crawl's
        // continuation, which fetches it again.
        if (indexedCount() >= options.maxDocuments) {
            removeQuietly(page.pdfFile);
            kept.emplace_back(index, entry);
            continue;
        }

        bool sameText = false;
        if (page.text && !page.pdfFile) {
            auto [first, fresh] = run.pageTexts.emplace(std::hash<std::string>{}(*page.text), page.url);
            if (!fresh) {
                sameText = true;
                skip(run, page.url, "the same text as " + first->second);
            }
        }
        const bool known = run.knownSourceURLs.contains(pageKey) || run.knownSourceURLs.contains(page.url);
        const bool keptAsStored = !sameText && options.existingMode == ExistingMode::addOnly && known;
        // A known page is neither indexed nor skipped: the store has it.
        if (keptAsStored) env_.debugLog.append("CRAWL", page.url + ": already in the store");
        if (!sameText && !keptAsStored) {
            if (page.text && !page.pdfFile) {
                run.collectedPages.push_back({page.url, page.title, *page.text, entry.depth});
                publish([](Progress& p) { ++p.indexedCount; });
            } else {
                try {
                    env_.manager.ingestCrawledPage(page.text, page.pdfFile, page.title, page.url, run.state.projectId);
                    run.handedIn.insert(page.url);
                    publish([](Progress& p) { ++p.indexedCount; });
                } catch (const std::exception& error) {
                    skip(run, page.url, error.what());
                }
            }
        }
        handleImages(run, page, stop);
        removeQuietly(page.pdfFile);

        if (entry.depth < options.maxDepth) {
            for (const auto& link : page.links) {
                auto address = WebAddress::parse(link);
                if (!address || !run.site || site(*address) != run.site) continue;
                std::string key = normalized(link);
                if (run.seen.insert(key).second) run.discoveredLinks.push_back({std::move(key), entry.depth + 1});
            }
        }
    }
    std::sort(kept.begin(), kept.end(), [](const auto& a, const auto& b) { return a.first < b.first; });
    for (auto& [place, entry] : kept) run.interrupted.push_back(std::move(entry));
}

void WebCrawler::handleImages(Run& run, const FetchedPage& page, std::stop_token stop) {
    const Options& options = run.state.options;
    for (const auto& image : page.images) {
        if (indexedCount() >= options.maxDocuments) continue;
        if (stop.stop_requested()) return;
        if (!run.seenImages.insert(image).second) continue;
        auto address = WebAddress::parse(image);
        if (!address) continue;
        platform::HttpRequest request = session(image, run.policy);
        request.maximumBodyBytes = static_cast<std::uint64_t>(std::max<std::int64_t>(options.maxBytes, 1));
        // An image not downloaded or rejected is skipped with its reason. One the store has
        // already (unchanged, or its content under another address) is neither indexed nor
        // skipped, as a known page is; the store wrote which.
        const auto skipImage = [&](const std::string& reason) { skip(run, image, reason, "CRAWL IMAGE"); };
        platform::HttpResponse response;
        try {
            response = platform::HttpClient::send(request, stop);
        } catch (const std::exception& error) {
            if (stop.stop_requested()) return;
            skipImage(error.what());
            continue;
        }
        const auto bytes = static_cast<std::int64_t>(response.body.size());
        if (response.status < 200 || response.status > 299) {
            skipImage("HTTP status " + std::to_string(response.status));
            continue;
        }
        if (bytes < options.minImageBytes || bytes > options.maxBytes) {
            skipImage(outsideSizeLimits(bytes, options.minImageBytes, options.maxBytes));
            continue;
        }
        try {
            auto stored = env_.manager.storeCrawledImage(response.body, address->lastPathComponent(), image,
                                                         run.state.host, run.state.projectId);
            if (!stored) continue;
            run.storedImages.push_back({stored->fileURL, image, stored->reuseDocId});
            publish([](Progress& p) { ++p.indexedCount; });
        } catch (const std::exception& error) {
            skipImage(error.what());
        }
    }
}

// ---- After the crawl loop ----

void WebCrawler::imagePhases(Run& run, std::stop_token stop) {
    std::map<std::filesystem::path, std::string> imageTexts;
    const std::size_t total = run.storedImages.size();
    if (total > 0)
        env_.log.log("Website: reading " + counted(static_cast<long long>(total), "image", "images") + " " + ellipsis,
                     LogLevel::info);
    for (std::size_t i = 0; i < total; ++i) {
        if (stop.stop_requested()) break;
        publish([&](Progress& p) {
            p.currentURL = "Reading image " + std::to_string(i + 1) + " of " + std::to_string(total) + " " + ellipsis;
        });
        const auto& image = run.storedImages[i];
        const auto data = platform::AtomicFile::readBytes(image.fileURL, platform::AtomicFile::maximumDocumentBytes);
        if (!data) continue;
        if (auto text = env_.manager.imageText(*data, image.fileURL.filename().string()))
            imageTexts[image.fileURL] = std::move(*text);
    }
    publish([](Progress& p) { p.currentURL = indexingText; });
    for (const auto& image : run.storedImages) {
        if (stop.stop_requested()) break;
        // A stored image counts as taken in when it was stored, read or not.
        const auto notIndexed = [&](const std::string& reason) {
            env_.debugLog.append("CRAWL IMAGE", image.sourceURL + ": " + reason);
        };
        auto text = imageTexts.find(image.fileURL);
        if (text == imageTexts.end()) {
            notIndexed("no text was read from it");
            continue;
        }
        try {
            env_.manager.indexCrawledImage(image.fileURL, text->second, image.sourceURL, run.state.projectId,
                                           image.reuseDocId);
            run.handedIn.insert(image.sourceURL);
        } catch (const std::exception& error) {
            notIndexed(error.what());
        }
    }
}

std::unordered_set<std::string> WebCrawler::storedSourceURLs(const std::string& projectId) const {
    std::unordered_set<std::string> urls;
    try {
        for (const auto& document : env_.store.listDocuments(projectId, std::nullopt))
            if (document.sourceURL) urls.insert(*document.sourceURL);
    } catch (const std::exception&) {
        // a store that cannot be listed is treated as one without pages
    }
    return urls;
}

void WebCrawler::reportStored(const Run& run) {
    // What is in the store now that was not before, by the pages' addresses: the import
    // banner counts the pages the crawl stored, not the files a folder watcher saw.
    const auto after = storedSourceURLs(run.state.projectId);
    std::int64_t added = 0, replaced = 0;
    for (const auto& url : after)
        if (!run.storedBefore.contains(url)) ++added;
    for (const auto& url : run.handedIn)
        if (run.storedBefore.contains(url) && after.contains(url)) ++replaced;
    const auto skipped = static_cast<std::int64_t>(run.skipped.size());
    if (added + replaced + skipped == 0) return;
    std::string summary = "Import finished: " + std::to_string(added) + " added, " + std::to_string(replaced) +
                          " replaced, " + std::to_string(skipped) + " skipped";
    if (!run.skipped.empty()) summary += ": " + skippedItemsText(byAddress(run.skipped));
    summary += ".";
    env_.main.post([&manager = env_.manager, projectId = run.state.projectId, summary = std::move(summary)] {
        manager.lastIngestProjectId = projectId;
        manager.lastIngestSummary.set(summary);
    });
}

void WebCrawler::pagePhase(Run& run) {
    std::vector<std::string> texts;
    for (const auto& page : run.collectedPages) texts.push_back(page.text);
    std::set<std::string> lines;
    if (run.state.options.stripRepeatedBlocks) lines = repeatedLines(texts, 0.6);
    if (!lines.empty())
        env_.log.log("Website: " + counted(static_cast<long long>(lines.size()), "repeated line", "repeated lines") +
                         " (menu, footer) removed from every page.",
                     LogLevel::info);
    const auto imageTargets = repeatedImageTargets(texts, 0.6);
    // Not stopped by a stop: the pages are fetched already, and storing them is local work.
    for (const auto& page : run.collectedPages) {
        try {
            env_.manager.ingestCrawledPage(removingImages(imageTargets, removing(lines, page.text)), std::nullopt,
                                           page.title, page.url, run.state.projectId);
            run.handedIn.insert(page.url);
        } catch (const std::exception& error) {
            publish([](Progress& p) { --p.indexedCount; });
            skip(run, page.url, error.what());
        }
    }
}

}  // namespace kelvane
