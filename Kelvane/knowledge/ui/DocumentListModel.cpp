/*
 * Decides which documents the list shows and in what order, and carries out deleting, duplicating,
 * tagging and drops. The data stays in the window's scope and state: listedDocuments narrows it by
 * search or smart folder, and sorted and ordered arrange it through a memo whose key holds a
 * revision that watchData and its change handlers raise. Longer work goes through runOnWorker and
 * reports back on the main thread, where a shared alive flag tells whether the model still exists.
 * Questions to the user are left in the window's dialog state.
 */
#include "Kelvane/knowledge/ui/DocumentListModel.h"

#include "Kelvane/knowledge/KnowledgeBaseManager.h"
#include "Kelvane/knowledge/browser/DocumentFilters.h"
#include "Kelvane/knowledge/browser/DocumentOrder.h"
#include "Kelvane/knowledge/browser/FieldCells.h"
#include "Kelvane/knowledge/browser/FieldTableModel.h"
#include "Kelvane/knowledge/browser/FolderExport.h"
#include "Kelvane/knowledge/browser/WindowRules.h"
#include "Kelvane/knowledge/ui/DocumentIcons.h"
#include "Kelvane/knowledge/ui/DocumentListColumns.h"
#include "Kelvane/knowledge/ui/FieldCellEditing.h"
#include "Kelvane/knowledge/ui/KnowledgeBaseDialogs.h"
#include "Kelvane/knowledge/ui/KnowledgeBaseViewModel.h"
#include "Kelvane/windowstate/MainViewState.h"
#include "KelvaneCore/records/SmartFolderQuery.h"
#include "KelvaneCore/receipts/BelegdatenIndex.h"
#include "KelvaneCore/services/Executors.h"
#include "KelvaneCore/store/KnowledgeBaseStore.h"
#include "Kelvane/ui/ShownName.h"

#include <algorithm>
#include <unordered_map>
#include <unordered_set>

