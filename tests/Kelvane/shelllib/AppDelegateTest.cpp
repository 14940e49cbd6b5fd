// The launch sequence, opened links and files, the openers and the quit path, with the
// real settings file, log files and database, an executor clock moved by hand and the
// program's other parts as recording hooks.
#include "Kelvane/shelllib/AppDelegate.h"
#include "tests/support/StoredNames.h"

#include "KelvaneCore/services/SettingsKeys.h"
#include "KelvaneCore/store/KnowledgeBaseStore.h"
#include "tests/support/TempHome.h"

#include <gtest/gtest.h>

#include <mutex>

namespace fs = std::filesystem;

namespace kelvane {
namespace {

using kelvane::testing::readFile;

// Runs work where it is posted, so the pool's part of a step is seen at once.
struct InlineExecutor final : Executor {
    // The task has finished on the caller's thread before post returns, so the tests need no
    // waiting for pool work, and a task that posts another runs it nested.
    void post(Task task) override { task(); }
};

// GoogleTest builds a new fixture for each TEST_F, so no calls, settings or clock position carry
// over between tests. Within one test they do, which is why the tests that loop over cases clear
// them by hand.
class AppDelegateTest : public ::testing::Test {
protected:
    // Declared first and so destroyed last: the temporary home outlives the settings, the logs and
    // everything else that keeps files below it.
    testing::TempHome home;
    fs::path folder = home.path() / "case";
    std::unique_ptr<SettingsStore> settings;
    std::unique_ptr<LogManager> log;
    std::unique_ptr<DebugLog> debugLog;
    MainExecutor main;
    // Moved by assigning to it. It starts at the clock's epoch, so a test that launches without
    // touching it can treat times since the epoch as times since the launch.
    MainExecutor::Clock::time_point now{};
    InlineExecutor pool;
    NotificationCenter notifications;
    std::mutex mutex;
    std::vector<std::string> calls;
    std::vector<std::pair<std::string, std::string>> posted;

