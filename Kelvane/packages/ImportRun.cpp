// The import run: the target store, its appearance and settings, the catalogue records,
// the parents and chats, the documents in the store's folder and the start of the
// completion. One sequential job on the caller's worker thread; the manager, the watcher
// and the dialogs are reached through the main executor or block on their own.
#include "Kelvane/packages/ImportServices.h"

#include "Kelvane/chat/ChatStore.h"
#include "Kelvane/folders/StoreFolderWatcher.h"
#include "Kelvane/knowledge/KnowledgeBaseManager.h"
#include "Kelvane/knowledge/VaultSession.h"
#include "Kelvane/sync/CloudSyncService.h"
#include "Kelvane/packages/PackageRecords.h"
#include "Kelvane/packages/WorkFolder.h"
#include "KelvaneCore/receipts/FeldsatzStore.h"
#include "KelvaneCore/services/GivenName.h"
#include "KelvaneCore/services/TextFolding.h"
#include "KelvaneCore/services/LogManager.h"
#include "KelvaneCore/services/NotificationCenter.h"
#include "KelvaneCore/services/PositionalFormat.h"
#include "KelvaneCore/storeerrors/KBStoreError.h"
#include "KelvaneCore/store/KnowledgeBaseStore.h"
#include "platform/paths/AtomicFile.h"

#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include <algorithm>
#include <cerrno>
#include <fstream>
#include <map>
#include <set>
#include <vector>
#include <system_error>
#include <unordered_set>

namespace kelvane::ProjectArchive {

namespace fs = std::filesystem;

ImportServices::ImportServices(const ImportEnvironment& e)
    : manager(e.manager ? *e.manager : KnowledgeBaseManager::shared()),
      store(e.store ? *e.store : (e.manager ? e.manager->store() : KnowledgeBaseStore::shared())),
      chat(e.chat ? *e.chat : ChatStore::shared()),
      sync(e.sync ? *e.sync : CloudSyncService::shared()),
      log(e.log ? *e.log : LogManager::shared()),
      window(e.window ? *e.window : chat.window()),
      notifications(e.notifications ? *e.notifications : NotificationCenter::shared()),
      vault(e.vault ? *e.vault : VaultSession::shared()),
      folders(e.folders ? *e.folders : StoreFolderWatcher::shared()),
      main(e.main ? *e.main : MainExecutor::shared()),
      dialogs(e.dialogs),
      after(e.after),
      now(e.now),
      encryptionFault(e.encryptionFault) {
    if (!after) {
        MainExecutor* executor = &main;
        after = [executor](std::chrono::milliseconds delay, std::function<void()> step) {
            executor->postAfter(delay, std::move(step));
        };
    }
    if (!now) now = [] { return std::chrono::system_clock::now(); };
}

namespace {

constexpr std::string_view notPlacedText = "Import: \"%1$@\" could not be placed in the folder: %2$@";
constexpr std::string_view folderRefusedTitle = "This folder cannot be used";
constexpr std::string_view notImportedText = "Nothing was imported and the new knowledge store was removed: %@";
constexpr std::string_view notBoundText = "The folder \"%1$@\" could not be used for the knowledge store: %2$@";
constexpr std::string_view folderWithDocumentsText =
    "Choose the folder for “%@”. The documents from the package are placed there and indexed from there.";
constexpr std::string_view folderWithoutDocumentsText =
    "Choose the folder that holds the documents of “%@”. The package carries only settings and knowledge – the "
    "documents are indexed from this folder.";

std::string upperUUID() {
    return KnowledgeBaseStore::makeUUID();
}

//! Names as the sets of a merge hold them: canonically equivalent texts are one name.
std::unordered_set<std::string> nameSet(const std::vector<std::string>& names) {
    std::unordered_set<std::string> out;
    for (const auto& n : names) out.insert(textFolding::nfc(n));
    return out;
}
bool known(const std::unordered_set<std::string>& names, const std::string& name) {
    return names.count(textFolding::nfc(name)) > 0;
}

template <typename F>
void ignoringFailure(F work) {
    try {
        work();
    } catch (const std::exception&) {
        // The run goes on; the store keeps what it had.
    }
}

struct Run {
    ImportServices& s;
    std::shared_ptr<PreparedImport> package;
    const Manifest& m;
    ImportMode mode;
    IngestFinished onIngestFinished;
    ImportResult result;
    bool isNew() const { return mode.kind == ImportMode::Kind::newStore; }
    const std::string& id() const { return result.projectId; }

