// Drafts with their sections, assistant turns, key-fact fields and checklist results,
// and the document templates they are written from; all in the database that holds the
// store. Parts of a draft follow the draft: they are written where the draft is, and
// never into main for a draft that may sit in a locked vault.
#include "KelvaneCore/store/KnowledgeBaseStore.h"

#include <nlohmann/json.hpp>

namespace kelvane {
namespace {

// The order of these columns is a contract with readDraft, which reads them by position from 0 to
// 11. A new column belongs at the end, or the numbers there must move with it. project_id is not
// selected, because the caller already has it from its own WHERE clause.
constexpr const char* draftColumns =
    "SELECT id, title, kind, template_doc_id, template_id, task, tone, cite_sources, pinned_doc_ids, status, "
    "created_at, modified_at FROM kb_drafts";

// Expects a statement that stands on a row from draftColumns. The project id is copied from the
// argument, so it is only right if the query was filtered by the same project.
KBDraft readDraft(const sql::Statement& st, const std::string& projectId) {
    KBDraft d;
    d.id = st.text(0);
    d.projectId = projectId;
    d.title = st.text(1);
    d.kind = st.text(2);
    d.templateDocId = st.optText(3);
    d.templateId = st.optText(4);
    d.task = st.text(5);
    // A tone text that draftToneFromRaw does not know becomes sachlich, so one odd row does not
    // stop the whole list from loading.
    d.tone = draftToneFromRaw(st.text(6)).value_or(DraftTone::sachlich);
    d.citeSources = st.int64(7) != 0;
    d.pinnedDocIds = KnowledgeBaseStore::splitIds(st.text(8));
    // Only the exact text "endgueltig" gives a finished draft. An empty or unknown status reads as
    // inArbeit.
    d.status = st.text(9) == "endgueltig" ? DraftStatus::endgueltig : DraftStatus::inArbeit;
    d.createdAt = dateFromSeconds(st.real(10));
    d.modifiedAt = dateFromSeconds(st.real(11));
    return d;
}

// listDocTemplates reads these by position. Both forms of the field list are fetched, the plain
// names at 9 and the JSON at 10, since templateFields may need either one.
constexpr const char* templateColumns =
    "SELECT id, name, kind, structure, tone, cite_sources, position, created_at, modified_at, field_names, "
    "fields_json, checklist_json FROM kb_doc_templates";

// Gives an empty list for empty or unreadable text. The conversion is all or nothing: if one item
// of five does not convert, the result is no items, not four.
std::vector<KBChecklistItem> decodeChecklist(const std::string& json) {
    if (json.empty()) return {};
    try {
        return nlohmann::json::parse(json).get<std::vector<KBChecklistItem>>();
    } catch (const std::exception&) {
        return {};
    }
}

// An empty list encodes as "[]", while an empty string means encoding failed, for example because
// dump throws on text that is not valid UTF-8. The readers in this file take both as an empty
// list.
template <typename T>
std::string encodeList(const std::vector<T>& list) {
    try {
        return nlohmann::json(list).dump();
    } catch (const std::exception&) {
        return {};
    }
}

}  // namespace

// Chooses the database for writing a part of a draft. It ends in one of three ways: the database
// that holds the draft, a vaultLocked error, or main once no locked vault is left that could hold
// it. With two vaults of which one is open, a draft found neither in main nor in the open vault
// throws. It takes no lock, so callers hold mutex_ and have opened the store first.
KnowledgeBaseStore::Connection KnowledgeBaseStore::draftWriteConnection(const std::string& draftId) {
    auto found = locate("kb_drafts", "id", draftId);
    // With no vault open, locate answers main without looking; ask main itself.
    if (found && found->isMain()) {
        const bool inMain = onMain([&] {
            auto st = prepare("SELECT 1 FROM kb_drafts WHERE id = ? LIMIT 1");
            st.bind(1, draftId);
            return st.step();
        });
        // Clearing the answer turns an unconfirmed main into "not found", which sends control on
        // to the locked vault check instead of returning main early.
        if (!inMain) found.reset();
    }
    if (found) return *found;
    // No open database holds the draft. It may be in a locked vault: its parts would then
    // land unencrypted in main.
    for (const auto& id : vaultProjectIds_)
        if (!vaultHandles_.count(id)) throw KBStoreError::vaultLocked();
    // Reached only when each id in vaultProjectIds_ has a handle, or when there are no vaults. An
    // unknown draft id is therefore not an error here, and its parts go to main.
    return Connection::main();
}

// ---- Drafts ----

std::vector<KBDraft> KnowledgeBaseStore::listDrafts(const std::string& projectId) {
    // The lock comes before the open check, so opening the store and running the query form one
    // step for other threads that take mutex_. The public methods below start the same way, and
    // helpers that run under them must not lock again.
    std::lock_guard lock(mutex_);
    openIfNeededLocked();
    return scoped(projectId, [&] {
        auto st = prepare(std::string(draftColumns) + " WHERE project_id = ? ORDER BY modified_at DESC");
        st.bind(1, projectId);
        std::vector<KBDraft> list;
        while (st.step()) list.push_back(readDraft(st, projectId));
        return list;
    });
}

// Inserts a draft, or updates the row with the same id. On an update project_id and created_at
// keep their stored values, so saving with another project id does not move the draft. checks_json
// is not named either, which lets saved checklist results survive; INSERT OR REPLACE would lose
// them.
void KnowledgeBaseStore::upsertDraft(const KBDraft& d) {
    std::lock_guard lock(mutex_);
    openIfNeededLocked();
    writeProject(d.projectId, [&] {
        auto st = prepare(
            "INSERT INTO kb_drafts (id, project_id, title, kind, template_doc_id, task, pinned_doc_ids, status, "
            "created_at, modified_at, tone, cite_sources, template_id) VALUES (?, ?, ?, ?, ?, ?, ?, ?, ?, ?, ?, ?, ?)\n"
            "ON CONFLICT(id) DO UPDATE SET title = excluded.title, kind = excluded.kind, template_doc_id = "
            "excluded.template_doc_id, task = excluded.task, pinned_doc_ids = excluded.pinned_doc_ids, status = "
            "excluded.status, modified_at = excluded.modified_at, tone = excluded.tone, cite_sources = "
            "excluded.cite_sources, template_id = excluded.template_id");
        // The values follow the column list of this INSERT, not the order of draftColumns: tone,
        // cite_sources and template_id come last here.
        st.bindAll(d.id, d.projectId, d.title, d.kind, d.templateDocId, d.task, joinIds(d.pinnedDocIds),
                   rawValue(d.status), secondsSince1970(d.createdAt), secondsSince1970(d.modifiedAt), rawValue(d.tone),
                   d.citeSources, d.templateId);
        stepDone(st);
    });
}

void KnowledgeBaseStore::deleteDraft(const std::string& id) {
    std::lock_guard lock(mutex_);
    openIfNeededLocked();
    removing([&] {
        // The database is looked up through the kb_drafts row before anything is deleted, since
        // that row is what tells where the parts lie.
        on(locate("kb_drafts", "id", id).value_or(Connection::main()), [&] {
            // One unit: a draft is never left without its sections.
            inSavepoint([&] {
                // Each statement has the draft id as its single parameter, so one loop can bind
                // them all. Parts are removed table by table, so a new table with a draft_id
                // column needs its own statement here.
                for (const char* sql :
                     {"DELETE FROM kb_draft_sections WHERE draft_id = ?",
                      "DELETE FROM kb_draft_turns WHERE draft_id = ?", "DELETE FROM kb_draft_fields WHERE draft_id = ?",
                      "DELETE FROM kb_drafts WHERE id = ?"}) {
                    auto st = prepare(sql);
                    st.bind(1, id);
                    stepDone(st);
                }
            });
        });
    });
}

// Returns the sections in their ord order. An unknown draft gives an empty list, so the result
// does not tell a missing draft from one without sections.
std::vector<KBDraftSection> KnowledgeBaseStore::listDraftSections(const std::string& draftId) {
    std::lock_guard lock(mutex_);
    openIfNeededLocked();
    // The search goes by the draft, not by its sections: the parts lie in the draft's database,
    // and a draft without sections can still be found.
    auto connection = locate("kb_drafts", "id", draftId);
    if (!connection) return {};
    return on(*connection, [&] {
        auto st = prepare(
            "SELECT id, ord, heading, text, source_ids, origin, state, last_generated, modified_at FROM "
            "kb_draft_sections WHERE draft_id = ? ORDER BY ord");
        st.bind(1, draftId);
        std::vector<KBDraftSection> list;
        while (st.step()) {
            KBDraftSection s;
            s.id = st.text(0);
            s.draftId = draftId;
            s.order = st.int64(1);
            s.heading = st.text(2);
            s.text = st.text(3);
            s.sourceIds = splitIds(st.text(4));
            // Unknown texts fall back here too, origin to erzeugt and state to fertig, so the
            // section stays in the list with its text.
            s.origin = draftOriginFromRaw(st.text(5)).value_or(DraftOrigin::erzeugt);
            s.state = draftSectionStateFromRaw(st.text(6)).value_or(DraftSectionState::fertig);
            s.lastGenerated = st.optText(7);
            s.modifiedAt = dateFromSeconds(st.real(8));
            list.push_back(std::move(s));
        }
        return list;
    });
}

void KnowledgeBaseStore::upsertDraftSection(const KBDraftSection& s) {
    std::lock_guard lock(mutex_);
    openIfNeededLocked();
    // The connection is chosen by the draft id. A new section has no row yet that could be located
    // by its own id.
    on(draftWriteConnection(s.draftId), [&] { writeDraftSectionLocked(s); });
}

// Shared by upsertDraftSection and replaceDraftSections. It neither locks nor picks a database, so
// it must be called with mutex_ held and inside on(). On a conflict draft_id stays as stored: an
// existing section cannot be moved to another draft this way.
void KnowledgeBaseStore::writeDraftSectionLocked(const KBDraftSection& s) {
    auto st = prepare(
        "INSERT INTO kb_draft_sections (id, draft_id, ord, heading, text, source_ids, origin, state, "
        "last_generated, modified_at) VALUES (?, ?, ?, ?, ?, ?, ?, ?, ?, ?)\nON CONFLICT(id) DO UPDATE SET ord = "
        "excluded.ord, heading = excluded.heading, text = excluded.text, source_ids = excluded.source_ids, origin "
        "= excluded.origin, state = excluded.state, last_generated = excluded.last_generated, modified_at = "
        "excluded.modified_at");
    st.bindAll(s.id, s.draftId, s.order, s.heading, s.text, joinIds(s.sourceIds), rawValue(s.origin), rawValue(s.state),
               s.lastGenerated, secondsSince1970(s.modifiedAt));
    stepDone(st);
}

void KnowledgeBaseStore::deleteDraftSection(const std::string& id) {
    std::lock_guard lock(mutex_);
    openIfNeededLocked();
    removing([&] {
        // The caller gives no draft id, so the section's own row decides which database is used.
        on(locate("kb_draft_sections", "id", id).value_or(Connection::main()), [&] {
            auto st = prepare("DELETE FROM kb_draft_sections WHERE id = ?");
            st.bind(1, id);
            stepDone(st);
        });
    });
}

// Writes the kept section and deletes the dropped ones as one unit. To merge B and C into A, pass
// A with the joined text as kept and the ids of B and C as dropped. The id of kept must not be
// among the dropped ones: the deletes run after the write and would remove it again.
void KnowledgeBaseStore::replaceDraftSections(const KBDraftSection& kept, const std::vector<std::string>& dropped) {
    std::lock_guard lock(mutex_);
    openIfNeededLocked();
    // A draft's sections lie in the draft's database: the text is never in two sections at
    // once, nor its old sections half gone.
    on(draftWriteConnection(kept.draftId), [&] {
        inSavepoint([&] {
            writeDraftSectionLocked(kept);
            for (const auto& id : dropped) {
                // The draft_id condition limits the delete to this draft, so an id that belongs to
                // another draft in the same database is left alone.
                auto st = prepare("DELETE FROM kb_draft_sections WHERE id = ? AND draft_id = ?");
                st.bindAll(id, kept.draftId);
                stepDone(st);
            }
        });
    });
}

std::vector<KBDraftTurn> KnowledgeBaseStore::listDraftTurns(const std::string& draftId) {
    std::lock_guard lock(mutex_);
    openIfNeededLocked();
    auto connection = locate("kb_drafts", "id", draftId);
    if (!connection) return {};
    return on(*connection, [&] {
        auto st = prepare(
            "SELECT id, ord, kind, text, source_names, range_location, range_length, before_text, after_text, "
            "outcome, created_at FROM kb_draft_turns WHERE draft_id = ? ORDER BY ord");
        st.bind(1, draftId);
        std::vector<KBDraftTurn> list;
        while (st.step()) {
            KBDraftTurn t;
            t.id = st.text(0);
            t.draftId = draftId;
            t.order = st.int64(1);
            // An unknown kind reads as antwort, and further down an unknown outcome reads as
            // offen, the same lenient reading as for sections.
            t.kind = draftTurnKindFromRaw(st.text(2)).value_or(KBDraftTurn::Kind::antwort);
            t.text = st.text(3);
            t.sourceNames = splitIds(st.text(4));
            t.rangeLocation = st.int64(5);
            t.rangeLength = st.int64(6);
            t.before = st.text(7);
            t.after = st.text(8);
            t.outcome = draftTurnOutcomeFromRaw(st.text(9)).value_or(KBDraftTurn::Outcome::offen);
            t.createdAt = dateFromSeconds(st.real(10));
            list.push_back(std::move(t));
        }
        return list;
    });
}

// Saving a turn again under the same id updates its text, range and outcome, so an outcome reached
// later can be recorded on the existing row. created_at and draft_id keep the values of the first
// insert.
void KnowledgeBaseStore::upsertDraftTurn(const KBDraftTurn& t) {
    std::lock_guard lock(mutex_);
    openIfNeededLocked();
    on(draftWriteConnection(t.draftId), [&] {
        auto st = prepare(
            "INSERT INTO kb_draft_turns (id, draft_id, ord, kind, text, source_names, range_location, range_length, "
            "before_text, after_text, outcome, created_at) VALUES (?, ?, ?, ?, ?, ?, ?, ?, ?, ?, ?, ?)\nON "
            "CONFLICT(id) DO UPDATE SET ord = excluded.ord, kind = excluded.kind, text = excluded.text, source_names "
            "= excluded.source_names, range_location = excluded.range_location, range_length = excluded.range_length, "
            "before_text = excluded.before_text, after_text = excluded.after_text, outcome = excluded.outcome");
        st.bindAll(t.id, t.draftId, t.order, rawValue(t.kind), t.text, joinIds(t.sourceNames), t.rangeLocation,
                   t.rangeLength, t.before, t.after, rawValue(t.outcome), secondsSince1970(t.createdAt));
        stepDone(st);
    });
}

// Removes only the assistant turns. The draft row, its sections and its fields stay, and the
// database is found through the draft because the turns lie beside it.
void KnowledgeBaseStore::clearDraftTurns(const std::string& draftId) {
    std::lock_guard lock(mutex_);
    openIfNeededLocked();
    removing([&] {
        on(locate("kb_drafts", "id", draftId).value_or(Connection::main()), [&] {
            auto st = prepare("DELETE FROM kb_draft_turns WHERE draft_id = ?");
            st.bind(1, draftId);
            stepDone(st);
        });
    });
}

std::vector<KBDraftField> KnowledgeBaseStore::listDraftFields(const std::string& draftId) {
    std::lock_guard lock(mutex_);
    openIfNeededLocked();
    auto connection = locate("kb_drafts", "id", draftId);
    if (!connection) return {};
    return on(*connection, [&] {
        auto st = prepare(
            "SELECT id, ord, name, value, type, suggested, source_doc_id, hint FROM kb_draft_fields WHERE draft_id = "
            "? ORDER BY ord");
        st.bind(1, draftId);
        std::vector<KBDraftField> list;
        while (st.step()) {
            // The values are matched to the members of KBDraftField by position, so reordering
            // that struct changes what lands where. draftId is not a column: after it, the column
            // number is one less than the member's place, as with ord, which is column 1 but
            // member 2 counted from 0.
            list.push_back({st.text(0), draftId, st.int64(1), st.text(2), st.text(3), kbFieldTypeFromStored(st.text(4)),
                            st.int64(5) != 0, st.optText(6), st.optText(7)});
        }
        return list;
    });
}

void KnowledgeBaseStore::upsertDraftField(const KBDraftField& f) {
    std::lock_guard lock(mutex_);
    openIfNeededLocked();
    // The suggested flag saved here decides whether lastDraftFieldValue may offer the value.
    // Saving the same field again with the flag off makes it eligible.
    on(draftWriteConnection(f.draftId), [&] {
        auto st = prepare(
            "INSERT INTO kb_draft_fields (id, draft_id, ord, name, value, type, suggested, source_doc_id, hint) VALUES "
            "(?, ?, ?, ?, ?, ?, ?, ?, ?)\nON CONFLICT(id) DO UPDATE SET ord = excluded.ord, name = excluded.name, "
            "value "
            "= excluded.value, type = excluded.type, suggested = excluded.suggested, source_doc_id = "
            "excluded.source_doc_id, hint = excluded.hint");
        st.bindAll(f.id, f.draftId, f.order, f.name, f.value, rawValue(f.type), f.suggested, f.sourceDocId, f.hint);
        stepDone(st);
    });
}

void KnowledgeBaseStore::deleteDraftField(const std::string& id) {
    std::lock_guard lock(mutex_);
    openIfNeededLocked();
    removing([&] {
        // As with sections, the field is located by its own id, because no draft id is passed in.
        on(locate("kb_draft_fields", "id", id).value_or(Connection::main()), [&] {
            auto st = prepare("DELETE FROM kb_draft_fields WHERE id = ?");
            st.bind(1, id);
            stepDone(st);
        });
    });
}

// Finds the value last used for a field of this name in the project. Suggested and blank values
// are skipped, and recency is that of the draft, not of the field. If drafts modified at 300, 200
// and 100 hold a blank value, a suggested one and a plain "Nord", the answer is "Nord". TRIM
// serves only the blank test, so the value comes back with its spaces.
std::optional<std::string> KnowledgeBaseStore::lastDraftFieldValue(const std::string& name,
                                                                   const std::string& projectId) {
    std::lock_guard lock(mutex_);
    openIfNeededLocked();
    // The store's own database: a vault store's drafts are never in main.
    auto values = scoped(projectId, [&] {
        // The join can run in one database because fields are stored where their draft is.
        auto st = prepare(
            "SELECT f.value FROM kb_drafts d JOIN kb_draft_fields f ON f.draft_id = d.id WHERE d.project_id = ? AND "
            "f.name = ? AND f.suggested = 0 AND TRIM(f.value) <> '' ORDER BY d.modified_at DESC LIMIT 1");
        st.bindAll(projectId, name);
        std::vector<std::string> found;
        if (st.step()) found.push_back(st.text(0));
        return found;
    });
    // LIMIT 1 leaves at most one entry, and none means that no draft has a usable value, which the
    // caller sees as nullopt.
    if (values.empty()) return std::nullopt;
    return values.front();
}

// The results live in the checks_json column of the draft row, not in a table of their own, so
// they go when deleteDraft removes that row. A missing draft, empty text and unreadable JSON each
// give an empty list.
std::vector<KBChecklistResult> KnowledgeBaseStore::checklistResults(const std::string& draftId,
                                                                    const std::string& projectId) {
    std::lock_guard lock(mutex_);
    openIfNeededLocked();
    return scoped(projectId, [&]() -> std::vector<KBChecklistResult> {
        auto st = prepare("SELECT checks_json FROM kb_drafts WHERE id = ?");
        st.bind(1, draftId);
        if (!st.step()) return {};
        const std::string json = st.text(0);
        // Empty text is the normal stored form for no results, as setChecklistResults writes it.
        // Parsing it would throw, so it is handled before the parser.
        if (json.empty()) return {};
        try {
            return nlohmann::json::parse(json).get<std::vector<KBChecklistResult>>();
        } catch (const std::exception&) {
            return {};
        }
    });
}

// Replaces the whole saved list. It is a plain UPDATE, so an unknown draft id changes no row and
// creates none. modified_at is left alone, which keeps the draft's place in listDrafts and in
// lastDraftFieldValue.
void KnowledgeBaseStore::setChecklistResults(const std::vector<KBChecklistResult>& results, const std::string& draftId,
                                             const std::string& projectId) {
    std::lock_guard lock(mutex_);
    openIfNeededLocked();
    // No results are stored as an empty string rather than "[]"; checklistResults reads both as an
    // empty list.
    const std::string json = results.empty() ? std::string() : encodeList(results);
    writeProject(projectId, [&] {
        auto st = prepare("UPDATE kb_drafts SET checks_json = ? WHERE id = ?");
        st.bindAll(json, draftId);
        stepDone(st);
    });
}

// ---- Templates ----

std::vector<KBTemplateField> KnowledgeBaseStore::templateFields(const std::string& json,
                                                                const std::string& namesFallback) {
    // The JSON form wins when it yields at least one field. Empty text, unreadable JSON and "[]"
    // all fall through to the plain names, so "[]" with two names stored gives two fields.
    if (!json.empty()) {
        try {
            auto fields = nlohmann::json::parse(json).get<std::vector<KBTemplateField>>();
            if (!fields.empty()) return fields;
        } catch (const std::exception&) {
        }
    }
    std::vector<KBTemplateField> fields;
    for (auto& name : splitIds(namesFallback)) fields.push_back(KBTemplateField::named(std::move(name)));
    return fields;
}

std::vector<KBDocTemplate> KnowledgeBaseStore::listDocTemplates(const std::string& projectId) {
    std::lock_guard lock(mutex_);
    openIfNeededLocked();
    return scoped(projectId, [&] {
        // Templates with the same position are ordered by name, so two at position 0 called "B"
        // and "A" come back as "A", "B".
        auto st = prepare(std::string(templateColumns) + " WHERE project_id = ? ORDER BY position, name");
        st.bind(1, projectId);
        std::vector<KBDocTemplate> list;
        while (st.step()) {
            KBDocTemplate t;
            t.id = st.text(0);
            t.projectId = projectId;
            t.name = st.text(1);
            t.kind = st.text(2);
            t.structure = st.text(3);
            t.tone = draftToneFromRaw(st.text(4)).value_or(DraftTone::sachlich);
            t.citeSources = st.int64(5) != 0;
            t.position = st.int64(6);
            t.createdAt = dateFromSeconds(st.real(7));
            t.modifiedAt = dateFromSeconds(st.real(8));
            // The arguments run against the column order: the JSON at 10 is the first choice and
            // the names at 9 are the fallback.
            t.fields = templateFields(st.text(10), st.text(9));
            t.checklist = decodeChecklist(st.text(11));
            list.push_back(std::move(t));
        }
        return list;
    });
}

// Stores the fields twice, as names and as JSON, so that the fallback in templateFields stays
// current. If encoding the JSON fails, the names can still rebuild the list. An update keeps
// project_id and created_at.
void KnowledgeBaseStore::upsertDocTemplate(const KBDocTemplate& t) {
    std::lock_guard lock(mutex_);
    openIfNeededLocked();
    writeProject(t.projectId, [&] {
        auto st = prepare(
            "INSERT INTO kb_doc_templates (id, project_id, name, kind, structure, tone, cite_sources, position, "
            "created_at, modified_at, field_names, fields_json, checklist_json) VALUES (?, ?, ?, ?, ?, ?, ?, ?, ?, ?, "
            "?, ?, ?)\nON CONFLICT(id) DO UPDATE SET name = excluded.name, kind = excluded.kind, structure = "
            "excluded.structure, tone = excluded.tone, cite_sources = excluded.cite_sources, position = "
            "excluded.position, modified_at = excluded.modified_at, field_names = excluded.field_names, fields_json = "
            "excluded.fields_json, checklist_json = excluded.checklist_json");
        st.bindAll(t.id, t.projectId, t.name, t.kind, t.structure, rawValue(t.tone), t.citeSources, t.position,
                   secondsSince1970(t.createdAt), secondsSince1970(t.modifiedAt), joinIds(t.fieldNames()),
                   encodeList(t.fields), encodeList(t.checklist));
        stepDone(st);
    });
}

// Deletes a template and detaches the drafts that refer to it. The search and the locked vault
// check come before removing(), so a refusal leaves the data untouched.
void KnowledgeBaseStore::deleteDocTemplate(const std::string& id) {
    std::lock_guard lock(mutex_);
    openIfNeededLocked();
    auto found = locate("kb_doc_templates", "id", id);
    // With no vault open, locate answers main without looking; ask main itself.
    if (found && found->isMain()) {
        const bool inMain = onMain([&] {
            auto st = prepare("SELECT 1 FROM kb_doc_templates WHERE id = ? LIMIT 1");
            st.bind(1, id);
            return st.step();
        });
        // Without this reset an unconfirmed main would count as a hit and skip the locked vault
        // check below.
        if (!inMain) found.reset();
    }
    // A template no open database holds may sit in a locked vault: nothing was deleted then.
    if (!found)
        for (const auto& vaultId : vaultProjectIds_)
            if (!vaultHandles_.count(vaultId)) throw KBStoreError::vaultLocked();
    removing([&] {
        on(found.value_or(Connection::main()), [&] {
            inSavepoint([&] {
                // Drafts written from the template are kept and only lose their template_id;
                // template_doc_id is a separate reference and stays. Both statements run in one
                // savepoint and one database, so the link and the template go together.
                for (const char* sql : {"UPDATE kb_drafts SET template_id = NULL WHERE template_id = ?",
                                        "DELETE FROM kb_doc_templates WHERE id = ?"}) {
                    auto st = prepare(sql);
                    st.bind(1, id);
                    stepDone(st);
                }
            });
        });
    });
}

}  // namespace kelvane
