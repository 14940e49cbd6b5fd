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

// The Script needs no handover: while this local lives, the static calls below take their answers
// from it and no dialog opens.
TEST(FileChooserTest, AScriptAnswersInOrderAndKeepsTheRequests) {
    FileChooser::Script script;
    // Each entry answers one call, whatever kind of chooser asks: the two paths go to open, the
    // cancel to folder and the single path to save.
    script.answer({"/tmp/a.pdf", "/tmp/b"}).cancel().answer({"/tmp/out/Rows.csv"});

    FileChooser::OpenRequest open{"Import Files", true, true, {"PDF (*.pdf)"}, {}, {}};
    EXPECT_EQ(FileChooser::open(nullptr, open), (std::vector<fs::path>{"/tmp/a.pdf", "/tmp/b"}));
    EXPECT_EQ(FileChooser::folder(nullptr, {"Choose", "Watch This Folder", "/tmp"}), std::nullopt);
    EXPECT_EQ(FileChooser::save(nullptr, {"Export", "CSV (*.csv)", "Rows.csv", {}}), fs::path("/tmp/out/Rows.csv"));
    // Nothing scripted any more: every choice is a cancel.
    EXPECT_TRUE(FileChooser::open(nullptr, {}).empty());
    // A cancel looks different per call: open gives an empty list, while save and folder give
    // nullopt.
    EXPECT_EQ(FileChooser::save(nullptr, {}), std::nullopt);

    // Three scripted calls plus two past the end of the script make five, so a call that finds no
    // answer is still recorded. The assert guards the indexing below.
    ASSERT_EQ(script.requests().size(), 5u);
    const auto& first = std::get<FileChooser::OpenRequest>(script.requests()[0]);
    EXPECT_TRUE(first.foldersToo);
    EXPECT_EQ(first.nameFilters, QStringList{"PDF (*.pdf)"});
    EXPECT_EQ(std::get<FileChooser::FolderRequest>(script.requests()[1]).acceptLabel, "Watch This Folder");
    EXPECT_EQ(std::get<FileChooser::SaveRequest>(script.requests()[2]).proposedName, "Rows.csv");
}

TEST(FileChooserTest, TheRealDialogTakesAFileAndAFolderTogether) {
    // The process id keeps this folder apart from that of another test process running at the same
    // time.
    const fs::path folder = fs::temp_directory_path() / ("file-chooser-" + std::to_string(::getpid()));
    fs::create_directories(folder / "sub");
    std::ofstream(folder / "a.txt") << "x";

    struct Case {
        bool foldersToo;
        QString typed;
        std::vector<fs::path> expected;
    };
    // The typed text goes into the dialog's name field, where several names are each put in
    // quotes. Names are relative to the start folder, so "sub" has to come back as folder / "sub".
    const std::vector<Case> cases = {
        {true, "\"a.txt\" \"sub\"", {folder / "a.txt", folder / "sub"}},
        {true, "sub", {folder / "sub"}},
        {false, "a.txt", {folder / "a.txt"}},
    };
    for (const auto& c : cases) {
        // FileChooser::open blocks in the dialog's own event loop, so the steps that fill it in
        // are queued beforehand. The zero timer fires once that loop runs, when the dialog is the
        // active modal widget.
        QTimer::singleShot(0, [&] {
            auto* dialog = qobject_cast<QFileDialog*>(QApplication::activeModalWidget());
            ASSERT_TRUE(dialog);
            EXPECT_EQ(dialog->objectName(), "file-chooser");
            // The name field is found by the object name Qt gives it in its own dialog; a native
            // dialog has no such child.
            auto* name = dialog->findChild<QLineEdit*>("fileNameEdit");
            ASSERT_TRUE(name);
            name->setText(c.typed);
            // QFileDialog::accept is protected, so it is invoked by name through the meta-object.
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

// Each kind of chooser opens in its start folder where that is a folder, else at home: never in
// the folder the program was started in.
TEST(FileChooserTest, EveryChooserOpensInItsStartFolderElseAtHome) {
    const fs::path home = fs::temp_directory_path() / ("file-chooser-home-" + std::to_string(::getpid()));
    fs::create_directories(home / "elsewhere");
    // The working folder differs from each expected folder, so a chooser that fell back to it
    // would fail in all cases.
    fs::create_directories(home / "started-in");
    std::ofstream(home / "notes.txt") << "x";
    // HOME and the working folder belong to the whole process, so both old values are kept and put
    // back at the end.
    const QByteArray oldHome = qgetenv("HOME");
    qputenv("HOME", QByteArray::fromStdString(home.string()));
    const fs::path oldWorking = fs::current_path();
    fs::current_path(home / "started-in");
    QApplication::setAttribute(Qt::AA_DontUseNativeDialogs, true);

    // The temporary folder may be reached through a symbolic link, so both sides are resolved
    // before they are compared.
    const auto canonical = [](const fs::path& p) { return fs::weakly_canonical(p); };
    struct Case {
        const char* name;
        QString start;
        fs::path opened;
    };
    const std::vector<Case> cases = {
        {"no start folder", QString(), home},
        {"an existing folder", QString::fromStdString((home / "elsewhere").string()), home / "elsewhere"},
        {"a folder that is not there", QString::fromStdString((home / "Documents").string()), home},
        {"a file, not a folder", QString::fromStdString((home / "notes.txt").string()), home},
    };
    for (const auto& c : cases) {
        // Kind 0 opens, 1 saves and 2 picks a folder; four cases times three kinds make twelve
        // dialogs.
        for (int kind = 0; kind < 3; ++kind) {
            SCOPED_TRACE(std::string(c.name) + ", chooser " + std::to_string(kind));
            // Stays empty unless the timer really met a dialog, which tells "never opened" apart
            // from "opened in the wrong folder".
            std::optional<fs::path> seen;
            QTimer::singleShot(0, [&] {
                auto* dialog = qobject_cast<QFileDialog*>(QApplication::activeModalWidget());
                ASSERT_TRUE(dialog);
                seen = fs::path(dialog->directory().absolutePath().toStdString());
                dialog->reject();
            });
            if (kind == 0) {
                FileChooser::OpenRequest request;
                request.startFolder = c.start;
                EXPECT_TRUE(FileChooser::open(nullptr, request).empty());
            } else if (kind == 1) {
                FileChooser::SaveRequest request;
                request.startFolder = c.start;
                EXPECT_EQ(FileChooser::save(nullptr, request), std::nullopt);
            } else {
                EXPECT_EQ(FileChooser::folder(nullptr, {"Choose", "Watch This Folder", c.start}), std::nullopt);
            }
            ASSERT_TRUE(seen.has_value());
            EXPECT_EQ(canonical(*seen), canonical(c.opened));
        }
    }
    // The working folder lies inside home, so the process leaves it before home is removed.
    fs::current_path(oldWorking);
    qputenv("HOME", oldHome);
    fs::remove_all(home);
}

}  // namespace
