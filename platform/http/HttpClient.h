// A small blocking HTTP client on libcurl: one request in, status, headers and body out.
// Callers run it on a worker thread; several requests may run at once (each call owns
// its own curl handle). libcurl types stay inside HttpClient.cpp.
#pragma once

#include "platform/http/AddressPolicy.h"

#include <chrono>
#include <cstdint>
#include <functional>
#include <optional>
#include <stdexcept>
#include <stop_token>
#include <string>
#include <utility>
#include <vector>

namespace kelvane::platform {

//! The most of a reply kept in memory when a request names no bound of its own: far
//! above any JSON reply of a model server or the model hub, far below what would strain
//! the program's memory.
inline constexpr std::uint64_t keptBodyLimit = std::uint64_t(8) << 20;
//! The most one line of a streamed reply (a server-sent event) may hold.
inline constexpr std::size_t streamedLineLimit = std::size_t(1) << 20;

struct HttpRequest {
    std::string method = "GET";
    std::string url;
    //! Sent in this order; an empty list sends only curl's own headers.
    std::vector<std::pair<std::string, std::string>> headers;
    //! Sent as the request body when not empty (or always, for POST/PUT/PATCH).
    std::string body;
    //! Inactivity limit: connecting, and any stretch without a byte received, may take
    //! at most this long (the platform HTTP client's timeout). Zero: no limit.
    std::chrono::milliseconds timeout{std::chrono::seconds(60)};
    //! Limit for the whole exchange. Zero: none.
    std::chrono::milliseconds totalTimeout{0};
    bool followRedirects = true;
    //! When set (with followRedirects), each redirect's target (absolute, resolved by the
    //! client) is asked before it is requested; a refused one fails the request as
    //! redirectRefused, with the target as the message, and nothing is sent to it.
    std::function<bool(const std::string& target)> redirectAllowed;
    //! The body is cut off (and the request fails as tooLarge) past this many bytes; a
    //! declared length above it fails before any of the body is read. Zero: keptBodyLimit
    //! for a body kept in HttpResponse::body; no limit for one handed to onData, whose
    //! reader bounds what it keeps (a line, a file of an announced size).
    std::uint64_t maximumBodyBytes = 0;
    //! When set, every connection (redirect hops included) is checked against it on the
    //! address it goes to; a refused one fails the request as cannotConnect. Such a
    //! request never goes through a proxy.
    std::optional<AddressPolicy> addressPolicy;
    //! Receives the body in pieces instead of HttpResponse::body. Return false to abort (the
    //! request fails as cancelled); an exception it throws fails the request as itself.
    std::function<bool(const char* data, std::size_t size)> onData;
    //! Called once with the status when the head of the final response is complete,
    //! before any of its body (streamed replies). Return false to abort.
    std::function<bool(long status)> onResponseHead;
};

struct HttpResponse {
    long status = 0;
    //! Header names lower-cased, in the order received (of the last response when redirected).
    std::vector<std::pair<std::string, std::string>> headers;
    std::string body;
    //! The URL that answered, after redirects (in curl's normal form even without one).
    std::string url;
    //! How many redirects were followed.
    long redirectCount = 0;

    //! The first header of that (lower-case) name.
    std::optional<std::string> header(const std::string& lowerCaseName) const;
};

//! A transport failure: no connection, time-out, cancellation, bad URL.
class HttpTransportError : public std::runtime_error {
public:
    enum class Kind { invalidURL, cannotConnect, timedOut, cancelled, tooLarge, redirectRefused, other };
    HttpTransportError(Kind kind, const std::string& message) : std::runtime_error(message), kind_(kind) {}
    Kind kind() const { return kind_; }
    //! A reply past the bound of what its reader keeps.
    static HttpTransportError tooLargeReply() { return {Kind::tooLarge, "The server's reply is too large."}; }

    //! The status of the reply whose head had come before the failure, or 0.
    long replyStatus() const { return replyStatus_; }
    //! The first header of that (lower-case) name in that head.
    std::optional<std::string> replyHeader(const std::string& lowerCaseName) const {
        for (const auto& [name, value] : replyHeaders_)
            if (name == lowerCaseName) return value;
        return std::nullopt;
    }
    void keepReplyHead(long status, std::vector<std::pair<std::string, std::string>> headers) {
        replyStatus_ = status;
        replyHeaders_ = std::move(headers);
    }

private:
    Kind kind_;
    long replyStatus_ = 0;
    std::vector<std::pair<std::string, std::string>> replyHeaders_;
};

struct HttpClient {
    //! Sends the request and waits for the whole reply. Any status counts as a reply;
    //! only transport failures throw HttpTransportError. Only http and https are allowed.
    static HttpResponse send(const HttpRequest& request, std::stop_token stop = {});
};

}  // namespace kelvane::platform
