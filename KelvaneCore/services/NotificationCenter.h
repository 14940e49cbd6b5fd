// The in-process notification bus: a component posts a named notification with an
// optional object (an id as text), and observers of that name hear of it on the main
// executor. Nothing crosses the process.
#pragma once

#include "KelvaneCore/services/Signal.h"

#include <cstdint>
#include <functional>
#include <map>
#include <memory>
#include <mutex>
#include <optional>
#include <string>
#include <string_view>

namespace kelvane {

class NotificationCenter {
public:
    using Object = std::optional<std::string>;
    using Handler = std::function<void(const Object& object)>;
    using Token = std::uint64_t;

    //! The process's default centre.
    static NotificationCenter& shared();

    NotificationCenter() = default;
    NotificationCenter(const NotificationCenter&) = delete;
    NotificationCenter& operator=(const NotificationCenter&) = delete;

    //! Calls `handler` on the main executor for every later post of `name`.
    Token observe(std::string_view name, Handler handler);
    //! Stops delivery, also of posts already queued; an unknown token is no error.
    void remove(Token token);
    //! Queues delivery to the current observers of `name`; callable from any thread.
    void post(std::string_view name, Object object = std::nullopt);

private:
    using Channel = Signal<Object>;
    struct Registration {
        std::string name;
        Channel::Connection connection;
    };

    std::mutex mutex_;
    std::map<std::string, std::shared_ptr<Channel>, std::less<>> channels_;
    std::map<Token, Registration> registrations_;
    Token next_ = 0;
};

}  // namespace kelvane
