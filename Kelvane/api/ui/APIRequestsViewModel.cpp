/*
 * Keeps what the user set and what was last loaded, and derives everything else on demand: rows,
 * counts and the selected record are computed again from `records_` and `filter_` at each call, so
 * nothing derived can go stale. Store work goes through KeyedTasks; the work closures capture
 * copies and the store pointer, not `this`, and only the result closures touch members. `records_`
 * is replaced in one place, the result of reload(), which a new store id, a logged request and a
 * finished clear all lead to. The constructor subscribes but does not load, so the first reload()
 * has to come from the owner.
 */
#include "Kelvane/api/ui/APIRequestsViewModel.h"

#include "KelvaneCore/services/Plural.h"
#include "Kelvane/api/APIRequestLog.h"
#include "Kelvane/api/AdminText.h"
#include "Kelvane/api/APIRequestsExport.h"
#include "Kelvane/api/APIServer.h"
#include "Kelvane/knowledge/KnowledgeBaseManager.h"
#include "KelvaneCore/services/Executors.h"
#include "KelvaneCore/services/NotificationCenter.h"
#include "KelvaneCore/services/SettingsKeys.h"
#include "KelvaneCore/services/SettingsStore.h"
#include "KelvaneCore/store/KnowledgeBaseStore.h"

#include <QPointer>

