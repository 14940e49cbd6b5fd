// Counting queries over every open database, and the one-time re-reading of documents
// written mainly in scripts that need their own keyword form. Counting never fails an
// operation: a count that cannot be taken is 0.
#include "KelvaneCore/store/KnowledgeBaseStore.h"

#include "KelvaneCore/extraction/Textschrift.h"

#include <sqlite3.h>

#include <filesystem>

namespace fs = std::filesystem;

namespace kelvane {
namespace {

// The error_code overload doesn't throw, so a file that is missing or can't be read counts as 0
// bytes.
std::int64_t fileSizeOrZero(const fs::path& file) {
    std::error_code ec;
    auto size = fs::file_size(file, ec);
    return ec ? 0 : static_cast<std::int64_t>(size);
}

// SQLite keeps recent writes in "-wal" and their shared index in "-shm" while a database is in WAL
// mode. Either may be absent and then adds 0: a 4096-byte database with only a 32768-byte "-shm"
// gives 36864.
std::int64_t sizeWithCompanions(const std::string& path) {
    return fileSizeOrZero(path) + fileSizeOrZero(path + "-wal") + fileSizeOrZero(path + "-shm");
}

}  // namespace

// Runs one parameterless query on each open connection and adds up the first column of its first
// row. A connection that throws KBStoreError adds nothing and the rest still count. The caller
// must already hold mutex_.
std::int64_t KnowledgeBaseStore::sumOverConnections(const std::string& sql) {
    std::int64_t total = 0;
    for (const auto& connection : openConnectionsLocked()) {
        try {
            total += on(connection, [&]() -> std::int64_t {
                auto st = prepare(sql);
                return st.step() ? st.int64(0) : 0;
            });
        } catch (const KBStoreError&) {
        }
    }
    return total;
}

// Takes the per-store rows from the main database first, then replaces the figures of stores whose
// vault is open, and last adds up sizes and totals over the open connections.
KnowledgeBaseStore::Statistics KnowledgeBaseStore::statistics() {
    std::lock_guard lock(mutex_);
    openIfNeededLocked();
    Statistics stats;
    stats.perProject = onMain([&] {
        // The columns are read by position into ProjectStats below, so the select list and the
        // push_back must change together.
        auto st = prepare(
            "SELECT p.id, p.name, "
            "(SELECT count(*) FROM kb_documents d WHERE d.project_id = p.id AND d.source_type = 'document'), "
            "(SELECT count(*) FROM kb_documents d WHERE d.project_id = p.id AND d.source_type = 'qa'), "
            "(SELECT coalesce(sum(d.chunk_count), 0) FROM kb_documents d WHERE d.project_id = p.id), "
            "(SELECT count(*) FROM chat_sessions s WHERE s.project_id = p.id) "
            "FROM projects p ORDER BY p.created_at");
        std::vector<Statistics::ProjectStats> list;
        while (st.step()) list.push_back({st.text(0), st.text(1), st.int64(2), st.int64(3), st.int64(4), st.int64(5)});
        return list;
    });
    // Names no connection itself: it queries whichever one the surrounding on() has selected.
    auto count = [&](const char* sql) -> std::int64_t {
        try {
            auto st = prepare(sql);
            return st.step() ? st.int64(0) : 0;
        } catch (const KBStoreError&) {
            return 0;
        }
    };
    for (auto& p : stats.perProject) {
        // A store without an open vault handle keeps the figures read from the main database.
        if (!vaultHandles_.count(p.id)) continue;
        // A vault database holds exactly one store.
        on(Connection::vault(p.id), [&] {
            p.documents = count("SELECT count(*) FROM kb_documents WHERE source_type = 'document'");
            p.qaPairs = count("SELECT count(*) FROM kb_documents WHERE source_type = 'qa'");
            p.chunks = count("SELECT coalesce(sum(chunk_count), 0) FROM kb_documents");
            p.chats = count("SELECT count(*) FROM chat_sessions");
        });
    }

    // SQLite gives a null or empty name for an in-memory or temporary database, which has no file
    // to measure.
    if (const char* mainFile = sqlite3_db_filename(db_.get(), "main"); mainFile && *mainFile)
        stats.databaseBytes += sizeWithCompanions(mainFile);
    for (const auto& entry : vaultHandles_)
        stats.databaseBytes += sizeWithCompanions((dataFolder() / "vaults" / (entry.first + ".sqlite")).string());

    // The first connection with a positive dimension decides. With sections of dimension 0, 0 and
    // 768 the query skips the zeros and gives 768; a connection holding only zeros gives 0 and the
    // next one is asked.
    for (const auto& connection : openConnectionsLocked()) {
        std::int64_t dim = 0;
        try {
            // Keyword-only sections are stored with dimension 0 and may come first.
            dim = on(connection, [&] {
                return count("SELECT embedding_dim FROM kb_chunks WHERE embedding_dim > 0 ORDER BY id LIMIT 1");
            });
        } catch (const KBStoreError&) {
        }
        if (dim != 0) {
            stats.embeddingDimensions = dim;
            break;
        }
    }

    stats.totalDocuments = sumOverConnections("SELECT count(*) FROM kb_documents WHERE source_type = 'document'");
    stats.totalQAPairs = sumOverConnections("SELECT count(*) FROM kb_documents WHERE source_type = 'qa'");
    // The same figure as each store's: the sections of its documents, not their side sections
    // (metadata, notes, field values), so the total is the sum of the stores.
    stats.totalChunks = sumOverConnections("SELECT coalesce(sum(chunk_count), 0) FROM kb_documents");
    // SQLite's length() counts characters of text, not bytes. Every row of kb_chunks is included
    // here, side sections too, unlike in totalChunks. Over no rows sum() is NULL, which coalesce
    // turns into 0.
    stats.totalTextCharacters = sumOverConnections("SELECT coalesce(sum(length(text)), 0) FROM kb_chunks");
    stats.totalSessions = sumOverConnections("SELECT count(*) FROM chat_sessions");
    stats.totalMessages = sumOverConnections("SELECT count(*) FROM chat_messages");
    return stats;
}

KnowledgeBaseStore::ProjectDetailStats KnowledgeBaseStore::projectStatistics(const std::string& projectId) {
    std::lock_guard lock(mutex_);
    openIfNeededLocked();
    ProjectDetailStats stats;
    // A vault store that isn't open can't be counted, so it returns the default figures before any
    // query runs.
    if (vaultProjectIds_.count(projectId) && !vaultHandles_.count(projectId)) return stats;
    writeProject(projectId, [&] {
        // Binds the store's id as parameter 1, so each query passed in needs exactly one
        // placeholder. A failed query gives 0 without stopping the others.
        auto count = [&](const char* sql) -> std::int64_t {
            try {
                auto st = prepare(sql);
                st.bind(1, projectId);
                return st.step() ? st.int64(0) : 0;
            } catch (const KBStoreError&) {
                return 0;
            }
        };
        stats.documents = count("SELECT count(*) FROM kb_documents WHERE project_id = ? AND source_type = 'document'");
        stats.qaPairs = count("SELECT count(*) FROM kb_documents WHERE project_id = ? AND source_type = 'qa'");
        stats.chunks = count("SELECT coalesce(sum(chunk_count), 0) FROM kb_documents WHERE project_id = ?");
        stats.textCharacters = count(
            "SELECT coalesce(sum(length(c.text)), 0) FROM kb_chunks c JOIN kb_documents d ON d.id = c.doc_id WHERE "
            "d.project_id = ?");
        stats.chats = count("SELECT count(*) FROM chat_sessions WHERE project_id = ?");
        // Messages are matched to the store through their session.
        stats.messages = count(
            "SELECT count(*) FROM chat_messages m JOIN chat_sessions s ON s.id = m.session_id WHERE s.project_id = ?");
    });
    return stats;
}

// Judges each document by the start of its text and returns the document and store ids of those
// whose detected script is neither Latin nor Cyrillic. Documents without sections never appear,
// because the join starts from kb_chunks.
std::vector<std::pair<std::string, std::string>> KnowledgeBaseStore::dokumenteInAndererSchrift() {
    std::lock_guard lock(mutex_);
    openIfNeededLocked();
    struct Sample {
        std::string projectId;
        std::string text;
        int count = 0;
    };
    std::map<std::string, Sample> samples;
    // The map sorts by id, so this list keeps the order in which documents were first met: by
    // connection, then by lowest section id.
    std::vector<std::string> order;
    for (const auto& connection : openConnectionsLocked()) {
        on(connection, [&] {
            auto st = prepare(
                "SELECT c.id, c.doc_id, d.source_type, d.filename, c.text, d.project_id, c.embedding_dim FROM "
                "kb_chunks c JOIN kb_documents d ON d.id = c.doc_id ORDER BY c.id");
            while (st.step()) {
                const std::string docId = st.text(1);
                auto [it, inserted] = samples.try_emplace(docId);
                if (inserted) {
                    it->second.projectId = st.text(5);
                    order.push_back(docId);
                }
                // Only the first three sections by id form the sample: of ten sections, the last
                // seven are read past.
                if (it->second.count < 3) {
                    it->second.text += st.text(4) + "\n";
                    ++it->second.count;
                }
            }
        });
    }
    std::vector<std::pair<std::string, std::string>> result;
    for (const auto& docId : order) {
        const Sample& sample = samples[docId];
        const Textschrift script = Textschrift::erkenne(sample.text);
        if (script != Textschrift::lateinisch && script != Textschrift::kyrillisch)
            result.emplace_back(docId, sample.projectId);
    }
    return result;
}

bool KnowledgeBaseStore::istNeuEinlesenErledigt() {
    std::lock_guard lock(mutex_);
    openIfNeededLocked();
    return onMain([&] {
        auto st = prepare("SELECT value FROM kb_meta WHERE key = 'nichtlateinisch_neu'");
        // A missing row means not done; step() must come first, as there is no text to read
        // without a row.
        return st.step() && st.text(0) == "1";
    });
}

void KnowledgeBaseStore::setzeNeuEinlesenErledigt() {
    std::lock_guard lock(mutex_);
    openIfNeededLocked();
    // Replacing lets this be called again without a key conflict. dokumenteInAndererSchrift
    // neither reads nor sets this mark, so the caller has to set it.
    onMain([&] { exec("INSERT OR REPLACE INTO kb_meta (key, value) VALUES ('nichtlateinisch_neu', '1')"); });
}

}  // namespace kelvane