    // ---- Target store, appearance and settings ----

    void createStore(const std::vector<KBProject>& projects) {
        const std::string base = mode.value.empty() ? m.name : mode.value;
        result.projectName = freeName(base, projects);
        // A name the rule refuses (a package's may hold anything) is said with its reason.
        const auto verdict = givenname::judge(result.projectName, "name", givenname::NameKind::store);
        if (verdict.refused()) throw KBStoreError::sqlError(std::string(notCreatedText) + " " + verdict.shownRefusal);
        // Noted before the store is there: a run that ends before the import is whole leaves the
        // note, and the next start takes the store and what the import put into its folder back.
        const std::string planned = KnowledgeBaseStore::makeUUID();
        s.manager.beginImportNote(planned);
        std::optional<std::string> created = s.manager.createProject(result.projectName, planned);
        if (!created) {
            s.manager.endImportNote(planned);
            throw KBStoreError::sqlError(std::string(notCreatedText));
        }
        result.projectId = *created;
        // A vault's content, plain until the completion encrypts the store again.
        if (package->importedVault) s.manager.treatAsVault(result.projectId, true);
    }

    void findTarget(const std::vector<KBProject>& projects) {
        result.projectId = mode.value;
        result.projectName = m.name;
        for (const auto& p : projects)
            if (p.id == mode.value) {
                result.projectName = p.name;
                break;
            }
    }

    void applyAppearance() {
        std::optional<Data> icon;
        if (m.hasCustomIcon) icon = readWholeFile(package->contentDir / "custom-icon.png", maximumIconBytes);
        ignoringFailure([&] { s.store.setProjectAppearance(id(), m.icon, m.color, icon); });
        s.manager.refreshNow();
        s.onMain([&] { s.sync.projectChanged(id()); });
    }

    void applySettings() {
        if (!m.settings) return;
        const Manifest::Settings& t = *m.settings;
        // The manager's own setters reload the store list after writing; so do these.
        if (t.customPrompt && !t.customPrompt->empty()) {
            ignoringFailure([&] { s.store.setProjectCustomPrompt(id(), *t.customPrompt); });
            s.manager.refreshNow();
        }
        if (t.analysisBudget) {
            ignoringFailure([&] { s.store.setProjectAnalysisBudget(id(), t.analysisBudget); });
            s.manager.refreshNow();
        }
        if (t.neighborContextChars) {
            ignoringFailure([&] { s.store.setProjectNeighborContextChars(id(), t.neighborContextChars); });
            s.manager.refreshNow();
        }
        if (t.topK) {
            ignoringFailure([&] { s.store.setProjectTopK(id(), t.topK); });
            s.manager.refreshNow();
        }
        if (t.minSimilarity) {
            ignoringFailure([&] { s.store.setProjectMinSimilarity(id(), t.minSimilarity); });
            s.manager.refreshNow();
        }
        if (t.searchHint && !t.searchHint->empty()) {
            ignoringFailure([&] { s.store.setProjectSearchHint(id(), *t.searchHint); });
            s.manager.refreshNow();
        }
    }

    // ---- Catalogue records ----

    //! The ids of the commands written, so a cancelled folder question can take them back.
    std::vector<std::string> savedCommands;

    void writeCommands(const std::unordered_set<std::string>* skip) {
        if (!m.commands) return;
        for (const auto& c : *m.commands) {
            if (skip && known(*skip, c.name)) continue;
            KBCustomCommand command{upperUUID(), id(), c.name, c.prompt, std::chrono::system_clock::now()};
            // The store's deletion leaves its quick commands behind: a new store's are noted.
            if (isNew()) s.manager.noteImportCommand(id(), command.id);
            try {
                s.store.saveCustomCommand(command);
                savedCommands.push_back(command.id);
            } catch (const std::exception&) {
            }
        }
    }

    void writeTemplates(const std::unordered_set<std::string>* skip) {
        if (!m.docTemplates) return;
        for (const auto& def : *m.docTemplates) {
            if (skip && known(*skip, def.name)) continue;
            const KBDocTemplate t = vorlage(def, id());
            ignoringFailure([&] { s.store.upsertDocTemplate(t); });
            // Reported even when the save failed: the queue decides what it sends.
            s.onMain([&] { s.sync.docTemplateChanged(t.id, id(), false); });
        }
    }

