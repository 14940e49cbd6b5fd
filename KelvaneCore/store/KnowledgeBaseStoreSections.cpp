// Section reads, content checks and re-embedding; a document's side sections and what
// feeds them: its note (-1) and analysis results, field definitions and values with the
// fields section (-2), annotations with the annotation section (-3).
//
// A side section is one kb_chunks row, its kb_fts row and, while the cache is loaded,
// one cache entry; the row pair is written and removed as one unit so that no section
// is ever left without its keyword row, and the cache follows only after success.
#include "KelvaneCore/store/KnowledgeBaseStore.h"

#include "KelvaneCore/extraction/Stichwortform.h"
#include "KelvaneCore/store/VectorBlob.h"

#include <algorithm>

namespace kelvane {

// ---- Section reads ----

std::vector<KBChunkPreview> KnowledgeBaseStore::chunkPreviews(const std::string& docId) {
    // The public methods here take mutex_ themselves and must not be called while it is held; code
    // already under the lock uses the variants ending in Locked.
    std::lock_guard lock(mutex_);
    openIfNeededLocked();
    auto connection = locate("kb_documents", "id", docId);
    // An unknown document and a document without sections both give an empty list, so a caller
    // cannot tell them apart here.
    if (!connection) return {};
    return on(*connection, [&] {
        // Side sections have negative seq values, so this order puts them first: annotations (-3),
        // fields (-2), note (-1), then the sections from 0 upwards.
        auto st = prepare(
            "SELECT c.seq, c.page, c.text, d.project_id, c.heading_path\nFROM kb_chunks c JOIN kb_documents d ON d.id "
            "= c.doc_id\nWHERE c.doc_id = ? ORDER BY c.seq");
        st.bind(1, docId);
        // Columns are read by position. Index 3 is the project id, which the preview does not
        // carry, so the heading path comes from index 4; a change to the select list must shift
        // these numbers too.
        std::vector<KBChunkPreview> out;
        while (st.step()) out.push_back({st.int64(0), st.optInt64(1), st.text(2), st.optText(4)});
        return out;
    });
}

std::vector<KBRetrievedChunk> KnowledgeBaseStore::allChunks(const std::string& docId) {
    std::lock_guard lock(mutex_);
    openIfNeededLocked();
    auto connection = locate("kb_documents", "id", docId);
    if (!connection) return {};
    return on(*connection, [&] {
        auto st = prepare(
            "SELECT c.id, c.doc_id, d.filename, d.source_type, c.page, c.text, d.project_id, c.heading_path\nFROM "
            "kb_chunks c JOIN kb_documents d ON d.id = c.doc_id\nWHERE c.doc_id = ? ORDER BY c.seq");
        st.bind(1, docId);
        // The joined kb_documents row supplies the filename and source type, so these two are the
        // same for each section of the document.
        std::vector<KBRetrievedChunk> out;
        while (st.step()) {
            KBRetrievedChunk c;
            c.chunkId = st.int64(0);
            c.docId = st.text(1);
            c.filename = st.text(2);
            // Any stored type other than "qa" is read as a document, so an unexpected value does
            // not stop the read.
            c.sourceType = st.text(3) == "qa" ? KBSourceType::qa : KBSourceType::document;
            c.page = st.optInt64(4);
            c.text = st.text(5);
            c.headingPath = st.optText(7);
            // Nothing is ranked when a whole document is read, so each section gets the same full
            // score.
            c.score = 1.0f;
            out.push_back(std::move(c));
        }
        return out;
    });
}

std::optional<std::string> KnowledgeBaseStore::qaChunkText(const std::string& docId) {
    std::lock_guard lock(mutex_);
    openIfNeededLocked();
    auto connection = locate("kb_documents", "id", docId);
    if (!connection) return std::nullopt;
    // The return type is spelled out because the body returns both nullopt and a string, from
    // which the lambda could not deduce one common type.
    return on(*connection, [&]() -> std::optional<std::string> {
        auto st = prepare(
            "SELECT c.text, d.project_id FROM kb_chunks c\nJOIN kb_documents d ON d.id = c.doc_id\nWHERE c.doc_id = ? "
            "LIMIT 1");
        st.bind(1, docId);
        // A known document without a section ends here and gives nullopt, just like an unknown
        // document above.
        if (!st.step()) return std::nullopt;
        return st.text(0);
    });
}

// Asks the open databases in turn and stops at the first that has a row. Side sections are
// kb_chunks rows too, so a lone note is enough for true.
bool KnowledgeBaseStore::hasAnyChunks() {
    std::lock_guard lock(mutex_);
    openIfNeededLocked();
    for (const auto& connection : openConnectionsLocked())
        if (on(connection, [&] { return prepare("SELECT 1 FROM kb_chunks LIMIT 1").step(); })) return true;
    return false;
}

// Looks at kb_documents rather than kb_chunks, so a document that has no sections yet already
// counts as content.
bool KnowledgeBaseStore::anyProjectHasContent() {
    std::lock_guard lock(mutex_);
    openIfNeededLocked();
    for (const auto& connection : openConnectionsLocked())
        if (on(connection, [&] { return prepare("SELECT 1 FROM kb_documents LIMIT 1").step(); })) return true;
    return false;
}

// A section stored with an empty vector has embedding_dim 0, and a NULL dimension fails the
// comparison as well, so sections found by keyword alone do not count.
bool KnowledgeBaseStore::hasEmbeddedSections() {
    std::lock_guard lock(mutex_);
    openIfNeededLocked();
    for (const auto& connection : openConnectionsLocked())
        if (on(connection, [&] { return prepare("SELECT 1 FROM kb_chunks WHERE embedding_dim > 0 LIMIT 1").step(); }))
            return true;
    return false;
}

bool KnowledgeBaseStore::projectHasContent(const std::string& projectId) {
    std::lock_guard lock(mutex_);
    openIfNeededLocked();
    auto connection = storeConnection(projectId);
    // A project without a store connection is reported as having no content rather than as an
    // error.
    if (!connection) return false;
    return on(*connection, [&] {
        auto st = prepare("SELECT 1 FROM kb_documents WHERE project_id = ? LIMIT 1");
        st.bind(1, projectId);
        return st.step();
    });
}

// There is no filter on seq or source type, so side sections and question-and-answer entries are
// collected for re-embedding along with ordinary sections.
std::vector<KBChunkForReindex> KnowledgeBaseStore::allChunksForReindex() {
    std::lock_guard lock(mutex_);
    openIfNeededLocked();
    std::vector<KBChunkForReindex> out;
    for (const auto& connection : openConnectionsLocked()) {
        auto part = on(connection, [&] {
            auto st = prepare(
                "SELECT c.id, c.doc_id, d.source_type, d.filename, c.text, d.project_id, c.embedding_dim\nFROM "
                "kb_chunks c JOIN kb_documents d ON d.id = c.doc_id\nORDER BY c.id");
            std::vector<KBChunkForReindex> rows;
            // A NULL embedding_dim is turned into 0, so a row that never had a vector looks the
            // same as one stored with an empty vector.
            while (st.step())
                rows.push_back({st.int64(0), st.text(1), st.text(2) == "qa" ? KBSourceType::qa : KBSourceType::document,
                                st.text(3), st.text(4), st.text(5), st.optInt64(6).value_or(0)});
            return rows;
        });
        mergeInto(out, std::move(part));
    }
    return out;
}

void KnowledgeBaseStore::updateChunkEmbeddings(
    const std::vector<std::pair<std::int64_t, std::vector<float>>>& embeddings) {
    std::lock_guard lock(mutex_);
    openIfNeededLocked();
    for (const auto& connection : openConnectionsLocked()) {
        on(connection, [&] {
            // One transaction per database covers the whole batch, so a failure part way leaves
            // that database with its previous vectors instead of a mixture.
            inTransaction([&] {
                for (const auto& [chunkId, vector] : embeddings) {
                    auto st = prepare("UPDATE kb_chunks SET embedding = ?, embedding_dim = ? WHERE id = ?");
                    // The dimension is derived from the same vector as the blob, so the two cannot
                    // drift apart; hasEmbeddedSections relies on it being 0 for an empty vector.
                    st.bindAll(vectorblob::encode(vector), static_cast<std::int64_t>(vector.size()), chunkId);
                    stepDone(st);
                }
            });
        });
    }
    // Cache entries hold vectors of their own and would go on being compared with the old values.
    // With a whole batch changed, the cache is dropped rather than patched entry by entry.
    embeddingCache_.reset();
}

// Records which model the vectors belong to without touching any vector. It therefore belongs
// after updateChunkEmbeddings; called first, an interrupted run would leave documents marked with
// a model their vectors do not come from.
void KnowledgeBaseStore::setAllDocumentsEmbeddingModel(const std::string& model) {
    std::lock_guard lock(mutex_);
    openIfNeededLocked();
    for (const auto& connection : openConnectionsLocked()) {
        on(connection, [&] {
            auto st = prepare("UPDATE kb_documents SET embedding_model = ?");
            st.bind(1, model);
            stepDone(st);
        });
    }
    // The store-wide record is kept in the main database alone: the model name and, beside it, the
    // index format this code writes. It follows the document rows, so a failure there leaves the
    // old record in place.
    onMain([&] {
        auto first = prepare("INSERT OR REPLACE INTO kb_meta (key, value) VALUES ('embedding_model', ?)");
        first.bind(1, model);
        stepDone(first);
        auto second = prepare("INSERT OR REPLACE INTO kb_meta (key, value) VALUES ('index_format', ?)");
        second.bind(1, std::to_string(currentIndexFormat));
        stepDone(second);
    });
}

// ---- Side sections ----

void KnowledgeBaseStore::replaceSideSection(const std::string& docId, const std::string& projectId, std::int64_t seq,
                                            const std::string& title, const std::string& text,
                                            const std::optional<std::vector<float>>& embedding) {
    // The caller must already hold the lock and have selected the document's database, as
    // writeProject does for the callers here, because this method does neither. It works by
    // removing the old section and then inserting a new one, so the section's chunk id may change
    // with each call and should not be kept across it.
    std::optional<std::int64_t> old;
    {
        // The inner block ends this read before the row it found is deleted.
        auto st = prepare("SELECT id FROM kb_chunks WHERE doc_id = ? AND seq = " + std::to_string(seq));
        st.bind(1, docId);
        if (st.step()) old = st.int64(0);
    }
    if (old) {
        inSavepoint([&] {
            // The keyword row has the chunk id as its rowid, so one id removes both. Nothing else
            // links the two tables here, hence the shared savepoint.
            auto keywords = prepare("DELETE FROM kb_fts WHERE rowid = ?");
            keywords.bind(1, *old);
            stepDone(keywords);
            auto row = prepare("DELETE FROM kb_chunks WHERE id = ?");
            row.bind(1, *old);
            stepDone(row);
        });
        if (embeddingCache_) embeddingCache_->remove(*old);
    }
    // A missing embedding and an empty one mean different things. With text "abc", nullopt stops
    // here and leaves the section removed; an empty vector stores the section with dimension 0,
    // for keyword search alone; a vector of 3 floats stores dimension 3 and also feeds the cache.
    // Empty text removes the section whatever the embedding.
    if (!embedding || text.empty()) return;
    // Declared outside the savepoint because the cache entry below needs the id after both rows
    // are in.
    std::int64_t id = 0;
    inSavepoint([&] {
        auto row = prepare(
            "INSERT INTO kb_chunks (doc_id, seq, page, text, embedding, embedding_dim)\nVALUES (?, ?, NULL, ?, ?, ?)");
        row.bindAll(docId, seq, text, vectorblob::encode(*embedding), static_cast<std::int64_t>(embedding->size()));
        stepDone(row);
        // Must be read between the two inserts: the insert into kb_fts is an insert of its own and
        // could change what counts as the last row id.
        id = lastInsertRowIdHere();
        // The rowid is set to the chunk id explicitly, since searches join kb_fts to kb_chunks on
        // it. Title and text are stored in their index form, not verbatim, so a query has to be
        // brought into the matching form, as smartScope does with wordForm for phrases.
        auto keywords = prepare("INSERT INTO kb_fts(rowid, title, text) VALUES (?, ?, ?)");
        keywords.bindAll(id, Stichwortform::fuerIndex(title), Stichwortform::fuerIndex(text));
        stepDone(keywords);
    });
    // Stored without a vector: found by keyword only, and no cache entry, as after a reload.
    if (embeddingCache_ && !embedding->empty())
        embeddingCache_->append({id, projectId, *embedding, docId, seq, KBSearchPriority::priority(seq, title, text)});
}

// ---- Notes and analysis results ----

void KnowledgeBaseStore::setNote(const std::string& docId, const std::string& projectId, const std::string& title,
                                 const std::string& text, const std::optional<std::vector<float>>& embedding) {
    // Text passed without an embedding does not save a note, it deletes the existing one. To keep
    // a note for which no vector could be made, pass an empty vector.
    std::lock_guard lock(mutex_);
    openIfNeededLocked();
    writeProject(projectId, [&] {
        // The note's section and its row change together: a refused row keeps the old section.
        try {
            // replaceSideSection opens savepoints of its own inside this one. Once released they
            // are still part of the outer savepoint, so a failure in document_notes undoes the
            // section change as well.
            inSavepoint([&] {
                replaceSideSection(docId, projectId, -1, title, text, embedding);
                // The same condition decides in replaceSideSection whether a section is inserted.
                // The two must stay equal, or a note row could exist without its section or the
                // other way round.
                if (embedding && !text.empty()) {
                    auto st =
                        prepare("INSERT OR REPLACE INTO document_notes (doc_id, text, updated_at) VALUES (?, ?, ?)");
                    st.bindAll(docId, text, secondsSince1970(Date::clock::now()));
                    stepDone(st);
                } else {
                    auto st = prepare("DELETE FROM document_notes WHERE doc_id = ?");
                    st.bind(1, docId);
                    stepDone(st);
                }
            });
        } catch (...) {
            // The cache already followed the section; it is read again from the rows kept.
            embeddingCache_.reset();
            // Passed on so that the caller learns that the note was not saved.
            throw;
        }
    });
}

std::map<std::string, std::string> KnowledgeBaseStore::notesByDocument(const std::optional<std::string>& projectId) {
    std::lock_guard lock(mutex_);
    openIfNeededLocked();
    return scoped(projectId, [&] {
        std::string sql =
            "SELECT n.doc_id, n.text, d.project_id FROM document_notes n\nJOIN kb_documents d ON d.id = n.doc_id";
        // The placeholder and its bind further down hang on the same test; changing one without
        // the other leaves a parameter unbound or binds one that does not exist.
        if (projectId) sql += "\nWHERE d.project_id = ?";
        auto st = prepare(sql);
        if (projectId) st.bind(1, *projectId);
        std::map<std::string, std::string> notes;
        while (st.step()) notes[st.text(0)] = st.text(1);
        return notes;
    });
}

void KnowledgeBaseStore::setDocumentAnalysis(const std::string& docId, const std::string& projectId,
                                             const std::optional<JudgedValue>& summary,
                                             const std::optional<std::vector<JudgedAttribute>>& attributes) {
    std::lock_guard lock(mutex_);
    openIfNeededLocked();
    writeProject(projectId, [&] {
        // Three cases: nullopt leaves the stored summary alone, an empty text sets the column to
        // NULL, and any other text replaces it. NULL thus stands for "no summary", and readers
        // need not check for an empty string.
        if (summary) {
            auto st = prepare("UPDATE kb_documents SET summary = ? WHERE id = ?");
            st.bindAll(summary->text().empty() ? std::nullopt : std::optional(summary->text()), docId);
            stepDone(st);
        }
        // The given list replaces the stored one as a whole. An attribute missing from it is lost,
        // and an empty list clears them all; setDocumentAttribute is the way to change a single
        // one.
        if (attributes) {
            auto st = prepare("UPDATE kb_documents SET auto_attrs = ? WHERE id = ?");
            std::vector<KBAttribute> stored;
            stored.reserve(attributes->size());
            for (const auto& attribute : *attributes) stored.push_back({attribute.name, attribute.value.text()});
            st.bindAll(encodeAttributes(stored), docId);
            stepDone(st);
        }
    });
}

void KnowledgeBaseStore::setDocumentAttribute(const std::string& docId, const std::string& projectId,
                                              const std::string& name, const JudgedValue& judged) {
    const std::string& value = judged.text();
    std::lock_guard lock(mutex_);
    openIfNeededLocked();
    writeProject(projectId, [&] {
        // All attributes of a document share one encoded column, so a single change means reading
        // the list, editing it and writing it back. The lock has to cover both ends, or a change
        // made in between would be overwritten.
        std::vector<KBAttribute> attributes;
        {
            auto read = prepare("SELECT auto_attrs FROM kb_documents WHERE id = ?");
            read.bind(1, docId);
            // Without a document row there is nothing to edit, and the call ends without an error.
            if (!read.step()) return;
            attributes = decodeAttributes(read.optText(0));
        }
        // Names are compared exactly, including case. With A=1 and B=2 stored, setting A to 3
        // keeps its place and gives A=3, B=2; setting B to an empty value leaves A=1; setting C to
        // 4 appends it; an empty value for C changes nothing.
        auto it = std::find_if(attributes.begin(), attributes.end(),
                               [&](const KBAttribute& attribute) { return attribute.name == name; });
        if (it != attributes.end()) {
            if (value.empty())
                attributes.erase(it);
            else
                it->value = value;
        } else if (!value.empty()) {
            attributes.push_back({name, value});
        }
        auto st = prepare("UPDATE kb_documents SET auto_attrs = ? WHERE id = ?");
        st.bindAll(encodeAttributes(attributes), docId);
        stepDone(st);
    });
}

// ---- Field definitions, values and the fields section ----

std::vector<KBFieldDef> KnowledgeBaseStore::listFieldDefs(const std::string& projectId) {
    std::lock_guard lock(mutex_);
    openIfNeededLocked();
    return listFieldDefsLocked(projectId);
}

std::vector<KBFieldDef> KnowledgeBaseStore::listFieldDefsLocked(const std::string& projectId) {
    return scoped(projectId, [&] {
        // Fields with the same position are ordered by name, so the list comes out in a stable
        // order even when positions repeat.
        auto st = prepare(
            "SELECT id, name, type, position FROM kb_project_fields WHERE project_id = ? ORDER BY position, name");
        st.bind(1, projectId);
        std::vector<KBFieldDef> defs;
        while (st.step())
            defs.push_back({st.text(0), projectId, st.text(1), kbFieldTypeFromStored(st.text(2)), st.int64(3)});
        return defs;
    });
}

void KnowledgeBaseStore::upsertFieldDef(const KBFieldDef& def) {
    std::lock_guard lock(mutex_);
    openIfNeededLocked();
    upsertFieldDefLocked(def);
}

void KnowledgeBaseStore::upsertFieldDefLocked(const KBFieldDef& def) {
    writeProject(def.projectId, [&] {
        // On a known id only name, type and position change. The project_id is left out of the
        // update on purpose of the statement's column list, so saving a definition again does not
        // move it to another project.
        auto st = prepare(
            "INSERT INTO kb_project_fields (id, project_id, name, type, position) VALUES (?, ?, ?, ?, ?)\n"
            "ON CONFLICT(id) DO UPDATE SET name = excluded.name, type = excluded.type, position = excluded.position");
        st.bindAll(def.id, def.projectId, def.name, rawValue(def.type), def.position);
        stepDone(st);
    });
}

std::vector<std::string> KnowledgeBaseStore::deleteFieldDef(const std::string& id) {
    std::lock_guard lock(mutex_);
    openIfNeededLocked();
    return removing([&] {
        // Only the id is given, so the database is looked up first. An unknown id falls back to
        // the main one, where the deletes match no row and the returned list is empty.
        return on(locate("kb_project_fields", "id", id).value_or(Connection::main()), [&] {
            std::vector<std::string> docs;
            inSavepoint([&] {
                // Starting from an empty list keeps ids from being listed twice should the body
                // run more than once.
                docs.clear();
                {
                    // Read before the deletes, since afterwards no row tells which documents had a
                    // value. Their fields sections are not rewritten here and may still contain
                    // it, so the returned ids let the caller renew them through setFieldsChunk.
                    auto st = prepare("SELECT doc_id FROM kb_document_fields WHERE field_id = ?");
                    st.bind(1, id);
                    while (st.step()) docs.push_back(st.text(0));
                }
                for (const char* sql : {"DELETE FROM kb_document_fields WHERE field_id = ?",
                                        "DELETE FROM kb_project_fields WHERE id = ?"}) {
                    auto st = prepare(sql);
                    st.bind(1, id);
                    stepDone(st);
                }
            });
            return docs;
        });
    });
}

std::map<std::string, std::map<std::string, std::string>> KnowledgeBaseStore::fieldValuesByDocument(
    const std::optional<std::string>& projectId) {
    std::lock_guard lock(mutex_);
    openIfNeededLocked();
    return fieldValuesByDocumentLocked(projectId);
}

std::map<std::string, std::map<std::string, std::string>> KnowledgeBaseStore::fieldValuesByDocumentLocked(
    const std::optional<std::string>& projectId) {
    return scoped(projectId, [&] {
        std::string sql =
            "SELECT f.doc_id, f.field_id, f.value, d.project_id FROM kb_document_fields f JOIN kb_documents d ON d.id "
            "= "
            "f.doc_id";
        if (projectId) sql += " WHERE d.project_id = ?";
        auto st = prepare(sql);
        if (projectId) st.bind(1, *projectId);
        // Maps document id to field id to value; a document without values has no entry. Values of
        // password fields are included, so a caller has to filter them by definition, as
        // smartScope does.
        std::map<std::string, std::map<std::string, std::string>> values;
        while (st.step()) values[st.text(0)][st.text(1)] = st.text(2);
        return values;
    });
}

void KnowledgeBaseStore::setFieldValue(const std::string& docId, const std::string& projectId,
                                       const std::string& fieldId, const JudgedValue& value) {
    std::lock_guard lock(mutex_);
    openIfNeededLocked();
    // Changes the stored value alone. The searchable fields section keeps its old text until
    // setFieldsChunk is called.
    setFieldValueLocked(docId, projectId, fieldId, value.text());
}

void KnowledgeBaseStore::setFieldValueLocked(const std::string& docId, const std::string& projectId,
                                             const std::string& fieldId, const std::string& value) {
    writeProject(projectId, [&] {
        // An empty value removes the row, so "no value" is expressed by a missing row and not by
        // an empty string.
        if (value.empty()) {
            auto st = prepare("DELETE FROM kb_document_fields WHERE doc_id = ? AND field_id = ?");
            st.bindAll(docId, fieldId);
            stepDone(st);
            return;
        }
        // The conflict clause makes this work for new and existing values alike, leaving one row
        // for each pair of document and field.
        auto st = prepare(
            "INSERT INTO kb_document_fields (doc_id, field_id, value) VALUES (?, ?, ?)\n"
            "ON CONFLICT(doc_id, field_id) DO UPDATE SET value = excluded.value");
        st.bindAll(docId, fieldId, value);
        stepDone(st);
    });
}

void KnowledgeBaseStore::setFieldsChunk(const std::string& docId, const std::string& projectId,
                                        const std::string& title, const std::string& text,
                                        const std::optional<std::vector<float>>& embedding) {
    std::lock_guard lock(mutex_);
    openIfNeededLocked();
    // The number -2 is also what smartScope tests when it leaves out the fields section of
    // documents with hidden values, so the two must agree.
    writeProject(projectId, [&] { replaceSideSection(docId, projectId, -2, title, text, embedding); });
}

// ---- Annotations and the annotation section ----

void KnowledgeBaseStore::setAnnotations(const std::string& docId, const std::string& projectId,
                                        const std::string& title, const std::vector<KBDocumentAnnotation>& annotations,
                                        const std::string& chunkText,
                                        const std::optional<std::vector<float>>& embedding) {
    // The given annotations replace the document's whole set; an empty vector deletes them all.
    // Rows and section are separate inputs: without an embedding the rows are still saved, but the
    // section is removed.
    std::lock_guard lock(mutex_);
    openIfNeededLocked();
    writeProject(projectId, [&] {
        {
            // The old rows go first, so annotations that are passed again can keep their ids
            // without clashing with themselves.
            auto st = prepare("DELETE FROM document_annotations WHERE doc_id = ?");
            st.bind(1, docId);
            stepDone(st);
        }
        // Taken once before the loop, so all annotations of one call carry the same time.
        const double now = secondsSince1970(Date::clock::now());
        for (const auto& a : annotations) {
            auto st = prepare(
                "INSERT INTO document_annotations (id, doc_id, kind, page, text, note, rect, updated_at) VALUES (?, ?, "
                "?, ?, ?, ?, ?, ?)");
            // An empty note is stored as NULL. annotationTextByDocument adds a line for each note
            // that is present, so an empty string would put a blank line into the text.
            std::optional<std::string> note = a.note && !a.note->empty() ? a.note : std::nullopt;
            st.bindAll(a.id, docId, rawValue(a.kind), a.page, a.text, note, a.rect, now);
            stepDone(st);
        }
        replaceSideSection(docId, projectId, -3, title, chunkText, embedding);
    });
}

void KnowledgeBaseStore::setAnnotationsChunk(const std::string& docId, const std::string& projectId,
                                             const std::string& title, const std::string& chunkText,
                                             const std::optional<std::vector<float>>& embedding) {
    std::lock_guard lock(mutex_);
    openIfNeededLocked();
    // Renews the section alone and leaves the annotation rows untouched, for instance to add it
    // after setAnnotations was called without an embedding.
    writeProject(projectId, [&] { replaceSideSection(docId, projectId, -3, title, chunkText, embedding); });
}

std::vector<KBDocumentAnnotation> KnowledgeBaseStore::annotations(const std::string& docId,
                                                                  const std::string& projectId) {
    std::lock_guard lock(mutex_);
    openIfNeededLocked();
    return scoped(projectId, [&] {
        // Annotations on the same page follow their rowid, that is, normally the order in which
        // setAnnotations inserted them.
        auto st = prepare(
            "SELECT id, kind, page, text, note, rect FROM document_annotations WHERE doc_id = ? ORDER BY page, rowid");
        st.bind(1, docId);
        std::vector<KBDocumentAnnotation> out;
        while (st.step()) {
            auto kind = kbAnnotationKindFromRaw(st.text(1));
            // A row whose stored kind is not recognised is left out, so one such row does not make
            // the whole list fail.
            if (!kind) continue;
            out.push_back({st.text(0), docId, *kind, st.int64(2), st.text(3), st.optText(4), st.optText(5)});
        }
        return out;
    });
}

std::map<std::string, std::string> KnowledgeBaseStore::annotationTextByDocument(
    const std::optional<std::string>& projectId) {
    std::lock_guard lock(mutex_);
    openIfNeededLocked();
    return scoped(projectId, [&] {
        // Struck-out passages are excluded together with their notes, so a document with no other
        // annotations has no entry in the result.
        std::string sql =
            "SELECT a.doc_id, a.text, a.note, d.project_id FROM document_annotations a JOIN kb_documents d ON d.id = "
            "a.doc_id WHERE a.kind <> 'strikeout'";
        if (projectId) sql += " AND d.project_id = ?";
        auto st = prepare(sql);
        if (projectId) st.bind(1, *projectId);
        std::map<std::string, std::vector<std::string>> lines;
        while (st.step()) {
            // Lines are gathered per document first because the query does not group its rows; a
            // note goes directly after the text it belongs to.
            auto& list = lines[st.text(0)];
            list.push_back(st.text(1));
            if (auto note = st.optText(2)) list.push_back(*note);
        }
        std::map<std::string, std::string> texts;
        for (const auto& [doc, list] : lines) {
            std::string text;
            // The separator goes before each line but the first. Text "x" with note "n", followed
            // by text "y", becomes "x\nn\ny" with no trailing line break.
            for (std::size_t i = 0; i < list.size(); ++i) text += (i ? "\n" : "") + list[i];
            texts.emplace(doc, std::move(text));
        }
        return texts;
    });
}

std::set<std::int64_t> KnowledgeBaseStore::annotationChunkIds(const std::optional<std::string>& projectId) {
    std::lock_guard lock(mutex_);
    openIfNeededLocked();
    return scoped(projectId, [&] {
        // kb_chunks is read without a project column here, so the join is needed only when a
        // project narrows the result. The -3 must match the seq under which setAnnotations and
        // setAnnotationsChunk store the section.
        std::string sql = projectId
                              ? "SELECT c.id FROM kb_chunks c JOIN kb_documents d ON d.id = c.doc_id WHERE c.seq = "
                                "-3 AND d.project_id = ?"
                              : "SELECT c.id FROM kb_chunks c WHERE c.seq = -3";
        auto st = prepare(sql);
        if (projectId) st.bind(1, *projectId);
        std::set<std::int64_t> ids;
        while (st.step()) ids.insert(st.int64(0));
        return ids;
    });
}

}  // namespace kelvane
