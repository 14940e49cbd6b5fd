// A real server and store for the admin routes: each call is one request over a real
// socket with the admin key.
#pragma once

#include "tests/Kelvane/api/RequestLogFixture.h"

#include <nlohmann/json.hpp>

namespace kelvane::testing {

class AdminFixture : public RequestLogFixture {
protected:
    void SetUp() override {
        RequestLogFixture::SetUp();
        startServer();
    }

    //! One admin request; the answer as sent.
    Response admin(const std::string& method, const std::string& target, const std::string& body = "") {
        return roundTrip(port, method + " " + target + " HTTP/1.1\r\nX-API-Key: " + adminKey +
                                   "\r\nContent-Length: " + std::to_string(body.size()) + "\r\n\r\n" + body);
    }

    static nlohmann::json bodyOf(const Response& response) {
        return nlohmann::json::parse(response.body, nullptr, false);
    }
};

}  // namespace kelvane::testing
