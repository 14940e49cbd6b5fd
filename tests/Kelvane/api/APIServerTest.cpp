// The server over real sockets on 127.0.0.1: settings and status, request reading,
// routing and keys, and the bytes of the answers.
#include "tests/Kelvane/api/ServerFixture.h"

#include "Kelvane/api/APIRequestBodies.h"
#include "KelvaneCore/services/LogManager.h"
#include "KelvaneCore/services/NetworkInfo.h"
#include "platform/http/HttpClient.h"

#include <arpa/inet.h>
#include <netinet/in.h>

#include <gmock/gmock.h>

#include <regex>
#include <vector>

namespace kelvane {
namespace {

using namespace kelvane::testing;
using namespace std::chrono_literals;

// The three escaped bytes are the UTF-8 form of one en dash. Error texts here are compared byte
// for byte, so a plain hyphen in its place would fail every row that expects this answer.
const std::string unknownEndpoint =
    "Unknown endpoint \xE2\x80\x93 the API documentation in the app lists the available paths.";

// Parsing is told not to throw, so a broken or empty body gives a discarded value that is no
// object and ends as "<no error>". The same comes back when "error" is itself an object, as under
// /v1, which is why those answers are compared as whole JSON instead.
std::string errorOf(const Response& response) {
    auto body = nlohmann::json::parse(response.body, nullptr, false);
    if (!body.is_object() || !body.contains("error") || !body["error"].is_string()) return "<no error>";
    return body["error"].get<std::string>();
}

// Gives these tests a suite name of their own. The server, settings, secrets, port and keys they
// use are members of the fixture, so a change there reaches each test below.
class APIServerTest : public ServerFixture {};

// Each row writes the three settings, applies them and compares the status the server settles on.
// The rows share one server and one settings store, so every setting is written anew for each row
// and nothing carries over from the row before.
TEST_F(APIServerTest, StatusFollowsTheSettings) {
    struct Case {
        bool enabled;
        std::int64_t port;  // -1: not set at all
        std::string key;
        // A permitted port may be taken by another program on the test machine, so such a row
        // can't insist on a running server.
        std::string expected;  // "" means: not refused (starts or fails to bind)
    };
    // The literal is split after the dash because a hex escape takes in every hex digit that
    // follows it. Written in one piece, the digits of 65535 would become part of the last escape.
    const std::string invalidPort =
        "Invalid port (allowed: 1024\xE2\x80\x93"
        "65535).";
    // No split is needed here, since the escape is followed by a space, which ends it.
    const std::string noKey = "No API key set \xE2\x80\x93 server not started.";
    // The rows sit on both sides of each bound: 1023 and 65536 are refused, 1024 and 65535 pass.
    // The first row has a bad port and no key as well, yet expects "Inactive", so being switched
    // off is judged before either. A key of three blanks counts as no key.
    const std::vector<Case> cases = {
        {false, 80, "", "Inactive"},     {true, 1023, apiKey, invalidPort}, {true, 65536, apiKey, invalidPort},
        {true, -1, apiKey, invalidPort}, {true, 1024, apiKey, ""},          {true, 65535, apiKey, ""},
        {true, 8787, "   ", noKey},      {true, 8787, "", noKey},
    };
    for (const auto& c : cases) {
        settings.set(SettingsKeys::apiServerEnabled, c.enabled);
        if (c.port < 0)
            settings.remove(SettingsKeys::apiServerPort);
        else
            settings.set(SettingsKeys::apiServerPort, c.port);
        // The key goes in through the secret call and not through set, which is what the check
        // further down relies on when it finds no key among the mirrored values.
        EXPECT_TRUE(settings.setSecret(SettingsKeys::apiServerKey, c.key));
        std::string status = applyAndSettle();
        // With no text expected, only the two refusals are ruled out. A failed bind gives some
        // other status and still passes.
        if (c.expected.empty()) {
            EXPECT_NE(status, invalidPort) << c.port;
            EXPECT_NE(status, noKey) << c.port;
        } else {
            EXPECT_EQ(status, c.expected) << c.port << " '" << c.key << "'";
            EXPECT_FALSE(server->isRunning());
        }
        // The flags and the port are mirrored whatever follows; the key never is.
        EXPECT_EQ(group.persisted(SettingsKeys::apiServerEnabled), nlohmann::json(c.enabled));
        // A port that was never set is mirrored as 0, so the row with -1 expects 0 and not a
        // missing value.
        EXPECT_EQ(group.persisted(SettingsKeys::apiServerPort), nlohmann::json(c.port < 0 ? 0 : c.port));
        EXPECT_FALSE(group.persisted(SettingsKeys::apiServerKey).has_value());
        // Stopped after each row, so that a server started for port 1024 is not still there when
        // the next row is applied.
        server->stop(true);
    }
}

TEST_F(APIServerTest, GeneratedKeys) {
    // 48 hex digits stand for 24 bytes. The admin part is optional in the pattern, so the pattern
    // alone would not tell the two kinds apart; the prefix and the lengths below do that.
    const std::regex form("^kelvane-(admin-)?[0-9a-f]{48}$");
    std::string a = APIServer::generateAPIKey(), b = APIServer::generateAPIKey();
    std::string admin = APIServer::generateAdminAPIKey();
    EXPECT_TRUE(std::regex_match(a, form)) << a;
    EXPECT_TRUE(std::regex_match(admin, form)) << admin;
    EXPECT_TRUE(admin.starts_with("kelvane-admin-"));
    EXPECT_NE(a, b);
    // "kelvane-" has 8 characters, and 8 + 48 = 56. The admin prefix adds the 6 characters of
    // "admin-", which gives 62.
    EXPECT_EQ(a.size(), 56u);
    EXPECT_EQ(admin.size(), 62u);
}

// Goes through three states of one server: loopback only, open to the network, and stopped.
// Besides asking the server for its address, it tries real connections, so a listener bound more
// widely than it reports would show.
TEST_F(APIServerTest, BindsToLoopbackUnlessNetworkAccessIsOn) {
    startServer();
    EXPECT_EQ(server->listenerAddress(), "127.0.0.1");
    // A machine without an IPv4 address of its own has nothing to try from outside, and the check
    // is left out there.
    if (auto address = NetworkInfo::primaryIPv4Address()) {
        RawClient outside(port, address->c_str());
        EXPECT_FALSE(outside.connected()) << "reachable on " << *address;
    }

    settings.set(SettingsKeys::apiServerAllowNetworkAccess, true);
    applyAndSettle();
    // ASSERT and not EXPECT: without a running server the checks below would only repeat the same
    // failure in less clear words.
    ASSERT_TRUE(server->isRunning()) << server->statusText();
    // Which address it listens on instead is left open. The ping after it shows that loopback
    // still works with network access on.
    EXPECT_NE(server->listenerAddress(), "127.0.0.1");
    EXPECT_EQ(roundTrip(port, "GET /ping HTTP/1.1\r\n\r\n").status, 200);

    server->stop(false);
    // The status text is read only after the main executor has been drained, so that work the stop
    // has posted there is done by then.
    MainExecutor::shared().drain();
    EXPECT_EQ(server->statusText(), "Inactive");
    // Gives the listener a moment to go away before the port is tried again. A connection attempt
    // made at once could still be accepted and fail the test.
    std::this_thread::sleep_for(50ms);
    RawClient after(port);
    EXPECT_FALSE(after.connected());
}

// While the server listens, a request under an address policy (a crawl's) never reaches it,
// under any name for this machine and with network access on or off; stopped, its port is free.
TEST_F(APIServerTest, ItsPortIsClosedToTheProgramsOwnOutsideRequests) {
    startServer();
    const auto policy = platform::AddressPolicy::forStartHost("127.0.0.1");
    // Turns the outcome into one number: the HTTP status when an answer came, or 0 when no
    // connection was made. No HTTP status is 0, so the two can't be confused. An error of another
    // kind is reported here as a failure, and an exception of another type ends the test.
    auto fetch = [&](const std::string& host) {
        platform::HttpRequest request;
        request.url = "http://" + host + ":" + std::to_string(port) + "/ping";
        request.addressPolicy = policy;
        try {
            return platform::HttpClient::send(request).status;
        } catch (const platform::HttpTransportError& error) {
            EXPECT_EQ(error.kind(), platform::HttpTransportError::Kind::cannotConnect) << error.what();
            return 0L;
        }
    };
    // The same server goes from loopback to network access, so the refusal must hold again after
    // the settings have been applied a second time.
    for (bool network : {false, true}) {
        settings.set(SettingsKeys::apiServerAllowNetworkAccess, network);
        applyAndSettle();
        ASSERT_TRUE(server->isRunning()) << server->statusText();
        // The last name is the loopback address in its IPv4-mapped IPv6 form. It reaches the same
        // socket but looks like none of the others as text, so a comparison of host names alone
        // would miss it.
        for (const std::string host : {"127.0.0.1", "localhost", "[::ffff:127.0.0.1]"})
            EXPECT_EQ(fetch(host), 0L) << host << (network ? " with network access" : "");
        // The machine's outer address is tried only with network access on. Without it the server
        // isn't listening there, and a refused connection would prove nothing about the policy.
        if (auto address = NetworkInfo::primaryIPv4Address(); address && network) {
            const auto outside = platform::AddressPolicy::forStartHost(*address);
            platform::HttpRequest request;
            request.url = "http://" + *address + ":" + std::to_string(port) + "/ping";
            request.addressPolicy = outside;
            EXPECT_THROW(platform::HttpClient::send(request), platform::HttpTransportError) << *address;
        }
    }
    // The program's own calls without a policy (to its model servers) are not affected.
    EXPECT_EQ(roundTrip(port, "GET /ping HTTP/1.1\r\n\r\n").status, 200);
    server->stop(false);
    MainExecutor::shared().drain();
    // Built by hand, with port and address in network byte order as the socket calls expect them.
    // A value left in host order would name another port on most machines, and the check below
    // would pass for the wrong reason.
    sockaddr_in loopback{};
    loopback.sin_family = AF_INET;
    loopback.sin_port = htons(port);
    loopback.sin_addr.s_addr = htonl(INADDR_LOOPBACK);
    // A port still marked as the program's own after the stop would keep a policy-bound request
    // from whatever program takes that port next.
    EXPECT_FALSE(platform::OwnPort::reaches(reinterpret_cast<const sockaddr*>(&loopback), sizeof loopback));
}

// Each row is sent on a connection of its own and judged by its status and, for a refusal, its
// exact error text. They all go to /ping, which needs no key, so what decides is how the request
// is read.
TEST_F(APIServerTest, ReadingTable) {
    startServer();
    struct Case {
        std::string request;
        int status;
        std::string error;  // "" for a 200 of /ping
    };
    const std::string invalid = "Invalid Content-Length.";
    const std::string chunked = "Chunked transfer encoding is not supported \xE2\x80\x93 please send Content-Length.";
    const std::string tooLarge = "Request too large (max. 100 MB).";
    // The default body is exactly 12 bytes, which is the length the accepted rows announce. The
    // fields passed in must each end in a line break, because the one added after them is the
    // empty line that ends the head.
    auto withLength = [this](const std::string& fields, const std::string& body = "hello world!") {
        return "POST /ping HTTP/1.1\r\nHost: 127.0.0.1:" + std::to_string(port) + "\r\n" + fields + "\r\n" + body;
    };
    // Leading zeros and blanks around the number are accepted; a sign, an inner blank, hex or an
    // empty value is not. Two length fields are refused even when they agree. The twenty-digit
    // value is beyond 64 bits and counts as invalid, not as too large. 100 MB means 100 * 1024 *
    // 1024 = 104857600, so 104857601 is the first length refused with 413.
    const std::vector<Case> cases = {
        {withLength("Content-Length: 12\r\n"), 200, ""},
        {withLength("Content-Length: 012\r\n"), 200, ""},
        {withLength("Content-Length:  12 \r\n"), 200, ""},
        {withLength("content-length: 12\r\nContent-Length: 12\r\n"), 400,
         "A request may carry only one Content-Length field."},
        {withLength("Content-Length: +12\r\n"), 400, invalid},
        {withLength("Content-Length: 1 2\r\n"), 400, invalid},
        {withLength("Content-Length: 0x10\r\n"), 400, invalid},
        {withLength("Content-Length: \r\n"), 400, invalid},
        {withLength("Content-Length: 12\r\nContent-Length: 13\r\n"), 400,
         "A request may carry only one Content-Length field."},
        {withLength("Content-Length: 99999999999999999999\r\n"), 400, invalid},
        {withLength("Transfer-Encoding: chunked\r\n"), 501, chunked},
        {withLength("Transfer-Encoding: identity\r\nContent-Length: 12\r\n"), 501, chunked},
        {withLength("Content-Length: 104857601\r\n", ""), 413, tooLarge},
        {"GET /ping HTTP/1.1\r\n\r\nignored bytes", 200, ""},
    };
    for (const auto& c : cases) {
        // A 413 must come before any body byte: the request above sends none.
        auto response = roundTrip(port, c.request);
        EXPECT_EQ(response.status, c.status) << c.request;
        // For a 200 only the status is compared.
        if (!c.error.empty()) {
            EXPECT_EQ(errorOf(response), c.error) << c.request;
        }
    }
}

// A request may reach the server in any number of pieces, and neither the end of the head nor the
// end of the body need fall on the edge of one.
TEST_F(APIServerTest, AssemblesARequestFromManySmallWrites) {
    startServer();
    RawClient client(port);
    // The head takes 43 bytes and the body 26, so 69 in all.
    const std::string request = "POST /ping HTTP/1.1\r\nContent-Length: 26\r\n\r\nabcdefghijklmnopqrstuvwxyz";
    // Sends all but the last byte: 22 writes of three and one of two make 68. The write at 39
    // carries the first three bytes of the closing line breaks and the write at 42 the fourth, so
    // a server that looks for the end of the head within a single piece would miss it.
    for (std::size_t i = 0; i + 1 < request.size(); i += 3) {
        client.send(request.substr(i, std::min<std::size_t>(3, request.size() - 1 - i)));
        // The pause makes it likely that the pieces arrive apart. Without it the system may join
        // them into one and the test would show little.
        std::this_thread::sleep_for(1ms);
    }
    EXPECT_FALSE(client.readable(50ms)) << "answered before the body was complete";
    // The held-back "z" completes the 26 bytes, and only now may the answer come.
    client.send(request.substr(request.size() - 1));
    EXPECT_EQ(parseResponse(client.readAll()).status, 200);
}

// The first partial request lacks the empty line that ends its head; the second announces ten
// bytes and sends three. Both end when the client stops sending, which tells the server that
// nothing more will come.
TEST_F(APIServerTest, IncompleteRequestsAndTheLargestBody) {
    startServer();
    for (const std::string partial :
         {"GET /ping HTTP/1.1\r\nHost: localhost\r\n", "POST /ping HTTP/1.1\r\nContent-Length: 10\r\n\r\nabc"}) {
        RawClient client(port);
        client.send(partial);
        // Only the sending side ends here. The client still reads, as the 400 has to reach it.
        client.finishSending();
        auto response = parseResponse(client.readAll());
        EXPECT_EQ(response.status, 400) << partial;
        EXPECT_EQ(errorOf(response), "Incomplete request.");
    }
    // The limit itself is allowed: the server waits for the body.
    RawClient largest(port);
    // One byte less than the length refused in the reading table. Silence for the next 100 ms
    // means that no 413 was sent.
    largest.send("POST /ping HTTP/1.1\r\nContent-Length: 104857600\r\n\r\n");
    EXPECT_FALSE(largest.readable(100ms));
}

TEST_F(APIServerTest, SilentClientIsCutOffAndItsSlotFreed) {
    // The short time limit passed here keeps the test quick; the two seconds allowed below leave
    // room for a loaded machine.
    startServer(300ms);
    std::vector<std::unique_ptr<RawClient>> silent;
    // Opens as many connections as there are places and sends nothing on them. Each client is kept
    // in the vector, because letting one go would close its socket from this side and hide what
    // the server does.
    for (int i = 0; i < APIServer::maximumOpenRequests; ++i) silent.push_back(std::make_unique<RawClient>(port));
    for (auto& client : silent) {
        std::string received;
        EXPECT_TRUE(client->closedByServer(2s, &received));
        // A client that sent nothing gets no answer, just the close. One that stopped halfway
        // through a request gets a 400 instead, as the test of incomplete requests shows.
        EXPECT_EQ(received, "");
    }
    // All sixteen slots are free again. The count drops on the server's queue just after the
    // close, so a client that reconnects at once may still be turned away for a moment.
    int status = 0;
    // The end time is worked out once, at the start of the loop. A 200 leaves the loop early, and
    // the last status is kept for the check after it.
    for (auto until = std::chrono::steady_clock::now() + 2s; std::chrono::steady_clock::now() < until;) {
        status = roundTrip(port, "GET /ping HTTP/1.1\r\n\r\n").status;
        if (status == 200) break;
        std::this_thread::sleep_for(10ms);
    }
    EXPECT_EQ(status, 200);
}

// A request takes its place when its head is complete and keeps it while the body is on its way.
// The test fills every place with half-sent bodies, has one more request refused, then finishes
// one and sees its place used again.
TEST_F(APIServerTest, SeventeenthRequestInFlightIsRefused) {
    startServer();
    // Announces two bytes of body. The slow clients send one of them, so each request stays open
    // for as long as the test wants.
    const std::string head = "POST /process HTTP/1.1\r\nX-API-Key: " + apiKey + "\r\nContent-Length: 2\r\n\r\n";
    // Connections that have not finished their head take no place.
    std::vector<std::unique_ptr<RawClient>> idle;
    // These sixteen stay open through the whole test. If they counted, the slow requests after
    // them would find no place.
    for (int i = 0; i < APIServer::maximumOpenRequests; ++i) {
        idle.push_back(std::make_unique<RawClient>(port));
        idle.back()->send("POST /process HTTP/1.1\r\n");
    }
    std::vector<std::unique_ptr<RawClient>> slow;
    for (int i = 0; i < APIServer::maximumOpenRequests; ++i) {
        slow.push_back(std::make_unique<RawClient>(port));
        slow.back()->send(head + "{");
    }
    // A loaded machine may not have read every head yet; the seventeenth would take a place.
    for (int wait = 0; wait < 2000 && server->placesTaken() < APIServer::maximumOpenRequests; ++wait)
        std::this_thread::sleep_for(5ms);
    // Must hold before the next request is sent. With a place still free, that request would be
    // let in and its read would wait for an answer that depends on a body it doesn't send.
    ASSERT_EQ(server->placesTaken(), APIServer::maximumOpenRequests);
    RawClient seventeenth(port);
    seventeenth.send(head);
    // Only the head was sent, so the refusal must come without waiting for the body.
    auto refused = parseResponse(seventeenth.readAll());
    EXPECT_EQ(refused.status, 503);
    EXPECT_EQ(refused.reason, "Service Unavailable");
    EXPECT_EQ(errorOf(refused), "Too many requests at once. Please try again in a moment.");
    // A ping is still answered with every place taken, so a full server can be told from a dead
    // one.
    EXPECT_EQ(roundTrip(port, "GET /ping HTTP/1.1\r\n\r\n").status, 200);

    // The closing brace completes "{}", which is well-formed but isn't a request the route
    // accepts: hence 400, and the place is given back.
    slow.front()->send("}");
    EXPECT_EQ(parseResponse(slow.front()->readAll()).status, 400);
    int status = 0;
    // The place may come free a little after the answer has been read, so a refusal is tried again
    // for about a second. The 400 comes from judging the body and so shows that the request was
    // let in.
    for (int attempt = 0; attempt < 100 && status != 400; ++attempt) {
        status = roundTrip(port, head + "{}").status;
        if (status != 400) std::this_thread::sleep_for(10ms);
    }
    EXPECT_EQ(status, 400);
}

// Each row sends a head without a body. A request whose key is accepted therefore ends with the
// 400 for an unreadable body, and a 401 means that the key was turned down.
TEST_F(APIServerTest, RoutingAndKeys) {
    startServer();
    struct Case {
        std::string method, path, headers;
        int status;
        std::string error;  // "" when the body is not a plain error
    };
    const std::string bearer = "Authorization: Bearer " + apiKey + "\r\n";
    const std::string noKey = "API key invalid or missing.";
    const std::string notReadable(APIServer::APIRequest::failureMessage);
    // The rows also fix the order of the checks. A foreign origin is refused before the method is
    // looked at, and on /ask the method comes before the key. An unknown path is 404 without a
    // key, but everything under /admin asks for the key first, so a caller without one can't learn
    // which paths exist. A wrong X-API-Key is not made good by a right bearer key beside it, and
    // neither kind of key stands in for the other.
    const std::vector<Case> cases = {
        {"GET", "/ask", "", 405, "Only POST is supported."},
        {"OPTIONS", "/ask", "Origin: http://x\r\n", 403, "Requests from pages of other sites are not answered."},
        {"OPTIONS", "/ask", "Origin: http://localhost:" + std::to_string(port) + "\r\n", 405,
         "Only POST is supported."},
        {"POST", "/ask/", "", 404, unknownEndpoint},
        {"POST", "/nothing", bearer, 404, unknownEndpoint},
        {"POST", "/administrator", "", 404, unknownEndpoint},
        {"POST", "/webhook", "", 404, unknownEndpoint},
        {"POST", "/ask", "", 401, noKey},
        {"POST", "/ask", "Authorization: Bearer wrong\r\n", 401, noKey},
        {"POST", "/ask", "X-API-Key: wrong\r\n" + bearer, 401, noKey},
        // The scheme is a word of any case; a key without it is no key.
        {"POST", "/process", "Authorization: bearer " + apiKey + "\r\n", 400, notReadable},
        {"POST", "/process", "Authorization: BEARER " + apiKey + "\r\n", 400, notReadable},
        {"POST", "/process", "Authorization: bEaReR  " + apiKey + "\r\n", 400, notReadable},
        {"POST", "/process", bearer, 400, notReadable},
        {"POST", "/process", "Authorization: " + apiKey + "\r\n", 401, noKey},
        {"POST", "/process", "Authorization: Basic " + apiKey + "\r\n", 401, noKey},
        {"POST", "/process", "Authorization: Bearer\r\n", 401, noKey},
        {"POST", "/process", "Authorization: Bearer" + apiKey + "\r\n", 401, noKey},
        {"POST", "/process", "x-api-key: " + apiKey + "\r\n", 400, notReadable},
        {"POST", "/ask", "X-API-Key: " + adminKey + "\r\n", 401, noKey},
        {"GET", "/admin/projects", "X-API-Key: " + apiKey + "\r\n", 401, "Admin API key invalid or missing."},
        {"GET", "/admin", "", 401, "Admin API key invalid or missing."},
        {"GET", "/admin/nothing", "X-API-Key: " + adminKey + "\r\n", 404, "Unknown admin endpoint."},
        {"GET", "/admin", "X-API-Key: " + adminKey + "\r\n", 404, "Unknown admin endpoint."},
        // Methods are case-sensitive: "get" is none the path takes.
        {"get", "/admin/documents", "X-API-Key: " + adminKey + "\r\n", 405, "This path takes only GET, HEAD and POST."},
        {"PATCH", "/admin/tags/x", "X-API-Key: " + adminKey + "\r\n", 405, "This path takes only DELETE."},
        {"GET", "/admin/nothing", "", 401, "Admin API key invalid or missing."},
        {"GET", "/web/not_a_slug", "", 404, unknownEndpoint},
        {"POST", "/openapi.json", "", 405, "Only GET is supported."},
    };
    for (const auto& c : cases) {
        auto response = roundTrip(port, c.method + " " + c.path + " HTTP/1.1\r\n" + c.headers + "\r\n");
        EXPECT_EQ(response.status, c.status) << c.method << " " << c.path << " " << c.headers;
        EXPECT_EQ(errorOf(response), c.error) << c.method << " " << c.path << " " << c.headers;
        // None of these answers may let pages of other sites read it. The OpenAPI document is
        // served with such a header, as its own test shows.
        for (const auto& [name, value] : response.headers) EXPECT_FALSE(name.starts_with("access-control")) << name;
    }

    // "/v1" answers in the OpenAI form.
    auto refused = roundTrip(port, "GET /v1/models HTTP/1.1\r\n\r\n");
    EXPECT_EQ(refused.status, 401);
    // Compared as parsed JSON, so the order of the fields and the spacing don't matter, but an
    // extra or missing field does.
    EXPECT_EQ(nlohmann::json::parse(refused.body),
              nlohmann::json::parse(R"({"error":{"message":"API key invalid or missing.","type":"invalid_request_error",
                                     "param":null,"code":"invalid_api_key"}})"));
    // The right key is sent here, so the refusal comes from the path and not from the key.
    auto unknown = roundTrip(port, "GET /v1/files HTTP/1.1\r\n" + bearer + "\r\n");
    EXPECT_EQ(unknown.status, 404);
    EXPECT_EQ(nlohmann::json::parse(unknown.body)["error"]["code"], "unknown_url");
    // The question page records its unknown paths; that work ends before the test's home goes.
    auto deadline = std::chrono::steady_clock::now() + std::chrono::seconds(10);
    // Draining inside the loop lets work that waits for the main executor go on; sleeping alone
    // could leave it waiting until the deadline.
    while (APIServer::runningLogWork() > 0 && std::chrono::steady_clock::now() < deadline) {
        MainExecutor::shared().drain();
        std::this_thread::sleep_for(1ms);
    }
    EXPECT_EQ(APIServer::runningLogWork(), 0);
}

// Here 400 on a task and 404 on an admin path mean that the key was accepted, and 401 that it
// wasn't. The server runs on throughout, and each change is followed by a drain that delivers the
// change signal.
TEST_F(APIServerTest, ChangedKeysTakeEffectWithoutARestart) {
    startServer();
    const std::string request = "POST /process HTTP/1.1\r\nX-API-Key: " + apiKey + "\r\n\r\n";
    EXPECT_EQ(roundTrip(port, request).status, 400);
    // An empty key switches the API routes off; it doesn't open them.
    EXPECT_TRUE(settings.setSecret(SettingsKeys::apiServerKey, ""));
    MainExecutor::shared().drain();
    EXPECT_EQ(roundTrip(port, request).status, 401);
    // An empty header against an empty stored key would be equal if the two were simply compared.
    // It must still be refused, here and on the OpenAI routes.
    EXPECT_EQ(roundTrip(port, "POST /ask HTTP/1.1\r\nX-API-Key: \r\n\r\n").status, 401);
    EXPECT_EQ(roundTrip(port, "GET /v1/models HTTP/1.1\r\nX-API-Key: \r\n\r\n").status, 401);
    const std::string admin = "GET /admin/x HTTP/1.1\r\nX-API-Key: " + adminKey + "\r\n\r\n";
    // The admin key is separate and keeps working after the API key has been emptied.
    EXPECT_EQ(roundTrip(port, admin).status, 404);
    // Removes the setting outright where the API key was set to empty. Both ways must leave the
    // routes closed, to an empty header too.
    settings.remove(SettingsKeys::apiServerAdminKey);
    MainExecutor::shared().drain();
    EXPECT_EQ(roundTrip(port, admin).status, 401);
    EXPECT_EQ(roundTrip(port, "GET /admin/x HTTP/1.1\r\nX-API-Key: \r\n\r\n").status, 401);
}

TEST_F(APIServerTest, KeysAreKeptInMemoryAndRefreshedWhenRegenerated) {
    startServer();
    secrets->close();  // from here on every look-up in the secret store waits
    // Gives the status of a task with the given key: 400 when the key is right, because no body is
    // sent, and 401 when it is wrong.
    auto task = [&](const std::string& key) {
        return roundTrip(port, "POST /process HTTP/1.1\r\nX-API-Key: " + key + "\r\n\r\n").status;
    };
    auto admin = [&](const std::string& key) {
        return roundTrip(port, "GET /admin/x HTTP/1.1\r\nX-API-Key: " + key + "\r\n\r\n").status;
    };
    EXPECT_EQ(roundTrip(port, "GET /ping HTTP/1.1\r\n\r\n").status, 200);
    // An answer while the store is closed shows that the key was compared with a copy in memory.
    // Only right keys are tried in this state, since a wrong one may make the server read the
    // store and wait.
    EXPECT_EQ(task(apiKey), 400);
    EXPECT_EQ(admin(adminKey), 404);

    // The program regenerates both keys; storing needs no look-up, and until the change
    // signal is delivered requests go on with the keys they have.
    const std::string freshKey = APIServer::generateAPIKey(), freshAdmin = APIServer::generateAdminAPIKey();
    EXPECT_TRUE(settings.setSecret(SettingsKeys::apiServerKey, freshKey));
    EXPECT_TRUE(settings.setSecret(SettingsKeys::apiServerAdminKey, freshAdmin));
    EXPECT_EQ(roundTrip(port, "GET /ping HTTP/1.1\r\n\r\n").status, 200);
    EXPECT_EQ(task(apiKey), 400);

    // Opened before the signal is delivered, because refreshing the keys needs the look-ups that a
    // closed store holds back.
    secrets->open();
    MainExecutor::shared().drain();
    EXPECT_EQ(task(freshKey), 400);
    EXPECT_EQ(admin(freshAdmin), 404);
    // Accepting the new keys isn't enough; the replaced ones must stop working in the same
    // refresh.
    EXPECT_EQ(task(apiKey), 401);
    EXPECT_EQ(admin(adminKey), 401);
}

TEST_F(APIServerTest, KeysStoredByAnotherProgramOnTheDataFolderOpenTheServerAtOnce) {
    startServer();
    // A second program on the same data folder: its stores reach this server through the
    // files only, never through this program's change signal.
    SettingsStore elsewhere{home.path() / "settings.json",
                            std::make_shared<platform::FileSecretStore>(home.path() / "secrets.json")};
    // The request passed in is a request line with its line break; the key field and the empty
    // line are added here.
    auto statusWith = [&](const std::string& request, const std::string& key) {
        return roundTrip(port, request + "X-API-Key: " + key + "\r\n\r\n").status;
    };
    struct Case {
        const char* what;
        std::string_view setting;
        std::string request;
        // The status that shows the key was let in: 404 where the path leads nowhere, 400 where
        // the body is missing. No row expects 200.
        int accepted;
        bool oldKeyTriedFirst;  // the replaced key comes before the new one
    };
    const std::vector<Case> cases = {
        {"admin key", SettingsKeys::apiServerAdminKey, "GET /admin/x HTTP/1.1\r\n", 404, false},
        {"API key on a task route", SettingsKeys::apiServerKey, "POST /process HTTP/1.1\r\n", 400, false},
        {"API key on the OpenAI routes", SettingsKeys::apiServerKey, "GET /v1/nothing HTTP/1.1\r\n", 404, false},
        {"admin key, the old one tried first", SettingsKeys::apiServerAdminKey, "GET /admin/x HTTP/1.1\r\n", 404, true},
        {"API key, the old one tried first", SettingsKeys::apiServerKey, "POST /process HTTP/1.1\r\n", 400, true},
    };
    // Remembers the key now in force for each setting, as the later rows replace keys that earlier
    // rows have stored.
    std::map<std::string_view, std::string> current = {{SettingsKeys::apiServerKey, apiKey},
                                                       {SettingsKeys::apiServerAdminKey, adminKey}};
    for (const auto& c : cases) {
        SCOPED_TRACE(c.what);
        const std::string old = current[c.setting];
        const std::string fresh =
            c.setting == SettingsKeys::apiServerKey ? APIServer::generateAPIKey() : APIServer::generateAdminAPIKey();
        // Proves that the old key works up to this point, so a 401 for it later comes from the
        // change made next.
        ASSERT_EQ(statusWith(c.request, old), c.accepted);
        // No drain follows, on purpose: the server has to notice the new key through the files.
        ASSERT_TRUE(elsewhere.setSecret(c.setting, fresh));
        if (c.oldKeyTriedFirst) {
            // The copy still held may let one more request in; then the replaced key is gone.
            auto deadline = std::chrono::steady_clock::now() + 10s;
            while (statusWith(c.request, old) != 401 && std::chrono::steady_clock::now() < deadline)
                std::this_thread::sleep_for(20ms);
            EXPECT_EQ(statusWith(c.request, old), 401);
        }
        // The new key must work on its first try. It doesn't match the copy in memory, so the
        // server has to read the stored keys again before it may refuse.
        EXPECT_EQ(statusWith(c.request, fresh), c.accepted);
        EXPECT_EQ(statusWith(c.request, old), 401);
        EXPECT_EQ(statusWith(c.request, "kelvane-wrong"), 401);
        // Without this the next row for the same setting would start from a key that has already
        // been replaced.
        current[c.setting] = fresh;
    }
    // Nothing of a key reaches the log.
    for (const auto& [setting, key] : current)
        for (const auto& entry : LogManager::shared().entries()) EXPECT_EQ(entry.message.find(key), std::string::npos);
}

// A client that waits to be told before it sends its body (curl does for bodies over 1 MiB)
// hears "100 Continue" once its head is let in, and a refusal at once without it.
TEST_F(APIServerTest, AClientWaitingToSendItsBodyIsToldOnceItsHeadIsLetIn) {
    startServer();
    const std::string interim = "HTTP/1.1 100 Continue\r\n\r\n";
    const std::string body = R"({"name":"Expected"})";
    // Announces the real length of the body, 19 bytes. The fields passed in must end in a line
    // break, as the length field follows them directly.
    auto head = [&](const std::string& requestLine, const std::string& fields) {
        return requestLine + "\r\nHost: 127.0.0.1:" + std::to_string(port) + "\r\n" + fields +
               "Content-Length: " + std::to_string(body.size()) + "\r\n\r\n";
    };
    const std::string expect = "Expect: 100-continue\r\n";
    struct Case {
        const char* what;
        std::string head;
        bool told;  // "100 Continue" comes before the body is sent
        int status;
    };
    // The row for a body that is too large writes its head out by hand, since the helper would
    // announce the real length. An unknown expectation is ignored and the request answered as
    // usual, and so is one from an HTTP/1.0 client.
    const std::vector<Case> cases = {
        {"a body only counted", head("POST /ping HTTP/1.1", expect), true, 200},
        {"the expectation written in another case", head("POST /health HTTP/1.1", "expect: 100-Continue\r\n"), true,
         200},
        {"a task with its key", head("POST /process HTTP/1.1", expect + "X-API-Key: " + apiKey + "\r\n"), true, 400},
        {"an admin body with the admin key",
         head("POST /admin/nothing HTTP/1.1",
              expect + "X-API-Key: " + adminKey + "\r\nContent-Type: application/json\r\n"),
         true, 404},
        {"a wrong key", head("POST /process HTTP/1.1", expect + "X-API-Key: kelvane-wrong\r\n"), false, 401},
        {"no key on the OpenAI routes", head("POST /v1/chat/completions HTTP/1.1", expect), false, 401},
        {"a body too large",
         "POST /process HTTP/1.1\r\n" + expect + "X-API-Key: " + apiKey + "\r\nContent-Length: 104857601\r\n\r\n",
         false, 413},
        {"another expectation", head("POST /ping HTTP/1.1", "Expect: something-else\r\n"), false, 200},
        {"HTTP/1.0, which knows no interim answer", head("POST /ping HTTP/1.0", expect), false, 200},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.what);
        RawClient client(port);
        client.send(c.head);
        std::string reply;
        // Three courses: a client that is told sends its body afterwards; one that isn't told but
        // will be accepted sends it after a short wait; one that is refused never sends it and
        // must get its answer all the same.
        if (c.told) {
            EXPECT_EQ(client.readUntil("\r\n\r\n"), interim);
            client.send(body);
        } else if (c.status < 400) {
            // Its body goes once the server has had the head for a moment; nothing may have come.
            EXPECT_FALSE(client.readable(100ms));
            client.send(body);
        }
        reply = client.readAll();
        // The first interim answer has already been read where one was due, so this catches a
        // second one, or one sent ahead of a refusal.
        EXPECT_FALSE(reply.starts_with("HTTP/1.1 100")) << reply;
        EXPECT_EQ(parseResponse(reply).status, c.status) << reply;
    }
}

