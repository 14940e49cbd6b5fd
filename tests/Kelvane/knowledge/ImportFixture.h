// Fixture of the import tests: the manager on a real store and file area, a folder watcher
// that binds stores to folders of the test's own, and the handed-in-data import and the
// transcriber as recorders (built elsewhere or needing a speech model).
#pragma once

#include "tests/Kelvane/knowledge/ManagerFixture.h"
#include "tests/Kelvane/knowledge/BoundFolders.h"

#include <filesystem>
#include <functional>
#include <map>
#include <string>
#include <tuple>
#include <vector>

namespace kelvane::testing {

struct ImportFixture : ManagerFixture {
    using Outcome = KnowledgeBaseManager::IngestOutcome;
    using Result = KnowledgeBaseManager::IngestResult;

    BoundFolders watcher;
    struct HandedIn {
        std::string filename;
        std::string mimeType;
        std::string data;
    };
    std::vector<HandedIn> handedIn;
    std::function<std::string(const std::filesystem::path&)> transcriber = [](const std::filesystem::path&) {
        return std::string();
    };

    void start() {
        startManager();
        KnowledgeBaseManager::DocumentServices services;
        services.folders = &watcher;
        manager->useDocumentServices(services);
        KnowledgeBaseManager::ImportServices import;
        import.ingestData = [this](const std::string& filename, const std::string& mimeType, const std::string& data,
                                   const std::string&, const std::optional<VersionConflictChoice>&, bool analyze) {
            EXPECT_FALSE(analyze);
        if (filename.find("fails") != std::string::npos) throw KBStoreError::noReadableText();
        handedIn.push_back({filename, mimeType, data});
        return std::tuple<std::string, int, Outcome>{"X", 1, Outcome::added};
    };
    import.transcribe = [this](const std::filesystem::path& url) { return transcriber(url);
};
manager->useImportServices(import);
settle();
}  // namespace kelvane::testing
//! Runs `work` off the main executor, as the import runs.
template <typename F>
auto run(F work) {
    return blocking(std::move(work));
}
std::filesystem::path file(const std::string& name, const std::string& content) {
    const std::filesystem::path path = home.path() / "incoming" / name;
    std::filesystem::create_directories(path.parent_path());
    writeFile(path, content);
    return path;
}
std::vector<std::string> logLines() {
    log.flush();
    std::vector<std::string> lines;
    for (const auto& entry : log.entries()) lines.push_back(entry.message);
    return lines;
}
bool logged(const std::string& line) {
    for (const auto& l : logLines())
        if (l == line) return true;
    return false;
}
std::optional<KBDocument> row(const std::string& id) {
    for (auto& d : store.listDocuments(std::nullopt, KBSourceType::document))
        if (d.id == id) return d;
    return std::nullopt;
}
//! The names of the document's files in its shard folder.
std::vector<std::string> shardFiles(const std::string& docId) {
    std::vector<std::string> names;
    std::error_code ec;
    for (const auto& entry : std::filesystem::directory_iterator(files.shardDirectory(docId), ec))
        if (entry.path().filename().string().starts_with(docId)) names.push_back(entry.path().filename().string());
    std::sort(names.begin(), names.end());
    return names;
}
}
;

}  // namespace kelvane::testing
