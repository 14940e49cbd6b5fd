/*
 * Runs the move of stores into folders, one store at a time, and keeps what the sheet shows about
 * it. choose() asks for a folder on the main executor, marks the store busy and posts the move to
 * the pool; the result is posted back to finished(), which files it under done_ and collects the
 * documents without a stored file. Tasks reach the model through a weak pointer to life_, so the
 * sheet may close during a move. Changes to the shown state end in the changed signal.
 */
#include "Kelvane/folders/FolderMigrationModel.h"

#include "Kelvane/knowledge/KnowledgeBaseManager.h"
#include "platform/paths/Paths.h"
#include "KelvaneCore/services/Plural.h"

#include <algorithm>

namespace fs = std::filesystem;

namespace kelvane {

// The chooser is borrowed, not owned, and must stay alive while choose() can be called.
FolderMigrationModel::Environment FolderMigrationModel::sharedEnvironment(FolderChooser* chooser) {
    return Environment{
        .main = MainExecutor::shared(),
        .pool = ThreadPool::shared(),
        .chooser = chooser,
        .migrate = [](const std::string& projectId,
                      const fs::path& folder) { return StoreFolderWatcher::shared().migrate(projectId, folder); },
        .deleteDocument =
            [](const std::string& docId) { KnowledgeBaseManager::shared().loescheDokumentNow(docId, true); },
        .manager = &KnowledgeBaseManager::shared(),
        .suggestedParent = std::nullopt};
}

FolderMigrationModel::FolderMigrationModel(std::vector<KBProject> projects, Environment environment,
                                           std::function<void()> onDone)
    : projects_(std::move(projects)),
      env_(std::move(environment)),
      onDone_(std::move(onDone)),
      life_(std::make_shared<Life>()) {
    life_->model = this;
}

// Belongs on the main executor, where the posted result reads life_->model; there the two cannot
// overlap.
FolderMigrationModel::~FolderMigrationModel() {
    // A move still running finishes; its result no longer reaches the closed sheet.
    life_->model = nullptr;
}

std::vector<KBProject> FolderMigrationModel::open() const {
    std::vector<KBProject> out;
    for (const auto& project : projects_)
        if (!done_.count(project.id)) out.push_back(project);
    return out;
}

fs::path FolderMigrationModel::suggestedParent() const {
    return env_.suggestedParent ? *env_.suggestedParent : platform::Paths::documentsFolder();
}

// For a parent "/docs" and a store "Recipes" this gives "/docs/Kelvane/Recipes". It is text for
// the row and the dialog; no folder is created here.
std::string FolderMigrationModel::proposal(const KBProject& project) const {
    return (suggestedParent() / "Kelvane" / project.name).string();
}

// An empty busy_ equals no id, so without a running move the answer depends on done_ alone.
FolderMigrationModel::Row FolderMigrationModel::row(const std::string& projectId) const {
    if (busy_ == projectId) return Row::running;
    if (done_.count(projectId)) return Row::done;
    return Row::offered;
}

// With 3 files and 1 folder the text is "3 files and 1 folder moved"; with 0 folders that part is
// left out.
std::string FolderMigrationModel::detail(const KBProject& project) const {
    if (auto it = done_.find(project.id); it != done_.end()) {
        const auto& result = it->second;
        std::string text = counted(static_cast<long long>(result.moved), "file", "files");
        if (result.folders > 0) text += " and " + counted(static_cast<long long>(result.folders), "folder", "folders");
        return text + " moved";
    }
    return proposal(project);
}

// A running move blocks the other rows too, not just its own.
bool FolderMigrationModel::canChoose(const std::string& projectId) const {
    return !busy_ && row(projectId) == Row::offered;
}

std::string FolderMigrationModel::indexOnlyCount() const {
    return counted(static_cast<long long>(indexOnly_.size()), "document", "documents") +
           std::string(pluralForm(static_cast<long long>(indexOnly_.size()), " has no stored file and cannot move.",
                                  " have no stored file and cannot move."));
}

// Of 10 documents the last two are left out without a mark; indexOnlyCount() gives the full
// number.
std::string FolderMigrationModel::indexOnlyNames() const {
    std::string names;
    for (std::size_t i = 0; i < indexOnly_.size() && i < 8; ++i)
        names += (i ? " \u00B7 " : "") + indexOnly_[i].filename;
    return names;
}

std::string FolderMigrationModel::closeTitle() const {
    return open().empty() ? "Done" : "Later";
}

void FolderMigrationModel::choose(const std::string& projectId) {
    if (!canChoose(projectId) || !env_.chooser || !env_.migrate) return;
    const auto project =
        std::find_if(projects_.begin(), projects_.end(), [&](const KBProject& p) { return p.id == projectId; });
    if (project == projects_.end()) return;
    const std::string message = "Choose the folder for \u201C" + project->name +
                                "\u201D. Its documents are moved there \u2013 suggestion: " + proposal(*project);
    const auto folder = env_.chooser->chooseDirectory(message, std::string(movePrompt), suggestedParent());
    if (!folder || folder->empty()) return;
    // Set before the task is posted, so a further choose() is refused until finished() clears it.
    busy_ = projectId;
    changed.emitNow();
    std::weak_ptr<Life> life = life_;
    // The task gets the executor and a copy of the function instead of `this`, because the model
    // may be gone before the pool runs it.
    MainExecutor& main = env_.main;
    auto migrate = env_.migrate;
    env_.pool.post([life, &main, migrate, projectId, folder = *folder] {
        auto result = migrate(projectId, folder);
        // Back to the main executor, since the model's state is changed there and not on the pool.
        main.post([life, projectId, result = std::move(result)]() mutable {
            if (auto held = life.lock())
                if (held->model) held->model->finished(projectId, std::move(result));
        });
    });
}

void FolderMigrationModel::finished(const std::string& projectId, std::optional<MigrationResult> result) {
    // Cleared for a refusal as well, or no store could be chosen again.
    busy_.reset();
    // A refused folder leaves the row offered; the refusal is already reported.
    if (result) {
        // Added to what earlier moves left, so the box covers the stores moved so far.
        indexOnly_.insert(indexOnly_.end(), result->indexOnly.begin(), result->indexOnly.end());
        // Names at most three files: five failures give the count 5 and the first three names. The
        // store still counts as done.
        if (!result->failed.empty() && env_.manager) {
            std::string names;
            for (std::size_t i = 0; i < result->failed.size() && i < 3; ++i)
                names += (i ? ", " : "") + result->failed[i];
            env_.manager->lastError.set(counted(static_cast<long long>(result->failed.size()), "file", "files") +
                                        " could not be moved: " + names);
        }
        // Comes last because it moves the result away, and the steps above still read it.
        done_[projectId] = std::move(*result);
    }
    changed.emitNow();
}

// The ids are taken before the list is cleared. The pool task holds copies of them and of the
// delete function, not the model, so the deletions go on after the sheet has closed.
void FolderMigrationModel::removeIndexOnly() {
    std::vector<std::string> ids;
    for (const auto& document : indexOnly_) ids.push_back(document.id);
    indexOnly_.clear();
    changed.emitNow();
    if (ids.empty() || !env_.deleteDocument) return;
    env_.pool.post([remove = env_.deleteDocument, ids] {
        for (const auto& id : ids) remove(id);
    });
}

void FolderMigrationModel::close() {
    if (onDone_) onDone_();
}

}  // namespace kelvane
