// The file-dialog seam: a script answers in order and keeps what was asked; the real
// dialog accepts files and folders in one choice when asked to.
#include "Kelvane/ui/FileChooser.h"

#include <QApplication>
#include <QFileDialog>
#include <QLineEdit>
#include <QTimer>

#include <gtest/gtest.h>

#include <fstream>

using namespace kelvane;
namespace fs = std::filesystem;

namespace {

TEST(FileChooserTest, AScriptAnswersInOrderAndKeepsTheRequests) {
    FileChooser::Script script;
    script.answer({"/tmp/a.pdf", "/tmp/b"}).cancel().answer({"/tmp/out/Rows.csv"});

    FileChooser::OpenRequest open{"Import Files", true, true, {"PDF (*.pdf)"}, {}, {}};
    EXPECT_EQ(FileChooser::open(nullptr, open), (std::vector<fs::path>{"/tmp/a.pdf", "/tmp/b"}));
    EXPECT_EQ(FileChooser::folder(nullptr, {"Choose", "Watch This Folder", "/tmp"}), std::nullopt);
    EXPECT_EQ(FileChooser::save(nullptr, {"Export", "CSV (*.csv)", "Rows.csv", {}}), fs::path("/tmp/out/Rows.csv"));
    // Nothing scripted any more: every choice is a cancel.
    EXPECT_TRUE(FileChooser::open(nullptr, {}).empty());
    EXPECT_EQ(FileChooser::save(nullptr, {}), std::nullopt);

    ASSERT_EQ(script.requests().size(), 5u);
    const auto& first = std::get<FileChooser::OpenRequest>(script.requests()[0]);
    EXPECT_TRUE(first.foldersToo);
    EXPECT_EQ(first.nameFilters, QStringList{"PDF (*.pdf)"});
    EXPECT_EQ(std::get<FileChooser::FolderRequest>(script.requests()[1]).acceptLabel, "Watch This Folder");
    EXPECT_EQ(std::get<FileChooser::SaveRequest>(script.requests()[2]).proposedName, "Rows.csv");
}

TEST(FileChooserTest, TheRealDialogTakesAFileAndAFolderTogether) {
    const fs::path folder = fs::temp_directory_path() / ("file-chooser-" + std::to_string(::getpid()));
    fs::create_directories(folder / "sub");
    std::ofstream(folder / "a.txt") << "x";

    struct Case {
        bool foldersToo;
        QString typed;
        std::vector<fs::path> expected;
    };
    const std::vector<Case> cases = {
        {true, "\"a.txt\" \"sub\"", {folder / "a.txt", folder / "sub"}},
        {true, "sub", {folder / "sub"}},
        {false, "a.txt", {folder / "a.txt"}},
    };
    for (const auto& c : cases) {
        QTimer::singleShot(0, [&] {
            auto* dialog = qobject_cast<QFileDialog*>(QApplication::activeModalWidget());
            ASSERT_TRUE(dialog);
            EXPECT_EQ(dialog->objectName(), "file-chooser");
            auto* name = dialog->findChild<QLineEdit*>("fileNameEdit");
            ASSERT_TRUE(name);
            name->setText(c.typed);
            QMetaObject::invokeMethod(dialog, "accept");
        });
        FileChooser::OpenRequest request;
        request.foldersToo = c.foldersToo;
        request.startFolder = QString::fromStdString(folder.string());
        // Qt's own dialog, so the test can reach its fields.
        QApplication::setAttribute(Qt::AA_DontUseNativeDialogs, true);
        EXPECT_EQ(FileChooser::open(nullptr, request), c.expected) << c.typed.toStdString();
    }
    fs::remove_all(folder);
}

}  // namespace
