// Work a view starts for the data it shows, keyed by what that data depends on (a store id
// with its counts, a search text …). The work runs on the thread pool; its result is applied
// on the main executor only while its key is still the current one and the owner (which holds
// the KeyedTask as a member) is still alive. Starting with a new key replaces the old one.
#pragma once

#include "KelvaneCore/services/Executors.h"

#include <exception>
#include <functional>
#include <memory>
#include <optional>
#include <string>

namespace kelvane {

class KeyedTask {
public:
    explicit KeyedTask(Executor& worker = ThreadPool::shared(), Executor& main = MainExecutor::shared())
        : worker_(worker), main_(main), state_(std::make_shared<State>()) {}
    ~KeyedTask() { state_->alive = false; }
    KeyedTask(const KeyedTask&) = delete;
    KeyedTask& operator=(const KeyedTask&) = delete;

    //! Runs `work` off the main thread and hands its result to `apply` on the main executor.
    //! A throwing work applies nothing (`failed`, when given, gets the exception instead).
    //! Call from the main executor.
    template <typename Work, typename Apply>
    void run(std::string key, Work work, Apply apply, std::function<void(std::exception_ptr)> failed = {}) {
        using Result = decltype(work());
        state_->key = key;
        auto state = state_;
        Executor& main = main_;
        worker_.post([state, key, work = std::move(work), apply = std::move(apply), failed = std::move(failed),
                      &main]() mutable {
            auto outcome = std::make_shared<std::optional<Result>>();
            std::exception_ptr error;
            try {
                outcome->emplace(work());
            } catch (...) {
                error = std::current_exception();
            }
            main.post([state, key, outcome, error, apply = std::move(apply), failed = std::move(failed)]() mutable {
                if (!state->alive || state->key != key) return;
                if (error) {
                    if (failed) failed(error);
                    return;
                }
                apply(std::move(**outcome));
            });
        });
    }

    //! Drops whatever is running: its result will not be applied.
    void cancel() { state_->key.reset(); }
    const std::optional<std::string>& currentKey() const { return state_->key; }

private:
    // Read and written on the main executor only.
    struct State {
        bool alive = true;
        std::optional<std::string> key;
    };
    Executor& worker_;
    Executor& main_;
    std::shared_ptr<State> state_;
};

}  // namespace kelvane
