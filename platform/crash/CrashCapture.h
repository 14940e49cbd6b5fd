// Crash records written from the signal handler of a crashing process: SIGSEGV, SIGBUS,
// SIGILL, SIGFPE and SIGABRT are caught on an alternate stack, one record goes into the
// spool folder with async-signal-safe calls only, and the signal is raised again so the
// process still ends as it would have. A hang record holds the call stack of a thread that
// stopped answering, taken while it is stuck. A record holds the signal, the faulting
// address, the thread, the build id and the call stack as module and offset frames, never
// memory, arguments, the environment or document paths.
#pragma once

#include <pthread.h>

#include <chrono>
#include <filesystem>
#include <string>

namespace kelvane::platform {

struct CrashCapture {
    static constexpr const char* recordExtension = ".record";
    //! How the names of crash and hang records begin.
    static constexpr const char* crashPrefix = "crash-";
    static constexpr const char* hangPrefix = "hang-";
    //! Installs the handlers once; later calls only change the folder and build id.
    //! Returns false when the folder path is too long to keep.
    static bool install(const std::filesystem::path& spool, const std::string& buildId);
    //! Writes one hang record into `spool` with the call stack `thread` (a running thread of
    //! this process) is in now: a signal interrupts it just long enough to take the stack.
    //! False, and no record, when the thread did not answer within `wait`.
    static bool writeHangRecord(const std::filesystem::path& spool, const std::string& buildId, pthread_t thread,
                                std::chrono::milliseconds wait = std::chrono::seconds(2));
    //! The system's name and release (uname) and the distribution's PRETTY_NAME.
    static std::string osDescription();
};

}  // namespace kelvane::platform
