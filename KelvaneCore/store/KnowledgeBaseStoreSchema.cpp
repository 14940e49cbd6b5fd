// The layout of every knowledge-store database (main and vault alike): the base script
// and the fixed sequence of 60 additive migration steps, run at every open. Nothing
// records which steps ran; each is skipped when its result is present (CREATE … IF NOT
// EXISTS, or a column test per added column), so any older file, and a new one, ends
// in the same layout, and a second run changes nothing.
//
// Steps that add several columns test each column on its own: an interrupted group
// would otherwise stay incomplete forever once its first column existed.
//
// Main-only steps (34, 43, 55) run when no vault connection is active.
#include "KelvaneCore/store/KnowledgeBaseStore.h"

#include "KelvaneCore/services/CoreServices.h"
#include "KelvaneCore/services/GivenName.h"
#include "KelvaneCore/extraction/Stichwortform.h"
#include "KelvaneCore/store/KnowledgeBaseStoreText.h"

#include <chrono>
#include <cstdio>

namespace kelvane {
namespace {

// Creates the tables the migration steps build on. IF NOT EXISTS leaves a table that is already
// there as it is, so a column written only here never reaches an older file; it needs an add step
// as well, as project_id and cost_usd have. A new file gets such a column here and the step then
// skips it. The AUTOINCREMENT on kb_chunks.id keeps the ids of deleted chunks from being used
// again, which matters because kb_fts refers to chunks by that number.
constexpr const char* baseScript = R"SQL(
CREATE TABLE IF NOT EXISTS kb_meta (
    key TEXT PRIMARY KEY,
    value TEXT NOT NULL
);
CREATE TABLE IF NOT EXISTS projects (
    id TEXT PRIMARY KEY,
    name TEXT NOT NULL,
    created_at REAL NOT NULL
);
CREATE TABLE IF NOT EXISTS kb_project_parents (
    project_id TEXT NOT NULL,
    parent_id TEXT NOT NULL,
    position INTEGER NOT NULL DEFAULT 0,
    PRIMARY KEY (project_id, parent_id)
);
CREATE INDEX IF NOT EXISTS idx_project_parents ON kb_project_parents(project_id);
CREATE TABLE IF NOT EXISTS kb_documents (
    id TEXT PRIMARY KEY,
    filename TEXT NOT NULL,
    source_type TEXT NOT NULL CHECK (source_type IN ('document','qa')),
    byte_size INTEGER NOT NULL DEFAULT 0,
    added_at REAL NOT NULL,
    embedding_model TEXT NOT NULL,
    chunk_count INTEGER NOT NULL DEFAULT 0,
    project_id TEXT
);
CREATE TABLE IF NOT EXISTS kb_chunks (
    id INTEGER PRIMARY KEY AUTOINCREMENT,
    doc_id TEXT NOT NULL REFERENCES kb_documents(id) ON DELETE CASCADE,
    seq INTEGER NOT NULL,
    page INTEGER,
    text TEXT NOT NULL,
    embedding BLOB NOT NULL,
    embedding_dim INTEGER NOT NULL
);
CREATE INDEX IF NOT EXISTS idx_kb_chunks_doc ON kb_chunks(doc_id);
CREATE TABLE IF NOT EXISTS chat_sessions (
    id TEXT PRIMARY KEY,
    title TEXT NOT NULL,
    created_at REAL NOT NULL,
    updated_at REAL NOT NULL,
    project_id TEXT
);
CREATE TABLE IF NOT EXISTS chat_messages (
    id TEXT PRIMARY KEY,
    session_id TEXT NOT NULL REFERENCES chat_sessions(id) ON DELETE CASCADE,
    role TEXT NOT NULL CHECK (role IN ('user','assistant')),
    text TEXT NOT NULL,
    sources_json TEXT,
    created_at REAL NOT NULL
);
CREATE INDEX IF NOT EXISTS idx_chat_messages_session ON chat_messages(session_id, created_at);
CREATE TABLE IF NOT EXISTS custom_commands (
    id TEXT PRIMARY KEY,
    project_id TEXT,
    name TEXT NOT NULL,
    prompt TEXT NOT NULL,
    created_at REAL NOT NULL
);
CREATE TABLE IF NOT EXISTS api_requests (
    id TEXT PRIMARY KEY,
    project_id TEXT NOT NULL,
    session TEXT,
    client TEXT,
    endpoint TEXT NOT NULL,
    question TEXT NOT NULL,
    answer TEXT,
    status INTEGER NOT NULL,
    duration_ms INTEGER NOT NULL,
    queue_ms INTEGER,
    tokens_in INTEGER,
    tokens_out INTEGER,
    hits INTEGER,
    trace_json TEXT,
    model TEXT,
    cost_usd REAL,
    created_at REAL NOT NULL
);
CREATE INDEX IF NOT EXISTS idx_api_requests_project ON api_requests(project_id, created_at);
)SQL";

// Step 19, one statement each.
constexpr const char* step19[] = {
    "CREATE TABLE IF NOT EXISTS kb_smart_searches (id TEXT PRIMARY KEY, project_id TEXT NOT NULL, name TEXT NOT NULL, "
    "query TEXT NOT NULL, created_at REAL NOT NULL)",
    "CREATE TABLE IF NOT EXISTS kb_project_fields (id TEXT PRIMARY KEY, project_id TEXT NOT NULL, name TEXT NOT NULL, "
    "type TEXT NOT NULL, position INTEGER NOT NULL DEFAULT 0)",
    "CREATE TABLE IF NOT EXISTS kb_document_fields (doc_id TEXT NOT NULL REFERENCES kb_documents(id) ON DELETE "
    "CASCADE, "
    "field_id TEXT NOT NULL, value TEXT NOT NULL, PRIMARY KEY (doc_id, field_id))",
    "CREATE TABLE IF NOT EXISTS kb_todo_lists (id TEXT PRIMARY KEY, project_id TEXT NOT NULL, name TEXT NOT NULL, "
    "position INTEGER NOT NULL DEFAULT 0, created_at REAL NOT NULL)",
    "CREATE TABLE IF NOT EXISTS kb_todos (id TEXT PRIMARY KEY, list_id TEXT NOT NULL, project_id TEXT NOT NULL, "
    "title TEXT NOT NULL, note TEXT, due_at REAL, done INTEGER NOT NULL DEFAULT 0, done_at REAL, done_by TEXT, "
    "done_changed_at REAL, assigned_to TEXT, position INTEGER NOT NULL DEFAULT 0, created_at REAL NOT NULL, "
    "modified_at REAL NOT NULL)",
    "CREATE INDEX IF NOT EXISTS kb_todos_list ON kb_todos(list_id)",
    "CREATE TABLE IF NOT EXISTS kb_todo_tags (todo_id TEXT NOT NULL REFERENCES kb_todos(id) ON DELETE CASCADE, "
    "tag_id TEXT NOT NULL REFERENCES tags(id) ON DELETE CASCADE, PRIMARY KEY (todo_id, tag_id))",
    "CREATE INDEX IF NOT EXISTS idx_kb_todo_tags_tag ON kb_todo_tags(tag_id)",
    "CREATE TABLE IF NOT EXISTS kb_drafts (id TEXT PRIMARY KEY, project_id TEXT NOT NULL, title TEXT NOT NULL, "
    "kind TEXT NOT NULL DEFAULT '', template_doc_id TEXT, task TEXT NOT NULL DEFAULT '', "
    "pinned_doc_ids TEXT NOT NULL DEFAULT '', status TEXT NOT NULL DEFAULT 'inArbeit', created_at REAL NOT NULL, "
    "modified_at REAL NOT NULL)",
    "CREATE TABLE IF NOT EXISTS kb_draft_sections (id TEXT PRIMARY KEY, draft_id TEXT NOT NULL, "
    "ord INTEGER NOT NULL DEFAULT 0, heading TEXT NOT NULL DEFAULT '', text TEXT NOT NULL DEFAULT '', "
    "source_ids TEXT NOT NULL DEFAULT '', origin TEXT NOT NULL DEFAULT 'erzeugt', state TEXT NOT NULL DEFAULT "
    "'fertig', "
    "last_generated TEXT, modified_at REAL NOT NULL)",
    "CREATE INDEX IF NOT EXISTS kb_draft_sections_draft ON kb_draft_sections(draft_id)",
    "CREATE TABLE IF NOT EXISTS kb_doc_templates (id TEXT PRIMARY KEY, project_id TEXT NOT NULL, name TEXT NOT NULL, "
    "kind TEXT NOT NULL DEFAULT '', structure TEXT NOT NULL DEFAULT '', tone TEXT NOT NULL DEFAULT 'sachlich', "
    "cite_sources INTEGER NOT NULL DEFAULT 0, position INTEGER NOT NULL DEFAULT 0, created_at REAL NOT NULL, "
    "modified_at REAL NOT NULL)",
    "CREATE TABLE IF NOT EXISTS kb_draft_turns (id TEXT PRIMARY KEY, draft_id TEXT NOT NULL, "
    "ord INTEGER NOT NULL DEFAULT 0, kind TEXT NOT NULL, text TEXT NOT NULL DEFAULT '', "
    "source_names TEXT NOT NULL DEFAULT '', range_location INTEGER NOT NULL DEFAULT 0, "
    "range_length INTEGER NOT NULL DEFAULT 0, before_text TEXT NOT NULL DEFAULT '', "
    "after_text TEXT NOT NULL DEFAULT '', outcome TEXT NOT NULL DEFAULT 'offen', created_at REAL NOT NULL)",
    "CREATE INDEX IF NOT EXISTS kb_draft_turns_draft ON kb_draft_turns(draft_id)",
    "CREATE TABLE IF NOT EXISTS kb_draft_fields (id TEXT PRIMARY KEY, draft_id TEXT NOT NULL, "
    "ord INTEGER NOT NULL DEFAULT 0, name TEXT NOT NULL, value TEXT NOT NULL DEFAULT '', "
    "type TEXT NOT NULL DEFAULT 'string', suggested INTEGER NOT NULL DEFAULT 0, source_doc_id TEXT)",
    "CREATE INDEX IF NOT EXISTS kb_draft_fields_draft ON kb_draft_fields(draft_id)",
};

// Holds what hangs on a document, removed with it through the cascades, which SQLite follows only
// while foreign keys are switched on for the connection. document_notes and document_deadlines use
// doc_id as their primary key, so a document has at most one note and one deadline.
// document_annotations already has rect here, while a file that had the table earlier gets the
// column in step 18.
constexpr const char* step35 = R"SQL(
CREATE TABLE IF NOT EXISTS tags (
    id TEXT PRIMARY KEY,
    name TEXT NOT NULL UNIQUE,
    color TEXT
);
CREATE TABLE IF NOT EXISTS document_tags (
    doc_id TEXT NOT NULL REFERENCES kb_documents(id) ON DELETE CASCADE,
    tag_id TEXT NOT NULL REFERENCES tags(id) ON DELETE CASCADE,
    PRIMARY KEY (doc_id, tag_id)
);
CREATE INDEX IF NOT EXISTS idx_document_tags_tag ON document_tags(tag_id);
CREATE TABLE IF NOT EXISTS document_notes (
    doc_id TEXT PRIMARY KEY REFERENCES kb_documents(id) ON DELETE CASCADE,
    text TEXT NOT NULL,
    updated_at REAL NOT NULL
);
CREATE TABLE IF NOT EXISTS kb_document_rows (
    doc_id TEXT NOT NULL REFERENCES kb_documents(id) ON DELETE CASCADE,
    seq INTEGER NOT NULL,
    json TEXT NOT NULL,
    check_failed INTEGER NOT NULL DEFAULT 0,
    computed_field TEXT,
    PRIMARY KEY (doc_id, seq)
);
CREATE TABLE IF NOT EXISTS document_annotations (
    id TEXT PRIMARY KEY,
    doc_id TEXT NOT NULL REFERENCES kb_documents(id) ON DELETE CASCADE,
    kind TEXT NOT NULL,
    page INTEGER NOT NULL,
    text TEXT NOT NULL,
    note TEXT,
    rect TEXT,
    updated_at REAL NOT NULL
);
CREATE INDEX IF NOT EXISTS idx_document_annotations_doc ON document_annotations(doc_id);
CREATE TABLE IF NOT EXISTS document_deadlines (
    doc_id TEXT PRIMARY KEY REFERENCES kb_documents(id) ON DELETE CASCADE,
    kind TEXT NOT NULL CHECK (kind IN ('event','reminder')),
    date REAL NOT NULL,
    lead_days INTEGER NOT NULL DEFAULT 0,
    ek_identifier TEXT
);
)SQL";

