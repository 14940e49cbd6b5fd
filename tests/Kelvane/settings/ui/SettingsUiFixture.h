// A private settings suite with a file secret store, a user log, and a chat client whose
// servers are a stub on 127.0.0.1, for the settings window's view-models and widgets.
#pragma once

#include "Kelvane/models/LLMClient.h"
#include "Kelvane/settingsstate/SettingsWindowState.h"
#include "Kelvane/settings/ui/LanguageModelPageModel.h"
#include "Kelvane/settings/ui/SettingsViewState.h"
#include "KelvaneCore/services/Executors.h"
#include "KelvaneCore/services/LogManager.h"
#include "KelvaneCore/services/ModelListService.h"
#include "KelvaneCore/services/SettingsKeys.h"
#include "KelvaneCore/services/SettingsStore.h"
#include "tests/Kelvane/models/FakeChatServer.h"
#include "platform/paths/AtomicFile.h"
#include "tests/support/TempHome.h"

#include <QCoreApplication>

#include <cerrno>
#include <filesystem>
#include <memory>
#include <set>

namespace kelvane::testing {

//! Runs posted work at once, so a test decides when the main executor's part runs.
struct InlineExecutor final : Executor {
    // Runs the task on the caller's stack, so it has finished when post() returns. Only what the
    // task itself hands on to a queueing executor such as `main` is still waiting then.
    void post(Task task) override { task(); }
};

// Takes the local model's place so that nothing is loaded: a chat that reaches it throws, and
// token counts come back as unknown.
struct NoLocalModel final : LocalModelClient {
    CoreChatResult chatDetailed(RequestContext&, const std::optional<std::string>&, const std::string&,
                                const std::optional<Data>&, const std::string&, const std::vector<Data>&,
                                const std::optional<VideoAnhang>&, const TokenCallback&) override {
        throw std::runtime_error("No local model in this test.");
    }
    std::optional<int> countTokens(RequestContext&, const std::string&) override { return std::nullopt; }
    std::optional<int> countTokensIfLoaded(const std::string&) override { return std::nullopt; }
};

// Samples nothing: a video gives an empty result and a picture gives no JPEG data.
struct NoVideo final : VideoFrameSampler {
    Videobilder::Ergebnis abtasten(const VideoAnhang&, int) override { return {}; }
    std::optional<Data> jpeg(const Videobilder::Bild&, double) override { return std::nullopt; }
};

// The order of the members matters. Each is built from those above it (folder, then settings, then
// debugLog, then client) and destroyed in reverse, so the client goes before the store, the logs
// and the stub it was given. `refusedWith` stands before `settings` because the store's writer
// reads it.
struct SettingsUiFixture {
    TempHome home;
    std::filesystem::path folder = home.path();
    //! While set, the settings file takes no write and the write fails with this error number
    //! (ENOSPC: as on a full disk).
    int refusedWith = 0;
    // The writer captures `this`. With refusedWith at 0 it does a real atomic write; otherwise the
    // file is left as it is.
    SettingsStore settings{folder / "settings.json",
                           std::make_shared<platform::FileSecretStore>(folder / "secrets.json"),
                           [this](const std::filesystem::path& file, std::string_view text, mode_t mode) {
                               if (refusedWith == 0) return platform::AtomicFile::write(file, text, mode);
                               // Set directly before returning, so that no other call can
                               // overwrite errno before the store looks at the cause.
                               errno = refusedWith;
                               return false;
                           }};
    // A log of its own inside the temporary folder, not LogManager::shared().
    LogManager log{folder / "logs", "settings-test.log"};
    DebugLog debugLog{settings, folder / "debug.log"};
    NoLocalModel local;
    NoVideo video;
    FakeChatServer server;
    // Reads the stub's address while it is being built, so the server has to be declared above it.
    CloudHosts hosts{server.base(), server.base(), server.base()};
    LLMClient client{
        LLMClient::Services{settings, log, debugLog, local, video, FoundationModelsClient::shared(), hosts}};
    InlineExecutor worker;
    // A second queue beside MainExecutor::shared(). Work posted here waits until a test drains it,
    // which leaves room to act between a request and its result.
    MainExecutor main;
    // `filters` and `opened` record what a page asked for through the callbacks;
    // `missingProjector` is input, the ids for which the callback answers true.
    std::vector<std::set<ModellEigenschaft>> filters;
    std::vector<std::string> opened;
    std::set<std::string> missingProjector;

    // Runs before any member is destroyed, so the logs are written out while their folder exists.
    // The shared executor serves the whole process: a task left in it would run during a later
    // test, when this fixture is gone.
    ~SettingsUiFixture() {
        log.flush();
        debugLog.sync();
        MainExecutor::shared().drain();
    }

    // The callbacks capture `this`, so a page built with them must not outlive the fixture.
    LanguageModelPageModel::Services services() {
        return LanguageModelPageModel::Services{
            log,
            [this](const std::string& user) {
                RequestContext context;
                return client.chatDetailed(context, std::nullopt, user);
            },
            [this](const AppSettings& snapshot) {
                // Address, key and kind of API come from the snapshot handed in and not from
                // `settings`, so the request belongs to the provider the caller captured.
                return ModelListService::fetchModels(snapshot.modelsURL(hosts), snapshot.apiKey(),
                                                     snapshot.provider == LLMProvider::anthropic, log);
            },
            [this](std::set<ModellEigenschaft> filter) { filters.push_back(std::move(filter)); },
            [this](const std::string& id) { return missingProjector.count(id) != 0; },
            [this](const QUrl& url) { opened.push_back(url.toString().toStdString()); },
            worker,
            main,
        };
    }
    //! Points both local servers at the stub.
    void useServer(std::string_view provider) {
        // Both addresses are set whichever provider is named, so a test can switch between ollama
        // and lmstudio and stay on the stub.
        settings.set(SettingsKeys::provider, std::string(provider));
        settings.set(SettingsKeys::ollamaURL, server.base());
        settings.set(SettingsKeys::lmstudioURL, server.base());
    }
    //! Delivers the settings' change notices and the results waiting for the main executor.
    void settle() {
        // Work drained from one queue can post to the other or leave a Qt event, so one pass is
        // not enough. Four rounds is a fixed limit: a longer chain would still be unfinished on
        // return.
        for (int i = 0; i < 4; ++i) {
            MainExecutor::shared().drain();
            main.drain();
            QCoreApplication::processEvents();
        }
    }
    // Builds a chat completion with one finished choice. The extra braces around the message and
    // finish_reason pairs make "choices" an array holding one object.
    static std::string okReply(const std::string& content) {
        return nlohmann::json(
                   {{"model", "served"},
                    {"choices",
                     {{{"message", {{"role", "assistant"}, {"content", content}}}, {"finish_reason", "stop"}}}}})
            .dump();
    }
};

}  // namespace kelvane::testing
