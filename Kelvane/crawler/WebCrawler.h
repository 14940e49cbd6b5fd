// The web crawler: reads the pages of one website into a knowledge store. This header holds
// the pieces every crawl is made of: its options and the queue file that lets an
// unfinished crawl continue after a restart, the normal form of addresses, the fetch of
// one page with its size and kind rules, the text, links and images of an HTML page, and
// the robots.txt rules. All of them are static and keep no state; the fetch and robots
// requests block their caller (a crawl's worker thread).
#pragma once

#include "Kelvane/crawler/WebAddress.h"
#include "platform/http/AddressPolicy.h"
#include "platform/http/HttpClient.h"
#include "KelvaneCore/services/Signal.h"

#include <cstdint>
#include <filesystem>
#include <functional>
#include <mutex>
#include <optional>
#include <set>
#include <stop_token>
#include <string>
#include <string_view>
#include <thread>
#include <unordered_set>
#include <vector>

namespace kelvane {

class DebugLog;
class Executor;
class KnowledgeBaseManager;
class KnowledgeBaseStore;
class LogManager;
class MainExecutor;

class WebCrawler {
public:
    //! How pages that are already in the store are treated.
    enum class ExistingMode { refetch, addOnly };
    static std::string_view rawValue(ExistingMode mode);
    //! The mode of an exact raw value ("refetch", "addOnly").
    static std::optional<ExistingMode> existingMode(std::string_view rawValue);

    //! The settings of one crawl; the defaults are the standard set.
    struct Options {
        bool respectRobots = true;
        std::int64_t maxDepth = 2;
        std::int64_t maxDocuments = 50;
        double delaySeconds = 0.5;
        std::int64_t maxConnections = 5;
        std::int64_t minBytes = 200;
        std::int64_t maxBytes = 20'971'520;
        bool fetchImages = false;
        std::int64_t minImageBytes = 25'000;
        bool stripRepeatedBlocks = true;
        ExistingMode existingMode = ExistingMode::refetch;

        //! The largest page body a crawl holds in memory (256 MiB).
        static constexpr std::int64_t maxBytesLimit = 268'435'456;

        //! The options a crawl can run with: 1 to 10 connections, a delay of 0 to 10 s
        //! (0.5 s when it is no finite number), `maxBytes` at most `maxBytesLimit`. Values
        //! from a queue file or a caller could otherwise stall the crawl loop (0
        //! connections), overflow its sleep or let one page fill the memory.
        Options clamped() const;

        bool operator==(const Options&) const = default;
    };

    //! Everything needed to continue a crawl.
    struct PersistedCrawl {
        struct Entry {
            std::string url;  //!< absolute text of a normalised address
            std::int64_t depth = 0;
            bool operator==(const Entry&) const = default;
        };
        std::string projectId;
        std::string host;
        std::string scheme;
        std::vector<Entry> queue;
        std::vector<std::string> seen;
        Options options;

        bool operator==(const PersistedCrawl&) const = default;
    };

    //! One fetched page.
    struct FetchedPage {
        std::string url;  //!< the address that answered (after redirects)
        std::string title;
        std::optional<std::string> text;               //!< nothing for a PDF
        std::optional<std::filesystem::path> pdfFile;  //!< the receiver deletes it
        std::vector<std::string> links;                //!< HTML only, document order, duplicates kept
        std::vector<std::string> images;               //!< HTML with `fetchImages` only, unique
    };

    //! The "User-Agent" of every crawler request, also the agent robots.txt rules name.
    static constexpr std::string_view userAgent = "Oskadel Kelvane";
    //! How much of a robots.txt is read.
    static constexpr std::size_t robotsByteLimit = 512'000;

    // Queue file.

    //! "<Application Support>/Kelvane/CrawlQueues/<store id>_<host, "/" as "-">.json";
    //! creates the folder (errors ignored).
    static std::filesystem::path stateFileURL(const std::string& projectId, const std::string& host);
    //! Saves the state as the queue file of that store and host; deletes the file for no
    //! state, an empty queue or a state that does not encode. Errors are ignored.
    static void persist(const std::optional<PersistedCrawl>& state, const std::string& projectId,
                        const std::string& host);
    //! The saved crawl of that store and host; nothing when there is none or it does not decode.
    static std::optional<PersistedCrawl> savedCrawl(const std::string& projectId, const std::string& host);
    //! The number of queue entries of the saved crawl, 0 when there is none.
    static std::int64_t savedQueueCount(const std::string& projectId, const std::string& host);
    //! "<Application Support>/Kelvane/CrawlStarts/<store id>_<host, "/" as "-">.json": the last
    //! crawl started in that store on that host, its start address as the one queue entry,
    //! with its options, so that fetching the site again starts where it did.
    static std::filesystem::path startFileURL(const std::string& projectId, const std::string& host);
    static void rememberStart(const PersistedCrawl& start);
    static std::optional<PersistedCrawl> lastStart(const std::string& projectId, const std::string& host);
    //! Compact JSON; nothing when the state cannot be encoded (a delay that is no finite
    //! number, text that is not UTF-8).
    static std::optional<std::string> encode(const PersistedCrawl& state);
    //! Strict: every key with its type, exact mode strings; unknown keys are ignored.
    static std::optional<PersistedCrawl> decode(std::string_view json);

