// The import batch (registration, summary, reading, analysis, close), its queue, pause
// and cancel, the release of loaded models and the import of handed-in bytes.
#include "Kelvane/knowledge/FolderDirectories.h"
#include "Kelvane/knowledge/ImportFiles.h"
#include "KelvaneCore/services/SkippedItems.h"
#include "Kelvane/knowledge/KBFortschritt.h"
#include "Kelvane/knowledge/KnowledgeBaseManager.h"
#include "Kelvane/knowledge/ProjectFolderWatcher.h"
#include "Kelvane/localmodels/EmbeddingService.h"
#include "Kelvane/localmodels/HubReachability.h"
#include "Kelvane/localmodels/MLXClient.h"
#include "Kelvane/localmodels/MLXClientError.h"
#include "Kelvane/models/AppSettings.h"
#include "Kelvane/settingsstate/SettingsTab.h"
#include "Kelvane/sync/CloudSyncService.h"
#include "KelvaneCore/services/GivenName.h"
#include "KelvaneCore/services/LanguageModelReadiness.h"
#include "KelvaneCore/services/LogManager.h"
#include "KelvaneCore/services/MIMETypes.h"
#include "KelvaneCore/services/Plural.h"
#include "KelvaneCore/services/SettingsStore.h"
#include "KelvaneCore/store/KnowledgeBaseStore.h"
#include "platform/paths/AtomicFile.h"
#include "platform/paths/MemoryFile.h"
#include "platform/paths/Paths.h"
#include "platform/paths/TemporaryWork.h"

#include <sys/stat.h>

#include <algorithm>
#include <condition_variable>
#include <mutex>
#include <set>
#include <system_error>
#include <utility>

