/*
 * Answers what the documents header shows and carries out what its buttons ask for. Nothing is
 * cached here: texts, counts and visibility are worked out on each call from the window, the list
 * model, the manager and the progress model. Dialogs and sheets are opened by setting fields in
 * the window's state, not by creating widgets. The environment's functions stand between the model
 * and the shared services, so several of them can be replaced. Slow work goes to the worker and
 * returns through the main executor, where an alive flag is checked before the model is touched
 * again.
 */
#include "Kelvane/knowledge/ui/header/DocumentHeaderModel.h"

#include "Kelvane/chat/ChatStore.h"
#include "Kelvane/drafts/DraftStore.h"
#include "Kelvane/knowledge/KBFortschritt.h"
#include "Kelvane/knowledge/KnowledgeBaseManager.h"
#include "Kelvane/knowledge/ProjectFolderWatcher.h"
#include "Kelvane/knowledge/browser/DocumentListRules.h"
#include "Kelvane/knowledge/browser/WindowRules.h"
#include "Kelvane/knowledge/ui/DocumentListModel.h"
#include "Kelvane/knowledge/ui/KnowledgeBaseDialogs.h"
#include "Kelvane/knowledge/ui/KnowledgeBaseRecords.h"
#include "Kelvane/knowledge/ui/KnowledgeBaseState.h"
#include "Kelvane/knowledge/ui/KnowledgeBaseViewModel.h"
#include "Kelvane/windowstate/MainViewState.h"
#include "KelvaneCore/services/Executors.h"
#include "KelvaneCore/services/GivenName.h"
#include "KelvaneCore/store/KnowledgeBaseStore.h"
#include "KelvaneCore/views/HexColor.h"
#include "Kelvane/ui/ShownName.h"

#include <QStringList>

#include <algorithm>
#include <cmath>

