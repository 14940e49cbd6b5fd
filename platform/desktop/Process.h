// Starting helper programs of the desktop (xdg-email, xdg-open). Programs are found on
// PATH by us and started with posix_spawn and an argument list: no shell ever sees the
// arguments, so quotes, "$(…)" and line breaks arrive exactly as given.
#pragma once

#include <filesystem>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

namespace kelvane::platform {

struct ProcessResult {
    //! The program's exit status; -1 when it could not be started or died of a signal.
    int exitStatus = -1;
    //! Why it could not be started or ended abnormally; empty when it exited on its own.
    std::string failure;
    bool succeeded() const { return failure.empty() && exitStatus == 0; }
};

struct Process {
    //! The first executable file `name` in the folders of `searchPath` (colon-separated;
    //! empty parts are skipped, not read as the current folder). A name with a slash is
    //! taken as it is when executable.
    static std::optional<std::filesystem::path> findExecutable(std::string_view name, std::string_view searchPath);
    //! findExecutable with this process's PATH (or "/usr/local/bin:/usr/bin:/bin" without one).
    static std::optional<std::filesystem::path> findOnPath(std::string_view name);

    //! Starts `program` (looked up on PATH) with `arguments` (argv[1…]) and this process's
    //! environment, standard input from /dev/null and no descriptor beyond standard
    //! output and error, and waits for it to end.
    static ProcessResult run(std::string_view program, const std::vector<std::string>& arguments);
};

}  // namespace kelvane::platform
