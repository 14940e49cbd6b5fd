// The status of a failed model call, shared by the task routes and the OpenAI-compatible layer:
// a client must be able to tell its own mistake and a busy model from a fault of this computer.
#include "Kelvane/api/APIServer.h"
#include "KelvaneCore/services/ModelReply.h"

#include "Kelvane/localmodels/HubClient.h"
#include "Kelvane/localmodels/MLXClientError.h"
#include "Kelvane/models/LocalModelClient.h"
#include "KelvaneCore/services/LLMError.h"

namespace kelvane {

APIServer::ModelFailure APIServer::modelFailureOf(const std::exception& error) {
    // No model to ask (none chosen, its key or address not set, not on this computer): the
    // service is missing, not broken; the error's sentence names it.
    const ModelFailure missing{503, "Service Unavailable", {}};
    // Stopped because the program ends: the client may ask again once it runs.
    if (aServerIsQuitting() && isCancellation(error)) return missing;
    if (dynamic_cast<const LocalModelUnavailable*>(&error)) return missing;
    if (const auto* local = dynamic_cast<const MLXClientError*>(&error)) {
        switch (local->kind()) {
            case MLXClientError::Case::noLocalFolderSelected:
            case MLXClientError::Case::notOnThisComputer: return missing;
            // The caller's picture is damaged or larger than any reader takes.
            case MLXClientError::Case::unreadableImage: return {422, "Unprocessable Entity", {}};
            default: return {};
        }
    }
    // The local model fetched for the call: an id that names no model there is no model to
    // ask; a hub that failed is a gateway's failure.
    if (const auto* hub = dynamic_cast<const HubError*>(&error)) {
        switch (hub->kind()) {
            case HubError::Case::invalidRepositoryID:
            case HubError::Case::noMatchingFiles:
            case HubError::Case::unreachable: return missing;
            case HubError::Case::requestFailed:
            case HubError::Case::badReply:
            case HubError::Case::damagedFile: return {502, "Bad Gateway", {}};
            case HubError::Case::cancelled: return {};
        }
        return {};
    }
    // The model answered, but with no usable answer (cut off, a refusal, placeholders only).
    if (dynamic_cast<const ModelReplyError*>(&error)) return {502, "Bad Gateway", {}};
    const auto* model = dynamic_cast<const LLMError*>(&error);
    if (!model) return {};
    switch (model->kind()) {
        case LLMError::Case::appleIntelligenceUnavailable:
        case LLMError::Case::missingAPIKey:
        case LLMError::Case::invalidURL: return missing;
        case LLMError::Case::modelCannotSeeImages: return {422, "Unprocessable Entity", {}};
        // The model server refused or failed the request, or answered what is no answer: not
        // this server's fault, and not one the client can mend by sending it again.
        case LLMError::Case::invalidJSON:
        case LLMError::Case::unauthorized:
        case LLMError::Case::emptyResponse: return {502, "Bad Gateway", {}};
        case LLMError::Case::httpError:
        case LLMError::Case::interrupted:
            if (model->status() == 429) {
                ExtraHeaders headers;
                if (model->retryAfter()) headers.emplace_back("Retry-After", *model->retryAfter());
                return {429, "Too Many Requests", std::move(headers)};
            }
            return {502, "Bad Gateway", {}};
        case LLMError::Case::unreachable: return missing;
        // The server took the request and failed it before it answered: a gateway's failure.
        case LLMError::Case::connectionFailed: return {502, "Bad Gateway", {}};
        case LLMError::Case::timedOut: return {504, "Gateway Timeout", {}};
        case LLMError::Case::badExtraParameters: return {};
    }
    return {};
}

}  // namespace kelvane
