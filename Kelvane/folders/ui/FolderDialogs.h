// The dialogs behind FolderChooser: the folder dialog of a store's folder and the warning
// before a whole standard folder is used. The make… functions build them unopened, so
// tests and the screens can look at them.
#pragma once

#include "Kelvane/folders/FolderChooser.h"

#include <QFileDialog>
#include <QMessageBox>

namespace kelvane {

//! A folder dialog (only folders, new ones may be made) titled with `message`, its accept
//! button `prompt`. Non-native, so it looks the same on every desktop.
QFileDialog* makeFolderDialog(const std::string& message, const std::string& prompt, QWidget* parent = nullptr);
//! The warning with the buttons "Choose Another Folder" and "Use Anyway".
QMessageBox* makeWholeFolderAlert(const std::string& message, const std::string& informative,
                                  QWidget* parent = nullptr);
//! The answer of a finished alert: only "Choose Another Folder" asks again.
FolderChooser::WholeFolderAnswer wholeFolderAnswer(const QMessageBox& alert);

//! Runs the dialogs modally on the GUI thread.
class QtFolderChooser final : public FolderChooser {
public:
    std::optional<std::filesystem::path> chooseDirectory(
        const std::string& message, const std::string& prompt,
        const std::optional<std::filesystem::path>& startIn = std::nullopt) override;
    WholeFolderAnswer confirmWholeFolder(const std::string& message, const std::string& informative) override;
};

}  // namespace kelvane
