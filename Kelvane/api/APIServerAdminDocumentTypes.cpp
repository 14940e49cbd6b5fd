// The document-type table; its handlers work and answer on the server's queue.
#include "Kelvane/api/APIServer.h"

namespace kelvane {

const std::vector<APIServer::AdminRoute>& APIServer::adminDocumentTypeRoutes() {
    static const std::vector<AdminRoute> routes = {
        adminRoute("GET", "/admin/documenttypes",
                   [](APIServer& server, AdminContext context) { server.adminListDocumentTypes(context.connection); }),
        adminRoute("POST", "/admin/documenttypes",
                   [](APIServer& server, AdminContext context) {
                       server.adminAddDocumentType(context.body, context.connection);
                   }),
        adminRoute("GET", "/admin/documenttypes/:id",
                   [](APIServer& server, AdminContext context) {
                       server.adminDocumentTypeDetail(context.params["id"], context.connection);
                   }),
        adminRoute("PATCH", "/admin/documenttypes/:id",
                   [](APIServer& server, AdminContext context) {
                       server.adminUpdateDocumentType(context.params["id"], context.body, context.connection);
                   }),
        adminRoute("PUT", "/admin/documenttypes/:id",
                   [](APIServer& server, AdminContext context) {
                       server.adminUpdateDocumentType(context.params["id"], context.body, context.connection);
                   }),
        adminRoute("DELETE", "/admin/documenttypes/:id",
                   [](APIServer& server, AdminContext context) {
                       server.adminDeleteDocumentType(context.params["id"], context.connection);
                   }),
    };
    return routes;
}

void APIServer::adminListDocumentTypes(const ConnectionPtr& connection) {
    adminNotAvailable(connection, "/admin/documenttypes");
}

void APIServer::adminAddDocumentType(const Data&, const ConnectionPtr& connection) {
    adminNotAvailable(connection, "/admin/documenttypes");
}

void APIServer::adminDocumentTypeDetail(const std::string&, const ConnectionPtr& connection) {
    adminNotAvailable(connection, "/admin/documenttypes/:id");
}

void APIServer::adminUpdateDocumentType(const std::string&, const Data&, const ConnectionPtr& connection) {
    adminNotAvailable(connection, "/admin/documenttypes/:id");
}

void APIServer::adminDeleteDocumentType(const std::string&, const ConnectionPtr& connection) {
    adminNotAvailable(connection, "/admin/documenttypes/:id");
}

}  // namespace kelvane
