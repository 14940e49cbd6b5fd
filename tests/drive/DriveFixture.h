// A data folder as the application leaves it: a database written by the real store and
// closed again, plus rows its interface cannot make, written with SQL. And a sink that
// collects the drive's log lines.
#pragma once

#include "KelvaneCore/store/KnowledgeBaseStore.h"
#include "tests/support/StoredNames.h"
#include "drive/FileProviderStore.h"
#include "drive/ProviderLog.h"
#include "tests/support/TempHome.h"

#include <gtest/gtest.h>
#include <sqlite3.h>

#include <filesystem>
#include <mutex>
#include <string>
#include <vector>

namespace kelvane::testing {

// The colours, the vault and the NULL named here hold only after buildLibrary() has run to its
// end: the red comes from the store's interface, the empty colour and the NULL from SQL
// afterwards.
inline const std::string storeA = "A0000000-0000-4000-8000-000000000001";  // "Akten", red
inline const std::string storeB = "B0000000-0000-4000-8000-000000000002";  // "Beta", no colour, oldest
inline const std::string storeC = "C0000000-0000-4000-8000-000000000003";  // "Gamma", empty colour
inline const std::string storeV = "D0000000-0000-4000-8000-000000000004";  // a vault
inline const std::string storeN = "E0000000-0000-4000-8000-000000000005";  // is_vault NULL, newest

// Runs one or more statements on a connection of its own, in order, up to the first that fails.
// The file must exist: without the create flag SQLite reports an error instead of making an empty
// database.
inline void execSQL(const std::filesystem::path& file, const std::string& sql) {
    sqlite3* db = nullptr;
    ASSERT_EQ(sqlite3_open_v2(file.c_str(), &db, SQLITE_OPEN_READWRITE, nullptr), SQLITE_OK);
    // A mounted drive reads the same file from its own process: wait out its read, as the
    // program's own connections do, rather than fail with "database is locked".
    sqlite3_busy_timeout(db, 10000);
    char* error = nullptr;
    const int rc = sqlite3_exec(db, sql.c_str(), nullptr, nullptr, &error);
    // The message belongs to SQLite and is copied before it is freed. It stays null when all went
    // well.
    const std::string message = error ? error : "";
    sqlite3_free(error);
    sqlite3_close(db);
    // Checked last, because a failed ASSERT returns at once and would leave the connection open.
    ASSERT_EQ(rc, SQLITE_OK) << message << "\n" << sql;
}

// Returns the CREATE statement that SQLite keeps for a table, or an empty string if there is none.
// In allowNull() the search for the column then finds nothing and the ASSERT there stops it.
inline std::string schemaOf(const std::filesystem::path& file, const std::string& table) {
    sqlite3* db = nullptr;
    sqlite3_open_v2(file.c_str(), &db, SQLITE_OPEN_READONLY, nullptr);
    sqlite3_stmt* st = nullptr;
    std::string sql;
    if (sqlite3_prepare_v2(db, "SELECT sql FROM sqlite_master WHERE name = ?", -1, &st, nullptr) == SQLITE_OK) {
        // Parameters count from 1, while the result columns below count from 0.
        sqlite3_bind_text(st, 1, table.c_str(), -1, SQLITE_TRANSIENT);
        // The text belongs to the statement and is gone after finalize, so it is copied here.
        if (sqlite3_step(st) == SQLITE_ROW) sql = reinterpret_cast<const char*>(sqlite3_column_text(st, 0));
    }
    // Finalize comes first: sqlite3_close() refuses to close a connection that still has an open
    // statement.
    sqlite3_finalize(st);
    sqlite3_close(db);
    return sql;
}

//! Every line the drive logs while it lives.
class LogLines {
public:
    // The sink keeps a pointer to this object, which must therefore stay where it is; the mutex
    // member rules out copying and moving.
    LogLines() {
        drive::setLogSink([this](drive::LogLevel level, const std::string& line) {
            // Lines may be logged on one thread while a test reads them on another.
            std::lock_guard lock(lock_);
            lines_.push_back({level, line});
        });
    }
    // Hands over an empty sink before the members are destroyed, since the old one still points at
    // them.
    ~LogLines() { drive::setLogSink({}); }
    // Returns a copy in the order of logging, so the caller can go through it without the lock
    // while more lines arrive.
    std::vector<std::string> infos() const {
        std::lock_guard lock(lock_);
        std::vector<std::string> out;
        for (const auto& [level, line] : lines_)
            if (level == drive::LogLevel::info) out.push_back(line);
        return out;
    }
    std::vector<std::string> errors() const {
        std::lock_guard lock(lock_);
        std::vector<std::string> out;
        for (const auto& [level, line] : lines_)
            if (level == drive::LogLevel::error) out.push_back(line);
        return out;
    }

private:
    // Mutable, because the const readers have to lock it too.
    mutable std::mutex lock_;
    std::vector<std::pair<drive::LogLevel, std::string>> lines_;
};

// Tests call buildLibrary() themselves, as there is no SetUp() that does. `home` stands first
// because members are initialised in order, so it is there before the data folder is asked for.
class DriveFixture : public ::testing::Test {
protected:
    TempHome home;
    std::filesystem::path data = drive::FileProviderStore::sharedDataDirectory();
    std::filesystem::path database = data / "KnowledgeBase.sqlite";

