// The document table: detail, the stored original as a download, and the update that
// renames and moves.
#include "Kelvane/api/APIServer.h"

#include "platform/paths/AtomicFile.h"
#include "Kelvane/api/APIRequestLog.h"
#include "Kelvane/api/AdminText.h"
#include "Kelvane/api/Mehrteilig.h"
#include "Kelvane/knowledge/KnowledgeBaseManager.h"
#include "Kelvane/knowledge/ProjectFolderWatcher.h"
#include "Kelvane/knowledge/StoredFiles.h"
#include "Kelvane/sync/CloudSyncService.h"
#include "KelvaneCore/services/Executors.h"
#include "KelvaneCore/services/GivenName.h"
#include "KelvaneCore/services/TextEnds.h"
#include "KelvaneCore/store/KnowledgeBaseStore.h"
#include "KelvaneCore/store/VaultCrypto.h"

#include <unicode/uchar.h>
#include <unicode/unistr.h>

#include <cerrno>
#include <set>

namespace kelvane {
namespace {

constexpr std::string_view vaultLocked = "The knowledge store's vault is locked.";
constexpr std::string_view noOriginal = "No stored original for this document.";

template <typename F>
auto onMain(F work) {
    return MainExecutor::shared().call(std::move(work));
}

}  // namespace

nlohmann::json APIServer::documentJSON(const KBDocument& document, const std::optional<std::vector<std::string>>& tags,
                                       const std::vector<KBFolder>& folders) {
    nlohmann::json object = {{"id", document.id},
                             {"projectId", document.projectId},
                             {"filename", givenname::shownForm(document.filename)},
                             {"sourceType", document.sourceType == KBSourceType::qa ? "qa" : "document"},
                             {"byteSize", document.byteSize},
                             {"addedAt", adminDate(document.addedAt)},
                             {"chunks", document.chunkCount},
                             {"fileRevision", document.fileRevision}};
    if (document.folderId) {
        object["folderId"] = *document.folderId;
        object["folderPath"] = givenname::shownForm(folderPath(*document.folderId, folders));
    }
    if (document.summary) object["summary"] = *document.summary;
    if (document.contentHash) object["contentHash"] = *document.contentHash;
    if (document.sourceURL) object["sourceURL"] = *document.sourceURL;
    if (tags) object["tags"] = *tags;
    if (!document.autoAttributes.empty()) {
        nlohmann::json attributes = nlohmann::json::object();
        for (const auto& attribute : document.autoAttributes) attributes[attribute.name] = attribute.value;
        object["attributes"] = std::move(attributes);
    }
    return object;
}

std::string APIServer::folderPath(const std::string& folderId, const std::vector<KBFolder>& folders) {
    std::vector<std::string> names;
    std::set<std::string> seen;
    std::optional<std::string> current = folderId;
    while (current && seen.insert(*current).second) {
        auto it = std::find_if(folders.begin(), folders.end(), [&](const KBFolder& f) { return f.id == *current; });
        if (it == folders.end()) break;
        names.insert(names.begin(), it->name);
        current = it->parentId;
    }
    std::string path;
    for (const auto& name : names) path += (path.empty() ? "" : "/") + name;
    return path;
}

const std::vector<APIServer::AdminRoute>& APIServer::adminDocumentRoutes() {
    static const std::vector<AdminRoute> routes = {
        adminRoute("GET", "/admin/documents/:id/content",
                   [](APIServer& server, AdminContext context) {
                       server.adminDocumentContent(context.params["id"], context.connection);
                   }),
        adminRoute("GET", "/admin/documents/:id",
                   [](APIServer& server, AdminContext context) {
                       server.adminDocumentDetail(context.params["id"], context.connection);
                   }),
        adminRoute("PATCH", "/admin/documents/:id",
                   [](APIServer& server, AdminContext context) {
                       server.adminUpdateDocument(context.params["id"], context.body, context.connection);
                   }),
    };
    return routes;
}

void APIServer::adminDocumentDetail(const std::string& docId, const ConnectionPtr& connection) {
    adminTask(connection, [connection, docId](APIServer&) {
        auto record = document(docId);
        if (!record) {
            sendNoDocument(connection, docId);
            return;
        }
        auto& store = *APIRequestLog::environment().store;
        std::vector<std::string> tags;
        for (const auto& tag : store.tagsOfDocument(docId)) tags.push_back(tag.name);
        std::string note;
        auto notes = store.notesByDocument(record->projectId);
        if (auto it = notes.find(docId); it != notes.end()) note = it->second;
        std::size_t versions = 0;
        try {
            versions = store.versions(docId).size();
        } catch (const std::exception&) {
            versions = 0;
        }
        auto object = documentJSON(*record, tags, store.listFolders(record->projectId));
        object["hasNote"] = !note.empty();
        if (!note.empty()) object["note"] = note;
        object["versions"] = versions;
        sendJSON(connection, 200, "OK", object);
    });
}

void APIServer::adminDocumentContent(const std::string& docId, const ConnectionPtr& connection) {
    adminTask(connection, [connection, docId](APIServer&) {
        auto env = APIRequestLog::environment();
        auto record = document(docId);
        if (!record) {
            if (env.files->storedFile(docId, true))
                sendJSON(connection, 423, "Locked", {{"error", vaultLocked}});
            else
                sendNoDocument(connection, docId);
            return;
        }
        // A file that is there but cannot be read is no missing original.
        const auto unreadable = [&] {
            sendJSON(connection, 500, "Internal Server Error",
                     {{"error", "The original of \"" + record->filename + "\" could not be read."}});
        };
        // A file on disk goes out as the client takes it: an original of any size costs no
        // more memory than one piece of it.
        if (auto plain = env.files->storedFile(docId, false)) {
            auto file = platform::OpenedFile::open(*plain);
            if (!file || !sendDocumentFile(connection, record->filename, *plain, std::move(*file))) unreadable();
            return;
        }
        if (auto sealed = env.files->storedFile(docId, true)) {
            auto key = env.vaultKey(record->projectId);
            if (!key) {
                sendJSON(connection, 423, "Locked", {{"error", vaultLocked}});
                return;
            }
            // Opened in memory only: the plain bytes never touch the disk.
            std::optional<Data> bytes;
            if (auto data = platform::AtomicFile::readBytes(*sealed, UINT64_MAX)) {
                try {
                    bytes = VaultCrypto::open(*data, *key);
                } catch (const std::exception&) {
                    bytes.reset();
                }
            }
            if (bytes) {
                const auto out = download(record->filename, *sealed, *bytes);
                sendData(connection, 200, "OK", out.contentType, out.name, *bytes);
                return;
            }
        }
        // In a store bound to a folder the original is the folder's file; what the name holds
        // is told once it is opened (a pipe or a folder there is no original).
        if (record->sourcePath)
            if (auto inFolder = adminManager().fileInsideProjectFolder(std::filesystem::path(*record->sourcePath),
                                                                       record->projectId)) {
                auto file = platform::OpenedFile::open(*inFolder);
                if (file && file->regular()) {
                    sendDocumentFile(connection, record->filename, *inFolder, std::move(*file));
                    return;
                }
                if (!file && errno != ENOENT && errno != ENOTDIR) return unreadable();
            }
        sendJSON(connection, 404, "Not Found", {{"error", noOriginal}});
    });
}

void APIServer::moveDocument(const KBDocument& document, const std::optional<std::string>& toFolder,
                             const std::vector<KBFolder>& folders) {
    namespace fs = std::filesystem;
    auto& manager = adminManager();
    auto& store = *APIRequestLog::environment().store;
    std::error_code error;
    if (document.sourcePath && fs::exists(*document.sourcePath, error)) {
        // Asked here, on the admin worker, as the manager asks it on its own: finding a directory
        // reads the store and the disk, which never waits for the main thread nor holds it.
        auto& watcher = manager.projectFolders();
        auto bound = watcher.folderURL(document.projectId);
        if (bound) {
            fs::path directory = *bound;
            if (toFolder) {
                auto it =
                    std::find_if(folders.begin(), folders.end(), [&](const KBFolder& f) { return f.id == *toFolder; });
                if (it != folders.end())
                    if (auto place = watcher.diskURL(*it, folders)) directory = *place;
            }
            const fs::path file = fs::path(*document.sourcePath).lexically_normal();
            if (file.parent_path() != directory.lexically_normal()) {
                const fs::path target = KnowledgeBaseManager::moveFileInto(file, directory);
                std::optional<std::int64_t> inode;
                if (auto number = KnowledgeBaseManager::inode(target)) inode = static_cast<std::int64_t>(*number);
                store.setDocumentSource(document.id, target.string(), inode);
            }
        }
    }
    store.setDocumentFolder(document.id, toFolder);
    for (const auto& tagId : KBFolder::inheritedTagIds(toFolder, folders)) {
        try {
            store.setTag(document.id, tagId, true);
        } catch (const std::exception&) {
            // One tag that cannot be given does not stop the move.
        }
    }
    manager.refreshNow();
    onMain([&] {
        manager.cloudSync().documentChanged(document.id, document.projectId);
        return 0;
    });
}

void APIServer::adminUpdateDocument(const std::string& docId, const Data& body, const ConnectionPtr& connection) {
    auto decoded = decodeJSONObject(body);
    if (!decoded) {
        sendJSON(connection, 400, "Bad Request", {{"error", "Body must be a JSON object."}});
        return;
    }
    const nlohmann::json object = std::move(*decoded);
    if (object.contains("projectId") || object.contains("project")) {
        sendJSON(connection, 422, "Unprocessable Entity",
                 {{"error", "Moving between knowledge stores is not supported."}});
        return;
    }
    const bool moves = object.contains("folderId");
    std::optional<std::string> newName;
    if (auto it = object.find("filename"); it != object.end() && it->is_string()) {
        // Blank is refused alike for every kind; the rest of the verdict waits for the document.
        const auto& given = it->get_ref<const std::string&>();
        if (givenname::isBlank(given)) {
            sendRefusal(connection, judgeName(given, "filename", givenname::NameKind::document));
            return;
        }
        newName = given;
    }
    if (!newName && !moves) {
        sendJSON(connection, 400, "Bad Request", {{"error", "Body must contain \"filename\" and/or \"folderId\"."}});
        return;
    }
    std::optional<std::string> target;
    if (moves && object["folderId"].is_string()) target = object["folderId"].get<std::string>();
    adminTask(connection, [connection, docId, newName, moves, target](APIServer&) mutable {
        auto record = document(docId);
        if (!record) {
            sendNoDocument(connection, docId);
            return;
        }
        auto& store = *APIRequestLog::environment().store;
        // An entry's name is its question, which is no file name.
        const bool entry = record->sourceType == KBSourceType::qa;
        if (newName) {
            const auto verdict =
                judgeName(*newName, "filename", entry ? givenname::NameKind::question : givenname::NameKind::document,
                          record->projectId);
            if (sendRefusal(connection, verdict)) return;
            newName = verdict.name;
        }
        // Everything is checked before anything is written: a refused part leaves all as it was.
        const bool renames = newName && *newName != record->filename;
        if (renames && !entry) {
            if (auto refusal = KnowledgeBaseManager::renameRefusal(record->filename, *newName)) {
                sendJSON(connection, 422, "Unprocessable Entity", {{"error", *refusal}});
                return;
            }
        }
        std::vector<KBFolder> folders;
        // The folders it leaves and enters take their turn: a folder deleted meanwhile refuses
        // the move instead of getting a document after it is gone.
        KnowledgeBaseManager::FolderTurn targetHeld, sourceHeld;
        // The name in both folders and the document's own turn, held while it moves.
        KnowledgeBaseManager::NameTurns turns;
        std::unique_lock<std::mutex> turn;
        // A rename and a move are one change: once renamed, every way out but the move's success
        // gives the old name back before the answer, whatever failed. Its failure, when it could not.
        bool renamed = false;
        const auto takeBackRename = [&]() -> std::optional<std::string> {
            if (!renamed) return std::nullopt;
            renamed = false;
            if (turn.owns_lock()) turn.unlock();
            turns = {};
            auto now = document(docId);
            if (!now) return std::nullopt;
            return entry ? adminManager().renameQANow(*now, record->filename)
                         : adminManager().renameDocumentNow(*now, record->filename);
        };
        const auto folderGone = [&] {
            takeBackRename();
            sendJSON(connection, 422, "Unprocessable Entity",
                     {{"error", "No folder with this id in the document's knowledge store."}});
        };
        // The target first: a target that is going is refused as one that is not there; a
        // folder being deleted around the document refuses it with the store's sentence.
        const auto takeTurns = [&](const KBDocument& now) {
            try {
                targetHeld = adminManager().folderTurn(now.projectId, {target});
            } catch (const std::exception& e) {
                if (!KnowledgeBaseStore::isFolderGone(e)) {
                    takeBackRename();
                    throw;
                }
                folderGone();
                return false;
            }
            try {
                sourceHeld = adminManager().folderTurn(now.projectId, {now.folderId});
            } catch (const std::exception& e) {
                if (!KnowledgeBaseStore::isFolderGone(e)) {
                    takeBackRename();
                    throw;
                }
                takeBackRename();
                sendJSON(connection, 409, "Conflict", {{"error", std::string(e.what())}});
                return false;
            }
            return true;
        };
        if (moves) {
            if (!takeTurns(*record)) return;
            folders = store.listFolders(record->projectId);
            if (target &&
                std::none_of(folders.begin(), folders.end(), [&](const KBFolder& f) { return f.id == *target; })) {
                sendJSON(connection, 422, "Unprocessable Entity",
                         {{"error", "No folder with this id in the document's knowledge store."}});
                return;
            }
        }
        // A rename and a move are one change: the name it is to have in the target folder is
        // checked before either is written, so a refusal there finds nothing to take back.
        const auto takenInTarget = [&](const KBDocument& now, const std::string& name) {
            if (now.sourceType != KBSourceType::document || now.folderId == target) return false;
            const auto holder = store.nameCollision(now.projectId, name, target);
            return holder && holder->id != docId;
        };
        const auto nameTakenThere = [&](const std::string& name) {
            sendJSON(connection, 409, "Conflict",
                     {{"error", "There is already a file named “" + givenname::shownForm(name) + "” in this folder."}});
        };
        if (moves && renames && !entry) {
            const std::string finalName = KnowledgeBaseManager::renamedFileName(record->filename, *newName);
            if (!finalName.empty() && takenInTarget(*record, finalName)) return nameTakenThere(finalName);
        }
        if (renames && entry) {
            if (auto failure = adminManager().renameQANow(*record, *newName)) {
                sendFailure(connection, *failure);
                return;
            }
            renamed = true;
        } else if (renames) {
            if (auto failure = adminManager().renameDocumentNow(*record, *newName)) {
                if (failure->starts_with("There is already a file named"))
                    sendJSON(connection, 409, "Conflict", {{"error", *failure}});
                else
                    sendFailure(connection, *failure);
                return;
            }
            renamed = true;
        }
        if (moves) {
            try {
                auto& manager = adminManager();
                // The name in both folders and the document take their turns: no upload or rename
                // takes the name in the target folder meanwhile.
                std::optional<KBDocument> current = document(docId);
                for (int attempt = 0; attempt < 16 && current; ++attempt) {
                    turns = manager.nameTurns(current->projectId, current->folderId, current->filename, target,
                                              current->filename);
                    turn = manager.versionTurn(docId);
                    // From the record as the rename left it, so the file moves from where it now lies.
                    auto now = document(docId);
                    const bool same = now && now->filename == current->filename && now->folderId == current->folderId;
                    current = std::move(now);
                    if (same || !current) break;
                    turn.unlock();
                    turns = {};
                }
                if (!current) {
                    sendNoDocument(connection, docId);
                    return;
                }
                if (current->folderId != record->folderId) {
                    // Moved meanwhile: the folder it now leaves takes its turn too.
                    if (!takeTurns(*current)) return;
                }
                if (takenInTarget(*current, current->filename)) {
                    // Taken there only after the check above: the rename goes back, and an answer
                    // that says nothing changed is only given when it did.
                    const std::optional<std::string> undone = takeBackRename();
                    if (undone) {
                        const std::string& name = current->filename;
                        return sendJSON(
                            connection, 409, "Conflict",
                            {{"error", "There is already a file named “" + name +
                                           "” in this folder, so the document was not moved; it is still "
                                           "named “" +
                                           name + "”, since its old name could not be given back: " + *undone}});
                    }
                    return nameTakenThere(current->filename);
                }
                try {
                    moveDocument(*current, target, folders);
                } catch (const KBStoreError& gone) {
                    if (!KnowledgeBaseStore::isFolderGone(gone)) {
                        // Answered as the store's failure is (a full disk, a locked vault), unrenamed.
                        takeBackRename();
                        throw;
                    }
                    return folderGone();
                } catch (const KnowledgeBaseManager::NameTaken& taken) {
                    // Taken on disk, not yet in the store: refused as a name the store holds is.
                    takeBackRename();
                    return sendJSON(connection, 409, "Conflict", {{"error", taken.what()}});
                } catch (const std::exception& e) {
                    const std::string reason = errorText(e);
                    takeBackRename();
                    sendFailure(connection,
                                admintext::failureSentence(
                                    "\"" + record->filename + "\" could not be moved into the folder: ", reason));
                    return;
                }
            } catch (...) {
                // Whatever failed after the rename (the store, the disk) is answered unrenamed.
                takeBackRename();
                throw;
            }
        }
        auto changed = document(docId);
        if (!changed) {
            sendNoDocument(connection, docId);
            return;
        }
        sendJSON(connection, 200, "OK", documentJSON(*changed, std::nullopt, store.listFolders(changed->projectId)));
    });
}

}  // namespace kelvane
