// What the vault setup sheet shows and does: the password step (two entries, the
// strength label, "Encrypt …"), the encryption on a worker, and the recovery step (the
// code, copying it, the confirmation tick before "Done"). The widgets come with the
// main window; everything they show and every rule lives here.
//
// Main-executor object. The encryption runs on ThreadPool::shared() with a copy of the
// password; its outcome is applied on the main executor, also when the sheet has closed
// meanwhile (then nothing is shown). Cancel is disabled while it runs, so the recovery
// code always reaches the user.
#pragma once

#include "KelvaneCore/services/Signal.h"
#include "KelvaneCore/store/KBRecords.h"
#include "KelvaneCore/store/VaultCrypto.h"

#include <memory>
#include <optional>
#include <string>
#include <string_view>

namespace kelvane {

class KnowledgeBaseManager;
class VaultSession;

namespace platform {
class Clipboard;
}

class VaultSetupModel {
public:
    enum class Colour { secondary, red, orange, green };
    struct Label {
        std::string text;
        Colour colour = Colour::secondary;
        bool operator==(const Label&) const = default;
    };

    static constexpr std::string_view explanation =
        "Documents, index texts, notes and chats of this knowledge store are encrypted with AES-256. Without the "
        "password (or the recovery code shown next) the data CANNOT be recovered – not by us either.";
    //! Shown besides for a store bound to a folder, whose originals the folder keeps as they are.
    static constexpr std::string_view boundFolderNote =
        "This knowledge store is bound to a folder: the original files in that folder stay there unencrypted. "
        "Only what Kelvane keeps itself is encrypted.";
    static constexpr std::string_view passwordPlaceholder = "Password";
    static constexpr std::string_view repeatPlaceholder = "Repeat password";
    static constexpr std::string_view cancelTitle = "Cancel";
    static constexpr std::string_view encryptTitle = "Encrypt …";
    static constexpr std::string_view createdTitle = "Vault created";
    static constexpr std::string_view recoveryExplanation =
        "Write down this recovery code and keep it somewhere safe (e.g. printed, with your documents). It is the "
        "ONLY way into the vault if you forget the password – it will not be shown again.";
    static constexpr std::string_view copyHelp = "Copy";
    static constexpr std::string_view confirmationTitle = "I have written down the recovery code.";
    static constexpr std::string_view doneTitle = "Done";

    //! Nothing is owned; all must outlive the model's running encryption.
    struct Environment {
        KnowledgeBaseManager* manager = nullptr;  // none: the shared one
        VaultSession* session = nullptr;          // none: the shared one
        platform::Clipboard* clipboard = nullptr;
    };

    VaultSetupModel(KBProject project, Environment environment);
    //! Closes the sheet (the typed texts are cleared).
    ~VaultSetupModel();
    VaultSetupModel(const VaultSetupModel&) = delete;
    VaultSetupModel& operator=(const VaultSetupModel&) = delete;

    //! Emitted after every change of what the sheet shows.
    Signal<> changed;

    std::string title() const;  // "Encrypt "<name>""
    //! Whether the store is bound to a folder (its originals stay there, plain).
    bool boundToFolder() const;

    // ---- Password step ----

    const std::string& password() const;
    const std::string& passwordRepeat() const;
    void setPassword(std::string text);
    void setPasswordRepeat(std::string text);
    //! The rating of the password; a single space while it is empty.
    Label strengthLabel() const;
    //! Long enough, and both entries canonically equivalent (nothing trimmed).
    bool canStart() const;
    //! "The passwords do not match." once the repeat is typed and differs: why Encrypt stays off.
    std::optional<std::string> mismatchText() const;
    bool isWorking() const;
    bool cancelEnabled() const { return !isWorking(); }
    const std::optional<std::string>& errorText() const;
    //! Starts the encryption when canStart(); the outcome arrives on the main executor.
    void start();

    // ---- Recovery step ----

    //! Set once the encryption has succeeded: the sheet shows the recovery step.
    const std::optional<std::string>& recoveryCode() const;
    //! Puts the code on the clipboard as plain text, replacing what was there; false
    //! when there is no code or the clipboard refused.
    bool copyCode();
    bool codeConfirmed() const;
    void setCodeConfirmed(bool confirmed);
    bool doneEnabled() const;

    //! Cancel or Done: clears the typed password, its repeat and the code.
    void close();
    bool isClosed() const;

private:
    struct State;
    std::shared_ptr<State> state_;
};

}  // namespace kelvane