    void writeFields(const std::unordered_set<std::string>* skip) {
        if (!m.fieldDefs) return;
        for (const auto& f : *m.fieldDefs) {
            if (skip && known(*skip, f.name)) continue;
            const KBFieldDef def{upperUUID(), id(), f.name, fieldType(f.type), f.position};
            ignoringFailure([&] { s.store.upsertFieldDef(def); });
        }
    }

    // The field set the store was read with: taken over where this installation lacks it,
    // and chosen for a new store or one that has none chosen yet.
    void writeFieldSet() {
        if (!m.fieldSet) return;
        const auto satz = Feldsatz::fromJSON(nlohmann::json::parse(*m.fieldSet, nullptr, false));
        if (!satz || satz->id.empty()) return;
        // The settings' observers belong to the main executor.
        s.onMain([&] {
            if (!isNew() && FeldsatzStore::zugeordnet(id())) return;
            if (!FeldsatzStore::feldsatz(satz->id)) {
                if (satz->eingebaut) return;  // a built-in set this version does not have
                FeldsatzStore::speichern(*satz);
            }
            FeldsatzStore::setzeZuordnung(satz->id, id());
        });
    }

    //! Drafts whose title the store already has (a merge adds only what it lacks).
    int draftsPresent = 0;

    void writeDrafts(bool merging) {
        if (!m.drafts) return;
        std::unordered_set<std::string> titles;
        std::map<std::string, std::string> templateIds;
        try {
            if (merging)
                for (const auto& d : s.store.listDrafts(id())) titles.insert(textFolding::nfc(d.title));
            for (const auto& t : s.store.listDocTemplates(id())) templateIds.emplace(t.name, t.id);
        } catch (const std::exception&) {
            // No titles to compare, no templates to link.
        }
        for (const auto& text : *m.drafts) {
            auto carried = draftFromJSON(text, id());
            if (!carried) continue;
            if (known(titles, carried->draft.title)) {
                ++draftsPresent;
                continue;
            }
            if (carried->templateName)
                if (const auto t = templateIds.find(*carried->templateName); t != templateIds.end())
                    carried->draft.templateId = t->second;
            try {
                s.store.upsertDraft(carried->draft);
                for (const auto& section : carried->sections) s.store.upsertDraftSection(section);
                for (const auto& fact : carried->facts) s.store.upsertDraftField(fact);
            } catch (const std::exception&) {
                continue;
            }
            ++result.draftCount;
        }
    }

    void writeQA() {
        for (const auto& pair : m.qa) s.manager.addQA(pair.question, pair.answer, id());
        result.qaCount = static_cast<int>(m.qa.size());
    }

    void mergeCatalogue() {
        // A failing Q&A listing ends the run before anything is written.
        std::vector<std::string> questions;
        for (const auto& d : s.store.listDocuments(id(), KBSourceType::qa)) questions.push_back(d.filename);
        const auto knownQuestions = nameSet(questions);
        int added = 0;
        for (const auto& pair : m.qa) {
            if (known(knownQuestions, pair.question)) continue;
            s.manager.addQA(pair.question, pair.answer, id());
            ++added;
        }
        result.qaCount = added;

        auto namesOf = [](const auto& list) {
            std::vector<std::string> names;
            for (const auto& item : list) names.push_back(item.name);
            return names;
        };
        std::unordered_set<std::string> names;
        try {
            names = nameSet(namesOf(s.store.listCustomCommands(id())));
        } catch (const std::exception&) {
            names.clear();
        }
        writeCommands(&names);
        try {
            names = nameSet(namesOf(s.store.listFieldDefs(id())));
        } catch (const std::exception&) {
            names.clear();
        }
        writeFields(&names);
        try {
            names = nameSet(namesOf(s.store.listDocTemplates(id())));
        } catch (const std::exception&) {
            names.clear();
        }
        writeTemplates(&names);
    }

    // ---- Parents and chats ----

