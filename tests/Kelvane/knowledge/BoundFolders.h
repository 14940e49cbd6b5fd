// A folder watcher that binds stores to folders of the test's own.
#pragma once

#include "Kelvane/knowledge/ProjectFolderWatcher.h"

#include <filesystem>
#include <map>
#include <optional>
#include <string>

namespace kelvane::testing {

struct BoundFolders final : ProjectFolderWatcher {
    std::map<std::string, std::filesystem::path> bound;
    std::optional<std::filesystem::path> folderURL(const std::string& projectId) override {
        auto it = bound.find(projectId);
        if (it == bound.end()) return std::nullopt;
        return it->second;
    }
    std::optional<Ordnerzeilen> ordnerzeilen(const std::string&) override { return std::nullopt; }
};

}  // namespace kelvane::testing
