/*
 * Keeps one signal per name, created by the first observer and kept after the last one leaves, and
 * a table that leads from a token back to its name and connection. One mutex guards both maps and
 * the counter.
 */
#include "KelvaneCore/services/NotificationCenter.h"

namespace kelvane {

NotificationCenter& NotificationCenter::shared() {
    static NotificationCenter centre;
    return centre;
}

NotificationCenter::Token NotificationCenter::observe(std::string_view name, Handler handler) {
    std::lock_guard lock(mutex_);
    auto it = channels_.find(name);
    if (it == channels_.end()) it = channels_.emplace(std::string(name), std::make_shared<Channel>()).first;
    // Counting starts at 1, so a token of 0 matches no registration.
    Token token = ++next_;
    registrations_[token] = {std::string(name), it->second->connect(std::move(handler))};
    return token;
}

void NotificationCenter::remove(Token token) {
    std::lock_guard lock(mutex_);
    auto reg = registrations_.find(token);
    if (reg == registrations_.end()) return;
    if (auto channel = channels_.find(reg->second.name); channel != channels_.end())
        channel->second->disconnect(reg->second.connection);
    registrations_.erase(reg);
}

void NotificationCenter::post(std::string_view name, Object object) {
    std::shared_ptr<Channel> channel;
    {
        std::lock_guard lock(mutex_);
        auto it = channels_.find(name);
        // Nobody has observed this name yet, so the post is dropped, not kept for later observers.
        if (it == channels_.end()) return;
        channel = it->second;
    }
    // Emitted outside our lock: the signal keeps its own state alive until delivery.
    channel->emit(std::move(object));
}

}  // namespace kelvane
