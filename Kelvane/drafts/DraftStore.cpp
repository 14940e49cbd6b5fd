/*
 * Moves drafts and templates between callers on the main executor and the database, and keeps
 * published copies of both. An operation captures its arguments in a task for the serial queue_;
 * there each database write goes through attempt(), which turns an exception into a Refusal, and
 * reloadFromQueue() and finish() carry lists and results back. Queue tasks reach byProject_,
 * templatesByProject_ and unsaved_ only inside onMain(), which is what spares these maps a lock.
 * Structure suggestions are the exception to the queue: they touch no draft and run on the thread
 * pool.
 */
#include "Kelvane/drafts/DraftStore.h"

#include "Kelvane/drafts/DraftWording.h"
#include "Kelvane/shelllib/DebugLog.h"
#include "Kelvane/sync/CloudSyncService.h"
#include "Kelvane/targets/WindowCoding.h"
#include "KelvaneCore/answers/EngineText.h"
#include "KelvaneCore/drafts/DraftEngine.h"
#include "KelvaneCore/drafts/DraftFacts.h"
#include "KelvaneCore/services/CoreServices.h"
#include "KelvaneCore/services/ModelReply.h"
#include "KelvaneCore/services/CountedPost.h"
#include "KelvaneCore/services/TextEnds.h"
#include "KelvaneCore/services/TextUnits.h"
#include "KelvaneCore/store/KnowledgeBaseStore.h"
#include "KelvaneCore/storeerrors/DiskFullSentence.h"

#include <nlohmann/json.hpp>

#include <chrono>
#include <memory>
#include <set>

