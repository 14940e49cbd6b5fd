// The server over real loopback connections.
//  - /health, 64 clients at once, one request per connection as the server answers
//    them, side by side with two baselines: nginx with as many worker processes as the
//    server has I/O threads (skipped when nginx is not installed), and a bare Asio
//    responder on as many I/O threads (accept, read the head, write a fixed answer,
//    close). Reports requests per second, latency percentiles, refusals (503 when more
//    than 16 are being read), whether every descriptor was given back, and the server's
//    rate as a share of each baseline's in the same run.
//  - The same beside 200 clients that never finish their head (each trickles a byte every
//    100 ms and reconnects when cut off), with "/health" and an admin request probed
//    meanwhile, and 16 keyless 99 MB bodies at once: their answer times and the memory.
//  - "/health" while four 99 MB admin uploads are decoded, beside "/health" alone.
//  - Bad input: a long multipart boundary without a key, a large head followed by a
//    body in small pieces, and a head of millions of lines.
//  - The multipart parser on its own.
#include "Kelvane/api/APIServer.h"
#include "Kelvane/api/Mehrteilig.h"
#include "KelvaneCore/services/Executors.h"
#include "KelvaneCore/services/SettingsKeys.h"
#include "tests/support/ProgramUnderTest.h"
#include "tests/support/TempHome.h"

#include <benchmark/benchmark.h>

#include <asio.hpp>

#include <stdexcept>
#include <arpa/inet.h>
#include <dirent.h>
#include <netinet/in.h>
#include <netinet/tcp.h>
#include <poll.h>
#include <signal.h>
#include <spawn.h>
#include <sys/resource.h>
#include <sys/socket.h>
#include <sys/wait.h>
#include <unistd.h>

#include <algorithm>
#include <atomic>
#include <filesystem>
#include <fstream>
#include <functional>
#include <optional>
#include <thread>
#include <vector>

namespace kelvane {
namespace {

using Clock = std::chrono::steady_clock;

constexpr int ioThreads = APIServer::ioThreads;

int openDescriptors() {
    int count = 0;
    if (DIR* dir = ::opendir("/proc/self/fd")) {
        while (::readdir(dir)) ++count;
        ::closedir(dir);
    }
    return count;
}

// The process's peak resident size in KiB.
long peakResidentKiB() {
    std::ifstream status("/proc/self/status");
    std::string line;
    while (std::getline(status, line))
        if (line.starts_with("VmHWM:")) return std::atol(line.c_str() + 6);
    return 0;
}

int connectTo(std::uint16_t port) {
    int fd = ::socket(AF_INET, SOCK_STREAM, 0);
    sockaddr_in a{};
    a.sin_family = AF_INET;
    a.sin_port = htons(port);
    a.sin_addr.s_addr = htonl(INADDR_LOOPBACK);
    if (::connect(fd, reinterpret_cast<sockaddr*>(&a), sizeof a) != 0) {
        ::close(fd);
        return -1;
    }
    int one = 1;
    ::setsockopt(fd, IPPROTO_TCP, TCP_NODELAY, &one, sizeof one);
    return fd;
}

bool sendAll(int fd, std::string_view bytes) {
    while (!bytes.empty()) {
        ssize_t n = ::send(fd, bytes.data(), bytes.size(), MSG_NOSIGNAL);
        if (n <= 0) return false;
        bytes.remove_prefix(static_cast<std::size_t>(n));
    }
    return true;
}

// Reads until the server closes; the status of the answer, or 0.
int statusOfAnswer(int fd) {
    char buffer[4096];
    std::size_t got = 0;
    char head[13] = {};
    for (;;) {
        ssize_t n = ::recv(fd, buffer, sizeof buffer, 0);
        if (n <= 0) break;
        for (ssize_t i = 0; i < n && got < 12; ++i) head[got++] = buffer[i];
    }
    return got >= 12 ? std::atoi(head + 9) : 0;
}

// One request on a fresh connection; the status, or 0 when it failed.
int healthOnce(std::uint16_t port) {
    int fd = connectTo(port);
    if (fd < 0) return 0;
    static constexpr std::string_view request = "GET /health HTTP/1.1\r\nHost: 127.0.0.1\r\n\r\n";
    int status = sendAll(fd, request) ? statusOfAnswer(fd) : 0;
    ::close(fd);
    return status;
}

struct Started {
    testing::TempHome home;
    std::shared_ptr<platform::FileSecretStore> secrets =
        std::make_shared<platform::FileSecretStore>(home.path() / "secrets.json");
    SettingsStore settings{home.path() / "settings.json", secrets};
    std::shared_ptr<APIServer> server;
    std::uint16_t port = kelvane::testing::freePort();

