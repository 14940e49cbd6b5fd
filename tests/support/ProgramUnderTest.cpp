/*
 * Runs a program as a child process, with its output sent to files, and talks to its server over
 * plain HTTP on 127.0.0.1. One-shot runs block until the child is reaped, while a background child
 * keeps its pid in server_ until stop() ends it. serve() goes through a retry loop, since a port
 * found free is let go again before the child binds it: a port is picked, the child spawned, and
 * the answer there checked until it proves to be this server. port_ follows each try, so a request
 * goes to the port tried last.
 */
#include "tests/support/ProgramUnderTest.h"

#include "tests/support/TempHome.h"

#include <arpa/inet.h>
#include <fcntl.h>
#include <netinet/in.h>
#include <poll.h>
#include <signal.h>
#include <spawn.h>
#include <sys/socket.h>
#include <sys/resource.h>
#include <sys/wait.h>
#include <unistd.h>

#include <algorithm>
#include <chrono>
#include <cstdio>
#include <mutex>
#include <optional>
#include <random>
#include <regex>
#include <stdexcept>
#include <thread>

extern char** environ;

namespace kelvane::testing {

namespace {

// Blocks until `pid` ends and reaps it, so it may be called once per child. A signal's death is
// told as a shell tells it: SIGKILL (9) gives 137. -1 means the wait itself failed. wait4 is used
// because it also hands back the usage of this one child.
int exitStatus(pid_t pid, std::uint64_t* peakMemory = nullptr) {
    int status = 0;
    rusage usage{};
    if (::wait4(pid, &status, 0, &usage) != pid) return -1;
    // Linux gives the largest resident set in KiB.
    if (peakMemory) *peakMemory = static_cast<std::uint64_t>(usage.ru_maxrss) * 1024;
    return WIFEXITED(status) ? WEXITSTATUS(status) : 128 + WTERMSIG(status);
}

}  // namespace

namespace {

// Whether nothing is bound to `port` of 127.0.0.1 now (0: the system picks); the port bound.
std::optional<std::uint16_t> bindable(std::uint16_t port) {
    const int fd = ::socket(AF_INET, SOCK_STREAM | SOCK_CLOEXEC, 0);
    if (fd < 0) return std::nullopt;
    sockaddr_in address{};
    address.sin_family = AF_INET;
    address.sin_port = htons(port);
    address.sin_addr.s_addr = htonl(INADDR_LOOPBACK);
    std::optional<std::uint16_t> bound;
    // The bind is the test itself: it fails while another socket holds the port. For port 0 the
    // number picked is known only from getsockname afterwards.
    if (::bind(fd, reinterpret_cast<sockaddr*>(&address), sizeof address) == 0) {
        socklen_t length = sizeof address;
        ::getsockname(fd, reinterpret_cast<sockaddr*>(&address), &length);
        bound = ntohs(address.sin_port);
    }
    ::close(fd);
    return bound;
}

}  // namespace

std::uint16_t freePort() {
    // Below the range the system takes ports from for every outgoing connection and every
    // socket bound to port 0: the thousands of connections the tests make meanwhile never
    // land on a port found here before its server binds it.
    int low = 32768, high = 60999;
    if (std::FILE* range = std::fopen("/proc/sys/net/ipv4/ip_local_port_range", "r")) {
        if (std::fscanf(range, "%d %d", &low, &high) != 2) low = 32768;
        std::fclose(range);
    }
    // With the usual low of 32768 the draw is from 20768 to 32767. A low of 2000 would leave only
    // 1024 to 1999, under the 1000 ports asked for, so the system picks instead.
    const int first = std::max(1024, low - 12000);
    if (low - first >= 1000) {
        static std::mt19937 random{std::random_device{}()};
        // The generator is shared by all callers and is not thread-safe, so each draw holds the
        // lock; the bind is tried outside it.
        static std::mutex drawing;
        for (int attempt = 0; attempt < 200; ++attempt) {
            int port = 0;
            {
                std::lock_guard lock(drawing);
                port = std::uniform_int_distribution<int>(first, low - 1)(random);
            }
            if (auto bound = bindable(static_cast<std::uint16_t>(port))) return *bound;
        }
    }
    if (auto bound = bindable(0)) return *bound;
    throw std::runtime_error("no free port on 127.0.0.1");
}

std::string printedKey(const std::string& printed, const std::string& label) {
    std::smatch match;
    // The label must open a line, so the same words further along a line do not match. The second
    // group is the key, up to the next white space.
    if (std::regex_search(printed, match, std::regex("(^|\n)" + label + ": +(\\S+)"))) return match[2];
    return {};
}

std::optional<Served> serveOnAFreePort(const std::function<pid_t(std::uint16_t port)>& launch,
                                       const std::function<bool(std::uint16_t port)>& ours,
                                       std::optional<std::uint16_t> firstPort) {
    for (int attempt = 0; attempt < 20; ++attempt) {
        const std::uint16_t port = attempt == 0 && firstPort ? *firstPort : freePort();
        const pid_t pid = launch(port);
        if (pid <= 0) return std::nullopt;
        bool ended = false;
        // A sanitizer build on a loaded machine takes its time to come up.
        for (int i = 0; i < 3000 && !ended; ++i) {
            std::this_thread::sleep_for(std::chrono::milliseconds(20));
            int status = 0;
            // WNOHANG returns 0 while the child still runs and its pid once it has ended, which
            // also reaps it. This comes before `ours`, so an answer is not credited to a child
            // already seen to be gone.
            ended = ::waitpid(pid, &status, WNOHANG) == pid;
            if (!ended && ours(port)) return Served{pid, port};
        }
        // A child that ended was reaped above, and its pid may belong to another process by now;
        // only one still running is killed and waited for.
        if (!ended) {
            ::kill(pid, SIGKILL);
            exitStatus(pid);
        }
    }
    return std::nullopt;
}

ProgramUnderTest::ProgramUnderTest(std::filesystem::path program, std::filesystem::path folder,
                                   std::map<std::string, std::string> environment)
    : program_(std::move(program)), folder_(std::move(folder)) {
    // The environment is copied here, so a later setenv in this process does not reach the child.
    // Names given in `environment` are left out of the copy, or the child would get two entries
    // for one name.
    for (char** entry = environ; *entry; ++entry) {
        const std::string line = *entry;
        const std::string name = line.substr(0, line.find('='));
        if (!environment.count(name)) environment_.push_back(line);
    }
    for (const auto& [name, value] : environment) environment_.push_back(name + "=" + value);
}

ProgramUnderTest::~ProgramUnderTest() {
    stop();
}

pid_t ProgramUnderTest::spawn(const std::vector<std::string>& arguments, const std::filesystem::path& out,
                              const std::filesystem::path& err) const {
    posix_spawn_file_actions_t actions;
    posix_spawn_file_actions_init(&actions);
    posix_spawn_file_actions_addopen(&actions, 1, out.c_str(), O_WRONLY | O_CREAT | O_TRUNC, 0600);
    posix_spawn_file_actions_addopen(&actions, 2, err.c_str(), O_WRONLY | O_CREAT | O_TRUNC, 0600);
    // posix_spawn wants arrays of mutable char* ended by a null. The strings are copied to get
    // them, and the copies must not change or go before the call returns, as the arrays only point
    // into them.
    std::vector<std::string> args = arguments;
    std::string program = program_.string();
    std::vector<char*> argv{program.data()};
    for (auto& a : args) argv.push_back(a.data());
    argv.push_back(nullptr);
    std::vector<std::string> lines = environment_;
    std::vector<char*> envp;
    for (auto& line : lines) envp.push_back(line.data());
    envp.push_back(nullptr);
    pid_t pid = -1;
    // A failure comes back as the return value, and pid is then unspecified, so it is set to -1
    // for the callers' checks.
    if (posix_spawn(&pid, program.c_str(), &actions, nullptr, argv.data(), envp.data()) != 0) pid = -1;
    posix_spawn_file_actions_destroy(&actions);
    return pid;
}

ProgramUnderTest::Run ProgramUnderTest::run(const std::vector<std::string>& arguments) const {
    // Each run truncates and rewrites these two files, so runs in one folder must follow one
    // another. Being files and not pipes, they cannot fill up and block a child that prints much.
    const auto out = folder_ / "run-out.txt", err = folder_ / "run-err.txt";
    Run result;
    const pid_t pid = spawn(arguments, out, err);
    if (pid > 0) result.status = exitStatus(pid, &result.peakMemoryBytes);
    result.out = readFile(out);
    result.err = readFile(err);
    return result;
}

void ProgramUnderTest::readKeys() {
    // The program is asked once; if it printed no API key, the next call asks again.
    if (!apiKey_.empty()) return;
    const Run keys = run({"keys"});
    apiKey_ = printedKey(keys.out, "API key");
    adminKey_ = printedKey(keys.out, "Admin key");
}

const std::string& ProgramUnderTest::apiKey() {
    readKeys();
    return apiKey_;
}

const std::string& ProgramUnderTest::adminKey() {
    readKeys();
    return adminKey_;
}

bool ProgramUnderTest::launch(std::optional<std::uint16_t> port) {
    port_ = port ? *port : freePort();
    server_ = spawn({"serve", "--port", std::to_string(port_)}, folder_ / "serve-out.txt", folder_ / "serve-err.txt");
    return server_ > 0;
}

bool ProgramUnderTest::start(const std::vector<std::string>& arguments) {
    server_ = spawn(arguments, folder_ / "start-out.txt", folder_ / "start-err.txt");
    return server_ > 0;
}

bool ProgramUnderTest::serve(std::optional<std::uint16_t> firstPort) {
    // The keys come first: the check below sends the API key and depends on whether there is one.
    readKeys();
    // Only a server that knows our API key (it adds the version) is ours.
    const auto served = serveOnAFreePort(
        [&](std::uint16_t port) {
            launch(port);
            // After a failed spawn this is -1, which ends the tries.
            return server_;
        },
        [&](std::uint16_t port) {
            port_ = port;
            const Response health = request("GET", "/health", {}, apiKey_);
            if (health.status != 200) return false;
            return apiKey_.empty() || health.body.find("\"version\":") != std::string::npos;
        },
        firstPort);
    // When no try succeeded, each child has already been reaped, so the pid is dropped and stop()
    // cannot signal a stranger.
    server_ = served ? served->pid : -1;
    return served.has_value();
}

void ProgramUnderTest::stop() {
    // The guard matters beyond saving work: kill() with -1 would signal every process this one may
    // signal.
    if (server_ <= 0) return;
    ::kill(server_, SIGTERM);
    // The wait leaves no zombie and means the server is gone, its port and files released, when
    // stop() returns.
    exitStatus(server_);
    server_ = -1;
}

ProgramUnderTest::Response ProgramUnderTest::request(const std::string& method, const std::string& target,
                                                     const std::string& body, const std::string& key) const {
    Response response;
    const int fd = ::socket(AF_INET, SOCK_STREAM | SOCK_CLOEXEC, 0);
    if (fd < 0) return response;
    sockaddr_in address{};
    address.sin_family = AF_INET;
    address.sin_port = htons(port_);
    address.sin_addr.s_addr = htonl(INADDR_LOOPBACK);
    if (::connect(fd, reinterpret_cast<sockaddr*>(&address), sizeof address) != 0) {
        ::close(fd);
        return response;
    }
    std::string text =
        method + " " + target + " HTTP/1.1\r\nHost: 127.0.0.1:" + std::to_string(port_) + "\r\nConnection: close\r\n";
    if (!key.empty()) text += "X-API-Key: " + key + "\r\n";
    if (!body.empty()) text += "Content-Type: application/json\r\n";
    text += "Content-Length: " + std::to_string(body.size()) + "\r\n\r\n" + body;
    for (std::size_t sent = 0; sent < text.size();) {
        // Without MSG_NOSIGNAL a server that closes early would end the test process with SIGPIPE.
        // A failed send only stops the sending, as a reply may already be waiting.
        const ssize_t n = ::send(fd, text.data() + sent, text.size() - sent, MSG_NOSIGNAL);
        if (n <= 0) break;
        sent += std::size_t(n);
    }
    std::string reply;
    char buffer[16384];
    for (;;) {
        pollfd readable{fd, POLLIN, 0};
        // The timeout starts afresh for each piece. The reply ends when the server closes, which
        // "Connection: close" asked for.
        if (::poll(&readable, 1, int(replyTimeout_.count())) <= 0) break;
        const ssize_t n = ::recv(fd, buffer, sizeof buffer, 0);
        if (n <= 0) break;
        reply.append(buffer, std::size_t(n));
    }
    ::close(fd);
    const auto space = reply.find(' ');
    // In "HTTP/1.1 200 OK" the number follows the first space, and atoi stops at the next one.
    // With no reply the status stays 0.
    if (space != std::string::npos) response.status = std::atoi(reply.c_str() + space + 1);
    const auto end = reply.find("\r\n\r\n");
    if (end != std::string::npos) response.body = reply.substr(end + 4);
    // A chunked body: the pieces joined.
    if (reply.substr(0, end).find("Transfer-Encoding: chunked") != std::string::npos) {
        std::string joined;
        std::size_t at = 0;
        const std::string& raw = response.body;
        while (at < raw.size()) {
            const auto lineEnd = raw.find("\r\n", at);
            if (lineEnd == std::string::npos) break;
            // For "5\r\nhello\r\n0\r\n\r\n" the size line ends at 1, five bytes are taken from 3,
            // and the next size is read at 10, where 0 ends the body.
            const std::size_t size = std::stoul(raw.substr(at, lineEnd - at), nullptr, 16);
            if (size == 0) break;
            joined += raw.substr(lineEnd + 2, size);
            at = lineEnd + 2 + size + 2;
        }
        response.body = joined;
    }
    return response;
}

}  // namespace kelvane::testing
