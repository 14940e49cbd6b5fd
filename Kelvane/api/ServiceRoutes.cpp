/*
 * Holds the fixed table that pairs a method and path with the service the route depends on.
 */
#include "Kelvane/api/ServiceRoutes.h"

namespace kelvane {

const std::vector<ServiceRoute>& serviceRoutes() {
    // Built once, on the first call; later calls return the same vector. Paths keep placeholders
    // such as {id}, so a concrete request path does not equal them.
    static const std::vector<ServiceRoute> routes = {
        {"post", "/mail-draft", "mail program"},
        {"post", "/summarize", "model"},
        {"post", "/translate", "model"},
        {"post", "/ask", "model"},
        {"post", "/draft-reply", "model"},
        {"post", "/prompt", "model"},
        {"post", "/v1/chat/completions", "model"},
        {"post", "/v1/embeddings", "embedding model"},
        {"post", "/ocr", "text-recognition language data"},
        {"post", "/admin/documents/{id}/deadline", "calendar"},
        {"put", "/admin/documents/{id}/deadline", "calendar"},
    };
    return routes;
}

}  // namespace kelvane