namespace kelvane {

namespace {

const std::string logTag = "DRAFT";
// Written by newDraft and compared by heisstNochWieVorgegeben: after a change of wording, drafts
// stored under the old title would count as named by the writer.
const std::string newDocumentTitle = "New Document";

Date now() {
    return std::chrono::system_clock::now();
}

//! Trimmed of spaces and tabs only (line breaks stay).
const nlohmann::json& requiredString(const nlohmann::json& json, const char* key) {
    // The result refers into `json`, so the caller has to copy it before that object goes. A key
    // present with the value null is a type mismatch, not a missing key.
    auto it = json.find(key);
    if (it == json.end())
        throw WindowCodingError(WindowCodingError::Case::keyNotFound,
                                "No value associated with key \"" + std::string(key) + "\".");
    if (!it->is_string())
        throw WindowCodingError(WindowCodingError::Case::typeMismatch,
                                "Expected to decode String for key \"" + std::string(key) + "\".");
    return *it;
}

}  // namespace

// ---- The scene value's JSON form ----

nlohmann::json encodeDraftTarget(const DocumentDraftTarget& target) {
    // The object keeps its keys sorted, which puts "draftId" before "projectId".
    return nlohmann::json{{"draftId", target.draftId}, {"projectId", target.projectId}};
}

DocumentDraftTarget decodeDraftTarget(const nlohmann::json& json) {
    // Tested first because find() on an array or a plain value reports nothing found, and the
    // error would then speak of a missing key instead of the wrong type.
    if (!json.is_object())
        throw WindowCodingError(WindowCodingError::Case::typeMismatch, "Expected to decode a dictionary.");
    // Braced initialisers are evaluated left to right, so with both keys missing the error names
    // "draftId".
    return {requiredString(json, "draftId").get<std::string>(), requiredString(json, "projectId").get<std::string>()};
}

// ---- Life ----

DraftStore& DraftStore::shared() {
    // Never destroyed: tasks may still hold it while the process ends.
    static DraftStore* instance = new DraftStore(KnowledgeBaseStore::shared());
    return *instance;
}

DraftStore::DraftStore(KnowledgeBaseStore& store) : DraftStore(store, Collaborators{}) {}

std::optional<std::string> DraftStore::draftTitle(const std::string& projectId, const std::string& draftId) const {
    const auto listed = byProject_.find(projectId);
    if (listed == byProject_.end()) return std::nullopt;
    for (const auto& draft : listed->second)
        if (draft.id == draftId) return draft.title;
    return std::nullopt;
}

DraftStore::DraftStore(KnowledgeBaseStore& store, Collaborators collaborators)
    : store_(store), with_(std::move(collaborators)) {}

// Members are destroyed in reverse order of declaration: running_, then queue_, then unsaved_ and
// the two lists. Tasks capture `this` and use those maps, so running_ and queue_ must stay
// declared after them.
DraftStore::~DraftStore() = default;

// suggestStructure copies this entry when it is called, so a suggestion already under way keeps
// the one it started with.
void DraftStore::useChat(ChatCall chat) {
    with_.chat = std::move(chat);
}

void DraftStore::useDocumentText(DocumentText documentText) {
    with_.documentText = std::move(documentText);
}

// The shared instance is looked up on use, not on construction: a store given its own collaborator
// never asks for the shared one.
CloudSyncService& DraftStore::sync() const {
    return with_.sync ? *with_.sync : CloudSyncService::shared();
}

DebugLog& DraftStore::debugLog() const {
    return with_.debugLog ? *with_.debugLog : DebugLog::shared();
}

// ---- Task plumbing ----

void DraftStore::enqueue(std::function<void()> body) {
    // Counted in running_ together with the detached tasks, so runningTasks() covers both. One
    // task at a time runs here, which lets an operation read and then write without another
    // operation of this store in between.
    postCounted(queue_, running_, std::move(body));
}

void DraftStore::launchDetached(std::function<void()> body) {
    postCounted(ThreadPool::shared(), running_, std::move(body));
}

// Has to return only after the step has run: the steps capture locals of the task by reference,
// and replaceContent reads what its step filled in on the very next lines.
void DraftStore::onMain(std::function<void()> step) {
    MainExecutor::shared().call(std::move(step));
}

// T is deduced from the completion and from the values, and both must agree. That is why callers
// pass a typed empty std::optional<KBDocTemplate>() and not std::nullopt, which would not compile.
template <typename... T>
void DraftStore::finish(const Done<T...>& done, T... values) {
    if (!done) return;
    onMain([&] { done(values...); });
}

namespace {

using Write = DraftStore::Refusal::Write;

// Each of the ten kinds has its own prefix; the empty return after the switch is reached only by a
// value outside the enum.
std::string logPrefix(Write write) {
    switch (write) {
        case Write::create: return "Draft could not be created: ";
        case Write::record: return "Draft not saved: ";
        case Write::text: return "Text not saved: ";
        case Write::fact: return "Key fact not saved: ";
        case Write::factDeletion: return "Key fact not deleted: ";
        case Write::step: return "Step not saved: ";
        case Write::history: return "History not deleted: ";
        case Write::deletion: return "Draft not deleted: ";
        case Write::docTemplate: return "Template not saved: ";
        case Write::templateDeletion: return "Template not deleted: ";
    }
    return {};
}

}  // namespace

// The default branch serves record, text, fact, factDeletion, step and history, the same six kinds
// that kept() can hold as unsaved, hence "not saved yet". `reason` is filled in by attempt(), so
// the sentence is complete only for a refusal that came from there.
std::string DraftStore::Refusal::sentence() const {
    std::string subject;
    switch (write) {
        case Write::create: subject = "The new document could not be made"; break;
        case Write::deletion: subject = "The draft was not deleted"; break;
        case Write::docTemplate: subject = "The template was not saved"; break;
        case Write::templateDeletion: subject = "The template was not deleted"; break;
        default: subject = "The draft is not saved yet"; break;
    }
    return failedWriteSentence(subject, reason);
}

// Template writes carry no draft id, and a refused create or deletion leaves no content to store
// later. Without the test for an empty id, refusals of unrelated drafts would gather under one
// empty key in unsaved_.
bool DraftStore::kept(const Refusal& refusal) {
    switch (refusal.write) {
        case Write::create:
        case Write::deletion:
        case Write::docTemplate:
        case Write::templateDeletion: return false;
        default: return !refusal.draftId.empty();
    }
}

// Runs the write on the calling queue thread, then settles the bookkeeping on the main executor
// before it returns. `what` is taken by value because the reason is added to it; `refused` is left
// untouched when the write succeeds, so callers read it only after false.
bool DraftStore::attempt(Refusal what, const std::function<void()>& write, Refusal* refused) {
    bool stored = true;
    try {
        write();
    } catch (const std::exception& error) {
        what.reason = error.what();
        stored = false;
        if (refused) *refused = what;
    }
    onMain([&] {
        // A fact's save and its deletion are one write: the later one decides.
        const int kind = static_cast<int>(what.write == Write::factDeletion ? Write::fact : what.write);
        // itemId is empty for record, text and history, which gives each one entry per draft,
        // while facts and steps have one per id. Example: saving fact F1 is refused and kept under
        // (fact, F1); deleting F1 later succeeds, is looked up under the same key and removes the
        // entry.
        const auto key = std::make_pair(kind, what.itemId);
        bool changed = false;
        if (!stored) {
            debugLog().append(logTag, logPrefix(what.write) + what.reason);
            if (kept(what)) {
                // Replaces an earlier refusal of the same key, so after "ab" and then "abc" were
                // refused as text, only "abc" is held.
                unsaved_[what.draftId].insert_or_assign(key, what);
                changed = true;
            }
        } else if (what.write == Write::deletion) {
            // A deleted draft takes all its unsaved writes with it, whatever their kind. The
            // signal goes out only if there were some.
            changed = unsaved_.erase(what.draftId) > 0;
        } else if (const auto found = unsaved_.find(what.draftId);
                   found != unsaved_.end() && found->second.erase(key) > 0) {
            // An emptied inner map is removed too, so a draft has an entry in unsaved_ only while
            // something of it is unsaved. `found` must not be used after this.
            if (found->second.empty()) unsaved_.erase(found);
            changed = true;
        }
        // Emitted after unsaved_ is updated, so a listener that asks unsaved() or unsavedText()
        // already sees this refusal. Refusals that are not kept are told here but cause no
        // unsavedChanged.
        if (!stored) writeRefused.emitNow(what);
        if (changed) unsavedChanged.emitNow(what.draftId);
    });
    return stored;
}

// Ordered by the map's key, the number of the write kind and then the item id, not by the time of
// the refusal. Reordering the Write enum changes this order.
std::vector<DraftStore::Refusal> DraftStore::unsaved(const std::string& draftId) const {
    std::vector<Refusal> out;
    if (const auto found = unsaved_.find(draftId); found != unsaved_.end())
        for (const auto& [key, refusal] : found->second) out.push_back(refusal);
    return out;
}

// An empty string is a real answer here: the writer cleared the document and that was refused.
// Callers must tell it from nullopt, which means that no text is waiting.
std::optional<std::string> DraftStore::unsavedText(const std::string& draftId) const {
    const auto found = unsaved_.find(draftId);
    if (found == unsaved_.end()) return std::nullopt;
    const auto text = found->second.find({static_cast<int>(Write::text), std::string()});
    if (text == found->second.end()) return std::nullopt;
    return text->second.text;
}

// Reads on the queue and assigns on the main executor. The two reads fail separately, so a failed
// draft list does not cost the templates; a failed read replaces the published list by an empty
// one instead of keeping the earlier one.
void DraftStore::reloadFromQueue(const std::string& projectId) {
    std::vector<KBDraft> drafts;
    try {
        drafts = store_.listDrafts(projectId);
    } catch (const std::exception&) {
        drafts.clear();
    }
    std::vector<KBDocTemplate> templates;
    try {
        templates = store_.listDocTemplates(projectId);
    } catch (const std::exception&) {
        templates.clear();
    }
    onMain([&] {
        byProject_[projectId] = std::move(drafts);
        // Goes out before the templates are assigned: a listener that looks at
        // templatesByProject() here still finds the previous list.
        byProjectChanged.emitNow(projectId);
        templatesByProject_[projectId] = std::move(templates);
        templatesByProjectChanged.emitNow(projectId);
    });
}

// Looks the template up in the loaded list, so it belongs on the main executor; replaceContent
// calls it inside onMain(). If the template is not loaded or was renamed since, a draft bearing
// its old name counts as named by the writer.
bool DraftStore::heisstNochWieVorgegeben(const KBDraft& draft) const {
    if (draft.title.empty() || draft.title == newDocumentTitle) return true;
    // The template's name stands in until the writer's text names the draft, as "New
    // Document" does for a blank one: otherwise the heading typed first would follow it.
    const auto docTemplate = this->docTemplate(draft.templateId, draft.projectId);
    return docTemplate && draft.title == docTemplate->name;
}

// ---- Operations ----

void DraftStore::reload(const std::string& projectId, Done<> done) {
    enqueue([this, projectId, done = std::move(done)] {
        reloadFromQueue(projectId);
        finish(done);
    });
}

// The id is made here and not on the queue, so the target can be returned before anything is
// written. A caller that must know whether the draft exists has to wait for `done`.
DocumentDraftTarget DraftStore::newDraft(const std::string& projectId, const std::optional<std::string>& title,
                                         const std::optional<KBDocTemplate>& docTemplate,
                                         Done<std::optional<DocumentDraftTarget>> done, Done<Refusal> refused) {
    KBDraft draft;
    draft.id = KnowledgeBaseStore::makeUUID();
    draft.projectId = projectId;
    // A title that is given wins even when it is empty: with "" and a template "Offer" the draft
    // is titled "", with no title it is "Offer". An empty title still counts as a default one
    // later.
    draft.title = title ? *title : docTemplate ? docTemplate->name : newDocumentTitle;
    draft.kind = docTemplate ? docTemplate->kind : "";
    draft.templateId = docTemplate ? std::optional<std::string>(docTemplate->id) : std::nullopt;
    draft.tone = docTemplate ? docTemplate->tone : DraftTone::sachlich;
    draft.citeSources = docTemplate ? docTemplate->citeSources : false;
    draft.status = DraftStatus::inArbeit;
    DocumentDraftTarget made{draft.id, draft.projectId};
    enqueue([this, draft, made, done = std::move(done), refused = std::move(refused)]() mutable {
        std::optional<DocumentDraftTarget> target;
        Refusal why;
        const bool stored = attempt(
            {Write::create, draft.id, draft.projectId},
            [&] {
                // Stamped when the write runs, not when the operation was called; this is why the
                // lambda is mutable and works on its own copy of the draft.
                draft.createdAt = draft.modifiedAt = now();
                store_.upsertDraft(draft);
                // Gives replaceContent a section to write into, whose id then stays the same from
                // the first text on.
                KBDraftSection section;
                section.id = KnowledgeBaseStore::makeUUID();
                section.draftId = draft.id;
                section.order = 0;
                section.origin = DraftOrigin::vonHand;
                section.state = DraftSectionState::leer;
                section.modifiedAt = now();
                store_.upsertDraftSection(section);
            },
            &why);
        if (stored) {
            // Comes before `done`, so the completion already finds the new draft in byProject().
            reloadFromQueue(draft.projectId);
            target = made;
        } else {
            finish(refused, std::move(why));
        }
        finish(done, std::move(target));
    });
    return made;
}

// A failed read and an unknown id both give none. As the read waits its turn in the queue, it sees
// the writes of operations called before it.
void DraftStore::draft(const std::string& id, const std::string& projectId, Done<std::optional<KBDraft>> done) {
    enqueue([this, id, projectId, done = std::move(done)] {
        std::optional<KBDraft> found;
        try {
            for (auto& draft : store_.listDrafts(projectId))
                if (draft.id == id) {
                    found = std::move(draft);
                    break;
                }
        } catch (const std::exception&) {
            found.reset();
        }
        finish(done, std::move(found));
    });
}

void DraftStore::save(KBDraft draft, Done<> done) {
    enqueue([this, draft = std::move(draft), done = std::move(done)]() mutable {
        draft.modifiedAt = now();
        // After a refusal the lists are not read again, so they go on showing the draft as last
        // loaded; the refused record is held in unsaved_.
        if (attempt({Write::record, draft.id, draft.projectId}, [&] { store_.upsertDraft(draft); }))
            reloadFromQueue(draft.projectId);
        finish(done);
    });
}

void DraftStore::deleteDraft(const std::string& draftId, const std::string& projectId, Done<> done) {
    enqueue([this, draftId, projectId, done = std::move(done)] {
        // The result is not needed: a refusal reaches listeners through writeRefused, and the
        // reload shows the draft again if it is still stored. `done` is called in both cases.
        attempt({Write::deletion, draftId, projectId}, [&] { store_.deleteDraft(draftId); });
        reloadFromQueue(projectId);
        finish(done);
    });
}

// Works in three steps: find the draft and judge its title, rename it if the title still follows
// the text, then store the text as a single section. The title has to be judged against the old
// sections, so they are read before anything is written.
void DraftStore::replaceContent(const std::string& draftId, const std::string& text, Done<> done,
                                std::uint64_t writer) {
    enqueue([this, draftId, text, done = std::move(done), writer] {
        // The lists belong to the main executor: look the draft up there, as it stands now.
        std::optional<KBDraft> cached;
        bool defaultTitle = false;
        onMain([&] {
            // Only the draft's id is known, so the lists of all loaded stores are searched. A
            // draft in none of them keeps its title, but its text is written all the same.
            for (const auto& [projectId, drafts] : byProject_) {
                for (const auto& draft : drafts)
                    if (draft.id == draftId) {
                        cached = draft;
                        break;
                    }
                if (cached) break;
            }
            if (cached) defaultTitle = heisstNochWieVorgegeben(*cached);
        });
        std::vector<KBDraftSection> sections;
        try {
            sections = store_.listDraftSections(draftId);
        } catch (const std::exception&) {
            sections.clear();
        }
        // A title taken from the text before follows the text on: typed key by key, the first
        // letter of a heading would otherwise stay the draft's name.
        const bool followsText =
            cached && (defaultTitle || (!sections.empty() && titleFollowsText(cached->title, sections.front().text)));
        // Example: a draft "New Document" gets the text "O" and is named "O". With the next text
        // "Of" the stored section still says "O", which gives the present title, so the name goes
        // on to "Of". Once the writer has chosen another title, neither test holds and it stays.
        if (followsText) {
            const auto name = nameAusText(text);
            // A text without any nameable line leaves the title alone, and typing below the first
            // line causes no write of the record here.
            if (name && *name != cached->title) {
                cached->title = *name;
                cached->modifiedAt = now();
                // The text matters more than the title; it is written below all the same.
                attempt({Write::record, draftId, cached->projectId}, [&] { store_.upsertDraft(*cached); });
                // Also done after a refused write: the list then shows the title the database
                // holds, not the one attempted.
                reloadFromQueue(cached->projectId);
            }
        }

        KBDraftSection first;
        if (sections.empty()) {
            first.id = KnowledgeBaseStore::makeUUID();
            first.draftId = draftId;
            first.order = 0;
            first.origin = DraftOrigin::erzeugt;
            first.state = DraftSectionState::fertig;
            first.modifiedAt = now();
        } else {
            first = sections.front();
        }
        // The text travels in the refusal so that unsavedText() can hand it back. The project id
        // is empty when the draft was in no loaded list.
        Refusal what{Write::text, draftId, cached ? cached->projectId : std::string()};
        what.text = text;
        // With two or more sections the write is needed even if the first already equals the text,
        // because the others still have to go.
        if (first.text == text && sections.size() < 2) {
            // Stored already: a text refused before is no longer unsaved.
            attempt(std::move(what), [] {});
            finish(done);
            return;
        }
        first.text = text;
        first.heading.clear();
        first.order = 0;
        first.modifiedAt = now();
        std::vector<std::string> dropped;
        // The first section keeps its id and takes the whole text. Of three sections, the ids at
        // index 1 and 2 are dropped, in the same store call that writes the first.
        for (std::size_t i = 1; i < sections.size(); ++i) dropped.push_back(sections[i].id);
        if (attempt(std::move(what), [&] { store_.replaceDraftSections(first, dropped); }))
            contentReplaced.emit(draftId, text, writer);
        finish(done);
    });
}

// The refusal is filed under the field's id, so several facts of one draft can be unsaved at once,
// and a later successful save of the same field settles just its own entry.
void DraftStore::saveField(KBDraftField field, Done<> done) {
    enqueue([this, field = std::move(field), done = std::move(done)] {
        attempt({Write::fact, field.draftId, {}, field.id}, [&] { store_.upsertDraftField(field); });
        finish(done);
    });
}

void DraftStore::deleteField(KBDraftField field, Done<> done) {
    enqueue([this, field = std::move(field), done = std::move(done)] {
        attempt({Write::factDeletion, field.draftId, {}, field.id}, [&] { store_.deleteDraftField(field.id); });
        finish(done);
    });
}

void DraftStore::createFields(std::vector<KBTemplateField> fields, const std::string& draftId,
                              Done<std::vector<KBDraftField>> done) {
    enqueue([this, fields = std::move(fields), draftId, done = std::move(done)] {
        std::vector<KBDraftField> made = DraftFacts::fields(fields, draftId, 0);
        // Each fact is its own write, so one refusal does not stop the rest. The result does not
        // show which ones failed; unsaved() does.
        for (const auto& field : made)
            attempt({Write::fact, field.draftId, {}, field.id}, [&] { store_.upsertDraftField(field); });
        finish(done, std::move(made));
    });
}

void DraftStore::saveTurn(KBDraftTurn turn, Done<> done) {
    enqueue([this, turn = std::move(turn), done = std::move(done)] {
        // Filed by the turn's id: saving the same turn again with success removes its refusal, and
        // other turns are not affected.
        attempt({Write::step, turn.draftId, {}, turn.id}, [&] { store_.upsertDraftTurn(turn); });
        finish(done);
    });
}

void DraftStore::clearTurns(const std::string& draftId, Done<> done) {
    enqueue([this, draftId, done = std::move(done)] {
        attempt({Write::history, draftId}, [&] { store_.clearDraftTurns(draftId); });
        finish(done);
    });
}

void DraftStore::saveTemplate(KBDocTemplate docTemplate, Done<> done) {
    // The caller's request travels with the report: a remote apply must not echo back.
    const RequestContext* bound = RequestContext::bound();
    // Copied on the calling thread, because the caller's binding may have ended by the time the
    // queue gets here. With nothing bound, a default context is used.
    auto context = std::make_shared<RequestContext>(bound ? *bound : RequestContext{});
    enqueue([this, docTemplate = std::move(docTemplate), context, done = std::move(done)]() mutable {
        docTemplate.modifiedAt = now();
        // The empty draft id keeps a refused template out of unsaved_. `done` is called either way
        // and carries no result, so the caller learns of the failure only through writeRefused.
        if (!attempt({Write::docTemplate, {}, docTemplate.projectId, docTemplate.id},
                     [&] { store_.upsertDocTemplate(docTemplate); })) {
            finish(done);
            return;
        }
        onMain([&] {
            // Bound for this step only, so the context does not reach later work on the main
            // executor. The report comes after the stored write, so a refused template is never
            // announced to sync.
            RequestContext::Binding binding(*context);
            sync().docTemplateChanged(docTemplate.id, docTemplate.projectId, false);
        });
        reloadFromQueue(docTemplate.projectId);
        finish(done);
    });
}

void DraftStore::deleteTemplate(KBDocTemplate docTemplate, Done<> done) {
    const RequestContext* bound = RequestContext::bound();
    auto context = std::make_shared<RequestContext>(bound ? *bound : RequestContext{});
    enqueue([this, docTemplate = std::move(docTemplate), context, done = std::move(done)] {
        const bool deleted = attempt({Write::templateDeletion, {}, docTemplate.projectId, docTemplate.id},
                                     [&] { store_.deleteDocTemplate(docTemplate.id); });
        if (deleted)
            onMain([&] {
                RequestContext::Binding binding(*context);
                // The last argument tells a deletion from a save, which passes false.
                sync().docTemplateChanged(docTemplate.id, docTemplate.projectId, true);
            });
        // Outside the `if`: after a refused deletion the template is still stored and has to
        // remain in the list.
        reloadFromQueue(docTemplate.projectId);
        finish(done);
    });
}

// Finds nothing until reload() or another reloading operation has loaded this store, so none does
// not prove that the template is missing from the database.
std::optional<KBDocTemplate> DraftStore::docTemplate(const std::optional<std::string>& id,
                                                     const std::string& projectId) const {
    if (!id) return std::nullopt;
    auto it = templatesByProject_.find(projectId);
    if (it == templatesByProject_.end()) return std::nullopt;
    for (const auto& docTemplate : it->second)
        if (docTemplate.id == *id) return docTemplate;
    return std::nullopt;
}

void DraftStore::templateFromDocument(KBDocument document, Done<std::optional<KBDocTemplate>> done,
                                      Done<Refusal> refused) {
    // Copied here, since with_ may be changed on the main executor while the task waits in the
    // queue.
    const DocumentText documentText = with_.documentText;
    const RequestContext* bound = RequestContext::bound();
    auto context = std::make_shared<RequestContext>(bound ? *bound : RequestContext{});
    enqueue([this, document = std::move(document), documentText, context, done = std::move(done),
             refused = std::move(refused)] {
        const std::string text = documentText ? documentText(document) : std::string();
        // Counts characters as a reader sees them, not bytes: forty "ü" take 80 bytes in UTF-8 and
        // are still too few. This case is no refusal: it is logged and `done` gets none, but
        // neither `refused` nor writeRefused is called.
        if (graphemeCount(text) < 41) {
            debugLog().append(logTag, "Vorlage: zu wenig Text in " + document.filename);
            finish(done, std::optional<KBDocTemplate>());
            return;
        }
        KBDocTemplate made =
            DraftEngine::templateFromDocument(text, document.filename, document.projectId, std::nullopt);
        made.modifiedAt = now();
        Refusal why;
        if (!attempt(
                {Write::docTemplate, {}, made.projectId, made.id}, [&] { store_.upsertDocTemplate(made); }, &why)) {
            // A template not stored is none: the window would name it as made.
            finish(refused, std::move(why));
            finish(done, std::optional<KBDocTemplate>());
            return;
        }
        onMain([&] {
            RequestContext::Binding binding(*context);
            sync().docTemplateChanged(made.id, made.projectId, false);
        });
        reloadFromQueue(made.projectId);
        finish(done, std::optional<KBDocTemplate>(std::move(made)));
    });
}

void DraftStore::documentNames(std::vector<std::string> ids, const std::string& projectId,
                               Done<std::map<std::string, std::string>> done) {
    if (ids.empty()) {
        // Nothing to look up: no database call, the answer comes on the main executor.
        running_.started();
        // This path does not use postCounted, so started() and finished() are paired by hand.
        // finished() comes last, keeping the operation counted until the completion has returned.
        MainExecutor::shared().post([this, done = std::move(done)] {
            if (done) done({});
            running_.finished();
        });
        return;
    }
    enqueue([this, ids = std::move(ids), projectId, done = std::move(done)] {
        std::map<std::string, std::string> names;
        // A set, so ids given twice cost nothing and each document needs one lookup. Ids that are
        // not found are absent from the result, with no empty name in their place.
        const std::set<std::string> wanted(ids.begin(), ids.end());
        try {
            for (const auto& document : store_.listDocuments(projectId, std::nullopt))
                if (wanted.count(document.id)) names[document.id] = document.filename;
        } catch (const std::exception&) {
            names.clear();
        }
        finish(done, std::move(names));
    });
}

// ---- Structure suggestion and title from text ----

DraftStore::StructureRequest DraftStore::structureRequest(const std::string& forName, const std::string& kind,
                                                          const std::optional<DraftTone>& tone,
                                                          const std::string& purpose, const std::string& audience,
                                                          const std::string& extent) {
    StructureRequest request;
    request.system =
        "You describe how a document of a given kind is structured. Reply ONLY with Markdown: one \"## heading\" "
        "per section, in the usual order, and below each heading a single short line saying what belongs there. "
        "Where a value differs from document to document, write it as a placeholder in double braces \xE2\x80\x93 "
        "{{Customer}}, {{Date}}, {{Amount}} \xE2\x80\x93 right inside that line. No introduction, no closing remark.";
    // A kind of only spaces and tabs counts as none: "Offer" with kind "sales" becomes "Offer
    // (sales)", with kind " " it stays "Offer".
    const std::string name =
        trimmedEndsView(kind, textends::spacesAndTabs).empty() ? forName : forName + " (" + kind + ")";
    std::vector<std::string> lines{"Kind of document: " + name};
    if (tone) lines.push_back("Tone: " + DraftWording::tonName(*tone));
    // The value half of each pair is a reference to the parameter, so the texts are not copied.
    // The first pair spells out its type because the list's element type is deduced from it. Blank
    // values get no line at all, which keeps empty captions out of the prompt.
    for (const auto& [caption, value] : {std::pair<std::string, const std::string&>{"Purpose and context", purpose},
                                         {"Who reads it", audience},
                                         {"Extent", extent}}) {
        const std::string trimmed = trimmedWhiteSpace(value);
        if (!trimmed.empty()) lines.push_back(caption + ": " + trimmed);
    }
    request.user = EngineText::joined(lines, "\n");
    return request;
}

void DraftStore::suggestStructure(const std::string& forName, const std::string& kind,
                                  const std::optional<DraftTone>& tone, const std::string& purpose,
                                  const std::string& audience, const std::string& extent, StructureDone done) {
    const StructureRequest request = structureRequest(forName, kind, tone, purpose, audience, extent);
    const ChatCall chat = with_.chat;
    // A model call touches no draft: it runs beside the queue, never holding it up.
    launchDetached([this, request, chat, done = std::move(done)] {
        std::optional<std::string> markdown;
        std::exception_ptr error;
        try {
            // Thrown inside the try so that a missing model takes the same way to `done` as a
            // failed call.
            if (!chat) throw CoreServiceError::notConfigured("LLM");
            RequestContext context;
            const CoreChatResult reply = chat(context, request.system, request.user);
            // Tested before requireAnswer, so a blank reply is reported as an empty answer
            // whatever else that check would make of it.
            if (trimmedWhiteSpace(reply.text).empty()) throw DraftEngine::DraftError::emptyAnswer();
            // A refusal or a reply cut off is no structure: proposed, it would stand in the template.
            markdown = ModelReply::requireAnswer(reply).text();
        } catch (...) {
            error = std::current_exception();
        }
        // Exactly one of the two is set: `markdown` is assigned by the last statement of the try,
        // so an exception leaves it empty.
        if (done) onMain([&] { done(std::move(markdown), error); });
    });
}

// Compares names, not texts: "# Offer" on the first line matches the title "Offer", and a long
// heading matches because both sides were shortened alike. An earlier text that gives no name
// never matches, not even an empty title.
bool DraftStore::titleFollowsText(const std::string& title, std::string_view earlierText) {
    const auto earlier = nameAusText(earlierText);
    return earlier && *earlier == title;
}

std::optional<std::string> DraftStore::nameAusText(std::string_view text) {
    std::size_t start = 0;
    while (start <= text.size()) {
        // Without a further line break find() gives npos, and min() turns that into the end of the
        // text; `start` then passes the size and the loop ends. For "\n## Plan\nMore" the first
        // line is empty and skipped, the second loses its marks and gives "Plan".
        const std::size_t end = std::min(text.find('\n', start), text.size());
        std::string_view line = trimmedEndsView(text.substr(start, end - start), textends::spacesAndTabs);
        start = end + 1;
        if (line.empty()) continue;
        // One mark at a time, trimming after each: "# #" is marks only, like "##".
        while (!line.empty() && line.front() == '#') line = trimmedEndsView(line.substr(1), textends::spacesAndTabs);
        // A line of marks only is empty by now, so the search goes on with the next line.
        if (!line.empty()) return EngineText::cut(line, 60);
    }
    return std::nullopt;
}

}  // namespace kelvane
