// The address under which this machine is reached on the local network: an IPv4
// address of a real network interface, preferring the one of the default route.
#pragma once

#include "platform/netinfo/NetworkInterfaces.h"

#include <optional>
#include <string>
#include <string_view>
#include <vector>

namespace kelvane {

struct NetworkInfo {
    //! From the system's interfaces and default route; nothing when no address qualifies.
    static std::optional<std::string> primaryIPv4Address();
    //! The rule itself: IPv4 entries of qualifying interfaces in list order; the first
    //! becomes the result, a later one replaces it only when its interface is the
    //! default-route interface (so that interface's last address wins). Whether an
    //! interface is up is not examined.
    static std::optional<std::string> primaryIPv4Address(const std::vector<platform::InterfaceAddress>& addresses,
                                                         const std::optional<std::string>& defaultRouteInterface);
    //! Never loopback, tunnels (tun, tap, wg) or virtual bridges (docker, br-, virbr, veth).
    static bool isCandidateInterface(std::string_view name);
};

}  // namespace kelvane
