// The application's one object for chats: the sessions of all stores, the messages of the
// sessions on screen, the one answer that may run at a time, unread marks and documents
// put in focus for a chat.
//
// Main-executor object: every field is read and written only on MainExecutor::shared().
// Operations return at once; their work runs as a task on ThreadPool::shared() that makes
// the blocking calls (store, answer engine, translation, form read-out) itself and hands
// every state step back to the main executor, waiting for it, so steps apply in order.
// Views observe the signals; tests drain the main executor until an operation is done.
//
// One answer at a time: isAnswering guards sending, compaction, translation and form
// read-out alike; a call that finds it set does nothing and queues nothing. Each running
// operation has its own stop source; stopAnswer() requests it, and the request reaches
// the model clients through the RequestContext bound around the blocking core call.
#pragma once

#include "Kelvane/chat/ChatAttachments.h"
#include "Kelvane/targets/ChatWindow.h"
#include "KelvaneCore/answers/RAGEngine.h"
#include "KelvaneCore/records/SmartFolderQuery.h"
#include "KelvaneCore/services/Error.h"
#include "KelvaneCore/services/Foundation.h"
#include "KelvaneCore/services/RunningTasks.h"
#include "KelvaneCore/services/Signal.h"
#include "KelvaneCore/store/KBRecords.h"

#include <atomic>
#include <chrono>
#include <cstdint>
#include <deque>
#include <exception>
#include <filesystem>
#include <functional>
#include <future>
#include <map>
#include <memory>
#include <mutex>
#include <optional>
#include <set>
#include <stop_token>
#include <string>
#include <vector>

namespace kelvane {

class CloudSyncService;
class DebugLog;
class KnowledgeBaseStore;
class LogManager;
class SettingsStore;

//! A document put in focus for a chat of its store; identified in lists by `id`.
struct ChatFocusDoc {
    std::string id;  // the document id
    std::string filename;
    std::string projectId;
    bool operator==(const ChatFocusDoc&) const = default;
};

//! What a form read-out hands back to the chat.
struct ChatFormReadout {
    //! The document type the form was read as, if any.
    std::optional<std::string> dokumenttyp;
    //! The read-out rendered as Markdown: the chat posts it unchanged.
    std::string messageText;
};

class ChatStoreError : public Error {
public:
    enum class Case { formReadoutUnavailable };
    explicit ChatStoreError(Case c) : Error(description(c)), case_(c) {}
    Case kind() const { return case_; }
    static std::string description(Case c);

private:
    Case case_;
};

//! The handle of a running chat answer; cancelling it stops the answer.
class ChatAnswerTask {
public:
    void cancel() { source_.request_stop(); }
    bool isCancelled() const { return source_.stop_requested(); }
    std::stop_token token() const { return source_.get_token(); }

private:
    friend class ChatStore;
    explicit ChatAnswerTask(std::stop_source source) : source_(std::move(source)) {}
    std::stop_source source_;
};

class ChatStore {
public:
    //! The answer engine's entry (RAGEngine::answer by default). Blocks; worker thread.
    using AnswerEngine =
        std::function<RAGEngine::Answer(const RAGEngine::AnswerRequest&, const RAGEngine::Environment&)>;
    //! The documents of a smart search in a store (the knowledge-base manager's). Blocks;
    //! called on a worker thread. Without one installed a smart folder has no hits.
    using SmartScopeHits =
        std::function<std::vector<SmartScopeHit>(const std::string& query, const std::string& projectId)>;
    //! Reads a photographed form (bild, MIME type, document type or none). Blocks; called on
    //! a worker thread; throws an Error with the user's sentence when it fails. Without one
    //! installed every read-out fails with ChatStoreError::formReadoutUnavailable.
    using FormReader = std::function<ChatFormReadout(const Data& bild, const std::string& mimeType,
                                                     const std::optional<std::string>& dokumenttyp)>;

