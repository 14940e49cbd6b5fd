// The store's mutex, which also holds back the store's log lines until it is released:
// the log hook may call back into the store (or take its time), so it never runs while
// the store is locked. Works with std::lock_guard like a plain std::mutex.
#pragma once

#include <mutex>
#include <string>
#include <utility>
#include <vector>

namespace kelvane {

class DeferredLogMutex {
public:
    void lock() { mutex_.lock(); }
    bool try_lock() { return mutex_.try_lock(); }
    //! Releases the lock, then writes the lines queued while it was held.
    void unlock();

    //! Queues a line for CoreLog; it is written once the lock is released. Call it only
    //! while holding the lock.
    void log(std::string tag, std::string message) { pending_.emplace_back(std::move(tag), std::move(message)); }

private:
    std::mutex mutex_;
    std::vector<std::pair<std::string, std::string>> pending_;
};

}  // namespace kelvane
