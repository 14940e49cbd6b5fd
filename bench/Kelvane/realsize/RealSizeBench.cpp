// A real `kelvane serve` with stand-in models of real size (random weights, the shapes and
// number format of Multilingual E5 Small and of a 0.5 B-parameter qwen2 chat model, both
// Q8_0, written once into the dependency cache), on 8 cores, beside llama.cpp's own tools
// built from the same source:
//  - RealSizeImport: 24 Markdown documents of 12 sections each, posted by 4 clients to
//    POST /admin/documents; sections/s of the whole pipeline (reading, chunking, embedding,
//    the rows), and the cores it kept busy, against `llama-embedding` on exactly the
//    sections the import stored (read back from the database, with the "passage: " prefix),
//    with the same threads and decodes of the same size (at most 256 tokens);
//  - RealSizeAsk: a question to POST /ask with the local decoder, in a store of the same
//    sections (as question-and-answer entries, which the model does not analyse); time to the first token
//    and generation tokens/s from the answer trace, against `llama-bench` for the same prompt
//    length (prompt processing) and the same number of tokens generated after it;
//  - RealSizeServeMemory: the peak resident memory of `kelvane serve` over each, against the
//    model files' size;
//  - beside each, llama.cpp's `llama-server`, what a user would run instead: the same chat model
//    answering the very prompt `/ask` sent (its parts read back from the answer trace) with the
//    same sampling and as many tokens, streamed (first-token time and tokens/s from its own
//    timings); the same encoder embedding the same sections, one document's sections a request,
//    from 4 clients; the peak memory of the two servers (one model each) against ours with both.
// Two rounds, each a fresh program and data folder followed at once by the tools, so that
// the ratios compare runs made under the same load; the medians are reported. The load
// average at the start and the end is reported too: the machine may be shared.
#include "platform/llm/LlamaRuntime.h"
#include "tests/platform/llm/fixtures/TinyModels.h"
#include "tests/support/ProgramUnderTest.h"
#include "tests/support/TempHome.h"

#include <benchmark/benchmark.h>
#include <nlohmann/json.hpp>
#include <sqlite3.h>

#include <arpa/inet.h>
#include <fcntl.h>
#include <netinet/in.h>
#include <poll.h>
#include <sched.h>
#include <spawn.h>
#include <sys/socket.h>
#include <sys/wait.h>
#include <unistd.h>

#include <algorithm>
#include <csignal>
#include <chrono>
#include <cstdlib>
#include <fstream>
#include <map>
#include <optional>
#include <random>
#include <sstream>
#include <string>
#include <thread>
#include <vector>

extern char** environ;

