// The program's own start-up, in this process: the window start the way `kelvane` runs it on a
// temporary data folder, and the service tables that `serve` and the window give the launch
// sequence.
#include "Kelvane/knowledge/ManagerStoreCatalog.h"
#include "Kelvane/knowledge/KnowledgeBaseManager.h"
#include "Kelvane/processing/WatchFolderMonitor.h"
#include "Kelvane/shell/ui/ProgramParts.h"
#include "Kelvane/shelllib/AppDelegate.h"
#include "Kelvane/chat/ui/ChatAnswerActions.h"
#include "Kelvane/ui/ContentUnavailableView.h"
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

#include <QApplication>

#include <gtest/gtest.h>

#include <fstream>
#include <regex>
#include <set>
#include <sstream>
#include <string>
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
        KnowledgeBaseStore::shared().createProject(storeId, "Household");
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
    auto shell = std::make_unique<GuiShell>(
        GuiShell::sharedServices(program::smartSearchProject, p.stores.get(), &WatchFolderMonitor::shared()),
        AppActions{});
    WindowSession unused(SettingsStore::standard(), nullptr);
    shell->start([&](GuiShell&) {
        if (!std::exchange(p.registered, true)) program::registerViews(*p.delegate, nullptr);
        for (const auto& name : names)
            if (!ViewRegistry::shared().contains(QString::fromStdString(name))) missingAtFirstWindow.insert(name);
    });
    Program::settle();
    EXPECT_TRUE(missingAtFirstWindow.empty()) << *missingAtFirstWindow.begin();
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

}  // namespace