    // Addresses.

    //! The address without its fragment (a bare "#" too), and with one slash less when the
    //! path ends in "//" and is longer than two characters; nothing else changes. Returns
    //! the text unchanged when it is no address.
    static std::string normalized(std::string_view url);
    //! The address policy of a crawl that starts at `startHost` (blocks on the name lookup).
    static platform::AddressPolicy addressPolicy(const std::string& startHost);
    //! The site an address belongs to: its scheme, host and port (the scheme's own when none
    //! is written), "http://example.org:80"; nothing for another scheme than http and https.
    //! A crawl stays on its start's site: its links and every redirect are followed only there.
    static std::optional<std::string> site(const WebAddress& address);
    //! Whether `target` (absolute) is on the site of `from`.
    static bool onSite(const std::string& target, const std::string& from);

    // Fetching.

    //! A GET request with the crawler's settings: its "User-Agent", 30 s without a byte
    //! before it gives up, redirects followed. Every request gets a fresh handle, so no
    //! cookies, cache or credentials carry over.
    static platform::HttpRequest session(const std::string& url, const platform::AddressPolicy& policy);
    //! One page, or nothing when it is to be skipped (robots prefix, never-requested
    //! extension, transport error, status, size, kind, too little text).
    static std::optional<FetchedPage> fetch(const std::string& url, const Options& options,
                                            const std::vector<std::string>& disallowed,
                                            const platform::AddressPolicy& policy, std::stop_token stop = {});
    //! The same; a skip leaves its reason in `reason` ("HTTP status 404", the transport
    //! error, the size outside the limits, ...).
    static std::optional<FetchedPage> fetch(const std::string& url, const Options& options,
                                            const std::vector<std::string>& disallowed,
                                            const platform::AddressPolicy& policy, std::stop_token stop,
                                            std::string& reason);
    //! "N bytes, outside the limits of MIN to MAX bytes".
    static std::string outsideSizeLimits(std::int64_t bytes, std::int64_t minimum, std::int64_t maximum);

    // HTML page text.

    //! The title element's text with its tags removed and its character references decoded.
    static std::string pageTitle(const std::optional<std::string>& html, const WebAddress& url);
    //! `text` with "&amp;", "&#38;", "&#x26;" and the common named references decoded; a
    //! reference it does not know stays as written.
    static std::string decodedCharacterReferences(std::string_view text);
    //! Without the nav, header, footer and aside elements, in that order.
    static std::string strippedBoilerplate(std::string_view html);
    //! Every img tag replaced by "<p>![alt](address)</p>", or by nothing without an address.
    static std::string inlinedImages(std::string_view html, const WebAddress& base);
    //! Absolute http and https link addresses, in document order, duplicates kept.
    static std::vector<std::string> links(std::string_view html, const WebAddress& base);
    //! Absolute http and https image addresses with an image extension, first occurrence only.
    static std::vector<std::string> images(std::string_view html, const WebAddress& base);

    // robots.txt.

    //! The disallowed prefixes of scheme://host/robots.txt, `host` with its port when the site
    //! has one (the scheme's default port otherwise); empty on any
    //! failure, any status but 200, or text that is not UTF-8. Reads at most
    //! `robotsByteLimit` bytes, up to the last line break within them.
    static std::vector<std::string> robotsDisallowedPrefixes(const std::string& host, const std::string& scheme,
                                                             const platform::AddressPolicy& policy,
                                                             std::stop_token stop = {});
    //! The Disallow values of every group that names "*" or a part of `agent`, in file order.
    static std::vector<std::string> disallowedPrefixes(std::string_view robotsTxt, std::string_view agent);
    //! Whether the decoded path of the address begins with one of the prefixes.
    static bool isDisallowed(const WebAddress& address, const std::vector<std::string>& disallowed);

    // Repeated blocks.

