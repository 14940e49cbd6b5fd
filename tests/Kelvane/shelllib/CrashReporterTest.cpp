// Crash records from a process that really crashes, and the reports made of them.
#include "Kelvane/shelllib/CrashReporter.h"

#include "KelvaneCore/services/SettingsKeys.h"
#include "tests/support/TempHome.h"

#include <gtest/gtest.h>
#include <nlohmann/json.hpp>

#include <sys/mman.h>

#include <csignal>
#include <cstdlib>
#include <regex>

namespace fs = std::filesystem;

namespace kelvane {
namespace {

using kelvane::testing::readFile;
using kelvane::testing::writeFile;

// The crashing child runs this binary afresh and builds the fixture again: it takes the
// parent's folder from the environment instead of making one of its own.
fs::path testFolder() {
    const char* inherited = std::getenv("KELVANE_TEST_CRASH_HOME");
    if (!GTEST_FLAG_GET(internal_run_death_test).empty() && inherited) return inherited;
    fs::path made = kelvane::testing::makeTempFolder("kelvane-crash");
    ::setenv("KELVANE_TEST_CRASH_HOME", made.c_str(), 1);
    return made;
}

class CrashReporterTest : public ::testing::Test {
protected:
    fs::path folder = testFolder();
    CrashReporter::Folders folders{folder / "CrashReports" / "spool", folder / "Kelvane" / "CrashReports"};
    SettingsStore settings{folder / "settings.json", nullptr};
    void TearDown() override { fs::remove_all(folder); }
    std::vector<fs::path> files(const fs::path& in) {
        std::vector<fs::path> out;
        if (fs::exists(in))
            for (const auto& entry : fs::directory_iterator(in)) out.push_back(entry.path());
        std::sort(out.begin(), out.end());
        return out;
    }
    // A child that crashes with a marker in its environment and its memory.
    void crashAChild() {
        GTEST_FLAG_SET(death_test_style, "threadsafe");
        EXPECT_EXIT(
            {
                ::setenv("KELVANE_CRASH_MARKER", "marker-in-the-environment", 1);
                volatile std::string* inMemory = new std::string("marker-in-memory");
                (void)inMemory;
                CrashReporter::installCapture(folders, "build-1234");
                // A write to a page without access: a real fault, which the sanitizers let through.
                void* page = ::mmap(nullptr, 4096, PROT_NONE, MAP_PRIVATE | MAP_ANONYMOUS, -1, 0);
                *static_cast<volatile int*>(page) = 1;
            },
            ::testing::KilledBySignal(SIGSEGV), "");
    }
};

TEST_F(CrashReporterTest, ACrashingProcessLeavesOneRecordAndConsentMakesItAReport) {
    crashAChild();
    auto spooled = files(folders.spool);
    ASSERT_EQ(spooled.size(), 1u);
    std::string record = readFile(spooled[0]);
    EXPECT_TRUE(std::regex_search(record, std::regex("^signal 11\naddress 0x[0-9a-f]+\nthread [0-9]+\n"))) << record;
    EXPECT_NE(record.find("build build-1234\nframes\n"), std::string::npos);
    EXPECT_EQ(record.find("marker"), std::string::npos) << record;

    settings.set(SettingsKeys::crashReportsEnabled, true);
    CrashReporter::deliverSpool(folders, settings, "0.1.0", "");
    EXPECT_TRUE(files(folders.spool).empty());
    auto queued = files(folders.queue);
    ASSERT_EQ(queued.size(), 1u);
    EXPECT_TRUE(std::regex_match(queued[0].filename().string(),
                                 std::regex(R"(^\d{4}-\d{2}-\d{2}T\d{2}-\d{2}-\d{2}Z-[0-9A-F-]{36}\.json$)")))
        << queued[0];
    std::string text = readFile(queued[0]);
    auto report = nlohmann::json::parse(text);
    ASSERT_EQ(report.size(), 7u) << text;
    EXPECT_EQ(report["app"], "Kelvane-Linux");
    EXPECT_EQ(report["version"], "0.1.0");
    EXPECT_EQ(report["build"], "?");
    for (auto key : {"os", "locale", "receivedAt"}) EXPECT_TRUE(report[key].is_string()) << key;
    EXPECT_EQ(report["payload"]["kind"], "crash");
    EXPECT_EQ(report["payload"]["record"], record);
    EXPECT_EQ(text.find("marker"), std::string::npos);
    EXPECT_EQ(fs::status(folders.queue).permissions() & fs::perms::all, fs::perms::owner_all);
    EXPECT_EQ(fs::status(queued[0]).permissions() & fs::perms::all, fs::perms::owner_read | fs::perms::owner_write);
}

TEST_F(CrashReporterTest, WithoutConsentTheRecordIsDroppedAndNothingIsQueued) {
    crashAChild();
    ASSERT_EQ(files(folders.spool).size(), 1u);
    CrashReporter::deliverSpool(folders, settings, "0.1.0", "");
    EXPECT_TRUE(files(folders.spool).empty());
    EXPECT_TRUE(files(folders.queue).empty());
}

TEST_F(CrashReporterTest, TheQueueKeepsTheNewestFiftyAndLeavesOtherFilesAlone) {
    for (int i = 0; i < 51; ++i) {
        char name[64];
        std::snprintf(name, sizeof name, "2026-01-01T00-00-%02dZ-00000000-0000-4000-8000-%012d.json", i, i);
        writeFile(folders.queue / name, "{}");
    }
    writeFile(folders.queue / "notes.txt", "mine");
    CrashReporter::trimQueue(folders.queue);
    auto left = files(folders.queue);
    ASSERT_EQ(left.size(), 51u);  // fifty reports and the notes
    EXPECT_EQ(left.front().filename().string().substr(0, 20), "2026-01-01T00-00-01Z");
    EXPECT_EQ(readFile(folders.queue / "notes.txt"), "mine");
}

}  // namespace
}  // namespace kelvane
