// Shared helpers of the store tests: a store on a fresh folder, raw access to the same
// files (fixtures and checks go around the store on purpose), and a vault opener.
#pragma once

#include "KelvaneCore/store/KnowledgeBaseStore.h"
#include "tests/support/TempHome.h"

#include <sqlite3.h>

#include <filesystem>
#include <memory>
#include <string>
#include <vector>

namespace kelvane::testing {

//! A raw connection for fixtures and checks.
struct RawDb {
    sqlite3* handle = nullptr;
    explicit RawDb(const std::filesystem::path& file, const std::string& key = {}) {
        sqlite3_open_v2(file.c_str(), &handle, SQLITE_OPEN_READWRITE | SQLITE_OPEN_CREATE, nullptr);
        if (!key.empty()) exec("PRAGMA key = \"x'" + key + "'\";");
    }
    ~RawDb() { sqlite3_close_v2(handle); }
    RawDb(const RawDb&) = delete;
    RawDb& operator=(const RawDb&) = delete;
    int exec(const std::string& sql) { return sqlite3_exec(handle, sql.c_str(), nullptr, nullptr, nullptr); }
    //! Every row, columns joined by '|', rows by '\n'; NULL reads as "NULL".
    std::string rows(const std::string& sql) {
        sqlite3_stmt* st = nullptr;
        std::string out;
        if (sqlite3_prepare_v2(handle, sql.c_str(), -1, &st, nullptr) != SQLITE_OK) return "<error>";
        bool first = true;
        while (sqlite3_step(st) == SQLITE_ROW) {
            if (!first) out += '\n';
            first = false;
            for (int i = 0; i < sqlite3_column_count(st); ++i) {
                if (i) out += '|';
                auto text = sqlite3_column_text(st, i);
                out += text ? reinterpret_cast<const char*>(text) : "NULL";
            }
        }
        sqlite3_finalize(st);
        return out;
    }
};

inline const std::string testVaultKey = "2DD29CA851E7B56E4697B0E1F08507293D761A05CE4D1B628663F411A8086D99";

//! Opens vault files keyed with the test key, as the vault session will with a real one.
class TestVaultOpener : public VaultOpener {
public:
    sql::Db open(const std::filesystem::path& file) const override {
        sql::Db db = sql::Db::open(file);
        db.exec("PRAGMA key = \"x'" + testVaultKey + "'\";");
        return db;
    }
};

struct StoreFixture {
    TempHome home;
    std::filesystem::path folder = home.path() / "kb";
    std::unique_ptr<KnowledgeBaseStore> store = std::make_unique<KnowledgeBaseStore>(folder);
    std::filesystem::path file() const { return folder / "KnowledgeBase.sqlite"; }
    void reopen() { store = std::make_unique<KnowledgeBaseStore>(folder); }
};

inline std::string schemaDump(const std::filesystem::path& file) {
    RawDb db(file);
    return db.rows("SELECT type, name, tbl_name, sql FROM sqlite_master ORDER BY type, name") + "\n--\n" +
           db.rows("SELECT key, value FROM kb_meta ORDER BY key");
}

inline std::vector<KnowledgeBaseStore::ChunkInput> chunks(std::vector<std::string> texts, std::int64_t firstSeq = 0) {
    std::vector<KnowledgeBaseStore::ChunkInput> out;
    for (auto& t : texts) out.push_back({firstSeq++, std::nullopt, std::move(t), {1.0f, 0.5f}});
    return out;
}

}  // namespace kelvane::testing
