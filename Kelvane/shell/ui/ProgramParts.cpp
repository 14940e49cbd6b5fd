#include "Kelvane/shell/ui/ProgramParts.h"
#include "KelvaneCore/services/TextFolding.h"

#include "Kelvane/shell/ui/LaterQuestionsAgain.h"
#include "Kelvane/window/ui/MainWindow.h"

#include "Kelvane/receipts/BelegdatenAltbestand.h"
#include "Kelvane/receipts/BelegdatenAuslesen.h"
#include "Kelvane/receipts/ui/QtExportZiel.h"
#include "Kelvane/api/APIRequestLog.h"
#include "Kelvane/api/APIServer.h"
#include "Kelvane/audio/SpeechDictationService.h"
#include "Kelvane/audio/ui/RecordAudioSheet.h"
#include "Kelvane/crawler/ui/CrawlerSheet.h"
#include "Kelvane/chunkinspector/ui/ChunkInspectorView.h"
#include "Kelvane/chunkinspector/ui/DocumentVersionsSheet.h"
#include "Kelvane/chunkinspector/ui/VersionConflictSheet.h"
#include "Kelvane/editors/doctypes/ui/DokumenttypAusAuslesungSheet.h"
#include "Kelvane/chat/ChatStore.h"
#include "Kelvane/chat/CoreBridge.h"
#include "Kelvane/chat/ui/ChatView.h"
#include "Kelvane/trace/ui/AnswerTraceView.h"
#include "Kelvane/apidocs/ui/APIDocumentationViewModel.h"
#include "Kelvane/apidocs/ui/APIDocumentationWindow.h"
#include "Kelvane/ui/QtClipboard.h"

