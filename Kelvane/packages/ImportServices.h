// The services an import works with, the environment's or the shared ones, and the few
// helpers its steps share.
#pragma once

#include "Kelvane/packages/ProjectArchive.h"
#include "KelvaneCore/services/Executors.h"

#include <chrono>
#include <functional>
#include <map>
#include <string>
#include <type_traits>
#include <vector>

namespace kelvane::ProjectArchive {

struct ImportServices {
    explicit ImportServices(const ImportEnvironment& environment);

    KnowledgeBaseManager& manager;
    KnowledgeBaseStore& store;
    ChatStore& chat;
    CloudSyncService& sync;
    LogManager& log;
    ChatWindow& window;
    NotificationCenter& notifications;
    VaultSession& vault;
    StoreFolderWatcher& folders;
    MainExecutor& main;
    ImportDialogs* dialogs;
    std::function<void(std::chrono::milliseconds, std::function<void()>)> after;
    std::function<Date()> now;
    std::function<void()> encryptionFault;

    //! Runs `work` on the main executor and waits (inline when already there).
    template <typename F>
    auto onMain(F work) -> decltype(work()) {
        return main.call(std::move(work));
    }
};

//! `base`, else `base` + " (n)" with the first n from 1 that no store carries.
std::string freeName(const std::string& base, const std::vector<KBProject>& projects);

}  // namespace kelvane::ProjectArchive

namespace kelvane::ProjectArchive {

//! The folder question of a new store: its wording by `documentsIncluded`, starting in the
//! package's folder path when that exists.
FolderRequest folderRequest(const std::string& projectName, const Manifest& manifest);

//! Starts the completion of a run and returns at once: the wait for indexing driven by a
//! one-second timer on the main executor, then on the pool the documents' metadata, the
//! sealing of an imported vault and the removal of the work folder, and last the callback
//! (placed, 0, already present) on the main executor. Never cancelled.
//! `renamed`: package file names placed under another name; `documentsBefore`: the store's
//! documents before the run, so a package without documents counts those its folder brought;
//! `merging`: into an existing store, which an encrypted package's key never seals.
void startCompletion(const ImportServices& services, const std::shared_ptr<PreparedImport>& package,
                     const std::string& projectId, IngestFinished callback, int placed, int present,
                     const std::map<std::string, std::string>& renamed = {}, int documentsBefore = 0,
                     bool merging = false, const std::map<std::string, std::string>& placedAt = {});

//! Carries the manifest's per-document metadata over to the store's documents of the same
//! file names. Never throws. Blocks; off the main executor.
//! `placedAt`: package file name to the path it was placed at, which finds its document
//! also where two documents share a name in different folders.
//! `contentDir`: the unpacked package, whose "versions" hold the earlier versions' files.
void applyDocumentMeta(ImportServices& services, const Manifest& manifest, const std::string& projectId,
                       const std::map<std::string, std::string>& placedAt = {},
                       const std::filesystem::path& contentDir = {});

//! Gives the store's folders the package's icons, colours, notes and tags, each folder found
//! by its path of names. Never throws. Blocks; off the main executor.
void applyFolders(ImportServices& services, const Manifest& manifest, const std::string& projectId);

//! Gives the document the package's read field record, for this document and store, unless
//! it was read from other content or the document has a record already. Never throws.
void applyFieldRecord(ImportServices& services, const Manifest::DocMeta& meta, const KBDocument& document,
                      const std::string& projectId);

//! Gives the document the package's deadline, with a calendar entry of this computer,
//! unless it has one already; true when it has the package's now. Never throws.
bool applyDeadline(ImportServices& services, const Manifest::DocMeta& meta, const KBDocument& document);

//! Turns the store into a vault under the package's key bundle and key, seals its stored
//! originals and keeps it unlocked; a failure is logged and shown. Never throws. Blocks;
//! off the main executor.
void sealImportedVault(ImportServices& services, const std::optional<ImportedVault>& vault,
                       const std::string& projectId);

}  // namespace kelvane::ProjectArchive
