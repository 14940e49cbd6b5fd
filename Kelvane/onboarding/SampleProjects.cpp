/*
 * Creates example knowledge stores: folders and PDFs on disk, and stores over them with fields,
 * tags, notes, new versions, a chat and links. create moves the work to the pool, createNow
 * settles the parent folder on the main executor and lets one run in at a time, and Run carries
 * out the steps. Each store is filled from its own folder; the links come last, as they need the
 * ids of the stores made. Many failures are logged or skipped so that the run can go on with the
 * rest. The two flags belong to the main executor, while the record of made stores has its own
 * lock.
 */
#include "Kelvane/onboarding/SampleProjects.h"

#include "Kelvane/chat/ChatStore.h"
#include "Kelvane/folders/FolderChooser.h"
#include "Kelvane/folders/StoreFolderWatcher.h"
#include "Kelvane/knowledge/KnowledgeBaseManager.h"
#include "Kelvane/shelllib/DebugLog.h"
#include "Kelvane/sync/CloudSyncService.h"
#include "KelvaneCore/services/Executors.h"
#include "KelvaneCore/services/LogManager.h"
#include "KelvaneCore/services/TextEnds.h"
#include "KelvaneCore/store/KnowledgeBaseStore.h"
#include "content/defaults/AppLanguage.h"
#include "content/demo/DemoContent.h"
#include "platform/paths/Paths.h"
#include "platform/paths/TemporaryWork.h"

#include <cerrno>
#include <cstring>
#include <exception>
#include <fstream>
#include <map>
#include <mutex>
#include <system_error>
#include <vector>

namespace kelvane::SampleProjects {

namespace fs = std::filesystem;

namespace {

// Main-executor state: a run under way, or a dialog asking for the parent of one.
bool creating = false;
bool choosing = false;

// The stores the runs made, and when the current run began; read by the migration's check
// on any thread.
struct Made {
    // Guards ids and runSince, and is held only for their reads and writes, not during store
    // calls. ids is not cleared between runs, so stores of an earlier run stay known while the
    // program runs.
    std::mutex mutex;
    std::set<std::string> ids;
    std::optional<Date> runSince;
};
Made& made() {
    static Made state;
    return state;
}

// Hands back what work returned, so the calling thread goes on only after the main executor has
// run it. The callers rely on that when they capture locals by reference.
template <typename F>
auto onMain(MainExecutor& main, F work) -> decltype(work()) {
    return main.call(std::move(work));
}

void setCreating(bool value) {
    // The flag changes before the signal goes out, so a listener that asks isCreating sees the new
    // value.
    creating = value;
    isCreatingChanged().emitNow(value);
}

std::string quoted(const std::string& text) {
    return "\u201C" + text + "\u201D";
}

std::string folderFailure(const fs::path& folder, const std::string& reason) {
    return "Examples: folder " + quoted(folder.string()) + " could not be created: " + reason;
}

//! Creates the folder with its parents; the reason when that fails.
std::optional<std::string> makeFolder(const fs::path& folder) {
    std::error_code ec;
    // A folder that exists already is no error, so a second run goes into the same tree.
    fs::create_directories(folder, ec);
    if (ec) return ec.message();
    // Catches a plain file that sits where the folder should be.
    if (!fs::is_directory(folder, ec)) return std::make_error_code(std::errc::not_a_directory).message();
    return std::nullopt;
}

std::optional<std::string> writeData(const fs::path& file, const Data& data) {
    // Tested before the file is opened, so a PDF that could not be made leaves no empty file
    // behind.
    if (data.empty()) return std::string("The PDF could not be made.");
    std::ofstream out(file, std::ios::binary | std::ios::trunc);
    if (!out) return std::string(std::strerror(errno));
    out.write(reinterpret_cast<const char*>(data.data()), static_cast<std::streamsize>(data.size()));
    // Closing writes out what is still buffered, so a full disk may show only now. That is why the
    // stream is tested again after it.
    out.close();
    if (!out) return std::string(std::strerror(errno));
    return std::nullopt;
}

// The empty store a new database starts with, and only that: a vault, a store whose listing
// fails or that holds a document, a pair or a chat message is somebody's.
bool isUntouchedDefaultStore(KnowledgeBaseStore& store, const KBProject& project) {
    if (project.name != defaultStoreName || project.isVault) return false;
    try {
        // Only content counts as use: a chat session without messages does not keep the store.
        if (!store.listDocuments(project.id, std::nullopt).empty()) return false;
        for (const auto& session : store.listSessions(project.id))
            if (!store.listMessages(session.id).empty()) return false;
    } catch (const std::exception&) {
        return false;
    }
    return true;
}

// One pass over the library. run sets code, examples and library before the other steps read them,
// and created collects the stores for link, so each call of createNow makes a new Run.
struct Run {
    explicit Run(Services& services) : s(services) {}
    // Has to stay ahead of pdf and now: their initialisers read it, and members are set up in the
    // order of their declaration.
    Services& s;
    std::function<Data(const DemoDocument&, std::string_view)> pdf =
        s.pdf ? s.pdf : std::function<Data(const DemoDocument&, std::string_view)>(DemoContent::pdf);
    std::function<Date()> now = s.now ? s.now : [] { return std::chrono::system_clock::now(); };
    std::string code;
    fs::path examples;
    DemoLibrary library;
    //! The stores this run made, in library order: name and id.
    std::vector<std::pair<std::string, std::string>> created;

