// A journey: the real program, started the way `kelvane` starts it on a fresh data folder,
// driven only through what a user can reach (clicks and keys on real widgets, found by their
// object names or visible text), with a picture of the window after each step.
#pragma once

#include "tests/journeys/StandInModelServer.h"
#include "tests/journeys/XServer.h"
#include "tests/support/TempHome.h"

#include <QPoint>
#include <QString>
#include <QStringList>

#include <filesystem>
#include <functional>
#include <memory>
#include <string>
#include <vector>

class QAbstractButton;
class QWidget;

namespace kelvane {
class GuiShell;
class MainWindow;
}  // namespace kelvane

namespace kelvane::journeys {

class Journey {
public:
    //! `name` names the folder of the pictures (build/journeys/<name>).
    explicit Journey(std::string name);
    //! A later start on `home`, the data folder an earlier start left (kept when it ends).
    Journey(std::string name, std::filesystem::path home);
    ~Journey();
    Journey(const Journey&) = delete;
    Journey& operator=(const Journey&) = delete;

    const std::filesystem::path& home() const { return laterHome_.empty() ? home_.path() : laterHome_; }
    StandInModelServer& model() { return model_; }

    //! Runs on a real X server of its own (Xvfb) instead of the offscreen platform, with the
    //! openbox window manager or without one: clicks then go through the window system to
    //! whatever window is on top, and a covered target fails the step naming it. Before `run`.
    //! `screen` is the screen's size, "1600x1000" unless a journey needs a small one.
    void onXServer(bool windowManager = true, const std::string& screen = "1600x1000");
    //! The X server of `onXServer`; none offscreen.
    XServer* xServer() const { return x_.get(); }

    //! The settings of a user who went through the first-run assistant with the stand-in
    //! model server: no assistant, no crash-report question.
    void skipFirstRun();

    //! Starts the program and runs `steps` inside its loop once the launch ran; the loop ends
    //! when they return (a failed ASSERT returns early). Returns the program's exit code.
    int run(const std::function<void()>& steps);

    // ---- Finding what a user sees ----
    //! The first visible widget named `name` in any of the program's windows, waiting up to
    //! `milliseconds` for it; none when it did not appear (a test failure is recorded).
    QWidget* find(const QString& name, int milliseconds = 10000);
    template <class T>
    T* find(const QString& name, int milliseconds = 10000) {
        return dynamic_cast<T*>(find(name, milliseconds));
    }
    //! Whether a visible widget named `name` is there now (no wait, no failure).
    QWidget* visible(const QString& name) const;
    //! The first visible button or label whose text is `text` (mnemonic markers ignored).
    QWidget* findText(const QString& text, int milliseconds = 10000);
    //! Processes events until `condition` holds or `milliseconds` pass.
    static bool waitFor(const std::function<bool()>& condition, int milliseconds = 10000);
    static void settle(int milliseconds = 100);
    MainWindow* mainWindow() const;

    // ---- Acting as a user acts ----
    //! A left click in the middle of `widget` (it must be visible and enabled).
    void click(QWidget* widget);
    void click(const QString& name) { click(find(name)); }
    //! A left click at `at` in `widget` (a row of a list, say).
    void clickAt(QWidget* widget, QPoint at);
    //! Types `text` into `widget` as key presses.
    void type(QWidget* widget, const QString& text);
    void key(QWidget* widget, int key, Qt::KeyboardModifiers modifiers = Qt::NoModifier);
    //! Opens `button`'s menu with a click and clicks its entry named `entry` (an action's
    //! object name) or, failing that, showing `entry` as its text.
    void choose(const QString& button, const QString& entry);
    //! Arranges `act` to run, once, when a window named `name` shows (a modal dialog that
    //! blocks the step that opens it); returns at once. Before `run`: for what the program
    //! asks while it starts.
    void whenShown(const QString& name, std::function<void(QWidget*)> act, int milliseconds = 15000);

    // ---- What the step showed ----
    //! The main window (and every other visible window of the program) as
    //! build/journeys/<name>/NN-<step>.png.
    void picture(const std::string& step);

    // ---- Right clicks and open menus ----
    //! A right click at `at` in `widget`, through the window system (it opens a context menu).
    void rightClickAt(QWidget* widget, QPoint at);
    //! Clicks the entry named `entry` (an action's object name or its text) of the menu that
    //! is open now, waiting up to `milliseconds` for one; whether it was there.
    bool chooseInOpenMenu(const QString& entry, int milliseconds = 3000);
    //! The texts of the entries of the menu that is open now, waiting up to `milliseconds`.
    QStringList openMenuEntries(int milliseconds = 3000);

private:
    bool chooseOnce(QWidget* button, const QString& entry, int milliseconds);
    //! A click of `button` at `at` in `widget`: through the X server when there is one (what is
    //! on top at that point gets it; a covered point fails the step), else delivered to the
    //! widget's window.
    //! False when the widget went away (drawn anew) before the click reached it.
    bool press(QWidget* widget, QPoint at, Qt::MouseButton button);
    //! False when the widget went away before the click could land.
    bool clickOnce(QWidget* widget);
    void prepareStart();

    std::string name_;
    std::vector<std::function<void()>> atStart_;
    kelvane::testing::TempHome home_;
    StandInModelServer model_;
    std::filesystem::path pictures_;
    int step_ = 0;
    std::filesystem::path laterHome_;
    std::unique_ptr<XServer> x_;

public:
    // ---- The pointer, the window's close button and starting again ----
    //! Moves the pointer over the middle of `widget`, as a user does before a click.
    void hover(QWidget* widget);
    //! Moves the pointer to `at` in `widget` (an entry of an open menu, say) and leaves it there.
    void pointAt(QWidget* widget, QPoint at);
    //! Closes `window` as its title bar's close button does: through the window system.
    void closeWindow(QWidget* window);
};

//! This test program once more, as a process of its own that runs only the test `test`, with
//! `environment` added to this one's; its exit status (128 + the signal that ended it), or -1
//! when it had not ended after `seconds` (it is then stopped).
int runAgain(const std::string& test, const std::vector<std::pair<std::string, std::string>>& environment, int seconds);

//! The visible text of a button or label, without mnemonic markers.
QString shownText(QWidget* widget);

}  // namespace kelvane::journeys