#include <QMessageBox>
#include "Kelvane/ui/SavesAtQuit.h"
#include "Kelvane/dashboard/CalendarDeadlineService.h"
#include "Kelvane/drafts/DraftStore.h"
#include "Kelvane/drafts/ui/DocumentDraftView.h"
#include "Kelvane/drafts/ui/DocumentTemplatesTab.h"
#include "Kelvane/knowledge/ui/list/DocumentDrag.h"
#include "Kelvane/knowledge/ui/fields/FeldsaetzePage.h"
#include "Kelvane/knowledge/ui/sheets/DocumentDeadlineSheet.h"
#include "Kelvane/knowledge/ui/sheets/DocumentNoteSheet.h"
#include "Kelvane/knowledge/ui/FieldSetSheets.h"
#include "Kelvane/knowledge/ui/FieldFooterModel.h"
#include "Kelvane/drafts/ui/DraftDocument.h"
#include "Kelvane/folders/StoreFolderWatcher.h"
#include "Kelvane/folders/ui/FolderDialogs.h"
#include "Kelvane/folders/ui/FolderMigrationSheet.h"
#include "Kelvane/knowledge/ui/KnowledgeBaseParts.h"
#include "Kelvane/knowledge/ui/sheets/NewTagSheet.h"
#include "Kelvane/knowledge/ui/sheets/QAEditorSheet.h"
#include "Kelvane/knowledge/ui/sheets/FolderNameSheet.h"
#include "Kelvane/knowledge/ui/sheets/RenameDocumentSheet.h"
#include "Kelvane/knowledge/ui/sheets/SendDocumentSheet.h"
#include "Kelvane/knowledge/ui/sheets/SmartSearchNameSheet.h"
#include "Kelvane/dashboard/ui/DashboardView.h"
#include "Kelvane/knowledge/ui/root/KnowledgeBaseView.h"
#include "Kelvane/knowledge/ui/DeliveryStatus.h"
#include "Kelvane/localmodels/ui/EmbeddingModelPickerSection.h"
#include "Kelvane/localmodels/ui/IndexingState.h"
#include "Kelvane/localmodels/ui/LocalModelPickerSection.h"
#include "Kelvane/onboarding/ui/OnboardingRegistration.h"
#include "Kelvane/knowledge/Formularauslesung.h"
#include "Kelvane/knowledge/KBFortschritt.h"
#include "Kelvane/knowledge/KnowledgeBaseManager.h"
#include "Kelvane/knowledge/ManagerStoreCatalog.h"
#include "Kelvane/knowledge/StoredFiles.h"
#include "Kelvane/knowledge/VaultSession.h"
#include "Kelvane/localmodels/MLXClient.h"
#include "Kelvane/shortcuts/DocumentAnalysis.h"
#include "Kelvane/shelllib/AppDelegate.h"
#include "Kelvane/shelllib/CrashReporter.h"
#include "Kelvane/shelllib/HangWatchdog.h"
#include "Kelvane/shelllib/UpdaterService.h"
#include "Kelvane/shelllib/NotificationManager.h"
#include "Kelvane/shelllib/SleepPreventer.h"
#include "Kelvane/shelllib/StoredFilesCleanup.h"
#include "Kelvane/models/AppSettings.h"
#include "Kelvane/models/LLMClient.h"
#include "Kelvane/processing/LooseFileProcessor.h"
#include "Kelvane/processing/WatchFolderMonitor.h"
#include "Kelvane/processing/ui/ProcessingView.h"
#include "Kelvane/api/ui/APIRequestsView.h"
#include "Kelvane/settingsstate/SettingsWindowState.h"
#include "Kelvane/settings/ui/AdvancedPage.h"
#include "Kelvane/settings/ui/ChatDisplayPage.h"
#include "Kelvane/settings/ui/DocumentTypesPage.h"
#include "Kelvane/settings/ui/FilingPage.h"
#include "Kelvane/settings/ui/PromptPage.h"
#include "Kelvane/settings/ui/EmbeddingModelPage.h"
#include "Kelvane/settings/ui/HTTPInterfacePage.h"
#include "Kelvane/settings/ui/KnowledgeBaseSettingsSections.h"
#include "Kelvane/settings/ui/KnowledgeStoresPage.h"
#include "Kelvane/settings/ui/QuickCommandsPage.h"
#include "Kelvane/settings/ui/SettingsPageRegistry.h"
#include "Kelvane/settings/ui/SettingsWindow.h"
#include "Kelvane/sync/CloudSyncService.h"
#include "Kelvane/packages/ProjectArchive.h"
#include "Kelvane/packages/ui/ImportDialogs.h"
#include "Kelvane/ui/SceneRegistry.h"
#include "Kelvane/ui/ViewRegistry.h"
#include "Kelvane/windowstate/MainViewState.h"
#include "Kelvane/window/WindowSession.h"
#include "Kelvane/window/ui/ChatAreaPackages.h"
#include "Kelvane/window/ui/ChatAreaView.h"
#include "Kelvane/window/ui/CrashReportQuestion.h"
#include "Kelvane/window/ui/PackageImportDialogs.h"
#include "Kelvane/window/ui/GuiShell.h"
#include "Kelvane/window/ui/ModalQueue.h"
#include "Kelvane/window/ui/LastWindowClose.h"
#include "Kelvane/window/MainViewChats.h"
#include "KelvaneCore/services/CoreIdentity.h"
#include "KelvaneCore/services/CoreJSON.h"
#include "KelvaneCore/services/LogManager.h"
#include "KelvaneCore/services/Modellpuffer.h"
#include "KelvaneCore/services/NotificationCenter.h"
#include "KelvaneCore/services/SettingsKeys.h"
#include "KelvaneCore/services/SettingsReaders.h"
#include "KelvaneCore/services/SharedModelCache.h"
#include "KelvaneCore/services/SpotlightIndexer.h"
#include "KelvaneCore/store/KnowledgeBaseStore.h"
#include "Kelvane/targets/WindowTarget.h"
#include "platform/desktop/Desktop.h"
#include "platform/llm/LlamaRuntime.h"
#include "platform/paths/Paths.h"
#include "platform/paths/TemporaryWork.h"
#include "platform/search/SearchIndex.h"
#include "platform/system/SystemInfo.h"
#include <QApplication>
#include <QDesktopServices>
#include <QElapsedTimer>
#include <cctype>
#include <chrono>
#include <cstdint>
#include <cstdlib>
#include <iostream>
#include <string>
#include <thread>
#include <unordered_set>

#include <utility>

