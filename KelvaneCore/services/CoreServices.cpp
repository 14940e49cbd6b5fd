/*
 * Carries each core call to the hook the host has set and decides what happens when that hook is
 * empty. Calls that need a model throw notConfigured, while token counts, image text, settings and
 * the detailed chat fall back to something weaker. The hooks are static members read without a
 * lock, so they must be filled before worker threads call in. The provider names and the log gate
 * stand beside them and follow the same pattern of a plain lookup with a defined fallback.
 */
#include "KelvaneCore/services/CoreServices.h"

#include "KelvaneCore/services/TextUnits.h"

namespace kelvane {

std::string_view rawValue(CoreLLMProvider provider) {
    switch (provider) {
        case CoreLLMProvider::appleIntelligence: return "appleIntelligence";
        case CoreLLMProvider::localMLX: return "localMLX";
        case CoreLLMProvider::ollama: return "ollama";
        case CoreLLMProvider::lmstudio: return "lmstudio";
        case CoreLLMProvider::openrouter: return "openrouter";
        case CoreLLMProvider::openai: return "openai";
        case CoreLLMProvider::anthropic: return "anthropic";
    }
    // Reached only by a value outside the enumerators, such as a cast integer; the switch has no
    // default label.
    return "appleIntelligence";
}

std::optional<CoreLLMProvider> coreLLMProviderFromRaw(std::string_view raw) {
    // Searching through rawValue keeps both directions on one spelling. This list is kept by hand:
    // a provider left out of it would have a raw value that never reads back.
    for (auto p : {CoreLLMProvider::appleIntelligence, CoreLLMProvider::localMLX, CoreLLMProvider::ollama,
                   CoreLLMProvider::lmstudio, CoreLLMProvider::openrouter, CoreLLMProvider::openai,
                   CoreLLMProvider::anthropic}) {
        if (rawValue(p) == raw) return p;
    }
    return std::nullopt;
}

std::string CoreServices::chat(const std::optional<std::string>& system, const std::string& user,
                               const std::optional<Data>& imageData, const std::string& imageMimeType,
                               const TokenCallback& onToken) {
    if (!chatHandler) throw CoreServiceError::notConfigured("LLM");
    return chatHandler(system, user, imageData, imageMimeType, onToken);
}

std::string CoreServices::chat(const std::optional<std::string>& system, const std::string& user,
                               const std::optional<Data>& imageData, const std::string& imageMimeType,
                               const std::vector<Data>& weitereBilder) {
    // This hook works without chatHandler. With an empty list the call goes on to chatHandler even
    // when this hook is set.
    if (multiImageChatHandler && !weitereBilder.empty())
        return multiImageChatHandler(system, user, imageData, imageMimeType, weitereBilder);
    if (!chatHandler) throw CoreServiceError::notConfigured("LLM");
    return chatHandler(system, user, imageData, imageMimeType, TokenCallback{});
}

CoreChatResult CoreServices::chatDetailed(const std::optional<std::string>& system, const std::string& user,
                                          const std::optional<Data>& imageData, const std::string& imageMimeType,
                                          const TokenCallback& onToken) {
    if (detailedChatHandler) return detailedChatHandler(system, user, imageData, imageMimeType, onToken);
    if (!chatHandler) throw CoreServiceError::notConfigured("LLM");
    CoreChatResult result;
    // Only the text is known on this path; the result's other fields keep their defaults.
    result.text = chatHandler(system, user, imageData, imageMimeType, onToken);
    return result;
}

std::optional<std::string> CoreServices::imageText(const Data& imageData) {
    if (!imageTextHandler) return std::nullopt;
    return imageTextHandler(imageData);
}

CoreServices::TokenCount CoreServices::countTokens(const std::string& text) {
    if (tokenCounter) {
        // A counter may decline a text by returning nothing, and the estimate then takes over.
        if (auto counted = tokenCounter(text)) return {*counted, false};
    }
    std::size_t characters = graphemeCount(text);
    // Integer division rounds down: 11 characters give 2, and 3 give 1 instead of 0. An empty text
    // also counts as 1.
    int estimate = characters < 4 ? 1 : static_cast<int>(characters / 4);
    return {estimate, true};
}

std::vector<std::vector<float>> CoreServices::embed(const std::vector<std::string>& texts, KBEmbeddingKind kind,
                                                    const std::optional<std::string>& instruction) {
    if (!embedHandler) throw CoreServiceError::notConfigured("Embeddings");
    return embedHandler(texts, kind, instruction);
}

std::string CoreServices::currentEmbeddingModelId() {
    if (!embeddingModelId) throw CoreServiceError::notConfigured("Embeddings");
    return embeddingModelId();
}

bool CoreServices::isEmbeddingModelAvailable() {
    if (embeddingModelAvailable) return embeddingModelAvailable();
    return static_cast<bool>(embedHandler);
}

CoreAnswerSettings CoreServices::currentSettings() {
    if (!settings) return CoreAnswerSettings{};
    return settings();
}

// The list is kept by hand, so a new hook must be added here or it survives into the next test.
// Nothing is locked: no other thread may be using a hook meanwhile.
void CoreServices::reset() {
    chatHandler = nullptr;
    multiImageChatHandler = nullptr;
    modelSupportsImages = nullptr;
    modelDisplayName = nullptr;
    detailedChatHandler = nullptr;
    tokenCounter = nullptr;
    imageTextHandler = nullptr;
    contextWindow = nullptr;
    embedHandler = nullptr;
    embeddingModelId = nullptr;
    embeddingModelAvailable = nullptr;
    settings = nullptr;
    CoreLog::sink = nullptr;
    CoreLog::keeping = nullptr;
}

void CoreLog::write(const std::string& tag, const std::string& message) {
    if (sink) sink(tag, message);
}

bool CoreLog::wanted() {
    // The sink is tested first, so keeping is not asked when there is nowhere to write.
    return sink && (!keeping || keeping());
}

}  // namespace kelvane
