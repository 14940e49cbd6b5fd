// Crash reports with the user's consent: crash records the signal handler spooled are
// turned into queued reports at the next start (and dropped without consent); the queue
// keeps the newest 50.
#pragma once

#include "KelvaneCore/services/SettingsStore.h"

#include <filesystem>
#include <string>

namespace kelvane {

struct CrashReporter {
    static constexpr std::size_t keptReports = 50;

    struct Folders {
        //! Where the handler writes its records ("CrashReports/spool").
        std::filesystem::path spool;
        //! The queue of reports ("Kelvane/CrashReports" in Application Support).
        std::filesystem::path queue;
    };
    //! Makes both folders (0700) and installs the crash handlers writing into the spool.
    static void installCapture(const Folders& folders, const std::string& buildId);
    //! Each spooled record becomes a queued report while "crashReportsEnabled" is on, and
    //! is deleted either way; then the queue is trimmed.
    static void deliverSpool(const Folders& folders, SettingsStore& settings, const std::string& version,
                             const std::string& build);
    //! Deletes the oldest queued reports beyond keptReports; other files stay.
    static void trimQueue(const std::filesystem::path& queue);
};

}  // namespace kelvane
