// Connection, routing and statement helpers of the knowledge-store database; the data
// folder and its one-time move; format markers, backup and the store listing.
#include "KelvaneCore/store/KnowledgeBaseStore.h"

#include "KelvaneCore/services/CoreIdentity.h"
#include "KelvaneCore/services/CoreServices.h"
#include "KelvaneCore/services/Executors.h"
#include "KelvaneCore/services/GivenName.h"
#include "platform/paths/NewUUID.h"
#include "platform/paths/Paths.h"
#include "KelvaneCore/services/Plural.h"

#include <fcntl.h>
#include <sqlite3.h>
#include <sys/stat.h>
#include <sys/statvfs.h>
#include <unistd.h>

#include <algorithm>
#include <chrono>
#include <cstdio>
#include <ctime>
#include <mutex>
#include <system_error>

namespace fs = std::filesystem;

namespace kelvane {

// ---- Data folder ----

std::string KnowledgeBaseStore::appGroupId() {
    return CoreIdentity::appGroupId();
}

fs::path KnowledgeBaseStore::resolvedDataDirectory() {
    // On Linux the group container and Application Support are one folder:
    // $XDG_DATA_HOME/kelvane/Kelvane (moved by KELVANE_HOME).
    const std::string name = CoreIdentity::displayName();
    // The display name appears twice: once to pick the application's support folder and once as a
    // folder inside it. migrateIntoAppGroup builds its first source the same way from the fixed
    // name "Kelvane", so under that display name source and target are one folder and
    // migrateDataFolders skips it.
    return platform::Paths::applicationSupport(name) / name;
}

namespace {

// Inclusive bound in bytes: a file of 199,999 still counts as small, one of 200,000 does not.
constexpr std::uintmax_t smallDatabaseLimit = 199999;

// A missing or unreadable file counts as 0 bytes. In migrateDataFolders that makes such a target
// small enough to give way, while such a source can never push a target database aside.
std::uintmax_t sizeOrZero(const fs::path& file) {
    std::error_code ec;
    auto size = fs::file_size(file, ec);
    return ec ? 0 : size;
}

// Looks at the entry itself without following a symbolic link, so a dangling link still counts as
// present and is not overwritten by a move. A failing lookup counts as absent.
bool existsQuietly(const fs::path& p) {
    std::error_code ec;
    return fs::exists(fs::symlink_status(p, ec)) && !ec;
}

// A plain rename: it fails between two file systems, and then the item stays where it was. Since a
// rename replaces an existing file, migrateDataFolders checks for one at the item's destination
// first.
bool moveQuietly(const fs::path& from, const fs::path& to) {
    std::error_code ec;
    fs::rename(from, to, ec);
    return !ec;
}

std::string asideStamp() {
    auto seconds =
        std::chrono::duration_cast<std::chrono::seconds>(std::chrono::system_clock::now().time_since_epoch());
    return std::to_string(seconds.count());
}

void migrateIntoAppGroup() {
    const fs::path target = KnowledgeBaseStore::resolvedDataDirectory();
    std::vector<fs::path> sources{platform::Paths::applicationSupport("Kelvane") / "Kelvane"};
    fs::path legacy = platform::Paths::groupContainer(KnowledgeBaseStore::legacyAppGroupId);
    // Listed after the support folder, so where both hold an item that the target lacks, the
    // support folder's copy is the one taken.
    if (existsQuietly(legacy)) sources.push_back(legacy / "Kelvane");
    int moved = KnowledgeBaseStore::migrateDataFolders(target, sources);
    // The shared defaults need no copy here: both group ids name the same settings suite.
    if (moved > 0) {
        std::string message = "moved " + counted(moved, "item", "items") + " into the app group container";
        // The text is captured by value because the posted task may run after this function has
        // returned.
        MainExecutor::shared().post([message] { CoreLog::write("KB DATA DIR", message); });
    }
}

}  // namespace

// Sources are handled in order, and what an earlier one placed in the target counts as the
// target's own for the later ones. Errors are not reported: an item that cannot be moved stays in
// its source and is left out of the count.
int KnowledgeBaseStore::migrateDataFolders(const fs::path& target, const std::vector<fs::path>& sources) {
    std::error_code ec;
    fs::create_directories(target, ec);
    const std::string database = "KnowledgeBase.sqlite";
    int moved = 0;
    for (const auto& source : sources) {
        // Compares the paths as text with "." and ".." folded; symbolic links are not resolved.
        if (source.lexically_normal() == target.lexically_normal()) continue;
        // A write-ahead log or shared-memory file belongs to the database beside it: it
        // moves only together with its own database, never next to another one.
        bool databaseMoved = false;
        // The database has to come first in this list: its outcome sets databaseMoved, which
        // decides whether the two companions after it may move.
        for (const std::string& item :
             {database, database + "-wal", database + "-shm", std::string("KnowledgeBaseFiles")}) {
            const fs::path from = source / item;
            const fs::path to = target / item;
            if (!existsQuietly(from)) continue;
            const bool companion = item != database && item != "KnowledgeBaseFiles";
            if (companion && !databaseMoved) continue;
            if (!existsQuietly(to)) {
                if (moveQuietly(from, to)) {
                    ++moved;
                    if (item == database) databaseMoved = true;
                }
                continue;
            }
            if (item != database) continue;  // the target keeps its own item
            // Gives way only when the target is small and the source is not. A target of 4,096
            // bytes yields to a source of 5,000,000, but stays when the source has 100,000 or when
            // the target itself has 300,000.
            if (sizeOrZero(to) > smallDatabaseLimit || sizeOrZero(from) <= smallDatabaseLimit) continue;
            // The target's small database (often created empty by an earlier start) gives
            // way; it is put aside with its companions rather than deleted.
            const std::string aside = "KnowledgeBase-replaced-" + asideStamp() + ".sqlite";
            // If the target cannot be renamed, databaseMoved stays false, so the source's log and
            // shared-memory file are held back as well.
            if (!moveQuietly(to, target / aside)) continue;
            // The old companions take the new base name, so SQLite still finds them beside the
            // database they belong to. It also frees their names for the companions that may
            // follow from the source in the next rounds of the loop.
            for (const char* suffix : {"-wal", "-shm"}) {
                if (existsQuietly(target / (database + suffix)))
                    moveQuietly(target / (database + suffix), target / (aside + suffix));
            }
            if (moveQuietly(from, to)) {
                ++moved;
                databaseMoved = true;
            }
        }
    }
    return moved;
}

fs::path KnowledgeBaseStore::dataDirectory() {
    static std::once_flag once;
    // One flag for the whole process, whatever instance asks. Threads arriving during the first
    // call wait until the move is over, so none of them gets the path while files are still being
    // renamed.
    std::call_once(once, [] {
        if (CoreIdentity::current() == CoreApp::kelvane) migrateIntoAppGroup();
    });
    return resolvedDataDirectory();
}

// An instance with its own folder returns before dataDirectory(), so it never sets off the move of
// older data.
fs::path KnowledgeBaseStore::dataFolder() const {
    return directory_ ? *directory_ : dataDirectory();
}

// Checks the form only, not the UUID's version bits, and takes both letter cases. As just
// hexadecimal digits and hyphens pass, an accepted id can hold neither a slash nor a dot.
bool KnowledgeBaseStore::isValidStoreId(std::string_view id) {
    if (id.size() != 36) return false;
    for (std::size_t i = 0; i < id.size(); ++i) {
        // Kept as plain char for the hyphen test and cast to unsigned char for isxdigit, whose
        // behaviour is undefined for negative values.
        const char c = id[i];
        if (i == 8 || i == 13 || i == 18 || i == 23) {
            if (c != '-') return false;
        } else if (!std::isxdigit(static_cast<unsigned char>(c))) {
            return false;
        }
    }
    return true;
}

std::string KnowledgeBaseStore::makeUUID() {
    try {
        return platform::newUUID();
    } catch (const std::system_error&) {
        // Turned into the store's own error type, so that callers catching KBStoreError also see a
        // failed id.
        throw KBStoreError::sqlError("no random bytes for a new id");
    }
}

namespace {

void requireStoreId(const std::string& id) {
    // Store ids become file names of vault databases; refuse anything that could
    // reach outside the vaults folder before any file or row is touched.
    if (!KnowledgeBaseStore::isValidStoreId(id))
        throw KBStoreError::sqlError("the knowledge store id \"" + id + "\" is not a valid identifier");
}

}  // namespace

// Computes the path only; neither the folder nor the file is created or looked for here.
fs::path KnowledgeBaseStore::vaultFilePath(const std::string& projectId) const {
    requireStoreId(projectId);
    return dataFolder() / "vaults" / (projectId + ".sqlite");
}

// ---- Instance ----

KnowledgeBaseStore& KnowledgeBaseStore::shared() {
    // Built on the first call, and the language makes that safe when several threads arrive
    // together. No database is opened by it.
    static KnowledgeBaseStore instance;
    return instance;
}

KnowledgeBaseStore::KnowledgeBaseStore(std::optional<fs::path> directory) : directory_(std::move(directory)) {}

KnowledgeBaseStore::~KnowledgeBaseStore() {
    // Has to happen before the members go: the worker uses the mutex and the connections, and
    // destroying a std::thread that is still joinable ends the process.
    stopKeywordFormWorker();
}

// ---- Statement helpers ----

sqlite3* KnowledgeBaseStore::handle() const {
    // Picks the connection that the statement helpers below work on. An active vault that is not
    // open gives null rather than the main connection, so a statement meant for a vault cannot
    // land in the main database.
    if (!activeVaultId_) return db_.get();
    auto it = vaultHandles_.find(*activeVaultId_);
    return it == vaultHandles_.end() ? nullptr : it->second.get();
}

// Must be read before the next INSERT, UPDATE or DELETE on the same connection, which replaces the
// number.
int KnowledgeBaseStore::changesHere() const {
    sqlite3* db = handle();
    return db ? sqlite3_changes(db) : 0;
}

// The value belongs to the connection, not to a table, so it has to be fetched before another
// insert runs there.
std::int64_t KnowledgeBaseStore::lastInsertRowIdHere() const {
    sqlite3* db = handle();
    return db ? sqlite3_last_insert_rowid(db) : 0;
}

// Takes several statements separated by semicolons. They run in order up to the first failure, and
// those before it stay done unless a transaction around them is rolled back.
void KnowledgeBaseStore::exec(std::string_view sql) {
    sqlite3* db = handle();
    if (!db) throw KBStoreError::sqlError("connection not open");
    char* error = nullptr;
    // SQLite needs a terminating zero, which a string_view does not promise.
    std::string text(sql);
    if (sqlite3_exec(db, text.c_str(), nullptr, nullptr, &error) != SQLITE_OK) {
        // Copied first, because the buffer is released on the next line.
        std::string message = error ? error : "unknown";
        sqlite3_free(error);
        throw KBStoreError::sqlError(message, sqlite3_extended_errcode(db));
    }
}

// The statement belongs to the connection active at this moment; a later change of activeVaultId_
// does not move it.
sql::Statement KnowledgeBaseStore::prepare(std::string_view sql) {
    return sql::Statement(handle(), sql);
}

// Called while another exception is being handled, so its own failure is dropped and the first
// error reaches the caller.
void KnowledgeBaseStore::rollbackQuietly(const char* sql) noexcept {
    if (sqlite3* db = handle()) sqlite3_exec(db, sql, nullptr, nullptr, nullptr);
}

// Searches the connection's main schema, not attached databases, and finds tables but no views. A
// database error gives the same answer as a missing table.
bool KnowledgeBaseStore::tableExists(const std::string& table) {
    try {
        auto st = prepare("SELECT 1 FROM sqlite_master WHERE type='table' AND name=?");
        st.bind(1, table);
        return st.step();
    } catch (const KBStoreError&) {
        return false;
    }
}

bool KnowledgeBaseStore::columnExists(const std::string& table, const std::string& column) {
    try {
        auto st = prepare("PRAGMA table_info(" + table + ")");
        while (st.step())
            if (st.text(1) == column) return true;
    } catch (const KBStoreError&) {
    }
    return false;
}

// Unlike columnExists it names the schema, so it can also read an attached file, and it lets
// errors through. A table that is not there gives an empty list.
std::vector<std::string> KnowledgeBaseStore::columnNames(const std::string& table, const std::string& schema) {
    auto st = prepare("PRAGMA " + schema + ".table_info(" + table + ")");
    std::vector<std::string> names;
    while (st.step()) names.push_back(st.text(1));
    return names;
}

// Keeps the target's column order. With id, a, b in the source and id, b, c in the target the
// result is "id", "b"; for kb_version_chunks it is "b" alone. Columns found only in the target are
// left out and take their defaults.
std::string KnowledgeBaseStore::copiedColumns(const std::string& table, const std::string& from,
                                              const std::string& to) {
    const auto source = columnNames(table, from);
    // Nothing refers to a version section's row id, and each database numbers them from 1,
    // so carried ids would collide with the target's own.
    const bool ownIds = table == "kb_version_chunks";
    std::string columns;
    for (const auto& name : columnNames(table, to)) {
        if (std::find(source.begin(), source.end(), name) == source.end()) continue;
        if (ownIds && name == "id") continue;
        if (!columns.empty()) columns += ", ";
        columns += "\"" + name + "\"";
    }
    // Reached when either side lacks the table or the two have no usable column in common; an
    // empty list would give a malformed copy statement.
    if (columns.empty()) throw KBStoreError::sqlError("vault move: table " + table + " is missing");
    return columns;
}

bool KnowledgeBaseStore::hasRowsWithoutProject() {
    for (const char* table : {"kb_documents", "chat_sessions"}) {
        // Each table is tried by itself, so an error on the first, such as a missing table, does
        // not keep the second from being checked.
        try {
            auto st = prepare(std::string("SELECT 1 FROM ") + table + " WHERE project_id IS NULL LIMIT 1");
            if (st.step()) return true;
        } catch (const KBStoreError&) {
        }
    }
    return false;
}

// ---- Opening ----

void KnowledgeBaseStore::openIfNeeded() {
    std::lock_guard lock(mutex_);
    openIfNeededLocked();
}

// The caller holds mutex_. An open connection makes this cheap enough to begin every operation
// with; otherwise the database is opened, prepared and given its space reserve, or closed again
// when a step throws.
void KnowledgeBaseStore::openIfNeededLocked() {
    if (db_) {
        // Taken again as soon as there is room for it, before the disk fills once more.
        if (!spaceReserveKept_) keepSpaceReserveLocked();
        return;
    }
    const fs::path folder = dataFolder();
    std::error_code ec;
    fs::create_directories(folder, ec);  // the open below reports the real problem
    db_ = sql::Db::open(folder / "KnowledgeBase.sqlite");
    // Counted before the preparation, so an opening that fails further down also makes later write
    // marks differ from earlier ones.
    ++openings_;
    // Set before the first statement, so that the switch to WAL and the migration already wait up
    // to 3 seconds for a lock held by another process.
    sqlite3_busy_timeout(db_.get(), 3000);
    try {
        // The steps below reach the database through handle(), so the main connection must be the
        // active one whatever was active before.
        ActiveVaultGuard guard(*this, std::nullopt);
        try {
            prepareConnection();
        } catch (const KBStoreError& error) {
            // A full disk must not keep the stores from being read nor room from being made.
            if (!error.isDiskFull() || !giveUpSpaceReserveLocked()) throw;
            // Runs the whole preparation again from its first step; registering the SQL functions
            // a second time simply replaces them.
            prepareConnection();
        }
        keepSpaceReserveLocked();
    } catch (...) {
        // No half-prepared connection stays behind: the next operation starts over,
        // and every step that already ran is skipped by its guard.
        db_.close();
        // writeProject and scoped route by this set, so it must not outlive the connection whose
        // opening failed.
        vaultProjectIds_.clear();
        throw;
    }
}

// Each early return without success leaves spaceReserveKept_ false, and openIfNeededLocked then
// tries again at the next operation.
void KnowledgeBaseStore::keepSpaceReserveLocked() noexcept {
    const fs::path folder = dataFolder();
    const fs::path path = folder / spaceReserveName;
    struct stat existing {};
    // st_blocks counts units of 512 bytes, so the 8 MiB reserve needs 16,384 of them. Blocks are
    // compared instead of the file's length because a sparse file shows its full length without
    // occupying the disk.
    if (::stat(path.c_str(), &existing) == 0 && existing.st_blocks * 512 >= spaceReserveBytes) {
        spaceReserveKept_ = true;
        return;
    }
    // Only the whole, and never the disk's last room: a part would be gone at the next write.
    constexpr std::int64_t spare = 1024 * 1024;
    // Together with the spare, 9 MiB (9,437,184 bytes) must be free, which is 2,304 blocks of
    // 4,096 bytes. f_bavail leaves out the blocks kept for the superuser.
    struct statvfs disk {};
    if (::statvfs(folder.c_str(), &disk) != 0 ||
        static_cast<std::int64_t>(disk.f_bavail) * static_cast<std::int64_t>(disk.f_frsize) < spaceReserveBytes + spare)
        return;
    // Opened without truncation, so blocks that a shorter reserve already holds are kept and only
    // the rest is added.
    const int fd = ::open(path.c_str(), O_WRONLY | O_CREAT | O_CLOEXEC, 0600);
    if (fd < 0) return;
    // Allocated, not merely sized: a sparse file holds no room.
    spaceReserveKept_ = ::posix_fallocate(fd, 0, spaceReserveBytes) == 0;
    ::close(fd);
    // A partly allocated file would take up room without counting as a reserve, so it goes.
    if (!spaceReserveKept_) ::unlink(path.c_str());
}

// Removes the reserve first, because the checkpoints after it may have to enlarge the database
// files. A false result tells removing() and openIfNeededLocked that a second attempt has no more
// room than the first, and they rethrow.
bool KnowledgeBaseStore::giveUpSpaceReserveLocked() noexcept {
    spaceReserveKept_ = false;
    bool returned = ::unlink((dataFolder() / spaceReserveName).c_str()) == 0;
    std::vector<sqlite3*> databases{db_.get()};
    for (const auto& entry : vaultHandles_) databases.push_back(entry.second.get());
    for (sqlite3* db : databases) {
        if (!db) continue;
        // In-memory and temporary databases have an empty name and no log on disk to shorten.
        const char* file = sqlite3_db_filename(db, "main");
        if (!file || !*file) continue;
        const fs::path log = std::string(file) + "-wal";
        // Compared with the size afterwards, since a checkpoint can succeed on an already empty
        // log and return nothing.
        const auto before = sizeOrZero(log);
        // Truncating: the log's room goes back to the disk, not only to the next writer.
        if (sqlite3_wal_checkpoint_v2(db, nullptr, SQLITE_CHECKPOINT_TRUNCATE, nullptr, nullptr) == SQLITE_OK &&
            sizeOrZero(log) < before)
            returned = true;
    }
    return returned;
}

namespace {

// name_key(name): the form two stored names compare in, so SQL compares a stored name as the
// program does, whatever spelling the row was written with.
void nameKeyFunction(sqlite3_context* context, int, sqlite3_value** values) {
    // NULL stays NULL, so a comparison of two missing names is not true in SQL, just as without
    // the function.
    if (sqlite3_value_type(values[0]) == SQLITE_NULL) {
        sqlite3_result_null(context);
        return;
    }
    // The text is fetched before its byte count: this call may convert the value to UTF-8, and the
    // length must be that of the converted form.
    const auto* text = reinterpret_cast<const char*>(sqlite3_value_text(values[0]));
    const std::string key = givenname::conflictKey(std::string_view(text ? text : "", sqlite3_value_bytes(values[0])));
    // SQLITE_TRANSIENT has SQLite copy the bytes at once; key is gone when this function returns.
    sqlite3_result_text(context, key.data(), static_cast<int>(key.size()), SQLITE_TRANSIENT);
}

// tag_key(name): the form two tags' names compare in.
void tagKeyFunction(sqlite3_context* context, int, sqlite3_value** values) {
    if (sqlite3_value_type(values[0]) == SQLITE_NULL) {
        sqlite3_result_null(context);
        return;
    }
    // Same order of calls and same copying as in nameKeyFunction; only the key differs.
    const auto* text = reinterpret_cast<const char*>(sqlite3_value_text(values[0]));
    const std::string key = givenname::tagKey(std::string_view(text ? text : "", sqlite3_value_bytes(values[0])));
    sqlite3_result_text(context, key.data(), static_cast<int>(key.size()), SQLITE_TRANSIENT);
}

}  // namespace

void KnowledgeBaseStore::prepareConnection() {
    // Deterministic functions may be used in indexes, and innocuous ones also inside views and
    // triggers when the schema is not trusted.
    constexpr int flags = SQLITE_UTF8 | SQLITE_DETERMINISTIC | SQLITE_INNOCUOUS;
    // Functions belong to one connection and are not stored in the file, so they are registered at
    // each preparation, before the script and the migration run.
    if (sqlite3* db = handle(); db && (sqlite3_create_function_v2(db, "name_key", 1, flags, nullptr, nameKeyFunction,
                                                                  nullptr, nullptr, nullptr) != SQLITE_OK ||
                                       sqlite3_create_function_v2(db, "tag_key", 1, flags, nullptr, tagKeyFunction,
                                                                  nullptr, nullptr, nullptr) != SQLITE_OK))
        throw KBStoreError::sqlError(sqlite3_errmsg(db), sqlite3_extended_errcode(db));
    // Also a setting of the connection, off by default in SQLite. It has no effect inside a
    // transaction, so it comes before the steps that may begin one.
    exec("PRAGMA foreign_keys = ON;");
    // The space reserve and the checkpoints elsewhere in the class count on this mode: they
    // measure and empty the "-wal" file.
    exec("PRAGMA journal_mode = WAL;");
    runBaseScript();
    migrateIfNeeded();
}

void KnowledgeBaseStore::beimBeenden() noexcept {
    std::lock_guard lock(mutex_);
    // Everything is caught, a failed opening included, because an exception leaving a noexcept
    // function would end the process.
    try {
        openIfNeededLocked();
        ActiveVaultGuard guard(*this, std::nullopt);
        exec("PRAGMA wal_checkpoint(TRUNCATE);");
    } catch (...) {
    }
}

// Main is listed even while db_ is closed. Its place at the front matters to scoped(): merging
// maps or sets keeps the entry met first, so main's value wins over a vault's.
std::vector<KnowledgeBaseStore::Connection> KnowledgeBaseStore::openConnectionsLocked() const {
    std::vector<Connection> list{Connection::main()};
    for (const auto& entry : vaultHandles_) list.push_back(Connection::vault(entry.first));  // map: ascending ids
    return list;
}

std::vector<KnowledgeBaseStore::Connection> KnowledgeBaseStore::openConnections() {
    std::lock_guard lock(mutex_);
    return openConnectionsLocked();
}

// Opens nothing: with no database open the mark holds just the opening count.
KnowledgeBaseStore::WriteMark KnowledgeBaseStore::writeMark() {
    std::lock_guard lock(mutex_);
    WriteMark mark;
    mark.openings = openings_;
    // Rows this connection changed, and commits of other connections (data_version).
    const auto add = [&mark](const std::string& name, sqlite3* db) {
        std::int64_t others = -1;
        if (sqlite3_stmt* statement = nullptr;
            sqlite3_prepare_v2(db, "PRAGMA data_version", -1, &statement, nullptr) == SQLITE_OK) {
            if (sqlite3_step(statement) == SQLITE_ROW) others = sqlite3_column_int64(statement, 0);
            sqlite3_finalize(statement);
        }
        // Both numbers are needed: the change total covers this connection's own writes, while
        // data_version moves when some other connection commits.
        mark.connections.emplace_back(name, sqlite3_total_changes64(db), others);
    };
    // The empty name stands for the main database and cannot collide with a vault's, whose name is
    // a store id.
    if (db_) add("", db_.get());
    for (const auto& [id, handle] : vaultHandles_)
        if (handle) add(id, handle.get());
    return mark;
}

std::set<std::string> KnowledgeBaseStore::vaultProjectIds() {
    std::lock_guard lock(mutex_);
    return vaultProjectIds_;
}

std::optional<KnowledgeBaseStore::Connection> KnowledgeBaseStore::locate(const std::string& table,
                                                                         const std::string& column,
                                                                         const std::string& value) {
    // Without open vaults main is the only candidate, so it is returned without a query. A
    // returned main connection is therefore no proof that the row exists.
    if (vaultHandles_.empty()) return Connection::main();
    for (const auto& connection : openConnectionsLocked()) {
        bool found = on(connection, [&] {
            auto st = prepare("SELECT 1 FROM " + table + " WHERE " + column + " = ? LIMIT 1");
            st.bind(1, value);
            return st.step();
        });
        if (found) return connection;
    }
    // Reached only with a vault open and the value in none of the open databases; a row in a
    // locked vault ends here too.
    return std::nullopt;
}

KnowledgeBaseStore::Connection KnowledgeBaseStore::documentConnection(const std::string& docId) {
    return locate("kb_documents", "id", docId).value_or(Connection::main());
}

// ---- Format markers ----

int KnowledgeBaseStore::indexFormat() {
    std::lock_guard lock(mutex_);
    openIfNeededLocked();
    return onMain([&] {
        auto st = prepare("SELECT value FROM kb_meta WHERE key = 'index_format'");
        // Format 1 is the answer for a missing marker and for each text that is no plain whole
        // number.
        if (!st.step()) return 1;
        const std::string text = st.text(0);
        std::size_t i = (!text.empty() && (text[0] == '+' || text[0] == '-')) ? 1 : 0;
        if (i == text.size()) return 1;
        // Checked by hand because std::stoll would accept leading blanks and stop quietly at the
        // first foreign character: "2x" gives 1 here, not 2, while "+2" gives 2.
        for (std::size_t j = i; j < text.size(); ++j)
            if (text[j] < '0' || text[j] > '9') return 1;
        try {
            long long value = std::stoll(text[0] == '+' ? text.substr(1) : text);
            // Values that fit 64 bits but not an int are clamped, so 99999999999 becomes
            // 2147483647.
            return static_cast<int>(std::clamp<long long>(value, INT32_MIN, INT32_MAX));
        } catch (...) {
            return 1;  // outside the 64-bit range
        }
    });
}

std::optional<std::string> KnowledgeBaseStore::indexedEmbeddingModel() {
    std::lock_guard lock(mutex_);
    openIfNeededLocked();
    return onMain([&]() -> std::optional<std::string> {
        auto st = prepare("SELECT value FROM kb_meta WHERE key = 'embedding_model'");
        if (!st.step()) return std::nullopt;
        return st.optText(0);
    });
}

// The mutex is taken and released inside indexedEmbeddingModel, so the answer describes the moment
// of that read.
bool KnowledgeBaseStore::indexedWithAnotherModel(const std::string& model) {
    const auto indexed = indexedEmbeddingModel();
    return indexed && *indexed != model;
}

void KnowledgeBaseStore::setIndexedEmbeddingModel(const std::string& model) {
    std::lock_guard lock(mutex_);
    openIfNeededLocked();
    onMain([&] {
        auto first = prepare("INSERT OR REPLACE INTO kb_meta (key, value) VALUES ('embedding_model', ?)");
        first.bind(1, model);
        stepDone(first);
        // The format marker is written along with the model, so after this call indexFormat()
        // gives currentIndexFormat, 2, whatever was stored before.
        auto second = prepare("INSERT OR REPLACE INTO kb_meta (key, value) VALUES ('index_format', ?)");
        second.bind(1, std::to_string(currentIndexFormat));
        stepDone(second);
    });
}

// ---- Backup ----

namespace {

// UTC with fixed-width fields, so names sort by time; 45 milliseconds are written as .045. Hyphens
// stand where a clock time has colons.
std::string backupStamp() {
    auto now = std::chrono::system_clock::now();
    auto millis = std::chrono::duration_cast<std::chrono::milliseconds>(now.time_since_epoch()).count() % 1000;
    std::time_t seconds = std::chrono::system_clock::to_time_t(now);
    std::tm utc{};
    gmtime_r(&seconds, &utc);
    char text[80];
    std::snprintf(text, sizeof text, "%04d-%02d-%02dT%02d-%02d-%02d.%03dZ", utc.tm_year + 1900, utc.tm_mon + 1,
                  utc.tm_mday, utc.tm_hour, utc.tm_min, utc.tm_sec, static_cast<int>(millis));
    return text;
}

}  // namespace

// The mutex is held to the end, so this store writes to none of the files while they are copied.
// Directory and copy errors leave as KBStoreError.
fs::path KnowledgeBaseStore::backupDatabase() {
    std::lock_guard lock(mutex_);
    openIfNeededLocked();
    try {
        const fs::path backups = dataFolder() / "Backups";
        fs::create_directories(backups);
        // One stamp names both the file and the vault folder; removeBackup relies on that to find
        // the folder from the file.
        const std::string stamp = backupStamp();
        const fs::path target = backups / ("KnowledgeBase-" + stamp + ".sqlite");
        onMain([&] {
            // The target is bound like every other value (VACUUM INTO takes an expression).
            auto st = prepare("VACUUM INTO ?");
            st.bind(1, target.string());
            stepDone(st);
        });
        std::vector<fs::path> files;
        std::error_code ec;
        // Reads the folder rather than vaultHandles_, so the files of locked vaults are copied
        // too. The error code keeps a missing folder from throwing; it just gives an empty list.
        for (fs::directory_iterator it(dataFolder() / "vaults", ec), end; !ec && it != end; it.increment(ec)) {
            const std::string name = it->path().filename().string();
            // The shared-memory file is left out because SQLite rebuilds it from the log; a "-wal"
            // file is copied, as it may hold committed rows.
            if (name.empty() || name[0] == '.' || (name.size() >= 4 && name.compare(name.size() - 4, 4, "-shm") == 0))
                continue;
            files.push_back(it->path());
        }
        if (files.empty()) return target;
        std::sort(files.begin(), files.end());
        // Moves the rows still in an open vault's log into its database file before that file is
        // copied.
        for (const auto& entry : vaultHandles_)
            on(Connection::vault(entry.first), [&] { exec("PRAGMA wal_checkpoint(TRUNCATE);"); });
        const fs::path folder = backups / ("KnowledgeBase-" + stamp + "-vaults");
        fs::create_directories(folder);
        // Copied byte by byte without a key, so an encrypted file stays encrypted in the backup.
        for (const auto& file : files) fs::copy_file(file, folder / file.filename());
        return target;
    } catch (const fs::filesystem_error& e) {
        throw KBStoreError::sqlError(e.what());
    }
}

void KnowledgeBaseStore::removeBackup(const fs::path& backup) {
    std::error_code ec;
    fs::remove(backup, ec);
    // stem() drops just the last extension, ".sqlite", and keeps the dot before the milliseconds,
    // so the result is exactly the folder name that backupDatabase built.
    fs::remove_all(backup.parent_path() / (backup.stem().string() + "-vaults"), ec);
}

// ---- Store listing ----

std::vector<KBProject> KnowledgeBaseStore::listProjects() {
    std::lock_guard lock(mutex_);
    openIfNeededLocked();
    return listProjectsLocked();
}

std::vector<KBProject> KnowledgeBaseStore::listProjectsLocked() {
    return onMain([&] {
        // The reads below go by column position, so a column put anywhere but at the end shifts
        // every number after it.
        auto st = prepare(
            "SELECT id, name, created_at, custom_prompt, copy_documents, icon, color, custom_icon, sync_enabled, "
            "is_vault, cloud_owner, analysis_budget, version_default, vault_biometrics, vault_autolock_minutes, "
            "share_info, rest_chat, neighbor_chars, top_k, min_similarity, folder_bookmark, api_log, search_hint, "
            "can_be_parent, archived FROM projects ORDER BY created_at");
        std::vector<KBProject> list;
        while (st.step()) {
            KBProject p;
            p.id = st.text(0);
            p.name = st.text(1);
            p.createdAt = dateFromSeconds(st.real(2));
            p.customPrompt = st.optText(3);
            p.copyDocuments = st.int64(4) != 0;
            p.icon = st.optText(5);
            p.colorHex = st.optText(6);
            p.customIconData = st.optBlob(7);
            p.syncEnabled = st.int64(8) != 0;
            p.isVault = st.int64(9) != 0;
            p.cloudOwnerName = st.optText(10);
            // The optional reads keep NULL apart from 0, so a setting that was never made is not
            // taken for a chosen zero.
            p.analysisBudget = st.optInt64(11);
            p.versionDefault = st.optText(12);
            p.vaultBiometricsEnabled = st.int64(13) != 0;
            p.vaultAutoLockMinutes = st.optInt64(14);
            p.shareInfoJSON = st.optText(15);
            // column 16 (rest_chat) is carried by no field
            p.neighborContextChars = st.optInt64(17);
            p.topK = st.optInt64(18);
            p.minSimilarity = st.optReal(19);
            p.folderBookmark = st.optBlob(20);
            p.apiLogEnabled = st.int64(21) != 0;
            p.searchHint = st.optText(22);
            p.canBeParent = st.int64(23) != 0;
            p.archived = st.int64(24) != 0;
            list.push_back(std::move(p));
        }
        return list;
    });
}

// ---- Embedding cache ----

std::optional<std::vector<CachedEmbedding>> KnowledgeBaseStore::embeddingCache() {
    // Hands out a copy made under the lock. None means the cache is not loaded, which differs from
    // a loaded cache without entries.
    std::lock_guard lock(mutex_);
    if (!embeddingCache_) return std::nullopt;
    return embeddingCache_->entries();
}

// Passing none drops the cache; an empty list instead installs a loaded cache that holds nothing.
void KnowledgeBaseStore::setEmbeddingCache(std::optional<std::vector<CachedEmbedding>> cache) {
    std::lock_guard lock(mutex_);
    if (cache)
        embeddingCache_.emplace(*cache);
    else
        embeddingCache_.reset();
}

}  // namespace kelvane
