// The folder tree of a store and the tags folders pass down it; folder notes, deletion
// plans, and duplicating a document with all its sections.
//
// Walks over parent links keep a visited set: nothing stops a stored row from naming a
// folder below itself as its parent, and such a cycle must not loop forever.
#include "KelvaneCore/store/KnowledgeBaseStore.h"

#include "KelvaneCore/extraction/Stichwortform.h"
#include "KelvaneCore/services/GivenName.h"
#include "KelvaneCore/services/TextEnds.h"
#include "KelvaneCore/store/KnowledgeBaseStoreText.h"

#include <nlohmann/json.hpp>

#include <algorithm>

namespace kelvane {
namespace {

// Tag ids go into the tags column as one JSON array of strings, such as ["t1","t2"]. dump() throws
// on text that is not valid UTF-8; the folder is then written with an empty list instead of the
// whole write failing.
std::string encodeTagIds(const std::vector<std::string>& ids) {
    try {
        return nlohmann::json(ids).dump();
    } catch (const nlohmann::json::exception&) {
        return "[]";
    }
}

// All or nothing: a NULL column, broken JSON, a value that is no array or a single element that is
// no string gives an empty list. ["t1",3] yields no tags at all, not just t1. A damaged value
// therefore costs a folder its tags but never stops the listing it is part of.
std::vector<std::string> decodeTagIds(const std::optional<std::string>& text) {
    if (!text) return {};
    try {
        auto json = nlohmann::json::parse(*text);
        if (!json.is_array()) return {};
        std::vector<std::string> ids;
        for (const auto& item : json) {
            if (!item.is_string()) return {};
            ids.push_back(item.get<std::string>());
        }
        return ids;
    } catch (const nlohmann::json::exception&) {
        return {};
    }
}

// Depth first, each folder ahead of those below it: with b under a and c under b, starting at a
// gives a, b, c. The insert into visited both ends cycles and keeps an id from being listed twice.
// Every folder visited scans the whole list again.
void appendSubtree(const std::string& id, const std::vector<KBFolder>& in, std::set<std::string>& visited,
                   std::vector<std::string>& out) {
    if (!visited.insert(id).second) return;
    out.push_back(id);
    for (const auto& folder : in)
        if (folder.parentId == id) appendSubtree(folder.id, in, visited, out);
}

// The pointer leads into the given vector, so it holds only as long as that vector lives
// unchanged. Null means that no folder has the id.
const KBFolder* findFolder(const std::vector<KBFolder>& folders, const std::string& id) {
    for (const auto& folder : folders)
        if (folder.id == id) return &folder;
    return nullptr;
}

}  // namespace

// The result begins with the given id even when no folder in the list has it, so callers must cope
// with an id that has no folder. folderDeletionPlan relies on parents coming before their
// children.
std::vector<std::string> KBFolder::subtree(const std::string& of, const std::vector<KBFolder>& in) {
    std::vector<std::string> out;
    std::set<std::string> visited;
    appendSubtree(of, in, visited, out);
    return out;
}

// Climbs from the folder itself, so its own tags count too. If c carries x and lies in b without
// tags, which lies in a with y, then c gives x and y. No folder gives an empty set.
std::set<std::string> KBFolder::inheritedTagIds(const std::optional<std::string>& folderId,
                                                const std::vector<KBFolder>& in) {
    std::set<std::string> tags;
    std::set<std::string> visited;
    std::optional<std::string> current = folderId;
    while (current && visited.insert(*current).second) {
        const KBFolder* folder = findFolder(in, *current);
        // A parent that is not in the list ends the climb like a root does; the tags gathered so
        // far are kept.
        if (!folder) break;
        tags.insert(folder->tagIds.begin(), folder->tagIds.end());
        current = folder->parentId;
    }
    return tags;
}

// ---- Folder rows ----

std::vector<KBFolder> KnowledgeBaseStore::listFoldersLocked(const std::string& projectId) {
    return scoped(projectId, [&] {
        // The reads below go by column position, counted from 0, so a change to this column list
        // must be repeated there. The project id is not selected but filled in from the argument.
        auto st = prepare(
            "SELECT id, parent_id, name, created_at, icon, color, tags, notes FROM kb_folders WHERE project_id = ? "
            "ORDER BY created_at");
        st.bind(1, projectId);
        std::vector<KBFolder> folders;
        while (st.step())
            folders.push_back({st.text(0), projectId, st.optText(1), st.text(2), dateFromSeconds(st.real(3)),
                               st.optText(4), st.optText(5), decodeTagIds(st.optText(6)), st.optText(7)});
        return folders;
    });
}

// Takes the lock and opens the store, then hands over. Methods that already hold mutex_ call
// listFoldersLocked, which does neither.
std::vector<KBFolder> KnowledgeBaseStore::listFolders(const std::string& projectId) {
    std::lock_guard lock(mutex_);
    openIfNeededLocked();
    return listFoldersLocked(projectId);
}

// Inserts a new folder or updates the one with the same id. An update leaves project_id and
// created_at as stored, since the conflict clause does not name them. The caller must hold mutex_
// and have opened the store.
void KnowledgeBaseStore::writeFolderRow(const KBFolder& folder, const std::string& projectId) {
    writeProject(projectId, [&] {
        // Under a parent that is still there, or not at all.
        auto st = prepare(
            "INSERT INTO kb_folders (id, project_id, parent_id, name, created_at, icon, color, tags, notes) SELECT ?1, "
            "?2, ?3, ?4, ?5, ?6, ?7, ?8, ?9 WHERE " +
            storetext::folderRowPresent(3, "?2") +
            "\nON CONFLICT(id) DO UPDATE SET name = excluded.name, parent_id = "
            "excluded.parent_id,\n    icon = excluded.icon, color = excluded.color, tags = excluded.tags, notes = "
            "excluded.notes");
        // Empty notes are stored as NULL, so a folder without notes has just one form in the
        // table.
        std::optional<std::string> notes = folder.notes;
        if (notes && notes->empty()) notes.reset();
        // The order of the values is that of ?1 to ?9. The parent has to stay third, because
        // folderRowPresent is told to look at parameter 3.
        st.bindAll(folder.id, projectId, folder.parentId, folder.name, secondsSince1970(folder.createdAt), folder.icon,
                   folder.colorHex, encodeTagIds(folder.tagIds), notes);
        stepDone(st);
        // An upsert counts as a change even when it writes the same values, so zero can only mean
        // that the parent condition let no row through.
        if (changesHere() == 0) throw folderGone();
    });
}

// Does not compare the name with those of its siblings, as writeFolderChecked does; a parent that
// is gone ends in the folderGone exception. The returned folder is built from the arguments, not
// read back from the table.
KBFolder KnowledgeBaseStore::createFolder(const std::string& projectId, const std::optional<std::string>& parentId,
                                          const givenname::Name& name, const std::string& id, Date createdAt,
                                          const std::optional<std::string>& icon,
                                          const std::optional<std::string>& colorHex,
                                          const std::vector<std::string>& tagIds,
                                          const std::optional<std::string>& notes) {
    std::lock_guard lock(mutex_);
    openIfNeededLocked();
    KBFolder folder{id,       projectId, parentId, name.textAs(givenname::NameKind::folder), createdAt, icon,
                    colorHex, tagIds,    notes};
    writeFolderRow(folder, projectId);
    return folder;
}

// Checks and write share one hold of the lock, so no other caller of this store can change the
// tree between them. Refusals come back as values, in the order unknown parent, own descendant,
// name taken. The name in the given folder is ignored in favour of the separate argument.
KnowledgeBaseStore::FolderWrite KnowledgeBaseStore::writeFolderChecked(const KBFolder& given,
                                                                       const givenname::Name& name) {
    KBFolder folder = given;
    folder.name = name.textAs(givenname::NameKind::folder);
    std::lock_guard lock(mutex_);
    openIfNeededLocked();
    const auto folders = listFoldersLocked(folder.projectId);
    if (folder.parentId) {
        if (!findFolder(folders, *folder.parentId)) return FolderWrite::unknownParent;
        // Climbs from the new parent towards the root; meeting the folder itself means the move
        // would close a ring. With c in b and b in a, putting a under c climbs c, b, a and is
        // refused. A folder named as its own parent is caught in the first round. The visited set
        // ends the climb if the stored rows already form a ring elsewhere.
        std::set<std::string> visited;
        for (std::optional<std::string> at = folder.parentId; at && visited.insert(*at).second;) {
            if (*at == folder.id) return FolderWrite::intoItself;
            const KBFolder* up = findFolder(folders, *at);
            at = up ? up->parentId : std::nullopt;
        }
    }
    // Siblings are told apart by their names, as the documents of one folder are.
    for (const auto& other : folders)
        if (other.id != folder.id && other.parentId == folder.parentId && givenname::sameName(other.name, folder.name))
            return FolderWrite::nameTaken;
    writeFolderRow(folder, folder.projectId);
    return FolderWrite::written;
}

std::optional<givenname::Name> KnowledgeBaseStore::storedFolderName(const std::string& id,
                                                                    const std::string& projectId) {
    std::lock_guard lock(mutex_);
    openIfNeededLocked();
    // The listing is a temporary that lives until the loop ends, so the name can be moved out of
    // it.
    for (auto& folder : listFoldersLocked(projectId))
        if (folder.id == id) return givenname::Name(std::move(folder.name), givenname::NameKind::folder);
    return std::nullopt;
}

std::string KnowledgeBaseStore::folderNameTaken(const std::string& name) {
    return "There is already a folder named \u201C" + givenname::shownForm(name) + "\u201D here.";
}

// Touches the name column alone, so parent, tags and notes need not be read first. Sibling names
// are not compared here, and an id without a row changes nothing.
void KnowledgeBaseStore::renameFolder(const std::string& id, const std::string& projectId,
                                      const givenname::Name& given) {
    const std::string& name = given.textAs(givenname::NameKind::folder);
    std::lock_guard lock(mutex_);
    openIfNeededLocked();
    writeProject(projectId, [&] {
        auto st = prepare("UPDATE kb_folders SET name = ? WHERE id = ?");
        st.bindAll(name, id);
        stepDone(st);
    });
}

// Maps folder ids to disk identities. A folder with none noted is absent from the map, not present
// with an empty value. The identity is no part of KBFolder: listings do not carry it, and
// writeFolderRow leaves it untouched when updating.
std::map<std::string, std::string> KnowledgeBaseStore::folderDiskIdentities(const std::string& projectId) {
    std::lock_guard lock(mutex_);
    openIfNeededLocked();
    return scoped(projectId, [&] {
        auto st =
            prepare("SELECT id, disk_identity FROM kb_folders WHERE project_id = ? AND disk_identity IS NOT NULL");
        st.bind(1, projectId);
        std::map<std::string, std::string> identities;
        while (st.step()) identities[st.text(0)] = st.text(1);
        return identities;
    });
}

void KnowledgeBaseStore::noteFolderDiskIdentity(const std::string& id, const std::string& projectId,
                                                const std::string& diskIdentity) {
    std::lock_guard lock(mutex_);
    openIfNeededLocked();
    writeProject(projectId, [&] {
        auto st = prepare("UPDATE kb_folders SET disk_identity = ?1 WHERE id = ?2 AND project_id = ?3");
        st.bindAll(diskIdentity, id, projectId);
        stepDone(st);
    });
}

// Name, parent and disk identity change in one statement, so a folder is never stored with its new
// name under its old parent. If the parent condition fails, nothing changes, and unlike
// writeFolderRow this raises no folderGone.
void KnowledgeBaseStore::placeFolder(const std::string& id, const std::string& projectId,
                                     const std::optional<std::string>& parentId, const givenname::Name& given,
                                     const std::string& diskIdentity) {
    const std::string& name = given.textAs(givenname::NameKind::folder);
    std::lock_guard lock(mutex_);
    openIfNeededLocked();
    writeProject(projectId, [&] {
        auto st = prepare("UPDATE kb_folders SET name = ?1, parent_id = ?2, disk_identity = ?3 WHERE id = ?4 AND " +
                          storetext::folderRowPresent(2, "kb_folders.project_id"));
        st.bindAll(name, parentId, diskIdentity, id);
        stepDone(st);
    });
}

// What the folder held moves up one level. With b in a, and c and a document in b, deleting b
// leaves both directly in a. Content of a top-level folder ends up without a folder.
void KnowledgeBaseStore::deleteFolderHere(const std::string& id) {
    // One unit: the folder goes only together with the move of what it held.
    inSavepoint([&] {
        // Read before the row is deleted, as it is the target of the moves. It stays empty for a
        // top-level folder and also when no row has this id.
        std::optional<std::string> parent;
        {
            auto st = prepare("SELECT parent_id FROM kb_folders WHERE id = ?");
            st.bind(1, id);
            if (st.step()) parent = st.optText(0);
        }
        // Both statements take the new parent first and the old folder second, so one bindAll fits
        // either.
        for (const char* sql : {"UPDATE kb_documents SET folder_id = ? WHERE folder_id = ?",
                                "UPDATE kb_folders SET parent_id = ? WHERE parent_id = ?"}) {
            auto st = prepare(sql);
            st.bindAll(parent, id);
            stepDone(st);
        }
        auto st = prepare("DELETE FROM kb_folders WHERE id = ?");
        st.bind(1, id);
        stepDone(st);
    });
}

void KnowledgeBaseStore::deleteFolder(const std::string& id) {
    std::lock_guard lock(mutex_);
    openIfNeededLocked();
    // An id that no connection holds falls back to the main one, where the same steps run, so an
    // unknown id is no error at this point.
    removing([&] { on(locate("kb_folders", "id", id).value_or(Connection::main()), [&] { deleteFolderHere(id); }); });
}

void KnowledgeBaseStore::deleteFolders(const std::vector<std::string>& ids) {
    std::lock_guard lock(mutex_);
    openIfNeededLocked();
    // Each id is located and removed on its own; if one throws, those after it are not tried.
    // Children-first order, as folderDeletionPlan gives it, spares moving folders up that are
    // about to go themselves.
    for (const auto& id : ids)
        removing(
            [&] { on(locate("kb_folders", "id", id).value_or(Connection::main()), [&] { deleteFolderHere(id); }); });
}

// ---- Folder tags and notes ----

std::vector<KBDocument> KnowledgeBaseStore::listDocumentsLocked(const std::string& projectId) {
    return scoped(std::optional<std::string>(projectId), [&] { return listDocumentsHere(projectId, std::nullopt); });
}

std::set<std::string> KnowledgeBaseStore::inheritedTagIdsLocked(const std::optional<std::string>& folderId,
                                                                const std::string& projectId) {
    if (!folderId) return {};
    return KBFolder::inheritedTagIds(folderId, listFoldersLocked(projectId));
}

std::set<std::string> KnowledgeBaseStore::inheritedTagIds(const std::optional<std::string>& folderId,
                                                          const std::string& projectId) {
    std::lock_guard lock(mutex_);
    openIfNeededLocked();
    return inheritedTagIdsLocked(folderId, projectId);
}

KBFolderChange KnowledgeBaseStore::setFolderTag(const std::string& tagId, const std::string& folderId,
                                                const std::string& projectId, bool assigned) {
    return setFolderTags({tagId}, folderId, projectId, assigned);
}

// Tags pass down by being written into each folder of the subtree and each document in it. Nothing
// records where a tag came from, so removing x from a folder also takes it from a subfolder that
// was given x directly.
KBFolderChange KnowledgeBaseStore::setFolderTags(const std::vector<std::string>& tagIds, const std::string& folderId,
                                                 const std::string& projectId, bool assigned) {
    std::lock_guard lock(mutex_);
    openIfNeededLocked();
    const auto folders = listFoldersLocked(projectId);
    const auto ids = KBFolder::subtree(folderId, folders);
    const std::set<std::string> idSet(ids.begin(), ids.end());
    const std::set<std::string> given(tagIds.begin(), tagIds.end());
    for (const auto& id : ids) {
        const KBFolder* found = findFolder(folders, id);
        if (!found) continue;
        // writeFolderRow replaces name, parent, icon, colour, tags and notes together, so the
        // change is made on a full copy; a folder holding only an id and tags would wipe the rest.
        KBFolder folder = *found;
        if (assigned) {
            // Keeps the existing order and appends only what is new: x with x, y, y assigned
            // becomes x, y.
            std::set<std::string> carried(folder.tagIds.begin(), folder.tagIds.end());
            for (const auto& tagId : tagIds)
                if (carried.insert(tagId).second) folder.tagIds.push_back(tagId);
        } else {
            std::erase_if(folder.tagIds, [&](const std::string& tagId) { return given.count(tagId) > 0; });
        }
        writeFolderRow(folder, projectId);
    }
    // Names the whole subtree and all its documents, including those that already had the tags or
    // never carried them.
    KBFolderChange change{ids, {}};
    for (const auto& doc : listDocumentsLocked(projectId))
        if (doc.folderId && idSet.count(*doc.folderId)) change.documentIds.push_back(doc.id);
    for (const auto& docId : change.documentIds) {
        if (assigned)
            assignTagsLocked(docId, tagIds);
        else
            for (const auto& tagId : tagIds) setTagLocked(docId, tagId, false);
    }
    return change;
}

void KnowledgeBaseStore::moveDocumentToFolder(const std::string& docId, const std::optional<std::string>& toFolder,
                                              const std::string& projectId) {
    std::lock_guard lock(mutex_);
    openIfNeededLocked();
    // Placing comes first: if it throws, the document gets no tags from a folder it did not reach.
    // Tags are only added, so those from the former folder stay on the document.
    placeInFolderLocked(docId, toFolder);
    for (const auto& tagId : inheritedTagIdsLocked(toFolder, projectId)) setTagLocked(docId, tagId, true);
}

void KnowledgeBaseStore::setFolderNotes(const std::string& folderId, const std::string& projectId,
                                        const std::optional<std::string>& notes) {
    std::lock_guard lock(mutex_);
    openIfNeededLocked();
    const auto folders = listFoldersLocked(projectId);
    const KBFolder* found = findFolder(folders, folderId);
    if (!found) return;
    KBFolder folder = *found;
    // Cleared first, so that missing notes and notes of nothing but ASCII white space both end as
    // no notes. An unknown folder has already returned without a write.
    folder.notes.reset();
    if (notes) {
        auto text = trimmedEnds(*notes, textends::asciiWhiteSpace);
        if (!text.empty()) folder.notes = std::move(text);
    }
    writeFolderRow(folder, projectId);
}

// Only reads; the deletion itself is left to the caller. The documents come from the whole
// subtree, not just from the top folder.
KBFolderChange KnowledgeBaseStore::folderDeletionPlan(const std::string& folderId, const std::string& projectId) {
    std::lock_guard lock(mutex_);
    openIfNeededLocked();
    auto ids = KBFolder::subtree(folderId, listFoldersLocked(projectId));
    const std::set<std::string> idSet(ids.begin(), ids.end());
    // Turns parents-first into children-first: a, b, c becomes c, b, a, so each folder comes after
    // everything below it.
    std::reverse(ids.begin(), ids.end());
    KBFolderChange plan{ids, {}};
    for (const auto& doc : listDocumentsLocked(projectId))
        if (doc.folderId && idSet.count(*doc.folderId)) plan.documentIds.push_back(doc.id);
    return plan;
}

// ---- Duplicates ----

std::optional<std::string> KnowledgeBaseStore::duplicateDocument(const std::string& id,
                                                                 const std::optional<std::string>& toFolder,
                                                                 const std::optional<std::string>& newName) {
    std::lock_guard lock(mutex_);
    openIfNeededLocked();
    // The copy is written through the connection that holds the source, as the statements below
    // read and insert in the same tables. An unknown document gives no id back, while a missing
    // target folder throws.
    auto connection = locate("kb_documents", "id", id);
    if (!connection) return std::nullopt;
    auto copyId = on(*connection, [&]() -> std::optional<std::string> {
        auto info = documentInfoRawHere(id);
        if (!info) return std::nullopt;
        const std::string copy = makeUUID();
        const std::string filename = newName.value_or(info->filename);
        // Built from the copy's own filename, so a renamed copy is indexed under its new name. It
        // is the same for every section and therefore made once, ahead of the loop.
        const std::string title = Stichwortform::fuerIndex(storetext::titleOf(filename));
        // One unit: a copy never stays behind with part of its sections.
        inSavepoint([&] {
            // The plain question marks number themselves 1 to 3, followed by ?4 for the folder and
            // ?5 for the source; another one added in front would shift them. Project, embedding
            // model, chunk count and content hash come from the source row, which fits because the
            // sections are copied unchanged.
            auto row = prepare(
                "INSERT INTO kb_documents (id, project_id, filename, source_type, byte_size, added_at, "
                "embedding_model, chunk_count, content_hash, source_url, folder_id)\nSELECT ?, project_id, ?, "
                "source_type, byte_size, ?, embedding_model, chunk_count, content_hash, source_url, ?4 FROM "
                "kb_documents WHERE id = ?5 AND " +
                storetext::folderRowPresent(4, "kb_documents.project_id"));
            row.bindAll(copy, filename, secondsSince1970(Date::clock::now()), toFolder, id);
            stepDone(row);
            // The source row was read just above, so zero rows points to the folder condition.
            // Throwing here ends the unit before any section is copied.
            if (changesHere() == 0) throw folderGone();
            auto read = prepare(
                "SELECT seq, page, text, embedding, embedding_dim FROM kb_chunks WHERE doc_id = ? ORDER BY seq");
            read.bind(1, id);
            auto insert = prepare(
                "INSERT INTO kb_chunks (doc_id, seq, page, text, embedding, embedding_dim) VALUES (?, ?, ?, ?, ?, ?)");
            auto keywords = prepare("INSERT INTO kb_fts(rowid, title, text) VALUES (?, ?, ?)");
            while (read.step()) {
                // Needed twice: as it stands for kb_chunks and in index form for kb_fts. The
                // embedding is carried over as stored, not computed again.
                const std::string text = read.text(2);
                insert.reset();
                insert.bindAll(copy, read.int64(0), read.optInt64(1), text, read.blob(3), read.int64(4));
                stepDone(insert);
                keywords.reset();
                // The keyword row takes the rowid of the section just inserted, which ties the two
                // together. The id must be fetched before the keyword insert runs, since that
                // insert sets a new last rowid.
                keywords.bindAll(lastInsertRowIdHere(), title, Stichwortform::fuerIndex(text));
                stepDone(keywords);
            }
        });
        return copy;
    });
    // Reached only after the copy went through, and still under the lock, so the next use cannot
    // work from embeddings gathered before the new sections existed.
    if (copyId) embeddingCache_.reset();
    return copyId;
}

}  // namespace kelvane
