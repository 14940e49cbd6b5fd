/*
 * Turns the outcome of an update check into a message box. The outcome picks the headline and the
 * icon, while the result's own message becomes the smaller informative text below. The caller
 * shows the box and must not keep the pointer past its closing.
 */
#include "Kelvane/window/ui/UpdateResultDialog.h"

#include <QCoreApplication>

namespace kelvane {

namespace {

// Free functions have no tr() of their own, so the translation context is named here.
QString tr(const char* text) {
    return QCoreApplication::translate("UpdateResultDialog", text);
}

}  // namespace

QMessageBox* makeUpdateResultDialog(const UpdaterService::Result& result, QWidget* parent) {
    using Outcome = UpdaterService::Outcome;
    QString headline;
    QString detail = QString::fromStdString(result.message);
    // Only rejected and failed change this to Warning.
    QMessageBox::Icon icon = QMessageBox::Information;
    switch (result.outcome) {
        case Outcome::upToDate: headline = tr("You’re up to date."); break;
        case Outcome::downloaded:
            headline = tr("A new version of Kelvane was downloaded.");
            detail += "\n\n" + tr("Its signature checked out. Kelvane does not install it: install it yourself "
                                  "when it suits you.");
            break;
        case Outcome::rejected:
            headline = tr("The update was not kept.");
            icon = QMessageBox::Warning;
            break;
        case Outcome::notSetUp: headline = tr("Updates are not available."); break;
        case Outcome::failed:
            headline = tr("The update check did not finish.");
            icon = QMessageBox::Warning;
            break;
    }
    auto* dialog = new QMessageBox(icon, tr("Software Update"), headline, QMessageBox::Ok, parent);
    dialog->setObjectName("update-result");
    dialog->setInformativeText(detail);
    dialog->setDefaultButton(QMessageBox::Ok);
    // With Ok as escape button too, Return and Escape both close the box.
    dialog->setEscapeButton(QMessageBox::Ok);
    dialog->setAttribute(Qt::WA_DeleteOnClose);
    return dialog;
}

}  // namespace kelvane
