// `make demo` as CI runs it: no terminal, its own folders only. The script runs with every
// folder a program could write to (home, XDG folders, temporary folder, working directory)
// pointed at empty folders of the test, which must stay empty.
#include "tests/Kelvane/models/FakeChatServer.h"
#include "tests/support/LoopbackSocket.h"
#include "tests/support/TempHome.h"

#include <gtest/gtest.h>
#include <nlohmann/json.hpp>

#include <dirent.h>
#include <fcntl.h>
#include <pty.h>
#include <spawn.h>
#include <sys/file.h>
#include <sys/stat.h>
#include <sys/wait.h>
#include <unistd.h>

#include <cerrno>
#include <csignal>
#include <fstream>
#include <functional>
#include <map>
#include <regex>
#include <set>
#include <sstream>
#include <thread>

// Starts the demo script as a child process, in folders and an environment built for the test, and
// judges it by exit status, captured output, the files it left and the processes still alive.
// environmentWith() builds the variables, demo() runs the script with its output going to files,
// and demoOnTerminal() runs it on a pseudo-terminal and types Ctrl-C. The tests cut sections out
// of that output with linesBetween(). The fixture's paths below one temporary folder are their
// shared state: a test fills a home before the run that has to find it, and looks at folders and
// processes afterwards.
extern char** environ;

namespace kelvane {
namespace {

namespace fs = std::filesystem;
using namespace kelvane::testing;

struct DemoRun {
    // Stays -1 when the script could not be started or was ended by a signal, so it cannot be
    // mistaken for one of the script's own statuses.
    int exitStatus = -1;
    std::string out;
    std::string err;
};

//! Everything in `folder`, relative, with file contents, for "untouched" checks.
std::map<std::string, std::string> snapshot(const fs::path& folder) {
    std::map<std::string, std::string> entries;
    for (const auto& entry : fs::recursive_directory_iterator(folder)) {
        const std::string name = fs::relative(entry.path(), folder).string();
        // Whatever is not a regular file gets a fixed marker in place of contents, so two
        // snapshots differ when a file is added, removed, rewritten or replaced by a folder.
        entries[name] = entry.is_regular_file() ? readFile(entry.path()) : "<folder>";
    }
    return entries;
}

// Gives names without contents and in no fixed order, which is enough here because callers compare
// the result with an empty list.
std::vector<std::string> entriesOf(const fs::path& folder) {
    std::vector<std::string> names;
    for (const auto& entry : fs::recursive_directory_iterator(folder))
        names.push_back(fs::relative(entry.path(), folder).string());
    return names;
}

//! Our processes whose environment names `home` as their data folder.
std::vector<pid_t> processesOf(const fs::path& home) {
    // Compared with a whole variable, not a prefix: a home ending in "demo-home" does not match a
    // process whose home ends in "demo-home2".
    const std::string wanted = "KELVANE_HOME=" + home.string();
    std::vector<pid_t> found;
    DIR* proc = ::opendir("/proc");
    // Without a readable /proc the result is empty, the same as when no process matches.
    if (!proc) return found;
    while (dirent* entry = ::readdir(proc)) {
        const std::string name = entry->d_name;
        // Only names made of digits are processes. The check also keeps std::stol below from
        // meeting text it would throw on.
        if (name.find_first_not_of("0123456789") != std::string::npos) continue;
        std::ifstream in("/proc/" + name + "/environ", std::ios::binary);
        std::string variable;
        // The kernel separates the variables with NUL bytes, not line ends. A process that has
        // ended meanwhile, or whose environment may not be read, yields no variable and is passed
        // over.
        while (std::getline(in, variable, '\0'))
            if (variable == wanted) {
                found.push_back(static_cast<pid_t>(std::stol(name)));
                break;
            }
    }
    ::closedir(proc);
    return found;
}

//! Fails for each process the demo left behind, and ends it so it outlives no test.
void expectNoProcessLeft(const fs::path& home) {
    const auto left = processesOf(home);
    // EXPECT and not ASSERT: a failed ASSERT would return here and leave the processes running,
    // while this one reports them and goes on to the kill.
    EXPECT_EQ(left, std::vector<pid_t>{});
    for (pid_t pid : left) ::kill(pid, SIGKILL);
}

// Gives each test its own set of folders and the two ways to run the script. Members are
// initialised in the order they are declared, so `temp` has to stay before `root`, and `root`
// before the paths built from it.
class DemoTest : public ::testing::Test {
protected:
    TempHome temp;
    fs::path root = temp.path() / "t";
    // Where nothing may be written.
    fs::path user = root / "user";
    fs::path config = root / "xdg-config";
    fs::path data = root / "xdg-data";
    fs::path cache = root / "xdg-cache";
    fs::path runtime = root / "xdg-runtime";
    fs::path tmp = root / "tmp";
    fs::path cwd = root / "cwd";