namespace {

namespace fs = std::filesystem;
using namespace kelvane::testing;
using Clock = std::chrono::steady_clock;
using J = nlohmann::json;

constexpr int documents = 24;
constexpr int sectionsPerDocument = 12;
constexpr int clients = 4;
// Two rounds unless KELVANE_REALSIZE_ROUNDS says otherwise; KELVANE_REALSIZE_SERVER_ONLY=1
// leaves out llama-embedding and llama-bench (on a busy machine each baseline takes minutes).
int rounds() {
    const char* text = std::getenv("KELVANE_REALSIZE_ROUNDS");
    const int n = text ? std::atoi(text) : 2;
    return n > 0 ? n : 2;
}
bool serverOnly() {
    const char* text = std::getenv("KELVANE_REALSIZE_SERVER_ONLY");
    return text && std::string(text) == "1";
}
constexpr int questions = 1;

std::string base64(const std::string& bytes) {
    static const char* alphabet = "ABCDEFGHIJKLMNOPQRSTUVWXYZabcdefghijklmnopqrstuvwxyz0123456789+/";
    std::string out;
    std::size_t i = 0;
    for (; i + 2 < bytes.size(); i += 3) {
        const unsigned n =
            (unsigned char)bytes[i] << 16 | (unsigned char)bytes[i + 1] << 8 | (unsigned char)bytes[i + 2];
        for (int shift : {18, 12, 6, 0}) out += alphabet[(n >> shift) & 63];
    }
    if (i < bytes.size()) {
        unsigned n = (unsigned char)bytes[i] << 16;
        if (i + 1 < bytes.size()) n |= (unsigned char)bytes[i + 1] << 8;
        out += alphabet[(n >> 18) & 63];
        out += alphabet[(n >> 12) & 63];
        out += i + 1 < bytes.size() ? alphabet[(n >> 6) & 63] : '=';
        out += '=';
    }
    return out;
}

// Office prose: sentences of ordinary English words, so the tokenizers cut them as they cut
// real text (about 1.3 pieces a word).
std::string sentence(std::mt19937& random) {
    static const std::vector<std::string> subjects = {
        "The landlord",   "Our accountant", "The tenant",       "The insurance company", "The supplier",
        "The committee",  "Each employee",  "The city council", "The project manager",   "The auditor",
        "The contractor", "The customer",   "The bank",         "The school board",      "Our office"};
    static const std::vector<std::string> verbs = {"confirmed", "reviewed",  "postponed",  "approved",  "questioned",
                                                   "signed",    "rejected",  "summarised", "requested", "received",
                                                   "scheduled", "corrected", "forwarded",  "explained", "renewed"};
    static const std::vector<std::string> objects = {
        "the annual maintenance contract", "the invoice for the roof repair",  "the heating costs of last winter",
        "the revised delivery schedule",   "the lease extension for the shop", "the travel expenses of March",
        "the quarterly tax return",        "the safety inspection report",     "the minutes of the last meeting",
        "the claim for the water damage",  "the budget for the new software",  "the notice period of the tenancy",
        "the offer for the office chairs", "the payment plan for the loan",    "the warranty of the washing machine"};
    static const std::vector<std::string> tails = {"before the end of the month",
                                                   "after a short discussion with the team",
                                                   "because several figures did not match",
                                                   "although the deadline had already passed",
                                                   "so that the payment can be made on time",
                                                   "and asked for a written statement",
                                                   "without any further changes",
                                                   "in a letter sent on Tuesday",
                                                   "once the missing documents had arrived",
                                                   "while the building was being renovated"};
    auto pick = [&random](const std::vector<std::string>& list) {
        return list[std::uniform_int_distribution<std::size_t>(0, list.size() - 1)(random)];
    };
    return pick(subjects) + " " + pick(verbs) + " " + pick(objects) + " " + pick(tails) + ". ";
}

std::string documentText(int index) {
    std::mt19937 random(std::uint32_t(1000 + index));
    std::string text = "# File " + std::to_string(index) + ": correspondence and records\n\n";
    for (int s = 0; s < sectionsPerDocument; ++s) {
        text += "## Part " + std::to_string(s + 1) + "\n\n";
        // About 1,400 characters: the chunker keeps each part as one section.
        const int sentences = 13 + int(random() % 3);
        for (int i = 0; i < sentences; ++i) text += sentence(random);
        text += "\n\n";
    }
    return text;
}

double median(std::vector<double> values) {
    if (values.empty()) return 0;
    std::sort(values.begin(), values.end());
    const std::size_t middle = values.size() / 2;
    // Of an even count the mean of the two middle values: the upper alone favoured one side.
    return values.size() % 2 ? values[middle] : (values[middle - 1] + values[middle]) / 2;
}

// The benchmark and everything it starts run on 8 processors, the first 8 it may use
// (`taskset -c 7-14 bench_realsize` chooses which).
int pinToEightCores() {
    cpu_set_t allowed;
    CPU_ZERO(&allowed);
    if (sched_getaffinity(0, sizeof allowed, &allowed) != 0) return 0;
    cpu_set_t chosen;
    CPU_ZERO(&chosen);
    int count = 0;
    for (int cpu = 0; cpu < CPU_SETSIZE && count < 8; ++cpu)
        if (CPU_ISSET(cpu, &allowed)) {
            CPU_SET(cpu, &chosen);
            ++count;
        }
    sched_setaffinity(0, sizeof chosen, &chosen);
    return count;
}

double loadAverage() {
    std::ifstream in("/proc/loadavg");
    double one = 0;
    in >> one;
    return one;
}

// User plus system time of a process, in seconds.
double cpuSeconds(pid_t pid) {
    std::ifstream in("/proc/" + std::to_string(pid) + "/stat");
    std::string text((std::istreambuf_iterator<char>(in)), std::istreambuf_iterator<char>());
    const auto close = text.rfind(')');
    if (close == std::string::npos) return 0;
    std::istringstream fields(text.substr(close + 2));
    std::string field;
    double user = 0, system = 0;
    for (int i = 3; fields >> field; ++i) {
        if (i == 14) user = std::stod(field);
        if (i == 15) {
            system = std::stod(field);
            break;
        }
    }
    return (user + system) / double(sysconf(_SC_CLK_TCK));
}

double peakResidentMiB(pid_t pid) {
    std::ifstream in("/proc/" + std::to_string(pid) + "/status");
    std::string line;
    while (std::getline(in, line))
        if (line.rfind("VmHWM:", 0) == 0) return std::stod(line.substr(6)) / 1024.0;
    return 0;
}

struct ToolRun {
    int status = -1;
    double seconds = 0;
    std::string out;
    std::string err;
};

ToolRun runTool(const fs::path& folder, const std::vector<std::string>& arguments) {
    ToolRun run;
    const fs::path out = folder / "tool-out.txt", err = folder / "tool-err.txt";
    posix_spawn_file_actions_t actions;
    posix_spawn_file_actions_init(&actions);
    posix_spawn_file_actions_addopen(&actions, 1, out.c_str(), O_WRONLY | O_CREAT | O_TRUNC, 0600);
    posix_spawn_file_actions_addopen(&actions, 2, err.c_str(), O_WRONLY | O_CREAT | O_TRUNC, 0600);
    std::vector<char*> argv;
    for (const auto& a : arguments) argv.push_back(const_cast<char*>(a.c_str()));
    argv.push_back(nullptr);
    const auto start = Clock::now();
    pid_t pid = -1;
    if (posix_spawn(&pid, argv[0], &actions, nullptr, argv.data(), environ) == 0) {
        int status = 0;
        waitpid(pid, &status, 0);
        run.status = WIFEXITED(status) ? WEXITSTATUS(status) : -1;
    }
    run.seconds = std::chrono::duration<double>(Clock::now() - start).count();
    posix_spawn_file_actions_destroy(&actions);
    run.out = readFile(out);
    run.err = readFile(err);
    return run;
}

fs::path tool(const char* name) {
    return fs::path(KELVANE_LLAMA_TOOLS) / name;
}

// The stored content sections, in the order they were written, without those of the first
// document (the warm-up); `asEmbedded`: each as the import handed it to the encoder, the
// file's name without its extension on the first line.
std::vector<std::string> storedSections(const fs::path& home, bool asEmbedded) {
    std::vector<std::string> texts;
    for (const auto& entry : fs::recursive_directory_iterator(home)) {
        if (entry.path().filename() != "KnowledgeBase.sqlite") continue;
        sqlite3* db = nullptr;
        if (sqlite3_open_v2(entry.path().c_str(), &db, SQLITE_OPEN_READONLY, nullptr) == SQLITE_OK) {
            sqlite3_stmt* statement = nullptr;
            sqlite3_prepare_v2(db,
                               "SELECT c.doc_id, c.text, d.filename FROM kb_chunks c JOIN kb_documents d ON d.id = "
                               "c.doc_id WHERE c.seq >= 0 ORDER BY c.id",
                               -1, &statement, nullptr);
            std::string first;
            while (statement && sqlite3_step(statement) == SQLITE_ROW) {
                const std::string doc = reinterpret_cast<const char*>(sqlite3_column_text(statement, 0));
                if (first.empty()) first = doc;
                if (doc == first) continue;
                std::string text = reinterpret_cast<const char*>(sqlite3_column_text(statement, 1));
                if (asEmbedded) {
                    std::string name = reinterpret_cast<const char*>(sqlite3_column_text(statement, 2));
                    if (const auto dot = name.rfind('.'); dot != std::string::npos && dot > 0) name.resize(dot);
                    text = name + "\n" + text;
                }
                texts.push_back(std::move(text));
            }
            sqlite3_finalize(statement);
        }
        sqlite3_close(db);
        break;
    }
    return texts;
}

struct Models {
    fs::path encoderFolder;
    fs::path decoderFolder;
    double megabytes = 0;
};

const Models& models() {
    static const Models m = [] {
        Models out;
        out.encoderFolder = tinyModelFolder(realSizeEncoder());
        out.decoderFolder = tinyModelFolder(realSizeDecoder());
        out.megabytes =
            double(fs::file_size(tinyModelFile(realSizeEncoder())) + fs::file_size(tinyModelFile(realSizeDecoder()))) /
            (1024.0 * 1024.0);
        return out;
    }();
    return m;
}

// The import runs without a chat model (the default one, not on this computer, with the hub
// out of reach): with one, every imported document is also analysed by it in the background,
// and that is what would be measured. The questions run with the decoder.
void writeSettings(const fs::path& home, bool withDecoder) {
    J settings = {{"kbEmbeddingModel", "custom"},
                  {"kbEmbeddingCustomRepo", models().encoderFolder.string()},
                  {"kbEmbeddingCustomPrompt", "e5"}};
    if (withDecoder) {
        settings["llmProvider"] = "localMLX";
        settings["mlxModelSource"] = "local";
        settings["mlxLocalModelBookmark"] = models().decoderFolder.string();
        // The smallest answer cap there is; random weights rarely end early.
        settings["mlxMaxAnswerTokens"] = 1024;
    }
    writeFile(home / "config" / "kelvane" / "com.oskadel.kelvane.json", settings.dump());
}

// llama-bench's tokens/s of one test, from its JSON output.
std::optional<double> benchRate(const fs::path& folder, int threads, int prompt, int generated, int depth) {
    const auto run = runTool(
        folder, {tool("llama-bench").string(), "-m", tinyModelFile(realSizeDecoder()).string(), "-t",
                 std::to_string(threads), "-p", std::to_string(prompt), "-n", std::to_string(generated), "-d",
                 std::to_string(depth), "-b", "512", "-ub", "512", "-r", generated > 0 ? "1" : "3", "-o", "json"});
    if (run.status != 0) return std::nullopt;
    const J parsed = J::parse(run.out, nullptr, false);
    if (!parsed.is_array() || parsed.empty()) return std::nullopt;
    return parsed.back().value("avg_ts", 0.0);
}

// One HTTP request to a server on 127.0.0.1, its body read to the end (chunks joined). When
// the reply streams events, the time of the first event with answer text is kept.
struct HttpReply {
    int status = 0;
    std::string body;
    double firstTextMs = 0;
};

std::string dechunked(const std::string& raw) {
    std::string out;
    std::size_t at = 0;
    while (at < raw.size()) {
        const auto line = raw.find("\r\n", at);
        if (line == std::string::npos) break;
        const std::size_t size = std::strtoul(raw.substr(at, line - at).c_str(), nullptr, 16);
        if (size == 0) break;
        out += raw.substr(line + 2, size);
        at = line + 2 + size + 2;
    }
    return out;
}

HttpReply httpRequest(std::uint16_t port, const std::string& method, const std::string& target, const std::string& body,
                      std::chrono::seconds timeout = std::chrono::seconds(900)) {
    HttpReply reply;
    const int fd = ::socket(AF_INET, SOCK_STREAM | SOCK_CLOEXEC, 0);
    if (fd < 0) return reply;
    sockaddr_in address{};
    address.sin_family = AF_INET;
    address.sin_port = htons(port);
    address.sin_addr.s_addr = htonl(INADDR_LOOPBACK);
    if (::connect(fd, reinterpret_cast<sockaddr*>(&address), sizeof address) != 0) {
        ::close(fd);
        return reply;
    }
    std::string text = method + " " + target + " HTTP/1.1\r\nHost: 127.0.0.1\r\nConnection: close\r\n";
    if (!body.empty()) text += "Content-Type: application/json\r\n";
    text += "Content-Length: " + std::to_string(body.size()) + "\r\n\r\n" + body;
    const auto start = Clock::now();
    for (std::size_t sent = 0; sent < text.size();) {
        const ssize_t n = ::send(fd, text.data() + sent, text.size() - sent, MSG_NOSIGNAL);
        if (n <= 0) break;
        sent += std::size_t(n);
    }
    std::string raw;
    std::size_t searched = 0;
    char buffer[16384];
    for (;;) {
        pollfd readable{fd, POLLIN, 0};
        if (::poll(&readable, 1, int(std::chrono::milliseconds(timeout).count())) <= 0) break;
        const ssize_t n = ::recv(fd, buffer, sizeof buffer, 0);
        if (n <= 0) break;
        raw.append(buffer, std::size_t(n));
        if (reply.firstTextMs == 0) {
            // A delta with text, not the opening one with the role and no content.
            static const std::string key = "\"content\":\"";
            for (auto at = raw.find(key, searched); at != std::string::npos; at = raw.find(key, at + 1))
                if (at + key.size() < raw.size() && raw[at + key.size()] != '"') {
                    reply.firstTextMs = std::chrono::duration<double, std::milli>(Clock::now() - start).count();
                    break;
                }
            searched = raw.size() > key.size() ? raw.size() - key.size() : 0;
        }
    }
    ::close(fd);
    const auto headEnd = raw.find("\r\n\r\n");
    if (raw.rfind("HTTP/1.", 0) != 0 || headEnd == std::string::npos) return reply;
    reply.status = std::atoi(raw.c_str() + 9);
    std::string head = raw.substr(0, headEnd);
    std::transform(head.begin(), head.end(), head.begin(), [](unsigned char c) { return char(std::tolower(c)); });
    reply.body = raw.substr(headEnd + 4);
    if (head.find("transfer-encoding: chunked") != std::string::npos) reply.body = dechunked(reply.body);
    return reply;
}

std::uint16_t freeLoopbackPort() {
    const int fd = ::socket(AF_INET, SOCK_STREAM | SOCK_CLOEXEC, 0);
    sockaddr_in address{};
    address.sin_family = AF_INET;
    address.sin_addr.s_addr = htonl(INADDR_LOOPBACK);
    ::bind(fd, reinterpret_cast<sockaddr*>(&address), sizeof address);
    socklen_t length = sizeof address;
    ::getsockname(fd, reinterpret_cast<sockaddr*>(&address), &length);
    ::close(fd);
    return ntohs(address.sin_port);
}

// `llama-server` with one model on a free port, stopped when it goes out of scope.
class LlamaServer {
public:
    LlamaServer(const fs::path& folder, const std::string& name, std::vector<std::string> arguments)
        : log_(folder / (name + "-server.txt")) {
        port_ = freeLoopbackPort();
        arguments.insert(arguments.begin(), tool("llama-server").string());
        for (const auto& a : {"--host", "127.0.0.1", "--port"}) arguments.emplace_back(a);
        arguments.push_back(std::to_string(port_));
        posix_spawn_file_actions_t actions;
        posix_spawn_file_actions_init(&actions);
        posix_spawn_file_actions_addopen(&actions, 1, log_.c_str(), O_WRONLY | O_CREAT | O_TRUNC, 0600);
        posix_spawn_file_actions_adddup2(&actions, 1, 2);
        std::vector<char*> argv;
        for (auto& a : arguments) argv.push_back(a.data());
        argv.push_back(nullptr);
        if (posix_spawn(&pid_, argv[0], &actions, nullptr, argv.data(), environ) != 0) pid_ = -1;
        posix_spawn_file_actions_destroy(&actions);
        // Ready once the model is loaded (and warmed up): /health answers 200.
        for (int i = 0; pid_ > 0 && i < 1200; ++i) {
            if (httpRequest(port_, "GET", "/health", {}, std::chrono::seconds(5)).status == 200) {
                ready_ = true;
                break;
            }
            int status = 0;
            if (waitpid(pid_, &status, WNOHANG) == pid_) {
                pid_ = -1;
                break;
            }
            std::this_thread::sleep_for(std::chrono::milliseconds(100));
        }
        if (!ready_) std::fprintf(stderr, "llama-server did not start: %s\n", readFile(log_).substr(0, 2000).c_str());
    }
    ~LlamaServer() {
        if (pid_ <= 0) return;
        ::kill(pid_, SIGTERM);
        int status = 0;
        waitpid(pid_, &status, 0);
    }
    LlamaServer(const LlamaServer&) = delete;
    LlamaServer& operator=(const LlamaServer&) = delete;

