// The program's desktop notifications: the end of a loose-file batch and of a store import,
// shown through the desktop's notification server while "notificationsEnabled" is on. A
// server that answers counts as permission. Bus calls run on the pool.
#pragma once

#include "KelvaneCore/services/Executors.h"
#include "KelvaneCore/services/LogManager.h"
#include "KelvaneCore/services/SettingsStore.h"
#include "platform/notify/NotificationClient.h"

#include <memory>
#include <string>

namespace kelvane {

class NotificationManager {
public:
    NotificationManager(SettingsStore& settings, LogManager& log, Executor& pool,
                        std::shared_ptr<platform::notify::NotificationClient> client);
    static NotificationManager& shared();

    //! Asks once at launch whether a notification server answers; logs when none does.
    void requestAuthorizationIfNeeded();
    //! `processed` counts the files processed successfully, `unchanged` those read and left as
    //! they were (an empty file), `failed` those that failed.
    void notifyBatchComplete(int processed, int unchanged, int failed);
    //! Shows the import's own summary line, the one its store window shows: what was added,
    //! replaced, skipped and failed, and whether the import was stopped.
    void notifyKnowledgeBaseImport(const std::string& summary);

    static std::string batchBody(int processed, int unchanged, int failed);

private:
    //! Shows `body`; a notification no server took gets the warning when `warnOnFailure`.
    void post(const std::string& body, bool warnOnFailure);

    SettingsStore& settings_;
    LogManager& log_;
    Executor& pool_;
    std::shared_ptr<platform::notify::NotificationClient> client_;
};

}  // namespace kelvane
