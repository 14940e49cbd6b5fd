// Edits an open view holds that closing it would store (a template being edited, a draft's
// text in its pause before the write). The held quit ends the process without closing any
// view, so it stores them first, as closing would. Main thread only.
#pragma once

#include "KelvaneCore/services/Executors.h"

#include <chrono>
#include <cstdint>
#include <functional>

namespace kelvane {

class SavesAtQuit {
public:
    //! `save` stores the view's edits as its closing would; it lives as long as this object.
    //! `busy`, when given, tells whether writes it handed on are still under way.
    explicit SavesAtQuit(std::function<void()> save, std::function<bool()> busy = {});
    ~SavesAtQuit();
    SavesAtQuit(const SavesAtQuit&) = delete;
    SavesAtQuit& operator=(const SavesAtQuit&) = delete;

    //! Calls every living view's save, oldest first; a save that throws leaves the others.
    static void saveAll();
    //! Whether a living view's handed-on writes are still under way.
    static bool anyBusy();

private:
    std::function<void()> save_;
    std::function<bool()> busy_;
};

//! A save that waits for the pause after typing. It runs once: when the pause ends, or at the
//! held quit when that comes first, so what was typed last is never dropped by quitting. It
//! holds no reference to the view that made it: a view closed within the pause still saves.
class PausedSave {
public:
    PausedSave() = default;
    //! Runs `save` on `main` after `pause`, or at the quit.
    static PausedSave after(MainExecutor& main, std::chrono::milliseconds pause, std::function<void()> save);
    //! Drops the save unless it ran; a later one takes its place.
    void cancel();

    //! A write the save handed on (to the store's queue): the quit waits until it is done.
    static void writeStarted();
    static void writeEnded();

private:
    std::uint64_t number_ = 0;
    DelayedTask task_;
};

}  // namespace kelvane