    Started() {
        settings.set(SettingsKeys::apiServerEnabled, true);
        settings.set(SettingsKeys::apiServerPort, port);
        if (!settings.setSecret(SettingsKeys::apiServerKey, APIServer::generateAPIKey()))
            throw std::runtime_error(std::string(SettingsStore::secretNotKeptSentence));
        server = APIServer::create(settings, nullptr);
        server->applyCurrentSettings();
        while (!server->isRunning()) {
            MainExecutor::shared().drain();
            std::this_thread::sleep_for(std::chrono::milliseconds(1));
        }
    }
    ~Started() {
        server.reset();
        MainExecutor::shared().drain();
    }
};

// 64 clients, `total` requests in all; the figures go into the state's counters.
void loadWith64Clients(benchmark::State& state, std::uint16_t port) {
    const int clients = 64;
    {
        // Warm up: every I/O thread has seen connections, so its descriptors exist.
        std::vector<std::thread> warm;
        for (int c = 0; c < clients; ++c) warm.emplace_back([port] { healthOnce(port); });
        for (auto& t : warm) t.join();
    }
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
    for (int i = 0; i < 200 && after > before; ++i) {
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
    state.counters["io_threads"] = ioThreads;
}

// The baselines' rates of this run, for the server's share of them.
double nginxRate = 0;
double healthAloneRate = 0;  // the server's own, without slow clients
double bareRate = 0;

void BM_Health64Connections(benchmark::State& state) {
    Started started;
    loadWith64Clients(state, started.port);
    const double rate = state.counters["requests_per_s"];
    healthAloneRate = rate;
    if (nginxRate > 0) state.counters["x_nginx"] = rate / nginxRate;
    if (bareRate > 0) state.counters["x_bare"] = rate / bareRate;
}

// The least a server on Asio has to do for the same exchange.
class BareResponder {
public:
    explicit BareResponder(int threads) : context_(threads), acceptor_(context_) {
        using asio::ip::tcp;
        tcp::endpoint endpoint(asio::ip::make_address_v4("127.0.0.1"), 0);
        acceptor_.open(tcp::v4());
        acceptor_.set_option(tcp::acceptor::reuse_address(true));
        acceptor_.bind(endpoint);
        acceptor_.listen(asio::socket_base::max_listen_connections);
        acceptNext();
        for (int i = 0; i < threads; ++i) threads_.emplace_back([this] { context_.run(); });
    }
    ~BareResponder() {
        asio::post(acceptor_.get_executor(), [this] { acceptor_.close(); });
        context_.stop();
        for (auto& t : threads_) t.join();
    }
    std::uint16_t port() const { return acceptor_.local_endpoint().port(); }

private:
    struct Exchange : std::enable_shared_from_this<Exchange> {
        asio::ip::tcp::socket socket;
        std::array<char, 4096> buffer;
        std::size_t used = 0;
        explicit Exchange(asio::ip::tcp::socket s) : socket(std::move(s)) {}

        void read() {
            auto self = shared_from_this();
            socket.async_read_some(
                asio::buffer(buffer.data() + used, buffer.size() - used),
                [self](const asio::error_code& error, std::size_t n) {
                    if (error) return;
                    self->used += n;
                    std::string_view seen(self->buffer.data(), self->used);
                    if (seen.find("\r\n\r\n") == std::string_view::npos && self->used < self->buffer.size()) {
                        self->read();
                        return;
                    }
                    self->answer();
                });
        }
        void answer() {
            static constexpr std::string_view response =
                "HTTP/1.1 200 OK\r\nContent-Type: application/json; charset=utf-8\r\nContent-Length: 59\r\n"
                "Connection: close\r\n\r\n{\"app\":\"Kelvane\",\"status\":\"ok\",\"time\":\"2026-01-01T00:00:00Z\"}";
            auto self = shared_from_this();
            asio::async_write(socket, asio::buffer(response), [self](const asio::error_code&, std::size_t) {
                asio::error_code ignored;
                self->socket.close(ignored);
            });
        }
    };

    void acceptNext() {
        acceptor_.async_accept(asio::make_strand(context_),
                               [this](const asio::error_code& error, asio::ip::tcp::socket socket) {
                                   if (error == asio::error::operation_aborted) return;
                                   if (!error) {
                                       asio::error_code ignored;
                                       socket.set_option(asio::ip::tcp::no_delay(true), ignored);
                                       std::make_shared<Exchange>(std::move(socket))->read();
                                   }
                                   acceptNext();
                               });
    }

    asio::io_context context_;
    asio::ip::tcp::acceptor acceptor_;
    std::vector<std::thread> threads_;
};

void BM_BareAsioResponder64Connections(benchmark::State& state) {
    BareResponder responder(ioThreads);
    loadWith64Clients(state, responder.port());
    bareRate = state.counters["requests_per_s"];
}

// A production web server for the same exchange: Debian's nginx with as many workers as
// the server has I/O threads, on a loopback port, in a folder of its own (configuration,
// pid, logs, temporary files), answering /health with a fixed body and closing.
std::optional<std::filesystem::path> nginxProgram() {
    for (const char* candidate : {"/usr/sbin/nginx", "/usr/local/sbin/nginx", "/usr/bin/nginx"})
        if (::access(candidate, X_OK) == 0) return std::filesystem::path(candidate);
    return std::nullopt;
}

class Nginx {
public:
    Nginx(const std::filesystem::path& program, int workers) : folder_(testing::makeTempFolder("kelvane-nginx")) {
        port_ = kelvane::testing::freePort();
        const std::string dir = folder_.string();
        std::ofstream conf(folder_ / "nginx.conf");
        conf << "worker_processes " << workers << ";\n"
             << "daemon off;\n"
             << "pid " << dir << "/nginx.pid;\n"
             << "error_log " << dir << "/error.log warn;\n"
             << "events { worker_connections 1024; }\n"
             << "http {\n"
             << "  access_log " << dir << "/access.log;\n"
             << "  keepalive_timeout 0;\n"
             << "  client_body_temp_path " << dir << "/body;\n"
             << "  proxy_temp_path " << dir << "/proxy;\n"
             << "  fastcgi_temp_path " << dir << "/fastcgi;\n"
             << "  uwsgi_temp_path " << dir << "/uwsgi;\n"
             << "  scgi_temp_path " << dir << "/scgi;\n"
             << "  server {\n"
             << "    listen 127.0.0.1:" << port_ << ";\n"
             << "    location = /health {\n"
             << "      default_type \"application/json; charset=utf-8\";\n"
             << "      return 200 '{\"app\":\"Kelvane\",\"status\":\"ok\",\"time\":\"2026-01-01T00:00:00Z\"}';\n"
             << "    }\n"
             << "  }\n"
             << "}\n";
        conf.close();
        const std::string programText = program.string(), confText = (folder_ / "nginx.conf").string(),
                          prefix = dir + "/";
        std::vector<char*> argv = {const_cast<char*>(programText.c_str()), const_cast<char*>("-p"),
                                   const_cast<char*>(prefix.c_str()),      const_cast<char*>("-c"),
                                   const_cast<char*>(confText.c_str()),    nullptr};
        if (::posix_spawn(&pid_, programText.c_str(), nullptr, nullptr, argv.data(), environ) != 0) pid_ = -1;
        // Up within 5 s, or not at all.
        for (int i = 0; pid_ > 0 && i < 500 && !ready_; ++i) {
            std::this_thread::sleep_for(std::chrono::milliseconds(10));
            ready_ = healthOnce(port_) == 200;
        }
    }
    ~Nginx() {
        if (pid_ > 0) {
            ::kill(pid_, SIGQUIT);  // graceful: the workers finish and go with the master
            int status = 0;
            for (int i = 0; i < 500 && ::waitpid(pid_, &status, WNOHANG) == 0; ++i)
                std::this_thread::sleep_for(std::chrono::milliseconds(10));
            if (::waitpid(pid_, &status, WNOHANG) == 0) {
                ::kill(pid_, SIGKILL);
                ::waitpid(pid_, &status, 0);
            }
        }
        std::error_code ignored;
        std::filesystem::remove_all(folder_, ignored);
    }
    bool ready() const { return ready_; }
    std::uint16_t port() const { return port_; }
    std::filesystem::path errorLog() const { return folder_ / "error.log"; }

private:
    std::filesystem::path folder_;
    std::uint16_t port_ = 0;
    pid_t pid_ = -1;
    bool ready_ = false;
};

void BM_Nginx64Connections(benchmark::State& state) {
    auto program = nginxProgram();
    if (!program) {
        state.SkipWithError("nginx is not installed (Debian's nginx-light): no nginx baseline");
        for (auto _ : state) {
        }
        return;
    }
    Nginx nginx(*program, ioThreads);
    if (!nginx.ready()) {
        std::string message = "nginx did not answer on its port; see " + nginx.errorLog().string();
        state.SkipWithError(message.c_str());
        for (auto _ : state) {
        }
        return;
    }
    loadWith64Clients(state, nginx.port());
    nginxRate = state.counters["requests_per_s"];
}

BENCHMARK(BM_Nginx64Connections)->Arg(100000)->Iterations(1)->Unit(benchmark::kMillisecond)->UseRealTime();
BENCHMARK(BM_BareAsioResponder64Connections)->Arg(100000)->Iterations(1)->Unit(benchmark::kMillisecond)->UseRealTime();
BENCHMARK(BM_Health64Connections)->Arg(100000)->Iterations(1)->Unit(benchmark::kMillisecond)->UseRealTime();

// `count` clients that never finish a head: each sends one more byte of it every 100 ms
// and connects again as soon as the server has closed it.
class SlowClients {
public:
    SlowClients(std::uint16_t port, int count) : port_(port), fds_(static_cast<std::size_t>(count), -1) {
        for (auto& fd : fds_) fd = open();
        thread_ = std::thread([this] { run(); });
    }
    ~SlowClients() {
        stop_ = true;
        thread_.join();
        for (int fd : fds_)
            if (fd >= 0) ::close(fd);
    }
    long reconnects() const { return reconnects_; }
    int open() const {
        int fd = connectTo(port_);
        if (fd >= 0) sendAll(fd, "POST /ask HTTP/1.1\r\nX-Slow: ");
        return fd;
    }

private:
    void run() {
        while (!stop_) {
            for (auto& fd : fds_) {
                pollfd p{fd, POLLIN, 0};
                // Closed by the server (or never opened): a fresh one in its place.
                if (fd < 0 || ::poll(&p, 1, 0) > 0 || ::send(fd, "x", 1, MSG_NOSIGNAL | MSG_DONTWAIT) != 1) {
                    if (fd >= 0) ::close(fd);
                    fd = open();
                    ++reconnects_;
                }
            }
            std::this_thread::sleep_for(std::chrono::milliseconds(100));
        }
    }
    std::uint16_t port_;
    std::vector<int> fds_;
    std::atomic<bool> stop_{false};
    std::atomic<long> reconnects_{0};
    std::thread thread_;
};

// The same load as BM_Health64Connections while 200 slow clients hold connections open,
// beside that run's rate; a probe measures "/health" and an admin request meanwhile.

void BM_Health64ConnectionsBeside200SlowClients(benchmark::State& state) {
    Started started;
    const std::string adminKey = APIServer::generateAdminAPIKey();
    if (!started.settings.setSecret(SettingsKeys::apiServerAdminKey, adminKey))
        throw std::runtime_error(std::string(SettingsStore::secretNotKeptSentence));
    MainExecutor::shared().drain();
    SlowClients slow(started.port, 200);
    std::this_thread::sleep_for(std::chrono::milliseconds(300));

    std::atomic<bool> probing{true};
    std::vector<double> healthMs, adminMs;
    std::thread probe([&] {
        const std::string admin = "GET /admin/nothing HTTP/1.1\r\nX-API-Key: " + adminKey + "\r\n\r\n";
        while (probing) {
            auto t0 = Clock::now();
            healthOnce(started.port);
            healthMs.push_back(std::chrono::duration<double, std::milli>(Clock::now() - t0).count());
            t0 = Clock::now();
            int fd = connectTo(started.port);
            if (fd >= 0) {
                sendAll(fd, admin);
                statusOfAnswer(fd);
                ::close(fd);
            }
            adminMs.push_back(std::chrono::duration<double, std::milli>(Clock::now() - t0).count());
            std::this_thread::sleep_for(std::chrono::milliseconds(20));
        }
    });
    loadWith64Clients(state, started.port);
    probing = false;
    probe.join();
    auto worst = [](std::vector<double> v) { return v.empty() ? 0.0 : *std::max_element(v.begin(), v.end()); };
    auto median = [](std::vector<double> v) {
        if (v.empty()) return 0.0;
        std::sort(v.begin(), v.end());
        return v[v.size() / 2];
    };
    state.counters["probe_health_p50_ms"] = median(healthMs);
    state.counters["probe_health_max_ms"] = worst(healthMs);
    state.counters["probe_admin_p50_ms"] = median(adminMs);
    state.counters["probe_admin_max_ms"] = worst(adminMs);
    state.counters["slow_reconnects"] = static_cast<double>(slow.reconnects());
    if (healthAloneRate > 0) state.counters["x_alone"] = state.counters["requests_per_s"] / healthAloneRate;
}
BENCHMARK(BM_Health64ConnectionsBeside200SlowClients)
    ->Arg(100000)
    ->Iterations(1)
    ->Unit(benchmark::kMillisecond)
    ->UseRealTime();

// The process's resident size now, in KiB.
long residentKiB() {
    std::ifstream status("/proc/self/status");
    std::string line;
    while (std::getline(status, line))
        if (line.starts_with("VmRSS:")) return std::atol(line.c_str() + 6);
    return 0;
}

// 16 clients at once each POST a 99 MB body to "/ask" without a key, sending it as fast
// as the server takes it; the time to the first byte of each answer and the growth of the
// process's resident size (the clients send one shared 1 MiB piece over and over).
void BM_SixteenKeylessLargeBodies(benchmark::State& state) {
    Started started;
    const std::uint64_t length = 99'000'000;
    const std::string head =
        "POST /ask HTTP/1.1\r\nContent-Type: application/json\r\nContent-Length: " + std::to_string(length) +
        "\r\n\r\n";
    const std::string piece(1 << 20, 'a');
    std::vector<double> answerMs(16, 0);
    std::vector<int> statuses(16, 0);
    long before = residentKiB(), peak = before;
    for (auto _ : state) {
        std::atomic<bool> sampling{true};
        std::thread sampler([&] {
            while (sampling) {
                peak = std::max(peak, residentKiB());
                std::this_thread::sleep_for(std::chrono::milliseconds(5));
            }
        });
        std::vector<std::thread> clients;
        for (int c = 0; c < 16; ++c) {
            clients.emplace_back([&, c] {
                int fd = connectTo(started.port);
                if (fd < 0) return;
                auto t0 = Clock::now();
                sendAll(fd, head);
                std::uint64_t sent = 0;
                char answer[64];
                for (;;) {
                    pollfd p{fd, static_cast<short>(POLLIN | (sent < length ? POLLOUT : 0)), 0};
                    if (::poll(&p, 1, 5000) <= 0) break;
                    if (p.revents & POLLIN) {
                        answerMs[c] = std::chrono::duration<double, std::milli>(Clock::now() - t0).count();
                        ssize_t n = ::recv(fd, answer, sizeof answer, 0);
                        if (n >= 12) statuses[c] = std::atoi(answer + 9);
                        break;
                    }
                    auto n = ::send(fd, piece.data(), std::min<std::uint64_t>(piece.size(), length - sent),
                                    MSG_NOSIGNAL | MSG_DONTWAIT);
                    if (n <= 0) break;
                    sent += static_cast<std::uint64_t>(n);
                }
                ::close(fd);
            });
        }
        for (auto& t : clients) t.join();
        sampling = false;
        sampler.join();
    }
    state.counters["answer_max_ms"] = *std::max_element(answerMs.begin(), answerMs.end());
    state.counters["answer_min_ms"] = *std::min_element(answerMs.begin(), answerMs.end());
    state.counters["status_401"] = static_cast<double>(std::count(statuses.begin(), statuses.end(), 401));
    state.counters["rss_growth_MiB"] = static_cast<double>(peak - before) / 1024.0;
}
BENCHMARK(BM_SixteenKeylessLargeBodies)->Iterations(1)->Unit(benchmark::kMillisecond)->UseRealTime();

// Four admin uploads of 99 MB at once, each a JSON body whose "data" turns out not to be
// Base64 at its very end (one digit too many), so all its work is reading and decoding; "/health" is probed
// every 10 ms meanwhile, and beside it, as the baseline, the same probe before the uploads.
void BM_HealthBesideFourLargeUploads(benchmark::State& state) {
    Started started;
    const std::string adminKey = APIServer::generateAdminAPIKey();
    if (!started.settings.setSecret(SettingsKeys::apiServerAdminKey, adminKey))
        throw std::runtime_error(std::string(SettingsStore::secretNotKeptSentence));
    MainExecutor::shared().drain();
    std::string body = R"({"filename":"big.txt","mimeType":"text/plain","data":")";
    body.append(99'000'001, 'A');
    body += "\"}";
    const std::string request = "POST /admin/documents HTTP/1.1\r\nX-API-Key: " + adminKey +
                                "\r\nContent-Type: application/json\r\nContent-Length: " + std::to_string(body.size()) +
                                "\r\n\r\n" + body;
    auto probeWhile = [&](const std::function<bool()>& going) {
        std::vector<double> ms;
        do {
            auto t0 = Clock::now();
            healthOnce(started.port);
            ms.push_back(std::chrono::duration<double, std::milli>(Clock::now() - t0).count());
            std::this_thread::sleep_for(std::chrono::milliseconds(10));
        } while (going() || ms.size() < 20);
        return ms;
    };
    auto worst = [](const std::vector<double>& v) { return v.empty() ? 0.0 : *std::max_element(v.begin(), v.end()); };
    auto median = [](std::vector<double> v) {
        if (v.empty()) return 0.0;
        std::nth_element(v.begin(), v.begin() + static_cast<std::ptrdiff_t>(v.size() / 2), v.end());
        return v[v.size() / 2];
    };
    const auto alone = probeWhile([] { return false; });
    std::vector<double> during;
    double uploadsMs = 0;
    std::vector<int> statuses(4, 0);
    for (auto _ : state) {
        std::atomic<int> running{4};
        auto t0 = Clock::now();
        std::vector<std::thread> uploads;
        for (int u = 0; u < 4; ++u)
            uploads.emplace_back([&, u] {
                int fd = connectTo(started.port);
                if (fd >= 0 && sendAll(fd, request)) statuses[u] = statusOfAnswer(fd);
                if (fd >= 0) ::close(fd);
                --running;
            });
        during = probeWhile([&] { return running > 0; });
        for (auto& t : uploads) t.join();
        uploadsMs = std::chrono::duration<double, std::milli>(Clock::now() - t0).count();
    }
    state.counters["health_alone_p50_ms"] = median(alone);
    state.counters["health_alone_max_ms"] = worst(alone);
    state.counters["health_during_p50_ms"] = median(during);
    state.counters["health_during_max_ms"] = worst(during);
    state.counters["probes_during"] = static_cast<double>(during.size());
    state.counters["uploads_ms"] = uploadsMs;
    state.counters["status_400"] = static_cast<double>(std::count(statuses.begin(), statuses.end(), 400));
    state.counters["peak_MiB"] = static_cast<double>(peakResidentKiB()) / 1024.0;
}
BENCHMARK(BM_HealthBesideFourLargeUploads)->Iterations(1)->Unit(benchmark::kMillisecond)->UseRealTime();

// A keyless POST of a multipart form: 1 MiB of "-" with a boundary of `range(0)`
// characters that never matches. The answer is the 401 of the missing key.
void BM_KeylessMultipartLongBoundary(benchmark::State& state) {
    Started started;
    const auto boundaryLength = static_cast<std::size_t>(state.range(0));
    const std::string boundary = std::string(boundaryLength - 1, '-') + "x";
    const std::string body(1 << 20, '-');
    const std::string request = "POST /ask HTTP/1.1\r\nContent-Type: multipart/form-data; boundary=" + boundary +
                                "\r\nContent-Length: " + std::to_string(body.size()) + "\r\n\r\n" + body;
    int status = 0;
    for (auto _ : state) {
        int fd = connectTo(started.port);
        sendAll(fd, request);
        status = statusOfAnswer(fd);
        ::close(fd);
    }
    state.counters["status"] = status;
}
BENCHMARK(BM_KeylessMultipartLongBoundary)->Arg(70)->Arg(10240)->Iterations(1)->Unit(benchmark::kMillisecond);

// A head just under 64 KiB (100 lines), then a body of 20,000 bytes sent one byte at a
// time with a short pause, so that the server receives it in many small pieces. The
// figure is the CPU time the whole process spent (the client's share is small).
double processCPUms() {
    rusage usage{};
    ::getrusage(RUSAGE_SELF, &usage);
    auto ms = [](const timeval& t) {
        return static_cast<double>(t.tv_sec) * 1e3 + static_cast<double>(t.tv_usec) / 1e3;
    };
    return ms(usage.ru_utime) + ms(usage.ru_stime);
}

void BM_LargeHeadBodyInSmallPieces(benchmark::State& state) {
    Started started;
    const int bodyBytes = 20'000;
    std::string head = "POST /ping HTTP/1.1\r\nContent-Length: " + std::to_string(bodyBytes) + "\r\n";
    for (int i = 0; i < 98; ++i) head += "X-Filler-" + std::to_string(i) + ": " + std::string(640, 'v') + "\r\n";
    head += "\r\n";
    int status = 0;
    double cpu = 0;
    for (auto _ : state) {
        double cpuBefore = processCPUms();
        int fd = connectTo(started.port);
        sendAll(fd, head);
        for (int i = 0; i < bodyBytes; ++i) {
            sendAll(fd, "b");
            std::this_thread::sleep_for(std::chrono::microseconds(50));
        }
        status = statusOfAnswer(fd);
        ::close(fd);
        cpu = processCPUms() - cpuBefore;
    }
    state.counters["head_bytes"] = static_cast<double>(head.size());
    state.counters["process_cpu_ms"] = cpu;
    state.counters["status"] = status;
}
BENCHMARK(BM_LargeHeadBodyInSmallPieces)->Iterations(1)->Unit(benchmark::kMillisecond)->UseRealTime();

// The reader alone: the same head, then 20,000 body bytes fed one at a time.
void BM_ReaderLargeHeadBodyByteByByte(benchmark::State& state) {
    const int bodyBytes = 20'000;
    std::string head = "POST /ping HTTP/1.1\r\nContent-Length: " + std::to_string(bodyBytes) + "\r\n";
    for (int i = 0; i < 98; ++i) head += "X-Filler-" + std::to_string(i) + ": " + std::string(640, 'v') + "\r\n";
    head += "\r\n";
    const std::uint8_t byte = 'b';
    for (auto _ : state) {
        APIServer::RequestReader reader;
        reader.feed(reinterpret_cast<const std::uint8_t*>(head.data()), head.size(), false);
        reader.admit(true);
        for (int i = 0; i < bodyBytes; ++i) reader.feed(&byte, 1, false);
        benchmark::DoNotOptimize(reader.takeBody());
    }
}
BENCHMARK(BM_ReaderLargeHeadBodyByteByByte)->Unit(benchmark::kMillisecond);

// A head of `range(0)` short lines, sent in 64 KiB blocks while the server reads.
void BM_HeadOfManyLines(benchmark::State& state) {
    Started started;
    long before = peakResidentKiB();
    const long lines = state.range(0);
    std::string block;
    for (int i = 0; i < 5000; ++i) block += "X-A: bbbbbbb\r\n";  // 14 bytes a line
    int status = 0;
    for (auto _ : state) {
        int fd = connectTo(started.port);
        bool open = sendAll(fd, "GET /ping HTTP/1.1\r\n");
        for (long sent = 0; open && sent < lines; sent += 5000) open = sendAll(fd, block);
        if (open) sendAll(fd, "\r\n");
        status = statusOfAnswer(fd);
        ::close(fd);
    }
    state.counters["status"] = status;
    state.counters["peak_rss_growth_MiB"] = static_cast<double>(peakResidentKiB() - before) / 1024.0;
}
BENCHMARK(BM_HeadOfManyLines)->Arg(5'500'000)->Iterations(1)->Unit(benchmark::kMillisecond);

// The parser alone: 1 MiB of "-" and a boundary of `range(0)` characters ending in
// "x" (never found: every position is a near miss), and a form with one 1 MiB file.
void BM_MultipartNearMisses(benchmark::State& state) {
    const auto boundaryLength = static_cast<std::size_t>(state.range(0));
    const std::string boundary = std::string(boundaryLength - 1, '-') + "x";
    const Data body(1 << 20, '-');
    const std::string type = "multipart/form-data; boundary=" + boundary;
    for (auto _ : state) benchmark::DoNotOptimize(Mehrteilig::teile(body, type));
    state.SetBytesProcessed(static_cast<std::int64_t>(state.iterations() * body.size()));
}
BENCHMARK(BM_MultipartNearMisses)->Arg(70)->Arg(10240)->Unit(benchmark::kMillisecond);

void BM_MultipartOneFile(benchmark::State& state) {
    const std::string boundary(70, 'q');
    std::string text = "--" + boundary +
                       "\r\nContent-Disposition: form-data; name=\"prompt\"\r\n\r\nWhat is this?\r\n--" + boundary +
                       "\r\nContent-Disposition: form-data; name=\"file\"; filename=\"a.pdf\"\r\n"
                       "Content-Type: application/pdf\r\n\r\n";
    for (int i = 0; i < (1 << 20); ++i) text += static_cast<char>('a' + i % 26);
    text += "\r\n--" + boundary + "--\r\n";
    const Data body(text.begin(), text.end());
    const std::string type = "multipart/form-data; boundary=" + boundary;
    for (auto _ : state) benchmark::DoNotOptimize(Mehrteilig::teile(body, type));
    state.SetBytesProcessed(static_cast<std::int64_t>(state.iterations() * body.size()));
}
BENCHMARK(BM_MultipartOneFile)->Unit(benchmark::kMillisecond);

}  // namespace
}  // namespace kelvane
