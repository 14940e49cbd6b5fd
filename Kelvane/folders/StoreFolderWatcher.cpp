/*
 * Binds stores to folders on disk and keeps the folder rows and documents of each store in step
 * with them. Folder events, an opened vault and a repeating timer all lead to reconcile, which
 * runs one pass per store at a time: scan, file body, then a posted afterPass that syncs the
 * folder rows. The maps and sets of per-store state are guarded by mutex_, which is let go before
 * the store, the manager or the events object is called. Deferred work holds only a weak reference
 * to Life, whose watcher pointer the destructor clears.
 */
#include "Kelvane/folders/StoreFolderWatcher.h"

#include "Kelvane/processing/WatchFolderMonitor.h"
#include "Kelvane/folders/StoreFolderRule.h"

#include "Kelvane/crawler/WebCrawler.h"
#include "Kelvane/knowledge/KnowledgeBaseManager.h"
#include "Kelvane/knowledge/VaultSession.h"
#include "Kelvane/processing/WatchFolderMonitor.h"
#include "Kelvane/shelllib/DebugLog.h"
#include "KelvaneCore/services/GivenName.h"
#include "KelvaneCore/services/LogManager.h"
#include "KelvaneCore/storeerrors/KBStoreError.h"
#include "KelvaneCore/store/KnowledgeBaseStore.h"
#include "platform/paths/Paths.h"
#include "KelvaneCore/services/Plural.h"

#include <sys/stat.h>
#include <unistd.h>

#include <algorithm>

namespace fs = std::filesystem;

