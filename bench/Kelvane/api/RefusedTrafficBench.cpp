// Anonymous traffic the server refuses on its head, over real loopback connections:
//  - 50,000 refused requests of every kind from 8 clients at once, with the owner's admin
//    request and a colleague's question (the right password, the store in the address) probed
//    meanwhile: their latencies (median, 99th percentile, worst; the colleague's until the
//    answer's stream begins), beside the same on a quiet server, and what the flood left in the
//    request log (rows, files). Apart, 600 of which half present a wrong key.
//  - What one refused request costs beside "/health": 20,000 of each from 8 clients.
//  - The start's clean-up of the request log: a folder with the files of 2,000 rows, alone
//    and beside 20,000 files without a row (what earlier versions left behind).
#include "Kelvane/api/APIRequestLog.h"
#include "tests/support/StoredNames.h"
#include "Kelvane/api/APIServer.h"
#include "Kelvane/websharing/WebfreigabeStore.h"
#include "KelvaneCore/services/Executors.h"
#include "KelvaneCore/services/SettingsKeys.h"
#include "KelvaneCore/store/KnowledgeBaseStore.h"
#include "tests/support/TempHome.h"

#include <benchmark/benchmark.h>

#include <stdexcept>
#include <arpa/inet.h>
#include <netinet/in.h>
#include <netinet/tcp.h>
#include <sys/socket.h>
#include <unistd.h>

#include <algorithm>
#include <atomic>
#include <filesystem>
#include <fstream>
#include <thread>
#include <vector>

namespace kelvane {
namespace {

using RefusedClock = std::chrono::steady_clock;

// Binds with port 0, which makes the kernel pick an unused port, and reads the choice back with
// getsockname. The socket is closed before the return so that the server can bind the same number.
std::uint16_t refusedFreePort() {
    int fd = ::socket(AF_INET, SOCK_STREAM, 0);
    sockaddr_in a{};
    a.sin_family = AF_INET;
    a.sin_addr.s_addr = htonl(INADDR_LOOPBACK);
    ::bind(fd, reinterpret_cast<sockaddr*>(&a), sizeof a);
    // getsockname takes this as the room available in `a` and writes back the length it used, so
    // it must be set before the call.
    socklen_t n = sizeof a;
    ::getsockname(fd, reinterpret_cast<sockaddr*>(&a), &n);
    ::close(fd);
    return ntohs(a.sin_port);
}

// One request on a fresh connection from `source` (a loopback address); its status, or 0.
// With `untilStatus`, returns once the status line is in (a streamed answer's start).
int roundTripOnce(std::uint16_t port, std::string_view request, const char* source = nullptr,
                  bool untilStatus = false) {
    int fd = ::socket(AF_INET, SOCK_STREAM, 0);
    // The port in `from` stays 0, so only the address is fixed and the kernel still picks a source
    // port for each connection. That lets several threads share one source address.
    if (source) {
        sockaddr_in from{};
        from.sin_family = AF_INET;
        ::inet_pton(AF_INET, source, &from.sin_addr);
        if (::bind(fd, reinterpret_cast<sockaddr*>(&from), sizeof from) != 0) {
            ::close(fd);
            return 0;
        }
    }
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
    // send may take only part of the request, so the rest is sent in further rounds. A failed send
    // ends the loop but not the call: an answer sent before the whole request was taken can still
    // be read below. MSG_NOSIGNAL keeps a connection closed by the peer from ending the process
    // with SIGPIPE.
    for (std::string_view rest = request; !rest.empty();) {
        ssize_t n = ::send(fd, rest.data(), rest.size(), MSG_NOSIGNAL);
        if (n <= 0) break;
        rest.remove_prefix(static_cast<std::size_t>(n));
    }
    char buffer[4096];
    // Room for the 12 characters up to the end of the status code, as in "HTTP/1.1 404", and a
    // zero that is never overwritten and ends the text for atoi.
    char head[13] = {};
    std::size_t got = 0;
    for (;;) {
        ssize_t n = ::recv(fd, buffer, sizeof buffer, 0);
        if (n <= 0) break;
        // Only the first 12 bytes are kept, even if they come in several pieces. Later bytes are
        // read and dropped, so that without `untilStatus` the time covers the whole answer up to
        // the end of the connection.
        for (ssize_t i = 0; i < n && got < 12; ++i) head[got++] = buffer[i];
        if (untilStatus && got >= 12) break;
    }
    ::close(fd);
    // The code starts at offset 9, after "HTTP/1.1 ", so "HTTP/1.1 404" gives 404. Fewer than 12
    // bytes count as no answer and give 0.
    return got >= 12 ? std::atoi(head + 9) : 0;
}

// A running server on a temporary home with one shared project. The order of the members matters:
// `home` comes first because the paths below are built from it, and it is destroyed last, after
// the stores that use its files.
struct Owner {
    testing::TempHome home;
    std::shared_ptr<platform::FileSecretStore> secrets =
        std::make_shared<platform::FileSecretStore>(home.path() / "secrets.json");
    SettingsStore settings{home.path() / "settings.json", secrets};
    KnowledgeBaseStore store{home.path() / "data"};
    std::shared_ptr<APIServer> server;
    std::uint16_t port = refusedFreePort();
    std::string adminKey = APIServer::generateAdminAPIKey();
    // The id of the one project. It is created and shared in the constructor and goes into the
    // addresses of both the colleague's question and one of the refused requests.
    std::string locked = KnowledgeBaseStore::makeUUID();