    //! What the chat store works with besides the database. Pointers left null mean the
    //! process-wide instance; none is owned, all must outlive the chat store.
    struct Collaborators {
        SettingsStore* settings = nullptr;
        CloudSyncService* sync = nullptr;
        //! Where a new or focused chat is shown; none: nowhere until useWindow installs one.
        ChatWindow* window = nullptr;
        LogManager* log = nullptr;
        DebugLog* debugLog = nullptr;
        AnswerEngine answerEngine;
        SmartScopeHits smartScopeHits;
        FormReader formReader;
        //! Runs `step` on the main executor after the delay. Default: the main executor's
        //! delayed post.
        std::function<void(std::chrono::milliseconds, std::function<void()>)> after;
        //! How far one reading of an attached PDF goes. Default: a request's page and time budget.
        std::function<OCRService::PageWork()> attachmentPageWork;
    };

    //! How long an answer the store refused waits before it is written again.
    static constexpr std::chrono::milliseconds unstoredRetryDelay{5000};

    //! The application's instance on KnowledgeBaseStore::shared(), made on first use.
    static ChatStore& shared();
    //! A chat store on `store`; starts loading the session list at once.
    explicit ChatStore(KnowledgeBaseStore& store);
    ChatStore(KnowledgeBaseStore& store, Collaborators collaborators);
    //! Waits (draining the main executor) until every task of this store has ended.
    ~ChatStore();
    ChatStore(const ChatStore&) = delete;
    ChatStore& operator=(const ChatStore&) = delete;

    //! Installs the later subsystems' entries (main executor); operations that start
    //! afterwards use them.
    void useSmartScopeHits(SmartScopeHits hits);
    void useFormReader(FormReader reader);
    //! The program's window, which shows the chats this store opens; it must outlive the store.
    void useWindow(ChatWindow& window);
    //! Where this store shows chats (a window that shows nothing when none was given).
    ChatWindow& window() const;

    //! How a stored assistant message ended when it carries no answer: the store keeps a
    //! failed answer as the cross mark and the error's sentence, a stopped one as a fixed line.
    struct Unanswered {
        bool stopped = false;
        std::string sentence;
        //! The answer broke off: its text up to there is kept in front of the sentence.
        bool cutOff = false;
    };
    //! None for an answer (or any other message).
    static std::optional<Unanswered> unanswered(const ChatMessage& message);
    //! An answer the model stopped at its length limit or by its filter, as its stored trace
    //! says: kept whole as it came, but not a whole answer.
    static bool cutOffByModel(const ChatMessage& message);
    //! Why the model stopped an answer, as its trace records it; none for a user's message or
    //! an answer without a trace.
    static std::optional<std::string> stopReasonOf(const ChatMessage& message);
    //! The error that made the failed answer `replyId` (the last ones this run kept), so a
    //! caller can tell what failed, not only its sentence; none for any other message.
    std::exception_ptr answerFailure(const std::string& replyId) const;

    // ---- Published state (read on the main executor) ----

    const std::vector<ChatSession>& sessions() const { return sessions_; }
    //! An answer's trace is kept of its stop reason and excerpts alone (the window shows no more of
    //! it here; the trace window reads it whole from the store).
    const std::map<std::string, std::vector<ChatMessage>>& messagesBySession() const { return messagesBySession_; }
    const std::map<std::string, int>& visibleSessions() const { return visibleSessions_; }
    bool isAnswering() const { return isAnswering_; }
    const std::optional<std::string>& answeringSessionId() const { return answeringSessionId_; }
    const std::optional<std::string>& streamingText() const { return streamingText_; }
    bool isGenerating() const { return isGenerating_; }
    const std::set<std::string>& unreadSessionIds() const { return unreadSessionIds_; }
    const std::vector<ChatFocusDoc>& pendingFocusDocs() const { return pendingFocusDocs_; }
    //! The chat window takes focus documents over by setting the list it leaves.
    void setPendingFocusDocs(std::vector<ChatFocusDoc> docs);
    const std::optional<ChatAnswerTask>& answerTask() const { return answerTask_; }
    const std::optional<std::string>& lastFocusSessionId() const { return lastFocusSessionId_; }
    KnowledgeBaseStore& store() const { return store_; }
    //! How many tasks of this store have not ended yet (tests, shutdown). Any thread.
    int runningTasks() const { return running_.count(); }

