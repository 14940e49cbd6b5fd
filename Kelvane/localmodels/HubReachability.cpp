#include "Kelvane/localmodels/HubReachability.h"

#include "KelvaneCore/services/SettingsKeys.h"
#include "KelvaneCore/services/SettingsStore.h"

namespace kelvane {

namespace {
thread_local bool userDownloadOnThread = false;
}  // namespace

HubReachability& HubReachability::shared() {
    static HubReachability* reachability = [] {
        auto* made = new HubReachability;
        made->watch(SettingsStore::standard());
        return made;
    }();
    return *reachability;
}

HubReachability::Clock::time_point HubReachability::now() const {
    return now_ ? now_() : Clock::now();
}

std::optional<HubReachability::Failure> HubReachability::knownFailure(const std::string& endpoint) const {
    auto failure = knownFailure();
    if (!failure || failure->endpoint != endpoint) return std::nullopt;
    return failure;
}

std::optional<HubReachability::Failure> HubReachability::knownFailure() const {
    std::lock_guard lock(mutex_);
    if (!failure_ || now() - since_ >= memory) return std::nullopt;
    return failure_;
}

void HubReachability::recordFailure(const std::string& endpoint, const std::string& reason) {
    std::lock_guard lock(mutex_);
    const bool fresh = failure_ && failure_->endpoint == endpoint && now() - since_ < memory;
    if (!fresh) ++generation_;
    failure_ = Failure{endpoint, reason, generation_};
    since_ = now();
}

void HubReachability::recordAnswer(const std::string& endpoint) {
    std::lock_guard lock(mutex_);
    if (failure_ && failure_->endpoint == endpoint) failure_.reset();
}

void HubReachability::forget() {
    std::lock_guard lock(mutex_);
    failure_.reset();
}

void HubReachability::watch(SettingsStore& settings) {
    settings.changed.connect([this](const std::string& key) {
        if (key == SettingsKeys::mlxModelID || key == SettingsKeys::mlxModelSource ||
            key == SettingsKeys::kbEmbeddingModel || key == SettingsKeys::kbEmbeddingCustomRepo ||
            key == SettingsKeys::kbEmbeddingSource || key == SettingsKeys::provider)
            forget();
    });
}

void HubReachability::setClock(std::function<Clock::time_point()> now) {
    std::lock_guard lock(mutex_);
    now_ = std::move(now);
}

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
