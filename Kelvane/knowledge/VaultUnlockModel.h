// What the vault unlock sheet shows and does: password or recovery-code entry, one
// attempt at a time on a worker (key data read, key derived), the failure messages, the
// lock-out countdown, and closing once the session holds the key. The widgets come with
// the main window.
//
// Main-executor object. tick() is the sheet's one-second timer: it reads the injectable
// clock into now(), from which the countdown is taken. There is no biometric button and
// no automatic biometric attempt where the machine offers no biometric key store.
#pragma once

#include "KelvaneCore/services/Foundation.h"
#include "KelvaneCore/services/Signal.h"
#include "KelvaneCore/store/KBRecords.h"

#include <functional>
#include <memory>
#include <optional>
#include <string>
#include <string_view>

namespace kelvane {

class KnowledgeBaseStore;
class VaultSession;

class VaultUnlockModel {
public:
    static constexpr std::string_view passwordPlaceholder = "Password";
    static constexpr std::string_view recoveryPlaceholder = "Recovery code (XXXX-XXXX-…)";
    static constexpr std::string_view useRecoveryTitle = "Forgot password? Use recovery code";
    static constexpr std::string_view usePasswordTitle = "Use password instead";
    static constexpr std::string_view cancelTitle = "Cancel";
    static constexpr std::string_view unlockTitle = "Unlock";
    static constexpr std::string_view biometricHelp = "Unlock with Touch ID";
    static constexpr std::string_view biometricReason = "unlock the vault";
    static constexpr std::string_view missingKeyData = "The vault's key data is missing.";
    static constexpr std::string_view malformedCode = "This is not a valid recovery code.";
    static constexpr std::string_view tooManyAttempts = "Too many failed attempts.";
    static constexpr std::string_view biometricMissing = "Touch ID is not set up for this vault – use the password.";

    //! Nothing is owned; all must outlive the model's running attempts.
    struct Environment {
        KnowledgeBaseStore* store = nullptr;  // none: the shared one
        VaultSession* session = nullptr;      // none: the shared one
        std::function<Date()> now;            // none: the system clock
    };

    VaultUnlockModel(KBProject project, Environment environment, std::function<void()> onUnlocked = {});
    //! Closes the sheet (the typed texts are cleared).
    ~VaultUnlockModel();
    VaultUnlockModel(const VaultUnlockModel&) = delete;
    VaultUnlockModel& operator=(const VaultUnlockModel&) = delete;

    //! Emitted after every change of what the sheet shows.
    Signal<> changed;

    std::string title() const;  // "Unlock "<name>""

    const std::string& password() const;
    const std::string& recoveryCode() const;
    void setPassword(std::string text);
    void setRecoveryCode(std::string text);
    bool useRecoveryCode() const;
    //! Flips the mode and clears the message; both typed texts stay.
    void toggleMode();
    std::string_view modeButtonTitle() const;
    bool showsBiometricButton() const;

    const std::optional<std::string>& errorText() const;
    bool isWorking() const;

    //! The timer's tick: now() becomes the clock's time.
    void tick();
    Date now() const;
    //! While a lock-out runs and ends after now(): the whole seconds left, rounded up.
    std::optional<int> lockOutSeconds() const;
    //! "Too many failed attempts – locked for %d seconds." while lockOutSeconds() is set.
    std::optional<std::string> lockOutText() const;
    //! False while the session reports a lock-out.
    bool unlockEnabled() const;

    //! One attempt with the typed password or code (copies taken now); nothing during a
    //! lock-out. The outcome arrives on the main executor.
    void unlock();
    //! One attempt with the biometric copy of the key; `quiet` hides the message of a
    //! failed one. Never counts a failure.
    void unlockWithBiometrics(bool quiet);

    //! Cancel, or the end of a successful attempt: clears the typed texts.
    void close();
    bool isClosed() const;

private:
    struct State;
    std::shared_ptr<State> state_;
};

}  // namespace kelvane
