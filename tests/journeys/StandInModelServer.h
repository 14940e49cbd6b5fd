// An OpenAI-compatible model server on 127.0.0.1 for the journeys: it lists one model and
// answers a chat with the excerpt of the prompt that shares the most words with the question,
// followed by that excerpt's "[n]" (streamed or whole, as asked); a document analysis or a
// form extraction gets the one JSON object it asks for, read from the text it sends.
#pragma once

#include <atomic>
#include <mutex>
#include <string>
#include <thread>
#include <vector>

namespace kelvane::journeys {

class StandInModelServer {
public:
    static constexpr const char* modelName = "journey-model";

    StandInModelServer();
    ~StandInModelServer();
    StandInModelServer(const StandInModelServer&) = delete;
    StandInModelServer& operator=(const StandInModelServer&) = delete;

    //! "http://127.0.0.1:<port>".
    std::string origin() const;
    //! The request lines read so far ("POST /v1/chat/completions").
    std::vector<std::string> requests() const;

    //! The messages (the JSON array's text) of every chat request read so far.
    std::vector<std::string> chats() const;
    //! The next `count` chats are answered with a server error, as a busy server answers.
    void failChats(int count) { failing_ = count; }
    //! The next `count` streamed chats are refused with 429 and "Retry-After: <seconds>", as a
    //! rate-limited server answers.
    //! With `asDate` the wait is sent as an HTTP date that many seconds from now.
    void limitChats(int count, int retryAfterSeconds, bool asDate = false) {
        retryAfter_ = retryAfterSeconds;
        retryAfterAsDate_ = asDate;
        limited_ = count;
    }
    //! The next `count` streamed chats come slowly, a piece every 300 ms for about a minute,
    //! as a long answer of a slow model does.
    void streamSlowly(int count) { slow_ = count; }
    //! Slow streams whose reader closed the connection before their end.
    int streamsClosedEarly() const { return closedEarly_.load(); }
    //! The next `count` streamed chats (the chat's answers) stop at the model's length limit:
    //! the answer's first 40 characters and the stop reason "length".
    void stopAtLength(int count) { cutting_ = count; }
    //! The next `count` streamed chats end as the local engine ends a reply that goes round
    //! in a loop: the whole answer and the stop reason "repetition loop".
    void stopInALoop(int count) { looping_ = count; }
    //! While held, chats are read and counted but answered only once let go: a model that
    //! thinks for as long as a step needs to look at the work it is in.
    void holdChats(bool hold) { held_ = hold; }
    //! Every chat from now on is answered `milliseconds` after it was read, as a slow model
    //! answers; one whose reader has gone by then gets no answer. 0 answers at once again.
    void answerAfter(int milliseconds) { delay_ = milliseconds; }

    //! From now on a chat whose messages (the JSON array's text) hold each of `when` is
    //! answered with `reply`, as a model that answers so; the latest such reply wins.
    void replyWith(std::vector<std::string> when, std::string reply) {
        std::lock_guard lock(mutex_);
        replies_.push_back({std::move(when), std::move(reply)});
    }

    //! The reply to a chat whose messages are `messages` (the JSON array's text).
    static std::string answerTo(const std::string& messages);

private:
    void serve();
    void answer(int client);

    int listener_ = -1;
    int port_ = 0;
    std::atomic<bool> stopping_{false};
    mutable std::mutex mutex_;
    std::vector<std::string> requests_;
    std::vector<std::string> chats_;
    struct SetReply {
        std::vector<std::string> when;
        std::string reply;
    };
    std::vector<SetReply> replies_;
    std::atomic<int> failing_{0};
    std::atomic<int> limited_{0};
    std::atomic<int> retryAfter_{0};
    std::atomic<bool> retryAfterAsDate_{false};
    std::atomic<int> slow_{0};
    std::atomic<int> closedEarly_{0};
    std::atomic<int> cutting_{0};
    std::atomic<int> looping_{0};
    std::atomic<bool> held_{false};
    std::atomic<int> delay_{0};
    std::thread thread_;
};

}  // namespace kelvane::journeys
