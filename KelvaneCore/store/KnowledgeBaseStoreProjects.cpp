// Store rows and their settings, the default store, store deletion, the tag upsert with
// its merge and vault mirrors, the table list of a store's content, chat sessions.
// The projects rows, parent links and the global tag table always live in the main
// database; only the tag mirrors of open vault databases are visited besides.
#include "KelvaneCore/store/KnowledgeBaseStore.h"
#include "KelvaneCore/store/KnowledgeBaseStoreText.h"

#include "KelvaneCore/extraction/Stichwortform.h"
#include "KelvaneCore/services/TextEnds.h"

#include <unicode/locid.h>
#include <unicode/uchar.h>
#include <unicode/ustring.h>
#include <unicode/unistr.h>

#include <algorithm>
#include <chrono>
#include <cmath>

namespace kelvane {
namespace {

// Seconds since 1970 as a floating-point number, the unit of the created_at and updated_at columns
// written in this file.
double now() {
    return secondsSince1970(std::chrono::system_clock::now());
}

// Throws on an id that is not well formed. Code that creates a store row or turns a store into a
// vault calls it before writing.
void requireStoreId(const std::string& id) {
    if (!KnowledgeBaseStore::isValidStoreId(id))
        throw KBStoreError::sqlError("the knowledge store id \"" + id + "\" is not a valid identifier");
}

bool equalIgnoringCase(const std::string& a, const std::string& b) {
    return givenname::sameTag(a, b);
}

// Turns blank text into none: "  " is stored as no value at all, " abc " as "abc". An empty prompt
// or hint therefore cannot be told from one that was never set.
std::optional<std::string> trimmedOrNone(const std::optional<std::string>& text) {
    if (!text) return std::nullopt;
    std::string t = trimmedEnds(*text, textends::asciiWhiteSpace);
    if (t.empty()) return std::nullopt;
    return t;
}

}  // namespace

// ---- Reading ----

std::optional<KBProject> KnowledgeBaseStore::project(const std::string& id) {
    std::lock_guard lock(mutex_);
    openIfNeededLocked();
    return projectLocked(id);
}

// Searches the full store list for the id; the caller holds the lock and has opened the database.
// The entry is moved out of the temporary list, which ends with this call.
std::optional<KBProject> KnowledgeBaseStore::projectLocked(const std::string& id) {
    for (auto& p : listProjectsLocked())
        if (p.id == id) return std::move(p);
    return std::nullopt;
}

// None has two meanings here: the store is unknown, or it has no default of its own.
std::optional<std::string> KnowledgeBaseStore::projectVersionDefault(const std::string& id) {
    std::lock_guard lock(mutex_);
    openIfNeededLocked();
    for (auto& p : listProjectsLocked())
        if (p.id == id) return p.versionDefault;
    return std::nullopt;
}

// Returns the first store of the list and creates one when there is none, so the caller gets a
// usable id even from an empty database. A later call finds the created store and makes no second.
std::string KnowledgeBaseStore::defaultProjectId() {
    std::lock_guard lock(mutex_);
    openIfNeededLocked();
    auto stores = listProjectsLocked();
    if (!stores.empty()) return stores.front().id;
    std::string id = makeUUID();
    createProjectLocked(id, "My First Project");
    return id;
}

// ---- Creating and renaming ----

void KnowledgeBaseStore::createProjectLocked(const std::string& id, const std::string& name) {
    // The caller holds the lock and has opened the database. The plain INSERT fails on an id that
    // is already taken, where upsertProject would update the row.
    requireStoreId(id);
    onMain([&] {
        auto st = prepare("INSERT INTO projects (id, name, created_at) VALUES (?, ?, ?)");
        st.bindAll(id, name, now());
        stepDone(st);
    });
}

void KnowledgeBaseStore::createProject(const std::string& id, const givenname::Name& name) {
    std::lock_guard lock(mutex_);
    // Checked ahead of opening, so a malformed id is refused before the database is touched.
    requireStoreId(id);
    openIfNeededLocked();
    createProjectLocked(id, name.textAs(givenname::NameKind::store));
}

// Creates the store or takes over name and owner for an existing one, switching synchronisation on
// in both cases. On an existing row created_at and the other settings stay as they are, while an
// absent owner clears the stored one.
void KnowledgeBaseStore::upsertProject(const std::string& id, const givenname::Name& given, Date createdAt,
                                       const std::optional<std::string>& owner) {
    const std::string& name = given.textAs(givenname::NameKind::store);
    std::lock_guard lock(mutex_);
    requireStoreId(id);
    openIfNeededLocked();
    onMain([&] {
        auto st = prepare(
            "INSERT INTO projects (id, name, created_at, sync_enabled, cloud_owner) VALUES (?, ?, ?, 1, ?)\n"
            "ON CONFLICT(id) DO UPDATE SET name = excluded.name, sync_enabled = 1, cloud_owner = excluded.cloud_owner");
        st.bindAll(id, name, secondsSince1970(createdAt), owner);
        stepDone(st);
    });
}

// ---- Settings ----

int KnowledgeBaseStore::updateProject(const std::string& sql, const std::string& id,
                                      const std::function<int(sql::Statement&)>& bind) {
    // Shared path of the single-setting writers; the caller holds the lock. The SQL must end with
    // the id as its last placeholder. The callback binds from 1 upwards and returns how many it
    // bound, and the id goes one further: setProjectAppearance returns 3, so the id is bound at 4.
    // A wrong count would put the id in another column's place.
    openIfNeededLocked();
    return onMain([&] {
        auto st = prepare(sql);
        int bound = bind(st);
        st.bind(bound + 1, id);
        stepDone(st);
        // The number of rows matched, so 0 means that no store has this id. Most callers ignore
        // it; setProjectFolderBookmark turns it into an error.
        return changesHere();
    });
}

void KnowledgeBaseStore::renameProject(const std::string& id, const givenname::Name& given) {
    const std::string& name = given.textAs(givenname::NameKind::store);
    std::lock_guard lock(mutex_);
    updateProject("UPDATE projects SET name = ? WHERE id = ?", id, [&](sql::Statement& st) {
        st.bind(1, name);
        return 1;
    });
}

namespace {
// The flag is captured by value because the returned function is used after this call has ended
// and its parameter is gone.
auto bindFlag(bool value) {
    return [value](sql::Statement& st) {
        st.bind(1, value);
        return 1;
    };
}
}  // namespace

void KnowledgeBaseStore::setProjectSyncEnabled(const std::string& id, bool enabled) {
    std::lock_guard lock(mutex_);
    updateProject("UPDATE projects SET sync_enabled = ? WHERE id = ?", id, bindFlag(enabled));
}

// Owner and synchronisation change in one statement, so no state arises in which one of them is
// left over. Nothing but the id is bound, hence the callback's 0.
void KnowledgeBaseStore::markProjectLocal(const std::string& id) {
    std::lock_guard lock(mutex_);
    updateProject("UPDATE projects SET cloud_owner = NULL, sync_enabled = 0 WHERE id = ?", id,
                  [](sql::Statement&) { return 0; });
}

// Writes all three columns each time. A caller who changes just the colour must pass the present
// icon and custom icon too, or they are replaced by none.
void KnowledgeBaseStore::setProjectAppearance(const std::string& id, const std::optional<std::string>& icon,
                                              const std::optional<std::string>& colorHex,
                                              const std::optional<Data>& customIcon) {
    std::lock_guard lock(mutex_);
    updateProject("UPDATE projects SET icon = ?, color = ?, custom_icon = ? WHERE id = ?", id, [&](sql::Statement& st) {
        st.bindAll(icon, colorHex, customIcon);
        return 3;
    });
}

void KnowledgeBaseStore::setProjectCopyDocuments(const std::string& id, bool enabled) {
    std::lock_guard lock(mutex_);
    updateProject("UPDATE projects SET copy_documents = ? WHERE id = ?", id, bindFlag(enabled));
}

// Besides the flag this keeps the rule that a possible parent has no parents itself, the
// counterpart of the check in setParentProjectIds. Switching the flag off leaves the links other
// stores hold to this one.
void KnowledgeBaseStore::setProjectCanBeParent(const std::string& id, bool enabled) {
    std::lock_guard lock(mutex_);
    updateProject("UPDATE projects SET can_be_parent = ? WHERE id = ?", id, bindFlag(enabled));
    if (enabled) {
        // A parent store names no parents of its own, so the links can never form a cycle.
        onMain([&] {
            auto st = prepare("DELETE FROM kb_project_parents WHERE project_id = ?");
            st.bind(1, id);
            stepDone(st);
        });
    }
}

void KnowledgeBaseStore::setProjectArchived(const std::string& id, bool archived) {
    std::lock_guard lock(mutex_);
    updateProject("UPDATE projects SET archived = ? WHERE id = ?", id, bindFlag(archived));
}

void KnowledgeBaseStore::setProjectAPILogEnabled(const std::string& id, bool enabled) {
    std::lock_guard lock(mutex_);
    updateProject("UPDATE projects SET api_log = ? WHERE id = ?", id, bindFlag(enabled));
}

// Expects the lock to be held and the value to be within its range already. The column name is
// joined into the SQL because a placeholder can stand for a value but not for a name.
void KnowledgeBaseStore::setProjectOptionalInt(const std::string& id, const std::string& column,
                                               std::optional<std::int64_t> value) {
    // `column` is always one of the fixed names of the callers below, never caller text.
    updateProject("UPDATE projects SET " + column + " = ? WHERE id = ?", id, [&](sql::Statement& st) {
        st.bind(1, value);
        return 1;
    });
}

// Values outside 0 to 2000 are drawn to the nearer limit: -5 becomes 0 and 2500 becomes 2000. None
// stays none, so an unset value remains distinct from 0. changeProjectSettings repeats these
// limits, and the two must agree.
void KnowledgeBaseStore::setProjectNeighborContextChars(const std::string& id, std::optional<std::int64_t> value) {
    std::lock_guard lock(mutex_);
    if (value) value = std::clamp<std::int64_t>(*value, 0, 2000);
    setProjectOptionalInt(id, "neighbor_chars", value);
}

// Limited to 1 to 20, so 0 becomes 1 and 50 becomes 20; none is kept. changeProjectSettings uses
// the same limits.
void KnowledgeBaseStore::setProjectTopK(const std::string& id, std::optional<std::int64_t> value) {
    std::lock_guard lock(mutex_);
    if (value) value = std::clamp<std::int64_t>(*value, 1, 20);
    setProjectOptionalInt(id, "top_k", value);
}

void KnowledgeBaseStore::setProjectMinSimilarity(const std::string& id, std::optional<double> value) {
    std::lock_guard lock(mutex_);
    // NaN needs its own case: its comparisons are all false, so clamp would let it through, and
    // SQLite stores a bound NaN as NULL, which would read as unset. An ordinary 1.7 becomes 1.0.
    if (value) value = std::isnan(*value) ? 0.0 : std::clamp(*value, 0.0, 1.0);
    updateProject("UPDATE projects SET min_similarity = ? WHERE id = ?", id, [&](sql::Statement& st) {
        st.bind(1, value);
        return 1;
    });
}

void KnowledgeBaseStore::setProjectFolderBookmark(const std::string& id, const std::optional<Data>& bookmark) {
    std::lock_guard lock(mutex_);
    int changed = updateProject("UPDATE projects SET folder_bookmark = ? WHERE id = ?", id, [&](sql::Statement& st) {
        st.bind(1, bookmark);
        return 1;
    });
    // Unlike the setters around it, this one reports an unknown store. SQLite counts matched rows,
    // so writing the same bookmark again still gives 1 and is not taken for a missing store.
    if (changed == 0) throw KBStoreError::rowNotFound("knowledge store " + id);
}

// Stored as given, without trimming or a check; none clears it.
void KnowledgeBaseStore::setProjectVersionDefault(const std::string& id, const std::optional<std::string>& value) {
    std::lock_guard lock(mutex_);
    updateProject("UPDATE projects SET version_default = ? WHERE id = ?", id, [&](sql::Statement& st) {
        st.bind(1, value);
        return 1;
    });
}

namespace {

// Every negative but -1 (the whole document) reads as automatic: it is kept as that, so the
// stored value is one the settings offer.
std::optional<std::int64_t> keptAnalysisBudget(std::optional<std::int64_t> budget) {
    // So -7 becomes 0, while -1, 0, positive numbers and none pass unchanged. There is no upper
    // limit.
    if (budget && *budget < -1) budget = 0;
    return budget;
}

}  // namespace

void KnowledgeBaseStore::setProjectAnalysisBudget(const std::string& id, std::optional<std::int64_t> budget) {
    std::lock_guard lock(mutex_);
    setProjectOptionalInt(id, "analysis_budget", keptAnalysisBudget(budget));
}

// Trimmed before storing, so a hint of nothing but blanks clears the column.
void KnowledgeBaseStore::setProjectSearchHint(const std::string& id, const std::optional<std::string>& hint) {
    std::lock_guard lock(mutex_);
    auto value = trimmedOrNone(hint);
    updateProject("UPDATE projects SET search_hint = ? WHERE id = ?", id, [&](sql::Statement& st) {
        st.bind(1, value);
        return 1;
    });
}

void KnowledgeBaseStore::setProjectCustomPrompt(const std::string& id, const std::optional<std::string>& prompt) {
    std::lock_guard lock(mutex_);
    auto value = trimmedOrNone(prompt);
    updateProject("UPDATE projects SET custom_prompt = ? WHERE id = ?", id, [&](sql::Statement& st) {
        st.bind(1, value);
        return 1;
    });
}

// Applies several settings as one unit: an error in any of them takes back those written before
// it. A setting left out of the change keeps its stored value. An id that matches no store changes
// nothing and raises no error.
void KnowledgeBaseStore::changeProjectSettings(const std::string& id, const ProjectSettingsChange& change) {
    std::lock_guard lock(mutex_);
    openIfNeededLocked();
    // Each call runs one UPDATE. The values are bound in the order of the placeholders in the text
    // and the id comes last, so text and arguments must be changed together.
    auto set = [&](const std::string& columns, auto&&... values) {
        // `columns` is always one of the fixed texts below, never caller text.
        auto st = prepare("UPDATE projects SET " + columns + " WHERE id = ?");
        st.bindAll(values..., id);
        stepDone(st);
    };
    onMain([&] {
        inTransaction([&] {
            if (change.name) set("name = ?", *change.name);
            if (change.customPrompt) set("custom_prompt = ?", trimmedOrNone(*change.customPrompt));
            if (const auto& look = change.appearance)
                set("icon = ?, color = ?, custom_icon = ?", look->icon, look->colorHex, look->customIcon);
            if (change.syncEnabled) set("sync_enabled = ?", *change.syncEnabled);
            if (change.copyDocuments) set("copy_documents = ?", *change.copyDocuments);
            if (change.apiLogEnabled) set("api_log = ?", *change.apiLogEnabled);
            if (change.analysisBudget) set("analysis_budget = ?", keptAnalysisBudget(*change.analysisBudget));
            if (change.searchHint) set("search_hint = ?", trimmedOrNone(*change.searchHint));
            // Two levels of optional: an empty outer one leaves the column alone, a set outer one
            // with an empty inner one stores none, and a set inner one is limited first. The copy
            // is needed because the change itself is const. The two settings below work the same
            // way.
            if (auto value = change.neighborContextChars) {
                if (*value) *value = std::clamp<std::int64_t>(**value, 0, 2000);
                set("neighbor_chars = ?", *value);
            }
            if (auto value = change.topK) {
                if (*value) *value = std::clamp<std::int64_t>(**value, 1, 20);
                set("top_k = ?", *value);
            }
            // NaN is turned into 0.0 before the limits apply, as in setProjectMinSimilarity.
            if (auto value = change.minSimilarity) {
                if (*value) *value = std::isnan(**value) ? 0.0 : std::clamp(**value, 0.0, 1.0);
                set("min_similarity = ?", *value);
            }
            if (change.versionDefault) set("version_default = ?", *change.versionDefault);
        });
    });
}

// Both columns are written together, so absent lock minutes replace a stored number.
void KnowledgeBaseStore::setProjectVaultDeviceSettings(const std::string& id, bool biometrics,
                                                       std::optional<std::int64_t> autoLockMinutes) {
    std::lock_guard lock(mutex_);
    updateProject("UPDATE projects SET vault_biometrics = ?, vault_autolock_minutes = ? WHERE id = ?", id,
                  [&](sql::Statement& st) {
                      st.bindAll(biometrics, autoLockMinutes);
                      return 2;
                  });
}

// The text is stored as it comes; it is neither parsed nor checked here.
void KnowledgeBaseStore::setProjectShareInfo(const std::string& id, const std::optional<std::string>& json) {
    std::lock_guard lock(mutex_);
    updateProject("UPDATE projects SET share_info = ? WHERE id = ?", id, [&](sql::Statement& st) {
        st.bind(1, json);
        return 1;
    });
}

void KnowledgeBaseStore::setVaultBundle(const std::optional<VaultKeyBundle>& bundle, const std::string& projectId) {
    std::lock_guard lock(mutex_);
    setVaultBundleLocked(bundle, projectId);
}

// A bundle makes the store a vault, none makes it an ordinary store again. This changes the row in
// main and the set of vault ids; no content is moved here. The caller holds the lock.
void KnowledgeBaseStore::setVaultBundleLocked(const std::optional<VaultKeyBundle>& bundle,
                                              const std::string& projectId) {
    // A vault store's database file is named by its id.
    if (bundle) requireStoreId(projectId);
    // Declared outside the callback so that the bytes bound below live until the statement has
    // run.
    std::optional<std::string> json = bundle ? std::optional<std::string>(bundle->jsonString()) : std::nullopt;
    updateProject("UPDATE projects SET is_vault = ?, vault_keys = ? WHERE id = ?", projectId, [&](sql::Statement& st) {
        st.bind(1, bundle.has_value());
        if (json)
            st.bindBlob(2, json->data(), json->size());
        else
            st.bind(2, nullptr);
        return 2;
    });
    // Follows the write, so a failed update leaves the set as it was. Moves, store deletion and
    // new chats consult this set to tell vaults from ordinary stores, so it has to agree with the
    // stored flag.
    if (bundle)
        vaultProjectIds_.insert(projectId);
    else
        vaultProjectIds_.erase(projectId);
}

// None stands for an unknown store as well as for one without a stored bundle.
std::optional<VaultKeyBundle> KnowledgeBaseStore::vaultBundle(const std::string& projectId) {
    std::lock_guard lock(mutex_);
    openIfNeededLocked();
    return onMain([&]() -> std::optional<VaultKeyBundle> {
        auto st = prepare("SELECT vault_keys FROM projects WHERE id = ?");
        st.bind(1, projectId);
        if (!st.step() || st.isNull(0)) return std::nullopt;
        // Held in a variable because the view passed to the parser points into these bytes.
        const Data bytes = st.blob(0);
        return VaultKeyBundle::fromJSON(std::string_view(reinterpret_cast<const char*>(bytes.data()), bytes.size()));
    });
}

// ---- Removing ----

void KnowledgeBaseStore::deleteProject(const std::string& id) {
    // Clears the store's rows from main in one transaction, then removes the vault file if the
    // store had one, and drops the cached embeddings last.
    std::lock_guard lock(mutex_);
    openIfNeededLocked();
    // The order is part of the logic: many statements find their rows through kb_documents,
    // kb_chunks, kb_drafts, kb_todos or chat_sessions, so those tables are emptied after the ones
    // that depend on them. Keyword rows, for example, are found through chunks and these through
    // documents. Parent links go in both directions. Each statement uses ?1 throughout, so one
    // bind serves it even where the id is named twice.
    static const char* const deletions[] = {
        "DELETE FROM kb_fts WHERE rowid IN (SELECT id FROM kb_chunks WHERE doc_id IN "
        "(SELECT id FROM kb_documents WHERE project_id = ?1))",
        "DELETE FROM kb_chunks WHERE doc_id IN (SELECT id FROM kb_documents WHERE project_id = ?1)",
        "DELETE FROM kb_version_chunks WHERE version_id IN (SELECT id FROM kb_document_versions WHERE doc_id IN "
        "(SELECT id FROM kb_documents WHERE project_id = ?1))",
        "DELETE FROM kb_document_versions WHERE doc_id IN (SELECT id FROM kb_documents WHERE project_id = ?1)",
        "DELETE FROM kb_document_fields WHERE doc_id IN (SELECT id FROM kb_documents WHERE project_id = ?1)",
        "DELETE FROM document_tags WHERE doc_id IN (SELECT id FROM kb_documents WHERE project_id = ?1)",
        "DELETE FROM document_notes WHERE doc_id IN (SELECT id FROM kb_documents WHERE project_id = ?1)",
        "DELETE FROM document_annotations WHERE doc_id IN (SELECT id FROM kb_documents WHERE project_id = ?1)",
        "DELETE FROM document_deadlines WHERE doc_id IN (SELECT id FROM kb_documents WHERE project_id = ?1)",
        "DELETE FROM kb_documents WHERE project_id = ?1",
        "DELETE FROM kb_folders WHERE project_id = ?1",
        "DELETE FROM kb_smart_searches WHERE project_id = ?1",
        "DELETE FROM kb_project_fields WHERE project_id = ?1",
        "DELETE FROM kb_todo_tags WHERE todo_id IN (SELECT id FROM kb_todos WHERE project_id = ?1)",
        "DELETE FROM kb_todos WHERE project_id = ?1",
        "DELETE FROM kb_todo_lists WHERE project_id = ?1",
        "DELETE FROM kb_draft_sections WHERE draft_id IN (SELECT id FROM kb_drafts WHERE project_id = ?1)",
        "DELETE FROM kb_draft_turns WHERE draft_id IN (SELECT id FROM kb_drafts WHERE project_id = ?1)",
        "DELETE FROM kb_draft_fields WHERE draft_id IN (SELECT id FROM kb_drafts WHERE project_id = ?1)",
        "DELETE FROM kb_drafts WHERE project_id = ?1",
        "DELETE FROM kb_doc_templates WHERE project_id = ?1",
        "DELETE FROM kb_project_parents WHERE project_id = ?1 OR parent_id = ?1",
        "DELETE FROM chat_messages WHERE session_id IN (SELECT id FROM chat_sessions WHERE project_id = ?1)",
        "DELETE FROM chat_sessions WHERE project_id = ?1",
        // The store's request log and quick commands would otherwise outlive it.
        "DELETE FROM api_requests WHERE project_id = ?1",
        "DELETE FROM custom_commands WHERE project_id = ?1",
        "DELETE FROM projects WHERE id = ?1",
    };
    removing([&] {
        onMain([&] {
            inTransaction([&] {
                for (const char* sql : deletions) {
                    auto st = prepare(sql);
                    st.bind(1, id);
                    stepDone(st);
                }
            });
        });
    });
    // Reached after the transaction has gone through: if it throws, the vault's id and file are
    // still there and the deletion can be repeated. erase returns 1 for a vault and 0 for other
    // stores, so no file is looked for in the second case.
    if (vaultProjectIds_.erase(id)) removeVaultDatabaseFileLocked(id);
    embeddingCache_.reset();
}

// ---- Tags ----

std::optional<givenname::Name> KnowledgeBaseStore::storedTagName(const std::string& id) {
    // Reads the tag list of main, and gives none for an unknown id.
    std::lock_guard lock(mutex_);
    openIfNeededLocked();
    return onMain([&]() -> std::optional<givenname::Name> {
        for (auto& tag : listTagsLocked())
            if (tag.id == id) return givenname::Name(std::move(tag.name), givenname::NameKind::tag);
        return std::nullopt;
    });
}

// Reads the tags of whichever database is current, which is why callers wrap it in onMain when
// they need the main list. NOCASE ignores case for ASCII letters alone, so a name starting with
// "Ä" sorts behind one starting with "z".
std::vector<KBTag> KnowledgeBaseStore::listTagsLocked() {
    auto st = prepare("SELECT id, name, color FROM tags ORDER BY name COLLATE NOCASE");
    std::vector<KBTag> tags;
    while (st.step()) tags.push_back({st.text(0), st.text(1), st.optText(2)});
    return tags;
}

// Writes a tag and merges it with another of the same name. If t1 is "Invoice" and t2 is written
// as "invoice", t2 gets the name, the document links of t1 go over to t2, and t1 is deleted. The
// id passed in is the one that survives.
void KnowledgeBaseStore::upsertTag(const std::string& id, const givenname::Name& given,
                                   const std::optional<std::string>& colorHex) {
    const std::string& name = given.textAs(givenname::NameKind::tag);
    std::lock_guard lock(mutex_);
    openIfNeededLocked();
    onMain([&] {
        std::optional<std::string> merged;
        for (const auto& tag : listTagsLocked()) {
            // The tag's own row is left out, so changing just the letter case of its name is a
            // rename and not a merge with itself.
            if (tag.id != id && equalIgnoringCase(tag.name, name)) {
                merged = tag.id;
                break;
            }
        }
        // Merge and write are one unit: a failure anywhere leaves both tags as they were.
        inSavepoint([&] {
            if (merged) {
                // Frees the name first, so the new tag may carry it in any letter case.
                auto free = prepare("UPDATE tags SET name = id WHERE id = ?");
                // The old tag's id serves as a stand-by name until its row is deleted below.
                free.bind(1, *merged);
                stepDone(free);
            }
            // Has to come before the links are changed, since they are about to refer to this id.
            auto write = prepare(
                "INSERT INTO tags (id, name, color) VALUES (?, ?, ?)\n"
                "ON CONFLICT(id) DO UPDATE SET name = excluded.name, color = excluded.color");
            write.bindAll(id, name, colorHex);
            stepDone(write);
            if (merged) {
                // A document that carries both tags already has a link to the surviving one.
                // Changing its second link would clash, so OR IGNORE leaves that link under the
                // old id, and the next statement removes it.
                for (const char* sql :
                     {"UPDATE OR IGNORE document_tags SET tag_id = ?1 WHERE tag_id = ?2",
                      "DELETE FROM document_tags WHERE tag_id = ?2", "DELETE FROM tags WHERE id = ?2"}) {
                    auto st = prepare(sql);
                    st.bindAll(id, *merged);
                    stepDone(st);
                }
            }
        });
    });
    // The remaining work concerns vaults that are open now, whose databases hold their own copy of
    // the tags.
    if (vaultHandles_.empty()) return;
    // Read once and on main: inside the loop the current database is a vault, where the same call
    // would list the mirror itself.
    auto mainTags = onMain([&] { return listTagsLocked(); });
    for (const auto& entry : vaultHandles_) on(Connection::vault(entry.first), [&] { syncTagMirror(mainTags); });
}

// ---- Table list of a store's content ----

std::vector<std::pair<std::string, std::string>> KnowledgeBaseStore::projectTables(const std::string& from,
                                                                                   const std::string& to) {
    // The subqueries name the source schema because both databases are reachable in the same
    // statement during a copy. The store id is ?1 everywhere, so a single bind fills even a filter
    // that nests it several times.
    const std::string docs = "SELECT id FROM " + from + ".kb_documents WHERE project_id = ?1";
    const std::string byDoc = "doc_id IN (" + docs + ")";
    const std::string byDraft = "draft_id IN (SELECT id FROM " + from + ".kb_drafts WHERE project_id = ?1)";
    const std::string byTodo = "todo_id IN (SELECT id FROM " + from + ".kb_todos WHERE project_id = ?1)";
    // Going back into main, a link survives only when main still has its tag (main is
    // the master); otherwise the copy would fail on the foreign key.
    const std::string mainTagsOnly = to == "main" ? " AND tag_id IN (SELECT id FROM main.tags)" : "";
    std::vector<std::pair<std::string, std::string>> list;
    // Into a vault travel the tags of the store's documents and of its to-dos: both kinds
    // of link refer to tags of their own database.
    if (to != "main")
        list.emplace_back("tags", "id IN (SELECT tag_id FROM " + from + ".document_tags WHERE " + byDoc +
                                      ") OR id IN (SELECT tag_id FROM " + from + ".kb_todo_tags WHERE " + byTodo + ")");
    // Documents come ahead of the rows that refer to them, as do versions, to-dos, drafts and chat
    // sessions below. A new table belongs behind the one its filter or links depend on.
    list.emplace_back("kb_documents", "project_id = ?1");
    for (const char* table :
         {"kb_chunks", "document_notes", "kb_document_rows", "document_annotations", "document_deadlines"})
        list.emplace_back(table, byDoc);
    list.emplace_back("document_tags", byDoc + mainTagsOnly);
    // Field values can be copied as plain rows here because the definitions in kb_project_fields
    // travel along with their ids. The move of a single document has to map them by name instead.
    list.emplace_back("kb_document_fields", byDoc);
    list.emplace_back("kb_document_versions", byDoc);
    list.emplace_back("kb_version_chunks",
                      "version_id IN (SELECT id FROM " + from + ".kb_document_versions WHERE " + byDoc + ")");
    // Both ends of an image reference are documents of the same database.
    list.emplace_back("kb_image_refs", "page_doc_id IN (" + docs + ") AND image_doc_id IN (" + docs + ")");
    for (const char* table : {"kb_folders", "kb_smart_searches", "kb_project_fields", "kb_todo_lists", "kb_todos"})
        list.emplace_back(table, "project_id = ?1");
    // To-do links follow the same rule as document links: into main they are copied where main has
    // the tag, into a vault all of them go.
    list.emplace_back("kb_todo_tags", byTodo + mainTagsOnly);
    list.emplace_back("kb_drafts", "project_id = ?1");
    list.emplace_back("kb_doc_templates", "project_id = ?1");
    // These tables have no store id of their own and are picked through their draft.
    for (const char* table : {"kb_draft_sections", "kb_draft_turns", "kb_draft_fields"})
        list.emplace_back(table, byDraft);
    list.emplace_back("chat_sessions", "project_id = ?1");
    list.emplace_back("chat_messages",
                      "session_id IN (SELECT id FROM " + from + ".chat_sessions WHERE project_id = ?1)");
    // The request log holds the questions and answers asked of the store: it goes with it.
    list.emplace_back("api_requests", "project_id = ?1");
    // Quick commands written while the store was a vault are in its file, which goes away
    // after the move back; those from before stayed in main all along.
    if (to == "main") list.emplace_back("custom_commands", "project_id = ?1");
    return list;
}

// ---- Chats ----

void KnowledgeBaseStore::createSessionLocked(const std::string& id, const std::string& projectId,
                                             const std::string& title,
                                             const std::optional<std::string>& smartSearchId) {
    // A chat of a store another client deleted meanwhile is refused, as a document is; a chat
    // over every store belongs to none.
    const bool inMain = !vaultProjectIds_.count(projectId);
    // Tells the chat over every store apart, which has no store row to look for.
    const bool ofAStore = projectId != storetext::everyStoreId;
    // A vault's chat is written to the vault's own file, while the store rows live in main, so its
    // existence has to be checked beforehand.
    if (!inMain && !projectLocked(projectId)) throw KBStoreError::rowNotFound("the knowledge store");
    writeProject(projectId, [&] {
        // For an ordinary store, the check that its row exists is part of the INSERT, so no other
        // client can delete the store between check and write. For a vault or the chat over every
        // store the condition is 1 and the row is written in any case.
        auto st = prepare(std::string("INSERT INTO chat_sessions (id, project_id, title, created_at, updated_at, "
                                      "smart_search_id) SELECT ?, ?, ?, ?, ?, ? WHERE ") +
                          (inMain && ofAStore ? storetext::storeRowPresent : "1"));
        // Taken once, so a new chat has exactly equal creation and change times.
        const double t = now();
        st.bindAll(id, projectId, title, t, t, smartSearchId);
        stepDone(st);
        // An INSERT whose condition is false succeeds with no rows, so the count is the sole sign
        // that the store is gone.
        if (changesHere() == 0) throw KBStoreError::rowNotFound("the knowledge store");
    });
}

void KnowledgeBaseStore::createSession(const std::string& id, const std::string& projectId, const std::string& title,
                                       const std::optional<std::string>& smartSearchId) {
    std::lock_guard lock(mutex_);
    openIfNeededLocked();
    createSessionLocked(id, projectId, title, smartSearchId);
}

}  // namespace kelvane
