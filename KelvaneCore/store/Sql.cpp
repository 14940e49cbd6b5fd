/*
 * Wraps SQLite's C calls so that handles are released by destructors and failures surface as
 * exceptions. A Db owns the connection, while Statement and ValueReader only borrow its pointer,
 * also to fetch the error text. A statement is compiled, bound, stepped and then read column by
 * column, with parameters counted from 1 and columns from 0. ValueReader goes around statements
 * and copies one stored value out in pieces.
 */
#include "KelvaneCore/store/Sql.h"

#include "KelvaneCore/storeerrors/KBStoreError.h"

#include <sqlite3.h>

#include <algorithm>

namespace kelvane::sql {
namespace {

// SQLite keeps the message of the connection's latest call, so this has to run before another call
// on the same connection replaces it.
[[noreturn]] void throwFrom(sqlite3* db) {
    const char* message = db ? sqlite3_errmsg(db) : nullptr;
    throw KBStoreError::sqlError(message ? message : "unknown", db ? sqlite3_extended_errcode(db) : 0);
}

}  // namespace

Db::~Db() {
    close();
}

Db& Db::operator=(Db&& other) noexcept {
    // Without this test a self-assignment would close the very handle it is meant to keep.
    if (this != &other) {
        close();
        handle_ = other.handle_;
        other.handle_ = nullptr;
    }
    return *this;
}

void Db::close() noexcept {
    // close_v2 defers the close until the last statement is finalized, so a handle is
    // never leaked by a statement that outlives it by mistake.
    if (handle_) sqlite3_close_v2(handle_);
    // Clearing the handle makes a second close harmless, such as the one the destructor makes
    // after an explicit call.
    handle_ = nullptr;
}

Db Db::open(const std::filesystem::path& file) {
    sqlite3* handle = nullptr;
    int rc = sqlite3_open_v2(file.c_str(), &handle, SQLITE_OPEN_READWRITE | SQLITE_OPEN_CREATE, nullptr);
    if (rc != SQLITE_OK) {
        // SQLite usually hands back a handle even when opening fails, and the message belongs to
        // it. The text and code are therefore copied first, and the handle is closed after that.
        std::string message = handle ? sqlite3_errmsg(handle) : "unknown";
        int code = handle ? sqlite3_extended_errcode(handle) : rc;
        if (handle) sqlite3_close_v2(handle);
        throw KBStoreError::openFailed(message, code);
    }
    return Db(handle);
}

void Db::exec(std::string_view sql) const {
    if (!handle_) throw KBStoreError::sqlError("connection not open");
    char* error = nullptr;
    // sqlite3_exec needs text ending in a zero byte, which a string_view does not promise, hence
    // the copy.
    std::string text(sql);
    int rc = sqlite3_exec(handle_, text.c_str(), nullptr, nullptr, &error);
    if (rc != SQLITE_OK) {
        // The message was allocated by SQLite, so it is copied before sqlite3_free releases it.
        // Statements that ran before the failing one keep their effect unless a transaction around
        // them is rolled back.
        std::string message = error ? error : "unknown";
        sqlite3_free(error);
        throw KBStoreError::sqlError(message, sqlite3_extended_errcode(handle_));
    }
}

std::int64_t Db::lastInsertRowId() const {
    return sqlite3_last_insert_rowid(handle_);
}
// Counts the rows of the latest INSERT, UPDATE or DELETE. Other statements leave the number as it
// was, so read it right after the write it is meant for.
int Db::changes() const {
    return sqlite3_changes(handle_);
}
std::string Db::errorMessage() const {
    return handle_ ? sqlite3_errmsg(handle_) : "connection not open";
}

Statement::Statement(sqlite3* db, std::string_view sql) : db_(db) {
    if (!db) throw KBStoreError::sqlError("connection not open");
    const char* tail = nullptr;
    int rc = sqlite3_prepare_v2(db, sql.data(), static_cast<int>(sql.size()), &stmt_, &tail);
    // Text that holds only blanks or a comment gives SQLITE_OK but no statement, so the pointer is
    // tested too. The destructor does not run when a constructor throws, so cleaning up is done
    // here.
    if (rc != SQLITE_OK || !stmt_) {
        sqlite3_finalize(stmt_);
        stmt_ = nullptr;
        throwFrom(db);
    }
}

Statement::~Statement() {
    if (stmt_) sqlite3_finalize(stmt_);
}

void Statement::fail() const {
    throwFrom(db_);
}

Statement& Statement::bind(int index, std::nullptr_t) {
    if (sqlite3_bind_null(stmt_, index) != SQLITE_OK) fail();
    return *this;
}

Statement& Statement::bind(int index, std::int64_t value) {
    if (sqlite3_bind_int64(stmt_, index, value) != SQLITE_OK) fail();
    return *this;
}

Statement& Statement::bind(int index, double value) {
    if (sqlite3_bind_double(stmt_, index, value) != SQLITE_OK) fail();
    return *this;
}

// The length is passed along, so the text needs no closing zero byte. A view whose data pointer is
// null binds NULL, not an empty text.
Statement& Statement::bind(int index, std::string_view text) {
    if (sqlite3_bind_text64(stmt_, index, text.data(), text.size(), SQLITE_TRANSIENT, SQLITE_UTF8) != SQLITE_OK) fail();
    return *this;
}

Statement& Statement::bind(int index, HeldText held) {
    if (sqlite3_bind_text64(stmt_, index, held.text.data(), held.text.size(), SQLITE_STATIC, SQLITE_UTF8) != SQLITE_OK)
        fail();
    return *this;
}

Statement& Statement::bind(int index, const Data& bytes) {
    return bindBlob(index, bytes.data(), bytes.size());
}

Statement& Statement::bindBlob(int index, const void* bytes, std::size_t size) {
    // A zero-length blob stays a blob (not NULL): readers tell the two apart.
    int rc = size == 0 ? sqlite3_bind_zeroblob(stmt_, index, 0)
                       : sqlite3_bind_blob64(stmt_, index, bytes, size, SQLITE_TRANSIENT);
    if (rc != SQLITE_OK) fail();
    return *this;
}

bool Statement::step() {
    int rc = sqlite3_step(stmt_);
    if (rc == SQLITE_ROW) return true;
    if (rc == SQLITE_DONE) return false;
    // Needs no return after it, because fail is declared noreturn.
    fail();
}

// For statements that give no rows: a returned row counts as a failure here, just as an error
// does.
void Statement::done() {
    if (sqlite3_step(stmt_) != SQLITE_DONE) fail();
}

// sqlite3_reset keeps the bound values, so they are cleared separately; a parameter not bound
// again then reads as NULL instead of its value from the last run. The code sqlite3_reset returns
// only repeats the failure of the last step, which step or done has already thrown.
void Statement::reset() {
    sqlite3_reset(stmt_);
    sqlite3_clear_bindings(stmt_);
}

bool Statement::isNull(int column) const {
    return sqlite3_column_type(stmt_, column) == SQLITE_NULL;
}
std::int64_t Statement::int64(int column) const {
    return sqlite3_column_int64(stmt_, column);
}
double Statement::real(int column) const {
    return sqlite3_column_double(stmt_, column);
}

std::string Statement::text(int column) const {
    const unsigned char* value = sqlite3_column_text(stmt_, column);
    if (!value) return {};
    // The length is asked for after sqlite3_column_text, which may convert the value, so it is the
    // length of the UTF-8 text. Using it keeps zero bytes inside the text.
    return std::string(reinterpret_cast<const char*>(value),
                       static_cast<std::size_t>(sqlite3_column_bytes(stmt_, column)));
}

std::optional<std::string> Statement::optText(int column) const {
    // The type must be asked before the value is read, since SQLite leaves it undefined after a
    // conversion.
    if (isNull(column)) return std::nullopt;
    return text(column);
}

std::optional<std::string_view> Statement::optTextView(int column) const {
    if (isNull(column)) return std::nullopt;
    const unsigned char* value = sqlite3_column_text(stmt_, column);
    if (!value) return std::string_view();
    return std::string_view(reinterpret_cast<const char*>(value),
                            static_cast<std::size_t>(sqlite3_column_bytes(stmt_, column)));
}

std::optional<std::int64_t> Statement::optInt64(int column) const {
    if (isNull(column)) return std::nullopt;
    return int64(column);
}

std::optional<double> Statement::optReal(int column) const {
    if (isNull(column)) return std::nullopt;
    return real(column);
}

Data Statement::blob(int column) const {
    const void* bytes = sqlite3_column_blob(stmt_, column);
    int size = sqlite3_column_bytes(stmt_, column);
    // SQLite gives a null pointer for a zero-length blob as well, so that and NULL both come back
    // empty.
    if (!bytes || size <= 0) return {};
    const auto* begin = static_cast<const std::uint8_t*>(bytes);
    return Data(begin, begin + size);
}

std::optional<Data> Statement::optBlob(int column) const {
    if (isNull(column)) return std::nullopt;
    Data bytes = blob(column);
    if (bytes.empty()) return std::nullopt;
    return bytes;
}

ValueReader::ValueReader(sqlite3* db, const char* table, const char* column, std::int64_t rowid) : db_(db) {
    if (sqlite3_blob_open(db_, "main", table, column, rowid, 0, &blob_) != SQLITE_OK) {
        // A failed open may still hand back a handle, which must be closed all the same.
        sqlite3_blob_close(blob_);
        blob_ = nullptr;
        throwFrom(db_);
    }
    size_ = static_cast<std::size_t>(sqlite3_blob_bytes(blob_));
}

ValueReader::~ValueReader() {
    sqlite3_blob_close(blob_);
}

ValueReader::ValueReader(ValueReader&& other) noexcept
    : db_(other.db_), blob_(other.blob_), size_(other.size_), offset_(other.offset_) {
    // sqlite3_blob_close accepts null, so the emptied source can be destroyed without closing the
    // handle twice.
    other.blob_ = nullptr;
}

void ValueReader::reopen(std::int64_t rowid) {
    // Zeroed before the attempt, so that after a throw read finds nothing left and does not touch
    // the failed handle.
    size_ = offset_ = 0;
    if (sqlite3_blob_reopen(blob_, rowid) != SQLITE_OK) throwFrom(db_);
    size_ = static_cast<std::size_t>(sqlite3_blob_bytes(blob_));
}

std::size_t ValueReader::size() const {
    return size_;
}

std::size_t ValueReader::read(char* into, std::size_t room) {
    // offset_ never passes size_, so the subtraction cannot wrap. A value of 10 bytes read with
    // room for 4 comes as 4, 4 and 2 bytes, then 0.
    const std::size_t count = std::min(room, size_ - offset_);
    if (count == 0) return 0;
    if (sqlite3_blob_read(blob_, into, static_cast<int>(count), static_cast<int>(offset_)) != SQLITE_OK) throwFrom(db_);
    offset_ += count;
    return count;
}

}  // namespace kelvane::sql
