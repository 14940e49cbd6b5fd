// The dialogs of a store package import: the mode dialog (new store under an editable
// name, or a merge), the secret prompt of an encrypted package, the folder dialog and the
// alerts. ImportModeModel holds the mode dialog's texts, name and answer without a
// display; the make… functions build the dialogs unopened, so tests and the screens can
// look at them. QtImportDialogs runs them modally on the GUI thread for an import that
// runs on a worker.
#pragma once

#include "Kelvane/packages/ProjectArchive.h"

#include <QDialog>
#include <QObject>
#include <QString>
#include <QStringList>

#include <optional>

class QMessageBox;

namespace kelvane {

class ImportModeModel final : public QObject {
    Q_OBJECT
public:
    using Button = ProjectArchive::ModeDialog::Button;
    static constexpr int fieldWidth = 260;
    static constexpr int fieldHeight = 24;

    explicit ImportModeModel(ProjectArchive::ModeDialog dialog, QObject* parent = nullptr);

    QString message() const;
    QString informativeText() const;
    //! The buttons in the order shown, and their titles.
    const std::vector<Button>& buttons() const { return dialog_.buttons; }
    QStringList buttonTitles() const;
    QString name() const { return name_; }
    void setName(const QString& name);
    //! Records the pressed button with the field's text as the answer.
    void press(Button button);
    //! The answer so far: Cancel until a button was pressed.
    ProjectArchive::ImportDialogs::ModeAnswer answer() const;
    //! The mode of the answer, none for Cancel.
    std::optional<ProjectArchive::ImportMode> mode() const;

Q_SIGNALS:
    void nameChanged();

private:
    ProjectArchive::ModeDialog dialog_;
    QString name_;
    Button pressed_ = Button::cancel;
};

//! "Import Knowledge Store" with its informative text, the 260 × 24 name field and the
//! buttons of the model; a button press records it in the model and closes the dialog.
QDialog* makeModeDialog(ImportModeModel& model, QWidget* parent = nullptr);
//! The secret prompt: message, informative text, a masked 260 × 24 field, "Unlock" and
//! "Cancel". The typed text is the field "import-secret-field".
QDialog* makeSecretPrompt(const ProjectArchive::ImportPrompter::SecretRequest& request, QWidget* parent = nullptr);
//! An alert with a message, an informative text and its one default button.
QMessageBox* makeImportAlert(const std::string& message, const std::string& informativeText, QWidget* parent = nullptr);

//! The import's folder question and its answer: the message below the list (and as the title
//! when short), the request's prompt on the button, starting in the suggested folder when that is
//! one, else at home, in front of the other windows. Nothing when cancelled.
std::optional<std::filesystem::path> askImportFolder(const ProjectArchive::FolderRequest& request,
                                                     QWidget* parent = nullptr);

class QtImportDialogs final : public ProjectArchive::ImportDialogs {
public:
    std::optional<std::string> askSecret(const SecretRequest& request) override;
    void alert(const std::string& message) override;
    ModeAnswer chooseMode(const ProjectArchive::ModeDialog& dialog) override;
    std::optional<std::filesystem::path> pickFolder(const ProjectArchive::FolderRequest& request) override;
    void inform(const std::string& message, const std::string& informativeText) override;
};

}  // namespace kelvane
