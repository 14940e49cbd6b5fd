/*
 * Fills the core's global hook slots with lambdas that forward to the application's model client,
 * embedding service, image recognition and settings. The chat hooks all go through one helper and
 * use the request context bound to the calling thread, or a local default one if none is bound.
 * Those that return only text also record token use and refuse incomplete replies, while the
 * detailed hook leaves the stop reason to its caller. Hooks that depend on the app settings take a
 * new snapshot on each call, so they follow a change without a second install.
 */
#include "Kelvane/chat/CoreBridge.h"

#include "Kelvane/chat/ChatAttachments.h"
#include "Kelvane/chat/ContextLengthService.h"
#include "Kelvane/localmodels/EmbeddingModels.h"
#include "Kelvane/localmodels/EmbeddingService.h"
#include "Kelvane/localmodels/ModelStorage.h"
#include "Kelvane/models/AppSettings.h"
#include "Kelvane/models/LLMClient.h"
#include "Kelvane/shelllib/DebugLog.h"
#include "KelvaneCore/services/CoreServices.h"
#include "KelvaneCore/services/LanguageModelReadiness.h"
#include "KelvaneCore/services/ModelReply.h"
#include "KelvaneCore/services/RequestContext.h"
#include "KelvaneCore/services/SettingsStore.h"

#include <filesystem>
#include <system_error>

