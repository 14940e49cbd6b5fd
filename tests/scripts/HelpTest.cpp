// Every program the build makes answers `--help` with its usage on standard output and does
// nothing else: no folder named "--help", no file in its working directory.
#include "tests/support/TempHome.h"

#include <gtest/gtest.h>

#include <fcntl.h>
#include <spawn.h>
#include <sys/wait.h>

#include <filesystem>
#include <string>
#include <vector>

extern char** environ;

namespace kelvane {
namespace {

namespace fs = std::filesystem;
using namespace kelvane::testing;

struct Answer {
    int status = -1;
    std::string out;
    std::string err;
};

Answer runIn(const fs::path& cwd, const fs::path& program, const std::string& argument, const fs::path& outputs) {
    Answer answer;
    const fs::path out = outputs / "out", err = outputs / "err";
    posix_spawn_file_actions_t actions;
    posix_spawn_file_actions_init(&actions);
    posix_spawn_file_actions_addopen(&actions, 0, "/dev/null", O_RDONLY, 0);
    posix_spawn_file_actions_addopen(&actions, 1, out.c_str(), O_WRONLY | O_CREAT | O_TRUNC, 0600);
    posix_spawn_file_actions_addopen(&actions, 2, err.c_str(), O_WRONLY | O_CREAT | O_TRUNC, 0600);
    posix_spawn_file_actions_addchdir_np(&actions, cwd.c_str());
    std::vector<char*> argv{const_cast<char*>(program.c_str()), const_cast<char*>(argument.c_str()), nullptr};
    pid_t pid = -1;
    if (posix_spawn(&pid, program.c_str(), &actions, nullptr, argv.data(), environ) == 0) {
        int status = 0;
        if (waitpid(pid, &status, 0) == pid) answer.status = WIFEXITED(status) ? WEXITSTATUS(status) : -1;
    }
    posix_spawn_file_actions_destroy(&actions);
    answer.out = readFile(out);
    answer.err = readFile(err);
    return answer;
}

TEST(Programs, EveryProgramAnswersHelpWithItsUsageAndDoesNothingElse) {
    struct Program {
        const char* name;
        const char* path;
    };
    const Program programs[] = {
        {"kelvane", KELVANE_PROGRAM_KELVANE},
        {"kelvane-drive", KELVANE_PROGRAM_DRIVE},
        {"kelvane-demo-samples", KELVANE_PROGRAM_DEMO_SAMPLES},
        {"kelvane-screens", KELVANE_PROGRAM_SCREENS},
        {"demo_screens", KELVANE_PROGRAM_DEMO_SCREENS},
        {"kelvane-names-check", KELVANE_PROGRAM_NAMES_CHECK},
        {"kelvane-hooks-check", KELVANE_PROGRAM_HOOKS_CHECK},
        {"fuzz_seeds", KELVANE_PROGRAM_FUZZ_SEEDS},
    };
    TempHome home;
    const fs::path outputs = makeTempFolder("kelvane-help-out");
    for (const Program& program : programs)
        for (const std::string asked : {"--help", "-h"}) {
            const fs::path cwd = makeTempFolder("kelvane-help-cwd");
            const Answer answer = runIn(cwd, program.path, asked, outputs);
            const std::string what = std::string(program.name) + " " + asked;
            EXPECT_EQ(answer.status, 0) << what << "\n" << answer.err;
            EXPECT_NE(answer.out.find("usage: " + std::string(program.name)), std::string::npos)
                << what << " printed:\n"
                << answer.out;
            EXPECT_TRUE(fs::is_empty(cwd)) << what << " left something in its working directory";
            fs::remove_all(cwd);
        }
    fs::remove_all(outputs);
}

}  // namespace
}  // namespace kelvane
