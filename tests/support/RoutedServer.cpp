/*
 * Serves canned HTTP replies from one background thread, which the constructor starts once the
 * socket listens and the destructor joins. The thread polls for a connection, reads the request
 * head, records it, looks up the reply by target and sends it. Tests add routes and read the
 * records from their own threads, so mutex_ guards those, while the stop flag and the endless
 * reply's progress are atomics.
 */
#include "tests/support/RoutedServer.h"

#include <arpa/inet.h>
#include <ifaddrs.h>
#include <net/if.h>
#include <netinet/in.h>
#include <poll.h>
#include <sys/socket.h>
#include <unistd.h>

#include <chrono>
#include <cstring>
#include <stdexcept>

namespace kelvane::testing {

RoutedServer::RoutedServer(const std::string& address) : address_(address) {
    sockaddr_storage storage{};
    socklen_t length = 0;
    // A colon occurs in every numeric IPv6 address and in no dotted IPv4 one. The port stays 0
    // from the zeroed storage, so the kernel picks it.
    int family = address.find(':') == std::string::npos ? AF_INET : AF_INET6;
    if (family == AF_INET) {
        auto* v4 = reinterpret_cast<sockaddr_in*>(&storage);
        v4->sin_family = AF_INET;
        if (::inet_pton(AF_INET, address.c_str(), &v4->sin_addr) != 1) throw std::runtime_error("address");
        length = sizeof(sockaddr_in);
    } else {
        auto* v6 = reinterpret_cast<sockaddr_in6*>(&storage);
        v6->sin6_family = AF_INET6;
        if (::inet_pton(AF_INET6, address.c_str(), &v6->sin6_addr) != 1) throw std::runtime_error("address");
        length = sizeof(sockaddr_in6);
    }
    listener_ = ::socket(family, SOCK_STREAM | SOCK_CLOEXEC, 0);
    if (listener_ < 0) throw std::runtime_error("socket");
    if (::bind(listener_, reinterpret_cast<sockaddr*>(&storage), length) != 0 || ::listen(listener_, 16) != 0) {
        ::close(listener_);
        throw std::runtime_error("bind/listen");
    }
    ::getsockname(listener_, reinterpret_cast<sockaddr*>(&storage), &length);
    port_ = family == AF_INET ? ntohs(reinterpret_cast<sockaddr_in*>(&storage)->sin_port)
                              : ntohs(reinterpret_cast<sockaddr_in6*>(&storage)->sin6_port);
    // Last, because the thread uses listener_ at once.
    thread_ = std::thread([this] { serve(); });
}

RoutedServer::~RoutedServer() {
    // The thread sees the flag at its next check, and the listener is closed only after the join,
    // so it is never polled once closed.
    stopping_ = true;
    thread_.join();
    ::close(listener_);
}

void RoutedServer::route(const std::string& target, Reply reply) {
    // May be called while the server runs; a second reply for the same target replaces the first.
    std::lock_guard lock(mutex_);
    routes_[target] = std::move(reply);
}

void RoutedServer::redirect(const std::string& target, const std::string& location) {
    Reply reply;
    reply.status = 302;
    reply.headers = {{"Location", location}};
    route(target, std::move(reply));
}

std::string RoutedServer::origin() const {
    bool v6 = address_.find(':') != std::string::npos;
    return "http://" + (v6 ? "[" + address_ + "]" : address_) + ":" + std::to_string(port_);
}

bool RoutedServer::waitForEndlessStop() const {
    for (int i = 0; i < 3000 && !endlessStopped_; ++i) std::this_thread::sleep_for(std::chrono::milliseconds(10));
    return endlessStopped_;
}

std::vector<std::string> RoutedServer::targets() const {
    std::lock_guard lock(mutex_);
    return targets_;
}

std::vector<std::string> RoutedServer::requests() const {
    std::lock_guard lock(mutex_);
    return requests_;
}

void RoutedServer::serve() {
    while (!stopping_) {
        pollfd waiting{listener_, POLLIN, 0};
        // The 50 ms limit lets an idle thread look at stopping_ again; without it the join could
        // wait forever.
        if (::poll(&waiting, 1, 50) <= 0) continue;
        int client = ::accept4(listener_, nullptr, nullptr, SOCK_CLOEXEC);
        if (client < 0) continue;
        answer(client);
        ::close(client);
    }
}

namespace {
// send() may take only part of the data, so it is repeated from where it stopped. False tells the
// endless reply that the client has gone.
bool sendAll(int fd, const std::string& data) {
    std::size_t sent = 0;
    while (sent < data.size()) {
        ssize_t n = ::send(fd, data.data() + sent, data.size() - sent, MSG_NOSIGNAL);
        if (n <= 0) return false;
        sent += static_cast<std::size_t>(n);
    }
    return true;
}
}  // namespace

void RoutedServer::answer(int client) {
    std::string request;
    char buffer[4096];
    while (request.find("\r\n\r\n") == std::string::npos) {
        pollfd readable{client, POLLIN, 0};
        // A client silent for 2 s is dropped without a reply, and its request is not recorded.
        if (::poll(&readable, 1, 2000) <= 0) return;
        ssize_t n = ::recv(client, buffer, sizeof buffer, 0);
        if (n <= 0) return;
        request.append(buffer, static_cast<std::size_t>(n));
    }
    std::string target;
    auto space = request.find(' ');
    if (space != std::string::npos) {
        auto end = request.find(' ', space + 1);
        // For "GET /a?x=1 HTTP/1.1" the spaces are at 3 and 10, giving "/a?x=1": the query is part
        // of what a route must match.
        if (end != std::string::npos) target = request.substr(space + 1, end - space - 1);
    }
    Reply reply;
    reply.status = 404;
    reply.body = "not found";
    {
        std::lock_guard lock(mutex_);
        targets_.push_back(target);
        requests_.push_back(request.substr(0, request.find("\r\n\r\n")));
        // The reply is copied under the lock and sent after it, so a slow client does not hold up
        // route() or targets().
        if (auto found = routes_.find(target); found != routes_.end()) reply = found->second;
    }
    std::string head = "HTTP/1.1 " + std::to_string(reply.status) + " Status\r\n";
    for (const auto& [name, value] : reply.headers) head += name + ": " + value + "\r\n";
    if (!reply.endless)
        head += "Content-Length: " + std::to_string(reply.declaredLength.value_or(reply.body.size())) + "\r\n";
    head += "Connection: close\r\n\r\n";
    if (!reply.endless) {
        sendAll(client, head + reply.body);
        return;
    }
    // Reset for each endless reply, so both values speak of the latest one.
    endlessSent_ = 0;
    endlessStopped_ = false;
    // An empty body would loop here without sending anything, and so never notice the client
    // leaving.
    if (!sendAll(client, head) || reply.body.empty()) return;
    while (!stopping_) {
        if (!sendAll(client, reply.body)) {
            endlessStopped_ = true;
            return;
        }
        endlessSent_ += reply.body.size();
    }
}

std::optional<std::string> ownNonLoopbackAddress() {
    ifaddrs* all = nullptr;
    if (::getifaddrs(&all) != 0) return std::nullopt;
    std::optional<std::string> found;
    for (ifaddrs* entry = all; entry && !found; entry = entry->ifa_next) {
        // An interface may be listed without an address, so the pointer is checked before its
        // family is read.
        if (!entry->ifa_addr || (entry->ifa_flags & IFF_LOOPBACK) || !(entry->ifa_flags & IFF_UP)) continue;
        if (entry->ifa_addr->sa_family != AF_INET) continue;
        char text[INET_ADDRSTRLEN] = {};
        auto* v4 = reinterpret_cast<sockaddr_in*>(entry->ifa_addr);
        // The text is copied into `found`, so it outlives the list freed below.
        if (::inet_ntop(AF_INET, &v4->sin_addr, text, sizeof text)) found = text;
    }
    ::freeifaddrs(all);
    return found;
}

}  // namespace kelvane::testing
