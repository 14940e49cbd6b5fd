/*
 * Sorts socket addresses into classes and decides whether a policy admits them. A policy holds a
 * set of class bits, either listed by the caller or gathered from what a start host resolves to.
 * Even an admitted class is refused when the address leads to a port this process has registered
 * through an OwnPort object. Those ports sit in one process-wide list under a mutex, with an
 * atomic flag that spares the lock while the list is empty.
 */
#include "platform/http/AddressPolicy.h"

#include <arpa/inet.h>
#include <ifaddrs.h>
#include <netdb.h>
#include <netinet/in.h>

#include <algorithm>
#include <atomic>
#include <cstring>
#include <mutex>
#include <vector>

namespace kelvane::platform {
namespace {

// Takes the address in host byte order, so callers apply ntohl first.
AddressClass classifyV4(std::uint32_t a) {
    auto in = [a](std::uint32_t network, int prefix) {
        std::uint32_t mask = prefix == 0 ? 0 : ~std::uint32_t{0} << (32 - prefix);
        return (a & mask) == network;
    };
    if (in(0x00000000, 8)) return AddressClass::unspecified;
    if (in(0x7F000000, 8)) return AddressClass::loopback;
    if (in(0x0A000000, 8) || in(0xAC100000, 12) || in(0xC0A80000, 16) || in(0x64400000, 10))
        return AddressClass::privateNetwork;
    if (in(0xA9FE0000, 16)) return AddressClass::linkLocal;
    if (in(0xE0000000, 4)) return AddressClass::multicast;
    return AddressClass::publicAddress;
}

AddressClass classifyV6(const unsigned char* b) {
    static const unsigned char zero[16] = {};
    static const unsigned char mapped[12] = {0, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0xFF, 0xFF};
    if (std::memcmp(b, mapped, 12) == 0) {
        std::uint32_t v4 = (std::uint32_t{b[12]} << 24) | (std::uint32_t{b[13]} << 16) | (std::uint32_t{b[14]} << 8) |
                           std::uint32_t{b[15]};
        return classifyV4(v4);
    }
    if (std::memcmp(b, zero, 16) == 0) return AddressClass::unspecified;
    if (std::memcmp(b, zero, 15) == 0 && b[15] == 1) return AddressClass::loopback;
    if ((b[0] & 0xFE) == 0xFC) return AddressClass::privateNetwork;
    // Only the top two bits of the second byte belong to the /10 prefix, so fe80 to febf match and
    // fec0 does not.
    if (b[0] == 0xFE && (b[1] & 0xC0) == 0x80) return AddressClass::linkLocal;
    if (b[0] == 0xFF) return AddressClass::multicast;
    return AddressClass::publicAddress;
}

}  // namespace

std::optional<AddressClass> AddressPolicy::classify(const sockaddr* address, socklen_t length) {
    if (!address) return std::nullopt;
    if (address->sa_family == AF_INET && length >= static_cast<socklen_t>(sizeof(sockaddr_in))) {
        sockaddr_in v4;
        // Copied out rather than cast, since the caller's bytes need not be aligned for the larger
        // type.
        std::memcpy(&v4, address, sizeof v4);
        return classifyV4(ntohl(v4.sin_addr.s_addr));
    }
    if (address->sa_family == AF_INET6 && length >= static_cast<socklen_t>(sizeof(sockaddr_in6))) {
        sockaddr_in6 v6;
        std::memcpy(&v6, address, sizeof v6);
        return classifyV6(v6.sin6_addr.s6_addr);
    }
    return std::nullopt;
}

std::optional<AddressClass> AddressPolicy::classify(std::string_view numericAddress) {
    std::string text(numericAddress);
    in_addr v4{};
    if (::inet_pton(AF_INET, text.c_str(), &v4) == 1) return classifyV4(ntohl(v4.s_addr));
    in6_addr v6{};
    if (::inet_pton(AF_INET6, text.c_str(), &v6) == 1) return classifyV6(v6.s6_addr);
    return std::nullopt;
}

AddressPolicy AddressPolicy::allowing(std::initializer_list<AddressClass> classes) {
    AddressPolicy policy;
    for (AddressClass c : classes) policy.allowed_ |= bit(c);
    return policy;
}

AddressPolicy AddressPolicy::forStartHost(const std::string& host) {
    AddressPolicy policy;
    std::string name = host;
    // A URL writes an IPv6 host in brackets, which getaddrinfo does not accept: "[::1]" becomes
    // "::1".
    if (name.size() >= 2 && name.front() == '[' && name.back() == ']') name = name.substr(1, name.size() - 2);
    if (name.empty()) return policy;
    addrinfo hints{};
    hints.ai_family = AF_UNSPEC;
    hints.ai_socktype = SOCK_STREAM;
    addrinfo* found = nullptr;
    // Each address the name resolves to adds its class, so a host with a private and a public
    // address admits both. A failed lookup adds none.
    if (::getaddrinfo(name.c_str(), nullptr, &hints, &found) != 0) return policy;
    for (addrinfo* entry = found; entry; entry = entry->ai_next)
        if (auto c = classify(entry->ai_addr, entry->ai_addrlen)) policy.allowed_ |= bit(*c);
    ::freeaddrinfo(found);
    return policy;
}

bool AddressPolicy::allows(AddressClass addressClass) const {
    return (allowed_ & bit(addressClass)) != 0;
}

bool AddressPolicy::allows(const sockaddr* address, socklen_t length) const {
    auto c = classify(address, length);
    // An address that cannot be classified is refused.
    return c && allows(*c) && !OwnPort::reaches(address, length);
}

namespace {

std::mutex ownPortsMutex;
std::vector<std::uint16_t> ownPorts;  // one entry per holder
std::atomic<bool> anyOwnPort{false};

// The port and the address bytes (IPv4-mapped IPv6 as its IPv4 address).
struct Endpoint {
    std::uint16_t port = 0;
    std::vector<unsigned char> address;
};

std::optional<Endpoint> endpointOf(const sockaddr* address, socklen_t length) {
    if (!address) return std::nullopt;
    if (address->sa_family == AF_INET && length >= static_cast<socklen_t>(sizeof(sockaddr_in))) {
        sockaddr_in v4;
        std::memcpy(&v4, address, sizeof v4);
        const auto* bytes = reinterpret_cast<const unsigned char*>(&v4.sin_addr);
        return Endpoint{ntohs(v4.sin_port), {bytes, bytes + 4}};
    }
    if (address->sa_family == AF_INET6 && length >= static_cast<socklen_t>(sizeof(sockaddr_in6))) {
        sockaddr_in6 v6;
        std::memcpy(&v6, address, sizeof v6);
        const unsigned char* b = v6.sin6_addr.s6_addr;
        static const unsigned char mapped[12] = {0, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0xFF, 0xFF};
        if (std::memcmp(b, mapped, 12) == 0) return Endpoint{ntohs(v6.sin6_port), {b + 12, b + 16}};
        return Endpoint{ntohs(v6.sin6_port), {b, b + 16}};
    }
    return std::nullopt;
}

// Whether the address is one of this machine's interfaces' own.
bool isInterfaceAddress(const std::vector<unsigned char>& address) {
    ifaddrs* list = nullptr;
    if (::getifaddrs(&list) != 0) return true;  // unknown: taken as ours, so the port stays closed
    bool found = false;
    for (ifaddrs* entry = list; entry && !found; entry = entry->ifa_next) {
        // An interface may be listed without an address.
        if (!entry->ifa_addr) continue;
        socklen_t length = entry->ifa_addr->sa_family == AF_INET6 ? sizeof(sockaddr_in6) : sizeof(sockaddr_in);
        if (auto own = endpointOf(entry->ifa_addr, length)) found = own->address == address;
    }
    ::freeifaddrs(list);
    return found;
}

}  // namespace

OwnPort::OwnPort(std::uint16_t port) : port_(port) {
    std::lock_guard lock(ownPortsMutex);
    ownPorts.push_back(port);
    anyOwnPort = true;
}

OwnPort::~OwnPort() {
    std::lock_guard lock(ownPortsMutex);
    // Erases one entry only, so a port held by two objects stays listed until the second is gone.
    if (auto found = std::find(ownPorts.begin(), ownPorts.end(), port_); found != ownPorts.end()) ownPorts.erase(found);
    anyOwnPort = !ownPorts.empty();
}

bool OwnPort::reaches(const sockaddr* address, socklen_t length) {
    if (!anyOwnPort) return false;
    auto endpoint = endpointOf(address, length);
    if (!endpoint) return false;
    {
        std::lock_guard lock(ownPortsMutex);
        // The cheap port check comes first; the interface list is fetched only for a port that
        // matches.
        if (std::find(ownPorts.begin(), ownPorts.end(), endpoint->port) == ownPorts.end()) return false;
    }
    auto c = AddressPolicy::classify(address, length);
    if (c == AddressClass::loopback || c == AddressClass::unspecified) return true;
    return isInterfaceAddress(endpoint->address);
}

}  // namespace kelvane::platform
