/*
 * Runs HttpClient against small servers on this machine and checks what goes out, what comes back
 * and which kind of HttpTransportError a failure gives. LoopbackServer answers with a fixed,
 * finite reply and keeps the raw requests for inspection, while EndlessReplyServer supplies
 * replies that do not end. The onData callback serves in two roles: as a place to look at the
 * process while the connection is open, and as a reader that ends the transfer by returning false.
 */
#include "platform/http/HttpClient.h"

#include "tests/platform/http/LoopbackServer.h"
#include "tests/support/EndlessReplyServer.h"
#include "tests/support/PeakMemory.h"

#include <gtest/gtest.h>

#include <arpa/inet.h>
#include <fcntl.h>
#include <netinet/in.h>
#include <sys/socket.h>

#include <filesystem>

namespace kelvane::platform {
namespace {

using kelvane::testing::EndlessReplyServer;
using kelvane::testing::LoopbackServer;

TEST(HttpClientTest, SendsMethodHeadersAndBodyAndReadsTheReply) {
    LoopbackServer server({201, "Created", "{\"ok\":true}", {{"X-Reply", "yes"}}});
    HttpRequest request;
    request.method = "POST";
    request.url = server.url("/things?q=1");
    request.headers = {{"Content-Type", "application/json"}, {"X-Custom", "a b"}};
    request.body = "{}";
    HttpResponse response = HttpClient::send(request);
    EXPECT_EQ(response.status, 201);
    EXPECT_EQ(response.body, "{\"ok\":true}");
    // The server sends the name as X-Reply and it is looked up in lower case, so this also checks
    // that header() ignores case.
    EXPECT_EQ(response.header("x-reply").value_or(""), "yes");
    ASSERT_EQ(server.requests().size(), 1u);
    // With a start position of 0, rfind can match only at the very beginning, which makes this a
    // test for a prefix that does not search the rest of the request.
    EXPECT_EQ(server.requests()[0].rfind("POST /things?q=1 HTTP/1.1\r\n", 0), 0u) << server.requests()[0];
    EXPECT_EQ(server.header(0, "X-Custom"), "a b");
    // The server helper returns this marker when the request has no such line, so the check shows
    // that the client adds no credentials of its own accord.
    EXPECT_EQ(server.header(0, "Authorization"), "<none>");
}

TEST(HttpClientTest, RefusesHeaderInjectionAndOtherSchemes) {
    HttpRequest request;
    request.url = "http://127.0.0.1:9/";
    // Sent as it stands, the line break would end this header and turn the rest of the value into
    // a Host header of its own.
    request.headers = {{"X-Evil", "a\r\nHost: elsewhere"}};
    EXPECT_THROW(HttpClient::send(request), HttpTransportError);

    HttpRequest file;
    file.url = "file:///etc/passwd";
    try {
        HttpClient::send(file);
        FAIL() << "file URL was fetched";
    } catch (const HttpTransportError& error) {
        EXPECT_EQ(error.kind(), HttpTransportError::Kind::invalidURL);
    }
}

TEST(HttpClientTest, ConnectionRefusedIsATransportError) {
    // The port is taken from a server that is destroyed at the end of the inner block, so by the
    // time of the request nothing of ours listens there and no port number has to be fixed in
    // advance.
    int port = 0;
    {
        LoopbackServer closed({200, "OK", "", {}});
        port = closed.port();
    }
    HttpRequest request;
    request.url = "http://127.0.0.1:" + std::to_string(port) + "/";
    try {
        HttpClient::send(request);
        FAIL() << "no error";
    } catch (const HttpTransportError& error) {
        EXPECT_EQ(error.kind(), HttpTransportError::Kind::cannotConnect) << error.what();
    }
}

//! Our descriptors connected to `port`, each with whether it is close-on-exec.
std::vector<std::pair<int, bool>> connectionsTo(int port) {
    std::vector<std::pair<int, bool>> found;
    std::error_code ec;
    // Linux lists each open descriptor of the process here by its number. With the error code
    // argument, a directory that cannot be opened gives an empty loop instead of an exception.
    for (const auto& entry : std::filesystem::directory_iterator("/proc/self/fd", ec)) {
        const int fd = std::stoi(entry.path().filename().string());
        sockaddr_in peer{};
        socklen_t length = sizeof peer;
        // getpeername fails for files and listening sockets, which drops them. Server and client
        // share this process, so both ends of the connection are listed, but only the client's end
        // has `port` as its peer; the accepted end sees the client's own port. The port is stored
        // in network byte order, hence ntohs.
        if (::getpeername(fd, reinterpret_cast<sockaddr*>(&peer), &length) != 0 || peer.sin_family != AF_INET ||
            ntohs(peer.sin_port) != port)
            continue;
        found.emplace_back(fd, (::fcntl(fd, F_GETFD) & FD_CLOEXEC) != 0);
    }
    return found;
}

TEST(HttpClientTest, ItsConnectionIsCloseOnExec) {
    // A program started while a request streams must not inherit its connection.
    LoopbackServer server({200, "OK", "streamed", {}});
    HttpRequest request;
    request.url = server.url("/");
    std::vector<std::pair<int, bool>> seen;
    // The descriptors are read from inside the callback because the connection is certain to exist
    // while data arrives; once send returns it may be closed.
    request.onData = [&](const char*, std::size_t) {
        seen = connectionsTo(server.port());
        return true;
    };
    HttpClient::send(request);
    ASSERT_EQ(seen.size(), 1u);
    EXPECT_TRUE(seen[0].second) << "descriptor " << seen[0].first;
}

TEST(HttpClientTest, BodyLimitAndCancellation) {
    LoopbackServer server({200, "OK", std::string(10000, 'x'), {}});
    HttpRequest request;
    request.url = server.url("/");
    request.maximumBodyBytes = 100;
    try {
        HttpClient::send(request);
        FAIL() << "no error";
    } catch (const HttpTransportError& error) {
        EXPECT_EQ(error.kind(), HttpTransportError::Kind::tooLarge);
    }
    std::stop_source stop;
    // The stop is requested before send starts, so the result does not depend on timing between
    // threads.
    stop.request_stop();
    request.maximumBodyBytes = 0;
    try {
        HttpClient::send(request, stop.get_token());
        FAIL() << "no error";
    } catch (const HttpTransportError& error) {
        EXPECT_EQ(error.kind(), HttpTransportError::Kind::cancelled);
    }
}

// A reply that never ends fails as too large once the client has kept its bound of it,
// whether the server gave no length or one too long; a body handed to a reader piece by
// piece is the reader's to bound.
TEST(HttpClientTest, AnEndlessReplyIsCutOffAtTheBoundOfWhatIsKept) {
    struct Case {
        const char* name;
        std::string head;
        bool streamed;
    };
    const Case cases[] = {
        {"no length", "HTTP/1.1 200 OK\r\nContent-Type: application/json\r\n", false},
        {"a length far too long", "HTTP/1.1 200 OK\r\nContent-Length: 100000000000\r\n", false},
        {"an error status", "HTTP/1.1 500 Internal Server Error\r\n", false},
        {"streamed", "HTTP/1.1 200 OK\r\nContent-Type: text/event-stream\r\n", true},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        EndlessReplyServer server(c.head, "{\"choices\": [", std::string(64 * 1024, ' '));
        HttpRequest request;
        request.url = server.url("/v1/chat/completions");
        std::uint64_t handedOn = 0;
        if (c.streamed)
            request.onData = [&](const char*, std::size_t size) {
                // The reader accepts data until it has seen more than four times the bound and
                // then returns false, which send reports as cancelled. Getting that far shows that
                // the bound does not apply to streamed bodies.
                handedOn += size;
                return handedOn <= 4 * keptBodyLimit;
            };
        std::optional<HttpTransportError::Kind> failure;
        const auto growth = kelvane::testing::peakMemoryGrowth([&] {
            try {
                HttpClient::send(request);
            } catch (const HttpTransportError& error) {
                failure = error.kind();
            }
        });
        ASSERT_TRUE(failure.has_value());
        if (c.streamed) {
            EXPECT_EQ(*failure, HttpTransportError::Kind::cancelled);
            EXPECT_GT(handedOn, 4 * keptBodyLimit);
        } else {
            EXPECT_EQ(*failure, HttpTransportError::Kind::tooLarge);
            // The server may have written more than the client kept, since sent bytes can still
            // wait in socket buffers; the factor of four leaves room for them.
            EXPECT_LT(server.written(), 4 * keptBodyLimit);
            // Far below what keeping the whole would take (room left for a sanitizer's quarantine).
            EXPECT_LT(growth, server.limit() / 2);
        }
    }
}

}  // namespace
}  // namespace kelvane::platform
