// Renders each catalogued window in a fixed state: fixtures in a temporary KELVANE_HOME, one
// logical pixel per pixel, DejaVu fonts, a fixed clock, the offscreen platform. Writes
// <name>.png per screen and fails when one does not render (nothing drawn, or one flat colour).
// Usage: kelvane-screens [folder]   (default: the build's "screens" folder)
#include "Kelvane/chat/ChatStore.h"
#include "Kelvane/shelllib/DebugLog.h"
#include "Kelvane/sync/CloudSyncService.h"
#include "Kelvane/ui/SceneRegistry.h"
#include "Kelvane/window/OnboardingPresenter.h"
#include "Kelvane/window/ui/GuiShell.h"
#include "Kelvane/window/ui/MainWindow.h"
#include "Kelvane/window/ui/UpdateResultDialog.h"
#include "KelvaneCore/services/LogManager.h"
#include "KelvaneCore/services/SettingsKeys.h"
#include "KelvaneCore/services/SettingsStore.h"
#include "KelvaneCore/store/KnowledgeBaseStore.h"
#include "tests/support/TempHome.h"

#include <QApplication>
#include <QFont>
#include <QImage>
#include <QPixmap>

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
    //! A window of the screen that no registry holds (an alert).
    std::unique_ptr<QWidget> owned;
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
        owned.reset();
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

struct Screen {
    std::string name;
    //! Empty: the window's own size (alerts size themselves).
    QSize size;
    std::function<QWidget*(ScreenContext&)> make;
};

// The alert after "Check for Updates…" with one outcome.
Screen updateResult(std::string name, UpdaterService::Result result) {
    return {std::move(name), {}, [result](ScreenContext& c) -> QWidget* {
                c.owned.reset(makeUpdateResultDialog(result));
                return c.owned.get();
            }};
}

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
        updateResult("update-up-to-date", {UpdaterService::Outcome::upToDate, "Kelvane 1.0.0 is up to date."}),
        updateResult("update-downloaded",
                     {UpdaterService::Outcome::downloaded,
                      "Kelvane 1.1.0 was downloaded to /home/user/.local/share/kelvane/Updates/Kelvane-1.1.0.tar.gz."}),
        updateResult("update-not-verified",
                     {UpdaterService::Outcome::rejected, "The update could not be verified and was deleted."}),
        updateResult("update-not-set-up",
                     {UpdaterService::Outcome::notSetUp, "Updates are not set up for this build."}),
        updateResult("update-check-failed", {UpdaterService::Outcome::failed,
                                             "The update check failed: The update server answered with status 503."}),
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