    void applyParents() {
        if (m.canBeParent.value_or(false)) {
            ignoringFailure([&] { s.store.setProjectCanBeParent(id(), true); });
            return;
        }
        if (!m.parentProjectNames || m.parentProjectNames->empty()) return;
        std::vector<KBProject> projects;
        try {
            projects = s.store.listProjects();
        } catch (const std::exception&) {
        }
        std::vector<std::string> parents;
        for (const auto& name : *m.parentProjectNames) {
            const std::string wanted = textFolding::nfc(name);
            for (const auto& p : projects)
                if (p.canBeParent && textFolding::nfc(p.name) == wanted) {
                    parents.push_back(p.id);
                    break;
                }
        }
        if (parents.empty()) return;
        ignoringFailure([&] { s.store.setParentProjectIds(parents, id()); });
    }

    void writeChats() {
        for (const auto& chat : m.chats) {
            const std::string sessionId = upperUUID();
            s.store.createSession(sessionId, id(), chat.title, std::nullopt);
            for (const auto& message : chat.messages) {
                ChatMessage out;
                out.id = upperUUID();
                out.sessionId = sessionId;
                out.role = message.role == "assistant" ? ChatRole::assistant : ChatRole::user;
                out.text = message.text;
                out.createdAt = isoFormatter::date(message.createdAt).value_or(std::chrono::system_clock::now());
                s.store.addMessage(out, false);
            }
        }
        result.chatCount = static_cast<int>(m.chats.size());
    }

    // ---- Documents ----

    int placed = 0;
    int present = 0;
    //! Package files that could not be placed: counted as no document that is being indexed.
    int notPlaced = 0;

    fs::path targetFolder() {
        if (!isNew()) {
            std::optional<fs::path> folder = s.folders.folderURL(id());
            if (!folder) {
                package->cleanup();
                throw KBStoreError::sqlError(std::string(noFolderText));
            }
            return *folder;
        }
        std::optional<fs::path> folder;
        // A folder the binding would refuse is said so before anything is placed in it, and
        // another one is asked for: the new store never stays without its documents.
        for (;;) {
            folder.reset();
            if (s.dialogs) folder = s.dialogs->pickFolder(folderRequest(result.projectName, m));
            if (!folder) break;
            const auto refused = s.folders.refusal(*folder, id());
            if (!refused) break;
            s.log.log(*refused, LogLevel::error);
            if (s.dialogs) s.dialogs->inform(std::string(folderRefusedTitle), *refused);
        }
        if (!folder) {
            dropNewStore();
            throw ImportCancelledError();
        }
        return *folder;
    }

    //! The new store and what the import put into its folder go, as a start takes back a killed
    //! import; what this run knows it made goes too, should a full disk have kept it out of the note.
    void dropNewStore() {
        removeMade();
        if (auto failure = s.manager.takeBackImport(id()))
            s.log.log("The knowledge store of the import goes at the next start: " + *failure, LogLevel::error);
        for (const auto& commandId : savedCommands) ignoringFailure([&] { s.store.deleteCustomCommand(commandId); });
        package->cleanup();
        takenBack = true;
    }
    //! Set once the new store was taken back.
    bool takenBack = false;

    std::vector<fs::path> listing() {
        std::vector<std::pair<std::string, fs::path>> entries;
        std::error_code error;
        fs::directory_iterator it(package->contentDir / "documents", error), end;
        if (error) return {};
        for (; it != end; it.increment(error)) {
            if (error) return {};
            const std::string name = it->path().filename().string();
            if (name.starts_with(".")) continue;
            entries.emplace_back(textFolding::nfc(name), it->path());
        }
        // UTF-8 bytes order as their code points do.
        std::sort(entries.begin(), entries.end(), [](const auto& a, const auto& b) { return a.first < b.first; });
        std::vector<fs::path> out;
        for (auto& e : entries) out.push_back(std::move(e.second));
        return out;
    }

    //! Package file name to the name it was placed under, where another file had its name.
    std::map<std::string, std::string> renamed;

    //! Whether two regular files hold the same bytes.
    static bool sameContent(const fs::path& a, const fs::path& b) {
        // What each is, and its size, told by the opened file: a pipe put at a name is not
        // waited on.
        auto left = platform::OpenedFile::open(a), right = platform::OpenedFile::open(b);
        if (!left || !right || !left->regular() || !right->regular() || left->size() != right->size()) return false;
        // Compared a piece at a time: either may be as large as a package holds.
        std::vector<char> one(1 << 16), other(1 << 16);
        for (std::uint64_t at = 0;;) {
            const auto n = left->readAt(at, one.data(), one.size());
            const auto m = right->readAt(at, other.data(), other.size());
            if (!n || !m || *n != *m ||
                !std::equal(one.begin(), one.begin() + static_cast<std::ptrdiff_t>(*n), other.begin()))
                return false;
            if (*n == 0) return true;
            at += *n;
        }
    }

