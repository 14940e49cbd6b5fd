#include "Kelvane/ui/SavesAtQuit.h"

#include <algorithm>
#include <atomic>
#include <map>
#include <utility>
#include <vector>

namespace kelvane {

namespace {

std::vector<SavesAtQuit*>& living() {
    static std::vector<SavesAtQuit*> views;
    return views;
}

// The paused saves not run yet, and the writes they handed on; they live until the process ends.
struct Paused {
    std::map<std::uint64_t, std::function<void()>> saves;
    std::uint64_t next = 0;
    //! Changed on the store's threads as well.
    std::atomic<int> writing{0};
};

Paused& paused() {
    static auto* waiting = new Paused;
    static auto* atQuit = new SavesAtQuit(
        [] {
            auto saves = std::exchange(paused().saves, {});
            for (auto& [number, save] : saves) {
                try {
                    save();
                } catch (...) {
                }
            }
        },
        [] { return paused().writing > 0; });
    (void)atQuit;
    return *waiting;
}

}  // namespace

PausedSave PausedSave::after(MainExecutor& main, std::chrono::milliseconds pause, std::function<void()> save) {
    auto& waiting = paused();
    PausedSave made;
    made.number_ = ++waiting.next;
    waiting.saves.emplace(made.number_, std::move(save));
    made.task_ = main.postAfter(pause, [number = made.number_] {
        // Gone when the quit ran it already, or it was cancelled.
        auto& saves = paused().saves;
        const auto found = saves.find(number);
        if (found == saves.end()) return;
        const auto run = std::move(found->second);
        saves.erase(found);
        run();
    });
    return made;
}

void PausedSave::cancel() {
    task_.cancel();
    if (number_) paused().saves.erase(number_);
}

void PausedSave::writeStarted() {
    ++paused().writing;
}

void PausedSave::writeEnded() {
    --paused().writing;
}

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
