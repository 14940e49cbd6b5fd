/*
 * Exports one store as a package file. Documents, versions and icon are laid out in a work folder,
 * everything else goes into manifest.json, and the folder is packed into a ZIP archive. That
 * archive is either copied to the destination as it is or, for a vault, sealed, opened again for
 * comparison and written behind a header with the key bundle. The document loop collects the
 * names, tags and metadata the manifest needs, and the manifest must be written before packing.
 * The destination is not touched until the end.
 */
#include "Kelvane/packages/ProjectArchive.h"

#include "Kelvane/chat/ChatStore.h"
#include "Kelvane/knowledge/ImportFiles.h"
#include "Kelvane/knowledge/KBFortschritt.h"
#include "Kelvane/knowledge/KnowledgeBaseManager.h"
#include "Kelvane/knowledge/ProjectFolderWatcher.h"
#include "Kelvane/shelllib/AppDelegate.h"
#include "Kelvane/shelllib/UpdaterService.h"
#include "Kelvane/packages/PackageRecords.h"
#include "Kelvane/packages/WorkFolder.h"
#include "KelvaneCore/receipts/Belegfelder.h"
#include "KelvaneCore/receipts/FeldsatzStore.h"
#include "KelvaneCore/services/GivenName.h"
#include "KelvaneCore/services/NotificationCenter.h"
#include "KelvaneCore/storeerrors/KBStoreError.h"
#include "KelvaneCore/store/KnowledgeBaseStore.h"
#include "KelvaneCore/services/TextPrefix.h"
#include "platform/paths/Paths.h"
#include "KelvaneCore/services/TextFolding.h"

#include <fcntl.h>
#include <unistd.h>

#include <algorithm>
#include <cctype>
#include <cerrno>
#include <chrono>
#include <cstring>
#include <map>
#include <set>
#include <system_error>

