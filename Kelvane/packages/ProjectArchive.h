// Store packages: opening a package file into a private work folder (unlocking the
// encrypted form with the vault's password or recovery code) and exporting a store as a
// package. The manifest and the archive tool are in Manifest.h and Archive.h.
//
// Both operations block their caller and are called off the main executor: they wait for
// the database, the file system, the key derivation (on the thread pool) and, while
// opening, for the user's answers, which the prompter brings to the GUI. Every package
// text travels as KBStoreError::sqlError.
#pragma once

#include "Kelvane/packages/Archive.h"
#include "Kelvane/targets/ChatWindow.h"
#include "Kelvane/packages/Manifest.h"
#include "KelvaneCore/services/Executors.h"
#include "KelvaneCore/store/KBRecords.h"
#include "KelvaneCore/store/VaultCrypto.h"

#include <chrono>
#include <cstddef>
#include <cstdint>
#include <filesystem>
#include <functional>
#include <memory>
#include <optional>
#include <span>
#include <string>
#include <string_view>
#include <vector>

namespace kelvane {
class ChatStore;
class CloudSyncService;
class KBFortschritt;
class KnowledgeBaseManager;
class KnowledgeBaseStore;
class LogManager;
class MainExecutor;
class NotificationCenter;
class StoreFolderWatcher;
class VaultSession;
}  // namespace kelvane

namespace kelvane::ProjectArchive {

// ---- Texts ----

inline constexpr std::string_view notAPackageText = "This file is not a Kelvane knowledge store package.";
//! "%@" is the manifest's `app`.
inline constexpr std::string_view otherAppText =
    "This package is a %@ knowledge store. Open it there – it carries folders, deadlines, fields and versions that "
    "Kelvane does not show.";
inline constexpr std::string_view newerFormatText =
    "This knowledge store package was created by a newer Kelvane version. Please update the app.";
inline constexpr std::string_view damagedText = "This encrypted package is damaged.";
inline constexpr std::string_view cancelledText = "Import cancelled.";
inline constexpr std::string_view wrongSecretText = "Wrong password or recovery code.";
inline constexpr std::string_view verificationFailedText = "encrypted export round-trip verification failed";
inline constexpr std::string_view manifestTooLargeText =
    "The package manifest cannot be read: it is larger than 32 MB.";

//! "manifest.json" is read only up to this size (its parsed form takes many times more) …
inline constexpr std::uint64_t maximumManifestBytes = 32ULL << 20;
//! … and "custom-icon.png" up to this one; a larger icon is left out of the import.
inline constexpr std::uint64_t maximumIconBytes = 8ULL << 20;

//! The highest iteration count a package's key bundle may ask for: ten times the standard,
//! so a hostile package cannot make one unlock attempt run for hours.
inline constexpr std::int64_t maximumPasswordIterations = 10 * static_cast<std::int64_t>(VaultCrypto::pbkdf2Iterations);

// ---- Opening ----

//! The questions of opening a package. The GUI answers them with modal dialogs on its own
//! thread; the opening waits for each answer on the thread it runs on.
class ImportPrompter {
public:
    struct SecretRequest {
        std::string message;
        std::string informativeText;
        std::string confirmButton;
        std::string cancelButton;
    };
    virtual ~ImportPrompter() = default;
    //! The text as typed (masked field), or none when the user cancels.
    virtual std::optional<std::string> askSecret(const SecretRequest& request) = 0;
    //! An alert with only its default button.
    virtual void alert(const std::string& message) = 0;
};

//! The question for an encrypted package's secret.
ImportPrompter::SecretRequest secretRequest();

//! The key bundle of an encrypted package and the data key that opened it.
struct ImportedVault {
    VaultKeyBundle bundle;
    SymmetricKey dek;
};

//! An opened package. Whoever finishes with it calls cleanup(); dropping it deletes nothing.
class PreparedImport {
public:
    PreparedImport(std::string projectName, Manifest manifest, std::filesystem::path workDir,
                   std::filesystem::path contentDir, std::optional<ImportedVault> importedVault);
    const std::string projectName;
    const Manifest manifest;
    const std::filesystem::path workDir;
    //! The folder inside "unpacked" that holds "manifest.json"; "documents" and
    //! "custom-icon.png" are read relative to it.
    const std::filesystem::path contentDir;
    std::optional<ImportedVault> importedVault;