// The snapshot columns are not listed here; step 39 adds them, so it has to stay behind this one.
constexpr const char* step36 = R"SQL(
CREATE TABLE IF NOT EXISTS kb_document_versions (
    id TEXT PRIMARY KEY,
    doc_id TEXT NOT NULL REFERENCES kb_documents(id) ON DELETE CASCADE,
    created_at REAL NOT NULL,
    byte_size INTEGER NOT NULL,
    content_hash TEXT,
    stored_name TEXT,
    stored_ext TEXT,
    comment TEXT,
    is_active INTEGER NOT NULL DEFAULT 0
);
CREATE INDEX IF NOT EXISTS idx_versions_doc ON kb_document_versions(doc_id);
)SQL";

// Mirrors the first columns of kb_chunks, but keyed by version. Deletion runs down a chain:
// removing a document removes its versions, and removing a version removes its chunks. The id has
// no AUTOINCREMENT, so SQLite may hand out a deleted row's number again; it should not be kept as
// a lasting reference. heading_path, added to kb_chunks in step 51, has no counterpart here.
constexpr const char* step37 = R"SQL(
CREATE TABLE IF NOT EXISTS kb_version_chunks (
    id INTEGER PRIMARY KEY,
    version_id TEXT NOT NULL REFERENCES kb_document_versions(id) ON DELETE CASCADE,
    seq INTEGER NOT NULL,
    page INTEGER,
    text TEXT NOT NULL,
    embedding BLOB NOT NULL,
    embedding_dim INTEGER NOT NULL
);
CREATE INDEX IF NOT EXISTS idx_version_chunks ON kb_version_chunks(version_id);
)SQL";

