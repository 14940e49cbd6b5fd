// Whether the model hub could be reached lately. A hub request that found no way there
// (name look-up, connection, time-out) is remembered for the whole process for ten
// minutes, or until the model settings or the network (default route, addresses) change,
// so that loading a model that is not on
// disk fails at once instead of waiting on the network again for every document and
// request. A download the user starts himself (onboarding, pickers) goes out all the same.
#pragma once

#include <chrono>
#include <cstdint>
#include <functional>
#include <mutex>
#include <optional>
#include <string>

namespace kelvane {

class SettingsStore;

class HubReachability {
public:
    using Clock = std::chrono::steady_clock;
    static constexpr std::chrono::minutes memory{10};

    struct Failure {
        std::string endpoint;
        std::string reason;
        //! Counts the failures remembered anew, so that a caller can say it once per failure.
        std::uint64_t generation = 0;
    };

    HubReachability() = default;
    ~HubReachability();
    HubReachability(const HubReachability&) = delete;
    HubReachability& operator=(const HubReachability&) = delete;
    static HubReachability& shared();

    //! The remembered failure of `endpoint`, while it is fresh.
    std::optional<Failure> knownFailure(const std::string& endpoint) const;
    //! The remembered failure of any hub address, while it is fresh.
    std::optional<Failure> knownFailure() const;
    void recordFailure(const std::string& endpoint, const std::string& reason);
    //! The hub answered (with any status): it is reachable.
    void recordAnswer(const std::string& endpoint);
    void forget();
    //! Forgets whenever a model setting of `settings` changes.
    void watch(SettingsStore& settings);
    //! Tests step the clock.
    void setClock(std::function<Clock::time_point()> now);
    //! What identifies the computer's network now (default route and addresses); tests
    //! give their own.
    void setNetworkState(std::function<std::string()> state);

    //! While one lives on a thread, its downloads were asked for by the user and ignore
    //! the remembered failure.
    class UserDownload {
    public:
        UserDownload();
        ~UserDownload();
        UserDownload(const UserDownload&) = delete;
        UserDownload& operator=(const UserDownload&) = delete;

    private:
        bool previous_;
    };
    static bool userDownload();

private:
    Clock::time_point now() const;
    std::string networkState() const;
    mutable std::mutex mutex_;
    std::optional<Failure> failure_;
    Clock::time_point since_{};
    std::string network_;
    std::function<std::string()> networkState_;
    std::uint64_t generation_ = 0;
    std::function<Clock::time_point()> now_;
    SettingsStore* watched_ = nullptr;
    std::uint64_t watch_ = 0;
};

}  // namespace kelvane
