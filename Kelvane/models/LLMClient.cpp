#include "Kelvane/models/LLMClient.h"
#include "KelvaneCore/services/TextFolding.h"
#include "KelvaneCore/services/CoreJSON.h"
#include "Kelvane/models/MediaVideoFrameSampler.h"

#include "KelvaneCore/services/Drosselschutz.h"
#include "KelvaneCore/services/LLMError.h"
#include "KelvaneCore/services/TextPrefix.h"
#include "KelvaneCore/services/TextUnits.h"
#include "Kelvane/models/StromLeser.h"
#include "KelvaneCore/services/Plural.h"
#include "KelvaneCore/services/ReplySchema.h"

#include <nlohmann/json.hpp>

#include <algorithm>
#include <cstdio>
#include <functional>
#include <mutex>

namespace kelvane {
namespace {

using nlohmann::json;

constexpr const char* makerWebAddress = "https://www.oskadel.com";

std::string base64(const Data& bytes) {
    static constexpr char alphabet[] = "ABCDEFGHIJKLMNOPQRSTUVWXYZabcdefghijklmnopqrstuvwxyz0123456789+/";
    std::string out;
    out.reserve((bytes.size() + 2) / 3 * 4);
    std::size_t i = 0;
    for (; i + 2 < bytes.size(); i += 3) {
        unsigned n = (bytes[i] << 16) | (bytes[i + 1] << 8) | bytes[i + 2];
        out += alphabet[(n >> 18) & 63];
        out += alphabet[(n >> 12) & 63];
        out += alphabet[(n >> 6) & 63];
        out += alphabet[n & 63];
    }
    if (i + 1 == bytes.size()) {
        unsigned n = bytes[i] << 16;
        out += alphabet[(n >> 18) & 63];
        out += alphabet[(n >> 12) & 63];
        out += "==";
    } else if (i + 2 == bytes.size()) {
        unsigned n = (bytes[i] << 16) | (bytes[i + 1] << 8);
        out += alphabet[(n >> 18) & 63];
        out += alphabet[(n >> 12) & 63];
        out += alphabet[(n >> 6) & 63];
        out += '=';
    }
    return out;
}

bool isHTTPProvider(LLMProvider provider) {
    return provider != LLMProvider::appleIntelligence && provider != LLMProvider::localMLX;
}

std::string trimmed(std::string_view text, bool lineBreaksToo) {
    auto drop = [&](char c) {
        return c == ' ' || c == '\t' || c == '\v' || c == '\f' || (lineBreaksToo && (c == '\n' || c == '\r'));
    };
    std::size_t start = 0, end = text.size();
    while (start < end && drop(text[start])) ++start;
    while (end > start && drop(text[end - 1])) --end;
    return std::string(text.substr(start, end - start));
}

std::string format(const char* pattern, auto... values) {
    char buffer[512];
    int n = std::snprintf(buffer, sizeof buffer, pattern, values...);
    return n < 0 ? std::string()
                 : std::string(buffer, std::min<std::size_t>(static_cast<std::size_t>(n), sizeof buffer - 1));
}

std::string quoted(const std::string& text) {
    return json(text).dump(-1, ' ', false, json::error_handler_t::replace);
}

//! The room a text takes as a JSON string: its bytes and what their escapes add.
std::size_t escapedSize(std::string_view text) {
    std::size_t size = text.size() + 2;
    for (const char c : text) {
        const auto byte = static_cast<unsigned char>(c);
        if (byte == '"' || byte == '\\' || byte == '\n' || byte == '\r' || byte == '\t' || byte == '\b' || byte == '\f')
            size += 1;
        else if (byte < 0x20)
            size += 5;
    }
    return size;
}

//! A UTF-8 text as a JSON string, escaped as the JSON writer escapes it, appended to `out`.
void appendEscaped(std::string& out, std::string_view text) {
    out += '"';
    std::size_t from = 0;
    for (std::size_t i = 0; i < text.size(); ++i) {
        const auto byte = static_cast<unsigned char>(text[i]);
        char escape[7] = {'\\', 0, 0, 0, 0, 0, 0};
        switch (byte) {
            case '"': escape[1] = '"'; break;
            case '\\': escape[1] = '\\'; break;
            case '\b': escape[1] = 'b'; break;
            case '\f': escape[1] = 'f'; break;
            case '\n': escape[1] = 'n'; break;
            case '\r': escape[1] = 'r'; break;
            case '\t': escape[1] = 't'; break;
            default:
                if (byte >= 0x20) continue;
                std::snprintf(escape, sizeof escape, "\\u%04x", static_cast<unsigned>(byte));
        }
        out.append(text.substr(from, i - from));
        out += escape;
        from = i + 1;
    }
    out.append(text.substr(from));
    out += '"';
}

//! The system and user texts of a request of text alone.
struct PlainMessages {
    const std::optional<std::string>& system;
    const std::string& user;
};

//! A request's JSON text written straight into room of the size its long texts take
//! (`expected`, plus what its other members need), not a text that grows by doubling. With
//! `messages`, the member "messages" (null in `body`) is written from those texts, as the
//! object would write them.
std::string requestText(const json& body, std::size_t expected, const PlainMessages* messages) {
    std::string text;
    text.reserve(expected + 4096);
    nlohmann::detail::serializer<json> writer(nlohmann::detail::output_adapter<char>(text), ' ',
                                              json::error_handler_t::replace);
    if (!messages) {
        writer.dump(body, false, false, 0);
        return text;
    }
    text += '{';
    for (auto it = body.begin(); it != body.end(); ++it) {
        if (it != body.begin()) text += ',';
        writer.dump(json(it.key()), false, false, 0);
        text += ':';
        if (it.key() != "messages") {
            writer.dump(*it, false, false, 0);
            continue;
        }
        text += '[';
        if (messages->system) {
            text += R"({"content":)";
            appendEscaped(text, *messages->system);
            text += R"(,"role":"system"},)";
        }
        text += R"({"content":)";
        appendEscaped(text, messages->user);
        text += R"(,"role":"user"}])";
    }
    text += '}';
    return text;
}

std::string_view caseName(LLMError::Case c) {
    switch (c) {
        case LLMError::Case::httpError: return "httpError";
        case LLMError::Case::invalidJSON: return "invalidJSON";
        case LLMError::Case::appleIntelligenceUnavailable: return "appleIntelligenceUnavailable";
        case LLMError::Case::modelCannotSeeImages: return "modelCannotSeeImages";
        case LLMError::Case::badExtraParameters: return "badExtraParameters";
        case LLMError::Case::invalidURL: return "invalidURL";
        case LLMError::Case::missingAPIKey: return "missingAPIKey";
        case LLMError::Case::unauthorized: return "unauthorized";
        case LLMError::Case::emptyResponse: return "emptyResponse";
        case LLMError::Case::interrupted: return "interrupted";
        case LLMError::Case::timedOut: return "timedOut";
        case LLMError::Case::unreachable: return "unreachable";
        case LLMError::Case::connectionFailed: return "connectionFailed";
    }
    return "unknown";
}

std::string_view kindName(platform::HttpTransportError::Kind kind) {
    using Kind = platform::HttpTransportError::Kind;
    switch (kind) {
        case Kind::invalidURL: return "invalidURL";
        case Kind::cannotConnect: return "cannotConnect";
        case Kind::timedOut: return "timedOut";
        case Kind::cancelled: return "cancelled";
        case Kind::tooLarge: return "tooLarge";
        case Kind::redirectRefused: return "redirectRefused";
        case Kind::other: return "other";
    }
    return "other";
}

// A server may echo the key it was sent; the error text the user sees never shows it whole.
// An error object in the usual form says it in its own words: those, not the JSON around them.
std::string errorExcerpt(const std::string& body, const AppSettings& settings) {
    std::string said = body;
    const json parsed = CoreJSON::readOutside(body);
    if (parsed.is_object()) {
        const auto text = [](const json& object, const char* key) -> std::optional<std::string> {
            auto it = object.find(key);
            if (it == object.end() || !it->is_string() || trimmed(it->get<std::string>(), true).empty())
                return std::nullopt;
            return it->get<std::string>();
        };
        std::optional<std::string> message;
        if (auto error = parsed.find("error"); error != parsed.end() && error->is_object())
            message = text(*error, "message");
        if (!message) message = text(parsed, "error");
        if (!message) message = text(parsed, "message");
        if (message) said = *message;
    }
    return prefixCharacters(withKeysMasked(said, settings.allKeys()), 300);
}

// Scheme, host and port of an endpoint: where the model server is, without user, path or query.
std::string serverAddress(const std::string& url) {
    const auto scheme = url.find("://");
    const std::size_t start = scheme == std::string::npos ? 0 : scheme + 3;
    std::size_t end = url.find_first_of("/?#", start);
    if (end == std::string::npos) end = url.size();
    std::string authority = url.substr(start, end - start);
    if (const auto at = authority.rfind('@'); at != std::string::npos) authority.erase(0, at + 1);
    return url.substr(0, start) + authority;
}

// A refusal of the request by the model server, in the error its status names.
[[noreturn]] void throwRefusal(long status, const std::string& excerpt, const AppSettings& settings,
                               std::optional<std::string> retryAfter) {
    if (status == 401 || status == 403) throw LLMError::unauthorized(static_cast<int>(status));
    if (status == 404) throw LLMError::modelNotFound(settings.configuredModel(), excerpt);
    throw LLMError::httpError(static_cast<int>(status), excerpt, std::move(retryAfter));
}

// The request block of a vault request: model and sizes, none of the texts.
std::string confidentialRequest(const DebugLog::ModelSettings& settings, const std::optional<std::string>& system,
                                const std::string& user, const std::optional<Data>& imageData,
                                const std::string& imageMimeType) {
    const std::string full = DebugLog::requestDescription(settings, std::nullopt, "", imageData, imageMimeType);
    std::string out = full.substr(0, full.find("\n--- user ---"));
    out += "\nconfidential request: texts left out";
    if (system) out += "\nsystem: " + std::to_string(graphemeCount(*system)) + " characters";
    out += "\nuser: " + std::to_string(graphemeCount(user)) + " characters";
    return out;
}

// The error of a vault request: its case, no payload that could quote the request.
std::string confidentialDescription(const std::exception& error) {
    if (const auto* e = dynamic_cast<const LLMError*>(&error)) {
        std::string out = "LLMError." + std::string(caseName(e->kind()));
        if (e->kind() == LLMError::Case::httpError) out += "(status: " + std::to_string(e->status()) + ")";
        return out;
    }
    if (const auto* e = dynamic_cast<const platform::HttpTransportError*>(&error))
        return "HttpTransportError." + std::string(kindName(e->kind()));
    if (dynamic_cast<const Videobilder::Fehler*>(&error)) return developerDescription(error);
    return "Error(" + std::to_string(graphemeCount(error.what())) + " characters left out)";
}

// A request with a reply schema that the server answered 400, before any of its answer came.
// Whether the schema was the cause is known only once the same request without it is taken.
struct ReplySchemaRefused {
    std::exception_ptr error;
};

// A model call's transport failure as the model server's: every failure but the caller's own
// stop. `began`: some of the answer had come (`partial`).
[[noreturn]] void throwAsModelFailure(const platform::HttpTransportError& error, const platform::HttpRequest& request,
                                      const AppSettings& settings, bool began, const std::string& partial) {
    using Kind = platform::HttpTransportError::Kind;
    switch (error.kind()) {
        // Our stop, and an address or redirect refused before anything was sent, are no reply.
        case Kind::cancelled:
        case Kind::invalidURL:
        case Kind::redirectRefused: throw error;
        case Kind::cannotConnect: throw LLMError::unreachable(serverAddress(request.url), settings.configuredModel());
        case Kind::timedOut:
            throw LLMError::timedOut(std::chrono::duration_cast<std::chrono::seconds>(request.timeout).count(),
                                     partial);
        // Cut off past what is kept of a reply: no answer, as a stream cut off is none.
        case Kind::tooLarge: throw LLMError::interrupted(502, error.what(), partial);
        case Kind::other:
            if (began) throw LLMError::interrupted(502, error.what(), partial);
            throw LLMError::connectionFailed(error.what());
    }
    throw error;
}

CoreChatResult resultOf(const AppSettings& settings, std::string text) {
    CoreChatResult result;
    result.text = std::move(text);
    result.provider = std::string(rawValue(settings.provider));
    return result;
}

}  // namespace

std::string developerDescription(const std::exception& error) {
    if (const auto* e = dynamic_cast<const LLMError*>(&error)) {
        std::string out = "LLMError." + std::string(caseName(e->kind()));
        switch (e->kind()) {
            case LLMError::Case::httpError:
                return out + "(status: " + std::to_string(e->status()) + ", body: " + quoted(e->payload()) + ")";
            case LLMError::Case::modelCannotSeeImages:
            case LLMError::Case::badExtraParameters:
            case LLMError::Case::missingAPIKey:
            case LLMError::Case::invalidJSON: return out + "(" + quoted(e->payload()) + ")";
            case LLMError::Case::appleIntelligenceUnavailable: return out + "(" + quoted(e->what()) + ")";
            default: return out;
        }
    }
    if (const auto* e = dynamic_cast<const Videobilder::Fehler*>(&error))
        return std::string("Videobilder.Fehler.") +
               (e->kind() == Videobilder::Fehler::Case::keineVideospur ? "keineVideospur" : "unlesbar");
    if (const auto* e = dynamic_cast<const platform::HttpTransportError*>(&error))
        return "HttpTransportError." + std::string(kindName(e->kind())) + "(" + quoted(e->what()) + ")";
    return "Error(" + quoted(error.what()) + ")";
}

std::string withKeysMasked(std::string text, const std::vector<std::string>& keys) {
    std::vector<std::string> forms;
    for (const auto& key : keys) {
        if (key.empty()) continue;
        forms.push_back(key);
        std::string inner = trimmed(key, true);
        if (!inner.empty() && inner != key) forms.push_back(inner);
    }
    // Longer forms first, so a key that contains another is replaced whole.
    std::sort(forms.begin(), forms.end(), [](const auto& a, const auto& b) { return a.size() > b.size(); });
    for (const auto& form : forms) {
        // The same cut as a captured "Authorization: Bearer <key>" value: 22 characters in all.
        std::string mask = form.size() >= 16 ? form.substr(0, 15) + "\u2026" : std::string("\u2026");
        std::size_t at = 0;
        while ((at = text.find(form, at)) != std::string::npos) {
            text.replace(at, form.size(), mask);
            at += mask.size();
        }
    }
    return text;
}

namespace {

// The shared client's local model: the one the program installed at start, else the stand-in.
// The program lives above this library, so it hands in a way to reach its client; that is
// only called on use, so installing it builds nothing before the program is ready for it.
class InstalledLocalModelClient final : public LocalModelClient {
public:
    void install(std::function<LocalModelClient&()> client) {
        std::lock_guard lock(mutex_);
        client_ = std::move(client);
    }

