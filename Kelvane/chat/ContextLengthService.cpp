/*
 * Finds the token window for the selected provider and model through a chain of sources, each of
 * which reports failure as an empty optional so that the next one can answer. The override is read
 * first, then a process-wide cache, and a provider is asked over HTTP only when both have nothing.
 * Replies are reduced to a single integer that must fit an int; whatever else comes back leads to
 * the family table or the default. The cache map is shared by all threads and is touched only
 * under its mutex, which is released while a query runs.
 */
#include "Kelvane/chat/ContextLengthService.h"

#include "KelvaneCore/services/RequestContext.h"
#include "KelvaneCore/services/TextFolding.h"
#include "KelvaneCore/services/CoreJSON.h"

#include "platform/http/HttpClient.h"

#include <nlohmann/json.hpp>

#include <array>
#include <chrono>
#include <cmath>
#include <limits>
#include <map>
#include <mutex>
#include <utility>

namespace kelvane {
namespace {

using nlohmann::json;

constexpr std::chrono::seconds queryTimeout{60};

// Longer names stand before the shorter ones they contain ("gemma-3n" before "gemma-3").
constexpr std::array<std::pair<std::string_view, int>, 29> families{{
    {"gemma-4", 32768},    {"gemma-3n", 32768},   {"gemma-3", 131072},   {"gemma-2", 8192},   {"gemma", 8192},
    {"llama-3.1", 131072}, {"llama-3.2", 131072}, {"llama-3.3", 131072}, {"llama-3", 8192},   {"llama3", 8192},
    {"qwen3", 32768},      {"qwen2.5", 32768},    {"qwen2", 32768},      {"qwen", 32768},     {"mistral", 32768},
    {"mixtral", 32768},    {"ministral", 131072}, {"phi-4", 16384},      {"phi-3.5", 131072}, {"phi-3", 4096},
    {"deepseek", 131072},  {"gpt-4o", 128000},    {"gpt-4.1", 1000000},  {"gpt-5", 400000},   {"o3", 200000},
    {"claude", 200000},    {"gemini", 1000000},   {"smollm", 8192},      {"granite", 131072},
}};

// The mutex guards the map, so lock it before any read or write. Keys have the form provider raw
// value, "|", model name.
struct Cache {
    std::mutex mutex;
    std::map<std::string, ContextLengthService::Window> windows;
};

// A function-local static is built on the first call, and the language makes that construction
// safe when several threads arrive at once.
Cache& cache() {
    static Cache shared;
    return shared;
}

// The name serves twice: as the second half of the cache key and as the text searched in the
// family table. The return after the switch covers a value outside the listed providers.
std::string modelName(const AppSettings& s) {
    switch (s.provider) {
        case LLMProvider::appleIntelligence: return displayName(LLMProvider::appleIntelligence);
        case LLMProvider::localMLX: return s.mlxModelID;
        case LLMProvider::ollama: return s.ollamaModel;
        case LLMProvider::lmstudio: return s.lmstudioModel;
        case LLMProvider::openrouter: return s.openrouterModel;
        case LLMProvider::openai: return s.openaiModel;
        case LLMProvider::anthropic: return s.anthropicModel;
    }
    return "";
}

// A JSON integer that fits the window's type; anything else is no value.
std::optional<int> integer(const json& value) {
    // The unsigned test comes first because the library's is_number_integer is true for unsigned
    // values as well. Reading as uint64 keeps huge numbers from wrapping: 4294967296 gives
    // nothing, 131072 gives 131072. Negative values that fit pass through the signed branch, and a
    // float such as 8192.0 gives nothing.
    if (value.is_number_unsigned()) {
        auto v = value.get<std::uint64_t>();
        if (v > static_cast<std::uint64_t>(std::numeric_limits<int>::max())) return std::nullopt;
        return static_cast<int>(v);
    }
    if (value.is_number_integer()) {
        auto v = value.get<std::int64_t>();
        if (v < std::numeric_limits<int>::min() || v > std::numeric_limits<int>::max()) return std::nullopt;
        return static_cast<int>(v);
    }
    return std::nullopt;
}

// Accepts a stored number of at least 1. Anything else counts as no override, so window() goes on
// to its other sources. Fractions are cut off: 8192.9 becomes 8192, while 0.5 becomes 0 and is
// refused.
std::optional<int> overrideTokens(SettingsStore& defaults, LLMProvider provider) {
    auto value = defaults.object(ContextLengthService::overrideKey(provider));
    if (!value || !value->is_number()) return std::nullopt;
    if (value->is_number_float()) {
        double d = std::trunc(value->get<double>());
        // Written as a negated range so that NaN, which fails both comparisons, is refused before
        // the cast to int.
        if (!(d >= 1 && d <= std::numeric_limits<int>::max())) return std::nullopt;
        return static_cast<int>(d);
    }
    auto tokens = integer(*value);
    if (!tokens || *tokens < 1) return std::nullopt;
    return tokens;
}

// The search restarts at the beginning after each removal. The piece must not be empty: find would
// then succeed at position 0 without end.
void eraseAll(std::string& text, std::string_view piece) {
    for (std::size_t at; (at = text.find(piece)) != std::string::npos;) text.erase(at, piece.size());
}

// Folds a thrown std::exception and an unparsable body into one empty result, so the callers have
// a single failure to test for.
std::optional<json> replyJSON(const platform::HttpRequest& request, std::stop_token stop) {
    try {
        auto response = platform::HttpClient::send(request, stop);
        // The status is not looked at: a body in the expected form counts.
        auto parsed = CoreJSON::readOutside(response.body);
        if (parsed.is_discarded()) return std::nullopt;
        return parsed;
    } catch (const std::exception&) {
        return std::nullopt;
    }
}

std::optional<int> ollamaWindow(const AppSettings& settings, const CloudHosts& hosts, std::stop_token stop) {
    auto endpoint = settings.endpointURL(hosts);
    if (!endpoint) return std::nullopt;
    std::string base = *endpoint;
    // The longer path has to go first. Removing "/chat/completions" first would leave "/v1"
    // behind, and the request would go to "/v1/api/show" instead of "/api/show".
    eraseAll(base, "/v1/chat/completions");
    eraseAll(base, "/chat/completions");
    if (base.find("://") == std::string::npos) return std::nullopt;

    platform::HttpRequest request;
    request.method = "POST";
    request.url = base + (base.ends_with('/') ? "api/show" : "/api/show");
    request.timeout = queryTimeout;
    request.headers.emplace_back("Content-Type", "application/json");
    // The replace handler swaps invalid UTF-8 in the model name for a substitute character. The
    // default handler would throw here, outside the try block of replyJSON.
    request.body = json{{"model", settings.ollamaModel}}.dump(-1, ' ', false, json::error_handler_t::replace);

    auto reply = replyJSON(request, stop);
    if (!reply || !reply->is_object()) return std::nullopt;
    auto info = reply->find("model_info");
    if (info == reply->end() || !info->is_object()) return std::nullopt;
    // The key is matched by its ending because the part before the dot varies, as in
    // "llama.context_length". A matching key without a usable integer is passed over and the
    // search goes on.
    for (auto& [key, value] : info->items()) {
        if (!key.ends_with(".context_length")) continue;
        if (auto tokens = integer(value)) return tokens;
    }
    return std::nullopt;
}

std::optional<int> openRouterWindow(const AppSettings& settings, const CloudHosts& hosts, std::stop_token stop) {
    auto url = settings.modelsURL(hosts);
    if (!url) return std::nullopt;

    platform::HttpRequest request;
    request.url = *url;
    request.timeout = queryTimeout;
    auto key = settings.apiKey();
    // A line break in the key would start a header of its own; the list is readable without it.
    if (key && !key->empty() && key->find_first_of("\r\n") == std::string::npos)
        request.headers.emplace_back("Authorization", "Bearer " + *key);

    auto reply = replyJSON(request, stop);
    if (!reply || !reply->is_object()) return std::nullopt;
    auto data = reply->find("data");
    if (data == reply->end() || !data->is_array()) return std::nullopt;
    // The first entry whose id equals the configured model exactly, case included, settles the
    // result: a missing or unusable length there ends the search with nothing.
    for (const auto& model : *data) {
        if (!model.is_object()) continue;
        auto id = model.find("id");
        if (id == model.end() || !id->is_string() || id->get<std::string>() != settings.openrouterModel) continue;
        auto length = model.find("context_length");
        if (length == model.end()) return std::nullopt;
        return integer(*length);
    }
    return std::nullopt;
}

ContextLengthService::Window fromTable(const std::string& model) {
    if (auto tokens = ContextLengthService::knownWindow(model)) return {*tokens, "table"};
    return {ContextLengthService::defaultTokens, "default"};
}

// A failed query breaks out of the switch and reaches the table, as do the providers that are not
// queried at all.
ContextLengthService::Window resolve(const AppSettings& settings, const CloudHosts& hosts, std::stop_token stop) {
    switch (settings.provider) {
        case LLMProvider::appleIntelligence: return {ContextLengthService::onDeviceTokens, "provider"};
        case LLMProvider::ollama:
            if (auto tokens = ollamaWindow(settings, hosts, stop)) return {*tokens, "provider"};
            break;
        case LLMProvider::openrouter:
            if (auto tokens = openRouterWindow(settings, hosts, stop)) return {*tokens, "provider"};
            break;
        default: break;
    }
    return fromTable(modelName(settings));
}

}  // namespace

std::string ContextLengthService::overrideKey(LLMProvider provider) {
    return "contextWindowOverride." + std::string(rawValue(provider));
}

std::optional<int> ContextLengthService::knownWindow(std::string_view modelId) {
    std::string lower(modelId);
    lower = textFolding::asciiLowercased(lower);
    // The row order decides: "Llama-3.1-8B" is lower-cased, meets "llama-3.1" before "llama-3" and
    // yields 131072, not 8192.
    for (const auto& [family, tokens] : families)
        if (lower.find(family) != std::string::npos) return tokens;
    return std::nullopt;
}

ContextLengthService::Window ContextLengthService::window(const AppSettings& settings, SettingsStore& defaults,
                                                          const CloudHosts& hosts) {
    const std::string key = std::string(rawValue(settings.provider)) + "|" + modelName(settings);
    // An override returns before the cache is read or written, so removing it later brings back
    // the resolved window.
    if (auto tokens = overrideTokens(defaults, settings.provider)) return {*tokens, "override"};

    auto& shared = cache();
    {
        std::lock_guard lock(shared.mutex);
        if (auto hit = shared.windows.find(key); hit != shared.windows.end()) return hit->second;
    }
    // Never queried under the lock: two callers for the same key both ask, the later store wins.
    // The query ends with the request it serves; a stopped one gives the fallback for this
    // call only, so the next one asks again.
    const RequestContext* request = RequestContext::bound();
    // Without a bound request the token is a default one, which can never report a stop, so the
    // result is stored.
    const std::stop_token stop = request ? request->stop : std::stop_token();
    Window resolved = resolve(settings, hosts, stop);
    // Checked after resolving, because a stopped query looks like any other failure and its
    // fallback would otherwise stay in the cache.
    if (stop.stop_requested()) return resolved;
    std::lock_guard lock(shared.mutex);
    shared.windows[key] = resolved;
    return resolved;
}

}  // namespace kelvane
