#include "Kelvane/ui/SavesAtQuit.h"

#include <algorithm>
#include <utility>
#include <vector>

namespace kelvane {

namespace {

std::vector<SavesAtQuit*>& living() {
    static std::vector<SavesAtQuit*> views;
    return views;
}

}  // namespace

SavesAtQuit::SavesAtQuit(std::function<void()> save, std::function<bool()> busy)
    : save_(std::move(save)), busy_(std::move(busy)) {
    living().push_back(this);
}

SavesAtQuit::~SavesAtQuit() {
    auto& views = living();
    views.erase(std::remove(views.begin(), views.end(), this), views.end());
}

void SavesAtQuit::saveAll() {
    // A save may close its view, which leaves the list: each is looked up again.
    const std::vector<SavesAtQuit*> views = living();
    for (SavesAtQuit* view : views) {
        if (std::find(living().begin(), living().end(), view) == living().end() || !view->save_) continue;
        try {
            view->save_();
        } catch (...) {
        }
    }
}

bool SavesAtQuit::anyBusy() {
    return std::any_of(living().begin(), living().end(), [](const SavesAtQuit* view) {
        try {
            return view->busy_ && view->busy_();
        } catch (...) {
            return false;
        }
    });
}

}  // namespace kelvane
