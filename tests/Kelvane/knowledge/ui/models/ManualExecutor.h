// An executor the test runs by hand, so the order of work on each side is the test's.
#pragma once

#include "KelvaneCore/services/Executors.h"

#include <deque>
#include <mutex>

namespace kelvane::testing {

class ManualExecutor final : public Executor {
public:
    void post(Task task) override {
        std::lock_guard lock(mutex_);
        tasks_.push_back(std::move(task));
    }
    //! Runs the oldest task; false when none was queued.
    bool runOne() {
        Task task;
        {
            std::lock_guard lock(mutex_);
            if (tasks_.empty()) return false;
            task = std::move(tasks_.front());
            tasks_.pop_front();
        }
        task();
        return true;
    }
    void runAll() {
        while (runOne()) {
        }
    }
    std::size_t size() {
        std::lock_guard lock(mutex_);
        return tasks_.size();
    }

private:
    std::mutex mutex_;
    std::deque<Task> tasks_;
};

}  // namespace kelvane::testing
