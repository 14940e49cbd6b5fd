// Dropped files whose name a stored document already uses, asked about one at a time: the
// pending drop with its answers, how an answer advances it, and the comparison lines.
#pragma once

#include "KelvaneCore/services/Foundation.h"
#include "KelvaneCore/store/KBRecords.h"

#include <cstdint>
#include <filesystem>
#include <map>
#include <optional>
#include <string>
#include <vector>

namespace kelvane {

//! One dropped file in conflict with a stored document of the same name.
struct VersionConflict {
    std::string filename;
    std::int64_t existingSize = 0;
    Date existingDate;
    std::int64_t newSize = 0;
    std::optional<Date> newDate;
    bool operator==(const VersionConflict&) const = default;
};

//! A drop waiting for its answers; `index` conflicts are answered, `choices` holds their
//! answers by file name (two conflicts of one name share one answer).
struct PendingVersionConflictDrop {
    std::string id;
    std::vector<std::filesystem::path> urls;
    std::string projectId;
    std::optional<std::string> folderId;
    std::vector<std::string> extraTagIds;
    std::vector<VersionConflict> conflicts;
    std::size_t index = 0;
    std::map<std::string, VersionConflictChoice> choices;
    bool operator==(const PendingVersionConflictDrop&) const = default;

    //! The conflict asked about, while `index` lies inside the list.
    const VersionConflict* current() const { return index < conflicts.size() ? &conflicts[index] : nullptr; }
    std::size_t remaining() const { return index < conflicts.size() ? conflicts.size() - index : 0; }
};

//! What the finished drop hands to the import.
struct VersionConflictImport {
    std::vector<std::filesystem::path> urls;
    std::string projectId;
    std::optional<std::string> folderId;
    std::vector<std::string> extraTagIds;
    std::map<std::string, VersionConflictChoice> choices;
    bool operator==(const VersionConflictImport&) const = default;
};

namespace VersionConflictRules {

//! Records the answer for the conflict asked about, or for every open one. While conflicts
//! stay open the drop stays pending and nothing is returned; after the last one the drop is
//! cleared and the import to start is returned. Without a drop nothing happens.
std::optional<VersionConflictImport> resolveConflict(std::optional<PendingVersionConflictDrop>& pending,
                                                     VersionConflictChoice choice, bool applyToAll);

//! Day, abbreviated month, year, hour and minute in the current locale's form; with the
//! seconds too when asked.
std::string versionDateText(Date date, bool withSeconds = false);
//! The texts of a list of version dates: with seconds where two would show the same minute.
std::vector<std::string> versionDateTexts(const std::vector<Date>& dates);

//! The size, or the date, " · " and the size.
std::string describe(const std::optional<Date>& date, std::int64_t size);

}  // namespace VersionConflictRules

}  // namespace kelvane
