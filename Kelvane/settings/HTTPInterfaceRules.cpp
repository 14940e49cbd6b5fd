/*
 * Turns raw input of the HTTP interface settings into usable values: typed text into numbers,
 * retention limits into their bounds, and port and network choice into the page's address. The
 * functions keep no state.
 */
#include "Kelvane/settings/HTTPInterfaceRules.h"

#include <algorithm>

namespace kelvane {

std::optional<std::int64_t> HTTPInterfaceRules::wholeNumber(std::string_view text,
                                                            const std::optional<std::string>& gebiet) {
    return Zahlenleser::typedWhole(text, gebiet);
}

std::int64_t HTTPInterfaceRules::clampedRetentionDays(std::int64_t days) {
    return std::clamp<std::int64_t>(days, 0, maximumRetentionDays);
}

// Unlike the age limit, the count has no 0 for "no limit": 0 becomes 100.
std::int64_t HTTPInterfaceRules::clampedRetentionCount(std::int64_t count) {
    return std::clamp<std::int64_t>(count, minimumRetentionCount, maximumRetentionCount);
}

std::string HTTPInterfaceRules::questionPageAddress(std::int64_t port, bool allowNetworkAccess,
                                                    const std::optional<std::string>& networkAddress) {
    // An empty address counts as none found, so the result has a host either way.
    const std::string host =
        allowNetworkAccess && networkAddress && !networkAddress->empty() ? *networkAddress : "127.0.0.1";
    return "http://" + host + ":" + std::to_string(port) + "/web";
}

}  // namespace kelvane
