/*
 * Walks the getifaddrs list once, keeping the first usable IPv4 address under a device-like name
 * and the first under any name, and chooses between them at the end.
 */
#include "platform/net/NetworkInfo.h"

#include <arpa/inet.h>
#include <ifaddrs.h>
#include <net/if.h>
#include <netinet/in.h>

#include <string_view>

namespace kelvane::platform::net {

std::optional<std::string> NetworkInfo::primaryIPv4Address() {
    ifaddrs* list = nullptr;
    if (::getifaddrs(&list) != 0) return std::nullopt;
    std::optional<std::string> named, other;
    for (ifaddrs* entry = list; entry; entry = entry->ifa_next) {
        // An entry may carry no address at all, so the null test comes first; the family test
        // makes the sockaddr_in cast below valid.
        if (!entry->ifa_addr || entry->ifa_addr->sa_family != AF_INET) continue;
        if ((entry->ifa_flags & IFF_UP) == 0 || (entry->ifa_flags & IFF_LOOPBACK) != 0) continue;
        char text[INET_ADDRSTRLEN] = {};
        auto* address = reinterpret_cast<sockaddr_in*>(entry->ifa_addr);
        if (!::inet_ntop(AF_INET, &address->sin_addr, text, sizeof text)) continue;
        std::string_view name = entry->ifa_name ? entry->ifa_name : "";
        bool device = name.starts_with("en") || name.starts_with("eth") || name.starts_with("wl");
        // Each slot fills once, so list order decides: docker0, eth0, wlan0 leaves eth0 in named
        // and docker0 in other.
        if (device && !named) named = text;
        if (!other) other = text;
    }
    ::freeifaddrs(list);
    return named ? named : other;
}

}  // namespace kelvane::platform::net
