/*
 * Chooses the languages for text recognition. The supported lists are asked of the platform once
 * per recognition level and kept for the life of the process; `sprachen` maps the user's preferred
 * languages onto such a list, and `richteEin` writes the result into a request. The defaults are
 * built from the accurate level's list, so they are filtered again for the level a request uses.
 */
#include "KelvaneCore/extraction/Lesesprachen.h"
#include "KelvaneCore/services/TextFolding.h"

#include "platform/ocr/PreferredLanguages.h"

#include <algorithm>
#include <exception>

namespace kelvane {

namespace {

// Empty pieces are skipped: "zh--TW" gives "zh" and "TW", and an empty identifier gives no piece
// at all, which callers must test before using the first one.
std::vector<std::string> pieces(const std::string& identifier) {
    std::vector<std::string> out;
    std::size_t start = 0;
    while (start <= identifier.size()) {
        std::size_t end = identifier.find('-', start);
        if (end == std::string::npos) end = identifier.size();
        if (end > start) out.push_back(identifier.substr(start, end - start));
        start = end + 1;
    }
    return out;
}

std::string lowered(std::string text) {
    text = textFolding::asciiLowercased(text);
    return text;
}

std::string uppered(std::string text) {
    for (char& c : text) c = static_cast<char>(c >= 'a' && c <= 'z' ? c - 'a' + 'A' : c);
    return text;
}

std::string base(const std::string& identifier) {
    auto parts = pieces(identifier);
    return parts.empty() ? "" : lowered(parts.front());
}

bool contains(const std::vector<std::string>& list, const std::string& value) {
    return std::find(list.begin(), list.end(), value) != list.end();
}

}  // namespace

const std::vector<std::string>& Lesesprachen::fallback() {
    static const std::vector<std::string> list = {"en-US", "fr-FR", "it-IT", "de-DE", "es-ES", "pt-BR"};
    return list;
}

// An exception and an empty answer are treated alike and lead to the fixed list, so the result is
// never empty.
std::vector<std::string> Lesesprachen::gefragt(platform::RecognitionLevel level) {
    std::vector<std::string> languages;
    try {
        languages = platform::TextRecognizer::supportedRecognitionLanguages(level);
    } catch (const std::exception&) {
        languages.clear();
    }
    if (languages.empty()) return fallback();
    return languages;
}

const std::vector<std::string>& Lesesprachen::unterstuetztGenau() {
    // Asked at the first call and then kept, including a fallback taken at that moment; later
    // changes on the platform are not noticed.
    static const std::vector<std::string> list = gefragt(platform::RecognitionLevel::accurate);
    return list;
}

const std::vector<std::string>& Lesesprachen::unterstuetztSchnell() {
    static const std::vector<std::string> list = gefragt(platform::RecognitionLevel::fast);
    return list;
}

const std::vector<std::string>& Lesesprachen::unterstuetzt(bool schnell) {
    return schnell ? unterstuetztSchnell() : unterstuetztGenau();
}

std::vector<std::string> Lesesprachen::vorgabe() {
    return sprachen(platform::PreferredLanguages::current(), unterstuetztGenau());
}

// The user's order comes first, then German and English where supported, without repeats. With
// "fr-CH" preferred and the fallback list as supported, the result is "fr-FR", "de-DE", "en-US".
// If nothing matches, the first supported language stands in, and an empty supported list gives an
// empty result.
std::vector<std::string> Lesesprachen::sprachen(const std::vector<std::string>& bevorzugt,
                                                const std::vector<std::string>& unterstuetzt) {
    std::vector<std::string> result;
    auto add = [&](const std::string& language) {
        if (!contains(result, language)) result.push_back(language);
    };
    for (const std::string& preferred : bevorzugt) {
        auto parts = pieces(preferred);
        if (parts.empty()) continue;
        const std::string wanted = lowered(parts.front());
        // Chinese is settled by script, because comparing the base "zh" alone could pick the wrong
        // one. A script piece outranks the region: "zh-Hans-HK" gives "zh-Hans", "zh-HK" gives
        // "zh-Hant", and a bare "zh" gives "zh-Hans".
        if (wanted == "zh") {
            std::string candidate;
            if (contains(parts, "Hant")) {
                candidate = "zh-Hant";
            } else if (contains(parts, "Hans")) {
                candidate = "zh-Hans";
            } else if (std::any_of(parts.begin(), parts.end(), [](const std::string& piece) {
                           std::string region = uppered(piece);
                           return region == "TW" || region == "HK" || region == "MO";
                       })) {
                candidate = "zh-Hant";
            } else {
                candidate = "zh-Hans";
            }
            if (contains(unterstuetzt, candidate)) add(candidate);
            continue;
        }
        // "no" also accepts entries listed under "nb". Which of the two wins depends on the order
        // of the supported list, not on the order here.
        std::vector<std::string> bases =
            wanted == "no" ? std::vector<std::string>{"nb", "no"} : std::vector<std::string>{wanted};
        for (const std::string& supported : unterstuetzt) {
            if (contains(bases, base(supported))) {
                add(supported);
                // One match per preferred language: the region is ignored and the first supported
                // entry with the same base is taken.
                break;
            }
        }
    }
    for (const char* always : {"de-DE", "en-US"})
        if (contains(unterstuetzt, always)) add(always);
    if (!result.empty()) return result;
    if (unterstuetzt.empty()) return {};
    return {unterstuetzt.front()};
}

void Lesesprachen::richteEin(platform::TextRecognitionRequest& request, const std::vector<std::string>& languages,
                             bool fast) {
    request.recognitionLevel = fast ? platform::RecognitionLevel::fast : platform::RecognitionLevel::accurate;
    const std::vector<std::string>& supported = unterstuetzt(fast);
    const std::vector<std::string> defaults = vorgabe();
    // A list equal to the defaults counts as no choice of its own, so passing the defaults
    // explicitly does not switch language detection off.
    const bool isDefault = languages.empty() || languages == defaults;
    const std::vector<std::string>& chosen = isDefault ? defaults : languages;

    std::vector<std::string> kept;
    // Needed for the defaults too, since they come from the accurate level and the fast one may
    // support fewer languages.
    for (const std::string& language : chosen)
        if (contains(supported, language)) kept.push_back(language);
    if (kept.empty() && !supported.empty()) kept.push_back(supported.front());

    request.recognitionLanguages = kept;
    request.usesLanguageCorrection = !fast;
    // Detection runs only at the accurate level and without a choice by the caller; an explicit
    // list is used as given, less its unsupported languages.
    request.automaticallyDetectsLanguage = !fast && isDefault;
}

}  // namespace kelvane
