// The kelvane program. Without a verb and with a display it opens its windows; otherwise
// it reports where it keeps its files (status) or runs the verb it is given.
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
#include "Kelvane/shell/Verbs.h"
#include "Kelvane/shell/ui/ProgramParts.h"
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
#include "Kelvane/window/MainViewChats.h"
#include "Kelvane/windowstate/MainViewState.h"
#include "Kelvane/window/WindowSession.h"
#include "Kelvane/window/ui/ChatAreaPackages.h"
#include "Kelvane/window/ui/ChatAreaView.h"
#include "Kelvane/window/ui/CrashReportQuestion.h"
#include "Kelvane/window/ui/PackageImportDialogs.h"
#include "Kelvane/window/ui/GuiShell.h"
#include "Kelvane/window/ui/LastWindowClose.h"
#include "Kelvane/ui/PlainTexts.h"
#include "KelvaneCore/services/DisplayLocale.h"
#include "KelvaneCore/services/CoreIdentity.h"
#include "KelvaneCore/services/CoreJSON.h"
#include "KelvaneCore/services/LLMProvider.h"
#include "KelvaneCore/services/LogManager.h"
#include "KelvaneCore/services/Modellpuffer.h"
#include "KelvaneCore/services/NotificationCenter.h"
#include "KelvaneCore/services/RequestContext.h"
#include "KelvaneCore/services/SettingsKeys.h"
#include "KelvaneCore/services/SettingsReaders.h"
#include "KelvaneCore/services/SharedModelCache.h"
#include "KelvaneCore/services/SpotlightIndexer.h"
#include "KelvaneCore/store/KnowledgeBaseStore.h"
#include "platform/bus/MessageBus.h"
#include "platform/desktop/Desktop.h"
#include "platform/instance/SingleInstance.h"
#include "platform/llm/LlamaRuntime.h"
#include "platform/paths/Paths.h"
#include "platform/paths/TemporaryWork.h"
#include "platform/search/SearchIndex.h"
#include "platform/system/SystemInfo.h"

#include <QApplication>
#include <QMessageBox>
#include <QDesktopServices>

#include <cctype>
#include <chrono>
#include <csignal>
#include <cstdint>
#include <cstdlib>
#include <filesystem>
#include <iostream>
#include <pthread.h>
#include <string>
#include <thread>
#include <unordered_set>
#include <variant>
#include <unistd.h>

using namespace kelvane;
using platform::SingleInstance;

