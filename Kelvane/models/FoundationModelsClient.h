// The client of the platform's on-device foundation model. Linux has no such model, so
// the availability is always "unavailable" with no specific reason: every call fails
// with LLMError::appleIntelligenceUnavailable before anything is logged or counted.
// The provider stays selectable so settings written elsewhere keep their meaning.
#pragma once

#include "KelvaneCore/services/CoreChatResult.h"
#include "KelvaneCore/services/Foundation.h"
#include "KelvaneCore/services/LLMError.h"

#include <optional>
#include <string>

namespace kelvane {

class FoundationModelsClient {
public:
    static FoundationModelsClient& shared();

    //! The platform model's availability (otherReason on Linux).
    OnDeviceModelAvailability availability() const { return OnDeviceModelAvailability::otherReason; }
    //! Throws LLMError::appleIntelligenceUnavailable while the model is unavailable.
    CoreChatResult chatDetailed(const std::optional<std::string>& system, const std::string& user,
                                const std::optional<Data>& imageData);
    //! No token counts without the platform model.
    std::optional<int> countTokens(const std::string& text);
};

}  // namespace kelvane
