// The walk of a store's bound folder that every pass starts with: the regular files the
// store may hold, with what later steps match documents by.
#pragma once

#include "KelvaneCore/services/Foundation.h"

#include <cstdint>
#include <filesystem>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

namespace kelvane {

//! One regular file found by a scan.
struct FoundFile {
    //! As the walk produced it, below the root that was passed in.
    std::filesystem::path url;
    //! The standardized path of `url`: the key passes compare files by.
    std::string path;
    std::int64_t inode = 0;
    //! 0 when the size cannot be read.
    std::int64_t size = 0;
    //! The content's last change; the distant past when it cannot be read.
    Date modified{};
    //! When this inode became this file; absent where the file system does not keep it.
    std::optional<Date> born;
    bool operator==(const FoundFile&) const = default;
};

struct FolderScan {
    //! In walk order, not sorted.
    std::vector<FoundFile> files;
    //! Cloud placeholders whose download was asked for; there are none on Linux.
    int downloading = 0;
    //! Whether the root itself could be opened; an unreadable or missing root gives no files.
    bool rootReadable = false;
    //! The file system's clock when the walk began: every file it found was born by then.
    Date startedAt{};
    //! Files and folders left out because their names are blank: no row could show them.
    std::vector<std::filesystem::path> blankNames;
    //! The regular files among them: a document that came from one before names were ruled
    //! on still has its file.
    std::vector<FoundFile> blankFiles;
    //! How many folder closings of the store the pass had seen before the walk began
    //! (KnowledgeBaseManager::folderClosings); none without a manager.
    std::optional<std::uint64_t> folderClosings;
};

//! Walks `root` and every sub-folder: hidden names (a leading "."), blank names, package
//! directories, symbolic links and special files are left out, unreadable sub-folders passed
//! over. Any thread.
FolderScan scanFolder(const std::filesystem::path& root);

//! The number of the file at `path` when a scan would take it in (a regular file, no link
//! followed); none for nothing there and for whatever a scan leaves out. Any thread.
std::optional<std::int64_t> scannedFileNumber(const std::string& path);

//! Whether a sub-folder of this name is walked and so stands as a folder of the store: not
//! hidden, not blank, not a package, one name of at most 255 bytes.
bool walkedDirectoryName(std::string_view name);

//! The sub-folders of `root` the scan walks (none of a blank name, nor below one), as paths relative to it ("/" between
//! names), parents before their children; empty ones too. Any thread.
std::vector<std::string> scanDirectories(const std::filesystem::path& root);

}  // namespace kelvane
