// The form-row table, tried after all others: a document's rows and a store's CSV.
#include "Kelvane/api/APIServer.h"

namespace kelvane {

const std::vector<APIServer::AdminRoute>& APIServer::rowRoutes() {
    static const std::vector<AdminRoute> routes = {
        adminRoute("GET", "/admin/documents/:id/rows",
                   [](APIServer& server, AdminContext context) {
                       server.adminGetRows(context.params["id"], context.connection);
                   }),
        adminRoute("PUT", "/admin/documents/:id/rows",
                   [](APIServer& server, AdminContext context) {
                       server.adminSetRows(context.params["id"], context.body, context.connection);
                   }),
        adminRoute("GET", "/admin/projects/:id/rows.csv",
                   [](APIServer& server, AdminContext context) {
                       server.adminRowsCSV(std::optional<std::string>(context.params["id"]), context.connection);
                   }),
    };
    return routes;
}

void APIServer::adminGetRows(const std::string&, const ConnectionPtr& connection) {
    adminNotAvailable(connection, "/admin/documents/:id/rows");
}

void APIServer::adminSetRows(const std::string&, const Data&, const ConnectionPtr& connection) {
    adminNotAvailable(connection, "/admin/documents/:id/rows");
}

void APIServer::adminRowsCSV(const std::optional<std::string>&, const ConnectionPtr& connection) {
    adminNotAvailable(connection, "/admin/projects/:id/rows.csv");
}

}  // namespace kelvane
