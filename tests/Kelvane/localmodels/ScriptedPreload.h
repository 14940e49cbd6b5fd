// A preload that blocks until the test lets it end (with success, an error, or the stop
// it was given), and hands the test its progress handler; plus a wait that runs the main
// executor until a condition holds.
#pragma once

#include "Kelvane/localmodels/MLXClientError.h"
#include "KelvaneCore/services/Executors.h"
#include "platform/llm/LocalRuntime.h"

#include <gtest/gtest.h>

#include <chrono>
#include <condition_variable>
#include <exception>
#include <functional>
#include <mutex>
#include <stop_token>
#include <string>
#include <thread>
#include <vector>

namespace kelvane::testing {

class ScriptedPreload {
public:
    void run(const std::string& id, const platform::llm::ProgressHandler& handler, std::stop_token stop) {
        std::unique_lock lock(mutex_);
        ids_.push_back(id);
        handler_ = handler;
        wake_.notify_all();
        wake_.wait(lock, stop, [&] { return released_; });
        released_ = false;
        if (stop.stop_requested()) throw CancellationError();
        if (auto failure = std::exchange(failure_, nullptr)) std::rethrow_exception(failure);
    }
    //! Waits until the preload has been called `count` times in all.
    void waitForCall(std::size_t count = 1) {
        std::unique_lock lock(mutex_);
        ASSERT_TRUE(wake_.wait_for(lock, std::chrono::seconds(20), [&] { return ids_.size() >= count; }));
    }
    void report(std::int64_t completed, std::int64_t total) {
        platform::llm::ProgressHandler handler;
        {
            std::lock_guard lock(mutex_);
            handler = handler_;
        }
        handler({completed, total});
    }
    void succeed() { release(nullptr); }
    void fail(std::exception_ptr failure) { release(std::move(failure)); }
    std::vector<std::string> ids() const {
        std::lock_guard lock(mutex_);
        return ids_;
    }

private:
    void release(std::exception_ptr failure) {
        std::lock_guard lock(mutex_);
        failure_ = std::move(failure);
        released_ = true;
        wake_.notify_all();
    }
    mutable std::mutex mutex_;
    std::condition_variable_any wake_;
    platform::llm::ProgressHandler handler_;
    std::vector<std::string> ids_;
    bool released_ = false;
    std::exception_ptr failure_;
};

//! Runs the main executor until `done` holds (false after a generous limit).
inline bool drainUntil(const std::function<bool()>& done) {
    const auto limit = std::chrono::steady_clock::now() + std::chrono::seconds(20);
    for (;;) {
        MainExecutor::shared().drain();
        if (done()) return true;
        if (std::chrono::steady_clock::now() > limit) return false;
        std::this_thread::sleep_for(std::chrono::milliseconds(1));
    }
}

}  // namespace kelvane::testing
