/*
 * Turns raw settings into usable values: a reader asks the store for the stored or registered
 * value, and where its type or range does not fit, returns a constant instead. The readers write
 * nothing back, so an unusable value stays stored and is judged anew on the next read. Only
 * registerLaunchDefaults changes the store, and only its registered defaults.
 */
#include "KelvaneCore/services/SettingsReaders.h"

#include "KelvaneCore/services/SettingsKeys.h"

#include <algorithm>

namespace kelvane {
namespace {

// A value of another type counts as absent: a number stored as a model name gives nullopt, and
// textOr then returns its fallback. An empty text is still a text and is returned.
std::optional<std::string> text(const SettingsStore& settings, std::string_view key) {
    auto value = settings.object(key);
    if (!value || !value->is_string()) return std::nullopt;
    return value->get<std::string>();
}

std::string textOr(const SettingsStore& settings, std::string_view key, const char* fallback) {
    auto value = text(settings, key);
    return value ? *value : std::string(fallback);
}

// The first entry is also the fallback, so the order matters and the list must not be empty. The
// match is exact: a stored "JSON" for sidecarFormat gives "none".
std::string oneOf(const SettingsStore& settings, std::string_view key, std::initializer_list<const char*> allowed) {
    auto value = text(settings, key);
    if (value)
        for (const char* candidate : allowed)
            if (*value == candidate) return *value;
    return *allowed.begin();
}

}  // namespace

CoreLLMProvider SettingsReaders::provider(const SettingsStore& settings) {
    auto value = text(settings, SettingsKeys::provider);
    if (!value) return CoreLLMProvider::localMLX;
    return coreLLMProviderFromRaw(*value).value_or(CoreLLMProvider::localMLX);
}

int SettingsReaders::kbTopK(const SettingsStore& settings) {
    auto stored = settings.integerValue(SettingsKeys::kbTopK);
    // integerValue gives 0 for an absent key and for text without a leading number, so 0 is caught
    // before the clamp, which would make it 1. A stored 50 gives 20, a stored -3 gives 1.
    if (stored == 0) return 6;
    return static_cast<int>(std::clamp<std::int64_t>(stored, 1, 20));
}

float SettingsReaders::kbMinSimilarity(const SettingsStore& settings) {
    auto value = settings.object(SettingsKeys::kbMinSimilarity);
    if (!value || !value->is_number()) return 0.3f;
    return value->get<float>();
}

int SettingsReaders::erinnerungsMinuten(const SettingsStore& settings) {
    // Without this test an absent key would read as 0, which is a valid time here: midnight.
    if (!settings.contains(SettingsKeys::erinnerungsMinuten)) return 540;
    auto stored = settings.integerValue(SettingsKeys::erinnerungsMinuten);
    if (stored < 0 || stored >= 1440) return 540;
    return static_cast<int>(stored);
}

bool SettingsReaders::menuBarIconEnabled(const SettingsStore& settings) {
    return settings.boolValue(SettingsKeys::menuBarIconEnabled);
}

std::string SettingsReaders::ollamaURL(const SettingsStore& s) {
    return textOr(s, SettingsKeys::ollamaURL, "http://127.0.0.1:11434");
}
std::string SettingsReaders::ollamaModel(const SettingsStore& s) {
    return textOr(s, SettingsKeys::ollamaModel, "llama3");
}
std::string SettingsReaders::lmstudioURL(const SettingsStore& s) {
    return textOr(s, SettingsKeys::lmstudioURL, "http://127.0.0.1:1234");
}
std::string SettingsReaders::lmstudioModel(const SettingsStore& s) {
    return textOr(s, SettingsKeys::lmstudioModel, "local-model");
}
std::string SettingsReaders::openrouterModel(const SettingsStore& s) {
    return textOr(s, SettingsKeys::openrouterModel, "meta-llama/llama-3.3-70b-instruct");
}
std::string SettingsReaders::openaiModel(const SettingsStore& s) {
    return textOr(s, SettingsKeys::openaiModel, "gpt-5");
}
std::string SettingsReaders::anthropicModel(const SettingsStore& s) {
    return textOr(s, SettingsKeys::anthropicModel, "claude-sonnet-5-5");
}

bool SettingsReaders::openrouterAllowFallbacks(const SettingsStore& settings) {
    auto value = settings.object(SettingsKeys::openrouterAllowFallbacks);
    // A stored 0 is a number, not a Boolean, so it too gives true.
    if (!value || !value->is_boolean()) return true;
    return value->get<bool>();
}

std::string SettingsReaders::mlxModelSource(const SettingsStore& s) {
    return oneOf(s, SettingsKeys::mlxModelSource, {"curated", "custom", "local"});
}

std::string SettingsReaders::sidecarFormat(const SettingsStore& s) {
    return oneOf(s, SettingsKeys::sidecarFormat, {"none", "json", "csv"});
}

bool SettingsReaders::spotlightEnabled(const SettingsStore& settings) {
    // boolValue gives false when it finds no value, so absence needs its own test.
    if (!settings.contains(SettingsKeys::spotlightEnabled)) return true;
    return settings.boolValue(SettingsKeys::spotlightEnabled);
}

void SettingsReaders::registerLaunchDefaults(SettingsStore& settings) {
    // object() looks at registered defaults only after stored values, so a saved port wins over
    // 8787.
    settings.registerDefaults(
        {{std::string(SettingsKeys::notificationsEnabled), true}, {std::string(SettingsKeys::apiServerPort), 8787}});
}

}  // namespace kelvane
