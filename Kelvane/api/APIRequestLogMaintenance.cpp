// Retention of the request log: at launch (8 s later) and then a day after each run
// ended, old and surplus rows are deleted, files without a row removed and the REST chat
// sessions dropped. The loop runs on a thread of its own; runs never overlap within it.
#include "Kelvane/api/APIRequestLog.h"

#include "Kelvane/shelllib/DebugLog.h"
#include "KelvaneCore/services/NotificationCenter.h"
#include "KelvaneCore/services/SettingsKeys.h"
#include "KelvaneCore/services/SettingsStore.h"
#include "KelvaneCore/store/KnowledgeBaseStore.h"

#include <chrono>
#include <cmath>
#include <limits>
#include <mutex>
#include <thread>

namespace kelvane {
namespace {

struct Maintenance {
    std::mutex mutex;
    std::optional<std::jthread> current;
    // Loops told to end whose run may still be going; joined by stopMaintenance.
    std::vector<std::jthread> ending;

    static Maintenance& shared() {
        static auto* instance = new Maintenance;
        return *instance;
    }
};

std::int64_t integerSetting(std::string_view key, std::int64_t fallback) {
    auto value = APIRequestLog::environment().settings->object(key);
    if (!value) return fallback;
    if (value->is_number_integer()) return value->get<std::int64_t>();
    if (value->is_number_float()) {
        // A value beyond the integers' range is taken as their end, never converted past it.
        const double number = value->get<double>();
        if (std::isnan(number)) return fallback;
        if (number >= 9.2e18) return std::numeric_limits<std::int64_t>::max();
        if (number <= -9.2e18) return std::numeric_limits<std::int64_t>::min();
        return static_cast<std::int64_t>(number);
    }
    return fallback;
}

void loop(std::stop_token stop) {
    auto sleep = APIRequestLog::environment().sleep;
    if (!sleep(APIRequestLog::firstMaintenanceDelay, stop)) return;
    while (!stop.stop_requested()) {
        APIRequestLog::prune();
        sleep(APIRequestLog::maintenanceInterval, stop);
    }
}

}  // namespace

std::int64_t APIRequestLog::retentionDays() {
    return integerSetting(SettingsKeys::apiLogRetentionDays, defaultRetentionDays);
}

std::int64_t APIRequestLog::retentionCount() {
    return integerSetting(SettingsKeys::apiLogRetentionCount, defaultRetentionCount);
}

void APIRequestLog::startMaintenance() {
    auto& m = Maintenance::shared();
    std::lock_guard lock(m.mutex);
    if (m.current) {
        m.current->request_stop();
        m.ending.push_back(std::move(*m.current));
    }
    m.current.emplace(loop);
}

void APIRequestLog::stopMaintenance() {
    auto& m = Maintenance::shared();
    std::vector<std::jthread> threads;
    {
        std::lock_guard lock(m.mutex);
        threads = std::move(m.ending);
        m.ending.clear();
        if (m.current) threads.push_back(std::move(*m.current));
        m.current.reset();
    }
    for (auto& thread : threads) thread.request_stop();
    threads.clear();  // joins
}

void APIRequestLog::prune() {
    auto env = environment();
    std::vector<KBProject> projects;
    try {
        projects = env.store->listProjects();
    } catch (const std::exception&) {
        return;
    }
    const std::int64_t days = retentionDays();
    std::optional<Date> cutoff;
    // An age limit further back than the clock reaches keeps every row: taken as a time
    // it would overflow and put the cutoff in the future, which deletes them all.
    constexpr std::int64_t longestLimitDays =
        std::chrono::duration_cast<std::chrono::hours>(Date::duration::max()).count() / 24;
    if (days >= 1 && days < longestLimitDays) cutoff = env.now() - std::chrono::hours(24 * days);
    const std::int64_t count = retentionCount();
    std::int64_t total = 0;
    for (const auto& project : projects) {
        try {
            total += env.store->pruneAPIRequests(project.id, cutoff, count);
        } catch (const std::exception&) {
        }
    }
    if (total >= 1) {
        env.debugLog->append("API-LOG", "pruned " + std::to_string(total) + " recorded requests (older than " +
                                            std::to_string(days) + " days or beyond " + std::to_string(count) +
                                            " per store)");
        for (const auto& project : projects) env.notifications->post(requestLoggedNotification, project.id);
    }
    anhaengeAufraeumen();
    env.removeRestChats();
}

}  // namespace kelvane