// The primary key starts with the page, so it serves lookups from a page to its images. The extra
// index serves the other direction, and also the cascade when an image document is deleted, which
// would otherwise search the whole table.
constexpr const char* step38 = R"SQL(
CREATE TABLE IF NOT EXISTS kb_image_refs (
    page_doc_id TEXT NOT NULL REFERENCES kb_documents(id) ON DELETE CASCADE,
    image_doc_id TEXT NOT NULL REFERENCES kb_documents(id) ON DELETE CASCADE,
    PRIMARY KEY (page_doc_id, image_doc_id)
);
CREATE INDEX IF NOT EXISTS idx_image_refs_image ON kb_image_refs(image_doc_id);
)SQL";

// A kb_fts row is tied to its chunk only by rowid = kb_chunks.id. A virtual table takes no part in
// foreign keys, so deleting a document does not remove its keyword rows by cascade. The tokenizer
// drops case and diacritics, so "Müller" and "muller" give the same token. A changed tokenizer
// here would not reach a file that already has the table.
constexpr const char* step41 =
    "CREATE VIRTUAL TABLE IF NOT EXISTS kb_fts USING fts5(\n    title, text,\n    tokenize='unicode61 "
    "remove_diacritics "
    "2'\n);";

// One column for step 54, passed on to the add helper in migrateIfNeeded. The three strings are
// pasted into the ALTER TABLE text without quoting, so they must be fixed names and SQL from this
// code, never input.
struct ColumnAddition {
    const char* table;
    const char* column;
    // SQLite refuses to add a NOT NULL column without a default other than NULL, so NOT NULL has
    // to come with one here. Existing rows then read as that default, and as NULL where the
    // definition is only a type.
    const char* definition;
};

