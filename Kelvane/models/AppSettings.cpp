/*
 * Turns stored settings into one plain snapshot and derives from it what a model request needs:
 * address, key, model name, image support and extra fields. read() takes the store alone, while
 * current() lets values bound to a request win; both go through readFrom(), and Source hides the
 * difference. bind() is the way back: it writes a snapshot into a request's override map under the
 * same keys, so a new field belongs in both functions. Reading can also write, because an LM
 * Studio key without a recorded host gets one on its first read.
 */
#include "Kelvane/models/AppSettings.h"
#include "KelvaneCore/services/TextFolding.h"
#include "KelvaneCore/services/CoreJSON.h"

#include "KelvaneCore/prompts/PromptDefaults.h"
#include "KelvaneCore/services/LanguageModelReadiness.h"
#include "KelvaneCore/services/SettingsKeys.h"
#include "platform/http/UrlParts.h"

#include <algorithm>
#include <cstdlib>

namespace kelvane {
namespace {

using nlohmann::json;

// Shared by readFrom() and bind(); both must use the same key, or a bound folder would not be
// found again.
constexpr std::string_view bookmarkKey = "mlxLocalModelBookmark";

bool isLineBreak(char c) {
    return c == '\n' || c == '\r';
}
bool isBlank(char c) {
    return c == ' ' || c == '\t' || c == '\v' || c == '\f';
}

// Blanks go at both ends, line breaks only on request: " a \n" becomes "a \n" without them and "a"
// with them. The result is a copy, so it may outlive the text passed in.
std::string trimmed(std::string_view text, bool lineBreaksToo) {
    auto drop = [&](char c) { return isBlank(c) || (lineBreaksToo && isLineBreak(c)); };
    std::size_t start = 0, end = text.size();
    while (start < end && drop(text[start])) ++start;
    while (end > start && drop(text[end - 1])) --end;
    return std::string(text.substr(start, end - start));
}

// The settings of one snapshot read: the context's bound values first, then the store.
struct Source {
    // Held by reference, and the map by pointer, so a Source must not outlive the call that made
    // it. A null `bound` means that the store answers alone.
    SettingsStore& settings;
    const std::map<std::string, json>* bound = nullptr;

