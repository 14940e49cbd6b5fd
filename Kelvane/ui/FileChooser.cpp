/*
 * Answers requests for files, a save place or a folder, each in the same order: the installed
 * script is asked first, and only without one is a QFileDialog built, given its common settings by
 * prepare() and run with exec(), which blocks until it closes. The dialog's strings then become
 * filesystem paths. A cancel comes back as an empty list from open() and as no value from save()
 * and folder(), whether a person or a script cancelled.
 */
#include "Kelvane/ui/FileChooser.h"
#include "Kelvane/ui/StartFolder.h"

#include <QAbstractItemView>
#include <QApplication>
#include <QDialogButtonBox>
#include <QItemSelectionModel>
#include <QLineEdit>
#include <QPushButton>
#include <QDir>
#include <QFileDialog>

#include <cassert>
#include <utility>

namespace kelvane {
namespace {

//! Accepts whatever is selected, files and folders alike. The stock dialog takes one or the
//! other: in its folder mode it lists folders only and greys out its button for files; in its
//! files mode it opens a chosen folder instead of taking it. So this one runs in files mode,
//! takes folders as they are, and keeps its button usable whenever something is chosen
//! (a double click still opens a folder).
class FilesAndFoldersDialog final : public QFileDialog {
public:
    explicit FilesAndFoldersDialog(QWidget* parent) : QFileDialog(parent) {}

    void setAcceptText(const QString& text) { acceptText_ = text; }

protected:
    void accept() override {
        // QFileDialog::accept() would enter a chosen folder, so it is bypassed. QDialog::accept()
        // merely ends exec() with Accepted, and open() reads selectedFiles() afterwards. With
        // nothing chosen the dialog stays open.
        if (!selectedFiles().isEmpty()) QDialog::accept();
    }
    void showEvent(QShowEvent* event) override {
        QFileDialog::showEvent(event);
        // A dialog can be shown more than once, and connecting the lambda again would run it twice
        // for each change.
        if (!std::exchange(wired_, true)) keepAcceptUsable();
    }

private:
    // After the dialog's own update of its button, once its views and field exist.
    void keepAcceptUsable() {
        auto* buttons = findChild<QDialogButtonBox*>(QStringLiteral("buttonBox"));
        auto* field = findChild<QLineEdit*>(QStringLiteral("fileNameEdit"));
        // Both children are looked up by the object names Qt's own dialog gives them. Where either
        // is absent, the button keeps its stock behaviour.
        if (!buttons || !field) return;
        const auto update = [this, buttons, field] {
            QPushButton* accept = buttons->button(QDialogButtonBox::Open);
            if (!accept) return;
            // Set again on each update, so a text the dialog put there in the meantime does not
            // last.
            if (!acceptText_.isEmpty()) accept->setText(acceptText_);
            // Either is enough: a typed name with no row selected, or a selected folder that
            // leaves the name field empty. A name of spaces alone counts as empty.
            accept->setEnabled(!field->text().trimmed().isEmpty() || hasSelection());
        };
        connect(field, &QLineEdit::textChanged, this, update, Qt::QueuedConnection);
        for (auto* view : findChildren<QAbstractItemView*>())
            if (view->selectionModel())
                connect(view->selectionModel(), &QItemSelectionModel::selectionChanged, this, update,
                        Qt::QueuedConnection);
        connect(this, &QFileDialog::directoryEntered, this, update, Qt::QueuedConnection);
        // Brings the button's text and state up to date once without waiting for a first change,
        // queued like the others.
        QMetaObject::invokeMethod(this, update, Qt::QueuedConnection);
    }
    bool hasSelection() const {
        // Hidden views are passed over, so a selection left in a view that is not on display does
        // not enable the button.
        for (auto* view : findChildren<QAbstractItemView*>())
            if (view->isVisible() && view->selectionModel() && view->selectionModel()->hasSelection()) return true;
        return false;
    }
    QString acceptText_;
    bool wired_ = false;
};

std::filesystem::path pathOf(const QString& file) {
    return std::filesystem::path(QDir::toNativeSeparators(file).toStdString());
}

// Gives a dialog what all three choices share; called before exec(). The window flags are handed
// to setParent() again because without them Qt would turn the dialog into a plain child widget
// inside its parent.
void prepare(QFileDialog& dialog, const QString& title, const QString& startFolder) {
    dialog.setObjectName("file-chooser");
    // Without a window manager a dialog without a parent window can open behind the window
    // that asked for it, where nobody sees it.
    if (!dialog.parentWidget() && QApplication::activeWindow())
        dialog.setParent(QApplication::activeWindow(), dialog.windowFlags());
    dialog.setWindowTitle(title);
    dialog.setWindowModality(Qt::WindowModal);
    // An empty start folder is passed on as no wish at all rather than as an empty path. If no
    // folder results, the dialog keeps its own directory.
    const QString start = chooserStartFolder(startFolder.isEmpty() ? std::nullopt : std::optional(pathOf(startFolder)));
    if (!start.isEmpty()) dialog.setDirectory(start);
}

}  // namespace

// Points to the living Script without owning it; null means real dialogs are shown.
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

// No value means no script is installed and the caller shows a dialog; an empty list means
// cancelled. The request is recorded before the answers are looked at, so one that finds none left
// is kept too. After a single answer({a}), the first choice gets a, the second is cancelled, and
// requests() holds both.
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
    std::unique_ptr<QFileDialog> dialog;
    if (request.foldersToo) {
        auto both = std::make_unique<FilesAndFoldersDialog>(parent);
        prepare(*both, request.title, request.startFolder);
        // Only Qt's own dialog lets one selection hold files and folders.
        both->setOption(QFileDialog::DontUseNativeDialog, true);
        both->setAcceptMode(QFileDialog::AcceptOpen);
        both->setFileMode(request.multiple ? QFileDialog::ExistingFiles : QFileDialog::ExistingFile);
        if (!request.nameFilters.isEmpty()) both->setNameFilters(request.nameFilters);
        // Handed over in addition to the setLabelText() below, since this dialog's own update
        // writes the button's text directly.
        both->setAcceptText(request.acceptLabel);
        dialog = std::move(both);
    } else {
        dialog = std::make_unique<QFileDialog>(parent);
        prepare(*dialog, request.title, request.startFolder);
        dialog->setAcceptMode(QFileDialog::AcceptOpen);
        dialog->setFileMode(request.multiple ? QFileDialog::ExistingFiles : QFileDialog::ExistingFile);
        if (!request.nameFilters.isEmpty()) dialog->setNameFilters(request.nameFilters);
    }
    if (!request.acceptLabel.isEmpty()) dialog->setLabelText(QFileDialog::Accept, request.acceptLabel);
    std::vector<std::filesystem::path> chosen;
    if (dialog->exec() != QDialog::Accepted) return chosen;
    for (const QString& file : dialog->selectedFiles()) chosen.push_back(pathOf(file));
    // Keeps the first path of several when one was asked for. A scripted answer has returned
    // further up and is not shortened.
    if (!request.multiple && chosen.size() > 1) chosen.resize(1);
    return chosen;
}

