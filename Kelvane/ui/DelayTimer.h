// A one-shot delay a view-model is given instead of starting timers itself, so tests move
// the clock by hand and never wait. Starting again replaces what was pending.
#pragma once

#include <chrono>
#include <functional>
#include <memory>
#include <optional>

class QTimer;

namespace kelvane {

class DelayTimer {
public:
    virtual ~DelayTimer() = default;
    //! Calls `fire` once after `delay` (on the GUI thread), unless stopped or started again.
    virtual void start(std::chrono::milliseconds delay, std::function<void()> fire) = 0;
    virtual void stop() = 0;
    virtual bool isActive() const = 0;
};

//! The application's: a single-shot QTimer.
class QtDelayTimer final : public DelayTimer {
public:
    QtDelayTimer();
    ~QtDelayTimer() override;
    void start(std::chrono::milliseconds delay, std::function<void()> fire) override;
    void stop() override;
    bool isActive() const override;

private:
    std::unique_ptr<QTimer> timer_;
    std::function<void()> fire_;
};

//! A clock moved by hand (tests, screens).
class ManualDelayTimer final : public DelayTimer {
public:
    void start(std::chrono::milliseconds delay, std::function<void()> fire) override;
    void stop() override;
    bool isActive() const override { return due_.has_value(); }
    //! Moves the clock on; fires what came due.
    void advance(std::chrono::milliseconds by);
    std::chrono::milliseconds now() const { return now_; }

private:
    std::chrono::milliseconds now_{0};
    std::optional<std::chrono::milliseconds> due_;
    std::function<void()> fire_;
};

}  // namespace kelvane
