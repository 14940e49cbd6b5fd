/*
 * Backs the settings picker for the embedding model, with catalogue rows and one custom entry that
 * is a repository or a local folder. The settings store holds the choice; rows and customState are
 * worked out afresh from it, the downloads and the indexing state on each call, and changes in any
 * of these raise the one changed signal. User actions check that state again before they act.
 * Loading and cache invalidation are posted to a worker, and a failed load comes back through the
 * loadFailure service.
 */
#include "Kelvane/localmodels/ui/EmbeddingModelPickerModel.h"
#include "Kelvane/localmodels/ui/PickerTexts.h"

#include "Kelvane/localmodels/EmbeddingService.h"
#include "Kelvane/localmodels/ModelStorage.h"
#include "KelvaneCore/services/Executors.h"
#include "KelvaneCore/services/FileSizeText.h"
#include "KelvaneCore/services/SettingsKeys.h"
#include "KelvaneCore/services/SettingsStore.h"
#include "KelvaneCore/services/SharedModelCache.h"
#include "platform/desktop/Desktop.h"

#include <QCoreApplication>

namespace kelvane {

namespace {

// Free functions have no QObject::tr, so the translation context is named here.
QString tr(const char* text) {
    return QCoreApplication::translate("EmbeddingModelPicker", text);
}

QString activeModelHelp() {
    return tr("The active model cannot be deleted \u2013 select another one first.");
}

}  // namespace

IndexingState& IndexingState::shared() {
    static IndexingState state;
    return state;
}

// The base class is initialised first and copies its hooks out of services; only then is services
// moved into services_. The bindings use services_.settings, so services_ has to be initialised
// before them.
EmbeddingModelPickerModel::EmbeddingModelPickerModel(Services services, QObject* parent)
    : ConfirmingModelPicker(Hooks{services.modelFolderIsShared, services.openAddress, services.worker}, parent),
      services_(std::move(services)),
      embeddingModel_(services_.settings, std::string(SettingsKeys::kbEmbeddingModel), "multilingualE5Small"),
      customRepo_(services_.settings, std::string(SettingsKeys::kbEmbeddingCustomRepo), ""),
      customPrompt_(services_.settings, std::string(SettingsKeys::kbEmbeddingCustomPrompt), "none"),
      source_(services_.settings, std::string(SettingsKeys::kbEmbeddingSource), "curated") {
    for (auto* binding : {&embeddingModel_, &customRepo_, &customPrompt_, &source_})
        connect(binding, &SettingBinding::changed, this, &EmbeddingModelPickerModel::changed);
    downloadsChanged_ = ScopedConnection(services_.downloads.changed, [this] { Q_EMIT changed(); });
    indexingChanged_ = ScopedConnection(services_.indexing.changed, [this] { Q_EMIT changed(); });
    if (services_.loadFailuresChanged)
        loadFailuresChanged_ = ScopedConnection(*services_.loadFailuresChanged, [this] { Q_EMIT changed(); });
    // The model in use may never have been loaded since the start: try it now, so the picker
    // says whether it works rather than calling an unloadable model active. A loaded one
    // returns at once.
    if (services_.tryLoad) {
        const auto inUse = KBEmbeddingModel::current(services_.settings);
        // The task copies the function and the model instead of capturing this, so it does not
        // depend on the picker still existing when it runs.
        if (inUse.isDownloaded()) worker().post([tryLoad = services_.tryLoad, inUse] { tryLoad(inUse); });
    }
}

// The fields are filled by position, so a change to the order of Services has to be repeated here.
EmbeddingModelPickerModel::Services EmbeddingModelPickerModel::sharedServices() {
    return Services{
        SettingsStore::standard(),
        EmbeddingDownloadManager::shared(),
        IndexingState::shared(),
        [] { EmbeddingService::shared().invalidateCache(); },
        [] { return SharedModelCache::isShared(); },
        // xdg-open blocks until the browser has the address: off the GUI thread.
        [](const std::string& address) { ThreadPool::shared().post([address] { platform::Desktop::open(address); }); },
        nullptr,
        [](const std::string& modelKey) { return EmbeddingService::shared().loadFailure(modelKey); },
        [](const KBEmbeddingModel& model) {
            try {
                EmbeddingService::shared().preload(model, {}, {});
            } catch (const std::exception&) {
                // The service keeps the reason; the picker shows it.
            }
        },
        &EmbeddingService::shared().loadFailuresChanged,
    };
}

// Surrounding blanks are ignored. "/data/m" and "~/m" are folders and "a/b" is a repository, while
// "a" and "a/b/c" are invalid. A folder is recognised by its prefix only; whether it exists is not
// looked at here.
EmbeddingModelPickerModel::CustomKind EmbeddingModelPickerModel::classify(const QString& text) {
    const QString t = text.trimmed();
    if (t.isEmpty()) return CustomKind::empty;
    if (t.startsWith(QLatin1Char('/')) || t.startsWith(QStringLiteral("~/"))) return CustomKind::folder;
    if (ModelStorage::isValidRepoId(t.toStdString())) return CustomKind::repository;
    return CustomKind::invalid;
}

QString EmbeddingModelPickerModel::source() const {
    return source_.text();
}

void EmbeddingModelPickerModel::setSource(const QString& source) {
    // this->source() is the stored value; the bare name would be the parameter.
    if (isIndexing() || source == this->source()) return;
    services_.settings.set(SettingsKeys::kbEmbeddingSource, source.toStdString());
}

QString EmbeddingModelPickerModel::embeddingModel() const {
    return embeddingModel_.text();
}

QString EmbeddingModelPickerModel::customRepo() const {
    return customRepo_.text();
}

QString EmbeddingModelPickerModel::customPrompt() const {
    return customPrompt_.text();
}

// Refused while indexing runs with the custom model, which is when readOnly is set. The cache is
// invalidated only if the custom model is the one in use, since otherwise the text does not affect
// the current model.
void EmbeddingModelPickerModel::setCustomRepo(const QString& text) {
    if (text == customRepo() || customState().readOnly) return;
    services_.settings.set(SettingsKeys::kbEmbeddingCustomRepo, text.toStdString());
    services_.downloads.clearError();
    if (embeddingModel() == QStringLiteral("custom")) invalidateLater();
}

void EmbeddingModelPickerModel::setCustomPrompt(const QString& value) {
    if (value == customPrompt() || customState().readOnly) return;
    services_.settings.set(SettingsKeys::kbEmbeddingCustomPrompt, value.toStdString());
    invalidateLater();
}

void EmbeddingModelPickerModel::invalidateLater() {
    if (!services_.invalidateCache) return;
    // Copies the function for the worker, so the task needs nothing from the picker.
    worker().post([invalidate = services_.invalidateCache] { invalidate(); });
}

// Compares repositories, not entries, because the custom entry can name the repository of a
// catalogue row, and deleting that row would then take away the files in use. An empty id matches
// nothing, so models without a repository are not taken for one another.
bool EmbeddingModelPickerModel::repoInUse(const std::string& repoId) const {
    if (repoId.empty()) return false;
    return KBEmbeddingModel::current(services_.settings).repoId == repoId;
}

std::optional<KBEmbeddingModel> EmbeddingModelPickerModel::catalogueModel(const QString& raw) const {
    for (const auto& m : KBEmbeddingModel::allCases())
        if (QString::fromStdString(m.rawValue) == raw) return m;
    return std::nullopt;
}

std::vector<EmbeddingModelPickerModel::Row> EmbeddingModelPickerModel::rows() const {
    const auto& downloadingKey = services_.downloads.downloadingKey();
    // A running download blocks downloading and deleting in every row, but not selecting, since a
    // model already on disk can still be taken into use.
    const bool busy = downloadingKey.has_value();
    const bool indexing = isIndexing();
    const QString inUse = embeddingModel();
    const bool progressKnown = progress().has_value();
    std::vector<Row> rows;
    for (const auto& m : KBEmbeddingModel::allCases()) {
        Row row;
        // With no download running the optional is empty and equals no key.
        setRowState(row, m.isDownloaded(), downloadingKey == m.modelKey(), progressKnown);
        row.model = m;
        row.active = row.downloaded && inUse == QString::fromStdString(m.rawValue);
        row.size = QString::fromStdString(fileSizeText(std::uint64_t(m.expectedWeightBytes)));
        row.selectEnabled = !indexing;
        row.downloadEnabled = !busy && !indexing;
        // row.active covers the selected row itself, repoInUse a row whose files serve the model
        // in use under another entry.
        const bool protectedModel = row.active || repoInUse(m.repoId);
        row.deleteEnabled = !protectedModel && !busy && !indexing;
        row.deleteHelp = protectedModel ? activeModelHelp() : removeHelp();
        rows.push_back(std::move(row));
    }
    return rows;
}

// Everything after the switch builds on what it has set, so the order matters: status comes from
// downloaded and downloading, and the delete fields come from status.
EmbeddingModelPickerModel::CustomState EmbeddingModelPickerModel::customState() const {
    CustomState s;
    s.model = KBEmbeddingModel::custom(services_.settings);
    s.kind = classify(customRepo());
    s.inUse = embeddingModel() == QStringLiteral("custom");
    const bool busy = anyDownloadRuns();
    const bool indexing = isIndexing();
    switch (s.kind) {
        case CustomKind::folder:
            s.downloaded = s.model.isDownloaded();
            s.folderFound = s.downloaded;
            // A hint appears only for a folder that cannot be used, and says what is wrong with
            // it.
            if (!s.downloaded)
                if (const auto folder = s.model.localFolder()) s.hint = folderModelProblem(*folder);
            break;
        case CustomKind::repository:
            s.downloaded = s.model.isDownloaded();
            s.downloading = services_.downloads.downloadingKey() == s.model.modelKey();
            s.downloadEnabled = !busy && !indexing;
            break;
        case CustomKind::invalid:
            s.hint = tr("Enter a repository as owner/name, or the path of a folder that holds a GGUF file.");
            break;
        case CustomKind::empty: break;
    }
    s.status = statusOf(s.downloaded, s.downloading, progress().has_value());
    // A load failure belongs to the model in use, so it is put down to the custom entry only when
    // that is the one.
    s.loadFailed = s.inUse && loadFailureInUse().has_value();
    s.useText = s.inUse && !s.loadFailed ? tr("Active") : tr("Use this model");
    // The button doubles as a retry. In use and loaded it reads "Active" and is disabled; in use
    // with a failed load it reads "Use this model" and is enabled, provided the model is on disk
    // and no indexing runs.
    s.useEnabled = s.downloaded && (!s.inUse || s.loadFailed) && !indexing;
    // Deleting is offered for repositories only; a folder the user pointed at is left alone.
    s.deleteShown = s.status == Status::downloaded && s.kind == CustomKind::repository;
    const bool protectedModel = s.inUse || repoInUse(s.model.repoId);
    s.deleteEnabled = s.deleteShown && !protectedModel && !busy && !indexing;
    s.deleteHelp = protectedModel ? activeModelHelp() : removeHelp();
    s.readOnly = indexing && s.inUse;
    return s;
}

QString EmbeddingModelPickerModel::percent() const {
    return percentText(progress().value_or(0));
}

// A model on disk is taken into use at once. For any other, selecting leads to the download
// question, unless a download already runs.
void EmbeddingModelPickerModel::selectRow(const QString& raw) {
    if (isIndexing()) return;
    const auto m = catalogueModel(raw);
    if (!m) return;
    if (m->isDownloaded()) {
        takeIntoUse(*m);
        return;
    }
    if (anyDownloadRuns()) return;
    askToDownload(*m);
}

void EmbeddingModelPickerModel::requestDownload(const QString& raw) {
    if (isIndexing() || anyDownloadRuns()) return;
    const auto m = catalogueModel(raw);
    if (!m) return;
    askToDownload(*m);
}

// Builds the rows again, so the decision rests on the present state and not on what was last
// drawn. deleteEnabled does not say whether the model is on disk, hence the separate look at
// status.
void EmbeddingModelPickerModel::requestDelete(const QString& raw) {
    for (const auto& row : rows()) {
        if (QString::fromStdString(row.model.rawValue) != raw) continue;
        if (row.status != Status::downloaded || !row.deleteEnabled) return;
        askToDelete(row.model);
        return;
    }
}

void EmbeddingModelPickerModel::requestCustomDownload() {
    const auto s = customState();
    if (s.status != Status::download || !s.downloadEnabled) return;
    askToDownload(s.model);
}

void EmbeddingModelPickerModel::requestCustomDelete() {
    const auto s = customState();
    // deleteEnabled already includes deleteShown, so unlike in requestDelete no separate check of
    // status is needed.
    if (!s.deleteEnabled) return;
    askToDelete(s.model);
}

void EmbeddingModelPickerModel::useCustomModel() {
    const auto s = customState();
    if (!s.useEnabled) return;
    takeIntoUse(s.model);
}

void EmbeddingModelPickerModel::takeIntoUse(const KBEmbeddingModel& model) {
    // Must be worked out before the setting is written: afterwards the model would always equal
    // the one in use, and a first choice could pass for a retry.
    const bool retry = loadFailureInUse().has_value() && model.rawValue == embeddingModel().toStdString();
    services_.settings.set(SettingsKeys::kbEmbeddingModel, model.rawValue);
    if (!services_.tryLoad) return;
    // One task, so the failure is forgotten before the new try records its own.
    worker().post([retry, model, invalidate = services_.invalidateCache, tryLoad = services_.tryLoad] {
        // Only a retry drops the cache; choosing another model goes straight to loading.
        if (retry && invalidate) invalidate();
        tryLoad(model);
    });
}

// Asks by the key of the current model, so failures of models tried earlier do not show.
std::optional<std::string> EmbeddingModelPickerModel::loadFailureInUse() const {
    if (!services_.loadFailure) return std::nullopt;
    return services_.loadFailure(KBEmbeddingModel::current(services_.settings).modelKey());
}

// A download error takes precedence; the load failure shows once that is gone.
std::optional<QString> EmbeddingModelPickerModel::error() const {
    if (auto download = errorOf(services_.downloads.error())) return download;
    if (auto reason = loadFailureInUse())
        return tr("The model in use could not be loaded: %1").arg(QString::fromStdString(*reason));
    return std::nullopt;
}

void EmbeddingModelPickerModel::openHubPage(const QString& raw) {
    const auto m = raw == QStringLiteral("custom") ? std::optional(KBEmbeddingModel::custom(services_.settings))
                                                   : catalogueModel(raw);
    // A model in a local folder has no page on the hub, and an unknown row name gives no model.
    if (!m || m->localFolder()) return;
    openHubPageOf(m->repoId);
}

std::optional<QString> EmbeddingModelPickerModel::downloadSizeOf(const KBEmbeddingModel& model) const {
    // The size of a custom repository is not known from the catalogue, so none is given.
    if (model.rawValue == "custom") return std::nullopt;
    return QString::fromStdString(fileSizeText(std::uint64_t(model.expectedWeightBytes)));
}

}  // namespace kelvane
