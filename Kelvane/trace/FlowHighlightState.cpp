/*
 * Keeps two independent highlight keys and signals only real changes, after the new value is
 * stored, so listeners already read it from the getter.
 */
#include "Kelvane/trace/FlowHighlightState.h"

namespace kelvane {

FlowHighlightState::FlowHighlightState(MainExecutor& executor) : executor_(executor) {}

// The clearing must not outlive the state it points at.
FlowHighlightState::~FlowHighlightState() {
    if (clearing_) clearing_->cancel();
}

void FlowHighlightState::setCurrent(std::optional<std::string> key) {
    if (current_ == key) return;
    current_ = std::move(key);
    currentChanged.emitNow(current_);
}

void FlowHighlightState::setPinned(std::optional<std::string> key) {
    if (pinned_ == key) return;
    pinned_ = std::move(key);
    pinnedChanged.emitNow(pinned_);
}

void FlowHighlightState::flash(std::string key) {
    // Flashing the same key at 0 s and 2 s emits once and clears at 5 s, because the first timer
    // is dropped.
    if (clearing_) clearing_->cancel();
    setCurrent(key);
    clearing_ = executor_.postAfter(flashDuration, [this, key] {
        clearing_.reset();
        if (current_ == key) setCurrent(std::nullopt);
    });
}

}  // namespace kelvane
