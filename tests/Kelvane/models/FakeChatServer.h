// A fake OpenAI-style chat server on 127.0.0.1 for tests and benchmarks. It reads each
// request whole (head and Content-Length body), records it, and answers with the reply
// the test gave: one body with a length, or pieces written one after another (with an
// optional pause before each) and the connection closed at the end, as a streamed reply.
#pragma once

#include "tests/support/LoopbackSocket.h"
#include <arpa/inet.h>
#include <netinet/in.h>
#include <netinet/tcp.h>
#include <poll.h>
#include <sys/socket.h>
#include <unistd.h>

#include <algorithm>
#include <atomic>
#include <cerrno>
#include <chrono>
#include <cstdlib>
#include <functional>
#include <mutex>
#include <optional>
#include <stdexcept>
#include <string>
#include <thread>
#include <vector>

namespace kelvane::testing {

class FakeChatServer {
public:
    struct Reply {
        int status = 200;
        std::vector<std::pair<std::string, std::string>> headers;
        //! Written with Content-Length when `pieces` is empty.
        std::string body;
        //! Written in order without a length; the connection then closes.
        std::vector<std::string> pieces;
        std::chrono::milliseconds pauseBeforeEachPiece{0};
        //! Written as they are in place of a reply (none: the connection closed unanswered),
        //! as a model server that dies while it answers leaves its connection.
        std::optional<std::string> raw;
    };
    struct Request {
        std::string head;
        std::string body;
        std::string header(const std::string& name) const {
            std::string wanted = lower(name);
            std::size_t start = head.find("\r\n");
            while (start != std::string::npos) {
                start += 2;
                std::size_t end = head.find("\r\n", start);
                if (end == std::string::npos || end == start) break;
                std::string line = head.substr(start, end - start);
                auto colon = line.find(':');
                if (colon != std::string::npos && lower(line.substr(0, colon)) == wanted) {
                    std::string value = line.substr(colon + 1);
                    while (!value.empty() && value.front() == ' ') value.erase(0, 1);
                    return value;
                }
                start = end;
            }
            return "<none>";
        }
    };

    FakeChatServer() {
        const auto opened = openLoopbackSocket(16);
        listener_ = opened.fd;
        port_ = opened.port;
        thread_ = std::thread([this] { serve(); });
    }
    ~FakeChatServer() {
        stopping_ = true;
        thread_.join();
        ::close(listener_);
    }
    FakeChatServer(const FakeChatServer&) = delete;
    FakeChatServer& operator=(const FakeChatServer&) = delete;

    void setReply(Reply reply) {
        std::lock_guard lock(mutex_);
        reply_ = std::move(reply);
    }
    //! A reply chosen by the request itself, before the queued ones; none: those.
    void setReplyFor(std::function<std::optional<Reply>(const Request&)> choose) {
        std::lock_guard lock(mutex_);
        choose_ = std::move(choose);
    }
    //! Replies for the next requests, in order; after them the one of setReply.
    void queueReplies(std::vector<Reply> replies) {
        std::lock_guard lock(mutex_);
        queued_ = std::move(replies);
    }
    std::string base() const { return "http://127.0.0.1:" + std::to_string(port_); }
    std::vector<Request> requests() const {
        std::lock_guard lock(mutex_);
        return requests_;
    }
    //! Streamed replies whose reader closed the connection before their last piece.
    int repliesLeftEarly() const { return leftEarly_.load(); }

