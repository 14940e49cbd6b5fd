// The defaults and clamps that hold for the whole system when a shared setting is absent
// or unusable. Each reader takes the suite to read, so tests pass their own.
#pragma once

#include "KelvaneCore/services/CoreServices.h"
#include "KelvaneCore/services/SettingsStore.h"

#include <string>

namespace kelvane {

struct SettingsReaders {
    //! "llmProvider": unset or not an exact raw value → localMLX (there is no on-device system
    //! model here); a stored "appleIntelligence" stays that provider.
    static CoreLLMProvider provider(const SettingsStore& settings);
    //! "kbTopK": 0 or absent → 6; otherwise clamped to 1...20.
    static int kbTopK(const SettingsStore& settings);
    //! "kbMinSimilarity": absent or not a number → 0.3.
    static float kbMinSimilarity(const SettingsStore& settings);
    //! "erinnerungsMinuten": absent, negative or 1440 and more → 540 (09:00).
    static int erinnerungsMinuten(const SettingsStore& settings);
    static bool menuBarIconEnabled(const SettingsStore& settings);
    static std::string ollamaURL(const SettingsStore& settings);
    static std::string ollamaModel(const SettingsStore& settings);
    static std::string lmstudioURL(const SettingsStore& settings);
    static std::string lmstudioModel(const SettingsStore& settings);
    static std::string openrouterModel(const SettingsStore& settings);
    static std::string openaiModel(const SettingsStore& settings);
    static std::string anthropicModel(const SettingsStore& settings);
    //! "openrouterAllowFallbacks": absent or not a Boolean → true.
    static bool openrouterAllowFallbacks(const SettingsStore& settings);
    //! "curated", "custom" or "local"; anything else → "curated".
    static std::string mlxModelSource(const SettingsStore& settings);
    //! "none", "json" or "csv"; anything else → "none".
    static std::string sidecarFormat(const SettingsStore& settings);
    //! "spotlightEnabled": absent counts as on.
    static bool spotlightEnabled(const SettingsStore& settings);

    //! The defaults registered at every launch (never written to disk).
    static void registerLaunchDefaults(SettingsStore& settings);
};

}  // namespace kelvane
