/*
 * Keeps the keys of open vaults in a mutex-guarded map and carries each unlock or lock through
 * three stages. The caller's thread changes the map and publishes the ids, a serial queue then
 * hands the key (or its absence) to the store, and the main executor reloads the views and reports
 * the result. Unlocks and locks share that one queue, so the store sees key changes in the order
 * they were posted. The failure counter and the lock-out end take a separate path: they live in
 * the settings, under keys built from the store's id.
 */
#include "Kelvane/knowledge/VaultSession.h"

#include "Kelvane/chat/ChatStore.h"
#include "Kelvane/knowledge/RequestLogFiles.h"
#include "Kelvane/shelllib/DebugLog.h"
#include "KelvaneCore/services/LogManager.h"
#include "KelvaneCore/receipts/BelegdatenIndex.h"
#include "KelvaneCore/services/Executors.h"
#include "KelvaneCore/services/SettingsStore.h"
#include "KelvaneCore/store/KnowledgeBaseStore.h"
#include "platform/keychain/BiometricKeyStore.h"

#include <nlohmann/json.hpp>

#include <cmath>
#include <vector>

namespace kelvane {

namespace {

std::string failuresKey(const std::string& projectId) {
    return std::string(VaultSession::failuresPrefix) + projectId;
}
std::string lockUntilKey(const std::string& projectId) {
    return std::string(VaultSession::lockUntilPrefix) + projectId;
}

}  // namespace

VaultSession::VaultSession(Environment environment) : env_(std::move(environment)) {
    if (!env_.store) env_.store = &KnowledgeBaseStore::shared();
    if (!env_.chat) env_.chat = &ChatStore::shared();
    if (!env_.settings) env_.settings = &SettingsStore::standard();
    if (!env_.debugLog) env_.debugLog = &DebugLog::shared();
    if (!env_.files) env_.files = &StoredFiles::shared();
    if (!env_.biometrics) env_.biometrics = &platform::BiometricKeyStore::system();
    // The manager is looked up when the hook runs, so setting this default does not touch it.
    if (!env_.refresh) env_.refresh = [] { KnowledgeBaseManager::shared().refresh(); };
    // Posted on to the pool because the hook is called from the follow-up queue, where a long
    // indexing pass would hold up the next lock or unlock.
    if (!env_.resume)
        env_.resume = [] { ThreadPool::shared().post([] { KnowledgeBaseManager::shared().fortsetzenNachStart(); }); };
    if (!env_.settleRemovals) env_.settleRemovals = [](const std::string&) {};
    // The pointer is captured by value here, so the default for `files` has to be filled in above.
    if (!env_.removeDecryptedCopies)
        env_.removeDecryptedCopies = [files = env_.files](const std::string& id) { files->removeDecryptedCopies(id); };
    if (!env_.now) env_.now = [] { return std::chrono::system_clock::now(); };
    if (!env_.openFailed)
        env_.openFailed = [](const std::string& projectId, const std::string& sentence) {
            auto& manager = KnowledgeBaseManager::shared();
            manager.lastError.set(sentence);
            // The vault's store, not the one on screen.
            manager.lastErrorProjectId = projectId;
            LogManager::shared().log(sentence, LogLevel::error);
        };
}

VaultSession::~VaultSession() {
    followUps_.sync();
}

VaultSession& VaultSession::shared() {
    // Never destroyed: follow-ups may still run while the process ends.
    static VaultSession* session = [] {
        Environment environment;
        environment.settleRemovals = [](const std::string& id) {
            KnowledgeBaseManager::shared().settleInterruptedRemovals(id);
        };
        auto* made = new VaultSession(std::move(environment));
        followVaultSession(BelegdatenIndex::shared(), *made);
        return made;
    }();
    return *session;
}

Date VaultSession::now() const {
    return env_.now();
}

// ---- Keys ----

std::optional<SymmetricKey> VaultSession::key(const std::string& projectId) {
    // The clock is a replaceable callback, so it is read before the mutex is taken.
    const Date time = now();
    std::lock_guard guard(lock_);
    auto it = keys_.find(projectId);
    if (it == keys_.end()) return std::nullopt;
    // Each successful lookup restarts the inactivity period, so work that keeps asking for the key
    // keeps its vault open.
    lastActivity_[projectId] = time;
    return it->second;
}

bool VaultSession::isUnlocked(const std::string& projectId) const {
    std::lock_guard guard(lock_);
    return keys_.count(projectId) > 0;
}

// Collects the ids under the mutex but assigns them after releasing it: a listener may call key()
// or isUnlocked(), which take the same non-recursive mutex.
void VaultSession::publish() {
    std::set<std::string> ids;
    {
        std::lock_guard guard(lock_);
        for (const auto& entry : keys_) ids.insert(entry.first);
    }
    unlockedProjectIds.set(std::move(ids));
}

// The key is in the map before the ids are published, so a listener that asks for it at once finds
// it. The database may still be closed then; whoever needs its rows waits for `opened`.
void VaultSession::unlock(const std::string& projectId, const SymmetricKey& key) {
    const Date time = now();
    {
        std::lock_guard guard(lock_);
        keys_.insert_or_assign(projectId, key);
        lastActivity_[projectId] = time;
    }
    publish();
    resetFailures(projectId);
    followUp(projectId, key);
    env_.debugLog->append("VAULT", "unlocked " + projectId);
}

// The key goes first, so key() already answers nothing while the decrypted copies are being
// deleted. The empty key handed to followUp() then withdraws it from the store as well.
void VaultSession::lock(const std::string& projectId) {
    {
        std::lock_guard guard(lock_);
        // Erasing destroys the session's copy, which wipes its bytes.
        keys_.erase(projectId);
        lastActivity_.erase(projectId);
    }
    publish();
    env_.removeDecryptedCopies(projectId);
    followUp(projectId, std::nullopt);
    env_.debugLog->append("VAULT", "locked " + projectId);
}

void VaultSession::followUp(const std::string& projectId, std::optional<SymmetricKey> key) {
    // Counted before posting, so the time spent waiting in the queue is included; the matching
    // finished() comes at the end of the main-executor step.
    running_.started();
    followUps_.post([this, projectId, key = std::move(key)] {
        std::optional<std::string> failure;
        try {
            failure = env_.store->setVaultKey(key, projectId);
            // These steps need a store that has accepted the key, since they read its rows.
            // Pending removals are settled before sealing lists the documents, and indexing
            // resumes last.
            if (key && !failure) {
                env_.settleRemovals(projectId);
                sealLeftovers(projectId, *key);
                env_.resume();
            }
        } catch (...) {
        }
        // The key goes unless a lock or another unlock came meanwhile.
        bool withdrawn = false;
        if (key && failure) {
            std::lock_guard guard(lock_);
            // Comparing the keys protects a newer unlock: if K1 fails after K2 was put in for the
            // same store, K2 stays. If a lock has already erased the entry, there is nothing to
            // withdraw.
            if (auto held = keys_.find(projectId); held != keys_.end() && held->second == *key) {
                keys_.erase(held);
                lastActivity_.erase(projectId);
                withdrawn = true;
            }
        }
        if (withdrawn) env_.debugLog->append("VAULT", "locked again " + projectId + ": " + *failure);
        // False for a lock, which carries no key, so `opened` is not emitted for it.
        const bool openedNow = key && !failure;
        MainExecutor::shared().post([this, projectId, withdrawn, failure, openedNow] {
            // The id leaves the published set before the error is told, so whoever reacts to the
            // sentence sees the vault as locked.
            if (withdrawn) {
                publish();
                env_.openFailed(projectId, "The vault could not be opened: " + *failure);
            }
            // A reload that throws must not skip the signal or the count below.
            try {
                env_.chat->reloadSessions();
                env_.chat->reloadCurrentMessages();
                env_.refresh();
            } catch (...) {
            }
            if (openedNow) opened.emitNow(projectId);
            running_.finished();
        });
    });
}

// Files an interrupted encryption or decryption, or an older version, left plain in the vault.
void VaultSession::sealLeftovers(const std::string& projectId, const SymmetricKey& key) {
    // An empty answer means success. A failure is only logged, and the documents are still sealed.
    if (auto failure = requestlogfiles::sealPlainFiles(*env_.store, projectId, key); !failure.empty())
        env_.debugLog->append("VAULT", "sealing the request log of " + projectId + " failed: " + failure);
    std::vector<KBDocument> documents;
    try {
        documents = env_.store->listDocuments(projectId, std::nullopt);
    } catch (const std::exception&) {
        // Without the list there is nothing to go through; the next unlock runs this step again.
        return;
    }
    for (const auto& document : documents) {
        // Caught per document, so one file that cannot be sealed does not keep the rest plain.
        try {
            env_.files->sealStoredFile(document.id, key);
        } catch (const std::exception& e) {
            env_.debugLog->append("VAULT", "sealing " + document.id + " failed: " + e.what());
        }
    }
}

void VaultSession::applicationBecameActive() {
    applyAutoLock();
}

void VaultSession::applyAutoLock() {
    std::map<std::string, Date> snapshot;
    {
        std::lock_guard guard(lock_);
        // Works on a copy because lock() takes the mutex itself and erases from this very map.
        snapshot = lastActivity_;
    }
    // With the limit of 300 seconds, a key last used exactly 300 seconds ago stays, and one used
    // 301 seconds ago goes.
    for (const auto& [projectId, last] : snapshot)
        if (now() - last > inactivityLimit) lock(projectId);
}

// ---- Failures and lock-out ----

int VaultSession::failureCount(const std::string& projectId) const {
    return static_cast<int>(env_.settings->integerValue(failuresKey(projectId)));
}

// Failures one to nine only raise the stored count. The tenth writes an end 300 seconds ahead and
// sets the count back to 0, so a further lock-out takes ten new failures.
void VaultSession::registerFailure(const std::string& projectId) {
    const int count = failureCount(projectId) + 1;
    env_.settings->set(failuresKey(projectId), count);
    if (count >= failureLimit) {
        // Whole milliseconds, so the end read back never lies after the one meant.
        const auto end = std::chrono::floor<std::chrono::milliseconds>(now() + lockOutLength);
        env_.settings->set(lockUntilKey(projectId), static_cast<double>(end.time_since_epoch().count()) / 1000.0);
        env_.settings->set(failuresKey(projectId), 0);
    }
}

std::optional<Date> VaultSession::lockedUntil(const std::string& projectId) const {
    const auto value = env_.settings->object(lockUntilKey(projectId));
    if (!value || !value->is_number()) return std::nullopt;
    const double seconds = value->get<double>();
    // A number no date can have counts as no lock-out, like any other stray value.
    if (!std::isfinite(seconds) || std::fabs(seconds) > 1e12) return std::nullopt;
    // Rounded rather than truncated: a stored 1700000000.123 has no exact double, and the product
    // could fall just below 1700000000123 and lose a millisecond.
    const Date end{std::chrono::milliseconds(std::llround(seconds * 1000.0))};
    // An end that has passed stays in the settings; the next lock-out overwrites it, or
    // resetFailures() removes it.
    if (end <= now()) return std::nullopt;
    return end;
}

// Removing both values also ends a lock-out that is still running.
void VaultSession::resetFailures(const std::string& projectId) {
    env_.settings->remove(failuresKey(projectId));
    env_.settings->remove(lockUntilKey(projectId));
}

// ---- Biometric copies ----

bool VaultSession::biometricsAvailable() const {
    return env_.biometrics->available();
}

bool VaultSession::storeBiometricKey(const SymmetricKey& key, const std::string& projectId) {
    // The old copy goes first, so a refused store leaves no copy at all instead of an outdated
    // key.
    env_.biometrics->remove(projectId);
    return env_.biometrics->store(key.bytes(), projectId);
}

// Only reads the key; the vault opens when the caller passes it to unlock().
std::optional<SymmetricKey> VaultSession::loadBiometricKey(const std::string& projectId, const std::string& reason) {
    auto bytes = env_.biometrics->load(projectId, reason);
    if (!bytes) return std::nullopt;
    SymmetricKey key(std::move(*bytes));
    return key;
}

void VaultSession::removeBiometricKey(const std::string& projectId) {
    env_.biometrics->remove(projectId);
}

void followVaultSession(BelegdatenIndex& index, VaultSession& vault) {
    UnlockedStores stores;
    stores.ids = [&vault] { return vault.unlockedProjectIds.get(); };
    // The callback carries no ids, so the index reads the set again through `ids`. The returned
    // function holds the connection by value and ends the subscription when called.
    stores.observe = [&vault](std::function<void()> tell) {
        const auto connection = vault.unlockedProjectIds.changed.connect(std::move(tell));
        return std::function<void()>([&vault, connection] { vault.unlockedProjectIds.changed.disconnect(connection); });
    };
    index.installHooks(std::move(stores));
}

}  // namespace kelvane
