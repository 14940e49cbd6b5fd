/*
 * Runs the main window through a real GuiShell: tests trigger menu actions by object name, then
 * read the effect from window state, chat sessions, the scene registry or values recorded by the
 * fixture. SetUp wires the shell to stores under a temporary home and passes AppActions lambdas
 * that count or record a request instead of carrying it out. Chat creation and update checks end
 * after the trigger has returned, so a test calls settle() or drainUntil() before it reads their
 * results. MainViewState and CoreServices are process-wide, which is why TearDown deletes leftover
 * windows and resets the services.
 */
#include "Kelvane/chat/ChatStore.h"
#include "tests/support/StoredNames.h"
#include "Kelvane/shelllib/DebugLog.h"
#include "Kelvane/sync/CloudSyncService.h"
#include "Kelvane/ui/SceneRegistry.h"
#include "Kelvane/settingsstate/SettingsWindowState.h"
#include "Kelvane/window/MainViewChats.h"
#include "Kelvane/window/OnboardingPresenter.h"
#include "Kelvane/window/WindowSession.h"
#include "Kelvane/window/ui/GuiShell.h"
#include "Kelvane/window/ui/MainWindow.h"
#include "KelvaneCore/services/CoreServices.h"
#include "KelvaneCore/services/LogManager.h"
#include "KelvaneCore/services/SettingsKeys.h"
#include "KelvaneCore/services/SettingsStore.h"
#include "KelvaneCore/store/KnowledgeBaseStore.h"
#include "tests/support/TempHome.h"

#include <QAction>
#include <QApplication>
#include <QMenu>
#include <QMenuBar>
#include <QMessageBox>
#include <QPointer>
#include <QPushButton>

#include <gtest/gtest.h>

#include <atomic>
#include <future>
#include <thread>

using namespace kelvane;
using kelvane::testing::TempHome;

namespace {

// Fixed ids let a test compare a window's scope or a session's project directly, without asking
// the store what it created.
const std::string storeA = "A0000000-0000-4000-8000-000000000001";
const std::string storeB = "B0000000-0000-4000-8000-000000000002";

// Members are destroyed in reverse order of declaration, so settings, log and store come before
// the objects that receive references or pointers to them. Keep that order when adding a member.
struct MainWindowTest : ::testing::Test {
    TempHome home;
    SettingsStore settings{home.path() / "settings.json", nullptr};
    LogManager log{home.path() / "logs", "com.oskadel.kelvane.test.log"};
    DebugLog debugLog{settings, home.path() / "logs" / "debug.log"};
    KnowledgeBaseStore store{home.path() / "kb"};
    CloudSyncService sync{store};
    // Built in SetUp and not here, because the store is given its settings and its two projects
    // first.
    std::unique_ptr<ChatStore> chat;
    std::unique_ptr<OnboardingPresenter> onboarding;
    SceneRegistry scenes;
    WindowSession session{settings, &log};
    SettingsWindowState settingsWindow{settings};
    std::unique_ptr<GuiShell> shell;

    int quits = 0;
    int activations = 0;
    // Atomic because the check raises it on its own thread while the test polls it from the GUI
    // thread.
    std::atomic<int> updateChecks = 0;
    // What the next update check answers, and where it ran.
    UpdaterService::Result updateResult{UpdaterService::Outcome::upToDate, "Kelvane 1.0 is up to date."};
    std::atomic<std::thread::id> updateThread;
    // When set, it runs inside the update check on that check's thread, so a test can hold the
    // check halfway. Empty means no pause.
    std::function<void()> duringUpdateCheck;
    std::vector<QUrl> opened;
    std::vector<std::pair<std::string, std::string>> mails;

