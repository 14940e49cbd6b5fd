// Catalogue edits: stores, notes and question-answer pairs, smart searches, tags and
// parent stores. Each writes through the database, refreshes and then reports to cloud
// sync (and the system search) in the order the edit fixes.
#include "Kelvane/chat/ChatStore.h"
#include "Kelvane/knowledge/KnowledgeBaseManager.h"
#include "Kelvane/knowledge/ProjectFolderWatcher.h"
#include "Kelvane/localmodels/MLXClientError.h"
#include "Kelvane/sync/CloudSyncService.h"
#include "KelvaneCore/services/GivenName.h"
#include "KelvaneCore/services/SpotlightIndexer.h"
#include "KelvaneCore/services/TextEnds.h"
#include "KelvaneCore/store/KnowledgeBaseStore.h"
#include "KelvaneCore/storeerrors/DiskFullSentence.h"

#include <unicode/uchar.h>

#include <chrono>

namespace kelvane {

namespace {

// The file name without its last extension.
std::string title(const std::string& filename) {
    // The last dot counts only with text on both sides: "Invoice.pdf" gives "Invoice" and
    // "archive.tar.gz" gives "archive.tar", while ".env" and "notes." come back unchanged, so a
    // non-empty name never ends up empty.
    const std::size_t dot = filename.find_last_of('.');
    if (dot == std::string::npos || dot == 0 || dot + 1 >= filename.size()) return filename;
    return filename.substr(0, dot);
}

Date now() {
    return std::chrono::system_clock::now();
}

}  // namespace

void KnowledgeBaseManager::indexForSearch(const std::string& docId) {
    // The system search is optional: without an indexer this does nothing, so callers need no
    // check of their own.
    if (with_.spotlight) with_.spotlight->indexDocument(docId);
}

// Reports a document to cloud sync for callers that hold just its id. The store it belongs to is
// read from its row, and a row that is gone or can't be read ends the report silently.
void KnowledgeBaseManager::documentSyncHook(const std::string& docId) {
    launch([this, docId] {
        std::optional<KnowledgeBaseStore::DocumentInfo> info;
        try {
            info = store_.documentInfo(docId);
        } catch (const std::exception&) {
            return;
        }
        if (!info) return;
        onMain([&] { sync().documentChanged(docId, info->projectId); });
    });
}

// ---- Stores ----

std::optional<std::string> KnowledgeBaseManager::createProject(const std::string& name) {
    return createProject(name, KnowledgeBaseStore::makeUUID());
}

// Runs at once in the caller's turn, not through write, because the caller needs the id back. No
// value means that the name was refused or the database failed; the reason is then in lastError.
std::optional<std::string> KnowledgeBaseManager::createProject(const std::string& name, const std::string& id) {
    const auto verdict = givenname::judge(name, "name", givenname::NameKind::store);
    if (verdict.refused()) {
        onMain([&] { lastError.set(verdict.shownRefusal); });
        return std::nullopt;
    }
    try {
        store_.createProject(id, *verdict.checked);
    } catch (const std::exception& e) {
        const std::string text = std::string(e.what());
        onMain([&] { lastError.set(text); });
        return std::nullopt;
    }
    refreshBody();
    return id;
}

// The queued form drops the returned text; a failed deletion still reaches the user through
// lastError.
void KnowledgeBaseManager::deleteProject(const std::string& id) {
    write([this, id] { deleteProjectNow(id); });
}

// Deletes a store in a fixed order: hold off and wait out its writers, note what hangs on its
// rows, delete the rows, then clear what lies outside the database. Returns no value on success,
// otherwise the error text.
std::optional<std::string> KnowledgeBaseManager::deleteProjectNow(const std::string& given) {
    // Its own copy: a caller's id may live in the published list of stores, which the refresh
    // below replaces.
    const std::string id = given;
    {
        // Read while the row still exists, because sync is told after the deletion and can't look
        // it up any more. A failed read counts as not synced.
        bool wasSynced = false;
        try {
            auto project = store_.project(id);
            wasSynced = project && project->syncEnabled;
        } catch (const std::exception&) {
            wasSynced = false;
        }
        // Nothing of the store runs once it is gone: its queued reads, its running read and
        // analysis and its folder's watch and pass end first, so no row of it comes back.
        // The store's turn: writes asked for from now on are refused, those under way end first.
        struct Deleting {
            // Takes back this deletion's count on each way out, the early return after a failed
            // delete included; otherwise writes to a store that is still there would stay refused.
            // It is a count and not a flag because two deletions of one id may overlap: the first
            // to leave takes 2 to 1 and the entry stays, the second takes 1 to 0 and erases it.
            KnowledgeBaseManager& manager;
            const std::string id;
            ~Deleting() {
                std::lock_guard lock(manager.versionTurnsLock_);
                if (--manager.storeDeletions_[id] == 0) manager.storeDeletions_.erase(id);
            }
        };
        {
            // The lock is held just for the count. The guard's destructor takes the same lock, and
            // so does the wait for the writers below, so it must be free again before either runs.
            std::lock_guard lock(versionTurnsLock_);
            ++storeDeletions_[id];
        }
        // Made right after the count is raised, so that one decrement matches one increment.
        Deleting deleting{*this, id};
        stopWorkOf(id);
        folderWatcher().storeDeleted(id);
        {
            // Waiting gives the lock up, which lets the writers still under way sign off. The
            // condition is tested before the first sleep, so a store without writers passes
            // straight through.
            std::unique_lock lock(versionTurnsLock_);
            storeWritersLeft_.wait(lock, [&] { return !storeWriters_.count(id); });
        }
        // Documents, deadlines and chats are listed before the deletion, since their rows can't be
        // asked afterwards. A list that fails to load is emptied and the deletion goes on; the
        // cleanup that walks it then has nothing to do.
        std::vector<std::string> entries;
        try {
            for (const auto& document : store_.listDocuments(id, std::nullopt)) entries.push_back(document.id);
        } catch (const std::exception&) {
            entries.clear();
        }
        std::map<std::string, KBDeadline> dated;
        try {
            dated = store_.deadlinesByDocument(id);
        } catch (const std::exception&) {
            dated.clear();
        }
        std::vector<std::string> chats;
        try {
            for (const auto& session : store_.listSessions(id)) chats.push_back(session.id);
        } catch (const std::exception&) {
            chats.clear();
        }
        try {
            // The turning point: if this throws, the function returns before it touches calendar
            // entries, mail settings or stored files, so the rows that remain keep what belongs to
            // them.
            store_.deleteProject(id);
        } catch (const std::exception& e) {
            const std::string text = std::string(e.what());
            onMain([&] { lastError.set(text); });
            return text;
        }
        // An answer of a chat that went with the store would keep the model busy for no one.
        onMain([&] {
            for (const auto& sessionId : chats) chat().stopAnswerOf(sessionId);
        });
        clearAnalysisFailures(entries);
        for (const auto& [document, deadline] : dated) removeCalendarEntry(deadline);
        onMain([&] { sync().projectDeleted(id, wasSynced); });
        if (with_.spotlight) with_.spotlight->removeProject(id);
        with_.removeMailSettings(id);
        // Files go after the rows. The other way round, a failed deletion would leave documents
        // listed without their content.
        for (const auto& entry : entries) files().removeStoredFile(entry);
        // Clears the selection if it still points at the deleted store, ahead of the refresh;
        // another store chosen in the meantime is left alone.
        onMain([&] {
            if (currentProjectId_ == id) currentProjectId_.reset();
        });
        refreshBody();
        onMain([&] { chat().reloadSessions(); });
    }
    return std::nullopt;
}

// A blank name is ignored without a message, while a refused one is explained. Up to the call of
// write this runs on the caller's thread and sets lastError without onMain, so it counts on being
// called from the main thread.
void KnowledgeBaseManager::renameProject(const std::string& id, const std::string& name) {
    if (givenname::isBlank(name)) return;
    const auto verdict = givenname::judge(name, "name", givenname::NameKind::store);
    if (verdict.refused()) {
        lastError.set(verdict.shownRefusal);
        return;
    }
    // The lambda takes the id and the checked name by value: both parameters are references that
    // may be gone by the time it runs.
    write([this, id, clean = *verdict.checked] {
        try {
            store_.renameProject(id, clean);
        } catch (const std::exception&) {
            // The refresh shows what the database holds.
        }
        refreshBody();
        onMain([&] { sync().projectChanged(id); });
    });
}

// ---- Notes and question-answer pairs ----

void KnowledgeBaseManager::setNote(const KBDocument& document, const std::string& text) {
    write([this, document, text] { setNoteNow(document, text); });
}

// Checks the text, computes its vector, writes both and then reports. No value means saved;
// otherwise the text says why not, so a direct caller can pass it on.
std::optional<std::string> KnowledgeBaseManager::setNoteNow(const KBDocument& document, const std::string& text) {
    // A blank note removes the note; a note the rule refuses is not kept.
    if (!givenname::isBlank(text))
        if (auto verdict = givenname::judge(text, "note", givenname::NameKind::note); verdict.refused()) {
            // Two wordings of one refusal: shownRefusal goes to the window, refusal to the caller.
            onMain([&] { lastError.set(verdict.shownRefusal); });
            return verdict.refusal;
        }
    // Text of nothing but white space becomes the empty string. That skips the model below and
    // reaches the store with no embedding.
    const std::string clean = givenname::isBlank(text) ? std::string() : trimmedWhiteSpace(text);
    std::optional<std::string> model;
    try {
        std::optional<std::vector<float>> embedding;
        if (!clean.empty()) {
            model = availableEmbeddingModel();
            // The file name is embedded along with the note. One text is handed in, so its vector
            // is the first of the result.
            embedding = std::move(
                vectorsForStoring({embeddingText(document.filename, KBSourceType::document, clean)}, model)[0]);
        }
        // The note is filed under the document's name without its extension, so "Invoice.pdf"
        // passes "Invoice".
        store_.setNote(document.id, document.projectId, title(document.filename), clean, embedding);
    } catch (const CancellationError&) {
        // A cancellation goes back to the caller alone; it does not pass through tellWriteFailed
        // as the failures below do.
        return std::string("The note was not saved: the request was cancelled.");
    } catch (const std::exception& e) {
        const std::string message = std::string(e.what());
        onMain([&] { tellWriteFailed(WriteKind::note, message); });
        return message;
    }
    // Reached once the note is written, so a failed write records no model. For a removed note the
    // model is empty.
    recordIndexedModel(model);
    refreshBody();
    onMain([&] {
        tellWriteDone(WriteKind::note);
        sync().documentChanged(document.id, document.projectId);
    });
    indexForSearch(document.id);
    return std::nullopt;
}

// Changes the question of a stored pair. Question and answer share one excerpt, so the answer is
// cut out of the old text, joined to the new question, embedded again and written back as a whole.
std::optional<std::string> KnowledgeBaseManager::renameQANow(const KBDocument& entry, const std::string& question) {
    // Shows the message and also hands it back, so that one return statement does both.
    auto fail = [&](const std::string& message) {
        onMain([&] { lastError.set(message); });
        return message;
    };
    const auto verdict = givenname::judge(question, "question", givenname::NameKind::question);
    if (verdict.refused()) {
        onMain([&] { lastError.set(verdict.shownRefusal); });
        return verdict.refusal;
    }
    // The entry's name is its question as a name is kept; its excerpt holds the whole question.
    const std::string q = trimmedWhiteSpace(question);
    const std::string& name = verdict.name;
    // An unchanged name counts as success and ends here, before the model or the database is asked
    // for anything.
    if (name == entry.filename) return std::nullopt;
    std::string answer;
    try {
        // The answer starts after the first "\nA: ", which is four characters long. In "Q:
        // Old?\nA: Yes" the marker is at 7, so the answer is taken from 11: "Yes". Later lines
        // that begin the same way stay part of the answer. Text without the marker is taken whole
        // as the answer.
        const std::string old = store_.qaChunkText(entry.id).value_or("");
        const std::size_t at = old.find("\nA: ");
        answer = at == std::string::npos ? old : old.substr(at + 4);
    } catch (const std::exception& e) {
        return fail(e.what());
    }
    // The same layout as in addQA. The search for the marker above depends on it, so the two must
    // change together.
    const std::string text = "Q: " + q + "\nA: " + answer;
    // The vector first: a model that fails leaves the entry as it was.
    const std::optional<std::string> model = availableEmbeddingModel();
    std::vector<float> vector;
    try {
        vector = std::move(vectorsForStoring({text}, model)[0]);
    } catch (const std::exception& e) {
        return fail(e.what());
    }
    try {
        // The recorded size is that of the answer alone, as in addQA, and the content hash is
        // carried over unchanged. An empty model name stands for an entry stored without a model.
        store_.prepareDocumentForReindex(entry.id, entry.projectId, name, std::int64_t(answer.size()),
                                         model.value_or(""), entry.contentHash);
        store_.insertChunks(entry.id, entry.projectId, {{0, std::nullopt, text, vector}}, {});
    } catch (const std::exception& e) {
        return fail(e.what());
    }
    recordIndexedModel(model);
    refreshBody();
    onMain([&] { sync().documentChanged(entry.id, entry.projectId); });
    indexForSearch(entry.id);
    return std::nullopt;
}

// Stores a pair as a document row plus a single excerpt and returns the new id. No value means
// that nothing was added or that the step failed, with the reason in lastError.
std::optional<std::string> KnowledgeBaseManager::addQA(const std::string& question, const std::string& answer,
                                                       const std::string& projectId) {
    // Returns nullopt itself, so a refusal can be shown and returned in one statement.
    auto refuse = [&](const std::string& message) {
        onMain([&] { lastError.set(message); });
        return std::nullopt;
    };
    // Kept as the rule keeps them, whoever asks: the window, the routes, a package.
    std::string q, a;
    // The tuples hold pointers, so the kept text lands in q and a themselves. The question is
    // judged first, and a refusal ends the call before the answer is looked at.
    for (const auto& [member, kind, given, kept] :
         {std::tuple{"question", givenname::NameKind::question, &question, &q},
          std::tuple{"answer", givenname::NameKind::answer, &answer, &a}}) {
        auto verdict = givenname::judge(*given, member, kind);
        if (verdict.refused()) return refuse(verdict.shownRefusal);
        *kept = verdict.name;
    }
    const std::string text = "Q: " + q + "\nA: " + a;
    auto fail = [&](const std::exception& e) { refuse(std::string(e.what())); };

    // Without a model the pair is stored for keyword search and embedded later.
    const std::optional<std::string> model = availableEmbeddingModel();
    std::vector<float> vector;
    try {
        // Computed before the row exists, so a failing model leaves nothing to take back.
        vector = std::move(vectorsForStoring({text}, model)[0]);
    } catch (const std::exception& e) {
        fail(e);
        return std::nullopt;
    }
    const std::string id = KnowledgeBaseStore::makeUUID();
    try {
        // The row's name is a shortened form of the question, judged again because addDocument
        // takes a checked name. The full question stays in the excerpt.
        const auto named = givenname::judge(givenname::shortened(q), "question", givenname::NameKind::question);
        if (!named.checked) return refuse(named.shownRefusal);
        store_.addDocument(id, projectId, *named.checked, KBSourceType::qa, std::int64_t(a.size()), model.value_or(""),
                           std::nullopt, std::nullopt, now());
    } catch (const std::exception& e) {
        fail(e);
        return std::nullopt;
    }
    try {
        store_.insertChunks(id, projectId, {{0, std::nullopt, text, vector}}, {});
    } catch (const std::exception& e) {
        // An entry without its excerpt could never be found: it goes again.
        try {
            deleteDocumentRow(id);
        } catch (const std::exception&) {
            // The row stays; the error below is what the user needs to see.
        }
        fail(e);
        return std::nullopt;
    }
    // Comes after both writes, so an entry that was taken back leaves no model recorded.
    recordIndexedModel(model);
    refreshBody();
    onMain([&] { sync().documentChanged(id, projectId); });
    indexForSearch(id);
    return id;
}

// ---- Smart searches ----

void KnowledgeBaseManager::updateSmartSearch(const KBSmartSearch& search) {
    write([this, search] {
        try {
            // Its own name is kept as stored; a new one goes through the rule.
            auto name = store_.storedSmartSearchName(search.id, search.projectId);
            // The name is judged if none is stored or if it differs from the stored one. A change
            // of the query or colour alone therefore can't be refused over the name.
            if (!name || name->text() != search.name) {
                const auto verdict = givenname::judge(search.name, "name", givenname::NameKind::smartFolder);
                if (verdict.refused()) {
                    onMain([&] { lastError.set(verdict.shownRefusal); });
                    return;
                }
                name = verdict.checked;
            }
            store_.upsertSmartSearch(search, *name);
        } catch (const std::exception&) {
            // The refresh shows what the database holds.
        }
        refreshBody();
        onMain([&] { sync().smartSearchChanged(search.id, search.projectId, false); });
    });
}

void KnowledgeBaseManager::deleteSmartSearch(const KBSmartSearch& search) {
    write([this, search] { deleteSmartSearchNow(search); });
}

std::optional<std::string> KnowledgeBaseManager::deleteSmartSearchNow(const KBSmartSearch& search) {
    // Noted before the row goes, under store id and search id: store "p1" and search "s7" give
    // "p1|s7". Tags use the fixed prefix "tags" in place of the store id.
    onMain([&] { sync().recentLocalDeletions[search.projectId + "|" + search.id] = now(); });
    std::optional<std::string> failure;
    try {
        store_.deleteSmartSearch(search.id);
    } catch (const std::exception& e) {
        // The refresh shows what the database holds.
        failure = std::string(e.what());
    }
    refreshBody();
    onMain([&] { chat().reloadSessions(); });
    onMain([&] { sync().smartSearchChanged(search.id, search.projectId, true); });
    // The error text goes to the caller alone; unlike deleteTagNow, this function does not set
    // lastError.
    return failure;
}

void KnowledgeBaseManager::addSmartSearch(const std::string& name, const std::string& query,
                                          const std::string& projectId, const std::optional<std::string>& colorHex) {
    const auto verdict = givenname::judge(name, "name", givenname::NameKind::smartFolder);
    if (verdict.refused() || givenname::isBlank(query)) {
        // A blank name or a blank query ends the call without a message; a name that has text but
        // breaks the rule is explained.
        if (verdict.refused() && !givenname::isBlank(name)) lastError.set(verdict.shownRefusal);
        return;
    }
    const std::string cleanQuery = trimmedWhiteSpace(query);
    KBSmartSearch search{KnowledgeBaseStore::makeUUID(), projectId, verdict.name, cleanQuery, now(), colorHex};
    // The checked name travels beside the search because the store's write takes both; the search
    // itself carries the name as plain text.
    write([this, search, name = *verdict.checked] {
        try {
            store_.upsertSmartSearch(search, name);
        } catch (const std::exception&) {
            // The refresh shows what the database holds.
        }
        refreshBody();
        onMain([&] { sync().smartSearchChanged(search.id, search.projectId, false); });
    });
}

// ---- Tags ----

void KnowledgeBaseManager::addTag(const std::string& name, const std::optional<std::string>& colorHex,
                                  const std::string& docId, Written written) {
    if (givenname::isBlank(name)) return;
    const auto verdict = givenname::judge(name, "name", givenname::NameKind::tag);
    if (verdict.refused()) {
        lastError.set(verdict.shownRefusal);
        // Still on the caller's thread, so the callback is called directly. From inside write it
        // goes through onMain.
        if (written) written(verdict.shownRefusal);
        return;
    }
    write([this, clean = *verdict.checked, colorHex, docId, written = std::move(written)] {
        const auto failure = assignTagNow(clean, colorHex, docId);
        // The callback gets no value on success and the error sentence otherwise.
        if (written) onMain([&] { written(failure); });
    });
}

// Creates the tag and links it to the document, then reports both: the tag through tagChanged, the
// document through its own hook, since its set of tags has changed too.
std::optional<std::string> KnowledgeBaseManager::assignTagNow(const givenname::Name& name,
                                                              const std::optional<std::string>& colorHex,
                                                              const std::string& docId) {
    KBTag tag;
    try {
        // Made and given in one write: a refused link leaves no tag behind.
        tag = store_.createAndAssignTags(docId, {name}, colorHex).at(0);
    } catch (const std::exception& e) {
        const std::string message =
            failedWriteSentence("The tag \"" + givenname::shownForm(name.text()) + "\" was not added", e.what());
        onMain([&] { tellWriteFailed(WriteKind::tag, message); });
        refreshBody();
        return message;
    }
    refreshBody();
    onMain([&] {
        tellWriteDone(WriteKind::tag);
        sync().tagChanged(tag.id);
    });
    documentSyncHook(docId);
    indexForSearch(docId);
    return std::nullopt;
}

void KnowledgeBaseManager::setDocumentTag(const KBTag& tag, const std::string& docId, bool assigned) {
    write([this, tag, docId, assigned] {
        try {
            store_.setTag(docId, tag.id, assigned);
            // Inside the try, after the write, so success is announced only if the database took
            // the change.
            onMain([&] { tellWriteDone(WriteKind::tag); });
        } catch (const std::exception& e) {
            const std::string message = failedWriteSentence(
                "The tag \"" + tag.name + "\" was not " + (assigned ? "added" : "removed"), e.what());
            onMain([&] { tellWriteFailed(WriteKind::tag, message); });
        }
        // The refresh shows what the database holds.
        refreshBody();
        documentSyncHook(docId);
        indexForSearch(docId);
    });
}

void KnowledgeBaseManager::deleteTag(const KBTag& tag) {
    write([this, tag] { deleteTagNow(tag); });
}

std::optional<std::string> KnowledgeBaseManager::deleteTagNow(const KBTag& tag) {
    // Noted before the database is touched, so a sync pass in between cannot bring
    // the tag back.
    onMain([&] { sync().recentLocalDeletions["tags|" + tag.id] = now(); });
    try {
        store_.deleteTag(tag.id);
    } catch (const std::exception& e) {
        const std::string text = "The tag \"" + tag.name + "\" could not be deleted: " + e.what();
        onMain([&] { lastError.set(text); });
        refreshBody();
        // Leaves before tagDeleted, so sync does not pass on a deletion that the database refused.
        return text;
    }
    refreshBody();
    onMain([&] { sync().tagDeleted(tag.id); });
    return std::nullopt;
}

void KnowledgeBaseManager::setFolderTag(const KBTag& tag, const KBFolder& folder, bool assigned, Written written) {
    write([this, tag, folder, assigned, written = std::move(written)] {
        KBFolderChange change;
        try {
            // The store answers with the folders and documents that the change touched. The
            // reports below follow those lists and not just the folder given.
            change = store_.setFolderTag(tag.id, folder.id, folder.projectId, assigned);
        } catch (const std::exception& e) {
            const std::string message = failedWriteSentence(
                "The tag \"" + tag.name + "\" was not " + (assigned ? "added to" : "removed from") + " the folder",
                e.what());
            onMain([&] { tellWriteFailed(WriteKind::tag, message); });
            if (written) onMain([&] { written(message); });
            // Nothing was changed, so neither sync nor the search index hears of it.
            return;
        }
        onMain([&] { tellWriteDone(WriteKind::tag); });
        for (const auto& id : change.folderIds) onMain([&] { sync().folderChanged(id, folder.projectId, false); });
        for (const auto& id : change.documentIds) {
            documentSyncHook(id);
            indexForSearch(id);
        }
        refreshBody();
        onMain([&] {
            sync().tagChanged(tag.id);
            // Called last, after the refresh, so the callback finds the new state already loaded.
            if (written) written(std::nullopt);
        });
    });
}

// ---- Parent stores ----

void KnowledgeBaseManager::setProjectCanBeParent(const std::string& id, bool enabled, Written written) {
    write([this, id, enabled, written = std::move(written)] {
        const auto failure = setProjectCanBeParentNow(id, enabled);
        if (written) onMain([&] { written(failure); });
    });
}

// Both lists are read again whether or not the write succeeded, so a switch the user has flipped
// falls back to the stored value after a failure.
std::optional<std::string> KnowledgeBaseManager::setProjectCanBeParentNow(const std::string& id, bool enabled) {
    std::optional<std::string> failure;
    try {
        store_.setProjectCanBeParent(id, enabled);
    } catch (const std::exception& e) {
        // The re-read list shows the old value.
        failure = e.what();
    }
    reloadProjectList();
    ladeParentProjectIdsBody();
    return failure;
}

// Lists the stores marked as possible parents, leaving out the one given so that it is not offered
// as its own parent. With A and B marked, excluding A gives B alone.
std::vector<KBProject> KnowledgeBaseManager::parentCandidates(const std::string& excluding) const {
    std::vector<KBProject> result;
    for (const auto& project : projects())
        if (project.canBeParent && project.id != excluding) result.push_back(project);
    return result;
}

}  // namespace kelvane
