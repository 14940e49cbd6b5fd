/*
 * Lists interface addresses through getifaddrs and picks the default route out of a route table's
 * text. A process-wide netlink watcher counts address announcements, and that count serves as the
 * version of the cached address list: while it is unchanged, callers share one immutable snapshot.
 * Without a working watcher there is no count, so the list is read on each call. The route
 * functions use neither the watcher nor the cache and parse their input anew each time.
 */
#include "platform/netinfo/NetworkInterfaces.h"

#include <arpa/inet.h>
#include <ifaddrs.h>
#include <linux/netlink.h>
#include <linux/rtnetlink.h>
#include <net/route.h>
#include <netdb.h>
#include <netinet/in.h>
#include <sys/socket.h>
#include <unistd.h>

#include <atomic>
#include <cerrno>
#include <cstdlib>
#include <fstream>
#include <limits>
#include <memory>
#include <mutex>
#include <sstream>
#include <thread>

namespace kelvane::platform {
namespace {

struct IfaddrsDeleter {
    void operator()(ifaddrs* list) const { freeifaddrs(list); }
};

// A netlink socket subscribed to the kernel's address announcements, read on a thread of its
// own: each announcement (or a lost one, ENOBUFS) counts as a change.
class AddressWatch {
public:
    static AddressWatch& shared() {
        static auto* instance = new AddressWatch;  // its thread runs until the process ends
        return *instance;
    }
    // Empty rather than zero when nothing is being watched, so a caller can tell "no change" from
    // "cannot know".
    std::optional<std::uint64_t> changes() const {
        if (!watching_) return std::nullopt;
        return changes_.load();
    }

private:
    AddressWatch() {
        fd_ = ::socket(AF_NETLINK, SOCK_RAW | SOCK_CLOEXEC, NETLINK_ROUTE);
        if (fd_ < 0) return;
        sockaddr_nl local{};
        local.nl_family = AF_NETLINK;
        local.nl_groups = RTMGRP_IPV4_IFADDR | RTMGRP_IPV6_IFADDR;
        if (::bind(fd_, reinterpret_cast<sockaddr*>(&local), sizeof local) != 0) {
            ::close(fd_);
            return;
        }
        // Subscribed before the first read, so no change after it goes unseen.
        watching_ = true;
        // The flag is set before the thread starts because run() may clear it at once, and a later
        // store would undo that. Detaching is possible because the instance is never deleted, so
        // the captured pointer stays valid.
        std::thread([this] { run(); }).detach();
    }
    void run() {
        char buffer[8192];
        for (;;) {
            // The messages are received only to be counted; their content is not parsed, so one
            // cut off at the buffer's size still counts.
            const ssize_t n = ::recv(fd_, buffer, sizeof buffer, 0);
            if (n < 0 && errno == EINTR) continue;
            ++changes_;
            if (n < 0 && errno != ENOBUFS) {
                watching_ = false;  // no more announcements: every read may differ
                return;
            }
        }
    }
    int fd_ = -1;
    std::atomic<bool> watching_{false};
    std::atomic<std::uint64_t> changes_{0};
};

}  // namespace

std::optional<std::uint64_t> NetworkInterfaces::addressChanges() {
    return AddressWatch::shared().changes();
}

std::shared_ptr<const std::vector<InterfaceAddress>> NetworkInterfaces::currentAddresses() {
    struct Kept {
        std::mutex mutex;
        std::shared_ptr<const std::vector<InterfaceAddress>> addresses;
        std::optional<std::uint64_t> at;
    };
    static auto* kept = new Kept;  // asked from server threads until the process ends
    // Counted before the read: a change during it leaves the count ahead, and the next call reads.
    const auto changes = addressChanges();
    {
        std::lock_guard lock(kept->mutex);
        // If the count was 4 before a read and a change during it made it 5, the list is stored
        // under 4 and the next call, seeing 5, reads again.
        if (kept->addresses && changes && kept->at == changes) return kept->addresses;
    }
    // Runs without the lock, so two threads may read at once and the last to store wins. Should
    // that one carry the older count, the only cost is another read. A failed read leaves the kept
    // list untouched.
    auto read = addresses();
    if (!read) return nullptr;
    auto fresh = std::make_shared<const std::vector<InterfaceAddress>>(std::move(*read));
    std::lock_guard lock(kept->mutex);
    kept->addresses = fresh;
    kept->at = changes;
    return fresh;
}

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
        // Other families, such as the link-layer entries Linux lists, keep length 0 and are still
        // returned, with family other and an empty address.
        if (length > 0) {
            char host[NI_MAXHOST] = {0};
            // NI_NUMERICHOST formats the address without a name lookup, so no DNS traffic or delay
            // arises here.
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
        // Columns are taken by position, and a line with fewer than eight fields is skipped.
        if (!(fields >> name >> destination >> gateway >> flags >> refCount >> use >> metric >> mask)) continue;
        unsigned long flagBits = std::strtoul(flags.c_str(), nullptr, 16);
        // A zero destination with a zero mask matches every address, which is what makes a route
        // the default. Flags are hexadecimal bits: 0003 is up plus gateway and passes, 0002 is not
        // up and is skipped.
        if (destination != "00000000" || mask != "00000000" || !(flagBits & RTF_UP)) continue;
        long value = std::strtol(metric.c_str(), nullptr, 10);
        // The strict comparison keeps the earlier route on a tie: eth0 at 100, wlan0 at 600, eth1
        // at 100 gives eth0. Testing best first lets a route with the largest possible metric
        // count too.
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
