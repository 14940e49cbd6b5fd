// The saved main windows of the last run: at quit the open main windows (target and frame,
// back-most first, at most 8) go under "mainWindowSession.v1"; the first main window shown in
// the next run takes them once, adopts the first and opens one window for each further one.
// The back-to-front order is the order in which the windows were last activated (the desktop
// offers no portable stacking order); a frame is the window's frame in logical pixels.
// Main-executor only.
#pragma once

#include "Kelvane/targets/WindowTarget.h"

#include <nlohmann/json.hpp>

#include <cstddef>
#include <functional>
#include <map>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

namespace kelvane {

class LogManager;
class MainViewState;
class SettingsStore;

class WindowSession {
public:
    static constexpr std::string_view key = "mainWindowSession.v1";
    static constexpr std::size_t maxWindows = 8;

    struct Saved {
        WindowTarget target;
        WindowFrame frame;
        bool operator==(const Saved&) const = default;
    };

    //! `log` takes the warning about a session that is too long; none drops it.
    WindowSession(SettingsStore& settings, LogManager* log);
    WindowSession(const WindowSession&) = delete;
    WindowSession& operator=(const WindowSession&) = delete;

    //! On the standard settings and the shared log.
    static WindowSession& shared();

    //! Stores the registered main windows that have a window, back-most first, one per
    //! target id, the first 8; an empty list too. Frames come from MainViewState's hooks.
    void save();
    //! As `save`, but when no main window is left it keeps a session saved while one was
    //! (closing the last window quits; the quit then finds none).
    void saveAtQuit();
    //! The saved windows of the last run, once (unique ids, at most 8); later calls give none.
    std::optional<std::vector<Saved>> takePending();
    //! Frames of the windows the restore is opening, by target id, until each takes its own.
    std::map<std::string, WindowFrame>& pendingFrames() { return pendingFrames_; }

    //! What a main window does when it is shown, after registering its state: the window
    //! opened without a target takes the session (adopting the first entry, opening the
    //! others through `openWindow`); a window with a target takes its pending frame.
    void restore(MainViewState& state, const std::optional<WindowTarget>& target,
                 const std::function<void(const WindowTarget&)>& openWindow);

    //! [[x, y], [width, height]] with "target" beside it.
    static nlohmann::json encode(const std::vector<Saved>& saved);
    //! Throws WindowCodingError when any entry cannot be read.
    static std::vector<Saved> decode(const nlohmann::json& json);

private:
    void load();
    SettingsStore& settings_;
    LogManager* log_;
    bool loaded_ = false;
    bool lastSaveHadWindows_ = false;
    std::optional<std::vector<Saved>> pending_;
    std::map<std::string, WindowFrame> pendingFrames_;
};

}  // namespace kelvane
