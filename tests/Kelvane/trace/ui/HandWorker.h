// A worker whose posted work runs only when the test says so, for the trace window's tests
// on their real store.
#pragma once

#include "KelvaneCore/services/Executors.h"
#include "tests/Kelvane/trace/TraceStoreFixture.h"

#include <deque>
#include <mutex>

namespace kelvane::testing {

//! Holds posted work until the test runs it.
class HandWorker final : public Executor {
public:
    void post(Task task) override {
        std::lock_guard lock(mutex_);
        tasks_.push_back(std::move(task));
    }
    std::size_t pending() {
        std::lock_guard lock(mutex_);
        return tasks_.size();
    }
    void runAll() {
        while (true) {
            Task task;
            {
                std::lock_guard lock(mutex_);
                if (tasks_.empty()) return;
                task = std::move(tasks_.front());
                tasks_.pop_front();
            }
            task();
        }
    }

private:
    std::mutex mutex_;
    std::deque<Task> tasks_;
};

}  // namespace kelvane::testing
