// A blocking TCP client for talking to the server byte by byte on 127.0.0.1.
#pragma once

#include <chrono>
#include <cstdint>
#include <functional>
#include <map>
#include <optional>
#include <string>

#include "tests/support/ProgramUnderTest.h"

namespace kelvane::testing {

class RawClient {
public:
    //! `source`, when given, is the loopback address the connection comes from.
    explicit RawClient(std::uint16_t port, const char* host = "127.0.0.1", const char* source = nullptr);
    ~RawClient();
    RawClient(const RawClient&) = delete;
    RawClient& operator=(const RawClient&) = delete;

    bool connected() const { return fd_ >= 0; }
    void send(const std::string& bytes);
    //! Ends our sending side (the server sees the peer finish).
    void finishSending();
    //! Everything until the server closes, or until `timeout` passes.
    std::string readAll(std::chrono::milliseconds timeout = std::chrono::milliseconds(3000));
    //! What arrives until `end` was received, the server closed or `timeout` passed.
    std::string readUntil(const std::string& end, std::chrono::milliseconds timeout = std::chrono::milliseconds(3000));
    //! Whether anything (bytes or a close) arrives within `wait`.
    bool readable(std::chrono::milliseconds wait);
    //! Whether the server closed the connection (read returned 0 or reset) within `timeout`.
    bool closedByServer(std::chrono::milliseconds timeout, std::string* received = nullptr);

private:
    int fd_ = -1;
};

struct Response {
    int status = 0;
    std::string reason;
    std::map<std::string, std::string> headers;  // lower-case names
    std::string body;
    std::string raw;
};

Response parseResponse(const std::string& raw);
//! One request on a fresh connection; the answer as the server sent it.
Response roundTrip(std::uint16_t port, const std::string& request, const char* source = nullptr);

//! Sees every request `roundTrip` sends with the answer it got (a test program's contract check).
void checkEveryReplyWith(std::function<void(const std::string& request, const Response& response)> check);

//! While one lives, answers go unchecked: a test's stand-in handler gives them, not a route.
class StandInAnswers {
public:
    StandInAnswers();
    ~StandInAnswers();
    StandInAnswers(const StandInAnswers&) = delete;
    StandInAnswers& operator=(const StandInAnswers&) = delete;
};

}  // namespace kelvane::testing
