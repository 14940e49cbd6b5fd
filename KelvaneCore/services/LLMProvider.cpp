/*
 * Converts providers to and from their raw text and the parallel core enumeration. rawValue holds
 * the spellings; llmProviderFromRaw searches with it, and toCore and fromCore pass through it, so
 * changing a spelling affects both the reading of stored values and the conversions.
 */
#include "KelvaneCore/services/LLMProvider.h"

namespace kelvane {

std::string_view rawValue(LLMProvider provider) {
    switch (provider) {
        case LLMProvider::appleIntelligence: return "appleIntelligence";
        case LLMProvider::localMLX: return "localMLX";
        case LLMProvider::ollama: return "ollama";
        case LLMProvider::lmstudio: return "lmstudio";
        case LLMProvider::openrouter: return "openrouter";
        case LLMProvider::openai: return "openai";
        case LLMProvider::anthropic: return "anthropic";
    }
    // Reached only by a value outside the enumerators, such as one cast from an integer.
    return "appleIntelligence";
}

std::optional<LLMProvider> llmProviderFromRaw(std::string_view raw) {
    // Goes by allLLMProviders, so a provider left out of that array could be written but not read
    // back.
    for (auto provider : allLLMProviders)
        if (rawValue(provider) == raw) return provider;
    return std::nullopt;
}

std::string displayName(LLMProvider provider) {
    switch (provider) {
        case LLMProvider::appleIntelligence: return "On-device model";
        case LLMProvider::localMLX: return "Local Model (on-device)";
        case LLMProvider::ollama: return "Ollama (local)";
        case LLMProvider::lmstudio: return "LM Studio (local)";
        case LLMProvider::openrouter: return "OpenRouter (Cloud)";
        case LLMProvider::openai: return "OpenAI (Cloud)";
        case LLMProvider::anthropic: return "Anthropic (Cloud)";
    }
    return {};
}

CoreLLMProvider toCore(LLMProvider provider) {
    // Both enumerations share their raw values, so the conversion cannot fail.
    return coreLLMProviderFromRaw(rawValue(provider)).value_or(CoreLLMProvider::appleIntelligence);
}

LLMProvider fromCore(CoreLLMProvider provider) {
    // The fallback applies only if the raw values of the two enumerations part.
    return llmProviderFromRaw(rawValue(provider)).value_or(LLMProvider::appleIntelligence);
}

}  // namespace kelvane
