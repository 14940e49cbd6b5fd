/*
 * Connects the settings controls of one store window with the shared manager: it reads the
 * published records for them and carries edits, folder actions and cleanups to the store. Text
 * edits arrive as draft changes in followDrafts, wait in a delayed save and are then written;
 * pickers and switches write at once. Results come back through written, which keeps or clears a
 * failure per store and setting and has the controls read again. Callbacks that may return after
 * the window has closed check the shared flag alive_ before they touch the model. Refused texts
 * stay in the manager, so a later window can show and retry them.
 */
#include "Kelvane/knowledge/ui/settings/StoreSettingsModel.h"
#include "Kelvane/ui/LatinDigits.h"

#include "Kelvane/api/APIRequestsRules.h"
#include "KelvaneCore/services/Executors.h"
#include "Kelvane/knowledge/KnowledgeBaseManager.h"
#include "Kelvane/knowledge/browser/WindowRules.h"
#include "Kelvane/knowledge/ui/KnowledgeBaseDialogs.h"
#include "Kelvane/knowledge/ui/KnowledgeBaseViewModel.h"
#include "content/defaults/LocalizedContent.h"
#include "platform/desktop/Desktop.h"
#include "Kelvane/ui/SavesAtQuit.h"
#include "Kelvane/ui/ShownName.h"

#include <algorithm>
#include <map>
#include <utility>
#include <QDateTime>
#include <QLocale>

