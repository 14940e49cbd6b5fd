// Asks an OpenAI-style server which models it offers ("GET …/models", reply
// {"data":[{"id":…},…]}). One request per call: no cache, no retry, no paging.
#pragma once

#include "KelvaneCore/services/LogManager.h"

#include <optional>
#include <string>
#include <vector>

namespace kelvane {

struct ModelListService {
    //! Blocking; run it off the main thread. Throws LLMError (invalidURL without a URL,
    //! unauthorized for 401, httpError for other statuses, emptyResponse for an unreadable
    //! reply); transport failures pass as platform::HttpTransportError. The result is
    //! sorted by the current locale's collation with case ignored, equal ids in reply order.
    static std::vector<std::string> fetchModels(const std::optional<std::string>& modelsURL,
                                                const std::optional<std::string>& apiKey, bool anthropic,
                                                LogManager& log = LogManager::shared());

    //! The headers sent for a key: "x-api-key" and "anthropic-version: 2023-06-01" for
    //! Anthropic, else "Authorization: Bearer <key>"; none for an absent or empty key.
    static std::vector<std::pair<std::string, std::string>> authenticationHeaders(
        const std::optional<std::string>& apiKey, bool anthropic);
    //! Stable, case-insensitive sort by the current locale's collation.
    static void sortIdentifiers(std::vector<std::string>& identifiers);
};

}  // namespace kelvane
