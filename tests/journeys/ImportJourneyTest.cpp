// A journey through "Import Files…" with files that cannot be read: the summary counts them as
// failed and names them, their rows say they failed to read and why, and the chooser opens a
// folder instead of importing it.
#include "tests/journeys/Journey.h"
#include "tests/journeys/Steps.h"

#include <QAbstractButton>
#include <QAbstractItemView>
#include <QApplication>
#include <QDialogButtonBox>
#include <QFileDialog>
#include <QLabel>
#include <QLineEdit>
#include <QPointer>

#include <gtest/gtest.h>

#include <algorithm>
#include <filesystem>
#include <fstream>
#include <string>
#include <vector>

namespace kelvane::journeys {
namespace {

namespace fs = std::filesystem;

QString summaryText(Journey&) {
    for (auto* window : QApplication::topLevelWidgets()) {
        if (!window->isVisible()) continue;
        for (auto* label : window->findChildren<QLabel*>(QStringLiteral("kb-status-summary")))
            if (label->isVisible()) return label->text();
    }
    return {};
}

// The list row showing `name`, if the list shows one.
QModelIndex rowOf(Journey& journey, const QString& name) {
    auto* list = qobject_cast<QAbstractItemView*>(journey.visible(QStringLiteral("kb-flat-list")));
    if (!list || !list->model()) return {};
    auto* model = list->model();
    for (int row = 0; row < model->rowCount(); ++row) {
        const QModelIndex index = model->index(row, 0);
        if (index.data(Qt::DisplayRole).toString() == name) return index;
    }
    return {};
}

// The second line of the list row showing `name`, as it is painted.
QString rowStatus(Journey& journey, const QString& name) {
    const QModelIndex index = rowOf(journey, name);
    return index.isValid() ? index.data(Qt::AccessibleDescriptionRole).toString() : QString();
}

TEST(Journeys, ImportingUnreadablePDFsCountsAndNamesThemAsFailed) {
    Journey journey("import-failures");
    journey.skipFirstRun();
    journey.run([&] {
        const fs::path folder = journey.home() / "Mixed";
        fs::create_directories(folder);
        const fs::path picked = journey.home() / "picked";
        fs::create_directories(picked / "inner");
        for (const char* name : {"alpha.txt", "beta.txt", "gamma.txt"})
            std::ofstream(picked / name) << "The text of " << name << " about leases.\n";
        // Two files that claim to be PDFs but are not readable as one.
        std::ofstream(picked / "broken-one.pdf", std::ios::binary) << "%PDF-1.4\nnot a real document\n";
        std::ofstream(picked / "broken-two.pdf", std::ios::binary) << "%PDF-1.7\n\x01\x02 truncated";
        std::ofstream(picked / "inner" / "lease.txt") << "A lease inside a folder.\n";

        createStore(journey, QStringLiteral("Mixed"), folder);
        if (::testing::Test::HasFatalFailure()) return;

        // A folder typed into the chooser and Return: the chooser goes into it, nothing is imported.
        bool opened = false;
        journey.whenShown(QStringLiteral("file-chooser"), [&](QWidget* dialog) {
            auto* chooser = qobject_cast<QFileDialog*>(dialog);
            ASSERT_TRUE(chooser);
            chooser->setDirectory(QString::fromStdString(picked.string()));
            Journey::settle(300);
            auto* field = dialog->findChild<QLineEdit*>(QStringLiteral("fileNameEdit"));
            ASSERT_TRUE(field);
            field->selectAll();
            journey.type(field, QString::fromStdString((picked / "inner").string()));
            journey.key(field, Qt::Key_Return);
            Journey::settle(500);
            opened =
                dialog->isVisible() && fs::path(chooser->directory().absolutePath().toStdString()) == picked / "inner";
            journey.picture("folder-opened-in-chooser");
            // Cancel, as a user leaves a chooser that shows what they wanted to see.
            auto* buttons = dialog->findChild<QDialogButtonBox*>(QStringLiteral("buttonBox"));
            ASSERT_TRUE(buttons);
            for (auto* button : buttons->buttons())
                if (buttons->buttonRole(button) == QDialogButtonBox::RejectRole)
                    journey.click(static_cast<QWidget*>(button));
            Journey::waitFor([dialog = QPointer<QWidget>(dialog)] { return !dialog || !dialog->isVisible(); }, 3000);
        });
        journey.choose(QStringLiteral("kb-add-menu"), QStringLiteral("kb-import-files"));
        EXPECT_TRUE(Journey::waitFor([&] { return opened; }, 10000)) << "the chooser did not go into the folder";
        Journey::settle(1000);
        EXPECT_FALSE(rowOf(journey, QStringLiteral("lease.txt")).isValid()) << "the folder's file was imported";
        EXPECT_FALSE(fs::exists(folder / "lease.txt")) << "the folder's file was copied into the store's folder";

        // Three good files and two broken PDFs.
        journey.whenShown(QStringLiteral("file-chooser"), [&](QWidget* dialog) {
            auto* chooser = qobject_cast<QFileDialog*>(dialog);
            ASSERT_TRUE(chooser);
            chooser->setDirectory(QString::fromStdString(picked.string()));
            Journey::settle(300);
            journey.picture("file-chooser");
            answerFileDialog(journey, dialog,
                             QStringLiteral("\"alpha.txt\" \"beta.txt\" \"gamma.txt\" \"broken-one.pdf\" "
                                            "\"broken-two.pdf\""));
        });
        journey.choose(QStringLiteral("kb-add-menu"), QStringLiteral("kb-import-files"));
        EXPECT_TRUE(Journey::waitFor([&] { return summaryText(journey).contains(QStringLiteral("failed")); }, 60000))
            << "the summary says: " << summaryText(journey).toStdString();
        const QString summary = summaryText(journey);
        journey.picture("summary");
        EXPECT_TRUE(summary.contains(QStringLiteral("3 added"))) << summary.toStdString();
        EXPECT_TRUE(summary.contains(QStringLiteral("2 failed"))) << summary.toStdString();
        EXPECT_TRUE(summary.contains(QStringLiteral("broken-one.pdf"))) << summary.toStdString();
        EXPECT_TRUE(summary.contains(QStringLiteral("broken-two.pdf"))) << summary.toStdString();
        const QStringList broken = {QStringLiteral("broken-one.pdf"), QStringLiteral("broken-two.pdf")};
        for (const QString& name : broken) {
            const QString status = rowStatus(journey, name);
            EXPECT_TRUE(status.startsWith(QStringLiteral("failed to read – ")) && status.size() > 20)
                << name.toStdString() << " shows: " << status.toStdString();
        }
        // The store folder's pass after the import (two seconds after its copies) does not read
        // them again: their rows keep saying why they failed.
        QString flicker;
        Journey::waitFor(
            [&] {
                for (const QString& name : broken)
                    if (!rowStatus(journey, name).startsWith(QStringLiteral("failed to read")))
                        flicker = name + QStringLiteral(" showed: ") + rowStatus(journey, name);
                return !flicker.isEmpty();
            },
            4000);
        EXPECT_TRUE(flicker.isEmpty()) << flicker.toStdString();
        EXPECT_TRUE(rowOf(journey, QStringLiteral("alpha.txt")).isValid());
        EXPECT_FALSE(rowStatus(journey, QStringLiteral("alpha.txt")).startsWith(QStringLiteral("failed")));
    });
}

// The red status lines the store's window shows.
QString errorText() {
    QStringList lines;
    for (auto* window : QApplication::topLevelWidgets()) {
        if (!window->isVisible()) continue;
        for (auto* label : window->findChildren<QLabel*>(QStringLiteral("kb-status-error")))
            if (label->isVisible()) lines << label->text();
    }
    return lines.join(u'|');
}

// "Import Files…" into a store bound to a folder, with a file too large for a document beside
// one it takes: the large one is refused before any of it is copied into the user's folder,
// and the folder's pass after the import finds nothing to take in or fail again, so the
// summary stays as the import said it.
TEST(Journeys, AFileTooLargeForAStoreInAFolderIsRefusedBeforeItIsCopiedThere) {
    Journey journey("import-too-large");
    journey.skipFirstRun();
    journey.run([&] {
        const fs::path folder = journey.home() / "Bikes";
        fs::create_directories(folder);
        const fs::path picked = journey.home() / "picked";
        fs::create_directories(picked);
        std::ofstream(picked / "bike.txt") << "The frame number of the bike is 4711.\n";
        // Larger than a document may be, without taking the disk's room: a file with a hole.
        std::ofstream(picked / "manual.pdf", std::ios::binary) << "%PDF-1.4\n";
        fs::resize_file(picked / "manual.pdf", 265'000'000);

        createStore(journey, QStringLiteral("Bikes"), folder);
        if (::testing::Test::HasFatalFailure()) return;
        journey.whenShown(QStringLiteral("file-chooser"), [&](QWidget* dialog) {
            auto* chooser = qobject_cast<QFileDialog*>(dialog);
            ASSERT_TRUE(chooser);
            chooser->setDirectory(QString::fromStdString(picked.string()));
            Journey::settle(300);
            answerFileDialog(journey, dialog, QStringLiteral("\"bike.txt\" \"manual.pdf\""));
        });
        journey.choose(QStringLiteral("kb-add-menu"), QStringLiteral("kb-import-files"));
        const QString expected =
            QStringLiteral("Import finished: 1 added, 0 replaced, 0 unchanged and skipped, 1 failed: \"manual.pdf\".");
        // (Without an embedding model the line goes on to say so.)
        EXPECT_TRUE(Journey::waitFor([&] { return summaryText(journey).startsWith(expected); }, 60000))
            << "the summary says: " << summaryText(journey).toStdString();
        EXPECT_TRUE(Journey::waitFor(
            [&] { return errorText().contains(QStringLiteral("is too large to read: 265 MB")); }, 5000))
            << "the error line says: " << errorText().toStdString();
        EXPECT_TRUE(fs::exists(folder / "bike.txt"));
        EXPECT_FALSE(fs::exists(folder / "manual.pdf")) << "the refused file was copied into the store's folder";
        journey.picture("refused");

        // The folder's pass comes two seconds after the import's copies; it changes neither line.
        QString changed;
        Journey::waitFor(
            [&] {
                if (!summaryText(journey).startsWith(expected))
                    changed = QStringLiteral("the summary now says: ") + summaryText(journey);
                else if (!errorText().contains(QStringLiteral("manual.pdf")))
                    changed = QStringLiteral("the error line now says: ") + errorText();
                return !changed.isEmpty();
            },
            6000);
        EXPECT_TRUE(changed.isEmpty()) << changed.toStdString();
        EXPECT_FALSE(fs::exists(folder / "manual.pdf"));
        EXPECT_TRUE(rowOf(journey, QStringLiteral("bike.txt")).isValid());
        EXPECT_FALSE(rowOf(journey, QStringLiteral("manual.pdf")).isValid()) << "the refused file has a row";
        journey.picture("after-the-folder-pass");
    });
}

// Pause and Stop beside the work in progress, while the model is still thinking: Pause says so
// in the header and Continue takes it back; Stop ends the work and the request the model holds,
// the header lets go of it at once, and the imported documents stay listed.
TEST(Journeys, PauseAndStopInTheHeaderHoldAndEndTheWorkWhileTheModelThinks) {
    Journey journey("pause-and-stop");
    journey.onXServer();
    journey.skipFirstRun();
    journey.model().holdChats(true);
    struct LetGo {
        Journey& journey;
        ~LetGo() { journey.model().holdChats(false); }
    } letGo{journey};
    journey.run([&] {
        std::vector<std::pair<std::string, std::string>> files;
        for (int i = 1; i <= 4; ++i)
            files.emplace_back("notice " + std::to_string(i) + ".txt",
                               "A notice about the lease of the flat in Elm Street, number " + std::to_string(i) +
                                   ", with the rent due on the first working day of every month.");
        storeWithFiles(journey, journey.home() / "Notices", files);
        if (::testing::Test::HasFatalFailure()) return;
        ASSERT_TRUE(Journey::waitFor([&] { return !journey.model().chats().empty(); }, 60000))
            << "the model was never asked";
        ASSERT_TRUE(journey.find(QStringLiteral("kb-pause-indexing"), 10000)) << "no Pause beside the work";
        journey.click(journey.find(QStringLiteral("kb-pause-indexing")));
        EXPECT_TRUE(journey.findText(QStringLiteral("Paused"), 5000)) << "the header does not say it is paused";
        journey.picture("paused");
        journey.click(journey.find(QStringLiteral("kb-pause-indexing")));
        EXPECT_TRUE(Journey::waitFor(
            [&] {
                auto* group = journey.visible(QStringLiteral("kb-header-progress-group"));
                if (!group) return true;
                for (auto* label : group->findChildren<QLabel*>())
                    if (label->isVisible() && label->text() == QStringLiteral("Paused")) return false;
                return true;
            },
            5000))
            << "Continue left the header saying it is paused";
        const auto analyses = [&] {
            const auto chats = journey.model().chats();
            return std::count_if(chats.begin(), chats.end(), [](const std::string& messages) {
                return messages.find("precise document analyst") != std::string::npos;
            });
        };
        journey.click(journey.find(QStringLiteral("kb-cancel-indexing")));
        // Stop ends the request the model still holds: the header lets go while the model thinks.
        // (Counting before the program has taken the click would race the click under load.)
        EXPECT_TRUE(
            Journey::waitFor([&] { return !journey.visible(QStringLiteral("kb-header-progress-group")); }, 60000))
            << "the header still shows the work after Stop";
        const auto askedBeforeStop = analyses();
        journey.model().holdChats(false);
        // The stopped work asks the model nothing more. A batch queued behind it still starts (the
        // store folder's pass two seconds after the import's copies queues one when it comes
        // before Stop, as on a loaded machine), and it shows itself in the header.
        bool shownAgain = false;
        Journey::waitFor(
            [&] {
                shownAgain = shownAgain || journey.visible(QStringLiteral("kb-header-progress-group"));
                return false;
            },
            3000);
        EXPECT_TRUE(analyses() == askedBeforeStop || shownAgain)
            << "documents were analysed after Stop, with nothing in the header";
        journey.picture("stopped");
        for (const auto& [name, text] : files)
            EXPECT_TRUE(journey.findText(QString::fromStdString(name), 10000)) << name << " is not listed after Stop";
    });
}

}  // namespace
}  // namespace kelvane::journeys
