// Crash reports with the user's consent: crash and hang records the capture spooled are
// turned into queued reports at the next start (and dropped without consent); the queue
// keeps the newest 50 and is uploaded to the build's crash-report endpoint. The user is
// asked once, in the window, whether reports may be sent.
#pragma once

#include "Kelvane/shelllib/DebugLog.h"
#include "KelvaneCore/services/Executors.h"
#include "KelvaneCore/services/SettingsStore.h"

#include <chrono>
#include <filesystem>
#include <functional>
#include <future>
#include <string>
#include <vector>

namespace kelvane {

struct CrashReporter {
    static constexpr std::size_t keptReports = 50;
    //! Present once the question was answered (only its presence counts).
    static constexpr std::string_view askedKey = "crashReportsAsked";
    static constexpr std::chrono::milliseconds questionDelay{1500};

    struct Folders {
        //! Where the handler writes its records ("CrashReports/spool").
        std::filesystem::path spool;
        //! The queue of reports ("Kelvane/CrashReports" in Application Support).
        std::filesystem::path queue;
    };
    //! Where the reports go. Values of the build; the key is a secret of the build and never
    //! reaches a log.
    struct Upload {
        //! Empty: nothing is ever sent.
        std::string endpoint;
        std::string key;
        std::chrono::milliseconds timeout{std::chrono::seconds(60)};
        //! The values this build was made with.
        static Upload ofThisBuild();
    };

    //! Makes both folders (0700) and installs the crash handlers writing into the spool.
    static void installCapture(const Folders& folders, const std::string& buildId);
    //! Each spooled record becomes a queued report while "crashReportsEnabled" is on, and
    //! is deleted either way; then the queue is trimmed.
    static void deliverSpool(const Folders& folders, SettingsStore& settings, const std::string& version,
                             const std::string& build);
    //! Deletes the oldest queued reports beyond keptReports; other files stay.
    static void trimQueue(const std::filesystem::path& queue);
    //! The upload pass: every queued report is posted on `pool`, all at once. An accepted one
    //! (2xx) is deleted with a "CRASH" debug-log entry; anything else leaves it queued. The
    //! futures tell when each send is done (the launch does not wait).
    static std::vector<Future<void>> uploadPending(const std::filesystem::path& queue, const Upload& upload,
                                                   DebugLog& debugLog, Executor& pool);

    //! Launch argument `name` ("-name value" in the arguments): true for "YES", "yes",
    //! "true" and "1", false otherwise or when absent.
    static bool launchFlag(const std::vector<std::string>& arguments, std::string_view name);

    struct Question {
        SettingsStore& settings;
        MainExecutor& main;
        DebugLog& debugLog;
        //! The program's arguments.
        std::vector<std::string> arguments;
        //! Shows the question and answers whether "Send" was chosen (the window's dialog).
        //! None without a window: nobody is asked.
        std::function<bool()> prompter;
        //! The upload pass after "Send".
        std::function<void()> uploadPass;
    };
    //! The one-time consent question, asked questionDelay after the call on `main`, unless it
    //! was answered, consent is already on (then marked answered), the run is for screenshots
    //! or there is no window. Main executor.
    static void askOnceIfNeeded(Question question);
    //! Whether `askOnceIfNeeded` will ask (given a prompter): what else would open a modal
    //! window before the question waits for it.
    static bool willAsk(const SettingsStore& settings, const std::vector<std::string>& arguments);
};

}  // namespace kelvane
