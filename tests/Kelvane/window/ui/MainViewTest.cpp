/*
 * Drives the main window through a GuiShell that runs on a knowledge base in a temporary home. The
 * fixture wires settings, store, chat and scenes together, and the tests open windows through the
 * scene registry or the tray menu. A test then changes settings, window state or the store list,
 * lets the queued work run with settle(), and reads the result from the view model and from
 * widgets found by object name. Some of the state is shared by the whole process, so the fixture
 * resets it around each test.
 */
#include "Kelvane/chat/ChatStore.h"
#include "tests/support/StoredNames.h"
#include "Kelvane/localmodels/MLXClient.h"
#include "Kelvane/settingsstate/SettingsWindowState.h"
#include "Kelvane/shelllib/DebugLog.h"
#include "Kelvane/sync/CloudSyncService.h"
#include "Kelvane/ui/SceneRegistry.h"
#include "Kelvane/ui/ViewRegistry.h"
#include "Kelvane/window/MainViewChats.h"
#include "Kelvane/window/OnboardingPresenter.h"
#include "Kelvane/targets/StoreCatalog.h"
#include "Kelvane/window/WindowSession.h"
#include "Kelvane/window/ui/GuiShell.h"
#include "Kelvane/window/ui/MainView.h"
#include "Kelvane/window/ui/MainWindow.h"
#include "Kelvane/window/ui/MenuBarExtra.h"
#include "KelvaneCore/services/CoreServices.h"
#include "KelvaneCore/services/LanguageModelReadiness.h"
#include "KelvaneCore/services/LogManager.h"
#include "KelvaneCore/services/SettingsKeys.h"
#include "KelvaneCore/services/SettingsStore.h"
#include "KelvaneCore/store/KnowledgeBaseStore.h"
#include "tests/support/TempHome.h"

#include <QApplication>
#include <QDialog>
#include <QLabel>
#include <QMenu>
#include <QPushButton>
#include <QSignalSpy>
#include <QToolButton>

#include <gtest/gtest.h>

#include <thread>

using namespace kelvane;
using kelvane::testing::TempHome;

namespace {

// Fixed ids, so that a test can name a store without asking the database. SetUp creates both, as
// "Alpha" and "Beta".
const std::string storeA = "A0000000-0000-4000-8000-000000000001";
const std::string storeB = "B0000000-0000-4000-8000-000000000002";

// The store list as the database holds it, published again when a test says so (as the
// manager does after each refresh).
class DatabaseStores final : public StoreCatalog {
public:
    // Keeps only a reference, so the store must outlive this object; the fixture declares the
    // store first for that reason.
    explicit DatabaseStores(KnowledgeBaseStore& store) : store_(store) {}
    // Reads the database on each call and caches nothing, so a rename or deletion shows in the
    // next call, even before publish() has told the listeners.
    std::vector<Store> projects() const override {
        std::vector<Store> stores;
        for (const auto& project : store_.listProjects()) stores.push_back({project.id, project.name});
        return stores;
    }
    // Searches the smart searches of all stores by id; an unknown id gives nullopt, not an empty
    // name.
    std::optional<std::string> smartSearchName(const std::string& id) const override {
        for (const auto& search : store_.listAllSmartSearches())
            if (search.id == id) return search.name;
        return std::nullopt;
    }
    // Tests change the store directly, which does not emit this signal. The order is therefore
    // change, publish(), settle(), and only then the checks.
    void publish() { projectsChanged.emitNow(); }

private:
    KnowledgeBaseStore& store_;
};

struct MainViewTest : ::testing::Test {
    // The order of the members matters: they are built from top to bottom and destroyed in
    // reverse. The home directory thus outlives everything that keeps files in it, and settings
    // and store outlive the members that refer to them.
    TempHome home;
    SettingsStore settings{home.path() / "settings.json", nullptr};
    LogManager log{home.path() / "logs", "com.oskadel.kelvane.test.mainview"};
    DebugLog debugLog{settings, home.path() / "logs" / "debug.log"};
    KnowledgeBaseStore store{home.path() / "kb"};
    CloudSyncService sync{store};
    DatabaseStores stores{store};
    WindowSession session{settings, &log};
    SettingsWindowState settingsWindow{settings};
    ModelLoadIndicator loading;
    std::unique_ptr<ChatStore> chat;
    std::unique_ptr<OnboardingPresenter> onboarding;
    SceneRegistry scenes;
    std::unique_ptr<GuiShell> shell;
    // Counts how often the "settings" scene was asked for its content; the factory set in SetUp
    // raises it.
    int settingsOpened = 0;