    //! The trimmed lines of at most 80 characters that stand in at least max(3, ⌊threshold × n⌋)
    //! of the n texts (none for fewer than 3 texts); each text counts a line once.
    static std::set<std::string> repeatedLines(const std::vector<std::string>& texts, double threshold);
    //! The text without the lines whose trimmed form is in `lines`, the rest joined by line
    //! feeds; unchanged for no lines.
    static std::string removing(const std::set<std::string>& lines, const std::string& text);
    //! The image reference targets on at least ⌈threshold × n⌉ of the n texts (none for fewer than 3).
    static std::set<std::string> repeatedImageTargets(const std::vector<std::string>& texts, double threshold);
    //! The text without the image references to those targets; what stands around them stays.
    static std::string removingImages(const std::set<std::string>& targets, const std::string& text);

    // The crawler object.

    using RobotsReader = std::function<std::vector<std::string>(
        const std::string& host, const std::string& scheme, const platform::AddressPolicy& policy, std::stop_token)>;
    struct Environment {
        KnowledgeBaseManager& manager;
        KnowledgeBaseStore& store;
        LogManager& log;
        DebugLog& debugLog;
        MainExecutor& main;
        Executor& pool;
        //! The disallowed prefixes of a site, given its host with its port and its scheme
        //! (robotsDisallowedPrefixes unless set).
        RobotsReader robots{};
    };
    explicit WebCrawler(Environment environment);
    //! Stops a running crawl and waits for its end.
    ~WebCrawler();
    WebCrawler(const WebCrawler&) = delete;
    WebCrawler& operator=(const WebCrawler&) = delete;

    //! The application's crawler on the shared manager, store and logs.
    static WebCrawler& shared();

    //! The published progress of the current or last crawl.
    struct Progress {
        bool isRunning = false;
        std::string currentURL;
        std::int64_t indexedCount = 0;
        std::int64_t queuedCount = 0;
        std::int64_t skippedCount = 0;
        std::optional<std::string> lastSummary;
        std::int64_t pausedQueueCount = 0;
        bool isCancelling = false;
        //! The last crawl stored nothing because its start gave no page; `lastSummary` says why.
        bool lastFailed = false;
        bool operator==(const Progress&) const = default;
    };
    Progress progress() const;
    bool isRunning() const { return progress().isRunning; }
    std::int64_t indexedCount() const { return progress().indexedCount; }
    std::int64_t queuedCount() const { return progress().queuedCount; }
    //! The state the last run left to continue; none when no address was left.
    std::optional<PersistedCrawl> pausedState() const;
    //! Any published field changed (main executor).
    Signal<> changed;

    //! Starts a new crawl at `start` unless one runs or the address has no host.
    void crawl(const std::string& start, const Options& options, const std::string& projectId);
    //! Continues the store's crawl of `host`: the paused one when it matches, else the queue file.
    void resume(const std::string& projectId, const std::string& host);
    //! Continues the paused crawl, whatever its store and host.
    void resumeLast();
    //! Asks a running crawl to stop; it ends on its own.
    void cancel();
    //! Fetches the page again with the standard options and no robots rules and imports it;
    //! a message for the user when that fails. Blocks; call it off the main executor.
    std::optional<std::string> recrawlSingle(const std::string& url, const std::string& projectId);

    static constexpr const char* pageNotLoadedText = "The page could not be loaded.";
    static constexpr const char* indexingText = "Indexing images and pages \xE2\x80\xA6";

private:
    struct Run;
    void run(PersistedCrawl state);
    void runBody(PersistedCrawl state, std::stop_token stop);
    void runBatch(Run& run, const std::vector<PersistedCrawl::Entry>& batch, std::stop_token stop);
    //! The rules of the address's site, read on first use (none without `respectRobots`).
    const std::vector<std::string>& disallowedFor(Run& run, const WebAddress& address, std::stop_token stop);
    void handleImages(Run& run, const FetchedPage& page, std::stop_token stop);
    //! Stores the pages the batches collected, also after a stop: they are fetched already.
    void pagePhase(Run& run);
    void imagePhases(Run& run, std::stop_token stop);
    //! The addresses of the store's pages; none when it cannot be listed.
    std::unordered_set<std::string> storedSourceURLs(const std::string& projectId) const;
    //! The import banner after a run: the pages it added and replaced, and what it skipped.
    void reportStored(const Run& run);
    //! Counts a page or image the run left out and keeps why, for its summaries and the log.
    void skip(Run& run, const std::string& address, const std::string& reason, const char* category = "CRAWL");
    //! Changes the published fields under the lock, then announces it.
    void publish(const std::function<void(Progress&)>& change);

    Environment env_;
    mutable std::mutex mutex_;
    Progress progress_;
    std::optional<PersistedCrawl> pausedState_;
    std::stop_source stopSource_;
    std::thread worker_;
};

}  // namespace kelvane