    void SetUp() override {
        CoreServices::reset();
        store.useSettings(&settings);
        store.createProject(storeA, kelvane::testing::storeName("Alpha"));
        store.createProject(storeB, kelvane::testing::storeName("Beta"));
        settings.set(SettingsKeys::hasCompletedOnboarding, true);
        ChatStore::Collaborators c;  // no window of its own: it selects in the current main window
        c.settings = &settings;
        c.sync = &sync;
        c.log = &log;
        c.debugLog = &debugLog;
        // ChatStore gets a raw pointer to this object. Being static, it outlives each fixture's
        // chat store and is shared by all tests in the process.
        static MainViewChats frontChats;  // the window in front, as in the program
        c.window = &frontChats;
        chat = std::make_unique<ChatStore>(store, c);
        onboarding = std::make_unique<OnboardingPresenter>(settings);
        AppActions actions;
        // The lambdas capture the fixture by this, so the shell that owns them must not outlive
        // it; TearDown resets the shell first.
        actions.activate = [this] { ++activations; };
        actions.quit = [this] { ++quits; };
        // The thread id is stored before the hook can block and the count rises after it, so a
        // raised count means that the hook has returned.
        actions.checkForUpdates = [this] {
            updateThread = std::this_thread::get_id();
            if (duringUpdateCheck) duringUpdateCheck();
            ++updateChecks;
            return updateResult;
        };
        actions.openURL = [this](const QUrl& url) { opened.push_back(url); };
        actions.composeMail = [this](const std::string& to, const std::string& subject) {
            mails.emplace_back(to, subject);
        };
        GuiShell::Services services{settings, *chat, store, *onboarding, scenes, {}};
        services.session = &session;
        services.settingsWindow = &settingsWindow;
        shell = std::make_unique<GuiShell>(std::move(services), std::move(actions));
        // Lets work started during construction finish, so that a test begins with no chat task
        // running.
        settle();
    }
    // Order matters: the shell goes first, then windows still open, and chat only after settle(),
    // which reads chat->runningTasks() and would dereference null otherwise.
    void TearDown() override {
        shell.reset();
        // Goes through all scene ids, so settings, about and API windows left by a test are
        // deleted along with main windows.
        for (const auto& scene : SceneRegistry::scenes())
            for (auto* window : scenes.windows(scene.id)) delete window;
        settle();
        chat.reset();
        CoreServices::reset();
    }

    // Waits for chat tasks while draining the main executor, since a task may need work done on
    // this thread before it counts as finished. It knows nothing of update checks; those need
    // drainUntil() with their own condition.
    void settle() {
        while (chat->runningTasks() > 0) {
            MainExecutor::shared().drain();
            std::this_thread::yield();
        }
        // The loop body is skipped when no chat task is running, so this drain picks up work that
        // was queued without one, or just as the last one ended.
        MainExecutor::shared().drain();
        QApplication::processEvents();
    }
    // Polls without a time limit and without processing Qt events, so done() must become true
    // through other threads or executor work alone. The closing settle() then delivers the events
    // that follow.
    template <typename Predicate>
    void drainUntil(Predicate done) {
        while (!done()) {
            MainExecutor::shared().drain();
            std::this_thread::yield();
        }
        settle();
    }

