// The status of a failed model call, shared by the task routes and the OpenAI-compatible layer:
// a client must be able to tell its own mistake and a busy model from a fault of this computer.
#include "Kelvane/api/APIServer.h"

#include "KelvaneCore/services/LLMError.h"

namespace kelvane {

APIServer::ModelFailure APIServer::modelFailureOf(const std::exception& error) {
    const auto* model = dynamic_cast<const LLMError*>(&error);
    if (!model) return {};
    switch (model->kind()) {
        case LLMError::Case::modelCannotSeeImages: return {422, "Unprocessable Entity", {}};
        case LLMError::Case::invalidJSON: return {502, "Bad Gateway", {}};
        case LLMError::Case::httpError:
        case LLMError::Case::interrupted:
            if (model->status() == 429) {
                ExtraHeaders headers;
                if (model->retryAfter()) headers.emplace_back("Retry-After", *model->retryAfter());
                return {429, "Too Many Requests", std::move(headers)};
            }
            // The model server failed, not this one.
            if (model->kind() == LLMError::Case::interrupted || model->status() >= 500) return {502, "Bad Gateway", {}};
            return {};
        case LLMError::Case::timedOut: return {504, "Gateway Timeout", {}};
        default: return {};
    }
}

}  // namespace kelvane
