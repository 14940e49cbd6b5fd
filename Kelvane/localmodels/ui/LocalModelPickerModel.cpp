/*
 * Keeps the state of the picker for a locally run language model, which comes from the curated
 * list, from a hub search or typed repository id, or from a folder. The chosen source and model id
 * live in the settings and the download state in the manager; changes to either arrive through the
 * bindings and the manager's signal and are passed on as changed(). Rows are worked out from these
 * on each call. The filter, the query and the search results are kept here. shown() has to run
 * when the view appears, since the search for the custom source and a filter requested elsewhere
 * are handled only while shown_ is set.
 */
#include "Kelvane/localmodels/ui/LocalModelPickerModel.h"
#include "Kelvane/ui/LatinDigits.h"
#include "Kelvane/localmodels/ui/PickerTexts.h"

#include "KelvaneCore/services/Executors.h"
#include "Kelvane/localmodels/ModelStorage.h"
#include "KelvaneCore/drafts/DraftEngine.h"
#include "KelvaneCore/services/SettingsKeys.h"
#include "KelvaneCore/services/SettingsStore.h"
#include "KelvaneCore/services/SharedModelCache.h"
#include "platform/desktop/Desktop.h"
#include "platform/llm/LlamaRuntime.h"

#include <QCoreApplication>
#include <QLocale>
#include <QTextBoundaryFinder>

