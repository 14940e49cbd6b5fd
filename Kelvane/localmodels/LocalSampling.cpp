// Answer cap, sampling presets, blocked special tokens, the repetition detector and the
// image preparation of the local model client.
#include "Kelvane/localmodels/MLXClient.h"
#include "KelvaneCore/services/TextFolding.h"

#include <unicode/brkiter.h>
#include <unicode/utext.h>

#include <algorithm>
#include <charconv>
#include <cmath>
#include <regex>

#include <nlohmann/json.hpp>

namespace kelvane {

using platform::llm::GenerateParameters;

// Low temperature for extraction, with a top-p of 1.0 that cuts nothing off. It is also the base
// from which samplingVorgabe fills in keys a request leaves out.
const GenerateParameters MLXClient::jsonGenerateParameters = [] {
    GenerateParameters p;
    p.temperature = 0.1f;
    p.topP = 1.0f;
    p.topK = 0;
    p.minP = 0.0f;
    return p;
}();

// Names a tokenizer lacks are skipped by gesperrteSondertoken, so the list can span several model
// families. The array size must grow with the list; a size that is too large would add empty
// names.
const std::array<std::string_view, 27> MLXClient::sondertokenNamen = {
    "<audio|>",         "<|audio|>",          "<image|>",           "<|image|>",          "<video|>",
    "<|video|>",        "<audio_soft_token>", "<image_soft_token>", "<video_soft_token>", "<start_of_audio>",
    "<end_of_audio>",   "<start_of_image>",   "<end_of_image>",     "<start_of_video>",   "<end_of_video>",
    "<|vision_start|>", "<|vision_end|>",     "<|vision_pad|>",     "<|image_pad|>",      "<|video_pad|>",
    "<|audio_pad|>",    "<|audio_start|>",    "<|audio_end|>",      "<|image_start|>",    "<|image_end|>",
    "<|box_start|>",    "<|box_end|>"};

// Gives the byte offsets between user-perceived characters, from 0 to the text's size, so n
// characters yield n + 1 entries. "né" with a two-byte é gives 0, 1, 3; empty text gives just 0.
std::vector<std::size_t> graphemeBoundaries(std::string_view utf8) {
    std::vector<std::size_t> boundaries{0};
    if (utf8.empty()) return boundaries;
    UErrorCode status = U_ZERO_ERROR;
    UText* text = utext_openUTF8(nullptr, utf8.data(), std::int64_t(utf8.size()), &status);
    std::unique_ptr<icu::BreakIterator> breaks(
        icu::BreakIterator::createCharacterInstance(icu::Locale::getRoot(), status));
    if (U_FAILURE(status) || !breaks) {
        if (text) utext_close(text);
        // Without a break iterator each byte counts as a character, so callers still get a
        // complete list.
        for (std::size_t i = 1; i <= utf8.size(); ++i) boundaries.push_back(i);
        return boundaries;
    }
    breaks->setText(text, status);
    for (std::int32_t at = breaks->next(); at != icu::BreakIterator::DONE; at = breaks->next())
        boundaries.push_back(std::size_t(at));
    // The iterator reads through this UText, so it is closed only after the loop.
    utext_close(text);
    if (boundaries.back() != utf8.size()) boundaries.push_back(utf8.size());
    return boundaries;
}

// With a window of 8192 and a prompt of 7000 the room is 1064; an unset wish means 4096, so the
// cap is 1064. A prompt of 8000 leaves 64, which is raised to 1024, as is a wish of 500. The
// 64-bit arithmetic keeps the subtraction from overflowing.
int MLXClient::antwortObergrenze(int promptTokens, int window, std::int64_t mlxMaxAnswerTokens) {
    const std::int64_t room = std::int64_t(window) - promptTokens - 128;
    const std::int64_t floored = room > 1024 ? room : 1024;
    const std::int64_t wish = mlxMaxAnswerTokens >= 1 ? std::max<std::int64_t>(mlxMaxAnswerTokens, 1024) : 4096;
    return int(std::min<std::int64_t>({wish, floored, std::int64_t(INT32_MAX)}));
}

int MLXClient::antwortObergrenze(int promptTokens, const AppSettings& settings, std::optional<int> modelWindow) const {
    const int window = d_.contextWindow ? d_.contextWindow(settings, modelWindow) : modelWindow.value_or(8192);
    return antwortObergrenze(promptTokens, window, d_.settings.integerValue("mlxMaxAnswerTokens"));
}

std::string MLXClient::shortNumber(float value) {
    char buffer[32];
    // Writes the shortest text that reads back as the same float: 0.1f gives "0.1", not
    // "0.100000001".
    auto [end, error] = std::to_chars(buffer, buffer + sizeof buffer, value);
    std::string text = error == std::errc() ? std::string(buffer, end) : std::to_string(value);
    // A whole number such as 1 becomes "1.0". The "n" leaves "inf" and "nan" alone, the "e" leaves
    // exponents alone.
    if (text.find_first_of(".eEn") == std::string::npos) text += ".0";
    return text;
}

// A temperature in the request wins over the wording of the prompt, so the search for "json"
// happens only without one. The second part of the result explains the choice in words.
MLXClient::SamplingWahl MLXClient::samplingFreierPrompt(const std::string& text, std::optional<double> temperatur) {
    GenerateParameters p = jsonGenerateParameters;
    if (temperatur) {
        // Limits the request to 0 to 2: -1 becomes 0 and 3.5 becomes 2.
        const float c = *temperatur <= 0 ? 0.0f : (*temperatur > 2.0 ? 2.0f : float(*temperatur));
        p.temperature = c;
        // Compared as floats, so a request of exactly 0.2 is not below the limit and gets top-p
        // 0.95 and top-k 64.
        if (c < 0.2f) {
            p.topP = 1.0f;
            p.topK = 0;
            return {p, "temperature " + shortNumber(c) + " from the request"};
        }
        p.topP = 0.95f;
        p.topK = 64;
        return {p, "temperature " + shortNumber(c) + " from the request, top-p 0.95, top-k 64"};
    }
    std::string lower = text;
    lower = textFolding::asciiLowercased(lower);
    if (lower.find("json") != std::string::npos)
        return {jsonGenerateParameters, "the prompt names JSON → extraction setting 0.1"};
    p.temperature = 1.0f;
    p.topP = 0.95f;
    p.topK = 64;
    return {p, "free prompt → the model's recommendation 1.0 / 0.95 / 64"};
}

std::set<int> MLXClient::gesperrteSondertoken(const platform::llm::Tokenizer& tokenizer) {
    std::set<int> blocked;
    const auto unknown = tokenizer.unknownTokenId();
    for (auto name : sondertokenNamen) {
        const std::string text(name);
        auto id = tokenizer.tokenToId(text);
        if (!id) continue;
        // Some tokenizers answer an unfamiliar name with their unknown token; blocking that id
        // would hit unrelated text.
        if (unknown && *id == *unknown) continue;
        // Only an id that decodes back to exactly this name is blocked, so a token standing for
        // other text stays usable.
        if (tokenizer.decode({*id}, false) == text) blocked.insert(*id);
    }
    return blocked;
}

// Looks for a block of 12 to 100 characters that fills the end of the text three times in a row,
// within the last 330 characters. Fewer than 36 characters can't hold three blocks of 12.
std::optional<MLXClient::Repetition> MLXClient::wiederholungErkannt(const std::string& text) {
    auto bounds = graphemeBoundaries(text);
    const std::size_t total = bounds.size() - 1;
    const std::size_t first = total > 330 ? total - 330 : 0;
    const std::size_t n = total - first;
    if (n < 36) return std::nullopt;
    auto character = [&](std::size_t i) {
        const std::size_t a = bounds[first + i], b = bounds[first + i + 1];
        return std::string_view(text).substr(a, b - a);
    };
    // A third of the characters at most, so the comparison below, which reaches back 3 * p
    // characters, stays inside the range.
    const std::size_t maxPeriod = std::min<std::size_t>(n / 3, 100);
    for (std::size_t p = 12; p <= maxPeriod; ++p) {
        bool repeats = true;
        // Matching the last 2 * p characters with those p earlier proves three equal blocks.
        // "abcd" nine times is reported with period 12, the smallest one tried, and "abcdabcdabcd"
        // as the repeated text.
        for (std::size_t i = 0; i < 2 * p && repeats; ++i) repeats = character(n - 1 - i) == character(n - 1 - i - p);
        if (repeats) {
            const std::size_t from = bounds[first + n - p];
            return Repetition{int(p), text.substr(from)};
        }
    }
    return std::nullopt;
}

platform::llm::ProcessingSettings MLXClient::bildAufbereitung(std::int64_t mlxImageResize) {
    platform::llm::ProcessingSettings settings;
    // Values below 1 leave the default resize in place; larger ones are capped before they are
    // narrowed to int.
    if (mlxImageResize >= 1) settings.resize = int(std::min<std::int64_t>(mlxImageResize, 16384));
    return settings;
}

int MLXClient::watchdogSeconds(std::int64_t stored) {
    // A stored 0 counts as unset and means 300 seconds; 10 or a negative value is raised to 30.
    const std::int64_t t = stored == 0 ? 300 : stored;
    return int(std::clamp<std::int64_t>(t, 30, INT32_MAX / 4));
}

// Strips markers by shape, not by the names in sondertokenNamen, so "<|im_end|>" goes too, while a
// marker with digits or capitals stays.
std::string MLXClient::cleaned(const std::string& text) {
    static const std::regex markup(
        R"(<\|[a-z_]+\|>|<(?:audio|image|video)\|>|<(?:start|end)_of_(?:audio|image|video)>|<[a-z]+_soft_token>)");
    return std::regex_replace(text, markup, "");
}

// The preset travels in the request's sampling field as a small JSON object.
void MLXClient::bindSampling(RequestContext& context, const GenerateParameters& p,
                             const std::vector<std::string>& stop) {
    // The keys must match those samplingVorgabe and stopTexts look up. Unset optional values are
    // left out, so they come back unset.
    nlohmann::json j{{"temperature", p.temperature}, {"topP", p.topP}, {"topK", p.topK}, {"minP", p.minP}};
    if (!stop.empty()) j["stop"] = stop;
    if (p.maxTokens) j["maxTokens"] = *p.maxTokens;
    if (p.seed) j["seed"] = *p.seed;
    if (p.repetitionPenalty) j["repetitionPenalty"] = *p.repetitionPenalty;
    if (p.presencePenalty) j["presencePenalty"] = *p.presencePenalty;
    if (p.frequencyPenalty) j["frequencyPenalty"] = *p.frequencyPenalty;
    context.samplingPreset = j.dump();
}

std::optional<GenerateParameters> MLXClient::samplingVorgabe(const RequestContext& context) {
    if (!context.samplingPreset) return std::nullopt;
    // Parsing with exceptions off turns malformed text into a discarded value, which fails the
    // object test below.
    auto j = nlohmann::json::parse(*context.samplingPreset, nullptr, false);
    if (!j.is_object()) return std::nullopt;
    // A key that is missing or not a number keeps this preset's value: {"temperature": 0.7} gives
    // 0.7 with top-p 1.0 and top-k 0.
    GenerateParameters p = jsonGenerateParameters;
    auto number = [&](const char* key, auto& target) {
        auto it = j.find(key);
        if (it != j.end() && it->is_number()) target = it->get<std::decay_t<decltype(target)>>();
    };
    number("temperature", p.temperature);
    number("topP", p.topP);
    number("topK", p.topK);
    number("minP", p.minP);
    auto optionalNumber = [&](const char* key, auto& target) {
        auto it = j.find(key);
        // The target is an optional, so the number is read as the type it holds.
        if (it != j.end() && it->is_number()) target = it->get<typename std::decay_t<decltype(target)>::value_type>();
    };
    optionalNumber("maxTokens", p.maxTokens);
    optionalNumber("seed", p.seed);
    optionalNumber("repetitionPenalty", p.repetitionPenalty);
    optionalNumber("presencePenalty", p.presencePenalty);
    optionalNumber("frequencyPenalty", p.frequencyPenalty);
    return p;
}

std::vector<std::string> MLXClient::stopTexts(const RequestContext& context) {
    std::vector<std::string> texts;
    if (!context.samplingPreset) return texts;
    auto j = nlohmann::json::parse(*context.samplingPreset, nullptr, false);
    // For anything but an object the end iterator stands in, so the next test covers that case and
    // a missing key together.
    auto stop = j.is_object() ? j.find("stop") : j.end();
    if (stop == j.end() || !stop->is_array()) return texts;
    // Entries that aren't strings are skipped, and so are empty ones, since an empty stop text
    // would match at any position.
    for (const auto& text : *stop)
        if (text.is_string() && !text.get<std::string>().empty()) texts.push_back(text.get<std::string>());
    return texts;
}

}  // namespace kelvane