namespace kelvane {

namespace fs = std::filesystem;
using importfiles::lastComponent;
using importfiles::lowerExtension;

namespace {

constexpr const char* enDash = "\xE2\x80\x93";
constexpr std::chrono::milliseconds pausePoll{300};

// Why a model cannot be used that is not on disk: no hub was asked, the user downloads it.
constexpr std::string_view notOnDiskTail =
    "\xE2\x80\x9D is not on this computer; download it in Settings \xE2\x86\x92 ";

std::string notOnThisComputer(const std::string& model, SettingsTab page) {
    return "\xE2\x80\x9C" + model + std::string(notOnDiskTail) + std::string(titleText(page)) + ".";
}

// The reason as its own key for saying it once, for a model not on disk; none for a hub's answer.
std::string_view onceKey(const std::string& reason) {
    return reason.find(notOnDiskTail) != std::string::npos ? std::string_view(reason) : std::string_view();
}

std::string keywordOnlyNote(const std::string& reason) {
    return "Indexed for keyword search only; the embedding model is not available: " + reason;
}

std::string keywordOnlySentence() {
    return "Search finds these documents by their words only until an embedding model is set up.";
}

std::string analysisSkippedNote(const std::string& reason) {
    return "Document store: the model analysis was skipped " + std::string(enDash) + " " + reason;
}

void sleepUnlessStopped(std::chrono::milliseconds duration, std::stop_token stop) {
    std::mutex mutex;
    std::condition_variable_any wake;
    std::unique_lock lock(mutex);
    wake.wait_for(lock, stop, duration, [] { return false; });
}

}  // namespace

// ---- Copies of handed-in bytes ----

KnowledgeBaseManager::UploadCopy::~UploadCopy() {
    if (folder.empty()) return;
    std::error_code ec;
    fs::remove_all(folder, ec);
}

void KnowledgeBaseManager::makeUploadCopy(UploadCopy& copy, const std::string& name, const std::string& data,
                                          bool vault) {
    const auto unwritten = [&name] {
        return std::system_error(std::make_error_code(std::errc::io_error),
                                 "The file \"" + name + "\" could not be written.");
    };
    // The readers open files by name: the copy is a link of that name, in a private folder
    // of the runtime folder, to the bytes in memory, so no plaintext lands on a disk and a
    // killed import leaves only a dangling link, which the next start removes.
    try {
        copy.folder = platform::TemporaryWork::newFolder(platform::TemporaryWork::Kind::uploadCopy);
    } catch (const std::exception&) {
        throw unwritten();
    }
    copy.file = copy.folder / name;
    copy.memory = platform::MemoryFile::create(data);
    std::error_code ec;
    if (copy.memory) {
        fs::create_symlink(copy.memory->path(), copy.file, ec);
        if (!ec) return;
        copy.memory.reset();
    }
    // A vault's plaintext is never written out.
    if (vault || !platform::AtomicFile::write(copy.file, data, 0600)) throw unwritten();
}

// ---- Model kinds ----

std::string_view KnowledgeBaseManager::rawValue(ModelKind kind) {
    return kind == ModelKind::language ? "language" : "embedding";
}

std::optional<KnowledgeBaseManager::ModelKind> KnowledgeBaseManager::modelKind(std::string_view raw) {
    if (raw == "language") return ModelKind::language;
    if (raw == "embedding") return ModelKind::embedding;
    return std::nullopt;
}

void KnowledgeBaseManager::useBatchServices(BatchServices services) {
    batch_ = std::move(services);
}

// ---- Progress, pause, cancel, model release ----

void KnowledgeBaseManager::setIndexingProgress(double value) {
    onMain([&] {
        KBFortschritt& progress = KBFortschritt::shared();
        if (auto shown = progress.gedrosselt(value, progress.indexing(), KBFortschritt::indexingKey))
            progress.setIndexing(*shown);
    });
}

void KnowledgeBaseManager::setAnalyzingProgress(double value) {
    onMain([&] {
        KBFortschritt& progress = KBFortschritt::shared();
        if (auto shown = progress.gedrosselt(value, progress.analyzing(), KBFortschritt::analyzingKey))
            progress.setAnalyzing(*shown);
    });
}

void KnowledgeBaseManager::waitWhilePaused(std::stop_token stop) {
    for (;;) {
        bool paused = false;
        onMain([&] { paused = isPaused(); });
        if (!paused || stop.stop_requested()) return;
        if (batch_.sleep)
            batch_.sleep(pausePoll, stop);
        else
            sleepUnlessStopped(pausePoll, stop);
    }
}

void KnowledgeBaseManager::togglePause() {
    bool paused = false;
    onMain([&] {
        isPaused.set(!isPaused());
        paused = isPaused();
    });
    log().log(paused ? std::string("Indexing paused ") + enDash + " continue any time." : "Indexing continues.",
              LogLevel::info);
}

void KnowledgeBaseManager::cancelIndexing() {
    onMain([&] {
        isPaused.set(false);
        if (indexingTask_) indexingTask_->request_stop();
        if (analyzeTask_) analyzeTask_->request_stop();
    });
}

void KnowledgeBaseManager::stopWorkOf(const std::string& projectId) {
    std::vector<PendingIngest> dropped;
    onMain([&] {
        for (auto it = pendingIngest_.begin(); it != pendingIngest_.end();) {
            if (it->projectId != projectId) {
                ++it;
                continue;
            }
            dropped.push_back(std::move(*it));
            it = pendingIngest_.erase(it);
        }
        if (indexingTask_ && indexingProjectId_ == projectId) indexingTask_->request_stop();
        if (analyzeTask_ && analyzeProjectId_ == projectId) analyzeTask_->request_stop();
    });
    // The drop did not happen: what it put into the folder goes with it, before the folder
    // is let go of.
    for (const auto& batch : dropped) removeCopiesOf(batch);
    // Whoever waits for a dropped batch (a folder pass) goes on.
    for (const auto& batch : dropped)
        if (batch.onFinished) batch.onFinished(0, 0, 0);
}

void KnowledgeBaseManager::dropQueuedBatches() {
    std::vector<PendingIngest> dropped;
    try {
        onMain([&] { dropped = std::exchange(pendingIngest_, {}); });
    } catch (const std::exception&) {
        // The main executor has stopped (the end of the program's loop): nothing else takes
        // from the queue any more.
        dropped = std::exchange(pendingIngest_, {});
    }
    for (const auto& batch : dropped) removeCopiesOf(batch);
}

void KnowledgeBaseManager::releaseModel(ModelKind kind) {
    if (kind == ModelKind::language)
        MLXClient::shared().invalidateCache();
    else
        EmbeddingService::shared().invalidateCache();
    MLXClient::hatJeGeladen = true;
    // The CPU runtime keeps no buffer cache of its own; dropping the container frees it.
    debug("MEMORY", "released " + std::string(rawValue(kind)) + " model, GPU cache cleared");
}

std::optional<std::string> KnowledgeBaseManager::embeddingModelProblem() {
    if (batch_.loadEmbeddingModel) {
        try {
            batch_.loadEmbeddingModel();
            return std::nullopt;
        } catch (const std::exception& e) {
            return std::string(e.what());
        }
    }
    if (indexing_.modelAvailable)
        return indexing_.modelAvailable() ? std::nullopt : std::optional<std::string>("it could not be loaded");
    // An embedder handed in by the host is the model.
    if (customEmbedder_) return std::nullopt;
    const KBEmbeddingModel current = KBEmbeddingModel::current(*with_.settings);
    // A model that is not on disk is downloaded when the user asks for it, never by an
    // import: nothing asks the hub, and the reason names the model.
    if (!current.isDownloaded())
        return notOnThisComputer(current.name.empty() ? current.repoId : current.name, SettingsTab::embeddingModel);
    try {
        EmbeddingService::shared().preload(current, {});
        return std::nullopt;
    } catch (const std::exception& e) {
        return std::string(e.what());
    }
}

std::optional<std::string> KnowledgeBaseManager::analysisOffline(const std::string& projectId) {
    // A host's own analysis or chat knows its own model.
    if (batch_.analyzeDocument || analysis_.chat) return std::nullopt;
    const AppSettings settings = AppSettings::current(*with_.settings, contextFor(projectId));
    // A local model that is not on disk is not fetched by an import: nothing asks the hub.
    if (settings.provider == LLMProvider::localMLX && !LanguageModelReadiness::ready())
        return notOnThisComputer(settings.displayModelName(), SettingsTab::languageModel);
    if (auto refusal = MLXClient::shared().unavailable(settings)) return std::string(refusal->what());
    return std::nullopt;
}

void KnowledgeBaseManager::storeFileMetadata(const std::string& docId, const std::string& projectId) {
    std::vector<JudgedAttribute> metadata;
    if (auto file = files().storedFile(docId, false)) metadata = carriedByFile(metadataAttributes(*file));
    if (metadata.empty()) return;
    try {
        store_.setDocumentAnalysis(docId, projectId, std::nullopt, metadata);
    } catch (const std::exception&) {
        return;
    }
    analysisChanged(docId, projectId);
}

void KnowledgeBaseManager::analyzeImported(const std::string& docId, const std::string& projectId,
                                           std::stop_token stop) {
    // Stop ends the model's request in hand too, and the stopped document gets no tags; nor does
    // one the model failed: its failure is said once, and a model that did not answer would
    // keep the import waiting as long again.
    if (batch_.analyzeDocument)
        batch_.analyzeDocument(docId, projectId);
    else if (analyzeDocumentBody(docId, projectId, true, stop) != AnalysisEnd::done)
        return;
    if (stop.stop_requested()) return;
    std::optional<KBDocument> document;
    try {
        document = store_.document(docId);
    } catch (const std::exception&) {
        return;
    }
    if (!document || document->projectId != projectId || document->sourceType != KBSourceType::document) return;
    RequestContext stoppable;
    stoppable.stop = stop;
    RequestContext::Binding binding(stoppable);
    batch_.suggestTags ? batch_.suggestTags(*document) : suggestTagsNow(*document);
}

bool KnowledgeBaseManager::firstOfflineNote(std::atomic<std::uint64_t>& noted, std::string_view reason) {
    const auto failure = HubReachability::shared().knownFailure();
    // A model not on disk asks no hub: its note is said once while its reason stays the same.
    if (!reason.empty()) {
        const std::uint64_t key = std::hash<std::string_view>{}(reason) | (std::uint64_t{1} << 63);
        return noted.exchange(key) != key;
    }
    if (!failure) return true;
    return noted.exchange(failure->generation) != failure->generation;
}

// ---- The drop entry and the queue ----

namespace {

//! Device and inode of a file (none: zeros); a rename keeps them.
std::pair<std::uint64_t, std::uint64_t> fileIdentity(const fs::path& file) {
    struct stat st {};
    if (::lstat(file.c_str(), &st) != 0 || !S_ISREG(st.st_mode)) return {};
    return {static_cast<std::uint64_t>(st.st_dev), static_cast<std::uint64_t>(st.st_ino)};
}

//! The size of a regular file (none: zero), not following a link.
std::uintmax_t placedSize(const fs::path& file) {
    struct stat st {};
    if (::lstat(file.c_str(), &st) != 0 || !S_ISREG(st.st_mode)) return 0;
    return static_cast<std::uintmax_t>(st.st_size);
}

//! Whether `file` is still the copy a drop placed: the same file of the same size. A file the
//! user put under its name, or wrote into, is the user's.
bool isAsPlaced(const fs::path& file, const KnowledgeBaseManager::PendingIngest::CopyPlace& place) {
    return place.file != std::pair<std::uint64_t, std::uint64_t>{} && fileIdentity(file) == place.file &&
           placedSize(file) == place.size;
}

}  // namespace

void KnowledgeBaseManager::removeCopiesOf(const PendingIngest& batch) {
    if (batch.copyPlaces.empty()) return;
    std::vector<KBFolder> folders;
    try {
        folders = store_.listFolders(batch.projectId);
    } catch (const std::exception&) {
        folders.clear();
    }
    for (const auto& [copy, place] : batch.copyPlaces) {
        // Where it was placed, or where a rename or move of its folder took it since.
        std::vector<fs::path> candidates{fs::path(copy)};
        if (const auto directory = folderDirectory(batch.projectId, place.folderId, folders))
            candidates.push_back(*directory / place.within);
        for (const auto& candidate : candidates)
            if (isAsPlaced(candidate, place)) {
                std::error_code ignored;
                fs::remove(candidate, ignored);
                break;
            }
    }
}

void KnowledgeBaseManager::ingest(const std::vector<fs::path>& urls, const std::string& projectId,
                                  const std::optional<std::string>& folderId,
                                  const std::vector<std::string>& extraTagIds,
                                  const std::map<std::string, VersionConflictChoice>& conflictChoices,
                                  IngestCallback onFinished) {
    ingestAs(urls, projectId, folderId, extraTagIds, conflictChoices, std::move(onFinished), IngestBanner::own, {});
}

void KnowledgeBaseManager::ingestFound(const std::vector<fs::path>& files, const std::string& projectId,
                                       FoundCallback onFinished) {
    auto reasons = std::make_shared<std::vector<std::string>>();
    ingestAs(
        files, projectId, std::nullopt, {}, {},
        [reasons, onFinished](int, int, int) {
            if (onFinished) onFinished(*reasons);
        },
        IngestBanner::foundInFolder, [reasons](const std::vector<std::string>& failed) { *reasons = failed; });
}

void KnowledgeBaseManager::ingestAs(const std::vector<fs::path>& urls, const std::string& projectId,
                                    const std::optional<std::string>& folderId,
                                    const std::vector<std::string>& extraTagIds,
                                    const std::map<std::string, VersionConflictChoice>& conflictChoices,
                                    IngestCallback onFinished, IngestBanner banner,
                                    std::function<void(const std::vector<std::string>&)> onFailures) {
    if (takeCrawlWritten(urls)) banner = IngestBanner::none;
    // The folder the drop lands on keeps its turn while its folders are made and the copies
    // placed; one deleted, being deleted or being renamed or moved takes nothing in, not even a
    // copy into its directory. The batch takes it again when it starts.
    FolderTurn folderHeld;
    if (folderId) {
        try {
            folderHeld = folderTurn(projectId, {folderId});
        } catch (const std::exception& e) {
            const std::string line = e.what();
            log().log("Document store: " + line, LogLevel::error);
            onMain([&] {
                lastError.set(line);
                lastErrorProjectId = projectId;
            });
            if (onFailures) onFailures(std::vector<std::string>(urls.size(), line));
            if (onFinished) onFinished(0, 0, 0);
            return;
        }
    }
    ExpandedDrop drop = expandFolders(urls);
    // A dropped folder's folders are made with their directories before a folder pass looks.
    std::optional<FolderMaking> making;
    if (!drop.directories.empty() && folderWatcher().folderURL(projectId)) making.emplace(folderMaking(projectId));
    // A file whose content the store holds already is skipped by its registration: it is not
    // copied into the bound folder either, where it would turn up as a duplicate.
    const auto alreadyStored = [&](const fs::path& file) {
        if (suppressDuplicateSkip_) return false;
        const auto data = importfiles::readWholeFile(file);
        if (!data) return false;
        try {
            return store_
                .newestLiveDocumentWithHash(projectId, KBSourceType::document, importfiles::sha256Hex(*data),
                                            std::nullopt)
                .has_value();
        } catch (const std::exception&) {
            return false;
        }
    };
    // A dropped folder comes in as a folder, with its subfolders: folders of the same names
    // are taken as they are, missing ones made, in the folder the drop landed on.
    std::map<std::string, std::string> fileFolders;
    std::map<fs::path, std::optional<std::string>> madeFolders;
    std::vector<std::optional<std::string>> folderOfFile(drop.files.size());
    for (std::size_t i = 0; i < drop.files.size() && i < drop.folders.size(); ++i) {
        if (drop.folders[i].empty()) continue;
        auto made = madeFolders.find(drop.folders[i]);
        if (made == madeFolders.end())
            made = madeFolders.emplace(drop.folders[i], folderForPath(projectId, folderId, drop.folders[i])).first;
        folderOfFile[i] = made->second;
    }
    // Its folders that hold no file come in as well.
    for (const auto& place : drop.directories)
        if (!madeFolders.contains(place)) madeFolders.emplace(place, folderForPath(projectId, folderId, place));
    // Placed now, also when the batch only waits in the queue. A file answered in a name
    // conflict keeps its name: its registration skips it, or puts it in the stored document's place.
    std::set<std::string> placedCopies;
    std::map<std::string, PendingIngest::CopyPlace> copyPlaces;
    if (folderWatcher().folderURL(projectId)) {
        // Into the directory of the folder the drop landed on: at the top, the folder pass
        // would take the document out of that folder again.
        // Where its directory lies now: renamed on disk since the last pass, under its new name.
        std::optional<std::string> subfolder;
        if (folderId) {
            try {
                const auto folders = store_.listFolders(projectId);
                const auto root = folderWatcher().folderURL(projectId);
                for (const auto& f : folders)
                    if (f.id == *folderId && root)
                        if (auto directory = folderWatcher().diskURL(f, folders))
                            subfolder = directory->lexically_relative(*root).generic_string();
            } catch (const std::exception&) {
                subfolder.reset();
            }
        }
        for (std::size_t i = 0; i < drop.files.size(); ++i) {
            auto& file = drop.files[i];
            const bool inDroppedFolder = i < drop.folders.size() && !drop.folders[i].empty();
            std::optional<std::string> directory = subfolder;
            // Into the same place within the folder's directory, so that the folder shows on disk too.
            if (inDroppedFolder)
                directory = (fs::path(subfolder.value_or("")) / drop.folders[i]).lexically_normal().generic_string();
            if (!conflictChoices.contains(lastComponent(file)) && !alreadyStored(file))
                if (auto placed = placeInProjectFolder(file, projectId, directory)) {
                    if (*placed != file) placedCopies.insert(placed->string());
                    file = *placed;
                }
        }
        if (const auto root = folderWatcher().folderURL(projectId))
            for (const auto& place : drop.directories) {
                std::error_code ignored;
                fs::create_directories(*root / fs::path(subfolder.value_or("")) / place, ignored);
            }
        // Each copy by its folder and its place within the folder's directory.
        if (!placedCopies.empty()) {
            std::vector<KBFolder> folders;
            try {
                folders = store_.listFolders(projectId);
            } catch (const std::exception&) {
                folders.clear();
            }
            for (std::size_t i = 0; i < drop.files.size(); ++i) {
                if (!placedCopies.contains(drop.files[i].string())) continue;
                const bool inDroppedFolder = i < drop.folders.size() && !drop.folders[i].empty();
                const std::optional<std::string> anchor = inDroppedFolder ? folderOfFile[i] : folderId;
                if (auto directory = folderDirectory(projectId, anchor, folders)) {
                    const fs::path within = drop.files[i].lexically_relative(*directory);
                    if (!within.empty() && *within.begin() != "..")
                        copyPlaces[drop.files[i].string()] = {anchor, within, *directory, fileIdentity(drop.files[i]),
                                                              placedSize(drop.files[i])};
                }
            }
        }
    }
    for (std::size_t i = 0; i < drop.files.size(); ++i)
        if (folderOfFile[i]) fileFolders[drop.files[i].string()] = *folderOfFile[i];
    if (drop.files.empty()) {
        if (!drop.directories.empty()) refresh();
        if (onFinished) onFinished(0, 0, 0);
        return;
    }
    const std::size_t count = drop.files.size();
    PendingIngest batch{std::move(drop.files),
                        projectId,
                        folderId,
                        extraTagIds,
                        conflictChoices,
                        std::move(drop.scopedRoots),
                        std::move(onFinished),
                        banner,
                        std::move(fileFolders),
                        std::move(placedCopies),
                        std::move(onFailures),
                        std::move(copyPlaces)};
    bool queued = false;
    onMain([&] {
        // Tested and queued in one step: a batch cannot start twice.
        if (isIndexing()) {
            pendingIngest_.push_back(std::move(batch));
            queued = true;
            return;
        }
        startIngest(std::move(batch));
    });
    if (queued)
        log().log("Document store: " + counted(static_cast<long long>(count), "more file", "more files") + " queued " +
                      enDash + " " + std::string(pluralForm(static_cast<long long>(count), "it", "they")) +
                      " will be indexed after the current batch.",
                  LogLevel::info);
}

bool KnowledgeBaseManager::takeCrawlWritten(const std::vector<fs::path>& files) {
    std::lock_guard lock(crawlWrittenMutex_);
    if (files.empty()) return false;
    for (const auto& file : files)
        if (!crawlWritten_.contains(file.lexically_normal().string())) return false;
    for (const auto& file : files) crawlWritten_.erase(file.lexically_normal().string());
    return true;
}

void KnowledgeBaseManager::startIngest(PendingIngest batch) {
    isIndexing.set(true);
    setIndexingProgress(0);
    // A folder pass's batch leaves the lines of the import before it standing: it may only
    // meet the files that import placed and said already.
    if (batch.banner != IngestBanner::foundInFolder) lastError.set(std::nullopt);
    if (batch.banner == IngestBanner::own) lastIngestSummary.set(std::nullopt);
    std::stop_source stop;
    indexingTask_ = stop;
    indexingProjectId_ = batch.projectId;
    launch([this, batch = std::move(batch), token = stop.get_token()] {
        try {
            ingestBatch(batch, token);
        } catch (...) {
            // Every failure is handled inside the batch; its end runs all the same.
        }
        onMain([&] {
            indexingDocIds.set({});
            isDownloadingModel.set(false);
        });
        finishIndexingRun();
    });
}

// ---- The batch ----

void KnowledgeBaseManager::ingestBatch(const PendingIngest& batch, std::stop_token stop) {
    const std::string& projectId = batch.projectId;

    // The model is asked once; without it the batch indexes keyword-only and the
    // background pass adds the vectors once a model is there.
    const std::optional<std::string> problem = embeddingModelProblem();
    std::optional<std::string> model;
    if (!problem) model = currentEmbeddingModel();
    if (problem) {
        log().log(keywordOnlyNote(*problem), LogLevel::warning);
        firstOfflineNote(keywordOnlyNoted_, onceKey(*problem));
    }

    // The batch's folders as they are now: it held no turn while it waited. One deleted
    // meanwhile takes none of its files; one renamed or moved took the copies placed in it along.
    std::vector<fs::path> urls = batch.urls;
    std::map<std::string, std::string> fileFolders = batch.fileFolders;
    std::set<std::string> placedCopies = batch.placedCopies;
    // Each copy's place as at the drop, by where the copy lies now.
    std::map<std::string, PendingIngest::CopyPlace> placesNow = batch.copyPlaces;
    std::vector<std::string> targets;
    if (batch.folderId) targets.push_back(*batch.folderId);
    for (const auto& [file, folder] : batch.fileFolders)
        if (std::find(targets.begin(), targets.end(), folder) == targets.end()) targets.push_back(folder);
    std::map<std::string, std::string> gone;
    FolderTurn foldersHeld = folderTurnsWhenFree(projectId, targets, gone);
    if (!batch.copyPlaces.empty()) {
        std::vector<KBFolder> folders;
        try {
            folders = store_.listFolders(projectId);
        } catch (const std::exception&) {
            folders.clear();
        }
        for (auto& url : urls) {
            const auto place = batch.copyPlaces.find(url.string());
            if (place == batch.copyPlaces.end()) continue;
            const auto directory = folderDirectory(projectId, place->second.folderId, folders);
            if (!directory || *directory == place->second.directory) continue;
            const fs::path moved = *directory / place->second.within;
            if (placedCopies.erase(url.string())) placedCopies.insert(moved.string());
            if (auto node = placesNow.extract(url.string())) {
                node.key() = moved.string();
                placesNow.insert(std::move(node));
            }
            if (auto node = fileFolders.extract(url.string())) {
                node.key() = moved.string();
                fileFolders.insert(std::move(node));
            }
            url = moved;
        }
    }

    std::optional<ProjectFolderWatcher::Ordnerzeilen> rows;
    if (!batch.folderId) {
        try {
            rows = folderWatcher().ordnerzeilen(projectId);
        } catch (const std::exception&) {
            rows.reset();
        }
    }

    int added = 0, replaced = 0, newVersion = 0, unchanged = 0, skipped = 0;
    // Each file left out, with why: the summary names them, as it names the failed ones.
    std::vector<SkippedItem> leftOut;
    // Each file that could not be taken in or read, with its reason: counted as failed.
    std::vector<std::pair<std::string, std::string>> failures;
    const auto fail = [&](const std::string& name, const std::string& reason) {
        failures.emplace_back(name, reason);
        std::string line;
        if (failures.size() == 1) {
            line = "\"" + name + "\" could not be imported: " + reason;
        } else {
            line = std::to_string(failures.size()) + " files could not be imported:";
            for (std::size_t i = 0; i < failures.size(); ++i)
                line += std::string(i == 0 ? " " : "; ") + "\"" + failures[i].first + "\" (" + failures[i].second + ")";
        }
        onMain([&] {
            lastError.set(line);
            // The batch's store, not the one on screen when the failure came.
            lastErrorProjectId = projectId;
        });
        log().log("Document store: \"" + name + "\" failed: " + reason, LogLevel::error);
    };
    struct Taken {
        fs::path url;
        std::string id;
        IngestOutcome outcome;
        std::optional<std::string> contentHash;
    };
    std::vector<Taken> reading;
    // Replacements and new versions are read before they take the document's place.
    std::vector<std::string> readInPlace;
    std::size_t looked = 0;
    // A copy this drop placed into the bound folder that became no document goes again: left,
    // the folder's pass would take it in as a file of the user's and say so over this batch.
    // One the user wrote into meanwhile is the user's and stays.
    struct DropCopies {
        KnowledgeBaseStore& store;
        const std::string& projectId;
        const std::set<std::string>& placed;
        const std::map<std::string, PendingIngest::CopyPlace>& places;
        std::set<std::string> kept;
        bool done = false;
        void removeUnkept() noexcept {
            if (std::exchange(done, true)) return;
            std::set<std::string> unkept;
            for (const auto& copy : placed)
                if (!kept.contains(copy)) unkept.insert(copy);
            if (unkept.empty()) return;
            // A copy a row names is that document's file, however its registration ended.
            std::set<std::string> named;
            try {
                for (const auto& document : store.listDocuments(projectId, KBSourceType::document))
                    if (document.sourcePath) named.insert(canonical(*document.sourcePath));
            } catch (const std::exception&) {
                return;  // not known which are documents': all stay, the folder's pass decides
            }
            for (const auto& copy : unkept) {
                if (named.contains(canonical(copy))) continue;
                if (const auto place = places.find(copy); place != places.end() && !isAsPlaced(copy, place->second))
                    continue;
                std::error_code ignored;
                fs::remove(copy, ignored);
            }
        }
        static std::string canonical(const std::string& path) {
            std::error_code ec;
            const fs::path resolved = fs::weakly_canonical(path, ec);
            return ec ? fs::path(path).lexically_normal().string() : resolved.string();
        }
        //! Copies taken in after the store let go of the folder: their documents hold their
        //! content in the store, and the copy is no file of the user's folder.
        void removeTakenOutsideTheFolder(const std::optional<fs::path>& root) noexcept {
            std::set<std::string> named;
            try {
                for (const auto& document : store.listDocuments(projectId, KBSourceType::document))
                    if (document.sourcePath) named.insert(canonical(*document.sourcePath));
            } catch (const std::exception&) {
                return;
            }
            const std::string inside = root ? canonical(root->string()) + "/" : std::string();
            for (const auto& copy : kept) {
                const auto place = places.find(copy);
                if (place == places.end() || !isAsPlaced(copy, place->second)) continue;
                const std::string path = canonical(copy);
                if ((root && path.rfind(inside, 0) == 0) || named.contains(path)) continue;
                std::error_code ignored;
                fs::remove(copy, ignored);
            }
        }
        ~DropCopies() { removeUnkept(); }
    } dropCopies{store_, projectId, placedCopies, placesNow, {}};
    // Registered copies are read after the registration; the check comes when the batch ends.
    struct TakenOutside {
        DropCopies& copies;
        KnowledgeBaseManager& manager;
        ~TakenOutside() {
            std::optional<fs::path> root;
            try {
                root = manager.folderWatcher().folderURL(copies.projectId);
            } catch (...) {
                return;
            }
            copies.removeTakenOutsideTheFolder(root);
        }
    } takenOutside{dropCopies, *this};
    for (const auto& url : urls) {
        if (stop.stop_requested()) break;
        waitWhilePaused(stop);
        if (stop.stop_requested()) break;
        std::optional<std::string> target = batch.folderId;
        if (auto inFolder = fileFolders.find(url.string()); inFolder != fileFolders.end())
            target = inFolder->second;
        else if (!target && rows)
            target = rows->folderId(url);
        const std::string name = lastComponent(url);
        if (target)
            if (auto why = gone.find(*target); why != gone.end()) {
                ++looked;
                fail(name, why->second);
                continue;
            }
        const auto chosen = batch.choices.find(name);
        const VersionConflictChoice choice =
            chosen == batch.choices.end() ? VersionConflictChoice::replace : chosen->second;
        IngestResult result;
        try {
            result = preRegister(url, projectId, target, batch.extraTagIds, choice, model, stop);
        } catch (const CancellationError&) {
            break;
        } catch (const std::exception& e) {
            ++looked;
            fail(name, std::string(e.what()));
            continue;
        }
        ++looked;
        switch (result.outcome) {
            case IngestOutcome::added: ++added; break;
            case IngestOutcome::replaced: ++replaced; break;
            case IngestOutcome::newVersion: ++newVersion; break;
            case IngestOutcome::unchanged:
                ++unchanged;
                leftOut.push_back({name, "already in the store"});
                break;
            case IngestOutcome::skipped:
                ++skipped;
                leftOut.push_back({name, "a document of this name exists"});
                break;
        }
        const bool takenIn = result.outcome == IngestOutcome::added || result.outcome == IngestOutcome::replaced ||
                             result.outcome == IngestOutcome::newVersion;
        if (takenIn) dropCopies.kept.insert(url.string());
        // A picture the crawl wrote into the folder without reading it is of its website too.
        if (takenIn) carryCrawledAddress(url, result.id);
        if (takenIn && result.read) {
            if (supportedExtensions().count(lowerExtension(url)))
                log().log("Document store: \"" + name + "\" indexed.", LogLevel::success);
            readInPlace.push_back(result.id);
        } else if (takenIn) {
            reading.push_back({url, result.id, result.outcome, result.contentHash});
        }
    }
    dropCopies.removeUnkept();
    // The directory of a folder deleted while the batch waited kept only its copies, which are
    // gone now: it goes too, or the folder's pass would bring the folder back from it.
    if (!gone.empty()) {
        std::vector<KBFolder> folders;
        try {
            folders = store_.listFolders(projectId);
        } catch (const std::exception&) {
            folders.clear();
        }
        // A folder whose deletion is still under way keeps its row until it ends, and may have
        // looked at its directory while the copy was in it: its directory is not one that stays.
        const std::set<std::string> deleting = foldersBeingDeleted();
        std::set<fs::path> shown;
        for (const auto& f : folders) {
            if (gone.contains(f.id) || deleting.contains(f.id)) continue;
            if (auto directory = folderWatcher().diskURL(f, folders)) shown.insert(directory->lexically_normal());
        }
        std::set<fs::path> left;
        for (const auto& [copy, place] : batch.copyPlaces) {
            if (!place.folderId || !gone.contains(*place.folderId)) continue;
            left.insert(place.directory.lexically_normal());
            // A folder deleted on its own moved its contents up into the directory above.
            const fs::path movedUp = place.directory.parent_path() / place.within;
            if (isAsPlaced(movedUp, place)) {
                std::error_code ignored;
                fs::remove(movedUp, ignored);
            }
        }
        // And those above them that went with the same deletion, up to a folder that is there.
        const auto root = folderWatcher().folderURL(projectId);
        for (auto directory : left) {
            if (!root) break;
            const std::string inside = root->lexically_normal().string() + "/";
            while (directory.string().rfind(inside, 0) == 0 && !shown.contains(directory)) {
                folderdirectories::removeEmpty(directory);
                std::error_code ec;
                if (fs::exists(fs::symlink_status(directory, ec))) break;
                directory = directory.parent_path();
            }
        }
    }
    // Every file of the drop is a document of the folder or gone from its directory: the
    // folder may go now.
    foldersHeld.unlock();
    const int takenIn = added + replaced + newVersion;
    refreshBody();

    const std::size_t n = reading.size();
    std::vector<std::string> read = readInPlace;
    for (std::size_t i = 0; i < n; ++i) {
        if (stop.stop_requested()) break;
        waitWhilePaused(stop);
        if (stop.stop_requested()) break;
        const auto& [url, docId, outcome, contentHash] = reading[i];
        const std::string name = lastComponent(url);
        markIndexing(docId, true);
        std::optional<std::string> failure;
        // Written only over the content registered: a change of the document meanwhile wins.
        expectContent(docId, std::optional<std::optional<std::string>>(std::in_place, contentHash));
        struct Forget {
            KnowledgeBaseManager& manager;
            const std::string& docId;
            ~Forget() { manager.expectContent(docId, std::nullopt); }
        } forget{*this, docId};
        try {
            const IngestResult result = ingestOne(url, projectId, model, docId, stop);
            if (supportedExtensions().count(lowerExtension(url)))
                log().log("Document store: \"" + name + "\" indexed.", LogLevel::success);
            read.push_back(result.id);
        } catch (const CancellationError&) {
            markIndexing(docId, false);
            break;
        } catch (const std::exception& e) {
            auto storeError = dynamic_cast<const KBStoreError*>(&e);
            if (storeError && storeError->kind() == KBStoreError::Case::noReadableText) {
                log().log("Document store: \"" + name + "\" stored without text (no readable text found).",
                          LogLevel::info);
            } else {
                failure = std::string(e.what());
            }
        }
        // The document stays, marked with why it could not be read; it counts as failed, not as taken in.
        onMain([&, id = docId] {
            auto marks = readingFailures();
            if (failure)
                marks[id] = *failure;
            else
                marks.erase(id);
            readingFailures.set(std::move(marks));
        });
        if (failure) {
            switch (outcome) {
                case IngestOutcome::added: --added; break;
                case IngestOutcome::replaced: --replaced; break;
                case IngestOutcome::newVersion: --newVersion; break;
                default: break;
            }
            fail(name, *failure);
        }
        markIndexing(docId, false);
        setIndexingProgress(static_cast<double>(i + 1) / static_cast<double>(std::max<std::size_t>(n, 1)));
        refreshBody();
    }

    const int failed = static_cast<int>(failures.size());
    const bool stopped = stop.stop_requested();
    const std::size_t notImported = stopped && looked < urls.size() ? urls.size() - looked : 0;
    // What the batch did with a file: a file that failed is none of these.
    const int handled = added + replaced + newVersion + unchanged + skipped;
    // A batch that only failed has its error line, which names each file and why; a summary of
    // noughts would tell nothing more. A folder pass's batch speaks only of files it took in or
    // failed itself: the others were said by the import that placed them.
    const bool hasNews =
        batch.banner == IngestBanner::foundInFolder ? added + replaced + newVersion + failed >= 1 : true;
    if (batch.onFailures) {
        std::vector<std::string> reasons;
        for (const auto& [name, reason] : failures) reasons.push_back(reason);
        onMain([&] { batch.onFailures(reasons); });
    }
    if (hasNews && handled + static_cast<int>(notImported) >= 1) {
        std::string summary =
            newVersion + skipped >= 1
                ? std::string(stopped ? "Import stopped: " : "Import finished: ") + std::to_string(added) + " added, " +
                      std::to_string(replaced) + " replaced, " + std::to_string(newVersion) +
                      " saved as new version, " + std::to_string(unchanged + skipped) + " skipped"
                : std::string(stopped ? "Import stopped: " : "Import finished: ") + std::to_string(added) + " added, " +
                      std::to_string(replaced) + " replaced, " + std::to_string(unchanged) + " unchanged and skipped";
        if (!leftOut.empty()) summary += ": " + skippedItemsText(leftOut);
        if (failed >= 1) {
            summary += std::string(leftOut.empty() ? ", " : "; ") + std::to_string(failed) + " failed:";
            for (std::size_t i = 0; i < failures.size(); ++i)
                summary += std::string(i == 0 ? " " : ", ") + "\"" + failures[i].first + "\"";
        }
        summary += ".";
        if (notImported >= 1) summary += " " + std::to_string(notImported) + " not imported.";
        // The reason stays in the log; the line says what it means for the store.
        if (problem) summary += " " + keywordOnlySentence();
        if (batch.banner != IngestBanner::none)
            onMain([&] {
                // The pass's own lines replace the import's whole: no earlier error stays beside them.
                if (batch.banner == IngestBanner::foundInFolder && failed == 0) lastError.set(std::nullopt);
                lastIngestProjectId = projectId;
                lastIngestFailures = failed;
                lastIngestSummary.set(summary);
            });
        if (batch.banner != IngestBanner::none && batch_.notifyImport && handled >= 1) batch_.notifyImport(summary);
    }

    // Every document was read once the analysis begins: a stop after that stops the analysis only.
    bool analysing = false;
    if (!read.empty() && !stop.stop_requested()) {
        analysing = true;
        releaseModel(ModelKind::embedding);
        const int m = static_cast<int>(read.size());
        std::uint64_t run = 0;
        onMain([&] { run = beginAnalysisRun(m); });
        // Asked once: without the model every document would wait for the same answer.
        const std::optional<std::string> offline = analysisOffline(projectId);
        if (offline) {
            log().log(analysisSkippedNote(*offline), LogLevel::warning);
            firstOfflineNote(analysisSkipNoted_, onceKey(*offline));
        }
        for (int j = 0; j < m; ++j) {
            if (stop.stop_requested()) break;
            waitWhilePaused(stop);
            if (stop.stop_requested()) break;
            const std::string& docId = read[static_cast<std::size_t>(j)];
            bool shown = false;
            onMain([&] {
                shown = showsAnalysisRun(run);
                if (shown) KBFortschritt::shared().setAnalyzedCount(j + 1);
            });
            if (shown) setAnalyzingProgress(static_cast<double>(j) / static_cast<double>(m));
            if (offline) {
                storeFileMetadata(docId, projectId);
                continue;
            }
            analyzeImported(docId, projectId, stop);
        }
        bool none = false;
        onMain([&] { none = endAnalysisRun(run); });
        if (none) setAnalyzingProgress(0);
        releaseModel(ModelKind::language);
        refreshBody();
    }

    if (stop.stop_requested() && analysing)
        log().log(analysisStoppedLine(), LogLevel::warning);
    else if (stop.stop_requested()) {
        // Indexed means read into the store: a document only registered before the stop has no
        // sections yet.
        const auto indexed = static_cast<long long>(read.size());
        log().log("Document store indexing cancelled " + std::string(enDash) + " " + std::to_string(indexed) + " of " +
                      counted(static_cast<long long>(batch.urls.size()), "document", "documents") + " " +
                      std::string(pluralForm(indexed, "was", "were")) + " indexed.",
                  LogLevel::warning);
    }
    if (takenIn >= 1) recordIndexedModel(model);
    refreshBody();
    if (batch.onFinished) onMain([&] { batch.onFinished(added, replaced + newVersion, unchanged + skipped); });
    // Folders opened for the batch need no closing here: access is not scoped on this
    // platform.
}

// ---- Handed-in bytes ----

std::optional<std::string> KnowledgeBaseManager::freeDocumentName(const std::string& projectId,
                                                                  const std::string& name) {
    return givenname::nextFree(name, [&](const std::string& candidate) {
        try {
            return store_.nameCollision(projectId, candidate, std::nullopt).has_value();
        } catch (const std::exception&) {
            return false;  // the registration meets the same fault and says so
        }
    });
}

std::tuple<std::string, int, KnowledgeBaseManager::IngestOutcome> KnowledgeBaseManager::ingestData(
    const std::string& filename, const std::string& mimeType, const std::string& data, const std::string& projectId,
    const std::optional<VersionConflictChoice>& onDuplicateName, bool analyze) {
    // The upload keeps its store's turn until it answers: a deletion of the store waits for it,
    // so the document it names is there when it says so.
    auto held = storeTurn(projectId);
    auto chunkCount = [this](const std::string& docId) {
        try {
            if (auto document = store_.document(docId)) return static_cast<int>(document->chunkCount);
        } catch (const std::exception&) {
            return 0;
        }
        return 0;
    };

    const std::string hash = importfiles::sha256Hex(data);
    if (auto unchanged = unchangedCopy(hash, projectId, std::nullopt, filename))
        return {unchanged->id, chunkCount(unchanged->id), IngestOutcome::unchanged};

    // One path component: names from mails and uploads must not leave the upload folder,
    // and no longer than a file system takes.
    // The rule cuts a name to the length a file's may have, so whether it was cut is seen on
    // the name as given.
    const bool givenLonger = givenname::shortened(filename) != filename;
    std::string name = safeNameComponent(givenname::found(filename, givenname::NameKind::document), "file");
    const bool madeUp = name != filename && name == "file";
    if (lowerExtension(name).empty())
        if (auto ext = MIMETypes::preferredExtension(mimeType)) name += "." + *ext;
    const std::string uncut = name;
    name = givenname::shortened(name);
    // A name the client did not give, or gave longer than a name may be, is no claim on a
    // document of that name: it is numbered until it is free, so the upload is a document of
    // its own and two names that are cut alike stay two documents.
    if (madeUp || givenLonger || name != uncut) {
        auto free = freeDocumentName(projectId, name);
        // Every form taken: refused as a taken name is, never a replacement.
        if (!free) throw NameTaken(name);
        name = std::move(*free);
    }

    bool vault = false;
    try {
        const auto project = store_.project(projectId);
        vault = project && project->isVault;
    } catch (const std::exception&) {
        vault = false;
    }
    // Made before the row: a copy that cannot be made leaves nothing behind.
    UploadCopy copy;
    makeUploadCopy(copy, name, data, vault);
    const fs::path& file = copy.file;

    const VersionConflictChoice choice = onDuplicateName.value_or(VersionConflictChoice::replace);
    const bool storeOriginal = willStoreOriginal(lowerExtension(name), projectId);

    const std::optional<std::string> problem = embeddingModelProblem();
    std::optional<std::string> model;
    if (problem) {
        // One upload after another: said once while the model is not on disk or the hub is
        // remembered out of reach.
        if (firstOfflineNote(keywordOnlyNoted_, onceKey(*problem)))
            log().log(keywordOnlyNote(*problem), LogLevel::warning);
    } else {
        model = currentEmbeddingModel();
    }

    // Read before anything of the store changes: content that cannot be read, or whose
    // sections cannot be made, leaves the store and any document of that name as they were.
    // Only a skip of a name that is taken needs no reading.
    bool skipsAnyway = false;
    if (choice == VersionConflictChoice::skip) {
        try {
            const auto taken = store_.nameCollision(projectId, name, std::nullopt);
            skipsAnyway = taken && !taken->indexPending && !readingFailed(taken->id, projectId);
        } catch (const std::exception&) {
            skipsAnyway = false;
        }
    }
    ReadAhead ahead;
    if (!skipsAnyway) ahead = readAhead(file, projectId, model);
    // The same bytes sent under two names at once: each found no copy before reading, so the
    // look is taken again in the bytes' own turn, which the other holds until its document
    // is registered (a folder id no folder has keeps that turn apart from every name's).
    static const std::optional<std::string> sameBytes = std::string("\0bytes", 6);
    NameTurn bytesTurn = nameTurn(projectId, sameBytes, hash);
    if (auto unchanged = unchangedCopy(hash, projectId, std::nullopt, filename))
        return {unchanged->id, chunkCount(unchanged->id), IngestOutcome::unchanged};
    const IngestResult registered = registerIncoming(data, name, hash, projectId, choice, storeOriginal, std::nullopt,
                                                     std::nullopt, skipsAnyway ? nullptr : &ahead, model);
    bytesTurn.unlock();
    const std::string& id = registered.id;
    // Unchanged: the same bytes were stored under this name while this upload waited its turn.
    if (registered.outcome == IngestOutcome::skipped || registered.outcome == IngestOutcome::unchanged)
        return {id, chunkCount(id), registered.outcome};
    if (!ahead.filled)
        log().log("Document store: \"" + name + "\" stored without text (no readable text found).", LogLevel::info);

    recordIndexedModel(model);

    onMain([&] { sync().documentChanged(id, projectId); });
    indexForSearch(id);
    refreshBody();

    const std::optional<std::string> offline = analyze ? analysisOffline(projectId) : std::nullopt;
    if (offline) {
        if (firstOfflineNote(analysisSkipNoted_, onceKey(*offline)))
            log().log(analysisSkippedNote(*offline), LogLevel::warning);
        storeFileMetadata(id, projectId);
    } else if (analyze) {
        launch([this, id, projectId] { analyzeImported(id, projectId); });
    }
    return {id, chunkCount(id), registered.outcome};
}

}  // namespace kelvane