    Owner() {
        // The request log gets plain pointers to this object's members, so the destructor has to
        // take them back before the members go.
        APIRequestLog::Environment env;
        env.store = &store;
        env.settings = &settings;
        APIRequestLog::useEnvironment(env);
        store.createProject(locked, kelvane::testing::storeName("Locked"));
        settings.set(SettingsKeys::apiServerEnabled, true);
        settings.set(SettingsKeys::apiServerPort, port);
        settings.set(SettingsKeys::apiServerWebEnabled, true);
        // The share keeps a hash of "pw", the password the colleague's request sends in
        // X-Web-Password.
        settings.set(
            SettingsKeys::apiServerWebSharedProjects,
            WebfreigabeStore::gesetzt(Webfreigabe{locked, "locked", WebfreigabeStore::hash("pw")}, locked, ""));
        // Without its keys the server could not be measured as intended, so a key that was not
        // kept stops the benchmark with an exception.
        if (!settings.setSecret(SettingsKeys::apiServerKey, APIServer::generateAPIKey()))
            throw std::runtime_error(std::string(SettingsStore::secretNotKeptSentence));
        if (!settings.setSecret(SettingsKeys::apiServerAdminKey, adminKey))
            throw std::runtime_error(std::string(SettingsStore::secretNotKeptSentence));
        server = APIServer::create(settings, nullptr);
        server->applyCurrentSettings();
        // The start is polled for. Work queued for the main executor is run here, on the waiting
        // thread, between two looks 1 ms apart.
        while (!server->isRunning()) {
            MainExecutor::shared().drain();
            std::this_thread::sleep_for(std::chrono::milliseconds(1));
        }
    }
    ~Owner() {
        // The order counts: the server is let go first, then the main executor's queued work is
        // run and the server's queues are waited for. Only then is the log settled and its
        // environment cleared, as work still running could otherwise reach a store that is about
        // to be destroyed.
        server.reset();
        MainExecutor::shared().drain();
        while (APIServer::runningQueues() > 0) std::this_thread::sleep_for(std::chrono::milliseconds(1));
        APIRequestLog::settleFiles();
        APIRequestLog::useEnvironment({});
    }
    // Counts the entries directly in the log's folder. A folder that does not exist sets `error`
    // and gives 0 instead of an exception, and an error on the way ends the count with what was
    // found so far.
    std::size_t files() const {
        std::error_code error;
        std::size_t count = 0;
        for (std::filesystem::directory_iterator
                 it(home.path() / "data" / std::string(APIRequestLog::folderName), error),
             end;
             !error && it != end; it.increment(error))
            ++count;
        return count;
    }
};

// Takes the values by copy because it sorts them, so the caller's list keeps its order and can be
// asked for several shares.
double percentile(std::vector<double> values, double share) {
    if (values.empty()) return 0;
    std::sort(values.begin(), values.end());
    // The index is share times size, cut to a whole number. With 10 values, 0.5 gives index 5, the
    // sixth smallest; 1.0 gives 10, which is limited to 9, the largest. That is how the callers
    // get the maximum.
    return values[std::min(values.size() - 1, static_cast<std::size_t>(share * static_cast<double>(values.size())))];
}

// `wrongKeys`: a key that is presented and wrong among them; each such miss reads the keys
// again (spaced by 100 ms, on the connection's I/O thread) before it is refused.
std::vector<std::string> refusedKinds(const std::string& locked, bool wrongKeys) {
    // The end of a complete request: the last header fields, the empty line and a body of exactly
    // the two bytes announced.
    const std::string json = "Content-Type: application/json\r\nContent-Length: 2\r\n\r\n{}";
    if (wrongKeys)
        return {"GET /nothing HTTP/1.1\r\n\r\n", "GET /v1/models HTTP/1.1\r\nX-API-Key: kelvane-wrong\r\n\r\n"};
    // The callers take these in turn, so 50,000 requests over eight kinds make 6,250 of each. The
    // one that announces 2,000,000 bytes sends none of them: it gets its answer only if the server
    // refuses on the head, as the client sends nothing more and just waits to read.
    return {"GET /nothing HTTP/1.1\r\n\r\n",
            "POST /web/projects HTTP/1.1\r\n" + json,
            "GET /web/Bad_Slug HTTP/1.1\r\n\r\n",
            "POST /web/ask?project=nothing HTTP/1.1\r\n" + json,
            "POST /web/ask?project=" + locked + " HTTP/1.1\r\n" + json,
            "POST /web/ask HTTP/1.1\r\nContent-Type: application/json\r\nContent-Length: 2000000\r\n\r\n",
            "GET /admin/projects HTTP/1.1\r\n\r\n",
            "GET /v1/models HTTP/1.1\r\n\r\n"};
}

// Each run builds its own server. The time the benchmark library reports includes that set-up and
// the quiet probes; the figures meant for reading are in the counters.
void BM_AdminAndColleagueDuringRefusedFlood(benchmark::State& state) {
    const int total = static_cast<int>(state.range(0));
    for (auto _ : state) {
        Owner owner;
        // Missing passwords answer at once, not after the guesser's growing wait.
        APIServer::useWebPasswordWait([](std::chrono::milliseconds) {});
        const auto kinds = refusedKinds(owner.locked, state.range(1) == 1);
        const std::string admin = "GET /admin/projects HTTP/1.1\r\nX-API-Key: " + owner.adminKey + "\r\n\r\n";
        // The body is built before the head because Content-Length has to be its exact size.
        const std::string body = nlohmann::json{{"project", owner.locked}, {"question", "Q?"}}.dump();
        const std::string colleague = "POST /web/ask?project=" + owner.locked +
                                      " HTTP/1.1\r\nX-Web-Password: pw\r\nContent-Type: application/json\r\n"
                                      "Content-Length: " +
                                      std::to_string(body.size()) + "\r\n\r\n" + body;
        // Read before the quiet probes, so the rows of those ten rounds are part of `rows_left` as
        // well as the ones from the flood.
        const auto rowsBefore = owner.store.countAPIRequests(std::string(RAGEngine::allProjectsID));
        // The same two on a quiet server first: the baseline of the figures under the flood.
        std::vector<double> quietAdminMs, quietColleagueMs;
        for (int i = 0; i < 10; ++i) {
            auto started = RefusedClock::now();
            roundTripOnce(owner.port, admin);
            quietAdminMs.push_back(std::chrono::duration<double, std::milli>(RefusedClock::now() - started).count());
            started = RefusedClock::now();
            // Returns at the status line, so the time runs until the answer begins, while the
            // admin request above is timed to its end.
            roundTripOnce(owner.port, colleague, "127.0.0.1", true);
            quietColleagueMs.push_back(
                std::chrono::duration<double, std::milli>(RefusedClock::now() - started).count());
        }
        state.counters["quiet_admin_p50_ms"] = percentile(quietAdminMs, 0.5);
        state.counters["quiet_colleague_p50_ms"] = percentile(quietColleagueMs, 0.5);
        std::atomic<int> next{0};
        std::atomic<bool> done{false};
        // Only the probe thread writes these two lists, and they are read after it has been
        // joined, so they need no lock.
        std::vector<double> adminMs, colleagueMs;
        std::thread probe([&] {
            // The flag is looked at once a round, so a round that has begun is finished and both
            // lists end with the same length.
            while (!done) {
                auto started = RefusedClock::now();
                roundTripOnce(owner.port, admin);
                adminMs.push_back(std::chrono::duration<double, std::milli>(RefusedClock::now() - started).count());
                started = RefusedClock::now();
                roundTripOnce(owner.port, colleague, "127.0.0.1", true);
                colleagueMs.push_back(std::chrono::duration<double, std::milli>(RefusedClock::now() - started).count());
                std::this_thread::sleep_for(std::chrono::milliseconds(20));
            }
        });
        const auto started = RefusedClock::now();
        std::vector<std::thread> flood;
        const char* sources[] = {"127.0.0.2", "127.0.0.3", "127.0.0.4", "127.0.0.5"};
        for (int t = 0; t < 8; ++t)
            flood.emplace_back([&, t] {
                // Each thread draws the next number until they run out, so every number below
                // `total` is sent once, whichever thread is faster. Each thread also draws one
                // number too many to notice the end: after 50,000 requests `next` stands at
                // 50,008.
                for (int i; (i = next++) < total;) roundTripOnce(owner.port, kinds[i % kinds.size()], sources[t % 4]);
            });
        for (auto& thread : flood) thread.join();
        const double seconds = std::chrono::duration<double>(RefusedClock::now() - started).count();
        // Set only after the flood has been joined and its time taken, so the probes run for as
        // long as refused requests are being sent.
        done = true;
        probe.join();
        APIServer::useWebPasswordWait({});
        state.counters["refused_per_s"] = total / seconds;
        state.counters["admin_p50_ms"] = percentile(adminMs, 0.5);
        state.counters["admin_p99_ms"] = percentile(adminMs, 0.99);
        state.counters["admin_max_ms"] = percentile(adminMs, 1.0);
        state.counters["colleague_p50_ms"] = percentile(colleagueMs, 0.5);
        state.counters["colleague_p99_ms"] = percentile(colleagueMs, 0.99);
        state.counters["colleague_max_ms"] = percentile(colleagueMs, 1.0);
        state.counters["probes"] = static_cast<double>(adminMs.size());
        // Settled before the rows and files are counted, so that the figures are not taken while
        // the log is still at work on its files.
        APIRequestLog::settleFiles();
        // The owner's admin requests and the colleague's questions are rows of their own.
        state.counters["rows_left"] =
            static_cast<double>(owner.store.countAPIRequests(std::string(RAGEngine::allProjectsID)) - rowsBefore);
        state.counters["files_left"] = static_cast<double>(owner.files());
    }
}
BENCHMARK(BM_AdminAndColleagueDuringRefusedFlood)
    ->Args({50'000, 0})
    ->Args({600, 1})
    ->Iterations(1)
    ->Unit(benchmark::kMillisecond)
    ->UseRealTime();

// Arg 0: "/health"; 1: a refused request (a path the server does not have).
void BM_RefusedBesideHealth(benchmark::State& state) {
    const bool refused = state.range(0) == 1;
    const std::string request = refused ? "GET /nothing HTTP/1.1\r\n\r\n" : "GET /health HTTP/1.1\r\n\r\n";
    constexpr int total = 20'000;
    for (auto _ : state) {
        Owner owner;
        std::atomic<int> next{0};
        // The clock starts once the server is running, so its start is not part of the counters.
        const auto started = RefusedClock::now();
        std::vector<std::thread> clients;
        for (int t = 0; t < 8; ++t)
            clients.emplace_back([&] {
                for (int i; (i = next++) < total;) roundTripOnce(owner.port, request);
            });
        for (auto& thread : clients) thread.join();
        const double seconds = std::chrono::duration<double>(RefusedClock::now() - started).count();
        state.counters["requests_per_s"] = total / seconds;
        // Wall time shared out over all requests, not the wait of one client. If 20,000 take 2 s,
        // this is 100 µs, while each of the 8 clients waits about 800 µs for its own answer.
        state.counters["us_per_request"] = seconds * 1e6 / total;
    }
}
BENCHMARK(BM_RefusedBesideHealth)->Arg(0)->Arg(1)->Iterations(1)->Unit(benchmark::kMillisecond)->UseRealTime();

// The start's clean-up: the files of 2,000 rows and `orphans` files without a row.
void BM_StartCleanUp(benchmark::State& state) {
    const int orphans = static_cast<int>(state.range(0));
    for (auto _ : state) {
        // Filling the folder takes many file operations and is kept out of the measured time.
        state.PauseTiming();
        Owner owner;
        const auto folder = owner.home.path() / "data" / std::string(APIRequestLog::folderName);
        for (int i = 0; i < 2'000; ++i) {
            auto entry = APIRequestLog::begin(std::string(RAGEngine::allProjectsID), "/ask", std::nullopt, std::nullopt,
                                              "Q", std::nullopt);
            // An entry may be missing, and then no file is stored for it. The file is stored under
            // the id of its row, which is what sets it apart from the orphans below.
            if (entry) APIRequestLog::rohSpeichern("request", entry->id, entry->projectId);
        }
        // The stream is a temporary, so each empty file is created and closed at once and 20,000
        // of them do not stay open together.
        for (int i = 0; i < orphans; ++i) std::ofstream(folder / ("ORPHAN-" + std::to_string(i) + ".request.txt"));
        // The log's own file work has to be finished before the clock resumes, or it would be
        // counted as clean-up.
        APIRequestLog::settleFiles();
        state.ResumeTiming();
        APIRequestLog::anhaengeAufraeumen();
        state.PauseTiming();
        // Counting the folder is outside the measured time, as it grows with the number of files
        // left.
        state.counters["files_left"] = static_cast<double>(owner.files());
        state.ResumeTiming();
    }
}
BENCHMARK(BM_StartCleanUp)->Arg(0)->Arg(20'000)->Iterations(1)->Unit(benchmark::kMillisecond)->UseRealTime();

}  // namespace
}  // namespace kelvane