namespace kelvane {
namespace {

// The local context stands in when none is bound and must live until the snapshot has been read.
// The snapshot itself is returned by value and does not depend on it.
AppSettings currentSettings() {
    RequestContext fresh;
    return AppSettings::current(SettingsStore::standard(), RequestContext::boundOr(fresh));
}

// One model call through the client's front door, which holds the activity, writes the
// debug entries and refuses images the model cannot see.
CoreChatResult modelCall(RequestContext& context, const std::optional<std::string>& system, const std::string& user,
                         const std::optional<Data>& imageData, const std::string& imageMimeType,
                         const std::vector<Data>& weitereBilder, const TokenCallback& onToken) {
    return LLMClient::shared().chatDetailed(context, system, user, imageData, imageMimeType, weitereBilder,
                                            std::nullopt, onToken);
}

// A reply cut at its length limit, in a loop, or stopped by the model's filter is only the
// start of one.
void requireWhole(const CoreChatResult& result) {
    ModelReply::requireWhole(result.stopReason);
}

}  // namespace

// None of the lambdas captures anything. Each looks up its services and context when it runs, so
// no reference from the time of installation can go stale.
void CoreBridge::install() {
    CoreLog::sink = [](const std::string& tag, const std::string& message) {
        // Returns at once; the debug log's own queue keeps the lines in order.
        DebugLog::write(tag, message);
    };
    CoreLog::keeping = [] { return DebugLog::shared().enabled(); };

    CoreServices::chatHandler = [](const std::optional<std::string>& system, const std::string& user,
                                   const std::optional<Data>& imageData, const std::string& imageMimeType,
                                   const TokenCallback& onToken) {
        // Declared outside the call because the reference below may point to it for as long as the
        // model call blocks.
        RequestContext fresh;
        RequestContext& context = RequestContext::boundOr(fresh);
        CoreChatResult result = modelCall(context, system, user, imageData, imageMimeType, {}, onToken);
        // Only a bound context is counted, since a count in the local one would vanish on return.
        // The counting stands before the completeness check: that check can reject the reply, but
        // its tokens have been used all the same.
        if (RequestContext::bound()) LLMClient::TokenZaehler::zaehle(context, result);
        // A caller of the text alone cannot tell a cut-off or filtered reply from a whole one.
        requireWhole(result);
        return result.text;
    };

    // Neither counts tokens nor checks for a whole reply. The caller receives the full result and
    // has to do both if it needs them.
    CoreServices::detailedChatHandler = [](const std::optional<std::string>& system, const std::string& user,
                                           const std::optional<Data>& imageData, const std::string& imageMimeType,
                                           const TokenCallback& onToken) {
        RequestContext fresh;
        return modelCall(RequestContext::boundOr(fresh), system, user, imageData, imageMimeType, {}, onToken);
    };

    // Passes an empty token callback, so the caller gets the text only once the reply is finished.
    // Counting and checking keep the same order as in the single-image hook.
    CoreServices::multiImageChatHandler = [](const std::optional<std::string>& system, const std::string& user,
                                             const std::optional<Data>& imageData, const std::string& imageMimeType,
                                             const std::vector<Data>& weitereBilder) {
        RequestContext fresh;
        RequestContext& context = RequestContext::boundOr(fresh);
        CoreChatResult result = modelCall(context, system, user, imageData, imageMimeType, weitereBilder, {});
        if (RequestContext::bound()) LLMClient::TokenZaehler::zaehle(context, result);
        requireWhole(result);
        return result.text;
    };

    CoreServices::modelSupportsImages = [] { return currentSettings().modelSupportsImages(); };

    CoreServices::modelDisplayName = [] { return currentSettings().displayModelName(); };

    CoreServices::tokenCounter = [](const std::string& text) {
        RequestContext fresh;
        return LLMClient::shared().countTokens(RequestContext::boundOr(fresh), text);
    };

    CoreServices::imageTextHandler = [](const Data& image) { return ChatAttachments::imageText(image); };

    // Can block on a provider query when the window is not cached yet. The optional always holds a
    // value here, because the lookup ends in a default, for example 8192 with the source
    // "default".
    CoreServices::contextWindow = [] {
        auto window = ContextLengthService::window(currentSettings());
        return std::optional<ContextWindowInfo>(ContextWindowInfo{window.tokens, window.source});
    };

    CoreServices::embedHandler = [](const std::vector<std::string>& texts, KBEmbeddingKind kind,
                                    const std::optional<std::string>& instruction) {
        RequestContext fresh;
        return EmbeddingService::shared().embed(texts, kind, std::nullopt, instruction, RequestContext::boundOr(fresh));
    };

    CoreServices::embeddingModelId = [] { return KBEmbeddingModel::current().indexKey(); };

    CoreServices::embeddingModelAvailable = [] { return KBEmbeddingModel::current().isDownloaded(); };

    // As the local client would find its model: a chosen folder, or the hub model's files
    // in the cache (the client would fetch missing ones first).
    LanguageModelReadiness::check = [] {
        const AppSettings s = currentSettings();
        // Other providers count as ready without any check, as they need no model files from this
        // app.
        if (s.provider != LLMProvider::localMLX) return true;
        if (s.mlxModelSource == MLXModelSource::local) {
            // The error_code overload makes an unreadable path answer false instead of throwing.
            // An unset or empty folder is ruled out before the file system is asked.
            std::error_code error;
            return s.localModelFolder && !s.localModelFolder->empty() &&
                   std::filesystem::is_directory(*s.localModelFolder, error);
        }
        // A curated model is checked against its own file patterns; a null result means the id is
        // not curated, and the standard patterns apply.
        const auto* curated = CuratedMLXModel::find(s.mlxModelID);
        return ModelStorage::isDownloaded(s.mlxModelID,
                                          curated ? curated->filePatterns : ModelStorage::standardMuster());
    };

    CoreServices::settings = [] {
        // One snapshot feeds all three fields, so they cannot mix values from before and after a
        // settings change.
        const AppSettings s = currentSettings();
        CoreAnswerSettings answer;
        // The two provider enums are matched through their raw text. A value the core does not
        // know becomes localMLX.
        answer.provider = coreLLMProviderFromRaw(rawValue(s.provider)).value_or(CoreLLMProvider::localMLX);
        answer.localModelIsVision = s.mlxModelIsVision;
        answer.sendImagesToRemoteModel = s.sendImageToLLM;
        return answer;
    };
}

}  // namespace kelvane
