/*
 * Keeps the state behind the chat views: sessions, loaded messages, unread marks and the running
 * answer. Public calls hand their database work to the pool through launch(); the results return
 * through onMain(), which updates the members and then emits the signal. Each reload draws a
 * number from `reads_`, so that a slow, older read cannot replace a newer one. Answers the
 * database did not take are kept in `unstoredAnswers_`, shown among the stored messages and
 * retried after a delay.
 */
#include "Kelvane/chat/ChatStore.h"

#include "Kelvane/chat/ChatStoreInternal.h"
#include "Kelvane/shelllib/DebugLog.h"
#include "Kelvane/sync/CloudSyncService.h"
#include "KelvaneCore/answers/ChatKontext.h"
#include "KelvaneCore/services/CountedPost.h"
#include "KelvaneCore/services/Executors.h"
#include "KelvaneCore/services/GivenName.h"
#include "KelvaneCore/services/LogManager.h"
#include "KelvaneCore/services/ModelReply.h"
#include "KelvaneCore/services/SettingsStore.h"
#include "KelvaneCore/services/TextEnds.h"
#include "KelvaneCore/store/KnowledgeBaseStore.h"
#include "KelvaneCore/store/StoredTrace.h"

#include <algorithm>

namespace kelvane {

// The switch has no default, so a compiler can point out a case without a text; the empty string
// is left for values outside the enum.
std::string ChatStoreError::description(Case c) {
    switch (c) {
        case Case::formReadoutUnavailable: return "Reading forms is not available in this version.";
    }
    return {};
}

ChatStore& ChatStore::shared() {
    // Never destroyed: tasks may still hold it while the process ends.
    static ChatStore* instance = new ChatStore(KnowledgeBaseStore::shared());
    return *instance;
}

ChatStore::ChatStore(KnowledgeBaseStore& store) : ChatStore(store, Collaborators{}) {}

std::optional<std::string> ChatStore::stopReasonOf(const ChatMessage& message) {
    if (message.role != ChatRole::assistant || !message.traceJSON) return std::nullopt;
    return storedTraceStopReason(*message.traceJSON);
}

bool ChatStore::cutOffByModel(const ChatMessage& message) {
    return ModelReply::isCutOff(stopReasonOf(message));
}

// Recognises a reply without a full answer by its text alone, so the stored wording must keep
// matching these constants. The stop text has to match exactly, a failure only by its prefix:
// prefix plus "timeout" gives "timeout". A reply that ChatKontext finds cut off comes last and
// alone sets the third value.
std::optional<ChatStore::Unanswered> ChatStore::unanswered(const ChatMessage& message) {
    if (message.role != ChatRole::assistant) return std::nullopt;
    if (message.text == chatText::answerStopped) return Unanswered{true, std::string(chatText::answerStopped)};
    if (message.text.starts_with(chatText::failurePrefix))
        return Unanswered{false, message.text.substr(chatText::failurePrefix.size())};
    if (auto kept = ChatKontext::cutOff(message.text)) return Unanswered{false, std::string(kept->second), true};
    return std::nullopt;
}

// Gives null when no failure was kept for this reply or when newer ones have pushed it out. The
// lock covers the whole search, as the list may change meanwhile.
std::exception_ptr ChatStore::answerFailure(const std::string& replyId) const {
    std::lock_guard lock(failuresMutex_);
    for (const auto& [id, error] : answerFailures_)
        if (id == replyId) return error;
    return nullptr;
}

void ChatStore::keepAnswerFailure(const std::string& replyId, std::exception_ptr error) {
    // Only the last few: a caller asks right after its answer ended.
    constexpr std::size_t kept = 32;
    std::lock_guard lock(failuresMutex_);
    // With 32 entries held, the 33rd removes the oldest one.
    answerFailures_.emplace_back(replyId, std::move(error));
    while (answerFailures_.size() > kept) answerFailures_.pop_front();
}

ChatStore::ChatStore(KnowledgeBaseStore& store, Collaborators collaborators)
    : store_(store), with_(std::move(collaborators)) {
    if (!with_.settings) with_.settings = &SettingsStore::standard();
    if (!with_.log) with_.log = &LogManager::shared();
    if (!with_.debugLog) with_.debugLog = &DebugLog::shared();
    if (!with_.answerEngine) with_.answerEngine = &RAGEngine::answer;
    if (!with_.after)
        with_.after = [](std::chrono::milliseconds delay, std::function<void()> step) {
            MainExecutor::shared().postAfter(delay, std::move(step));
        };
    if (!with_.attachmentPageWork) with_.attachmentPageWork = [] { return OCRService::PageWork(); };
    reloadSessions();
}

// A delayed retry can come due after the store is gone. It holds its own reference to this flag
// and looks at it before touching a member.
ChatStore::~ChatStore() {
    *alive_ = false;
}

void ChatStore::useSmartScopeHits(SmartScopeHits hits) {
    with_.smartScopeHits = std::move(hits);
}
void ChatStore::useFormReader(FormReader reader) {
    with_.formReader = std::move(reader);
}

CloudSyncService& ChatStore::sync() const {
    return with_.sync ? *with_.sync : CloudSyncService::shared();
}
void ChatStore::useWindow(ChatWindow& window) {
    with_.window = &window;
}
ChatWindow& ChatStore::window() const {
    // Callers get an object in any case and need no null check; without a window their calls go to
    // this one.
    static NoChatWindow nowhere;
    return with_.window ? *with_.window : nowhere;
}

std::optional<Data> ChatStore::downscaledJPEG(const Data& image, double maxDimension) {
    return ChatAttachments::downscaledJPEG(image, maxDimension);
}
std::optional<std::string> ChatStore::extractAttachmentText(const std::filesystem::path& file) {
    return ChatAttachments::extractAttachmentText(file);
}
std::vector<RAGSource> ChatStore::decodeSources(const std::optional<std::string>& json) {
    return ChatAttachments::decodeSources(json);
}

// ---- Task plumbing ----

void ChatStore::launch(std::function<void()> body) {
    postCounted(ThreadPool::shared(), running_, std::move(body));
}

void ChatStore::onMain(std::function<void()> step) {
    // Pool work goes through here before it touches the session list, the loaded messages or a
    // signal.
    MainExecutor::shared().call(std::move(step));
}

// ---- Shared steps ----

const ChatSession* ChatStore::findSession(const std::string& id) const {
    // The pointer leads into `sessions_` and is void once a reload replaces the list, so use it at
    // once and copy what a later step needs.
    for (const auto& session : sessions_)
        if (session.id == id) return &session;
    return nullptr;
}

std::vector<ChatMessage> ChatStore::loadedMessages(const std::string& sessionId) const {
    auto it = messagesBySession_.find(sessionId);
    return it == messagesBySession_.end() ? std::vector<ChatMessage>{} : it->second;
}

void ChatStore::refreshMessagesFromWorker(const std::string& sessionId) {
    // The number is drawn before reading: a higher one means a later start. If reads 7 and 8
    // overlap and 8 is shown first, 7 is dropped on arrival. Drawn after the read, an old result
    // could carry the higher number.
    const std::uint64_t read = ++reads_;
    std::vector<ChatMessage> messages;
    try {
        messages = store_.listMessages(sessionId, KnowledgeBaseStore::MessageTraces::stopReasonAndExcerpts);
    } catch (const std::exception&) {
        // A failed read shows the chat as empty, apart from the unstored answers added below.
        messages.clear();
    }
    onMain([this, read, sessionId, messages = std::move(messages)]() mutable {
        std::uint64_t& shown = messagesShownRead_[sessionId];
        if (read < shown) return;
        shown = read;
        messagesBySession_[sessionId] = withUnstoredAnswers(sessionId, std::move(messages));
        messagesChanged.emitNow(sessionId);
    });
}

// Adds the waiting answers of a chat to a list read from the database. Needs `stored` in order of
// creation. With questions created at 10 and 15 and a waiting answer at 12, the answer and its
// note land between the two.
std::vector<ChatMessage> ChatStore::withUnstoredAnswers(const std::string& sessionId, std::vector<ChatMessage> stored) {
    const auto waiting = unstoredAnswers_.find(sessionId);
    if (waiting == unstoredAnswers_.end()) return stored;
    for (const auto& answer : waiting->second) {
        const bool there =
            std::any_of(stored.begin(), stored.end(), [&](const ChatMessage& m) { return m.id == answer.reply.id; });
        // A retry may have stored it before this read; adding it again would show it twice.
        if (there) continue;
        // After its question, before what was asked since.
        const auto at = std::find_if(stored.begin(), stored.end(),
                                     [&](const ChatMessage& m) { return m.createdAt > answer.reply.createdAt; });
        // Inserting invalidates the earlier iterators, so the note's place is counted from the one
        // returned here.
        const auto placed = stored.insert(at, answer.reply);
        stored.insert(placed + 1, answer.note);
    }
    return stored;
}

void ChatStore::retryUnstoredLater() {
    // At most one retry waits at a time; later calls rely on the one already set.
    if (unstoredRetryWaiting_ || unstoredAnswers_.empty()) return;
    unstoredRetryWaiting_ = true;
    with_.after(unstoredRetryDelay, [this, alive = alive_] {
        if (!*alive) return;
        unstoredRetryWaiting_ = false;
        if (unstoredAnswers_.empty()) return;
        // The pool gets a copy, while the original stays in place and keeps the answers visible
        // until they are known to be stored.
        launch([this, waiting = unstoredAnswers_]() mutable { storeUnstoredAnswers(std::move(waiting)); });
    });
}

void ChatStore::storeUnstoredAnswers(std::map<std::string, std::vector<UnstoredAnswer>> waiting) {
    // Each answer stored, or gone with its chat, leaves the waiting list.
    std::map<std::string, std::vector<UnstoredAnswer>> done;
    for (auto& [sessionId, answers] : waiting)
        for (auto& answer : answers) {
            try {
                store_.addMessage(answer.reply, false);
            } catch (const KBStoreError& error) {
                // A missing row means that the chat is gone, so the answer is given up. Any other
                // fault leaves it waiting for the next retry.
                if (error.kind() != KBStoreError::Case::rowNotFound) continue;
                // An empty project id marks an answer that was not stored, so that sync is not
                // told about it below.
                answer.projectId.clear();
            } catch (const std::exception&) {
                continue;
            }
            done[sessionId].push_back(std::move(answer));
        }
    // The step borrows `done`, which is read again afterwards, so this relies on onMain()
    // returning only when the step has run.
    onMain([this, &done] {
        for (const auto& [sessionId, answers] : done) {
            auto& left = unstoredAnswers_[sessionId];
            for (const auto& answer : answers) {
                // Removed one by one by id, not by replacing the list: further answers may have
                // joined it since the copy was made.
                std::erase_if(left, [&](const UnstoredAnswer& a) { return a.reply.id == answer.reply.id; });
                if (!answer.projectId.empty()) sync().messageChanged(answer.reply.id, answer.projectId);
            }
            // An entry without answers would keep the map from being empty and so the retries
            // going.
            if (left.empty()) unstoredAnswers_.erase(sessionId);
        }
    });
    for (const auto& [sessionId, answers] : done) refreshMessagesFromWorker(sessionId);
    // Sets the next retry if anything is still waiting.
    onMain([this] { retryUnstoredLater(); });
}

void ChatStore::reloadSessionsFromWorker() {
    // Numbered like the message reads and from the same counter, but compared only with the last
    // session read shown.
    const std::uint64_t read = ++reads_;
    std::vector<ChatSession> sessions;
    try {
        sessions = store_.listSessions(std::nullopt);
    } catch (const std::exception&) {
        sessions.clear();
    }
    onMain([this, read, sessions = std::move(sessions)]() mutable {
        if (read < sessionsShownRead_) return;
        sessionsShownRead_ = read;
        sessions_ = std::move(sessions);
        sessionsChanged.emitNow();
    });
}

// All members are set before the signal, so a listener already sees which chat is answering and
// can stop it.
void ChatStore::setAnswering(const std::string& sessionId, std::stop_source stop) {
    isAnswering_ = true;
    answeringSessionId_ = sessionId;
    operationStop_ = std::move(stop);
    answerStateChanged.emitNow();
}

void ChatStore::resetAnswerState() {
    isAnswering_ = false;
    answeringSessionId_.reset();
    isGenerating_ = false;
    streamingText_.reset();
    operationStop_.reset();
    answerStateChanged.emitNow();
}

void ChatStore::finishAnswer(const std::string& sessionId) {
    resetAnswerState();
    // A chat on screen has its answer seen at once; only one shown nowhere is marked as unread.
    if (!visibleSessions_.count(sessionId)) {
        unreadSessionIds_.insert(sessionId);
        unreadChanged.emitNow();
    }
}

void ChatStore::storeMessage(const ChatMessage& message) {
    try {
        store_.addMessage(message, false);
    } catch (const std::exception&) {
        // The following reload shows what the database holds.
    }
}

void ChatStore::logLine(const std::string& line, bool isError) {
    with_.log->log(line, isError ? LogLevel::error : LogLevel::info);
}

// ---- Sessions and messages ----

void ChatStore::reloadSessions() {
    launch([this] { reloadSessionsFromWorker(); });
}

void ChatStore::reloadCurrentMessages() {
    // The ids are copied here because the pool must not walk the map while the main executor
    // changes it.
    std::vector<std::string> ids;
    for (const auto& [id, messages] : messagesBySession_) ids.push_back(id);
    launch([this, ids] {
        for (const auto& id : ids) refreshMessagesFromWorker(id);
    });
}

void ChatStore::setLoadedMessages(const std::string& sessionId, std::vector<ChatMessage> messages) {
    // Takes a fresh number so that reads already under way cannot undo this list: with 9 drawn
    // here, a refresh that started as 8 is dropped.
    messagesShownRead_[sessionId] = ++reads_;
    messagesBySession_[sessionId] = std::move(messages);
    messagesChanged.emitNow(sessionId);
}

void ChatStore::chatAppeared(const std::string& sessionId) {
    // Counted, not just flagged, because one chat can be shown more than once: from 2, one
    // disappearance leaves 1 and the messages stay loaded.
    ++visibleSessions_[sessionId];
    if (unreadSessionIds_.erase(sessionId)) unreadChanged.emitNow();
    launch([this, sessionId] { refreshMessagesFromWorker(sessionId); });
}

void ChatStore::chatDisappeared(const std::string& sessionId) {
    auto it = visibleSessions_.find(sessionId);
    // An unknown chat is treated as shown once, so n becomes 0 and its messages are dropped like
    // those of a last view.
    const int n = (it == visibleSessions_.end() ? 1 : it->second) - 1;
    if (n < 1) {
        if (it != visibleSessions_.end()) visibleSessions_.erase(it);
        if (messagesBySession_.erase(sessionId)) messagesChanged.emitNow(sessionId);
    } else {
        it->second = n;
    }
}

// The id is made here and returned at once, while the database row is still to be written; a
// caller must not expect findSession() to know it yet.
std::string ChatStore::newSession(const std::string& projectId, const std::optional<std::string>& smartSearchId,
                                  bool select) {
    const std::string id = KnowledgeBaseStore::makeUUID();
    // Bound to the window in front now, which may close before the session exists.
    auto show = select ? window().chatShower() : std::function<void(const std::string&)>();
    launch([this, id, projectId, smartSearchId, show] {
        try {
            store_.createSession(id, projectId, std::string(chatText::newChatTitle), smartSearchId);
        } catch (const std::exception&) {
        }
        reloadSessionsFromWorker();
        // Runs after the reload, so the list has been refreshed by the time the window is told to
        // show the chat.
        onMain([this, id, projectId, show] {
            if (show) show(id);
            sync().sessionChanged(id, projectId, false);
        });
    });
    return id;
}

void ChatStore::renameSession(const std::string& id, const std::string& title) {
    const auto verdict = givenname::judge(title, "title", givenname::NameKind::chat);
    // A refused title changes nothing; otherwise the judged name is stored, not the raw input.
    if (verdict.refused()) return;
    launch([this, id, trimmed = verdict.name] {
        try {
            store_.renameSession(id, trimmed);
        } catch (const std::exception&) {
        }
        reloadSessionsFromWorker();
        onMain([this, id] {
            // Looked up afresh, as the chat may have been deleted meanwhile; then there is nothing
            // to report.
            if (const ChatSession* session = findSession(id))
                sync().sessionChanged(session->id, session->projectId, false);
        });
    });
}

void ChatStore::deleteSession(const std::string& id) {
    // The answer of a chat that is gone would keep the model busy for no one.
    stopAnswerOf(id);
    std::optional<std::string> projectId;
    // The project is noted before the deletion starts, because the reload removes the session and
    // sync still needs it at the end. The deletion mark is keyed by both ids, as in "p1|c7".
    if (const ChatSession* session = findSession(id)) {
        projectId = session->projectId;
        if (*projectId != RAGEngine::allProjectsID)
            sync().recentLocalDeletions[*projectId + "|" + id] = std::chrono::system_clock::now();
    }
    launch([this, id, projectId] {
        try {
            store_.deleteSession(id);
        } catch (const std::exception&) {
        }
        onMain([this, id] {
            if (unreadSessionIds_.erase(id)) unreadChanged.emitNow();
            if (messagesBySession_.erase(id)) messagesChanged.emitNow(id);
        });
        reloadSessionsFromWorker();
        if (projectId) onMain([this, id, projectId] { sync().sessionChanged(id, *projectId, true); });
    });
}

void ChatStore::setPinned(bool pinned, const std::string& messageId, const std::string& sessionId) {
    launch([this, pinned, messageId, sessionId] {
        try {
            // Pinning also clears the excluded flag, so no message is given both; unpinning passes
            // no value for it. setExcluded() mirrors this.
            store_.setMessageContextFlags(messageId, pinned, pinned ? std::optional<bool>(false) : std::nullopt);
        } catch (const std::exception&) {
        }
        refreshMessagesFromWorker(sessionId);
    });
}

void ChatStore::setExcluded(bool excluded, const std::string& messageId, const std::string& sessionId) {
    launch([this, excluded, messageId, sessionId] {
        try {
            store_.setMessageContextFlags(messageId, excluded ? std::optional<bool>(false) : std::nullopt, excluded);
        } catch (const std::exception&) {
        }
        refreshMessagesFromWorker(sessionId);
    });
}

void ChatStore::setPendingFocusDocs(std::vector<ChatFocusDoc> docs) {
    pendingFocusDocs_ = std::move(docs);
    pendingFocusDocsChanged.emitNow();
}

// Picks the chat that receives the document: the one shown if it belongs to this store, else the
// last one used for this, else a new one. The document is added to those already pending, whereas
// setPendingFocusDocs() replaces them.
void ChatStore::focusDocument(const std::string& id, const std::string& filename, const std::string& projectId) {
    ChatWindow& shown = window();
    shown.showChatTab();
    auto ofThisStore = [&](const std::string& sessionId) {
        // Also false for a chat no longer in the list, so a deleted one is not reopened.
        const ChatSession* session = findSession(sessionId);
        return session && session->projectId == projectId;
    };
    const auto chat = shown.shownChat();
    if (chat && ofThisStore(*chat)) {
        lastFocusSessionId_ = *chat;
    } else if (lastFocusSessionId_ && ofThisStore(*lastFocusSessionId_)) {
        shown.chatShower()(*lastFocusSessionId_);
    } else {
        lastFocusSessionId_ = newSession(projectId, std::nullopt, true);
    }
    pendingFocusDocs_.push_back({id, filename, projectId});
    pendingFocusDocsChanged.emitNow();
}

void ChatStore::stopAnswer() {
    // Only asks for the stop, of the operation and of the task, either of which may be absent. The
    // answer state stays as it is until resetAnswerState().
    if (operationStop_) operationStop_->request_stop();
    if (answerTask_) answerTask_->cancel();
}

void ChatStore::stopAnswerOf(const std::string& sessionId) {
    // One answer is tracked at a time, so the chat is compared first; otherwise deleting one chat
    // would stop the answer of another.
    if (isAnswering_ && answeringSessionId_ == sessionId) stopAnswer();
}

}  // namespace kelvane
