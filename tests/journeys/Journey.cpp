#include "tests/journeys/Journey.h"

// Clicks go through the window system, as a user's do: to whatever is on top at that point of
// the window, and not past a modal window.
#define QTEST_QPA_MOUSE_HANDLING

#include "Kelvane/shell/ui/ProgramParts.h"
#include "Kelvane/shelllib/CrashReporter.h"
#include "Kelvane/window/ui/GuiShell.h"
#include "Kelvane/window/ui/MainWindow.h"
#include "KelvaneCore/services/Executors.h"
#include "KelvaneCore/services/SettingsKeys.h"
#include "KelvaneCore/services/SettingsStore.h"
#include "tests/support/TestChild.h"

#include <QAbstractButton>
#include <QAbstractItemView>
#include <QApplication>
#include <QCheckBox>
#include <QRadioButton>
#include <QDialog>
#include <QElapsedTimer>
#include <QLabel>
#include <QMenu>
#include <QPointer>
#include <QScreen>
#include <QScrollArea>
#include <QTest>
#include <QTimer>
#include <QWindow>

#include <gtest/gtest.h>

#include <chrono>
#include <csignal>
#include <cstdio>
#include <algorithm>
#include <cstdlib>
#include <thread>
#include <utility>

#include <spawn.h>
#include <sys/wait.h>
#include <unistd.h>

