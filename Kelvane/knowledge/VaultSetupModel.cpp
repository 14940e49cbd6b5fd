/*
 * Drives the vault setup sheet from a state block that the model shares with its running
 * encryption. Setters change the block and emit `changed`; start() hands a copy of the password to
 * a worker, and the main executor writes the outcome back. Success replaces the typed passwords
 * with the recovery code, while failure leaves them in place beside an error text. Because the
 * worker holds the block too, the model may be destroyed first: the late outcome then finds the
 * block closed and is dropped.
 */
#include "Kelvane/knowledge/VaultSetupModel.h"

#include "Kelvane/knowledge/KnowledgeBaseManager.h"
#include "Kelvane/knowledge/VaultSession.h"
#include "KelvaneCore/services/Error.h"
#include "KelvaneCore/services/Executors.h"
#include "platform/desktop/Clipboard.h"

#include <openssl/crypto.h>
#include <unicode/normalizer2.h>
#include <unicode/unistr.h>

namespace kelvane {

namespace {

// Canonical equivalence: equal after canonical decomposition and composition.
bool canonicallyEqual(const std::string& a, const std::string& b) {
    // Byte-equal entries are settled without needing the normalizer.
    if (a == b) return true;
    UErrorCode status = U_ZERO_ERROR;
    const icu::Normalizer2* nfc = icu::Normalizer2::getNFCInstance(status);
    // A normalizer that cannot be had counts as a mismatch, so encryption stays off unless the
    // entries are byte-equal.
    if (U_FAILURE(status)) return false;
    // An "é" typed as U+00E9 in one field and as "e" plus U+0301 in the other both become U+00E9
    // here. ICU calls do nothing once `status` holds a failure, so the one check at the end covers
    // both.
    const icu::UnicodeString left = nfc->normalize(icu::UnicodeString::fromUTF8(a), status);
    const icu::UnicodeString right = nfc->normalize(icu::UnicodeString::fromUTF8(b), status);
    return U_SUCCESS(status) && left == right;
}

// clear() alone would leave the characters in the buffer, and a plain overwrite could be optimised
// away. Only the current size() bytes are covered, so call this before the string is moved from or
// reassigned.
void wipe(std::string& text) {
    OPENSSL_cleanse(text.data(), text.size());
    text.clear();
}

}  // namespace

// Everything a late outcome touches lives here rather than in the model. The signal is the
// exception: it belongs to the model, hence the pointer.
struct VaultSetupModel::State {
    KBProject project;
    Environment env;
    Signal<>* changed = nullptr;  // none once the model is gone
    std::string password;
    std::string passwordRepeat;
    bool isWorking = false;
    std::optional<std::string> errorText;
    std::optional<std::string> recoveryCode;
    bool codeConfirmed = false;
    bool closed = false;

