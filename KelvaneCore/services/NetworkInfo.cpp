/*
 * Picks one IPv4 address in a single pass over the system's list. The overload without parameters
 * fetches the data, and the other decides purely from what it is given.
 */
#include "KelvaneCore/services/NetworkInfo.h"

namespace kelvane {

bool NetworkInfo::isCandidateInterface(std::string_view name) {
    // The alias colon is part of the match, so another name that merely starts with "lo" is not
    // dropped here.
    if (name.empty() || name == "lo" || name.substr(0, 3) == "lo:") return false;
    for (std::string_view excluded : {"tun", "tap", "wg", "docker", "br-", "virbr", "veth"})
        if (name.substr(0, excluded.size()) == excluded) return false;
    return true;
}

std::optional<std::string> NetworkInfo::primaryIPv4Address(const std::vector<platform::InterfaceAddress>& addresses,
                                                           const std::optional<std::string>& defaultRouteInterface) {
    std::optional<std::string> result;
    for (const auto& entry : addresses) {
        if (entry.family != platform::InterfaceAddress::Family::ipv4) continue;
        if (!isCandidateInterface(entry.interface) || entry.address.empty()) continue;
        // With eth0 listed before wlan0 and wlan0 on the default route, eth0 is taken first and
        // then replaced; without a default route eth0 stays.
        if (!result || (defaultRouteInterface && entry.interface == *defaultRouteInterface)) result = entry.address;
    }
    return result;
}

std::optional<std::string> NetworkInfo::primaryIPv4Address() {
    auto addresses = platform::NetworkInterfaces::addresses();
    if (!addresses || addresses->empty()) return std::nullopt;
    return primaryIPv4Address(*addresses, platform::NetworkInterfaces::defaultRouteInterface());
}

}  // namespace kelvane
