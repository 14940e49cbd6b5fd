// The folder table: the folders of a store, their changes and their tags. Walks over
// parent ids keep a visited set, so a stored cycle ends them. A folder name from a request
// is one directory level on disk, and nothing is made outside the store's bound folder.
#include "Kelvane/api/APIServer.h"
#include "Kelvane/api/BodySchemas.h"

#include "Kelvane/api/AdminText.h"
#include "Kelvane/knowledge/FolderDirectories.h"
#include "Kelvane/knowledge/KnowledgeBaseManager.h"
#include "Kelvane/knowledge/ProjectFolderWatcher.h"
#include "Kelvane/sync/CloudSyncService.h"
#include "KelvaneCore/answers/AntwortJSON.h"
#include "KelvaneCore/services/Executors.h"
#include "KelvaneCore/services/TextEnds.h"
#include "KelvaneCore/services/GivenName.h"
#include "KelvaneCore/store/KnowledgeBaseStore.h"

#include <atomic>
#include <set>
#include <unordered_map>

namespace kelvane {

// The table is built on the first call and lives as long as the program, so the returned reference
// stays valid. The names read from context.params have to match the placeholders in the pattern
// beside them: ":id" gives "id", ":name" gives "name".
const std::vector<APIServer::AdminRoute>& APIServer::adminFolderRoutes() {
    static const std::vector<AdminRoute> routes = {
        adminRoute("GET", "/admin/folders",
                   [](APIServer& server, AdminContext context) {
                       server.adminListFolders(queryValue(context.query, "project"), context.connection);
                   }),
        adminRoute("POST", "/admin/folders",
                   [](APIServer& server, AdminContext context) {
                       server.adminCreateFolder(context.body, context.connection);
                   }),
        adminRoute("PATCH", "/admin/folders/:id",
                   [](APIServer& server, AdminContext context) {
                       server.adminUpdateFolder(context.params["id"], context.body, context.connection);
                   }),
        adminRoute("DELETE", "/admin/folders/:id",
                   [](APIServer& server, AdminContext context) {
                       // Only the exact text "true" asks for the deletion of the whole subtree;
                       // "recursive=1" or "recursive=True" dissolves the one folder and keeps its
                       // contents. The count is tested first because at() throws for a key that is
                       // not there.
                       server.adminDeleteFolder(
                           context.params["id"],
                           context.query.count("recursive") != 0 && context.query.at("recursive") == "true",
                           context.connection);
                   }),
        adminRoute("GET", "/admin/folders/:id/tags",
                   [](APIServer& server, AdminContext context) {
                       server.adminFolderTags(context.params["id"], context.connection);
                   }),
        adminRoute("POST", "/admin/folders/:id/tags",
                   [](APIServer& server, AdminContext context) {
                       server.adminAssignFolderTags(context.params["id"], context.body, context.connection);
                   }),
        adminRoute("DELETE", "/admin/folders/:id/tags/:name",
                   [](APIServer& server, AdminContext context) {
                       server.adminUnassignFolderTag(context.params["id"], context.params["name"], context.connection);
                   }),
    };
    return routes;
}

namespace {

// Null means that no watcher was installed and the shared one serves. The pointer is only
// borrowed: nothing here deletes it, so whoever installs a watcher keeps it alive for as long as
// it is installed.
std::atomic<ProjectFolderWatcher*> installedWatcher{nullptr};

// The pointer is loaded once and that copy is both tested and returned, so an install or removal
// in between cannot turn the tested pointer into a null one.
ProjectFolderWatcher& watcher() {
    if (auto* w = installedWatcher.load()) return *w;
    return ProjectFolderWatcher::shared();
}

KnowledgeBaseStore& database() {
    return *APIRequestLog::environment().store;
}

//! Runs `step` on the main executor and waits for it.
void onMain(std::function<void()> step) {
    // Since the call returns only after the step has run, callers may capture their own locals by
    // reference and read what the step wrote to them, as mirrorOnDisk does with its root.
    MainExecutor::shared().call(std::move(step));
}

// The result points into the given vector, so it is good only while that vector lives and is not
// changed; null when no folder has the id.
const KBFolder* findIn(const std::vector<KBFolder>& folders, const std::string& id) {
    for (const auto& folder : folders)
        if (folder.id == id) return &folder;
    return nullptr;
}

//! The names from the root down to the folder; a stored cycle or 64 levels end the chain.
std::vector<std::string> chain(const KBFolder& folder, const std::vector<KBFolder>& folders) {
    // The folder's own name comes first and each parent is put in front of it: for c under b under
    // a the list grows from {c} to {b, c} to {a, b, c}.
    std::vector<std::string> names{folder.name};
    std::set<std::string> visited{folder.id};
    std::optional<std::string> up = folder.parentId;
    // The size is tested before a name is added, so the longest result has 65 names, the folder
    // and 64 parents. An id that is already in the visited set makes the insert report false,
    // which ends a cycle at its first repeat.
    while (up && names.size() <= 64 && visited.insert(*up).second) {
        const KBFolder* parent = findIn(folders, *up);
        // A parent id without a row in the list ends the walk quietly; the folder then appears as
        // if its topmost known parent lay at the root.
        if (!parent) break;
        names.insert(names.begin(), parent->name);
        up = parent->parentId;
    }
    return names;
}

// Joins the stored names as they are, so {"Work", "2024"} gives "Work/2024". This is the path
// shown in answers; the path on disk is built by diskDirectory, which passes each name through
// directoryName first.
std::string pathOf(const KBFolder& folder, const std::vector<KBFolder>& folders) {
    std::string path;
    for (const auto& name : chain(folder, folders)) path += (path.empty() ? "" : "/") + name;
    return path;
}

void sendNoFolder(const APIServer::ConnectionPtr& connection) {
    APIServer::sendJSON(connection, 404, "Not Found", {{"error", "No folder with this id."}});
}

void sendNoStore(const APIServer::ConnectionPtr& connection) {
    APIServer::sendJSON(connection, 404, "Not Found", {{"error", "No knowledge store with this id or name."}});
}

// The refresh runs on the calling worker, and only the report goes to the main executor, where the
// sync service is used throughout this code. The call returns after the report has run, so the
// callback may refer to the caller's locals.
void refreshAndReport(const std::function<void(CloudSyncService&)>& report) {
    auto& manager = APIServer::adminManager();
    manager.refreshNow();
    onMain([&] { report(manager.cloudSync()); });
}

//! The folder's directory in the store's bound folder, where the watcher finds it (a directory
//! renamed on disk since the last pass under its new name); none when the store has no folder
//! on disk.
std::optional<std::filesystem::path> diskDirectory(const KBFolder& folder, const std::vector<KBFolder>& folders) {
    // On the caller's worker, as the manager asks it: it reads the store and the disk.
    const std::optional<std::filesystem::path> root = watcher().folderURL(folder.projectId);
    // No bound folder means that the store has nothing on disk. Callers take the empty result as
    // leave to change the rows alone.
    if (!root) return std::nullopt;
    const std::optional<std::filesystem::path> found = watcher().diskURL(folder, folders);
    // Two candidates grow side by side: plain joins the names as stored, byNames turns each into a
    // single level. For a folder named "a/b" under the root, plain ends in a/b and byNames in a-b.
    std::filesystem::path byNames = *root, plain = *root;
    for (const auto& name : chain(folder, folders)) {
        byNames /= APIServer::directoryName(name);
        plain /= name;
    }
    // Found elsewhere by its identity: renamed or moved on disk since.
    if (found && *found != plain) return found;
    // Reached when the watcher found nothing or found just the plain path. The directory need not
    // exist yet: for a new folder this is the place where mirrorOnDisk will make it.
    return byNames;
}

//! Makes the directory of a new folder inside the store's bound folder; never outside it.
//! None when it is there (or the store has no folder on disk), else the sentence why not.
std::optional<std::string> mirrorOnDisk(const KBFolder& folder, const std::vector<KBFolder>& folders) {
    // Filled by the step on the main executor, which has finished when onMain returns, so the test
    // below sees the answer.
    std::optional<std::filesystem::path> root;
    onMain([&] { root = watcher().folderURL(folder.projectId); });
    // A store without a folder on disk counts as success, since there is nothing to make;
    // adminCreateFolder then keeps the row alone.
    if (!root) return std::nullopt;
    // diskDirectory asks for the bound folder a second time and can come back empty if the binding
    // ended in between; the root read above then stands in.
    const auto directory = diskDirectory(folder, folders).value_or(*root);
    auto failed = [](const std::string& why) {
        return admintext::failureSentence("The folder could not be made on disk: ", why);
    };
    std::error_code error;
    // Both paths are resolved before they are compared, so links and dot segments in them count
    // for where they really lead. The weak form is needed because the new directory usually does
    // not exist yet, and the strict one fails on a missing path.
    auto base = std::filesystem::weakly_canonical(*root, error);
    if (error) return failed(error.message());
    auto target = std::filesystem::weakly_canonical(directory, error);
    if (error) return failed(error.message());
    auto relative = target.lexically_relative(base);
    // With a base of /data/store, the target /data/store/A/B gives A/B and passes, while
    // /data/other gives ../other and is refused. An empty result means that no relative path
    // exists between the two, which is refused as well.
    if (relative.empty() || *relative.begin() == "..") return failed("it would lie outside the store's folder");
    // The resolved target is handed on, not the directory it came from, so the path that is made
    // is the one that was compared with the base.
    if (auto failure = folderdirectories::make(target, folder, database())) return failed(*failure);
    return std::nullopt;
}

void sendConflict(const APIServer::ConnectionPtr& connection, const std::string& sentence) {
    APIServer::sendJSON(connection, 409, "Conflict", {{"error", sentence}});
}

// The names come out in the order of the folder's tag ids. An id for which the tag table has no
// row is left out, so the list can be shorter than tagIds.
std::vector<std::string> tagNames(const KBFolder& folder) {
    std::unordered_map<std::string, std::string> byId;
    for (auto& tag : database().listTags()) byId.try_emplace(tag.id, std::move(tag.name));
    std::vector<std::string> names;
    for (const auto& id : folder.tagIds)
        if (auto found = byId.find(id); found != byId.end()) names.push_back(found->second);
    return names;
}

// Gives the tags to the folder and what lies below it, or takes them away when assigned is false.
// The store reports which folders and documents it touched, and exactly those are passed on to the
// sync service.
void propagate(const std::vector<KBTag>& tags, const KBFolder& folder, bool assigned) {
    // The subtree, its folder rows and the documents' assignments change in one step.
    std::vector<std::string> ids;
    ids.reserve(tags.size());
    for (const auto& tag : tags) ids.push_back(tag.id);
    const auto change = database().setFolderTags(ids, folder.id, folder.projectId, assigned);
    // Folders and documents are reported in a single step on the main executor. The false says
    // that the folder still exists; adminDeleteFolder passes true there for one that is gone.
    onMain([&] {
        auto& sync = APIServer::adminManager().cloudSync();
        for (const auto& id : change.folderIds) sync.folderChanged(id, folder.projectId, false);
        for (const auto& id : change.documentIds) sync.documentChanged(id, folder.projectId);
    });
    // The tags themselves are reported last, after the manager has been refreshed from the changed
    // store.
    refreshAndReport([&](CloudSyncService& sync) {
        for (const auto& id : ids) sync.tagChanged(id);
    });
}

}  // namespace

// Judges one name for its kind and adds what the kind alone cannot tell: whether the store is
// bound to a folder on disk. Without a project id the name is judged as for an unbound store,
// which is why adminCreateFolder judges a second time once it knows the store.
givenname::Verdict APIServer::judgeName(std::string_view given, std::string_view member, givenname::NameKind kind,
                                        const std::optional<std::string>& projectId) {
    const bool onDisk = kind == givenname::NameKind::document || kind == givenname::NameKind::folder;
    bool bound = false;
    // The binding is looked up only where a leading dot makes it matter, which spares other names
    // the wait for the main executor. For a folder in a known store " .cache" is looked up, since
    // leading white space is trimmed first, and "Notes" is not.
    if (onDisk && projectId && trimmedWhiteSpaceView(given).starts_with('.')) {
        // The folder routes' watcher where one is installed, else the manager's.
        ProjectFolderWatcher& watcher =
            installedWatcher.load() ? *installedWatcher.load() : adminManager().projectFolders();
        bound = MainExecutor::shared().call([&] { return watcher.folderURL(*projectId).has_value(); });
    }
    return givenname::judge(given, member, kind, bound);
}

// A blank entry in a list gets a sentence that names the list, because the ordinary one speaks of
// the member as if it were a single name. The status stays as judged, and other refusals keep
// their own sentence.
givenname::Verdict APIServer::judgeListedName(std::string_view given, std::string_view member,
                                              givenname::NameKind kind) {
    auto verdict = judgeName(given, member, kind);
    if (verdict.refused() && givenname::isBlank(given))
        verdict.refusal = "\"" + std::string(member) + "\" must not hold a blank entry.";
    return verdict;
}

// The limit itself is still allowed: a count equal to listItemLimit gives no sentence, one more
// does.
std::optional<std::string> APIServer::tooManyItems(std::string_view member, std::size_t count) {
    if (count <= listItemLimit) return std::nullopt;
    return BodySchemas::tooManySentence(member, listItemLimit, count);
}

// True means that the answer has been sent and the caller has to return at once; a second answer
// on the same request would follow otherwise. sendRefusal keeps the same convention.
bool APIServer::sendTooManyItems(const ConnectionPtr& connection, std::string_view member, std::size_t count) {
    auto sentence = tooManyItems(member, count);
    if (!sentence) return false;
    sendJSON(connection, 400, "Bad Request", {{"error", *sentence}});
    return true;
}

// The status comes from the verdict, but only 400 has a reason text of its own here; any other
// status goes out as "Unprocessable Entity". A new status in a verdict needs its text added.
bool APIServer::sendRefusal(const ConnectionPtr& connection, const givenname::Verdict& verdict) {
    if (!verdict.refused()) return false;
    sendJSON(connection, verdict.status, verdict.status == 400 ? "Bad Request" : "Unprocessable Entity",
             {{"error", verdict.refusal}});
    return true;
}

// Null takes the installed watcher out again. From then on watcher() returns the shared one, while
// judgeName falls back to the manager's.
void APIServer::useAdminFolderWatcher(ProjectFolderWatcher* w) {
    installedWatcher.store(w);
}

// Makes one directory level of a folder name: "a/b" becomes "a-b", and ".." becomes "-..". Without
// this a slash would open a second level, and a dot name would point at the directory itself or
// the one above it.
std::string APIServer::directoryName(const std::string& name) {
    std::string out;
    for (char c : name) out += (c == '/' || c == '\0') ? '-' : c;
    if (out == "." || out == "..") out = "-" + out;
    return out;
}

// adminDeleteFolder depends on the folder's own id being part of this list, as it has no other
// step that deletes the folder's row.
std::vector<std::string> APIServer::subtreeIds(const std::string& of, const std::vector<KBFolder>& in) {
    return KBFolder::subtree(of, in);
}

// Follows the parent ids upwards from the candidate. With c under b under a, asking for c and a
// goes to b, then to a, and answers true. A folder never counts as its own descendant, because its
// id is in the visited set from the start; adminUpdateFolder therefore compares the two ids
// itself.
bool APIServer::isDescendant(const std::string& candidate, const std::string& ancestor,
                             const std::vector<KBFolder>& in) {
    const KBFolder* at = findIn(in, candidate);
    // A candidate that is not in the list has no known parents and so lies below nothing; likewise
    // a missing parent further up ends the walk with false.
    if (!at) return false;
    std::set<std::string> visited{candidate};
    std::optional<std::string> up = at->parentId;
    while (up && visited.insert(*up).second) {
        if (*up == ancestor) return true;
        const KBFolder* parent = findIn(in, *up);
        if (!parent) return false;
        up = parent->parentId;
    }
    return false;
}

// The whole folder list is needed for the path, and it has to be of the same reading as the
// folder, or the path shows older parent names. Optional members are left out when unset, so
// clients test for the key and not for null.
nlohmann::json APIServer::folderJSON(const KBFolder& folder, const std::vector<KBFolder>& folders) {
    nlohmann::json object = {{"id", folder.id},
                             {"projectId", folder.projectId},
                             {"name", givenname::shownForm(folder.name)},
                             {"path", givenname::shownForm(pathOf(folder, folders))},
                             {"createdAt", answerjson::isoDate(folder.createdAt)}};
    if (folder.parentId) object["parentId"] = *folder.parentId;
    if (folder.icon) object["icon"] = *folder.icon;
    if (folder.colorHex) object["colorHex"] = *folder.colorHex;
    if (folder.notes) object["notes"] = *folder.notes;
    if (!folder.tagIds.empty()) object["tagIds"] = folder.tagIds;
    return object;
}

void APIServer::adminListFolders(const std::optional<std::string>& projectReference, const ConnectionPtr& connection) {
    adminTask(connection, [projectReference, connection](APIServer&) {
        // The reference may be an id or a name. The answer carries the resolved id, so a client
        // that asked by name learns which store it got.
        auto projectId = resolveOpenProject(projectReference);
        if (!projectId) return sendNoStore(connection);
        const auto folders = database().listFolders(*projectId);
        nlohmann::json list = nlohmann::json::array();
        for (const auto& folder : folders) list.push_back(folderJSON(folder, folders));
        sendJSON(connection, 200, "OK", {{"folders", list}, {"projectId", *projectId}});
    });
}

void APIServer::adminCreateFolder(const Data& body, const ConnectionPtr& connection) {
    auto object = decodeJSONObject(body);
    // Stays empty both when the body is no JSON object and when it has no usable name, so one 400
    // answers the two cases.
    std::optional<std::string> given;
    if (object) given = admintext::stringMember(*object, "name");
    if (!given) {
        sendJSON(connection, 400, "Bad Request", {{"error", "Body must be JSON with \"name\"."}});
        return;
    }
    // A first verdict without the store, so that a name refused in any store is answered before a
    // task is started. The verdict that counts is the one made inside the task.
    if (sendRefusal(connection, judgeName(*given, "name", givenname::NameKind::folder))) return;
    adminTask(connection, [object = *object, given = *given, connection](APIServer&) {
        auto projectId = resolveProject(admintext::stringMember(object, "project"));
        if (!projectId) return sendNoStore(connection);
        // The folder answers the name it keeps: in a bound store that is its directory's name.
        const auto verdict = judgeName(given, "name", givenname::NameKind::folder, *projectId);
        // Past this line the verdict holds a checked name, which the write below takes out of its
        // optional without another test.
        if (sendRefusal(connection, verdict)) return;
        const std::string& name = verdict.name;
        auto parentId = admintext::stringMember(object, "parentId");
        // The parent takes its turn: one being deleted refuses the subfolder, whose directory
        // would otherwise bring it back.
        KnowledgeBaseManager::FolderTurn parentHeld;
        try {
            parentHeld = adminManager().folderTurn(*projectId, {parentId});
        } catch (const std::exception& e) {
            // Only a parent that is going away is handled here, and it ends in the same 422 as an
            // unknown one; any other failure leaves the task as an exception.
            if (!KnowledgeBaseStore::isFolderGone(e)) throw;
            parentId = std::string();
        }
        // Read after the parent's turn was taken, so a parent found in this list stays while the
        // row and the directory are made.
        auto folders = database().listFolders(*projectId);
        if (parentId && !findIn(folders, *parentId)) {
            sendJSON(connection, 422, "Unprocessable Entity",
                     {{"error", "No folder with this id in the knowledge store."}});
            return;
        }
        // Row and directory are made before a folder pass looks at either.
        const auto making = adminManager().folderMaking(*projectId);
        // The values are given by position and have to follow the order of KBFolder's members. Of
        // the optional members only icon and colorHex are read from the body here; notes are set
        // through adminUpdateFolder.
        KBFolder folder{KnowledgeBaseStore::makeUUID(),
                        *projectId,
                        parentId,
                        name,
                        std::chrono::system_clock::now(),
                        admintext::stringMember(object, "icon"),
                        admintext::stringMember(object, "colorHex"),
                        {},
                        std::nullopt};
        // A failed write is answered with the store's own sentence (a full disk says so).
        switch (database().writeFolderChecked(folder, *verdict.checked)) {
            case KnowledgeBaseStore::FolderWrite::nameTaken:
                return sendConflict(connection, KnowledgeBaseStore::folderNameTaken(name));
            // The parent was looked up above, but the write checks it again in its own step, and
            // that result decides. Both outcomes mean that the parent cannot be used, so they
            // share one answer.
            case KnowledgeBaseStore::FolderWrite::unknownParent:
            case KnowledgeBaseStore::FolderWrite::intoItself:
                sendJSON(connection, 422, "Unprocessable Entity",
                         {{"error", "No folder with this id in the knowledge store."}});
                return;
            case KnowledgeBaseStore::FolderWrite::written: break;
        }
        // The list was read before the row was written, so the new folder is added by hand; the
        // watcher is then asked with a list that contains it.
        folders.insert(folders.begin(), folder);
        // A folder that is not on disk would vanish at the folder watcher's next pass.
        if (auto failure = mirrorOnDisk(folder, folders)) {
            // Row and directory are to exist together or not at all, so the row is removed when
            // the directory could not be made. If that fails too, its reason is appended and the
            // client sees both.
            try {
                database().deleteFolder(folder.id);
            } catch (const std::exception& e) {
                *failure += " The folder's record could not be removed again: " + std::string(e.what());
            }
            sendFailure(connection, *failure);
            return;
        }
        refreshAndReport([&](CloudSyncService& sync) { sync.folderChanged(folder.id, *projectId, false); });
        // Read again for the answer, so that it shows what the store kept. Should the folder be
        // gone from it already, the copy made here is answered instead of an error.
        const auto now = database().listFolders(*projectId);
        const KBFolder* stored = findIn(now, folder.id);
        sendJSON(connection, 200, "OK", folderJSON(stored ? *stored : folder, now));
    });
}

void APIServer::adminUpdateFolder(const std::string& id, const Data& body, const ConnectionPtr& connection) {
    auto object = decodeJSONObject(body);
    if (!object || object->empty()) {
        sendJSON(connection, 400, "Bad Request", {{"error", "Body must be a JSON object with at least one field."}});
        return;
    }
    // The steps have a fixed order: take the turns, read the folder again, check every requested
    // change, move the directory, write the row, then report. Refusals up to the directory's move
    // find nothing to undo; the ones after it have to put the directory back.
    adminTask(connection, [id, object = *object, connection](APIServer&) {
        auto found = folder(id);
        if (!found) return sendNoFolder(connection);
        // The folder and its new parent take their turns: neither is deleted under the write,
        // which would bring the folder back. In a bound store its directory and those below it
        // move: the writes into them are refused meanwhile (409), those under way end first,
        // so none lands under the path the folder leaves.
        KnowledgeBaseManager::FolderTurn held;
        std::optional<KnowledgeBaseManager::FolderDeletion> changing;
        std::optional<std::string> newParent = found->parentId;
        // Without the member the folder keeps its parent, and a value that is no string, such as
        // null, means the root: {"name": "X"} leaves the parent alone, {"parentId": null} moves
        // the folder to the top.
        if (auto parent = object.find("parentId"); parent != object.end())
            newParent = parent->is_string() ? std::optional(parent->get<std::string>()) : std::nullopt;
        std::optional<std::filesystem::path> bound;
        onMain([&] { bound = watcher().folderURL(found->projectId); });
        try {
            // In a bound store the folder is closed together with those below it, as their
            // directories move along. Both guards are locals of the task, so they hold until the
            // row is written and the answer is sent.
            if (bound)
                changing.emplace(adminManager().closeFolder(found->projectId, id, true,
                                                            KnowledgeBaseManager::FolderClosing::change));
            else
                held = adminManager().folderTurn(found->projectId, {id});
        } catch (const std::exception& e) {
            // A folder that is already being deleted is answered like one that is not there; other
            // failures are passed on.
            if (!KnowledgeBaseStore::isFolderGone(e)) throw;
            return sendNoFolder(connection);
        }
        auto unknownParent = [&] {
            sendJSON(connection, 422, "Unprocessable Entity",
                     {{"error", "No folder with this id in the knowledge store."}});
        };
        KnowledgeBaseManager::FolderTurn parentHeld;
        try {
            parentHeld = adminManager().folderTurn(found->projectId, {newParent});
        } catch (const std::exception& e) {
            // The folder itself or one below it (closed by this change): refused below as a
            // parent inside the folder. A parent being deleted is one that is not there: taken,
            // the folder would be left out of that deletion or go with it, after a 200.
            const auto* store = dynamic_cast<const KBStoreError*>(&e);
            // Take b under a, with a to be moved into b: closing a has closed b too, so asking for
            // b's turn fails because of this very request. That failure is let through, and the
            // check further down answers that a folder cannot be moved into itself.
            const bool ours = changing && newParent && changing->covers(*newParent);
            if (!(ours && store && store->isFolderChanging())) {
                if (!KnowledgeBaseStore::isFolderGone(e)) throw;
                return unknownParent();
            }
        }
        // Waiting for the turns may have taken a while, and the folder can have been renamed,
        // moved or deleted in it. The row is read again, and what follows compares with this
        // reading.
        found = folder(id);
        if (!found) return sendNoFolder(connection);
        const auto folders = database().listFolders(found->projectId);
        // The edits go into a copy; found keeps the old name and parent, which later decide
        // whether the directory has to move and from where.
        KBFolder changed = *found;
        auto intoItself = [&] {
            sendJSON(connection, 422, "Unprocessable Entity", {{"error", "A folder cannot be moved into itself."}});
        };
        if (auto parent = object.find("parentId"); parent != object.end()) {
            if (!parent->is_string()) {
                changed.parentId.reset();
            } else {
                const std::string parentId = parent->get<std::string>();
                if (!findIn(folders, parentId)) return unknownParent();
                // Both tests are needed: isDescendant says false for the folder itself, so
                // {"parentId": id} would pass without the comparison.
                if (parentId == id || isDescendant(parentId, id, folders)) return intoItself();
                changed.parentId = parentId;
            }
        }
        std::optional<givenname::Name> newName;
        if (auto name = admintext::stringMember(object, "name")) {
            const auto verdict = judgeName(*name, "name", givenname::NameKind::folder, found->projectId);
            if (sendRefusal(connection, verdict)) return;
            changed.name = verdict.name;
            newName = verdict.checked;
        }
        // The write wants a checked name even when the request leaves the name alone, so the
        // stored one is fetched in that case. None means that the row has gone.
        if (!newName) newName = database().storedFolderName(id, found->projectId);
        if (!newName) return sendNoFolder(connection);
        // Only members present in the body are written: a request with just "icon" leaves colour
        // and notes as they are.
        for (auto [key, field] : {std::pair{"icon", &changed.icon}, std::pair{"colorHex", &changed.colorHex},
                                  std::pair{"notes", &changed.notes}})
            if (object.contains(key)) *field = admintext::stringMember(object, key);
        // In a store bound to a folder on disk the directory goes along, as the window does it;
        // otherwise the next folder pass would bring the folder back under its old name.
        std::optional<std::filesystem::path> from, to;
        // A change of icon, colour or notes alone leaves from and to empty, so nothing on disk is
        // touched and moveBack has nothing to do.
        if (changed.name != found->name || changed.parentId != found->parentId) {
            from = diskDirectory(*found, folders);
            if (from) {
                // The name becomes one directory level, so a name that is more than a single
                // component is refused here, while neither disk nor row has changed. The test
                // covers a plain move too, with the name the folder already has.
                if (!KnowledgeBaseManager::isSingleNameComponent(changed.name)) {
                    sendJSON(connection, 422, "Unprocessable Entity",
                             {{"error", "\u201C" + changed.name + "\u201D is not a valid folder name on disk."}});
                    return;
                }
                // The list handed to diskDirectory has to agree with the changed folder, so its
                // row is replaced in a copy; folders itself keeps the old state.
                std::vector<KBFolder> after = folders;
                for (auto& f : after)
                    if (f.id == id) f = changed;
                to = diskDirectory(changed, after);
                if (to)
                    if (auto failure = folderdirectories::move(*from, *to, database(), changed.projectId))
                        return sendConflict(connection, *failure);
            }
        }
        // Does nothing unless both paths were worked out, so the failure branches can call it
        // without asking whether the store has a folder on disk.
        const auto moveBack = [&] {
            if (from && to) folderdirectories::move(*to, *from, database(), changed.projectId);
        };
        // Checked again in the write's own step: another request may have moved a folder since.
        KnowledgeBaseStore::FolderWrite written;
        // An exception from the store leaves the row as it was, so the directory returns to its
        // old place before the exception goes on. Otherwise the disk would show a name that the
        // store does not know.
        try {
            written = database().writeFolderChecked(changed, *newName);
        } catch (...) {
            moveBack();
            throw;
        }
        // Each refusal puts the directory back before it answers. When "Reports" is renamed to
        // "Archive" and the write says nameTaken, the directory has already become Archive; it is
        // moved back to Reports and the client gets a 409.
        switch (written) {
            case KnowledgeBaseStore::FolderWrite::unknownParent: moveBack(); return unknownParent();
            case KnowledgeBaseStore::FolderWrite::intoItself: moveBack(); return intoItself();
            case KnowledgeBaseStore::FolderWrite::nameTaken:
                moveBack();
                return sendConflict(connection, KnowledgeBaseStore::folderNameTaken(changed.name));
            case KnowledgeBaseStore::FolderWrite::written: break;
        }
        refreshAndReport([&](CloudSyncService& sync) { sync.folderChanged(id, changed.projectId, false); });
        const auto now = database().listFolders(changed.projectId);
        const KBFolder* stored = findIn(now, id);
        // Unlike after a creation, a folder missing now is answered with 404: it existed before
        // the request and was deleted since the write.
        if (!stored) return sendNoFolder(connection);
        sendJSON(connection, 200, "OK", folderJSON(*stored, now));
    });
}

void APIServer::adminDeleteFolder(const std::string& id, bool recursive, const ConnectionPtr& connection) {
    adminTask(connection, [id, recursive, connection](APIServer&) {
        auto found = folder(id);
        if (!found) return sendNoFolder(connection);
        const std::string projectId = found->projectId;
        // Writers into the folder (and, deleting all of it, into those below) are refused from
        // now on; those under way end first, so what they wrote is deleted with it.
        auto closed = adminManager().closeFolder(projectId, id, recursive);
        // Closing waits for writers under way, so the folder is read again afterwards. The guard
        // lives until the task ends and covers the directory, the rows and the reports.
        found = folder(id);
        if (!found) return sendNoFolder(connection);
        const auto folders = database().listFolders(projectId);
        // All documents of the store, read only after the folder was closed, so what the last
        // writers added is among them. Both branches below pick theirs by folder id.
        const auto documents = database().listDocuments(projectId, std::nullopt);
        // Enters the time of the deletion under "store id|folder id", for example "p1|f7". Both
        // branches do this before they delete the row, so the entry is there when the sync service
        // is told.
        auto noteDeletion = [&](const std::string& folderId) {
            onMain([&] {
                APIServer::adminManager().cloudSync().recentLocalDeletions[projectId + "|" + folderId] =
                    std::chrono::system_clock::now();
            });
        };
        if (!recursive) {
            // The ids are collected while the rows still name this folder as their parent; after
            // its deletion they could no longer be found that way.
            std::vector<std::string> docIds, childIds;
            for (const auto& d : documents)
                if (d.folderId == id) docIds.push_back(d.id);
            for (const auto& f : folders)
                if (f.parentId == id) childIds.push_back(f.id);
            // On disk its files and folders move up with it, or nothing changes.
            if (auto directory = diskDirectory(*found, folders))
                if (auto failure = folderdirectories::dissolve(*directory, database(), projectId))
                    return sendConflict(connection, *failure);
            noteDeletion(id);
            database().deleteFolder(id);
            // The folder is reported as deleted, its former documents and direct subfolders as
            // changed. Deeper folders keep their parent and need no report.
            onMain([&] {
                auto& sync = APIServer::adminManager().cloudSync();
                sync.folderChanged(id, projectId, true);
                for (const auto& docId : docIds) sync.documentChanged(docId, projectId);
                for (const auto& childId : childIds) sync.folderChanged(childId, projectId, false);
            });
            APIServer::adminManager().refreshNow();
            sendJSON(connection, 200, "OK", {{"deleted", nlohmann::json::array({id})}, {"deletedDocuments", 0}});
            return;
        }
        const auto subtree = subtreeIds(id, folders);
        const std::set<std::string> inside(subtree.begin(), subtree.end());
        // Worked out while the folder's rows still exist, because the path is built from them; the
        // directory itself is cleared only at the end.
        const auto directory = diskDirectory(*found, folders);
        int deleted = 0;
        for (const auto& d : documents) {
            if (!d.folderId || !inside.count(*d.folderId)) continue;
            // A document the manager could not delete ends the request: its folder stays.
            if (auto failure = APIServer::adminManager().loescheDokumentNow(d.id, true)) {
                // Documents deleted before this one stay deleted, but no folder row has been
                // touched yet, since those go only after the loop has run through.
                sendFailure(connection, *failure);
                return;
            }
            ++deleted;
        }
        // The list is taken from its end: for {a, b, c} the rows go in the order c, b, a. Each
        // folder is noted, deleted and reported before the next one, so a failure halfway leaves
        // no deleted row without its report.
        for (auto it = subtree.rbegin(); it != subtree.rend(); ++it) {
            noteDeletion(*it);
            database().deleteFolder(*it);
            onMain([&] { APIServer::adminManager().cloudSync().folderChanged(*it, projectId, true); });
        }
        // Its documents went to the Trash; the emptied directories go too, so that no pass
        // makes the folders again.
        if (directory) folderdirectories::removeEmpty(*directory);
        APIServer::adminManager().refreshNow();
        sendJSON(connection, 200, "OK", {{"deleted", subtree}, {"deletedDocuments", deleted}});
    });
}

// Also serves as the answer of the two tag changes below. It reads the folder anew, so they return
// the tags as stored and not as requested.
void APIServer::adminFolderTags(const std::string& id, const ConnectionPtr& connection) {
    adminTask(connection, [id, connection](APIServer&) {
        auto found = folder(id);
        if (!found) return sendNoFolder(connection);
        sendJSON(connection, 200, "OK", {{"folderId", found->id}, {"tags", tagNames(*found)}});
    });
}

void APIServer::adminAssignFolderTags(const std::string& id, const Data& body, const ConnectionPtr& connection) {
    auto object = decodeJSONObject(body);
    std::vector<std::string> names;
    // Stays false for a body that is no object, a missing, empty or non-array "tags" and a list
    // with an entry that is no string; all of them get the same 400.
    bool fits = false;
    if (object)
        if (auto tags = object->find("tags"); tags != object->end() && tags->is_array() && !tags->empty()) {
            // The whole list is tested before a value is taken out, because get<std::string>()
            // throws on an entry of another type.
            fits = std::all_of(tags->begin(), tags->end(), [](const nlohmann::json& v) { return v.is_string(); });
            if (fits)
                for (const auto& tag : *tags) names.push_back(tag.get<std::string>());
        }
    if (!fits) {
        sendJSON(connection, 400, "Bad Request", {{"error", "Body must be JSON with a non-empty \"tags\" array."}});
        return;
    }
    if (sendTooManyItems(connection, "tags", names.size())) return;
    adminTask(connection, [id, names, connection](APIServer& server) {
        // Checked before the tags are made, so a request for an unknown folder creates none.
        if (!folder(id)) return sendNoFolder(connection);
        // All names are judged before the first tag is created: with ["invoice", " "] the blank
        // entry refuses the request and "invoice" is not created either.
        std::vector<givenname::Name> kept;
        for (const auto& given : names) {
            const auto verdict = judgeListedName(given, "tags", givenname::NameKind::tag);
            if (sendRefusal(connection, verdict)) return;
            kept.push_back(*verdict.checked);
        }
        const auto tags = database().createTags(kept);
        // Read again so that the tags go to the folder as it is now. If it was deleted meanwhile,
        // nothing is assigned and the call below answers 404.
        if (auto current = folder(id)) propagate(tags, *current, true);
        server.adminFolderTags(id, connection);
    });
}

void APIServer::adminUnassignFolderTag(const std::string& id, const std::string& tagName,
                                       const ConnectionPtr& connection) {
    adminTask(connection, [id, tagName, connection](APIServer& server) {
        auto found = folder(id);
        if (!found) return sendNoFolder(connection);
        std::optional<KBTag> tag;
        // Tag names are compared without regard to case, so "Invoice" in the path finds the tag
        // "invoice". The first match in the list is taken.
        const std::string wanted = admintext::lowercased(tagName);
        for (const auto& t : database().listTags())
            if (admintext::lowercased(t.name) == wanted) {
                tag = t;
                break;
            }
        // A tag that does not exist and one the folder does not carry get the same answer, and
        // neither reaches the store. The test looks only at the folder's own tag ids, not at those
        // of its parents.
        if (!tag || std::find(found->tagIds.begin(), found->tagIds.end(), tag->id) == found->tagIds.end()) {
            sendJSON(connection, 404, "Not Found", {{"error", "This folder does not carry that tag."}});
            return;
        }
        propagate({*tag}, *found, false);
        server.adminFolderTags(id, connection);
    });
}

}  // namespace kelvane
