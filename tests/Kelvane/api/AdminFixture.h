// A real server and store for the admin routes: each call is one request over a real
// socket with the admin key.
#pragma once

#include "tests/Kelvane/api/RequestLogFixture.h"

#include <future>

#include <nlohmann/json.hpp>

namespace kelvane::testing {

class AdminFixture : public RequestLogFixture {
protected:
    void SetUp() override {
        RequestLogFixture::SetUp();
        startServer();
    }

    //! One admin request; the answer as sent. The main executor is drained meanwhile, as
    //! the application's main loop would run it.
    Response admin(const std::string& method, const std::string& target, const std::string& body = "") {
        const std::string request = method + " " + target + " HTTP/1.1\r\nX-API-Key: " + adminKey +
                                    "\r\nContent-Length: " + std::to_string(body.size()) + "\r\n\r\n" + body;
        auto answer = std::async(std::launch::async, [this, request] { return roundTrip(port, request); });
        while (answer.wait_for(std::chrono::milliseconds(1)) != std::future_status::ready)
            MainExecutor::shared().drain();
        return answer.get();
    }

    static nlohmann::json bodyOf(const Response& response) {
        return nlohmann::json::parse(response.body, nullptr, false);
    }
};

}  // namespace kelvane::testing
