#include "Kelvane/ui/FileChooser.h"

#include <QAbstractItemView>
#include <QDir>
#include <QFileDialog>

#include <cassert>

namespace kelvane {
namespace {

//! Accepts whatever is selected, files and folders alike; the stock dialog refuses one
//! or the other in every file mode.
class FilesAndFoldersDialog final : public QFileDialog {
public:
    using QFileDialog::QFileDialog;

protected:
    void accept() override {
        if (!selectedFiles().isEmpty()) QDialog::accept();
    }
};

std::filesystem::path pathOf(const QString& file) {
    return std::filesystem::path(QDir::toNativeSeparators(file).toStdString());
}

void prepare(QFileDialog& dialog, const QString& title, const QString& startFolder) {
    dialog.setObjectName("file-chooser");
    dialog.setWindowTitle(title);
    dialog.setWindowModality(Qt::WindowModal);
    if (!startFolder.isEmpty()) dialog.setDirectory(startFolder);
}

}  // namespace

FileChooser::Script* FileChooser::script_ = nullptr;

FileChooser::Script::Script() {
    assert(!script_ && "one file-chooser script at a time");
    script_ = this;
}

FileChooser::Script::~Script() {
    script_ = nullptr;
}

FileChooser::Script& FileChooser::Script::answer(std::vector<std::filesystem::path> paths) {
    answers_.push_back(std::move(paths));
    return *this;
}

std::optional<std::vector<std::filesystem::path>> FileChooser::scripted(Request request) {
    if (!script_) return std::nullopt;
    script_->requests_.push_back(std::move(request));
    if (script_->answers_.empty()) return std::vector<std::filesystem::path>{};
    auto next = std::move(script_->answers_.front());
    script_->answers_.pop_front();
    return next;
}

std::vector<std::filesystem::path> FileChooser::open(QWidget* parent, const OpenRequest& request) {
    if (auto answer = scripted(request)) return *answer;
    std::unique_ptr<QFileDialog> dialog =
        request.foldersToo ? std::make_unique<FilesAndFoldersDialog>(parent) : std::make_unique<QFileDialog>(parent);
    prepare(*dialog, request.title, request.startFolder);
    dialog->setAcceptMode(QFileDialog::AcceptOpen);
    if (request.foldersToo) {
        // Only Qt's own dialog lets one selection hold files and folders.
        dialog->setOption(QFileDialog::DontUseNativeDialog, true);
        dialog->setFileMode(QFileDialog::Directory);
        dialog->setOption(QFileDialog::ShowDirsOnly, false);
        if (request.multiple)
            for (auto* view : dialog->findChildren<QAbstractItemView*>())
                view->setSelectionMode(QAbstractItemView::ExtendedSelection);
    } else {
        dialog->setFileMode(request.multiple ? QFileDialog::ExistingFiles : QFileDialog::ExistingFile);
    }
    if (!request.nameFilters.isEmpty()) dialog->setNameFilters(request.nameFilters);
    if (!request.acceptLabel.isEmpty()) dialog->setLabelText(QFileDialog::Accept, request.acceptLabel);
    std::vector<std::filesystem::path> chosen;
    if (dialog->exec() != QDialog::Accepted) return chosen;
    for (const QString& file : dialog->selectedFiles()) chosen.push_back(pathOf(file));
    if (!request.multiple && chosen.size() > 1) chosen.resize(1);
    return chosen;
}

std::optional<std::filesystem::path> FileChooser::save(QWidget* parent, const SaveRequest& request) {
    if (auto answer = scripted(request)) {
        if (answer->empty()) return std::nullopt;
        return answer->front();
    }
    QFileDialog dialog(parent);
    prepare(dialog, request.title, request.startFolder);
    dialog.setAcceptMode(QFileDialog::AcceptSave);
    dialog.setFileMode(QFileDialog::AnyFile);
    if (!request.nameFilter.isEmpty()) dialog.setNameFilter(request.nameFilter);
    if (!request.proposedName.isEmpty()) dialog.selectFile(request.proposedName);
    if (dialog.exec() != QDialog::Accepted || dialog.selectedFiles().isEmpty()) return std::nullopt;
    return pathOf(dialog.selectedFiles().constFirst());
}

std::optional<std::filesystem::path> FileChooser::folder(QWidget* parent, const FolderRequest& request) {
    if (auto answer = scripted(request)) {
        if (answer->empty()) return std::nullopt;
        return answer->front();
    }
    QFileDialog dialog(parent);
    prepare(dialog, request.title, request.startFolder);
    dialog.setAcceptMode(QFileDialog::AcceptOpen);
    dialog.setFileMode(QFileDialog::Directory);
    dialog.setOption(QFileDialog::ShowDirsOnly, true);
    if (!request.acceptLabel.isEmpty()) dialog.setLabelText(QFileDialog::Accept, request.acceptLabel);
    if (dialog.exec() != QDialog::Accepted || dialog.selectedFiles().isEmpty()) return std::nullopt;
    return pathOf(dialog.selectedFiles().constFirst());
}

}  // namespace kelvane