namespace kelvane::journeys {

namespace {

// On screen, or in a scrolling area that a user scrolls to it.
bool showing(const QWidget* widget) {
    if (!widget || !widget->isVisible()) return false;
    if (!widget->visibleRegion().isEmpty()) return true;
    // A container its children cover wholly shows through them.
    for (const QWidget* child : widget->findChildren<QWidget*>(Qt::FindDirectChildrenOnly))
        if (child->isVisible() && !child->isWindow() && showing(child)) return true;
    for (const QWidget* up = widget->parentWidget(); up; up = up->parentWidget())
        if (qobject_cast<const QScrollArea*>(up)) return widget->width() > 0 && widget->height() > 0;
    return false;
}

// Every visible widget of the program's windows, windows first.
std::vector<QWidget*> visibleWidgets() {
    std::vector<QWidget*> out;
    for (auto* window : QApplication::topLevelWidgets()) {
        if (!window->isVisible()) continue;
        out.push_back(window);
        for (auto* child : window->findChildren<QWidget*>())
            if (child->isVisible()) out.push_back(child);
    }
    return out;
}

// "Class name < parent < …" of a widget, for saying what is in the way.
std::string ancestry(QWidget* widget) {
    std::string out;
    for (int depth = 0; widget && depth < 6; widget = widget->parentWidget(), ++depth) {
        if (!out.empty()) out += " < ";
        out += std::string(widget->metaObject()->className()) + "#" + widget->objectName().toStdString();
    }
    return out;
}

}  // namespace

QString shownText(QWidget* widget) {
    QString text;
    if (auto* button = qobject_cast<QAbstractButton*>(widget))
        text = button->text();
    else if (auto* label = qobject_cast<QLabel*>(widget))
        text = label->text();
    text.replace(QStringLiteral("&&"), QStringLiteral("\x01"));
    text.remove(u'&');
    text.replace(QStringLiteral("\x01"), QStringLiteral("&"));
    return text.trimmed();
}

namespace {
// Under a memory checker every step takes many times as long.
int patient(int milliseconds) {
    static const int factor = [] {
        const char* text = std::getenv("KELVANE_JOURNEY_PATIENCE");
        return text ? std::max(1, std::atoi(text)) : 1;
    }();
    return milliseconds * factor;
}
}  // namespace

Journey::Journey(std::string name) : name_(std::move(name)) {
    prepareStart();
}

void Journey::prepareStart() {
    // Copies run side by side (to find faults that only load shows) each take their own folder.
    const char* elsewhere = std::getenv("KELVANE_JOURNEY_PICTURES");
    pictures_ = std::filesystem::path(elsewhere && *elsewhere ? elsewhere : KELVANE_JOURNEY_PICTURES) / name_;
    // A copy that shares the folder writes into it while this one empties it: a file gone
    // meanwhile is no failure of the journey, what is left is that copy's.
    std::error_code ec;
    std::filesystem::remove_all(pictures_, ec);
    std::filesystem::create_directories(pictures_, ec);
    // No model is downloaded: the model hub is a loopback port where nothing listens.
    setenv("HF_ENDPOINT", "http://127.0.0.1:9", 1);
    setenv("QT_QPA_PLATFORM", "offscreen", 1);
    // The journeys read what the windows say in English, whatever the machine's language.
    setenv("LANGUAGE", "en", 1);
    setenv("LC_ALL", "C.UTF-8", 1);
    program::installHooks();
    // What a journey reports shows as it happens, also when a step hangs.
    std::setvbuf(stdout, nullptr, _IOLBF, 0);
}

Journey::~Journey() = default;

void Journey::onXServer(bool windowManager, const std::string& screen) {
    x_ = std::make_unique<XServer>(windowManager, pictures_ / (windowManager ? "x-server.log" : "x-server-alone.log"),
                                   screen);
    if (!x_->started()) {
        ADD_FAILURE() << x_->problem();
        return;
    }
    setenv("QT_QPA_PLATFORM", "xcb", 1);
}

bool Journey::press(QWidget* widget, QPoint at, Qt::MouseButton button) {
    if (!x_) {
        QTest::mouseClick(widget, button, Qt::NoModifier, at);
        return true;
    }
    // A user waits a moment for a window that is still being mapped or placed, and aims where
    // it is now: the program learns late where the window manager put its window.
    // The waits run the program: a widget it draws anew meanwhile is gone, and nothing is
    // clicked, which the caller is told.
    QPointer<QWidget> target(widget);
    QPointer<QWidget> window = widget->window();
    waitFor(
        [window] {
            return !window ||
                   XServer::origin(window) == window->mapToGlobal(QPoint(0, 0)) * window->devicePixelRatioF();
        },
        2000);
    if (!target) return false;
    std::string inTheWay;
    waitFor(
        [&] {
            return !target ||
                   (inTheWay = XServer::inTheWay(widget, widget->mapToGlobal(at) * widget->devicePixelRatioF()))
                       .empty();
        },
        2000);
    if (!target) return false;
    if (!inTheWay.empty()) {
        ADD_FAILURE() << widget->objectName().toStdString() << " (in " << widget->window()->objectName().toStdString()
                      << ") cannot be clicked: " << inTheWay << "; the screen from the top:" << XServer::stacking();
        return true;
    }
    XServer::click(widget->mapToGlobal(at) * widget->devicePixelRatioF(), button == Qt::RightButton ? 3 : 1);
    settle(60);
    return true;
}

void Journey::skipFirstRun() {
    auto& settings = SettingsStore::standard();
    settings.set(SettingsKeys::hasCompletedOnboarding, true);
    settings.set(CrashReporter::askedKey, true);
    settings.set(SettingsKeys::crashReportsEnabled, false);
    settings.set(SettingsKeys::provider, std::string("lmstudio"));
    settings.set(SettingsKeys::lmstudioURL, model_.origin());
    settings.set(SettingsKeys::lmstudioModel, std::string(StandInModelServer::modelName));
}

int Journey::run(const std::function<void()>& steps) {
    if (!program::prepare()) {
        ADD_FAILURE() << "the program did not prepare its start";
        return 1;
    }
    std::vector<std::string> arguments{"kelvane"};
    static std::vector<std::string> launchArguments;
    launchArguments = arguments;
    int argc = 1;
    static char programName[] = "kelvane";
    static char* argv[] = {programName, nullptr};
    program::WindowRun run;
    run.opened = [this](GuiShell&) {
        for (auto& arrange : atStart_) arrange();
        atStart_.clear();
    };
    run.launched = [this, steps](GuiShell&, AppDelegate&) {
        // A step that waits for ever on a window nobody answers fails the journey instead of
        // hanging it: past the deadline every dialog and menu is turned down, once a second.
        const char* limit = std::getenv("KELVANE_JOURNEY_SECONDS");
        const qint64 deadline = patient(1000 * (limit ? std::atoi(limit) : 150));
        auto* watchdog = new QTimer(qApp);
        auto started = std::make_shared<QElapsedTimer>();
        started->start();
        auto reported = std::make_shared<bool>(false);
        QObject::connect(watchdog, &QTimer::timeout, watchdog, [this, started, deadline, reported] {
            if (started->elapsed() < deadline) return;
            if (!std::exchange(*reported, true)) {
                ADD_FAILURE() << "the journey is stuck; what was open:";
                picture("stuck");
            }
            if (auto* popup = QApplication::activePopupWidget()) popup->close();
            for (auto* window : QApplication::topLevelWidgets())
                if (auto* dialog = qobject_cast<QDialog*>(window); dialog && dialog->isVisible()) {
                    std::fprintf(stderr, "  turned down: %s\n", qPrintable(dialog->objectName()));
                    dialog->reject();
                }
        });
        watchdog->start(1000);
        steps();
        watchdog->stop();
        // Whatever the steps left open, the loop ends here: no held quit, which ends the process.
        for (auto* window : QApplication::topLevelWidgets())
            if (auto* dialog = qobject_cast<QDialog*>(window); dialog && dialog->isVisible()) dialog->reject();
        QApplication::quit();
    };
    return program::runWindow(argc, argv, launchArguments, std::move(run));
}

bool Journey::waitFor(const std::function<bool()>& condition, int milliseconds) {
    milliseconds = patient(milliseconds);
    QElapsedTimer timer;
    timer.start();
    while (!condition()) {
        if (timer.elapsed() > milliseconds) return false;
        MainExecutor::shared().drain();
        QApplication::processEvents(QEventLoop::AllEvents, 20);
        QTest::qWait(10);
    }
    return true;
}

void Journey::settle(int milliseconds) {
    QElapsedTimer timer;
    timer.start();
    while (timer.elapsed() < milliseconds) {
        QApplication::processEvents(QEventLoop::AllEvents, 20);
        QTest::qWait(10);
    }
}

QWidget* Journey::visible(const QString& name) const {
    for (auto* widget : visibleWidgets())
        if (widget->objectName() == name && showing(widget)) return widget;
    return nullptr;
}

QWidget* Journey::find(const QString& name, int milliseconds) {
    QWidget* found = nullptr;
    waitFor([&] { return (found = visible(name)) != nullptr; }, milliseconds);
    if (!found) {
        ADD_FAILURE() << "nothing named " << name.toStdString() << " is on screen";
        // What was there instead, for whoever reads the failure later.
        picture("no-" + name.toStdString());
    }
    return found;
}

namespace {

// Whether a row of `model` below `parent` shows `text`.
bool modelShows(const QAbstractItemModel& model, const QModelIndex& parent, const QString& text, int depth) {
    const int rows = std::min(model.rowCount(parent), 2000);
    const int columns = std::min(model.columnCount(parent), 40);
    for (int row = 0; row < rows; ++row) {
        for (int column = 0; column < columns; ++column) {
            const QModelIndex index = model.index(row, column, parent);
            if (index.data(Qt::DisplayRole).toString() == text) return true;
        }
        if (depth < 4 && modelShows(model, model.index(row, 0, parent), text, depth + 1)) return true;
    }
    return false;
}

}  // namespace

QWidget* Journey::findText(const QString& text, int milliseconds) {
    QWidget* found = nullptr;
    waitFor(
        [&] {
            for (auto* widget : visibleWidgets()) {
                if ((qobject_cast<QAbstractButton*>(widget) || qobject_cast<QLabel*>(widget)) && showing(widget) &&
                    shownText(widget) == text)
                    return (found = widget) != nullptr;
                // Rows a list or table draws itself.
                if (auto* view = qobject_cast<QAbstractItemView*>(widget);
                    view && showing(view) && view->model() && modelShows(*view->model(), view->rootIndex(), text, 0))
                    return (found = view) != nullptr;
            }
            return false;
        },
        milliseconds);
    if (!found) ADD_FAILURE() << "nothing shows \"" << text.toStdString() << "\"";
    return found;
}

MainWindow* Journey::mainWindow() const {
    auto* windows = program::windows();
    if (!windows) return nullptr;
    for (auto* window : windows->mainWindows())
        if (window->isVisible()) return window;
    return nullptr;
}

void Journey::click(QWidget* widget) {
    if (!widget) {
        ADD_FAILURE() << "nothing to click";
        return;
    }
    // The program may rebuild what was found (an answer that finished, say): a user then
    // clicks what is there now, found again by its name.
    const QString name = widget->objectName();
    if (clickOnce(widget) || name.isEmpty()) return;
    if (QWidget* again = find(name, 5000); again && clickOnce(again)) return;
    ADD_FAILURE() << name.toStdString() << " went away before the click, twice";
}

bool Journey::clickOnce(QWidget* widget) {
    EXPECT_TRUE(widget->isEnabled()) << widget->objectName().toStdString() << " is disabled";
    QPointer<QWidget> alive(widget);
    // A user scrolls to what is below the fold before clicking it.
    std::vector<QPointer<QScrollArea>> areas;
    for (QWidget* up = widget->parentWidget(); up; up = up->parentWidget())
        if (auto* area = qobject_cast<QScrollArea*>(up)) areas.emplace_back(area);
    for (auto& area : areas) {
        if (!alive || !area) break;
        area->ensureWidgetVisible(widget);
        settle(30);
    }
    // What is still growing above it (a card fading in, an image read late) can push it out of
    // the window again: a user waits until it is in sight.
    for (int round = 0; round < 40 && alive; ++round) {
        if (widget->window()->rect().contains(widget->mapTo(widget->window(), widget->rect().center()))) break;
        settle(50);
        for (auto& area : areas)
            if (alive && area) area->ensureWidgetVisible(widget);
    }
    if (!alive) return false;
    QWidget* window = widget->window();
    // A completion list still open under a field takes the first click to close itself.
    if (QWidget* popup = QApplication::activePopupWidget(); popup && popup != window) {
        popup->close();
        settle(30);
        if (!alive) return false;
    }
    // A tick box or a choice is clicked on its box, which sits at its left whatever its width.
    const bool boxed = qobject_cast<QCheckBox*>(widget) || qobject_cast<QRadioButton*>(widget);
    const QPoint centre =
        boxed ? QPoint(std::min(9, widget->width() / 2), widget->height() / 2) : widget->rect().center();
    // What a user's pointer lands on: the topmost widget at that point of the window.
    if (QWidget* under = window->childAt(widget->mapTo(window, centre));
        under && under != widget && !widget->isAncestorOf(under))
        ADD_FAILURE() << widget->objectName().toStdString() << " is covered by " << ancestry(under);
    // Nothing modal elsewhere takes the click.
    if (QWindow* modal = QGuiApplication::modalWindow(); modal && modal != window->windowHandle()) {
        const QWidget* holder = nullptr;
        for (auto* top : QApplication::topLevelWidgets())
            if (top->windowHandle() == modal) holder = top;
        ADD_FAILURE() << widget->objectName().toStdString() << " is behind the modal window "
                      << (holder ? holder->objectName().toStdString() : std::string("?"));
    }
    // The waits before the click run the program: what it drew anew meanwhile is found again.
    if (!press(widget, centre, Qt::LeftButton)) return false;
    if (alive) settle(30);
    return true;
}

void Journey::clickAt(QWidget* widget, QPoint at) {
    if (!widget) {
        ADD_FAILURE() << "nothing to click";
        return;
    }
    press(widget, at, Qt::LeftButton);
    settle(30);
}

namespace {

// Keys go to the window, which hands them to its focus widget and its shortcuts.
QWindow* keyWindow(QWidget* widget) {
    QWidget* window = widget->window();
    return window->windowHandle();
}

}  // namespace

void Journey::type(QWidget* widget, const QString& text) {
    if (!widget) {
        ADD_FAILURE() << "nothing to type into";
        return;
    }
    widget->setFocus(Qt::MouseFocusReason);
    QWindow* window = keyWindow(widget);
    for (QChar c : text) {
        if (window && c.unicode() < 0x80)
            QTest::keyClick(window, c.toLatin1());
        else
            QTest::keyClicks(widget, QString(c));
    }
}

void Journey::key(QWidget* widget, int key, Qt::KeyboardModifiers modifiers) {
    if (!widget) {
        ADD_FAILURE() << "nothing to press a key in";
        return;
    }
    if (QWindow* window = keyWindow(widget)) {
        // Keys go to the window in front, the one the user just looked at or clicked.
        QPointer<QWidget> alive(widget);
        const QString name = widget->objectName();
        if (!widget->window()->isActiveWindow()) {
            widget->window()->activateWindow();
            waitFor([alive] { return !alive || alive->window()->isActiveWindow(); }, 1000);
        }
        // The program may rebuild what the key was meant for meanwhile.
        if (!alive) {
            ADD_FAILURE() << name.toStdString() << " went away before the key reached it";
            return;
        }
        if (widget != widget->window()) widget->setFocus(Qt::OtherFocusReason);
        QTest::keyClick(window, static_cast<Qt::Key>(key), modifiers);
    } else {
        QTest::keyClick(widget, static_cast<Qt::Key>(key), modifiers);
    }
}

void Journey::whenShown(const QString& name, std::function<void(QWidget*)> act, int milliseconds) {
    if (!qApp) {
        atStart_.push_back([this, name, act = std::move(act), milliseconds] { whenShown(name, act, milliseconds); });
        return;
    }
    milliseconds = patient(milliseconds);
    auto* timer = new QTimer(qApp);
    auto started = std::make_shared<QElapsedTimer>();
    started->start();
    QObject::connect(timer, &QTimer::timeout, timer, [this, timer, name, act = std::move(act), started, milliseconds] {
        QWidget* shown = visible(name);
        if (!shown) {
            if (started->elapsed() > milliseconds) {
                timer->deleteLater();
                ADD_FAILURE() << "no window named " << name.toStdString() << " showed";
            }
            return;
        }
        timer->stop();
        timer->deleteLater();
        act(shown);
    });
    timer->start(25);
}

bool Journey::chooseOnce(QWidget* button, const QString& entry, int milliseconds) {
    auto done = std::make_shared<bool>(false);
    auto* timer = new QTimer(qApp);
    auto started = std::make_shared<QElapsedTimer>();
    started->start();
    QObject::connect(timer, &QTimer::timeout, timer, [this, timer, entry, started, done, milliseconds] {
        for (auto* window : QApplication::topLevelWidgets()) {
            auto* menu = qobject_cast<QMenu*>(window);
            if (!menu || !menu->isVisible()) continue;
            for (auto* action : menu->actions()) {
                if (action->objectName() != entry && action->text().remove(u'&') != entry) continue;
                timer->stop();
                timer->deleteLater();
                const QPoint at = menu->actionGeometry(action).center();
                // Moving the pointer runs the program, which may draw the menu anew: a menu gone
                // is not clicked, and the choice is tried again.
                QPointer<QMenu> shown(menu);
                if (x_)
                    XServer::moveTo(menu->mapToGlobal(at));
                else
                    QTest::mouseMove(menu, at);
                if (!shown) return;
                *done = true;
                press(menu, at, Qt::LeftButton);
                return;
            }
        }
        if (started->elapsed() > milliseconds) {
            timer->stop();
            timer->deleteLater();
            if (auto* popup = QApplication::activePopupWidget()) popup->close();
        }
    });
    QPointer<QTimer> running(timer);
    timer->start(25);
    click(button);
    waitFor([done, running] { return *done || !running; }, milliseconds + 2000);
    return *done;
}

void Journey::choose(const QString& button, const QString& entry) {
    // A button greyed out while earlier work finishes is waited for, as a user would wait.
    waitFor(
        [&] {
            QWidget* shown = visible(button);
            return shown && shown->isEnabled();
        },
        15000);
    // A button rebuilt just as it was clicked gets a second click, as a user would give it.
    for (int attempt = 0; attempt < 3; ++attempt)
        if (chooseOnce(find(button), entry, 3000)) return;
    std::string open;
    for (auto* window : QApplication::topLevelWidgets())
        if (window->isVisible())
            open += " " + std::string(window->metaObject()->className()) + "#" + window->objectName().toStdString();
    ADD_FAILURE() << button.toStdString() << " opens no menu offering " << entry.toStdString() << "; open:" << open;
}

void Journey::picture(const std::string& step) {
    settle(50);
    char number[8];
    std::snprintf(number, sizeof number, "%02d-", ++step_);
    std::string file = step;
    for (char& c : file)
        if (c == '/' || c == ' ') c = '-';
    const auto base = pictures_ / (number + file);
    if (auto* window = mainWindow()) window->grab().save(QString::fromStdString(base.string() + ".png"));
    // On a real X server the whole screen too: which window is above which.
    if (x_)
        if (QScreen* screen = QGuiApplication::primaryScreen())
            screen->grabWindow(0).save(QString::fromStdString(base.string() + "-screen.png"));
    int other = 0;
    for (auto* window : QApplication::topLevelWidgets()) {
        if (!window->isVisible() || window == mainWindow() || qobject_cast<QMenu*>(window)) continue;
        const Qt::WindowType type = window->windowType();
        if (type != Qt::Window && type != Qt::Dialog && type != Qt::Sheet) continue;
        const QString name = window->objectName().isEmpty() ? QString::number(++other) : window->objectName();
        window->grab().save(QString::fromStdString(base.string() + "-") + name + ".png");
    }
}

// ---- The pointer, the window's close button and starting again ----

Journey::Journey(std::string name, std::filesystem::path home) : name_(std::move(name)), laterHome_(std::move(home)) {
    // Before anything of the program reads where its data is.
    setenv("KELVANE_HOME", laterHome_.c_str(), 1);
    prepareStart();
}

void Journey::hover(QWidget* target) {
    if (!target) {
        ADD_FAILURE() << "nothing to point at";
        return;
    }
    // The window may build the widget anew while the pointer travels: then there is nothing
    // left to point at, and the caller finds the new one.
    const QPointer<QWidget> widget = target;
    if (x_) {
        XServer::moveTo(widget->window()->mapToGlobal(QPoint(1, 1)));
        settle(30);
        if (!widget) return;
        XServer::moveTo(widget->mapToGlobal(widget->rect().center()));
        settle(50);
        return;
    }
    // The pointer comes from elsewhere in the window: the widget under it is told it entered.
    QTest::mouseMove(widget->window(), QPoint(1, 1));
    if (widget) QTest::mouseMove(widget, widget->rect().center());
    settle(50);
}

void Journey::pointAt(QWidget* widget, QPoint at) {
    if (!widget) {
        ADD_FAILURE() << "nothing to point at";
        return;
    }
    if (x_)
        XServer::moveTo(widget->mapToGlobal(at));
    else
        QTest::mouseMove(widget, at);
    settle(50);
}

void Journey::closeWindow(QWidget* window) {
    if (!window || !window->windowHandle()) {
        ADD_FAILURE() << "no window to close";
        return;
    }
    // The platform window's close is the request a window manager sends for its close button.
    window->windowHandle()->close();
}

int runAgain(const std::string& test, const std::vector<std::pair<std::string, std::string>>& environment,
             int seconds) {
    std::vector<std::string> variables = kelvane::testing::childTestEnvironment(environment);
    std::vector<char*> envp;
    for (auto& variable : variables) envp.push_back(variable.data());
    envp.push_back(nullptr);
    std::string program = std::filesystem::read_symlink("/proc/self/exe").string();
    std::string filter = "--gtest_filter=" + test;
    char* argv[] = {program.data(), filter.data(), nullptr};
    pid_t child = 0;
    if (posix_spawn(&child, program.c_str(), nullptr, nullptr, argv, envp.data()) != 0) return -1;
    QElapsedTimer timer;
    timer.start();
    int status = 0;
    while (waitpid(child, &status, WNOHANG) == 0) {
        if (timer.elapsed() > 1000LL * seconds) {
            kill(child, SIGKILL);
            waitpid(child, &status, 0);
            return -1;
        }
        std::this_thread::sleep_for(std::chrono::milliseconds(20));
    }
    // Ended by a signal (a crash, say): the shell's number for it.
    return WIFEXITED(status) ? WEXITSTATUS(status) : WIFSIGNALED(status) ? 128 + WTERMSIG(status) : -1;
}

}  // namespace kelvane::journeys

