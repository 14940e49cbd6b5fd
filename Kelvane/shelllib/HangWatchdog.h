// Notices a main thread that stopped answering: a heartbeat is posted to the main executor,
// and when one has waited 10 s without running, the main thread's call stack goes into the
// crash spool as one hang record. One record per hang: the next needs a heartbeat that ran.
#pragma once

#include "KelvaneCore/services/Executors.h"

#include <pthread.h>

#include <chrono>
#include <condition_variable>
#include <filesystem>
#include <functional>
#include <memory>
#include <mutex>
#include <string>
#include <thread>

namespace kelvane {

class HangWatchdog {
public:
    using Clock = std::chrono::steady_clock;
    static constexpr std::chrono::seconds hangAfter{10};
    static constexpr std::chrono::seconds checkInterval{1};

    struct Services {
        MainExecutor& main;
        //! Where hang records go ("CrashReports/spool").
        std::filesystem::path spool;
        std::string buildId;
        //! The clock hangs are measured on (tests move it by hand). Default: the steady clock.
        std::function<Clock::time_point()> now{};
    };

    //! The thread that makes it counts as the main thread until a heartbeat runs elsewhere.
    explicit HangWatchdog(Services services);
    ~HangWatchdog();
    HangWatchdog(const HangWatchdog&) = delete;
    HangWatchdog& operator=(const HangWatchdog&) = delete;

    //! Checks every second on a thread of its own until destroyed.
    void start();

    //! For a request the main thread must take (a stop signal): posts a mark to `main`, and
    //! when it has not run within `within`, the main thread is held by something that does not
    //! let go and `unanswered` runs on a thread of its own. The mark goes first, so the work the
    //! request then queues (a held quit) may take as long as it needs.
    static void whenUnanswered(MainExecutor& main, std::function<void()> unanswered,
                               std::chrono::milliseconds within = hangAfter);
    //! One look: posts a heartbeat when none waits; writes the hang record when the waiting
    //! one was posted `hangAfter` ago and this hang has none yet.
    void check();

private:
    // Shared with the heartbeats still queued, which may outlive the watchdog.
    struct State {
        std::mutex mutex;
        bool waiting = false;
        bool recorded = false;
        Clock::time_point postedAt{};
        pthread_t mainThread{};
    };

    Services s_;
    std::shared_ptr<State> state_ = std::make_shared<State>();
    std::mutex threadMutex_;
    std::condition_variable wake_;
    bool stopping_ = false;
    std::thread thread_;
};

}  // namespace kelvane
