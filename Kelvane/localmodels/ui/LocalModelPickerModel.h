// The local model picker's state and rules: the model source, the curated list with its
// capability filter, help popover and fitness badges, the custom search with its delayed hub
// search and the chosen model's row, the local folder, and the two confirmations. The rows
// follow the manager's published state and are worked out afresh on every read.
#pragma once

#include "Kelvane/localmodels/LocalModelManager.h"
#include "Kelvane/localmodels/ui/ModelPickerBase.h"
#include "Kelvane/models/CuratedMLXModel.h"
#include "Kelvane/ui/DelayTimer.h"
#include "Kelvane/ui/KeyedTask.h"
#include "Kelvane/ui/ScopedConnection.h"
#include "Kelvane/ui/SettingBinding.h"
#include "KelvaneCore/services/Executors.h"

#include <QObject>
#include <QString>

#include <filesystem>
#include <functional>
#include <optional>
#include <set>
#include <stop_token>
#include <vector>

namespace kelvane {

//! The model a confirmation is pending for: its id and, for a catalogue entry, its size.
struct PendingLocalModel {
    std::string id;
    std::optional<std::string> size;
};

class LocalModelPickerModel final : public ConfirmingModelPicker<PendingLocalModel> {
    Q_OBJECT
public:
    using Search = std::function<std::vector<HFModelSearchResult>(const std::string& query, std::stop_token)>;
    struct Services {
        SettingsStore& settings;
        LocalModelManager& manager;
        DelayTimer& timer;
        //! The hub search, run on the pool; none: the manager's.
        Search search;
        //! The folder dialog; none when the user cancelled.
        std::function<std::optional<std::filesystem::path>()> chooseFolder;
        std::function<bool()> modelFolderIsShared;
        //! Opens a web address in the browser; run on `worker`.
        std::function<void(const std::string&)> openAddress;
        //! The curated entries listed; empty: the catalogue.
        std::vector<CuratedMLXModel> catalogue;
        Executor* worker = nullptr;
        //! The hub the default search asks; empty: the public hub.
        std::string hubEndpoint;
    };
    explicit LocalModelPickerModel(Services services, QObject* parent = nullptr);
    static Services sharedServices(DelayTimer& timer);
    Q_DISABLE_COPY_MOVE(LocalModelPickerModel)

    static constexpr std::chrono::milliseconds searchDelay{400};

    enum class Source { curated, custom, local };
    enum class BadgeColor { orange, orangeSoft, green };
    struct Badge {
        QString text;
        const char* symbol;
        BadgeColor color;
        QString help;
    };
    struct Row : RowState {
        CuratedMLXModel entry;
        bool chosen = false;
    };
    struct ModelRow {
        Status status = Status::download;
        bool downloadEnabled = false;
        bool deleteEnabled = false;
    };

    // Settings.
    Source source() const;
    void setSource(Source source);
    QString modelID() const;
    const SettingsStore& settings() const { return services_.settings; }
    SettingsStore& settings() { return services_.settings; }

    //! The section came on screen / went away.
    void shown();
    void hidden();
    bool isShown() const { return shown_; }

    // Filter, help and badges.
    const std::set<ModellEigenschaft>& gefordert() const { return gefordert_; }
    void setGefordert(ModellEigenschaft capability, bool on);
    std::vector<CuratedMLXModel> filteredCuratedModels() const;
    const std::optional<ModellEigenschaft>& erklaerungZu() const { return erklaerungZu_; }
    void toggleHelp(ModellEigenschaft capability);
    //! The popover went away, however it was closed.
    void helpDismissed();
    static std::vector<Badge> abzeichen(const CuratedMLXModel& entry);
    static QString emptyListText();

    // The curated list.
    std::vector<Row> rows() const;
    void selectRow(const std::string& id);
    void requestDownload(const std::string& id);
    void requestDelete(const std::string& id);
    void openHubPage(const std::string& id);

    // Download state.
    bool isDownloading() const { return services_.manager.isDownloading(); }
    std::optional<double> progress() const override { return services_.manager.downloadProgress(); }
    std::optional<QString> byteLine() const override { return byteLineOf(services_.manager.downloadBytes()); }
    //! The custom row's one line: the percentage with the byte text.
    QString inlineProgress() const;
    std::optional<QString> error() const override { return errorOf(services_.manager.downloadError()); }
    void cancelDownload() { services_.manager.cancelDownload(); }
    void cancelRunningDownload() override { cancelDownload(); }

    // Custom search.
    const QString& customQuery() const { return customQuery_; }
    void setCustomQuery(const QString& text);
    const std::vector<HFModelSearchResult>& searchResults() const { return searchResults_; }
    bool isSearching() const { return isSearching_; }
    bool showsCaption() const;
    static QString captionText();
    //! The download count of a result as a localized integer, none below 1.
    static std::optional<QString> downloadCountText(std::int64_t downloads);
    void chooseResult(const std::string& id);
    ModelRow modelRow() const;
    void requestCustomDownload();
    void requestCustomDelete();

    // Local folder.
    const std::optional<QString>& localFolderName() const { return localFolderName_; }
    const std::optional<QString>& folderHint() const { return folderHint_; }
    void pickLocalFolder();

    // Confirmations.
    std::optional<std::string> pendingDownloadID() const { return idOf(pendingDownload_); }
    std::optional<std::string> pendingDeleteID() const { return idOf(pendingDelete_); }

private:
    static std::optional<std::string> idOf(const std::optional<PendingLocalModel>& pending) {
        return pending ? std::optional(pending->id) : std::nullopt;
    }
    std::string repoIdOf(const PendingLocalModel& pending) const override { return pending.id; }
    std::optional<QString> downloadSizeOf(const PendingLocalModel& pending) const override;
    void startDownload(const PendingLocalModel& pending) override { services_.manager.download(pending.id); }
    void startDelete(const PendingLocalModel& pending) override { services_.manager.deleteModel(pending.id); }
    void consumePendingFilter();
    void scheduleSearch(const QString& query);
    void sourceTask();
    const std::vector<CuratedMLXModel>& catalogue() const;

    Services services_;
    SettingBinding source_;
    SettingBinding modelID_;
    ScopedConnection managerChanged_;
    bool shown_ = false;
    std::optional<Source> lastTaskSource_;
    std::set<ModellEigenschaft> gefordert_;
    std::optional<ModellEigenschaft> erklaerungZu_;
    QString customQuery_;
    std::vector<HFModelSearchResult> searchResults_;
    bool isSearching_ = false;
    std::optional<std::stop_source> searchStop_;
    std::uint64_t searches_ = 0;
    KeyedTask searchTask_;
    std::optional<QString> localFolderName_;
    std::optional<QString> folderHint_;
};

}  // namespace kelvane