    //! Package file name to the path it was placed at.
    std::map<std::string, std::string> placedAt;
    //! The files counted as being indexed (those copied, and for a new store those there already).
    std::vector<std::string> readIn;
    //! The files copied into the folder.
    std::vector<std::string> copied;

    //! Of `files`, those the folder's pass lists as a duplicate of another document: one whose
    //! bytes a document of the store at another file holds, or an earlier one of `files` does.
    //! Decided from the bytes, so the count holds also while the pass is still put off.
    int listedAsDuplicates(const std::vector<std::string>& files) {
        const std::set<std::string> own(files.begin(), files.end());
        std::set<std::string> held;
        try {
            for (const auto& d : s.store.listDocuments(id(), KBSourceType::document))
                if (d.contentHash && !d.duplicateOf && !d.missingSince &&
                    !(d.sourcePath && own.count(fs::path(*d.sourcePath).lexically_normal().string())))
                    held.insert(*d.contentHash);
        } catch (const std::exception&) {
            return 0;
        }
        int duplicates = 0;
        for (const auto& file : files)
            if (const auto hash = StoreFolderWatcher::sha256(file); hash && !held.insert(*hash).second) ++duplicates;
        return duplicates;
    }

    //! One folder or file name from the package, as bytes that stay one name inside the
    //! store's folder; nothing for one that would leave it.
    static std::optional<std::string> safeComponent(const std::string& escaped) {
        const std::string name = unescapedName(escaped);
        if (name.empty() || name == "." || name == ".." || name.find('/') != std::string::npos ||
            name.find('\0') != std::string::npos)
            return std::nullopt;
        // No longer than a file system takes; a cut that is taken in the folder is numbered.
        // Without leading dots, which would hide it from the folder's walk.
        const std::string listed = KnowledgeBaseManager::listedOnDisk(name, "");
        if (listed.empty()) return std::nullopt;
        return givenname::shortened(listed);
    }
    static std::optional<fs::path> safeFolder(const std::vector<std::string>& path) {
        fs::path out;
        for (const auto& escaped : path) {
            const auto name = safeComponent(escaped);
            if (!name) return std::nullopt;
            out /= *name;
        }
        return out;
    }

    //! What this import made in the store's folder, each with who it was when made (its inode,
    //! and a file's size): a failed import takes back what is still as it made it, and nothing
    //! the user put there or changed meanwhile.
    struct Made {
        fs::path path;
        ino_t inode = 0;
        off_t size = 0;
        bool directory = false;
    };
    std::vector<Made> made;

    //! A new store's import names an entry before it makes it, and again once it is made.
    void noteMaking(const fs::path& path, bool directory) {
        if (isNew()) s.manager.noteImportMaking(id(), path, directory);
    }

    void noteMade(const fs::path& path) {
        struct stat st {};
        if (::lstat(path.c_str(), &st) != 0) return;
        made.push_back({path, st.st_ino, st.st_size, S_ISDIR(st.st_mode)});
        if (isNew())
            s.manager.noteImportMade(id(), path, static_cast<std::uint64_t>(st.st_ino),
                                     static_cast<std::int64_t>(st.st_size), S_ISDIR(st.st_mode));
        if (!S_ISDIR(st.st_mode)) return;
        // A folder copied whole: everything in it is this copy's.
        std::error_code error;
        for (fs::directory_iterator it(path, error), end; !error && it != end; it.increment(error))
            noteMade(it->path());
    }

    //! Makes `directory` and the folders leading to it that are not there yet, noting each.
    void makeDirectory(const fs::path& directory) {
        std::vector<fs::path> missing;
        std::error_code error;
        for (fs::path at = directory; !at.empty() && !fs::exists(fs::symlink_status(at, error));
             at = at.parent_path()) {
            missing.push_back(at);
            if (at == at.parent_path()) break;
        }
        for (auto it = missing.rbegin(); it != missing.rend(); ++it) noteMaking(*it, true);
        fs::create_directories(directory, error);
        for (auto it = missing.rbegin(); it != missing.rend(); ++it) noteMade(*it);
    }

