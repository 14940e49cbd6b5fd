/*
 * Puts the questions of a package import to the user as Qt dialogs. The QtImportDialogs methods
 * may be called from a worker: each goes through onGui, which builds and runs the dialog on the
 * application's thread while the caller waits for the answer. The make functions only build
 * widgets; whoever calls them runs and deletes the result. The mode question keeps its state in an
 * ImportModeModel that the widgets write to and that is read once the dialog has closed.
 */
#include "Kelvane/packages/ui/ImportDialogs.h"

#include "Kelvane/folders/ui/FolderDialogs.h"
#include "Kelvane/ui/StartFolder.h"

#include <QApplication>
#include <QDialogButtonBox>
#include <QLabel>
#include <QLineEdit>
#include <QMessageBox>
#include <QPushButton>
#include <QThread>
#include <QVBoxLayout>

#include <algorithm>
#include <memory>
#include <type_traits>

namespace kelvane {

namespace {

// The English text itself is the translation key, in the context "ImportDialogs"; without a
// translation it comes back unchanged.
QString text(const std::string& key) {
    return QCoreApplication::translate("ImportDialogs", key.c_str());
}

//! Runs `work` on the GUI thread and waits for it: the import asks from a worker.
template <typename F>
auto onGui(F work) -> decltype(work()) {
    QCoreApplication* app = QCoreApplication::instance();
    // A blocking queued call to the thread it is made from would deadlock, so work already on the
    // GUI thread runs directly. From any other thread the call returns only once the GUI thread's
    // event loop has run the work.
    if (!app || QThread::currentThread() == app->thread()) return work();
    using R = decltype(work());
    if constexpr (std::is_void_v<R>) {
        QMetaObject::invokeMethod(
            app, [&] { work(); }, Qt::BlockingQueuedConnection);
    } else {
        // The optional lets R do without a default constructor. Capturing locals by reference
        // works because invokeMethod does not return before the lambda has finished.
        std::optional<R> result;
        QMetaObject::invokeMethod(
            app, [&] { result.emplace(work()); }, Qt::BlockingQueuedConnection);
        return std::move(*result);
    }
}

const char* buttonName(ImportModeModel::Button button) {
    switch (button) {
        case ImportModeModel::Button::importAsNew: return "import-mode-new";
        case ImportModeModel::Button::merge: return "import-mode-merge";
        case ImportModeModel::Button::cancel: break;
    }
    return "import-mode-cancel";
}

// A button with ActionRole makes the box emit neither accepted nor rejected, which is why
// makeModeDialog connects each button's own click instead of the box's signals.
QDialogButtonBox::ButtonRole roleOf(ImportModeModel::Button button) {
    switch (button) {
        case ImportModeModel::Button::importAsNew: return QDialogButtonBox::AcceptRole;
        case ImportModeModel::Button::merge: return QDialogButtonBox::ActionRole;
        case ImportModeModel::Button::cancel: break;
    }
    return QDialogButtonBox::RejectRole;
}

//! Message in bold, informative text below it, then `field` and the button box.
QVBoxLayout* alertLayout(QDialog* dialog, const QString& message, const QString& informative,
                         const QString& namePrefix) {
    // Creating the layout with `dialog` as parent installs it there. The field and the button box
    // are added by the callers afterwards.
    auto* layout = new QVBoxLayout(dialog);
    auto* title = new QLabel(message, dialog);
    title->setObjectName(namePrefix + "-message");
    QFont bold = title->font();
    bold.setBold(true);
    title->setFont(bold);
    title->setWordWrap(true);
    layout->addWidget(title);
    auto* info = new QLabel(informative, dialog);
    info->setObjectName(namePrefix + "-informative");
    info->setWordWrap(true);
    layout->addWidget(info);
    return layout;
}

//! One column: the texts, the field and the buttons share their left and right edges, as wide
//! as the text's measure or the row of buttons, whichever is wider.
void alignColumn(QVBoxLayout* layout, QLineEdit* field, QDialogButtonBox* box) {
    // Call this last: the size hint counts only the buttons already in the box, and the loop
    // reaches only widgets already in the layout. With a fieldWidth below 360 and a button row of
    // 410, every widget becomes 410 wide.
    const int width = std::max({360, ImportModeModel::fieldWidth, box->sizeHint().width()});
    for (int i = 0; i < layout->count(); ++i)
        if (auto* w = layout->itemAt(i)->widget()) w->setFixedWidth(width);
    field->setFixedHeight(ImportModeModel::fieldHeight);
    // Ties the dialog to its content's size, so the user cannot resize it.
    layout->setSizeConstraint(QLayout::SetFixedSize);
}

}  // namespace

// ---- The mode dialog's model ----

ImportModeModel::ImportModeModel(ProjectArchive::ModeDialog dialog, QObject* parent)
    : QObject(parent), dialog_(std::move(dialog)), name_(QString::fromStdString(dialog_.suggestedName)) {}

QString ImportModeModel::message() const {
    return text(dialog_.message);
}

// Shown as it comes, without the translation lookup that message() makes.
QString ImportModeModel::informativeText() const {
    return QString::fromStdString(dialog_.informativeText);
}

// Keeps the order of the dialog's buttons, because makeModeDialog pairs titles and buttons by
// index.
QStringList ImportModeModel::buttonTitles() const {
    QStringList titles;
    for (const auto b : dialog_.buttons) titles << text(ProjectArchive::ModeDialog::title(b));
    return titles;
}

// An unchanged name ends here, so nameChanged is emitted for real changes only.
void ImportModeModel::setName(const QString& name) {
    if (name == name_) return;
    name_ = name;
    Q_EMIT nameChanged();
}

// Only records the choice; closing the window is left to the click handler in makeModeDialog.
void ImportModeModel::press(Button button) {
    pressed_ = button;
}

// The name is passed on whichever button was pressed, so the receiver has to look at `pressed`
// first.
ProjectArchive::ImportDialogs::ModeAnswer ImportModeModel::answer() const {
    return {pressed_, name_.toStdString()};
}

std::optional<ProjectArchive::ImportMode> ImportModeModel::mode() const {
    return dialog_.modeFor(pressed_, name_.toStdString());
}

// ---- Dialogs ----

QDialog* makeModeDialog(ImportModeModel& model, QWidget* parent) {
    // The click handlers hold `model` by reference, so it must outlive the returned dialog.
    auto* dialog = new QDialog(parent);
    dialog->setObjectName("import-mode-dialog");
    dialog->setWindowTitle(model.message());
    auto* layout = alertLayout(dialog, model.message(), model.informativeText(), "import-mode");
    auto* field = new QLineEdit(model.name(), dialog);
    field->setObjectName("import-mode-name");
    // Each edit reaches the model at once, so no one has to read the field after the dialog has
    // closed.
    QObject::connect(field, &QLineEdit::textChanged, &model, &ImportModeModel::setName);
    layout->addWidget(field);
    auto* box = new QDialogButtonBox(dialog);
    const QStringList titles = model.buttonTitles();
    for (std::size_t i = 0; i < model.buttons().size(); ++i) {
        const auto button = model.buttons()[i];
        QPushButton* b = box->addButton(titles[static_cast<int>(i)], roleOf(button));
        b->setObjectName(buttonName(button));
        // Pressing Return in the name field then imports as a new store.
        if (button == ImportModeModel::Button::importAsNew) b->setDefault(true);
        QObject::connect(b, &QPushButton::clicked, dialog, [dialog, &model, button] {
            // Recorded before the dialog closes, because accept alone could not tell a new store
            // from a merge.
            model.press(button);
            if (button == ImportModeModel::Button::cancel)
                dialog->reject();
            else
                dialog->accept();
        });
    }
    layout->addWidget(box);
    alignColumn(layout, field, box);
    field->setFocus();
    // With the suggested name selected, typing replaces it straight away.
    field->selectAll();
    return dialog;
}

QDialog* makeSecretPrompt(const ProjectArchive::ImportPrompter::SecretRequest& request, QWidget* parent) {
    auto* dialog = new QDialog(parent);
    dialog->setObjectName("import-secret-prompt");
    dialog->setWindowTitle(text(request.message));
    auto* layout = alertLayout(dialog, text(request.message), text(request.informativeText), "import-secret");
    auto* field = new QLineEdit(dialog);
    // askSecret finds the field by this name; the two strings must change together, or its lookup
    // returns null.
    field->setObjectName("import-secret-field");
    field->setEchoMode(QLineEdit::Password);
    layout->addWidget(field);
    auto* box = new QDialogButtonBox(dialog);
    QPushButton* unlock = box->addButton(text(request.confirmButton), QDialogButtonBox::AcceptRole);
    unlock->setObjectName("import-secret-unlock");
    unlock->setDefault(true);
    QPushButton* cancel = box->addButton(text(request.cancelButton), QDialogButtonBox::RejectRole);
    cancel->setObjectName("import-secret-cancel");
    // The two buttons here have accept and reject roles, so the box's own signals are enough.
    QObject::connect(box, &QDialogButtonBox::accepted, dialog, &QDialog::accept);
    QObject::connect(box, &QDialogButtonBox::rejected, dialog, &QDialog::reject);
    layout->addWidget(box);
    alignColumn(layout, field, box);
    field->setFocus();
    return dialog;
}

// `message` is looked up for translation, while `informativeText` is shown as given.
QMessageBox* makeImportAlert(const std::string& message, const std::string& informativeText, QWidget* parent) {
    auto* alert = new QMessageBox(parent);
    alert->setObjectName("import-alert");
    alert->setText(text(message));
    alert->setInformativeText(QString::fromStdString(informativeText));
    alert->setStandardButtons(QMessageBox::Ok);
    return alert;
}

// ---- Running them for an import ----

std::optional<std::string> QtImportDialogs::askSecret(const SecretRequest& request) {
    return onGui([&]() -> std::optional<std::string> {
        std::unique_ptr<QDialog> dialog(makeSecretPrompt(request));
        if (dialog->exec() != QDialog::Accepted) return std::nullopt;
        // Read while the dialog still exists and on its own thread; only a plain string goes back
        // to the worker. Confirming an empty field gives an empty string, not none, so it differs
        // from cancelling.
        return dialog->findChild<QLineEdit*>("import-secret-field")->text().toStdString();
    });
}

void QtImportDialogs::alert(const std::string& message) {
    onGui([&] {
        std::unique_ptr<QMessageBox> box(makeImportAlert(message, ""));
        box->exec();
    });
}

ProjectArchive::ImportDialogs::ModeAnswer QtImportDialogs::chooseMode(const ProjectArchive::ModeDialog& dialog) {
    return onGui([&] {
        // Declared before the window so that it is destroyed after it, as the click handlers need.
        ImportModeModel model(dialog);
        std::unique_ptr<QDialog> window(makeModeDialog(model));
        // The result of exec is not used: the model knows which button was pressed.
        window->exec();
        return model.answer();
    });
}

// Works with widgets directly, so it has to run on the GUI thread; pickFolder sees to that through
// onGui.
std::optional<std::filesystem::path> askImportFolder(const ProjectArchive::FolderRequest& request, QWidget* parent) {
    std::unique_ptr<QFileDialog> dialog(makeFolderDialog(request.message, text(request.prompt).toStdString(), parent));
    // An empty start folder leaves the dialog's own starting place alone.
    if (const QString start = chooserStartFolder(request.startingFolder); !start.isEmpty()) dialog->setDirectory(start);
    // The package may have come from another program: the question comes to the front, modal
    // from the start (exec cannot make a dialog that is already shown modal).
    dialog->setWindowModality(Qt::ApplicationModal);
    dialog->show();
    dialog->raise();
    dialog->activateWindow();
    if (dialog->exec() != QDialog::Accepted) return std::nullopt;
    const auto chosen = dialog->selectedFiles();
    // Guards front(), which must not be called on an empty list; the caller sees this case as a
    // cancel.
    if (chosen.isEmpty()) return std::nullopt;
    return std::filesystem::path(chosen.front().toStdString());
}

std::optional<std::filesystem::path> QtImportDialogs::pickFolder(const ProjectArchive::FolderRequest& request) {
    return onGui([&] { return askImportFolder(request); });
}

void QtImportDialogs::inform(const std::string& message, const std::string& informativeText) {
    onGui([&] {
        std::unique_ptr<QMessageBox> box(makeImportAlert(message, informativeText));
        box->exec();
    });
}

}  // namespace kelvane
