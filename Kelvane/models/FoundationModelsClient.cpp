#include "Kelvane/models/FoundationModelsClient.h"

namespace kelvane {

FoundationModelsClient& FoundationModelsClient::shared() {
    static FoundationModelsClient client;
    return client;
}

CoreChatResult FoundationModelsClient::chatDetailed(const std::optional<std::string>&, const std::string&,
                                                    const std::optional<Data>&) {
    // The availability check comes first: an attached image is not even warned about.
    auto state = availability();
    if (state != OnDeviceModelAvailability::available) throw LLMError::appleIntelligenceUnavailable(state);
    // No platform model exists here, so an "available" state cannot occur.
    throw LLMError::appleIntelligenceUnavailable(OnDeviceModelAvailability::otherReason);
}

std::optional<int> FoundationModelsClient::countTokens(const std::string&) {
    return std::nullopt;
}

}  // namespace kelvane
