#include "KelvaneCore/services/Executors.h"

#include "KelvaneCore/services/CoreServices.h"

#include <openssl/crypto.h>

#include <pthread.h>
#include <sys/syscall.h>
#include <unistd.h>

#include <algorithm>

namespace kelvane {
namespace {

// An escaping exception would end the worker thread (and the process with it).
void runTask(Task& task, const std::string& label) noexcept {
    std::string failure;
    try {
        task();
        return;
    } catch (const std::exception& e) {
        failure = std::string("a task ended with an exception: ") + e.what();
    } catch (...) {
        failure = "a task ended with an unknown exception";
    }
    try {
        CoreLog::write(label, failure);
    } catch (...) {
    }
}

const std::string mainLabel = "main executor";

bool onFirstThread() {
    return static_cast<pid_t>(::syscall(SYS_gettid)) == ::getpid();
}

// Who waits for whom, kept only for the length of a wait.
struct Waits {
    std::mutex mutex;
    std::vector<const detail::WorkBase*> mainAwaits;    // by the shared main thread
    std::vector<const detail::WorkBase*> awaitingMain;  // works whose thread waits for main work
    std::function<void(const std::string&)> report;
};

Waits& waits() {
    static Waits* shared = new Waits;  // never destroyed: waits may end during the exit
    return *shared;
}

thread_local const detail::WorkBase* currentWork = nullptr;

void erase(std::vector<const detail::WorkBase*>& list, const detail::WorkBase* work) {
    auto it = std::find(list.begin(), list.end(), work);
    if (it != list.end()) list.erase(it);
}

}  // namespace

namespace detail {

void setRunningWork(const WorkBase* work) {
    currentWork = work;
}

const WorkBase* runningWork() {
    return currentWork;
}

void waitNeverEnds() {
    const ExecutorError error = ExecutorError::waitsForItself();
    std::function<void(const std::string&)> report;
    {
        std::lock_guard lock(waits().mutex);
        report = waits().report;
    }
    try {
        if (report)
            report(error.what());
        else
            CoreLog::write(mainLabel, error.what());
    } catch (...) {
    }
    throw error;
}

void beginWait(const WorkBase* awaited, MainExecutor* main) {
    MainExecutor& shared = MainExecutor::shared();
    if (!main) {
        if (!shared.isMainThread()) return;
        {
            std::lock_guard lock(waits().mutex);
            auto& working = waits().awaitingMain;
            if (std::find(working.begin(), working.end(), awaited) == working.end()) {
                waits().mainAwaits.push_back(awaited);
                return;
            }
        }
        waitNeverEnds();
    }
    const WorkBase* mine = currentWork;
    if (main != &shared || !mine || shared.isMainThread()) return;
    {
        std::lock_guard lock(waits().mutex);
        auto& awaited = waits().mainAwaits;
        if (std::find(awaited.begin(), awaited.end(), mine) == awaited.end()) {
            waits().awaitingMain.push_back(mine);
            return;
        }
    }
    waitNeverEnds();
}

void endWait(const WorkBase* awaited, MainExecutor* main) {
    MainExecutor& shared = MainExecutor::shared();
    std::lock_guard lock(waits().mutex);
    if (!main) {
        if (shared.isMainThread()) erase(waits().mainAwaits, awaited);
        return;
    }
    if (main == &shared && currentWork && !shared.isMainThread()) erase(waits().awaitingMain, currentWork);
}

}  // namespace detail

void MainExecutor::onWaitForItself(std::function<void(const std::string& sentence)> report) {
    std::lock_guard lock(waits().mutex);
    waits().report = std::move(report);
}

SerialQueue::SerialQueue(std::string label) : label_(std::move(label)) {
    worker_ = std::thread([this] { run(); });
}

SerialQueue::~SerialQueue() {
    {
        std::lock_guard lock(mutex_);
        stopping_ = true;
    }
    wake_.notify_all();
    worker_.join();
}

void SerialQueue::post(Task task) {
    {
        std::lock_guard lock(mutex_);
        tasks_.push_back(std::move(task));
    }
    wake_.notify_one();
}

void SerialQueue::sync() {
    std::promise<void> done;
    auto future = done.get_future();
    post([&done] { done.set_value(); });
    future.wait();
}

void SerialQueue::run() {
    // Thread names are limited to 15 characters; the tail of the label is the useful part.
    std::string name = label_.size() > 15 ? label_.substr(label_.size() - 15) : label_;
    pthread_setname_np(pthread_self(), name.c_str());
    for (;;) {
        Task task;
        {
            std::unique_lock lock(mutex_);
            wake_.wait(lock, [this] { return stopping_ || !tasks_.empty(); });
            if (tasks_.empty()) return;
            task = std::move(tasks_.front());
            tasks_.pop_front();
        }
        runTask(task, label_);
    }
}

ThreadPool::ThreadPool(std::size_t threads, std::string label, std::size_t reserved) : label_(std::move(label)) {
    for (std::size_t i = 0; i < threads + reserved; ++i)
        workers_.emplace_back([this, i, threads] { work(i >= threads); });
}

void ThreadPool::work(bool reserved) {
    for (;;) {
        Task task;
        {
            std::unique_lock lock(mutex_);
            auto& wake = reserved ? wakeReserved_ : wake_;
            wake.wait(lock, [&] { return stopping_ || !ownersTasks_.empty() || (!reserved && !tasks_.empty()); });
            auto& from = !ownersTasks_.empty() ? ownersTasks_ : tasks_;
            if (from.empty() || (reserved && &from != &ownersTasks_)) return;
            task = std::move(from.front());
            from.pop_front();
        }
        runTask(task, label_);
    }
}

ThreadPool::~ThreadPool() {
    {
        std::lock_guard lock(mutex_);
        stopping_ = true;
    }
    wake_.notify_all();
    wakeReserved_.notify_all();
    for (auto& worker : workers_) worker.join();
}

void ThreadPool::post(Task task) {
    {
        std::lock_guard lock(mutex_);
        tasks_.push_back(std::move(task));
    }
    wake_.notify_one();
}

void ThreadPool::postOwners(Task task) {
    {
        std::lock_guard lock(mutex_);
        ownersTasks_.push_back(std::move(task));
    }
    wakeReserved_.notify_one();
    wake_.notify_one();
}

ThreadPool& ThreadPool::shared() {
    // OpenSSL frees a worker's state when the worker ends, except what its first use (the
    // configuration load) leaves on that thread; so it is set up here, before any worker.
    [[maybe_unused]] static const int crypto = OPENSSL_init_crypto(OPENSSL_INIT_LOAD_CONFIG, nullptr);
    struct SharedPool {
        ThreadPool pool{std::max(2u, std::thread::hardware_concurrency()), "thread pool", 2};
        // Runs before the pool joins: a worker that waits for the main executor fails at
        // once instead of holding up the exit.
        ~SharedPool() { MainExecutor::shared().stop(); }
    };
    static SharedPool shared;
    return shared.pool;
}

MainExecutor& MainExecutor::shared() {
    // Never destroyed: pool workers and the pool's own teardown may still reach it at exit.
    static MainExecutor* executor = [] {
        auto* made = new MainExecutor;
        made->firstThreadIsMain_ = true;
        return made;
    }();
    return *executor;
}

MainExecutor::~MainExecutor() {
    stop();
    if (timer_.joinable()) timer_.join();
}

void MainExecutor::post(Task task) {
    std::function<void(Task)> forward;
    bool queued = false;
    {
        std::lock_guard lock(mutex_);
        if (!stopped_) {
            if (forward_) {
                forward = forward_;
            } else {
                tasks_.push_back(std::move(task));
                queued = true;
            }
        }
    }
    if (queued) {
        wake_.notify_one();
    } else if (forward) {
        // The other loop runs it as run() would: what it throws is logged, never let out.
        forward([task = std::move(task)]() mutable { runTask(task, mainLabel); });
    }
    // Stopped: the task is dropped here, outside the lock (its destruction may post
    // again), and whoever waits for it fails at once.
}

void MainExecutor::run() {
    {
        std::lock_guard lock(mutex_);
        mainThread_ = std::this_thread::get_id();
    }
    for (;;) {
        Task task;
        {
            std::unique_lock lock(mutex_);
            wake_.wait(lock, [this] { return stopped_ || !tasks_.empty(); });
            if (stopped_) return;
            task = std::move(tasks_.front());
            tasks_.pop_front();
        }
        runTask(task, mainLabel);
    }
}

void MainExecutor::stop() {
    std::deque<Task> dropped;
    std::map<std::pair<Clock::time_point, std::uint64_t>, Task> droppedDelayed;
    {
        std::lock_guard lock(mutex_);
        stopped_ = true;
        dropped.swap(tasks_);
        droppedDelayed.swap(delayed_);
        delayedDue_.clear();
    }
    wake_.notify_all();
    timerWake_.notify_all();
    // Destroying them breaks their promises: a waiting worker gets ExecutorError now.
    dropped.clear();
    droppedDelayed.clear();
}

bool DelayedTask::cancel() {
    if (!shared_) return false;
    int expected = pending;
    if (!shared_->state.compare_exchange_strong(expected, cancelled)) return false;
    executor_->cancelDelayed(id_);
    return true;
}

MainExecutor::Clock::time_point MainExecutor::nowLocked() const {
    return clock_ ? clock_() : Clock::now();
}

DelayedTask MainExecutor::postAfter(Clock::duration delay, Task task) {
    auto shared = std::make_shared<DelayedTask::Shared>();
    // The state decides between a late cancel() and the run: whichever comes first wins.
    Task guarded = [shared, task = std::move(task)] {
        int expected = DelayedTask::pending;
        if (shared->state.compare_exchange_strong(expected, DelayedTask::started)) task();
    };
    std::uint64_t id = 0;
    {
        std::lock_guard lock(mutex_);
        if (stopped_) return {};
        id = ++nextDelayed_;
        Clock::time_point due = nowLocked() + delay;
        delayed_.emplace(std::make_pair(due, id), std::move(guarded));
        delayedDue_.emplace(id, due);
        if (!clock_ && !timer_.joinable()) timer_ = std::thread([this] { timerLoop(); });
    }
    timerWake_.notify_all();
    return DelayedTask(this, id, std::move(shared));
}

void MainExecutor::cancelDelayed(std::uint64_t id) {
    Task dropped;
    {
        std::lock_guard lock(mutex_);
        auto due = delayedDue_.find(id);
        if (due == delayedDue_.end()) return;
        auto entry = delayed_.find({due->second, id});
        if (entry != delayed_.end()) {
            dropped = std::move(entry->second);
            delayed_.erase(entry);
        }
        delayedDue_.erase(due);
    }
    timerWake_.notify_all();
}

void MainExecutor::useClock(std::function<Clock::time_point()> now) {
    std::lock_guard lock(mutex_);
    clock_ = std::move(now);
}

std::size_t MainExecutor::postDueTasks() {
    std::vector<Task> due;
    {
        std::lock_guard lock(mutex_);
        Clock::time_point now = nowLocked();
        while (!delayed_.empty() && delayed_.begin()->first.first <= now) {
            delayedDue_.erase(delayed_.begin()->first.second);
            due.push_back(std::move(delayed_.begin()->second));
            delayed_.erase(delayed_.begin());
        }
    }
    for (auto& task : due) post(std::move(task));
    return due.size();
}

void MainExecutor::timerLoop() {
    pthread_setname_np(pthread_self(), "main timers");
    std::unique_lock lock(mutex_);
    while (!stopped_) {
        if (clock_) return;  // an injected clock is moved by hand; nothing to wait for
        if (delayed_.empty()) {
            timerWake_.wait(lock);
            continue;
        }
        Clock::time_point due = delayed_.begin()->first.first;
        if (Clock::now() < due) {
            timerWake_.wait_until(lock, due);
            continue;
        }
        lock.unlock();
        postDueTasks();
        lock.lock();
    }
}

std::size_t MainExecutor::drain() {
    std::size_t ran = 0;
    {
        std::lock_guard lock(mutex_);
        if (mainThread_ == std::thread::id{}) mainThread_ = std::this_thread::get_id();
    }
    postDueTasks();
    for (;;) {
        Task task;
        {
            std::lock_guard lock(mutex_);
            if (tasks_.empty()) return ran;
            task = std::move(tasks_.front());
            tasks_.pop_front();
        }
        runTask(task, mainLabel);
        ++ran;
    }
}

void MainExecutor::setForwarder(std::function<void(Task)> forward) {
    std::deque<Task> waiting;
    {
        std::lock_guard lock(mutex_);
        forward_ = forward;
        if (forward) {
            // The thread that hands its loop over runs the main executor's work from now on.
            mainThread_ = std::this_thread::get_id();
            waiting.swap(tasks_);
        }
    }
    // What was posted before the other loop existed runs there too, in its order.
    for (auto& task : waiting) forward([task = std::move(task)]() mutable { runTask(task, mainLabel); });
}

bool MainExecutor::isMainThread() const {
    std::lock_guard lock(mutex_);
    if (mainThread_ == std::thread::id{}) return firstThreadIsMain_ && onFirstThread();
    return mainThread_ == std::this_thread::get_id();
}

}  // namespace kelvane
