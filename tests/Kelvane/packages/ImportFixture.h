// Fixture of the import tests: the manager and the folder watcher on a real store (real
// folder passes that take files in and index them with the recording embedder), package
// files built in the test, scripted dialogs, and the completion's one-second timer and
// wall clock in the test's hand.
#pragma once

#include "Kelvane/packages/ImportServices.h"
#include "KelvaneCore/services/NotificationCenter.h"
#include "KelvaneCore/storeerrors/KBStoreError.h"
#include "tests/Kelvane/folders/FolderFixture.h"
#include "tests/Kelvane/packages/PackageFiles.h"

#include <gtest/gtest.h>
#include <nlohmann/json.hpp>

#include <array>
#include <deque>
#include <functional>
#include <future>
#include <mutex>

namespace kelvane::ProjectArchive::testing {

//! Answers every question of an import from a script and records it. An exhausted
//! script cancels.
class ScriptedDialogs : public ImportDialogs {
public:
    std::optional<std::string> askSecret(const SecretRequest& request) override {
        std::lock_guard lock(mutex);
        secretRequests.push_back(request);
        if (secrets.empty()) return std::nullopt;
        auto answer = secrets.front();
        secrets.pop_front();
        return answer;
    }
    void alert(const std::string& message) override {
        std::lock_guard lock(mutex);
        alerts.push_back(message);
    }
    ModeAnswer chooseMode(const ModeDialog& dialog) override {
        std::lock_guard lock(mutex);
        modeDialogs.push_back(dialog);
        return mode;
    }
    std::optional<std::filesystem::path> pickFolder(const FolderRequest& request) override {
        std::optional<std::filesystem::path> next;
        std::function<void()> then;
        {
            std::lock_guard lock(mutex);
            folderRequests.push_back(request);
            if (folders.empty()) return std::nullopt;
            next = folders.front();
            folders.pop_front();
            then = std::exchange(whilePicking, nullptr);
        }
        if (then) then();
        return next;
    }
    void inform(const std::string& message, const std::string& informativeText) override {
        std::lock_guard lock(mutex);
        informs.emplace_back(message, informativeText);
    }

    std::mutex mutex;
    std::deque<std::optional<std::string>> secrets;
    ModeAnswer mode;
    std::deque<std::optional<std::filesystem::path>> folders;
    //! What the user does while the next folder question is open (once).
    std::function<void()> whilePicking;
    std::vector<SecretRequest> secretRequests;
    std::vector<std::string> alerts;
    std::vector<ModeDialog> modeDialogs;
    std::vector<FolderRequest> folderRequests;
    std::vector<std::pair<std::string, std::string>> informs;
};

struct ImportFixture : kelvane::testing::FolderFixture {
    using Json = nlohmann::json;
    std::filesystem::path temp = home.path() / "tmp";
    std::filesystem::path packageDir = home.path() / "package";
    std::filesystem::path packageFile = home.path() / "in" / "Receipts.kelvane";
    Json manifest = minimalManifest("Receipts");
    ScriptedDialogs dialogs;
    NotificationCenter notifications;
    ImportEnvironment env;

    std::mutex timerMutex;
    std::deque<std::function<void()>> timers;
    Date wallNow = std::chrono::system_clock::now();
    std::vector<std::array<int, 3>> finished;
    int folderCount = 0;
    //! Runs that returned, each with its completion under way.
    int completions = 0;
    //! How many completions have called back so far.
    std::function<std::size_t()> callbacks = [this] { return finished.size(); };

    void SetUp() override {
        FolderFixture::SetUp();
        realPass = true;
        start();
        // The manager knows the bound folders as the program's does: an import into one files
        // each document at the folder row of its directory.
        KnowledgeBaseManager::DocumentServices services;
        services.folders = watcher.get();
        manager->useDocumentServices(services);
        std::filesystem::create_directories(temp);
        std::filesystem::create_directories(packageDir);
        std::filesystem::create_directories(packageFile.parent_path());
        env.manager = manager.get();
        env.store = &store;
        env.chat = chat.get();
        env.sync = &sync;
        env.log = &log;
        env.window = &viewChats;
        env.notifications = &notifications;
        env.vault = vault.get();
        env.folders = watcher.get();
        env.dialogs = &dialogs;
        env.opening.temporaryFolder = temp;
        env.opening.privateTemporaryFolder = temp / "private";
        env.after = [this](std::chrono::milliseconds, std::function<void()> step) {
            std::lock_guard lock(timerMutex);
            timers.push_back(std::move(step));
        };
        env.now = [this] {
            std::lock_guard lock(timerMutex);
            return wallNow;
        };
    }
    void TearDown() override {
        // Completions still waiting run to their end before the services go.
        while (static_cast<int>(callbacks()) < completions)
            if (secondsToCallback() < 0) break;
        FolderFixture::TearDown();
    }

