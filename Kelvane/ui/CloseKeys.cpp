#include "Kelvane/ui/CloseKeys.h"

#include <QAction>
#include <QApplication>
#include <QCoreApplication>
#include <QDialog>
#include <QEvent>
#include <QKeyEvent>
#include <QKeySequence>
#include <QPointer>
#include <QShortcut>
#include <QTimer>
#include <QVariant>
#include <QWidget>

#include <utility>

namespace kelvane {

namespace {

const char* const closesByKeys = "closesByKeys";

// Esc pressed while a drop-down is open (a combo box's list, a menu, a completion, a
// calendar) is the drop-down's: it closes, and nothing else hears the key, neither a close or
// stop shortcut nor a dialog's own Esc. Some drop-downs close already while the key is offered
// to the shortcuts and leave it unclaimed, so the rule claims it at once.
class PopupEscapeRule final : public QObject {
public:
    using QObject::QObject;

protected:
    bool eventFilter(QObject* watched, QEvent* event) override {
        const QEvent::Type type = event->type();
        if (type == QEvent::Show && watched->isWidgetType() &&
            static_cast<QWidget*>(watched)->windowType() == Qt::Popup) {
            // Ahead of the key monitors installed since (the last installed hears a key first),
            // so that none of them acts on the drop-down's Esc.
            QTimer::singleShot(0, this, [this] {
                if (auto* application = QCoreApplication::instance()) application->installEventFilter(this);
            });
            return false;
        }
        if (type != QEvent::ShortcutOverride && type != QEvent::KeyPress && type != QEvent::KeyRelease) return false;
        auto* key = static_cast<QKeyEvent*>(event);
        if (key->key() != Qt::Key_Escape) return false;
        if (type == QEvent::ShortcutOverride) {
            if (!QApplication::activePopupWidget()) return false;
            pressedOverPopup_ = true;
            // Claimed: no shortcut runs for this Esc, and the press goes to the drop-down.
            key->accept();
            return false;
        }
        if (type == QEvent::KeyRelease) {
            pressedOverPopup_ = false;
            return false;
        }
        if (!std::exchange(pressedOverPopup_, false)) return false;
        // The drop-down that closed on the offer took the key; one still open takes it now.
        return QApplication::activePopupWidget() == nullptr;
    }

private:
    bool pressedOverPopup_ = false;
};

void guardPopupEscape() {
    auto* application = QCoreApplication::instance();
    const QString name = QStringLiteral("popup-escape-rule");
    if (!application || application->findChild<QObject*>(name, Qt::FindDirectChildrenOnly)) return;
    auto* rule = new PopupEscapeRule(application);
    rule->setObjectName(name);
    application->installEventFilter(rule);
}

void closeBy(QWidget* window, const QKeySequence& keys) {
    guardPopupEscape();
    auto* shortcut = new QShortcut(keys, window);
    shortcut->setContext(Qt::WindowShortcut);
    QObject::connect(shortcut, &QShortcut::activated, window, &QWidget::close);
}

// Keys a window already answers: a second shortcut for them would make both ambiguous.
bool answers(const QWidget* window, const QKeySequence& keys) {
    for (const QAction* action : window->findChildren<QAction*>())
        if (action->shortcuts().contains(keys)) return true;
    for (const QAction* action : window->actions())
        if (action->shortcuts().contains(keys)) return true;
    for (const QShortcut* shortcut : window->findChildren<QShortcut*>())
        if (shortcut->key() == keys && shortcut->parent() == window) return true;
    return false;
}

// A window shown for the first time under `mark`, now marked; null for any other event or widget.
// Only windows and dialogs are followed: popups, tool tips and menus are left alone.
QWidget* firstShownWindow(QObject* watched, QEvent* event, const char* mark) {
    if (event->type() != QEvent::Show || !watched->isWidgetType()) return nullptr;
    auto* window = static_cast<QWidget*>(watched);
    if (!window->isWindow() || window->property(mark).toBool()) return nullptr;
    const Qt::WindowType type = window->windowType();
    if (type != Qt::Window && type != Qt::Dialog && type != Qt::Sheet) return nullptr;
    window->setProperty(mark, true);
    return window;
}

class CloseRule final : public QObject {
public:
    using QObject::QObject;

protected:
    bool eventFilter(QObject* watched, QEvent* event) override {
        if (QWidget* window = firstShownWindow(watched, event, closesByKeys)) follow(window);
        return false;
    }

private:
    static void follow(QWidget* window) {
        const QKeySequence controlW(Qt::CTRL | Qt::Key_W);
        // The main window's File menu closes it by Ctrl+W already, and Esc is no way to close it.
        if (answers(window, controlW)) return;
        closeBy(window, controlW);
        // A dialog's own Esc rejects it, through what its buttons say; other windows need the key.
        const QKeySequence escape(Qt::Key_Escape);
        if (!qobject_cast<QDialog*>(window) && !answers(window, escape)) closeBy(window, escape);
    }
};

const char* const quitsByKey = "quitsByKey";

class QuitRule final : public QObject {
public:
    explicit QuitRule(std::function<void()> quit, QObject* parent) : QObject(parent), quit_(std::move(quit)) {}
    void setQuit(std::function<void()> quit) { quit_ = std::move(quit); }

protected:
    bool eventFilter(QObject* watched, QEvent* event) override {
        if (QWidget* window = firstShownWindow(watched, event, quitsByKey)) follow(window);
        // An open menu or popup takes every key, the windows' shortcuts included: Ctrl+Q
        // closes it and quits all the same.
        if (event->type() == QEvent::KeyPress && QApplication::activePopupWidget() &&
            QKeySequence(static_cast<QKeyEvent*>(event)->keyCombination()) == QKeySequence(Qt::CTRL | Qt::Key_Q)) {
            for (int open = 0; open < 16; ++open) {
                QWidget* popup = QApplication::activePopupWidget();
                if (!popup) break;
                popup->close();
            }
            // After the menu's own loop has ended.
            QTimer::singleShot(0, this, [this] {
                if (quit_) quit_();
            });
            return true;
        }
        return false;
    }

private:
    void follow(QWidget* window) {
        const QKeySequence controlQ(Qt::CTRL | Qt::Key_Q);
        // The main window's File menu quits by Ctrl+Q already.
        if (answers(window, controlQ)) return;
        auto* shortcut = new QShortcut(controlQ, window);
        shortcut->setObjectName(QStringLiteral("quit-key"));
        shortcut->setContext(Qt::WindowShortcut);
        QPointer<QuitRule> rule(this);
        QObject::connect(shortcut, &QShortcut::activated, window, [rule] {
            if (rule && rule->quit_) rule->quit_();
        });
    }

