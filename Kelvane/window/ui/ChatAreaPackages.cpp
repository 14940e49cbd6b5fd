/*
 * Adapts the package export and import to the function types the chat area's view-model takes. The
 * returned functions keep references to the manager, the vault and the dialogs, so these must
 * outlive them. Export copies the archive's summary field by field; import hands back a store id
 * and queues a reload of that store's drafts.
 */
#include "Kelvane/window/ui/ChatAreaPackages.h"

#include "Kelvane/drafts/DraftStore.h"
#include "Kelvane/knowledge/KnowledgeBaseManager.h"
#include "Kelvane/knowledge/VaultSession.h"
#include "Kelvane/packages/ProjectArchive.h"
#include "KelvaneCore/services/Executors.h"
#include "KelvaneCore/store/KnowledgeBaseStore.h"

#include <stdexcept>

namespace kelvane::ChatAreaPackages {

std::function<ChatAreaViewModel::ExportSummary(const KBProject&, bool, const std::filesystem::path&, bool)> writer(
    KnowledgeBaseManager& manager, VaultSession& vault) {
    return [&manager, &vault](const KBProject& project, bool includeDocuments, const std::filesystem::path& to,
                              bool encrypted) {
        std::optional<ProjectArchive::ExportVault> encryption;
        if (encrypted) {
            auto key = vault.key(project.id);
            auto bundle = manager.store().vaultBundle(project.id);
            // Both parts are needed, the held key and the stored bundle. Without either the export
            // ends here, before exportProject is called, instead of falling back to an unencrypted
            // package.
            if (!key || !bundle) throw std::runtime_error("The vault's key data is missing.");
            encryption = ProjectArchive::ExportVault{*bundle, *key};
        }
        ProjectArchive::ExportEnvironment environment;
        environment.manager = &manager;
        const auto summary =
            ProjectArchive::exportProject(project, true, includeDocuments, to, encryption, environment);
        return ChatAreaViewModel::ExportSummary{summary.documentsIncluded, summary.documentCount, summary.skippedCount,
                                                summary.qaCount,           summary.chatCount,     summary.draftCount,
                                                summary.draftsLeftOut,     summary.deadlineCount, summary.skippedNames};
    };
}

std::optional<std::string> importPackage(const std::filesystem::path& file, ProjectArchive::ImportDialogs& dialogs) {
    ProjectArchive::ImportEnvironment environment;
    // One object serves both as the dialogs of the import and as the prompter used while opening
    // the file.
    environment.dialogs = &dialogs;
    environment.opening.prompter = &dialogs;
    const auto result = ProjectArchive::interactiveImport(file, environment);
    // Without a result there is no store whose drafts could be reloaded, so this comes before
    // result is read.
    if (!result) return std::nullopt;
    // The run writes the drafts to the database after the new store appeared, and with it the
    // store's empty list of drafts: read again, once they are all in.
    MainExecutor::shared().post([id = result->projectId] { DraftStore::shared().reload(id); });
    return result->projectId;
}

std::function<std::optional<std::string>(const std::filesystem::path&)> reader(ProjectArchive::ImportDialogs& dialogs) {
    return [&dialogs](const std::filesystem::path& file) { return importPackage(file, dialogs); };
}

}  // namespace kelvane::ChatAreaPackages
