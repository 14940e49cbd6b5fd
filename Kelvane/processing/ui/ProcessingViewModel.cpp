/*
 * Turns the state of the services into texts, tints and button choices, and passes the user's
 * actions back to them. The constructor follows their signals and answers with changed(), on which
 * a listener reads the getters again, since progress and folder texts are worked out per call and
 * not stored. Two flags are kept here, logVisible_ and watchingDrop_. A drop sets watchingDrop_;
 * after that a log signal may open the drawer, and a processor signal with active files ends the
 * watch.
 */
#include "Kelvane/processing/ui/ProcessingViewModel.h"

#include "Kelvane/processing/LooseFileActivity.h"
#include "Kelvane/settingsstate/SettingsWindowState.h"
#include "Kelvane/ui/ShownName.h"
#include "KelvaneCore/services/SettingsKeys.h"
#include "KelvaneCore/services/SettingsStore.h"
#include "KelvaneCore/services/SidecarWriter.h"

#include <QDir>
#include <QStringList>

#include <algorithm>

namespace kelvane {

namespace {

// Shortens a path under the home folder: with the home "/home/u", "/home/u/Inbox" becomes
// "~/Inbox". The slash in the comparison keeps a neighbour such as "/home/user2" whole.
QString withTilde(const QString& path) {
    const QString home = QDir::homePath();
    if (path == home) return QStringLiteral("~");
    if (!home.isEmpty() && path.startsWith(home + QLatin1Char('/'))) return QStringLiteral("~") + path.mid(home.size());
    return path;
}

}  // namespace

ProcessingViewModel::ProcessingViewModel(Services services, QObject* parent)
    : QObject(parent), services_(std::move(services)) {
    // Every source emits on the main executor; the model lives there too.
    connections_.push_back(services_.watch.changed.connect([this] { Q_EMIT changed(); }));
    // The hint under the drop zone is the one text here that depends on a setting, so other keys
    // cause no refresh.
    connections_.push_back(services_.settings.changed.connect([this](const std::string& key) {
        if (key == SettingsKeys::sidecarFormat) Q_EMIT changed();
    }));
    // Revealing comes before the signal, so that a listener already finds the drawer open when it
    // reads the model.
    connections_.push_back(services_.log.entriesChanged.connect([this] {
        revealDropProblem();
        Q_EMIT changed();
    }));
    // Both remaining signals are optional. Their ids are appended in this order, and the
    // destructor relies on it.
    if (services_.processorChanged)
        connections_.push_back(services_.processorChanged->connect([this] {
            // The batch runs: from here the progress section tells how the drop goes.
            if (services_.counts && services_.counts().active > 0) watchingDrop_ = false;
            Q_EMIT changed();
        }));
    if (services_.loadingChanged)
        connections_.push_back(services_.loadingChanged->connect([this](bool) { Q_EMIT changed(); }));
}

// The slots capture this, so they must be cut before the model goes, which also means the signals
// have to outlive it. Ids 0 to 2 belong to the signals that are always there. The optional ones
// follow from 3 without gaps: if only loadingChanged was given, its id is at 3.
ProcessingViewModel::~ProcessingViewModel() {
    services_.watch.changed.disconnect(connections_[0]);
    services_.settings.changed.disconnect(connections_[1]);
    services_.log.entriesChanged.disconnect(connections_[2]);
    std::size_t next = 3;
    if (services_.processorChanged) services_.processorChanged->disconnect(connections_[next++]);
    if (services_.loadingChanged) services_.loadingChanged->disconnect(connections_[next++]);
}

// Works on its arguments alone. Active files decide first; a finished or stopped batch is told
// apart only when none are left.
ProcessingViewModel::Progress ProcessingViewModel::progressFor(const ProcessorCounts& counts, bool loadingModel) {
    Progress progress;
    // A finished batch stays on show as long as its total is above zero.
    progress.shown = counts.active > 0 || counts.total > 0;
    progress.counter = tr("%1 of %2").arg(counts.completed).arg(counts.total);
    // The divisor is at least 1, so an empty batch gives 0 and no division by zero. The clamp
    // holds the bar at full if more files are completed than the total says.
    progress.fraction = std::clamp(static_cast<double>(counts.completed) / std::max(counts.total, 1), 0.0, 1.0);
    if (counts.active >= 1) {
        progress.title =
            loadingModel ? tr("Loading the AI model – first use after launch …") : tr("Processing files …");
        progress.tint = Tint::accent;
        progress.button = Button::stop;
        progress.buttonText = tr("Stop");
        progress.buttonToolTip = tr("Stop processing");
        return progress;
    }
    progress.title = counts.wasStopped ? tr("Stopped") : tr("Done");
    progress.tint = counts.wasStopped ? Tint::orange : Tint::green;
    // A failed file is counted as done but never shown as a success; nor is one read and left
    // as it was (an empty file, a scan without text).
    if (!counts.wasStopped && (counts.failed > 0 || counts.unchanged > 0)) {
        // Never names more failures than completed files, but lets one failure through while
        // completed is still 0.
        const int failed = std::min(counts.failed, std::max(counts.completed, 1));
        // Every completed file failed, as with 3 failed of 3 completed, so the title doesn't say
        // "Done" at all.
        if (failed > 0 && failed >= counts.completed) {
            progress.title = failed == 1 ? tr("Failed – see the log for why")
                                         : tr("All %1 files failed – see the log for why").arg(failed);
            progress.tint = Tint::red;
        } else {
            // With 4 completed, 1 failed and 2 unchanged the title reads "Done – 1 file failed, 2
            // left unchanged, see the log". The word "files" is dropped from the second part when
            // the first already has it.
            QStringList parts;
            if (failed > 0) parts << (failed == 1 ? tr("1 file failed") : tr("%1 files failed").arg(failed));
            if (counts.unchanged > 0) {
                if (failed > 0)
                    parts << tr("%1 left unchanged").arg(counts.unchanged);
                else
                    parts << (counts.unchanged == 1 ? tr("1 file left unchanged")
                                                    : tr("%1 files left unchanged").arg(counts.unchanged));
            }
            progress.title = tr("Done – %1, see the log").arg(parts.join(QStringLiteral(", ")));
            progress.tint = Tint::orange;
        }
    }
    // Resume is offered only once the worker has ended; until then the button stays at none, even
    // if stopped files are counted.
    if (counts.stoppedFiles > 0 && !counts.workerRunning) {
        progress.button = Button::resume;
        progress.buttonText = tr("Resume (%1)").arg(counts.stoppedFiles);
        progress.buttonToolTip = tr("Continue with the files that were still open");
    }
    return progress;
}

ProcessingViewModel::Progress ProcessingViewModel::progress() const {
    // Without a counter the zeros of ProcessorCounts apply, which leaves the section hidden.
    return progressFor(services_.counts ? services_.counts() : ProcessorCounts{},
                       services_.loadingModel && services_.loadingModel());
}

// Empty when no watch runs, or when its path is unknown or blank. The button's visibility and both
// of its texts hang on this one answer.
std::optional<std::filesystem::path> ProcessingViewModel::watchedFolder() const {
    if (!services_.watch.isWatching()) return std::nullopt;
    auto path = services_.watch.folderDisplayPath();
    if (!path || path->empty()) return std::nullopt;
    return std::filesystem::path(*path);
}

bool ProcessingViewModel::showsWatchButton() const {
    return watchedFolder().has_value();
}

QString ProcessingViewModel::watchButtonText() const {
    auto folder = watchedFolder();
    if (!folder) return {};
    std::string last = folder->filename().string();
    // A path ending in a slash has an empty filename, so "/data/Inbox/" takes "Inbox" from its
    // parent path.
    if (last.empty()) last = folder->parent_path().filename().string();
    return tr("Watching “%1”").arg(shownName(last));
}

QString ProcessingViewModel::watchButtonToolTip() const {
    auto folder = watchedFolder();
    if (!folder) return {};
    return tr("Watching \"%1\" – click to open the folder in the file manager")
        .arg(withTilde(shownName(folder->string())));
}

void ProcessingViewModel::toggleLog() {
    logVisible_ = !logVisible_;
    Q_EMIT changed();
}

QString ProcessingViewModel::logToggleToolTip() const {
    return logVisible_ ? tr("Hide log") : tr("Show log");
}

QString ProcessingViewModel::sidecarHint() const {
    const auto raw = services_.settings.string(SettingsKeys::sidecarFormat);
    // A missing setting and a value that can't be read as a format both count as none.
    const SidecarFormat format = raw ? sidecarFormatFromRaw(*raw).value_or(SidecarFormat::none) : SidecarFormat::none;
    switch (format) {
        case SidecarFormat::json:
            return tr("In addition, JSON [sidecar](kelvane:sidecar) files with the extracted data are created.");
        case SidecarFormat::csv:
            return tr("In addition, CSV [sidecar](kelvane:sidecar) files with the extracted data are created.");
        case SidecarFormat::none: break;
    }
    return tr("As configured, no [sidecar](kelvane:sidecar) files are created.");
}

// Looks at the newest entry only. Entries of other levels leave the watch on, so a later warning
// can still open the drawer. It doesn't emit changed() itself; the caller does.
void ProcessingViewModel::revealDropProblem() {
    if (!watchingDrop_ || logVisible_) return;
    const auto entries = services_.log.entries();
    if (entries.empty()) return;
    const auto level = entries.back().level;
    if (level != LogLevel::warning && level != LogLevel::error) return;
    // What a drop came to is said in the log: a closed drawer would hide it.
    watchingDrop_ = false;
    logVisible_ = true;
}

bool ProcessingViewModel::drop(const QMimeData& data) {
    if (!acceptsDrag(data)) return false;
    // Set ahead of the loop, because the error logged inside it must already be able to open the
    // drawer.
    watchingDrop_ = true;
    // An item that isn't a local file doesn't hold up the others, and the drop still counts as
    // accepted.
    for (const QUrl& url : data.urls()) {
        if (url.isLocalFile() && !url.toLocalFile().isEmpty()) {
            if (services_.enqueue) services_.enqueue({std::filesystem::path(url.toLocalFile().toStdString())});
        } else {
            services_.log.log("Dropped item could not be read as a file.", LogLevel::error);
        }
    }
    return true;
}

void ProcessingViewModel::openLink(const QUrl& url) {
    if (!isSettingsLink(url)) {
        if (services_.openOther) services_.openOther(url);
        return;
    }
    // The page is chosen before the window is asked for, so that it opens on the filing tab.
    if (services_.settingsWindow) services_.settingsWindow->setSelectedTab(SettingsTab::filing);
    if (services_.openSettings) services_.openSettings();
}

void ProcessingViewModel::stopProcessing() {
    if (services_.stop) services_.stop();
}

void ProcessingViewModel::resumeProcessing() {
    if (services_.resume) services_.resume();
}

}  // namespace kelvane
