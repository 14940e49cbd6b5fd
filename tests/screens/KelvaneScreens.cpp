// Renders each catalogued window in a fixed state: fixtures in a temporary KELVANE_HOME, one
// logical pixel per pixel, DejaVu fonts, a fixed clock, the offscreen platform. Writes
// <name>.png per screen and fails when one does not render (nothing drawn, or one flat colour).
// Usage: kelvane-screens [folder]   (default: the build's "screens" folder)
#include "Kelvane/chat/ChatStore.h"
#include "Kelvane/folders/ui/FolderDialogs.h"
#include "Kelvane/folders/ui/FolderMigrationSheet.h"
#include "Kelvane/shelllib/DebugLog.h"
#include "Kelvane/sync/CloudSyncService.h"
#include "Kelvane/ui/SceneRegistry.h"
#include "Kelvane/window/OnboardingPresenter.h"
#include "Kelvane/window/ui/CrashReportQuestion.h"
#include "Kelvane/window/ui/GuiShell.h"
#include "Kelvane/window/ui/MainWindow.h"
#include "KelvaneCore/services/LogManager.h"
#include "KelvaneCore/services/SettingsKeys.h"
#include "KelvaneCore/services/SettingsStore.h"
#include "KelvaneCore/store/KnowledgeBaseStore.h"
#include "tests/support/TempHome.h"

#include <QApplication>
#include <QFont>
#include <QImage>
#include <QPixmap>
#include <QVBoxLayout>

#include <chrono>
#include <filesystem>
#include <functional>
#include <iostream>
#include <set>
#include <string>
#include <thread>
#include <vector>

using namespace kelvane;

namespace {

// What every screen is built from: the stores of the temporary home and the shell's windows.
struct ScreenContext {
    kelvane::testing::TempHome home;
    SettingsStore settings{home.path() / "settings.json", nullptr};
    LogManager log{home.path() / "logs", "com.oskadel.kelvane.screens.log"};
    DebugLog debugLog{settings, home.path() / "logs" / "debug.log"};
    KnowledgeBaseStore store{home.path() / "kb"};
    CloudSyncService sync{store};
    std::unique_ptr<ChatStore> chat;
    std::unique_ptr<OnboardingPresenter> onboarding;
    SceneRegistry scenes;
    std::unique_ptr<GuiShell> shell;
    //! What the sheets of the screens show; they go after their windows.
    std::vector<std::unique_ptr<FolderMigrationModel>> models;
    //! Windows a screen made itself (dialogs); gone with the context.
    std::vector<std::unique_ptr<QWidget>> owned;
    //! The moment every screen shows as now.
    std::chrono::system_clock::time_point now =
        std::chrono::sys_days{std::chrono::year{2026} / 3 / 10} + std::chrono::hours{10};

