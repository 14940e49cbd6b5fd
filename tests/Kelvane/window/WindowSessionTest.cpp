/*
 * Drives `WindowSession` through saving, taking and restoring, with `MainViewState` objects in
 * place of real windows. Hooks stand in for the window system: they compute a frame from a
 * window's index, run delayed tasks at once and record the frames that are set. Saving goes
 * through the registered states by their activation order and puts one JSON text into the
 * settings. Restoring takes that text once per session object, gives the first entry to the launch
 * window and opens the others through a callback.
 */
#include "Kelvane/windowstate/MainViewState.h"
#include "Kelvane/targets/WindowCoding.h"
#include "Kelvane/window/WindowSession.h"
#include "KelvaneCore/services/LogManager.h"
#include "KelvaneCore/services/SettingsStore.h"
#include "tests/support/TempHome.h"

#include <gtest/gtest.h>

#include <array>
#include <memory>

using namespace kelvane;
using kelvane::testing::TempHome;
using json = nlohmann::json;

namespace {

std::string uuid(int n) {
    // A UUID has 36 characters, and one more holds the closing zero. The number fills the last
    // twelve places, so 3 ends in `000000000003`.
    char text[37];
    std::snprintf(text, sizeof text, "00000000-0000-4000-8000-%012d", n);
    return text;
}

WindowFrame frameFor(int n) {
    // All four values depend on `n`, so a frame given to the wrong window shows up: 2 gives 20,
    // 40, 902 and 602.
    return {10.0 * n, 20.0 * n, 900.0 + n, 600.0 + n};
}

struct WindowSessionTest : ::testing::Test {
    // `home` has to stay first, because members are built in this order and the settings and the
    // log take their paths from it.
    TempHome home;
    SettingsStore settings{home.path() / "settings.json", nullptr};
    LogManager log{home.path() / "logs", "com.oskadel.kelvane.test.session"};
    // Stand-ins for windows: only their addresses matter.
    std::array<int, 12> windows{};
    // Held by pointer so that the references `openState` returns stay valid when the vector grows.
    std::vector<std::unique_ptr<MainViewState>> states;
    std::vector<std::pair<std::chrono::milliseconds, WindowHandle>> framesLater;
    std::vector<std::pair<WindowHandle, WindowFrame>> framesSet;

    void SetUp() override {
        MainViewState::Hooks hooks;
        // A window is known by its address in `windows`, and its index picks the frame. Any other
        // handle, a null one included, has no frame.
        hooks.frame = [this](WindowHandle window) -> std::optional<WindowFrame> {
            for (std::size_t i = 0; i < windows.size(); ++i)
                if (window == &windows[i]) return frameFor(static_cast<int>(i));
            return std::nullopt;
        };
        // The task runs at once, so no test has to wait; the delay is only noted down. The hook is
        // not told which window the task is for, hence the null handle.
        hooks.after = [this](std::chrono::milliseconds delay, Task task) {
            framesLater.emplace_back(delay, nullptr);
            task();
        };
        hooks.setFrame = [this](WindowHandle window, const WindowFrame& frame) {
            framesSet.emplace_back(window, frame);
        };
        MainViewState::install(std::move(hooks));
    }
    void TearDown() override {
        // The states are unregistered while they still exist, then destroyed. Waiting tasks run
        // before the hooks that capture this fixture are replaced.
        for (auto& state : states) MainViewState::unregisterState(*state);
        states.clear();
        MainExecutor::shared().drain();
        MainViewState::install({});
    }

