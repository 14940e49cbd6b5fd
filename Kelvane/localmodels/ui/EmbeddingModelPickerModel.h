// The embedding-model picker's state and rules: which source is shown, one row per catalogue
// model with its download state and actions, the custom entry (a hub repository or a folder
// on this computer), the two confirmations, and the download manager's progress and error.
// Nothing about what is on disk is kept: every read asks the model folder again.
#pragma once

#include "Kelvane/localmodels/EmbeddingDownloadManager.h"
#include "Kelvane/localmodels/EmbeddingModels.h"
#include "Kelvane/localmodels/ui/IndexingState.h"
#include "Kelvane/localmodels/ui/ModelPickerBase.h"
#include "Kelvane/ui/ScopedConnection.h"
#include "Kelvane/ui/SettingBinding.h"

#include "KelvaneCore/services/Executors.h"

#include <QObject>
#include <QString>

#include <functional>
#include <optional>
#include <vector>

namespace kelvane {

class EmbeddingModelPickerModel final : public ConfirmingModelPicker<KBEmbeddingModel> {
    Q_OBJECT
public:
    struct Services {
        SettingsStore& settings;
        EmbeddingDownloadManager& downloads;
        IndexingState& indexing;
        //! Drops the embedding service's loaded model; run on the pool, not awaited.
        std::function<void()> invalidateCache;
        //! Whether the model folder is the one shared with the sibling application.
        std::function<bool()> modelFolderIsShared;
        //! Opens a web address in the browser; run on the pool.
        std::function<void(const std::string&)> openAddress;
        //! Where those two run; none: the shared thread pool.
        Executor* worker = nullptr;
        //! Why the model with this key failed to load last; none when it loaded or was never tried.
        std::function<std::optional<std::string>(const std::string& modelKey)> loadFailure{};
        //! Loads the model now, so a model taken into use that cannot load says so at once;
        //! run on `worker`, a failure is left to `loadFailure`.
        std::function<void(const KBEmbeddingModel&)> tryLoad{};
        //! Fires when a load failure is recorded or forgotten.
        Signal<>* loadFailuresChanged = nullptr;
    };
    explicit EmbeddingModelPickerModel(Services services, QObject* parent = nullptr);
    //! On the application's shared services.
    static Services sharedServices();
    const Services& services() const { return services_; }
    Q_DISABLE_COPY_MOVE(EmbeddingModelPickerModel)

    struct Row : RowState {
        KBEmbeddingModel model;
        bool active = false;
        QString size;
        bool selectEnabled = true;
        QString deleteHelp;
    };

    enum class CustomKind { empty, repository, folder, invalid };
    //! What the trimmed text of the custom entry names.
    static CustomKind classify(const QString& text);

    struct CustomState {
        KBEmbeddingModel model;
        CustomKind kind = CustomKind::empty;
        bool inUse = false;
        bool downloaded = false;
        bool downloading = false;
        //! A folder with a model file: "Model file found", no Download, no delete.
        bool folderFound = false;
        Status status = Status::download;
        bool downloadEnabled = false;
        QString useText;
        bool useEnabled = false;
        bool deleteShown = false;
        bool deleteEnabled = false;
        QString deleteHelp;
        //! The orange hint under the field, none when the text is usable or empty.
        std::optional<QString> hint;
        //! Field and prompt picker: read-only while indexing runs on the custom model.
        bool readOnly = false;
        //! In use, but its last load failed: the use button offers another try.
        bool loadFailed = false;
    };

    // Settings.
    QString source() const;
    bool showsCustom() const { return source() == QStringLiteral("custom"); }
    void setSource(const QString& source);
    QString embeddingModel() const;
    QString customRepo() const;
    void setCustomRepo(const QString& text);
    QString customPrompt() const;
    void setCustomPrompt(const QString& value);

    bool isIndexing() const { return services_.indexing.isIndexing(); }
    bool sourceEnabled() const { return !isIndexing(); }

    // Rows and the custom entry, worked out afresh on every call.
    std::vector<Row> rows() const;
    CustomState customState() const;

    // Download state.
    bool anyDownloadRuns() const { return services_.downloads.downloadingKey().has_value(); }
    std::optional<double> progress() const override { return services_.downloads.progress(); }
    QString percent() const;
    std::optional<QString> byteLine() const override { return byteLineOf(services_.downloads.bytes()); }
    //! The download's error, else why the model in use could not be loaded.
    std::optional<QString> error() const override;
    void cancelTask() { services_.downloads.cancelTask(); }
    void cancelRunningDownload() override { cancelTask(); }

    // Actions.
    void selectRow(const QString& raw);
    void requestDownload(const QString& raw);
    void requestDelete(const QString& raw);
    void requestCustomDownload();
    void requestCustomDelete();
    void useCustomModel();
    void openHubPage(const QString& raw);

    // Confirmations.
    const std::optional<KBEmbeddingModel>& pendingDownload() const { return pendingDownload_; }
    const std::optional<KBEmbeddingModel>& pendingDelete() const { return pendingDelete_; }

private:
    std::string repoIdOf(const KBEmbeddingModel& model) const override { return model.repoId; }
    std::optional<QString> downloadSizeOf(const KBEmbeddingModel& model) const override;
    void startDownload(const KBEmbeddingModel& model) override { services_.downloads.download(model); }
    void startDelete(const KBEmbeddingModel& model) override { services_.downloads.deleteModel(model); }
    std::optional<KBEmbeddingModel> catalogueModel(const QString& raw) const;
    bool repoInUse(const std::string& repoId) const;
    void invalidateLater();
    //! Why the model in use failed to load, none when it did not or was not tried.
    std::optional<std::string> loadFailureInUse() const;
    //! Takes the model into use and tries to load it; a failed load is first forgotten.
    void takeIntoUse(const KBEmbeddingModel& model);

    Services services_;
    SettingBinding embeddingModel_;
    SettingBinding customRepo_;
    SettingBinding customPrompt_;
    SettingBinding source_;
    ScopedConnection downloadsChanged_;
    ScopedConnection indexingChanged_;
    ScopedConnection loadFailuresChanged_;
};

}  // namespace kelvane
