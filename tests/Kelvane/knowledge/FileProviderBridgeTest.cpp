// The file-provider bridge: dormant by default; started through the test hook with a
// fake manager and a sleep the test controls, it debounces and raises the revision.
#include "Kelvane/knowledge/FileProviderBridge.h"
#include "Kelvane/shelllib/DebugLog.h"
#include "KelvaneCore/services/Executors.h"
#include "KelvaneCore/services/SettingsKeys.h"
#include "KelvaneCore/services/SettingsStore.h"
#include "tests/support/TempHome.h"

#include <gtest/gtest.h>

#include <condition_variable>
#include <mutex>
#include <thread>

namespace kelvane::testing {
namespace {

namespace fs = std::filesystem;

// Records which containers are signalled. The mutex is there because the bridge may signal from
// another thread than the one the test reads on.
struct FakeManager final : FileProviderManager {
    std::mutex mutex;
    std::vector<Container> signals;
    void signalEnumerator(Container container,
                          std::function<void(const std::optional<std::string>&)> completion) override {
        {
            std::lock_guard lock(mutex);
            signals.push_back(container);
        }
        // Called after the lock is released, so a completion that signals again would not
        // deadlock. An empty optional means no error, which the debug log shows as "ok".
        completion(std::nullopt);
    }
};

// Each sleep waits until it is stopped or the test lets the sleeps run out.
struct HeldSleep {
    std::mutex mutex;
    // The _any variant is needed because its wait accepts a stop token.
    std::condition_variable_any wake;
    // Stays true once set, so sleeps that start later return at once.
    bool release = false;
    int started = 0;
    bool operator()(std::chrono::milliseconds, std::stop_token stop) {
        std::unique_lock lock(mutex);
        // Counted and announced before waiting, so waitStarted() can tell that a sleep is really
        // under way.
        ++started;
        wake.notify_all();
        wake.wait(lock, stop, [this] { return release; });
        // True means the time ran out, false that the sleep was stopped.
        return !stop.stop_requested();
    }
    void waitStarted(int n) {
        std::unique_lock lock(mutex);
        wake.wait(lock, [&] { return started >= n; });
    }
    void letRun() {
        std::lock_guard lock(mutex);
        release = true;
        wake.notify_all();
    }
};

// Fixture with the revision file, the manager and the sleep all under the test's control.
struct BridgeTest : ::testing::Test {
    TempHome home;
    SettingsStore settings{home.path() / "settings.json", nullptr};
    DebugLog debugLog{settings, home.path() / "debug.log"};
    fs::path revision = home.path() / "FileProvider" / "revision";
    FakeManager fake;
    HeldSleep sleep;
    bool withManager = true;

