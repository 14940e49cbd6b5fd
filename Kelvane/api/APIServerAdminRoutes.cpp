// The first admin table: stores, the document and Q&A lists, import and delete, tags,
// deadlines, retrieval search and the replacement of a note.
#include "Kelvane/api/APIServer.h"

namespace kelvane {

const std::vector<APIServer::AdminRoute>& APIServer::adminOwnRoutes() {
    static const std::vector<AdminRoute> routes = {
        adminRoute("GET", "/admin/projects",
                   [](APIServer& server, AdminContext context) { server.adminListProjects(context.connection); }),
        adminRoute(
            "POST", "/admin/projects",
            [](APIServer& server, AdminContext context) { server.adminAddProject(context.body, context.connection); }),
        adminRoute("PATCH", "/admin/projects/:id",
                   [](APIServer& server, AdminContext context) {
                       server.adminUpdateProject(context.params["id"], context.body, context.connection);
                   }),
        adminRoute("DELETE", "/admin/projects/:id",
                   [](APIServer& server, AdminContext context) {
                       server.adminDeleteProject(context.params["id"], context.connection);
                   }),
        adminRoute(
            "GET", "/admin/search",
            [](APIServer& server, AdminContext context) { server.adminSearch(context.query, context.connection); }),
        adminRoute("PUT", "/admin/documents/:id/note",
                   [](APIServer& server, AdminContext context) {
                       server.adminPutNote(context.params["id"], context.body, context.connection);
                   }),
        adminRoute("GET", "/admin/documents",
                   [](APIServer& server, AdminContext context) {
                       server.adminListDocuments(KBSourceType::document, "documents",
                                                 queryValue(context.query, "project"), context.connection);
                   }),
        adminRoute(
            "POST", "/admin/documents",
            [](APIServer& server, AdminContext context) { server.adminAddDocument(context.body, context.connection); }),
        adminRoute("DELETE", "/admin/documents/:id",
                   [](APIServer& server, AdminContext context) {
                       server.adminDelete(context.params["id"], context.connection);
                   }),
        adminRoute("GET", "/admin/documents/:id/tags",
                   [](APIServer& server, AdminContext context) {
                       server.adminDocumentTags(context.params["id"], context.connection);
                   }),
        adminRoute("POST", "/admin/documents/:id/tags",
                   [](APIServer& server, AdminContext context) {
                       server.adminAssignTags(context.params["id"], context.body, context.connection);
                   }),
        adminRoute("DELETE", "/admin/documents/:id/tags/:name",
                   [](APIServer& server, AdminContext context) {
                       server.adminUnassignTag(context.params["id"], context.params["name"], context.connection);
                   }),
        adminRoute("GET", "/admin/documents/:id/deadline",
                   [](APIServer& server, AdminContext context) {
                       server.adminGetDeadline(context.params["id"], context.connection);
                   }),
        adminRoute("POST", "/admin/documents/:id/deadline",
                   [](APIServer& server, AdminContext context) {
                       server.adminSetDeadline(context.params["id"], context.body, context.connection);
                   }),
        adminRoute("PUT", "/admin/documents/:id/deadline",
                   [](APIServer& server, AdminContext context) {
                       server.adminSetDeadline(context.params["id"], context.body, context.connection);
                   }),
        adminRoute("DELETE", "/admin/documents/:id/deadline",
                   [](APIServer& server, AdminContext context) {
                       server.adminDeleteDeadline(context.params["id"], context.connection);
                   }),
        adminRoute("GET", "/admin/qa",
                   [](APIServer& server, AdminContext context) {
                       server.adminListDocuments(KBSourceType::qa, "qa", queryValue(context.query, "project"),
                                                 context.connection);
                   }),
        adminRoute(
            "POST", "/admin/qa",
            [](APIServer& server, AdminContext context) { server.adminAddQA(context.body, context.connection); }),
        adminRoute("DELETE", "/admin/qa/:id",
                   [](APIServer& server, AdminContext context) {
                       server.adminDelete(context.params["id"], context.connection);
                   }),
        adminRoute("GET", "/admin/tags",
                   [](APIServer& server, AdminContext context) { server.adminListTags(context.connection); }),
        adminRoute("DELETE", "/admin/tags/:name",
                   [](APIServer& server, AdminContext context) {
                       server.adminDeleteTag(context.params["name"], context.connection);
                   }),
    };
    return routes;
}

void APIServer::adminListProjects(const ConnectionPtr& connection) {
    adminNotAvailable(connection, "/admin/projects");
}

void APIServer::adminAddProject(const Data&, const ConnectionPtr& connection) {
    adminNotAvailable(connection, "/admin/projects");
}

void APIServer::adminUpdateProject(const std::string&, const Data&, const ConnectionPtr& connection) {
    adminNotAvailable(connection, "/admin/projects/:id");
}

void APIServer::adminDeleteProject(const std::string&, const ConnectionPtr& connection) {
    adminNotAvailable(connection, "/admin/projects/:id");
}

void APIServer::adminSearch(const Query&, const ConnectionPtr& connection) {
    adminNotAvailable(connection, "/admin/search");
}

void APIServer::adminPutNote(const std::string&, const Data&, const ConnectionPtr& connection) {
    adminNotAvailable(connection, "/admin/documents/:id/note");
}

void APIServer::adminListDocuments(KBSourceType, const std::string&, const std::optional<std::string>&,
                                   const ConnectionPtr& connection) {
    adminNotAvailable(connection, "/admin/documents");
}

void APIServer::adminAddDocument(const Data&, const ConnectionPtr& connection) {
    adminNotAvailable(connection, "/admin/documents");
}

void APIServer::adminDelete(const std::string&, const ConnectionPtr& connection) {
    adminNotAvailable(connection, "/admin/documents/:id");
}

void APIServer::adminDocumentTags(const std::string&, const ConnectionPtr& connection) {
    adminNotAvailable(connection, "/admin/documents/:id/tags");
}

void APIServer::adminAssignTags(const std::string&, const Data&, const ConnectionPtr& connection) {
    adminNotAvailable(connection, "/admin/documents/:id/tags");
}

void APIServer::adminUnassignTag(const std::string&, const std::string&, const ConnectionPtr& connection) {
    adminNotAvailable(connection, "/admin/documents/:id/tags/:name");
}

void APIServer::adminGetDeadline(const std::string&, const ConnectionPtr& connection) {
    adminNotAvailable(connection, "/admin/documents/:id/deadline");
}

void APIServer::adminSetDeadline(const std::string&, const Data&, const ConnectionPtr& connection) {
    adminNotAvailable(connection, "/admin/documents/:id/deadline");
}

void APIServer::adminDeleteDeadline(const std::string&, const ConnectionPtr& connection) {
    adminNotAvailable(connection, "/admin/documents/:id/deadline");
}

void APIServer::adminAddQA(const Data&, const ConnectionPtr& connection) {
    adminNotAvailable(connection, "/admin/qa");
}

void APIServer::adminListTags(const ConnectionPtr& connection) {
    adminNotAvailable(connection, "/admin/tags");
}

void APIServer::adminDeleteTag(const std::string&, const ConnectionPtr& connection) {
    adminNotAvailable(connection, "/admin/tags/:name");
}

}  // namespace kelvane
