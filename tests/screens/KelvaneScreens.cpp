// Renders each catalogued window in a fixed state: fixtures in a temporary KELVANE_HOME, one
// logical pixel per pixel, DejaVu fonts, a fixed clock, the offscreen platform. Writes
// <name>.png per screen and fails when one does not render (nothing drawn, or one flat colour).
// Usage: kelvane-screens [folder]   (default: the build's "screens" folder)
#include "Kelvane/chat/ChatStore.h"
#include "Kelvane/receipts/ui/AuswertungFenster.h"
#include "Kelvane/shelllib/DebugLog.h"
#include "Kelvane/sync/CloudSyncService.h"
#include "Kelvane/ui/BelegDiagrammAnsicht.h"
#include "Kelvane/ui/BelegPivotAnsicht.h"
#include "Kelvane/ui/SceneRegistry.h"
#include "Kelvane/ui/WahlKnopf.h"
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
    //! Windows a screen made that no registry owns (dialogs).
    std::vector<std::unique_ptr<QWidget>> own;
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
        own.clear();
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

// Read field data of a small business: five issuers over six months, some without a date,
// a tip column that few receipts fill.
BelegDatenbasis belege(int issuers = 5) {
    const char* namen[] = {"Bakery Lind", "City Fuel", "Office Supply Co", "Rail Tickets", "Stationery Hub"};
    const char* arten[] = {"Receipt", "Invoice"};
    std::vector<BelegBlatt::Zeile> zeilen;
    for (int i = 0; i < 40; ++i) {
        BelegZellen w;
        const int wer = i % issuers;
        w["issuer.name"] = wer < 5 ? std::string(namen[wer]) : "Shop " + std::to_string(wer);
        w["_type"] = arten[i % 2];
        if (i % 13 != 12) w["invoiceDate"] = "2026-0" + std::to_string(1 + i % 6) + "-1" + std::to_string(i % 9);
        w["grossAmount"] = 12.5 + (i * 37) % 190 + (i % 4) * 0.25;
        w["netAmount"] = (12.5 + (i * 37) % 190) / 1.19;
        if (i % 9 == 0) w["tip"] = 2.0 + i % 3;
        zeilen.push_back({"d" + std::to_string(i), KBDocument{}, std::nullopt, w, std::nullopt});
    }
    const std::vector<BelegBlatt::Spalte> spalten = {{"_type", "Type", false, false},
                                                     {"issuer.name", "Issuer", false, false},
                                                     {"invoiceDate", "Invoice Date", false, true},
                                                     {"grossAmount", "Gross Amount", true, false},
                                                     {"netAmount", "Net Amount", true, false},
                                                     {"tip", "Tip", true, false}};
    return BelegDatenbasis::aus(zeilen, spalten);
}

BelegDimension dimension(const BelegDatenbasis& b, const std::string& id) {
    for (const auto& d : b.dimensionen)
        if (d.id() == id) return d;
    return b.dimensionen.front();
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
         [](ScreenContext& c) -> QWidget* { return c.own.emplace_back(new CrashReportQuestion).get(); }},
        {"pivot-month-by-type",
         {1000, 420},
         [](ScreenContext& c) -> QWidget* {
             const auto b = belege();
             auto* ansicht = new BelegPivotAnsicht(b);
             ansicht->setContentsMargins(20, 20, 20, 20);
             ansicht->model().vorbelegen();
             ansicht->model().setSpaltenDims({dimension(b, "_type")});
             return c.own.emplace_back(ansicht).get();
         }},
        {"chart-stacked-hover",
         {1200, 560},
         [](ScreenContext& c) -> QWidget* {
             const auto b = belege();
             auto* ansicht = new BelegDiagrammAnsicht(b);
             ansicht->setContentsMargins(20, 20, 20, 20);
             ansicht->model().vorbelegen();
             ansicht->model().setReihenDim(dimension(b, "issuer.name"));
             ansicht->model().setMarkiert("2026-03");
             return c.own.emplace_back(ansicht).get();
         }},
        {"chart-lines-rotated",
         {1200, 560},
         [](ScreenContext& c) -> QWidget* {
             const auto b = belege(30);
             auto* ansicht = new BelegDiagrammAnsicht(b);
             ansicht->setContentsMargins(20, 20, 20, 20);
             ansicht->model().vorbelegen();
             ansicht->model().setXDim(dimension(b, "issuer.name"));
             ansicht->model().setArt(BelegDiagramm::Art::linien);
             return c.own.emplace_back(ansicht).get();
         }},
        {"value-picker-rare",
         {},
         [](ScreenContext& c) -> QWidget* {
             auto* ansicht = new BelegDiagrammAnsicht(belege());
             c.own.emplace_back(ansicht);
             auto* knopf = ansicht->findChild<WahlKnopf*>("diagramm-y");
             knopf->model().seltenUmschalten();
             knopf->popover()->neuAufbauen();
             return knopf->popover();
         }},
        {"evaluation-window-pivot",
         {},
         [](ScreenContext& c) -> QWidget* {
             AuswertungFenster::oeffnen(belege(), "Receipts 2026", AuswertungViewModel::Darstellung::pivot, c.settings);
             return c.own.emplace_back(AuswertungFenster::fenster()).get();
         }},
        {"evaluation-window-chart",
         {},
         [](ScreenContext& c) -> QWidget* {
             AuswertungFenster::oeffnen(belege(), "Receipts 2026", AuswertungViewModel::Darstellung::diagramm,
                                        c.settings);
             return c.own.emplace_back(AuswertungFenster::fenster()).get();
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