    void SetUp() override {
        for (const auto& folder : {user, config, data, cache, runtime, tmp, cwd}) fs::create_directories(folder);
        // The XDG rules want the runtime folder open to its owner alone, and programs may refuse
        // one with wider permissions.
        fs::permissions(runtime, fs::perms::owner_all);
    }

    // Leaves out `cwd`, because a run without KELVANE_DEMO_HOME makes its .demo/ there. Tests that
    // care about the working directory check it themselves.
    void expectOutsideUntouched() {
        for (const auto& folder : {user, config, data, cache, runtime, tmp})
            EXPECT_EQ(entriesOf(folder), std::vector<std::string>{}) << folder;
    }

    //! The demo's environment: ours without the variables it reads, every folder pointed at
    //! the test's, and `variables` on top.
    std::vector<std::string> environmentWith(const std::map<std::string, std::string>& variables) {
        std::map<std::string, std::string> environment;
        // The array has no length; a null pointer ends it.
        for (char** e = environ; *e; ++e) {
            std::string entry = *e;
            auto equals = entry.find('=');
            // Splits at the first equals sign, so "A=b=c" becomes the name "A" with the value
            // "b=c". An entry without one is dropped.
            if (equals != std::string::npos) environment[entry.substr(0, equals)] = entry.substr(equals + 1);
        }
        // Settings of the person or CI job running the tests would otherwise choose the demo's
        // model or home, and the display and D-Bus variables would connect it to a real desktop
        // session.
        for (const char* name :
             {"KELVANE_HOME", "KELVANE_DEMO_HOME", "KELVANE_DEMO_OPENAI_URL", "KELVANE_DEMO_OPENAI_MODEL",
              "KELVANE_DEMO_GGUF", "DBUS_SESSION_BUS_ADDRESS", "DISPLAY", "WAYLAND_DISPLAY", "HF_ENDPOINT"})
            environment.erase(name);
        environment["HOME"] = user.string();
        environment["XDG_CONFIG_HOME"] = config.string();
        environment["XDG_DATA_HOME"] = data.string();
        environment["XDG_CACHE_HOME"] = cache.string();
        environment["XDG_RUNTIME_DIR"] = runtime.string();
        environment["TMPDIR"] = tmp.string();
        // A port of our own, so demos running side by side do not meet.
        auto socket = openLoopbackSocket(0);
        ::close(socket.fd);
        // The socket is closed before this, as the demo has to bind the port itself.
        environment["KELVANE_DEMO_PORT"] = std::to_string(socket.port);
        // Comes last so that a test can replace any value set above, even the port, or bring back
        // KELVANE_HOME, which was erased.
        for (const auto& [name, value] : variables) environment[name] = value;
        std::vector<std::string> entries;
        for (const auto& [name, value] : environment) entries.push_back(name + "=" + value);
        return entries;
    }

