// The store-settings table: store detail, notes, versions, smart searches and statistics;
// the two settings routes have their handlers in APIServerAdminSettings.cpp.
#include "Kelvane/api/APIServer.h"
#include "Kelvane/api/AdminText.h"

#include "Kelvane/api/APIRequestLog.h"
#include "Kelvane/api/HTTPText.h"
#include "Kelvane/knowledge/KnowledgeBaseManager.h"
#include "Kelvane/sync/CloudSyncService.h"
#include "KelvaneCore/services/Executors.h"
#include "KelvaneCore/services/GivenName.h"
#include "KelvaneCore/services/TextEnds.h"
#include "KelvaneCore/store/KnowledgeBaseStore.h"

namespace kelvane {
namespace {

// A body whose "text" is empty, used by the DELETE note route. adminSetNote refuses an empty body,
// so the route has to hand it a real JSON object.
const Data emptyNote = {'{', '"', 't', 'e', 'x', 't', '"', ':', '"', '"', '}'};

constexpr std::string_view noStore = "No knowledge store with this id or name.";
constexpr std::string_view noSmartSearch = "No smart folder with this id.";

// Dereferences the store held by the request log's environment without a check, so that pointer
// must be set before any handler here runs.
KnowledgeBaseStore& database() {
    return *APIRequestLog::environment().store;
}

// Callers pass lambdas that capture their locals by reference. That holds only as long as call()
// returns after the work has finished; a queued call would leave those references dangling.
template <typename F>
void onMain(F work) {
    MainExecutor::shared().call(std::move(work));
}

// Fetches the notes of the document's whole store and picks one by document id. A document without
// an entry gives an empty string, so callers cannot tell "no note" from an empty one.
std::string noteOf(const KBDocument& document) {
    auto notes = database().notesByDocument(document.projectId);
    auto it = notes.find(document.id);
    return it == notes.end() ? std::string() : it->second;
}

//! A text member trimmed; none when absent, not a text or blank.
std::optional<std::string> acceptedText(const nlohmann::json& object, const char* key) {
    auto it = object.find(key);
    if (it == object.end() || !it->is_string()) return std::nullopt;
    // get_ref throws on a value of another type, so the is_string test above has to come first.
    const auto& text = it->get_ref<const std::string&>();
    if (givenname::isBlank(text)) return std::nullopt;
    return trimmedWhiteSpace(text);
}

// The routes carry only the smart search's id, not its store, so each store's list is walked until
// the id matches. The cost grows with the number of stores and their smart searches.
std::optional<KBSmartSearch> smartSearch(const std::string& id) {
    auto& store = database();
    for (const auto& project : store.listProjects())
        for (auto& search : store.listSmartSearches(project.id))
            if (search.id == id) return std::move(search);
    return std::nullopt;
}

// The one JSON shape shared by the list, create and update answers. The name passes through
// shownForm, so it may differ from the stored text.
nlohmann::json smartSearchJSON(const KBSmartSearch& search) {
    nlohmann::json object = {{"id", search.id},
                             {"projectId", search.projectId},
                             {"name", givenname::shownForm(search.name, givenname::NameKind::smartFolder)},
                             {"query", search.query},
                             {"createdAt", APIServer::adminDate(search.createdAt)}};
    // Without a colour the member is left out rather than sent as null, so clients must accept its
    // absence.
    if (search.colorHex) object["colorHex"] = *search.colorHex;
    return object;
}

}  // namespace

// Built once, on the first call, and handed out by reference afterwards. Each entry ties a method
// and a path pattern to a lambda that unpacks the context and calls one handler. The keys read
// from params must match the names after the colons in the pattern, such as "versionId" for
// ":versionId".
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
                       // Deleting is setting a blank text, so the answer has the same form as the
                       // POST route's, with "docId" and "note".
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

// ---- Notes ----

void APIServer::adminGetNote(const std::string& docId, const ConnectionPtr& connection) {
    // The parameters are references, so the lambda copies the connection and the id and does not
    // depend on how long the caller's values live.
    adminTask(connection, [connection, docId](APIServer&) {
        auto record = document(docId);
        if (!record) {
            sendNoDocument(connection, docId);
            return;
        }
        sendJSON(connection, 200, "OK", {{"docId", record->id}, {"note", noteOf(*record)}});
    });
}

// The body is checked and the text judged before the task is made; the document is looked up only
// inside it. A bad body therefore gets its 400 even when the document id is unknown.
void APIServer::adminSetNote(const std::string& docId, const Data& body, const ConnectionPtr& connection) {
    auto object = decodeJSONObject(body);
    // The order matters: object is dereferenced only once it is known to hold a value, and "text"
    // is known to exist before [] reads it, since [] on a mutable JSON object would add a missing
    // member. A body of {"text": 5} ends here with 400.
    if (body.empty() || !object || !object->contains("text") || !(*object)["text"].is_string()) {
        sendJSON(connection, 400, "Bad Request", {{"error", "Body must be JSON with \"text\"."}});
        return;
    }
    // A blank note removes the note; another one is judged as every text is.
    if (const auto& text = (*object)["text"].get_ref<const std::string&>(); !givenname::isBlank(text))
        if (sendRefusal(connection, judgeName(text, "text", givenname::NameKind::note))) return;
    // The text is copied into the task because object is local to this call.
    adminTask(connection, [connection, docId, text = (*object)["text"].get<std::string>()](APIServer&) {
        auto record = document(docId);
        if (!record) {
            sendNoDocument(connection, docId);
            return;
        }
        // A returned value means the write failed; an empty result means the note was set.
        if (const auto failure = adminManager().setNoteNow(*record, text)) {
            sendFailure(connection, admintext::noteFailure(*failure));
            return;
        }
        // The note is read back from the store rather than echoed, so the caller sees what is
        // stored now. After a removal this is an empty string.
        sendJSON(connection, 200, "OK", {{"docId", record->id}, {"note", noteOf(*record)}});
    });
}

// ---- Smart searches ----

void APIServer::adminListSmartSearches(const std::optional<std::string>& projectReference,
                                       const ConnectionPtr& connection) {
    adminTask(connection, [connection, projectReference](APIServer&) {
        auto projectId = resolveOpenProject(projectReference);
        if (!projectId) {
            sendJSON(connection, 404, "Not Found", {{"error", noStore}});
            return;
        }
        nlohmann::json list = nlohmann::json::array();
        for (const auto& search : database().listSmartSearches(*projectId)) list.push_back(smartSearchJSON(search));
        // The resolved id goes out with the list, so a caller sees which store its reference led
        // to.
        sendJSON(connection, 200, "OK", {{"smartSearches", list}, {"projectId", *projectId}});
    });
}

// A refused name is answered first, even if the query is missing too. Unreadable JSON, a missing
// or non-text name and a blank query all leave an optional empty and share the one 400 below.
void APIServer::adminCreateSmartSearch(const Data& body, const ConnectionPtr& connection) {
    auto object = decodeJSONObject(body);
    std::optional<std::string> query;
    std::optional<givenname::Name> name;
    if (object) {
        if (auto it = object->find("name"); it != object->end() && it->is_string()) {
            const auto verdict = judgeName(it->get_ref<const std::string&>(), "name", givenname::NameKind::smartFolder);
            if (sendRefusal(connection, verdict)) return;
            name = verdict.checked;
        }
        query = acceptedText(*object, "query");
    }
    // A name given as text was judged above; what is left is a body without one or a query.
    if (!name || !query) {
        sendJSON(connection, 400, "Bad Request", {{"error", "Body must be JSON with \"name\" and \"query\"."}});
        return;
    }
    // Both optionals are filled only from object, so past the check above it holds a value and can
    // be dereferenced. Here a "project" or "colorHex" that is not text counts as not given.
    std::optional<std::string> project, colorHex;
    if (auto it = object->find("project"); it != object->end() && it->is_string()) project = it->get<std::string>();
    if (auto it = object->find("colorHex"); it != object->end() && it->is_string()) colorHex = it->get<std::string>();
    // Everything the task uses is captured by copy, since the locals and the parameter references
    // end with this call.
    adminTask(connection, [=](APIServer&) {
        auto projectId = resolveProject(project);
        if (!projectId) {
            sendJSON(connection, 404, "Not Found", {{"error", noStore}});
            return;
        }
        // Filled by position, so the values must follow the member order of KBSmartSearch. The id
        // is new on each request; no existing smart search with the same name or query is looked
        // for.
        KBSmartSearch search{KnowledgeBaseStore::makeUUID(),     *projectId, name->text(), *query,
                             APIRequestLog::environment().now(), colorHex};
        // The write comes first, then the manager's refresh, then the notice to cloud sync, so
        // both follow a record that is already stored. The judged name is passed beside the
        // record, whose own name holds the same text.
        database().upsertSmartSearch(search, *name);
        auto& manager = adminManager();
        manager.refreshNow();
        onMain([&] { manager.cloudSync().smartSearchChanged(search.id, search.projectId, false); });
        sendJSON(connection, 200, "OK", smartSearchJSON(search));
    });
}

// A partial update: members left out keep their stored values. For example, {"colorHex": null}
// clears the colour and leaves name and query as they were.
void APIServer::adminUpdateSmartSearch(const std::string& id, const Data& body, const ConnectionPtr& connection) {
    auto object = decodeJSONObject(body);
    // An empty object is refused because it would change nothing.
    if (!object || object->empty()) {
        sendJSON(connection, 400, "Bad Request", {{"error", "Body must be a JSON object with at least one field."}});
        return;
    }
    // A blank name or a colour of the wrong kind is refused, not skipped or taken for "none".
    using admintext::MemberKind;
    // Kinds are checked before any value is used. "colorHex" alone may be null, which is how a
    // client asks for the colour to be removed.
    if (auto message = admintext::memberTypeRefusal(
            *object, {{"name", MemberKind::text}, {"query", MemberKind::text}, {"colorHex", MemberKind::textOrNull}})) {
        sendJSON(connection, 400, "Bad Request", {{"error", *message}});
        return;
    }
    std::optional<givenname::Name> newName;
    if (auto it = object->find("name"); it != object->end() && it->is_string()) {
        const auto verdict = judgeName(it->get_ref<const std::string&>(), "name", givenname::NameKind::smartFolder);
        if (sendRefusal(connection, verdict)) return;
        newName = verdict.checked;
    }
    // object is moved into the task, so nothing after this point may use the local one; the name
    // was judged before for that reason.
    adminTask(connection, [connection, id, object = std::move(*object), newName](APIServer&) {
        auto search = smartSearch(id);
        if (!search) {
            sendJSON(connection, 404, "Not Found", {{"error", noSmartSearch}});
            return;
        }
        // The upsert needs a checked Name, not plain text. Without a new one, the stored name is
        // fetched in that form, and if there is none the request ends in the same 404 as an
        // unknown id.
        const auto name = newName ? newName : database().storedSmartSearchName(id, search->projectId);
        if (!name) {
            sendJSON(connection, 404, "Not Found", {{"error", noSmartSearch}});
            return;
        }
        search->name = name->text();
        // A blank query does not clear the stored one: "   " leaves it unchanged, while " tax "
        // replaces it with "tax".
        if (auto query = acceptedText(object, "query")) search->query = *query;
        // Three cases: an absent member keeps the colour, text replaces it exactly as given, and
        // null clears it.
        if (auto it = object.find("colorHex"); it != object.end())
            search->colorHex = it->is_string() ? std::optional<std::string>(it->get<std::string>()) : std::nullopt;
        // The record was loaded from the store, so its id, store and creation date stay the same
        // and the existing entry is updated. Refresh and sync notice follow in the same order as
        // on creation.
        database().upsertSmartSearch(*search, *name);
        auto& manager = adminManager();
        manager.refreshNow();
        onMain([&] { manager.cloudSync().smartSearchChanged(search->id, search->projectId, false); });
        sendJSON(connection, 200, "OK", smartSearchJSON(*search));
    });
}

// Unlike create and update, this leaves the removal to the manager and makes no refresh or sync
// call of its own. The full record is looked up first because the manager takes it rather than an
// id.
void APIServer::adminDeleteSmartSearch(const std::string& id, const ConnectionPtr& connection) {
    adminTask(connection, [connection, id](APIServer&) {
        auto search = smartSearch(id);
        if (!search) {
            sendJSON(connection, 404, "Not Found", {{"error", noSmartSearch}});
            return;
        }
        if (auto failure = adminManager().deleteSmartSearchNow(*search)) {
            sendFailure(connection, *failure);
            return;
        }
        sendJSON(connection, 200, "OK", {{"deleted", search->id}});
    });
}

// ---- Store detail and statistics ----

void APIServer::adminProjectDetail(const std::string& id, const ConnectionPtr& connection) {
    adminTask(connection, [connection, id](APIServer&) {
        auto& store = database();
        auto projectId = resolveProject(id);
        std::optional<KBProject> project;
        // A reference that does not resolve and an id without a record both leave project empty
        // and get the same 404.
        if (projectId) project = store.project(*projectId);
        if (!project) {
            sendJSON(connection, 404, "Not Found", {{"error", noStore}});
            return;
        }
        auto object = projectJSON(*project);
        // A locked vault's rows cannot be read: its counts are unknown, not 0.
        const bool locked = project->isVault && store.isVaultLocked(project->id);
        object["locked"] = locked;
        if (locked) {
            // The keys here must match those filled in the other branch, so that an answer has the
            // same members whether the store is locked or open. nullptr becomes JSON null.
            for (const char* key : {"documents", "qaPairs", "chats", "folders"}) object[key] = nullptr;
        } else {
            object["documents"] = store.countDocuments(project->id, KBSourceType::document);
            object["qaPairs"] = store.countDocuments(project->id, KBSourceType::qa);
            object["chats"] = store.listSessions(project->id).size();
            object["folders"] = store.listFolders(project->id).size();
        }
        // Not the opposite of "locked": a store that is no vault has both false. It is true only
        // for a vault whose key the environment holds at this moment.
        object["vaultUnlocked"] = project->isVault && APIRequestLog::environment().vaultKey(project->id).has_value();
        sendJSON(connection, 200, "OK", object);
    });
}

void APIServer::adminStatistics(const ConnectionPtr& connection) {
    adminTask(connection, [connection](APIServer&) {
        auto statistics = database().statistics();
        // Fetched once and used both for the rows and for nameLockedVaults, so the two parts of
        // the answer agree on which vaults are locked.
        const auto locked = lockedVaultIds();
        nlohmann::json perProject = nlohmann::json::array();
        for (const auto& project : statistics.perProject) {
            nlohmann::json row = {{"id", project.id},
                                  {"name", givenname::shownForm(project.name, givenname::NameKind::store)},
                                  {"documents", project.documents},
                                  {"qaPairs", project.qaPairs},
                                  {"chunks", project.chunks},
                                  {"chats", project.chats}};
            // The totals are of the open stores; a locked vault's own counts are unknown.
            if (std::find(locked.begin(), locked.end(), project.id) != locked.end()) {
                // Overwrites the figures put in the row just above, so this list must name every
                // count member of the row; one left out would show a number for a locked vault.
                for (const char* key : {"documents", "qaPairs", "chunks", "chats"}) row[key] = nullptr;
                // Set only on locked rows. An open store's row has no "locked" member, unlike the
                // store detail, which always carries it.
                row["locked"] = true;
            }
            perProject.push_back(std::move(row));
        }
        // The totals are taken as the store reports them, not summed from the rows, so nulls in
        // locked rows do not affect them.
        nlohmann::json answer = {{"documents", statistics.totalDocuments},
                                 {"qaPairs", statistics.totalQAPairs},
                                 {"chunks", statistics.totalChunks},
                                 {"textCharacters", statistics.totalTextCharacters},
                                 {"chats", statistics.totalSessions},
                                 {"messages", statistics.totalMessages},
                                 {"databaseBytes", statistics.databaseBytes},
                                 {"embeddingDimensions", statistics.embeddingDimensions},
                                 {"perProject", perProject}};
        // Works on the finished answer, so it has to come after the object is built and before it
        // is sent.
        nameLockedVaults(answer, locked);
        sendJSON(connection, 200, "OK", answer);
    });
}

}  // namespace kelvane
