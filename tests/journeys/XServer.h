// A real X server for a journey: Xvfb on a display number it picks itself (so journeys run side
// by side), optionally with the openbox window manager, both ended with the object. Clicks go
// through it as a user's do (XTest), to whatever window is on top at that point of the screen.
#pragma once

#include <QPoint>
#include <QString>

#include <filesystem>
#include <string>

#include <sys/types.h>

class QWidget;

namespace kelvane::journeys {

class XServer {
public:
    //! Starts the server (and the window manager) and points DISPLAY at it; `log` receives
    //! what they print. Check `started()`; `problem()` says why not. `screen` is its size
    //! ("1600x1000"), a small one for what must fit a small screen.
    XServer(bool windowManager, const std::filesystem::path& log, const std::string& screen = "1600x1000");
    ~XServer();
    XServer(const XServer&) = delete;
    XServer& operator=(const XServer&) = delete;

    bool started() const { return display_ >= 0 && problem_.empty(); }
    const std::string& problem() const { return problem_; }
    bool windowManager() const { return windowManager_; }

    //! What a click at `global` (screen pixels) reaches: empty when it is `widget`'s window,
    //! else what lies on top there, named (or that the point is off the screen).
    static std::string inTheWay(QWidget* widget, QPoint global);
    //! Moves the pointer to `global` and presses and releases `button` (1 left, 3 right) there.
    static void click(QPoint global, int button);
    static void moveTo(QPoint global);
    //! Presses and releases the key of `keysym` ("Escape", "Return") where the keyboard is now.
    static void press(const char* keysym);
    //! Moves the pointer to `global` and clicks the left button twice there, the second click
    //! a short while after the first, as a person's double click comes.
    static void doubleClick(QPoint global);
    //! Presses (`down`) or releases `button` where the pointer is now: one half of a click, as
    //! a drag begins and ends.
    static void button(int button, bool down);
    //! The X windows of the screen from the top down that are mapped, with their names, for
    //! a failure's message.
    static std::string stacking();
    //! Where the X server has put `window`'s top-left corner now (the program learns of a move
    //! by the window manager a little later).
    static QPoint origin(QWidget* window);
    //! Whether `window` (a top-level widget) is the topmost mapped window of the screen.
    static bool onTop(QWidget* window);

private:
    bool windowManager_;
    int display_ = -1;
    pid_t server_ = 0;
    pid_t manager_ = 0;
    std::string problem_;
};

}  // namespace kelvane::journeys