// Wrong keys that wait for the keys to be read again are all answered after one read, not
// after a read each: a flood of them costs the secret store a read now and then, and each miss
// waits for the next read, not for every read before it.
TEST_F(APIServerTest, MissesQueuedBeforeOneReadOfTheKeysAreAllAnsweredAfterIt) {
    startServer();
    // Delivers what the start has left on the main executor, so that it can't add look-ups or log
    // entries later on.
    MainExecutor::shared().drain();
    // Counts the log lines for incoming task requests; the escaped bytes are a left arrow. The
    // drain comes first so that entries still waiting there are counted.
    auto incoming = [] {
        MainExecutor::shared().drain();
        int count = 0;
        for (const auto& entry : LogManager::shared().entries())
            count += entry.message.starts_with("API \xE2\x86\x90 POST /process ") ? 1 : 0;
        return count;
    };
    // The log is shared by the whole process and may hold lines of earlier tests, so only the
    // difference from this count is used.
    const int before = incoming();
    secrets->close();
    constexpr int misses = 16;
    std::vector<std::unique_ptr<RawClient>> clients;
    for (int i = 0; i < misses; ++i) {
        clients.push_back(std::make_unique<RawClient>(port));
        clients.back()->send("POST /process HTTP/1.1\r\nHost: 127.0.0.1:" + std::to_string(port) +
                             "\r\nX-API-Key: kelvane-wrong-" + std::to_string(i) + "\r\n\r\n");
    }
    // Every head is in while the store still keeps the first read waiting.
    for (auto deadline = std::chrono::steady_clock::now() + 30s;
         incoming() - before < misses && std::chrono::steady_clock::now() < deadline;)
        std::this_thread::sleep_for(1ms);
    // The store may open only when all sixteen requests are in. A late one could start a read of
    // its own and push the number of look-ups over the limit.
    ASSERT_EQ(incoming() - before, misses);
    // One read per miss would come to 16 * 2 = 32 look-ups. The limit of 4 allows two reads: the
    // one already waiting and one for the requests that came in after it began.
    const int lookupsBefore = secrets->lookups();
    secrets->open();
    for (auto& client : clients) EXPECT_EQ(parseResponse(client->readAll(30s)).status, 401);
    // The waiting read began before some of them came in; the next one covers the rest. A read
    // looks up both keys.
    EXPECT_LE(secrets->lookups() - lookupsBefore, 4);
}

