// What the system says about its network interfaces: their addresses (getifaddrs) and
// the interface of the default route (/proc/net/route).
#pragma once

#include <filesystem>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

namespace kelvane::platform {

struct InterfaceAddress {
    enum class Family { ipv4, ipv6, other };
    std::string interface;
    Family family = Family::other;
    //! Numeric host text ("192.168.1.20"); empty when it could not be formatted.
    std::string address;
    bool operator==(const InterfaceAddress&) const = default;
};

struct NetworkInterfaces {
    //! Every interface address in the system's order; nothing when the system call fails.
    static std::optional<std::vector<InterfaceAddress>> addresses();
    //! The interface of the default IPv4 route with the lowest metric, read from a file in
    //! the format of /proc/net/route; nothing without one.
    static std::optional<std::string> defaultRouteInterface(
        const std::filesystem::path& routeTable = "/proc/net/route");
    //! The same, from the table's text.
    static std::optional<std::string> parseDefaultRoute(std::string_view routeTable);
};

}  // namespace kelvane::platform
