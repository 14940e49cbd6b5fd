/*
 * Checks which addresses a request may reach, first on AddressPolicy alone and then through
 * HttpClient against RoutedServer instances on this machine. The client tests build requests with
 * requestFor and judge a refusal twice over: by the error that is caught and by a server's
 * targets() list, which shows whether a request arrived. Several tests repeat the same address
 * without a policy, so that a refusal can be put down to the policy and not to an unreachable
 * server. The last test leaves policies aside and covers the limit on body size.
 */
#include "platform/http/AddressPolicy.h"
#include "platform/http/HttpClient.h"

#include "tests/support/RoutedServer.h"

#include <gtest/gtest.h>

#include <cstdlib>
#include <string>
#include <vector>

namespace kelvane::platform {
namespace {

using kelvane::testing::RoutedServer;

TEST(AddressPolicyTest, ClassifiesAddresses) {
    struct Case {
        const char* address;
        AddressClass expected;
    };
    const Case cases[] = {
        {"8.8.8.8", AddressClass::publicAddress},
        {"93.184.216.34", AddressClass::publicAddress},
        {"127.0.0.1", AddressClass::loopback},
        {"127.255.0.9", AddressClass::loopback},
        {"::1", AddressClass::loopback},
        {"10.1.2.3", AddressClass::privateNetwork},
        {"172.16.0.1", AddressClass::privateNetwork},
        {"172.31.255.255", AddressClass::privateNetwork},
        {"172.32.0.1", AddressClass::publicAddress},
        {"172.15.255.255", AddressClass::publicAddress},
        {"192.168.1.1", AddressClass::privateNetwork},
        {"192.169.0.1", AddressClass::publicAddress},
        {"100.64.0.1", AddressClass::privateNetwork},
        {"100.127.255.255", AddressClass::privateNetwork},
        {"100.128.0.1", AddressClass::publicAddress},
        {"fc00::1", AddressClass::privateNetwork},
        {"fd12:3456::1", AddressClass::privateNetwork},
        {"169.254.169.254", AddressClass::linkLocal},
        {"fe80::1", AddressClass::linkLocal},
        {"febf::1", AddressClass::linkLocal},
        {"fec0::1", AddressClass::publicAddress},
        {"0.0.0.0", AddressClass::unspecified},
        {"0.1.2.3", AddressClass::unspecified},
        {"::", AddressClass::unspecified},
        {"224.0.0.1", AddressClass::multicast},
        {"239.255.255.250", AddressClass::multicast},
        {"ff02::1", AddressClass::multicast},
        {"::ffff:127.0.0.1", AddressClass::loopback},
        {"::ffff:10.0.0.1", AddressClass::privateNetwork},
        {"::ffff:169.254.169.254", AddressClass::linkLocal},
        {"::ffff:0.0.0.0", AddressClass::unspecified},
        {"::ffff:8.8.8.8", AddressClass::publicAddress},
        {"2001:db8::1", AddressClass::publicAddress},
    };
    for (const auto& c : cases) {
        auto found = AddressPolicy::classify(c.address);
        // Ends the test here, because reading an empty optional on the next line would be
        // undefined.
        ASSERT_TRUE(found.has_value()) << c.address;
        EXPECT_EQ(*found, c.expected) << c.address;
    }
    // Only literal addresses have a class. A host name gives no value rather than a default class,
    // and so does empty text.
    EXPECT_FALSE(AddressPolicy::classify("example.com").has_value());
    EXPECT_FALSE(AddressPolicy::classify("").has_value());
}

TEST(AddressPolicyTest, AStartHostOpensItsOwnClassOnly) {
    AddressPolicy publicOnly;
    EXPECT_TRUE(publicOnly.allows(AddressClass::publicAddress));
    EXPECT_FALSE(publicOnly.allows(AddressClass::loopback));
    // A public start host adds nothing to the default policy, and neither does an empty one: both
    // compare equal to a default-constructed policy.
    EXPECT_EQ(AddressPolicy::forStartHost("93.184.216.34"), publicOnly);
    EXPECT_EQ(AddressPolicy::forStartHost(""), publicOnly);

    // Four spellings of the same machine, with the IPv6 address both bare and in the brackets a
    // URL puts around it. Each opens loopback beside the public class and leaves the other classes
    // shut.
    for (const char* host : {"127.0.0.1", "[::1]", "::1", "localhost"}) {
        AddressPolicy policy = AddressPolicy::forStartHost(host);
        EXPECT_TRUE(policy.allows(AddressClass::publicAddress)) << host;
        EXPECT_TRUE(policy.allows(AddressClass::loopback)) << host;
        EXPECT_FALSE(policy.allows(AddressClass::privateNetwork)) << host;
        EXPECT_FALSE(policy.allows(AddressClass::linkLocal)) << host;
        EXPECT_FALSE(policy.allows(AddressClass::unspecified)) << host;
    }
    AddressPolicy intranet = AddressPolicy::forStartHost("192.168.0.10");
    EXPECT_TRUE(intranet.allows(AddressClass::privateNetwork));
    EXPECT_FALSE(intranet.allows(AddressClass::loopback));
    EXPECT_FALSE(intranet.allows(AddressClass::linkLocal));
}

// Passing std::nullopt leaves the request without a policy, which differs from passing
// AddressPolicy(): the default policy still refuses loopback. The ten-second timeout keeps a
// connection that hangs from holding up the test run.
HttpRequest requestFor(const std::string& url, std::optional<AddressPolicy> policy) {
    HttpRequest request;
    request.url = url;
    request.timeout = std::chrono::seconds(10);
    request.addressPolicy = std::move(policy);
    return request;
}

// The message is compared as well as the kind, since a connection that the other side refuses is
// cannotConnect too and would otherwise pass for a policy refusal. FAIL() returns from this helper
// only, so the calling test goes on to its remaining checks.
void expectRefused(const HttpRequest& request) {
    try {
        HttpClient::send(request);
        FAIL() << request.url << " was fetched";
    } catch (const HttpTransportError& error) {
        EXPECT_EQ(error.kind(), HttpTransportError::Kind::cannotConnect);
        EXPECT_STREQ(error.what(), "The server's address may not be reached from here.");
    }
}

TEST(AddressPolicyTest, TheClientChecksEveryConnectionItOpens) {
    RoutedServer server;
    server.route("/page", RoutedServer::reply(200, "hello"));

    // A policy of a public start host does not reach the loopback server.
    expectRefused(requestFor(server.url("/page"), AddressPolicy()));
    EXPECT_TRUE(server.targets().empty());

    // A loopback start host does.
    HttpResponse direct = HttpClient::send(requestFor(server.url("/page"), AddressPolicy::forStartHost("127.0.0.1")));
    EXPECT_EQ(direct.body, "hello");
    EXPECT_EQ(direct.redirectCount, 0);

    // A redirect hop is checked on its own address: 0.0.0.0 reaches this machine, but it
    // is another class than the start host's.
    RoutedServer other;
    other.route("/secret", RoutedServer::reply(200, "secret"));
    server.redirect("/hop", "http://0.0.0.0:" + std::to_string(other.port()) + "/secret");
    expectRefused(requestFor(server.url("/hop"), AddressPolicy::forStartHost("127.0.0.1")));
    // The start address is allowed, so the first server may answer /hop; it is the second server's
    // empty list that shows the redirect was stopped before its request went out.
    EXPECT_TRUE(other.targets().empty());
    // Without a policy the same hop goes through, so the refusal above was the policy's.
    HttpResponse hopped = HttpClient::send(requestFor(server.url("/hop"), std::nullopt));
    EXPECT_EQ(hopped.body, "secret");
    // The count covers redirects that were followed: 0 for the direct fetch above, 1 for this
    // single hop.
    EXPECT_EQ(hopped.redirectCount, 1);
}

TEST(AddressPolicyTest, ARequestUnderAPolicyIgnoresTheProxyVariables) {
    RoutedServer proxy;
    // A client sends an HTTP proxy the whole address in the request line, so the route is keyed by
    // the full URL and not by a path.
    proxy.route("http://10.0.0.7/page", RoutedServer::reply(200, "through the proxy"));
    const char* previous = std::getenv("http_proxy");
    // The value is copied before setenv runs, because the text getenv points to may change or
    // vanish then. Afterwards the old pointer is only tested for null, which tells a variable that
    // was unset from one that was set but empty.
    std::string saved = previous ? previous : "";
    ::setenv("http_proxy", proxy.origin().c_str(), 1);
    // The proxy would fetch any address for us, and the policy would only see the proxy's.
    // Direct, the private address is refused before any connection is made.
    bool refused = false;
    // The outcome is kept in a flag and checked further down, after the variable has been put
    // back, because the environment is shared by all tests in this process.
    try {
        HttpClient::send(requestFor("http://10.0.0.7/page", AddressPolicy::forStartHost("127.0.0.1")));
    } catch (const HttpTransportError&) {
        refused = true;
    }
    HttpResponse viaProxy = HttpClient::send(requestFor("http://10.0.0.7/page", std::nullopt));
    if (previous)
        ::setenv("http_proxy", saved.c_str(), 1);
    else
        ::unsetenv("http_proxy");
    EXPECT_TRUE(refused);
    EXPECT_EQ(viaProxy.body, "through the proxy");  // the variable is in effect without a policy
    // Exactly one entry, left by the request without a policy. A second one would mean that the
    // request under the policy had gone through the proxy as well.
    EXPECT_EQ(proxy.targets(), std::vector<std::string>{"http://10.0.0.7/page"});
}

TEST(AddressPolicyTest, ARedirectFromAnAllowedAddressIntoLoopbackIsRefused) {
    auto own = kelvane::testing::ownNonLoopbackAddress();
    // The test for an empty result comes first, so *own is read only when there is an address. An
    // address of the loopback class would make the redirect below stay within the start host's
    // class, and nothing would be left to refuse.
    if (!own || AddressPolicy::classify(*own) == AddressClass::loopback)
        GTEST_SKIP() << "this machine has no address outside the loopback class";
    RoutedServer start(*own);
    RoutedServer loopback;
    loopback.route("/admin", RoutedServer::reply(200, "admin"));
    start.route("/page", RoutedServer::reply(200, "page"));
    start.redirect("/away", loopback.url("/admin"));
    AddressPolicy policy = AddressPolicy::forStartHost(*own);
    // A precondition of the test: under a policy that allowed loopback, the redirect would rightly
    // be followed.
    ASSERT_FALSE(policy.allows(AddressClass::loopback));
    // Fetching a plain page first shows that the start address can be reached under this policy,
    // which leaves the redirect's target as the reason for the refusal that follows.
    EXPECT_EQ(HttpClient::send(requestFor(start.url("/page"), policy)).body, "page");
    expectRefused(requestFor(start.url("/away"), policy));
    EXPECT_TRUE(loopback.targets().empty());
}

// A port the program listens on is closed to every request under a policy while it is held,
// on any address of this machine and under any name, whatever classes the policy allows.
TEST(AddressPolicyTest, TheProgramsOwnPortIsClosedOnThisMachine) {
    RoutedServer own;
    own.route("/admin/settings", RoutedServer::reply(200, "settings"));
    const auto port = static_cast<std::uint16_t>(own.port());
    // This policy allows loopback, so the refusals below come from the held port and not from the
    // class of the address.
    const AddressPolicy policy = AddressPolicy::forStartHost("127.0.0.1");
    // Three ways to the same listener: an IPv4 literal, a name that has to be resolved, and an
    // IPv4 address mapped into IPv6. Comparing the text of the host would miss the last two.
    const std::vector<std::string> addresses = {
        own.url("/admin/settings"), "http://localhost:" + std::to_string(port) + "/admin/settings",
        "http://[::ffff:127.0.0.1]:" + std::to_string(port) + "/admin/settings"};
    {
        // The port is held for as long as this object lives. The inner block ends its life before
        // the final request, which uses the same policy and address and must succeed.
        OwnPort held(port);
        for (const auto& address : addresses) {
            SCOPED_TRACE(address);
            expectRefused(requestFor(address, policy));
        }
        EXPECT_TRUE(own.targets().empty());
        // Without a policy (the program's own calls to its model servers) nothing changes.
        HttpRequest plain;
        plain.url = own.url("/admin/settings");
        EXPECT_EQ(HttpClient::send(plain).body, "settings");
    }
    // Let go, the port is one like any other.
    EXPECT_EQ(HttpClient::send(requestFor(own.url("/admin/settings"), policy)).body, "settings");
    // One arrival from the request without a policy while the port was held and one after its
    // release; the three refused requests left no trace.
    EXPECT_EQ(own.targets().size(), 2u);
}

TEST(AddressPolicyTest, BodiesStopAtTheLimit) {
    RoutedServer server;
    RoutedServer::Reply endless;
    endless.body = std::string(4096, 'x');
    endless.endless = true;
    server.route("/endless", endless);
    RoutedServer::Reply declared;
    declared.body = "short";
    declared.declaredLength = 1'000'000'000;
    server.route("/declared", declared);

    HttpRequest request = requestFor(server.url("/endless"), std::nullopt);
    // One piece of 4096 bytes is still under this limit, so the client has to add up what it
    // receives and cannot judge a piece on its own.
    request.maximumBodyBytes = 10'000;
    try {
        HttpClient::send(request);
        FAIL() << "an endless body was read";
    } catch (const HttpTransportError& error) {
        EXPECT_EQ(error.kind(), HttpTransportError::Kind::tooLarge);
    }

    // A declared length above the limit fails before reading, not when the body ends short.
    request.url = server.url("/declared");
    try {
        // The reused request still carries the limit of 10,000 bytes. The five bytes of the body
        // are well below it and only the declared 1,000,000,000 is above, so tooLarge has to come
        // from the declared length.
        HttpClient::send(request);
        FAIL() << "a declared length above the limit was read";
    } catch (const HttpTransportError& error) {
        EXPECT_EQ(error.kind(), HttpTransportError::Kind::tooLarge);
    }
}

}  // namespace
}  // namespace kelvane::platform
