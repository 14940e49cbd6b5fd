// The shell's main windows as the program runs them: a selected draft names its window, and
// closing the last window quits unless the program stays in the tray.
#include "Kelvane/chat/ChatStore.h"
#include "tests/support/StoredNames.h"
#include "Kelvane/drafts/DraftStore.h"
#include "Kelvane/settingsstate/SettingsWindowState.h"
#include "Kelvane/shelllib/DebugLog.h"
#include "Kelvane/sync/CloudSyncService.h"
#include "Kelvane/ui/SceneRegistry.h"
#include "Kelvane/ui/ViewRegistry.h"
#include "Kelvane/window/MainViewChats.h"
#include "Kelvane/window/OnboardingPresenter.h"
#include "Kelvane/window/WindowSession.h"
#include "Kelvane/window/ui/GuiShell.h"
#include "Kelvane/window/ui/LastWindowClose.h"
#include "Kelvane/window/ui/MainView.h"
#include "Kelvane/window/ui/MainWindow.h"
#include "Kelvane/window/ui/MenuBarExtra.h"
#include "KelvaneCore/services/CoreServices.h"
#include "KelvaneCore/services/LogManager.h"
#include "KelvaneCore/services/SettingsKeys.h"
#include "KelvaneCore/services/SettingsStore.h"
#include "KelvaneCore/store/KnowledgeBaseStore.h"
#include "tests/support/TempHome.h"

#include <QApplication>
#include <QPointer>
#include <QSystemTrayIcon>

#include <gtest/gtest.h>

#include <memory>
#include <thread>

using namespace kelvane;
using kelvane::testing::TempHome;

namespace {

// Builds a GuiShell on real stores in a temporary home and drives it through the scene registry,
// with two things under the tests' control: the tray answer comes from trayAvailable, and quitting
// just counts up quits. SetUp() wires the stores first and the shell last, since the shell is
// given references to them. A test then opens windows with open(), changes state and calls
// settle() before it checks, because the stores answer through tasks and the main executor.
const std::string storeA = "A0000000-0000-4000-8000-000000000001";

struct ShellWindowsTest : ::testing::Test {
    // Declared first: the members below take their paths from it, and members are destroyed in
    // reverse order, so the directory outlives them.
    TempHome home;
    SettingsStore settings{home.path() / "settings.json", nullptr};
    LogManager log{home.path() / "logs", "com.oskadel.kelvane.test.shellwindows"};
    DebugLog debugLog{settings, home.path() / "logs" / "debug.log"};
    KnowledgeBaseStore store{home.path() / "kb"};
    CloudSyncService sync{store};
    WindowSession session{settings, &log};
    SettingsWindowState settingsWindow{settings};
    std::unique_ptr<DraftStore> drafts;
    std::unique_ptr<ChatStore> chat;
    std::unique_ptr<OnboardingPresenter> onboarding;
    SceneRegistry scenes;
    std::unique_ptr<GuiShell> shell;
    // Read by the shell through a callback at each call, so a test can change it after the shell
    // is built.
    bool trayAvailable = true;
    int quits = 0;

