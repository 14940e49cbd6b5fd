// The one seam to SQLite: an owning connection (Db) and an owning statement (Statement).
// Values are always bound, never put into statement text; text and blobs are bound as
// transient copies, so the caller's buffers need not outlive the statement. Every
// failure becomes a KBStoreError carrying SQLite's message and extended result code.
#pragma once

#include "KelvaneCore/services/Foundation.h"

#include <cstdint>
#include <filesystem>
#include <optional>
#include <string>
#include <string_view>

struct sqlite3;
struct sqlite3_blob;
struct sqlite3_stmt;

namespace kelvane::sql {

//! An open connection; closed (sqlite3_close_v2) when destroyed. Move-only.
class Db {
public:
    Db() = default;
    explicit Db(sqlite3* handle) : handle_(handle) {}
    ~Db();
    Db(Db&& other) noexcept : handle_(other.handle_) { other.handle_ = nullptr; }
    Db& operator=(Db&& other) noexcept;
    Db(const Db&) = delete;
    Db& operator=(const Db&) = delete;

    //! Opens (read-write, create when missing). Throws KBStoreError::openFailed with
    //! SQLite's message, or "unknown" when no handle came back.
    static Db open(const std::filesystem::path& file);

    sqlite3* get() const noexcept { return handle_; }
    explicit operator bool() const noexcept { return handle_ != nullptr; }
    void close() noexcept;

    //! Runs one or more statements without parameters. Throws sqlError (SQLite's text,
    //! "unknown" when it gives none).
    void exec(std::string_view sql) const;
    std::int64_t lastInsertRowId() const;
    int changes() const;
    std::string errorMessage() const;

private:
    sqlite3* handle_ = nullptr;
};

//! One compiled statement of a connection; finalized when destroyed. Move-only.
//! A text bound where it lies rather than copied into the statement: the caller keeps it
//! unchanged until the statement's last step. For the long texts of a row written once.
struct HeldText {
    std::string_view text;
};
inline HeldText held(const std::string& text) {
    return {text};
}
inline std::optional<HeldText> held(const std::optional<std::string>& text) {
    return text ? std::optional<HeldText>(HeldText{*text}) : std::nullopt;
}

class Statement {
public:
    //! Compiles the whole text as one statement; throws sqlError with the connection's
    //! message when compiling fails or yields no statement.
    Statement(sqlite3* db, std::string_view sql);
    ~Statement();
    Statement(Statement&& other) noexcept : db_(other.db_), stmt_(other.stmt_) { other.stmt_ = nullptr; }
    Statement(const Statement&) = delete;
    Statement& operator=(const Statement&) = delete;
    Statement& operator=(Statement&&) = delete;

    // Parameters are 1-based, as in SQLite.
    Statement& bind(int index, std::nullptr_t);
    Statement& bind(int index, int value) { return bind(index, static_cast<std::int64_t>(value)); }
    Statement& bind(int index, bool value) { return bind(index, static_cast<std::int64_t>(value ? 1 : 0)); }
    Statement& bind(int index, std::int64_t value);
    Statement& bind(int index, double value);
    Statement& bind(int index, std::string_view text);
    Statement& bind(int index, const std::string& text) { return bind(index, std::string_view(text)); }
    Statement& bind(int index, const char* text) { return bind(index, std::string_view(text)); }
    Statement& bind(int index, HeldText text);
    Statement& bind(int index, const Data& bytes);
    Statement& bindBlob(int index, const void* bytes, std::size_t size);
    template <typename T>
    Statement& bind(int index, const std::optional<T>& value) {
        if (!value) return bind(index, nullptr);
        return bind(index, *value);
    }

    //! Binds every argument in order, from parameter 1.
    template <typename... Args>
    Statement& bindAll(const Args&... args) {
        int index = 0;
        (bind(++index, args), ...);
        return *this;
    }

    //! One step: true for a row, false when done; anything else throws sqlError.
    bool step();
    //! One step that must finish (SQLITE_DONE); throws sqlError otherwise.
    void done();
    void reset();

    bool isNull(int column) const;
    std::int64_t int64(int column) const;
    double real(int column) const;
    //! Text of a column; NULL reads as "".
    std::string text(int column) const;
    std::optional<std::string> optText(int column) const;
    //! The column's text where the statement holds it, valid until the next step or reset.
    std::optional<std::string_view> optTextView(int column) const;
    std::optional<std::int64_t> optInt64(int column) const;
    std::optional<double> optReal(int column) const;
    Data blob(int column) const;
    //! NULL and a zero-length blob read as absent.
    std::optional<Data> optBlob(int column) const;

private:
    [[noreturn]] void fail() const;
    sqlite3* db_;
    sqlite3_stmt* stmt_ = nullptr;
};

//! A TEXT or BLOB value of one row read from the file piece by piece, never held whole by
//! SQLite (sqlite3_blob): for a long value of which a reader keeps little. It reads the row as
//! it was when opened; a change to the row through the same connection ends it (the reads
//! throw). Move-only; closed when destroyed.
class ValueReader {
public:
    //! The value of `column` of the row `rowid` of `table` in the connection's main database;
    //! throws sqlError when the row is missing or its value is no text or blob.
    ValueReader(sqlite3* db, const char* table, const char* column, std::int64_t rowid);
    ~ValueReader();
    ValueReader(ValueReader&& other) noexcept;
    ValueReader(const ValueReader&) = delete;
    ValueReader& operator=(const ValueReader&) = delete;
    ValueReader& operator=(ValueReader&&) = delete;

    //! The same column of another row of the table, read from its start (cheaper than a new
    //! reader); throws as the constructor does, after which only another reopen reads.
    void reopen(std::int64_t rowid);
    //! The value's size in bytes.
    std::size_t size() const;
    //! The next bytes of the value into `into`, at most `room`; 0 at its end. Throws sqlError.
    std::size_t read(char* into, std::size_t room);

private:
    sqlite3* db_;
    sqlite3_blob* blob_ = nullptr;
    std::size_t size_ = 0;
    std::size_t offset_ = 0;
};

}  // namespace kelvane::sql