    //! Takes back what this import made that is still as it made it (checked now), deepest first;
    //! a folder goes only when nothing is left in it.
    void removeMade() noexcept {
        for (auto it = made.rbegin(); it != made.rend(); ++it) {
            struct stat st {};
            if (::lstat(it->path.c_str(), &st) != 0 || st.st_ino != it->inode) continue;
            if (it->directory) {
                if (S_ISDIR(st.st_mode)) ::rmdir(it->path.c_str());
            } else if (!S_ISDIR(st.st_mode) && st.st_size == it->size) {
                ::unlink(it->path.c_str());
            }
        }
        made.clear();
    }

    //! The package's folder tree as directories of the store's folder, empty folders too.
    void makeFolders(const fs::path& folder) {
        if (!m.folders) return;
        for (const auto& def : *m.folders)
            if (const auto relative = safeFolder(def.path); relative && !relative->empty())
                makeDirectory(folder / *relative);
    }

    //! Where a package file goes: its folder and its own name when the manifest has them.
    fs::path destinationOf(const fs::path& entry, const fs::path& folder) {
        const std::string file = entry.filename().string();
        if (m.documentMeta)
            for (const auto& meta : *m.documentMeta) {
                if (meta.file != file) continue;
                fs::path directory = folder;
                if (meta.folder)
                    if (const auto relative = safeFolder(*meta.folder)) directory = folder / *relative;
                std::string name = file;
                if (meta.name)
                    if (const auto own = safeComponent(*meta.name)) name = *own;
                makeDirectory(directory);
                return directory / name;
            }
        return folder / givenname::shortened(entry.filename().string());
    }

    void place(const std::vector<fs::path>& entries, const fs::path& folder) {
        makeFolders(folder);
        for (const auto& entry : entries) {
            fs::path destination = destinationOf(entry, folder);
            std::error_code error;
            const auto notPlacedBecause = [&](const std::string& reason) {
                s.log.log(PositionalFormat::format(notPlacedText, {entry.filename().string(), reason}),
                          LogLevel::error);
                ++notPlaced;
            };
            if (givenname::takenIn(destination.parent_path(), destination.filename().string())) {
                // The same file is already there; another one of that name never hides the
                // package's: it comes in beside it under a free name.
                if (!fs::is_regular_file(fs::symlink_status(entry, error)) || sameContent(entry, destination)) {
                    // Its metadata goes to the document of the file already there.
                    if (fs::is_regular_file(fs::symlink_status(entry, error))) {
                        placedAt[entry.filename().string()] = destination.lexically_normal().string();
                        if (isNew()) readIn.push_back(destination.lexically_normal().string());
                    }
                    ++present;
                    continue;
                }
                // The one rule's " (1)", " (2)" …; every one taken: not placed, and said why.
                const auto free = KnowledgeBaseManager::freeName(
                    destination.parent_path(),
                    givenname::found(destination.filename().string(), givenname::NameKind::document)
                        .value_or(*givenname::found("document", givenname::NameKind::document)),
                    givenname::Numbering::bracketed);
                if (!free) {
                    notPlacedBecause(KnowledgeBaseManager::everyNameTaken(destination.filename().string(),
                                                                          destination.parent_path()));
                    continue;
                }
                destination = *free;
                renamed[entry.filename().string()] = destination.filename().string();
            }
            noteMaking(destination, fs::is_directory(fs::symlink_status(entry, error)));
            if (!copyExclusively(entry, destination, error)) {
                // Someone put the same file there meanwhile: it counts as already there; another
                // file of that name is no placing of this one.
                if (error == std::errc::file_exists && sameContent(entry, destination)) {
                    ++present;
                    continue;
                }
                notPlacedBecause(error.message());
                continue;
            }
            noteMade(destination);
            placedAt[entry.filename().string()] = destination.lexically_normal().string();
            readIn.push_back(destination.lexically_normal().string());
            copied.push_back(destination.lexically_normal().string());
            ++placed;
        }
    }

    void writeSmartFolders(bool merging) {
        if (!m.smartFolders) return;
        std::unordered_set<std::string> names;
        if (merging) {
            try {
                for (const auto& search : s.store.listSmartSearches(id())) names.insert(textFolding::nfc(search.name));
            } catch (const std::exception&) {
            }
        }
        for (const auto& def : *m.smartFolders) {
            if (known(names, def.name)) continue;
            // A package is read as a client's request is: a blank name makes no smart folder.
            const auto name = givenname::found(def.name, givenname::NameKind::smartFolder);
            if (!name) continue;
            const KBSmartSearch search{upperUUID(), id(), name->text(), def.query, std::chrono::system_clock::now(),
                                       def.color};
            try {
                s.store.upsertSmartSearch(search, *name);
            } catch (const std::exception&) {
                continue;
            }
            s.onMain([&] { s.sync.smartSearchChanged(search.id, id(), false); });
        }
    }