    //! Runs the demo without a terminal.
    DemoRun demo(const std::map<std::string, std::string>& variables) {
        // The pointers in `envp` and `argv` point into the strings of `entries` and `args`. Both
        // vectors must stay alive and unchanged until the child has started, or it would get
        // dangling pointers.
        std::vector<std::string> entries = environmentWith(variables);
        std::vector<char*> envp;
        for (auto& entry : entries) envp.push_back(entry.data());
        envp.push_back(nullptr);
        std::vector<std::string> args = {"bash", KELVANE_DEMO_SCRIPT, KELVANE_BUILD_DIR};
        std::vector<char*> argv;
        for (auto& arg : args) argv.push_back(arg.data());
        argv.push_back(nullptr);

        // Kept beside `root` and not in it, so the captured output does not show up in the folders
        // that must stay empty.
        const fs::path outFile = temp.path() / "out.txt", errFile = temp.path() / "err.txt";
        posix_spawn_file_actions_t actions;
        posix_spawn_file_actions_init(&actions);
        // With /dev/null as input and plain files as output, none of the three standard streams is
        // a terminal, which is how the script is told apart from a run by hand.
        posix_spawn_file_actions_addopen(&actions, 0, "/dev/null", O_RDONLY, 0);
        // Files need no reader while the script runs. With pipes, waiting first and reading later
        // could block for good once a pipe is full.
        posix_spawn_file_actions_addopen(&actions, 1, outFile.c_str(), O_WRONLY | O_CREAT | O_TRUNC, 0600);
        posix_spawn_file_actions_addopen(&actions, 2, errFile.c_str(), O_WRONLY | O_CREAT | O_TRUNC, 0600);
        posix_spawn_file_actions_addchdir_np(&actions, cwd.c_str());
        pid_t pid = -1;
        DemoRun run;
        // The script's own exit status is passed on. If bash cannot be started, `exitStatus` keeps
        // its -1 and the output comes back empty.
        if (posix_spawnp(&pid, "bash", &actions, nullptr, argv.data(), envp.data()) == 0) {
            int status = 0;
            if (waitpid(pid, &status, 0) == pid) run.exitStatus = WIFEXITED(status) ? WEXITSTATUS(status) : -1;
        }
        posix_spawn_file_actions_destroy(&actions);
        // Read only after waitpid() has returned, when the script has written all it had to say.
        run.out = readFile(outFile);
        run.err = readFile(errFile);
        return run;
    }

