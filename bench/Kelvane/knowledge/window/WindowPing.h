#pragma once

#include <atomic>
#include <cstdint>
#include <memory>
#include <thread>

namespace kelvane::bench {

//! Asks a window on the X server whether it is alive, as a window manager does (`_NET_WM_PING`),
//! from an X connection and a thread of its own, every 5 ms: the longest wait for an answer is
//! how long the window's main thread did not answer its events, measured from outside the
//! program's event loop. A ping goes to the window's client; Qt answers it on the main thread
//! by sending it on to the root window, where this connection listens for the root's structure.
class WindowPing {
public:
    //! Connects to $DISPLAY; `available()` is false without an X server.
    WindowPing();
    ~WindowPing();
    WindowPing(const WindowPing&) = delete;
    WindowPing& operator=(const WindowPing&) = delete;

    bool available() const { return running_; }
    //! The window to ask from now on (0: none); a ping still unanswered by the last is dropped.
    void setWindow(std::uint32_t window) { target_.store(window); }
    std::uint32_t window() const { return target_.load(); }
    //! Begins a measure: the longest wait so far is forgotten.
    void start();
    //! The longest wait for an answer since `start()`, in ms, counting a ping still unanswered.
    double stopMs();
    //! Pings answered since `start()`.
    long answered() const { return answered_.load(); }

private:
    struct Connection;
    void run();

    std::unique_ptr<Connection> x_;
    std::thread thread_;
    bool running_ = false;
    std::atomic<bool> stop_{false};
    std::atomic<std::uint32_t> target_{0};
    std::atomic<std::int64_t> startNs_{0};
    std::atomic<std::int64_t> longestNs_{0};
    std::atomic<std::int64_t> sentNs_{0};  // the unanswered ping's time, 0 when none is waiting
    std::atomic<long> answered_{0};
};

}  // namespace kelvane::bench
