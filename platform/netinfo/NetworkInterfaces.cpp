#include "platform/netinfo/NetworkInterfaces.h"

#include <arpa/inet.h>
#include <ifaddrs.h>
#include <net/route.h>
#include <netdb.h>
#include <netinet/in.h>
#include <sys/socket.h>

#include <cstdlib>
#include <fstream>
#include <limits>
#include <memory>
#include <sstream>

namespace kelvane::platform {
namespace {

struct IfaddrsDeleter {
    void operator()(ifaddrs* list) const { freeifaddrs(list); }
};

}  // namespace

std::optional<std::vector<InterfaceAddress>> NetworkInterfaces::addresses() {
    ifaddrs* raw = nullptr;
    if (getifaddrs(&raw) != 0) return std::nullopt;
    std::unique_ptr<ifaddrs, IfaddrsDeleter> list(raw);
    std::vector<InterfaceAddress> out;
    for (ifaddrs* entry = raw; entry; entry = entry->ifa_next) {
        if (!entry->ifa_addr || !entry->ifa_name) continue;
        InterfaceAddress item;
        item.interface = entry->ifa_name;
        int family = entry->ifa_addr->sa_family;
        socklen_t length = 0;
        if (family == AF_INET) {
            item.family = InterfaceAddress::Family::ipv4;
            length = sizeof(sockaddr_in);
        } else if (family == AF_INET6) {
            item.family = InterfaceAddress::Family::ipv6;
            length = sizeof(sockaddr_in6);
        }
        if (length > 0) {
            char host[NI_MAXHOST] = {0};
            if (getnameinfo(entry->ifa_addr, length, host, sizeof host, nullptr, 0, NI_NUMERICHOST) == 0)
                item.address = host;
        }
        out.push_back(std::move(item));
    }
    return out;
}

std::optional<std::string> NetworkInterfaces::parseDefaultRoute(std::string_view routeTable) {
    std::istringstream lines{std::string(routeTable)};
    std::string line;
    std::getline(lines, line);  // header
    std::optional<std::string> best;
    long bestMetric = std::numeric_limits<long>::max();
    while (std::getline(lines, line)) {
        std::istringstream fields(line);
        std::string name, destination, gateway, flags, refCount, use, metric, mask;
        if (!(fields >> name >> destination >> gateway >> flags >> refCount >> use >> metric >> mask)) continue;
        unsigned long flagBits = std::strtoul(flags.c_str(), nullptr, 16);
        if (destination != "00000000" || mask != "00000000" || !(flagBits & RTF_UP)) continue;
        long value = std::strtol(metric.c_str(), nullptr, 10);
        if (!best || value < bestMetric) {
            best = name;
            bestMetric = value;
        }
    }
    return best;
}

std::optional<std::string> NetworkInterfaces::defaultRouteInterface(const std::filesystem::path& routeTable) {
    std::ifstream in(routeTable);
    if (!in) return std::nullopt;
    std::stringstream text;
    text << in.rdbuf();
    return parseDefaultRoute(text.str());
}

}  // namespace kelvane::platform
