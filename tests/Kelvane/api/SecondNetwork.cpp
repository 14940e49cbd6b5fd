#include "tests/Kelvane/api/SecondNetwork.h"

#include <fcntl.h>
#include <sched.h>
#include <spawn.h>
#include <sys/wait.h>
#include <unistd.h>

#include <cerrno>
#include <cstdlib>
#include <cstring>
#include <sstream>
#include <vector>

extern char** environ;

namespace kelvane::testing {
namespace {

// `ip` is often in an sbin folder that is not on a test's PATH.
std::string findIp() {
    std::string folders = std::getenv("PATH") ? std::getenv("PATH") : "";
    folders += ":/usr/sbin:/sbin:/usr/bin:/bin";
    std::stringstream list(folders);
    for (std::string folder; std::getline(list, folder, ':');) {
        if (folder.empty()) continue;
        const std::string candidate = folder + "/ip";
        if (::access(candidate.c_str(), X_OK) == 0) return candidate;
    }
    return {};
}

//! Runs `ip` with `arguments` in the calling thread's namespace (a spawned child takes the
//! thread's own); what it said on failure, or nothing.
std::string runIp(const std::string& ip, const std::vector<std::string>& arguments) {
    std::vector<std::string> words{ip};
    words.insert(words.end(), arguments.begin(), arguments.end());
    std::vector<char*> argv;
    for (auto& word : words) argv.push_back(word.data());
    argv.push_back(nullptr);
    int pipe[2];
    if (::pipe2(pipe, O_CLOEXEC) != 0) return std::string("pipe: ") + std::strerror(errno);
    posix_spawn_file_actions_t actions;
    posix_spawn_file_actions_init(&actions);
    posix_spawn_file_actions_addopen(&actions, 1, "/dev/null", O_WRONLY, 0);
    posix_spawn_file_actions_adddup2(&actions, pipe[1], 2);
    pid_t child = 0;
    const int spawned = ::posix_spawn(&child, ip.c_str(), &actions, nullptr, argv.data(), environ);
    posix_spawn_file_actions_destroy(&actions);
    ::close(pipe[1]);
    std::string said;
    if (spawned == 0) {
        char buffer[512];
        for (ssize_t n; (n = ::read(pipe[0], buffer, sizeof buffer)) > 0;)
            said.append(buffer, static_cast<std::size_t>(n));
    }
    ::close(pipe[0]);
    std::string command;
    for (const auto& word : arguments) command += " " + word;
    if (spawned != 0) return "ip" + command + ": " + std::strerror(spawned);
    int status = 0;
    while (::waitpid(child, &status, 0) < 0 && errno == EINTR) {
    }
    if (WIFEXITED(status) && WEXITSTATUS(status) == 0) return {};
    while (!said.empty() && (said.back() == '\n' || said.back() == ' ')) said.pop_back();
    return "ip" + command + " failed: " + (said.empty() ? "status " + std::to_string(status) : said);
}

}  // namespace

bool SecondNetwork::takesItsAddressesFrom(const std::string& address) {
    // The benchmarking range 198.18.0.0/15.
    return address.starts_with("198.18.") || address.starts_with("198.19.");
}

std::unique_ptr<SecondNetwork> SecondNetwork::open(std::string& why) {
    const std::string ip = findIp();
    if (ip.empty()) {
        why = "no `ip` command";
        return nullptr;
    }
    std::unique_ptr<SecondNetwork> network(new SecondNetwork);
    network->home_ = ::open("/proc/thread-self/ns/net", O_RDONLY | O_CLOEXEC);
    if (network->home_ < 0) {
        why = std::string("this thread's network namespace cannot be opened: ") + std::strerror(errno);
        return nullptr;
    }
    // Only this thread moves; the server's threads stay where they are.
    if (::unshare(CLONE_NEWNET) != 0) {
        why = std::string("unshare: ") + std::strerror(errno);
        return nullptr;
    }
    network->other_ = ::open("/proc/thread-self/ns/net", O_RDONLY | O_CLOEXEC);
    const int opened = errno;
    network->enter(network->home_);
    if (network->other_ < 0) {
        why = std::string("the new namespace cannot be opened: ") + std::strerror(opened);
        return nullptr;
    }
    // A /30 of the benchmarking range 198.18.0.0/15, which no real network uses, and link
    // names of this process's own: test programs run side by side.
    const unsigned pid = static_cast<unsigned>(::getpid());
    const unsigned subnet = ((198u << 24) | (18u << 16)) + ((pid & 0x7FFFu) << 2);
    auto dotted = [](unsigned address) {
        return std::to_string(address >> 24) + "." + std::to_string((address >> 16) & 0xFF) + "." +
               std::to_string((address >> 8) & 0xFF) + "." + std::to_string(address & 0xFF);
    };
    network->here_ = dotted(subnet + 1);
    network->there_ = dotted(subnet + 2);
    const std::string link = "kvn" + std::to_string(pid);
    const std::string peer = link + "p";
    const std::string otherPath = "/proc/" + std::to_string(pid) + "/fd/" + std::to_string(network->other_);
    why = runIp(ip, {"link", "add", link, "type", "veth", "peer", "name", peer, "netns", otherPath});
    if (!why.empty()) return nullptr;
    network->link_ = link;
    why = runIp(ip, {"addr", "add", network->here_ + "/30", "dev", link});
    if (why.empty()) why = runIp(ip, {"link", "set", link, "up"});
    if (why.empty())
        why = network->inside([&] {
            auto said = runIp(ip, {"addr", "add", network->there_ + "/30", "dev", peer});
            return said.empty() ? runIp(ip, {"link", "set", peer, "up"}) : said;
        });
    if (!why.empty()) return nullptr;
    return network;
}

SecondNetwork::~SecondNetwork() {
    // Removing one end removes the pair; the namespace goes with its last socket.
    if (!link_.empty()) {
        const std::string ip = findIp();
        if (!ip.empty()) runIp(ip, {"link", "del", link_});
    }
    if (other_ >= 0) ::close(other_);
    if (home_ >= 0) ::close(home_);
}

void SecondNetwork::enter(int ns) const {
    // A thread left in the wrong namespace would send the rest of the test's requests there.
    if (::setns(ns, CLONE_NEWNET) != 0) std::abort();
}

}  // namespace kelvane::testing