namespace {

const char* const usageText =
    "usage: kelvane [status | repair-json TEXT | serve [--port N] | keys | ask [--store ID|NAME] QUESTION… |\n"
    "               analyze FILE [--prompt TEXT] [--type NAME] [--no-extract] [--include-data] |\n"
    "               list-types | list-stores | help | --version | LINK-OR-FILE…]\n"
    "       kelvane without arguments opens the window when there is a display\n";

// Asked for: on standard output, status 0.
int help(const std::string& text = usageText) {
    std::cout << text;
    return 0;
}

int usage(const std::string& text = usageText) {
    std::cerr << text;
    return 2;
}

// A wrong use names what was not understood, then the usage.
int unknown(const std::string& what, const std::string& argument, const std::string& text = usageText) {
    std::cerr << "kelvane: unknown " << what << " \u201C" << argument << "\u201D\n";
    return usage(text);
}

// A wrong use that says what is wrong, then the verb's usage.
int wrongUse(const std::string& sentence, const std::string& text) {
    std::cerr << "kelvane: " << sentence << "\n";
    return usage(text);
}

bool asksForHelp(const std::string& argument) {
    return argument == "--help" || argument == "-h";
}

// The usage of each verb this file runs; the store verbs have theirs with them.
std::optional<std::string> verbUsage(const std::string& verb) {
    if (verb == "status")
        return "usage: kelvane status\n"
               "       where the files are, the provider and the model that answers\n";
    if (verb == "keys")
        return "usage: kelvane keys\n"
               "       the API key and the admin key, made when missing\n";
    if (verb == "serve")
        return "usage: kelvane serve [--port N]\n"
               "       the API server without a window on port N (1024\u201365535), until SIGTERM or Ctrl-C\n";
    if (verb == "repair-json")
        return "usage: kelvane repair-json TEXT\n"
               "       the JSON found in TEXT, repaired and indented\n";
    return storeVerbUsage(verb);
}

// `--help` or `-h` anywhere after the verb, or `help` as its only argument.
bool verbAsksForHelp(int argc, char** argv) {
    if (argc == 3 && std::string(argv[2]) == "help") return true;
    for (int i = 2; i < argc; ++i)
        if (asksForHelp(argv[i])) return true;
    return false;
}

// The version line the About window shows, after the program's name.
int version() {
    const auto build = UpdaterService::Configuration::ofThisBuild();
    std::cout << "kelvane " << (build.version.empty() ? "?" : build.version);
    if (!build.build.empty()) std::cout << " (" << build.build << ")";
    std::cout << "\n";
    return 0;
}

int status() {
    auto& settings = SettingsStore::standard();
    SettingsReaders::registerLaunchDefaults(settings);
    auto& log = LogManager::shared();
    log.log(CoreIdentity::displayName() + " started (headless).", LogLevel::info);
    std::uint64_t memory = platform::SystemInfo::physicalMemoryBytes();
    // The provider and the model as the settings window and the status bar name them.
    const AppSettings snapshot = AppSettings::current(settings, RequestContext{});
    std::cout << CoreIdentity::displayName() << " (" << CoreIdentity::bundleIdentifier() << ")\n"
              << "  settings:      " << platform::Paths::settingsFolder().string() << "\n"
              << "  log:           " << log.logFileURL().string() << "\n"
              << "  provider:      " << displayName(snapshot.provider) << "\n"
              << "  model:         " << snapshot.answeringModelName().value_or(std::string(AppSettings::noModelText))
              << "\n"
              << "  excerpts:      " << SettingsReaders::kbTopK(settings) << "\n"
              << "  API port:      " << settings.integerValue("apiServerPort") << "\n"
              << "  model buffer:  " << Modellpuffer::grenzeMB(memory) << " MiB for " << memory / (1024 * 1024)
              << " MiB of memory\n";
    log.flush();
    return 0;
}

int repairJSON(const std::string& text) {
    try {
        auto value = CoreJSON::extractJSON<nlohmann::json>(text);
        std::cout << value.dump(2) << "\n";
        return 0;
    } catch (const Error& e) {
        std::cerr << e.what() << "\n";
        return 1;
    }
}

bool blank(const std::string& text) {
    return text.find_first_not_of(" \t\r\n") == std::string::npos;
}

// The API key and the admin key, each generated and stored in the secret store when
// missing. Run inside the program that serves, so that its server takes a new key at once.
// A key the secret store refuses is never printed: the next start would not know it.
platform::InstanceReply keysReply() {
    auto& settings = SettingsStore::standard();
    bool kept = true;
    auto ensure = [&](std::string_view key, bool admin) {
        std::string value = settings.secret(key).value_or("");
        if (blank(value)) {
            value = admin ? APIServer::generateAdminAPIKey() : APIServer::generateAPIKey();
            kept = settings.setSecret(key, value) && kept;
        }
        return value;
    };
    std::string apiKey = ensure(SettingsKeys::apiServerKey, false);
    std::string adminKey = ensure(SettingsKeys::apiServerAdminKey, true);
    if (!kept) return {"", std::string(SettingsStore::secretNotKeptSentence) + "\n", 1};
    return {"API key:   " + apiKey + "\n" + "Admin key: " + adminKey + "\n", "", 0};
}

// The lock and socket that make one running program per data folder.
std::filesystem::path instanceFolder() {
    return platform::Paths::privateTemporaryFolder();
}
std::filesystem::path dataFolder() {
    auto folder = platform::Paths::applicationSupport(CoreIdentity::displayName());
    std::filesystem::create_directories(folder);
    return folder;
}

// Inside the running program when there is one, else here.
int keys() {
    std::optional<platform::InstanceReply> reply;
    try {
        reply = SingleInstance::forward(SingleInstance::socketPath(instanceFolder(), dataFolder()),
                                        {{"keys"}, std::filesystem::current_path().string()});
    } catch (const std::exception&) {
    }
    if (reply) {
        std::cout << reply->standardOutput << std::flush;
        std::cerr << reply->standardError << std::flush;
        return reply->exitStatus;
    }
    const auto here = keysReply();
    std::cout << here.standardOutput;
    std::cerr << here.standardError;
    return here.exitStatus;
}

bool isLink(const std::string& argument) {
    return argument.find("://") != std::string::npos;
}

// What a second start hands over: links, and files that exist. An option or an unknown verb
// is a wrong use (status 2), a file that is not there is named (status 1); either way nothing
// reaches the running program.
std::optional<int> refusedHandOver(const std::vector<std::string>& arguments) {
    for (const auto& link : OpenedItems::parse(arguments, "/").unopened) {
        std::cerr << "Kelvane does not open the link \u201C" << link << "\u201D: it opens kelvane: links and files.\n";
        return 1;
    }
    for (std::size_t i = 0; i < arguments.size(); ++i) {
        const std::string& argument = arguments[i];
        if (argument.empty() || isLink(argument)) continue;
        if (argument.front() == '-') return unknown("option", argument);
        std::error_code error;
        if (std::filesystem::exists(argument, error)) continue;
        // A first word that names no path is taken for a verb.
        if (i == 0 && argument.find_first_of("./") == std::string::npos) return unknown("verb", argument);
        std::cerr << "The file \u201C" << argument << "\u201D does not exist.\n";
        return 1;
    }
    return std::nullopt;
}

// Sends the arguments to the running program, relative paths made absolute here, and
// prints its answer.
int handOver(std::vector<std::string> arguments) {
    if (auto refused = refusedHandOver(arguments)) return *refused;
    std::filesystem::path cwd = std::filesystem::current_path();
    for (auto& argument : arguments)
        if (!isLink(argument) && !argument.empty() && argument.front() != '/')
            argument = (cwd / argument).lexically_normal().string();
    std::optional<platform::InstanceReply> reply;
    try {
        reply = SingleInstance::forward(SingleInstance::socketPath(instanceFolder(), dataFolder()),
                                        {arguments, cwd.string()});
    } catch (const std::exception&) {
    }
    if (!reply) {
        if (arguments.empty()) return status();
        std::cerr << "Kelvane is not running for this data folder; start it first.\n";
        return 1;
    }
    std::cout << reply->standardOutput << std::flush;
    std::cerr << reply->standardError << std::flush;
    return reply->exitStatus;
}

// A store verb: inside the running program when there is one, else here, after the
// start-up steps it needs (the model folder, the defaults, the runtime's limit).
int storeVerb(const std::vector<std::string>& arguments) {
    std::optional<platform::InstanceReply> reply;
    try {
        reply = SingleInstance::forward(SingleInstance::socketPath(instanceFolder(), dataFolder()),
                                        {arguments, std::filesystem::current_path().string()});
    } catch (const std::exception&) {
    }
    VerbResult result;
    if (reply) {
        result = {reply->standardOutput, reply->standardError, reply->exitStatus};
    } else {
        SharedModelCache::activate();
        SettingsReaders::registerLaunchDefaults(SettingsStore::standard());
        MLXClient::hatJeGeladen = true;
        platform::llm::LlamaRuntime::shared().setCacheLimitBytes(
            Modellpuffer::grenzeBytes(platform::SystemInfo::physicalMemoryBytes()));
        result = runStoreVerb(arguments);
        LogManager::shared().flush();
    }
    std::cout << result.standardOutput << std::flush;
    std::cerr << result.standardError << std::flush;
    return result.exitStatus;
}

// What a headless program answers the starts that hand their arguments over.
platform::InstanceReply answerHandOver(AppDelegate& delegate, const platform::InstanceRequest& request,
                                       std::stop_token clientGone) {
    if (request.argv.empty()) return {"", "Kelvane is running without a window for this data folder.\n", 1};
    if (request.argv == std::vector<std::string>{"keys"}) return keysReply();
    if (isStoreVerb(request.argv.front())) {
        auto result = runStoreVerb(request.argv, request.cwd, clientGone);
        return {result.standardOutput, result.standardError, result.exitStatus};
    }
    auto items = OpenedItems::parse(request.argv, request.cwd);
    // The start that handed a package over learns that it was not imported, not only the log.
    std::string refused;
    for (const auto& file : items.files)
        if (AppDelegate::isPackage(file)) refused += AppDelegate::packageNeedsWindow(file) + "\n";
    MainExecutor::shared().post([&delegate, items] { delegate.open(items); });
    return {"", refused, refused.empty() ? 0 : 1};
}

// The program's arguments, for the launch arguments ("-name value") that steer a run.
std::vector<std::string> launchArguments;

// A start whose arguments are only launch arguments is a plain start.
bool onlyLaunchArguments(int argc, char** argv) {
    if (argc % 2 == 0) return false;
    for (int i = 1; i < argc; i += 2)
        if (argv[i][0] != '-' || !std::isalpha(static_cast<unsigned char>(argv[i][1]))) return false;
    return true;
}

// SIGTERM, SIGINT and SIGHUP (the session that started the program ends, as at a logout)
// are taken by one thread with sigwait, so no work runs in a handler. They are blocked
// before any other thread starts, and every later thread inherits that. A hangup that
// nohup ignores stays ignored: sigwait would take it once blocked.
sigset_t blockStopSignals() {
    sigset_t stopSignals;
    sigemptyset(&stopSignals);
    sigaddset(&stopSignals, SIGTERM);
    sigaddset(&stopSignals, SIGINT);
    struct sigaction hangup {};
    if (sigaction(SIGHUP, nullptr, &hangup) == 0 && hangup.sa_handler != SIG_IGN) sigaddset(&stopSignals, SIGHUP);
    pthread_sigmask(SIG_BLOCK, &stopSignals, nullptr);
    return stopSignals;
}

// Before the launch a stop ends the loop the normal way (`endLoop`, on the main executor);
// after it the held quit ends the process, and a second stop while it runs ends it at once.
// A stop that came before this runs waits, blocked, until it does.
void watchStopSignals(sigset_t stopSignals, AppDelegate& delegate, Task endLoop) {
    std::thread([stopSignals, &delegate, endLoop = std::move(endLoop)] {
        for (;;) {
            int signal = 0;
            if (sigwait(&stopSignals, &signal) != 0) continue;
            // A main thread held by a call that never returns would keep the stop for ever: it
            // then ends the process as the signal does when nothing takes it.
            HangWatchdog::whenUnanswered(MainExecutor::shared(), [signal] {
                static constexpr char line[] =
                    "The program did not take the stop signal within 10 seconds; it ends now, without its close-down.\n";
                [[maybe_unused]] const auto written = ::write(STDERR_FILENO, line, sizeof line - 1);
                std::signal(signal, SIG_DFL);
                sigset_t only;
                sigemptyset(&only);
                sigaddset(&only, signal);
                pthread_sigmask(SIG_UNBLOCK, &only, nullptr);
                ::raise(signal);
                _exit(128 + signal);
            });
            if (delegate.shouldTerminate() == AppDelegate::TerminateReply::later) {
                // The held quit waits for work in flight (a store's lock, the requests at
                // work, the main thread); a stop is not kept waiting past a second or two.
                std::thread([&delegate] {
                    std::this_thread::sleep_for(AppDelegate::stopGrace);
                    delegate.abandonWork();
                }).detach();
                continue;
            }
            if (delegate.isQuitting()) _exit(0);
            MainExecutor::shared().post(endLoop);
        }
    }).detach();
}

// Runs the program without a window: the API server until SIGTERM or SIGINT.
// The port `serve` is asked for (none: the stored one), or the status of a use it does not take.
std::variant<std::optional<std::int64_t>, int> serveOptions(int argc, char** argv) {
    const std::string serveUsage = *verbUsage("serve");
    std::optional<std::int64_t> port;
    for (int i = 2; i < argc; ++i) {
        std::string arg = argv[i];
        if (arg == "--port") {
            if (i + 1 >= argc) return wrongUse("option \u201C--port\u201D needs a value", serveUsage);
            std::string value = argv[++i];
            const bool digits =
                !value.empty() && value.size() <= 6 && value.find_first_not_of("0123456789") == std::string::npos;
            const std::int64_t number = digits ? std::stoll(value) : 0;
            if (!digits || number < 1024 || number > 65535)
                return wrongUse(
                    "option \u201C--port\u201D: \u201C" + value + "\u201D is not a port number from 1024 to 65535",
                    serveUsage);
            port = number;
        } else {
            return unknown("argument", arg, serveUsage);
        }
    }
    return port;
}

int serve(std::optional<std::int64_t> port) {
    sigset_t stopSignals = blockStopSignals();

    std::unique_ptr<SingleInstance> instance;
    try {
        instance = SingleInstance::acquire(instanceFolder(), dataFolder());
    } catch (const std::exception& e) {
        std::cerr << e.what() << "\n";
        return 1;
    }
    if (!instance) {
        std::cerr << "Kelvane is already running for this data folder.\n";
        return 1;
    }

    if (!program::prepare()) return 1;
    auto& log = LogManager::shared();

    auto& main = MainExecutor::shared();
    // The held quit ends the process without unwinding; the instance socket goes first, so
    // that no socket of a program that has ended stays behind.
    AppDelegate::Services services = program::services(launchArguments);
    services.exitNow = [socket = instance->socket()](int status) {
        std::error_code ignored;
        std::filesystem::remove(socket, ignored);
        std::_Exit(status);
    };
    static AppDelegate delegate(std::move(services));
    watchStopSignals(stopSignals, delegate, [] { MainExecutor::shared().stop(); });

    auto& server = APIServer::shared();
    int exitCode = 0;
    server.statusChanged.connect([&] {
        std::string status = server.statusText();
        if (server.isRunning()) {
            std::cout << status << std::endl;
        } else if (status != "Inactive") {
            std::cerr << status << std::endl;
            if (blank(SettingsStore::standard().secret(SettingsKeys::apiServerKey).value_or("")))
                std::cerr << "Run \u201Ckelvane keys\u201D to make the API key and the admin key." << std::endl;
            exitCode = 1;
            main.stop();
        }
    });
    server.setRunOverrides({.enabled = true, .port = port});
    // This thread is the main one from here on, before main.run(): the launch steps wait for
    // work on the main executor (an embedding model on disk starts the background pass), which
    // would otherwise never run.
    main.drain();
    delegate.prepare();
    delegate.finishLaunching();
    try {
        instance->listen([](const platform::InstanceRequest& request, std::stop_token clientGone) {
            return answerHandOver(delegate, request, clientGone);
        });
    } catch (const std::exception& e) {
        log.log(std::string("Other starts cannot reach this one: ") + e.what(), LogLevel::warning);
    }
    main.run();

    // The normal end: a stop before the launch, or a server that could not start.
    program::closeDown();
    log.flush();
    return exitCode;
}

// What the windowed program answers the starts that hand their arguments over: a plain
// start raises its window (or opens one), links and files go to the delegate and open a
// window when none is open.
platform::InstanceReply answerWindowHandOver(AppDelegate& delegate, const platform::InstanceRequest& request,
                                             std::stop_token clientGone) {
    if (request.argv == std::vector<std::string>{"keys"}) return keysReply();
    if (!request.argv.empty() && isStoreVerb(request.argv.front())) {
        auto result = runStoreVerb(request.argv, request.cwd, clientGone);
        return {result.standardOutput, result.standardError, result.exitStatus};
    }
    auto items = OpenedItems::parse(request.argv, request.cwd);
    auto arguments = request.argv;
    MainExecutor::shared().post([&delegate, items, arguments] {
        if (auto* windows = program::windows()) windows->handleForwardedStart(arguments);
        if (!items.empty()) delegate.open(items);
    });
    return {};
}

// A start for the window that ends before its window: the user may never see a terminal,
// so the sentence also goes into a plain message box, made before anything else of Qt runs.
void tellOnScreen(char** argv, const std::string& sentence) {
    const QByteArray given = qgetenv("QT_QPA_PLATFORM");
    if (given == "offscreen" || given == "minimal") return;
    // A display that cannot be reached falls back to no screen, where no one would read the
    // box: then the sentence on standard error is all.
    const char* wayland = std::getenv("WAYLAND_DISPLAY");
    qputenv("QT_QPA_PLATFORM",
            (given.isEmpty() ? QByteArray(wayland && *wayland ? "wayland;xcb" : "xcb") : given) + ";offscreen");
    static int programOnly = 1;
    QApplication application(programOnly, argv);
    const QString platform = QGuiApplication::platformName();
    installPlainTexts(application);
    if (platform != QLatin1String("offscreen") && platform != QLatin1String("minimal"))
        QMessageBox::critical(nullptr, QString::fromStdString(CoreIdentity::displayName()),
                              QString::fromStdString(sentence));
}

// The windowed run: the same launch as the server's, then the Qt loop. A second start
// hands over to the program already running for this data folder, which raises its window;
// a first one with links or files (as the desktop starts it for a package or a kelvane:
// link) opens them once its window is up.
int gui(int& argc, char** argv, const std::vector<std::string>& handed = {}) {
    std::unique_ptr<SingleInstance> instance;
    try {
        instance = SingleInstance::acquire(instanceFolder(), dataFolder());
    } catch (const std::exception& e) {
        std::cerr << e.what() << "\n";
        tellOnScreen(argv, CoreIdentity::displayName() + " cannot start: " + e.what() + ".");
        return 1;
    }
    if (!instance) return handOver(handed);
    // A stop takes the same way as the server's, into the Qt loop once it runs.
    sigset_t stopSignals = blockStopSignals();

    if (std::string failure; !program::prepare(&failure)) {
        // Nothing runs yet that would take a stop: one ends the program while the box shows.
        pthread_sigmask(SIG_UNBLOCK, &stopSignals, nullptr);
        tellOnScreen(argv, failure);
        return 1;
    }
    program::WindowRun run;
    run.watchStops = [stopSignals](AppDelegate& delegate, Task endLoop) {
        watchStopSignals(stopSignals, delegate, std::move(endLoop));
    };
    run.listen = [&instance](AppDelegate& delegate) {
        try {
            instance->listen([&delegate](const platform::InstanceRequest& request, std::stop_token clientGone) {
                return answerWindowHandOver(delegate, request, clientGone);
            });
        } catch (const std::exception& e) {
            LogManager::shared().log(std::string("Other starts cannot reach this one: ") + e.what(), LogLevel::warning);
        }
    };
    if (!handed.empty()) {
        const auto items = OpenedItems::parse(handed, std::filesystem::current_path());
        run.launched = [items](GuiShell&, AppDelegate& delegate) {
            if (!items.empty()) delegate.open(items);
        };
    }
    return program::runWindow(argc, argv, launchArguments, std::move(run));
}

}  // namespace