    //! A file in the package's "documents" folder.
    void packageDocument(const std::string& name, const std::string& content = "Text of the document.") {
        kelvane::testing::writeFile(packageDir / "documents" / name, content);
    }
    //! A new empty folder below the home for the next folder question.
    std::filesystem::path nextFolder() {
        auto folder = home.path() / "folders" / ("f" + std::to_string(++folderCount));
        std::filesystem::create_directories(folder);
        std::lock_guard lock(dialogs.mutex);
        dialogs.folders.push_back(folder);
        return folder;
    }
    std::filesystem::path writePackage() {
        kelvane::testing::writeFile(packageDir / "manifest.json", manifest.dump(2));
        std::filesystem::remove(packageFile);
        pack(packageDir, packageFile);
        return packageFile;
    }
    std::shared_ptr<PreparedImport> open() { return prepare(writePackage(), env.opening); }

    //! Runs blocking work on a helper thread while serving both main executors.
    template <typename F>
    auto both(F work) {
        auto future = std::async(std::launch::async, std::move(work));
        while (future.wait_for(std::chrono::milliseconds(0)) != std::future_status::ready) {
            MainExecutor::shared().drain();
            main.drain();
            std::this_thread::yield();
        }
        serve();
        return future.get();
    }
    IngestFinished recorder() {
        return [this](int a, int r, int s) { finished.push_back({a, r, s}); };
    }
    ImportResult runImport(const ImportMode& mode, std::shared_ptr<PreparedImport> package = nullptr) {
        if (!package) package = open();
        ImportResult result = both([&] { return run(package, mode, recorder(), env); });
        ++completions;
        return result;
    }
    //! The payload of the store error the run ends with, "cancelled", or "" when it succeeds.
    std::string runFailure(const ImportMode& mode, std::shared_ptr<PreparedImport> package = nullptr) {
        if (!package) package = open();
        try {
            runImport(mode, package);
        } catch (const KBStoreError& e) {
            return e.payload();
        } catch (const ImportCancelledError&) {
            return "cancelled";
        }
        return "";
    }

    //! Moves the completions' clock one second per timer until the next callback comes;
    //! the seconds it took, or -1 when nothing more happens.
    int secondsToCallback() {
        const std::size_t seen = callbacks();
        int seconds = 0;
        for (;;) {
            const auto giveUp = std::chrono::steady_clock::now() + std::chrono::seconds(60);
            std::function<void()> step;
            for (;;) {
                MainExecutor::shared().drain();
                main.drain();
                {
                    std::lock_guard lock(timerMutex);
                    if (callbacks() > seen) return seconds;
                    if (!timers.empty()) {
                        step = std::move(timers.front());
                        timers.pop_front();
                        wallNow += std::chrono::seconds(1);
                        break;
                    }
                }
                if (std::chrono::steady_clock::now() > giveUp) return -1;
                std::this_thread::yield();
            }
            ++seconds;
            MainExecutor::shared().post(std::move(step));
        }
    }

    std::optional<KBProject> projectNamed(const std::string& name) {
        for (const auto& p : store.listProjects())
            if (p.name == name) return p;
        return std::nullopt;
    }
    std::vector<std::string> errorLines() {
        log.flush();
        std::vector<std::string> out;
        for (const auto& e : log.entries())
            if (e.level == LogLevel::error) out.push_back(e.message);
        return out;
    }
    bool workFoldersLeft() {
        for (const auto& base : {temp, temp / "private"}) {
            std::error_code error;
            for (const auto& e : std::filesystem::directory_iterator(base, error))
                if (e.path().filename().string().starts_with("Kelvane-Import-")) return true;
        }
        return false;
    }
};

}  // namespace kelvane::ProjectArchive::testing
