// The language-model page's rules that need no window: which provider a stored value means,
// which settings belong to it, when images cannot be used, the connection fingerprint, the
// context-window field and the model list's search.
#pragma once

#include "KelvaneCore/services/Foundation.h"
#include "KelvaneCore/services/LLMProvider.h"

#include <array>
#include <cstdint>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

namespace kelvane {

struct LanguageModelRules {
    //! "llmProvider" as the readers of the model settings take it: unset or no raw value is
    //! the local model.
    static LLMProvider provider(const std::optional<std::string>& stored);
    //! Images cannot go to the model: the on-device model, or a local model without vision.
    static bool imagesUnavailable(LLMProvider provider, bool mlxModelIsVision);
    //! The five server providers (address or key, model list, extra parameters).
    static bool isServer(LLMProvider provider);

    //! The provider's settings; none where it has no such setting.
    static std::optional<std::string_view> modelKey(LLMProvider provider);
    static std::optional<std::string_view> serverURLKey(LLMProvider provider);
    static std::optional<std::string_view> apiKeyKey(LLMProvider provider);
    static std::optional<std::string_view> extraParamsKey(LLMProvider provider);

    //! The 21 settings a connection depends on, in the order they are joined.
    static const std::array<std::string_view, 21>& fingerprintKeys();
    //! The values joined by "|" (Booleans as "true"/"false" by the caller).
    static std::string joinFingerprint(const std::vector<std::string>& values);

    //! What a context-window field stores: a typed whole number of ASCII digits (spaces may
    //! group them), the word "tokens" after it allowed; none (remove the override) for anything
    //! else or a value below 1.
    static std::optional<std::int64_t> contextWindowValue(std::string_view text);
    //! Whether `text` says something the field cannot read as a window, so that it is detected
    //! automatically although the user typed a value.
    static bool contextWindowUnreadable(std::string_view text);

    //! A model id matches a search when it contains the text, letter case ignored (full case
    //! folding), accents kept. The empty search matches everything.
    static bool modelMatches(std::string_view id, std::string_view query);

    //! A date in the current locale's medium date and short time.
    static std::string mediumDateShortTime(Date date);
};

}  // namespace kelvane
