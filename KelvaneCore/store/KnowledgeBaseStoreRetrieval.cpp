// Hybrid retrieval: the embedding cache's loading, the dense ranking over it fused with
// each store's keyword ranking by reciprocal rank, the quota of parent stores, companion
// sections, the per-database row reads and neighbour widening; similar documents.
//
// Only what the ranking needs is kept of the dense scan: its best max(200, 5k) places,
// the asked store's own best k (for the fill-up after the parent quota) and the
// similarity of every section of the query's length (for hit scores and companions).
// Fusion looks at no more than max(30, 5k) places, so this equals a full sort.
#include "KelvaneCore/store/KnowledgeBaseStore.h"
#include "KelvaneCore/store/KeywordRankings.h"
#include "KelvaneCore/store/SectionJoin.h"

#include "KelvaneCore/services/Executors.h"
#include "KelvaneCore/services/SettingsStore.h"
#include "KelvaneCore/store/VectorBlob.h"

#include <sqlite3.h>
#include <unicode/brkiter.h>
#include <unicode/locid.h>
#include <unicode/utext.h>

#include <algorithm>
#include <atomic>
#include <cmath>
#include <condition_variable>
#include <exception>
#include <functional>
#include <memory>
#include <mutex>
#include <unordered_map>
#include <unordered_set>

namespace kelvane {
namespace {

// Answers a search over the stores of a knowledge base in two phases. Keyword rankings are made
// first on pooled read-only connections, with the store's mutex held just long enough to route
// them; then, under that mutex, the cached vectors are scanned and both rankings are fused,
// trimmed by the parent quota and joined by companions. Chunk ids carry the data between these
// steps, and text is read from the databases once the final ids are known. The same mutex guards
// the embedding cache, the connections and the reader pools that the steps share.
constexpr std::string_view companionsKey = "kbCompanionChunks";

// Byte offsets of the character (grapheme cluster) boundaries of UTF-8 text, from 0 to
// its size.
std::vector<std::size_t> characterBoundaries(std::string_view text) {
    // The list starts with 0 and, for text that is not empty, ends with its size, so it holds one
    // more entry than there are characters. Callers count characters as size() - 1, which gives 0
    // for empty text.
    std::vector<std::size_t> bounds{0};
    if (text.empty()) return bounds;
    UErrorCode status = U_ZERO_ERROR;
    // Through a UText over UTF-8 the iterator reports native indexes, which are byte offsets, so
    // the results can go straight into substr. The UText is opened anew for this call and has to
    // be closed on both ways out below.
    UText* ut = utext_openUTF8(nullptr, text.data(), static_cast<std::int64_t>(text.size()), &status);
    // Made once per thread: making one costs more than segmenting a section.
    thread_local const std::unique_ptr<icu::BreakIterator> perThread = [] {
        UErrorCode made = U_ZERO_ERROR;
        std::unique_ptr<icu::BreakIterator> iterator(
            icu::BreakIterator::createCharacterInstance(icu::Locale::getRoot(), made));
        // A failed creation is remembered as null for the thread's lifetime, so later calls on
        // this thread also give the text back as one piece.
        return U_FAILURE(made) ? nullptr : std::move(iterator);
    }();
    icu::BreakIterator* it = perThread.get();
    if (U_FAILURE(status) || !it) {
        utext_close(ut);
        bounds.push_back(text.size());  // cannot split: one piece
        return bounds;
    }
    it->setText(ut, status);
    for (std::int32_t b = it->next(); b != icu::BreakIterator::DONE; b = it->next())
        bounds.push_back(static_cast<std::size_t>(b));
    utext_close(ut);
    // Keeps the promise that the last entry is the text's size even if the iterator stops short of
    // it.
    if (bounds.back() != text.size()) bounds.push_back(text.size());
    return bounds;
}

// With boundaries 0, 1, 3, 4 there are n = 3 characters; asking for 2 cuts at bounds[1] = 1 and
// returns bytes 1 to 3. A count of 0 gives an empty string, and a count of n or more gives the
// whole text.
std::string lastCharacters(const std::string& text, std::size_t count) {
    auto bounds = characterBoundaries(text);
    const std::size_t n = bounds.size() - 1;
    if (count >= n) return text;
    return text.substr(bounds[n - count]);
}

// The mirror of lastCharacters: with boundaries 0, 1, 3, 4 and a count of 2, the cut is at
// bounds[2] = 3, so a character of several bytes is not split.
std::string firstCharacters(const std::string& text, std::size_t count) {
    auto bounds = characterBoundaries(text);
    const std::size_t n = bounds.size() - 1;
    if (count >= n) return text;
    return text.substr(0, bounds[count]);
}

// A job that a pool worker runs while the caller goes on. join() runs it on the caller
// itself when no worker has taken it yet, so the caller never waits for a busy pool; a
// worker that arrives after that finds it taken and touches only the shared state.
class SideJob {
public:
    explicit SideJob(std::function<void()> job) : state_(std::make_shared<State>()) {
        state_->job = std::move(job);
        // The posted task captures the shared state and not this object, because the pool may get
        // to it long after the SideJob has been destroyed. Whichever side first turns `taken` to
        // true runs the job, so it runs once.
        ThreadPool::shared().post([state = state_] {
            if (!state->taken.exchange(true)) state->run();
        });
    }
    // Waiting here keeps the job from outliving the variables it refers to when the caller leaves
    // by an exception before join(). An error of the job is not passed on in that case.
    ~SideJob() { wait(); }
    SideJob(const SideJob&) = delete;
    SideJob& operator=(const SideJob&) = delete;

    //! Waits for the job (or runs it here) and passes on what it threw.
    void join() {
        wait();
        // The exchange empties the stored error, so a second join() does not throw it again.
        if (auto error = std::exchange(state_->error, nullptr)) std::rethrow_exception(error);
    }

private:
    struct State {
        std::function<void()> job;
        std::atomic<bool> taken{false};
        std::mutex mutex;
        std::condition_variable finished;
        bool done = false;
        std::exception_ptr error;

        void run() {
            try {
                job();
            } catch (...) {
                // Caught here so that an exception does not escape into the pool's thread. It is
                // stored before `done` is set under the mutex, which is what lets join() read it
                // without taking the lock.
                error = std::current_exception();
            }
            std::lock_guard lock(mutex);
            done = true;
            finished.notify_all();
        }
    };

