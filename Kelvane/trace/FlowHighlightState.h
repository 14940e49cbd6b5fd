// What the explanation drawer of one trace window highlights: `current` for a moment after a
// step or link points at it, `pinned` for as long as the walkthrough stays on it. One per
// window, main-executor only.
#pragma once

#include "KelvaneCore/services/Executors.h"
#include "KelvaneCore/services/Signal.h"

#include <chrono>
#include <optional>
#include <string>

namespace kelvane {

class FlowHighlightState {
public:
    static constexpr std::chrono::seconds flashDuration{3};

    //! Flashes end on `executor`'s clock.
    explicit FlowHighlightState(MainExecutor& executor = MainExecutor::shared());
    ~FlowHighlightState();
    FlowHighlightState(const FlowHighlightState&) = delete;
    FlowHighlightState& operator=(const FlowHighlightState&) = delete;

    const std::optional<std::string>& current() const { return current_; }
    const std::optional<std::string>& pinned() const { return pinned_; }
    void setCurrent(std::optional<std::string> key);
    void setPinned(std::optional<std::string> key);
    //! Highlights `key` now and clears it three seconds later, unless it changed meanwhile;
    //! a new flash cancels the clearing of the one before.
    void flash(std::string key);
    //! Whether `key` is drawn highlighted.
    bool isHighlighted(const std::string& key) const { return current_ == key || pinned_ == key; }

    //! After every change of `current`, with its new value.
    Signal<std::optional<std::string>> currentChanged;
    Signal<std::optional<std::string>> pinnedChanged;

private:
    MainExecutor& executor_;
    std::optional<std::string> current_;
    std::optional<std::string> pinned_;
    std::optional<DelayedTask> clearing_;
};

}  // namespace kelvane