    static Date at(double seconds) { return dateFromSeconds(seconds); }

    // Without a stored name setStoredFile() is not called at all; an empty one is still passed on.
    // Both cases occur below.
    void addDocument(KnowledgeBaseStore& kb, const std::string& id, const std::string& projectId,
                     const std::string& filename, double addedAt, const std::optional<std::string>& storedName,
                     KBSourceType type = KBSourceType::document, std::int64_t size = 100) {
        // The full name is needed: the parameter `storedName` hides the function of the same name.
        kb.addDocument(id, projectId, kelvane::testing::storedName(filename), type, size, "model", std::nullopt,
                       std::nullopt, at(addedAt));
        if (storedName) kb.setStoredFile(id, storedName, "pdf");
    }

    //! The stores, folders and documents most tests read.
    void buildLibrary() {
        {
            // The inner block closes this store before the schema and rows are edited below.
            KnowledgeBaseStore kb(data);
            // The times follow neither the names nor the order of the calls: by time the stores
            // run Tresor, Beta, Akten, Gamma, Neu. A test can thus tell one sort order from
            // another.
            kb.upsertProject(storeA, kelvane::testing::storeName("Akten"), at(100), std::nullopt);
            kb.upsertProject(storeB, kelvane::testing::storeName("Beta"), at(50), std::nullopt);
            kb.upsertProject(storeC, kelvane::testing::storeName("Gamma"), at(200), std::nullopt);
            kb.upsertProject(storeV, kelvane::testing::storeName("Tresor"), at(10), std::nullopt);
            kb.upsertProject(storeN, kelvane::testing::storeName("Neu"), at(300), std::nullopt);
            kb.setProjectAppearance(storeA, std::nullopt, "#FF0000", std::nullopt);

            // f1 and f3 lie at the top of the store and f2 inside f1. The SQL below turns the
            // parent of f3 into an empty string, so both ways of having no parent occur.
            kb.createFolder(storeA, std::nullopt, kelvane::testing::folderName("beta"), "f1", at(1), std::nullopt,
                            std::nullopt, {}, std::nullopt);
            kb.createFolder(storeA, "f1", kelvane::testing::folderName("Alpha"), "f2", at(2), std::nullopt,
                            std::nullopt, {}, std::nullopt);
            kb.createFolder(storeA, std::nullopt, kelvane::testing::folderName("gamma"), "f3", at(3), std::nullopt,
                            std::nullopt, {}, std::nullopt);
            kb.createFolder(storeV, std::nullopt, kelvane::testing::folderName("Geheim"), "fv", at(4), std::nullopt,
                            std::nullopt, {}, std::nullopt);
            kb.createFolder("F0000000-0000-4000-8000-00000000000F", std::nullopt, kelvane::testing::folderName("Weg"),
                            "fm", at(5), std::nullopt, std::nullopt, {}, std::nullopt);

            // By time these three run d2, d3, d1, by name d1, d2, d3. Only d1 has a size other
            // than the default 100.
            addDocument(kb, "d1", storeA, "a.pdf", 30, "d1.pdf", KBSourceType::document, 812);
            addDocument(kb, "d2", storeA, "b.txt", 10, "d2.txt");
            addDocument(kb, "d3", storeA, "c.pdf", 20, "d3.pdf");
            addDocument(kb, "dq", storeA, "question", 15, "dq.pdf", KBSourceType::qa);
            // dn and de stand for a stored name that is missing and one that is empty. dx and dX
            // carry the same extension in lower and upper case, and their ids differ in case
            // alone.
            addDocument(kb, "dn", storeA, "none.pdf", 16, std::nullopt);
            addDocument(kb, "de", storeA, "empty.pdf", 17, "");
            addDocument(kb, "dx", storeA, "sealed.pdf", 18, "x.enc");
            addDocument(kb, "dX", storeA, "sealed2.pdf", 19, "x.ENC");
            addDocument(kb, "dv", storeV, "secret.pdf", 21, "dv.pdf");
            // A row of a store that is gone, as a file written before writes checked the store may
            // hold: its store row goes again below.
            kb.upsertProject("F0000000-0000-4000-8000-00000000000F", kelvane::testing::storeName("Weg"), at(1),
                             std::nullopt);
            addDocument(kb, "dm", "F0000000-0000-4000-8000-00000000000F", "lost.pdf", 22, "dm.pdf");
            // d1 gets a real revision, while that of d2 becomes NULL below.
            kb.setFileRevision("d1", 3);
            // Last: a locked vault takes no more content.
            kb.setVaultBundle(VaultKeyBundle{}, storeV);
        }
        // The application's schema forbids NULL in these two columns; files written by older
        // versions may still hold it, and the drive must read them alike.
        allowNull("projects", "is_vault INTEGER NOT NULL DEFAULT 0");
        // Both calls must come before the UPDATE statements, which the NOT NULL constraints would
        // otherwise refuse.
        allowNull("kb_documents", "file_revision INTEGER NOT NULL DEFAULT 0");
        // SQLite does not enforce foreign keys on a new connection unless told to, and execSQL()
        // does not ask for it, so this can leave folder "fm" and document "dm" naming a store
        // without a row.
        execSQL(database, "DELETE FROM projects WHERE id = 'F0000000-0000-4000-8000-00000000000F';");
        // The pieces join into one string of seven statements. They put d1 into folder f1 and use
        // both NULL and the empty string, the two ways in which a column can hold no value.
        execSQL(database, "UPDATE projects SET is_vault = NULL WHERE id = '" + storeN +
                              "';"
                              "UPDATE projects SET color = '' WHERE id = '" +
                              storeC +
                              "';"
                              "UPDATE kb_folders SET parent_id = '' WHERE id = 'f3';"
                              "UPDATE kb_documents SET folder_id = 'f1' WHERE id = 'd1';"
                              "UPDATE kb_documents SET folder_id = '', file_revision = NULL WHERE id = 'd2';"
                              "UPDATE kb_documents SET stored_name = NULL WHERE id = 'dn';"
                              "UPDATE kb_documents SET stored_name = '' WHERE id = 'de';");
    }

