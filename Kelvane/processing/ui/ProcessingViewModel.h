// What the Document Processing tab shows and does, without widgets: the progress section
// (title, counter, bar, tint, Stop or Resume) from the processor's counters, the watched
// folder's button, the log toggle, the sidecar hint and what a drop comes to.
#pragma once

#include "KelvaneCore/services/LogManager.h"
#include "KelvaneCore/services/Signal.h"

#include <QMimeData>
#include <QObject>
#include <QString>
#include <QUrl>

#include <filesystem>
#include <functional>
#include <optional>
#include <string>
#include <vector>

namespace kelvane {

class LooseFileActivity;
class SettingsStore;
class SettingsWindowState;

//! The processor's published state, as the tab reads it.
struct ProcessorCounts {
    int active = 0;
    int total = 0;
    int completed = 0;
    bool wasStopped = false;
    int stoppedFiles = 0;
    bool workerRunning = false;
    //! Files of the batch that ended with an error.
    int failed = 0;
    //! Files of the batch read and left as they were, with the reason in the log.
    int unchanged = 0;
};

class ProcessingViewModel final : public QObject {
    Q_OBJECT

public:
    enum class Tint { accent, orange, green, red };
    enum class Button { none, stop, resume };

    struct Progress {
        bool shown = false;
        QString title;
        QString counter;
        //! 0 … 1.
        double fraction = 0;
        Tint tint = Tint::accent;
        Button button = Button::none;
        QString buttonText;
        QString buttonToolTip;
    };

    struct Services {
        SettingsStore& settings;
        LogManager& log;
        LooseFileActivity& watch;
        std::function<ProcessorCounts()> counts;
        std::function<bool()> loadingModel;
        //! Queues one dropped file or folder; any thread.
        std::function<void(const std::vector<std::filesystem::path>&)> enqueue;
        std::function<void()> stop;
        std::function<void()> resume;
        //! The processor's and the model indicator's change signals, to follow.
        Signal<>* processorChanged = nullptr;
        Signal<bool>* loadingChanged = nullptr;
        //! The sidecar link: the settings window's page, the window, and other links.
        SettingsWindowState* settingsWindow = nullptr;
        std::function<void()> openSettings = {};
        std::function<void(const QUrl&)> openOther = {};
    };

    explicit ProcessingViewModel(Services services, QObject* parent = nullptr);
    ~ProcessingViewModel() override;

    static Progress progressFor(const ProcessorCounts& counts, bool loadingModel);
    Progress progress() const;

    //! The watched-folder button: shown while a watch runs with a known folder.
    bool showsWatchButton() const;
    QString watchButtonText() const;
    QString watchButtonToolTip() const;
    std::optional<std::filesystem::path> watchedFolder() const;

    bool isLogVisible() const { return logVisible_; }
    void toggleLog();
    //! Degrees the log toggle's chevron is turned: right while closed, down while open.
    int chevronRotation() const { return logVisible_ ? 0 : -90; }
    QString logToggleToolTip() const;

    //! The hint under the drop zone, Markdown with the "kelvane:sidecar" link.
    QString sidecarHint() const;
    static bool isSettingsLink(const QUrl& url) { return url.scheme() == QLatin1String("kelvane"); }
    //! "kelvane:" links open the settings on their filing page; others go to the desktop.
    void openLink(const QUrl& url);

    //! Whether a drag may drop here: it carries URLs.
    static bool acceptsDrag(const QMimeData& data) { return data.hasUrls() && !data.urls().isEmpty(); }
    //! Each local file URL is queued on its own, others are logged; false when refused. Until
    //! the processor starts on it, a warning or error of the log opens the drawer.
    bool drop(const QMimeData& data);

    void stopProcessing();
    void resumeProcessing();
    std::vector<LogEntry> logEntries() const { return services_.log.entries(); }
    void clearLog() { services_.log.clear(); }

Q_SIGNALS:
    void changed();

private:
    Services services_;
    void revealDropProblem();

    bool logVisible_ = false;
    bool watchingDrop_ = false;
    std::vector<std::uint64_t> connections_;
};

}  // namespace kelvane
