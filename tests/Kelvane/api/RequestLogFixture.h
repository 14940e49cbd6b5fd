// A real server plus a real store, debug log and stored-file area in the test's home,
// installed as the request log's environment; a settable clock, vault keys and a sleep
// the test releases by hand.
#pragma once

#include "Kelvane/api/APIRequestLog.h"
#include "tests/support/StoredNames.h"
#include "Kelvane/knowledge/StoredFiles.h"
#include "Kelvane/shelllib/DebugLog.h"
#include "KelvaneCore/services/LogManager.h"
#include "KelvaneCore/services/NotificationCenter.h"
#include "KelvaneCore/store/KnowledgeBaseStore.h"
#include "tests/Kelvane/api/ServerFixture.h"

#include <atomic>
#include <functional>

namespace kelvane::testing {

//! Polls (draining the main executor) until `done` holds; false after 10 s.
inline bool eventually(const std::function<bool()>& done) {
    // The steady clock keeps the deadline free of wall-clock changes and of the fixture's settable
    // clock.
    auto deadline = std::chrono::steady_clock::now() + std::chrono::seconds(10);
    while (std::chrono::steady_clock::now() < deadline) {
        // Draining comes before the check, so a condition that depends on work queued for the main
        // executor can become true here.
        MainExecutor::shared().drain();
        if (done()) return true;
        std::this_thread::sleep_for(std::chrono::milliseconds(2));
    }
    // One last look after the deadline, so a condition met during the final 2 ms pause still
    // counts.
    return done();
}

//! A sleep that ends when the test releases it or its stop is requested; it records
//! what it was asked for.
class ManualSleep {
public:
    // Returns true when released and false when stopped; a stop wins even if a release has arrived
    // as well. Several threads may sleep at once, each waiting for its own ticket.
    bool sleep(std::chrono::steady_clock::duration length, std::stop_token stop) {
        std::unique_lock lock(mutex_);
        requested_.push_back(length);
        changed_.notify_all();
        std::stop_callback wake(stop, [this] {
            std::lock_guard inner(mutex_);
            changed_.notify_all();
        });
        // The ticket is this call's place in the list, counted from 1 and read under the lock that
        // covered the push. With two sleeps waiting, `released_` = 1 satisfies ticket 1 but not
        // ticket 2.
        const std::size_t ticket = requested_.size();
        changed_.wait(lock, [&] { return stop.stop_requested() || released_ >= ticket; });
        return !stop.stop_requested();
    }
    //! Lets the oldest sleep still waiting end as if its time had passed.
    void releaseOne() {
        std::lock_guard lock(mutex_);
        // The count only grows. A stopped sleep still uses up its ticket, and a release given
        // before any sleep begins is kept, so that the next sleep returns at once.
        ++released_;
        changed_.notify_all();
    }
    std::vector<std::chrono::steady_clock::duration> requested() {
        std::lock_guard lock(mutex_);
        return requested_;
    }

private:
    std::mutex mutex_;
    std::condition_variable changed_;
    std::vector<std::chrono::steady_clock::duration> requested_;
    std::size_t released_ = 0;
};

// Members are built in the order they are declared and destroyed in reverse, so the store and the
// debug log must stay above `files`, which holds their addresses. The environment installed in
// SetUp points at these members too.
class RequestLogFixture : public ServerFixture {
protected:
    std::filesystem::path data = home.path() / "data";
    KnowledgeBaseStore store{data};
    DebugLog debugLog{settings, home.path() / "debug.log"};
    StoredFiles files{StoredFiles::Environment{data / "KnowledgeBaseFiles", &store, &settings, &debugLog, {}}};
    ManualSleep sleeper;
    // Guards `clock` and `vaultKeys`, which the environment's callbacks may read from another
    // thread while the test changes them.
    std::mutex clockMutex;
    // Starts at the real time and from then on moves only through advance(), so durations come out
    // exact.
    Date clock = std::chrono::system_clock::now();
    std::map<std::string, SymmetricKey> vaultKeys;  // guarded by clockMutex
    // Atomic because a maintenance run raises it on its own thread while the test reads it.
    std::atomic<int> restChatRemovals{0};
    std::vector<NotificationCenter::Token> observers;
    std::mutex postsMutex;
    std::vector<std::string> posts;