    void debug(const std::string& text) { s.debugLog.append(std::string(debugTag), text); }

    // Has to come before the first fill, since the documents of the examples would end the
    // freshness. storeIsFresh also says yes when its listing fails, but isUntouchedDefaultStore
    // lists again for each store and refuses on a failure.
    void removeDefaultStore() {
        if (!storeIsFresh(s.store)) return;
        std::vector<KBProject> projects;
        try {
            projects = s.store.listProjects();
        } catch (const std::exception&) {
            return;
        }
        for (const auto& project : projects)
            if (isUntouchedDefaultStore(s.store, project)) s.manager.deleteProjectNow(project.id);
    }

    // Builds one example store, or skips it when createProject gives no id. The order matters: the
    // files lie in the folder before bindFolder gets it, the fields exist before label writes
    // their values, and the labels need the documents listed after the binding.
    void fill(const DemoProject& demo) {
        const auto id = s.manager.createProject(demo.name);
        if (!id) return;
        {
            // Entered right after the store is made, so offersMigration still knows it once the
            // run is over.
            std::lock_guard lock(made().mutex);
            made().ids.insert(*id);
        }
        created.emplace_back(demo.name, *id);
        try {
            s.store.setProjectAppearance(*id, demo.icon, demo.colorHex, std::nullopt);
        } catch (const std::exception&) {
            // The store keeps the default look.
        }
        s.manager.refreshNow();
        onMain(s.main, [&] { s.sync.projectChanged(*id); });

        const fs::path folder = examples / folderName(demo.name);
        // Without its folder the store stays empty, but it is already in created and still takes
        // part in link.
        if (auto failed = makeFolder(folder)) {
            s.log.log(folderFailure(folder, *failed), LogLevel::error);
            return;
        }
        std::map<std::string, fs::path> subfolders;
        for (const auto& sub : demo.folders) {
            const fs::path path = folder / folderName(sub.name);
            // A subfolder that fails is left out of the map, and its documents land in the store's
            // own folder instead.
            if (auto failed = makeFolder(path))
                debug("Ordner " + sub.name + ": " + *failed);
            else
                subfolders[sub.key] = path;
        }
        for (const auto& document : demo.documents) {
            fs::path target = folder;
            if (document.folderKey)
                if (auto it = subfolders.find(*document.folderKey); it != subfolders.end()) target = it->second;
            auto failed = makeFolder(target);
            const fs::path file = target / document.filename;
            // A file of that name from an earlier run may have been changed since: it stays.
            std::error_code ec;
            // symlink_status looks at a link itself, so a link whose target is gone also counts as
            // there and is not written through.
            if (!failed && fs::exists(fs::symlink_status(file, ec))) {
                debug(document.filename + ": kept the file already there");
                continue;
            }
            if (!failed) failed = writeData(file, pdf(document, code));
            if (failed) debug(document.filename + ": " + *failed);
        }
        for (std::size_t i = 0; i < demo.fields.size(); ++i) {
            const auto& field = demo.fields[i];
            KBFieldDef def{KnowledgeBaseStore::makeUUID(), *id, field.name,
                           field.type == DemoFieldType::currency ? KBFieldType::currency : KBFieldType::string,
                           static_cast<std::int64_t>(i)};
            try {
                s.store.upsertFieldDef(def);
            } catch (const std::exception&) {
                // The store goes without that column.
            }
        }
        // The documents are listed right after this, so a file that is not in the store when
        // bindFolder returns gets no tags, note or values.
        s.bindFolder(folder, *id);

        std::vector<KBDocument> imported;
        try {
            imported = s.store.listDocuments(*id, std::nullopt);
        } catch (const std::exception&) {
            imported.clear();
        }
        // Newest first: the oldest of a name keeps the entry.
        std::map<std::string, std::string> docIds;
        for (const auto& document : imported) docIds[document.filename] = document.id;

        for (const auto& document : demo.documents) {
            // label gets the first hit of the list, while docIds holds the last; the two differ
            // only when documents share a name.
            const KBDocument* match = nullptr;
            for (const auto& candidate : imported)
                if (candidate.filename == document.filename) {
                    match = &candidate;
                    break;
                }
            if (!match) continue;
            label(document, *match, *id);
        }
        // Comes after the labels, so tags and notes go to the documents as first listed. docIds is
        // not filled again either: the chat's citations use the ids from before the new versions.
        for (const auto& document : demo.newVersions) saveNewVersion(document, imported, *id);
        if (demo.chat) writeChat(*demo.chat, *id, docIds);
    }