namespace kelvane {

// The empty Services makes the other constructor fill in each default; the time zone and the
// locale stay empty.
APIRequestsViewModel::APIRequestsViewModel(std::string projectId, QObject* parent)
    : APIRequestsViewModel(std::move(projectId), Services{}, parent) {}

APIRequestsViewModel::APIRequestsViewModel(std::string projectId, Services services, QObject* parent)
    : QObject(parent), projectId_(std::move(projectId)), services_(std::move(services)) {
    // Whatever the caller left empty is filled here, before anything uses it. The rest of the
    // class calls these services without testing them, so a new one needs its default here too.
    // The pointers are borrowed, not owned.
    if (!services_.store) services_.store = &KnowledgeBaseStore::shared();
    if (!services_.notifications) services_.notifications = &NotificationCenter::shared();
    if (!services_.reader) services_.reader = &ThreadPool::shared();
    if (!services_.now) services_.now = [] { return std::chrono::system_clock::now(); };
    // Asks the manager at each call, so a store list that changed later is seen.
    if (!services_.projects) services_.projects = [] { return KnowledgeBaseManager::shared().projects.get(); };
    if (!services_.allStoresEnabled) services_.allStoresEnabled = [] { return APIRequestLog::allStoresEnabled(); };
    if (!services_.heldOpen) services_.heldOpen = [] { return APIServer::openEntries(); };
    if (!services_.setAllStoresEnabled)
        services_.setAllStoresEnabled = [](bool on) {
            return SettingsStore::standard().set(SettingsKeys::apiLogAllStoresEnabled, on);
        };
    if (!services_.setProjectLogEnabled)
        services_.setProjectLogEnabled = [](const std::string& id, bool on, Services::Written written) {
            KnowledgeBaseManager::shared().setProjectAPILogEnabled(id, on, std::move(written));
        };
    if (!services_.observeRecording)
        services_.observeRecording = [](std::function<void()> changed) -> std::function<void()> {
            // The disconnect function returned below keeps these two signals by reference, so both
            // shared objects must still exist when the view model is destroyed.
            auto& projects = KnowledgeBaseManager::shared().projects.changed;
            auto& settings = SettingsStore::standard().changed;
            auto a = projects.connect([changed] { changed(); });
            auto b = settings.connect([changed](const std::string& key) {
                // The settings signal reports the key that changed; without this test the tab
                // would be told of changes to unrelated settings.
                if (key == SettingsKeys::apiLogAllStoresEnabled) changed();
            });
            return [&projects, &settings, a, b] {
                projects.disconnect(a);
                settings.disconnect(b);
            };
        };
    // Built only now because each task takes the reader by reference, and that pointer may have
    // been null until its default was set. Loading, exporting, clearing and copying each have
    // their own task, so their keys never meet.
    task_ = std::make_unique<KeyedTask>(*services_.reader);
    exportTask_ = std::make_unique<KeyedTask>(*services_.reader);
    clearTask_ = std::make_unique<KeyedTask>(*services_.reader);
    copyTask_ = std::make_unique<KeyedTask>(*services_.reader);
    // The recording state is not stored here, so passing the signal on is enough: listeners ask
    // aufzeichnung() again.
    unobserve_ = services_.observeRecording([this] { Q_EMIT changed(); });
    watch_ = services_.notifications->observe(APIRequestLog::requestLoggedNotification,
                                              [this](const NotificationCenter::Object& object) {
                                                  // Compares with the id held when the notification
                                                  // arrives, so the subscription stays valid after
                                                  // setProjectId(). A notification without an object
                                                  // is ignored.
                                                  if (object && *object == projectId_) reload();
                                              });
}

// Both subscriptions captured `this` and have to end before the members go. `unobserve_` is tested
// because an injected observeRecording may return an empty function, and calling that would throw.
APIRequestsViewModel::~APIRequestsViewModel() {
    services_.notifications->remove(watch_);
    if (unobserve_) unobserve_();
}

// The change is announced before the load starts; until its result arrives, `records_` still holds
// the previous list. Filters and selection carry over.
void APIRequestsViewModel::setProjectId(std::string projectId) {
    if (projectId == projectId_) return;
    projectId_ = std::move(projectId);
    Q_EMIT changed();
    reload();
}

void APIRequestsViewModel::reload() {
    const bool markFirst = !aufgeraeumt_;
    // Set before the work is queued, so that a second reload() arriving while the first is still
    // running reads without marking.
    aufgeraeumt_ = true;
    KnowledgeBaseStore* store = services_.store;
    // A copy for the reader's thread: `projectId_` may change on the main executor while the work
    // runs.
    const std::string projectId = projectId_;
    // Open rows of a request this process is still answering are not stale.
    std::set<std::string> heldOpen = markFirst ? services_.heldOpen() : std::set<std::string>{};
    // The counter gives each load a key of its own ("1", "2", …), even when the same store is read
    // twice.
    task_->run(
        std::to_string(++loads_),
        [store, projectId, markFirst, heldOpen = std::move(heldOpen)] {
            if (markFirst) {
                try {
                    store->markStaleAPIRequestsAborted(projectId, heldOpen);
                } catch (const std::exception&) {
                    // A locked vault cannot be marked; the list is still read.
                }
            }
            try {
                return store->listAPIRequests(projectId, APIRequestsRules::listLimit);
            } catch (const std::exception&) {
                // A failed read ends like an empty store: this list replaces `records_` and
                // `loaded_` becomes true, so a view cannot tell the two apart by them.
                return std::vector<APIRequestRecord>{};
            }
        },
        [this](std::vector<APIRequestRecord> records) {
            records_ = std::move(records);
            loaded_ = true;
            Q_EMIT changed();
        });
}

// Like the setters below, returns silently on an equal value, so a control that writes the shown
// value back while handling `changed` does not start a loop. Filtering works on the loaded records
// and needs no reload.
void APIRequestsViewModel::setSearch(std::string text) {
    if (text == filter_.search) return;
    filter_.search = std::move(text);
    Q_EMIT changed();
}

void APIRequestsViewModel::setEndpoint(std::string endpoint) {
    if (endpoint == filter_.endpoint) return;
    filter_.endpoint = std::move(endpoint);
    Q_EMIT changed();
}

void APIRequestsViewModel::setPeriod(Period period) {
    if (period == filter_.period) return;
    filter_.period = period;
    Q_EMIT changed();
}

void APIRequestsViewModel::setErrorsOnly(bool on) {
    if (on == filter_.errorsOnly) return;
    filter_.errorsOnly = on;
    Q_EMIT changed();
}

void APIRequestsViewModel::setGroupBySession(bool on) {
    if (on == groupBySession_) return;
    groupBySession_ = on;
    Q_EMIT changed();
}

void APIRequestsViewModel::setEinzelReiter(Einzelreiter tab) {
    if (tab == einzelReiter_) return;
    einzelReiter_ = tab;
    Q_EMIT changed();
}

// The ids are not compared with `records_`; gewaehlt() and traceRecord() cope with those that
// match no record.
void APIRequestsViewModel::setSelection(std::set<std::string> ids) {
    if (ids == selection_) return;
    selection_ = std::move(ids);
    Q_EMIT changed();
}

void APIRequestsViewModel::setExportNote(std::optional<std::string> note) {
    if (note == exportNote_) return;
    exportNote_ = std::move(note);
    Q_EMIT changed();
}

// Only holds the flag. clearAll() does not look at it, so asking first is up to the caller.
void APIRequestsViewModel::setConfirmClear(bool on) {
    if (on == confirmClear_) return;
    confirmClear_ = on;
    Q_EMIT changed();
}

bool APIRequestsViewModel::aufzeichnung() const {
    return APIRequestsRules::aufzeichnung(projectId_, services_.allStoresEnabled(), services_.projects());
}

// Takes the time at each call, so with a period set the result can change as time passes, without
// a `changed` signal. Each call filters the whole list and returns copies; a caller that needs the
// result several times should keep it.
std::vector<APIRequestRecord> APIRequestsViewModel::filtered() const {
    return APIRequestsRules::filtered(records_, filter_, services_.now(), services_.timeZoneId, services_.locale);
}

std::vector<APIRequestsViewModel::Row> APIRequestsViewModel::rows() const {
    return APIRequestsRules::rows(filtered(), groupBySession_, services_.locale);
}

APIRequestsViewModel::Row APIRequestsViewModel::row(const APIRequestRecord& record) const {
    return APIRequestsRules::row(record, services_.locale);
}

// Searches `records_` rather than filtered(), so a selected request stays available when a filter
// hides its row. The result is a copy and outlives the next reload.
std::optional<APIRequestRecord> APIRequestsViewModel::gewaehlt() const {
    if (selection_.size() != 1) return std::nullopt;
    for (const auto& record : records_)
        if (record.id == *selection_.begin()) return record;
    return std::nullopt;
}

std::string APIRequestsViewModel::betrag(double usd) const {
    return APIRequestsRules::betrag(usd, services_.locale);
}

std::string APIRequestsViewModel::aufzeichnungsHinweis() const {
    if (projectId_ == RAGEngine::allProjectsID)
        return "Document processing, and requests that address all knowledge stores at once or none (/prompt, "
               "model kelvane/none). Requests to one knowledge store are listed under that store.";
    return "Requests to this knowledge store through the local API (/ask, /v1/chat/completions, /draft-reply).";
}

// The total is the number of loaded records, which reload() limits to `listLimit`, not the number
// in the store.
std::string APIRequestsViewModel::countLine() const {
    return std::to_string(filtered().size()) + " of " +
           counted(static_cast<long long>(records_.size()), "request", "requests");
}

// Counts within filtered(), as fehlerAnzahl() does, so both numbers follow the search and the
// other filters.
std::size_t APIRequestsViewModel::laufendAnzahl() const {
    std::size_t n = 0;
    for (const auto& r : filtered())
        if (r.status == 0) ++n;
    return n;
}

std::size_t APIRequestsViewModel::fehlerAnzahl() const {
    std::size_t n = 0;
    for (const auto& r : filtered())
        if (APIRequestsRules::isError(r.status)) ++n;
    return n;
}

bool APIRequestsViewModel::selectedHasTrace() const {
    auto record = gewaehlt();
    return record && record->hasTrace;
}

// A std::set is sorted, so the first id is the smallest, not the one clicked first: {"b", "a"}
// asks for "a". If that record has no trace the result is empty, even when "b" has one.
std::optional<APIRequestRecord> APIRequestsViewModel::traceRecord(const std::set<std::string>& ids) const {
    if (ids.empty()) return std::nullopt;
    for (const auto& record : records_)
        if (record.id == *ids.begin()) return record.hasTrace ? std::optional(record) : std::nullopt;
    return std::nullopt;
}

// Points into the map. A later successful switch for this store erases the entry, so the pointer
// must not be kept beyond the current use. Failures are held per store and show again when the tab
// returns to that store.
const std::string* APIRequestsViewModel::recordingFailure() const {
    auto it = recordingFailures_.find(projectId_);
    return it == recordingFailures_.end() ? nullptr : &it->second;
}

void APIRequestsViewModel::aufzeichnungUmschalten() {
    // Taken once, before anything is written: the way back below needs the former value, which is
    // `!on`.
    const bool on = !aufzeichnung();
    const std::string id = projectId_;
    if (id == RAGEngine::allProjectsID) {
        // The settings hold an unwritten value until the program ends: it is set back, so that
        // the switch shows what the next start reads.
        if (services_.setAllStoresEnabled(on))
            recordingWritten(id, std::nullopt);
        else {
            services_.setAllStoresEnabled(!on);
            recordingWritten(id, admintext::settingsFileNotWritten);
        }
        return;
    }
    // The answer may come after the view model is gone, hence the QPointer, or after the tab moved
    // to another store, hence the copied id, which files the failure under the store it belongs
    // to.
    services_.setProjectLogEnabled(id, on, [self = QPointer(this), id](const std::optional<std::string>& failure) {
        if (self) self->recordingWritten(id, failure);
    });
    Q_EMIT changed();
}

void APIRequestsViewModel::recordingWritten(const std::string& projectId, const std::optional<std::string>& failure) {
    if (failure)
        recordingFailures_[projectId] = APIRequestsRules::recordingNotSwitched(*failure);
    else
        recordingFailures_.erase(projectId);
    Q_EMIT changed();
}

// The ids are collected here, so the filter at the moment of the call decides what is exported,
// whatever the user changes while the file is being written.
void APIRequestsViewModel::exportJSON(const std::filesystem::path& target) {
    std::vector<std::string> ids;
    for (const auto& record : filtered()) ids.push_back(record.id);
    KnowledgeBaseStore* store = services_.store;
    exportTask_->run(
        std::to_string(++exports_),
        [store, ids = std::move(ids), target] {
            return APIRequestsExport::exportNote(APIRequestsExport::exportieren(*store, ids, target), target);
        },
        [this](std::string note) { setExportNote(std::move(note)); });
}

void APIRequestsViewModel::clearAll() {
    std::vector<std::string> ids;
    for (const auto& record : records_) ids.push_back(record.id);
    KnowledgeBaseStore* store = services_.store;
    const std::string projectId = projectId_;
    // The outcome is ignored on purpose of the flow: a reload follows either way, so the list
    // shows what the store now holds. It reads the store the tab is on by then.
    clearTask_->run(
        "clear", [store, projectId, ids = std::move(ids)] { return APIRequestsExport::clear(*store, projectId, ids); },
        [this](bool) { reload(); });
}

// `done` is not called when the read throws or the record is gone, so a caller must not wait for
// it.
void APIRequestsViewModel::copyJSON(const std::string& id, std::function<void(const std::string&)> done) {
    KnowledgeBaseStore* store = services_.store;
    copyTask_->run(
        id,
        [store, id]() -> std::optional<std::string> {
            std::optional<APIRequestRecord> record;
            try {
                record = store->apiRequest(id);
            } catch (const std::exception&) {
                return std::nullopt;
            }
            if (!record) return std::nullopt;
            return APIRequestsExport::copyText(APIRequestsExport::alsJSON(*record));
        },
        [done = std::move(done)](std::optional<std::string> text) {
            if (text) done(*text);
        });
}

}  // namespace kelvane
