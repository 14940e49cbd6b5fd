// POST "/clip": a text, with its title and page address, stored as a Markdown document
// in a store and indexed like an imported file.
#include "Kelvane/api/APIRequestBodies.h"
#include "Kelvane/api/APIServer.h"
#include "Kelvane/api/AdminText.h"
#include "Kelvane/knowledge/KnowledgeBaseManager.h"
#include "KelvaneCore/services/GivenName.h"
#include "KelvaneCore/drafts/DraftText.h"
#include "KelvaneCore/services/TextEnds.h"

#include <mutex>
#include <set>
#include <utility>

namespace kelvane {
namespace {

// The names untitled clips are being imported under, by store: until the import has added its
// row the store does not know the name, and a clip sent alongside would take it too.
std::mutex clipNamesMutex;
std::set<std::pair<std::string, std::string>> clipNamesInUse;

struct ClipName {
    std::pair<std::string, std::string> held;
    ~ClipName() {
        if (held.second.empty()) return;
        std::lock_guard lock(clipNamesMutex);
        clipNamesInUse.erase(held);
    }
    bool take(const std::string& projectId, const std::string& name) {
        std::lock_guard lock(clipNamesMutex);
        if (!clipNamesInUse.emplace(projectId, name).second) return false;
        held = {projectId, name};
        return true;
    }
    void release() {
        {
            std::lock_guard lock(clipNamesMutex);
            clipNamesInUse.erase(held);
        }
        held = {};
    }
};

}  // namespace

std::string APIServer::clipFilename(const std::string& title) {
    std::string name = title;
    for (char& c : name)
        if (c == '/' || c == ':') c = '-';
    return drafttext::prefix(name, 120) + ".md";
}

void APIServer::handleClip(const Data& body, const Headers& headers, const ConnectionPtr& connection) {
    auto request = ClipRequest::decode(body);
    if (!request || trimmedWhiteSpace(request->text).empty()) {
        protokolliere(connection, "/clip", protokollFrageUnlesbar(body, {"text"}), headers, std::nullopt, std::nullopt,
                      std::nullopt);
        sendJSON(connection, 400, "Bad Request", {{"error", ClipRequest::failureMessage}});
        return;
    }
    adminDetached(connection, [connection, headers, request = std::move(*request)](APIServer& server) {
        std::string question = request.url     ? *request.url
                               : request.title ? *request.title
                                               : protokollFrage(request.text);
        std::optional<std::string> logStore;
        try {
            logStore = resolveProject(request.project);
        } catch (const std::exception&) {
            logStore.reset();
        }
        server.protokolliere(connection, "/clip", question, headers, logStore, std::nullopt, std::nullopt);
        try {
            auto projectId = resolveProject(request.project);
            if (!projectId) {
                sendJSON(connection, 404, "Not Found", {{"error", "No knowledge store with this id or name."}});
                return;
            }
            // A blank title is none: the clip is untitled.
            std::string title =
                request.title && !givenname::isBlank(*request.title) ? trimmedWhiteSpace(*request.title) : "";
            const bool untitled = title.empty();
            if (untitled) title = "Web Clip";
            // The title names the document: it is judged as every name is.
            if (const auto verdict = givenname::judge(title, "title", givenname::NameKind::question);
                verdict.refused()) {
                sendJSON(connection, verdict.status, "Bad Request", {{"error", verdict.refusal}});
                return;
            }
            std::string content = "# " + title + "\n\n";
            if (request.url && !request.url->empty()) content += "Source: " + *request.url + "\n\n";
            content += request.text;
            auto& manager = adminManager();
            // An installed import service wins; otherwise the manager imports the bytes itself.
            const auto& ingest = manager.importServices().ingestData;
            std::string filename = clipFilename(title);
            // A clip's name is its own while it is free or held by an earlier clip of the same
            // title, which it replaces. A title the name does not keep whole ("a/b" and "a-b",
            // or alike in its first characters) is no claim on a name another title's clip or
            // another document holds, nor is an untitled clip: each gets the next name free in
            // the store and not held by a clip being imported. Held first, then looked up: a
            // clip that let the name go has its row in the store by then.
            // A clip's text begins with its title as a heading, in older stores too.
            const auto clippedUnder = [&](const KBDocument& document) {
                if (untitled) return false;
                const auto sections = manager.store().allChunks(document.id);
                return !sections.empty() && sections.front().text.starts_with("# " + title + "\n");
            };
            ClipName held;
            const auto free = givenname::nextFree(filename, [&](const std::string& candidate) {
                if (!held.take(*projectId, candidate)) return true;
                const auto holder = manager.store().nameCollision(*projectId, candidate, std::nullopt);
                if (!holder || clippedUnder(*holder)) return false;
                held.release();
                return true;
            });
            if (!free) {
                sendJSON(connection, 409, "Conflict", {{"error", KnowledgeBaseManager::NameTaken(filename).what()}});
                return;
            }
            filename = *free;
            auto [id, chunks, outcome] =
                ingest ? ingest(filename, "text/markdown", content, *projectId, std::nullopt, true)
                       : manager.ingestData(filename, "text/markdown", content, *projectId, std::nullopt, true);
            sendJSON(connection, 200, "OK",
                     {{"stored", true},
                      {"docId", id},
                      {"chunks", chunks},
                      {"outcome", admintext::ingestOutcomeText(outcome)}});
        } catch (const std::exception& error) {
            // A store that cannot take the clip now is answered as it is for an upload.
            if (auto refusal = fileRefusal(error)) {
                sendJSON(connection, refusal->status, refusal->reason, {{"error", refusal->sentence}});
                return;
            }
            sendFailure(connection, errorText(error));
        }
    });
}

}  // namespace kelvane
