// The completion of an import: once the store's folder has taken the package's documents
// in, their metadata, the sealing of an imported vault, the removal of the work folder and
// the callback. The wait is a one-second timer on the main executor, so the loop never
// blocks; the blocking steps run on the pool.
#include "Kelvane/packages/ImportServices.h"

#include "Kelvane/folders/StoreFolderWatcher.h"
#include "Kelvane/knowledge/ImportFiles.h"
#include "Kelvane/knowledge/KnowledgeBaseManager.h"
#include "Kelvane/knowledge/VaultSession.h"
#include "Kelvane/packages/PackageRecords.h"
#include "Kelvane/sync/CloudSyncService.h"
#include "KelvaneCore/receipts/Belegdatensatz.h"
#include "KelvaneCore/services/GivenName.h"
#include "KelvaneCore/services/TextFolding.h"
#include "KelvaneCore/services/LogManager.h"
#include "KelvaneCore/services/PositionalFormat.h"
#include "KelvaneCore/store/KnowledgeBaseStore.h"

#include <algorithm>
#include <map>
#include <set>

namespace kelvane::ProjectArchive {

namespace {

constexpr std::string_view reencryptionFailedText = "The imported knowledge store could not be re-encrypted: %@";
constexpr std::string_view reencryptedText =
    "Imported knowledge store encrypted again – same vault password as on the sender's side.";

constexpr std::string_view deadlinesLeftOutText =
    "Import: %1$d of %2$d deadlines were left out: their documents were not taken in or already had one.";

constexpr auto indexingDeadline = std::chrono::seconds(180);
constexpr int firstLook = 3;
constexpr int idleExit = 8;

struct Completion : std::enable_shared_from_this<Completion> {
    ImportServices s;
    std::map<std::string, std::string> placedAt;
    std::shared_ptr<PreparedImport> package;
    std::string projectId;
    std::set<std::string> expected;
    Manifest manifest;
    std::optional<ImportedVault> vault;
    IngestFinished callback;
    int placed = 0;
    int present = 0;
    int documentsBefore = 0;
    bool merging = false;
    Date deadline;
    int polls = 0;

    Completion(const ImportServices& services, std::shared_ptr<PreparedImport> package, std::string projectId,
               IngestFinished callback, int placed, int present, const std::map<std::string, std::string>& renamed,
               int documentsBefore, const std::map<std::string, std::string>& placedAt)
        : s(services),
          placedAt(placedAt),
          package(std::move(package)),
          projectId(std::move(projectId)),
          manifest(this->package->manifest),
          vault(this->package->importedVault),
          callback(std::move(callback)),
          placed(placed),
          present(present),
          documentsBefore(documentsBefore) {
        if (manifest.documentMeta)
            for (auto& meta : *manifest.documentMeta) {
                // The metadata follows a document placed under another name.
                if (const auto at = placedAt.find(meta.file); at != placedAt.end()) {
                    expected.insert(importfiles::documentName(std::filesystem::path(at->second)));
                    continue;
                }
                if (const auto to = renamed.find(meta.file); to != renamed.end()) meta.file = to->second;
                expected.insert(importfiles::documentName(meta.name ? unescapedName(*meta.name) : meta.file));
            }
    }

    //! Tests the deadline, then sleeps one second.
    void next() {
        if (s.now() >= deadline) {
            finish();
            return;
        }
        s.after(std::chrono::seconds(1), [self = shared_from_this()] { self->poll(); });
    }

    //! One poll, on the main executor, where the indexing flag is published.
    void poll() {
        ++polls;
        if (polls < firstLook) {
            next();
            return;
        }
        const bool indexing = s.manager.isIndexing();
        const auto running = s.folders.running();
        const auto again = s.folders.again();
        const bool folderIdle = !running.count(projectId) && !again.count(projectId);
        ThreadPool::shared().post(
            [self = shared_from_this(), indexing, folderIdle] { self->decide(indexing, folderIdle); });
    }

    void decide(bool indexing, bool folderIdle) {
        std::set<std::string> names;
        try {
            for (const auto& d : s.store.listDocuments(projectId, KBSourceType::document)) names.insert(d.filename);
        } catch (const std::exception&) {
            // Counts as no documents.
        }
        const bool allThere =
            std::all_of(expected.begin(), expected.end(), [&](const std::string& n) { return names.count(n) > 0; });
        if ((allThere && !indexing) || (polls >= idleExit && !indexing && folderIdle)) {
            finish();
            return;
        }
        next();
    }

