// The one place that knows which vault stores are open: the data key of every unlocked
// store in memory with the time it was last put in or handed out, the published set of
// unlocked stores, the inactivity lock, and per store the failed-attempt counter and
// lock-out in the user defaults. Nothing survives the process.
//
// Main-executor object for unlock, lock and the inactivity check; key() and isUnlocked()
// answer on any thread (the keys carry their own mutex, never held while calling out).
// Unlocking and locking change the session at once and then, on the session's own queue,
// open or close the store's encrypted database, seal plain files left in an unlocked
// store, and have the chat lists and the manager reload on the main executor. A database
// that does not open takes the key back out of the session: no vault shows as unlocked
// while its store reads nothing.
#pragma once

#include "Kelvane/knowledge/KnowledgeBaseManager.h"
#include "KelvaneCore/services/RunningTasks.h"
#include "KelvaneCore/services/Signal.h"
#include "KelvaneCore/store/VaultCrypto.h"

#include <atomic>
#include <chrono>
#include <functional>
#include <map>
#include <mutex>
#include <optional>
#include <set>
#include <string>
#include <string_view>

namespace kelvane {

class ChatStore;
class BelegdatenIndex;
class DebugLog;
class KnowledgeBaseStore;
class SettingsStore;
class StoredFiles;

namespace platform {
class BiometricKeyStore;
}

class VaultSession {
public:
    static constexpr std::chrono::seconds inactivityLimit{300};
    static constexpr int failureLimit = 10;
    static constexpr std::chrono::seconds lockOutLength{300};
    static constexpr std::string_view failuresPrefix = "vault.failures.";
    static constexpr std::string_view lockUntilPrefix = "vault.lockUntil.";

    //! Whom the session tells. Null means the process-wide instance; nothing is owned.
    struct Environment {
        KnowledgeBaseStore* store = nullptr;
        ChatStore* chat = nullptr;
        SettingsStore* settings = nullptr;  // the standard suite
        DebugLog* debugLog = nullptr;
        StoredFiles* files = nullptr;
        platform::BiometricKeyStore* biometrics = nullptr;
        //! The manager's refresh (default: the shared manager's).
        std::function<void()> refresh;
        //! Finishes the indexing an earlier run left undone, once a vault's database is open:
        //! the pass after launch saw the vault locked (default: the shared manager's pass, on
        //! the thread pool).
        std::function<void()> resume;
        //! Finishes the deletions of the store's documents an earlier run left undone, once its
        //! rows can be read (default: none; the shared session's: the shared manager's).
        std::function<void(const std::string& projectId)> settleRemovals;
        //! Deletes the decrypted copies of one store (default: those of `files`).
        std::function<void(const std::string& projectId)> removeDecryptedCopies;
        //! The current time (default: the system clock).
        std::function<Date()> now;
        //! Tells, on the main executor, that an unlocked vault's database did not open and the
        //! vault is locked again (default: the shared manager's error line and the log).
        std::function<void(const std::string& projectId, const std::string& sentence)> openFailed;
    };

    explicit VaultSession(Environment environment);
    virtual ~VaultSession();
    VaultSession(const VaultSession&) = delete;
    VaultSession& operator=(const VaultSession&) = delete;
    //! The application's session.
    static VaultSession& shared();

    //! The stores whose key is held; assigned on the main executor.
    Published<std::set<std::string>> unlockedProjectIds;
    //! A vault's database has opened with its key: what changed in its folder meanwhile can be
    //! read in now. Emitted on the main executor with the store's id.
    Signal<std::string> opened;

    //! The store's data key while its vault is unlocked; nothing when it is locked or
    //! the store is no vault. A successful lookup counts as use of the key.
    virtual std::optional<SymmetricKey> key(const std::string& projectId);
    //! Whether a key is held; not counted as use.
    bool isUnlocked(const std::string& projectId) const;
    //! Keeps the key (accepted as given, also during a lock-out) and clears the failures.
    void unlock(const std::string& projectId, const SymmetricKey& key);
    //! Drops the key and the decrypted copies; runs in full also for a store not unlocked.
    void lock(const std::string& projectId);
    //! Called whenever the application becomes active (watchApplicationActivation): locks
    //! every store whose key was last used strictly more than the inactivity limit ago.
    void applicationBecameActive();

    //! The end of a running lock-out, or nothing.
    std::optional<Date> lockedUntil(const std::string& projectId) const;
    void registerFailure(const std::string& projectId);
    void resetFailures(const std::string& projectId);
    //! Failed attempts counted since the last success or lock-out start.
    int failureCount(const std::string& projectId) const;

    // ---- Biometric copies of keys (none on Linux) ----

    bool biometricsAvailable() const;
    //! Replaces the store's copy; false when refused.
    bool storeBiometricKey(const SymmetricKey& key, const std::string& projectId);
    std::optional<SymmetricKey> loadBiometricKey(const std::string& projectId, const std::string& reason);
    void removeBiometricKey(const std::string& projectId);

    //! Follow-ups of unlock and lock still queued or running (tests drain until 0).
    int runningTasks() const { return running_.count(); }

private:
    void applyAutoLock();
    void followUp(const std::string& projectId, std::optional<SymmetricKey> key);
    void sealLeftovers(const std::string& projectId, const SymmetricKey& key);
    void publish();
    Date now() const;

    Environment env_;
    mutable std::mutex lock_;
    std::map<std::string, SymmetricKey> keys_;
    std::map<std::string, Date> lastActivity_;
    SerialQueue followUps_{"com.oskadel.kelvane.vaultsession"};
    RunningTasks running_{RunningTasks::LastDrain::no};
};

//! The field index follows the session: a locked store's read field values leave memory. Both
//! must live as long as the index listens, as the shared ones do; the shared session makes the
//! shared index follow it when it is made, before any vault can be unlocked.
void followVaultSession(BelegdatenIndex& index, VaultSession& vault);

}  // namespace kelvane