// A secret store that tells when its secrets may have changed spares wrong keys the read: while
// nothing was stored they are refused at once, even with the store's look-ups held up, and a key
// stored meanwhile, here or by another program, opens the server on its next request.
TEST_F(APIServerTest, WrongKeysAreRefusedWithoutAReadWhileNothingWasStored) {
    // Set before the server starts, so that the server works with a store that tells of changes
    // from its first read on.
    secrets->tellChanges();
    startServer();
    SettingsStore elsewhere{home.path() / "settings.json",
                            std::make_shared<platform::FileSecretStore>(home.path() / "secrets.json")};
    auto status = [&](const std::string& requestLine, const std::string& fields) {
        return roundTrip(port, requestLine + "\r\nHost: 127.0.0.1:" + std::to_string(port) + "\r\n" + fields + "\r\n")
            .status;
    };
    auto key = [](const std::string& value) { return "X-API-Key: " + value + "\r\n"; };
    // A store's change time is a mark only once it is older than the clock's coarse tick.
    auto settled = [&] {
        for (auto deadline = std::chrono::steady_clock::now() + 10s;
             !settings.secretsMark() && std::chrono::steady_clock::now() < deadline;)
            std::this_thread::sleep_for(5ms);
        // Inside a lambda this leaves only the lambda. The test goes on after a failure here, and
        // the checks that follow may fail too.
        ASSERT_TRUE(settings.secretsMark());
        // The first miss after a store reads the keys once and keeps the mark.
        EXPECT_EQ(status("POST /process HTTP/1.1", key("kelvane-wrong")), 401);
    };
    struct Miss {
        const char* what;
        std::string requestLine, fields;
        int status;
    };
    // Built anew for each round, because two of the rows use the keys that are stored at that
    // moment. Those two are right keys in the wrong place and count as misses like the others.
    // /health and /ping answer 200 whatever the key, but must not cause a read either.
    const auto misses = [&] {
        return std::vector<Miss>{
            {"a wrong key on a task", "POST /process HTTP/1.1", key("kelvane-wrong-1"), 401},
            {"a wrong key on the OpenAI routes", "GET /v1/models HTTP/1.1", "Authorization: Bearer kelvane-wrong-2\r\n",
             401},
            {"a wrong admin key", "GET /admin/x HTTP/1.1", key("kelvane-admin-wrong"), 401},
            {"the API key on an admin route", "GET /admin/x HTTP/1.1",
             key(settings.secret(SettingsKeys::apiServerKey).value_or("")), 401},
            {"the admin key on /health", "GET /health HTTP/1.1",
             "Authorization: Bearer " + settings.secret(SettingsKeys::apiServerAdminKey).value_or("") + "\r\n", 200},
            {"a wrong key on /ping", "GET /ping HTTP/1.1", key("kelvane-wrong-3"), 200},
        };
    };
    // The order matters. Building the table reads the keys from the settings, so it is done before
    // the look-ups are counted and the store is closed; afterwards it would be counted itself or
    // be held up.
    auto missWithoutARead = [&] {
        const auto table = misses();
        const int lookups = secrets->lookups();
        secrets->close();  // a read would hold its request until the store opens
        for (const auto& miss : table) {
            SCOPED_TRACE(miss.what);
            EXPECT_EQ(status(miss.requestLine, miss.fields), miss.status);
        }
        secrets->open();
        // Equal and not merely close: a single look-up made for any of the six requests fails the
        // test.
        EXPECT_EQ(secrets->lookups(), lookups);
    };
    settled();
    missWithoutARead();

    // Changed through the settings: honoured before the change signal reaches the server.
    const std::string fresh = APIServer::generateAPIKey();
    EXPECT_TRUE(settings.setSecret(SettingsKeys::apiServerKey, fresh));
    // Not drained yet, so the server can't know of the new key from the signal. It has to see that
    // the mark has changed and read the keys for this request.
    EXPECT_EQ(status("POST /process HTTP/1.1", key(fresh)), 400);
    EXPECT_EQ(status("POST /process HTTP/1.1", key(apiKey)), 401);
    // Delivers the signal now, so that any read it leads to is over before the next round counts
    // look-ups.
    MainExecutor::shared().drain();
    settled();
    missWithoutARead();

    // Stored by another program, which sends this one no signal.
    const std::string freshAdmin = APIServer::generateAdminAPIKey();
    ASSERT_TRUE(elsewhere.setSecret(SettingsKeys::apiServerAdminKey, freshAdmin));
    // No drain and no waiting after the store: the first request with the new admin key must
    // already be let in.
    EXPECT_EQ(status("GET /admin/x HTTP/1.1", key(freshAdmin)), 404);
    EXPECT_EQ(status("GET /admin/x HTTP/1.1", key(adminKey)), 401);
    settled();
    missWithoutARead();
    // Both keys in force still work after the last round of misses, so refusing without a read
    // hasn't disturbed the keys held in memory.
    EXPECT_EQ(status("GET /admin/x HTTP/1.1", key(freshAdmin)), 404);
    EXPECT_EQ(status("POST /process HTTP/1.1", key(fresh)), 400);
}

