/*
 * Finds out whether the main executor still runs its work by posting small tasks to it and looking
 * later whether they ran. check() posts a heartbeat that clears the flags in State when it runs,
 * and start() repeats check() on a thread of its own. whenUnanswered() does the same once, with a
 * separate flag. threadMutex_ guards the stop flag, and State's own mutex guards the heartbeat
 * fields.
 */
#include "Kelvane/shelllib/HangWatchdog.h"

#include <atomic>

#include "platform/crash/CrashCapture.h"

namespace kelvane {

HangWatchdog::HangWatchdog(Services services) : s_(std::move(services)) {
    if (!s_.now) s_.now = [] { return Clock::now(); };
    state_->mainThread = pthread_self();
}

HangWatchdog::~HangWatchdog() {
    {
        std::lock_guard lock(threadMutex_);
        stopping_ = true;
    }
    wake_.notify_all();
    // The join comes after threadMutex_ is released, since the loop must take that mutex to see
    // stopping_.
    if (thread_.joinable()) thread_.join();
}

void HangWatchdog::whenUnanswered(MainExecutor& main, std::function<void()> unanswered,
                                  std::chrono::milliseconds within) {
    auto taken = std::make_shared<std::atomic<bool>>(false);
    try {
        main.post([taken] { taken->store(true); });
    } catch (const std::exception&) {
        // A main executor that stopped takes nothing more: the process is on its way out.
        return;
    }
    std::thread([taken, within, unanswered = std::move(unanswered)] {
        std::this_thread::sleep_for(within);
        if (!taken->load()) unanswered();
    }).detach();
}

void HangWatchdog::start() {
    std::lock_guard lock(threadMutex_);
    if (thread_.joinable()) return;
    thread_ = std::thread([this] {
        std::unique_lock lock(threadMutex_);
        while (!stopping_) {
            lock.unlock();
            check();
            lock.lock();
            wake_.wait_for(lock, checkInterval, [this] { return stopping_; });
        }
    });
}

void HangWatchdog::check() {
    auto now = s_.now();
    pthread_t stuck{};
    bool hung = false;
    {
        std::lock_guard lock(state_->mutex);
        if (state_->waiting) {
            // For a heartbeat posted at 0 s, a look at 9 s returns, one at 10 s records, and one
            // at 11 s returns because of recorded.
            if (state_->recorded || now - state_->postedAt < hangAfter) return;
            state_->recorded = true;
            hung = true;
            stuck = state_->mainThread;
        } else {
            state_->waiting = true;
            state_->postedAt = now;
        }
    }
    if (hung) {
        // Written without State's mutex, so a main thread that recovers can run its heartbeat
        // meanwhile.
        platform::CrashCapture::writeHangRecord(s_.spool, s_.buildId, stuck);
        return;
    }
    std::weak_ptr<State> weak = state_;
    s_.main.post([weak] {
        auto state = weak.lock();
        if (!state) return;
        std::lock_guard lock(state->mutex);
        state->waiting = false;
        state->recorded = false;
        state->mainThread = pthread_self();
    });
}

}  // namespace kelvane
