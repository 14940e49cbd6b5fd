// Vault databases: one SQLCipher file per vault store ("vaults/<id>.sqlite"), keyed with
// the store's raw 256-bit data key; opening and closing them as a vault is unlocked and
// locked, the tag mirror inside each of them, the random start of their chunk ids, and
// the two moves of a store's rows into its vault file and back (its request log with them).
//
// Invariants:
//  1. The data key exists as text only inside a SecretText, which is wiped when it goes
//     away; the statements that carry it never pass through exec(), a log line or an
//     error text (SQLite's messages for them do not quote the statement).
//  2. A vault file is created only by encryptProjectData; unlocking never creates one.
//  3. A move commits the copy (verified row by row count) before the giving side loses
//     anything; the giving side is cleared in a second transaction.
//  4. After a move into the vault the main file keeps no plaintext of the moved rows:
//     deletions run with secure_delete, the keyword index is merged, the file vacuumed.
#include "KelvaneCore/store/KnowledgeBaseStore.h"

#include "KelvaneCore/services/CoreServices.h"

#include <openssl/crypto.h>
#include <openssl/rand.h>
#include <sqlite3.h>
#include <unicode/locid.h>
#include <unicode/unistr.h>

#include <algorithm>
#include <map>
#include <stdexcept>

namespace fs = std::filesystem;

namespace kelvane {
namespace {

constexpr std::size_t dataKeyBytes = VaultCrypto::keyBits / 8;

//! Text that holds key material: its whole buffer is wiped on destruction. The capacity
//! is fixed up front, so no reallocation ever leaves an unwiped copy behind.
class SecretText {
public:
    explicit SecretText(std::size_t capacity) { text_.reserve(capacity); }
    ~SecretText() { OPENSSL_cleanse(text_.data(), text_.capacity()); }
    SecretText(const SecretText&) = delete;
    SecretText& operator=(const SecretText&) = delete;

