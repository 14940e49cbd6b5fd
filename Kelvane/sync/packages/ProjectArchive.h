// Store packages: opening a package file into a private work folder (unlocking the
// encrypted form with the vault's password or recovery code) and exporting a store as a
// package. The manifest and the archive tool are in Manifest.h and Archive.h.
//
// Both operations block their caller and are called off the main executor: they wait for
// the database, the file system, the key derivation (on the thread pool) and, while
// opening, for the user's answers, which the prompter brings to the GUI. Every package
// text travels as KBStoreError::sqlError.
#pragma once

#include "Kelvane/sync/packages/Archive.h"
#include "Kelvane/sync/packages/Manifest.h"
#include "KelvaneCore/services/Executors.h"
#include "KelvaneCore/store/KBRecords.h"
#include "KelvaneCore/store/VaultCrypto.h"

#include <cstddef>
#include <cstdint>
#include <filesystem>
#include <functional>
#include <memory>
#include <optional>
#include <span>
#include <string>
#include <string_view>

namespace kelvane {
class KBFortschritt;
class KnowledgeBaseManager;
class MainViewState;
class NotificationCenter;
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
    //! Where the work folder of a plain package goes; empty: the system's temporary folder.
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
    Data archive;
};
//! Checks the container and its key bundle ("This encrypted package is damaged."), then
//! asks for the secret until the password or the recovery code opens the sealed archive
//! ("Wrong password or recovery code." in between), or the user cancels ("Import
//! cancelled.").
UnlockedPackage unlockEncryptedPackage(std::span<const std::uint8_t> content, ImportPrompter& prompter,
                                       Executor& derivation);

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
    MainViewState* view = nullptr;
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
