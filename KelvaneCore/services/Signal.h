// A small observable signal: the C++ form of a published property. Subscribers are
// called on the main executor (emit) or on the emitting thread (emitNow). A handler
// disconnected before its delivery runs is skipped.
#pragma once

#include "KelvaneCore/services/Executors.h"

#include <cstdint>
#include <functional>
#include <map>
#include <memory>
#include <mutex>
#include <tuple>

namespace kelvane {

template <typename... Args>
class Signal {
public:
    using Handler = std::function<void(const Args&...)>;
    using Connection = std::uint64_t;

    Signal() : state_(std::make_shared<State>()) {}
    Signal(const Signal&) = delete;
    Signal& operator=(const Signal&) = delete;

    Connection connect(Handler handler) {
        std::lock_guard lock(state_->mutex);
        Connection id = ++state_->next;
        state_->handlers.emplace(id, std::make_shared<Handler>(std::move(handler)));
        return id;
    }

    void disconnect(Connection id) {
        std::lock_guard lock(state_->mutex);
        state_->handlers.erase(id);
    }

    //! Delivers to every subscriber on the main executor.
    void emit(Args... args) const { emitOn(MainExecutor::shared(), std::move(args)...); }

    void emitOn(Executor& executor, Args... args) const {
        auto state = state_;
        {
            std::lock_guard lock(state->mutex);
            if (state->handlers.empty()) return;  // nobody listens: queue nothing
        }
        auto values = std::make_shared<std::tuple<Args...>>(std::move(args)...);
        executor.post([state, values] {
            for (auto& [id, handler] : snapshot(*state)) {
                if (!stillConnected(*state, id)) continue;
                std::apply(*handler, *values);
            }
        });
    }

    //! Delivers synchronously on the calling thread.
    void emitNow(const Args&... args) const {
        for (auto& [id, handler] : snapshot(*state_)) {
            if (!stillConnected(*state_, id)) continue;
            (*handler)(args...);
        }
    }

private:
    struct State {
        std::mutex mutex;
        Connection next = 0;
        std::map<Connection, std::shared_ptr<Handler>> handlers;
    };

    static std::map<Connection, std::shared_ptr<Handler>> snapshot(State& state) {
        std::lock_guard lock(state.mutex);
        return state.handlers;
    }
    static bool stillConnected(State& state, Connection id) {
        std::lock_guard lock(state.mutex);
        return state.handlers.count(id) != 0;
    }

    std::shared_ptr<State> state_;
};

}  // namespace kelvane
