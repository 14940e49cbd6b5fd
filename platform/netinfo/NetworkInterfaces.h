// What the system says about its network interfaces: their addresses (getifaddrs, kept
// until the kernel announces a change) and the interface of the default route
// (/proc/net/route).
#pragma once

#include <cstdint>
#include <filesystem>
#include <memory>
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
    //! The same, read again only once the kernel announced an address added or removed since
    //! the last read (on every call where it announces none); nothing when the call fails.
    //! Thread-safe.
    static std::shared_ptr<const std::vector<InterfaceAddress>> currentAddresses();
    //! The address changes the kernel announced since the first call, which subscribes to
    //! them; nothing when it takes no subscription.
    static std::optional<std::uint64_t> addressChanges();
    //! The interface of the default IPv4 route with the lowest metric, read from a file in
    //! the format of /proc/net/route; nothing without one.
    static std::optional<std::string> defaultRouteInterface(
        const std::filesystem::path& routeTable = "/proc/net/route");
    //! The same, from the table's text.
    static std::optional<std::string> parseDefaultRoute(std::string_view routeTable);
};

}  // namespace kelvane::platform