    void wait() {
        // After a first wait() `taken` and `done` are both true, so the call from the destructor
        // that follows a join() returns at once.
        if (!state_->taken.exchange(true)) {
            state_->run();
        } else {
            std::unique_lock lock(state_->mutex);
            state_->finished.wait(lock, [&] { return state_->done; });
        }
        // Done once the job has finished, since the pool may still hold the state in a task that
        // has not started. Such a task finds `taken` set and does not touch `job`.
        state_->job = nullptr;  // its captures refer to the caller's frame
    }

    std::shared_ptr<State> state_;
};

}  // namespace

// ---- Settings ----

bool KnowledgeBaseStore::companionsDefault(const SettingsStore& settings) {
    // A missing setting counts as on, and so does a stored value that is neither a boolean nor a
    // number. For numbers, 0 means off and any other value on.
    auto stored = settings.object(companionsKey);
    if (!stored) return true;
    if (stored->is_boolean()) return stored->get<bool>();
    if (stored->is_number()) return stored->get<double>() != 0;
    return true;
}

bool KnowledgeBaseStore::companionsDefault() {
    return companionsDefault(SettingsStore::standard());
}

void KnowledgeBaseStore::useSettings(SettingsStore* settings) {
    // The pointer is kept without ownership, so the object has to live as long as this store may
    // use it. Null goes back to the standard settings.
    std::lock_guard lock(mutex_);
    settings_ = settings;
}

// Reads settings_ without locking, so the caller must hold mutex_, as retrieve does.
SettingsStore& KnowledgeBaseStore::settingsLocked() const {
    return settings_ ? *settings_ : SettingsStore::standard();
}

// ---- Loading the cache ----

// Sections stored without a vector (a library indexed by keyword only) are left out in the
// query, before their document is looked up and their text searched.
void KnowledgeBaseStore::loadCacheHere(EmbeddingCache& into) {
    // The CASE hands over a section's text just when it contains the image marker; for other
    // sections the priority is worked out from the sequence number and file name, which spares
    // copying their text. Documents with missing_since set stay out of the dense ranking.
    auto st = prepare(
        "SELECT c.id, d.project_id, c.embedding, c.seq, d.filename,\n"
        "       CASE WHEN instr(c.text, '[Image: ') > 0 THEN c.text ELSE NULL END,\n"
        "       c.doc_id\n"
        "FROM kb_chunks c JOIN kb_documents d ON d.id = c.doc_id\n"
        "WHERE length(c.embedding) > 0 AND d.missing_since IS NULL");
    while (st.step()) {
        auto blob = st.optBlob(2);
        if (!blob) continue;
        CachedEmbedding e;
        e.chunkId = st.int64(0);
        e.projectId = st.text(1);
        e.vector = vectorblob::decode(blob->data(), blob->size());
        e.seq = st.int64(3);
        e.docId = st.text(6);
        e.priority = KBSearchPriority::priority(e.seq, st.text(4), st.optText(5));
        into.append(e);
    }
}

void KnowledgeBaseStore::loadCacheIfNeededLocked() {
    if (embeddingCache_) return;
    // Filled in a local first: if reading one of the connections throws, embeddingCache_ stays
    // unset and the next search tries again, instead of working on half a cache.
    EmbeddingCache cache;
    for (const auto& connection : openConnectionsLocked()) on(connection, [&] { loadCacheHere(cache); });
    embeddingCache_.emplace(std::move(cache));
}

void KnowledgeBaseStore::prewarmSearchCaches() noexcept {
    std::lock_guard lock(mutex_);
    if (!db_) return;  // it does not open the database
    // Warming up is optional work, so a failure is swallowed here. The search that needs the cache
    // loads it again and reports the error itself.
    try {
        loadCacheIfNeededLocked();
    } catch (...) {
        embeddingCache_.reset();
    }
}

void KnowledgeBaseStore::adoptEmbeddingCache(EmbeddingCache cache) {
    std::lock_guard lock(mutex_);
    // Replaces whatever was loaded. From then on loadCacheIfNeededLocked sees a cache and does not
    // read the databases.
    embeddingCache_.emplace(std::move(cache));
}

// ---- Routing for retrieval ----

std::optional<KnowledgeBaseStore::Connection> KnowledgeBaseStore::storeConnection(const std::string& projectId) const {
    // Three cases: a store that is not a vault lives in the main database, a vault with an open
    // handle has its own connection, and a vault without one is locked and yields nothing. Callers
    // skip the store in the last case. The members are read without locking here, so mutex_ must
    // be held.
    if (!vaultProjectIds_.count(projectId)) return Connection::main();
    if (vaultHandles_.count(projectId)) return Connection::vault(projectId);
    return std::nullopt;
}

// ---- Entry points ----

std::vector<KBRetrievedChunk> KnowledgeBaseStore::topK(const std::string& projectId,
                                                       const std::vector<float>& queryEmbedding, int k,
                                                       const RequestContext& context) {
    // No query text means a purely dense search, and the unset companions flag leaves that choice
    // to the settings.
    return retrieve(std::set<std::string>{projectId}, projectId, queryEmbedding, std::nullopt, k, false,
                    defaultNeighborChars, std::nullopt, context);
}

std::vector<KBRetrievedChunk> KnowledgeBaseStore::topK(const std::string& projectId,
                                                       const std::vector<float>& queryEmbedding,
                                                       const std::optional<std::string>& queryText, int k,
                                                       bool prefixMatching, int neighborChars,
                                                       std::optional<bool> companions, const RequestContext& context) {
    return retrieve(std::set<std::string>{projectId}, projectId, queryEmbedding, queryText, k, prefixMatching,
                    neighborChars, companions, context);
}

std::vector<KBRetrievedChunk> KnowledgeBaseStore::topKWithParents(
    const std::string& projectId, const std::vector<float>& queryEmbedding, const std::optional<std::string>& queryText,
    int k, bool prefixMatching, int neighborChars, std::optional<bool> companions, const RequestContext& context) {
    // A scope of more than one store together with a primary store is what turns on the parent
    // quota in retrieve. If the scope holds a single store, the search behaves like topK.
    const std::vector<std::string> scope = searchScope(projectId);
    return retrieve(std::set<std::string>(scope.begin(), scope.end()), projectId, queryEmbedding, queryText, k,
                    prefixMatching, neighborChars, companions, context);
}

std::vector<KBRetrievedChunk> KnowledgeBaseStore::topKAllProjects(const std::vector<float>& queryEmbedding,
                                                                  const std::optional<std::string>& queryText, int k,
                                                                  bool prefixMatching, int neighborChars,
                                                                  std::optional<bool> companions,
                                                                  const RequestContext& context) {
    // Without a store set no entry is filtered out, and without a primary store there is no quota.
    // Project names are filled in, as the hits may come from different stores.
    return retrieve(std::nullopt, std::nullopt, queryEmbedding, queryText, k, prefixMatching, neighborChars, companions,
                    context);
}

// ---- Readers ----

sql::Db KnowledgeBaseStore::takeReader(ReaderPool& pool) {
    // A copy of the shared pointer keeps the key alive while the reader is opened outside the
    // pool's lock, even if closeReaderPool drops the pool's own reference meanwhile.
    std::shared_ptr<const SymmetricKey> key;
    {
        std::lock_guard lock(pool.mutex);
        // Thrown as a KBStoreError, which the ranking in keywordRankingsOnReaders turns into empty
        // lists, so a vault locked in the middle of a search does not fail the search.
        if (pool.closed) throw KBStoreError::sqlError("the database was closed");
        if (!pool.idle.empty()) {
            sql::Db reader = std::move(pool.idle.back());
            pool.idle.pop_back();
            return reader;
        }
        key = pool.key;
    }
    // Opening happens after the pool's lock is released, so a slow open does not hold up other
    // searches that could take an idle reader.
    sql::Db reader = key ? openVaultReader(pool.file, *key) : sql::Db::open(pool.file);
    // Waits up to 3000 ms for a database locked by another connection before giving up. Together
    // with query_only this makes the connection fit to run beside the store's own one without
    // changing data.
    sqlite3_busy_timeout(reader.get(), 3000);
    reader.exec("PRAGMA query_only = ON;");
    return reader;
}

void KnowledgeBaseStore::giveBackReader(ReaderPool& pool, sql::Db reader) {
    // A few are kept for the searches to come; more at once are closed again, and so is
    // every one of a pool closed meanwhile (a vault locked).
    static constexpr std::size_t kept = 8;
    std::lock_guard lock(pool.mutex);
    // A reader not pushed here is closed when the parameter goes out of scope. One that was in use
    // when its pool was closed ends that way too, since `closed` is checked under the same lock
    // that sets it.
    if (!pool.closed && pool.idle.size() < kept) pool.idle.push_back(std::move(reader));
}

void KnowledgeBaseStore::closeReaderPool(const std::shared_ptr<ReaderPool>& pool) {
    if (!pool) return;
    // The connections and the key are swapped into locals, so closing the readers and letting go
    // of the key take place after the pool's mutex is released. Readers in use at that moment are
    // dealt with in giveBackReader.
    std::vector<sql::Db> idle;
    std::shared_ptr<const SymmetricKey> key;
    {
        std::lock_guard lock(pool->mutex);
        pool->closed = true;
        idle.swap(pool->idle);
        key.swap(pool->key);
    }
}

std::map<std::string, KnowledgeBaseStore::EarlyRanking> KnowledgeBaseStore::keywordRankingsOnReaders(
    const std::optional<std::set<std::string>>& projectIds, const std::string& queryText, bool prefixMatching,
    std::size_t limit) {
    // The stores of one database, ranked together on one reader. lists[i] belongs to stores[i], so
    // both must keep the same length.
    struct Group {
        Connection connection;
        std::shared_ptr<ReaderPool> pool;
        std::vector<std::string> stores;
        std::vector<std::vector<std::int64_t>> lists;
    };
    std::vector<Group> groups;
    {
        // This block covers the routing alone. It copies what the ranking needs, the connection
        // names and shared pointers to the pools, so that the mutex is free while the index is
        // searched.
        std::lock_guard lock(mutex_);
        openIfNeededLocked();
        std::vector<std::string> stores;
        if (projectIds) {
            stores.assign(projectIds->begin(), projectIds->end());
        } else {
            on(Connection::main(), [&] {
                auto st = prepare("SELECT id FROM projects ORDER BY created_at");
                while (st.step()) stores.push_back(st.text(0));
            });
        }
        const std::filesystem::path mainFile = sqlite3_db_filename(db_.get(), "main");
        // A different main file needs new readers, as the idle ones still have the previous file
        // open. The old pool is closed and not just dropped, because a search under way may hold a
        // reference to it.
        if (!mainReaders_ || mainReaders_->file != mainFile) {
            closeReaderPool(mainReaders_);
            mainReaders_ = std::make_shared<ReaderPool>();
            mainReaders_->file = mainFile;
        }
        for (auto& store : stores) {
            auto connection = storeConnection(store);
            if (!connection) continue;  // a locked vault
            std::shared_ptr<ReaderPool> pool = mainReaders_;
            if (!connection->isMain()) {
                auto vault = vaultReaders_.find(*connection->vaultId);
                // Leaving the store out of the result is the signal to retrieve, which finds no
                // early ranking for it and makes one on the store's own connection.
                if (vault == vaultReaders_.end()) continue;  // ranked under the lock
                pool = vault->second;
            }
            auto group =
                std::find_if(groups.begin(), groups.end(), [&](const Group& g) { return g.connection == *connection; });
            if (group == groups.end()) group = groups.insert(groups.end(), Group{*connection, pool, {}, {}});
            group->stores.push_back(std::move(store));
        }
    }
    // A reader whose ranking throws is not given back but closed with its scope. Errors other than
    // KBStoreError pass through, from a worker by way of SideJob::join.
    auto rank = [&](Group& group) {
        try {
            sql::Db reader = takeReader(*group.pool);
            // Lists of the right length also come from the failure path below, where each store
            // gets an empty one. Retrieve then finds an entry for the store and does not try the
            // failed ranking again.
            group.lists = keywordRankingsOn(reader.get(), group.stores, queryText, prefixMatching, limit);
            giveBackReader(*group.pool, std::move(reader));
        } catch (const KBStoreError&) {
            // A ranking that fails is left out, as the locked one is.
            group.lists.assign(group.stores.size(), {});
        }
    };
    // Each database on a reader of its own at once: a vault beside the main database.
    std::vector<std::unique_ptr<SideJob>> others;
    // The jobs hold references into `groups`, so it must not grow from here on. The first group is
    // left to the calling thread; with a single database no job is posted at all. `others` is
    // declared after `groups` and `rank`, so on an exception its jobs are waited for before those
    // go away.
    for (std::size_t i = 1; i < groups.size(); ++i)
        others.push_back(std::make_unique<SideJob>([&rank, &group = groups[i]] { rank(group); }));
    if (!groups.empty()) rank(groups.front());
    for (auto& job : others) job->join();
    std::map<std::string, EarlyRanking> rankings;
    // The connection is stored beside the list so that retrieve can tell whether the store still
    // lives in the database that was ranked.
    for (auto& group : groups)
        for (std::size_t i = 0; i < group.stores.size(); ++i)
            rankings[group.stores[i]] = {group.connection, std::move(group.lists[i])};
    return rankings;
}

// ---- Retrieval ----

std::vector<KBRetrievedChunk> KnowledgeBaseStore::retrieve(
    const std::optional<std::set<std::string>>& projectIds, const std::optional<std::string>& primaryProjectId,
    const std::vector<float>& queryEmbedding, const std::optional<std::string>& queryText, int k, bool prefixMatching,
    int neighborChars, std::optional<bool> companions, const RequestContext& context) {
    // Fusion reads no further than `depth` places of a list and the ranking details no
    // further than 60, so the index is asked for no more; the stores of one database are
    // ranked in one pass.
    const std::size_t depth = std::max<std::size_t>(30, 5 * static_cast<std::size_t>(std::max(k, 0)));
    const std::size_t keywordLength = std::min<std::size_t>(300, std::max<std::size_t>(60, depth));
    // The rankings, the costly part of a keyword search, before the lock.
    std::map<std::string, EarlyRanking> earlyRankings;
    // The mutex is taken inside this call and released again before the ranking starts. The stores
    // may therefore change before it is taken again below, which is why an early ranking's
    // connection is compared later.
    if (queryText && k > 0)
        earlyRankings = keywordRankingsOnReaders(projectIds, *queryText, prefixMatching, keywordLength);

    std::lock_guard lock(mutex_);
    openIfNeededLocked();
    loadCacheIfNeededLocked();
    const EmbeddingCache& cache = *embeddingCache_;
    // Without vectors to compare, sections stored without one can still be found by keyword.
    const bool dense = !cache.empty() && !queryEmbedding.empty();
    if (k <= 0 || (!dense && !queryText)) return {};
    const std::size_t kk = static_cast<std::size_t>(k);
    SettingsStore& settings = settingsLocked();

    // Candidates: the entries of the stores asked for (every entry without a store set).
    std::vector<bool> allowed;
    if (projectIds) {
        // Indexed by the cache's own project numbers, so the filter is one lookup per entry and no
        // string comparison. A store without any cached entry has no number and is passed over.
        allowed.assign(cache.projectNames().size(), false);
        for (const auto& id : *projectIds)
            if (auto index = cache.projectIndex(id)) allowed[*index] = true;
    }
    // Gives nothing both for an id that is not in the cache and for one whose store was not asked
    // for. The lambdas below rely on this to treat the two alike.
    auto candidate = [&](std::int64_t chunkId) -> std::optional<EmbeddingCache::Location> {
        auto at = cache.find(chunkId);
        if (!at) return std::nullopt;
        if (projectIds && !allowed[cache.blocks()[at->block].projects[at->slot]]) return std::nullopt;
        return at;
    };

    // Indexed by the raw value of a priority. When ranking by priority is off for this request the
    // factors stay 1.0, so multiplying by them changes nothing.
    std::array<double, 4> factors{1.0, 1.0, 1.0, 1.0};
    if (KBSearchPriority::rankingOn(context))
        for (auto p : KBSearchPriority::allCases()) factors[p.rawValue()] = p.factor(settings);

    const bool quotaApplies = projectIds && primaryProjectId && projectIds->size() > 1;
    // For k = 5 this is 200 and for k = 50 it is 250. It covers the depth fusion reads, and the
    // 200 places that can get a dense rank in the details.
    const std::size_t rankingLength = std::max<std::size_t>(200, 5 * kk);

    // Keyword rankings not made above (a vault opened without a key the store keeps, a store
    // that moved between its databases meanwhile), a failing one left out. They run on a pool
    // worker while this thread scans the cache: the job uses only its own connections, which
    // nothing else touches until it is joined, and no member of the store.
    struct KeywordSource {
        std::string store;
        sqlite3* db;
        std::vector<std::int64_t> list;
    };
    // The worker writes into the `list` of these elements and keywordOnlyStore later points at
    // their `store`, so nothing may be added or removed once the job has started.
    std::vector<KeywordSource> keywordSources;
    if (queryText) {
        std::vector<std::string> stores;
        if (projectIds)
            stores.assign(projectIds->begin(), projectIds->end());
        else
            onMain([&] {
                auto st = prepare("SELECT id FROM projects ORDER BY created_at");
                while (st.step()) stores.push_back(st.text(0));
            });
        for (auto& store : stores) {
            auto connection = storeConnection(store);
            if (!connection) continue;
            // An early list is used only if the store still maps to the connection it was ranked
            // on. Otherwise the store gets a database handle here, and a handle that is not null
            // marks it as still to be ranked.
            if (auto ranked = earlyRankings.find(store);
                ranked != earlyRankings.end() && ranked->second.connection == *connection) {
                keywordSources.push_back({std::move(store), nullptr, std::move(ranked->second.list)});
            } else {
                keywordSources.push_back({std::move(store), on(*connection, [&] { return handle(); }), {}});
            }
        }
    }
    // Grouped by handle so that each database is asked once for its stores, and the worker goes
    // through the databases one after another.
    std::map<sqlite3*, std::vector<std::size_t>> sourcesByDb;
    for (std::size_t i = 0; i < keywordSources.size(); ++i)
        if (keywordSources[i].db) sourcesByDb[keywordSources[i].db].push_back(i);
    // Declared after keywordSources and sourcesByDb, so if the scan throws, its destructor waits
    // for the worker before either of them is destroyed.
    std::optional<SideJob> keywordJob;
    if (!sourcesByDb.empty())
        keywordJob.emplace([&] {
            for (const auto& [db, indices] : sourcesByDb) {
                std::vector<std::string> stores;
                for (auto i : indices) stores.push_back(keywordSources[i].store);
                try {
                    // If this throws, the lists of the stores in this database stay empty and the
                    // loop goes on with the next one. Empty lists are skipped when the results are
                    // gathered.
                    auto lists = keywordRankingsOn(db, stores, *queryText, prefixMatching, keywordLength);
                    for (std::size_t j = 0; j < indices.size(); ++j)
                        keywordSources[indices[j]].list = std::move(lists[j]);
                } catch (const KBStoreError&) {
                }
            }
        });

    EmbeddingCache::ScanRequest request;
    request.allowedProjects = projectIds ? &allowed : nullptr;
    request.factors = factors;
    request.rankingLength = rankingLength;
    // The primary store's own best k are always enough to refill the result after the quota: once
    // all of them have been tried, each is either among the kept hits or has just been added.
    if (quotaApplies) {
        request.primaryProject = cache.projectIndex(*primaryProjectId);
        request.primaryLength = kk;
    }
    const auto scan = dense ? cache.denseScan(queryEmbedding, request) : EmbeddingCache::DenseScan{};

    auto similarityOf = [&](std::int64_t chunkId) -> std::optional<float> {
        auto at = candidate(chunkId);
        // Similarities exist for one block of the cache, the one that was compared with the query.
        // A section in another block has none, which is different from a similarity of 0.
        if (!at || !scan.block || at->block != *scan.block) return std::nullopt;
        return scan.similarity[at->slot];
    };
    auto factorOf = [&](std::int64_t chunkId) {
        auto at = candidate(chunkId);
        return at ? factors[cache.blocks()[at->block].priorities[at->slot].rawValue()] : 1.0;
    };
    // A keyword hit without a cache entry (a section without a vector) belongs to the
    // store whose ranking found it.
    std::unordered_map<std::int64_t, const std::string*> keywordOnlyStore;
    auto storeOf = [&](std::int64_t chunkId) -> const std::string* {
        if (auto at = candidate(chunkId)) return &cache.projectNames()[cache.blocks()[at->block].projects[at->slot]];
        auto it = keywordOnlyStore.find(chunkId);
        return it == keywordOnlyStore.end() ? nullptr : it->second;
    };
    // Slots of a later duplicate of a chunk id count as the first one met.
    auto idsOf = [&](const std::vector<std::uint32_t>& slots) {
        std::vector<std::int64_t> ids;
        if (!scan.block) return ids;
        const auto& b = cache.blocks()[*scan.block];
        for (auto slot : slots) {
            const std::int64_t id = b.chunkIds[slot];
            // find() gives the place of the first entry with this id, so a slot elsewhere is a
            // repeat and is dropped. Without this an id could appear twice in the dense ranking
            // and be counted twice in the fusion.
            if (cache.find(id) == EmbeddingCache::Location{*scan.block, slot}) ids.push_back(id);
        }
        return ids;
    };
    const std::vector<std::int64_t> denseRanking = idsOf(scan.ranking);
    // Must come before the lists are read, as the worker may still be writing them.
    if (keywordJob) keywordJob->join();
    std::vector<std::vector<std::int64_t>> keywordLists;
    for (auto& source : keywordSources) {
        if (source.list.empty()) continue;
        // An id found by several stores stays with the first one. The list is moved out afterwards
        // but `store` stays in place, because the map keeps pointers to it.
        for (std::int64_t id : source.list)
            if (!cache.find(id)) keywordOnlyStore.try_emplace(id, &source.store);
        keywordLists.push_back(std::move(source.list));
    }

    // Hits.
    struct Hit {
        std::int64_t id;
        float score;
    };
    std::vector<Hit> hits;
    std::unordered_map<std::int64_t, double> fused;
    // A hit's score is its similarity to the query, not the fused value that decides its place. So
    // scores need not fall along the result, and a section found by keyword alone has 0.
    auto scoreOf = [&](std::int64_t id) { return similarityOf(id).value_or(0.0f); };
    if (!keywordLists.empty()) {
        // Ids in the order they were first met. The map has no order of its own, so this list is
        // what lets equal fused values keep a fixed order, with the dense ranking first.
        std::vector<std::int64_t> met;
        auto add = [&](const std::vector<std::int64_t>& ranking) {
            for (std::size_t i = 0; i < ranking.size() && i < depth; ++i) {
                auto [it, inserted] = fused.try_emplace(ranking[i], 0.0);
                if (inserted) met.push_back(ranking[i]);
                // The place counts, not the score, which makes dense and keyword lists comparable.
                // A section first in the dense list and third in a keyword list gets 1/61 + 1/63,
                // about 0.0323, and passes one that is first in a single list with 1/61, about
                // 0.0164.
                it->second += 1.0 / (61.0 + static_cast<double>(i));
            }
        };
        add(denseRanking);
        for (const auto& list : keywordLists) add(list);
        std::vector<std::pair<double, std::size_t>> order;
        order.reserve(met.size());
        // The factor is applied to the finished sum for ordering only; `fused` keeps the plain
        // sum, which is what the ranking details report.
        for (std::size_t i = 0; i < met.size(); ++i) order.emplace_back(fused[met[i]] * factorOf(met[i]), i);
        std::stable_sort(order.begin(), order.end(), [](const auto& a, const auto& b) { return a.first > b.first; });
        for (std::size_t i = 0; i < order.size() && i < kk; ++i) {
            const std::int64_t id = met[order[i].second];
            hits.push_back({id, scoreOf(id)});
        }
    } else {
        // Without keyword results the dense order is taken as it stands. The factors were already
        // part of the scan's request, so they are not applied again.
        for (std::size_t i = 0; i < denseRanking.size() && i < kk; ++i)
            hits.push_back({denseRanking[i], scoreOf(denseRanking[i])});
    }

    // Parent stores may not crowd out the store that was asked.
    if (quotaApplies && !hits.empty()) {
        // A third of the places, rounded down, but at least one: k = 10 allows 3 hits from other
        // stores, k = 5 allows 1 and k = 2 also 1.
        const std::size_t quota = kk >= 3 ? kk / 3 : 1;
        std::vector<Hit> kept;
        std::unordered_set<std::int64_t> keptIds;
        std::size_t others = 0;
        for (const auto& h : hits) {
            const std::string* store = storeOf(h.id);
            const bool primary = store && *store == *primaryProjectId;
            // A hit whose store cannot be told counts against the quota like one from a parent
            // store.
            if (!primary) {
                if (others >= quota) continue;
                ++others;
            }
            kept.push_back(h);
            keptIds.insert(h.id);
        }
        // The places freed by the quota go to the asked store's next best sections by similarity.
        // They are added at the end and the list is not sorted again, so they stand behind hits
        // that ranked higher.
        for (std::int64_t id : idsOf(scan.primaryRanking)) {
            if (kept.size() >= kk) break;
            if (keptIds.insert(id).second) kept.push_back({id, scoreOf(id)});
        }
        hits = std::move(kept);
    }
    if (hits.empty()) return {};

    // Companions: the best content section of a document whose side section was hit, and
    // the note of a hit's document.
    std::vector<Hit> companionHits;
    if (companions.value_or(companionsDefault(settings))) {
        // Ids already in the answer, as a hit or as a companion, so that a section is not returned
        // twice.
        std::unordered_set<std::int64_t> taken;
        for (const auto& h : hits) taken.insert(h.id);
        // The candidate entries of the hits' documents, in cache order.
        std::unordered_map<std::uint32_t, std::vector<std::pair<std::uint64_t, EmbeddingCache::Location>>> byDoc;
        for (const auto& h : hits) {
            auto at = candidate(h.id);
            if (!at) continue;
            const std::uint32_t doc = cache.blocks()[at->block].docs[at->slot];
            auto [entry, inserted] = byDoc.try_emplace(doc);
            // Several hits of one document share a single sibling list, built at the first of
            // them.
            if (!inserted) continue;
            auto& list = entry->second;
            // A document's entries are filtered by store again, so a companion does not come from
            // a store outside the search. Sorting by cache order makes the choice among equal
            // siblings repeatable.
            for (const auto& loc : cache.slotsOfDoc(doc))
                if (!projectIds || allowed[cache.blocks()[loc.block].projects[loc.slot]])
                    list.emplace_back(cache.order(loc), loc);
            std::sort(list.begin(), list.end(), [](const auto& a, const auto& b) { return a.first < b.first; });
        }

        for (const auto& h : hits) {
            if (companionHits.size() >= kk) break;
            // A section without a vector has no cache entry and therefore brings no companions.
            auto at = candidate(h.id);
            if (!at) continue;
            const auto& hb = cache.blocks()[at->block];
            const std::int64_t seq = hb.seqs[at->slot];
            const auto& siblings = byDoc[hb.docs[at->slot]];
            // Negative sequence numbers mark side sections, and -1 among them the note. Such a hit
            // first brings the content section of its document that is closest to the query.
            if (seq < 0) {
                std::optional<std::int64_t> best;
                float bestSimilarity = 0;
                for (const auto& [order, loc] : siblings) {
                    const auto& b = cache.blocks()[loc.block];
                    const std::int64_t id = b.chunkIds[loc.slot];
                    if (b.seqs[loc.slot] < 0 || taken.count(id)) continue;
                    // A section in a block that was not compared counts as -1. It can still be
                    // chosen when it comes first, and the strict comparison below keeps the
                    // earlier of two equal sections.
                    const float similarity = (scan.block && loc.block == *scan.block) ? scan.similarity[loc.slot] : -1;
                    if (!best || similarity > bestSimilarity) {
                        best = id;
                        bestSimilarity = similarity;
                    }
                }
                if (best) {
                    taken.insert(*best);
                    // A companion takes over the score of the hit that brought it, not its own
                    // similarity, so it reads as being as relevant as that hit.
                    companionHits.push_back({*best, h.score});
                }
                // The hit is the note itself, so there is no note left to look for. Other side
                // sections go on and may bring the note as well.
                if (seq == -1) continue;
            }
            // Checked again because the content section just added may have filled the last place.
            if (companionHits.size() >= kk) break;
            for (const auto& [order, loc] : siblings) {
                const auto& b = cache.blocks()[loc.block];
                const std::int64_t id = b.chunkIds[loc.slot];
                if (b.seqs[loc.slot] != -1 || taken.count(id)) continue;
                taken.insert(id);
                companionHits.push_back({id, h.score});
                break;
            }
        }
    }

    // Ranking details.
    std::unordered_map<std::int64_t, int> denseRank, keywordRank;
    std::unordered_set<std::int64_t> keywordMatch;
    for (std::size_t i = 0; i < denseRanking.size() && i < 200; ++i)
        denseRank.try_emplace(denseRanking[i], static_cast<int>(i + 1));
    // Ranks count from 1, and a section listed by several stores keeps its best one. At index 12
    // in one list and index 4 in another it gets rank 5, and since 4 is below 10 it is also marked
    // as a keyword match.
    for (const auto& list : keywordLists) {
        for (std::size_t i = 0; i < list.size() && i < 60; ++i) {
            auto [it, inserted] = keywordRank.try_emplace(list[i], static_cast<int>(i + 1));
            if (!inserted) it->second = std::min(it->second, static_cast<int>(i + 1));
            if (i < 10) keywordMatch.insert(list[i]);
        }
    }

    std::map<std::string, std::string> names;
    // Looked up when the search may span several stores; in a search of one store projectName is
    // left unset.
    if (!projectIds || projectIds->size() >= 2)
        onMain([&] {
            auto st = prepare("SELECT id, name FROM projects");
            while (st.step()) names.try_emplace(st.text(0), st.text(1));
        });

    // Rows, one statement per database.
    std::vector<std::pair<Hit, bool>> results;  // (hit, companion)
    for (const auto& h : hits) results.emplace_back(h, false);
    for (const auto& h : companionHits) results.emplace_back(h, true);
    std::map<Connection, std::vector<std::int64_t>> idsByConnection;
    for (const auto& [h, companion] : results) {
        const std::string* store = storeOf(h.id);
        // An id without a known store, or whose store has no open connection, gets no row and is
        // dropped when the answer is built.
        if (!store) continue;
        if (auto connection = storeConnection(*store)) idsByConnection[*connection].push_back(h.id);
    }
    struct Row {
        KBRetrievedChunk chunk;
        std::int64_t seq = 0;
        Connection connection;
    };
    std::unordered_map<std::int64_t, Row> rows;
    for (const auto& [connection, ids] : idsByConnection) {
        std::string list;
        // The ids are integers written out in decimal, so the list holds digits, minus signs and
        // commas. It is never empty, as a connection enters the map together with its first id.
        for (auto id : ids) list += (list.empty() ? "" : ",") + std::to_string(id);
        // Named again for the lambda: clang before 16 cannot capture a structured binding.
        on(connection, [&, &connection = connection] {
            auto st = prepare(
                "SELECT c.id, c.doc_id, d.filename, d.source_type, c.page, c.text, c.seq, d.project_id, "
                "c.heading_path\nFROM kb_chunks c JOIN kb_documents d ON d.id = c.doc_id\nWHERE c.id IN (" +
                list + ")");
            while (st.step()) {
                Row row;
                row.chunk.chunkId = st.int64(0);
                row.chunk.docId = st.text(1);
                row.chunk.filename = st.text(2);
                row.chunk.sourceType = st.text(3) == "qa" ? KBSourceType::qa : KBSourceType::document;
                row.chunk.page = st.optInt64(4);
                row.chunk.text = st.text(5);
                row.seq = st.int64(6);
                row.chunk.projectId = st.text(7);
                row.chunk.headingPath = st.optText(8);
                if (!names.empty()) {
                    auto it = names.find(*row.chunk.projectId);
                    if (it != names.end()) row.chunk.projectName = it->second;
                }
                // Remembered so that the neighbours are later read from the database the section
                // came from.
                row.connection = connection;
                rows.try_emplace(row.chunk.chunkId, std::move(row));
            }
        });
    }

    std::vector<KBRetrievedChunk> out;
    for (const auto& [h, companion] : results) {
        auto it = rows.find(h.id);
        // A section may still be in the cache or a keyword list without a row to show. It is
        // passed over and not replaced, so the answer can hold fewer than k hits.
        if (it == rows.end()) continue;
        KBRetrievedChunk chunk = it->second.chunk;
        chunk.score = h.score;
        chunk.keywordMatch = keywordMatch.count(h.id) > 0;
        KBRankingInfo info;
        info.seq = static_cast<int>(it->second.seq);
        if (auto r = denseRank.find(h.id); r != denseRank.end()) info.denseRank = r->second;
        if (auto r = keywordRank.find(h.id); r != keywordRank.end()) info.keywordRank = r->second;
        if (auto f = fused.find(h.id); f != fused.end()) info.fusedScore = f->second;
        if (auto at = candidate(h.id)) {
            const auto priority = cache.blocks()[at->block].priorities[at->slot];
            info.priority = priority.rawValue();
            info.factor = factors[priority.rawValue()];
        } else {
            // Ranked without a factor; its class is told from the row as the cache would.
            info.priority = KBSearchPriority::priority(it->second.seq, chunk.filename, chunk.text).rawValue();
            info.keywordOnly = true;
        }
        info.companion = companion;
        chunk.ranking = info;
        // Side sections and question-and-answer entries are returned as they are, and so is
        // everything when neighborChars is below 1. Widening comes last and changes the text
        // alone; score and ranking still describe the section itself.
        if (it->second.seq >= 0 && neighborChars >= 1 && chunk.sourceType != KBSourceType::qa)
            chunk =
                on(it->second.connection, [&] { return expandWithNeighbors(chunk, it->second.seq, neighborChars); });
        out.push_back(std::move(chunk));
    }
    return out;
}

// ---- Neighbour widening ----

namespace {

// The longest overlap looked for, in characters.
constexpr std::size_t longestOverlap = 400;

// The boundaries of the last `count` characters of `text` (or of all it has), ending at its
// size, and of the first `count`, starting at 0. Only a window at that end is segmented, so
// a join costs the same however long the text built so far is. A window that does not
// reach the other end may cut a character, so its piece there is dropped; a window grows
// while it holds too few characters, up to 1 MiB (past that, fewer are taken).
constexpr std::size_t largestWindow = std::size_t{1} << 20;

std::vector<std::size_t> lastCharacterBoundaries(std::string_view text, std::size_t count) {
    // For a count of 400 the first window is 1,664 bytes, then 6,656 and so on. It is a guess at
    // four bytes per character with some room; clusters of many code points need the larger
    // windows.
    for (std::size_t window = 4 * count + 64;; window *= 4) {
        std::size_t start = text.size() > window ? text.size() - window : 0;
        while (start > 0 && start < text.size() && (static_cast<unsigned char>(text[start]) & 0xC0) == 0x80) ++start;
        std::vector<std::size_t> bounds = characterBoundaries(text.substr(start));
        for (auto& bound : bounds) bound += start;
        if (start == 0 || bounds.size() < 2) return bounds;
        // The window may begin inside a grapheme cluster, so its first piece cannot be trusted as
        // a whole character. Dropping the first boundary removes that piece.
        bounds.erase(bounds.begin());
        // More than `count` boundaries means at least `count` whole characters. There may be more
        // than asked for, so the caller has to limit the length itself.
        if (bounds.size() > count || window >= largestWindow) return bounds;
    }
}

std::vector<std::size_t> firstCharacterBoundaries(std::string_view text, std::size_t count) {
    for (std::size_t window = 4 * count + 64;; window *= 4) {
        std::size_t end = std::min(window, text.size());
        while (end < text.size() && (static_cast<unsigned char>(text[end]) & 0xC0) == 0x80) ++end;
        std::vector<std::size_t> bounds = characterBoundaries(text.substr(0, end));
        if (end == text.size()) return bounds;
        // The last piece may go on beyond the window, so its end is not a true boundary. When the
        // window covers the whole text, the return above keeps it.
        bounds.pop_back();
        if (bounds.size() > count || window >= largestWindow) return bounds;
    }
}

}  // namespace

std::string KnowledgeBaseStore::joinDeduplicatingOverlap(const std::string& a, const std::string& b) {
    std::string joined = a;
    appendDeduplicatingOverlap(joined, b);
    return joined;
}

void appendDeduplicatingOverlap(std::string& a, std::string_view b) {
    // The overlap is measured in characters at the end of `a` and the start of `b`. `b` must not
    // view into `a`, since growing `a` can move its memory.
    const auto boundsA = lastCharacterBoundaries(a, longestOverlap);
    const auto boundsB = firstCharacterBoundaries(b, longestOverlap);
    const std::size_t countA = boundsA.size() - 1, countB = boundsB.size() - 1;
    const std::size_t n = std::min(countA, countB);
    if (n > 20) {
        // Tried from the longest down, so the full overlap is removed and not just a part of it.
        // With 30 shared characters the longer lengths fail to match, 30 matches, and `b` is
        // appended from its 31st character. Fewer than 21 shared characters count as chance, and
        // the texts are joined by a line break with nothing removed.
        for (std::size_t length = std::min(n, longestOverlap); length >= 21; --length) {
            const std::string_view tail = std::string_view(a).substr(boundsA[countA - length]);
            const std::string_view head = b.substr(0, boundsB[length]);
            if (tail == head) {
                a.append(b.substr(boundsB[length]));
                return;
            }
        }
    }
    a.push_back('\n');
    a.append(b);
}

KBRetrievedChunk KnowledgeBaseStore::expandWithNeighbors(const KBRetrievedChunk& chunk, std::int64_t seq, int chars) {
    auto st = prepare("SELECT seq, page, text FROM kb_chunks\nWHERE doc_id = ? AND seq BETWEEN ? AND ? ORDER BY seq");
    // For seq = 7 and chars = 300 this reads sections 6 to 8 and builds the last 300 characters of
    // 6, all of 7 and the first 300 of 8. The order by seq matters, as the pieces are joined in
    // the order they arrive.
    st.bindAll(chunk.docId, seq - 1, seq + 1);
    std::vector<std::pair<std::int64_t, std::string>> neighbours;
    while (st.step()) neighbours.emplace_back(st.int64(0), st.text(2));
    // Nothing but the section itself was found, so there is nothing to widen with.
    if (neighbours.size() < 2) return chunk;
    const std::size_t width = static_cast<std::size_t>(chars);
    std::string built;
    for (const auto& [rowSeq, text] : neighbours) {
        std::string piece = rowSeq < seq   ? lastCharacters(text, width)
                            : rowSeq > seq ? firstCharacters(text, width)
                                           : text;
        // The first piece is taken as it is; joining it to an empty text would put a line break in
        // front.
        if (built.empty())
            built = std::move(piece);
        else
            appendDeduplicatingOverlap(built, piece);
    }
    KBRetrievedChunk widened = chunk;
    widened.text = std::move(built);
    return widened;
}

// ---- Similar documents ----

std::vector<KBSimilarDocument> KnowledgeBaseStore::similarDocuments(const std::string& docId,
                                                                    const std::optional<std::string>& projectId,
                                                                    int limit) {
    std::lock_guard lock(mutex_);
    openIfNeededLocked();
    auto sums = scoped(projectId, [&] {
        std::string sql =
            "SELECT c.doc_id, c.embedding, d.project_id FROM kb_chunks c\nJOIN kb_documents d ON d.id = c.doc_id\n"
            "WHERE d.source_type = 'document'";
        if (projectId) sql += " AND d.project_id = ?";
        auto st = prepare(sql);
        if (projectId) st.bind(1, *projectId);
        std::map<std::string, std::vector<float>> byDoc;
        while (st.step()) {
            auto blob = st.optBlob(1);
            if (!blob) continue;
            auto vector = vectorblob::decode(blob->data(), blob->size());
            // try_emplace leaves the vector untouched when the document is already there, so it
            // can still be added to the sum below. The first vector of a document becomes its sum.
            auto [it, inserted] = byDoc.try_emplace(st.text(0), std::move(vector));
            if (inserted) continue;
            auto& sum = it->second;
            const std::size_t n = std::min(sum.size(), vector.size());
            for (std::size_t i = 0; i < n; ++i) sum[i] += vector[i];
        }
        return byDoc;
    });
    // Scales a sum to length 1, so that a document with many sections does not outweigh a short
    // one: 3, 4 has length 5 and becomes 0.6, 0.8. A sum of zeros has no direction and yields
    // nothing; written as !(squares > 0), the test also catches NaN.
    auto normalised = [](std::vector<float> v) -> std::optional<std::vector<float>> {
        float squares = 0;
        for (float x : v) squares += x * x;
        if (v.empty() || !(squares > 0)) return std::nullopt;
        const float norm = std::sqrt(squares);
        for (float& x : v) x /= norm;
        return v;
    };
    auto target = sums.find(docId);
    // Empty when the document is not in the scope, is not of type 'document' or has no vectors.
    // Turning away a limit of 0 or less here also keeps the cast to size_t below from wrapping
    // around.
    if (target == sums.end() || limit <= 0) return {};
    auto t = normalised(target->second);
    if (!t) return {};
    std::vector<KBSimilarDocument> out;
    for (const auto& [id, vector] : sums) {
        if (id == docId) continue;
        auto other = normalised(vector);
        // Vectors of different lengths cannot be compared, so such documents are left out and not
        // given a low score.
        if (!other || other->size() != t->size()) continue;
        float score = 0;
        // The dot product of two vectors of length 1 is their cosine similarity.
        for (std::size_t i = 0; i < t->size(); ++i) score += (*t)[i] * (*other)[i];
        out.push_back({id, static_cast<double>(score)});
    }
    // The sums come from a map ordered by document id, and the stable sort keeps that order among
    // equal scores, so repeated calls give the same list.
    std::stable_sort(out.begin(), out.end(), [](const auto& a, const auto& b) { return a.score > b.score; });
    if (out.size() > static_cast<std::size_t>(limit)) out.resize(static_cast<std::size_t>(limit));
    return out;
}

}  // namespace kelvane
