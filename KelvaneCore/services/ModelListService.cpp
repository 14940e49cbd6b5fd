/*
 * Turns a model-list URL and an optional key into a sorted list of model ids with one blocking
 * HTTP request. The fetch builds its headers from the key, sends the request, sorts out failures
 * by status, and only then reads the body as JSON. The ids are collected in reply order and sorted
 * in place just before they are returned. Nothing is kept between calls; the log is the one shared
 * object.
 */
#include "KelvaneCore/services/ModelListService.h"
#include "KelvaneCore/services/CoreJSON.h"

#include "KelvaneCore/services/LLMError.h"
#include "KelvaneCore/services/TextPrefix.h"
#include "platform/http/HttpClient.h"
#include "KelvaneCore/services/Plural.h"

#include <nlohmann/json.hpp>
#include <unicode/coll.h>
#include <unicode/locid.h>

#include <algorithm>
#include <memory>

namespace kelvane {

std::vector<std::pair<std::string, std::string>> ModelListService::authenticationHeaders(
    const std::optional<std::string>& apiKey, bool anthropic) {
    if (!apiKey || apiKey->empty()) return {};
    if (anthropic) return {{"x-api-key", *apiKey}, {"anthropic-version", "2023-06-01"}};
    return {{"Authorization", "Bearer " + *apiKey}};
}

void ModelListService::sortIdentifiers(std::vector<std::string>& identifiers) {
    UErrorCode status = U_ZERO_ERROR;
    // The C/POSIX locale's collation orders by code point (all capitals first), so it
    // cannot ignore case; it stands for "no locale" and gets the root collation.
    icu::Locale locale = icu::Locale::getDefault();
    if (std::string_view(locale.getVariant()) == "POSIX") locale = icu::Locale::getRoot();
    std::unique_ptr<icu::Collator> collator(icu::Collator::createInstance(locale, status));
    // Without a collator the ids still get a repeatable order, by byte value: "Zeta" then comes
    // before "alpha".
    if (U_FAILURE(status) || !collator) {
        std::stable_sort(identifiers.begin(), identifiers.end());
        return;
    }
    // Secondary strength: letters and accents count, letter case does not.
    collator->setStrength(icu::Collator::SECONDARY);
    // Stability matters because ids differing only in case compare equal: "GPT-x" and "gpt-x" stay
    // in the order they came in.
    std::stable_sort(identifiers.begin(), identifiers.end(), [&](const std::string& a, const std::string& b) {
        UErrorCode compareStatus = U_ZERO_ERROR;
        auto order = collator->compareUTF8(a, b, compareStatus);
        // A failed comparison counts as "not less", so the sort carries on instead of throwing.
        return U_SUCCESS(compareStatus) && order == UCOL_LESS;
    });
}

std::vector<std::string> ModelListService::fetchModels(const std::optional<std::string>& modelsURL,
                                                       const std::optional<std::string>& apiKey, bool anthropic,
                                                       LogManager& log) {
    if (!modelsURL) throw LLMError::invalidURL();

    platform::HttpRequest request;
    request.url = *modelsURL;
    request.timeout = std::chrono::seconds(60);
    // With no key the list is empty and the request goes out unauthenticated.
    request.headers = authenticationHeaders(apiKey, anthropic);

    log.log("Fetching available models: " + request.url, LogLevel::info);
    platform::HttpResponse response = platform::HttpClient::send(request);
    if (response.status == 0) throw LLMError::emptyResponse();  // not an HTTP reply
    if (response.status < 200 || response.status > 299) {
        if (response.status == 401) throw LLMError::unauthorized();
        // A body that is not valid UTF-8 gives an empty excerpt, leaving the status to describe
        // the error.
        std::string excerpt = isValidUTF8(response.body) ? prefixCharacters(response.body, 300) : std::string();
        throw LLMError::httpError(static_cast<int>(response.status), std::move(excerpt));
    }

    std::vector<std::string> identifiers;
    auto reply = CoreJSON::readOutside(response.body);
    // This is also false for a discarded parse result, so it must precede the lookup of "data".
    if (!reply.is_object()) throw LLMError::emptyResponse();
    auto data = reply.find("data");
    // An empty array passes and yields an empty result, not an error.
    if (data == reply.end() || !data->is_array()) throw LLMError::emptyResponse();
    for (const auto& element : *data) {
        // One malformed entry rejects the whole reply: [{"id":"a"},{"name":"b"}] throws although
        // "a" was already collected.
        if (!element.is_object()) throw LLMError::emptyResponse();
        auto identifier = element.find("id");
        if (identifier == element.end() || !identifier->is_string()) throw LLMError::emptyResponse();
        identifiers.push_back(identifier->get<std::string>());
    }
    sortIdentifiers(identifiers);
    log.log(counted(static_cast<long long>(identifiers.size()), "model", "models") + " found.", LogLevel::success);
    return identifiers;
}

}  // namespace kelvane
