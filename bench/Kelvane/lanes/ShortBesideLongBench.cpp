// Short API-key requests beside long ones, through a real `kelvane serve`: chats with the API
// key wait on a model server that answers none of them until the end, as many as the server's
// pool has workers and 4 more; meanwhile 5 short requests with the API key (a question to a
// store that is not there, 404) are sent one after the other. The counters: the short ones'
// median and worst time, and how many of them were answered within 5 s.
//   KELVANE_BENCH_PROGRAM   another build of the program (an earlier one, as a baseline)
#include "tests/support/LoopbackSocket.h"
#include "tests/support/ProgramUnderTest.h"
#include "tests/support/TempHome.h"

#include <benchmark/benchmark.h>
#include <nlohmann/json.hpp>

#include <poll.h>
#include <sys/socket.h>
#include <unistd.h>

#include <algorithm>
#include <atomic>
#include <chrono>
#include <cstdlib>
#include <filesystem>
#include <future>
#include <mutex>
#include <string>
#include <thread>
#include <vector>

namespace {

using namespace kelvane::testing;
using Clock = std::chrono::steady_clock;

std::filesystem::path program() {
    const char* other = std::getenv("KELVANE_BENCH_PROGRAM");
    return other && *other ? other : KELVANE_PROGRAM;
}

// A model server that takes every connection and answers none until released.
class HeldModel {
public:
    HeldModel() {
        const auto opened = openLoopbackSocket(256);
        listener_ = opened.fd;
        port_ = opened.port;
        thread_ = std::thread([this] { serve(); });
    }
    ~HeldModel() {
        release();
        stopping_ = true;
        thread_.join();
        ::close(listener_);
    }
    std::string base() const { return "http://127.0.0.1:" + std::to_string(port_); }
    int held() const { return held_.load(); }
    void release() {
        std::lock_guard lock(mutex_);
        released_ = true;
        for (int fd : clients_) answer(fd);
        clients_.clear();
    }

private:
    static void answer(int fd) {
        const std::string body =
            R"({"model":"served-model","choices":[{"message":{"role":"assistant","content":"Late."},"finish_reason":"stop"}]})";
        const std::string reply =
            "HTTP/1.1 200 OK\r\nContent-Type: application/json\r\nContent-Length: " + std::to_string(body.size()) +
            "\r\nConnection: close\r\n\r\n" + body;
        [[maybe_unused]] auto sent = ::send(fd, reply.data(), reply.size(), MSG_NOSIGNAL);
        ::shutdown(fd, SHUT_WR);
        ::close(fd);
    }
    void serve() {
        while (!stopping_) {
            pollfd waiting{listener_, POLLIN, 0};
            if (::poll(&waiting, 1, 20) <= 0) continue;
            int client = ::accept4(listener_, nullptr, nullptr, SOCK_CLOEXEC);
            if (client < 0) continue;
            std::lock_guard lock(mutex_);
            ++held_;
            if (released_)
                answer(client);
            else
                clients_.push_back(client);
        }
    }
    int listener_ = -1;
    std::uint16_t port_ = 0;
    std::thread thread_;
    std::atomic<bool> stopping_{false};
    std::atomic<int> held_{0};
    std::mutex mutex_;
    bool released_ = false;
    std::vector<int> clients_;
};

void BM_ShortAPIKeyRequestsBesideLongChats(benchmark::State& state) {
    const auto folder = makeTempFolder("kelvane-api-lanes");
    ProgramUnderTest server{program(), folder, {{"KELVANE_HOME", folder.string()}}};
    if (!server.serve()) {
        state.SkipWithError("kelvane serve did not start");
        return;
    }
    HeldModel model;
    const nlohmann::json settings = {
        {"provider", "ollama"}, {"ollamaURL", model.base()}, {"ollamaModel", "served-model"}};
    server.request("PATCH", "/admin/settings", settings.dump(), server.adminKey());
    const int workers = static_cast<int>(std::max(2u, std::thread::hardware_concurrency()));
    const int chats = workers + 4;
    for (auto _ : state) {
        std::vector<std::future<int>> long_;
        const std::string chat = R"({"model":"kelvane/none","messages":[{"role":"user","content":"Hi"}]})";
        for (int i = 0; i < chats; ++i)
            long_.push_back(std::async(std::launch::async, [&] {
                return server.request("POST", "/v1/chat/completions", chat, server.apiKey()).status;
            }));
        const auto until = Clock::now() + std::chrono::seconds(30);
        while (model.held() < workers && Clock::now() < until)
            std::this_thread::sleep_for(std::chrono::milliseconds(5));
        std::vector<double> times;
        int answered = 0;
        server.setReplyTimeout(std::chrono::seconds(5));
        for (int i = 0; i < 5; ++i) {
            const auto start = Clock::now();
            const auto reply =
                server.request("POST", "/ask", R"({"question":"Why?","project":"No such store"})", server.apiKey());
            times.push_back(std::chrono::duration<double, std::milli>(Clock::now() - start).count());
            if (reply.status == 404) ++answered;
        }
        server.setReplyTimeout(std::chrono::seconds(60));
        state.counters["heldByModel"] = model.held();
        model.release();
        for (auto& one : long_) one.wait();
        std::sort(times.begin(), times.end());
        state.counters["shortMedianMs"] = times[times.size() / 2];
        state.counters["shortWorstMs"] = times.back();
        state.counters["shortAnswered"] = answered;
        state.counters["longChats"] = chats;
    }
    server.stop();
    std::error_code ignored;
    std::filesystem::remove_all(folder, ignored);
}

BENCHMARK(BM_ShortAPIKeyRequestsBesideLongChats)->Iterations(1)->Unit(benchmark::kMillisecond)->UseRealTime();

}  // namespace
