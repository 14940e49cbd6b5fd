#include "Kelvane/localmodels/JSONGuard.h"

#include <algorithm>
#include <limits>

namespace kelvane {

void JSONStopGuard::record(int token) {
    generatedTokenIds.push_back(token);
    jsonIsOpen = hasUnclosedJSONObject(tokenizer.decode(generatedTokenIds, false));
}

// Braces and quotes are single bytes and never occur inside a multi-byte UTF-8
// sequence, so a byte scan sees the same structure as a scan over characters.
bool JSONStopGuard::hasUnclosedJSONObject(const std::string& text) {
    int depth = 0;
    bool sawBrace = false, inString = false, escaped = false;
    for (char c : text) {
        if (inString) {
            if (escaped)
                escaped = false;
            else if (c == '\\')
                escaped = true;
            else if (c == '"')
                inString = false;
            continue;
        }
        if (c == '"')
            inString = true;
        else if (c == '{') {
            ++depth;
            sawBrace = true;
        } else if (c == '}') {
            --depth;
        }
    }
    if (!sawBrace) return false;
    return depth > 0 || inString;
}

void JSONStopGuard::process(std::span<float> logits) {
    const bool suppress = jsonIsOpen && generatedTokenIds.size() < std::size_t(suppressionTokenLimit);
    if (gesperrteTokenIds.empty() && !suppress) return;
    constexpr float minusInfinity = -std::numeric_limits<float>::infinity();
    for (int id : gesperrteTokenIds)
        if (id >= 0 && std::size_t(id) < logits.size()) logits[std::size_t(id)] = minusInfinity;
    if (!suppress) return;
    if (!logits.empty()) {
        const int best = int(std::max_element(logits.begin(), logits.end()) - logits.begin());
        if (stopTokenIds.count(best)) ++interventions;
    }
    for (int id : stopTokenIds)
        if (id >= 0 && std::size_t(id) < logits.size()) logits[std::size_t(id)] = minusInfinity;
}

}  // namespace kelvane