// Covers refusals as well as documents: a HEAD for an unknown path or a path that takes only POST
// must match its GET in the same way.
TEST_F(APIServerTest, HeadAnswersCarryTheHeadersOfGetAndNoBody) {
    startServer();
    const std::vector<std::pair<std::string, int>> cases = {
        {"/openapi.json", 200}, {"/openapi.yml", 200}, {"/health", 200}, {"/ask", 405}, {"/nothing", 404}};
    for (const auto& [path, status] : cases) {
        auto get = roundTrip(port, "GET " + path + " HTTP/1.1\r\nHost: 127.0.0.1:" + std::to_string(port) + "\r\n\r\n");
        auto head =
            roundTrip(port, "HEAD " + path + " HTTP/1.1\r\nHost: 127.0.0.1:" + std::to_string(port) + "\r\n\r\n");
        EXPECT_EQ(get.status, status) << path;
        EXPECT_EQ(head.status, status) << path;
        EXPECT_EQ(head.reason, get.reason) << path;
        EXPECT_EQ(head.headers, get.headers) << path;
        // The length is that of the body GET sends, not 0. Comparing the headers alone would not
        // show this if both requests reported the same wrong number.
        EXPECT_EQ(head.headers["content-length"], std::to_string(get.body.size())) << path;
        EXPECT_FALSE(get.body.empty()) << path;
        EXPECT_EQ(head.body, "") << path;
    }
}

