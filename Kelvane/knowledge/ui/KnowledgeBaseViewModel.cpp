/*
 * Keeps one view of a knowledge store in step with its settings, the project's scope and requests
 * from elsewhere in the app, and turns changes into state updates and Qt signals. shown and
 * setArguments start the tasks that belong to the shown project, and hidden cancels most of them.
 * Slow work goes to tasks built on worker_, and their second step puts the result into state_. A
 * typed query passes through runSearch, a short wait, searchAfterWait and a worker before
 * finishSearch stores the hits. Work that can outlast the view checks the shared flag alive_
 * before touching members.
 */
#include "Kelvane/knowledge/ui/KnowledgeBaseViewModel.h"
#include "KelvaneCore/services/TextFolding.h"

#include "Kelvane/knowledge/ui/FieldFooterModel.h"
#include "Kelvane/knowledge/ui/FieldReadingRun.h"
#include "Kelvane/knowledge/ui/KnowledgeBaseDialogs.h"
#include "Kelvane/knowledge/ui/DeliveryStatus.h"

#include "KelvaneCore/services/TextEnds.h"
#include "platform/paths/BuiltInPlugins.h"
#include "Kelvane/knowledge/KnowledgeBaseManager.h"
#include "Kelvane/knowledge/StoredFiles.h"
#include "Kelvane/knowledge/browser/FolderTree.h"
#include "Kelvane/knowledge/browser/ProjectStatistics.h"
#include "Kelvane/knowledge/browser/SearchResults.h"
#include "Kelvane/knowledge/browser/WindowRules.h"
#include "Kelvane/api/APIServer.h"
#include "Kelvane/websharing/WebfreigabeStore.h"
#include "Kelvane/crawler/WebCrawler.h"
#include "Kelvane/folders/StoreFolderWatcher.h"
#include "Kelvane/localmodels/EmbeddingModels.h"
#include "Kelvane/shelllib/AppDelegate.h"
#include "Kelvane/shelllib/DebugLog.h"
#include "Kelvane/ui/DelayTimer.h"
#include "Kelvane/ui/PrivateDrag.h"
#include "Kelvane/windowstate/MainViewState.h"
#include "KelvaneCore/receipts/BelegdatenIndex.h"
#include "KelvaneCore/receipts/FeldsatzStore.h"
#include "KelvaneCore/answers/RAGEngine.h"
#include "KelvaneCore/services/CoreServices.h"
#include "KelvaneCore/services/Executors.h"
#include "KelvaneCore/services/FileSizeText.h"
#include "KelvaneCore/services/NotificationCenter.h"
#include "KelvaneCore/services/SettingsKeys.h"
#include "KelvaneCore/services/SettingsStore.h"
#include "KelvaneCore/store/KnowledgeBaseStore.h"

#include <algorithm>
#include <cctype>
#include <set>
#include <system_error>