    //! Removes the work folder with everything in it; a failure is ignored.
    void cleanup();
};

struct OpenEnvironment {
    //! Asked for the secret of an encrypted package; without one such a package is cancelled.
    ImportPrompter* prompter = nullptr;
    //! Where the work folder of a plain package goes; empty:
    //! platform::Paths::privateWorkFolder().
    std::filesystem::path temporaryFolder;
    //! Where the work folder of an encrypted package goes (it holds decrypted content);
    //! empty: platform::Paths::privateTemporaryFolder().
    std::filesystem::path privateTemporaryFolder;
    //! Where the key derivations run; none: ThreadPool::shared().
    Executor* derivation = nullptr;
};

//! Opens the package file into a new 0700 work folder ("Kelvane-Import-<UUID>"): copies
//! it to "package.zip", unlocks the encrypted form, unpacks it into "unpacked", finds,
//! reads and checks the manifest. Every failure after the work folder was made removes it.
std::shared_ptr<PreparedImport> prepare(const std::filesystem::path& file, const OpenEnvironment& environment = {});

struct UnlockedPackage {
    VaultKeyBundle bundle;
    SymmetricKey dek;
};
//! Checks the container `package` and its key bundle ("This encrypted package is
//! damaged."), then asks for the secret until the password or the recovery code opens the
//! sealed archive ("Wrong password or recovery code." in between), or the user cancels
//! ("Import cancelled."). The archive is opened a piece at a time into the new file `into`
//! (0600), which is left only when it opened.
UnlockedPackage unlockEncryptedPackage(const std::filesystem::path& package, const std::filesystem::path& into,
                                       ImportPrompter& prompter, Executor& derivation);

//! `folder` when it holds "manifest.json", else its first direct entry (in listing order)
//! that does; nothing when neither does or the folder cannot be listed.
std::optional<std::filesystem::path> findManifestDirectory(const std::filesystem::path& folder);

}  // namespace kelvane::ProjectArchive

namespace kelvane::ProjectArchive {

// ---- Export ----

struct ExportSummary {
    bool documentsIncluded = false;
    //! Documents taken in: all of them without files, else those whose file was copied.
    int documentCount = 0;
    //! Documents left out because no file was found (0 without files).
    int skippedCount = 0;
    int qaCount = 0;
    int chatCount = 0;
    int draftCount = 0;
    //! Drafts whose sections or facts could not be read.
    int draftsLeftOut = 0;
    //! Deadlines of the documents taken in.
    int deadlineCount = 0;
    //! The names of the documents left out, in the store's order.
    std::vector<std::string> skippedNames = {};
    bool operator==(const ExportSummary&) const = default;
};

//! The vault's stored key bundle and its unlocked data key: selects the encrypted form.
struct ExportVault {
    VaultKeyBundle bundle;
    SymmetricKey dek;
};

struct ExportEnvironment {
    //! None: the shared instances.
    KnowledgeBaseManager* manager = nullptr;
    KBFortschritt* progress = nullptr;
    //! Shows the chat tab the exported store opens in; none: the chat store's window.
    ChatWindow* window = nullptr;
    NotificationCenter* notifications = nullptr;
    //! The folder a store is bound to; none: the manager's folder watcher.
    std::function<std::optional<std::filesystem::path>(const std::string& projectId)> folderURL;
    //! Written as `appVersion`; none: this program's version (left out when it has none).
    std::optional<std::string> appVersion;
    //! As in OpenEnvironment: plain stores work in the first, vault stores in the second.
    std::filesystem::path temporaryFolder;
    std::filesystem::path privateTemporaryFolder;
    //! Called with the finished "package" folder just before it is packed (tests).
    std::function<void(const std::filesystem::path& packageFolder)> beforePacking;
};

//! Writes the store as a package file at `to` (encrypted with `encryptWith`). The new
//! package replaces `to` only once it is complete; status text and progress are cleared
//! and the work folder is removed on every path. `export` itself is a C++ keyword.
ExportSummary exportProject(const KBProject& project, bool includeChats, bool includeDocuments,
                            const std::filesystem::path& to, const std::optional<ExportVault>& encryptWith,
                            const ExportEnvironment& environment = {});

//! "/", "\", ":", "*", "?", '"', "<", ">" and "|" become "-"; spaces and tabs are trimmed
//! from both ends.
std::string sanitizedFileName(std::string_view name);

//! The name a document's file gets inside "documents" before clashes are looked at: the
//! cleaned name made safe (control characters "-", an empty or dot name the id's first 8
//! characters), the source's extension appended when it differs ignoring case, at most 255
//! bytes with the extension kept.
std::string packageFileName(const std::string& filename, const std::string& docId, const std::string& sourceExtension);

}  // namespace kelvane::ProjectArchive

