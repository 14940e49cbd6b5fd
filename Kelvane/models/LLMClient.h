// The single front door of every chat call: one settings snapshot per call, an activity
// while it runs, the debug-log entries "REQUEST", "RESPONSE" and "ERROR", refusal of
// images for a model that cannot see them, still frames in place of a video for the HTTP
// providers, then the HTTP client, the local model client or the on-device client.
//
// A call whose context carries a reply schema asks an HTTP server for it as "response_format"
// (a request it answers 400 is asked once more without it; when that one is taken, the server
// is not sent one again), the local model through a grammar.
//
// Calls block their caller (run them on a worker thread); several may run at once. The
// token function is called in order, once per text piece: on the calling thread for the
// HTTP providers, on the generation thread for the local model, so it must not assume
// either and must not block.
#pragma once

#include "KelvaneCore/services/LogManager.h"
#include "KelvaneCore/services/RequestContext.h"
#include "KelvaneCore/services/SettingsStore.h"
#include "Kelvane/models/AppSettings.h"
#include "Kelvane/models/FoundationModelsClient.h"
#include "Kelvane/models/LocalModelClient.h"
#include "Kelvane/models/Videobilder.h"
#include "Kelvane/shelllib/DebugLog.h"
#include "platform/http/HttpClient.h"

#include <chrono>
#include <functional>
#include <memory>
#include <mutex>
#include <optional>
#include <set>
#include <string>
#include <vector>

namespace kelvane {

class LLMClient {
public:
    //! What the client works with. The shared client uses the application's own.
    //! Inactivity limit of one request, and the limit of a whole exchange.
    static constexpr std::chrono::seconds requestTimeout{60};
    static constexpr std::chrono::seconds resourceTimeout{600};

    struct Services {
        SettingsStore& settings;
        LogManager& log;
        DebugLog& debugLog;
        LocalModelClient& local;
        VideoFrameSampler& video;
        FoundationModelsClient& onDevice;
        CloudHosts hosts = CloudHosts::standard();
        //! How long a model may send nothing before its request fails as timed out.
        std::chrono::milliseconds inactivityLimit = requestTimeout;
    };

    explicit LLMClient(Services services) : d_(std::move(services)) {}
    static LLMClient& shared();
    //! How the shared client reaches the local model client, installed by the program at
    //! start; called on each local call, never before. Until then local calls fail as the
    //! stand-in does.
    static void installLocalClient(std::function<LocalModelClient&()> client);

    //! One chat call. Throws LLMError, Videobilder::Fehler, the local client's errors or
    //! platform::HttpTransportError (transport failures, cancellation through context.stop).
    CoreChatResult chatDetailed(RequestContext& context, const std::optional<std::string>& system,
                                const std::string& user, const std::optional<Data>& imageData = std::nullopt,
                                const std::string& imageMimeType = "image/jpeg",
                                const std::vector<Data>& weitereBilder = {},
                                const std::optional<VideoAnhang>& video = std::nullopt,
                                const TokenCallback& onToken = {});

    //! Tokens of the text for the active model, or none (HTTP providers never count).
    std::optional<int> countTokens(RequestContext& context, const std::string& text);
    //! The same, but none whenever counting would first load a local model.
    std::optional<int> countTokensIfCheap(RequestContext& context, const std::string& text);

    //! Whether the request may carry a temperature (not OpenAI's gpt-5, o1, o3, o4 families).
    static bool nimmtTemperatur(const AppSettings& settings);

    //! The per-request usage counter: the callers of plain chat calls add each result to
    //! the counters of their request's context (a context without counters counts nothing).
    struct TokenZaehler {
        struct Stand {
            long long rein = 0;
            long long raus = 0;
            bool gesehen = false;
            bool operator==(const Stand&) const = default;
        };
        static void zaehle(RequestContext& context, const CoreChatResult& result);
        static Stand stand(const RequestContext& context);
    };

private:
    CoreChatResult chatViaHTTPDetailed(RequestContext& context, const AppSettings& settings,
                                       const std::optional<std::string>& system, const std::string& user,
                                       const std::optional<Data>& imageData, const std::string& imageMimeType,
                                       const std::vector<Data>& weitereBilder, const TokenCallback& onToken);
    //! `shaped`: the request carries a reply schema; a 400 to it throws for a second try.
    CoreChatResult stromLesen(RequestContext& context, platform::HttpRequest request, const AppSettings& settings,
                              const TokenCallback& onToken, bool shaped);
    void debug(const AppSettings& settings, const std::string& tag, const std::string& text);
    //! Whether the server at this endpoint refused a reply schema before.
    bool refusesReplySchema(const std::string& server) const;
    void rememberRefusedReplySchema(const std::string& server);

    Services d_;
    //! Endpoints that refused a reply schema, for the client's life. Shared by copies of it.
    struct ReplySchemaRefusers {
        std::mutex mutex;
        std::set<std::string> servers;
    };
    std::shared_ptr<ReplySchemaRefusers> refusers_ = std::make_shared<ReplySchemaRefusers>();
};

//! The developer description of an error for the debug log: its case and payload.
std::string developerDescription(const std::exception& error);
//! Replaces every occurrence of a key in the text (debug entries, server error excerpts)
//! the way request captures mask
//! credentials: 16 or more characters keep their first 15 and "…", shorter keys become "…".
std::string withKeysMasked(std::string text, const std::vector<std::string>& keys);

}  // namespace kelvane
