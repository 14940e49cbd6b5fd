// A client holding the API key cannot slow the owner: while its chats hold every worker of
// the pool waiting on a model, the admin key's requests are answered, and so are other
// clients' short requests with the API key.
#include "tests/Kelvane/api/OpenAIFixture.h"
#include "tests/support/LoopbackSocket.h"

#include "KelvaneCore/services/SettingsKeys.h"

#include <poll.h>
#include <sys/socket.h>
#include <unistd.h>

#include <atomic>

namespace kelvane::testing {
namespace {

// A model server that takes every connection and answers none until released, then each
// with `body`.
class HeldModelServer {
public:
    explicit HeldModelServer(std::string body) : body_(std::move(body)) {
        const auto opened = openLoopbackSocket(64);
        listener_ = opened.fd;
        port_ = opened.port;
        thread_ = std::thread([this] { serve(); });
    }
    ~HeldModelServer() {
        release();
        stopping_ = true;
        thread_.join();
        ::close(listener_);
    }
    std::string base() const { return "http://127.0.0.1:" + std::to_string(port_); }
    int held() const { return held_.load(); }
    //! Answers every connection taken so far and every later one at once.
    void release() {
        std::lock_guard lock(mutex_);
        released_ = true;
        for (int fd : clients_) answer(fd);
        clients_.clear();
    }

private:
    void answer(int fd) const {
        const std::string reply =
            "HTTP/1.1 200 OK\r\nContent-Type: application/json\r\nContent-Length: " + std::to_string(body_.size()) +
            "\r\nConnection: close\r\n\r\n" + body_;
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
    std::string body_;
    int listener_ = -1;
    std::uint16_t port_ = 0;
    std::thread thread_;
    std::atomic<bool> stopping_{false};
    std::atomic<int> held_{0};
    std::mutex mutex_;
    bool released_ = false;
    std::vector<int> clients_;
};

class OwnerLaneTest : public OpenAIFixture {};

TEST_F(OwnerLaneTest, TheAdminKeyIsAnsweredWhileAPIKeyWorkHoldsEveryWorker) {
    HeldModelServer held(okReply("Late."));
    settings.set(SettingsKeys::ollamaURL, held.base());
    const int workers = static_cast<int>(std::max(2u, std::thread::hardware_concurrency()));
    // One chat more than the pool has workers, so some wait in its queue as well.
    const int chats = std::min(workers + 1, APIServer::maximumOpenRequests);
    const std::string chat = R"({"model":"kelvane/none","messages":[{"role":"user","content":"Hi"}]})";
    std::vector<std::future<Response>> waiting;
    for (int i = 0; i < chats; ++i) {
        const std::string text =
            "POST /v1/chat/completions HTTP/1.1\r\nAuthorization: Bearer " + apiKey +
            "\r\nContent-Type: application/json\r\nContent-Length: " + std::to_string(chat.size()) + "\r\n\r\n" + chat;
        waiting.push_back(std::async(std::launch::async, [this, text] { return roundTrip(port, text); }));
    }
    // Every worker of the pool waits on the model now.
    const auto allHeld = std::chrono::steady_clock::now() + std::chrono::seconds(30);
    while (held.held() < std::min(workers, chats) && std::chrono::steady_clock::now() < allHeld)
        MainExecutor::shared().drain();
    ASSERT_GE(held.held(), std::min(workers, chats)) << "the chats did not reach the model";

    const std::string request = "GET /admin/projects HTTP/1.1\r\nX-API-Key: " + adminKey + "\r\n\r\n";
    auto owner = std::async(std::launch::async, [this, request] {
        RawClient client(port);
        client.send(request);
        return parseResponse(client.readAll(std::chrono::seconds(20)));
    });
    while (owner.wait_for(std::chrono::milliseconds(1)) != std::future_status::ready) MainExecutor::shared().drain();
    const auto answered = owner.get();
    // Answered while the model still holds every chat (the one past the pool's workers on a
    // stand-in of the API's lane once it waited long enough).
    EXPECT_EQ(answered.status, 200) << "the owner waited for the API key's work";
    EXPECT_GE(held.held(), std::min(workers, chats));
    EXPECT_LE(held.held(), chats);

    held.release();
    for (auto& one : waiting) {
        while (one.wait_for(std::chrono::milliseconds(1)) != std::future_status::ready) MainExecutor::shared().drain();
        EXPECT_EQ(one.get().status, 200);
    }
}

// Long API-key work does not hold short API-key work behind it: while chats hold every
// worker of the pool waiting on the model, a question to a store that is not there is
// answered at once, by a stand-in of the API's lane.
TEST_F(OwnerLaneTest, AShortAPIKeyRequestIsAnsweredBesideLongOnesHoldingEveryWorker) {
    HeldModelServer held(okReply("Late."));
    settings.set(SettingsKeys::ollamaURL, held.base());
    const int workers = static_cast<int>(std::max(2u, std::thread::hardware_concurrency()));
    const int chats = std::min(workers, APIServer::maximumOpenRequests);
    const std::string chat = R"({"model":"kelvane/none","messages":[{"role":"user","content":"Hi"}]})";
    std::vector<std::future<Response>> waiting;
    for (int i = 0; i < chats; ++i) {
        const std::string text =
            "POST /v1/chat/completions HTTP/1.1\r\nAuthorization: Bearer " + apiKey +
            "\r\nContent-Type: application/json\r\nContent-Length: " + std::to_string(chat.size()) + "\r\n\r\n" + chat;
        waiting.push_back(std::async(std::launch::async, [this, text] { return roundTrip(port, text); }));
    }
    const auto allHeld = std::chrono::steady_clock::now() + std::chrono::seconds(30);
    while (held.held() < chats && std::chrono::steady_clock::now() < allHeld) MainExecutor::shared().drain();
    ASSERT_GE(held.held(), chats) << "the chats did not reach the model";

    const std::string question = R"({"question":"Why?","project":"No such store"})";
    const std::string request =
        "POST /ask HTTP/1.1\r\nX-API-Key: " + apiKey +
        "\r\nContent-Type: application/json\r\nContent-Length: " + std::to_string(question.size()) + "\r\n\r\n" +
        question;
    auto shortOne = std::async(std::launch::async, [this, request] {
        RawClient client(port);
        client.send(request);
        return parseResponse(client.readAll(std::chrono::seconds(20)));
    });
    while (shortOne.wait_for(std::chrono::milliseconds(1)) != std::future_status::ready) MainExecutor::shared().drain();
    const auto answered = shortOne.get();
    EXPECT_EQ(answered.status, 404) << "the short request waited for the long ones";
    EXPECT_EQ(held.held(), chats) << "answered while the model still holds every chat";

    held.release();
    for (auto& one : waiting) {
        while (one.wait_for(std::chrono::milliseconds(1)) != std::future_status::ready) MainExecutor::shared().drain();
        EXPECT_EQ(one.get().status, 200);
    }
}

}  // namespace
}  // namespace kelvane::testing
