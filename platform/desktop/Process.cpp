/*
 * Finds a helper program by name, starts it and blocks until it ends. The lookup is a plain search
 * through absolute folders, and the path it finds is what gets spawned, so posix_spawn does no
 * search of its own. Every outcome is returned in the ProcessResult: a failure sentence, or the
 * exit status.
 */
#include "platform/desktop/Process.h"

#include <fcntl.h>
#include <spawn.h>
#include <sys/stat.h>
#include <sys/wait.h>
#include <unistd.h>

#include <cerrno>
#include <cstdlib>
#include <cstring>

extern char** environ;

namespace fs = std::filesystem;

namespace kelvane::platform {
namespace {

bool isExecutableFile(const fs::path& file) {
    struct stat st {};
    // Folders usually pass the X_OK test too, hence the check for a regular file. stat follows
    // links, so a link to a program counts.
    return ::stat(file.c_str(), &st) == 0 && S_ISREG(st.st_mode) && ::access(file.c_str(), X_OK) == 0;
}

}  // namespace

std::optional<fs::path> Process::findExecutable(std::string_view name, std::string_view searchPath) {
    if (name.empty()) return std::nullopt;
    if (name.find('/') != std::string_view::npos) {
        fs::path file{std::string(name)};
        return isExecutableFile(file) ? std::optional<fs::path>(file) : std::nullopt;
    }
    std::size_t start = 0;
    // In "/usr/bin:/bin" (13 characters) the parts start at 0 and 9; the next start, 14, is past
    // the size and ends the loop.
    while (start <= searchPath.size()) {
        std::size_t end = searchPath.find(':', start);
        if (end == std::string_view::npos) end = searchPath.size();
        std::string_view folder = searchPath.substr(start, end - start);
        // An empty or relative part would mean the current folder: never search there.
        if (!folder.empty() && folder.front() == '/') {
            fs::path candidate = fs::path(std::string(folder)) / std::string(name);
            if (isExecutableFile(candidate)) return candidate;
        }
        start = end + 1;
    }
    return std::nullopt;
}

std::optional<fs::path> Process::findOnPath(std::string_view name) {
    const char* path = std::getenv("PATH");
    // The default applies only when PATH is unset. A PATH that is set but empty finds no bare
    // name.
    return findExecutable(name, path ? path : "/usr/local/bin:/usr/bin:/bin");
}

ProcessResult Process::run(std::string_view program, const std::vector<std::string>& arguments) {
    ProcessResult result;
    auto executable = findOnPath(program);
    if (!executable) {
        result.failure = std::string(program) + " was not found on the PATH.";
        return result;
    }
    std::string path = executable->string();
    std::vector<std::string> storage;
    storage.reserve(arguments.size() + 1);
    storage.push_back(std::string(program));
    storage.insert(storage.end(), arguments.begin(), arguments.end());
    std::vector<char*> argv;
    // These pointers lead into the strings of `storage`, which must not grow or go away before the
    // spawn. argv[0] is the name as the caller gave it, not the path found.
    for (auto& argument : storage) argv.push_back(argument.data());
    argv.push_back(nullptr);

    posix_spawn_file_actions_t actions;
    posix_spawn_file_actions_init(&actions);
    // A helper that reads its input gets end of file at once instead of waiting on ours.
    posix_spawn_file_actions_addopen(&actions, STDIN_FILENO, "/dev/null", O_RDONLY, 0);
    // Nothing of ours beyond the standard streams reaches the child, even a descriptor a
    // library opened without close-on-exec: a mail program started here may outlive us
    // and would otherwise keep our listening socket (and its port) taken.
    posix_spawn_file_actions_addclosefrom_np(&actions, STDERR_FILENO + 1);
    pid_t pid = 0;
    // posix_spawn returns the error number rather than setting errno, so the message is made from
    // `rc`.
    int rc = ::posix_spawn(&pid, path.c_str(), &actions, nullptr, argv.data(), environ);
    posix_spawn_file_actions_destroy(&actions);
    if (rc != 0) {
        result.failure = std::string(program) + " could not be started: " + std::strerror(rc);
        return result;
    }
    int status = 0;
    pid_t waited = 0;
    do {
        // There is no time limit: a helper that does not end keeps the caller here. A signal
        // handled meanwhile only restarts the wait.
        waited = ::waitpid(pid, &status, 0);
    } while (waited < 0 && errno == EINTR);
    if (waited < 0) {
        result.failure = std::string(program) + " could not be waited for: " + std::strerror(errno);
    } else if (WIFEXITED(status)) {
        // A non-zero status is not a failure text: exit 3 gives status 3 with `failure` empty, and
        // succeeded() is false.
        result.exitStatus = WEXITSTATUS(status);
    } else if (WIFSIGNALED(status)) {
        result.failure = std::string(program) + " ended by signal " + std::to_string(WTERMSIG(status)) + ".";
    }
    return result;
}

}  // namespace kelvane::platform
