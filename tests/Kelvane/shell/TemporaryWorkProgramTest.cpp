// The program's temporary work across runs, with the program itself: a start sweeps what a
// killed run left in the private temporary folder, and keeps what a program that still runs
// works on there, also when the starting one is a second program beside it.
#include "platform/paths/Paths.h"
#include "platform/paths/TemporaryWork.h"
#include "tests/support/ProgramUnderTest.h"
#include "tests/support/TempHome.h"

#include <gtest/gtest.h>

#include <signal.h>
#include <sys/wait.h>
#include <unistd.h>

#include <filesystem>
#include <set>
#include <string>

namespace kelvane::testing {
namespace {

namespace fs = std::filesystem;
using platform::TemporaryWork;

long endedProcess() {
    const pid_t pid = ::fork();
    if (pid == 0) ::_exit(0);
    ::waitpid(pid, nullptr, 0);
    return pid;
}

// An upload copy and a crawled PDF as the process `process` names them, with content.
std::set<std::string> workOf(long process, const std::string& tag) {
    const fs::path folder = platform::Paths::privateTemporaryFolder();
    const std::string upload =
        std::string(TemporaryWork::prefix(TemporaryWork::Kind::uploadCopy)) + std::to_string(process) + "-" + tag;
    const std::string pdf = std::string(TemporaryWork::prefix(TemporaryWork::Kind::crawledPDF)) +
                            std::to_string(process) + "-" + tag + ".pdf";
    writeFile(folder / upload / "minutes.txt", "Minutes of the meeting.");
    writeFile(folder / pdf, "%PDF-1.4");
    return {upload, pdf};
}

std::set<std::string> workNow() {
    std::set<std::string> names;
    for (const auto& entry : fs::directory_iterator(platform::Paths::privateTemporaryFolder()))
        if (TemporaryWork::isWork(entry.path().filename().string())) names.insert(entry.path().filename().string());
    return names;
}

TEST(TemporaryWorkProgram, AStartSweepsAKilledRunsWorkAndKeepsARunningOnes) {
    TempHome home;
    ProgramUnderTest program(KELVANE_PROGRAM, home.path(), {{"KELVANE_HOME", home.path().string()}});
    workOf(endedProcess(), "A");
    ASSERT_TRUE(program.serve());
    EXPECT_EQ(workNow(), std::set<std::string>{}) << "the server's start swept the ended run's work";

    // Work of the running server, and of another run that has ended since.
    const std::set<std::string> servers = workOf(program.pid(), "B");
    workOf(endedProcess(), "C");
    const auto status = program.run({"status"});
    EXPECT_EQ(status.status, 0) << status.err;
    EXPECT_EQ(workNow(), servers) << "a second program's start keeps the running server's work";

    // The server killed: its work stays until the next start.
    ::kill(program.pid(), SIGKILL);
    program.stop();
    EXPECT_EQ(workNow(), servers);
    EXPECT_EQ(program.run({"status"}).status, 0);
    EXPECT_EQ(workNow(), std::set<std::string>{});
}

}  // namespace
}  // namespace kelvane::testing
