// The window's questions of a package import, offscreen: the mode question as the user sees it.
#include "Kelvane/window/ui/PackageImportDialogs.h"
#include "Kelvane/ui/QtMainExecutor.h"

#include <QApplication>
#include <QDialog>
#include <QDialogButtonBox>
#include <QFileDialog>
#include <QLabel>
#include <QLineEdit>
#include <QPushButton>
#include <QTemporaryDir>
#include <QTimer>

#include <gtest/gtest.h>

namespace kelvane {
namespace {

using Button = ProjectArchive::ModeDialog::Button;

// The name stands above the buttons, which are those the question offers, and the pressed one
// answers with the typed name.
TEST(PackageImportDialogsTest, TheModeQuestionHasTheNameAboveItsButtons) {
    // This thread is the GUI's, as in the program: the question is asked here, not handed over.
    QtMainExecutor gui;
    ProjectArchive::ModeDialog mode;
    mode.message = "Import Knowledge Store";
    mode.informativeText = "A knowledge store named \"Invoices\" already exists. …";
    mode.suggestedName = "Invoices (1)";
    mode.buttons = {Button::importAsNew, Button::merge, Button::cancel};
    mode.existingProjectId = "ID0";
    mode.existingProjectName = "Invoices";
    PackageImportDialogs dialogs;
    int fieldBottom = -1, buttonsTop = -1;
    std::vector<std::string> shown;
    QTimer::singleShot(0, [&] {
        auto* dialog = qobject_cast<QDialog*>(QApplication::activeModalWidget());
        ASSERT_NE(dialog, nullptr);
        auto* field = dialog->findChild<QLineEdit*>("import-mode-name");
        ASSERT_NE(field, nullptr);
        fieldBottom = field->mapTo(dialog, QPoint(0, field->height())).y();
        for (auto* b : dialog->findChildren<QPushButton*>()) {
            shown.push_back(b->text().toStdString());
            const int top = b->mapTo(dialog, QPoint()).y();
            buttonsTop = buttonsTop < 0 ? top : std::min(buttonsTop, top);
        }
        field->setText("Mine");
        dialog->findChild<QPushButton*>("import-mode-merge")->click();
    });
    const auto answer = dialogs.chooseMode(mode);
    EXPECT_EQ(answer.pressed, Button::merge);
    EXPECT_EQ(answer.fieldText, "Mine");
    std::sort(shown.begin(), shown.end());
    EXPECT_EQ(shown, (std::vector<std::string>{"Cancel", "Import as New Knowledge Store", "Merge into Existing"}));
    EXPECT_GE(buttonsTop, fieldBottom);
}

// The folder question says what happens with the package's documents below its list, where no
// title bar cuts it, with the import's own button, and starts in the folder the package names.
TEST(PackageImportDialogsTest, TheFolderQuestionShowsItsWholeMessageAndButton) {
    QtMainExecutor gui;
    QTemporaryDir suggested;
    ProjectArchive::FolderRequest request;
    request.message =
        "Choose the folder for \u201cInvoices (1)\u201d. The documents from the package are placed "
        "there and indexed from there.";
    request.prompt = "Use as Folder";
    request.startingFolder = suggested.path().toStdString();
    PackageImportDialogs dialogs;
    QString message, button, startedIn;
    QTimer::singleShot(0, [&] {
        auto* dialog = qobject_cast<QFileDialog*>(QApplication::activeModalWidget());
        ASSERT_NE(dialog, nullptr);
        if (auto* below = dialog->findChild<QLabel*>("folder-chooser-message")) message = below->text();
        if (auto* box = dialog->findChild<QDialogButtonBox*>())
            if (auto* accept = box->button(QDialogButtonBox::Open)) button = accept->text();
        startedIn = dialog->directory().absolutePath();
        dialog->reject();
    });
    EXPECT_EQ(dialogs.pickFolder(request), std::nullopt);
    EXPECT_EQ(message.toStdString(), request.message);
    EXPECT_EQ(button.toStdString(), "Use as Folder");
    EXPECT_EQ(startedIn, QDir(suggested.path()).absolutePath());
}

}  // namespace
}  // namespace kelvane