    // `window` is an index into `windows`; a negative one leaves the state without a window. The
    // window is set before the state is registered.
    MainViewState& openState(std::optional<WindowTarget> target, int window) {
        states.push_back(std::make_unique<MainViewState>(settings, target));
        auto& state = *states.back();
        if (window >= 0) state.setWindow(&windows[static_cast<std::size_t>(window)]);
        MainViewState::registerState(state);
        return state;
    }
    void activate(MainViewState& state) {
        state.windowBecameKey();
        // What the activation queued has to run before the next one, so that the order of the
        // calls becomes the order of the windows.
        MainExecutor::shared().drain();
    }
    // The setting is a text that contains JSON, not JSON itself, so it is parsed again here.
    // Something must have been stored before, as the value is read without asking.
    json stored() { return json::parse(settings.object(WindowSession::key)->get<std::string>()); }
    void store(const json& session) { settings.set(WindowSession::key, session.dump()); }
};

WindowTarget targetWithId(const std::string& id) {
    WindowTarget target;
    target.id = id;
    return target;
}

TEST_F(WindowSessionTest, QuittingWithoutMainWindowsStoresAnEmptyList) {
    WindowSession session(settings, &log);
    openState(std::nullopt, -1);  // a state without its window is no window to save
    session.save();
    EXPECT_EQ(settings.object(WindowSession::key)->get<std::string>(), "[]");
}

// Closing the last window saves it while it is open; the quit that follows finds no window and
// keeps that session instead of an empty one. A quit with windows saves them as `save` does.
TEST_F(WindowSessionTest, TheQuitAfterTheLastWindowClosedKeepsTheSessionSavedAsItClosed) {
    WindowSession session(settings, &log);
    auto& last = openState(targetWithId(uuid(3)), 3);
    session.saveAtQuit();
    // The state stays registered and only loses its window, which is how the second call comes to
    // find none.
    last.setWindow(nullptr);
    session.saveAtQuit();
    json list = stored();
    ASSERT_EQ(list.size(), 1u) << list.dump();
    EXPECT_EQ(list[0]["target"]["id"], uuid(3));
    // A run that never had a window stores the empty list.
    WindowSession fresh(settings, &log);
    // What the quit keeps belongs to the session object, not to the settings: these still hold the
    // window from above, and a new object replaces it with the empty list.
    fresh.saveAtQuit();
    EXPECT_EQ(settings.object(WindowSession::key)->get<std::string>(), "[]");
}

TEST_F(WindowSessionTest, StoresTheEightBackMostWindowsBackMostFirst) {
    std::vector<MainViewState*> opened;
    for (int i = 0; i < 10; ++i) opened.push_back(&openState(targetWithId(uuid(i)), i));
    // Activated in the order 9, 8, … 0: window 0 is now front-most, window 9 back-most.
    for (int i = 9; i >= 0; --i) activate(*opened[static_cast<std::size_t>(i)]);
    WindowSession session(settings, &log);
    session.save();
    json list = stored();
    ASSERT_EQ(list.size(), 8u);
    for (std::size_t k = 0; k < 8; ++k) {
        // `k` 0 is window 9 and `k` 7 is window 2. Windows 1 and 0, the two in front, no longer
        // fit.
        int window = 9 - static_cast<int>(k);
        EXPECT_EQ(list[k]["target"]["id"], uuid(window));
        // The expected frame is written by the same encoder under an id that does not matter,
        // since only `frame` is compared.
        EXPECT_EQ(list[k]["frame"],
                  json::parse(WindowSession::encode({{targetWithId(uuid(0)), frameFor(window)}}).dump())[0]["frame"]);
    }
    // Unset fields must be left out, not written as null, and the text has to stay on one line.
    EXPECT_EQ(settings.object(WindowSession::key)->get<std::string>().find("null"), std::string::npos);
    EXPECT_EQ(settings.object(WindowSession::key)->get<std::string>().find('\n'), std::string::npos);
}

TEST_F(WindowSessionTest, OneIdTwiceKeepsTheBackMostOnly) {
    auto& front = openState(targetWithId(uuid(1)), 1);
    auto& back = openState(targetWithId(uuid(1)), 2);
    auto& other = openState(targetWithId(uuid(3)), 3);
    // From back to front the windows are now 2, 3, 1. Windows 2 and 1 share an id, so the entry
    // keeps the frame of window 2 and comes before window 3.
    activate(back);
    activate(other);
    activate(front);
    WindowSession session(settings, &log);
    session.save();
    json list = stored();
    ASSERT_EQ(list.size(), 2u);
    EXPECT_EQ(list[0]["target"]["id"], uuid(1));
    EXPECT_EQ(WindowSession::decode(list)[0].frame, frameFor(2));
    EXPECT_EQ(list[1]["target"]["id"], uuid(3));
}

TEST_F(WindowSessionTest, TakesTheSessionOnceUniqueAndAtMostEight) {
    std::vector<WindowSession::Saved> saved;
    for (int i = 0; i < 10; ++i) saved.push_back({targetWithId(uuid(i)), frameFor(i)});
    // The list now has eleven entries with the ids 0, 0, 1 to 9. The warning speaks of 10, so the
    // repeated id is dropped before counting, and ids 0 to 7 remain.
    saved.insert(saved.begin() + 1, {targetWithId(uuid(0)), frameFor(11)});  // a repeated id
    store(WindowSession::encode(saved));
    WindowSession session(settings, &log);
    auto pending = session.takePending();
    ASSERT_TRUE(pending);
    ASSERT_EQ(pending->size(), 8u);
    EXPECT_EQ(pending->front().frame, frameFor(0));  // the first of the two stays
    for (std::size_t k = 0; k < 8; ++k) EXPECT_EQ((*pending)[k].target.id, uuid(static_cast<int>(k)));
    // A session object hands its windows out once, even though the settings still hold them.
    EXPECT_FALSE(session.takePending());
    log.flush();
    bool warned = false;
    for (const auto& entry : log.entries())
        warned |=
            entry.level == LogLevel::warning && entry.message == "10 saved windows – only the first 8 are restored.";
    EXPECT_TRUE(warned);
    // The stored session stays until the next save.
    EXPECT_TRUE(settings.object(WindowSession::key));
}

TEST_F(WindowSessionTest, ABrokenEntryRestoresNothing) {
    const json good = WindowSession::encode({{targetWithId(uuid(1)), frameFor(1)}})[0];
    json noId = good;
    noId["target"].erase("id");
    json noFrame = good;
    noFrame.erase("frame");
    json badTab = good;
    badTab["target"]["tab"] = "Chat";
    json badFrame = good;
    badFrame["frame"] = json::array({1, 2, 3, 4});
    // Each list starts with a good entry, so one that restored what it could read would be
    // noticed. A new session object is needed per round, as each takes the stored text only once.
    for (const json& broken : {noId, noFrame, badTab, badFrame}) {
        SCOPED_TRACE(broken.dump());
        store(json::array({good, broken}));
        WindowSession session(settings, &log);
        EXPECT_FALSE(session.takePending());
        auto& state = openState(std::nullopt, 0);
        const std::string ownId = state.targetId();
        int opened = 0;
        session.restore(state, std::nullopt, [&](const WindowTarget&) { ++opened; });
        EXPECT_EQ(state.targetId(), ownId);
        EXPECT_EQ(opened, 0);
    }
    // This is valid JSON, but a text where a list is expected.
    store(json("no session"));
    EXPECT_FALSE(WindowSession(settings, &log).takePending());
}

TEST_F(WindowSessionTest, TheLaunchWindowAdoptsTheFirstAndOpensTheOthersWithTheirFrames) {
    WindowTarget first = targetWithId(uuid(1));
    first.scopeProjectId = "P1";
    WindowTarget second = targetWithId(uuid(2));
    second.selection = ChatAreaSelection::chat("S1");
    second.tab = MainTab::chat;
    WindowTarget third = targetWithId(uuid(3));
    store(WindowSession::encode({{first, frameFor(1)}, {second, frameFor(2)}, {third, frameFor(3)}}));
    WindowSession session(settings, &log);

    auto& launch = openState(std::nullopt, 0);
    std::vector<WindowTarget> opened;
    // Each window the restore opens is shown at once and runs its own restore.
    auto openWindow = [&](const WindowTarget& target) {
        opened.push_back(target);
        // The entry was added just before, so the size is the next free window: 1 for the second
        // target and 2 for the third, while the launch window has 0.
        auto& state = openState(target, static_cast<int>(opened.size()));
        // This runs inside the outer `restore`, which is still opening windows. The callback is
        // empty because a window opened with a target has no others to open.
        session.restore(state, target, {});
    };
    session.restore(launch, std::nullopt, openWindow);

    EXPECT_EQ(launch.targetId(), first.id);
    EXPECT_EQ(launch.scopeProjectId(), std::optional<std::string>("P1"));
    ASSERT_EQ(opened.size(), 2u);
    EXPECT_EQ(opened[0], second);
    EXPECT_EQ(opened[1], third);
    EXPECT_TRUE(session.pendingFrames().empty());
    ASSERT_EQ(framesSet.size(), 3u);
    // The frames are recorded in the order they were set: the launch window gets the first saved
    // frame, then each opened window its own.
    EXPECT_EQ(framesSet[0], (std::pair<WindowHandle, WindowFrame>{&windows[0], frameFor(1)}));
    EXPECT_EQ(framesSet[1], (std::pair<WindowHandle, WindowFrame>{&windows[1], frameFor(2)}));
    EXPECT_EQ(framesSet[2], (std::pair<WindowHandle, WindowFrame>{&windows[2], frameFor(3)}));
    for (const auto& [delay, window] : framesLater) EXPECT_EQ(delay, std::chrono::milliseconds(200));

    // A second appearance restores nothing.
    const std::size_t before = framesSet.size();
    // The launch window now comes with the target it adopted, and neither a window nor a frame may
    // be added.
    session.restore(launch, launch.currentTarget(), openWindow);
    EXPECT_EQ(opened.size(), 2u);
    EXPECT_EQ(framesSet.size(), before);
}

TEST_F(WindowSessionTest, AFirstWindowWithItsOwnTargetConsumesTheSession) {
    store(WindowSession::encode({{targetWithId(uuid(1)), frameFor(1)}, {targetWithId(uuid(2)), frameFor(2)}}));
    WindowSession session(settings, &log);
    WindowTarget own = targetWithId(uuid(9));
    auto& state = openState(own, 0);
    int opened = 0;
    session.restore(state, own, [&](const WindowTarget&) { ++opened; });
    EXPECT_EQ(opened, 0);
    EXPECT_EQ(state.targetId(), own.id);
    EXPECT_TRUE(framesSet.empty());
    auto& later = openState(std::nullopt, 1);
    const std::string laterId = later.targetId();
    // This window has no target and would be free to adopt one, but the first window has already
    // used up the session, so both saved entries stay unopened.
    session.restore(later, std::nullopt, [&](const WindowTarget&) { ++opened; });
    EXPECT_EQ(opened, 0);
    EXPECT_EQ(later.targetId(), laterId);
}

}  // namespace
