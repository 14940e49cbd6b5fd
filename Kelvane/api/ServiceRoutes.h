// The routes that need a service of this computer's beyond the server itself: a mail
// program, a model, a calendar, text recognition. A missing service is no fault of the
// server's: such a route answers 503 with a sentence that names it, and the served
// description says so at each of them.
#pragma once

#include <string_view>
#include <vector>

namespace kelvane {

struct ServiceRoute {
    std::string_view method;   // lower case, as the description writes it
    std::string_view path;     // as the description writes it
    std::string_view service;  // what is missing, as the answer's sentence names it
};

const std::vector<ServiceRoute>& serviceRoutes();

}  // namespace kelvane