// Step 54, in its order.
constexpr ColumnAddition step54[] = {
    {"kb_documents", "doc_type", "TEXT"},
    {"kb_documents", "doc_kind", "TEXT"},
    {"kb_documents", "page_count", "INTEGER"},
    {"kb_documents", "extracted_text", "TEXT"},
    {"kb_documents", "page_texts", "TEXT"},
    {"kb_documents", "extracted_fields", "TEXT"},
    {"kb_documents", "fields_version", "INTEGER NOT NULL DEFAULT 0"},
    {"kb_documents", "doc_status", "TEXT"},
    {"kb_documents", "creator_name", "TEXT"},
    {"kb_documents", "suggestion_dismissed", "INTEGER NOT NULL DEFAULT 0"},
    {"document_deadlines", "calendar_title", "TEXT"},
    {"document_deadlines", "recurrence", "TEXT"},
    {"chat_messages", "attachment_doc_id", "TEXT"},
    {"chat_messages", "attachment_project_id", "TEXT"},
    {"projects", "vault_biometrics", "INTEGER NOT NULL DEFAULT 0"},
    {"projects", "vault_autolock_minutes", "INTEGER"},
    {"projects", "share_info", "TEXT"},
    {"projects", "rest_chat", "INTEGER NOT NULL DEFAULT 0"},
    {"projects", "api_log", "INTEGER NOT NULL DEFAULT 1"},
    {"projects", "can_be_parent", "INTEGER NOT NULL DEFAULT 0"},
    {"projects", "archived", "INTEGER NOT NULL DEFAULT 0"},
    {"projects", "search_hint", "TEXT"},
    {"projects", "neighbor_chars", "INTEGER"},
    {"projects", "top_k", "INTEGER"},
    {"projects", "min_similarity", "REAL"},
    {"projects", "folder_bookmark", "BLOB"},
    {"kb_documents", "source_path", "TEXT"},
    {"kb_documents", "inode", "INTEGER"},
    {"kb_documents", "missing_since", "REAL"},
    {"kb_documents", "duplicate_of", "TEXT"},
    {"kb_documents", "beleg_json", "TEXT"},
    {"kb_documents", "read_failure", "TEXT"},
};

