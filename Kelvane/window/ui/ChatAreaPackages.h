// The chat area's package writer and reader: the store packages of this program behind the
// view-model's export and import functions.
#pragma once

#include "Kelvane/window/ui/ChatAreaViewModel.h"

namespace kelvane {

namespace ProjectArchive {
class ImportDialogs;
}

namespace ChatAreaPackages {

//! Writes a package with the chats always in; the encrypted form takes the vault's stored
//! key bundle and its held key (missing either: "The vault's key data is missing.").
std::function<ChatAreaViewModel::ExportSummary(const KBProject&, bool includeDocuments, const std::filesystem::path&,
                                               bool encrypted)>
writer(KnowledgeBaseManager& manager, VaultSession& vault);

//! Runs the interactive import with these dialogs; the imported store's id. The drafts it
//! brought are then read into the application's draft store, whose lists the sidebar shows.
std::optional<std::string> importPackage(const std::filesystem::path& file, ProjectArchive::ImportDialogs& dialogs);

//! `importPackage` with these dialogs.
std::function<std::optional<std::string>(const std::filesystem::path&)> reader(ProjectArchive::ImportDialogs& dialogs);

}  // namespace ChatAreaPackages

}  // namespace kelvane
