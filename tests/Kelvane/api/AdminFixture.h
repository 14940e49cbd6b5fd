// A real server and store for the admin handlers: each call hands one request over a real
// socket to the handler the test names, with the request's body and connection.
#pragma once

#include "tests/Kelvane/api/RequestLogFixture.h"

#include <nlohmann/json.hpp>

namespace kelvane::testing {

class AdminFixture : public RequestLogFixture {
protected:
    using Handler = std::function<void(APIServer& server, const Data& body, APIServer::ConnectionPtr connection)>;

    void SetUp() override {
        RequestLogFixture::SetUp();
        startServer();
        server->useTaskHandler(
            [this](APIServer& s, const APIServer::ParsedRequest& request, APIServer::ConnectionPtr connection) {
                Handler current;
                {
                    std::lock_guard lock(handlerMutex_);
                    current = handler_;
                }
                current(s, request.body, std::move(connection));
            });
    }

    //! One request whose body goes to `handler`; the answer as sent.
    Response call(Handler handler, const std::string& body = "") {
        {
            std::lock_guard lock(handlerMutex_);
            handler_ = std::move(handler);
        }
        return roundTrip(port, "POST /ask HTTP/1.1\r\nX-API-Key: " + apiKey +
                                   "\r\nContent-Length: " + std::to_string(body.size()) + "\r\n\r\n" + body);
    }

    static nlohmann::json bodyOf(const Response& response) {
        return nlohmann::json::parse(response.body, nullptr, false);
    }

private:
    std::mutex handlerMutex_;
    Handler handler_;
};

}  // namespace kelvane::testing
