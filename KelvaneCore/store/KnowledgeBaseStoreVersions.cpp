// Versions of a document: their rows, the one active flag, and the content snapshot that
// keeps a version's indexed sections (seq >= 0) so that they can be put back when that
// version becomes active again. Side sections (note, fields, annotations) take no part.
#include "KelvaneCore/store/KnowledgeBaseStore.h"

#include "KelvaneCore/extraction/Stichwortform.h"
#include "KelvaneCore/services/TextEnds.h"
#include "KelvaneCore/store/KnowledgeBaseStoreText.h"

namespace kelvane {

// These words are the stored spelling that versionConflictChoiceFromRaw reads back, so changing
// one makes a saved setting unreadable. A new choice needs its own case here, or it would be
// spelled "replace" by the return after the switch.
std::string_view rawValue(VersionConflictChoice value) {
    switch (value) {
        case VersionConflictChoice::skip: return "skip";
        case VersionConflictChoice::replace: return "replace";
        case VersionConflictChoice::version: return "version";
    }
    return "replace";
}

// Searches through rawValue instead of keeping a second table, so both directions agree. The match
// is exact: "skip" is found, while "Skip" or an empty text gives nullopt and leaves the fallback
// to the caller.
std::optional<VersionConflictChoice> versionConflictChoiceFromRaw(std::string_view text) {
    for (auto choice : allVersionConflictChoices)
        if (rawValue(choice) == text) return choice;
    return std::nullopt;
}

// Picks the version to take over when one is deleted: the closest older one, else the newest of
// the rest. With versions created at 10, 20 and 30, deleting 20 gives 10, and deleting 10 gives
// 30, not 20. The list may be in any order and may still hold the deleted version; nullopt means
// that no other version is left.
std::optional<KBDocumentVersion> KBDocumentVersion::successorOnDelete(const KBDocumentVersion& deleted,
                                                                      const std::vector<KBDocumentVersion>& in) {
    const KBDocumentVersion* before = nullptr;
    const KBDocumentVersion* newest = nullptr;
    for (const auto& v : in) {
        if (v.id == deleted.id) continue;
        // Both comparisons are strict, so a version with the same time as the deleted one is not
        // older, and among equal times the first in the list wins.
        if (v.createdAt < deleted.createdAt && (!before || v.createdAt > before->createdAt)) before = &v;
        if (!newest || v.createdAt > newest->createdAt) newest = &v;
    }
    if (before) return *before;
    if (newest) return *newest;
    return std::nullopt;
}

namespace {

// versionRow reads these columns by position, so a column added or moved here must be followed
// there. The inner join leaves out a version whose document row is absent.
constexpr const char* versionColumns =
    "SELECT v.id, v.doc_id, v.created_at, v.byte_size, v.content_hash, v.stored_name, v.stored_ext, v.comment, "
    "v.is_active, d.project_id FROM kb_document_versions v JOIN kb_documents d ON d.id = v.doc_id ";

KBDocumentVersion versionRow(sql::Statement& st) {
    return {st.text(0),    st.text(1),    dateFromSeconds(st.real(2)),
            st.int64(3),   st.optText(4), st.optText(5),
            st.optText(6), st.optText(7), st.int64(8) != 0};
}

}  // namespace

// Takes no lock itself: the caller holds mutex_ and has opened the store, as versions and
// activeVersionAdoption do. The result is newest first, and empty when no connection holds the
// document.
std::vector<KBDocumentVersion> KnowledgeBaseStore::versionsLocked(const std::string& docId) {
    auto connection = locate("kb_documents", "id", docId);
    if (!connection) return {};
    return on(*connection, [&] {
        auto st = prepare(std::string(versionColumns) + "WHERE v.doc_id = ? ORDER BY v.created_at DESC");
        st.bind(1, docId);
        std::vector<KBDocumentVersion> out;
        while (st.step()) out.push_back(versionRow(st));
        return out;
    });
}

std::vector<KBDocumentVersion> KnowledgeBaseStore::versions(const std::string& docId) {
    std::lock_guard lock(mutex_);
    openIfNeededLocked();
    return versionsLocked(docId);
}

std::optional<KBDocumentVersion> KnowledgeBaseStore::versionLocked(const std::string& id) {
    auto connection = locate("kb_document_versions", "id", id);
    if (!connection) return std::nullopt;
    // The return type is spelled out because the lambda returns both nullopt and a row, from which
    // no common type could be deduced.
    return on(*connection, [&]() -> std::optional<KBDocumentVersion> {
        auto st = prepare(std::string(versionColumns) + "WHERE v.id = ?");
        st.bind(1, id);
        if (!st.step()) return std::nullopt;
        return versionRow(st);
    });
}

std::optional<KBDocumentVersion> KnowledgeBaseStore::version(const std::string& id) {
    std::lock_guard lock(mutex_);
    openIfNeededLocked();
    return versionLocked(id);
}

// A document without versions has no entry in the map rather than a zero, because the rows are
// counted from the version side of the join.
std::map<std::string, int> KnowledgeBaseStore::versionCounts(const std::optional<std::string>& projectId) {
    std::lock_guard lock(mutex_);
    openIfNeededLocked();
    return scoped(projectId, [&] {
        std::string sql =
            "SELECT v.doc_id, COUNT(*) FROM kb_document_versions v JOIN kb_documents d ON d.id = v.doc_id";
        if (projectId) sql += " WHERE d.project_id = ?";
        sql += " GROUP BY v.doc_id";
        auto st = prepare(sql);
        // The parameter exists only when the WHERE clause was added above, and binding one that
        // the statement lacks throws, so both tests must stay alike.
        if (projectId) st.bind(1, *projectId);
        std::map<std::string, int> counts;
        while (st.step()) counts[st.text(0)] = static_cast<int>(st.int64(1));
        return counts;
    });
}

void KnowledgeBaseStore::addVersionLocked(const KBDocumentVersion& v) {
    byDocument(v.docId, [&] {
        // A version is written only for a document that exists here; otherwise the call ends
        // without a row and without an error.
        if (!documentInfoRawHere(v.docId)) return;
        insertVersionRowHere(v, v.docId, v.isActive);
    });
}

void KnowledgeBaseStore::addVersion(const KBDocumentVersion& v) {
    std::lock_guard lock(mutex_);
    openIfNeededLocked();
    addVersionLocked(v);
}

// A version not yet known is inserted as inactive whatever the incoming flag says, so a sync
// cannot move the active flag. For a known id only the comment is taken over. The lookup and the
// write share one lock, so no other call on this store comes between them.
void KnowledgeBaseStore::upsertSyncedVersion(const KBDocumentVersion& v) {
    std::lock_guard lock(mutex_);
    openIfNeededLocked();
    if (!versionLocked(v.id)) {
        KBDocumentVersion inactive = v;
        inactive.isActive = false;
        addVersionLocked(inactive);
        return;
    }
    setVersionCommentLocked(v.id, v.comment);
}

// Stores the comment trimmed, and NULL when nothing remains: "  draft " becomes "draft", while a
// comment of three spaces is cleared just as nullopt is. An UPDATE that matches no row is no
// error, so an unknown id passes silently.
void KnowledgeBaseStore::setVersionCommentLocked(const std::string& id, const std::optional<std::string>& comment) {
    std::optional<std::string> text;
    if (comment) {
        auto t = trimmedEnds(*comment, textends::asciiWhiteSpace);
        if (!t.empty()) text = std::move(t);
    }
    on(locate("kb_document_versions", "id", id).value_or(Connection::main()), [&] {
        auto st = prepare("UPDATE kb_document_versions SET comment = ? WHERE id = ?");
        st.bindAll(text, id);
        stepDone(st);
    });
}

void KnowledgeBaseStore::setVersionComment(const std::string& id, const std::optional<std::string>& comment) {
    std::lock_guard lock(mutex_);
    openIfNeededLocked();
    setVersionCommentLocked(id, comment);
}

// Rewrites the active row in place instead of adding a version. The new createdAt also moves the
// row in the order of versionsLocked and in the choice made by successorOnDelete. An absent hash
// is stored as NULL, and without an active row nothing changes.
void KnowledgeBaseStore::updateActiveVersion(const std::string& docId, std::int64_t byteSize,
                                             const std::optional<std::string>& contentHash, Date createdAt) {
    std::lock_guard lock(mutex_);
    openIfNeededLocked();
    byDocument(docId, [&] {
        auto st = prepare(
            "UPDATE kb_document_versions SET byte_size = ?, content_hash = ?, created_at = ? WHERE doc_id = ? AND "
            "is_active = 1");
        st.bindAll(byteSize, contentHash, secondsSince1970(createdAt), docId);
        stepDone(st);
    });
}

void KnowledgeBaseStore::snapshotContent(const std::string& docId, const std::string& versionId) {
    std::lock_guard lock(mutex_);
    openIfNeededLocked();
    byDocument(docId, [&] { inTransaction([&] { keepSectionsWithVersionHere(docId, versionId); }); });
}

// Returns false before writing anything when the document or the version is missing, or when the
// snapshot has no model or another one than embeddingModel. The active flag is not touched here;
// setActiveVersion moves it.
bool KnowledgeBaseStore::restoreSnapshot(const std::string& docId, const std::string& versionId,
                                         const std::string& embeddingModel) {
    std::lock_guard lock(mutex_);
    openIfNeededLocked();
    bool restored = byDocument(docId, [&] {
        auto info = documentInfoRawHere(docId);
        if (!info) return false;
        std::optional<std::string> summary, attrs, hash;
        std::int64_t byteSize = 0;
        {
            auto st = prepare(
                "SELECT snapshot_model, snapshot_summary, snapshot_attrs, byte_size, content_hash FROM "
                "kb_document_versions WHERE id = ?");
            st.bind(1, versionId);
            if (!st.step()) return false;
            auto model = st.optText(0);
            // Vectors of different embedding models cannot be compared, so a snapshot made with
            // another model must not come back into the index.
            if (!model || *model != embeddingModel) return false;
            summary = st.optText(1);
            attrs = st.optText(2);
            byteSize = st.int64(3);
            hash = st.optText(4);
        }
        // The title comes from the document's present filename, not from the snapshot, so restored
        // sections follow a rename made since.
        const std::string title = Stichwortform::fuerIndex(storetext::titleOf(info->filename));
        inTransaction([&] {
            dropSectionsHere(docId);
            restoreKeptSectionsHere(docId, versionId, title);
            // This must run after the sections are back, since chunk_count is counted from them:
            // 12 restored sections and two side sections with negative seq give 12. The numbered
            // parameters let docId be bound once and used three times.
            auto doc = prepare(
                "UPDATE kb_documents SET chunk_count = (SELECT COUNT(*) FROM kb_chunks WHERE doc_id = ?1 AND seq >= "
                "0),\n    summary = ?2, auto_attrs = ?3, byte_size = ?4, content_hash = ?5, embedding_model = ?6 WHERE "
                "id = ?1");
            doc.bindAll(docId, summary, attrs, byteSize, hash, embeddingModel);
            stepDone(doc);
        });
        return true;
    });
    // The cached embeddings may belong to the sections just dropped. The reset waits for the
    // transaction to succeed; a failure throws past it and leaves the cache as it was.
    if (restored) embeddingCache_.reset();
    return restored;
}

void KnowledgeBaseStore::deleteVersion(const std::string& id) {
    std::lock_guard lock(mutex_);
    openIfNeededLocked();
    removing([&] {
        on(locate("kb_document_versions", "id", id).value_or(Connection::main()), [&] {
            auto st = prepare("DELETE FROM kb_document_versions WHERE id = ?");
            st.bind(1, id);
            stepDone(st);
        });
    });
}

// Moves the active flag in one transaction, so the document is never left with two active versions
// or with the old one cleared and the new one not yet set. The old version receives the name its
// content is stored under, and the new one loses its own, since an activated row carries no
// stored_name.
void KnowledgeBaseStore::setActiveVersion(const std::string& id, const std::string& docId,
                                          const std::optional<std::string>& storedNameOfOldActive) {
    std::lock_guard lock(mutex_);
    openIfNeededLocked();
    byDocument(docId, [&] {
        inTransaction([&] {
            auto others = prepare(
                "UPDATE kb_document_versions SET is_active = 0, stored_name = ? WHERE doc_id = ? AND is_active = 1 AND "
                "id != ?");
            others.bindAll(storedNameOfOldActive, docId, id);
            stepDone(others);
            auto active = prepare("UPDATE kb_document_versions SET is_active = 1, stored_name = NULL WHERE id = ?");
            active.bind(1, id);
            stepDone(active);
        });
    });
}

// Only reads: it tells the caller which version would become active and which one it would
// displace. The result is nullopt when the version is not in the document's list or is already
// active; previous stays empty when no version is active.
std::optional<KnowledgeBaseStore::VersionAdoption> KnowledgeBaseStore::activeVersionAdoption(
    const std::string& docId, const std::string& versionId) {
    std::lock_guard lock(mutex_);
    openIfNeededLocked();
    const auto list = versionsLocked(docId);
    const KBDocumentVersion* target = nullptr;
    for (const auto& v : list)
        if (v.id == versionId) {
            target = &v;
            break;
        }
    if (!target || target->isActive) return std::nullopt;
    VersionAdoption adoption{*target, std::nullopt};
    for (const auto& v : list)
        if (v.isActive) {
            adoption.previous = v;
            break;
        }
    return adoption;
}

// Falls back to replace in three cases: the project is unknown, it has no setting, or its setting
// is a word that versionConflictChoiceFromRaw does not know.
VersionConflictChoice KnowledgeBaseStore::defaultConflictChoice(const std::string& projectId) {
    std::lock_guard lock(mutex_);
    openIfNeededLocked();
    auto store = projectLocked(projectId);
    if (!store || !store->versionDefault) return VersionConflictChoice::replace;
    return versionConflictChoiceFromRaw(*store->versionDefault).value_or(VersionConflictChoice::replace);
}

}  // namespace kelvane
