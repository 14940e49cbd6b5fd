// Where the program keeps its settings, keys and data when HOME is unset, empty or points at
// a folder it should not use: the program started as from `env -i`, its answer, and what lies
// on disk afterwards. Never a shared folder; a folder another account owns or others may
// write to is refused with one sentence before anything is read or written.
#include "tests/support/OtherAccount.h"
#include "tests/support/TempHome.h"

#include <gtest/gtest.h>

#include <fcntl.h>
#include <grp.h>
#include <pwd.h>
#include <sys/stat.h>
#include <sys/wait.h>
#include <unistd.h>

#include <chrono>
#include <csignal>
#include <cstdlib>
#include <functional>
#include <map>
#include <optional>
#include <regex>
#include <string>
#include <thread>
#include <vector>

namespace fs = std::filesystem;

namespace kelvane::testing {
namespace {

// `status` stays -1 when the fork fails, when a signal ends the child, or when it is killed at the
// deadline, so such a run can never match a case that expects 0 or 1.
struct BareRun {
    int status = -1;
    std::string out;
    std::string err;
};

// The program with only PATH and `variables` in its environment, as `env -i` starts it, in
// `folder`, as `account` when given (then the copy of the program that account may reach).
BareRun runBare(const std::vector<std::string>& arguments, const std::map<std::string, std::string>& variables,
                const fs::path& folder, std::optional<const passwd*> account = std::nullopt,
                const ProgramCopy* copy = nullptr) {
    // The list starts from nothing instead of the test's own environment, so a HOME or XDG
    // variable set for the test run cannot reach the program and change the folder it picks.
    std::vector<std::string> lines{"PATH=/usr/bin:/bin"};
    for (const auto& [name, value] : variables) lines.push_back(name + "=" + value);
    if (copy && !copy->libraryPath.empty()) lines.push_back("LD_LIBRARY_PATH=" + copy->libraryPath);
    // `envp` and `argv` hold pointers into the strings of `lines` and `args`. Both lists must be
    // complete before the pointers are taken, because a later push_back could move the strings.
    std::vector<char*> envp;
    for (auto& line : lines) envp.push_back(line.data());
    envp.push_back(nullptr);
    std::string program = copy ? copy->program.string() : std::string(KELVANE_PROGRAM);
    std::vector<std::string> args = arguments;
    std::vector<char*> argv{program.data()};
    for (auto& a : args) argv.push_back(a.data());
    argv.push_back(nullptr);
    const fs::path out = folder / "bare-out.txt", err = folder / "bare-err.txt";
    const pid_t pid = ::fork();
    if (pid == 0) {
        // The answer files are opened before the account changes, and the descriptors stay usable
        // afterwards. O_TRUNC clears what the previous case left under the same names.
        const int o = ::open(out.c_str(), O_WRONLY | O_CREAT | O_TRUNC, 0644);
        const int e = ::open(err.c_str(), O_WRONLY | O_CREAT | O_TRUNC, 0644);
        // The chdir makes a relative value land in `folder`: "moved" would become `folder`/moved,
        // where a check can look for it. Setup failures exit with 126 and a failed exec with 127,
        // apart from the 0 and 1 the cases expect. `_exit` keeps the child from running the test
        // process's exit handlers or flushing its copied buffers.
        if (o < 0 || e < 0 || ::dup2(o, 1) < 0 || ::dup2(e, 2) < 0 || ::chdir(folder.c_str()) != 0) ::_exit(126);
        // Groups go first and the user last: once setuid has given up root, the process may no
        // longer change its groups.
        if (account &&
            (::setgroups(0, nullptr) != 0 || ::setgid((*account)->pw_gid) != 0 || ::setuid((*account)->pw_uid) != 0))
            ::_exit(126);
        ::execve(program.c_str(), argv.data(), envp.data());
        ::_exit(127);
    }
    BareRun run;
    int status = 0;
    // A start that took the folder would open its window and stay: it ends here after 60 s.
    const auto deadline = std::chrono::steady_clock::now() + std::chrono::seconds(60);
    pid_t ended = 0;
    // With WNOHANG, waitpid gives 0 while the child runs, its pid once it has ended and -1 on an
    // error, so either of the last two leaves the loop. The test on `pid` matters after a failed
    // fork, since waitpid(-1) would wait for any child.
    while (pid > 0 && (ended = ::waitpid(pid, &status, WNOHANG)) == 0 && std::chrono::steady_clock::now() < deadline)
        std::this_thread::sleep_for(std::chrono::milliseconds(20));
    if (pid > 0 && ended == 0) {
        ::kill(pid, SIGKILL);
        ::waitpid(pid, &status, 0);
    } else if (ended == pid && WIFEXITED(status)) {
        run.status = WEXITSTATUS(status);
    }
    // Read only once the child is gone, so the text is complete even for a run that was killed.
    run.out = readFile(out);
    run.err = readFile(err);
    return run;
}

// Folders that would appear if a run took /tmp as its home.
const std::vector<fs::path> sharedPlaces = {"/tmp/.config", "/tmp/.local", "/tmp/.cache"};

// The answers keep the order of `sharedPlaces`, so two calls can be compared whole and entry i
// tells whether place i was there. A place that cannot be examined counts as absent instead of
// throwing.
std::vector<bool> sharedPlacesPresent() {
    std::vector<bool> present;
    std::error_code error;
    for (const auto& place : sharedPlaces) present.push_back(fs::exists(place, error));
    return present;
}

// Permission bits only, without the file type. `st` starts zeroed, so a missing path reads as 0.
mode_t modeOf(const fs::path& p) {
    struct stat st {};
    ::stat(p.c_str(), &st);
    return st.st_mode & 0777;
}

// The model name serves as a marker: it can show up in an answer only if the planted file was
// read. The same text is compared at the end to show that the file was not rewritten.
const std::string planted = R"({"llmProvider":"lmstudio","lmstudioModel":"planted-model"})";

// The cases run in table order and share three homes under `base`. Several rely on a folder an
// earlier case made, so moving or removing one can change what the later ones test.
TEST(HomeFolderProgram, SettingsKeysAndDataOnlyInTheAccountsOwnFolders) {
    if (::geteuid() != 0) GTEST_SKIP() << "running the program as another account needs root";
    const passwd* nobody = ::getpwnam("nobody");
    ASSERT_NE(nobody, nullptr);
    // The other account's runs write their answers here, and run a copy of the program from here:
    // the checkout may lie below a folder only its owner enters.
    std::string why;
    const auto reachable = makeFolderOthersCanEnter("kelvane-home-program", why);
    if (!reachable) GTEST_SKIP() << why;
    const fs::path base = *reachable;
    fs::create_directories(base / "bin");
    ::chmod((base / "bin").c_str(), 0755);
    const auto copy = copyProgramForOthers(KELVANE_PROGRAM, base / "bin", why);
    ASSERT_TRUE(copy) << why;
    const fs::path answers = base / "answers";
    fs::create_directories(answers);
    ::chmod(answers.c_str(), 0777);
    const auto before = sharedPlacesPresent();
    // The mode is set by a separate chmod because the umask cuts what create_directories grants:
    // under 022, a folder meant to be 0777 would be 0755 and no longer writable by others. Only
    // the last folder of the path gets `mode`.
    const auto folder = [&](const fs::path& made, mode_t mode) {
        fs::create_directories(made);
        ::chmod(made.c_str(), mode);
        return made;
    };
    const auto plantSettings = [&](const fs::path& settings) {
        writeFile(settings / "com.oskadel.kelvane.json", planted);
        ::chmod((settings / "com.oskadel.kelvane.json").c_str(), 0666);
    };

    struct Case {
        std::string name;
        // Prepares the disk and returns the variables for the run. It is called just before its
        // own start, not when the table is built, so each case finds what the earlier ones left.
        std::function<std::map<std::string, std::string>()> setUp;
        bool asNobody = false;
        std::vector<std::string> arguments;
        int status = 0;
        // The whole of standard error, as a regular expression (empty: nothing).
        std::string err;
        // Checked afterwards, on what the run left on disk and printed.
        std::function<void(const BareRun&)> after{};
    };
    // nobody's home in the user database does not exist and cannot be made.
    const std::string noHome = "Kelvane cannot make the folder “/nonexistent”: Permission denied\\.\n";
    const fs::path own = base / "own";
    const fs::path sharedHome = base / "shared";
    const fs::path plantedHome = base / "planted";
    // The inner lambda copies `settings`, because callers pass a temporary path that is gone by
    // the time the check runs.
    const auto noKeysIn = [](const fs::path& settings) {
        return [settings](const BareRun&) { EXPECT_FALSE(fs::exists(settings / "secrets.json")); };
    };
    const auto notPlanted = [](const BareRun& run) { EXPECT_EQ(run.out.find("planted-model"), std::string::npos); };
    const std::vector<Case> cases = {
        {"status, HOME unset", [] { return std::map<std::string, std::string>{}; }, true, {"status"}, 1, noHome},
        {"status, HOME empty",
         [] {
             return std::map<std::string, std::string>{{"HOME", ""}};
         },
         true,
         {"status"},
         1,
         noHome},
        {"keys, HOME unset", [] { return std::map<std::string, std::string>{}; }, true, {"keys"}, 1, noHome},
        {"keys, HOME relative",
         [] {
             // Taken as it stands, this would mean a folder below the working directory. The
             // expected sentence names the home from the user database instead, just as for an
             // unset or empty HOME.
             return std::map<std::string, std::string>{{"HOME", "somewhere"}};
         },
         true,
         {"keys"},
         1,
         noHome},
        {"status, HOME everyone may write to, settings planted",
         [&] {
             // The run and the folder belong to the same account here, so the write permission is
             // the only ground for refusal.
             folder(sharedHome, 0777);
             plantSettings(folder(sharedHome / ".config/kelvane", 0777));
             return std::map<std::string, std::string>{{"HOME", sharedHome.string()}};
         },
         false,
         {"status"},
         1,
         "Kelvane does not use the folder “" + sharedHome.string() + "” because other accounts can write to it\\.\n",
         notPlanted},
        {"keys, HOME everyone may write to",
         [&] {
             return std::map<std::string, std::string>{{"HOME", sharedHome.string()}};
         },
         false,
         {"keys"},
         1,
         "Kelvane does not use the folder “" + sharedHome.string() + "” because other accounts can write to it\\.\n",
         noKeysIn(sharedHome / ".config/kelvane")},
        {"the window's start, HOME everyone may write to",
         [&] {
             // Without arguments the program opens its window, and the offscreen platform needs no
             // display server for that. If the folder were accepted, the start would stay until
             // the deadline and report -1 instead of 1.
             return std::map<std::string, std::string>{
                 {"HOME", sharedHome.string()}, {"DISPLAY", ":98"}, {"QT_QPA_PLATFORM", "offscreen"}};
         },
         false,
         {},
         1,
         "Kelvane does not use the folder “" + sharedHome.string() + "” because other accounts can write to it\\.\n"},
        {"status, settings folder another account made, 0777",
         [&] {
             // The home itself is private to the running account, so the refusal must come from
             // the settings folder inside it. That folder is both foreign and writable by
             // everyone, and the expected sentence shows that the owner is what gets reported.
             folder(plantedHome, 0700);
             const fs::path settings = folder(plantedHome / ".config/kelvane", 0777);
             plantSettings(settings);
             EXPECT_EQ(::chown(settings.c_str(), nobody->pw_uid, nobody->pw_gid), 0);
             return std::map<std::string, std::string>{{"HOME", plantedHome.string()}};
         },
         false,
         {"status"},
         1,
         "Kelvane does not use the folder “" + (plantedHome / ".config/kelvane").string() +
             "” because another account owns it\\.\n",
         notPlanted},
        {"keys, settings folder another account made",
         [&] {
             return std::map<std::string, std::string>{{"HOME", plantedHome.string()}};
         },
         false,
         {"keys"},
         1,
         "Kelvane does not use the folder “" + (plantedHome / ".config/kelvane").string() +
             "” because another account owns it\\.\n",
         noKeysIn(plantedHome / ".config/kelvane")},
        {"KELVANE_HOME relative",
         [] {
             return std::map<std::string, std::string>{{"KELVANE_HOME", "moved"}};
         },
         false,
         {"status"},
         1,
         "Kelvane does not use KELVANE_HOME “moved” because it is not an absolute path\\.\n",
         [&](const BareRun&) { EXPECT_FALSE(fs::exists(answers / "moved")); }},
        {"status, HOME of the account's own, XDG_CONFIG_HOME relative",
         [&] {
             // Only the home is made here; `.config` and `.local` are left to the program, so the
             // modes checked afterwards are the ones it chose. The relative XDG_CONFIG_HOME must
             // be passed over in favour of `.config` in the home.
             folder(own, 0700);
             return std::map<std::string, std::string>{{"HOME", own.string()}, {"XDG_CONFIG_HOME", "config"}};
         },
         false,
         {"status"},
         0,
         "",
         [&](const BareRun& run) {
             EXPECT_NE(run.out.find("settings:      " + (own / ".config/kelvane").string() + "\n"), std::string::npos)
                 << run.out;
             EXPECT_EQ(modeOf(own / ".config"), 0700u);
             EXPECT_EQ(modeOf(own / ".local/share/kelvane"), 0700u);
             EXPECT_FALSE(fs::exists(answers / "config"));
         }},
        {"keys, HOME of the account's own",
         [&] {
             // Uses the home made by the case before.
             return std::map<std::string, std::string>{{"HOME", own.string()}};
         },
         false,
         {"keys"},
         0,
         "",
         [&](const BareRun& run) {
             EXPECT_TRUE(std::regex_search(run.out, std::regex("API key: +\\S+\nAdmin key: +\\S+\n"))) << run.out;
             EXPECT_TRUE(fs::exists(own / ".config/kelvane/secrets.json"));
             // A missing file would also pass this mask, as `modeOf` gives 0 for it, so the
             // existence check above is needed too.
             EXPECT_EQ(modeOf(own / ".config/kelvane/secrets.json") & 0077, 0u);
         }},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        const auto variables = c.setUp();
        // Only the runs as nobody use the copied program; the others start the built one directly.
        const BareRun run = c.asNobody ? runBare(c.arguments, variables, answers, nobody, &*copy)
                                       : runBare(c.arguments, variables, answers);
        EXPECT_EQ(run.status, c.status) << run.err;
        if (c.err.empty())
            EXPECT_EQ(run.err, "");
        else
            EXPECT_TRUE(std::regex_match(run.err, std::regex(c.err))) << run.err;
        // A refused start explains itself on standard error alone.
        if (c.status != 0) {
            EXPECT_EQ(run.out, "");
        }
        // Cases without a check leave `after` empty, and calling an empty std::function throws.
        if (c.after) c.after(run);
        // Nothing was made in the folder everyone shares.
        EXPECT_EQ(sharedPlacesPresent(), before);
    }
    EXPECT_EQ(readFile(sharedHome / ".config/kelvane/com.oskadel.kelvane.json"), planted);
    // What an unmended program left in the shared folder goes again.
    std::error_code ignored;
    // Only places that were absent at the start are removed, so a folder that already stood in
    // /tmp is kept.
    for (std::size_t i = 0; i < sharedPlaces.size(); ++i)
        if (!before[i]) fs::remove_all(sharedPlaces[i], ignored);
    fs::remove_all(base, ignored);
}

}  // namespace
}  // namespace kelvane::testing