// The answer to a use the program does not take, given before anything is made on disk: a
// mistyped option leaves no data, settings or runtime folder behind.
std::optional<int> refusedUse(int argc, char** argv) {
    const std::string verb = argc > 1 ? argv[1] : "";
    if (verb == "status" || verb == "keys") {
        if (argc == 2) return std::nullopt;
        return unknown("argument", argv[2], *verbUsage(verb));
    }
    if (verb == "repair-json") {
        if (argc < 3) return wrongUse("repair-json needs a TEXT", *verbUsage(verb));
        if (argc == 3) return std::nullopt;
        return unknown("argument", argv[3], *verbUsage(verb));
    }
    if (verb == "serve") {
        auto options = serveOptions(argc, argv);
        if (const int* status = std::get_if<int>(&options)) return *status;
        return std::nullopt;
    }
    if (isStoreVerb(verb)) {
        auto refused = refusedStoreVerb(std::vector<std::string>(argv + 1, argv + argc));
        if (!refused) return std::nullopt;
        std::cout << refused->standardOutput << std::flush;
        std::cerr << refused->standardError << std::flush;
        return refused->exitStatus;
    }
    if (onlyLaunchArguments(argc, argv) && GuiShell::hasDisplay()) return std::nullopt;
    return refusedHandOver(std::vector<std::string>(argv + 1, argv + argc));
}

