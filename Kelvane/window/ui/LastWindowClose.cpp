/*
 * Decides, after a window has closed, whether the program goes on in the tray or quits. An event
 * filter on the application object sees the close events, runs the before-close callback while the
 * window is still visible and queues a check for a later turn of the event loop. That check looks
 * for remaining windows first, then at the settings and the tray, and calls quit_ when neither
 * keeps the program alive.
 */
#include "Kelvane/window/ui/LastWindowClose.h"

#include "Kelvane/window/ui/GuiShell.h"
#include "Kelvane/window/ui/MenuBarExtra.h"
#include "Kelvane/window/WindowSession.h"
#include "KelvaneCore/services/SettingsKeys.h"
#include "KelvaneCore/services/SettingsStore.h"

#include <QApplication>
#include <QEvent>
#include <QTimer>
#include <QWidget>

namespace kelvane {
namespace {

bool counts(const QWidget* widget) {
    // A dialog without a parent counts, one with a parent widget does not; the type test drops
    // popups, tool windows and tool tips.
    if (!widget->isWindow() || widget->parentWidget()) return false;
    const Qt::WindowType type = widget->windowType();
    return type == Qt::Window || type == Qt::Dialog;
}

}  // namespace

LastWindowClose::LastWindowClose(SettingsStore& settings, std::function<bool()> trayShown, std::function<void()> quit,
                                 QObject* parent)
    : QObject(parent), settings_(settings), trayShown_(std::move(trayShown)), quit_(std::move(quit)) {
    qApp->installEventFilter(this);
}

LastWindowClose* LastWindowClose::install(GuiShell& shell, SettingsStore& settings) {
    auto* watcher = new LastWindowClose(
        settings, [&shell] { return shell.menuBarExtra().icon() != nullptr; }, [&shell] { shell.commands().quit(); },
        qApp);
    watcher->setBeforeClose([] { WindowSession::shared().saveAtQuit(); });
    return watcher;
}

bool LastWindowClose::keepsRunning(const SettingsStore& settings, bool trayShown) {
    return trayShown && settings.boolValue(SettingsKeys::menuBarOnlyMode) &&
           settings.boolValue(SettingsKeys::menuBarIconEnabled);
}

bool LastWindowClose::anyWindowOpen() {
    for (const QWidget* widget : QApplication::topLevelWidgets())
        if (counts(widget) && widget->isVisible()) return true;
    return false;
}

bool LastWindowClose::eventFilter(QObject* watched, QEvent* event) {
    // Checked once the close has run: a window may refuse it, another may open in its place.
    if (event->type() == QEvent::Close && watched->isWidgetType() && counts(static_cast<QWidget*>(watched))) {
        // A close sent to an already hidden window does not run the callback.
        if (beforeClose_ && static_cast<QWidget*>(watched)->isVisible()) beforeClose_();
        // Three windows closed in one go queue a single check, which then sees the final state.
        if (!checkQueued_) {
            checkQueued_ = true;
            QTimer::singleShot(0, this, &LastWindowClose::check);
        }
    }
    return QObject::eventFilter(watched, event);
}

void LastWindowClose::check() {
    // Cleared before the returns below, so that the next close can queue a check again.
    checkQueued_ = false;
    if (anyWindowOpen()) return;
    if (keepsRunning(settings_, trayShown_ && trayShown_())) return;
    if (quit_) quit_();
}

}  // namespace kelvane