std::optional<std::filesystem::path> FileChooser::save(QWidget* parent, const SaveRequest& request) {
    // A script answers with a list, of which a save takes the first path: {a, b} gives a, and an
    // empty list gives no value.
    if (auto answer = scripted(request)) {
        if (answer->empty()) return std::nullopt;
        return answer->front();
    }
    QFileDialog dialog(parent);
    prepare(dialog, request.title, request.startFolder);
    dialog.setAcceptMode(QFileDialog::AcceptSave);
    // Accepts a name that does not exist yet, which the existing-file modes would refuse.
    dialog.setFileMode(QFileDialog::AnyFile);
    if (!request.nameFilter.isEmpty()) dialog.setNameFilter(request.nameFilter);
    if (!request.proposedName.isEmpty()) dialog.selectFile(request.proposedName);
    // The list is checked as well as the result, because constFirst() must not be called on an
    // empty one.
    if (dialog.exec() != QDialog::Accepted || dialog.selectedFiles().isEmpty()) return std::nullopt;
    return pathOf(dialog.selectedFiles().constFirst());
}

// Treats scripted answers as save() does: the first path counts, an empty list is a cancel.
std::optional<std::filesystem::path> FileChooser::folder(QWidget* parent, const FolderRequest& request) {
    if (auto answer = scripted(request)) {
        if (answer->empty()) return std::nullopt;
        return answer->front();
    }
    QFileDialog dialog(parent);
    prepare(dialog, request.title, request.startFolder);
    dialog.setAcceptMode(QFileDialog::AcceptOpen);
    // Makes the dialog return a directory instead of a file; ShowDirsOnly keeps files out of its
    // listing as well.
    dialog.setFileMode(QFileDialog::Directory);
    dialog.setOption(QFileDialog::ShowDirsOnly, true);
    if (!request.acceptLabel.isEmpty()) dialog.setLabelText(QFileDialog::Accept, request.acceptLabel);
    if (dialog.exec() != QDialog::Accepted || dialog.selectedFiles().isEmpty()) return std::nullopt;
    return pathOf(dialog.selectedFiles().constFirst());
}

}  // namespace kelvane