    std::function<void()> quit_;
};

}  // namespace

void installQuitRule(QCoreApplication& application, std::function<void()> quit) {
    const QString name = QStringLiteral("quit-rule");
    if (auto* rule = application.findChild<QuitRule*>(name, Qt::FindDirectChildrenOnly)) {
        rule->setQuit(std::move(quit));
        return;
    }
    auto* rule = new QuitRule(std::move(quit), &application);
    rule->setObjectName(name);
    application.installEventFilter(rule);
}

void closeWithEscapeAndControlW(QWidget* window) {
    // Twice the same keys would make both shortcuts ambiguous, and neither would close.
    if (window->property(closesByKeys).toBool()) return;
    window->setProperty(closesByKeys, true);
    // Ctrl+W itself: the desktop's Close keys are Ctrl+F4 alone on some desktops.
    for (const QKeySequence& keys : {QKeySequence(Qt::Key_Escape), QKeySequence(Qt::CTRL | Qt::Key_W)})
        closeBy(window, keys);
}

void installCloseRule(QCoreApplication& application) {
    const QString name = QStringLiteral("close-rule");
    if (application.findChild<QObject*>(name, Qt::FindDirectChildrenOnly)) return;
    auto* rule = new CloseRule(&application);
    rule->setObjectName(name);
    application.installEventFilter(rule);
    guardPopupEscape();
}

}  // namespace kelvane
