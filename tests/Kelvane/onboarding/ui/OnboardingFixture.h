// The assistant's services on a temporary home: settings with a file secret store, the local
// model manager on a scripted preload (no model is ever fetched), and recorders for what the
// assistant hands to the host, the REST API server and the sample creation.
#pragma once

#include "Kelvane/localmodels/LocalModelManager.h"
#include "Kelvane/onboarding/ui/OnboardingViewModel.h"
#include "KelvaneCore/services/LogManager.h"
#include "KelvaneCore/services/SettingsKeys.h"
#include "KelvaneCore/services/SettingsStore.h"
#include "platform/keychain/SecretStore.h"
#include "tests/Kelvane/localmodels/ScriptedPreload.h"
#include "tests/support/TempHome.h"

#include <gtest/gtest.h>

#include <atomic>
#include <memory>
#include <string>
#include <vector>

namespace kelvane::testing {

class OnboardingFixture : public ::testing::Test {
protected:
    std::filesystem::path root = makeTempFolder("kelvane-onboarding");
    std::filesystem::path hub = root / "hub";
    SettingsStore settings{root / "settings.json", std::make_shared<platform::FileSecretStore>(root / "secrets.json")};
    LogManager log{root / "log", "test.log"};
    ScriptedPreload preload;
    std::unique_ptr<LocalModelManager> models;
    //! What reached the outside, in order: "complete", "settings", "apply", "samples:<audience>".
    std::vector<std::string> events;
    int keysMade = 0;
    //! Read on the thread pool, where the question may still run after the test ended.
    std::shared_ptr<std::atomic<bool>> fresh = std::make_shared<std::atomic<bool>>(true);

    void SetUp() override {
        std::filesystem::create_directories(hub);
        models = std::make_unique<LocalModelManager>(LocalModelManager::Services{
            settings,
            log,
            [this](const std::string& id, const platform::llm::ProgressHandler& h, std::stop_token stop) {
                preload.run(id, h, stop);
            },
            [] {},
            [this] { return hub; },
            "http://127.0.0.1:9",
            std::chrono::milliseconds(2),
        });
    }
    void TearDown() override {
        models.reset();
        MainExecutor::shared().drain();
        log.flush();
        std::filesystem::remove_all(root);
    }

    OnboardingViewModel::Services services() {
        return OnboardingViewModel::Services{
            .settings = settings,
            .models = *models,
            .onComplete =
                [this] { events.push_back("complete:" + settings.string(SettingsKeys::provider).value_or("-")); },
            .openSettings = [this] { events.push_back("settings"); },
            .applyServerSettings = [this] { events.push_back("apply"); },
            .generateAPIKey =
                [this] {
                    ++keysMade;
                    return "kelvane-" + std::string(48, static_cast<char>('0' + keysMade));
                },
            .storeIsFresh = [fresh = fresh] { return fresh->load(); },
            .createSamples = [this](DemoAudience a) { events.push_back("samples:" + std::string(a.rawValue())); },
        };
    }
    //! The recommended model's files on disk.
    void recommendedOnDisk() {
        const std::string repo = OnboardingViewModel::recommendedModel().id;
        std::string folder = "models--" + repo;
        folder.replace(folder.find('/'), 1, "--");
        writeFile(hub / folder / "snapshots" / "main" / "Qwen3-VL-8B-Instruct-Q4_K_M.gguf", "GGUF");
        writeFile(hub / folder / "snapshots" / "main" / "mmproj-Qwen3-VL-8B-Instruct-Q8_0.gguf", "GGUF");
        models->refreshDownloadedState();
    }
    void endDownload(const std::function<void()>& how) {
        how();
        ASSERT_TRUE(drainUntil([&] { return !models->isDownloading(); }));
    }
};

}  // namespace kelvane::testing
