// The client that runs a downloaded model on this machine (llama.cpp). The chat front
// door reaches it through this interface; until the runtime lands, the stand-in refuses
// every call with one plain sentence.
#pragma once

#include "KelvaneCore/services/CoreChatResult.h"
#include "KelvaneCore/services/CoreServices.h"
#include "KelvaneCore/services/Error.h"
#include "KelvaneCore/services/RequestContext.h"
#include "Kelvane/models/Videobilder.h"

#include <optional>
#include <string>
#include <vector>

namespace kelvane {

class LocalModelClient {
public:
    virtual ~LocalModelClient() = default;
    //! Blocking; takes its own settings snapshot through the context. Streams to onToken when given.
    virtual CoreChatResult chatDetailed(RequestContext& context, const std::optional<std::string>& system,
                                        const std::string& user, const std::optional<Data>& imageData,
                                        const std::string& imageMimeType, const std::vector<Data>& weitereBilder,
                                        const std::optional<VideoAnhang>& video, const TokenCallback& onToken) = 0;
    //! Token count of the text, loading the model when needed.
    virtual std::optional<int> countTokens(RequestContext& context, const std::string& text) = 0;
    //! Token count only when the model is loaded already; never loads.
    virtual std::optional<int> countTokensIfLoaded(const std::string& text) = 0;
};

class LocalModelUnavailable : public Error {
public:
    LocalModelUnavailable() : Error("The local model runtime is not available in this version.") {}
};

class UnavailableLocalModelClient final : public LocalModelClient {
public:
    CoreChatResult chatDetailed(RequestContext&, const std::optional<std::string>&, const std::string&,
                                const std::optional<Data>&, const std::string&, const std::vector<Data>&,
                                const std::optional<VideoAnhang>&, const TokenCallback&) override {
        throw LocalModelUnavailable();
    }
    std::optional<int> countTokens(RequestContext&, const std::string&) override { return std::nullopt; }
    std::optional<int> countTokensIfLoaded(const std::string&) override { return std::nullopt; }
};

}  // namespace kelvane
