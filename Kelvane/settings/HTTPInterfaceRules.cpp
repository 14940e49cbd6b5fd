#include "Kelvane/settings/HTTPInterfaceRules.h"

#include <algorithm>
#include <charconv>

namespace kelvane {

std::optional<std::int64_t> HTTPInterfaceRules::wholeNumber(std::string_view text) {
    if (text.empty()) return std::nullopt;
    // from_chars takes no plus sign; a typed one is still a whole number.
    if (text.front() == '+') {
        text.remove_prefix(1);
        if (text.empty() || text.front() == '-') return std::nullopt;
    }
    std::int64_t value = 0;
    const char* end = text.data() + text.size();
    auto [stop, error] = std::from_chars(text.data(), end, value);
    if (error != std::errc() || stop != end) return std::nullopt;
    return value;
}

std::int64_t HTTPInterfaceRules::clampedRetentionDays(std::int64_t days) {
    return std::clamp<std::int64_t>(days, 0, maximumRetentionDays);
}

std::int64_t HTTPInterfaceRules::clampedRetentionCount(std::int64_t count) {
    return std::clamp<std::int64_t>(count, minimumRetentionCount, maximumRetentionCount);
}

std::string HTTPInterfaceRules::questionPageAddress(std::int64_t port, bool allowNetworkAccess,
                                                    const std::optional<std::string>& networkAddress) {
    const std::string host =
        allowNetworkAccess && networkAddress && !networkAddress->empty() ? *networkAddress : "127.0.0.1";
    return "http://" + host + ":" + std::to_string(port) + "/web";
}

}  // namespace kelvane
