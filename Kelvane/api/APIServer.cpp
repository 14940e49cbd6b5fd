// Settings, start and stop of the server, its status line and the key generators.
#include "Kelvane/api/APIServer.h"

#include "KelvaneCore/services/Error.h"
#include "KelvaneCore/services/Executors.h"
#include "KelvaneCore/services/LogManager.h"
#include "KelvaneCore/services/SettingsKeys.h"
#include "KelvaneCore/services/NetworkInfo.h"
#include "KelvaneCore/services/TextEnds.h"
#include "platform/system/SystemInfo.h"

#include <openssl/rand.h>

#include <atomic>
#include <cstdio>
#include <mutex>
#include <system_error>
#include <thread>

namespace kelvane {
namespace {

std::string hexKey(std::string_view prefix) {
    unsigned char bytes[24];
    // A failing random source must never yield a guessable key.
    if (RAND_bytes(bytes, sizeof bytes) != 1) throw Error("No secure random bytes are available for a new key.");
    std::string key(prefix);
    char digits[3];
    for (unsigned char b : bytes) {
        std::snprintf(digits, sizeof digits, "%02x", b);
        key += digits;
    }
    return key;
}

}  // namespace

APIServer& APIServer::shared() {
    // Kept for the life of the process: never destroyed, so no exit-time teardown races
    // with connections still being answered.
    static auto* instance = new std::shared_ptr<APIServer>(create(SettingsStore::standard(), &SettingsStore::group()));
    return **instance;
}

std::shared_ptr<APIServer> APIServer::create(SettingsStore& settings, SettingsStore* group,
                                             std::chrono::milliseconds readTimeout) {
    ReadDeadlines deadlines;
    deadlines.whole = readTimeout;
    return create(settings, group, deadlines);
}

std::shared_ptr<APIServer> APIServer::create(SettingsStore& settings, SettingsStore* group, ReadDeadlines deadlines) {
    auto server = std::shared_ptr<APIServer>(new APIServer(settings, group, deadlines));
    // Holds the server weakly and stays connected: the last owner may let go on any
    // thread, where the settings must not be touched.
    std::weak_ptr<APIServer> weak = server;
    settings.changed.connect([weak](const std::string& key) {
        if (key != SettingsKeys::apiServerKey && key != SettingsKeys::apiServerAdminKey) return;
        if (auto s = weak.lock()) s->refreshKey(key);
    });
    return server;
}

namespace {
// Servers whose I/O threads have not been joined yet.
std::atomic<int> queuesRunning{0};
}  // namespace

int APIServer::runningQueues() {
    return queuesRunning.load();
}

APIServer::APIServer(SettingsStore& settings, SettingsStore* group, ReadDeadlines deadlines)
    : settings_(settings),
      group_(group),
      deadlines_(deadlines),
      queue_(std::make_unique<platform::net::IoQueue>(std::string(queueLabel), ioThreads)) {
    ++queuesRunning;
}

APIServer::~APIServer() {
    listener_.reset();
    dropLateAnswers();
    forgetWatchedRequests();
    if (queue_ && queue_->isLoopThread()) {
        // The last owner let go inside one of the queue's own callbacks: the queue
        // cannot join its own threads, so a pool worker waits for it. The pool, unlike a
        // detached thread, is joined before the program's statics go.
        auto queue = std::make_shared<std::unique_ptr<platform::net::IoQueue>>(std::move(queue_));
        ThreadPool::shared().post([queue] {
            queue->reset();
            --queuesRunning;
        });
        return;
    }
    queue_.reset();
    --queuesRunning;
}

void APIServer::setRunOverrides(RunOverrides overrides) {
    std::lock_guard lock(statusMutex_);
    overrides_ = overrides;
}

bool APIServer::enabledSetting() const {
    {
        std::lock_guard lock(statusMutex_);
        if (overrides_.enabled) return *overrides_.enabled;
    }
    return settings_.boolValue(SettingsKeys::apiServerEnabled);
}

std::int64_t APIServer::portSetting() const {
    {
        std::lock_guard lock(statusMutex_);
        if (overrides_.port) return *overrides_.port;
    }
    return settings_.integerValue(SettingsKeys::apiServerPort);
}

std::string APIServer::apiKey() const {
    std::lock_guard lock(keysMutex_);
    return apiKey_;
}
std::string APIServer::adminKey() const {
    std::lock_guard lock(keysMutex_);
    return adminKey_;
}

void APIServer::readKeys() {
    auto mark = settings_.secretsMark();
    std::string api = settings_.secret(SettingsKeys::apiServerKey).value_or("");
    std::string admin = settings_.secret(SettingsKeys::apiServerAdminKey).value_or("");
    std::lock_guard lock(keysMutex_);
    apiKey_ = std::move(api);
    adminKey_ = std::move(admin);
    ++keysGeneration_;
    keysReadAt_ = std::chrono::steady_clock::now();
    keysMark_ = mark;
}

bool APIServer::keysUnchanged() const {
    auto mark = settings_.secretsMark();
    if (!mark) return false;
    std::lock_guard lock(keysMutex_);
    return keysMark_ == mark;
}

void APIServer::refreshKey(const std::string& settingsKey) {
    std::string value = settings_.secret(settingsKey).value_or("");
    std::lock_guard lock(keysMutex_);
    (settingsKey == SettingsKeys::apiServerKey ? apiKey_ : adminKey_) = std::move(value);
    ++keysGeneration_;
}

void APIServer::rereadKeys() {
    std::uint64_t generation = 0;
    {
        std::lock_guard lock(keysMutex_);
        keysRereadAt_ = std::chrono::steady_clock::now();
        generation = keysGeneration_;
    }
    // Taken before the read: a store after it leaves the mark behind, and the next miss reads.
    auto mark = settings_.secretsMark();
    std::optional<std::string> api, admin;
    try {
        api = settings_.secret(SettingsKeys::apiServerKey);
        admin = settings_.secret(SettingsKeys::apiServerAdminKey);
    } catch (...) {
        return;  // the copies stay as they are
    }
    std::lock_guard lock(keysMutex_);
    // A change this program made meanwhile was read after it was stored: it wins over
    // what this read may have found before it.
    if (generation != keysGeneration_) return;
    apiKey_ = api.value_or("");
    adminKey_ = admin.value_or("");
    ++keysGeneration_;
    keysReadAt_ = keysRereadAt_;
    keysMark_ = mark;
}

bool APIServer::isRunning() const {
    std::lock_guard lock(statusMutex_);
    return isRunning_;
}

std::string APIServer::statusText() const {
    std::lock_guard lock(statusMutex_);
    return statusText_;
}

std::optional<std::string> APIServer::listenerAddress() const {
    if (!listener_) return std::nullopt;
    return listener_->localAddress();
}

void APIServer::setStatus(std::string text, bool running) {
    std::weak_ptr<APIServer> weak = weak_from_this();
    MainExecutor::shared().post([weak, text = std::move(text), running] {
        auto server = weak.lock();
        if (!server) return;
        {
            std::lock_guard lock(server->statusMutex_);
            server->statusText_ = text;
            server->isRunning_ = running;
        }
        server->statusChanged.emitNow();
    });
}

void APIServer::watchForKeys() {
    std::weak_ptr<APIServer> weak = weak_from_this();
    keysWatch_ = MainExecutor::shared().postAfter(keysWatchInterval, [weak] {
        // The look is on the pool: a keyring that asks its user must not hold the window.
        ThreadPool::shared().post([weak] {
            auto server = weak.lock();
            if (!server) return;
            // Keys stored by another program change only the store's mark.
            if (!server->keysUnchanged()) server->rereadKeys();
            const bool found = !trimmedEnds(server->apiKey(), textends::asciiWhiteSpace).empty();
            MainExecutor::shared().post([weak, found] {
                auto again = weak.lock();
                if (!again) return;
                if (found)
                    again->applyCurrentSettings();
                else
                    again->watchForKeys();
            });
        });
    });
}

void APIServer::applyCurrentSettings() {
    keysWatch_.cancel();
    bool enabled = enabledSetting();
    std::int64_t port = portSetting();
    bool allowNetwork = settings_.boolValue(SettingsKeys::apiServerAllowNetworkAccess);
    readKeys();
    std::string key = apiKey();

    // The group suite is read by the maker's other programs. The access key is not
    // mirrored: that file is plain text and nothing on this platform reads the key there.
    if (group_) {
        group_->set(SettingsKeys::apiServerEnabled, settings_.boolValue(SettingsKeys::apiServerEnabled));
        group_->set(SettingsKeys::apiServerPort, settings_.integerValue(SettingsKeys::apiServerPort));
    }

    stop(true);
    if (!enabled) {
        setStatus("Inactive", false);
        return;
    }
    if (port < 1024 || port > 65535) {
        setStatus(
            "Invalid port (allowed: 1024\xE2\x80\x93"
            "65535).",
            false);
        return;
    }
    if (trimmedEnds(key, textends::asciiWhiteSpace).empty()) {
        setStatus("No API key set \xE2\x80\x93 server not started.", false);
        watchForKeys();
        return;
    }
    start(static_cast<std::uint16_t>(port), allowNetwork);
}

void APIServer::start(std::uint16_t port, bool allowNetworkAccess) {
    platform::SystemInfo::limitHeaps();
    std::unique_ptr<platform::net::Listener> listener;
    try {
        listener = std::make_unique<platform::net::Listener>(
            *queue_, platform::net::ListenerParameters{.port = port, .loopbackOnly = !allowNetworkAccess});
    } catch (const std::exception& e) {
        std::string description = e.what();
        if (auto* system = dynamic_cast<const std::system_error*>(&e)) description = system->code().message();
        setStatus("Start failed: " + description, false);
        LogManager::shared().log("HTTP interface could not start: " + description, LogLevel::error);
        return;
    }

    std::weak_ptr<APIServer> weak = weak_from_this();
    listener->setStateHandler([weak, allowNetworkAccess, port](platform::net::ListenerState state,
                                                               std::optional<std::string> error) {
        auto server = weak.lock();
        if (state == platform::net::ListenerState::ready) {
            std::string text = "Running at http://localhost:" + std::to_string(port) + "/process";
            if (allowNetworkAccess) {
                if (auto address = NetworkInfo::primaryIPv4Address())
                    text += " \xE2\x80\x93 also reachable at http://" + *address + ":" + std::to_string(port) +
                            "/process on the network";
            }
            if (server) server->setStatus(text, true);
            LogManager::shared().log("HTTP interface started on port " + std::to_string(port) + ".", LogLevel::success);
        } else if (state == platform::net::ListenerState::failed) {
            std::string description = error.value_or("");
            if (server) server->setStatus("Error: " + description, false);
            LogManager::shared().log("HTTP interface failed: " + description, LogLevel::error);
        }
    });
    listener->setNewConnectionHandler([weak](ConnectionPtr connection) {
        if (auto server = weak.lock())
            server->accept(std::move(connection));
        else
            connection->cancel();
    });
    listeningPort_ = listener->localPort();
    ownPort_ = std::make_unique<platform::OwnPort>(listener->localPort());
    networkAccess_ = allowNetworkAccess;
    listener->start();
    listener_ = std::move(listener);
}

void APIServer::stop(bool silent) {
    bool existed = listener_ != nullptr;
    if (listener_) listener_->cancel();
    listener_.reset();
    ownPort_.reset();
    setStatus("Inactive", false);
    if (existed && !silent) LogManager::shared().log("HTTP interface stopped.", LogLevel::info);
}

std::string APIServer::generateAPIKey() {
    return hexKey("kelvane-");
}
std::string APIServer::generateAdminAPIKey() {
    return hexKey("kelvane-admin-");
}

}  // namespace kelvane
