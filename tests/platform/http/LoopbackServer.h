// A tiny HTTP/1.1 server on 127.0.0.1 for tests: answers every request with the reply
// it was given and records the raw requests it read. Plain sockets, one thread.
#pragma once

#include "tests/support/LoopbackSocket.h"
#include <arpa/inet.h>
#include <netinet/in.h>
#include <poll.h>
#include <sys/socket.h>
#include <unistd.h>

#include <atomic>
#include <mutex>
#include <stdexcept>
#include <string>
#include <thread>
#include <vector>

namespace kelvane::testing {

// The serving thread and the test share requests_, which is guarded by mutex_. The reply, the
// listener and the port are set before the thread starts and stay unchanged while it runs, so they
// need no lock.
class LoopbackServer {
public:
    struct Reply {
        int status = 200;
        std::string reason = "OK";
        std::string body;
        std::vector<std::pair<std::string, std::string>> headers;
    };

    explicit LoopbackServer(Reply reply) : reply_(std::move(reply)) {
        const auto opened = openLoopbackSocket(8);
        listener_ = opened.fd;
        port_ = opened.port;
        // Started last, because serve() uses listener_ at once.
        thread_ = std::thread([this] { serve(); });
    }
    ~LoopbackServer() {
        // The flag goes up first, then the thread is joined, and only then is the listener closed;
        // closed earlier, its number could be reused while serve() still polls it. An idle thread
        // notices the flag within about 50 ms.
        stopping_ = true;
        thread_.join();
        ::close(listener_);
    }
    LoopbackServer(const LoopbackServer&) = delete;
    LoopbackServer& operator=(const LoopbackServer&) = delete;

    int port() const { return port_; }
    std::string url(const std::string& path) const { return "http://127.0.0.1:" + std::to_string(port_) + path; }
    std::vector<std::string> requests() const {
        // The copy is made under the lock, so callers can read it while the thread adds further
        // requests.
        std::lock_guard lock(mutex_);
        return requests_;
    }
    //! The value of a header in the n-th request (name compared without case), or "<none>".
    std::string header(std::size_t n, const std::string& name) const {
        auto all = requests();
        if (n >= all.size()) return "<no request>";
        std::string lowerName = lower(name);
        std::size_t start = all[n].find("\r\n");
        // Starts at the end of the request line and takes one header line per round. For "GET /
        // HTTP/1.1", "Host: x" and a blank line, start moves from 14 to 16 and end is 23; next
        // both are 25, the blank line, and the search stops before any body.
        while (start != std::string::npos) {
            start += 2;
            std::size_t end = all[n].find("\r\n", start);
            if (end == std::string::npos || end == start) break;
            std::string line = all[n].substr(start, end - start);
            auto colon = line.find(':');
            if (colon != std::string::npos && lower(line.substr(0, colon)) == lowerName) {
                std::string value = line.substr(colon + 1);
                while (!value.empty() && value.front() == ' ') value.erase(0, 1);
                return value;
            }
            start = end;
        }
        return "<none>";
    }

private:
    static std::string lower(std::string text) {
        for (char& c : text) c = static_cast<char>(c >= 'A' && c <= 'Z' ? c + 32 : c);
        return text;
    }
    void serve() {
        while (!stopping_) {
            pollfd waiting{listener_, POLLIN, 0};
            // Waiting with a timeout instead of blocking in accept lets the loop look at stopping_
            // again.
            if (::poll(&waiting, 1, 50) <= 0) continue;
            int client = ::accept4(listener_, nullptr, nullptr, SOCK_CLOEXEC);
            if (client < 0) continue;
            std::string request;
            char buffer[4096];
            // Reads up to the blank line after the headers. Body bytes are recorded only if they
            // arrive along with them. Two seconds of silence or a closed connection also end the
            // loop, and the reply is still sent.
            while (request.find("\r\n\r\n") == std::string::npos) {
                pollfd readable{client, POLLIN, 0};
                if (::poll(&readable, 1, 2000) <= 0) break;
                ssize_t n = ::recv(client, buffer, sizeof buffer, 0);
                if (n <= 0) break;
                request.append(buffer, static_cast<std::size_t>(n));
            }
            {
                // Recorded before the reply goes out, so a client that has its response finds its
                // request in requests().
                std::lock_guard lock(mutex_);
                requests_.push_back(request);
            }
            std::string response = "HTTP/1.1 " + std::to_string(reply_.status) + " " + reply_.reason + "\r\n";
            for (const auto& [name, value] : reply_.headers) response += name + ": " + value + "\r\n";
            response += "Content-Length: " + std::to_string(reply_.body.size()) + "\r\nConnection: close\r\n\r\n";
            response += reply_.body;
            std::size_t sent = 0;
            while (sent < response.size()) {
                // send may take only part of the data, so the loop goes on from `sent`.
                // MSG_NOSIGNAL turns a client that has hung up, as one does at its body limit,
                // into an error return instead of a signal that would end the test program.
                ssize_t n = ::send(client, response.data() + sent, response.size() - sent, MSG_NOSIGNAL);
                if (n <= 0) break;
                sent += static_cast<std::size_t>(n);
            }
            ::close(client);
        }
    }

    Reply reply_;
    int listener_ = -1;
    int port_ = 0;
    std::atomic<bool> stopping_{false};
    mutable std::mutex mutex_;
    std::vector<std::string> requests_;
    std::thread thread_;
};

}  // namespace kelvane::testing
