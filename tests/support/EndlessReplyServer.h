// A server on 127.0.0.1 whose replies never end: each request is answered with a head
// (no length, the connection closing at the end) and then the same piece over and over,
// until the client goes away (or `limit` bytes were written: a reader that keeps it all then
// fails its test instead of taking the machine's memory). For tests that a reader bounds
// what it keeps of a reply.
#pragma once

#include "tests/support/LoopbackSocket.h"
#include <poll.h>
#include <sys/socket.h>
#include <unistd.h>

#include <atomic>
#include <cstdint>
#include <string>
#include <thread>
#include <utility>

namespace kelvane::testing {

class EndlessReplyServer {
public:
    //! `head`: the status line and headers, each ending in CRLF (the blank line is added).
    //! `start` is sent once after the head, then `piece` without end.
    EndlessReplyServer(std::string head, std::string start, std::string piece,
                       std::uint64_t limit = std::uint64_t(256) << 20)
        : head_(std::move(head)), start_(std::move(start)), piece_(std::move(piece)), limit_(limit) {
        const auto opened = openLoopbackSocket(8);
        listener_ = opened.fd;
        port_ = opened.port;
        thread_ = std::thread([this] { serve(); });
    }
    ~EndlessReplyServer() {
        stopping_ = true;
        thread_.join();
        ::close(listener_);
    }
    EndlessReplyServer(const EndlessReplyServer&) = delete;
    EndlessReplyServer& operator=(const EndlessReplyServer&) = delete;

    std::string url(const std::string& path) const { return "http://127.0.0.1:" + std::to_string(port_) + path; }
    //! How much one connection is sent at most.
    std::uint64_t limit() const { return limit_; }
    //! Bytes of body written so far, over all connections.
    std::uint64_t written() const { return written_; }

private:
    bool sendAll(int client, const std::string& data) {
        std::size_t sent = 0;
        while (sent < data.size()) {
            if (stopping_) return false;
            pollfd writable{client, POLLOUT, 0};
            if (::poll(&writable, 1, 100) <= 0) continue;
            ssize_t n = ::send(client, data.data() + sent, data.size() - sent, MSG_NOSIGNAL);
            if (n <= 0) return false;
            sent += static_cast<std::size_t>(n);
        }
        return true;
    }
    void serve() {
        while (!stopping_) {
            pollfd waiting{listener_, POLLIN, 0};
            if (::poll(&waiting, 1, 50) <= 0) continue;
            int client = ::accept4(listener_, nullptr, nullptr, SOCK_CLOEXEC);
            if (client < 0) continue;
            // The request's head (a body the client sends is read along and dropped).
            std::string request;
            char buffer[4096];
            while (request.find("\r\n\r\n") == std::string::npos) {
                pollfd readable{client, POLLIN, 0};
                if (::poll(&readable, 1, 2000) <= 0) break;
                ssize_t n = ::recv(client, buffer, sizeof buffer, 0);
                if (n <= 0) break;
                request.append(buffer, static_cast<std::size_t>(n));
            }
            std::uint64_t sent = 0;
            if (sendAll(client, head_ + "Connection: close\r\n\r\n") && sendAll(client, start_))
                while (sent < limit_ && sendAll(client, piece_)) {
                    sent += piece_.size();
                    written_ += piece_.size();
                    // Drop what the client sent meanwhile, so its sending never blocks.
                    while (::recv(client, buffer, sizeof buffer, MSG_DONTWAIT) > 0) {
                    }
                }
            ::close(client);
        }
    }

    std::string head_;
    std::string start_;
    std::string piece_;
    std::uint64_t limit_;
    int listener_ = -1;
    int port_ = 0;
    std::atomic<bool> stopping_{false};
    std::atomic<std::uint64_t> written_{0};
    std::thread thread_;
};

}  // namespace kelvane::testing
