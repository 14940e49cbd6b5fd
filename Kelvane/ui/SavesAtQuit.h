// Edits an open view holds that closing it would store (a template being edited, a draft's
// text in its pause before the write). The held quit ends the process without closing any
// view, so it stores them first, as closing would. Main thread only.
#pragma once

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

}  // namespace kelvane