namespace kelvane {

namespace {

std::string inQuotes(const std::string& text) {
    return "\u201C" + text + "\u201D";
}

// "/a/b/" normalizes to a path with an empty last part, so its parent is taken and the result is
// "b". For "/" the result is empty.
std::string lastComponent(const fs::path& folder) {
    auto normal = folder.lexically_normal();
    if (!normal.has_filename()) normal = normal.parent_path();
    return normal.filename().string();
}

// The path as the overlap test and the row compare it: dot segments removed, no trailing "/".
std::string standardized(const fs::path& folder) {
    std::string text = folder.lexically_normal().string();
    while (text.size() > 1 && text.back() == '/') text.pop_back();
    return text;
}

// A folder we may read and enter: the Linux form of starting access to it.
bool accessible(const fs::path& folder) {
    // stat follows links, so a link to a directory counts as that directory. Reading is needed to
    // list the names, entering to reach what lies below them.
    struct stat st {};
    return ::stat(folder.c_str(), &st) == 0 && S_ISDIR(st.st_mode) && ::access(folder.c_str(), R_OK | X_OK) == 0;
}

// True only strictly below `directory`, which must come without a trailing slash. "/data/notes2/x"
// is not below "/data/notes", because the character after the prefix is "2" and not "/".
bool startsWithDirectory(const std::string& path, const std::string& directory) {
    return path.size() > directory.size() + 1 && path.compare(0, directory.size(), directory) == 0 &&
           path[directory.size()] == '/';
}

std::string resolved(const fs::path& path) {
    std::error_code error;
    auto canonical = fs::weakly_canonical(path, error);
    return standardized(error ? path : canonical);
}

}  // namespace

// Runs `work` on the main executor and returns its result, so the calling thread waits for it. An
// ExecutorError can come out of it, which busy catches.
template <typename F>
auto StoreFolderWatcher::onMain(F work) -> decltype(work()) {
    return env_.main.call(std::move(work));
}

StoreFolderWatcher::StoreFolderWatcher(Environment environment)
    : env_(std::move(environment)), life_(std::make_shared<Life>()) {
    // Callbacks reach the watcher through this pointer instead of capturing `this`, so one that
    // fires late finds either a null pointer or no Life at all.
    life_->watcher = this;
    std::weak_ptr<Life> life = life_;
    MainExecutor& main = env_.main;
    // The event callback only posts, and folderChanged then runs on the main executor. `main` is
    // captured by reference, so the executor has to outlive the events object.
    events_ = std::make_unique<platform::FolderEvents>(
        [life, &main](const std::string& projectId) {
            main.post([life, projectId] {
                if (auto held = life.lock()) {
                    // Held across the call: the destructor takes the same mutex to clear the
                    // pointer and so waits until folderChanged has returned.
                    std::lock_guard lock(held->mutex);
                    if (held->watcher) held->watcher->folderChanged(projectId);
                }
            });
        },
        env_.events);
    // An opened vault is treated like a change on disk: the store gets a pass after the usual
    // delay. folderChanged is called directly on the thread that emits the signal.
    if (env_.vault)
        vaultOpened_ = env_.vault->opened.connect([life](const std::string& projectId) {
            if (auto held = life.lock()) {
                std::lock_guard lock(held->mutex);
                if (held->watcher) held->watcher->folderChanged(projectId);
            }
        });
}

StoreFolderWatcher::~StoreFolderWatcher() {
    // The sources are cut first, the vault signal and then the folder events, so no new callback
    // starts. Only then is the Life pointer cleared, and last the delayed tasks already queued are
    // cancelled.
    if (vaultOpened_) env_.vault->opened.disconnect(*vaultOpened_);
    events_.reset();
    {
        std::lock_guard lock(life_->mutex);
        life_->watcher = nullptr;
    }
    std::lock_guard lock(mutex_);
    for (auto& [id, task] : debounce_) task.cancel();
    if (rescanTimer_) rescanTimer_->cancel();
}

StoreFolderWatcher& StoreFolderWatcher::shared() {
    // Lives until the process ends: nothing is torn down at quit.
    static StoreFolderWatcher* self = nullptr;
    // The pass body has to name the watcher while the watcher is still being constructed. It reads
    // the static `self` when it is called, and `self` is set right after construction, before the
    // first caller gets the reference.
    static auto* watcher =
        new StoreFolderWatcher({.store = KnowledgeBaseStore::shared(),
                                .log = LogManager::shared(),
                                .debugLog = DebugLog::shared(),
                                .main = MainExecutor::shared(),
                                .pool = ThreadPool::shared(),
                                .manager = &KnowledgeBaseManager::shared(),
                                .crawlRunning = [] { return WebCrawler::shared().isRunning(); },
                                .passBody = [](const std::string& projectId, const fs::path& root,
                                               const FolderScan& scan) { self->reconcileFiles(projectId, root, scan); },
                                .vault = &VaultSession::shared()});
    self = watcher;
    return *watcher;
}

// The saved form of a folder is simply the bytes of its path; resume turns them back into a
// string.
Data StoreFolderWatcher::bookmark(const fs::path& folder) {
    const std::string text = folder.string();
    return Data(text.begin(), text.end());
}

Date StoreFolderWatcher::now() const {
    return env_.now ? env_.now() : std::chrono::system_clock::now();
}

// None when the folder cannot be examined. The number is noted when a folder is bound, and each
// pass compares it with the current one to notice that another file system lies under the same
// path.
std::optional<std::uint64_t> StoreFolderWatcher::deviceOf(const fs::path& folder) const {
    if (env_.deviceOf) return env_.deviceOf(folder);
    struct stat st {};
    if (::stat(folder.c_str(), &st) != 0) return std::nullopt;
    return static_cast<std::uint64_t>(st.st_dev);
}

// `change` runs with mutex_ held, so it must not call a member that takes the lock again. The
// first write for a store creates its entry. The signal goes out after the lock is released, so a
// listener can call status().
void StoreFolderWatcher::writeStatus(const std::string& projectId, const std::function<void(Status&)>& change) {
    {
        std::lock_guard lock(mutex_);
        change(status_[projectId]);
    }
    statusChanged.emitOn(env_.main);
}

// A copy made under the lock, so the caller can go through it while passes keep writing.
std::map<std::string, StoreFolderWatcher::Status> StoreFolderWatcher::status() const {
    std::lock_guard lock(mutex_);
    return status_;
}

std::optional<StoreFolderWatcher::Status> StoreFolderWatcher::status(const std::string& projectId) const {
    std::lock_guard lock(mutex_);
    auto it = status_.find(projectId);
    if (it == status_.end()) return std::nullopt;
    return it->second;
}

std::set<std::string> StoreFolderWatcher::running() const {
    std::lock_guard lock(mutex_);
    return running_;
}

std::set<std::string> StoreFolderWatcher::again() const {
    std::lock_guard lock(mutex_);
    return again_;
}

bool StoreFolderWatcher::isWatched(const std::string& projectId) const {
    std::lock_guard lock(mutex_);
    return streams_.count(projectId) > 0;
}

bool StoreFolderWatcher::rescansScheduled() const {
    std::lock_guard lock(mutex_);
    return rescanTimer_.has_value();
}

// Falls back to the id when the store has no such row or cannot be read, so a log line has
// something to show either way.
std::string StoreFolderWatcher::projectName(const std::string& projectId) {
    try {
        if (auto project = env_.store.project(projectId)) return project->name;
    } catch (const std::exception&) {
    }
    return projectId;
}

// ---- Choosing and binding ----

void StoreFolderWatcher::useChooser(FolderChooser* chooser) {
    std::lock_guard lock(mutex_);
    env_.chooser = chooser;
}

std::optional<fs::path> StoreFolderWatcher::chooseFolder(const std::string& projectId, const std::string& name) {
    FolderChooser* chooser = nullptr;
    {
        // Only the pointer is copied under the lock; mutex_ must not stay held while a dialog
        // waits for the user, or every pass would wait with it.
        std::lock_guard lock(mutex_);
        chooser = env_.chooser;
    }
    if (!chooser) return std::nullopt;
    const std::string message = "Choose the folder for " + inQuotes(name) +
                                ". Everything inside it \u2013 including subfolders \u2013 becomes the basis for "
                                "search and chat.";
    // Another folder for a bound store is looked for from where its files are now.
    const auto current = folderURL(projectId);
    auto chosen = chooser->chooseDirectory(message, "Use as Folder", current);
    // Asks again as long as the user picks a standard folder such as the home folder and then
    // answers chooseAnother. A cancelled dialog leaves `chosen` empty, which ends the loop and the
    // method without any binding.
    while (chosen) {
        const auto home = env_.home ? env_.home() : platform::Paths::userHome();
        const auto standard = standardOrdnerName(*chosen, home);
        if (!standard) break;
        const auto answer = chooser->confirmWholeFolder(
            "Use the whole " + inQuotes(*standard) + " folder?",
            "Everything in it, including every subfolder, would be read in and watched. A subfolder just for this "
            "knowledge store is recommended.");
        if (answer != FolderChooser::WholeFolderAnswer::chooseAnother) break;
        chosen = chooser->chooseDirectory(message, "Use as Folder", current);
    }
    if (!chosen) return std::nullopt;
    std::weak_ptr<Life> life = life_;
    // Binding is left to the pool, since setFolder writes to the store and runs the first pass
    // itself. The returned path therefore says what was chosen, not that it was accepted: a
    // refusal appears later in the status.
    env_.pool.post([life, folder = *chosen, projectId] {
        if (auto held = life.lock())
            if (auto* watcher = held->watcher) watcher->setFolder(folder, projectId);
    });
    return chosen;
}

// Lists the folders bound at this moment, taken from scoped_. `except` is the store being asked
// about, so that it can be bound again to its own folder or to one inside it without clashing with
// itself.
std::vector<HeldFolder> StoreFolderWatcher::heldFolders(const std::string& except) {
    std::vector<KBProject> projects;
    try {
        projects = env_.store.listProjects();
    } catch (const std::exception&) {
    }
    std::map<std::string, std::string> held;
    {
        std::lock_guard lock(mutex_);
        for (const auto& [id, folder] : scoped_)
            if (id != except) held[id] = folder;
    }
    std::vector<HeldFolder> folders;
    for (const auto& [id, folder] : held) {
        // The id stands in for the name when the projects could not be listed or the row is
        // missing.
        std::string name = id;
        for (const auto& project : projects)
            if (project.id == id) name = project.name;
        folders.push_back({folder, name});
    }
    return folders;
}

std::vector<ReservedFolder> StoreFolderWatcher::reservedFolders() const {
    return env_.reservedFolders ? env_.reservedFolders() : programFolders();
}

void StoreFolderWatcher::tearDown(const std::string& projectId) {
    // Everything remembered about the old folder is dropped under one lock, and the result says
    // whether a stream existed, so that unwatch can be called after the lock is released. running_
    // and status_ are left alone: a pass under way ends by itself, and callers decide about the
    // status.
    const bool hadStream = [&] {
        std::lock_guard lock(mutex_);
        unindexed_.erase(projectId);
        if (auto it = debounce_.find(projectId); it != debounce_.end()) {
            it->second.cancel();
            debounce_.erase(it);
        }
        scoped_.erase(projectId);
        devices_.erase(projectId);
        outages_.erase(projectId);
        blankHeld_.erase(projectId);
        return streams_.erase(projectId) > 0;
    }();
    if (hadStream) events_->unwatch(projectId);
}

std::optional<std::string> StoreFolderWatcher::refusal(const fs::path& folder, const std::string& projectId) {
    if (auto refused = storeFolderRefusal(folder, reservedFolders(), heldFolders(projectId))) return refused->reason;
    return std::nullopt;
}

bool StoreFolderWatcher::refuseOverlap(const fs::path& folder, const std::string& projectId) {
    const std::string path = standardized(folder);
    // Checks and reports in one step: on a clash the reason goes to the status and both logs, and
    // true tells the caller to stop. lastErrorIsAccess is false because the place of the folder is
    // the trouble, not the right to read it.
    const auto refused = storeFolderRefusal(folder, reservedFolders(), heldFolders(projectId));
    if (!refused) return false;
    writeStatus(projectId, [&](Status& s) {
        s.lastError = refused->reason;
        s.lastErrorIsAccess = false;
    });
    env_.log.log(refused->reason, LogLevel::error);
    env_.debugLog.append("ORDNER", refused->owner ? "abgelehnt (belegt von " + *refused->owner + "): " + path
                                                  : "abgelehnt (Programmordner): " + path);
    return true;
}

void StoreFolderWatcher::setFolder(const fs::path& folder, const std::string& projectId) {
    const std::string path = standardized(folder);
    // Comes before tearDown, so a refused folder leaves the present binding and its watch as they
    // were.
    if (refuseOverlap(folder, projectId)) return;
    tearDown(projectId);
    const bool granted = accessible(folder);
    try {
        env_.store.setProjectFolderBookmark(projectId, bookmark(path));
    } catch (const std::exception& error) {
        const auto* storeError = dynamic_cast<const KBStoreError*>(&error);
        const std::string code = storeError ? std::to_string(static_cast<int>(storeError->kind())) : "0";
        writeStatus(projectId, [&](Status& s) {
            s.lastError = error.what();
            s.lastErrorIsAccess = true;
        });
        env_.log.log("Folder: access to " + inQuotes(lastComponent(folder)) + " could not be saved: " + error.what(),
                     LogLevel::error);
        env_.debugLog.append("ORDNER", "setFolder fehlgeschlagen: " + path + " \u2013 KBStoreError " + code +
                                           " \u2013 Zugriff: " + (granted ? "true" : "false"));
        return;
    }
    {
        // Entered only after the path was saved, and before the stream and the pass start:
        // reconcile returns at once for a store that is not in scoped_.
        std::lock_guard lock(mutex_);
        scoped_[projectId] = path;
    }
    // Read outside the lock because it touches the disk, which can be slow.
    const auto device = deviceOf(path);
    {
        std::lock_guard lock(mutex_);
        devices_[projectId] = device;
    }
    writeStatus(projectId, [&](Status& s) {
        s.path = path;
        s.lastError.reset();
        s.lastErrorIsAccess = false;
    });
    env_.debugLog.append("ORDNER", "gesetzt fuer " + projectId + ": " + path);
    withdrawRefusal(projectId);
    if (env_.manager) env_.manager->refresh();
    // The watch starts before the first pass, so a change made while that pass is reading still
    // raises an event and leads to another one. In the opposite order it could go unseen until the
    // next timed rescan.
    startStream(projectId, path);
    env_.log.log("Folder: " + inQuotes(path) + " is now watched \u2013 reading its contents \u2026", LogLevel::success);
    reconcile(projectId);
}

void StoreFolderWatcher::withdrawRefusal(const std::string& projectId) {
    std::optional<std::string> shown;
    {
        std::lock_guard lock(mutex_);
        // Taken out of the map as it is read, so each refusal is withdrawn at most once.
        if (auto it = shownRefusals_.find(projectId); it != shownRefusals_.end()) {
            shown = std::move(it->second);
            shownRefusals_.erase(it);
        }
    }
    if (!shown || !env_.manager) return;
    // A folder is bound now: the store window's line saying it was refused no longer holds.
    auto* manager = env_.manager;
    // Cleared only while the manager still shows exactly this text; a newer message from elsewhere
    // stays.
    const auto withdraw = [manager, text = std::move(*shown)] {
        if (manager->lastError() == text) manager->lastError.set(std::nullopt);
    };
    try {
        MainExecutor::shared().call(withdraw);
    } catch (const ExecutorError&) {
    }
}

std::optional<StoreFolderWatcher::MigrationResult> StoreFolderWatcher::migrate(const std::string& projectId,
                                                                               const fs::path& folder) {
    // Shows the reason in the store's window and remembers it in shownRefusals_, where
    // withdrawRefusal finds it once a folder is bound. The result is none in every case, so
    // callers can write `return refuse(...)`. Without a manager there is no window to tell.
    const auto refuse = [&](const std::optional<std::string>& refusal) -> std::optional<MigrationResult> {
        if (!env_.manager) return std::nullopt;
        if (refusal) {
            std::lock_guard lock(mutex_);
            shownRefusals_[projectId] = *refusal;
        }
        auto* manager = env_.manager;
        try {
            MainExecutor::shared().call([manager, refusal, projectId] {
                manager->lastError.set(refusal);
                // The refusal is about this store: only its window shows it.
                manager->lastErrorProjectId = projectId;
            });
        } catch (const ExecutorError&) {
        }
        return std::nullopt;
    };
    // Checked before anything moves: files moved into another store's folder would be read twice.
    if (refuseOverlap(folder, projectId)) return refuse(status(projectId).value_or(Status{}).lastError);
    // Every folder of the store is made below the chosen one before anything moves, so the
    // first pass finds each again under its own row, with its tags and notes; a folder that
    // cannot lie there stops the move.
    std::vector<KBFolder> folders;
    try {
        folders = env_.store.listFolders(projectId);
    } catch (const std::exception& e) {
        return refuse(std::string("The store\u2019s folders could not be read: ") + e.what());
    }
    const FolderPlaces places = folderPlaces(folders, folder);
    if (places.refusal) return refuse(places.refusal);
    std::vector<fs::path> directories;
    for (const auto& [id, directory] : places.directories) directories.push_back(directory);
    // create_directory makes one level at a time, so parents must come first. Sorting by the
    // number of path parts does that: "/x/a" has three, counting the root, and "/x/a/b" has four.
    std::sort(directories.begin(), directories.end(), [](const fs::path& a, const fs::path& b) {
        return std::distance(a.begin(), a.end()) < std::distance(b.begin(), b.end());
    });
    std::vector<fs::path> made;
    for (const auto& directory : directories) {
        std::error_code error;
        // A directory that was already there is not entered in `made`, so undoing a failed attempt
        // removes only what this call created.
        if (fs::is_directory(directory, error)) continue;
        if (fs::create_directory(directory, error) && !error) {
            made.push_back(directory);
            continue;
        }
        // Backwards, so children go before their parents: remove deletes a directory only when it
        // is empty.
        for (auto it = made.rbegin(); it != made.rend(); ++it) fs::remove(*it, error);
        return refuse("The folder \u201C" + directory.string() + "\u201D could not be made: " +
                      (error ? error.message() : std::string("a file of that name lies there")) + ".");
    }
    // The files move before setFolder binds the new place, so the first pass, which setFolder
    // runs, already finds them there.
    auto result = moveStoredCopies(projectId, folder, true);
    result.folders = static_cast<int>(places.directories.size());
    setFolder(folder, projectId);
    env_.log.log("Folder: " + counted(static_cast<long long>(result.moved), "file", "files") + " moved to " +
                     inQuotes(folder.string()) + ".",
                 LogLevel::success);
    return result;
}

void StoreFolderWatcher::removeFolder(const std::string& projectId) {
    tearDown(projectId);
    try {
        // Clearing the saved path keeps startAll from binding the folder again at the next start.
        // Nothing on the disk is touched here.
        env_.store.setProjectFolderBookmark(projectId, std::nullopt);
    } catch (const std::exception&) {
    }
    {
        std::lock_guard lock(mutex_);
        // The entry is removed instead of emptied, so status() answers none for a store without a
        // folder.
        status_.erase(projectId);
    }
    statusChanged.emitOn(env_.main);
    if (env_.manager) env_.manager->refresh();
}

void StoreFolderWatcher::storeDeleted(const std::string& projectId) {
    {
        std::lock_guard lock(mutex_);
        // Dropped first, so that a pass now ending does not queue a repeat. tearDown then takes
        // the store out of scoped_, which turns away later requests.
        again_.erase(projectId);
    }
    tearDown(projectId);
    {
        std::unique_lock lock(mutex_);
        // Blocks until the running pass and every after-pass task of this store are done, so none
        // of them writes rows for a store that is gone. It must not be called from inside such a
        // pass, which would wait for itself. A missing counter means that no task is pending.
        passEnded_.wait(lock, [&] {
            auto after = afterPending_.find(projectId);
            return !running_.count(projectId) && (after == afterPending_.end() || after->second == 0);
        });
        afterPending_.erase(projectId);
        status_.erase(projectId);
        shownRefusals_.erase(projectId);
    }
    statusChanged.emitOn(env_.main);
}

void StoreFolderWatcher::startAll() {
    std::vector<KBProject> projects;
    try {
        projects = env_.store.listProjects();
    } catch (const std::exception&) {
    }
    for (const auto& project : projects)
        if (project.folderBookmark) resume(project);
    // Started even when no store has a folder yet, since reconcileAll looks up the watched stores
    // anew at each tick and so covers folders bound later.
    scheduleRescan();
}

// Binds a saved folder again without rewriting the saved path. It is checked against the program's
// own folders only, as the list of held folders passed to the rule is empty.
void StoreFolderWatcher::resume(const KBProject& project) {
    const std::string path(project.folderBookmark->begin(), project.folderBookmark->end());
    // The saved bytes must form an absolute path to a folder that can be entered. Otherwise the
    // store stays out of scoped_, and reconcile does nothing for it.
    if (path.empty() || path.front() != '/' || !accessible(path)) {
        writeStatus(project.id, [&](Status& s) { s.lastError = unreachableText; });
        env_.log.log("Folder: the saved folder of " + inQuotes(project.name) + " is no longer reachable.",
                     LogLevel::warning);
        return;
    }
    // Saved before such folders were refused: the store is not bound to it again.
    if (auto refused = storeFolderRefusal(path, reservedFolders(), {})) {
        writeStatus(project.id, [&](Status& s) {
            s.lastError = refused->reason;
            s.lastErrorIsAccess = false;
        });
        env_.log.log(refused->reason, LogLevel::error);
        env_.debugLog.append("ORDNER", "abgelehnt (Programmordner): " + path);
        return;
    }
    // Hidden copies a killed run was writing into the folder are ours, not the user's files.
    if (const int swept = StoredFiles::sweepKilledWrites(path))
        env_.debugLog.append("ORDNER",
                             std::to_string(swept) + " files left by writes of the last run removed: " + path);
    const auto device = deviceOf(path);
    {
        std::lock_guard lock(mutex_);
        scoped_[project.id] = path;
        devices_[project.id] = device;
    }
    writeStatus(project.id, [&](Status& s) {
        s.path = path;
        s.lastError.reset();
    });
    startStream(project.id, path);
    reconcile(project.id);
}

void StoreFolderWatcher::scheduleRescan() {
    std::weak_ptr<Life> life = life_;
    Executor& pool = env_.pool;
    // A one-shot task that sets up its successor before it hands the work to the pool, so a slow
    // round of passes does not delay the next tick.
    auto tick = env_.main.postAfter(rescanInterval, [life, &pool] {
        auto held = life.lock();
        if (!held) return;
        {
            std::lock_guard lock(held->mutex);
            if (!held->watcher) return;
            held->watcher->scheduleRescan();
        }
        pool.post([life] {
            if (auto again = life.lock())
                if (auto* watcher = again->watcher) watcher->reconcileAll();
        });
    });
    std::lock_guard lock(mutex_);
    // Keeps a single timer alive even when startAll is called more than once. When called from the
    // tick itself, this is the handle of the task that has just fired.
    if (rescanTimer_) rescanTimer_->cancel();
    rescanTimer_ = tick;
}

void StoreFolderWatcher::reconcileAll() {
    std::vector<std::string> watched;
    {
        std::lock_guard lock(mutex_);
        // Copied, because reconcile takes mutex_ itself and may run long.
        watched.assign(streams_.begin(), streams_.end());
    }
    for (const auto& projectId : watched) reconcile(projectId);
}

void StoreFolderWatcher::startStream(const std::string& projectId, const fs::path& folder) {
    const auto outcome = events_->watch(projectId, folder);
    // No entry is made in streams_ then, so tearDown does not try to end a watch that never began.
    if (outcome == platform::FolderEvents::Watch::failed) {
        writeStatus(projectId, [](Status& s) {
            s.lastError = notWatchedText;
            s.isScanning = false;
        });
        return;
    }
    {
        std::lock_guard lock(mutex_);
        // A partial watch is entered as well: the timed rescans go by streams_ and are what picks
        // up the changes the partial watch misses.
        streams_.insert(projectId);
    }
    if (outcome == platform::FolderEvents::Watch::partial)
        env_.log.log("Folder: " + inQuotes(folder.string()) +
                         " is watched only in part \u2013 the system's limit of watched folders is reached; changes "
                         "are picked up every two minutes.",
                     LogLevel::warning);
}

void StoreFolderWatcher::folderChanged(const std::string& projectId) {
    std::weak_ptr<Life> life = life_;
    Executor& pool = env_.pool;
    // Every call replaces the pending task, so a burst of changes ends in one pass, debounceDelay
    // after the last of them. With changes at 0 and at half the delay, the pass starts at one and
    // a half delays. The timer runs on the main executor but the pass on the pool.
    auto task = env_.main.postAfter(debounceDelay, [life, &pool, projectId] {
        pool.post([life, projectId] {
            if (auto held = life.lock())
                if (auto* watcher = held->watcher) watcher->reconcile(projectId);
        });
    });
    std::lock_guard lock(mutex_);
    auto& slot = debounce_[projectId];
    slot.cancel();
    slot = task;
}

// ---- Passes ----

bool StoreFolderWatcher::busy() {
    // True while documents are being indexed or a crawl is running. The questions are put on the
    // main executor, so this must not be called with mutex_ held by a thread the main executor may
    // be waiting for.
    try {
        return onMain([this] {
            if (env_.manager && (env_.manager->isIndexing() || !env_.manager->indexingDocIds().empty())) return true;
            return env_.crawlRunning && env_.crawlRunning();
        });
    } catch (const ExecutorError&) {
        return true;  // shutting down: no pass any more
    }
}

void StoreFolderWatcher::reconcile(const std::string& projectId) {
    {
        // A quick look before busy(), which has to wait for the main executor. A request that
        // meets a running pass is noted in again_; as that is a set, any number of them gives one
        // repeat.
        std::lock_guard lock(mutex_);
        if (!scoped_.count(projectId)) return;
        if (running_.count(projectId)) {
            again_.insert(projectId);
            return;
        }
    }
    if (busy()) {
        // The request is put off, not lost: it comes back after the debounce delay, and again
        // after that, until the other work has ended.
        folderChanged(projectId);
        return;
    }
    fs::path root;
    std::optional<std::uint64_t> device;
    {
        // Looked up a second time because the lock was free during busy(): the store may have been
        // unbound, or another thread may have begun a pass. The insert claims the store and
        // reveals such a pass in one step.
        std::lock_guard lock(mutex_);
        auto held = scoped_.find(projectId);
        if (held == scoped_.end()) return;
        if (!running_.insert(projectId).second) {
            again_.insert(projectId);
            return;
        }
        root = held->second;
        // The device noted at binding, not the present one; the comparisons below depend on the
        // difference.
        device = devices_[projectId];
    }
    writeStatus(projectId, [](Status& s) { s.isScanning = true; });

    // Noted before anything is read of the disk: a folder closed after this may be gone or
    // elsewhere, whatever the walk finds of it.
    std::optional<std::uint64_t> closings;
    if (env_.manager) closings = env_.manager->folderClosings(projectId);
    // Stored copies first, so that the scan finds them where they were just recorded; never
    // into an empty mount point.
    if (accessible(root) && deviceOf(root) == device) moveStoredCopies(projectId, root, false);
    FolderScan scan = scanFolder(root);
    scan.folderClosings = closings;
    // An unplugged disk leaves an empty mount point: nothing of the store may follow from it.
    const bool reachable = scan.rootReadable && accessible(root) && deviceOf(root) == device;
    if (!reachable) {
        // An entry in outages_ means the warning has been given, so an outage that lasts for many
        // passes is logged once. The first pass that reaches the folder again removes the entry.
        bool first = false;
        {
            std::lock_guard lock(mutex_);
            first = outages_.insert(projectId).second;
        }
        writeStatus(projectId, [](Status& s) { s.lastError = unreachableText; });
        if (first)
            env_.log.log("Folder: the saved folder of " + inQuotes(projectName(projectId)) + " is no longer reachable.",
                         LogLevel::warning);
    } else {
        bool ended = false;
        {
            std::lock_guard lock(mutex_);
            ended = outages_.erase(projectId) > 0;
        }
        // Only the message about the unreachable folder is withdrawn; another error in the status
        // stays.
        writeStatus(projectId, [&](Status& s) {
            s.downloading = scan.downloading;
            if (ended && s.lastError == std::optional<std::string>(unreachableText)) s.lastError.reset();
        });
        // The folder that came back may be a new directory the old watches do not see.
        if (ended && isWatched(projectId)) events_->watch(projectId, root);
        // An exception from the body is logged and the pass goes on to its end. Leaving here would
        // keep the store in running_, and every later request would only be added to again_.
        if (env_.passBody) {
            try {
                env_.passBody(projectId, root, scan);
            } catch (const std::exception& error) {
                env_.log.log("Folder: " + inQuotes(root.string()) + ": " + error.what(), LogLevel::error);
            }
        }
        // Said once per file, not at every pass; after the pass, which keeps the documents
        // that still come from such a file.
        for (const auto& left : scan.blankNames) {
            bool first = false;
            {
                std::lock_guard lock(mutex_);
                // The order of the two tests matters: a file whose document is still held is not
                // entered in blankSaid_, so it can be reported in a later pass once it is no
                // longer held.
                first = !blankHeld_[projectId].contains(left.lexically_normal().string()) &&
                        blankSaid_.insert(left.string()).second;
            }
            if (first)
                env_.log.log("Folder: " + inQuotes(givenname::shownForm(left.lexically_relative(root).string())) +
                                 " is left out \u2013 a blank name is no name. Rename it to list it.",
                             LogLevel::warning);
        }
    }

    // The after-pass task first, then the pass's own end.
    std::weak_ptr<Life> life = life_;
    {
        std::lock_guard lock(mutex_);
        // Counted before running_ is cleared, so storeDeleted finds no moment between the two in
        // which the store looks idle while the task is still to come.
        ++afterPending_[projectId];
    }
    // The task gets its own copies, since `scan` and `root` end with this method. It is posted
    // after an unreachable pass too, where it merely refreshes the manager.
    env_.pool.post([life, projectId, root, files = scan.files, reachable, closings] {
        if (auto held = life.lock())
            if (auto* watcher = held->watcher) watcher->afterPass(projectId, root, files, reachable, closings);
    });
    bool repeat = false;
    {
        std::lock_guard lock(mutex_);
        // Both sets change under one lock. A request arriving now either finds the pass running
        // and is picked up by `repeat`, or finds it ended and starts its own.
        running_.erase(projectId);
        repeat = again_.erase(projectId) > 0;
    }
    passEnded_.notify_all();
    writeStatus(projectId, [&](Status& s) {
        s.isScanning = false;
        s.lastScan = now();
    });
    // Posted instead of called, so repeats do not nest and other work of the pool gets its turn
    // between them.
    if (repeat)
        env_.pool.post([life, projectId] {
            if (auto held = life.lock())
                if (auto* watcher = held->watcher) watcher->reconcile(projectId);
        });
}

void StoreFolderWatcher::afterPass(const std::string& projectId, const fs::path& root,
                                   const std::vector<FoundFile>& files, bool reachable,
                                   std::optional<std::uint64_t> closingsSeen) {
    struct Ended {
        StoreFolderWatcher& watcher;
        const std::string& projectId;
        // Lowers the counter on every way out, an exception included, and wakes storeDeleted.
        // Without it that wait would never end.
        ~Ended() {
            {
                std::lock_guard lock(watcher.mutex_);
                if (auto it = watcher.afterPending_.find(projectId);
                    it != watcher.afterPending_.end() && it->second > 0)
                    --it->second;
            }
            watcher.passEnded_.notify_all();
        }
    } ended{*this, projectId};
    // A store deleted (or unbound) meanwhile gets no folder rows back.
    if (reachable && isHeld(projectId)) {
        // Reached only after a pass that could read the folder. From an empty mount point the sync
        // would conclude that every directory is gone and delete the rows with their tags and
        // notes.
        promoteOrphanedDuplicates(projectId);
        syncFolders(projectId, root, files, closingsSeen);
    }
    if (env_.manager) env_.manager->refresh();
}

bool StoreFolderWatcher::isHeld(const std::string& projectId) const {
    std::lock_guard lock(mutex_);
    return scoped_.count(projectId) != 0;
}

void StoreFolderWatcher::syncFolders(const std::string& projectId, const fs::path& root,
                                     const std::vector<FoundFile>& files, std::optional<std::uint64_t> closingsSeen) {
    // Every folder's deletion, rename and move waits for this turn, and none has begun since the
    // disk was read: no folder the store removed is made again from what the walk saw of it.
    std::optional<KnowledgeBaseManager::FolderTurn> tree;
    if (env_.manager) {
        // `tree` is kept until the method returns, so the turn covers every change below. Without
        // a count from the pass the present one is used.
        tree = env_.manager->folderTreeTurn(projectId, closingsSeen.value_or(env_.manager->folderClosings(projectId)));
        if (!tree) {
            folderChanged(projectId);  // the next pass reads the disk as it is then
            return;
        }
    }
    // Paths may be recorded in either spelling. If the folder was bound as "/home/u/link", which
    // leads to "/mnt/d", both prefixes are recognised as the root.
    const std::string rootPath = resolved(root);
    const std::string lexicalRoot = standardized(root);
    // The directory part below the root. For the root "/r", "/r/a/b/c.txt" gives "a/b", "/r/c.txt"
    // gives an empty string, and a path outside gives none; callers treat the last two
    // differently.
    const auto relativeDirectory = [&](const std::string& path) -> std::optional<std::string> {
        std::string rest;
        if (startsWithDirectory(path, rootPath))
            rest = path.substr(rootPath.size() + 1);
        else if (startsWithDirectory(path, lexicalRoot))
            rest = path.substr(lexicalRoot.size() + 1);
        else
            return std::nullopt;
        const auto slash = rest.rfind('/');
        return slash == std::string::npos ? std::string() : rest.substr(0, slash);
    };

    // Every directory holding a listed file, and each of its ancestors, in first-seen order.
    std::vector<std::string> wanted;
    std::set<std::string> seen;
    for (const auto& file : files) {
        const auto directory = relativeDirectory(file.path);
        if (!directory || directory->empty()) continue;
        std::string prefix;
        std::size_t start = 0;
        // Adds a directory together with its ancestors. For "a/b" the first round ends at 1 and
        // adds "a", the second starts at 2, ends at 3 and adds "a/b", and then start is 4 and the
        // loop stops.
        while (start <= directory->size()) {
            auto end = directory->find('/', start);
            if (end == std::string::npos) end = directory->size();
            if (end > start) {
                prefix += (prefix.empty() ? "" : "/") + directory->substr(start, end - start);
                if (seen.insert(prefix).second) wanted.push_back(prefix);
            }
            start = end + 1;
        }
    }

    // Every directory of the folder is a folder of the store, also one that holds no file yet
    // (made by New Folder, by the shell or emptied by moving its documents out): its row stays
    // with its tags, note and icon until the directory goes.
    for (const auto& directory : scanDirectories(root))
        if (seen.insert(directory).second) wanted.push_back(directory);

    std::vector<KBFolder> folders;
    try {
        folders = env_.store.listFolders(projectId);
    } catch (const std::exception&) {
        return;  // no second tree beside the one that could not be read
    }
    const auto depth = [](const std::string& path) { return std::count(path.begin(), path.end(), '/'); };
    // Parents have to come before children, because the loop below looks up the parent's row by
    // its path. "a" has depth 0 and "a/b" depth 1; directories of equal depth keep their
    // first-seen order.
    std::stable_sort(wanted.begin(), wanted.end(),
                     [&](const std::string& a, const std::string& b) { return depth(a) < depth(b); });

    // A directory renamed or moved inside the folder is still the same directory: its row
    // follows it by the directory's identity, as a file's document follows the file. A row from
    // before identities were kept is found by its name and parent, and learns its identity.
    std::map<std::string, FileIdentity> recorded;
    // If the identities cannot be read, the map stays empty and rows are matched by name and
    // parent alone.
    try {
        for (const auto& [id, text] : env_.store.folderDiskIdentities(projectId))
            if (auto identity = FileIdentity::parse(text)) recorded.emplace(id, *identity);
    } catch (const std::exception&) {
    }
    std::map<std::string, std::optional<FileIdentity>> onDisk;
    std::multimap<std::uint64_t, FileIdentity> present;
    // Identities are read once up front, because the matching by name must know whether a row's
    // own directory appears anywhere in the folder, not just at the path in hand.
    for (const auto& path : wanted) {
        auto identity = FileIdentity::of(root / path);
        if (identity) present.emplace(identity->inode, *identity);
        onDisk.emplace(path, std::move(identity));
    }
    // One inode number can belong to several recorded rows, so it only narrows the search and
    // matches() decides. Positions are stored instead of pointers, since `folders` grows further
    // down and may move its elements.
    std::multimap<std::uint64_t, std::size_t> byInode;
    for (std::size_t i = 0; i < folders.size(); ++i)
        if (auto it = recorded.find(folders[i].id); it != recorded.end()) byInode.emplace(it->second.inode, i);
    // A row whose directory is still there, under whatever path, is that directory's alone.
    const auto ownDirectoryPresent = [&](const KBFolder& f) {
        auto own = recorded.find(f.id);
        // A row without a recorded identity cannot claim a directory and stays open to a match by
        // name.
        if (own == recorded.end()) return false;
        auto [from, to] = present.equal_range(own->second.inode);
        return std::any_of(from, to, [&](const auto& entry) { return own->second.matches(entry.second); });
    };

    std::map<std::string, std::string> idsByPath;
    // Rows already given to a directory, so that two directories never share one.
    std::set<std::string> taken;
    for (const auto& path : wanted) {
        const auto slash = path.rfind('/');
        const std::string name = slash == std::string::npos ? path : path.substr(slash + 1);
        std::optional<std::string> parentId;
        if (slash != std::string::npos) {
            auto parent = idsByPath.find(path.substr(0, slash));
            if (parent != idsByPath.end()) parentId = parent->second;
        }
        // A directory's name is kept as its bytes, as a file's is.
        const auto found = givenname::found(name, givenname::NameKind::folder);
        const auto& identity = onDisk.at(path);
        KBFolder* match = nullptr;
        if (identity && found) {
            // Identity goes before name, so a renamed directory keeps its row. If the row "Old"
            // was recorded for the directory now called "New", it is found here, and the differing
            // name then leads to placeFolder.
            auto [from, to] = byInode.equal_range(identity->inode);
            for (auto it = from; it != to && !match; ++it)
                if (!taken.count(folders[it->second].id) && recorded.at(folders[it->second].id).matches(*identity))
                    match = &folders[it->second];
        }
        if (!match)
            for (auto& f : folders)
                if (!taken.count(f.id) && givenname::sameName(f.name, name) && f.parentId == parentId &&
                    !ownDirectoryPresent(f)) {
                    // Taken by name when the row has no recorded identity or its recorded
                    // directory is gone. A directory deleted and made again under the same name
                    // and parent so gets its old row back.
                    match = &f;
                    break;
                }
        if (match) {
            idsByPath[path] = match->id;
            taken.insert(match->id);
            auto own = recorded.find(match->id);
            // True when name, parent and identity are already as found on disk. An unchanged tree
            // then costs no writes to the store.
            const bool placed = match->name == name && match->parentId == parentId && own != recorded.end() &&
                                identity && own->second == *identity;
            if (found && identity && !placed) {
                try {
                    env_.store.placeFolder(match->id, projectId, parentId, *found, identity->text());
                } catch (const std::exception&) {
                }
            }
            continue;
        }
        // Only from a directory that is there now: the walk may have seen one that went since.
        if (!found || !identity) continue;
        try {
            auto made = env_.store.createFolder(projectId, parentId, *found, KnowledgeBaseStore::makeUUID(), now(),
                                                std::nullopt, std::nullopt, {}, std::nullopt);
            // Records the identity of the new row, by which the next pass can follow the directory
            // through a rename.
            if (identity) env_.store.placeFolder(made.id, projectId, parentId, *found, identity->text());
            idsByPath[path] = made.id;
            taken.insert(made.id);
            folders.push_back(std::move(made));
        } catch (const std::exception&) {
        }
    }
    // A row that no directory claimed stands for one that has gone, so it is deleted. Renamed and
    // moved directories were matched above and are among `kept`.
    std::set<std::string> kept;
    for (const auto& [path, id] : idsByPath) kept.insert(id);
    for (const auto& folder : folders) {
        if (kept.count(folder.id)) continue;
        try {
            env_.store.deleteFolder(folder.id);
        } catch (const std::exception&) {
        }
    }

    std::vector<KBDocument> documents;
    try {
        documents = env_.store.listDocuments(projectId, KBSourceType::document);
    } catch (const std::exception&) {
        return;
    }
    // Puts each document into the row of the directory that holds its file: "/r/a/b/x.pdf" goes to
    // the row of "a/b", while "/r/x.pdf" goes to no folder. Documents whose source lies outside
    // the bound folder are left where they are.
    for (const auto& document : documents) {
        if (!document.sourcePath) continue;
        const std::string& source = *document.sourcePath;
        if (!startsWithDirectory(source, rootPath) && !startsWithDirectory(source, lexicalRoot)) continue;
        const auto directory = relativeDirectory(source);
        std::optional<std::string> target;
        if (directory && !directory->empty())
            if (auto it = idsByPath.find(*directory); it != idsByPath.end()) target = it->second;
        // Two empty values are equal as well, so a document at the top level is not written again
        // at each pass.
        if (target == document.folderId) continue;
        try {
            env_.store.moveDocumentToFolder(document.id, target, projectId);
        } catch (const std::exception&) {
        }
    }
}

// ---- What the rest of the program asks ----

std::optional<fs::path> StoreFolderWatcher::folderURL(const std::string& projectId) {
    // Answers from memory, not from the saved path: none for a store whose saved folder could not
    // be bound at start.
    std::lock_guard lock(mutex_);
    auto it = scoped_.find(projectId);
    if (it == scoped_.end()) return std::nullopt;
    return it->second;
}

// Finds where a folder lies now, even if it was renamed or moved on disk since the last pass. The
// names are tried first, and the recorded identity helps out when they lead to nothing or to a
// different directory.
std::optional<fs::path> StoreFolderWatcher::diskURL(const KBFolder& folder, const std::vector<KBFolder>& folders) {
    const auto root = folderURL(folder.projectId);
    if (!root) return std::nullopt;
    // Only a folder as its row stands has its directory's identity: asked for a folder as it is
    // to be (renamed or moved), the place is where its names lead.
    std::map<std::string, FileIdentity> recorded;
    try {
        std::map<std::string, std::pair<std::string, std::optional<std::string>>> rows;
        for (const auto& f : env_.store.listFolders(folder.projectId))
            rows.emplace(f.id, std::pair(f.name, f.parentId));
        const auto asStored = [&](const std::string& id) {
            auto given = std::find_if(folders.begin(), folders.end(), [&](const KBFolder& f) { return f.id == id; });
            // `given` is dereferenced unchecked, so the id must be that of `folder` or occur in
            // `folders`. The loop below makes sure of it by testing `known` first.
            const KBFolder& f = id == folder.id ? folder : *given;
            auto row = rows.find(id);
            return row != rows.end() && row->second.first == f.name && row->second.second == f.parentId;
        };
        for (const auto& entry : env_.store.folderDiskIdentities(folder.projectId)) {
            const std::string& id = entry.first;
            const bool known = id == folder.id || std::any_of(folders.begin(), folders.end(),
                                                              [&](const KBFolder& f) { return f.id == id; });
            if (!known || !asStored(id)) continue;
            if (auto identity = FileIdentity::parse(entry.second)) recorded.emplace(id, *identity);
        }
    } catch (const std::exception&) {
        // Unknown identities: the names say where the directories are.
    }
    // The directories of the bound folder by identity, read once and only when a name misses.
    std::optional<std::vector<std::pair<FileIdentity, fs::path>>> walked;
    const auto byIdentity = [&](const FileIdentity& identity) -> std::optional<fs::path> {
        // Walking the whole tree is costly, so it waits for the first name that misses, and its
        // result serves all further lookups of this call.
        if (!walked) {
            walked.emplace();
            for (const auto& relative : scanDirectories(*root))
                if (auto found = FileIdentity::of(*root / relative)) walked->emplace_back(*found, *root / relative);
        }
        for (const auto& [found, path] : *walked)
            if (identity.matches(found)) return path;
        return std::nullopt;
    };
    std::set<std::string> seen;
    // Builds the path from the root downwards by recursion over the parents. A parent that is
    // missing from `folders` counts as the bound folder itself.
    std::function<fs::path(const KBFolder&)> directoryOf = [&](const KBFolder& f) -> fs::path {
        fs::path parent = *root;
        // A cycle of parents or one deeper than 64 ends at the bound folder, as the names do.
        if (f.parentId && seen.insert(f.id).second && seen.size() <= 64) {
            auto it =
                std::find_if(folders.begin(), folders.end(), [&](const KBFolder& p) { return p.id == *f.parentId; });
            if (it != folders.end()) parent = directoryOf(*it);
        }
        fs::path byName = parent / f.name;
        if (auto own = recorded.find(f.id); own != recorded.end()) {
            // If the row says "Old" but its directory is now "x/New", nothing matching lies at
            // "Old" and the walk supplies "x/New". If the walk finds nothing either, the path by
            // name is returned, though no such directory may exist.
            const auto present = FileIdentity::of(byName);
            if (!present || !own->second.matches(*present))
                if (auto moved = byIdentity(own->second)) return *moved;
        }
        return byName;
    };
    return directoryOf(folder);
}

std::optional<ProjectFolderWatcher::Ordnerzeilen> StoreFolderWatcher::ordnerzeilen(const std::string& projectId) {
    auto root = folderURL(projectId);
    if (!root) return std::nullopt;
    // Stays empty if the store cannot be read; the answer is then built from the root alone and is
    // not none.
    std::vector<KBFolder> folders;
    try {
        folders = env_.store.listFolders(projectId);
    } catch (const std::exception&) {
    }
    return rowsOf(*root, folders);
}

std::vector<KBProject> StoreFolderWatcher::projectsWithoutFolder() {
    std::vector<KBProject> projects;
    try {
        projects = env_.store.listProjects();
    } catch (const std::exception&) {
        return {};
    }
    std::vector<KBProject> without;
    // Goes by the saved path and not by scoped_, so a store whose folder is merely out of reach is
    // not listed.
    for (auto& project : projects)
        if (!project.folderBookmark) without.push_back(std::move(project));
    return without;
}

std::optional<std::string> StoreFolderWatcher::standardOrdnerName(const fs::path& folder) {
    return standardOrdnerName(folder, platform::Paths::userHome());
}

std::optional<std::string> StoreFolderWatcher::standardOrdnerName(const fs::path& folder,
                                                                  const std::optional<fs::path>& home) {
    // Without a home folder no folder counts as standard, and chooseFolder then asks no second
    // question.
    if (!home || home->empty()) return std::nullopt;
    // Compared after links are resolved, so a link to the documents folder is recognised too. Only
    // the folder itself counts, not one below it. The name returned is that of the standard
    // folder, not of the link.
    const std::string chosen = resolved(folder);
    std::vector<fs::path> candidates{*home};
    for (const char* key : {"DESKTOP", "DOCUMENTS", "DOWNLOAD"})
        if (auto directory = platform::Paths::xdgUserDirectory(key, *home)) candidates.push_back(*directory);
    for (const auto& candidate : candidates)
        if (resolved(candidate) == chosen) return lastComponent(candidate);
    return std::nullopt;
}

}  // namespace kelvane
