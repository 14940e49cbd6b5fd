// The version routes of a document: list, add new content, activate and delete.
#include "Kelvane/api/APIRequestBodies.h"
#include "Kelvane/api/APIRequestLog.h"
#include "Kelvane/api/APIServer.h"
#include "Kelvane/api/AdminText.h"
#include "Kelvane/knowledge/KnowledgeBaseManager.h"
#include "Kelvane/knowledge/OriginalNotKept.h"
#include "KelvaneCore/answers/AntwortJSON.h"
#include "KelvaneCore/services/GivenName.h"
#include "KelvaneCore/store/KnowledgeBaseStore.h"
#include "platform/paths/AtomicFile.h"
#include "platform/paths/Paths.h"
#include "platform/paths/TemporaryWork.h"

#include <algorithm>
#include <cerrno>
#include <cstring>
#include <filesystem>
#include <system_error>

namespace kelvane {
namespace {

namespace fs = std::filesystem;

constexpr std::string_view noDocument = "No document with this id.";
constexpr std::string_view noVersion = "No version with this id.";

KnowledgeBaseStore& database() {
    return *APIRequestLog::environment().store;
}

// Removed however the request ends once it exists.
struct VersionFolder {
    fs::path path;
    ~VersionFolder() {
        std::error_code ignored;
        if (!path.empty()) fs::remove_all(path, ignored);
    }
};

void answerVersions(const APIServer::ConnectionPtr& connection, const std::string& docId) {
    nlohmann::json list = nlohmann::json::array();
    for (const auto& version : database().versions(docId)) list.push_back(APIServer::versionJSON(version));
    APIServer::sendJSON(connection, 200, "OK", {{"versions", std::move(list)}, {"docId", docId}});
}

const KBDocumentVersion* findVersion(const std::vector<KBDocumentVersion>& versions, const std::string& id) {
    for (const auto& version : versions)
        if (version.id == id) return &version;
    return nullptr;
}

// A write that failed because another request took its document or version away first is
// answered as not found: the answer the later request would have had.
std::optional<nlohmann::json> goneMeanwhile(const std::string& docId, const std::string& versionId) {
    try {
        if (!database().document(docId)) return nlohmann::json{{"error", noDocument}};
        if (!findVersion(database().versions(docId), versionId)) return nlohmann::json{{"error", noVersion}};
    } catch (const std::exception&) {
        return std::nullopt;
    }
    return std::nullopt;
}

//! A change of versions that failed, told with `lead` and the cause: a full disk and the
//! like are answered as every route answers them, anything else is ours (500).
void sendVersionFailure(const APIServer::ConnectionPtr& connection, const std::exception& error,
                        const std::string& lead) {
    const std::string sentence = admintext::failureSentence(lead, APIServer::errorText(error));
    if (const auto refusal = APIServer::fileRefusal(error))
        return APIServer::sendJSON(connection, refusal->status, refusal->reason, {{"error", sentence}});
    APIServer::sendFailure(connection, sentence);
}

}  // namespace

nlohmann::json APIServer::versionJSON(const KBDocumentVersion& version) {
    nlohmann::json object = {{"id", version.id},
                             {"docId", version.docId},
                             {"createdAt", answerjson::isoDate(version.createdAt)},
                             {"byteSize", version.byteSize},
                             {"isActive", version.isActive}};
    if (version.storedExt) object["extension"] = *version.storedExt;
    if (version.comment) object["comment"] = *version.comment;
    if (version.contentHash) object["contentHash"] = *version.contentHash;
    return object;
}

void APIServer::adminListVersions(const std::string& docId, const ConnectionPtr& connection) {
    adminTask(connection, [connection, docId](APIServer&) {
        auto found = document(docId);
        if (!found) return sendNoDocument(connection, docId);
        answerVersions(connection, found->id);
    });
}

void APIServer::adminAddVersion(const std::string& docId, const Data& body, const ConnectionPtr& connection) {
    auto object = decodeJSONObject(body);
    std::optional<Data> bytes;
    std::string text;
    if (object) {
        auto data = object->find("data");
        if (data != object->end() && data->is_string()) {
            text = data->get<std::string>();
            bytes = decodeLenientBase64(text);
        }
    }
    if (const auto refusal = refusalOfFileData(bytes, text, "Body must be JSON with Base64 \"data\".")) {
        sendJSON(connection, 400, "Bad Request", {{"error", *refusal}});
        return;
    }
    // Only the given name's extension is used, as written: it says the type of the new
    // content, while the document keeps its name.
    std::optional<std::string> givenExt;
    if (auto it = object->find("filename"); it != object->end() && it->is_string()) {
        const std::string ext = fs::path(it->get<std::string>()).extension().string();
        givenExt = ext.empty() ? std::string() : ext.substr(1);
        // An extension is part of a file's name: what the name rule refuses it cannot carry.
        if (!givenname::carriesExtension(*givenExt)) {
            sendJSON(connection, 422, "Unprocessable Entity",
                     {{"error", "The extension of \"filename\" is one no file name can carry."}});
            return;
        }
    }

    auto turn = std::make_shared<ImportTurn>();
    adminTask(connection, [connection, docId, givenExt, bytes = std::move(*bytes), turn](APIServer&) {
        auto found = document(docId);
        // A Q&A entry has no file to put a new version beside.
        if (!found || found->sourceType == KBSourceType::qa) return sendNoDocument(connection, docId);
        const KBDocument& doc = *found;

        std::string extension = givenExt ? *givenExt : KnowledgeBaseManager::storedExtension(doc.filename);
        if (extension.empty()) extension = "dat";

        VersionFolder folder;
        try {
            folder.path = platform::TemporaryWork::newFolder(platform::TemporaryWork::Kind::adminVersion);
        } catch (const fs::filesystem_error& e) {
            throw std::system_error(e.code(), "The temporary folder could not be created");
        }

        std::string base = fs::path(doc.filename).stem().string();
        if (base.empty()) base = doc.id;
        // Any stored name makes a file the system takes, with room for the atomic write's
        // temporary sibling beside it.
        const fs::path file = folder.path / givenname::shortened(base + "." + extension, givenname::maximumBytes - 32);
        if (!platform::AtomicFile::write(
                file, std::string_view(reinterpret_cast<const char*>(bytes.data()), bytes.size()), 0600)) {
            // Told by its cause, as every kept original is: a full disk is 507, not ours.
            const int error = errno;
            throw OriginalNotKept(std::string("The new content could not be written: ") + std::strerror(error) + ".",
                                  WriteRefusal::ofErrno(error));
        }

        // A refused edit is not answered with the list as if the content had been added.
        std::optional<KnowledgeBaseManager::EditFailure> failure;
        try {
            failure = adminManager().applyExternalEdit(doc.id, file, VersionConflictChoice::version, extension);
        } catch (const std::exception&) {
            // Deleted by another request meanwhile: the id names no document now.
            if (!document(docId)) return sendNoDocument(connection, docId);
            throw;
        }
        if (failure) {
            // Deleted by another request meanwhile: the id names no document now.
            if (!document(docId)) return sendNoDocument(connection, docId);
            // Content that is not what its name says is the request's fault; nothing changed.
            if (failure->unreadable)
                return sendJSON(connection, 422, "Unprocessable Entity",
                                {{"error", admintext::failureSentence("", failure->sentence)}});
            // A full disk met while the content was kept or read is the computer's state (507).
            return sendFailure(connection, admintext::failureSentence("", failure->sentence));
        }
        answerVersions(connection, doc.id);
    });
}

void APIServer::adminActivateVersion(const std::string& docId, const std::string& versionId,
                                     const ConnectionPtr& connection) {
    adminTask(connection, [connection, docId, versionId](APIServer&) {
        auto found = document(docId);
        if (!found) return sendNoDocument(connection, docId);
        const auto versions = database().versions(found->id);
        const KBDocumentVersion* version = findVersion(versions, versionId);
        if (!version) return sendJSON(connection, 404, "Not Found", {{"error", noVersion}});
        if (!version->isActive) {
            try {
                // Refused, the previous version is still the active one.
                adminManager().activateVersion(*version, *found);
            } catch (const std::exception& e) {
                if (auto gone = goneMeanwhile(docId, versionId)) return sendJSON(connection, 404, "Not Found", *gone);
                return sendVersionFailure(connection, e, "The version could not be activated: ");
            }
        }
        answerVersions(connection, found->id);
    });
}

void APIServer::adminDeleteVersion(const std::string& docId, const std::string& versionId,
                                   const ConnectionPtr& connection) {
    adminTask(connection, [connection, docId, versionId](APIServer&) {
        auto found = document(docId);
        if (!found) return sendNoDocument(connection, docId);
        const auto versions = database().versions(found->id);
        const KBDocumentVersion* version = findVersion(versions, versionId);
        if (!version) return sendJSON(connection, 404, "Not Found", {{"error", noVersion}});
        try {
            adminManager().deleteVersion(*version, *found, KnowledgeBaseManager::WhenActive::refuse);
        } catch (const KnowledgeBaseManager::ActiveVersionRefused& refused) {
            return sendJSON(connection, 422, "Unprocessable Entity", {{"error", refused.what()}});
        } catch (const std::exception& e) {
            if (auto gone = goneMeanwhile(docId, versionId)) return sendJSON(connection, 404, "Not Found", *gone);
            return sendVersionFailure(connection, e, "The version could not be deleted: ");
        }
        answerVersions(connection, found->id);
    });
}

}  // namespace kelvane
