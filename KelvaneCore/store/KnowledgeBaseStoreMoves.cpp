// Moving a document or a folder into another store. Inside the main database a move
// only re-labels rows; into, out of or between vault stores the document's rows are
// copied through ATTACH into the other file and deleted at the source, in one
// transaction. Field values travel by field name, since definitions belong to a store.
#include "KelvaneCore/store/KnowledgeBaseStore.h"

#include "KelvaneCore/services/CoreServices.h"

#include <sqlite3.h>
#include <unicode/uchar.h>
#include <unicode/unistr.h>

#include <algorithm>

namespace kelvane {
namespace {

// Compares by ICU's full case folding over Unicode text, not byte by byte or for ASCII letters
// alone: "STRASSE" and "Straße" count as the same name. Nothing is trimmed, so a trailing blank
// makes two names differ.
bool sameNameIgnoringCase(const std::string& a, const std::string& b) {
    return icu::UnicodeString::fromUTF8(a).caseCompare(icu::UnicodeString::fromUTF8(b), U_FOLD_CASE_DEFAULT) == 0;
}

// Builds the error and leaves the throwing to the caller, so a refused move reads the same
// wherever it is noticed.
KBStoreError lockedForMove(const std::string& projectId) {
    return KBStoreError::sqlError("move between projects: vault " + projectId + " is locked");
}

}  // namespace

// Gives the tables of one document with the filter that picks its rows in the source schema. The
// order matters: tags come before the links to them, the document before its dependent rows,
// versions before their chunks. Field values are not in the list because their definition ids
// differ between stores; carryFieldValues translates those.
std::vector<std::pair<std::string, std::string>> KnowledgeBaseStore::documentTables(const std::string& from,
                                                                                    const std::string& to) {
    std::vector<std::pair<std::string, std::string>> list;
    // A vault file needs the tags themselves, since its links refer to tags of its own database.
    // Towards main none are copied: the tags already there decide which links survive.
    if (to != "main")
        list.emplace_back("tags", "id IN (SELECT tag_id FROM " + from + ".document_tags WHERE doc_id = ?1)");
    list.emplace_back("kb_documents", "id = ?1");
    for (const char* table :
         {"kb_chunks", "document_notes", "kb_document_rows", "document_annotations", "document_deadlines"})
        list.emplace_back(table, "doc_id = ?1");
    // With links to t1 and t2 and only t1 present in main, one link is copied. The row count in
    // moveDocumentAcrossVaults uses this same filter, so it expects one row as well and the
    // dropped link is no error.
    list.emplace_back("document_tags",
                      std::string("doc_id = ?1") + (to == "main" ? " AND tag_id IN (SELECT id FROM main.tags)" : ""));
    list.emplace_back("kb_document_versions", "doc_id = ?1");
    list.emplace_back("kb_version_chunks",
                      "version_id IN (SELECT id FROM " + from + ".kb_document_versions WHERE doc_id = ?1)");
    return list;
}

std::optional<std::string> KnowledgeBaseStore::folderProject(const std::string& folderId) {
    auto st = prepare("SELECT project_id FROM kb_folders WHERE id = ?");
    st.bind(1, folderId);
    if (!st.step()) return std::nullopt;
    return st.text(0);
}

// Translates the document's values into pairs of target field id and value, creating definitions
// the target lacks. It does not write the values: the caller does that once the document belongs
// to its new store. A matching target field keeps its own type, and the value passes over
// unchanged.
std::vector<std::pair<std::string, std::string>> KnowledgeBaseStore::carryFieldValues(const std::string& docId,
                                                                                      const std::string& from,
                                                                                      const std::string& to) {
    const auto sourceDefs = listFieldDefsLocked(from);
    auto targetDefs = listFieldDefsLocked(to);
    // Kept non-const because the lookup below uses operator[], which adds an empty entry for a
    // document without values; the loop then simply does not run.
    auto allValues = fieldValuesByDocumentLocked(from);
    std::vector<std::pair<std::string, std::string>> mapped;
    for (const auto& [fieldId, value] : allValues[docId]) {
        // Named again for the lambda: clang before 16 cannot capture a structured binding.
        auto source =
            std::find_if(sourceDefs.begin(), sourceDefs.end(), [&id = fieldId](auto& d) { return d.id == id; });
        // A value whose definition is not in the source store has no name to match by, so it is
        // left behind.
        if (source == sourceDefs.end()) continue;
        auto target = std::find_if(targetDefs.begin(), targetDefs.end(),
                                   [&](auto& d) { return sameNameIgnoringCase(d.name, source->name); });
        if (target != targetDefs.end()) {
            mapped.emplace_back(target->id, value);
            continue;
        }
        // A new field goes behind the existing ones: positions 0, 1 and 4 give 5, and the next new
        // field gets 6. A store without fields starts at 0.
        std::int64_t position = 0;
        if (!targetDefs.empty()) {
            position = 1 + std::max_element(targetDefs.begin(), targetDefs.end(), [](auto& a, auto& b) {
                               return a.position < b.position;
                           })->position;
        }
        KBFieldDef def{makeUUID(), to, source->name, source->type, position};
        upsertFieldDefLocked(def);
        // Added to the local list too, so a later value with the same name in another letter case
        // finds this definition instead of creating a second, and the next position counts on from
        // it.
        targetDefs.push_back(def);
        mapped.emplace_back(def.id, value);
    }
    return mapped;
}

void KnowledgeBaseStore::moveDocument(const std::string& id, const std::string& toProject,
                                      const std::optional<std::string>& folderId, const VaultKeys& keys) {
    std::lock_guard lock(mutex_);
    openIfNeededLocked();
    moveDocumentLocked(id, toProject, folderId, keys);
}

// Without keys, a move that touches a vault store ends in the locked error, even one between two
// folders of the same vault.
void KnowledgeBaseStore::moveDocument(const std::string& id, const std::string& toProject,
                                      const std::optional<std::string>& folderId) {
    moveDocument(id, toProject, folderId, VaultKeys{});
}

// Chooses between three ways: a folder change within the store, a copy between database files when
// a vault takes part, or re-labelling inside main. The caller holds the lock and has opened the
// database; moveFolder calls this from within its own savepoint. An unknown document is passed
// over without an error.
void KnowledgeBaseStore::moveDocumentLocked(const std::string& id, const std::string& toProject,
                                            const std::optional<std::string>& folderId, const VaultKeys& keys) {
    auto info = documentInfoLocked(id);
    if (!info) return;
    // Refused before anything changes: a document must never end up in a store or a
    // folder that does not exist.
    auto target = projectLocked(toProject);
    if (!target) throw KBStoreError::rowNotFound("the target store");
    auto source = projectLocked(info->projectId);
    const bool herkunftTresor = source && vaultProjectIds_.count(source->id);
    const bool zielTresor = vaultProjectIds_.count(toProject) > 0;
    // An open handle alone is not enough: the copy attaches the vault file to the main connection
    // a second time, and that needs the key.
    for (const auto& [side, isVault] : {std::pair{info->projectId, herkunftTresor}, std::pair{toProject, zielTresor}})
        if (isVault && (!vaultHandles_.count(side) || !keys.count(side))) throw lockedForMove(side);
    // The folder must already belong to the target store. moveFolder therefore re-labels its
    // folders before it moves their documents. No folder id means the document lies in no folder.
    if (folderId) {
        const auto folders = listFoldersLocked(toProject);
        if (std::none_of(folders.begin(), folders.end(), [&](auto& f) { return f.id == *folderId; }))
            throw KBStoreError::rowNotFound("the target folder");
    }
    // Within one store the field definitions stay the same, so neither values nor other tables
    // need touching.
    if (info->projectId == toProject) {
        byDocument(id, [&] {
            auto st = prepare("UPDATE kb_documents SET folder_id = ? WHERE id = ?");
            st.bindAll(folderId, id);
            stepDone(st);
        });
        return;
    }
    if (herkunftTresor || zielTresor) {
        moveDocumentAcrossVaults(id, info->projectId, toProject, folderId, herkunftTresor, zielTresor, keys);
        return;
    }
    onMain([&] {
        // Re-labelling and the values as one unit: a failure leaves the document where it was.
        inSavepoint([&] {
            // Must come first: it reads the old values, which the DELETE below removes, and it
            // looks them up under the old store.
            const auto mapped = carryFieldValues(id, info->projectId, toProject);
            auto relabel = prepare("UPDATE kb_documents SET project_id = ?, folder_id = ? WHERE id = ?");
            relabel.bindAll(toProject, folderId, id);
            stepDone(relabel);
            auto clear = prepare("DELETE FROM kb_document_fields WHERE doc_id = ?");
            clear.bind(1, id);
            stepDone(clear);
            // The ids are those of the target store's definitions, so these writes have to follow
            // both the re-labelling and the clearing.
            for (const auto& [fieldId, value] : mapped) setFieldValueLocked(id, toProject, fieldId, value);
        });
    });
    embeddingCache_.reset();
}

// Copies the document's rows over the main connection, with the vault files attached under fixed
// schema names, then deletes them at the source. Whatever fails between BEGIN and COMMIT is rolled
// back, the files are detached and the error goes on to the caller.
void KnowledgeBaseStore::moveDocumentAcrossVaults(const std::string& id, const std::string& from, const std::string& to,
                                                  const std::optional<std::string>& folderId, bool herkunftTresor,
                                                  bool zielTresor, const VaultKeys& keys) {
    // The key lookups below use at(), which would throw a plain out_of_range for a missing key;
    // this check gives the store's own error instead.
    if (herkunftTresor && (!vaultHandles_.count(from) || !keys.count(from))) throw lockedForMove(from);
    if (zielTresor && (!vaultHandles_.count(to) || !keys.count(to))) throw lockedForMove(to);
    // Read before the copy, because the source document is gone after the commit.
    const auto mapped = carryFieldValues(id, from, to);
    const std::string source = herkunftTresor ? "umzugvon" : "main";
    const std::string target = zielTresor ? "umzugnach" : "main";
    onMain([&] {
        // Errors are swallowed because this runs while another error may be on its way to the
        // caller, and an exception leaving a noexcept lambda would end the program.
        auto detach = [&](const std::string& schema) noexcept {
            try {
                exec("DETACH DATABASE " + schema);
            } catch (...) {
            }
        };
        auto detachBoth = [&]() noexcept {
            if (zielTresor) detach(target);
            if (herkunftTresor) detach(source);
        };
        if (herkunftTresor) attachVaultFile(from, keys.at(from), source);
        if (zielTresor) {
            try {
                attachVaultFile(to, keys.at(to), target);
            } catch (...) {
                // The first file is already attached here; left so, its schema name would be taken
                // at the next move.
                if (herkunftTresor) detach(source);
                throw;
            }
        }
        try {
            // Begun after the attaching and ended before the detaching, since SQLite refuses
            // DETACH inside a transaction.
            exec("BEGIN");
        } catch (...) {
            detachBoth();
            throw;
        }
        try {
            for (const auto& [table, filter] : documentTables(source, target)) {
                // The same column list stands on both sides of the INSERT, so values are matched
                // by name and the two files may order their columns differently.
                const std::string columns = copiedColumns(table, source, target);
                // The target may already hold some of the tags, and those are kept as they are. In
                // the other tables a clash of keys is an error and stops the move.
                auto insert = prepare(std::string("INSERT ") + (table == "tags" ? "OR IGNORE " : "") + "INTO " +
                                      target + "." + table + " (" + columns + ") SELECT " + columns + " FROM " +
                                      source + "." + table + " WHERE " + filter);
                insert.bind(1, id);
                stepDone(insert);
                // Ignored tags make the count fall short without anything being lost: of three
                // tags with one already present, two are inserted.
                if (table == "tags") continue;
                // Read straight after the insert, since the next writing statement on this
                // connection replaces the number. The source rows are deleted further down, so a
                // copy of 11 out of 12 chunks must stop the move here.
                const std::int64_t changed = sqlite3_changes64(handle());
                auto count = prepare("SELECT count(*) FROM " + source + "." + table + " WHERE " + filter);
                count.bind(1, id);
                const std::int64_t expected = count.step() ? count.int64(0) : -1;
                if (changed != expected)
                    throw KBStoreError::sqlError("vault move: " + table + " copied " + std::to_string(changed) +
                                                 " of " + std::to_string(expected) + " rows");
            }
            // The keyword index is tied to the chunks by rowid alone, so the rowid is copied
            // explicitly and must equal the chunk id in the target.
            auto keywords =
                prepare("INSERT INTO " + target + ".kb_fts (rowid, title, text) SELECT rowid, title, text FROM " +
                        source + ".kb_fts WHERE rowid IN (SELECT id FROM " + source + ".kb_chunks WHERE doc_id = ?)");
            keywords.bind(1, id);
            stepDone(keywords);
            // Rows from a source still in an older keyword form are formed again here. This reads
            // chunk text and file name from the target, so it has to follow both copies.
            formCopiedKeywordRows(source, target, "SELECT id FROM " + target + ".kb_chunks WHERE doc_id = ?", id);
            // The copied row still carries the store and folder of its source.
            auto relabel = prepare("UPDATE " + target + ".kb_documents SET project_id = ?, folder_id = ? WHERE id = ?");
            relabel.bindAll(to, folderId, id);
            stepDone(relabel);
            // The keyword rows are found through kb_chunks, so they go before the document row
            // does.
            for (const std::string& sql : {"DELETE FROM " + target + ".kb_document_fields WHERE doc_id = ?",
                                           "DELETE FROM " + source + ".kb_fts WHERE rowid IN (SELECT id FROM " +
                                               source + ".kb_chunks WHERE doc_id = ?)",
                                           "DELETE FROM " + source + ".kb_documents WHERE id = ?"}) {
                auto st = prepare(sql);
                st.bind(1, id);
                stepDone(st);
            }
            exec("COMMIT");
        } catch (...) {
            // The rollback comes first, because the files cannot be detached while the transaction
            // is open.
            rollbackQuietly("ROLLBACK");
            detachBoth();
            throw;
        }
        detachBoth();
        // TRUNCATE brings the write-ahead log into the database file and cuts the log to zero
        // length, so the moved document's rows do not linger in main's log. The move is already
        // committed, so a failure here does not undo or report anything.
        if (!herkunftTresor) {
            try {
                exec("PRAGMA wal_checkpoint(TRUNCATE);");
            } catch (const KBStoreError&) {
            }
        }
    });
    embeddingCache_.reset();
    for (const auto& [fieldId, value] : mapped) setFieldValueLocked(id, to, fieldId, value);
    mutex_.log("VAULT", "document " + id + " moved " + (herkunftTresor ? "out of vault" : "from main") + " to " +
                            (zielTresor ? "vault" : "main"));
}

// Moves a folder with its subfolders and their documents between two stores of the main database.
// An unknown folder or an unchanged store ends the call silently; a missing target or a vault on
// either side throws before anything is written.
void KnowledgeBaseStore::moveFolder(const std::string& id, const std::string& toProject,
                                    const std::optional<std::string>& parentId) {
    std::lock_guard lock(mutex_);
    openIfNeededLocked();
    const std::string from = onMain([&] { return folderProject(id); }).value_or("");
    const auto folders = listFoldersLocked(from);
    if (std::none_of(folders.begin(), folders.end(), [&](auto& f) { return f.id == id; })) return;
    if (from == toProject) return;
    if (!projectLocked(toProject)) throw KBStoreError::rowNotFound("the target store");
    if (vaultProjectIds_.count(from) || vaultProjectIds_.count(toProject))
        throw KBStoreError::sqlError("move between projects: vaults keep their rows in their own encrypted file");
    if (parentId) {
        const auto targetFolders = listFoldersLocked(toProject);
        if (std::none_of(targetFolders.begin(), targetFolders.end(), [&](auto& f) { return f.id == *parentId; }))
            throw KBStoreError::rowNotFound("the target folder");
    }
    const auto moved = KBFolder::subtree(id, folders);
    const std::set<std::string> movedSet(moved.begin(), moved.end());
    onMain([&] {
        // The whole folder or nothing: no half-moved tree is left behind.
        inSavepoint([&] {
            // Taken as a list before the moves begin, since each move takes a document out of this
            // store.
            const auto docs = listDocumentsHere(from, std::nullopt);
            // Folders first, so that each document lands in a folder of its new store.
            for (const auto& folderId : moved) {
                auto st = prepare("UPDATE kb_folders SET project_id = ? WHERE id = ?");
                st.bindAll(toProject, folderId);
                stepDone(st);
            }
            // Documents outside the moved folders stay. Each moved one keeps its folder id, and
            // empty keys suffice because vaults were refused above.
            for (const auto& doc : docs)
                if (doc.folderId && movedSet.count(*doc.folderId))
                    moveDocumentLocked(doc.id, toProject, doc.folderId, VaultKeys{});
            // The top folder alone gets a new parent; the folders below it keep theirs, which
            // moved along.
            auto parent = prepare("UPDATE kb_folders SET parent_id = ? WHERE id = ?");
            parent.bindAll(parentId, id);
            stepDone(parent);
        });
    });
}

}  // namespace kelvane
