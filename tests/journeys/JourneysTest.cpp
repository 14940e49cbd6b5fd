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
#include <QPlainTextEdit>

#include <gtest/gtest.h>

#include <filesystem>
#include <fstream>
#include <utility>
#include <vector>

namespace kelvane::journeys {
namespace {

namespace fs = std::filesystem;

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
    });
}

// ---- 4. Chat ----
TEST(Journeys, NewChatOpensAndAnswersWithANumberedSourceAndItsTrace) {
    Journey journey("chat");
    journey.skipFirstRun();
    journey.run([&] {
        storeWithFiles(journey, journey.home() / "Office",
                       {{"hourly rates.txt", "Martin Obi charges an hourly rate of 95 euros for consulting."},
                        {"holiday rules.txt", "The office is closed between Christmas and New Year."}});
        if (::testing::Test::HasFatalFailure()) return;
        journey.click(QStringLiteral("kb-new-chat"));
        auto* input = journey.find(QStringLiteral("chat-input"));
        ASSERT_TRUE(input) << "New Chat opened no chat";
        journey.picture("new-chat");
        journey.type(input, QStringLiteral("What is Martin Obi's hourly rate?"));
        journey.key(input, Qt::Key_Return);
        EXPECT_TRUE(Journey::waitFor(
            [&] {
                return chatTexts(journey).contains(QStringLiteral("[1]")) ||
                       chatTexts(journey).contains(QStringLiteral("95 euros"));
            },
            30000))
            << chatTexts(journey).toStdString();
        EXPECT_TRUE(chatTexts(journey).contains(QStringLiteral("95 euros"))) << chatTexts(journey).toStdString();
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