namespace kelvane {

namespace {

// Excerpt hits a run lists; file-name hits come after them without a limit.
constexpr std::size_t maximumExcerptHits = 60;

// The sort keys sortKeyRaw accepts. A stored key that is absent here is read as "dateAdded", so a
// new sort order has to be added to this list before it can take effect.
constexpr const char* sortKeys[] = {"name", "dateAdded", "size",    "kind",     "created",   "modified",
                                    "tags", "deadline",  "project", "versions", "subfolder", "chunks"};

// One settings key with the value its binding falls back to.
struct SettingDefault {
    std::string key;
    nlohmann::json fallback;
};

// Every key the getters look up with bindings_.at has to be listed here, because at throws for a
// key it doesn't hold. The getters repeat these fallbacks for stored values of the wrong type, so
// a default changed here must be changed there too.
const std::vector<SettingDefault>& settingDefaults() {
    static const std::vector<SettingDefault> defaults{
        {"kbSortKey", "dateAdded"},
        {"kbSortAscending", false},
        {"kbIconSize", 104.0},
        {"kbShowInfoPanel", true},
        {"kbListColumns", "subfolder,added,chunks,size,kind"},
        {"kbBelegColumns", ""},
        {"kbSortBeleg", ""},
        {"apiServerWebEnabled", false},
        {"apiServerWebSharedProjects", ""},
        {std::string(SettingsKeys::apiServerEnabled), false},
        {std::string(SettingsKeys::apiServerPort), 8787},
        {std::string(SettingsKeys::apiServerAllowNetworkAccess), false},
    };
    return defaults;
}

// Numbers count as truth values as well: 1 gives true and 0.0 gives false. A string such as "true"
// is neither kind and gives the fallback.
bool asBool(const nlohmann::json& v, bool fallback) {
    if (v.is_boolean()) return v.get<bool>();
    if (v.is_number()) return v.get<double>() != 0;
    return fallback;
}

// Accepts whole and fractional JSON numbers; a number stored as text, such as "104", gives the
// fallback.
double asNumber(const nlohmann::json& v, double fallback) {
    if (v.is_number()) return v.get<double>();
    return fallback;
}

std::string asText(const nlohmann::json& v, const std::string& fallback) {
    if (v.is_string()) return v.get<std::string>();
    return fallback;
}

// Counts UTF-8 code points by skipping continuation bytes, whose top two bits are 10. "é" is the
// bytes C3 A9: C3 is counted, A9 & C0 is 80 and is skipped, so the result is 1. A letter followed
// by a separate combining accent counts as two.
std::size_t characterCount(const std::string& text) {
    std::size_t count = 0;
    for (unsigned char c : text)
        if ((c & 0xC0) != 0x80) ++count;
    return count;
}

}  // namespace

// Smart searches are compared by id alone, so the same smart folder with an edited query still
// counts as equal. setArguments relies on this to take over the new query without starting the
// whole view again.
bool KnowledgeBaseViewModel::Arguments::operator==(const Arguments& other) const {
    const auto smartId = [](const std::optional<KBSmartSearch>& s) { return s ? std::optional(s->id) : std::nullopt; };
    return projectId == other.projectId && mode == other.mode && smartId(smartSearch) == smartId(other.smartSearch);
}

const char* KnowledgeBaseViewModel::docRefType() {
    return PrivateDrag::mimeType;
}

std::string KnowledgeBaseViewModel::sizeFormatter(std::uint64_t bytes) {
    return fileSizeText(bytes);
}

// The worker, file store, search and delay timer can be handed in through services; where one is
// absent, a shared or own one takes its place. The scope has to be fetched before observeScope
// runs, and the dialogs and the field reading run are created before the hooks that lead to them.
KnowledgeBaseViewModel::KnowledgeBaseViewModel(Services services, Arguments arguments, QObject* parent)
    : QObject(parent),
      services_(services),
      worker_(services.worker ? *services.worker : ThreadPool::shared()),
      files_(services.files ? *services.files : StoredFiles::shared()),
      arguments_(std::move(arguments)),
      state_(FeldsatzStore::load(services.settings)),
      searchRun_(worker_),
      selectionTask_(worker_),
      smartFolderTask_(worker_),
      storedTask_(worker_),
      previewTask_(worker_),
      openHitTask_(worker_) {
    if (services_.postwingEmbedded) {
        postwing_ = *services_.postwingEmbedded;
    } else {
        // Asked once per process; later view models reuse the answer.
        static const bool embedded = platform::BuiltInPlugins::embedded("Postwing.appex");
        postwing_ = embedded;
    }
    // From here on services_.searchDelay is set, which runSearch and setArguments count on when
    // they use it without a check. ownDelay_ holds the timer for as long as the view model lives.
    if (!services_.searchDelay) {
        ownDelay_ = std::make_unique<QtDelayTimer>();
        services_.searchDelay = ownDelay_.get();
    }
    // A search that was handed in gets a deleter that does nothing, so it stays the property of
    // its owner, who must keep it alive while searches run. The shared pointer lets a running job
    // hold its own copy in either case.
    if (services_.search)
        search_ = std::shared_ptr<KnowledgeBaseSearch>(services_.search, [](KnowledgeBaseSearch*) {});
    else
        search_ = std::make_shared<StoreKnowledgeBaseSearch>(services_.manager.store());
    bindSettings();
    scope_ = services_.manager.scope(arguments_.projectId);
    observeScope();
    projectsWatch_ = ScopedConnection(services_.manager.projects.changed, [this] { Q_EMIT contentChanged(); });
    // A smart folder edited while it is shown: its stored query takes over at once.
    smartSearchesWatch_ = ScopedConnection(services_.manager.allSmartSearches.changed, [this] {
        // Unequal ids and unchanged entries are passed over. When an edit leaves the query alone,
        // smartFolderKey stays the same and smartFolderTask returns without asking the store
        // again.
        if (!arguments_.smartSearch) return;
        for (const auto& s : services_.manager.allSmartSearches()) {
            if (s.id != arguments_.smartSearch->id || s == *arguments_.smartSearch) continue;
            arguments_.smartSearch = s;
            Q_EMIT contentChanged();
            if (shown_) smartFolderTask();
            return;
        }
    });
    staleWatch_ = ScopedConnection(services_.manager.indexIsStale.changed, [this] { Q_EMIT formChanged(); });
    // rfind with start position 0 tests whether the key begins with "kbEmbedding". The form
    // depends on these settings because formSections offers the search hint for some embedding
    // models and not for others.
    settingsWatch_ = ScopedConnection(services_.settings.changed, [this](const std::string& key) {
        if (key.rfind("kbEmbedding", 0) == 0) Q_EMIT formChanged();
    });
    if (services_.windowState)
        pendingTabWatch_ = ScopedConnection(services_.windowState->pendingSubTabChanged, [this] {
            if (arguments_.mode == Mode::projectTabs && shown_) uebernehmeGewuenschtenReiter();
        });
    // This connection is made before dialogs_ exists, which is why followSelection checks that
    // pointer.
    connect(&state_, &KnowledgeBaseState::selectionChanged, this, &KnowledgeBaseViewModel::followSelection);
    auto& manager = services_.manager;
    pendingTagFilterWatch_ = ScopedConnection(manager.pendingTagFilter.changed, [this] {
        if (shown_) consumePendingTagFilter();
    });
    // The store of a request that is already waiting is remembered, so the watch below reacts to a
    // change of store and not to each signal. shown picks up the waiting request itself.
    seenPendingTabStore_ =
        manager.pendingProjectTab() ? std::optional(manager.pendingProjectTab()->projectId) : std::nullopt;
    pendingProjectTabWatch_ = ScopedConnection(manager.pendingProjectTab.changed, [this] {
        const auto& pending = services_.manager.pendingProjectTab();
        const auto store = pending ? std::optional(pending->projectId) : std::nullopt;
        if (store == seenPendingTabStore_) return;
        // Stored before the request is consumed, because consuming it clears the watched value.
        // That clearing brings the remembered store back to nullopt, so a second request for the
        // same store counts as a change again.
        seenPendingTabStore_ = store;
        if (shown_) consumePendingProjectTab();
    });
    previewObserver_ = services_.notifications.observe(
        AppNotifications::openDocumentPreview, [this, alive = alive_](const NotificationCenter::Object& object) {
            // The id is kept in the state first, since the document may not be listed yet.
            // openPendingPreviewIfPossible then opens it now or when the documents change.
            if (!*alive || !object || !windowGateOpen()) return;
            state_.updateSelection([&](auto& s) { s.pendingPreviewDocId = *object; });
            openPendingPreviewIfPossible();
        });
    auto changed = [this] { Q_EMIT servicesChanged(); };
    if (services_.apiServer) serviceWatches_.emplace_back(services_.apiServer->statusChanged, changed);
    if (services_.belegIndex) {
        serviceWatches_.emplace_back(services_.belegIndex->saetzeChanged, changed);
        serviceWatches_.emplace_back(services_.belegIndex->werteChanged, changed);
        serviceWatches_.emplace_back(services_.belegIndex->spaltenChanged, changed);
    }
    serviceWatches_.emplace_back(deliveries().changed, changed);
    // Both publish on the main executor, so the answers are read there.
    if (services_.folderWatcher) {
        // The starting value is taken without a signal, so the first missingCountChanged stands
        // for a real difference. The crawler's starting value below is taken for the same reason.
        seenMissing_ = missingCount();
        serviceWatches_.emplace_back(services_.folderWatcher->statusChanged, [this] { followFolderStatus(); });
    }
    if (services_.crawler) {
        seenCrawl_ = crawlProgress();
        serviceWatches_.emplace_back(services_.crawler->changed, [this] { followCrawler(); });
    }
    dialogs_ = std::make_unique<KnowledgeBaseDialogs>(*this, worker_);
    fieldReading_ = std::make_unique<FieldReadingRun>(*this);
    auto& hooks = dialogs_->hooks();
    // The dialogs start and stop field reading through these hooks and need no pointer to
    // fieldReading_ themselves.
    hooks.belegAuslesenStarten = [this](const std::vector<KBDocument>& d) { fieldReading_->starten(d, true); };
    hooks.stopBelegAuslesen = [this] { fieldReading_->stopRun(); };
    FieldFooterModel::installHooks(*this);
    // The dialogs pass an empty id for no choice; fieldReading_ expects nullopt for that.
    hooks.feldsatzZuordnen = [this](const std::string& id) {
        fieldReading_->feldsatzZuordnen(id.empty() ? std::nullopt : std::optional<std::string>(id));
    };
}

KnowledgeBaseViewModel::~KnowledgeBaseViewModel() {
    // The observer and the delay hold callbacks into this object, so both are taken down before
    // the members go.
    if (previewObserver_) services_.notifications.remove(*previewObserver_);
    if (services_.searchDelay) services_.searchDelay->stop();
    // Results still on their way find the state gone.
    if (state_.search().searchTask) state_.search().searchTask->cancel();
    *alive_ = false;
}

// Each setting gets its own binding, and all of them feed the one signal settingsChanged, so
// listeners have to read the values again instead of learning which one moved.
void KnowledgeBaseViewModel::bindSettings() {
    for (const auto& d : settingDefaults()) {
        auto binding = std::make_unique<SettingBinding>(services_.settings, d.key, d.fallback, this);
        connect(binding.get(), &SettingBinding::changed, this, &KnowledgeBaseViewModel::settingsChanged);
        bindings_[d.key] = std::move(binding);
    }
}

bool KnowledgeBaseViewModel::documentsLoading() const {
    return !scope_->loaded();
}

// Connects the watches to the current scope_, so it has to run again after scope_ is replaced.
// scopeGeneration_ goes up for a new scope and for changed documents, tags or deadlines, but not
// for Q&A pairs or folders.
void KnowledgeBaseViewModel::observeScope() {
    ++scopeGeneration_;
    scopeDataWatches_.clear();
    // Tags and deadlines raise the generation and emit nothing from here.
    for (Signal<>* signal : {&scope_->tagsByDoc.changed, &scope_->deadlinesByDoc.changed})
        scopeDataWatches_.emplace_back(*signal, [this] { ++scopeGeneration_; });
    loadedWatch_ = ScopedConnection(scope_->loaded.changed, [this] { Q_EMIT contentChanged(); });
    documentsWatch_ = ScopedConnection(scope_->documents.changed, [this] {
        ++scopeGeneration_;
        // Hits of removed documents go before contentChanged is emitted, so a listener that reads
        // the results meanwhile doesn't meet an id that is no longer listed.
        dropShownHitsOfGoneDocuments();
        Q_EMIT contentChanged();
        followFolderStatus();
        if (shown_) documentsChangedAfterShow();
    });
    // Search hits can be Q&A pairs, and their number is part of statisticsKey, so both the hits
    // and the figures have to follow this list.
    qaWatch_ = ScopedConnection(scope_->qaPairs.changed, [this] {
        dropShownHitsOfGoneDocuments();
        if (shown_) statisticsTask();
    });
    foldersWatch_ = ScopedConnection(scope_->folders.changed, [this] {
        // A folder path requested by the window may name folders that weren't loaded yet, so it is
        // tried again each time the folders change.
        if (shown_) applyPendingFolderPath();
        leaveGoneIconFolder();
    });
}

// Moves the view to another project, mode or smart folder. Old tasks and watches are dropped
// first, then the new scope is observed and the state reset, and signals come last so that
// listeners read the new content.
void KnowledgeBaseViewModel::setArguments(Arguments arguments) {
    if (arguments == arguments_) {
        arguments_.smartSearch = std::move(arguments.smartSearch);  // a newer query of the same folder
        if (shown_) smartFolderTask();
        return;
    }
    const bool wasShown = shown_;
    cancelKeyedTasks();
    // A wait begun for the old project would otherwise end after the switch and search the new
    // project for the old text.
    services_.searchDelay->stop();
    arguments_ = std::move(arguments);
    // The old scope may go with its last observer: leave its signals first.
    documentsWatch_.reset();
    qaWatch_.reset();
    foldersWatch_.reset();
    loadedWatch_.reset();
    scopeDataWatches_.clear();
    scope_ = services_.manager.scope(arguments_.projectId);
    observeScope();
    // Starting over is no change of the shown folder.
    seenIconFolder_.reset();
    seenColumnPath_.clear();
    seenSelectedFolder_.reset();
    state_.reset(FeldsatzStore::load(services_.settings));
    Q_EMIT argumentsChanged();
    Q_EMIT contentChanged();
    Q_EMIT formChanged();
    followFolderStatus();
    // A view that isn't shown starts nothing here; shown does it later.
    if (wasShown) startKeyedTasks();
    if (wasShown && arguments_.mode == Mode::projectTabs) {
        // The window's tab is taken over first, then the resulting tab is written back. The second
        // step matters when the window held no tab or one that can't be read.
        showReportedSubTab();
        reportSubTab();
    }
}

// ---- Observed folder watcher and crawler ----

int KnowledgeBaseViewModel::missingCount() const {
    // Without a folder watcher there is no status to compare with, so no file counts as missing.
    return services_.folderWatcher
               ? KBBrowser::missingCount(scope_->documents(), services_.folderWatcher->status(), arguments_.projectId)
               : 0;
}

KnowledgeBaseViewModel::CrawlProgress KnowledgeBaseViewModel::crawlProgress() const {
    if (!services_.crawler) return {};
    const auto p = services_.crawler->progress();
    return {p.isRunning, static_cast<long long>(p.indexedCount), static_cast<long long>(p.queuedCount)};
}

// The count depends on the documents, the watcher's status and the project, so this is called
// after a change of each of them. It emits only when the number differs from the last one seen.
void KnowledgeBaseViewModel::followFolderStatus() {
    const int now = missingCount();
    if (now == seenMissing_) return;
    seenMissing_ = now;
    Q_EMIT missingCountChanged();
}

void KnowledgeBaseViewModel::followCrawler() {
    // The crawler also announces each page it fetches; only what the line shows counts.
    const auto now = crawlProgress();
    if (now == seenCrawl_) return;
    seenCrawl_ = now;
    Q_EMIT crawlProgressChanged();
}

// ---- View settings ----

std::string KnowledgeBaseViewModel::sortKeyRaw() const {
    const std::string raw = asText(bindings_.at("kbSortKey")->value(), "dateAdded");
    for (const char* k : sortKeys)
        if (raw == k) return raw;
    return "dateAdded";
}
bool KnowledgeBaseViewModel::sortAscending() const {
    return asBool(bindings_.at("kbSortAscending")->value(), false);
}
double KnowledgeBaseViewModel::iconSize() const {
    return asNumber(bindings_.at("kbIconSize")->value(), 104);
}
bool KnowledgeBaseViewModel::showInfoPanel() const {
    return asBool(bindings_.at("kbShowInfoPanel")->value(), true);
}
std::string KnowledgeBaseViewModel::listColumnsRaw() const {
    return asText(bindings_.at("kbListColumns")->value(), "subfolder,added,chunks,size,kind");
}
std::string KnowledgeBaseViewModel::belegColumnsRaw() const {
    return asText(bindings_.at("kbBelegColumns")->value(), "");
}
std::string KnowledgeBaseViewModel::sortBelegKey() const {
    return asText(bindings_.at("kbSortBeleg")->value(), "");
}
bool KnowledgeBaseViewModel::webAktiv() const {
    return asBool(bindings_.at("apiServerWebEnabled")->value(), false);
}
std::string KnowledgeBaseViewModel::webFreigabenJSON() const {
    return asText(bindings_.at("apiServerWebSharedProjects")->value(), "");
}
bool KnowledgeBaseViewModel::webServerAn() const {
    return asBool(bindings_.at(std::string(SettingsKeys::apiServerEnabled))->value(), false);
}
// The cast drops a fraction: a stored 8787.5 gives 8787. A port stored as text gives the default.
int KnowledgeBaseViewModel::webServerPort() const {
    return static_cast<int>(asNumber(bindings_.at(std::string(SettingsKeys::apiServerPort))->value(), 8787));
}
bool KnowledgeBaseViewModel::webServerImNetz() const {
    return asBool(bindings_.at(std::string(SettingsKeys::apiServerAllowNetworkAccess))->value(), false);
}
// This setter and those below write to the settings store, while the getters read the bindings. A
// new setting therefore needs an entry in settingDefaults as well as its pair of methods.
void KnowledgeBaseViewModel::setSortKeyRaw(const std::string& value) {
    services_.settings.set("kbSortKey", value);
}
void KnowledgeBaseViewModel::setSortAscending(bool value) {
    services_.settings.set("kbSortAscending", value);
}
void KnowledgeBaseViewModel::setIconSize(double value) {
    services_.settings.set("kbIconSize", value);
}
void KnowledgeBaseViewModel::setShowInfoPanel(bool value) {
    services_.settings.set("kbShowInfoPanel", value);
}
void KnowledgeBaseViewModel::setListColumnsRaw(const std::string& value) {
    services_.settings.set("kbListColumns", value);
}
void KnowledgeBaseViewModel::setBelegColumnsRaw(const std::string& value) {
    services_.settings.set("kbBelegColumns", value);
}
void KnowledgeBaseViewModel::setSortBelegKey(const std::string& value) {
    services_.settings.set("kbSortBeleg", value);
}
void KnowledgeBaseViewModel::setWebAktiv(bool value) {
    services_.settings.set("apiServerWebEnabled", value);
}
void KnowledgeBaseViewModel::setWebFreigabenJSON(const std::string& value) {
    services_.settings.set("apiServerWebSharedProjects", value);
}
void KnowledgeBaseViewModel::setWebServerAn(bool value) {
    services_.settings.set(SettingsKeys::apiServerEnabled, value);
}
void KnowledgeBaseViewModel::setWebServerPort(int value) {
    services_.settings.set(SettingsKeys::apiServerPort, value);
}
void KnowledgeBaseViewModel::setWebServerImNetz(bool value) {
    services_.settings.set(SettingsKeys::apiServerAllowNetworkAccess, value);
}

DeliveryStatus& KnowledgeBaseViewModel::deliveries() const {
    return services_.deliveries ? *services_.deliveries : DeliveryStatus::shared();
}

// ---- Root ----

bool KnowledgeBaseViewModel::projectExists() const {
    const auto& projects = services_.manager.projects();
    return std::any_of(projects.begin(), projects.end(),
                       [&](const KBProject& p) { return p.id == arguments_.projectId; });
}

// A project has a folder when it carries a folder bookmark; whether that folder can be reached
// isn't checked here.
bool KnowledgeBaseViewModel::projectHasFolder() const {
    const auto& projects = services_.manager.projects();
    return std::any_of(projects.begin(), projects.end(), [&](const KBProject& p) {
        return p.id == arguments_.projectId && p.folderBookmark.has_value();
    });
}

// allProjectsID is tested by name, so the view across all projects gets the files layout without a
// folder of its own. Among the rest, a known project without a folder gives needsFolder and an
// unknown id gives missingProject.
KnowledgeBaseViewModel::DocumentsContent KnowledgeBaseViewModel::documentsContent() const {
    if (projectHasFolder() || arguments_.projectId == allProjectsID) return DocumentsContent::filesLayout;
    if (projectExists()) return DocumentsContent::needsFolder;
    return DocumentsContent::missingProject;
}

// Offers seven tabs, or eight with the mail tab, which is placed before the expert tab when
// postwing_ is set. Documents, requests and iCloud are left out, and tabTitle returns an empty
// title for just those three.
std::vector<SubTab> KnowledgeBaseViewModel::pickerTabs() const {
    std::vector<SubTab> tabs{SubTab::qa, SubTab::templates, SubTab::settings, SubTab::web, SubTab::commands};
    if (postwing_) tabs.push_back(SubTab::mail);
    tabs.push_back(SubTab::expert);
    tabs.push_back(SubTab::statistics);
    return tabs;
}

QString KnowledgeBaseViewModel::tabTitle(SubTab tab) {
    switch (tab) {
        case SubTab::qa: return tr("Questions & Answers");
        case SubTab::templates: return tr("Document Templates");
        case SubTab::settings: return tr("Settings");
        case SubTab::web: return tr("Web");
        case SubTab::commands: return tr("Quick Commands");
        case SubTab::mail: return tr("Mail Integration");
        case SubTab::expert: return tr("Expert Settings");
        case SubTab::statistics: return tr("Statistics");
        case SubTab::documents:
        case SubTab::requests:
        case SubTab::icloud: return {};
    }
    return {};
}

// The state changes first, because reportSubTab and statisticsKey both read the tab from it.
// Selecting the tab already shown does nothing, so no signal is sent and no figures are loaded.
void KnowledgeBaseViewModel::selectTab(SubTab tab) {
    if (state_.selection().subTab == tab) return;
    state_.updateSelection([&](auto& s) { s.subTab = tab; });
    reportSubTab();
    Q_EMIT formChanged();
    if (shown_) statisticsTask();
}

// A hidden view, or one in another mode, must not overwrite the tab the window remembers.
void KnowledgeBaseViewModel::reportSubTab() {
    if (arguments_.mode == Mode::projectTabs && shown_ && services_.windowState)
        services_.windowState->setSubTab(subTabRaw(state_.selection().subTab));
}

void KnowledgeBaseViewModel::showReportedSubTab() {
    // The window's own tab of this store: after a restart, or when the view is made anew for
    // the same selection (a store turned into a vault, say).
    if (!services_.windowState) return;
    // A raw value that subTabFromRaw doesn't know leaves the current tab as it is.
    if (const auto& shown = services_.windowState->subTab())
        if (const auto tab = subTabFromRaw(*shown)) selectTab(*tab);
}

// The request is cleared once its tab has been selected. A raw value that can't be read as a tab
// stays pending and changes nothing.
void KnowledgeBaseViewModel::uebernehmeGewuenschtenReiter() {
    if (!services_.windowState) return;
    const auto pending = services_.windowState->pendingSubTab();
    if (!pending) return;
    const auto tab = subTabFromRaw(*pending);
    if (!tab) return;
    selectTab(*tab);
    services_.windowState->setPendingSubTab(std::nullopt);
}

// Describes the form of the current tab as section ids with title and footer. Tabs that aren't
// built from form sections return an empty list. The result depends on the tab, the embedding
// model and the stale flag, so a change of any of these has to emit formChanged.
std::vector<KnowledgeBaseViewModel::Section> KnowledgeBaseViewModel::formSections() const {
    switch (state_.selection().subTab) {
        case SubTab::qa:
            return {{"qaSection", tr("Questions & Answers"),
                     tr("Manually curated answers, e.g. for questions the documents don't cover. The chat finds them "
                        "by matching the question.")}};
        case SubTab::statistics: return {{"statisticsSection", {}, {}}};
        case SubTab::settings: {
            std::vector<Section> out;
            out.push_back({"projectFolderSection", {}, {}});
            out.push_back({"instructionsSection", tr("Chat Instructions"),
                           tr("Optional instructions for every answer in this knowledge store – e.g. how detailed "
                              "answers should be, which tone to use, or whether sources must always be cited.")});
            // The hint is offered just for models whose prompts take an instruction.
            if (KBEmbeddingModel::current(services_.settings).promptStyle == KBEmbeddingModel::PromptStyle::instruct)
                out.push_back({"searchHintSection", tr("Search Hint"), {}});
            out.push_back({"uebergeordneteSection", {}, {}});
            out.push_back(
                {"analysisScopeSection", tr("Document Analysis"),
                 tr("Affects ONLY the one-time import analysis: summary, automatic attributes and custom-field "
                    "extraction. It sets how much text (from the BEGINNING of the document) that analysis hands to "
                    "the AI model. Search, chat and indexing always cover the entire document, no matter what is "
                    "chosen here.")});
            out.push_back({"belegfelderSection", tr("Document Fields"), {}});
            out.push_back(
                {"apiLogSection",
                 {},
                 tr("Questions sent to this knowledge store through the local API (/ask, /v1/chat/completions, "
                    "/draft-reply – e.g. from FileMaker or n8n) are recorded with their answer, timing, tokens and "
                    "the full answer trace in the Requests tab. Retention (30 days or 5,000 requests by default) is "
                    "set in Settings › HTTP Interface. Requests that address all knowledge stores at once are listed under "
                    "“Requests without a knowledge store”.")});
            if (services_.manager.indexIsStale()) out.push_back({"staleSection", {}, {}});
            return out;
        }
        case SubTab::expert: return {{"expertRetrievalSection", {}, {}}};
        case SubTab::mail: return {{"mailIntegrationSection", {}, {}}};
        case SubTab::web: return {{"webSection", {}, {}}};
        case SubTab::documents:
        case SubTab::requests:
        case SubTab::icloud:
        case SubTab::commands:
        case SubTab::templates: return {};
    }
    return {};
}

// Identifies one smart folder query, for example "s1|invoice|12" for 12 documents. A thirteenth
// document changes the key and so leads to a new query; an edit inside a document doesn't.
std::string KnowledgeBaseViewModel::smartFolderKey() const {
    const auto& s = arguments_.smartSearch;
    return (s ? s->id : std::string()) + "|" + (s ? s->query : std::string()) + "|" +
           std::to_string(scope_->documents().size());
}

// Joins project, tab, document count and Q&A count, such as "p1", the tab's raw name, 12 and 3.
// With the tab in the key, leaving the statistics and coming back makes a new key and loads the
// figures again.
std::string KnowledgeBaseViewModel::statisticsKey() const {
    return arguments_.projectId + "-" + subTabRaw(state_.selection().subTab) + "-" +
           std::to_string(scope_->documents().size()) + "-" + std::to_string(scope_->qaPairs().size());
}

// ---- Lifecycle ----

void KnowledgeBaseViewModel::shown() {
    // A second call while already shown does nothing, so tasks aren't started twice.
    if (shown_) return;
    shown_ = true;
    startKeyedTasks();
    applyPendingFolderPath();
    if (arguments_.mode == Mode::projectTabs) {
        // The order decides which tab wins: the remembered tab comes first, a requested one
        // replaces it, and the outcome is reported to the window. A project tab request from the
        // manager is handled last and overrides both.
        showReportedSubTab();
        uebernehmeGewuenschtenReiter();
        reportSubTab();
    }
    consumePendingTagFilter();
    consumePendingProjectTab();
}

// Requests kept in the manager or sent as notifications reach every view. A view takes them when
// it has no window state or belongs to the shared main one, so other windows leave them alone.
bool KnowledgeBaseViewModel::windowGateOpen() const {
    return !services_.windowState || services_.windowState == &MainViewState::shared();
}

void KnowledgeBaseViewModel::consumePendingTagFilter() {
    // A tag filter request is meant for the view across all projects, so views of a single project
    // leave it pending.
    if (arguments_.projectId != allProjectsID || !windowGateOpen()) return;
    const auto tag = services_.manager.pendingTagFilter();
    if (!tag) return;
    // The deadline filter is switched off before the tag is set, so the search that may follow
    // isn't narrowed by both.
    state_.updateSearch([&](auto& s) { s.deadlineFilterActive = false; });
    setSelectedTagIds({*tag});
    services_.manager.pendingTagFilter.set(std::nullopt);
}

void KnowledgeBaseViewModel::consumePendingProjectTab() {
    if (arguments_.mode != Mode::projectTabs || !windowGateOpen()) return;
    const auto request = services_.manager.pendingProjectTab();
    // A request for another project stays pending for the view that shows it.
    if (!request || request->projectId != arguments_.projectId) return;
    // Any name other than "expert" or "web" leads to the settings tab.
    selectTab(request->tab == "expert" ? SubTab::expert : request->tab == "web" ? SubTab::web : SubTab::settings);
    services_.manager.pendingProjectTab.set(std::nullopt);
}

void KnowledgeBaseViewModel::hidden() {
    if (!shown_) return;
    shown_ = false;
    cancelKeyedTasks();
}

// The two remembered keys are cleared before their tasks, since an unchanged key would make them
// return at once and a view shown again would keep old results.
void KnowledgeBaseViewModel::startKeyedTasks() {
    selectionTask();
    selfHealTask();
    smartFolderKeyRunning_.clear();
    smartFolderTask();
    statisticsKeyRunning_.clear();
    statisticsTask();
}

// Stops the selection, smart folder and stored file tasks. A running search, a preview being
// opened and a statistics load already posted aren't cancelled here and may still finish.
void KnowledgeBaseViewModel::cancelKeyedTasks() {
    selectionTask_.cancel();
    smartFolderTask_.cancel();
    storedTask_.cancel();
    smartFolderKeyRunning_.clear();
    statisticsKeyRunning_.clear();
}

// The first step only yields a dummy 0; the effect lies in the second, which selects the project,
// checks the stored files and fills the drafts. The project id is read again there, and a project
// not found in the list leaves both drafts empty.
void KnowledgeBaseViewModel::selectionTask() {
    selectionTask_.run(
        arguments_.projectId, [] { return 0; },
        [this](int) {
            const std::string id = arguments_.projectId;
            services_.manager.selectProject(id);
            refreshStoredDocIds();
            std::string prompt, hint;
            for (const auto& p : services_.manager.projects()) {
                if (p.id != id) continue;
                prompt = p.customPrompt.value_or("");
                hint = p.searchHint.value_or("");
                break;
            }
            state_.updateSettingsDrafts([&](auto& d) {
                d.instructionsDraft = prompt;
                d.searchHintDraft = hint;
                d.fromStore = true;
            });
        });
}

// Brings the manager back to this view's project when it has another one or none selected. The
// mismatch is logged before selectProject changes it, so the log names the old value.
void KnowledgeBaseViewModel::selfHealTask() {
    const auto& current = services_.manager.currentProjectId();
    if (current == arguments_.projectId) return;
    services_.debugLog.append("KB SELECT", "self-heal \xE2\x80\x93 view " + arguments_.projectId + ", manager " +
                                               (current ? *current : std::string("nil")));
    services_.manager.selectProject(arguments_.projectId);
}

void KnowledgeBaseViewModel::smartFolderTask() {
    const std::string key = smartFolderKey();
    // The same key means the query is running or already answered. Callers that want a fresh
    // answer clear smartFolderKeyRunning_ first, as startKeyedTasks does.
    if (key == smartFolderKeyRunning_) return;
    smartFolderKeyRunning_ = key;
    if (!arguments_.smartSearch) {
        smartFolderTask_.cancel();
        return;
    }
    auto& manager = services_.manager;
    // Query and project id are copied into the job, so later changes to arguments_ don't affect a
    // query that is under way.
    smartFolderTask_.run(
        key,
        [&manager, query = arguments_.smartSearch->query, projectId = arguments_.projectId] {
            return manager.smartScopeHits(query, projectId);
        },
        [this](std::vector<SmartScopeHit> hits) {
            // Just the document ids are kept, in the order of the hits; searchAfterWait uses them
            // to limit a search to the smart folder.
            std::vector<std::string> ids;
            for (const auto& h : hits) ids.push_back(h.docId);
            state_.updateSearch([&](auto& s) { s.smartScopeIds = std::move(ids); });
        });
}

void KnowledgeBaseViewModel::statisticsTask() {
    const std::string key = statisticsKey();
    if (key == statisticsKeyRunning_) return;
    // The key is stored before the tab is checked. On another tab nothing is loaded, but the key
    // still moves on, so the next visit to the statistics is seen as a change.
    statisticsKeyRunning_ = key;
    if (state_.selection().subTab != SubTab::statistics) return;
    // The figures are of what the store holds: a document whose file went missing is only listed.
    std::vector<KBDocument> documents = KBBrowser::withoutMissing(scope_->documents());
    // A begun load stores its result even when its key has moved on meanwhile.
    auto alive = alive_;
    KnowledgeBaseStore& store = services_.manager.store();
    // Counts loads that are under way; the result step lowers it again, and several may overlap.
    ++running_;
    StoredFiles& files = files_;
    // The store and the file store are held by reference and have to outlive the job. this is
    // captured too, but it is used only in the main executor step, after the alive check.
    worker_.post([alive, &store, &files, projectId = arguments_.projectId, documents = std::move(documents), this] {
        auto result = KBBrowser::loadProjectStatistics(store, files, projectId, documents);
        MainExecutor::shared().post([alive, result, this] {
            if (!*alive) return;
            --running_;
            state_.updateStatistics([&](auto& s) {
                s.projectStats = result.projectStats;
                s.storedCopiesBytes = result.storedCopiesBytes;
            });
        });
    });
}

void KnowledgeBaseViewModel::documentsChangedAfterShow() {
    // A changed document list can affect four things: which originals are on disk, a preview that
    // waits for its document, the smart folder's content and the figures.
    refreshStoredDocIds();
    openPendingPreviewIfPossible();
    smartFolderTask();
    statisticsTask();
}

// ---- Handlers ----

void KnowledgeBaseViewModel::refreshStoredDocIds() {
    // The worker gets copies of just the fields it needs, so it doesn't read the scope's lists
    // while they may change on the main side.
    struct Candidate {
        std::string id;
        std::optional<std::string> sourcePath;
    };
    std::vector<Candidate> candidates;
    for (const auto& d : scope_->documents()) candidates.push_back({d.id, d.sourcePath});
    for (const auto& d : scope_->qaPairs()) candidates.push_back({d.id, d.sourcePath});
    // The counter makes each key new, so a later call is never taken for the one before it. It is
    // shared with the searches, whose keys have their own prefix.
    std::string key = arguments_.projectId + "#" + std::to_string(++nextSearch_);
    StoredFiles& files = files_;
    storedTask_.run(
        key,
        [candidates = std::move(candidates), &files] {
            std::set<std::string> ids;
            for (const auto& c : candidates) {
                std::error_code ec;
                // An existing source file is enough and saves the lookup of a stored copy. With
                // the error code overload, a path that can't be examined counts as absent instead
                // of throwing and ending the whole check.
                if (c.sourcePath && !c.sourcePath->empty() && std::filesystem::exists(*c.sourcePath, ec)) {
                    ids.insert(c.id);
                    continue;
                }
                // Without a source file, a document still counts as stored when the file store
                // knows a name for its id.
                if (!files.knownStoredName(c.id).empty()) ids.insert(c.id);
            }
            return ids;
        },
        [this](std::set<std::string> ids) {
            // The same answer again changes nothing the list shows: it is not rebuilt for it.
            if (ids == state_.storedOriginals().storedDocIds) return;
            state_.updateStoredOriginals([&](auto& s) { s.storedDocIds = std::move(ids); });
        });
}

// Called for each change of the text or the tags. The running search is cancelled and its error
// cleared first, then either the list is emptied or a new search is set to start after the wait.
void KnowledgeBaseViewModel::runSearch(const std::string& text) {
    state_.updateSearch([](auto& s) {
        if (s.searchTask) s.searchTask->cancel();
        s.searchError.reset();
    });
    services_.searchDelay->stop();
    const std::string trimmed = trimmedEnds(text, textends::spacesAndTabs);
    // The length is measured after trimming and in characters, not bytes. "a " is one character
    // and clears the list; "ä" takes two bytes but is still too short; "äb" is searched.
    if (characterCount(trimmed) < 2) {
        state_.updateSearch([](auto& s) {
            s.searchResults.clear();
            s.moreMatches = false;
            s.isSearching = false;
        });
        return;
    }
    TaskHandle task;
    state_.updateSearch([&](auto& s) {
        // The state keeps the new handle, and the delayed step holds a copy of it. Cancelling
        // through the state is thus seen at each later step of this search.
        task = KnowledgeBaseState::replaceTask(s.searchTask);
        s.isSearching = true;
    });
    auto alive = alive_;
    // Every further change within 200 milliseconds stops this timer and starts another, so typing
    // a word quickly leads to one search for its final text.
    services_.searchDelay->start(std::chrono::milliseconds(200), [this, task, trimmed, alive] {
        if (!*alive || task.isCancelled()) return;
        searchAfterWait(task, trimmed);
    });
}

// Reads lists and filters at the moment of the call. A search builds it again after the worker is
// done instead of carrying one across the wait.
KBBrowser::SearchScope KnowledgeBaseViewModel::searchScope() const {
    return {scope_->documents(),
            scope_->tagsByDoc(),
            scope_->deadlinesByDoc(),
            state_.search().deadlineFilterActive,
            arguments_.projectId == allProjectsID,
            &services_.manager.projects()};
}

// Splits the text into tags and search words and picks the way to answer: no hits, a list made
// from tags alone, or a retrieval on the worker. The first two finish at once on the calling
// thread.
void KnowledgeBaseViewModel::searchAfterWait(const TaskHandle& task, const std::string& trimmed) {
    const auto parsed = ParsedSearchQuery::parse(trimmed);
    const auto required = KBBrowser::resolveTagNames(parsed.tags, services_.manager.tags());
    // When the typed tags can't be resolved, the search ends with an empty list instead of
    // ignoring them.
    if (!required) return finishSearch({});
    // Tags chosen in the view and tags typed into the query are joined, so both limit the result.
    std::set<std::string> allTagIds = state_.search().selectedTagIds;
    allTagIds.insert(required->begin(), required->end());
    const std::string text = parsed.retrievalText();
    // No search words are left. With typed tags the matching documents are listed without
    // embedding anything; with none there is nothing to look for.
    if (text.empty()) {
        if (required->empty()) return finishSearch({});
        return finishSearch(KBBrowser::tagOnlyResults(allTagIds, searchScope()));
    }
    const int k = KBBrowser::excerptsRequested(parsed);
    // The job holds its own shared pointer, so a search object owned by this view lasts until the
    // job has ended.
    auto search = search_;
    const std::string projectId = arguments_.projectId;
    searchRun_.run(
        "search-" + std::to_string(++nextSearch_),
        [search, text, projectId, k] {
            auto vector = search->embedQuery(text);
            return search->retrieve(projectId, vector, text, k);
        },
        [this, task, parsed, text, k, tagIds = std::move(allTagIds)](std::vector<KBRetrievedChunk> raw) {
            // A newer query has taken over while the worker was busy, and its results must not be
            // replaced by these.
            if (task.isCancelled()) return;
            // The scope and the filters as the window holds them now.
            const auto scope = searchScope();
            auto hits = KBBrowser::filterExcerpts(raw, parsed, tagIds, scope);
            // Documents already found by an excerpt are passed on, so the search by file name can
            // leave them out.
            std::set<std::string> found;
            for (const auto& h : hits) found.insert(h.docId);
            auto byName = KBBrowser::filenameOnlyResults(text, tagIds, found, scope);
            if (arguments_.smartSearch) {
                // In a smart folder, excerpt hits and name hits alike are kept only when their
                // document is among the ids smartFolderTask stored.
                const auto& ids = state_.search().smartScopeIds;
                const std::set<std::string> inScope(ids.begin(), ids.end());
                const auto outside = [&](const KBRetrievedChunk& h) { return inScope.count(h.docId) == 0; };
                hits.erase(std::remove_if(hits.begin(), hits.end(), outside), hits.end());
                byName.erase(std::remove_if(byName.begin(), byName.end(), outside), byName.end());
            }
            services_.debugLog.append("KB SEARCH", loggedQuery(text) + ": " + std::to_string(raw.size()) + " hits, " +
                                                       std::to_string(hits.size()) + " after filters, " +
                                                       std::to_string(byName.size()) + " by name");
            // Hits beyond the list's share, or a full answer from the store that all passed the
            // filters: more may match, and the list says so rather than pass for every match.
            const bool more = hits.size() > maximumExcerptHits ||
                              (hits.size() == maximumExcerptHits && raw.size() >= static_cast<std::size_t>(k));
            // Cut before the name hits are added, so the limit applies to excerpts alone: 75
            // excerpts and 5 names give 65 entries and more is true. With exactly 60 excerpts,
            // more is true if the store returned all k it was asked for, and false if it returned
            // fewer.
            if (hits.size() > maximumExcerptHits) hits.resize(maximumExcerptHits);
            hits.insert(hits.end(), std::make_move_iterator(byName.begin()), std::make_move_iterator(byName.end()));
            finishSearch(std::move(hits), std::nullopt, more);
        },
        [this, task, text](std::exception_ptr error) {
            // The failure of a search that has been replaced isn't shown, since the newer one
            // decides what the list says.
            if (task.isCancelled()) return;
            std::string sentence = "unknown error";
            try {
                // The exception is thrown again to get at its text. Anything not derived from
                // std::exception keeps the general sentence.
                std::rethrow_exception(error);
            } catch (const std::exception& e) {
                sentence = e.what();
            } catch (...) {
            }
            services_.debugLog.append("KB SEARCH", "FAILED for " + loggedQuery(text) + ": " + sentence);
            finishSearch({}, sentence);
        });
}

void KnowledgeBaseViewModel::dropHitsOfGoneDocuments(std::vector<KBRetrievedChunk>& hits) const {
    // Before the first read the lists say nothing about the store.
    if (hits.empty() || !scope_->loaded()) return;
    std::set<std::string> present;
    // Hits can point to documents or to Q&A pairs, so both lists count as present; with the
    // documents alone every Q&A hit would be dropped.
    for (const auto& d : scope_->documents()) present.insert(d.id);
    for (const auto& d : scope_->qaPairs()) present.insert(d.id);
    hits.erase(
        std::remove_if(hits.begin(), hits.end(), [&](const KBRetrievedChunk& h) { return !present.count(h.docId); }),
        hits.end());
}

// Works on a copy and writes it back only when something was removed, so a change in the store
// that doesn't touch the hits causes no update of the search state.
void KnowledgeBaseViewModel::dropShownHitsOfGoneDocuments() {
    auto hits = state_.search().searchResults;
    const auto before = hits.size();
    dropHitsOfGoneDocuments(hits);
    if (hits.size() == before) return;
    state_.updateSearch([&](auto& s) { s.searchResults = std::move(hits); });
}

// The common end of searches that got past the wait, with or without an error. Results, error and
// the running mark are set in one update, so listeners don't see new hits beside an old error.
// moreMatches comes from the caller and isn't worked out again after hits are dropped here.
void KnowledgeBaseViewModel::finishSearch(std::vector<KBRetrievedChunk> results, std::optional<std::string> error,
                                          bool moreMatches) {
    // A document deleted while the search ran is no hit: its excerpt came from before.
    dropHitsOfGoneDocuments(results);
    state_.updateSearch([&](auto& s) {
        s.searchResults = std::move(results);
        s.moreMatches = moreMatches;
        s.isSearching = false;
        s.searchError = std::move(error);
    });
}

// For a vault the log gets just the length of the query: "tax 2020" becomes "8 characters". Both
// the success and the failure line of a search go through here, and any new log line with the
// query should too.
std::string KnowledgeBaseViewModel::loggedQuery(const std::string& text) const {
    for (const auto& p : services_.manager.projects())
        if (p.id == arguments_.projectId && p.isVault) return std::to_string(characterCount(text)) + " characters";
    return text;
}

namespace {

// A PDF opens in the window's own preview; anything else is shown in the info panel.
std::optional<KnowledgeBaseRecords::SourcePreviewTarget> pdfPreview(const std::optional<std::filesystem::path>& file,
                                                                    const std::string& title,
                                                                    const std::string& docId) {
    if (!file) return std::nullopt;
    std::string extension = file->extension().string();
    // The extension is compared in lower case, so "Scan.PDF" counts as a PDF as well.
    extension = textFolding::asciiLowercased(extension);
    if (extension != ".pdf") return std::nullopt;
    KnowledgeBaseRecords::SourcePreviewTarget target;
    target.url = *file;
    target.title = title;
    target.docId = docId;
    return target;
}

}  // namespace

void KnowledgeBaseViewModel::openSearchResult(const KBRetrievedChunk& hit) {
    // A Q&A hit has no file to open, so its preview is set directly. Its question is taken from
    // the hit's filename field.
    if (hit.sourceType == KBSourceType::qa) {
        KnowledgeBaseRecords::SourcePreviewTarget target;
        target.kind = KnowledgeBaseRecords::SourcePreviewTarget::Kind::qa;
        target.docId = hit.docId;
        target.question = hit.filename;
        state_.updateSearch([&](auto& s) { s.searchPreview = std::any(target); });
        return;
    }
    KnowledgeBaseManager& manager = services_.manager;
    // A sealed copy is decrypted on the way: off the GUI thread.
    openHitTask_.run(
        "open-" + hit.docId + "-" + std::to_string(hit.chunkId),
        [hit, &manager] { return manager.openableStoredFile(hit.docId, hit.projectId); },
        [this, hit](std::optional<std::filesystem::path> file) {
            if (auto target = pdfPreview(file, hit.filename, hit.docId)) {
                if (hit.page) target->page = static_cast<int>(*hit.page);
                state_.updateSearch([&](auto& s) { s.searchPreview = std::any(*target); });
                return;
            }
            // The document is looked up among those listed now, not at the time of the click; if
            // it has gone meanwhile, nothing opens. Setting inspectingDocument makes
            // followSelection open the chunk inspector.
            for (const auto& d : scope_->documents())
                if (d.id == hit.docId) {
                    state_.updateSelection([&](auto& s) { s.inspectingDocument = d; });
                    return;
                }
        });
}

void KnowledgeBaseViewModel::fetchOriginal(const KBDocument& document) {
    const std::string id = document.id;
    // Marks the document as being fetched; the mark is removed on the main executor after success
    // and failure alike.
    state_.updateStoredOriginals([&](auto& s) { s.fetchingDocIds.insert(id); });
    KnowledgeBaseManager& manager = services_.manager;
    auto alive = alive_;
    worker_.post([this, alive, id, projectId = document.projectId, &manager] {
        std::optional<std::string> failure;
        try {
            manager.cloudSync().fetchOriginal(id, projectId);
        } catch (const std::exception& e) {
            failure = e.what();
        } catch (...) {
            failure = "The file could not be loaded.";
        }
        MainExecutor::shared().post([this, alive, id, failure, &manager] {
            // Set before the alive check, because the error belongs to the manager and should be
            // reported even when this view has been closed.
            if (failure) manager.lastError.set(*failure);
            if (!*alive) return;
            state_.updateStoredOriginals([&](auto& s) {
                // A fetched original is noted as stored right away, without waiting for the next
                // check of all files.
                if (!failure) s.storedDocIds.insert(id);
                s.fetchingDocIds.erase(id);
            });
        });
    });
}

std::vector<float> StoreKnowledgeBaseSearch::embedQuery(const std::string& text) {
    // Without a usable model the search goes by keywords; so it does on an index of another
    // model, whose vectors can't be compared with the question's (the settings tab says so).
    if (!RAGEngine::vectorsUsable() || !RAGEngine::indexIsOfCurrentModel(store_)) return {};
    auto vectors = CoreServices::embed({text}, KBEmbeddingKind::query, std::nullopt);
    // An empty vector returned above means a search by keywords, so a failed embedding has to be
    // thrown to be told apart from it. The exception reaches the error step in searchAfterWait,
    // which shows its text.
    if (vectors.empty()) throw KnowledgeBaseSearchError::noVector();
    return std::move(vectors.front());
}

std::vector<KBRetrievedChunk> StoreKnowledgeBaseSearch::retrieve(const std::string& projectId,
                                                                 const std::vector<float>& queryVector,
                                                                 const std::string& text, int k) {
    // The id for all projects isn't a project in the store, so it needs its own call; the
    // remaining arguments are the same in both.
    if (projectId == KnowledgeBaseViewModel::allProjectsID)
        return store_.topKAllProjects(queryVector, text, k, true, 300, std::nullopt);
    return store_.topK(projectId, queryVector, text, k, true, 300, std::nullopt);
}

void KnowledgeBaseViewModel::setSearchQuery(const std::string& text) {
    // Setting the same text again doesn't start another search. The text is stored untrimmed, and
    // runSearch trims its own copy.
    if (state_.search().searchQuery == text) return;
    state_.updateSearch([&](auto& s) { s.searchQuery = text; });
    runSearch(text);
}

void KnowledgeBaseViewModel::setSelectedTagIds(std::set<std::string> ids) {
    if (state_.search().selectedTagIds == ids) return;
    state_.updateSearch([&](auto& s) { s.selectedTagIds = std::move(ids); });
    // The tags are applied while a search is worked out, so hits already shown don't follow a
    // changed selection until the query runs again. A query of spaces and tabs alone starts
    // nothing.
    const std::string query = state_.search().searchQuery;
    if (!trimmedEnds(query, textends::spacesAndTabs).empty()) runSearch(query);
}

void KnowledgeBaseViewModel::openPendingPreviewIfPossible() {
    const auto pending = state_.selection().pendingPreviewDocId;
    if (!pending) return;
    const auto& documents = scope_->documents();
    auto found =
        std::find_if(documents.begin(), documents.end(), [&](const KBDocument& d) { return d.id == *pending; });
    // The request stays pending while its document isn't listed, and documentsChangedAfterShow
    // tries it again.
    if (found == documents.end()) return;
    const KBDocument document = *found;
    // Cleared before the file is opened, so a change of the documents in the meantime doesn't open
    // the same preview twice. The copy taken above stays valid whatever happens to the list.
    state_.updateSelection([](auto& s) { s.pendingPreviewDocId.reset(); });
    KnowledgeBaseManager& manager = services_.manager;
    // A sealed copy is decrypted on the way: off the GUI thread.
    previewTask_.run(
        "preview-" + document.id, [document, &manager] { return manager.readableFile(document); },
        [this, document](std::optional<std::filesystem::path> file) {
            if (auto target = pdfPreview(file, document.filename, document.id)) {
                state_.updateSearch([&](auto& s) { s.searchPreview = std::any(*target); });
            } else {
                // Selected too, so the list and the info panel show the document opened from outside.
                state_.updateSelection([&](auto& s) {
                    s.selectedDocIds = {document.id};
                    s.inspectingDocument = document;
                });
            }
        });
}

bool KnowledgeBaseViewModel::handlePastedURL(const std::vector<std::string>& urls,
                                             const std::optional<std::string>& plainText) {
    auto address = KBBrowser::pastedWebAddress(urls, plainText);
    // Returning false tells the caller that the paste held no web address and hasn't been used.
    if (!address) return false;
    state_.updateDialogs([&](auto& d) {
        // Each paste gets a new id, so pasting the same address twice gives two distinct targets.
        d.crawlTarget = KnowledgeBaseRecords::CrawlTarget{KnowledgeBaseStore::makeUUID(), std::move(address)};
    });
    return true;
}

void KnowledgeBaseViewModel::toggleTagFilter(const KBTag& tag) {
    // Toggled on a copy, because setSelectedTagIds compares with the stored set and would see no
    // difference if that had been changed already.
    auto ids = state_.search().selectedTagIds;
    KBBrowser::toggleTagFilter(ids, tag);
    setSelectedTagIds(std::move(ids));
}

void KnowledgeBaseViewModel::webPasswortSetzen() {
    std::string draft = state_.webDrafts().webPasswortDraft;
    if (draft.empty()) return;
    // A new share with just the project id is the starting point, and a stored one replaces it, so
    // its other settings are carried along when the password is set.
    Webfreigabe share;
    share.projectId = arguments_.projectId;
    if (auto known = WebfreigabeStore::eintrag(arguments_.projectId, WebfreigabeStore::alle(services_.settings)))
        share = *known;
    // The call gets the local draft, and that draft is written back to the state only on success;
    // after a failure the typed text stays as it was.
    if (KBBrowser::webPasswortSetzen(services_.settings, share, arguments_.projectId, draft))
        state_.updateWebDrafts([&](auto& w) { w.webPasswortDraft = draft; });
}

// ---- Window hooks ----

void KnowledgeBaseViewModel::setHostWindow(QObject* window) {
    state_.keyLink().window = window;
}

void KnowledgeBaseViewModel::windowActivated(QObject* window) {
    // Activation of other windows is ignored. The null test comes first, so a missing window can't
    // match an empty host pointer.
    if (!window || window != state_.keyLink().window.data()) return;
    // An open preview is closed when the window comes forward with no document selected.
    if (previewVisible && closePreview && previewVisible() && state_.selection().selectedDocIds.empty()) closePreview();
    if (services_.manager.currentProjectId() == arguments_.projectId) return;
    const std::string id = arguments_.projectId;
    KnowledgeBaseManager& manager = services_.manager;
    // The manager is switched in a later turn of the main executor, not inside the activation
    // itself. The id is copied, and nothing is selected if the view has gone by then.
    MainExecutor::shared().post([&manager, id, alive = alive_] {
        if (*alive) manager.selectProject(id);
    });
}

std::vector<std::string> KnowledgeBaseViewModel::folderChain(const std::string& folderId) const {
    return KBBrowser::folderChain(folderId, scope_->folders());
}

// Each view mode keeps its folder in its own field, and the result is the one that belongs to the
// current mode. An empty string stands for the store root. In columns the last entry counts: the
// path a, b, c gives c.
std::string KnowledgeBaseViewModel::selectedFolderShown() const {
    const auto& s = state_.selection();
    const std::string viewMode = services_.windowState ? services_.windowState->kbViewMode() : std::string("list");
    if (viewMode == "icons") return s.iconViewFolderId.value_or("");
    if (viewMode == "columns") return s.columnPath.empty() ? std::string() : s.columnPath.back();
    return s.selectedFolderId.value_or("");
}

void KnowledgeBaseViewModel::reportFolderPath() {
    if (!services_.windowState) return;
    const std::string folder = selectedFolderShown();
    services_.windowState->setFolderPath(folder.empty() ? std::vector<std::string>{} : folderChain(folder));
}

void KnowledgeBaseViewModel::openChunkInspector(const std::string& docId) {
    // The hook for opening windows is optional; without it this call and the two below do nothing.
    if (services_.openWindow) services_.openWindow("chunk-inspector", docId);
}

void KnowledgeBaseViewModel::openDocumentDraft(const DocumentDraftTarget& target) {
    if (services_.openWindow) services_.openWindow("document-draft", target);
}

void KnowledgeBaseViewModel::openSettings() {
    if (services_.openWindow) services_.openWindow("settings", SceneValue{});
}

void KnowledgeBaseViewModel::followSelection() {
    const auto& s = state_.selection();
    // A one-shot request: the inspector opens and the request is gone, so the same
    // document can be asked for again.
    if (s.inspectingDocument) {
        // The id is copied before the request is cleared, as clearing destroys the document it is
        // read from.
        const std::string id = s.inspectingDocument->id;
        state_.updateSelection([](auto& sel) { sel.inspectingDocument.reset(); });
        if (dialogs_) dialogs_->deliveryRead(id);
        openChunkInspector(id);
        return;
    }
    // Compares the folders of all three view modes with those last seen, so selecting documents
    // within a folder doesn't report the path again.
    const bool changed = s.iconViewFolderId != seenIconFolder_ || s.columnPath != seenColumnPath_ ||
                         s.selectedFolderId != seenSelectedFolder_;
    // The seen values are brought up to date before the report, so a selection change set off by
    // it finds nothing new.
    seenIconFolder_ = s.iconViewFolderId;
    seenColumnPath_ = s.columnPath;
    seenSelectedFolder_ = s.selectedFolderId;
    if (changed) reportFolderPath();
}

void KnowledgeBaseViewModel::leaveGoneIconFolder() {
    // The icon view of a folder that was deleted goes back to the store root: shown empty, it
    // would take drops into a folder that no longer exists.
    const auto& id = state_.selection().iconViewFolderId;
    // An empty folder list before the first load doesn't mean that the folder is gone.
    if (!id || !scope_->loaded()) return;
    const auto& folders = scope_->folders();
    if (std::any_of(folders.begin(), folders.end(), [&](const KBFolder& f) { return f.id == *id; })) return;
    state_.updateSelection([](auto& s) { s.iconViewFolderId.reset(); });
}

void KnowledgeBaseViewModel::applyPendingFolderPath() {
    auto* window = services_.windowState;
    if (!window) return;
    const auto pending = window->pendingFolderPath();
    if (!pending || pending->empty()) return;
    const auto& folders = scope_->folders();
    // The path is applied as a whole or not at all. If one folder isn't known yet, the request
    // stays with the window and is tried again when the folders change.
    for (const auto& id : *pending)
        if (std::none_of(folders.begin(), folders.end(), [&](const KBFolder& f) { return f.id == id; })) return;
    // The request is taken off the window before the selection changes, since that change can lead
    // back to the window through reportFolderPath.
    window->setPendingFolderPath(std::nullopt);
    const std::string viewMode = window->kbViewMode();
    const std::vector<std::string> path = *pending;
    // For the path a, b, c the columns take all three, the icon view opens c, and the list expands
    // all three and selects c.
    state_.updateSelection([&](auto& s) {
        if (viewMode == "columns") {
            s.columnPath = path;
        } else if (viewMode == "icons") {
            s.iconViewFolderId = path.back();
        } else {
            s.expandedFolders.insert(path.begin(), path.end());
            s.selectedFolderId = path.back();
        }
    });
}

}  // namespace kelvane
