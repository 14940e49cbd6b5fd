// The form-row table, tried after all others: a document's rows and a store's CSV.
#include "Kelvane/api/APIServer.h"

#include "Kelvane/api/AdminText.h"
#include "Kelvane/sync/CloudSyncService.h"
#include "KelvaneCore/documents/Formularzeilen.h"
#include "KelvaneCore/extraction/Zahlenleser.h"
#include "KelvaneCore/services/Executors.h"
#include "KelvaneCore/store/KnowledgeBaseStore.h"

#include <algorithm>
#include <cmath>
#include <filesystem>

namespace kelvane {

// The table is built on the first call and shared by reference afterwards, so the handlers must
// keep no state of one request. They take the context by value and pass on just the id, the body
// where there is one, and the connection.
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
                       // The id is wrapped because adminRowsCSV takes an optional project
                       // reference, which it resolves itself; the route does not check it.
                       server.adminRowsCSV(std::optional<std::string>(context.params["id"]), context.connection);
                   }),
    };
    return routes;
}

namespace {

// A store that throws gives the same result as an unknown id, so the callers answer both through
// sendNoDocument and need no catch around this call.
std::optional<KnowledgeBaseStore::DocumentInfo> lookUp(const std::string& docId) {
    try {
        return APIRequestLog::environment().store->documentInfo(docId);
    } catch (const std::exception&) {
        return std::nullopt;
    }
}

// Turns a JSON value into the text a row keeps for it: null becomes an empty text, true becomes
// "1", 12.0 becomes "12" and 12.5 stays "12.5". Nothing is rejected here.
std::string cellText(const nlohmann::json& value) {
    // Must not go through dump(), which would put quotes around the text and escape characters in
    // it.
    if (value.is_string()) return value.get<std::string>();
    if (value.is_null()) return "";
    if (value.is_boolean()) return value.get<bool>() ? "1" : "0";
    if (value.is_number_integer() || value.is_number_unsigned()) return value.dump();
    if (value.is_number_float()) {
        double d = value.get<double>();
        // dump() would write a whole float as "3.0"; the cast gives "3", and -0.0 gives "0". The
        // bound keeps the value well inside the 64-bit range and below 2^53, where a double still
        // holds each whole number exactly. Larger values and fractions go to dump().
        if (std::isfinite(d) && std::trunc(d) == d && std::fabs(d) < 1e15)
            return std::to_string(static_cast<std::int64_t>(d));
        return value.dump();
    }
    // Lists and nested objects end up here and are kept as compact JSON text, such as [1,2].
    return value.dump();
}

}  // namespace

// The key computedField is written even when there is none, as null. rowFromJSON takes null for
// absent, so a row that was read can be sent back unchanged.
nlohmann::json APIServer::rowJSON(const KBDocumentRow& row) {
    return {{"values", row.values},
            {"checkFailed", row.checkFailed},
            {"computedField", row.computedField ? nlohmann::json(*row.computedField) : nlohmann::json(nullptr)}};
}

// Lenient by design of its checks: a missing key or one of the wrong type leaves the field at its
// default, and unknown keys are dropped without an error. The caller must have made sure that the
// item is an object.
KBDocumentRow APIServer::rowFromJSON(const nlohmann::json& object) {
    KBDocumentRow row;
    if (auto values = object.find("values"); values != object.end() && values->is_object())
        for (const auto& [name, value] : values->items()) row.values[name] = cellText(value);
    // Needs a real boolean; 1 or "true" leaves the default.
    if (auto flag = object.find("checkFailed"); flag != object.end() && flag->is_boolean())
        row.checkFailed = flag->get<bool>();
    if (auto field = object.find("computedField"); field != object.end() && field->is_string())
        row.computedField = field->get<std::string>();
    return row;
}

namespace {

nlohmann::json rowsObject(const std::vector<KBDocumentRow>& rows) {
    // Starting from array() makes a document without rows answer with an empty list; a
    // default-constructed value would be sent as null.
    nlohmann::json list = nlohmann::json::array();
    for (const auto& row : rows) list.push_back(APIServer::rowJSON(row));
    return {{"rows", list}};
}

}  // namespace

void APIServer::adminGetRows(const std::string& docId, const ConnectionPtr& connection) {
    // The work runs after this method has returned, so the lambda holds copies of the id and the
    // connection. It does not capture this, hence it can call static members and free functions
    // but touch no server state.
    ThreadPool::shared().postOwners([weak = weak_from_this(), docId, connection] {
        // Only a look: a lock here could be the last owner, whose queue waits for this connection.
        if (weak.expired()) return;
        // Asked before the rows are read, so that an unknown id gets a 404 and not an empty list.
        if (!lookUp(docId)) return sendNoDocument(connection, docId);
        std::vector<KBDocumentRow> rows;
        try {
            rows = APIRequestLog::environment().store->rows(docId);
        } catch (const std::exception& e) {
            // No rows is an answer of its own; an unreadable table is not that.
            sendJSON(connection, 500, "Internal Server Error",
                     {{"error", admintext::failureSentence("The rows could not be read: ", e.what())}});
            return;
        }
        sendJSON(connection, 200, "OK", rowsObject(rows));
    });
}

