#include "Kelvane/localmodels/JSONGuard.h"

#include <algorithm>
#include <limits>

namespace kelvane {

// Braces, quotes and backslashes are single bytes that never occur inside a multi-byte UTF-8
// sequence nor change when a token is decoded alone, so the pieces one by one show the same
// structure as the whole answer decoded at once.
void JSONStopGuard::record(int token) {
    generatedTokenIds.push_back(token);
    scan.feed(tokenizer.decode({token}, false));
    jsonIsOpen = scan.open();
}

void JSONOpenScan::feed(std::string_view text) {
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
}

bool JSONStopGuard::hasUnclosedJSONObject(const std::string& text) {
    JSONOpenScan scan;
    scan.feed(text);
    return scan.open();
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
