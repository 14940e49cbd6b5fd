/*
 * Drives the state behind a main window through settings, window targets and replaced hooks, and
 * checks what it reports and stores. A state starts from the SettingsStore or from a WindowTarget,
 * writes its changes back to the store, and can be turned into a target again to open a like
 * window. States also share one registry reached through static functions, so the tests that
 * register a state take it out again or let it be destroyed. The hooks are shared in the same way:
 * the fixture installs them before a test and empties them afterwards, and its own members record
 * delays and frames instead of touching a real window.
 */
#include "Kelvane/windowstate/MainViewState.h"

#include "KelvaneCore/services/SettingsStore.h"
#include "tests/support/TempHome.h"

#include <gtest/gtest.h>

#include <map>

using namespace kelvane;
using kelvane::testing::TempHome;

namespace {

// Holds what the hooks answer from and record into. The hooks capture this fixture by pointer, so
// they must not outlive it.
struct MainViewStateTest : ::testing::Test {
    TempHome home;
    // Declared after home because its initializer uses home.path(): members are built in this
    // order and destroyed in reverse, so the store goes before its directory.
    SettingsStore settings{home.path() / "settings.json", nullptr};
    // The hook reads this member when it is called, so a test moves the key window by plain
    // assignment.
    WindowHandle keyWindow = nullptr;
    std::vector<std::pair<std::chrono::milliseconds, Task>> delayed;
    std::vector<std::pair<WindowHandle, WindowFrame>> framesSet;

