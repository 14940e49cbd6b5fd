// A small HTTP/1.1 server for tests that answers by request path: each path has its own
// reply, unknown paths get 404. Binds 127.0.0.1 unless told another local address (an
// address of this machine's own interfaces, so nothing leaves it). One connection at a
// time, closed after each reply; records every request target it read.
#pragma once

#include <atomic>
#include <cstddef>
#include <map>
#include <mutex>
#include <optional>
#include <string>
#include <thread>
#include <utility>
#include <vector>

namespace kelvane::testing {

class RoutedServer {
public:
    struct Reply {
        int status = 200;
        std::vector<std::pair<std::string, std::string>> headers;
        std::string body;
        //! The Content-Length sent; the body's size when unset.
        std::optional<std::size_t> declaredLength;
        //! No Content-Length: the body is repeated until the client goes away.
        bool endless = false;
    };
    static Reply reply(int status, std::string body, std::vector<std::pair<std::string, std::string>> headers = {}) {
        Reply r;
        r.status = status;
        r.body = std::move(body);
        r.headers = std::move(headers);
        return r;
    }

    //! Listens on `address` (numeric IPv4 or IPv6) with a port the kernel picks.
    //! Throws std::runtime_error when it cannot.
    explicit RoutedServer(const std::string& address = "127.0.0.1");
    ~RoutedServer();
    RoutedServer(const RoutedServer&) = delete;
    RoutedServer& operator=(const RoutedServer&) = delete;

    void route(const std::string& target, Reply reply);
    //! A redirect (302) from `target` to `location`.
    void redirect(const std::string& target, const std::string& location);

    int port() const { return port_; }
    //! "http://<address>:<port>" (IPv6 in brackets).
    std::string origin() const;
    std::string url(const std::string& target) const { return origin() + target; }
    //! The request targets read so far, in order.
    std::vector<std::string> targets() const;
    //! The raw head of every request read so far.
    std::vector<std::string> requests() const;
    //! Body bytes written for endless replies (until the client closed).
    std::size_t endlessBytesSent() const { return endlessSent_; }
    //! Waits (at most 30 s) until the last endless reply has ended because the client
    //! closed the connection; false when it has not.
    bool waitForEndlessStop() const;

private:
    void serve();
    void answer(int client);

    std::string address_;
    int listener_ = -1;
    int port_ = 0;
    std::atomic<bool> stopping_{false};
    std::atomic<std::size_t> endlessSent_{0};
    std::atomic<bool> endlessStopped_{false};
    mutable std::mutex mutex_;
    std::map<std::string, Reply> routes_;
    std::vector<std::string> targets_;
    std::vector<std::string> requests_;
    std::thread thread_;
};

//! A numeric address of one of this machine's own non-loopback interfaces (for tests that
//! need a server outside the loopback class), or nothing.
std::optional<std::string> ownNonLoopbackAddress();

}  // namespace kelvane::testing
