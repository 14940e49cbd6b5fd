// The snapshot of the model settings that one model call works with: the active
// provider, address, model, key and extra request fields of each server, the local model
// choice and a few processing switches. A snapshot is a value: it is read afresh for
// every call and never changes afterwards.
//
// A request may bind a snapshot of its own in its RequestContext (the local API does for
// each request, the trace re-run for its run); while bound, current() returns it. The
// binding lives in the context's settingsOverride, key by key, so a binding made from a
// whole snapshot hides every stored model setting.
#pragma once

#include "KelvaneCore/services/LLMProvider.h"
#include "KelvaneCore/services/RequestContext.h"
#include "KelvaneCore/services/SettingsStore.h"
#include "KelvaneCore/services/SidecarWriter.h"
#include "Kelvane/models/CuratedMLXModel.h"
#include "Kelvane/shelllib/DebugLog.h"

#include <optional>
#include <set>
#include <string>
#include <string_view>
#include <vector>

#include <nlohmann/json.hpp>

namespace kelvane {

enum class MLXModelSource { curated, custom, local };
std::string_view rawValue(MLXModelSource source);
std::optional<MLXModelSource> mlxModelSourceFromRaw(std::string_view raw);

//! Why the extra request parameters of a provider cannot be used.
struct ZusatzparameterFehler {
    enum class Case { ungueltigesJSON, keinObjekt, geschuetzt };
    Case kind = Case::ungueltigesJSON;
    //! For geschuetzt: the protected keys found, in ascending order.
    std::vector<std::string> felder;
    //! The sentence shown to the user.
    std::string beschreibung() const;
    bool operator==(const ZusatzparameterFehler&) const = default;
};

//! The parsed extra fields (an object), or the reason they cannot be used.
struct Zusatzparameter {
    nlohmann::json objekt = nlohmann::json::object();
    std::optional<ZusatzparameterFehler> fehler;
    bool ok() const { return !fehler.has_value(); }
};

//! The public API hosts of the three cloud providers (tests point them at a loopback server).
struct CloudHosts {
    std::string openrouter = "https://openrouter.ai";
    std::string openai = "https://api.openai.com";
    std::string anthropic = "https://api.anthropic.com";
    static const CloudHosts& standard();
};

struct AppSettings {
    LLMProvider provider = LLMProvider::localMLX;
    std::string ollamaURL = "http://localhost:11434";
    std::string ollamaModel = "llama3";
    std::string lmstudioURL = "http://localhost:1234";
    std::string lmstudioModel = "local-model";
    std::string lmstudioAPIKey;
    std::string openrouterAPIKey;
    std::string openrouterModel = "meta-llama/llama-3.3-70b-instruct";
    std::string openrouterProviderOnly;
    bool openrouterAllowFallbacks = true;
    std::string ollamaExtraParams;
    std::string lmstudioExtraParams;
    std::string openrouterExtraParams;
    std::string openaiAPIKey;
    std::string openaiModel = "gpt-5";
    std::string openaiExtraParams;
    std::string anthropicAPIKey;
    std::string anthropicModel = "claude-sonnet-5-5";
    std::string anthropicExtraParams;
    bool sendImageToLLM = false;
    bool refineOCRWithModel = false;
    std::string pdfPromptTemplate;
    MLXModelSource mlxModelSource = MLXModelSource::curated;
    std::string mlxModelID = CuratedMLXModel::defaultText().id;
    bool mlxModelIsVision = false;
    SidecarFormat sidecarFormat = SidecarFormat::none;
    //! Not a model setting of its own: the chosen local model folder ("mlxLocalModelBookmark",
    //! an absolute path on Linux), taken with the snapshot so the display name stays put.
    std::optional<std::string> localModelFolder;

    bool operator==(const AppSettings&) const = default;

    //! The context's bound snapshot when it has one, else the stored settings read anew.
    //! Secrets come through SettingsStore::secret. Never fails.
    static AppSettings current(SettingsStore& settings, const RequestContext& context);
    //! The stored settings alone.
    static AppSettings read(SettingsStore& settings);
    //! Binds the whole snapshot to the context (shadowing an earlier binding).
    static void bind(RequestContext& context, const AppSettings& snapshot);
    //! Records the host of the stored LM Studio address as the one the stored key belongs
    //! to (forgets it without a key). Whoever stores the key or chooses its server anew
    //! calls it; `anew` false binds only a key that has no host yet, as reading does.
    static void bindLMStudioKey(SettingsStore& settings, bool anew = true);
    //! The host of an address, lower-cased, without user, port and brackets; "" when none.
    static std::string urlHost(std::string_view url);

    std::string displayModelName() const;
    //! displayModelName() of the model that will answer: a server's, or a local model that is
    //! on disk; none while the local model is not (nothing is set up yet).
    std::optional<std::string> answeringModelName() const;
    //! What stands in for the model's name while none is set up, and where to choose one.
    static constexpr std::string_view noModelText =
        "No model set up \u2013 choose one in Settings \u203A Language Model";
    //! The key of the active provider, untrimmed; none when empty or the provider has none.
    std::optional<std::string> apiKey() const;
    //! The chat-completions address of the active HTTP provider.
    std::optional<std::string> endpointURL(const CloudHosts& hosts = CloudHosts::standard()) const;
    //! The model-list address of the active HTTP provider.
    std::optional<std::string> modelsURL(const CloudHosts& hosts = CloudHosts::standard()) const;
    bool modelSupportsImages() const;
    //! The configured model of the active HTTP provider ("" for the other providers).
    std::string configuredModel() const;
    //! Every non-empty key of the snapshot (all providers), for masking.
    std::vector<std::string> allKeys() const;
    //! What a debug-log request description names (no keys).
    DebugLog::ModelSettings debugLogSettings() const;

    //! The extra request fields of the active provider, with OpenRouter's routing.
    Zusatzparameter zusatzparameter() const;
    //! "model", "messages", "stream", "stream_options": set by the client itself.
    static const std::set<std::string>& geschuetzteFelder();
    //! A readable rendering of a JSON value; `einzug` spaces before its closing bracket.
    static std::string alsText(const nlohmann::json& value, int einzug = 0);
};

}  // namespace kelvane
