// The memory a request with a large body takes in a real `kelvane serve`, against its body:
// the figure of each case is the server's peak resident memory during the request, less
// its resident memory just before, divided by the body's size. The store holds one short
// note; the model is a server on 127.0.0.1 that reads each request whole and answers at once.
//  - ChatMessage: `POST /admin/chats/{id}/messages` with a text of 50 MB;
//  - ChatMessagesAtOnce: four such messages at once to the same chat (one is answered, the
//    others 409), the peak against one body;
//  - Ask, DraftReply, ChatCompletions: a question, a customer message, a user message of 50 MB;
//  - Process: 50 MB of text to `/process`; Upload: a 50 MB text file to `/admin/documents`.
// A streamed request (its "stream" member true) is answered as a stream, so that a chat's
// answer is whole and stored; before, the chat's answers broke off (502) and skipped what an
// answer costs. With that: chat message 31.3, four at once 31.3, /ask 13.2, /draft-reply 9.6,
// /v1/chat/completions 14.2, /process 1.04 on 12d591de; 11.2, 13.4-16.7, 4.2, 5.0, 4.2, 1.04
// after the work on it; the chat 10.1 and four at once 13.3-14.5 on 8d0efe61, 7.1 and 12.9 once
// it kept of a trace what its window shows (docs/BENCHMARKS.md says where the rest goes).
//   KELVANE_BENCH_PROGRAM     another build of the program (an earlier one, as a baseline)
//   KELVANE_BENCH_BODY_MB     another body size in MB (50 unless set)
#include "tests/support/LoopbackSocket.h"
#include "tests/support/ProgramUnderTest.h"
#include "tests/support/TempHome.h"

#include <benchmark/benchmark.h>
#include <nlohmann/json.hpp>

#include <poll.h>
#include <sys/socket.h>
#include <unistd.h>

#include <atomic>
#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <functional>
#include <future>
#include <memory>
#include <random>
#include <sstream>
#include <string>
#include <thread>
#include <vector>