namespace kelvane::program {

namespace {

// The system-search index is retired: the launch only wipes it, which needs no documents.
struct NoSpotlightDocuments final : SpotlightStore {
    std::optional<DocumentInfo> documentInfo(const std::string&) override { return std::nullopt; }
    std::optional<Project> project(const std::string&) override { return std::nullopt; }
    std::vector<Document> listDocuments(const std::string&) override { return {}; }
    std::vector<ChunkPreview> chunkPreviews(const std::string&) override { return {}; }
    std::optional<std::string> qaChunkText(const std::string&) override { return std::nullopt; }
    std::map<std::string, std::vector<std::string>> tagsByDocument(const std::string&) override { return {}; }
    std::map<std::string, std::string> notesByDocument(const std::string&) override { return {}; }
    std::vector<Project> listProjects() override { return {}; }
};

// Crash reports at launch: capture and the hang watchdog, what the last run left, the upload
// pass, then the consent question through `prompter` (the window's; none without one).
std::function<void()> crashReporterStart(std::function<bool()> prompter, const std::vector<std::string>& arguments) {
    return [prompter, launchArguments = &arguments] {
        auto support = platform::Paths::applicationSupport(CoreIdentity::displayName());
        CrashReporter::Folders folders{support / "CrashReports" / "spool", support / "Kelvane" / "CrashReports"};
        auto build = UpdaterService::Configuration::ofThisBuild();
        std::string buildId = build.version + " " + build.build;
        CrashReporter::installCapture(folders, buildId);
        static HangWatchdog watchdog({MainExecutor::shared(), folders.spool, buildId});
        watchdog.start();
        auto pass = [queue = folders.queue] {
            ThreadPool::shared().post([queue] {
                CrashReporter::uploadPending(queue, CrashReporter::Upload::ofThisBuild(), DebugLog::shared(),
                                             ThreadPool::shared());
            });
        };
        ThreadPool::shared().post([folders, build, pass] {
            CrashReporter::deliverSpool(folders, SettingsStore::standard(), build.version, build.build);
            if (SettingsStore::standard().boolValue(SettingsKeys::crashReportsEnabled)) pass();
        });
        CrashReporter::askOnceIfNeeded(
            {SettingsStore::standard(), MainExecutor::shared(), DebugLog::shared(), *launchArguments, prompter, pass});
    };
}

// The API documentation window as the "api-docs" scene, on a view-model kept for the run.
void registerAPIDocumentation() {
    apidocs::registerBuiltInCards();
    // Never deleted: it outlives the window and every signal it listens to.
    auto* model = new apidocs::APIDocumentationViewModel(apidocs::APIDocumentationViewModel::standardServices());
    apidocs::APIDocumentationWindow::registerScene(SceneRegistry::shared(), *model);
}

// The draft editor files into the manager's stores and rates the configured local model.
void registerDraftEditor() {
    DocumentDraftView::Environment environment;
    environment.drafts = &DraftStore::shared();
    environment.settings = &SettingsStore::standard();
    environment.services.filing = [](const std::string& filename, const std::string& mimeType, const std::string& data,
                                     const std::string& projectId) {
        KnowledgeBaseManager::shared().ingestData(filename, mimeType, data, projectId, std::nullopt, true);
    };
    environment.services.localModelId = [] {
        return std::optional<std::string>(AppSettings::read(SettingsStore::standard()).mlxModelID);
    };
    environment.services.openSettings = [] { SceneRegistry::shared().open("settings"); };
    environment.services.attachmentReader = [](const std::filesystem::path& file) {
        return ChatStore::extractAttachmentText(file);
    };
    DocumentDraftView::registerViews(std::move(environment));
}

// The "Knowledge Stores & Chat" area with the services this version has.
void registerChatArea(AppDelegate& delegate, FolderChooser* chooser) {
    ChatAreaView::setMigrationSheet(
        [chooser](const std::vector<KBProject>& projects, std::function<void()> onDone, QWidget* parent) -> QWidget* {
            auto* model =
                new FolderMigrationModel(projects, FolderMigrationModel::sharedEnvironment(chooser), std::move(onDone));
            auto* sheet = new FolderMigrationSheet(*model, parent);
            QObject::connect(sheet, &QObject::destroyed, [model] { delete model; });
            return sheet;
        });
    ChatAreaView::registerView([&delegate] {
        ChatAreaViewModel::Services s{
            SettingsStore::standard(),      KnowledgeBaseManager::shared(), ChatStore::shared(), VaultSession::shared(),
            ProjectFolderWatcher::shared(), NotificationCenter::shared(),   DebugLog::shared(),  ThreadPool::shared()};
        s.openMainWindow = [](const WindowTarget& target) { SceneRegistry::shared().open("main", target); };
        s.openDraftWindow = [](const DocumentDraftTarget& target) {
            SceneRegistry::shared().open("document-draft", target);
        };
        s.openProjectTab = [&delegate](const std::string& id, const std::string& tab) {
            delegate.openProjectTab(id, tab);
        };
        s.reveal = [](const std::filesystem::path& folder) { return platform::Desktop::reveal(folder).succeeded(); };
        s.exportPackage = ChatAreaPackages::writer(KnowledgeBaseManager::shared(), VaultSession::shared());
        static PackageImportDialogs importDialogs;
        s.interactiveImport = ChatAreaPackages::reader(importDialogs);
        s.drafts = &DraftStore::shared();
        s.migrationSheet = true;
        // The sample stores get folders of their own: the migration has nothing to move there.
        s.projectsWithoutFolder = [] {
            auto stores = ProjectFolderWatcher::shared().projectsWithoutFolder();
            std::erase_if(stores,
                          [](const KBProject& store) { return !OnboardingRegistration::offersMigration(store); });
            return stores;
        };
        s.introductionSheet = true;
        s.createSamples = [](DemoAudience audience) {
            OnboardingRegistration::createSamplesNow(audience == DemoAudience::law ? "law" : "business");
        };
        return s;
    });
}

// The chat input row dictates through the on-device dictation service.
class ServiceDictation final : public ChatDictation {
public:
    explicit ServiceDictation(SpeechDictationService& service) : service_(service) {
        service_.changed.connect([this] { changed.emitNow(); });
    }
    bool hasRecognizer() const override { return service_.hasRecognizer(); }
    bool isRecording() const override { return service_.isRecording(); }
    std::string transcript() const override { return service_.transcript(); }
    std::optional<std::string> lastError() const override { return service_.lastError(); }
    void start() override { service_.start(); }
    void stop() override { service_.stop(); }

private:
    SpeechDictationService& service_;
};

// "chat" as ChatView registers it, with dictation.
void registerDictatedChat() {
    static ServiceDictation dictation(SpeechDictationService::shared());
    ViewRegistry::shared().add(QStringLiteral("chat"), [](const ViewContext& context) -> QWidget* {
        auto services = [](MainViewState* windowState) {
            ChatViewModel::Services s{ChatStore::shared(),       KnowledgeBaseManager::shared(),
                                      SettingsStore::standard(), NotificationCenter::shared(),
                                      KBFortschritt::shared(),   ModelLoadIndicator::shared()};
            s.dictation = &dictation;
            s.windowState = windowState;
            return s;
        };
        return new ChatView(services, context.windowState, context.openLink, context.parent);
    });
}

// The settings window as the "settings" scene; its drawer reaches the stores through the
// manager and the program's way of opening a store's tab.
void registerSettingsWindow(AppDelegate& delegate, UpdaterService* updater) {
    SettingsWindow::Services s{SettingsStore::standard(), SettingsWindowState::shared(), updater};
    s.drawerHooks.projectIds = [] {
        std::vector<std::string> ids;
        for (const auto& project : KnowledgeBaseManager::shared().projects.get()) ids.push_back(project.id);
        return ids;
    };
    s.drawerHooks.mainWindowOpen = [] { return !SceneRegistry::shared().windows("main").empty(); };
    s.drawerHooks.openMainWindow = [](const std::string& projectId) {
        WindowTarget target;
        target.id = KnowledgeBaseStore::makeUUID();
        target.selection = ChatAreaSelection::project(projectId);
        target.tab = MainTab::chat;
        SceneRegistry::shared().open("main", target);
    };
    s.drawerHooks.openProjectTab = [&delegate](const std::string& id, const std::string& tab) {
        delegate.openProjectTab(id, tab);
    };
    s.drawerHooks.openInBrowser = [](const QUrl& url) { QDesktopServices::openUrl(url); };
    HTTPInterfacePage::registerPage(SettingsPageRegistry::shared());
    KnowledgeBaseSettingsSections::registerSearchPage(SettingsPageRegistry::shared());
    EmbeddingModelPage::registerPage(SettingsPageRegistry::shared());
    ChatDisplayPage::registerPage(SettingsPageRegistry::shared());
    FilingPage::registerPage(SettingsPageRegistry::shared());
    AdvancedPage::registerPage(SettingsPageRegistry::shared());
    PromptPage::registerPage(SettingsPageRegistry::shared());
    DocumentTypesPage::registerPage(SettingsPageRegistry::shared());
    QuickCommandsPage::registerPage(SettingsPageRegistry::shared());
    KnowledgeStoresPage::registerPage(SettingsPageRegistry::shared(), [&delegate] {
        return KnowledgeStoresPage::Services{
            KnowledgeBaseManager::shared(),
            [] { return !SceneRegistry::shared().windows("main").empty(); },
            [](const WindowTarget& target) { SceneRegistry::shared().open("main", target); },
            [&delegate](const std::string& id, const std::string& tab) { delegate.openProjectTab(id, tab); },
        };
    });
    SettingsWindow::registerScene(SceneRegistry::shared(), std::move(s));
}

// The answer-trace window as the "answer-trace" scene, on the shared store; its hints open a
// store's tab or the settings window, its document links the document's sections.
void registerAnswerTrace(AppDelegate& delegate) {
    AnswerTraceView::Services s{
        {KnowledgeBaseStore::shared(), SettingsStore::standard()}, {}, {}, {}, {}, {}, {}, {}, {}};
    s.openProjectTab = [&delegate](const std::string& id, const std::string& tab) { delegate.openProjectTab(id, tab); };
    s.openSettings = [] { SceneRegistry::shared().open("settings"); };
    s.openChunkInspector = [](const std::string& docId) { SceneRegistry::shared().open("chunk-inspector", docId); };
    s.clipboard = std::make_shared<QtClipboard>();
    s.openInBrowser = [](const std::string& url) {
        ThreadPool::shared().post([url] { platform::Desktop::open(url); });
    };
    s.settingsWindow = &SettingsWindowState::shared();
    // As the chat's chip reads it: a sealed file's page is not read, no decrypted copy is left.
    s.pdfFile = [](const std::string& docId) -> std::optional<std::filesystem::path> {
        auto& manager = KnowledgeBaseManager::shared();
        if (manager.files().storedFile(docId, true)) return std::nullopt;
        auto file = manager.fileURL(docId);
        if (!file) return std::nullopt;
        std::string extension = file->extension().string();
        extension = textFolding::asciiLowercased(extension);
        std::error_code error;
        if (extension != ".pdf" || !std::filesystem::is_regular_file(*file, error)) return std::nullopt;
        return file;
    };
    s.openCitedSections = [](const SectionsTarget& cited) { SceneRegistry::shared().open("chunk-inspector", cited); };
    AnswerTraceView::registerScene(SceneRegistry::shared(), std::move(s));
}

// The database is opened (and migrated) before the server takes requests, so a broken
// database stops the start instead of failing every request.
bool openKnowledgeStore(std::string* failure) {
    try {
        KnowledgeBaseStore::shared().openIfNeeded();
        return true;
    } catch (const Error& e) {
        LogManager::shared().log(e.description(), LogLevel::error);
        // What cannot go on, where, and what the user can do: on stderr for every start, in a
        // box as well at a window's start.
        const std::string sentence = "Kelvane cannot start: its document store “" +
                                     (KnowledgeBaseStore::shared().dataFolder() / "KnowledgeBase.sqlite").string() +
                                     "” cannot be opened (" + e.description() +
                                     "). Move the file aside to start with an empty store, or put back a copy from a "
                                     "backup.";
        std::cerr << sentence << "\n";
        if (failure) *failure = sentence;
        return false;
    }
}

// The folder watcher everything asks through ProjectFolderWatcher::shared(). Installed before
// the first window opens: a view made at start keeps the watcher it meets, and the one that
// knows no folder would tell it that no store lacks a folder.
StoreFolderWatcher& installedFolderWatcher() {
    ProjectFolderWatcher::install(&StoreFolderWatcher::shared());
    return StoreFolderWatcher::shared();
}

// Cloud downloads land in the stored-file area, sealed for an unlocked vault.
void installStoredFilesForSync() {
    CloudSyncService::StoredFiles files;
    files.shardDirectory = [](const std::string& docId) { return StoredFiles::shared().shardDirectory(docId); };
    files.storedFileURL = [](const std::string& docId, const std::string& filename) {
        return StoredFiles::shared().storedFileURL(docId, filename);
    };
    files.versionFileName = StoredFiles::versionFileName;
    files.registerStoredFile = [](const std::optional<std::string>& name, const std::optional<std::string>& ext,
                                  const std::string& docId) {
        StoredFiles::shared().registerStoredFile(name, ext, docId);
    };
    files.vaultKey = [](const std::string& projectId) { return VaultSession::shared().key(projectId); };
    CloudSyncService::shared().useStoredFiles(std::move(files));
}

}  // namespace

// What every running program needs before its launch: the launch defaults, the open database
// (a broken one stops the start) and the smart-folder chats' search.
void installHooks() {
    platform::SystemInfo::limitHeaps();
    LLMClient::installLocalClient([]() -> LocalModelClient& { return MLXClient::shared(); });
    CoreBridge::install();
    FileProcessor::install(std::make_shared<SharedLooseFileProcessor>());
    // Field readings of the store windows and the import analysis go through the model.
    Belegdaten::installReader(Belegdaten::programReader());
    DocumentAnalysis::install(std::make_shared<ProcessorDocumentAnalysis>());
    DeadlineService::install(CalendarDeadlineService::shared());
    installStoredFilesForSync();
}

bool prepare(std::string* failure) {
    SettingsReaders::registerLaunchDefaults(SettingsStore::standard());
    if (!openKnowledgeStore(failure)) {
        LogManager::shared().flush();
        return false;
    }
    // Smart-folder chats search the documents their query matches; the manager starts
    // with the first such question.
    ChatStore::shared().useSmartScopeHits([](const std::string& query, const std::string& projectId) {
        return KnowledgeBaseManager::shared().smartScopeHits(query, projectId);
    });
    // Structure suggestions go through the chat front door; templates take a document's text
    // the way naming reads it.
    DraftStore::shared().useChat(
        [](RequestContext& context, const std::optional<std::string>& system, const std::string& user) {
            return LLMClient::shared().chatDetailed(context, system, user);
        });
    DraftStore::shared().useDocumentText(
        [](const KBDocument& document) { return KnowledgeBaseManager::shared().documentTextForNaming(document); });
    // "/extract" in a chat reads the attached form.
    Formularauslesung::install(ChatStore::shared());
    // New and focused chats show in the main window in front.
    static MainViewChats frontChats;
    ChatStore::shared().useWindow(frontChats);
    // The store windows mark documents that arrived as unread deliveries.
    static DeliveryStoreStatus deliveries(DeliveryStore::shared());
    DeliveryStatus::install(&deliveries);
    return true;
}

void closeDown() {
    // Rows of answers that just went out are written before the -wal is emptied.
    APIRequestLog::stopMaintenance();
    APIServer::shared().stop(false);
    // Requests still waiting on a model are told the program ends, not cut off unanswered.
    APIServer::shared().stopForQuit();
    // Colleagues' pages learn that their answer was cut off, not that it was complete.
    APIServer::endWebStreams(std::chrono::milliseconds(500));
    for (int i = 0; i < 500 && (APIServer::runningLogWork() > 0 || APIServer::shared().requestsAtWork() > 0); ++i)
        std::this_thread::sleep_for(std::chrono::milliseconds(10));
    for (int i = 0; i < 100 && APIServer::answersGoingOut() > 0; ++i)
        std::this_thread::sleep_for(std::chrono::milliseconds(10));
    // Drops still queued end with this run: their copies leave the bound folders first.
    KnowledgeBaseManager::shared().dropQueuedBatches();
    KnowledgeBaseStore::shared().beimBeenden();
}

// What the launch sequence, the openers and the quit path reach of the program; the
// window adds its own parts when it runs.
AppDelegate::Services services(const std::vector<std::string>& launchArguments) {
    AppDelegate::Services s{.settings = SettingsStore::standard(),
                            .log = LogManager::shared(),
                            .debugLog = DebugLog::shared(),
                            .main = MainExecutor::shared(),
                            .pool = ThreadPool::shared(),
                            .notifications = NotificationCenter::shared(),
                            .physicalMemoryBytes = platform::SystemInfo::physicalMemoryBytes()};
    s.activateModelCache = [] { SharedModelCache::activate(); };
    s.localModelLoaded = [] { return MLXClient::shared().hasCachedContainer(); };
    s.applySleepSetting = [] { SleepPreventer::shared().applyCurrentSetting(); };
    s.limitModelCache = [](std::uint64_t bytes) {
        MLXClient::hatJeGeladen = true;
        platform::llm::LlamaRuntime::shared().setCacheLimitBytes(bytes);
    };
    s.requestNotificationPermission = [] {
        NotificationManager::shared().requestAuthorizationIfNeeded();
        KnowledgeBaseManager::BatchServices batch;
        batch.notifyImport = [](const std::string& summary) {
            NotificationManager::shared().notifyKnowledgeBaseImport(summary);
        };
        KnowledgeBaseManager::shared().useBatchServices(std::move(batch));
    };
    s.processFiles = [](const std::vector<std::filesystem::path>& files) {
        LooseFileProcessor::shared()->enqueue(files);
    };
    s.startWatchFolder = [] { WatchFolderMonitor::shared().start(); };
    s.takeOverFieldData = [] {
        Belegdaten::altbestandUebernehmen(KnowledgeBaseManager::shared(), DebugLog::shared(),
                                          KnowledgeBaseStore::dataDirectory() / "Belegdaten");
    };
    s.startAPIServer = [] {
        // The first request may concern a store bound to a folder: the watcher that knows the
        // folders answers it, not the stand-in that knows none.
        installedFolderWatcher();
        APIServer::shared().applyCurrentSettings();
        APIRequestLog::startMaintenance();
    };
    s.disableDesktopSearch = [] {
        static NoSpotlightDocuments documents;
        static SpotlightIndexer indexer(SettingsStore::standard(), documents, platform::NullSearchIndex::shared(),
                                        ThreadPool::shared());
        indexer.setEnabled(false);
    };
    s.startFolderWatchers = [] { installedFolderWatcher().startAll(); };
    s.cleanUpStoredFiles = [] {
        auto& store = KnowledgeBaseStore::shared();
        StoredFilesCleanup::run({.folder = KnowledgeBaseStore::dataDirectory() / StoredFiles::folderName,
                                 .documentIds =
                                     [&store] {
                                         // The ids of every document of the open databases, without
                                         // reading the rest of each row.
                                         std::unordered_set<std::string> ids;
                                         for (auto& row : store.storedFileRows()) ids.insert(std::move(row.id));
                                         return ids;
                                     },
                                 .lockedVaultExists =
                                     [&store] {
                                         for (const auto& project : store.listProjects())
                                             if (project.isVault && store.isVaultLocked(project.id)) return true;
                                         return false;
                                     },
                                 .log = LogManager::shared(),
                                 .debugLog = DebugLog::shared()});
    };
    s.startCrashReporter = crashReporterStart({}, launchArguments);
    // Work an earlier run left open (documents without sections, documents not analysed),
    // and the one-time re-reading of documents in non-Latin scripts. The delegate runs both
    // on the pool after their delays.
    s.resumeAfterLaunch = [] { KnowledgeBaseManager::shared().fortsetzenNachStart(); };
    s.rereadNonLatinDocuments = [] { KnowledgeBaseManager::shared().nichtLateinischeNeuEinlesen(); };
    s.documentProject = [](const std::string& docId) -> std::optional<std::string> {
        auto info = KnowledgeBaseStore::shared().documentInfo(docId);
        return info ? std::optional(info->projectId) : std::nullopt;
    };
    s.setPendingProjectTab = [](const std::string& projectId, const std::string& tab) {
        KnowledgeBaseManager::shared().pendingProjectTab.set(KnowledgeBaseManager::ProjectTab{projectId, tab});
    };
    s.closeDatabase = closeDown;
    s.removePreviewFolders = [] {
        StoredFiles::shared().removePreviewFolders();
        DragOutFolder::clear();
        // The temporary work of killed runs, and at the quit this run's.
        platform::TemporaryWork::sweep();
    };
    return s;
}

AppDelegate::Services windowServices(const std::vector<std::string>& launchArguments, GuiShell*& windows) {
    AppDelegate::Services services = program::services(launchArguments);
    GuiShell** shell = &windows;
    services.activate = [shell] {
        if (*shell) (*shell)->activate();
    };
    services.raiseMainWindow = [shell] {
        if (*shell) (*shell)->handleForwardedStart({});
    };
    services.showChatMode = [] { MainViewState::shared().setSelectedTab(MainViewState::Tab::chat); };
    services.saveEdits = [] {
        SavesAtQuit::saveAll();
        // The draft store's queue and the views' own writers store them; what they hand back
        // to the main thread runs here meanwhile. A store that hangs holds the quit for five
        // seconds at most.
        auto& drafts = DraftStore::shared();
        QElapsedTimer waited;
        waited.start();
        while ((drafts.runningTasks() > 0 || SavesAtQuit::anyBusy()) && waited.elapsed() < 5000) {
            QCoreApplication::sendPostedEvents(nullptr, QEvent::MetaCall);
            std::this_thread::sleep_for(std::chrono::milliseconds(2));
        }
    };
    services.saveWindowSession = [shell] {
        if (*shell) WindowSession::shared().saveAtQuit();
    };
    // The chat's copies of attached documents go with the other temporary copies: at the
    // launch and at the held quit, which ends the process without returning here.
    services.removePreviewFolders = [previews = std::move(services.removePreviewFolders)] {
        if (previews) previews();
        ChatViewModel::removeStagedCopies();
    };
    // The question comes first: the assistant and the start-up sheets, which open with the
    // window, wait until it is answered.
    const bool asks = CrashReporter::willAsk(SettingsStore::standard(), launchArguments);
    if (asks) ModalQueue::shared().reserve();
    services.startCrashReporter = crashReporterStart(
        [asks] {
            const bool send = CrashReportQuestion::ask();
            if (asks) ModalQueue::shared().release();
            return send;
        },
        launchArguments);
    // Opened packages are imported through the window's dialogs; the delegate calls this
    // on a worker, one package after another.
    services.importPackage = [](const std::filesystem::path& package) {
        static QtImportDialogs importDialogs;
        ChatAreaPackages::importPackage(package, importDialogs);
    };
    return services;
}

std::optional<std::string> smartSearchProject(const std::string& id) {
    for (const auto& search : KnowledgeBaseManager::shared().allSmartSearches.get())
        if (search.id == id) return search.projectId;
    return std::nullopt;
}

void registerViews(AppDelegate& delegate, UpdaterService* updater) {
    static QtFolderChooser folderDialogs;
    installedFolderWatcher().useChooser(&folderDialogs);
    // The pickers see indexing through their own flag, filled from the manager.
    KnowledgeBaseManager::shared().isIndexing.changed.connect(
        [] { IndexingState::shared().setIndexing(KnowledgeBaseManager::shared().isIndexing.get()); });
    IndexingState::shared().setIndexing(KnowledgeBaseManager::shared().isIndexing.get());
    EmbeddingModelPickerSection::registerView();
    LocalModelPickerSection::registerView();
    registerChatArea(delegate, &folderDialogs);
    OnboardingRegistration::registerView(&folderDialogs);
    DocumentTemplatesTab::registerView();
    FeldsaetzePage::registerView();
    registerDraftEditor();
    ProcessingView::registerView();
    APIRequestsView::registerView();
    registerSettingsWindow(delegate, updater);
    registerAnswerTrace(delegate);
    registerAPIDocumentation();
    ChunkInspectorView::registerShared();
    DokumenttypAusAuslesungSheet::registerView();
    KnowledgeBaseView::registerView();
    RecordAudioSheet::registerSheet(KnowledgeBaseParts::shared());
    DocumentNoteSheet::registerSheet(KnowledgeBaseParts::shared());
    DocumentDeadlineSheet::registerSheet(KnowledgeBaseParts::shared());
    NewTagSheet::registerSheet(KnowledgeBaseParts::shared());
    QAEditorSheet::registerSheet(KnowledgeBaseParts::shared());
    SendDocumentSheet::registerSheet(KnowledgeBaseParts::shared());
    FolderNameSheet::registerSheet(KnowledgeBaseParts::shared());
    SmartSearchNameSheet::registerSheet(KnowledgeBaseParts::shared());
    RenameDocumentSheet::registerSheet(KnowledgeBaseParts::shared());
    CrawlerSheet::registerSheet(KnowledgeBaseParts::shared());
    DocumentVersionsSheet::registerSheet(KnowledgeBaseParts::shared());
    VersionConflictDropSheet::registerSheet(KnowledgeBaseParts::shared());
    DashboardView::registerView();
    FieldSetSheets::registerSheets(FieldFooterModel::inputs());
    ChatView::registerView([&delegate](const std::string& docId) { delegate.openDocument(docId); });
    registerDictatedChat();
}

namespace {
GuiShell* runningWindows = nullptr;

// What of the user's settings and keys could not be read, said over the first window: the
// file, why, and where its copy was kept. In the one line of modal windows, before the sheets
// that wait (the assistant a lost setting brings back), after the crash-report question: each
// centred over the window, never beside another.
void tellUnreadableSettings(GuiShell& shell, const std::vector<std::string>& problems) {
    const auto windows = shell.mainWindows();
    QString text;
    for (const auto& problem : problems) text += (text.isEmpty() ? "" : "\n\n") + QString::fromStdString(problem);
    auto* box = new QMessageBox(QMessageBox::Warning, QMessageBox::tr("Settings could not be read"),
                                QMessageBox::tr("Settings could not be read"), QMessageBox::Ok,
                                windows.empty() ? nullptr : windows.front());
    box->setObjectName("settings-unreadable");
    box->setInformativeText(text);
    box->setAttribute(Qt::WA_DeleteOnClose);
    ModalQueue::shared().present(box, ModalQueue::Turn::first);
}
}  // namespace

GuiShell* windows() {
    return runningWindows;
}

int runWindow(int& argc, char** argv, const std::vector<std::string>& launchArguments, WindowRun run) {
    auto& settings = SettingsStore::standard();
    auto& log = LogManager::shared();

    AppDelegate::Services services = windowServices(launchArguments, runningWindows);
    BelegExport::installTarget(std::make_shared<QtExportZiel>());
    static AppDelegate delegate(std::move(services));
    // The window system may end the process itself (the X server went away at a logout);
    // the copies go then as well.
    static const bool removedAtExit = std::atexit([] { ChatViewModel::removeStagedCopies(); }) == 0;
    (void)removedAtExit;

    // The window's one updater: the daily check while it is chosen, and "Check for Updates…".
    // Downloads are kept beside the program's data. It lives until the process ends, as a
    // check on the pool may still run at the end of the loop.
    static auto* updater =
        new UpdaterService(UpdaterService::Configuration::ofThisBuild(),
                           {.settings = settings,
                            .log = log,
                            .main = MainExecutor::shared(),
                            .pool = ThreadPool::shared(),
                            .downloads = platform::Paths::applicationSupport(CoreIdentity::displayName()) / "Updates"});

    AppActions actions = AppActions::desktop();
    // Quit Kelvane takes the held quit once the launch ran; before it the loop just ends.
    actions.quit = [] {
        if (delegate.shouldTerminate() == AppDelegate::TerminateReply::now) QApplication::quit();
    };
    actions.checkForUpdates = [] { return updater->check(); };
    ManagerStoreCatalog stores(KnowledgeBaseManager::shared());
    auto& looseFiles = WatchFolderMonitor::shared();
    // Every view a window asks for is registered before the first window opens.
    int code = runGui(
        argc, argv, std::move(actions), smartSearchProject,
        [&](GuiShell& shell) {
            runningWindows = &shell;
            LastWindowClose::install(shell, SettingsStore::standard());
            DraftDocument::install();
            if (run.watchStops) run.watchStops(delegate, [] { QApplication::quit(); });
            registerViews(delegate, updater);
        },
        [&](GuiShell& shell) {
            if (run.opened) run.opened(shell);
            delegate.prepare();
            delegate.finishLaunching();
            if (auto problems = SettingsStore::startProblems(); !problems.empty())
                MainExecutor::shared().post([&shell, problems] { tellUnreadableSettings(shell, problems); });
            // What was answered with "Later" before is asked again once the window is up.
            MainExecutor::shared().postAfter(std::chrono::seconds(1), [&shell] {
                const auto windows = shell.mainWindows();
                if (!windows.empty())
                    askLaterQuestionsAgain(windows.front(), SettingsStore::standard(), KnowledgeBaseManager::shared());
            });
            if (run.listen) run.listen(delegate);
            if (run.launched)
                MainExecutor::shared().post([&shell, launched = run.launched] { launched(shell, delegate); });
        },
        &stores, &looseFiles);
    runningWindows = nullptr;
    // Documents staged for a chat question live only as long as the program.
    ChatViewModel::removeStagedCopies();

    // The normal end: the loop ended before the launch ran.
    closeDown();
    log.flush();
    return code;
}

}  // namespace kelvane::program