    //! Emitted on the main executor right after the field changed.
    Signal<> sessionsChanged;
    Signal<std::string> messagesChanged;  // the session whose entry changed (or went)
    Signal<> answerStateChanged;          // isAnswering, answeringSessionId, streamingText, isGenerating
    Signal<> unreadChanged;
    Signal<> pendingFocusDocsChanged;
    //! The session, and the sentence naming the pages of its question's attached PDF that the
    //! reading's budget left unread (as the API's answers say it).
    Signal<std::string, std::string> attachmentPagesLeftUnread;

    // ---- Sessions and messages ----

    //! Replaces the session list by the database's (empty when that fails).
    void reloadSessions();
    //! The same, blocking. Off main.
    void reloadSessionsNow() { reloadSessionsFromWorker(); }
    //! Reloads the messages of every session that has an entry, one after another.
    void reloadCurrentMessages();
    void chatAppeared(const std::string& sessionId);
    void chatDisappeared(const std::string& sessionId);
    //! Puts the session's messages in memory as given (main executor).
    void setLoadedMessages(const std::string& sessionId, std::vector<ChatMessage> messages);
    //! Creates a session titled "New Chat"; the id comes back before it is listed. With
    //! `select` the main window shows it once it exists.
    std::string newSession(const std::string& projectId, const std::optional<std::string>& smartSearchId, bool select);
    void renameSession(const std::string& id, const std::string& title);
    void deleteSession(const std::string& id);
    //! Opens the chat tab and queues the document as focus for a chat of its store.
    void focusDocument(const std::string& id, const std::string& filename, const std::string& projectId);
    //! Pinning also puts the message back into the history.
    void setPinned(bool pinned, const std::string& messageId, const std::string& sessionId);
    //! Excluding also unpins the message.
    void setExcluded(bool excluded, const std::string& messageId, const std::string& sessionId);

    // ---- Answering ----

    //! Answers one question from the stores (see ChatStoreSend.cpp).
    void send(std::string text, const std::string& sessionId, const std::optional<Data>& imageData = {},
              const std::optional<std::filesystem::path>& attachmentURL = {},
              const std::optional<std::set<std::string>>& tagFilterIds = {},
              const std::optional<std::set<std::string>>& docFilterIds = {},
              const std::optional<std::string>& displayText = {},
              const std::optional<std::string>& extraInstructions = {});
    //! The chat window refused a file for the session: its later questions carry no file of
    //! the turns before (main executor).
    void endAttachmentCarryOver(const std::string& sessionId);
    //! The chat window's stop: stops whatever operation runs and cancels answerTask.
    void stopAnswer();
    //! Stops the running operation when it is the session's: for a chat that is gone, or a
    //! caller that gave up on it.
    void stopAnswerOf(const std::string& sessionId);
    //! Condenses the session's earlier turns into one summary message of kind "compact".
    void compact(const std::string& sessionId);
    //! Translates `text` into `zielsprache` (a code or a name; none: the default target).
    void uebersetze(const std::string& text, const std::optional<std::string>& zielsprache,
                    const std::string& sessionId, const std::string& anzeigetext);
    //! Reads a photographed form into the chat.
    void extrahiere(const Data& bild, const std::string& sessionId, const std::optional<std::string>& dokumenttyp,
                    const std::string& anzeigetext);

    // ---- Attachments (forwarded to ChatAttachments) ----

    static std::optional<Data> downscaledJPEG(const Data& image, double maxDimension);
    static std::optional<std::string> extractAttachmentText(const std::filesystem::path& file);
    static std::vector<RAGSource> decodeSources(const std::optional<std::string>& json);

private:
    struct SendInput;
    struct OneShot;

