// The system's three places where work runs:
//  - the main executor: the application's event loop (the GUI loop later; a plain loop
//    in headless mode). Observable state changes and signal emissions land here.
//  - the shared thread pool for detached work.
//  - serial queues for components that must keep their work in order (log files).
#pragma once

#include <condition_variable>
#include <cstddef>
#include <deque>
#include <functional>
#include <future>
#include <mutex>
#include <string>
#include <thread>
#include <vector>

namespace kelvane {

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
    explicit ThreadPool(std::size_t threads);
    ~ThreadPool() override;
    ThreadPool(const ThreadPool&) = delete;
    ThreadPool& operator=(const ThreadPool&) = delete;

    void post(Task task) override;
    //! The process-wide pool (hardware concurrency, at least 2 threads).
    static ThreadPool& shared();

private:
    std::mutex mutex_;
    std::condition_variable wake_;
    std::deque<Task> tasks_;
    bool stopping_ = false;
    std::vector<std::thread> workers_;
};

//! The main actor as a queue that whoever owns the main thread drains. In headless mode
//! and in tests the owner calls run() or drain(); a GUI host forwards post() into its
//! own loop with setForwarder().
class MainExecutor final : public Executor {
public:
    static MainExecutor& shared();

    void post(Task task) override;
    //! Runs queued tasks until stop() is called. Makes the calling thread the main thread.
    void run();
    void stop();
    //! Runs everything queued so far (and what those tasks queue) on the calling thread.
    std::size_t drain();
    //! Hands every later post() to another loop (the GUI's); nothing is queued here then.
    void setForwarder(std::function<void(Task)> forward);
    bool isMainThread() const;

private:
    MainExecutor() = default;
    mutable std::mutex mutex_;
    std::condition_variable wake_;
    std::deque<Task> tasks_;
    bool stopping_ = false;
    std::function<void(Task)> forward_;
    std::thread::id mainThread_{};
};

//! Runs `work` on `executor` and returns its result as a future (errors included).
template <typename F>
auto submit(Executor& executor, F work) -> std::future<decltype(work())> {
    using R = decltype(work());
    auto task = std::make_shared<std::packaged_task<R()>>(std::move(work));
    auto future = task->get_future();
    executor.post([task] { (*task)(); });
    return future;
}

}  // namespace kelvane
