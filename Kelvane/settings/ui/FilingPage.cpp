/*
 * Shows and changes what happens around processed files: companion format, notification, watched
 * folder with its target, tray behaviour and launch at login. User actions write to the settings,
 * the folder monitor or the login entry, and refresh() then reads the state back into the widgets.
 * Changes arriving from settings, transient state or monitor take the same way through refresh(),
 * which blocks the widgets' signals so that showing a value does not write it. The monitor is
 * reached through a thin forwarding adapter that also passes on its change signal.
 */
#include "Kelvane/settings/ui/FilingPage.h"

#include "Kelvane/processing/WatchFolderMonitor.h"
#include "Kelvane/settings/ui/KnowledgeStoresPage.h"
#include "Kelvane/settings/ui/SettingsPageRegistry.h"
#include "Kelvane/settings/ui/SettingsPageWidgets.h"
#include "Kelvane/settings/ui/SettingsViewState.h"
#include "Kelvane/ui/FileChooser.h"
#include "KelvaneCore/services/LogManager.h"
#include "KelvaneCore/services/SettingsKeys.h"
#include "KelvaneCore/services/SettingsStore.h"
#include "platform/desktop/Autostart.h"

#include <QButtonGroup>
#include <QCheckBox>
#include <QDir>
#include <QHBoxLayout>
#include <QPushButton>
#include <QShowEvent>

