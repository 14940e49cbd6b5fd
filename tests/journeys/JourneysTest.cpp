// The program as a user meets it: each journey starts it the way `kelvane` starts, on a fresh
// data folder, with a stand-in model server on 127.0.0.1, and acts only through clicks and keys
// on what is on screen. The pictures of every step are in build/journeys/<journey>/.
#include "tests/journeys/Journey.h"
#include "tests/journeys/Steps.h"

#include "Kelvane/window/ui/MainWindow.h"

#include <QAbstractButton>
#include <QApplication>
#include <QComboBox>
#include <QDialog>
#include <QDialogButtonBox>
#include <QFileDialog>
#include <QLabel>
#include <QLineEdit>
#include <QListView>
#include <QPointer>
#include <QPushButton>
#include <QTextEdit>
#include <QPainter>
#include <QScrollBar>
#include <QAbstractScrollArea>
#include <QPdfWriter>
#include <QPlainTextEdit>

#include <gtest/gtest.h>

#include <filesystem>
#include <fstream>
#include <utility>
#include <vector>

namespace kelvane::journeys {
namespace {

namespace fs = std::filesystem;

// A PDF with one paragraph a page, as a word processor writes it.
void writePdf(const fs::path& file, const std::vector<QString>& pages) {
    QPdfWriter writer(QString::fromStdString(file.string()));
    writer.setPageSize(QPageSize(QPageSize::A4));
    writer.setResolution(300);
    QPainter painter(&writer);
    QFont font = painter.font();
    font.setPointSize(12);
    painter.setFont(font);
    for (std::size_t page = 0; page < pages.size(); ++page) {
        if (page > 0) writer.newPage();
        painter.drawText(QRect(200, 200, 2000, 3000), Qt::TextWordWrap, pages[page]);
    }
}

// The visible trace buttons: an answer shows its own once it is done.
int traceButtons() {
    int count = 0;
    for (auto* window : QApplication::topLevelWidgets())
        for (auto* trace : window->findChildren<QWidget*>(QStringLiteral("chat-trace")))
            count += trace->isVisible() ? 1 : 0;
    return count;
}

// Asks `question` in the open chat and waits for a finished answer that says `expected`.
void ask(Journey& journey, QWidget* input, const QString& question, const QString& expected) {
    const int before = traceButtons();
    journey.type(input, question);
    journey.key(input, Qt::Key_Return);
    EXPECT_TRUE(
        Journey::waitFor([&] { return chatTexts(journey).contains(expected) && traceButtons() > before; }, 30000))
        << chatTexts(journey).toStdString();
    Journey::settle(200);
}

// The last visible source chip whose label starts with `name` (in any case), waiting a while
// for it: the finished answer's row may still be laid out again.
QWidget* lastSource(Journey&, const QString& name) {
    QWidget* found = nullptr;
    Journey::waitFor(
        [&] {
            found = nullptr;
            for (auto* window : QApplication::topLevelWidgets()) {
                if (!window->isVisible()) continue;
                for (auto* chip : window->findChildren<QWidget*>(QStringLiteral("chat-source"))) {
                    auto* label = chip->findChild<QLabel*>(QStringLiteral("chat-source-label"));
                    if (chip->isVisible() && label && label->text().startsWith(name, Qt::CaseInsensitive)) found = chip;
                }
            }
            return found != nullptr;
        },
        5000);
    return found;
}

// ---- 1. First run ----
TEST(Journeys, TheFirstRunAsksAboutCrashReportsThenSetsUpAServerTheAPIAndSamples) {
    Journey journey("first-run");
    // The crash-report question comes first, while the program starts, on top of its window.
    bool asked = false;
    journey.whenShown(QStringLiteral("crash-report-question"), [&](QWidget* question) {
        asked = true;
        EXPECT_EQ(question->parentWidget() ? question->parentWidget()->window() : nullptr, journey.mainWindow())
            << "the crash-report question has no window under it";
        journey.picture("crash-report-question");
        journey.click(QStringLiteral("crash-report-dont-send"));
    });
    journey.run([&] {
        EXPECT_TRUE(Journey::waitFor([&] { return asked; }, 15000)) << "no crash-report question";
        auto* sheet = journey.find(QStringLiteral("onboarding-sheet"), 15000);
        ASSERT_TRUE(sheet);
        EXPECT_EQ(sheet->parentWidget(), journey.mainWindow()) << "the assistant is not the main window's sheet";
        EXPECT_EQ(QApplication::activeModalWidget(), sheet);
        journey.picture("assistant");
        journey.click(QStringLiteral("onboarding-get-started"));
        journey.click(QStringLiteral("onboarding-more-options"));
        journey.click(QStringLiteral("onboarding-choice-server"));
        journey.click(QStringLiteral("onboarding-server-lmstudio"));
        auto* address = journey.find<QLineEdit>(QStringLiteral("onboarding-server-url"));
        ASSERT_TRUE(address);
        address->selectAll();
        journey.type(address, QString::fromStdString(journey.model().origin()));
        journey.picture("server");
        // The model name comes from the server's list.
        EXPECT_TRUE(journey.visible(QStringLiteral("onboarding-server-model")) != nullptr) << "no model-name field";
        auto* modelName = journey.find<QComboBox>(QStringLiteral("onboarding-server-model"));
        ASSERT_TRUE(modelName);
        EXPECT_TRUE(Journey::waitFor(
            [&] { return modelName->currentText() == QString::fromLatin1(StandInModelServer::modelName); }, 5000))
            << modelName->currentText().toStdString();
        journey.click(QStringLiteral("onboarding-continue"));

        auto* api = journey.find<QAbstractButton>(QStringLiteral("onboarding-api-enabled"));
        ASSERT_TRUE(api);
        journey.click(api);
        EXPECT_TRUE(api->isChecked());
        auto* samples = journey.find<QAbstractButton>(QStringLiteral("onboarding-samples"));
        ASSERT_TRUE(samples);
        if (!samples->isChecked()) journey.click(samples);
        EXPECT_TRUE(samples->isChecked());
        journey.picture("api-and-samples");
        // The samples ask where their folder goes.
        const fs::path examples = journey.home() / "Documents";
        fs::create_directories(examples);
        journey.whenShown(QStringLiteral("folder-chooser"), [&journey, examples](QWidget* dialog) {
            journey.picture("examples-folder");
            answerFileDialog(journey, dialog, QString::fromStdString(examples.string()));
        });
        journey.click(QStringLiteral("onboarding-start-using"));
        EXPECT_TRUE(Journey::waitFor([&] { return !journey.visible(QStringLiteral("onboarding-sheet")); }, 5000));

        // The main window in Document Processing, the server's address in use.
        EXPECT_TRUE(journey.find(QStringLiteral("processing")));
        auto* chip = journey.find<QAbstractButton>(QStringLiteral("statusbar-model"));
        ASSERT_TRUE(chip);
        EXPECT_TRUE(chip->accessibleName().contains(QStringLiteral("LM Studio")))
            << chip->accessibleName().toStdString();
        EXPECT_TRUE(chip->accessibleName().contains(QString::fromLatin1(StandInModelServer::modelName)))
            << chip->accessibleName().toStdString();
        journey.picture("document-processing");
        // The samples arrive as stores.
        journey.click(QStringLiteral("mode-knowledge"));
        pastTheIntroduction(journey);
        EXPECT_TRUE(Journey::waitFor([&] { return !journey.visible(QStringLiteral("no-projects-new")); }, 20000))
            << "no sample stores";
        journey.picture("sample-stores");
    });
}

// ---- 2. Modes ----
TEST(Journeys, TheModeSwitchChangesTheViewEveryTime) {
    Journey journey("modes");
    journey.skipFirstRun();
    journey.run([&] {
        ASSERT_TRUE(journey.find(QStringLiteral("processing")));
        journey.picture("document-processing");
        for (int round = 1; round <= 5; ++round) {
            SCOPED_TRACE(round);
            journey.click(QStringLiteral("mode-knowledge"));
            EXPECT_TRUE(Journey::waitFor([&] { return shows(journey, QStringLiteral("chat-area")); }, 5000));
            pastTheIntroduction(journey);
            EXPECT_FALSE(shows(journey, QStringLiteral("processing")));
            journey.picture("knowledge-" + std::to_string(round));
            journey.click(QStringLiteral("mode-processing"));
            EXPECT_TRUE(Journey::waitFor([&] { return shows(journey, QStringLiteral("processing")); }, 5000))
                << "the title stays " << title(journey).toStdString();
            EXPECT_FALSE(shows(journey, QStringLiteral("chat-area")));
            journey.picture("processing-" + std::to_string(round));
        }
    });
}

// ---- 3. A store bound to a folder ----
TEST(Journeys, AStoreBoundToAFolderImportsChosenFilesAndFollowsItsFolder) {
    Journey journey("store-folder");
    journey.skipFirstRun();
    const fs::path folder = journey.home() / "Household";
    const std::vector<std::pair<std::string, std::string>> files{
        {"electricity bill.txt", "The electricity bill for March is 84 euros."},
        {"insurance letter.txt", "The insurance letter confirms the household policy until 2027."},
        {"garden plan.txt", "The garden plan puts tomatoes beside the south wall."}};
    journey.run([&] {
        storeWithFiles(journey, folder, files);
        if (::testing::Test::HasFatalFailure()) return;
        // Copied into the store's folder.
        for (const auto& [name, text] : files) EXPECT_TRUE(fs::exists(folder / name)) << name;
        journey.picture("imported");

        // A file copied into the folder by another program shows up too.
        std::ofstream(folder / "tax notice.txt") << "The tax notice asks for the return by July.\n";
        EXPECT_TRUE(journey.findText(QStringLiteral("tax notice.txt"), 30000));
        journey.picture("copied-in");

        // The info panel's toggle hides and shows it at once, in the open window.
        ASSERT_TRUE(journey.find(QStringLiteral("kb-info-panel-box")));
        journey.click(QStringLiteral("kb-info-panel-toggle"));
        EXPECT_TRUE(Journey::waitFor([&] { return !journey.visible(QStringLiteral("kb-info-panel-box")); }, 2000))
            << "the toggle left the info panel shown";
        journey.picture("info-panel-hidden");
        journey.click(QStringLiteral("kb-info-panel-toggle"));
        EXPECT_TRUE(journey.find(QStringLiteral("kb-info-panel-box"), 2000))
            << "the toggle did not show the info panel again";
        journey.picture("info-panel-shown");
    });
}

// ---- 4. Chat ----
TEST(Journeys, NewChatOpensAndAnswersWithANumberedSourceAndItsTrace) {
    Journey journey("chat");
    journey.skipFirstRun();
    journey.run([&] {
        const fs::path picked = journey.home() / "picked";
        fs::create_directories(picked);
        std::ofstream(picked / "hourly rates.txt") << "Martin Obi charges an hourly rate of 95 euros for consulting.\n";
        std::ofstream(picked / "holiday rules.txt") << "The office is closed between Christmas and New Year.\n";
        // The fact is on the second page, past its first section.
        writePdf(picked / "annual report.pdf",
                 {QStringLiteral("The annual report opens with a letter from the board."),
                  QStringLiteral("Our staff moved the stock to the north hall for a while. ").repeated(40) +
                      QStringLiteral("The warehouse roof was repaired in October for 12,400 euros. ") +
                      QStringLiteral("Deliveries went on as before from the side gate. ").repeated(10)});
        std::ofstream(picked / "boiler.eml", std::ios::binary)
            << "From: Anna Berg <anna@example.org>\r\nTo: office@example.org\r\n"
               "Subject: Boiler service appointment\r\nDate: Mon, 02 Mar 2026 09:15:00 +0100\r\n"
               "Message-ID: <boiler-1@example.org>\r\nMIME-Version: 1.0\r\n"
               "Content-Type: text/plain; charset=utf-8\r\n\r\n"
               "The boiler service technician comes on Thursday at nine in the morning.\r\n";
        storeWithPickedFiles(journey, journey.home() / "Office", picked,
                             {"hourly rates.txt", "holiday rules.txt", "annual report.pdf", "boiler.eml"});
        if (::testing::Test::HasFatalFailure()) return;
        journey.click(QStringLiteral("kb-new-chat"));
        auto* input = journey.find(QStringLiteral("chat-input"));
        ASSERT_TRUE(input) << "New Chat opened no chat";
        journey.picture("new-chat");
        ask(journey, input, QStringLiteral("What is Martin Obi's hourly rate?"), QStringLiteral("95 euros"));
        EXPECT_TRUE(chatTexts(journey).contains(QStringLiteral("[1]"))) << chatTexts(journey).toStdString();
        journey.picture("answer");
        auto* trace = journey.find(QStringLiteral("chat-trace"));
        ASSERT_TRUE(trace);
        journey.click(trace);
        auto* traceWindow = journey.find(QStringLiteral("answer-trace"));
        ASSERT_TRUE(traceWindow) << "the trace did not open";
        journey.picture("trace");
        journey.key(traceWindow, Qt::Key_Escape);
        EXPECT_TRUE(Journey::waitFor([&] { return !journey.visible(QStringLiteral("answer-trace")); }, 3000))
            << "Esc left the trace open";

        // A PDF's citation opens the PDF at the cited page.
        ask(journey, input, QStringLiteral("When was the warehouse roof repaired?"), QStringLiteral("12,400"));
        journey.picture("pdf-answer");
        QWidget* pdfChip = lastSource(journey, QStringLiteral("annual report.pdf"));
        ASSERT_TRUE(pdfChip) << "no source chip for the PDF";
        journey.click(pdfChip);
        auto* sheet = journey.find(QStringLiteral("SourcePDFSheet"));
        ASSERT_TRUE(sheet) << "the PDF's citation opened no PDF";
        auto* page = journey.find<QLabel>(QStringLiteral("source-page"));
        ASSERT_TRUE(page) << "the PDF opened without its page";
        EXPECT_EQ(page->text(), QStringLiteral("Page 2"));
        // The second page is in sight: the view has scrolled past the first.
        auto* pdf = journey.find<QAbstractScrollArea>(QStringLiteral("source-pdf"));
        ASSERT_TRUE(pdf);
        EXPECT_TRUE(Journey::waitFor([&] { return pdf->verticalScrollBar()->value() > 0; }, 3000))
            << "the PDF opened at its first page";
        journey.picture("pdf-page");
        journey.click(QStringLiteral("sheet-close"));
        EXPECT_TRUE(Journey::waitFor([&] { return !journey.visible(QStringLiteral("SourcePDFSheet")); }, 3000));

        // An e-mail's citation selects the e-mail in its store and shows it.
        ask(journey, input, QStringLiteral("When does the boiler technician come?"), QStringLiteral("Thursday"));
        journey.picture("mail-answer");
        QWidget* mailChip = lastSource(journey, QStringLiteral("boiler"));
        ASSERT_TRUE(mailChip) << "no source chip for the e-mail";
        journey.click(mailChip);
        EXPECT_TRUE(Journey::waitFor(
            [&] {
                auto* panel = journey.visible(QStringLiteral("kb-info-panel-box"));
                if (!panel) return false;
                for (auto* label : panel->findChildren<QLabel*>())
                    if (label->isVisible() && label->text() == QStringLiteral("boiler.eml")) return true;
                return false;
            },
            10000))
            << "the e-mail's citation did not select the e-mail";
        journey.picture("mail-shown");
    });
}

// ---- 8. Settings ----
TEST(Journeys, EverySettingsPageOpensAndEscapeOrControlWCloseTheWindow) {
    Journey journey("settings");
    journey.skipFirstRun();
    journey.run([&] {
        for (int key : {int(Qt::Key_Escape), int(Qt::Key_W)}) {
            journey.key(journey.mainWindow(), Qt::Key_Comma, Qt::ControlModifier);
            auto* settings = journey.find(QStringLiteral("settings"));
            ASSERT_TRUE(settings) << "Ctrl+, opened no settings window";
            journey.picture("settings-opened");
            if (key == Qt::Key_Escape) {
                // Every page of the sidebar, by a click on its row.
                auto* sidebar = journey.find<QListView>(QStringLiteral("settings-sidebar"));
                ASSERT_TRUE(sidebar);
                auto* model = sidebar->model();
                for (int row = 0; row < model->rowCount(); ++row) {
                    const QModelIndex index = model->index(row, 0);
                    if (!(index.flags() & Qt::ItemIsSelectable)) continue;
                    const QString page = index.data().toString();
                    sidebar->scrollTo(index);
                    journey.clickAt(sidebar->viewport(), sidebar->visualRect(index).center());
                    Journey::settle(150);
                    EXPECT_EQ(sidebar->currentIndex().row(), row) << page.toStdString();
                    journey.picture("settings-" + page.toStdString().substr(0, 30));
                }
            }
            journey.key(settings, key, key == Qt::Key_W ? Qt::ControlModifier : Qt::NoModifier);
            EXPECT_TRUE(Journey::waitFor([&] { return !journey.visible(QStringLiteral("settings")); }, 3000))
                << (key == Qt::Key_W ? "Ctrl+W" : "Esc") << " left the settings window open";
        }
    });
}

}  // namespace
}  // namespace kelvane::journeys