// The first three indexes put the columns compared for equality first and added_at last, so
// matches come out already ordered by time. The fourth holds only rows with a read_failure, which
// keeps it small, but SQLite uses it only for queries whose condition implies read_failure IS NOT
// NULL. The columns come from steps 1, 7, 9 and 54, so this script cannot run before them.
constexpr const char* step57 = R"SQL(
CREATE INDEX IF NOT EXISTS idx_kb_documents_hash ON kb_documents(project_id, source_type, content_hash, added_at);
CREATE INDEX IF NOT EXISTS idx_kb_documents_name ON kb_documents(project_id, source_type, filename, added_at);
CREATE INDEX IF NOT EXISTS idx_kb_documents_url ON kb_documents(project_id, source_type, source_url, added_at);
CREATE INDEX IF NOT EXISTS idx_kb_documents_read_failure ON kb_documents(project_id) WHERE read_failure IS NOT NULL;
)SQL";

// The lists' order is newest first, then the id: with it in the index a page or the next piece
// of a list is a walk from a seek, with a store named or without (every store's list, and its
// counts). The earlier listing index is a prefix of the store's one.
constexpr const char* step58 = R"SQL(
CREATE INDEX IF NOT EXISTS idx_kb_documents_order ON kb_documents(source_type, added_at, id);
CREATE INDEX IF NOT EXISTS idx_kb_documents_store_order ON kb_documents(project_id, source_type, added_at, id);
DROP INDEX IF EXISTS idx_kb_documents_listing;
)SQL";

// A document's name and a tag's in the form names are compared in, kept beside them so that a
// lookup by name is a seek, not the comparison function over every row. Filled by the lookup
// itself; any write of a name, from any connection or build, empties it again, so a stale form
// is never trusted.
constexpr const char* step60 = R"SQL(
CREATE INDEX IF NOT EXISTS idx_kb_documents_name_fold ON kb_documents(project_id, source_type, folder_id, name_fold);
CREATE TRIGGER IF NOT EXISTS kb_documents_name_fold_stale AFTER UPDATE OF filename ON kb_documents
WHEN NEW.filename IS NOT OLD.filename AND NEW.name_fold IS NOT NULL
BEGIN
    UPDATE kb_documents SET name_fold = NULL WHERE id = NEW.id;
END;
CREATE INDEX IF NOT EXISTS idx_tags_name_fold ON tags(name_fold);
CREATE TRIGGER IF NOT EXISTS tags_name_fold_stale AFTER UPDATE OF name ON tags
WHEN NEW.name IS NOT OLD.name AND NEW.name_fold IS NOT NULL
BEGIN
    UPDATE tags SET name_fold = NULL WHERE id = NEW.id;
END;
)SQL";

// The steady clock is used because it does not jump when the system time is set, so a duration
// cannot turn negative.
double secondsSince(std::chrono::steady_clock::time_point start) {
    return std::chrono::duration<double>(std::chrono::steady_clock::now() - start).count();
}

// The pattern must take exactly one long long and then one double, since snprintf cannot check
// them here. With "%lld chunks indexed in %.2fs", 1200 and 0.5 it gives "1200 chunks indexed in
// 0.50s". Text beyond 159 characters is cut off, not written past the buffer.
std::string format(const char* pattern, long long count, double seconds) {
    char text[160];
    std::snprintf(text, sizeof text, pattern, count, seconds);
    return text;
}

}  // namespace

// Has to run before migrateIfNeeded, whose first steps alter kb_documents, chat_sessions and
// projects and would fail on an empty file without these tables.
void KnowledgeBaseStore::runBaseScript() {
    exec(baseScript);
}

