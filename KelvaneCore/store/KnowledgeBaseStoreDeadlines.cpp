// Per-document data beside the document row: its deadline (with an optional recurrence
// as JSON), the rows of a table read from it, its kind; and the store and file name of
// a document found by id alone. All of it lives in the database that holds the document.
#include "KelvaneCore/store/KnowledgeBaseStore.h"

#include "KelvaneCore/extraction/Stichwortform.h"
#include "KelvaneCore/store/KnowledgeBaseStoreText.h"

#include <nlohmann/json.hpp>

namespace kelvane {
namespace {

// Reads six neighbouring columns starting at first: kind, date, lead_days, ek_identifier,
// calendar_title, recurrence. deadline passes 0; deadlinesByDocument passes 1, because doc_id
// stands before them there. The document id comes from the caller and is not read from the row.
KBDeadline readDeadline(const sql::Statement& st, int first, std::string docId) {
    KBDeadline d;
    d.docId = std::move(docId);
    // Any stored text other than "reminder" is read as an event, including one this code does not
    // know.
    d.kind = st.text(first) == "reminder" ? KBDeadline::Kind::reminder : KBDeadline::Kind::event;
    d.date = dateFromSeconds(st.real(first + 1));
    d.leadDays = st.int64(first + 2);
    d.ekIdentifier = st.optText(first + 3);
    d.calendarTitle = st.optText(first + 4);
    d.recurrence = KnowledgeBaseStore::recurrence(st.optText(first + 5));
    return d;
}

// Reads json, check_failed and computed_field from first onwards. rows passes 1 to skip seq,
// rowsByDocument passes 2 to skip doc_id and seq.
KBDocumentRow readRow(const sql::Statement& st, int first) {
    KBDocumentRow row;
    // A NULL in json leaves the row with its default values instead of parsing anything.
    if (auto json = st.optText(first)) row.values = KBDocumentRow::valuesAusJSON(*json);
    row.checkFailed = st.int64(first + 1) != 0;
    row.computedField = st.optText(first + 2);
    return row;
}

}  // namespace

// ---- Document details ----

std::optional<KnowledgeBaseStore::DocumentInfo> KnowledgeBaseStore::documentInfo(const std::string& id) {
    std::lock_guard lock(mutex_);
    openIfNeededLocked();
    return documentInfoLocked(id);
}

// For callers that already hold mutex_ and have opened the store; it does neither itself. It finds
// the database that holds the document and leaves the query to documentInfoRawHere.
std::optional<KnowledgeBaseStore::DocumentInfo> KnowledgeBaseStore::documentInfoLocked(const std::string& id) {
    auto connection = locate("kb_documents", "id", id);
    if (!connection) return std::nullopt;
    return on(*connection, [&] { return documentInfoRawHere(id); });
}

// Queries the database that is current and does not search for the right one, so the caller must
// have switched to it, as documentInfoLocked does with on.
std::optional<KnowledgeBaseStore::DocumentInfo> KnowledgeBaseStore::documentInfoRawHere(const std::string& id) {
    auto st = prepare("SELECT project_id, filename FROM kb_documents WHERE id = ?");
    st.bind(1, id);
    if (!st.step()) return std::nullopt;
    return DocumentInfo{st.text(0), st.text(1)};
}

// The name is kept twice: on the document row and as the title of each of its chunks in the search
// index. Both are updated here, or a search would go on matching the old title. projectId must be
// the document's own store, since it decides the database; in another one both statements match no
// row.
void KnowledgeBaseStore::renameDocument(const std::string& id, const std::string& projectId,
                                        const givenname::Name& name) {
    const std::string& filename = name.text();
    std::lock_guard lock(mutex_);
    openIfNeededLocked();
    writeProject(projectId, [&] {
        auto st = prepare("UPDATE kb_documents SET filename = ? WHERE id = ?");
        st.bindAll(filename, id);
        stepDone(st);
        // The index rows share their rowid with the chunk's id, so the chunks of the document lead
        // to its index entries.
        auto titles = prepare("UPDATE kb_fts SET title = ? WHERE rowid IN (SELECT id FROM kb_chunks WHERE doc_id = ?)");
        titles.bindAll(Stichwortform::fuerIndex(storetext::titleOf(filename)), id);
        stepDone(titles);
    });
}

void KnowledgeBaseStore::setDocumentKind(const std::string& docId, const std::optional<JudgedValue>& kind) {
    std::lock_guard lock(mutex_);
    // An absent or empty kind leaves the stored one in place, so this method cannot clear it. The
    // check comes before the store is opened, which spares that work when there is nothing to
    // write.
    if (!kind || kind->text().empty()) return;
    openIfNeededLocked();
    byDocument(docId, [&] {
        auto st = prepare("UPDATE kb_documents SET doc_kind = ? WHERE id = ?");
        st.bindAll(kind->text(), docId);
        stepDone(st);
    });
}

// ---- Deadlines ----

std::optional<KBRecurrence> KnowledgeBaseStore::recurrence(const std::optional<std::string>& json) {
    // NULL and empty text both mean no recurrence, so fromJSON is given only text with content.
    if (!json || json->empty()) return std::nullopt;
    return KBRecurrence::fromJSON(*json);
}

std::optional<KBDeadline> KnowledgeBaseStore::deadline(const std::string& docId) {
    std::lock_guard lock(mutex_);
    openIfNeededLocked();
    // The search is for the document, not the deadline, as both lie in the same database. An
    // unknown document and one without a deadline give the same empty result.
    auto connection = locate("kb_documents", "id", docId);
    if (!connection) return std::nullopt;
    return on(*connection, [&]() -> std::optional<KBDeadline> {
        auto st = prepare(
            "SELECT kind, date, lead_days, ek_identifier, calendar_title, recurrence FROM document_deadlines WHERE "
            "doc_id = ?");
        st.bind(1, docId);
        if (!st.step()) return std::nullopt;
        return readDeadline(st, 0, docId);
    });
}

// Replaces the whole row instead of merging fields: a deadline passed without an ekIdentifier or
// calendarTitle drops the stored one. To change one field, read the deadline first and pass it
// back complete.
void KnowledgeBaseStore::setDeadline(const KBDeadline& deadline) {
    std::lock_guard lock(mutex_);
    openIfNeededLocked();
    // Stays empty for a deadline that does not recur and is then stored as NULL, which recurrence
    // reads back as none.
    std::optional<std::string> recurrence;
    if (deadline.recurrence) recurrence = deadline.recurrence->jsonString();
    byDocument(deadline.docId, [&] {
        auto st = prepare(
            "INSERT OR REPLACE INTO document_deadlines (doc_id, kind, date, lead_days, ek_identifier, calendar_title, "
            "recurrence) VALUES (?, ?, ?, ?, ?, ?, ?)");
        st.bindAll(deadline.docId, rawValue(deadline.kind), secondsSince1970(deadline.date), deadline.leadDays,
                   deadline.ekIdentifier, deadline.calendarTitle, recurrence);
        stepDone(st);
    });
}

void KnowledgeBaseStore::deleteDeadline(const std::string& docId) {
    std::lock_guard lock(mutex_);
    openIfNeededLocked();
    removing([&] {
        // Only the deadline goes; the document row is not touched.
        byDocument(docId, [&] {
            auto st = prepare("DELETE FROM document_deadlines WHERE doc_id = ?");
            st.bind(1, docId);
            stepDone(st);
        });
    });
}

std::map<std::string, KBDeadline> KnowledgeBaseStore::deadlinesByDocument(const std::optional<std::string>& projectId) {
    std::lock_guard lock(mutex_);
    openIfNeededLocked();
    return scoped(projectId, [&] {
        // The project is noted on the document, so the filter needs the join. Both texts list the
        // same columns in the same order, which lets one loop read either result.
        auto st = prepare(projectId ? "SELECT dl.doc_id, dl.kind, dl.date, dl.lead_days, dl.ek_identifier, "
                                      "dl.calendar_title,\n       dl.recurrence\nFROM document_deadlines dl\nJOIN "
                                      "kb_documents d ON d.id = dl.doc_id\nWHERE d.project_id = ?"
                                    : "SELECT doc_id, kind, date, lead_days, ek_identifier, calendar_title, recurrence "
                                      "FROM document_deadlines");
        if (projectId) st.bind(1, *projectId);
        std::map<std::string, KBDeadline> map;
        while (st.step()) {
            std::string doc = st.text(0);
            // The id serves as key and again inside the deadline. emplace keeps the entry already
            // present if a document came up twice.
            map.emplace(doc, readDeadline(st, 1, doc));
        }
        return map;
    });
}

// ---- Table rows ----

void KnowledgeBaseStore::setRows(const std::string& docId, const std::string& /*projectId*/,
                                 const std::vector<KBDocumentRow>& rows) {
    // The store parameter is unused, as the database is found by the document. The given rows
    // replace all earlier ones, so an empty vector leaves the document without rows.
    std::lock_guard lock(mutex_);
    openIfNeededLocked();
    byDocument(docId, [&] {
        // One unit: a failing insert keeps the old rows instead of a partial table.
        inSavepoint([&] {
            auto clear = prepare("DELETE FROM kb_document_rows WHERE doc_id = ?");
            clear.bind(1, docId);
            stepDone(clear);
            auto insert = prepare(
                "INSERT INTO kb_document_rows (doc_id, seq, json, check_failed, computed_field) VALUES (?, ?, ?, ?, "
                "?)");
            // seq is the position in the vector: three rows get 0, 1 and 2. The reading methods
            // sort by it and so return the rows in the order given here.
            for (std::size_t i = 0; i < rows.size(); ++i) {
                // The statement is prepared once and used for each row, so it must be reset before
                // new values can be bound.
                insert.reset();
                insert.bindAll(docId, static_cast<std::int64_t>(i), rows[i].valuesJSON(), rows[i].checkFailed,
                               rows[i].computedField);
                stepDone(insert);
            }
        });
    });
}

std::vector<KBDocumentRow> KnowledgeBaseStore::rows(const std::string& docId) {
    std::lock_guard lock(mutex_);
    openIfNeededLocked();
    auto connection = locate("kb_documents", "id", docId);
    // An unknown document gives an empty list, just like one without rows.
    if (!connection) return {};
    return on(*connection, [&] {
        auto st = prepare(
            "SELECT seq, json, check_failed, computed_field FROM kb_document_rows WHERE doc_id = ? ORDER BY seq");
        st.bind(1, docId);
        std::vector<KBDocumentRow> list;
        while (st.step()) list.push_back(readRow(st, 1));
        return list;
    });
}

std::map<std::string, std::vector<KBDocumentRow>> KnowledgeBaseStore::rowsByDocument(
    const std::optional<std::string>& projectId) {
    std::lock_guard lock(mutex_);
    openIfNeededLocked();
    return scoped(projectId, [&] {
        auto st = prepare(projectId ? "SELECT r.doc_id, r.seq, r.json, r.check_failed, r.computed_field FROM "
                                      "kb_document_rows r\nJOIN kb_documents d ON d.id = r.doc_id WHERE d.project_id "
                                      "= ? ORDER BY r.doc_id, r.seq"
                                    : "SELECT r.doc_id, r.seq, r.json, r.check_failed, r.computed_field FROM "
                                      "kb_document_rows r ORDER BY r.doc_id, r.seq");
        if (projectId) st.bind(1, *projectId);
        // The query sorts by document and then by seq, so appending keeps each table in its stored
        // order. A document without rows has no entry, so look it up with find instead of
        // expecting an empty list.
        std::map<std::string, std::vector<KBDocumentRow>> map;
        while (st.step()) map[st.text(0)].push_back(readRow(st, 2));
        return map;
    });
}

}  // namespace kelvane
