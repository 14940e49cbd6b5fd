// /health over real loopback connections, 64 clients at once, one request per
// connection as the server answers them. Reports requests per second, latency
// percentiles, refusals (503 when more than 16 are being read) and whether every
// descriptor was given back.
#include "Kelvane/api/APIServer.h"
#include "KelvaneCore/services/Executors.h"
#include "KelvaneCore/services/SettingsKeys.h"
#include "tests/support/TempHome.h"

#include <benchmark/benchmark.h>

#include <arpa/inet.h>
#include <dirent.h>
#include <netinet/in.h>
#include <sys/socket.h>
#include <unistd.h>

#include <algorithm>
#include <atomic>
#include <thread>
#include <vector>

namespace kelvane {
namespace {

using Clock = std::chrono::steady_clock;

int openDescriptors() {
    int count = 0;
    if (DIR* dir = ::opendir("/proc/self/fd")) {
        while (::readdir(dir)) ++count;
        ::closedir(dir);
    }
    return count;
}

std::uint16_t freePort() {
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

// One request on a fresh connection; the status, or 0 when it failed.
int healthOnce(std::uint16_t port) {
    int fd = ::socket(AF_INET, SOCK_STREAM, 0);
    sockaddr_in a{};
    a.sin_family = AF_INET;
    a.sin_port = htons(port);
    a.sin_addr.s_addr = htonl(INADDR_LOOPBACK);
    int status = 0;
    if (::connect(fd, reinterpret_cast<sockaddr*>(&a), sizeof a) == 0) {
        static const char request[] = "GET /health HTTP/1.1\r\nHost: bench\r\n\r\n";
        ::send(fd, request, sizeof request - 1, MSG_NOSIGNAL);
        char buffer[1024];
        std::size_t got = 0;
        char head[13] = {};
        for (;;) {
            ssize_t n = ::recv(fd, buffer, sizeof buffer, 0);
            if (n <= 0) break;
            for (ssize_t i = 0; i < n && got < 12; ++i) head[got++] = buffer[i];
        }
        if (got >= 12) status = std::atoi(head + 9);
    }
    ::close(fd);
    return status;
}

void BM_Health64Connections(benchmark::State& state) {
    testing::TempHome home;
    auto secrets = std::make_shared<platform::FileSecretStore>(home.path() / "secrets.json");
    SettingsStore settings(home.path() / "settings.json", secrets);
    std::uint16_t port = freePort();
    settings.set(SettingsKeys::apiServerEnabled, true);
    settings.set(SettingsKeys::apiServerPort, port);
    settings.setSecret(SettingsKeys::apiServerKey, APIServer::generateAPIKey());
    auto server = APIServer::create(settings, nullptr);
    server->applyCurrentSettings();
    while (!server->isRunning()) {
        MainExecutor::shared().drain();
        std::this_thread::sleep_for(std::chrono::milliseconds(1));
    }
    healthOnce(port);  // warm up
    const int clients = 64;
    const long total = state.range(0);
    int before = openDescriptors();

    std::vector<double> latencies;
    long ok = 0, refused = 0, failed = 0;
    double seconds = 0;
    for (auto _ : state) {
        std::atomic<long> next{0}, okCount{0}, refusedCount{0}, failedCount{0};
        std::vector<std::vector<double>> perThread(clients);
        auto start = Clock::now();
        std::vector<std::thread> threads;
        for (int c = 0; c < clients; ++c) {
            threads.emplace_back([&, c] {
                while (next++ < total) {
                    auto t0 = Clock::now();
                    int status = healthOnce(port);
                    perThread[c].push_back(std::chrono::duration<double, std::micro>(Clock::now() - t0).count());
                    (status == 200 ? okCount : status == 503 ? refusedCount : failedCount)++;
                }
            });
        }
        for (auto& t : threads) t.join();
        seconds = std::chrono::duration<double>(Clock::now() - start).count();
        for (auto& v : perThread) latencies.insert(latencies.end(), v.begin(), v.end());
        ok = okCount;
        refused = refusedCount;
        failed = failedCount;
    }
    // The server closes its side once the client has; give the last ones a moment.
    int after = openDescriptors();
    for (int i = 0; i < 200 && after != before; ++i) {
        std::this_thread::sleep_for(std::chrono::milliseconds(10));
        after = openDescriptors();
    }
    std::sort(latencies.begin(), latencies.end());
    auto percentile = [&](double p) {
        return latencies.empty() ? 0.0 : latencies[static_cast<std::size_t>(p * (latencies.size() - 1))];
    };
    state.counters["requests_per_s"] = static_cast<double>(total) / seconds;
    state.counters["ok_200"] = static_cast<double>(ok);
    state.counters["refused_503"] = static_cast<double>(refused);
    state.counters["failed"] = static_cast<double>(failed);
    state.counters["p50_us"] = percentile(0.50);
    state.counters["p99_us"] = percentile(0.99);
    state.counters["fds_before"] = before;
    state.counters["fds_after"] = after;
    server.reset();
    MainExecutor::shared().drain();
}

BENCHMARK(BM_Health64Connections)->Arg(100000)->Iterations(1)->Unit(benchmark::kMillisecond)->UseRealTime();

}  // namespace
}  // namespace kelvane