    void finish() {
        ThreadPool::shared().post([self = shared_from_this()] {
            applyFolders(self->s, self->manifest, self->projectId);
            applyDocumentMeta(self->s, self->manifest, self->projectId, self->placedAt, self->package->contentDir);
            // A merge goes into a vault that has its own key: the sender's is not applied.
            if (!self->merging) {
                sealImportedVault(self->s, self->vault, self->projectId);
                self->s.manager.endImportNote(self->projectId);
            }
            self->package->cleanup();
            int added = self->placed;
            // Without documents of its own the package's store takes in what its folder holds.
            if (!self->manifest.documentsIncluded.value_or(true)) {
                try {
                    const int now =
                        static_cast<int>(self->s.store.listDocuments(self->projectId, KBSourceType::document).size());
                    added = std::max(0, now - self->documentsBefore);
                } catch (const std::exception&) {
                    // Counted as placed.
                }
            }
            if (self->callback)
                self->s.main.post(
                    [callback = self->callback, added, present = self->present] { callback(added, 0, present); });
        });
    }
};

}  // namespace

void startCompletion(const ImportServices& services, const std::shared_ptr<PreparedImport>& package,
                     const std::string& projectId, IngestFinished callback, int placed, int present,
                     const std::map<std::string, std::string>& renamed, int documentsBefore, bool merging,
                     const std::map<std::string, std::string>& placedAt) {
    auto completion = std::make_shared<Completion>(services, package, projectId, std::move(callback), placed, present,
                                                   renamed, documentsBefore, placedAt);
    completion->merging = merging;
    completion->deadline = completion->s.now() + indexingDeadline;
    completion->next();
}

void applyFolders(ImportServices& s, const Manifest& manifest, const std::string& projectId) {
    if (!manifest.folders || manifest.folders->empty()) return;
    std::map<std::string, std::optional<std::string>> colours;
    if (manifest.tags)
        for (const auto& tag : *manifest.tags) colours.emplace(textFolding::lowercased(tag.name), tag.color);
    std::vector<KBFolder> folders;
    try {
        folders = s.store.listFolders(projectId);
    } catch (const std::exception&) {
        return;
    }
    // Each row's path of names as bytes, the way the package's paths read once unescaped.
    const auto pathOf = [&](const KBFolder& folder) {
        std::vector<std::string> path{folder.name};
        std::set<std::string> visited{folder.id};
        std::optional<std::string> parent = folder.parentId;
        while (parent && visited.insert(*parent).second) {
            auto up = std::find_if(folders.begin(), folders.end(), [&](const KBFolder& f) { return f.id == *parent; });
            if (up == folders.end()) break;
            path.insert(path.begin(), up->name);
            parent = up->parentId;
        }
        return path;
    };
    bool changed = false;
    for (const auto& def : *manifest.folders) {
        std::vector<std::string> wanted;
        for (const auto& escaped : def.path) wanted.push_back(unescapedName(escaped));
        for (auto& folder : folders) {
            if (pathOf(folder) != wanted) continue;
            KBFolder updated = folder;
            // A merge keeps what the store's own folder already has.
            if (!updated.icon) updated.icon = def.icon;
            if (!updated.colorHex) updated.colorHex = def.color;
            if (!updated.notes) updated.notes = def.notes;
            if (def.tags)
                for (const auto& name : *def.tags) {
                    const auto clean = givenname::found(name, givenname::NameKind::tag);
                    if (!clean) continue;
                    const auto colour = colours.find(textFolding::lowercased(name));
                    try {
                        const KBTag tag =
                            s.store.createTag(*clean, colour == colours.end() ? std::nullopt : colour->second);
                        if (std::find(updated.tagIds.begin(), updated.tagIds.end(), tag.id) == updated.tagIds.end())
                            updated.tagIds.push_back(tag.id);
                    } catch (const std::exception&) {
                    }
                }
            if (updated == folder) break;
            try {
                // The folder's own name, read back as it was placed.
                const auto name = givenname::found(updated.name, givenname::NameKind::folder);
                if (!name) break;
                s.store.createFolder(projectId, updated.parentId, *name, updated.id, updated.createdAt, updated.icon,
                                     updated.colorHex, updated.tagIds, updated.notes);
                folder = updated;
                changed = true;
                s.onMain([&] { s.sync.folderChanged(updated.id, projectId, false); });
            } catch (const std::exception&) {
            }
            break;
        }
    }
    if (changed) s.manager.refreshNow();
}

namespace {

// An extension no file name can carry is left to the document's own.
std::optional<std::string> carriedExtension(const std::optional<std::string>& ext) {
    return ext && givenname::carriesExtension(*ext) ? ext : std::nullopt;
}

// The package's versions of one document, unless it has earlier versions already (a merge
// into a document that has its own history keeps that): the active one's comment, and each
// earlier one with its file, date and comment.
void applyVersions(ImportServices& s, const Manifest::DocMeta& meta, const KBDocument& document,
                   const std::filesystem::path& contentDir) {
    if (!meta.versions) return;
    std::vector<KBDocumentVersion> existing;
    try {
        existing = s.store.versions(document.id);
    } catch (const std::exception&) {
        return;
    }
    if (std::any_of(existing.begin(), existing.end(), [](const auto& v) { return !v.isActive; })) return;
    for (const auto& def : *meta.versions) {
        if (def.active) {
            const auto active =
                std::find_if(existing.begin(), existing.end(), [](const auto& v) { return v.isActive; });
            if (active == existing.end()) {
                // The document's own file is this version; its row is made as the manager makes it.
                KBDocumentVersion row{KnowledgeBaseStore::makeUUID(),
                                      document.id,
                                      isoFormatter::date(def.createdAt).value_or(document.addedAt),
                                      document.byteSize,
                                      document.contentHash,
                                      std::string(),
                                      carriedExtension(def.ext),
                                      def.comment.value_or(""),
                                      true};
                try {
                    s.store.addVersion(row);
                    s.onMain([&] { s.sync.versionChanged(row.id, document.projectId); });
                } catch (const std::exception&) {
                }
            } else if (def.comment && !def.comment->empty() && active->comment.value_or("").empty()) {
                try {
                    s.store.setVersionComment(active->id, def.comment);
                } catch (const std::exception&) {
                }
            }
            continue;
        }
        KBDocumentVersion row;
        row.id = KnowledgeBaseStore::makeUUID();
        row.docId = document.id;
        row.createdAt = isoFormatter::date(def.createdAt).value_or(std::chrono::system_clock::now());
        row.byteSize = def.byteSize;
        row.contentHash = def.contentHash;
        row.storedExt = carriedExtension(def.ext);
        row.comment = def.comment;
        row.storedName = "";
        // Only a file of the package's own "versions" folder, by its plain name.
        if (def.file && !contentDir.empty() && def.file->find('/') == std::string::npos && *def.file != ".." &&
            *def.file != ".") {
            const std::filesystem::path from = contentDir / "versions" / *def.file;
            const std::string name = StoredFiles::versionFileName(
                document.id, row.id, row.storedExt.value_or(StoredFiles::storedExtension(document.filename)));
            StoredFiles& files = s.manager.files();
            std::error_code error;
            if (std::filesystem::is_regular_file(std::filesystem::symlink_status(from, error))) {
                std::filesystem::create_directories(files.shardDirectory(document.id), error);
                std::filesystem::copy_file(from, files.shardDirectory(document.id) / name, error);
                if (!error) row.storedName = name;
            }
        }
        // An earlier version without its file could never be made active again.
        if (row.storedName->empty()) continue;
        try {
            s.store.addVersion(row);
            s.onMain([&] { s.sync.versionChanged(row.id, document.projectId); });
        } catch (const std::exception&) {
        }
    }
}

}  // namespace

void applyDocumentMeta(ImportServices& s, const Manifest& manifest, const std::string& projectId,
                       const std::map<std::string, std::string>& placedAt, const std::filesystem::path& contentDir) {
    if (!manifest.documentMeta || manifest.documentMeta->empty()) return;

    std::map<std::string, std::optional<std::string>> colours;
    if (manifest.tags)
        for (const auto& tag : *manifest.tags) colours.emplace(textFolding::lowercased(tag.name), tag.color);

    std::vector<KBDocument> documents;
    try {
        documents = s.store.listDocuments(projectId, KBSourceType::document);
    } catch (const std::exception&) {
        return;
    }
    // Newest first: of two documents with one name the one added last gets the metadata.
    std::map<std::string, KBDocument> byName;
    std::map<std::string, KBDocument> byPath;
    for (const auto& d : documents) {
        byName.emplace(d.filename, d);
        if (d.sourcePath) byPath.emplace(*d.sourcePath, d);
    }
    std::map<std::string, std::string> notes;
    try {
        notes = s.store.notesByDocument(projectId);
    } catch (const std::exception&) {
    }

    int deadlines = 0, deadlinesApplied = 0;
    for (const auto& meta : *manifest.documentMeta) {
        if (meta.deadline) ++deadlines;
        const KBDocument* match = nullptr;
        if (const auto at = placedAt.find(meta.file); at != placedAt.end()) {
            if (const auto found = byPath.find(at->second); found != byPath.end()) match = &found->second;
        } else if (const auto found =
                       byName.find(importfiles::documentName(meta.name ? unescapedName(*meta.name) : meta.file));
                   found != byName.end()) {
            // Not placed by this import (a package without its files): found by its own name.
            match = &found->second;
        }
        if (!match) continue;
        const KBDocument& document = *match;
        if (meta.tags) {
            for (const auto& name : *meta.tags) {
                const auto clean = givenname::found(name, givenname::NameKind::tag);
                if (!clean) continue;
                const auto colour = colours.find(textFolding::lowercased(name));
                s.manager.assignTagNow(*clean, colour == colours.end() ? std::nullopt : colour->second, document.id);
            }
        }
        if (meta.note && !meta.note->empty() && !notes.count(document.id)) s.manager.setNoteNow(document, *meta.note);
        // The package's stored analysis is what the file carries: written by no model here.
        std::optional<std::vector<JudgedAttribute>> attributes;
        if (meta.attributes && !meta.attributes->empty()) {
            attributes.emplace();
            for (const auto& a : *meta.attributes) attributes->push_back({a.name, JudgedValue::carriedByFile(a.value)});
        }
        std::optional<JudgedValue> summary;
        if (meta.summary) summary = JudgedValue::carriedByFile(*meta.summary);
        if (summary || attributes) {
            try {
                s.store.setDocumentAnalysis(document.id, projectId, summary, attributes);
            } catch (const std::exception&) {
            }
        }
        applyVersions(s, meta, document, contentDir);
        applyFieldRecord(s, meta, document, projectId);
        if (applyDeadline(s, meta, document)) ++deadlinesApplied;
    }
    if (deadlinesApplied < deadlines)
        s.log.log(PositionalFormat::format(deadlinesLeftOutText,
                                           {std::int64_t{deadlines - deadlinesApplied}, std::int64_t{deadlines}}),
                  LogLevel::warning);
    // The records, notes and deadlines written here show at once, not when the view is left.
    s.manager.refreshNow();
}

bool applyDeadline(ImportServices& s, const Manifest::DocMeta& meta, const KBDocument& document) {
    if (!meta.deadline) return false;
    const auto deadline = deadlineFromJSON(*meta.deadline, document.id);
    if (!deadline) return false;
    try {
        if (s.store.deadline(document.id)) return false;  // a merge never replaces one
    } catch (const std::exception&) {
        return false;
    }
    // The calendar entry is made here; without a calendar the deadline is kept all the same.
    if (s.manager.setDeadlineNow(document, deadline->kind, deadline->date, deadline->leadDays)) {
        try {
            s.store.setDeadline(*deadline);
        } catch (const std::exception&) {
            return false;
        }
    }
    if (deadline->recurrence) {
        try {
            if (auto stored = s.store.deadline(document.id)) {
                stored->recurrence = deadline->recurrence;
                s.store.setDeadline(*stored);
            }
        } catch (const std::exception&) {
            // The deadline stays, without its recurrence.
        }
    }
    return true;
}

void applyFieldRecord(ImportServices& s, const Manifest::DocMeta& meta, const KBDocument& document,
                      const std::string& projectId) {
    if (!meta.fields) return;
    auto satz = Belegdatensatz::aus(meta.fields);
    if (!satz) return;
    // Read from other content than the file that came with it: it would be stale here.
    if (satz->contentHash && document.contentHash && *satz->contentHash != *document.contentHash) return;
    satz->docId = document.id;
    satz->projectId = projectId;
    satz->filename = document.filename;
    if (document.contentHash) satz->contentHash = document.contentHash;
    try {
        // Fields read here already stay: a merge never overwrites them.
        s.store.setBelegdatenIfEmpty(document.id, satz->json());
    } catch (const std::exception&) {
    }
}

void sealImportedVault(ImportServices& s, const std::optional<ImportedVault>& vault, const std::string& projectId) {
    if (!vault) return;
    try {
        const std::filesystem::path backup = s.store.backupDatabase();
        if (s.encryptionFault) s.encryptionFault();
        s.store.encryptProjectData(projectId, vault->bundle, vault->dek);
        // Taken while the imported rows were still plain: kept only while they are.
        KnowledgeBaseStore::removeBackup(backup);
    } catch (const std::exception& e) {
        const std::string text = PositionalFormat::format(reencryptionFailedText, {std::string(e.what())});
        s.log.log(text, LogLevel::error);
        // Shown too: the sender's vault content now lies here unencrypted.
        if (s.dialogs) s.dialogs->inform("Kelvane", text);
        return;
    }
    std::vector<KBDocument> documents;
    try {
        documents = s.store.listDocuments(projectId, std::nullopt);
    } catch (const std::exception&) {
    }
    for (const auto& d : documents) {
        try {
            s.manager.files().sealStoredFile(d.id, vault->dek);
        } catch (const std::exception&) {
            // The other originals are still sealed.
        }
    }
    // A vault now; a store that stayed plain keeps the mark for this run.
    s.manager.treatAsVault(projectId, false);
    s.onMain([&] { s.vault.unlock(projectId, vault->dek); });
    s.manager.refreshNow();
    s.log.log(std::string(reencryptedText), LogLevel::success);
}

}  // namespace kelvane::ProjectArchive
