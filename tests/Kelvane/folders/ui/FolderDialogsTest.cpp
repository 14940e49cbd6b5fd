// The folder dialog and the whole-folder warning, offscreen, driven through their buttons.
#include "Kelvane/folders/ui/FolderDialogs.h"

#include <QAbstractButton>
#include <QApplication>
#include <QLabel>
#include <QTest>
#include <QTimer>

#include <gtest/gtest.h>

#include <memory>

namespace kelvane {
namespace {

using Answer = FolderChooser::WholeFolderAnswer;

TEST(FolderDialogsTest, FolderDialogChoosesFoldersOnly) {
    std::unique_ptr<QFileDialog> dialog(makeFolderDialog("Choose the folder for \u201CAlpha\u201D.", "Use as Folder"));
    EXPECT_EQ(dialog->objectName(), "folder-chooser");
    EXPECT_EQ(dialog->fileMode(), QFileDialog::Directory);
    EXPECT_TRUE(dialog->testOption(QFileDialog::ShowDirsOnly));
    EXPECT_EQ(dialog->labelText(QFileDialog::Accept), "Use as Folder");
    EXPECT_EQ(dialog->windowTitle(), QString::fromUtf8("Choose the folder for \u201CAlpha\u201D."));
    auto* message = dialog->findChild<QLabel*>("folder-chooser-message");
    ASSERT_NE(message, nullptr);
    EXPECT_EQ(message->text(), dialog->windowTitle());

    // A long message is not put into the title, where the window manager would cut it.
    const std::string longer =
        "Where should the examples go? A folder with one subfolder per example is created there.";
    std::unique_ptr<QFileDialog> asking(makeFolderDialog(longer, "Create Here"));
    EXPECT_EQ(asking->windowTitle(), "Choose Folder");
    auto* below = asking->findChild<QLabel*>("folder-chooser-message");
    ASSERT_NE(below, nullptr);
    EXPECT_EQ(below->text().toStdString(), longer);
}

TEST(FolderDialogsTest, WholeFolderAlertAnswers) {
    struct Case {
        std::string name;
        const char* button;  // none: closed with Escape
        Answer expected;
    };
    const std::vector<Case> cases = {
        {"choose another", "whole-folder-choose-another", Answer::chooseAnother},
        {"use anyway", "whole-folder-use-anyway", Answer::useAnyway},
        {"closed", nullptr, Answer::useAnyway},
    };
    for (const auto& c : cases) {
        std::unique_ptr<QMessageBox> alert(
            makeWholeFolderAlert("Use the whole \u201CDocuments\u201D folder?", "Everything in it …"));
        EXPECT_EQ(alert->text(), QString::fromUtf8("Use the whole \u201CDocuments\u201D folder?"));
        auto* another = alert->findChild<QAbstractButton*>("whole-folder-choose-another");
        auto* anyway = alert->findChild<QAbstractButton*>("whole-folder-use-anyway");
        ASSERT_TRUE(another && anyway);
        EXPECT_EQ(another->text(), "Choose Another Folder");
        EXPECT_EQ(anyway->text(), "Use Anyway");
        QTimer::singleShot(0, alert.get(), [&] {
            if (c.button)
                alert->findChild<QAbstractButton*>(c.button)->click();
            else
                QTest::keyClick(alert.get(), Qt::Key_Escape);
        });
        alert->exec();
        EXPECT_EQ(wholeFolderAnswer(*alert), c.expected) << c.name;
    }
}

}  // namespace
}  // namespace kelvane