// Runs the steps strictly in order, because later ones rely on earlier ones: a table must exist
// before a column is added to it, and a column before an index, trigger or query names it. A new
// step belongs at the end and must be repeatable, as the whole sequence runs again at the next
// open.
void KnowledgeBaseStore::migrateIfNeeded() {
    const bool isMain = !activeVaultId_.has_value();
    // SQLite has no IF NOT EXISTS for ADD COLUMN, and adding a column twice is an error, so the
    // test comes first. For projects, icon and TEXT it runs "ALTER TABLE projects ADD COLUMN icon
    // TEXT;" once and returns early at later opens.
    auto add = [&](const char* table, const char* column, const char* definition) {
        if (columnExists(table, column)) return;
        exec(std::string("ALTER TABLE ") + table + " ADD COLUMN " + column + " " + definition + ";");
    };

    // Rows from before this column get NULL, that is, no store; step 55 later gives such documents
    // a store in the main database.
    add("kb_documents", "project_id", "TEXT");                        // 1
    add("chat_sessions", "project_id", "TEXT");                       // 2
    add("projects", "custom_prompt", "TEXT");                         // 3
    add("chat_messages", "image", "BLOB");                            // 4
    add("projects", "copy_documents", "INTEGER NOT NULL DEFAULT 1");  // 5
    add("projects", "icon", "TEXT");                                  // 6
    add("projects", "color", "TEXT");
    add("projects", "custom_icon", "BLOB");
    add("kb_documents", "content_hash", "TEXT");                    // 7
    add("projects", "sync_enabled", "INTEGER NOT NULL DEFAULT 0");  // 8
    add("kb_documents", "source_url", "TEXT");                      // 9
    // The base script does not have this table, so new files get it here too. Steps 12 to 14 and
    // 59 add the remaining columns.
    exec(
        "CREATE TABLE IF NOT EXISTS kb_folders (id TEXT PRIMARY KEY, project_id TEXT NOT NULL, parent_id TEXT, "
        "name TEXT NOT NULL, created_at REAL NOT NULL)");  // 10
    add("kb_documents", "folder_id", "TEXT");              // 11
    add("kb_folders", "icon", "TEXT");                     // 12
    add("kb_folders", "color", "TEXT");
    add("kb_folders", "tags", "TEXT");       // 13
    add("kb_folders", "notes", "TEXT");      // 14
    add("kb_documents", "summary", "TEXT");  // 15
    add("kb_documents", "auto_attrs", "TEXT");
    add("kb_documents", "file_revision", "INTEGER NOT NULL DEFAULT 0");  // 16
    add("kb_documents", "stored_name", "TEXT");                          // 17
    add("kb_documents", "stored_ext", "TEXT");
    // The table itself is only created in step 35, so in a new file there is nothing to alter yet
    // and ALTER TABLE would fail. There the column comes with the table.
    if (tableExists("document_annotations")) add("document_annotations", "rect", "TEXT");  // 18
    // kb_todo_tags refers to tags, which may not exist until step 35. SQLite accepts that when
    // creating a table and needs the parent only once rows are written.
    for (const char* statement : step19) exec(statement);                                  // 19
    // Steps 20 to 27 alter tables that step 19 has just made sure of, in new files as well as old
    // ones.
    add("kb_doc_templates", "checklist_json", "TEXT NOT NULL DEFAULT ''");                 // 20
    add("kb_drafts", "checks_json", "TEXT NOT NULL DEFAULT ''");                           // 21
    add("kb_doc_templates", "fields_json", "TEXT NOT NULL DEFAULT ''");                    // 22
    add("kb_draft_fields", "hint", "TEXT");                                                // 23
    add("kb_doc_templates", "field_names", "TEXT NOT NULL DEFAULT ''");                    // 24
    add("kb_drafts", "template_id", "TEXT");                                               // 25
    add("kb_drafts", "tone", "TEXT NOT NULL DEFAULT 'sachlich'");                          // 26
    add("kb_drafts", "cite_sources", "INTEGER NOT NULL DEFAULT 0");                        // 27
    add("chat_sessions", "smart_search_id", "TEXT");                                       // 28
    add("projects", "analysis_budget", "INTEGER");                                         // 29
    add("kb_smart_searches", "color", "TEXT");                                             // 30
    add("chat_messages", "device", "TEXT");                                                // 31
    add("projects", "cloud_owner", "TEXT");                                                // 32
    // Existing projects become ordinary stores through the default 0. Step 34 and the keyword fill
    // both query this column, so it must be in place before them.
    add("projects", "is_vault", "INTEGER NOT NULL DEFAULT 0");                             // 33
    add("projects", "vault_keys", "BLOB");
    // Replaces the remembered vault ids with what the main database says now. The set is filled on
    // the side and moved in at the end, so an error while reading leaves the earlier set whole. On
    // a vault connection the set stays as it is.
    if (isMain) {  // 34
        std::set<std::string> ids;
        auto st = prepare("SELECT id FROM projects WHERE is_vault = 1");
        while (st.step()) ids.insert(st.text(0));
        vaultProjectIds_ = std::move(ids);
    }
    exec(step35);                                           // 35
    exec(step36);                                           // 36
    exec(step37);                                           // 37
    exec(step38);                                           // 38
    add("kb_document_versions", "snapshot_model", "TEXT");  // 39
    add("kb_document_versions", "snapshot_summary", "TEXT");
    add("kb_document_versions", "snapshot_attrs", "TEXT");
    add("projects", "version_default", "TEXT");                    // 40
    exec(step41);                                                  // 41
    // This setting belongs to the connection and is not stored in the file, so it has to be given
    // at every open. It keeps SQLite's temporary tables and sort data in memory instead of in
    // files on disk.
    exec("PRAGMA temp_store = MEMORY;");                           // 42
    // Needs kb_fts from step 41 and is_vault from step 33. Vault connections skip it, so opening
    // one does not fill a keyword index from its chunks here.
    if (isMain) backfillFTSIfNeeded();                             // 43
    stichwortformNachziehen();                                     // 44 (rewrite in the background)
    add("chat_messages", "attachment_name", "TEXT");               // 45
    add("chat_messages", "context_json", "TEXT");                  // 46
    add("api_requests", "cost_usd", "REAL");                       // 47
    add("api_requests", "system_text", "TEXT");                    // 48
    add("api_requests", "model", "TEXT");                          // 49
    add("chat_messages", "trace_json", "TEXT");                    // 50
    add("kb_chunks", "heading_path", "TEXT");                      // 51
    add("chat_messages", "pinned", "INTEGER NOT NULL DEFAULT 0");  // 52
    add("chat_messages", "excluded", "INTEGER NOT NULL DEFAULT 0");
    add("chat_messages", "kind", "TEXT");
    add("chat_messages", "attachment_text", "TEXT");                    // 53
    // The list also names document_deadlines, which older files may lack until step 35, so this
    // loop has to stay after that step.
    for (const auto& c : step54) add(c.table, c.column, c.definition);  // 54
    if (isMain) assignRowsWithoutProject();                             // 55
    // The column test guards the UPDATE as well as the ALTER, so rows are marked only in the run
    // that adds the column. Outside the test, every open would mark files without text again. A
    // 'document' row with chunk_count 0 gets 1; one with 12 chunks, or a 'qa' row, keeps the
    // default 0.
    if (!columnExists("kb_documents", "index_pending")) {               // 56
        add("kb_documents", "index_pending", "INTEGER NOT NULL DEFAULT 0");
        // Rows without sections from before the mark get one more reading at the next
        // start; after it they are told apart from files without text.
        exec("UPDATE kb_documents SET index_pending = 1 WHERE chunk_count = 0 AND source_type = 'document'");
    }
    // 57: an upload's lookups (same bytes, same name, same address) and the failed readings
    // every refresh shows go through these, not through every row.
    exec(step57);
    // The new indexes are built before the earlier one is dropped, and IF EXISTS lets the drop
    // pass where that index is already gone.
    exec(step58);  // 58
    // 59: a bound store's folder keeps its row when its directory is renamed or moved on disk.
    add("kb_folders", "disk_identity", "TEXT");
    // 60: the compared form of a name; emptied when the form itself changes.
    add("kb_documents", "name_fold", "TEXT");
    // Both name_fold columns must be there before step60 runs, since its indexes and triggers name
    // them.
    add("tags", "name_fold", "TEXT");
    // A trigger clears name_fold even when the same UPDATE sets a new name and a new form
    // together, so the form has to be written in a later statement. Renaming "a.pdf" to "b.pdf"
    // leaves NULL behind, while writing the same name again keeps the form. The clearing UPDATE
    // touches only name_fold, so it does not set off the trigger again.
    exec(step60);
    const std::string form = std::to_string(givenname::conflictKeyForm);
    // Finds a row only if the recorded number equals the current one. A missing record and a
    // different one are treated alike: with '1' stored and the constant raised to 2, no row comes
    // back and the forms are emptied below. Whoever changes how names are folded must therefore
    // change conflictKeyForm too, or old forms stay in use.
    auto recorded = prepare("SELECT 1 FROM kb_meta WHERE key = 'name_fold_form' AND value = ?");
    recorded.bind(1, form);
    if (!recorded.step()) {
        // Clearing and recording belong in one transaction. If the number were saved without the
        // clearing, forms made the old way would count as current from then on; this way an
        // interrupted run leaves the old record and the next open repeats both.
        inTransaction([&] {
            exec("UPDATE kb_documents SET name_fold = NULL WHERE name_fold IS NOT NULL");
            exec("UPDATE tags SET name_fold = NULL WHERE name_fold IS NOT NULL");
            auto st = prepare("INSERT OR REPLACE INTO kb_meta (key, value) VALUES ('name_fold_form', ?)");
            st.bind(1, form);
            stepDone(st);
        });
    }
}

