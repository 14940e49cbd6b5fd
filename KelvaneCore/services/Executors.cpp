#include "KelvaneCore/services/Executors.h"

#include <openssl/crypto.h>

#include <pthread.h>

namespace kelvane {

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
        task();
    }
}

ThreadPool::ThreadPool(std::size_t threads) {
    for (std::size_t i = 0; i < threads; ++i) {
        workers_.emplace_back([this] {
            for (;;) {
                Task task;
                {
                    std::unique_lock lock(mutex_);
                    wake_.wait(lock, [this] { return stopping_ || !tasks_.empty(); });
                    if (tasks_.empty()) return;
                    task = std::move(tasks_.front());
                    tasks_.pop_front();
                }
                task();
            }
        });
    }
}

ThreadPool::~ThreadPool() {
    {
        std::lock_guard lock(mutex_);
        stopping_ = true;
    }
    wake_.notify_all();
    for (auto& worker : workers_) worker.join();
}

void ThreadPool::post(Task task) {
    {
        std::lock_guard lock(mutex_);
        tasks_.push_back(std::move(task));
    }
    wake_.notify_one();
}

ThreadPool& ThreadPool::shared() {
    // OpenSSL frees a worker's state when the worker ends, except what its first use (the
    // configuration load) leaves on that thread; so it is set up here, before any worker.
    [[maybe_unused]] static const int crypto = OPENSSL_init_crypto(OPENSSL_INIT_LOAD_CONFIG, nullptr);
    static ThreadPool pool(std::max(2u, std::thread::hardware_concurrency()));
    return pool;
}

MainExecutor& MainExecutor::shared() {
    static MainExecutor executor;
    return executor;
}

void MainExecutor::post(Task task) {
    std::function<void(Task)> forward;
    {
        std::lock_guard lock(mutex_);
        if (forward_) {
            forward = forward_;
        } else {
            tasks_.push_back(std::move(task));
        }
    }
    if (forward) {
        forward(std::move(task));
        return;
    }
    wake_.notify_one();
}

void MainExecutor::run() {
    {
        std::lock_guard lock(mutex_);
        mainThread_ = std::this_thread::get_id();
        stopping_ = false;
    }
    for (;;) {
        Task task;
        {
            std::unique_lock lock(mutex_);
            wake_.wait(lock, [this] { return stopping_ || !tasks_.empty(); });
            if (stopping_) return;
            task = std::move(tasks_.front());
            tasks_.pop_front();
        }
        task();
    }
}

void MainExecutor::stop() {
    {
        std::lock_guard lock(mutex_);
        stopping_ = true;
    }
    wake_.notify_all();
}

std::size_t MainExecutor::drain() {
    std::size_t ran = 0;
    {
        std::lock_guard lock(mutex_);
        if (mainThread_ == std::thread::id{}) mainThread_ = std::this_thread::get_id();
    }
    for (;;) {
        Task task;
        {
            std::lock_guard lock(mutex_);
            if (tasks_.empty()) return ran;
            task = std::move(tasks_.front());
            tasks_.pop_front();
        }
        task();
        ++ran;
    }
}

void MainExecutor::setForwarder(std::function<void(Task)> forward) {
    std::lock_guard lock(mutex_);
    forward_ = std::move(forward);
}

bool MainExecutor::isMainThread() const {
    std::lock_guard lock(mutex_);
    return mainThread_ == std::this_thread::get_id();
}

}  // namespace kelvane