    //! Copies a file, or a folder with everything in it, to a path where nothing is yet:
    //! every file and folder is made by an exclusive create, so nothing is ever replaced.
    static bool copyExclusively(const fs::path& from, const fs::path& to, std::error_code& error) {
        const auto status = fs::symlink_status(from, error);
        if (error) return false;
        if (fs::is_directory(status)) {
            if (::mkdir(to.c_str(), 0755) != 0) {
                error = std::error_code(errno, std::generic_category());
                return false;
            }
            fs::directory_iterator it(from, error), end;
            for (; !error && it != end; it.increment(error))
                if (!copyExclusively(it->path(), to / it->path().filename(), error)) break;
            if (error) {
                // The folder was made here, so everything in it is this copy's.
                std::error_code ignored;
                fs::remove_all(to, ignored);
                return false;
            }
            return true;
        }
        if (fs::is_symlink(status)) {
            fs::copy_symlink(from, to, error);
            return !error;
        }
        if (!fs::is_regular_file(status)) {
            // Devices, pipes and sockets are never opened: reading one may never end.
            error = std::make_error_code(std::errc::not_supported);
            return false;
        }
        return copyFile(from, to, error);
    }

    static bool copyFile(const fs::path& from, const fs::path& to, std::error_code& error) {
        const int in = ::open(from.c_str(), O_RDONLY | O_CLOEXEC);
        if (in < 0) {
            error = std::error_code(errno, std::generic_category());
            return false;
        }
        const int out = ::open(to.c_str(), O_WRONLY | O_CREAT | O_EXCL | O_CLOEXEC, 0644);
        if (out < 0) {
            error = std::error_code(errno, std::generic_category());
            ::close(in);
            return false;
        }
        char buffer[1 << 16];
        bool ok = true;
        for (;;) {
            const ssize_t n = ::read(in, buffer, sizeof buffer);
            if (n < 0 && errno == EINTR) continue;
            if (n < 0) {
                error = std::error_code(errno, std::generic_category());
                ok = false;
                break;
            }
            if (n == 0) break;
            for (ssize_t done = 0; done < n;) {
                const ssize_t w = ::write(out, buffer + done, static_cast<std::size_t>(n - done));
                if (w < 0 && errno == EINTR) continue;
                if (w < 0) {
                    error = std::error_code(errno, std::generic_category());
                    ok = false;
                    break;
                }
                done += w;
            }
            if (!ok) break;
        }
        ::close(in);
        if (::close(out) != 0 && ok) {
            error = std::error_code(errno, std::generic_category());
            ok = false;
        }
        // A half-written copy would pass for a placed document; it goes again.
        if (!ok) ::unlink(to.c_str());
        return ok;
    }

