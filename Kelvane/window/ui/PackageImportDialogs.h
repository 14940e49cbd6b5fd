// The questions of an interactive package import as modal dialogs: the import runs on a
// worker and waits for each answer, which the GUI thread gives (the main executor runs
// in the Qt loop).
#pragma once

#include "Kelvane/packages/ProjectArchive.h"

#include <QPointer>
#include <QWidget>

namespace kelvane {

class PackageImportDialogs final : public ProjectArchive::ImportDialogs {
public:
    explicit PackageImportDialogs(QWidget* parent = nullptr) : parent_(parent) {}

    std::optional<std::string> askSecret(const SecretRequest& request) override;
    void alert(const std::string& message) override;
    ModeAnswer chooseMode(const ProjectArchive::ModeDialog& dialog) override;
    std::optional<std::filesystem::path> pickFolder(const ProjectArchive::FolderRequest& request) override;
    void inform(const std::string& message, const std::string& informativeText) override;

private:
    QPointer<QWidget> parent_;
};

}  // namespace kelvane