    // Searches the menu bar's whole object tree by object name, not by visible text. An unknown
    // name gives null, which the caller must check or rule out.
    static QAction* action(QMainWindow& window, const char* name) {
        return window.menuBar()->findChild<QAction*>(name);
    }
    // Searches the application's top-level widgets, so the caller needs no pointer to the dialog.
    // The visibility test skips a dialog that is closed but not yet deleted; the result is null
    // when none is showing.
    static QMessageBox* updateDialog() {
        for (auto* widget : QApplication::topLevelWidgets())
            if (widget->objectName() == "update-result" && widget->isVisible())
                return qobject_cast<QMessageBox*>(widget);
        return nullptr;
    }
};

TEST_F(MainWindowTest, TheFirstWindowHasTheMenusAndIsRegistered) {
    MainWindow* window = shell->openFirstWindow();
    ASSERT_NE(window, nullptr);
    EXPECT_EQ(window->windowTitle(), "Document Processing");
    EXPECT_TRUE(window->isVisible());
    EXPECT_EQ(shell->mainWindows().size(), 1u);
    // Compares the whole list, so a second registered state would fail this as surely as a missing
    // one.
    EXPECT_EQ(MainViewState::all(), std::vector<MainViewState*>{&window->state()});
    EXPECT_NE(window->findChild<QWidget*>("main-content"), nullptr);

    QStringList menus;
    for (auto* menuAction : window->menuBar()->actions()) menus << menuAction->text();
    EXPECT_EQ(menus, (QStringList{"File", "Help"}));
    auto* help = window->menuBar()->findChild<QMenu*>("menu-help");
    ASSERT_NE(help, nullptr);
    QStringList helpItems;
    // Separators become "-", so the expected list fixes the grouping of the items as well as their
    // order.
    for (auto* item : help->actions()) helpItems << (item->isSeparator() ? "-" : item->text());
    EXPECT_EQ(helpItems, (QStringList{"Kelvane Help", "API Documentation", "-", "Contact Developer…", "-",
                                      "Check for Updates…", "Setup Assistant…", "-", "About Kelvane"}));

    struct Shortcut {
        const char* action;
        const char* text;
        const char* keys;
    };
    const Shortcut shortcuts[] = {
        {"new-window", "New Window", "Ctrl+N"},
        {"new-chat", "New Chat", "Meta+Ctrl+C"},
        {"settings", "Settings…", "Ctrl+,"},
        {"quit", "Quit Kelvane", "Ctrl+Q"},
    };
    for (const auto& s : shortcuts) {
        SCOPED_TRACE(s.action);
        QAction* item = action(*window, s.action);
        ASSERT_NE(item, nullptr);
        EXPECT_EQ(item->text().toStdString(), s.text);
        // PortableText gives the same key names whatever the platform or language, so the table
        // can hold plain strings.
        EXPECT_EQ(item->shortcut().toString(QKeySequence::PortableText).toStdString(), s.keys);
    }

    // The scene holds what the window shows, and follows it.
    auto value = scenes.value(window);
    // The optional is tested first; holds_alternative is reached only when there is a value to
    // look into.
    ASSERT_TRUE(value && std::holds_alternative<WindowTarget>(*value));
    window->state().setSelectedTab(MainTab::chat);
    value = scenes.value(window);
    EXPECT_EQ(std::get<WindowTarget>(*value), window->state().currentTarget());

    // No settle() follows, so the state has to leave the list within close() itself.
    window->close();
    EXPECT_TRUE(MainViewState::all().empty());
}

TEST_F(MainWindowTest, NewWindowTwiceOpensTwoWindowsScopedLikeTheCurrentOne) {
    MainWindow* first = shell->openFirstWindow();
    first->state().adopt([] {
        WindowTarget target;
        target.id = makeWindowId();
        target.scopeProjectId = storeA;
        target.viewMode = "icons";
        return target;
    }());
    // Both triggers come from the first window's menu with no settling in between. Whichever
    // window is current the second time, the outcome is the same, because the first copy carries
    // the same scope and view mode.
    action(*first, "new-window")->trigger();
    action(*first, "new-window")->trigger();
    settle();

    auto windows = shell->mainWindows();
    ASSERT_EQ(windows.size(), 3u);
    std::set<std::string> ids;
    for (auto* window : windows) {
        EXPECT_EQ(window->state().scopeProjectId(), storeA);
        // The adopted target sets no tab, and chat is expected in all three windows, the first
        // included.
        EXPECT_EQ(window->state().selectedTab(), MainTab::chat);
        EXPECT_EQ(window->state().kbViewMode(), "icons");
        ids.insert(window->state().targetId());
    }
    // A set drops duplicates: if two of the three windows shared an id, its size would be 2.
    EXPECT_EQ(ids.size(), 3u);
    // One activation for each new window; openFirstWindow() adds none.
    EXPECT_EQ(activations, 2);
}

TEST_F(MainWindowTest, NewWindowWithoutAWindowUsesTheFallbackState) {
    ASSERT_TRUE(MainViewState::all().empty());
    // Taken before the command runs, so the comparison uses the state that existed while no window
    // was open.
    WindowTarget fallback = MainViewState::detached().currentTarget();
    shell->commands().newWindow();
    auto windows = shell->mainWindows();
    ASSERT_EQ(windows.size(), 1u);
    WindowTarget opened = windows.front()->state().currentTarget();
    EXPECT_NE(opened.id, fallback.id);
    // The ids have just been shown to differ. Copying the old one over lets a single equality
    // check compare all the other fields.
    opened.id = fallback.id;
    EXPECT_EQ(opened, fallback);
}

TEST_F(MainWindowTest, NewChatStartsInTheWindowsStoreOrTheDefaultStore) {
    struct Case {
        const char* name;
        std::optional<std::string> scope;
        std::string expectedStore;
    };
    const std::vector<Case> cases = {
        {"a store window", storeB, storeB},
        {"no store", std::nullopt, store.defaultProjectId()},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        MainWindow* window = shell->openFirstWindow();
        window->state().setScopeProjectId(c.scope);
        window->state().setSelectedTab(MainTab::processing);
        const std::size_t before = chat->sessions().size();

        action(*window, "new-chat")->trigger();
        // Checked before any draining: the tab changes at once, although the session does not have
        // to exist yet.
        EXPECT_EQ(window->state().selectedTab(), MainTab::chat);
        drainUntil([&] { return chat->sessions().size() > before; });

        const ChatSession* created = nullptr;
        // Finds the new session through the window's selection, so this also proves that the
        // window selected it. If it selected something else, created stays null.
        for (const auto& session : chat->sessions())
            if (window->state().selection() == ChatAreaSelection::chat(session.id)) created = &session;
        ASSERT_NE(created, nullptr);
        EXPECT_EQ(created->projectId, c.expectedStore);
        // Leaves no main window behind, so openFirstWindow() in the next case starts afresh.
        delete window;
        settle();
    }
}

TEST_F(MainWindowTest, HelpItemsFollowTheirAddresses) {
    MainWindow* window = shell->openFirstWindow();
    QAction* help = action(*window, "kelvane-help");
    QAction* contact = action(*window, "contact-developer");
    EXPECT_FALSE(help->isEnabled());
    EXPECT_FALSE(contact->isEnabled());

    struct Case {
        const char* site;
        const char* address;
        bool helpEnabled;
        bool contactEnabled;
    };
    // The two addresses are judged separately: the last row has no site but a usable mail address,
    // giving false and true. The ftp row shows that a well-formed URL is not enough when its
    // scheme is not accepted.
    const Case cases[] = {
        {"https://kelvane.example/help", "support@kelvane.example", true, true},
        {"not an address", "nobody", false, false},
        {"ftp://kelvane.example", "", false, false},
        {"", "support@kelvane.example", false, true},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.site);
        settings.set(SettingsKeys::productWebsiteURL, c.site);
        settings.set(SettingsKeys::supportEmailAddress, c.address);
        settle();
        EXPECT_EQ(help->isEnabled(), c.helpEnabled);
        EXPECT_EQ(contact->isEnabled(), c.contactEnabled);
    }

