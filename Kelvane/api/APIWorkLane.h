// The lane of the API key's request work (and the question page's). It runs on the shared
// pool; a task that has waited `standInAfter` for a worker there (long work, such as chats
// waiting on a slow model, holds every one) starts on a stand-in thread of its own, so short
// requests are answered beside long ones. The admin key's work has its own lane in the pool.
//
// Any thread. Stand-ins end with their task; the lane joins them, and every one left at exit.
#pragma once

#include "KelvaneCore/services/Executors.h"

#include <chrono>
#include <condition_variable>
#include <cstddef>
#include <deque>
#include <list>
#include <memory>
#include <mutex>
#include <thread>

namespace kelvane {

class APIWorkLane {
public:
    //! How long a task waits for a worker of the pool before a stand-in takes it.
    static constexpr std::chrono::milliseconds standInAfter{250};
    //! The most stand-ins at once: a flood of long requests holds at most these besides the pool.
    static constexpr std::size_t maximumStandIns = 32;

    //! The lane of the program's server; made after the shared pool, so it ends before it.
    static APIWorkLane& shared();
    APIWorkLane();
    ~APIWorkLane();  // waits for the stand-ins' tasks
    APIWorkLane(const APIWorkLane&) = delete;
    APIWorkLane& operator=(const APIWorkLane&) = delete;

    void post(Task task);
    //! Stand-ins running now.
    std::size_t standIns() const;

private:
    struct Entry;
    struct StandIn {
        std::thread thread;
        bool done = false;
    };
    void watch();
    void reapLocked(std::list<StandIn>& finished);

    mutable std::mutex mutex_;
    std::condition_variable wake_;
    std::deque<std::shared_ptr<Entry>> waiting_;
    std::list<StandIn> standIns_;
    std::size_t running_ = 0;
    bool stopping_ = false;
    std::thread watcher_;
};

}  // namespace kelvane
