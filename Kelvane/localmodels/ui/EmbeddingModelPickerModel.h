// The embedding-model picker's state and rules: which source is shown, one row per catalogue
// model with its download state and actions, the custom entry (a hub repository or a folder
// on this computer), the two confirmations, and the download manager's progress and error.
// Nothing about what is on disk is kept: every read asks the model folder again.
#pragma once

#include "Kelvane/localmodels/EmbeddingDownloadManager.h"
#include "Kelvane/localmodels/EmbeddingModels.h"
#include "Kelvane/localmodels/ui/IndexingState.h"
#include "Kelvane/localmodels/ui/PickerTexts.h"
#include "Kelvane/ui/ScopedConnection.h"
#include "Kelvane/ui/SettingBinding.h"

#include "KelvaneCore/services/Executors.h"

#include <QObject>
#include <QString>

#include <functional>
#include <optional>
#include <vector>

namespace kelvane {

class EmbeddingModelPickerModel final : public QObject {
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
    };
    explicit EmbeddingModelPickerModel(Services services, QObject* parent = nullptr);
    //! On the application's shared services.
    static Services sharedServices();
    const Services& services() const { return services_; }
    Q_DISABLE_COPY_MOVE(EmbeddingModelPickerModel)

    enum class Status { progress, downloaded, download };

    struct Row {
        KBEmbeddingModel model;
        bool downloaded = false;
        bool downloading = false;
        bool active = false;
        Status status = Status::download;
        QString size;
        bool selectEnabled = true;
        QString selectHelp;
        bool downloadEnabled = false;
        bool deleteEnabled = false;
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
    std::optional<double> progress() const { return services_.downloads.progress(); }
    QString percent() const;
    //! The byte line under the percentage, none before byte counts are known.
    std::optional<QString> byteLine() const;
    std::optional<QString> error() const;
    void cancelTask() { services_.downloads.cancelTask(); }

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
    std::optional<PickerConfirmation> downloadConfirmationText() const;
    std::optional<PickerConfirmation> deleteConfirmationText() const;
    //! Acts on the model pending at the click, then clears it.
    void confirmDownload();
    void confirmDelete();
    void dismissDownload();
    void dismissDelete();

Q_SIGNALS:
    //! Anything shown may have changed: read it again.
    void changed();
    void downloadConfirmationRequested();
    void deleteConfirmationRequested();

private:
    std::optional<KBEmbeddingModel> catalogueModel(const QString& raw) const;
    bool repoInUse(const std::string& repoId) const;
    void invalidateLater();
    Executor& worker() const { return services_.worker ? *services_.worker : ThreadPool::shared(); }

    Services services_;
    SettingBinding embeddingModel_;
    SettingBinding customRepo_;
    SettingBinding customPrompt_;
    SettingBinding source_;
    ScopedConnection downloadsChanged_;
    ScopedConnection indexingChanged_;
    std::optional<KBEmbeddingModel> pendingDownload_;
    std::optional<KBEmbeddingModel> pendingDelete_;
};

}  // namespace kelvane
