// A document written with the model: started from a store's "+ New" menu, written through the
// assistant's field, exported as a PDF, and opened again from the sidebar inside the main
// window at its default size.
#include "tests/journeys/Journey.h"
#include "tests/journeys/Steps.h"

#include "Kelvane/window/ui/MainWindow.h"

#include <QAbstractButton>
#include <QApplication>
#include <QFileDialog>
#include <QLabel>
#include <QLineEdit>
#include <QPlainTextEdit>
#include <QSplitter>
#include <QTextEdit>

#include <gtest/gtest.h>

#include <filesystem>
#include <fstream>
#include <string>

namespace kelvane::journeys {
namespace {

namespace fs = std::filesystem;

// The text of the draft's page in any window.
QString pageText(Journey& journey) {
    auto* text = qobject_cast<QTextEdit*>(journey.visible(QStringLiteral("draft-text")));
    return text ? text->toPlainText() : QString();
}

// The sidebar's row of the draft whose title starts with `title` (its title and date lie over
// the row).
QWidget* draftRow(Journey& journey, const QString& title) {
    auto* main = journey.mainWindow();
    if (!main) return nullptr;
    for (auto* box : main->findChildren<QWidget*>()) {
        const QString name = box->objectName();
        if (!box->isVisible() || !name.startsWith(QStringLiteral("sidebar-draft-")) ||
            !name.endsWith(QStringLiteral("-label")))
            continue;
        for (auto* label : box->findChildren<QLabel*>())
            if (label->text().startsWith(title)) return box;
    }
    return nullptr;
}

// The visible panes of the draft's work area, left to right.
QStringList panes(QSplitter* work) {
    QStringList shown;
    for (int i = 0; i < work->count(); ++i)
        if (work->widget(i)->isVisible()) shown << work->widget(i)->objectName();
    return shown;
}

TEST(Journeys, ADraftIsWrittenWithTheModelExportedAsPdfAndOpenedAgainInTheWindow) {
    Journey journey("draft");
    journey.skipFirstRun();
    journey.run([&] {
        storeWithFiles(journey, journey.home() / "Office",
                       {{"hourly rates.txt", "Martin Obi charges an hourly rate of 95 euros for consulting."}});
        if (::testing::Test::HasFatalFailure()) return;

        // "+ New" → "+ New Document" (a blank one where the store has templates).
        journey.choose(QStringLiteral("kb-add-menu"), QStringLiteral("kb-new-document"));
        journey.chooseInOpenMenu(QStringLiteral("kb-new-document-blank"), 1000);
        auto* editor = journey.find(QStringLiteral("document-draft"), 15000);
        ASSERT_TRUE(editor) << "\"+ New Document\" opened no draft";
        journey.picture("new-draft");

        auto* input = journey.find<QPlainTextEdit>(QStringLiteral("draft-input"));
        ASSERT_TRUE(input) << "the draft has no assistant field";
        journey.click(input);
        journey.type(input, QStringLiteral("Write a note on Martin Obi's hourly rate for consulting"));
        journey.click(QStringLiteral("draft-change"));
        // The model's text comes as a proposal in the conversation; applied, it is the page's.
        auto* apply = journey.find(QStringLiteral("draft-apply"), 30000);
        ASSERT_TRUE(apply) << "the model's text came as no proposal";
        journey.picture("proposal");
        journey.click(apply);
        EXPECT_TRUE(Journey::waitFor([&] { return pageText(journey).contains(QStringLiteral("95 euros")); }, 30000))
            << "the page shows: " << pageText(journey).toStdString();
        journey.picture("written");
        // Still titled as made, the draft takes its name from its first line, in the editor too.
        auto* title = journey.find<QLineEdit>(QStringLiteral("draft-title"));
        ASSERT_TRUE(title);
        EXPECT_TRUE(
            Journey::waitFor([&] { return title->text().startsWith(QStringLiteral("Martin Obi charges")); }, 5000))
            << title->text().toStdString();

        // Export → PDF, saved where the user names it; the editor says where it went.
        const fs::path pdf = journey.home() / "Note on the hourly rate.pdf";
        journey.whenShown(QStringLiteral("file-chooser"), [&journey, pdf](QWidget* dialog) {
            auto* chooser = qobject_cast<QFileDialog*>(dialog);
            ASSERT_TRUE(chooser);
            chooser->setDirectory(QString::fromStdString(pdf.parent_path().string()));
            Journey::settle(200);
            answerFileDialog(journey, dialog, QString::fromStdString(pdf.filename().string()));
        });
        journey.choose(QStringLiteral("draft-export"), QStringLiteral("draft-export-pdf"));
        // An applied proposal is asked about once before the text leaves the program.
        if (auto* anyway = journey.find(QStringLiteral("draft-export-anyway"), 5000)) {
            journey.picture("export-question");
            journey.click(anyway);
        }
        EXPECT_TRUE(Journey::waitFor([&] { return fs::exists(pdf) && fs::file_size(pdf) > 0; }, 15000))
            << "no PDF at " << pdf;
        if (fs::exists(pdf)) {
            std::ifstream in(pdf, std::ios::binary);
            std::string head(4, '\0');
            in.read(head.data(), 4);
            EXPECT_EQ(head, "%PDF");
        }
        auto* notice = journey.find<QLabel>(QStringLiteral("draft-notice"), 5000);
        ASSERT_TRUE(notice) << "the export said nothing";
        EXPECT_TRUE(notice->text().contains(QStringLiteral("Note on the hourly rate.pdf")))
            << notice->text().toStdString();
        journey.picture("exported");

        // The draft's own window closed by Ctrl+W, the sidebar opens it inside the main window.
        journey.key(editor->window(), Qt::Key_W, Qt::ControlModifier);
        EXPECT_TRUE(Journey::waitFor([&] { return !journey.visible(QStringLiteral("document-draft")); }, 5000));
        auto* main = journey.mainWindow();
        ASSERT_TRUE(main);
        QWidget* row = nullptr;
        ASSERT_TRUE(
            Journey::waitFor([&] { return (row = draftRow(journey, QStringLiteral("Martin Obi charges"))); }, 10000))
            << "the sidebar shows no row for the draft";
        journey.clickAt(row->parentWidget(), row->geometry().center());
        auto* embedded = journey.find(QStringLiteral("document-draft"), 10000);
        ASSERT_TRUE(embedded) << "the sidebar's draft opened nothing";
        EXPECT_EQ(embedded->window(), static_cast<QWidget*>(main)) << "the draft opened in a window of its own";
        EXPECT_TRUE(Journey::waitFor([&] { return pageText(journey).contains(QStringLiteral("95 euros")); }, 10000))
            << "the text written before is gone: " << pageText(journey).toStdString();
        // The conversation moves in from the edge.
        Journey::settle(400);
        journey.picture("in-the-window");

        // At the window's default size the settings and the conversation take turns beside the
        // page, and the editor stays inside the window.
        auto* work = journey.find<QSplitter>(QStringLiteral("draft-work-area"));
        ASSERT_TRUE(work);
        const auto right = [&] { return embedded->mapTo(main, QPoint(embedded->width(), 0)).x(); };
        EXPECT_LE(right(), main->width()) << "the editor reaches past the window";
        EXPECT_EQ(panes(work), (QStringList{"draft-document-page", "draft-history-page"}))
            << panes(work).join(u' ').toStdString();
        journey.click(QStringLiteral("draft-toggle-settings"));
        EXPECT_TRUE(Journey::waitFor(
            [&] {
                return panes(work) == QStringList{"draft-settings-column", "draft-document-page"};
            },
            2000))
            << panes(work).join(u' ').toStdString();
        EXPECT_LE(right(), main->width()) << "the editor reaches past the window";
        journey.picture("settings-instead");
    });
}

}  // namespace
}  // namespace kelvane::journeys