    //! Runs the demo on a terminal of its own and types Ctrl-C once it serves; `out` holds
    //! everything it showed (standard error too), without carriage returns.
    DemoRun demoOnTerminal(const std::map<std::string, std::string>& variables) {
        // Everything the child needs is built before the fork, so that between fork and exec it
        // has only a few system calls left to make.
        std::vector<std::string> entries = environmentWith(variables);
        std::vector<char*> envp;
        for (auto& entry : entries) envp.push_back(entry.data());
        envp.push_back(nullptr);
        std::vector<std::string> args = {"bash", KELVANE_DEMO_SCRIPT, KELVANE_BUILD_DIR};
        std::vector<char*> argv;
        for (auto& arg : args) argv.push_back(arg.data());
        argv.push_back(nullptr);

        DemoRun run;
        int terminal = -1;
        // The child gets the new terminal as its controlling terminal and as all three standard
        // streams; the parent holds the other end in `terminal`. This is why standard output and
        // error arrive mixed in `out`.
        pid_t pid = ::forkpty(&terminal, nullptr, nullptr, nullptr);
        if (pid < 0) return run;
        if (pid == 0) {
            // Started in the background of a shell without job control, Ctrl-C comes ignored, and a
            // script cannot trap a signal ignored at its start: the demo would serve for good.
            ::signal(SIGINT, SIG_DFL);
            ::signal(SIGQUIT, SIG_DFL);
            // If the folder cannot be entered or bash cannot be started, the child leaves through
            // _exit with 127, the status shells use for a command not found, and does not run on
            // as a second copy of the tests.
            if (::chdir(cwd.c_str()) == 0) ::execvpe("bash", argv.data(), envp.data());
            ::_exit(127);
        }
        bool typed = false;
        char buffer[4096];
        // The output is read to its end before waitpid(): a script whose terminal is full would
        // block on writing, and the parent would wait for it forever.
        for (;;) {
            ssize_t n = ::read(terminal, buffer, sizeof buffer);
            if (n < 0 && errno == EINTR) continue;
            if (n <= 0) break;  // EIO once the demo and everything on its terminal ended
            // The terminal turns each "\n" into "\r\n". Dropping the carriage returns lets the
            // tests compare with plain line ends.
            for (ssize_t i = 0; i < n; ++i)
                if (buffer[i] != '\r') run.out += buffer[i];
            // The whole line first: a Ctrl-C typed before its line end comes is echoed before it.
            if (!typed && run.out.find("Serving until Ctrl-C.\n") != std::string::npos) {
                // Byte 3 is what a keyboard sends for Ctrl-C, and the terminal itself turns it
                // into SIGINT for its foreground processes. `typed` becomes true only when the
                // byte was written, so it is sent once, and a failed write is tried again after
                // the next read.
                typed = ::write(terminal, "\x03", 1) == 1;
            }
        }
        ::close(terminal);
        int status = 0;
        if (waitpid(pid, &status, 0) == pid) run.exitStatus = WIFEXITED(status) ? WEXITSTATUS(status) : -1;
        return run;
    }
};

//! The lines of `text` between the line holding `from` and the next line holding `to`.
std::vector<std::string> linesBetween(const std::string& text, const std::string& from, const std::string& to) {
    std::vector<std::string> lines;
    std::istringstream in(text);
    std::string line;
    bool inside = false;
    while (std::getline(in, line)) {
        // The order of the three tests keeps both marker lines out of the result: `to` is looked
        // for before the line is added, `from` after. A line holding `to` before the section
        // starts is ignored, and a `to` that does not come means everything up to the end. Without
        // `from` the result is empty.
        if (inside && line.find(to) != std::string::npos) break;
        if (inside) lines.push_back(line);
        if (line.find(from) != std::string::npos) inside = true;
    }
    return lines;
}

// The names under which the demo lists its documents. The three with an extension must equal the
// file names that DemoSamples.cpp writes, and the fourth must equal the subject of its e-mail.
const std::vector<std::string> sampleNames = {"Tenancy agreement.pdf", "Plumber report.png",
                                              // An e-mail is named after its subject.
                                              "Water damage in Flat 4B - written notice", "Rent reduction letter.docx"};

TEST_F(DemoTest, OfflineRunImportsSearchesAndStops) {
    // A .demo/ an earlier run left: this run starts afresh in its place.
    const fs::path home = cwd / ".demo";
    // The marker file is what lets the script take over a folder that already has contents;
    // without it the run would be refused. The second file shows whether the old contents were
    // cleared.
    writeFile(home / ".kelvane-demo", "earlier run");
    writeFile(home / "stale.txt", "from the earlier run");

    const DemoRun run = demo({});
    ASSERT_EQ(run.exitStatus, 0) << run.out << run.err;
    EXPECT_FALSE(fs::exists(home / "stale.txt"));
    EXPECT_TRUE(fs::exists(home / ".kelvane-demo"));

    // Each sample is in the store with at least one section, the scan by its OCR text.
    const auto listed = linesBetween(run.out, "GET /admin/documents", "From the activity log");
    for (const auto& name : sampleNames) {
        std::smatch match;
        bool found = false;
        // Dots in the name are escaped, so "Plumber report.png" is searched as "Plumber
        // report\.png" and a dot cannot stand for another character. The pattern ends at
        // "section", which accepts "1 section" as well as "3 sections".
        for (const auto& line : listed)
            if (std::regex_search(line, match,
                                  std::regex("^    " + std::regex_replace(name, std::regex(R"([.])"), R"(\.)") +
                                             "  ([0-9]+) section"))) {
                found = true;
                EXPECT_GE(std::stoi(match[1]), 1) << line;
            }
        EXPECT_TRUE(found) << name << "\n" << run.out;
    }
    EXPECT_NE(run.out.find("Indexed for keyword search only; the embedding model is not available: "),
              std::string::npos)
        << run.out;

    std::set<std::string> hitFiles;
    bool scanRead = false;
    for (const auto& line : linesBetween(run.out, "GET /admin/search", "kelvane list-stores")) {
        std::smatch match;
        // Takes a hit apart at its first colon, into file name and excerpt. Lines whose text
        // starts with a parenthesis are not hits and are skipped.
        if (!std::regex_search(line, match, std::regex("^    ([^(][^:]*): (.*)$"))) continue;
        hitFiles.insert(match[1]);
        if (match[1] == "Plumber report.png")
            scanRead = match[2].str().starts_with("Text recognized in the image (OCR):") &&
                       match[2].str().find("Plumbing") != std::string::npos;
    }
    // The names are held in a set, so several hits in one document count once: the search must
    // reach two different documents.
    EXPECT_GE(hitFiles.size(), 2u) << run.out;
    EXPECT_TRUE(scanRead) << run.out;
    EXPECT_NE(run.out.find("keywordOnly"), std::string::npos);
    EXPECT_EQ(linesBetween(run.out, "through its socket", "SIGTERM"), std::vector<std::string>{"    My First Project"});

    // The second start serves the shared store on the question page.
    const auto settings = nlohmann::json::parse(readFile(home / "config" / "kelvane" / "com.oskadel.kelvane.json"));
    EXPECT_EQ(settings.value("apiServerWebEnabled", false), true);
    EXPECT_NE(run.out.find("My First Project is shared there: http://127.0.0.1:"), std::string::npos) << run.out;
    // No model was given to this run, so no provider may be written into the settings either.
    EXPECT_FALSE(settings.contains("llmProvider"));

    EXPECT_NE(run.out.find("No question is asked, as no model is set up: give KELVANE_DEMO_OPENAI_URL and "
                           "KELVANE_DEMO_OPENAI_MODEL"),
              std::string::npos);
    EXPECT_NE(run.out.find("KELVANE_DEMO_GGUF"), std::string::npos);
    const auto health = linesBetween(run.out, "GET /health:", "Server stopped.");
    // Has to stop the test when there is no line, as front() on an empty vector is undefined.
    ASSERT_FALSE(health.empty()) << run.out;
    EXPECT_NE(health.front().find("\"status\":\"ok\""), std::string::npos) << health.front();
    EXPECT_TRUE(run.out.ends_with("\nServer stopped.\n")) << run.out;

    expectNoProcessLeft(home);
    expectOutsideUntouched();
    std::vector<std::string> inCwd;
    // Looks at the top level only: the demo may fill .demo/ as it likes, but may put nothing next
    // to it.
    for (const auto& entry : fs::directory_iterator(cwd)) inCwd.push_back(entry.path().filename().string());
    EXPECT_EQ(inCwd, std::vector<std::string>{".demo"});
}

TEST_F(DemoTest, ModelServerAnswersWithNumberedSources) {
    FakeChatServer model;
    const std::string answer = "The landlord must start the repair within 14 days of the notice [1][2].";
    // The reply is set before the run because the script asks its question while demo() is still
    // waiting for it.
    model.setReply(FakeChatServer::json(
        200,
        nlohmann::json(
            {{"model", "stub-model"},
             {"choices", {{{"message", {{"role", "assistant"}, {"content", answer}}}, {"finish_reason", "stop"}}}}})
            .dump()));
    // Not created here, so the demo has to make it. It lies beside the folders that must stay
    // empty, which keeps the checks on them meaningful.
    const fs::path home = root / "demo-home";

    const DemoRun run = demo({{"KELVANE_DEMO_HOME", home.string()},
                              {"KELVANE_DEMO_OPENAI_URL", model.base()},
                              {"KELVANE_DEMO_OPENAI_MODEL", "stub-model"}});
    ASSERT_EQ(run.exitStatus, 0) << run.out << run.err;

    // Exactly one indented line and one blank line may stand between the two headings, so an
    // answer that was cut, wrapped or repeated fails.
    EXPECT_EQ(linesBetween(run.out, "Answer:", "Sources:"), (std::vector<std::string>{"    " + answer, ""}));
    const auto sources = linesBetween(run.out, "Sources:", "GET /health");
    ASSERT_GE(sources.size(), 2u) << run.out;
    std::set<std::string> named;
    // Reads up to the first blank line. The numbers must run from 1 without a gap: index 0 has to
    // start with "[1]", index 1 with "[2]".
    for (std::size_t i = 0; i < sources.size() && !sources[i].empty(); ++i) {
        const std::string number = "    [" + std::to_string(i + 1) + "] ";
        ASSERT_TRUE(sources[i].starts_with(number)) << sources[i];
        for (const auto& name : sampleNames)
            if (sources[i].find(name) != std::string::npos) named.insert(name);
    }
    EXPECT_GE(named.size(), 2u) << run.out;

    // The question went to the given server and model, with the samples' text as context.
    bool asked = false;
    for (const auto& request : model.requests()) {
        // With `false` as third argument a body that is not JSON gives a discarded value and no
        // exception. The test for an object must come before value(), which throws on other types.
        auto body = nlohmann::json::parse(request.body, nullptr, false);
        if (!body.is_object() || body.value("model", "") != "stub-model") continue;
        // Both texts have to be in the same request. "clause 7" in small letters stands in the
        // e-mail and the letter, while the agreement writes "Clause 7", so one of those two must
        // have been sent.
        asked = asked || (request.body.find("Flat 4B") != std::string::npos &&
                          request.body.find("clause 7") != std::string::npos);
    }
    EXPECT_TRUE(asked);
    EXPECT_TRUE(run.out.ends_with("\nServer stopped.\n")) << run.out;
    expectNoProcessLeft(home);
    expectOutsideUntouched();
    EXPECT_EQ(entriesOf(cwd), std::vector<std::string>{});
}

TEST_F(DemoTest, APortTakenBetweenTheLookAndTheStartIsPassedOver) {
    // Bound but not listening: the script's look finds it free, the server cannot have it, as
    // when another program takes the port in between.
    auto taken = openLoopbackSocket(0);
    const fs::path home = root / "demo-home";

    // Replaces the free port environmentWith() picked. The socket is closed only after the run,
    // since closing it earlier would free the port for the server.
    const DemoRun run = demo({{"KELVANE_DEMO_HOME", home.string()}, {"KELVANE_DEMO_PORT", std::to_string(taken.port)}});
    ::close(taken.fd);
    EXPECT_EQ(run.exitStatus, 0) << run.out << run.err;
    // The slash closes the number: for port 4000, an address with port 40001 does not count as a
    // match.
    EXPECT_EQ(run.out.find("127.0.0.1:" + std::to_string(taken.port) + "/"), std::string::npos) << run.out;
    EXPECT_NE(run.out.find("kelvane serve is answering on http://127.0.0.1:"), std::string::npos) << run.out;
    expectNoProcessLeft(home);
}

TEST_F(DemoTest, OnATerminalItServesUntilCtrlC) {
    const fs::path home = root / "demo-home";

    const DemoRun run = demoOnTerminal({{"KELVANE_DEMO_HOME", home.string()}});
    EXPECT_EQ(run.exitStatus, 0) << run.out;
    EXPECT_EQ(run.out.find("GET /health:"), std::string::npos) << run.out;
    // The "^C" is the terminal's echo of the typed byte. It follows the line end directly because
    // the byte is sent only after the whole line was read.
    EXPECT_TRUE(run.out.ends_with("Serving until Ctrl-C.\n^CServer stopped.\n")) << run.out;
    // Ctrl-C reaches the script alone, and its one request to stop lets the quit finish:
    // both starts wrote their last log line.
    std::size_t quits = 0;
    const std::string log = readFile(home / "data" / "kelvane" / "Kelvane" / "app.log");
    // Each search starts one character past the last hit, so every occurrence is counted once.
    for (std::size_t at = log.find("Quitting"); at != std::string::npos; at = log.find("Quitting", at + 1)) ++quits;
    EXPECT_EQ(quits, 2u) << log;
    expectNoProcessLeft(home);
    expectOutsideUntouched();
}

TEST_F(DemoTest, LocalModelFileThatDoesNotLoadEndsTheRunWithTheReason) {
    writeFile(root / "models" / "broken.gguf", "not a model");
    const fs::path home = root / "demo-home";

    const DemoRun run =
        demo({{"KELVANE_DEMO_HOME", home.string()}, {"KELVANE_DEMO_GGUF", (root / "models" / "broken.gguf").string()}});
    EXPECT_EQ(run.exitStatus, 1) << run.out << run.err;
    EXPECT_NE(run.err.find("make demo: The model did not answer (HTTP 500): "), std::string::npos) << run.err;

    // The model is read from a folder holding just that file.
    const auto settings = nlohmann::json::parse(readFile(home / "config" / "kelvane" / "com.oskadel.kelvane.json"));
    EXPECT_EQ(settings.value("llmProvider", ""), "localMLX");
    EXPECT_EQ(settings.value("mlxModelSource", ""), "local");
    EXPECT_EQ(settings.value("mlxLocalModelBookmark", ""), (home / "model").string());
    // The link must name the given file itself, so the model is neither copied nor moved. The next
    // check shows that its contents stayed as they were.
    EXPECT_EQ(fs::read_symlink(home / "model" / "broken.gguf"), root / "models" / "broken.gguf");
    EXPECT_EQ(readFile(root / "models" / "broken.gguf"), "not a model");
    expectNoProcessLeft(home);
    expectOutsideUntouched();
}

TEST_F(DemoTest, RefusesAFolderItDidNotMake) {
    struct Case {
        const char* what;
        // A function and not a path, so that each folder is made in its own turn: two cases use
        // the same .demo/ and could not exist together.
        std::function<fs::path()> make;  // the folder to leave untouched
        bool given;                      // as KELVANE_DEMO_HOME, else .demo/ in the working directory
        std::string message;
    };
    const std::vector<Case> cases = {
        {"a given home with files",
         [&] {
             writeFile(root / "mine" / "notes.txt", "my notes");
             return root / "mine";
         },
         true, "is not an empty folder"},
        {"a given home with a demo's marker",
         [&] {
             writeFile(root / "earlier" / ".kelvane-demo", "marker");
             return root / "earlier";
         },
         true, "is not an empty folder"},
        {"a .demo/ without the marker",
         [&] {
             writeFile(cwd / ".demo" / "notes.txt", "not the demo's");
             return cwd / ".demo";
         },
         false, "was not made by this demo"},
        {"a .demo link to a marked folder",
         [&] {
             writeFile(root / "elsewhere" / ".kelvane-demo", "marker");
             writeFile(root / "elsewhere" / "keep.txt", "keep");
             fs::create_directory_symlink(root / "elsewhere", cwd / ".demo");
             return root / "elsewhere";
         },
         false, "was not made by this demo"},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.what);
        const fs::path folder = c.make();
        // Taken after make() and before the run, so that the comparison further down covers just
        // what the demo did.
        const auto before = snapshot(folder);
        const DemoRun run = c.given ? demo({{"KELVANE_DEMO_HOME", folder.string()}}) : demo({});
        EXPECT_EQ(run.exitStatus, 1) << run.out << run.err;
        EXPECT_NE(run.err.find(c.message), std::string::npos) << run.err;
        // A refusal must come before any progress message, with the reason on standard error
        // alone.
        EXPECT_EQ(run.out, "");
        EXPECT_EQ(snapshot(folder), before);
        EXPECT_TRUE(fs::exists(folder));
        // Clears the way for the next case. Where .demo is a link, this removes the link and not
        // its target, which the next line removes. Where .demo is the folder itself, the next line
        // finds nothing and does no harm.
        fs::remove_all(cwd / ".demo");
        fs::remove_all(folder);
    }
    expectOutsideUntouched();
}

TEST_F(DemoTest, LeavesADemoThatStillRuns) {
    // A marked .demo/ whose program still serves: the next run must not pull the folder away.
    const fs::path home = cwd / ".demo";
    writeFile(home / ".kelvane-demo", "earlier run");
    // KELVANE_HOME is erased from the inherited variables but comes back through this argument,
    // which points the server at the same .demo/ the later run will find.
    std::vector<std::string> entries = environmentWith({{"KELVANE_HOME", home.string()}});
    std::vector<char*> envp;
    for (auto& entry : entries) envp.push_back(entry.data());
    envp.push_back(nullptr);
    std::string program = std::string(KELVANE_BUILD_DIR) + "/Kelvane/shell/kelvane";
    auto socket = openLoopbackSocket(0);
    ::close(socket.fd);
    std::vector<std::string> args = {program, "serve", "--port", std::to_string(socket.port)};
    std::vector<char*> argv;
    for (auto& arg : args) argv.push_back(arg.data());
    argv.push_back(nullptr);
    posix_spawn_file_actions_t actions;
    posix_spawn_file_actions_init(&actions);
    posix_spawn_file_actions_addopen(&actions, 1, "/dev/null", O_WRONLY, 0);
    pid_t server = -1;
    // Nothing waits for the server here; it has to go on running beside the demo until it is
    // stopped at the end of the test.
    ASSERT_EQ(posix_spawn(&server, program.c_str(), &actions, nullptr, argv.data(), envp.data()), 0);
    posix_spawn_file_actions_destroy(&actions);

    // Until the server holds its instance lock.
    const fs::path locks = home / "runtime" / "kelvane-private";
    auto held = [&] {
        // With an error code the iterator does not throw while the server has yet to make the
        // folder; the loop is then empty and the answer is false.
        std::error_code error;
        for (const auto& entry : fs::directory_iterator(locks, error)) {
            if (entry.path().extension() != ".lock") continue;
            int fd = ::open(entry.path().c_str(), O_RDONLY | O_CLOEXEC);
            if (fd < 0) continue;
            // A non-blocking flock fails at once when another open file holds the lock. If it
            // succeeds, the lock was free, and closing the descriptor gives it back.
            const bool taken = ::flock(fd, LOCK_EX | LOCK_NB) != 0;
            ::close(fd);
            if (taken) return true;
        }
        return false;
    };
    // Up to 1000 pauses of 10 ms, about ten seconds in all. Running the demo before the lock is
    // held would test an idle folder.
    for (int i = 0; i < 1000 && !held(); ++i) std::this_thread::sleep_for(std::chrono::milliseconds(10));
    ASSERT_TRUE(held());

    const DemoRun run = demo({});
    EXPECT_EQ(run.exitStatus, 1) << run.out << run.err;
    EXPECT_NE(run.err.find("A demo still runs in " + home.string() + "; stop it (Ctrl-C) first."), std::string::npos)
        << run.err;
    // The server's files are its own to change; the demo removed none of them.
    EXPECT_EQ(readFile(home / ".kelvane-demo"), "earlier run");
    EXPECT_TRUE(fs::exists(home / "data" / "kelvane" / "Kelvane" / "KnowledgeBase.sqlite"));
    // The samples folder belongs to a run that goes ahead, so its absence shows that this one
    // stopped before that step.
    EXPECT_FALSE(fs::exists(home / "samples"));

    ::kill(server, SIGTERM);
    int status = 0;
    EXPECT_EQ(waitpid(server, &status, 0), server);
    // The server has to end by itself with status 0 after SIGTERM, which also shows that the
    // refused run did not disturb it.
    EXPECT_TRUE(WIFEXITED(status) && WEXITSTATUS(status) == 0);
}

}  // namespace
}  // namespace kelvane
