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
    enum class Case { stopped, waitsForItself };
    //! Work posted to the main executor after it stopped (or still queued when it did).
    static ExecutorError stopped() {
        return ExecutorError(Case::stopped, "The work was not run because the main executor has stopped.");
    }
    //! A wait that could never end: the main thread for work that waits for the main thread,
    //! or for main work it is running itself.
    static ExecutorError waitsForItself() {
        return ExecutorError(Case::waitsForItself,
                             "The work was not waited for because it waits for the main thread, which waits for it.");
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

//! A fixed set of worker threads for detached work, and `reserved` more that take only the
//! owner's work.
class ThreadPool final : public Executor {
public:
    explicit ThreadPool(std::size_t threads, std::string label = "thread pool", std::size_t reserved = 0);
    ~ThreadPool() override;  // runs what is queued, then joins
    ThreadPool(const ThreadPool&) = delete;
    ThreadPool& operator=(const ThreadPool&) = delete;

    void post(Task task) override;
    //! Work of the program's owner (the admin key's requests): taken before other work, and
    //! by the reserved workers too, so however long other work holds every other worker,
    //! the owner's waits only for the owner's.
    void postOwners(Task task);
    //! The process-wide pool (hardware concurrency, at least 2 threads, and 2 for the
    //! owner). At exit it stops the main executor before joining its workers, so none
    //! waits for it forever.
    static ThreadPool& shared();

private:
    void work(bool reserved);
    std::string label_;
    std::mutex mutex_;
    std::condition_variable wake_;
    std::condition_variable wakeReserved_;
    std::deque<Task> tasks_;
    std::deque<Task> ownersTasks_;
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
    //! The thread that runs, drains or forwards it; before any did, for the shared one, the
    //! process's first thread (which the program starts on), so waits made there before the
    //! loop runs are known as the main thread's.
    bool isMainThread() const;
    //! Runs `work` on the main thread and returns its result (errors included): at once when
    //! the caller is on it, else it waits for the main thread to run it.
    template <typename F>
    auto call(F work) -> decltype(work());

    //! Told of every wait that would never end (see ExecutorError::waitsForItself) before the
    //! wait fails with that error; by default it writes one CoreLog line. Tests fail on it.
    static void onWaitForItself(std::function<void(const std::string& sentence)> report);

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
    bool firstThreadIsMain_ = false;  // the shared one
    // Delayed tasks by due time; the id keeps posts of one time in their order.
    std::map<std::pair<Clock::time_point, std::uint64_t>, Task> delayed_;
    std::map<std::uint64_t, Clock::time_point> delayedDue_;
    std::uint64_t nextDelayed_ = 0;
    std::function<Clock::time_point()> clock_;
    std::condition_variable timerWake_;
    std::thread timer_;
};

namespace detail {

// One piece of submitted work: queued, then started on exactly one thread (the runner's, or
// the main thread that waits for it), then done.
struct WorkBase {
    enum Stage : int { queued, started, done };
    std::atomic<int> stage{queued};
    virtual ~WorkBase() = default;
    //! Runs the work here unless another thread or caller took it already.
    virtual bool runHere() = 0;
};

// The work the calling thread runs, for the bookkeeping of waits below.
void setRunningWork(const WorkBase* work);
const WorkBase* runningWork();
struct RunningWork {
    const WorkBase* previous;
    explicit RunningWork(const WorkBase* work) : previous(runningWork()) { setRunningWork(work); }
    ~RunningWork() { setRunningWork(previous); }
    RunningWork(const RunningWork&) = delete;
    RunningWork& operator=(const RunningWork&) = delete;
};

// Fulfils the promise with the work's result or exception; work that is dropped without
// running (a stopped main executor) fails with ExecutorError instead of a broken promise.
template <typename R, typename F>
struct SubmittedWork final : WorkBase {
    F work;
    std::promise<R> promise;

    explicit SubmittedWork(F w) : work(std::move(w)) {}
    SubmittedWork(const SubmittedWork&) = delete;
    SubmittedWork& operator=(const SubmittedWork&) = delete;
    ~SubmittedWork() override {
        if (stage.load() == queued) promise.set_exception(std::make_exception_ptr(ExecutorError::stopped()));
    }
    bool runHere() override {
        int expected = queued;
        if (!stage.compare_exchange_strong(expected, started)) return false;
        RunningWork running(this);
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
        stage.store(done);
        return true;
    }
};

// The bookkeeping of waits on the shared main executor: which work its main thread waits
// for, and which works (by the thread running them) wait for main work. A wait that would
// close the circle is reported and fails instead. `main` is the awaited work's executor
// when it is a main executor.
void beginWait(const WorkBase* awaited, MainExecutor* main);
void endWait(const WorkBase* awaited, MainExecutor* main);
[[noreturn]] void waitNeverEnds();

}  // namespace detail

//! The result of submit(): a std::future whose waits keep the main thread from waiting on
//! itself. Waited for on the main thread, main work that has not started runs there at once.
template <typename R>
class Future {
public:
    Future() = default;
    Future(Future&&) noexcept = default;
    Future& operator=(Future&&) noexcept = default;

    bool valid() const { return future_.valid(); }
    R get() {
        settle();
        Waiting waiting(*this);
        return future_.get();
    }
    void wait() {
        settle();
        Waiting waiting(*this);
        future_.wait();
    }
    //! Never runs the work here: a timed look at whether it is done.
    template <typename Rep, typename Period>
    std::future_status wait_for(const std::chrono::duration<Rep, Period>& timeout) const {
        return future_.wait_for(timeout);
    }
    //! Shared waits are plain: they are for results others have long started.
    std::shared_future<R> share() { return future_.share(); }

private:
    template <typename F>
    friend auto submit(Executor& executor, F work) -> Future<decltype(work())>;
    Future(std::future<R> future, std::weak_ptr<detail::WorkBase> work, MainExecutor* main)
        : future_(std::move(future)), work_(std::move(work)), main_(main) {}

    void settle() {
        if (!main_) return;
        // Work still held is still queued on its executor, which is therefore alive.
        auto work = work_.lock();
        if (!work || !main_->isMainThread() || work->runHere()) return;
        // Started, not done, and waited for on the thread that alone runs it: by itself.
        if (work->stage.load() != detail::WorkBase::done) detail::waitNeverEnds();
    }
    struct Waiting {
        Future& future;
        const detail::WorkBase* awaited = nullptr;
        // Other work is held while the main thread may wait for it, so no later work takes
        // its address meanwhile; main work never is, so a stopped main executor still drops it.
        std::shared_ptr<detail::WorkBase> held;
        explicit Waiting(Future& f) : future(f) {
            if (future.future_.wait_for(std::chrono::seconds(0)) == std::future_status::ready) return;
            auto work = future.work_.lock();
            if (!work) return;
            awaited = work.get();
            if (!future.main_) held = std::move(work);
            detail::beginWait(awaited, future.main_);
        }
        ~Waiting() {
            if (awaited) detail::endWait(awaited, future.main_);
        }
        Waiting(const Waiting&) = delete;
        Waiting& operator=(const Waiting&) = delete;
    };

    std::future<R> future_;
    std::weak_ptr<detail::WorkBase> work_;
    MainExecutor* main_ = nullptr;  // set when the work is the main executor's
};

//! Runs `work` on `executor` and returns its result as a future (errors included).
template <typename F>
auto submit(Executor& executor, F work) -> Future<decltype(work())> {
    using R = decltype(work());
    auto submitted = std::make_shared<detail::SubmittedWork<R, F>>(std::move(work));
    auto future = submitted->promise.get_future();
    std::weak_ptr<detail::WorkBase> held = submitted;
    executor.post([submitted] { submitted->runHere(); });
    return Future<R>(std::move(future), std::move(held), dynamic_cast<MainExecutor*>(&executor));
}

template <typename F>
auto MainExecutor::call(F work) -> decltype(work()) {
    return submit(*this, std::move(work)).get();
}

}  // namespace kelvane
