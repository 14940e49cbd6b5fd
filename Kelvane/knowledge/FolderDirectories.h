// The directory side of a folder change in a store bound to a folder on disk: a folder that is
// renamed, moved or dissolved changes its directory the same way, and the documents inside it
// keep pointing at their files. Each answers nothing on success, else one sentence for the user.
#pragma once

#include <filesystem>
#include <optional>
#include <string>

namespace kelvane {

class KnowledgeBaseStore;
struct KBFolder;

namespace folderdirectories {

//! Makes `directory` (and the folders on its way) for the folder's row and records the
//! directory's identity on the row, so that the folder passes follow it wherever a change
//! cut off (or made outside) moves it. Answers the system's reason when it cannot be made.
std::optional<std::string> make(const std::filesystem::path& directory, const KBFolder& folder,
                                KnowledgeBaseStore& store);

//! Moves the directory `from` to `to` (never over something there) and re-points the store's
//! documents whose files lie below it. A `from` that is not there is made at `to` instead.
std::optional<std::string> move(const std::filesystem::path& from, const std::filesystem::path& to,
                                KnowledgeBaseStore& store, const std::string& projectId);

//! Every document of the store whose file lay below `from` is recorded at the same place below
//! `to`, where its directory was moved; one that cannot be is found again by the folder pass.
void repoint(const std::filesystem::path& from, const std::filesystem::path& to, KnowledgeBaseStore& store,
             const std::string& projectId);

//! Moves everything inside `directory` up into its parent directory and removes it; refused,
//! with nothing moved, when a name inside it is taken in the parent already.
std::optional<std::string> dissolve(const std::filesystem::path& directory, KnowledgeBaseStore& store,
                                    const std::string& projectId);

//! Removes `directory` and the directories below it that hold nothing (deepest first); what
//! still holds a file stays.
void removeEmpty(const std::filesystem::path& directory);

}  // namespace folderdirectories
}  // namespace kelvane
