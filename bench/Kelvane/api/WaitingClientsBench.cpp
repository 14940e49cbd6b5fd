// Clients that wait on the server, over real loopback connections:
//  - A 2 MB upload by libcurl with its default headers (it sends "Expect: 100-continue" for
//    bodies over 1 MiB and waits up to a second to be told to go on), beside the same with the
//    field removed: to "/ping", whose body is only counted, and to an admin route that reads it.
//  - 10,000 wrong keys from 64 connections at once, with a right key, the admin key on
//    "/health" and the owner's admin request probed meanwhile, and a key stored by another
//    program halfway through: how long the wrong keys took and how long each probe waited.
#include "Kelvane/api/APIServer.h"
#include "KelvaneCore/services/Executors.h"
#include "KelvaneCore/services/SettingsKeys.h"
#include "tests/support/TempHome.h"

#include <benchmark/benchmark.h>
#include <curl/curl.h>

#include <stdexcept>
#include <arpa/inet.h>
#include <netinet/in.h>
#include <netinet/tcp.h>
#include <sys/socket.h>
#include <unistd.h>

#include <algorithm>
#include <atomic>
#include <mutex>
#include <thread>
#include <vector>

namespace kelvane {
namespace {

using WaitClock = std::chrono::steady_clock;

// Fractions of a millisecond are kept, as a round trip over loopback can be shorter than one.
double millisecondsSince(WaitClock::time_point started) {
    return std::chrono::duration<double, std::milli>(WaitClock::now() - started).count();
}

// Port 0 in the bind lets the kernel choose, and getsockname tells which port it was. The socket
// is closed again so that the server can take the port.
std::uint16_t waitingFreePort() {
    int fd = ::socket(AF_INET, SOCK_STREAM, 0);
    sockaddr_in a{};
    a.sin_family = AF_INET;
    a.sin_addr.s_addr = htonl(INADDR_LOOPBACK);
    ::bind(fd, reinterpret_cast<sockaddr*>(&a), sizeof a);
    socklen_t n = sizeof a;
    ::getsockname(fd, reinterpret_cast<sockaddr*>(&a), &n);
    ::close(fd);
    return ntohs(a.sin_port);
}

// One request on a fresh connection; its status, or 0.
int statusOf(std::uint16_t port, std::string_view request) {
    int fd = ::socket(AF_INET, SOCK_STREAM, 0);
    sockaddr_in a{};
    a.sin_family = AF_INET;
    a.sin_port = htons(port);
    a.sin_addr.s_addr = htonl(INADDR_LOOPBACK);
    if (::connect(fd, reinterpret_cast<sockaddr*>(&a), sizeof a) != 0) {
        ::close(fd);
        return 0;
    }
    int one = 1;
    ::setsockopt(fd, IPPROTO_TCP, TCP_NODELAY, &one, sizeof one);
    // Sends what is left until nothing remains. After a failed send the answer is still read, as
    // the server may have refused before taking everything.
    for (std::string_view rest = request; !rest.empty();) {
        ssize_t n = ::send(fd, rest.data(), rest.size(), MSG_NOSIGNAL);
        if (n <= 0) break;
        rest.remove_prefix(static_cast<std::size_t>(n));
    }
    char buffer[4096];
    std::string head;
    // The status line may arrive in pieces, so pieces are joined until 12 bytes are there. The
    // length is checked first, so no further recv can block once they are.
    for (ssize_t n; head.size() < 12 && (n = ::recv(fd, buffer, sizeof buffer, 0)) > 0;)
        head.append(buffer, static_cast<std::size_t>(n));
    ::close(fd);
    // In "HTTP/1.1 401 Unauthorized" the code begins at offset 9, and atoi stops at the space
    // behind it, giving 401.
    return head.size() >= 12 ? std::atoi(head.c_str() + 9) : 0;
}

// Sorts its own copy and picks the value at share times size. Of 50 uploads, 0.5 takes index 25
// and 1.0 is limited from 50 to 49, the slowest. An empty list gives 0, which then means no
// measurement.
double percentile(std::vector<double> values, double share) {
    if (values.empty()) return 0;
    std::sort(values.begin(), values.end());
    return values[std::min(values.size() - 1, static_cast<std::size_t>(share * static_cast<double>(values.size())))];
}

// A running server with an API key and an admin key on a temporary home. `home` is declared first
// because the other members' paths depend on it, and so it also outlives them.
struct KeyedServer {
    testing::TempHome home;
    SettingsStore settings{home.path() / "settings.json",
                           std::make_shared<platform::FileSecretStore>(home.path() / "secrets.json")};
    std::shared_ptr<APIServer> server;
    std::uint16_t port = waitingFreePort();
    std::string apiKey = APIServer::generateAPIKey(), adminKey = APIServer::generateAdminAPIKey();

