// The pickers' services on a temporary home: settings with a file secret store, the model
// folder activated there, an embedding download manager on a scripted preload, an indexing
// flag, and a serial queue for the work the pickers hand off (drained with sync()).
#pragma once

#include "Kelvane/localmodels/EmbeddingDownloadManager.h"
#include "Kelvane/localmodels/ui/EmbeddingModelPickerModel.h"
#include "KelvaneCore/services/SettingsKeys.h"
#include "KelvaneCore/services/SharedModelCache.h"
#include "tests/Kelvane/localmodels/ScriptedPreload.h"
#include "tests/support/TempHome.h"

#include <gtest/gtest.h>

#include <atomic>
#include <mutex>

namespace kelvane::testing {

class PickerFixture : public ::testing::Test {
protected:
    std::filesystem::path root = makeTempFolder("kelvane-pickers");
    std::filesystem::path hub = root / "hub";
    SettingsStore settings{root / "settings.json", std::make_shared<platform::FileSecretStore>(root / "secrets.json")};
    LogManager log{root / "log", "test.log"};
    ScriptedPreload preload;
    std::vector<std::string> deleted;
    std::atomic<int> invalidations{0};
    std::mutex openedMutex;
    std::vector<std::string> opened;
    IndexingState indexing;
    bool sharedFolder = false;
    SerialQueue worker{"pickers.test"};
    std::unique_ptr<EmbeddingDownloadManager> downloads;
    std::unique_ptr<EmbeddingModelPickerModel> picker;

    void SetUp() override {
        std::filesystem::create_directories(hub);
        SharedModelCache::activate({hub, std::nullopt}, settings, log);
        downloads = std::make_unique<EmbeddingDownloadManager>(EmbeddingDownloadManager::Services{
            [this](const KBEmbeddingModel& m, const platform::llm::ProgressHandler& h, std::stop_token stop) {
                preload.run(m.repoId, h, stop);
            },
            [] {},
            [this](const std::string& repo) { deleted.push_back(repo); },
            [this] { return hub; },
            std::chrono::milliseconds(2),
        });
        picker = std::make_unique<EmbeddingModelPickerModel>(EmbeddingModelPickerModel::Services{
            settings,
            *downloads,
            indexing,
            [this] { ++invalidations; },
            [this] { return sharedFolder; },
            [this](const std::string& address) {
                std::lock_guard lock(openedMutex);
                opened.push_back(address);
            },
            &worker,
        });
    }
    void TearDown() override {
        picker.reset();
        downloads.reset();
        worker.sync();
        MainExecutor::shared().drain();
        SharedModelCache::resetForTesting();
        log.flush();
        std::filesystem::remove_all(root);
    }

    //! A finished snapshot of `repo` holding `file`.
    void onDisk(const std::string& repo, const std::string& file) {
        std::string folder = "models--" + repo;
        folder.replace(folder.find('/'), 1, "--");
        writeFile(hub / folder / "snapshots" / "main" / file, "GGUF");
    }
    EmbeddingModelPickerModel::Row row(const std::string& raw) const {
        for (const auto& r : picker->rows())
            if (r.model.rawValue == raw) return r;
        ADD_FAILURE() << "no row " << raw;
        return {};
    }
    //! Confirms the download of whatever is pending and waits until the preload runs.
    void startDownload(std::size_t call = 1) {
        picker->confirmDownload();
        preload.waitForCall(call);
    }
    void endDownload(const std::function<void()>& how) {
        how();
        ASSERT_TRUE(drainUntil([&] { return !downloads->downloadingKey(); }));
    }
};

}  // namespace kelvane::testing
