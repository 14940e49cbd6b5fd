// The archive tool of store packages, on libzip: packing a folder's contents into a ZIP
// archive (streamed file by file, ZIP64 wherever sizes or counts need it) and unpacking
// an archive through ZipContainer into a fresh folder. Both block their caller; every
// failure is KBStoreError::sqlError "Archive operation failed: <reason>".
#pragma once

#include "KelvaneCore/storeerrors/KBStoreError.h"

#include <cstdint>
#include <filesystem>
#include <optional>
#include <string>

namespace kelvane::ProjectArchive {

//! At most this many entries (files and folders) in a package …
inline constexpr std::uint64_t maximumPackageEntries = 100'000;
//! … unpacking to at most this many bytes together (64 GiB).
inline constexpr std::uint64_t maximumPackageBytes = 64ULL << 30;

//! "Archive operation failed: " + reason.
KBStoreError archiveFailure(const std::string& reason);

//! Writes `archive` holding everything inside `folder` at its top level ("manifest.json",
//! "documents/" …), folders as their own entries. Only folders and regular files may lie
//! in `folder`. A half-written archive is removed.
void pack(const std::filesystem::path& folder, const std::filesystem::path& archive);

//! Unpacks `archive` into `into`, which must not exist yet and is created 0700. Refuses
//! an archive with an absolute entry name, a ".." component, a name whose joined path
//! leaves `into`, a symbolic link, more than `maxEntries` entries, or an entry declaring
//! far more than it packs (ZipContainer::bombRatio); an entry is never
//! written past its declared size, and all entries together must fit `room` bytes
//! (default: the free space of the file system that holds `into`, at most
//! `maximumPackageBytes`). Nothing is written outside `into`; on failure what was
//! unpacked stays for the caller to remove with its work folder.
void unpack(const std::filesystem::path& archive, const std::filesystem::path& into,
            std::optional<std::uint64_t> room = std::nullopt, std::uint64_t maxEntries = maximumPackageEntries);

}  // namespace kelvane::ProjectArchive
