// The chat table: sessions, their messages, questions and pinned documents.
#include "Kelvane/api/APIServer.h"
#include "KelvaneCore/services/CoreJSON.h"

#include "Kelvane/api/AdminText.h"
#include "Kelvane/api/ChatAPIGate.h"
#include "Kelvane/chat/ChatStore.h"
#include "Kelvane/knowledge/KnowledgeBaseManager.h"
#include "Kelvane/sync/CloudSyncService.h"
#include "KelvaneCore/answers/AntwortJSON.h"
#include "KelvaneCore/answers/RAGEngine.h"
#include "KelvaneCore/drafts/DraftText.h"
#include "KelvaneCore/services/Executors.h"
#include "KelvaneCore/services/GivenName.h"
#include "KelvaneCore/services/ModelReply.h"
#include "KelvaneCore/services/TextEnds.h"
#include "KelvaneCore/store/KnowledgeBaseStore.h"

#include <algorithm>
#include <atomic>
#include <mutex>
#include <set>
#include <thread>

namespace kelvane {

// Serves the chat routes: it checks a request's body, moves the work to the pool with adminTask,
// looks the chat up there and answers 404 when it is gone. Stored chats and messages are read from
// and written to the database directly, while the window's chat store is reached on the main
// thread through onMain. A question takes ChatAPIGate first, hands its text to the chat store and
// then polls until the stored answer shows up. Creating, renaming and deleting write the database
// first and then announce the change, so the reloaded list already shows it.
const std::vector<APIServer::AdminRoute>& APIServer::adminChatRoutes() {
    static const std::vector<AdminRoute> routes = {
        adminRoute("GET", "/admin/chats",
                   [](APIServer& server, AdminContext context) {
                       server.adminListChats(queryValue(context.query, "project"), context.connection);
                   }),
        adminRoute(
            "POST", "/admin/chats",
            [](APIServer& server, AdminContext context) { server.adminCreateChat(context.body, context.connection); }),
        adminRoute("GET", "/admin/chats/:id/messages",
                   [](APIServer& server, AdminContext context) {
                       server.adminChatMessages(context.params["id"], context.connection);
                   }),
        adminRoute("POST", "/admin/chats/:id/messages",
                   [](APIServer& server, AdminContext context) {
                       server.adminChatAsk(context.params["id"], context.body, context.connection);
                   }),
        adminRoute("GET", "/admin/chats/:id/documents",
                   [](APIServer& server, AdminContext context) {
                       server.adminChatDocuments(context.params["id"], context.connection);
                   }),
        adminRoute("POST", "/admin/chats/:id/documents",
                   [](APIServer& server, AdminContext context) {
                       server.adminChatAddDocument(context.params["id"], context.body, context.connection);
                   }),
        adminRoute("DELETE", "/admin/chats/:id/documents/:docId",
                   [](APIServer& server, AdminContext context) {
                       server.adminChatRemoveDocument(context.params["id"], context.params["docId"],
                                                      context.connection);
                   }),
        adminRoute("PATCH", "/admin/chats/:id",
                   [](APIServer& server, AdminContext context) {
                       server.adminRenameChat(context.params["id"], context.body, context.connection);
                   }),
        adminRoute("DELETE", "/admin/chats/:id",
                   [](APIServer& server, AdminContext context) {
                       server.adminDeleteChat(context.params["id"], context.connection);
                   }),
    };
    return routes;
}

namespace {

// Held without ownership, so an installed store must outlive the requests that use it. It is
// atomic because pool threads read it while another thread may install one.
std::atomic<ChatStore*> installedChat{nullptr};

// Gives the installed store, or the shared one when none is installed. Its state is read and
// changed inside onMain steps throughout this code.
ChatStore& chatStore() {
    if (auto* chat = installedChat.load()) return *chat;
    return ChatStore::shared();
}

KnowledgeBaseStore& database() {
    return *APIRequestLog::environment().store;
}

// Runs the step on the main thread and comes back once it has run. Callers depend on that: their
// steps capture locals by reference and the result is read on the next line, so a mere post would
// read it too early.
void onMain(std::function<void()> step) {
    MainExecutor::shared().call(std::move(step));
}

// Guards timing below, which requests on several pool threads copy while useChatAskTiming may
// replace it.
std::mutex timingMutex;
APIServer::ChatAskTiming timing;

// Copies the timing under the lock and fills a missing clock or sleep in the copy, leaving the
// shared value as it was. The caller sleeps after the lock is let go, so a waiting question does
// not hold up another one.
APIServer::ChatAskTiming askTiming() {
    std::lock_guard lock(timingMutex);
    APIServer::ChatAskTiming t = timing;
    if (!t.now) t.now = [] { return std::chrono::steady_clock::now(); };
    if (!t.sleep) t.sleep = [](std::chrono::milliseconds d) { std::this_thread::sleep_for(d); };
    return t;
}

constexpr const char* noChat = "No chat with this id.";

// True while the chat store is answering in whichever chat, not just the one a request names.
bool appAnswering() {
    bool busy = false;
    onMain([&] { busy = chatStore().isAnswering(); });
    return busy;
}

void sendChatBusy(const APIServer::ConnectionPtr& connection) {
    APIServer::sendJSON(
        connection, 409, "Conflict",
        {{"error", "An answer is already running \xE2\x80\x93 retry later or send \"onBusy\": \"queue\"."},
         {"busy", true}});
}

//! Whether the body's top-level "onBusy" asks to wait ("queue", in any case), read without
//! building the body's values: a busy chat's refusal costs no copy of a long question.
bool waitsWhenBusy(const Data& body) {
    // Follows the parse by events and keeps three small values instead of a tree. In
    // {"a":{"onBusy":"queue"},"onBusy":"conflict"} the first key is met at depth 2 and passed
    // over, the second at depth 1 is compared, and queue stays false.
    struct Reader : nlohmann::json_sax<nlohmann::json> {
        int depth = 0;
        bool atOnBusy = false;
        bool queue = false;
        // Each plain value uses up the key before it, so the mark is cleared here and a later
        // string cannot be taken for the value of "onBusy".
        bool value() {
            atOnBusy = false;
            return true;
        }
        bool null() override { return value(); }
        bool boolean(bool) override { return value(); }
        bool number_integer(number_integer_t) override { return value(); }
        bool number_unsigned(number_unsigned_t) override { return value(); }
        bool number_float(number_float_t, const string_t&) override { return value(); }
        bool string(string_t& text) override {
            // The comparison overwrites what was read before, so with a repeated "onBusy" the last
            // string counts.
            if (atOnBusy) queue = admintext::lowercased(text) == "queue";
            return value();
        }
        bool binary(binary_t&) override { return value(); }
        bool start_object(std::size_t) override {
            // An object or array as the value of "onBusy" clears the mark too: in
            // {"onBusy":["queue"]} the inner string is not taken as the answer.
            atOnBusy = false;
            ++depth;
            return true;
        }
        bool end_object() override {
            --depth;
            return true;
        }
        bool start_array(std::size_t) override {
            atOnBusy = false;
            ++depth;
            return true;
        }
        bool end_array() override {
            --depth;
            return true;
        }
        bool key(string_t& name) override {
            // Depth 1 is the body's outermost object. The mark is set anew at each key, so another
            // key also takes it back.
            atOnBusy = depth == 1 && name == "onBusy";
            return true;
        }
        // Returning false ends the parse without an exception. What was read up to there stays: a
        // body broken off after "onBusy":"queue" counts as waiting, and the full decoding in
        // adminChatAsk then refuses it with 400.
        bool parse_error(std::size_t, const std::string&, const nlohmann::detail::exception&) override { return false; }
    } reader;
    // The last argument turns strict reading off, so text after the first complete JSON value is
    // not looked at here.
    nlohmann::json::sax_parse(body.begin(), body.end(), &reader, nlohmann::json::input_format_t::json, false);
    return reader.queue;
}

void sendNoChat(const APIServer::ConnectionPtr& connection) {
    APIServer::sendJSON(connection, 404, "Not Found", {{"error", noChat}});
}

// The shared reply of the three pin routes: listing, adding and removing each answer with the
// chat's pins as they now stand.
void sendPins(const APIServer::ConnectionPtr& connection, const std::string& chatId,
              const std::vector<std::string>& docIds) {
    APIServer::sendJSON(connection, 200, "OK", {{"chatId", chatId}, {"documents", docIds}});
}

//! Reloads the chat list and reports the chat to cloud sync.
void announce(const std::string& sessionId, const std::string& projectId, bool deleted) {
    // Both calls share one main step, and the list is reloaded before the sync service hears of
    // the change. The database write must already be done, or the reload would show the old state.
    onMain([&] {
        chatStore().reloadSessions();
        APIServer::adminManager().cloudSync().sessionChanged(sessionId, projectId, deleted);
    });
}

}  // namespace

// Passing null brings back the shared store, since chatStore() falls back on it when no pointer is
// installed.
void APIServer::useAdminChatStore(ChatStore* chat) {
    installedChat.store(chat);
}

std::optional<ChatSession> APIServer::session(const std::string& id) {
    // Lists sessions without naming a project, so an id is found whichever knowledge store its
    // chat belongs to. The match is moved out of the list, which is dropped right after.
    for (auto& session : database().listSessions(std::nullopt))
        if (session.id == id) return std::move(session);
    return std::nullopt;
}

nlohmann::json APIServer::sessionJSON(const ChatSession& session) {
    nlohmann::json object = {{"id", session.id},
                             {"projectId", session.projectId},
                             {"title", session.title},
                             {"createdAt", answerjson::isoDate(session.createdAt)},
                             {"updatedAt", answerjson::isoDate(session.updatedAt)}};
    // A chat without a smart folder has no such member at all, rather than a null.
    if (session.smartSearchId) object["smartSearchId"] = *session.smartSearchId;
    return object;
}

// Turns one stored message into its JSON form, for the message list as well as for the question
// and answer of a reply. Optional parts are left out when the message lacks them.
nlohmann::json APIServer::messageJSON(const ChatMessage& message) {
    nlohmann::json object = {{"id", message.id},
                             {"role", message.role == ChatRole::assistant ? "assistant" : "user"},
                             {"text", message.text},
                             {"createdAt", answerjson::isoDate(message.createdAt)}};
    if (message.device) object["device"] = *message.device;
    if (message.attachmentName) object["attachment"] = *message.attachmentName;
    // Tells that there is an image without putting its data into the reply.
    if (message.imageData) object["hasImage"] = true;
    // Wherever a message is shown, an answer the model cut off is marked, as the window marks it.
    if (ChatStore::cutOffByModel(message)) object["cutOff"] = true;
    if (message.sourcesJSON) {
        // Stored sources are parsed so that they go out as JSON and not as a quoted string. If the
        // text cannot be read, the message is still shown, without "sources".
        auto sources = CoreJSON::readOutside(*message.sourcesJSON);
        if (!sources.is_discarded()) object["sources"] = sources;
    }
    return object;
}

// The project is resolved inside the task because that look-up belongs on the pool. The reply
// names the project id that was found, so a caller who gave a name learns the id.
void APIServer::adminListChats(const std::optional<std::string>& projectReference, const ConnectionPtr& connection) {
    adminTask(connection, [projectReference, connection](APIServer&) {
        auto projectId = resolveOpenProject(projectReference);
        if (!projectId) {
            sendJSON(connection, 404, "Not Found", {{"error", "No knowledge store with this id or name."}});
            return;
        }
        nlohmann::json chats = nlohmann::json::array();
        for (const auto& session : database().listSessions(*projectId)) chats.push_back(sessionJSON(session));
        sendJSON(connection, 200, "OK", {{"projectId", *projectId}, {"chats", chats}});
    });
}

// The body is decoded before the task starts, so a malformed one is refused without using a
// worker. An empty body decodes to an empty object and passes on, leaving project, title and smart
// folder unset.
void APIServer::adminCreateChat(const Data& body, const ConnectionPtr& connection) {
    auto object = decodeJSONObject(body);
    if (!object) {
        sendJSON(connection, 400, "Bad Request", {{"error", "Body must be a JSON object."}});
        return;
    }
    adminTask(connection, [object = *object, connection](APIServer&) {
        auto projectId = resolveProject(admintext::stringMember(object, "project"));
        if (!projectId) {
            sendJSON(connection, 404, "Not Found", {{"error", "No knowledge store with this id or name."}});
            return;
        }
        auto smartSearchId = admintext::stringMember(object, "smartSearchId");
        if (smartSearchId) {
            // The smart folder must be one of this project's own. An id from another knowledge
            // store is refused with 422 before anything is created.
            const auto searches = database().listSmartSearches(*projectId);
            if (std::none_of(searches.begin(), searches.end(),
                             [&](const KBSmartSearch& s) { return s.id == *smartSearchId; })) {
                sendJSON(connection, 422, "Unprocessable Entity",
                         {{"error", "No smart folder with this id in the knowledge store."}});
                return;
            }
        }
        const auto given = admintext::stringMember(object, "title");
        // No title, or a blank one, is the default title; a title the rule refuses is refused.
        std::string title = "New Chat";
        // A title of three spaces is blank and gives "New Chat". Any other title goes through
        // judgeName, and the name stored is the one in the verdict, which need not equal the text
        // sent.
        if (given && !givenname::isBlank(*given)) {
            const auto verdict = judgeName(*given, "title", givenname::NameKind::chat);
            if (sendRefusal(connection, verdict)) return;
            title = verdict.name;
        }
        // The id is made here and not by the database, so the same value can be announced and
        // looked up again below.
        const std::string id = KnowledgeBaseStore::makeUUID();
        database().createSession(id, *projectId, title, smartSearchId);
        announce(id, *projectId, false);
        // The new chat is read back so that the reply carries the stored row with its dates. If it
        // is not in the list any more, the 500 below is sent.
        for (const auto& session : database().listSessions(*projectId))
            if (session.id == id) return sendJSON(connection, 200, "OK", sessionJSON(session));
        sendJSON(connection, 500, "Internal Server Error", {{"error", "Document store error: chat not created"}});
    });
}

void APIServer::adminChatMessages(const std::string& sessionId, const ConnectionPtr& connection) {
    adminTask(connection, [sessionId, connection](APIServer&) {
        // Tells an unknown chat from an empty one: the first is a 404, the second a 200 with an
        // empty "messages" array.
        if (!session(sessionId)) return sendNoChat(connection);
        nlohmann::json messages = nlohmann::json::array();
        // A message's trace is never shown here: each holds the question several times over.
        for (const auto& message :
             database().listMessages(sessionId, KnowledgeBaseStore::MessageTraces::stopReasonOnly))
            messages.push_back(messageJSON(message));
        sendJSON(connection, 200, "OK", {{"chatId", sessionId}, {"messages", messages}});
    });
}

// Swaps the clock, sleep function or both. A wait already under way goes on with the copy it took
// from askTiming.
void APIServer::useChatAskTiming(ChatAskTiming t) {
    std::lock_guard lock(timingMutex);
    timing = std::move(t);
}

// Checks the question before a worker is used, then waits for a free chat in the task and leaves
// asking to runChatSend. The busy test up front is just an early look: the chat may become busy
// after it, so the task decides again with the gate in hand.
void APIServer::adminChatAsk(const std::string& sessionId, const Data& body, const ConnectionPtr& connection) {
    // A chat busy with an answer refuses a question that does not wait before its body is
    // built into values: only its "onBusy" is read then.
    if ((ChatAPIGate::shared().busy() || appAnswering()) && !waitsWhenBusy(body)) {
        // An unknown chat is told as 404 even while another answer runs, so the caller does not
        // retry for a chat that does not exist.
        if (!session(sessionId)) return sendNoChat(connection);
        sendChatBusy(connection);
        return;
    }
    auto object = decodeJSONObject(body);
    // The text is taken out of the parsed body and trimmed in place: a long question is
    // held once here, not once for each step.
    std::string text;
    // A body that is not an object, one without "text" and one whose "text" is no string all leave
    // the text empty and meet the same 400 below.
    if (object)
        if (auto it = object->find("text"); it != object->end() && it->is_string())
            text = std::move(it->get_ref<std::string&>());
    trimWhiteSpace(text);
    if (text.empty()) {
        sendJSON(connection, 400, "Bad Request", {{"error", "Body must be JSON with \"text\"."}});
        return;
    }
    // A text that is not empty came out of a parsed object, so object has a value from here on.
    // Without "onBusy" a busy chat is a conflict.
    const std::string mode = admintext::lowercased(admintext::stringMember(*object, "onBusy").value_or("conflict"));
    if (mode != "conflict" && mode != "queue") {
        sendJSON(connection, 422, "Unprocessable Entity", {{"error", "\"onBusy\" must be \"conflict\" or \"queue\"."}});
        return;
    }
    double seconds = 180;
    if (auto it = object->find("timeout"); it != object->end() && it->is_number()) seconds = it->get<double>();
    // Keeps the timeout between 5 seconds and 15 minutes: 2 becomes 5, 2000 becomes 900, and a
    // missing or non-numeric one stays 180.
    seconds = std::clamp(seconds, 5.0, 900.0);
    std::optional<std::vector<std::string>> docIds;
    // Taken when it is an array of strings throughout. In any other shape, such as ["a", 7],
    // docIds stays unset and the question is asked as if the member were missing.
    if (auto it = object->find("docIds");
        it != object->end() && it->is_array() &&
        std::all_of(it->begin(), it->end(), [](const auto& v) { return v.is_string(); }))
        docIds = it->get<std::vector<std::string>>();
    // True means the refusal has already been sent. A missing list counts as zero items.
    if (sendTooManyItems(connection, "docIds", docIds ? docIds->size() : 0)) return;
    // The product is cut to whole milliseconds after the clamp, so 12.5 seconds become 12500.
    const auto limit = std::chrono::milliseconds(static_cast<std::int64_t>(seconds * 1000));
    // Everything needed has been taken out, so the parsed values are freed before a wait that can
    // last minutes.
    object.reset();
    // The lambda is mutable so that the text can be moved on to runChatSend instead of being
    // copied.
    adminTask(connection, [sessionId, text = std::move(text), mode, limit, docIds, connection](APIServer&) mutable {
        auto chat = session(sessionId);
        if (!chat) return sendNoChat(connection);
        const auto clock = askTiming();
        // This limit covers the wait for a free chat. The answer gets the full limit again when
        // runChatSend is called, so with a timeout of 180 a queued request can take about 360
        // seconds.
        const auto waitDeadline = clock.now() + limit;
        auto& gate = ChatAPIGate::shared();
        bool held = gate.acquire();
        bool busy = appAnswering();
        // Two things must be free: the gate, which other API questions hold, and the chat store,
        // which may be answering for the window. The gate is kept once taken, and the loop ends
        // when it is held and no answer runs. Each return inside gives it back first if it was
        // taken.
        while (!held || busy) {
            if (mode == "conflict") {
                if (held) gate.release();
                sendChatBusy(connection);
                return;
            }
            if (clock.now() > waitDeadline) {
                if (held) gate.release();
                sendJSON(connection, 504, "Gateway Timeout",
                         {{"error", "Timed out waiting for the running answer to finish."}});
                return;
            }
            // After the sleep both states are read and the loop's condition comes before the
            // deadline test, so a chat that becomes free during the last sleep is still asked.
            clock.sleep(chatPollInterval);
            if (!held) held = gate.acquire();
            busy = appAnswering();
        }
        // Gives the gate back once: early through now(), or from the destructor when runChatSend
        // throws. The done flag keeps the destructor from releasing a gate that the next question
        // may already hold.
        struct Release {
            ChatAPIGate& gate;
            bool done = false;
            void now() {
                if (!done) gate.release();
                done = true;
            }
            ~Release() { now(); }
        } release{gate};
        auto reply = runChatSend(*chat, std::move(text), docIds, clock.now() + limit);
        // Free before the answer goes out: the client's next question may follow at once.
        release.now();
        sendJSON(connection, reply.status, reply.reason, reply.body, reply.headers);
    });
}

// Asks through the window's chat store and finds the answer by comparing the stored messages with
// those from before. It returns the reply instead of sending it, so that the caller can free the
// gate first. The caller must hold the gate throughout.
APIServer::ChatReply APIServer::runChatSend(const ChatSession& chat, std::string text,
                                            const std::optional<std::vector<std::string>>& requestedDocIds,
                                            std::chrono::steady_clock::time_point deadline) {
    // Joins the chat's pins with the request's documents, each id once: pins a and b with docIds b
    // and c give a, b and c. If both are empty, send below gets no filter instead of an empty one.
    std::set<std::string> filter;
    for (const auto& id : ChatFocusStore::shared().docIds(chat.id)) filter.insert(id);
    if (requestedDocIds) filter.insert(requestedDocIds->begin(), requestedDocIds->end());
    // The chat's messages are read once before the question and once when its answer is done:
    // each read holds every long text of the chat anew.
    std::vector<ChatMessage> loaded =
        database().listMessages(chat.id, KnowledgeBaseStore::MessageTraces::stopReasonAndExcerpts);
    // The ids are collected before the list is moved into the chat store below. Whatever is stored
    // later under an id not in this set belongs to this question.
    std::set<std::string> before;
    for (const auto& message : loaded) before.insert(message.id);
    const std::string id = chat.id;
    onMain([&] {
        chatStore().reloadSessions();
        chatStore().chatAppeared(id);
    });
    // The chat counts as on screen until this request ends, however it ends.
    struct Disappear {
        // Keeps its own id, and the posted step copies it again, since the step may run after this
        // object is gone. Posting also spares the destructor a wait for the main thread.
        std::string id;
        ~Disappear() {
            MainExecutor::shared().post([id = id] { chatStore().chatDisappeared(id); });
        }
    } disappear{id};
    // The chat store reads its chats on a worker: the question goes once it knows this chat,
    // or a chat made just before it would be taken for one that is not ready.
    {
        const auto waiting = askTiming();
        const auto since = waiting.now();
        for (bool known = false;;) {
            onMain([&] {
                const auto& sessions = chatStore().sessions();
                known = std::any_of(sessions.begin(), sessions.end(), [&](const auto& s) { return s.id == id; });
            });
            // Gives up after 5 seconds or at the deadline, whichever comes first, and the question
            // is sent all the same. If the chat store does not take it, the polling below finds
            // nothing stored.
            if (known || waiting.now() - since > std::chrono::seconds(5) || waiting.now() >= deadline) break;
            waiting.sleep(std::chrono::milliseconds(20));
        }
    }
    // The loaded messages are put in place in the same main step as the send, and before it, so
    // the question follows on the chat's full history.
    onMain([&] {
        chatStore().setLoadedMessages(id, std::move(loaded));
        chatStore().send(std::move(text), id, std::nullopt, std::nullopt, std::nullopt,
                         filter.empty() ? std::nullopt : std::optional<std::set<std::string>>(filter));
    });
    const auto clock = askTiming();
    // Starts the 5 seconds that a question with nothing stored is given below.
    const auto sent = clock.now();
    while (clock.now() < deadline) {
        clock.sleep(chatPollInterval);
        bool answering = false;
        onMain([&] { answering = chatStore().isAnswering(); });
        // While an answer runs the database is left alone, so the messages are read when there may
        // be something new and not on each poll.
        if (answering) continue;
        std::vector<ChatMessage> fresh;
        // The answer's trace is not in the reply, only whether the model broke it off.
        for (auto& message : database().listMessages(id, KnowledgeBaseStore::MessageTraces::stopReasonOnly))
            if (!before.count(message.id)) fresh.push_back(std::move(message));
        const ChatMessage* answer = nullptr;
        const ChatMessage* question = nullptr;
        // Takes the last assistant message and the first user message among the new ones. Both
        // pointers lead into fresh, which must not change while they are used.
        for (const auto& message : fresh) {
            if (message.role == ChatRole::assistant) answer = &message;
            if (message.role == ChatRole::user && !question) question = &message;
        }
        if (answer) {
            nlohmann::json body = {{"chatId", id}, {"answer", messageJSON(*answer)}};
            if (question) body["question"] = messageJSON(*question);
            // The chat keeps a failed or stopped answer as a message; the caller learns it
            // was no answer from the status, the stored message stays in the body.
            if (auto outcome = ChatStore::unanswered(*answer)) {
                // The order settles the status when several marks fit: a stop gives 409 before a
                // cut-off gives 502, and the cause of a failure is looked up after both.
                if (outcome->stopped) {
                    body["error"] = "The answer was stopped before it was done.";
                    body["stopped"] = true;
                    return {409, "Conflict", std::move(body)};
                }
                body["error"] = outcome->sentence.empty() ? std::string("The answer failed.") : outcome->sentence;
                // The model broke its answer off: what came is stored, marked, and no answer.
                if (outcome->cutOff) {
                    body["cutOff"] = true;
                    return {502, "Bad Gateway", std::move(body)};
                }
                // What failed names the status, as on /ask: a store that cannot answer the
                // question is the request's, a model's failure is answered as the model routes do.
                if (auto error = chatStore().answerFailure(answer->id)) {
                    // Rethrowing is the way to learn the type behind an exception_ptr. Handlers
                    // are tried in order, so RAGError has to stand before the general one.
                    // Something that is no std::exception falls through to the 500 below.
                    try {
                        std::rethrow_exception(error);
                    } catch (const RAGError&) {
                        return {422, "Unprocessable Entity", std::move(body)};
                    } catch (const std::exception& failed) {
                        auto failure = modelFailureOf(failed);
                        return {failure.status, failure.reason, std::move(body), std::move(failure.headers)};
                    } catch (...) {
                    }
                }
                return {500, "Internal Server Error", std::move(body)};
            }
            // An answer the model broke off at its limit or its filter is marked, as the window marks it.
            if (ChatStore::cutOffByModel(*answer)) body["cutOff"] = true;
            return {200, "OK", std::move(body)};
        }
        // Not even the question was stored: the chat holds it with the reason in memory only.
        // A cause that is the computer's state (a full disk, a locked vault) is told as such.
        if (fresh.empty()) {
            std::exception_ptr unstored;
            onMain([&] {
                const auto& shown = chatStore().messagesBySession();
                if (auto it = shown.find(id); it != shown.end())
                    for (const auto& message : it->second)
                        if (message.role == ChatRole::assistant && !before.count(message.id))
                            if (auto error = chatStore().answerFailure(message.id)) unstored = error;
            });
            if (unstored) {
                // A cause that fileRefusal does not know gives no reply here, and the checks
                // further down go on to judge the request.
                try {
                    std::rethrow_exception(unstored);
                } catch (const std::exception& error) {
                    if (auto refusal = fileRefusal(error))
                        return {refusal->status,
                                refusal->reason,
                                {{"error",
                                  admintext::failureSentence("The question could not be stored: ", errorText(error))}}};
                } catch (...) {
                }
            }
        }
        // The chat store is done and kept the question but no answer: writing it failed.
        if (question)
            return {500, "Internal Server Error", {{"chatId", id}, {"error", "The answer could not be stored."}}};
        // Deleted while it was asked: its question went with it, and no answer will come.
        if (fresh.empty() && !session(id)) return {404, "Not Found", {{"error", noChat}}};
        // Nothing stored soon after sending can mean that the work has not begun, so polling goes
        // on: at 3 seconds the loop continues, past 5 it answers 409.
        if (fresh.empty() && clock.now() - sent > std::chrono::seconds(5)) {
            return {409,
                    "Conflict",
                    {{"error",
                      "The question was not stored \xE2\x80\x93 the model was busy or the chat was not ready. "
                      "Try again, with \"onBusy\": \"queue\" if the model is in use."},
                     {"busy", true}}};
        }
    }
    // The caller gave up: its answer is stopped, as the window's Stop does, so a model that
    // never answers does not keep the chat busy for every later question.
    bool ours = false;
    // Whether the running answer is this chat's is noted before the stop and in the same main
    // step. After the stop it could no longer be told whether there is an answer to wait for.
    onMain([&] {
        ours = chatStore().isAnswering() && chatStore().answeringSessionId() == id;
        chatStore().stopAnswerOf(id);
    });
    // The stop reaches the model call at once; the chat is free when the 504 goes out.
    const auto stopBound = std::chrono::steady_clock::now() + std::chrono::seconds(10);
    // Waits at most 10 seconds, and not at all if this chat had no answer running. The session id
    // is compared each time, so an answer that starts in another chat does not prolong the wait.
    // It runs on the real clock, whatever useChatAskTiming installed.
    while (ours && std::chrono::steady_clock::now() < stopBound) {
        onMain([&] { ours = chatStore().isAnswering() && chatStore().answeringSessionId() == id; });
        if (ours) std::this_thread::sleep_for(std::chrono::milliseconds(20));
    }
    return {504, "Gateway Timeout", {{"error", "The answer took longer than the timeout and was stopped."}}};
}

void APIServer::adminChatDocuments(const std::string& sessionId, const ConnectionPtr& connection) {
    adminTask(connection, [sessionId, connection](APIServer&) {
        if (!session(sessionId)) return sendNoChat(connection);
        sendPins(connection, sessionId, ChatFocusStore::shared().docIds(sessionId));
    });
}

void APIServer::adminChatAddDocument(const std::string& sessionId, const Data& body, const ConnectionPtr& connection) {
    auto object = decodeJSONObject(body);
    std::optional<std::string> docId;
    if (object) {
        docId = admintext::stringMember(*object, "docId");
        // "documentId" is accepted as a second name and is read when "docId" gives no string.
        if (!docId) docId = admintext::stringMember(*object, "documentId");
    }
    if (!docId) {
        sendJSON(connection, 400, "Bad Request", {{"error", "Body must be JSON with \"docId\"."}});
        return;
    }
    adminTask(connection, [sessionId, docId = *docId, connection](APIServer&) {
        auto chat = session(sessionId);
        if (!chat) return sendNoChat(connection);
        auto found = document(docId);
        if (!found) {
            sendNoDocument(connection, docId);
            return;
        }
        // A chat may pin documents of its own knowledge store alone, so the document's project is
        // compared before the pin is added.
        if (found->projectId != chat->projectId) {
            sendJSON(connection, 422, "Unprocessable Entity",
                     {{"error", "The document belongs to another knowledge store than the chat."}});
            return;
        }
        sendPins(connection, sessionId, ChatFocusStore::shared().add(docId, sessionId));
    });
}

// The chat is looked up but the document is not, so a pin can be named here whether or not its
// document still exists.
void APIServer::adminChatRemoveDocument(const std::string& sessionId, const std::string& docId,
                                        const ConnectionPtr& connection) {
    adminTask(connection, [sessionId, docId, connection](APIServer&) {
        if (!session(sessionId)) return sendNoChat(connection);
        sendPins(connection, sessionId, ChatFocusStore::shared().remove(docId, sessionId));
    });
}

void APIServer::adminRenameChat(const std::string& sessionId, const Data& body, const ConnectionPtr& connection) {
    auto object = decodeJSONObject(body);
    std::optional<std::string> given;
    if (object) given = admintext::stringMember(*object, "title");
    if (!given) {
        sendJSON(connection, 400, "Bad Request", {{"error", "Body must be JSON with \"title\"."}});
        return;
    }
    // The name is judged before the task starts, so a refused title costs no database work.
    // sendRefusal has already answered when it returns true.
    const auto verdict = judgeName(*given, "title", givenname::NameKind::chat);
    if (sendRefusal(connection, verdict)) return;
    const std::string title = verdict.name;
    adminTask(connection, [sessionId, title, connection](APIServer&) {
        auto chat = session(sessionId);
        if (!chat) return sendNoChat(connection);
        database().renameSession(sessionId, title);
        announce(sessionId, chat->projectId, false);
        // The chat was read before the rename, so this copy is given the new title for the reply
        // instead of being read again.
        chat->title = title;
        sendJSON(connection, 200, "OK", sessionJSON(*chat));
    });
}

// The chat is read first because its project id is needed after the row is gone, for the
// announcement. Deleting the same id again finds no chat and gives 404.
void APIServer::adminDeleteChat(const std::string& sessionId, const ConnectionPtr& connection) {
    adminTask(connection, [sessionId, connection](APIServer&) {
        auto chat = session(sessionId);
        if (!chat) return sendNoChat(connection);
        // The deletion is noted for the sync service before the row goes, under project and chat
        // id joined by a bar, such as "p1|c7". The note is thus in place when announce reports the
        // deletion.
        onMain([&] {
            APIServer::adminManager().cloudSync().recentLocalDeletions[chat->projectId + "|" + sessionId] =
                std::chrono::system_clock::now();
        });
        database().deleteSession(sessionId);
        // Its answer, if one runs, would keep the model busy for a chat that is gone.
        onMain([&] { chatStore().stopAnswerOf(sessionId); });
        // The pins are kept apart from the database row, so they are cleared by a call of their
        // own.
        ChatFocusStore::shared().clear(sessionId);
        announce(sessionId, chat->projectId, true);
        sendJSON(connection, 200, "OK", {{"deleted", sessionId}});
    });
}

}  // namespace kelvane
