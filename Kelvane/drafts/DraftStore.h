// The application's one store of document drafts and templates, kept per knowledge store.
// Views never write drafts themselves: the sidebar, the store window, the draft editor and
// the template sheet create, save and delete drafts, their text, key facts and assistant
// turns, and templates through it.
//
// Main-executor object: the two lists and every call below belong to MainExecutor::shared().
// An operation returns at once. Its database calls run on one serial queue of the store, in
// the order the operations were called, so a later text, fact or turn is never overwritten
// by an earlier one; state steps go back to the main executor, and the optional completion
// is called there with the result once the operation is done. A write the database refuses
// (a full disk) is told in one place, `writeRefused`, and goes to the debug log under "DRAFT";
// a refused write of a draft stays its unsaved write until a later one of the same kind is
// stored (a refused text keeps the text, for the editor opened next). Failed reads give empty
// results.
#pragma once

#include "Kelvane/targets/WindowTarget.h"
#include "KelvaneCore/services/CoreChatResult.h"
#include "KelvaneCore/services/Executors.h"
#include "KelvaneCore/services/RequestContext.h"
#include "KelvaneCore/services/RunningTasks.h"
#include "KelvaneCore/services/Signal.h"
#include "KelvaneCore/store/KBDraftRecords.h"
#include "KelvaneCore/store/KBRecords.h"

#include <atomic>
#include <cstdint>
#include <exception>
#include <functional>
#include <map>
#include <optional>
#include <string>
#include <string_view>
#include <utility>
#include <vector>

#include <nlohmann/json_fwd.hpp>

namespace kelvane {

class CloudSyncService;
class DebugLog;
class KnowledgeBaseStore;

//! {"draftId": …, "projectId": …}, in that order.
nlohmann::json encodeDraftTarget(const DocumentDraftTarget& target);
//! Both keys required, both strings; throws WindowCodingError otherwise.
DocumentDraftTarget decodeDraftTarget(const nlohmann::json& json);

class DraftStore {
public:
    //! One chat call without image or streaming (the application's LLMClient::chatDetailed).
    //! Blocks; called on a worker thread; throws the model call's errors.
    using ChatCall = std::function<CoreChatResult(RequestContext& context, const std::optional<std::string>& system,
                                                  const std::string& user)>;
    //! The text a stored document is named from (KnowledgeBaseManager::documentTextForNaming).
    //! Blocks; called on a worker thread; empty when there is none.
    using DocumentText = std::function<std::string(const KBDocument& document)>;

    //! What the store works with besides the database. Pointers left null mean the
    //! process-wide instance; none is owned, all must outlive the store. Without `chat` a
    //! structure suggestion fails with CoreServiceError; without `documentText` every
    //! document has too little text for a template.
    struct Collaborators {
        CloudSyncService* sync = nullptr;
        DebugLog* debugLog = nullptr;
        ChatCall chat;
        DocumentText documentText;
    };

    template <typename... T>
    using Done = std::function<void(T...)>;

    //! A write the database refused.
    struct Refusal {
        enum class Write {
            create,
            record,
            text,
            fact,
            factDeletion,
            step,
            history,
            deletion,
            docTemplate,
            templateDeletion
        };
        Write write = Write::record;
        //! The draft's id; for a draft not made, the id it was to have; empty for a template.
        std::string draftId = {};
        std::string projectId = {};
        //! The fact's or step's id; empty for the other writes.
        std::string itemId = {};
        //! The database's sentence.
        std::string reason = {};
        //! A refused text: the text that is not stored.
        std::optional<std::string> text = {};
        //! One sentence for the user: what is not saved and why ("… the disk is full.").
        std::string sentence() const;
    };
    //! The model's Markdown, or the error that ended the suggestion.
    using StructureDone = std::function<void(std::optional<std::string> markdown, std::exception_ptr error)>;

    //! The application's instance on KnowledgeBaseStore::shared(), made on first use.
    static DraftStore& shared();
    explicit DraftStore(KnowledgeBaseStore& store);
    DraftStore(KnowledgeBaseStore& store, Collaborators collaborators);
    //! Waits (draining the main executor) until every operation of this store has ended.
    ~DraftStore();
    DraftStore(const DraftStore&) = delete;
    DraftStore& operator=(const DraftStore&) = delete;

    //! Installs the application's entries (main executor); later operations use them.
    void useChat(ChatCall chat);
    void useDocumentText(DocumentText documentText);

    // ---- Published state (main executor) ----

    KnowledgeBaseStore& store() const { return store_; }
    //! Where its failures are written; the editor writes its own entries there too.
    DebugLog& debugLog() const;
    //! Drafts per store id, latest change first.
    const std::map<std::string, std::vector<KBDraft>>& byProject() const { return byProject_; }
    //! The title of the first listed draft of the store with that id; none when there is none.
    std::optional<std::string> draftTitle(const std::string& projectId, const std::string& draftId) const;
    //! Templates per store id, by position, then name.
    const std::map<std::string, std::vector<KBDocTemplate>>& templatesByProject() const { return templatesByProject_; }
    //! Emitted with the store id on every assignment of its entry, also an unchanged one.
    Signal<std::string> byProjectChanged;
    Signal<std::string> templatesByProjectChanged;
    //! Emitted with the draft's id, the text and its writer's id once a text is stored: every
    //! editor of that draft then shows what the store holds.
    Signal<std::string, std::string, std::uint64_t> contentReplaced;
    //! Every write the database refused, once, as it happens.
    Signal<Refusal> writeRefused;
    //! Emitted with the draft's id when its unsaved writes changed (one refused, or stored since).
    Signal<std::string> unsavedChanged;
    //! The draft's refused writes not stored since, the latest of each kind (and fact, step).
    std::vector<Refusal> unsaved(const std::string& draftId) const;
    //! The draft's text the database refused last, while no later text is stored.
    std::optional<std::string> unsavedText(const std::string& draftId) const;
    //! Operations not yet ended (tests, shutdown). Any thread.
    int runningTasks() const { return running_.count(); }

