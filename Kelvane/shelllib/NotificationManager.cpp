/*
 * Sends desktop notifications from the pool, so callers do not wait for the notification server.
 * Both notify methods end in post(), which reads the setting on the calling thread and queues the
 * sending. The queued tasks use this object's client and log, so the manager must outlive them.
 */
#include "Kelvane/shelllib/NotificationManager.h"

#include "KelvaneCore/services/SettingsKeys.h"
#include "KelvaneCore/services/Plural.h"

namespace kelvane {
namespace {

const std::string noServer = "No notification server answers on the session bus.";

}  // namespace

NotificationManager::NotificationManager(SettingsStore& settings, LogManager& log, Executor& pool,
                                         std::shared_ptr<platform::notify::NotificationClient> client)
    : settings_(settings), log_(log), pool_(pool), client_(std::move(client)) {}

NotificationManager& NotificationManager::shared() {
    static NotificationManager manager(SettingsStore::standard(), LogManager::shared(), ThreadPool::shared(),
                                       std::make_shared<platform::notify::NotificationClient>());
    return manager;
}

void NotificationManager::requestAuthorizationIfNeeded() {
    pool_.post([this] {
        // The setting is not consulted here, so the warning can appear while notifications are
        // switched off.
        if (!client_->serverAnswers())
            log_.log("Could not request notification permission: " + noServer, LogLevel::warning);
    });
}

// With 5 processed, 2 unchanged and 1 failed, the count is followed by ", 2 left unchanged, 1
// failed. See the log for details." A zero part is left out. With nothing unchanged or failed, 1
// takes the singular sentence and 0 gives "0 files were processed successfully."
std::string NotificationManager::batchBody(int processed, int unchanged, int failed) {
    // The outcomes side by side: the files left unchanged and the failed ones are not among
    // the processed ones.
    if (failed != 0 || unchanged != 0) {
        std::string body = counted(processed, "file", "files") + " processed successfully";
        if (unchanged != 0) body += ", " + std::to_string(unchanged) + " left unchanged";
        if (failed != 0) body += ", " + std::to_string(failed) + " failed";
        return body + ". See the log for details.";
    }
    if (processed == 1) return "1 file was processed successfully.";
    return std::to_string(processed) + " files were processed successfully.";
}

void NotificationManager::notifyBatchComplete(int processed, int unchanged, int failed) {
    post(batchBody(processed, unchanged, failed), true);
}

void NotificationManager::notifyKnowledgeBaseImport(const std::string& summary) {
    // Passing false means an import notification that could not be shown leaves no warning in the
    // log.
    post(summary, false);
}

void NotificationManager::post(const std::string& body, bool warnOnFailure) {
    // Tested when the call is made: switching the setting off later does not hold back a
    // notification already queued.
    if (!settings_.boolValue(SettingsKeys::notificationsEnabled)) return;
    pool_.post([this, body, warnOnFailure] {
        platform::notify::Notification notification;
        notification.appName = "Kelvane";
        notification.summary = "Kelvane";
        notification.body = body;
        notification.hints["desktop-entry"] = "kelvane";
        if (!client_->notify(notification) && warnOnFailure)
            log_.log("Notification could not be displayed: " + noServer, LogLevel::warning);
    });
}

}  // namespace kelvane