// ---- Right clicks and open menus ----
namespace kelvane::journeys {

namespace {

QMenu* openMenu() {
    if (auto* menu = qobject_cast<QMenu*>(QApplication::activePopupWidget())) return menu;
    for (auto* window : QApplication::topLevelWidgets())
        if (auto* menu = qobject_cast<QMenu*>(window); menu && menu->isVisible()) return menu;
    return nullptr;
}

}  // namespace

void Journey::rightClickAt(QWidget* widget, QPoint at) {
    if (!widget) {
        ADD_FAILURE() << "nothing to right-click";
        return;
    }
    press(widget, at, Qt::RightButton);
    settle(30);
}

bool Journey::chooseInOpenMenu(const QString& entry, int milliseconds) {
    QMenu* menu = nullptr;
    if (!waitFor([&] { return (menu = openMenu()) != nullptr; }, milliseconds)) return false;
    for (auto* action : menu->actions()) {
        if (action->objectName() != entry && action->text().remove(u'&') != entry) continue;
        if (!action->isEnabled()) return false;
        const QPoint at = menu->actionGeometry(action).center();
        if (x_)
            XServer::moveTo(menu->mapToGlobal(at));
        else
            QTest::mouseMove(menu, at);
        press(menu, at, Qt::LeftButton);
        settle(30);
        return true;
    }
    return false;
}

QStringList Journey::openMenuEntries(int milliseconds) {
    QMenu* menu = nullptr;
    QStringList out;
    if (!waitFor([&] { return (menu = openMenu()) != nullptr; }, milliseconds)) return out;
    for (auto* action : menu->actions())
        if (!action->isSeparator()) out << action->text().remove(u'&');
    return out;
}

}  // namespace kelvane::journeys
