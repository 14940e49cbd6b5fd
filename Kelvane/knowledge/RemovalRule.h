// Whether a document the store is about to remove on its own (clean-ups, the folder pass, a
// website, a store, a folder) may go, decided on its row and its files as they
// are at that moment: what is not a copy, not missing or not of what is removed any more stays.
#pragma once

#include "KelvaneCore/store/KBRecords.h"

#include <array>
#include <filesystem>
#include <map>
#include <optional>
#include <string>

namespace kelvane {

class KnowledgeBaseManager;

//! Every removal the store makes of what it holds; each one asks `keptBecause` in the
//! document's turn, right before it removes anything.
enum class Removal {
    duplicateCopy,   // Delete Duplicates: the copy's file goes to the Trash
    missingEntry,    // Remove Missing: the entry of a file gone from the folder
    expiredMissing,  // the folder pass: an entry missing for seven days
    crawledSite,     // removing a website: its pages, images and attachments
    storeFolder,     // deleting a folder of a store with its documents
    store,           // deleting a whole store
};

inline constexpr std::array<Removal, 6> everyRemoval = {
    Removal::duplicateCopy, Removal::missingEntry, Removal::expiredMissing,
    Removal::crawledSite,   Removal::storeFolder,  Removal::store,
};

//! Why a document is kept.
enum class KeptBecause {
    notADuplicate,    // no longer marked as a copy (promoted once its original went)
    originalGone,     // the original's row or its file is gone, or it is missing
    originalDiffers,  // the two files are not equal in bytes
    sameFile,         // the copy and its original are one file under two names (a hard link)
    copyLinked,       // the copy's name is a symbolic link, not a file of its own
    originalLinked,   // the original's name is a symbolic link now: the folder holds no original
    unreadable,       // one of the two files cannot be read: nothing to compare
    copyGone,         // the copy's own file is not there: nothing to compare, nothing to trash
    fileBack,         // a missing entry's file is in its place again (a file, not a link)
    notMissing,       // the entry is no longer marked missing
    notExpired,       // missing for less than the grace period
    movedAway,        // no longer of the site, folder or store being removed
};

//! What is being removed: the website's host, the folder's id, the store's id.
struct RemovalScope {
    std::string projectId;
    std::string host;
    std::optional<std::string> folderId;
    std::optional<Date> now;
};

//! The rule. `self` is the row as it is now, read in its turn.
std::optional<KeptBecause> keptBecause(Removal kind, const KBDocument& self, KnowledgeBaseManager& manager,
                                       const RemovalScope& scope = {});

//! What a name in a folder is, not following a symbolic link: the folder pass takes only
//! regular files, so a link stands for no file.
enum class FileKind { regular, link, absent, other };
FileKind fileKind(const std::filesystem::path& file);

//! Whether the two names are one regular file (hard links, or one name twice), by their
//! numbers alone: nothing is read.
bool oneFile(const std::filesystem::path& a, const std::filesystem::path& b);

//! How two files compare, both opened without following a link in their last name: the same
//! bytes in two files, or why not.
enum class Comparison { sameBytes, differ, oneFile, link, unreadable };
Comparison compareFiles(const std::filesystem::path& a, const std::filesystem::path& b);

//! One sentence for a run that kept some: how many and why, or empty when none was kept.
std::string keptSentence(Removal kind, const std::map<KeptBecause, int>& kept);

}  // namespace kelvane