    // ---- Operations ----

    //! Reads the store's drafts and templates; a failed read gives an empty list.
    void reload(const std::string& projectId, Done<> done = {});
    //! A draft with one empty section; named `title`, else the template's name, else
    //! "New Document". None when a write failed: `refused` is told why first (where "New
    //! Document" was chosen), as `writeRefused` is. Returns the target the draft is to have.
    DocumentDraftTarget newDraft(const std::string& projectId, const std::optional<std::string>& title,
                                 const std::optional<KBDocTemplate>& docTemplate,
                                 Done<std::optional<DocumentDraftTarget>> done = {}, Done<Refusal> refused = {});
    //! From the database, not the lists.
    void draft(const std::string& id, const std::string& projectId, Done<std::optional<KBDraft>> done);
    //! Stamps `modifiedAt`, writes, and reloads the draft's store when that worked.
    void save(KBDraft draft, Done<> done = {});
    //! Deletes the draft with its sections, turns and fields; reloads the store in any case.
    void deleteDraft(const std::string& draftId, const std::string& projectId, Done<> done = {});
    //! Keeps the whole text in one section; a draft that still bears a default title takes
    //! the title of its text.
    void replaceContent(const std::string& draftId, const std::string& text, Done<> done = {},
                        std::uint64_t writer = 0);
    void saveField(KBDraftField field, Done<> done = {});
    void deleteField(KBDraftField field, Done<> done = {});
    //! The draft's facts from template fields, from order 0, each written; all returned,
    //! also those whose write failed.
    void createFields(std::vector<KBTemplateField> fields, const std::string& draftId,
                      Done<std::vector<KBDraftField>> done = {});
    void saveTurn(KBDraftTurn turn, Done<> done = {});
    void clearTurns(const std::string& draftId, Done<> done = {});
    //! Stamps `modifiedAt`, writes, reports to cloud sync and reloads when that worked. The
    //! report keeps the request bound on the calling thread (a remote apply reports nothing).
    void saveTemplate(KBDocTemplate docTemplate, Done<> done = {});
    //! Deletes; reports the deletion when it worked; reloads the store in any case.
    void deleteTemplate(KBDocTemplate docTemplate, Done<> done = {});
    //! The template with that id among the store's loaded templates (synchronous).
    std::optional<KBDocTemplate> docTemplate(const std::optional<std::string>& id, const std::string& projectId) const;
    //! A saved template from a document with at least 41 characters of text; none otherwise,
    //! and none when its write was refused: `refused` is told why first.
    void templateFromDocument(KBDocument document, Done<std::optional<KBDocTemplate>> done = {},
                              Done<Refusal> refused = {});
    //! Document id → file name for the listed documents of one store.
    void documentNames(std::vector<std::string> ids, const std::string& projectId,
                       Done<std::map<std::string, std::string>> done);

    // ---- Structure suggestion and title from text ----

    struct StructureRequest {
        std::string system;
        std::string user;
        bool operator==(const StructureRequest&) const = default;
    };
    //! The messages of a structure suggestion.
    static StructureRequest structureRequest(const std::string& forName, const std::string& kind,
                                             const std::optional<DraftTone>& tone, const std::string& purpose,
                                             const std::string& audience, const std::string& extent);
    //! One model call: the reply trimmed, or DraftEngine::DraftError::emptyAnswer.
    void suggestStructure(const std::string& forName, const std::string& kind, const std::optional<DraftTone>& tone,
                          const std::string& purpose, const std::string& audience, const std::string& extent,
                          StructureDone done);
    //! The first line with text, without leading "#" marks, at most 60 characters + "…".
    static std::optional<std::string> nameAusText(std::string_view text);
    //! Still titled as made: empty, "New Document" or the name of the template it was made
    //! from; the text's first line names it then.
    bool heisstNochWieVorgegeben(const KBDraft& draft) const;
    //! Whether `title` is the name `earlierText` gave: the writer has not named the draft
    //! since, so the title goes on following the text.
    static bool titleFollowsText(const std::string& title, std::string_view earlierText);

private:
    void enqueue(std::function<void()> body);
    void launchDetached(std::function<void()> body);
    void onMain(std::function<void()> step);
    template <typename... T>
    void finish(const Done<T...>& done, T... values);
    void reloadFromQueue(const std::string& projectId);
    //! Runs one database write; logs and tells a refusal, settles the draft's unsaved writes.
    //! Queue only. True when the write was stored.
    bool attempt(Refusal what, const std::function<void()>& write, Refusal* refused = nullptr);
    //! Whether a refusal of `draftId` stays its unsaved write (a create or delete does not).
    static bool kept(const Refusal& refusal);
    CloudSyncService& sync() const;

    KnowledgeBaseStore& store_;
    Collaborators with_;
    std::map<std::string, std::vector<KBDraft>> byProject_;
    std::map<std::string, std::vector<KBDocTemplate>> templatesByProject_;
    //! Draft id → write kind and item → its refusal.
    std::map<std::string, std::map<std::pair<int, std::string>, Refusal>> unsaved_;
    SerialQueue queue_{"com.oskadel.kelvane.drafts"};
    RunningTasks running_;
};

}  // namespace kelvane