namespace {

using namespace kelvane::testing;

std::filesystem::path program() {
    const char* other = std::getenv("KELVANE_BENCH_PROGRAM");
    return other && *other ? other : KELVANE_PROGRAM;
}

std::size_t bodyBytes() {
    const char* size = std::getenv("KELVANE_BENCH_BODY_MB");
    return static_cast<std::size_t>(size && *size ? std::atof(size) : 50.0) * 1'000'000;
}

// A model server that reads every request whole and answers at once.
class QuickModel {
public:
    QuickModel() {
        const auto opened = openLoopbackSocket(64);
        listener_ = opened.fd;
        port_ = opened.port;
        thread_ = std::thread([this] { serve(); });
    }
    ~QuickModel() {
        stopping_ = true;
        thread_.join();
        ::close(listener_);
    }
    std::string base() const { return "http://127.0.0.1:" + std::to_string(port_); }

private:
    //! The last bytes of a body, where its "stream" member is.
    static void keepTail(std::string& tail, std::string_view more) {
        tail.append(more.substr(more.size() > 256 ? more.size() - 256 : 0));
        if (tail.size() > 256) tail.erase(0, tail.size() - 256);
    }
    static void answer(int fd) {
        // The head is kept until its end; of the body only its length is counted.
        std::string head, tail;
        char buffer[65536];
        std::size_t wanted = 0, got = 0;
        bool inBody = false;
        while (!inBody || got < wanted) {
            pollfd waiting{fd, POLLIN, 0};
            if (::poll(&waiting, 1, 30000) <= 0) break;
            const ssize_t n = ::recv(fd, buffer, sizeof buffer, 0);
            if (n <= 0) break;
            if (inBody) {
                got += static_cast<std::size_t>(n);
                keepTail(tail, std::string_view(buffer, static_cast<std::size_t>(n)));
                continue;
            }
            head.append(buffer, static_cast<std::size_t>(n));
            const auto end = head.find("\r\n\r\n");
            if (end == std::string::npos) continue;
            inBody = true;
            got = head.size() - end - 4;
            keepTail(tail, std::string_view(head).substr(end + 4));
            std::string lower = head.substr(0, end);
            for (auto& c : lower) c = static_cast<char>(std::tolower(static_cast<unsigned char>(c)));
            if (auto at = lower.find("content-length:"); at != std::string::npos)
                wanted = std::stoull(lower.substr(at + 15));
        }
        // The request's members are written in order of their names: "stream" comes last.
        const bool streamed = tail.find(R"("stream":true)") != std::string::npos;
        const std::string body =
            streamed ? "data: "
                       R"({"choices":[{"delta":{"role":"assistant","content":"Fine."},"finish_reason":"stop"}]})"
                       "\n\ndata: [DONE]\n\n"
                     : R"({"model":"served-model","message":{"role":"assistant","content":"Fine."},"done":true,)"
                       R"("choices":[{"message":{"role":"assistant","content":"Fine."},"finish_reason":"stop"}]})";
        const std::string reply =
            "HTTP/1.1 200 OK\r\nContent-Type: " + std::string(streamed ? "text/event-stream" : "application/json") +
            "\r\nContent-Length: " + std::to_string(body.size()) + "\r\nConnection: close\r\n\r\n" + body;
        [[maybe_unused]] auto sent = ::send(fd, reply.data(), reply.size(), MSG_NOSIGNAL);
        ::shutdown(fd, SHUT_WR);
        ::close(fd);
    }
    void serve() {
        while (!stopping_) {
            pollfd waiting{listener_, POLLIN, 0};
            if (::poll(&waiting, 1, 20) <= 0) continue;
            int client = ::accept4(listener_, nullptr, nullptr, SOCK_CLOEXEC);
            if (client >= 0) std::thread(answer, client).detach();
        }
    }
    int listener_ = -1;
    std::uint16_t port_ = 0;
    std::thread thread_;
    std::atomic<bool> stopping_{false};
};

std::uint64_t statusField(pid_t pid, const std::string& field) {
    std::ifstream status("/proc/" + std::to_string(pid) + "/status");
    for (std::string line; std::getline(status, line);)
        if (line.rfind(field + ":", 0) == 0) return std::stoull(line.substr(field.size() + 1)) * 1024;
    return 0;
}

//! Words of a long text, every one different enough that nothing packs it.
std::string longText(std::size_t bytes) {
    std::mt19937 random(7);
    std::uniform_int_distribution<int> letter('a', 'z');
    std::string text = "What does the note about the weather say? ";  // finds the store's note
    text.reserve(bytes);
    while (text.size() < bytes) {
        for (int i = 0; i < 7; ++i) text += static_cast<char>(letter(random));
        text += ' ';
    }
    text.resize(bytes);
    return text;
}

struct Served {
    std::filesystem::path folder = makeTempFolder("kelvane-request-memory");
    ProgramUnderTest server{program(), folder, {{"KELVANE_HOME", folder.string()}}};
    QuickModel model;
    std::string store;
    bool ready = false;
    Served() {
        if (!server.serve()) return;
        server.setReplyTimeout(std::chrono::seconds(600));
        const nlohmann::json settings = {
            {"provider", "ollama"}, {"ollamaURL", model.base()}, {"ollamaModel", "served-model"}};
        server.request("PATCH", "/admin/settings", settings.dump(), server.adminKey());
        auto made = server.request("POST", "/admin/projects", R"({"name":"Bench"})", server.adminKey());
        auto json = nlohmann::json::parse(made.body, nullptr, false);
        if (json.is_object()) store = json.value("id", "");
        // A store with a document, so that questions reach the model with what was found.
        const std::string note = "QSBzaG9ydCBub3RlIGFib3V0IHRoZSB3ZWF0aGVyLg==";  // "A short note about the weather."
        const auto added = server.request(
            "POST", "/admin/documents",
            nlohmann::json{{"filename", "note.txt"}, {"mimeType", "text/plain"}, {"project", store}, {"data", note}}
                .dump(),
            server.adminKey());
        ready = !store.empty() && added.status == 200;
    }
    ~Served() {
        server.stop();
        std::error_code ignored;
        std::filesystem::remove_all(folder, ignored);
    }
};

//! Runs `send` and sets the counters: the peak over the memory before, against `bytes`.
void measure(benchmark::State& state, Served& served, std::size_t bytes, const std::function<std::string()>& send) {
    const pid_t pid = served.server.pid();
    for (auto _ : state) {
        std::ofstream("/proc/" + std::to_string(pid) + "/clear_refs") << "5";
        const std::uint64_t before = statusField(pid, "VmRSS");
        const std::string statuses = send();
        const std::uint64_t peak = statusField(pid, "VmHWM");
        state.counters["peakMB"] = static_cast<double>(peak) / 1e6;
        state.counters["growthMB"] = static_cast<double>(peak - before) / 1e6;
        state.counters["ratio"] = static_cast<double>(peak - before) / static_cast<double>(bytes);
        state.SetLabel(statuses);
    }
}

std::unique_ptr<Served> start(benchmark::State& state) {
    auto served = std::make_unique<Served>();
    if (!served->ready) state.SkipWithError("kelvane serve did not start");
    return served;
}

//! A chat of the served store, made over the admin API; empty when none was made.
std::string newChat(Served& served) {
    const auto made = nlohmann::json::parse(
        served.server
            .request("POST", "/admin/chats", nlohmann::json{{"project", served.store}}.dump(), served.server.adminKey())
            .body,
        nullptr, false);
    return made.is_object() ? made.value("id", made.value("chatId", "")) : "";
}

std::string status(const ProgramUnderTest::Response& reply) {
    return std::to_string(reply.status);
}

void BM_ChatMessage(benchmark::State& state) {
    auto served = start(state);
    if (!served->ready) return;
    auto& server = served->server;
    const std::string chat = newChat(*served);
    const std::string body = nlohmann::json{{"text", longText(bodyBytes())}}.dump();
    measure(state, *served, body.size(), [&] {
        return status(server.request("POST", "/admin/chats/" + chat + "/messages", body, server.adminKey()));
    });
}
BENCHMARK(BM_ChatMessage)->Iterations(1)->Unit(benchmark::kMillisecond)->UseRealTime();

void BM_ChatMessagesAtOnce(benchmark::State& state) {
    auto served = start(state);
    if (!served->ready) return;
    auto& server = served->server;
    const std::string chat = newChat(*served);
    const std::string body = nlohmann::json{{"text", longText(bodyBytes())}}.dump();
    measure(state, *served, body.size(), [&] {
        std::vector<std::future<int>> sent;
        for (int i = 0; i < 4; ++i)
            sent.push_back(std::async(std::launch::async, [&] {
                return server.request("POST", "/admin/chats/" + chat + "/messages", body, server.adminKey()).status;
            }));
        std::string statuses;
        for (auto& one : sent) statuses += (statuses.empty() ? "" : " ") + std::to_string(one.get());
        return statuses;
    });
}
BENCHMARK(BM_ChatMessagesAtOnce)->Iterations(1)->Unit(benchmark::kMillisecond)->UseRealTime();

void BM_Ask(benchmark::State& state) {
    auto served = start(state);
    if (!served->ready) return;
    auto& server = served->server;
    const std::string body = nlohmann::json{{"question", longText(bodyBytes())}, {"project", "Bench"}}.dump();
    measure(state, *served, body.size(), [&] { return status(server.request("POST", "/ask", body, server.apiKey())); });
}
BENCHMARK(BM_Ask)->Iterations(1)->Unit(benchmark::kMillisecond)->UseRealTime();

void BM_DraftReply(benchmark::State& state) {
    auto served = start(state);
    if (!served->ready) return;
    auto& server = served->server;
    const std::string body = nlohmann::json{{"message", longText(bodyBytes())}, {"project", "Bench"}}.dump();
    measure(state, *served, body.size(),
            [&] { return status(server.request("POST", "/draft-reply", body, server.apiKey())); });
}
BENCHMARK(BM_DraftReply)->Iterations(1)->Unit(benchmark::kMillisecond)->UseRealTime();

void BM_ChatCompletions(benchmark::State& state) {
    auto served = start(state);
    if (!served->ready) return;
    auto& server = served->server;
    const std::string body =
        nlohmann::json{{"model", "kelvane/Bench"},
                       {"messages", nlohmann::json::array({{{"role", "user"}, {"content", longText(bodyBytes())}}})}}
            .dump();
    measure(state, *served, body.size(),
            [&] { return status(server.request("POST", "/v1/chat/completions", body, server.apiKey())); });
}
BENCHMARK(BM_ChatCompletions)->Iterations(1)->Unit(benchmark::kMillisecond)->UseRealTime();

void BM_Process(benchmark::State& state) {
    auto served = start(state);
    if (!served->ready) return;
    auto& server = served->server;
    const std::string body = longText(bodyBytes());
    measure(state, *served, body.size(),
            [&] { return status(server.request("POST", "/process", body, server.apiKey())); });
}
BENCHMARK(BM_Process)->Iterations(1)->Unit(benchmark::kMillisecond)->UseRealTime();

}  // namespace
