// Guesses of question-page passwords, spaced before their hash is worked out. Each key (a
// client address, a store) lets one guess through at a time, each as long after the last
// as a client guessing in turn would have spent on the check and the wait for its answer;
// a success starts the key over. A guess whose keys have no free turn is
// refused at once with the wait, so that guesses sent side by side get through no faster
// than guesses sent in turn, and cost no hashing while they are refused.
#pragma once

#include <chrono>
#include <map>
#include <mutex>
#include <string>
#include <vector>

namespace kelvane {

class PasswordGuesses {
public:
    using Clock = std::chrono::steady_clock;
    //! What one guess costs the server, added to each spaced turn.
    static constexpr std::chrono::milliseconds checkTime{100};
    //! Keys remembered at most; beyond, only keys whose turn has come are forgotten.
    static constexpr std::size_t rememberedKeys = 4096;

    static PasswordGuesses& shared();

    //! Zero when the guess may be checked now (it took a turn of every key); otherwise the
    //! wait until all keys have a free turn, and nothing is taken.
    std::chrono::milliseconds take(const std::vector<std::string>& keys, Clock::time_point now = Clock::now());
    //! A wrong guess's check is done: its keys' next turn is counted from now, so that a
    //! check that took longer than `checkTime` (a busy machine) never frees the turn before
    //! the answer has gone out.
    void checked(const std::vector<std::string>& keys, Clock::time_point now = Clock::now());
    //! The guess was right: its keys start over.
    void succeeded(const std::vector<std::string>& keys);
    void forget();
    //! The spacing after a key's `guesses`-th guess since its last success.
    static std::chrono::milliseconds spacing(int guesses);

private:
    struct Key {
        int guesses = 0;
        Clock::time_point next{};
    };
    std::mutex mutex_;
    std::map<std::string, Key> keys_;
};

}  // namespace kelvane
