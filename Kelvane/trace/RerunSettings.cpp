/*
 * Carries the settings of a re-run from a recorded trace to a modified copy of the app settings,
 * and describes them in one line. The provider decides which model field is read or written, and
 * one lookup serves both directions, so they cannot drift apart.
 */
#include "Kelvane/trace/RerunSettings.h"

#include "KelvaneCore/services/PositionalFormat.h"

#include <algorithm>
#include <cstdint>

namespace kelvane {

namespace {

// Null means the provider has no model field to choose; callers must test for it. The pointer
// reaches into the caller's settings and is valid only as long as they are.
std::string* modelField(LLMProvider provider, AppSettings& settings) {
    switch (provider) {
        case LLMProvider::appleIntelligence: return nullptr;
        case LLMProvider::localMLX: return &settings.mlxModelID;
        case LLMProvider::ollama: return &settings.ollamaModel;
        case LLMProvider::lmstudio: return &settings.lmstudioModel;
        case LLMProvider::openrouter: return &settings.openrouterModel;
        case LLMProvider::openai: return &settings.openaiModel;
        case LLMProvider::anthropic: return &settings.anthropicModel;
    }
    return nullptr;
}

}  // namespace

RerunSettings RerunSettings::from(const AnswerTrace& trace, const AppSettings& current) {
    RerunSettings settings;
    // A recorded 50 becomes 20 and a 0 becomes 1.
    settings.topK = std::clamp(trace.requestedK, 1, 20);
    settings.minSimilarity = static_cast<double>(trace.minSimilarity);
    settings.neighborChars = trace.neighborChars;
    settings.ranking = trace.rankingEnabled.value_or(true);
    settings.companions = trace.companionsEnabled.value_or(true);
    settings.provider = current.provider;
    settings.model = storedModel(current.provider, current);
    return settings;
}

std::string RerunSettings::storedModel(LLMProvider provider, const AppSettings& current) {
    // The lookup needs a modifiable object, so it works on a copy and the caller's settings stay
    // constant.
    AppSettings copy = current;
    const std::string* field = modelField(provider, copy);
    return field ? *field : onDeviceModel;
}

AppSettings RerunSettings::appSettings(AppSettings fresh) const {
    fresh.provider = provider;
    if (std::string* field = modelField(provider, fresh)) *field = model;
    return fresh;
}

std::string RerunSettings::summary() const {
    static const std::string separator = " \u00B7 ";
    std::string out = "k " + std::to_string(topK);
    out += separator + PositionalFormat::format("min %.2f", {minSimilarity});
    out += separator + "neighbors " + std::to_string(neighborChars);
    // The two switches are mentioned only when off.
    if (!ranking) out += separator + "no priorities";
    if (!companions) out += separator + "no companions";
    out += separator + (provider == LLMProvider::appleIntelligence ? displayName(provider) : model);
    return out;
}

}  // namespace kelvane
