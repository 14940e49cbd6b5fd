// The program's own start-up, in this process: the window start the way `kelvane` runs it on a
// temporary data folder, and the service tables that `serve` and the window give the launch
// sequence.
#include "Kelvane/api/APIServer.h"
#include "tests/support/StoredNames.h"
#include "Kelvane/folders/StoreFolderWatcher.h"
#include "Kelvane/knowledge/ManagerStoreCatalog.h"
#include "Kelvane/knowledge/KnowledgeBaseManager.h"
#include "Kelvane/processing/WatchFolderMonitor.h"
#include "Kelvane/shell/ui/ProgramParts.h"
#include "Kelvane/shelllib/AppDelegate.h"
#include "Kelvane/chat/ui/ChatAnswerActions.h"
#include "Kelvane/knowledge/ui/KnowledgeBaseParts.h"
#include "Kelvane/knowledge/ui/root/KnowledgeBaseView.h"
#include "Kelvane/ui/ContentUnavailableView.h"
#include "Kelvane/ui/SceneRegistry.h"
#include "Kelvane/ui/ViewRegistry.h"
#include "Kelvane/windowstate/MainViewState.h"
#include "Kelvane/window/WindowSession.h"
#include "Kelvane/window/ui/GuiShell.h"
#include "Kelvane/window/ui/MainWindow.h"
#include "KelvaneCore/services/Executors.h"
#include "KelvaneCore/services/SettingsKeys.h"
#include "KelvaneCore/services/SettingsStore.h"
#include "KelvaneCore/store/KnowledgeBaseStore.h"
#include "tests/support/TempHome.h"

#include <QAction>
#include <QApplication>
#include <QDialog>
#include <QTest>

#include <gtest/gtest.h>

#include <malloc.h>

#include <atomic>
#include <cstdio>
#include <cstdlib>
#include <fstream>
#include <regex>
#include <set>
#include <sstream>
#include <string>
#include <thread>
#include <vector>

using namespace kelvane;

namespace {

const std::string storeId = "A0000000-0000-4000-8000-000000000001";

// One data folder and one program start for the whole process: the program's parts are its
// shared ones, made once.
struct Program {
    kelvane::testing::TempHome home;
    std::vector<std::string> arguments{"kelvane"};
    GuiShell* windows = nullptr;
    std::unique_ptr<AppDelegate> delegate;
    std::unique_ptr<ManagerStoreCatalog> stores;
    bool registered = false;

    Program() {
        program::installHooks();
        SettingsStore::standard().set(SettingsKeys::hasCompletedOnboarding, true);
        EXPECT_TRUE(program::prepare());
        KnowledgeBaseStore::shared().createProject(storeId, kelvane::testing::storeName("Household"));
        delegate = std::make_unique<AppDelegate>(program::windowServices(arguments, windows));
        stores = std::make_unique<ManagerStoreCatalog>(KnowledgeBaseManager::shared());
        // A window that asks for a view nobody registered fails the test.
        ViewRegistry::shared().onMissing(
            [](const QString& name) { ADD_FAILURE() << "no view registered as " << name.toStdString(); });
    }
    static Program& shared() {
        static Program program;
        return program;
    }

