// Renders each catalogued window in a fixed state: fixtures in a temporary KELVANE_HOME, one
// logical pixel per pixel, DejaVu fonts, a fixed clock, the offscreen platform. Writes
// <name>.png per screen and fails when one does not render (nothing drawn, or one flat colour).
// Usage: kelvane-screens [folder]   (default: the build's "screens" folder)
#include "Kelvane/chat/ChatStore.h"
#include "Kelvane/folders/ui/FolderDialogs.h"
#include "Kelvane/localmodels/MLXClientError.h"
#include "Kelvane/localmodels/ui/EmbeddingModelPickerSection.h"
#include "Kelvane/localmodels/ui/LocalModelPickerSection.h"
#include "Kelvane/localmodels/ui/PickerWidgets.h"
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
#include "KelvaneCore/services/SharedModelCache.h"
#include "KelvaneCore/store/KnowledgeBaseStore.h"
#include "tests/support/TempHome.h"

#include <QApplication>
#include <QFont>
#include <QImage>
#include <QPixmap>
#include <QVBoxLayout>

#include <chrono>
#include <condition_variable>
#include <mutex>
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
    //! Windows a screen made itself (dialogs); gone with the context.
    std::vector<std::unique_ptr<QWidget>> owned;
    //! What those windows show (view-models, managers); gone after them.
    std::vector<std::shared_ptr<void>> kept;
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
        kept.clear();
        SharedModelCache::resetForTesting();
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

// The embedding-model picker on its own download manager, whose download stays at 42 % until
// the screen is done, and an indexing flag; models "on disk" are files in the home's hub.
struct EmbeddingPickerScreen {
    std::filesystem::path hub;
    IndexingState indexing;
    std::unique_ptr<EmbeddingDownloadManager> downloads;
    std::unique_ptr<EmbeddingModelPickerModel> picker;