namespace kelvane {

using KBBrowser::CleanupKind;

namespace {

QString q(const std::string& text) {
    return QString::fromStdString(text);
}

// The sentence under a setting whose write failed (below, with the failed writes).
QString failureSentence(StoreSettingsModel::Setting setting, const std::string& error);

// The day is taken in the local time zone, so the same instant can give different dates on two
// machines.
QString shortDate(const Date& date) {
    const auto ms = std::chrono::duration_cast<std::chrono::milliseconds>(date.time_since_epoch()).count();
    return latinDigits(QLocale().toString(QDateTime::fromMSecsSinceEpoch(ms).date(), QLocale::ShortFormat));
}

}  // namespace

namespace {
// One override for the whole process, created on first use. While it holds a value,
// standardEnvironment returns a copy of it and looks up nothing else.
std::optional<StoreSettingsModel::Environment>& standardOverride() {
    static std::optional<StoreSettingsModel::Environment> env;
    return env;
}
}  // namespace

void StoreSettingsModel::setStandardEnvironment(std::optional<Environment> environment) {
    standardOverride() = std::move(environment);
}

StoreSettingsModel::Environment StoreSettingsModel::standardEnvironment() {
    if (standardOverride()) return *standardOverride();
    Environment env;
    // The cast gives null when the shared watcher is of another kind. The folder methods below
    // test for null and then do nothing.
    env.folders = dynamic_cast<StoreFolderWatcher*>(&ProjectFolderWatcher::shared());
    return env;
}

StoreSettingsModel& StoreSettingsModel::of(KnowledgeBaseViewModel& window) {
    // Each window has one model, kept as its direct child: a second call finds the first one, and
    // Qt deletes it with the window. Searching direct children only keeps a model further down the
    // object tree from being taken for this window's.
    if (auto* model = window.findChild<StoreSettingsModel*>(QString(), Qt::FindDirectChildrenOnly)) return *model;
    auto env = standardEnvironment();
    // The window's own watcher, which may be made before the program installs it as the shared one.
    if (!standardOverride() && window.folderWatcher()) env.folders = window.folderWatcher();
    return *new StoreSettingsModel(window, std::move(env));
}

StoreSettingsModel::StoreSettingsModel(KnowledgeBaseViewModel& window, Environment environment)
    : QObject(&window),
      window_(window),
      env_(std::move(environment)),
      main_(env_.main ? *env_.main : MainExecutor::shared()),
      worker_(env_.worker ? *env_.worker : ThreadPool::shared()) {
    auto& manager = window_.manager();
    // Any of these four lists or flags can change what a control shows, so all of them lead to the
    // same signal and the controls read everything again.
    auto records = [this] { Q_EMIT recordsChanged(); };
    watches_.emplace_back(manager.projects.changed, records);
    watches_.emplace_back(manager.parentIdsByProject.changed, records);
    watches_.emplace_back(manager.indexIsStale.changed, records);
    watches_.emplace_back(manager.isIndexing.changed, records);
    if (env_.folders) watches_.emplace_back(env_.folders->statusChanged, [this] { Q_EMIT folderChanged(); });
    watchScope();
    // The window may move on to another store and its list.
    connect(&window_, &KnowledgeBaseViewModel::contentChanged, this, [this] {
        // contentChanged also comes while the window stays on the same store. Only a different
        // scope object calls for a new subscription.
        if (window_.sharedScope() == scope_) return;
        watchScope();
        Q_EMIT folderChanged();
    });
    // The baseline that followDrafts compares with. It is taken before the connection below, so
    // texts already in the fields do not count as edits and start no save.
    seenStore_ = window_.projectId();
    seenInstructions_ = window_.state().settingsDrafts().instructionsDraft;
    seenSearchHint_ = window_.state().settingsDrafts().searchHintDraft;
    connect(&window_.state(), &KnowledgeBaseState::settingsDraftsChanged, this, &StoreSettingsModel::followDrafts);
    // Texts an earlier window could not save: told again, tried again, and this store's shown.
    for (const auto& [key, unsaved] : manager.unsavedStoreTexts) {
        // The manager's key holds the setting as an int; this reverses the cast in unsavedKey.
        const auto setting = static_cast<Setting>(key.second);
        failures_[{key.first, setting}] = WriteFailure{failureSentence(setting, unsaved.failure), ++failuresSeen_};
        retryUnsavedLater(key.first, setting);
    }
    // Drafts loaded before this model existed sent their signal to nobody here, so the check for
    // refused texts is made up for now.
    if (window_.state().settingsDrafts().fromStore) followDrafts();
}

StoreSettingsModel::~StoreSettingsModel() {
    // Running work and pending saves go on; they hold no reference to this model.
    *alive_ = false;
}

const std::string& StoreSettingsModel::projectId() const {
    return window_.projectId();
}

const KBProject* StoreSettingsModel::record() const {
    // Null when the published list has no entry for this store; the readers below then fall back
    // to a default.
    return KBBrowser::projectRecord(window_.manager().projects(), projectId());
}

// ---- Folder ----

void StoreSettingsModel::watchScope() {
    // The connection ends on the old scope's signal, which may go with the last reference to
    // that scope: it ends first.
    scopeWatch_ = {};
    scope_ = window_.sharedScope();
    seenIndexed_ = indexFigures();
    if (!scope_) {
        scopeWatch_ = {};
        return;
    }
    // Documents are published for many reasons, a rename among them. The signal goes out only when
    // one of the three counts differs from the last ones seen.
    scopeWatch_ = ScopedConnection(scope_->documents.changed, [this] {
        const IndexFigures now = indexFigures();
        if (now == seenIndexed_) return;
        seenIndexed_ = now;
        Q_EMIT folderChanged();
    });
}

long long StoreSettingsModel::indexedDocuments() const {
    return indexFigures().indexed;
}

// Sorts documents into three counts and skips pairs and missing files. Take five entries: a pair,
// a missing file, one with 12 sections, one with none and a reading failure, one with none and no
// failure. The result is indexed 1, failed 1, notIndexed 1, and storedDocuments gives 3.
StoreSettingsModel::IndexFigures StoreSettingsModel::indexFigures() const {
    IndexFigures figures;
    if (!scope_) return figures;
    // The store's documents whose file is there; only those with sections are found by a search.
    const auto& failures = window_.manager().readingFailures();
    for (const auto& document : scope_->documents()) {
        if (document.sourceType != KBSourceType::document || document.missingSince) continue;
        if (document.chunkCount != 0)
            ++figures.indexed;
        else if (failures.contains(document.id))
            ++figures.failed;
        else
            ++figures.notIndexed;
    }
    return figures;
}

long long StoreSettingsModel::storedDocuments() const {
    const auto figures = indexFigures();
    return figures.indexed + figures.notIndexed + figures.failed;
}

std::optional<StoreFolderWatcher::Status> StoreSettingsModel::folderStatus() const {
    // A status function in the environment takes precedence over the watcher. No value means there
    // is nothing to ask, which differs from a status that the watcher reports.
    if (env_.status) return env_.status(projectId());
    if (!env_.folders) return std::nullopt;
    return env_.folders->status(projectId());
}

void StoreSettingsModel::chooseProjectFolder() {
    if (!env_.folders) return;
    const auto* p = record();
    std::string name = p ? p->name : std::string();
    // Posted, so the click handler returns before the folder choice begins. The id and name are
    // copied because the window may show another store, or the record may be gone, by the time it
    // runs.
    main_.post(
        [folders = env_.folders, id = projectId(), name = std::move(name)] { (void)folders->chooseFolder(id, name); });
}

void StoreSettingsModel::detachFolder() {
    if (!env_.folders) return;
    // Runs on the worker with a copied id, so the call does not hold up the window and does not
    // need this model.
    worker_.post([folders = env_.folders, id = projectId()] { folders->removeFolder(id); });
}

void StoreSettingsModel::revealFolder() {
    if (!env_.folders) return;
    const auto folder = env_.folders->folderURL(projectId());
    if (!folder) return;
    if (env_.reveal)
        env_.reveal(*folder);
    else
        // The file manager answers over the session bus, maybe slowly: off the GUI thread.
        ThreadPool::shared().post([folder = *folder] { (void)platform::Desktop::reveal(folder); });
}

// Fills the cleanup sheet's target and publishes it through the dialog state. Duplicates come from
// lists already in memory, so their target is set before this returns; missing documents are read
// on the worker, and the sheet's target follows later on the main executor.
void StoreSettingsModel::oeffneAufraeumen(CleanupKind art) {
    auto& manager = window_.manager();
    if (art == CleanupKind::duplikate) {
        const auto& documents = window_.scope().documents();
        const auto& tags = window_.scope().tagsByDoc();
        const auto& notes = window_.scope().notesByDoc();
        KBBrowser::AufraeumZiel ziel{art, {}};
        // The loop dereferences duplicateOf without a test, so duplicateDocs must return only
        // documents that have it set.
        for (const auto& d : KBBrowser::duplicateDocs(documents)) {
            QStringList parts;
            // This wording stays when the original is not in the store's list.
            QString original = tr("another document");
            for (const auto& o : documents)
                if (o.id == *d.duplicateOf) original = shownName(o.filename);
            parts << tr("duplicate of “%1”").arg(original);
            parts << q(KnowledgeBaseViewModel::sizeFormatter(
                static_cast<std::uint64_t>(std::max<std::int64_t>(d.byteSize, 0))));
            // Tags, note and summary are added only where they exist, so the joined line has two
            // to five parts.
            if (auto t = tags.find(d.id); t != tags.end() && !t->second.empty()) {
                QStringList names;
                for (const auto& tag : t->second) names << shownName(tag.name, givenname::NameKind::tag);
                parts << tr("Tags: %1").arg(names.join(QStringLiteral(", ")));
            }
            if (notes.count(d.id)) parts << tr("Note");
            if (d.summary && !d.summary->empty()) parts << tr("Summary");
            ziel.eintraege.push_back({d.id, d.filename, parts.join(QStringLiteral(" · ")).toStdString()});
        }
        window_.state().updateDialogs([&](auto& dialogs) { dialogs.aufraeumZiel = std::any(std::move(ziel)); });
        return;
    }
    // Reads the missing documents away from the GUI thread. The flag travels along because the
    // window may close in the meantime; it is tested on the main executor before the dialog state
    // is touched.
    worker_.post([&manager, id = projectId(), alive = alive_, this] {
        auto missing = manager.missingDocuments(id);
        main_.post([alive, missing = std::move(missing), this] {
            if (!*alive) return;
            KBBrowser::AufraeumZiel ziel{CleanupKind::fehlende, {}};
            for (const auto& d : missing) {
                // The removal date shown is the start plus seven times 24 hours: missing since 3
                // March reads as removed on 10 March. Without a start date the clock's epoch is
                // used.
                const Date since = d.missingSince.value_or(Date{});
                const QString line = tr("missing since %1 – removed automatically on %2")
                                         .arg(shortDate(since), shortDate(since + std::chrono::hours(24 * 7)));
                ziel.eintraege.push_back({d.id, d.filename, line.toStdString()});
            }
            window_.state().updateDialogs([&](auto& dialogs) { dialogs.aufraeumZiel = std::any(std::move(ziel)); });
        });
    });
}

// Runs the cleanup on the worker and reports back on the main executor: erledigt gets the running
// count for the sheet, done gets what runCleanup put into kept. The posted work captures no model
// pointer, so it goes on after the window closes.
void StoreSettingsModel::cleanUp(CleanupKind art, std::vector<std::string> ids, QPointer<QObject> receiver,
                                 std::function<void(int)> erledigt, std::function<void(const std::string&)> done) {
    auto& manager = window_.manager();
    auto* folders = env_.folders;
    MainExecutor& main = main_;
    // Without a callback of the caller's, the window's dialogs are told that the cleanup has
    // ended. The QPointer turns null when the window is destroyed, which makes the late call a
    // no-op.
    if (!done) {
        QPointer<KnowledgeBaseViewModel> window(&window_);
        done = [window](const std::string&) {
            if (window) window->dialogs().cleanupFinished();
        };
    }
    worker_.post([art, id = projectId(), ids = std::move(ids), &manager, folders, &main, receiver,
                  erledigt = std::move(erledigt), done = std::move(done)] {
        std::function<void(const std::string&)> reconcile;
        // Stays an empty function when there is no folder watcher, so runCleanup must test it
        // before calling.
        if (folders) reconcile = [folders](const std::string& projectId) { folders->reconcile(projectId); };
        std::string kept;
        KBBrowser::runCleanup(
            art, id, ids, manager, reconcile,
            [&](int n) {
                // The receiver is tested inside the posted call, on the thread where widgets are
                // destroyed. A test on the worker could be outdated by the time the count is
                // delivered.
                main.post([receiver, erledigt, n] {
                    if (receiver && erledigt) erledigt(n);
                });
            },
            &kept);
        // The window's reload comes even when the sheet is gone; the sheet closes if it is still there.
        main.post([done, kept] { done(kept); });
    });
}

// ---- Instructions and search hint ----

namespace {

// The text of the setting's draft in the window's state.
std::string& draftOf(KnowledgeBaseState::SettingsDrafts& drafts, StoreSettingsModel::Setting setting) {
    // Anything other than instructions yields the search hint, so pass only these two settings;
    // the pickers and switches have no draft.
    return setting == StoreSettingsModel::Setting::instructions ? drafts.instructionsDraft : drafts.searchHintDraft;
}

std::pair<std::string, int> unsavedKey(const std::string& projectId, StoreSettingsModel::Setting setting) {
    return {projectId, static_cast<int>(setting)};
}

}  // namespace

// Tells edits from loads and schedules saves for edits only. The order matters: first a refused
// text is put back over a freshly loaded one, then a change of store resets the baseline, and only
// then are the two texts compared with it.
void StoreSettingsModel::followDrafts() {
    const auto& drafts = window_.state().settingsDrafts();
    // The store's texts loaded again: a text the store refused is still the draft (the update
    // comes back here as an edit).
    if (drafts.fromStore) {
        // Works on a copy, because the state may be changed only through updateSettingsDrafts,
        // which also sends the signal.
        auto shown = drafts;
        bool kept = false;
        for (const Setting setting : {Setting::instructions, Setting::searchHint})
            if (const auto unsaved = window_.manager().unsavedStoreTexts.find(unsavedKey(projectId(), setting));
                unsaved != window_.manager().unsavedStoreTexts.end() &&
                draftOf(shown, setting) != unsaved->second.text) {
                draftOf(shown, setting) = unsaved->second.text;
                kept = true;
            }
        // The update calls this method again with fromStore false, and that inner call does the
        // comparing and scheduling. The outer call must stop here, or it would handle the same
        // change twice.
        if (kept) {
            window_.state().updateSettingsDrafts([&](auto& d) {
                d.instructionsDraft = shown.instructionsDraft;
                d.searchHintDraft = shown.searchHintDraft;
                d.fromStore = false;
            });
            return;
        }
    }
    if (seenStore_ != projectId()) {
        // Another store: starting over is no edit.
        seenStore_ = projectId();
        seenInstructions_ = drafts.instructionsDraft;
        seenSearchHint_ = drafts.searchHintDraft;
        return;
    }
    // Each text is compared on its own, so editing one does not schedule a save of the other.
    if (drafts.instructionsDraft != seenInstructions_) {
        seenInstructions_ = drafts.instructionsDraft;
        // The new text replaces the refused one. A retry still waiting finds no entry and ends,
        // instead of writing the old text over the new.
        window_.manager().unsavedStoreTexts.erase(unsavedKey(projectId(), Setting::instructions));
        scheduleInstructionsSave();
    }
    if (drafts.searchHintDraft != seenSearchHint_) {
        seenSearchHint_ = drafts.searchHintDraft;
        window_.manager().unsavedStoreTexts.erase(unsavedKey(projectId(), Setting::searchHint));
        scheduleSearchHintSave();
    }
}

void StoreSettingsModel::setInstructionsDraft(const std::string& text) {
    // Changes the draft only; the save follows when the state's signal reaches followDrafts.
    // Clearing fromStore marks the text as typed, which keeps a refused text from being put back
    // over it.
    window_.state().updateSettingsDrafts([&](auto& d) {
        d.instructionsDraft = text;
        d.fromStore = false;
    });
}

void StoreSettingsModel::setSearchHintDraft(const std::string& text) {
    window_.state().updateSettingsDrafts([&](auto& d) {
        d.searchHintDraft = text;
        d.fromStore = false;
    });
}

void StoreSettingsModel::insertTemplate(KBBrowser::InstructionTemplate vorlage) {
    const AppLanguage language = env_.language ? env_.language() : AppLanguage::current();
    const auto table = LocalizedContent::table(language);
    // Goes through the setter, so an inserted template is saved and retried just like typed text.
    setInstructionsDraft(
        KBBrowser::draftWithTemplate(window_.state().settingsDrafts().instructionsDraft, vorlage, table));
}

namespace {

// The save waits with its snapshot, so a closed window still saves, and the quit runs it.
void schedule(std::optional<StoreSettingsModel::Pending>& slot, MainExecutor& main, const std::string& projectId,
              std::function<void()> save) {
    // Typing "a", "ab", "abc" within the delay leaves one save, with "abc". A save waiting for
    // another store is not cancelled, because its text has not been written yet and nothing here
    // would schedule it again.
    if (slot && slot->projectId == projectId) slot->task.cancel();
    slot =
        StoreSettingsModel::Pending{projectId, PausedSave::after(main, StoreSettingsModel::saveDelay, std::move(save))};
}

// Counted from the hand-over to the store until it is written.
template <typename Written>
Written counted(Written done) {
    // Counts as soon as the callback is built, so build it only in the call that starts the write.
    // The store must call it back once, on failure too, or the count of running writes does not
    // return to where it was.
    PausedSave::writeStarted();
    return [done = std::move(done)](const std::optional<std::string>& failure) {
        PausedSave::writeEnded();
        if (done) done(failure);
    };
}

}  // namespace

// A failed save keeps the draft in its field, with the sentence under it, and tries it again.
void StoreSettingsModel::scheduleInstructionsSave() {
    auto& manager = window_.manager();
    const std::string text = window_.state().settingsDrafts().instructionsDraft;
    // Id, text and callback are fixed now, while the window still shows this store. If it moves on
    // during the delay, the text still goes to the store it was typed for.
    schedule(instructionsSave_, main_, projectId(),
             [&manager, id = projectId(), text, done = whenDraftWritten(Setting::instructions, text)] {
                 manager.setProjectCustomPrompt(id, text, counted(done));
             });
}

void StoreSettingsModel::scheduleSearchHintSave() {
    auto& manager = window_.manager();
    const std::string text = window_.state().settingsDrafts().searchHintDraft;
    // Has a slot of its own, so typing a search hint does not cancel waiting instructions.
    schedule(searchHintSave_, main_, projectId(),
             [&manager, id = projectId(), text, done = whenDraftWritten(Setting::searchHint, text)] {
                 manager.setProjectSearchHint(id, text, counted(done));
             });
}

// Builds the callback for a text write. It first brings the manager's list of refused texts up to
// date, which needs no window, and only then, if the model is still there, plans a retry and
// reports the result.
StoreSettingsModel::Written StoreSettingsModel::whenDraftWritten(Setting setting, std::string text) {
    // Kept in the manager also when this window is gone by then: the next one shows it.
    return [alive = alive_, &unsaved = window_.manager().unsavedStoreTexts, id = projectId(), setting,
            text = std::move(text), this](const std::optional<std::string>& failure) {
        const auto key = unsavedKey(id, setting);
        if (failure) {
            // Unless a newer text was typed meanwhile, which has its own save.
            bool typedOver = false;
            if (*alive) {
                auto shown = window_.state().settingsDrafts();
                // If "abc" is refused while the field already reads "abcd", "abc" is not kept,
                // since "abcd" has its own save. The comparison counts only when the window still
                // shows that store and its draft was typed, not loaded.
                typedOver = id == projectId() && !shown.fromStore && draftOf(shown, setting) != text;
            }
            if (!typedOver) unsaved[key] = KnowledgeBaseManager::UnsavedStoreText{text, *failure};
        } else if (const auto found = unsaved.find(key); found != unsaved.end() && found->second.text == text) {
            // Only the very text that was written clears the entry; a different refused text stays
            // for its retry.
            unsaved.erase(found);
        }
        // Comes after the update of the manager's list, so a failure reported to a closed window
        // is still remembered there.
        if (!*alive) return;
        // Tests the list and not failure: a refused text that was typed over needs no retry, while
        // another one still kept does.
        if (unsaved.count(key)) retryUnsavedLater(id, setting);
        written(id, setting, failure);
    };
}

void StoreSettingsModel::retryUnsavedLater(const std::string& id, Setting setting) {
    // One timer at a time for each store and setting. insert reports false when one is already
    // waiting, so repeated failures do not pile up retries.
    if (!retryWaiting_.insert({id, setting}).second) return;
    main_.postAfter(unsavedRetryDelay, [this, alive = alive_, id, setting] {
        if (!*alive) return;
        // Released before the write starts, so that a new failure can plan the next attempt.
        retryWaiting_.erase({id, setting});
        // Looked up again after the wait: the entry may have gone because of an edit or a
        // successful save, or may hold a newer text by now.
        const auto found = window_.manager().unsavedStoreTexts.find(unsavedKey(id, setting));
        if (found == window_.manager().unsavedStoreTexts.end()) return;
        const std::string text = found->second.text;
        auto& manager = window_.manager();
        // The same callback as for a first save, so a further refusal leads to another wait and a
        // success clears the entry and the sentence.
        auto done = whenDraftWritten(setting, text);
        if (setting == Setting::instructions)
            manager.setProjectCustomPrompt(id, text, std::move(done));
        else
            manager.setProjectSearchHint(id, text, std::move(done));
    });
}

// ---- Pickers ----

std::int64_t StoreSettingsModel::analysisBudgetAuswahl() const {
    const auto* p = record();
    // A store without a record and one without a value of its own look the same here: both give
    // the choice that stands for no value.
    return KBBrowser::pickerAuswahl(p ? p->analysisBudget : std::nullopt);
}

std::int64_t StoreSettingsModel::neighborContextChoice() const {
    const auto* p = record();
    return KBBrowser::pickerAuswahl(p ? p->neighborContextChars : std::nullopt);
}

std::int64_t StoreSettingsModel::topKAuswahl() const {
    const auto* p = record();
    return KBBrowser::pickerAuswahl(p ? p->topK : std::nullopt);
}

std::int64_t StoreSettingsModel::minSimilarityAuswahl() const {
    const auto* p = record();
    // Uses a conversion of its own; setMinSimilarity must go back through its counterpart
    // minSimilarityWert, not through pickerWert.
    return KBBrowser::minSimilarityAuswahl(p ? p->minSimilarity : std::nullopt);
}

// Runs a blocking store call off the GUI thread and turns an exception into a failure text.
// Capturing this in the outer function is fine because save calls it before returning; the posted
// part takes only the manager, the work and the callback.
void StoreSettingsModel::onStoreWorker(Setting setting, std::function<void()> work) {
    auto& manager = window_.manager();
    save(setting, [this, &manager, work = std::move(work)](Written done) {
        writes_.post([&manager, work, done = std::move(done)] {
            std::optional<std::string> failure;
            try {
                work();
            } catch (const std::exception& e) {
                failure = e.what();
            }
            // A failed write left the published list as it was: the controls read it again at once.
            manager.refresh();
            // The callback changes failures_ and emits a signal, so it has to run on the main
            // thread.
            MainExecutor::shared().post([done, failure] { done(failure); });
        });
    });
}

void StoreSettingsModel::setAnalysisBudget(std::int64_t auswahl) {
    auto& store = window_.manager().store();
    // The choice is converted and the id copied at the moment of the click, so a later change of
    // store does not redirect the write.
    onStoreWorker(Setting::analysisBudget, [&store, id = projectId(), value = KBBrowser::pickerWert(auswahl)] {
        store.setProjectAnalysisBudget(id, value);
    });
}

void StoreSettingsModel::setNeighborContext(std::int64_t auswahl) {
    auto& store = window_.manager().store();
    onStoreWorker(Setting::neighborContext, [&store, id = projectId(), value = KBBrowser::pickerWert(auswahl)] {
        store.setProjectNeighborContextChars(id, value);
    });
}

void StoreSettingsModel::setTopK(std::int64_t auswahl) {
    auto& store = window_.manager().store();
    onStoreWorker(Setting::topK, [&store, id = projectId(), value = KBBrowser::pickerWert(auswahl)] {
        store.setProjectTopK(id, value);
    });
}

void StoreSettingsModel::setMinSimilarity(std::int64_t auswahl) {
    auto& store = window_.manager().store();
    onStoreWorker(Setting::minSimilarity, [&store, id = projectId(), value = KBBrowser::minSimilarityWert(auswahl)] {
        store.setProjectMinSimilarity(id, value);
    });
}

// ---- Failed writes ----

namespace {

// Puts the store's error text into a sentence for the setting. It is a free function, so it calls
// the model's tr by name to use that class's translations. The request log returns early, because
// its sentence is made elsewhere.
QString failureSentence(StoreSettingsModel::Setting setting, const std::string& error) {
    using S = StoreSettingsModel::Setting;
    QString format;
    switch (setting) {
        case S::instructions: format = StoreSettingsModel::tr("The instructions could not be saved: %1"); break;
        case S::searchHint: format = StoreSettingsModel::tr("The search hint could not be saved: %1"); break;
        case S::analysisBudget:
            format = StoreSettingsModel::tr("The document analysis scope could not be saved: %1");
            break;
        case S::neighborContext:
            format = StoreSettingsModel::tr("The context from neighboring sections could not be saved: %1");
            break;
        case S::topK:
            format = StoreSettingsModel::tr("The number of excerpts per question could not be saved: %1");
            break;
        case S::minSimilarity: format = StoreSettingsModel::tr("The minimum similarity could not be saved: %1"); break;
        case S::canBeParent:
            format = StoreSettingsModel::tr("Whether other knowledge stores may read this one could not be saved: %1");
            break;
        case S::parents: format = StoreSettingsModel::tr("The stores read along could not be saved: %1"); break;
        case S::apiLog: return q(APIRequestsRules::recordingNotSwitched(error));
    }
    return format.arg(q(error));
}

}  // namespace

const StoreSettingsModel::WriteFailure* StoreSettingsModel::failure(Setting setting) const {
    // Looks up the store shown now, so a failure of another store stays hidden until the window
    // returns to it. Null means no failure is recorded. The pointer leads into failures_, so do
    // not keep it across a later write.
    auto it = failures_.find({projectId(), setting});
    return it == failures_.end() ? nullptr : &it->second;
}

void StoreSettingsModel::save(Setting setting, std::function<void(Written)> write) {
    // Calls write at once and hands it the callback to run when the result is known. Each write
    // must run it on the main thread, for a success too, since that is what clears an earlier
    // failure.
    write(whenWritten(setting));
}

StoreSettingsModel::Written StoreSettingsModel::whenWritten(Setting setting) {
    // The id is fixed when the write starts, so a late result is booked to the store that was
    // written, not to the one the window shows by then.
    return [alive = alive_, id = projectId(), setting, this](const std::optional<std::string>& failure) {
        if (*alive) written(id, setting, failure);
    };
}

void StoreSettingsModel::written(const std::string& projectId, Setting setting,
                                 const std::optional<std::string>& failure) {
    const auto key = std::make_pair(projectId, setting);
    // The running number tells two failures with the same sentence apart. A success removes the
    // entry and with it the sentence under the control.
    if (failure)
        failures_[key] = WriteFailure{failureSentence(setting, *failure), ++failuresSeen_};
    else
        failures_.erase(key);
    // Every control is read again from the published lists: a refused value is not left shown.
    Q_EMIT recordsChanged();
}

// ---- Parent stores ----

bool StoreSettingsModel::offersItself() const {
    const auto* p = record();
    return p && p->canBeParent;
}

bool StoreSettingsModel::vaultsNotRead() const {
    // True when an ordinary store could read from a vault: it is not a vault itself and at least
    // one candidate is. An unknown store gives false.
    const auto* p = record();
    if (!p || p->isVault) return false;
    const auto candidates = parentCandidates();
    return std::any_of(candidates.begin(), candidates.end(), [](const KBProject& c) { return c.isVault; });
}

std::vector<KBProject> StoreSettingsModel::parentCandidates() const {
    return window_.manager().parentCandidates(projectId());
}

std::vector<std::string> StoreSettingsModel::parentIds() const {
    const auto& map = window_.manager().parentIdsByProject();
    auto it = map.find(projectId());
    // A store without an entry in the map simply has no parents. The list is a copy, so it stays
    // valid when the manager publishes a new map.
    return it == map.end() ? std::vector<std::string>{} : it->second;
}

void StoreSettingsModel::setCanBeParent(bool on) {
    auto& manager = window_.manager();
    save(Setting::canBeParent,
         [&manager, id = projectId(), on](Written done) { manager.setProjectCanBeParent(id, on, std::move(done)); });
}

void StoreSettingsModel::tickParent(const std::string& candidateId, bool on) {
    // A window handed another store starts a queue of its own.
    if (parentClicksStore_ != projectId()) {
        parentClicks_ = {};
        parentClicksStore_ = projectId();
    }
    // click returns a list only when a write is to start now. Otherwise nothing is written here,
    // and the pending choice comes out of parentClicks_.written once the running write has ended.
    if (auto list = parentClicks_.click(parentIds(), candidateId, on))
        save(Setting::parents, [this, list = std::move(*list), id = projectId()](Written done) mutable {
            writeParents(std::move(list), std::move(id), std::move(done));
        });
}

// Writes one parent list and then the next one waiting. The path is worker for the write, main
// executor for the reload, and the manager's published change for the follow-up, so the next list
// is not written before the controls can see the last one.
void StoreSettingsModel::writeParents(std::vector<std::string> list, std::string projectId, Written done) {
    auto& manager = window_.manager();
    // The reload runs on the manager's main-executor hand-off; the next write waits for it.
    worker_.post(
        [&manager, list = std::move(list), id = std::move(projectId), alive = alive_, done = std::move(done), this] {
            // The store writes the list as one unit: a failure leaves the links as they were.
            std::optional<std::string> failure;
            try {
                manager.store().setParentProjectIds(list, id);
            } catch (const std::exception& e) {
                failure = e.what();
            }
            MainExecutor::shared().post([&manager, alive, id, failure, done, this] {
                // Reloads after a failure too: the published change is what moves the queue on,
                // and it sets the tick marks back to the links really stored.
                manager.ladeParentProjectIds();
                // The manager publishes the reload through the main executor after its read; the
                // queue's next write is started from there.
                auto watch = std::make_shared<ScopedConnection>();
                *watch = ScopedConnection(manager.parentIdsByProject.changed, [watch, alive, id, failure, done, this] {
                    // Ends the subscription at the first change; otherwise each later one would
                    // report this write again and take another list from the queue.
                    watch->reset();
                    if (!*alive) return;
                    // After a change of store the queue belongs to the new store, and its lists
                    // must not be written under the old id.
                    if (parentClicksStore_ == id)
                        if (auto next = parentClicks_.written()) writeParents(std::move(*next), id, done);
                    // Reports this write's own result; a follow-up started above carries a copy of
                    // the callback and reports separately.
                    done(failure);
                });
            });
        });
}

// ---- Request log and index ----

bool StoreSettingsModel::apiLogEnabled() const {
    // Read from the published list, so after a refused switch the control returns to the stored
    // state.
    return KBBrowser::apiLogAn(window_.manager().projects(), projectId());
}

void StoreSettingsModel::setAPILogEnabled(bool on) {
    auto& manager = window_.manager();
    save(Setting::apiLog,
         [&manager, id = projectId(), on](Written done) { manager.setProjectAPILogEnabled(id, on, std::move(done)); });
}

bool StoreSettingsModel::indexIsStale() const {
    return window_.manager().indexIsStale();
}

bool StoreSettingsModel::isIndexing() const {
    return window_.manager().isIndexing();
}

void StoreSettingsModel::reindex() {
    // Takes no store id: the request goes to the manager as a whole, as do the two states read
    // above.
    window_.manager().reindexAll();
}

}  // namespace kelvane