namespace kelvane {

namespace {

// Counts characters as the user sees them, not UTF-16 units: "a" and an emoji made of two units
// are both one, "ab" is not, and an empty text is none.
bool oneGrapheme(const QString& text) {
    if (text.isEmpty()) return false;
    QTextBoundaryFinder finder(QTextBoundaryFinder::Grapheme, text);
    finder.toNextBoundary();
    return finder.position() == text.size();
}

}  // namespace

// The base class is built first and reads its hooks from the parameter before that is moved from.
// The bindings use services_ instead, so services_ must stay declared before them.
LocalModelPickerModel::LocalModelPickerModel(Services services, QObject* parent)
    : ConfirmingModelPicker(Hooks{services.modelFolderIsShared, services.openAddress, services.worker}, parent),
      services_(std::move(services)),
      source_(services_.settings, std::string(SettingsKeys::mlxModelSource), "curated"),
      modelID_(services_.settings, std::string(SettingsKeys::mlxModelID), CuratedMLXModel::defaultText().id) {
    // The source task runs before changed(), so the view redraws with the search state already
    // brought up to date.
    connect(&source_, &SettingBinding::changed, this, [this] {
        if (shown_) sourceTask();
        Q_EMIT changed();
    });
    connect(&modelID_, &SettingBinding::changed, this, &LocalModelPickerModel::changed);
    managerChanged_ = ScopedConnection(services_.manager.changed, [this] {
        // While the picker is hidden, a requested filter is left with the manager and picked up by
        // shown().
        if (shown_) consumePendingFilter();
        Q_EMIT changed();
    });
}

LocalModelPickerModel::Services LocalModelPickerModel::sharedServices(DelayTimer& timer) {
    // Filled by position, so the order must follow the struct. What stays empty has a fallback
    // where it is used: an empty catalogue means the built-in one, no search function means the
    // hub search, and no folder chooser means that no folder is picked.
    Services s{SettingsStore::standard(), LocalModelManager::shared(), timer, {}, {}, {}, {}, {}, nullptr, {}};
    s.modelFolderIsShared = [] { return SharedModelCache::isShared(); };
    // xdg-open blocks until the browser has the address: off the GUI thread.
    s.openAddress = [](const std::string& address) {
        ThreadPool::shared().post([address] { platform::Desktop::open(address); });
    };
    return s;
}

// An empty list stands for "not given", so a picker without any curated model cannot be set up
// this way.
const std::vector<CuratedMLXModel>& LocalModelPickerModel::catalogue() const {
    return services_.catalogue.empty() ? CuratedMLXModel::all() : services_.catalogue;
}

// A missing or unknown stored value counts as curated.
LocalModelPickerModel::Source LocalModelPickerModel::source() const {
    const QString raw = source_.text();
    if (raw == QStringLiteral("custom")) return Source::custom;
    if (raw == QStringLiteral("local")) return Source::local;
    return Source::curated;
}

// Only writes the setting; the source task and changed() follow from source_ when it reports the
// change.
void LocalModelPickerModel::setSource(Source source) {
    const char* raw = source == Source::custom ? "custom" : (source == Source::local ? "local" : "curated");
    services_.settings.set(SettingsKeys::mlxModelSource, raw);
}

QString LocalModelPickerModel::modelID() const {
    return modelID_.text();
}

// The order matters: the query is loaded before sourceTask() may search with it, and a pending
// filter is taken first because it can switch the source to curated. Forgetting the last source
// makes the task run again on each show.
void LocalModelPickerModel::shown() {
    shown_ = true;
    // Linux keeps the folder's absolute path where the bookmark would be.
    if (auto stored = services_.settings.string(SettingsKeys::mlxLocalModelBookmark); stored && !stored->empty())
        localFolderName_ = QString::fromStdString(std::filesystem::path(*stored).filename().string());
    if (source() == Source::custom) customQuery_ = modelID();
    services_.manager.refreshDownloadedState();
    consumePendingFilter();
    lastTaskSource_.reset();
    sourceTask();
    Q_EMIT changed();
}

void LocalModelPickerModel::hidden() {
    shown_ = false;
}

void LocalModelPickerModel::sourceTask() {
    // The custom view's task: on its first show and again whenever the source changes to it.
    const Source now = source();
    // Runs once per change of source. Other sources are remembered too, so going from custom to
    // curated and back counts as a change; results that are still there are then kept instead of
    // searched for again.
    if (lastTaskSource_ == now) return;
    lastTaskSource_ = now;
    if (now == Source::custom && searchResults_.empty()) scheduleSearch(customQuery_);
}

// The requested filter replaces the user's own selection and brings up the curated list, the only
// one it applies to. It is then cleared in the manager, so it takes effect once and later changes
// by the user stand.
void LocalModelPickerModel::consumePendingFilter() {
    const auto pending = services_.manager.pendingCapabilityFilter();
    if (!pending) return;
    gefordert_ = *pending;
    services_.settings.set(SettingsKeys::mlxModelSource, "curated");
    services_.manager.setPendingCapabilityFilter(std::nullopt);
}

void LocalModelPickerModel::setGefordert(ModellEigenschaft capability, bool on) {
    if (on)
        gefordert_.insert(capability);
    else
        gefordert_.erase(capability);
    Q_EMIT changed();
}

std::vector<CuratedMLXModel> LocalModelPickerModel::filteredCuratedModels() const {
    std::vector<CuratedMLXModel> kept;
    for (const auto& entry : catalogue())
        if (entry.satisfies(gefordert_)) kept.push_back(entry);
    return kept;
}

// At most one explanation is open: asking for another replaces it, asking for the same one closes
// it.
void LocalModelPickerModel::toggleHelp(ModellEigenschaft capability) {
    if (erklaerungZu_ == capability)
        erklaerungZu_.reset();
    else
        erklaerungZu_ = capability;
    Q_EMIT changed();
}

void LocalModelPickerModel::helpDismissed() {
    // With nothing open there is no changed(), so the view may report the closing even after
    // toggleHelp() has already done it.
    if (!erklaerungZu_) return;
    erklaerungZu_.reset();
    Q_EMIT changed();
}

// Gives at most one badge for writing and one for forms, in that order. Ratings not named in the
// switches get no badge, so a missing badge does not say that a model was rated badly.
std::vector<LocalModelPickerModel::Badge> LocalModelPickerModel::abzeichen(const CuratedMLXModel& entry) {
    std::vector<Badge> badges;
    switch (DraftEngine::writingFitness(entry.id)) {
        case DraftEngine::WritingFitness::tooSmall:
            badges.push_back({tr("not for writing"), "pencil.slash", BadgeColor::orange,
                              tr("Too small for \u201CCompose documents\u201D \u2013 it does not hold a contract "
                                 "together. Fine for the rest.")});
            break;
        case DraftEngine::WritingFitness::borderline:
            badges.push_back({tr("writing: tight"), "exclamationmark.triangle", BadgeColor::orangeSoft,
                              tr("Works for \u201CCompose documents\u201D, but produces rejects more often.")});
            break;
        default: break;
    }
    switch (DraftEngine::readingFitness(entry.id, entry.isVision)) {
        case DraftEngine::ReadingFitness::borderline:
            badges.push_back({tr("forms: tight"), "tablecells", BadgeColor::orangeSoft,
                              tr("Reads handwritten forms, but gets digits wrong often. A larger vision model is "
                                 "markedly better here.")});
            break;
        case DraftEngine::ReadingFitness::suitable:
            badges.push_back({tr("good for forms"), "tablecells.badge.ellipsis", BadgeColor::green,
                              tr("Tried on handwritten forms: read every line correctly.")});
            break;
        default: break;
    }
    return badges;
}

QString LocalModelPickerModel::emptyListText() {
    return tr(
        "No model in this list has all of the selected properties. Remove a filter \u2013 or look under "
        "\u201CCustom\u201D for a model from Hugging Face.");
}

std::vector<LocalModelPickerModel::Row> LocalModelPickerModel::rows() const {
    const auto& m = services_.manager;
    const std::string chosen = modelID().toStdString();
    std::vector<Row> rows;
    for (const auto& entry : filteredCuratedModels()) {
        Row row;
        // The three facts are whether the model is on disk, whether it is the one being fetched,
        // and whether the progress is known yet.
        setRowState(row, m.downloadedModelIDs().count(entry.id) > 0, m.downloadingModelID() == entry.id,
                    m.downloadProgress().has_value());
        row.entry = entry;
        // The id in the settings may name a model that is not on disk, such as the default before
        // its first download; no row is marked as chosen then.
        row.chosen = row.downloaded && chosen == entry.id;
        // One running download locks these buttons in all rows, not just in its own.
        row.downloadEnabled = !m.isDownloading();
        row.deleteEnabled = !m.isDownloading();
        rows.push_back(std::move(row));
    }
    return rows;
}

// A click on a row uses the model when it is on disk and otherwise offers the download. During a
// download the second case does nothing, and an id outside the catalogue is ignored.
void LocalModelPickerModel::selectRow(const std::string& id) {
    for (const auto& entry : catalogue()) {
        if (entry.id != id) continue;
        if (services_.manager.downloadedModelIDs().count(id)) {
            chooseCuratedModel(entry, services_.settings);
        } else if (!isDownloading()) {
            requestDownload(id);
        }
        return;
    }
}

// Starts nothing by itself: it hands the id and the catalogue's size to the confirmation. The
// check for a running download is repeated here, because a click can come from a row drawn before
// it began.
void LocalModelPickerModel::requestDownload(const std::string& id) {
    if (isDownloading()) return;
    for (const auto& entry : catalogue()) {
        if (entry.id != id) continue;
        askToDownload({id, entry.sizeDescription});
        return;
    }
}

void LocalModelPickerModel::requestDelete(const std::string& id) {
    // Checked against the models on disk and not against the catalogue.
    if (isDownloading() || !services_.manager.downloadedModelIDs().count(id)) return;
    askToDelete({id, std::nullopt});
}

void LocalModelPickerModel::openHubPage(const std::string& id) {
    openHubPageOf(id);
}

// Without a known progress the text starts from 0, and the two byte counts are either both given
// or both left out.
QString LocalModelPickerModel::inlineProgress() const {
    const auto bytes = services_.manager.downloadBytes();
    return inlineProgressText(progress().value_or(0), bytes ? std::optional(bytes->completed) : std::nullopt,
                              bytes ? std::optional(bytes->total) : std::nullopt);
}

// Each edit passes through here. Text with a slash is taken as a repository id and stored as the
// model as soon as it is valid, without a further confirmation; text without one only searches and
// leaves the stored model alone.
void LocalModelPickerModel::setCustomQuery(const QString& text) {
    if (text == customQuery_) return;
    customQuery_ = text;
    if (text.contains(QLatin1Char('/'))) {
        // Only a valid repository id becomes the model; anything else with a slash stores nothing.
        const std::string id = text.trimmed().toStdString();
        if (ModelStorage::isValidRepoId(id)) {
            services_.settings.set(SettingsKeys::mlxModelID, id);
            services_.manager.refreshDownloadedState();
        }
    }
    scheduleSearch(text);
    Q_EMIT changed();
}

void LocalModelPickerModel::scheduleSearch(const QString& query) {
    // Ends whatever an earlier call left behind: the delay that has not run out, the search in
    // progress through its stop token, and its task.
    services_.timer.stop();
    if (searchStop_) searchStop_->request_stop();
    searchTask_.cancel();
    const QString q = query.trimmed();
    // An id needs no search and a single character is too little for one. So "a" and "owner/name"
    // clear the list at once, while "qw" searches after the delay, and so does an empty text,
    // which brings the general list. Until new results arrive the old ones stay.
    if (q.contains(QLatin1Char('/')) || oneGrapheme(q)) {
        searchResults_.clear();
        isSearching_ = false;
        Q_EMIT changed();
        return;
    }
    services_.timer.start(searchDelay, [this, q] {
        isSearching_ = true;
        Q_EMIT changed();
        std::stop_source stop;
        // Copies of a stop_source share one state, so the next scheduleSearch() can stop the
        // tokens handed out below.
        searchStop_ = stop;
        // The function, the text and the endpoint are copied into the work, so the search itself
        // does not touch this object while it runs.
        Search search = services_.search;
        if (!search) {
            search = [endpoint = services_.hubEndpoint](const std::string& text, std::stop_token token) {
                return LocalModelManager::searchModels(text, token, endpoint);
            };
        }
        // The counter gives each search a name of its own.
        searchTask_.run(
            "search-" + std::to_string(++searches_),
            [search, text = q.toStdString(), token = stop.get_token()] { return search(text, token); },
            [this, token = stop.get_token()](std::vector<HFModelSearchResult> results) {
                // A search can finish just as a newer query stops it. Its results are dropped
                // here, or they would replace those of the newer text; isSearching_ is left to the
                // call that stopped it.
                if (token.stop_requested()) return;
                searchResults_ = std::move(results);
                isSearching_ = false;
                Q_EMIT changed();
            });
    });
}

bool LocalModelPickerModel::showsCaption() const {
    // Spaces alone count as an empty query, just as in scheduleSearch().
    return !searchResults_.empty() && customQuery_.trimmed().isEmpty();
}

QString LocalModelPickerModel::captionText() {
    return tr("Most downloaded GGUF models on Hugging Face");
}

std::optional<QString> LocalModelPickerModel::downloadCountText(std::int64_t downloads) {
    // Zero or less shows no count at all; 1234567 becomes "1,234,567" in an English locale, with
    // the separators of the user's own locale elsewhere.
    if (downloads < 1) return std::nullopt;
    return latinDigits(QLocale().toString(qlonglong(downloads)));
}

// Puts the id into the field, which also ends a running search when the id has a slash. The
// setting and the results are handled again below because setCustomQuery() returns early when the
// field already holds this text.
void LocalModelPickerModel::chooseResult(const std::string& id) {
    setCustomQuery(QString::fromStdString(id));
    services_.settings.set(SettingsKeys::mlxModelID, id);
    searchResults_.clear();
    Q_EMIT changed();
}

// The state of the model whose id is in the settings, be it typed, picked from the results or
// chosen in the curated list. The download needs a valid repository id and no other download
// running.
LocalModelPickerModel::ModelRow LocalModelPickerModel::modelRow() const {
    const auto& m = services_.manager;
    const std::string id = modelID().toStdString();
    ModelRow row;
    row.status = statusOf(m.downloadedModelIDs().count(id) > 0, m.isDownloading() && m.downloadingModelID() == id,
                          m.downloadProgress().has_value());
    row.downloadEnabled = !m.isDownloading() && ModelStorage::isValidRepoId(id);
    row.deleteEnabled = !m.isDownloading();
    return row;
}

void LocalModelPickerModel::requestCustomDownload() {
    const auto row = modelRow();
    // Asks modelRow() again instead of trusting the button, so the action follows the same rules
    // as the display. No size is passed, as only catalogue entries come with one.
    if (row.status != Status::download || !row.downloadEnabled) return;
    askToDownload({modelID().toStdString(), std::nullopt});
}

void LocalModelPickerModel::requestCustomDelete() {
    const auto row = modelRow();
    if (row.status != Status::downloaded || !row.deleteEnabled) return;
    askToDelete({modelID().toStdString(), std::nullopt});
}

// Ends in one of three ways: a usable folder gives its name, a folder with a problem gives the
// hint, and a cancelled dialog changes nothing except that the old hint is gone.
void LocalModelPickerModel::pickLocalFolder() {
    folderHint_.reset();
    std::optional<QString> problem;
    auto choose = services_.chooseFolder;
    const auto folder = services_.manager.pickLocalFolder([&]() -> std::optional<std::filesystem::path> {
        auto chosen = choose ? choose() : std::nullopt;
        // A folder without a model file that reads is not taken: the next chat would only fail.
        if (chosen) problem = folderModelProblem(*chosen);
        // To the manager a refused folder looks like a cancelled choice, so it is not taken over;
        // `problem` keeps the two apart for the hint below.
        if (problem) return std::nullopt;
        return chosen;
    });
    if (folder)
        localFolderName_ = QString::fromStdString(folder->filename().string());
    else if (problem)
        folderHint_ = problem;
    Q_EMIT changed();
}

std::optional<QString> LocalModelPickerModel::downloadSizeOf(const PendingLocalModel& pending) const {
    // Without a size, as for a model outside the catalogue, the confirmation gets none instead of
    // an empty text.
    if (!pending.size) return std::nullopt;
    return QString::fromStdString(*pending.size);
}

}  // namespace kelvane
