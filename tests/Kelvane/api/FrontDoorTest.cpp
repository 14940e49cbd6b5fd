// The server's front door under clients that do not play along: connections that never
// finish their head, bodies that stall, bodies sent without a key, over real sockets on
// 127.0.0.1.
#include "tests/Kelvane/api/RequestLogFixture.h"

#include "Kelvane/api/PasswordGuesses.h"
#include "Kelvane/websharing/WebfreigabeStore.h"
#include "tests/Kelvane/api/SecondNetwork.h"

#include <iostream>
#include <thread>
#include <vector>

namespace kelvane {
namespace {

using namespace kelvane::testing;
using namespace std::chrono_literals;

std::string errorOf(const Response& response) {
    auto body = nlohmann::json::parse(response.body, nullptr, false);
    if (!body.is_object() || !body.contains("error") || !body["error"].is_string()) return "<no error>";
    return body["error"].get<std::string>();
}

class FrontDoorTest : public RequestLogFixture {
protected:
    // Deadlines short enough for a test; the whole request keeps the default.
    static APIServer::ReadDeadlines quick() {
        APIServer::ReadDeadlines deadlines;
        deadlines.head = 300ms;
        deadlines.bodyRead = 300ms;
        return deadlines;
    }
    std::string keyed(const std::string& target, std::uint64_t length) const {
        return "POST " + target + " HTTP/1.1\r\nX-API-Key: " + apiKey +
               "\r\nContent-Length: " + std::to_string(length) + "\r\n\r\n";
    }
    void TearDown() override {
        APIServer::useWebPasswordWait({});
        RequestLogFixture::TearDown();
    }
};

TEST_F(FrontDoorTest, UnfinishedHeadsTakeNoPlaceAndAreCutOffAtTheirDeadline) {
    startServer(quick());
    // Far more than the places of requests in flight: silent ones and ones that trickle.
    std::vector<std::unique_ptr<RawClient>> slow;
    for (int i = 0; i < 3 * APIServer::maximumOpenRequests; ++i) {
        slow.push_back(std::make_unique<RawClient>(port));
        slow.back()->send(i % 2 ? "GET /health HTTP/1.1\r\nX-Slow: " : "");
    }
    EXPECT_EQ(roundTrip(port, "GET /health HTTP/1.1\r\n\r\n").status, 200);
    EXPECT_EQ(roundTrip(port, "GET /ping HTTP/1.1\r\n\r\n").status, 200);
    auto admin = roundTrip(port, "GET /admin/nothing HTTP/1.1\r\nX-API-Key: " + adminKey + "\r\n\r\n");
    EXPECT_EQ(admin.status, 404);
    EXPECT_EQ(errorOf(admin), "Unknown admin endpoint.");

    // A byte now and then does not stretch the head's deadline.
    RawClient trickler(port);
    trickler.send("GET /health HTTP/1.1\r\n");
    bool closed = false;
    for (int i = 0; i < 40 && !closed; ++i) {
        trickler.send("X");
        closed = trickler.closedByServer(50ms);
    }
    EXPECT_TRUE(closed);
    for (auto& client : slow) {
        std::string received;
        EXPECT_TRUE(client->closedByServer(2s, &received));
        EXPECT_EQ(received, "");
    }
}

TEST_F(FrontDoorTest, StalledBodyIsCutOffAndItsPlaceFreed) {
    auto deadlines = quick();
    deadlines.bodyRead = 2s;
    startServer(deadlines);
    std::vector<std::unique_ptr<RawClient>> stalled;
    for (int i = 0; i < APIServer::maximumOpenRequests; ++i) {
        stalled.push_back(std::make_unique<RawClient>(port));
        stalled.back()->send(keyed("/process", 100) + "{");
    }
    // A byte now and then keeps each stalled body within its deadline while the server lets
    // them all in and the probes below run, however long a loaded machine makes that take.
    std::jthread trickler([&](std::stop_token stop) {
        for (int sent = 1; !stop.stop_requested() && sent < 90; ++sent) {
            for (auto& client : stalled) client->send("x");
            for (int i = 0; i < 25 && !stop.stop_requested(); ++i) std::this_thread::sleep_for(10ms);
        }
    });
    // On a busy machine the server may not have let them all in yet: the probes below would
    // take their places.
    for (int wait = 0; wait < 1000 && server->placesTaken() < APIServer::maximumOpenRequests; ++wait)
        std::this_thread::sleep_for(5ms);
    ASSERT_EQ(server->placesTaken(), APIServer::maximumOpenRequests);
    // All places are taken by requests whose body is being read: the next one is turned
    // away at once, its body unread; "/health" is answered all the same.
    int refusedStatus = 0;
    for (int attempt = 0; attempt < 50 && refusedStatus != 503; ++attempt) {
        refusedStatus = roundTrip(port, keyed("/process", 10)).status;
        if (refusedStatus != 503) std::this_thread::sleep_for(5ms);
    }
    EXPECT_EQ(refusedStatus, 503);
    auto refused = roundTrip(port, keyed("/process", 50'000'000));
    EXPECT_EQ(refused.status, 503);
    EXPECT_EQ(errorOf(refused), "Too many requests at once. Please try again in a moment.");
    // An OpenAI client is turned away in its own error shape.
    auto openAI = roundTrip(port, keyed("/v1/chat/completions", 10));
    EXPECT_EQ(openAI.status, 503);
    const auto body = nlohmann::json::parse(openAI.body, nullptr, false);
    EXPECT_TRUE(body.is_object() && body["error"].is_object() && body["error"]["type"] == "server_error" &&
                body["error"]["message"] == "Too many requests at once. Please try again in a moment.")
        << openAI.body;
    EXPECT_EQ(roundTrip(port, "GET /health HTTP/1.1\r\n\r\n").status, 200);
    // From here the bodies stall for good.
    trickler.request_stop();
    trickler.join();

    for (auto& client : stalled) {
        std::string received;
        EXPECT_TRUE(client->closedByServer(5s, &received));
        EXPECT_EQ(received, "");
    }
    // The places are free again once the server's deadlines let go of them.
    int status = 0;
    for (int attempt = 0; attempt < 200 && status != 400; ++attempt) {
        status = roundTrip(port, keyed("/process", 2) + "{}").status;
        if (status != 400) std::this_thread::sleep_for(10ms);
    }
    EXPECT_EQ(status, 400);
}

// Anyone the question page is shared with (no password) can send slow bodies, from many
// addresses; they take only the page's share of the places, and the rest stay for everything
// else.
TEST_F(FrontDoorTest, SlowQuestionPageBodiesTakeOnlyTheirShareOfThePlaces) {
    auto deadlines = quick();
    deadlines.bodyRead = 2s;
    startServer(deadlines);
    settings.set(SettingsKeys::apiServerWebEnabled, true);
    const std::string shared = makeStore("A");
    settings.set(SettingsKeys::apiServerWebSharedProjects,
                 WebfreigabeStore::gesetzt(Webfreigabe{shared, "a", std::nullopt}, shared, ""));
    const std::string slowAsk = "POST /web/ask?project=" + shared +
                                " HTTP/1.1\r\nContent-Type: application/json\r\nContent-Length: 100\r\n\r\n{";
    std::vector<std::unique_ptr<RawClient>> slow;
    std::vector<std::string> sources;
    for (int i = 0; i < APIServer::maximumOpenRequests; ++i) {
        // As many per address as one address may hold.
        sources.push_back("127.0.1." + std::to_string(1 + i / APIServer::maximumOpenStoreRequestsPerAddress));
        slow.push_back(std::make_unique<RawClient>(port, "127.0.0.1", sources.back().c_str()));
        slow.back()->send(slowAsk);
    }
    for (int wait = 0; wait < 1000 && server->questionPagePlacesTaken() < APIServer::maximumQuestionPageRequests;
         ++wait)
        std::this_thread::sleep_for(5ms);
    // Those past the page's share are turned away at once; the others wait for their body.
    int turnedAway = 0;
    for (auto& client : slow) {
        std::string received;
        if (client->closedByServer(50ms, &received) && parseResponse(received).status == 503) ++turnedAway;
    }
    EXPECT_EQ(turnedAway, APIServer::maximumOpenRequests - APIServer::maximumQuestionPageRequests);
    EXPECT_EQ(server->questionPagePlacesTaken(), APIServer::maximumQuestionPageRequests);
    EXPECT_EQ(server->placesTaken(), APIServer::maximumQuestionPageRequests);
    auto refused = roundTrip(port, slowAsk, "127.0.2.1");
    EXPECT_EQ(refused.status, 503);
    EXPECT_EQ(errorOf(refused), "Too many requests at once. Please try again in a moment.");

    // Requests with a body to other routes are still read and answered.
    EXPECT_EQ(roundTrip(port, keyed("/process", 2) + "{}").status, 400);
    auto admin =
        roundTrip(port, "POST /admin/documents HTTP/1.1\r\nX-API-Key: " + adminKey + "\r\nContent-Length: 2\r\n\r\n{}");
    EXPECT_EQ(admin.status, 400) << admin.body;
    EXPECT_EQ(roundTrip(port, "GET /health HTTP/1.1\r\n\r\n").status, 200);

    // Cut off at the body's deadline, the share is free again.
    for (auto& client : slow) EXPECT_TRUE(client->closedByServer(5s));
    for (int wait = 0; wait < 400 && server->questionPagePlacesTaken() > 0; ++wait) std::this_thread::sleep_for(5ms);
    EXPECT_EQ(server->questionPagePlacesTaken(), 0);
    EXPECT_EQ(server->placesTaken(), 0);
}

TEST_F(FrontDoorTest, BodyIsReadOnlyOnceTheHeadIsLetIn) {
    startServer();
    APIServer::useWebPasswordWait([](std::chrono::milliseconds) {});
    const std::string huge = "Content-Length: 99000000\r\n";
    struct Case {
        std::string name, head;
        int status;
        std::string error;
    };
    const std::string noKey = "API key invalid or missing.";
    const std::vector<Case> refusedAtTheHead = {
        {"task without key", "POST /ask HTTP/1.1\r\n" + huge, 401, noKey},
        {"task with a wrong key", "POST /process HTTP/1.1\r\nX-API-Key: wrong\r\n" + huge, 401, noKey},
        {"admin without key", "POST /admin/documents HTTP/1.1\r\nX-API-Key: " + apiKey + "\r\n" + huge, 401,
         "Admin API key invalid or missing."},
        {"unknown path", "POST /nothing HTTP/1.1\r\n" + huge, 404,
         "Unknown endpoint \xE2\x80\x93 the API documentation in the app lists the available paths."},
        {"wrong method", "PUT /ask HTTP/1.1\r\n" + huge, 405, "Only POST is supported."},
        {"form without key", "POST /ask HTTP/1.1\r\nContent-Type: multipart/form-data; boundary=b\r\n" + huge, 401,
         noKey},
        {"page switched off", "POST /web/ask HTTP/1.1\r\n" + huge, 503,
         "The question page has been switched off by whoever runs Kelvane on this computer."},
    };
    auto askHead = [&](const Case& c) {
        // Only the head goes out: an answer can only come before the body.
        RawClient client(port);
        client.send(c.head + "\r\n");
        auto response = parseResponse(client.readAll());
        EXPECT_EQ(response.status, c.status) << c.name;
        EXPECT_EQ(errorOf(response), c.error) << c.name;
    };
    for (const auto& c : refusedAtTheHead) askHead(c);
    {
        auto response = roundTrip(port, "POST /v1/chat/completions HTTP/1.1\r\n" + huge + "\r\n");
        EXPECT_EQ(response.status, 401);
    }

    settings.set(SettingsKeys::apiServerWebEnabled, true);
    // The largest body a question may come with, as JSON.
    const std::string largest =
        "Content-Type: application/json\r\nContent-Length: " + std::to_string(APIServer::maximumWebAskBytes) + "\r\n";
    askHead({"question as plain text", "POST /web/ask HTTP/1.1\r\nContent-Type: text/plain\r\nContent-Length: 10\r\n",
             415, "This route takes JSON: send the body with \"Content-Type: application/json\"."});
    askHead({"question too large", "POST /web/ask HTTP/1.1\r\nContent-Type: application/json\r\n" + huge, 413,
             "A question may be at most 4,000 characters, and the request with its conversation at most 1 MB."});
    askHead({"no store shared", "POST /web/ask HTTP/1.1\r\n" + largest, 404,
             "This knowledge store is not shared on the network."});
    // Shared with a password, beside a store that is no longer there.
    const std::string shared = makeStore("A");
    const std::string hash = WebfreigabeStore::hash("pw");
    settings.set(SettingsKeys::apiServerWebSharedProjects,
                 WebfreigabeStore::gesetzt(Webfreigabe{"gone", "gone", hash}, "gone", ""));
    askHead({"only a deleted store shared", "POST /web/ask HTTP/1.1\r\nX-Web-Password: pw\r\n" + largest, 404,
             "This knowledge store is not shared on the network."});
    settings.set(SettingsKeys::apiServerWebSharedProjects,
                 WebfreigabeStore::gesetzt(Webfreigabe{shared, "a", hash}, shared, ""));

    // Let in: the server waits for the body. Without a fitting password too: only the body
    // tells which store is asked, and a store that is not shared is 404, not 401.
    struct Admitted {
        std::string name, head;
    };
    const std::vector<Admitted> admitted = {
        {"task with key", keyed("/process", 1000)},
        {"admin with key",
         "POST /admin/documents HTTP/1.1\r\nX-API-Key: " + adminKey + "\r\nContent-Length: 1000\r\n\r\n"},
        {"fitting password",
         "POST /web/ask HTTP/1.1\r\nX-Web-Password: pw\r\nContent-Type: application/json\r\nContent-Length: 1000\r\n\r\n"},
        {"no password", "POST /web/ask HTTP/1.1\r\nContent-Type: application/json\r\nContent-Length: 1000\r\n\r\n"},
        {"wrong password",
         "POST /web/ask HTTP/1.1\r\nX-Web-Password: guess\r\nContent-Type: application/json\r\nContent-Length: 1000\r\n\r\n"},
    };
    for (const auto& a : admitted) {
        RawClient client(port);
        client.send(a.head);
        EXPECT_FALSE(client.readable(300ms)) << a.name;
    }
}

// With only protected shares, a request that names its store in the address is judged on its
// head: wrong or missing passwords are answered at once and hold no place, and requests that
// name their store only in the body keep to a small part of the page's share. A colleague
// with the password is answered while twenty slow guessers wait on their bodies: their places
// are still held when the answer is there, so it waited for none of them. (Timed, the answer
// measured its password's hash and the request log on a loaded machine, not the places.)
TEST_F(FrontDoorTest, SlowBodiesWithAWrongPasswordHoldNoPlaceOfAColleague) {
    auto deadlines = quick();
    deadlines.bodyRead = 60s;
    startServer(deadlines);
    APIServer::useWebPasswordWait([](std::chrono::milliseconds) {});
    PasswordGuesses::shared().forget();
    settings.set(SettingsKeys::apiServerWebEnabled, true);
    const std::string locked = makeStore("Locked");
    settings.set(SettingsKeys::apiServerWebSharedProjects,
                 WebfreigabeStore::gesetzt(Webfreigabe{locked, "locked", WebfreigabeStore::hash("pw")}, locked, ""));
    const std::string json = "Content-Type: application/json\r\nContent-Length: 100\r\n\r\n{";
    std::vector<std::unique_ptr<RawClient>> named, unnamed;
    for (int i = 0; i < 10; ++i) {
        const std::string password = i % 2 ? "X-Web-Password: guess" + std::to_string(i) + "\r\n" : "";
        named.push_back(std::make_unique<RawClient>(port));
        named.back()->send("POST /web/ask?project=" + locked + " HTTP/1.1\r\n" + password + json);
        unnamed.push_back(std::make_unique<RawClient>(port));
        unnamed.back()->send("POST /web/ask HTTP/1.1\r\n" + password + json);
    }
    // Those naming their store are refused on their head, their body unread.
    for (auto& client : named) {
        std::string received;
        EXPECT_TRUE(client->closedByServer(20s, &received));
        const int status = parseResponse(received).status;
        EXPECT_TRUE(status == 401 || status == 429) << status;
    }
    for (int wait = 0; wait < 400 && server->questionPagePlacesTaken() < 2; ++wait) std::this_thread::sleep_for(5ms);
    EXPECT_EQ(server->questionPagePlacesTaken(), APIServer::maximumUncheckedQuestionPageRequests);

    // The guessers were on this address too; spacing per address has a test of its own.
    PasswordGuesses::shared().forget();
    const std::string body = nlohmann::json{{"project", locked}, {"question", "Q?"}}.dump();
    auto answered = roundTrip(port, "POST /web/ask?project=" + locked +
                                        " HTTP/1.1\r\nX-Web-Password: pw\r\nContent-Type: application/json\r\n"
                                        "Content-Length: " +
                                        std::to_string(body.size()) + "\r\n\r\n" + body);
    EXPECT_EQ(answered.status, 200) << answered.raw;
    EXPECT_GE(server->questionPagePlacesTaken(), APIServer::maximumUncheckedQuestionPageRequests);
    // The store named in the address and another in the body are not mixed up.
    PasswordGuesses::shared().forget();
    makeStore("Unshared");
    const std::string other = nlohmann::json{{"project", "Unshared"}, {"question", "Q?"}}.dump();
    auto mixed = roundTrip(port, "POST /web/ask?project=" + locked +
                                     " HTTP/1.1\r\nX-Web-Password: pw\r\nContent-Type: application/json\r\n"
                                     "Content-Length: " +
                                     std::to_string(other.size()) + "\r\n\r\n" + other);
    EXPECT_EQ(mixed.status, 400);
    // A store named in the address that is not shared is 404 on the head, password or not.
    RawClient unshared(port);
    unshared.send("POST /web/ask?project=nothing HTTP/1.1\r\nX-Web-Password: pw\r\n" + json);
    EXPECT_EQ(parseResponse(unshared.readAll()).status, 404);
}

// With a store shared without a password beside a protected one, twenty slow bodies from one
// address, naming the open store in the address or no store at all, hold only a few places:
// colleagues on other addresses are answered at once, with or without a password. The slow
// ones come from a second network namespace where the machine allows one, else from another
// loopback address.
TEST_F(FrontDoorTest, SlowBodiesFromOneAddressLeaveOtherAddressesAnswered) {
    std::string why;
    auto network = SecondNetwork::open(why);
    if (network) {
        std::cout << "Slow bodies from " << network->thereAddress() << " in a second network namespace\n";
        settings.set(SettingsKeys::apiServerAllowNetworkAccess, true);
    } else {
        std::cout << "Slow bodies from 127.0.0.7 (no second network namespace: " << why << ")\n";
    }
    auto deadlines = quick();
    deadlines.bodyRead = 3s;
    startServer(deadlines);
    APIServer::useWebPasswordWait([](std::chrono::milliseconds) {});
    PasswordGuesses::shared().forget();
    settings.set(SettingsKeys::apiServerWebEnabled, true);
    const std::string open = makeStore("Open");
    const std::string locked = makeStore("Locked");
    auto shares = WebfreigabeStore::gesetzt(Webfreigabe{open, "open", std::nullopt}, open, "");
    shares = WebfreigabeStore::gesetzt(Webfreigabe{locked, "locked", WebfreigabeStore::hash("pw")}, locked, shares);
    settings.set(SettingsKeys::apiServerWebSharedProjects, shares);
    const std::string json = "Content-Type: application/json\r\nContent-Length: 100\r\n\r\n{";
    std::vector<std::unique_ptr<RawClient>> slow;
    for (int i = 0; i < 20; ++i) {
        if (network)
            slow.push_back(
                network->inside([&] { return std::make_unique<RawClient>(port, network->hereAddress().c_str()); }));
        else
            slow.push_back(std::make_unique<RawClient>(port, "127.0.0.1", "127.0.0.7"));
        ASSERT_TRUE(slow.back()->connected());
        slow.back()->send((i % 2 ? "POST /web/ask?project=" + open : std::string("POST /web/ask")) + " HTTP/1.1\r\n" +
                          json);
    }
    // A byte now and then keeps the slow bodies within their deadline however long a loaded
    // machine takes: an answer that waited for them would not come at all.
    std::jthread trickler([&](std::stop_token stop) {
        for (int sent = 1; !stop.stop_requested() && sent < 90; ++sent) {
            for (auto& client : slow) client->send(" ");
            for (int i = 0; i < 25 && !stop.stop_requested(); ++i) std::this_thread::sleep_for(10ms);
        }
    });
    const auto held = APIServer::maximumUncheckedQuestionPageRequests + APIServer::maximumOpenStoreRequestsPerAddress;
    // Let the slow ones take what they can.
    for (int wait = 0; wait < 1000 && server->questionPagePlacesTaken() < held; ++wait)
        std::this_thread::sleep_for(5ms);
    std::this_thread::sleep_for(50ms);
    EXPECT_EQ(server->questionPagePlacesTaken(), held);
    auto askFrom = [&](const char* source, const std::string& project, const std::string& password) {
        const std::string body = nlohmann::json{{"project", project}, {"question", "Q?"}}.dump();
        auto answered = roundTrip(
            port,
            "POST /web/ask?project=" + project + " HTTP/1.1\r\n" + password +
                "Content-Type: application/json\r\nContent-Length: " + std::to_string(body.size()) + "\r\n\r\n" + body,
            source);
        EXPECT_EQ(answered.status, 200) << source << " " << answered.raw.substr(0, 300);
        // Answered while the slow ones still hold their places, not once they were let go.
        EXPECT_GE(server->questionPagePlacesTaken(), held) << source;
    };
    askFrom("127.0.0.8", locked, "X-Web-Password: pw\r\n");
    askFrom("127.0.0.9", open, "");
}

}  // namespace
}  // namespace kelvane
