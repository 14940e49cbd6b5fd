/*
 * Holds at most one failed hub address, with its time and the network state of that moment, and
 * checks age and network when asked instead of running a timer. A new failure overwrites the old
 * one; an answer from the same address, a watched setting's change or forget() drops it. One mutex
 * guards the record and the two replaceable functions. The user-download mark is per thread, and
 * knownFailure() does not consult it, so callers ask for both.
 */
#include "Kelvane/localmodels/HubReachability.h"

#include "KelvaneCore/services/SettingsKeys.h"
#include "KelvaneCore/services/SettingsStore.h"
#include "platform/netinfo/NetworkInterfaces.h"

#include <algorithm>
#include <vector>

namespace kelvane {

namespace {
// A thread started while a UserDownload lives does not inherit the mark; it begins with false.
thread_local bool userDownloadOnThread = false;

// A network that came or went, or a new address, may reach the hub: the default route's
// interface and every address, in a fixed order.
std::string systemNetworkState() {
    std::string state = platform::NetworkInterfaces::defaultRouteInterface().value_or("-");
    std::vector<std::string> addresses;
    if (auto all = platform::NetworkInterfaces::addresses())
        for (const auto& address : *all) addresses.push_back(address.interface + "=" + address.address);
    // The same addresses listed in another order would otherwise read as a changed network and
    // hide the failure.
    std::sort(addresses.begin(), addresses.end());
    for (const auto& address : addresses) state += " " + address;
    return state;
}
}  // namespace

HubReachability& HubReachability::shared() {
    static HubReachability* reachability = [] {
        auto* made = new HubReachability;
        made->watch(SettingsStore::standard());
        return made;
    }();
    return *reachability;
}

// Needs mutex_ held, since setClock() may swap now_. The clock function must not call back into
// this object: the mutex is not recursive.
HubReachability::Clock::time_point HubReachability::now() const {
    return now_ ? now_() : Clock::now();
}

std::optional<HubReachability::Failure> HubReachability::knownFailure(const std::string& endpoint) const {
    auto failure = knownFailure();
    if (!failure || failure->endpoint != endpoint) return std::nullopt;
    return failure;
}

// Reading the interfaces asks the kernel: never under the lock.
std::string HubReachability::networkState() const {
    std::function<std::string()> state;
    {
        std::lock_guard lock(mutex_);
        state = networkState_;
    }
    return state ? state() : systemNetworkState();
}

std::optional<HubReachability::Failure> HubReachability::knownFailure() const {
    std::optional<Failure> failure;
    std::string network;
    {
        std::lock_guard lock(mutex_);
        if (!failure_ || now() - since_ >= memory) return std::nullopt;
        failure = failure_;
        network = network_;
    }
    // Only while a failure is remembered is the network looked at.
    if (networkState() != network) return std::nullopt;
    return failure;
}

void HubReachability::recordFailure(const std::string& endpoint, const std::string& reason) {
    // Taken before the lock, because networkState() locks the same mutex itself.
    const std::string network = networkState();
    std::lock_guard lock(mutex_);
    // A repeat keeps its generation but restarts the ten minutes: failures at minute 0 and minute
    // 8 share one number and last until minute 18.
    const bool fresh = failure_ && failure_->endpoint == endpoint && now() - since_ < memory && network == network_;
    if (!fresh) ++generation_;
    failure_ = Failure{endpoint, reason, generation_};
    since_ = now();
    network_ = network;
}

void HubReachability::recordAnswer(const std::string& endpoint) {
    std::lock_guard lock(mutex_);
    if (failure_ && failure_->endpoint == endpoint) failure_.reset();
}

void HubReachability::forget() {
    std::lock_guard lock(mutex_);
    failure_.reset();
}

HubReachability::~HubReachability() {
    if (watched_) watched_->changed.disconnect(watch_);
}

void HubReachability::watch(SettingsStore& settings) {
    // The handler captures this, so the old connection must go before its id is overwritten. The
    // destructor disconnects too, so the store has to outlive this object.
    if (watched_) watched_->changed.disconnect(watch_);
    watched_ = &settings;
    watch_ = settings.changed.connect([this](const std::string& key) {
        if (key == SettingsKeys::mlxModelID || key == SettingsKeys::mlxModelSource ||
            key == SettingsKeys::kbEmbeddingModel || key == SettingsKeys::kbEmbeddingCustomRepo ||
            key == SettingsKeys::kbEmbeddingSource || key == SettingsKeys::provider)
            forget();
    });
}

void HubReachability::setNetworkState(std::function<std::string()> state) {
    std::lock_guard lock(mutex_);
    networkState_ = std::move(state);
}

void HubReachability::setClock(std::function<Clock::time_point()> now) {
    std::lock_guard lock(mutex_);
    now_ = std::move(now);
}

// Saving the earlier value lets these nest: when an inner one ends, the outer one's mark stays
// set.
HubReachability::UserDownload::UserDownload() : previous_(userDownloadOnThread) {
    userDownloadOnThread = true;
}

HubReachability::UserDownload::~UserDownload() {
    userDownloadOnThread = previous_;
}

bool HubReachability::userDownload() {
    return userDownloadOnThread;
}

}  // namespace kelvane
