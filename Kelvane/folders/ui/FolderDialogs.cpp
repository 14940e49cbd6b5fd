#include "Kelvane/folders/ui/FolderDialogs.h"

#include "Kelvane/ui/ScreenFit.h"

#include "Kelvane/ui/StartFolder.h"

#include <QAbstractButton>
#include <QApplication>
#include <QCoreApplication>
#include <QGridLayout>
#include <QLabel>
#include <QPushButton>

#include <memory>

namespace kelvane {

namespace {

constexpr qsizetype longestTitle = 50;

QString text(const char* key) {
    return QCoreApplication::translate("FolderChooser", key);
}

//! The window in front: the active one, else (no window manager gives focus) a shown window.
QWidget* frontWindow() {
    if (QWidget* active = QApplication::activeModalWidget()) return active;
    if (QWidget* active = QApplication::activeWindow()) return active;
    for (QWidget* w : QApplication::topLevelWidgets())
        if (w->isVisible() && w->isWindow() && w->windowType() != Qt::Popup && w->windowType() != Qt::ToolTip) return w;
    return nullptr;
}

}  // namespace

QFileDialog* makeFolderDialog(const std::string& message, const std::string& prompt, QWidget* parent) {
    auto* dialog = new QFileDialog(parent);
    dialog->setObjectName("folder-chooser");
    dialog->setOption(QFileDialog::DontUseNativeDialog, true);
    dialog->setOption(QFileDialog::ShowDirsOnly, true);
    dialog->setFileMode(QFileDialog::Directory);
    dialog->setAcceptMode(QFileDialog::AcceptOpen);
    // Window managers cut long titles: a message longer than a short line goes below the list
    // only, under a title of its own.
    const QString whole = QString::fromStdString(message);
    dialog->setWindowTitle(whole.size() <= longestTitle ? whole : text("Choose Folder"));
    dialog->setLabelText(QFileDialog::Accept, QString::fromStdString(prompt));
    // The title bar is not always shown: the message also goes below the file list.
    if (auto* grid = qobject_cast<QGridLayout*>(dialog->layout())) {
        auto* label = new QLabel(whole, dialog);
        label->setObjectName("folder-chooser-message");
        label->setWordWrap(true);
        grid->addWidget(label, grid->rowCount(), 0, 1, grid->columnCount());
    }
    return dialog;
}

QMessageBox* makeWholeFolderAlert(const std::string& message, const std::string& informative, QWidget* parent) {
    auto* alert = new QMessageBox(parent);
    alert->setObjectName("whole-folder-alert");
    alert->setIcon(QMessageBox::Warning);
    alert->setText(QString::fromStdString(message));
    alert->setInformativeText(QString::fromStdString(informative));
    auto* another = alert->addButton(text("Choose Another Folder"), QMessageBox::RejectRole);
    another->setObjectName("whole-folder-choose-another");
    auto* anyway = alert->addButton(text("Use Anyway"), QMessageBox::AcceptRole);
    anyway->setObjectName("whole-folder-use-anyway");
    alert->setDefaultButton(qobject_cast<QPushButton*>(another));
    // Closing the alert goes on with the folder, as "Use Anyway" does.
    alert->setEscapeButton(anyway);
    return alert;
}

FolderChooser::WholeFolderAnswer wholeFolderAnswer(const QMessageBox& alert) {
    const QAbstractButton* clicked = alert.clickedButton();
    if (clicked && clicked->objectName() == "whole-folder-choose-another")
        return FolderChooser::WholeFolderAnswer::chooseAnother;
    return FolderChooser::WholeFolderAnswer::useAnyway;
}

std::optional<std::filesystem::path> QtFolderChooser::chooseDirectory(
    const std::string& message, const std::string& prompt, const std::optional<std::filesystem::path>& startIn) {
    // Parented to the window in front, so that it comes up on top of it, and centred over it
    // also where no window manager places it.
    std::unique_ptr<QFileDialog> dialog(makeFolderDialog(message, prompt, frontWindow()));
    ScreenFit::centreOnParent(*dialog);
    // Not the folder the program was started in: no "Documents" in the home folder opens home.
    if (const QString start = chooserStartFolder(startIn); !start.isEmpty()) dialog->setDirectory(start);
    if (dialog->exec() != QDialog::Accepted) return std::nullopt;
    const auto chosen = dialog->selectedFiles();
    if (chosen.isEmpty()) return std::nullopt;
    return std::filesystem::path(chosen.front().toStdString());
}

FolderChooser::WholeFolderAnswer QtFolderChooser::confirmWholeFolder(const std::string& message,
                                                                     const std::string& informative) {
    std::unique_ptr<QMessageBox> alert(makeWholeFolderAlert(message, informative, QApplication::activeWindow()));
    alert->exec();
    return wholeFolderAnswer(*alert);
}

}  // namespace kelvane
