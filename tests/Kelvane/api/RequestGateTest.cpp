// The request gate against a hostile web page and a hostile colleague, on a real server on
// 127.0.0.1: a page whose name points at this machine, a question of tens of megabytes,
// password guesses sent side by side, and uploads that must not hold up "/health".
#include "Kelvane/api/PasswordGuesses.h"
#include "Kelvane/websharing/WebfreigabeStore.h"
#include "platform/netinfo/NetworkInterfaces.h"
#include "tests/Kelvane/api/OpenAIFixture.h"
#include "tests/Kelvane/api/SecondNetwork.h"

#include <openssl/evp.h>
#include <openssl/sha.h>

#include <poll.h>
#include <sys/socket.h>
#include <unistd.h>

#include <fstream>
#include <regex>
#include <thread>

namespace kelvane {
namespace {

using namespace kelvane::testing;
using namespace std::chrono_literals;
using J = nlohmann::json;

std::string errorOf(const Response& response) {
    auto body = J::parse(response.body, nullptr, false);
    if (!body.is_object() || !body.contains("error") || !body["error"].is_string()) return "<no error>";
    return body["error"].get<std::string>();
}

//! The message of an OpenAI error object, with its type; "<no error>" for any other shape.
std::string openAIErrorOf(const Response& response) {
    auto body = J::parse(response.body, nullptr, false);
    if (!body.is_object() || !body.contains("error") || !body["error"].is_object()) return "<no error>";
    const J& error = body["error"];
    if (!error.contains("message") || !error.contains("type") || !error.contains("param") || !error.contains("code"))
        return "<no error>";
    return error["type"].get<std::string>() + ": " + error["message"].get<std::string>();
}

long residentKiB() {
    std::ifstream status("/proc/self/status");
    std::string line;
    while (std::getline(status, line))
        if (line.starts_with("VmRSS:")) return std::atol(line.c_str() + 6);
    return 0;
}

class RequestGateTest : public OpenAIFixture {
protected:
    void SetUp() override {
        OpenAIFixture::SetUp();
        settings.set(SettingsKeys::apiServerWebEnabled, true);
        PasswordGuesses::shared().forget();
        PasswordThrottle::shared().forget();
        // Refusals go out at once; how long they wait has its own test.
        APIServer::useWebPasswordWait([](std::chrono::milliseconds) {});
    }
    void TearDown() override {
        APIServer::useWebPasswordWait({});
        PasswordGuesses::shared().forget();
        PasswordThrottle::shared().forget();
        OpenAIFixture::TearDown();
    }
    void share(const std::string& projectId, const std::string& slug,
               std::optional<std::string> passwortHash = std::nullopt) {
        auto text = settings.string(SettingsKeys::apiServerWebSharedProjects).value_or("");
        settings.set(SettingsKeys::apiServerWebSharedProjects,
                     WebfreigabeStore::gesetzt(Webfreigabe{projectId, slug, std::move(passwortHash)}, projectId, text));
    }
    std::string own() const { return "127.0.0.1:" + std::to_string(port); }
    //! One request with the given header lines; the main executor is served meanwhile.
    Response send(const std::string& method, const std::string& target, const std::string& fields,
                  const std::string& body = "") {
        std::string text = method + " " + target + " HTTP/1.1\r\n" + fields +
                           "Content-Length: " + std::to_string(body.size()) + "\r\n\r\n" + body;
        auto future = std::async(std::launch::async, [this, text] { return roundTrip(port, text); });
        while (future.wait_for(1ms) != std::future_status::ready) MainExecutor::shared().drain();
        return future.get();
    }
    std::string question(const std::string& project, const std::string& text,
                         std::optional<std::string> session = std::nullopt) {
        J body = {{"project", project}, {"question", text}};
        if (session) body["session"] = *session;
        return body.dump();
    }
};

// A page under a foreign name that points at 127.0.0.1 is refused before anything is done,
// whatever it asks for; a request from another site's page is refused too.
TEST_F(RequestGateTest, OnlyRequestsAddressedToThisServerFromItsOwnPagesAreAnswered) {
    const std::string id = storeWithDocument("Open");
    share(id, "open");
    const std::string json = "Content-Type: application/json\r\n";
    const std::string misdirected =
        "This server answers only requests addressed to it: 127.0.0.1, localhost or, with network access on, this "
        "computer's own name or address, with its port.";
    const std::string foreignPage = "Requests from pages of other sites are not answered.";
    struct Case {
        std::string name, method, target, fields;
        int status;
        std::string error;  // "" when the route itself answers
    };
    const std::string p = std::to_string(port);
    const std::vector<Case> cases = {
        {"foreign name", "GET", "/web/projects", "Host: evil.example:" + p + "\r\n", 421, misdirected},
        {"foreign name ending in localhost", "GET", "/web/", "Host: localhost.evil.example:" + p + "\r\n", 421,
         misdirected},
        {"a name under localhost", "GET", "/health", "Host: evil.localhost:" + p + "\r\n", 421, misdirected},
        {"empty host", "GET", "/health", "Host: \r\n", 421, misdirected},
        {"another port", "GET", "/health", "Host: 127.0.0.1:1\r\n", 421, misdirected},
        {"port that is no number", "GET", "/health", "Host: 127.0.0.1:8a\r\n", 421, misdirected},
        {"before the admin key", "GET", "/admin/projects", "Host: evil.example\r\n", 421, misdirected},
        {"before the question route", "POST", "/web/ask", "Host: evil.example\r\n" + json, 421, misdirected},
        {"the machine's name without network access", "GET", "/health",
         "Host: " +
             [] {
                 char name[256] = {};
                 ::gethostname(name, sizeof name - 1);
                 return std::string(name);
             }() +
             ":" + p + "\r\n",
         421, misdirected},
        {"loopback address", "GET", "/health", "Host: 127.0.0.1:" + p + "\r\n", 200, ""},
        {"localhost in capitals", "GET", "/health", "Host: LocalHost:" + p + "\r\n", 200, ""},
        {"localhost with its dot", "GET", "/health", "Host: localhost.:" + p + "\r\n", 200, ""},
        {"IPv6 loopback", "GET", "/health", "Host: [::1]:" + p + "\r\n", 200, ""},
        {"no port", "GET", "/health", "Host: localhost\r\n", 421, misdirected},
        {"no host at all", "GET", "/health", "", 200, ""},
        {"another site's page", "POST", "/web/ask", "Host: " + own() + "\r\nOrigin: http://evil.example\r\n" + json,
         403, foreignPage},
        {"another port's page", "GET", "/web/projects", "Host: " + own() + "\r\nOrigin: http://127.0.0.1:1\r\n", 403,
         foreignPage},
        {"a sandboxed page", "GET", "/web/projects", "Origin: null\r\n", 403, foreignPage},
        // Without a port an origin is port 80, not this server's.
        {"the server's host without a port", "GET", "/v1/models",
         "X-API-Key: " + apiKey + "\r\nOrigin: http://127.0.0.1\r\n", 403, foreignPage},
        {"an OpenAI route from another site's page", "POST", "/v1/chat/completions",
         "X-API-Key: " + apiKey + "\r\nOrigin: http://evil.example\r\n" + json, 403, foreignPage},
        {"an OpenAI route under a foreign name", "GET", "/v1/models",
         "X-API-Key: " + apiKey + "\r\nHost: evil.example:" + p + "\r\n", 421, misdirected},
        {"localhost without a port", "GET", "/web/projects", "Origin: http://localhost\r\n", 403, foreignPage},
        {"the IPv6 loopback without a port", "GET", "/web/projects", "Origin: http://[::1]\r\n", 403, foreignPage},
        {"an https page", "GET", "/web/projects", "Origin: https://" + own() + "\r\n", 403, foreignPage},
        {"the page itself", "GET", "/web/projects", "Host: " + own() + "\r\nOrigin: http://" + own() + "\r\n", 200, ""},
        {"the page under localhost", "GET", "/web/projects", "Origin: http://localhost:" + p + "\r\n", 200, ""},
        {"the description for any page", "GET", "/openapi.json", "Origin: http://evil.example\r\n", 200, ""},
        {"plain text to the question route", "POST", "/web/ask", "Content-Type: text/plain\r\n", 415,
         "This route takes JSON: send the body with \"Content-Type: application/json\"."},
        {"a form to the question route", "POST", "/web/ask", "Content-Type: application/x-www-form-urlencoded\r\n", 415,
         "This route takes JSON: send the body with \"Content-Type: application/json\"."},
        {"no type to the question route", "POST", "/web/ask", "", 415,
         "This route takes JSON: send the body with \"Content-Type: application/json\"."},
        {"a form to an admin route", "POST", "/admin/qa",
         "X-API-Key: " + adminKey + "\r\nContent-Type: multipart/form-data; boundary=b\r\n", 415,
         "This route takes JSON: send the body with \"Content-Type: application/json\"."},
    };
    for (const auto& c : cases) {
        const std::string body = c.method == "POST" ? question(id, "Q?") : "";
        auto response = send(c.method, c.target, c.fields, body);
        EXPECT_EQ(response.status, c.status) << c.name << "\n" << response.body;
        // OpenAI clients read every refusal of "/v1" as an OpenAI error object.
        if (!c.error.empty() && c.target.starts_with("/v1/")) {
            EXPECT_EQ(openAIErrorOf(response), "invalid_request_error: " + c.error) << c.name;
        } else if (!c.error.empty()) {
            EXPECT_EQ(errorOf(response), c.error) << c.name;
        }
    }
    // The page's own question, as a browser sends it, is answered.
    auto asked =
        send("POST", "/web/ask", "Host: " + own() + "\r\nOrigin: http://" + own() + "\r\n" + json, question(id, "Q?"));
    EXPECT_EQ(asked.status, 200) << asked.body;
    EXPECT_EQ(asked.headers["content-type"], "text/event-stream; charset=utf-8");
}

TEST_F(RequestGateTest, WithNetworkAccessTheMachinesOwnNamesAndAddressesAreTaken) {
    settings.set(SettingsKeys::apiServerAllowNetworkAccess, true);
    applyAndSettle();
    ASSERT_TRUE(server->isRunning()) << server->statusText();
    const std::string p = std::to_string(port);
    char name[256] = {};
    ASSERT_EQ(::gethostname(name, sizeof name - 1), 0);
    std::vector<std::string> hosts = {std::string(name) + ":" + p, std::string(name) + ".local:" + p};
    if (auto addresses = platform::NetworkInterfaces::addresses()) {
        for (const auto& address : *addresses) {
            if (address.address.empty() || address.address.find('%') != std::string::npos) continue;
            // Another test program's second network may be gone again by the time it is asked.
            if (SecondNetwork::takesItsAddressesFrom(address.address)) continue;
            hosts.push_back(address.family == platform::InterfaceAddress::Family::ipv6
                                ? "[" + address.address + "]:" + p
                                : address.address + ":" + p);
        }
    }
    for (const auto& host : hosts) EXPECT_EQ(send("GET", "/health", "Host: " + host + "\r\n").status, 200) << host;
    EXPECT_EQ(send("GET", "/health", "Host: evil.example:" + p + "\r\n").status, 421);
    EXPECT_EQ(send("GET", "/health", "Host: " + std::string(name) + ".evil.example:" + p + "\r\n").status, 421);
}

// The machine's addresses are kept between requests: one given to the machine after the first
// check is taken once the kernel has told of it, and refused again once it is gone.
TEST_F(RequestGateTest, AnAddressTheMachineGainsOrLosesIsToldByTheKernel) {
    settings.set(SettingsKeys::apiServerAllowNetworkAccess, true);
    applyAndSettle();
    ASSERT_TRUE(server->isRunning()) << server->statusText();
    if (!platform::NetworkInterfaces::addressChanges()) GTEST_SKIP() << "the kernel announces no address changes here";
    // A /30 from the benchmarking range, the one a second network takes on this side.
    std::string why;
    auto probe = SecondNetwork::open(why);
    if (!probe) GTEST_SKIP() << why;
    const std::string address = probe->hereAddress(), host = "Host: " + address + ":" + std::to_string(port) + "\r\n";
    auto changedSince = [](std::uint64_t before) {
        for (auto deadline = std::chrono::steady_clock::now() + 10s;
             *platform::NetworkInterfaces::addressChanges() == before && std::chrono::steady_clock::now() < deadline;)
            std::this_thread::sleep_for(1ms);
        return *platform::NetworkInterfaces::addressChanges() != before;
    };
    auto before = *platform::NetworkInterfaces::addressChanges();
    probe.reset();
    ASSERT_TRUE(changedSince(before));
    EXPECT_EQ(send("GET", "/health", host).status, 421);

    before = *platform::NetworkInterfaces::addressChanges();
    auto network = SecondNetwork::open(why);
    ASSERT_TRUE(network) << why;
    ASSERT_EQ(network->hereAddress(), address);
    ASSERT_TRUE(changedSince(before));
    EXPECT_EQ(send("GET", "/health", host).status, 200);

    before = *platform::NetworkInterfaces::addressChanges();
    network.reset();
    ASSERT_TRUE(changedSince(before));
    EXPECT_EQ(send("GET", "/health", host).status, 421);
}

// A question the page could never send is refused on its head: the body is never held,
// nothing reaches the request log, and the fields a record keeps are bounded.
TEST_F(RequestGateTest, AQuestionOfTensOfMegabytesIsRefusedWithoutBeingHeld) {
    const std::string id = storeWithDocument("Open");
    share(id, "open");
    const std::uint64_t length = 74'000'000;
    const std::string head = "POST /web/ask HTTP/1.1\r\nHost: " + own() +
                             "\r\nContent-Type: application/json\r\nContent-Length: " + std::to_string(length) +
                             "\r\n\r\n{\"project\":\"" + id + "\",\"question\":\"";
    const std::string piece(1 << 20, 'a');
    const long before = residentKiB();
    std::atomic<long> peak{before};
    std::atomic<bool> sampling{true};
    std::thread sampler([&] {
        while (sampling) {
            peak = std::max(peak.load(), residentKiB());
            std::this_thread::sleep_for(5ms);
        }
    });
    RawClient client(port);
    ASSERT_TRUE(client.connected());
    client.send(head);
    std::uint64_t sent = head.size();
    std::string answer;
    // Sends as the server takes it, until the answer comes; bounded by the body.
    while (sent < length && !client.readable(0ms)) {
        client.send(piece);
        sent += piece.size();
    }
    answer = client.readAll();
    sampling = false;
    sampler.join();
    auto response = parseResponse(answer);
    EXPECT_EQ(response.status, 413);
    EXPECT_EQ(errorOf(response),
              "A question may be at most 4,000 characters, and the request with its conversation at most 1 MB.");
    EXPECT_LT(peak - before, 50 * 1024) << "KiB more while the question came";

    // Within the body's bound, the question and the conversation's label have their own.
    const std::string json = "Host: " + own() + "\r\nContent-Type: application/json\r\n";
    struct Case {
        std::string name, body;
        int status;
        std::string error;
    };
    std::string accents;
    for (int i = 0; i < 4'000; ++i) accents += "\xC3\xA9";
    const std::vector<Case> cases = {
        {"question of 4,001 characters", question(id, std::string(4'001, 'q')), 413,
         "A question may be at most 4,000 characters."},
        {"question of 4,001 characters beyond ASCII", question(id, accents + "\xC3\xA9"), 413,
         "A question may be at most 4,000 characters."},
        {"session label of 201 characters", question(id, "Q?", std::string(201, 's')), 413,
         "The conversation label may be at most 200 characters."},
    };
    for (const auto& c : cases) {
        auto refused = send("POST", "/web/ask", json, c.body);
        EXPECT_EQ(refused.status, c.status) << c.name;
        EXPECT_EQ(errorOf(refused), c.error) << c.name;
    }
    EXPECT_TRUE(store.listAPIRequests(id, 10).empty());
    // The largest of each is asked as usual.
    auto asked = send("POST", "/web/ask", json, question(id, accents, std::string(200, 's')));
    EXPECT_EQ(asked.status, 200) << asked.body;
    ASSERT_TRUE(eventually([&] { return store.listAPIRequests(id, 10).size() == 1; }));
    EXPECT_EQ(store.listAPIRequests(id, 10).front().question, accents);
}

// A body of JSON nested a million deep is refused (400), and what reading it took goes back
// to the system once the request is done: the idle server is about its size before.
TEST_F(RequestGateTest, AfterADeeplyNestedBodyTheMemoryGoesBack) {
#if defined(__SANITIZE_ADDRESS__) || defined(__SANITIZE_THREAD__)
    GTEST_SKIP() << "a sanitizer's allocator keeps freed memory of its own";
#endif
    const std::string depth(1'000'000, '[');
    const std::string nested = "{\"question\":" + depth + std::string(depth.size(), ']') + "}";
    const std::string fields = "Host: " + own() + "\r\nX-API-Key: " + apiKey + "\r\nContent-Type: application/json\r\n";
    const long before = residentKiB();
    for (const std::string route : {"/ask", "/summarize", "/v1/chat/completions"}) {
        auto refused = send("POST", route, fields, nested);
        EXPECT_EQ(refused.status, 400) << route << " " << refused.body.substr(0, 200);
    }
    // Each body leaves tens of MB behind when nothing hands them back.
    EXPECT_TRUE(eventually([&] { return residentKiB() - before < 20 * 1024; }))
        << residentKiB() - before << " KiB more than before";
}

// Guesses sent side by side get through no faster than guesses sent in turn: beyond the
// turn that is free, each is refused at once (429, with the wait) and costs no hashing,
// and the right password among them is refused like the rest.
TEST_F(RequestGateTest, PasswordGuessesSentSideBySideWaitTheirTurn) {
    const std::string id = storeWithDocument("Locked");
    share(id, "locked", WebfreigabeStore::hash("right"));
    const std::string json = "Host: " + own() + "\r\nContent-Type: application/json\r\n";
    auto guess = [&](const std::string& password) {
        return send("POST", "/web/ask", json + "X-Web-Password: " + password + "\r\n", question(id, "Q?"));
    };
    // A guess in turn, waiting as long as the server says (bounded).
    auto guessInTurn = [&](const std::string& password) {
        for (int attempt = 0; attempt < 20; ++attempt) {
            auto response = guess(password);
            if (response.status != 429) return response;
            std::this_thread::sleep_for(std::chrono::seconds(std::stoi(response.headers["retry-after"])));
        }
        return Response{};
    };
    for (int i = 0; i < 5; ++i) EXPECT_EQ(guessInTurn("wrong-" + std::to_string(i)).status, 401) << i;
    // The right password right after them is held back too (refused at once, the refusal
    // saying how long). That long later the turn is free, and stays free until a guess takes
    // it: the guesses sent side by side below find it so, whatever the machine's load.
    const auto held = guess("right");
    ASSERT_EQ(held.status, 429);
    std::this_thread::sleep_for(std::chrono::seconds(std::stoi(held.headers.at("retry-after"))));

    constexpr int side = 24;
    std::vector<Response> answers(side);
    {
        std::vector<std::thread> guessing;
        for (int i = 0; i < side; ++i)
            guessing.emplace_back([&, i] {
                answers[i] =
                    roundTrip(port, "POST /web/ask HTTP/1.1\r\n" + json + "X-Web-Password: side-" + std::to_string(i) +
                                        "\r\nContent-Length: " + std::to_string(question(id, "Q?").size()) +
                                        "\r\n\r\n" + question(id, "Q?"));
            });
        while (std::any_of(guessing.begin(), guessing.end(), [](auto& t) { return t.joinable(); })) {
            MainExecutor::shared().drain();
            for (auto& t : guessing)
                if (t.joinable()) {
                    t.join();
                    break;
                }
        }
    }
    int checked = 0, refused = 0, busy = 0;
    for (const auto& answer : answers) {
        if (answer.status == 401) ++checked;
        // Guesses naming their store only in the body take few places at once; the rest are
        // turned away before their body is read, which checks no password either.
        if (answer.status == 503) {
            ++busy;
            EXPECT_THAT(errorOf(answer), ::testing::StartsWith("Too many requests at once"));
        }
        if (answer.status != 429) continue;
        ++refused;
        EXPECT_GE(std::stoi(answer.headers.at("retry-after")), 1);
        EXPECT_THAT(errorOf(answer), ::testing::StartsWith("Too many password attempts for the question page"));
        EXPECT_EQ(J::parse(answer.body)["retryAfter"], std::stoi(answer.headers.at("retry-after")));
    }
    // One of them took the free turn; the others were refused without a check.
    EXPECT_EQ(checked, 1);
    EXPECT_EQ(checked + refused + busy, side);
    // In its turn the right password opens the store.
    EXPECT_EQ(guessInTurn("right").status, 200);
    // A success starts over.
    EXPECT_EQ(guess("right").status, 200);
}

// "/health" is answered while uploads are decoded: they no longer hold the queue that hands
// over new connections. Each upload's "data" turns out not to be Base64 at its very end (one
// digit too many), so it is answered (400) as soon as it is decoded.
TEST_F(RequestGateTest, HealthIsAnsweredWhileUploadsAreDecoded) {
    std::string body = R"({"filename":"big.txt","mimeType":"text/plain","data":")";
    body.append(24'000'001, 'A');
    body += "\"}";
    const std::string request = "POST /admin/documents HTTP/1.1\r\nX-API-Key: " + adminKey +
                                "\r\nContent-Type: application/json\r\nContent-Length: " + std::to_string(body.size()) +
                                "\r\n\r\n" + body;
    constexpr int uploads = 4;
    std::vector<std::unique_ptr<RawClient>> clients;
    std::vector<std::thread> sending;
    // Every client made before any thread reads the list: a later push_back moves it.
    for (int i = 0; i < uploads; ++i) clients.push_back(std::make_unique<RawClient>(port));
    for (int i = 0; i < uploads; ++i) sending.emplace_back([&, i] { clients[i]->send(request); });
    for (auto& t : sending) t.join();
    // Every body read and handed over to its decoding.
    ASSERT_TRUE(eventually([&] { return server->placesTaken() == 0; }));
    auto health = roundTrip(port, "GET /health HTTP/1.1\r\n\r\n");
    EXPECT_EQ(health.status, 200);
    int answered = 0;
    for (auto& client : clients)
        if (client->readable(0ms)) ++answered;
    EXPECT_LT(answered, uploads) << "\"/health\" waited until every upload was decoded";
    for (auto& client : clients) {
        auto response = parseResponse(client->readAll(120s));
        EXPECT_EQ(response.status, 400);
        EXPECT_EQ(errorOf(response), "Body must be JSON with \"filename\", \"mimeType\" and Base64 \"data\".");
    }
}

std::string base64Of(const std::string& bytes) {
    unsigned char digest[SHA256_DIGEST_LENGTH];
    SHA256(reinterpret_cast<const unsigned char*>(bytes.data()), bytes.size(), digest);
    std::string text(64, '\0');
    text.resize(static_cast<std::size_t>(EVP_EncodeBlock(reinterpret_cast<unsigned char*>(text.data()), digest, 32)));
    return text;
}

TEST_F(RequestGateTest, ThePageMayRunOnlyItsOwnScriptAndStyleAndIsNeverFramed) {
    for (const std::string target : {"/web/", "/web/contracts?lang=ar"}) {
        auto page = send("GET", target, "Host: " + own() + "\r\n");
        ASSERT_EQ(page.status, 200) << target;
        EXPECT_EQ(page.headers["x-frame-options"], "DENY");
        EXPECT_EQ(page.headers["x-content-type-options"], "nosniff");
        EXPECT_EQ(page.headers["cache-control"], "no-cache");
        const std::string policy = page.headers["content-security-policy"];
        EXPECT_THAT(policy, ::testing::StartsWith("default-src 'none'; "));
        EXPECT_THAT(policy, ::testing::HasSubstr("frame-ancestors 'none'"));
        EXPECT_THAT(policy, ::testing::HasSubstr("connect-src 'self'"));
        EXPECT_EQ(policy.find("unsafe-inline"), std::string::npos);
        // Exactly the page's own inline elements are allowed, by their hashes.
        for (const std::string tag : {"script", "style"}) {
            std::string allowed;
            const std::regex element("<" + tag + ">([\\s\\S]*?)</" + tag + ">");
            for (auto it = std::sregex_iterator(page.body.begin(), page.body.end(), element);
                 it != std::sregex_iterator(); ++it)
                allowed += " 'sha256-" + base64Of((*it)[1].str()) + "'";
            ASSERT_FALSE(allowed.empty()) << tag;
            EXPECT_THAT(policy, ::testing::HasSubstr(tag + "-src" + allowed + ";")) << tag;
        }
        // Nothing on the page relies on what the policy blocks.
        EXPECT_EQ(page.body.find(" style=\""), std::string::npos);
        EXPECT_FALSE(std::regex_search(page.body, std::regex(" on[a-z]+=\""))) << "inline event handler";
    }
}

TEST(PasswordGuesses, KeysAreSpacedLikeGuessesInTurnAndStartOverOnSuccess) {
    PasswordGuesses guesses;
    using ms = std::chrono::milliseconds;
    const auto t0 = PasswordGuesses::Clock::now();
    const std::vector<std::string> alice = {"client:a", "store:s"}, bob = {"client:b", "store:s"},
                                   elsewhere = {"client:b", "store:t"};
    EXPECT_EQ(guesses.take(alice, t0), ms(0));
    // The store's turn is taken, whoever guesses; another store is free.
    EXPECT_EQ(guesses.take(bob, t0), PasswordGuesses::checkTime);
    EXPECT_EQ(guesses.take(elsewhere, t0), ms(0));
    // Each further guess waits as long as the answer to the one before would have.
    auto at = t0;
    for (int guess = 2; guess <= 8; ++guess) {
        const auto spacing = PasswordGuesses::spacing(guess - 1);
        EXPECT_EQ(guesses.take(alice, at + spacing - ms(1)), ms(1)) << guess;
        at += spacing;
        EXPECT_EQ(guesses.take(alice, at), ms(0)) << guess;
    }
    EXPECT_EQ(PasswordGuesses::spacing(1), PasswordGuesses::checkTime);
    EXPECT_EQ(PasswordGuesses::spacing(4), ms(1000) + PasswordGuesses::checkTime);
    EXPECT_EQ(PasswordGuesses::spacing(20), ms(30'000) + PasswordGuesses::checkTime);
    guesses.succeeded(alice);
    EXPECT_EQ(guesses.take(alice, at), ms(0));

    // A check slower than its share of the turn (a busy machine) moves the next turn with it:
    // the turn is never free before the answer to the guess has gone out.
    const auto done = at + ms(700);
    guesses.checked(alice, done);
    const auto next = done + PasswordGuesses::spacing(1);
    EXPECT_EQ(guesses.take(alice, next - ms(1)), ms(1));
    EXPECT_EQ(guesses.take(alice, next), ms(0));
    // A quick check leaves the turn where it was.
    guesses.checked(alice, next);
    EXPECT_EQ(guesses.take(alice, next + PasswordGuesses::spacing(2)), ms(0));
}

}  // namespace
}  // namespace kelvane
