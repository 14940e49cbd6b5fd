// What the application does as a whole, with or without a window: the launch sequence
// run once on the main thread before the loop, the links and files handed to the program,
// the two openers other views use, and the quit path. Everything it reaches beyond the
// core services comes in through Services, which the program fills (the window's parts
// only when it has one), so the same sequence serves `serve` and the window.
#pragma once

#include "Kelvane/shelllib/DebugLog.h"
#include "KelvaneCore/services/Executors.h"
#include "KelvaneCore/services/LogManager.h"
#include "KelvaneCore/services/NotificationCenter.h"
#include "KelvaneCore/services/SettingsStore.h"

#include <atomic>
#include <chrono>
#include <cstdint>
#include <filesystem>
#include <functional>
#include <optional>
#include <string>
#include <vector>

namespace kelvane {

//! Names of the in-process notifications through which the shell asks the windows to show
//! a store, a document, a store's settings or a draft.
struct AppNotifications {
    static constexpr std::string_view openProjectKnowledgeBase = "com.oskadel.kelvane.openProjectKB";
    static constexpr std::string_view openProjectSettings = "com.oskadel.kelvane.openProjectSettings";
    static constexpr std::string_view openDocumentPreview = "com.oskadel.kelvane.openDocument";
    static constexpr std::string_view openDocumentDraft = "com.oskadel.kelvane.openDraft";
};

//! The arguments of a start that are not a verb, sorted: links of the program's scheme and
//! files (absolute paths), each in the order given. Other URLs are left out, named in
//! `unopened`.
struct OpenedItems {
    std::vector<std::string> links;
    std::vector<std::filesystem::path> files;
    //! Links of another scheme, and "file://" URIs of another machine: nothing opens them.
    std::vector<std::string> unopened;
    bool empty() const { return links.empty() && files.empty(); }

    //! "kelvane" links (scheme compared exactly), "file://" URIs (decoded) and plain paths,
    //! the relative ones taken from `cwd`.
    static OpenedItems parse(const std::vector<std::string>& arguments, const std::filesystem::path& cwd);
};

class AppDelegate {
public:
    static constexpr std::chrono::seconds firstDeferredDelay{8};
    static constexpr std::chrono::seconds secondDeferredDelay{20};

    //! Unset hooks do nothing (parts that do not exist in this version, or window parts
    //! without a window). Blocking hooks run on `pool`.
    struct Services {
        SettingsStore& settings;
        LogManager& log;
        DebugLog& debugLog;
        MainExecutor& main;
        Executor& pool;
        NotificationCenter& notifications;
        std::uint64_t physicalMemoryBytes = 0;

        // Before the launch sequence.
        std::function<void()> activateModelCache{};
        std::function<void()> applySleepSetting{};
        // The launch sequence.
        std::function<void()> installCoreBridge{};
        //! Marks the local model runtime as used and gives it its cache limit.
        std::function<void(std::uint64_t limitBytes)> limitModelCache{};
        std::function<void()> requestNotificationPermission{};
        //! Starts or stops the API server from its settings and starts the request-log upkeep.
        std::function<void()> startAPIServer{};
        std::function<void()> takeOverFieldData{};
        std::function<void()> resumeAfterLaunch{};
        std::function<void()> rereadNonLatinDocuments{};
        std::function<void()> startWatchFolder{};
        std::function<void()> startFolderWatchers{};
        std::function<void()> cleanUpStoredFiles{};
        std::function<void()> disableDesktopSearch{};
        std::function<void()> removeFileManagerEntry{};
        std::function<void()> startCrashReporter{};

        // Opened links and files.
        //! The store of a document; none when it is unknown or cannot be read. Blocks.
        std::function<std::optional<std::string>(const std::string& docId)> documentProject{};
        //! Brings the program to the front (the window).
        std::function<void()> activate{};
        //! Raises the current main window (the window).
        std::function<void()> raiseMainWindow{};
        //! Switches the current main window to the stores and chats mode (the window).
        std::function<void()> showChatMode{};
        std::function<void(const std::string& projectId, const std::string& tab)> setPendingProjectTab{};
        //! Imports one store package, asking the user how (the window). Blocks.
        std::function<void(const std::filesystem::path& package)> importPackage{};
        //! Queues loose files for processing, in order.
        std::function<void(const std::vector<std::filesystem::path>& files)> processFiles{};

        // Quit.
        //! Stores what open views hold unsaved, as closing them would, and waits for the writes.
        std::function<void()> saveEdits{};
        //! Stores the open main windows (only when the window ran).
        std::function<void()> saveWindowSession{};
        std::function<void()> closeDatabase{};
        //! Deletes every decrypted copy; also first in the launch sequence (left-overs of a crash).
        std::function<void()> removePreviewFolders{};
        //! Ends the process at once with the status, without teardown (default: std::_Exit).
        std::function<void(int status)> exitNow{};
        //! Whether a local model is loaded when the held quit ends the process; unset: one is.
        std::function<bool()> localModelLoaded{};
    };

    explicit AppDelegate(Services services);

    //! Before the launch sequence: the shared model folder and the keep-awake setting.
    void prepare();
    //! The launch sequence, once, on the main thread before its loop runs. Deferred work
    //! is posted to the main executor and runs once the loop does.
    void finishLaunching();
    bool hasLaunched() const { return launched_; }

    //! Dispatches links and files handed to the program. Main executor.
    void open(const OpenedItems& items);
    //! A knowledge-store package, by its extension (any case).
    static bool isPackage(const std::filesystem::path& file);
    //! What a program without a window says of a package handed to it.
    static std::string packageNeedsWindow(const std::filesystem::path& package);
    //! Shows a document in the current main window: its store, then the document.
    void openDocument(const std::string& docId);
    //! Shows a store's settings tab in the current main window.
    void openProjectTab(const std::string& projectId, const std::string& tab);

    enum class TerminateReply { now, later };
    //! A quit request (a signal, the window's Quit), from any thread. Before the launch
    //! sequence and while a held quit runs: now, the caller ends the process its normal
    //! way, or at once. Else later: the held quit runs once on the main executor and ends
    //! the process with status 0.
    TerminateReply shouldTerminate();
    bool isQuitting() const { return quitting_; }
    //! How long a stop signal waits for the held quit before it ends the process itself.
    //! Long enough for the quit's own steps (edits saved, the database closed) on a loaded machine.
    static constexpr std::chrono::milliseconds stopGrace{5000};
    //! Ends the process with status 0 without waiting for the held quit: what still runs
    //! (a request, a store's write, the quit's own steps) is abandoned, as a client's
    //! leaving abandons its work; the database takes back an unfinished write at its next open.
    [[noreturn]] void abandonWork();

private:
    void heldQuit();
    template <typename F>
    void call(const F& hook) {
        if (hook) hook();
    }

    Services s_;
    std::atomic<bool> launched_{false};
    std::atomic<bool> quitting_{false};
};

}  // namespace kelvane