    // The last row left the site empty and its action disabled, and a disabled QAction ignores
    // trigger(). The mail address from that row is still in force.
    settings.set(SettingsKeys::productWebsiteURL, "https://kelvane.example/help");
    settle();
    help->trigger();
    contact->trigger();
    ASSERT_EQ(opened.size(), 1u);
    EXPECT_EQ(opened.front(), QUrl("https://kelvane.example/help"));
    ASSERT_EQ(mails.size(), 1u);
    EXPECT_EQ(mails.front(), std::make_pair(std::string("support@kelvane.example"), std::string("Kelvane")));
}

TEST_F(MainWindowTest, TheOtherItemsReachTheirWindowsAndActions) {
    MainWindow* window = shell->openFirstWindow();
    EXPECT_FALSE(onboarding->isPresented());
    action(*window, "setup-assistant")->trigger();
    EXPECT_TRUE(onboarding->isPresented());
    action(*window, "check-for-updates")->trigger();
    // The count rises on the check's thread before the result is back here, so the count alone
    // would end the wait too early.
    drainUntil([&] { return updateChecks == 1 && !shell->commands().isCheckingForUpdates(); });
    // Left open, this dialog could be taken for the result of a later check.
    delete updateDialog();
    action(*window, "quit")->trigger();
    EXPECT_EQ(quits, 1);

    for (const char* item : {"settings", "api-documentation", "about"}) action(*window, item)->trigger();
    EXPECT_EQ(scenes.windows("settings").size(), 1u);
    EXPECT_EQ(scenes.windows("api-docs").size(), 1u);
    EXPECT_EQ(scenes.windows("about").size(), 1u);
    // A second request reuses the open settings window, so the count stays at 1.
    action(*window, "settings")->trigger();
    EXPECT_EQ(scenes.windows("settings").size(), 1u);
}

