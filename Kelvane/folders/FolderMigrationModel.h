// What the folder migration sheet shows and does: one row per store without a folder, each
// moved through its own row (a folder dialog, then the move of its stored copies and the
// binding on the pool), the index-only documents the moves leave behind with their removal,
// and the footer button that closes the sheet. The presenter closes it and asks no more in
// this run. Main-executor object; one move runs at a time, so no store is moved twice at once.
#pragma once

#include "Kelvane/folders/FolderChooser.h"
#include "Kelvane/folders/StoreFolderWatcher.h"
#include "KelvaneCore/services/Executors.h"
#include "KelvaneCore/services/Signal.h"
#include "KelvaneCore/store/KBRecords.h"

#include <filesystem>
#include <functional>
#include <map>
#include <memory>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

namespace kelvane {

class KnowledgeBaseManager;

class FolderMigrationModel {
public:
    using MigrationResult = StoreFolderWatcher::MigrationResult;

    static constexpr std::string_view title = "A knowledge store is a folder now";
    static constexpr std::string_view explanation =
        "Your documents move out of the app into a folder of your choice \u2013 visible in the file manager, exactly "
        "once on disk. Index, summaries, tags, notes and chats stay as they are; nothing is indexed again.";
    static constexpr std::string_view chooseTitle = "Choose Folder and Move \u2026";
    static constexpr std::string_view indexOnlyHint =
        "They stay searchable as index entries \u2013 outside the folder model and exempt from the seven-day rule. "
        "Remove them only if you no longer need them.";
    static constexpr std::string_view removeTitle = "Remove These Entries";
    static constexpr std::string_view footerHint =
        "Later: the app asks again at the next start. Until then the store keeps working as before.";
    static constexpr std::string_view movePrompt = "Move Here";

    struct Environment {
        MainExecutor& main;
        //! Where the moves and deletions run.
        Executor& pool;
        FolderChooser* chooser = nullptr;
        //! Moves a store's stored copies into a folder and binds it; none when refused. Pool.
        std::function<std::optional<MigrationResult>(const std::string& projectId, const std::filesystem::path&)>
            migrate{};
        //! Deletes a document everywhere. Pool.
        std::function<void(const std::string& docId)> deleteDocument{};
        //! The manager whose lastError reports files that could not move (none: not reported).
        KnowledgeBaseManager* manager = nullptr;
        //! The folder proposals start in (unless set: Paths::documentsFolder()).
        std::optional<std::filesystem::path> suggestedParent{};
    };

    //! The application's: the shared watcher, manager and executors.
    static Environment sharedEnvironment(FolderChooser* chooser);

    FolderMigrationModel(std::vector<KBProject> projects, Environment environment, std::function<void()> onDone);
    ~FolderMigrationModel();
    FolderMigrationModel(const FolderMigrationModel&) = delete;
    FolderMigrationModel& operator=(const FolderMigrationModel&) = delete;

    //! After every change of what the sheet shows.
    Signal<> changed;

    const std::vector<KBProject>& projects() const { return projects_; }
    const std::map<std::string, MigrationResult>& done() const { return done_; }
    const std::optional<std::string>& busy() const { return busy_; }
    const std::vector<KBDocument>& indexOnlyToShow() const { return indexOnly_; }
    //! The stores without an entry in done(), in order (a running one counts as open).
    std::vector<KBProject> open() const;

    std::filesystem::path suggestedParent() const;
    //! suggestedParent() / "Kelvane" / the store's name as it stands.
    std::string proposal(const KBProject& project) const;

    enum class Row { offered, running, done };
    Row row(const std::string& projectId) const;
    //! "%lld file(s) moved" once done (with " and %lld folder(s)" when it had folders), else the proposal.
    std::string detail(const KBProject& project) const;
    //! Only an offered row while no move runs.
    bool canChoose(const std::string& projectId) const;

    std::string indexOnlyCount() const;
    //! The file names of the first 8 index-only documents, joined by " · ".
    std::string indexOnlyNames() const;

    //! "Later" while a store is open, "Done" once none is.
    std::string closeTitle() const;

    //! Asks for the store's folder and starts its move; a cancelled dialog changes nothing.
    void choose(const std::string& projectId);
    //! Empties the box at once and deletes its documents one after the other.
    void removeIndexOnly();
    void close();

private:
    struct Life {
        FolderMigrationModel* model = nullptr;
    };
    void finished(const std::string& projectId, std::optional<MigrationResult> result);

    std::vector<KBProject> projects_;
    Environment env_;
    std::function<void()> onDone_;
    std::map<std::string, MigrationResult> done_;
    std::optional<std::string> busy_;
    std::vector<KBDocument> indexOnly_;
    std::shared_ptr<Life> life_;
};

}  // namespace kelvane