    KeyedServer() {
        settings.set(SettingsKeys::apiServerEnabled, true);
        settings.set(SettingsKeys::apiServerPort, port);
        if (!settings.setSecret(SettingsKeys::apiServerKey, apiKey))
            throw std::runtime_error(std::string(SettingsStore::secretNotKeptSentence));
        if (!settings.setSecret(SettingsKeys::apiServerAdminKey, adminKey))
            throw std::runtime_error(std::string(SettingsStore::secretNotKeptSentence));
        server = APIServer::create(settings, nullptr);
        server->applyCurrentSettings();
        // The main executor's queued work is run on this thread while it waits for the server to
        // be up.
        while (!server->isRunning()) {
            MainExecutor::shared().drain();
            std::this_thread::sleep_for(std::chrono::milliseconds(1));
        }
        // The keys as a server finds them long after they were stored.
        std::this_thread::sleep_for(std::chrono::milliseconds(200));
    }
    ~KeyedServer() {
        // The server is let go before its queues are waited for, and both happen before the
        // settings it was created with are destroyed.
        server.reset();
        MainExecutor::shared().drain();
        while (APIServer::runningQueues() > 0) std::this_thread::sleep_for(std::chrono::milliseconds(1));
    }
};

// libcurl would write the answer to standard output without this. It has to report all bytes as
// taken, as any other number makes the transfer fail.
std::size_t ignoreBody(char*, std::size_t size, std::size_t count, void*) {
    return size * count;
}

// Called by libcurl with each piece of its trace. Only outgoing header fields are searched, and
// the data has no closing zero, so the view is built with its size. The flag is set and never
// cleared: it tells whether any of the uploads sent the field.
int sawExpect(CURL*, curl_infotype type, char* data, std::size_t size, void* seen) {
    if (type == CURLINFO_HEADER_OUT &&
        std::string_view(data, size).find("Expect: 100-continue") != std::string_view::npos)
        *static_cast<bool*>(seen) = true;
    return 0;
}

// Arg 0: to "/ping" (counted); 1: to an admin route (read). Arg 1: 0 the default headers, 1
// without "Expect".
void BM_UploadOf2MB(benchmark::State& state) {
    const bool admin = state.range(0) == 1, withoutExpect = state.range(1) == 1;
    // One server serves all uploads of a run and is started before the loop, so its start and the
    // 200 ms pause are not measured.
    KeyedServer owner;
    const std::string body(2'000'000, 'a');
    const std::string url = "http://127.0.0.1:" + std::to_string(owner.port) + (admin ? "/admin/nothing" : "/ping");
    curl_slist* fields = nullptr;
    fields = curl_slist_append(fields, "Content-Type: application/json");
    if (admin) fields = curl_slist_append(fields, ("X-API-Key: " + owner.adminKey).c_str());
    // A field name with a colon and no value tells libcurl to leave out a header it would add
    // itself.
    if (withoutExpect) fields = curl_slist_append(fields, "Expect:");
    std::vector<double> ms;
    bool expectSent = false;
    long status = 0;
    for (auto _ : state) {
        // A new handle for each upload means a new connection each time, so connecting is part of
        // every measurement.
        CURL* curl = curl_easy_init();
        curl_easy_setopt(curl, CURLOPT_URL, url.c_str());
        curl_easy_setopt(curl, CURLOPT_POST, 1L);
        // libcurl keeps the pointer and does not copy the data, so `body` has to live until the
        // transfer is over. The size is given apart, in the exact type the option expects, as the
        // call takes variable arguments and converts nothing.
        curl_easy_setopt(curl, CURLOPT_POSTFIELDS, body.data());
        curl_easy_setopt(curl, CURLOPT_POSTFIELDSIZE_LARGE, static_cast<curl_off_t>(body.size()));
        curl_easy_setopt(curl, CURLOPT_HTTPHEADER, fields);
        curl_easy_setopt(curl, CURLOPT_WRITEFUNCTION, ignoreBody);
        curl_easy_setopt(curl, CURLOPT_DEBUGFUNCTION, sawExpect);
        curl_easy_setopt(curl, CURLOPT_DEBUGDATA, &expectSent);
        // libcurl calls the debug function only when verbose is on.
        curl_easy_setopt(curl, CURLOPT_VERBOSE, 1L);
        const auto started = WaitClock::now();
        curl_easy_perform(curl);
        ms.push_back(millisecondsSince(started));
        curl_easy_getinfo(curl, CURLINFO_RESPONSE_CODE, &status);
        curl_easy_cleanup(curl);
    }
    // The handles only refer to this list, so it is freed after the last of them has been cleaned
    // up.
    curl_slist_free_all(fields);
    state.counters["p50_ms"] = percentile(ms, 0.5);
    state.counters["max_ms"] = percentile(ms, 1.0);
    state.counters["expect_sent"] = expectSent ? 1 : 0;
    // The status of the last upload only.
    state.counters["status"] = static_cast<double>(status);
}
BENCHMARK(BM_UploadOf2MB)
    ->Args({0, 0})
    ->Args({0, 1})
    ->Args({1, 0})
    ->Args({1, 1})
    ->Iterations(50)
    ->Unit(benchmark::kMillisecond)
    ->UseRealTime();

void BM_WrongKeysBesideRightOnes(benchmark::State& state) {
    constexpr int total = 10'000, connections = 64;
    for (auto _ : state) {
        KeyedServer owner;
        // A second program on the same data folder, which stores a new key halfway through.
        SettingsStore elsewhere{owner.home.path() / "settings.json",
                                std::make_shared<platform::FileSecretStore>(owner.home.path() / "secrets.json")};
        const std::string fresh = APIServer::generateAPIKey();
        const std::string wrong = "GET /v1/models HTTP/1.1\r\nHost: 127.0.0.1\r\nX-API-Key: kelvane-wrong\r\n\r\n";
        // With a key the server takes, this request without a body is answered with 400, and with
        // a wrong key with 401. The probe below reads 400 as proof that the key was accepted.
        auto right = [](const std::string& key) {
            return "POST /process HTTP/1.1\r\nHost: 127.0.0.1\r\nX-API-Key: " + key + "\r\n\r\n";
        };
        const std::string health = "GET /health HTTP/1.1\r\nAuthorization: Bearer " + owner.adminKey + "\r\n\r\n";
        const std::string admin = "GET /admin/projects HTTP/1.1\r\nX-API-Key: " + owner.adminKey + "\r\n\r\n";

        // The same probes on a quiet server first: the baseline of the figures under the flood.
        std::vector<double> quietMs;
        // Ten rounds of three requests give 30 values in one list, so the quiet figures are for
        // the three kinds together.
        for (int i = 0; i < 10; ++i)
            for (const auto& request : {right(owner.apiKey), health, admin}) {
                const auto started = WaitClock::now();
                statusOf(owner.port, request);
                quietMs.push_back(millisecondsSince(started));
            }
        state.counters["quiet_probe_p50_ms"] = percentile(quietMs, 0.5);
        state.counters["quiet_probe_max_ms"] = percentile(quietMs, 1.0);
        std::atomic<int> next{0}, answered{0}, refused{0};
        std::atomic<bool> done{false}, stored{false};
        std::vector<double> rightMs, healthMs, adminMs, freshMs;
        // One thread sends all probes in turn, so the lists need no lock and are read after the
        // join. Only answers with the expected status are timed.
        std::thread probe([&] {
            while (!done) {
                auto started = WaitClock::now();
                if (!stored) {
                    // If the new key is stored while this request is under way, the old one may be
                    // refused; the round then leaves no figure.
                    if (statusOf(owner.port, right(owner.apiKey)) == 400) rightMs.push_back(millisecondsSince(started));
                } else if (freshMs.empty()) {
                    // The new key, asked until it is taken: the first answer after the store.
                    const auto since = WaitClock::now();
                    // Asks again without a pause, so the time is as exact as one round trip
                    // allows. It runs from the moment the probe sees `stored`, which can be a
                    // little after the key was written. `done` ends the wait too, or the join
                    // below could hang.
                    while (statusOf(owner.port, right(fresh)) != 400 && !done) {
                    }
                    freshMs.push_back(millisecondsSince(since));
                } else if (statusOf(owner.port, right(fresh)) == 400) {
                    rightMs.push_back(millisecondsSince(started));
                }
                started = WaitClock::now();
                if (statusOf(owner.port, health) == 200) healthMs.push_back(millisecondsSince(started));
                started = WaitClock::now();
                if (statusOf(owner.port, admin) == 200) adminMs.push_back(millisecondsSince(started));
                std::this_thread::sleep_for(std::chrono::milliseconds(5));
            }
        });
        const auto started = WaitClock::now();
        std::vector<std::thread> flood;
        for (int t = 0; t < connections; ++t)
            flood.emplace_back([&] {
                for (int i; (i = next++) < total;) {
                    // Number 5,000 is drawn by exactly one thread, so the key is stored once,
                    // while the other 63 go on sending. `stored` is set only after the key has
                    // been kept, so the probe does not ask with it earlier.
                    if (i == total / 2) {
                        if (!elsewhere.setSecret(SettingsKeys::apiServerKey, fresh))
                            throw std::runtime_error(std::string(SettingsStore::secretNotKeptSentence));
                        stored = true;
                    }
                    const int status = statusOf(owner.port, wrong);
                    ++answered;
                    // A failed connection gives status 0 and is not counted here, so `refused`
                    // equals 10,000 only if every wrong key was answered with 401.
                    if (status == 401) ++refused;
                }
            });
        for (auto& thread : flood) thread.join();
        const double seconds = std::chrono::duration<double>(WaitClock::now() - started).count();
        done = true;
        probe.join();
        state.counters["wrong_keys_s"] = seconds;
        state.counters["wrong_keys_per_s"] = total / seconds;
        state.counters["refused"] = refused.load();
        state.counters["right_p50_ms"] = percentile(rightMs, 0.5);
        state.counters["right_max_ms"] = percentile(rightMs, 1.0);
        // -1 means that the probe never got to ask with the new key, which a 0 would hide.
        state.counters["stored_key_taken_ms"] = freshMs.empty() ? -1 : freshMs.front();
        state.counters["health_admin_p50_ms"] = percentile(healthMs, 0.5);
        state.counters["health_admin_max_ms"] = percentile(healthMs, 1.0);
        state.counters["admin_p50_ms"] = percentile(adminMs, 0.5);
        state.counters["admin_max_ms"] = percentile(adminMs, 1.0);
        // Counts the accepted requests with a right key; the one timed for the newly stored key is
        // not among them.
        state.counters["probes"] = static_cast<double>(rightMs.size());
    }
}
BENCHMARK(BM_WrongKeysBesideRightOnes)->Iterations(1)->Unit(benchmark::kMillisecond)->UseRealTime();

}  // namespace
}  // namespace kelvane
