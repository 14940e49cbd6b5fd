// POST "/ask": one question answered from a store by the answer engine, with its cited
// sources, an optional photo or PDF, filters by tag and document, and a session whose
// answered turns are replayed from the request log.
#include "Kelvane/api/APIRequestBodies.h"
#include "Kelvane/api/APIServer.h"
#include "KelvaneCore/services/ModelReply.h"
#include "Kelvane/api/CaptureText.h"
#include "Kelvane/shelllib/DebugLog.h"
#include "KelvaneCore/answers/RAGEngine.h"
#include "KelvaneCore/drafts/DraftText.h"
#include "KelvaneCore/services/RequestContext.h"
#include "KelvaneCore/services/TextEnds.h"
#include "KelvaneCore/store/KnowledgeBaseStore.h"

#include <algorithm>
#include <cctype>
#include <unordered_map>

namespace kelvane {
namespace {

struct Refusal {
    int status;
    std::string reason;
    std::string message;
    APIServer::ExtraHeaders headers;
};

//! The answer of the error rule for a failure after the body check: a store not ready is
//! the request's, a model's failure answered as every model route answers it.
Refusal refusalFor(const std::exception& error) {
    if (auto refusal = APIServer::searchRefusal(error))
        return {refusal->status, refusal->reason, refusal->sentence, {}};
    auto failure = APIServer::modelFailureOf(error);
    return {failure.status, failure.reason, APIServer::errorText(error), std::move(failure.headers)};
}

bool isPDF(const std::string& type, const Data& bytes) {
    std::string lower = drafttext::lowercased(type);
    static constexpr std::string_view magic = "%PDF";
    return lower.find("pdf") != std::string::npos ||
           (bytes.size() >= magic.size() && std::equal(magic.begin(), magic.end(), bytes.begin()));
}

}  // namespace

nlohmann::json APIServer::askSourcesJSON(const std::vector<RAGSource>& sources) {
    nlohmann::json list = nlohmann::json::array();
    for (const auto& source : sources) {
        nlohmann::json object = {{"document", source.document}, {"docId", source.docId}};
        if (source.page) object["page"] = *source.page;
        if (source.type) object["type"] = *source.type;
        list.push_back(std::move(object));
    }
    return list;
}

void APIServer::handleAsk(const Data& body, const Headers& headers, const ConnectionPtr& connection) {
    auto request = AskRequest::decode(body);
    if (!request || trimmedWhiteSpace(request->question).empty()) {
        sendJSON(connection, 400, "Bad Request", {{"error", AskRequest::failureMessage}});
        return;
    }
    if (sendTooManyItems(connection, "tags", request->tags ? request->tags->size() : 0) ||
        sendTooManyItems(connection, "docIds", request->docIds ? request->docIds->size() : 0) ||
        sendTooManyItems(connection, "documents", request->documents ? request->documents->size() : 0) ||
        sendTooManyItems(connection, "history", request->history ? request->history->size() : 0))
        return;
    adminDetached(connection, [connection, headers, request = std::move(*request)](APIServer& server) mutable {
        // The row is finished after the answer went out: count the work until then, so a
        // shutdown waits for it.
        capture::Counted bookkeeping;
        auto env = APIRequestLog::environment();
        KnowledgeBaseStore& store = *env.store;
        std::optional<APIRequestLog::Entry> entry;
        try {
            auto projectId = resolveProject(request.project);
            if (!projectId) {
                sendJSON(connection, 404, "Not Found", {{"error", "No knowledge store with this id or name."}});
                return;
            }
            const std::string session = request.session ? trimmedWhiteSpace(*request.session) : "";

            std::vector<RAGEngine::HistoryTurn> history;
            if (request.history) {
                for (const auto& turn : *request.history) {
                    RAGEngine::HistoryTurn converted;
                    converted.role = turn.role == "assistant" ? ChatRole::assistant : ChatRole::user;
                    converted.text = turn.text;
                    history.push_back(std::move(converted));
                }
            } else if (!session.empty()) {
                try {
                    history = APIRequestLog::recordedHistory(*projectId, session);
                } catch (const std::exception&) {
                    history.clear();
                }
                if (!history.empty())
                    env.debugLog->append(
                        "API SESSION",
                        "/ask session " + session + ": " + std::to_string(history.size()) + " recorded turns replayed");
            }

            RAGEngine::AnswerRequest call;
            // The question moves on to the engine: a long one is held once.
            call.question = std::move(request.question);
            call.projectId = *projectId;
            call.readsEveryUnlockedVault = true;  // the owner asks; no answer is kept
            call.history = std::move(history);
            if (request.topK) call.topK = static_cast<int>(*request.topK);
            std::optional<Data> attachment = imageDataOf(request);
            OCRService::PageWork attachmentWork;
            // Text with nothing of the alphabet in it decodes to no bytes: no attachment.
            if (attachment && attachment->empty()) attachment.reset();
            call.imageMimeType = imageTypeOf(request, attachment);
            if (attachment && isPDF(call.imageMimeType, *attachment)) {
                call.attachmentName = "PDF";
                call.attachmentText = pdfText(*attachment, attachmentWork);
            } else if (attachment) {
                call.imageData = attachment;
            }

            if (request.tags && !request.tags->empty()) {
                // The first tag of the list under each name, found in one look-up a name.
                std::unordered_map<std::string, std::string> tagIds;
                for (const auto& tag : store.listTags()) tagIds.try_emplace(drafttext::caseFolded(tag.name), tag.id);
                std::set<std::string> ids;
                for (const auto& name : *request.tags) {
                    auto tag = tagIds.find(drafttext::caseFolded(name));
                    if (tag == tagIds.end()) {
                        sendJSON(connection, 404, "Not Found", {{"error", "No tag named \"" + name + "\"."}});
                        return;
                    }
                    ids.insert(tag->second);
                }
                call.tagFilterIds = std::move(ids);
            }
            std::set<std::string> documentIds;
            if (request.docIds) documentIds.insert(request.docIds->begin(), request.docIds->end());
            if (request.documents && !request.documents->empty()) {
                auto documents = store.listDocuments(*projectId, std::nullopt);
                // A whole name in one look-up; a part of one in the lower-cased names, made once.
                std::unordered_map<std::string, std::string> byName;
                std::vector<std::string> lowered;
                lowered.reserve(documents.size());
                for (const auto& document : documents) {
                    byName.try_emplace(drafttext::caseFolded(document.filename), document.id);
                    lowered.push_back(drafttext::lowercased(document.filename));
                }
                for (const auto& name : *request.documents) {
                    if (auto whole = byName.find(drafttext::caseFolded(name)); whole != byName.end()) {
                        documentIds.insert(whole->second);
                        continue;
                    }
                    const std::string part = drafttext::lowercased(name);
                    auto found = std::find_if(lowered.begin(), lowered.end(), [&](const std::string& filename) {
                        return filename.find(part) != std::string::npos;
                    });
                    if (found == lowered.end()) {
                        sendJSON(connection, 404, "Not Found",
                                 {{"error", "No document named \"" + name + "\" in this knowledge store."}});
                        return;
                    }
                    documentIds.insert(documents[static_cast<std::size_t>(found - lowered.begin())].id);
                }
            }
            if (!documentIds.empty()) call.docFilterIds = std::move(documentIds);

            entry = APIRequestLog::begin(*projectId, "/ask", session.empty() ? std::nullopt : std::optional(session),
                                         clientKennung(headers, *connection), call.question, std::nullopt);
            // The log keeps the question as sent; the engine's is trimmed where it lies, not copied.
            trimWhiteSpace(call.question);
            RequestContext context;
            context.stop = server.rohAblegen(entry, connection);
            if (entry && attachment)
                APIRequestLog::anhangSpeichern(*attachment, entry->id, entry->projectId, std::nullopt,
                                               call.imageMimeType);

            auto answer = RAGEngine::answer(call, RAGEngine::Environment{store, *env.settings, context});
            // Only a blank reply or one of only reasoning is no answer; a refusal is marked, one
            // cut off below.
            const auto given = ModelReply::freeAnswer(answer.text);
            nlohmann::json reply = {{"answer", given.text}, {"sources", askSourcesJSON(answer.sources)}};
            if (given.refusal) reply["refusal"] = true;
            // An answer the model broke off at its limit or its filter is marked, as the window marks it.
            if (answer.trace && ModelReply::isCutOff(answer.trace->model.stopReason)) reply["cutOff"] = true;
            // An attached PDF's pages past its budget were not read: the answer says which.
            addUnread(reply, attachmentWork.unread());
            if (request.trace.value_or(false))
                if (auto trace = traceObject(answer.trace)) reply["trace"] = *trace;
            sendJSON(connection, 200, "OK", reply);
            // The engine's question goes before the row is written: moved out, as assigning an
            // empty request would keep the room of its long texts.
            { const RAGEngine::AnswerRequest spent = std::move(call); }
            APIRequestLog::finish(entry, std::move(answer));
        } catch (const std::exception& error) {
            auto refusal = refusalFor(error);
            sendJSON(connection, refusal.status, refusal.reason, {{"error", refusal.message}}, refusal.headers);
            if (entry) APIRequestLog::finish(entry, refusal.status, refusal.message, std::nullopt, std::nullopt);
        }
    });
}

}  // namespace kelvane