    void append(std::string_view piece) {
        // A larger text would reallocate and leave the old buffer unwiped.
        if (text_.size() + piece.size() > text_.capacity()) throw std::logic_error("secret text too long");
        text_.append(piece);
    }
    void appendHex(const SymmetricKey& key) {
        static constexpr char digits[] = "0123456789abcdef";
        if (text_.size() + 2 * key.size() > text_.capacity()) throw std::logic_error("secret text too long");
        for (std::uint8_t byte : key.bytes()) {
            text_.push_back(digits[byte >> 4]);
            text_.push_back(digits[byte & 0x0F]);
        }
    }
    const char* c_str() const { return text_.c_str(); }

private:
    std::string text_;
};

void requireDataKey(const SymmetricKey& key) {
    if (key.size() != dataKeyBytes) throw KBStoreError::sqlError("a vault key must be 32 bytes");
}

//! The raw key as SQLCipher takes it: a blob literal of 64 lowercase hex digits, quoted.
void appendKeyLiteral(SecretText& text, const SymmetricKey& key) {
    text.append("\"x'");
    text.appendHex(key);
    text.append("'\"");
}

//! Runs a statement that carries key material. Not exec(): that copies the text.
void execSecret(sqlite3* db, const SecretText& statement) {
    if (!db) throw KBStoreError::sqlError("connection not open");
    char* error = nullptr;
    if (sqlite3_exec(db, statement.c_str(), nullptr, nullptr, &error) != SQLITE_OK) {
        std::string message = error ? error : "unknown";
        sqlite3_free(error);
        throw KBStoreError::sqlError(message, sqlite3_extended_errcode(db));
    }
}

std::string lowered(const std::string& text) {
    std::string out;
    icu::UnicodeString::fromUTF8(text).toLower(icu::Locale::getRoot()).toUTF8String(out);
    return out;
}

std::string quotedForSql(const std::string& text) {
    std::string out;
    for (char c : text) {
        out += c;
        if (c == '\'') out += '\'';
    }
    return out;
}

constexpr const char* upsertTagSql =
    "INSERT INTO tags (id, name, color) VALUES (?, ?, ?)\n"
    "ON CONFLICT(id) DO UPDATE SET name = excluded.name, color = excluded.color";

}  // namespace

// ---- Files ----

fs::path KnowledgeBaseStore::vaultDatabaseURL(const std::string& projectId) {
    if (!isValidStoreId(projectId))
        throw KBStoreError::sqlError("the knowledge store id \"" + projectId + "\" is not a valid identifier");
    return dataDirectory() / "vaults" / (projectId + ".sqlite");
}

void KnowledgeBaseStore::removeVaultDatabaseFile(const std::string& projectId) {
    std::lock_guard lock(mutex_);
    removeVaultDatabaseFileLocked(projectId);
}

void KnowledgeBaseStore::removeVaultDatabaseFileLocked(const std::string& projectId) {
    closeVaultDatabaseLocked(projectId);
    if (!isValidStoreId(projectId)) return;  // no file can carry such a name
    const fs::path file = vaultFilePath(projectId);
    std::error_code ec;
    fs::remove(file, ec);
    fs::remove(fs::path(file.string() + "-wal"), ec);
    fs::remove(fs::path(file.string() + "-shm"), ec);
}

// ---- Opening and closing ----

void KnowledgeBaseStore::openVaultDatabase(const std::string& projectId, const SymmetricKey& key) {
    std::lock_guard lock(mutex_);
    openVaultDatabaseLocked(projectId, key, false);
}

void KnowledgeBaseStore::openVaultDatabaseLocked(const std::string& projectId, const SymmetricKey& key, bool create) {
    const fs::path file = vaultFilePath(projectId);
    openIfNeededLocked();
    if (vaultHandles_.count(projectId)) return;
    requireDataKey(key);
    std::error_code ec;
    fs::create_directories(file.parent_path(), ec);  // the open below reports the real problem
    const auto mainTags = onMain([&] { return listTagsLocked(); });

    // Unlocking must not leave an empty new file behind for a vault whose file is gone.
    const int flags = SQLITE_OPEN_READWRITE | (create ? SQLITE_OPEN_CREATE : 0);
    sqlite3* raw = nullptr;
    if (sqlite3_open_v2(file.c_str(), &raw, flags, nullptr) != SQLITE_OK) {
        std::string message = raw ? sqlite3_errmsg(raw) : "unknown";
        const int code = raw ? sqlite3_extended_errcode(raw) : 0;
        sqlite3_close_v2(raw);
        throw KBStoreError::openFailed(message, code);
    }
    registerVaultConnection(
        projectId, sql::Db(raw), mainTags,
        [&] {
            SecretText statement(16 + 2 * dataKeyBytes + 8);
            statement.append("PRAGMA key = ");
            appendKeyLiteral(statement, key);
            statement.append(";");
            execSecret(handle(), statement);
        },
        &key);
    if (!create) takeOverRequestLogLocked(projectId, key);
}

void KnowledgeBaseStore::openVault(const std::string& projectId, const VaultOpener& opener) {
    std::lock_guard lock(mutex_);
    const fs::path file = vaultFilePath(projectId);
    openIfNeededLocked();
    if (vaultHandles_.count(projectId)) return;
    std::error_code ec;
    fs::create_directories(file.parent_path(), ec);
    const auto mainTags = onMain([&] { return listTagsLocked(); });
    registerVaultConnection(projectId, opener.open(file), mainTags, {}, nullptr);
}

sql::Db KnowledgeBaseStore::openVaultReader(const fs::path& file, const SymmetricKey& key) {
    requireDataKey(key);
    // Opening must not make an empty file where a vault's file went meanwhile.
    sqlite3* raw = nullptr;
    if (sqlite3_open_v2(file.c_str(), &raw, SQLITE_OPEN_READWRITE, nullptr) != SQLITE_OK) {
        std::string message = raw ? sqlite3_errmsg(raw) : "unknown";
        const int code = raw ? sqlite3_extended_errcode(raw) : 0;
        sqlite3_close_v2(raw);
        throw KBStoreError::openFailed(message, code);
    }
    sql::Db reader(raw);
    SecretText statement(16 + 2 * dataKeyBytes + 8);
    statement.append("PRAGMA key = ");
    appendKeyLiteral(statement, key);
    statement.append(";");
    execSecret(reader.get(), statement);
    reader.exec("SELECT count(*) FROM sqlite_master;");  // fails when the key does not fit the file
    return reader;
}

void KnowledgeBaseStore::registerVaultConnection(const std::string& projectId, sql::Db db,
                                                 const std::vector<KBTag>& mainTags,
                                                 const std::function<void()>& keying, const SymmetricKey* readerKey) {
    vaultHandles_[projectId] = std::move(db);
    ++openings_;
    try {
        ActiveVaultGuard guard(*this, projectId);
        if (keying) keying();
        const auto prepareVault = [&] {
            exec("SELECT count(*) FROM sqlite_master;");  // fails when the key does not fit the file
            prepareConnection();
            seedVaultChunkIds();
            syncTagMirror(mainTags);
        };
        try {
            prepareVault();
        } catch (const KBStoreError& error) {
            // As for the main database: a full disk must not keep a vault from being read.
            if (!error.isDiskFull() || !giveUpSpaceReserveLocked()) throw;
            prepareVault();
        }
    } catch (...) {
        vaultHandles_.erase(projectId);  // closes the handle; the file stays
        throw;
    }
    if (readerKey) {
        auto pool = std::make_shared<ReaderPool>();
        pool->file = vaultFilePath(projectId);
        pool->key = std::make_shared<const SymmetricKey>(*readerKey);
        vaultReaders_[projectId] = std::move(pool);
    }
    embeddingCache_.reset();
    mutex_.log("VAULT DB", "opened " + projectId);
}

void KnowledgeBaseStore::closeVaultDatabase(const std::string& projectId) {
    std::lock_guard lock(mutex_);
    closeVaultDatabaseLocked(projectId);
}

void KnowledgeBaseStore::closeVault(const std::string& projectId) {
    std::lock_guard lock(mutex_);
    closeVaultDatabaseLocked(projectId);
}

void KnowledgeBaseStore::closeVaultDatabaseLocked(const std::string& projectId) {
    if (auto pool = vaultReaders_.find(projectId); pool != vaultReaders_.end()) {
        closeReaderPool(pool->second);
        vaultReaders_.erase(pool);
    }
    if (!vaultHandles_.erase(projectId)) return;
    embeddingCache_.reset();
    mutex_.log("VAULT DB", "closed " + projectId);
}

bool KnowledgeBaseStore::isVaultDatabaseOpen(const std::string& projectId) {
    std::lock_guard lock(mutex_);
    return vaultHandles_.count(projectId) > 0;
}

bool KnowledgeBaseStore::isVaultLocked(const std::string& projectId) {
    std::lock_guard lock(mutex_);
    try {
        openIfNeededLocked();
    } catch (...) {
    }
    return vaultLockedLocked(projectId);
}

bool KnowledgeBaseStore::vaultLockedLocked(const std::string& projectId) const {
    return vaultProjectIds_.count(projectId) > 0 && vaultHandles_.count(projectId) == 0;
}

std::optional<std::string> KnowledgeBaseStore::setVaultKey(const std::optional<SymmetricKey>& key,
                                                           const std::string& projectId) {
    std::lock_guard lock(mutex_);
    try {
        openIfNeededLocked();
    } catch (...) {
    }
    if (!vaultProjectIds_.count(projectId)) return std::nullopt;
    if (!key) {
        closeVaultDatabaseLocked(projectId);
        return std::nullopt;
    }
    try {
        openVaultDatabaseLocked(projectId, *key, false);
    } catch (const std::exception& e) {
        mutex_.log("VAULT DB", "open FAILED for " + projectId + ": " + e.what());
        return std::string(e.what());
    }
    return std::nullopt;
}

// ---- Chunk ids and the tag mirror (active vault connection) ----

void KnowledgeBaseStore::seedVaultChunkIds() {
    if (prepare("SELECT 1 FROM sqlite_sequence WHERE name = 'kb_chunks'").step()) return;
    // Chunk ids are also kb_fts rowids and cache keys: starting each vault far above the
    // main database keeps them unique when rows move between databases.
    constexpr std::uint64_t low = std::uint64_t{1} << 44, high = std::uint64_t{1} << 51;
    constexpr std::uint64_t range = high - low + 1;
    constexpr std::uint64_t limit = UINT64_MAX - UINT64_MAX % range;  // no modulo bias
    std::uint64_t random = 0;
    do {
        if (RAND_bytes(reinterpret_cast<unsigned char*>(&random), sizeof random) != 1)
            throw KBStoreError::sqlError("no random bytes for the chunk sequence");
    } while (random >= limit);
    auto seed = prepare("INSERT INTO sqlite_sequence (name, seq) VALUES ('kb_chunks', ?)");
    seed.bind(1, static_cast<std::int64_t>(low + random % range));
    stepDone(seed);
}

void KnowledgeBaseStore::upsertMirroredTag(const KBTag& tag) {
    auto st = prepare(upsertTagSql);
    st.bindAll(tag.id, tag.name, tag.colorHex);
    stepDone(st);
}

void KnowledgeBaseStore::syncTagMirror(const std::vector<KBTag>& mainTags) {
    std::vector<std::pair<std::string, std::string>> local;
    {
        auto st = prepare("SELECT id, name FROM tags");
        while (st.step()) local.emplace_back(st.text(0), st.text(1));
    }
    // Only tags the vault already uses are kept in line; others enter when rows use them.
    if (local.empty()) return;
    std::map<std::string, const KBTag*> byId, byName;
    for (const auto& tag : mainTags) {
        byId.emplace(tag.id, &tag);
        byName.emplace(lowered(tag.name), &tag);
    }
    inTransaction([&] {
        // Every name is written afresh below (or its tag deleted); parking them on their
        // ids first keeps renames that swap names clear of the unique constraint.
        exec("UPDATE tags SET name = id");
        for (const auto& [localId, localName] : local) {
            if (auto same = byId.find(localId); same != byId.end()) {
                upsertMirroredTag(*same->second);
                continue;
            }
            if (auto named = byName.find(lowered(localName)); named != byName.end()) {
                const KBTag& target = *named->second;
                upsertMirroredTag(target);
                for (const char* sql : {"UPDATE OR IGNORE document_tags SET tag_id = ? WHERE tag_id = ?",
                                        "UPDATE OR IGNORE kb_todo_tags SET tag_id = ? WHERE tag_id = ?"}) {
                    auto st = prepare(sql);
                    st.bindAll(target.id, localId);
                    stepDone(st);
                }
            }
            // Links that could not move (the row carried both tags) go with the tag.
            auto drop = prepare("DELETE FROM tags WHERE id = ?");
            drop.bind(1, localId);
            stepDone(drop);
        }
    });
}

// ---- Moving rows between the main database and an attached vault file ----

void KnowledgeBaseStore::attachVaultFile(const std::string& projectId, const SymmetricKey& key,
                                         const std::string& schema) {
    requireDataKey(key);
    const std::string path = quotedForSql(vaultFilePath(projectId).string());
    SecretText statement(40 + path.size() + schema.size() + 2 * dataKeyBytes);
    statement.append("ATTACH DATABASE '");
    statement.append(path);
    statement.append("' AS ");
    statement.append(schema);
    statement.append(" KEY ");
    appendKeyLiteral(statement, key);
    execSecret(handle(), statement);
}

std::int64_t KnowledgeBaseStore::copyProjectRows(const std::string& projectId, const std::string& from,
                                                 const std::string& to) {
    std::int64_t total = 0;
    for (const auto& [table, condition] : projectTables(from, to)) {
        const std::string columns = copiedColumns(table, from, to);
        auto insert = prepare("INSERT INTO " + to + "." + table + " (" + columns + ") SELECT " + columns + " FROM " +
                              from + "." + table + " WHERE " + condition);
        insert.bind(1, projectId);
        stepDone(insert);
        const std::int64_t changed = sqlite3_changes64(handle());
        auto count = prepare("SELECT count(*) FROM " + from + "." + table + " WHERE " + condition);
        count.bind(1, projectId);
        const std::int64_t expected = count.step() ? count.int64(0) : -1;
        if (changed != expected)
            throw KBStoreError::sqlError("vault move: " + table + " copied " + std::to_string(changed) + " of " +
                                         std::to_string(expected) + " rows");
        total += changed;
    }
    return total;
}

std::int64_t KnowledgeBaseStore::copyKeywordIndex(const std::string& projectId, const std::string& from,
                                                  const std::string& to) {
    const std::string condition = "rowid IN (SELECT c.id FROM " + from + ".kb_chunks c\n    JOIN " + from +
                                  ".kb_documents d ON d.id = c.doc_id WHERE d.project_id = ?1)";
    auto insert = prepare("INSERT INTO " + to + ".kb_fts (rowid, title, text)\nSELECT rowid, title, text FROM " + from +
                          ".kb_fts WHERE " + condition);
    insert.bind(1, projectId);
    stepDone(insert);
    const std::int64_t changed = sqlite3_changes64(handle());
    auto count = prepare("SELECT count(*) FROM " + from + ".kb_fts WHERE " + condition);
    count.bind(1, projectId);
    const std::int64_t expected = count.step() ? count.int64(0) : -1;
    if (changed != expected)
        throw KBStoreError::sqlError("vault move: kb_fts copied " + std::to_string(changed) + " of " +
                                     std::to_string(expected) + " rows");
    formCopiedKeywordRows(from, to,
                          "SELECT c.id FROM " + to + ".kb_chunks c JOIN " + to +
                              ".kb_documents d ON d.id = c.doc_id WHERE d.project_id = ?",
                          projectId);
    return changed;
}

void KnowledgeBaseStore::removeMovedRowsFromMain(const std::string& projectId, const VaultKeyBundle& bundle) {
    static const char* const deletions[] = {
        ("DELETE FROM kb_fts WHERE rowid IN (\nSELECT c.id FROM kb_chunks c JOIN kb_documents d ON d.id = c.doc_id\n"
         "WHERE d.project_id = ?)"),
        // Chunks, notes, rows, annotations, deadlines, tag links, field values, versions
        // with their chunks and image references follow through the foreign keys.
        "DELETE FROM kb_documents WHERE project_id = ?",
        "DELETE FROM kb_folders WHERE project_id = ?",
        "DELETE FROM kb_smart_searches WHERE project_id = ?",
        "DELETE FROM kb_project_fields WHERE project_id = ?",
        "DELETE FROM kb_todo_tags WHERE todo_id IN (SELECT id FROM kb_todos WHERE project_id = ?)",
        "DELETE FROM kb_todos WHERE project_id = ?",
        "DELETE FROM kb_todo_lists WHERE project_id = ?",
        "DELETE FROM kb_draft_sections WHERE draft_id IN (SELECT id FROM kb_drafts WHERE project_id = ?)",
        "DELETE FROM kb_draft_turns WHERE draft_id IN (SELECT id FROM kb_drafts WHERE project_id = ?)",
        "DELETE FROM kb_draft_fields WHERE draft_id IN (SELECT id FROM kb_drafts WHERE project_id = ?)",
        "DELETE FROM kb_drafts WHERE project_id = ?",
        "DELETE FROM kb_doc_templates WHERE project_id = ?",
        "DELETE FROM chat_sessions WHERE project_id = ?",  // messages follow
        "DELETE FROM api_requests WHERE project_id = ?",
    };
    inTransaction([&] {
        bool first = true;
        for (const char* sql : deletions) {
            auto st = prepare(sql);
            st.bind(1, projectId);
            stepDone(st);
            // Deleted rows stay in the keyword index's segments until they are merged away.
            if (std::exchange(first, false)) exec("INSERT INTO kb_fts(kb_fts) VALUES ('optimize')");
        }
        setVaultBundleLocked(bundle, projectId);
    });
}

void KnowledgeBaseStore::scrubMainFile() {
    // secure_delete zeroed the freed cells; VACUUM rewrites every page and drops the
    // free ones, and the truncating checkpoints empty the log around it.
    rollbackQuietly("PRAGMA wal_checkpoint(TRUNCATE);");
    try {
        // VACUUM builds its copy where temp_store says; in memory that is a copy of the
        // whole main file, so it goes to a temporary file for this one statement.
        exec("PRAGMA temp_store = FILE;");
        exec("VACUUM;");
        exec("PRAGMA temp_store = MEMORY;");
    } catch (const KBStoreError& e) {
        rollbackQuietly("PRAGMA temp_store = MEMORY;");
        // The move itself is committed; the caller cannot undo it, so it is not failed.
        mutex_.log("VAULT", std::string("main database not compacted after the move: ") + e.what());
    }
    rollbackQuietly("PRAGMA wal_checkpoint(TRUNCATE);");
}

void KnowledgeBaseStore::takeOverRequestLogLocked(const std::string& projectId, const SymmetricKey& key) {
    try {
        onMain([&] {
            {
                auto st = prepare("SELECT 1 FROM api_requests WHERE project_id = ? LIMIT 1");
                st.bind(1, projectId);
                if (!st.step()) return;
            }
            bool secureDelete = false;
            {
                auto st = prepare("PRAGMA secure_delete");
                secureDelete = st.step() && st.int64(0) != 0;
            }
            attachVaultFile(projectId, key, "vaultcopy");
            try {
                // A row the vault already has is its newer state.
                inTransaction([&] {
                    auto copy = prepare("INSERT OR IGNORE INTO vaultcopy.api_requests (" +
                                        copiedColumns("api_requests", "main", "vaultcopy") + ") SELECT " +
                                        copiedColumns("api_requests", "main", "vaultcopy") +
                                        " FROM main.api_requests WHERE project_id = ?");
                    copy.bind(1, projectId);
                    stepDone(copy);
                });
                exec("PRAGMA secure_delete = ON;");
                inTransaction([&] {
                    auto drop = prepare(
                        "DELETE FROM main.api_requests WHERE project_id = ? AND id IN (SELECT id FROM "
                        "vaultcopy.api_requests)");
                    drop.bind(1, projectId);
                    stepDone(drop);
                });
            } catch (...) {
                if (!secureDelete) rollbackQuietly("PRAGMA secure_delete = OFF;");
                rollbackQuietly("DETACH DATABASE vaultcopy");
                throw;
            }
            rollbackQuietly("DETACH DATABASE vaultcopy");
            scrubMainFile();
            if (!secureDelete) rollbackQuietly("PRAGMA secure_delete = OFF;");
            mutex_.log("VAULT", "request log of " + projectId + " moved into its own file");
        });
    } catch (const std::exception& e) {
        mutex_.log("VAULT", std::string("request log of ") + projectId + " not moved: " + e.what());
    }
}

void KnowledgeBaseStore::encryptProjectData(const std::string& projectId, const VaultKeyBundle& bundle,
                                            const SymmetricKey& dek) {
    std::lock_guard lock(mutex_);
    openIfNeededLocked();
    if (vaultProjectIds_.count(projectId)) return;
    removeVaultDatabaseFileLocked(projectId);  // left from an earlier attempt
    try {
        openVaultDatabaseLocked(projectId, dek, true);
    } catch (...) {
        removeVaultDatabaseFileLocked(projectId);
        throw;
    }
    const std::int64_t total = onMain([&] {
        try {
            attachVaultFile(projectId, dek, "vaultcopy");
        } catch (...) {
            removeVaultDatabaseFileLocked(projectId);
            throw;
        }
        std::int64_t copied = 0;
        try {
            inTransaction([&] {
                copied = copyProjectRows(projectId, "main", "vaultcopy");
                copied += copyKeywordIndex(projectId, "main", "vaultcopy");
            });
        } catch (...) {
            rollbackQuietly("DETACH DATABASE vaultcopy");
            removeVaultDatabaseFileLocked(projectId);
            throw;
        }
        rollbackQuietly("DETACH DATABASE vaultcopy");

        bool secureDelete = false;
        {
            auto st = prepare("PRAGMA secure_delete");
            secureDelete = st.step() && st.int64(0) != 0;
        }
        exec("PRAGMA secure_delete = ON;");
        try {
            removeMovedRowsFromMain(projectId, bundle);
        } catch (...) {
            vaultProjectIds_.erase(projectId);
            if (!secureDelete) rollbackQuietly("PRAGMA secure_delete = OFF;");
            removeVaultDatabaseFileLocked(projectId);
            throw;
        }
        scrubMainFile();
        if (!secureDelete) rollbackQuietly("PRAGMA secure_delete = OFF;");
        return copied;
    });
    embeddingCache_.reset();
    mutex_.log("VAULT", "project " + projectId + " encrypted: " + std::to_string(total) + " rows in its own file");
}

void KnowledgeBaseStore::decryptProjectData(const std::string& projectId, const SymmetricKey& dek) {
    std::lock_guard lock(mutex_);
    openIfNeededLocked();
    if (!vaultProjectIds_.count(projectId)) return;
    // Fails for a missing file: the rows would otherwise be given up for an empty vault.
    openVaultDatabaseLocked(projectId, dek, false);
    const std::int64_t total = onMain([&] {
        attachVaultFile(projectId, dek, "vaultcopy");
        std::int64_t copied = 0;
        try {
            inTransaction([&] {
                copied = copyProjectRows(projectId, "vaultcopy", "main");
                copied += copyKeywordIndex(projectId, "vaultcopy", "main");
                setVaultBundleLocked(std::nullopt, projectId);
            });
        } catch (...) {
            vaultProjectIds_.insert(projectId);
            rollbackQuietly("DETACH DATABASE vaultcopy");
            throw;
        }
        rollbackQuietly("DETACH DATABASE vaultcopy");
        return copied;
    });
    removeVaultDatabaseFileLocked(projectId);
    embeddingCache_.reset();
    mutex_.log("VAULT",
               "project " + projectId + " decrypted: " + std::to_string(total) + " rows back in the main database");
}

}  // namespace kelvane