    std::unique_ptr<FileProviderBridge> make() {
        FileProviderBridge::Environment env;
        env.revisionFile = revision;
        env.debugLog = &debugLog;
        // withManager is read at each call, so a test can take the manager away or give it back
        // while the bridge exists.
        env.managerFor = [this](std::string_view id, std::string_view name) -> FileProviderManager* {
            EXPECT_EQ(id, "kelvane");
            EXPECT_EQ(name, "Kelvane");
            return withManager ? &fake : nullptr;
        };
        // Wrapped in a lambda because HeldSleep holds a mutex and cannot be copied into the
        // environment.
        env.sleep = [this](std::chrono::milliseconds d, std::stop_token stop) { return sleep(d, stop); };
        return std::make_unique<FileProviderBridge>(env);
    }
    void SetUp() override {
        settings.set(SettingsKeys::debugLogEnabled, true);
        fs::create_directories(revision.parent_path());
    }
    // Tasks may need the main executor to finish, so it is drained while waiting, and once more
    // for work the last task posted. A sleep still held would keep this loop going, so let it run
    // first.
    void settle(FileProviderBridge& bridge) {
        while (bridge.runningTasks() > 0) {
            MainExecutor::shared().drain();
            std::this_thread::yield();
        }
        MainExecutor::shared().drain();
    }
    std::string debugText() {
        debugLog.sync();
        return fs::exists(debugLog.file()) ? readFile(debugLog.file()) : std::string();
    }
    //! One notice with the sleep released at once; returns the file's text afterwards.
    std::string signalOnce(FileProviderBridge& bridge) {
        sleep.letRun();
        bridge.noteChanged();
        settle(bridge);
        return fs::exists(revision) ? readFile(revision) : std::string("<none>");
    }
};

// Without startForTesting() a notice must not even begin a sleep, let alone write the file.
TEST_F(BridgeTest, ADormantBridgeWritesNothing) {
    auto bridge = make();
    EXPECT_FALSE(bridge->started());
    for (int i = 0; i < 3; ++i) bridge->noteChanged();
    settle(*bridge);
    EXPECT_FALSE(fs::exists(revision));
    EXPECT_EQ(sleep.started, 0);
}

TEST_F(BridgeTest, EachSignalRaisesTheRevisionByOne) {
    struct Case {
        const char* name;
        std::optional<std::string> before;
        std::string after;
    };
    // Text that is no number, or one too large for 64 bits, counts as 0 and so gives "1". Blanks,
    // line breaks and a sign are accepted: " 41\n" is read as 41 and written back as "42".
    const Case cases[] = {
        {"no file", std::nullopt, "1"},
        {"a blank and a line break around 41", std::string(" 41\n"), "42"},
        {"a plus sign", std::string("+7"), "8"},
        {"a negative number", std::string("-5"), "-4"},
        {"letters only", std::string("abc"), "1"},
        {"out of range", std::string("99999999999999999999"), "1"},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        // The file of the previous row has to go, or the row without a file would continue from
        // its number.
        fs::remove(revision);
        if (c.before) writeFile(revision, *c.before);
        auto bridge = make();
        bridge->startForTesting();
        EXPECT_EQ(signalOnce(*bridge), c.after);
    }
    EXPECT_NE(debugText().find("signal root rev 1: ok"), std::string::npos);
    std::lock_guard lock(fake.mutex);
    // The working set is signalled after the root, so it is the last entry.
    EXPECT_EQ(fake.signals.back(), FileProviderManager::Container::workingSet);
}

TEST_F(BridgeTest, ABurstOfNoticesGivesOneSignal) {
    auto bridge = make();
    bridge->startForTesting();
    // Waiting for each sleep to start makes sure that the next notice meets one already under way;
    // the three notices then cover the debounce itself and not a lucky timing.
    for (int i = 1; i <= 3; ++i) {
        bridge->noteChanged();
        sleep.waitStarted(i);
    }
    sleep.letRun();
    settle(*bridge);
    // Three notices raise the number once, from no file to 1.
    EXPECT_EQ(readFile(revision), "1");
    std::lock_guard lock(fake.mutex);
    EXPECT_EQ(fake.signals.size(), 2u) << "the root and the working set, once";
}

// The two halves of a signal are independent: the file rises without a manager, and the manager is
// signalled without a file.
TEST_F(BridgeTest, WithoutAManagerOrFolderTheRestStillHappens) {
    withManager = false;
    auto bridge = make();
    bridge->startForTesting();
    EXPECT_EQ(signalOnce(*bridge), "1");
    EXPECT_NE(debugText().find("signal: no manager for domain"), std::string::npos);

    withManager = true;
    fs::remove_all(revision.parent_path());
    EXPECT_EQ(signalOnce(*bridge), "<none>") << "the bridge never creates the folder";
    EXPECT_FALSE(fs::exists(revision.parent_path()));
    std::lock_guard lock(fake.mutex);
    // Both signals come from the second notice, since the first one had no manager to reach.
    EXPECT_EQ(fake.signals.size(), 2u) << "the enumerators are signalled all the same";
}

}  // namespace
}  // namespace kelvane::testing
