// The system's three places where work runs:
//  - the main executor: the application's event loop (the GUI loop later; a plain loop
//    in headless mode). Observable state changes and signal emissions land here.
//  - the shared thread pool for detached work.
//  - serial queues for components that must keep their work in order (log files).
// A task that throws is caught by the runner, which writes one CoreLog line tagged with
// its label and goes on with the next task.
#pragma once

#include "KelvaneCore/services/Error.h"

#include <atomic>
#include <chrono>
#include <condition_variable>
#include <cstddef>
#include <cstdint>
#include <deque>
#include <functional>
#include <future>
#include <map>
#include <memory>
#include <mutex>
#include <string>
#include <thread>
#include <type_traits>
#include <vector>

namespace kelvane {

class ExecutorError : public Error {
public:
    enum class Case { stopped };
    //! Work posted to the main executor after it stopped (or still queued when it did).
    static ExecutorError stopped() {
        return ExecutorError(Case::stopped, "The work was not run because the main executor has stopped.");
    }
    Case kind() const { return case_; }

private:
    ExecutorError(Case c, std::string sentence) : Error(std::move(sentence)), case_(c) {}
    Case case_;
};

using Task = std::function<void()>;

//! Something work can be posted to. Implementations are thread-safe.
class Executor {
public:
    virtual ~Executor() = default;
    virtual void post(Task task) = 0;
};

//! One worker thread that runs tasks in the order they were posted.
class SerialQueue final : public Executor {
public:
    explicit SerialQueue(std::string label);
    ~SerialQueue() override;  // runs what is queued, then joins
    SerialQueue(const SerialQueue&) = delete;
    SerialQueue& operator=(const SerialQueue&) = delete;

    void post(Task task) override;
    //! Blocks until every task posted before this call has run. Never call it from a
    //! task of this queue.
    void sync();
    const std::string& label() const { return label_; }

private:
    void run();
    std::string label_;
    std::mutex mutex_;
    std::condition_variable wake_;
    std::deque<Task> tasks_;
    bool stopping_ = false;
    std::thread worker_;
};

//! A fixed set of worker threads for detached work.
class ThreadPool final : public Executor {
public:
    explicit ThreadPool(std::size_t threads, std::string label = "thread pool");
    ~ThreadPool() override;  // runs what is queued, then joins
    ThreadPool(const ThreadPool&) = delete;
    ThreadPool& operator=(const ThreadPool&) = delete;

    void post(Task task) override;
    //! The process-wide pool (hardware concurrency, at least 2 threads). At exit it stops
    //! the main executor before joining its workers, so none waits for it forever.
    static ThreadPool& shared();

private:
    std::string label_;
    std::mutex mutex_;
    std::condition_variable wake_;
    std::deque<Task> tasks_;
    bool stopping_ = false;
    std::vector<std::thread> workers_;
};

class MainExecutor;

//! A task postAfter() holds until its time; cancel() keeps it from running. Copies share
//! the one task; a default-made one holds nothing.
class DelayedTask {
public:
    DelayedTask() = default;
    //! True when the task had neither run nor started, and now never will.
    bool cancel();

private:
    friend class MainExecutor;
    enum State : int { pending, started, cancelled };
    struct Shared {
        std::atomic<int> state{pending};
    };
    DelayedTask(MainExecutor* executor, std::uint64_t id, std::shared_ptr<Shared> shared)
        : executor_(executor), id_(id), shared_(std::move(shared)) {}
    MainExecutor* executor_ = nullptr;
    std::uint64_t id_ = 0;
    std::shared_ptr<Shared> shared_;
};

//! The main actor as a queue that whoever owns the main thread drains. In headless mode
//! and in tests the owner calls run() or drain(); a GUI host forwards post() into its
//! own loop with setForwarder().
class MainExecutor final : public Executor {
public:
    using Clock = std::chrono::steady_clock;
    //! The application's one main executor; it lives until the process ends.
    static MainExecutor& shared();
    //! A separate one (tests).
    MainExecutor() = default;
    ~MainExecutor() override;  // stops

    //! Once stopped, drops the task at once: work of submit() fails with ExecutorError.
    void post(Task task) override;
    //! Runs queued tasks until stop() is called. Makes the calling thread the main thread.
    void run();
    //! Ends run() for good. Tasks still queued are dropped, so whoever waits for one
    //! fails at once instead of waiting for a loop that no longer runs.
    void stop();
    //! Runs everything queued so far (and what those tasks queue) on the calling thread.
    std::size_t drain();
    //! Hands every later post(), and what is queued, to another loop (the GUI's), whose thread
    //! (the calling one) becomes the main thread; nothing is queued here then. Empty: back
    //! to the queue.
    void setForwarder(std::function<void(Task)> forward);
    bool isMainThread() const;

    //! Posts `task` once `delay` has passed on this executor's clock. With the steady clock
    //! a timer thread posts it (so it reaches a forwarder too); with an injected clock
    //! postDueTasks() and drain() do. Dropped, like any task, once the executor stopped.
    DelayedTask postAfter(Clock::duration delay, Task task);
    //! Measures delays on `now` instead of the steady clock (tests move it by hand). Set it
    //! before the first postAfter().
    void useClock(std::function<Clock::time_point()> now);
    //! Posts the delayed tasks that are due on the clock, earliest first; their number.
    std::size_t postDueTasks();

private:
    friend class DelayedTask;
    Clock::time_point nowLocked() const;
    void cancelDelayed(std::uint64_t id);
    void timerLoop();

    mutable std::mutex mutex_;
    std::condition_variable wake_;
    std::deque<Task> tasks_;
    bool stopped_ = false;
    std::function<void(Task)> forward_;
    std::thread::id mainThread_{};
    // Delayed tasks by due time; the id keeps posts of one time in their order.
    std::map<std::pair<Clock::time_point, std::uint64_t>, Task> delayed_;
    std::map<std::uint64_t, Clock::time_point> delayedDue_;
    std::uint64_t nextDelayed_ = 0;
    std::function<Clock::time_point()> clock_;
    std::condition_variable timerWake_;
    std::thread timer_;
};

namespace detail {

// Fulfils the promise with the work's result or exception; work that is dropped without
// running (a stopped main executor) fails with ExecutorError instead of a broken promise.
template <typename R, typename F>
struct SubmittedWork {
    F work;
    std::promise<R> promise;
    bool started = false;

    explicit SubmittedWork(F w) : work(std::move(w)) {}
    SubmittedWork(const SubmittedWork&) = delete;
    SubmittedWork& operator=(const SubmittedWork&) = delete;
    ~SubmittedWork() {
        if (!started) promise.set_exception(std::make_exception_ptr(ExecutorError::stopped()));
    }
    void run() {
        started = true;
        try {
            if constexpr (std::is_void_v<R>) {
                work();
                promise.set_value();
            } else {
                promise.set_value(work());
            }
        } catch (...) {
            promise.set_exception(std::current_exception());
        }
    }
};

}  // namespace detail

//! Runs `work` on `executor` and returns its result as a future (errors included).
template <typename F>
auto submit(Executor& executor, F work) -> std::future<decltype(work())> {
    using R = decltype(work());
    auto submitted = std::make_shared<detail::SubmittedWork<R, F>>(std::move(work));
    auto future = submitted->promise.get_future();
    executor.post([submitted] { submitted->run(); });
    return future;
}

}  // namespace kelvane