    CoreChatResult chatDetailed(RequestContext& context, const std::optional<std::string>& system,
                                const std::string& user, const std::optional<Data>& imageData,
                                const std::string& imageMimeType, const std::vector<Data>& weitereBilder,
                                const std::optional<VideoAnhang>& video, const TokenCallback& onToken) override {
        return current().chatDetailed(context, system, user, imageData, imageMimeType, weitereBilder, video, onToken);
    }
    std::optional<int> countTokens(RequestContext& context, const std::string& text) override {
        return current().countTokens(context, text);
    }
    std::optional<int> countTokensIfLoaded(const std::string& text) override {
        return current().countTokensIfLoaded(text);
    }

private:
    LocalModelClient& current() {
        std::function<LocalModelClient&()> client;
        {
            std::lock_guard lock(mutex_);
            client = client_;
        }
        return client ? client() : unavailable_;
    }
    UnavailableLocalModelClient unavailable_;
    std::mutex mutex_;
    std::function<LocalModelClient&()> client_;
};

InstalledLocalModelClient& installedLocalModelClient() {
    static InstalledLocalModelClient client;
    return client;
}

}  // namespace

void LLMClient::installLocalClient(std::function<LocalModelClient&()> client) {
    installedLocalModelClient().install(std::move(client));
}

LLMClient& LLMClient::shared() {
    static MediaVideoFrameSampler video;
    static LLMClient client(Services{SettingsStore::standard(), LogManager::shared(), DebugLog::shared(),
                                     installedLocalModelClient(), video, FoundationModelsClient::shared()});
    return client;
}

bool LLMClient::nimmtTemperatur(const AppSettings& settings) {
    if (settings.provider != LLMProvider::openai) return true;
    std::string model = settings.openaiModel;
    model = textFolding::asciiLowercased(model);
    for (std::string_view family : {"gpt-5", "o1", "o3", "o4"})
        if (model.rfind(family, 0) == 0) return false;
    return true;
}

void LLMClient::TokenZaehler::zaehle(RequestContext& context, const CoreChatResult& result) {
    if (!context.tokens) return;
    if (result.tokensIn) {
        context.tokens->tokensIn += *result.tokensIn;
        context.tokens->seen = 1;
    }
    if (result.tokensOut) {
        context.tokens->tokensOut += *result.tokensOut;
        context.tokens->seen = 1;
    }
}

LLMClient::TokenZaehler::Stand LLMClient::TokenZaehler::stand(const RequestContext& context) {
    if (!context.tokens) return {};
    return {context.tokens->tokensIn.load(), context.tokens->tokensOut.load(), context.tokens->seen.load() != 0};
}

void LLMClient::debug(const AppSettings& settings, const std::string& tag, const std::string& text) {
    d_.debugLog.append(tag, withKeysMasked(text, settings.allKeys()));
}

CoreChatResult LLMClient::chatDetailed(RequestContext& context, const std::optional<std::string>& system,
                                       const std::string& user, const std::optional<Data>& imageData,
                                       const std::string& imageMimeType, const std::vector<Data>& weitereBilder,
                                       const std::optional<VideoAnhang>& video, const TokenCallback& onToken) {
    // A request already stopped (its client gone, the user's stop) starts no further call:
    // the step after a stopped one would otherwise still reach the model.
    if (context.stop.stop_requested())
        throw platform::HttpTransportError(platform::HttpTransportError::Kind::cancelled, "The request was cancelled.");
    auto anmeldung = Drosselschutz::beginne("language model");
    struct Ende {
        Drosselschutz::Anmeldung& a;
        ~Ende() { a.beenden(); }
    } ende{*anmeldung};

    AppSettings settings = AppSettings::current(d_.settings, context);
    // A vault request's entries hold ids, sizes and timings only.
    const bool confidential = context.confidential;
    const auto started = std::chrono::steady_clock::now();
    auto describe = [&](const std::exception& error) {
        return confidential ? confidentialDescription(error) : developerDescription(error);
    };
    // The description holds the whole prompt: made only for a debug log that is on.
    if (d_.debugLog.enabled())
        debug(settings, "REQUEST",
              confidential
                  ? confidentialRequest(settings.debugLogSettings(), system, user, imageData, imageMimeType)
                  : DebugLog::requestDescription(settings.debugLogSettings(), system, user, imageData, imageMimeType));

    if ((imageData || video) && !settings.modelSupportsImages()) {
        auto error = LLMError::modelCannotSeeImages(settings.displayModelName());
        d_.log.log(error.what(), LogLevel::error);
        debug(settings, "ERROR", describe(error));
        throw error;
    }

    std::optional<Data> bild = imageData;
    std::string mimeType = imageMimeType;
    std::vector<Data> more = weitereBilder;
    std::optional<VideoAnhang> forwardedVideo = video;
    if (video && isHTTPProvider(settings.provider)) {
        Videobilder::Ergebnis sampled;
        try {
            sampled = d_.video.abtasten(*video, 768);
        } catch (const std::exception& error) {
            debug(settings, "ERROR", describe(error));
            throw;
        }
        std::vector<Data> frames;
        for (const auto& frame : sampled.bilder)
            if (auto encoded = d_.video.jpeg(frame, 0.8)) frames.push_back(std::move(*encoded));
        d_.log.log(format("Video for %s: %s of %.1f s sent as images.", settings.displayModelName().c_str(),
                          counted(static_cast<long long>(frames.size()), "frame", "frames").c_str(), sampled.dauer),
                   LogLevel::info);
        bild = frames.empty() ? std::nullopt : std::optional<Data>(frames.front());
        mimeType = "image/jpeg";
        more.clear();
        for (std::size_t i = 1; i < frames.size(); ++i) more.push_back(std::move(frames[i]));
        more.insert(more.end(), weitereBilder.begin(), weitereBilder.end());
        forwardedVideo.reset();
    }

    CoreChatResult result;
    try {
        switch (settings.provider) {
            case LLMProvider::ollama:
            case LLMProvider::lmstudio:
            case LLMProvider::openrouter:
            case LLMProvider::openai:
            case LLMProvider::anthropic:
                result = chatViaHTTPDetailed(context, settings, system, user, bild, mimeType, more, onToken);
                break;
            case LLMProvider::localMLX:
                result = d_.local.chatDetailed(context, system, user, bild, mimeType, more, forwardedVideo, onToken);
                break;
            case LLMProvider::appleIntelligence: result = d_.onDevice.chatDetailed(system, user, bild); break;
        }
    } catch (const std::exception& error) {
        debug(settings, "ERROR", describe(error));
        throw;
    }
    if (confidential) {
        const double seconds = std::chrono::duration<double>(std::chrono::steady_clock::now() - started).count();
        std::string line =
            "confidential request: text left out\nanswer: " + std::to_string(graphemeCount(result.text)) +
            " characters";
        if (result.tokensIn) line += "\ntokens in: " + std::to_string(*result.tokensIn);
        if (result.tokensOut) line += "\ntokens out: " + std::to_string(*result.tokensOut);
        line += format("\ntime: %.1f s", seconds);
        debug(settings, "RESPONSE", line);
    } else {
        debug(settings, "RESPONSE", result.text);
    }
    return result;
}

std::optional<int> LLMClient::countTokens(RequestContext& context, const std::string& text) {
    AppSettings settings = AppSettings::current(d_.settings, context);
    if (settings.provider == LLMProvider::localMLX) return d_.local.countTokens(context, text);
    if (settings.provider == LLMProvider::appleIntelligence) return d_.onDevice.countTokens(text);
    return std::nullopt;
}

std::optional<int> LLMClient::countTokensIfCheap(RequestContext& context, const std::string& text) {
    AppSettings settings = AppSettings::current(d_.settings, context);
    if (settings.provider == LLMProvider::localMLX) return d_.local.countTokensIfLoaded(text);
    if (settings.provider == LLMProvider::appleIntelligence) return d_.onDevice.countTokens(text);
    return std::nullopt;
}

CoreChatResult LLMClient::chatViaHTTPDetailed(RequestContext& context, const AppSettings& settings,
                                              const std::optional<std::string>& system, const std::string& user,
                                              const std::optional<Data>& imageData, const std::string& imageMimeType,
                                              const std::vector<Data>& weitereBilder, const TokenCallback& onToken) {
    auto endpoint = settings.endpointURL(d_.hosts);
    if (!endpoint) throw LLMError::invalidURL();
    auto key = settings.apiKey();
    bool needsKey = settings.provider == LLMProvider::openrouter || settings.provider == LLMProvider::openai ||
                    settings.provider == LLMProvider::anthropic;
    if (needsKey && trimmed(key.value_or(""), false).empty()) throw LLMError::missingAPIKey(settings.provider);
    // A line break in a key would start a header of its own: refuse it before anything is sent.
    if (key && key->find_first_of("\r\n") != std::string::npos) throw LLMError::missingAPIKey(settings.provider);

    bool streaming = static_cast<bool>(onToken);
    // Messages of text alone are written into the request's text straight from the prompt:
    // the object then holds no copy of a long one. Text that is not UTF-8 goes the object's
    // way, which replaces what is not.
    const bool textOnly = !imageData && isValidUTF8(user) && (!system || isValidUTF8(*system));
    json messages = json::array();
    if (system && !textOnly) messages.push_back({{"role", "system"}, {"content", *system}});
    if (textOnly) {
        messages = json();  // its place among the members; `requestText` writes it
    } else if (imageData) {
        json parts = json::array({{{"type", "text"}, {"text", user}}});
        auto add = [&](const Data& bytes) {
            parts.push_back({{"type", "image_url"},
                             {"image_url", {{"url", "data:" + imageMimeType + ";base64," + base64(bytes)}}}});
        };
        add(*imageData);
        for (const auto& more : weitereBilder) add(more);
        messages.push_back({{"role", "user"}, {"content", std::move(parts)}});
    } else {
        messages.push_back({{"role", "user"}, {"content", user}});
    }
    json body = {{"model", settings.configuredModel()}, {"messages", std::move(messages)}, {"stream", streaming}};
    if (nimmtTemperatur(settings)) body["temperature"] = 0.1;
    if (streaming) body["stream_options"] = {{"include_usage", true}};

    Zusatzparameter extra = settings.zusatzparameter();
    if (!extra.ok()) {
        std::string reason = extra.fehler->beschreibung();
        d_.log.log("Extra parameters are not usable: " + reason, LogLevel::error);
        throw LLMError::badExtraParameters(reason);
    }
    // A reply shape only where the server takes one; the user's own "response_format" wins.
    const std::string server = *endpoint;
    const bool shaped = context.replySchema && !extra.objekt.contains("response_format") && !refusesReplySchema(server);
    if (shaped) body["response_format"] = context.replySchema->responseFormat();
    for (auto& [name, value] : extra.objekt.items()) body[name] = value;
    // The user's own "messages" among the extra parameters replace ours, as they always did.
    const PlainMessages plain{system, user};
    const PlainMessages* ours = textOnly && !extra.objekt.contains("messages") ? &plain : nullptr;

    platform::HttpRequest request;
    request.method = "POST";
    request.url = *endpoint;
    request.timeout = d_.inactivityLimit;
    request.totalTimeout = resourceTimeout;
    request.headers.emplace_back("Content-Type", "application/json");
    if (key) request.headers.emplace_back("Authorization", "Bearer " + *key);
    if (settings.provider == LLMProvider::openrouter) {
        request.headers.emplace_back("HTTP-Referer", makerWebAddress);
        request.headers.emplace_back("X-Title", "Kelvane");
    }
    // Texts that are not UTF-8 are sent with replacement characters rather than refused.
    request.body = requestText(body, (system ? escapedSize(*system) : 0) + escapedSize(user), ours);

    d_.log.log(
        "API request sent to " + displayName(settings.provider) + " (model: " + settings.configuredModel() + ") \u2026",
        LogLevel::info);

    // A 400 to a request with a shape is asked once more without it. Only when that one is
    // taken does the server not take a shape, and it is not sent one again this session; a
    // 400 that comes again is the error the first one was.
    const auto withoutShape = [&] {
        d_.log.log("The model server does not take a reply schema; the request is sent again without it.",
                   LogLevel::info);
        body.erase("response_format");
        request.body = requestText(body, (system ? escapedSize(*system) : 0) + escapedSize(user), ours);
    };
    const auto repeated400 = [](const std::exception_ptr& second) {
        try {
            std::rethrow_exception(second);
        } catch (const LLMError& error) {
            return error.kind() == LLMError::Case::httpError && error.status() == 400;
        } catch (...) {
            return false;
        }
    };

    if (streaming) {
        if (!shaped) return stromLesen(context, std::move(request), settings, onToken, false);
        try {
            return stromLesen(context, request, settings, onToken, true);
        } catch (const ReplySchemaRefused& first) {
            withoutShape();
            try {
                CoreChatResult result = stromLesen(context, std::move(request), settings, onToken, false);
                rememberRefusedReplySchema(server);
                return result;
            } catch (...) {
                if (repeated400(std::current_exception())) std::rethrow_exception(first.error);
                throw;
            }
        }
    }

    // A failure after the reply's head is the answer breaking off; before it, the connection's.
    bool headCame = false;
    request.onResponseHead = [&headCame](long) {
        headCame = true;
        return true;
    };
    const auto sent = [&] {
        headCame = false;
        try {
            return platform::HttpClient::send(request, context.stop);
        } catch (const platform::HttpTransportError& error) {
            // A refusal too long to keep is still the refusal, with the wait it names.
            if (error.kind() == platform::HttpTransportError::Kind::tooLarge && error.replyStatus() >= 300)
                throwRefusal(error.replyStatus(), error.what(), settings, error.replyHeader("retry-after"));
            throwAsModelFailure(error, request, settings, headCame, {});
        }
    };
    platform::HttpResponse response = sent();
    const auto refuse = [&](const platform::HttpResponse& refused) {
        std::string text = isValidUTF8(refused.body) ? refused.body : std::string();
        throwRefusal(refused.status, errorExcerpt(text, settings), settings, refused.header("retry-after"));
    };
    if (shaped && response.status == 400) {
        const platform::HttpResponse first = response;
        withoutShape();
        response = sent();
        if (response.status == 400) refuse(first);
        if (response.status >= 200 && response.status <= 299) rememberRefusedReplySchema(server);
    }
    if (response.status == 0) throw LLMError::emptyResponse();
    if (response.status < 200 || response.status > 299) refuse(response);
    json reply = CoreJSON::readOutside(response.body);
    if (!reply.is_object()) throw LLMError::emptyResponse();
    // Some servers answer a failure with 200 and an error object: its words, not "empty".
    if (auto error = reply.find("error"); error != reply.end() && !error->is_null() && !reply.contains("choices"))
        throw LLMError::errorInReply(errorExcerpt(response.body, settings));
    auto choices = reply.find("choices");
    if (choices == reply.end() || !choices->is_array() || choices->empty() || !choices->front().is_object())
        throw LLMError::emptyResponse();
    const json& first = choices->front();
    auto message = first.find("message");
    if (message == first.end() || !message->is_object()) throw LLMError::emptyResponse();
    auto content = message->find("content");
    if (content == message->end() || !content->is_string()) throw LLMError::emptyResponse();
    std::string text = content->get<std::string>();
    if (trimmed(text, true).empty()) throw LLMError::emptyResponse();
    d_.log.log("API response received (" +
                   counted(static_cast<long long>(graphemeCount(text)), "character", "characters") + ").",
               LogLevel::info);

    CoreChatResult result = resultOf(settings, std::move(text));
    if (auto usage = reply.find("usage"); usage != reply.end() && usage->is_object()) {
        auto prompt = usage->find("prompt_tokens");
        auto completion = usage->find("completion_tokens");
        if (prompt != usage->end() && prompt->is_number_integer() && completion != usage->end() &&
            completion->is_number_integer()) {
            result.tokensIn = prompt->get<int>();
            result.tokensOut = completion->get<int>();
            d_.log.log(format("Tokens used: %d prompt, %d completion.", *result.tokensIn, *result.tokensOut),
                       LogLevel::info);
        }
        if (auto cost = usage->find("cost"); cost != usage->end() && cost->is_number())
            result.costUSD = cost->get<double>();
    }
    auto model = reply.find("model");
    result.model = model != reply.end() && model->is_string() ? model->get<std::string>() : settings.configuredModel();
    if (auto reason = first.find("finish_reason"); reason != first.end() && reason->is_string())
        result.stopReason = reason->get<std::string>();
    return result;
}

bool LLMClient::refusesReplySchema(const std::string& server) const {
    std::lock_guard lock(refusers_->mutex);
    return refusers_->servers.count(server) > 0;
}

void LLMClient::rememberRefusedReplySchema(const std::string& server) {
    std::lock_guard lock(refusers_->mutex);
    refusers_->servers.insert(server);
}

CoreChatResult LLMClient::stromLesen(RequestContext& context, platform::HttpRequest request,
                                     const AppSettings& settings, const TokenCallback& onToken, bool shaped) {
    long status = 0;
    std::optional<StromLeser> leser;
    FehlerText fehler;
    request.onResponseHead = [&](long received) {
        status = received;
        if (status >= 200 && status <= 299) leser.emplace(onToken, StromLeser::Clock::now());
        return true;
    };
    request.onData = [&](const char* data, std::size_t size) {
        if (leser) return leser->feed(std::string_view(data, size));
        return fehler.feed(std::string_view(data, size));
    };
    std::optional<std::string> retryAfter;
    try {
        retryAfter = platform::HttpClient::send(request, context.stop).header("retry-after");
    } catch (const platform::HttpTransportError& error) {
        // Our own stop after "[DONE]" is the end of the reading, not a failure.
        // So is our stop once enough of a refusal was read.
        bool ownStop = error.kind() == platform::HttpTransportError::Kind::cancelled &&
                       (leser ? leser->done() : fehler.readEnough()) && !context.stop.stop_requested();
        // A refusal read far enough still names its wait.
        if (!leser) retryAfter = error.replyHeader("retry-after");
        if (!ownStop) {
            // A stream that breaks off is no answer; what had come stays with the error.
            throwAsModelFailure(error, request, settings, leser.has_value(), leser ? leser->antwort() : std::string());
        }
    }
    if (status == 0) throw LLMError::emptyResponse();
    if (!leser) {
        fehler.finish();
        if (!shaped || status != 400) throwRefusal(status, errorExcerpt(fehler.text(), settings), settings, retryAfter);
        try {
            throwRefusal(status, errorExcerpt(fehler.text(), settings), settings, retryAfter);
        } catch (...) {
            throw ReplySchemaRefused{std::current_exception()};
        }
    }
    leser->finish();
    if (const auto& fehler = leser->fehler()) {
        const auto said = errorExcerpt(fehler->said, settings);
        d_.log.log("The model ended its answer with an error: " + said, LogLevel::error);
        throw LLMError::interrupted(fehler->status, said, leser->antwort(),
                                    fehler->retryAfter ? fehler->retryAfter : retryAfter);
    }
    // A stream that ended with neither its "[DONE]" nor a finish reason broke off: what came
    // is no whole answer.
    if (!leser->done() && !leser->stopReason()) {
        d_.log.log("The model's answer ended before its end was sent.", LogLevel::error);
        throw LLMError::interrupted(502, "the answer ended before its end was sent", leser->antwort());
    }
    if (trimmed(leser->antwort(), true).empty()) throw LLMError::emptyResponse();
    d_.log.log("API response received (" +
                   counted(static_cast<long long>(graphemeCount(leser->antwort())), "character", "characters") + ").",
               LogLevel::info);
    if (leser->promptTokens() && leser->completionTokens())
        d_.log.log(format("Tokens used: %d prompt, %d completion.", *leser->promptTokens(), *leser->completionTokens()),
                   LogLevel::info);

    CoreChatResult result = resultOf(settings, leser->antwort());
    result.model = leser->model() ? *leser->model() : settings.configuredModel();
    result.tokensIn = leser->promptTokens();
    result.tokensOut = leser->completionTokens();
    result.stopReason = leser->stopReason();
    result.firstTokenMs = leser->firstTokenMs();
    result.costUSD = leser->cost();
    return result;
}

}  // namespace kelvane