    // A later letter of a document's name becomes its new version, as "Save as New Version"
    // makes one: the earlier file is kept aside and the later one takes its place in the folder.
    void saveNewVersion(const DemoDocument& document, const std::vector<KBDocument>& imported,
                        const std::string& projectId) {
        const KBDocument* match = nullptr;
        // There is no break, so the last hit wins: the same document that docIds holds for the
        // name.
        for (const auto& candidate : imported)
            if (candidate.filename == document.filename) match = &candidate;
        if (!match) {
            debug(document.filename + ": no document for its new version");
            return;
        }
        std::error_code ec;
        fs::path staging;
        std::optional<std::string> failed;
        try {
            staging = platform::TemporaryWork::newFolder(platform::TemporaryWork::Kind::sampleVersion);
        } catch (const fs::filesystem_error& e) {
            failed = std::string(e.what());
        }
        // staging is empty when newFolder failed. The path built here is then left alone, because
        // each step that follows asks failed first, and remove_all finds nothing to remove.
        const fs::path file = staging / document.filename;
        if (!failed) failed = writeData(file, pdf(document, code));
        if (!failed) {
            // Gives the file the date of the letter instead of the moment it was written. A
            // failure lands in ec and does not hold up the new version.
            fs::last_write_time(file, std::chrono::file_clock::from_sys(document.letterDate), ec);
            try {
                const auto result =
                    s.manager.preRegister(file, projectId, match->folderId, {}, VersionConflictChoice::version);
                if (result.outcome != KnowledgeBaseManager::IngestOutcome::newVersion)
                    debug(document.filename + ": the new version replaced the file");
                // A new version is read before it takes the document's place.
                if (!result.read) s.manager.ingestOne(file, projectId, std::nullopt, result.id);
            } catch (const std::exception& e) {
                failed = std::string(e.what());
            }
        }
        if (failed) debug(document.filename + " (new version): " + *failed);
        // Only now, since preRegister and ingestOne are handed the staged path. A failure caught
        // above ends up here as well.
        fs::remove_all(staging, ec);
    }

    void label(const DemoDocument& document, const KBDocument& match, const std::string& projectId) {
        for (const auto& name : document.tags) {
            std::optional<std::string> colour;
            for (const auto& tag : library.tags)
                if (tag.name == name) {
                    colour = tag.colorHex;
                    break;
                }
            if (const auto clean = givenname::found(name, givenname::NameKind::tag))
                s.manager.assignTagNow(*clean, colour, match.id);
        }
        if (document.note) s.manager.setNoteNow(match, *document.note);
        if (document.fieldValues.empty()) return;
        std::vector<KBFieldDef> defs;
        try {
            // Read back from the store, so a field that could not be saved in fill finds no match
            // and its value is left out.
            defs = s.store.listFieldDefs(projectId);
        } catch (const std::exception&) {
            defs.clear();
        }
        // Values find their field by name, and the first definition of that name takes the value.
        s.manager.writeFieldValuesNow(match.id, projectId, [&](const KnowledgeBaseManager::FieldValueWriter& setValue) {
            for (const auto& [name, value] : document.fieldValues) {
                for (const auto& def : defs) {
                    if (def.name != name) continue;
                    try {
                        setValue(def.id, JudgedValue::carriedByFile(value));
                    } catch (const std::exception&) {
                        // The document goes without that value.
                    }
                    break;
                }
            }
        });
    }