namespace kelvane {

namespace {

QString q(const std::string& text) {
    return QString::fromStdString(text);
}

}  // namespace

// A null worker means the shared thread pool. The environment's functions are filled in here,
// while its progress, drafts and missing count overrides stay unset and are resolved at the time
// of use.
DocumentHeaderModel::DocumentHeaderModel(DocumentListModel& list, Executor* worker, QObject* parent)
    : QObject(parent), list_(list), window_(list.window()), worker_(worker ? *worker : ThreadPool::shared()) {
    auto& manager = window_.manager();
    env_.folderURL = [](const std::string& id) { return ProjectFolderWatcher::shared().folderURL(id); };
    env_.newChat = [](const std::string& id, const std::optional<std::string>& smartId) {
        ChatStore::shared().newSession(id, smartId, true);
    };
    // Captures the manager rather than this model, because the function is copied into a worker
    // task that may still run after the model is gone. The manager has to outlive such a task.
    env_.missingDocuments = [&manager](const std::string& id) { return manager.missingDocuments(id); };
    env_.now = [] { return std::chrono::system_clock::now(); };
}

// Callbacks still under way hold their own copy of the pointer to this flag, so they can read it
// after the model is gone and return early. They read it on the main executor, so the model
// belongs to that thread too.
DocumentHeaderModel::~DocumentHeaderModel() {
    *alive_ = false;
}

KBFortschritt& DocumentHeaderModel::progress() const {
    return env_.progress ? *env_.progress : KBFortschritt::shared();
}

// The count goes up on the caller's side and comes down in a task posted to the main executor, so
// the worker never touches it. The work itself runs without an alive check and must therefore not
// use the model directly.
void DocumentHeaderModel::runOnWorker(std::function<void()> work) {
    ++running_;
    worker_.post([this, alive = alive_, work = std::move(work)] {
        work();
        MainExecutor::shared().post([this, alive] {
            if (*alive) --running_;
        });
    });
}

// ---- Title group ----

bool DocumentHeaderModel::smartForm() const {
    return window_.smartSearch().has_value();
}

// Gives the colour only if it parses as hex; a missing or malformed one yields an empty string, as
// does a window without a smart search.
QString DocumentHeaderModel::smartColorHex() const {
    const auto& smart = window_.smartSearch();
    if (smart && smart->colorHex && colorFromHex(*smart->colorHex)) return q(*smart->colorHex);
    return {};
}

bool DocumentHeaderModel::showsAddMenu() const {
    return !smartForm() && list_.canAddHere();
}

// Tied to the add menu: where nothing can be added, there is no folder to reveal either, even if
// the project has one.
std::optional<std::filesystem::path> DocumentHeaderModel::fileManagerFolder() const {
    if (!showsAddMenu() || !env_.folderURL) return std::nullopt;
    return env_.folderURL(window_.projectId());
}

void DocumentHeaderModel::revealFolder() const {
    if (const auto folder = fileManagerFolder()) window_.dialogs().environment().reveal({*folder});
}

// In a smart search the chat also gets that search's id; otherwise it is tied to the project
// alone.
void DocumentHeaderModel::newChat() const {
    if (!env_.newChat) return;
    const auto& smart = window_.smartSearch();
    env_.newChat(window_.projectId(), smart ? std::optional(smart->id) : std::nullopt);
}

bool DocumentHeaderModel::showsCleanUp() const {
    return !smartForm() && window_.projectId() != KnowledgeBaseViewModel::allProjectsID && list_.canDeleteAny();
}

int DocumentHeaderModel::duplicateCount() const {
    return static_cast<int>(KBBrowser::duplicateDocs(window_.scope().documents()).size());
}

// The environment's count, if set, replaces the window's. The title and the number on it both come
// through here, so they agree.
int DocumentHeaderModel::missingCount() const {
    return env_.missingCount ? env_.missingCount(window_.projectId()) : window_.missingCount();
}

QString DocumentHeaderModel::duplicatesTitle() const {
    return tr("Delete Duplicates (%1)").arg(duplicateCount());
}

QString DocumentHeaderModel::missingTitle() const {
    return tr("Remove Missing (%1)").arg(missingCount());
}

// ---- Add menu ----

void DocumentHeaderModel::importFiles(const std::vector<std::filesystem::path>& chosen) {
    // Files only: a folder goes in by a drop or "Import Folder …", where its files are asked about.
    std::vector<std::filesystem::path> files;
    for (const auto& file : chosen) {
        std::error_code error;
        // With the error code overload a path that cannot be examined does not throw; it counts as
        // no directory and stays in the list, leaving the import to deal with it.
        if (!std::filesystem::is_directory(file, error)) files.push_back(file);
    }
    if (files.empty() || !list_.canAddHere()) return;
    list_.ingestDropped(files, list_.currentTargetFolderId());
}

void DocumentHeaderModel::importFolder(const std::filesystem::path& folder) {
    // As if the folder were dropped on the list: the same expansion, questions and target.
    list_.dropFiles({folder});
}

// The folder selected at the time of the click becomes the parent, read before the dialog state is
// changed.
void DocumentHeaderModel::newFolder() {
    const auto parent = list_.currentTargetFolderId();
    window_.state().updateDialogs([&](auto& d) {
        d.folderSheetTarget = KnowledgeBaseRecords::FolderSheetTarget{parent, std::nullopt};
    });
}

void DocumentHeaderModel::newSmartFolder() {
    window_.state().updateDialogs([](auto& d) { d.smartFolderNeu = true; });
}

void DocumentHeaderModel::addWebsite() {
    window_.state().updateDialogs([](auto& d) {
        // Each request gets a fresh UUID, so two in a row are distinct targets even with the same
        // content.
        d.crawlTarget = KnowledgeBaseRecords::CrawlTarget{KnowledgeBaseStore::makeUUID(), std::nullopt};
    });
}

void DocumentHeaderModel::recordAudioMemo() {
    window_.state().updateDialogs([](auto& d) { d.showRecordSheet = true; });
}

DraftStore& DocumentHeaderModel::drafts() const {
    return env_.drafts ? env_.drafts() : DraftStore::shared();
}

bool DocumentHeaderModel::offersDocuments() const {
    return window_.projectId() != KnowledgeBaseViewModel::allProjectsID;
}

// Returns a copy. An empty result can mean that the project has no templates or that they have not
// been loaded yet; loadTemplatesIfMissing tells the two apart by whether the project has an entry.
std::vector<KBDocTemplate> DocumentHeaderModel::documentTemplates() const {
    if (!offersDocuments()) return {};
    const auto& all = drafts().templatesByProject();
    const auto found = all.find(window_.projectId());
    return found == all.end() ? std::vector<KBDocTemplate>{} : found->second;
}

// The callback runs only after a load started here. If the templates are already present, even as
// an empty list, or the window shows all projects, it is not called, so the caller must show what
// is there on its own.
void DocumentHeaderModel::loadTemplatesIfMissing(std::function<void()> then) {
    if (!offersDocuments() || drafts().templatesByProject().contains(window_.projectId())) return;
    ++running_;
    drafts().reload(window_.projectId(), [this, alive = alive_, then = std::move(then)] {
        if (!*alive) return;
        --running_;
        if (then) then();
    });
}

// Nothing opens at once: the draft store answers through one of two callbacks. Success opens the
// draft if a target came with it; a refusal is shown through the manager's last error.
void DocumentHeaderModel::neuesDokument(const std::optional<KBDocTemplate>& docTemplate) {
    if (!offersDocuments()) return;
    ++running_;
    drafts().newDraft(
        window_.projectId(), std::nullopt, docTemplate,
        [this, alive = alive_](std::optional<DocumentDraftTarget> target) {
            if (!*alive) return;
            --running_;
            if (target) window_.openDocumentDraft(*target);
        },
        [this, alive = alive_](const DraftStore::Refusal& refused) {
            if (!*alive) return;
            // The project is set before the error, so it is already in place when the error text
            // changes.
            window_.manager().lastErrorProjectId = refused.projectId;
            window_.manager().lastError.set(refused.sentence());
        });
}

// With project tabs the window switches its own tab. Otherwise the main view is sent to the
// project, and without a window state nothing happens.
void DocumentHeaderModel::openDocumentTemplates() {
    if (window_.mode() == KnowledgeBaseViewModel::Mode::projectTabs) {
        window_.state().updateSelection([](auto& s) { s.subTab = SubTab::templates; });
        return;
    }
    if (auto* main = window_.windowState()) {
        // Left before the selection changes, so the wanted tab is already known when the project
        // is opened.
        main->setPendingSubTab("templates");
        main->setSelection(ChatAreaSelection::project(window_.projectId()));
    }
}

// ---- Clean-up ----

KBBrowser::CleanupEntry DocumentHeaderModel::cleanupEntry(const KBDocument& d, KBBrowser::CleanupKind art) const {
    QStringList parts;
    if (art == KBBrowser::CleanupKind::fehlende) {
        const auto since = d.missingSince.value_or(env_.now ? env_.now() : std::chrono::system_clock::now());
        // 604800 seconds are seven days, so a document missing since the 3rd is announced for
        // removal on the 10th. This only builds the text; without a stored time the count starts
        // from now.
        const auto removal = since + std::chrono::seconds(604800);
        parts << tr("missing since %1 – removed automatically on %2")
                     .arg(q(KBBrowser::skeletonDate(since, "dMMMjmm", env_.locale)),
                          q(KBBrowser::skeletonDate(removal, "dMMMy", env_.locale)));
    } else {
        parts << tr("duplicate of “%1”").arg(list_.originalName(d.duplicateOf.value_or(std::string())));
        // A negative size is raised to 0 before the cast; -1 would otherwise become
        // 18446744073709551615 bytes.
        parts << q(
            KnowledgeBaseViewModel::sizeFormatter(static_cast<std::uint64_t>(std::max<std::int64_t>(d.byteSize, 0))));
    }
    const auto& tags = window_.scope().tagsByDoc();
    if (auto t = tags.find(d.id); t != tags.end() && !t->second.empty()) {
        QStringList names;
        for (const auto& tag : t->second) names << shownName(tag.name, givenname::NameKind::tag);
        parts << tr("Tags: %1").arg(names.join(QStringLiteral(", ")));
    }
    if (window_.scope().notesByDoc().count(d.id)) parts << tr("Note");
    if (d.summary && !d.summary->empty()) parts << tr("Summary");
    return {d.id, d.filename, parts.join(QStringLiteral(" · ")).toStdString()};
}

// Duplicates are found in the documents already in scope, so their dialog opens at once. Missing
// documents are looked up on the worker and their dialog opens later.
void DocumentHeaderModel::oeffneAufraeumen(KBBrowser::CleanupKind art) {
    using Art = KBBrowser::CleanupKind;
    if (art == Art::duplikate) {
        KBBrowser::AufraeumZiel ziel{art, {}};
        for (const auto& d : KBBrowser::duplicateDocs(window_.scope().documents()))
            ziel.eintraege.push_back(cleanupEntry(d, art));
        window_.state().updateDialogs([&](auto& d) { d.aufraeumZiel = std::any(std::move(ziel)); });
        return;
    }
    // The loader and project id are copied now, so the worker does not read the window and a later
    // project change does not alter the lookup.
    runOnWorker([this, alive = alive_, load = env_.missingDocuments, id = window_.projectId()] {
        auto missing = load ? load(id) : std::vector<KBDocument>();
        MainExecutor::shared().post([this, alive, missing = std::move(missing)] {
            if (!*alive) return;
            KBBrowser::AufraeumZiel ziel{Art::fehlende, {}};
            // Entries are built back on the main executor because cleanupEntry reads the window's
            // scope and the list model.
            for (const auto& d : missing) ziel.eintraege.push_back(cleanupEntry(d, Art::fehlende));
            window_.state().updateDialogs([&](auto& d) { d.aufraeumZiel = std::any(std::move(ziel)); });
        });
    });
}

// ---- Progress group ----

bool DocumentHeaderModel::showsProgress() const {
    const auto& m = window_.manager();
    return m.isIndexing() || m.isDownloadingModel() || m.isAnalyzingBatch();
}

// The order decides: paused hides the figures, and analysis goes before indexing. A model download
// alone gives no text.
QString DocumentHeaderModel::statusText() const {
    const auto& m = window_.manager();
    if (m.isPaused()) return tr("Paused");
    if (m.isAnalyzingBatch())
        return tr("Analysing %1 of %2 …")
            .arg(static_cast<qlonglong>(progress().analyzedCount()))
            .arg(static_cast<qlonglong>(m.analyzeTotal()));
    if (m.isIndexing()) {
        const double fraction = progress().indexing();
        // Written as a negated comparison so that NaN is caught along with zero and negative
        // values.
        if (!(fraction > 0)) return {};
        // Cut off rather than rounded: 0.999 shows 99, and 100 appears only once the fraction
        // reaches 1.
        return tr("Indexing %1 %").arg(static_cast<qlonglong>(std::trunc(fraction * 100)));
    }
    return {};
}

// No value means an indeterminate bar. A download comes first, so it hides the figures of an
// analysis or indexing running at the same time.
std::optional<double> DocumentHeaderModel::progressValue() const {
    const auto& m = window_.manager();
    if (m.isDownloadingModel()) return std::nullopt;
    if (m.isAnalyzingBatch()) return progress().analyzing();
    return progress().indexing();
}

const char* DocumentHeaderModel::pauseSymbol() const {
    return window_.manager().isPaused() ? "play.fill" : "pause.fill";
}

QString DocumentHeaderModel::pauseToolTip() const {
    return window_.manager().isPaused() ? tr("Continue") : tr("Pause – the current document is finished first.");
}

QString DocumentHeaderModel::cancelToolTip() const {
    return window_.manager().isAnalyzingBatch()
               ? tr("Stop analysis – documents stay indexed, summaries can be added later.")
               : tr("Cancel indexing – documents already indexed are kept.");
}

void DocumentHeaderModel::togglePause() const {
    window_.manager().togglePause();
}

void DocumentHeaderModel::cancel() const {
    window_.manager().cancelIndexing();
}

void DocumentHeaderModel::toggleProgressHelp() {
    window_.state().updateStatistics([](auto& s) { s.showProgressHelp = !s.showProgressHelp; });
}

// ---- Search box ----

bool DocumentHeaderModel::searchHasText() const {
    return !window_.state().search().searchQuery.empty();
}

int DocumentHeaderModel::searchWidth() const {
    return searchHasText() ? searchFieldWidthWithText : searchFieldWidth;
}

void DocumentHeaderModel::setSearchText(const std::string& text) {
    window_.setSearchQuery(text);
}

void DocumentHeaderModel::clearSearch() {
    window_.setSearchQuery(std::string());
}

void DocumentHeaderModel::askSaveSearch() {
    window_.state().updateSearch([](auto& s) { s.showSaveSearchSheet = true; });
}

void DocumentHeaderModel::showSearchHelp() {
    window_.state().updateSearch([](auto& s) { s.showSearchHelp = true; });
}

// False means the name was not accepted: a blank one silently, a refused one with its reason in
// the manager's last error. The name stored is the one the check returns, not the one typed.
bool DocumentHeaderModel::saveSearch(const std::string& name) {
    if (givenname::isBlank(name)) return false;
    const auto verdict = givenname::judge(name, "name", givenname::NameKind::smartFolder);
    if (verdict.refused()) {
        window_.manager().lastError.set(verdict.shownRefusal);
        return false;
    }
    // The text as it is when the name is confirmed; the manager trims it and drops a blank one.
    window_.manager().addSmartSearch(verdict.name, window_.state().search().searchQuery, window_.projectId(),
                                     std::nullopt);
    return true;
}

// ---- Info panel ----

bool DocumentHeaderModel::infoPanelShown() const {
    return window_.showInfoPanel();
}

void DocumentHeaderModel::toggleInfoPanel() {
    window_.setShowInfoPanel(!window_.showInfoPanel());
}

}  // namespace kelvane