    // The pointer leads into the map itself. Null means "not bound", which differs from a bound
    // JSON null; the readers below rely on that difference.
    const json* boundValue(std::string_view key) const {
        if (!bound) return nullptr;
        auto it = bound->find(std::string(key));
        return it == bound->end() ? nullptr : &it->second;
    }
    // A bound null counts as a value here and hides whatever the store holds under the key.
    std::optional<json> object(std::string_view key) const {
        if (const json* value = boundValue(key)) return *value;
        return settings.object(key);
    }
    // Numbers are accepted as text, so a bound 5 reads as "5". A bound value of another kind gives
    // none and does not fall through to the store; that is how a folder bound as null stays
    // missing.
    std::optional<std::string> text(std::string_view key) const {
        if (const json* value = boundValue(key)) {
            if (value->is_string()) return value->get<std::string>();
            if (value->is_number()) return value->dump();
            return std::nullopt;
        }
        return settings.string(key);
    }
    std::string text(std::string_view key, std::string fallback) const { return text(key).value_or(fallback); }
    // A missing secret is the empty string, so callers test for empty. A bound empty string also
    // wins over the store, and a key blanked in a snapshot stays blank for the request.
    std::string secret(std::string_view key) const {
        if (const json* value = boundValue(key)) return value->is_string() ? value->get<std::string>() : std::string();
        return settings.secret(key).value_or("");
    }
    // Accepts several spellings: "YES" and "true" are true, as is text starting with a non-zero
    // whole number, such as "1". "0" and "no" are false, since atoll gives 0 for both. A missing
    // value is false too.
    bool boolean(std::string_view key) const {
        auto value = object(key);
        if (!value) return false;
        if (value->is_boolean()) return value->get<bool>();
        if (value->is_number()) return value->get<double>() != 0;
        if (value->is_string()) {
            std::string lowered = value->get<std::string>();
            lowered = textFolding::asciiLowercased(lowered);
            return lowered == "true" || lowered == "yes" || std::atoll(lowered.c_str()) != 0;
        }
        return false;
    }
};

// A fresh AppSettings supplies many of the fallbacks, so a default changed in the type takes
// effect here without further edits. Raw names that no longer match a known value fall back as
// well, the provider to localMLX.
AppSettings readFrom(const Source& q) {
    AppSettings s;
    s.provider = llmProviderFromRaw(q.text(SettingsKeys::provider, "")).value_or(LLMProvider::localMLX);
    s.ollamaURL = q.text(SettingsKeys::ollamaURL, s.ollamaURL);
    s.ollamaModel = q.text(SettingsKeys::ollamaModel, s.ollamaModel);
    s.lmstudioURL = q.text(SettingsKeys::lmstudioURL, s.lmstudioURL);
    s.lmstudioModel = q.text(SettingsKeys::lmstudioModel, s.lmstudioModel);
    s.lmstudioAPIKey = q.secret(SettingsKeys::lmstudioAPIKey);
    s.openrouterAPIKey = q.secret(SettingsKeys::openrouterAPIKey);
    s.openrouterModel = q.text(SettingsKeys::openrouterModel, s.openrouterModel);
    s.openrouterProviderOnly = q.text(SettingsKeys::openrouterProviderOnly, "");
    auto fallbacks = q.object(SettingsKeys::openrouterAllowFallbacks);
    // Missing means true here, so boolean(), which turns missing into false, cannot be used. A
    // value that is not a JSON boolean also counts as true.
    s.openrouterAllowFallbacks = fallbacks && fallbacks->is_boolean() ? fallbacks->get<bool>() : true;
    s.ollamaExtraParams = q.text(SettingsKeys::ollamaExtraParams, "");
    s.lmstudioExtraParams = q.text(SettingsKeys::lmstudioExtraParams, "");
    s.openrouterExtraParams = q.text(SettingsKeys::openrouterExtraParams, "");
    s.openaiAPIKey = q.secret(SettingsKeys::openaiAPIKey);
    s.openaiModel = q.text(SettingsKeys::openaiModel, s.openaiModel);
    s.openaiExtraParams = q.text(SettingsKeys::openaiExtraParams, "");
    s.anthropicAPIKey = q.secret(SettingsKeys::anthropicAPIKey);
    s.anthropicModel = q.text(SettingsKeys::anthropicModel, s.anthropicModel);
    s.anthropicExtraParams = q.text(SettingsKeys::anthropicExtraParams, "");
    s.sendImageToLLM = q.boolean(SettingsKeys::sendImageToLLM);
    s.refineOCRWithModel = q.boolean(SettingsKeys::refineOCRWithModel);
    // The default follows the interface language at the moment of reading.
    if (auto stored = q.text(SettingsKeys::pdfPromptTemplate))
        s.pdfPromptTemplate = *stored;
    else
        s.pdfPromptTemplate = PromptDefaults::defaultPDFPromptTemplate();
    s.mlxModelSource =
        mlxModelSourceFromRaw(q.text(SettingsKeys::mlxModelSource, "")).value_or(MLXModelSource::curated);
    s.mlxModelID = q.text(SettingsKeys::mlxModelID, CuratedMLXModel::defaultText().id);
    s.mlxModelIsVision = q.boolean(SettingsKeys::mlxModelIsVision);
    s.sidecarFormat = sidecarFormatFromRaw(q.text(SettingsKeys::sidecarFormat, "")).value_or(SidecarFormat::none);
    s.localModelFolder = q.text(bookmarkKey);
    // The key never travels to a server other than the one it was stored for, also when
    // the address was changed from outside or is bound for one request.
    if (!s.lmstudioAPIKey.empty()) {
        // The host is read from the store even for a bound request, because bind() does not put it
        // into the overrides.
        auto host = q.settings.string(SettingsKeys::lmstudioAPIKeyHost);
        if (!host || host->empty()) {
            // Fills in the missing host from the stored address, not from one bound for this
            // request; the comparison below then uses the fresh record.
            AppSettings::bindLMStudioKey(q.settings, false);
            host = q.settings.string(SettingsKeys::lmstudioAPIKeyHost);
        }
        // Only the host counts, not the port or path. With "studio" recorded and an address on
        // host "other", the key is blanked in this snapshot; the store keeps it, and it returns
        // when the address does.
        if (host && !host->empty() && *host != AppSettings::urlHost(s.lmstudioURL)) s.lmstudioAPIKey.clear();
    }
    return s;
}

// Whether the platform's URL parser would take the text: a scheme, then only characters
// that may appear in a URL (a space, quote or angle bracket is refused, not escaped).
bool isParsableURL(const std::string& text) {
    // Checks the form only. "localhost:1234" passes with "localhost" taken as the scheme, while
    // text without a colon or with an empty scheme fails.
    auto colon = text.find(':');
    if (colon == std::string::npos || colon == 0) return false;
    // The first character must be a letter; digits, plus, minus and dot may follow. So "h2:" has a
    // valid scheme and "2h:" has not.
    for (std::size_t i = 0; i < colon; ++i) {
        char c = text[i];
        bool ok = std::isalpha(static_cast<unsigned char>(c)) ||
                  (i > 0 && (std::isdigit(static_cast<unsigned char>(c)) || c == '+' || c == '-' || c == '.'));
        if (!ok) return false;
    }
    // Unsigned, so that the bytes of non-ASCII text compare as 0x80 and above and are refused; as
    // signed values they would be negative.
    for (unsigned char c : text) {
        if (c <= 0x20 || c >= 0x7f) return false;
        if (std::string_view("\"<>\\^`{|}").find(static_cast<char>(c)) != std::string_view::npos) return false;
    }
    return true;
}

std::optional<std::string> urlIfParsable(std::string text) {
    // The characters alone let through what has no host to reach ("http://[::1", a port of
    // letters); the client's own parser decides that, so the user gets the settings' sentence.
    if (!isParsableURL(text) || !platform::UrlParts::parse(text)) return std::nullopt;
    return text;
}

}  // namespace

// These spellings are what bind() writes and mlxModelSourceFromRaw() reads, so changing one makes
// settings stored under the old spelling unreadable.
std::string_view rawValue(MLXModelSource source) {
    switch (source) {
        case MLXModelSource::curated: return "curated";
        case MLXModelSource::custom: return "custom";
        case MLXModelSource::local: return "local";
    }
    return "curated";
}

std::optional<MLXModelSource> mlxModelSourceFromRaw(std::string_view raw) {
    // Compares against rawValue(), which keeps the spellings in one place. A new source must join
    // this list too; otherwise its raw text gives none and readFrom() falls back to curated.
    for (auto source : {MLXModelSource::curated, MLXModelSource::custom, MLXModelSource::local})
        if (rawValue(source) == raw) return source;
    return std::nullopt;
}

const CloudHosts& CloudHosts::standard() {
    // A function-local static is built once, on first use and thread-safely, so callers may keep
    // the reference.
    static const CloudHosts hosts;
    return hosts;
}

AppSettings AppSettings::read(SettingsStore& settings) {
    return readFrom(Source{settings, nullptr});
}

// Without overrides this equals read(). Otherwise overrides win key by key, and keys that are not
// bound still come from the store.
AppSettings AppSettings::current(SettingsStore& settings, const RequestContext& context) {
    if (context.settingsOverride.empty()) return read(settings);
    return readFrom(Source{settings, &context.settingsOverride});
}

// Records which host the stored key belongs to. With `anew` false it only fills a gap and leaves
// an existing record alone; with `anew` true it replaces the record, so the new key must be stored
// before the call.
void AppSettings::bindLMStudioKey(SettingsStore& settings, bool anew) {
    if (!anew) {
        // A key stored before hosts were recorded belongs to the address it has been used with.
        auto host = settings.string(SettingsKeys::lmstudioAPIKeyHost);
        if (host && !host->empty()) return;
        if (settings.secret(SettingsKeys::lmstudioAPIKey).value_or("").empty()) return;
    } else if (settings.secret(SettingsKeys::lmstudioAPIKey).value_or("").empty()) {
        // Without a key there is nothing to tie to a host; a record left behind would later be
        // taken as the host of the next key.
        settings.remove(SettingsKeys::lmstudioAPIKeyHost);
        return;
    }
    // With no address stored, the default one is in use, so the key is tied to that default's
    // host.
    const std::string url = settings.string(SettingsKeys::lmstudioURL).value_or(AppSettings{}.lmstudioURL);
    settings.set(SettingsKeys::lmstudioAPIKeyHost, urlHost(url));
}

// Reduces an address to its lowercased host for comparison: "me@Studio:1234/v1" loses the path,
// then "me@", then the port, and ends as "studio". An address without a scheme works too.
std::string AppSettings::urlHost(std::string_view url) {
    std::string_view rest = url;
    while (!rest.empty() && (rest.front() == ' ' || rest.front() == '\t')) rest.remove_prefix(1);
    if (auto scheme = rest.find("://"); scheme != std::string_view::npos) rest.remove_prefix(scheme + 3);
    // Cut before looking for '@', so that an '@' in a path or query is not mistaken for the end of
    // the user part.
    rest = rest.substr(0, rest.find_first_of("/?#"));
    if (auto at = rest.rfind('@'); at != std::string_view::npos) rest.remove_prefix(at + 1);
    std::string_view host;
    // An IPv6 host contains colons itself, so it ends at the bracket and not at the first colon:
    // "[::1]:1234" gives "::1". Without a closing bracket the whole rest is taken.
    if (!rest.empty() && rest.front() == '[') {
        host = rest.substr(1, rest.find(']') == std::string_view::npos ? std::string_view::npos : rest.find(']') - 1);
    } else {
        host = rest.substr(0, rest.find(':'));
    }
    std::string lowered(host);
    lowered = textFolding::asciiLowercased(lowered);
    return lowered;
}

// Freezes the snapshot for one request: current() then returns these values even if the store
// changes meanwhile. Empty strings are bound as well, since a key left out would be read from the
// store again. Other entries in the map stay.
void AppSettings::bind(RequestContext& context, const AppSettings& s) {
    auto& m = context.settingsOverride;
    m[std::string(SettingsKeys::provider)] = std::string(rawValue(s.provider));
    m[std::string(SettingsKeys::ollamaURL)] = s.ollamaURL;
    m[std::string(SettingsKeys::ollamaModel)] = s.ollamaModel;
    m[std::string(SettingsKeys::lmstudioURL)] = s.lmstudioURL;
    m[std::string(SettingsKeys::lmstudioModel)] = s.lmstudioModel;
    m[std::string(SettingsKeys::lmstudioAPIKey)] = s.lmstudioAPIKey;
    m[std::string(SettingsKeys::openrouterAPIKey)] = s.openrouterAPIKey;
    m[std::string(SettingsKeys::openrouterModel)] = s.openrouterModel;
    m[std::string(SettingsKeys::openrouterProviderOnly)] = s.openrouterProviderOnly;
    m[std::string(SettingsKeys::openrouterAllowFallbacks)] = s.openrouterAllowFallbacks;
    m[std::string(SettingsKeys::ollamaExtraParams)] = s.ollamaExtraParams;
    m[std::string(SettingsKeys::lmstudioExtraParams)] = s.lmstudioExtraParams;
    m[std::string(SettingsKeys::openrouterExtraParams)] = s.openrouterExtraParams;
    m[std::string(SettingsKeys::openaiAPIKey)] = s.openaiAPIKey;
    m[std::string(SettingsKeys::openaiModel)] = s.openaiModel;
    m[std::string(SettingsKeys::openaiExtraParams)] = s.openaiExtraParams;
    m[std::string(SettingsKeys::anthropicAPIKey)] = s.anthropicAPIKey;
    m[std::string(SettingsKeys::anthropicModel)] = s.anthropicModel;
    m[std::string(SettingsKeys::anthropicExtraParams)] = s.anthropicExtraParams;
    m[std::string(SettingsKeys::sendImageToLLM)] = s.sendImageToLLM;
    m[std::string(SettingsKeys::refineOCRWithModel)] = s.refineOCRWithModel;
    m[std::string(SettingsKeys::pdfPromptTemplate)] = s.pdfPromptTemplate;
    m[std::string(SettingsKeys::mlxModelSource)] = std::string(rawValue(s.mlxModelSource));
    m[std::string(SettingsKeys::mlxModelID)] = s.mlxModelID;
    m[std::string(SettingsKeys::mlxModelIsVision)] = s.mlxModelIsVision;
    m[std::string(SettingsKeys::sidecarFormat)] = std::string(rawValue(s.sidecarFormat));
    // A missing folder stays missing under the binding (null is no text).
    m[std::string(bookmarkKey)] = s.localModelFolder ? json(*s.localModelFolder) : json(nullptr);
}

// Server providers show their name and the model; a local model shows its folder, its catalogue
// name or the last part of its id, in that order of choice.
std::string AppSettings::displayModelName() const {
    const std::string dot = " \u00B7 ";
    switch (provider) {
        case LLMProvider::appleIntelligence: return displayName(provider);
        case LLMProvider::ollama: return "Ollama" + dot + ollamaModel;
        case LLMProvider::lmstudio: return "LM Studio" + dot + lmstudioModel;
        case LLMProvider::openrouter: return "OpenRouter" + dot + openrouterModel;
        case LLMProvider::openai: return "OpenAI" + dot + openaiModel;
        case LLMProvider::anthropic: return "Anthropic" + dot + anthropicModel;
        case LLMProvider::localMLX: break;
    }
    if (mlxModelSource == MLXModelSource::local) {
        // A folder path stands in for the bookmark; a folder that is gone still names itself.
        if (!localModelFolder || localModelFolder->empty() || localModelFolder->front() != '/') return "Local Folder";
        std::string path = *localModelFolder;
        while (path.size() > 1 && path.back() == '/') path.pop_back();
        // With trailing slashes gone, "/models/qwen/" gives "qwen". The root "/" keeps its slash,
        // leaves an empty name and so becomes "Local Folder".
        auto slash = path.rfind('/');
        std::string name = path.substr(slash + 1);
        return name.empty() ? "Local Folder" : name;
    }
    if (const auto* entry = CuratedMLXModel::find(mlxModelID)) return entry->displayName;
    std::string last;
    std::size_t start = 0;
    // Keeps the last non-empty piece: "org/name/" gives "org", then "name", then an empty piece
    // that is skipped. The <= lets the scan reach that empty end, and the break on a missing slash
    // ends it.
    while (start <= mlxModelID.size()) {
        auto slash = mlxModelID.find('/', start);
        std::string piece = mlxModelID.substr(start, slash == std::string::npos ? std::string::npos : slash - start);
        if (!piece.empty()) last = piece;
        if (slash == std::string::npos) break;
        start = slash + 1;
    }
    // An id without a usable piece, such as "//", is returned as it is.
    return last.empty() ? mlxModelID : last;
}

std::optional<std::string> AppSettings::answeringModelName() const {
    // A server is asked when the call comes; a local model must be on disk to answer.
    if (provider == LLMProvider::localMLX && !LanguageModelReadiness::ready()) return std::nullopt;
    return displayModelName();
}

// None covers both a provider that takes no key here, such as Ollama, and a key that is empty, so
// callers need not test for an empty string.
std::optional<std::string> AppSettings::apiKey() const {
    const std::string* key = nullptr;
    switch (provider) {
        case LLMProvider::lmstudio: key = &lmstudioAPIKey; break;
        case LLMProvider::openrouter: key = &openrouterAPIKey; break;
        case LLMProvider::openai: key = &openaiAPIKey; break;
        case LLMProvider::anthropic: key = &anthropicAPIKey; break;
        default: return std::nullopt;
    }
    if (key->empty()) return std::nullopt;
    return *key;
}

namespace {

// Accepts the address with or without "/v1" and slashes at the end: "host:1234/v1/" and
// "host:1234" both give "host:1234/v1". An empty setting becomes a bare "/v1", which
// urlIfParsable() refuses for want of a scheme.
std::string localBase(const std::string& url) {
    std::string base = trimmed(url, true);
    while (!base.empty() && base.back() == '/') base.pop_back();
    // The length test comes first because size() - 3 would wrap around for shorter text.
    if (base.size() < 3 || base.compare(base.size() - 3, 3, "/v1") != 0) base += "/v1";
    return base;
}

// Ollama and LM Studio use the address from the settings, the cloud providers the hosts passed in,
// which lets a caller direct them elsewhere. None means that the provider has no address or that
// the result does not parse.
std::optional<std::string> addressOf(const AppSettings& s, const CloudHosts& hosts, std::string_view local,
                                     std::string_view cloud) {
    switch (s.provider) {
        case LLMProvider::appleIntelligence:
        case LLMProvider::localMLX: return std::nullopt;
        case LLMProvider::ollama: return urlIfParsable(localBase(s.ollamaURL) + std::string(local));
        case LLMProvider::lmstudio: return urlIfParsable(localBase(s.lmstudioURL) + std::string(local));
        case LLMProvider::openrouter: return urlIfParsable(hosts.openrouter + "/api/v1" + std::string(cloud));
        case LLMProvider::openai: return urlIfParsable(hosts.openai + "/v1" + std::string(cloud));
        case LLMProvider::anthropic: return urlIfParsable(hosts.anthropic + "/v1" + std::string(cloud));
    }
    return std::nullopt;
}

}  // namespace

std::optional<std::string> AppSettings::endpointURL(const CloudHosts& hosts) const {
    return addressOf(*this, hosts, "/chat/completions", "/chat/completions");
}

std::optional<std::string> AppSettings::modelsURL(const CloudHosts& hosts) const {
    return addressOf(*this, hosts, "/models", "/models");
}

// For server providers the answer is the user's switch, as nothing here asks the server. For local
// models a catalogue entry outranks the stored flag, except when a folder is the source.
bool AppSettings::modelSupportsImages() const {
    switch (provider) {
        case LLMProvider::appleIntelligence: return false;
        case LLMProvider::localMLX:
            if (mlxModelSource == MLXModelSource::local) return mlxModelIsVision;
            // The catalogue lookup ignores the source kind on purpose.
            if (const auto* entry = CuratedMLXModel::find(mlxModelID)) return entry->isVision;
            return mlxModelIsVision;
        default: return sendImageToLLM;
    }
}

// The plain model name as the server expects it, without the provider prefix of
// displayModelName(). Empty for the providers that run without a server.
std::string AppSettings::configuredModel() const {
    switch (provider) {
        case LLMProvider::ollama: return ollamaModel;
        case LLMProvider::lmstudio: return lmstudioModel;
        case LLMProvider::openrouter: return openrouterModel;
        case LLMProvider::openai: return openaiModel;
        case LLMProvider::anthropic: return anthropicModel;
        default: return {};
    }
}

// Collects the keys of all providers, not just the selected one. Empty keys are left out; a key
// entered for two providers appears twice.
std::vector<std::string> AppSettings::allKeys() const {
    std::vector<std::string> keys;
    for (const auto* key : {&lmstudioAPIKey, &openrouterAPIKey, &openaiAPIKey, &anthropicAPIKey})
        if (!key->empty()) keys.push_back(*key);
    return keys;
}

// Hands over the provider and model names only; keys, addresses and extra parameters are not
// copied into the log's settings.
DebugLog::ModelSettings AppSettings::debugLogSettings() const {
    DebugLog::ModelSettings out;
    out.provider = provider;
    out.mlxModelID = mlxModelID;
    out.ollamaModel = ollamaModel;
    out.lmstudioModel = lmstudioModel;
    out.openrouterModel = openrouterModel;
    out.openaiModel = openaiModel;
    out.anthropicModel = anthropicModel;
    return out;
}

// MARK: extra request parameters

std::string ZusatzparameterFehler::beschreibung() const {
    switch (kind) {
        case Case::ungueltigesJSON: return "Not valid JSON.";
        case Case::keinObjekt: return "Must be a JSON object, e.g. {\"top_p\": 0.9}.";
        case Case::geschuetzt: {
            std::string joined;
            // The separator goes before every field but the first, giving "model, stream".
            for (const auto& feld : felder) joined += (joined.empty() ? "" : ", ") + feld;
            return "These fields are set by the app and can't be overridden here: " + joined + ".";
        }
    }
    return {};
}

const std::set<std::string>& AppSettings::geschuetzteFelder() {
    static const std::set<std::string> felder = {"model", "messages", "stream", "stream_options"};
    return felder;
}

// Parses the selected provider's extra fields and, for OpenRouter, adds the routing settings. The
// first problem found ends the work, with `fehler` set and `objekt` not filled; blank text is no
// error and simply adds nothing.
Zusatzparameter AppSettings::zusatzparameter() const {
    std::string text;
    switch (provider) {
        case LLMProvider::ollama: text = ollamaExtraParams; break;
        case LLMProvider::lmstudio: text = lmstudioExtraParams; break;
        case LLMProvider::openrouter: text = openrouterExtraParams; break;
        case LLMProvider::openai: text = openaiExtraParams; break;
        case LLMProvider::anthropic: text = anthropicExtraParams; break;
        default: break;
    }
    Zusatzparameter result;
    // Trimmed before the test, so that a field holding only spaces or line breaks counts as empty
    // and not as invalid JSON.
    text = trimmed(text, true);
    if (!text.empty()) {
        json parsed = CoreJSON::readOutside(text);
        // Top-level fragments (a number, a quoted text) are not JSON documents here.
        if (parsed.is_discarded() || !(parsed.is_object() || parsed.is_array())) {
            result.fehler = ZusatzparameterFehler{ZusatzparameterFehler::Case::ungueltigesJSON, {}};
            return result;
        }
        // Only an array gets this far without being an object: "[1]" is reported as keinObjekt,
        // while "5" was already refused as ungueltigesJSON.
        if (!parsed.is_object()) {
            result.fehler = ZusatzparameterFehler{ZusatzparameterFehler::Case::keinObjekt, {}};
            return result;
        }
        std::vector<std::string> found;
        // Looks at top-level names only; a "model" nested inside another object is let through.
        // All hits are gathered so that the message can name them together.
        for (const auto& feld : geschuetzteFelder())
            if (parsed.contains(feld)) found.push_back(feld);  // the set is already in ascending order
        if (!found.empty()) {
            result.fehler = ZusatzparameterFehler{ZusatzparameterFehler::Case::geschuetzt, std::move(found)};
            return result;
        }
        result.objekt = std::move(parsed);
    }
    if (provider == LLMProvider::openrouter) {
        std::vector<std::string> only;
        std::size_t start = 0;
        // Splits at commas and drops blanks and empty pieces: "a, ,b," gives "a" and "b".
        while (start <= openrouterProviderOnly.size()) {
            auto comma = openrouterProviderOnly.find(',', start);
            std::string piece = trimmed(
                openrouterProviderOnly.substr(start, comma == std::string::npos ? std::string::npos : comma - start),
                false);
            if (!piece.empty()) only.push_back(piece);
            if (comma == std::string::npos) break;
            start = comma + 1;
        }
        json routing = json::object();
        // Starts from a copy of the user's own "provider" object, so its other fields survive.
        // With {"sort": "price"} there and "a" in the settings, the result has both "sort" and
        // "only"; for "only" the settings win.
        if (auto it = result.objekt.find("provider"); it != result.objekt.end() && it->is_object()) routing = *it;
        if (!only.empty()) routing["only"] = only;
        // Written only when fallbacks are off. When they are on, an "allow_fallbacks" from the
        // user's own JSON stays in force.
        if (!openrouterAllowFallbacks) routing["allow_fallbacks"] = false;
        // With no routing to add, "provider" is left out of the request instead of being sent
        // empty.
        if (!routing.empty()) result.objekt["provider"] = routing;
    }
    return result;
}

// Writes a value as indented text, two spaces per level, calling itself for nested values.
// `einzug` is the depth of the line the value starts on; the opening bracket gets no indent,
// because it follows a key or the caller's own indent. {"a": [1]} at 0 puts "a" two spaces in and
// 1 four.
std::string AppSettings::alsText(const json& value, int einzug) {
    // A negative indent counts as zero; cast to size_t unchecked, it would ask for an enormous
    // string.
    std::string outer(static_cast<std::size_t>(std::max(einzug, 0)), ' ');
    std::string inner = outer + "  ";
    if (value.is_boolean()) return value.get<bool>() ? "true" : "false";
    if (value.is_string()) {
        std::string out = "\"";
        for (char c : value.get<std::string>()) {
            if (c == '\\')
                out += "\\\\";
            else if (c == '"')
                out += "\\\"";
            else
                out += c;
        }
        return out + "\"";
    }
    // nlohmann writes doubles in their shortest round-trip form and keeps ".0" on whole values.
    if (value.is_number()) return value.dump();
    if (value.is_array()) {
        if (value.empty()) return "[]";
        std::string out = "[\n";
        bool first = true;
        for (const auto& element : value) {
            if (!first) out += ",\n";
            first = false;
            out += inner + alsText(element, einzug + 2);
        }
        return out + "\n" + outer + "]";
    }
    if (value.is_object()) {
        if (value.empty()) return "{}";
        std::string out = "{\n";
        bool first = true;
        // nlohmann's default object is a sorted map, so the keys come out in alphabetical order,
        // not in the order they were typed.
        for (const auto& [key, element] : value.items()) {
            if (!first) out += ",\n";
            first = false;
            out += inner + "\"" + key + "\": " + alsText(element, einzug + 2);
        }
        return out + "\n" + outer + "}";
    }
    // Reached by JSON null and by kinds that have no text form here.
    return "null";
}

}  // namespace kelvane
