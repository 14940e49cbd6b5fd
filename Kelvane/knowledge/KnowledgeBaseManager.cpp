/*
 * Keeps the published lists of documents, folders, tags and settings in step with the knowledge
 * base store. Building the manager posts a start-up pass to the thread pool, which settles what
 * the last run left half done and then runs the refresh. Reads happen on background threads, and
 * their results are handed to the main executor, where the published values and the map of open
 * scopes live. A write mark taken before a read and compared after it decides whether other
 * readers of the same store may share the result. Edits go through a queue of their own and end by
 * reading back what they changed.
 */
#include "Kelvane/knowledge/KnowledgeBaseManager.h"
#include "KelvaneCore/services/TextFolding.h"
#include "Kelvane/knowledge/SwitchNote.h"

#include "Kelvane/chat/ChatStore.h"
#include "Kelvane/knowledge/FileProviderBridge.h"
#include "Kelvane/knowledge/VaultSession.h"
#include "Kelvane/localmodels/EmbeddingDownloadManager.h"
#include "Kelvane/localmodels/EmbeddingModels.h"
#include "Kelvane/localmodels/EmbeddingService.h"
#include "Kelvane/localmodels/MLXClientError.h"
#include "Kelvane/shelllib/DebugLog.h"
#include "Kelvane/sync/CloudSyncService.h"
#include "KelvaneCore/answers/RAGEngine.h"
#include "KelvaneCore/services/CountedPost.h"
#include "KelvaneCore/services/Executors.h"
#include "KelvaneCore/services/LogManager.h"
#include "KelvaneCore/services/MailIntegrationSettings.h"
#include "KelvaneCore/services/SettingsStore.h"
#include "KelvaneCore/services/SpotlightIndexer.h"
#include "KelvaneCore/store/KnowledgeBaseStore.h"
#include "KelvaneCore/store/SectionJoin.h"

#include <nlohmann/json.hpp>

#include <algorithm>
#include <chrono>
#include <iterator>

