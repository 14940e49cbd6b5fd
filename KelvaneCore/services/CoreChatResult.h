// What one model call returns.
#pragma once

#include <optional>
#include <string>

namespace kelvane {

// Carries a model call's text with details that may be absent: an empty optional differs from
// zero, and equality compares timings and cost too.
struct CoreChatResult {
    std::string text;
    std::optional<std::string> provider;
    std::optional<std::string> model;
    std::optional<int> tokensIn;
    std::optional<int> tokensOut;
    std::optional<std::string> stopReason;
    std::optional<int> firstTokenMs;
    std::optional<int> queueMs;
    std::optional<double> costUSD;

    bool operator==(const CoreChatResult&) const = default;
};

}  // namespace kelvane
