// The chat table: sessions, their messages, questions and pinned documents.
#include "Kelvane/api/APIServer.h"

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

void APIServer::adminListChats(const std::optional<std::string>&, const ConnectionPtr& connection) {
    adminNotAvailable(connection, "/admin/chats");
}

void APIServer::adminCreateChat(const Data&, const ConnectionPtr& connection) {
    adminNotAvailable(connection, "/admin/chats");
}

void APIServer::adminChatMessages(const std::string&, const ConnectionPtr& connection) {
    adminNotAvailable(connection, "/admin/chats/:id/messages");
}

void APIServer::adminChatAsk(const std::string&, const Data&, const ConnectionPtr& connection) {
    adminNotAvailable(connection, "/admin/chats/:id/messages");
}

void APIServer::adminChatDocuments(const std::string&, const ConnectionPtr& connection) {
    adminNotAvailable(connection, "/admin/chats/:id/documents");
}

void APIServer::adminChatAddDocument(const std::string&, const Data&, const ConnectionPtr& connection) {
    adminNotAvailable(connection, "/admin/chats/:id/documents");
}

void APIServer::adminChatRemoveDocument(const std::string&, const std::string&, const ConnectionPtr& connection) {
    adminNotAvailable(connection, "/admin/chats/:id/documents/:docId");
}

void APIServer::adminRenameChat(const std::string&, const Data&, const ConnectionPtr& connection) {
    adminNotAvailable(connection, "/admin/chats/:id");
}

void APIServer::adminDeleteChat(const std::string&, const ConnectionPtr& connection) {
    adminNotAvailable(connection, "/admin/chats/:id");
}

}  // namespace kelvane