void APIServer::adminSetRows(const std::string& docId, const Data& body, const ConnectionPtr& connection) {
    ThreadPool::shared().postOwners([weak = weak_from_this(), docId, body, connection] {
        // Only a look: a lock here could be the last owner, whose queue waits for this connection.
        if (weak.expired()) return;
        auto info = lookUp(docId);
        if (!info) return sendNoDocument(connection, docId);
        // A Q&A entry is no document: it has no form rows, as it has no note.
        if (auto entry = document(docId); entry && entry->sourceType == KBSourceType::qa)
            return sendJSON(connection, 404, "Not Found", {{"error", "No document with this id."}});
        // An empty body skips the parser and falls through to the 400 below, as does a body that
        // is no JSON object.
        auto object = body.empty() ? std::nullopt : decodeJSONObject(body);
        // Points into object, which must stay alive and unchanged until the rows have been
        // converted.
        const nlohmann::json* list = nullptr;
        if (object)
            if (auto it = object->find("rows"); it != object->end() && it->is_array()) list = &*it;
        bool fits = list != nullptr;
        // One item that is no object refuses the whole request before anything is stored. An empty
        // list passes and reaches setRows with no rows.
        if (fits)
            for (const auto& item : *list) fits = fits && item.is_object();
        if (!fits) {
            sendJSON(connection, 400, "Bad Request", {{"error", "Body must be JSON with a \"rows\" list."}});
            return;
        }
        // Comes after the shape check because list is null until then. The helper has already
        // answered when it returns true.
        if (sendTooManyItems(connection, "rows", list->size())) return;
        std::vector<KBDocumentRow> rows;
        for (const auto& item : *list) rows.push_back(rowFromJSON(item));
        try {
            // The project comes from the stored document, not from the request. The sync notice
            // below follows only once this call has succeeded.
            APIRequestLog::environment().store->setRows(docId, info->projectId, rows);
        } catch (const std::exception& e) {
            sendFailure(connection, admintext::failureSentence("The rows could not be saved: ", e.what()));
            return;
        }
        const std::string projectId = info->projectId;
        try {
            MainExecutor::shared().call(
                [docId, projectId] { CloudSyncService::shared().documentChanged(docId, projectId); });
        } catch (const std::exception&) {
            // A stopped main executor reports nothing; the rows are stored all the same.
        }
        // Sends the rows as converted, not as received: a value sent as 12.0 comes back as "12",
        // and unknown keys are gone.
        sendJSON(connection, 200, "OK", rowsObject(rows));
    });
}

void APIServer::adminRowsCSV(const std::optional<std::string>& projectReference, const ConnectionPtr& connection) {
    ThreadPool::shared().postOwners([weak = weak_from_this(), projectReference, connection] {
        // Only a look: a lock here could be the last owner, whose queue waits for this connection.
        if (weak.expired()) return;
        std::optional<std::string> projectId;
        try {
            projectId = resolveOpenProject(projectReference);
        } catch (const std::exception& error) {
            // A locked vault's table is unread, not empty.
            if (auto refusal = fileRefusal(error)) {
                sendJSON(connection, refusal->status, refusal->reason, {{"error", refusal->sentence}});
                return;
            }
        }
        // Also reached when resolving threw an error that fileRefusal does not turn into an
        // answer.
        if (!projectId) {
            sendJSON(connection, 404, "Not Found", {{"error", "No project with this id or name."}});
            return;
        }
        auto& store = *APIRequestLog::environment().store;
        std::map<std::string, std::vector<KBDocumentRow>> rows;
        std::vector<KBDocument> documents;
        try {
            rows = store.rowsByDocument(*projectId);
            documents = store.listDocuments(*projectId, std::nullopt);
        } catch (const std::exception& e) {
            // An empty table would pass for a store without rows.
            sendJSON(connection, 500, "Internal Server Error",
                     {{"error", admintext::failureSentence("The rows could not be read: ", e.what())}});
            return;
        }
        // Drops documents without an entry in the map, so the lookup by id further down finds an
        // existing key and inserts none.
        std::erase_if(documents, [&](const KBDocument& d) { return !rows.count(d.id); });
        // Oldest first; documents with an equal addedAt keep the order listDocuments gave them.
        std::stable_sort(documents.begin(), documents.end(),
                         [](const KBDocument& a, const KBDocument& b) { return a.addedAt < b.addedAt; });
        // The trailing underscore is needed because export is a C++ keyword.
        std::vector<Formularzeilen::Dokument> export_;
        // Each document goes by its file name without folder and last extension: "a/form.v2.pdf"
        // becomes "form.v2".
        for (const auto& d : documents)
            export_.push_back({std::filesystem::path(d.filename).stem().string(), d.addedAt, d.kind, rows[d.id]});
        const std::string text = Formularzeilen::csv(export_, Zahlenleser::currentRegion(), std::nullopt);
        sendData(connection, 200, "OK", "text/csv; charset=utf-8", "rows.csv", Data(text.begin(), text.end()));
    });
}

}  // namespace kelvane