    void keepAnswerFailure(const std::string& replyId, std::exception_ptr error);
    mutable std::mutex failuresMutex_;
    std::deque<std::pair<std::string, std::exception_ptr>> answerFailures_;

    // Task plumbing.
    void launch(std::function<void()> body);
    //! Runs `step` on the main executor and waits for it (worker threads only).
    void onMain(std::function<void()> step);

    // Shared steps; the *FromWorker forms are called inside a task.
    void refreshMessagesFromWorker(const std::string& sessionId);
    void reloadSessionsFromWorker();
    //! The published answer state back to idle (the last step of a compaction).
    void resetAnswerState();
    //! resetAnswerState(), then the unread mark when no view shows the session.
    void finishAnswer(const std::string& sessionId);
    void setAnswering(const std::string& sessionId, std::stop_source stop);
    const ChatSession* findSession(const std::string& id) const;
    std::vector<ChatMessage> loadedMessages(const std::string& sessionId) const;

    //! Spends the input's question.
    void runAnswer(SendInput& input, std::stop_token stop);
    void runCompaction(const ChatSession& session, const std::vector<ChatMessage>& selected,
                       const std::string& failureId, std::stop_token stop);
    void startOneShot(OneShot shot);
    void runOneShot(const OneShot& shot, std::stop_token stop);

    void storeMessage(const ChatMessage& message);
    //! An answer the store refused (a full disk), with the line saying so: both show with the
    //! chat's messages, and the answer is written again after a pause until it is stored.
    struct UnstoredAnswer {
        ChatMessage reply;
        ChatMessage note;
        std::string projectId;
    };
    //! Per session, in the order they were refused (main executor).
    std::map<std::string, std::vector<UnstoredAnswer>> unstoredAnswers_;
    bool unstoredRetryWaiting_ = false;
    //! The stored messages with the session's refused answers in their places (main executor).
    std::vector<ChatMessage> withUnstoredAnswers(const std::string& sessionId, std::vector<ChatMessage> stored);
    //! Writes the refused answers again after the pause, once at a time (main executor).
    void retryUnstoredLater();
    void storeUnstoredAnswers(std::map<std::string, std::vector<UnstoredAnswer>> waiting);
    //! False once the store is being destroyed: a delayed step finds nothing to do.
    std::shared_ptr<bool> alive_ = std::make_shared<bool>(true);
    void logLine(const std::string& line, bool isError);
    CloudSyncService& sync() const;

    KnowledgeBaseStore& store_;
    Collaborators with_;

    std::vector<ChatSession> sessions_;
    std::map<std::string, std::vector<ChatMessage>> messagesBySession_;
    // Each read of the sessions or of a chat's messages is numbered as it begins; a read
    // that lands after a later one was shown is older than what shows and is dropped.
    std::atomic<std::uint64_t> reads_{0};
    std::uint64_t sessionsShownRead_ = 0;
    std::map<std::string, std::uint64_t> messagesShownRead_;
    std::map<std::string, int> visibleSessions_;
    bool isAnswering_ = false;
    std::optional<ChatAnswerTask> answerTask_;
    std::optional<std::string> answeringSessionId_;
    std::optional<std::string> streamingText_;
    bool isGenerating_ = false;
    std::set<std::string> unreadSessionIds_;
    std::vector<ChatFocusDoc> pendingFocusDocs_;
    std::optional<std::string> lastFocusSessionId_;
    //! Per session, the newest message when the window last refused a file ("" for none):
    //! an earlier turn's file is not carried past it.
    std::map<std::string, std::string> carryOverEnds_;
    //! The stop of the operation that runs now, if any.
    std::optional<std::stop_source> operationStop_;

    //! Last member: destroyed first, it waits for the tasks while the rest still lives.
    RunningTasks running_;
};

}  // namespace kelvane
