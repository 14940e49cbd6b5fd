// Bringing the keyword index of an existing database into the current keyword form
// (Stichwortform::version). Only rows holding characters of scripts written without spaces,
// or the Arabic letters and digits the form folds, change; their text is formed again from
// the section text in kb_chunks, their title from the document's file name (the title every
// writer gives), never from an index row, whose form may be either. The rewrite runs on a
// worker thread of the store, in short transactions under the store's lock, so the program
// stays usable meanwhile: rows not yet rewritten are simply not found by their words until then.
//
// Per database, kb_meta keeps "fts_form" (the form of its rows, written when the last row
// is done) and, while a pass is under way, "fts_form_cursor" (the last rowid done), so a
// pass cut short by quitting goes on where it stopped.
#include "KelvaneCore/store/KnowledgeBaseStore.h"

#include "KelvaneCore/extraction/Stichwortform.h"
#include "KelvaneCore/store/KnowledgeBaseStoreText.h"

#include <chrono>
#include <cstdio>
#include <limits>
#include <thread>

namespace kelvane {
namespace {

constexpr int batchRows = 256;
constexpr auto progressEvery = std::chrono::seconds(2);

double secondsSince(std::chrono::steady_clock::time_point start) {
    return std::chrono::duration<double>(std::chrono::steady_clock::now() - start).count();
}

// A decimal integer with an optional sign, or none.
std::optional<long long> integerOf(const std::string& value) {
    std::size_t i = (!value.empty() && (value[0] == '+' || value[0] == '-')) ? 1 : 0;
    if (i >= value.size()) return std::nullopt;
    long long n = 0;
    for (std::size_t j = i; j < value.size(); ++j) {
        if (value[j] < '0' || value[j] > '9') return std::nullopt;
        n = n > std::numeric_limits<long long>::max() / 10 ? std::numeric_limits<long long>::max()
                                                           : n * 10 + (value[j] - '0');
    }
    return value[0] == '-' ? -n : n;
}

// The plain title of a row: the document's file name without its last extension, as every
// writer forms it; a row without its document keeps its own, the earlier form taken out.
std::string titleFor(const std::string& stored, bool withoutDocument, const std::string& filename) {
    if (withoutDocument) return Stichwortform::withoutForm(stored);
    if (!Stichwortform::betrifft(stored) && !Stichwortform::betrifft(filename)) return stored;
    return storetext::titleOf(filename);
}

}  // namespace

long long KnowledgeBaseStore::keywordFormIn(const std::string& schema) {
    auto st = prepare("SELECT value FROM " + schema + ".kb_meta WHERE key = 'fts_form'");
    if (!st.step()) return 0;
    return integerOf(st.text(0)).value_or(0);
}

void KnowledgeBaseStore::stichwortformNachziehen() {
    if (keywordFormIn("main") >= Stichwortform::version) return;
    bool empty = true;
    {
        auto st = prepare("SELECT rowid FROM kb_fts LIMIT 1");
        empty = !st.step();
    }
    if (empty) {
        exec("INSERT OR REPLACE INTO kb_meta (key, value) VALUES ('fts_form', '" +
             std::to_string(Stichwortform::version) + "')");
        return;
    }
    const Connection here = activeVaultId_ ? Connection::vault(*activeVaultId_) : Connection::main();
    keywordFormPasses_[here] = KeywordFormPass{};
    if (!keywordFormWorker_.joinable())
        keywordFormWorker_ = std::thread([this] { keywordFormWorker(); });
    else
        keywordFormWake_.notify_all();
}

bool KnowledgeBaseStore::keywordFormPending() {
    std::lock_guard lock(mutex_);
    return !keywordFormPasses_.empty();
}

void KnowledgeBaseStore::stopKeywordFormWorker() noexcept {
    {
        std::lock_guard lock(mutex_);
        keywordFormStop_ = true;
    }
    keywordFormWake_.notify_all();
    if (keywordFormWorker_.joinable()) keywordFormWorker_.join();
}

void KnowledgeBaseStore::keywordFormWorker() {
    std::unique_lock lock(mutex_);
    while (!keywordFormStop_) {
        if (keywordFormPasses_.empty()) {
            keywordFormWake_.wait(lock);
            continue;
        }
        auto pass = keywordFormPasses_.begin();
        const Connection connection = pass->first;
        bool finished = true;
        try {
            const bool open =
                connection.isMain() ? static_cast<bool>(db_) : vaultHandles_.count(*connection.vaultId) > 0;
            // A database closed meanwhile keeps its cursor and goes on when it is opened again.
            if (open) finished = on(connection, [&] { return keywordFormBatch(pass->second); });
        } catch (const std::exception& e) {
            mutex_.log("FTS FORM", std::string("re-indexing stopped, tried again at the next start: ") + e.what());
        }
        if (finished) keywordFormPasses_.erase(connection);
        // Other operations get the lock between two batches.
        lock.unlock();
        std::this_thread::sleep_for(std::chrono::milliseconds(2));
        lock.lock();
    }
}

bool KnowledgeBaseStore::keywordFormBatch(KeywordFormPass& pass) {
    if (!pass.started) {
        pass.started = true;
        pass.start = pass.logged = std::chrono::steady_clock::now();
        {
            auto st = prepare("SELECT rowid FROM kb_fts ORDER BY rowid DESC LIMIT 1");
            pass.last = st.step() ? st.int64(0) : std::numeric_limits<std::int64_t>::min();
        }
        {
            auto st = prepare("SELECT value FROM kb_meta WHERE key = 'fts_form_cursor'");
            pass.cursor = st.step() ? integerOf(st.text(0)).value_or(std::numeric_limits<std::int64_t>::min())
                                    : std::numeric_limits<std::int64_t>::min();
        }
        {
            auto st = prepare("SELECT count(*) FROM kb_chunks");
            pass.total = st.step() ? st.int64(0) : 0;
        }
        mutex_.log("FTS FORM", "re-indexing sections in scripts without spaces in the background, " +
                                   std::to_string(pass.total) + " sections to look at");
    }
    struct Row {
        std::int64_t id;
        std::string title, text;
    };
    std::vector<Row> changed;
    std::int64_t lastSeen = pass.cursor;
    int seen = 0;
    {
        auto st = prepare(
            "SELECT f.rowid, f.title, f.text, c.text, c.id IS NULL, d.filename\nFROM kb_fts f\nLEFT JOIN kb_chunks c "
            "ON c.id = f.rowid\nLEFT JOIN kb_documents d ON d.id = c.doc_id\nWHERE f.rowid > ? AND f.rowid <= "
            "?\nORDER BY f.rowid\nLIMIT " +
            std::to_string(batchRows));
        st.bindAll(pass.cursor, pass.last);
        while (st.step()) {
            ++seen;
            lastSeen = st.int64(0);
            const std::string title = st.text(1), indexed = st.text(2);
            // The section's own text; a row without its section keeps what it holds.
            const std::string text = st.int64(4) != 0 ? Stichwortform::withoutForm(indexed) : st.text(3);
            if (!Stichwortform::betrifft(title) && !Stichwortform::betrifft(text) &&
                !Stichwortform::betrifft(indexed) && !Stichwortform::folds(title) && !Stichwortform::folds(text))
                continue;
            Row row{lastSeen, Stichwortform::fuerIndex(titleFor(title, st.isNull(5), st.text(5))),
                    Stichwortform::fuerIndex(text)};
            if (row.title != title || row.text != indexed) changed.push_back(std::move(row));
        }
    }
    if (seen == 0) {
        inTransaction([&] {
            exec("INSERT OR REPLACE INTO kb_meta (key, value) VALUES ('fts_form', '" +
                 std::to_string(Stichwortform::version) + "')");
            exec("DELETE FROM kb_meta WHERE key = 'fts_form_cursor'");
        });
        char text[160];
        std::snprintf(text, sizeof text, "%lld chunks in scripts without spaces re-indexed in %.2fs",
                      static_cast<long long>(pass.rewritten), secondsSince(pass.start));
        mutex_.log("FTS FORM", text);
        return true;
    }
    inTransaction([&] {
        auto update = prepare("UPDATE kb_fts SET title = ?, text = ? WHERE rowid = ?");
        for (const auto& row : changed) {
            update.reset();
            update.bindAll(row.title, row.text, row.id);
            stepDone(update);
        }
        auto cursor = prepare("INSERT OR REPLACE INTO kb_meta (key, value) VALUES ('fts_form_cursor', ?)");
        cursor.bind(1, std::to_string(lastSeen));
        stepDone(cursor);
    });
    pass.cursor = lastSeen;
    pass.seen += seen;
    pass.rewritten += static_cast<std::int64_t>(changed.size());
    if (std::chrono::steady_clock::now() - pass.logged >= progressEvery) {
        pass.logged = std::chrono::steady_clock::now();
        mutex_.log("FTS FORM", std::to_string(pass.seen) + " of " + std::to_string(pass.total) +
                                   " sections looked at, " + std::to_string(pass.rewritten) + " re-indexed");
    }
    return false;
}

void KnowledgeBaseStore::formCopiedKeywordRows(const std::string& source, const std::string& target,
                                               const std::string& chunkCondition, const std::string& value) {
    if (keywordFormIn(source) >= Stichwortform::version) return;
    struct Row {
        std::int64_t id;
        std::string title, text;
    };
    std::vector<Row> rows;
    {
        auto st = prepare("SELECT f.rowid, f.title, c.text, d.filename FROM " + target + ".kb_fts f JOIN " + target +
                          ".kb_chunks c ON c.id = f.rowid LEFT JOIN " + target +
                          ".kb_documents d ON d.id = c.doc_id WHERE f.rowid IN (" + chunkCondition + ")");
        st.bind(1, value);
        while (st.step()) {
            const std::string title = st.text(1), text = st.text(2);
            if (Stichwortform::betrifft(title) || Stichwortform::betrifft(text) || Stichwortform::folds(title) ||
                Stichwortform::folds(text))
                rows.push_back({st.int64(0), Stichwortform::fuerIndex(titleFor(title, st.isNull(3), st.text(3))),
                                Stichwortform::fuerIndex(text)});
        }
    }
    auto update = prepare("UPDATE " + target + ".kb_fts SET title = ?, text = ? WHERE rowid = ?");
    for (const auto& row : rows) {
        update.reset();
        update.bindAll(row.title, row.text, row.id);
        stepDone(update);
    }
}

}  // namespace kelvane
