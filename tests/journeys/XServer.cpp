/*
 * Runs Xvfb and, when asked, openbox as child processes, then acts on that server and questions it
 * over an Xlib connection of its own. The constructor learns the display number through a pipe and
 * puts it in DISPLAY; connection() reads DISPLAY at each use, which is what ties the static
 * methods to the running server. Windows are compared by their top-level ancestor, since a window
 * manager wraps a client window in a frame. click() and doubleClick() share the time and place of
 * the last click.
 */
#include "tests/journeys/XServer.h"

#include <QApplication>
#include <QElapsedTimer>
#include <QGuiApplication>
#include <QStyleHints>
#include <QWidget>
#include <QWindow>

#include <chrono>
#include <cstdlib>
#include <cstring>
#include <thread>
#include <vector>

#include <fcntl.h>
#include <poll.h>
#include <signal.h>
#include <sys/prctl.h>
#include <sys/wait.h>
#include <unistd.h>

// Last: Xlib's macros (None, Bool, KeyPress…) clash with Qt's names.
#include <X11/Xlib.h>
#include <X11/Xutil.h>
#include <X11/extensions/XTest.h>

namespace kelvane::journeys {

namespace {

// A window that went away between two questions is no reason to end the test program.
int ignoreErrors(::Display*, XErrorEvent*) {
    // Xlib's default handler prints the error and ends the process; the value returned here is
    // ignored.
    return 0;
}

// Our own connection to the server DISPLAY names, opened again when it names another one.
struct Connection {
    ::Display* display = nullptr;
    std::string opened;
};
Connection& current() {
    static Connection state;
    return state;
}

::Display* connection() {
    auto& state = current();
    const char* name = std::getenv("DISPLAY");
    const std::string wanted = name ? name : "";
    // A failed attempt leaves display null, so the next call tries again even under the same name.
    if (state.display && state.opened == wanted) return state.display;
    // When DISPLAY goes from :5 to :7, the handle to :5 is closed first. An empty name leaves no
    // handle, so callers must test for null.
    if (state.display) XCloseDisplay(state.display);
    state.display = wanted.empty() ? nullptr : XOpenDisplay(wanted.c_str());
    state.opened = wanted;
    // The handler holds for every Xlib connection of the process, not just this one.
    XSetErrorHandler(ignoreErrors);
    return state.display;
}

// Before the server it goes to ends.
void closeConnection() {
    // Xlib ends the process when a connection breaks, and ignoreErrors does not catch that. With
    // the handle null, the next connection() opens anew.
    auto& state = current();
    if (state.display) XCloseDisplay(state.display);
    state.display = nullptr;
    state.opened.clear();
}

// Forks and runs arguments[0], found through PATH, with log as its output. The caller gets the
// pid, or -1 when fork fails, which stop() passes over. A command that cannot be run shows only as
// a child that exits.
pid_t spawn(const std::vector<std::string>& arguments, int log, int keep) {
    std::vector<char*> argv;
    for (const auto& argument : arguments) argv.push_back(const_cast<char*>(argument.c_str()));
    argv.push_back(nullptr);
    const pid_t child = fork();
    if (child != 0) return child;
    // Ends with the test program, also when it crashes.
    prctl(PR_SET_PDEATHSIG, SIGTERM);
    if (log >= 0) {
        dup2(log, 1);
        dup2(log, 2);
    }
    const int devnull = open("/dev/null", O_RDONLY);
    if (devnull >= 0) dup2(devnull, 0);
    // Drops what the child inherited from the test program. keep is the pipe end Xvfb writes to;
    // -1 matches no descriptor, so everything from 3 to 1023 is closed.
    for (int fd = 3; fd < 1024; ++fd)
        if (fd != keep) close(fd);
    execvp(argv[0], argv.data());
    // Reached only when execvp fails; _exit skips the exit handlers and the buffered output copied
    // from the test program.
    _exit(127);
}

// Asks with SIGTERM, polls 100 times 20 ms apart (about 2 s), then forces the end with SIGKILL.
// Both ways reap the process and set child to 0, so a second call returns at once. The first test
// matters: kill() with 0 would signal this program's own process group, and with -1 every process
// it may reach.
void stop(pid_t& child) {
    if (child <= 0) return;
    kill(child, SIGTERM);
    for (int round = 0; round < 100; ++round) {
        if (waitpid(child, nullptr, WNOHANG) == child) {
            child = 0;
            return;
        }
        std::this_thread::sleep_for(std::chrono::milliseconds(20));
    }
    kill(child, SIGKILL);
    waitpid(child, nullptr, 0);
    child = 0;
}

// The child of the root window that holds `window` (the window manager's frame, or itself).
::Window topLevelOf(::Display* display, ::Window window) {
    ::Window root = 0, parent = 0, *children = nullptr;
    unsigned count = 0;
    // Climbs parent by parent: from a client inside a frame the steps are client, frame, root, and
    // the frame is returned. A window that is gone fails the query and gives 0.
    while (window) {
        if (!XQueryTree(display, window, &root, &parent, &children, &count)) return 0;
        if (children) XFree(children);
        if (parent == root || !parent) return window;
        window = parent;
    }
    return 0;
}

// The title of `window` or of the client window inside a frame.
std::string titleOf(::Display* display, ::Window window, int depth = 0) {
    char* name = nullptr;
    if (XFetchName(display, window, &name) && name) {
        std::string out(name);
        XFree(name);
        if (!out.empty()) return out;
    }
    // The window itself is depth 0, so the search reaches its grandchildren and takes the first
    // title that is not empty.
    if (depth >= 2) return {};
    ::Window root = 0, parent = 0, *children = nullptr;
    unsigned count = 0;
    std::string out;
    if (XQueryTree(display, window, &root, &parent, &children, &count)) {
        for (unsigned i = 0; i < count && out.empty(); ++i) out = titleOf(display, children[i], depth + 1);
        if (children) XFree(children);
    }
    return out;
}

// Which of the program's windows `top` holds, by class, object name and title.
std::string describe(::Display* display, ::Window top) {
    for (QWidget* window : QApplication::topLevelWidgets()) {
        // winId() would create a native window for a widget that has none, hence the test for
        // windowHandle().
        if (!window->isVisible() || !window->windowHandle()) continue;
        if (topLevelOf(display, static_cast<::Window>(window->winId())) == top)
            return std::string(window->metaObject()->className()) + "#" + window->objectName().toStdString() + " \"" +
                   window->windowTitle().toStdString() + "\"";
    }
    const std::string title = titleOf(display, top);
    return "another program's window" + (title.empty() ? std::string() : " \"" + title + "\"");
}

// The mapped top-level windows of the screen, from the top down.
std::vector<::Window> fromTheTop(::Display* display) {
    std::vector<::Window> out;
    ::Window root = 0, parent = 0, *children = nullptr;
    unsigned count = 0;
    if (!XQueryTree(display, DefaultRootWindow(display), &root, &parent, &children, &count)) return out;
    // XQueryTree lists siblings bottom first, so the index runs down: a count of 3 visits 2, 1, 0,
    // and a count of 0 visits nothing.
    for (unsigned i = count; i-- > 0;) {
        XWindowAttributes attributes;
        if (!XGetWindowAttributes(display, children[i], &attributes)) continue;
        if (attributes.map_state != IsViewable || attributes.c_class == InputOnly) continue;
        out.push_back(children[i]);
    }
    if (children) XFree(children);
    return out;
}

// The position is relative to the parent, so this fits children of the root only. The width leaves
// out the border: x 100, width 200 and border 1 cover 100 to 301.
bool contains(::Display* display, ::Window window, QPoint at) {
    XWindowAttributes attributes;
    if (!XGetWindowAttributes(display, window, &attributes)) return false;
    const int border = attributes.border_width;
    return at.x() >= attributes.x && at.y() >= attributes.y && at.x() < attributes.x + attributes.width + 2 * border &&
           at.y() < attributes.y + attributes.height + 2 * border;
}

}  // namespace

XServer::XServer(bool windowManager, const std::filesystem::path& log, const std::string& screen)
    : windowManager_(windowManager) {
    const int logFile = open(log.c_str(), O_WRONLY | O_CREAT | O_TRUNC | O_CLOEXEC, 0644);
    int pipeEnds[2];
    if (pipe(pipeEnds) != 0) {
        problem_ = "no pipe for the X server's display number";
        return;
    }
    // The server picks a free display number and writes it to the pipe.
    server_ = spawn({"Xvfb", "-displayfd", std::to_string(pipeEnds[1]), "-screen", "0", screen + "x24", "-nolisten",
                     "tcp", "-noreset"},
                    logFile, pipeEnds[1]);
    // With this copy of the write end closed, read() returns 0 as soon as the server dies, instead
    // of the loop running out its 20 s.
    close(pipeEnds[1]);
    std::string number;
    pollfd reading{pipeEnds[0], POLLIN, 0};
    QElapsedTimer timer;
    timer.start();
    // The number may come in pieces; only the newline tells that it is complete.
    while (timer.elapsed() < 20000 && number.find('\n') == std::string::npos) {
        if (poll(&reading, 1, 200) <= 0) continue;
        char buffer[16];
        const ssize_t got = read(pipeEnds[0], buffer, sizeof buffer);
        if (got <= 0) break;
        number.append(buffer, static_cast<std::size_t>(got));
    }
    close(pipeEnds[0]);
    if (number.empty() || number.find('\n') == std::string::npos) {
        problem_ = "Xvfb did not start (is it installed? scripts/setup installs it); see " + log.string();
        if (logFile >= 0) close(logFile);
        return;
    }
    display_ = std::atoi(number.c_str());
    // Has to come before openbox is spawned, which inherits DISPLAY, and before connection(),
    // which reads it.
    setenv("DISPLAY", (":" + std::to_string(display_)).c_str(), 1);
    if (windowManager_) {
        manager_ = spawn({"openbox", "--sm-disable"}, logFile, -1);
        // The manager is ready once it announces itself on the root window.
        ::Display* display = connection();
        const Atom check = display ? XInternAtom(display, "_NET_SUPPORTING_WM_CHECK", False) : 0;
        bool ready = false;
        // The clock starts again, so the manager gets 20 s of its own. Without a connection the
        // loop is skipped and ready stays false.
        for (timer.restart(); display && timer.elapsed() < 20000 && !ready;) {
            Atom type = 0;
            int format = 0;
            unsigned long items = 0, after = 0;
            unsigned char* data = nullptr;
            // The call also succeeds while the property does not exist yet, then with no items, so
            // both tests are needed.
            if (XGetWindowProperty(display, DefaultRootWindow(display), check, 0, 1, False, AnyPropertyType, &type,
                                   &format, &items, &after, &data) == Success &&
                items > 0)
                ready = true;
            if (data) XFree(data);
            if (!ready) std::this_thread::sleep_for(std::chrono::milliseconds(50));
        }
        if (!ready)
            problem_ = "openbox did not start (is it installed? scripts/setup installs it); see " + log.string();
    }
    if (logFile >= 0) close(logFile);
}

XServer::~XServer() {
    closeConnection();
    stop(manager_);
    stop(server_);
    unsetenv("DISPLAY");
}

std::string XServer::inTheWay(QWidget* widget, QPoint global) {
    ::Display* display = connection();
    if (!display) return "no connection to the X server";
    const int width = DisplayWidth(display, DefaultScreen(display));
    const int height = DisplayHeight(display, DefaultScreen(display));
    if (global.x() < 0 || global.y() < 0 || global.x() >= width || global.y() >= height)
        return "the point (" + std::to_string(global.x()) + ", " + std::to_string(global.y()) + ") is off the screen";
    QWidget* window = widget->window();
    const ::Window mine = topLevelOf(display, static_cast<::Window>(window->winId()));
    for (::Window top : fromTheTop(display)) {
        // The first window from the top that holds the point decides; those below it are not
        // looked at.
        if (!contains(display, top, global)) continue;
        if (top == mine) return {};
        return "the window on top there is " + describe(display, top);
    }
    return "no window of the program is there (it is not mapped)";
}

void XServer::moveTo(QPoint global) {
    ::Display* display = connection();
    if (!display) return;
    XTestFakeMotionEvent(display, -1, global.x(), global.y(), 0);
    // Sends the buffered request and waits until the server has handled it.
    XSync(display, False);
}

void XServer::press(const char* keysym) {
    ::Display* display = connection();
    if (!display) return;
    const KeyCode code = XKeysymToKeycode(display, XStringToKeysym(keysym));
    XTestFakeKeyEvent(display, code, True, 0);
    XTestFakeKeyEvent(display, code, False, 0);
    XSync(display, False);
}

// Leaves lastPlace and lastClick alone, so a click() after a drag does not wait on its account.
void XServer::button(int button, bool down) {
    ::Display* display = connection();
    if (!display) return;
    XTestFakeButtonEvent(display, static_cast<unsigned>(button), down ? True : False, 0);
    XSync(display, False);
}

namespace {
// The last click, so that a click at its place comes after the double-click interval.
std::chrono::steady_clock::time_point lastClick;
QPoint lastPlace;
}  // namespace

// Buttons 4 and 5, a wheel notch up or down, take the same path, so notches at one place are
// spaced out as clicks are.
void XServer::click(QPoint global, int button) {
    ::Display* display = connection();
    if (!display) return;
    // Two clicks of a step each, not a double click: a person's second click at the same place
    // comes later than the double-click interval, and XTest's clicks carry the real time.
    const auto apart = std::chrono::milliseconds(QGuiApplication::styleHints()->mouseDoubleClickInterval() + 100);
    const int distance = QGuiApplication::styleHints()->startDragDistance();
    if ((global - lastPlace).manhattanLength() <= distance) {
        const auto since = std::chrono::steady_clock::now() - lastClick;
        if (since < apart) {
            // With an interval of 400 ms, apart is 500; a click 120 ms after the last one waits
            // the other 380. Events are handled meanwhile, so the program's windows keep reacting.
            const auto until = std::chrono::steady_clock::now() + (apart - since);
            while (std::chrono::steady_clock::now() < until) {
                QCoreApplication::processEvents(QEventLoop::AllEvents, 20);
                std::this_thread::sleep_for(std::chrono::milliseconds(10));
            }
        }
    }
    lastPlace = global;
    lastClick = std::chrono::steady_clock::now();
    XTestFakeMotionEvent(display, -1, global.x(), global.y(), 0);
    XTestFakeButtonEvent(display, static_cast<unsigned>(button), True, 0);
    XTestFakeButtonEvent(display, static_cast<unsigned>(button), False, 0);
    XSync(display, False);
}

void XServer::doubleClick(QPoint global) {
    ::Display* display = connection();
    if (!display) return;
    XTestFakeMotionEvent(display, -1, global.x(), global.y(), 0);
    XTestFakeButtonEvent(display, 1, True, 0);
    XTestFakeButtonEvent(display, 1, False, 0);
    XSync(display, False);
    // Four events sent at once at times of the same millisecond were sometimes not all
    // delivered; a person's second click comes some tens of milliseconds later.
    const auto until = std::chrono::steady_clock::now() +
                       std::chrono::milliseconds(QGuiApplication::styleHints()->mouseDoubleClickInterval() / 5);
    while (std::chrono::steady_clock::now() < until) {
        QCoreApplication::processEvents(QEventLoop::AllEvents, 10);
        std::this_thread::sleep_for(std::chrono::milliseconds(5));
    }
    XTestFakeButtonEvent(display, 1, True, 0);
    XTestFakeButtonEvent(display, 1, False, 0);
    XSync(display, False);
    // Recorded so that a click() here soon after waits, and is not joined to this double click.
    lastPlace = global;
    lastClick = std::chrono::steady_clock::now();
}

std::string XServer::stacking() {
    ::Display* display = connection();
    if (!display) return {};
    std::string out;
    for (::Window top : fromTheTop(display)) {
        XWindowAttributes attributes;
        XGetWindowAttributes(display, top, &attributes);
        if (attributes.width <= 1 && attributes.height <= 1) continue;
        out += "\n  " + describe(display, top) + " at " + std::to_string(attributes.x) + "," +
               std::to_string(attributes.y) + " " + std::to_string(attributes.width) + "x" +
               std::to_string(attributes.height);
    }
    return out;
}

QPoint XServer::origin(QWidget* window) {
    ::Display* display = connection();
    if (!display || !window) return {};
    int x = 0, y = 0;
    ::Window child = 0;
    // Translates the corner of the widget's own X window, so a manager's frame and title bar are
    // not counted in.
    XTranslateCoordinates(display, static_cast<::Window>(window->winId()), DefaultRootWindow(display), 0, 0, &x, &y,
                          &child);
    return {x, y};
}

bool XServer::onTop(QWidget* window) {
    ::Display* display = connection();
    if (!display || !window) return false;
    const ::Window mine = topLevelOf(display, static_cast<::Window>(window->winId()));
    for (::Window top : fromTheTop(display)) {
        XWindowAttributes attributes;
        XGetWindowAttributes(display, top, &attributes);
        // Windows of a pixel (the window manager's helpers, Qt's own) cover nothing.
        if (attributes.width <= 1 && attributes.height <= 1) continue;
        return top == mine;
    }
    return false;
}

}  // namespace kelvane::journeys
