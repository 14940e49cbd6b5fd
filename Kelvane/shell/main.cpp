// The kelvane program. Headless for now: it starts the core, reports where it keeps
// its files and runs the verbs that exist so far.
#include "Kelvane/api/APIRequestLog.h"
#include "Kelvane/api/APIServer.h"
#include "Kelvane/chat/ChatStore.h"
#include "Kelvane/chat/CoreBridge.h"
#include "Kelvane/dashboard/CalendarDeadlineService.h"
#include "Kelvane/knowledge/Formularauslesung.h"
#include "Kelvane/knowledge/KnowledgeBaseManager.h"
#include "Kelvane/knowledge/StoredFiles.h"
#include "Kelvane/knowledge/VaultSession.h"
#include "Kelvane/localmodels/MLXClient.h"
#include "Kelvane/models/LLMClient.h"
#include "Kelvane/sync/CloudSyncService.h"
#include "KelvaneCore/services/CoreIdentity.h"
#include "KelvaneCore/services/CoreJSON.h"
#include "KelvaneCore/services/LogManager.h"
#include "KelvaneCore/services/Modellpuffer.h"
#include "KelvaneCore/services/SettingsKeys.h"
#include "KelvaneCore/services/SettingsReaders.h"
#include "KelvaneCore/store/KnowledgeBaseStore.h"
#include "platform/paths/Paths.h"
#include "platform/system/SystemInfo.h"

#include <chrono>
#include <csignal>
#include <cstdint>
#include <iostream>
#include <pthread.h>
#include <string>
#include <thread>

using namespace kelvane;

namespace {

int usage() {
    std::cerr << "usage: kelvane [status | repair-json TEXT | serve [--port N] | keys]\n";
    return 2;
}

int status() {
    auto& settings = SettingsStore::standard();
    SettingsReaders::registerLaunchDefaults(settings);
    auto& log = LogManager::shared();
    log.log(CoreIdentity::displayName() + " started (headless).", LogLevel::info);
    std::uint64_t memory = platform::SystemInfo::physicalMemoryBytes();
    std::cout << CoreIdentity::displayName() << " (" << CoreIdentity::bundleIdentifier() << ")\n"
              << "  settings:      " << platform::Paths::settingsFolder().string() << "\n"
              << "  log:           " << log.logFileURL().string() << "\n"
              << "  provider:      " << rawValue(SettingsReaders::provider(settings)) << "\n"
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
// missing.
int keys() {
    auto& settings = SettingsStore::standard();
    auto ensure = [&](std::string_view key, bool admin) {
        std::string value = settings.secret(key).value_or("");
        if (blank(value)) {
            value = admin ? APIServer::generateAdminAPIKey() : APIServer::generateAPIKey();
            settings.setSecret(key, value);
        }
        return value;
    };
    std::string apiKey = ensure(SettingsKeys::apiServerKey, false);
    std::string adminKey = ensure(SettingsKeys::apiServerAdminKey, true);
    std::cout << "API key:   " << apiKey << "\n"
              << "Admin key: " << adminKey << "\n";
    return 0;
}

// The database is opened (and migrated) before the server takes requests, so a broken
// database stops the start instead of failing every request.
bool openKnowledgeStore() {
    try {
        KnowledgeBaseStore::shared().openIfNeeded();
        return true;
    } catch (const Error& e) {
        std::cerr << e.what() << "\n";
        LogManager::shared().log(e.description(), LogLevel::error);
        return false;
    }
}

// Runs the program without a window: the API server until SIGTERM or SIGINT.
int serve(int argc, char** argv) {
    std::optional<std::int64_t> port;
    for (int i = 2; i < argc; ++i) {
        std::string arg = argv[i];
        if (arg == "--port" && i + 1 < argc) {
            std::string value = argv[++i];
            if (value.empty() || value.size() > 6 || value.find_first_not_of("0123456789") != std::string::npos)
                return usage();
            port = std::stoll(value);
        } else {
            return usage();
        }
    }

    // Signals are taken by one thread with sigwait, so no work runs in a handler. They
    // are blocked before any other thread starts, and every later thread inherits that.
    sigset_t stopSignals;
    sigemptyset(&stopSignals);
    sigaddset(&stopSignals, SIGTERM);
    sigaddset(&stopSignals, SIGINT);
    pthread_sigmask(SIG_BLOCK, &stopSignals, nullptr);

    auto& settings = SettingsStore::standard();
    SettingsReaders::registerLaunchDefaults(settings);
    auto& log = LogManager::shared();
    log.log(CoreIdentity::displayName() + " started (headless server).", LogLevel::info);
    if (!openKnowledgeStore()) {
        log.flush();
        return 1;
    }
    // Smart-folder chats search the documents their query matches; the manager starts
    // with the first such question.
    ChatStore::shared().useSmartScopeHits([](const std::string& query, const std::string& projectId) {
        return KnowledgeBaseManager::shared().smartScopeHits(query, projectId);
    });
    // "/extract" in a chat reads the attached form.
    Formularauslesung::installieren(ChatStore::shared());

    auto& main = MainExecutor::shared();
    std::thread([stopSignals] {
        int signal = 0;
        sigwait(&stopSignals, &signal);
        MainExecutor::shared().post([] { MainExecutor::shared().stop(); });
    }).detach();

    auto& server = APIServer::shared();
    int exitCode = 0;
    server.statusChanged.connect([&] {
        std::string status = server.statusText();
        if (server.isRunning()) {
            std::cout << status << std::endl;
        } else if (status != "Inactive") {
            std::cerr << status << std::endl;
            exitCode = 1;
            main.stop();
        }
    });
    server.setRunOverrides({.enabled = true, .port = port});
    server.applyCurrentSettings();
    APIRequestLog::startMaintenance();
    main.run();

    APIRequestLog::stopMaintenance();
    server.stop(false);
    // Rows of answers that just went out are written before the database closes.
    for (int i = 0; i < 500 && APIServer::laufendeProtokollierungen() > 0; ++i)
        std::this_thread::sleep_for(std::chrono::milliseconds(10));
    // Leaves the database in one file: the -wal is emptied.
    KnowledgeBaseStore::shared().beimBeenden();
    log.flush();
    return exitCode;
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

int main(int argc, char** argv) {
    LLMClient::installLocalClient([]() -> LocalModelClient& { return MLXClient::shared(); });
    CoreBridge::install();
    DeadlineService::install(CalendarDeadlineService::shared());
    installStoredFilesForSync();
    std::string verb = argc > 1 ? argv[1] : "status";
    if (verb == "status") return status();
    if (verb == "repair-json" && argc > 2) return repairJSON(argv[2]);
    if (verb == "serve") return serve(argc, argv);
    if (verb == "keys" && argc == 2) return keys();
    return usage();
}