    void SetUp() override {
        // This state is static and outlives the fixture, so it is cleared here and again in
        // TearDown to keep tests independent of their order.
        CoreServices::reset();
        store.useSettings(&settings);
        store.createProject(storeA, kelvane::testing::storeName("Alpha"));
        store.createProject(storeB, kelvane::testing::storeName("Beta"));
        // Stored before the presenter and the shell are built, so both start with onboarding
        // completed. The assistant test presents it by hand.
        settings.set(SettingsKeys::hasCompletedOnboarding, true);
        ChatStore::Collaborators c;
        c.settings = &settings;
        c.sync = &sync;
        c.log = &log;
        c.debugLog = &debugLog;
        // Static because the chat store keeps using the pointer after SetUp has returned. It is
        // built once and shared by all tests of this fixture in the process.
        static MainViewChats frontChats;  // the window in front, as in the program
        c.window = &frontChats;
        chat = std::make_unique<ChatStore>(store, c);
        onboarding = std::make_unique<OnboardingPresenter>(settings);
        // Stands in for the settings window: it counts the request and returns no widget, so
        // opening the settings leaves nothing to clean up.
        scenes.setContent("settings", [this](const SceneValue&) -> QWidget* {
            ++settingsOpened;
            return nullptr;
        });
        // The shell gets references and pointers to fixture members here, not ownership, so it has
        // to go before they do. All fields are filled in before the struct is moved into the
        // shell.
        GuiShell::Services services{settings, *chat, store, *onboarding, scenes, {}};
        services.stores = &stores;
        services.session = &session;
        services.settingsWindow = &settingsWindow;
        services.modelLoading = &loading;
        shell = std::make_unique<GuiShell>(std::move(services), AppActions{});
        settle();
    }
    void TearDown() override {
        // The order matters. The shell goes first because its services refer to the chat and the
        // presenter. Then the windows go, while the chat still exists. The chat goes last, since
        // settle() asks it for running tasks and would dereference null after the reset.
        shell.reset();
        for (const auto& scene : SceneRegistry::scenes())
            for (auto* window : scenes.windows(scene.id)) delete window;
        settle();
        chat.reset();
        // The registry is shared by the process, so a view added by one test would otherwise still
        // be there for the next. This runs after every test, whether or not it registered the
        // view.
        ViewRegistry::shared().remove("onboarding");
        CoreServices::reset();
    }
    // Brings the program to rest before a test looks at it. A chat task may need the main executor
    // to finish, so the loop drains it while waiting instead of just sleeping. The drain after the
    // loop takes what the last task posted, and processEvents() then delivers the Qt events that
    // came of it.
    void settle() {
        while (chat->runningTasks() > 0) {
            MainExecutor::shared().drain();
            std::this_thread::yield();
        }
        MainExecutor::shared().drain();
        QApplication::processEvents();
    }
    // Without a target the scene opens an unscoped window. The cast gives null if the scene
    // returned nothing or another kind of widget, which is why several tests assert on the result
    // before using it.
    MainWindow* open(std::optional<WindowTarget> target = std::nullopt) {
        QWidget* window = target ? scenes.open("main", *target) : scenes.open("main");
        settle();
        return qobject_cast<MainWindow*>(window);
    }
    // Each call asks for a window id of its own, so two targets differ even when they are scoped
    // to the same store.
    static WindowTarget scoped(const std::string& projectId) {
        WindowTarget target;
        target.id = makeWindowId();
        target.scopeProjectId = projectId;
        return target;
    }
    template <typename T = QWidget>
    static T* find(MainWindow* window, const char* name) {
        // Searches the whole widget tree below the window. The result is null if the name is
        // missing or if the widget with that name is not a T.
        return window->findChild<T*>(name);
    }
    // A widget that does not exist counts as not shown, so expecting false here accepts both a
    // hidden and an absent widget. isVisible() is also false while a parent is hidden.
    static bool shown(MainWindow* window, const char* name) {
        auto* widget = find(window, name);
        return widget && widget->isVisible();
    }
};

TEST_F(MainViewTest, AnUnscopedWindowInProcessingShowsTheModeButtons) {
    MainWindow* window = open();
    ASSERT_NE(window, nullptr);
    // The model's title is the bare program name here, so the window title consists of the
    // subtitle alone.
    EXPECT_EQ(window->windowTitle(), "Document Processing");
    EXPECT_EQ(window->view().model().windowTitle(), "Kelvane");
    EXPECT_EQ(window->view().model().windowSubtitle(), "Document Processing");
    EXPECT_TRUE(shown(window, "mode-processing"));
    EXPECT_TRUE(shown(window, "mode-knowledge"));
    EXPECT_EQ(find<QLabel>(window, "mode-or")->text(), "OR");
    EXPECT_FALSE(shown(window, "main-scoped-strip"));
    EXPECT_FALSE(shown(window, "chat-sidebar-toggle"));
    EXPECT_FALSE(shown(window, "main-mint-strip"));
    EXPECT_FALSE(shown(window, "main-loading-banner"));
    auto* processing = find<QPushButton>(window, "mode-processing");
    auto* knowledge = find<QPushButton>(window, "mode-knowledge");
    EXPECT_TRUE(processing->isChecked());
    EXPECT_EQ(processing->property("tint").value<QColor>(), QApplication::palette().color(QPalette::Highlight));
    EXPECT_FALSE(knowledge->isChecked());
    EXPECT_NE(window->findChild<QWidget*>("processing"), nullptr);
    EXPECT_GE(window->minimumSizeHint().width(), MainView::minimumWidth);
    EXPECT_EQ(window->view().minimumSize(), QSize(860, 540));
    EXPECT_EQ(window->size(), QSize(940, 620));

    // Switching stores the mode and shows the chat area; a new window starts in it.
    knowledge->click();
    settle();
    // The choice goes to the settings as well as to this window, which is how the second window
    // below comes to start in the chat.
    EXPECT_EQ(settings.object("mainSelectedTab"), nlohmann::json("chat"));
    EXPECT_TRUE(knowledge->isChecked());
    EXPECT_EQ(knowledge->property("tint").value<QColor>(), QColor(13, 148, 136));
    EXPECT_FALSE(processing->isChecked());
    EXPECT_TRUE(shown(window, "main-mint-strip"));
    EXPECT_TRUE(shown(window, "chat-sidebar-toggle"));
    // The toggle at the leading edge beside the switch, not over it; the switch stays centred.
    auto* bar = find(window, "main-mode-bar");
    // The toggle and the mode buttons have different parents, so their own geometry cannot be
    // compared. Mapping each into the bar gives them one coordinate system.
    const auto inBar = [bar](QWidget* w) { return QRect(w->mapTo(bar, QPoint(0, 0)), w->size()); };
    const QRect toggleRect = inBar(find(window, "chat-sidebar-toggle"));
    EXPECT_LT(toggleRect.right(), inBar(processing).left());
    EXPECT_FALSE(processing->parentWidget()->geometry().intersects(
        find(window, "chat-sidebar-toggle")->parentWidget()->geometry()))
        << "the switch's row lies beside the toggle's, where it cannot take the toggle's clicks";
    // Compares the middle of the two buttons with the middle of the bar. In a bar 940 wide,
    // buttons spanning 370 to 569 have their middle at 469.5 against 470. The tolerance of 2
    // covers this half pixel, which comes from QRect::right() being left + width - 1, and rounding
    // in the layout.
    EXPECT_NEAR((inBar(processing).left() + inBar(knowledge).right()) / 2.0, bar->width() / 2.0, 2.0);
    EXPECT_NE(window->findChild<QWidget*>("chat-area"), nullptr);
    EXPECT_EQ(window->windowTitle(), "Overview");
    MainWindow* second = open();
    EXPECT_EQ(second->state().selectedTab(), MainTab::chat);
}

TEST_F(MainViewTest, AScopedWindowIsAlwaysTheStoresChat) {
    // The opposite mode is stored before the window opens, so the chat seen below cannot come from
    // the settings.
    settings.set("mainSelectedTab", "processing");
    MainWindow* window = open(scoped(storeA));
    ASSERT_NE(window, nullptr);
    window->state().setSelectedTab(MainTab::processing);  // whatever the mode holds
    settle();
    // The state still holds the processing tab set above; the scope overrides it only in the
    // effective tab, which is what the view goes by.
    EXPECT_EQ(window->view().model().effectiveTab(), MainTab::chat);
    EXPECT_FALSE(shown(window, "mode-processing"));
    EXPECT_FALSE(shown(window, "mode-knowledge"));
    EXPECT_TRUE(shown(window, "main-scoped-strip"));
    EXPECT_EQ(find(window, "main-scoped-strip")->height(), 28);
    EXPECT_TRUE(shown(window, "chat-sidebar-toggle"));
    EXPECT_FALSE(find(window, "main-scoped-strip")
                     ->geometry()
                     .intersects(find(window, "chat-sidebar-toggle")->parentWidget()->geometry()))
        << "the strip keeps the bar's height beside the toggle, not under it";
    EXPECT_TRUE(shown(window, "main-mint-strip"));
    EXPECT_EQ(find(window, "main-mint-strip")->height(), 3);
    EXPECT_EQ(window->view().model().windowTitle(), "Kelvane · Alpha");
    EXPECT_EQ(window->windowTitle(), "Alpha — Document Store");

    auto* toggle = find<QToolButton>(window, "chat-sidebar-toggle");
    // The tooltip names what the next click will do, not the present state: "Hide" while the
    // sidebar is visible, "Show" once it is gone.
    EXPECT_EQ(toggle->toolTip(), "Hide the knowledge store sidebar");
    toggle->click();
    settle();
    EXPECT_FALSE(window->state().sidebarVisible());
    EXPECT_EQ(toggle->toolTip(), "Show the knowledge store sidebar");
}

// A store's name is given, never a path found on disk: the title shows it as typed.
TEST_F(MainViewTest, TheTitleShowsTheStoresNameAsTyped) {
    MainWindow* window = open(scoped(storeA));
    ASSERT_NE(window, nullptr);
    // Each name holds characters that reading it as a path or as percent-encoded text would
    // change. A decoder would turn "50%25 / a%2Fb" into "50% / a/b", and a path's last part would
    // drop everything before the slash.
    for (const std::string name : {"R&D / Lab", "Obra \\ Casa 100%AB", "50%25 / a%2Fb"}) {
        SCOPED_TRACE(name);
        store.renameProject(storeA, kelvane::testing::storeName(name));
        stores.publish();
        settle();
        EXPECT_EQ(window->view().model().windowTitle(), QString::fromStdString("Kelvane · " + name));
        EXPECT_EQ(window->windowTitle(), QString::fromStdString(name + " — Document Store"));
    }
}

TEST_F(MainViewTest, TheSubtitleFollowsTheSelection) {
    MainWindow* window = open();
    // In processing mode the subtitle is "Document Processing", so the selection shows in it only
    // after switching to the chat.
    window->state().setSelectedTab(MainTab::chat);
    const std::string session = chat->newSession(storeA, std::nullopt, false);
    settle();
    // The title is read back from the chat store because the store chooses it; the test only
    // requires that the subtitle matches.
    std::string sessionTitle;
    for (const auto& s : chat->sessions())
        if (s.id == session) sessionTitle = s.title;
    struct Case {
        const char* name;
        std::optional<ChatAreaSelection> selection;
        QString subtitle;
    };
    // Ids that lead nowhere differ by kind: a missing smart folder or chat gives an empty
    // subtitle, while a draft still gets a fixed text. No selection at all must read the same as
    // the overview.
    const Case cases[] = {
        {"none", std::nullopt, "Overview"},
        {"overview", ChatAreaSelection::overview(), "Overview"},
        {"project", ChatAreaSelection::project(storeA), ""},
        {"knowledge base", ChatAreaSelection::knowledgeBase(storeA), "Document Store"},
        {"missing smart folder", ChatAreaSelection::smartFolder("gone", storeA), ""},
        {"chat", ChatAreaSelection::chat(session), QString::fromStdString(sessionTitle)},
        {"missing chat", ChatAreaSelection::chat("gone"), ""},
        {"draft without drafts", ChatAreaSelection::draft("D1", storeA), "Document in progress"},
        {"requests", ChatAreaSelection::requests("all-projects"), "Requests"},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        window->state().setSelection(c.selection);
        settle();
        EXPECT_EQ(window->view().model().windowSubtitle(), c.subtitle);
        // The window manager adds the program's name; the title does not repeat it.
        QString store = window->view().model().windowTitle();
        // The prefix is ten characters long, seven for the name and three for the spaces and the
        // dot. "Kelvane · Alpha" thus leaves "Alpha", and a bare "Kelvane" leaves an empty string.
        store = store.startsWith("Kelvane · ") ? store.mid(10) : QString();
        // The dash appears only between two non-empty parts. A project gives "Alpha" alone, its
        // knowledge base "Alpha — Document Store", and the overview without a store just
        // "Overview".
        const QString expected =
            store.isEmpty() || c.subtitle.isEmpty() ? store + c.subtitle : store + " — " + c.subtitle;
        EXPECT_EQ(window->windowTitle(), expected);
        EXPECT_FALSE(window->windowTitle().contains("Kelvane"));
    }
    // A store that is gone leaves the plain title.
    window->state().setSelection(ChatAreaSelection::project("no-such-store"));
    // Read without settle(), so the model has to answer from the new selection at once and not
    // after queued work.
    EXPECT_EQ(window->view().model().windowTitle(), "Kelvane");
}

TEST_F(MainViewTest, TheBannerShowsExactlyWhileAModelLoads) {
    MainWindow* window = open();
    // This is the indicator handed to the shell in SetUp. Nothing touches the window directly, so
    // the banner must follow the indicator both ways.
    loading.set(true);
    settle();
    EXPECT_TRUE(shown(window, "main-loading-banner"));
    loading.set(false);
    settle();
    EXPECT_FALSE(shown(window, "main-loading-banner"));
}

TEST_F(MainViewTest, TheModelChipFollowsTheModelSettingsInEveryWindow) {
    MainWindow* first = open();
    MainWindow* second = open();
    // If both calls returned the same window, the loops below would check it twice and prove
    // nothing about the other one.
    ASSERT_NE(first, second);
    auto chip = [](MainWindow* window) { return window->view().model().modelChip(); };
    // A local model that is not on disk is not named, nor is its image recognition.
    settings.set(SettingsKeys::provider, "localMLX");
    // A static hook that replaces the check for a usable model, so the test needs no model files.
    // It is set back to null below, or later tests would get this answer too.
    LanguageModelReadiness::check = [] { return false; };
    settle();
    MainViewModel::Chip none = chip(first);
    EXPECT_EQ(none.text.toStdString(), "No model set up – choose one in Settings › Language Model");
    EXPECT_EQ(none.symbol, "exclamationmark.circle");
    LanguageModelReadiness::check = [] { return true; };
    // Switching away and back gives a real settings change now that the hook answers true; setting
    // "localMLX" again would leave the value as it was.
    settings.set(SettingsKeys::provider, "ollama");
    settings.set(SettingsKeys::provider, "localMLX");
    settle();
    EXPECT_TRUE(chip(first).text.endsWith(" · with image recognition")) << chip(first).text.toStdString();
    LanguageModelReadiness::check = nullptr;
    // A stored on-device provider never sees images.
    settings.set(SettingsKeys::provider, "appleIntelligence");
    settle();
    MainViewModel::Chip onDevice = chip(first);
    EXPECT_EQ(onDevice.symbol, "eye.slash");
    EXPECT_TRUE(onDevice.text.endsWith(" · without image recognition")) << onDevice.text.toStdString();

    settings.set(SettingsKeys::provider, "ollama");
    // For this provider the chip goes by sendImageToLLM and not by the model's name: the same
    // "llava" reads "without" here and "with" once the setting is on.
    settings.set(SettingsKeys::ollamaModel, "llava");
    settle();
    for (MainWindow* window : {first, second}) {
        auto* button = find<QToolButton>(window, "statusbar-model");
        EXPECT_EQ(button->text(), "Ollama · llava · without image recognition");
        EXPECT_EQ(button->property("symbol").toString(), "eye.slash");
    }
    settings.set(SettingsKeys::sendImageToLLM, true);
    settle();
    for (MainWindow* window : {first, second}) {
        auto* button = find<QToolButton>(window, "statusbar-model");
        EXPECT_EQ(button->text(), "Ollama · llava · with image recognition");
        EXPECT_EQ(button->property("symbol").toString(), "eye");
    }
    // A model named with "&" is named so: the button draws "&&" as "&".
    settings.set(SettingsKeys::ollamaModel, "r&d-llava");
    settle();
    for (MainWindow* window : {first, second})
        EXPECT_EQ(find<QToolButton>(window, "statusbar-model")->text(), "Ollama · r&&d-llava · with image recognition");

    // A click opens the settings on the language-model page.
    settingsWindow.setSelectedTab(SettingsTab::stores);
    find<QToolButton>(first, "statusbar-model")->click();
    settle();
    // The tab was set to the stores page just before, so the language-model page can only come
    // from the click.
    EXPECT_EQ(settingsWindow.selectedTab(), SettingsTab::languageModel);
    EXPECT_EQ(settingsOpened, 1);
    EXPECT_EQ(find<QToolButton>(first, "statusbar-model")->toolTip(), "Active AI model – click to open the settings");
}

TEST_F(MainViewTest, OnlyTheSharedWindowShowsTheRegisteredAssistant) {
    MainWindow* first = open();
    MainWindow* second = open();
    onboarding->setPresented(true);
    settle();
    // Nothing is registered yet: no sheet anywhere.
    EXPECT_EQ(first->findChild<QDialog*>("onboarding-sheet"), nullptr);
    EXPECT_EQ(second->findChild<QDialog*>("onboarding-sheet"), nullptr);
    // Presenting is switched off and on again around the registration, so the sheet is requested
    // afresh once there is a view to put in it.
    onboarding->setPresented(false);
    ViewRegistry::shared().add("onboarding", [](const ViewContext& context) { return new QWidget(context.parent); });
    onboarding->setPresented(true);
    settle();
    // Which of the two windows holds the shared state is not assumed. The addresses of the states
    // are compared, and the windows are then named by their part in the test.
    MainViewState& current = MainViewState::shared();
    MainWindow* sharedWindow = &first->state() == &current ? first : second;
    MainWindow* other = sharedWindow == first ? second : first;
    EXPECT_NE(sharedWindow->findChild<QDialog*>("onboarding-sheet"), nullptr);
    EXPECT_EQ(other->findChild<QDialog*>("onboarding-sheet"), nullptr);
    auto* sheet = sharedWindow->findChild<QDialog*>("onboarding-sheet");
    EXPECT_EQ(sheet->windowModality(), Qt::WindowModal);
    sheet->accept();
    settle();
    // Accepting the sheet must also clear the presenter's flag, or the presenter would still count
    // the assistant as open.
    EXPECT_FALSE(onboarding->isPresented());
    EXPECT_EQ(settings.object(SettingsKeys::hasCompletedOnboarding), nlohmann::json(true));
}

TEST_F(MainViewTest, DeletingTheStoreClosesItsScopedWindow) {
    MainWindow* scopedA = open(scoped(storeA));
    MainWindow* scopedB = open(scoped(storeB));
    MainWindow* unscoped = open();
    // A QPointer turns null when its window is deleted, so the checks below can still ask about a
    // window that may be gone.
    QPointer<MainWindow> a = scopedA, b = scopedB, plain = unscoped;
    stores.publish();  // the same list keeps every window
    settle();
    EXPECT_TRUE(a && a->isVisible());
    store.deleteProject(storeA);
    stores.publish();
    settle();
    // Closed may mean deleted or merely hidden, and either is accepted. The window of the other
    // store must stay open.
    EXPECT_TRUE(!a || !a->isVisible());
    EXPECT_TRUE(b && b->isVisible());
    store.deleteProject(storeB);  // the last store
    stores.publish();
    settle();
    EXPECT_TRUE(!b || !b->isVisible());
    // Even with no store left, the unscoped window stays, since it belongs to none.
    EXPECT_TRUE(plain && plain->isVisible());
}

TEST_F(MainViewTest, TheLaunchWindowRestoresTheSavedWindows) {
    WindowTarget first = scoped(storeA);
    WindowTarget second = scoped(storeB);
    // The shell already exists at this point, so the saved windows are restored when the first
    // window opens and not when the shell is built. The session is kept as JSON text inside a
    // string setting, hence the dump().
    settings.set(WindowSession::key,
                 WindowSession::encode({{first, {10, 20, 1000, 700}}, {second, {30, 40, 900, 640}}}).dump());
    MainWindow* launch = open();
    ASSERT_NE(launch, nullptr);
    // The launch window takes over the first saved target instead of standing beside it. Two saved
    // windows therefore give two windows in all, not three.
    EXPECT_EQ(launch->state().targetId(), first.id);
    auto windows = shell->mainWindows();
    ASSERT_EQ(windows.size(), 2u);
    EXPECT_EQ(windows[1]->state().targetId(), second.id);
    EXPECT_EQ(windows[1]->windowTitle(), "Beta — Document Store");

    // Quitting stores both again, with their ids.
    session.save();
    // Undoes both layers: the setting yields a string, and that string is parsed as JSON before
    // decoding.
    auto saved = WindowSession::decode(nlohmann::json::parse(settings.object(WindowSession::key)->get<std::string>()));
    ASSERT_EQ(saved.size(), 2u);
    // Compared as a set because the order in which the windows are saved is not part of the check.
    std::set<std::string> ids{saved[0].target.id, saved[1].target.id};
    EXPECT_EQ(ids, (std::set<std::string>{first.id, second.id}));
}

}  // namespace

namespace {

TEST_F(MainViewTest, OpenKelvaneInTheTrayRaisesTheWindowOrOpensOne) {
    // Hides the fixture's open() on purpose of this test: windows come from triggering the tray
    // entry, found by its object name. SetUp opens no window, so the first call has to create one.
    auto open = [this] {
        for (auto* action : shell->menuBarExtra().menu()->actions())
            if (action->objectName() == "menu-bar-open") action->trigger();
        settle();
    };
    open();
    ASSERT_EQ(shell->mainWindows().size(), 1u);
    MainWindow* window = shell->mainWindows().front();
    // A hidden window still counts as a main window, so the tray entry has to show this one again
    // and not add a second.
    window->hide();
    open();
    EXPECT_EQ(shell->mainWindows().size(), 1u);
    EXPECT_TRUE(window->isVisible());
    // Taken before close(), because the window may no longer exist after settle().
    const std::string closedId = window->state().targetId();
    window->close();
    settle();
    open();
    ASSERT_EQ(shell->mainWindows().size(), 1u);
    // After a real close the entry opens a new window with an id of its own; the closed one is not
    // brought back.
    EXPECT_NE(shell->mainWindows().front()->state().targetId(), closedId);
}

}  // namespace
