/*
 * Answers what the one-document panel shows and carries out its commands, knowing the document by
 * its id and looking it up in the window's scope on each call. Hooks left unset, apart from
 * confirm, get desktop versions in the constructor, which also joins the store, the running sets
 * and the window state into the one signal changed(). Commands hand over to the manager, write a
 * request into the window's state, or go to a hook. Those that need the file itself pass through
 * resolveFile(), which searches on a worker, returns to the GUI thread and drops the result once
 * the view-model is gone.
 */
#include "Kelvane/knowledge/ui/panel/DocumentPanelViewModel.h"

#include "Kelvane/knowledge/KnowledgeBaseManager.h"
#include "Kelvane/knowledge/browser/DocumentListRules.h"
#include "Kelvane/knowledge/ui/DocumentIcons.h"
#include "Kelvane/knowledge/ui/DocumentListColumns.h"
#include "Kelvane/knowledge/ui/DocumentListModel.h"
#include "Kelvane/knowledge/ui/panel/InfoPanelViewModel.h"
#include "Kelvane/knowledge/ui/KnowledgeBaseViewModel.h"
#include "Kelvane/knowledge/ui/list/PreviewController.h"
#include "Kelvane/shelllib/DebugLog.h"
#include "KelvaneCore/services/Executors.h"
#include "KelvaneCore/store/KnowledgeBaseStore.h"
#include "platform/desktop/Desktop.h"
#include "platform/desktop/Process.h"
#include "Kelvane/ui/ShownName.h"

#include <algorithm>
#include <cstdlib>
#include <thread>

