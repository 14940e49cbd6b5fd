// The chat table: sessions, their messages, questions and pinned documents.
#include "Kelvane/api/APIServer.h"

#include "Kelvane/api/AdminText.h"
#include "Kelvane/api/ChatAPIGate.h"
#include "Kelvane/chat/ChatStore.h"
#include "Kelvane/knowledge/KnowledgeBaseManager.h"
#include "Kelvane/sync/CloudSyncService.h"
#include "KelvaneCore/answers/AntwortJSON.h"
#include "KelvaneCore/services/Executors.h"
#include "KelvaneCore/store/KnowledgeBaseStore.h"

#include <atomic>

namespace kelvane {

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

std::atomic<ChatStore*> installedChat{nullptr};

ChatStore& chatStore() {
    if (auto* chat = installedChat.load()) return *chat;
    return ChatStore::shared();
}

KnowledgeBaseStore& database() {
    return *APIRequestLog::environment().store;
}

void onMain(std::function<void()> step) {
    submit(MainExecutor::shared(), std::move(step)).get();
}

void sendNoChat(const APIServer::ConnectionPtr& connection) {
    APIServer::sendJSON(connection, 404, "Not Found", {{"error", "No chat with this id."}});
}

void sendPins(const APIServer::ConnectionPtr& connection, const std::string& chatId,
              const std::vector<std::string>& docIds) {
    APIServer::sendJSON(connection, 200, "OK", {{"chatId", chatId}, {"documents", docIds}});
}

//! Reloads the chat list and reports the chat to cloud sync.
void announce(const std::string& sessionId, const std::string& projectId, bool deleted) {
    onMain([&] {
        chatStore().reloadSessions();
        APIServer::adminManager().cloudSync().sessionChanged(sessionId, projectId, deleted);
    });
}

}  // namespace

void APIServer::useAdminChatStore(ChatStore* chat) {
    installedChat.store(chat);
}

std::optional<ChatSession> APIServer::session(const std::string& id) {
    for (auto& session : database().listSessions(std::nullopt))
        if (session.id == id) return std::move(session);
    return std::nullopt;
}

nlohmann::json APIServer::sessionJSON(const ChatSession& session) {
    nlohmann::json object = {{"id", session.id},
                             {"projectId", session.projectId},
                             {"title", session.title},
                             {"createdAt", antwortjson::isoDate(session.createdAt)},
                             {"updatedAt", antwortjson::isoDate(session.updatedAt)}};
    if (session.smartSearchId) object["smartSearchId"] = *session.smartSearchId;
    return object;
}

nlohmann::json APIServer::messageJSON(const ChatMessage& message) {
    nlohmann::json object = {{"id", message.id},
                             {"role", message.role == ChatRole::assistant ? "assistant" : "user"},
                             {"text", message.text},
                             {"createdAt", antwortjson::isoDate(message.createdAt)}};
    if (message.device) object["device"] = *message.device;
    if (message.attachmentName) object["attachment"] = *message.attachmentName;
    if (message.imageData) object["hasImage"] = true;
    if (message.sourcesJSON) {
        auto sources = nlohmann::json::parse(*message.sourcesJSON, nullptr, false);
        if (!sources.is_discarded()) object["sources"] = sources;
    }
    return object;
}

void APIServer::adminListChats(const std::optional<std::string>& projectReference, const ConnectionPtr& connection) {
    adminTask(connection, [projectReference, connection](APIServer&) {
        auto projectId = resolveProject(projectReference);
        if (!projectId) {
            sendJSON(connection, 404, "Not Found", {{"error", "No knowledge store with this id or name."}});
            return;
        }
        nlohmann::json chats = nlohmann::json::array();
        for (const auto& session : database().listSessions(*projectId)) chats.push_back(sessionJSON(session));
        sendJSON(connection, 200, "OK", {{"projectId", *projectId}, {"chats", chats}});
    });
}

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
            const auto searches = database().listSmartSearches(*projectId);
            if (std::none_of(searches.begin(), searches.end(),
                             [&](const KBSmartSearch& s) { return s.id == *smartSearchId; })) {
                sendJSON(connection, 422, "Unprocessable Entity",
                         {{"error", "No smart folder with this id in the knowledge store."}});
                return;
            }
        }
        std::string title = admintext::trimmed(admintext::stringMember(object, "title").value_or(""));
        if (title.empty()) title = "New Chat";
        const std::string id = KnowledgeBaseStore::makeUUID();
        database().createSession(id, *projectId, title, smartSearchId);
        announce(id, *projectId, false);
        for (const auto& session : database().listSessions(*projectId))
            if (session.id == id) return sendJSON(connection, 200, "OK", sessionJSON(session));
        sendJSON(connection, 500, "Internal Server Error", {{"error", "Document store error: chat not created"}});
    });
}

void APIServer::adminChatMessages(const std::string& sessionId, const ConnectionPtr& connection) {
    adminTask(connection, [sessionId, connection](APIServer&) {
        if (!session(sessionId)) return sendNoChat(connection);
        nlohmann::json messages = nlohmann::json::array();
        for (const auto& message : database().listMessages(sessionId)) messages.push_back(messageJSON(message));
        sendJSON(connection, 200, "OK", {{"chatId", sessionId}, {"messages", messages}});
    });
}

void APIServer::adminChatAsk(const std::string&, const Data&, const ConnectionPtr& connection) {
    adminNotAvailable(connection, "/admin/chats/:id/messages");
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
            sendJSON(connection, 404, "Not Found", {{"error", "No document with this id."}});
            return;
        }
        if (found->projectId != chat->projectId) {
            sendJSON(connection, 422, "Unprocessable Entity",
                     {{"error", "The document belongs to another knowledge store than the chat."}});
            return;
        }
        sendPins(connection, sessionId, ChatFocusStore::shared().add(docId, sessionId));
    });
}

void APIServer::adminChatRemoveDocument(const std::string& sessionId, const std::string& docId,
                                        const ConnectionPtr& connection) {
    adminTask(connection, [sessionId, docId, connection](APIServer&) {
        if (!session(sessionId)) return sendNoChat(connection);
        sendPins(connection, sessionId, ChatFocusStore::shared().remove(docId, sessionId));
    });
}

void APIServer::adminRenameChat(const std::string& sessionId, const Data& body, const ConnectionPtr& connection) {
    auto object = decodeJSONObject(body);
    std::string title;
    if (object) title = admintext::trimmed(admintext::stringMember(*object, "title").value_or(""));
    if (title.empty()) {
        sendJSON(connection, 400, "Bad Request", {{"error", "Body must be JSON with \"title\"."}});
        return;
    }
    adminTask(connection, [sessionId, title, connection](APIServer&) {
        auto chat = session(sessionId);
        if (!chat) return sendNoChat(connection);
        database().renameSession(sessionId, title);
        announce(sessionId, chat->projectId, false);
        chat->title = title;
        sendJSON(connection, 200, "OK", sessionJSON(*chat));
    });
}

void APIServer::adminDeleteChat(const std::string& sessionId, const ConnectionPtr& connection) {
    adminTask(connection, [sessionId, connection](APIServer&) {
        auto chat = session(sessionId);
        if (!chat) return sendNoChat(connection);
        onMain([&] {
            APIServer::adminManager().cloudSync().recentLocalDeletions[chat->projectId + "|" + sessionId] =
                std::chrono::system_clock::now();
        });
        database().deleteSession(sessionId);
        ChatFocusStore::shared().clear(sessionId);
        announce(sessionId, chat->projectId, true);
        sendJSON(connection, 200, "OK", {{"deleted", sessionId}});
    });
}

}  // namespace kelvane