namespace kelvane {

// Without a `worker` the shared thread pool is used. The model refers to the executor and hands
// its address on to the field editing, so one passed in must outlive both. The hooks set here read
// the window at each call, so they follow a rebuilt field table or another index without being set
// again.
DocumentListModel::DocumentListModel(KnowledgeBaseViewModel& window, Executor* worker, QObject* parent)
    : QObject(parent),
      window_(window),
      worker_(worker ? *worker : ThreadPool::shared()),
      columns_(std::make_unique<DocumentListColumns>(*this)),
      fieldEditing_(std::make_unique<FieldCellEditing>(window, nullptr, &worker_)) {
    fieldEditing_->hooks().attributSpaltenNeu = [this] { attributSpaltenNeu(); };
    // Returns a joined copy, so a caller may keep it while the state's table is replaced.
    columns_->hooks().alleBelegSpalten = [this] {
        const auto& table = window_.state().fieldTable();
        auto alle = table.feldSpalten;
        alle.insert(alle.end(), table.attributSpalten.begin(), table.attributSpalten.end());
        return alle;
    };
    hooks_.belegWert = [this](const BelegBlatt::Spalte& spalte,
                              const KBDocument& document) -> std::optional<nlohmann::json> {
        return KBBrowser::belegWert(window_.belegIndex(), document, spalte);
    };
    // Goes through the hook above, so the visible columns are chosen from field and attribute
    // columns alike.
    columns_->hooks().belegColumns = [this] {
        return KBBrowser::belegColumns(columns_->hooks().alleBelegSpalten(), window_.belegColumnsRaw());
    };
    watchData();
    // Another store gives the window another scope; the old one is left first.
    connect(&window_, &KnowledgeBaseViewModel::argumentsChanged, this, &DocumentListModel::watchData);
}

// Runs once at construction and again whenever the window's arguments change. The old
// subscriptions go before `watchedScope_` is replaced, and the revision rises because an order
// remembered for the previous scope must not be reused. It emits no `dataChanged` itself; that
// comes with later changes.
void DocumentListModel::watchData() {
    dataWatches_.clear();
    watchedScope_ = window_.sharedScope();
    ++dataRevision_;
    // The revision rises before the signal, so a listener that sorts at once already gets a new
    // memo key and not the order from before the change.
    const auto raise = [this] {
        ++dataRevision_;
        Q_EMIT dataChanged();
    };
    auto& scope = *watchedScope_;
    dataWatches_.emplace_back(scope.documents.changed, raise);
    dataWatches_.emplace_back(scope.tagsByDoc.changed, raise);
    dataWatches_.emplace_back(scope.deadlinesByDoc.changed, raise);
    // A note's indicator stands in the name line and widens it.
    dataWatches_.emplace_back(scope.notesByDoc.changed, raise);
    dataWatches_.emplace_back(scope.versionCountsByDoc.changed, raise);
    dataWatches_.emplace_back(scope.folders.changed, [this] { Q_EMIT dataChanged(); });
    dataWatches_.emplace_back(window_.manager().projects.changed, raise);
}

// Queued main-thread tasks hold their own copy of `alive_` and look at it before they touch the
// model. The model must therefore be destroyed on the main thread, or a task could pass its check
// while the model goes away.
DocumentListModel::~DocumentListModel() {
    *alive_ = false;
}

// `running_` goes up here and down again on the main thread once `work` has returned. `work` may
// still run after the model is gone, so it must not use `this` itself; callers give it copies, or
// references to things that live longer.
void DocumentListModel::runOnWorker(std::function<void()> work) {
    ++running_;
    worker_.post([this, alive = alive_, work = std::move(work)] {
        work();
        // The decrement is posted, not done on the worker, so that reading the flag and changing
        // the counter happen on the same thread as the destructor.
        MainExecutor::shared().post([this, alive] {
            if (*alive) --running_;
        });
    });
}

// ---- Permissions and the listed documents ----

std::optional<DocumentListModel::ShareRole> DocumentListModel::myShareRole() const {
    // A set hook answers alone, even with no role; the project list and the loaded share are then
    // not looked at.
    if (hooks_.shareRole) return hooks_.shareRole();
    const auto& projects = window_.manager().projects();
    const auto project =
        std::find_if(projects.begin(), projects.end(), [&](const KBProject& p) { return p.id == window_.projectId(); });
    // No role means no restriction from sharing: the store is unknown here or has no cloud owner.
    // canAddHere and canDeleteAny both read an empty result as permission.
    if (project == projects.end() || !project->cloudOwnerName) return std::nullopt;
    // Fails closed: until a loaded share says otherwise a reader must not add or delete.
    const auto share = hooks_.projectShare ? hooks_.projectShare() : std::nullopt;
    if (!share || !share->currentUserParticipant) return ShareRole::read;
    return CloudSyncService::role(*share->currentUserParticipant, share->share);
}

// The window over all stores has no single store to add to. Elsewhere only the `read` role
// refuses; an empty role compares unequal to it and so allows adding.
bool DocumentListModel::canAddHere() const {
    if (window_.projectId() == KnowledgeBaseViewModel::allProjectsID) return false;
    return myShareRole() != ShareRole::read;
}

bool DocumentListModel::canDeleteAny() const {
    const auto role = myShareRole();
    return !role || CloudSyncService::canDeleteAny(*role);
}

KBBrowser::ViewMode DocumentListModel::viewMode() const {
    // A window without a state object falls back to the list view.
    auto* state = window_.windowState();
    return KBBrowser::viewMode(state ? state->kbViewMode() : std::string("list"));
}

const std::vector<KBDocument>& DocumentListModel::filteredDocuments() const {
    return window_.dialogs().filteredDocuments();
}

bool DocumentListModel::isLoading() const {
    return window_.documentsLoading();
}

std::vector<KBDocument> DocumentListModel::smartScopeDocuments() const {
    return KBBrowser::smartScopeDocuments(filteredDocuments(), window_.state().search().smartScopeIds);
}

// A query of nothing but spaces and tabs counts as no search, so the list stays as it was while
// such a query is typed.
bool DocumentListModel::searchTyped() const {
    return window_.state().search().searchQuery.find_first_not_of(" \t") != std::string::npos;
}

// An empty optional and an empty set differ: the first means the list is not narrowed, the second
// that nothing was found and the list is empty. A typed search takes precedence over a smart
// folder. Several hits in one document give one id, and hits of other source types are left out.
std::optional<std::unordered_set<std::string>> DocumentListModel::listedOnly() const {
    const auto& search = window_.state().search();
    if (searchTyped()) {
        std::unordered_set<std::string> ids;
        for (const auto& hit : search.searchResults)
            if (hit.sourceType == KBSourceType::document) ids.insert(hit.docId);
        return ids;
    }
    if (window_.smartSearch())
        return std::unordered_set<std::string>(search.smartScopeIds.begin(), search.smartScopeIds.end());
    return std::nullopt;
}

std::vector<KBDocument> DocumentListModel::listedDocuments() const {
    const auto only = listedOnly();
    if (!only) return filteredDocuments();
    std::vector<KBDocument> out;
    // A hit is listed whatever the filters; a smart folder lists the filtered documents it found.
    const auto& from = searchTyped() ? window_.scope().documents().list() : filteredDocuments();
    // Walking the source list, not the ids, keeps the source's order: with documents a, b, c and
    // hits c, a the result is a, c. Ids that the source does not contain drop out.
    for (const auto& d : from)
        if (only->count(d.id)) out.push_back(d);
    return out;
}

// Empty both without a smart folder and with one whose query requires no tag; ingestDropped tells
// the two apart by asking smartSearch as well.
std::vector<std::string> DocumentListModel::smartOrdnerSchlagwoerter() const {
    const auto& smart = window_.smartSearch();
    if (!smart) return {};
    return SmartFolderTags::requiredTagIds(smart->query, window_.manager().tags());
}

bool DocumentListModel::storeIsEmpty() const {
    auto& manager = window_.manager();
    // In this order, stopping at the first that fails: the filtered list is the dear one.
    if (!window_.scope().folders().empty()) return false;
    // The first argument is a plain false because the check above has already returned when there
    // are folders.
    return KBBrowser::storeIsEmpty(false, !filteredDocuments().empty(), manager.isIndexing(),
                                   manager.isDownloadingModel());
}

// No value stands for no particular folder: always in views other than icons and columns, in the
// icon view while no folder is set, and in the column view while its path is empty.
std::optional<std::string> DocumentListModel::currentTargetFolderId() const {
    const auto& selection = window_.state().selection();
    switch (viewMode()) {
        case KBBrowser::ViewMode::icons: return selection.iconViewFolderId;
        case KBBrowser::ViewMode::columns:
            // Has to come first, since back() on an empty path is undefined.
            if (selection.columnPath.empty()) return std::nullopt;
            return selection.columnPath.back();
        default: return std::nullopt;
    }
}

// ---- Order ----

std::string DocumentListModel::merkerSchluessel() const {
    // Names the state an order was computed from; while it stays the same, a remembered order can
    // be reused. Whatever newly influences sortedPlaces must enter here or raise `dataRevision_`,
    // or the list keeps a stale order. Without an index its state and record count both go in as
    // 0.
    const auto* index = window_.belegIndex();
    const auto& table = window_.state().fieldTable();
    return KBBrowser::merkerSchluessel({window_.sortKeyRaw(), window_.sortAscending(), window_.sortBelegKey(),
                                        index ? index->stand() : 0, index ? index->saetze().size() : 0,
                                        window_.belegColumnsRaw(), table.attributSpalten.size(), dataRevision_});
}

// Gives positions in `documents`, not documents, so the result means something only together with
// the very list passed in. The sort data points into the scope's maps without copying them, and
// project names, folder paths and file dates are handed over as functions.
std::vector<std::size_t> DocumentListModel::sortedPlaces(const std::vector<KBDocument>& documents) const {
    const auto& scope = window_.scope();
    KBBrowser::DocumentSortData data;
    data.tagsByDoc = &scope.tagsByDoc();
    data.deadlinesByDoc = &scope.deadlinesByDoc();
    data.versionCountsByDoc = &scope.versionCountsByDoc();
    data.projectName = [this](const KBDocument& d) { return columns_->projectName(d); };
    data.subfolderPath = [this](const KBDocument& d) { return columns_->subfolderPath(d); };
    data.fileDates = [](const KBDocument& d) {
        const auto dates = FileDateCache::shared().dates(d);
        return std::pair(dates.created, dates.modified);
    };
    KBBrowser::FieldSortData fields;
    const std::string belegKey = window_.sortBelegKey();
    // The columns and the value lookup are filled in only when a field column is chosen for
    // sorting; otherwise `fields` stays empty.
    if (!belegKey.empty()) {
        const auto& table = window_.state().fieldTable();
        fields.columns = table.feldSpalten;
        fields.columns.insert(fields.columns.end(), table.attributSpalten.begin(), table.attributSpalten.end());
        fields.wert = hooks_.belegWert;
    }
    return KBBrowser::sortedPlaces(documents, {window_.sortKeyRaw(), window_.sortAscending()}, belegKey, data, fields);
}

// Although const, this writes to the memo, which lies in the window's field table state and is the
// same one ordered uses. sortedPlaces runs when the memo asks for a new order.
const std::vector<KBDocument>& DocumentListModel::sorted(const std::vector<KBDocument>& documents) const {
    auto& memo = window_.state().fieldTable().merker->sorting;
    return KBBrowser::memoSorted(
        memo, merkerSchluessel(), documents, [this](const std::vector<KBDocument>& list) { return sortedPlaces(list); },
        window_.dialogs().sharedFiltered(documents));
}

KBBrowser::OrderedDocuments DocumentListModel::ordered(const std::vector<KBDocument>& documents) const {
    auto& memo = window_.state().fieldTable().merker->sorting;
    return KBBrowser::memoOrdered(
        memo, merkerSchluessel(), documents, [this](const std::vector<KBDocument>& list) { return sortedPlaces(list); },
        window_.dialogs().sharedFiltered(documents));
}

std::shared_ptr<const std::vector<KBDocument>> DocumentListModel::sharedSorted(
    const std::vector<KBDocument>& documents) const {
    // Called for its effect on the memo: it brings `output` up to date for these documents, so it
    // has to run before the next line reads it.
    sorted(documents);
    return window_.state().fieldTable().merker->sorting.output;
}

void DocumentListModel::attributSpaltenNeu() {
    attributSpaltenNeu(window_);
}

// Static, so the columns can be rebuilt for a window without a list model. It reads all of the
// scope's documents, not the filtered ones, so filtering does not change which columns exist.
void DocumentListModel::attributSpaltenNeu(KnowledgeBaseViewModel& window) {
    // Stands in for the index's values while there is no index, so the rebuild still runs and old
    // columns do not linger.
    static const std::map<std::string, std::map<std::string, nlohmann::json>> noValues;
    const auto* index = window.belegIndex();
    auto& state = window.state();
    const auto feldsatz =
        KBBrowser::aktuellerFeldsatz(state.fieldTable().feldsaetze, window.projectId(), window.settings());
    auto tabelle = KBBrowser::attributSpaltenNeu(window.scope().documents(), index ? index->werte() : noValues,
                                                 feldsatz, window.settings());
    // The table is computed before this call, and its four parts are then replaced in one update,
    // so the column lists and the counts that belong to them change together.
    state.updateFieldTable([&](KnowledgeBaseState::FieldTable& f) {
        f.typSchluessel = std::move(tabelle.typSchluessel);
        f.feldSpalten = std::move(tabelle.feldSpalten);
        f.belegHaeufigkeit = std::move(tabelle.belegHaeufigkeit);
        f.attributSpalten = std::move(tabelle.attributSpalten);
    });
}

// Folders follow the same key and direction as the documents, but a sort by a field column has no
// part in it.
std::vector<KBFolder> DocumentListModel::sortedFolders(const std::vector<KBFolder>& folders) const {
    return KBBrowser::sortedFolders(folders, {window_.sortKeyRaw(), window_.sortAscending()});
}

// ---- What an action on one document covers ----

std::vector<std::string> DocumentListModel::dragDocIds(const KBDocument& document) const {
    return KBBrowser::dragDocIds(document.id, window_.state().selection().selectedDocIds);
}

// Ids are looked up among all documents of the scope, so a selected document that a filter
// currently hides can still be covered.
std::vector<KBDocument> DocumentListModel::selectedDocs(const KBDocument& document) const {
    return KBBrowser::documentsFor(dragDocIds(document), window_.scope().documents());
}

// Built at the first request and kept until the scope's generation changes. It stores positions in
// the scope's document list, so callers must fetch it anew through this method and not hold
// positions across a scope change.
const DocumentListModel::DocumentIndex& DocumentListModel::documentIndex() const {
    if (index_.generation == window_.scopeGeneration()) return index_;
    index_.generation = window_.scopeGeneration();
    index_.byId.clear();
    index_.byDuplicateKey.clear();
    const auto& documents = window_.scope().documents();
    for (std::size_t i = 0; i < documents.size(); ++i) {
        index_.byId.emplace(documents[i].id, i);  // the first of an id, as a scan finds it
        // Positions are added in list order: if the documents at 0 and 2 share a key, its entry is
        // 0, 2.
        index_.byDuplicateKey[KBBrowser::duplicateKey(documents[i])].push_back(i);
    }
    return index_;
}

QString DocumentListModel::originalName(const std::string& docId) const {
    const auto& index = documentIndex();
    // An id the scope no longer holds gets the general wording below instead of an empty name.
    if (auto found = index.byId.find(docId); found != index.byId.end())
        return shownName(window_.scope().documents()[found->second].filename);
    return tr("another document");
}

// Only the window over all stores gathers copies; in a single store the answer is the document
// itself. The result there includes the document when the scope lists it, and is empty when
// nothing in the scope has its key.
std::vector<KBDocument> DocumentListModel::duplicateCopies(const KBDocument& document) const {
    if (window_.projectId() != KnowledgeBaseViewModel::allProjectsID) return {document};
    const auto& index = documentIndex();
    const auto found = index.byDuplicateKey.find(KBBrowser::duplicateKey(document));
    if (found == index.byDuplicateKey.end()) return {};
    std::vector<KBDocument> out;
    out.reserve(found->second.size());
    for (const auto i : found->second) out.push_back(window_.scope().documents()[i]);
    return out;
}

std::vector<DocumentListModel::TagMenuItem> DocumentListModel::tagMenuItems(const KBDocument& document) const {
    const auto& tagsByDoc = window_.scope().tagsByDoc();
    const auto found = tagsByDoc.find(document.id);
    // Checked only on an equal record: a tag renamed or recoloured since the scope was read
    // shows unchecked until the scope catches up.
    const auto carries = [&](const KBTag& tag) {
        return found != tagsByDoc.end() &&
               std::find(found->second.begin(), found->second.end(), tag) != found->second.end();
    };
    std::vector<TagMenuItem> items;
    for (const auto& tag : window_.manager().tags())
        items.push_back({shownName(tag.name, givenname::NameKind::tag), carries(tag), tag});
    // The last entry carries no tag, and chooseTagMenuItem recognises it by that, not by its text.
    items.push_back({tr("New Tag …"), false, std::nullopt});
    return items;
}

void DocumentListModel::chooseTagMenuItem(const KBDocument& document, const TagMenuItem& item) {
    if (item.tag) {
        // The menu showed the tag ticked or not: the choice is the other.
        window_.manager().setDocumentTag(*item.tag, document.id, !item.checked);
        return;
    }
    // The new tag does not exist yet, so the document's id is kept in the dialog state for when it
    // does.
    window_.state().updateDialogs([&](auto& d) { d.newTagDocId = document.id; });
}

// ---- Requests ----

void DocumentListModel::requestDelete(const std::vector<KBDocument>& docs, const std::optional<KBFolder>& folder) {
    // The keyboard and the context menu reach here too, though the panels hide their controls.
    if (!canDeleteAny()) return;
    // Splits the request into what can go at once and what needs a question. Both may happen in
    // one call, but the chain below raises at most one question: for one document, else for
    // several, else for the folder.
    auto split = KBBrowser::splitDelete(docs, folder);
    if (!split.removeNow.empty()) {
        // Their files are gone already: nothing to confirm. One after the other.
        runOnWorker([del = window_.dialogs().environment().deleteDocument, missing = std::move(split.removeNow)] {
            // `del` and `missing` were taken by value on the calling thread, so the worker reads
            // neither the dialogs nor the model.
            KnowledgeBaseDialogs::deleteInTurn(del, missing);
        });
    }
    if (split.confirmOne)
        window_.state().updateDialogs([&](auto& d) { d.pendingDelete = std::move(split.confirmOne); });
    else if (!split.confirmSeveral.empty())
        window_.state().updateDialogs([&](auto& d) { d.pendingDeleteDocs = std::move(split.confirmSeveral); });
    else if (split.confirmFolder)
        window_.state().updateDialogs([&](auto& d) { d.folderToDelete = std::move(split.confirmFolder); });
}

// Documents win over the folder: with any given, the folder is not duplicated.
void DocumentListModel::duplicateSelection(const std::vector<KBDocument>& docs, const std::optional<KBFolder>& folder) {
    auto& manager = window_.manager();
    if (!docs.empty()) {
        std::vector<KnowledgeBaseManager::DocumentCopy> copies;
        // Each copy goes to the folder its original is in, so a selection across folders stays
        // spread out.
        for (const auto& d : docs) copies.push_back({d.id, d.folderId});
        manager.duplicateDocuments(std::move(copies));
        return;
    }
    if (folder) manager.duplicateFolder(folder->id, folder->parentId);
}

// ---- Drops onto the store ----

bool DocumentListModel::dropsRefused() const {
    // The exact opposite of canAddHere. The drop entry points ask this themselves, so a drop is
    // refused whatever the view lets through.
    return window_.projectId() == KnowledgeBaseViewModel::allProjectsID || myShareRole() == ShareRole::read;
}

std::optional<std::string> DocumentListModel::dropTargetFolder() const {
    const auto& sel = window_.state().selection();
    return KBBrowser::dropTargetFolder(viewMode(), sel.iconViewFolderId, sel.columnPath);
}

void DocumentListModel::removeCrawledHost(const std::string& host) {
    // The store's id is copied now, so switching the window to another store before the worker
    // starts does not change what is deleted. The manager is held by reference and must outlive
    // the work.
    runOnWorker([&manager = window_.manager(), host, projectId = window_.projectId()] {
        manager.deleteCrawledHost(host, projectId);
    });
}

QString DocumentListModel::smartDropHint() {
    return tr(
        "This smart folder filters by text, not by tags. The document goes into the knowledge store – it "
        "shows up here only if its text matches.");
}

namespace {

// One check for the whole process, shared by all list models; it is empty until setConflictCheck
// is called, and drops are then imported without asking.
DocumentListModel::ConflictCheck& conflictCheck() {
    static DocumentListModel::ConflictCheck check;
    return check;
}

}  // namespace

void DocumentListModel::setConflictCheck(ConflictCheck check) {
    conflictCheck() = std::move(check);
}

// Either imports at once or first lets the check look for conflicts on the worker. The check's
// outcome then decides on the main thread between importing and asking.
void DocumentListModel::ingestDropped(const std::vector<std::filesystem::path>& urls,
                                      const std::optional<std::string>& folderId) {
    const auto tags = smartOrdnerSchlagwoerter();
    // Only a notice: the import goes on below, with no tags to give the files.
    if (window_.smartSearch() && tags.empty())
        window_.state().updateDialogs([](auto& d) { d.smartDropHinweis = smartDropHint().toStdString(); });
    // A copy, so a check set later does not affect a drop already on its way.
    const auto check = conflictCheck();
    // The window over all stores imports into the default store: the import settles its names.
    if (!check || window_.projectId() == KnowledgeBaseViewModel::allProjectsID) {
        window_.manager().ingest(urls, window_.projectId(), folderId, tags, {}, nullptr);
        return;
    }
    auto& manager = window_.manager();
    // Everything the import needs is captured by value except the manager, because it may have to
    // run after this model is gone. Store, folder and tags are therefore those at the time of the
    // drop.
    runOnWorker([this, alive = alive_, check, &manager, urls, projectId = window_.projectId(), folderId, tags] {
        std::optional<std::any> pending;
        try {
            pending = check(manager, urls, projectId, folderId, tags);
        } catch (const std::exception&) {
            pending.reset();  // unreadable files: the import reports them itself
        }
        MainExecutor::shared().post([this, alive, &manager, urls, projectId, folderId, tags, pending] {
            // The flag is tested first, since the dialog state below is reached through `this`.
            // With the model gone there is no window to ask in, and the files are still imported.
            if (!*alive || !pending) {
                manager.ingest(urls, projectId, folderId, tags, {}, nullptr);
                return;
            }
            // One drop waits at a time; the sheet keyed by its id asks about its files.
            window_.state().updateDialogs([&](auto& d) { d.pendingConflictDrop = pending; });
        });
    });
}

void DocumentListModel::dropFiles(const std::vector<std::filesystem::path>& urls) {
    if (dropsRefused()) return;
    ingestDropped(urls, dropTargetFolder());
}

void DocumentListModel::dropWebURL(const std::string& url) {
    if (dropsRefused()) return;
    // The dialog opens in a later turn of the main thread, not within the drop, so the model may
    // be gone by then and the flag is checked.
    MainExecutor::shared().post([this, alive = alive_, url] {
        if (!*alive) return;
        window_.state().updateDialogs([&](auto& d) {
            // A fresh id for each drop makes the same address dropped twice two separate targets.
            d.crawlTarget = KnowledgeBaseRecords::CrawlTarget{KnowledgeBaseStore::makeUUID(), url};
        });
    });
}

void DocumentListModel::dropDocRef(const std::string& text, bool copy) {
    dropDocRefInto(text, copy, dropTargetFolder());
}

// Takes text dragged from a list and moves or copies what it names into `target`. A payload that
// is neither a folder nor documents is ignored without a message.
void DocumentListModel::dropDocRefInto(const std::string& text, bool copy, const std::optional<std::string>& target) {
    if (dropsRefused()) return;
    const auto payload = KBBrowser::parseDocRef(text);
    auto& manager = window_.manager();
    using Kind = KBBrowser::DocRefPayload::Kind;
    if (payload.kind == Kind::folder) {
        // The payload names no store: a folder this window does not list is another store's.
        const auto& folders = window_.scope().folders();
        const auto& id = payload.ids.front();
        if (std::none_of(folders.begin(), folders.end(), [&](const KBFolder& f) { return f.id == id; })) return;
        // Keeps the folder tree free of loops: with B inside A, dropping A onto B or onto A itself
        // does nothing. Copies are held to the same rule.
        if (KBBrowser::isSelfOrAncestor(id, target, folders)) return;
        if (copy)
            manager.duplicateFolder(id, target);
        else
            manager.moveFolder(id, target);
        return;
    }
    if (payload.kind != Kind::documents) return;
    // As with folders, documents this window does not list are left out. From a payload a, x, b
    // with x unknown here, a and b remain in that order; the set is there for quick lookup.
    std::unordered_set<std::string> listed;
    for (const auto& d : window_.scope().documents()) listed.insert(d.id);
    std::vector<std::string> ids;
    for (const auto& id : payload.ids)
        if (listed.contains(id)) ids.push_back(id);
    if (ids.empty()) return;
    if (copy) {
        // Copies are made one after the other, in the payload's order.
        std::vector<KnowledgeBaseManager::DocumentCopy> copies;
        for (const auto& id : ids) copies.push_back({id, target});
        manager.duplicateDocuments(std::move(copies));
        return;
    }
    for (const auto& id : ids) manager.moveDocument(id, target);
}

}  // namespace kelvane