namespace kelvane::ProjectArchive {

// ---- Import ----

inline constexpr std::string_view notCreatedText = "The knowledge store could not be created.";
inline constexpr std::string_view noFolderText =
    "This knowledge store has no folder yet – choose one in its Documents tab first.";

//! How a package comes in: as a new store (an empty name takes the manifest's) or into
//! the existing store with this id.
struct ImportMode {
    enum class Kind { newStore, merge };
    Kind kind = Kind::newStore;
    //! The chosen name (newStore) or the target's id (merge).
    std::string value;
    static ImportMode newStore(std::string name) { return {Kind::newStore, std::move(name)}; }
    static ImportMode merge(std::string projectId) { return {Kind::merge, std::move(projectId)}; }
    bool operator==(const ImportMode&) const = default;
};

struct ImportResult {
    std::string projectId;
    std::string projectName;
    int documentCount = 0;
    int qaCount = 0;
    int chatCount = 0;
    int draftCount = 0;
    //! Deadlines the package carries for its documents; set once the documents are indexed.
    int deadlineCount = 0;
    //! Drafts left out because the store already had a draft of their title.
    int draftsPresent = 0;
    //! The names documents were placed under because another file had their name in the folder.
    std::vector<std::string> renamed;
    bool operator==(const ImportResult&) const = default;
};

//! Documents added, replaced (always 0) and skipped because they were already there.
using IngestFinished = std::function<void(int added, int replaced, int skipped)>;

//! The end of an import the user called off; it is neither shown nor logged.
class ImportCancelledError : public std::exception {
public:
    const char* what() const noexcept override { return "Import cancelled."; }
};

//! The mode dialog's content, made from the package and the store list.
struct ModeDialog {
    enum class Button { importAsNew, merge, cancel };
    std::string message;
    std::string informativeText;
    //! The free name the field starts with.
    std::string suggestedName;
    //! In the order shown.
    std::vector<Button> buttons;
    //! The store of the package's name (merge target), when one exists.
    std::optional<std::string> existingProjectId;
    std::optional<std::string> existingProjectName;

    static ModeDialog make(const PreparedImport& package, const std::vector<KBProject>& projects);
    static std::string title(Button button);
    //! The mode of the pressed button with the field's text, none for Cancel.
    std::optional<ImportMode> modeFor(Button pressed, const std::string& fieldText) const;
};

//! The folder question of a new store.
struct FolderRequest {
    std::string message;
    std::string prompt;
    //! Where the dialog starts (the package's folder path when that exists).
    std::optional<std::filesystem::path> startingFolder;
};

//! Every question of an interactive import. The GUI answers with modal dialogs on its
//! thread; the import waits for each answer on the thread it runs on.
class ImportDialogs : public ImportPrompter {
public:
    struct ModeAnswer {
        ModeDialog::Button pressed = ModeDialog::Button::cancel;
        std::string fieldText;
    };
    virtual ModeAnswer chooseMode(const ModeDialog& dialog) = 0;
    //! The chosen folder, or none when the user cancels.
    virtual std::optional<std::filesystem::path> pickFolder(const FolderRequest& request) = 0;
    //! An alert with a message, an informative text and its default button.
    virtual void inform(const std::string& message, const std::string& informativeText) = 0;
};

//! What an import works with. Null means the shared instance.
struct ImportEnvironment {
    KnowledgeBaseManager* manager = nullptr;
    KnowledgeBaseStore* store = nullptr;
    ChatStore* chat = nullptr;
    CloudSyncService* sync = nullptr;
    LogManager* log = nullptr;
    //! Shows the chat tab the imported store opens in; none: the chat store's window.
    ChatWindow* window = nullptr;
    NotificationCenter* notifications = nullptr;
    VaultSession* vault = nullptr;
    StoreFolderWatcher* folders = nullptr;
    MainExecutor* main = nullptr;
    //! Without dialogs nothing can be asked: encrypted packages and folder choices cancel.
    ImportDialogs* dialogs = nullptr;
    //! Work folders and key derivation of the opening (its prompter is `dialogs`).
    OpenEnvironment opening;
    //! Runs `step` on the main executor once `delay` has passed; none: postAfter.
    std::function<void(std::chrono::milliseconds delay, std::function<void()> step)> after;
    //! The wall clock of the indexing deadline; none: the system clock.
    std::function<Date()> now;
    //! Stands for a failing store encryption of an imported vault (tests).
    std::function<void()> encryptionFault;
};

//! Brings the opened package in: creates the store or finds the merge target, writes its
//! settings, records and chats, places its documents in the store's folder and starts the
//! completion, which after indexing applies the documents' metadata, seals an imported
//! vault, removes the work folder and calls `onIngestFinished`. Throws the store's errors,
//! KBStoreError::sqlError with the package's texts, or ImportCancelledError after the
//! folder question of a new store was cancelled (the store deleted, the work folder
//! removed). Blocks; off the main executor.
ImportResult run(const std::shared_ptr<PreparedImport>& package, const ImportMode& mode,
                 IngestFinished onIngestFinished, const ImportEnvironment& environment = {});

//! Opens the package, asks how to import it and runs the import; every failure is shown
//! (presentImportError) and gives none, as does cancelling. Blocks; off the main executor.
std::optional<ImportResult> interactiveImport(const std::filesystem::path& file,
                                              const ImportEnvironment& environment = {});

//! Logs "Import failed: %@" and shows it in an alert titled "Kelvane".
void presentImportError(const std::exception& error, const ImportEnvironment& environment = {});

}  // namespace kelvane::ProjectArchive