TEST_F(MainWindowTest, CheckForUpdatesRunsOffTheGuiThreadAndShowsItsResult) {
    using Outcome = UpdaterService::Outcome;
    struct Case {
        const char* name;
        UpdaterService::Result result;
        const char* headline;
        std::string detail;
        QMessageBox::Icon icon;
    };
    // The check's message becomes the detail text unchanged, except for a download, where a blank
    // line and two sentences are appended. Rejected and failed use the warning icon, the other
    // outcomes the information icon.
    const std::vector<Case> cases = {
        {"up to date",
         {Outcome::upToDate, "Kelvane 1.0 is up to date."},
         "You’re up to date.",
         "Kelvane 1.0 is up to date.",
         QMessageBox::Information},
        {"newer version kept",
         {Outcome::downloaded, "Kelvane 1.1 was downloaded to /tmp/Kelvane-1.1.tar.gz.", "/tmp/Kelvane-1.1.tar.gz"},
         "A new version of Kelvane was downloaded.",
         "Kelvane 1.1 was downloaded to /tmp/Kelvane-1.1.tar.gz.\n\nIts signature checked out. Kelvane does not "
         "install it: install it yourself when it suits you.",
         QMessageBox::Information},
        {"verification failed",
         {Outcome::rejected, "The update could not be verified and was deleted."},
         "The update was not kept.",
         "The update could not be verified and was deleted.",
         QMessageBox::Warning},
        {"not set up",
         {Outcome::notSetUp, "Updates are not set up for this build."},
         "Updates are not available.",
         "Updates are not set up for this build.",
         QMessageBox::Information},
        {"check error",
         {Outcome::failed, "The update check failed: no route to host"},
         "The update check did not finish.",
         "The update check failed: no route to host",
         QMessageBox::Warning},
    };
    MainWindow* window = shell->openFirstWindow();
    QAction* item = action(*window, "check-for-updates");
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        // Set before the trigger, because the check's thread reads it without a lock.
        updateResult = c.result;
        // The check waits until the item has been seen switched off, and a second trigger
        // meanwhile starts nothing.
        std::promise<void> seen;
        // std::function needs a copyable callable and a plain future can only be moved, so the
        // lambda captures a shared one.
        auto seenFuture = seen.get_future().share();
        duringUpdateCheck = [seenFuture] { seenFuture.wait(); };
        const int before = updateChecks;
        item->trigger();
        EXPECT_FALSE(item->isEnabled());
        item->trigger();
        // The check is still held at this point, so a dialog now would have to come from the
        // second trigger.
        EXPECT_EQ(updateDialog(), nullptr);
        seen.set_value();
        drainUntil([&] { return updateDialog() != nullptr; });

        EXPECT_EQ(updateChecks, before + 1);
        EXPECT_NE(updateThread.load(), std::this_thread::get_id());
        EXPECT_TRUE(item->isEnabled());
        QMessageBox* dialog = updateDialog();
        ASSERT_NE(dialog, nullptr);
        EXPECT_EQ(dialog->windowTitle(), "Software Update");
        EXPECT_EQ(dialog->text().toStdString(), c.headline);
        EXPECT_EQ(dialog->informativeText().toStdString(), c.detail);
        EXPECT_EQ(dialog->icon(), c.icon);
        ASSERT_NE(dialog->button(QMessageBox::Ok), nullptr);
        QPointer<QMessageBox> closing(dialog);
        dialog->button(QMessageBox::Ok)->click();
        settle();
        // processEvents() does not deliver deferred deletions, so they are sent explicitly;
        // without this the pointer could still be set.
        QApplication::sendPostedEvents(nullptr, QEvent::DeferredDelete);
        EXPECT_TRUE(closing.isNull());  // it deletes itself when closed
    }
    duringUpdateCheck = nullptr;

    // A check that throws still ends in an alert.
    AppActions actions;
    // The return type is spelled out because a body that only throws would be deduced as void,
    // which does not convert to the expected result.
    actions.checkForUpdates = []() -> UpdaterService::Result { throw std::runtime_error("broken"); };
    // Built directly with its own actions, so this check bypasses the shell and the fixture's
    // updateResult.
    WindowCommands throwing({settings, *chat, store, *onboarding, scenes}, std::move(actions));
    throwing.checkForUpdates();
    drainUntil([&] { return updateDialog() != nullptr; });
    // The alert shows a general sentence; the exception's own text, "broken", does not appear in
    // it.
    EXPECT_EQ(updateDialog()->informativeText(), "The update check failed.");
    EXPECT_FALSE(throwing.isCheckingForUpdates());
    delete updateDialog();
}

