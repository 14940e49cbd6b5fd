/*
 * Answers questions about a language-model provider and its settings without touching a settings
 * store: the caller passes a stored value in, or gets back the key to read. provider() turns the
 * stored text into the enum that the other lookups take. For a fingerprint the caller reads the
 * settings in the order of fingerprintKeys() and gives the values to joinFingerprint(). Both
 * context-window functions use one parser, so what is stored and what counts as unreadable cannot
 * disagree.
 */
#include "Kelvane/settings/LanguageModelRules.h"

#include "KelvaneCore/extraction/Zahlenleser.h"
#include "KelvaneCore/services/SettingsKeys.h"

#include <unicode/datefmt.h>
#include <unicode/uchar.h>
#include <unicode/unistr.h>
#include <unicode/utf8.h>

#include <algorithm>
#include <cctype>
#include <charconv>
#include <memory>

namespace kelvane {

using K = SettingsKeys;

// Text that llmProviderFromRaw does not recognise ends at the local model too, so the caller gets
// a provider in either case.
LLMProvider LanguageModelRules::provider(const std::optional<std::string>& stored) {
    return llmProviderFromRaw(stored.value_or("")).value_or(LLMProvider::localMLX);
}

// mlxModelIsVision counts for localMLX alone; for a server provider the answer is false whatever
// its model can do.
bool LanguageModelRules::imagesUnavailable(LLMProvider provider, bool mlxModelIsVision) {
    if (provider == LLMProvider::appleIntelligence) return true;
    if (provider == LLMProvider::localMLX) return !mlxModelIsVision;
    return false;
}

// Decided by exclusion: a provider added to the enum counts as a server until it is named here.
bool LanguageModelRules::isServer(LLMProvider provider) {
    return provider != LLMProvider::appleIntelligence && provider != LLMProvider::localMLX;
}

// The switch has no default, so a compiler that warns about unhandled enum values points here when
// a provider is added.
std::optional<std::string_view> LanguageModelRules::modelKey(LLMProvider provider) {
    switch (provider) {
        case LLMProvider::localMLX: return K::mlxModelID;
        case LLMProvider::ollama: return K::ollamaModel;
        case LLMProvider::lmstudio: return K::lmstudioModel;
        case LLMProvider::openrouter: return K::openrouterModel;
        case LLMProvider::openai: return K::openaiModel;
        case LLMProvider::anthropic: return K::anthropicModel;
        case LLMProvider::appleIntelligence: break;
    }
    return std::nullopt;
}

std::optional<std::string_view> LanguageModelRules::serverURLKey(LLMProvider provider) {
    if (provider == LLMProvider::ollama) return K::ollamaURL;
    if (provider == LLMProvider::lmstudio) return K::lmstudioURL;
    return std::nullopt;
}

std::optional<std::string_view> LanguageModelRules::apiKeyKey(LLMProvider provider) {
    switch (provider) {
        case LLMProvider::lmstudio: return K::lmstudioAPIKey;
        case LLMProvider::openrouter: return K::openrouterAPIKey;
        case LLMProvider::openai: return K::openaiAPIKey;
        case LLMProvider::anthropic: return K::anthropicAPIKey;
        default: break;
    }
    return std::nullopt;
}

std::optional<std::string_view> LanguageModelRules::extraParamsKey(LLMProvider provider) {
    switch (provider) {
        case LLMProvider::ollama: return K::ollamaExtraParams;
        case LLMProvider::lmstudio: return K::lmstudioExtraParams;
        case LLMProvider::openrouter: return K::openrouterExtraParams;
        case LLMProvider::openai: return K::openaiExtraParams;
        case LLMProvider::anthropic: return K::anthropicExtraParams;
        default: break;
    }
    return std::nullopt;
}

// The position counts: adding, removing or moving a key can change the joined fingerprint although
// no setting has changed, so it would no longer match one made before.
const std::array<std::string_view, 21>& LanguageModelRules::fingerprintKeys() {
    static constexpr std::array<std::string_view, 21> keys{
        K::provider,
        K::ollamaURL,
        K::ollamaModel,
        K::lmstudioURL,
        K::lmstudioModel,
        K::lmstudioAPIKey,
        K::openrouterAPIKey,
        K::openrouterModel,
        K::openrouterProviderOnly,
        K::openrouterAllowFallbacks,
        K::ollamaExtraParams,
        K::lmstudioExtraParams,
        K::openrouterExtraParams,
        K::openaiAPIKey,
        K::openaiModel,
        K::openaiExtraParams,
        K::anthropicAPIKey,
        K::anthropicModel,
        K::anthropicExtraParams,
        K::mlxModelID,
        K::sendImageToLLM,
    };
    return keys;
}

std::string LanguageModelRules::joinFingerprint(const std::vector<std::string>& values) {
    std::string joined;
    for (std::size_t i = 0; i < values.size(); ++i) {
        // Empty values keep their place: "a", "" and "b" give "a||b", not "a|b".
        if (i > 0) joined += '|';
        joined += values[i];
    }
    return joined;
}

std::optional<std::int64_t> LanguageModelRules::contextWindowValue(std::string_view text) {
    // The unit the field is labelled with may follow the number: "4096 tokens" is 4096.
    auto trimmedEnd = [&] {
        while (!text.empty() && (text.back() == ' ' || text.back() == '\t')) text.remove_suffix(1);
    };
    trimmedEnd();
    // At most one unit is removed. "4096token" fails on "tokens", since its last six characters
    // are "6token", then matches "token" and leaves "4096".
    for (std::string_view unit : {"tokens", "token"}) {
        if (text.size() < unit.size()) continue;
        const std::string_view tail = text.substr(text.size() - unit.size());
        const bool same = std::equal(tail.begin(), tail.end(), unit.begin(),
                                     [](char a, char b) { return std::tolower(static_cast<unsigned char>(a)) == b; });
        // The unit must be the whole text or follow a space or a digit, so "4096tokens" loses its
        // unit while "4096 xtokens" keeps it.
        const bool apart = text.size() == unit.size() || text[text.size() - unit.size() - 1] == ' ' ||
                           std::isdigit(static_cast<unsigned char>(text[text.size() - unit.size() - 1]));
        if (same && apart) {
            text.remove_suffix(unit.size());
            trimmedEnd();
            break;
        }
    }
    // Read as every typed number is, so that "8k" or "1o00" is refused, not read as 8 or 100
    // (a window eight tokens wide is no one's meaning); only ASCII digits count, and a whole
    // number of at least 1.
    for (const char c : text)
        if (static_cast<unsigned char>(c) >= 0x80) return std::nullopt;
    // The result serves only as a check. A negative number has to stop here, because the digits
    // gathered below lose the sign: "-5" would become 5.
    const auto number = Zahlenleser::typedWhole(text, std::nullopt);
    if (!number || *number < 1) return std::nullopt;
    std::string digits;
    for (const char c : text)
        if (c >= '0' && c <= '9') digits.push_back(c);
    std::int64_t value = 0;
    // typedWhole turns a number too large for 64 bits into the largest one; from_chars reports an
    // error for its digits, so the field refuses it. Grouping is gone by now: "4 096" arrives as
    // "4096".
    const auto [end, error] = std::from_chars(digits.data(), digits.data() + digits.size(), value);
    if (error != std::errc() || end != digits.data() + digits.size() || value < 1) return std::nullopt;
    return value;
}

// A blank field is not unreadable: it simply sets no window of its own.
bool LanguageModelRules::contextWindowUnreadable(std::string_view text) {
    const bool blank = std::all_of(text.begin(), text.end(), [](char c) { return c == ' ' || c == '\t'; });
    return !blank && !contextWindowValue(text);
}

bool LanguageModelRules::modelMatches(std::string_view id, std::string_view query) {
    // Needed before the search: ICU's indexOf gives -1 for an empty text, which would hide every
    // model.
    if (query.empty()) return true;
    auto folded = [](std::string_view text) {
        icu::UnicodeString s =
            icu::UnicodeString::fromUTF8(icu::StringPiece(text.data(), static_cast<int32_t>(text.size())));
        // Folding can change the length ("ß" becomes "ss"), so the position found below is no
        // index into the original id and serves only as yes or no.
        s.foldCase(U_FOLD_CASE_DEFAULT);
        return s;
    };
    return folded(id).indexOf(folded(query)) >= 0;
}

std::string LanguageModelRules::mediumDateShortTime(Date date) {
    // The caller owns what the factory returns, and it may be null; the result is then an empty
    // text.
    std::unique_ptr<icu::DateFormat> format(
        icu::DateFormat::createDateTimeInstance(icu::DateFormat::kMedium, icu::DateFormat::kShort));
    if (!format) return {};
    const auto millis = std::chrono::duration_cast<std::chrono::milliseconds>(date.time_since_epoch()).count();
    icu::UnicodeString text;
    format->format(static_cast<UDate>(millis), text);
    std::string out;
    text.toUTF8String(out);
    return out;
}

}  // namespace kelvane
