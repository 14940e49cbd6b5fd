/*
 * Lets the holder of a folder's lock serve requests from later starts over a Unix socket.
 * acquire() must come before listen(), because listen() removes whatever socket file it finds. An
 * acceptor thread gives each connection to a detached thread, which reads one JSON line, runs the
 * handler and writes one JSON line back. forward() is the sending side of that exchange. The
 * threads share the Listener through shared_ptr, so its descriptors stay open until the last of
 * them is done.
 */
#include "platform/instance/SingleInstance.h"

#include <nlohmann/json.hpp>
#include <openssl/evp.h>

#include <fcntl.h>
#include <poll.h>
#include <sys/file.h>
#include <sys/socket.h>
#include <sys/stat.h>
#include <sys/un.h>
#include <unistd.h>

#include <atomic>
#include <cerrno>
#include <cstring>
#include <system_error>
#include <thread>

namespace fs = std::filesystem;

namespace kelvane::platform {
namespace {

using Clock = std::chrono::steady_clock;

// Owns one descriptor. Copying is deleted because a second close could hit a number that another
// thread has since been given.
struct Descriptor {
    int fd = -1;
    explicit Descriptor(int f = -1) : fd(f) {}
    ~Descriptor() {
        if (fd >= 0) ::close(fd);
    }
    Descriptor(const Descriptor&) = delete;
    Descriptor& operator=(const Descriptor&) = delete;
};

// The kernel supplies these credentials, so a peer cannot name a user id of its choice. A failed
// query counts as a foreign peer.
bool peerIsOurs(int fd) {
    ucred credentials{};
    socklen_t length = sizeof credentials;
    if (::getsockopt(fd, SOL_SOCKET, SO_PEERCRED, &credentials, &length) != 0) return false;
    return credentials.uid == ::getuid();
}

std::optional<sockaddr_un> address(const fs::path& socket) {
    sockaddr_un addr{};
    addr.sun_family = AF_UNIX;
    const std::string& path = socket.native();
    // The path must leave room for its terminating zero: with the 108 bytes Linux gives sun_path,
    // 107 characters fit and 108 are refused.
    if (path.size() >= sizeof addr.sun_path) return std::nullopt;
    std::memcpy(addr.sun_path, path.c_str(), path.size() + 1);
    return addr;
}

bool writeAll(int fd, const std::string& data) {
    std::size_t done = 0;
    while (done < data.size()) {
        // send() may take part of the data, so the loop goes on from done. MSG_NOSIGNAL turns a
        // vanished peer into an error return; without it SIGPIPE would by default end the process.
        ssize_t n = ::send(fd, data.data() + done, data.size() - done, MSG_NOSIGNAL);
        if (n < 0 && errno == EINTR) continue;
        if (n <= 0) return false;
        done += std::size_t(n);
    }
    return true;
}

// One line of at most `limit` bytes before the deadline; none on a time-out, an early
// end or a longer line.
std::optional<std::string> readLine(int fd, std::size_t limit, Clock::time_point deadline) {
    std::string line;
    char buffer[65536];
    for (;;) {
        // The deadline covers the whole line, so a sender that drips bytes gains no time. Less
        // than a millisecond left rounds to 0 and counts as over.
        auto left = std::chrono::duration_cast<std::chrono::milliseconds>(deadline - Clock::now()).count();
        if (left <= 0) return std::nullopt;
        pollfd p{fd, POLLIN, 0};
        // Waiting at most a minute at a time keeps the count within poll()'s int even when
        // forward() passes time_point::max().
        int ready = ::poll(&p, 1, int(std::min<long long>(left, 60'000)));
        if (ready < 0 && errno == EINTR) continue;
        if (ready <= 0) continue;
        ssize_t n = ::recv(fd, buffer, sizeof buffer, 0);
        if (n < 0 && errno == EINTR) continue;
        if (n <= 0) return std::nullopt;
        std::string_view chunk(buffer, std::size_t(n));
        auto newline = chunk.find('\n');
        // Without a newline, npos makes substr take the whole chunk; with one, the bytes after it
        // are dropped.
        line.append(chunk.substr(0, newline));
        if (line.size() > limit) return std::nullopt;
        if (newline != std::string_view::npos) return line;
    }
}

std::optional<InstanceRequest> decodeRequest(const std::string& line) {
    auto json = nlohmann::json::parse(line, nullptr, false);
    if (!json.is_object() || !json.contains("argv") || !json["argv"].is_array() || !json.contains("cwd") ||
        !json["cwd"].is_string())
        return std::nullopt;
    InstanceRequest request;
    for (const auto& argument : json["argv"]) {
        if (!argument.is_string()) return std::nullopt;
        request.argv.push_back(argument.get<std::string>());
    }
    request.cwd = json["cwd"].get<std::string>();
    // Names need not be UTF-8, which JSON text cannot carry: the bytes come beside them.
    const auto bytesOf = [](const nlohmann::json& value) -> std::optional<std::string> {
        if (!value.is_array()) return std::nullopt;
        std::string text;
        for (const auto& byte : value) {
            if (!byte.is_number_unsigned() || byte.get<unsigned>() > 255) return std::nullopt;
            text.push_back(static_cast<char>(byte.get<unsigned>()));
        }
        return text;
    };
    // The byte form replaces the text as a whole or not at all: if one argument does not decode,
    // exact stays shorter than argv and the text is kept. A name of the single byte 0xE9 arrives
    // here as [233], but in argv as a replacement character.
    if (auto it = json.find("argvBytes"); it != json.end() && it->is_array() && it->size() == request.argv.size()) {
        std::vector<std::string> exact;
        for (const auto& argument : *it)
            if (auto text = bytesOf(argument)) exact.push_back(std::move(*text));
        if (exact.size() == request.argv.size()) request.argv = std::move(exact);
    }
    if (auto it = json.find("cwdBytes"); it != json.end())
        if (auto text = bytesOf(*it)) request.cwd = std::move(*text);
    return request;
}

}  // namespace

// A serving thread can outlast the SingleInstance, so whatever the handler refers to must live as
// long as such a thread may run.
struct SingleInstance::Listener {
    Handler handler;
    std::chrono::milliseconds timeLimit{};
    int socketFd = -1;
    int wakeRead = -1, wakeWrite = -1;
    std::thread acceptor;

    ~Listener() {
        for (int fd : {socketFd, wakeRead, wakeWrite})
            if (fd >= 0) ::close(fd);
    }

    static void serve(std::shared_ptr<Listener> self, int raw) {
        Descriptor connection(raw);
        if (!peerIsOurs(connection.fd)) return;
        auto line = readLine(connection.fd, maximumRequestBytes, Clock::now() + self->timeLimit);
        if (!line) return;
        auto request = decodeRequest(*line);
        if (!request) return;

        // The work runs beside a watch on the connection: a sender that goes away stops it.
        int done[2];
        if (::pipe2(done, O_CLOEXEC) != 0) return;
        Descriptor doneRead(done[0]), doneWrite(done[1]);
        std::stop_source gone;
        InstanceReply reply;
        // The worker uses locals of this function by reference, so it must be joined before they
        // go. An exception leaving a thread would end the process; here it becomes a reply with
        // exit status 1.
        std::thread worker([&] {
            try {
                reply = self->handler(*request, gone.get_token());
            } catch (const std::exception& e) {
                reply = {"", std::string(e.what()) + "\n", 1};
            } catch (...) {
                reply = {"", "", 1};
            }
            char byte = 1;
            [[maybe_unused]] ssize_t n = ::write(doneWrite.fd, &byte, 1);
        });
        for (;;) {
            // Once the stop is requested the connection's entry becomes -1, which poll() skips;
            // otherwise the lasting hang-up would make the loop spin until the worker writes its
            // byte.
            pollfd p[2] = {{doneRead.fd, POLLIN, 0}, {gone.stop_requested() ? -1 : connection.fd, POLLRDHUP, 0}};
            if (::poll(p, 2, -1) < 0 && errno == EINTR) continue;
            if (p[0].revents) break;
            // POLLRDHUP also fires when the peer shuts down just its writing side, so a sender
            // must keep both directions open while it waits, as forward() does.
            if (p[1].revents & (POLLRDHUP | POLLHUP | POLLERR)) gone.request_stop();
        }
        worker.join();
        if (gone.stop_requested()) return;
        nlohmann::json answer{
            {"stdout", reply.standardOutput}, {"stderr", reply.standardError}, {"exit", reply.exitStatus}};
        // A strict dump would throw on output that is not UTF-8; replace puts U+FFFD there. Line
        // breaks inside strings are escaped, so the added newline is the one that ends the
        // message.
        writeAll(connection.fd, answer.dump(-1, ' ', false, nlohmann::json::error_handler_t::replace) + "\n");
    }

    void run(std::shared_ptr<Listener> self) {
        for (;;) {
            pollfd p[2] = {{socketFd, POLLIN, 0}, {wakeRead, POLLIN, 0}};
            if (::poll(p, 2, -1) < 0) {
                if (errno == EINTR) continue;
                return;
            }
            if (p[1].revents) return;
            int connection = ::accept4(socketFd, nullptr, nullptr, SOCK_CLOEXEC);
            if (connection < 0) continue;
            std::thread([self, connection] { serve(self, connection); }).detach();
        }
    }
};

std::string SingleInstance::baseName(const fs::path& dataFolder) {
    std::error_code error;
    // Resolving links and dots gives a folder reached by different paths one name; two names would
    // mean two locks. The folder need not exist yet.
    fs::path canonical = fs::weakly_canonical(dataFolder, error);
    if (error) canonical = fs::absolute(dataFolder).lexically_normal();
    const std::string& text = canonical.native();
    unsigned char digest[EVP_MAX_MD_SIZE];
    unsigned int length = 0;
    EVP_Digest(text.data(), text.size(), digest, &length, EVP_sha256(), nullptr);
    static const char* hex = "0123456789abcdef";
    std::string name = "instance-";
    for (int i = 0; i < 8; ++i) {
        name += hex[digest[i] >> 4];
        name += hex[digest[i] & 15];
    }
    return name;
}

fs::path SingleInstance::socketPath(const fs::path& folder, const fs::path& dataFolder) {
    return folder / (baseName(dataFolder) + ".sock");
}

std::unique_ptr<SingleInstance> SingleInstance::acquire(const fs::path& folder, const fs::path& dataFolder) {
    fs::path lock = folder / (baseName(dataFolder) + ".lock");
    // O_CLOEXEC keeps programs started from here from inheriting the descriptor and with it the
    // lock. O_NOFOLLOW makes a symbolic link in place of the lock file an error.
    int fd = ::open(lock.c_str(), O_RDWR | O_CREAT | O_CLOEXEC | O_NOFOLLOW, 0600);
    if (fd < 0) throw std::system_error(errno, std::generic_category(), "cannot open " + lock.string());
    if (::flock(fd, LOCK_EX | LOCK_NB) != 0) {
        int error = errno;
        ::close(fd);
        if (error == EWOULDBLOCK) return nullptr;
        throw std::system_error(error, std::generic_category(), "cannot lock " + lock.string());
    }
    return std::unique_ptr<SingleInstance>(new SingleInstance(fd, socketPath(folder, dataFolder)));
}

SingleInstance::~SingleInstance() {
    // The byte wakes run() out of poll() so that the join can end. The lock is closed last: a new
    // holder may bind its own socket as soon as it is free, and a later unlink would remove that
    // one.
    if (listener_) {
        char byte = 1;
        [[maybe_unused]] ssize_t n = ::write(listener_->wakeWrite, &byte, 1);
        if (listener_->acceptor.joinable()) listener_->acceptor.join();
        ::unlink(socket_.c_str());
    }
    ::close(lockFd_);
}

void SingleInstance::listen(Handler handler, std::chrono::milliseconds timeLimit) {
    auto listener = std::make_shared<Listener>();
    listener->handler = std::move(handler);
    listener->timeLimit = timeLimit;
    auto addr = address(socket_);
    if (!addr) throw std::system_error(ENAMETOOLONG, std::generic_category(), socket_.string());
    listener->socketFd = ::socket(AF_UNIX, SOCK_STREAM | SOCK_CLOEXEC, 0);
    if (listener->socketFd < 0) throw std::system_error(errno, std::generic_category(), "socket");
    // The lock is ours, so a socket there was left by a holder that died.
    ::unlink(socket_.c_str());
    if (::bind(listener->socketFd, reinterpret_cast<sockaddr*>(&*addr), sizeof *addr) != 0 ||
        ::chmod(socket_.c_str(), 0600) != 0 || ::listen(listener->socketFd, 16) != 0)
        throw std::system_error(errno, std::generic_category(), "cannot listen on " + socket_.string());
    int wake[2];
    if (::pipe2(wake, O_CLOEXEC) != 0) throw std::system_error(errno, std::generic_category(), "pipe");
    listener->wakeRead = wake[0];
    listener->wakeWrite = wake[1];
    listener->acceptor = std::thread([raw = listener.get(), listener] { raw->run(listener); });
    listener_ = std::move(listener);
}

std::optional<InstanceReply> SingleInstance::forward(const fs::path& socket, const InstanceRequest& request) {
    auto addr = address(socket);
    if (!addr) return std::nullopt;
    Descriptor fd(::socket(AF_UNIX, SOCK_STREAM | SOCK_CLOEXEC, 0));
    if (fd.fd < 0) return std::nullopt;
    if (::connect(fd.fd, reinterpret_cast<sockaddr*>(&*addr), sizeof *addr) != 0) return std::nullopt;
    if (!peerIsOurs(fd.fd)) return std::nullopt;
    // Turns each byte into a number, so "a" travels as [97]. That costs up to four characters a
    // byte, which count toward maximumRequestBytes at the receiver.
    const auto bytesOf = [](const std::string& text) {
        return nlohmann::json(std::vector<unsigned char>(text.begin(), text.end()));
    };
    nlohmann::json argvBytes = nlohmann::json::array();
    for (const auto& argument : request.argv) argvBytes.push_back(bytesOf(argument));
    nlohmann::json json{
        {"argv", request.argv}, {"cwd", request.cwd}, {"argvBytes", argvBytes}, {"cwdBytes", bytesOf(request.cwd)}};
    if (!writeAll(fd.fd, json.dump(-1, ' ', false, nlohmann::json::error_handler_t::replace) + "\n"))
        return std::nullopt;
    // The reply comes when the work is done, however long that takes.
    auto line = readLine(fd.fd, std::size_t(64) << 20, Clock::time_point::max());
    if (!line) return std::nullopt;
    auto answer = nlohmann::json::parse(*line, nullptr, false);
    if (!answer.is_object()) return std::nullopt;
    InstanceReply reply;
    reply.standardOutput = answer.value("stdout", "");
    reply.standardError = answer.value("stderr", "");
    reply.exitStatus = answer.value("exit", 1);
    return reply;
}

}  // namespace kelvane::platform