    bool ready() const { return ready_; }
    std::uint16_t port() const { return port_; }
    double peakMiB() const { return pid_ > 0 ? peakResidentMiB(pid_) : 0; }
    std::string log() const { return readFile(log_); }

private:
    fs::path log_;
    pid_t pid_ = -1;
    std::uint16_t port_ = 0;
    bool ready_ = false;
};

// What `/ask` sent the model, rebuilt from its trace: the system part (with the store's own
// and the request's instructions, as the engine joins them) and the rest as the user text.
struct SentPrompt {
    std::string system;
    std::string user;
};

SentPrompt sentPrompt(const J& trace) {
    SentPrompt prompt;
    std::vector<std::string> user;
    for (const auto& part : trace.value("promptParts", J::array())) {
        const std::string name = part.value("name", ""), text = part.value("text", "");
        if (name == "system")
            prompt.system = text;
        else if (name == "instructions" || name == "extraInstructions")
            prompt.system += "\n\n" + text;
        else
            user.push_back(text);
    }
    for (std::size_t i = 0; i < user.size(); ++i) prompt.user += (i ? "\n\n" : "") + user[i];
    return prompt;
}

struct ServerAnswer {
    bool ok = false;
    int promptTokens = 0, generatedTokens = 0;
    double firstTokenMs = 0, clientFirstTextMs = 0, generatedPerSecond = 0;
    double peakMiB = 0;
};

// The chat model in `llama-server` (one slot, the context ours made: the prompt, the answer cap
// and 16) answering the same prompt with the sampling `/ask` uses (temperature 0.1 over the
// whole vocabulary) and as many tokens as ours gave, its end tokens ignored so the count is the
// same.
ServerAnswer serverAnswer(const fs::path& folder, int threads, const SentPrompt& prompt, int promptTokens,
                          int generated) {
    ServerAnswer out;
    LlamaServer server(
        folder, "chat",
        {"-m", tinyModelFile(realSizeDecoder()).string(), "-t", std::to_string(threads), "-tb", std::to_string(threads),
         "-c", std::to_string(promptTokens + 1024 + 16), "-np", "1", "-b", "512", "-ub", "512"});
    if (!server.ready()) return out;
    const J body = {{"messages", J::array({{{"role", "system"}, {"content", prompt.system}},
                                           {{"role", "user"}, {"content", prompt.user}}})},
                    {"stream", true},
                    {"temperature", 0.1},
                    {"top_p", 1.0},
                    {"top_k", 0},
                    {"min_p", 0.0},
                    {"max_tokens", generated},
                    {"ignore_eos", true}};
    const auto reply = httpRequest(server.port(), "POST", "/v1/chat/completions", body.dump());
    out.peakMiB = server.peakMiB();
    if (reply.status != 200) {
        std::fprintf(stderr, "llama-server chat: %d %s\n", reply.status, reply.body.substr(0, 500).c_str());
        return out;
    }
    // The last event with timings.
    std::istringstream events(reply.body);
    std::string line;
    J timings;
    while (std::getline(events, line)) {
        if (line.rfind("data: ", 0) != 0) continue;
        const J event = J::parse(line.substr(6), nullptr, false);
        if (event.is_object() && event.contains("timings")) timings = event["timings"];
    }
    if (!timings.is_object()) return out;
    out.ok = true;
    out.promptTokens = timings.value("prompt_n", 0);
    out.generatedTokens = timings.value("predicted_n", 0);
    out.firstTokenMs = timings.value("prompt_ms", 0.0);
    out.clientFirstTextMs = reply.firstTextMs;
    // Tokens after the first over the time after it, as ours is counted.
    const double predictedMs = timings.value("predicted_ms", 0.0);
    out.generatedPerSecond =
        predictedMs > 0 && out.generatedTokens > 1 ? (out.generatedTokens - 1) / (predictedMs / 1000.0) : 0;
    return out;
}

struct ServerEmbedding {
    double sectionsPerSecond = 0;
    int failed = 0;
    double peakMiB = 0;
};

// The encoder in `llama-server`, 4 slots for 4 clients, each request one document's sections
// (as our import embeds them) with the model's passage prefix; normalised mean pooling as ours,
// and its own choice of attention (flash attention on this backend), as ours.
ServerEmbedding serverEmbedding(const fs::path& folder, int threads, const std::vector<std::string>& sections) {
    ServerEmbedding out;
    if (sections.empty()) return out;
    LlamaServer server(
        folder, "embedding",
        {"-m", tinyModelFile(realSizeEncoder()).string(), "--embedding", "--pooling", "mean", "-t",
         std::to_string(threads), "-tb", std::to_string(threads), "-c", "2048", "-np", std::to_string(clients)});
    if (!server.ready()) {
        out.failed = int(sections.size());
        return out;
    }
    std::vector<J> requests;
    for (std::size_t at = 0; at < sections.size(); at += sectionsPerDocument) {
        J input = J::array();
        for (std::size_t i = at; i < std::min(sections.size(), at + sectionsPerDocument); ++i)
            input.push_back("passage: " + sections[i]);
        requests.push_back({{"input", input}, {"model", "encoder"}});
    }
    // The first request warms it as our first document does, outside the measured time.
    httpRequest(server.port(), "POST", "/v1/embeddings", requests.front().dump());
    std::vector<int> failed(clients, 0);
    const auto start = Clock::now();
    std::vector<std::thread> workers;
    for (int c = 0; c < clients; ++c)
        workers.emplace_back([&, c] {
            for (std::size_t i = std::size_t(c); i < requests.size(); i += clients) {
                const auto reply = httpRequest(server.port(), "POST", "/v1/embeddings", requests[i].dump());
                const J parsed = J::parse(reply.body, nullptr, false);
                if (reply.status != 200 || !parsed.contains("data") ||
                    parsed["data"].size() != requests[i]["input"].size())
                    ++failed[std::size_t(c)];
            }
        });
    for (auto& w : workers) w.join();
    const double wall = std::chrono::duration<double>(Clock::now() - start).count();
    for (int f : failed) out.failed += f;
    out.sectionsPerSecond = wall > 0 ? double(sections.size()) / wall : 0;
    out.peakMiB = server.peakMiB();
    if (out.failed)
        std::fprintf(stderr, "llama-server embedding: %d requests failed\n%s\n", out.failed,
                     server.log().substr(0, 2000).c_str());
    return out;
}

struct Round {
    // Import.
    int sections = 0;
    double importSeconds = 0;
    double sectionsPerSecond = 0;
    double coresBusy = 0;
    int failedImports = 0;
    double toolSectionsPerSecond = 0;
    // Answers: per question.
    std::vector<int> promptTokens, generatedTokens;
    std::vector<double> firstTokenMs, promptPerSecond, generatedPerSecond;
    std::vector<double> benchPromptPerSecond, benchGeneratedPerSecond;
    int failedQuestions = 0;
    double importPeakMiB = 0;
    double askPeakMiB = 0;
    // llama-server on the same work.
    std::vector<SentPrompt> prompts;
    std::vector<ServerAnswer> serverAnswers;
    ServerEmbedding serverEmbedding;
};

double embeddingToolRate(const fs::path& folder, const std::vector<std::string>& sections, int threads) {
    if (sections.empty() || !fs::exists(tool("llama-embedding"))) return 0;
    // The texts as the service hands them to the model, with the model's passage prefix.
    const std::string separator = "<#kelvane#>";
    auto write = [&](const fs::path& file, std::size_t count) {
        std::string all;
        for (std::size_t i = 0; i < count; ++i) all += (i ? separator : "") + ("passage: " + sections[i]);
        writeFile(file, all);
    };
    write(folder / "sections.txt", sections.size());
    write(folder / "one.txt", 1);
    // Decodes of at most 256 tokens, as the service makes them (a longer text alone; about
    // three characters a token at the most).
    std::size_t longest = 0;
    for (const auto& text : sections) longest = std::max(longest, (text.size() + 9) / 3);
    std::size_t context = 256;
    while (context < longest) context *= 2;
    auto arguments = [&](const fs::path& file) {
        return std::vector<std::string>{tool("llama-embedding").string(),
                                        "-m",
                                        tinyModelFile(realSizeEncoder()).string(),
                                        "-f",
                                        file.string(),
                                        "--embd-separator",
                                        separator,
                                        "-t",
                                        std::to_string(threads),
                                        "-tb",
                                        std::to_string(threads),
                                        "-c",
                                        std::to_string(context),
                                        "-b",
                                        std::to_string(context),
                                        "-ub",
                                        std::to_string(context),
                                        "--pooling",
                                        "mean",
                                        "--embd-normalize",
                                        "2"};
    };
    // Its start (loading the model) measured on one text and taken off.
    const auto one = runTool(folder, arguments(folder / "one.txt"));
    const auto all = runTool(folder, arguments(folder / "sections.txt"));
    if (one.status != 0 || all.status != 0) {
        std::fprintf(stderr, "llama-embedding failed: %s\n", all.err.substr(0, 2000).c_str());
        return 0;
    }
    const double seconds = all.seconds - one.seconds;
    return seconds > 0 ? double(sections.size() - 1) / seconds : 0;
}

Round runRound(int threads) {
    Round round;
    const auto folder = makeTempFolder("kelvane-realsize-bench");
    const auto askFolder = makeTempFolder("kelvane-realsize-ask");
    const std::map<std::string, std::string> offline = {{"HF_ENDPOINT", "http://kelvane-hub.invalid"}};
    std::vector<std::string> sections;
    writeSettings(folder, false);
    {
        auto environment = offline;
        environment["KELVANE_HOME"] = folder.string();
        ProgramUnderTest program(KELVANE_PROGRAM, folder, environment);
        // On a busy computer a document waits its turn for the encoder for minutes.
        program.setReplyTimeout(std::chrono::minutes(15));
        if (!program.serve()) {
            round.failedImports = documents;
            return round;
        }
        auto post = [&program](int index) {
            const J body = {{"filename", "file-" + std::to_string(index) + ".md"},
                            {"mimeType", "text/markdown"},
                            {"data", base64(documentText(index))}};
            return program.request("POST", "/admin/documents", body.dump(), program.adminKey());
        };
        // The first document loads the encoder; the measured import begins after it.
        if (post(documents).status != 200) ++round.failedImports;
        const double cpuBefore = cpuSeconds(program.pid());
        const auto start = Clock::now();
        std::vector<std::thread> workers;
        std::vector<int> failed(clients, 0);
        for (int c = 0; c < clients; ++c)
            workers.emplace_back([&, c] {
                for (int i = c; i < documents; i += clients)
                    if (post(i).status != 200) ++failed[std::size_t(c)];
            });
        for (auto& w : workers) w.join();
        const double wall = std::chrono::duration<double>(Clock::now() - start).count();
        round.importSeconds = wall;
        round.coresBusy = (cpuSeconds(program.pid()) - cpuBefore) / wall;
        for (int f : failed) round.failedImports += f;
        round.importPeakMiB = peakResidentMiB(program.pid());
        program.stop();
    }
    sections = storedSections(folder, false);
    const auto embedded = storedSections(folder, true);

    // The questions: a store of the same sections as question-and-answer entries (which are
    // not analysed by the model), then the questions with their traces.
    writeSettings(askFolder, true);
    {
        auto environment = offline;
        environment["KELVANE_HOME"] = askFolder.string();
        ProgramUnderTest program(KELVANE_PROGRAM, askFolder, environment);
        // An answer of 1,024 tokens on a busy computer takes minutes, and comes in one piece.
        program.setReplyTimeout(std::chrono::minutes(15));
        if (program.serve()) {
            for (std::size_t i = 0; i < sections.size() && i < 36; ++i) {
                const J body = {{"question", "What does part " + std::to_string(i % sectionsPerDocument + 1) +
                                                 " of file " + std::to_string(i / sectionsPerDocument) + " say?"},
                                {"answer", sections[i]}};
                program.request("POST", "/admin/qa", body.dump(), program.adminKey());
            }
            for (int q = 0; q < questions; ++q) {
                const J body = {{"question",
                                 "What did the landlord confirm about the lease extension for the shop, "
                                 "and when was the letter sent?"},
                                {"trace", true}};
                const auto reply = program.request("POST", "/ask", body.dump(), program.apiKey());
                const J answer = J::parse(reply.body, nullptr, false);
                if (reply.status != 200 || !answer.contains("trace")) {
                    ++round.failedQuestions;
                    std::fprintf(stderr, "/ask: %d %s\n", reply.status, reply.body.substr(0, 500).c_str());
                    continue;
                }
                round.prompts.push_back(sentPrompt(answer["trace"]));
                const J model = answer["trace"].value("model", J::object());
                const int in = model.value("tokensIn", 0), out = model.value("tokensOut", 0);
                const double first = model.value("firstTokenMs", 0), total = model.value("totalMs", 0);
                round.promptTokens.push_back(in);
                round.generatedTokens.push_back(out);
                round.firstTokenMs.push_back(first);
                round.promptPerSecond.push_back(first > 0 ? in / (first / 1000.0) : 0);
                round.generatedPerSecond.push_back(total > first ? (out - 1) / ((total - first) / 1000.0) : 0);
            }
            round.askPeakMiB = peakResidentMiB(program.pid());
        } else {
            round.failedQuestions = questions;
        }
        program.stop();
    }
    round.sections = int(sections.size());
    round.sectionsPerSecond = round.importSeconds > 0 ? round.sections / round.importSeconds : 0;

    // llama-server at once after ours, on the same sections and prompts.
    round.serverEmbedding = serverEmbedding(folder, threads, embedded);
    for (std::size_t q = 0; q < round.prompts.size(); ++q)
        round.serverAnswers.push_back(
            serverAnswer(folder, threads, round.prompts[q], round.promptTokens[q], round.generatedTokens[q]));

    if (!serverOnly()) round.toolSectionsPerSecond = embeddingToolRate(folder, embedded, threads);
    for (std::size_t q = 0; q < round.promptTokens.size() && !serverOnly(); ++q) {
        round.benchPromptPerSecond.push_back(benchRate(folder, threads, round.promptTokens[q], 0, 0).value_or(0));
        round.benchGeneratedPerSecond.push_back(
            benchRate(folder, threads, 0, std::max(round.generatedTokens[q] - 1, 1), round.promptTokens[q])
                .value_or(0));
    }
    fs::remove_all(folder);
    fs::remove_all(askFolder);
    return round;
}

struct Summary {
    int cores = 0;
    int threads = 0;
    double loadBefore = 0, loadAfter = 0;
    std::vector<Round> rounds;
    std::vector<double> wallSeconds;
};

const Summary& summary() {
    static const Summary s = [] {
        Summary out;
        out.cores = pinToEightCores();
        out.threads = kelvane::platform::llm::LlamaRuntime::defaultThreads();
        models();
        out.loadBefore = loadAverage();
        for (int r = 0, n = rounds(); r < n; ++r) {
            const auto start = Clock::now();
            out.rounds.push_back(runRound(out.threads));
            const Round& last = out.rounds.back();
            const ServerAnswer server = last.serverAnswers.empty() ? ServerAnswer{} : last.serverAnswers[0];
            std::fprintf(
                stderr,
                "round %d: import %.2f sections/s (%d), llama-server %.2f, llama-embedding %.2f, %.2f cores "
                "busy; prompt %d tokens (llama-server %d), first token %.0f ms vs %.0f ms (client %.0f ms), "
                "pp %.1f vs llama-bench %.1f tokens/s, tg %.2f vs llama-server %.2f, llama-bench %.2f "
                "tokens/s (%d vs %d tokens); peak %.0f / %.0f MiB, llama-server %.0f + %.0f MiB; load %.1f\n",
                r + 1, last.sectionsPerSecond, last.sections, last.serverEmbedding.sectionsPerSecond,
                last.toolSectionsPerSecond, last.coresBusy, last.promptTokens.empty() ? 0 : last.promptTokens[0],
                server.promptTokens, last.firstTokenMs.empty() ? 0 : last.firstTokenMs[0], server.firstTokenMs,
                server.clientFirstTextMs, last.promptPerSecond.empty() ? 0 : last.promptPerSecond[0],
                last.benchPromptPerSecond.empty() ? 0 : last.benchPromptPerSecond[0],
                last.generatedPerSecond.empty() ? 0 : last.generatedPerSecond[0], server.generatedPerSecond,
                last.benchGeneratedPerSecond.empty() ? 0 : last.benchGeneratedPerSecond[0],
                last.generatedTokens.empty() ? 0 : last.generatedTokens[0], server.generatedTokens, last.importPeakMiB,
                last.askPeakMiB, server.peakMiB, last.serverEmbedding.peakMiB, loadAverage());
            out.wallSeconds.push_back(std::chrono::duration<double>(Clock::now() - start).count());
        }
        out.loadAfter = loadAverage();
        return out;
    }();
    return s;
}

template <typename F>
double medianOf(const Summary& s, F figure) {
    std::vector<double> values;
    for (const auto& r : s.rounds) values.push_back(figure(r));
    return median(values);
}

void common(benchmark::State& state, const Summary& s) {
    state.counters["cores"] = s.cores;
    state.counters["threads"] = s.threads;
    state.counters["load_before"] = s.loadBefore;
    state.counters["load_after"] = s.loadAfter;
}

void RealSizeImport(benchmark::State& state) {
    for (auto _ : state) summary();
    const Summary& s = summary();
    common(state, s);
    const double ours = medianOf(s, [](const Round& r) { return r.sectionsPerSecond; });
    const double baseline = medianOf(s, [](const Round& r) { return r.toolSectionsPerSecond; });
    state.counters["sections"] = medianOf(s, [](const Round& r) { return double(r.sections); });
    state.counters["import_sections_per_s"] = ours;
    state.counters["llama_embedding_sections_per_s"] = baseline;
    state.counters["llama_server_sections_per_s"] =
        medianOf(s, [](const Round& r) { return r.serverEmbedding.sectionsPerSecond; });
    state.counters["server_ratio"] = medianOf(s, [](const Round& r) {
        return r.serverEmbedding.sectionsPerSecond > 0 ? r.sectionsPerSecond / r.serverEmbedding.sectionsPerSecond : 0;
    });
    state.counters["llama_server_failed"] =
        medianOf(s, [](const Round& r) { return double(r.serverEmbedding.failed); });
    // Each round's ratio (ours and the tool under the same load), then their median.
    state.counters["ratio"] = medianOf(s, [](const Round& r) {
        return r.toolSectionsPerSecond > 0 ? r.sectionsPerSecond / r.toolSectionsPerSecond : 0;
    });
    // Process CPU time over wall time, in cores and as a share of the cores (goal: at least half).
    const double busy = medianOf(s, [](const Round& r) { return r.coresBusy; });
    state.counters["cores_busy"] = busy;
    state.counters["cores_busy_share"] = s.cores > 0 ? busy / s.cores : 0;
    state.counters["failed_imports"] = medianOf(s, [](const Round& r) { return double(r.failedImports); });
}
BENCHMARK(RealSizeImport)->Iterations(1)->Unit(benchmark::kSecond);

void RealSizeAsk(benchmark::State& state) {
    for (auto _ : state) summary();
    const Summary& s = summary();
    common(state, s);
    auto each = [&](auto member) {
        std::vector<double> values;
        for (const auto& r : s.rounds)
            for (std::size_t q = 0; q < (r.*member).size(); ++q) values.push_back(double((r.*member)[q]));
        return median(values);
    };
    const double pp = each(&Round::promptPerSecond), ppBench = each(&Round::benchPromptPerSecond);
    const double tg = each(&Round::generatedPerSecond), tgBench = each(&Round::benchGeneratedPerSecond);
    state.counters["prompt_tokens"] = each(&Round::promptTokens);
    state.counters["generated_tokens"] = each(&Round::generatedTokens);
    state.counters["first_token_ms"] = each(&Round::firstTokenMs);
    state.counters["llama_bench_first_token_ms"] = ppBench > 0 ? 1000.0 * each(&Round::promptTokens) / ppBench : 0;
    state.counters["pp_tokens_per_s"] = pp;
    state.counters["llama_bench_pp_tokens_per_s"] = ppBench;
    auto ratioOf = [&](auto ourMember, auto benchMember) {
        std::vector<double> values;
        for (const auto& r : s.rounds)
            for (std::size_t q = 0; q < (r.*ourMember).size() && q < (r.*benchMember).size(); ++q)
                if ((r.*benchMember)[q] > 0) values.push_back((r.*ourMember)[q] / (r.*benchMember)[q]);
        return median(values);
    };
    state.counters["pp_ratio"] = ratioOf(&Round::promptPerSecond, &Round::benchPromptPerSecond);
    state.counters["tg_tokens_per_s"] = tg;
    state.counters["llama_bench_tg_tokens_per_s"] = tgBench;
    state.counters["tg_ratio"] = ratioOf(&Round::generatedPerSecond, &Round::benchGeneratedPerSecond);
    // llama-server on the same prompt: each question's figure and ours over it, then the medians.
    auto server = [&](auto figure) {
        std::vector<double> values;
        for (const auto& r : s.rounds)
            for (const auto& a : r.serverAnswers)
                if (a.ok) values.push_back(figure(a));
        return median(values);
    };
    auto serverRatio = [&](auto ours, auto theirs) {
        std::vector<double> values;
        for (const auto& r : s.rounds)
            for (std::size_t q = 0; q < r.serverAnswers.size() && q < (r.*ours).size(); ++q)
                if (r.serverAnswers[q].ok && theirs(r.serverAnswers[q]) > 0)
                    values.push_back((r.*ours)[q] / theirs(r.serverAnswers[q]));
        return median(values);
    };
    state.counters["llama_server_prompt_tokens"] = server([](const ServerAnswer& a) { return double(a.promptTokens); });
    state.counters["llama_server_generated_tokens"] =
        server([](const ServerAnswer& a) { return double(a.generatedTokens); });
    state.counters["llama_server_first_token_ms"] = server([](const ServerAnswer& a) { return a.firstTokenMs; });
    state.counters["llama_server_client_first_text_ms"] =
        server([](const ServerAnswer& a) { return a.clientFirstTextMs; });
    state.counters["llama_server_tg_tokens_per_s"] = server([](const ServerAnswer& a) { return a.generatedPerSecond; });
    // First token: ours over theirs (goal at most 1.05); generation: ours over theirs (at least 0.95).
    state.counters["server_first_token_ratio"] =
        serverRatio(&Round::firstTokenMs, [](const ServerAnswer& a) { return a.firstTokenMs; });
    state.counters["server_tg_ratio"] =
        serverRatio(&Round::generatedPerSecond, [](const ServerAnswer& a) { return a.generatedPerSecond; });
    state.counters["failed_questions"] = medianOf(s, [](const Round& r) { return double(r.failedQuestions); });
}
BENCHMARK(RealSizeAsk)->Iterations(1)->Unit(benchmark::kSecond);

void RealSizeServeMemory(benchmark::State& state) {
    for (auto _ : state) summary();
    const Summary& s = summary();
    common(state, s);
    const double encoder = double(fs::file_size(tinyModelFile(realSizeEncoder()))) / (1024.0 * 1024.0);
    const double import = medianOf(s, [](const Round& r) { return r.importPeakMiB; });
    const double ask = medianOf(s, [](const Round& r) { return r.askPeakMiB; });
    state.counters["import_peak_MiB"] = import;
    state.counters["encoder_file_MiB"] = encoder;
    state.counters["import_ratio"] = encoder > 0 ? import / encoder : 0;
    state.counters["ask_peak_MiB"] = ask;
    state.counters["model_files_MiB"] = models().megabytes;
    state.counters["ask_ratio"] = models().megabytes > 0 ? ask / models().megabytes : 0;
    // The two llama-servers, one model each, together against ours with both loaded.
    auto servers = [](const Round& r) {
        return (r.serverAnswers.empty() ? 0 : r.serverAnswers[0].peakMiB) + r.serverEmbedding.peakMiB;
    };
    state.counters["llama_server_peak_MiB"] = medianOf(s, servers);
    state.counters["server_ratio"] =
        medianOf(s, [&](const Round& r) { return servers(r) > 0 ? r.askPeakMiB / servers(r) : 0; });
}
BENCHMARK(RealSizeServeMemory)->Iterations(1)->Unit(benchmark::kSecond);

}  // namespace
