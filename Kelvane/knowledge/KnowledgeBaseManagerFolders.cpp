// Deadlines of documents and the edits of a store's folder tree.
#include "Kelvane/knowledge/DeadlineService.h"
#include "Kelvane/knowledge/FolderDirectories.h"
#include "Kelvane/knowledge/KnowledgeBaseManager.h"
#include "Kelvane/knowledge/RemovalRule.h"
#include "Kelvane/knowledge/ProjectFolderWatcher.h"
#include "Kelvane/sync/CloudSyncService.h"
#include "KelvaneCore/services/GivenName.h"
#include "KelvaneCore/services/LogManager.h"
#include "KelvaneCore/services/TextEnds.h"
#include "KelvaneCore/store/KnowledgeBaseStore.h"
#include "KelvaneCore/storeerrors/DiskFullSentence.h"
#include "platform/fs/MoveNoReplace.h"
#include "platform/paths/Paths.h"
#include "platform/paths/TemporaryWork.h"
#include "KelvaneCore/services/Plural.h"

#include <algorithm>
#include <cerrno>
#include <chrono>
#include <cstdio>
#include <cstring>
#include <fcntl.h>
#include <unistd.h>

namespace kelvane {

namespace fs = std::filesystem;

namespace {

// The file name without its last extension.
std::string title(const std::string& filename) {
    const std::size_t dot = filename.find_last_of('.');
    if (dot == std::string::npos || dot == 0 || dot + 1 >= filename.size()) return filename;
    return filename.substr(0, dot);
}

// The name of the store `id`, which its calendar entries are filed under.
std::optional<std::string> nameOf(const std::vector<KBProject>& projects, const std::string& id) {
    for (const auto& project : projects)
        if (project.id == id) return project.name;
    return std::nullopt;
}

}  // namespace

// ---- Deadlines ----

void KnowledgeBaseManager::setDeadline(const KBDocument& document, KBDeadline::Kind kind, Date date,
                                       std::int64_t leadDays) {
    write([this, document, kind, date, leadDays] { setDeadlineNow(document, kind, date, leadDays); });
}

std::optional<KnowledgeBaseManager::DeadlineFailure> KnowledgeBaseManager::setDeadlineNow(const KBDocument& document,
                                                                                          KBDeadline::Kind kind,
                                                                                          Date date,
                                                                                          std::int64_t leadDays) {
    std::optional<KBDeadline> existing;
    try {
        existing = store_.deadline(document.id);
    } catch (const std::exception&) {
        existing.reset();
    }
    if (existing && existing->kind != kind) {
        try {
            deadlines().remove(*existing);
        } catch (const std::exception&) {
            // The save below still makes the entry of the new kind.
        }
    }
    KBDeadline deadline;
    deadline.docId = document.id;
    deadline.kind = kind;
    deadline.date = date;
    deadline.leadDays = leadDays;
    // Also across a switch between event and reminder: the entry of the new kind keeps the
    // identifier, so a calendar that follows it sees one entry that changed.
    if (existing) deadline.ekIdentifier = existing->ekIdentifier;
    if (existing) deadline.calendarTitle = existing->calendarTitle;

    std::optional<std::string> projectName;
    onMain([&] { projectName = nameOf(projects(), document.projectId); });
    bool saved = false;
    try {
        deadline.ekIdentifier = deadlines().save(deadline, title(document.filename), projectName);
        saved = true;
        store_.setDeadline(deadline);
    } catch (const std::exception& e) {
        // The calendar goes back to what the store still holds: the earlier entry, or none.
        try {
            if (existing)
                deadlines().save(*existing, title(document.filename), projectName);
            else if (saved)
                deadlines().remove(deadline);
        } catch (const std::exception&) {
            // The error below is what the user needs to see.
        }
        const std::string text = std::string(e.what());
        onMain([&] { tellWriteFailed(WriteKind::deadline, text); });
        return DeadlineFailure{text, !saved};
    }
    refreshBody();
    onMain([&] {
        tellWriteDone(WriteKind::deadline);
        sync().documentChanged(document.id, document.projectId);
    });
    log().log("Deadline for \"" + document.filename + "\" saved to Calendar/Reminders.", LogLevel::success);
    return std::nullopt;
}

void KnowledgeBaseManager::retitleDeadline(const KBDocument& document, const std::string& newName) {
    std::optional<KBDeadline> deadline;
    try {
        deadline = store_.deadline(document.id);
    } catch (const std::exception&) {
        return;
    }
    if (!deadline || !deadline->ekIdentifier) return;
    std::optional<std::string> projectName;
    onMain([&] { projectName = nameOf(projects(), document.projectId); });
    try {
        deadline->ekIdentifier = deadlines().save(*deadline, title(newName), projectName);
        store_.setDeadline(*deadline);
    } catch (const std::exception& e) {
        debug("DEADLINE", document.filename + ": the calendar entry keeps its old title: " + e.what());
    }
}

void KnowledgeBaseManager::removeCalendarEntry(const KBDeadline& deadline) {
    try {
        deadlines().remove(deadline);
    } catch (const std::exception&) {
        // A calendar entry that cannot be removed does not keep the document.
    }
}

void KnowledgeBaseManager::removeDeadline(const KBDocument& document) {
    write([this, document] {
        try {
            removeDeadlineNow(document);
        } catch (const std::exception&) {
            // Told in lastError.
        }
    });
}

// A row that cannot be deleted throws the sentence (also in lastError): the deadline and its
// calendar entry stay.
void KnowledgeBaseManager::removeDeadlineNow(const KBDocument& document) {
    std::optional<KBDeadline> existing;
    try {
        existing = store_.deadline(document.id);
    } catch (const std::exception&) {
        existing.reset();
    }
    bool removedEntry = false;
    if (existing) {
        try {
            deadlines().remove(*existing);
            removedEntry = true;
        } catch (const std::exception&) {
            // The row goes all the same.
        }
    }
    try {
        store_.deleteDeadline(document.id);
    } catch (const std::exception& e) {
        // The deadline stays: so does its calendar entry.
        if (removedEntry) {
            std::optional<std::string> projectName;
            onMain([&] { projectName = nameOf(projects(), document.projectId); });
            try {
                deadlines().save(*existing, title(document.filename), projectName);
            } catch (const std::exception&) {
                // The error below is what the user needs to see.
            }
        }
        std::string reason = e.what();
        if (!reason.empty() && reason.back() != '.') reason += '.';
        const std::string failure = "The deadline could not be removed: " + reason;
        onMain([&] { tellWriteFailed(WriteKind::deadline, failure); });
        refreshBody();
        throw std::runtime_error(failure);
    }
    refreshBody();
    onMain([&] {
        tellWriteDone(WriteKind::deadline);
        sync().documentChanged(document.id, document.projectId);
    });
}

// ---- Folders ----

std::optional<KnowledgeBaseStore::FolderWrite> KnowledgeBaseManager::writeFolderRow(
    const KBFolder& changed, std::optional<givenname::Name> name) {
    std::optional<KnowledgeBaseStore::FolderWrite> written;
    try {
        // Without a new name the folder keeps the one it has.
        if (!name) name = store_.storedFolderName(changed.id, changed.projectId);
        if (name) written = store_.writeFolderChecked(changed, *name);
    } catch (const std::exception&) {
        // The refresh shows what the database holds.
    }
    if (written == KnowledgeBaseStore::FolderWrite::nameTaken) {
        const std::string text = KnowledgeBaseStore::folderNameTaken(name->text());
        onMain([&] {
            lastErrorProjectId = changed.projectId;
            lastError.set(text);
        });
    }
    return written;
}

void KnowledgeBaseManager::restoreFolderRow(const KBFolder& folder) {
    try {
        // The name it had, read back.
        if (const auto name = givenname::found(folder.name, givenname::NameKind::folder))
            store_.createFolder(folder.projectId, folder.parentId, *name, folder.id, folder.createdAt, folder.icon,
                                folder.colorHex, folder.tagIds, folder.notes);
    } catch (const std::exception&) {
        // The refresh shows what the database holds.
    }
}

bool KnowledgeBaseManager::changeBoundFolder(const KBFolder& folder, std::optional<FolderDeletion>& changing) {
    // Only a bound store's folder has directories that move with it.
    if (!folderWatcher().folderURL(folder.projectId)) return true;
    try {
        changing.emplace(closeFolder(folder.projectId, folder.id, true, FolderClosing::change));
        return true;
    } catch (const std::exception& e) {
        const std::string text = e.what();
        onMain([&] {
            lastError.set(text);
            lastErrorProjectId = folder.projectId;
        });
        refreshBody();
        return false;
    }
}

void KnowledgeBaseManager::updateFolder(const KBFolder& folder, const std::string& name,
                                        const std::optional<std::string>& icon,
                                        const std::optional<std::string>& colorHex) {
    if (givenname::isBlank(name)) return;
    // Its own name is kept as stored, not judged again: a name found on disk stays its folder's.
    std::string clean = name;
    std::optional<givenname::Name> checked;
    if (name != folder.name) {
        const bool bound = folderWatcher().folderURL(folder.projectId).has_value();
        const auto verdict = givenname::judge(name, "name", givenname::NameKind::folder, bound);
        if (verdict.refused()) {
            lastError.set(verdict.shownRefusal);
            return;
        }
        clean = verdict.name;
        checked = verdict.checked;
    }
    write([this, folder, clean, checked, icon, colorHex] {
        std::optional<FolderDeletion> changing;
        if (clean != folder.name && !changeBoundFolder(folder, changing)) return;
        // Where its directory lies, asked while the row still stands as it was.
        std::optional<fs::path> directory;
        if (clean != folder.name) {
            std::vector<KBFolder> shown;
            onMain([&] { shown = folders(); });
            directory = folderWatcher().diskURL(folder, shown);
        }
        // The row first, where a sibling's name refuses it; the directory follows it.
        KBFolder changed = folder;
        changed.name = clean;
        changed.icon = icon;
        changed.colorHex = colorHex;
        const auto written = writeFolderRow(changed, checked);
        if (written == KnowledgeBaseStore::FolderWrite::nameTaken) return;
        if (written == KnowledgeBaseStore::FolderWrite::written && clean != folder.name) {
            if (directory) {
                const fs::path target = directory->parent_path() / clean;
                if (const int code = platform::moveNoReplace(*directory, target)) {
                    restoreFolderRow(folder);
                    const std::string text = std::string("The folder could not be renamed: ") + std::strerror(code);
                    onMain([&] { lastError.set(text); });
                    refreshBody();
                    return;
                }
                // Its documents' files are found where they now lie, before any pass.
                folderdirectories::repoint(*directory, target, store_, folder.projectId);
            }
        }
        refreshBody();
        onMain([&] { sync().folderChanged(folder.id, folder.projectId, false); });
    });
}

void KnowledgeBaseManager::setFolderNotes(const KBFolder& folder, const std::string& text) {
    write([this, folder, text] { setFolderNotesNow(folder, text); });
}

std::optional<std::string> KnowledgeBaseManager::setFolderNotesNow(const KBFolder& folder, const std::string& text) {
    std::optional<std::string> failure;
    try {
        store_.setFolderNotes(folder.id, folder.projectId, text);
    } catch (const std::exception& e) {
        failure = e.what();
        onMain([&] { tellWriteFailed(WriteKind::folderNote, *failure); });
    }
    // The refresh shows what the database holds.
    refreshBody();
    if (!failure)
        onMain([&] {
            tellWriteDone(WriteKind::folderNote);
            sync().folderChanged(folder.id, folder.projectId, false);
        });
    return failure;
}

void KnowledgeBaseManager::addTag(const std::string& given, const KBFolder& folder, Written written) {
    if (givenname::isBlank(given)) return;
    const auto verdict = givenname::judge(given, "name", givenname::NameKind::tag);
    if (verdict.refused()) {
        lastError.set(verdict.shownRefusal);
        if (written) written(verdict.shownRefusal);
        return;
    }
    write([this, name = *verdict.checked, folder, written = std::move(written)] {
        std::optional<KBTag> tag;
        try {
            tag = store_.createTag(name, std::nullopt);
        } catch (const std::exception& e) {
            const std::string message = failedWriteSentence(
                "The tag \"" + givenname::shownForm(name.text()) + "\" was not added to the folder", e.what());
            onMain([&] {
                tellWriteFailed(WriteKind::tag, message);
                if (written) written(message);
            });
            return;
        }
        onMain([&] { sync().tagChanged(tag->id); });
        // Never removes: a folder that carries the tag already keeps it.
        if (std::find(folder.tagIds.begin(), folder.tagIds.end(), tag->id) == folder.tagIds.end())
            setFolderTag(*tag, folder, true, std::move(written));
        else
            onMain([&] {
                tellWriteDone(WriteKind::tag);
                if (written) written(std::nullopt);
            });
    });
}

void KnowledgeBaseManager::moveDocument(const std::string& id, const std::optional<std::string>& toFolder) {
    write([this, id, toFolder] {
        std::optional<KBDocument> found;
        std::optional<std::string> projectId;
        std::vector<KBFolder> shown;
        onMain([&] {
            for (const auto& document : documents())
                if (document.id == id) found = document;
            projectId = found ? std::optional<std::string>(found->projectId) : currentProjectId_;
            shown = folders();
        });
        if (!projectId) return;
        // The name in both folders and the document take their turns, and a folder holds one
        // document of a name.
        NameTurns turns;
        std::unique_lock<std::mutex> turn;
        if (found && found->sourceType == KBSourceType::document) {
            for (int attempt = 0; attempt < 16; ++attempt) {
                turns = nameTurns(*projectId, found->folderId, found->filename, toFolder, found->filename);
                turn = versionTurn(id);
                std::optional<KBDocument> now;
                try {
                    now = store_.document(id);
                } catch (const std::exception&) {
                    now.reset();
                }
                if (!now) return;
                const bool same = now->filename == found->filename && now->folderId == found->folderId;
                found = std::move(now);
                if (same) break;
                turn.unlock();
                turns = {};
            }
        }
        // The folders it leaves and enters take their turn: one being deleted refuses the move.
        FolderTurn folderHeld;
        try {
            folderHeld = folderTurn(*projectId, {found ? found->folderId : std::nullopt, toFolder});
        } catch (const std::exception& e) {
            const std::string text = e.what();
            onMain([&] {
                lastError.set(text);
                lastErrorProjectId = *projectId;
            });
            refreshBody();
            return;
        }
        if (found && found->sourceType == KBSourceType::document) {
            std::optional<KBDocument> holder;
            try {
                if (found->folderId != toFolder) holder = store_.nameCollision(*projectId, found->filename, toFolder);
            } catch (const std::exception&) {
                holder.reset();
            }
            if (holder && holder->id != id) {
                const std::string text = "There is already a file named “" + found->filename + "” in this folder.";
                onMain([&] {
                    lastError.set(text);
                    lastErrorProjectId = *projectId;
                });
                return;
            }
        }

        const auto root = found && found->sourcePath ? folderWatcher().folderURL(*projectId) : std::nullopt;
        if (root) {
            fs::path targetDirectory = *root;
            if (toFolder) {
                // The folders as the store holds them now: a pass may have renamed the target's row
                // after its directory was renamed on disk, before the window's list heard of it,
                // and a stale name would lead to a directory of the old name.
                std::vector<KBFolder> stored = shown;
                try {
                    stored = store_.listFolders(*projectId);
                } catch (const std::exception&) {
                }
                auto it =
                    std::find_if(stored.begin(), stored.end(), [&](const KBFolder& f) { return f.id == *toFolder; });
                if (it != stored.end())
                    if (auto directory = folderWatcher().diskURL(*it, stored)) targetDirectory = *directory;
            }
            const fs::path source = fs::path(*found->sourcePath).lexically_normal();
            if (source.parent_path() != targetDirectory.lexically_normal()) {
                fs::path target;
                try {
                    target = moveFileInto(source, targetDirectory);
                } catch (const NameTaken& taken) {
                    const std::string text = taken.what();
                    onMain([&] {
                        lastError.set(text);
                        lastErrorProjectId = *projectId;
                    });
                    return;
                } catch (const fs::filesystem_error& error) {
                    const std::string text =
                        std::string("The file could not be moved: ") + std::strerror(error.code().value());
                    onMain([&] { lastError.set(text); });
                    return;
                }
                std::optional<std::int64_t> number;
                if (auto inode = StoredFiles::inode(target)) number = static_cast<std::int64_t>(*inode);
                try {
                    store_.setDocumentSource(id, target.lexically_normal().string(), number);
                } catch (const std::exception&) {
                    // The folder scan finds the file again.
                }
            }
        }
        try {
            store_.moveDocumentToFolder(id, toFolder, *projectId);
        } catch (const std::exception& e) {
            // The refresh shows where it is; a folder that is gone says so.
            if (KnowledgeBaseStore::isFolderGone(e)) {
                const std::string text = e.what();
                onMain([&] {
                    lastError.set(text);
                    lastErrorProjectId = *projectId;
                });
            }
        }
        folderHeld.unlock();
        refreshBody();
        documentSyncHook(id);
        indexForSearch(id);
    });
}

KnowledgeBaseManager::NameTaken::NameTaken(const std::string& name)
    : std::runtime_error("There is already a file named “" + givenname::shownForm(name) + "” in this folder.") {}

fs::path KnowledgeBaseManager::moveFileInto(const fs::path& file, const fs::path& directory) {
    std::error_code ec;
    fs::create_directories(directory, ec);
    if (ec) throw fs::filesystem_error("the folder cannot be made", directory, ec);
    // Under its own name, as the row keeps it: a file of that name already there is another
    // document's or the user's, never written over nor answered with a name it did not get.
    const fs::path target = (directory / file.filename()).lexically_normal();
    const int code = platform::moveNoReplace(file, target);
    if (code == EEXIST) throw NameTaken(file.filename().string());
    if (code)
        throw fs::filesystem_error("the file cannot be moved", file, target,
                                   std::error_code(code, std::generic_category()));
    return target;
}

void KnowledgeBaseManager::moveFolder(const std::string& id, const std::optional<std::string>& toParent) {
    write([this, id, toParent] {
        std::optional<KBFolder> folder;
        std::vector<KBFolder> shown;
        onMain([&] {
            shown = folders();
            for (const auto& f : shown)
                if (f.id == id) folder = f;
        });
        if (!folder) return;
        if (!toParent && !folder->parentId) return;
        if (toParent == folder->parentId || toParent == folder->id) return;
        if (toParent) {
            // A stored cycle ends the walk as a refusal instead of going round for ever.
            std::set<std::string> visited;
            std::optional<std::string> current = toParent;
            while (current) {
                if (*current == id || !visited.insert(*current).second) return;
                std::optional<std::string> next;
                bool known = false;
                onMain([&] {
                    for (const auto& f : folders())
                        if (f.id == *current) {
                            known = true;
                            next = f.parentId;
                        }
                });
                if (!known) break;
                current = next;
            }
        }
        std::optional<FolderDeletion> changing;
        if (!changeBoundFolder(*folder, changing)) return;
        // The new parent takes its turn: one being deleted or moved refuses the move.
        FolderTurn parentHeld;
        try {
            parentHeld = folderTurn(folder->projectId, {toParent});
        } catch (const std::exception& e) {
            const std::string text = e.what();
            onMain([&] {
                lastError.set(text);
                lastErrorProjectId = folder->projectId;
            });
            refreshBody();
            return;
        }
        KBFolder moved = *folder;
        moved.parentId = toParent;
        // Where its directory lies and is to lie, asked while the row still stands as it was.
        std::vector<KBFolder> after = shown;
        for (auto& f : after)
            if (f.id == id) f = moved;
        const auto from = folderWatcher().diskURL(*folder, shown);
        const auto to = from ? folderWatcher().diskURL(moved, after) : std::nullopt;
        // The row first, where a folder of the new parent with its name refuses it; in a bound
        // store the directory moves along, or the next folder pass would undo the move.
        const auto written = writeFolderRow(moved);
        if (written == KnowledgeBaseStore::FolderWrite::nameTaken) return;
        if (written != KnowledgeBaseStore::FolderWrite::written) {
            refreshBody();
            return;
        }
        if (from) {
            if (to)
                if (auto failure = folderdirectories::move(*from, *to, store_, folder->projectId)) {
                    restoreFolderRow(*folder);
                    onMain([&] { lastError.set(*failure); });
                    refreshBody();
                    return;
                }
        }
        refreshBody();
        onMain([&] { sync().folderChanged(folder->id, folder->projectId, false); });
    });
}

void KnowledgeBaseManager::deleteFolderRecursive(const KBFolder& folder) {
    write([this, folder] { deleteFolderRecursiveBody(folder); });
}

void KnowledgeBaseManager::deleteFolderRecursiveBody(const KBFolder& folder) {
    // Moves and subfolders into it are refused from now on, those under way end first: what
    // they put there goes with it, and no folder of its name comes back from its directory.
    auto closed = closeFolder(folder.projectId, folder.id, true);
    KBFolderChange plan;
    try {
        plan = store_.folderDeletionPlan(folder.id, folder.projectId);
    } catch (const std::exception&) {
        return;
    }
    std::vector<KBFolder> shown;
    onMain([&] { shown = folders(); });
    const auto directory = folderWatcher().diskURL(folder, shown);
    RemovalScope scope;
    scope.projectId = folder.projectId;
    scope.folderId = folder.id;
    bool kept = false;
    for (const auto& docId : plan.documentIds)
        loescheDokumentBody(
            docId, true, false,
            [&](const KBDocument& self) { return keptBecause(Removal::storeFolder, self, *this, scope).has_value(); },
            &kept);
    // The emptied directories go too: a folder pass makes a folder of every directory.
    if (directory) folderdirectories::removeEmpty(*directory);
    for (const auto& folderId : plan.folderIds) {
        onMain(
            [&] { sync().recentLocalDeletions[folder.projectId + "|" + folderId] = std::chrono::system_clock::now(); });
        try {
            store_.deleteFolders({folderId});
        } catch (const std::exception&) {
            // Reported all the same; the next folder follows.
        }
        onMain([&] { sync().folderChanged(folderId, folder.projectId, true); });
    }
    refreshBody();
    log().log("Document store: folder \"" + folder.name + "\" deleted with " +
                  counted(static_cast<long long>(plan.documentIds.size()), "document", "documents") + ".",
              LogLevel::info);
}

// ---- Export and drag-out ----

std::optional<fs::path> KnowledgeBaseManager::exportFolderTree(const std::string& name,
                                                               const std::vector<ExportEntry>& entries,
                                                               const std::optional<fs::path>& under) {
    fs::path root;
    try {
        const fs::path base = under ? *under : platform::Paths::privateTemporaryFolder();
        root = platform::TemporaryWork::newFolder(platform::TemporaryWork::Kind::folderExport, base) /
               safeNameComponent(givenname::found(name, givenname::NameKind::folder), "Folder");
    } catch (const fs::filesystem_error&) {
        return std::nullopt;
    }
    std::error_code ec;
    fs::create_directories(root, ec);
    if (ec) return std::nullopt;
    const std::string inside = root.string() + "/";
    for (const auto& entry : entries) {
        // Only plain components: nothing may land beside or above the exported folder.
        const fs::path relative(entry.relativePath);
        bool plain = !entry.relativePath.empty() && entry.relativePath.front() != '/';
        for (const auto& component : relative) {
            const std::string part = component.string();
            if (part.empty() || part == "." || part == "..") plain = false;
        }
        fs::path target = (root / relative).lexically_normal();
        if (!plain || target.string().rfind(inside, 0) != 0) continue;
        fs::create_directories(target.parent_path(), ec);
        if (ec) return std::nullopt;
        if (entry.sourceURL) {
            std::error_code ignored;
            fs::copy_file(*entry.sourceURL, target, fs::copy_options::none, ignored);
        } else if (entry.fallbackText) {
            target.replace_extension("txt");
            const int fd = ::open(target.c_str(), O_WRONLY | O_CREAT | O_EXCL | O_CLOEXEC, 0644);
            if (fd < 0) continue;
            const bool written = ::write(fd, entry.fallbackText->data(), entry.fallbackText->size()) ==
                                 static_cast<ssize_t>(entry.fallbackText->size());
            ::close(fd);
            if (!written) fs::remove(target, ec);
        }
    }
    return root;
}

void KnowledgeBaseManager::removeFolderAfterDragOut(const std::string& folderId) {
    write([this, folderId] {
        std::optional<KBFolder> folder;
        onMain([&] {
            for (const auto& f : folders())
                if (f.id == folderId) folder = f;
        });
        if (!folder) return;
        deleteFolderRecursiveBody(*folder);
        log().log("Document store: folder \"" + folder->name + "\" moved out to the file manager (Alt/Ctrl drag).",
                  LogLevel::info);
    });
}

}  // namespace kelvane
