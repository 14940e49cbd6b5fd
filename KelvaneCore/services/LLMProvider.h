// The seven places a language model can run, with the names the user sees. The raw
// value is the case name, exact and case-sensitive; CoreLLMProvider of the hook table
// mirrors it case for case and converts through the raw value.
#pragma once

#include "KelvaneCore/services/CoreServices.h"

#include <array>
#include <optional>
#include <string>
#include <string_view>

namespace kelvane {

enum class LLMProvider { appleIntelligence, localMLX, ollama, lmstudio, openrouter, openai, anthropic };

//! Every provider a stored value can name.
inline constexpr std::array<LLMProvider, 7> allLLMProviders = {
    LLMProvider::appleIntelligence, LLMProvider::localMLX, LLMProvider::ollama,    LLMProvider::lmstudio,
    LLMProvider::openrouter,        LLMProvider::openai,   LLMProvider::anthropic,
};
//! What the provider pickers offer, in their order. There is no on-device system model on
//! Linux, so it is left out; a stored "appleIntelligence" still reads as that provider.
inline constexpr std::array<LLMProvider, 6> offeredLLMProviders = {
    LLMProvider::localMLX,   LLMProvider::ollama, LLMProvider::lmstudio,
    LLMProvider::openrouter, LLMProvider::openai, LLMProvider::anthropic,
};

std::string_view rawValue(LLMProvider provider);
//! The identity used by pickers: the raw value.
inline std::string_view id(LLMProvider provider) {
    return rawValue(provider);
}
//! Exactly one of the seven raw values; any other text (other capitals, empty) gives nothing.
//! Readers of "llmProvider" map nothing to localMLX themselves (SettingsReaders).
std::optional<LLMProvider> llmProviderFromRaw(std::string_view raw);
//! "Ollama (local)" and the other server names are English like the interface; the on-device
//! system model is "On-device model".
std::string displayName(LLMProvider provider);

CoreLLMProvider toCore(LLMProvider provider);
LLMProvider fromCore(CoreLLMProvider provider);

}  // namespace kelvane