namespace kelvane {

DocumentPanelViewModel::DocumentPanelViewModel(InfoPanelViewModel& panel, std::string docId, Hooks hooks,
                                               QObject* parent)
    : QObject(parent), panel_(panel), docId_(std::move(docId)), hooks_(std::move(hooks)) {
    // Each default below fills its own gap, so a caller can replace one hook and keep the
    // desktop's for the rest. The code further down calls these hooks without testing them;
    // confirm gets no default here and stays empty when unset.
    if (!hooks_.kindLabel)
        hooks_.kindLabel = [](const KBDocument& d) { return DocumentListColumns::panelKindLabel(d).toStdString(); };
    if (!hooks_.openURL)
        hooks_.openURL = [](const std::string& url) {
            // xdg-open blocks until the browser has the address.
            ThreadPool::shared().post([url] { platform::Desktop::open(url); });
        };
    // The returned text covers what is known at once, which is an empty argument list. A terminal
    // that fails to start is found out later on the thread and goes to the debug log, since the
    // caller has long had its "no failure" by then.
    if (!hooks_.launch)
        hooks_.launch = [](const std::vector<std::string>& arguments) -> std::optional<std::string> {
            if (arguments.empty()) return "No program to start.";
            // The terminal lives as long as the user keeps it open: a thread of its own waits for it.
            std::thread([arguments] {
                // The thread holds its own copy of the arguments and nothing of the view-model, so
                // it may outlive the panel. The first argument is the program, the rest are passed
                // to it: {"xterm", "-e", "sh"} runs xterm with "-e" and "sh".
                const auto result = platform::Process::run(
                    arguments.front(), std::vector<std::string>(arguments.begin() + 1, arguments.end()));
                // Status -1 together with a failure text means the start went wrong. A terminal
                // that ran and ended with status 1 is not logged.
                if (result.exitStatus == -1 && !result.failure.empty())
                    DebugLog::write("KB SCRIPT", "Terminal launch failed: " + result.failure);
            }).detach();
            return std::nullopt;
        };
    if (!hooks_.environment)
        hooks_.environment = [](const std::string& name) -> std::optional<std::string> {
            // A variable that is set but empty counts as unset, so TERMINAL="" leads to the same
            // choice as no TERMINAL at all.
            const char* value = std::getenv(name.c_str());
            if (!value || !*value) return std::nullopt;
            return std::string(value);
        };
    if (!hooks_.findProgram)
        hooks_.findProgram = [](const std::string& name) { return platform::Process::findOnPath(name); };
    if (!hooks_.preview)
        // The preview window is made at its first showing, as Space makes it.
        hooks_.preview = [](const std::filesystem::path& file, const QString& name) {
            PreviewController::shared().show({file}, {name});
        };
    if (!hooks_.log) hooks_.log = [](const std::string& tag, const std::string& text) { DebugLog::write(tag, text); };

    auto& window = panel_.window();
    auto& manager = window.manager();
    // The sets the getters below read. Whichever changes, the view gets the same changed() and
    // asks for everything again, so a getter that reads a further signal's value needs that signal
    // in this list.
    for (Signal<>* signal :
         {&manager.analyzingDocIds.changed, &manager.autoNamingDocIds.changed, &manager.indexingDocIds.changed,
          &manager.projects.changed, &manager.readingFailures.changed})
        watches_.emplace_back(*signal, [this] { Q_EMIT changed(); });
    // Store changes arrive by this route: the info panel's view-model watches documents, folders,
    // notes and tags and emits panelChanged after each of them.
    connect(&panel_, &InfoPanelViewModel::panelChanged, this, &DocumentPanelViewModel::changed);
    connect(&window.state(), &KnowledgeBaseState::storedOriginalsChanged, this, &DocumentPanelViewModel::changed);
}

// Tasks still on the worker share this flag. Once it is false their results are dropped before
// `use` can touch the destroyed object.
DocumentPanelViewModel::~DocumentPanelViewModel() {
    *alive_ = false;
}

// A linear search that returns a copy, so the caller's document stays valid when the store's list
// changes. No value means that the document has left the scope; the callers below then return
// something empty or do nothing.
std::optional<KBDocument> DocumentPanelViewModel::document() const {
    for (const auto& d : panel_.window().scope().documents())
        if (d.id == docId_) return d;
    return std::nullopt;
}

std::optional<inspector::ShareRole> DocumentPanelViewModel::role() const {
    return panel_.list().myShareRole();
}

// A lookup in the window's set of stored ids; the disk is not touched, so it can be asked at every
// redraw.
bool DocumentPanelViewModel::fileAvailable() const {
    return panel_.window().state().storedOriginals().storedDocIds.contains(docId_);
}

inspector::PanelCommands DocumentPanelViewModel::commands() const {
    const auto d = document();
    if (!d) return {};
    return inspector::panelCommands(*d, {fileAvailable(), role(), panel_.list().canAddHere()});
}

bool DocumentPanelViewModel::editable() const {
    return inspector::panelEditable(role());
}

bool DocumentPanelViewModel::autoNaming() const {
    return panel_.window().manager().autoNamingDocIds().contains(docId_);
}

bool DocumentPanelViewModel::analyzing() const {
    return panel_.window().manager().analyzingDocIds().contains(docId_);
}

// A summary that is present hides the failure, even when the manager still holds a reason for this
// document. An empty summary counts as none.
QString DocumentPanelViewModel::analysisFailure() const {
    const auto d = document();
    if (!d || (d->summary && !d->summary->empty())) return {};
    const auto reason = panel_.window().manager().analysisFailure(docId_);
    return reason ? tr("Analysis failed: %1").arg(QString::fromStdString(*reason)) : QString();
}

QString DocumentPanelViewModel::name() const {
    const auto d = document();
    return d ? shownName(d->filename) : QString();
}

QString DocumentPanelViewModel::kindAndSize() const {
    const auto d = document();
    return d ? QString::fromStdString(inspector::kindAndSize(hooks_.kindLabel(*d), d->byteSize)) : QString();
}

// A document without an entry and one with an empty tag list both give plain "Tags"; three tags
// give "Tags (3)".
QString DocumentPanelViewModel::tagsLabel() const {
    const auto& tags = panel_.window().scope().tagsByDoc();
    const auto found = tags.find(docId_);
    const std::size_t count = found == tags.end() ? 0 : found->second.size();
    return count > 0 ? tr("Tags (%1)").arg(count) : tr("Tags");
}

// The dot stands for a note with text: an entry that holds an empty string looks the same as no
// entry.
QString DocumentPanelViewModel::notesLabel() const {
    const auto& notes = panel_.window().scope().notesByDoc();
    const auto found = notes.find(docId_);
    return found != notes.end() && !found->second.empty() ? tr("Notes •") : tr("Notes");
}

// The tab is kept in the window's state and not here, so it outlives this view-model and the next
// document's panel opens on the same tab.
std::string DocumentPanelViewModel::tab() const {
    return panel_.window().state().panel().panelTab;
}

void DocumentPanelViewModel::setTab(const std::string& tab) {
    // Setting the tab that is already shown ends here, so a view that writes the tab back while it
    // redraws does not set off another changed().
    if (tab == this->tab()) return;
    panel_.window().state().updatePanel([&](auto& p) { p.panelTab = tab; });
    Q_EMIT changed();
}

// Gathers what the row rules need beyond the document itself. The full document list and the
// projects are handed over only when the window shows all projects; otherwise those inputs keep
// their defaults.
std::vector<inspector::DetailRow> DocumentPanelViewModel::detailRows() const {
    const auto d = document();
    if (!d) return {};
    auto& window = panel_.window();
    inspector::DetailInputs inputs;
    inputs.allStores = window.projectId() == KnowledgeBaseViewModel::allProjectsID;
    if (inputs.allStores) {
        // A pointer into the scope's own list, not a copy: it is meant for the call below and must
        // not be kept past it.
        inputs.documents = &window.scope().documents().list();
        inputs.projects = window.manager().projects();
    }
    inputs.folders = window.scope().folders();
    const auto dates = FileDateCache::shared().dates(*d);
    inputs.created = dates.created;
    inputs.modified = dates.modified;
    return inspector::detailRows(*d, inputs);
}

inspector::IndexStatus DocumentPanelViewModel::indexStatus() const {
    const auto d = document();
    if (!d) return {};
    return inspector::indexStatus(*d, panel_.window().manager().indexingDocIds(),
                                  panel_.window().manager().readingFailures());
}

// ---- Commands ----

void DocumentPanelViewModel::open() {
    if (const auto d = document()) panel_.window().manager().openDocument(*d);
}

// Finds the file off the GUI thread, because the disk check and a vault's decryption can take
// time. The task works on copies of the document and of the two shared pointers, so it does not
// need this object while it runs. When no file is found, `use` is not called and nothing is
// reported.
void DocumentPanelViewModel::resolveFile(std::function<void(const std::filesystem::path&)> use) {
    const auto d = document();
    if (!d) return;
    auto& manager = panel_.window().manager();
    // Counted up here and down again in the task posted to the main executor, so a plain int is
    // enough as long as callers are on the GUI thread.
    ++*running_;
    ThreadPool::shared().post([&manager, d = *d, use = std::move(use), alive = alive_, running = running_] {
        std::optional<std::filesystem::path> file;
        // With an error code the check does not throw: an unreadable path, a deleted file or a
        // directory gives false, and the stored copy is tried instead.
        std::error_code error;
        if (d.sourcePath && std::filesystem::is_regular_file(*d.sourcePath, error))
            file = std::filesystem::path(*d.sourcePath);
        else
            // A vault's copy is decrypted into the private folder.
            file = manager.openableStoredFile(d.id, d.projectId);
        MainExecutor::shared().post([file, use, alive, running] {
            // The count goes down before the alive test, so it is right for dropped results and
            // missing files too. The shared pointer keeps the number valid after the view-model
            // has gone.
            --*running;
            if (*alive && file) use(*file);
        });
    });
}

// The name is taken at the click, so the preview carries the name the user saw even if the
// document is renamed while its file is being found.
void DocumentPanelViewModel::preview() {
    const auto d = document();
    const QString name = d ? shownName(d->filename) : QString();
    resolveFile([this, name](const std::filesystem::path& file) { hooks_.preview(file, name); });
}

// The manager does the work on the pool with a copy of the document. Unlike preview() and
// runScript(), this is not counted in runningTasks().
void DocumentPanelViewModel::reveal() {
    const auto d = document();
    if (!d) return;
    auto& manager = panel_.window().manager();
    ThreadPool::shared().post([&manager, d = *d] { manager.revealInFinder(d); });
}

void DocumentPanelViewModel::editImage() {
    if (const auto d = document()) panel_.window().state().updateDialogs([&](auto& s) { s.imageDocToEdit = d; });
}

// Deletes nothing itself: it puts a copy of the document into the dialog state as pendingDelete,
// and what follows is up to whoever reads that.
void DocumentPanelViewModel::remove() {
    if (const auto d = document()) panel_.window().state().updateDialogs([&](auto& s) { s.pendingDelete = d; });
}

void DocumentPanelViewModel::openWebsite() {
    const auto d = document();
    // A package or the API may bring any address; only the web opens on a click.
    if (!d || !d->sourceURL || !inspector::isWebAddress(*d->sourceURL)) return;
    hooks_.openURL(*d->sourceURL);
}

void DocumentPanelViewModel::recrawl() {
    const auto d = document();
    if (!d || !d->sourceURL) return;
    // Each request gets a fresh id, so two requests for the same address are still different
    // targets.
    KnowledgeBaseRecords::CrawlTarget target{KnowledgeBaseStore::makeUUID(), d->sourceURL};
    panel_.window().state().updateDialogs([&](auto& s) { s.crawlTarget = target; });
}

void DocumentPanelViewModel::inspect() {
    if (const auto d = document()) panel_.window().state().updateSelection([&](auto& s) { s.inspectingDocument = d; });
}

QString DocumentPanelViewModel::runQuestion() const {
    return tr("Run “%1” in a terminal?").arg(name());
}

// The interpreter follows from the extension of the document's name, not from `file`, whose path
// may be that of a stored copy.
std::optional<std::vector<std::string>> DocumentPanelViewModel::scriptCommand(const std::filesystem::path& file) const {
    const auto d = document();
    if (!d) return std::nullopt;
    const auto interpreter = inspector::scriptInterpreter(inspector::fileExtension(d->filename));
    if (!interpreter) return std::nullopt;
    std::optional<std::string> terminal;
    // The user's TERMINAL counts only if it is found on the search path. Otherwise `terminal`
    // stays unset and terminalCommand() is left to decide without it.
    if (const auto chosen = hooks_.environment("TERMINAL"))
        if (const auto found = hooks_.findProgram(*chosen)) terminal = found->string();
    return inspector::terminalCommand(terminal, *interpreter, file);
}

// Asks no question itself: the caller puts runQuestion() to the user first. The command is built
// only when the file has arrived, and scriptCommand() looks the document up again, so one removed
// in the meantime starts nothing.
void DocumentPanelViewModel::runScript() {
    if (!commands().scriptButton) return;
    resolveFile([this](const std::filesystem::path& file) {
        const auto command = scriptCommand(file);
        if (!command) return;
        if (const auto failure = hooks_.launch(*command))
            hooks_.log("KB SCRIPT", "Terminal launch failed: " + *failure);
    });
}

}  // namespace kelvane
