/*
 * Sends each line to the installed sink or, while the slot is empty, to syslog, which is opened on
 * first use.
 */
#include "drive/ProviderLog.h"

#include <mutex>
#include <syslog.h>

namespace kelvane::drive {
namespace {

std::mutex& sinkLock() {
    static std::mutex lock;
    return lock;
}

LogSink& sinkSlot() {
    static LogSink sink;
    return sink;
}

void openSyslogOnce() {
    static std::once_flag once;
    std::call_once(once, [] { openlog("com.oskadel.kelvane.FileProvider", LOG_PID, LOG_USER); });
}

}  // namespace

void fpLog(LogLevel level, std::string_view message) {
    {
        // The sink runs under this lock, so it must not call fpLog or setLogSink; the mutex is not
        // recursive and would block forever.
        std::lock_guard lock(sinkLock());
        if (sinkSlot()) {
            sinkSlot()(level, std::string(message));
            return;
        }
    }
    openSyslogOnce();
    const std::string line = "[provider] " + std::string(message);
    syslog(level == LogLevel::error ? LOG_ERR : LOG_INFO, "%s", line.c_str());
}

void setLogSink(LogSink sink) {
    std::lock_guard lock(sinkLock());
    sinkSlot() = std::move(sink);
}

}  // namespace kelvane::drive
