/*
 * Brings the held inhibition in line with the "preventSleep" setting. A non-null held_ is the
 * whole state: it means sleep prevention is on, and mutex_ guards it. applyCurrentSetting() acts
 * only when setting and state differ, so repeated calls neither take a second inhibition nor log
 * again.
 */
#include "Kelvane/shelllib/SleepPreventer.h"

#include "KelvaneCore/services/SettingsKeys.h"

namespace kelvane {

SleepPreventer::SleepPreventer(SettingsStore& settings, LogManager& log, platform::power::SleepInhibitor inhibitor)
    : settings_(settings), log_(log), inhibitor_(std::move(inhibitor)) {}

SleepPreventer& SleepPreventer::shared() {
    static SleepPreventer preventer(SettingsStore::standard(), LogManager::shared(), platform::power::SleepInhibitor());
    return preventer;
}

bool SleepPreventer::isActive() const {
    std::lock_guard lock(mutex_);
    return held_ != nullptr;
}

void SleepPreventer::applyCurrentSetting() {
    bool on = settings_.boolValue(SettingsKeys::preventSleep);
    std::unique_lock lock(mutex_);
    if (!on) {
        if (!held_) return;
        held_.reset();
        // Unlocked before logging, so isActive() on another thread does not wait for the log.
        lock.unlock();
        log_.log("Sleep prevention off – this computer may go to sleep again.", LogLevel::info);
        return;
    }
    if (held_) return;
    auto result = inhibitor_.inhibit("idle", "Kelvane", "Kelvane: HTTP interface and watched folder", "block");
    // The result holds either a refusal text or the inhibition. After a refusal held_ stays null,
    // so the next call tries again.
    if (auto* refused = std::get_if<std::string>(&result)) {
        lock.unlock();
        log_.log("Sleep prevention is not available: " + *refused, LogLevel::warning);
        return;
    }
    held_ = std::move(std::get<std::unique_ptr<platform::power::Inhibition>>(result));
    lock.unlock();
    log_.log("Sleep prevention on – this computer stays awake while Kelvane is running.", LogLevel::info);
}

}  // namespace kelvane
