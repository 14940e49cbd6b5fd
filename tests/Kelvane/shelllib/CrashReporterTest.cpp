// Crash records from a process that really crashes, and the reports made of them.
#include "Kelvane/shelllib/CrashReporter.h"

#include "Kelvane/shelllib/HangWatchdog.h"
#include "KelvaneCore/services/SettingsKeys.h"
#include "tests/Kelvane/models/FakeChatServer.h"
#include "tests/support/LoopbackSocket.h"
#include "tests/support/TempHome.h"

#include <gtest/gtest.h>

#include <future>
#include <nlohmann/json.hpp>

#include <sys/mman.h>

#include <unistd.h>

#include <csignal>
#include <cstdlib>
#include <optional>
#include <regex>
#include <thread>

namespace fs = std::filesystem;

namespace kelvane {
namespace {

using kelvane::testing::FakeChatServer;
using kelvane::testing::readFile;
using kelvane::testing::writeFile;
using namespace std::chrono_literals;

const std::string reportName = "2026-03-10T10-00-00Z-6F9619FF-8B86-4D01-B42D-00CF4FC964FF.json";
const std::string reportBody = R"({"app":"Kelvane-Linux","payload":{"kind":"crash"}})";
const std::string uploadKey = "0E984725-C51C-4BF4-9960-E1C80E27ABA0";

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
    DebugLog debugLog{settings, folder / "logs" / "debug.log"};
    ThreadPool pool{2, "crash test pool"};
    void TearDown() override {
        debugLog.sync();  // its writes run on a queue of their own
        fs::remove_all(folder);
    }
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

TEST_F(CrashReporterTest, AHangRecordBecomesAReportOfKindHang) {
    writeFile(folders.spool / "hang-1773136800-42-7.record", "hang\nthread 42\nbuild b\nframes\n");
    settings.set(SettingsKeys::crashReportsEnabled, true);
    CrashReporter::deliverSpool(folders, settings, "0.1.0", "7");
    auto queued = files(folders.queue);
    ASSERT_EQ(queued.size(), 1u);
    auto report = nlohmann::json::parse(readFile(queued[0]));
    EXPECT_EQ(report["payload"]["kind"], "hang");
    EXPECT_EQ(report["build"], "7");
}

// What the server answers decides whether a queued report stays; the request is the same.
TEST_F(CrashReporterTest, TheUploadPassDeletesOnlyWhatTheServerAccepted) {
    settings.set(SettingsKeys::debugLogEnabled, true);
    struct Case {
        const char* name;
        std::optional<int> status;  // none: the server never answers
        bool deleted;
    };
    for (const Case& c : {Case{"accepted", 201, true}, Case{"server error", 500, false},
                          Case{"no answer in time", std::nullopt, false}}) {
        SCOPED_TRACE(c.name);
        fs::remove_all(folder / "logs");
        fs::create_directories(folder / "logs");
        writeFile(folders.queue / reportName, reportBody);
        writeFile(folders.queue / "notes.txt", "mine");
        std::optional<FakeChatServer> server;
        kelvane::testing::LoopbackSocket silent;
        CrashReporter::Upload upload{"", uploadKey, 300ms};
        if (c.status) {
            server.emplace();
            server->setReply(FakeChatServer::json(*c.status, "{}"));
            upload.endpoint = server->base() + "/app/diagnostic/";
        } else {
            silent = kelvane::testing::openLoopbackSocket(8);  // listens, never accepts
            upload.endpoint = "http://127.0.0.1:" + std::to_string(silent.port) + "/app/diagnostic/";
        }
        auto sends = CrashReporter::uploadPending(folders.queue, upload, debugLog, pool);
        ASSERT_EQ(sends.size(), 1u);  // the notes are no report
        for (auto& send : sends) send.get();
        debugLog.sync();
        if (silent.fd >= 0) ::close(silent.fd);
        EXPECT_EQ(fs::exists(folders.queue / reportName), !c.deleted);
        EXPECT_EQ(readFile(folders.queue / "notes.txt"), "mine");
        std::string logged = fs::exists(debugLog.file()) ? readFile(debugLog.file()) : "";
        EXPECT_EQ(logged.find("===== CRASH =====\nuploaded " + reportName + "\n") != std::string::npos, c.deleted)
            << logged;
        EXPECT_EQ(logged.find(uploadKey), std::string::npos);
        if (!server) continue;
        auto requests = server->requests();
        ASSERT_EQ(requests.size(), 1u);
        EXPECT_TRUE(requests[0].head.starts_with("POST /app/diagnostic/ HTTP/1.1\r\n")) << requests[0].head;
        EXPECT_EQ(requests[0].header("Content-Type"), "application/json");
        EXPECT_EQ(requests[0].header("X-Kelvane-Key"), uploadKey);
        EXPECT_EQ(requests[0].body, reportBody);
    }
}

TEST_F(CrashReporterTest, ABuildWithoutEndpointSendsNothing) {
    writeFile(folders.queue / reportName, reportBody);
    FakeChatServer server;
    EXPECT_TRUE(CrashReporter::uploadPending(folders.queue, {"", uploadKey}, debugLog, pool).empty());
    EXPECT_TRUE(server.requests().empty());
    EXPECT_TRUE(fs::exists(folders.queue / reportName));
}

TEST(CrashReporterLaunchFlag, ReadsTheValueAfterTheDashedName) {
    struct Case {
        std::vector<std::string> arguments;
        bool on;
    };
    for (const Case& c : std::vector<Case>{{{"kelvane", "-screenshotMode", "YES"}, true},
                                           {{"-screenshotMode", "yes"}, true},
                                           {{"-screenshotMode", "true"}, true},
                                           {{"-screenshotMode", "1"}, true},
                                           {{"-screenshotMode", "NO"}, false},
                                           {{"-screenshotMode", "Yes"}, false},
                                           {{"-screenshotMode"}, false},
                                           {{"screenshotMode", "YES"}, false},
                                           {{"kelvane"}, false}}) {
        std::string shown;
        for (const auto& argument : c.arguments) shown += argument + " ";
        EXPECT_EQ(CrashReporter::launchFlag(c.arguments, "screenshotMode"), c.on) << shown;
    }
}

// The consent question on a main executor whose clock the test moves.
class CrashQuestionTest : public CrashReporterTest {
protected:
    MainExecutor main;
    MainExecutor::Clock::time_point now{};
    int asked = 0;
    int passes = 0;
    void SetUp() override {
        main.useClock([this] { return now; });
        settings.set(SettingsKeys::debugLogEnabled, true);
    }
    CrashReporter::Question question(std::optional<bool> answer, std::vector<std::string> arguments = {"kelvane"}) {
        CrashReporter::Question q{settings, main, debugLog, std::move(arguments), {}, [this] { ++passes; }};
        if (answer)
            q.prompter = [this, send = *answer] {
                ++asked;
                return send;
            };
        return q;
    }
    void runFor(MainExecutor::Clock::duration span) {
        now += span;
        main.drain();
    }
};

TEST_F(CrashQuestionTest, RunsThatMustNotBeAskedMarkNothing) {
    struct Case {
        const char* name;
        std::vector<std::string> arguments;
        bool window;
    };
    for (const Case& c :
         {Case{"screenshots", {"kelvane", "-screenshotMode", "YES"}, true}, Case{"no window", {"kelvane"}, false}}) {
        SCOPED_TRACE(c.name);
        CrashReporter::askOnceIfNeeded(question(c.window ? std::optional(true) : std::nullopt, c.arguments));
        runFor(10s);
        EXPECT_EQ(asked, 0);
        EXPECT_FALSE(settings.persisted(CrashReporter::askedKey));
        EXPECT_FALSE(settings.persisted(SettingsKeys::crashReportsEnabled));
    }
}

TEST_F(CrashQuestionTest, AnAnsweredQuestionOrConsentGivenIsNotAskedAgain) {
    settings.set(SettingsKeys::crashReportsEnabled, true);
    CrashReporter::askOnceIfNeeded(question(false));
    runFor(10s);
    EXPECT_EQ(asked, 0);
    EXPECT_EQ(settings.persisted(CrashReporter::askedKey), nlohmann::json(true));

    settings.set(SettingsKeys::crashReportsEnabled, false);
    CrashReporter::askOnceIfNeeded(question(true));
    runFor(10s);
    EXPECT_EQ(asked, 0);
    EXPECT_FALSE(settings.boolValue(SettingsKeys::crashReportsEnabled));
}

TEST_F(CrashQuestionTest, TheAnswerSetsConsentMarksTheQuestionAndSendRunsAPass) {
    struct Case {
        bool send;
        const char* logged;
    };
    for (const Case& c : {Case{true, "send"}, Case{false, "don't send"}}) {
        SCOPED_TRACE(c.logged);
        settings.remove(CrashReporter::askedKey);
        settings.remove(SettingsKeys::crashReportsEnabled);
        fs::remove_all(folder / "logs");
        fs::create_directories(folder / "logs");
        asked = passes = 0;
        CrashReporter::askOnceIfNeeded(question(c.send));
        runFor(1499ms);
        EXPECT_EQ(asked, 0) << "asked before the delay";
        runFor(1ms);
        EXPECT_EQ(asked, 1);
        EXPECT_EQ(settings.persisted(SettingsKeys::crashReportsEnabled), nlohmann::json(c.send));
        EXPECT_EQ(settings.persisted(CrashReporter::askedKey), nlohmann::json(true));
        EXPECT_EQ(passes, c.send ? 1 : 0);
        debugLog.sync();
        EXPECT_NE(readFile(debugLog.file())
                      .find(std::string("===== CRASH =====\nfirst-launch question answered: ") + c.logged + "\n"),
                  std::string::npos);
    }
}

// The test's thread is the main thread: it drains the main executor, or blocks while the
// watchdog's own thread looks on the moved clock.
class HangWatchdogTest : public CrashReporterTest {
protected:
    MainExecutor main;
    HangWatchdog::Clock::time_point now{};
    std::mutex clockMutex;
    void SetUp() override { fs::create_directories(folders.spool); }
    HangWatchdog::Clock::time_point clock() {
        std::lock_guard lock(clockMutex);
        return now;
    }
    // Blocks this thread while another one checks, moving the clock between the checks.
    void blockWhile(HangWatchdog& watchdog, std::vector<std::chrono::seconds> steps) {
        std::thread([&] {
            for (auto step : steps) {
                {
                    std::lock_guard lock(clockMutex);
                    now += step;
                }
                watchdog.check();
            }
        }).join();
    }
    std::vector<fs::path> hangRecords() {
        std::vector<fs::path> out;
        for (const auto& file : files(folders.spool))
            if (file.filename().string().starts_with("hang-")) out.push_back(file);
        return out;
    }
};

TEST_F(HangWatchdogTest, AMainThreadStuckForTenSecondsLeavesOneHangRecord) {
    struct Case {
        std::vector<std::chrono::seconds> blocked;
        std::size_t records;
    };
    for (const Case& c : {Case{{11s}, 1}, Case{{9s}, 0}, Case{{10s}, 1}, Case{{11s, 1s, 20s}, 1}, Case{{5s, 4s}, 0}}) {
        SCOPED_TRACE(c.blocked.size() == 1 ? std::to_string(c.blocked[0].count()) + " s"
                                           : std::to_string(c.blocked.size()) + " steps");
        for (const auto& record : hangRecords()) fs::remove(record);
        HangWatchdog watchdog({main, folders.spool, "build-9", [this] { return clock(); }});
        watchdog.check();  // the heartbeat waits for this thread
        blockWhile(watchdog, c.blocked);
        auto records = hangRecords();
        ASSERT_EQ(records.size(), c.records);
        if (!records.empty()) {
            std::string record = readFile(records[0]);
            EXPECT_TRUE(std::regex_search(
                record, std::regex("^hang\nthread " + std::to_string(::gettid()) + "\nbuild build-9\nframes\n.+")))
                << record;
            EXPECT_EQ(record.find("marker"), std::string::npos);
        }
        main.drain();
    }
}

TEST_F(HangWatchdogTest, AThreadThatAnswersAgainCanHangAgain) {
    HangWatchdog watchdog({main, folders.spool, "b", [this] { return clock(); }});
    watchdog.check();
    blockWhile(watchdog, {11s});
    main.drain();  // the heartbeat ran: the hang is over
    watchdog.check();
    blockWhile(watchdog, {3s});
    EXPECT_EQ(hangRecords().size(), 1u);
    blockWhile(watchdog, {8s});
    EXPECT_EQ(hangRecords().size(), 2u);
    main.drain();
}

// A request the main thread must take (a stop signal): a main thread that takes it in time
// hears nothing more, and so does the request queued behind the mark however long it takes;
// one held by a call that never returns has the request answered without it.
TEST(HangWatchdogUnansweredTest, OnlyAMainThreadThatDoesNotTakeTheMarkIsPassedOver) {
    using namespace std::chrono_literals;
    struct Case {
        const char* name;
        bool drained;
    };
    for (const Case c : {Case{"the main thread takes it", true}, Case{"the main thread is held", false}}) {
        SCOPED_TRACE(c.name);
        MainExecutor main;
        auto passedOver = std::make_shared<std::promise<void>>();
        auto heard = passedOver->get_future();
        HangWatchdog::whenUnanswered(
            main, [passedOver] { passedOver->set_value(); }, 200ms);
        // What the request queues after the mark (the held quit) may run long.
        main.post([] { std::this_thread::sleep_for(600ms); });
        if (c.drained) main.drain();
        EXPECT_EQ(heard.wait_for(c.drained ? 800ms : 20s),
                  c.drained ? std::future_status::timeout : std::future_status::ready);
        main.drain();
    }
}

}  // namespace
}  // namespace kelvane
