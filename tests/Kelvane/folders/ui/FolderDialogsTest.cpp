// The folder dialog and the whole-folder warning, offscreen, driven through their buttons.
#include "Kelvane/folders/ui/FolderDialogs.h"

#include <QAbstractButton>
#include <QApplication>
#include <QDir>
#include <QFile>
#include <QLabel>
#include <QScreen>
#include <QTemporaryDir>
#include <QTest>
#include <QTimer>

#include <gtest/gtest.h>

#include <cstdlib>
#include <filesystem>
#include <memory>
#include <optional>
#include <vector>

namespace kelvane {
namespace {

using Answer = FolderChooser::WholeFolderAnswer;

TEST(FolderDialogsTest, FolderDialogChoosesFoldersOnly) {
    // The caller owns the returned dialog. It is inspected without being shown.
    std::unique_ptr<QFileDialog> dialog(makeFolderDialog("Choose the folder for \u201CAlpha\u201D.", "Use as Folder"));
    EXPECT_EQ(dialog->objectName(), "folder-chooser");
    EXPECT_EQ(dialog->fileMode(), QFileDialog::Directory);
    EXPECT_TRUE(dialog->testOption(QFileDialog::ShowDirsOnly));
    EXPECT_EQ(dialog->labelText(QFileDialog::Accept), "Use as Folder");
    EXPECT_EQ(dialog->windowTitle(), QString::fromUtf8("Choose the folder for \u201CAlpha\u201D."));
    // The message also has a label of its own, found by its object name. A short message appears
    // in both places, a long one only in the label.
    auto* message = dialog->findChild<QLabel*>("folder-chooser-message");
    ASSERT_NE(message, nullptr);
    EXPECT_EQ(message->text(), dialog->windowTitle());

    // A long message is not put into the title, where the window manager would cut it.
    const std::string longer =
        "Where should the examples go? A folder with one subfolder per example is created there.";
    std::unique_ptr<QFileDialog> asking(makeFolderDialog(longer, "Create Here"));
    // The long message is replaced in the title as a whole, not shortened.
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
    // Closing the alert without choosing a button counts as "use anyway", so the folder already
    // picked is kept.
    const std::vector<Case> cases = {
        {"choose another", "whole-folder-choose-another", Answer::chooseAnother},
        {"use anyway", "whole-folder-use-anyway", Answer::useAnyway},
        {"closed", nullptr, Answer::useAnyway},
    };
    for (const auto& c : cases) {
        std::unique_ptr<QMessageBox> alert(
            makeWholeFolderAlert("Use the whole \u201CDocuments\u201D folder?", "Everything in it …"));
        EXPECT_EQ(alert->text(), QString::fromUtf8("Use the whole \u201CDocuments\u201D folder?"));
        // The buttons are found by object name, which keeps the lookup apart from the wording
        // checked below.
        auto* another = alert->findChild<QAbstractButton*>("whole-folder-choose-another");
        auto* anyway = alert->findChild<QAbstractButton*>("whole-folder-use-anyway");
        ASSERT_TRUE(another && anyway);
        EXPECT_EQ(another->text(), "Choose Another Folder");
        EXPECT_EQ(anyway->text(), "Use Anyway");
        // exec() blocks until the alert closes, so the click has to be arranged beforehand. A
        // timer of 0 ms fires once the alert's own event loop runs.
        QTimer::singleShot(0, alert.get(), [&] {
            if (c.button)
                alert->findChild<QAbstractButton*>(c.button)->click();
            else
                QTest::keyClick(alert.get(), Qt::Key_Escape);
        });
        alert->exec();
        // The answer is read from the alert after it has closed, so the alert must outlive exec().
        EXPECT_EQ(wholeFolderAnswer(*alert), c.expected) << c.name;
    }
}

// The chooser comes up centred over the window in front, inside the screen, also where no
// window manager places it: over a window that has the focus and over one that is only shown.
TEST(FolderDialogsTest, TheChooserOpensCentredOverTheWindowInFront) {
    struct Case {
        const char* name;
        QRect window;
        bool active;
    };
    const QRect free = QApplication::primaryScreen()->availableGeometry();
    // The windows' centres lie about 360 pixels from the left edge and 335 from the right. No
    // screen width puts both in its middle, so a dialog centred on the screen would miss at least
    // one of them.
    for (const Case& c :
         {Case{"active at the left", QRect(free.left() + 10, free.top() + 40, 700, 520), true},
          Case{"shown at the right, not active", QRect(free.right() - 660, free.top() + 50, 650, 500), false}}) {
        SCOPED_TRACE(c.name);
        // Belongs to one round only, so the window of the first case is gone when the second looks
        // for one to open over.
        QWidget window;
        window.setWindowTitle(QStringLiteral("Kelvane"));
        window.setGeometry(c.window);
        window.show();
        QCoreApplication::processEvents();
        // Without a window manager no window gets the focus.
        QApplication::setActiveWindow(c.active ? &window : nullptr);
        QCoreApplication::processEvents();
        // Makes sure of the starting point: in the second case there is no active window, and the
        // chooser has to find the one that is merely shown.
        ASSERT_EQ(QApplication::activeWindow(), c.active ? &window : nullptr);
        std::optional<QRect> seen;
        QWidget* parent = nullptr;
        // chooseDirectory() does not return while its dialog is open. The timer fires inside that
        // modal loop, notes the geometry and the parent while the dialog still exists, and then
        // rejects it.
        QTimer::singleShot(50, [&] {
            auto* dialog = qobject_cast<QFileDialog*>(QApplication::activeModalWidget());
            if (!dialog) return;
            seen = dialog->geometry();
            parent = dialog->parentWidget();
            dialog->reject();
        });
        QtFolderChooser chooser;
        // A rejected dialog gives no folder. The call returns only after the timer has done its
        // work.
        EXPECT_EQ(chooser.chooseDirectory("Where should the examples go?", "Create Here", std::nullopt), std::nullopt);
        // Stays empty if the modal window was not a QFileDialog, and the lines below dereference
        // it.
        ASSERT_TRUE(seen.has_value());
        EXPECT_EQ(parent, &window);
        const QPoint off = seen->center() - window.geometry().center();
        // Within the rounding of odd sizes.
        EXPECT_LE(std::abs(off.x()), 3) << off.x();
        EXPECT_LE(std::abs(off.y()), 3) << off.y();
        // Centring alone could push a large dialog over the edge, so the whole rectangle is
        // checked.
        EXPECT_TRUE(free.contains(*seen))
            << seen->x() << "," << seen->y() << " " << seen->width() << "x" << seen->height();
    }
}

// The chooser opens where it was asked to start; a start folder that is not there (a home
// without "Documents") opens the home folder, not the folder the program was started in.
TEST(FolderDialogsTest, TheChooserOpensInItsStartFolderElseAtHome) {
    QTemporaryDir home;
    ASSERT_TRUE(home.isValid());
    // Serves as the valid start folder and also as the working directory, so that opening in the
    // working directory by mistake shows up in the other cases.
    const QString elsewhere = home.filePath("elsewhere");
    ASSERT_TRUE(QDir().mkpath(elsewhere));
    const QString aFile = home.filePath("notes.txt");
    // Creates an empty file; the temporary QFile closes it at the end of the statement.
    QFile(aFile).open(QIODevice::WriteOnly);
    // The environment and the working directory belong to the whole process, so the old values are
    // kept here and put back at the end for the tests that follow.
    const QByteArray oldHome = qgetenv("HOME");
    qputenv("HOME", home.path().toUtf8());
    const QString oldWorking = QDir::currentPath();
    QDir::setCurrent(elsewhere);
    struct Case {
        const char* name;
        std::optional<std::filesystem::path> start;
        QString opened;
    };
    // Only an existing directory is taken as the start. No start folder, a missing one and a file
    // all lead to the home folder, although the program runs in "elsewhere".
    const std::vector<Case> cases = {
        {"no start folder (a store's own folder chosen)", std::nullopt, home.path()},
        {"an existing folder", home.filePath("elsewhere").toStdString(), elsewhere},
        {"a home without its documents folder", home.filePath("Documents").toStdString(), home.path()},
        {"a file, not a folder", aFile.toStdString(), home.path()},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        std::optional<QString> seen;
        QTimer::singleShot(50, [&] {
            auto* dialog = qobject_cast<QFileDialog*>(QApplication::activeModalWidget());
            if (!dialog) return;
            // Both sides are compared in canonical form, as the temporary directory may be reached
            // through a symlink. It is read before the dialog is rejected.
            seen = QDir(dialog->directory()).canonicalPath();
            dialog->reject();
        });
        QtFolderChooser chooser;
        EXPECT_EQ(chooser.chooseDirectory("Where should the examples go?", "Create Here", c.start), std::nullopt);
        ASSERT_TRUE(seen.has_value());
        EXPECT_EQ(seen->toStdString(), QDir(c.opened).canonicalPath().toStdString());
    }
    QDir::setCurrent(oldWorking);
    qputenv("HOME", oldHome);
}

}  // namespace
}  // namespace kelvane
