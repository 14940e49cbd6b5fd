// The seam between the core and its host. The core never talks to a model, OCR engine,
// tokenizer or embedding model itself: it calls the hooks the host fills once at start.
// A host that fills nothing still gets a working core whose model operations fail with
// CoreServiceError.
//
// Hooks are blocking calls (the core calls them from worker threads) and must accept
// calls from several threads at once. They are assigned before concurrent use and only
// read afterwards, so reads take no lock.
#pragma once

#include "KelvaneCore/services/CoreChatResult.h"
#include "KelvaneCore/services/Error.h"
#include "KelvaneCore/services/Foundation.h"

#include <functional>
#include <optional>
#include <string>
#include <string_view>
#include <utility>
#include <vector>

namespace kelvane {

enum class CoreLLMProvider { appleIntelligence, localMLX, ollama, lmstudio, openrouter, openai, anthropic };

std::string_view rawValue(CoreLLMProvider provider);
//! Exact, case-sensitive raw value; any other text gives nothing.
std::optional<CoreLLMProvider> coreLLMProviderFromRaw(std::string_view raw);

enum class KBEmbeddingKind { query, passage };

struct CoreAnswerSettings {
    CoreLLMProvider provider = CoreLLMProvider::localMLX;
    bool localModelIsVision = false;
    bool sendImagesToRemoteModel = false;
    bool operator==(const CoreAnswerSettings&) const = default;
};

class CoreServiceError : public Error {
public:
    enum class Case { notConfigured, invalidJSON };

    static CoreServiceError notConfigured(std::string service) {
        return CoreServiceError(Case::notConfigured, service, service + " is not configured in the core.");
    }
    static CoreServiceError invalidJSON(std::string reply) {
        return CoreServiceError(Case::invalidJSON, std::move(reply), "The model's answer was not valid JSON.");
    }

    Case kind() const { return case_; }
    //! The missing service's name, or the model's raw reply.
    const std::string& payload() const { return payload_; }

private:
    CoreServiceError(Case c, std::string payload, std::string sentence)
        : Error(std::move(sentence)), case_(c), payload_(std::move(payload)) {}
    Case case_;
    std::string payload_;
};

struct ContextWindowInfo {
    int tokens = 0;
    std::string source;
};

using TokenCallback = std::function<void(const std::string&)>;

struct CoreServices {
    using ChatHandler = std::function<std::string(const std::optional<std::string>& system, const std::string& user,
                                                  const std::optional<Data>& imageData,
                                                  const std::string& imageMimeType, const TokenCallback& onToken)>;
    using MultiImageChatHandler = std::function<std::string(
        const std::optional<std::string>& system, const std::string& user, const std::optional<Data>& imageData,
        const std::string& imageMimeType, const std::vector<Data>& weitereBilder)>;
    using DetailedChatHandler = std::function<CoreChatResult(
        const std::optional<std::string>& system, const std::string& user, const std::optional<Data>& imageData,
        const std::string& imageMimeType, const TokenCallback& onToken)>;
    using EmbedHandler = std::function<std::vector<std::vector<float>>(
        const std::vector<std::string>& texts, KBEmbeddingKind kind, const std::optional<std::string>& instruction)>;

    // The hooks, in their order of declaration. Empty at process start.
    static inline ChatHandler chatHandler;
    static inline MultiImageChatHandler multiImageChatHandler;
    static inline std::function<bool()> modelSupportsImages;
    static inline std::function<std::string()> modelDisplayName;
    static inline DetailedChatHandler detailedChatHandler;
    static inline std::function<std::optional<int>(const std::string&)> tokenCounter;
    static inline std::function<std::optional<std::string>(const Data&)> imageTextHandler;
    static inline std::function<std::optional<ContextWindowInfo>()> contextWindow;
    static inline EmbedHandler embedHandler;
    static inline std::function<std::string()> embeddingModelId;
    //! Whether the configured embedding model can embed now (its files are on disk).
    static inline std::function<bool()> embeddingModelAvailable;
    static inline std::function<CoreAnswerSettings()> settings;

    //! Throws CoreServiceError::notConfigured("LLM") without chatHandler.
    static std::string chat(const std::optional<std::string>& system, const std::string& user,
                            const std::optional<Data>& imageData = std::nullopt,
                            const std::string& imageMimeType = "image/jpeg", const TokenCallback& onToken = {});
    //! With further images: the multi-image hook when set and the list is not empty,
    //! else chatHandler without them and without a token callback.
    static std::string chat(const std::optional<std::string>& system, const std::string& user,
                            const std::optional<Data>& imageData, const std::string& imageMimeType,
                            const std::vector<Data>& weitereBilder);
    static CoreChatResult chatDetailed(const std::optional<std::string>& system, const std::string& user,
                                       const std::optional<Data>& imageData = std::nullopt,
                                       const std::string& imageMimeType = "image/jpeg",
                                       const TokenCallback& onToken = {});
    //! The hook's text, or nothing without the hook.
    static std::optional<std::string> imageText(const Data& imageData);

    struct TokenCount {
        int count = 0;
        bool estimated = false;
        bool operator==(const TokenCount&) const = default;
    };
    //! The hook's count, or an estimate: user-perceived characters / 4, at least 1.
    static TokenCount countTokens(const std::string& text);
    //! Throws CoreServiceError::notConfigured("Embeddings") without the hook.
    static std::vector<std::vector<float>> embed(const std::vector<std::string>& texts, KBEmbeddingKind kind,
                                                 const std::optional<std::string>& instruction = std::nullopt);
    static std::string currentEmbeddingModelId();
    //! The hook's answer; without it, whether an embedding hook is set.
    static bool isEmbeddingModelAvailable();
    //! The hook's snapshot, or (localMLX, false, false).
    static CoreAnswerSettings currentSettings();

    //! Empties every hook and the log sink (tests).
    static void reset();
};

struct CoreLog {
    static inline std::function<void(const std::string& tag, const std::string& message)> sink;
    //! Whether the sink keeps what it is given now; none set: it does.
    static inline std::function<bool()> keeping;
    //! Hands the pair to the sink when one is set; never fails, never blocks.
    static void write(const std::string& tag, const std::string& message);
    //! Whether a message written now would be kept: a costly one is made only then.
    static bool wanted();
};

}  // namespace kelvane
