// The application settings as the admin API reads and changes them, on the server's queue.
#include "Kelvane/api/APIServer.h"

namespace kelvane {

void APIServer::adminGetSettings(const ConnectionPtr& connection) {
    adminNotAvailable(connection, "/admin/settings");
}

void APIServer::adminUpdateSettings(const Data&, const ConnectionPtr& connection) {
    adminNotAvailable(connection, "/admin/settings");
}

}  // namespace kelvane