    // The windows as `kelvane` starts them; the views are registered once per process.
    std::unique_ptr<GuiShell> start(WindowSession* session = nullptr) {
        auto services =
            GuiShell::sharedServices(program::smartSearchProject, stores.get(), &WatchFolderMonitor::shared());
        services.session = session;
        auto shell = std::make_unique<GuiShell>(std::move(services), AppActions{});
        windows = shell.get();
        shell->start([this](GuiShell&) {
            if (!std::exchange(registered, true)) program::registerViews(*delegate, nullptr);
        });
        settle();
        return shell;
    }
    static void settle() {
        for (int i = 0; i < 5; ++i) {
            MainExecutor::shared().drain();
            QApplication::processEvents();
        }
    }
};

// The mode's content of a main window: there, and not the neutral view.
void expectRealContent(MainWindow* window, const QString& name) {
    ASSERT_TRUE(window);
    auto* content = window->findChild<QWidget*>(name);
    ASSERT_TRUE(content) << "no " << name.toStdString() << " in the window";
    EXPECT_EQ(dynamic_cast<ContentUnavailableView*>(content), nullptr) << name.toStdString();
    for (auto* neutral : window->findChildren<ContentUnavailableView*>())
        EXPECT_NE(neutral->objectName(), name) << "neutral view for " << name.toStdString();
}

// Every name the code asks the registry for with a literal, read from the sources, and the
// names it passes through variables.
std::set<std::string> namesAskedFor() {
    std::set<std::string> names{"processing", "chat-area", ChatAnswerActions::typeSheetView};
    const std::regex asked(
        R"re((?:ViewRegistry::shared\(\)\.(?:make|contains)|registrySheet)\(\s*(?:QStringLiteral\()?"([^"]+)")re");
    for (const auto& entry :
         std::filesystem::recursive_directory_iterator(std::string(KELVANE_SOURCE_DIR) + "/Kelvane")) {
        if (entry.path().extension() != ".cpp") continue;
        std::ifstream in(entry.path());
        std::stringstream text;
        text << in.rdbuf();
        const std::string source = text.str();
        for (std::sregex_iterator it(source.begin(), source.end(), asked), end; it != end; ++it)
            names.insert((*it)[1].str());
    }
    return names;
}

TEST(ProgramStart, EveryViewAWindowAsksForIsRegisteredBeforeTheFirstWindowOpens) {
    Program& p = Program::shared();
    const auto names = namesAskedFor();
    // The scan found the call sites (the dashboard, the store window, the pickers).
    ASSERT_TRUE(names.count("dashboard") && names.count("knowledge-base") && names.count("local-model-picker"));
    std::set<std::string> missingAtFirstWindow;
    bool realFolderWatcher = false;
    auto shell = std::make_unique<GuiShell>(
        GuiShell::sharedServices(program::smartSearchProject, p.stores.get(), &WatchFolderMonitor::shared()),
        AppActions{});
    WindowSession unused(SettingsStore::standard(), nullptr);
    shell->start([&](GuiShell&) {
        if (!std::exchange(p.registered, true)) program::registerViews(*p.delegate, nullptr);
        for (const auto& name : names)
            if (!ViewRegistry::shared().contains(QString::fromStdString(name))) missingAtFirstWindow.insert(name);
        // The views keep the folder watcher they meet; the launch's steps come after them.
        realFolderWatcher = &ProjectFolderWatcher::shared() == &StoreFolderWatcher::shared();
    });
    Program::settle();
    EXPECT_TRUE(missingAtFirstWindow.empty()) << *missingAtFirstWindow.begin();
    EXPECT_TRUE(realFolderWatcher) << "the first window meets the watcher that knows no folder";
}

// `serve` has no window to install the folder watcher first: its server's start does, so that
// a request in the first moments about a store bound to a folder meets the watcher that knows it.
TEST(ProgramStart, ServeHasTheProgramsFolderWatcherBeforeItsServerTakesARequest) {
    Program::shared();
    const auto services = program::services({"kelvane"});
    ASSERT_TRUE(services.startAPIServer);
    services.startAPIServer();
    EXPECT_EQ(&ProjectFolderWatcher::shared(), &StoreFolderWatcher::shared());
    APIServer::shared().stop(true);
}

// However many threads allocate at once, the started program keeps a few heaps, where glibc
// would give each its own and leave each one's freed blocks resident.
TEST(ProgramStart, ManyThreadsAllocatingAtOnceShareAFewHeaps) {
#if defined(__SANITIZE_ADDRESS__) || defined(__SANITIZE_THREAD__)
    GTEST_SKIP() << "a sanitizer's allocator has heaps of its own";
#endif
    Program::shared();
    constexpr int threads = 16;
    std::atomic<int> holding{0};
    std::vector<std::thread> workers;
    for (int i = 0; i < threads; ++i)
        workers.emplace_back([&] {
            // Above the threads' caches, below the blocks mapped on their own.
            std::vector<char> block(256 * 1024, 'x');
            ++holding;
            while (holding.load() < threads) std::this_thread::yield();
            EXPECT_EQ(block.back(), 'x');
        });
    for (auto& worker : workers) worker.join();
    char* text = nullptr;
    std::size_t size = 0;
    FILE* out = open_memstream(&text, &size);
    ASSERT_TRUE(out);
    ASSERT_EQ(malloc_info(0, out), 0);
    std::fclose(out);
    const std::string report(text, size);
    std::free(text);
    std::size_t heaps = 0;
    for (std::size_t at = report.find("<heap nr="); at != std::string::npos; at = report.find("<heap nr=", at + 1))
        ++heaps;
    EXPECT_GE(heaps, 1u) << report.substr(0, 400);
    EXPECT_LE(heaps, 4u) << report.substr(0, 400);
}

TEST(ProgramStart, TheFirstWindowShowsTheModesRealViewAndSwitchingKeepsIt) {
    Program& p = Program::shared();
    auto shell = p.start();
    auto windows = shell->mainWindows();
    ASSERT_EQ(windows.size(), 1u);
    expectRealContent(windows.front(), QStringLiteral("processing"));

    windows.front()->state().setSelectedTab(MainViewState::Tab::chat);
    Program::settle();
    expectRealContent(windows.front(), QStringLiteral("chat-area"));
    // The overview of the chat area is the dashboard.
    expectRealContent(windows.front(), QStringLiteral("dashboard"));

    windows.front()->state().setSelectedTab(MainViewState::Tab::processing);
    Program::settle();
    expectRealContent(windows.front(), QStringLiteral("processing"));
}

TEST(ProgramStart, WindowsRestoredFromTheSavedSessionShowTheirRealViews) {
    Program& p = Program::shared();
    WindowTarget processing;
    processing.id = "E0000000-0000-4000-8000-000000000001";
    processing.tab = MainTab::processing;
    WindowTarget chat;
    chat.id = "E0000000-0000-4000-8000-000000000002";
    chat.tab = MainTab::chat;
    WindowTarget scoped;
    scoped.id = "E0000000-0000-4000-8000-000000000003";
    scoped.scopeProjectId = storeId;
    scoped.selection = ChatAreaSelection::knowledgeBase(storeId);
    SettingsStore::standard().set(
        std::string(WindowSession::key),
        WindowSession::encode(
            {{processing, {40, 40, 940, 620}}, {chat, {60, 60, 940, 620}}, {scoped, {80, 80, 940, 620}}})
            .dump());
    WindowSession session(SettingsStore::standard(), nullptr);
    auto shell = p.start(&session);
    auto windows = shell->mainWindows();
    ASSERT_EQ(windows.size(), 3u);
    std::map<std::string, MainWindow*> byId;
    for (auto* window : windows) byId[window->state().currentTarget().id] = window;
    ASSERT_EQ(byId.size(), 3u);
    expectRealContent(byId["E0000000-0000-4000-8000-000000000001"], QStringLiteral("processing"));
    expectRealContent(byId["E0000000-0000-4000-8000-000000000002"], QStringLiteral("chat-area"));
    expectRealContent(byId["E0000000-0000-4000-8000-000000000003"], QStringLiteral("chat-area"));
    expectRealContent(byId["E0000000-0000-4000-8000-000000000003"], QStringLiteral("knowledge-base"));
}

// A key as the user presses it: to whatever has the focus in the window in front.
void press(QWidget* window, bool controlW) {
    window->activateWindow();
    EXPECT_TRUE(QTest::qWaitForWindowActive(window));
    QWidget* focus = QApplication::focusWidget();
    QWidget* target = focus && focus->window() == window ? focus : window;
    QTest::keyClick(target, controlW ? Qt::Key_W : Qt::Key_Escape, controlW ? Qt::ControlModifier : Qt::NoModifier);
    Program::settle();
}

TEST(ProgramStart, EverySheetAndWindowClosesByControlWAndByEscapeAndTheMainWindowByItsCloseWindow) {
    Program& p = Program::shared();
    KnowledgeBaseStore::shared().addDocument("D0000000-0000-4000-8000-000000000001", storeId,
                                             kelvane::testing::storedName("Lease.txt"), KBSourceType::document, 120,
                                             "test-model", std::nullopt, std::nullopt, Date::clock::now());
    auto shell = p.start();
    ASSERT_EQ(shell->mainWindows().size(), 1u);
    MainWindow* main = shell->mainWindows().front();

    // The windows of their own.
    for (const auto& scene : SceneRegistry::scenes()) {
        if (scene.id == QStringLiteral("main")) continue;
        for (const bool controlW : {false, true}) {
            SCOPED_TRACE(scene.id.toStdString() + (controlW ? ", Ctrl+W" : ", Esc"));
            QPointer<QWidget> window = SceneRegistry::shared().open(scene.id);
            ASSERT_TRUE(window);
            Program::settle();
            press(window, controlW);
            EXPECT_TRUE(!window || !window->isVisible());
        }
    }

    // The sheets of the store window, each from its slot.
    main->state().setSelectedTab(MainViewState::Tab::chat);
    main->state().setSelection(ChatAreaSelection::knowledgeBase(storeId));
    Program::settle();
    auto* view = main->findChild<KnowledgeBaseView*>();
    ASSERT_TRUE(view);
    auto& state = view->model().state();
    std::optional<KBDocument> document;
    for (const auto& d : KnowledgeBaseStore::shared().listDocuments(storeId, std::nullopt)) document = d;
    ASSERT_TRUE(document);
    using Dialogs = KnowledgeBaseState::Dialogs;
    auto dialogs = [&state](std::function<void(Dialogs&)> set) { return [&state, set] { state.updateDialogs(set); }; };
    const std::map<QString, std::function<void()>> storeSheets = {
        {"folder-name", dialogs([](Dialogs& d) { d.folderSheetTarget = KnowledgeBaseRecords::FolderSheetTarget{}; })},
        {"crawler", dialogs([](Dialogs& d) {
             d.crawlTarget = KnowledgeBaseRecords::CrawlTarget{"C1", std::nullopt};
         })},
        {"new-tag", dialogs([&](Dialogs& d) { d.newTagDocId = document->id; })},
        {"document-note", dialogs([&](Dialogs& d) { d.noteDocToEdit = document; })},
        {"document-deadline", dialogs([&](Dialogs& d) { d.deadlineDocToEdit = document; })},
        {"rename-document", dialogs([&](Dialogs& d) { d.renameDocTarget = document; })},
        {"send-document", dialogs([&](Dialogs& d) { d.sendDocTarget = document; })},
        {"document-versions", dialogs([&](Dialogs& d) { d.versionsDocTarget = document; })},
        {"qa-editor", dialogs([](Dialogs& d) { d.showQASheet = true; })},
        {"smart-folder-new", dialogs([](Dialogs& d) { d.smartFolderNeu = true; })},
        {"record-audio", dialogs([](Dialogs& d) { d.showRecordSheet = true; })},
    };
    for (const auto& [name, open] : storeSheets)
        for (const bool controlW : {false, true}) {
            SCOPED_TRACE(name.toStdString() + (controlW ? ", Ctrl+W" : ", Esc"));
            ASSERT_TRUE(view->sheetNames().contains(name));
            open();
            Program::settle();
            QPointer<QDialog> sheet = view->sheetSlot(name)->dialog();
            ASSERT_TRUE(sheet && sheet->isVisible());
            press(sheet, controlW);
            EXPECT_TRUE(!sheet || !sheet->isVisible());
            EXPECT_FALSE(view->sheetSlot(name)->shownIdentity()) << "the slot still holds its record";
        }

    // The main window's Ctrl+W is still its File menu's Close Window, and Esc leaves it open.
    QPointer<MainWindow> window = main;
    press(window, false);
    EXPECT_TRUE(window && window->isVisible()) << "Esc closed the main window";
    press(window, true);
    EXPECT_TRUE(!window || !window->isVisible()) << "Ctrl+W left the main window open";
}

}  // namespace
