// Keeps the computer awake while "preventSleep" is on, by holding a logind idle inhibition
// for the program's HTTP interface and watched folder. It ends with the setting or with
// the process.
#pragma once

#include "KelvaneCore/services/LogManager.h"
#include "KelvaneCore/services/SettingsStore.h"
#include "platform/power/SleepInhibitor.h"

#include <memory>
#include <mutex>

namespace kelvane {

class SleepPreventer {
public:
    SleepPreventer(SettingsStore& settings, LogManager& log, platform::power::SleepInhibitor inhibitor);
    static SleepPreventer& shared();

    //! Takes or lets go of the inhibition as the setting says; any number of times.
    void applyCurrentSetting();
    bool isActive() const;

private:
    SettingsStore& settings_;
    LogManager& log_;
    platform::power::SleepInhibitor inhibitor_;
    mutable std::mutex mutex_;
    std::unique_ptr<platform::power::Inhibition> held_;
};

}  // namespace kelvane