    explicit EmbeddingPickerScreen(ScreenContext& c) : hub(c.home.path() / "hub") {
        std::filesystem::create_directories(hub);
        SharedModelCache::activate({hub, std::nullopt}, c.settings, c.log);
        downloads = std::make_unique<EmbeddingDownloadManager>(EmbeddingDownloadManager::Dienste{
            [](const KBEmbeddingModel&, const platform::llm::ProgressHandler& progress, std::stop_token stop) {
                progress({420'000'000, 1'000'000'000});
                std::mutex mutex;
                std::condition_variable_any wake;
                std::unique_lock lock(mutex);
                wake.wait(lock, stop, [] { return false; });
                throw CancellationError();
            },
            {},
            {},
            [this] { return hub; },
            std::chrono::hours(1),
        });
        picker = std::make_unique<EmbeddingModelPickerModel>(EmbeddingModelPickerModel::Services{
            c.settings, *downloads, indexing, {}, [] { return false; }, {}, nullptr});
    }
    void onDisk(const std::string& repo, const std::string& file) {
        std::string folder = "models--" + repo;
        folder.replace(folder.find('/'), 1, "--");
        kelvane::testing::writeFile(hub / folder / "snapshots" / "main" / file, "GGUF");
    }
    void downloading(const std::string& raw) {
        picker->requestDownload(QString::fromStdString(raw));
        picker->confirmDownload();
        while (!downloads->progress()) {
            MainExecutor::shared().drain();
            std::this_thread::yield();
        }
    }
    static QWidget* section(ScreenContext& c, const std::function<void(EmbeddingPickerScreen&)>& prepare) {
        auto screen = std::make_shared<EmbeddingPickerScreen>(c);
        prepare(*screen);
        c.kept.push_back(screen);
        auto* frame = new QWidget;
        auto* layout = new QVBoxLayout(frame);
        layout->setContentsMargins(20, 20, 20, 20);
        layout->addWidget(new EmbeddingModelPickerSection(*screen->picker, frame));
        c.owned.emplace_back(frame);
        return frame;
    }
};

// The local model picker on its own manager, whose download stays at 42 % until the screen is
// done, a hand-moved search delay and a search that answers from a fixed list.
struct LocalPickerScreen {
    std::filesystem::path hub;
    ManualDelayTimer timer;
    std::unique_ptr<LocalModelManager> manager;
    std::unique_ptr<LocalModelPickerModel> picker;

    LocalPickerScreen(ScreenContext& c, bool sharedFolder) : hub(c.home.path() / "hub") {
        std::filesystem::create_directories(hub);
        SharedModelCache::activate({hub, std::nullopt}, c.settings, c.log);
        manager = std::make_unique<LocalModelManager>(LocalModelManager::Dienste{
            c.settings,
            c.log,
            [](const std::string&, const platform::llm::ProgressHandler& progress, std::stop_token stop) {
                progress({420'000'000, 1'000'000'000});
                std::mutex mutex;
                std::condition_variable_any wake;
                std::unique_lock lock(mutex);
                wake.wait(lock, stop, [] { return false; });
                throw CancellationError();
            },
            [] {},
            [this] { return hub; },
            "http://127.0.0.1:9",
            std::chrono::hours(1),
        });
        picker = std::make_unique<LocalModelPickerModel>(LocalModelPickerModel::Services{
            c.settings,
            *manager,
            timer,
            [](const std::string&, std::stop_token) {
                return std::vector<HFModelSearchResult>{{"ggml-org/gemma-3-4b-it-GGUF", 48210},
                                                        {"Qwen/Qwen3-8B-GGUF", 31877},
                                                        {"unsloth/Mistral-Small-3.2-24B-Instruct-2506-GGUF", 0}};
            },
            {},
            [sharedFolder] { return sharedFolder; },
            {},
            {},
            nullptr,
            {},
        });
    }
    void onDisk(const std::string& repo, const std::string& file) {
        std::string folder = "models--" + repo;
        folder.replace(folder.find('/'), 1, "--");
        kelvane::testing::writeFile(hub / folder / "snapshots" / "main" / file, "GGUF");
    }
    void downloading(const std::string& id) {
        manager->download(id);
        while (!manager->downloadProgress() || *manager->downloadProgress() < 0.4) {
            MainExecutor::shared().drain();
            std::this_thread::yield();
        }
    }
    static QWidget* section(ScreenContext& c, const std::function<void(LocalPickerScreen&)>& prepare,
                            bool sharedFolder = false) {
        auto screen = std::make_shared<LocalPickerScreen>(c, sharedFolder);
        c.kept.push_back(screen);
        auto* frame = new QWidget;
        auto* layout = new QVBoxLayout(frame);
        layout->setContentsMargins(20, 20, 20, 20);
        auto* section = new LocalModelPickerSection(*screen->picker, frame);
        layout->addWidget(section);
        c.owned.emplace_back(frame);
        frame->show();
        MainExecutor::shared().drain();
        prepare(*screen);
        MainExecutor::shared().drain();
        return frame;
    }
};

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
        {"embedding-picker-fresh",
         {720, 520},
         [](ScreenContext& c) { return EmbeddingPickerScreen::section(c, [](EmbeddingPickerScreen&) {}); }},
        {"embedding-picker-downloading",
         {720, 520},
         [](ScreenContext& c) {
             return EmbeddingPickerScreen::section(c, [&c](EmbeddingPickerScreen& s) {
                 s.onDisk("ggml-org/bge-m3-Q8_0-GGUF", "bge-m3-q8_0.gguf");
                 c.settings.set(SettingsKeys::kbEmbeddingModel, "bgeM3");
                 s.downloading("multilingualE5Small");
             });
         }},
        {"embedding-picker-indexing",
         {720, 520},
         [](ScreenContext& c) {
             return EmbeddingPickerScreen::section(c, [&c](EmbeddingPickerScreen& s) {
                 s.onDisk("ggml-org/bge-m3-Q8_0-GGUF", "bge-m3-q8_0.gguf");
                 c.settings.set(SettingsKeys::kbEmbeddingModel, "bgeM3");
                 s.indexing.setIndexing(true);
             });
         }},
        {"embedding-picker-custom-in-use",
         {720, 420},
         [](ScreenContext& c) {
             return EmbeddingPickerScreen::section(c, [&c](EmbeddingPickerScreen& s) {
                 s.onDisk("Qwen/Qwen3-Embedding-4B-GGUF", "Qwen3-Embedding-4B-Q4_K_M.gguf");
                 c.settings.set(SettingsKeys::kbEmbeddingSource, "custom");
                 c.settings.set(SettingsKeys::kbEmbeddingCustomRepo, "Qwen/Qwen3-Embedding-4B-GGUF");
                 c.settings.set(SettingsKeys::kbEmbeddingCustomPrompt, "instruct");
                 c.settings.set(SettingsKeys::kbEmbeddingModel, "custom");
             });
         }},
        {"embedding-picker-custom-folder-hint",
         {720, 420},
         [](ScreenContext& c) {
             return EmbeddingPickerScreen::section(c, [&c](EmbeddingPickerScreen&) {
                 // A folder that holds no model file (here: none at all), so the path is fixed.
                 c.settings.set(SettingsKeys::kbEmbeddingSource, "custom");
                 c.settings.set(SettingsKeys::kbEmbeddingCustomRepo, "/srv/models/embedding");
             });
         }},
        {"embedding-picker-download-confirm",
         {},
         [](ScreenContext& c) -> QWidget* {
             auto screen = std::make_shared<EmbeddingPickerScreen>(c);
             c.kept.push_back(screen);
             screen->picker->requestDownload("multilingualE5Small");
             const auto text = *screen->picker->downloadConfirmationText();
             auto* box = openConfirmation(nullptr, "model-download-confirm", text, {}, {});
             box->setAttribute(Qt::WA_DeleteOnClose, false);
             c.owned.emplace_back(box);
             return box;
         }},
        {"local-picker-chosen-and-downloading",
         {760, 560},
         [](ScreenContext& c) {
             return LocalPickerScreen::section(c, [&c](LocalPickerScreen& s) {
                 const auto& qwen = CuratedMLXModel::all()[1];
                 s.onDisk(qwen.id, "qwen2.5-7b-instruct-q4_k_m.gguf");
                 s.manager->refreshDownloadedState();
                 chooseCuratedModel(qwen, c.settings);
                 s.downloading(CuratedMLXModel::all()[3].id);
             });
         }},
        {"local-picker-filtered",
         {760, 460},
         [](ScreenContext& c) {
             return LocalPickerScreen::section(
                 c, [](LocalPickerScreen& s) { s.picker->setGefordert(ModellEigenschaft::formulare, true); });
         }},
        {"local-picker-forms-help",
         {},
         [](ScreenContext& c) -> QWidget* {
             auto* popover = new CapabilityPopover(ModellEigenschaft::formulare, nullptr);
             popover->setWindowFlags(Qt::Widget);
             popover->adjustSize();
             c.owned.emplace_back(popover);
             return popover;
         }},
        {"local-picker-search-results",
         {760, 400},
         [](ScreenContext& c) {
             return LocalPickerScreen::section(c, [&c](LocalPickerScreen& s) {
                 c.settings.set(SettingsKeys::mlxModelSource, "custom");
                 MainExecutor::shared().drain();
                 s.picker->setCustomQuery("qw");
                 s.picker->setCustomQuery("");
                 s.timer.advance(LocalModelPickerModel::searchDelay);
                 while (s.picker->searchResults().empty()) {
                     MainExecutor::shared().drain();
                     std::this_thread::yield();
                 }
             });
         }},
        {"local-picker-custom-downloading",
         {760, 460},
         [](ScreenContext& c) {
             return LocalPickerScreen::section(c, [&c](LocalPickerScreen& s) {
                 c.settings.set(SettingsKeys::mlxModelSource, "custom");
                 MainExecutor::shared().drain();
                 s.picker->setCustomQuery("ggml-org/gemma-3-4b-it-GGUF");
                 s.downloading("ggml-org/gemma-3-4b-it-GGUF");
             });
         }},
        {"local-picker-local-folder",
         {760, 460},
         [](ScreenContext& c) {
             return LocalPickerScreen::section(c, [&c](LocalPickerScreen& s) {
                 c.settings.set(SettingsKeys::mlxModelSource, "local");
                 c.settings.set(SettingsKeys::mlxLocalModelBookmark, "/srv/models/Qwen3-8B-GGUF");
                 MainExecutor::shared().drain();
                 s.picker->shown();
             });
         }},
        {"local-picker-delete-confirm",
         {},
         [](ScreenContext& c) -> QWidget* {
             auto screen = std::make_shared<LocalPickerScreen>(c, true);
             c.kept.push_back(screen);
             const auto& qwen = CuratedMLXModel::all()[1];
             screen->onDisk(qwen.id, "qwen2.5-7b-instruct-q4_k_m.gguf");
             screen->manager->refreshDownloadedState();
             screen->picker->requestDelete(qwen.id);
             const auto text = *screen->picker->deleteConfirmationText();
             auto* box = openConfirmation(nullptr, "model-delete-confirm", text, {}, {});
             box->setAttribute(Qt::WA_DeleteOnClose, false);
             c.owned.emplace_back(box);
             return box;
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
            std::cerr << screen.name << ": did not render (" << image.width() << "x" << image.height() << ")\n";
            ++failures;
            continue;
        }
        std::cout << file.string() << "\n";
    }
    return failures == 0 ? 0 : 1;
}