    // Changes the table's stored CREATE text in place instead of rebuilding the table, so its rows
    // are not touched. `column` must match that text character for character, spaces included.
    void allowNull(const std::string& table, const std::string& column) {
        const std::string before = schemaOf(database, table);
        const size_t at = before.find(column);
        ASSERT_NE(at, std::string::npos) << before;
        std::string after = before;
        // Cuts the definition before " NOT NULL" and adds the default again: "is_vault INTEGER NOT
        // NULL DEFAULT 0" becomes "is_vault INTEGER DEFAULT 0". The default is fixed at 0, so it
        // fits only columns that have that one.
        after.replace(at, column.size(), column.substr(0, column.find(" NOT NULL")) + " DEFAULT 0");
        sqlite3* db = nullptr;
        ASSERT_EQ(sqlite3_open_v2(database.c_str(), &db, SQLITE_OPEN_READWRITE, nullptr), SQLITE_OK);
        sqlite3_stmt* st = nullptr;
        // SQLite refuses an UPDATE of sqlite_master until this is on. The setting applies to this
        // connection alone.
        sqlite3_exec(db, "PRAGMA writable_schema = ON", nullptr, nullptr, nullptr);
        sqlite3_prepare_v2(db, "UPDATE sqlite_master SET sql = ? WHERE name = ?", -1, &st, nullptr);
        sqlite3_bind_text(st, 1, after.c_str(), -1, SQLITE_TRANSIENT);
        sqlite3_bind_text(st, 2, table.c_str(), -1, SQLITE_TRANSIENT);
        // An UPDATE returns no rows, so success is SQLITE_DONE and not SQLITE_ROW.
        const int rc = sqlite3_step(st);
        sqlite3_finalize(st);
        sqlite3_exec(db, "PRAGMA writable_schema = OFF", nullptr, nullptr, nullptr);
        // Connections opened from now on read the changed text. execSQL() opens a new one on each
        // call, so its NULL values are accepted.
        sqlite3_close(db);
        ASSERT_EQ(rc, SQLITE_DONE);
    }
};

}  // namespace kelvane::testing
