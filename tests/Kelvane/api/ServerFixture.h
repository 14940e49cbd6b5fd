// A real server on 127.0.0.1 with its own settings in a fresh KELVANE_HOME.
#pragma once

#include "Kelvane/api/APIServer.h"
#include "KelvaneCore/services/Executors.h"
#include "KelvaneCore/services/SettingsKeys.h"
#include "tests/Kelvane/api/RawClient.h"
#include "tests/support/TempHome.h"

#include <gtest/gtest.h>

#include <atomic>
#include <condition_variable>
#include <mutex>
#include <thread>

namespace kelvane::testing {

inline const std::string apiKey = "kelvane-0123456789abcdef0123456789abcdef0123456789abcdef";
inline const std::string adminKey = "kelvane-admin-fedcba9876543210fedcba9876543210fedcba9876543210";

//! The file store with a gate: while closed, every look-up waits (as a keyring prompt
//! would); storing and removing go through.
class GatedSecretStore final : public platform::SecretStore {
public:
    explicit GatedSecretStore(std::filesystem::path file) : inner_(std::move(file)) {}

    std::optional<std::string> get(const std::string& account) override {
        std::unique_lock lock(mutex_);
        changed_.wait(lock, [&] { return !closed_; });
        lock.unlock();
        ++lookups_;
        return inner_.get(account);
    }
    //! The look-ups answered so far.
    int lookups() const { return lookups_.load(); }
    bool set(const std::string& account, const std::string& secret) override { return inner_.set(account, secret); }
    void remove(const std::string& account) override { inner_.remove(account); }
    //! Without `tellChanges` a keyring that gives no sign of a change; with it, the file's.
    std::optional<ChangeMark> changeMark() override { return marks_ ? inner_.changeMark() : std::nullopt; }
    void tellChanges() { marks_ = true; }

    void close() {
        std::lock_guard lock(mutex_);
        closed_ = true;
    }
    void open() {
        std::lock_guard lock(mutex_);
        closed_ = false;
        changed_.notify_all();
    }

private:
    platform::FileSecretStore inner_;
    std::mutex mutex_;
    std::condition_variable changed_;
    bool closed_ = false;
    std::atomic<int> lookups_{0};
    std::atomic<bool> marks_{false};
};

class ServerFixture : public ::testing::Test {
protected:
    TempHome home;
    std::shared_ptr<GatedSecretStore> secrets = std::make_shared<GatedSecretStore>(home.path() / "secrets.json");
    SettingsStore settings{home.path() / "settings.json", secrets};
    SettingsStore group{home.path() / "group.json", nullptr};
    std::shared_ptr<APIServer> server;
    std::uint16_t port = 0;

    void configure(bool enabled, std::int64_t configuredPort, const std::string& key) {
        settings.set(SettingsKeys::apiServerEnabled, enabled);
        settings.set(SettingsKeys::apiServerPort, configuredPort);
        EXPECT_TRUE(settings.setSecret(SettingsKeys::apiServerKey, key));
    }

    //! Applies the settings and waits until the status settled.
    std::string applyAndSettle(std::chrono::milliseconds readTimeout = APIServer::defaultReadTimeout) {
        if (!server) server = APIServer::create(settings, &group, readTimeout);
        server->applyCurrentSettings();
        auto deadline = std::chrono::steady_clock::now() + std::chrono::seconds(3);
        for (;;) {
            MainExecutor::shared().drain();
            std::string status = server->statusText();
            if (server->isRunning() || (status != "Inactive" && !status.starts_with("Running")) ||
                std::chrono::steady_clock::now() > deadline)
                break;
            if (!settings.boolValue(SettingsKeys::apiServerEnabled)) break;
            std::this_thread::sleep_for(std::chrono::milliseconds(2));
        }
        return server->statusText();
    }

    void startServer(std::chrono::milliseconds readTimeout = APIServer::defaultReadTimeout) {
        EXPECT_TRUE(settings.setSecret(SettingsKeys::apiServerAdminKey, adminKey));
        // A port found free can be taken by another test program before our server binds it;
        // a fresh one then, or this test would talk to someone else's server.
        for (int attempt = 0; attempt < 20; ++attempt) {
            port = freePort();
            configure(true, port, apiKey);
            applyAndSettle(readTimeout);
            if (server->isRunning()) break;
        }
        ASSERT_TRUE(server->isRunning()) << server->statusText();
    }

    //! The same with read deadlines of its own.
    void startServer(APIServer::ReadDeadlines deadlines) {
        server = APIServer::create(settings, &group, deadlines);
        startServer();
    }

    void TearDown() override {
        secrets->open();
        server.reset();
        MainExecutor::shared().drain();
        // The last owner may have been one of the server's own callbacks; its I/O threads must
        // be joined before the program's statics go.
        while (APIServer::runningQueues() > 0) {
            MainExecutor::shared().drain();
            std::this_thread::sleep_for(std::chrono::milliseconds(1));
        }
        // Request-log work of the last requests still reads this test's settings.
        auto deadline = std::chrono::steady_clock::now() + std::chrono::seconds(10);
        while (APIServer::runningLogWork() > 0 && std::chrono::steady_clock::now() < deadline) {
            MainExecutor::shared().drain();
            std::this_thread::sleep_for(std::chrono::milliseconds(1));
        }
    }
};

}  // namespace kelvane::testing
