// Renders each catalogued window in a fixed state: fixtures in a temporary KELVANE_HOME, one
// logical pixel per pixel, DejaVu fonts, a fixed clock, the offscreen platform. Writes
// <name>.png per screen and fails when one does not render (nothing drawn, or one flat colour).
// Usage: kelvane-screens [folder]   (default: the build's "screens" folder)
#include "platform/options/CommandLine.h"
#include "tests/support/StoredNames.h"
#include "platform/system/SystemInfo.h"
#include "Kelvane/processing/WatchFolderMonitor.h"
#include "Kelvane/apidocs/CurlFormat.h"
#include "Kelvane/apidocs/ui/APIDocumentationViewModel.h"
#include "Kelvane/apidocs/ui/APIDocumentationWindow.h"
#include "Kelvane/apidocs/ui/AssistantViews.h"
#include "Kelvane/apidocs/ui/DocTextViews.h"
#include "tests/support/RoutedServer.h"
#include "Kelvane/audio/ui/RecordAudioSheet.h"
#include "Kelvane/crawler/ui/CrawlerSheet.h"
#include "Kelvane/chunkinspector/ui/ChunkInspectorView.h"
#include "Kelvane/chunkinspector/ui/ChunkSectionCard.h"
#include "Kelvane/chunkinspector/ui/DocumentVersionsSheet.h"
#include "Kelvane/chunkinspector/ui/VersionConflictSheet.h"
#include "Kelvane/processing/ui/ProcessingView.h"
#include "Kelvane/websharing/WebfreigabeStore.h"
#include "Kelvane/chat/ChatStore.h"
#include "Kelvane/dashboard/ui/DashboardView.h"
#include "Kelvane/api/APIRequestLog.h"
#include "Kelvane/api/ui/APIRequestsView.h"
#include "Kelvane/api/ui/WirdErzeugtBalken.h"
#include "Kelvane/knowledge/ui/header/IndexingProgressPopover.h"
#include "Kelvane/knowledge/ui/settings/MailIntegrationSection.h"
#include "Kelvane/knowledge/ui/settings/StoreFigureSections.h"
#include "Kelvane/knowledge/ui/settings/WebSharingSection.h"
#include "platform/paths/AtomicFile.h"
#include "KelvaneCore/store/Sql.h"
#include "Kelvane/chat/ui/ChatFlowDrawer.h"
#include "Kelvane/chat/ui/ChatBildVorschau.h"
#include "Kelvane/chat/ui/ChatView.h"
#include "Kelvane/chat/ui/ContextInspectorSheet.h"
#include "Kelvane/chat/ui/SourceSheets.h"
#include "Kelvane/chat/ui/ContextBarView.h"
#include "Kelvane/chat/ui/CustomCommandsEditor.h"
#include "Kelvane/drafts/DraftStore.h"
#include "Kelvane/drafts/ui/DocumentDraftView.h"
#include "Kelvane/drafts/ui/DocumentTemplatesSheet.h"
#include "Kelvane/drafts/ui/DocumentTemplatesTab.h"
#include "Kelvane/drafts/ui/DraftDocumentPage.h"
#include "Kelvane/drafts/ui/DraftTextView.h"
#include "Kelvane/knowledge/FileProviderBridge.h"
#include "Kelvane/knowledge/Formularauslesung.h"
#include "Kelvane/knowledge/KnowledgeBaseManager.h"
#include "Kelvane/knowledge/ProjectFolderWatcher.h"
#include "Kelvane/knowledge/StoredFiles.h"
#include "Kelvane/knowledge/VaultSession.h"
#include "Kelvane/knowledge/ui/ImageTextEditorSheet.h"
#include "Kelvane/knowledge/ui/KnowledgeBaseAlerts.h"
#include "Kelvane/knowledge/ui/KnowledgeBaseDialogs.h"
#include "Kelvane/knowledge/ui/list/PreviewController.h"
#include "Kelvane/knowledge/ui/list/PreviewWindow.h"
#include "Kelvane/knowledge/ui/list/DocumentContentArea.h"
#include "Kelvane/knowledge/ui/list/DocumentCommands.h"
#include "Kelvane/knowledge/ui/header/DocumentHeaderBar.h"
#include "Kelvane/knowledge/ui/list/DocumentNameLabel.h"
#include "Kelvane/knowledge/ui/header/SearchSyntaxPopover.h"
#include "Kelvane/knowledge/KBFortschritt.h"
#include "Kelvane/ui/Style.h"
#include "Kelvane/knowledge/ui/panel/DocumentPanel.h"
#include "Kelvane/knowledge/ui/panel/InfoPanel.h"
#include "Kelvane/knowledge/ui/list/DocumentListView.h"
#include "Kelvane/knowledge/ui/BrowserLayouts.h"
#include "Kelvane/knowledge/ui/header/DocumentFilterRow.h"
#include "Kelvane/knowledge/ui/list/DocumentListHeader.h"
#include "Kelvane/knowledge/ui/FieldCellEditing.h"
#include "Kelvane/knowledge/ui/list/FieldCellWidgets.h"
#include "Kelvane/knowledge/ui/fields/FieldTableRefresh.h"
#include "KelvaneCore/receipts/BelegdatenIndex.h"
#include "Kelvane/knowledge/ui/root/KnowledgeBaseView.h"
#include "Kelvane/knowledge/ui/KnowledgeBaseParts.h"
#include "Kelvane/knowledge/ui/settings/StoreSettingsModel.h"
#include "Kelvane/knowledge/ui/settings/StoreSettingsSections.h"
#include "Kelvane/knowledge/ImageTextEditorModel.h"
#include "KelvaneCore/store/VaultCrypto.h"
#include "Kelvane/folders/ui/FolderDialogs.h"
#include "tests/support/TypedValues.h"
#include "Kelvane/folders/ui/FolderMigrationSheet.h"
#include "Kelvane/packages/ui/ImportDialogs.h"
#include "Kelvane/localmodels/MLXClient.h"
#include "Kelvane/localmodels/MLXClientError.h"
#include "Kelvane/localmodels/ui/EmbeddingModelPickerSection.h"
#include "Kelvane/localmodels/ui/EmbeddingModelPickerModel.h"
#include "Kelvane/localmodels/ui/IndexingState.h"
#include "Kelvane/localmodels/EmbeddingDownloadManager.h"
#include "Kelvane/dashboard/ui/DashboardViewModel.h"
#include "Kelvane/localmodels/ui/LocalModelPickerSection.h"
#include "Kelvane/localmodels/ui/PickerWidgets.h"
#include "Kelvane/onboarding/ui/OnboardingRegistration.h"
#include "Kelvane/receipts/ui/AuswertungFenster.h"
#include "Kelvane/receipts/ui/BelegExportSpaltenSheet.h"
#include "Kelvane/receipts/ui/BelegPruefungSheet.h"
#include "Kelvane/editors/doctypes/ui/DocumentTypeEditorSheet.h"
#include "Kelvane/editors/doctypes/ui/DocumentTypeImportSheet.h"
#include "Kelvane/editors/doctypes/ui/DokumenttypAusAuslesungSheet.h"
#include "Kelvane/editors/doctypes/ui/PromptfeldEditorView.h"
#include "Kelvane/editors/doctypes/ui/PromptfeldEditorViewModel.h"
#include "content/defaults/TagRulesStore.h"
#include "Kelvane/knowledge/ui/fields/FeldsaetzePage.h"
#include "Kelvane/knowledge/ui/DocumentListModel.h"
#include "Kelvane/knowledge/ui/fields/FieldFooter.h"
#include "Kelvane/knowledge/ui/FieldReadingRun.h"
#include "Kelvane/knowledge/ui/fields/FieldSetSection.h"
#include "Kelvane/knowledge/browser/FieldColumns.h"
#include "KelvaneCore/receipts/BelegdatenIndex.h"
#include "Kelvane/knowledge/ui/FeldsatzEditorSheet.h"
#include "Kelvane/knowledge/ui/FeldsatzVorschlagSheet.h"
#include "KelvaneCore/receipts/FeldsatzStore.h"
#include "KelvaneCore/services/CoreServices.h"
#include "Kelvane/settingsstate/SettingsWindowState.h"
#include "Kelvane/api/APIServer.h"
#include "Kelvane/knowledge/KBFortschritt.h"
#include "Kelvane/ui/Style.h"
#include "Kelvane/settings/ui/AdvancedPage.h"
#include "Kelvane/settings/ui/ChatDisplayPage.h"
#include "Kelvane/settings/ui/DocumentTypesPage.h"
#include "Kelvane/knowledge/ui/sheets/DocumentDeadlineSheet.h"
#include "Kelvane/knowledge/ui/sheets/DocumentNoteSheet.h"
#include "Kelvane/knowledge/ui/sheets/NewTagSheet.h"
#include "Kelvane/knowledge/ui/sheets/QAEditorSheet.h"
#include "Kelvane/knowledge/ui/sheets/FolderNameSheet.h"
#include "Kelvane/knowledge/ui/sheets/RenameDocumentSheet.h"
#include "Kelvane/knowledge/ui/sheets/SendDocumentSheet.h"
#include "Kelvane/knowledge/ui/sheets/SmartSearchNameSheet.h"
#include "Kelvane/sync/DeliveryStore.h"
#include "Kelvane/settings/ui/FilingPage.h"
#include "Kelvane/settings/ui/EmbeddingModelPage.h"
#include "Kelvane/settings/ui/HTTPInterfacePage.h"
#include "Kelvane/settings/ui/KnowledgeBaseSettingsSections.h"
#include "Kelvane/settings/ui/KnowledgeStoresPage.h"
#include "Kelvane/settings/ui/PromptPage.h"
#include "Kelvane/settings/ui/ModelPickerSheet.h"
#include "Kelvane/settings/ui/QuickCommandsPage.h"
#include "Kelvane/settings/ui/SettingsPageRegistry.h"
#include "Kelvane/settings/ui/SettingsViewState.h"
#include "Kelvane/settings/ui/SettingsWindow.h"
#include "Kelvane/shelllib/DebugLog.h"
#include "Kelvane/sync/CloudSyncService.h"
#include "Kelvane/trace/ui/AnswerTraceView.h"
#include "KelvaneCore/answers/AnswerTrace.h"
#include "Kelvane/trace/ui/RerunSheet.h"
#include "Kelvane/trace/ui/TraceFlowDrawer.h"
#include "Kelvane/ui/Auswahlfeld.h"
#include "Kelvane/ui/GuardedApplication.h"
#include "Kelvane/ui/BelegDiagrammAnsicht.h"
#include "Kelvane/ui/BelegPivotAnsicht.h"
#include "Kelvane/ui/HilfeKnopf.h"
#include "Kelvane/ui/LogTextView.h"
#include "Kelvane/ui/MarkdownPreviewView.h"
#include "Kelvane/ui/MediaPlayerView.h"
#include "Kelvane/ui/ProjectEditorSheet.h"
#include "Kelvane/window/MainViewChats.h"
#include "Kelvane/window/ui/ProjectsIntroSheet.h"
#include "Kelvane/knowledge/smartfolders/ui/SmartFolderEditSheet.h"
#include "Kelvane/window/ui/VaultSetupSheet.h"
#include "Kelvane/window/ui/VaultUnlockSheet.h"
#include "platform/paths/BuiltInPlugins.h"
#include "Kelvane/ui/ProjectIconView.h"
#include "Kelvane/ui/SceneRegistry.h"
#include "Kelvane/ui/ChoiceButton.h"
#include "Kelvane/ui/EllipsisLabel.h"
#include "Kelvane/window/OnboardingPresenter.h"
#include "Kelvane/targets/StoreCatalog.h"
#include "Kelvane/window/WindowSession.h"
#include "Kelvane/window/ui/ChatAreaView.h"
#include "Kelvane/window/ui/CrashReportQuestion.h"
#include "Kelvane/window/ui/GuiShell.h"
#include "Kelvane/shell/ui/ProgramParts.h"
#include "Kelvane/ui/ContentUnavailableView.h"
#include "Kelvane/ui/ViewRegistry.h"
#include "Kelvane/window/ui/HoverActionRow.h"
#include "Kelvane/window/ui/MainWindow.h"
#include "Kelvane/window/ui/MenuBarExtra.h"
#include "Kelvane/window/ui/NameEditorSheet.h"
#include "Kelvane/window/ui/ProjectHeaderRow.h"
#include "Kelvane/window/ui/UpdateResultDialog.h"
#include "KelvaneCore/drafts/BuiltInTemplates.h"
#include "KelvaneCore/services/CoreServices.h"
#include "KelvaneCore/services/Executors.h"
#include "KelvaneCore/services/LogManager.h"
#include "KelvaneCore/services/NotificationCenter.h"
#include "KelvaneCore/services/SettingsKeys.h"
#include "KelvaneCore/services/SettingsStore.h"
#include "KelvaneCore/services/SharedModelCache.h"
#include "KelvaneCore/services/Executors.h"
#include "Kelvane/knowledge/KBFortschritt.h"
#include "Kelvane/ui/Style.h"
#include "KelvaneCore/store/KnowledgeBaseStore.h"
#include "tests/Kelvane/trace/FullTraceFixture.h"
#include "tests/support/TempHome.h"
#include "tests/screens/ScreenChecks.h"

#include <cstdio>
#include <stdexcept>
#include <unicode/locid.h>

#include <QApplication>
#include <QScrollBar>
#include <QTextEdit>
#include <QComboBox>
#include <QScrollArea>
#include <QToolButton>
#include <QTabBar>
#include <QTabWidget>
#include <QHeaderView>
#include <QStandardItemModel>
#include <QTimer>
#include <QDialog>
#include <QLineEdit>
#include <QPdfWriter>
#include <QMessageBox>
#include <QPlainTextEdit>
#include <QEnterEvent>
#include <QBuffer>
#include <QGridLayout>
#include <QHBoxLayout>
#include <QPushButton>
#include <QLabel>
#include <QCheckBox>
#include <QLineEdit>
#include <QFont>
#include <QImage>
#include <QPainter>
#include <QTreeView>
#include <QMenu>
#include <QMessageBox>
#include <QPixmap>
#include <QSplitter>
#include <QTextCursor>
#include <QVBoxLayout>

#include <chrono>
#include <cstdlib>
#include <condition_variable>
#include <mutex>
#include <filesystem>
#include <fstream>
#include <unistd.h>
#include <map>
#include <functional>
#include <iostream>
#include <set>
#include <string>
#include <thread>
#include <vector>

using namespace kelvane;

