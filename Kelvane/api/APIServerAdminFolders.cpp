// The folder table: the folders of a store, their changes and their tags.
#include "Kelvane/api/APIServer.h"

namespace kelvane {

const std::vector<APIServer::AdminRoute>& APIServer::adminFolderRoutes() {
    static const std::vector<AdminRoute> routes = {
        adminRoute("GET", "/admin/folders",
                   [](APIServer& server, AdminContext context) {
                       server.adminListFolders(queryValue(context.query, "project"), context.connection);
                   }),
        adminRoute("POST", "/admin/folders",
                   [](APIServer& server, AdminContext context) {
                       server.adminCreateFolder(context.body, context.connection);
                   }),
        adminRoute("PATCH", "/admin/folders/:id",
                   [](APIServer& server, AdminContext context) {
                       server.adminUpdateFolder(context.params["id"], context.body, context.connection);
                   }),
        adminRoute("DELETE", "/admin/folders/:id",
                   [](APIServer& server, AdminContext context) {
                       server.adminDeleteFolder(
                           context.params["id"],
                           context.query.count("recursive") != 0 && context.query.at("recursive") == "true",
                           context.connection);
                   }),
        adminRoute("GET", "/admin/folders/:id/tags",
                   [](APIServer& server, AdminContext context) {
                       server.adminFolderTags(context.params["id"], context.connection);
                   }),
        adminRoute("POST", "/admin/folders/:id/tags",
                   [](APIServer& server, AdminContext context) {
                       server.adminAssignFolderTags(context.params["id"], context.body, context.connection);
                   }),
        adminRoute("DELETE", "/admin/folders/:id/tags/:name",
                   [](APIServer& server, AdminContext context) {
                       server.adminUnassignFolderTag(context.params["id"], context.params["name"], context.connection);
                   }),
    };
    return routes;
}

void APIServer::adminListFolders(const std::optional<std::string>&, const ConnectionPtr& connection) {
    adminNotAvailable(connection, "/admin/folders");
}

void APIServer::adminCreateFolder(const Data&, const ConnectionPtr& connection) {
    adminNotAvailable(connection, "/admin/folders");
}

void APIServer::adminUpdateFolder(const std::string&, const Data&, const ConnectionPtr& connection) {
    adminNotAvailable(connection, "/admin/folders/:id");
}

void APIServer::adminDeleteFolder(const std::string&, bool, const ConnectionPtr& connection) {
    adminNotAvailable(connection, "/admin/folders/:id");
}

void APIServer::adminFolderTags(const std::string&, const ConnectionPtr& connection) {
    adminNotAvailable(connection, "/admin/folders/:id/tags");
}

void APIServer::adminAssignFolderTags(const std::string&, const Data&, const ConnectionPtr& connection) {
    adminNotAvailable(connection, "/admin/folders/:id/tags");
}

void APIServer::adminUnassignFolderTag(const std::string&, const std::string&, const ConnectionPtr& connection) {
    adminNotAvailable(connection, "/admin/folders/:id/tags/:name");
}

}  // namespace kelvane
