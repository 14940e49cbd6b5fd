// The sample knowledge stores of the first-run assistant: where their folders go, whether the
// database is still fresh enough to offer them, and the run that turns the demo library of one
// audience into stores bound to folders of PDF files on disk.
#pragma once

#include "KelvaneCore/services/Foundation.h"
#include "KelvaneCore/services/Signal.h"
#include "content/demo/DemoRecords.h"

#include <filesystem>
#include <functional>
#include <optional>
#include <set>
#include <string>
#include <string_view>

namespace kelvane {

struct KBProject;
class ChatStore;
class CloudSyncService;
class DebugLog;
class Executor;
class FolderChooser;
class KnowledgeBaseManager;
class KnowledgeBaseStore;
class LogManager;
class MainExecutor;

namespace SampleProjects {

//! The folder the examples go into, inside the chosen parent.
inline constexpr std::string_view examplesFolderName = "Kelvane Examples";
//! The name of the empty store a new database starts with.
inline constexpr std::string_view defaultStoreName = "My First Project";
inline constexpr std::string_view debugTag = "SAMPLES";

//! The proposed parent: the user's documents folder (the XDG documents folder, else the user
//! database's home + "Documents", else $HOME + "Documents"). Nothing is created.
std::filesystem::path suggestedParent();

//! The text above the folder dialog.
std::string parentFolderMessage();

//! Asks for the parent folder, starting in suggestedParent(), with "Create Here" as the
//! accept button; none when the user cancels. Main executor (the dialog is modal).
std::optional<std::filesystem::path> chooseParentFolder(FolderChooser& chooser);

//! True while no open database (the main one and every unlocked vault) holds a document or
//! a question-and-answer pair; also when the listing fails. Blocks; off the main executor.
bool storeIsFresh(KnowledgeBaseStore& store);

//! A store's or demo folder's name on disk: every "/" and ":" becomes "-".
std::string folderName(std::string_view name);

//! What a run writes through and asks.
struct Services {
    KnowledgeBaseManager& manager;
    KnowledgeBaseStore& store;
    ChatStore& chat;
    CloudSyncService& sync;
    LogManager& log;
    DebugLog& debugLog;
    MainExecutor& main;
    //! Where create() runs the stores one after the other.
    Executor& pool;
    //! Binds a store folder to its store; returns after the folder's first pass and import.
    std::function<void(const std::filesystem::path& folder, const std::string& projectId)> bindFolder;
    //! The parent-folder dialog (main executor); none when cancelled. Unset: always none.
    std::function<std::optional<std::filesystem::path>()> chooseParent{};
    //! The language of the demo content (unset: the application's content language).
    std::string languageCode{};
    std::function<DemoLibrary(std::string_view languageCode, const std::set<DemoAudience>& audiences, Date now)>
        library{};
    std::function<Data(const DemoDocument& document, std::string_view languageCode)> pdf{};
    std::function<Date()> now{};
};

//! The program's services on the shared store, manager, watcher and logs; the GUI sets
//! chooseParent once it runs.
Services& shared();

//! Whether a run is under way (main executor).
bool isCreating();
//! Fires on the main executor whenever isCreating() changes.
Signal<bool>& isCreatingChanged();

//! Whether the folder migration may offer a store: never one a run made in a folder of its
//! own, nor, while a run is under way, one made since it began and not bound yet. Any thread.
bool offersMigration(const KBProject& project);

//! Starts a run and returns at once (main executor): nothing when one is under way; the
//! parent is asked for (the dialog) when none is given; the stores are made on the pool.
void create(Services& services, std::optional<std::filesystem::path> parent, DemoAudience audience);

//! The same, blocking until the run has ended: the flag, the dialog and the signal on the
//! main executor, the rest on the calling thread. Off the main executor.
void createNow(Services& services, std::optional<std::filesystem::path> parent, DemoAudience audience);

}  // namespace SampleProjects

}  // namespace kelvane