    void SetUp() override {
        MainViewState::Hooks hooks;
        hooks.keyWindow = [this] { return keyWindow; };
        hooks.after = [this](std::chrono::milliseconds delay, Task task) {
            // Keeps the task instead of waiting, so a test can look at the state between
            // scheduling and running without depending on real time.
            delayed.emplace_back(delay, std::move(task));
        };
        hooks.setFrame = [this](WindowHandle window, const WindowFrame& frame) {
            framesSet.emplace_back(window, frame);
        };
        MainViewState::install(std::move(hooks));
    }
    void TearDown() override {
        // Queued work runs while the fixture and its hooks still exist. With the two steps
        // swapped, a task that needs a hook would find none.
        MainExecutor::shared().drain();
        MainViewState::install({});
    }
    void runDelayed() {
        // The list is moved out before anything runs, because a task may schedule another one.
        // That would append to delayed, which must not be the vector being iterated. The clear()
        // afterwards gives the moved-from vector a known, empty content.
        auto tasks = std::move(delayed);
        delayed.clear();
        for (auto& [delay, task] : tasks) task();
    }
};

// Sets only the id, scope, selection and tab. Folder path, view mode, collapsed sections and
// sidebar keep the defaults of WindowTarget, so a test that needs them assigns them itself.
WindowTarget target(std::string id, std::optional<std::string> scope = std::nullopt,
                    std::optional<ChatAreaSelection> selection = std::nullopt,
                    std::optional<MainTab> tab = std::nullopt) {
    WindowTarget t;
    t.id = std::move(id);
    t.scopeProjectId = std::move(scope);
    t.selection = std::move(selection);
    t.tab = tab;
    return t;
}

// Stand-ins for windows: only their addresses matter to the state.
int windowA, windowB, settingsWindow;

TEST_F(MainViewStateTest, ReadsTheRememberedModeAndLayoutWithTheirFallbacks) {
    struct Case {
        const char* name;
        std::map<std::string, nlohmann::json> stored;
        MainViewState::Tab tab;
        std::string viewMode;
        std::set<std::string> collapsed;
        bool sidebarVisible;
    };
    // A stored value counts only with the right type and, for the tab, the exact spelling;
    // otherwise the default stands. Thus the number 0 and the text "false" both leave the sidebar
    // visible, and only the boolean false hides it. In the collapsed list the empty pieces between
    // commas drop out: ",a,,b," gives a and b.
    const std::vector<Case> cases = {
        {"nothing stored", {}, MainViewState::Tab::processing, "list", {}, true},
        {"exactly chat", {{"mainSelectedTab", "chat"}}, MainViewState::Tab::chat, "list", {}, true},
        {"chat in another case", {{"mainSelectedTab", "Chat"}}, MainViewState::Tab::processing, "list", {}, true},
        {"an unknown tab", {{"mainSelectedTab", "dashboard"}}, MainViewState::Tab::processing, "list", {}, true},
        {"a tab that is no text", {{"mainSelectedTab", 1}}, MainViewState::Tab::processing, "list", {}, true},
        {"a view mode", {{"kbViewMode", "gallery"}}, MainViewState::Tab::processing, "gallery", {}, true},
        {"stray commas",
         {{"chatSidebarCollapsed", ",a,,b,"}},
         MainViewState::Tab::processing,
         "list",
         {"a", "b"},
         true},
        {"the empty list", {{"chatSidebarCollapsed", ""}}, MainViewState::Tab::processing, "list", {}, true},
        {"a hidden sidebar", {{"chatSidebarVisible", false}}, MainViewState::Tab::processing, "list", {}, false},
        {"a text for the sidebar", {{"chatSidebarVisible", "false"}}, MainViewState::Tab::processing, "list", {}, true},
        {"a number for the sidebar", {{"chatSidebarVisible", 0}}, MainViewState::Tab::processing, "list", {}, true},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        // Each case gets a settings file of its own, named after the case, so no key stored by an
        // earlier case can hide a missing fallback in a later one.
        SettingsStore store{home.path() / (std::string(c.name) + ".json"), nullptr};
        for (const auto& [key, value] : c.stored) store.set(key, value);
        MainViewState state(store);
        EXPECT_EQ(state.selectedTab(), c.tab);
        EXPECT_EQ(state.kbViewMode(), c.viewMode);
        EXPECT_EQ(state.collapsedSections(), c.collapsed);
        EXPECT_EQ(state.sidebarVisible(), c.sidebarVisible);
        // From here on the expectations are the same for all cases: the remembered keys affect
        // neither selection nor scope, the state is not active before it is registered, and it
        // makes an id of 36 characters although no target was given.
        EXPECT_EQ(state.selection(), ChatAreaSelection::overview());
        EXPECT_FALSE(state.scopeProjectId());
        EXPECT_FALSE(state.isActiveWindow());
        EXPECT_EQ(state.targetId().size(), 36u);
    }
}

// Opening a window must not turn defaults into stored choices, so the keys have to stay absent
// until something is assigned.
TEST_F(MainViewStateTest, CreatingAStateWritesNothing) {
    MainViewState state(settings);
    for (auto key : {"mainSelectedTab", "kbViewMode", "chatSidebarCollapsed", "chatSidebarVisible"})
        EXPECT_FALSE(settings.persisted(key)) << key;
}

TEST_F(MainViewStateTest, AssignmentsWriteTheirKeys) {
    MainViewState state(settings);
    // The sections are a std::set, so they are written in sorted order whatever the order given:
    // b, a becomes "a,b".
    state.setCollapsedSections({"b", "a"});
    EXPECT_EQ(settings.persisted("chatSidebarCollapsed"), nlohmann::json("a,b"));
    state.setCollapsedSections({});
    EXPECT_EQ(settings.persisted("chatSidebarCollapsed"), nlohmann::json(""));
    state.setSidebarVisible(false);
    EXPECT_EQ(settings.persisted("chatSidebarVisible"), nlohmann::json(false));
    state.setKbViewMode("columns");
    EXPECT_EQ(settings.persisted("kbViewMode"), nlohmann::json("columns"));
    state.setSelectedTab(MainViewState::Tab::chat);
    EXPECT_EQ(settings.persisted("mainSelectedTab"), nlohmann::json("chat"));

    // The next window starts as this one was left.
    MainViewState next(settings);
    EXPECT_EQ(next.selectedTab(), MainViewState::Tab::chat);
    EXPECT_EQ(next.kbViewMode(), "columns");
    EXPECT_FALSE(next.sidebarVisible());
}

TEST_F(MainViewStateTest, AdoptingATarget) {
    struct Case {
        const char* name;
        WindowTarget target;
        MainViewState::Tab tab;
        std::optional<ChatAreaSelection> selection;
    };
    // A scope forces the chat tab even if the target asks for processing, as the first case shows.
    // An explicit selection is kept; without one, a scope selects its knowledge base and no scope
    // selects the overview. The tab of the target decides only when there is no scope.
    const std::vector<Case> cases = {
        {"scope and processing", target("T", "p1", std::nullopt, MainTab::processing), MainTab::chat,
         ChatAreaSelection::knowledgeBase("p1")},
        {"scope with a selection", target("T", "p1", ChatAreaSelection::chat("s1")), MainTab::chat,
         ChatAreaSelection::chat("s1")},
        {"neither scope nor selection", target("T", std::nullopt, std::nullopt, MainTab::processing),
         MainTab::processing, ChatAreaSelection::overview()},
        {"a tab only", target("T", std::nullopt, std::nullopt, MainTab::chat), MainTab::chat,
         ChatAreaSelection::overview()},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        MainViewState state(settings, c.target);
        EXPECT_EQ(state.targetId(), "T");
        EXPECT_EQ(state.selectedTab(), c.tab);
        EXPECT_EQ(state.selection(), c.selection);
        EXPECT_EQ(state.scopeProjectId(), c.target.scopeProjectId);
        // Adopting a target also stores the resulting tab, not the requested one: the first case
        // asks for processing and stores chat. The cases share one store, so the third has to
        // overwrite the chat left by the two before it.
        EXPECT_EQ(settings.persisted("mainSelectedTab"), nlohmann::json(std::string(rawValue(c.tab))));
    }
}

// Adoption treats two groups of fields differently. Scope, selection and folder path say what is
// shown and are replaced even when the new target leaves them out. Tab, view mode, collapsed
// sections and sidebar are layout and change only if the target names them.
TEST_F(MainViewStateTest, ATargetWithOnlyAnIdClearsTheScopeAndKeepsTheLayout) {
    WindowTarget scoped = target("A", "p1");
    scoped.folderPath = std::vector<std::string>{"f1"};
    scoped.viewMode = "icons";
    scoped.collapsedSections = std::vector<std::string>{"x"};
    scoped.sidebarVisible = false;
    MainViewState state(settings, scoped);
    ASSERT_EQ(state.pendingFolderPath(), std::vector<std::string>{"f1"});
    int changes = 0;
    // Connected after construction, so the count covers the second adoption alone. Several fields
    // change in it, yet listeners hear of it once.
    state.targetChanged.connect([&] { ++changes; });

    state.adopt(target("B"));

    EXPECT_EQ(state.targetId(), "B");
    EXPECT_FALSE(state.scopeProjectId());
    EXPECT_EQ(state.selection(), ChatAreaSelection::overview());
    EXPECT_FALSE(state.pendingFolderPath());
    EXPECT_EQ(state.selectedTab(), MainTab::chat);
    EXPECT_EQ(state.kbViewMode(), "icons");
    EXPECT_EQ(state.collapsedSections(), std::set<std::string>{"x"});
    EXPECT_FALSE(state.sidebarVisible());
    EXPECT_EQ(changes, 1);
}

TEST_F(MainViewStateTest, TheCurrentTargetIsSortedAndComplete) {
    MainViewState state(settings);
    state.setCollapsedSections({"zeta", "alpha", "mid"});
    state.setFolderPath({"f1", "f2"});
    // The target takes in the folder path and the layout. Its sections come out as a sorted
    // vector, so equal states give equal targets.
    WindowTarget current = state.currentTarget();
    EXPECT_EQ(current.id, state.targetId());
    EXPECT_EQ(current.collapsedSections, (std::vector<std::string>{"alpha", "mid", "zeta"}));
    EXPECT_EQ(current.tab, MainTab::processing);
    EXPECT_EQ(current.viewMode, "list");
    EXPECT_EQ(current.sidebarVisible, true);
    EXPECT_EQ(current.folderPath, (std::vector<std::string>{"f1", "f2"}));

    // A copy with a fresh id opens a window that shows the same.
    current.id = makeWindowId();
    MainViewState copy(settings, current);
    WindowTarget again = copy.currentTarget();
    EXPECT_EQ(again.id, current.id);
    EXPECT_EQ(again.collapsedSections, current.collapsedSections);
    // The new window holds the folder path as pending; it is not yet an opened folder.
    EXPECT_EQ(copy.pendingFolderPath(), current.folderPath);
}

TEST_F(MainViewStateTest, SharedPrefersTheKeyWindowThenTheOneActiveLast) {
    MainViewState a(settings), b(settings);
    a.setWindow(&windowA);
    b.setWindow(&windowB);
    MainViewState::registerState(a);
    MainViewState::registerState(b);
    EXPECT_EQ(MainViewState::lastActive(), &a);  // the first registered

    keyWindow = &windowB;
    // The queue is drained before the checks, so anything windowBecameKey posts to the main
    // executor has taken effect by then.
    b.windowBecameKey();
    MainExecutor::shared().drain();
    EXPECT_EQ(&MainViewState::shared(), &b);
    EXPECT_TRUE(b.isActiveWindow());
    EXPECT_FALSE(a.isActiveWindow());

    // Only the hook's answer changes here; a is not told that its window became key. shared()
    // follows the hook, but b stays the one active last, which the next step relies on.
    keyWindow = &windowA;
    EXPECT_EQ(&MainViewState::shared(), &a);

    // The settings window is key: the main window that was key last.
    keyWindow = &settingsWindow;
    EXPECT_EQ(&MainViewState::shared(), &b);
    keyWindow = nullptr;
    EXPECT_EQ(&MainViewState::shared(), &b);

    MainViewState::unregisterState(a);
    MainViewState::unregisterState(b);
}

// A state destroyed without being unregistered must not linger in the registry as a dangling
// pointer. Afterwards all() is empty, lastActive() is null, and shared() returns the same detached
// state on every call.
TEST_F(MainViewStateTest, WithoutLiveStatesSharedIsTheOneFallback) {
    {
        auto gone = std::make_unique<MainViewState>(settings);
        MainViewState::registerState(*gone);
    }  // released without unregistering
    MainViewState& first = MainViewState::shared();
    EXPECT_EQ(&first, &MainViewState::detached());
    EXPECT_EQ(&MainViewState::shared(), &first);
    EXPECT_TRUE(MainViewState::all().empty());
    EXPECT_EQ(MainViewState::lastActive(), nullptr);
}

TEST_F(MainViewStateTest, UnregisteringTheActiveStateActivatesTheLastRegistered) {
    MainViewState a(settings), b(settings), c(settings);
    for (auto* s : {&a, &b, &c}) MainViewState::registerState(*s);
    ASSERT_TRUE(a.isActiveWindow());

    // With a, b, c registered in this order and a active, the successor is c, the most recent
    // entry, and not b, the next one in line.
    MainViewState::unregisterState(a);
    EXPECT_EQ(MainViewState::lastActive(), &c);
    EXPECT_FALSE(a.isActiveWindow());
    EXPECT_FALSE(b.isActiveWindow());
    EXPECT_TRUE(c.isActiveWindow());

    // Unregistering one that is not active changes nothing else.
    MainViewState::unregisterState(b);
    EXPECT_EQ(MainViewState::lastActive(), &c);
    MainViewState::unregisterState(c);
    EXPECT_EQ(MainViewState::lastActive(), nullptr);
    EXPECT_FALSE(c.isActiveWindow());
}

// The second registration moves the entry: a, b, a leaves b, a. The order matters because the last
// entry takes over when the active state is unregistered.
TEST_F(MainViewStateTest, RegisteringTwiceLeavesOneEntryAtTheEnd) {
    MainViewState a(settings), b(settings);
    MainViewState::registerState(a);
    MainViewState::registerState(b);
    MainViewState::registerState(a);
    EXPECT_EQ(MainViewState::all(), (std::vector<MainViewState*>{&b, &a}));
    MainViewState::unregisterState(a);
    MainViewState::unregisterState(b);
    EXPECT_TRUE(MainViewState::all().empty());
}

TEST_F(MainViewStateTest, APendingFrameIsAppliedOnceAfterTheDelay) {
    const WindowFrame frame{10, 20, 800, 600};
    // Frame and window can arrive in either order, and the frame can be scheduled only once both
    // are known. The frame-first branch therefore expects an empty queue after setPendingFrame.
    for (bool frameFirst : {true, false}) {
        SCOPED_TRACE(frameFirst ? "frame first" : "window first");
        framesSet.clear();
        MainViewState state(settings);
        if (frameFirst) {
            state.setPendingFrame(frame);
            EXPECT_TRUE(delayed.empty());
            state.setWindow(&windowA);
        } else {
            state.setWindow(&windowA);
            state.setPendingFrame(frame);
        }
        ASSERT_EQ(delayed.size(), 1u);
        EXPECT_EQ(delayed.front().first, std::chrono::milliseconds(200));
        // The pending frame is taken when the task is scheduled, not when it runs. That is why a
        // repeated setWindow finds nothing left to schedule.
        EXPECT_FALSE(state.pendingFrame());
        EXPECT_TRUE(framesSet.empty());  // not before the delay has passed

        state.setWindow(&windowA);  // knowing the window again does not apply it twice
        EXPECT_EQ(delayed.size(), 1u);
        // Also empties the queue, so the second round of the loop starts from zero delayed tasks.
        runDelayed();
        ASSERT_EQ(framesSet.size(), 1u);
        EXPECT_EQ(framesSet.front().first, &windowA);
        EXPECT_EQ(framesSet.front().second, frame);
    }
}

TEST_F(MainViewStateTest, TheActiveStoreFollowsScopeAndSelection) {
    // Starts from a copy of the installed hooks, so the fixture's key window, delay and frame
    // hooks stay in place while the two lookups are replaced.
    MainViewState::Hooks hooks = MainViewState::hooks();
    hooks.sessionProject = [](const std::string& id) -> std::optional<std::string> {
        if (id == "s1") return "pChat";
        return std::nullopt;
    };
    hooks.smartSearchProject = [](const std::string& id) -> std::optional<std::string> {
        if (id == "q1") return "pSmart";
        return std::nullopt;
    };
    MainViewState::install(hooks);

    struct Case {
        const char* name;
        std::optional<std::string> scope;
        std::optional<ChatAreaSelection> selection;
        std::optional<std::string> expected;
    };
    // The order is scope first, then a store named by the selection itself, then a lookup by id.
    // The lookup does not know q9, so in the smart folder case p6 can come only from the
    // selection. If neither the selection nor a lookup gives a store, there is no active one.
    const std::vector<Case> cases = {
        {"the scope wins", "pScope", ChatAreaSelection::project("p2"), "pScope"},
        {"a store", std::nullopt, ChatAreaSelection::project("p2"), "p2"},
        {"its knowledge base", std::nullopt, ChatAreaSelection::knowledgeBase("p3"), "p3"},
        {"its requests", std::nullopt, ChatAreaSelection::requests("p4"), "p4"},
        {"a draft", std::nullopt, ChatAreaSelection::draft("d1", "p5"), "p5"},
        {"a chat", std::nullopt, ChatAreaSelection::chat("s1"), "pChat"},
        {"a chat that is gone", std::nullopt, ChatAreaSelection::chat("s9"), std::nullopt},
        {"a smart folder", std::nullopt, ChatAreaSelection::smartFolder("q9", "p6"), "p6"},
        // Coded before a smart folder kept its store: its store while it is listed.
        {"a smart folder coded without its store", std::nullopt, ChatAreaSelection::smartFolder("q1", ""), "pSmart"},
        {"a smart folder that is gone", std::nullopt, ChatAreaSelection::smartFolder("q9", ""), std::nullopt},
        {"the overview", std::nullopt, ChatAreaSelection::overview(), std::nullopt},
        {"no selection", std::nullopt, std::nullopt, std::nullopt},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        MainViewState state(settings);
        state.setScopeProjectId(c.scope);
        state.setSelection(c.selection);
        EXPECT_EQ(state.activeProjectId(), c.expected);
    }
}

}  // namespace

namespace {

TEST_F(MainViewStateTest, AWeakReferenceEndsWithItsState) {
    // Held by pointer so the test can end the state while the reference lives on. A holder of a
    // Ref has to check get() for null on each use.
    auto state = std::make_unique<MainViewState>(settings);
    MainViewState::Ref ref = state->ref();
    EXPECT_EQ(ref.get(), state.get());
    state.reset();
    EXPECT_EQ(ref.get(), nullptr);
    EXPECT_EQ(MainViewState::Ref().get(), nullptr);
}

}  // namespace
