// A fake model hub on 127.0.0.1: GET routes by path (query included), each connection on
// its own thread so parallel downloads overlap; a reply can come in slow pieces.
#pragma once

#include "tests/support/LoopbackSocket.h"
#include <arpa/inet.h>
#include <netinet/in.h>
#include <poll.h>
#include <sys/socket.h>
#include <unistd.h>

#include <atomic>
#include <chrono>
#include <map>
#include <mutex>
#include <stdexcept>
#include <string>
#include <thread>
#include <vector>

namespace kelvane::testing {

// Routes can be set while the server is running, because lookups and changes share one mutex. A
// path without a route gets a 404 reply, and its request head is recorded like any other.
class FakeHub {
public:
    struct Reply {
        int status = 200;
        std::string body;
        //! When set: the body is sent in this many pieces with a pause before each.
        int pieces = 0;
        // Has an effect only together with pieces; a reply sent whole is not delayed.
        std::chrono::milliseconds pause{0};
    };

    // The socket is listening before the thread starts, so base() is valid and clients can connect
    // as soon as the constructor returns.
    FakeHub() {
        const auto opened = openLoopbackSocket(32);
        listener_ = opened.fd;
        port_ = opened.port;
        thread_ = std::thread([this] { serve(); });
    }
    // The accept thread is joined first; after that handlers_ can no longer grow and its threads
    // can be joined without the lock. The listener is closed last because serve() polls it until
    // the end.
    ~FakeHub() {
        stopping_ = true;
        thread_.join();
        for (auto& t : handlers_) t.join();
        ::close(listener_);
    }

    std::string base() const { return "http://127.0.0.1:" + std::to_string(port_); }
    // The path must match the request exactly, query included. A second call for the same path
    // replaces the reply for later requests.
    void route(const std::string& path, Reply reply) {
        std::lock_guard lock(mutex_);
        routes_[path] = std::move(reply);
    }
    std::vector<std::string> heads() const {
        std::lock_guard lock(mutex_);
        return heads_;
    }

private:
    void serve() {
        while (!stopping_) {
            pollfd waiting{listener_, POLLIN, 0};
            // The short timeout makes the loop return to the stop flag about every 20 ms, where a
            // blocking accept could hold up the destructor.
            if (::poll(&waiting, 1, 20) <= 0) continue;
            int client = ::accept4(listener_, nullptr, nullptr, SOCK_CLOEXEC);
            if (client < 0) continue;
            std::lock_guard lock(mutex_);
            // Finished threads stay in the list until the destructor joins them, since a
            // std::thread must not be destroyed while it is joinable.
            handlers_.emplace_back([this, client] {
                handle(client);
                ::close(client);
            });
        }
    }
    void handle(int client) {
        std::string data;
        char buffer[8192];
        // The head may arrive in several parts, so reading goes on until the blank line. A client
        // that sends nothing for two seconds, or hangs up, gets no reply and leaves no entry in
        // heads_.
        while (data.find("\r\n\r\n") == std::string::npos) {
            pollfd readable{client, POLLIN, 0};
            if (::poll(&readable, 1, 2000) <= 0) return;
            ssize_t n = ::recv(client, buffer, sizeof buffer, 0);
            if (n <= 0) return;
            data.append(buffer, std::size_t(n));
        }
        const std::string head = data.substr(0, data.find("\r\n\r\n"));
        // The path lies between the first two spaces: "GET /a?x=1 HTTP/1.1" gives "/a?x=1".
        const auto first = head.find(' '), second = head.find(' ', first + 1);
        const std::string path = head.substr(first + 1, second - first - 1);
        // The matching reply is copied under the lock and sent without it, so a slow reply does
        // not hold up parallel connections.
        Reply reply{404, "{\"error\":\"not found\"}"};
        {
            std::lock_guard lock(mutex_);
            heads_.push_back(head);
            if (auto it = routes_.find(path); it != routes_.end()) reply = it->second;
        }
        // The full length is announced even for a reply in pieces, so the client knows the total
        // from the start and can report progress.
        std::string response = "HTTP/1.1 " + std::to_string(reply.status) +
                               " X\r\nContent-Length: " + std::to_string(reply.body.size()) +
                               "\r\nConnection: close\r\n\r\n";
        if (reply.pieces <= 0) {
            sendAll(client, response + reply.body);
            return;
        }
        if (!sendAll(client, response)) return;
        // Rounded up so that the step is never zero: 10 bytes in 4 pieces give 10 / 4 + 1 = 3 and
        // are sent as 3, 3, 3 and 1.
        const std::size_t step = reply.body.size() / std::size_t(reply.pieces) + 1;
        // When the server is stopping, the body is cut off and the client receives fewer bytes
        // than announced.
        for (std::size_t at = 0; at < reply.body.size() && !stopping_; at += step) {
            std::this_thread::sleep_for(reply.pause);
            if (!sendAll(client, reply.body.substr(at, step))) return;
        }
    }
    // send() may take just a part of the bytes, so the rest is sent in further rounds.
    // MSG_NOSIGNAL turns a closed connection into a false result where SIGPIPE would otherwise end
    // the test process.
    static bool sendAll(int fd, const std::string& bytes) {
        std::size_t sent = 0;
        while (sent < bytes.size()) {
            ssize_t n = ::send(fd, bytes.data() + sent, bytes.size() - sent, MSG_NOSIGNAL);
            if (n <= 0) return false;
            sent += std::size_t(n);
        }
        return true;
    }

    int listener_ = -1;
    int port_ = 0;
    std::atomic<bool> stopping_{false};
    mutable std::mutex mutex_;
    std::map<std::string, Reply> routes_;
    std::vector<std::string> heads_;
    std::vector<std::thread> handlers_;
    std::thread thread_;
};

}  // namespace kelvane::testing