namespace kelvane {

namespace fs = std::filesystem;

namespace {

//! Every field, also those a list shows nothing of: a refresh that finds the same rows
//! announces nothing, one that finds any field changed announces the list.
bool sameRecord(const KBDocument& a, const KBDocument& b) {
    // A field added to KBDocument has to be compared here or in its own ==; otherwise a change in
    // that field alone counts as "same" and the lists on show keep the old value.
    return a == b && a.projectId == b.projectId && a.sourceType == b.sourceType && a.addedAt == b.addedAt &&
           a.embeddingModel == b.embeddingModel && a.contentHash == b.contentHash && a.fileRevision == b.fileRevision &&
           a.storedExt == b.storedExt && a.sourcePath == b.sourcePath && a.inode == b.inode &&
           a.missingSince == b.missingSince && a.duplicateOf == b.duplicateOf && a.fieldsVersion == b.fieldsVersion &&
           a.indexPending == b.indexPending;
}

bool sameRecords(const std::vector<KBDocument>& a, const std::vector<KBDocument>& b) {
    // With both end iterators given, lists of different length are unequal rather than read past
    // their end. Order counts: the same rows sorted differently are a change and get announced.
    return std::equal(a.begin(), a.end(), b.begin(), b.end(), sameRecord);
}

//! Sets what differs: each announcement rebuilds what shows it, over every row of a large store.
template <typename T>
void setChanged(Published<T>& published, T& value, bool always) {
    // The value is moved from when it is published, so a caller may not read it afterwards. When
    // nothing differs it is left as it was.
    if (always || !(published() == value)) published.set(std::move(value));
}

void setChanged(Published<std::vector<KBDocument>>& published, std::vector<KBDocument>& value, bool always) {
    // Rows of documents go through sameRecord instead of the vector's own ==, so that the fields
    // it names beside == count as a change too.
    if (always || !sameRecords(published(), value)) published.set(std::move(value));
}

void setChanged(Published<SharedList<KBDocument>>& published, SharedList<KBDocument>& value, bool always) {
    // sameAs is asked first, so the comparison row by row is done only for two lists it does not
    // already recognise as one.
    if (always || (!published().sameAs(value) && !sameRecords(published().list(), value.list())))
        published.set(std::move(value));
}

//! The list itself when no file of it is missing, else a copy without those documents.
SharedList<KBDocument> withoutMissing(const SharedList<KBDocument>& all) {
    const auto missing = [](const KBDocument& document) { return document.missingSince.has_value(); };
    // Handing back the same list keeps it shared instead of copied. refreshSteps compares the
    // sizes before and after to learn whether rows were dropped.
    if (std::none_of(all.begin(), all.end(), missing)) return all;
    std::vector<KBDocument> present;
    present.reserve(all.size());
    std::copy_if(all.begin(), all.end(), std::back_inserter(present), [&](const auto& d) { return !missing(d); });
    return present;
}

// Translates the id that stands for all stores into "no filter" for the store's queries.
// loadScopeData also takes the empty result as the sign that there is no single store whose
// folders and field definitions could be read.
std::optional<std::string> filterId(const std::string& projectId) {
    if (projectId == RAGEngine::allProjectsID) return std::nullopt;
    return projectId;
}

// The file name without its last extension, the way the platform's path functions drop it.
std::string baseName(const std::string& filename) {
    // The folder part stays in the result: "a/b.tar.gz" gives "a/b.tar". The last slash is needed
    // to tell a dot in the name from one in a folder: in "v1.2/readme" the dot at 2 lies before
    // the name's start at 5, so nothing is cut.
    const std::size_t slash = filename.find_last_of('/');
    const std::size_t start = slash == std::string::npos ? 0 : slash + 1;
    const std::size_t dot = filename.find_last_of('.');
    // Names without a real extension come back whole: ".profile" has its dot at the very start,
    // and "report." has nothing after it.
    if (dot == std::string::npos || dot <= start || dot + 1 >= filename.size()) return filename;
    return filename.substr(0, dot);
}

// For what stands around the documents: a failed read looks like an empty collection and does not
// stop the rest of the load. Use it only where the caller can do without telling the two apart.
template <typename T, typename F>
T orEmpty(F read) {
    try {
        return read();
    } catch (const std::exception&) {
        return T{};
    }
}

}  // namespace

// ---- Object ----

KnowledgeBaseManager& KnowledgeBaseManager::shared() {
    // Never destroyed: tasks may still hold it while the process ends.
    static KnowledgeBaseManager* instance = [] {
        // The constructor has already posted start() to the pool when the watch is set up on the
        // next line. The watch belongs to this shared instance; the constructor by itself sets up
        // none.
        auto* manager = new KnowledgeBaseManager(KnowledgeBaseStore::shared(), Collaborators{});
        manager->watchEmbeddingModel(&EmbeddingDownloadManager::shared());
        return manager;
    }();
    return *instance;
}

// Whatever the caller leaves out of the collaborators is filled with the shared services, so the
// code below can use settings, logs, model and embedder without a null check. A caller that passes
// its own replaces just those.
KnowledgeBaseManager::KnowledgeBaseManager(KnowledgeBaseStore& store, Collaborators collaborators)
    : store_(store), with_(std::move(collaborators)) {
    if (!with_.settings) with_.settings = &SettingsStore::standard();
    if (!with_.group) with_.group = &SettingsStore::group();
    if (!with_.log) with_.log = &LogManager::shared();
    if (!with_.debugLog) with_.debugLog = &DebugLog::shared();
    if (!with_.removeMailSettings)
        with_.removeMailSettings = [](const std::string& id) { MailIntegrationSettings::removeSettings(id); };
    if (!with_.embeddingModel) {
        // The lambda holds the settings pointer rather than the manager, and asks for the current
        // model at each call, so a model chosen later is seen without building the manager anew.
        SettingsStore* settings = with_.settings;
        with_.embeddingModel = [settings] { return KBEmbeddingModel::current(*settings).indexKey(); };
    }
    // Has to be noted before the default is filled in below; after that with_.embed is set in
    // either case and the two could no longer be told apart.
    customEmbedder_ = bool(with_.embed);
    if (!with_.embed) {
        SettingsStore* settings = with_.settings;
        with_.embed = [settings](const std::vector<std::string>& texts) {
            // The caller's request (and its stop) when it bound one.
            RequestContext none;
            return EmbeddingService::shared().embed(texts, KBEmbeddingKind::passage,
                                                    KBEmbeddingModel::current(*settings), std::nullopt,
                                                    RequestContext::boundOr(none));
        };
    }
    // An error belongs to the store in work when it was set; only that store's window shows it.
    lastError.changed.connect([this] { lastErrorProjectId = lastError() ? currentProjectId_ : std::nullopt; });
    // Comes last because start() runs on another thread and may use the collaborators at once;
    // they have to be complete by then.
    launch([this] { start(); });
}

// Shows the sentence and remembers it under its kind, so that tellWriteDone can take back just
// this message. A second failure of the same kind replaces the remembered sentence.
void KnowledgeBaseManager::tellWriteFailed(WriteKind kind, const std::string& sentence,
                                           const std::optional<std::string>& projectId) {
    lastError.set(sentence);
    // Must follow the set above: that one fires the handler connected in the constructor, which
    // puts the current store's id here and would overwrite the one given.
    if (projectId) lastErrorProjectId = projectId;
    failedWrites_[kind] = sentence;
}

// Takes the message back once a write of the same kind succeeds. If another kind has failed since,
// its sentence is the one on show and stays; only the memory of this kind's failure goes.
void KnowledgeBaseManager::tellWriteDone(WriteKind kind) {
    const auto failed = failedWrites_.find(kind);
    if (failed == failedWrites_.end()) return;
    if (lastError() == failed->second) lastError.set(std::nullopt);
    failedWrites_.erase(failed);
}

KnowledgeBaseManager::~KnowledgeBaseManager() {
    // Before the wait for the running tasks (running_ is destroyed first after this body).
    stopWatchingEmbeddingModel();
}

// Unlike the settings and logs, this service and the similar ones below are looked up at each use,
// not in the constructor, so a manager given its own never touches the shared one.
CloudSyncService& KnowledgeBaseManager::sync() const {
    return with_.sync ? *with_.sync : CloudSyncService::shared();
}
ChatStore& KnowledgeBaseManager::chat() const {
    return with_.chat ? *with_.chat : ChatStore::shared();
}
StoredFiles& KnowledgeBaseManager::files() const {
    return with_.files ? *with_.files : StoredFiles::shared();
}
fs::path KnowledgeBaseManager::switchNotesFolder() const {
    return files().storedFilesDirectory() / ".switches";
}

// Brings files and rows back into agreement after a run that ended in the middle of changing a
// document's active version. SwitchNote works from the notes on disk and asks the lambda for what
// the store's rows say; the ids it returns are then registered anew. Runs from start(), before the
// promise that switches wait for is fulfilled.
void KnowledgeBaseManager::settleInterruptedSwitches() {
    StoredFiles& area = files();
    const auto touched = SwitchNote::settleAll(switchNotesFolder(), area, [&](const std::string& docId) {
        SwitchNote::Rows rows;
        // A document that is gone from the store is answered with Rows as they are built, with
        // neither hash nor versions filled in.
        const auto document = store_.document(docId);
        if (!document) return rows;
        rows.exists = true;
        rows.contentHash = document->contentHash.value_or("");
        for (const auto& version : store_.versions(docId)) {
            rows.versionIds.push_back(version.id);
            if (version.isActive) rows.activeVersionId = version.id;
        }
        return rows;
    });
    // The index may name a file the settling moved, or miss one the run placed.
    for (const auto& docId : touched) {
        // Stays empty when no file in the shard folder belongs to the document, or when the folder
        // cannot be opened: the iterator is then at its end from the start and listError takes the
        // error. The document is then registered without a file.
        std::string name;
        std::error_code listError;
        for (const auto& entry : fs::directory_iterator(area.shardDirectory(docId), listError)) {
            const std::string candidate = entry.path().filename().string();
            if (StoredFiles::belongsTo(candidate, docId)) {
                name = candidate;
                break;
            }
        }
        // The suffix of an encrypted file hides the real extension, so it goes first: "x.pdf.enc"
        // becomes "x.pdf", which gives ".pdf" and, without its dot, "pdf".
        std::string base = name;
        if (base.ends_with(".enc")) base.resize(base.size() - 4);
        const std::string ext = fs::path(base).extension().string();
        area.registerStoredFile(name.empty() ? std::nullopt : std::optional<std::string>(name),
                                ext.empty() ? std::nullopt : std::optional<std::string>(ext.substr(1)), docId);
        // An activation whose rows went in before its sections: the active file is read again.
        try {
            // A version's hash that differs from the document's is the sign that the sections
            // still come from the former file. The empty list for a document that is gone also
            // keeps the body from reading through an empty optional.
            const auto document = store_.document(docId);
            for (const auto& version : document ? store_.versions(docId) : std::vector<KBDocumentVersion>{})
                if (version.isActive && version.contentHash && version.contentHash != document->contentHash)
                    store_.prepareDocumentForReindex(docId, document->projectId, document->filename, version.byteSize,
                                                     currentEmbeddingModel(), version.contentHash);
        } catch (const std::exception&) {
            // The document keeps its sections until it is read again.
        }
        log().log("Document store: a change interrupted by the end of the last run was settled.", LogLevel::info);
    }
}

FileProviderBridge& KnowledgeBaseManager::bridge() const {
    return with_.bridge ? *with_.bridge : FileProviderBridge::shared();
}
VaultSession& KnowledgeBaseManager::vault() const {
    return with_.vault ? *with_.vault : VaultSession::shared();
}
// Asked anew at each call, so the key follows the settings; hold on to the result where one piece
// of work needs the same model throughout.
std::string KnowledgeBaseManager::currentEmbeddingModel() const {
    return with_.embeddingModel();
}
void KnowledgeBaseManager::debug(const std::string& tag, const std::string& text) const {
    with_.debugLog->append(tag, text);
}

// For work that needs no order among itself, such as refreshes and loads of a scope. It is counted
// in running_, which is what the manager's end waits for, so a body may use this.
void KnowledgeBaseManager::launch(std::function<void()> body) {
    postCounted(ThreadPool::shared(), running_, std::move(body));
}

// For changes that must take effect in the order they were asked for. Counted in running_ like
// launch(), but posted to writes_ instead of the shared pool.
void KnowledgeBaseManager::write(std::function<void()> body) {
    postCounted(writes_, running_, std::move(body));
}

void KnowledgeBaseManager::inEditOrder(std::function<void()> edit) {
    write(std::move(edit));
}

// Returns after the step has run. Callers count on that: their steps capture locals by reference
// and the result is read on the next line, as selectProject does with its count.
void KnowledgeBaseManager::onMain(const std::function<void()>& step) {
    MainExecutor::shared().call([&step] { step(); });
}

// The start-up pass, run once on a pool thread. The order matters: the notes of interrupted work
// are settled before leftover files are swept, and the lists are read last so that they show the
// settled state.
void KnowledgeBaseManager::start() {
    {
        // Switches wait for this part, whatever it meets.
        struct Settled {
            // Fulfilled by the destructor, so those who wait are let go also when a step in this
            // block throws. It can be fulfilled only once: a second start() would throw out of the
            // destructor and end the process.
            std::promise<void>& promise;
            ~Settled() { promise.set_value(); }
        } settled{switchesSettledPromise_};
        // The move into shard folders comes before the settling, which looks for a document's file
        // in its shard folder.
        StoredFiles& area = files();
        area.migrateStoredFilesToShardsIfNeeded();
        try {
            area.index().load(store_.storedFileRows());
        } catch (const std::exception&) {
            // The index fills through lookups instead.
        }
        // A failure here is written to the debug log and goes no further, so that the removals and
        // conversions below still get their turn.
        try {
            settleInterruptedSwitches();
        } catch (const std::exception& e) {
            debug("KB SWITCH", std::string("settling the last run's switches failed: ") + e.what());
        }
        settleInterruptedRemovals();
        settleInterruptedConversions();
        // What the notes did not name is no one's now.
        if (const int swept = StoredFiles::sweepKilledWrites(area.storedFilesDirectory()))
            debug("KB SWITCH", std::to_string(swept) + " files left by writes of the last run removed");
    }
    // A store deletion waits for the switches settled above.
    settleInterruptedImports();
    refreshBody();
    store_.prewarmSearchCaches();
}

// ---- Scopes ----

KnowledgeBaseManager::ScopeData KnowledgeBaseManager::loadScopeData(const std::string& projectId, bool documents) {
    // Reads one store, or all of them together. A failure to list documents or question pairs
    // throws and fails the whole load; the other collections fall back to empty. Folders and field
    // definitions exist for a single store only and stay empty for all stores, while the smart
    // searches are read under the id as given. With documents false the caller has to fill in that
    // list.
    const auto filter = filterId(projectId);
    ScopeData data;
    // Documents whose file went missing stay in the list: their rows say so until they go. The
    // manager's own list leaves them out (`withoutMissing`).
    if (documents) data.documents = store_.listDocuments(filter, KBSourceType::document);
    data.qaPairs = store_.listDocuments(filter, KBSourceType::qa);
    if (filter) data.folders = orEmpty<std::vector<KBFolder>>([&] { return store_.listFolders(projectId); });
    data.tagsByDoc = orEmpty<std::map<std::string, std::vector<KBTag>>>([&] { return store_.tagsByDocument(filter); });
    if (filter) data.fieldDefs = orEmpty<std::vector<KBFieldDef>>([&] { return store_.listFieldDefs(projectId); });
    data.smartSearches = orEmpty<std::vector<KBSmartSearch>>([&] { return store_.listSmartSearches(projectId); });
    data.fieldValuesByDoc = orEmpty<std::map<std::string, std::map<std::string, std::string>>>(
        [&] { return store_.fieldValuesByDocument(filter); });
    data.notesByDoc = orEmpty<std::map<std::string, std::string>>([&] { return store_.notesByDocument(filter); });
    data.deadlinesByDoc =
        orEmpty<std::map<std::string, KBDeadline>>([&] { return store_.deadlinesByDocument(filter); });
    data.versionCountsByDoc = orEmpty<std::map<std::string, int>>([&] { return store_.versionCounts(filter); });
    return data;
}

// Opening a store reads it for its scope and for the manager at once; one read serves both.
struct KnowledgeBaseManager::ReadMark {
    // Two equal marks are taken to mean that nothing was written between them; they are compared
    // for equality only, never for order.
    KnowledgeBaseStore::WriteMark mark;
};
//! A read of a store's collections, running or landed: others take its result while it runs
//! and, after, as long as someone still holds it.
struct KnowledgeBaseManager::ScopeFlight {
    // Only a reader whose own mark equals this one may use the flight. One that comes after a
    // write would otherwise be given a result from before it.
    KnowledgeBaseStore::WriteMark startedAt;
    //! While it runs; without data when something was written meanwhile.
    std::shared_future<ScopeRead> running;
    // Weak, so that this map does not keep the lists of a closed store in memory. Once the last
    // reader lets go, the next one reads again.
    std::weak_ptr<const ScopeData> landed;
    std::shared_ptr<const ReadMark> landedAt;
};

std::shared_ptr<const KnowledgeBaseManager::ReadMark> KnowledgeBaseManager::unchangedSince(const ReadMark& mark) {
    // The mark is asked for without a store's id, so a write to another store also ends the
    // validity. That costs a further read but never passes off an old list as current.
    if (store_.writeMark() != mark.mark) return nullptr;
    return std::make_shared<const ReadMark>(mark);
}

// Looks for a document list that is already on show and was read at exactly this mark. It reads
// scopes_, currentRead_ and the published list, so it has to run on the main executor.
std::optional<SharedList<KBDocument>> KnowledgeBaseManager::listReadAt(const std::string& projectId,
                                                                       const ReadMark& mark) {
    if (auto it = scopes_.find(projectId);
        it != scopes_.end() && it->second.readAt && it->second.readAt->mark == mark.mark)
        if (auto live = it->second.scope.lock(); live && live->loaded()) return live->documents();
    // The manager's own list serves only when it is whole: with missing files filtered out it
    // would lack rows that a scope has to show.
    if (currentRead_ && currentRead_->projectId == projectId && currentRead_->at->mark == mark.mark &&
        currentRead_->whole)
        return documents();
    return std::nullopt;
}

// Takes the cheapest way that still gives current data: a list on show with the rest read anew, a
// read that is running, one that has landed and is still held, or a read of its own. The mark in
// the result is null when something was written meanwhile; the data may then be used but not
// shared.
KnowledgeBaseManager::ScopeRead KnowledgeBaseManager::readScopeData(const std::string& projectId) {
    // Taken before anything is read. Taken afterwards, it would miss a write that fell into the
    // middle of the read, and a mixed result would count as current.
    const ReadMark mark{store_.writeMark()};
    // A list already shown, read with nothing written since: only what is around it is read.
    std::optional<SharedList<KBDocument>> shown;
    onMain([&] { shown = listReadAt(projectId, mark); });
    if (shown) {
        ScopeData rest = loadScopeData(projectId, false);
        rest.documents = std::move(*shown);
        return {std::make_shared<const ScopeData>(std::move(rest)), unchangedSince(mark)};
    }
    std::shared_future<ScopeRead> running;
    {
        // The lock covers the look into the map and not the wait below, so that readers of other
        // stores are not held up by a long read.
        std::lock_guard lock(flightsMutex_);
        if (auto it = flights_.find(projectId); it != flights_.end() && it->second->startedAt == mark.mark) {
            if (it->second->running.valid())
                running = it->second->running;
            else if (auto data = it->second->landed.lock())
                return {std::move(data), it->second->landedAt};
        }
    }
    if (running.valid()) {
        // A flight that met a write delivers no data, and one that failed throws. In both cases
        // this reader goes on to a read of its own.
        try {
            if (auto read = running.get(); read.data) return read;
        } catch (const std::exception&) {
            // Read again below, and fail on its own.
        }
    }
    // Two readers that both found nothing may each start a flight for the same store; the later
    // one then replaces the earlier in the map. That is why flights_ is checked for this very
    // flight before it is erased or marked as landed.
    auto flight = std::make_shared<ScopeFlight>();
    flight->startedAt = mark.mark;
    std::promise<ScopeRead> promise;
    flight->running = promise.get_future().share();
    {
        std::lock_guard lock(flightsMutex_);
        flights_[projectId] = flight;
    }
    ScopeRead read;
    try {
        read.data = std::make_shared<const ScopeData>(loadScopeData(projectId));
    } catch (...) {
        // Readers already waiting on the future get the same error. The flight is then removed so
        // that later readers try afresh, and the caller gets the error through the rethrow.
        promise.set_exception(std::current_exception());
        std::lock_guard lock(flightsMutex_);
        if (auto it = flights_.find(projectId); it != flights_.end() && it->second == flight) flights_.erase(it);
        throw;
    }
    // Checked after the load and before the result is given out: a write during the read makes
    // this null. Those waiting then get an empty ScopeRead, while this caller still gets the data
    // it read.
    read.unchangedAt = unchangedSince(mark);
    promise.set_value(read.unchangedAt ? read : ScopeRead{});
    std::lock_guard lock(flightsMutex_);
    if (auto it = flights_.find(projectId); it != flights_.end() && it->second == flight) {
        // The running future holds the data strongly, so it has to be emptied here; otherwise the
        // weak pointer would never expire while the flight stays in the map. Readers that are
        // still waiting have their own copy of the future.
        if (read.unchangedAt) {
            // Landed: kept only as long as its readers hold the result.
            flight->running = {};
            flight->landed = read.data;
            flight->landedAt = read.unchangedAt;
        } else {
            flights_.erase(it);
        }
    }
    return read;
}

// Hands a load over to an open scope, on the main executor. The collections that get published are
// moved out of data, so callers pass a copy of their own and not the shared result of a read.
void KnowledgeBaseManager::apply(ScopeData& data, ProjectScope& scope) {
    // The first read announces everything, also what is empty.
    const bool first = !scope.loaded();
    setChanged(scope.documents, data.documents, first);
    setChanged(scope.qaPairs, data.qaPairs, first);
    setChanged(scope.folders, data.folders, first);
    setChanged(scope.tagsByDoc, data.tagsByDoc, first);
    setChanged(scope.fieldDefs, data.fieldDefs, first);
    setChanged(scope.smartSearches, data.smartSearches, first);
    setChanged(scope.fieldValuesByDoc, data.fieldValuesByDoc, first);
    setChanged(scope.notesByDoc, data.notesByDoc, first);
    setChanged(scope.deadlinesByDoc, data.deadlinesByDoc, first);
    setChanged(scope.versionCountsByDoc, data.versionCountsByDoc, first);
    // Set last, so that whoever waits for loaded finds the collections already filled.
    if (first) scope.loaded.set(true);
}

// Records the mark only if the map still holds this very scope. A scope that was closed and opened
// again under the same id is another object, and the mark of the old one's read says nothing about
// its list.
void KnowledgeBaseManager::noteRead(const std::string& projectId, const ProjectScope& scope,
                                    std::shared_ptr<const ReadMark> readAt) {
    if (auto it = scopes_.find(projectId); it != scopes_.end() && it->second.scope.lock().get() == &scope)
        it->second.readAt = std::move(readAt);
}

// Returns at once, with the collections still empty when the scope is new; loaded tells when they
// are filled. Two callers with the same id share one scope as long as someone holds it, since the
// map keeps only a weak pointer. Belongs on the main executor, because it changes scopes_.
std::shared_ptr<ProjectScope> KnowledgeBaseManager::scope(const std::string& projectId) {
    auto it = scopes_.find(projectId);
    if (it != scopes_.end())
        if (auto live = it->second.scope.lock()) return live;
    auto created = std::make_shared<ProjectScope>(projectId);
    scopes_[projectId] = WeakScope{created, nullptr};
    launch([this, held = created, projectId]() mutable {
        // Held until applied: a refresh of the same store meanwhile takes it over.
        ScopeRead read;
        std::optional<ScopeData> data;
        try {
            read = readScopeData(projectId);
            // A copy, because the result of the read is const and may be shared with other
            // readers, while apply() moves the lists out.
            data = *read.data;
        } catch (const std::exception&) {
            // It stays empty until the next refresh.
        }
        // The scope is let go on the main executor, where it lives.
        onMain([&] {
            // A refresh may have filled the scope while this read failed; the check for loaded
            // below keeps that from being announced a second time.
            if (data) {
                apply(*data, *held);
                noteRead(projectId, *held, read.unchangedAt);
            } else if (!held->loaded()) {
                held->loaded.set(true);  // nothing to wait for: it shows as it is
            }
            held.reset();
        });
    });
    return created;
}

void KnowledgeBaseManager::selectProject(const std::string& id) {
    // In line with the edits: of two stores chosen in a row the second stays current.
    write([this, id] {
        debug("KB SELECT", "project " + id);
        // The id has to be in place before refreshBody(), which reads it back to know whose
        // collections to load.
        onMain([&] { currentProjectId_ = id; });
        refreshBody();
        std::size_t count = 0;
        onMain([&] { count = documents().size(); });
        debug("KB SELECT DONE", "project " + id + " \xE2\x80\x93 " + std::to_string(count) + " documents");
    });
}

void KnowledgeBaseManager::refreshStaleness() {
    launch([this] { refreshStalenessBody(); });
}

// Decides whether the index should be built again. An index without sections is not stale,
// whatever the model. With sections, another model makes it stale, and so does a format below 2 if
// a model was recorded: sections, the same model and format 1 give true, and the same with no
// recorded model gives false.
void KnowledgeBaseManager::refreshStalenessBody() {
    // The answers refuse an index of another model by the same comparison.
    bool recorded = false;
    bool otherModel = false;
    try {
        recorded = store_.indexedEmbeddingModel().has_value();
        otherModel = store_.indexedWithAnotherModel(currentEmbeddingModel());
    } catch (const std::exception&) {
        // The first call may have set recorded before the second one threw. Both are reset so that
        // half an answer does not count.
        recorded = otherModel = false;
    }
    int format = 1;
    try {
        format = store_.indexFormat();
    } catch (const std::exception&) {
        format = 1;
    }
    bool hasChunks = false;
    try {
        hasChunks = store_.hasAnyChunks();
    } catch (const std::exception&) {
        // Without knowing whether there are sections, no notice is shown, rather than one that may
        // be wrong.
        onMain([&] { indexIsStale.set(false); });
        return;
    }
    const bool stale = hasChunks && (otherModel || (recorded && format < 2));
    onMain([&] { indexIsStale.set(stale); });
}

// ---- Refresh ----

void KnowledgeBaseManager::refresh() {
    launch([this] { refreshBody(); });
}

// Runs the steps on the calling thread, so start() and selectProject() can go on with the lists in
// place. The bridge hears of it also after an early return from the steps.
void KnowledgeBaseManager::refreshBody() {
    try {
        refreshSteps();
    } catch (...) {
        // Every step handles its own failures; the bridge is told in any case.
    }
    onMain([&] { bridge().noteChanged(); });
}

// Runs on a background thread and enters the main executor in short steps, so that queries do not
// block it. If the list of stores or the current store's collections cannot be read, it sets
// lastError and stops there: the open scopes, the tags and the staleness then keep their former
// state.
void KnowledgeBaseManager::refreshSteps() {
    // 1. The store list.
    std::vector<KBProject> list;
    try {
        list = store_.listProjects();
    } catch (const std::exception& e) {
        const std::string text = std::string(e.what());
        onMain([&] { lastError.set(text); });
        return;
    }
    onMain([&] { projects.set(list); });

    // 2. Parent links.
    ladeParentProjectIdsBody();

    // 3. Recorded API requests per store.
    std::map<std::string, std::int64_t> counts;
    std::vector<std::string> ids;
    for (const auto& project : list) ids.push_back(project.id);
    // All stores together get an entry of their own beside those of the single stores.
    ids.emplace_back(RAGEngine::allProjectsID);
    for (const auto& id : ids) {
        try {
            // A count of zero gets no entry, so a store that is absent from the map either has no
            // requests or could not be read.
            const std::int64_t n = store_.countAPIRequests(id);
            if (n > 0) counts[id] = n;
        } catch (const std::exception&) {
            // That store is left out.
        }
    }
    onMain([&] { requestCounts.set(counts); });

    // 4. The plain stores for the maker's mail extension.
    nlohmann::json pairs = nlohmann::json::array();
    // Vault stores are left out, so that their names do not reach the settings group. Each entry
    // is a pair of id and name.
    for (const auto& project : list)
        if (!project.isVault) pairs.push_back(nlohmann::json::array({project.id, project.name}));
    try {
        with_.group->set("postwingProjects", pairs);
    } catch (const std::exception&) {
        // A suite that cannot be written is skipped.
    }

    // 5./6. The current store's collections.
    std::optional<std::string> current;
    // The current id is set on the main executor, so it is read there too. From here on the copy
    // counts: a store chosen later does not change which one this pass loads.
    onMain([&] { current = currentProjectId_; });
    ScopeRead read;
    std::shared_ptr<const ScopeData>& data = read.data;
    SharedList<KBDocument> currentDocuments;
    if (current) {
        try {
            read = readScopeData(*current);
        } catch (const std::exception& e) {
            const std::string text = std::string(e.what());
            onMain([&] { lastError.set(text); });
            return;
        }
        // The open scope of the store keeps its list when nothing in it changed: the manager
        // then shares that one rather than holding a second list of the same documents.
        SharedList<KBDocument> open;
        onMain([&] {
            if (auto it = scopes_.find(*current); it != scopes_.end())
                if (auto live = it->second.scope.lock(); live && live->loaded()) open = live->documents();
        });
        // Copied here, so that the main thread only takes the lists over.
        ScopeData shown = *data;
        // Compared here on the background thread, because going through each row of a large store
        // would hold up the main thread.
        if (!open.empty() && (open.sameAs(shown.documents) || sameRecords(open.list(), shown.documents.list())))
            shown.documents = open;
        currentDocuments = shown.documents;
        auto present = withoutMissing(shown.documents);
        // With ten documents of which one is missing, present has nine and whole is false.
        // listReadAt then does not offer the manager's list to a scope, which has to show all ten.
        const bool whole = present.size() == shown.documents.size();
        // The list and currentRead_ change in one step, so that nobody on the main executor meets
        // a list next to the mark of another read. When something was written meanwhile,
        // currentRead_ stays empty and the list is not reused.
        onMain([&] {
            documents.set(std::move(present));
            currentRead_.reset();
            if (read.unchangedAt) currentRead_ = CurrentRead{*current, read.unchangedAt, whole};
            qaPairs.set(std::move(shown.qaPairs));
            folders.set(std::move(shown.folders));
            tagsByDoc.set(std::move(shown.tagsByDoc));
            fieldDefs.set(std::move(shown.fieldDefs));
            smartSearches.set(std::move(shown.smartSearches));
        });
        auto all = orEmpty<std::vector<KBSmartSearch>>([&] { return store_.listAllSmartSearches(); });
        onMain([&] {
            allSmartSearches.set(std::move(all));
            fieldValuesByDoc.set(std::move(shown.fieldValuesByDoc));
            notesByDoc.set(std::move(shown.notesByDoc));
            deadlinesByDoc.set(std::move(shown.deadlinesByDoc));
            versionCountsByDoc.set(std::move(shown.versionCountsByDoc));
        });
    } else {
        // With no store chosen the lists are emptied, or those of the store shown before would
        // remain.
        onMain([&] {
            documents.set({});
            currentRead_.reset();
            qaPairs.set({});
            folders.set({});
            smartSearches.set({});
        });
        auto all = orEmpty<std::vector<KBSmartSearch>>([&] { return store_.listAllSmartSearches(); });
        onMain([&] {
            allSmartSearches.set(all);
            fieldDefs.set({});
            fieldValuesByDoc.set({});
            tagsByDoc.set({});
            notesByDoc.set({});
            deadlinesByDoc.set({});
            versionCountsByDoc.set({});
        });
    }

    // 7. Every live scope; the current store's data is reused, not loaded again.
    std::vector<std::pair<std::string, WeakScope>> entries;
    // A copy of the map, since scopes may be opened or dropped on the main executor while the loop
    // reads from the store. Its weak pointers do not keep a closed scope alive.
    onMain([&] { entries.assign(scopes_.begin(), scopes_.end()); });
    for (const auto& [id, entry] : entries) {
        std::shared_ptr<ProjectScope> live;
        onMain([&, &id = id, &entry = entry] {
            live = entry.scope.lock();
            if (!live) {
                // The entry is looked up again, because a new scope may have been opened under the
                // same id since the copy was made. Such a one is not expired and stays; scope()
                // has already started its load.
                auto it = scopes_.find(id);
                if (it != scopes_.end() && it->second.scope.expired()) scopes_.erase(it);
            }
        });
        if (!live) continue;
        std::optional<ScopeData> own;
        std::shared_ptr<const ReadMark> readAt;
        // data is still complete, as the lists published above were moved out of a copy.
        // currentDocuments replaces its list so that scope and manager share one, with the missing
        // files still in it.
        if (data && current && id == *current) {
            own = *data;
            own->documents = currentDocuments;
            readAt = read.unchangedAt;
        } else {
            try {
                auto other = readScopeData(id);
                own = *other.data;
                readAt = std::move(other.unchangedAt);
            } catch (const std::exception&) {
                // A scope whose read failed is left as it is: it keeps showing its last state
                // instead of turning empty.
                own.reset();
            }
        }
        onMain([&, &id = id] {
            if (own) {
                apply(*own, *live);
                noteRead(id, *live, readAt);
            }
            // Let go inside the step, because this may be the last reference and the scope should
            // then end on the main executor.
            live.reset();
        });
    }

    // 8. Tags and the readings that failed, also in an earlier run; 9. staleness.
    auto allTags = orEmpty<std::vector<KBTag>>([&] { return store_.listTags(); });
    auto failed = orEmpty<std::map<std::string, std::string>>([&] { return store_.readFailures(std::nullopt); });
    onMain([&] {
        tags.set(allTags);
        if (failed != readingFailures()) readingFailures.set(std::move(failed));
    });
    refreshStalenessBody();
}

void KnowledgeBaseManager::ladeParentProjectIds() {
    launch([this] { ladeParentProjectIdsBody(); });
}

// If the links cannot be read, an empty map is published, and parentProjectNames() then finds no
// parents until the next load.
void KnowledgeBaseManager::ladeParentProjectIdsBody() {
    auto links = orEmpty<std::map<std::string, std::vector<std::string>>>([&] { return store_.allParentProjectIds(); });
    onMain([&] { parentIdsByProject.set(links); });
}

// Names follow the order of the stored links. A parent that is not in the published list of stores
// is left out, so the result can be shorter than the number of links.
std::vector<std::string> KnowledgeBaseManager::parentProjectNames(const std::string& projectId) const {
    std::map<std::string, std::string> names;
    for (const auto& project : projects()) names.emplace(project.id, project.name);
    std::vector<std::string> result;
    auto it = parentIdsByProject().find(projectId);
    if (it == parentIdsByProject().end()) return result;
    for (const auto& parent : it->second) {
        auto name = names.find(parent);
        if (name != names.end()) result.push_back(name->second);
    }
    return result;
}

// ---- Store settings and smart folders ----

void KnowledgeBaseManager::reloadProjectList() {
    try {
        auto list = store_.listProjects();
        onMain([&] { projects.set(list); });
    } catch (const std::exception&) {
        // Sets the list to what it already holds, so that views are told to draw again and a
        // control the user has moved falls back to the stored value.
        onMain([&] { projects.set(projects()); });
    }
}

// The callback runs on the main executor after the list was read again, so it already finds the
// stored value there. It gets nothing on success and the error's text on failure, and may be left
// empty.
void KnowledgeBaseManager::setProjectAPILogEnabled(const std::string& id, bool enabled, Written written) {
    write([this, id, enabled, written = std::move(written)] {
        std::optional<std::string> failure;
        try {
            store_.setProjectAPILogEnabled(id, enabled);
        } catch (const std::exception& e) {
            // The re-read list shows the old value.
            failure = e.what();
        }
        reloadProjectList();
        if (written) onMain([&] { written(failure); });
    });
}

// Takes no callback: a failed change shows itself only by the store keeping its former state in
// the list.
void KnowledgeBaseManager::setProjectArchived(const std::string& id, bool archived) {
    write([this, id, archived] {
        try {
            store_.setProjectArchived(id, archived);
        } catch (const std::exception&) {
            // The re-read list shows the old value.
        }
        reloadProjectList();
    });
}

// Goes through the same steps as the API log switch above: write, read the list again, then
// report. The list is read again on failure too.
void KnowledgeBaseManager::setProjectCustomPrompt(const std::string& id, const std::string& prompt, Written written) {
    write([this, id, prompt, written = std::move(written)] {
        std::optional<std::string> failure;
        try {
            store_.setProjectCustomPrompt(id, prompt);
        } catch (const std::exception& e) {
            // The re-read list shows the old value.
            failure = e.what();
        }
        reloadProjectList();
        if (written) onMain([&] { written(failure); });
    });
}

void KnowledgeBaseManager::setProjectSearchHint(const std::string& id, const std::string& hint, Written written) {
    write([this, id, hint, written = std::move(written)] {
        std::optional<std::string> failure;
        try {
            store_.setProjectSearchHint(id, hint);
        } catch (const std::exception& e) {
            // The re-read list shows the old value.
            failure = e.what();
        }
        reloadProjectList();
        if (written) onMain([&] { written(failure); });
    });
}

std::vector<SmartScopeHit> KnowledgeBaseManager::smartScopeHits(const std::string& query,
                                                                const std::string& projectId) {
    const auto node = SmartQueryParser::parse(query);
    // A query that cannot be parsed gives no hits, and so does a store that cannot be read; the
    // caller cannot tell either from a search that found nothing.
    if (!node) return {};
    auto hits = orEmpty<std::vector<SmartScopeHit>>([&] { return store_.smartScope(*node, filterId(projectId)); });
    debug("KB SMARTSCOPE", query + ": " + std::to_string(hits.size()) + " documents");
    return hits;
}

// ---- Document text ----

std::string KnowledgeBaseManager::embeddingText(const std::string& filename, KBSourceType sourceType,
                                                const std::string& text) {
    // Only documents get their name put in front, so that a section can also be found by words
    // that stand just in the file name: "Lease 2021.pdf" with the text "Rent" gives "Lease 2021",
    // a line break and "Rent".
    if (sourceType != KBSourceType::document) return text;
    const std::string base = baseName(filename);
    return base.empty() ? text : base + "\n" + text;
}

// Puts the text together again from the stored sections, in the order the store returns them.
// Neighbouring sections may repeat each other's edge, and appendDeduplicatingOverlap joins them
// without the repetition. A failed read gives an empty text.
std::string KnowledgeBaseManager::documentText(const std::string& docId) {
    std::vector<KBChunkPreview> previews;
    try {
        previews = store_.chunkPreviews(docId);
    } catch (const std::exception&) {
        return {};
    }
    // Empty until the first section that counts, which is moved in whole, as there is nothing
    // before it to overlap with. Sections with a negative seq are passed over.
    std::optional<std::string> text;
    for (auto& preview : previews) {
        if (preview.seq < 0) continue;
        if (text)
            appendDeduplicatingOverlap(*text, preview.text);
        else
            text = std::move(preview.text);
    }
    return text.value_or("");
}

// ---- Openable files ----

std::optional<fs::path> KnowledgeBaseManager::openableStoredFile(const std::string& docId,
                                                                 const std::optional<std::string>& projectId) {
    // A plain copy is preferred, as it needs no key. For an encrypted one the owning store has to
    // be known, since the key is kept by store. Without an owner or a key, as for a document that
    // is not in the current list, nothing is returned.
    StoredFiles& area = files();
    if (auto plain = area.storedFile(docId, false)) return plain;
    const auto sealed = area.storedFile(docId, true);
    if (!sealed) return std::nullopt;
    std::optional<std::string> owner = projectId;
    if (!owner)
        onMain([&] {
            for (const auto& document : documents())
                if (document.id == docId) owner = document.projectId;
        });
    if (!owner) return std::nullopt;
    const auto key = vault().key(*owner);
    if (!key) return std::nullopt;
    return area.vaultPreview(*sealed, *key, *owner);
}

std::optional<std::string> KnowledgeBaseManager::openableStoredExtension(const std::string& docId,
                                                                         const std::optional<std::string>& projectId) {
    // Answers from the file name alone, without decrypting anything. It reads the published
    // documents without onMain, unlike openableStoredFile, so it has to be called on the main
    // thread.
    StoredFiles& area = files();
    auto extensionOf = [](std::string name) {
        // "x.PDF.enc" gives "pdf". A name without a dot gives an empty string, which differs from
        // the missing value returned when there is no file that could be opened.
        if (name.ends_with(".enc")) name.resize(name.size() - 4);
        const auto dot = name.rfind('.');
        std::string extension = dot == std::string::npos ? std::string() : name.substr(dot + 1);
        extension = textFolding::asciiLowercased(extension);
        return extension;
    };
    if (auto plain = area.storedFile(docId, false)) return extensionOf(plain->filename().string());
    const auto sealed = area.storedFile(docId, true);
    if (!sealed) return std::nullopt;
    std::optional<std::string> owner = projectId;
    if (!owner)
        for (const auto& document : documents())
            if (document.id == docId) owner = document.projectId;
    // A locked vault gives no extension, in line with openableStoredFile, which returns no file
    // when there is no key.
    if (!owner || !vault().isUnlocked(*owner)) return std::nullopt;
    return extensionOf(sealed->filename().string());
}

std::optional<fs::path> KnowledgeBaseManager::fileURL(const std::string& docId) {
    std::optional<KBDocument> found;
    onMain([&] {
        for (const auto& document : documents())
            if (document.id == docId) found = document;
    });
    // The published list covers the current store without its missing files, so a document of
    // another store is looked for in the database, across all stores. If that fails or finds
    // nothing, the stored copy is still tried by id alone.
    if (!found) {
        try {
            for (auto& document : store_.listDocuments(std::nullopt, KBSourceType::document))
                if (document.id == docId) {
                    found = std::move(document);
                    break;
                }
        } catch (const std::exception&) {
            found.reset();
        }
    }
    if (!found) return openableStoredFile(docId, std::nullopt);
    return readableFile(*found);
}

// The file the document's record points to comes first; the stored copy, decrypted if need be, is
// the second choice.
std::optional<fs::path> KnowledgeBaseManager::readableFile(const KBDocument& document) {
    if (auto own = StoredFiles::fileOnDisk(document)) return own;
    return openableStoredFile(document.id, document.projectId);
}

// The key and the fetching of the file are handed over as callbacks, so that versionPreview
// decides whether and when it needs them. Both refer to locals of this call and may not be kept
// beyond it.
std::optional<fs::path> KnowledgeBaseManager::previewFile(const KBDocumentVersion& version,
                                                          const KBDocument& document) {
    return files().versionPreview(
        version, document, [&] { return vault().key(document.projectId); },
        [&] {
            const std::string ext = StoredFiles::versionExtension(version, document);
            std::exception_ptr failure;
            // The fetch has to run on the main executor. An error is caught there and thrown again
            // below on the calling thread, so that it reaches versionPreview instead of leaving a
            // step of the executor.
            onMain([&] {
                try {
                    sync().fetchVersionFile(version.id, document.id, document.projectId, ext);
                } catch (...) {
                    failure = std::current_exception();
                }
            });
            if (failure) std::rethrow_exception(failure);
        });
}

void KnowledgeBaseManager::removePreviewFolders() {
    files().removePreviewFolders();
}

void KnowledgeBaseManager::removeDecryptedCopies(const std::string& projectId) {
    files().removeDecryptedCopies(projectId);
}

}  // namespace kelvane
