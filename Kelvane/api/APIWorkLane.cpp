#include "Kelvane/api/APIWorkLane.h"

#include "KelvaneCore/services/CoreServices.h"

#include <pthread.h>

#include <atomic>
#include <exception>
#include <string>

namespace kelvane {

struct APIWorkLane::Entry {
    Task task;
    std::chrono::steady_clock::time_point queued = std::chrono::steady_clock::now();
    std::atomic<bool> taken{false};
};

namespace {

// What a task throws is logged, as the pool's runner does, never let out of the thread.
void runLogged(Task& task) noexcept {
    try {
        task();
        return;
    } catch (const std::exception& e) {
        try {
            CoreLog::write("api work lane", std::string("a task ended with an exception: ") + e.what());
        } catch (...) {
        }
    } catch (...) {
        try {
            CoreLog::write("api work lane", "a task ended with an unknown exception");
        } catch (...) {
        }
    }
}

}  // namespace

APIWorkLane& APIWorkLane::shared() {
    // The pool first: statics end in reverse order, so the stand-ins are joined while the
    // pool their tasks may post to is still there.
    ThreadPool::shared();
    struct SharedLane {
        APIWorkLane lane;
        // Runs before the lane joins its stand-ins: one that waits for the main executor fails
        // at once instead of holding up the exit (as the pool's workers do).
        ~SharedLane() { MainExecutor::shared().stop(); }
    };
    static SharedLane shared;
    return shared.lane;
}

APIWorkLane::APIWorkLane() : watcher_([this] { watch(); }) {}

APIWorkLane::~APIWorkLane() {
    {
        std::lock_guard lock(mutex_);
        stopping_ = true;
    }
    wake_.notify_all();
    watcher_.join();
    // The watcher started no stand-in after it saw the stop; these are all there are.
    for (auto& standIn : standIns_) standIn.thread.join();
}

void APIWorkLane::post(Task task) {
    auto entry = std::make_shared<Entry>();
    entry->task = std::move(task);
    {
        std::lock_guard lock(mutex_);
        waiting_.push_back(entry);
    }
    wake_.notify_one();
    // Whoever takes it first runs it: a worker of the pool, or a stand-in.
    ThreadPool::shared().post([entry] {
        if (entry->taken.exchange(true)) return;
        Task task = std::move(entry->task);
        runLogged(task);
    });
}

std::size_t APIWorkLane::standIns() const {
    std::lock_guard lock(mutex_);
    return running_;
}

void APIWorkLane::reapLocked(std::list<StandIn>& finished) {
    for (auto it = standIns_.begin(); it != standIns_.end();) {
        auto next = std::next(it);
        if (it->done) finished.splice(finished.end(), standIns_, it);
        it = next;
    }
}

void APIWorkLane::watch() {
    pthread_setname_np(pthread_self(), "api work lane");
    std::unique_lock lock(mutex_);
    for (;;) {
        std::list<StandIn> finished;
        reapLocked(finished);
        if (!finished.empty()) {
            lock.unlock();
            for (auto& standIn : finished) standIn.thread.join();
            lock.lock();
            continue;
        }
        if (stopping_) return;
        while (!waiting_.empty() && waiting_.front()->taken.load()) waiting_.pop_front();
        if (waiting_.empty()) {
            wake_.wait(lock);
            continue;
        }
        if (running_ >= maximumStandIns) {
            // A stand-in that ends wakes the watcher.
            wake_.wait(lock);
            continue;
        }
        if (const auto due = waiting_.front()->queued + standInAfter; std::chrono::steady_clock::now() < due) {
            wake_.wait_until(lock, due);
            continue;
        }
        auto entry = std::move(waiting_.front());
        waiting_.pop_front();
        if (entry->taken.exchange(true)) continue;
        ++running_;
        auto& standIn = standIns_.emplace_back();
        standIn.thread = std::thread([this, entry, &standIn] {
            pthread_setname_np(pthread_self(), "api stand-in");
            Task task = std::move(entry->task);
            runLogged(task);
            task = nullptr;  // what it holds goes before the lane hears of the end
            {
                std::lock_guard lock(mutex_);
                --running_;
                standIn.done = true;
            }
            wake_.notify_all();
        });
    }
}

}  // namespace kelvane