// Gives documents and chat sessions without a store the first one in the list, or a newly created
// one if the list is empty. With no such rows it goes straight to the version mark.
// custom_commands may also have a NULL project_id, but those rows are left alone.
void KnowledgeBaseStore::assignRowsWithoutProject() {
    if (hasRowsWithoutProject()) {
        auto stores = listProjectsLocked();
        std::string target;
        if (!stores.empty()) {
            target = stores.front().id;
        } else {
            // The id is made here, not taken from the created project, because the first session
            // and the updates below need the same one.
            target = makeUUID();
            createProjectLocked(target, "My First Project");
            createSessionLocked(makeUUID(), target, "New Chat", std::nullopt);
        }
        for (const char* sql : {"UPDATE kb_documents SET project_id = ? WHERE project_id IS NULL",
                                "UPDATE chat_sessions SET project_id = ? WHERE project_id IS NULL"}) {
            auto st = prepare(sql);
            st.bind(1, target);
            stepDone(st);
        }
        // The fill above skipped documents that had no store yet; now they have one.
        backfillFTSIfNeeded();
    }
    // Written only when it changes: an opening that changes nothing writes nothing, so a
    // store on a full disk still opens.
    auto current = prepare("SELECT 1 FROM kb_meta WHERE key = 'schema_version' AND value = '2'");
    // Sits outside the test above, so a new main database gets the mark too. The migration steps
    // do not consult it; they look at the tables themselves.
    if (!current.step()) exec("INSERT OR REPLACE INTO kb_meta (key, value) VALUES ('schema_version', '2');");
}

