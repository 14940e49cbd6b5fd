// Every program the build makes answers its options as shell programs do: `--help` and
// `--version` on standard output with status 0, an unknown option or command on standard error
// with status 2, and nothing else: no folder named after the option, no file in its working
// directory, home or data folder.
#include "tests/support/TempHome.h"

#include <gtest/gtest.h>

#include <fcntl.h>
#include <spawn.h>
#include <sys/wait.h>

#include <filesystem>
#include <regex>
#include <string>
#include <vector>

// Runs every listed program once for each use, in fresh folders, and compares its status, its two
// output streams and what it left on disk with the kind of answer expected. The test sets HOME and
// KELVANE_HOME in its own environment, runIn() starts the program with that environment and
// collects an Answer, and the variables are set again right after. The order matters: the folders
// must exist before the start and may be removed only after they were found empty.
extern char** environ;

namespace kelvane {
namespace {

namespace fs = std::filesystem;
using namespace kelvane::testing;

struct Answer {
    // Neither 0 nor 2, so a program that could not be started or died from a signal fails
    // whichever answer was expected.
    int status = -1;
    std::string out;
    std::string err;
};

// `outputs` has to be a folder other than `cwd`: the two capture files would otherwise count as
// something the program left in its working directory.
Answer runIn(const fs::path& cwd, const fs::path& program, const std::vector<std::string>& arguments,
             const fs::path& outputs) {
    Answer answer;
    const fs::path out = outputs / "out", err = outputs / "err";
    posix_spawn_file_actions_t actions;
    posix_spawn_file_actions_init(&actions);
    posix_spawn_file_actions_addopen(&actions, 0, "/dev/null", O_RDONLY, 0);
    posix_spawn_file_actions_addopen(&actions, 1, out.c_str(), O_WRONLY | O_CREAT | O_TRUNC, 0600);
    posix_spawn_file_actions_addopen(&actions, 2, err.c_str(), O_WRONLY | O_CREAT | O_TRUNC, 0600);
    posix_spawn_file_actions_addchdir_np(&actions, cwd.c_str());
    // posix_spawn asks for pointers to non-const characters but does not write through them. They
    // point into `program` and `arguments`, which outlive the call.
    std::vector<char*> argv{const_cast<char*>(program.c_str())};
    for (const auto& argument : arguments) argv.push_back(const_cast<char*>(argument.c_str()));
    argv.push_back(nullptr);
    pid_t pid = -1;
    // Takes the path as it is, without a search in PATH, and hands over the current environment,
    // including the variables the caller has just set.
    if (posix_spawn(&pid, program.c_str(), &actions, nullptr, argv.data(), environ) == 0) {
        int status = 0;
        if (waitpid(pid, &status, 0) == pid) answer.status = WIFEXITED(status) ? WEXITSTATUS(status) : -1;
    }
    posix_spawn_file_actions_destroy(&actions);
    // Safe to read in full only now that the program has ended. Both files are truncated at each
    // start, so nothing of an earlier use remains.
    answer.out = readFile(out);
    answer.err = readFile(err);
    return answer;
}

TEST(Programs, EveryProgramAnswersItsOptionsAsShellProgramsDo) {
    struct Program {
        const char* name;
        const char* path;
        // A use with a command or an operand too many, which the program does not take.
        std::vector<std::string> unknownCommand;
    };
    const Program programs[] = {
        {"kelvane", KELVANE_PROGRAM_KELVANE, {"bogus"}},
        {"kelvane-drive", KELVANE_PROGRAM_DRIVE, {"mnt", "bogus"}},
        {"kelvane-demo-samples", KELVANE_PROGRAM_DEMO_SAMPLES, {"samples", "bogus"}},
        {"kelvane-screens", KELVANE_PROGRAM_SCREENS, {"screens", "bogus"}},
        {"demo_screens", KELVANE_PROGRAM_DEMO_SCREENS, {"screens", "bogus"}},
        {"kelvane-names-check", KELVANE_PROGRAM_NAMES_CHECK, {"bogus"}},
        {"kelvane-hooks-check", KELVANE_PROGRAM_HOOKS_CHECK, {"bogus"}},
        {"fuzz_seeds", KELVANE_PROGRAM_FUZZ_SEEDS, {"bogus"}},
    };
    enum class Expect { usage, version, refusal };
    TempHome home;
    const fs::path outputs = makeTempFolder("kelvane-help-out");
    // Whatever a program makes lands below HOME or KELVANE_HOME, each fresh for a use.
    for (const char* variable :
         {"XDG_CONFIG_HOME", "XDG_DATA_HOME", "XDG_CACHE_HOME", "XDG_STATE_HOME", "XDG_RUNTIME_DIR"})
        ::unsetenv(variable);
    // Copied into a string because the pointer getenv() returns may no longer be valid after
    // setenv() changes the variable.
    const std::string previousHome = std::getenv("HOME") ? std::getenv("HOME") : "";
    for (const Program& program : programs) {
        const std::string name = program.name;
        // Seven uses for every program; the main program gets fourteen more below, 21 in all.
        std::vector<std::pair<std::vector<std::string>, Expect>> uses = {
            {{"--help"}, Expect::usage},
            {{"-h"}, Expect::usage},
            {{"--version"}, Expect::version},
            {{"-V"}, Expect::version},
            {{"--bogus"}, Expect::refusal},
            {{"-x"}, Expect::refusal},
            {program.unknownCommand, Expect::refusal},
        };
        // Each of the main program's verbs, used in a way it does not take.
        if (name == "kelvane")
            for (std::vector<std::string> misuse : std::vector<std::vector<std::string>>{
                     {"status", "extra"},
                     {"keys", "extra"},
                     {"repair-json"},
                     {"repair-json", "{}", "extra"},
                     {"serve", "--bogus"},
                     {"serve", "--port"},
                     {"serve", "--port", "80"},
                     {"ask"},
                     {"ask", "--store"},
                     {"list-stores", "extra"},
                     {"list-types", "extra"},
                     {"analyze"},
                     {"analyze", "--bogus"},
                     {"analyze", "a.pdf", "b.pdf"},
                 })
                uses.emplace_back(misuse, Expect::refusal);
        for (const auto& [arguments, expected] : uses) {
            // New folders for each use, so a file found afterwards can only come from the
            // arguments named in the trace.
            const fs::path cwd = makeTempFolder("kelvane-help-cwd");
            const fs::path userHome = makeTempFolder("kelvane-help-home");
            const fs::path dataHome = makeTempFolder("kelvane-help-data");
            ::setenv("HOME", userHome.c_str(), 1);
            ::setenv("KELVANE_HOME", dataHome.c_str(), 1);
            const Answer answer = runIn(cwd, program.path, arguments, outputs);
            ::setenv("HOME", previousHome.c_str(), 1);
            ::setenv("KELVANE_HOME", home.path().c_str(), 1);
            // Rebuilds the command line for failure messages, for example "kelvane serve --port
            // 80".
            std::string what = name;
            for (const auto& argument : arguments) what += " " + argument;
            SCOPED_TRACE(what);
            switch (expected) {
                case Expect::usage:
                    EXPECT_EQ(answer.status, 0) << answer.err;
                    // The text must begin with the program's own name, which catches a usage text
                    // taken over from another program.
                    EXPECT_TRUE(answer.out.starts_with("usage: " + name)) << answer.out;
                    EXPECT_EQ(answer.err, "");
                    break;
                case Expect::version:
                    EXPECT_EQ(answer.status, 0) << answer.err;
                    // regex_match covers the entire output: "kelvane 1.2.3" and a line end pass,
                    // with or without a note in parentheses after the number, and a second line
                    // fails.
                    EXPECT_TRUE(
                        std::regex_match(answer.out, std::regex(name + " [0-9]+\\.[0-9]+\\.[0-9]+( \\(.+\\))?\n")))
                        << answer.out;
                    EXPECT_EQ(answer.err, "");
                    break;
                case Expect::refusal:
                    EXPECT_EQ(answer.status, 2);
                    // The complaint comes first and the usage text after it, both on standard
                    // error, so a script reading standard output gets nothing.
                    EXPECT_TRUE(answer.err.starts_with(name + ": ")) << answer.err;
                    EXPECT_NE(answer.err.find("usage: " + name), std::string::npos) << answer.err;
                    EXPECT_EQ(answer.out, "");
                    break;
            }
            // Checked for all three kinds of answer: asking for help or making a mistake must not
            // create a folder either.
            EXPECT_TRUE(fs::is_empty(cwd)) << "left something in its working directory";
            EXPECT_TRUE(fs::is_empty(userHome)) << "made something in the home folder";
            EXPECT_TRUE(fs::is_empty(dataHome)) << "made something in the data folder";
            fs::remove_all(cwd);
            fs::remove_all(userHome);
            fs::remove_all(dataHome);
        }
    }
    fs::remove_all(outputs);
}

}  // namespace
}  // namespace kelvane