    void writeChat(const DemoChat& chat, const std::string& projectId,
                   const std::map<std::string, std::string>& docIds) {
        const std::string sessionId = KnowledgeBaseStore::makeUUID();
        try {
            s.store.createSession(sessionId, projectId, chat.title, std::nullopt);
        } catch (const std::exception&) {
            // The messages are written all the same.
        }
        // The chat ends at the present: with 4 turns the clock starts 180 s back, and the messages
        // get times 135, 90, 45 and 0 s ago. Rising times keep the turns in order.
        Date clock = now() - std::chrono::seconds(45) * static_cast<int>(chat.turns.size());
        for (const auto& turn : chat.turns) {
            clock += std::chrono::seconds(45);
            ChatMessage message;
            message.id = KnowledgeBaseStore::makeUUID();
            message.sessionId = sessionId;
            message.role = turn.isUser ? ChatRole::user : ChatRole::assistant;
            message.text = turn.text;
            message.sourcesJSON = DemoContent::sourcesJSON(turn.citations, docIds);
            message.createdAt = clock;
            try {
                s.store.addMessage(message, false);
            } catch (const std::exception&) {
                // The next turn follows.
            }
        }
    }

    // Only the stores this run made are flagged and linked: an older store of a demo
    // store's name stays as it was. Every flag goes before the first link, since setting a
    // flag removes that store's own links.
    void link() {
        std::map<std::string, std::string> ids;
        for (const auto& [name, id] : created) ids.emplace(name, id);
        if (ids.empty()) return;
        for (const auto& demo : library.projects) {
            auto it = ids.find(demo.name);
            if (it != ids.end() && demo.canBeParent) s.manager.setProjectCanBeParentNow(it->second, true);
        }
        for (const auto& demo : library.projects) {
            auto child = ids.find(demo.name);
            if (demo.parentNames.empty() || child == ids.end()) continue;
            std::vector<std::string> parents;
            // A parent that this run did not make is dropped: with parents A and B and only A
            // made, the child is linked to A alone.
            for (const auto& name : demo.parentNames)
                if (auto it = ids.find(name); it != ids.end()) parents.push_back(it->second);
            if (parents.empty()) continue;
            try {
                s.store.setParentProjectIds(parents, child->second);
            } catch (const std::exception&) {
                // The links are reloaded all the same.
            }
            // The links were set in the store and not through the manager, so the manager has to
            // load them anew.
            s.manager.ladeParentProjectIdsNow();
        }
    }

