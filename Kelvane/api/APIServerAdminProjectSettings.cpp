// The store-settings table: store detail, notes, versions, smart searches and statistics;
// the two settings routes have their handlers in APIServerAdminSettings.cpp.
#include "Kelvane/api/APIServer.h"

namespace kelvane {
namespace {

const Data emptyNote = {'{', '"', 't', 'e', 'x', 't', '"', ':', '"', '"', '}'};

}  // namespace

const std::vector<APIServer::AdminRoute>& APIServer::adminProjectSettingsRoutes() {
    static const std::vector<AdminRoute> routes = {
        adminRoute("GET", "/admin/projects/:id",
                   [](APIServer& server, AdminContext context) {
                       server.adminProjectDetail(context.params["id"], context.connection);
                   }),
        adminRoute("GET", "/admin/documents/:id/note",
                   [](APIServer& server, AdminContext context) {
                       server.adminGetNote(context.params["id"], context.connection);
                   }),
        adminRoute("POST", "/admin/documents/:id/note",
                   [](APIServer& server, AdminContext context) {
                       server.adminSetNote(context.params["id"], context.body, context.connection);
                   }),
        adminRoute("DELETE", "/admin/documents/:id/note",
                   [](APIServer& server, AdminContext context) {
                       server.adminSetNote(context.params["id"], emptyNote, context.connection);
                   }),
        adminRoute("GET", "/admin/documents/:id/versions",
                   [](APIServer& server, AdminContext context) {
                       server.adminListVersions(context.params["id"], context.connection);
                   }),
        adminRoute("POST", "/admin/documents/:id/versions",
                   [](APIServer& server, AdminContext context) {
                       server.adminAddVersion(context.params["id"], context.body, context.connection);
                   }),
        adminRoute("POST", "/admin/documents/:id/versions/:versionId/activate",
                   [](APIServer& server, AdminContext context) {
                       server.adminActivateVersion(context.params["id"], context.params["versionId"],
                                                   context.connection);
                   }),
        adminRoute("DELETE", "/admin/documents/:id/versions/:versionId",
                   [](APIServer& server, AdminContext context) {
                       server.adminDeleteVersion(context.params["id"], context.params["versionId"], context.connection);
                   }),
        adminRoute("GET", "/admin/smart-searches",
                   [](APIServer& server, AdminContext context) {
                       server.adminListSmartSearches(queryValue(context.query, "project"), context.connection);
                   }),
        adminRoute("POST", "/admin/smart-searches",
                   [](APIServer& server, AdminContext context) {
                       server.adminCreateSmartSearch(context.body, context.connection);
                   }),
        adminRoute("PATCH", "/admin/smart-searches/:id",
                   [](APIServer& server, AdminContext context) {
                       server.adminUpdateSmartSearch(context.params["id"], context.body, context.connection);
                   }),
        adminRoute("DELETE", "/admin/smart-searches/:id",
                   [](APIServer& server, AdminContext context) {
                       server.adminDeleteSmartSearch(context.params["id"], context.connection);
                   }),
        adminRoute("GET", "/admin/stats",
                   [](APIServer& server, AdminContext context) { server.adminStatistics(context.connection); }),
        adminRoute("GET", "/admin/settings",
                   [](APIServer& server, AdminContext context) { server.adminGetSettings(context.connection); }),
        adminRoute("PATCH", "/admin/settings",
                   [](APIServer& server, AdminContext context) {
                       server.adminUpdateSettings(context.body, context.connection);
                   }),
    };
    return routes;
}

void APIServer::adminProjectDetail(const std::string&, const ConnectionPtr& connection) {
    adminNotAvailable(connection, "/admin/projects/:id");
}

void APIServer::adminGetNote(const std::string&, const ConnectionPtr& connection) {
    adminNotAvailable(connection, "/admin/documents/:id/note");
}

void APIServer::adminSetNote(const std::string&, const Data&, const ConnectionPtr& connection) {
    adminNotAvailable(connection, "/admin/documents/:id/note");
}

void APIServer::adminListVersions(const std::string&, const ConnectionPtr& connection) {
    adminNotAvailable(connection, "/admin/documents/:id/versions");
}

void APIServer::adminAddVersion(const std::string&, const Data&, const ConnectionPtr& connection) {
    adminNotAvailable(connection, "/admin/documents/:id/versions");
}

void APIServer::adminActivateVersion(const std::string&, const std::string&, const ConnectionPtr& connection) {
    adminNotAvailable(connection, "/admin/documents/:id/versions/:versionId/activate");
}

void APIServer::adminDeleteVersion(const std::string&, const std::string&, const ConnectionPtr& connection) {
    adminNotAvailable(connection, "/admin/documents/:id/versions/:versionId");
}

void APIServer::adminListSmartSearches(const std::optional<std::string>&, const ConnectionPtr& connection) {
    adminNotAvailable(connection, "/admin/smart-searches");
}

void APIServer::adminCreateSmartSearch(const Data&, const ConnectionPtr& connection) {
    adminNotAvailable(connection, "/admin/smart-searches");
}

void APIServer::adminUpdateSmartSearch(const std::string&, const Data&, const ConnectionPtr& connection) {
    adminNotAvailable(connection, "/admin/smart-searches/:id");
}

void APIServer::adminDeleteSmartSearch(const std::string&, const ConnectionPtr& connection) {
    adminNotAvailable(connection, "/admin/smart-searches/:id");
}

void APIServer::adminStatistics(const ConnectionPtr& connection) {
    adminNotAvailable(connection, "/admin/stats");
}

}  // namespace kelvane
