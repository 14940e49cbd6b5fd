// What every admin handler plugs into: the tables in match order, the start of a handler
// body on the pool, the JSON object of a body, look-ups by id and the file download.
// Handlers run on the pool, never on the server's queue, except those that only read
// settings; the frame keeps no state of a request.
#include "Kelvane/api/APIServer.h"
#include "KelvaneCore/services/CoreJSON.h"

#include "Kelvane/api/APIRequestLog.h"
#include "Kelvane/api/APIWorkLane.h"
#include "Kelvane/api/AdminText.h"
#include "Kelvane/api/HTTPText.h"
#include "Kelvane/knowledge/KnowledgeBaseManager.h"
#include "Kelvane/localmodels/MLXClientError.h"
#include "KelvaneCore/answers/RAGEngine.h"
#include "KelvaneCore/extraction/OCRError.h"
#include "KelvaneCore/extraction/ZipContainer.h"
#include "KelvaneCore/services/Executors.h"
#include "KelvaneCore/services/GivenName.h"
#include "KelvaneCore/services/SettingsWriteFailure.h"
#include "KelvaneCore/storeerrors/KBStoreError.h"
#include "KelvaneCore/store/KnowledgeBaseStore.h"
#include "platform/http/HttpClient.h"
#include "platform/system/SystemInfo.h"

#include <atomic>
#include <cerrno>
#include <system_error>
#include <ctime>

