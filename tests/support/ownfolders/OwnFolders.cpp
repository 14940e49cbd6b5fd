// Built into every test program (not into the support library, whose unused parts the linker
// leaves out), so the folders are set before main and before anything reads them. However the
// program is started (by ctest, by hand, in a debugger), what its tests and the libraries below
// them write into the desktop's folders stays out of the account's: a file a test moves to the
// trash, the file dialogs' "QtProject.conf", the caches of fontconfig and Mesa. Each program
// has folders of its own, so two running at once share none of it either.
//
// The folders are made below KELVANE_TEST_FOLDERS_BELOW (ctest names the build's own), else
// below the temporary folder, and removed again at the program's end. KELVANE_TEST_FOLDERS
// names them for the programs a test starts; a test program started so keeps them.
#include <signal.h>
#include <sys/stat.h>
#include <unistd.h>

#include <array>
#include <cerrno>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <filesystem>
#include <string>
#include <system_error>

namespace kelvane::testing::ownfolders {

struct Variable {
    const char* name;
    const char* folder;
};

// XDG_RUNTIME_DIR too: without it Qt makes "/tmp/runtime-<account>", and with the account's
// the program's private work would go into the session's folder.
constexpr std::array<Variable, 6> variables{{{"HOME", "home"},
                                             {"XDG_CONFIG_HOME", "config"},
                                             {"XDG_DATA_HOME", "data"},
                                             {"XDG_CACHE_HOME", "cache"},
                                             {"XDG_STATE_HOME", "state"},
                                             {"XDG_RUNTIME_DIR", "runtime"}}};

constexpr const char* namedFolder = "KELVANE_TEST_FOLDERS";
constexpr const char* parentFolder = "KELVANE_TEST_FOLDERS_BELOW";

bool below(const char* value, const std::string& base) {
    return value && std::strncmp(value, base.c_str(), base.size()) == 0 && value[base.size()] == '/';
}

const std::string prefix = "kelvane-test-folders-";

// A program that ended without running its static destructors (killed, timed out, or ended
// by _exit as the held quit does) left its folders: gone once their maker no longer runs.
void sweep(const std::filesystem::path& parent) {
    std::error_code ec;
    for (const auto& entry : std::filesystem::directory_iterator(parent, ec)) {
        const std::string name = entry.path().filename().string();
        if (name.rfind(prefix, 0) != 0) continue;
        const pid_t maker = static_cast<pid_t>(std::atol(name.c_str() + prefix.size()));
        if (maker <= 0 || ::kill(maker, 0) == 0 || errno != ESRCH) continue;
        std::error_code removed;
        std::filesystem::remove_all(entry.path(), removed);
    }
}

class OwnFolders {
public:
    OwnFolders() {
        std::string base;
        if (const char* given = std::getenv(namedFolder); given && *given == '/') {
            base = given;
        } else {
            std::error_code ec;
            const char* named = std::getenv(parentFolder);
            const std::filesystem::path parent =
                named && *named == '/' ? std::filesystem::path(named) : std::filesystem::temp_directory_path(ec);
            std::filesystem::create_directories(parent, ec);
            sweep(parent);
            std::string pattern = (parent / (prefix + std::to_string(::getpid()) + "-XXXXXX")).string();
            if (!::mkdtemp(pattern.data())) {
                // Not the account's folders instead.
                std::fprintf(stderr, "cannot make the test program's own folders below %s\n", parent.c_str());
                std::_Exit(1);
            }
            base = pattern;
            made_ = base;
            ::setenv(namedFolder, base.c_str(), 1);
        }
        for (const auto& variable : variables) {
            const std::string folder = base + "/" + variable.folder;
            std::error_code ec;
            std::filesystem::create_directories(folder, ec);
            // The runtime folder counts only when private; the others are made so as well.
            ::chmod(folder.c_str(), 0700);
            // A test's own choice below it (a child given its own home) stays.
            if (!below(std::getenv(variable.name), base)) ::setenv(variable.name, folder.c_str(), 1);
        }
    }
    ~OwnFolders() {
        // A fork of this program (a death test, a child before exec) leaves it to its maker.
        if (made_.empty() || ::getpid() != maker_) return;
        std::error_code ec;
        std::filesystem::remove_all(made_, ec);
    }
    OwnFolders(const OwnFolders&) = delete;
    OwnFolders& operator=(const OwnFolders&) = delete;

private:
    std::string made_;
    pid_t maker_ = ::getpid();
};

const OwnFolders set;

}  // namespace kelvane::testing::ownfolders
