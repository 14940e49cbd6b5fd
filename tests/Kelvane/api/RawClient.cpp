/*
 * Opens a blocking TCP connection, moves raw bytes over it and splits a received HTTP answer into
 * status, reason, headers and body. A failed bind or connect leaves the descriptor at -1, which
 * connected(), the two reading loops and the destructor test for. roundTrip chains the pieces:
 * connect, send, read until the server closes, parse, then hand request and answer to the
 * installed check unless a StandInAnswers object is alive. That check and the count of those
 * objects are shared by the whole program.
 */
#include "tests/Kelvane/api/RawClient.h"

#include <arpa/inet.h>
#include <netinet/in.h>
#include <netinet/tcp.h>
#include <poll.h>
#include <sys/socket.h>
#include <unistd.h>

#include <atomic>
#include <cctype>
#include <stdexcept>

namespace kelvane::testing {

RawClient::RawClient(std::uint16_t port, const char* host, const char* source) {
    fd_ = ::socket(AF_INET, SOCK_STREAM, 0);
    if (source) {
        // Another loopback address stands in for another computer.
        sockaddr_in from{};
        from.sin_family = AF_INET;
        ::inet_pton(AF_INET, source, &from.sin_addr);
        // The port in `from` stays 0, so the kernel picks a free one and only the address is
        // fixed.
        if (::bind(fd_, reinterpret_cast<sockaddr*>(&from), sizeof from) != 0) {
            ::close(fd_);
            fd_ = -1;
            return;
        }
    }
    sockaddr_in address{};
    address.sin_family = AF_INET;
    address.sin_port = htons(port);
    ::inet_pton(AF_INET, host, &address.sin_addr);
    if (::connect(fd_, reinterpret_cast<sockaddr*>(&address), sizeof address) != 0) {
        ::close(fd_);
        fd_ = -1;
        return;
    }
    // Without Nagle's delay a small piece goes out at once instead of waiting for earlier bytes to
    // be acknowledged.
    int one = 1;
    ::setsockopt(fd_, IPPROTO_TCP, TCP_NODELAY, &one, sizeof one);
}

RawClient::~RawClient() {
    if (fd_ >= 0) ::close(fd_);
}

void RawClient::send(const std::string& bytes) {
    std::size_t sent = 0;
    while (sent < bytes.size()) {
        // MSG_NOSIGNAL turns a write to a closed connection into an error; a SIGPIPE would end the
        // whole test program.
        ssize_t n = ::send(fd_, bytes.data() + sent, bytes.size() - sent, MSG_NOSIGNAL);
        if (n <= 0) return;
        sent += static_cast<std::size_t>(n);
    }
}

void RawClient::finishSending() {
    ::shutdown(fd_, SHUT_WR);
}

bool RawClient::readable(std::chrono::milliseconds wait) {
    pollfd p{fd_, POLLIN, 0};
    // poll also reports a hang-up or an error, though only POLLIN is asked for. A wait of 0 asks
    // without blocking.
    return ::poll(&p, 1, static_cast<int>(wait.count())) > 0;
}

std::string RawClient::readUntil(const std::string& end, std::chrono::milliseconds timeout) {
    std::string out;
    if (fd_ < 0) return out;
    auto deadline = std::chrono::steady_clock::now() + timeout;
    char buffer[4096];
    // The search covers all bytes so far, so an `end` split over two reads is found; the result
    // may run past it.
    while (out.find(end) == std::string::npos) {
        // Worked out anew each round, so a server sending byte by byte cannot stretch the timeout.
        auto left = std::chrono::duration_cast<std::chrono::milliseconds>(deadline - std::chrono::steady_clock::now());
        if (left.count() <= 0) break;
        pollfd p{fd_, POLLIN, 0};
        if (::poll(&p, 1, static_cast<int>(left.count())) <= 0) continue;
        ssize_t n = ::recv(fd_, buffer, sizeof buffer, 0);
        if (n <= 0) break;
        out.append(buffer, static_cast<std::size_t>(n));
    }
    return out;
}

std::string RawClient::readAll(std::chrono::milliseconds timeout) {
    std::string out;
    // The result is dropped: an answer cut off by the timeout comes back like a finished one.
    closedByServer(timeout, &out);
    return out;
}

bool RawClient::closedByServer(std::chrono::milliseconds timeout, std::string* received) {
    if (fd_ < 0) return true;
    auto deadline = std::chrono::steady_clock::now() + timeout;
    char buffer[65536];
    for (;;) {
        auto left = std::chrono::duration_cast<std::chrono::milliseconds>(deadline - std::chrono::steady_clock::now());
        if (left.count() <= 0) return false;
        pollfd p{fd_, POLLIN, 0};
        if (::poll(&p, 1, static_cast<int>(left.count())) <= 0) continue;
        ssize_t n = ::recv(fd_, buffer, sizeof buffer, 0);
        if (n <= 0) return true;
        if (received) received->append(buffer, static_cast<std::size_t>(n));
    }
}

Response parseResponse(const std::string& raw) {
    Response response;
    response.raw = raw;
    // Without the blank line after the head only `raw` is filled and the status stays 0.
    auto end = raw.find("\r\n\r\n");
    if (end == std::string::npos) return response;
    response.body = raw.substr(end + 4);
    std::string head = raw.substr(0, end);
    std::size_t lineEnd = head.find("\r\n");
    std::string status = head.substr(0, lineEnd);
    // "HTTP/1.1 200 OK" has 15 characters: the code is the three from offset 9, the reason starts
    // at 13.
    if (status.size() > 12) {
        response.status = std::stoi(status.substr(9, 3));
        response.reason = status.substr(13);
    }
    while (lineEnd != std::string::npos) {
        std::size_t next = head.find("\r\n", lineEnd + 2);
        // `lineEnd` points at the line break before the header, hence the 2 added. The last header
        // has no break after it and runs to the end of the head.
        std::string line = head.substr(lineEnd + 2, next == std::string::npos ? std::string::npos : next - lineEnd - 2);
        auto colon = line.find(": ");
        if (colon != std::string::npos) {
            std::string name = line.substr(0, colon);
            for (char& c : name) c = static_cast<char>(std::tolower(static_cast<unsigned char>(c)));
            // A header sent twice keeps its last value.
            response.headers[name] = line.substr(colon + 2);
        }
        lineEnd = next;
    }
    return response;
}

namespace {
std::function<void(const std::string&, const Response&)>& replyCheck() {
    static std::function<void(const std::string&, const Response&)> check;
    return check;
}
// A count, not a flag: with two objects alive, the end of one leaves the check off until the other
// is gone too.
std::atomic<int> standIns{0};
}  // namespace

StandInAnswers::StandInAnswers() {
    ++standIns;
}
StandInAnswers::~StandInAnswers() {
    --standIns;
}

void checkEveryReplyWith(std::function<void(const std::string& request, const Response& response)> check) {
    replyCheck() = std::move(check);
}

Response roundTrip(std::uint16_t port, const std::string& request, const char* source) {
    RawClient client(port, "127.0.0.1", source);
    if (!client.connected()) return {};
    client.send(request);
    // A whole answer can take long on a loaded machine (text recognition under the sanitizers);
    // the limit only ends a server that never answers.
    Response response = parseResponse(client.readAll(std::chrono::seconds(60)));
    // Runs on the thread that called roundTrip, so a check must bear several calls at once when a
    // test sends from many threads.
    if (replyCheck() && standIns.load() == 0) replyCheck()(request, response);
    return response;
}

}  // namespace kelvane::testing