    void notify() const {
        if (changed) changed->emitNow();
    }
    // The code is wiped before the reset, which would only release its memory.
    void clearSecrets() {
        wipe(password);
        wipe(passwordRepeat);
        if (recoveryCode) wipe(*recoveryCode);
        recoveryCode.reset();
    }
};

VaultSetupModel::VaultSetupModel(KBProject project, Environment environment) : state_(std::make_shared<State>()) {
    state_->project = std::move(project);
    state_->env = environment;
    if (!state_->env.session) state_->env.session = &VaultSession::shared();
    state_->changed = &changed;
}

VaultSetupModel::~VaultSetupModel() {
    // The signal is destroyed with the model, while a running encryption may still hold the state
    // and call notify(); from here on that call does nothing.
    state_->changed = nullptr;
    state_->closed = true;
    state_->clearSecrets();
}

std::string VaultSetupModel::title() const {
    return "Encrypt \"" + state_->project.name + "\"";
}

bool VaultSetupModel::boundToFolder() const {
    return state_->project.folderBookmark.has_value();
}

const std::string& VaultSetupModel::password() const {
    return state_->password;
}
const std::string& VaultSetupModel::passwordRepeat() const {
    return state_->passwordRepeat;
}
void VaultSetupModel::setPassword(std::string text) {
    // Wiped before the assignment, which could release the old buffer with the text still in it.
    wipe(state_->password);
    state_->password = std::move(text);
    state_->notify();
}
void VaultSetupModel::setPasswordRepeat(std::string text) {
    wipe(state_->passwordRepeat);
    state_->passwordRepeat = std::move(text);
    state_->notify();
}

VaultSetupModel::Label VaultSetupModel::strengthLabel() const {
    if (state_->password.empty()) return {" ", Colour::secondary};
    switch (VaultCrypto::strength(state_->password)) {
        case VaultCrypto::Strength::tooShort: return {"At least 8 characters", Colour::secondary};
        case VaultCrypto::Strength::weak: return {"Weak password", Colour::red};
        case VaultCrypto::Strength::fair: return {"Acceptable password", Colour::orange};
        case VaultCrypto::Strength::strong: return {"Strong password", Colour::green};
    }
    return {" ", Colour::secondary};
}

bool VaultSetupModel::canStart() const {
    // Only a password that is too short blocks the start; a weak one is accepted.
    return VaultCrypto::strength(state_->password) != VaultCrypto::Strength::tooShort &&
           canonicallyEqual(state_->password, state_->passwordRepeat);
}

std::optional<std::string> VaultSetupModel::mismatchText() const {
    if (state_->passwordRepeat.empty() || canonicallyEqual(state_->password, state_->passwordRepeat))
        return std::nullopt;
    return std::string("The passwords do not match.");
}

bool VaultSetupModel::isWorking() const {
    return state_->isWorking;
}
const std::optional<std::string>& VaultSetupModel::errorText() const {
    return state_->errorText;
}

void VaultSetupModel::start() {
    // A second call during a running encryption is ignored, so the store is not encrypted twice at
    // once.
    if (!canStart() || state_->isWorking) return;
    state_->isWorking = true;
    state_->errorText.reset();
    state_->notify();
    // The shared manager only now: a sheet that never encrypts must not start it.
    if (!state_->env.manager) state_->env.manager = &KnowledgeBaseManager::shared();
    const bool biometrics = state_->env.session->biometricsAvailable();
    // The worker has its own copy of the password, so the fields can be edited or wiped while
    // encryptProject() still reads it.
    ThreadPool::shared().post([state = state_, password = state_->password, biometrics]() mutable {
        std::optional<std::string> code;
        std::optional<std::string> error;
        try {
            code = state->env.manager->encryptProject(state->project.id, password, biometrics).recoveryCode;
        } catch (const std::exception& e) {
            error = std::string(e.what());
        } catch (...) {
            error = "The knowledge store could not be encrypted.";
        }
        // Reached after success and failure alike, since every exception is caught above.
        wipe(password);
        MainExecutor::shared().post([state, code = std::move(code), error = std::move(error)]() mutable {
            state->isWorking = false;
            if (!state->closed) {
                if (code) {
                    state->recoveryCode = std::move(code);
                    // The password has done its work; only the code is shown now.
                    wipe(state->password);
                    wipe(state->passwordRepeat);
                } else {
                    // The typed passwords stay, so the user can start again without entering them
                    // anew.
                    state->errorText = std::move(error);
                }
            }
            // After a hand-over the optional still has a value, a moved-from string, and wiping it
            // is harmless. When the sheet has closed, this clears the code that was not shown.
            if (code) wipe(*code);
            state->notify();
        });
    });
}

const std::optional<std::string>& VaultSetupModel::recoveryCode() const {
    return state_->recoveryCode;
}

bool VaultSetupModel::copyCode() {
    // The clipboard has no shared default, so without one in the environment copying just answers
    // false.
    if (!state_->recoveryCode || !state_->env.clipboard) return false;
    state_->env.clipboard->clear();
    return state_->env.clipboard->setText(*state_->recoveryCode);
}

bool VaultSetupModel::codeConfirmed() const {
    return state_->codeConfirmed;
}
void VaultSetupModel::setCodeConfirmed(bool confirmed) {
    state_->codeConfirmed = confirmed;
    state_->notify();
}
bool VaultSetupModel::doneEnabled() const {
    // The tick alone is not enough: set before a code exists, it leaves Done disabled.
    return state_->recoveryCode.has_value() && state_->codeConfirmed;
}

void VaultSetupModel::close() {
    // Nothing sets this back, so a closed model stays closed and an outcome arriving later is
    // discarded.
    state_->closed = true;
    state_->clearSecrets();
    state_->notify();
}
bool VaultSetupModel::isClosed() const {
    return state_->closed;
}

}  // namespace kelvane
