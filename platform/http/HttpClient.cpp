/*
 * Performs one blocking HTTP exchange on its own curl handle and turns the outcome into a response
 * or a thrown transport error. send points curl's callbacks at one Exchange on its stack; they
 * fill in headers and body while curl_easy_perform runs and note there why they broke off, because
 * curl reports just a generic code. After a failed perform, send reads those notes before curl's
 * code. Redirects are followed by curl or, when the request has a judge, by send's own loop, with
 * onHeader marking replies whose bodies are dropped. Callbacks run on the calling thread, so
 * Exchange needs no lock.
 */
#include "platform/http/HttpClient.h"

#include <curl/curl.h>

#include <sys/socket.h>

#include <algorithm>
#include <cctype>
#include <exception>
#include <memory>
#include <mutex>

namespace kelvane::platform {
namespace {

struct CurlDeleter {
    void operator()(CURL* handle) const { curl_easy_cleanup(handle); }
};
struct SlistDeleter {
    void operator()(curl_slist* list) const { curl_slist_free_all(list); }
};
using CurlPtr = std::unique_ptr<CURL, CurlDeleter>;
using SlistPtr = std::unique_ptr<curl_slist, SlistDeleter>;

// Several threads may start their first request at once; the others wait here until curl's global
// set-up, which not every build makes thread-safe, is done.
void initialiseOnce() {
    static std::once_flag once;
    std::call_once(once, [] { curl_global_init(CURL_GLOBAL_DEFAULT); });
}

// Borrows the request and the handle, which both outlive it within send. curl holds its address as
// user data, so it must stay in place until the last perform has returned.
struct Exchange {
    const HttpRequest* request = nullptr;
    CURL* handle = nullptr;
    bool headReported = false;
    std::stop_token stop;
    HttpResponse response;
    // Counted after curl has undone any content encoding, so a small compressed reply that unpacks
    // to a large one still meets the limit.
    std::uint64_t received = 0;
    std::uint64_t limit = 0;
    bool tooLarge = false;
    bool sinkStopped = false;
    std::exception_ptr sinkFailure;
    // Stays set even if curl then connects to another address of the host, so it explains a
    // failure only together with CURLE_COULDNT_CONNECT.
    bool addressRefused = false;
    //! The response being read is a redirect we follow ourselves: its body is no one's.
    bool passingRedirect = false;
};

bool isRedirect(long status) {
    return status == 301 || status == 302 || status == 303 || status == 307 || status == 308;
}

// Callbacks handed to curl must not let an exception unwind through it.
std::size_t onBody(char* data, std::size_t size, std::size_t count, void* user) {
    auto* exchange = static_cast<Exchange*>(user);
    std::size_t bytes = size * count;
    try {
        if (exchange->passingRedirect) return bytes;
        exchange->received += bytes;
        if (exchange->limit > 0 && exchange->received > exchange->limit) {
            exchange->tooLarge = true;
            return 0;
        }
        if (exchange->request->onData) {
            if (!exchange->request->onData(data, bytes)) {
                exchange->sinkStopped = true;
                return 0;
            }
        } else {
            exchange->response.body.append(data, bytes);
        }
        return bytes;
    } catch (...) {
        // sinkStopped is set as well, but send looks at sinkFailure first, so the caller gets the
        // original exception and not a cancellation.
        exchange->sinkFailure = std::current_exception();
        exchange->sinkStopped = true;
        return 0;
    }
}

// Cuts whitespace off both ends, a header line's break included: " a b \r\n" becomes "a b". Text
// of nothing but whitespace is emptied by the first erase.
std::string trimmed(std::string text) {
    auto notSpace = [](unsigned char c) { return !std::isspace(c); };
    text.erase(text.begin(), std::find_if(text.begin(), text.end(), notSpace));
    text.erase(std::find_if(text.rbegin(), text.rend(), notSpace).base(), text.end());
    return text;
}

std::size_t onHeader(char* data, std::size_t size, std::size_t count, void* user) {
    auto* exchange = static_cast<Exchange*>(user);
    std::size_t bytes = size * count;
    try {
        std::string line(data, bytes);
        if (line.rfind("HTTP/", 0) == 0) {
            exchange->response.headers.clear();  // a new response (redirect, 100 Continue)
            return bytes;
        }
        // The blank line closes the head. Its headers are stored by now, so a redirect can be told
        // by its Location before any body arrives.
        if (line == "\r\n" || line == "\n") {
            long status = 0;
            curl_easy_getinfo(exchange->handle, CURLINFO_RESPONSE_CODE, &status);
            if (exchange->request->redirectAllowed && exchange->request->followRedirects && isRedirect(status) &&
                exchange->response.header("location").has_value())
                exchange->passingRedirect = true;
            if (!exchange->request->onResponseHead || exchange->headReported) return bytes;
            // Interim answers and redirects that curl follows are not the final response.
            bool followed = exchange->request->followRedirects && status >= 300 && status <= 399 &&
                            exchange->response.header("location").has_value();
            // headReported is still false on this way out, so the callback waits for a later head:
            // after a followed 302 and then a 200, it is called once, with 200.
            if ((status >= 100 && status <= 199) || followed) return bytes;
            exchange->headReported = true;
            if (!exchange->request->onResponseHead(status)) {
                exchange->sinkStopped = true;
                return 0;
            }
            return bytes;
        }
        auto colon = line.find(':');
        if (colon == std::string::npos) return bytes;
        std::string name = line.substr(0, colon);
        std::transform(name.begin(), name.end(), name.begin(),
                       [](unsigned char c) { return static_cast<char>(std::tolower(c)); });
        exchange->response.headers.emplace_back(trimmed(name), trimmed(line.substr(colon + 1)));
        return bytes;
    } catch (...) {
        return 0;
    }
}

// curl opens its sockets without close-on-exec; a program started during a request
// would inherit the connection. Every connection curl makes passes here, redirect hops
// included, with the address it is about to connect to: the place for the address policy.
curl_socket_t openCloseOnExec(void* user, curlsocktype, curl_sockaddr* address) {
    auto* exchange = static_cast<Exchange*>(user);
    if (exchange->request->addressPolicy &&
        !exchange->request->addressPolicy->allows(&address->addr, static_cast<socklen_t>(address->addrlen))) {
        // A bad socket fails this one address; curl may try the host's next one, which is checked
        // in its turn.
        exchange->addressRefused = true;
        return CURL_SOCKET_BAD;
    }
    return ::socket(address->family, address->socktype | SOCK_CLOEXEC, address->protocol);
}

// curl calls this regularly, also while no data flows. A non-zero return aborts the transfer, so a
// stop takes effect at the next call and not at once.
int onProgress(void* user, curl_off_t, curl_off_t, curl_off_t, curl_off_t) {
    auto* exchange = static_cast<Exchange*>(user);
    return exchange->stop.stop_requested() ? 1 : 0;
}

HttpTransportError::Kind kindOf(CURLcode code) {
    switch (code) {
        case CURLE_URL_MALFORMAT:
        case CURLE_UNSUPPORTED_PROTOCOL: return HttpTransportError::Kind::invalidURL;
        case CURLE_COULDNT_RESOLVE_HOST:
        case CURLE_COULDNT_RESOLVE_PROXY:
        case CURLE_COULDNT_CONNECT: return HttpTransportError::Kind::cannotConnect;
        case CURLE_OPERATION_TIMEDOUT: return HttpTransportError::Kind::timedOut;
        case CURLE_ABORTED_BY_CALLBACK: return HttpTransportError::Kind::cancelled;
        case CURLE_FILESIZE_EXCEEDED: return HttpTransportError::Kind::tooLarge;
        default: return HttpTransportError::Kind::other;
    }
}

}  // namespace

std::optional<std::string> HttpResponse::header(const std::string& lowerCaseName) const {
    for (const auto& [name, value] : headers)
        if (name == lowerCaseName) return value;
    return std::nullopt;
}

HttpResponse HttpClient::send(const HttpRequest& request, std::stop_token stop) {
    initialiseOnce();
    CurlPtr curl(curl_easy_init());
    if (!curl) throw HttpTransportError(HttpTransportError::Kind::other, "The HTTP client could not be started.");

    Exchange exchange;
    exchange.request = &request;
    exchange.stop = std::move(stop);
    exchange.handle = curl.get();
    char errorBuffer[CURL_ERROR_SIZE] = {0};
    CURL* h = curl.get();

    curl_easy_setopt(h, CURLOPT_URL, request.url.c_str());
    curl_easy_setopt(h, CURLOPT_ERRORBUFFER, errorBuffer);
    curl_easy_setopt(h, CURLOPT_NOSIGNAL, 1L);
    // Limits the first URL and the hops send takes itself; the next option covers redirects curl
    // follows. A curl built with file or ftp support could otherwise serve those.
    curl_easy_setopt(h, CURLOPT_PROTOCOLS_STR, "http,https");
    curl_easy_setopt(h, CURLOPT_REDIR_PROTOCOLS_STR, "http,https");
    // With a judge of redirects, each hop is taken here, after the judge has seen its target.
    const bool judged = request.followRedirects && request.redirectAllowed;
    // Were curl to follow judged redirects, it would request the target before redirectAllowed had
    // been asked.
    curl_easy_setopt(h, CURLOPT_FOLLOWLOCATION, request.followRedirects && !judged ? 1L : 0L);
    curl_easy_setopt(h, CURLOPT_MAXREDIRS, 10L);
    curl_easy_setopt(h, CURLOPT_ACCEPT_ENCODING, "");  // whatever curl can decode
    curl_easy_setopt(h, CURLOPT_WRITEFUNCTION, onBody);
    curl_easy_setopt(h, CURLOPT_WRITEDATA, &exchange);
    curl_easy_setopt(h, CURLOPT_HEADERFUNCTION, onHeader);
    curl_easy_setopt(h, CURLOPT_HEADERDATA, &exchange);
    curl_easy_setopt(h, CURLOPT_XFERINFOFUNCTION, onProgress);
    curl_easy_setopt(h, CURLOPT_XFERINFODATA, &exchange);
    curl_easy_setopt(h, CURLOPT_NOPROGRESS, 0L);
    curl_easy_setopt(h, CURLOPT_OPENSOCKETFUNCTION, openCloseOnExec);
    curl_easy_setopt(h, CURLOPT_OPENSOCKETDATA, &exchange);
    // Through a proxy the policy would only see the proxy's address, and the proxy would
    // reach any target for us; a request under a policy goes direct, whatever the
    // environment's proxy variables say.
    if (request.addressPolicy) curl_easy_setopt(h, CURLOPT_PROXY, "");
    // A bound named by the request wins, also with onData. With none, a kept body gets 8 << 20 =
    // 8388608 bytes and a streamed one 0, which means no limit.
    exchange.limit = request.maximumBodyBytes > 0 ? request.maximumBodyBytes : request.onData ? 0 : keptBodyLimit;
    // This refuses a declared length over the limit; the count in onBody catches a body that
    // declares none or grows when decoded.
    if (exchange.limit > 0) curl_easy_setopt(h, CURLOPT_MAXFILESIZE_LARGE, static_cast<curl_off_t>(exchange.limit));

    if (request.timeout.count() > 0) {
        curl_easy_setopt(h, CURLOPT_CONNECTTIMEOUT_MS, static_cast<long>(request.timeout.count()));
        // curl takes whole seconds here, so the time is rounded up: 1500 ms gives (1500 + 999) /
        // 1000 = 2. A 0 would switch the check off.
        long seconds = std::max<long>(1, static_cast<long>((request.timeout.count() + 999) / 1000));
        curl_easy_setopt(h, CURLOPT_LOW_SPEED_LIMIT, 1L);
        curl_easy_setopt(h, CURLOPT_LOW_SPEED_TIME, seconds);
    }
    if (request.totalTimeout.count() > 0)
        curl_easy_setopt(h, CURLOPT_TIMEOUT_MS, static_cast<long>(request.totalTimeout.count()));

    std::string method = request.method.empty() ? "GET" : request.method;
    bool sendsBody = !request.body.empty() || method == "POST" || method == "PUT" || method == "PATCH";
    // A GET with a body takes the last branch: CURLOPT_POSTFIELDS below makes curl send a POST,
    // and the custom method keeps the word GET on the request line.
    if (method == "GET" && request.body.empty()) {
        curl_easy_setopt(h, CURLOPT_HTTPGET, 1L);
    } else if (method == "HEAD") {
        curl_easy_setopt(h, CURLOPT_NOBODY, 1L);
    } else {
        curl_easy_setopt(h, CURLOPT_CUSTOMREQUEST, method.c_str());
    }
    if (sendsBody) {
        // curl keeps this pointer without copying; request.body outlives the transfer. The size is
        // given because a body may hold null bytes, where curl would stop measuring.
        curl_easy_setopt(h, CURLOPT_POSTFIELDS, request.body.data());
        curl_easy_setopt(h, CURLOPT_POSTFIELDSIZE_LARGE, static_cast<curl_off_t>(request.body.size()));
    }

    SlistPtr headers;
    auto addHeader = [&](const std::string& line) {
        // curl_slist_append returns the head of the list, which stays the same after the first line.
        curl_slist* head = curl_slist_append(headers.get(), line.c_str());
        if (!head) throw HttpTransportError(HttpTransportError::Kind::other, "Out of memory.");
        // Later calls return the pointer already owned, and resetting to it would free the list.
        if (!headers) headers.reset(head);
    };
    for (const auto& [name, value] : request.headers) {
        // A header value may not carry a line break: it would start a header of its own.
        if (name.empty() || name.find_first_of("\r\n:") != std::string::npos ||
            value.find_first_of("\r\n") != std::string::npos)
            throw HttpTransportError(HttpTransportError::Kind::other, "A request header contains a line break.");
        // "Name:" with nothing after it tells curl to leave a header out; "Name;" is its form for
        // sending one with an empty value.
        addHeader(value.empty() ? name + ";" : name + ": " + value);
    }
    // With a body of our own, skip curl's "Expect: 100-continue" wait.
    if (sendsBody) addHeader("Expect:");
    if (headers) curl_easy_setopt(h, CURLOPT_HTTPHEADER, headers.get());

    constexpr long maximumRedirects = 10;
    std::string target = request.url;
    for (;;) {
        CURLcode code = curl_easy_perform(h);
        if (code != CURLE_OK) {
            if (exchange.sinkFailure) std::rethrow_exception(exchange.sinkFailure);
            // A reply cut off after its head still said what it is (a refusal and its Retry-After).
            const auto withHead = [&](HttpTransportError error) {
                long status = 0;
                curl_easy_getinfo(h, CURLINFO_RESPONSE_CODE, &status);
                error.keepReplyHead(status, std::move(exchange.response.headers));
                return error;
            };
            // The causes noted by the callbacks come before curl's own code: a limit passed in
            // onBody arrives here as a plain write error.
            if (exchange.tooLarge || code == CURLE_FILESIZE_EXCEEDED)
                throw withHead(HttpTransportError::tooLargeReply());
            if (exchange.addressRefused && code == CURLE_COULDNT_CONNECT)
                throw HttpTransportError(HttpTransportError::Kind::cannotConnect,
                                         "The server's address may not be reached from here.");
            if (exchange.stop.stop_requested() || exchange.sinkStopped)
                throw withHead(HttpTransportError(HttpTransportError::Kind::cancelled, "The request was cancelled."));
            std::string message = errorBuffer[0] ? errorBuffer : curl_easy_strerror(code);
            throw withHead(HttpTransportError(kindOf(code), message));
        }
        curl_easy_getinfo(h, CURLINFO_RESPONSE_CODE, &exchange.response.status);
        if (!judged || !exchange.passingRedirect) break;
        char* next = nullptr;
        if (curl_easy_getinfo(h, CURLINFO_REDIRECT_URL, &next) != CURLE_OK || !next) break;
        // Copied, since the text belongs to the handle and may go with the next perform.
        target = next;
        if (!request.redirectAllowed(target))
            throw HttpTransportError(HttpTransportError::Kind::redirectRefused, target);
        // Ten hops pass; the eleventh raises the count from 10 to 11 and fails, after the judge
        // has been asked about it.
        if (++exchange.response.redirectCount > maximumRedirects)
            throw HttpTransportError(HttpTransportError::Kind::other, "Too many redirects.");
        // A 303 asks for the target with GET, as do 301 and 302 after a POST (as browsers do).
        if (exchange.response.status == 303 ||
            (method == "POST" && exchange.response.status != 307 && exchange.response.status != 308)) {
            // Clearing the custom method removes the word POST, and HTTPGET drops the body; both
            // are needed. A PUT answered with 301, or a POST with 307, skips this and repeats its
            // method and body.
            curl_easy_setopt(h, CURLOPT_CUSTOMREQUEST, nullptr);
            curl_easy_setopt(h, CURLOPT_HTTPGET, 1L);
        }
        curl_easy_setopt(h, CURLOPT_URL, target.c_str());
        exchange.passingRedirect = false;
        exchange.response.body.clear();
        exchange.response.headers.clear();
        exchange.received = 0;
    }
    // Where send took the hops itself, curl's count would be 0 and overwrite the right one.
    if (!judged) curl_easy_getinfo(h, CURLINFO_REDIRECT_COUNT, &exchange.response.redirectCount);
    char* effective = nullptr;
    if (curl_easy_getinfo(h, CURLINFO_EFFECTIVE_URL, &effective) == CURLE_OK && effective)
        exchange.response.url = effective;
    return std::move(exchange.response);
}

}  // namespace kelvane::platform