    void SetUp() override {
        fs::create_directories(folder);
        // The lambda captures the fixture and reads now at each call, so a later assignment is
        // seen without installing the clock again. It is set before any delegate can schedule
        // work.
        main.useClock([this] { return now; });
        reopen();
    }
    // A new start on the same folder: settings and log read again from their files.
    void reopen() {
        // All three objects are replaced, so a services table made earlier was built from the old
        // ones. Call services() again after this and make a new delegate from it.
        settings = std::make_unique<SettingsStore>(folder / "settings.json", nullptr);
        log = std::make_unique<LogManager>(folder / "logs", "test.log");
        debugLog = std::make_unique<DebugLog>(*settings, folder / "logs" / "debug.log");
    }
    // A fresh folder for the next case: what the last start queued for its log files is
    // written first, so that no write lands in the folder while it is removed.
    void startOver() {
        log->flush();
        debugLog->sync();
        // This takes settings.json and both logs along, so the next case starts with no stored
        // switch. The recorded calls, the clock and whatever is still queued in main are left as
        // they are.
        fs::remove_all(folder);
        fs::create_directories(folder);
        reopen();
    }
    // Returns a hook that notes its name when called. The name is captured by value because
    // callers pass temporaries, and the lock lets a hook be called from another thread. Hooks with
    // arguments build the text first and call the result at once, hence the trailing ().
    std::function<void()> record(const std::string& name) {
        return [this, name] {
            std::lock_guard lock(mutex);
            calls.push_back(name);
        };
    }
    // Hooks a plain launch does not need, such as activate, importPackage or closeDatabase, stay
    // empty, and a test that needs one sets it on the returned table. The default memory is 16
    // GiB, which the launch test's expected cache limit depends on.
    AppDelegate::Services services(std::uint64_t memory = 16ULL << 30) {
        AppDelegate::Services s{.settings = *settings,
                                .log = *log,
                                .debugLog = *debugLog,
                                .main = main,
                                .pool = pool,
                                .notifications = notifications,
                                .physicalMemoryBytes = memory};
        s.activateModelCache = record("activateModelCache");
        s.applySleepSetting = record("applySleepSetting");
        s.installCoreBridge = record("installCoreBridge");
        // The byte count becomes part of the recorded name: 256 MiB is noted as "limit 268435456".
        s.limitModelCache = [this](std::uint64_t bytes) { record("limit " + std::to_string(bytes))(); };
        s.requestNotificationPermission = record("requestNotificationPermission");
        s.startAPIServer = record("startAPIServer");
        s.takeOverFieldData = record("takeOverFieldData");
        s.resumeAfterLaunch = record("resumeAfterLaunch");
        s.rereadNonLatinDocuments = record("rereadNonLatinDocuments");
        s.startWatchFolder = record("startWatchFolder");
        s.startFolderWatchers = record("startFolderWatchers");
        s.cleanUpStoredFiles = record("cleanUpStoredFiles");
        s.disableDesktopSearch = record("disableDesktopSearch");
        s.removeFileManagerEntry = record("removeFileManagerEntry");
        s.startCrashReporter = record("startCrashReporter");
        s.removePreviewFolders = record("removePreviewFolders");
        // Recording in place of exiting keeps the test process alive through a quit. Unlike a real
        // exit, this hook returns to its caller.
        s.exitNow = [this](int status) { record("exit " + std::to_string(status))(); };
        return s;
    }
    std::vector<std::string> messages() {
        std::vector<std::string> out;
        for (const auto& entry : log->entries()) out.push_back(entry.message);
        return out;
    }
    // Hands over the list and leaves an empty one behind, so each check sees just the calls made
    // since the previous one. Calling it without using the result discards what came before.
    std::vector<std::string> takeCalls() {
        std::lock_guard lock(mutex);
        return std::exchange(calls, {});
    }
    // The test's executor, then the shared one that delivers notifications.
    void drainAll() {
        // Goes on until a round runs nothing in either executor, because a task run by one may
        // post to the other. A single pass could leave a notification undelivered.
        while (main.drain() + MainExecutor::shared().drain() > 0) {
        }
    }
    // Notes the three notifications in the order they are delivered, each with its object. One
    // that carries no object is noted with an empty string, so it still shows up in the
    // comparison.
    void observe() {
        for (auto name : {AppNotifications::openProjectKnowledgeBase, AppNotifications::openDocumentPreview,
                          AppNotifications::openProjectSettings})
            notifications.observe(name, [this, name](const NotificationCenter::Object& object) {
                posted.emplace_back(std::string(name), object.value_or(""));
            });
    }
};

// The log file's path follows this prefix. It lies in the temporary home, so the tests append it
// at run time.
const std::string startLinePrefix = "Kelvane started. Log file: ";
const std::string desktopSearchLine =
    "Documents removed from the desktop search – Kelvane no longer offers desktop search.";
const std::string fileManagerLine =
    "File manager entry removed – Kelvane no longer offers knowledge stores in the file manager.";

TEST_F(AppDelegateTest, TheLaunchRunsItsStepsInOrderAndTheDesktopSearchIsRetiredOnce) {
    AppDelegate first(services());
    first.prepare();
    first.finishLaunching();
    // The first two calls come from prepare, the rest from finishLaunching. The limit is 16 GiB /
    // 64 = 256 MiB.
    EXPECT_EQ(takeCalls(), (std::vector<std::string>{"activateModelCache", "applySleepSetting", "removePreviewFolders",
                                                     "installCoreBridge", "limit " + std::to_string(256ULL << 20),
                                                     "requestNotificationPermission", "startAPIServer",
                                                     "disableDesktopSearch", "startCrashReporter"}));
    // The folder watchers and the clean-up wait in the main executor, so they are missing from the
    // list above and appear after this drain. The clock has not moved, so the steps due at 8 and
    // 20 seconds stay queued.
    main.drain();
    EXPECT_EQ(takeCalls(), (std::vector<std::string>{"startFolderWatchers", "cleanUpStoredFiles"}));
    EXPECT_TRUE(first.hasLaunched());
    auto lines = messages();
    ASSERT_EQ(lines.size(), 2u);
    EXPECT_EQ(lines[0], startLinePrefix + log->logFileURL().string());
    EXPECT_EQ(lines[1], desktopSearchLine);
    // The registered defaults answer but are never written to the file.
    EXPECT_TRUE(settings->boolValue(SettingsKeys::notificationsEnabled));
    EXPECT_EQ(settings->integerValue(SettingsKeys::apiServerPort), 8787);
    // Read from the file itself, since the store's getters answer with defaults as well. The false
    // is the mark that the desktop search has been retired, and the second start below relies on
    // it.
    auto stored = nlohmann::json::parse(readFile(folder / "settings.json"));
    EXPECT_EQ(stored, (nlohmann::json{{"spotlightEnabled", false}}));

    // Written out before the log object is replaced; the settings the second start reads come from
    // the file checked above.
    log->flush();
    reopen();
    AppDelegate second(services());
    second.finishLaunching();
    second.finishLaunching();  // once per process
    // One start line although finishLaunching ran twice: the second call on the same delegate does
    // nothing. The line about the desktop search is gone too, because the stored false was read
    // back.
    EXPECT_EQ(messages(), (std::vector<std::string>{startLinePrefix + log->logFileURL().string()}));
    auto made = takeCalls();
    EXPECT_EQ(std::count(made.begin(), made.end(), "disableDesktopSearch"), 0);
}

// The two retirements read their switches differently. The desktop search is retired unless the
// boolean false is stored, so an absent value counts as not yet retired. The file manager entry is
// retired only when its switch is true, and the watched folder likewise starts only on true.
TEST_F(AppDelegateTest, StoredSwitchesDecideWhatTheLaunchRetiresAndStarts) {
    struct Case {
        std::string name;
        nlohmann::json spotlight;  // null: absent
        nlohmann::json fileProvider;
        nlohmann::json watchFolder;
        bool desktopSearchRetired;
        bool fileManagerRetired;
        bool watchFolderStarted;
    };
    // In the second case "no" is a text and not the boolean false, so the desktop search is still
    // retired. The last three cases store false for spotlight, which leaves the other two switches
    // to be seen alone.
    const Case cases[] = {
        {"all absent", nullptr, nullptr, nullptr, true, false, false},
        {"spotlight the text no", "no", nullptr, nullptr, true, false, false},
        {"spotlight true", true, false, nullptr, true, false, false},
        {"spotlight false", false, nullptr, nullptr, false, false, false},
        {"file provider on", false, true, nullptr, false, true, false},
        {"watched folder on", false, false, true, false, false, true},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        startOver();
        takeCalls();
        // A null in the table means the key is not stored at all. Storing the null itself would
        // test a present value of the wrong type.
        auto put = [&](std::string_view key, const nlohmann::json& value) {
            if (!value.is_null()) settings->set(key, value);
        };
        put(SettingsKeys::spotlightEnabled, c.spotlight);
        put(SettingsKeys::fileProviderEnabled, c.fileProvider);
        put(SettingsKeys::watchFolderEnabled, c.watchFolder);
        AppDelegate delegate(services());
        delegate.finishLaunching();
        auto made = takeCalls();
        auto has = [&](const std::string& call) { return std::find(made.begin(), made.end(), call) != made.end(); };
        EXPECT_EQ(has("disableDesktopSearch"), c.desktopSearchRetired);
        EXPECT_EQ(has("removeFileManagerEntry"), c.fileManagerRetired);
        EXPECT_EQ(has("startWatchFolder"), c.watchFolderStarted);
        auto lines = messages();
        EXPECT_EQ(std::count(lines.begin(), lines.end(), desktopSearchLine), c.desktopSearchRetired ? 1 : 0);
        EXPECT_EQ(std::count(lines.begin(), lines.end(), fileManagerLine), c.fileManagerRetired ? 1 : 0);
        // Whatever was stored before, the launch leaves false behind, so the next start has
        // nothing to retire. persisted is asked because the typed getters also answer from
        // registered defaults.
        EXPECT_EQ(settings->persisted(SettingsKeys::spotlightEnabled), nlohmann::json(false));
        if (!c.fileProvider.is_null()) {
            EXPECT_EQ(settings->persisted(SettingsKeys::fileProviderEnabled), nlohmann::json(false));
        }
    }
}

// The cases fit memory / 64, held between 64 and 1024 MB: 8 GiB gives 128; 2 GiB would give 32 and
// is raised to 64; 96 GiB would give 1536 and is cut to 1024.
TEST_F(AppDelegateTest, TheCacheLimitFollowsMemoryAndItsLineIsWrittenOnlyWithTheDebugLog) {
    struct Case {
        std::uint64_t memory;
        bool debugLogOn;
        std::uint64_t limitMB;
    };
    const Case cases[] = {
        {2ULL << 30, true, 64}, {4ULL << 30, true, 64}, {8ULL << 30, false, 128}, {96ULL << 30, true, 1024}};
    for (const auto& c : cases) {
        SCOPED_TRACE(c.memory);
        startOver();
        takeCalls();
        // Set before the launch, because the line is written, or left out, while the limit is
        // being applied.
        settings->set(SettingsKeys::debugLogEnabled, c.debugLogOn);
        AppDelegate delegate(services(c.memory));
        delegate.finishLaunching();
        debugLog->sync();
        auto made = takeCalls();
        // prepare is not called here, so the list begins with removePreviewFolders and
        // installCoreBridge, and the limit is at index 2 rather than 4. A new launch step ahead of
        // it shifts this index. The shift by 20 turns MB into bytes.
        EXPECT_EQ(made.at(2), "limit " + std::to_string(c.limitMB << 20));
        // The existence check comes first because with the switch off there may be no debug log
        // file to read.
        bool written = fs::exists(debugLog->file()) &&
                       readFile(debugLog->file())
                               .find("===== MEMORY =====\nMLX cache limit " + std::to_string(c.limitMB) + " MB\n") !=
                           std::string::npos;
        EXPECT_EQ(written, c.debugLogOn);
    }
}

TEST_F(AppDelegateTest, TheDeferredStepsRunAtEightAndTwentySecondsNotBefore) {
    AppDelegate delegate(services());
    delegate.finishLaunching();
    // Runs what is due at once, and the next line drops those calls, so the first step below
    // starts from an empty list.
    main.drain();
    takeCalls();
    struct Step {
        std::chrono::milliseconds at;
        std::vector<std::string> expected;
    };
    // Each due time is tested one millisecond early and then exactly, so 7,999 ms must bring
    // nothing and 8,000 ms both steps in order. The jump to ten minutes shows that none of them
    // repeats.
    const Step steps[] = {
        {std::chrono::milliseconds(7'999), {}},
        {std::chrono::milliseconds(8'000), {"takeOverFieldData", "resumeAfterLaunch"}},
        {std::chrono::milliseconds(19'999), {}},
        {std::chrono::milliseconds(20'000), {"rereadNonLatinDocuments"}},
        {std::chrono::milliseconds(600'000), {}},
    };
    for (const auto& step : steps) {
        // Counted from the epoch, where the clock stood at the launch, and not added to the
        // previous step.
        now = MainExecutor::Clock::time_point{} + step.at;
        main.drain();
        EXPECT_EQ(takeCalls(), step.expected) << step.at.count() << " ms";
    }
}

TEST_F(AppDelegateTest, AQuitBeforeTheLaunchIsTheNormalOneAfterItOneHeldQuitEndsTheProcess) {
    auto s = services();
    s.saveWindowSession = record("saveWindowSession");
    // Records its call and then throws, to show that the quit goes on to the steps after it.
    s.closeDatabase = [this] {
        record("closeDatabase")();
        throw std::runtime_error("The database could not be closed.");
    };
    s.removePreviewFolders = record("removePreviewFolders");
    AppDelegate delegate(std::move(s));
    // Before finishLaunching there is nothing to hold the quit for: the reply is now, and the
    // delegate does not count as quitting.
    EXPECT_EQ(delegate.shouldTerminate(), AppDelegate::TerminateReply::now);
    EXPECT_FALSE(delegate.isQuitting());
    delegate.finishLaunching();
    main.drain();
    takeCalls();

    // The reply later means that the quit's steps are queued in main. None has run until the drain
    // below, which the empty call list confirms.
    EXPECT_EQ(delegate.shouldTerminate(), AppDelegate::TerminateReply::later);
    // A second request while the held quit is still queued goes through at once.
    EXPECT_EQ(delegate.shouldTerminate(), AppDelegate::TerminateReply::now);
    EXPECT_TRUE(takeCalls().empty());
    main.drain();
    // A failing step does not keep the process alive.
    EXPECT_EQ(takeCalls(),
              (std::vector<std::string>{"saveWindowSession", "closeDatabase", "removePreviewFolders", "exit 0"}));
    auto lines = messages();
    ASSERT_FALSE(lines.empty());
    // This table leaves localModelLoaded empty, and the quit then words its line as if a model
    // were loaded.
    EXPECT_EQ(lines.back(), "Quitting with a loaded local model – skipping the model's teardown.");
    // Flushed before the exit: the file already has the line.
    EXPECT_NE(readFile(log->logFileURL()).find("skipping the model's teardown."), std::string::npos);
}

// The held quit's line names a loaded model only while one is loaded.
TEST_F(AppDelegateTest, TheHeldQuitSaysWhetherALocalModelIsLoaded) {
    // Each pass needs its own delegate, since one that is already quitting answers now. The log is
    // shared by both passes and keeps the first one's lines, so the last line is the one to
    // compare.
    for (const bool loaded : {true, false}) {
        SCOPED_TRACE(loaded);
        auto s = services();
        s.localModelLoaded = [loaded] { return loaded; };
        AppDelegate delegate(std::move(s));
        delegate.finishLaunching();
        main.drain();
        EXPECT_EQ(delegate.shouldTerminate(), AppDelegate::TerminateReply::later);
        main.drain();
        auto lines = messages();
        ASSERT_FALSE(lines.empty());
        EXPECT_EQ(lines.back(), loaded ? "Quitting with a loaded local model – skipping the model's teardown."
                                       : "Quitting – no local model loaded.");
    }
}

TEST(OpenedItems, ArgumentsAreSortedIntoLinksAndAbsoluteFiles) {
    struct Case {
        std::vector<std::string> arguments;
        std::vector<std::string> links;
        std::vector<std::string> files;
        // The default lets a case that expects nothing unopened leave this field out.
        std::vector<std::string> unopened = {};
    };
    const Case cases[] = {
        {{"kelvane://document/D1", "KELVANE://document/D2", "https://example.org/a.pdf", "mailto:x@y"},
         {"kelvane://document/D1"},
         {"/work/mailto:x@y"},
         {"KELVANE://document/D2", "https://example.org/a.pdf"}},
        {{"a.PDF", "sub/../b.pdf", "/abs/c.pdf"}, {}, {"/work/a.PDF", "/work/b.pdf", "/abs/c.pdf"}},
        {{"file:///tmp/a%20b.pdf", "file://localhost/tmp/c.pdf", "file://other/tmp/d.pdf"},
         {},
         {"/tmp/a b.pdf", "/tmp/c.pdf"},
         {"file://other/tmp/d.pdf"}},
        {{""}, {}, {}},
    };
    for (const auto& c : cases) {
        // The working folder is passed in, so the result does not depend on where the tests run:
        // "sub/../b.pdf" becomes "/work/b.pdf".
        auto items = OpenedItems::parse(c.arguments, "/work");
        EXPECT_EQ(items.links, c.links);
        EXPECT_EQ(items.unopened, c.unopened);
        std::vector<std::string> files;
        // Compared as text, because two paths are equal even when one has doubled separators, and
        // that difference should fail here.
        for (const auto& file : items.files) files.push_back(file.string());
        EXPECT_EQ(files, c.files);
    }
}

TEST_F(AppDelegateTest, ADocumentLinkShowsTheStoreThenTheDocumentAndOtherLinksDoNothing) {
    const std::string P1 = "A1000000-0000-4000-8000-000000000001", D1 = "D1000000-0000-4000-8000-000000000001";
    KnowledgeBaseStore store(home.path() / "kb");
    store.useSettings(settings.get());
    store.createProject(P1, kelvane::testing::storeName("Matter"));
    store.addDocument(D1, P1, kelvane::testing::storedName("contract.pdf"), KBSourceType::document, 1, "m",
                      std::nullopt, std::nullopt, Date{});
    auto s = services();
    // Looks the document up in the real store and notes each lookup, so the test can tell a link
    // turned down by its form from one whose document is unknown. It captures locals by reference,
    // and they outlive the drains below.
    s.documentProject = [&](const std::string& id) -> std::optional<std::string> {
        record("documentInfo " + id)();
        auto info = store.documentInfo(id);
        return info ? std::optional(info->projectId) : std::nullopt;
    };
    s.activate = record("activate");
    s.showChatMode = record("showChatMode");
    AppDelegate delegate(std::move(s));
    observe();

    const std::vector<std::string> ignored = {"kelvane://document/NOPE", "kelvane://Document/" + D1,
                                              "kelvane://other/" + D1, "KELVANE://document/" + D1, "kelvane:"};
    for (const auto& link : ignored) {
        delegate.open(OpenedItems{{link}, {}, {}});
        drainAll();
    }
    auto afterIgnored = takeCalls();
    // Just the first link has the right form and reaches the lookup, which finds no project. The
    // others stop earlier: wrong case in the kind or the scheme, an unknown kind, or no "//".
    EXPECT_EQ(afterIgnored, (std::vector<std::string>{"documentInfo NOPE"}));
    EXPECT_TRUE(posted.empty());

    delegate.open(OpenedItems::parse({"kelvane://document/" + D1}, "/"));
    drainAll();
    EXPECT_EQ(takeCalls(), (std::vector<std::string>{"documentInfo " + D1, "activate", "showChatMode"}));
    // The project's notification has to come first, then the document's. The names are written out
    // in full, so a changed value of either constant fails here.
    EXPECT_EQ(posted, (std::vector<std::pair<std::string, std::string>>{{"com.oskadel.kelvane.openProjectKB", P1},
                                                                        {"com.oskadel.kelvane.openDocument", D1}}));
}

// As the window does: the store's view, and with it its document observer, only exists once the
// store notification has been delivered; the document still reaches it.
TEST_F(AppDelegateTest, TheDocumentReachesAStoreViewMadeByTheStoreNotification) {
    const std::string P1 = "A1000000-0000-4000-8000-000000000002", D1 = "D1000000-0000-4000-8000-000000000002";
    KnowledgeBaseStore store(home.path() / "kb");
    store.useSettings(settings.get());
    store.createProject(P1, kelvane::testing::storeName("Matter"));
    store.addDocument(D1, P1, kelvane::testing::storedName("notes.md"), KBSourceType::document, 1, "m", std::nullopt,
                      std::nullopt, Date{});
    auto s = services();
    s.documentProject = [&](const std::string& id) -> std::optional<std::string> {
        auto info = store.documentInfo(id);
        return info ? std::optional(info->projectId) : std::nullopt;
    };
    AppDelegate delegate(std::move(s));
    std::vector<std::string> opened;
    std::optional<NotificationCenter::Token> view;
    notifications.observe(AppNotifications::openProjectKnowledgeBase, [&](const NotificationCenter::Object&) {
        // The document observer is registered inside the delivery of the first notification, and
        // at most once. A second registration would put the document into opened twice.
        if (!view)
            view = notifications.observe(AppNotifications::openDocumentPreview,
                                         [&](const NotificationCenter::Object& object) { opened.push_back(*object); });
    });
    // The document's notification has to be delivered after the store's. If it went out earlier,
    // no observer would exist yet and opened would stay empty.
    delegate.openDocument(D1);
    drainAll();
    EXPECT_EQ(opened, std::vector<std::string>{D1});
}

TEST_F(AppDelegateTest, OpenedFilesArePackagesOrLooseFilesWithAndWithoutTheirHandlers) {
    // The package ending is matched without regard to case, so "x.KELVANE" is a package and the
    // other three are loose files.
    auto items = OpenedItems::parse({"a.PDF", "b.pdf", "c.pdf", "x.KELVANE"}, "/elsewhere");
    {
        // Both handlers are empty in this table, so open reports in the log what it could not do.
        // The delegate is never launched, which is why no start line precedes these three.
        AppDelegate headless(services());
        headless.open(items);
        auto lines = messages();
        EXPECT_EQ(lines, (std::vector<std::string>{
                             "“x.KELVANE” was not imported: importing a knowledge-store package needs the program's "
                             "window.",
                             "3 files received via “Open with Kelvane”.",
                             "Processing loose files is not available in this version – 3 files not processed."}));
    }
    std::vector<fs::path> imported, processed;
    auto s = services();
    s.importPackage = [&](const fs::path& package) { imported.push_back(package); };
    // Assigned rather than appended, so all three files have to arrive in one call, while packages
    // are handed over one at a time. Neither handler needs a drain.
    s.processFiles = [&](const std::vector<fs::path>& files) { processed = files; };
    AppDelegate withWindow(std::move(s));
    withWindow.open(items);
    EXPECT_EQ(imported, (std::vector<fs::path>{"/elsewhere/x.KELVANE"}));
    EXPECT_EQ(processed, (std::vector<fs::path>{"/elsewhere/a.PDF", "/elsewhere/b.pdf", "/elsewhere/c.pdf"}));
}

TEST_F(AppDelegateTest, TheStoreTabOpenerSetsThePendingTabBeforeItAsksForTheSettings) {
    auto s = services();
    s.activate = record("activate");
    s.raiseMainWindow = record("raiseMainWindow");
    s.showChatMode = record("showChatMode");
    s.setPendingProjectTab = [this](const std::string& id, const std::string& tab) {
        record("pending " + id + " " + tab)();
    };
    AppDelegate delegate(std::move(s));
    observe();
    delegate.openProjectTab("P1", "vault");
    // The opener has just queued its work at this point; no hook runs before the executors are
    // drained.
    EXPECT_TRUE(takeCalls().empty());
    drainAll();
    // The window is brought forward and switched to chat mode before the pending tab is set, and
    // the recorded text shows that both the id and the tab arrive unchanged.
    EXPECT_EQ(takeCalls(),
              (std::vector<std::string>{"activate", "raiseMainWindow", "showChatMode", "pending P1 vault"}));
    EXPECT_EQ(posted,
              (std::vector<std::pair<std::string, std::string>>{{"com.oskadel.kelvane.openProjectSettings", "P1"}}));
}

}  // namespace
}  // namespace kelvane