    ScreenContext() {
        store.useSettings(&settings);
        settings.set(SettingsKeys::hasCompletedOnboarding, true);
        ChatStore::Collaborators c;
        c.settings = &settings;
        c.sync = &sync;
        c.log = &log;
        c.debugLog = &debugLog;
        chat = std::make_unique<ChatStore>(store, c);
        onboarding = std::make_unique<OnboardingPresenter>(settings);
        AppActions actions;  // the screens trigger nothing
        shell = std::make_unique<GuiShell>(GuiShell::Services{settings, *chat, store, *onboarding, scenes, {}},
                                           std::move(actions));
        settle();
    }
    ~ScreenContext() {
        owned.clear();
        shell.reset();
        for (const auto& scene : SceneRegistry::scenes())
            for (auto* window : scenes.windows(scene.id)) delete window;
        settle();
        chat.reset();
    }
    void settle() {
        while (chat && chat->runningTasks() > 0) {
            MainExecutor::shared().drain();
            std::this_thread::yield();
        }
        MainExecutor::shared().drain();
        QApplication::processEvents();
    }
};

// The migration sheet over three stores: none moved, the first running, or the first two
// done with documents left as index entries.
struct ScreenPool final : Executor {
    bool run = false;
    void post(Task task) override {
        if (run) task();
    }
};
struct ScreenChooser final : FolderChooser {
    std::optional<std::filesystem::path> chooseDirectory(const std::string&, const std::string&,
                                                         const std::optional<std::filesystem::path>&) override {
        return std::filesystem::path("/home/someone/Kelvane");
    }
    WholeFolderAnswer confirmWholeFolder(const std::string&, const std::string&) override {
        return WholeFolderAnswer::useAnyway;
    }
};

QWidget* migrationSheet(ScreenContext& c, int moved) {
    static ScreenPool pool;
    static ScreenChooser chooser;
    std::vector<KBProject> projects;
    for (const char* name : {"Invoices", "Household", "Taxes 2025"}) {
        KBProject p;
        p.id = name;
        p.name = name;
        projects.push_back(p);
    }
    FolderMigrationModel::Environment env{.main = MainExecutor::shared(), .pool = pool, .chooser = &chooser};
    env.migrate = [](const std::string& id, const std::filesystem::path&) {
        StoreFolderWatcher::MigrationResult result;
        result.moved = id == "Invoices" ? 42 : 7;
        for (const char* name : {"Scan 2019-03.pdf", "Contract old.pdf", "Notes.txt", "Receipt.jpg"}) {
            KBDocument d;
            d.id = id + name;
            d.filename = name;
            result.indexOnly.push_back(d);
        }
        return std::optional(result);
    };
    env.suggestedParent = std::filesystem::path("/home/someone/Documents");
    auto& model = *c.models.emplace_back(std::make_unique<FolderMigrationModel>(projects, env, [] {}));
    for (int i = 0; i < moved; ++i) {
        pool.run = true;
        model.choose(projects[static_cast<std::size_t>(i)].id);
        c.settle();
    }
    if (moved == 0) {
        pool.run = false;
    } else if (moved < 0) {
        pool.run = false;
        model.choose(projects.front().id);  // stays running
    }
    return c.owned.emplace_back(new FolderMigrationSheet(model)).get();
}

struct Screen {
    std::string name;
    //! An empty size: the window's own (dialogs that size themselves).
    QSize size;
    std::function<QWidget*(ScreenContext&)> make;
};

// The catalogue: every window adds its screens here.
std::vector<Screen> catalogue() {
    return {
        {"main-window", {1100, 720}, [](ScreenContext& c) -> QWidget* { return c.shell->openFirstWindow(); }},
        {"chunk-inspector-placeholder",
         {400, 300},
         [](ScreenContext& c) -> QWidget* { return c.scenes.open("chunk-inspector"); }},
        {"answer-trace-placeholder",
         {400, 300},
         [](ScreenContext& c) -> QWidget* { return c.scenes.open("answer-trace"); }},
        {"document-draft-placeholder",
         {400, 300},
         [](ScreenContext& c) -> QWidget* { return c.scenes.open("document-draft"); }},
        {"crash-report-question",
         {},
         [](ScreenContext& c) -> QWidget* { return c.owned.emplace_back(new CrashReportQuestion).get(); }},
        {"folder-chooser",
         {720, 480},
         [](ScreenContext& c) -> QWidget* {
             const auto folder = c.home.path() / "Documents";
             for (const char* name : {"Contracts", "Invoices", "Taxes"})
                 std::filesystem::create_directories(folder / name);
             auto* dialog = makeFolderDialog(
                 "Choose the folder for \u201CHousehold\u201D. Everything inside it \u2013 including subfolders \u2013 "
                 "becomes the basis for search and chat.",
                 "Use as Folder");
             dialog->setDirectory(QString::fromStdString(folder.string()));
             c.owned.emplace_back(dialog);
             return dialog;
         }},
        {"folder-migration-offered", {}, [](ScreenContext& c) { return migrationSheet(c, 0); }},
        {"folder-migration-running", {}, [](ScreenContext& c) { return migrationSheet(c, -1); }},
        {"folder-migration-done", {}, [](ScreenContext& c) { return migrationSheet(c, 2); }},
        {"whole-folder-alert",
         {460, 180},
         [](ScreenContext& c) -> QWidget* {
             auto* alert = makeWholeFolderAlert("Use the whole \u201CDocuments\u201D folder?",
                                                "Everything in it, including every subfolder, would be read in and "
                                                "watched. A subfolder just for this knowledge store is recommended.");
             // A message box sizes itself; shown inside a frame of the screen's size.
             auto* frame = new QWidget;
             alert->setParent(frame, Qt::Widget);
             auto* layout = new QVBoxLayout(frame);
             layout->setContentsMargins(0, 0, 0, 0);
             layout->addWidget(alert);
             c.owned.emplace_back(frame);
             return frame;
         }},
    };
}

// Rendered means drawn at the asked size with more than one colour in it.
bool rendered(const QImage& image, const QSize& size) {
    if (image.isNull() || image.size() != size) return false;
    const QRgb first = image.pixel(0, 0);
    for (int y = 0; y < image.height(); ++y)
        for (int x = 0; x < image.width(); ++x)
            if (image.pixel(x, y) != first) return true;
    return false;
}

}  // namespace

int main(int argc, char** argv) {
    qputenv("QT_QPA_PLATFORM", "offscreen");
    qputenv("QT_SCALE_FACTOR", "1");
    qputenv("QT_ENABLE_HIGHDPI_SCALING", "0");
    std::filesystem::path folder = argc > 1 ? argv[1] : KELVANE_SCREENS_DIR;
    std::filesystem::create_directories(folder);

    QApplication app(argc, argv);
    QApplication::setQuitOnLastWindowClosed(false);
    QFont font("DejaVu Sans");
    font.setPixelSize(13);
    QApplication::setFont(font);

    int failures = 0;
    for (const auto& screen : catalogue()) {
        ScreenContext context;
        QWidget* window = screen.make(context);
        if (!window) {
            std::cerr << screen.name << ": no window\n";
            ++failures;
            continue;
        }
        if (!screen.size.isEmpty()) window->resize(screen.size);
        window->show();
        context.settle();
        QImage image = window->grab().toImage();
        const auto file = folder / (screen.name + ".png");
        if (!rendered(image, screen.size.isEmpty() ? window->size() : screen.size) ||
            !image.save(QString::fromStdString(file.string()), "PNG")) {
            std::cerr << screen.name << ": did not render\n";
            ++failures;
            continue;
        }
        std::cout << file.string() << "\n";
    }
    return failures == 0 ? 0 : 1;
}