    //! `known`: the folder already looked up, else it is looked up (or asked for) now.
    std::vector<fs::path> documents(const std::optional<fs::path>& known) {
        const fs::path folder = known ? *known : targetFolder();
        // The store takes its turn from here until its documents are placed and it is bound: one
        // deleted while the folder question was open takes nothing into the folder, and one
        // deleted meanwhile waits for the import.
        KnowledgeBaseManager::StoreTurn held;
        try {
            held = s.manager.storeTurn(id());
        } catch (const std::exception&) {
            if (isNew())
                dropNewStore();
            else
                package->cleanup();
            throw;
        }
        std::vector<fs::path> entries = listing();
        place(entries, folder);
        if (isNew()) {
            s.folders.setFolder(folder, id());
            // A binding that did not take leaves a store that would never see its documents.
            if (!s.folders.folderURL(id())) {
                const auto status = s.folders.status(id());
                const std::string why = status && status->lastError ? *status->lastError : std::string();
                const std::string shown =
                    folder.filename().empty() ? folder.parent_path().filename().string() : folder.filename().string();
                // Nothing of the import stays: neither the store nor what it put into the folder.
                held.unlock();
                dropNewStore();
                throw KBStoreError::sqlError(PositionalFormat::format(notBoundText, {shown, why}));
            }
            // Bound with its documents placed, the store is whole; an imported vault's only once
            // it is sealed again, which its completion notes.
            if (!package->importedVault) s.manager.endImportNote(id());
        } else {
            s.folders.reconcile(id());
        }
        return entries;
    }
};

}  // namespace

FolderRequest folderRequest(const std::string& projectName, const Manifest& manifest) {
    FolderRequest request;
    request.message = PositionalFormat::format(
        manifest.documentsIncluded.value_or(true) ? folderWithDocumentsText : folderWithoutDocumentsText,
        {projectName});
    request.prompt = "Use as Folder";
    if (manifest.folderPath && !manifest.folderPath->empty()) {
        std::error_code error;
        if (fs::exists(*manifest.folderPath, error)) request.startingFolder = fs::path(*manifest.folderPath);
    }
    return request;
}

ImportResult run(const std::shared_ptr<PreparedImport>& package, const ImportMode& mode,
                 IngestFinished onIngestFinished, const ImportEnvironment& environment) {
    ImportServices s(environment);
    Run r{s,  package, package->manifest, mode, std::move(onIngestFinished), {}, {}, 0, 0, 0, 0, false, {}, {}, {},
          {}, {}};
    const auto projects = s.onMain([&] { return s.manager.projects(); });
    std::optional<fs::path> mergeFolder;
    std::vector<fs::path> entries;
    int documentsBefore = 0;
    try {
        if (r.isNew()) {
            r.createStore(projects);
            r.applyAppearance();
            r.applySettings();
            r.writeCommands(nullptr);
            r.writeTemplates(nullptr);
            r.writeFields(nullptr);
            r.writeFieldSet();
            r.applyParents();
            r.writeQA();
            r.writeChats();
            r.writeDrafts(false);
            r.writeSmartFolders(false);
        } else {
            r.findTarget(projects);
            // Checked before anything is written: a store without a folder takes nothing in.
            mergeFolder = r.targetFolder();
            r.mergeCatalogue();
            r.writeFieldSet();
            r.writeDrafts(true);
            r.writeSmartFolders(true);
        }
        if (!r.isNew())
            documentsBefore = static_cast<int>(s.store.listDocuments(r.id(), KBSourceType::document).size());
        entries = r.documents(mergeFolder);
    } catch (const ImportCancelledError&) {
        throw;
    } catch (const std::exception& e) {
        // A store merged into keeps what came in before the failure, which the error names. A
        // new store is whole or not there: what the import made of it goes now.
        if (!r.isNew() || r.id().empty() || r.takenBack) throw;
        r.dropNewStore();
        // The cause as the store error shows it (a full disk said so), without its kind twice.
        std::string why = e.what();
        if (constexpr std::string_view kind = "Document store error: "; why.starts_with(kind))
            why.erase(0, kind.size());
        throw KBStoreError::sqlError(PositionalFormat::format(notImportedText, {why}));
    } catch (...) {
        if (r.isNew() && !r.id().empty() && !r.takenBack) r.dropNewStore();
        throw;
    }

    // A copy listed as a duplicate is skipped as already there, not added.
    const int copiedDuplicates = r.listedAsDuplicates(r.copied);
    startCompletion(s, package, r.id(), r.onIngestFinished, r.placed - copiedDuplicates, r.present + copiedDuplicates,
                    r.renamed, documentsBefore, !r.isNew(), r.placedAt);
    for (const auto& [from, to] : r.renamed) r.result.renamed.push_back(to);
    const Manifest& m = package->manifest;
    // A merge reads in only what it placed: a file its folder held already is that store's own.
    r.result.documentCount = m.documentsIncluded.value_or(true)
                                 ? static_cast<int>(entries.size()) - r.notPlaced - (r.isNew() ? 0 : r.present) -
                                       r.listedAsDuplicates(r.readIn)
                                 : static_cast<int>(m.documentMeta ? m.documentMeta->size() : 0);
    r.result.draftsPresent = r.draftsPresent;
    if (m.documentMeta)
        for (const auto& meta : *m.documentMeta)
            if (meta.deadline && deadlineFromJSON(*meta.deadline, {})) ++r.result.deadlineCount;
    s.chat.reloadSessionsNow();
    return r.result;
}

}  // namespace kelvane::ProjectArchive
