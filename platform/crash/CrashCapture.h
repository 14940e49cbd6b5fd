// Crash records written from the signal handler of a crashing process: SIGSEGV, SIGBUS,
// SIGILL, SIGFPE and SIGABRT are caught on an alternate stack, one record goes into the
// spool folder with async-signal-safe calls only, and the signal is raised again so the
// process still ends as it would have. A record holds the signal, the faulting address,
// the thread, the build id and the call stack as module and offset frames, never memory,
// arguments, the environment or document paths.
#pragma once

#include <filesystem>
#include <string>

namespace kelvane::platform {

struct CrashCapture {
    static constexpr const char* recordExtension = ".record";
    //! Installs the handlers once; later calls only change the folder and build id.
    //! Returns false when the folder path is too long to keep.
    static bool install(const std::filesystem::path& spool, const std::string& buildId);
    //! The system's name and release (uname) and the distribution's PRETTY_NAME.
    static std::string osDescription();
};

}  // namespace kelvane::platform
