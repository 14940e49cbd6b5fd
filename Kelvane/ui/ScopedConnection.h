// One connection to a core Signal that ends with its owner: a view-model keeps it as a
// member, so no handler outlives the object it calls.
#pragma once

#include "KelvaneCore/services/Signal.h"

#include <functional>
#include <utility>

namespace kelvane {

class ScopedConnection {
public:
    ScopedConnection() = default;
    template <typename... Args>
    ScopedConnection(Signal<Args...>& signal, typename Signal<Args...>::Handler handler) {
        auto id = signal.connect(std::move(handler));
        disconnect_ = [&signal, id] { signal.disconnect(id); };
    }
    ~ScopedConnection() { reset(); }
    ScopedConnection(ScopedConnection&& other) noexcept : disconnect_(std::exchange(other.disconnect_, {})) {}
    ScopedConnection& operator=(ScopedConnection&& other) noexcept {
        if (this != &other) {
            reset();
            disconnect_ = std::exchange(other.disconnect_, {});
        }
        return *this;
    }
    ScopedConnection(const ScopedConnection&) = delete;
    ScopedConnection& operator=(const ScopedConnection&) = delete;

    void reset() {
        if (disconnect_) std::exchange(disconnect_, {})();
    }

private:
    std::function<void()> disconnect_;
};

}  // namespace kelvane
