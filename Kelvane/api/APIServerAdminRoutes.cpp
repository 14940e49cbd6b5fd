// The first admin table: stores, the document and Q&A lists, import and delete, tags,
// deadlines, retrieval search and the replacement of a note.
#include "Kelvane/api/APIServer.h"

#include "Kelvane/api/APIRequestBodies.h"
#include "Kelvane/api/APIRequestLog.h"
#include "Kelvane/api/HTTPText.h"
#include "Kelvane/knowledge/KnowledgeBaseManager.h"
#include "KelvaneCore/services/Executors.h"
#include "KelvaneCore/services/LogManager.h"
#include "KelvaneCore/store/KnowledgeBaseStore.h"

namespace kelvane {
namespace {

constexpr std::string_view noStore = "No knowledge store with this id or name.";

KnowledgeBaseStore& database() {
    return *APIRequestLog::environment().store;
}

//! The manager's last error, read where it is written.
std::optional<std::string> managerError(KnowledgeBaseManager& manager) {
    return submit(MainExecutor::shared(), [&manager] { return manager.lastError.get(); }).get();
}

std::string outcomeText(KnowledgeBaseManager::IngestOutcome outcome) {
    switch (outcome) {
        case KnowledgeBaseManager::IngestOutcome::added: return "added";
        case KnowledgeBaseManager::IngestOutcome::replaced: return "replaced";
        case KnowledgeBaseManager::IngestOutcome::newVersion: return "versioned";
        case KnowledgeBaseManager::IngestOutcome::unchanged: return "skippedIdentical";
        case KnowledgeBaseManager::IngestOutcome::skipped: return "skippedName";
    }
    return "added";
}

nlohmann::json projectRow(const KBProject& project) {
    nlohmann::json row = {
        {"id", project.id}, {"name", project.name}, {"createdAt", APIServer::adminDate(project.createdAt)}};
    if (project.customPrompt) row["customPrompt"] = *project.customPrompt;
    return row;
}

}  // namespace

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

void APIServer::adminUpdateProject(const std::string&, const Data&, const ConnectionPtr& connection) {
    adminNotAvailable(connection, "/admin/projects/:id");
}

void APIServer::adminSearch(const Query&, const ConnectionPtr& connection) {
    adminNotAvailable(connection, "/admin/search");
}

void APIServer::adminPutNote(const std::string&, const Data&, const ConnectionPtr& connection) {
    adminNotAvailable(connection, "/admin/documents/:id/note");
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

void APIServer::adminListTags(const ConnectionPtr& connection) {
    adminNotAvailable(connection, "/admin/tags");
}

void APIServer::adminDeleteTag(const std::string&, const ConnectionPtr& connection) {
    adminNotAvailable(connection, "/admin/tags/:name");
}

// ---- Stores ----

void APIServer::adminListProjects(const ConnectionPtr& connection) {
    adminTask(connection, [connection](APIServer&) {
        nlohmann::json rows = nlohmann::json::array();
        for (const auto& project : database().listProjects()) rows.push_back(projectRow(project));
        sendJSON(connection, 200, "OK", {{"projects", rows}});
    });
}

void APIServer::adminAddProject(const Data& body, const ConnectionPtr& connection) {
    auto request = AdminProjectRequest::decode(body);
    if (!request || http::trimBlanks(request->name).empty()) {
        sendJSON(connection, 400, "Bad Request", {{"error", AdminProjectRequest::failureMessage}});
        return;
    }
    adminTask(connection, [connection, request = *request](APIServer&) {
        auto& manager = adminManager();
        auto id = manager.createProject(request.name);
        if (!id) {
            sendJSON(connection, 500, "Internal Server Error",
                     {{"error", managerError(manager).value_or("Saving failed.")}});
            return;
        }
        if (request.customPrompt) {
            try {
                database().setProjectCustomPrompt(*id, *request.customPrompt);
            } catch (const std::exception&) {
                // The store exists; its instructions can be set again.
            }
        }
        sendJSON(connection, 200, "OK", {{"id", *id}});
    });
}

void APIServer::adminDeleteProject(const std::string& id, const ConnectionPtr& connection) {
    adminTask(connection, [connection, id](APIServer&) {
        bool exists = false;
        for (const auto& project : database().listProjects()) exists = exists || project.id == id;
        if (!exists) {
            sendJSON(connection, 404, "Not Found", {{"error", noStore}});
            return;
        }
        if (auto failure = adminManager().deleteProjectNow(id)) {
            sendJSON(connection, 500, "Internal Server Error", {{"error", *failure}});
            return;
        }
        sendJSON(connection, 200, "OK", {{"deleted", id}});
    });
}

// ---- Documents and Q&A entries ----

void APIServer::adminListDocuments(KBSourceType sourceType, const std::string& listKey,
                                   const std::optional<std::string>& projectReference,
                                   const ConnectionPtr& connection) {
    adminTask(connection, [=](APIServer&) {
        std::optional<std::string> projectId;
        if (projectReference) {
            projectId = resolveProject(projectReference);
            if (!projectId) {
                sendJSON(connection, 404, "Not Found", {{"error", noStore}});
                return;
            }
        }
        auto& store = database();
        std::map<std::string, std::string> names;
        for (const auto& project : store.listProjects()) names[project.id] = project.name;
        nlohmann::json rows = nlohmann::json::array();
        for (const auto& document : store.listDocuments(projectId, sourceType)) {
            auto name = names.find(document.projectId);
            nlohmann::json row = {{"id", document.id},
                                  {"sourceType", document.sourceType == KBSourceType::qa ? "qa" : "document"},
                                  {"byteSize", document.byteSize},
                                  {"addedAt", adminDate(document.addedAt)},
                                  {"chunkCount", document.chunkCount},
                                  {"embeddingModel", document.embeddingModel},
                                  {"projectId", document.projectId},
                                  {"project", name == names.end() ? std::string() : name->second}};
            if (sourceType == KBSourceType::document) {
                row["filename"] = document.filename;
            } else {
                row["question"] = document.filename;
                std::optional<std::string> text;
                try {
                    text = adminManager().store().qaChunkText(document.id);
                } catch (const std::exception&) {
                    text.reset();
                }
                if (text && !text->empty()) {
                    auto marker = text->find("\nA: ");
                    row["answer"] = marker == std::string::npos ? *text : text->substr(marker + 4);
                }
            }
            rows.push_back(std::move(row));
        }
        sendJSON(connection, 200, "OK", {{listKey, rows}});
    });
}

void APIServer::adminAddDocument(const Data& body, const ConnectionPtr& connection) {
    auto request = AdminDocumentRequest::decode(body);
    std::optional<Data> bytes;
    if (request) bytes = decodeLenientBase64(request->data);
    if (!request || !bytes || bytes->empty()) {
        sendJSON(connection, 400, "Bad Request", {{"error", AdminDocumentRequest::failureMessage}});
        return;
    }
    std::optional<VersionConflictChoice> choice;
    if (request->onDuplicateName) {
        const std::string& text = *request->onDuplicateName;
        if (text == "skip")
            choice = VersionConflictChoice::skip;
        else if (text == "replace")
            choice = VersionConflictChoice::replace;
        else if (text == "version")
            choice = VersionConflictChoice::version;
        else {
            sendJSON(connection, 422, "Unprocessable Entity",
                     {{"error", "\"onDuplicateName\" must be \"skip\", \"replace\" or \"version\"."}});
            return;
        }
    }
    LogManager::shared().log("API admin: indexing \"" + request->filename + "\" for the document store.",
                             LogLevel::info);
    adminTask(connection, [connection, request = *request, bytes = std::move(*bytes), choice](APIServer&) {
        auto projectId = resolveProject(request.project);
        if (!projectId) {
            sendJSON(connection, 404, "Not Found", {{"error", noStore}});
            return;
        }
        const auto& ingest = adminManager().importServices().ingestData;
        if (!ingest) throw std::runtime_error("Documents cannot be imported in this version.");
        auto [id, chunks, outcome] = ingest(request.filename, request.mimeType, std::string(bytes.begin(), bytes.end()),
                                            *projectId, choice, true);
        sendJSON(connection, 200, "OK",
                 {{"id", id}, {"chunks", chunks}, {"projectId", *projectId}, {"outcome", outcomeText(outcome)}});
        LogManager::shared().log("API admin: \"" + request.filename + "\" indexed.", LogLevel::success);
    });
}

void APIServer::adminAddQA(const Data& body, const ConnectionPtr& connection) {
    auto request = AdminQARequest::decode(body);
    if (!request || http::trimBlanks(request->question).empty() || http::trimBlanks(request->answer).empty()) {
        sendJSON(connection, 400, "Bad Request", {{"error", AdminQARequest::failureMessage}});
        return;
    }
    adminTask(connection, [connection, request = *request](APIServer&) {
        auto projectId = resolveProject(request.project);
        if (!projectId) {
            sendJSON(connection, 404, "Not Found", {{"error", noStore}});
            return;
        }
        auto& manager = adminManager();
        auto id = manager.addQA(request.question, request.answer, *projectId);
        if (!id) {
            sendJSON(connection, 500, "Internal Server Error",
                     {{"error", managerError(manager).value_or("Saving failed.")}});
            return;
        }
        sendJSON(connection, 200, "OK", {{"id", *id}, {"projectId", *projectId}});
    });
}

void APIServer::adminDelete(const std::string& id, const ConnectionPtr& connection) {
    adminTask(connection, [connection, id](APIServer&) {
        bool exists = false;
        for (const auto& document : database().listDocuments(std::nullopt, std::nullopt))
            exists = exists || document.id == id;
        if (!exists) {
            sendJSON(connection, 404, "Not Found", {{"error", "No entry with this id."}});
            return;
        }
        if (auto failure = adminManager().loescheDokumentJetzt(id, true)) {
            sendJSON(connection, 500, "Internal Server Error", {{"error", *failure}});
            return;
        }
        sendJSON(connection, 200, "OK", {{"deleted", id}});
    });
}

}  // namespace kelvane
