// Recording of API requests: deciding, the open row, the four ways to finish it, the
// stop by the user, the replay of a session, and the texts of a row.
#include "Kelvane/api/APIRequestLog.h"

#include "Kelvane/chat/ChatStore.h"
#include "Kelvane/knowledge/StoredFiles.h"
#include "Kelvane/knowledge/VaultSession.h"
#include "Kelvane/models/AppSettings.h"
#include "Kelvane/shelllib/DebugLog.h"
#include "KelvaneCore/services/Executors.h"
#include "KelvaneCore/services/LLMProvider.h"
#include "KelvaneCore/services/NotificationCenter.h"
#include "KelvaneCore/services/SettingsKeys.h"
#include "KelvaneCore/services/SettingsStore.h"
#include "KelvaneCore/store/KnowledgeBaseStore.h"

#include <condition_variable>
#include <mutex>
#include <unordered_set>

namespace kelvane {
namespace {

// Guards the object behind installed(). It is held only to replace or copy that object, not while
// the stores are used.
std::mutex environmentMutex;

// Ids of running requests whose client has gone; an id goes with its finish.
struct ReadersGone {
    // Guards `ids`: the mark is set by readerLeft and taken by a finish, which may run on
    // different threads.
    std::mutex mutex;
    std::unordered_set<std::string> ids;
    static constexpr std::size_t bound = 257;  // entries whose finish never came are forgotten
};
// Allocated once and deliberately not destroyed, so it stays usable for threads that still run
// while the process exits.
ReadersGone& readersGone() {
    static auto* gone = new ReadersGone;
    return *gone;
}
// Looks up and removes in one step under the lock, so two finishes cannot both take the same mark.
bool takeReaderGone(const std::string& id) {
    auto& gone = readersGone();
    std::lock_guard lock(gone.mutex);
    return gone.ids.erase(id) > 0;
}
// Callers must hold environmentMutex, since this hands out the shared object itself.
APIRequestLog::Environment& installed() {
    static auto* environment = new APIRequestLog::Environment;
    return *environment;
}

// True when the full length has passed, false when a stop was requested. The predicate is
// constantly false, so a spurious wake-up does not end the wait early; only the time or the stop
// token does.
bool sleepSteady(std::chrono::steady_clock::duration length, std::stop_token stop) {
    std::mutex mutex;
    std::condition_variable_any woken;
    std::unique_lock lock(mutex);
    // The steady clock does not jump with the wall clock.
    woken.wait_for(lock, stop, length, [] { return false; });
    return !stop.stop_requested();
}

// Returns before anything is deleted: the work is posted to the main executor.
void removeSharedRestChats() {
    MainExecutor::shared().post([] {
        auto& chat = ChatStore::shared();
        // The ids are copied first, so that no session is deleted while the list of sessions is
        // being walked.
        std::vector<std::string> ids;
        for (const auto& session : chat.sessions())
            if (session.id.starts_with(APIRequestLog::restChatPrefix)) ids.push_back(session.id);
        for (const auto& id : ids) chat.deleteSession(id);
    });
}

// Cuts to whole milliseconds: 1999.9 ms gives 1999. The dates come from env.now, by default the
// system clock, so a clock set back in between gives a negative length.
std::int64_t elapsedMs(Date from, Date to) {
    return std::chrono::duration_cast<std::chrono::milliseconds>(to - from).count();
}

void post(const APIRequestLog::Environment& env, const std::string& projectId) {
    env.notifications->post(APIRequestLog::requestLoggedNotification, projectId);
}

// A failed read counts as "no row".
std::optional<APIRequestRecord> storedRow(const APIRequestLog::Environment& env, const std::string& id) {
    try {
        return env.store->apiRequest(id);
    } catch (const std::exception&) {
        return std::nullopt;
    }
}

// Fills only what is known at the start; answer, status and counts keep their defaults until a
// finish sets them. For an opened entry the question is already empty here.
APIRequestRecord recordOf(const APIRequestLog::Entry& entry) {
    APIRequestRecord r;
    r.id = entry.id;
    r.projectId = entry.projectId;
    r.session = entry.session;
    r.client = entry.client;
    r.endpoint = entry.endpoint;
    r.question = entry.question;
    r.system = entry.system;
    r.createdAt = entry.started;
    return r;
}

// Steps shared by every finish: leave a stopped row alone (unless this is the stop),
// write, report a failure, post either way.
void writeFinished(const APIRequestLog::Environment& env, APIRequestRecord record, bool overwriteStopped, bool opened) {
    // Drops the mark even though its result is not needed. The failing finish has taken it before;
    // for the other finishes it would otherwise stay in the set.
    takeReaderGone(record.id);  // a success is recorded as it is
    // Only the row's status is read: the whole row would hold its long question once more.
    std::optional<std::int64_t> stored;
    try {
        // `opened` tells two kinds of missing row apart: one that was written and has since been
        // cleared, which must not come back, and one whose opening failed, which is written now
        // for the first time.
        stored = env.store->apiRequestStatus(record.id);
        // A row written at the start and gone now was cleared meanwhile: it stays gone.
        if (opened && !stored) return;
    } catch (const std::exception&) {
        // A failed read counts as no row, and the row is written.
    }
    // The request's own finish can arrive after the user's stop: the row then already carries
    // stoppedStatus and keeps the stop text instead of a late answer.
    if (!overwriteStopped && stored && *stored == APIRequestLog::stoppedStatus) return;
    // An answer drawn from a vault stays out of a plain row: the status, the counts and the
    // question (the client's own) remain.
    if (record.status == 200 && requestlogfiles::answerMayHoldVaultText(*env.store, record.projectId)) {
        // Must happen before the write. Both go, because the trace is stored next to the answer;
        // texts of failed requests are not touched.
        record.answer.reset();
        record.traceJSON.reset();
    }
    // Counts from the entry's start, so it covers the whole request and not just the model call.
    record.durationMs = elapsedMs(record.createdAt, env.now());
    // Read again at the finish: if the provider setting changed during the request, the row names
    // the later one.
    record.model = APIRequestLog::modellbezeichnung();
    try {
        APIRequestLog::removeFilesLater(env.store->addAPIRequest(record));
    } catch (const std::exception& e) {
        // A failed write goes to the debug log and no further, so recording cannot make the
        // request itself fail.
        env.debugLog->append("API-LOG", std::string("recording the request failed: ") + e.what());
    }
    post(env, record.projectId);
}

}  // namespace

// Takes effect for later calls of environment(); work already running keeps its copy. The pointers
// passed in must therefore outlive that work.
void APIRequestLog::useEnvironment(Environment environment) {
    std::lock_guard lock(environmentMutex);
    installed() = std::move(environment);
}

// Returns a copy and fills the gaps only in it, so an environment that sets just `now` still gets
// the shared stores for the rest. The defaults are looked up after the lock is released, and the
// installed object stays as it was given.
APIRequestLog::Environment APIRequestLog::environment() {
    Environment env;
    {
        std::lock_guard lock(environmentMutex);
        env = installed();
    }
    if (!env.store) env.store = &KnowledgeBaseStore::shared();
    if (!env.settings) env.settings = &SettingsStore::standard();
    if (!env.debugLog) env.debugLog = &DebugLog::shared();
    if (!env.notifications) env.notifications = &NotificationCenter::shared();
    // Asks the vault session at the time of each call, so no key is held in the environment.
    if (!env.vaultKey) env.vaultKey = [](const std::string& id) { return VaultSession::shared().key(id); };
    if (!env.now) env.now = [] { return std::chrono::system_clock::now(); };
    if (!env.sleep) env.sleep = sleepSteady;
    if (!env.removeRestChats) env.removeRestChats = removeSharedRestChats;
    if (!env.files) env.files = &StoredFiles::shared();
    return env;
}

// On by default: a missing setting or one that is no Boolean counts as enabled, and only a stored
// false turns recording off.
bool APIRequestLog::allStoresEnabled() {
    auto value = environment().settings->object(SettingsKeys::apiLogAllStoresEnabled);
    return !(value && value->is_boolean() && !value->get<bool>());
}

// The id for all projects is decided by its own setting, without a project lookup. For any other
// id an unknown project or a failed read means that nothing is recorded.
bool APIRequestLog::isRecorded(const std::string& projectId) {
    if (projectId == RAGEngine::allProjectsID) return allStoresEnabled();
    try {
        auto project = environment().store->project(projectId);
        return project && project->apiLogEnabled;
    } catch (const std::exception&) {
        return false;
    }
}

// Fixes the id and the start time but writes nothing; the row appears with schreibeOffen or with
// the finish.
APIRequestLog::Entry APIRequestLog::makeEntry(const std::string& projectId, const std::string& endpoint,
                                              const std::optional<std::string>& session,
                                              const std::optional<std::string>& client, const std::string& question,
                                              const std::optional<std::string>& system) {
    return Entry{
        KnowledgeBaseStore::makeUUID(), projectId, endpoint, session, client, question, system, environment().now()};
}

// None means "not recorded". Each finish accepts it and returns at once, so callers can pass the
// result on unchecked.
std::optional<APIRequestLog::Entry> APIRequestLog::begin(const std::string& projectId, const std::string& endpoint,
                                                         const std::optional<std::string>& session,
                                                         const std::optional<std::string>& client,
                                                         const std::string& question,
                                                         const std::optional<std::string>& system) {
    if (!isRecorded(projectId)) return std::nullopt;
    Entry entry = makeEntry(projectId, endpoint, session, client, question, system);
    entry.opened = schreibeOffen(entry);
    // The open row holds the question, and finishing a row never writes its question again:
    // the entry need not hold a long one until then.
    if (entry.opened) std::string().swap(entry.question);
    return entry;
}

// The result becomes Entry::opened, so it may be true only when the row was really written. A
// failure leaves the request running and its finish tries the write again.
bool APIRequestLog::schreibeOffen(const Entry& entry) {
    auto env = environment();
    APIRequestRecord record = recordOf(entry);
    record.model = modellbezeichnung();
    try {
        removeFilesLater(env.store->addAPIRequest(record));
    } catch (const std::exception& e) {
        env.debugLog->append("API-LOG", std::string("offene Zeile nicht angelegt: ") + e.what());
        return false;
    }
    post(env, entry.projectId);
    return true;
}

// Takes the answer by value so that its text and trace, which can be large, are moved into the
// record and not copied.
void APIRequestLog::finish(const std::optional<Entry>& entry, RAGEngine::Answer answer) {
    if (!entry) return;
    APIRequestRecord record = recordOf(*entry);
    record.answer = std::move(answer.text);
    record.status = 200;
    if (answer.trace) {
        const auto& call = answer.trace->model;
        if (call.queueMs) record.queueMs = *call.queueMs;
        if (call.tokensIn) record.tokensIn = *call.tokensIn;
        if (call.tokensOut) record.tokensOut = *call.tokensOut;
        record.hits = static_cast<std::int64_t>(answer.trace->hits.size());
        // `call` refers into the trace and the trace is moved from here, so the counts and the
        // number of hits have to be read first.
        record.traceJSON = AnswerTrace::jsonStringOf(std::move(*answer.trace), false);
        answer.trace.reset();
    } else {
        // Without a trace the number of sources stands in for the hits.
        record.hits = static_cast<std::int64_t>(answer.sources.size());
    }
    writeFinished(environment(), std::move(record), false, entry->opened);
}

void APIRequestLog::finish(const std::optional<Entry>& entry, const std::string& text,
                           const std::vector<RAGSource>& sources) {
    if (!entry) return;
    APIRequestRecord record = recordOf(*entry);
    record.answer = text;
    record.status = 200;
    record.hits = static_cast<std::int64_t>(sources.size());
    writeFinished(environment(), std::move(record), false, entry->opened);
}

// Sets no hits, since a plain chat result has no sources. Queue time and tokens are written only
// where the provider reported them; the cost is passed on even when empty.
void APIRequestLog::finish(const std::optional<Entry>& entry, const CoreChatResult& result) {
    if (!entry) return;
    APIRequestRecord record = recordOf(*entry);
    record.answer = result.text;
    record.status = 200;
    if (result.queueMs) record.queueMs = *result.queueMs;
    if (result.tokensIn) record.tokensIn = *result.tokensIn;
    if (result.tokensOut) record.tokensOut = *result.tokensOut;
    record.costUSD = result.costUSD;
    writeFinished(environment(), std::move(record), false, entry->opened);
}

void APIRequestLog::finish(const std::optional<Entry>& entry, int status, const std::string& message,
                           std::optional<std::int64_t> tokensIn, std::optional<std::int64_t> tokensOut) {
    if (!entry) return;
    APIRequestRecord record = recordOf(*entry);
    // Only 200 keeps the message as it is; a 503 with "busy" is recorded as "Error 503: busy".
    record.answer = status == 200 ? message : errorText(status, message);
    record.status = status;
    // The mark is taken before the status is looked at, so it is used up either way. A failure
    // that does not come from the client's leaving keeps its own status and text.
    if (takeReaderGone(entry->id) && isLeavingsFailure(status)) {
        record.answer = std::string(readerLeftText);
        record.status = stoppedStatus;
    }
    record.tokensIn = tokensIn;
    record.tokensOut = tokensOut;
    // The flag looks at the status passed in, not at record.status: a row marked stopped just
    // because the client left does not overwrite one the user has stopped already.
    writeFinished(environment(), std::move(record), status == stoppedStatus, entry->opened);
}

void APIRequestLog::readerLeft(const std::string& id) {
    auto& gone = readersGone();
    std::lock_guard lock(gone.mutex);
    // Empties the whole set once it is full: with 257 ids waiting, the next call leaves only its
    // own. A request that loses its mark this way is recorded with its plain failure.
    if (gone.ids.size() >= ReadersGone::bound) gone.ids.clear();
    gone.ids.insert(id);
}

// Starts from the stored row because only the id is known, which also keeps the question. Without
// a row there is nothing to mark. The status written here is what makes a later writeFinished
// leave the row alone.
void APIRequestLog::markiereAbgebrochen(const std::string& id) {
    auto env = environment();
    auto stored = storedRow(env, id);
    if (!stored) return;
    APIRequestRecord record = *stored;
    record.answer = "Stopped by the user.";
    record.status = stoppedStatus;
    record.durationMs = elapsedMs(record.createdAt, env.now());
    record.model = modellbezeichnung();
    record.costUSD.reset();
    try {
        removeFilesLater(env.store->addAPIRequest(record));
    } catch (const std::exception& e) {
        env.debugLog->append("API-LOG", std::string("recording the request failed: ") + e.what());
    }
    post(env, record.projectId);
}

// Rebuilds a conversation from the log, one user and one assistant turn per usable row, in the
// order the store returns them. A failed read gives an empty history, so the request can go on
// without it.
std::vector<RAGEngine::HistoryTurn> APIRequestLog::recordedHistory(const std::string& projectId,
                                                                   const std::string& session) {
    std::vector<APIRequestRecord> records;
    try {
        records = environment().store->listAPIRequests(projectId, session, historyRequests);
    } catch (const std::exception&) {
        return {};
    }
    std::vector<RAGEngine::HistoryTurn> turns;
    for (const auto& r : records) {
        // Skips open and failed rows and those whose answer was withheld for a vault, so a
        // question does not appear without its reply. The limit applies before this test: rows of
        // 200, 500 and 200 give four turns.
        if (r.status != 200 || r.endpoint == "/draft-reply" || !r.answer || r.answer->empty()) continue;
        RAGEngine::HistoryTurn user;
        user.role = ChatRole::user;
        user.text = r.question;
        RAGEngine::HistoryTurn assistant;
        assistant.role = ChatRole::assistant;
        assistant.text = *r.answer;
        turns.push_back(std::move(user));
        turns.push_back(std::move(assistant));
    }
    return turns;
}

// Builds the label from the current settings, not from the request. The settings reference
// outlives the environment copy because that copy holds only a pointer.
std::string APIRequestLog::modellbezeichnung() {
    // The model names only: the provider keys in the secret store are never read for this.
    SettingsStore& settings = *environment().settings;
    const AppSettings defaults;
    auto text = [&](std::string_view key, const std::string& fallback) {
        // The fallback serves a missing key only; a model name stored as an empty string stays
        // empty.
        return settings.string(key).value_or(fallback);
    };
    // A missing or unknown provider name falls back to the default provider, so the switch gets a
    // valid value.
    LLMProvider provider =
        llmProviderFromRaw(settings.string(SettingsKeys::provider).value_or("")).value_or(defaults.provider);
    std::string model;
    switch (provider) {
        case LLMProvider::appleIntelligence: model = displayName(LLMProvider::appleIntelligence); break;
        case LLMProvider::localMLX: model = text(SettingsKeys::mlxModelID, defaults.mlxModelID); break;
        case LLMProvider::ollama: model = text(SettingsKeys::ollamaModel, defaults.ollamaModel); break;
        case LLMProvider::lmstudio: model = text(SettingsKeys::lmstudioModel, defaults.lmstudioModel); break;
        case LLMProvider::openrouter: model = text(SettingsKeys::openrouterModel, defaults.openrouterModel); break;
        case LLMProvider::openai: model = text(SettingsKeys::openaiModel, defaults.openaiModel); break;
        case LLMProvider::anthropic: model = text(SettingsKeys::anthropicModel, defaults.anthropicModel); break;
    }
    std::string label(rawValue(provider));
    // The bytes are a middle dot in UTF-8. An empty model name leaves the provider alone, without
    // a trailing separator.
    if (!model.empty()) label += " \xC2\xB7 " + model;
    return label;
}

std::string APIRequestLog::errorText(std::int64_t status, const std::string& message) {
    return "Error " + std::to_string(status) + ": " + message;
}

// A single draft is returned bare. Two become "**Draft 1**", its text, an empty line, then
// "**Draft 2**" and its text; no drafts give an empty text.
std::string APIRequestLog::draftsText(const std::vector<std::string>& drafts) {
    if (drafts.size() == 1) return drafts.front();
    std::string text;
    for (std::size_t i = 0; i < drafts.size(); ++i) {
        if (i > 0) text += "\n\n";
        text += "**Draft " + std::to_string(i + 1) + "**\n" + drafts[i];
    }
    return text;
}

}  // namespace kelvane
