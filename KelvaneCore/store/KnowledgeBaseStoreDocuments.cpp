// Document rows, their sections (kb_chunks), keyword rows (kb_fts) and cache entries;
// the bookkeeping and detail columns of a document; the keyword index's query side.
//
// Operations given a store id run on that store's database (a locked vault fails
// writes and reads nothing); operations given a document id run on the database that
// holds the row, or on main, where a write then changes nothing.
#include "KelvaneCore/store/KnowledgeBaseStore.h"
#include "KelvaneCore/services/GivenName.h"
#include "KelvaneCore/store/KeywordRankings.h"

#include "KelvaneCore/extraction/Stichwortform.h"
#include "KelvaneCore/store/KnowledgeBaseStoreText.h"

#include <unicode/brkiter.h>
#include <unicode/uchar.h>
#include <unicode/locid.h>
#include <unicode/unistr.h>

#include <algorithm>
#include <cctype>
#include <bit>
#include <memory>
#include <unordered_map>
#include <unordered_set>
#include <nlohmann/json.hpp>

namespace kelvane {
namespace {

// Vectors are stored as little-endian 32-bit floats, whatever the processor.
Data embeddingBlob(const std::vector<float>& vector) {
    // Four bytes per value, lowest byte first: 1.0f has the bits 0x3F800000 and is stored as 00 00
    // 80 3F. An empty vector gives an empty blob, which is how a section without a vector is
    // stored.
    Data bytes(vector.size() * 4);
    for (std::size_t i = 0; i < vector.size(); ++i) {
        const auto bits = std::bit_cast<std::uint32_t>(vector[i]);
        for (int k = 0; k < 4; ++k) bytes[i * 4 + k] = static_cast<std::uint8_t>(bits >> (8 * k));
    }
    return bytes;
}

// The order of these columns is a contract: readDocument reads them by position, 0 for id up to 29
// for index_pending, and listDocumentsAfter reads 0 and 5 directly. A new column goes at the end,
// or those numbers must move with it. The text ends without a space, so whatever is appended
// begins with one.
constexpr const char* documentColumns =
    "SELECT id, project_id, filename, source_type, byte_size, added_at, embedding_model, chunk_count, content_hash, "
    "source_url, folder_id, summary, auto_attrs, file_revision, stored_name, stored_ext, doc_type, doc_kind, "
    "page_count, extracted_fields, fields_version, doc_status, creator_name, suggestion_dismissed, source_path, inode, "
    "missing_since, duplicate_of, beleg_json, index_pending FROM kb_documents";

// The documents' select with a WHERE for what is given (a store, a kind) and `more` after them.
std::string documentsWhere(const std::optional<std::string>& projectId, const std::optional<KBSourceType>& sourceType,
                           std::initializer_list<const char*> more = {}) {
    // The conditions come in a fixed order, store, kind, then `more`, and bindDocumentsWhere binds
    // in the same order. With both given the result ends in " WHERE project_id = ? AND source_type
    // = ?"; with nothing given there is no WHERE at all.
    std::vector<std::string> conditions;
    if (projectId) conditions.emplace_back("project_id = ?");
    if (sourceType) conditions.emplace_back("source_type = ?");
    for (const char* condition : more) conditions.emplace_back(condition);
    std::string sql = documentColumns;
    for (std::size_t i = 0; i < conditions.size(); ++i) sql += (i == 0 ? " WHERE " : " AND ") + conditions[i];
    return sql;
}

//! Binds what `documentsWhere` named; the index of the last bound value.
int bindDocumentsWhere(sql::Statement& st, const std::optional<std::string>& projectId,
                       const std::optional<KBSourceType>& sourceType) {
    // Counts only what was bound, so callers go on with `++index` for their own placeholders. With
    // a store but no kind it returns 1, and the next value belongs at 2.
    int index = 0;
    if (projectId) st.bind(++index, *projectId);
    if (sourceType) st.bind(++index, rawValue(*sourceType));
    return index;
}

// Turns the current row of a documentColumns select into a document. The statement must stand on a
// row, and must have been built from documentColumns, because the fields are found by position
// alone.
KBDocument readDocument(const sql::Statement& st) {
    KBDocument d;
    d.id = st.text(0);
    d.projectId = st.text(1);
    d.filename = st.text(2);
    // Any stored text other than "qa" reads as an ordinary document, so an unknown kind does not
    // fail the listing.
    d.sourceType = st.text(3) == "qa" ? KBSourceType::qa : KBSourceType::document;
    d.byteSize = st.int64(4);
    d.addedAt = dateFromSeconds(st.real(5));
    d.embeddingModel = st.text(6);
    d.chunkCount = st.int64(7);
    d.contentHash = st.optText(8);
    d.sourceURL = st.optText(9);
    d.folderId = st.optText(10);
    d.summary = st.optText(11);
    d.autoAttributes = KnowledgeBaseStore::decodeAttributes(st.optText(12));
    d.fileRevision = st.int64(13);
    d.storedName = st.optText(14);
    d.storedExt = st.optText(15);
    d.docType = st.optText(16);
    d.kind = st.optText(17);
    d.pageCount = st.optInt64(18);
    d.extractedFieldsJSON = st.optText(19);
    d.fieldsVersion = st.int64(20);
    d.status = st.optText(21);
    d.creatorName = st.optText(22);
    d.suggestionDismissed = st.int64(23) != 0;
    d.sourcePath = st.optText(24);
    d.inode = st.optInt64(25);
    // A null time means the file is not missed, so missingSince then stays unset.
    if (auto since = st.optReal(26)) d.missingSince = dateFromSeconds(*since);
    d.duplicateOf = st.optText(27);
    d.belegJSON = st.optText(28);
    d.indexPending = st.int64(29) != 0;
    return d;
}

// The keyword index's form of each section's text.
std::vector<std::string> keywordForms(const std::vector<KnowledgeBaseStore::ChunkInput>& chunks) {
    // One form for each section, in the same order. insertSectionsHere reads this list by the
    // section's index, so the two must keep the same length.
    std::vector<std::string> forms;
    forms.reserve(chunks.size());
    for (const auto& chunk : chunks) forms.push_back(Stichwortform::fuerIndex(chunk.text));
    return forms;
}

void sortNewestFirst(std::vector<KBDocument>& docs) {
    // The sort is stable: documents with the same time keep the order in which their databases
    // delivered them, so a merged listing comes out the same on repeated calls over unchanged
    // rows.
    std::stable_sort(docs.begin(), docs.end(),
                     [](const KBDocument& a, const KBDocument& b) { return a.addedAt > b.addedAt; });
}

}  // namespace

// ---- Text forms of lists ----

std::optional<std::string> KnowledgeBaseStore::encodeAttributes(const std::vector<KBAttribute>& attributes) {
    // Each attribute becomes an inner two-element list, as in [["Ort","Bonn"],["Jahr","2020"]]. No
    // attributes are stored as null rather than as "[]"; decodeAttributes reads both back as an
    // empty list.
    if (attributes.empty()) return std::nullopt;
    try {
        nlohmann::json array = nlohmann::json::array();
        for (const auto& a : attributes) array.push_back({a.name, a.value});
        return array.dump();
    } catch (const nlohmann::json::exception&) {
        return std::nullopt;  // text that is not UTF-8
    }
}

std::vector<KBAttribute> KnowledgeBaseStore::decodeAttributes(const std::optional<std::string>& text) {
    if (!text) return {};
    try {
        auto parsed = nlohmann::json::parse(*text);
        // The conversion is all or nothing: one value that is not a string, as in [["a",1]],
        // throws and the whole text reads as no attributes. A list of the wrong length is milder:
        // [["a","1"],["b"]] still gives the attribute a.
        auto lists = parsed.get<std::vector<std::vector<std::string>>>();
        std::vector<KBAttribute> out;
        for (auto& pair : lists)
            if (pair.size() == 2) out.push_back({std::move(pair[0]), std::move(pair[1])});
        return out;
    } catch (const nlohmann::json::exception&) {
        return {};
    }
}

// The inverse of splitIds for ids that are not empty and hold no newline. Empty ids are skipped
// here, so {"a", "", "b"} becomes "a\nb"; an id with a newline inside would come back as two.
std::string KnowledgeBaseStore::joinIds(const std::vector<std::string>& ids) {
    std::string out;
    for (const auto& id : ids) {
        if (id.empty()) continue;
        if (!out.empty()) out += '\n';
        out += id;
    }
    return out;
}

std::vector<std::string> KnowledgeBaseStore::splitIds(std::string_view text) {
    std::vector<std::string> out;
    std::size_t start = 0;
    // The bound is `<=` so that the loop also ends cleanly on an empty text or a trailing newline:
    // the last round finds nothing, sets `end` to the text's size and adds no id. Empty parts are
    // dropped, so "a\n\nb" gives a and b.
    while (start <= text.size()) {
        std::size_t end = text.find('\n', start);
        if (end == std::string_view::npos) end = text.size();
        if (end > start) out.emplace_back(text.substr(start, end - start));
        start = end + 1;
    }
    return out;
}

// ---- Document rows and sections ----

void KnowledgeBaseStore::addDocument(const std::string& id, const std::string& projectId, const givenname::Name& name,
                                     KBSourceType sourceType, std::int64_t byteSize, const std::string& embeddingModel,
                                     const std::optional<std::string>& contentHash,
                                     const std::optional<std::string>& sourceURL, Date addedAt, bool indexPending) {
    // Writes the bare row with a chunk_count of 0; the sections follow through insertChunks, which
    // adds to that count. With indexPending the row stays marked as unread until insertChunks or
    // setIndexFinished clears the mark.
    const std::string& filename = name.text();
    std::lock_guard lock(mutex_);
    openIfNeededLocked();
    // A store another client deleted meanwhile takes no row: the main file's statement tests
    // for the store itself, a vault's file has no store rows and is asked about first.
    const bool inMain = !vaultProjectIds_.count(projectId);
    if (!inMain && !projectLocked(projectId)) throw KBStoreError::rowNotFound("the knowledge store");
    // The insert is a SELECT with a condition, so the test for the store and the write are one
    // statement and no deletion can fall between them. If the condition fails the SELECT yields no
    // row, nothing is inserted, and the change count of 0 below becomes the error.
    writeProject(projectId, [&] {
        auto st =
            prepare(std::string("INSERT INTO kb_documents (id, project_id, filename, source_type, byte_size, "
                                "added_at, embedding_model, chunk_count, content_hash, source_url, index_pending) "
                                "SELECT ?, ?, ?, ?, ?, ?, ?, 0, ?, ?, ? WHERE ") +
                    (inMain ? storetext::storeRowPresent : "1"));
        st.bindAll(id, projectId, filename, rawValue(sourceType), byteSize, secondsSince1970(addedAt), embeddingModel,
                   contentHash, sourceURL, std::int64_t{indexPending ? 1 : 0});
        stepDone(st);
        if (changesHere() == 0) throw KBStoreError::rowNotFound("the knowledge store");
    });
}

// Writes each section and its keyword row on the current connection. It takes no lock and opens no
// transaction: the callers do both, and also keep chunk_count and the embedding cache in step.
// `keywordTexts` needs an entry for each section, while `inserted` may be empty.
void KnowledgeBaseStore::insertSectionsHere(const std::string& docId, const std::string& title,
                                            const std::vector<ChunkInput>& chunks,
                                            const std::vector<std::optional<std::string>>& headingPaths,
                                            const std::vector<std::string>& keywordTexts,
                                            const std::function<void(std::int64_t, const ChunkInput&)>& inserted) {
    auto insertChunk = prepare(
        "INSERT INTO kb_chunks (doc_id, seq, page, text, embedding, embedding_dim, heading_path) VALUES (?, ?, ?, ?, "
        "?, ?, ?)");
    auto insertKeywords = prepare("INSERT INTO kb_fts(rowid, title, text) VALUES (?, ?, ?)");
    for (std::size_t i = 0; i < chunks.size(); ++i) {
        const auto& chunk = chunks[i];
        // The list of headings may be shorter than the sections; those past its end are stored
        // with a null heading.
        std::optional<std::string> heading = i < headingPaths.size() ? headingPaths[i] : std::nullopt;
        insertChunk.reset();
        insertChunk.bindAll(docId, chunk.seq, chunk.page, chunk.text, embeddingBlob(chunk.embedding),
                            static_cast<std::int64_t>(chunk.embedding.size()), heading);
        stepDone(insertChunk);
        // The id is taken before the keyword row is written, since that insert would replace the
        // connection's last row id. The same id becomes the rowid in kb_fts, and this equality is
        // the sole link between a section and its keyword row: deletes, renames and the ranking
        // all go through it.
        const std::int64_t chunkId = lastInsertRowIdHere();
        if (inserted) inserted(chunkId, chunk);
        insertKeywords.reset();
        insertKeywords.bindAll(chunkId, title, keywordTexts[i]);
        stepDone(insertKeywords);
    }
}

// The keyword rows go first because they are found through kb_chunks; the other way round the
// subselect would come back empty and they would stay behind. chunk_count and the cache are left
// alone, so a caller has to set both right.
void KnowledgeBaseStore::dropSectionsHere(const std::string& docId) {
    // Rows below seq 0 are no sections of the content and stay.
    for (const char* sql :
         {"DELETE FROM kb_fts WHERE rowid IN (SELECT id FROM kb_chunks WHERE doc_id = ? AND seq >= 0)",
          "DELETE FROM kb_chunks WHERE doc_id = ? AND seq >= 0"}) {
        auto st = prepare(sql);
        st.bind(1, docId);
        stepDone(st);
    }
}

// `active` is stored as given, without touching other versions of the document. Callers that bring
// in a new version demote the former active row in a separate statement.
void KnowledgeBaseStore::insertVersionRowHere(const KBDocumentVersion& v, const std::string& docId, bool active) {
    auto st = prepare(
        "INSERT INTO kb_document_versions (id, doc_id, created_at, byte_size, content_hash, stored_name, stored_ext, "
        "comment, is_active) VALUES (?, ?, ?, ?, ?, ?, ?, ?, ?)");
    st.bindAll(v.id, docId, secondsSince1970(v.createdAt), v.byteSize, v.contentHash, v.storedName, v.storedExt,
               v.comment, active);
    stepDone(st);
}

// Must run before the document's sections are dropped and before its row takes the new facts: it
// copies the sections and the model, summary and attributes from what is still the outgoing state.
// Called later, it would file the new content under the old version.
void KnowledgeBaseStore::keepSectionsWithVersionHere(const std::string& docId, const std::string& versionId) {
    // Clearing first makes a repeated call replace the kept copy. Without it a version kept twice
    // would hold its sections double, and restoring it would bring back both sets.
    auto drop = prepare("DELETE FROM kb_version_chunks WHERE version_id = ?");
    drop.bind(1, versionId);
    stepDone(drop);
    auto copy = prepare(
        "INSERT INTO kb_version_chunks (version_id, seq, page, text, embedding, embedding_dim)\nSELECT ?, seq, page, "
        "text, embedding, embedding_dim FROM kb_chunks WHERE doc_id = ? AND seq >= 0 ORDER BY seq");
    copy.bindAll(versionId, docId);
    stepDone(copy);
    // snapshot_model doubles as the sign that a kept copy exists. switchActiveVersion compares it
    // with the model asked for, and uses the kept vectors only if both are the same.
    auto mark = prepare(
        "UPDATE kb_document_versions SET snapshot_model = (SELECT embedding_model FROM kb_documents WHERE id = ?1),\n "
        "   snapshot_summary = (SELECT summary FROM kb_documents WHERE id = ?1),\n    snapshot_attrs = (SELECT "
        "auto_attrs FROM kb_documents WHERE id = ?1) WHERE id = ?2");
    mark.bindAll(docId, versionId);
    stepDone(mark);
}

// Expects the document's present sections to be gone already, as it only adds. The summary and
// attributes kept with the version are erased at the end, so the caller must have read them before
// this call.
void KnowledgeBaseStore::restoreKeptSectionsHere(const std::string& docId, const std::string& versionId,
                                                 const std::string& title) {
    auto copy = prepare(
        "INSERT INTO kb_chunks (doc_id, seq, page, text, embedding, embedding_dim)\nSELECT ?, seq, page, text, "
        "embedding, embedding_dim FROM kb_version_chunks WHERE version_id = ? ORDER BY seq");
    copy.bindAll(docId, versionId);
    stepDone(copy);
    // The copied sections received new ids, and the kept copy holds no keyword forms. The rows are
    // therefore read back to learn each id, and the keyword form is made anew from the text with
    // the document's present title.
    auto read = prepare("SELECT id, text FROM kb_chunks WHERE doc_id = ? AND seq >= 0");
    read.bind(1, docId);
    auto keywords = prepare("INSERT INTO kb_fts(rowid, title, text) VALUES (?, ?, ?)");
    while (read.step()) {
        keywords.reset();
        keywords.bindAll(read.int64(0), title, Stichwortform::fuerIndex(read.text(1)));
        stepDone(keywords);
    }
    // Back with the document, the kept copy and the reading it was made under are spent.
    auto used = prepare("DELETE FROM kb_version_chunks WHERE version_id = ?");
    used.bind(1, versionId);
    stepDone(used);
    // With snapshot_model null again, versionSnapshotModel reports nothing to restore, which now
    // holds, since the kept rows were deleted just above.
    auto clear = prepare(
        "UPDATE kb_document_versions SET snapshot_model = NULL, snapshot_summary = NULL, snapshot_attrs = NULL WHERE "
        "id = ?");
    clear.bind(1, versionId);
    stepDone(clear);
}

void KnowledgeBaseStore::insertChunks(const std::string& docId, const std::string& projectId,
                                      const std::vector<ChunkInput>& chunks,
                                      const std::vector<std::optional<std::string>>& headingPaths) {
    // Made before the lock is taken, as in replaceContent: folding the text of many sections takes
    // time and needs nothing from the database.
    const std::vector<std::string> keywordTexts = keywordForms(chunks);
    std::lock_guard lock(mutex_);
    openIfNeededLocked();
    // Entries for the cache are gathered here while the transaction runs, since the ids exist only
    // once the rows are inserted, and handed over after it has ended.
    std::vector<CachedEmbedding> staged;
    writeProject(projectId, [&] {
        // The name is read from the row rather than passed in, inside the same write, so the title
        // in the keyword index and the priority in the cache follow the name stored at this
        // moment.
        std::string filename;
        {
            auto st = prepare("SELECT filename FROM kb_documents WHERE id = ?");
            st.bind(1, docId);
            if (st.step()) filename = st.text(0);
        }
        const std::string title = Stichwortform::fuerIndex(filename.empty() ? filename : storetext::titleOf(filename));
        inTransaction([&] {
            insertSectionsHere(docId, title, chunks, headingPaths, keywordTexts,
                               [&](std::int64_t chunkId, const ChunkInput& chunk) {
                                   // A section stored without a vector is found by keyword only; the cache
                                   // holds none for it, as a reload would not.
                                   if (embeddingCache_ && !chunk.embedding.empty())
                                       staged.push_back({chunkId, projectId, chunk.embedding, docId, chunk.seq,
                                                         KBSearchPriority::priority(chunk.seq, filename, chunk.text)});
                               });
            // Sections written: the row's reading has come to its end.
            auto count =
                prepare("UPDATE kb_documents SET chunk_count = chunk_count + ?, index_pending = 0 WHERE id = ?");
            // The count is added to, not set, so a document may receive its sections in several
            // calls: 40 and then 10 on a fresh row give 50. Before a new reading it must be back
            // at 0, which prepareDocumentForReindex sees to.
            count.bindAll(static_cast<std::int64_t>(chunks.size()), docId);
            stepDone(count);
        });
    });
    // Published only after the commit: a rolled-back call leaves the cache untouched.
    if (embeddingCache_)
        for (const auto& entry : staged) embeddingCache_->append(entry);
}

// Swaps a document's whole content in one transaction: optional new row, guard on the old content,
// version bookkeeping, removal of the old sections, new facts, new sections. Returns false, with
// the old sections untouched, if the row is not there or the guard finds another hash; a missing
// store or folder throws.
bool KnowledgeBaseStore::replaceContent(const std::string& id, const std::string& projectId,
                                        const ContentChange& change) {
    // The keyword forms are made before the store is held: other writers and readers go on
    // meanwhile.
    const std::vector<std::string> keywordTexts = keywordForms(change.chunks);
    const std::string title =
        Stichwortform::fuerIndex(change.filename.empty() ? change.filename : storetext::titleOf(change.filename));
    std::lock_guard lock(mutex_);
    openIfNeededLocked();
    // Set as the last step inside the transaction, so the early returns leave it false and the
    // cache is then kept.
    bool written = false;
    // A new row into a store deleted meanwhile is refused as in addDocument.
    const bool newRowInMain = !vaultProjectIds_.count(projectId);
    if (change.newRow && !newRowInMain && !projectLocked(projectId))
        throw KBStoreError::rowNotFound("the knowledge store");
    writeProject(projectId, [&] {
        inTransaction([&] {
            // A new row goes in first, so that all the later steps find it like an existing one.
            // Its count of 0 and its cleared mark are provisional: the update of the facts further
            // down writes the real values.
            if (const auto& row = change.newRow) {
                auto insert = prepare(
                    std::string("INSERT INTO kb_documents (id, project_id, filename, source_type, byte_size, added_at, "
                                "embedding_model, chunk_count, content_hash, folder_id, source_path, inode, "
                                "stored_name, stored_ext, index_pending) SELECT ?, ?, ?, ?, ?, ?, ?, 0, ?, ?, ?, ?, ?, "
                                "?, 0 WHERE ") +
                    (newRowInMain ? storetext::storeRowPresent : "1") + " AND " + storetext::folderRowPresent(9, "?2"));
                // The 9 given to folderRowPresent above is the place of row->folderId in this
                // list, and ?2 is the store's id. Adding or moving a value ahead of the folder
                // shifts that number, and the test would then look at a different value.
                insert.bindAll(id, projectId, change.filename, rawValue(row->sourceType), change.byteSize,
                               secondsSince1970(row->addedAt), change.embeddingModel, change.contentHash, row->folderId,
                               row->sourcePath, row->inode, row->storedName, row->storedExt);
                stepDone(insert);
                // The one statement tests both store and folder, so an empty result does not say
                // which was missing. A second look at the folder decides it: if a folder was named
                // and is not in this store, the error is the folder's, otherwise the store's.
                if (changesHere() == 0) {
                    if (row->folderId) {
                        auto folder = prepare("SELECT 1 FROM kb_folders WHERE id = ? AND project_id = ?");
                        folder.bindAll(*row->folderId, projectId);
                        if (!folder.step()) throw folderGone();
                    }
                    throw KBStoreError::rowNotFound("the knowledge store");
                }
            }
            {
                // Guards against writing over content that changed in the meantime. If
                // onlyOverHash is given, the stored hash must still equal it; if another writer
                // has put in something newer, the call steps back and returns false.
                auto current = prepare("SELECT content_hash FROM kb_documents WHERE id = ?");
                current.bind(1, id);
                if (!current.step()) return;
                if (change.onlyOverHash && current.optText(0) != *change.onlyOverHash) return;
            }
            // All of this comes before dropSectionsHere, since the outgoing version's copy is made
            // from the sections still in place and from the row's old model, summary and
            // attributes.
            if (const auto& version = change.newVersion) {
                // For content that had no version row of its own so far. It goes in as active, so
                // the statement below that demotes the active rows catches it and gives it its
                // file name.
                if (const auto& outgoing = version->outgoingRow) insertVersionRowHere(*outgoing, id, true);
                // The outgoing sections stay with the outgoing version, to come back with it.
                keepSectionsWithVersionHere(id, version->outgoingId);
                const KBDocumentVersion& v = version->row;
                // The new row starts inactive, the others are demoted next, and it is activated
                // last. In this order the new version does not stand as active beside the outgoing
                // one at any step.
                insertVersionRowHere(v, id, false);
                auto others = prepare(
                    "UPDATE kb_document_versions SET is_active = 0, stored_name = ? WHERE doc_id = ? AND is_active = 1 "
                    "AND id != ?");
                // The demoted version takes the name under which its file is kept, while the
                // activation below sets stored_name to null: the active version's file is named by
                // the document row. If the two were mixed up, a later switch would look for the
                // wrong file.
                others.bindAll(version->outgoingFileName, id, v.id);
                stepDone(others);
                auto active = prepare("UPDATE kb_document_versions SET is_active = 1, stored_name = NULL WHERE id = ?");
                active.bind(1, v.id);
                stepDone(active);
            } else if (change.activeVersionDate) {
                // Content replaced without a new version: the active version row now describes the
                // new bytes, so its size, hash and date follow. A document without an active
                // version row is simply not matched.
                auto active = prepare(
                    "UPDATE kb_document_versions SET byte_size = ?, content_hash = ?, created_at = ? WHERE doc_id = ? "
                    "AND is_active = 1");
                active.bindAll(change.byteSize, change.contentHash, secondsSince1970(*change.activeVersionDate), id);
                stepDone(active);
            }
            dropSectionsHere(id);
            // Here chunk_count is set, since the old sections are all gone; adding, as
            // insertChunks does, would count them again.
            auto facts = prepare(
                "UPDATE kb_documents SET filename = ?, byte_size = ?, embedding_model = ?, content_hash = ?, "
                "chunk_count = ?, index_pending = ?, file_revision = file_revision + ? WHERE id = ?");
            // A new row may come in before its text has been read. It then keeps index_pending at
            // 1 until insertChunks or setIndexFinished clears it. For an existing row the value is
            // 0.
            const bool awaitsReading = change.newRow && change.newRow->awaitsReading;
            facts.bindAll(change.filename, change.byteSize, change.embeddingModel, change.contentHash,
                          static_cast<std::int64_t>(change.chunks.size()), std::int64_t{awaitsReading ? 1 : 0},
                          std::int64_t{change.bumpFileRevision ? 1 : 0}, id);
            stepDone(facts);
            // No callback is passed, because the whole cache is dropped after the commit and the
            // new vectors need not be staged one by one.
            insertSectionsHere(id, title, change.chunks, change.headingPaths, keywordTexts);
            written = true;
        });
    });
    // The old sections' vectors are gone from the cache only once the change is in.
    if (written) embeddingCache_.reset();
    return written;
}

std::optional<std::string> KnowledgeBaseStore::versionSnapshotModel(const std::string& versionId) {
    std::lock_guard lock(mutex_);
    openIfNeededLocked();
    // An unknown id falls back to main, where the query finds nothing. The answer is then empty,
    // just as for a version with no kept copy, so a caller can't tell these two apart.
    return on(locate("kb_document_versions", "id", versionId).value_or(Connection::main()), [&] {
        auto st = prepare("SELECT snapshot_model FROM kb_document_versions WHERE id = ?");
        st.bind(1, versionId);
        return st.step() ? st.optText(0) : std::optional<std::string>();
    });
}

// Makes another version the active one, with its sections either restored from the kept copy or
// written from `change.read`. Returns true if the kept copy was used. versionSnapshotModel tells
// beforehand which way it will go, and so whether `read` has to be supplied.
bool KnowledgeBaseStore::switchActiveVersion(const VersionSwitch& change) {
    const std::vector<std::string> keywordTexts =
        change.read ? keywordForms(change.read->chunks) : std::vector<std::string>();
    std::lock_guard lock(mutex_);
    openIfNeededLocked();
    bool restored = false;
    byDocument(change.docId, [&] {
        const auto info = documentInfoRawHere(change.docId);
        if (!info) throw KBStoreError::rowNotFound("the document");
        // The title comes from the document's present name: a switch changes the content, not the
        // name, so the restored sections are indexed under the same title as before.
        const std::string title = Stichwortform::fuerIndex(storetext::titleOf(info->filename));
        const std::string& docId = change.docId;
        inTransaction([&] {
            // Kept in the same order as in replaceContent: first a row for outgoing content that
            // has none, then the copy of its sections, then the change of the active mark.
            if (const auto& outgoing = change.outgoingRow) insertVersionRowHere(*outgoing, docId, true);
            // The outgoing sections stay with the outgoing version, to come back with it.
            if (change.outgoingId) keepSectionsWithVersionHere(docId, *change.outgoingId);
            auto others = prepare(
                "UPDATE kb_document_versions SET is_active = 0, stored_name = ? WHERE doc_id = ? AND is_active = 1 AND "
                "id != ?");
            others.bindAll(change.outgoingFileName, docId, change.versionId);
            stepDone(others);
            // An unknown version id changes nothing here. It is noticed in the read below, whose
            // error undoes the demotion above together with the rest of the transaction.
            auto active = prepare("UPDATE kb_document_versions SET is_active = 1, stored_name = NULL WHERE id = ?");
            active.bind(1, change.versionId);
            stepDone(active);

            // Read into locals now, because restoreKeptSectionsHere sets these snapshot columns to
            // null before the document row is updated with them.
            std::optional<std::string> summary, attrs, hash;
            std::int64_t byteSize = 0;
            {
                auto st = prepare(
                    "SELECT snapshot_model, snapshot_summary, snapshot_attrs, byte_size, content_hash FROM "
                    "kb_document_versions WHERE id = ?");
                st.bind(1, change.versionId);
                if (!st.step()) throw KBStoreError::rowNotFound("the version");
                // A null snapshot_model equals no model, so a version without a kept copy is not
                // restored. Neither is one kept under a different model: its vectors could not be
                // compared with those the store now uses. Kept under "m1" and asked for under
                // "m2", the version needs `change.read`.
                restored = st.optText(0) == change.embeddingModel;
                summary = st.optText(1);
                attrs = st.optText(2);
                byteSize = st.int64(3);
                hash = st.optText(4);
            }
            if (!restored && !change.read) throw KBStoreError::sqlError("the version's sections are not kept");
            dropSectionsHere(docId);
            if (restored) {
                restoreKeptSectionsHere(docId, change.versionId, title);
                // The number of restored rows is counted in the table rather than carried along.
                // Summary and attributes return with the content they were made from.
                auto doc = prepare(
                    "UPDATE kb_documents SET chunk_count = (SELECT COUNT(*) FROM kb_chunks WHERE doc_id = ?1 AND seq "
                    ">= 0),\n    summary = ?2, auto_attrs = ?3, byte_size = ?4, content_hash = ?5, embedding_model = "
                    "?6, index_pending = 0, file_revision = file_revision + 1 WHERE id = ?1");
                doc.bindAll(docId, summary, attrs, byteSize, hash, change.embeddingModel);
                stepDone(doc);
                // Leaves the transaction's function normally, so the restored state is committed;
                // the rest below serves freshly read content.
                return;
            }
            const ContentChange& read = *change.read;
            // The count is set before the sections are written, which is harmless as both are in
            // one transaction. file_revision rises on this path as on the restoring one, since the
            // file behind the document changes in both.
            auto facts = prepare(
                "UPDATE kb_documents SET byte_size = ?, embedding_model = ?, content_hash = ?, chunk_count = ?, "
                "index_pending = 0, file_revision = file_revision + 1 WHERE id = ?");
            facts.bindAll(read.byteSize, read.embeddingModel, read.contentHash,
                          static_cast<std::int64_t>(read.chunks.size()), docId);
            stepDone(facts);
            insertSectionsHere(docId, title, read.chunks, read.headingPaths, keywordTexts);
        });
    });
    // Both paths give the sections new ids, so the cached entries would point to rows that no
    // longer exist. After an error this line is not reached, and the cache still matches the
    // rolled-back rows.
    embeddingCache_.reset();
    return restored;
}

void KnowledgeBaseStore::renameDocument(const std::string& id, const givenname::Name& name) {
    const std::string& filename = name.text();
    std::lock_guard lock(mutex_);
    openIfNeededLocked();
    byDocument(id, [&] {
        {
            // An unknown id ends quietly here, without an error and before a savepoint is opened.
            auto exists = prepare("SELECT 1 FROM kb_documents WHERE id = ?");
            exists.bind(1, id);
            if (!exists.step()) return;
        }
        inSavepoint([&] {
            auto st = prepare("UPDATE kb_documents SET filename = ? WHERE id = ?");
            st.bindAll(filename, id);
            stepDone(st);
            // The title is stored with each section in the keyword index, so a new name has to be
            // written to all of them; otherwise a search would still find the document by its old
            // name. No seq test here: rows below 0 carry the title as well.
            auto titles =
                prepare("UPDATE kb_fts SET title = ? WHERE rowid IN (SELECT id FROM kb_chunks WHERE doc_id = ?)");
            titles.bindAll(Stichwortform::fuerIndex(storetext::titleOf(filename)), id);
            stepDone(titles);
        });
    });
}

std::optional<givenname::Name> KnowledgeBaseStore::storedFilename(const std::string& id) {
    if (auto info = documentInfo(id)) return givenname::Name(std::move(info->filename), givenname::NameKind::document);
    return std::nullopt;
}

// Unlike dropSectionsHere this removes the keyword rows of every section, those below seq 0
// included, since the document itself goes. An unknown id matches nothing in both statements.
void KnowledgeBaseStore::deleteDocument(const std::string& id) {
    std::lock_guard lock(mutex_);
    openIfNeededLocked();
    removing([&] {
        byDocument(id, [&] {
            // The keyword rows take part in no foreign key, so they go first; both
            // statements are one unit so no document is left without its keyword rows.
            inSavepoint([&] {
                for (const char* sql : {"DELETE FROM kb_fts WHERE rowid IN (SELECT id FROM kb_chunks WHERE doc_id = ?)",
                                        "DELETE FROM kb_documents WHERE id = ?"}) {
                    auto st = prepare(sql);
                    st.bind(1, id);
                    stepDone(st);
                }
            });
        });
    });
    embeddingCache_.reset();
}

// The first half of a new reading: old sections out, new facts in, row marked as pending. The
// second half is insertChunks, or setIndexFinished if there are no sections to write.
void KnowledgeBaseStore::prepareDocumentForReindex(const std::string& id, const std::string& projectId,
                                                   const std::string& filename, std::int64_t byteSize,
                                                   const std::string& embeddingModel,
                                                   const std::optional<std::string>& contentHash) {
    std::lock_guard lock(mutex_);
    openIfNeededLocked();
    writeProject(projectId, [&] {
        inSavepoint([&] {
            dropSectionsHere(id);
            // The 0 matters because insertChunks adds to the count: a document with 12 sections
            // read again into 9 ends at 9, where without it the count would say 21.
            auto st = prepare(
                "UPDATE kb_documents SET filename = ?, byte_size = ?, embedding_model = ?, content_hash = ?, "
                "chunk_count = 0, index_pending = 1 WHERE id = ?");
            st.bindAll(filename, byteSize, embeddingModel, contentHash, id);
            stepDone(st);
        });
    });
    embeddingCache_.reset();
}

// Works on the connection currently selected and takes no lock; the callers hold it and choose the
// database through scoped.
std::vector<KBDocument> KnowledgeBaseStore::listDocumentsHere(const std::optional<std::string>& projectId,
                                                              const std::optional<KBSourceType>& sourceType) {
    auto st = prepare(documentsWhere(projectId, sourceType) + " ORDER BY added_at DESC");
    bindDocumentsWhere(st, projectId, sourceType);
    std::vector<KBDocument> docs;
    while (st.step()) docs.push_back(readDocument(st));
    return docs;
}

std::vector<KBDocument> KnowledgeBaseStore::listDocuments(const std::optional<std::string>& projectId,
                                                          const std::optional<KBSourceType>& sourceType) {
    std::lock_guard lock(mutex_);
    openIfNeededLocked();
    auto docs = scoped(projectId, [&] { return listDocumentsHere(projectId, sourceType); });
    // Each database sorts its own rows, but joined one after the other they are no longer in order
    // across databases, so they are sorted once more. For one store, or without open vaults, the
    // order from SQL stands.
    if (!projectId && !vaultHandles_.empty()) sortNewestFirst(docs);
    return docs;
}

// Differs from listDocuments in one point: a locked vault throws instead of looking like an empty
// store. For callers that would draw conclusions from a document's absence.
std::vector<KBDocument> KnowledgeBaseStore::listReadableDocuments(const std::string& projectId,
                                                                  const std::optional<KBSourceType>& sourceType) {
    std::lock_guard lock(mutex_);
    openIfNeededLocked();
    if (vaultLockedLocked(projectId)) throw KBStoreError::vaultLocked();
    return scoped(projectId, [&] { return listDocumentsHere(projectId, sourceType); });
}

std::vector<KBDocument> KnowledgeBaseStore::listDocumentsPage(const std::optional<std::string>& projectId,
                                                              const std::optional<KBSourceType>& sourceType,
                                                              std::int64_t limit, std::int64_t offset) {
    // SQLite takes a negative LIMIT as no limit at all, so a limit of -1 would return every row.
    // Clamped to 0 it returns none.
    limit = std::max<std::int64_t>(limit, 0);
    offset = std::max<std::int64_t>(offset, 0);
    std::lock_guard lock(mutex_);
    openIfNeededLocked();
    // Over several databases each gives its first offset + limit rows; the page is cut from
    // the merged order.
    const bool merged = !projectId && !vaultHandles_.empty();
    auto docs = scoped(projectId, [&] {
        auto st = prepare(documentsWhere(projectId, sourceType) + " ORDER BY added_at DESC, id DESC LIMIT ? OFFSET ?");
        int index = bindDocumentsWhere(st, projectId, sourceType);
        // For limit 20 and offset 40 each database gives its first 60 rows: all 60 might come from
        // a single one, and which rows precede the page is known only after merging. With one
        // database SQL does the skipping itself.
        st.bind(++index, merged ? limit + offset : limit);
        st.bind(++index, merged ? std::int64_t(0) : offset);
        std::vector<KBDocument> page;
        while (st.step()) page.push_back(readDocument(st));
        return page;
    });
    if (!merged) return docs;
    sortNewestFirst(docs);
    // Also guards the erase below, whose end would otherwise lie past the end of the list.
    if (offset >= static_cast<std::int64_t>(docs.size())) return {};
    docs.erase(docs.begin(), docs.begin() + offset);
    if (static_cast<std::int64_t>(docs.size()) > limit) docs.resize(static_cast<std::size_t>(limit));
    return docs;
}

std::int64_t KnowledgeBaseStore::countDocuments(const std::optional<std::string>& projectId,
                                                const std::optional<KBSourceType>& sourceType) {
    std::lock_guard lock(mutex_);
    openIfNeededLocked();
    return scoped(projectId, [&]() -> std::int64_t {
        // The conditions are written out here because the select differs, but they keep the order
        // store, then kind, that bindDocumentsWhere expects.
        std::string sql = "SELECT count(*) FROM kb_documents";
        if (projectId) sql += " WHERE project_id = ?";
        if (sourceType) sql += projectId ? " AND source_type = ?" : " WHERE source_type = ?";
        auto st = prepare(sql);
        bindDocumentsWhere(st, projectId, sourceType);
        return st.step() ? st.int64(0) : 0;
    });
}

// Pages by position instead of by offset: each call returns the rows that come after `position` in
// the order and moves it on to the last one returned. Documents added or removed between calls
// therefore do not shift the following piece. Without a position it starts at the newest.
std::vector<KBDocument> KnowledgeBaseStore::listDocumentsAfter(const std::optional<std::string>& projectId,
                                                               const std::optional<KBSourceType>& sourceType,
                                                               std::optional<ListPosition>& position,
                                                               std::int64_t limit) {
    limit = std::max<std::int64_t>(limit, 0);
    std::lock_guard lock(mutex_);
    openIfNeededLocked();
    using Keyed = std::pair<ListPosition, KBDocument>;
    // Each database gives its next `limit`; the piece is cut from the merged order.
    auto keyed = scoped(projectId, [&] {
        // A row value, so the piece starts at a seek into the order's index.
        std::initializer_list<const char*> after = {"(added_at, id) < (?, ?)"};
        auto st =
            prepare(documentsWhere(projectId, sourceType, position ? after : std::initializer_list<const char*>{}) +
                    " ORDER BY added_at DESC, id DESC LIMIT ?");
        // The bound values follow the text: store, kind, the two parts of the position, then the
        // limit. The comparison is on the pair, so with a position of (10, "b") the row (10, "a")
        // still comes, and so does (9, "z"), while (10, "c") is already past.
        int index = bindDocumentsWhere(st, projectId, sourceType);
        if (position) {
            st.bind(++index, position->addedAt);
            st.bind(++index, position->id);
        }
        st.bind(++index, limit);
        std::vector<Keyed> rows;
        // The stored time itself is the key: a time read back from a date could miss its row.
        while (st.step()) rows.emplace_back(ListPosition{st.real(5), st.text(0)}, readDocument(st));
        return rows;
    });
    // Repeats the ORDER BY of the query. The two have to agree, ties by id included: the position
    // is taken from this merged order and compared by SQL on the next call, and any difference
    // would skip or repeat rows.
    std::stable_sort(keyed.begin(), keyed.end(), [](const Keyed& a, const Keyed& b) {
        if (a.first.addedAt != b.first.addedAt) return a.first.addedAt > b.first.addedAt;
        return a.first.id > b.first.id;
    });
    // Rows cut off here are not lost. The position stops at the last row kept, so the next call
    // reads them again from their databases.
    if (static_cast<std::int64_t>(keyed.size()) > limit) keyed.resize(static_cast<std::size_t>(limit));
    std::vector<KBDocument> docs;
    docs.reserve(keyed.size());
    for (auto& [key, document] : keyed) docs.push_back(std::move(document));
    // Only the documents were moved out above, so the last key is still whole. An empty piece
    // leaves the position as it was; it marks the end of the list.
    if (!keyed.empty()) position = std::move(keyed.back().first);
    return docs;
}

namespace {

// "a%b_c\" as a LIKE pattern matches only itself.
std::string likeLiteral(std::string_view text) {
    // Serves patterns with ESCAPE '\'. Unescaped, the name "a_b.pdf" would also match "axb.pdf",
    // because the underscore stands for any one character.
    std::string out;
    for (char c : text) {
        if (c == '%' || c == '_' || c == '\\') out += '\\';
        out += c;
    }
    return out;
}

}  // namespace

// Finds documents by origin: either the address is one of `urls`, or the last part of the path is
// one of `fileNames`. Rows whose file is missing and rows marked as duplicates are left out.
std::vector<KBDocument> KnowledgeBaseStore::liveDocumentsFrom(const std::string& projectId,
                                                              const std::vector<std::string>& urls,
                                                              const std::vector<std::string>& fileNames) {
    if (urls.empty() && fileNames.empty()) return {};
    std::lock_guard lock(mutex_);
    openIfNeededLocked();
    return scoped(std::optional<std::string>(projectId), [&] {
        // The group opens with 0, which is false, so every condition can be added with the same "
        // OR ". One address and one name give (0 OR source_url = ? OR source_path LIKE ? ESCAPE
        // '\').
        std::string sql = std::string(documentColumns) +
                          " WHERE project_id = ? AND source_type = 'document' AND missing_since IS NULL AND "
                          "duplicate_of IS NULL AND (0";
        for (std::size_t i = 0; i < urls.size(); ++i) sql += " OR source_url = ?";
        for (std::size_t i = 0; i < fileNames.size(); ++i) sql += " OR source_path LIKE ? ESCAPE '\\'";
        sql += ") ORDER BY added_at DESC";
        auto st = prepare(sql);
        int index = 0;
        st.bind(++index, projectId);
        for (const auto& url : urls) st.bind(++index, url);
        // The slash ties the match to a whole file name: "plan.pdf" finds "/a/plan.pdf" but not
        // "/a/myplan.pdf". A path without any slash is not found. By SQLite's default LIKE ignores
        // the case of ASCII letters.
        for (const auto& name : fileNames) st.bind(++index, "%/" + likeLiteral(name));
        std::vector<KBDocument> docs;
        while (st.step()) docs.push_back(readDocument(st));
        return docs;
    });
}

// Includes documents whose file is missing and those marked as duplicates, which liveDocumentsFrom
// leaves out. `excluding` is for a caller that wants the others besides its own row.
std::vector<KBDocument> KnowledgeBaseStore::documentsWithSourceURL(const std::string& projectId, const std::string& url,
                                                                   const std::optional<std::string>& excluding) {
    std::lock_guard lock(mutex_);
    openIfNeededLocked();
    return scoped(std::optional<std::string>(projectId), [&] {
        auto st = prepare(std::string(documentColumns) +
                          " WHERE project_id = ? AND source_type = 'document' AND source_url = ? AND id <> ? "
                          "ORDER BY added_at DESC, id DESC");
        st.bindAll(projectId, url, excluding.value_or(std::string()));
        std::vector<KBDocument> docs;
        while (st.step()) docs.push_back(readDocument(st));
        return docs;
    });
}

std::optional<KBDocument> KnowledgeBaseStore::documentWithSourcePath(const std::string& projectId,
                                                                     const std::string& path) {
    std::lock_guard lock(mutex_);
    openIfNeededLocked();
    auto found = scoped(std::optional<std::string>(projectId), [&] {
        // Several rows may carry the same path; the newest wins, and among equal times the larger
        // id, so the answer is the same on each call.
        auto st = prepare(std::string(documentColumns) +
                          " WHERE project_id = ? AND source_type = 'document' AND source_path = ? "
                          "ORDER BY added_at DESC, id DESC LIMIT 1");
        st.bindAll(projectId, path);
        std::vector<KBDocument> docs;
        if (st.step()) docs.push_back(readDocument(st));
        return docs;
    });
    if (found.empty()) return std::nullopt;
    return std::move(found.front());
}

// Looks for an existing document with the same content. Missing files and duplicates are passed
// over, so what is found can stand as the original for another one.
std::optional<KBDocument> KnowledgeBaseStore::newestLiveDocumentWithHash(const std::string& projectId,
                                                                         KBSourceType sourceType,
                                                                         const std::string& contentHash,
                                                                         const std::optional<std::string>& excluding) {
    std::lock_guard lock(mutex_);
    openIfNeededLocked();
    auto found = scoped(projectId, [&] {
        auto st = prepare(std::string(documentColumns) +
                          " WHERE project_id = ? AND source_type = ? AND content_hash = ? AND missing_since IS NULL "
                          "AND duplicate_of IS NULL AND id <> ? ORDER BY added_at DESC LIMIT 1");
        st.bindAll(projectId, rawValue(sourceType), contentHash, excluding.value_or(std::string()));
        std::vector<KBDocument> docs;
        if (st.step()) docs.push_back(readDocument(st));
        return docs;
    });
    if (found.empty()) return std::nullopt;
    return std::move(found.front());
}

std::optional<KBDocument> KnowledgeBaseStore::document(const std::string& id) {
    std::lock_guard lock(mutex_);
    openIfNeededLocked();
    const auto connection = locate("kb_documents", "id", id);
    // No database holds the id, so there is nothing to read and no connection to run on.
    if (!connection) return std::nullopt;
    return on(*connection, [&]() -> std::optional<KBDocument> {
        auto st = prepare(std::string(documentColumns) + " WHERE id = ?");
        st.bind(1, id);
        if (!st.step()) return std::nullopt;
        return readDocument(st);
    });
}

std::optional<KBDocument> KnowledgeBaseStore::nameCollision(const std::string& projectId, const std::string& filename,
                                                            const std::optional<std::string>& folderId) {
    std::lock_guard lock(mutex_);
    openIfNeededLocked();
    // The newest document of that name in that folder, as a scan of the folder would meet it
    // first: both sides compare in their canonical form, so every spelling of one name is it.
    auto docs = scoped(std::optional<std::string>(projectId), [&] {
        // The folder's names not yet in their compared form get it first, so that the lookup is
        // a seek however many documents the folder holds. Where that cannot be written (a full
        // disk) the rows without it are compared one by one, as before.
        // Only then is it written: a lookup alone takes no write lock beside another program's writes.
        try {
            auto unfilled = prepare(
                "SELECT 1 FROM kb_documents WHERE project_id = ? AND source_type = ? AND folder_id IS ? AND name_fold "
                "IS NULL LIMIT 1");
            // `folder_id IS ?` rather than `=`: documents outside any folder have a null there,
            // and in SQL null equals nothing, so with `=` their rows would be neither filled nor
            // found.
            unfilled.bindAll(projectId, rawValue(KBSourceType::document), folderId);
            if (unfilled.step()) {
                auto fill = prepare(
                    "UPDATE kb_documents SET name_fold = name_key(filename) WHERE project_id = ? AND source_type = ? "
                    "AND folder_id IS ? AND name_fold IS NULL");
                fill.bindAll(projectId, rawValue(KBSourceType::document), folderId);
                stepDone(fill);
            }
        } catch (const KBStoreError&) {
        }
        // The two halves exclude each other, one taking rows with name_fold filled and the other
        // those where it is null, so UNION ALL gives no row twice. Documents with a source_url do
        // not count as collisions. If several rows share the compared form, one spelt exactly like
        // `filename` comes first, even if it is older.
        auto st = prepare(std::string(documentColumns) +
                          " WHERE id IN (SELECT id FROM kb_documents WHERE project_id = ?1 AND source_type = ?2 AND "
                          "folder_id IS ?3 AND name_fold = ?4 UNION ALL SELECT id FROM kb_documents WHERE project_id = "
                          "?1 AND source_type = ?2 AND folder_id IS ?3 AND name_fold IS NULL AND name_key(filename) = "
                          "?4) AND source_url IS NULL ORDER BY filename = ?5 DESC, added_at DESC LIMIT 1");
        // givenname::conflictKey here and name_key in the SQL are set against each other, so both
        // must produce the same form; a change to one without the other would let collisions pass
        // unnoticed.
        st.bindAll(projectId, rawValue(KBSourceType::document), folderId, givenname::conflictKey(filename), filename);
        std::vector<KBDocument> found;
        if (st.step()) found.push_back(readDocument(st));
        return found;
    });
    if (docs.empty()) return std::nullopt;
    return std::move(docs.front());
}

// ---- File and source bookkeeping ----

void KnowledgeBaseStore::updateDocument(const std::string& docId, const std::string& sql,
                                        const std::function<int(sql::Statement&)>& bind) {
    // The shared frame for single updates; the caller must hold mutex_. `bind` fills the
    // statement's own values and returns how many, and docId takes the next place, so "WHERE id =
    // ?" must be the last placeholder. An id that matches no row changes nothing and raises no
    // error.
    openIfNeededLocked();
    byDocument(docId, [&] {
        auto st = prepare(sql);
        int bound = bind(st);
        st.bind(bound + 1, docId);
        stepDone(st);
    });
}

namespace {
// Returns a function that binds the arguments from place 1 and reports their number: binder(name,
// ext) returns 2, so updateDocument puts the id at 3, and binder() leaves it at 1. The arguments
// are held by reference, so the result is to be used within the call it is made for and not
// stored.
template <typename... Args>
auto binder(const Args&... args) {
    return [&](sql::Statement& st) {
        st.bindAll(args...);
        return static_cast<int>(sizeof...(Args));
    };
}
}  // namespace

std::int64_t KnowledgeBaseStore::bumpFileRevision(const std::string& docId) {
    std::lock_guard lock(mutex_);
    openIfNeededLocked();
    // Raising and reading happen under one lock on the same connection, so the returned number
    // belongs to this call and not to another thread's. An unknown document gives 0.
    return byDocument(docId, [&]() -> std::int64_t {
        auto bump = prepare("UPDATE kb_documents SET file_revision = file_revision + 1 WHERE id = ?");
        bump.bind(1, docId);
        stepDone(bump);
        auto read = prepare("SELECT file_revision FROM kb_documents WHERE id = ?");
        read.bind(1, docId);
        return read.step() ? read.int64(0) : 0;
    });
}

void KnowledgeBaseStore::setFileRevision(const std::string& docId, std::int64_t value) {
    std::lock_guard lock(mutex_);
    updateDocument(docId, "UPDATE kb_documents SET file_revision = ? WHERE id = ?", binder(value));
}

void KnowledgeBaseStore::setStoredFile(const std::string& docId, const std::optional<std::string>& name,
                                       const std::optional<std::string>& ext) {
    std::lock_guard lock(mutex_);
    updateDocument(docId, "UPDATE kb_documents SET stored_name = ?, stored_ext = ? WHERE id = ?", binder(name, ext));
}

std::vector<KnowledgeBaseStore::StoredFileRow> KnowledgeBaseStore::storedFileRows() {
    std::lock_guard lock(mutex_);
    openIfNeededLocked();
    // No store is named, so the rows come from all the databases that scoped covers, main and
    // vaults together, in no particular order.
    return scoped(std::nullopt, [&] {
        auto st = prepare("SELECT id, stored_name, stored_ext FROM kb_documents");
        std::vector<StoredFileRow> rows;
        while (st.step()) rows.push_back({st.text(0), st.optText(1), st.optText(2)});
        return rows;
    });
}

void KnowledgeBaseStore::setDocumentFileInfo(const std::string& id, std::int64_t byteSize,
                                             const std::optional<std::string>& contentHash) {
    std::lock_guard lock(mutex_);
    updateDocument(id, "UPDATE kb_documents SET byte_size = ?, content_hash = ? WHERE id = ?",
                   binder(byteSize, contentHash));
}

void KnowledgeBaseStore::setDocumentSource(const std::string& docId, const std::optional<std::string>& path,
                                           std::optional<std::int64_t> inode) {
    std::lock_guard lock(mutex_);
    updateDocument(docId, "UPDATE kb_documents SET source_path = ?, inode = ? WHERE id = ?", binder(path, inode));
}

// A null reason clears the failure, and readFailures then no longer lists the document.
void KnowledgeBaseStore::setReadFailure(const std::string& docId, const std::optional<std::string>& reason) {
    std::lock_guard lock(mutex_);
    updateDocument(docId, "UPDATE kb_documents SET read_failure = ? WHERE id = ?", binder(reason));
}

std::map<std::string, std::string> KnowledgeBaseStore::readFailures(const std::optional<std::string>& projectId) {
    std::lock_guard lock(mutex_);
    openIfNeededLocked();
    return scoped(projectId, [&] {
        std::string sql = "SELECT id, read_failure FROM kb_documents WHERE read_failure IS NOT NULL";
        if (projectId) sql += " AND project_id = ?";
        auto st = prepare(sql);
        if (projectId) st.bind(1, *projectId);
        std::map<std::string, std::string> failures;
        while (st.step()) failures[st.text(0)] = st.text(1);
        return failures;
    });
}

void KnowledgeBaseStore::setIndexFinished(const std::string& id) {
    std::lock_guard lock(mutex_);
    // The extra condition spares a write for rows already finished. It can follow the id because
    // it holds no placeholder, so the id remains the last value bound.
    updateDocument(id, "UPDATE kb_documents SET index_pending = 0 WHERE id = ? AND index_pending <> 0", binder());
}

void KnowledgeBaseStore::setDocumentMissing(const std::string& docId, std::optional<Date> since) {
    std::lock_guard lock(mutex_);
    // A file that has turned up again loses its time completely. If it goes missing later, the
    // grace period starts afresh.
    if (!since) {
        updateDocument(docId, "UPDATE kb_documents SET missing_since = NULL WHERE id = ?", binder());
        return;
    }
    const double seconds = secondsSince1970(*since);
    // The first time counts: the grace period runs from when the file was first missed.
    updateDocument(docId, "UPDATE kb_documents SET missing_since = ? WHERE id = ? AND missing_since IS NULL",
                   binder(seconds));
}

// The end of the period counts as expired: missed at second 1000, a file is expired from second
// 1000 + missingGrace on. A file that is not missed does not expire.
bool KnowledgeBaseStore::missingIsExpired(std::optional<Date> since, Date now) {
    if (!since) return false;
    return secondsSince1970(now) - secondsSince1970(*since) >= missingGrace;
}

std::vector<std::string> KnowledgeBaseStore::expiredMissingDocumentIds(Date now) {
    std::lock_guard lock(mutex_);
    openIfNeededLocked();
    // Reads all the documents and tests them here, so that missingIsExpired stays the one place
    // where the rule is written.
    auto docs = scoped(std::nullopt, [&] { return listDocumentsHere(std::nullopt, std::nullopt); });
    if (!vaultHandles_.empty()) sortNewestFirst(docs);
    std::vector<std::string> ids;
    for (const auto& d : docs)
        if (missingIsExpired(d.missingSince, now)) ids.push_back(d.id);
    return ids;
}

void KnowledgeBaseStore::setImageReferences(const std::string& pageDocId, const std::vector<std::string>& imageDocIds) {
    std::lock_guard lock(mutex_);
    openIfNeededLocked();
    // The set removes repeated ids, so an image used several times on a page gives one reference.
    // An empty list simply clears the page's references.
    std::set<std::string> distinct(imageDocIds.begin(), imageDocIds.end());
    byDocument(pageDocId, [&] {
        // Replace as one unit: a failing insert keeps the old references.
        inSavepoint([&] {
            auto clear = prepare("DELETE FROM kb_image_refs WHERE page_doc_id = ?");
            clear.bind(1, pageDocId);
            stepDone(clear);
            auto insert = prepare("INSERT OR IGNORE INTO kb_image_refs (page_doc_id, image_doc_id) VALUES (?, ?)");
            for (const auto& image : distinct) {
                insert.reset();
                insert.bindAll(pageDocId, image);
                stepDone(insert);
            }
        });
    });
}

std::vector<std::string> KnowledgeBaseStore::pagesReferencing(const std::string& imageDocId) {
    std::lock_guard lock(mutex_);
    openIfNeededLocked();
    // The references are looked up in the database that holds the image, so pages are found there
    // and not in another store's file. An unknown image has no pages.
    auto connection = locate("kb_documents", "id", imageDocId);
    if (!connection) return {};
    return on(*connection, [&] {
        auto st = prepare("SELECT page_doc_id FROM kb_image_refs WHERE image_doc_id = ?");
        st.bind(1, imageDocId);
        std::vector<std::string> pages;
        while (st.step()) pages.push_back(st.text(0));
        return pages;
    });
}

void KnowledgeBaseStore::setDocumentSourceURL(const std::string& docId, const std::optional<std::string>& url) {
    std::lock_guard lock(mutex_);
    updateDocument(docId, "UPDATE kb_documents SET source_url = ? WHERE id = ?", binder(url));
}

// A document marked here drops out of liveDocumentsFrom and newestLiveDocumentWithHash; a null
// `of` brings it back into both.
void KnowledgeBaseStore::setDocumentDuplicate(const std::string& docId, const std::optional<std::string>& of) {
    std::lock_guard lock(mutex_);
    updateDocument(docId, "UPDATE kb_documents SET duplicate_of = ? WHERE id = ?", binder(of));
}

void KnowledgeBaseStore::setDocumentFolder(const std::string& docId, const std::optional<std::string>& folderId) {
    std::lock_guard lock(mutex_);
    openIfNeededLocked();
    placeInFolderLocked(docId, folderId);
}

// Moves a document into a folder; the caller must hold mutex_ and have opened the store. The
// folder is tested in the same statement as the write, against the document's own store, so
// neither a deleted folder nor one of another store can be set.
void KnowledgeBaseStore::placeInFolderLocked(const std::string& docId, const std::optional<std::string>& folderId) {
    byDocument(docId, [&] {
        auto st = prepare("UPDATE kb_documents SET folder_id = ?1 WHERE id = ?2 AND " +
                          storetext::folderRowPresent(1, "kb_documents.project_id"));
        st.bindAll(folderId, docId);
        stepDone(st);
        // SQLite counts each row an update matches, even if the value stays the same, so moving a
        // document to where it already is counts as done. A count of 0 means the document or the
        // folder is missing: an unknown document is passed over silently, a missing folder throws.
        if (changesHere() > 0) return;
        auto known = prepare("SELECT 1 FROM kb_documents WHERE id = ?");
        known.bind(1, docId);
        if (known.step()) throw folderGone();
    });
}

// isFolderGone recognises this error by its text, so the words here and there must be changed
// together.
KBStoreError KnowledgeBaseStore::folderGone() {
    return KBStoreError::rowNotFound("the folder");
}

bool KnowledgeBaseStore::isFolderGone(const std::exception& error) {
    // A different exception type gives a null pointer and so false. The text is compared as well,
    // because a missing document or store raises the same case.
    const auto* store = dynamic_cast<const KBStoreError*>(&error);
    return store && store->kind() == KBStoreError::Case::rowNotFound && store->payload() == "the folder";
}

// ---- Details ----

void KnowledgeBaseStore::setDocumentDetails(const std::string& docId, const KBDocumentDetails& details) {
    std::lock_guard lock(mutex_);
    // Declared outside the block because binder keeps a reference to it until the update has run.
    // Page texts that can't be written as JSON, for instance because they are not UTF-8, are
    // stored as null, and the other details are written all the same.
    std::optional<std::string> pages;
    if (details.pageTexts) {
        try {
            pages = nlohmann::json(*details.pageTexts).dump();
        } catch (const nlohmann::json::exception&) {
            pages.reset();
        }
    }
    // All eight columns are overwritten, so a detail left empty clears what was there, the kind
    // included. setModellauskunft is the gentler way for the kind.
    updateDocument(docId,
                   "UPDATE kb_documents SET doc_type = ?, doc_kind = ?, page_count = ?, extracted_text = ?, "
                   "page_texts = ?, extracted_fields = ?, fields_version = ?, creator_name = ? WHERE id = ?",
                   binder(details.docType, details.kind, details.pageCount, details.extractedText, pages,
                          details.extractedFieldsJSON, details.fieldsVersion, details.creatorName));
}

std::optional<KBDocumentText> KnowledgeBaseStore::documentText(const std::string& docId) {
    std::lock_guard lock(mutex_);
    openIfNeededLocked();
    auto connection = locate("kb_documents", "id", docId);
    if (!connection) return std::nullopt;
    return on(*connection, [&]() -> std::optional<KBDocumentText> {
        // The texts can be large and are not among documentColumns, so listings do not load them;
        // they are fetched here for one document.
        auto st = prepare("SELECT extracted_text, page_texts FROM kb_documents WHERE id = ?");
        st.bind(1, docId);
        if (!st.step()) return std::nullopt;
        KBDocumentText result{st.text(0), std::nullopt};
        // Page texts that can't be read back leave pageTexts unset, and the full text is still
        // returned.
        if (auto json = st.optText(1)) {
            try {
                result.pageTexts = nlohmann::json::parse(*json).get<std::vector<std::string>>();
            } catch (const nlohmann::json::exception&) {
            }
        }
        return result;
    });
}

void KnowledgeBaseStore::setDocumentStatus(const std::string& docId, const std::optional<std::string>& status) {
    std::lock_guard lock(mutex_);
    updateDocument(docId, "UPDATE kb_documents SET doc_status = ? WHERE id = ?", binder(status));
}

void KnowledgeBaseStore::setSuggestionDismissed(const std::string& docId, bool dismissed) {
    std::lock_guard lock(mutex_);
    updateDocument(docId, "UPDATE kb_documents SET suggestion_dismissed = ? WHERE id = ?", binder(dismissed));
}

void KnowledgeBaseStore::setExtractedFields(const std::string& docId, const std::optional<std::string>& json,
                                            std::int64_t version) {
    std::lock_guard lock(mutex_);
    updateDocument(docId, "UPDATE kb_documents SET extracted_fields = ?, fields_version = ? WHERE id = ?",
                   binder(json, version));
}

void KnowledgeBaseStore::setBelegdaten(const std::string& docId, const std::optional<std::string>& json) {
    std::lock_guard lock(mutex_);
    openIfNeededLocked();
    // Does not go through updateDocument, since the number of changed rows has to be asked for on
    // the same connection, before byDocument returns.
    byDocument(docId, [&] {
        auto st = prepare("UPDATE kb_documents SET beleg_json = ? WHERE id = ?");
        st.bindAll(json, docId);
        stepDone(st);
        // A deleted document, or one of a vault locked meanwhile: the record would be lost.
        if (changesHere() == 0) throw KBStoreError::rowNotFound("the document");
    });
}

bool KnowledgeBaseStore::setBelegdatenIfEmpty(const std::string& docId, const std::string& json) {
    std::lock_guard lock(mutex_);
    openIfNeededLocked();
    return byDocument(docId, [&] {
        // Test and write are one statement, so a record entered in between is not overwritten. The
        // result is true only if this call wrote; false covers both a record already present and
        // an unknown document.
        auto st = prepare("UPDATE kb_documents SET beleg_json = ? WHERE id = ? AND beleg_json IS NULL");
        st.bind(1, json);
        st.bind(2, docId);
        stepDone(st);
        return changesHere() > 0;
    });
}

void KnowledgeBaseStore::setModellauskunft(const std::string& docId, const std::optional<std::string>& art,
                                           const std::optional<std::string>& felderJSON, std::int64_t version) {
    std::lock_guard lock(mutex_);
    // A null `art` keeps the kind already stored, through COALESCE. The fields have no such
    // fallback: a null `felderJSON` clears them.
    updateDocument(docId,
                   "UPDATE kb_documents SET doc_kind = COALESCE(?, doc_kind), extracted_fields = ?, fields_version = ? "
                   "WHERE id = ?",
                   binder(art, felderJSON, version));
}

// ---- Keyword index ----

namespace {

bool loneKana(const std::string& word) {
    const icu::UnicodeString u = icu::UnicodeString::fromUTF8(word);
    // Counted in code points, not bytes: の takes three bytes in UTF-8 but is one character. An
    // empty word gives false.
    if (u.countChar32() != 1) return false;
    const UChar32 c = u.char32At(0);
    // The range spans the Hiragana and Katakana blocks: の (U+306E) is inside it, while a single
    // Han character such as 日 (U+65E5) is not and stays a search word.
    return c >= 0x3040 && c <= 0x30FF;
}

}  // namespace

std::vector<std::string> KnowledgeBaseStore::keywordTokens(std::string_view given, bool runPairs) {
    // Folded as the index rows are.
    const std::string text = Stichwortform::folded(given);
    icu::UnicodeString u =
        icu::UnicodeString::fromUTF8(icu::StringPiece(text.data(), static_cast<std::int32_t>(text.size())));
    u.toLower(icu::Locale::getRoot());
    UErrorCode status = U_ZERO_ERROR;
    std::unique_ptr<icu::BreakIterator> it(icu::BreakIterator::createCharacterInstance(icu::Locale::getRoot(), status));
    if (U_FAILURE(status) || !it) return {};
    it->setText(u);
    std::vector<std::string> words;
    icu::UnicodeString piece;
    // Counts characters as a reader sees them, as ICU divides the text: an e followed by a
    // combining accent is one. Counting bytes or code points would let such a single letter pass
    // as a word.
    int characters = 0;
    // Closes the piece gathered so far. Pieces that betrifft picks out are divided further; of the
    // rest, those of a single character are dropped. In "a plan b2" the a falls away, while plan
    // and b2 remain.
    auto finish = [&] {
        if (characters == 0) return;
        std::string word;
        piece.toUTF8String(word);
        if (Stichwortform::betrifft(word)) {
            // Each index word of the piece on its own: a question's clause never equals a
            // clause of the document, but its words and character pairs do.
            // A lone kana is a particle or an ending (の, は, を): like a one-letter word
            // elsewhere it finds everything and tells nothing.
            for (auto& part : runPairs ? Stichwortform::searchWords(word) : Stichwortform::woerter(word))
                if (!loneKana(part)) words.push_back(std::move(part));
        } else if (characters > 1)
            words.push_back(std::move(word));
        piece.remove();
        characters = 0;
    };
    std::int32_t start = it->first();
    for (std::int32_t end = it->next(); end != icu::BreakIterator::DONE; start = end, end = it->next()) {
        // The first code point decides for the whole character, so an accent after its letter does
        // not end the word. Letters and numbers of any script continue it, and everything else
        // closes it.
        const auto mask = U_GET_GC_MASK(u.char32At(start));
        if ((mask & (U_GC_L_MASK | U_GC_N_MASK)) != 0) {
            piece.append(u, start, end - start);
            ++characters;
        } else {
            finish();
        }
    }
    // The last word has no separator after it and would be lost without this call.
    finish();
    return words;
}

// A piece ends after an ASCII separator followed by an ASCII character, which no folding
// joins to what came before and which ends every word; without one for long, at the start
// of a character (a word or pair there may be split).
std::size_t KnowledgeBaseStore::queryPieceEnd(std::string_view text, std::size_t from) {
    // `from` must not lie past the end of the text, as the subtraction below is unsigned. The
    // result is greater than `from` whenever text is left, which keeps the loop in
    // keywordQueryWords moving.
    constexpr std::size_t wanted = 64 * 1024, longest = 1024 * 1024;
    if (text.size() - from <= wanted) return text.size();
    const auto separator = [](unsigned char c) { return c < 0x80 && !std::isalnum(c); };
    // The search starts 64 KiB in and returns the place after the separator: with a comma at 65540
    // and a letter behind it, a piece from 0 ends at 65541.
    for (std::size_t i = from + wanted; i + 1 < text.size() && i < from + longest; ++i)
        if (separator(static_cast<unsigned char>(text[i])) && static_cast<unsigned char>(text[i + 1]) < 0x80)
            return i + 1;
    // No separator within 1 MiB. The cut then moves forward over bytes of the form 10xxxxxx, which
    // continue a UTF-8 character, so the next piece starts on a whole one.
    std::size_t end = std::min(text.size(), from + longest);
    while (end < text.size() && (static_cast<unsigned char>(text[end]) & 0xC0) == 0x80) ++end;
    return end;
}

std::vector<std::string> KnowledgeBaseStore::keywordQueryWords(std::string_view text, bool runPairs) {
    // Read a piece at a time until the limit is met: a question of any length costs the
    // memory of one piece's words, not of all its words.
    std::vector<std::string> words;
    // Spans all the pieces, so a word met again in a later piece is not taken twice and does not
    // use up the limit. The words keep the order of their first appearance.
    std::unordered_set<std::string> seen;
    for (std::size_t at = 0; at < text.size() && words.size() < queryWordLimit;) {
        const std::size_t end = queryPieceEnd(text, at);
        for (auto& token : keywordTokens(text.substr(at, end - at), runPairs)) {
            if (words.size() == queryWordLimit) break;
            // insert copies the token into the set, so it may still be moved into the list
            // afterwards.
            if (seen.insert(token).second) words.push_back(std::move(token));
        }
        at = end;
    }
    return words;
}

std::vector<std::int64_t> KnowledgeBaseStore::keywordRankingHere(const std::string& projectId, const std::string& query,
                                                                 bool prefixMatching) {
    return keywordRankingOn(handle(), projectId, query, prefixMatching);
}

std::vector<std::vector<std::int64_t>> keywordRankingsOn(sqlite3* db, const std::vector<std::string>& projectIds,
                                                         const std::string& query, bool prefixMatching,
                                                         std::size_t limit) {
    // One list for each entry of projectIds, at the same index, so a caller can match them up.
    // Each holds section ids, best first, at most `limit`, and stays empty if its store has no
    // hit.
    std::vector<std::vector<std::int64_t>> lists(projectIds.size());
    if (projectIds.empty() || limit == 0) return lists;
    // With the pairs of its Han and Kana runs: a paraphrase shares characters, not words.
    const auto words = KnowledgeBaseStore::keywordQueryWords(query, true);
    if (words.empty()) return lists;
    // Words hold only letters, numbers and single spaces, and each is quoted: no query
    // text can reach the full-text syntax as an operator.
    std::string expression;
    // The words are joined with OR, so a section needs just one of them, and the ranking favours
    // those with more. With prefixMatching, plan and mai become "plan"* OR "mai"*.
    for (const auto& word : words) {
        if (!expression.empty()) expression += " OR ";
        expression += "\"" + word + "\"" + (prefixMatching ? "*" : "");
    }
    // A store named twice in projectIds has two indexes here, and both of its lists are filled.
    std::unordered_map<std::string, std::vector<std::size_t>> slots;
    for (std::size_t i = 0; i < projectIds.size(); ++i) slots[projectIds[i]].push_back(i);

    // The index ranks and keeps only its best `window` rows, and only those are looked up
    // in the sections and documents: the cost is the index's, not the store's. When too
    // few of them belong to the stores asked (other stores share the table, or documents
    // are missing), a wider window is asked for, at last the whole ranking (-1).
    sql::Statement st(db,
                      "WITH ranked(id, score) AS MATERIALIZED (\n"
                      "  SELECT rowid, bm25(kb_fts, 2.0, 1.0) FROM kb_fts WHERE kb_fts MATCH ?1\n"
                      "  ORDER BY 2 LIMIT ?2)\n"
                      "SELECT r.id, d.project_id FROM ranked r\n"
                      "LEFT JOIN kb_chunks c ON c.id = r.id\n"
                      "LEFT JOIN kb_documents d ON d.id = c.doc_id AND d.missing_since IS NULL\n"
                      "ORDER BY r.score, r.id");
    // For one store and a limit of 300 the first window is 300 + 75 + 8 = 383 rows, a quarter and
    // a few more than wanted, so that a handful of foreign or missing rows does not yet force a
    // second round.
    const std::size_t wanted = limit * projectIds.size();
    std::int64_t window = static_cast<std::int64_t>(wanted + wanted / 4 + 8);
    for (;;) {
        // Each round ranks again from the best row on, so the lists start empty; keeping the
        // earlier hits would enter them twice. bm25 gives smaller scores to better matches, which
        // is why the statement sorts upwards, and a hit in the title weighs twice as much as one
        // in the text.
        for (auto& list : lists) list.clear();
        st.reset();
        st.bindAll(expression, window);
        std::int64_t seen = 0;
        std::size_t kept = 0;
        while (st.step()) {
            ++seen;
            // Rows without a present document still arrive, with a null store, thanks to the LEFT
            // JOINs, and are counted in `seen` before being passed over. Dropped by the join
            // instead, they would make `seen` fall short of the window, and the search would end
            // too early.
            if (st.isNull(1)) continue;
            auto it = slots.find(st.text(1));
            if (it == slots.end()) continue;
            for (std::size_t i : it->second)
                if (lists[i].size() < limit) {
                    lists[i].push_back(st.int64(0));
                    ++kept;
                }
        }
        // Fewer rows than the window allowed means the index has no more: 120 rows in a window of
        // 383 are the complete ranking. A negative window was already unlimited, as SQLite reads a
        // negative LIMIT.
        const bool wholeRanking = window < 0 || seen < window;
        bool filled = true;
        for (const auto& list : lists) filled = filled && list.size() >= limit;
        // Lists may stay short once the whole ranking has been read. Otherwise the window grows:
        // with 383 rows read, 300 wanted and 100 kept it becomes 383 * 2 * 300 / 100 + 383 = 2681.
        // As `kept` is below `wanted` here, it at least triples each time, so the rounds remain
        // few.
        if (wholeRanking || filled) return lists;
        // Widen by what the share of the stores asked suggests, or to the whole ranking.
        if (kept == 0 || window > (std::int64_t{1} << 40))
            window = -1;
        else
            window = window * 2 * static_cast<std::int64_t>(wanted) / static_cast<std::int64_t>(kept) + window;
    }
}

std::vector<std::int64_t> KnowledgeBaseStore::keywordRankingOn(sqlite3* db, const std::string& projectId,
                                                               const std::string& query, bool prefixMatching) {
    // At most 300 sections for the one store. The work runs on the connection passed in and takes
    // no lock of the store here.
    return keywordRankingsOn(db, {projectId}, query, prefixMatching, 300).front();
}

std::vector<std::int64_t> KnowledgeBaseStore::keywordRanking(const std::string& projectId, const std::string& query,
                                                             bool prefixMatching) {
    std::lock_guard lock(mutex_);
    openIfNeededLocked();
    // The ranking runs on the database that holds the store, since a vault has its own keyword
    // index; scoped selects it, and keywordRankingHere uses the connection so chosen.
    return scoped(projectId, [&] { return keywordRankingHere(projectId, query, prefixMatching); });
}

}  // namespace kelvane
