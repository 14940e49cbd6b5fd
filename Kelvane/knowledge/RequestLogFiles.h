// The folder beside the database that holds the request log's raw texts and attachments,
// named by row id, and the sealing of a vault store's files in it.
#pragma once

#include "KelvaneCore/store/VaultCrypto.h"

#include <filesystem>
#include <string>
#include <string_view>
#include <vector>

namespace kelvane {

class KnowledgeBaseStore;

namespace requestlogfiles {

inline constexpr std::string_view folderName = "APIRequests";
inline constexpr std::string_view sealedSuffix = ".enc";

//! The row id a file of the folder belongs to: its name up to the first dot.
std::string rowIdOf(const std::string& name);

//! Whether the answer to a request filed under `projectId` may hold text of a vault that
//! the row's own database does not protect: a vault is in the request's scope (any store for
//! all stores at once, else the store's parents) while the store itself is plain. Whether the
//! vault was open while the request ran cannot be told afterwards, so a locked one counts too;
//! so does a scope that cannot be read.
bool answerMayHoldVaultText(KnowledgeBaseStore& store, const std::string& projectId);

//! Seals every plain file of the vault store's rows with its key and removes the plain
//! one, so that none of its questions, answers or attachments stay readable on disk.
//! Returns the first failure's text, or an empty text.
std::string sealPlainFiles(KnowledgeBaseStore& store, const std::string& projectId, const SymmetricKey& key);

//! On the way back to a plain store: writes the plain twin of every sealed file of the
//! store's rows and returns them; throws, having removed the twins it wrote, on failure.
std::vector<std::filesystem::path> writePlainTwins(KnowledgeBaseStore& store, const std::string& projectId,
                                                   const SymmetricKey& key);
//! Removes the plain twins (`plain`) or, once the rows are back, the sealed files beside them.
void removeTwins(const std::vector<std::filesystem::path>& twins, bool plain);

}  // namespace requestlogfiles
}  // namespace kelvane
