/*
 * Unlocks one vault: unlock() and unlockWithBiometrics() post the slow work to the thread pool,
 * and the result returns through the main executor, which changes the state and emits the signal.
 * A worker carries copies of its inputs and a shared pointer to the state, so an attempt can
 * finish after the model is destroyed. A key found either way goes through finishUnlock(), which
 * hands it to the session before the owner's callback runs. The session counts failures of a typed
 * secret and keeps the lock-out, which is asked for anew here each time.
 */
#include "Kelvane/knowledge/VaultUnlockModel.h"

#include "Kelvane/knowledge/VaultSession.h"
#include "KelvaneCore/services/Executors.h"
#include "KelvaneCore/services/Plural.h"
#include "KelvaneCore/store/KnowledgeBaseStore.h"
#include "KelvaneCore/store/VaultCrypto.h"

#include <openssl/crypto.h>

#include <cmath>

namespace kelvane {

namespace {

// Overwrites the bytes before clear(), which alone may leave the characters in the buffer.
// OPENSSL_cleanse is used as a compiler may drop a plain memset whose result is not read.
void wipe(std::string& text) {
    OPENSSL_cleanse(text.data(), text.size());
    text.clear();
}

enum class Outcome { unlocked, missingKeyData, malformedCode, failed };

}  // namespace

// Shared by the model and its running attempts. Pool threads read only env from it; the other
// fields are used on the main executor, so there is no lock.
struct VaultUnlockModel::State {
    KBProject project;
    Environment env;
    std::function<void()> onUnlocked;
    Signal<>* changed = nullptr;  // none once the model is gone
    std::string password;
    bool useRecoveryCode = false;
    std::string recoveryCode;
    std::optional<std::string> errorText;
    // A count, not a flag: with two attempts running, isWorking() stays true until both have
    // reported back.
    int working = 0;
    Date now;
    bool closed = false;

