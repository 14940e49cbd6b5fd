// How many tokens fit into the context window of the model the settings select: the
// user's override for the provider, else what the provider reports (a fixed value for
// the on-device model, a query to an Ollama server or to OpenRouter's model list), else
// the model-family table, else 8192. Resolved windows are kept for the life of the
// process, keyed by provider and model name; overrides are read afresh on every call.
//
// Calls block while a provider is queried (at most 60 s of silence); call them off the
// main executor. Several may run at once.
#pragma once

#include "KelvaneCore/services/LLMProvider.h"
#include "KelvaneCore/services/SettingsStore.h"
#include "Kelvane/models/AppSettings.h"

#include <optional>
#include <string>
#include <string_view>

namespace kelvane {

struct ContextLengthService {
    struct Window {
        int tokens = 0;
        //! "override", "provider", "table" or "default".
        std::string source;
        bool operator==(const Window&) const = default;
    };

    //! The window of the snapshot's provider and model. Never fails: every failed query
    //! falls back to the table (and that result is kept like any other). A query ends when
    //! the request bound on the calling thread is stopped; that fallback is not kept.
    static Window window(const AppSettings& settings, SettingsStore& defaults = SettingsStore::standard(),
                         const CloudHosts& hosts = CloudHosts::standard());

    //! "contextWindowOverride." followed by the provider's raw value.
    static std::string overrideKey(LLMProvider provider);
    //! The first family row whose text occurs in the lower-cased name, or nothing.
    static std::optional<int> knownWindow(std::string_view modelId);

    static constexpr int defaultTokens = 8192;
    static constexpr int onDeviceTokens = 4096;
};

}  // namespace kelvane