    void SetUp() override {
        // The tests that read debugText() need the log's lines to be written.
        settings.set(SettingsKeys::debugLogEnabled, true);
        APIRequestLog::Environment env;
        env.store = &store;
        env.settings = &settings;
        env.debugLog = &debugLog;
        env.files = &files;
        env.now = [this] {
            std::lock_guard lock(clockMutex);
            return clock;
        };
        // An id without an entry gives no key, which is how a test presents a vault whose key is
        // not held. Clearing the map in mid-test takes the key away again.
        env.vaultKey = [this](const std::string& id) -> std::optional<SymmetricKey> {
            std::lock_guard lock(clockMutex);
            auto it = vaultKeys.find(id);
            if (it == vaultKeys.end()) return std::nullopt;
            return it->second;
        };
        env.sleep = [this](std::chrono::steady_clock::duration length, std::stop_token stop) {
            return sleeper.sleep(length, stop);
        };
        // Only counts the call, which lets the tests tell how many maintenance runs there have
        // been.
        env.removeRestChats = [this] { ++restChatRemovals; };
        APIRequestLog::useEnvironment(env);
        observers.push_back(NotificationCenter::shared().observe(APIRequestLog::requestLoggedNotification,
                                                                 [this](const NotificationCenter::Object& object) {
                                                                     std::lock_guard lock(postsMutex);
                                                                     posts.push_back(object.value_or("<none>"));
                                                                 }));
        // The log manager is shared by the whole process; without this, logLines() could return
        // lines of an earlier test.
        LogManager::shared().clear();
    }

    void TearDown() override {
        // The order matters: the maintenance loop and the server stop first, so that no new work
        // begins, and the environment is replaced last, while the members it points at still
        // exist.
        APIRequestLog::stopMaintenance();
        ServerFixture::TearDown();
        for (auto token : observers) NotificationCenter::shared().remove(token);
        // Bookkeeping still on the pool sees the test's store until it is done.
        EXPECT_TRUE(eventually([] { return APIServer::runningLogWork() == 0; }));
        APIRequestLog::useEnvironment({});
    }

    // Moves only the clock that the log reads. A waiting ManualSleep does not notice and needs
    // releaseOne().
    void advance(std::chrono::system_clock::duration by) {
        std::lock_guard lock(clockMutex);
        clock += by;
    }
    Date now() {
        std::lock_guard lock(clockMutex);
        return clock;
    }
    std::vector<std::string> postsSoFar() {
        // Drained before the lock is taken: the observer locks the same mutex, so draining while
        // holding it could block for good.
        MainExecutor::shared().drain();
        std::lock_guard lock(postsMutex);
        return posts;
    }
    void clearPosts() {
        // Delivers what is already queued first, or an earlier post could turn up after the list
        // was emptied.
        MainExecutor::shared().drain();
        std::lock_guard lock(postsMutex);
        posts.clear();
    }
    std::string debugText() {
        debugLog.sync();
        return readFile(debugLog.file());
    }
    std::string makeStore(const std::string& name, bool logging = true) {
        std::string id = KnowledgeBaseStore::makeUUID();
        store.createProject(id, kelvane::testing::storeName(name));
        // Only the off case is set; a new store is expected to record by default.
        if (!logging) store.setProjectAPILogEnabled(id, false);
        return id;
    }
    std::filesystem::path requestFolder() { return data / APIRequestLog::folderName; }
    std::vector<std::string> folderNames() {
        std::vector<std::string> names;
        std::error_code error;
        // With the error code a folder that does not exist yet gives an empty list instead of an
        // exception.
        for (const auto& item : std::filesystem::directory_iterator(requestFolder(), error))
            names.push_back(item.path().filename().string());
        // Directory order is unspecified, so the names are sorted to be comparable with a fixed
        // list.
        std::sort(names.begin(), names.end());
        return names;
    }
    std::vector<std::string> logLines() {
        std::vector<std::string> out;
        for (const auto& entry : LogManager::shared().entries()) out.push_back(entry.message);
        return out;
    }
    std::optional<LogEntry> logLineStarting(const std::string& prefix) {
        for (const auto& entry : LogManager::shared().entries())
            if (entry.message.starts_with(prefix)) return entry;
        return std::nullopt;
    }
};

// The defaults describe an answered `/ask` row. The question is made from the id, so a replayed
// turn can be traced to its row: id "R114" gives "Q R114". Pass std::nullopt as the answer for a
// row that is still open.
inline APIRequestRecord record(const std::string& id, const std::string& projectId, Date created,
                               std::int64_t status = 200, std::optional<std::string> session = std::nullopt,
                               std::string endpoint = "/ask", std::optional<std::string> answer = "A") {
    APIRequestRecord r;
    r.id = id;
    r.projectId = projectId;
    r.session = std::move(session);
    r.endpoint = std::move(endpoint);
    r.question = "Q " + id;
    r.answer = std::move(answer);
    r.status = status;
    r.createdAt = created;
    return r;
}

}  // namespace kelvane::testing