namespace kelvane {
namespace {

std::atomic<KnowledgeBaseManager*> installedManager{nullptr};

std::vector<APIServer::AdminRoute> joined(const std::vector<const std::vector<APIServer::AdminRoute>*>& tables) {
    std::vector<APIServer::AdminRoute> all;
    for (const auto* table : tables) all.insert(all.end(), table->begin(), table->end());
    return all;
}

}  // namespace

const std::vector<APIServer::AdminRoute>& APIServer::adminRoutes() {
    static const std::vector<AdminRoute> routes =
        joined({&adminOwnRoutes(), &adminDocumentRoutes(), &adminFolderRoutes(), &adminChatRoutes(),
                &adminProjectSettingsRoutes(), &adminDocumentTypeRoutes()});
    return routes;
}

APIServer::AdminRoute APIServer::adminRoute(std::string method, std::string_view pattern,
                                            std::function<void(APIServer& server, AdminContext context)> run) {
    AdminRoute route{std::move(method), {}, std::move(run)};
    for (auto piece : http::splitDroppingEmpty(pattern, '/')) route.pattern.emplace_back(piece);
    return route;
}

namespace {

// Runs `body` on the pool, on the owner's lane when `owner`: however long API-key work holds
// the other workers (chats waiting on a slow model), the admin key's requests have workers
// of their own. Other work goes through the API's lane, where work that waits long for a
// worker gets a stand-in, so a short request is answered beside long ones.
void detached(std::weak_ptr<APIServer> weak, const APIServer::ConnectionPtr& connection,
              std::function<void(APIServer& server)> body, bool owner) {
    auto task = [weak, connection = APIServer::ConnectionPtr(connection), body = std::move(body)]() mutable {
        auto server = weak.lock();
        // Declared after the server, so they go first: this may be the server's last
        // owner, and its queue waits for every connection to be let go.
        auto held = std::move(connection);
        auto run = std::move(body);
        if (!server) {
            held->cancel();
            return;
        }
        run(*server);
    };
    if (owner)
        ThreadPool::shared().postOwners(std::move(task));
    else
        APIWorkLane::shared().post(std::move(task));
}

}  // namespace

void APIServer::adminDetached(const ConnectionPtr& connection, std::function<void(APIServer& server)> body) {
    detached(weak_from_this(), connection, std::move(body), false);
}

void APIServer::adminTask(const ConnectionPtr& connection, std::function<void(APIServer& server)> body) {
    detached(
        weak_from_this(), connection,
        [connection, body = std::move(body)](APIServer& server) {
            try {
                body(server);
            } catch (const std::exception& error) {
                if (auto refusal = fileRefusal(error)) {
                    sendJSON(connection, refusal->status, refusal->reason, {{"error", refusal->sentence}});
                    return;
                }
                // A store that cannot be searched as asked is the request's, as on /ask.
                if (auto refusal = searchRefusal(error)) {
                    sendJSON(connection, refusal->status, refusal->reason, {{"error", refusal->sentence}});
                    return;
                }
                // A sentence that names a full disk as its reason is 507, as every route's is.
                sendFailure(connection, errorText(error));
            }
        },
        true);
}

namespace {
std::atomic<int> runningImports{0};
}  // namespace

APIServer::ImportTurn::ImportTurn() {
    ++runningImports;
}

APIServer::ImportTurn::~ImportTurn() {
    if (--runningImports != 0) return;
    // One document's sections are written in one transaction, so the write-ahead log grows
    // to the size of the largest import and keeps that size when it is reused. A full
    // checkpoint that empties it (each commit was already synced) brings it back to nothing.
    try {
        adminManager().store().beimBeenden();
    } catch (...) {
    }
    platform::SystemInfo::returnFreedMemory();
}

int APIServer::ImportTurn::running() {
    return runningImports.load();
}

std::optional<APIServer::FileRefusal> APIServer::fileRefusal(const std::exception& error) {
    if (dynamic_cast<const ZipContainer::SizeCapExceeded*>(&error))
        return FileRefusal{413, "Payload Too Large", error.what()};
    // A PDF whose pages cannot be laid out again (a page tree that holds itself) is the file's fault.
    if (const auto* ocr = dynamic_cast<const OCRError*>(&error); ocr && ocr->kind() == OCRError::Case::pdfContextFailed)
        return FileRefusal{422, "Unprocessable Entity", ocr->what()};
    // A full disk is the computer's state, not the request's fault nor ours: the client may
    // try again once there is room.
    if (const auto* system = dynamic_cast<const std::system_error*>(&error);
        system && (system->code() == std::errc::no_space_on_device ||
                   system->code() == std::error_code(EDQUOT, std::generic_category()).default_error_condition()))
        return FileRefusal{507, "Insufficient Storage", "The disk is full."};
    // An original not kept is answered by why, with its sentence naming the file.
    if (const auto* kept = dynamic_cast<const OriginalNotKept*>(&error)) {
        switch (kept->kind()) {
            case OriginalNotKept::Kind::noSpace: return FileRefusal{507, "Insufficient Storage", kept->what()};
            case OriginalNotKept::Kind::nameTooLong: return FileRefusal{422, "Unprocessable Entity", kept->what()};
            case OriginalNotKept::Kind::refused: return std::nullopt;
        }
    }
    auto* store = dynamic_cast<const KBStoreError*>(&error);
    if (!store) return std::nullopt;
    if (store->isDiskFull()) return FileRefusal{507, "Insufficient Storage", store->what()};
    // A locked vault is the store's state, which unlocking it changes: not a failure of ours.
    if (store->isVaultLocked()) return FileRefusal{423, "Locked", KBStoreError::vaultLockedText};
    // A store being turned into a vault or back takes the write once that is done.
    if (store->isConverting()) return FileRefusal{409, "Conflict", KBStoreError::convertingText};
    // So does a folder being renamed or moved.
    if (store->isFolderChanging()) return FileRefusal{409, "Conflict", KBStoreError::folderChangingText};
    // The readers refuse a file with a sentence about the file, never as a store error.
    if (store->kind() == KBStoreError::Case::noReadableText || store->kind() == KBStoreError::Case::refusedFile)
        return FileRefusal{422, "Unprocessable Entity", store->what()};
    // Deleted meanwhile (the store, the document, the version): the request names nothing now.
    if (store->kind() == KBStoreError::Case::rowNotFound) return FileRefusal{404, "Not Found", store->what()};
    return std::nullopt;
}

std::optional<APIServer::FileRefusal> APIServer::searchRefusal(const std::exception& error) {
    const auto* search = dynamic_cast<const RAGError*>(&error);
    if (!search) return std::nullopt;
    if (search->kind() == RAGError::Case::vaultLocked) return FileRefusal{423, "Locked", errorText(error)};
    return FileRefusal{422, "Unprocessable Entity", errorText(error)};
}

std::optional<nlohmann::json> APIServer::decodeJSONObject(const Data& body) {
    if (body.empty()) return nlohmann::json::object();
    auto value = CoreJSON::readOutside(body);
    if (value.is_discarded() || !value.is_object()) return std::nullopt;
    return value;
}

void APIServer::sendFailure(const ConnectionPtr& connection, const std::string& sentence) {
    // A full disk, alone or as the reason a route's sentence gives.
    if (admintext::tellsFullDisk(sentence))
        sendJSON(connection, 507, "Insufficient Storage", {{"error", sentence}});
    else
        sendJSON(connection, 500, "Internal Server Error", {{"error", sentence}});
}

void APIServer::sendSettingsNotSaved(const ConnectionPtr& connection, std::string_view start) {
    if (lastSettingsWriteFoundDiskFull())
        sendJSON(connection, 507, "Insufficient Storage",
                 {{"error", admintext::failureSentence(start, "the disk is full")}});
    else
        sendJSON(connection, 500, "Internal Server Error",
                 {{"error", admintext::failureSentence(start, admintext::settingsFileNotWritten)}});
}

std::optional<KBDocument> APIServer::document(const std::string& id) {
    // One row by its id: never a read of the whole store.
    return APIRequestLog::environment().store->document(id);
}

std::optional<KBFolder> APIServer::folder(const std::string& id) {
    auto& store = *APIRequestLog::environment().store;
    for (const auto& project : store.listProjects())
        for (auto& folder : store.listFolders(project.id))
            if (folder.id == id) return std::move(folder);
    return std::nullopt;
}

void APIServer::sendData(const ConnectionPtr& connection, int status, std::string_view reason,
                         std::string_view contentType, const std::string& filename, const Data& payload) {
    sendRaw(connection, status, reason, contentType, payload,
            {{"Content-Disposition", givenname::attachmentDisposition(filename)}});
}

std::string APIServer::adminDate(Date date) {
    std::time_t seconds = std::chrono::system_clock::to_time_t(date);
    std::tm utc{};
    gmtime_r(&seconds, &utc);
    char text[32];
    std::strftime(text, sizeof text, "%Y-%m-%dT%H:%M:%SZ", &utc);
    return text;
}

std::string APIServer::errorText(const std::exception& error) {
    if (aServerIsQuitting() && isCancellation(error)) return quittingText;
    // Our own errors' what() is their sentence already.
    return error.what();
}

bool APIServer::isCancellation(const std::exception& error) {
    if (const auto* transport = dynamic_cast<const platform::HttpTransportError*>(&error))
        return transport->kind() == platform::HttpTransportError::Kind::cancelled;
    if (const auto* local = dynamic_cast<const MLXClientError*>(&error))
        return local->kind() == MLXClientError::Case::abgebrochen;
    return false;
}

std::optional<std::string> APIServer::queryValue(const Query& query, const std::string& name) {
    auto it = query.find(name);
    if (it == query.end()) return std::nullopt;
    return it->second;
}

void APIServer::adminNotAvailable(const ConnectionPtr& connection, std::string_view endpoint) {
    sendJSON(connection, 501, "Not Implemented",
             {{"error", "The endpoint " + std::string(endpoint) + " is not available in this version."}});
}

void APIServer::useAdminManager(KnowledgeBaseManager* manager) {
    installedManager.store(manager);
}

KnowledgeBaseManager& APIServer::adminManager() {
    if (auto* manager = installedManager.load()) return *manager;
    return KnowledgeBaseManager::shared();
}

}  // namespace kelvane