    void run(const fs::path& parent, DemoAudience audience) {
        debug("creating sample knowledge stores in " + parent.string());
        code = s.languageCode.empty() ? std::string(AppLanguage::current().rawValue()) : s.languageCode;
        // Kept as a member, because label looks up tag colours in it and link walks its projects
        // again after the filling.
        library = s.library ? s.library(code, {audience}, now()) : DemoContent::library(code, {audience}, now());
        examples = parent / std::string(examplesFolderName);
        // A failure here ends the run before removeDefaultStore, so the user keeps the store that
        // was there.
        if (auto failed = makeFolder(examples)) {
            s.log.log(folderFailure(examples, *failed), LogLevel::error);
            return;
        }
        removeDefaultStore();
        for (const auto& demo : library.projects) fill(demo);
        link();
        // Sessions and messages were written straight to the store, so the chat has to load them
        // again; the manager follows for the stores.
        s.chat.reloadSessionsNow();
        s.manager.refreshNow();
        s.log.log(
            "Examples created in " + quoted(examples.string()) + " \u2013 the files are visible in the file manager.",
            LogLevel::success);
        debug("sample knowledge stores ready");
    }
};

}  // namespace

fs::path suggestedParent() {
    return platform::Paths::documentsFolder();
}

std::string parentFolderMessage() {
    return "Where should the examples go? Kelvane creates a folder “" + std::string(examplesFolderName) +
           "” with one subfolder per example – they stay visible in the file manager and can be deleted at any "
           "time.";
}

std::optional<fs::path> chooseParentFolder(FolderChooser& chooser) {
    return chooser.chooseDirectory(parentFolderMessage(), "Create Here", suggestedParent());
}

// Documents decide, not stores: a database that holds only empty stores is still fresh.
bool storeIsFresh(KnowledgeBaseStore& store) {
    try {
        return store.listDocuments(std::nullopt, std::nullopt).empty();
    } catch (const std::exception&) {
        // An unreadable database still gets the offer.
        return true;
    }
}

// A slash would turn one name into nested folders. "A/B: C" becomes "A-B- C".
std::string folderName(std::string_view name) {
    std::string out(name);
    for (auto& c : out)
        if (c == '/' || c == ':') c = '-';
    return out;
}

// One set for the whole process, made on first use and handed out by reference, so a caller can
// still change it. chooseParent is not set here; while it is empty, a create without a parent ends
// as cancelled.
Services& shared() {
    static Services services{
        .manager = KnowledgeBaseManager::shared(),
        .store = KnowledgeBaseStore::shared(),
        .chat = ChatStore::shared(),
        .sync = CloudSyncService::shared(),
        .log = LogManager::shared(),
        .debugLog = DebugLog::shared(),
        .main = MainExecutor::shared(),
        .pool = ThreadPool::shared(),
        .bindFolder = [](const fs::path& folder,
                         const std::string& projectId) { StoreFolderWatcher::shared().setFolder(folder, projectId); },
    };
    return services;
}

// Says no for stores the runs made. While a run is under way, its start time also covers the gap
// between createProject and the entry in ids; any other store created meanwhile gets no offer
// until the run is over.
bool offersMigration(const KBProject& project) {
    std::lock_guard lock(made().mutex);
    if (made().ids.contains(project.id)) return false;
    return !made().runSince || project.createdAt < *made().runSince;
}

bool isCreating() {
    return creating;
}

Signal<bool>& isCreatingChanged() {
    static Signal<bool> signal;
    return signal;
}

// The test here is only an early way out: two quick calls can both pass it, and createNow decides
// on the main executor. services is captured by reference and has to outlive the posted job.
void create(Services& services, std::optional<fs::path> parent, DemoAudience audience) {
    if (creating || choosing) return;
    services.pool.post([&services, parent, audience] { createNow(services, parent, audience); });
}

void createNow(Services& services, std::optional<fs::path> parent, DemoAudience audience) {
    Services& s = services;
    const auto chosen = onMain(s.main, [&]() -> std::optional<fs::path> {
        if (creating || choosing) return std::nullopt;
        std::optional<fs::path> folder = parent;
        if (!folder) {
            // Turns down other requests for as long as the dialog is open, when creating is not
            // set yet.
            choosing = true;
            folder = s.chooseParent ? s.chooseParent() : std::nullopt;
            choosing = false;
            if (!folder) {
                s.debugLog.append(std::string(debugTag), "cancelled \u2013 no folder chosen");
                return std::nullopt;
            }
        }
        // Set in the same main-executor job as the test above, so no second run can start between
        // the two.
        setCreating(true);
        return folder;
    });
    if (!chosen) return;
    {
        // A second's slack for stored times of a coarser grain.
        std::lock_guard lock(made().mutex);
        // A run begun at 12:00:00.4 notes 11:59:59.4. A store made at once and stored in whole
        // seconds reads 12:00:00.0, which is not earlier, so it gets no offer.
        made().runSince = std::chrono::system_clock::now() - std::chrono::seconds(1);
    }
    try {
        Run{s}.run(*chosen, audience);
    } catch (const std::exception&) {
        // Every step absorbs its own failures; the flag is released in any case.
    }
    {
        std::lock_guard lock(made().mutex);
        // From here on ids alone tells the made stores apart, and stores the user creates later
        // are offered the migration again.
        made().runSince.reset();
    }
    // Reached after a run that threw a std::exception too; otherwise creating would stay set and
    // later calls would be turned down.
    onMain(s.main, [] { setCreating(false); });
}

}  // namespace kelvane::SampleProjects
