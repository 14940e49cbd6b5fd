// The engine build itself: keyed databases, FTS5 with our tokenizer, bm25, JSON.
#include <sqlite3.h>

#include "tests/support/TempHome.h"

#include <gtest/gtest.h>

#include <string>

namespace {

// A bare connection with no error handling of its own: a failure shows in the result of exec or as
// "<error>" from scalar.
struct Db {
    sqlite3* handle = nullptr;
    explicit Db(const std::string& path) {
        sqlite3_open_v2(path.c_str(), &handle, SQLITE_OPEN_READWRITE | SQLITE_OPEN_CREATE, nullptr);
    }
    ~Db() { sqlite3_close_v2(handle); }
    int exec(const std::string& sql) { return sqlite3_exec(handle, sql.c_str(), nullptr, nullptr, nullptr); }
    // Gives the first column of the first row. "<error>" stands for a failed statement as well as
    // for no row, and NULL reads as an empty text. The text is copied before sqlite3_finalize,
    // which ends the life of SQLite's buffer.
    std::string scalar(const std::string& sql) {
        sqlite3_stmt* stmt = nullptr;
        std::string out = "<error>";
        if (sqlite3_prepare_v2(handle, sql.c_str(), -1, &stmt, nullptr) == SQLITE_OK &&
            sqlite3_step(stmt) == SQLITE_ROW) {
            auto text = sqlite3_column_text(stmt, 0);
            out = text ? reinterpret_cast<const char*>(text) : "";
        }
        sqlite3_finalize(stmt);
        return out;
    }
};

const std::string rawKey = "PRAGMA key = \"x'2DD29CA851E7B56E4697B0E1F08507293D761A05CE4D1B628663F411A8086D99'\";";

TEST(SqlcipherTest, KeyedDatabaseWithFts5Bm25AndJson) {
    kelvane::testing::TempHome home;
    const std::string path = (home.path() / "vault.sqlite").string();
    {
        Db db(path);
        // The key has to be set before anything touches the file's content.
        ASSERT_EQ(db.exec(rawKey), SQLITE_OK);
        ASSERT_EQ(db.exec("CREATE VIRTUAL TABLE t USING fts5(text, tokenize='unicode61 remove_diacritics 2');"),
                  SQLITE_OK);
        ASSERT_EQ(
            db.exec(
                "INSERT INTO t(rowid, text) VALUES (1, 'Die Rechnung über Äpfel'), (2, 'rechnung rechnung rechnung'), (3, 'nothing');"),
            SQLITE_OK);
        // "uber" finds "über" because the tokenizer strips diacritics from both the text and the
        // query.
        EXPECT_EQ(
            db.scalar("SELECT group_concat(rowid) FROM (SELECT rowid FROM t WHERE t MATCH 'uber' ORDER BY bm25(t));"),
            "1");
        // bm25() returns smaller values for better matches, so ascending order puts row 2, with
        // three occurrences, first.
        EXPECT_EQ(
            db.scalar(
                "SELECT group_concat(rowid) FROM (SELECT rowid FROM t WHERE t MATCH 'rechnung' ORDER BY bm25(t));"),
            "2,1");
        EXPECT_EQ(db.scalar("SELECT json('{ \"a\" : [1, 2] }');"), "{\"a\":[1,2]}");
        EXPECT_EQ(db.scalar("SELECT sqrt(16.0);"), "4.0");
        EXPECT_NE(db.scalar("PRAGMA cipher_version;"), "<error>");
    }
    {
        // Opening succeeds even without the key; the first read is what fails.
        Db withoutKey(path);
        EXPECT_NE(withoutKey.exec("SELECT count(*) FROM t;"), SQLITE_OK);
    }
    {
        Db wrongKey(path);
        wrongKey.exec("PRAGMA key = \"x'00000000000000000000000000000000000000000000000000000000000000FF'\";");
        EXPECT_NE(wrongKey.exec("SELECT count(*) FROM t;"), SQLITE_OK);
    }
    {
        // The right key still opens the file, so the failures above were due to the keys and not
        // to a damaged file.
        Db again(path);
        again.exec(rawKey);
        EXPECT_EQ(again.scalar("SELECT count(*) FROM t;"), "3");
    }
}

}  // namespace