namespace kelvane {

namespace W = SettingsPageWidgets;
using K = SettingsKeys;

// Holds the monitor by reference, so the monitor must outlive this object. The forwarding handler
// captures this, so the object must also stay at its address while the subscription lasts.
MonitorWatchControl::MonitorWatchControl(WatchFolderMonitor& monitor)
    : monitor_(monitor), forward_(monitor.changed, [this] { changed.emitNow(); }) {}

bool MonitorWatchControl::isWatching() const {
    return monitor_.isWatching();
}
std::optional<std::string> MonitorWatchControl::folderDisplayPath() const {
    return monitor_.folderDisplayPath();
}
std::optional<std::string> MonitorWatchControl::outputFolderDisplayPath() const {
    return monitor_.outputFolderDisplayPath();
}
std::optional<std::string> MonitorWatchControl::lastError() const {
    return monitor_.lastError();
}
void MonitorWatchControl::selectFolder(const std::filesystem::path& folder) {
    monitor_.selectFolder(folder);
}
void MonitorWatchControl::selectOutputFolder(const std::filesystem::path& folder) {
    monitor_.selectOutputFolder(folder);
}
void MonitorWatchControl::clearOutputFolder() {
    monitor_.clearOutputFolder();
}
void MonitorWatchControl::start() {
    monitor_.start();
}
void MonitorWatchControl::stop() {
    monitor_.stop();
}

namespace {

QString fromStd(const std::string& text) {
    return QString::fromStdString(text);
}

}  // namespace

// Builds the widgets first, then connects them, and only then loads the values. The order matters:
// refresh() touches nearly every member widget, so none of the signals that lead to it may be
// connected before those widgets exist.
FilingPage::FilingPage(SettingsViewState& view, Services services, QWidget* parent)
    : QWidget(parent), view_(view), services_(std::move(services)) {
    auto* column = new QVBoxLayout(this);
    column->setContentsMargins(Metrics::margin, Metrics::margin, Metrics::margin, Metrics::margin);
    column->setSpacing(16);

    auto intro = W::section("filingIntroSection", {}, this);
    intro.body->addWidget(
        W::caption(tr("What happens with processed files: everything you drop onto Document Processing or place in "
                      "the watched folder is renamed and tagged. Here you set what else happens \u2013 a companion "
                      "file with the extracted data, a notification, the watched folder itself, and whether the app "
                      "stays available in the system tray and after login."),
                   intro.widget, SemanticColor::secondaryLabel, W::calloutSize));
    column->addWidget(intro.widget);

    auto sidecar = W::section("sidecarSection", {}, this);
    sidecar.body->addWidget(
        new QLabel(tr("Also save extracted data as a separate file (a so-called sidecar file)"), sidecar.widget));
    auto* segments = new QHBoxLayout;
    segments->setSpacing(0);
    sidecar_ = new QButtonGroup(this);
    sidecar_->setExclusive(true);
    // "JSON" and "CSV" are format names and stay as written in every language.
    const std::pair<const char*, QString> formats[] = {
        {"none", tr("None")}, {"json", QStringLiteral("JSON")}, {"csv", QStringLiteral("CSV")}};
    // The stored value travels as a property of the button, apart from the label, so translating a
    // label cannot change what is written to the settings. refresh() compares the same property to
    // find the button to check.
    for (const auto& [value, label] : formats) {
        auto* button = new QPushButton(label, sidecar.widget);
        button->setCheckable(true);
        button->setObjectName(QStringLiteral("sidecar-") + QLatin1String(value));
        button->setProperty("sidecarValue", QLatin1String(value));
        sidecar_->addButton(button);
        segments->addWidget(button);
    }
    segments->addStretch(1);
    sidecar.body->addLayout(segments);
    sidecar.footer->addWidget(W::caption(
        tr("Saves a small companion file next to every document processed via drag & drop \u2013 same name, "
           "different extension (e.g. \u201cInvoice.pdf\u201d \u2192 \u201cInvoice.json\u201d). It contains "
           "everything the AI extracted: document type, file tags, barcodes, extraction fields and the recognized "
           "text. The document itself remains untouched, and existing files are never overwritten."),
        sidecar.widget));
    column->addWidget(sidecar.widget);

    auto notify = W::section("notificationSection", {}, this);
    notifications_ = new QCheckBox(tr("Show notification when complete"), notify.widget);
    notifications_->setObjectName("notificationsEnabled");
    notify.body->addWidget(notifications_);
    notify.footer->addWidget(
        W::caption(tr("Shows a desktop notification once all dropped files have been processed."), notify.widget));
    column->addWidget(notify.widget);

    auto watch = W::section("watchFolderSection", {}, this);
    watch_ = new QCheckBox(tr("Watch a folder"), watch.widget);
    watch_->setObjectName("watch-folder-toggle");
    watch.body->addWidget(watch_);

    auto* folderRow = new QHBoxLayout;
    folder_ = new MiddleElidedLabel({}, watch.widget);
    folder_->setObjectName("watch-folder-path");
    W::setColor(folder_, SemanticColor::secondaryLabel);
    auto* choose = new QPushButton(tr("Choose Folder\u2026"), watch.widget);
    choose->setObjectName("watch-folder-choose");
    folderRow->addWidget(folder_, 1);
    folderRow->addWidget(choose);
    watch.body->addLayout(folderRow);

    // A widget of its own rather than a bare layout, so refresh() can hide label and buttons
    // together.
    targetRow_ = new QWidget(watch.widget);
    targetRow_->setObjectName("watch-folder-target-row");
    auto* targetLayout = new QHBoxLayout(targetRow_);
    targetLayout->setContentsMargins(0, 0, 0, 0);
    target_ = new MiddleElidedLabel({}, targetRow_);
    target_->setObjectName("watch-folder-output-path");
    W::setColor(target_, SemanticColor::secondaryLabel);
    removeTarget_ = new QPushButton(tr("Remove"), targetRow_);
    removeTarget_->setObjectName("watch-folder-output-remove");
    auto* chooseTarget = new QPushButton(tr("Choose Target Folder\u2026"), targetRow_);
    chooseTarget->setObjectName("watch-folder-output-choose");
    targetLayout->addWidget(target_, 1);
    targetLayout->addWidget(removeTarget_);
    targetLayout->addWidget(chooseTarget);
    watch.body->addWidget(targetRow_);

    error_ = W::caption({}, watch.widget, SemanticColor::systemOrange);
    error_->setObjectName("watch-folder-error");
    watch.body->addWidget(error_);

    trayIcon_ = new QCheckBox(tr("Show icon in the system tray"), watch.widget);
    trayIcon_->setObjectName("menuBarIconEnabled");
    watch.body->addWidget(trayIcon_);
    trayOnly_ = new QCheckBox(tr("Keep running in the system tray when the window is closed"), watch.widget);
    trayOnly_->setObjectName("menuBarOnlyMode");
    watch.body->addWidget(trayOnly_);
    login_ = new QCheckBox(tr("Launch Kelvane at login"), watch.widget);
    login_->setObjectName("watch-folder-login");
    watch.body->addWidget(login_);
    watch.footer->addWidget(W::caption(
        tr("A scan folder: files that newly appear in this folder are renamed and tagged automatically \u2013 ideal "
           "as the target folder of a document scanner. Files that are already in the folder when you select it are "
           "left untouched; subfolders are ignored. Processing waits until a file has been fully written. Files that "
           "arrive while the app is closed are picked up the next time it launches \u2013 enable launching at login "
           "so the folder is watched whenever you are logged in."),
        watch.widget));
    column->addWidget(watch.widget);
    column->addStretch(1);

    // buttonClicked comes from clicks, not from setChecked(), so checking a button in refresh()
    // does not write the format again.
    connect(sidecar_, &QButtonGroup::buttonClicked, this, [this](QAbstractButton* button) {
        view_.setText(K::sidecarFormat, button->property("sidecarValue").toString().toStdString());
    });
    // Unlike a click signal, toggled also fires when code changes the box. This and the other
    // check boxes therefore rely on the signal blockers in refresh().
    connect(notifications_, &QCheckBox::toggled, this, [this](bool on) { view_.setFlag(K::notificationsEnabled, on); });
    connect(watch_, &QCheckBox::toggled, this, &FilingPage::watchToggled);
    connect(choose, &QPushButton::clicked, this, &FilingPage::chooseWatchFolder);
    connect(chooseTarget, &QPushButton::clicked, this, &FilingPage::chooseOutputFolder);
    connect(removeTarget_, &QPushButton::clicked, this, [this] {
        services_.monitor.clearOutputFolder();
        refresh();
    });
    // Switching the icon off also clears the tray-only setting. Its box is hidden while the icon
    // is off, so a value left on could not be seen or switched off here.
    connect(trayIcon_, &QCheckBox::toggled, this, [this](bool on) {
        view_.setFlag(K::menuBarIconEnabled, on);
        if (!on) view_.setFlag(K::menuBarOnlyMode, false);
        refresh();
    });
    connect(trayOnly_, &QCheckBox::toggled, this, [this](bool on) { view_.setFlag(K::menuBarOnlyMode, on); });
    connect(login_, &QCheckBox::toggled, this, &FilingPage::loginToggled);
    // Follows changes made outside this page as well. The list has to name every stored setting
    // that refresh() shows, the two folder bookmarks included; a key left out would not update the
    // page by this path.
    connect(&view_, &SettingsViewState::settingChanged, this, [this](const QString& key) {
        static const QStringList watched{
            "sidecarFormat",   "notificationsEnabled", "watchFolderEnabled",       "menuBarIconEnabled",
            "menuBarOnlyMode", "watchFolderBookmark",  "watchFolderOutputBookmark"};
        if (watched.contains(key)) refresh();
    });
    // The login box is drawn from the transient state, so a change made by syncLogin() reaches the
    // widget through this connection.
    connect(&view_, &SettingsViewState::transientChanged, this, &FilingPage::refresh);
    // The handler captures this, while the control made in registerPage() outlives the page, so
    // the connection is held in a member instead of being left to the signal.
    monitorChanged_ = ScopedConnection(services_.monitor.changed, [this] { refresh(); });
    // Must come before refresh(), which shows the transient login value and does not ask the
    // system itself.
    syncLogin();
    refresh();
}

FilingPage::~FilingPage() = default;

void FilingPage::registerPage(SettingsPageRegistry& pages) {
    pages.add(SettingsTab::filing, [](SettingsPageContext& context) -> QWidget* {
        // Created with the first page and shared by later ones. It has to be static because the
        // page goes on using the control after this factory has returned.
        static MonitorWatchControl control(WatchFolderMonitor::shared());
        return new FilingPage(
            context.view,
            Services{control, LogManager::shared(), [] { return platform::Autostart::isEnabled(); },
                     [](bool on) { return on ? platform::Autostart::enable() : platform::Autostart::disable(); },
                     QDir::homePath().toStdString()},
            context.parent);
    });
}

// Shortens a path for display only. With home "/home/user/", "/home/user/Scans" becomes "~/Scans"
// and "/home/user" becomes "~", while "/home/user2/Scans" stays as it is, because the character
// after the prefix is "2" and not a slash.
std::string FilingPage::tildePath(const std::string& path, const std::string& home) {
    std::string base = home;
    while (base.size() > 1 && base.back() == '/') base.pop_back();
    // An empty home would be a prefix of any path and turn "/srv" into "~/srv"; a home at the root
    // is not shortened either.
    if (base.empty() || base == "/") return path;
    if (path == base) return "~";
    if (path.size() > base.size() && path.compare(0, base.size(), base) == 0 && path[base.size()] == '/')
        return "~" + path.substr(base.size());
    return path;
}

// Brings the widgets in line with the settings, the monitor and the transient state. It writes
// nothing back, so it can run repeatedly and from any handler.
void FilingPage::refresh() {
    auto& monitor = services_.monitor;
    const std::string format = view_.text(K::sidecarFormat);
    for (auto* button : sidecar_->buttons()) {
        QSignalBlocker block(button);
        // In an exclusive group Qt ignores unchecking the current button; the selection moves when
        // the matching one is checked, so the order of the loop does not matter.
        button->setChecked(button->property("sidecarValue").toString().toStdString() == format);
    }
    {
        QSignalBlocker block(notifications_);
        notifications_->setChecked(view_.flag(K::notificationsEnabled));
    }
    {
        QSignalBlocker block(watch_);
        // Shows whether the monitor is really watching, not the stored wish. A box ticked without
        // a folder, followed by a cancelled chooser, therefore goes back to unticked.
        watch_->setChecked(monitor.isWatching());
    }
    auto folder = monitor.folderDisplayPath();
    folder_->setFullText(folder ? fromStd(tildePath(*folder, services_.home)) : tr("No folder selected"));

    // Depends on a stored folder, the same test as in watchToggled(), and not on watching being
    // on, so the target can be changed while watching is paused.
    const bool hasBookmark = view_.store().persisted(K::watchFolderBookmark).has_value();
    targetRow_->setVisible(hasBookmark);
    auto output = monitor.outputFolderDisplayPath();
    target_->setFullText(output ? tr("Move processed files to: %1").arg(fromStd(tildePath(*output, services_.home)))
                                : tr("Processed files stay in the watched folder"));
    removeTarget_->setVisible(output.has_value());

    auto error = monitor.lastError();
    error_->setText(error ? fromStd(*error) : QString());
    error_->setVisible(error.has_value());

    const bool icon = view_.flag(K::menuBarIconEnabled);
    {
        QSignalBlocker block(trayIcon_);
        trayIcon_->setChecked(icon);
    }
    {
        QSignalBlocker block(trayOnly_);
        trayOnly_->setChecked(view_.flag(K::menuBarOnlyMode));
    }
    // Keeping the app in the tray is offered only together with the icon.
    trayOnly_->setVisible(icon);
    {
        // Mirroring the entry's state is no change of it.
        QSignalBlocker block(login_);
        login_->setChecked(view_.transient().launchAtLogin);
    }
}

// Reads the login entry again when the application shows the page, since it may have changed
// elsewhere in the meantime. Spontaneous show events come from the window system, such as
// restoring a minimized window, and are skipped.
void FilingPage::showEvent(QShowEvent* event) {
    QWidget::showEvent(event);
    if (!event->spontaneous()) syncLogin();
}

// Copies the system's login state into the transient state, and only when the two differ, so an
// unchanged state causes no update. Without a query function the entry counts as off.
void FilingPage::syncLogin() {
    const bool enabled = services_.loginEnabled ? services_.loginEnabled() : false;
    if (view_.transient().launchAtLogin != enabled)
        view_.update([enabled](SettingsViewState::Transient& t) { t.launchAtLogin = enabled; });
}

// With a folder stored, switching on records the setting and starts the monitor. Without one it
// asks for a folder and leaves the setting alone here; a chosen folder goes to the monitor's
// selectFolder(). Switching off keeps the stored folder, so switching on again needs no new
// choice.
void FilingPage::watchToggled(bool on) {
    auto& monitor = services_.monitor;
    if (on) {
        if (view_.store().persisted(K::watchFolderBookmark).has_value()) {
            view_.store().set(K::watchFolderEnabled, true);
            monitor.start();
        } else {
            chooseWatchFolder();
        }
    } else {
        view_.store().set(K::watchFolderEnabled, false);
        monitor.stop();
    }
    refresh();
}

void FilingPage::chooseWatchFolder() {
    auto folder = FileChooser::folder(this, FileChooser::FolderRequest{{}, tr("Watch This Folder"), {}});
    // A cancelled dialog or an empty path leaves the current folder in place. refresh() still
    // follows, which also resets the box when the dialog was opened by ticking it.
    if (folder && !folder->empty()) services_.monitor.selectFolder(*folder);
    refresh();
}

void FilingPage::chooseOutputFolder() {
    auto folder = FileChooser::folder(this, FileChooser::FolderRequest{{}, tr("Move Processed Files Here"), {}});
    if (folder && !folder->empty()) services_.monitor.selectOutputFolder(*folder);
    refresh();
}

// Takes the new value into the transient state before asking the system, so a refresh() in between
// does not flip the box back. A returned text means failure; no text, or no setter at all, ends
// the method with the value kept.
void FilingPage::loginToggled(bool on) {
    view_.update([on](SettingsViewState::Transient& t) { t.launchAtLogin = on; });
    auto failure = services_.setLogin ? services_.setLogin(on) : std::optional<std::string>{};
    if (!failure) return;
    services_.log.log(tr("Could not change the login item: %1").arg(fromStd(*failure)).toStdString(), LogLevel::error);
    // After a failure the real state is read again instead of assuming the opposite of the wish,
    // since the entry may already have been in the wanted state.
    syncLogin();
    refresh();
}

}  // namespace kelvane