int main(int argc, char** argv) {
    std::string verb = argc > 1 ? argv[1] : "";
    if (verb == "help" || asksForHelp(verb)) return help();
    if (verb == "--version" || verb == "-V") return version();
    // A verb asked for its help before anything runs.
    if (auto text = verbUsage(verb); text && verbAsksForHelp(argc, argv)) return help(*text);
    if (auto refused = refusedUse(argc, argv)) return *refused;
    // Before any other thread runs, and before Qt, libsecret or a notification asks for it: a
    // session bus that takes the connection but never answers would hold them without end.
    if (auto silent = platform::bus::settleSessionBus()) std::cerr << *silent << "\n";
    // Before anything reads or writes the settings, keys or data, for the window, the server and every verb.
    if (auto refused = platform::Paths::prepareFolders(CoreIdentity::displayName())) {
        std::cerr << *refused << "\n";
        // Started for the window, the user may never see a terminal: the sentence in a plain
        // message box, before anything else of the program runs.
        if (GuiShell::hasDisplay() && (onlyLaunchArguments(argc, argv) || !verbUsage(verb)))
            tellOnScreen(argv, *refused);
        return 1;
    }
    platform::Paths::keepLibrariesInside();
    // What of the user's settings and keys could not be read is said before anything goes on.
    for (const auto& problem : SettingsStore::startProblems()) std::cerr << problem << "\n";
    program::installHooks();
    // Every number the window, the server and the verbs show in Latin digits, before any formats.
    displayLocale::install();
    // The temporary work of runs that were killed; another running program's stays.
    platform::TemporaryWork::sweep();
    launchArguments.assign(argv, argv + argc);
    if (onlyLaunchArguments(argc, argv) && GuiShell::hasDisplay()) return gui(argc, argv);
    if (verb == "status") return status();
    if (verb == "repair-json") return repairJSON(argv[2]);
    if (verb == "serve") return serve(std::get<std::optional<std::int64_t>>(serveOptions(argc, argv)));
    if (verb == "keys") return keys();
    if (isStoreVerb(verb)) return storeVerb(std::vector<std::string>(argv + 1, argv + argc));
    // Links and files go to the program that runs for this data folder; no arguments
    // bring it forward, or show the status when none runs. With a display, a start that
    // finds none running opens the window with them.
    const std::vector<std::string> handed(argv + 1, argv + argc);
    if (GuiShell::hasDisplay()) {
        // Qt and the launch arguments see the program's name alone, not the links and files.
        launchArguments.resize(1);
        static int programOnly = 1;
        return gui(programOnly, argv, handed);
    }
    return handOver(handed);
}