using kelvane::testing::typed;
namespace {

// The stores of the temporary database, by name.
class DatabaseStores final : public StoreCatalog {
public:
    explicit DatabaseStores(KnowledgeBaseStore& store) : store_(store) {}
    std::vector<Store> projects() const override {
        std::vector<Store> stores;
        for (const auto& project : store_.listProjects()) stores.push_back({project.id, project.name});
        return stores;
    }
    std::optional<std::string> smartSearchName(const std::string&) const override { return std::nullopt; }

private:
    KnowledgeBaseStore& store_;
};

const std::string screenStore = "A0000000-0000-4000-8000-000000000001";

// What every screen is built from: the stores of the temporary home and the shell's windows.
// A clipboard that keeps nothing: the screens copy nothing.
struct SilentClipboard final : platform::Clipboard {
    void clear() override {}
    void declareTypes(const std::vector<std::string>&) override {}
    bool setData(std::string_view, const std::string&) override { return true; }
    bool setText(const std::string&) override { return true; }
};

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
    DatabaseStores stores{store};
    WindowSession session{settings, nullptr};
    SettingsWindowState settingsWindow{settings};
    ModelLoadIndicator loading;
    std::unique_ptr<GuiShell> shell;
    //! What the sheets of the screens show; they go after their windows.
    std::vector<std::unique_ptr<FolderMigrationModel>> models;
    //! Windows a screen made itself (dialogs); gone with the context.
    std::vector<std::unique_ptr<QWidget>> owned;
    //! What those windows show (view-models, managers); gone after them.
    std::vector<std::shared_ptr<void>> kept;
    //! Some of the program's views show a world's data (`useWorldViews`).
    bool worldViews = false;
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
        static MainViewChats frontChats;  // the window in front, as in the program
        c.window = &frontChats;
        chat = std::make_unique<ChatStore>(store, c);
        onboarding = std::make_unique<OnboardingPresenter>(settings);
        AppActions actions;  // the screens trigger nothing
        store.createProject(screenStore, kelvane::testing::storeName("Household"));
        GuiShell::Services services{settings, *chat, store, *onboarding, scenes, {}};
        services.stores = &stores;
        services.session = &session;
        services.settingsWindow = &settingsWindow;
        services.modelLoading = &loading;
        shell = std::make_unique<GuiShell>(std::move(services), std::move(actions));
        settle();
    }
    ~ScreenContext() {
        owned.clear();
        SharedModelCache::resetForTesting();
        shell.reset();
        for (const auto& scene : SceneRegistry::scenes())
            for (auto* window : scenes.windows(scene.id)) delete window;
        settle();
        // The program's windows may show a world's views: the world goes after them.
        kept.clear();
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
    const char* names[] = {"Bakery Lind", "City Fuel", "Office Supply Co", "Rail Tickets", "Stationery Hub"};
    const char* kinds[] = {"Receipt", "Invoice"};
    std::vector<BelegBlatt::Zeile> zeilen;
    for (int i = 0; i < 40; ++i) {
        BelegCells w;
        const int wer = i % issuers;
        w["issuer.name"] = wer < 5 ? std::string(names[wer]) : "Shop " + std::to_string(wer);
        w["_type"] = kinds[i % 2];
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
        downloads = std::make_unique<EmbeddingDownloadManager>(EmbeddingDownloadManager::Services{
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
        manager = std::make_unique<LocalModelManager>(LocalModelManager::Services{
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

// The first-run assistant on a model manager of its own, whose download of the recommended
// model stays at 37 % until the screen is done, or with that model on disk.
struct OnboardingScreen {
    std::filesystem::path hub;
    std::unique_ptr<LocalModelManager> manager;

    explicit OnboardingScreen(ScreenContext& c) : hub(c.home.path() / "onboarding-hub") {
        std::filesystem::create_directories(hub);
        manager = std::make_unique<LocalModelManager>(LocalModelManager::Services{
            c.settings,
            c.log,
            [](const std::string&, const platform::llm::ProgressHandler& progress, std::stop_token stop) {
                progress({370, 1000});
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
    }
    enum class Model { notOnDisk, downloading, onDisk };
    static QWidget* show(ScreenContext& c, Model model, const OnboardingRegistration::ScreenState& state) {
        auto screen = std::make_shared<OnboardingScreen>(c);
        c.kept.push_back(screen);
        const std::string id = "Qwen/Qwen3-VL-8B-Instruct-GGUF";
        if (model == Model::onDisk) {
            const auto snapshot = screen->hub / "models--Qwen--Qwen3-VL-8B-Instruct-GGUF" / "snapshots" / "main";
            kelvane::testing::writeFile(snapshot / "Qwen3-VL-8B-Instruct-Q4_K_M.gguf", "GGUF");
            kelvane::testing::writeFile(snapshot / "mmproj-Qwen3-VL-8B-Instruct-Q8_0.gguf", "GGUF");
            screen->manager->refreshDownloadedState();
        }
        if (model == Model::downloading) {
            screen->manager->download(id);
            while (!screen->manager->downloadProgress() || *screen->manager->downloadProgress() < 0.37) {
                MainExecutor::shared().drain();
                std::this_thread::yield();
            }
        }
        auto* view = OnboardingRegistration::makeForScreen(c.settings, *screen->manager, state);
        c.owned.emplace_back(view);
        view->show();
        return view;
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

// A player standing still at 1:15 of 3:45, so the bar shows both times; with or without a
// sound device.
struct StillPlayback final : MediaPlayback {
    explicit StillPlayback(bool sound = true) : sound(sound) {}
    void play() override {}
    void pause() override {}
    void seek(double) override {}
    double position() const override { return 75; }
    std::optional<double> duration() const override { return 225; }
    bool isPlaying() const override { return false; }
    bool hasSound() const override { return sound; }
    bool canPlay() const override { return sound; }
    double volume() const override { return sound ? 0.7 : 0; }
    bool sound;
};

// Runs the event loop and the main executor for a while (fades, delayed scrolls).
void runFor(std::chrono::milliseconds span) {
    const auto end = std::chrono::steady_clock::now() + span;
    while (std::chrono::steady_clock::now() < end) {
        MainExecutor::shared().drain();
        QApplication::processEvents();
        std::this_thread::sleep_for(std::chrono::milliseconds(10));
    }
}

const char* screenMarkdown =
    "# Lease of the Lindqvist mill\n\n"
    "The lease runs **until 31 March 2027** and renews for *one year* unless cancelled.\n"
    "See [the land register](https://example.com/register) for the parcel.\n\n"
    "## Payments\n\n"
    "| Item | Amount |\n|:--|--:|\n| Rent | 1,250.00 |\n| Heating | 180.00 |\n\n"
    "- Due on the `1st` of each month\n- Late fees after ~~ten~~ fourteen days\n\n"
    "> Notice must be given in writing.\n\n"
    "```\nIBAN DE00 1234 5678 9000\n```\n";

// The import's mode dialog for a package "Household": the store of that name exists (merge
// offered) or the package comes under its own name.
QWidget* importModeDialog(ScreenContext& c, bool existing) {
    ProjectArchive::Manifest manifest;
    manifest.name = existing ? "Household" : "Travel";
    const ProjectArchive::PreparedImport package(manifest.name, manifest, "/nowhere", "/nowhere", std::nullopt);
    std::vector<KBProject> projects;
    for (const auto& p : c.store.listProjects()) projects.push_back(p);
    auto model = std::make_shared<ImportModeModel>(ProjectArchive::ModeDialog::make(package, projects));
    c.kept.push_back(model);
    return c.owned.emplace_back(makeModeDialog(*model)).get();
}

// The "Knowledge Stores & Chat" area on the context's store: its own manager, vault session,
// draft store and window state. `fill` writes the stores, chats and drafts first.
struct ChatAreaWorld {
    StoredFiles files;
    FileProviderBridge bridge;
    std::unique_ptr<VaultSession> vault;
    std::unique_ptr<KnowledgeBaseManager> manager;
    std::unique_ptr<DraftStore> drafts;
    std::unique_ptr<MainViewState> view;
    NotificationCenter notifications;
    SettingsStore& settings;

    explicit ChatAreaWorld(ScreenContext& c)
        : files({c.home.path() / "kb" / "KnowledgeBaseFiles", &c.store, &c.settings, &c.debugLog,
                 c.home.path() / "private"}),
          bridge({c.home.path() / "kb" / "FileProvider" / "revision", &c.debugLog, nullptr,
                  [](std::chrono::milliseconds, std::stop_token) { return true; }}),
          settings(c.settings) {}
    ~ChatAreaWorld() {
        settle();
        drafts.reset();
        manager.reset();
        vault.reset();
    }
    void settle() {
        while ((manager && manager->runningTasks() > 0) || (drafts && drafts->runningTasks() > 0) ||
               (vault && vault->runningTasks() > 0)) {
            MainExecutor::shared().drain();
            std::this_thread::yield();
        }
        MainExecutor::shared().drain();
    }
};

// The manager, vault session and draft store of a world on the context's store.
void startWorld(ScreenContext& c, ChatAreaWorld& w, ChatStore* chat = nullptr) {
    if (!chat) chat = c.chat.get();
    VaultSession::Environment v;
    v.store = &c.store;
    v.chat = chat;
    v.settings = &c.settings;
    v.debugLog = &c.debugLog;
    v.files = &w.files;
    v.refresh = [] {};
    v.resume = [] {};
    v.removeDecryptedCopies = [](const std::string&) {};
    w.vault = std::make_unique<VaultSession>(v);
    KnowledgeBaseManager::Collaborators m;
    m.settings = &c.settings;
    m.group = &c.settings;
    m.sync = &c.sync;
    m.log = &c.log;
    m.debugLog = &c.debugLog;
    m.chat = chat;
    m.files = &w.files;
    m.bridge = &w.bridge;
    m.vault = w.vault.get();
    m.removeMailSettings = [](const std::string&) {};
    m.embed = [](const std::vector<std::string>& texts) {
        return std::vector<std::vector<float>>(texts.size(), std::vector<float>{1.0f, 0.0f, 0.0f});
    };
    m.embeddingModel = [] { return std::string("screens"); };
    w.manager = std::make_unique<KnowledgeBaseManager>(c.store, m);
    w.drafts = std::make_unique<DraftStore>(c.store, DraftStore::Collaborators{&c.sync, &c.debugLog, {}, {}});
    chat->reloadSessions();
    c.settle();
    w.settle();
}

// The views the program registers that read stores, chats and settings, on a world's parts:
// the windows of a screen show its own fixture, not the program's data folder. The program's
// registrations come back before the next screen.
void useWorldViews(ScreenContext& c, ChatAreaWorld& w) {
    c.worldViews = true;
    auto& views = ViewRegistry::shared();
    ChatAreaView::registerView([&c, &w] {
        ChatAreaViewModel::Services s{
            c.settings, *w.manager,          *c.chat, *w.vault, ProjectFolderWatcher::shared(), w.notifications,
            c.debugLog, ThreadPool::shared()};
        s.drafts = w.drafts.get();
        s.openDraftWindow = [](const DocumentDraftTarget&) {};
        return s;
    });
    views.add(QStringLiteral("knowledge-base"), [&c, &w](const ViewContext& context) -> QWidget* {
        KnowledgeBaseViewModel::Services services{c.settings, *w.manager, w.notifications, c.debugLog};
        services.windowState = context.windowState;
        services.files = &w.files;
        KnowledgeBaseViewModel::Arguments arguments;
        if (context.parent) arguments.projectId = context.parent->property("projectId").toString().toStdString();
        if (arguments.projectId.empty()) arguments.projectId = KnowledgeBaseViewModel::allProjectsID;
        return new KnowledgeBaseView(services, arguments, context.parent);
    });
    views.add(QStringLiteral("dashboard"), [&c, &w](const ViewContext& context) -> QWidget* {
        return new DashboardView(std::make_unique<DashboardViewModel>(c.store, *w.manager, w.notifications),
                                 context.parent);
    });
    views.add(QStringLiteral("chat"), [&c, &w](const ViewContext& context) -> QWidget* {
        auto services = [&c, &w](MainViewState* windowState) {
            ChatViewModel::Services s{*c.chat,  *w.manager, c.settings, w.notifications, KBFortschritt::shared(),
                                      c.loading};
            s.windowState = windowState;
            return s;
        };
        return new ChatView(services, context.windowState, context.openLink, context.parent);
    });
    views.add(QStringLiteral("embedding-model-picker"), [&c](const ViewContext& context) -> QWidget* {
        auto model = std::make_shared<EmbeddingModelPickerModel>(
            EmbeddingModelPickerModel::Services{c.settings, EmbeddingDownloadManager::shared(), IndexingState::shared(),
                                                [] {}, [] { return false; }, [](const std::string&) {}});
        c.kept.push_back(model);
        return new EmbeddingModelPickerSection(*model, context.parent);
    });
}

// The manager, vault session and drafts of the chat area and the vault sheets.
std::shared_ptr<ChatAreaWorld> makeWorld(ScreenContext& c,
                                         const std::function<void(ScreenContext&, ChatAreaWorld&)>& fill) {
    auto world = std::make_shared<ChatAreaWorld>(c);
    c.kept.push_back(world);
    fill(c, *world);
    startWorld(c, *world);
    useWorldViews(c, *world);
    return world;
}

// The rename sheet of a scanned offer; with `failed`, after a suggestion the stand-in refused.
QWidget* renameSheet(ScreenContext& c, bool failed) {
    const std::string id = "R1000000-0000-4000-8000-000000000001";
    c.store.addDocument(id, screenStore, kelvane::testing::storedName("Scan 2026-03-07.pdf"), KBSourceType::document,
                        10, "screens", std::nullopt, std::nullopt, c.now);
    c.store.insertChunks(id, screenStore, {{0, std::nullopt, "Offer for the roof renovation.", {1.0f, 0.0f, 0.0f}}},
                         {});
    auto world = makeWorld(c, [](ScreenContext&, ChatAreaWorld&) {});
    KBDocument doc;
    for (const auto& d : c.store.listDocuments(screenStore, std::nullopt))
        if (d.id == id) doc = d;
    auto* sheet = new RenameDocumentSheet(doc, *world->manager, ThreadPool::shared());
    c.owned.emplace_back(sheet);
    sheet->show();
    if (failed) {
        sheet->model().suggest();
        while (sheet->model().isSuggesting()) {
            MainExecutor::shared().drain();
            std::this_thread::yield();
        }
    }
    return sheet;
}

QWidget* chatArea(ScreenContext& c, const std::function<void(ScreenContext&, ChatAreaWorld&)>& fill,
                  std::optional<std::string> scope, std::optional<ChatAreaSelection> selection) {
    auto world = makeWorld(c, fill);
    world->view = std::make_unique<MainViewState>(c.settings);
    world->view->setScopeProjectId(scope);
    world->view->setSelection(selection);
    ChatAreaViewModel::Services services{
        c.settings, *world->manager,     *c.chat, *world->vault, ProjectFolderWatcher::shared(), world->notifications,
        c.debugLog, ThreadPool::shared()};
    services.drafts = world->drafts.get();
    services.openDraftWindow = [](const DocumentDraftTarget&) {};
    auto* area = new ChatAreaView(services, *world->view);
    c.owned.emplace_back(area);
    world->settle();
    return area;
}

// The store window as the detail area shows it, in one window state of its own.
QWidget* storeWindow(ScreenContext& c, const std::function<void(ScreenContext&)>& fill, std::string projectId,
                     KnowledgeBaseViewModel::Mode mode, std::optional<SubTab> tab = std::nullopt,
                     bool postwing = false) {
    auto world = makeWorld(c, [&](ScreenContext& context, ChatAreaWorld&) { fill(context); });
    world->view = std::make_unique<MainViewState>(c.settings);
    KnowledgeBaseViewModel::Services services{c.settings, *world->manager, world->notifications, c.debugLog};
    services.windowState = world->view.get();
    services.files = &world->files;
    services.postwingEmbedded = postwing;
    auto* window = new KnowledgeBaseView(services, {std::move(projectId), mode, std::nullopt});
    c.owned.emplace_back(window);
    if (tab) window->model().selectTab(*tab);
    world->settle();
    return window;
}

// A document of the screens' store, optionally in a folder.
std::string storeDocument(ScreenContext& c, const std::string& filename,
                          const std::optional<std::string>& folder = std::nullopt, const std::string& text = {}) {
    const std::string id = KnowledgeBaseStore::makeUUID();
    c.store.addDocument(id, screenStore, kelvane::testing::storedName(filename), KBSourceType::document, 2048,
                        "test-model", std::nullopt, std::nullopt, c.now);
    if (!text.empty()) c.store.insertChunks(id, screenStore, {{0, std::nullopt, text, {1.0f, 0.0f, 0.0f}}}, {});
    if (folder) c.store.setDocumentFolder(id, folder);
    return id;
}

// The store's settings or expert tab, or its documents mode, with the folder state `status`
// shown in place of a watcher's; `missing` entries whose file is gone.
// Without `missing` entries the delayed saves wait on an executor of the screen's own that
// never runs them (the manager is gone before they would be due); with them the clean-up's
// look-up arrives on the shared one, and no instructions are stored, so none wait.
QWidget* storeSettingsScreen(ScreenContext& c, std::optional<StoreFolderWatcher::Status> status,
                             KnowledgeBaseViewModel::Mode mode, std::optional<SubTab> tab, bool bound, int missing = 0,
                             int unindexed = 0, const std::function<void(ScreenContext&)>& more = {}) {
    StoreSettingsSections::registerParts();
    StoreSettingsModel::Environment env;
    env.status = [status](const std::string&) { return status; };
    if (missing == 0) {
        auto quiet = std::make_shared<MainExecutor>();
        quiet->useClock([] { return MainExecutor::Clock::time_point{}; });
        c.kept.push_back(quiet);
        env.main = quiet.get();
    }
    StoreSettingsModel::setStandardEnvironment(env);
    auto* window = storeWindow(
        c,
        [bound, missing, unindexed, &more](ScreenContext& c) {
            if (bound) c.store.setProjectFolderBookmark(screenStore, Data{1});
            if (more) more(c);
            // Three documents with text and `unindexed` ones still without sections.
            if (unindexed > 0)
                for (const char* name : {"Lease 2026.pdf", "Notes on the move.txt", "Offer roofer.docx"})
                    storeDocument(c, name, std::nullopt, "The text of " + std::string(name) + ".");
            for (int i = 0; i < unindexed; ++i) storeDocument(c, "Scan " + std::to_string(i + 1) + ".pdf");
            if (missing == 0)
                c.store.setProjectCustomPrompt(screenStore, "Answer briefly and name the sources you used.");
            for (int i = 0; i < missing; ++i) {
                const auto id = storeDocument(c, "Scan " + std::to_string(2014 + i) + " – tax office letter.pdf");
                c.store.setDocumentMissing(id, c.now - std::chrono::hours(30 + i));
            }
        },
        screenStore, mode, tab);
    StoreSettingsModel::setStandardEnvironment(std::nullopt);
    // Shown, the window's start task fills the drafts.
    window->resize(940, 700);
    window->show();
    runFor(std::chrono::milliseconds(100));
    return window;
}

StoreFolderWatcher::Status boundStatus(int indexed, int missing, bool scanning,
                                       std::optional<std::string> error = std::nullopt) {
    StoreFolderWatcher::Status s;
    s.path = "/home/someone/Documents/Tax office/Correspondence 2014–2026";
    s.indexed = indexed;
    s.missing = missing;
    s.isScanning = scanning;
    s.lastError = std::move(error);
    return s;
}

// The clean-up sheet after its run kept some of the checked entries: of the missing ones, two
// whose files came back; of the duplicates, one that differs from its original now and one
// without a file in the folder. Nothing goes to the Trash.
QWidget* cleanupKeptScreen(ScreenContext& c, KBBrowser::CleanupKind kind) {
    const bool duplicates = kind == KBBrowser::CleanupKind::duplikate;
    const auto folder = c.home.path() / "Correspondence";
    std::filesystem::create_directories(folder);
    const auto fileWith = [&](const std::string& name, const std::string& text) {
        std::ofstream(folder / name) << text;
        return (folder / name).string();
    };
    auto* window = static_cast<KnowledgeBaseView*>(storeSettingsScreen(
        c, boundStatus(117, duplicates ? 1 : 5, false), KnowledgeBaseViewModel::Mode::projectTabs, SubTab::settings,
        true, duplicates ? 1 : 5, 0, [&](ScreenContext& c) {
            if (!duplicates) return;
            const auto original = storeDocument(c, "Lease Lindqvist mill.pdf", std::nullopt, "Lease text");
            c.store.setDocumentSource(original, fileWith("Lease Lindqvist mill.pdf", "signed lease"), std::nullopt);
            const auto changed = storeDocument(c, "Lease Lindqvist mill 2.pdf");
            c.store.setDocumentSource(changed, fileWith("Lease Lindqvist mill 2.pdf", "lease with notes"),
                                      std::nullopt);
            c.store.setDocumentDuplicate(changed, original);
            c.store.setDocumentDuplicate(storeDocument(c, "Lease copy.pdf"), original);
        }));
    if (!duplicates) {
        int back = 0;
        for (const auto& d : c.store.listDocuments(screenStore, std::nullopt))
            if (d.missingSince && back < 2) {
                c.store.setDocumentSource(d.id, fileWith(d.filename, "back again"), std::nullopt);
                ++back;
            }
    }
    StoreSettingsModel::of(window->model()).oeffneAufraeumen(kind);
    QDialog* sheet = nullptr;
    for (int i = 0; i < 100 && !sheet; ++i) {
        runFor(std::chrono::milliseconds(20));
        sheet = window->sheetSlot("aufraeum")->dialog();
    }
    if (!sheet) return nullptr;
    auto* run = sheet->findChild<QPushButton*>("aufraeumen-ausfuehren");
    if (!run) return nullptr;
    run->click();
    auto* kept = sheet->findChild<QLabel*>("aufraeumen-behalten");
    for (int i = 0; i < 250 && kept && kept->isHidden(); ++i) runFor(std::chrono::milliseconds(20));
    return kept && !kept->isHidden() ? sheet : nullptr;
}

// The documents header bar of the screens' store (or of a smart folder), bound to a folder on
// disk with `missing` files gone, after `prepare` set the manager's flags and the window's state.
DocumentHeaderBar* headerScreen(ScreenContext& c, const std::function<void(ScreenContext&)>& fill,
                                std::optional<KBSmartSearch> smart, int missing,
                                const std::function<void(KnowledgeBaseViewModel&, KBFortschritt&)>& prepare) {
    auto world = makeWorld(c, [&](ScreenContext& context, ChatAreaWorld&) { fill(context); });
    world->view = std::make_unique<MainViewState>(c.settings);
    KnowledgeBaseViewModel::Services services{c.settings, *world->manager, world->notifications, c.debugLog};
    services.windowState = world->view.get();
    services.files = &world->files;
    auto model = std::make_shared<KnowledgeBaseViewModel>(
        services, KnowledgeBaseViewModel::Arguments{screenStore, KnowledgeBaseViewModel::Mode::documents, smart});
    auto progress = std::make_shared<KBFortschritt>();
    // Before the world in the list: the window's model leaves the manager's signals first.
    c.kept.insert(c.kept.begin(), {model, progress});
    world->settle();
    prepare(*model, *progress);
    auto* bar = new DocumentHeaderBar(std::make_unique<DocumentListModel>(*model));
    c.owned.emplace_back(bar);
    auto& env = bar->model().environment();
    env.folderURL = [](const std::string&) {
        return std::optional<std::filesystem::path>("/home/someone/Documents/Tax");
    };
    env.missingCount = [missing](const std::string&) { return missing; };
    env.progress = progress.get();
    bar->rebuild();
    world->settle();
    bar->adjustSize();
    return bar;
}

// The store's page as the main window's detail area shows it: the store bound to a folder on
// disk with `missing` files gone, after `prepare` set the manager's flags and the progress.
// The detail area of the main window at 940 × 620 (sidebar and bars taken off) is 700 × 515.
const QSize storePageDefault{700, 515};
const QSize storePageMaximised{1200, 815};
// The smallest screen the windows must fit, its whole area free (no panels).
const QSize smallScreen{1280, 720};

QWidget* storePage(ScreenContext& c, const std::function<void(ScreenContext&)>& fill, int missing,
                   const std::function<void(KnowledgeBaseViewModel&, KBFortschritt&)>& prepare) {
    auto progress = std::make_shared<KBFortschritt>();
    // Before the world in the list: the bar leaves the progress model's signals first.
    c.kept.insert(c.kept.begin(), progress);
    auto* window = static_cast<KnowledgeBaseView*>(storeWindow(
        c,
        [fill](ScreenContext& c) {
            c.store.setProjectFolderBookmark(screenStore, Data{1});
            fill(c);
        },
        screenStore, KnowledgeBaseViewModel::Mode::documents));
    window->show();
    runFor(std::chrono::milliseconds(50));
    auto* bar = window->findChild<DocumentHeaderBar*>();
    if (!bar) return nullptr;
    auto& env = bar->model().environment();
    env.folderURL = [](const std::string&) {
        return std::optional<std::filesystem::path>("/home/someone/Documents/Household");
    };
    env.missingCount = [missing](const std::string&) { return missing; };
    env.progress = progress.get();
    prepare(window->model(), *progress);
    bar->rebuild();
    runFor(std::chrono::milliseconds(50));
    return window;
}

// The store page after all crawled pages of "docs.example.org" were removed, the window active
// so that it shows the summary.
QWidget* websiteRemovedPage(ScreenContext& c) {
    return storePage(
        c,
        [](ScreenContext& c) {
            for (int i = 1; i <= 3; ++i)
                storeDocument(c, "Invoice 2026-0" + std::to_string(140 + i) + ".pdf", std::nullopt, "Invoice");
            for (int i = 1; i <= 4; ++i) {
                const auto page = storeDocument(c, "docs-page-" + std::to_string(i) + ".md", std::nullopt, "Docs");
                c.store.setDocumentSourceURL(page, "https://docs.example.org/guide/" + std::to_string(i));
            }
        },
        0,
        [](KnowledgeBaseViewModel& m, KBFortschritt&) {
            // As the main window registers its state: the only one, so the active one.
            if (m.windowState()) MainViewState::registerState(*m.windowState());
            m.manager().deleteCrawledHost("docs.example.org", screenStore);
        });
}

// Three documents, one of them listed twice more as a duplicate.
void documentsWithDuplicates(ScreenContext& c) {
    const auto original = storeDocument(c, "Lease Lindqvist mill.pdf", std::nullopt, "Lease text");
    for (const char* n : {"Lease Lindqvist mill 2.pdf", "Lease copy.pdf"})
        c.store.setDocumentDuplicate(storeDocument(c, n), original);
    storeDocument(c, "Invoice 2026-0142.pdf", std::nullopt, "Invoice text");
}

// One of the twelve documents of a batch analysed, the first still running.
void analysingOneOfTwelve(KnowledgeBaseViewModel& m, KBFortschritt& p) {
    m.manager().isAnalyzingBatch.set(true);
    m.manager().analyzeTotal.set(12);
    p.setAnalyzedCount(1);
    p.setAnalyzing(0.08);
}

// The indexing progress popover over the screens' store with three documents, in one phase.
QWidget* progressPopoverScreen(ScreenContext& c, IndexingProgressPopoverModel::Phase phase) {
    KnowledgeBaseViewModel* window = nullptr;
    KBFortschritt* progress = nullptr;
    headerScreen(
        c,
        [](ScreenContext& c) {
            storeDocument(c, "Lease Lindqvist mill.pdf", std::nullopt, "Lease text");
            storeDocument(c, "invoice 2026-114 roofing works and the scaffolding for the whole summer.pdf",
                          std::nullopt, "Invoice text");
            storeDocument(c, "Site plan.png", std::nullopt, "Plan text");
        },
        std::nullopt, 0,
        [&](KnowledgeBaseViewModel& w, KBFortschritt& p) {
            window = &w;
            progress = &p;
        });
    auto& m = window->manager();
    // The window's store is the manager's selected one here.
    m.documents.set(window->scope().documents());
    std::set<std::string> ids;
    for (const auto& d : m.documents()) ids.insert(d.id);
    using Phase = IndexingProgressPopoverModel::Phase;
    m.isDownloadingModel.set(phase == Phase::download);
    m.isAnalyzingBatch.set(phase == Phase::analysis);
    if (phase == Phase::analysis) {
        m.analyzeTotal.set(10);
        progress->setAnalyzedCount(3);
        m.analyzingDocIds.set(ids);
    } else if (phase == Phase::indexing) {
        m.indexingDocIds.set(ids);
    }
    auto* popover = new IndexingProgressPopover(m, *progress);
    c.owned.emplace_back(popover);
    popover->setFixedWidth(DocumentHeaderBar::progressHelpWidth);
    // The wrapped texts need their height for the fixed width.
    if (const int h = popover->heightForWidth(DocumentHeaderBar::progressHelpWidth); h > 0) popover->setFixedHeight(h);
    return popover;
}

// One of the store window's alerts, raised by what `ask` sets in the window's state.
QWidget* storeAlert(ScreenContext& c, bool bound, const std::function<void(ScreenContext&)>& fill,
                    const std::function<void(KnowledgeBaseView&)>& ask, const QString& alert) {
    auto* window = static_cast<KnowledgeBaseView*>(storeWindow(
        c,
        [bound, fill](ScreenContext& c) {
            if (bound) c.store.setProjectFolderBookmark(screenStore, Data{1});
            fill(c);
        },
        screenStore, KnowledgeBaseViewModel::Mode::documents));
    window->show();
    runFor(std::chrono::milliseconds(50));
    ask(*window);
    runFor(std::chrono::milliseconds(50));
    return window->alerts()->alert(alert);
}

void askToDeleteOne(KnowledgeBaseView& w) {
    w.model().state().updateDialogs([&](auto& d) { d.pendingDelete = w.model().scope().documents().at(0); });
}

void askToDeleteThree(KnowledgeBaseView& w) {
    std::vector<KBDocument> docs = w.model().scope().documents();
    docs.resize(3);
    w.model().state().updateDialogs([&](auto& d) { d.pendingDeleteDocs = docs; });
}

void threeDocuments(ScreenContext& c) {
    for (const char* name : {"Lease Lindqvist mill.pdf", "Invoice 2026-0142.pdf", "Site plan.png"})
        storeDocument(c, name);
}

// The content area of the screens' store window: `fill` before, `adjust` after it is made.
QWidget* storeContent(ScreenContext& c, const std::function<void(ScreenContext&)>& fill,
                      const std::function<void(DocumentContentArea&)>& adjust, std::string projectId = screenStore) {
    auto* window = static_cast<KnowledgeBaseView*>(
        storeWindow(c, fill, std::move(projectId), KnowledgeBaseViewModel::Mode::documents));
    window->model().setShowInfoPanel(false);
    auto* area = new DocumentContentArea(window->model());
    // The area reads the window's model: it goes first.
    c.owned.insert(c.owned.begin(), std::unique_ptr<QWidget>(area));
    adjust(*area);
    runFor(std::chrono::milliseconds(50));
    return area;
}

// Two documents for the search screens, one of them in a folder.
void searchDocuments(ScreenContext& c) {
    const std::string finance = KnowledgeBaseStore::makeUUID();
    c.store.createFolder(screenStore, std::nullopt, kelvane::testing::folderName("Finance"), finance, c.now,
                         std::nullopt, std::nullopt, {}, std::nullopt);
    storeDocument(c, "Lease Lindqvist mill.pdf", finance, "Lease");
    storeDocument(c, "Invoice 2026-0142.pdf", std::nullopt, "Invoice");
}

// The search for "rent lease*" finished: hits on pages of both documents and a Q&A pair, or
// none; `failure` in place of the hits when given; `moreMatches` when more may match.
void showSearch(KnowledgeBaseViewModel& window, bool withHits, std::optional<std::string> failure = std::nullopt,
                bool moreMatches = false) {
    std::vector<KBRetrievedChunk> hits;
    const auto hit = [&](const KBDocument& d, std::int64_t chunk, std::optional<std::int64_t> page,
                         const std::string& text) {
        KBRetrievedChunk h;
        h.chunkId = chunk;
        h.docId = d.id;
        h.filename = d.filename;
        h.page = page;
        h.text = text;
        hits.push_back(h);
    };
    if (withHits)
        for (const auto& d : window.scope().documents()) {
            if (d.filename == "Lease Lindqvist mill.pdf") {
                hit(d, 1, 3,
                    "Section 4 of the lease: the tenant pays the annual rent in advance.\nThe rent is "
                    "adjusted every year by the consumer price index; a lease ends after ten years "
                    "unless renewed.");
                hit(d, 2, 1, "Lease between Lindqvist Mill Ltd and the tenant.");
                hit(d, 3, 7, "Termination of the lease.");
            }
            if (d.filename == "Invoice 2026-0142.pdf")
                hit(d, 4, 2, "Invoice for the annual rent of the mill, due 1 March.");
        }
    if (withHits) {
        KBRetrievedChunk qa;
        qa.chunkId = 9;
        qa.docId = "qa-1";
        qa.filename = "When is the rent due?";
        qa.sourceType = KBSourceType::qa;
        qa.text = "The annual rent is due on 1 March.";
        hits.push_back(qa);
    }
    window.state().updateSearch([&](auto& s) {
        s.searchQuery = "rent lease*";
        s.searchResults = hits;
        s.isSearching = false;
        s.searchError = failure;
        s.moreMatches = moreMatches;
    });
}

// The content area showing the search's results; `failure` in place of the hits when given.
QWidget* searchResultsScreen(ScreenContext& c, bool withHits, std::optional<std::string> failure = std::nullopt) {
    return storeContent(c, searchDocuments, [withHits, failure](DocumentContentArea& area) {
        showSearch(area.list().window(), withHits, failure);
    });
}

// The info panel of the screens' store window: `fill` before, `adjust` after it is made.
QWidget* infoPanelScreen(ScreenContext& c, const std::function<void(ScreenContext&)>& fill,
                         const std::function<void(KnowledgeBaseViewModel&)>& adjust) {
    auto* window =
        static_cast<KnowledgeBaseView*>(storeWindow(c, fill, screenStore, KnowledgeBaseViewModel::Mode::documents));
    auto& model = window->model();
    // The panel's sections and the folder, selection and website panels.
    InfoPanel::registerPart();
    auto* panel = new InfoPanel(model);
    // The panel reads the window's model: it goes first.
    c.owned.insert(c.owned.begin(), std::unique_ptr<QWidget>(panel));
    adjust(model);
    runFor(std::chrono::milliseconds(50));
    return panel;
}

// One document shown in the panel, its file here.
void showDocument(KnowledgeBaseViewModel& model, const std::string& filename) {
    for (const auto& d : model.scope().documents())
        if (d.filename == filename) {
            model.state().updateStoredOriginals([&](auto& s) { s.storedDocIds.insert(d.id); });
            model.state().updateSelection([&](auto& s) { s.selectedDocIds = {d.id}; });
        }
}

// A contract in a folder with a summary, tags and a note, a script and a crawled page.
void panelDocuments(ScreenContext& c) {
    const std::string contracts = KnowledgeBaseStore::makeUUID();
    c.store.createFolder(screenStore, std::nullopt, kelvane::testing::folderName("Contracts"), contracts, c.now,
                         std::nullopt, std::nullopt, {}, std::nullopt);
    const auto lease = storeDocument(c, "Lease Lindqvist mill.pdf", contracts, "Lease text");
    c.store.setDocumentFileInfo(lease, 2345678, std::string("hash-lease"));
    c.store.setDocumentAnalysis(
        lease, screenStore, typed("Lease of the mill building from 1 May 2026 for five years, rent paid quarterly."),
        std::nullopt);
    for (const char* name : {"lease", "2026"})
        c.store.setTag(lease, c.store.createTag(kelvane::testing::tagName(name), std::nullopt).id, true);
    c.store.setNote(lease, screenStore, "", "Ask about the heating costs before signing.",
                    std::vector<float>{1.0f, 0.0f, 0.0f});
    storeDocument(c, "deploy.sh", std::nullopt, "echo deploy");
    const auto page = storeDocument(c, "pricing.md", std::nullopt, "Pricing");
    c.store.setDocumentSourceURL(page, "https://example.com/products/kelvane/pricing/plans-and-discounts-for-teams");
}

// Folders for the folder panel: one with colour, tags, a note and a subfolder, a crawled
// website's folder with its images folder, and a photos folder.
void folderPanelDocuments(ScreenContext& c) {
    const auto paid = c.store.createTag(kelvane::testing::tagName("paid"), std::string("#16A34A"));
    const auto y2026 = c.store.createTag(kelvane::testing::tagName("2026"), std::string("#2563EB"));
    const std::string contracts = KnowledgeBaseStore::makeUUID();
    c.store.createFolder(screenStore, std::nullopt, kelvane::testing::folderName("Contracts"), contracts, c.now,
                         std::nullopt, std::string("#2563EB"), {paid.id, y2026.id},
                         std::string("Signed originals are in the safe."));
    const std::string signedFolder = KnowledgeBaseStore::makeUUID();
    c.store.createFolder(screenStore, contracts, kelvane::testing::folderName("Signed"), signedFolder, c.now,
                         std::nullopt, std::nullopt, {}, std::nullopt);
    storeDocument(c, "Lease Lindqvist mill.pdf", contracts, "Lease text");
    storeDocument(c, "Service contract.pdf", signedFolder, "Service text");
    const std::string site = KnowledgeBaseStore::makeUUID();
    c.store.createFolder(screenStore, std::nullopt, kelvane::testing::folderName("example.com"), site, c.now,
                         std::nullopt, std::nullopt, {}, std::nullopt);
    for (const char* path : {"pricing", "about", "contact"}) {
        const auto page = storeDocument(c, std::string(path) + ".md", site, "Page");
        c.store.setDocumentSourceURL(page, std::string("https://example.com/") + path);
    }
    const std::string photos = KnowledgeBaseStore::makeUUID();
    c.store.createFolder(screenStore, std::nullopt, kelvane::testing::folderName("Holiday photos"), photos, c.now,
                         std::nullopt, std::nullopt, {}, std::nullopt);
    for (const char* name : {"beach.jpg", "harbour.jpg"}) storeDocument(c, name, photos, "Photo");
}

// The folder of this name selected in the panel.
void showFolder(KnowledgeBaseViewModel& model, const std::string& name) {
    for (const auto& f : model.scope().folders())
        if (f.name == name) model.state().updateSelection([&](auto& s) { s.selectedFolderId = f.id; });
}

// Twelve invoices for the selection panel and thirteen crawled pages for the website panel.
void selectionDocuments(ScreenContext& c) {
    for (int i = 1; i <= 12; ++i)
        storeDocument(c, "Invoice 2026-0" + std::to_string(140 + i) + ".pdf", std::nullopt, "Invoice");
    for (int i = 1; i <= 13; ++i) {
        const auto page = storeDocument(c, "docs-page-" + std::to_string(i) + ".md", std::nullopt, "Docs");
        c.store.setDocumentSourceURL(page, "https://docs.example.org/guide/" + std::to_string(i));
    }
}

void selectInvoices(KnowledgeBaseViewModel& model) {
    std::set<std::string> ids;
    for (const auto& d : model.scope().documents())
        if (d.filename.starts_with("Invoice")) ids.insert(d.id);
    model.state().updateSelection([&](auto& s) { s.selectedDocIds = ids; });
}

// Folders with an open subfolder and an empty one, and documents with every chip and indicator.
// The list's widths as drags left them, for one screen: the widths are the program's one
// object, so they go back to none with the screen.
void storedListWidths(ScreenContext& c) {
    struct Reset {
        ~Reset() {
            SettingsStore::standard().remove(ListColumnLayout::key);
            ListColumnLayout::shared().reload();
        }
    };
    SettingsStore::standard().set(ListColumnLayout::key, std::string("kind=227,name=180,size=400"));
    ListColumnLayout::shared().reload();
    c.kept.push_back(std::make_shared<Reset>());
}

void listedDocuments(ScreenContext& c) {
    const std::string invoices = KnowledgeBaseStore::makeUUID();
    const std::string empty = KnowledgeBaseStore::makeUUID();
    c.store.createFolder(screenStore, std::nullopt, kelvane::testing::folderName("Invoices"), invoices, c.now,
                         std::nullopt, std::string("#D9534F"), {}, std::nullopt);
    c.store.createFolder(screenStore, invoices, kelvane::testing::folderName("Archive"), empty, c.now, std::nullopt,
                         std::nullopt, {}, std::nullopt);
    storeDocument(c, "Invoice 2026-0142.pdf", invoices, "Invoice text");
    const auto original = storeDocument(c, "Lease Lindqvist mill.pdf", std::nullopt, "Lease text");
    const auto copy = storeDocument(c, "Lease copy.pdf", std::nullopt, "Lease text");
    c.store.setDocumentDuplicate(copy, original);
    const auto noted = storeDocument(c, "Site plan.png", std::nullopt, "Plan");
    c.store.setNote(noted, screenStore, "", "Ask the architect", std::vector<float>{1.0f, 0.0f, 0.0f});
    KBDeadline deadline;
    deadline.docId = noted;
    deadline.kind = KBDeadline::Kind::reminder;
    deadline.date = c.now - std::chrono::hours(24);
    c.store.setDeadline(deadline);
    const auto tag = c.store.createTag(kelvane::testing::tagName("paid"), std::string("#4CAF50"));
    c.store.setTag(original, tag.id, true);
    storeDocument(c, "Scan not read.pdf");
}

// Three documents of a bound store, one of them with a long name whose file went missing a day
// and a half ago, beside one that is a duplicate.
void documentsWithMissingFile(ScreenContext& c) {
    const auto original = storeDocument(c, "Lease Lindqvist mill.pdf", std::nullopt, "Lease text");
    const auto gone = storeDocument(c, "Scan 2019 – tax office letter about the rebate.pdf", std::nullopt, "Scan");
    c.store.setDocumentMissing(gone, c.now - std::chrono::hours(36));
    c.store.setDocumentDuplicate(storeDocument(c, "Lease copy.pdf"), original);
    storeDocument(c, "Invoice 2026-0142.pdf", std::nullopt, "Invoice text");
}

// Those documents shown in another view mode.
std::function<void(ScreenContext&)> missingIn(const char* mode) {
    return [mode](ScreenContext& c) {
        c.settings.set("kbViewMode", mode);
        documentsWithMissingFile(c);
    };
}

// Documents with sizes, tags (five on one), a folder and one not read yet, for the list columns.
void columnDocuments(ScreenContext& c) {
    const std::string folder = KnowledgeBaseStore::makeUUID();
    c.store.createFolder(screenStore, std::nullopt, kelvane::testing::folderName("Invoices"), folder, c.now,
                         std::nullopt, std::string("#D9534F"), {}, std::nullopt);
    const auto lease = storeDocument(c, "Lease Lindqvist mill.pdf", std::nullopt, "Lease text");
    const std::string plan = KnowledgeBaseStore::makeUUID();
    c.store.addDocument(plan, screenStore, kelvane::testing::storedName("Site plan.png"), KBSourceType::document,
                        910000, "test-model", std::nullopt, std::nullopt, c.now - std::chrono::hours(30));
    c.store.insertChunks(plan, screenStore, {{0, std::nullopt, "Plan", {1.0f, 0.0f, 0.0f}}}, {});
    storeDocument(c, "Scan not read.pdf");
    const char* names[] = {"paid", "lease", "2026", "mill", "signed"};
    const char* colors[] = {"#4CAF50", "#2196F3", "#9C27B0", "#FF9800", "#607D8B"};
    for (int i = 0; i < 5; ++i)
        c.store.setTag(lease, c.store.createTag(kelvane::testing::tagName(names[i]), std::string(colors[i])).id, true);
    c.store.setTag(plan, c.store.createTag(kelvane::testing::tagName("paid"), std::string("#4CAF50")).id, true);
}

// Invoices with read fields and automatic attributes, a letter with a rare one and a scan
// not read, with the type, date, issuer, amounts and one attribute shown as field columns.
void fieldDocuments(ScreenContext& c, bool currencies = false) {
    struct Beleg {
        const char* name;
        const char* felder;
        const char* projectAttribute;
    };
    const Beleg belege[] = {
        {"Invoice Hansen 2026-0042.pdf",
         R"({"invoiceDate":"2026-02-14","issuer":{"name":"Hansen Tischlerei"},"net":1037.39,"total":1234.5})",
         "Kitchen"},
        {"Invoice Bergmann 118.pdf",
         R"({"invoiceDate":"2026-03-01","issuer":{"name":"Bergmann Elektro"},"net":74.79,"total":89})", "Garage"},
        {"Electricity March.pdf", R"({"invoiceDate":"2026-03-05","issuer":{"name":"Stadtwerke"},"total":61.2})",
         nullptr},
    };
    for (const auto& b : belege) {
        const auto id = storeDocument(c, b.name, std::nullopt, "Invoice text");
        Belegdatensatz satz;
        satz.docId = id;
        satz.projectId = screenStore;
        satz.filename = b.name;
        satz.dokumenttyp = "Invoice";
        satz.felderJSON = b.felder;
        if (currencies) {
            // One receipt each in euros, dollars and francs.
            auto felder = nlohmann::json::parse(b.felder);
            felder["currency"] = &b == &belege[0] ? "EUR" : &b == &belege[1] ? "USD" : "CHF";
            satz.felderJSON = felder.dump();
        }
        satz.erfasst = c.now;
        c.store.setBelegdaten(id, satz.json());
        if (b.projectAttribute) c.store.setDocumentAttribute(id, screenStore, "Project", typed(b.projectAttribute));
    }
    const auto letter = storeDocument(c, "Letter from the school.pdf", std::nullopt, "Letter");
    c.store.setDocumentAttribute(letter, screenStore, "Warranty", typed("2 years"));
    const auto scan = storeDocument(c, "Scan not read.pdf");
    c.store.setDocumentAttribute(scan, screenStore, "Pages", typed("1"));
    c.settings.set("kbBelegColumns", "_type|invoiceDate|issuer.name|net|total|attr:Project");
    c.settings.set("kbListColumns", "size");
}

// The documents area over `fieldDocuments` with a field index of its own, its columns computed.
DocumentContentArea* fieldTableContent(ScreenContext& c) {
    auto world = makeWorld(c, [](ScreenContext& context, ChatAreaWorld&) { fieldDocuments(context); });
    world->view = std::make_unique<MainViewState>(c.settings);
    auto index = std::make_shared<BelegdatenIndex>(c.settings);
    c.kept.push_back(index);
    KnowledgeBaseViewModel::Services services{c.settings, *world->manager, world->notifications, c.debugLog};
    services.windowState = world->view.get();
    services.files = &world->files;
    services.belegIndex = index.get();
    auto* window =
        new KnowledgeBaseView(services, {screenStore, KnowledgeBaseViewModel::Mode::documents, std::nullopt});
    c.owned.emplace_back(window);
    world->settle();
    window->model().setShowInfoPanel(false);
    auto* area = new DocumentContentArea(window->model());
    // The area reads the window's model: it goes first.
    c.owned.insert(c.owned.begin(), std::unique_ptr<QWidget>(area));
    area->fieldRefresh().shown();
    runFor(std::chrono::milliseconds(50));
    return area;
}

// The store page as the main window's detail shows it, on `fieldDocuments` in three currencies:
// the field columns and the footer's totals line, one figure per currency.
QWidget* fieldTableStore(ScreenContext& c, const std::string& fieldColumns =
                                               "_type|invoiceDate|issuer.name|net|total|currency|attr:Project") {
    auto world = makeWorld(c, [fieldColumns](ScreenContext& context, ChatAreaWorld&) {
        context.store.setProjectFolderBookmark(screenStore, Data{1});
        fieldDocuments(context, true);
        context.settings.set("kbBelegColumns", fieldColumns);
    });
    world->view = std::make_unique<MainViewState>(c.settings);
    auto index = std::make_shared<BelegdatenIndex>(c.settings);
    c.kept.push_back(index);
    KnowledgeBaseViewModel::Services services{c.settings, *world->manager, world->notifications, c.debugLog};
    services.windowState = world->view.get();
    services.files = &world->files;
    services.belegIndex = index.get();
    auto* window =
        new KnowledgeBaseView(services, {screenStore, KnowledgeBaseViewModel::Mode::documents, std::nullopt});
    c.owned.emplace_back(window);
    world->settle();
    window->show();
    if (auto* area = window->findChild<DocumentContentArea*>()) area->fieldRefresh().shown();
    runFor(std::chrono::milliseconds(50));
    world->settle();
    return window;
}

// Fourteen tags on the screens' documents, more than the filter row holds at the default size.
void manyTags(ScreenContext& c) {
    const char* names[] = {"paid",   "lease",     "2026", "mill",  "signed", "draft",  "tax",
                           "urgent", "insurance", "car",  "house", "bank",   "school", "warranty"};
    const char* colors[] = {"#4CAF50", "#2196F3", "#9C27B0", "#FF9800", "#607D8B", "#795548", "#E91E63",
                            "#F44336", "#009688", "#3F51B5", "#8BC34A", "#FFC107", "#00BCD4", "#673AB7"};
    c.store.setProjectFolderBookmark(screenStore, Data{1});
    std::vector<std::string> ids;
    for (const char* name : {"Lease Lindqvist mill.pdf", "Car insurance 2026.pdf", "Tax return 2025.pdf",
                             "School trip.pdf", "Bank statement March.pdf"})
        ids.push_back(storeDocument(c, name, std::nullopt, "Text"));
    for (int i = 0; i < 14; ++i)
        c.store.setTag(ids[static_cast<std::size_t>(i) % ids.size()],
                       c.store.createTag(kelvane::testing::tagName(names[i]), std::string(colors[i])).id, true);
}

// The store page on `manyTags` with nine of them as filters, the filter row showing their chips.
QWidget* manyTagsStore(ScreenContext& c) {
    auto* window = storeWindow(c, manyTags, screenStore, KnowledgeBaseViewModel::Mode::documents);
    // Nine of the tags chosen as filters: more chips than the row holds at the default size.
    auto& model = static_cast<KnowledgeBaseView*>(window)->model();
    std::set<std::string> ids;
    for (const auto& tag : model.manager().tags())
        if (ids.size() < 9) ids.insert(tag.id);
    model.setSelectedTagIds(ids);
    window->show();
    for (int i = 0; i < 10; ++i) {
        runFor(std::chrono::milliseconds(20));
        c.settle();
    }
    return window;
}

std::optional<KBDocument> fieldDocument(DocumentContentArea& area, const std::string& filename) {
    for (const auto& d : area.list().window().scope().documents())
        if (d.filename == filename) return d;
    return std::nullopt;
}

// The info panel over a document whose fields were read freely, many of them with long names
// and values, from a field index of its own.
QWidget* freelyReadPanel(ScreenContext& c) {
    const std::string name = "Invoice Lindqvist 2026-0142.pdf";
    auto world = makeWorld(
        c, [&](ScreenContext& context, ChatAreaWorld&) { storeDocument(context, name, std::nullopt, "Invoice text"); });
    world->view = std::make_unique<MainViewState>(c.settings);
    auto index = std::make_shared<BelegdatenIndex>(c.settings);
    c.kept.push_back(index);
    KnowledgeBaseViewModel::Services services{c.settings, *world->manager, world->notifications, c.debugLog};
    services.windowState = world->view.get();
    services.files = &world->files;
    services.belegIndex = index.get();
    auto* window =
        new KnowledgeBaseView(services, {screenStore, KnowledgeBaseViewModel::Mode::documents, std::nullopt});
    c.owned.emplace_back(window);
    world->settle();
    auto& model = window->model();
    for (const auto& d : model.scope().documents()) {
        Belegdatensatz satz;
        satz.docId = d.id;
        satz.projectId = screenStore;
        satz.filename = d.filename;
        satz.dokumenttyp = "Invoice";
        satz.felderJSON =
            R"({"date":"2026-03-10","invoice_number":"2026-0142","supplier_name_and_full_postal_address":)"
            R"("Lindqvist Mill Renovation AB, Kvarnvägen 12, 123 45 Storvik, Sweden",)"
            R"("details":"Roof renovation of the mill house and the scaffolding for the whole summer, )"
            R"(three site visits included","payment_reference":"RF18539007547034",)"
            R"("website":"https://lindqvist-mill-renovation.example.com/invoices/2026/0142",)"
            R"("net":1037.39,"vat":259.35,"total":1296.74,"notInOCR":["1296.74"]})";
        satz.erfasst = c.now;
        index->aktualisiere(satz);
    }
    InfoPanel::registerPart();
    auto* panel = new InfoPanel(model);
    // The panel reads the window's model: it goes first.
    c.owned.insert(c.owned.begin(), std::unique_ptr<QWidget>(panel));
    showDocument(model, name);
    runFor(std::chrono::milliseconds(50));
    return panel;
}

// Documents carrying `count` tags between them, for the filter row.
void taggedDocuments(ScreenContext& c, int count) {
    const char* names[] = {"paid", "lease", "2026", "mill", "signed", "draft", "tax", "urgent"};
    const char* colors[] = {"#4CAF50", "#2196F3", "#9C27B0", "#FF9800", "#607D8B", "", "#E91E63", "#F44336"};
    const auto id = storeDocument(c, "Lease Lindqvist mill.pdf", std::nullopt, "Lease text");
    for (int i = 0; i < count; ++i) {
        const std::optional<std::string> color = *colors[i] ? std::optional<std::string>(colors[i]) : std::nullopt;
        c.store.setTag(id, c.store.createTag(kelvane::testing::tagName(names[i]), color).id, true);
    }
}

// The filter row of the screens' store window after `fill`, with `adjust` applied.
DocumentFilterRow* filterRow(ScreenContext& c, const std::function<void(ScreenContext&)>& fill,
                             const std::function<void(KnowledgeBaseViewModel&)>& adjust = {}) {
    auto* window =
        static_cast<KnowledgeBaseView*>(storeWindow(c, fill, screenStore, KnowledgeBaseViewModel::Mode::documents));
    auto* row = new DocumentFilterRow(std::make_unique<DocumentListModel>(window->model()));
    c.owned.emplace_back(row);
    if (adjust) adjust(window->model());
    runFor(std::chrono::milliseconds(30));
    row->rebuild();
    return row;
}

void openAllFolders(DocumentContentArea& area) {
    auto& window = area.list().window();
    window.setListColumnsRaw("");
    std::set<std::string> ids;
    for (const auto& f : window.scope().folders()) ids.insert(f.id);
    window.state().updateSelection([&](auto& s) { s.expandedFolders = ids; });
}

const std::string vaultStore = "C0000000-0000-4000-8000-000000000003";
const std::string closedStore = "D0000000-0000-4000-8000-000000000004";

// Three stores (a vault, a closed one), a smart folder with its chat, plain chats and drafts.
void library(ScreenContext& c, ChatAreaWorld& w) {
    c.store.createProject(vaultStore, kelvane::testing::storeName("Practice files"));
    c.store.setVaultBundle(VaultKeyBundle{}, vaultStore);
    c.store.createProject(closedStore, kelvane::testing::storeName("Old renovation"));
    c.store.setProjectArchived(closedStore, true);
    c.store.setProjectAppearance(screenStore, std::string("house.fill"), std::string("#0D9488"), std::nullopt);
    KBSmartSearch invoices;
    invoices.id = "F0000000-0000-4000-8000-000000000001";
    invoices.projectId = screenStore;
    invoices.name = "Open invoices";
    invoices.query = "tag:Invoice";
    invoices.createdAt = c.now;
    invoices.colorHex = "#D97706";
    kelvane::testing::upsertSmartSearch(c.store, invoices);
    c.store.createSession("S0000000-0000-4000-8000-000000000001", screenStore, "Heating costs 2025", std::nullopt);
    c.store.createSession("S0000000-0000-4000-8000-000000000002", screenStore, "Insurance letters", std::nullopt);
    c.store.createSession("S0000000-0000-4000-8000-000000000003", screenStore, "Which invoices are due?", invoices.id);
    c.store.createSession("S0000000-0000-4000-8000-000000000004", "all-projects", "Across all stores", std::nullopt);
    DraftStore writer(c.store, DraftStore::Collaborators{&c.sync, &c.debugLog, {}, {}});
    writer.newDraft(screenStore, std::string("Letter to the landlord"), std::nullopt);
    while (writer.runningTasks() > 0) MainExecutor::shared().drain();
    (void)w;
}

// The library's draft open in the main window's detail, its conversation begun.
// `passage` of the editor's text selected, which opens the passage menu over it.
void markPassage(DocumentDraftView& view, const QString& passage) {
    auto* text = view.dokumentseite()->textView();
    const QString all = text->toPlainText();
    const auto at = all.indexOf(passage);
    if (at < 0) return;
    QTextCursor cursor(text->document());
    cursor.setPosition(static_cast<int>(at));
    cursor.setPosition(static_cast<int>(at + passage.size()), QTextCursor::KeepAnchor);
    text->setTextCursor(cursor);
    QApplication::processEvents();
}

QWidget* draftInChatArea(ScreenContext& c, QSize size) {
    using Zug = DocumentDraftViewModel::Zug;
    // The detail's editor on the screens' store, as the program's is on its own.
    auto drafts = std::make_shared<DraftStore>(c.store, DraftStore::Collaborators{&c.sync, &c.debugLog, {}, {}});
    c.kept.push_back(drafts);
    DocumentDraftView::Environment environment;
    environment.drafts = drafts.get();
    environment.settings = &c.settings;
    const auto now = c.now;
    environment.services.now = [now] { return now; };
    ViewRegistry::shared().add(QStringLiteral("document-draft"), [environment](const ViewContext& context) -> QWidget* {
        return new DocumentDraftView(environment, context.parent);
    });
    auto* area = chatArea(c, library, std::nullopt, std::nullopt);
    // The editor loads its draft once it is shown.
    area->resize(size);
    area->show();
    const auto made = c.store.listDrafts(screenStore);
    auto* chat = static_cast<ChatAreaView*>(area);
    chat->model().state().setSelection(ChatAreaSelection::draft(made.at(0).id, screenStore));
    DocumentDraftView* view = nullptr;
    for (int i = 0; i < 500 && !(view && view->model() && view->model()->istGeladen()); ++i) {
        view = area->findChild<DocumentDraftView*>();
        c.settle();
    }
    auto& vm = *view->model();
    // A letter longer than the page shows, as one at work is.
    vm.setText(
        "## Heating\nThe heating has failed twice this winter, the second time for three days.\n\nI ask for "
        "a repair.\n\n## What happened\nOn 3 January the radiators in the living room and the bedroom went "
        "cold in the evening. The caretaker came the next morning and restarted the boiler.\n\nOn 17 January "
        "the heating failed again and stayed off for three days, while the outside temperature was below "
        "freezing.\n\n## What I ask for\n- a repair by a firm of your choice by the end of the month\n- a rent "
        "reduction of 10 % for January\n\nKind regards");
    const auto zug = [](Zug::Art art, std::string said) {
        return Zug{KnowledgeBaseStore::makeUUID(), std::move(art), std::move(said), {}};
    };
    vm.ergaenze(zug(Zug::Frage{}, "When did the heating fail?"));
    vm.ergaenze(zug(Zug::Antwort{},
                    "On 3 January and again on 17 January; the second time it stayed off for three "
                    "days."));
    c.settle();
    // The stored draft may still come in from the pool after the text above: wait it out and
    // write the text again, so the screen shows the letter at work.
    const std::string letter = vm.text();
    for (int i = 0; i < 20; ++i) {
        std::this_thread::sleep_for(std::chrono::milliseconds(20));
        c.settle();
        if (vm.text() != letter) vm.setText(letter);
        if (vm.verlauf().size() < 2) {
            vm.ergaenze(zug(Zug::Frage{}, "When did the heating fail?"));
            vm.ergaenze(zug(Zug::Antwort{},
                            "On 3 January and again on 17 January; the second time it stayed off for three "
                            "days."));
        }
    }
    return area;
}

// The settings window on one page, with nothing behind its test and model list.
SettingsWindow* settingsWindowScreen(ScreenContext& c, SettingsTab tab, bool drawerOpen,
                                     UpdaterService* updater = nullptr, SettingsPageRegistry* pages = nullptr) {
    static SettingsPageRegistry noPages;
    c.settingsWindow.setFlowDrawerOpen(drawerOpen);
    c.settingsWindow.setSelectedTab(tab);
    SettingsWindow::Services services{c.settings, c.settingsWindow, updater};
    services.pages = pages ? pages : &noPages;
    services.language = [] { return AppLanguage(AppLanguage::en); };
    LogManager& log = c.log;
    services.languageModel = [&log] {
        return LanguageModelPageModel::Services{
            log,
            [](const std::string&) -> CoreChatResult { throw std::runtime_error("No model in the screens."); },
            [](const AppSettings&) { return std::vector<std::string>{}; },
            {},
            [](const std::string&) { return false; },
            {},
            MainExecutor::shared(),
            MainExecutor::shared()};
    };
    auto* window = new SettingsWindow(services);
    c.owned.emplace_back(window);
    return window;
}

// The watched folder as the Filing page shows it: watching, with a target that went missing.
struct ScreenWatch final : WatchFolderControl {
    bool isWatching() const override { return true; }
    std::optional<std::string> folderDisplayPath() const override { return "/home/anna/Scans/Inbox"; }
    std::optional<std::string> outputFolderDisplayPath() const override {
        return "/home/anna/Documents/Filed by the scanner/2026";
    }
    std::optional<std::string> lastError() const override {
        return "The target folder is no longer accessible \u2013 processed files stay in the watched folder.";
    }
    void selectFolder(const std::filesystem::path&) override {}
    void selectOutputFolder(const std::filesystem::path&) override {}
    void clearOutputFolder() override {}
    void start() override {}
    void stop() override {}
};

// The document types of the settings screens: one with fields, one never recognized, the
// fallback.
void storeScreenDocumentTypes(ScreenContext& c) {
    TagRulesStore(c.settings)
        .save({
            TagRule{"invoice",
                    "Invoice",
                    {"invoice", "amount due", "bill"},
                    {"Finance", "Invoices"},
                    std::string("Extract: invoice number, date, total.\n\n{{DOKUMENTTEXT}}"),
                    false},
            TagRule{"lease", "Lease agreement", {" "}, {"Home"}, std::nullopt, false},
            TagRule{"contract", "Contract", {"contract", "agreement"}, {}, std::string("  "), false},
            TagRule{"other", "Other", {}, {"Inbox"}, std::nullopt, true},
        });
    c.settings.set(TagRulesStore::versionKey, TagRulesStore::currentVersion);
}

// A settings page of this branch on its own registry: the server stays stopped, the stores
// and index come from the chat area's world.
SettingsWindow* settingsPageScreen(ScreenContext& c, SettingsTab tab,
                                   const std::function<void(ScreenContext&, ChatAreaWorld&)>& fill = {}) {
    auto world = makeWorld(
        c, fill ? fill : [](ScreenContext&, ChatAreaWorld&) {});
    auto pages = std::make_shared<SettingsPageRegistry>();
    c.kept.push_back(pages);
    auto server = APIServer::create(c.settings, nullptr);
    c.kept.push_back(server);
    KnowledgeBaseManager& manager = *world->manager;
    NotificationCenter& notifications = world->notifications;
    HTTPInterfacePage::registerPage(*pages, [server] {
        return HTTPInterfacePageModel::Services{*server,
                                                [] {},
                                                [] {},
                                                [] { return std::optional<std::string>(); },
                                                [](const QString&, bool) {},
                                                [](const QString&) {},
                                                [] {},
                                                MainExecutor::shared()};
    });
    const auto kb = [&manager] { return KnowledgeBaseSettingsModel::Services{manager, KBFortschritt::shared()}; };
    KnowledgeBaseSettingsSections::registerSearchPage(*pages, kb);
    EmbeddingModelPage::registerPage(*pages, kb);
    ChatDisplayPage::registerPage(*pages);
    QuickCommandsPage::registerPage(*pages, [&c, &notifications] {
        return QuickCommandsPage::Services{c.store, notifications, MainExecutor::shared(), MainExecutor::shared()};
    });
    KnowledgeStoresPage::registerPage(*pages, [&manager] {
        return KnowledgeStoresPage::Services{manager, [] { return true; }, [](const WindowTarget&) {},
                                             [](const std::string&, const std::string&) {}};
    });
    auto watch = std::make_shared<ScreenWatch>();
    c.kept.push_back(watch);
    pages->add(SettingsTab::filing, [&c, watch](SettingsPageContext& context) -> QWidget* {
        return new FilingPage(context.view,
                              FilingPage::Services{*watch, c.log, [] { return true; },
                                                   [](bool) { return std::optional<std::string>(); }, "/home/anna"},
                              context.parent);
    });
    pages->add(SettingsTab::advanced, [&c](SettingsPageContext& context) -> QWidget* {
        return new AdvancedPage(context.view, AdvancedPage::Services{c.log, [](const std::filesystem::path&) {}},
                                context.parent);
    });
    PromptPage::registerPage(*pages);
    pages->add(SettingsTab::fieldSets, [&c](SettingsPageContext& context) -> QWidget* {
        FeldsaetzeViewModel::Services d;
        d.projects = [&c] { return c.store.listProjects(); };
        d.belegDokumente = [](const std::string&) { return std::vector<KBDocument>{}; };
        return new FeldsaetzePage(new FeldsaetzeViewModel(c.settings, d), context.parent);
    });
    // The re-read lookup finds three documents at once, on the main executor.
    pages->add(SettingsTab::documentTypes, [&c](SettingsPageContext& context) -> QWidget* {
        return new DocumentTypesPage(context.view,
                                     DocumentTypesPageModel::Services{
                                         c.log,
                                         [](const TagRule&) {
                                             std::vector<KBDocument> found(3);
                                             for (std::size_t i = 0; i < found.size(); ++i)
                                                 found[i].id = "D" + std::to_string(i);
                                             return found;
                                         },
                                         [](std::vector<KBDocument>) {},
                                         MainExecutor::shared(),
                                         MainExecutor::shared(),
                                         [&c] { return c.now; },
                                         std::string("1.0"),
                                     },
                                     context.parent);
    });
    auto* window = settingsWindowScreen(c, tab, false, nullptr, pages.get());
    world->settle();
    return window;
}

// A chat of the screen store on a chat store of its own: its answers stream a first
// sentence and then wait until the screen is done. Work runs inline, delays never fire,
// so every chat screen is one fixed state.
struct InlineWorker final : Executor {
    void post(Task task) override { task(); }
};
struct ChatWorld {
    std::unique_ptr<ChatStore> chat;
    ChatAreaWorld area;
    NotificationCenter notifications;
    KBFortschritt progress;
    ModelLoadIndicator loading;
    InlineWorker worker;
    std::mutex mutex;
    std::condition_variable wake;
    bool done = false;

    explicit ChatWorld(ScreenContext& c) : area(c) {
        ChatStore::Collaborators cc;
        cc.settings = &c.settings;
        cc.sync = &c.sync;
        cc.log = &c.log;
        cc.debugLog = &c.debugLog;
        cc.answerEngine = [this](const RAGEngine::AnswerRequest& request, const RAGEngine::Environment&) {
            request.onToken("");
            request.onToken(
                "The heating costs for 2025 come to 1,284.60 EUR: the annual statement of the utility "
                "[1] lists 1,102.40 EUR for gas, and the chimney sweep");
            std::unique_lock lock(mutex);
            wake.wait(lock, [this] { return done; });
            return RAGEngine::Answer{};
        };
        static MainViewChats frontChats;  // the window in front, as in the program
        cc.window = &frontChats;
        chat = std::make_unique<ChatStore>(c.store, cc);
        startWorld(c, area, chat.get());
        settle();
    }
    ~ChatWorld() {
        {
            std::lock_guard lock(mutex);
            done = true;
        }
        wake.notify_all();
        settle();
    }
    void settle() {
        do {
            area.settle();
            MainExecutor::shared().drain();
            QApplication::processEvents();
            std::this_thread::yield();
        } while (chat->runningTasks() > 0 && done);
        area.settle();
    }
    ChatViewModel::Services services(ScreenContext& c) {
        ChatViewModel::Services s{*chat, *area.manager, c.settings, notifications, progress, loading};
        s.worker = &worker;
        s.after = [](std::chrono::milliseconds, std::function<void()>) {};
        s.stagingRoot = c.home.path() / "staging";
        return s;
    }
};

const std::string chatSession = "S0000000-0000-4000-8000-000000000010";

void chatMessage(ScreenContext& c, int minute, ChatRole role, std::string text) {
    ChatMessage m;
    m.id = "M" + std::to_string(minute);
    m.sessionId = chatSession;
    m.role = role;
    m.text = std::move(text);
    m.createdAt = c.now + std::chrono::minutes(minute);
    c.store.addMessage(m, false);
}

ContextEstimate screenEstimate(const std::vector<std::string>& included) {
    ContextEstimate e;
    e.window = {8192, "table"};
    e.parts = {{"system", 412},    {"instructions", 96}, {"history", 1380},
               {"excerpts", 1500}, {"question", 18},     {"answer", 1024}};
    e.includedTurns = 2;
    e.totalTurns = 3;
    e.includedIds = std::set<std::string>(included.begin(), included.end());
    e.estimatedIds = {"M0", "M1", "M2"};
    e.pinnedTurns = 0;
    e.droppedTurns = 1;
    e.historyBudgetTokens = 2048;
    return e;
}

// The chat view of the screen store's chat; `withMessages` fills it with an earlier talk, `talk`
// with one of its own.
ChatView* chatScreen(ScreenContext& c, bool withMessages, const std::function<void(ChatWorld&)>& prepare = {},
                     const std::function<void()>& talk = {}) {
    c.store.createSession(chatSession, screenStore, "Heating costs 2025", std::nullopt);
    c.store.addDocument("D0000000-0000-4000-8000-000000000001", screenStore,
                        kelvane::testing::storedName("Heating statement 2025.pdf"), KBSourceType::document, 10,
                        "screens", std::nullopt, std::nullopt, c.now);
    if (withMessages) {
        chatMessage(c, 0, ChatRole::user, "When is the insurance renewed?");
        chatMessage(c, 1, ChatRole::assistant, "The household insurance renews on 1 April 2026 [1].");
        chatMessage(c, 2, ChatRole::user, "What did we pay for heating in 2025?");
    }
    if (talk) talk();
    auto world = std::make_shared<ChatWorld>(c);
    c.kept.push_back(world);
    auto* view = new ChatView([&c, world](MainViewState*) { return world->services(c); }, nullptr, {});
    c.owned.emplace_back(view);
    view->showSession(chatSession, screenStore);
    view->show();
    world->settle();
    if (prepare) prepare(*world);
    world->settle();
    return view;
}

QImage screenPhoto(int width, int height) {
    QImage photo(width, height, QImage::Format_RGB32);
    photo.fill(QColor(214, 196, 160));
    QPainter painter(&photo);
    painter.setPen(QPen(QColor(90, 80, 60), 3));
    for (int y = height / 8; y < height; y += height / 8) painter.drawLine(width / 10, y, width * 9 / 10, y);
    return photo;
}

Data pngOf(const QImage& image) {
    QByteArray png;
    QBuffer buffer(&png);
    buffer.open(QIODevice::WriteOnly);
    image.save(&buffer, "PNG");
    return Data(png.begin(), png.end());
}

// A question with a photo of a letter and an e-mail, and an answer with a table, code,
// cited sources, a trace and the mail reply.
ChatView* chatAnswerScreen(ScreenContext& c) {
    c.store.createSession(chatSession, screenStore, "Heating costs 2025", std::nullopt);
    c.store.addDocument("D0000000-0000-4000-8000-000000000001", screenStore,
                        kelvane::testing::storedName("Heating statement 2025.pdf"), KBSourceType::document, 10,
                        "screens", std::nullopt, std::nullopt, c.now);
    ChatMessage q;
    q.id = "M0";
    q.sessionId = chatSession;
    q.role = ChatRole::user;
    q.text = "Does the statement match what the landlord wrote?";
    q.createdAt = c.now;
    q.device = "iPad Air";
    q.imageData = pngOf(screenPhoto(320, 220));
    q.attachmentName = "Heating 2025.eml";
    q.attachmentText = "From: Landlord <landlord@example.com>\nSubject: Heating 2025\n\nPlease find the statement.";
    c.store.addMessage(q, false);
    ChatMessage a;
    a.id = "M1";
    a.sessionId = chatSession;
    a.role = ChatRole::assistant;
    a.text =
        "Yes – the **total** matches the letter [1], with the monthly payments as below [3].\n\n"
        "| Item | Amount |\n|---|---|\n| Heating | 1,240.00 |\n| Hot water | 310.00 |\n\n"
        "```csv\nitem,amount\nheating,1240.00\nhot water,310.00\n```";
    a.createdAt = c.now + std::chrono::minutes(1);
    RAGSource statement;
    statement.document = "Heating statement 2025.pdf";
    statement.docId = "D0000000-0000-4000-8000-000000000001";
    statement.page = 2;
    statement.projectName = "Household";
    statement.projectId = screenStore;
    statement.heading = "Costs";
    RAGSource other;
    other.document = "Rental contract.pdf";
    other.docId = "D0000000-0000-4000-8000-000000000002";
    RAGSource qa;
    qa.document = "When are payments due?";
    qa.docId = "D0000000-0000-4000-8000-000000000003";
    qa.type = "qa";
    a.sourcesJSON = RAGSource::encodeList({statement, other, qa});
    a.traceJSON = "{}";
    c.store.addMessage(a, false);
    auto world = std::make_shared<ChatWorld>(c);
    c.kept.push_back(world);
    auto* view = new ChatView([&c, world](MainViewState*) { return world->services(c); }, nullptr, {});
    c.owned.emplace_back(view);
    view->showSession(chatSession, screenStore);
    view->show();
    world->settle();
    return view;
}

// A question of megabytes pasted into a chat, shown by its start with the line that says so,
// and its answer below.
ChatView* chatLongQuestionScreen(ScreenContext& c) {
    std::string question = "How much is the deposit? ";
    while (question.size() < 4'800'000) question += "The lease of the flat, the deposit and the keys. ";
    return chatScreen(c, false, {}, [&] {
        chatMessage(c, 0, ChatRole::user, question);
        chatMessage(c, 1, ChatRole::assistant, "The deposit is 900 euros.");
    });
}

// An answer from a long e-mail, its citation clicked: the e-mail beside the chat, the cited
// section marked and scrolled into view.
ChatView* chatMailScreen(ScreenContext& c) {
    const std::string session = "S0000000-0000-4000-8000-000000000011";
    c.store.createSession(session, screenStore, "Boiler service", std::nullopt);
    const std::string mail = "D0000000-0000-4000-8000-000000000004";
    c.store.addDocument(mail, screenStore, kelvane::testing::storedName("Boiler service appointment.eml"),
                        KBSourceType::document, 10, "screens", std::nullopt, std::nullopt, c.now);
    const std::string cited =
        "The boiler service technician comes on Thursday at nine in the morning and needs "
        "access to the cellar and the meter cupboard.";
    std::vector<KnowledgeBaseStore::ChunkInput> sections;
    sections.push_back({0,
                        std::nullopt,
                        "From: Anna Berg <anna@example.org>\nTo: office@example.org\nSubject: Boiler service "
                        "appointment\nDate: 2 March 2026",
                        {1.0f, 0.0f, 0.0f}});
    for (int i = 1; i <= 6; ++i)
        sections.push_back({i,
                            std::nullopt,
                            "Note " + std::to_string(i) +
                                ": the radiators in the hall stay cold in the mornings, and the pressure gauge "
                                "shows 0.8 bar after the weekend. The landlord asked for a reading every Monday.",
                            {1.0f, 0.0f, 0.0f}});
    sections.push_back({7, std::nullopt, cited, {1.0f, 0.0f, 0.0f}});
    sections.push_back({8, std::nullopt, "Kind regards, Anna", {1.0f, 0.0f, 0.0f}});
    c.store.insertChunks(mail, screenStore, sections, {});
    ChatMessage q;
    q.id = "M0";
    q.sessionId = session;
    q.role = ChatRole::user;
    q.text = "When does the boiler technician come?";
    q.createdAt = c.now;
    c.store.addMessage(q, false);
    ChatMessage a;
    a.id = "M1";
    a.sessionId = session;
    a.role = ChatRole::assistant;
    a.text = "The technician comes on Thursday at nine in the morning [1].";
    a.createdAt = c.now + std::chrono::minutes(1);
    RAGSource source;
    source.document = "Boiler service appointment.eml";
    source.docId = mail;
    a.sourcesJSON = RAGSource::encodeList({source});
    AnswerTrace trace;
    AnswerTrace::ExcerptInfo excerpt;
    excerpt.number = 1;
    excerpt.filename = source.document;
    excerpt.text = cited;
    trace.excerpts.push_back(excerpt);
    a.traceJSON = trace.jsonString(false);
    c.store.addMessage(a, false);
    auto world = std::make_shared<ChatWorld>(c);
    c.kept.push_back(world);
    auto* view = new ChatView([&c, world](MainViewState*) { return world->services(c); }, nullptr, {});
    c.owned.emplace_back(view);
    view->showSession(session, screenStore);
    view->show();
    world->settle();
    view->answers()->clickCitation("M1", 1);
    world->settle();
    return view;
}

// The chat of the screens' store after "/extract Invoice" on a photographed invoice: the
// fields and the line items as tables, with values longer than the bubble is wide.
ChatView* chatExtractScreen(ScreenContext& c) {
    c.store.createSession(chatSession, screenStore, "Invoice 2026-0142", std::nullopt);
    ChatMessage q;
    q.id = "M0";
    q.sessionId = chatSession;
    q.role = ChatRole::user;
    q.text = "/extract Invoice";
    q.createdAt = c.now;
    c.store.addMessage(q, false);
    const auto daten = nlohmann::json::parse(R"({
        "invoiceNumber": "2026-0142",
        "invoiceDate": "2026-02-14",
        "issuer": "Lindqvist Property Management and Facility Services Ltd, Harbour Street 12, Gothenburg",
        "paymentReference": "Heating, hot water, caretaker and stairwell cleaning January to June 2026",
        "total": 1240.0,
        "currency": "EUR",
        "lineItems": [
            {"description": "Heating and hot water for the flat on the second floor, January to June",
             "quantity": 1, "unitPrice": 930.0, "amount": 930.0},
            {"description": "Caretaker and cleaning of the stairwell", "quantity": 6, "unitPrice": 51.67,
             "amount": 310.0}
        ],
        "rowsMatch": true
    })");
    ChatMessage a;
    a.id = "M1";
    a.sessionId = chatSession;
    a.role = ChatRole::assistant;
    a.text = Formularauslesung::alsNachricht(daten, std::string("Invoice"));
    a.createdAt = c.now + std::chrono::minutes(1);
    c.store.addMessage(a, false);
    auto world = std::make_shared<ChatWorld>(c);
    c.kept.push_back(world);
    auto* view = new ChatView([&c, world](MainViewState*) { return world->services(c); }, nullptr, {});
    c.owned.emplace_back(view);
    view->showSession(chatSession, screenStore);
    view->show();
    world->settle();
    // Scrolled to the read-out's tables, as a user reads them.
    if (auto* table = view->findChild<QWidget*>(QStringLiteral("answer-table")))
        for (auto* area : view->findChildren<QScrollArea*>())
            if (area->isAncestorOf(table))
                area->verticalScrollBar()->setValue(table->mapTo(area->widget(), QPoint()).y() - 40);
    world->settle();
    return view;
}

struct Screen {
    std::string name;
    //! An empty size: the window's own (dialogs that size themselves).
    QSize size;
    std::function<QWidget*(ScreenContext&)> make;
};

// The alert after "Check for Updates…" with one outcome.
Screen updateResult(std::string name, UpdaterService::Result result) {
    return {std::move(name), {}, [result](ScreenContext& c) -> QWidget* {
                return c.owned.emplace_back(makeUpdateResultDialog(result)).get();
            }};
}

// The templates tab and editor on a draft store of their own, with three templates (one
// with placeholders, key facts and a checklist) in the screen store.
struct TemplateScreen {
    std::shared_ptr<DraftStore> drafts;
    KBDocTemplate contract;

    TemplateScreen(ScreenContext& c, const std::string& projectId, bool withTemplates) {
        DraftStore::Collaborators with;
        with.sync = &c.sync;
        with.debugLog = &c.debugLog;
        drafts = std::make_shared<DraftStore>(c.store, with);
        c.kept.push_back(drafts);
        if (!withTemplates) return;
        contract.id = KnowledgeBaseStore::makeUUID();
        contract.projectId = projectId;
        contract.name = "Works contract";
        contract.kind = "Contract";
        contract.tone = DraftTone::professionell;
        contract.structure =
            "## Parties\nBetween {{Customer}} and us, dated {{Date}}.\n\n## Scope\nWhat is built, by "
            "{{Deadline}}.\n\n## Price\n{{Amount}} net, payable in 14 days.";
        KBTemplateField customer = KBTemplateField::named("Customer");
        customer.question = "Who is the customer?";
        KBTemplateField amount = KBTemplateField::named("Amount");
        amount.type = KBFieldType::currency;
        amount.hint = "12,000 € net";
        amount.question = "What is the price?";
        amount.defaultAnswer = "10,000 €";
        KBTemplateField date = KBTemplateField::named("Date");
        date.type = KBFieldType::date;
        contract.fields = {customer, amount, date};
        contract.checklist = {KBChecklistItem{KnowledgeBaseStore::makeUUID(), "Are the terms referenced?", "terms"},
                              KBChecklistItem{KnowledgeBaseStore::makeUUID(), "Is the deadline plausible?", {}}};
        contract.createdAt = contract.modifiedAt = std::chrono::system_clock::now();
        drafts->saveTemplate(contract);
        KBDocTemplate memo = contract;
        memo.id = KnowledgeBaseStore::makeUUID();
        memo.name = "Site memo";
        memo.kind = "";
        memo.structure = "";
        memo.fields = {};
        memo.checklist = {};
        memo.position = 1;
        drafts->saveTemplate(memo);
        KBDocTemplate quote = StarterTemplates::quote(projectId);
        quote.position = 2;
        drafts->saveTemplate(quote);
        settle();
    }
    void settle() {
        while (drafts->runningTasks() > 0) {
            MainExecutor::shared().drain();
            std::this_thread::yield();
        }
        MainExecutor::shared().drain();
        QApplication::processEvents();
    }
};

// Reads run where they are posted, so an editor has loaded once the main executor is drained.
struct InlineReads final : Executor {
    void post(Task task) override { task(); }
};

// A trace window on a recorded request of the screens' store: the fixture trace (or none, for
// the failed state) loaded, then `setup` on the window.
QWidget* traceWindow(ScreenContext& c, bool withTrace, const std::function<void(AnswerTraceView&)>& setup = {},
                     const std::string& projectId = screenStore) {
    APIRequestRecord r;
    r.id = "R1";
    r.projectId = projectId;
    r.endpoint = "/ask";
    r.question = "and gross?";
    r.answer = "The gross amount is 1,190 EUR [1].";
    r.status = 200;
    if (withTrace) r.traceJSON = kelvane::testing::fullTrace().jsonString(false);
    r.createdAt = c.now;
    c.store.addAPIRequest(r);
    auto reads = std::make_shared<InlineReads>();
    c.kept.push_back(reads);
    AnswerTraceView::Services s{{c.store, c.settings, *reads}, {}, {}, {}, {}, {}, &c.settingsWindow, {}, {}};
    auto* view = new AnswerTraceView(s, AnswerTraceTarget{std::nullopt, std::nullopt, "R1"});
    c.owned.emplace_back(view);
    MainExecutor::shared().drain();
    if (setup) setup(*view);
    return view;
}

// The re-run sheet of a trace window on the fixture trace; `failing` asks a store without
// documents, so the run ends with the engine's sentence in the sheet.
QWidget* rerunSheet(ScreenContext& c, bool failing) {
    static const std::string emptyStore = "E0000000-0000-4000-8000-00000000000E";
    if (failing) c.store.createProject(emptyStore, kelvane::testing::storeName("Empty"));
    auto* window = static_cast<AnswerTraceView*>(traceWindow(c, true, {}, failing ? emptyStore : screenStore));
    auto* sheet = new RerunSheet(new RerunSheetModel(window->model()));
    c.owned.emplace_back(sheet);
    if (failing) {
        sheet->model()->run();
        MainExecutor::shared().drain();
    }
    return sheet;
}

// The Compare tab of the fixture trace against a re-run with fewer excerpts, another model
// and one document less.
QWidget* traceComparison(ScreenContext& c) {
    return traceWindow(c, true, [](AnswerTraceView& v) {
        AnswerTrace fresh = *v.model().trace();
        fresh.requestedK = 3;
        fresh.neighborChars = 0;
        fresh.companionsEnabled = false;
        fresh.model.model = "qwen3:8b";
        fresh.model.totalMs = 2870;
        if (fresh.hits.size() > 1) fresh.hits.pop_back();
        fresh.answerChars = 41;
        v.model().setComparison(
            {std::move(fresh), "The gross amount is **1,190 EUR** [1].",
             "Re-run \u00B7 k 3 \u00B7 min 0.30 \u00B7 neighbors 0 \u00B7 no companions \u00B7 qwen3:8b"});
    });
}

// A draft editor in its own window on the templates' draft store: a draft of the contract
// template (open questions, an earlier value of the customer) or a plain one, the model's
// context window at `tokens`; with `atOnce` every wait of the editor ends at once. `before`
// sees the new draft and the editor's environment before the editor loads.
DocumentDraftView* draftEditor(
    ScreenContext& c, bool fromTemplate, int tokens, bool atOnce = false,
    const std::function<void(const DocumentDraftTarget&, DocumentDraftView::Environment&)>& before = {}) {
    TemplateScreen t(c, screenStore, true);
    t.drafts->reload(screenStore);
    t.settle();
    if (fromTemplate) {
        std::optional<DocumentDraftTarget> earlier;
        t.drafts->newDraft(screenStore, std::string("Roof, Miller"), t.contract,
                           [&](std::optional<DocumentDraftTarget> made) { earlier = made; });
        t.settle();
        if (earlier) {
            KBDraftField customer;
            customer.id = KnowledgeBaseStore::makeUUID();
            customer.draftId = earlier->draftId;
            customer.name = "Customer";
            customer.value = "Miller Roofing Ltd";
            c.store.upsertDraftField(customer);
        }
    }
    std::optional<DocumentDraftTarget> target;
    t.drafts->newDraft(screenStore, std::string(fromTemplate ? "Garage roof" : "Letter to the landlord"),
                       fromTemplate ? std::optional<KBDocTemplate>(t.contract) : std::nullopt,
                       [&](std::optional<DocumentDraftTarget> made) { target = made; });
    t.settle();
    auto reads = std::make_shared<InlineReads>();
    c.kept.push_back(reads);
    DocumentDraftView::Environment environment;
    environment.drafts = t.drafts.get();
    environment.settings = &c.settings;
    environment.services.leser = reads.get();
    environment.services.after = [atOnce](std::chrono::milliseconds, std::function<void()> step) {
        if (atOnce) step();
    };
    environment.services.attachmentReader = [](const std::filesystem::path& file) {
        return ChatStore::extractAttachmentText(file);
    };
    const auto now = c.now;
    environment.services.now = [now] { return now; };
    environment.services.localModelId = [] { return std::optional<std::string>("qwen2.5-7b-instruct"); };
    if (before && target) before(*target, environment);
    auto* view = new DocumentDraftView(environment, target.value_or(DocumentDraftTarget{}), false);
    c.owned.emplace_back(view);
    const auto previous = CoreServices::contextWindow;
    CoreServices::contextWindow = [tokens] {
        return std::optional<ContextWindowInfo>(ContextWindowInfo{tokens, "screens"});
    };
    view->model()->laden();
    for (int i = 0; i < 1000 && !view->model()->istGeladen(); ++i) t.settle();
    CoreServices::contextWindow = previous;
    if (!fromTemplate) view->model()->setText("## Heating\nThe heating has failed twice this winter.");
    t.settle();
    return view;
}

// A draft as a writer has it after a while: a title, about eighty lines of text, key facts
// filled and one still empty, and a conversation ending in an open proposal.
DocumentDraftView* draftAtWork(ScreenContext& c) {
    using Zug = DocumentDraftViewModel::Zug;
    auto* view = draftEditor(c, true, 32768, true);
    auto& vm = *view->model();
    vm.skipAllQuestions();
    vm.setTitel("Works contract garage roof, Miller Roofing Ltd");
    std::string text = "## Parties\nBetween Miller Roofing Ltd and us, dated 12 March 2026.\n";
    const char* sections[] = {"Scope",   "Materials", "Schedule",   "Price",
                              "Payment", "Warranty",  "Acceptance", "Termination"};
    for (const char* heading : sections) {
        text += "\n## " + std::string(heading) + "\n";
        for (int line = 0; line < 8; ++line) text += "- Point " + std::to_string(line + 1) + " as agreed.\n";
    }
    vm.setText(text);
    // The amount stays empty: its hint shows in the value box.
    for (auto f : vm.felder()) {
        if (f.name == "Customer") f.value = "Miller Roofing Ltd, 14 Harbour Road, Southport";
        if (f.name == "Date") f.value = "12 March 2026";
        if (!f.value.empty()) vm.changeField(f);
    }
    const auto zug = [](Zug::Art art, std::string said, std::vector<std::string> quellen = {}) {
        return Zug{KnowledgeBaseStore::makeUUID(), std::move(art), std::move(said), std::move(quellen)};
    };
    vm.ergaenze(zug(Zug::Frage{}, "Make the payment terms more concrete."));
    const std::string before = "- Point 1 as agreed.";
    const QString all = QString::fromStdString(vm.text());
    const auto at = all.indexOf(QString::fromStdString(before), all.indexOf(QStringLiteral("## Payment")));
    vm.ergaenze(zug(Zug::Vorschlag{at, static_cast<std::int64_t>(before.size()), before,
                                   "- The price is payable within 14 days of acceptance, without deduction; "
                                   "a first instalment of 30 % is due when the materials are delivered.",
                                   std::nullopt},
                    "Rewrite", {"Offer Miller Roofing.pdf"}));
    return view;
}

// A draft whose open proposal holds a long run without spaces: a payment address and an IBAN.
DocumentDraftView* draftLongProposal(ScreenContext& c) {
    using Zug = DocumentDraftViewModel::Zug;
    auto* view = draftEditor(c, false, 32768, true);
    auto& vm = *view->model();
    vm.setText("## Payment\nPlease pay the invoice.");
    const std::string before = "Please pay the invoice.";
    vm.ergaenze(Zug{KnowledgeBaseStore::makeUUID(), Zug::Frage{}, "Add the payment details.", {}});
    vm.ergaenze(
        Zug{KnowledgeBaseStore::makeUUID(),
            Zug::Vorschlag{
                static_cast<std::int64_t>(QString::fromStdString(vm.text()).indexOf(QString::fromStdString(before))),
                static_cast<std::int64_t>(before.size()), before,
                "Please pay the invoice to DE89370400440532013000370400440532013000 by 31 January "
                "via https://pay.example.com/invoices/2026-0142/roofing-works-and-scaffolding-summer",
                std::nullopt},
            "Rewrite",
            {"Invoice 2026-0142 roofing works and the scaffolding for the whole summer.pdf"}});
    return view;
}

// A draft typed key by key under its heading, shown in the Preview tab: bold, italic and code
// within lines as the editor shows them, the title the whole heading.
DocumentDraftView* draftPreview(ScreenContext& c) {
    auto* view = draftEditor(c, false, 32768, true);
    auto& vm = *view->model();
    vm.skipAllQuestions();
    vm.setTitel("New Document");
    std::string typed;
    for (const char ch : std::string("# Budget review")) {
        typed += ch;
        vm.setText(typed);
        vm.sichern(true);
    }
    vm.setText(typed +
               "\n\nOrder **NG-55012** is **urgent** and should go out *soon*.\n"
               "- Check the totals with `budget.xlsx`\n- Ask the board for *one* date\n");
    vm.sichern(true);
    vm.setAnsicht(DocumentDraftViewModel::Ansicht::vorschau);
    return view;
}

const std::string emptyTemplateStore = "A0000000-0000-4000-8000-0000000000E1";

// The Document Processing tab with the processor at `counts`; the watch on "Inbox" and
// the log drawer open where asked.
Screen processingScreen(std::string name, ProcessorCounts counts, bool watching, bool logOpen) {
    return {std::move(name), {760, 560}, [=](ScreenContext& c) -> QWidget* {
                auto main = std::make_shared<MainExecutor>();
                auto monitor = std::make_shared<WatchFolderMonitor>(
                    WatchFolderMonitor::Services{c.settings, c.log, *main, {}, {}, {}, {}, false, false});
                c.kept.push_back(main);
                c.kept.push_back(monitor);
                if (watching) {
                    const auto inbox = c.home.path() / "Inbox";
                    std::filesystem::create_directories(inbox);
                    monitor->selectFolder(inbox);
                }
                c.log.clear();
                for (const auto& [level, line] : std::vector<std::pair<LogLevel, std::string>>{
                         {LogLevel::info, "Watching folder \"Inbox\" \u2013 new files are processed automatically."},
                         {LogLevel::info, "Watched folder: 2 new files queued."},
                         {LogLevel::success, "Moved \"2026-03-10 Invoice City Fuel.pdf\" to \"~/Documents/Done\"."},
                         {LogLevel::error, "Dropped item could not be read as a file."}})
                    c.log.log(line, level);
                c.log.flush();
                auto* model = new ProcessingViewModel(ProcessingViewModel::Services{
                    c.settings, c.log, *monitor, [counts] { return counts; }, [] { return false; }, {}, {}, {}});
                auto* view = new ProcessingView(model);
                if (logOpen) model->toggleLog();
                return c.owned.emplace_back(view).get();
            }};
}

// ---- Field sets and the export sheets ----

// Work that never runs (a proposal that stays running) or runs at once (one that ends now).
struct NeverRuns final : Executor {
    void post(Task) override {}
};
struct RunsAtOnce final : Executor {
    void post(Task task) override { task(); }
};

std::vector<KBDocument> screenDocuments(int n) {
    std::vector<KBDocument> out;
    for (int i = 0; i < n; ++i) {
        KBDocument d;
        d.id = "D" + std::to_string(i);
        d.filename = "Invoice " + std::to_string(2026'0100 + i) + ".pdf";
        d.chunkCount = 3;
        out.push_back(d);
    }
    return out;
}

QWidget* proposalSheet(ScreenContext& c, bool failing) {
    FeldsatzVorschlagViewModel::Options o;
    o.log = &c.log;
    std::shared_ptr<Executor> worker;
    if (failing) {
        worker = std::make_shared<RunsAtOnce>();
        CoreServices::chatHandler = [](const std::optional<std::string>&, const std::string&,
                                       const std::optional<Data>&, const std::string&,
                                       const TokenCallback&) -> std::string { return "I cannot tell."; };
    } else {
        worker = std::make_shared<NeverRuns>();
    }
    c.kept.push_back(worker);
    o.worker = worker.get();
    o.main = failing ? worker.get() : nullptr;
    auto* sheet = new FeldsatzVorschlagSheet(
        "Car", screenDocuments(37), [](const KBDocument&) { return std::string(200, 'x'); }, {}, o);
    c.owned.emplace_back(sheet);
    sheet->model().starten();
    if (failing) CoreServices::chatHandler = nullptr;
    return sheet;
}

BelegPruefungViewModel::Eintrag checkEntry(const std::string& name, BelegPruefstatus status,
                                           std::vector<std::string> zellfehler = {},
                                           std::vector<std::string> fehlend = {}, bool byType = false) {
    BelegPruefungViewModel::Eintrag e;
    e.dokument.id = name;
    e.dokument.filename = name;
    e.pruefung.status = status;
    e.pruefung.zellfehler = std::move(zellfehler);
    e.pruefung.fehlendePflicht = std::move(fehlend);
    e.pruefung.nachDokumenttyp = byType;
    return e;
}

QWidget* checkSheet(ScreenContext& c, bool reading) {
    using S = BelegPruefstatus;
    std::vector<BelegPruefungViewModel::Eintrag> eintraege{
        checkEntry("Hardware store 2026-01-14.pdf", S::bereit),
        checkEntry("Fuel receipt with a rather long file name from the motorway 2026-02-02.pdf", S::bereit,
                   {"amounts.total"}),
        checkEntry("Garage invoice.pdf", S::veraltet, {}, {}, true),
        checkEntry("Insurance letter.pdf", S::ohneTreffer, {}, {"issuer.name", "date"}),
        checkEntry("Parking ticket.jpg", S::ungelesen),
        checkEntry("Blank scan.pdf", S::nichtLesbar),
    };
    std::optional<BelegPruefungViewModel::Lauf> lauf;
    if (reading) lauf = BelegPruefungViewModel::Lauf{1, 3};
    auto* sheet = new BelegPruefungSheet("Household", Feldsatz::belege(), std::move(eintraege), lauf,
                                         QStringLiteral("Continue to Excel"), {}, {}, {});
    c.owned.emplace_back(sheet);
    return sheet;
}

// The field table's footer and the "Document Fields" section over four read receipts of the
// screens' store, with a window of their own. The holder keeps the window before its world.
struct FieldTableWorld {
    std::shared_ptr<ChatAreaWorld> world;
    std::unique_ptr<BelegdatenIndex> index;
    std::unique_ptr<KnowledgeBaseViewModel> window;
    ~FieldTableWorld() {
        window.reset();
        if (world) world->settle();
    }
};

KnowledgeBaseViewModel& fieldTableWindow(ScreenContext& c, bool withFieldSet, bool currencies = false) {
    auto holder = std::make_shared<FieldTableWorld>();
    std::vector<std::string> ids;
    holder->world = makeWorld(c, [&](ScreenContext& context, ChatAreaWorld&) {
        for (const char* name : {"Hardware store 2026-01-14.pdf", "Fuel receipt 2026-02-02.pdf",
                                 "Garage invoice 2026-02-20.pdf", "Parking ticket.jpg", "Office chair.pdf"})
            ids.push_back(storeDocument(context, name, std::nullopt, "Invoice total and tax of the receipt."));
    });
    holder->world->view = std::make_unique<MainViewState>(c.settings);
    holder->index = std::make_unique<BelegdatenIndex>(c.settings);
    if (withFieldSet) {
        FeldsatzStore::speichern(Feldsatz::belege(), c.settings);
        FeldsatzStore::setzeZuordnung(Feldsatz::belege().id, screenStore, c.settings);
    }
    KnowledgeBaseViewModel::Services services{c.settings, *holder->world->manager, holder->world->notifications,
                                              c.debugLog};
    services.windowState = holder->world->view.get();
    services.files = &holder->world->files;
    services.belegIndex = holder->index.get();
    holder->window = std::make_unique<KnowledgeBaseViewModel>(
        services,
        KnowledgeBaseViewModel::Arguments{screenStore, KnowledgeBaseViewModel::Mode::documents, std::nullopt});
    c.kept.push_back(holder);
    holder->world->settle();
    const std::vector<std::string> felder{R"({"issuer": "Hardware Miller", "netAmount": 84.03, "taxAmount": 15.97})",
                                          R"({"issuer": "Motorway fuel", "netAmount": 61.34, "taxAmount": 11.65})",
                                          R"({"issuer": "Garage Berg", "netAmount": 1089.13, "taxAmount": 206.93})",
                                          R"({"issuer": "City parking", "netAmount": 3.36, "taxAmount": 0.64})"};
    // Receipts in four currencies: a long totals line, one figure per currency and column.
    const char* waehrungen[] = {"EUR", "USD", "GBP", "CHF"};
    for (std::size_t i = 0; i < felder.size(); ++i) {
        Belegdatensatz satz;
        satz.docId = ids[i];
        satz.projectId = screenStore;
        satz.filename = ids[i];
        satz.dokumenttyp = "Invoice";
        satz.felderJSON = felder[i];
        if (currencies) {
            auto werte = nlohmann::json::parse(felder[i]);
            werte["currency"] = waehrungen[i];
            werte["grossAmount"] = werte["netAmount"].get<double>() + werte["taxAmount"].get<double>();
            satz.felderJSON = werte.dump();
        }
        c.store.setBelegdaten(ids[i], satz.json());
    }
    holder->world->manager->refresh();
    holder->world->settle();
    holder->index->laden(holder->window->scope().documents());
    c.settings.set(KBBrowser::belegColumnsKey,
                   currencies ? "currency|netAmount|taxAmount|grossAmount" : "issuer|netAmount|taxAmount");
    DocumentListModel::attributSpaltenNeu(*holder->window);
    return *holder->window;
}

// The number locale of one screen, given back when the screen goes.
class ScreenLocale {
public:
    explicit ScreenLocale(const char* name) : before_(icu::Locale::getDefault()) {
        UErrorCode status = U_ZERO_ERROR;
        icu::Locale::setDefault(icu::Locale(name), status);
    }
    ~ScreenLocale() {
        UErrorCode status = U_ZERO_ERROR;
        icu::Locale::setDefault(before_, status);
    }
    ScreenLocale(const ScreenLocale&) = delete;
    ScreenLocale& operator=(const ScreenLocale&) = delete;

private:
    icu::Locale before_;
};

enum class FooterScreen { reading, savedWithTotals, failed, question, currencies, currenciesGerman };
QWidget* fieldFooterScreen(ScreenContext& c, FooterScreen state, QWidget* parent = nullptr) {
    const bool currencies = state == FooterScreen::currencies || state == FooterScreen::currenciesGerman;
    auto& window = fieldTableWindow(c, false, currencies);
    auto* footer = new FieldFooter(window, parent);
    if (!parent) c.owned.emplace_back(footer);
    window.state().updateFieldTable([&](auto& f) {
        if (state == FooterScreen::reading) f.belegAuslesen = std::make_pair(1, 4);
        if (state == FooterScreen::savedWithTotals || currencies)
            f.belegMeldung = std::make_pair("Saved: Household.xlsx", std::optional<std::string>("/tmp/Household.xlsx"));
        if (state == FooterScreen::failed)
            f.belegMeldung = std::make_pair(FieldReadingRun::failedText(7).toStdString(), std::optional<std::string>());
        if (state == FooterScreen::question) f.belegMitlesenFrage = true;
    });
    footer->rebuild();
    if (state != FooterScreen::question) return footer;
    // A message box sizes itself; shown inside a frame of the screen's size.
    auto* box = footer->frage();
    auto* frame = new QWidget;
    box->setParent(frame, Qt::Widget);
    auto* layout = new QVBoxLayout(frame);
    layout->setContentsMargins(0, 0, 0, 0);
    layout->addWidget(box);
    box->show();
    c.owned.emplace_back(frame);
    return frame;
}

// In the window the footer is the last item of the list's column, as wide as the list and
// as tall as its lines at that width; the room above stands for the list.
QWidget* footerUnderTheList(ScreenContext& c, FooterScreen state) {
    // Numbers as a German user's locale writes them, for as long as the screen lives.
    if (state == FooterScreen::currenciesGerman) c.kept.push_back(std::make_shared<ScreenLocale>("de_DE"));
    auto* frame = new QWidget;
    c.owned.emplace_back(frame);
    auto* column = new QVBoxLayout(frame);
    column->setContentsMargins(0, 0, 0, 0);
    column->addStretch(1);
    column->addWidget(fieldFooterScreen(c, state, frame));
    return frame;
}

QWidget* fieldSetSectionScreen(ScreenContext& c, bool withFieldSet) {
    auto& window = fieldTableWindow(c, withFieldSet);
    window.state().updateFieldTable([&](auto& f) { f.feldsaetze = FeldsatzStore::load(c.settings); });
    auto* section = new FieldSetSection(window);
    section->setContentsMargins(16, 12, 16, 12);
    c.owned.emplace_back(section);
    section->rebuild();
    return section;
}

// The voice memo sheet on the screens' store: idle, recording (a take of the fake microphone)
// or after a start without a microphone.
enum class MemoState { idle, recording, noMicrophone };
QWidget* recordAudioSheet(ScreenContext& c, MemoState state) {
    auto world = makeWorld(c, [](ScreenContext&, ChatAreaWorld&) {});
    auto capture = std::make_unique<platform::FakeAudioCapture>(std::vector<std::int16_t>(44100, 0));
    auto* fake = capture.get();
    auto* sheet = new RecordAudioSheet(std::make_unique<RecordAudioSheetViewModel>(RecordAudioSheetViewModel::Services{
        *world->manager, screenStore, std::move(capture), MainExecutor::shared(), c.home.path() / "memos"}));
    c.owned.emplace_back(sheet);
    if (state == MemoState::noMicrophone) fake->setNoInput(true);
    if (state != MemoState::idle) sheet->model().toggle();
    return sheet;
}

// The Add Website sheet on a crawler of the screens' own: idle with the options open, during
// a crawl (held at its robots.txt step until the screen goes), and idle after a crawl with its
// summary, an interrupted crawl of the host and pages of the host in the store.
enum class CrawlState { idleWithOptions, running, finished };
struct CrawlScreen {
    std::shared_ptr<ChatAreaWorld> world;
    SerialQueue listings{"crawl sheet listings"};
    std::unique_ptr<WebCrawler> crawler;
    ~CrawlScreen() { crawler.reset(); }  // stops the held crawl before the manager goes
};
QWidget* crawlerSheet(ScreenContext& c, CrawlState state) {
    auto screen = std::make_shared<CrawlScreen>();
    screen->world = makeWorld(c, [](ScreenContext&, ChatAreaWorld&) {});
    auto heldRobots = [](const std::string&, const std::string&, const platform::AddressPolicy&, std::stop_token stop) {
        std::mutex mutex;
        std::condition_variable_any wake;
        std::unique_lock lock(mutex);
        wake.wait(lock, stop, [] { return false; });
        return std::vector<std::string>{};
    };
    screen->crawler = std::make_unique<WebCrawler>(WebCrawler::Environment{
        *screen->world->manager, c.store, c.log, c.debugLog, MainExecutor::shared(), ThreadPool::shared(),
        state == CrawlState::running ? WebCrawler::RobotsReader(heldRobots) : WebCrawler::RobotsReader{}});
    c.kept.push_back(screen);
    // Port 9 refuses: the crawl ends at once with its one page skipped.
    const std::string site = "http://127.0.0.1:9/";
    std::optional<std::string> proposed;
    if (state == CrawlState::running) {
        screen->crawler->crawl(site + "guide/install.html", WebCrawler::Options{}, screenStore);
    } else if (state == CrawlState::finished) {
        WebCrawler::Options options;
        options.respectRobots = false;
        screen->crawler->crawl(site, options, screenStore);
        while (screen->crawler->isRunning()) {
            MainExecutor::shared().drain();
            std::this_thread::yield();
        }
        WebCrawler::PersistedCrawl rest{screenStore, "127.0.0.1", "http", {}, {site}, options};
        for (int i = 1; i <= 12; ++i) rest.queue.push_back({site + "page" + std::to_string(i), 1});
        WebCrawler::persist(rest, screenStore, "127.0.0.1");
        const std::string id = KnowledgeBaseStore::makeUUID();
        c.store.addDocument(id, screenStore, kelvane::testing::storedName("Guide.md"), KBSourceType::document, 2048,
                            "test-model", std::nullopt, std::nullopt, c.now);
        c.store.setDocumentSourceURL(id, site + "guide");
        proposed = site;
    } else {
        proposed = "https://docs.example.org/";
    }
    auto* sheet = new CrawlerSheet(std::make_unique<CrawlerSheetModel>(CrawlerSheetModel::Services{
        *screen->crawler, c.store, screenStore, proposed, MainExecutor::shared(), screen->listings}));
    c.owned.emplace_back(sheet);
    screen->listings.sync();
    MainExecutor::shared().drain();
    if (state == CrawlState::idleWithOptions) sheet->setOptionsShown(true);
    return sheet;
}

// ---- The chunk inspector and the version sheets ----

// Work that runs at once, or is held (never run) while `hold` is set: a busy row stays busy.
struct HeldReads final : Executor {
    bool hold = false;
    std::vector<Task> held;
    void post(Task task) override {
        if (hold)
            held.push_back(std::move(task));
        else
            task();
    }
};

// The inspector on one document of the screens' store, its reads inline.
QWidget* inspectorWindow(ScreenContext& c, const std::string& docId, std::vector<KBDocument> published,
                         std::map<std::string, std::filesystem::path> originals = {},
                         const std::function<void(ChunkInspectorView&)>& setup = {}) {
    auto reads = std::make_shared<InlineReads>();
    c.kept.push_back(reads);
    ChunkInspectorViewModel::Services s{c.store, c.settings, {}, {}, {}, {}, {}, {}, *reads, MainExecutor::shared()};
    s.file = [originals](const KBDocument& document) -> std::optional<std::filesystem::path> {
        auto it = originals.find(document.id);
        if (it == originals.end()) return std::nullopt;
        return it->second;
    };
    s.documents = [published] { return published; };
    DocumentSource icons{[](const std::string&) { return std::optional<std::filesystem::path>(); },
                         [](const std::string&) { return std::string(); }};
    auto* view = new ChunkInspectorView(s, docId, icons);
    c.owned.emplace_back(view);
    MainExecutor::shared().drain();
    view->resize(820, 700);
    view->fillVisibleCards();
    if (setup) setup(*view);
    return view;
}

KBDocument inspectedDocument(ScreenContext& c, const std::string& id, const std::string& filename,
                             const std::optional<std::string>& url,
                             const std::vector<std::pair<long long, std::string>>& sections) {
    c.store.addDocument(id, screenStore, kelvane::testing::storedName(filename), KBSourceType::document, 4200,
                        "screens", std::nullopt, url, c.now);
    std::vector<KnowledgeBaseStore::ChunkInput> chunks;
    std::vector<std::optional<std::string>> paths;
    for (const auto& [seq, text] : sections) {
        chunks.push_back({seq, seq >= 0 ? std::optional<std::int64_t>(seq + 1) : std::nullopt, text,
                          std::vector<float>{1.0f, 0.0f, 0.0f}});
        paths.push_back(seq >= 0 ? std::optional<std::string>("Lease > Rent > Payment") : std::nullopt);
    }
    if (!chunks.empty()) c.store.insertChunks(id, screenStore, chunks, paths);
    KBDocument d;
    d.id = id;
    d.projectId = screenStore;
    d.filename = filename;
    d.sourceURL = url;
    return d;
}

QWidget* inspectorSections(ScreenContext& c) {
    const std::string shared = "the rent is due on the third working day of each month.";
    auto document =
        inspectedDocument(c, "I1", "lease-terms.html", std::string("https://www.example.org/housing/lease-terms"),
                          {{-3, "Checked in March: the deposit was paid back in full."},
                           {0, "The tenant pays the rent to the landlord's account, and " + shared},
                           {1, shared + " Late payment costs a reminder fee of 5 EUR."},
                           {2, "Either side may end the lease with three months' notice."}});
    const auto tag = c.store.createTag(kelvane::testing::tagName("Housing"), std::nullopt);
    c.store.setTag("I1", tag.id, true);
    return inspectorWindow(c, "I1", {document});
}

QWidget* inspectorImageBlock(ScreenContext& c) {
    auto scan = inspectedDocument(c, "I2", "scan.png", std::nullopt, {{0, "TOTAL 12.00"}});
    auto page = inspectedDocument(c, "I3", "receipts.pdf", std::nullopt,
                                  {{0,
                                    "The receipt of the bakery:\n[Image: scan.png | Receipt]\nBAKERY MILLER\n"
                                    "2 rolls 1.20\nTOTAL 12.00\n[/Image]"}});
    return inspectorWindow(c, "I3", {scan, page}, {}, [](ChunkInspectorView& view) {
        if (auto* block = view.findChild<ImageBlockView*>()) block->setExpanded(true);
    });
}

QWidget* inspectorMarkdown(ScreenContext& c) {
    const auto file = c.home.path() / "notes.md";
    kelvane::testing::writeFile(file,
                                "# Moving checklist\n\n- Cancel the **electricity** contract\n"
                                "- Forward the mail\n\n> Keys go back on the 30th.\n");
    auto document = inspectedDocument(c, "I4", "notes.md", std::nullopt, {{0, "Moving checklist"}});
    return inspectorWindow(c, "I4", {document}, {{"I4", file}});
}

QWidget* inspectorEmpty(ScreenContext& c) {
    auto document = inspectedDocument(c, "I5", "empty-scan.pdf", std::nullopt, {});
    return inspectorWindow(c, "I5", {document});
}

QWidget* versionsSheet(ScreenContext& c) {
    auto document = inspectedDocument(c, "V1", "Lease.pdf", std::nullopt, {{0, "Lease"}});
    for (int i = 0; i < 2; ++i) {
        KBDocumentVersion v;
        v.id = i == 0 ? "VA" : "VB";
        v.docId = "V1";
        v.createdAt = c.now - std::chrono::hours(24 * (i == 0 ? 1 : 40));
        v.byteSize = i == 0 ? 48200 : 45100;
        v.isActive = i == 0;
        if (i == 1) v.comment = "Signed copy from the landlord";
        c.store.addVersion(v);
    }
    auto reads = std::make_shared<HeldReads>();
    c.kept.push_back(reads);
    DocumentVersionsViewModel::Services s{c.store, {}, {}, {}, {}, {}, {}, {}, {}, *reads, MainExecutor::shared()};
    s.documents = [document] { return std::vector<KBDocument>{document}; };
    auto* sheet = new DocumentVersionsSheet(s, document);
    c.owned.emplace_back(sheet);
    MainExecutor::shared().drain();
    // The older version is being activated: its row spins, the other buttons wait.
    reads->hold = true;
    if (auto* row = sheet->findChild<QWidget*>("kb-version-row-VB"))
        if (auto* activate = row->findChild<QPushButton*>("kb-version-activate")) activate->click();
    MainExecutor::shared().drain();
    return sheet;
}

QWidget* conflictSheet(ScreenContext& c) {
    auto drop = std::make_shared<std::optional<PendingVersionConflictDrop>>(PendingVersionConflictDrop{});
    c.kept.push_back(drop);
    auto& d = **drop;
    d.id = "drop";
    d.projectId = screenStore;
    for (const char* name : {"Invoice 2026-03.pdf", "Lease.pdf", "Insurance.pdf"})
        d.conflicts.push_back({name, 182000, c.now - std::chrono::hours(24 * 30), 191500, c.now});
    VersionConflictDropSheet::Binding binding;
    binding.pending = [drop] { return *drop; };
    auto* sheet = new VersionConflictDropSheet(std::move(binding));
    c.owned.emplace_back(sheet);
    return sheet;
}

// ---- The overview page ----

// The overview on the context's store, in English; work runs inline so the page shows its
// loaded state at once. `fill` writes the stores first.
QWidget* dashboard(ScreenContext& c, const std::function<void(ScreenContext&)>& fill) {
    QLocale::setDefault(QLocale(QLocale::English, QLocale::UnitedStates));
    auto world = makeWorld(c, [&](ScreenContext& context, ChatAreaWorld&) { fill(context); });
    static RunsAtOnce inline_;
    auto* view = new DashboardView(std::make_unique<DashboardViewModel>(c.store, *world->manager, world->notifications,
                                                                        inline_, MainExecutor::shared()));
    c.owned.emplace_back(view);
    view->model().setShown(true);
    c.settle();
    c.settle();
    return view;
}

// Three curated pairs of the screens' store, one with a long title.
void threePairs(ScreenContext& c) {
    const char* titles[] = {"What is the deductible of the household insurance?", "Where is the car's service book?",
                            "Which bank holds the savings account for the apartment's maintenance reserve, and "
                            "since when has the standing order been running?"};
    int i = 0;
    for (const char* title : titles)
        c.store.addDocument("Q" + std::to_string(++i), screenStore, kelvane::testing::storedName(title),
                            KBSourceType::qa, 1, "test-model", std::nullopt, std::nullopt, c.now);
}

// ---- The Requests tab ----

// The tab of the screen store on the context's store and request folder; `fill` writes the
// records and files, `after` acts on the shown tab. Requests in `open` are still running.
QWidget* requestsTab(ScreenContext& c, const std::function<void(ScreenContext&)>& fill,
                     const std::function<QWidget*(APIRequestsView&)>& after = {}, std::set<std::string> open = {}) {
    QLocale::setDefault(QLocale(QLocale::English, QLocale::UnitedStates));
    APIRequestLog::Environment env;
    env.store = &c.store;
    env.settings = &c.settings;
    env.debugLog = &c.debugLog;
    env.vaultKey = [](const std::string&) { return std::optional<SymmetricKey>(); };
    APIRequestLog::useEnvironment(env);
    c.kept.emplace_back(nullptr, [](void*) { APIRequestLog::useEnvironment({}); });
    std::filesystem::create_directories(APIRequestLog::folder());
    fill(c);
    static RunsAtOnce inline_;
    APIRequestsViewModel::Services services;
    services.store = &c.store;
    services.reader = &inline_;
    const auto now = c.now;
    services.now = [now] { return now; };
    services.timeZoneId = "UTC";
    services.locale = "en_US";
    services.projects = [] { return std::vector<KBProject>{}; };
    services.allStoresEnabled = [] { return true; };
    services.heldOpen = [open] { return open; };
    services.setAllStoresEnabled = [](bool) { return true; };
    services.setProjectLogEnabled = [](const std::string&, bool, const APIRequestsViewModel::Services::Written&) {};
    services.observeRecording = [](std::function<void()>) { return std::function<void()>([] {}); };
    APIRequestsView::Hooks hooks;
    hooks.openTrace = [](const std::string&) {};
    hooks.stop = [](const std::string&) {};
    hooks.openFile = [](const std::string&) {};
    hooks.copy = [](const std::string&) {};
    hooks.privateFolder = c.home.path() / "private";
    WirdErzeugtBalken::setAnimationsEnabled(false);
    auto* view = new APIRequestsView(std::make_unique<APIRequestsViewModel>(screenStore, services), hooks);
    c.owned.emplace_back(view);
    view->resize(1440, 760);
    view->show();
    c.settle();
    if (!after) return view;
    QWidget* shown = after(*view);
    c.settle();
    return shown;
}

APIRequestRecord screenRequest(ScreenContext& c, const std::string& id, int minutesAgo, std::int64_t status,
                               std::optional<std::string> session, std::string endpoint, std::string question,
                               std::optional<std::string> answer) {
    APIRequestRecord r;
    r.id = id;
    r.projectId = screenStore;
    r.session = std::move(session);
    r.client = "curl/8.5";
    r.endpoint = std::move(endpoint);
    r.question = std::move(question);
    r.answer = std::move(answer);
    r.status = status;
    r.durationMs = status == 0 ? 0 : 1800 + 350 * minutesAgo;
    r.queueMs = minutesAgo % 3 == 0 ? std::optional<std::int64_t>(140) : std::nullopt;
    r.tokensIn = status == 0 ? std::nullopt : std::optional<std::int64_t>(1200 + 40 * minutesAgo);
    r.tokensOut = status == 0 ? std::nullopt : std::optional<std::int64_t>(180 + 7 * minutesAgo);
    r.hits = status == 200 ? std::optional<std::int64_t>(5) : std::nullopt;
    r.model = "ollama \u00b7 llama3.2";
    r.costUSD = status == 200 ? std::optional<double>(0.0012 * (minutesAgo + 1)) : std::nullopt;
    r.traceJSON = status == 200 ? std::optional<std::string>(R"({"steps":[]})") : std::nullopt;
    r.createdAt = c.now - std::chrono::minutes(minutesAgo);
    c.store.addAPIRequest(r);
    return r;
}

// A running answer, a session of three with an error, a stopped one, one left open at quit
// and an invoice photo sent to /extract.
void someRequests(ScreenContext& c) {
    screenRequest(c, "R-run", 0, 0, "desk-7", "/ask", "Which insurance covers the bicycle?", std::nullopt);
    screenRequest(c, "R-s1", 2, 200, "mail-42", "/draft-reply", "Reply to the landlord about the heating bill",
                  "Dear Mr Berg, thank you for the statement of the heating costs …");
    screenRequest(c, "R-s2", 5, 500, "mail-42", "/draft-reply", "Shorter, please",
                  "Error 500: The model did not answer.\nThe server was busy.");
    screenRequest(c, "R-s3", 9, 200, "mail-42", "/draft-reply", "Reply to the landlord", "Dear Mr Berg, …");
    screenRequest(c, "R-stop", 14, 499, std::nullopt, "/v1/chat/completions", "Summarise every insurance contract",
                  "The household has four insurance contracts:");
    screenRequest(c, "R-quit", 30, 1, std::nullopt, "/ask", "When does the car lease end?", std::nullopt);
    screenRequest(c, "R-img", 45, 200, std::nullopt, "/extract", "invoice-march.png · Read the invoice fields",
                  "{\"issuer\": \"City Fuel\", \"total\": \"64.20\"}");
    QImage invoice(360, 240, QImage::Format_RGB32);
    invoice.fill(QColor(250, 248, 240));
    QPainter p(&invoice);
    p.setPen(QColor(40, 40, 40));
    p.setFont(QFont("DejaVu Sans", 18, QFont::Bold));
    p.drawText(QRect(20, 20, 320, 40), Qt::AlignLeft, "City Fuel");
    p.setFont(QFont("DejaVu Sans", 12));
    p.drawText(QRect(20, 80, 320, 120), Qt::AlignLeft, "Invoice 2026-0311\nDiesel 42.1 l\nTotal 64.20 EUR");
    p.end();
    invoice.save(QString::fromStdString((APIRequestLog::folder() / "R-img.png").string()), "PNG");
    platform::AtomicFile::write(APIRequestLog::folder() / "R-img.request.txt",
                                "POST /extract HTTP/1.1\nContent-Type: multipart/form-data\nContent-Length: 48211\n\n…",
                                0600);
}

// Ten stores of different sizes, the first with 12,345 sections counted, and tags in use.
void tenStores(ScreenContext& c) {
    const char* names[] = {"Household",       "Tax 2025", "Insurance", "Car",    "Health",
                           "Apartment Lease", "Bank",     "Pension",   "Travel", "Warranty Cards"};
    const char* tagNames[] = {"urgent", "Banana", "apple", "Receipts", "to file", "archive"};
    const char* colours[] = {"#D9534F", "#F0AD4E", "#5CB85C", "#3A7BD5", "blue", ""};
    std::vector<KBTag> tags;
    for (int i = 0; i < 6; ++i)
        tags.push_back(c.store.createTag(kelvane::testing::tagName(tagNames[i]),
                                         *colours[i] ? std::optional<std::string>(colours[i]) : std::nullopt));
    for (int s = 0; s < 10; ++s) {
        std::string id = s == 0 ? screenStore : "B000000" + std::to_string(s) + "-0000-4000-8000-000000000001";
        if (s > 0) c.store.createProject(id, kelvane::testing::storeName(names[s]));
        for (int d = 0; d < 10 - s; ++d) {
            const std::string doc = id.substr(0, 8) + "-doc-" + std::to_string(d);
            c.store.addDocument(doc, id, kelvane::testing::storedName("Document " + std::to_string(d) + ".pdf"),
                                KBSourceType::document, 2048, "test-model", std::nullopt, std::nullopt, c.now);
            c.store.insertChunks(doc, id, {{0, std::nullopt, std::string(400 + 37 * d, 'a'), {1.0f, 0.0f, 0.0f}}}, {});
            for (int t = 0; t < 6; ++t)
                if ((d + s + t) % (t + 2) == 0) c.store.setTag(doc, tags[static_cast<std::size_t>(t)].id, true);
        }
    }
    sql::Db::open(c.store.dataFolder() / "KnowledgeBase.sqlite")
        .exec("UPDATE kb_documents SET chunk_count = CASE WHEN project_id = '" + screenStore +
              "' THEN 12345 ELSE 40 + length(filename) * 3 END");
}

// The sample stores, each with a few documents, as the overview shows them beside the sidebar
// of a main window at its default size.
void sampleStores(ScreenContext& c) {
    const char* names[] = {"Household", "Bookkeeping 2026", "Family & Home", "Work Projects"};
    for (int s = 0; s < 4; ++s) {
        std::string id = s == 0 ? screenStore : "C000000" + std::to_string(s) + "-0000-4000-8000-000000000001";
        if (s > 0) c.store.createProject(id, kelvane::testing::storeName(names[s]));
        for (int d = 0; d < 3 + s; ++d) {
            const std::string doc = id.substr(0, 8) + "-doc-" + std::to_string(d);
            c.store.addDocument(doc, id, kelvane::testing::storedName("Document " + std::to_string(d) + ".pdf"),
                                KBSourceType::document, 2048, "test-model", std::nullopt, std::nullopt, c.now);
            c.store.insertChunks(doc, id, {{0, std::nullopt, std::string(300 + 41 * d, 'a'), {1.0f, 0.0f, 0.0f}}}, {});
        }
    }
}

// The document type editor on an invoice type whose prompt has nested groups and a list of
// groups, on one tab; another fallback type in the list.
enum class DoctypeScreen { prompt, fields, noSkeleton, confirmation };
QWidget* doctypeEditor(ScreenContext& c, DoctypeScreen screen) {
    TagRule invoice{"INV", "Invoice", {"invoice", "bill", "Rechnung"}, {"Finance"}, std::nullopt, false};
    invoice.extractionPrompt = screen == DoctypeScreen::noSkeleton
                                   ? std::string("Read the invoice below and list its totals.\n\n{{DOKUMENTTEXT}}")
                                   : std::string(
                                         "Read the invoice below. Answer with JSON only, in this form:\n"
                                         "{\"invoiceNumber\": \"the number printed top right\", "
                                         "\"invoiceDate\": \"YYYY-MM-DD\", \"issuer\": {\"name\": \"\u2026\", "
                                         "\"address\": {\"street\": \"\u2026\", \"city\": \"\u2026\"}}, "
                                         "\"vatRates\": [{\"rate\": 0.0, \"net\": 0.0}], "
                                         "\"ibans\": [\"\u2026\"], \"reverseCharge\": false}\n\n{{DOKUMENTTEXT}}");
    const std::vector<TagRule> list = {invoice, TagRule{"OTH", "Other", {}, {}, std::nullopt, true}};
    auto* sheet = new DocumentTypeEditorSheet({invoice, false}, list, [](const TagRule&) {});
    c.owned.emplace_back(sheet);
    if (screen == DoctypeScreen::fields || screen == DoctypeScreen::noSkeleton) {
        sheet->model().setTab(DocumentTypeEditorViewModel::Tab::felder);
        if (screen == DoctypeScreen::fields) sheet->felderEditor()->jsonButton()->setChecked(true);
    }
    if (screen == DoctypeScreen::confirmation) {
        sheet->show();
        sheet->model().vorlageAnwenden(sheet->model().vorlagen().back().text);
        c.settle();
        return sheet->confirmationBox();
    }
    c.settle();
    return sheet;
}

QWidget* doctypeImport(ScreenContext& c) {
    const std::vector<TagRule> mine = {TagRule{"a", "Invoice", {"invoice"}, {}, std::nullopt, false},
                                       TagRule{"b", "Letter", {"letter"}, {"post"}, std::nullopt, false},
                                       TagRule{"c", "Other", {}, {}, std::nullopt, false}};
    const std::vector<TagRule> incoming = {TagRule{"a", "Invoice", {"invoice", "bill"}, {}, std::nullopt, false},
                                           TagRule{"b", "Letters", {"letter"}, {"mail"}, std::nullopt, false},
                                           TagRule{"c", "Other", {}, {}, std::nullopt, true}};
    std::vector<DocumentTypeMerge::Eintrag> entries;
    for (auto& e : DocumentTypeMerge::vergleiche(incoming, mine))
        if (e.status == DocumentTypeMerge::Status::abweichend) entries.push_back(e);
    auto overwrite = std::make_shared<std::set<std::string>>(std::set<std::string>{"b"});
    c.kept.push_back(overwrite);
    auto* sheet = new DocumentTypeImportSheet(entries, *overwrite, [] {});
    c.owned.emplace_back(sheet);
    return sheet;
}

QWidget* doctypeFromReading(ScreenContext& c) {
    auto store = std::make_shared<TagRulesStore>(c.settings);
    c.kept.push_back(store);
    const auto reading = nlohmann::json::parse(
        R"({"date": "2026-03-02", "station": "Hall 3", "operator": "M. Lind", "total": 14,
            "rows": [{"item": "Pallet", "count": 12, "weight": 340.5, "checkFailed": false}]})");
    auto* sheet = new DokumenttypAusAuslesungSheet(reading, "Sorting protocol", *store, c.log);
    c.owned.emplace_back(sheet);
    return sheet;
}

// The API documentation window on a view-model of its own: fixture keys, the server stopped,
// the ping card registered.
struct APIDocsScreen {
    // Members go in reverse: the view-model before the server and the list it listens to.
    struct Parts {
        Published<std::vector<KBProject>> projects;
        std::shared_ptr<APIServer> server;
        std::unique_ptr<apidocs::APIDocumentationViewModel> model;
    };
    std::shared_ptr<Parts> parts = std::make_shared<Parts>();
    apidocs::APIDocumentationViewModel* model = nullptr;

    explicit APIDocsScreen(ScreenContext& c) {
        if (!c.settings.setSecret(SettingsKeys::apiServerKey, "kelvane-screens-api-key"))
            throw std::runtime_error(std::string(SettingsStore::secretNotKeptSentence));
        if (!c.settings.setSecret(SettingsKeys::apiServerAdminKey, "kelvane-admin-screens-key"))
            throw std::runtime_error(std::string(SettingsStore::secretNotKeptSentence));
        c.settings.set(SettingsKeys::apiServerPort, 8787);
        apidocs::registerBuiltInCards();
        parts->server = APIServer::create(c.settings, nullptr);
        static SilentClipboard clipboard;
        parts->model =
            std::make_unique<apidocs::APIDocumentationViewModel>(apidocs::APIDocumentationViewModel::Services{
                c.settings, *parts->server, parts->projects,
                [&c](const std::string& id, KBSourceType type) { return c.store.listDocuments(id, type); }, clipboard,
                [](const platform::HttpRequest& request) { return platform::HttpClient::send(request); },
                MainExecutor::shared(), ThreadPool::shared(), [] {}});
        model = parts->model.get();
        c.kept.push_back(parts);
    }
    QWidget* open(ScreenContext& c) {
        auto* window = new apidocs::APIDocumentationFrame(*model);
        c.owned.emplace_back(window);
        return window;
    }
    //! The screens' store and a second one, the first chosen, on an admin page.
    void adminPage(ScreenContext& c, apidocs::Endpoint page) {
        KBProject household;
        household.id = screenStore;
        household.name = "Household";
        KBProject office;
        office.id = "A0000000-0000-4000-8000-0000000000AD";
        office.name = "Office & Co";
        parts->projects.set({household, office});
        c.settle();
        model->setSelectedProjectId(screenStore);
        model->setSelection(page);
        model->setAssistantShown(false);
        c.settle();
    }
};

// The assistant's column on its own, as the window shows it beside a page: the server counts as
// running (the window itself would read the stopped one when shown), the conversation as given.
QWidget* apiDocsAssistantScreen(ScreenContext& c, const std::vector<apidocs::AssistantMessage>& messages) {
    APIDocsScreen docs(c);
    c.settle();
    auto& state = docs.model->mutableState();
    state.apiServer = {true, "HTTP server running on localhost:8787"};
    state.assistantMessages = messages;
    Q_EMIT docs.model->changed();
    auto* column = new QWidget;
    c.owned.emplace_back(column);
    column->setObjectName("apidoc-assistant");
    column->setAttribute(Qt::WA_StyledBackground);
    QColor tint = Style::color(SemanticColor::label);
    tint.setAlphaF(0.045f);
    column->setStyleSheet(QStringLiteral("QWidget#apidoc-assistant { background: %1; }").arg(Style::css(tint)));
    auto* layout = new QVBoxLayout(column);
    layout->setContentsMargins(0, 0, 0, 0);
    layout->addWidget(new apidocs::AssistantPanel(*docs.model, column));
    return column;
}

// The documentation markup and both example languages, as the cards show them.
QWidget* apiDocsMarkupScreen(ScreenContext& c) {
    auto* page = new QWidget;
    c.owned.emplace_back(page);
    page->setAutoFillBackground(true);
    auto* column = new QVBoxLayout(page);
    column->setContentsMargins(20, 20, 20, 20);
    column->setSpacing(14);
    auto* docView = new apidocs::DokuTextView(page);
    docView->setMarkup(
        QString::fromUtf8("**What it does.** Answers a question from the store's documents with `POST /ask` "
                          "and numbered sources.\n- the field \"question\" is required\n- *optional*: "
                          "\"project\" names the store (see /admin/projects)\n\n~~Old form~~ "
                          "[Read more](https://example.com/docs) \\*not emphasis\\* and a lone `"),
        Style::color(SemanticColor::label));
    column->addWidget(docView);
    auto* curl = new apidocs::CodeTextView(page);
    curl->setCode(QString::fromStdString(apidocs::CurlFormat::mehrzeilig(
                      "curl -s -X POST http://localhost:8787/ask -H \"Authorization: Bearer <key>\" -H "
                      "\"Content-Type: application/json\" -d '{\"project\":\"Household\",\"question\":\"When "
                      "does the lease end?\"}' | jq .")),
                  apidocs::CodeColouring::Sprache::curl);
    column->addWidget(curl);
    auto* fm = new apidocs::CodeTextView(page);
    fm->setCode(QString::fromStdString(
                    FMScriptSnippet::request(
                        "http://localhost:8787/ask", "POST", "Authorization", "Bearer <key>",
                        std::vector<FMScriptSnippet::JSONPair>{FMScriptSnippet::JSONPair::text("question", "Why?")},
                        std::nullopt, "$result")
                        .displayText),
                apidocs::CodeColouring::Sprache::filemaker);
    column->addWidget(fm);
    column->addStretch(1);
    return page;
}

// The catalogue: every window adds its screens here.
std::vector<Screen> catalogue() {
    return {
        {"main-window",
         {940, 620},
         [](ScreenContext& c) -> QWidget* {
             makeWorld(c, [](ScreenContext&, ChatAreaWorld&) {});
             return c.shell->openFirstWindow();
         }},
        {"main-window-scoped",
         {940, 620},
         [](ScreenContext& c) -> QWidget* {
             makeWorld(c, [](ScreenContext&, ChatAreaWorld&) {});
             WindowTarget target;
             target.id = makeWindowId();
             target.scopeProjectId = screenStore;
             return c.scenes.open("main", target);
         }},
        {"main-window-loading",
         {940, 620},
         [](ScreenContext& c) -> QWidget* {
             makeWorld(c, [](ScreenContext&, ChatAreaWorld&) {});
             c.loading.set(true);
             return c.shell->openFirstWindow();
         }},
        {"tray-menu",
         {},
         [](ScreenContext& c) -> QWidget* {
             QMenu* menu = c.shell->menuBarExtra().menu();
             menu->resize(menu->sizeHint());
             return menu;
         }},
        {"about", {}, [](ScreenContext& c) -> QWidget* { return c.scenes.open("about"); }},
        {"apidocs-ping",
         {1100, 680},
         [](ScreenContext& c) -> QWidget* {
             APIDocsScreen docs(c);
             kelvane::testing::RoutedServer fixture;
             fixture.route("/ping", kelvane::testing::RoutedServer::reply(
                                        200, "{\"status\":\"ok\",\"version\":\"1.0\",\"build\":\"1\"}"));
             c.settings.set(SettingsKeys::apiServerPort, fixture.port());
             c.settle();
             docs.model->setSelection(apidocs::Endpoint::ping);
             docs.model->runGET("/ping", docs.model->state().apiKey);
             for (int i = 0; i < 5000 && docs.model->state().isRunning; ++i) {
                 MainExecutor::shared().drain();
                 std::this_thread::sleep_for(std::chrono::milliseconds(1));
             }
             c.settings.set(SettingsKeys::apiServerPort, 8787);
             c.settle();
             return docs.open(c);
         }},
        {"apidocs-sidebar",
         {1100, 900},
         [](ScreenContext& c) -> QWidget* {
             APIDocsScreen docs(c);
             c.settings.set("apiDocsCollapsedSections", "admin");
             c.settle();
             return docs.open(c);
         }},
        {"apidocs-filemaker",
         {1100, 680},
         [](ScreenContext& c) -> QWidget* {
             APIDocsScreen docs(c);
             c.settings.set("apiDocsExampleMode", "filemaker");
             c.settle();
             docs.model->setSelection(apidocs::Endpoint::ping);
             return docs.open(c);
         }},
        {"apidocs-process",
         {900, 1800},
         [](ScreenContext& c) -> QWidget* {
             APIDocsScreen docs(c);
             c.settle();
             docs.model->setSelection(apidocs::Endpoint::process);
             // Without the assistant column the card's controls fit under its example.
             docs.model->setAssistantShown(false);
             c.settle();
             return docs.open(c);
         }},
        {"apidocs-draft-reply",
         {900, 1900},
         [](ScreenContext& c) -> QWidget* {
             APIDocsScreen docs(c);
             c.settle();
             docs.model->setSelection(apidocs::Endpoint::draftReply);
             docs.model->setAssistantShown(false);
             docs.model->setDraft("messageDraft", "Hello, where is my order 4711? It was due on Monday.");
             docs.model->setDraft("draftHistoryDraft",
                                  "[{\"role\": \"agent\", \"text\": \"Your order ships this week.\"}]");
             docs.model->setDraft("draftContextDraft", "{\"order\": 4711, \"status\": \"shipped\"}");
             docs.model->setDraft("draftInstructionsDraft", "Friendly, at most three sentences.");
             docs.model->setDraft("draftSuggestions", "3");
             c.settle();
             return docs.open(c);
         }},
        {"apidocs-prompt-video",
         {900, 2000},
         [](ScreenContext& c) -> QWidget* {
             APIDocsScreen docs(c);
             c.settle();
             docs.model->setSelection(apidocs::Endpoint::prompt);
             docs.model->setAssistantShown(false);
             auto& state = docs.model->mutableState();
             state.promptImageData = std::string("not really a movie");
             state.promptImageName = "Delivery damage.mov";
             state.promptImageMime = "video/quicktime";
             docs.model->setDraft("promptFramesDraft", "16");
             docs.model->setDraft("promptFPSDraft", "0,5");
             docs.model->setDraft("promptDraft", "Describe the damage to the parcel.");
             c.settle();
             return docs.open(c);
         }},
        {"apidocs-openai",
         {900, 1900},
         [](ScreenContext& c) -> QWidget* {
             APIDocsScreen docs(c);
             c.settle();
             docs.model->setSelection(apidocs::Endpoint::openAI);
             docs.model->setAssistantShown(false);
             docs.model->setDraft("questionDraft", "When is the rent due?");
             c.settle();
             return docs.open(c);
         }},
        {"apidocs-recipes",
         {900, 1400},
         [](ScreenContext& c) -> QWidget* {
             APIDocsScreen docs(c);
             c.settle();
             docs.model->setSelection(apidocs::Endpoint::recipes);
             docs.model->setAssistantShown(false);
             c.settle();
             return docs.open(c);
         }},
        {"apidocs-web",
         {900, 900},
         [](ScreenContext& c) -> QWidget* {
             APIDocsScreen docs(c);
             c.settings.set(SettingsKeys::apiServerWebEnabled, true);
             c.settings.set(
                 SettingsKeys::apiServerWebSharedProjects,
                 WebfreigabeStore::json({{"ABCDEF12-3456-4000-8000-000000000001", "service-desk", std::nullopt},
                                         {"ABCDEF12-3456-4000-8000-000000000002", "", std::nullopt}}));
             c.settle();
             docs.model->setSelection(apidocs::Endpoint::web);
             docs.model->setAssistantShown(false);
             c.settle();
             return docs.open(c);
         }},
        {"apidocs-openapi",
         {900, 800},
         [](ScreenContext& c) -> QWidget* {
             APIDocsScreen docs(c);
             c.settle();
             docs.model->setSelection(apidocs::Endpoint::openapi);
             docs.model->setAssistantShown(false);
             c.settle();
             return docs.open(c);
         }},
        {"apidocs-assistant-empty",
         {380, 680},
         [](ScreenContext& c) -> QWidget* { return apiDocsAssistantScreen(c, {}); }},
        {"apidocs-assistant-answer",
         {380, 680},
         [](ScreenContext& c) -> QWidget* {
             return apiDocsAssistantScreen(
                 c, {{"A0000000-0000-4000-8000-0000000000B1", true, "How do I get the text out of a photo?"},
                     {"A0000000-0000-4000-8000-0000000000B2", false,
                      "Use **Read Text (no AI)**: `POST /ocr` takes the image as Base64 and answers with the "
                      "recognised text, without a language model.\n\n```bash\ncurl -s -X POST "
                      "http://localhost:8787/ocr -H \"Authorization: Bearer <key>\" -H \"Content-Type: "
                      "application/json\" -d '{\"image\":\"<base64>\"}' | jq -r .text\n```\n\nThe page shows "
                      "a FileMaker version too.\n[[page:ocr]]"}});
         }},
        {"apidocs-markup", {720, 460}, [](ScreenContext& c) -> QWidget* { return apiDocsMarkupScreen(c); }},
        {"apidocs-admin-projects",
         {900, 1900},
         [](ScreenContext& c) -> QWidget* {
             APIDocsScreen docs(c);
             docs.adminPage(c, apidocs::Endpoint::adminProjects);
             docs.model->setDraft("newProjectName", "Docs Test");
             return docs.open(c);
         }},
        {"apidocs-admin-documents",
         {900, 2000},
         [](ScreenContext& c) -> QWidget* {
             APIDocsScreen docs(c);
             storeDocument(c, "Invoice 2026-01.pdf");
             docs.adminPage(c, apidocs::Endpoint::adminDocuments);
             for (int i = 0; i < 5000 && docs.model->state().docsInProject.empty(); ++i) {
                 MainExecutor::shared().drain();
                 std::this_thread::sleep_for(std::chrono::milliseconds(1));
             }
             return docs.open(c);
         }},
        {"apidocs-admin-delete",
         {},
         [](ScreenContext& c) -> QWidget* {
             APIDocsScreen docs(c);
             docs.adminPage(c, apidocs::Endpoint::adminProjects);
             auto* window = static_cast<apidocs::APIDocumentationFrame*>(docs.open(c));
             docs.model->trigger("admin-projects-delete");
             c.settle();
             return window->deletionBox() ? static_cast<QWidget*>(window->deletionBox()) : window;
         }},
        {"apidocs-admin-chats",
         {900, 1500},
         [](ScreenContext& c) -> QWidget* {
             APIDocsScreen docs(c);
             docs.adminPage(c, apidocs::Endpoint::adminChats);
             return docs.open(c);
         }},
        {"chat-area-sidebar",
         {940, 620},
         [](ScreenContext& c) -> QWidget* {
             return chatArea(c, library, std::nullopt, ChatAreaSelection::chat("S0000000-0000-4000-8000-000000000001"));
         }},
        // The law firm's sample stores, whose names are long, in the sidebar of the default window.
        {"chat-area-sidebar-law-stores-default-size",
         {940, 620},
         [](ScreenContext& c) -> QWidget* {
             return chatArea(
                 c,
                 [](ScreenContext& c, ChatAreaWorld& w) {
                     library(c, w);
                     for (const char* name :
                          {"Kanzlei-Grundlagen", "2026-118 Thalmann ./. Brandl Bau", "2026-119 Lanzinger Holding"})
                         c.store.createProject(KnowledgeBaseStore::makeUUID(), kelvane::testing::storeName(name));
                 },
                 std::nullopt, ChatAreaSelection::chat("S0000000-0000-4000-8000-000000000001"));
         }},
        {"chat-area-scoped",
         {940, 620},
         [](ScreenContext& c) -> QWidget* {
             return chatArea(c, library, screenStore, ChatAreaSelection::knowledgeBase(screenStore));
         }},
        {"chat-area-empty-library",
         {940, 620},
         [](ScreenContext& c) -> QWidget* {
             return chatArea(
                 c, [](ScreenContext& c, ChatAreaWorld&) { c.store.deleteProject(screenStore); }, std::nullopt,
                 ChatAreaSelection::overview());
         }},
        {"chat-area-locked-vault",
         {940, 620},
         [](ScreenContext& c) -> QWidget* {
             return chatArea(c, library, std::nullopt, ChatAreaSelection::knowledgeBase(vaultStore));
         }},
        {"chat-area-nothing-selected",
         {940, 620},
         [](ScreenContext& c) -> QWidget* { return chatArea(c, library, std::nullopt, std::nullopt); }},

        {"chat-empty", {760, 560}, [](ScreenContext& c) -> QWidget* { return chatScreen(c, false); }},
        {"chat-streaming",
         {760, 560},
         [](ScreenContext& c) -> QWidget* {
             auto* view = chatScreen(c, true);
             view->model()->setContextEstimate(screenEstimate({"M1", "M2"}));
             view->model()->setDraft("What did we pay for heating in 2025?");
             view->model()->sendDraft();
             // The answer streams on the chat store's worker; wait for its first sentence.
             while (!view->model()->streamingDisplay()) {
                 MainExecutor::shared().drain();
                 std::this_thread::yield();
             }
             QApplication::processEvents();
             return view;
         }},
        {"chat-context-bar-popup",
         {},
         [](ScreenContext& c) -> QWidget* {
             auto* host = new QWidget;
             c.owned.emplace_back(host);
             auto* v = new QVBoxLayout(host);
             v->setContentsMargins(16, 10, 16, 10);
             auto* bar = new ContextBarView(host);
             bar->setEstimate(screenEstimate({"M1", "M2"}));
             bar->setFixedWidth(360);
             v->addWidget(bar);
             v->addWidget(ContextBarView::makeDetails(screenEstimate({"M1", "M2"}), host));
             return host;
         }},
        {"chat-command-bar",
         {760, 560},
         [](ScreenContext& c) -> QWidget* {
             auto* view = chatScreen(c, true);
             view->model()->setDraft("/");
             QApplication::processEvents();
             return view;
         }},
        {"chat-staged-photo",
         {760, 560},
         [](ScreenContext& c) -> QWidget* {
             c.settings.set(SettingsKeys::provider, "appleIntelligence");
             auto* view = chatScreen(c, false);
             QImage photo(120, 90, QImage::Format_RGB32);
             photo.fill(QColor(214, 196, 160));
             QByteArray png;
             QBuffer buffer(&png);
             buffer.open(QIODevice::WriteOnly);
             photo.save(&buffer, "PNG");
             view->model()->apply(ChatViewModel::StagedImage{Data(png.begin(), png.end())});
             QApplication::processEvents();
             return view;
         }},
        {"chat-answer", {900, 760}, [](ScreenContext& c) -> QWidget* { return chatAnswerScreen(c); }},
        {"chat-answer-default-size", {940, 620}, [](ScreenContext& c) -> QWidget* { return chatAnswerScreen(c); }},
        {"chat-answer-maximised", storePageMaximised, [](ScreenContext& c) -> QWidget* { return chatAnswerScreen(c); }},
        {"chat-long-question-default-size",
         {940, 620},
         [](ScreenContext& c) -> QWidget* { return chatLongQuestionScreen(c); }},
        {"chat-long-question-maximised", storePageMaximised,
         [](ScreenContext& c) -> QWidget* { return chatLongQuestionScreen(c); }},
        {"chat-source-mail-default-size", {940, 620}, [](ScreenContext& c) -> QWidget* { return chatMailScreen(c); }},
        {"chat-source-mail-maximised", storePageMaximised,
         [](ScreenContext& c) -> QWidget* { return chatMailScreen(c); }},
        {"chat-extract-default-size", storePageDefault,
         [](ScreenContext& c) -> QWidget* { return chatExtractScreen(c); }},
        {"chat-extract-maximised", storePageMaximised,
         [](ScreenContext& c) -> QWidget* { return chatExtractScreen(c); }},
        {"chat-source-pdf",
         {},
         [](ScreenContext& c) -> QWidget* {
             const auto file = c.home.path() / "screens" / "Heating statement 2025.pdf";
             std::filesystem::create_directories(file.parent_path());
             {
                 QPdfWriter writer(QString::fromStdString(file.string()));
                 QPainter painter(&writer);
                 QFont font = painter.font();
                 font.setPointSize(18);
                 painter.setFont(font);
                 for (int i = 1; i <= 3; ++i) {
                     if (i > 1) writer.newPage();
                     painter.drawText(400, 600, QStringLiteral("Heating statement 2025 – page %1").arg(i));
                 }
             }
             auto* sheet = new SourcePDFSheet(file, "Heating statement 2025.pdf", 2, "D1");
             c.owned.emplace_back(sheet);
             return sheet;
         }},
        {"chat-source-qa",
         {},
         [](ScreenContext& c) -> QWidget* {
             const std::string doc = "D0000000-0000-4000-8000-000000000003";
             c.store.addDocument(doc, screenStore, kelvane::testing::storedName("When are payments due?"),
                                 KBSourceType::qa, 10, "screens", std::nullopt, std::nullopt, c.now);
             c.store.insertChunks(doc, screenStore,
                                  {{0,
                                    std::nullopt,
                                    "Q: When are payments due?\nA: On the third working day of each month.\nLate "
                                    "payments cost a fee of 5 euros.",
                                    {1.0f}}},
                                  {});
             auto* sheet =
                 new SourceQASheet(SourceQAView::reader(c.store), doc, "When are payments due?", ThreadPool::shared());
             c.owned.emplace_back(sheet);
             sheet->show();
             while (!sheet->content()->answer()) {
                 MainExecutor::shared().drain();
                 std::this_thread::yield();
             }
             return sheet;
         }},
        {"chat-context-inspector",
         {},
         [](ScreenContext& c) -> QWidget* {
             auto* sheet = new ContextInspectorSheet(
                 {{"Heating statement 2025.pdf", 2, "Heating 1,240.00 EUR\nHot water 310.00 EUR\nTotal 1,550.00 EUR",
                   0.8127f},
                  {"Rental contract.pdf", 4,
                   "The tenant pays monthly advance payments for heating and hot water, settled once a year.", 0.6412f},
                  {"Notes.txt", std::nullopt, "Ask about the meter reading in January.", 0.4031f}});
             c.owned.emplace_back(sheet);
             return sheet;
         }},
        {"chat-photo-large",
         {},
         [](ScreenContext& c) -> QWidget* {
             auto* sheet = new BildGross(screenPhoto(640, 440), QSizeF(1440, 900));
             c.owned.emplace_back(sheet);
             return sheet;
         }},
        {"help-popup",
         {},
         [](ScreenContext& c) -> QWidget* {
             auto& host = c.owned.emplace_back(std::make_unique<QWidget>());
             host->resize(400, 300);
             auto* button = new HilfeKnopf(
                 QObject::tr("Tags describe a document in a word or two. The model suggests up to three when a "
                             "document is read; you can add, rename or remove them at any time."),
                 std::nullopt, host.get());
             button->move(190, 260);
             host->show();
             button->click();
             return button->popup();
         }},
        {"sidebar-header-rows",
         {},
         [](ScreenContext& c) -> QWidget* {
             VaultSession::Environment v;
             v.store = &c.store;
             v.chat = c.chat.get();
             v.settings = &c.settings;
             v.debugLog = &c.debugLog;
             v.refresh = [] {};
             v.resume = [] {};
             v.removeDecryptedCopies = [](const std::string&) {};
             auto vault = std::make_shared<VaultSession>(v);
             c.kept.push_back(vault);
             vault->unlock(vaultStore, SymmetricKey(VaultCrypto::randomBytes(32)));
             c.settings.set("apiServerWebSharedProjects",
                            WebfreigabeStore::json({Webfreigabe{screenStore, "household", std::nullopt}}));
             c.settings.set("apiServerWebEnabled", true);
             c.settings.set("apiServerEnabled", true);
             auto& host = c.owned.emplace_back(std::make_unique<QWidget>());
             auto* column = new QVBoxLayout(host.get());
             column->setContentsMargins(6, 6, 6, 6);
             auto add = [&](const std::string& id, const std::string& name, bool isVault, bool selected,
                            std::vector<std::string> parents) {
                 KBProject project;
                 project.id = id;
                 project.name = name;
                 project.isVault = isVault;
                 auto* model = new ProjectHeaderRowModel(project, selected, std::move(parents), *vault, c.settings);
                 column->addWidget(new ProjectHeaderRow(
                     model, [] {}, nullptr, host.get()));
             };
             add(vaultStore, "Medical records", true, true, {});
             add(screenStore, "Household", false, false, {});
             add(closedStore, "Tax return 2025", false, false, {"Household", "Medical records"});
             host->resize(260, host->sizeHint().height());
             return host.get();
         }},
        {"sidebar-hover-row",
         {},
         [](ScreenContext& c) -> QWidget* {
             auto* row = new HoverActionRow(
                 QStringLiteral("sidebar-chat-screens"), new QLabel(QStringLiteral("Questions about the lease")), [] {},
                 [] {});
             c.owned.emplace_back(row);
             row->resize(260, 26);
             row->show();
             QEnterEvent enter(QPointF(1, 1), QPointF(1, 1), QPointF(1, 1));
             QApplication::sendEvent(row, &enter);
             return row;
         }},
        {"name-editor-sheet",
         {},
         [](ScreenContext& c) -> QWidget* {
             return c.owned
                 .emplace_back(std::make_unique<NameEditorSheet>(
                     QObject::tr("Rename Chat"), QStringLiteral("Questions about the lease"), [](const QString&) {}))
                 .get();
         }},
        {"projects-intro-sheet",
         {},
         [](ScreenContext& c) -> QWidget* {
             platform::BuiltInPlugins::setFolderForTesting(std::nullopt);
             auto* sheet = c.owned.emplace_back(std::make_unique<ProjectsIntroSheet>()).get();
             platform::BuiltInPlugins::reset();
             return sheet;
         }},
        {"vault-unlock-sheet",
         {},
         [](ScreenContext& c) -> QWidget* {
             auto world = makeWorld(c, library);
             return c.owned
                 .emplace_back(std::make_unique<VaultUnlockSheet>(
                     *c.store.project(vaultStore),
                     VaultUnlockModel::Environment{&c.store, world->vault.get(), [&c] { return c.now; }}))
                 .get();
         }},
        {"vault-unlock-sheet-locked-out",
         {},
         [](ScreenContext& c) -> QWidget* {
             makeWorld(c, library);
             VaultSession::Environment v;
             v.store = &c.store;
             v.chat = c.chat.get();
             v.settings = &c.settings;
             v.debugLog = &c.debugLog;
             v.refresh = [] {};
             v.resume = [] {};
             v.removeDecryptedCopies = [](const std::string&) {};
             v.now = [&c] { return c.now; };
             auto vault = std::make_shared<VaultSession>(v);
             c.kept.push_back(vault);
             for (int i = 0; i < VaultSession::failureLimit; ++i) vault->registerFailure(vaultStore);
             return c.owned
                 .emplace_back(std::make_unique<VaultUnlockSheet>(
                     *c.store.project(vaultStore),
                     VaultUnlockModel::Environment{&c.store, vault.get(), [&c] { return c.now; }}))
                 .get();
         }},
        {"vault-setup-sheet-weak",
         {},
         [](ScreenContext& c) -> QWidget* {
             auto world = makeWorld(c, [](ScreenContext&, ChatAreaWorld&) {});
             auto* sheet = new VaultSetupSheet(*c.store.project(screenStore),
                                               {world->manager.get(), world->vault.get(), nullptr});
             c.owned.emplace_back(sheet);
             for (const char* name : {"vault-setup-password", "vault-setup-password-repeat"}) {
                 auto* field = sheet->findChild<QLineEdit*>(QString::fromLatin1(name));
                 field->setText(QStringLiteral("abcdefgh"));
                 Q_EMIT field->textEdited(field->text());
             }
             return sheet;
         }},
        {"vault-setup-sheet-recovery",
         {},
         [](ScreenContext& c) -> QWidget* {
             auto world = makeWorld(c, [](ScreenContext&, ChatAreaWorld&) {});
             auto* sheet = new VaultSetupSheet(*c.store.project(screenStore),
                                               {world->manager.get(), world->vault.get(), nullptr});
             c.owned.emplace_back(sheet);
             for (const char* name : {"vault-setup-password", "vault-setup-password-repeat"}) {
                 auto* field = sheet->findChild<QLineEdit*>(QString::fromLatin1(name));
                 field->setText(QStringLiteral("Correct-Horse-7-Battery"));
                 Q_EMIT field->textEdited(field->text());
             }
             sheet->model().start();
             while (sheet->model().isWorking()) {
                 MainExecutor::shared().drain();
                 std::this_thread::yield();
             }
             world->settle();
             sheet->findChild<QCheckBox*>(QStringLiteral("vault-setup-confirmed"))->setChecked(true);
             return sheet;
         }},
        {"store-editor-new",
         {},
         [](ScreenContext& c) -> QWidget* {
             return c.owned.emplace_back(std::make_unique<ProjectEditorSheet>(std::nullopt, nullptr)).get();
         }},
        {"store-editor-edit",
         {},
         [](ScreenContext& c) -> QWidget* {
             KBProject project;
             project.id = screenStore;
             project.name = "Household";
             project.icon = "house.fill";
             project.colorHex = "#EA580C";
             return c.owned.emplace_back(std::make_unique<ProjectEditorSheet>(project, nullptr)).get();
         }},
        {"smart-folder-editor-new",
         {},
         [](ScreenContext& c) -> QWidget* {
             static Published<std::vector<KBTag>> tags;
             tags.set({KBTag{"t1", "Tax", {}}, KBTag{"t2", "2026", {}}});
             auto& owned = c.owned.emplace_back(std::make_unique<SmartFolderEditSheet>(
                 KBSmartSearch{"new", screenStore, "", "", {}, std::nullopt}, true, nullptr, tags));
             auto& model = static_cast<SmartFolderEditSheet*>(owned.get())->model();
             model.setName(QStringLiteral("Tax 2026"));
             model.clickSwatch("#16A34A");
             const auto first = model.state().conditions()[0].id;
             model.setValue(first, QStringLiteral("tax return"));
             model.insertConditionAfter(first);
             const auto second = model.state().conditions()[1].id;
             model.setKind(second, smartfolder::RowKind::tag);
             model.setValue(second, QStringLiteral("2026"));
             model.insertConditionAfter(second);
             const auto third = model.state().conditions()[2].id;
             model.setValue(third, QStringLiteral("draft"));
             model.setNegated(third, true);
             model.setKind(third, smartfolder::RowKind::text);  // redraws the rows with their values
             auto* sheet = static_cast<SmartFolderEditSheet*>(owned.get());
             sheet->findChild<QLineEdit*>(QStringLiteral("smart-folder-name"))->setText(QStringLiteral("Tax 2026"));
             return sheet;
         }},
        {"smart-folder-editor-text",
         {},
         [](ScreenContext& c) -> QWidget* {
             static Published<std::vector<KBTag>> tags;
             return c.owned
                 .emplace_back(
                     std::make_unique<SmartFolderEditSheet>(KBSmartSearch{"S1",
                                                                          screenStore,
                                                                          "Receipts",
                                                                          "(invoice OR receipt) AND tag:2026 NOT draft",
                                                                          {},
                                                                          std::string("#2563EB")},
                                                            false, nullptr, tags))
                 .get();
         }},
        {"store-icons",
         {},
         [](ScreenContext& c) -> QWidget* {
             auto& strip = c.owned.emplace_back(std::make_unique<QWidget>());
             auto* row = new QHBoxLayout(strip.get());
             row->setContentsMargins(8, 8, 8, 8);
             row->setSpacing(8);
             QImage picture(64, 64, QImage::Format_RGB32);
             picture.fill(QColor(37, 99, 235));
             QByteArray bytes;
             QBuffer buffer(&bytes);
             buffer.open(QIODevice::WriteOnly);
             picture.save(&buffer, "PNG");
             struct Icon {
                 std::optional<std::string> icon, color;
                 std::optional<Data> image;
             };
             const Icon icons[] = {{std::nullopt, std::nullopt, std::nullopt},
                                   {"car.fill", "#0D9488", std::nullopt},
                                   {"house.fill", "#EA580C", std::nullopt},
                                   {"heart.fill", "#EC4899", std::nullopt},
                                   {"leaf.fill", "not a colour", std::nullopt},
                                   {"car.fill", "#DC2626", Data(bytes.begin(), bytes.end())}};
             for (double size : {16.0, 32.0}) {
                 for (const auto& icon : icons) {
                     KBProject project;
                     project.icon = icon.icon;
                     project.colorHex = icon.color;
                     project.customIconData = icon.image;
                     row->addWidget(new ProjectIconView(project, size, strip.get()));
                 }
             }
             strip->adjustSize();
             return strip.get();
         }},
        {"chunk-inspector-placeholder",
         {400, 300},
         [](ScreenContext& c) -> QWidget* { return c.scenes.open("chunk-inspector"); }},
        {"chunk-inspector-sections", {820, 700}, inspectorSections},
        {"chunk-inspector-image-block", {820, 700}, inspectorImageBlock},
        {"chunk-inspector-markdown", {820, 700}, inspectorMarkdown},
        {"chunk-inspector-empty", {820, 700}, inspectorEmpty},
        {"document-versions", {}, versionsSheet},
        {"version-conflict", {}, conflictSheet},
        {"answer-trace-placeholder",
         {400, 300},
         [](ScreenContext& c) -> QWidget* { return c.scenes.open("answer-trace"); }},
        {"answer-trace-request",
         {1240, 720},
         [](ScreenContext& c) { return traceWindow(c, true, [](AnswerTraceView& v) { v.model().setTab(0); }); }},
        {"answer-trace-documents", {1240, 720}, [](ScreenContext& c) { return traceWindow(c, true); }},
        {"answer-trace-documents-no-explanations",
         {1240, 720},
         [](ScreenContext& c) {
             return traceWindow(c, true, [](AnswerTraceView& v) { v.model().setShowExplanations(false); });
         }},
        {"answer-trace-prompt",
         {1240, 720},
         [](ScreenContext& c) {
             return traceWindow(c, true, [](AnswerTraceView& v) {
                 v.model().setTab(2);
                 if (auto* toggle = v.findChild<QToolButton*>("trace-part-1-toggle")) toggle->click();
             });
         }},
        {"answer-trace-model",
         {1240, 720},
         [](ScreenContext& c) { return traceWindow(c, true, [](AnswerTraceView& v) { v.model().setTab(3); }); }},
        {"answer-trace-result",
         {1240, 720},
         [](ScreenContext& c) { return traceWindow(c, true, [](AnswerTraceView& v) { v.model().setTab(4); }); }},
        {"answer-trace-hints",
         {1240, 720},
         [](ScreenContext& c) { return traceWindow(c, true, [](AnswerTraceView& v) { v.model().setTab(5); }); }},
        {"answer-trace-failed", {1240, 720}, [](ScreenContext& c) { return traceWindow(c, false); }},
        {"answer-trace-rerun-sheet", {520, 600}, [](ScreenContext& c) { return rerunSheet(c, false); }},
        {"answer-trace-rerun-sheet-error", {520, 620}, [](ScreenContext& c) { return rerunSheet(c, true); }},
        {"answer-trace-compare", {1240, 820}, [](ScreenContext& c) { return traceComparison(c); }},
        {"answer-trace-drawer-step3",
         {1240, 720},
         [](ScreenContext& c) {
             QWidget* window = traceWindow(c, true);
             window->resize(1240, 720);
             window->show();
             QApplication::processEvents();
             static_cast<AnswerTraceView*>(window)->drawer()->show(2);
             // The highlight fades in and the pinned card scrolls up.
             runFor(std::chrono::milliseconds(450));
             return window;
         }},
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
        processingScreen("processing-empty", {}, false, false),
        processingScreen("processing-running", {1, 4, 1, false, 0, true}, true, false),
        processingScreen("processing-stopped", {0, 5, 2, true, 3, false}, true, false),
        processingScreen("processing-log-open", {0, 2, 2, false, 0, false}, true, true),
        {"markdown-preview",
         {520, 520},
         [](ScreenContext& c) -> QWidget* {
             return c.owned.emplace_back(std::make_unique<MarkdownPreviewView>(screenMarkdown)).get();
         }},
        {"audio-player-bar",
         {520, 66},
         [](ScreenContext& c) -> QWidget* {
             auto* bar = new AudioPlayerBar(std::make_unique<StillPlayback>());
             bar->model().observe();  // the first observer call, without waiting for it
             return c.owned.emplace_back(bar).get();
         }},
        {"audio-player-bar-without-sound",
         {520, 90},
         [](ScreenContext& c) -> QWidget* {
             auto* bar = new AudioPlayerBar(std::make_unique<StillPlayback>(false));
             bar->model().observe();
             return c.owned.emplace_back(bar).get();
         }},
        // A test picture written by ffmpeg, its first frame read before play.
        {"video-player",
         {560, VideoPlayerContainer::fixedHeight},
         [](ScreenContext& c) -> QWidget* {
             const auto clip = c.home.path() / "clip.mp4";
             const std::string make =
                 "ffmpeg -hide_banner -loglevel error -nostdin -y -f lavfi -i "
                 "testsrc=size=320x240:rate=10:duration=75 -pix_fmt yuv420p '" +
                 clip.string() + "'";
             if (std::system(make.c_str()) != 0) return nullptr;
             auto* video = new VideoPlayerContainer(QString::fromStdString(clip.string()));
             video->resize(560, VideoPlayerContainer::fixedHeight);
             video->show();
             for (int round = 0; round < 100 && video->surface()->picture().isNull(); ++round)
                 runFor(std::chrono::milliseconds(50));
             runFor(std::chrono::milliseconds(300));  // the length, from the player's first look
             return c.owned.emplace_back(video).get();
         }},
        {"log-view",
         {560, 200},
         [](ScreenContext& c) -> QWidget* {
             auto* view = new LogTextView([&c](const LogEntry& e) { return c.log.formatted(e); });
             const Date at = c.now;
             view->updateEntries({LogEntry(at, LogLevel::info, "Shortcut: analyzing scan.pdf \u2026"),
                                  LogEntry(at, LogLevel::success, "Shortcut answered a question."),
                                  LogEntry(at, LogLevel::warning, "The model took 42 s to answer."),
                                  LogEntry(at, LogLevel::error, "Document store error: This vault is locked.")});
             return c.owned.emplace_back(view).get();
         }},
        {"popup-field",
         {320, 96},
         [](ScreenContext& c) -> QWidget* {
             auto* host = new QWidget;
             auto* column = new QVBoxLayout(host);
             const std::vector<std::string> choices{"Dear Ms Lind,", "Dear Sir or Madam,", "", "Hello,"};
             column->addWidget(new Auswahlfeld(choices, "", "Salutation", {}, host));
             column->addWidget(new Auswahlfeld(choices, "Good morning,", "Salutation", {}, host));
             return c.owned.emplace_back(host).get();
         }},
        {"flow-drawer-highlighted",
         {ChatFlowDrawer::drawerWidth, 760},
         [](ScreenContext& c) -> QWidget* {
             auto* drawer = new ChatFlowDrawer(c.settingsWindow, {});
             c.owned.emplace_back(drawer);
             drawer->resize(ChatFlowDrawer::drawerWidth, 760);
             drawer->show();
             QApplication::processEvents();
             c.settingsWindow.jump(SettingsHighlight::step4);
             runFor(std::chrono::milliseconds(500));
             return drawer;
         }},
        {"settings-language-model",
         {SettingsWindow::firstWidthWithDrawer, 900},
         [](ScreenContext& c) -> QWidget* { return settingsWindowScreen(c, SettingsTab::languageModel, true); }},
        {"settings-language-model-on-device",
         {SettingsWindow::firstWidth, 900},
         [](ScreenContext& c) -> QWidget* {
             c.settings.set(SettingsKeys::provider, "appleIntelligence");
             return settingsWindowScreen(c, SettingsTab::languageModel, false);
         }},
        {"settings-language-model-server",
         {SettingsWindow::firstWidth, 1100},
         [](ScreenContext& c) -> QWidget* {
             c.settings.set(SettingsKeys::provider, "openrouter");
             c.settings.set(SettingsKeys::openrouterProviderOnly, "cerebras, groq");
             c.settings.set(SettingsKeys::openrouterExtraParams, "{\"temperature\": 0.2, \"top_p\": 0.9}");
             auto* window = settingsWindowScreen(c, SettingsTab::languageModel, false);
             window->view().update(
                 [](SettingsViewState::Transient& t) { t.testResult = "\u2705 Connection successful. Response: OK"; });
             return window;
         }},
        {"settings-http-interface",
         {SettingsWindow::firstWidth, SettingsWindow::largestHeight},
         [](ScreenContext& c) -> QWidget* { return settingsPageScreen(c, SettingsTab::api); }},
        {"settings-http-interface-question-page",
         {SettingsWindow::firstWidth, SettingsWindow::largestHeight},
         [](ScreenContext& c) -> QWidget* {
             c.settings.set(SettingsKeys::apiServerEnabled, true);
             c.settings.set(SettingsKeys::apiServerWebEnabled, true);
             c.settings.set(SettingsKeys::apiServerAllowNetworkAccess, true);
             c.settings.set(SettingsKeys::preventSleep, true);
             return settingsPageScreen(c, SettingsTab::api);
         }},
        {"settings-http-interface-replace-key",
         {},
         [](ScreenContext& c) -> QWidget* {
             if (!c.settings.setSecret(SettingsKeys::apiServerKey,
                                       "kelvane-0123456789abcdef0123456789abcdef0123456789abcdef"))
                 throw std::runtime_error(std::string(SettingsStore::secretNotKeptSentence));
             auto* window = settingsPageScreen(c, SettingsTab::api);
             window->show();
             QApplication::processEvents();
             auto* page = window->findChild<HTTPInterfacePage*>();
             page->model().generateAPIKey();
             QApplication::processEvents();
             return window->findChild<QMessageBox*>("replace-api-key-question");
         }},
        {"settings-embedding-model-stale",
         {SettingsWindow::firstWidth, 900},
         [](ScreenContext& c) -> QWidget* {
             return settingsPageScreen(c, SettingsTab::embeddingModel, [](ScreenContext& c, ChatAreaWorld&) {
                 const std::string id = KnowledgeBaseStore::makeUUID();
                 c.store.addDocument(id, screenStore, kelvane::testing::storedName("lease.pdf"), KBSourceType::document,
                                     10, "older-model", std::nullopt, std::nullopt, c.now);
                 c.store.insertChunks(id, screenStore, {{0, std::nullopt, "The lease runs until 2027.", {1, 0, 0}}},
                                      {});
                 c.store.setIndexedEmbeddingModel("older-model");
             });
         }},
        {"settings-search",
         {SettingsWindow::firstWidth, 1000},
         [](ScreenContext& c) -> QWidget* {
             c.settings.set(SettingsKeys::kbTopK, 8);
             return settingsPageScreen(c, SettingsTab::search);
         }},
        {"settings-embedding-model",
         {SettingsWindow::firstWidth, 900},
         [](ScreenContext& c) -> QWidget* { return settingsPageScreen(c, SettingsTab::embeddingModel); }},
        {"settings-chat-display",
         {SettingsWindow::firstWidth, SettingsWindow::firstHeight},
         [](ScreenContext& c) -> QWidget* {
             c.settings.set(SettingsKeys::chatShowContextMarks, false);
             return settingsPageScreen(c, SettingsTab::chat);
         }},
        {"settings-filing",
         {SettingsWindow::firstWidth, 1000},
         [](ScreenContext& c) -> QWidget* {
             c.settings.set(SettingsKeys::watchFolderBookmark, "/home/anna/Scans/Inbox");
             c.settings.set(SettingsKeys::sidecarFormat, "json");
             c.settings.set(SettingsKeys::menuBarIconEnabled, true);
             return settingsPageScreen(c, SettingsTab::filing);
         }},
        {"settings-advanced",
         {SettingsWindow::firstWidth, SettingsWindow::firstHeight},
         [](ScreenContext& c) -> QWidget* {
             c.settings.set(SettingsKeys::debugLogEnabled, true);
             return settingsPageScreen(c, SettingsTab::advanced);
         }},
        {"settings-prompt",
         {SettingsWindow::firstWidth, SettingsWindow::firstHeight},
         [](ScreenContext& c) -> QWidget* { return settingsPageScreen(c, SettingsTab::prompt); }},
        {"settings-document-types",
         {1100, 700},
         [](ScreenContext& c) -> QWidget* {
             storeScreenDocumentTypes(c);
             auto* window = settingsPageScreen(c, SettingsTab::documentTypes);
             window->findChild<DocumentTypesPage*>()->model().hervorheben("invoice");
             QApplication::processEvents();
             return window;
         }},
        {"settings-document-types-default-size",
         {SettingsWindow::firstWidth, SettingsWindow::firstHeight},
         [](ScreenContext& c) -> QWidget* {
             storeScreenDocumentTypes(c);
             return settingsPageScreen(c, SettingsTab::documentTypes);
         }},
        {"settings-document-types-reread",
         {},
         [](ScreenContext& c) -> QWidget* {
             storeScreenDocumentTypes(c);
             auto* window = settingsPageScreen(c, SettingsTab::documentTypes);
             window->show();
             QApplication::processEvents();
             auto* page = window->findChild<DocumentTypesPage*>();
             TagRule changed = page->model().tagRules().front();
             changed.extractionPrompt = "Extract: invoice number, date, total, VAT.\n\n{{DOKUMENTTEXT}}";
             page->model().typGespeichert(changed, false);
             MainExecutor::shared().drain();
             QApplication::processEvents();
             return page->question();
         }},
        {"settings-quick-commands",
         {SettingsWindow::firstWidth, 900},
         [](ScreenContext& c) -> QWidget* {
             c.store.saveCustomCommand(
                 {"G1", std::nullopt, "summary", "Summarize the relevant documents in five bullet points.", c.now});
             return settingsPageScreen(c, SettingsTab::commands);
         }},
        {"settings-field-sets",
         {SettingsWindow::firstWidth, SettingsWindow::firstHeight},
         [](ScreenContext& c) -> QWidget* {
             return settingsPageScreen(c, SettingsTab::fieldSets, [](ScreenContext& c, ChatAreaWorld&) {
                 FeldsatzStore::setzeZuordnung(std::string(Feldsatz::belegeId), screenStore, c.settings);
             });
         }},
        {"settings-knowledge-stores",
         {SettingsWindow::firstWidth, SettingsWindow::firstHeight},
         [](ScreenContext& c) -> QWidget* {
             return settingsPageScreen(c, SettingsTab::stores, [](ScreenContext& c, ChatAreaWorld&) {
                 c.store.createProject(
                     "B0000000-0000-4000-8000-000000000002",
                     kelvane::testing::storeName("Tax office correspondence and yearly returns since 2015"));
             });
         }},
        {"settings-model-sheet",
         {},
         [](ScreenContext& c) -> QWidget* {
             auto* sheet = new ModelPickerSheet({"gemma3:12b", "llama3", "llama3.1:8b", "mistral", "qwen2.5:7b"},
                                                "llama3", [](const std::string&) {});
             return c.owned.emplace_back(sheet).get();
         }},
        {"settings-updates",
         {SettingsWindow::firstWidth, SettingsWindow::firstHeight},
         [](ScreenContext& c) -> QWidget* {
             static ScreenPool pool;
             auto updater = std::make_shared<UpdaterService>(
                 UpdaterService::Configuration{"", "", "1.0", "100"},
                 UpdaterService::Services{c.settings, c.log, MainExecutor::shared(), pool, c.home.path() / "Updates"});
             c.kept.push_back(updater);
             return settingsWindowScreen(c, SettingsTab::updates, false, updater.get());
         }},
        {"quick-command-editor",
         {640, 960},
         [](ScreenContext& c) -> QWidget* {
             c.store.saveCustomCommand({"C1", screenStore, "summary",
                                        "Summarize the relevant documents in five bullet points. Name the source for "
                                        "each point.",
                                        c.now});
             c.store.saveCustomCommand({"C2", screenStore, "todo", "Create a to-do list from the open items.", c.now});
             auto model =
                 std::make_shared<CustomCommandsModel>(screenStore, true, c.store, NotificationCenter::shared(),
                                                       MainExecutor::shared(), MainExecutor::shared());
             c.kept.push_back(model);
             auto* editor = new CustomCommandsEditor(*model);
             c.owned.emplace_back(editor);
             c.settle();
             return editor;
         }},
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
        {"import-mode-new", {}, [](ScreenContext& c) { return importModeDialog(c, false); }},
        {"import-mode-merge", {}, [](ScreenContext& c) { return importModeDialog(c, true); }},
        {"import-secret-prompt",
         {},
         [](ScreenContext& c) -> QWidget* {
             return c.owned.emplace_back(makeSecretPrompt(ProjectArchive::secretRequest())).get();
         }},
        {"pivot-month-by-type",
         {1000, 420},
         [](ScreenContext& c) -> QWidget* {
             const auto b = belege();
             auto* ansicht = new BelegPivotAnsicht(b);
             ansicht->setContentsMargins(20, 20, 20, 20);
             ansicht->model().vorbelegen();
             ansicht->model().setSpaltenDims({dimension(b, "_type")});
             return c.owned.emplace_back(ansicht).get();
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
             return c.owned.emplace_back(ansicht).get();
         }},
        {"chart-lines-rotated",
         {1200, 560},
         [](ScreenContext& c) -> QWidget* {
             const auto b = belege(30);
             auto* ansicht = new BelegDiagrammAnsicht(b);
             ansicht->setContentsMargins(20, 20, 20, 20);
             ansicht->model().vorbelegen();
             ansicht->model().setXDim(dimension(b, "issuer.name"));
             ansicht->model().setArt(BelegChart::Art::linien);
             return c.owned.emplace_back(ansicht).get();
         }},
        {"value-picker-rare",
         {},
         [](ScreenContext& c) -> QWidget* {
             auto* ansicht = new BelegDiagrammAnsicht(belege());
             c.owned.emplace_back(ansicht);
             auto* button = ansicht->findChild<ChoiceButton*>("diagramm-y");
             button->model().toggleSelten();
             button->popover()->rebuild();
             return button->popover();
         }},
        {"evaluation-window-pivot",
         {},
         [](ScreenContext& c) -> QWidget* {
             AuswertungFenster::oeffnen(belege(), "Receipts 2026", AuswertungViewModel::Darstellung::pivot, c.settings);
             return c.owned.emplace_back(AuswertungFenster::fenster()).get();
         }},
        {"evaluation-window-chart",
         {},
         [](ScreenContext& c) -> QWidget* {
             AuswertungFenster::oeffnen(belege(), "Receipts 2026", AuswertungViewModel::Darstellung::diagramm,
                                        c.settings);
             return c.owned.emplace_back(AuswertungFenster::fenster()).get();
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
        {"dashboard-empty",
         {900, 640},
         [](ScreenContext& c) {
             return dashboard(c, [](ScreenContext& context) { context.store.deleteProject(screenStore); });
         }},
        {"dashboard-one-store-without-chunks",
         {900, 640},
         [](ScreenContext& c) { return dashboard(c, [](ScreenContext&) {}); }},
        {"dashboard-ten-stores-with-tags", {900, 1100}, [](ScreenContext& c) { return dashboard(c, tenStores); }},
        {"dashboard-sample-stores", {680, 560}, [](ScreenContext& c) { return dashboard(c, sampleStores); }},
        {"store-qa",
         {900, 600},
         [](ScreenContext& c) -> QWidget* {
             StoreFigures::registerSections();
             return storeWindow(c, threePairs, screenStore, KnowledgeBaseViewModel::Mode::projectTabs, SubTab::qa);
         }},
        {"store-statistics",
         {900, 600},
         [](ScreenContext& c) -> QWidget* {
             StoreFigures::registerSections();
             auto* window = static_cast<KnowledgeBaseView*>(storeWindow(
                 c, [](ScreenContext&) {}, screenStore, KnowledgeBaseViewModel::Mode::projectTabs, SubTab::statistics));
             KnowledgeBaseStore::ProjectDetailStats stats{148, 3, 12'345, 1'532'000, 9, 214};
             window->model().state().updateStatistics([&](auto& s) {
                 s.projectStats = stats;
                 s.storedCopiesBytes = 48'200'000;
             });
             return window;
         }},
        {"store-web-shared-protected",
         {900, 640},
         [](ScreenContext& c) -> QWidget* {
             WebSharingSection::registerSection();
             return storeWindow(
                 c,
                 [](ScreenContext& context) {
                     context.settings.set(SettingsKeys::apiServerEnabled, true);
                     context.settings.set("apiServerWebEnabled", true);
                     context.settings.set("apiServerWebSharedProjects",
                                          WebfreigabeStore::json({Webfreigabe{screenStore, "household",
                                                                              std::string("pbkdf2-sha256$1$00$00")}}));
                 },
                 screenStore, KnowledgeBaseViewModel::Mode::projectTabs, SubTab::web);
         }},
        {"store-web-vault-note",
         {900, 640},
         [](ScreenContext& c) -> QWidget* {
             WebSharingSection::registerSection();
             const std::string vault = "A0000000-0000-4000-8000-0000000000FF";
             return storeWindow(
                 c,
                 [vault](ScreenContext& context) {
                     context.store.createProject(vault, kelvane::testing::storeName("Private Papers"));
                     context.store.encryptProjectData(vault, VaultKeyBundle{}, SymmetricKey(Data(32, 0x5A)));
                 },
                 vault, KnowledgeBaseViewModel::Mode::projectTabs, SubTab::web);
         }},
        {"store-mail",
         {900, 900},
         [](ScreenContext& c) -> QWidget* {
             MailIntegrationSection::registerSection();
             return storeWindow(
                 c, [](ScreenContext&) {}, screenStore, KnowledgeBaseViewModel::Mode::projectTabs, SubTab::mail, true);
         }},
        {"requests-empty", {1440, 760}, [](ScreenContext& c) { return requestsTab(c, [](ScreenContext&) {}); }},
        // In the detail area of the default window, and maximised.
        {"requests-empty-default-size", storePageDefault,
         [](ScreenContext& c) { return requestsTab(c, [](ScreenContext&) {}); }},
        {"requests-default-size", storePageDefault, [](ScreenContext& c) { return requestsTab(c, someRequests); }},
        {"requests-maximised", storePageMaximised, [](ScreenContext& c) { return requestsTab(c, someRequests); }},
        {"requests-threads-and-running",
         {1440, 760},
         [](ScreenContext& c) {
             return requestsTab(c, someRequests,
                                [](APIRequestsView& v) -> QWidget* {
                                    v.table()->expandAll();
                                    return &v;
                                },
                                {"R-run"});
         }},
        {"requests-detail-image",
         {1440, 760},
         [](ScreenContext& c) {
             return requestsTab(c, someRequests,
                                [](APIRequestsView& v) -> QWidget* {
                                    v.model().setSelection({"R-img"});
                                    return &v;
                                },
                                {"R-run"});
         }},
        {"requests-clear-dialog",
         {},
         [](ScreenContext& c) {
             return requestsTab(c, someRequests, [](APIRequestsView& v) -> QWidget* {
                 v.findChild<QPushButton*>("api-requests-clear")->click();
                 QApplication::processEvents();
                 return v.clearDialog();
             });
         }},
        {"onboarding-welcome",
         {},
         [](ScreenContext& c) { return OnboardingScreen::show(c, OnboardingScreen::Model::notOnDisk, {.page = 0}); }},
        {"onboarding-model-downloading",
         {},
         [](ScreenContext& c) { return OnboardingScreen::show(c, OnboardingScreen::Model::downloading, {.page = 1}); }},
        {"onboarding-model-on-disk",
         {},
         [](ScreenContext& c) { return OnboardingScreen::show(c, OnboardingScreen::Model::onDisk, {.page = 1}); }},
        {"onboarding-model-more-options",
         {},
         [](ScreenContext& c) {
             return OnboardingScreen::show(c, OnboardingScreen::Model::notOnDisk, {.page = 1, .moreOptions = true});
         }},
        // Opened again over a provider that is set: its card chosen, "More options" unfolded.
        {"onboarding-model-stored-provider",
         {},
         [](ScreenContext& c) {
             c.settings.set(SettingsKeys::provider, "openai");
             return OnboardingScreen::show(c, OnboardingScreen::Model::onDisk, {.page = 1});
         }},
        {"onboarding-api-law",
         {},
         [](ScreenContext& c) {
             return OnboardingScreen::show(c, OnboardingScreen::Model::notOnDisk, {.page = 2, .apiAndLaw = true});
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
        {"store-tabs-qa",
         {940, 620},
         [](ScreenContext& c) -> QWidget* {
             return storeWindow(
                 c, [](ScreenContext&) {}, screenStore, KnowledgeBaseViewModel::Mode::projectTabs);
         }},
        // All eight tabs in the detail of the default 940 × 620 window, and maximised.
        {"store-tabs-default-size", storePageDefault,
         [](ScreenContext& c) -> QWidget* {
             return storeWindow(
                 c, [](ScreenContext&) {}, screenStore, KnowledgeBaseViewModel::Mode::projectTabs, SubTab::statistics,
                 true);
         }},
        {"store-tabs-maximised", storePageMaximised,
         [](ScreenContext& c) -> QWidget* {
             return storeWindow(
                 c, [](ScreenContext&) {}, screenStore, KnowledgeBaseViewModel::Mode::projectTabs, SubTab::statistics,
                 true);
         }},
        {"store-tabs-settings",
         {940, 760},
         [](ScreenContext& c) -> QWidget* {
             return storeWindow(
                 c, [](ScreenContext&) {}, screenStore, KnowledgeBaseViewModel::Mode::projectTabs, SubTab::settings);
         }},
        {"field-footer-reading",
         {940, 40},
         [](ScreenContext& c) { return footerUnderTheList(c, FooterScreen::reading); }},
        {"field-footer-reading-default-size",
         {storePageDefault.width() - static_cast<int>(InfoPanelLayout::defaultWidth), 53},
         [](ScreenContext& c) { return footerUnderTheList(c, FooterScreen::reading); }},
        // A reading that failed for some documents, its message beside the buttons under the
        // list of the default window and maximised, the info panel open.
        {"field-footer-failed-default-size",
         {storePageDefault.width() - static_cast<int>(InfoPanelLayout::defaultWidth), 53},
         [](ScreenContext& c) { return footerUnderTheList(c, FooterScreen::failed); }},
        {"field-footer-failed-maximised",
         {storePageMaximised.width() - static_cast<int>(InfoPanelLayout::defaultWidth), 53},
         [](ScreenContext& c) { return footerUnderTheList(c, FooterScreen::failed); }},
        {"field-footer-saved",
         {940, 40},
         [](ScreenContext& c) { return footerUnderTheList(c, FooterScreen::savedWithTotals); }},
        // A saved export's message with its two buttons under the list of the default window,
        // with and without the info panel: every button keeps its whole label.
        {"field-footer-saved-default-size",
         {storePageDefault.width(), 80},
         [](ScreenContext& c) { return footerUnderTheList(c, FooterScreen::savedWithTotals); }},
        {"field-footer-saved-beside-the-panel",
         {storePageDefault.width() - static_cast<int>(InfoPanelLayout::defaultWidth), 80},
         [](ScreenContext& c) { return footerUnderTheList(c, FooterScreen::savedWithTotals); }},
        {"field-footer-currencies-default-size",
         {storePageDefault.width(), 96},
         [](ScreenContext& c) { return footerUnderTheList(c, FooterScreen::currencies); }},
        {"field-footer-currencies-maximised",
         {storePageMaximised.width(), 96},
         [](ScreenContext& c) { return footerUnderTheList(c, FooterScreen::currencies); }},
        {"field-footer-currencies-german",
         {storePageDefault.width(), 96},
         [](ScreenContext& c) { return footerUnderTheList(c, FooterScreen::currenciesGerman); }},
        {"field-footer-question",
         {600, 230},
         [](ScreenContext& c) { return fieldFooterScreen(c, FooterScreen::question); }},
        {"field-section-by-type", {640, 330}, [](ScreenContext& c) { return fieldSetSectionScreen(c, false); }},
        {"field-section-field-set", {640, 300}, [](ScreenContext& c) { return fieldSetSectionScreen(c, true); }},
        {"store-settings-bound",
         {940, 900},
         [](ScreenContext& c) -> QWidget* {
             return storeSettingsScreen(c, boundStatus(128, 0, false), KnowledgeBaseViewModel::Mode::projectTabs,
                                        SubTab::settings, true);
         }},
        {"store-settings-not-indexed",
         {940, 620},
         [](ScreenContext& c) -> QWidget* {
             return storeSettingsScreen(c, boundStatus(5, 0, false), KnowledgeBaseViewModel::Mode::projectTabs,
                                        SubTab::settings, true, 0, 2);
         }},
        {"store-settings-not-indexed-maximised",
         {1280, 720},
         [](ScreenContext& c) -> QWidget* {
             return storeSettingsScreen(c, boundStatus(5, 0, false), KnowledgeBaseViewModel::Mode::projectTabs,
                                        SubTab::settings, true, 0, 2);
         }},
        {"store-settings-scanning",
         {940, 480},
         [](ScreenContext& c) -> QWidget* {
             return storeSettingsScreen(c, boundStatus(128, 0, true), KnowledgeBaseViewModel::Mode::projectTabs,
                                        SubTab::settings, true);
         }},
        {"store-settings-missing-error",
         {940, 480},
         [](ScreenContext& c) -> QWidget* {
             return storeSettingsScreen(
                 c,
                 boundStatus(
                     126, 2, false,
                     "“Inbox” already belongs to the knowledge store “Letters”. A folder can only belong to one "
                     "knowledge store – otherwise the same files would be read in twice. Choose a folder next "
                     "to it."),
                 KnowledgeBaseViewModel::Mode::projectTabs, SubTab::settings, true, 2);
         }},
        {"store-settings-unbound",
         {940, 480},
         [](ScreenContext& c) -> QWidget* {
             return storeSettingsScreen(c, std::nullopt, KnowledgeBaseViewModel::Mode::projectTabs, SubTab::settings,
                                        false);
         }},
        {"store-needs-folder-error",
         {940, 620},
         [](ScreenContext& c) -> QWidget* {
             StoreFolderWatcher::Status failed;
             failed.lastError = "Permission denied: the folder’s access could not be saved.";
             failed.lastErrorIsAccess = true;
             return storeSettingsScreen(c, failed, KnowledgeBaseViewModel::Mode::documents, std::nullopt, false);
         }},
        {"store-expert",
         {940, 520},
         [](ScreenContext& c) -> QWidget* {
             return storeSettingsScreen(c, boundStatus(128, 0, false), KnowledgeBaseViewModel::Mode::projectTabs,
                                        SubTab::expert, true);
         }},
        {"store-cleanup-missing",
         {},
         [](ScreenContext& c) -> QWidget* {
             auto* window = static_cast<KnowledgeBaseView*>(
                 storeSettingsScreen(c, boundStatus(117, 11, false), KnowledgeBaseViewModel::Mode::projectTabs,
                                     SubTab::settings, true, 11));
             auto& model = StoreSettingsModel::of(window->model());
             model.oeffneAufraeumen(KBBrowser::CleanupKind::fehlende);
             QDialog* sheet = nullptr;
             for (int i = 0; i < 100 && !sheet; ++i) {
                 runFor(std::chrono::milliseconds(20));
                 sheet = window->sheetSlot("aufraeum")->dialog();
             }
             if (!sheet) return nullptr;
             if (auto* filter = sheet->findChild<QLineEdit*>("aufraeumen-filter")) filter->setText("201");
             return sheet;
         }},
        {"store-cleanup-missing-kept",
         {},
         [](ScreenContext& c) { return cleanupKeptScreen(c, KBBrowser::CleanupKind::fehlende); }},
        {"store-cleanup-duplicates-kept",
         {},
         [](ScreenContext& c) { return cleanupKeptScreen(c, KBBrowser::CleanupKind::duplikate); }},
        {"store-documents",
         {940, 620},
         [](ScreenContext& c) -> QWidget* {
             return storeWindow(
                 c, [](ScreenContext& c) { c.store.setProjectFolderBookmark(screenStore, Data{1}); }, screenStore,
                 KnowledgeBaseViewModel::Mode::documents);
         }},
        {"store-header",
         {},
         [](ScreenContext& c) -> QWidget* {
             return headerScreen(
                 c,
                 [](ScreenContext& c) {
                     const auto original = storeDocument(c, "Lease Lindqvist mill.pdf");
                     for (const char* n : {"Lease Lindqvist mill 2.pdf", "Lease copy.pdf", "Lease (1).pdf"})
                         c.store.setDocumentDuplicate(storeDocument(c, n), original);
                 },
                 std::nullopt, 2,
                 [](KnowledgeBaseViewModel& m, KBFortschritt& p) {
                     m.manager().isAnalyzingBatch.set(true);
                     m.manager().isPaused.set(true);
                     m.manager().analyzeTotal.set(12);
                     p.setAnalyzedCount(5);
                     p.setAnalyzing(0.42);
                 });
         }},
        {"store-header-smart",
         {},
         [](ScreenContext& c) -> QWidget* {
             KBSmartSearch smart{
                 "smart-1", screenStore,           "Tax office 2026", "+\"tax office\" tag:Letters 2026",
                 c.now,     std::string("#2E8B57")};
             return headerScreen(
                 c, [](ScreenContext&) {}, smart, 0, [](KnowledgeBaseViewModel&, KBFortschritt&) {});
         }},
        {"store-header-search",
         {},
         [](ScreenContext& c) -> QWidget* {
             return headerScreen(
                 c, [](ScreenContext&) {}, std::nullopt, 0,
                 [](KnowledgeBaseViewModel& m, KBFortschritt&) { m.setSearchQuery("+invoice power"); });
         }},
        {"store-search-syntax",
         {},
         [](ScreenContext& c) -> QWidget* {
             auto* bar = headerScreen(
                 c, [](ScreenContext&) {}, std::nullopt, 0, [](KnowledgeBaseViewModel&, KBFortschritt&) {});
             auto& window = bar->model().list().window();
             window.state().updateSearch([](auto& s) { s.showSearchHelp = true; });
             auto* popover = new SearchSyntaxPopover(window, nullptr);
             popover->setWindowFlags(Qt::Window);
             popover->setAttribute(Qt::WA_DeleteOnClose, false);
             const std::pair<const char*, const char*> texts[] = {
                 {"allWords", "electricity bill"}, {"must", "2026"},        {"mustNot", "draft"}, {"prefix", "rech"},
                 {"phrase", "annual statement"},   {"tagName", "Utilities"}};
             for (const auto& [name, text] : texts)
                 if (auto* edit = popover->findChild<QLineEdit*>(QString::fromLatin1(name)))
                     edit->setText(QString::fromUtf8(text));
             c.owned.emplace_back(popover);
             return popover;
         }},
        {"store-add-menu",
         {},
         [](ScreenContext& c) -> QWidget* {
             auto* bar = headerScreen(
                 c, [](ScreenContext&) {}, std::nullopt, 0, [](KnowledgeBaseViewModel&, KBFortschritt&) {});
             auto drafts = TemplateScreen(c, screenStore, true).drafts;
             bar->model().environment().drafts = [drafts]() -> DraftStore& { return *drafts; };
             auto* menu = new QMenu;
             bar->fillAddMenu(menu);
             c.owned.emplace_back(menu);
             return menu;
         }},
        {"store-add-menu-templates",
         {},
         [](ScreenContext& c) -> QWidget* {
             auto* bar = headerScreen(
                 c, [](ScreenContext&) {}, std::nullopt, 0, [](KnowledgeBaseViewModel&, KBFortschritt&) {});
             auto drafts = TemplateScreen(c, screenStore, true).drafts;
             bar->model().environment().drafts = [drafts]() -> DraftStore& { return *drafts; };
             auto* menu = new QMenu;
             bar->fillAddMenu(menu);
             c.owned.emplace_back(menu);
             auto* sub = menu->findChild<QMenu*>("kb-new-document-menu");
             return sub ? static_cast<QWidget*>(sub) : menu;
         }},
        {"store-page-new", storePageDefault,
         [](ScreenContext& c) -> QWidget* {
             return storePage(
                 c, [](ScreenContext&) {}, 0, [](KnowledgeBaseViewModel&, KBFortschritt&) {});
         }},
        // The list of folders and documents with every chip and indicator, in the detail area
        // of the default window and maximised.
        // The store page after "Remove website": the summary of what went, in the default
        // window and maximised.
        {"store-website-removed-default-size", storePageDefault,
         [](ScreenContext& c) -> QWidget* { return websiteRemovedPage(c); }},
        {"store-website-removed-maximised", storePageMaximised,
         [](ScreenContext& c) -> QWidget* { return websiteRemovedPage(c); }},
        {"store-list-default-size", storePageDefault,
         [](ScreenContext& c) -> QWidget* {
             return storePage(c, listedDocuments, 0, [](KnowledgeBaseViewModel&, KBFortschritt&) {});
         }},
        {"store-list-maximised", storePageMaximised,
         [](ScreenContext& c) -> QWidget* {
             return storePage(c, listedDocuments, 0, [](KnowledgeBaseViewModel&, KBFortschritt&) {});
         }},
        // Widths an earlier drag left: drawn as stored, the others giving way around them and,
        // where the list is narrower than they are, the list scrolling sideways.
        {"store-list-stored-widths-narrow",
         {760, 320},
         [](ScreenContext& c) -> QWidget* {
             storedListWidths(c);
             return storeContent(c, listedDocuments, [](DocumentContentArea&) {});
         }},
        {"store-list-stored-widths-wide",
         {1500, 320},
         [](ScreenContext& c) -> QWidget* {
             storedListWidths(c);
             return storeContent(c, listedDocuments, [](DocumentContentArea&) {});
         }},
        // A document whose file went missing: dimmed, with its chip, and Remove Missing for it.
        {"store-list-missing-default-size", storePageDefault,
         [](ScreenContext& c) -> QWidget* {
             return storePage(c, documentsWithMissingFile, 1, [](KnowledgeBaseViewModel&, KBFortschritt&) {});
         }},
        {"store-list-missing-maximised", storePageMaximised,
         [](ScreenContext& c) -> QWidget* {
             return storePage(c, documentsWithMissingFile, 1, [](KnowledgeBaseViewModel&, KBFortschritt&) {});
         }},
        // The same in the icon and the column views: the tile and the row dimmed with the chip.
        {"store-icons-missing-default-size", storePageDefault,
         [](ScreenContext& c) -> QWidget* {
             return storePage(c, missingIn("icons"), 1, [](KnowledgeBaseViewModel&, KBFortschritt&) {});
         }},
        {"store-icons-missing-maximised", storePageMaximised,
         [](ScreenContext& c) -> QWidget* {
             return storePage(c, missingIn("icons"), 1, [](KnowledgeBaseViewModel&, KBFortschritt&) {});
         }},
        {"store-columns-missing-default-size", storePageDefault,
         [](ScreenContext& c) -> QWidget* {
             return storePage(c, missingIn("columns"), 1, [](KnowledgeBaseViewModel&, KBFortschritt&) {});
         }},
        {"store-columns-missing-maximised", storePageMaximised,
         [](ScreenContext& c) -> QWidget* {
             return storePage(c, missingIn("columns"), 1, [](KnowledgeBaseViewModel&, KBFortschritt&) {});
         }},
        {"store-page-new-maximised", storePageMaximised,
         [](ScreenContext& c) -> QWidget* {
             return storePage(
                 c, [](ScreenContext&) {}, 0, [](KnowledgeBaseViewModel&, KBFortschritt&) {});
         }},
        {"store-page-analysing", storePageDefault,
         [](ScreenContext& c) -> QWidget* { return storePage(c, documentsWithDuplicates, 0, analysingOneOfTwelve); }},
        {"store-page-analysing-maximised", storePageMaximised,
         [](ScreenContext& c) -> QWidget* { return storePage(c, documentsWithDuplicates, 0, analysingOneOfTwelve); }},
        // The info panel closed: the list takes the page's width.
        {"store-page-panel-closed", storePageDefault,
         [](ScreenContext& c) -> QWidget* {
             return storePage(
                 c,
                 [](ScreenContext& c) {
                     c.settings.set("kbShowInfoPanel", false);
                     documentsWithDuplicates(c);
                 },
                 0, [](KnowledgeBaseViewModel&, KBFortschritt&) {});
         }},
        {"store-page-analysing-clean-up", storePageDefault,
         [](ScreenContext& c) -> QWidget* { return storePage(c, documentsWithDuplicates, 2, analysingOneOfTwelve); }},
        {"store-progress-download",
         {},
         [](ScreenContext& c) -> QWidget* {
             return progressPopoverScreen(c, IndexingProgressPopoverModel::Phase::download);
         }},
        {"store-progress-analysis",
         {},
         [](ScreenContext& c) -> QWidget* {
             return progressPopoverScreen(c, IndexingProgressPopoverModel::Phase::analysis);
         }},
        {"store-progress-indexing",
         {},
         [](ScreenContext& c) -> QWidget* {
             return progressPopoverScreen(c, IndexingProgressPopoverModel::Phase::indexing);
         }},
        {"store-inline-rename",
         {320, 60},
         [](ScreenContext& c) -> QWidget* {
             std::string id;
             auto* bar = headerScreen(
                 c, [&id](ScreenContext& c) { id = storeDocument(c, "scan0001.pdf"); }, std::nullopt, 0,
                 [](KnowledgeBaseViewModel&, KBFortschritt&) {});
             auto& list = bar->model().list();
             auto commands = std::make_shared<DocumentCommands>(list);
             c.kept.insert(c.kept.begin(), commands);  // before the window model it reaches
             // The field loses the focus when the screen closes; that renames nothing here.
             commands->environment().rename = [](const KBDocument&, const std::string&) -> std::optional<std::string> {
                 return std::nullopt;
             };
             KBDocument document;
             for (const auto& d : list.window().scope().documents())
                 if (d.id == id) document = d;
             auto* host = new QWidget;
             auto* v = new QVBoxLayout(host);
             v->addWidget(new DocumentNameLabel(*commands, document, Style::font(13), 2, false, host));
             v->addStretch(1);
             c.owned.emplace_back(host);
             commands->startInlineRename(document);
             list.window().state().updateRename([](auto& r) { r.inlineRenameText = "2026-03-01 - Invoice - Power"; });
             return host;
         }},
        {"info-panel-empty",
         {300, 420},
         [](ScreenContext& c) -> QWidget* {
             return infoPanelScreen(c, threeDocuments, [](KnowledgeBaseViewModel&) {});
         }},
        {"info-panel-info",
         {300, 900},
         [](ScreenContext& c) -> QWidget* {
             return infoPanelScreen(c, panelDocuments,
                                    [](KnowledgeBaseViewModel& m) { showDocument(m, "Lease Lindqvist mill.pdf"); });
         }},
        {"info-panel-notes",
         {300, 820},
         [](ScreenContext& c) -> QWidget* {
             return infoPanelScreen(c, panelDocuments, [](KnowledgeBaseViewModel& m) {
                 m.state().updatePanel([](auto& p) { p.panelTab = "notes"; });
                 showDocument(m, "Lease Lindqvist mill.pdf");
             });
         }},
        {"info-panel-analyzing",
         {300, 820},
         [](ScreenContext& c) -> QWidget* {
             return infoPanelScreen(c, panelDocuments, [](KnowledgeBaseViewModel& m) {
                 showDocument(m, "Lease Lindqvist mill.pdf");
                 for (const auto& d : m.scope().documents())
                     if (d.filename == "Lease Lindqvist mill.pdf") m.manager().analyzingDocIds.set({d.id});
             });
         }},
        {"info-panel-script",
         {300, 820},
         [](ScreenContext& c) -> QWidget* {
             return infoPanelScreen(c, panelDocuments, [](KnowledgeBaseViewModel& m) { showDocument(m, "deploy.sh"); });
         }},
        {"info-panel-script-question",
         {},
         [](ScreenContext& c) -> QWidget* {
             auto* box = DocumentPanel::runQuestionBox(QStringLiteral("Run “deploy.sh” in a terminal?"), nullptr);
             c.owned.emplace_back(box);
             return box;
         }},
        {"info-panel-website",
         {300, 820},
         [](ScreenContext& c) -> QWidget* {
             return infoPanelScreen(c, panelDocuments,
                                    [](KnowledgeBaseViewModel& m) { showDocument(m, "pricing.md"); });
         }},
        {"info-panel-200",
         {200, 820},
         [](ScreenContext& c) -> QWidget* {
             return infoPanelScreen(c, panelDocuments,
                                    [](KnowledgeBaseViewModel& m) { showDocument(m, "Lease Lindqvist mill.pdf"); });
         }},
        // Dates and sizes as a German user's locale writes them.
        {"info-panel-200-german",
         {200, 820},
         [](ScreenContext& c) -> QWidget* {
             c.kept.push_back(std::make_shared<ScreenLocale>("de_DE"));
             return infoPanelScreen(c, panelDocuments,
                                    [](KnowledgeBaseViewModel& m) { showDocument(m, "Lease Lindqvist mill.pdf"); });
         }},
        {"info-panel-read-freely", {250, 820}, [](ScreenContext& c) -> QWidget* { return freelyReadPanel(c); }},
        {"info-panel-read-freely-480", {480, 820}, [](ScreenContext& c) -> QWidget* { return freelyReadPanel(c); }},
        {"info-panel-480",
         {480, 820},
         [](ScreenContext& c) -> QWidget* {
             return infoPanelScreen(c, panelDocuments,
                                    [](KnowledgeBaseViewModel& m) { showDocument(m, "Lease Lindqvist mill.pdf"); });
         }},
        {"info-panel-folder",
         {300, 820},
         [](ScreenContext& c) -> QWidget* {
             return infoPanelScreen(c, folderPanelDocuments,
                                    [](KnowledgeBaseViewModel& m) { showFolder(m, "Contracts"); });
         }},
        {"info-panel-folder-drop",
         {300, 820},
         [](ScreenContext& c) -> QWidget* {
             return infoPanelScreen(c, folderPanelDocuments, [](KnowledgeBaseViewModel& m) {
                 showFolder(m, "Contracts");
                 m.state().updateSelection([](auto& s) { s.hoveredDropFolderId = s.selectedFolderId; });
             });
         }},
        {"info-panel-folder-website",
         {300, 820},
         [](ScreenContext& c) -> QWidget* {
             return infoPanelScreen(c, folderPanelDocuments,
                                    [](KnowledgeBaseViewModel& m) { showFolder(m, "example.com"); });
         }},
        {"info-panel-folder-photos",
         {300, 820},
         [](ScreenContext& c) -> QWidget* {
             return infoPanelScreen(c, folderPanelDocuments,
                                    [](KnowledgeBaseViewModel& m) { showFolder(m, "Holiday photos"); });
         }},
        {"info-panel-multi",
         {300, 620},
         [](ScreenContext& c) -> QWidget* { return infoPanelScreen(c, selectionDocuments, selectInvoices); }},
        {"info-panel-multi-renaming",
         {300, 620},
         [](ScreenContext& c) -> QWidget* {
             return infoPanelScreen(c, selectionDocuments, [](KnowledgeBaseViewModel& m) {
                 selectInvoices(m);
                 m.state().updatePanel([](auto& p) { p.kiUmbenennen = std::pair(0, 12); });
             });
         }},
        {"info-panel-host",
         {300, 620},
         [](ScreenContext& c) -> QWidget* {
             return infoPanelScreen(c, selectionDocuments, [](KnowledgeBaseViewModel& m) {
                 m.state().updateSelection([](auto& s) { s.selectedHost = "docs.example.org"; });
             });
         }},
        // The website's panel after all its pages were removed.
        {"info-panel-host-removed",
         {300, 620},
         [](ScreenContext& c) -> QWidget* {
             return infoPanelScreen(c, selectionDocuments, [](KnowledgeBaseViewModel& m) {
                 m.state().updateSelection([](auto& s) { s.selectedHost = "docs.example.org"; });
                 m.manager().deleteCrawledHost("docs.example.org", screenStore);
             });
         }},
        // The document without a summary because its analysis failed.
        {"info-panel-analysis-failed",
         {300, 820},
         [](ScreenContext& c) -> QWidget* {
             return infoPanelScreen(
                 c,
                 [](ScreenContext& c) {
                     panelDocuments(c);
                     const auto offer = storeDocument(c, "Offer roofer 2026.pdf", std::nullopt, "Offer text");
                     c.settings.set(SettingsKeys::kbAnalysisFailures,
                                    nlohmann::json{{offer,
                                                    {{"asked", "screens"},
                                                     {"reason",
                                                      "The model's reply could not be read as the asked "
                                                      "JSON, so it was not used."}}}});
                 },
                 [](KnowledgeBaseViewModel& m) { showDocument(m, "Offer roofer 2026.pdf"); });
         }},
        {"info-panel-tags",
         {300, 900},
         [](ScreenContext& c) -> QWidget* {
             return infoPanelScreen(
                 c,
                 [](ScreenContext& c) {
                     panelDocuments(c);
                     for (const char* name : {"lease renewal", "leasing", "release notes"})
                         c.store.createTag(kelvane::testing::tagName(name), std::string("#8B5CF6"));
                 },
                 [](KnowledgeBaseViewModel& m) {
                     m.state().updatePanel([](auto& p) { p.panelTab = "tags"; });
                     showDocument(m, "Lease Lindqvist mill.pdf");
                     std::optional<std::string> lease;
                     for (const auto& [doc, tags] : m.scope().tagsByDoc())
                         for (const auto& t : tags)
                             if (t.name == "lease") lease = t.id;
                     m.state().updatePanel([&](auto& p) {
                         p.panelTagInput = "lea";
                         p.hoveredPanelTagId = lease;
                     });
                 });
         }},
        {"store-list",
         {760, 420},
         [](ScreenContext& c) -> QWidget* { return storeContent(c, listedDocuments, openAllFolders); }},
        {"store-empty",
         {760, 420},
         [](ScreenContext& c) -> QWidget* {
             return storeContent(
                 c, [](ScreenContext&) {}, [](DocumentContentArea&) {});
         }},
        {"store-drop-outline",
         {760, 420},
         [](ScreenContext& c) -> QWidget* {
             return storeContent(c, threeDocuments, [](DocumentContentArea& area) {
                 area.list().window().state().updateSelection([](auto& s) { s.isDropTargeted = true; });
             });
         }},
        {"store-host-groups",
         {760, 420},
         [](ScreenContext& c) -> QWidget* {
             return storeContent(
                 c,
                 [](ScreenContext& c) {
                     for (const char* url : {"https://example.com/pricing", "http://example.com/about",
                                             "https://docs.example.org/start"}) {
                         const auto id = storeDocument(
                             c, std::string(url).substr(std::string(url).rfind('/') + 1) + ".md", std::nullopt, "Page");
                         c.store.setDocumentSourceURL(id, url);
                     }
                 },
                 [](DocumentContentArea& area) {
                     area.list().window().state().updateSelection(
                         [](auto& s) { s.selectedHost = std::string("example.com"); });
                     if (auto* view = area.findChild<DocumentListView*>()) view->content().toggleHost("example.com");
                 });
         }},
        {"store-row-hovered",
         {760, 420},
         [](ScreenContext& c) -> QWidget* {
             return storeContent(c, listedDocuments, [](DocumentContentArea& area) {
                 openAllFolders(area);
                 runFor(std::chrono::milliseconds(20));
                 if (auto* view = area.findChild<DocumentListView*>()) {
                     view->refresh();
                     const auto& rows = view->rows().rows();
                     for (std::size_t i = 0; i < rows.size(); ++i)
                         if (rows[i].document && rows[i].document->document->filename == "Site plan.png")
                             view->hoverRow(static_cast<int>(i));
                 }
             });
         }},
        {"store-list-inline-rename",
         {760, 420},
         [](ScreenContext& c) -> QWidget* {
             return storeContent(c, listedDocuments, [](DocumentContentArea& area) {
                 openAllFolders(area);
                 runFor(std::chrono::milliseconds(20));
                 // The field loses the focus when the screen closes; that renames nothing here.
                 area.commands().environment().rename =
                     [](const KBDocument&, const std::string&) -> std::optional<std::string> { return std::nullopt; };
                 auto& window = area.list().window();
                 for (const auto& d : window.scope().documents())
                     if (d.filename == "Site plan.png") {
                         window.state().updateSelection([&](auto& s) { s.selectedDocIds = {d.id}; });
                         area.commands().startInlineRename(d);
                     }
                 window.state().updateRename([](auto& r) { r.inlineRenameText = "Site plan ground floor.png"; });
             });
         }},
        {"store-context-menu",
         {},
         [](ScreenContext& c) -> QWidget* {
             auto* area = static_cast<DocumentContentArea*>(storeContent(c, listedDocuments, openAllFolders));
             auto* view = area->findChild<DocumentListView*>();
             view->refresh();
             const auto& rows = view->rows().rows();
             for (std::size_t i = 0; i < rows.size(); ++i)
                 if (rows[i].document && rows[i].document->document->filename == "Site plan.png")
                     return view->contextMenu(static_cast<int>(i));
             return area;
         }},
        {"store-search-results", {760, 420}, [](ScreenContext& c) -> QWidget* { return searchResultsScreen(c, true); }},
        {"store-search-no-results",
         {760, 200},
         [](ScreenContext& c) -> QWidget* { return searchResultsScreen(c, false); }},
        {"store-search-failed",
         {760, 200},
         [](ScreenContext& c) -> QWidget* {
             return searchResultsScreen(c, false, std::string("The embedding service returned no vector."));
         }},
        // More matches than are listed, in the detail area of the default window and maximised.
        {"store-search-more-default-size", storePageDefault,
         [](ScreenContext& c) -> QWidget* {
             return storePage(c, searchDocuments, 0, [](KnowledgeBaseViewModel& m, KBFortschritt&) {
                 showSearch(m, true, std::nullopt, true);
             });
         }},
        {"store-search-more-maximised", storePageMaximised,
         [](ScreenContext& c) -> QWidget* {
             return storePage(c, searchDocuments, 0, [](KnowledgeBaseViewModel& m, KBFortschritt&) {
                 showSearch(m, true, std::nullopt, true);
             });
         }},
        {"store-list-columns",
         {1100, 300},
         [](ScreenContext& c) -> QWidget* { return storeContent(c, columnDocuments, [](DocumentContentArea&) {}); }},
        {"store-list-by-size",
         {1100, 300},
         [](ScreenContext& c) -> QWidget* {
             return storeContent(
                 c,
                 [](ScreenContext& c) {
                     c.settings.set("kbSortKey", "size");
                     c.settings.set("kbSortAscending", true);
                     columnDocuments(c);
                 },
                 [](DocumentContentArea&) {});
         }},
        {"store-filter-row-chips",
         {760, 40},
         [](ScreenContext& c) -> QWidget* { return filterRow(c, [](ScreenContext& c) { taggedDocuments(c, 3); }); }},
        // Six chips in a row too narrow for them: they go on to a second line.
        {"store-filter-row-six-chips-narrow",
         {300, 92},
         [](ScreenContext& c) -> QWidget* { return filterRow(c, [](ScreenContext& c) { taggedDocuments(c, 6); }); }},
        {"store-filter-menu",
         {},
         [](ScreenContext& c) -> QWidget* {
             auto* row = filterRow(
                 c, [](ScreenContext& c) { taggedDocuments(c, 8); },
                 [](KnowledgeBaseViewModel& w) {
                     std::set<std::string> ids;
                     for (const auto& tag : w.manager().tags())
                         if (tag.name == "lease" || tag.name == "draft") ids.insert(tag.id);
                     w.setSelectedTagIds(ids);
                 });
             auto* menu = new QMenu;
             row->fillTagMenu(menu);
             c.owned.emplace_back(menu);
             return menu;
         }},
        {"store-sort-menu",
         {},
         [](ScreenContext& c) -> QWidget* {
             auto* row = filterRow(c, [](ScreenContext& c) { taggedDocuments(c, 3); });
             auto* menu = new QMenu;
             row->fillSortMenu(menu);
             c.owned.emplace_back(menu);
             return menu;
         }},
        {"store-view-mode-menu",
         {},
         [](ScreenContext& c) -> QWidget* {
             auto* row = filterRow(c, [](ScreenContext& c) { taggedDocuments(c, 3); });
             auto* menu = new QMenu;
             row->fillViewModeMenu(menu);
             c.owned.emplace_back(menu);
             return menu;
         }},
        {"store-filter-row-menu",
         {760, 40},
         [](ScreenContext& c) -> QWidget* {
             return filterRow(
                 c, [](ScreenContext& c) { taggedDocuments(c, 8); },
                 [](KnowledgeBaseViewModel& w) {
                     std::set<std::string> ids;
                     for (const auto& tag : w.manager().tags())
                         if (tag.name == "lease" || tag.name == "draft") ids.insert(tag.id);
                     w.setSelectedTagIds(ids);
                 });
         }},
        {"store-delete-tag-alert",
         {},
         [](ScreenContext& c) -> QWidget* {
             auto* row = filterRow(
                 c, [](ScreenContext& c) { taggedDocuments(c, 3); },
                 [](KnowledgeBaseViewModel& w) {
                     const auto tags = w.manager().tags();
                     w.state().updateDialogs([&](auto& d) { d.tagToDelete = tags.front(); });
                 });
             runFor(std::chrono::milliseconds(20));
             return row->deleteTagAlert() ? static_cast<QWidget*>(row->deleteTagAlert()) : row;
         }},
        {"store-column-menu",
         {},
         [](ScreenContext& c) -> QWidget* {
             auto* area =
                 static_cast<DocumentContentArea*>(storeContent(c, columnDocuments, [](DocumentContentArea&) {}));
             auto* header = area->findChild<DocumentListHeader*>();
             if (!header) return area;
             header->fillColumnMenu();
             return header->columnMenu();
         }},
        {"store-field-columns", {1320, 300}, [](ScreenContext& c) -> QWidget* { return fieldTableContent(c); }},
        {"store-field-table-default-size", storePageDefault,
         [](ScreenContext& c) -> QWidget* { return fieldTableStore(c); }},
        {"store-field-table-three-fields-default-size", storePageDefault,
         [](ScreenContext& c) -> QWidget* { return fieldTableStore(c, "invoiceDate|issuer.name|total"); }},
        {"store-field-table-maximised", storePageMaximised,
         [](ScreenContext& c) -> QWidget* { return fieldTableStore(c); }},
        {"store-many-tags-default-size", storePageDefault,
         [](ScreenContext& c) -> QWidget* { return manyTagsStore(c); }},
        {"store-many-tags-maximised", storePageMaximised,
         [](ScreenContext& c) -> QWidget* { return manyTagsStore(c); }},
        {"store-field-column-menu",
         {},
         [](ScreenContext& c) -> QWidget* {
             auto* area = fieldTableContent(c);
             auto* header = area->findChild<DocumentListHeader*>();
             if (!header) return area;
             header->fillColumnMenu();
             header->columnMenu()->adjustSize();
             return header->columnMenu();
         }},
        {"store-field-edit-prompt",
         {},
         [](ScreenContext& c) -> QWidget* {
             auto* area = fieldTableContent(c);
             const auto d = fieldDocument(*area, "Invoice Hansen 2026-0042.pdf");
             if (!d) return area;
             area->list().fieldEditing().beginEdit(*d, {"invoiceDate", "Invoice date", false, true});
             runFor(std::chrono::milliseconds(20));
             auto* prompt = area->fieldPrompts().editPrompt();
             return prompt ? static_cast<QWidget*>(prompt) : area;
         }},
        {"store-field-rename-prompt",
         {},
         [](ScreenContext& c) -> QWidget* {
             auto* area = fieldTableContent(c);
             area->list().fieldEditing().beginRename({"total", "Total", true, false});
             area->list().fieldEditing().setUmbenennenText("Gross amount");
             runFor(std::chrono::milliseconds(20));
             auto* prompt = area->fieldPrompts().renamePrompt();
             return prompt ? static_cast<QWidget*>(prompt) : area;
         }},
        {"store-icons-104",
         {760, 420},
         [](ScreenContext& c) -> QWidget* {
             return storeContent(
                 c,
                 [](ScreenContext& c) {
                     c.settings.set("kbViewMode", "icons");
                     listedDocuments(c);
                 },
                 [](DocumentContentArea&) {});
         }},
        {"store-icons-inline-rename",
         {760, 420},
         [](ScreenContext& c) -> QWidget* {
             return storeContent(
                 c,
                 [](ScreenContext& c) {
                     c.settings.set("kbViewMode", "icons");
                     listedDocuments(c);
                 },
                 [](DocumentContentArea& area) {
                     runFor(std::chrono::milliseconds(20));
                     // The field loses the focus when the screen closes; that renames nothing here.
                     area.commands().environment().rename = [](const KBDocument&,
                                                               const std::string&) -> std::optional<std::string> {
                         return std::nullopt;
                     };
                     auto& window = area.list().window();
                     for (const auto& d : window.scope().documents())
                         if (d.filename == "Site plan.png") {
                             window.state().updateSelection([&](auto& s) { s.selectedDocIds = {d.id}; });
                             area.commands().startInlineRename(d);
                         }
                 });
         }},
        {"store-icons-200",
         {760, 520},
         [](ScreenContext& c) -> QWidget* {
             return storeContent(
                 c,
                 [](ScreenContext& c) {
                     c.settings.set("kbViewMode", "icons");
                     c.settings.set("kbIconSize", 200.0);
                     listedDocuments(c);
                 },
                 [](DocumentContentArea& area) {
                     area.list().window().state().updateSelection(
                         [&](auto& s) { s.selectedFolderId = area.list().window().scope().folders().front().id; });
                 });
         }},
        {"store-columns",
         {900, 460},
         [](ScreenContext& c) -> QWidget* {
             return storeContent(
                 c,
                 [](ScreenContext& c) {
                     c.settings.set("kbViewMode", "columns");
                     listedDocuments(c);
                 },
                 [](DocumentContentArea& area) {
                     // Invoices open in the second column, its empty Archive in the third.
                     auto& window = area.list().window();
                     std::vector<std::string> path;
                     for (const std::string name : {"Invoices", "Archive"})
                         for (const auto& f : window.scope().folders())
                             if (f.name == name) path.push_back(f.id);
                     window.state().updateSelection([&](auto& s) {
                         s.columnPath = path;
                         s.selectedFolderId = path.back();
                     });
                 });
         }},
        {"store-preview-pdf",
         {560, 640},
         [](ScreenContext& c) -> QWidget* {
             const auto file = c.home.path() / "screens" / "Lease Lindqvist mill.pdf";
             std::filesystem::create_directories(file.parent_path());
             {
                 QPdfWriter writer(QString::fromStdString(file.string()));
                 QPainter painter(&writer);
                 QFont font = painter.font();
                 font.setPointSize(18);
                 painter.setFont(font);
                 painter.drawText(400, 600, QStringLiteral("Lease agreement – Lindqvist mill"));
                 font.setPointSize(11);
                 painter.setFont(font);
                 for (int line = 0; line < 12; ++line)
                     painter.drawText(
                         400, 1200 + line * 320,
                         QStringLiteral("§ %1  The tenant pays the rent monthly in advance.").arg(line + 1));
             }
             // Two files, so the previous and next buttons show.
             auto* controller = new PreviewController;
             controller->setUrls({file, c.home.path() / "screens" / "Site plan.png"});
             auto* window = new PreviewWindow(*controller);
             controller->setParent(window);
             window->reload();
             // The PDF view draws its pages on a thread of its own; give it a moment.
             window->resize(560, 640);
             window->show();
             for (int i = 0; i < 100; ++i) {
                 QApplication::processEvents();
                 std::this_thread::sleep_for(std::chrono::milliseconds(10));
             }
             c.owned.emplace_back(window);
             return window;
         }},
        {"store-all-stores",
         {760, 300},
         [](ScreenContext& c) -> QWidget* {
             return storeContent(
                 c, threeDocuments, [](DocumentContentArea&) {}, KnowledgeBaseViewModel::allProjectsID);
         }},
        {"store-all-stores-missing",
         {760, 300},
         [](ScreenContext& c) -> QWidget* {
             return storeContent(
                 c, documentsWithMissingFile, [](DocumentContentArea&) {}, KnowledgeBaseViewModel::allProjectsID);
         }},
        {"store-missing",
         {940, 620},
         [](ScreenContext& c) -> QWidget* {
             return storeWindow(
                 c, [](ScreenContext&) {}, "E0000000-0000-4000-8000-000000000009",
                 KnowledgeBaseViewModel::Mode::documents);
         }},
        {"store-delete-one",
         {},
         [](ScreenContext& c) -> QWidget* {
             return storeAlert(c, false, threeDocuments, askToDeleteOne, QStringLiteral("kb-delete-alert"));
         }},
        {"store-delete-one-bound",
         {},
         [](ScreenContext& c) -> QWidget* {
             return storeAlert(c, true, threeDocuments, askToDeleteOne, QStringLiteral("kb-delete-alert"));
         }},
        {"store-delete-three",
         {},
         [](ScreenContext& c) -> QWidget* {
             return storeAlert(c, false, threeDocuments, askToDeleteThree, QStringLiteral("kb-delete-many-alert"));
         }},
        {"store-delete-three-bound",
         {},
         [](ScreenContext& c) -> QWidget* {
             return storeAlert(c, true, threeDocuments, askToDeleteThree, QStringLiteral("kb-delete-many-alert"));
         }},
        {"store-folder-delete",
         {},
         [](ScreenContext& c) -> QWidget* {
             return storeAlert(
                 c, false,
                 [](ScreenContext& c) {
                     c.store.createFolder(screenStore, std::nullopt, kelvane::testing::folderName("Mill"), "F", c.now,
                                          std::nullopt, std::nullopt, {}, std::nullopt);
                     c.store.createFolder(screenStore, std::string("F"), kelvane::testing::folderName("Invoices"), "S",
                                          c.now, std::nullopt, std::nullopt, {}, std::nullopt);
                     c.store.createFolder(screenStore, std::string("S"), kelvane::testing::folderName("Archive"), "E",
                                          c.now, std::nullopt, std::nullopt, {}, std::nullopt);
                     storeDocument(c, "Lease.pdf", std::string("F"));
                     storeDocument(c, "Site plan.png", std::string("F"));
                     for (const char* n : {"Invoice 0141.pdf", "Invoice 0142.pdf", "Invoice 0143.pdf"})
                         storeDocument(c, n, std::string("S"));
                 },
                 [](KnowledgeBaseView& w) {
                     for (const auto& f : w.model().scope().folders())
                         if (f.id == "F") w.model().state().updateDialogs([&](auto& d) { d.folderToDelete = f; });
                 },
                 QStringLiteral("kb-folder-delete-alert"));
         }},
        {"store-export-saved",
         {},
         [](ScreenContext& c) -> QWidget* {
             return storeAlert(
                 c, false, [](ScreenContext&) {},
                 [](KnowledgeBaseView& w) {
                     w.model().dialogs().exportFinished(KnowledgeBaseRecords::BelegExportErfolg{
                         "/home/user/Documents/Invoices 2026.xlsx",
                         std::filesystem::path("/home/user/Documents/Invoices 2026 files"), 11, 1, 12});
                 },
                 QStringLiteral("kb-export-saved"));
         }},
        {"store-rename-question",
         {},
         [](ScreenContext& c) -> QWidget* {
             return storeAlert(
                 c, false, [](ScreenContext&) {},
                 [](KnowledgeBaseView& w) {
                     std::vector<KBDocument> docs(3);
                     const char* names[] = {"2026-03-01 - Invoice - Power.pdf", "scan0001.pdf", "IMG_2044.jpg"};
                     for (int i = 0; i < 3; ++i) {
                         docs[i].id = "d" + std::to_string(i);
                         docs[i].filename = names[i];
                     }
                     w.model().dialogs().requestAiRename(docs);
                 },
                 QStringLiteral("kb-rename-question"));
         }},
        {"store-image-text",
         {700, 520},
         [](ScreenContext& c) -> QWidget* {
             const auto image = c.home.path() / "receipt.png";
             QImage picture(300, 420, QImage::Format_RGB32);
             picture.fill(QColor(250, 248, 240));
             {
                 QPainter painter(&picture);
                 painter.setPen(QColor(40, 40, 40));
                 painter.drawText(QRect(20, 20, 260, 380), Qt::AlignTop | Qt::TextWordWrap,
                                  "Bakery Lindqvist\n\n2 rye loaves   7.80\n1 cinnamon bun   3.20\n\nTotal   11.00");
             }
             picture.save(QString::fromStdString(image.string()));
             std::string id;
             auto* window = static_cast<KnowledgeBaseView*>(storeWindow(
                 c,
                 [&](ScreenContext& c) {
                     id = storeDocument(c, "Bakery receipt.png", std::nullopt,
                                        "Bakery Lindqvist. 2 rye loaves 7.80, 1 cinnamon bun 3.20. Total 11.00.");
                     c.store.setDocumentSource(id, image.string(), std::nullopt);
                 },
                 screenStore, KnowledgeBaseViewModel::Mode::documents));
             auto& model = window->model();
             auto* sheet = c.owned
                               .emplace_back(std::make_unique<ImageTextEditorSheet>(model.scope().documents().at(0),
                                                                                    model.manager(), model.settings()))
                               .get();
             auto* editor = static_cast<ImageTextEditorSheet*>(sheet);
             while (editor->model().runningTasks() > 0) runFor(std::chrono::milliseconds(20));
             return sheet;
         }},
        {"store-needs-folder",
         {940, 620},
         [](ScreenContext& c) -> QWidget* {
             return storeWindow(
                 c, [](ScreenContext&) {}, screenStore, KnowledgeBaseViewModel::Mode::documents);
         }},
        {"draft-editor", {1100, 640}, [](ScreenContext& c) -> QWidget* { return draftEditor(c, false, 4096); }},
        {"draft-editor-questions",
         {1100, 640},
         [](ScreenContext& c) -> QWidget* { return draftEditor(c, true, 32768); }},
        {"draft-at-work", {1200, 800}, [](ScreenContext& c) -> QWidget* { return draftAtWork(c); }},
        // The Preview tab with emphasis within lines, at the window's least width and on the
        // whole small screen.
        {"draft-preview-emphasis",
         {DocumentDraftView::minimumWindowWidth, 620},
         [](ScreenContext& c) -> QWidget* { return draftPreview(c); }},
        {"draft-preview-emphasis-maximised", {1280, 720}, [](ScreenContext& c) -> QWidget* { return draftPreview(c); }},
        // Its own window at its least width, which is more than the program's default of 940.
        {"draft-at-work-default-size",
         {DocumentDraftView::minimumWindowWidth, 620},
         [](ScreenContext& c) -> QWidget* { return draftAtWork(c); }},
        // The page's hint at the editor window's least size, where its lines wrap.
        {"draft-editor-least-size",
         {DocumentDraftView::minimumWindowWidth, DocumentDraftView::minimumWindowHeight},
         [](ScreenContext& c) -> QWidget* {
             auto* view = draftEditor(c, false, 32768);
             view->model()->setText("");
             view->model()->ergaenze(DocumentDraftViewModel::Zug{
                 KnowledgeBaseStore::makeUUID(), DocumentDraftViewModel::Zug::Frage{}, "Write the letter.", {}});
             return view;
         }},
        {"draft-in-main-window",
         {940, 620},
         [](ScreenContext& c) -> QWidget* {
             return draftInChatArea(c, {940, 620});
         }},
        {"draft-in-main-window-maximised", storePageMaximised,
         [](ScreenContext& c) -> QWidget* { return draftInChatArea(c, storePageMaximised); }},
        {"draft-page-markdown",
         {1100, 720},
         [](ScreenContext& c) -> QWidget* {
             auto* view = draftEditor(c, false, 32768);
             view->model()->setText(
                 "# Heating failure\n\n## What happened\nThe heating has failed **twice** this winter, the second "
                 "time for *three days*.\n\n## What I ask for\n- a repair by a firm of your choice\n- a rent "
                 "reduction of 10 %\n1. by the end of the month\n\nThe meter reading was `4711.2` on the 3rd.");
             return view;
         }},
        {"draft-page-preview",
         {1100, 720},
         [](ScreenContext& c) -> QWidget* {
             auto* view = draftEditor(c, false, 32768);
             view->model()->setTitel("Letter to the landlord");
             view->model()->setText(
                 "## What happened\nThe heating has failed twice this winter.\n\n## What I ask for\nA repair and "
                 "a rent reduction of 10 %.");
             view->model()->setAnsicht(DocumentDraftViewModel::Ansicht::vorschau);
             return view;
         }},
        {"draft-input-area",
         {1100, 760},
         [](ScreenContext& c) -> QWidget* {
             auto* view = draftEditor(c, true, 32768, true);
             auto& vm = *view->model();
             vm.setText("## Heating\nThe heating has failed twice this winter, the second time for three days.");
             const auto file = c.home.path() / "Meter readings winter 2025-2026.txt";
             std::ofstream(file) << "Meter readings\n3 Jan: 4711.2\n17 Jan: 4790.8\n";
             vm.nimmAn({QUrl::fromLocalFile(QString::fromStdString(file.string()))});
             for (int i = 0; i < 100 && vm.anhangLaeuft(); ++i) MainExecutor::shared().drain();
             vm.mark("The heating has failed twice this winter,\nthe second time for three days.", 11, 74, QRectF());
             vm.closeStellenmenue();
             vm.setFehler(std::string("No readable text in \u201cscan.pdf\u201d."));
             return view;
         }},
        {"draft-history",
         {1100, 860},
         [](ScreenContext& c) -> QWidget* {
             using Zug = DocumentDraftViewModel::Zug;
             auto* view = draftEditor(c, false, 32768, true);
             auto& vm = *view->model();
             vm.setText("## Heating\nThe heating has failed twice this winter.\n\nI ask for a repair.");
             const auto zug = [](Zug::Art art, std::string text, std::vector<std::string> quellen = {}) {
                 return Zug{KnowledgeBaseStore::makeUUID(), std::move(art), std::move(text), std::move(quellen)};
             };
             const auto vorschlag = [&](std::int64_t location, std::string vorher, std::string nachher) {
                 const auto length = static_cast<std::int64_t>(QString::fromStdString(vorher).size());
                 return zug(Zug::Vorschlag{location, length, std::move(vorher), std::move(nachher), std::nullopt},
                            "Rewrite");
             };
             vm.ergaenze(zug(Zug::Frage{}, "When did the heating fail?"));
             vm.ergaenze(zug(Zug::Antwort{},
                             "On 3 January and again on 17 January; the second time it stayed off for three days.",
                             {"Meter readings winter 2025-2026.txt", "Tenancy agreement.pdf"}));
             const Zug applied = vorschlag(11, "The heating has failed twice this winter.",
                                           "The heating has failed twice this winter, the second time for three "
                                           "days.");
             vm.ergaenze(applied);
             vm.uebernehmen(applied);
             const Zug moved = vorschlag(0, "The boiler was serviced in May.", "The boiler was last serviced in May.");
             vm.ergaenze(moved);
             vm.uebernehmen(moved);
             vm.ergaenze(zug(Zug::Frage{}, "Make the request more concrete."));
             Zug open = vorschlag(
                 QString::fromStdString(vm.text()).indexOf(QStringLiteral("I ask for a repair.")),
                 "I ask for a repair.",
                 "I ask you to have the heating repaired by a firm of your choice by 31 January at the latest.\n"
                 "Until it works again I will reduce the rent by 10 % for every month with failures, as the "
                 "tenancy agreement allows.\nPlease confirm the date of the repair in writing, and let me know "
                 "in advance when the firm needs access to the flat.");
             open.quellen = {"Tenancy agreement.pdf"};
             vm.ergaenze(open);
             return view;
         }},
        // An open proposal with a long unbroken run (an address, an IBAN) that wraps in the
        // conversation column, at the editor window's least size and maximised.
        {"draft-history-long-proposal-default-size",
         {DocumentDraftView::minimumWindowWidth, 620},
         [](ScreenContext& c) -> QWidget* { return draftLongProposal(c); }},
        {"draft-history-long-proposal-maximised", smallScreen,
         [](ScreenContext& c) -> QWidget* { return draftLongProposal(c); }},
        {"draft-passage-menu",
         {1100, 720},
         [](ScreenContext& c) -> QWidget* {
             auto* view = draftEditor(c, false, 32768, true);
             view->model()->setText(
                 "## Heating\nThe heating has failed twice this winter, the second time for three days.\n\n## "
                 "Request\nI ask for a repair by a firm of your choice.");
             view->resize(1100, 720);
             view->show();
             QApplication::processEvents();
             markPassage(*view, QStringLiteral("the second time for three days."));
             return view;
         }},
        // The same menu over the editor in the main window's detail.
        {"draft-passage-menu-default-size",
         {940, 620},
         [](ScreenContext& c) -> QWidget* {
             auto* area = draftInChatArea(c, {940, 620});
             if (auto* view = area->findChild<DocumentDraftView*>())
                 markPassage(*view, QStringLiteral("the second time for three days."));
             return area;
         }},
        {"draft-passage-menu-maximised", storePageMaximised,
         [](ScreenContext& c) -> QWidget* {
             auto* area = draftInChatArea(c, storePageMaximised);
             if (auto* view = area->findChild<DocumentDraftView*>())
                 markPassage(*view, QStringLiteral("the second time for three days."));
             return area;
         }},
        {"draft-settings-column",
         {1100, 900},
         [](ScreenContext& c) -> QWidget* {
             const std::string offer = "D0000000-0000-4000-8000-0000000000A1";
             c.store.addDocument(offer, screenStore, kelvane::testing::storedName("Offer Miller Roofing.pdf"),
                                 KBSourceType::document, 2048, "test-model", std::nullopt, std::nullopt, c.now);
             auto* view = draftEditor(
                 c, true, 32768, true, [&](const DocumentDraftTarget& target, DocumentDraftView::Environment& env) {
                     const auto at = c.now;
                     auto result = [&](std::string text, KBChecklistResult::Outcome outcome,
                                       std::optional<std::string> note, bool mechanical) {
                         return KBChecklistResult{
                             KnowledgeBaseStore::makeUUID(), std::move(text), outcome, std::move(note), mechanical, at};
                     };
                     c.store.setChecklistResults(
                         {result("Are the terms referenced?", KBChecklistResult::Outcome::passed, std::nullopt, true),
                          result("Is the deadline plausible?", KBChecklistResult::Outcome::failed,
                                 std::string("No date is given for the end of the works."), false),
                          result("No unfilled placeholders left", KBChecklistResult::Outcome::unknown, std::nullopt,
                                 true)},
                         target.draftId, target.projectId);
                     env.services.factFinder = [offer](const std::vector<KBDraftField>& felder, const std::string&,
                                                       const std::string&) {
                         std::vector<DraftEngine::FactSuggestion> found;
                         for (const auto& f : felder)
                             if (f.name == "Customer")
                                 found.push_back({f.id, "Miller Roofing Ltd", offer, std::nullopt});
                         return found;
                     };
                 });
             auto& vm = *view->model();
             vm.skipAllQuestions();
             vm.setEckdaten("about 600 words · address the customer formally");
             vm.vorschlagen();
             for (int i = 0; i < 1000 && vm.schlaegtVor(); ++i) MainExecutor::shared().drain();
             return view;
         }},
        {"draft-kind-suggestions",
         {1100, 720},
         [](ScreenContext& c) -> QWidget* {
             auto* view = draftEditor(c, false, 32768, true);
             auto& vm = *view->model();
             vm.setArt("Contract");
             for (int i = 0; i < 1000 && vm.artVorschlaege().empty(); ++i) MainExecutor::shared().drain();
             return view;
         }},
        {"draft-follow-up",
         {},
         [](ScreenContext& c) -> QWidget* {
             auto* view = draftEditor(c, true, 32768, true);
             auto& vm = *view->model();
             vm.skipAllQuestions();
             vm.setText(
                 "## Parties\nBetween Miller Roofing Ltd and us.\n\n## Price\nMiller Roofing Ltd pays in "
                 "14 days.");
             for (auto f : vm.felder())
                 if (f.name == "Customer") {
                     f.value = "Miller Roofing Ltd";
                     vm.changeField(f);
                     f.value = "Miller & Sons Roofing";
                     vm.changeField(f);
                 }
             auto* box = view->findChild<QMessageBox*>(QStringLiteral("draft-follow-up"));
             if (box) box->setWindowModality(Qt::NonModal);
             return box;
         }},
        {"draft-file-question",
         {},
         [](ScreenContext& c) -> QWidget* {
             auto* view = draftEditor(c, false, 32768);
             view->model()->setFragtVorAblage(true);
             auto* box = view->findChild<QMessageBox*>(QStringLiteral("draft-file-question"));
             if (box) box->setWindowModality(Qt::NonModal);
             return box;
         }},
        {"templates-tab",
         {1100, 760},
         [](ScreenContext& c) -> QWidget* {
             TemplateScreen t(c, screenStore, true);
             auto* tab =
                 c.owned.emplace_back(std::make_unique<DocumentTemplatesTab>(*t.drafts, screenStore, std::nullopt))
                     .get();
             t.settle();
             return tab;
         }},
        {"templates-tab-empty",
         {1100, 700},
         [](ScreenContext& c) -> QWidget* {
             c.store.createProject(emptyTemplateStore, kelvane::testing::storeName("Empty"));
             TemplateScreen t(c, emptyTemplateStore, false);
             auto* tab =
                 c.owned
                     .emplace_back(std::make_unique<DocumentTemplatesTab>(*t.drafts, emptyTemplateStore, std::nullopt))
                     .get();
             t.settle();
             return tab;
         }},
        {"template-editor",
         {1100, 760},
         [](ScreenContext& c) -> QWidget* {
             TemplateScreen t(c, screenStore, true);
             auto* tab =
                 c.owned.emplace_back(std::make_unique<DocumentTemplatesTab>(*t.drafts, screenStore, t.contract.name))
                     .get();
             t.settle();
             t.settle();
             return tab;
         }},
        {"field-sets-page",
         {900, 600},
         [](ScreenContext& c) -> QWidget* {
             FeldsaetzeViewModel::Services d;
             d.projects = [&c] { return c.store.listProjects(); };
             d.belegDokumente = [](const std::string&) { return std::vector<KBDocument>{}; };
             FeldsatzStore::setzeZuordnung(std::string(Feldsatz::belegeId), screenStore, c.settings);
             return c.owned.emplace_back(std::make_unique<FeldsaetzePage>(new FeldsaetzeViewModel(c.settings, d)))
                 .get();
         }},
        {"field-set-editor-duplicate-key",
         {760, 600},
         [](ScreenContext& c) -> QWidget* {
             Feldsatz satz = Feldsatz::fahrzeug();
             satz.felder[1].schluessel = satz.felder[0].schluessel;
             return c.owned.emplace_back(std::make_unique<FeldsatzEditorSheet>(satz, false, std::nullopt, nullptr))
                 .get();
         }},
        {"crawler-idle-options",
         {},
         [](ScreenContext& c) -> QWidget* { return crawlerSheet(c, CrawlState::idleWithOptions); }},
        {"crawler-running", {}, [](ScreenContext& c) -> QWidget* { return crawlerSheet(c, CrawlState::running); }},
        {"crawler-finished", {}, [](ScreenContext& c) -> QWidget* { return crawlerSheet(c, CrawlState::finished); }},
        {"record-audio-idle", {}, [](ScreenContext& c) -> QWidget* { return recordAudioSheet(c, MemoState::idle); }},
        {"record-audio-recording",
         {},
         [](ScreenContext& c) -> QWidget* { return recordAudioSheet(c, MemoState::recording); }},
        {"record-audio-error",
         {},
         [](ScreenContext& c) -> QWidget* { return recordAudioSheet(c, MemoState::noMicrophone); }},
        {"field-set-proposal-running", {}, [](ScreenContext& c) -> QWidget* { return proposalSheet(c, false); }},
        {"field-set-proposal-error", {}, [](ScreenContext& c) -> QWidget* { return proposalSheet(c, true); }},
        {"export-columns-rare-open",
         {560, 520},
         [](ScreenContext& c) -> QWidget* {
             std::vector<BelegBlatt::Spalte> felder{{"_type", "Type"},
                                                    {"_date", "Date"},
                                                    {"issuer.name", "Issuer"},
                                                    {"amounts.total", "Total"},
                                                    {"amounts.vat", "VAT"},
                                                    {"invoice.number", "Invoice number"},
                                                    {"payment.method", "Payment"},
                                                    {"iban", "IBAN"},
                                                    {"customer.number", "Customer number with a long title"}};
             std::vector<BelegBlatt::Spalte> attribute{{"attr:Vendor", "Vendor"}, {"attr:Category", "Category"}};
             auto* sheet = new BelegExportSpaltenSheet(QStringLiteral("Save as Excel"),
                                                       QStringLiteral("Fields of “Receipts”"), felder, attribute,
                                                       {"iban", "customer.number", "attr:Category"}, {}, 42, {});
             c.owned.emplace_back(sheet);
             sheet->model().setSeltenOffen(QStringLiteral("Fields of “Receipts”"), true);
             return sheet;
         }},
        {"export-check-mixed", {780, 620}, [](ScreenContext& c) -> QWidget* { return checkSheet(c, false); }},
        {"export-check-reading", {780, 620}, [](ScreenContext& c) -> QWidget* { return checkSheet(c, true); }},
        {"doctype-editor-prompt",
         {680, 760},
         [](ScreenContext& c) -> QWidget* { return doctypeEditor(c, DoctypeScreen::prompt); }},
        {"doctype-editor-fields",
         {760, 900},
         [](ScreenContext& c) -> QWidget* { return doctypeEditor(c, DoctypeScreen::fields); }},
        {"doctype-editor-no-skeleton",
         {680, 760},
         [](ScreenContext& c) -> QWidget* { return doctypeEditor(c, DoctypeScreen::noSkeleton); }},
        {"doctype-template-confirmation",
         {},
         [](ScreenContext& c) -> QWidget* { return doctypeEditor(c, DoctypeScreen::confirmation); }},
        {"doctype-import", {}, [](ScreenContext& c) -> QWidget* { return doctypeImport(c); }},
        {"store-new-tag",
         {},
         [](ScreenContext& c) -> QWidget* {
             auto* sheet = new NewTagSheet([](const std::string&, const std::optional<std::string>&) {});
             sheet->nameField()->setText("Paid");
             Q_EMIT sheet->nameField()->textEdited("Paid");
             sheet->swatches()[1]->click();
             return c.owned.emplace_back(sheet).get();
         }},
        {"store-note",
         {},
         [](ScreenContext& c) -> QWidget* {
             KBDocument doc;
             doc.id = "N1";
             doc.filename = "Lease agreement 2026.pdf";
             return c.owned
                 .emplace_back(new DocumentNoteSheet(doc, "Renewal due in March.\nAsk about the garage.",
                                                     [](const KBDocument&, const std::string&) {}))
                 .get();
         }},
        {"store-deadline",
         {},
         [](ScreenContext& c) -> QWidget* {
             KBDocument doc;
             doc.id = "N1";
             doc.filename = "Lease agreement 2026.pdf";
             DocumentDeadlineSheetModel::Services services;
             const auto now = c.now;
             services.now = [now] { return now; };
             KBDeadline stored;
             stored.docId = doc.id;
             stored.kind = KBDeadline::Kind::reminder;
             stored.date = c.now + std::chrono::hours(24 * 40);
             stored.leadDays = 7;
             return c.owned.emplace_back(new DocumentDeadlineSheet(doc, stored, services)).get();
         }},
        {"store-qa-editor",
         {},
         [](ScreenContext& c) -> QWidget* {
             auto* sheet = new QAEditorSheet([](const std::string&, const std::string&) {});
             sheet->questionField()->setText("Who is our contact at the insurance?");
             sheet->answerEditor()->setPlainText("Anna Berger, +43 1 234 56 78, claims department.");
             return c.owned.emplace_back(sheet).get();
         }},
        {"store-send",
         {},
         [](ScreenContext& c) -> QWidget* {
             KBDocument doc;
             doc.id = "S1";
             doc.projectId = screenStore;
             doc.filename = "Offer roof renovation.pdf";
             DeliveryStore::Environment e;
             e.sync = &c.sync;
             e.settings = &c.settings;
             e.file = c.home.path() / "deliveries.json";
             auto deliveries = std::make_shared<DeliveryStore>(std::move(e));
             c.kept.push_back(deliveries);
             return c.owned.emplace_back(new SendDocumentSheet(doc, c.sync, *deliveries, c.log)).get();
         }},
        {"store-folder-name",
         {},
         [](ScreenContext& c) -> QWidget* {
             return c.owned
                 .emplace_back(new FolderNameSheet(
                     "Insurance", std::string("book.fill"), std::string("#DC2626"),
                     [](const std::string&, const std::optional<std::string>&, const std::optional<std::string>&) {}))
                 .get();
         }},
        {"store-folder-new",
         {},
         [](ScreenContext& c) -> QWidget* {
             return c.owned
                 .emplace_back(new FolderNameSheet(
                     "", std::nullopt, std::nullopt,
                     [](const std::string&, const std::optional<std::string>&, const std::optional<std::string>&) {}))
                 .get();
         }},
        {"store-smart-search-name",
         {},
         [](ScreenContext& c) -> QWidget* {
             return c.owned.emplace_back(new SmartSearchNameSheet("", [](const std::string&) {})).get();
         }},
        {"store-rename", {}, [](ScreenContext& c) -> QWidget* { return renameSheet(c, false); }},
        {"store-rename-error", {}, [](ScreenContext& c) -> QWidget* { return renameSheet(c, true); }},
        // The name sheets with a name their rule refuses: the sentence under the field, Save off.
        {"store-rename-refused",
         {},
         [](ScreenContext& c) -> QWidget* {
             auto* sheet = renameSheet(c, false);
             static_cast<RenameDocumentSheet*>(sheet)->model().setName("Offer 2026/03 roof.pdf");
             QApplication::processEvents();
             return sheet;
         }},
        {"store-folder-new-refused",
         {},
         [](ScreenContext& c) -> QWidget* {
             auto* sheet =
                 c.owned
                     .emplace_back(new FolderNameSheet("", std::nullopt, std::nullopt,
                                                       [](const std::string&, const std::optional<std::string>&,
                                                          const std::optional<std::string>&) {}))
                     .get();
             sheet->show();
             static_cast<FolderNameSheet*>(sheet)->model().setName("Taxes 2025/2026");
             QApplication::processEvents();
             return sheet;
         }},
        {"doctype-from-reading", {}, [](ScreenContext& c) -> QWidget* { return doctypeFromReading(c); }},
        {"template-questionnaire",
         {},
         [](ScreenContext& c) -> QWidget* {
             TemplateScreen t(c, screenStore, true);
             auto* sheet = new DocumentTemplatesSheet(
                 *t.drafts, DocumentTemplatesSheet::Options{screenStore, std::nullopt, true, t.contract.id, true});
             c.owned.emplace_back(sheet);
             t.settle();
             sheet->model().setZweck("Renovation of a roof for a private customer");
             sheet->model().fragen();
             t.settle();
             return sheet->questionnaire();
         }},
        {"main-window-overview",
         {940, 620},
         [](ScreenContext& c) -> QWidget* {
             // Three more stores, as the overview of a main window at its default size shows them.
             auto& store = c.store;
             const char* names[] = {"Bookkeeping 2026", "Family & Home", "Work Projects"};
             for (int s = 0; s < 3; ++s) {
                 const std::string id = "F000000" + std::to_string(s) + "-0000-4000-8000-000000000001";
                 store.createProject(id, kelvane::testing::storeName(names[s]));
                 for (int d = 0; d < 2 + s; ++d) {
                     const std::string doc = id.substr(0, 8) + "-doc-" + std::to_string(d);
                     store.addDocument(doc, id, kelvane::testing::storedName("Document " + std::to_string(d) + ".pdf"),
                                       KBSourceType::document, 2048, "test-model", std::nullopt, std::nullopt, c.now);
                     store.insertChunks(doc, id, {{0, std::nullopt, std::string(300, 'a'), {1.0f, 0.0f, 0.0f}}}, {});
                 }
             }
             makeWorld(c, [](ScreenContext&, ChatAreaWorld&) {});
             WindowTarget target;
             target.id = makeWindowId();
             target.tab = MainTab::chat;
             target.selection = ChatAreaSelection::overview();
             QWidget* window = c.scenes.open("main", target);
             for (int i = 0; i < 100 && !window->findChild<QWidget*>("dashboard-chart-view"); ++i) {
                 std::this_thread::sleep_for(std::chrono::milliseconds(20));
                 c.settle();
             }
             return window;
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

// A window that shows one fault each check looks for, and its sound twin: a check must find
// its fault in the first, and no check may find anything in the second.
struct FixtureCase {
    const char* name;
    screens::Finding::Rule rule;
    //! Text the finding must name (the widget the fault is in).
    const char* naming;
    std::function<void(QWidget& window, bool faulty)> build;
    QSize size{420, 260};
};

std::vector<FixtureCase> fixtureCases() {
    using Rule = screens::Finding::Rule;
    const auto chip = [](const QString& text, QWidget* parent) {
        auto* b = new QPushButton(text, parent);
        b->setStyleSheet(QStringLiteral("QPushButton { background: #dbeafe; border-radius: 9px; padding: 2px 8px; }"));
        return b;
    };
    // Icon and button in one grid cell, a name held narrower than its text, the program's name
    // in the title (its manager adds it once more).
    const auto basics = [](QWidget& window, bool faulty) {
        window.setWindowTitle(faulty ? QStringLiteral("Kelvane \u2014 Overview") : QStringLiteral("Overview"));
        auto* v = new QVBoxLayout(&window);
        auto* grid = new QGridLayout;
        grid->addWidget(new QLabel(QStringLiteral("Icon"), &window), 0, 0);
        grid->addWidget(new QPushButton(QStringLiteral("New Folder"), &window), 0, faulty ? 0 : 1);
        v->addLayout(grid);
        auto* name = new QLabel(QStringLiteral("Knowledge Store Files of the whole family"), &window);
        name->setObjectName(QStringLiteral("fixture-name"));
        if (faulty) name->setFixedWidth(90);
        v->addWidget(name);
        v->addStretch(1);
    };
    return {
        {"icon and button in one cell", Rule::overlap, "New Folder", basics},
        {"a name held narrower than its text", Rule::cutText, "fixture-name", basics},
        {"the program named twice", Rule::titleTwice, "Kelvane", basics},
        {"wrapped lines held to one line", Rule::cutText, "fixture-wrapped",
         [](QWidget& window, bool faulty) {
             auto* v = new QVBoxLayout(&window);
             auto* hint = new QLabel(
                 QStringLiteral("Answer the questions below, or write there what should be written."), &window);
             hint->setObjectName(QStringLiteral("fixture-wrapped"));
             hint->setWordWrap(true);
             hint->setFixedWidth(160);
             if (faulty) hint->setFixedHeight(hint->fontMetrics().lineSpacing());
             v->addWidget(hint);
             v->addStretch(1);
         }},
        {"splitter panes wider than the window", Rule::overlap, "fixture-panes",
         [](QWidget& window, bool faulty) {
             auto* v = new QVBoxLayout(&window);
             auto* panes = new QSplitter(Qt::Horizontal, &window);
             panes->setObjectName(QStringLiteral("fixture-panes"));
             panes->setChildrenCollapsible(false);
             for (int i = 0; i < 2; ++i) panes->addWidget(new QLabel(QStringLiteral("Pane"), panes));
             for (int i = 0; i < 2; ++i) panes->widget(i)->setMinimumWidth(faulty ? 300 : 150);
             v->addWidget(panes);
         }},
        // A footer's totals with its buttons placed over the line's end rather than beside it.
        {"totals under the footer's buttons",
         Rule::covered,
         "fixture-totals",
         [](QWidget& window, bool faulty) {
             auto* v = new QVBoxLayout(&window);
             auto* footer = new QWidget(&window);
             auto* row = new QHBoxLayout(footer);
             auto* totals = new QLabel(
                 QStringLiteral("3 of 3 documents read · Total 1,234.50 EUR · 56.00 USD · 12.00 CHF"), footer);
             totals->setObjectName(QStringLiteral("fixture-totals"));
             row->addWidget(totals, 1);
             auto* exportButton = new QToolButton(footer);
             exportButton->setText(QStringLiteral("Export"));
             exportButton->setAutoFillBackground(true);
             if (faulty) {
                 // Free-standing at the right edge, where the line still runs.
                 exportButton->adjustSize();
                 exportButton->move(150, 4);
             } else {
                 row->addWidget(exportButton);
             }
             v->addWidget(footer);
             v->addStretch(1);
         },
         {640, 120}},
        // Hover icons over a row: over a cell's text, or over the empty end of the row.
        {"hover icons over a cell",
         Rule::covered,
         "fixture-hover-icons",
         [](QWidget& window, bool faulty) {
             auto* v = new QVBoxLayout(&window);
             auto* view = new QTreeView(&window);
             auto* model = new QStandardItemModel(3, 3, view);
             for (int r = 0; r < 3; ++r) {
                 model->setItem(r, 0, new QStandardItem(QStringLiteral("Invoice %1.pdf").arg(r + 1)));
                 model->setItem(r, 1, new QStandardItem(QStringLiteral("1,234.50 EUR")));
                 model->setItem(r, 2, new QStandardItem(QString()));
             }
             view->setModel(model);
             view->setRootIsDecorated(false);
             view->header()->resizeSection(0, 140);
             view->header()->resizeSection(1, 130);
             v->addWidget(view);
             window.resize(460, 200);
             window.show();
             QCoreApplication::processEvents();
             auto* icons = new QWidget(view->viewport());
             icons->setObjectName(QStringLiteral("fixture-hover-icons"));
             icons->setAutoFillBackground(true);
             auto* h = new QHBoxLayout(icons);
             h->setContentsMargins(4, 2, 4, 2);
             for (const char* name : {"Tags", "Open"}) {
                 auto* b = new QToolButton(icons);
                 b->setText(QString::fromLatin1(name));
                 h->addWidget(b);
             }
             icons->adjustSize();
             const QRect cell = view->visualRect(model->index(0, faulty ? 1 : 2));
             icons->move(cell.left(), cell.top());
             icons->show();
         },
         {460, 200}},
        {"a tab bar that needs its arrows",
         Rule::clipped,
         "fixture-tabs",
         [](QWidget& window, bool faulty) {
             auto* v = new QVBoxLayout(&window);
             auto* tabs = new QTabWidget(&window);
             tabs->tabBar()->setObjectName(QStringLiteral("fixture-tabs"));
             tabs->setUsesScrollButtons(true);
             tabs->setElideMode(Qt::ElideNone);
             const QStringList names{QStringLiteral("General"), QStringLiteral("Documents"), QStringLiteral("Search"),
                                     QStringLiteral("Web Sharing"), QStringLiteral("Statistics")};
             for (const auto& name : faulty ? names : names.mid(0, 3)) tabs->addTab(new QWidget, name);
             v->addWidget(tabs);
         },
         {300, 200}},
        {"a chip row cut at the edge",
         Rule::clipped,
         "Insurance",
         [chip](QWidget& window, bool faulty) {
             auto* v = new QVBoxLayout(&window);
             auto* area = new QScrollArea(&window);
             area->setHorizontalScrollBarPolicy(Qt::ScrollBarAlwaysOff);
             area->setVerticalScrollBarPolicy(Qt::ScrollBarAlwaysOff);
             area->setFrameShape(QFrame::NoFrame);
             area->setWidgetResizable(true);
             auto* chips = new QWidget;
             auto* h = new QHBoxLayout(chips);
             h->setContentsMargins(0, 0, 0, 0);
             QStringList names{QStringLiteral("Tax"), QStringLiteral("Car")};
             if (faulty) names << QStringLiteral("Household") << QStringLiteral("Bank") << QStringLiteral("Insurance");
             for (const auto& name : names) h->addWidget(chip(name, chips));
             h->addStretch(1);
             area->setWidget(chips);
             area->setFixedHeight(chips->sizeHint().height());
             v->addWidget(area);
             v->addStretch(1);
         },
         {260, 120}},
        {"a button narrower than its text", Rule::cutText, "Export as Package",
         [](QWidget& window, bool faulty) {
             auto* v = new QVBoxLayout(&window);
             auto* b = new QPushButton(QStringLiteral("Export as Package…"), &window);
             if (faulty) b->setFixedWidth(70);
             v->addWidget(b, 0, Qt::AlignLeft);
             v->addStretch(1);
         }},
        {"cells cut without an ellipsis", Rule::cutText, "fixture-cells",
         [](QWidget& window, bool faulty) {
             auto* v = new QVBoxLayout(&window);
             auto* view = new QTreeView(&window);
             view->setObjectName(QStringLiteral("fixture-cells"));
             auto* model = new QStandardItemModel(2, 2, view);
             model->setItem(0, 0, new QStandardItem(QStringLiteral("Tenancy agreement for the flat in town.pdf")));
             model->setItem(1, 0, new QStandardItem(QStringLiteral("Car.pdf")));
             view->setModel(model);
             view->header()->resizeSection(0, 120);
             // Eliding is the view's default; the faulty view cuts its cells instead.
             if (faulty) view->setTextElideMode(Qt::ElideNone);
             v->addWidget(view);
         }},
        {"a text area of two lines",
         Rule::shortTextArea,
         "fixture-text-area",
         [](QWidget& window, bool faulty) {
             auto* v = new QVBoxLayout(&window);
             // One that grows with its text starts at one line: sound as long as its text fits.
             auto* field = new QPlainTextEdit(&window);
             field->setPlainText(QStringLiteral("Hello"));
             field->setFixedHeight(field->fontMetrics().lineSpacing() + 12);
             field->setVerticalScrollBarPolicy(Qt::ScrollBarAlwaysOff);
             v->addWidget(field);
             auto* area = new QTextEdit(&window);
             area->setObjectName(QStringLiteral("fixture-text-area"));
             QStringList lines;
             for (int i = 1; i <= 12; ++i) lines << QStringLiteral("Line %1 of the letter to the landlord.").arg(i);
             area->setPlainText(lines.join(QLatin1Char('\n')));
             area->setFixedHeight(faulty ? 2 * area->fontMetrics().lineSpacing() + 12
                                         : 6 * area->fontMetrics().lineSpacing() + 12);
             v->addWidget(area);
             v->addStretch(1);
         },
         {420, 300}},
        {"German in the English interface", Rule::foreignText, "fixture-provider",
         [](QWidget& window, bool faulty) {
             auto* v = new QVBoxLayout(&window);
             auto* provider = new QComboBox(&window);
             provider->setObjectName(QStringLiteral("fixture-provider"));
             provider->addItems({QStringLiteral("Ollama"),
                                 faulty ? QStringLiteral("LM Studio (lokal)") : QStringLiteral("LM Studio (local)")});
             v->addWidget(provider);
             auto* quoted = new QLabel(faulty ? QStringLiteral("Deleted \u00bblease.pdf\u00ab.")
                                              : QStringLiteral("Deleted \u201clease.pdf\u201d."),
                                       &window);
             v->addWidget(quoted);
             // English words that share letters with German ones: "under", "Undo", "overall".
             v->addWidget(new QLabel(faulty ? QStringLiteral("In \u201eSection\u201c")
                                            : QStringLiteral("Undo the sections under \u201cSection\u201d overall"),
                                     &window));
             v->addStretch(1);
         }},
        {"a name shortened beside empty room", Rule::elidedWithRoom, "fixture-short-name",
         [](QWidget& window, bool faulty) {
             auto* h = new QHBoxLayout(&window);
             auto* name = new EllipsisLabel(QStringLiteral("Tenancy agreement for the flat.pdf"), &window);
             name->setObjectName(QStringLiteral("fixture-short-name"));
             if (faulty) name->setFixedWidth(70);
             h->addWidget(name, faulty ? 0 : 1);
             if (faulty) h->addStretch(1);
         }},
        {"a message shortened inside a word", Rule::cutMidWord, "fixture-message",
         [](QWidget& window, bool faulty) {
             auto* h = new QHBoxLayout(&window);
             auto* message = new EllipsisLabel(QStringLiteral("7 documents could not be read \u2013 see the log."),
                                               &window, Qt::ElideMiddle);
             message->setObjectName(QStringLiteral("fixture-message"));
             if (faulty) message->setFixedWidth(120);
             h->addWidget(message, 1);
             auto* close = new QPushButton(QStringLiteral("Close"), &window);
             h->addWidget(close);
         }},
        {"a column shortened while the view has room", Rule::elidedWithRoom, "fixture-narrow-column",
         [](QWidget& window, bool faulty) {
             auto* v = new QVBoxLayout(&window);
             auto* view = new QTreeView(&window);
             view->setObjectName(QStringLiteral("fixture-narrow-column"));
             view->setRootIsDecorated(false);
             auto* model = new QStandardItemModel(2, 2, view);
             model->setItem(0, 0, new QStandardItem(QStringLiteral("Tenancy agreement for the flat.pdf")));
             model->setItem(0, 1, new QStandardItem(QStringLiteral("2 KB")));
             model->setItem(1, 0, new QStandardItem(QStringLiteral("Car.pdf")));
             model->setItem(1, 1, new QStandardItem(QStringLiteral("1 KB")));
             view->setModel(model);
             view->header()->setStretchLastSection(true);
             view->header()->resizeSection(0, faulty ? 90 : 250);
             v->addWidget(view);
         }},
        {"a sideways scroll bar", Rule::sidewaysBar, "fixture-wide-list",
         [](QWidget& window, bool faulty) {
             auto* v = new QVBoxLayout(&window);
             auto* view = new QTreeView(&window);
             view->setObjectName(QStringLiteral("fixture-wide-list"));
             view->setRootIsDecorated(false);
             auto* model = new QStandardItemModel(1, 3, view);
             for (int column = 0; column < 3; ++column)
                 model->setItem(0, column, new QStandardItem(QStringLiteral("x")));
             view->setModel(model);
             view->header()->setStretchLastSection(false);
             for (int column = 0; column < 3; ++column) view->header()->resizeSection(column, faulty ? 200 : 100);
             v->addWidget(view);
         }},
        {"a toolbar cut at the window edge",
         Rule::cutAtEdge,
         "fixture-count",
         [](QWidget& window, bool faulty) {
             // A bar that keeps its least width whatever its window: what does not fit is cut.
             auto* v = new QVBoxLayout(&window);
             auto* bar = new QWidget(&window);
             auto* h = new QHBoxLayout(bar);
             auto* search = new QLineEdit(bar);
             search->setFixedWidth(faulty ? 300 : 160);
             h->addWidget(search);
             auto* count = new QLabel(QStringLiteral("0 of 0 requests"), bar);
             count->setObjectName(QStringLiteral("fixture-count"));
             h->addWidget(count);
             h->addStretch(1);
             bar->setMinimumWidth(bar->minimumSizeHint().width());
             v->addWidget(bar);
             v->addStretch(1);
         },
         {380, 120}},
        {"a choice cut in its box", Rule::cutAtEdge, "fixture-endpoints",
         [](QWidget& window, bool faulty) {
             auto* h = new QHBoxLayout(&window);
             auto* endpoints = new QComboBox(&window);
             endpoints->setObjectName(QStringLiteral("fixture-endpoints"));
             endpoints->addItem(QStringLiteral("All endpoints"));
             if (faulty) endpoints->setFixedWidth(70);
             h->addWidget(endpoints);
             h->addStretch(1);
         }},
        {"a sheet taller than the small screen",
         Rule::offScreen,
         "fixture-tall-sheet",
         [](QWidget& window, bool faulty) {
             auto* sheet = new QDialog(&window);
             sheet->setObjectName(QStringLiteral("fixture-tall-sheet"));
             sheet->resize(faulty ? QSize(760, 720) : QSize(500, 300));
             QTimer::singleShot(0, sheet, &QDialog::show);
         },
         {900, 600}},
        {"a sheet off the centre of its window",
         Rule::offScreen,
         "fixture-placed-sheet",
         [](QWidget& window, bool faulty) {
             auto* sheet = new QDialog(&window);
             sheet->setObjectName(QStringLiteral("fixture-placed-sheet"));
             sheet->resize(500, 300);
             QTimer::singleShot(0, sheet, [sheet, faulty] {
                 sheet->show();
                 if (faulty) sheet->move(sheet->parentWidget()->window()->geometry().topLeft() + QPoint(0, 40));
             });
         },
         {900, 600}},
    };
}

// The document list paints its rows itself, so the checks of labels and cells do not see its
// names: a name shortened where the row leaves the room it needs, or down to a few letters.
std::vector<screens::Finding> shortenedListNames(QWidget& window) {
    std::vector<screens::Finding> out;
    for (auto* list : window.findChildren<DocumentListView*>()) {
        QListView* view = list->listView();
        if (!view->isVisibleTo(&window)) continue;
        const auto& rows = list->rows().rows();
        const QFontMetricsF metrics(Style::font(13));
        // The name column's width as its header title shows it.
        int nameColumn = 0;
        if (auto* title = list->findChild<QWidget*>(QStringLiteral("kb-header-name"));
            title && title->isVisibleTo(&window) && title->parentWidget())
            nameColumn = title->parentWidget()->width();
        // What the text columns hold beyond their widest text (and the least width of a column):
        // room the name could have had.
        std::map<std::size_t, std::pair<double, double>> columns;  // width, widest text
        for (const auto& row : rows)
            for (std::size_t j = 0; j < row.cells.size(); ++j) {
                const auto& cell = row.cells[j];
                if (cell.kind != DocumentListColumns::RowCell::Kind::text || !cell.column) continue;
                auto& [width, widest] = columns[j];
                width = cell.width;
                widest = std::max(widest, QFontMetricsF(Style::font(12)).horizontalAdvance(cell.text));
            }
        double columnSlack = 0;
        for (const auto& [j, column] : columns)
            columnSlack += std::max(0.0, column.first - std::max(ListColumnLayout::minimumWidth, column.second + 12));
        for (std::size_t i = 0; i < rows.size(); ++i) {
            const auto& row = rows[i];
            if (row.kind != DocumentListContent::Row::Kind::document || !row.document) continue;
            const QRect rect = view->visualRect(list->rows().index(static_cast<int>(i)));
            if (!rect.intersects(view->viewport()->rect())) continue;
            const auto line = DocumentRowDelegate::nameLine(row, rect);
            const QString whole = QString::fromStdString(row.document->document->filename);
            if (line.name == whole) continue;
            const double lacking = metrics.horizontalAdvance(whole) - metrics.horizontalAdvance(line.name);
            // What the row leaves empty after its last cell, less the room of a hovered row's buttons.
            double cellsEnd = rect.left() + row.cellsLeft;
            for (const auto& cell : row.cells) cellsEnd += cell.span();
            const double spare =
                row.cells.empty() ? 0 : std::max(0.0, view->viewport()->width() - cellsEnd - row.actions) + columnSlack;
            const auto letters = line.name.size() - 1;
            const std::string what =
                "kb-flat-list: \"" + whole.toStdString() + "\" shown as \"" + line.name.toStdString() + "\"";
            const auto fields = std::count_if(row.cells.begin(), row.cells.end(), [](const auto& cell) {
                return cell.kind == DocumentListColumns::RowCell::Kind::field;
            });
            if (letters < 4)
                out.push_back({screens::Finding::Rule::elidedWithRoom,
                               what + ", " + std::to_string(letters) + " letters of its name"});
            else if (lacking <= spare)
                out.push_back(
                    {screens::Finding::Rule::elidedWithRoom,
                     what + " while the row leaves " + std::to_string(static_cast<int>(spare)) + " px empty"});
            // Field columns give way before the name does: they leave the view first.
            else if (fields > 0 && nameColumn > 0 && nameColumn < DocumentListColumns::nameGivesWayTo - 1)
                out.push_back({screens::Finding::Rule::elidedWithRoom, what + " in a name column of " +
                                                                           std::to_string(nameColumn) + " px beside " +
                                                                           std::to_string(fields) + " field columns"});
        }
    }
    return out;
}

// The sizes a user sees first and after maximising: the main window at 940 × 620 and its
// detail area, that area maximised, and the screens named after those sizes.
bool atWindowSize(const Screen& screen) {
    const QString name = QString::fromStdString(screen.name);
    return screen.size == QSize(940, 620) || screen.size == storePageDefault || screen.size == storePageMaximised ||
           name.endsWith(QStringLiteral("-default-size")) || name.endsWith(QStringLiteral("-maximised")) ||
           name.endsWith(QStringLiteral("-small-screen"));
}

// Each screen writes "<name>.png" and its findings are listed by name: a name given twice
// overwrites one picture with another and hides one screen's findings behind the other's.
int namesGivenTwice() {
    int failures = 0;
    std::set<std::string> names;
    for (const auto& screen : catalogue())
        if (!names.insert(screen.name).second) {
            std::cerr << "the screen name \"" << screen.name << "\" is given twice\n";
            ++failures;
        }
    return failures;
}

// The rules of the window's own sizes, for their own cases as for those screens alone.
bool edgeRule(screens::Finding::Rule rule) {
    using Rule = screens::Finding::Rule;
    return rule == Rule::elidedWithRoom || rule == Rule::sidewaysBar || rule == Rule::cutAtEdge ||
           rule == Rule::offScreen || rule == Rule::cutMidWord;
}

std::vector<screens::Finding> fixtureFindings(QWidget& window, bool edges) {
    auto found = screens::check(window, QStringLiteral("Kelvane"));
    if (edges)
        for (auto& f : screens::checkEdges(window, window.screen()->availableGeometry())) found.push_back(f);
    return found;
}

int checkFixture() {
    int failures = namesGivenTwice();
    const auto make = [](const FixtureCase& c, bool faulty) {
        auto window = std::make_unique<QWidget>();
        window->setWindowTitle(QStringLiteral("Fixture"));
        c.build(*window, faulty);
        // A minimum of its own, as a window has, keeps the layout from widening the window.
        window->setMinimumSize(c.size);
        window->resize(c.size);
        window->show();
        QCoreApplication::processEvents();
        QCoreApplication::processEvents();
        return window;
    };
    for (const auto& c : fixtureCases()) {
        const auto faulty = make(c, true);
        bool found = false;
        for (const auto& f : fixtureFindings(*faulty, edgeRule(c.rule))) {
            std::cout << "fixture \"" << c.name << "\": " << screens::ruleName(f.rule) << ": " << f.text << "\n";
            if (f.rule == c.rule && f.text.find(c.naming) != std::string::npos) found = true;
        }
        if (!found) {
            std::cerr << "fixture \"" << c.name << "\": the check \"" << screens::ruleName(c.rule) << "\" missed it\n";
            ++failures;
        }
        const auto sound = make(c, false);
        for (const auto& f : fixtureFindings(*sound, edgeRule(c.rule))) {
            std::cerr << "sound fixture \"" << c.name << "\": " << screens::ruleName(f.rule) << ": " << f.text << "\n";
            ++failures;
        }
    }
    return failures == 0 ? 0 : 1;
}

// The program's guard, with what a handler let out told on standard error and counted: the
// screen it happened in fails, and the catalogue goes on.
class ScreensApplication final : public GuardedApplication {
public:
    using GuardedApplication::GuardedApplication;
    int escapes = 0;

protected:
    void escaped(QObject* receiver, QEvent*, const std::exception& error) noexcept override {
        ++escapes;
        std::cerr << "a handler of " << (receiver ? receiver->metaObject()->className() : "nothing")
                  << " let out an exception: " << error.what() << "\n";
    }
};

}  // namespace

int main(int argc, char** argv) {
    const std::string usage = std::string(
                                  "usage: kelvane-screens [FOLDER [--part K/N]] | --check-fixture\n"
                                  "Renders every catalogued window offscreen into PNG files in FOLDER (default: ") +
                              KELVANE_SCREENS_DIR +
                              ") and fails on an overlap or a cut label; --check-fixture checks the checks.\n";
    const auto line = kelvane::platform::readCommandLine(
        argc, argv, {"kelvane-screens", usage, {"--check-fixture"}, {"--part"}, 0, 1});
    if (line.status) return *line.status;
    // One screen of 1280 × 720, the smallest the windows must fit on.
    // Its own file: both build trees may run this program at once.
    const std::filesystem::path screenConfig =
        std::filesystem::temp_directory_path() / ("kelvane-screens-screen-" + std::to_string(::getpid()) + ".json");
    {
        std::ofstream config(screenConfig);
        config << R"({"screens": [{"name": "small", "x": 0, "y": 0, "width": )" << smallScreen.width()
               << R"(, "height": )" << smallScreen.height()
               << R"(, "logicalDpi": 96, "logicalBaseDpi": 96, "dpr": 1}]})";
    }
    qputenv("QT_QPA_PLATFORM", QByteArray("offscreen:configfile=") + QByteArray::fromStdString(screenConfig.string()));
    qputenv("QT_SCALE_FACTOR", "1");
    qputenv("QT_ENABLE_HIGHDPI_SCALING", "0");
    const bool fixture = line.has("--check-fixture");
    std::filesystem::path folder = line.operands.empty() ? KELVANE_SCREENS_DIR : line.operands.front();
    // "--part K/N" renders every Nth screen from the Kth on, so that N processes share the
    // catalogue: one process for all of it was the longest test of each tree.
    std::size_t part = 1, parts = 1;
    if (const auto given = line.value("--part");
        given && (fixture || std::sscanf(given->c_str(), "%zu/%zu", &part, &parts) != 2))
        parts = 0;
    if (fixture && !line.operands.empty()) parts = 0;
    if (parts == 0 || part == 0 || part > parts) {
        std::cerr << "kelvane-screens: “--part” needs K/N with 1 ≤ K ≤ N, and --check-fixture stands alone\n" << usage;
        return 2;
    }
    if (!fixture) std::filesystem::create_directories(folder);

    ScreensApplication app(argc, argv);
    kelvane::platform::SystemInfo::keepCNumbersAndTimes();
    // The platform has read it.
    std::filesystem::remove(screenConfig);
    QApplication::setQuitOnLastWindowClosed(false);
    QApplication::setApplicationDisplayName("Kelvane");
    QFont font("DejaVu Sans");
    font.setPixelSize(13);
    QApplication::setFont(font);
    if (fixture) return checkFixture();

    // The views the windows ask for by name are the program's, registered the way it
    // registers them, on shared parts of a data folder of their own.
    kelvane::testing::TempHome programHome;
    if (!program::prepare()) return 1;
    // The screens' store, for the views that show the program's own stores.
    KnowledgeBaseStore::shared().createProject(screenStore, kelvane::testing::storeName("Household"));
    static const std::vector<std::string> launchArguments{"kelvane-screens"};
    static AppDelegate delegate(program::services(launchArguments));
    program::registerViews(delegate, nullptr);
    // Only these screens show the neutral view on purpose: their windows open without content.
    const std::set<std::string> placeholderScreens{"chunk-inspector-placeholder", "answer-trace-placeholder",
                                                   "document-draft-placeholder"};
    std::vector<std::string> unregistered;
    ViewRegistry::shared().onMissing(
        [&unregistered](const QString& name) { unregistered.push_back(name.toStdString()); });
    std::vector<std::string> checked;
    // A screen may put its own fixture behind some of these; each starts from the program's.
    const ViewRegistry programViews = ViewRegistry::shared();

    int failures = namesGivenTwice();
    int findings = 0;
    // Findings known and left to their owners, one "<screen> <rule>" a line; the list only
    // shrinks: an entry whose finding is gone fails too.
    std::set<std::string> openFindings;
    std::set<std::string> seenOpen;
    if (std::ifstream list(KELVANE_OPEN_FINDINGS); list) {
        for (std::string line; std::getline(list, line);) {
            if (const auto hash = line.find('#'); hash != std::string::npos) line.erase(hash);
            while (!line.empty() && (line.back() == ' ' || line.back() == '\t')) line.pop_back();
            if (!line.empty()) openFindings.insert(line);
        }
    }
    // KELVANE_SCREENS_ONLY=<part of a name>: only those screens, the list of known findings unchecked.
    const QString only = qEnvironmentVariable("KELVANE_SCREENS_ONLY");
    const std::vector<Screen> screens = catalogue();
    std::set<std::string> inPart;
    for (std::size_t index = 0; index < screens.size(); ++index) {
        const Screen& screen = screens[index];
        if (index % parts != part - 1) continue;
        if (!only.isEmpty() && !QString::fromStdString(screen.name).contains(only)) continue;
        inPart.insert(screen.name);
        ViewRegistry::shared() = programViews;
        ScreenContext context;
        unregistered.clear();
        const int escapesBefore = app.escapes;
        QWidget* window = screen.make(context);
        if (!window) {
            std::cerr << screen.name << ": no window\n";
            ++failures;
            continue;
        }
        if (!screen.size.isEmpty()) window->resize(screen.size);
        window->show();
        context.settle();
        // A world's views load on the pool after they are shown: give them a moment.
        for (int round = 0; context.worldViews && round < 10; ++round) {
            std::this_thread::sleep_for(std::chrono::milliseconds(30));
            context.settle();
        }
        // What a screen shows while a late piece (an image read on the pool, a queued layout) is
        // still coming in is not what a user looks at: a finding counts once the window has settled.
        const QString language = QString::fromUtf8(AppLanguage::current().rawValue());
        for (int round = 0;
             round < 20 && !screens::check(*window, QApplication::applicationDisplayName(), language).empty();
             ++round) {
            std::this_thread::sleep_for(std::chrono::milliseconds(50));
            context.settle();
        }
        QImage image = window->grab().toImage();
        const auto file = folder / (screen.name + ".png");
        if (!rendered(image, screen.size.isEmpty() ? window->size() : screen.size) ||
            !image.save(QString::fromStdString(file.string()), "PNG")) {
            std::cerr << screen.name << ": did not render (" << image.width() << "x" << image.height() << ")\n";
            ++failures;
            continue;
        }
        std::cout << file.string() << "\n";
        std::vector<screens::Finding> found = screens::check(*window, QApplication::applicationDisplayName(), language);
        // At the window's own sizes nothing may be shortened that fits, scroll sideways or be
        // cut at the edge; a window or sheet at its own size must fit the small screen.
        if (atWindowSize(screen)) {
            for (auto& f : screens::checkEdges(*window, window->screen()->availableGeometry())) found.push_back(f);
            for (auto& f : shortenedListNames(*window)) found.push_back(f);
        } else if (screen.size.isEmpty())
            for (auto& f : screens::offScreen(*window, window->screen()->availableGeometry())) found.push_back(f);
        for (const auto& f : found) {
            const std::string key = screen.name + " " + screens::ruleName(f.rule);
            const bool open = openFindings.count(key) > 0;
            std::cerr << screen.name << ": " << screens::ruleName(f.rule) << ": " << f.text
                      << (open ? " (open, listed)" : "") << "\n";
            seenOpen.insert(key);
            if (!open) ++findings;
        }
        if (app.escapes != escapesBefore) {
            std::cerr << screen.name << ": a handler let out an exception\n";
            ++failures;
        }
        if (placeholderScreens.count(screen.name)) continue;
        // The neutral view of a name nobody registered, asked for or shown.
        bool neutral = !unregistered.empty();
        for (auto* view : window->findChildren<ContentUnavailableView*>())
            if (view->title() == QObject::tr("Not available yet") && view->isVisibleTo(window)) neutral = true;
        if (auto* self = qobject_cast<ContentUnavailableView*>(window);
            self && self->title() == QObject::tr("Not available yet"))
            neutral = true;
        if (neutral) {
            std::cerr << screen.name << ": shows the placeholder view"
                      << (unregistered.empty() ? std::string()
                                               : " (no view registered as " + unregistered.front() + ")")
                      << "\n";
            ++failures;
        }
        checked.push_back(screen.name);
    }
    // A listed finding is looked for by the part that renders its screen; one of a screen the
    // catalogue no longer has, by the first part.
    std::set<std::string> names;
    for (const auto& screen : screens) names.insert(screen.name);
    for (const auto& key : openFindings) {
        const std::string name = key.substr(0, key.find(' '));
        const bool ours = inPart.count(name) > 0 || (part == 1 && names.count(name) == 0);
        if (only.isEmpty() && ours && !seenOpen.count(key)) {
            std::cerr << "open finding no longer found, remove it from the list: " << key << "\n";
            ++findings;
        }
    }
    std::cout << "Screen checks: " << findings << " findings\n";
    failures += findings;
    std::cout << "Checked for the placeholder view (" << checked.size() << " screens):";
    for (const auto& name : checked) std::cout << " " << name;
    std::cout << "\n";
    return failures == 0 ? 0 : 1;
}
