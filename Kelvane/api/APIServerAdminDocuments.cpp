// The document table: detail, the stored original as a download, and the update that
// renames and moves.
#include "Kelvane/api/APIServer.h"

namespace kelvane {

const std::vector<APIServer::AdminRoute>& APIServer::adminDocumentRoutes() {
    static const std::vector<AdminRoute> routes = {
        adminRoute("GET", "/admin/documents/:id/content",
                   [](APIServer& server, AdminContext context) {
                       server.adminDocumentContent(context.params["id"], context.connection);
                   }),
        adminRoute("GET", "/admin/documents/:id",
                   [](APIServer& server, AdminContext context) {
                       server.adminDocumentDetail(context.params["id"], context.connection);
                   }),
        adminRoute("PATCH", "/admin/documents/:id",
                   [](APIServer& server, AdminContext context) {
                       server.adminUpdateDocument(context.params["id"], context.body, context.connection);
                   }),
    };
    return routes;
}

void APIServer::adminDocumentContent(const std::string&, const ConnectionPtr& connection) {
    adminNotAvailable(connection, "/admin/documents/:id/content");
}

void APIServer::adminDocumentDetail(const std::string&, const ConnectionPtr& connection) {
    adminNotAvailable(connection, "/admin/documents/:id");
}

void APIServer::adminUpdateDocument(const std::string&, const Data&, const ConnectionPtr& connection) {
    adminNotAvailable(connection, "/admin/documents/:id");
}

}  // namespace kelvane
