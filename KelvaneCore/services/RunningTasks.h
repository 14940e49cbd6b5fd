// The background tasks one owner has under way, and the wait for them when it goes.
#pragma once

#include <atomic>

namespace kelvane {

//! Counts the tasks an owner started. Its destruction waits for the last of them and runs
//! the shared main executor's queue meanwhile, since a task may wait for the main thread or
//! end there. Declared as the owner's last member it is destroyed first, while everything
//! the tasks touch still lives.
class RunningTasks {
public:
    //! Whether the queue is run once more after the last task, for what it posted at its end.
    enum class LastDrain { yes, no };
    explicit RunningTasks(LastDrain lastDrain = LastDrain::yes) : lastDrain_(lastDrain) {}
    ~RunningTasks();
    RunningTasks(const RunningTasks&) = delete;
    RunningTasks& operator=(const RunningTasks&) = delete;

    //! Any thread.
    void started() { ++count_; }
    //! Any thread.
    void finished() { --count_; }
    int count() const { return count_.load(); }

private:
    std::atomic<int> count_{0};
    LastDrain lastDrain_;
};

}  // namespace kelvane