    void SetUp() override {
        CoreServices::reset();
        store.useSettings(&settings);
        store.createProject(storeA, kelvane::testing::storeName("Alpha"));
        settings.set(SettingsKeys::hasCompletedOnboarding, true);
        ChatStore::Collaborators c;
        c.settings = &settings;
        c.sync = &sync;
        c.log = &log;
        c.debugLog = &debugLog;
        // Static, so the pointer given to the chat store stays valid for every fixture; tests in
        // one process share it.
        static MainViewChats frontChats;  // the window in front, as in the program
        c.window = &frontChats;
        chat = std::make_unique<ChatStore>(store, c);
        onboarding = std::make_unique<OnboardingPresenter>(settings);
        DraftStore::Collaborators d;
        d.sync = &sync;
        d.debugLog = &debugLog;
        drafts = std::make_unique<DraftStore>(store, d);
        GuiShell::Services services{settings, *chat, store, *onboarding, scenes, {}};
        services.session = &session;
        services.settingsWindow = &settingsWindow;
        services.trayAvailable = [this] { return trayAvailable; };
        services.drafts = drafts.get();
        AppActions actions;
        actions.quit = [this] { ++quits; };
        shell = std::make_unique<GuiShell>(std::move(services), std::move(actions));
        settle();
    }
    // The order matters. The shell goes before the objects it refers to, and settle() runs while
    // the chat store still exists, because it dereferences chat without a check; drafts may
    // already be null there.
    void TearDown() override {
        shell.reset();
        // Windows a test left open belong to no member here, so they are deleted by hand, before
        // the stores behind them go.
        for (const auto& scene : SceneRegistry::scenes())
            for (auto* window : scenes.windows(scene.id)) delete window;
        settle();
        drafts.reset();
        chat.reset();
        ViewRegistry::shared().remove("onboarding");
        CoreServices::reset();
    }
    // Runs until neither store has a task left. The executor is drained inside the loop because a
    // task may need the main thread to finish, and once more afterwards for what the last task
    // posted. There is no time limit: a task that does not end hangs the test.
    void settle() {
        while (chat->runningTasks() > 0 || (drafts && drafts->runningTasks() > 0)) {
            MainExecutor::shared().drain();
            std::this_thread::yield();
        }
        MainExecutor::shared().drain();
        QApplication::processEvents();
    }
    // Null when the scene gives no window or one of another type, so callers assert the result.
    MainWindow* open() {
        auto* window = qobject_cast<MainWindow*>(scenes.open("main"));
        settle();
        return window;
    }
};

TEST_F(ShellWindowsTest, ASelectedDraftNamesTheWindowAndFollowsItsTitle) {
    // Filled by the callback, which may not run before settle(); an empty value afterwards means
    // that no draft was made.
    std::optional<DocumentDraftTarget> made;
    drafts->newDraft(storeA, std::string("Lease renewal"), std::nullopt,
                     [&](std::optional<DocumentDraftTarget> target) { made = target; });
    settle();
    ASSERT_TRUE(made);
    MainWindow* window = open();
    ASSERT_NE(window, nullptr);
    window->state().setSelectedTab(MainTab::chat);
    window->state().setSelection(ChatAreaSelection::draft(made->draftId, storeA));
    settle();
    EXPECT_EQ(window->view().model().windowSubtitle(), "Lease renewal");
    EXPECT_EQ(window->windowTitle(), "Lease renewal");

    // Renamed in the store: the title follows once the drafts are listed anew.
    std::optional<KBDraft> draft;
    drafts->draft(made->draftId, storeA, [&](std::optional<KBDraft> d) { draft = std::move(d); });
    settle();
    ASSERT_TRUE(draft);
    // This changes a local copy; the window can learn of it only through save().
    draft->title = "Lease renewal 2027";
    drafts->save(*draft);
    settle();
    EXPECT_EQ(window->windowTitle(), "Lease renewal 2027");

    // An id without a draft gives the fixed wording, not the title of the draft selected before.
    window->state().setSelection(ChatAreaSelection::draft("no-such-draft", storeA));
    settle();
    EXPECT_EQ(window->view().model().windowSubtitle(), "Document in progress");
}

TEST_F(ShellWindowsTest, ClosingTheLastWindowQuitsUnlessTheProgramStaysInTheTray) {
    // It watches every window of the program and holds the shell: gone with this test's shell.
    const std::unique_ptr<LastWindowClose> watcher(LastWindowClose::install(*shell, settings));
    struct Case {
        bool trayOnly, trayIcon, tray;
        bool keepsRunning;
    };
    // Only the first row, with all three conditions met, keeps running. Each of the next three
    // lacks exactly one: in the second row the icon is there, yet the program quits because
    // menuBarOnlyMode is off.
    const Case cases[] = {
        {true, true, true, true},   {false, true, true, false},   {true, false, true, false},
        {true, true, false, false}, {false, false, false, false},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(::testing::Message() << "menuBarOnlyMode " << c.trayOnly << ", menuBarIconEnabled " << c.trayIcon
                                          << ", tray " << c.tray);
        // Set before the settings, so a reaction to their change already sees this row's tray.
        trayAvailable = c.tray;
        settings.set(SettingsKeys::menuBarIconEnabled, c.trayIcon);
        settings.set(SettingsKeys::menuBarOnlyMode, c.trayOnly);
        settle();
        EXPECT_EQ(shell->menuBarExtra().icon() != nullptr, c.trayIcon && c.tray);
        // Starts from zero in each row, so the count below is this row's alone.
        quits = 0;
        // QPointer turns null if a window is deleted on closing, where a plain pointer would
        // dangle.
        QPointer<MainWindow> first = open();
        QPointer<MainWindow> second = open();
        ASSERT_TRUE(first && second);
        first->show();
        second->show();
        settle();

        first->close();
        settle();
        EXPECT_EQ(quits, 0) << "another window is still open";
        second->close();
        settle();
        EXPECT_EQ(quits, c.keepsRunning ? 0 : 1);
        // Holds for the rows that keep running too, and the next row starts without windows.
        EXPECT_FALSE(LastWindowClose::anyWindowOpen());
    }
}

}  // namespace