namespace kelvane::ProjectArchive {

namespace fs = std::filesystem;

namespace {

// The step is captured by reference and callers read what it assigned right afterwards, so this
// relies on `call` returning only once the step has run.
void onMain(const std::function<void()>& step) {
    MainExecutor::shared().call([&step] { step(); });
}

//! The extension without its dot ("" for none, also for a name that is only a dot name).
std::string extensionOf(const std::string& name) {
    const std::string ext = fs::path(name).extension().string();
    return ext.size() > 1 ? ext.substr(1) : std::string();
}

//! A sibling of `destination` that no one else uses.
fs::path partialFileBeside(const fs::path& destination) {
    // The same folder keeps the later rename on one file system, where it replaces the destination
    // in a single step; the fresh UUID keeps two exports to the same place apart.
    return destination.parent_path() /
           ("." + destination.filename().string() + "-" + KnowledgeBaseStore::makeUUID() + ".partial");
}

// write may take fewer bytes than offered or be interrupted by a signal, so the loop moves on by
// what was taken until nothing is left. `file` serves only the error text, which is why
// replaceWith passes the destination and not the partial name.
void writeAll(int fd, const std::uint8_t* data, std::size_t size, const fs::path& file) {
    while (size > 0) {
        const ssize_t n = ::write(fd, data, size);
        if (n < 0 && errno == EINTR) continue;
        if (n < 0) throw KBStoreError::sqlError(fileProblem(file, "cannot be written", std::strerror(errno)));
        data += n;
        size -= static_cast<std::size_t>(n);
    }
}

//! Writes the pieces into a new file beside `destination`, flushes it and renames it over
//! `destination`: an existing package stays whole until the new one is complete.
void replaceWith(const fs::path& destination, const std::vector<std::span<const std::uint8_t>>& pieces) {
    const fs::path partial = partialFileBeside(destination);
    // The umask narrows 0666, so the package gets the permissions of an ordinary new file.
    const int fd = ::open(partial.c_str(), O_WRONLY | O_CREAT | O_EXCL | O_CLOEXEC, 0666);
    if (fd < 0) throw KBStoreError::sqlError(fileProblem(destination, "cannot be written", std::strerror(errno)));
    try {
        for (const auto& piece : pieces) writeAll(fd, piece.data(), piece.size(), destination);
        // The bytes must reach the disk before the rename; otherwise a crash could leave the
        // destination's name on an incomplete file.
        if (::fsync(fd) != 0)
            throw KBStoreError::sqlError(fileProblem(destination, "cannot be written", std::strerror(errno)));
    } catch (...) {
        ::close(fd);
        ::unlink(partial.c_str());
        throw;
    }
    ::close(fd);
    if (::rename(partial.c_str(), destination.c_str()) != 0) {
        // unlink may change errno, so the reason for the failed rename is kept first.
        const int saved = errno;
        ::unlink(partial.c_str());
        throw KBStoreError::sqlError(fileProblem(destination, "cannot be replaced", std::strerror(saved)));
    }
}

// A view, not a copy: the text must outlive the span.
std::span<const std::uint8_t> bytesOf(std::string_view text) {
    return {reinterpret_cast<const std::uint8_t*>(text.data()), text.size()};
}

std::string_view textOf(const Data& bytes) {
    return {reinterpret_cast<const char*>(bytes.data()), bytes.size()};
}

// Gives an empty value of the reader's own type when the read throws. It wraps the parts a package
// can do without; reads such as the document list are made without it, so their failure ends the
// export.
template <typename F>
auto orEmpty(F&& read) -> decltype(read()) {
    try {
        return read();
    } catch (const std::exception&) {
        return {};
    }
}

}  // namespace

// Works byte by byte, which leaves UTF-8 letters whole because the replaced characters are all
// ASCII. " a/b: c " becomes "a-b- c"; a name of blanks only gives "".
std::string sanitizedFileName(std::string_view name) {
    std::string out;
    out.reserve(name.size());
    for (char c : name) out.push_back(std::string_view("/\\:*?\"<>|").find(c) != std::string_view::npos ? '-' : c);
    const auto first = out.find_first_not_of(" \t");
    if (first == std::string::npos) return "";
    const auto last = out.find_last_not_of(" \t");
    return out.substr(first, last - first + 1);
}

// Names a document's file in the package. The source's extension wins over the one in the name, so
// the file keeps its type: as far as listedOnDisk and shortened leave them alone, "Invoice 3/24"
// from a pdf becomes "Invoice 3-24.pdf", "v1.2" becomes "v1.2.pdf", and "SCAN.PDF" stays because
// case is ignored.
std::string packageFileName(const std::string& filename, const std::string& docId, const std::string& sourceExtension) {
    std::string name = sanitizedFileName(filename);
    // No name may leave "documents", end a path early or carry terminal controls.
    for (auto& c : name)
        if (static_cast<unsigned char>(c) < 0x20 || c == 0x7F) c = '-';
    // The import passes over hidden files, as it does over a folder's: a leading dot would
    // leave the document out of the package's own store.
    name = KnowledgeBaseManager::listedOnDisk(name, "");
    // A name with nothing left after the steps above falls back to the start of the document's id.
    if (name.empty()) name = docId.substr(0, 8);
    if (!sourceExtension.empty() &&
        textFolding::asciiLowercased(extensionOf(name)) != textFolding::asciiLowercased(sourceExtension)) {
        while (!name.empty() && name.back() == '.') name.pop_back();
        // The dots at the end are gone by now, so "Report." becomes "Report.pdf" and not
        // "Report..pdf".
        name += "." + sourceExtension;
    }
    // Comes last so that it sees the final name, extension included.
    return givenname::shortened(name);
}

// Works on the calling thread and goes to the main executor for window, status and folder watcher.
// A failed document list, chat read, file copy, packing or final write throws; a document without
// a file is skipped and counted, and side data that cannot be read is left out.
ExportSummary exportProject(const KBProject& project, bool includeChats, bool includeDocuments, const fs::path& to,
                            const std::optional<ExportVault>& encryptWith, const ExportEnvironment& environment) {
    KnowledgeBaseManager& manager = environment.manager ? *environment.manager : KnowledgeBaseManager::shared();
    KBFortschritt& progress = environment.progress ? *environment.progress : KBFortschritt::shared();
    NotificationCenter& notifications =
        environment.notifications ? *environment.notifications : NotificationCenter::shared();
    KnowledgeBaseStore& store = manager.store();

    // 1. The store's knowledge base in the chat mode, so the user sees what is exported.
    onMain([&] {
        ChatWindow& window = environment.window ? *environment.window : ChatStore::shared().window();
        window.showChatTab();
        notifications.post(AppNotifications::openProjectKnowledgeBase, project.id);
    });

    // 2. Status and progress are cleared however the export ends.
    auto setStatus = [&](std::optional<std::string> text, std::optional<std::optional<double>> fraction) {
        // `fraction` has two levels: absent leaves the progress alone, present but empty hands
        // setzeArchive an empty value. The calls below pass a share during the document loop and
        // an empty value for packing and at the end.
        onMain([&] {
            manager.archiveStatus.set(std::move(text));
            if (fraction) progress.setzeArchive(*fraction);
        });
    };
    // Made before the work folder, so a failure to create that folder clears the status as well.
    // Being destroyed after folderRemoval, it clears the status once the removal has been tried.
    // An exception leaving a destructor would end the program, hence the catch.
    struct StatusClearing {
        std::function<void()> clear;
        ~StatusClearing() {
            try {
                clear();
            } catch (...) {
                // The main executor has stopped: nobody is left to see the status.
            }
        }
    } statusClearing{[&] { setStatus(std::nullopt, std::optional<double>()); }};

    // 3. and 4. A vault store's documents are decrypted copies: they may only lie in the
    // private folder, where every package's work goes unless a caller says otherwise.
    const fs::path work = makeWorkFolder(
        project.isVault ? environment.privateTemporaryFolder : plainWorkFolder(environment.temporaryFolder),
        platform::TemporaryWork::Kind::packageExport);
    // Runs on return and on a throw alike, so decrypted copies do not wait for a later clean-up. A
    // failed removal is passed over and does not hide the export's own result.
    struct FolderRemoval {
        fs::path folder;
        ~FolderRemoval() {
            std::error_code ignored;
            fs::remove_all(folder, ignored);
        }
    } folderRemoval{work};
    const fs::path package = work / "package";
    const fs::path documentsFolder = package / "documents";
    const fs::path versionsFolder = package / "versions";
    {
        std::error_code error;
        // Creates "package" on the way. "versions" is made only when a version's file needs it, so
        // a package without one has no such folder.
        fs::create_directories(documentsFolder, error);
        if (error) throw KBStoreError::sqlError(fileProblem(documentsFolder, "cannot be created", error.message()));
    }

    // 5. What the documents carry besides their files.
    const auto tagsByDocument = orEmpty([&] { return store.tagsByDocument(project.id); });
    const auto notesByDocument = orEmpty([&] { return store.notesByDocument(project.id); });
    const auto deadlinesByDocument = orEmpty([&] { return store.deadlinesByDocument(project.id); });
    // Read without orEmpty: if the documents cannot be listed, the export ends here instead of
    // producing a package that looks like an empty store's.
    const std::vector<KBDocument> documents = store.listDocuments(project.id, KBSourceType::document);
    const std::vector<KBFolder> folders = orEmpty([&] { return store.listFolders(project.id); });
    const std::vector<KBTag> allTags = orEmpty([&] { return store.listTags(); });
    // Each folder's names from the outermost down, escaped; a broken chain ends where it breaks.
    std::map<std::string, std::vector<std::string>> folderPaths;
    // A folder "2024" inside "Invoices" gets the path ["Invoices", "2024"]: the walk goes upwards
    // and puts each parent in front.
    for (const auto& folder : folders) {
        std::vector<std::string> path{escapedName(folder.name)};
        std::set<std::string> visited{folder.id};
        std::optional<std::string> parent = folder.parentId;
        // `visited` ends the walk on a circle. If A lies in B and B in A, A's path becomes [B, A]
        // and stops, because A is already in the set.
        while (parent && visited.insert(*parent).second) {
            auto up = std::find_if(folders.begin(), folders.end(), [&](const KBFolder& f) { return f.id == *parent; });
            if (up == folders.end()) break;
            path.insert(path.begin(), escapedName(up->name));
            parent = up->parentId;
        }
        folderPaths[folder.id] = std::move(path);
    }

    ExportSummary summary;
    summary.documentsIncluded = includeDocuments;
    std::set<std::string> usedNames;
    // Gathers the tags of the documents and, further down, of the folders; keyed by id, a tag used
    // twice appears once. Tags that neither uses stay out of the manifest.
    std::map<std::string, KBTag> tagsById;
    std::vector<Manifest::DocMeta> documentMeta;

    // 6. Each document's file and metadata.
    const std::size_t n = documents.size();
    for (std::size_t i = 0; i < n; ++i) {
        const KBDocument& doc = documents[i];
        // The share counts finished documents: while the third of four is handled, the text says 3
        // of 4 and the progress is 0.5.
        setStatus("Exporting \"" + project.name + "\" – document " + std::to_string(i + 1) + " of " +
                      std::to_string(n) + " …",
                  std::optional<double>(static_cast<double>(i) / static_cast<double>(n)));
        // A name that is not UTF-8 travels escaped; the exact bytes come back from `name`.
        std::string file = isValidUTF8(doc.filename) ? doc.filename : escapedName(doc.filename);
        if (includeDocuments) {
            std::optional<fs::path> source;
            std::error_code error;
            // The file at the document's own path comes first, if it is still a regular file; only
            // otherwise is the manager asked for a stored one.
            if (doc.sourcePath && fs::is_regular_file(*doc.sourcePath, error)) source = fs::path(*doc.sourcePath);
            if (!source) source = manager.openableStoredFile(doc.id, doc.projectId);
            if (!source || !fs::is_regular_file(*source, error)) {
                // A skipped document leaves no metadata either and is not part of documentCount,
                // so the manifest never describes a file that is not in the package.
                ++summary.skippedCount;
                summary.skippedNames.push_back(givenname::shownForm(doc.filename));
                continue;
            }
            std::string name = packageFileName(file, doc.id, extensionOf(source->filename().string()));
            // A second "Report.pdf", from the document with id "1a2b3c4d-…", becomes
            // "1a2b3c4d-Report.pdf".
            if (usedNames.count(name)) name = givenname::shortened(doc.id.substr(0, 8) + "-" + name);
            usedNames.insert(name);
            fs::copy_file(*source, documentsFolder / name, fs::copy_options::overwrite_existing, error);
            // Unlike a missing file, one that is there but cannot be copied ends the whole export.
            if (error) throw KBStoreError::sqlError(fileProblem(*source, "cannot be copied", error.message()));
            // From here on `file` is the name inside the package; comparing it with doc.filename
            // later decides whether the original name must travel too.
            file = name;
        }

        Manifest::DocMeta meta;
        meta.file = file;
        if (auto tags = tagsByDocument.find(doc.id); tags != tagsByDocument.end() && !tags->second.empty()) {
            // Set only when there is a tag, so that an absent list and not an empty one stands for
            // "none" in the check at the end of the loop.
            meta.tags.emplace();
            for (const auto& tag : tags->second) {
                meta.tags->push_back(tag.name);
                tagsById[tag.id] = tag;
            }
        }
        if (auto note = notesByDocument.find(doc.id); note != notesByDocument.end()) meta.note = note->second;
        meta.kind = doc.kind;
        meta.summary = doc.summary;
        // Empty values are dropped, and when none is left `attributes` stays unset.
        std::vector<Manifest::Attribute> attributes;
        for (const auto& a : doc.autoAttributes)
            if (!KnowledgeBaseStore::isEmptyAttributeValue(a.value)) attributes.push_back({a.name, a.value});
        if (!attributes.empty()) meta.attributes = std::move(attributes);
        // The read fields, unless read from an earlier content of the file: reading them
        // again would cost a model call per document.
        if (const auto satz = Belegfelder::gespeichert(doc)) meta.fields = satz->json();
        if (auto deadline = deadlinesByDocument.find(doc.id); deadline != deadlinesByDocument.end()) {
            meta.deadline = deadlineJSON(deadline->second);
            ++summary.deadlineCount;
        }
        // Its versions with their comments; an earlier version's file comes along, a vault's
        // opened like its active file (an encrypted package seals the whole archive).
        const auto versions = orEmpty([&] { return store.versions(doc.id); });
        // A single version without a comment says nothing beyond the document itself, so it is not
        // listed.
        if (versions.size() > 1 || (versions.size() == 1 && versions.front().comment.value_or("") != "")) {
            std::vector<Manifest::DocMeta::Version> defs;
            for (const auto& v : versions) {
                Manifest::DocMeta::Version def{
                    std::nullopt, isoFormatter::string(v.createdAt), v.comment, v.isActive, v.byteSize, v.contentHash,
                    v.storedExt};
                // The active version gets no file of its own here: its content is the document's
                // file. Without documents, or when the content cannot be had, a version still
                // travels with its date, comment, size and hash.
                if (includeDocuments && !v.isActive)
                    if (const auto content = manager.versionContent(v, doc)) {
                        std::error_code error;
                        fs::create_directories(versionsFolder, error);
                        // The stored extension becomes part of a path, so only letters and digits
                        // are accepted: "pdf" gives "<id>.pdf", while "tar.gz" or "a/b" leaves the
                        // bare id. The record keeps the extension as stored either way.
                        const bool plainExt = v.storedExt && !v.storedExt->empty() &&
                                              std::all_of(v.storedExt->begin(), v.storedExt->end(), [](char c) {
                                                  return std::isalnum(static_cast<unsigned char>(c)) != 0;
                                              });
                        const std::string name = v.id + (plainExt ? "." + *v.storedExt : "");
                        replaceWith(
                            versionsFolder / name,
                            {std::span(reinterpret_cast<const std::uint8_t*>(content->data()), content->size())});
                        def.file = name;
                    }
                defs.push_back(std::move(def));
            }
            meta.versions = std::move(defs);
        }
        // The original name is carried only when the package name differs from it, be it through
        // cleaning, an added extension, a collision or escaping.
        if (file != doc.filename) meta.name = escapedName(doc.filename);
        if (doc.folderId)
            if (auto path = folderPaths.find(*doc.folderId); path != folderPaths.end()) meta.folder = path->second;
        // A document about which only the file name is known needs no record; its file in
        // "documents" is enough.
        if (meta.tags || meta.note || meta.kind || meta.summary || meta.attributes || meta.fields || meta.deadline ||
            meta.name || meta.folder || meta.versions)
            documentMeta.push_back(std::move(meta));
        // Without documents in the package this counts all that the store lists, as nothing is
        // skipped then.
        ++summary.documentCount;
    }

    // 7. Question-and-answer pairs; the stored text is "Q: …\nA: …".
    std::vector<Manifest::QAPair> qa;
    for (const auto& entry : store.listDocuments(project.id, KBSourceType::qa)) {
        std::optional<std::string> text = orEmpty([&] { return store.qaChunkText(entry.id); });
        // A pair whose text is missing or unreadable is left out and not counted.
        if (!text) continue;
        // Cuts at the first marker: in "Q: Open when?\nA: At 9" it is found at 13, and the answer
        // starts at 17 with "At 9". The marker is four bytes long; without it the whole text is
        // taken as the answer.
        const auto at = text->find("\nA: ");
        qa.push_back({entry.filename, at == std::string::npos ? *text : text->substr(at + 4)});
    }
    summary.qaCount = static_cast<int>(qa.size());

    // 8. Chats, without images, attachments, sources or traces.
    std::vector<Manifest::Chat> chats;
    if (includeChats) {
        // Sessions and messages are read without orEmpty, so chats the user asked for are not
        // dropped in silence: a failed read ends the export.
        for (const auto& session : store.listSessions(project.id)) {
            Manifest::Chat chat{session.title, {}};
            for (const auto& message : store.listMessages(session.id))
                chat.messages.push_back({message.role == ChatRole::assistant ? "assistant" : "user", message.text,
                                         isoFormatter::string(message.createdAt)});
            chats.push_back(std::move(chat));
        }
    }
    summary.chatCount = static_cast<int>(chats.size());

    // 9. The store's own icon, byte for byte.
    if (project.customIconData) {
        const fs::path icon = package / "custom-icon.png";
        const std::string_view bytes(reinterpret_cast<const char*>(project.customIconData->data()),
                                     project.customIconData->size());
        replaceWith(icon, {bytesOf(bytes)});
    }

    // 10. The store's settings records; a failed read leaves its part out.
    const auto commands = orEmpty([&] { return store.listCustomCommands(project.id); });
    const auto templates = orEmpty([&] { return store.listDocTemplates(project.id); });
    const auto fieldDefs = orEmpty([&] { return store.listFieldDefs(project.id); });
    const auto parentIds = orEmpty([&] { return store.parentProjectIds(project.id); });
    const auto allProjects = orEmpty([&] { return store.listProjects(); });
    std::optional<fs::path> folder;
    if (environment.folderURL) {
        folder = environment.folderURL(project.id);
    } else {
        // The manager's folder watcher is asked on the main executor; `folder` is filled through
        // the reference and read when the manifest is built.
        onMain([&] { folder = manager.projectFolders().folderURL(project.id); });
    }

    // 11. The manifest.
    Manifest m;
    m.app = std::string(appName);
    m.format = currentFormat;
    const std::string version =
        environment.appVersion ? *environment.appVersion : UpdaterService::Configuration::ofThisBuild().version;
    // An empty version leaves the field unset.
    if (!version.empty()) m.appVersion = version;
    m.platform = "linux";
    m.name = project.name;
    m.icon = project.icon;
    m.color = project.colorHex;
    m.hasCustomIcon = project.customIconData.has_value();
    m.exportedAt = isoFormatter::string(std::chrono::system_clock::now());
    m.qa = std::move(qa);
    m.chats = std::move(chats);
    m.settings = Manifest::Settings{project.customPrompt, project.analysisBudget, project.neighborContextChars,
                                    project.topK,         project.minSimilarity,  project.searchHint};
    if (!folders.empty()) {
        std::vector<Manifest::FolderDef> defs;
        // This `folder` hides the optional path of the same name only inside the loop; `if
        // (folder)` further down means the path again.
        for (const auto& folder : folders) {
            Manifest::FolderDef def{folderPaths[folder.id], folder.icon, folder.colorHex, folder.notes, std::nullopt};
            for (const auto& tagId : folder.tagIds) {
                // Folders hold tag ids, the manifest names. An id without a tag in allTags is
                // passed over, and a found one also joins tagsById, so its colour travels even
                // when no document carries it.
                auto tag = std::find_if(allTags.begin(), allTags.end(), [&](const KBTag& t) { return t.id == tagId; });
                if (tag == allTags.end()) continue;
                if (!def.tags) def.tags.emplace();
                def.tags->push_back(tag->name);
                tagsById[tag->id] = *tag;
            }
            defs.push_back(std::move(def));
        }
        m.folders = std::move(defs);
    }
    if (const auto smart = orEmpty([&] { return store.listSmartSearches(project.id); }); !smart.empty()) {
        std::vector<Manifest::SmartFolderDef> defs;
        for (const auto& search : smart) defs.push_back({search.name, search.query, search.colorHex});
        m.smartFolders = std::move(defs);
    }
    if (!tagsById.empty()) {
        // The map yields tags in the order of their ids; the stable sort by name keeps that order
        // among equal names, so the list comes out the same each time.
        std::vector<Manifest::TagDef> tags;
        for (const auto& [id, tag] : tagsById) tags.push_back({tag.name, tag.colorHex});
        std::stable_sort(tags.begin(), tags.end(), [](const auto& a, const auto& b) { return a.name < b.name; });
        m.tags = std::move(tags);
    }
    if (!documentMeta.empty()) m.documentMeta = std::move(documentMeta);
    if (folder) m.folderPath = folder->string();
    m.documentsIncluded = includeDocuments;
    // The list may also hold commands that belong elsewhere; only those bound to this very project
    // are carried.
    std::vector<Manifest::Command> ownCommands;
    for (const auto& c : commands)
        if (c.projectId == project.id) ownCommands.push_back({c.name, c.prompt});
    if (!ownCommands.empty()) m.commands = std::move(ownCommands);
    if (!templates.empty()) {
        std::vector<Manifest::DocTemplateDef> defs;
        for (const auto& t : templates) {
            Manifest::DocTemplateDef def{t.name,        t.kind,     t.structure, std::string(rawValue(t.tone)),
                                         t.citeSources, t.position, {}};
            for (const auto& f : t.fields)
                def.fields.push_back({f.name, std::string(rawValue(f.type)), f.hint, f.question, f.defaultAnswer});
            defs.push_back(std::move(def));
        }
        m.docTemplates = std::move(defs);
    }
    // Parents travel by name. An id without a project in allProjects is dropped, so a failed
    // listProjects leaves the whole list out.
    std::vector<std::string> parentNames;
    for (const auto& id : parentIds) {
        auto parent = std::find_if(allProjects.begin(), allProjects.end(), [&](const auto& p) { return p.id == id; });
        if (parent != allProjects.end()) parentNames.push_back(parent->name);
    }
    if (!parentNames.empty()) m.parentProjectNames = std::move(parentNames);
    // Written only when true; otherwise the field stays as the manifest sets it up.
    if (project.canBeParent) m.canBeParent = true;
    if (!fieldDefs.empty()) {
        std::vector<Manifest::FieldDefinition> defs;
        for (const auto& f : fieldDefs) defs.push_back({f.name, std::string(rawValue(f.type)), f.position});
        m.fieldDefs = std::move(defs);
    }
    // The `replace` handler puts U+FFFD in place of bytes that are not UTF-8; the default handler
    // would throw and end the export over one bad character.
    if (const auto satz = FeldsatzStore::fuer(project.id))
        m.fieldSet = satz->toJSON().dump(-1, ' ', false, nlohmann::json::error_handler_t::replace);
    // The drafts with their sections and key facts; a draft whose parts cannot be read stays out.
    std::vector<std::string> drafts;
    for (const auto& draft : orEmpty([&] { return store.listDrafts(project.id); })) {
        try {
            // Sections and fields are read without orEmpty on purpose of the catch below: one
            // failed read drops this draft and counts it, and the others still travel. The
            // template is carried by name, and only if it is among the templates read above.
            CarriedDraft carried{draft, store.listDraftSections(draft.id), store.listDraftFields(draft.id), {}};
            for (const auto& t : templates)
                if (draft.templateId && t.id == *draft.templateId) carried.templateName = t.name;
            drafts.push_back(draftJSON(carried));
        } catch (const std::exception&) {
            ++summary.draftsLeftOut;
        }
    }
    summary.draftCount = static_cast<int>(drafts.size());
    if (!drafts.empty()) m.drafts = std::move(drafts);
    // Comes after all the collecting, since it records the results of the steps before, and ahead
    // of pack, which takes the folder as it finds it. The temporary string lives until the
    // statement ends, which covers the write.
    replaceWith(package / "manifest.json", {bytesOf(m.jsonString())});

    // 12. and 13. Packing.
    setStatus("Exporting \"" + project.name + "\" – packing archive …", std::optional<double>());
    // The hook gets the finished folder; whatever it changes there goes into the archive.
    if (environment.beforePacking) environment.beforePacking(package);
    const fs::path archive = work / "package.zip";
    pack(package, archive);

    // 14. and 15. The package file, written beside the destination and renamed over it.
    if (!encryptWith) {
        // The work folder may lie on another file system, where a rename to the destination would
        // fail. So the archive is copied beside the destination first, and the rename stays within
        // one folder.
        const fs::path partial = partialFileBeside(to);
        std::error_code error;
        fs::copy_file(archive, partial, error);
        // Both steps share `error`: a failed copy skips the rename, and either failure removes the
        // partial file and leaves an existing package as it was.
        if (!error) fs::rename(partial, to, error);
        if (error) {
            std::error_code ignored;
            fs::remove(partial, ignored);
            throw KBStoreError::sqlError(fileProblem(to, "cannot be written", error.message()));
        }
        return summary;
    }
    // Sealing needs the archive in memory as a whole, unlike the plain path above, which only
    // copies a file.
    std::optional<Data> plain = readWholeFile(archive);
    if (!plain) throw KBStoreError::sqlError(fileProblem(archive, "cannot be read", std::strerror(errno)));
    const Data sealed = VaultCrypto::seal(*plain, encryptWith->dek);
    // The re-opened copy is compared by its digest, so the archive, its sealed form and
    // the copy are never all held at once.
    const std::string digest = importfiles::sha256Hex(textOf(*plain));
    const std::size_t plainSize = plain->size();
    // Frees the archive before the sealed form is opened again; size and digest are all the
    // comparison needs.
    plain.reset();
    bool verified = false;
    try {
        // Proves that the sealed bytes open with this key and give back the same archive. An
        // exception from opening counts as a failed check, and nothing has been written to the
        // destination by then.
        const Data reopened = VaultCrypto::open(sealed, encryptWith->dek);
        verified = reopened.size() == plainSize && importfiles::sha256Hex(textOf(reopened)) == digest;
    } catch (const std::exception&) {
    }
    if (!verified) throw KBStoreError::sqlError(std::string(verificationFailedText));
    const std::string bundleJSON = encryptWith->bundle.jsonString();
    const std::uint64_t length = bundleJSON.size();
    // The header has four bytes for the length, so a larger one would be cut off and the sealed
    // part could not be found.
    if (length > 0xFFFFFFFFu) throw KBStoreError::sqlError("The vault's key bundle is too large for a package.");
    // Lowest byte first, whatever the machine's own order: a bundle of 1,234 bytes (0x04D2) gives
    // D2 04 00 00.
    const std::uint8_t header[4] = {static_cast<std::uint8_t>(length), static_cast<std::uint8_t>(length >> 8),
                                    static_cast<std::uint8_t>(length >> 16), static_cast<std::uint8_t>(length >> 24)};
    // The file is the magic, the length, the bundle and the sealed archive in a row; the sealed
    // part needs no length because it runs to the end. The pieces are views of locals that live
    // until the write is done.
    replaceWith(to, {bytesOf(encryptedMagic), std::span<const std::uint8_t>(header, 4), bytesOf(bundleJSON),
                     std::span<const std::uint8_t>(sealed)});
    return summary;
}

}  // namespace kelvane::ProjectArchive
