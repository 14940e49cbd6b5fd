// The HTTP interface page's rules that need no widgets: whole numbers typed into its fields,
// the request-log retention bounds and the question page's address.
#pragma once

#include "KelvaneCore/extraction/Zahlenleser.h"

#include <cstdint>
#include <optional>
#include <string>
#include <string_view>

namespace kelvane {

struct HTTPInterfaceRules {
    static constexpr std::int64_t defaultPort = 8787;
    static constexpr std::int64_t defaultRetentionDays = 30;
    static constexpr std::int64_t defaultRetentionCount = 5000;
    static constexpr std::int64_t maximumRetentionDays = 365;
    static constexpr std::int64_t minimumRetentionCount = 100;
    static constexpr std::int64_t maximumRetentionCount = 100'000;

    //! A whole number as the project reads every typed number (Zahlenleser::typedWhole):
    //! "12abc" or "1.5" is none, a number too large for 64 bits the largest one.
    static std::optional<std::int64_t> wholeNumber(
        std::string_view text, const std::optional<std::string>& gebiet = Zahlenleser::currentRegion());
    //! 0 (no age limit) to 365 days.
    static std::int64_t clampedRetentionDays(std::int64_t days);
    //! 100 to 100,000 requests per store.
    static std::int64_t clampedRetentionCount(std::int64_t count);
    //! "http://" + host + ":" + port + "/web"; the host is the network address only while
    //! network access is on and one was found, else loopback.
    static std::string questionPageAddress(std::int64_t port, bool allowNetworkAccess,
                                           const std::optional<std::string>& networkAddress);
};

}  // namespace kelvane
