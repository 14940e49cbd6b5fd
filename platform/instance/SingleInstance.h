// One running program per data folder. The first start takes an flock on
// "instance-<id>.lock" in a private folder and listens on the ".sock" beside it; later
// starts hand their arguments to it and print what it answers. Both ends check that the
// other runs under our own user id, and a peer that does not is closed unread.
#pragma once

#include <chrono>
#include <filesystem>
#include <functional>
#include <memory>
#include <optional>
#include <stop_token>
#include <string>
#include <vector>

namespace kelvane::platform {

struct InstanceRequest {
    std::vector<std::string> argv;
    std::string cwd;
};

struct InstanceReply {
    std::string standardOutput;
    std::string standardError;
    int exitStatus = 0;
};

class SingleInstance {
public:
    static constexpr std::size_t maximumRequestBytes = 1'048'576;
    static constexpr std::chrono::milliseconds requestTimeLimit{10'000};

    //! Runs one request; `clientGone` is raised when the sender goes away meanwhile.
    using Handler = std::function<InstanceReply(const InstanceRequest&, std::stop_token clientGone)>;

    //! "instance-" and the first 16 hex digits of the SHA-256 of the folder's canonical path.
    static std::string baseName(const std::filesystem::path& dataFolder);
    //! The lock of `dataFolder` in `folder`; none when another process holds it.
    static std::unique_ptr<SingleInstance> acquire(const std::filesystem::path& folder,
                                                   const std::filesystem::path& dataFolder);
    //! The socket the holder of `dataFolder`'s lock listens on.
    static std::filesystem::path socketPath(const std::filesystem::path& folder,
                                            const std::filesystem::path& dataFolder);
    //! Sends a request to the holder and waits for its reply; none when nobody of our
    //! user id answers there.
    static std::optional<InstanceReply> forward(const std::filesystem::path& socket, const InstanceRequest& request);

    ~SingleInstance();
    SingleInstance(const SingleInstance&) = delete;
    SingleInstance& operator=(const SingleInstance&) = delete;

    //! Listens on the socket (a left-over one is replaced) and runs each request on a
    //! thread of its own. Throws std::system_error when the socket cannot be made.
    void listen(Handler handler, std::chrono::milliseconds timeLimit = requestTimeLimit);
    const std::filesystem::path& socket() const { return socket_; }

private:
    SingleInstance(int lockFd, std::filesystem::path socket) : lockFd_(lockFd), socket_(std::move(socket)) {}
    struct Listener;
    int lockFd_;
    std::filesystem::path socket_;
    std::shared_ptr<Listener> listener_;
};

}  // namespace kelvane::platform
