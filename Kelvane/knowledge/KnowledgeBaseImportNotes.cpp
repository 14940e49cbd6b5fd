// The notes of package imports into a new store ("KnowledgeBaseFiles/.imports/<store id>"): one
// JSON object a line, each appended with a single write, so a killed run leaves whole lines.
// The first line comes before the store is made; an entry of the store's folder is named
// ("making") before it is made and again with its inode and size ("made") once it is; a quick
// command is named before it is saved. An import that fails, and a start that finds a note of a run
// that is over, remove the store and take back what is still as the import made it, deepest first,
// and nothing the user put there or changed.
#include "Kelvane/knowledge/KnowledgeBaseManager.h"
#include "KelvaneCore/store/KnowledgeBaseStore.h"
#include "platform/fs/FileTimes.h"
#include "platform/paths/Paths.h"

#include <nlohmann/json.hpp>

#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include <cerrno>
#include <chrono>
#include <cstring>
#include <fstream>
#include <map>
#include <set>

namespace kelvane {

namespace fs = std::filesystem;

fs::path KnowledgeBaseManager::importNotesFolder() const {
    return files().storedFilesDirectory() / ".imports";
}

namespace {

// A path's bytes, which need not be UTF-8, as JSON text.
std::string hexOf(const std::string& bytes) {
    static constexpr char digits[] = "0123456789abcdef";
    std::string out;
    out.reserve(bytes.size() * 2);
    for (const unsigned char c : bytes) {
        out += digits[c >> 4];
        out += digits[c & 15];
    }
    return out;
}

std::string bytesOf(const std::string& hex) {
    std::string out;
    const auto value = [](char c) { return c <= '9' ? c - '0' : c - 'a' + 10; };
    for (std::size_t i = 0; i + 1 < hex.size(); i += 2)
        out += static_cast<char>(value(hex[i]) << 4 | value(hex[i + 1]));
    return out;
}

}  // namespace

void KnowledgeBaseManager::appendImportNote(const std::string& projectId, const std::string& line) {
    std::error_code made;
    fs::create_directories(importNotesFolder(), made);
    const fs::path note = importNotesFolder() / projectId;
    const int fd = ::open(note.c_str(), O_WRONLY | O_CREAT | O_APPEND | O_CLOEXEC, 0600);
    if (fd < 0) {
        debug("IMPORT", "the import of " + projectId + " goes on unnoted: " + std::strerror(errno));
        return;
    }
    const std::string text = line + "\n";
    ssize_t written;
    do written = ::write(fd, text.data(), text.size());
    while (written < 0 && errno == EINTR);
    ::close(fd);
    if (written != static_cast<ssize_t>(text.size()))
        debug("IMPORT", "the import of " + projectId + " goes on unnoted: " + std::strerror(errno));
}

void KnowledgeBaseManager::beginImportNote(const std::string& projectId) {
    const auto now =
        std::chrono::duration_cast<std::chrono::seconds>(std::chrono::system_clock::now().time_since_epoch()).count();
    appendImportNote(
        projectId,
        nlohmann::json{{"begun", static_cast<std::int64_t>(now)}, {"process", platform::Paths::processId()}}.dump());
}

void KnowledgeBaseManager::noteImportMaking(const std::string& projectId, const fs::path& entry, bool directory) {
    appendImportNote(projectId, nlohmann::json{{"making", hexOf(entry.string())}, {"directory", directory}}.dump());
}

void KnowledgeBaseManager::noteImportMade(const std::string& projectId, const fs::path& entry, std::uint64_t inode,
                                          std::int64_t size, bool directory) {
    appendImportNote(
        projectId,
        nlohmann::json{{"made", hexOf(entry.string())}, {"inode", inode}, {"size", size}, {"directory", directory}}
            .dump());
}

void KnowledgeBaseManager::noteImportCommand(const std::string& projectId, const std::string& commandId) {
    appendImportNote(projectId, nlohmann::json{{"command", commandId}}.dump());
}

void KnowledgeBaseManager::endImportNote(const std::string& projectId) {
    std::error_code ignored;
    fs::remove(importNotesFolder() / projectId, ignored);
}

bool KnowledgeBaseManager::noteOfWorkUnderWay(const fs::path& note, long process) {
    if (process != 0 && process != platform::Paths::processId() && platform::Paths::processRuns(process)) return true;
    // This program's own id may be an earlier run's too (a container's first process): a note
    // written since this run began is this run's.
    std::error_code timeError;
    const auto written = fs::last_write_time(note, timeError);
    return !timeError && std::chrono::file_clock::to_sys(written) >= platform::FileTimes::runBegan();
}

namespace {

struct ImportNote {
    struct Entry {
        fs::path path;
        std::optional<std::uint64_t> inode;
        std::optional<std::int64_t> size;
        bool directory = false;
    };
    std::vector<Entry> entries;  // in the order they were named
    std::vector<std::string> commands;
    std::int64_t begun = 0;
    long process = 0;
};

ImportNote readImportNote(const fs::path& note) {
    ImportNote out;
    std::map<std::string, std::size_t> at;
    std::ifstream in(note);
    for (std::string line; std::getline(in, line);) {
        const auto parsed = nlohmann::json::parse(line, nullptr, false);
        if (!parsed.is_object()) continue;  // a line a full disk cut short
        out.begun = std::max(out.begun, parsed.value("begun", std::int64_t{0}));
        if (parsed.contains("process")) out.process = parsed.value("process", 0L);
        if (auto command = parsed.find("command"); command != parsed.end() && command->is_string())
            out.commands.push_back(command->get<std::string>());
        std::string path = bytesOf(parsed.value("making", std::string()));
        const bool made = path.empty();
        if (made) path = bytesOf(parsed.value("made", std::string()));
        if (path.empty()) continue;
        auto [slot, fresh] = at.emplace(path, out.entries.size());
        if (fresh) out.entries.push_back(ImportNote::Entry{path, std::nullopt, std::nullopt, false});
        ImportNote::Entry& entry = out.entries[slot->second];
        if (made) {
            entry.inode = parsed.value("inode", std::uint64_t{0});
            entry.size = parsed.value("size", std::int64_t{0});
        }
        entry.directory = entry.directory || parsed.value("directory", false);
    }
    return out;
}

}  // namespace

std::optional<std::string> KnowledgeBaseManager::takeBackImport(const std::string& id) {
    const fs::path note = importNotesFolder() / id;
    const ImportNote noted = readImportNote(note);
    try {
        if (store_.project(id))
            if (auto failure = deleteProjectNow(id)) return failure;
    } catch (const std::exception& e) {
        return std::string(e.what());
    }
    for (const auto& commandId : noted.commands) try {
            store_.deleteCustomCommand(commandId);
        } catch (const std::exception&) {
            // A quick command that stays names a store that is gone: no list shows it.
        }
    // Deepest first: what was made last lies inside what was made before.
    for (auto it = noted.entries.rbegin(); it != noted.entries.rend(); ++it) {
        struct stat st {};
        if (::lstat(it->path.c_str(), &st) != 0) continue;
        const bool directory = S_ISDIR(st.st_mode);
        if (it->inode) {
            // Made: only while it is still what the import made.
            if (st.st_ino != *it->inode) continue;
            if (directory)
                ::rmdir(it->path.c_str());
            else if (st.st_size == *it->size)
                ::unlink(it->path.c_str());
            continue;
        }
        // Named but cut off while it was made: a folder left empty, or a file written since
        // the import began (its copy cut short).
        if (directory)
            ::rmdir(it->path.c_str());
        else if (S_ISREG(st.st_mode) && st.st_mtime >= noted.begun)
            ::unlink(it->path.c_str());
    }
    std::error_code ignored;
    fs::remove(note, ignored);
    return std::nullopt;
}

void KnowledgeBaseManager::settleInterruptedImports() {
    std::error_code listError;
    std::vector<fs::path> notes;
    for (const auto& entry : fs::directory_iterator(importNotesFolder(), listError)) notes.push_back(entry.path());
    for (const auto& note : notes) {
        const std::string id = note.filename().string();
        if (noteOfWorkUnderWay(note, readImportNote(note).process)) continue;
        if (auto failure = takeBackImport(id)) {
            debug("IMPORT", "the store of the import the last run left waits: " + *failure);
            continue;  // tried again at the next start
        }
        debug("IMPORT", "took back the import of " + id + " the last run left");
    }
}

}  // namespace kelvane