    void notify() const {
        if (changed) changed->emitNow();
    }
    void clearSecrets() {
        wipe(password);
        wipe(recoveryCode);
    }
    // Main executor: the session holds the key now.
    void finishUnlock(const SymmetricKey& key) {
        env.session->unlock(project.id, key);
        if (env.session->biometricsAvailable()) env.session->storeBiometricKey(key, project.id);
        // Skipped once the sheet is closed, though the session has the key by then. The callback
        // may destroy the model: the posted task still holds this state, and the destructor has
        // set changed to null for the notify() that follows.
        if (onUnlocked && !closed) onUnlocked();
        closed = true;
        clearSecrets();
    }
};

VaultUnlockModel::VaultUnlockModel(KBProject project, Environment environment, std::function<void()> onUnlocked)
    : state_(std::make_shared<State>()) {
    state_->project = std::move(project);
    state_->env = std::move(environment);
    if (!state_->env.store) state_->env.store = &KnowledgeBaseStore::shared();
    if (!state_->env.session) state_->env.session = &VaultSession::shared();
    if (!state_->env.now) state_->env.now = [] { return std::chrono::system_clock::now(); };
    state_->onUnlocked = std::move(onUnlocked);
    state_->now = state_->env.now();
    state_->changed = &changed;
}

VaultUnlockModel::~VaultUnlockModel() {
    // Running attempts keep the state alive, so its pointer to the dying signal must be cleared;
    // closed then stops a late success from calling the owner.
    state_->changed = nullptr;
    state_->closed = true;
    state_->clearSecrets();
}

std::string VaultUnlockModel::title() const {
    return "Unlock \"" + state_->project.name + "\"";
}

const std::string& VaultUnlockModel::password() const {
    return state_->password;
}
const std::string& VaultUnlockModel::recoveryCode() const {
    return state_->recoveryCode;
}
void VaultUnlockModel::setPassword(std::string text) {
    // Wiped before the move, as the assignment may release the old buffer with the old password
    // still in it.
    wipe(state_->password);
    state_->password = std::move(text);
    state_->notify();
}
void VaultUnlockModel::setRecoveryCode(std::string text) {
    wipe(state_->recoveryCode);
    state_->recoveryCode = std::move(text);
    state_->notify();
}
bool VaultUnlockModel::useRecoveryCode() const {
    return state_->useRecoveryCode;
}
void VaultUnlockModel::toggleMode() {
    state_->useRecoveryCode = !state_->useRecoveryCode;
    state_->errorText.reset();
    state_->notify();
}
std::string_view VaultUnlockModel::modeButtonTitle() const {
    return state_->useRecoveryCode ? usePasswordTitle : useRecoveryTitle;
}
bool VaultUnlockModel::showsBiometricButton() const {
    return !state_->useRecoveryCode && state_->env.session->biometricsAvailable();
}

const std::optional<std::string>& VaultUnlockModel::errorText() const {
    return state_->errorText;
}
bool VaultUnlockModel::isWorking() const {
    return state_->working > 0;
}

void VaultUnlockModel::tick() {
    state_->now = state_->env.now();
    state_->notify();
}
Date VaultUnlockModel::now() const {
    return state_->now;
}

std::optional<int> VaultUnlockModel::lockOutSeconds() const {
    const auto until = state_->env.session->lockedUntil(state_->project.id);
    // The clock here moves only with tick(). With 29.2 seconds left the result is 30; at exactly
    // the end it is none rather than 0.
    if (!until || *until <= state_->now) return std::nullopt;
    return static_cast<int>(std::ceil(std::chrono::duration<double>(*until - state_->now).count()));
}

std::optional<std::string> VaultUnlockModel::lockOutText() const {
    const auto seconds = lockOutSeconds();
    if (!seconds) return std::nullopt;
    return "Too many failed attempts – locked for " + counted(*seconds, "second", "seconds") + ".";
}

bool VaultUnlockModel::unlockEnabled() const {
    return !state_->env.session->lockedUntil(state_->project.id).has_value();
}

void VaultUnlockModel::unlock() {
    if (state_->env.session->lockedUntil(state_->project.id)) return;
    ++state_->working;
    state_->errorText.reset();
    state_->notify();
    const std::string id = state_->project.id;
    const bool byCode = state_->useRecoveryCode;
    // Mode and text are fixed here because the user can switch modes, type on or close the sheet
    // while the worker runs.
    std::string typed = byCode ? state_->recoveryCode : state_->password;
    ThreadPool::shared().post([state = state_, id, byCode, typed = std::move(typed)]() mutable {
        Outcome outcome = Outcome::failed;
        std::optional<SymmetricKey> key;
        std::optional<VaultKeyBundle> bundle;
        try {
            bundle = state->env.store->vaultBundle(id);
        } catch (const std::exception&) {
            // Unreadable key data reads as missing.
        }
        if (!bundle) {
            outcome = Outcome::missingKeyData;
        } else {
            try {
                key = byCode ? VaultCrypto::unlockWithRecoveryCode(*bundle, typed)
                             : VaultCrypto::unlockWithPassword(*bundle, typed);
                outcome = Outcome::unlocked;
            } catch (const VaultCryptoError& e) {
                // A malformed code has its own outcome, so it is reported without
                // registerFailure() and costs no attempt. Every other error in this step counts as
                // a wrong secret.
                outcome = e.kind() == VaultCryptoError::Case::malformedRecoveryCode ? Outcome::malformedCode
                                                                                    : Outcome::failed;
            } catch (...) {
                outcome = Outcome::failed;
            }
        }
        // The worker's copy is wiped before the result is posted; the lambda is mutable for this.
        wipe(typed);
        MainExecutor::shared().post([state, id, byCode, outcome, key = std::move(key)] {
            switch (outcome) {
                case Outcome::unlocked: state->finishUnlock(*key); break;
                case Outcome::missingKeyData: state->errorText = std::string(missingKeyData); break;
                case Outcome::malformedCode: state->errorText = std::string(malformedCode); break;
                case Outcome::failed: {
                    VaultSession& session = *state->env.session;
                    session.registerFailure(id);
                    // Read after registerFailure(), so this attempt is included: were the limit 5
                    // and this the second failure, 3 would be left.
                    const int left = VaultSession::failureLimit - session.failureCount(id);
                    // Names what was typed wrongly: the code is not the password.
                    state->errorText = session.lockedUntil(id)
                                           ? std::string(tooManyAttempts)
                                           : std::string(byCode ? "Wrong recovery code – " : "Wrong password – ") +
                                                 counted(left, "attempt", "attempts") + " left.";
                    break;
                }
            }
            // Lowered before notify(), so listeners see the outcome and the end of the work
            // together.
            --state->working;
            state->notify();
        });
    });
}

void VaultUnlockModel::unlockWithBiometrics(bool quiet) {
    const std::string id = state_->project.id;
    ThreadPool::shared().post([state = state_, id, quiet] {
        auto key = state->env.session->loadBiometricKey(id, std::string(biometricReason));
        MainExecutor::shared().post([state, quiet, key = std::move(key)] {
            // Success takes the same path as a typed secret, so the biometric copy is stored again
            // as well. The working count is not touched, so isWorking() does not cover this
            // attempt.
            if (key) {
                state->finishUnlock(*key);
            } else if (!quiet) {
                state->errorText = std::string(biometricMissing);
            }
            state->notify();
        });
    });
}

void VaultUnlockModel::close() {
    state_->closed = true;
    state_->clearSecrets();
    state_->notify();
}
bool VaultUnlockModel::isClosed() const {
    return state_->closed;
}

}  // namespace kelvane