    //! A streamed reply made of "data: <chunk>" events.
    static Reply sse(const std::vector<std::string>& lines) {
        Reply reply;
        reply.headers = {{"Content-Type", "text/event-stream"}};
        for (const auto& line : lines) reply.pieces.push_back(line + "\n\n");
        return reply;
    }
    static Reply json(int status, std::string body) {
        Reply reply;
        reply.status = status;
        reply.headers = {{"Content-Type", "application/json"}};
        reply.body = std::move(body);
        return reply;
    }

private:
    static std::string lower(std::string text) {
        for (char& c : text) c = static_cast<char>(c >= 'A' && c <= 'Z' ? c + 32 : c);
        return text;
    }
    static bool sendAll(int fd, const std::string& bytes) {
        std::size_t sent = 0;
        while (sent < bytes.size()) {
            ssize_t n = ::send(fd, bytes.data() + sent, bytes.size() - sent, MSG_NOSIGNAL);
            if (n <= 0) return false;
            sent += static_cast<std::size_t>(n);
        }
        return true;
    }
    void serve() {
        while (!stopping_) {
            pollfd waiting{listener_, POLLIN, 0};
            if (::poll(&waiting, 1, 20) <= 0) continue;
            int client = ::accept4(listener_, nullptr, nullptr, SOCK_CLOEXEC);
            if (client < 0) continue;
            int one = 1;
            ::setsockopt(client, IPPROTO_TCP, TCP_NODELAY, &one, sizeof one);
            handle(client);
            ::close(client);
        }
    }
    void handle(int client) {
        std::string data;
        char buffer[65536];
        std::size_t headEnd = std::string::npos;
        std::size_t wanted = 0;
        while (true) {
            if (headEnd == std::string::npos) {
                headEnd = data.find("\r\n\r\n");
                if (headEnd != std::string::npos) {
                    Request probe{data.substr(0, headEnd + 2), {}};
                    std::string length = probe.header("content-length");
                    wanted = length == "<none>" ? 0 : std::strtoul(length.c_str(), nullptr, 10);
                }
            }
            if (headEnd != std::string::npos && data.size() >= headEnd + 4 + wanted) break;
            pollfd readable{client, POLLIN, 0};
            if (::poll(&readable, 1, 2000) <= 0) return;
            ssize_t n = ::recv(client, buffer, sizeof buffer, 0);
            if (n <= 0) return;
            data.append(buffer, static_cast<std::size_t>(n));
        }
        Reply reply;
        {
            std::lock_guard lock(mutex_);
            requests_.push_back({data.substr(0, headEnd + 2), data.substr(headEnd + 4, wanted)});
            if (auto chosen = choose_ ? choose_(requests_.back()) : std::nullopt) {
                reply = std::move(*chosen);
            } else if (queued_.empty()) {
                reply = reply_;
            } else {
                reply = std::move(queued_.front());
                queued_.erase(queued_.begin());
            }
        }
        if (reply.raw) {
            sendAll(client, *reply.raw);
            return;
        }
        std::string head = "HTTP/1.1 " + std::to_string(reply.status) + " Reply\r\n";
        for (const auto& [name, value] : reply.headers) head += name + ": " + value + "\r\n";
        if (reply.pieces.empty()) {
            head += "Content-Length: " + std::to_string(reply.body.size()) + "\r\nConnection: close\r\n\r\n";
            sendAll(client, head + reply.body);
            return;
        }
        head += "Connection: close\r\n\r\n";
        if (!sendAll(client, head)) return;
        for (const auto& piece : reply.pieces) {
            if (reply.pauseBeforeEachPiece.count() > 0 && readerLeft(client, reply.pauseBeforeEachPiece)) {
                ++leftEarly_;
                return;
            }
            if (!sendAll(client, piece)) {
                ++leftEarly_;
                return;
            }
        }
    }
    //! Waits `pause`; whether the reader closed its connection meanwhile.
    static bool readerLeft(int client, std::chrono::milliseconds pause) {
        const auto until = std::chrono::steady_clock::now() + pause;
        for (auto now = std::chrono::steady_clock::now(); now < until; now = std::chrono::steady_clock::now()) {
            pollfd readable{client, POLLIN, 0};
            const auto left = std::chrono::duration_cast<std::chrono::milliseconds>(until - now);
            if (::poll(&readable, 1, static_cast<int>(std::max<std::int64_t>(1, left.count()))) <= 0) continue;
            char byte = 0;
            const ssize_t n = ::recv(client, &byte, 1, MSG_PEEK | MSG_DONTWAIT);
            if (n == 0 || (n < 0 && errno != EAGAIN && errno != EWOULDBLOCK)) return true;
            std::this_thread::sleep_for(left);  // bytes the reader sent: not a close
        }
        return false;
    }

    int listener_ = -1;
    int port_ = 0;
    std::atomic<bool> stopping_{false};
    std::atomic<int> leftEarly_{0};
    mutable std::mutex mutex_;
    Reply reply_;
    std::vector<Reply> queued_;
    std::function<std::optional<Reply>(const Request&)> choose_;
    std::vector<Request> requests_;
    std::thread thread_;
};

}  // namespace kelvane::testing
