/*
 * Answers the drive's lookups of stores, folders and documents from the SQLite database in the
 * data folder, and finds the file on disk that holds a document's contents. A lookup pairs an SQL
 * text with a row mapper and hands both to query(), which opens a connection, collects the mapped
 * rows and closes it again; lookups by id then keep the first row. A failed open or prepare is
 * logged and comes back as an empty result, so callers cannot tell it from "no rows". The path of
 * the data folder is the state the methods share, and without it the queries return nothing.
 */
#include "drive/FileProviderStore.h"

#include "KelvaneCore/storedfiles/StoredFileShard.h"
#include "drive/ProviderLog.h"
#include "platform/paths/AtomicFile.h"
#include "platform/paths/Paths.h"

#include <fcntl.h>
#include <sys/stat.h>
#include <sqlite3.h>
#include <unistd.h>

#include <charconv>

namespace kelvane::drive {

namespace fs = std::filesystem;

namespace {

// A null is_vault counts as 0, so such a store is listed. The column order of each statement must
// match the indexes its row mapper reads.
constexpr const char* projectsSQL =
    "SELECT id, name, created_at, color FROM projects WHERE COALESCE(is_vault, 0) = 0 ORDER BY created_at";
constexpr const char* projectSQL =
    "SELECT id, name, created_at, color FROM projects WHERE COALESCE(is_vault, 0) = 0 AND id = ?";
constexpr const char* foldersSQL =
    "SELECT id, project_id, parent_id, name, created_at FROM kb_folders\n"
    "WHERE project_id = ? ORDER BY name COLLATE NOCASE";
constexpr const char* folderSQL = "SELECT id, project_id, parent_id, name, created_at FROM kb_folders WHERE id = ?";
// A document is offered with a plain stored original or with its file in the store's folder
// (a vault store is not offered: project() leaves it out).
constexpr const char* documentColumns =
    "SELECT id, project_id, folder_id, filename, byte_size, added_at, COALESCE(file_revision, 0), "
    "COALESCE(stored_name, ''), source_path FROM kb_documents\n";
// Appended after "WHERE … AND", so the parentheses are needed: without them the OR would let rows
// past the id and source_type conditions. A stored name ending in ".enc" does not count, which
// leaves such a document offered only through a source_path.
constexpr const char* offered =
    "source_type = 'document'\n"
    "AND ((stored_name IS NOT NULL AND stored_name != '' AND stored_name NOT LIKE '%.enc')\n"
    "     OR (source_path IS NOT NULL AND source_path != ''))\n";
// Built during static initialisation, so documents() and document() must not be called from
// another file's static initialiser.
const std::string documentsSQL =
    std::string(documentColumns) + "WHERE project_id = ? AND " + offered + "ORDER BY added_at";
const std::string documentSQL = std::string(documentColumns) + "WHERE id = ? AND " + offered;
constexpr const char* activeVersionSQL =
    "SELECT COALESCE(stored_name, '') FROM kb_document_versions WHERE doc_id = ? AND is_active = 1";

std::string text(sqlite3_stmt* st, int column) {
    const unsigned char* value = sqlite3_column_text(st, column);
    if (!value) return {};
    // The length is asked for after the text, because fetching the text may convert the value and
    // change its size. Passing it on also keeps embedded NUL bytes.
    return std::string(reinterpret_cast<const char*>(value), static_cast<size_t>(sqlite3_column_bytes(st, column)));
}

// Null and empty text both become none, so a folder whose parent_id is "" counts as having no
// parent. The type has to be asked before text() runs, since SQLite leaves it undefined after a
// conversion.
std::optional<std::string> textOrNil(sqlite3_stmt* st, int column) {
    if (sqlite3_column_type(st, column) == SQLITE_NULL) return std::nullopt;
    std::string value = text(st, column);
    if (value.empty()) return std::nullopt;
    return value;
}

// A null column reads as 0 seconds, not as a missing date.
Date date(sqlite3_stmt* st, int column) {
    return dateFromSeconds(sqlite3_column_double(st, column));
}

FileProviderStore::Project projectRow(sqlite3_stmt* st) {
    return {text(st, 0), text(st, 1), date(st, 2), textOrNil(st, 3)};
}

FileProviderStore::Folder folderRow(sqlite3_stmt* st) {
    return {text(st, 0), text(st, 1), textOrNil(st, 2), text(st, 3), date(st, 4)};
}

FileProviderStore::Document documentRow(sqlite3_stmt* st) {
    return {text(st, 0),
            text(st, 1),
            textOrNil(st, 2),
            text(st, 3),
            sqlite3_column_int64(st, 4),
            date(st, 5),
            sqlite3_column_int64(st, 6),
            text(st, 7),
            textOrNil(st, 8)};
}

std::string firstText(sqlite3_stmt* st) {
    return text(st, 0);
}

// Reads a few bytes without SQLite, so the log can tell a file that cannot be read at all from one
// that only SQLite fails to open. An empty file gives false.
bool rawReadable(const fs::path& file) {
    const int fd = ::open(file.c_str(), O_RDONLY | O_CLOEXEC);
    if (fd < 0) return false;
    char head[16];
    const ssize_t got = ::read(fd, head, sizeof head);
    ::close(fd);
    return got > 0;
}

// The one routine that talks to the engine: a fresh read-only connection per statement.
template <class T>
std::vector<T> query(const std::optional<fs::path>& data, const char* sql, const std::vector<std::string>& bindings,
                     T (*map)(sqlite3_stmt*)) {
    if (!data) {
        fpLog(LogLevel::error, "query: no group container URL");
        return {};
    }
    const std::string path = (*data / "KnowledgeBase.sqlite").string();
    sqlite3* db = nullptr;
    const int opened = sqlite3_open_v2(path.c_str(), &db, SQLITE_OPEN_READONLY, nullptr);
    if (opened != SQLITE_OK || !db) {
        // SQLite usually hands back a connection even when opening fails; it holds the message and
        // still has to be closed. There may be none when memory runs out.
        const std::string message = db ? sqlite3_errmsg(db) : "unknown";
        const bool readable = ::access(path.c_str(), R_OK) == 0;
        // The "-shm" file is the shared-memory index of a database in WAL mode. Access to it can
        // decide whether a read-only open works, so its state is logged too.
        const bool shmWritable = ::access((path + "-shm").c_str(), W_OK) == 0;
        const bool raw = rawReadable(path);
        fpLog(LogLevel::error, "query: open failed at " + path + ": " + message + " readable=" + logBool(readable) +
                                   " raw=" + logBool(raw) + " shmWritable=" + logBool(shmWritable));
        if (db) sqlite3_close(db);
        return {};
    }
    sqlite3_stmt* st = nullptr;
    if (sqlite3_prepare_v2(db, sql, -1, &st, nullptr) != SQLITE_OK || !st) {
        fpLog(LogLevel::error, std::string("query: prepare failed: ") + sqlite3_errmsg(db));
        sqlite3_finalize(st);
        sqlite3_close(db);
        return {};
    }
    // SQLite counts parameters from 1, hence i + 1. SQLITE_TRANSIENT makes it take its own copy of
    // the text.
    for (size_t i = 0; i < bindings.size(); ++i)
        sqlite3_bind_text(st, static_cast<int>(i + 1), bindings[i].c_str(), -1, SQLITE_TRANSIENT);
    std::vector<T> rows;
    // An error while stepping ends the read with the rows so far.
    while (sqlite3_step(st) == SQLITE_ROW) rows.push_back(map(st));
    // The statement goes first, because sqlite3_close refuses to close a connection that still has
    // one. The rows hold copies of their text and outlive both.
    sqlite3_finalize(st);
    sqlite3_close(db);
    return rows;
}

template <class T>
std::optional<T> first(std::vector<T> rows) {
    if (rows.empty()) return std::nullopt;
    return std::move(rows.front());
}

std::string_view trimmed(std::string_view s) {
    auto space = [](char c) { return c == ' ' || c == '\t' || c == '\n' || c == '\r' || c == '\v' || c == '\f'; };
    while (!s.empty() && space(s.front())) s.remove_prefix(1);
    while (!s.empty() && space(s.back())) s.remove_suffix(1);
    return s;
}

// Takes a signed decimal number with white space around it: " +17\n" gives 17. Blank text, a lone
// "+", "12a" and values beyond 64 bits give none.
std::optional<std::int64_t> parseRevision(std::string_view s) {
    s = trimmed(s);
    const size_t sign = !s.empty() && (s.front() == '+' || s.front() == '-') ? 1 : 0;
    const std::string_view digits = s.substr(sign);
    // Empty text must leave here, before s.front() is used below.
    if (digits.empty() || digits.find_first_not_of("0123456789") != std::string_view::npos) return std::nullopt;
    // from_chars takes a "-" but no "+".
    const std::string_view number = s.front() == '+' ? digits : s;
    std::int64_t value = 0;
    const auto [end, error] = std::from_chars(number.data(), number.data() + number.size(), value);
    if (error != std::errc() || end != number.data() + number.size()) return std::nullopt;
    return value;
}

// Keeps a joined path inside its folder: ".." or a slash could lead out of it, and a name starting
// with "/" would replace the folder altogether. A NUL would cut the path short in system calls.
bool isPlainFileName(std::string_view name) {
    return !name.empty() && name != "." && name != ".." && name.find('/') == std::string_view::npos &&
           name.find('\0') == std::string_view::npos;
}

}  // namespace

fs::path FileProviderStore::sharedDataDirectory() {
    return platform::Paths::applicationSupport("Kelvane") / "Kelvane";
}

FileProviderStore::FileProviderStore() : data_(sharedDataDirectory()) {}

FileProviderStore::FileProviderStore(std::optional<fs::path> dataDirectory) : data_(std::move(dataDirectory)) {}

std::optional<fs::path> FileProviderStore::requestsDirectory() const {
    if (!data_) return std::nullopt;
    return *data_ / "FileProvider" / "requests";
}

std::optional<fs::path> FileProviderStore::inboxDirectory() const {
    if (!data_) return std::nullopt;
    return *data_ / "FileProvider" / "inbox";
}

std::optional<fs::path> FileProviderStore::revisionFile() const {
    if (!data_) return std::nullopt;
    return *data_ / "FileProvider" / "revision";
}

// No data folder, no contents and text that is not a number all give 0, so 0 does not prove that a
// revision was ever written.
std::int64_t FileProviderStore::currentRevision() const {
    const auto file = revisionFile();
    if (!file) return 0;
    const auto contents = platform::AtomicFile::read(*file);
    if (!contents) return 0;
    return parseRevision(*contents).value_or(0);
}

// Only builds the path; the caller must test whether a file is there. The shard comes from the
// document id, so the files of all its versions are sought in one folder.
std::optional<fs::path> FileProviderStore::storedFileURL(std::string_view docId, std::string_view storedName) const {
    if (!data_ || !isPlainFileName(storedName)) return std::nullopt;
    return *data_ / "KnowledgeBaseFiles" / storedFileShard(docId) / std::string(storedName);
}

std::vector<FileProviderStore::Project> FileProviderStore::projects() const {
    return query(data_, projectsSQL, {}, projectRow);
}

std::optional<FileProviderStore::Project> FileProviderStore::project(const std::string& id) const {
    return first(query(data_, projectSQL, {id}, projectRow));
}

std::vector<FileProviderStore::Folder> FileProviderStore::folders(const std::string& projectId) const {
    return query(data_, foldersSQL, {projectId}, folderRow);
}

std::optional<FileProviderStore::Folder> FileProviderStore::folder(const std::string& id) const {
    return first(query(data_, folderSQL, {id}, folderRow));
}

std::vector<FileProviderStore::Document> FileProviderStore::documents(const std::string& projectId) const {
    return query(data_, documentsSQL.c_str(), {projectId}, documentRow);
}

// The vault filter sits in the project statements alone, so a caller that starts from a document
// id has to look up its store through project() as well.
std::optional<FileProviderStore::Document> FileProviderStore::document(const std::string& id) const {
    return first(query(data_, documentSQL.c_str(), {id}, documentRow));
}

// Tries four places in turn and returns the first regular file: the source path, the recorded
// stored name, a scan of the shard folder, and the active version's name.
std::optional<fs::path> FileProviderStore::documentFile(const Document& document) const {
    auto regular = [](const fs::path& file) {
        // stat follows symbolic links, so a link to a regular file passes, while a directory or a
        // broken link does not.
        struct stat info {};
        return ::stat(file.c_str(), &info) == 0 && S_ISREG(info.st_mode);
    };
    // The file in the store's folder, as the application opens it first.
    if (document.sourcePath && !document.sourcePath->empty() && document.sourcePath->front() == '/' &&
        regular(*document.sourcePath))
        return fs::path(*document.sourcePath);
    // An absolute source path is served even without a data folder; the remaining places all lie
    // inside it.
    if (!data_) return std::nullopt;
    if (auto stored = storedFileURL(document.id, document.storedName); stored && regular(*stored)) return stored;
    // The name recorded may be older than the file: the shard folder holds the document's
    // active file as its id and one extension (a version file has "_v" after the id).
    const fs::path shard = *data_ / "KnowledgeBaseFiles" / storedFileShard(document.id);
    // With an error code a missing shard folder ends the loop instead of throwing, and the search
    // goes on below.
    std::error_code error;
    for (fs::directory_iterator it(shard, error), end; !error && it != end; it.increment(error)) {
        const std::string name = it->path().filename().string();
        // For id "ab12" the file "ab12.pdf" matches, but "ab12_v2.pdf" does not, as its stem
        // differs. If several match, the first in directory order wins, and that order is
        // unspecified.
        if (name.ends_with(".enc") || fs::path(name).stem().string() != document.id) continue;
        if (regular(it->path())) return it->path();
    }
    // The active version's own file, where it kept its version name.
    for (const auto& name : query(data_, activeVersionSQL, {document.id}, firstText))
        if (!name.ends_with(".enc"))
            if (auto file = storedFileURL(document.id, name); file && regular(*file)) return file;
    return std::nullopt;
}

}  // namespace kelvane::drive