TEST_F(MainWindowTest, AForwardedStartRaisesOrOpensOneWindow) {
    struct Case {
        const char* name;
        bool windowOpen;
        std::vector<std::string> arguments;
        std::size_t windowsAfter;
    };
    // Each row ends with one window: a link with one open stays at 1, and a file with none open
    // goes from 0 to 1.
    const std::vector<Case> cases = {
        {"plain start, a window open", true, {}, 1},
        {"plain start, none open", false, {}, 1},
        {"a link, a window open", true, {"kelvane://ask?q=x"}, 1},
        {"a file, none open", false, {"/tmp/store.kelvane"}, 1},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        MainWindow* open = c.windowOpen ? shell->openFirstWindow() : nullptr;
        shell->handleForwardedStart(c.arguments);
        auto windows = shell->mainWindows();
        EXPECT_EQ(windows.size(), c.windowsAfter);
        if (open) {
            // The count alone would also hold if the old window had been replaced, so the pointer
            // is compared too.
            EXPECT_EQ(windows.front(), open);
        }
        for (auto* window : windows) delete window;
    }
}

}  // namespace

namespace {

TEST_F(MainWindowTest, TheActivatedWindowBecomesTheCurrentOne) {
    MainWindow* first = shell->openFirstWindow();
    MainWindow* second = qobject_cast<MainWindow*>(scenes.open("main", [] {
        WindowTarget target;
        target.id = makeWindowId();
        return target;
    }()));
    ASSERT_NE(second, nullptr);
    // Second comes before first so that the current window changes on each pass and ends as first,
    // which the checks after the loop depend on.
    for (MainWindow* window : {second, first}) {
        QApplication::setActiveWindow(window);
        settle();
        EXPECT_EQ(&MainViewState::shared(), &window->state());
        EXPECT_TRUE(window->state().isActiveWindow());
    }
    EXPECT_FALSE(second->state().isActiveWindow());

    // A window that is not a main window takes the focus: the last main one stays current.
    QWidget* settingsWindow = scenes.open("settings");
    QApplication::setActiveWindow(settingsWindow);
    settle();
    EXPECT_EQ(&MainViewState::shared(), &first->state());
}

}  // namespace

namespace {

TEST_F(MainWindowTest, ActivatingTheProgramRaisesTheCurrentWindowOnlyWhileNoneHasTheFocus) {
    MainWindow* first = shell->openFirstWindow();
    MainWindow* second = qobject_cast<MainWindow*>(scenes.open("main", [] {
        WindowTarget target;
        target.id = makeWindowId();
        return target;
    }()));
    ASSERT_NE(second, nullptr);
    settle();  // the opened window's own activation comes first
    QApplication::setActiveWindow(first);
    settle();
    ASSERT_EQ(&MainViewState::shared(), &first->state());

    // In the background (no window of ours has the focus): the current window comes forward.
    // The offscreen desktop moves its focus to a window of "another program" first, as a
    // desktop does when the user switches away.
    QWidget elsewhere;
    elsewhere.show();
    elsewhere.activateWindow();
    settle();
    QApplication::setActiveWindow(nullptr);
    settle();
    // Confirms the starting point: no window has the focus, yet first is still remembered as
    // current. Without both, the activation below would prove nothing.
    ASSERT_EQ(&MainViewState::shared(), &first->state());
    ASSERT_EQ(QApplication::activeWindow(), nullptr);
    shell->activate();
    settle();
    EXPECT_EQ(QApplication::activeWindow(), first);

    // In front already: the window that has the focus keeps it.
    QApplication::setActiveWindow(second);
    settle();
    shell->activate();
    settle();
    EXPECT_EQ(QApplication::activeWindow(), second);

    // Without a main window, another open window comes forward.
    delete first;
    delete second;
    QWidget* settingsWindow = scenes.open("settings");
    QApplication::setActiveWindow(nullptr);
    settle();
    shell->activate();
    settle();
    EXPECT_EQ(QApplication::activeWindow(), settingsWindow);
}

TEST_F(MainWindowTest, AWindowClosedBeforeItsNewChatExistsIsLeftAlone) {
    MainWindow* window = shell->openFirstWindow();
    window->state().setScopeProjectId(storeA);
    const std::size_t before = chat->sessions().size();
    action(*window, "new-chat")->trigger();
    // Deleted before anything is drained, so when the chat's creation is completed on this thread
    // its window no longer exists.
    delete window;
    drainUntil([&] { return chat->sessions().size() > before; });
    // Exactly one more: the chat is still created after its window has gone. The next check shows
    // that no main window is opened for it.
    EXPECT_EQ(chat->sessions().size(), before + 1);
    EXPECT_TRUE(MainViewState::all().empty());
}

}  // namespace