TEST_F(APIServerTest, HeadIsBoundedOnItsOwn) {
    startServer();
    const std::string tooLarge = "Request header fields too large (max. 64 KB and 100 lines).";
    // Makes a head of exactly the given length, without the line breaks that end it. The fixed
    // part takes 28 bytes, so 65536 leaves 65508 for the filler. A length below 28 would wrap
    // around in the subtraction.
    auto filled = [](std::size_t length) {
        std::string head = "GET /ping HTTP/1.1\r\nX-Fill: ";
        return head + std::string(length - head.size(), 'f');
    };
    std::string manyLines = "GET /ping HTTP/1.1\r\n";
    // X-0 to X-100 make 101 lines, one more than allowed, while their size stays far below 64 KB,
    // so it is the count that refuses them.
    for (int i = 0; i < 101; ++i) manyLines += "X-" + std::to_string(i) + ": v\r\n";
    struct Case {
        std::string name, request;
        int status;
    };
    // The closing line breaks don't count towards the 64 KB, as the first row shows. The third row
    // never ends its head, so the server has to refuse while it is still reading.
    const std::vector<Case> cases = {
        {"the limit itself", filled(65'536) + "\r\n\r\n", 200},
        {"one byte more", filled(65'537) + "\r\n\r\n", 431},
        {"no end in sight", filled(1 << 20), 431},
        {"101 header lines", manyLines + "\r\n", 431},
    };
    for (const auto& c : cases) {
        auto response = roundTrip(port, c.request);
        EXPECT_EQ(response.status, c.status) << c.name;
        if (c.status == 431) {
            EXPECT_EQ(response.reason, "Request Header Fields Too Large") << c.name;
            EXPECT_EQ(errorOf(response), tooLarge) << c.name;
        }
    }
    // Refused before the head is whole, a HEAD request still gets no body.
    auto head = roundTrip(port, "HEAD" + manyLines.substr(3) + "\r\n");
    EXPECT_EQ(head.status, 431);
    // The length of the error text is still announced, as it is for other HEAD answers, although
    // no text follows.
    EXPECT_FALSE(head.headers["content-length"].empty());
    EXPECT_EQ(head.body, "");
}

TEST_F(APIServerTest, KeyIsCheckedBeforeAFormIsRead) {
    startServer();
    // Builds a form with one field. The filler goes in front of the first boundary line, where a
    // form may carry text that belongs to no field, and it counts towards the announced length.
    auto form = [](const std::string& target, const std::string& boundary, const std::string& fields,
                   const std::string& filler = "") {
        std::string body = filler + "--" + boundary +
                           "\r\nContent-Disposition: form-data; name=\"prompt\"\r\n\r\nhi\r\n--" + boundary + "--\r\n";
        return "POST " + target + " HTTP/1.1\r\n" + fields + "Content-Type: multipart/form-data; boundary=" + boundary +
               "\r\nContent-Length: " + std::to_string(body.size()) + "\r\n\r\n" + body;
    };
    const std::string key = "X-API-Key: " + apiKey + "\r\n", admin = "X-API-Key: " + adminKey + "\r\n";
    const std::string longBoundary = "The multipart boundary is longer than 70 characters.";
    // 10240 characters that differ from a run of dashes only at the very end. Against a filler of
    // 1 MiB of dashes, a plain search would compare some ten thousand bytes at each of about a
    // million places, so the work of reading this form must not begin without a key.
    const std::string nearMisses = std::string(10'239, '-') + "x";
    struct Case {
        std::string name, request;
        int status;
        std::string error;
    };
    // The same long boundary gives 401 without a key and 400 with it, which shows that the key
    // comes first. 70 characters are still allowed, and that request fails later, on its content.
    // Admin routes refuse a form for its type, so there the length of the boundary isn't reported.
    const std::vector<Case> cases = {
        {"10 KB boundary over 1 MiB, no key", form("/ask", nearMisses, "", std::string(1 << 20, '-')), 401,
         "API key invalid or missing."},
        {"71 characters, no key", form("/ask", std::string(71, 'b'), ""), 401, "API key invalid or missing."},
        {"71 characters, key", form("/ask", std::string(71, 'b'), key), 400, longBoundary},
        {"70 characters, key", form("/process", std::string(70, 'b'), key), 400,
         std::string(APIServer::APIRequest::failureMessage)},
        {"admin, no key", form("/admin/x", std::string(71, 'b'), ""), 401, "Admin API key invalid or missing."},
        {"admin, key", form("/admin/x", std::string(71, 'b'), admin), 415,
         "This route takes JSON: send the body with \"Content-Type: application/json\"."},
    };
    for (const auto& c : cases) {
        auto response = roundTrip(port, c.request);
        EXPECT_EQ(response.status, c.status) << c.name;
        EXPECT_EQ(errorOf(response), c.error) << c.name;
    }
}

TEST_F(APIServerTest, HealthAddsVersionOnlyForTheAPIKey) {
    startServer();
    // Checks the fields common to all callers and returns the names of all fields in the body, so
    // that each call below can compare the full set and an extra field fails.
    auto fields = [&](const std::string& headers) {
        auto response = roundTrip(port, "GET /health HTTP/1.1\r\n" + headers + "\r\n");
        EXPECT_EQ(response.status, 200);
        std::vector<std::string> keys;
        auto body = nlohmann::json::parse(response.body);
        for (auto& [key, value] : body.items()) keys.push_back(key);
        EXPECT_EQ(body["status"], "ok");
        EXPECT_EQ(body["app"], "Kelvane");
        // UTC to the second, with the closing Z and no fraction.
        EXPECT_TRUE(
            std::regex_match(body["time"].get<std::string>(), std::regex(R"(\d{4}-\d\d-\d\dT\d\d:\d\d:\d\dZ)")));
        return keys;
    };
    using ::testing::UnorderedElementsAre;
    EXPECT_THAT(fields(""), UnorderedElementsAre("status", "app", "time"));
    // The admin key counts as no key here: the request is neither refused nor given the version.
    EXPECT_THAT(fields("X-API-Key: " + adminKey + "\r\n"), UnorderedElementsAre("status", "app", "time"));
    EXPECT_THAT(fields("Authorization: Bearer " + apiKey + "\r\n"),
                UnorderedElementsAre("status", "app", "time", "version", "build"));
    EXPECT_THAT(fields("X-API-Key: " + apiKey + "\r\n"),
                UnorderedElementsAre("status", "app", "time", "version", "build"));
}

// Asks for the document once without a Host field and once with one, since the server address
// written into it depends on that.
TEST_F(APIServerTest, OpenAPIDocument) {
    startServer();
    auto withoutHost = roundTrip(port, "GET /openapi.json HTTP/1.1\r\n\r\n");
    EXPECT_EQ(withoutHost.status, 200);
    EXPECT_EQ(withoutHost.headers["content-type"], "application/json; charset=utf-8");
    EXPECT_EQ(withoutHost.headers["cache-control"], "no-cache");
    EXPECT_EQ(withoutHost.headers["access-control-allow-origin"], "*");
    EXPECT_EQ(withoutHost.headers["content-disposition"], "inline; filename=\"openapi.json\"");
    // Without a Host field the address falls back to loopback and the port in use.
    EXPECT_EQ(nlohmann::json::parse(withoutHost.body)["servers"][0]["url"], "http://127.0.0.1:" + std::to_string(port));

    const std::string host = "localhost:" + std::to_string(port);
    auto yaml = roundTrip(port, "GET /openapi.yml HTTP/1.1\r\nHost: " + host + "\r\n\r\n");
    EXPECT_EQ(yaml.status, 200);
    EXPECT_EQ(yaml.headers["content-type"], "application/yaml; charset=utf-8");
    EXPECT_EQ(yaml.headers["content-disposition"], "inline; filename=\"openapi.yaml\"");
    // With a Host field the document names the host the client used, so it works under the name
    // the client knows.
    EXPECT_NE(yaml.body.find("url: \"http://" + host + "\""), std::string::npos) << yaml.body;
    // The placeholder must be gone everywhere, not just in the line checked above.
    EXPECT_EQ(yaml.body.find("{{BASE}}"), std::string::npos);
}

TEST_F(APIServerTest, AnswersAreByteExactAndCloseTheConnection) {
    startServer();
    // Put together as text and not through the JSON library, because the bytes themselves are
    // compared. The dash is sent as it is, not escaped, and counts as three bytes in the length.
    const std::string body = "{\"error\":\"" + unknownEndpoint + "\"}";
    const std::string expected =
        "HTTP/1.1 404 Not Found\r\n"
        "Content-Type: application/json; charset=utf-8\r\n"
        "X-Content-Type-Options: nosniff\r\n"
        "Content-Length: " +
        std::to_string(body.size()) +
        "\r\n"
        "Connection: close\r\n"
        "\r\n" +
        body;
    // Two requests on one connection: one answer, then the server closes.
    RawClient client(port);
    // Both requests go out in one write, so the second is already waiting when the first is
    // answered.
    client.send("GET /nope HTTP/1.1\r\n\r\nGET /ping HTTP/1.1\r\n\r\n");
    std::string received;
    EXPECT_TRUE(client.closedByServer(3s, &received));
    // Compared to the last byte, so an added header, another order of the fields or the start of a
    // second answer would fail here.
    EXPECT_EQ(received, expected);
}

}  // namespace
}  // namespace kelvane
