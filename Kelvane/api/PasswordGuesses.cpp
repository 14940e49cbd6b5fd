/*
 * Spaces password guesses per key, with all state under one mutex. A turn is taken before the hash
 * is checked, then the outcome is reported: a wrong guess can only push the next turn later, a
 * right one erases the keys and their counts.
 */
#include "Kelvane/api/PasswordGuesses.h"

#include "Kelvane/websharing/WebfreigabeStore.h"

#include <algorithm>

namespace kelvane {

PasswordGuesses& PasswordGuesses::shared() {
    // Never deleted, so it stays usable while other statics are destroyed at exit.
    static auto* instance = new PasswordGuesses;
    return *instance;
}

std::chrono::milliseconds PasswordGuesses::spacing(int guesses) {
    // The answer to a wrong guess waits this long, and the next guess in turn follows it.
    return PasswordThrottle::waitTime(guesses) + checkTime;
}

std::chrono::milliseconds PasswordGuesses::take(const std::vector<std::string>& keys, Clock::time_point now) {
    std::lock_guard lock(mutex_);
    Clock::time_point free = now;
    for (const auto& key : keys)
        if (auto it = keys_.find(key); it != keys_.end()) free = std::max(free, it->second.next);
    if (free > now) {
        // Rounded up, so a refusal never reads as zero: 0.2 ms left gives 1 ms.
        auto wait = std::chrono::ceil<std::chrono::milliseconds>(free - now);
        return std::max(wait, std::chrono::milliseconds(1));
    }
    if (keys_.size() + keys.size() > rememberedKeys)
        std::erase_if(keys_, [&](const auto& entry) { return entry.second.next <= now; });
    // Tested before the loop that writes, so a refusal here takes no turn.
    for (const auto& key : keys) {
        if (!keys_.count(key) && keys_.size() >= rememberedKeys) return checkTime;  // every key is held back
    }
    for (const auto& key : keys) {
        auto& entry = keys_[key];
        entry.next = now + spacing(++entry.guesses);
    }
    return std::chrono::milliseconds(0);
}

void PasswordGuesses::checked(const std::vector<std::string>& keys, Clock::time_point now) {
    std::lock_guard lock(mutex_);
    // The count stays as take left it, and keys erased meanwhile are not recreated.
    for (const auto& key : keys)
        if (auto it = keys_.find(key); it != keys_.end())
            it->second.next = std::max(it->second.next, now + spacing(it->second.guesses));
}

void PasswordGuesses::succeeded(const std::vector<std::string>& keys) {
    std::lock_guard lock(mutex_);
    for (const auto& key : keys) keys_.erase(key);
}

void PasswordGuesses::forget() {
    std::lock_guard lock(mutex_);
    keys_.clear();
}

}  // namespace kelvane
