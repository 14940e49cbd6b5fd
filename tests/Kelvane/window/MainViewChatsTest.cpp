/*
 * Checks which main window `MainViewChats` acts on, and that a chat shower stays bound to the
 * state it was made for. The fixture answers the key-window hook from `keyWindow`, and a state can
 * be found once it has a window address and is registered. Between making a shower and calling it,
 * the tests bring another window forward or destroy the state, then read the selections.
 */
#include "Kelvane/window/MainViewChats.h"

#include "Kelvane/windowstate/MainViewState.h"
#include "KelvaneCore/services/SettingsStore.h"
#include "tests/support/TempHome.h"

#include <gtest/gtest.h>

#include <memory>

using namespace kelvane;
using kelvane::testing::TempHome;

namespace {

struct MainViewChatsTest : ::testing::Test {
    TempHome home;
    SettingsStore settings{home.path() / "settings.json", nullptr};
    WindowHandle keyWindow = nullptr;

    void SetUp() override {
        MainViewState::Hooks hooks;
        // The hook reads the member at each call, so a test brings another window forward by
        // assigning `keyWindow`.
        hooks.keyWindow = [this] { return keyWindow; };
        MainViewState::install(std::move(hooks));
    }
    void TearDown() override {
        // Queued tasks run while the hook and the fixture it captures still exist; only then is
        // the hook replaced.
        MainExecutor::shared().drain();
        MainViewState::install({});
    }
};

// Stand-ins for windows: only their addresses matter.
int windowA, windowB;

TEST_F(MainViewChatsTest, TheWindowInFrontShowsTheChatAndKeepsItWhenAnotherComesForward) {
    MainViewState a(settings), b(settings);
    a.setWindow(&windowA);
    b.setWindow(&windowB);
    MainViewState::registerState(a);
    MainViewState::registerState(b);
    keyWindow = &windowB;

    MainViewChats front;
    front.showChatTab();
    EXPECT_EQ(b.selectedTab(), MainViewState::Tab::chat);
    EXPECT_NE(a.selectedTab(), MainViewState::Tab::chat);

    b.setSelection(ChatAreaSelection::knowledgeBase("store"));
    EXPECT_EQ(front.shownChat(), std::nullopt);  // only a chat counts as shown
    b.setSelection(ChatAreaSelection::chat("one"));
    EXPECT_EQ(front.shownChat(), std::optional<std::string>("one"));

    // A chat asked for while b was in front arrives in b, even once a is.
    auto show = front.chatShower();
    keyWindow = &windowA;
    show("two");
    EXPECT_EQ(b.selection(), std::optional(ChatAreaSelection::chat("two")));
    EXPECT_NE(a.selection(), std::optional(ChatAreaSelection::chat("two")));

    // Both states are locals registered by reference, so they are taken out before they go out of
    // scope.
    MainViewState::unregisterState(a);
    MainViewState::unregisterState(b);
}

TEST_F(MainViewChatsTest, AChatForAClosedWindowGoesNowhere) {
    auto state = std::make_unique<MainViewState>(settings);
    MainViewChats chats(state.get());
    auto show = chats.chatShower();
    // `chats` was given a plain pointer to this state, and the shower outlives it.
    state.reset();
    show("late");  // must neither crash nor reach another state
    EXPECT_NE(MainViewState::detached().selection(), std::optional(ChatAreaSelection::chat("late")));
}

}  // namespace