// Fills the keyword index from the stored chunks, but only while it is completely empty: a single
// row in kb_fts, or no chunk at all, ends it at once. It therefore cannot complete a partly filled
// index, which is why the rows are written in one transaction.
void KnowledgeBaseStore::backfillFTSIfNeeded() {
    // Runs at every open: whether either table has a row is enough, where counting them
    // would read both whole.
    bool hasKeywordRows = false, hasChunks = false;
    {
        // EXISTS stops at the first row it finds, so the test costs about the same for ten chunks
        // as for a million.
        auto st = prepare("SELECT EXISTS (SELECT 1 FROM kb_fts), EXISTS (SELECT 1 FROM kb_chunks)");
        if (st.step()) {
            hasKeywordRows = st.int64(0) != 0;
            hasChunks = st.int64(1) != 0;
        }
    }
    if (hasKeywordRows || !hasChunks) return;
    const auto start = std::chrono::steady_clock::now();
    std::int64_t chunkRows = 0;
    {
        auto st = prepare("SELECT count(*) FROM kb_chunks");
        if (st.step()) chunkRows = st.int64(0);
    }
    // One chunk, read in full before writing starts. The texts are held unconverted and go through
    // Stichwortform only at the insert, so memory use grows with the amount of chunk text.
    struct Row {
        std::int64_t id;
        std::string title, text;
    };
    std::vector<Row> rows;
    {
        // The inner joins leave out chunks whose document has no project or names one that does
        // not exist. The is_vault condition keeps chunks of vault projects out of the main
        // database's keyword index.
        auto st = prepare(
            "SELECT c.id, d.filename, c.text\nFROM kb_chunks c\nJOIN kb_documents d ON d.id = c.doc_id\nJOIN projects "
            "p "
            "ON p.id = d.project_id\nWHERE p.is_vault = 0");
        while (st.step()) rows.push_back({st.int64(0), storetext::titleOf(st.text(1)), st.text(2)});
    }
    // Either the whole fill is committed or none of it. If it stops halfway, kb_fts is empty again
    // and the next open starts over; a half-written index would pass for a finished one. The
    // recorded form is committed together with the rows it describes.
    inTransaction([&] {
        auto insert = prepare("INSERT INTO kb_fts(rowid, title, text) VALUES (?, ?, ?)");
        for (const auto& row : rows) {
            // SQLite rejects new values on a statement that has been stepped and not reset, so the
            // reset comes before binding. In the first round it has no effect.
            insert.reset();
            // The chunk id becomes the rowid, which is the only way from a keyword hit back to its
            // chunk. The title is repeated for every chunk of a document, so a word from the file
            // name can match each of them.
            insert.bindAll(row.id, Stichwortform::fuerIndex(row.title), Stichwortform::fuerIndex(row.text));
            stepDone(insert);
        }
        // Every row is in the current keyword form now.
        exec("INSERT OR REPLACE INTO kb_meta (key, value) VALUES ('fts_form', '" +
             std::to_string(Stichwortform::version) + "')");
    });
    mutex_.log("FTS BACKFILL", format("%lld chunks indexed in %.2fs", chunkRows, secondsSince(start)));
}

}  // namespace kelvane
