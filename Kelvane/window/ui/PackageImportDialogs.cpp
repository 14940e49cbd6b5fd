/*
 * Each question copies its request into a lambda, has the main executor run it on the GUI thread
 * and hands the answer back to the calling thread. The dialogs are modal and live only inside
 * their lambda, so nothing but the plain answer crosses between the threads.
 */
#include "Kelvane/window/ui/PackageImportDialogs.h"

#include "Kelvane/packages/ui/ImportDialogs.h"
#include "KelvaneCore/services/Executors.h"

#include <QInputDialog>
#include <QLayout>
#include <QLineEdit>
#include <QMessageBox>
#include <QPushButton>

#include <future>
#include <map>
#include <memory>

namespace kelvane {

namespace {

QString q(const std::string& text) {
    return QString::fromStdString(text);
}

// Runs a dialog on the GUI thread and waits for its answer; on that thread it runs at once.
template <typename F>
auto onGui(F ask) -> decltype(ask()) {
    return MainExecutor::shared().call(std::move(ask));
}

}  // namespace

// Cancelling gives nullopt, while confirming an empty field gives an empty string, so the caller
// can tell the two apart.
std::optional<std::string> PackageImportDialogs::askSecret(const SecretRequest& request) {
    // Captures `this` rather than the parent: the QPointer is read on the GUI thread when the
    // dialog is built, and is null if that widget has been destroyed by then.
    return onGui([this, request]() -> std::optional<std::string> {
        QInputDialog dialog(parent_);
        dialog.setObjectName(QStringLiteral("import-secret-dialog"));
        dialog.setWindowTitle(q(request.message));
        dialog.setLabelText(q(request.informativeText));
        dialog.setTextEchoMode(QLineEdit::Password);
        dialog.setOkButtonText(q(request.confirmButton));
        dialog.setCancelButtonText(q(request.cancelButton));
        if (dialog.exec() != QDialog::Accepted) return std::nullopt;
        return dialog.textValue().toStdString();
    });
}

void PackageImportDialogs::alert(const std::string& message) {
    // The program's name takes the heading; the message itself goes into the informative text
    // below.
    inform("Kelvane", message);
}

void PackageImportDialogs::inform(const std::string& message, const std::string& informativeText) {
    onGui([this, message, informativeText] {
        QMessageBox box(QMessageBox::NoIcon, q(message), q(message), QMessageBox::Ok, parent_);
        box.setInformativeText(q(informativeText));
        box.exec();
        return true;
    });
}

PackageImportDialogs::ModeAnswer PackageImportDialogs::chooseMode(const ProjectArchive::ModeDialog& mode) {
    // The import's own dialog: the name field stands above the buttons, which are exactly
    // those the question offers.
    return onGui([this, mode] {
        ImportModeModel model(mode);
        // Declared after the model, so the dialog is destroyed first and never outlives the model
        // it was built on.
        std::unique_ptr<QDialog> dialog(makeModeDialog(model, parent_));
        dialog->exec();
        return model.answer();
    });
}

std::optional<std::filesystem::path> PackageImportDialogs::pickFolder(const ProjectArchive::FolderRequest& request) {
    return onGui([this, request] { return askImportFolder(request, parent_); });
}

}  // namespace kelvane
