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
#include <QMenu>
#include <QMenuBar>
#include <QTabBar>
#include <QTableView>
#include <QTextEdit>
#include <QTimer>
#include <QPainter>
#include <QScrollBar>
#include <QAbstractScrollArea>
#include <QScrollArea>
#include <QPdfWriter>
#include <QPlainTextEdit>

#include <gtest/gtest-spi.h>
#include <gtest/gtest.h>

#include <cstdlib>
#include <filesystem>
#include <memory>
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

// The Sections window of the first hit of the open answer trace, opened by a click on its
// document; none when it did not open.
QWidget* openSectionsFromTheTrace(Journey& journey) {
    auto* hits = qobject_cast<QTableView*>(journey.visible(QStringLiteral("trace-hits")));
    if (!hits) {
        // The hits are on a tab of their own.
        for (auto* tabs : QApplication::topLevelWidgets()) {
            if (tabs->objectName() != QStringLiteral("answer-trace")) continue;
            for (auto* bar : tabs->findChildren<QTabBar*>()) {
                for (int tab = 0; tab < bar->count() && !hits; ++tab) {
                    journey.clickAt(bar, bar->tabRect(tab).center());
                    hits = qobject_cast<QTableView*>(journey.visible(QStringLiteral("trace-hits")));
                }
            }
        }
    }
    if (!hits || !hits->model() || hits->model()->rowCount() == 0) {
        ADD_FAILURE() << "the trace shows no hits";
        return nullptr;
    }
    const QModelIndex document = hits->model()->index(0, 2);
    hits->scrollTo(document);
    journey.clickAt(hits->viewport(), hits->visualRect(document).center());
    return journey.find(QStringLiteral("chunk-inspector"), 5000);
}

// Opens the menu bar's menu named `menu` with a click and chooses its entry `entry`.
void openFromTheMenuBar(Journey& journey, const QString& menu, const QString& entry) {
    auto* bar = journey.find<QMenuBar>(QStringLiteral("menu-bar"));
    ASSERT_TRUE(bar);
    for (QAction* action : bar->actions()) {
        if (!action->menu() || action->menu()->objectName() != menu) continue;
        journey.clickAt(bar, bar->actionGeometry(action).center());
        EXPECT_TRUE(journey.chooseInOpenMenu(entry)) << menu.toStdString() << " offers no " << entry.toStdString();
        return;
    }
    ADD_FAILURE() << "no menu " << menu.toStdString();
}

// ---- 1. First run ----
// How many modal windows of the program show at once, looked at while a journey runs.
class ModalWatch {
public:
    ModalWatch() {
        timer_.setInterval(20);
        QObject::connect(&timer_, &QTimer::timeout, [this] {
            QStringList shown;
            for (auto* window : QApplication::topLevelWidgets())
                if (window->isVisible() && window->windowModality() != Qt::NonModal &&
                    window->windowType() != Qt::Popup)
                    shown << window->objectName();
            if (shown.size() > most_.size()) most_ = shown;
        });
        timer_.start();
    }
    //! The most that showed together.
    const QStringList& most() const { return most_; }

private:
    QTimer timer_;
    QStringList most_;
};

// Whether `window` sits in the middle of `under` (its frame's centre within a few pixels).
bool centredOn(QWidget* window, QWidget* under) {
    if (!window || !under) return false;
    const QPoint offset = window->frameGeometry().center() - under->frameGeometry().center();
    return std::abs(offset.x()) <= 24 && std::abs(offset.y()) <= 24;
}

std::string where(QWidget* window) {
    if (!window) return "nowhere";
    const QRect frame = window->frameGeometry();
    return window->objectName().toStdString() + " at " + std::to_string(frame.x()) + "," + std::to_string(frame.y()) +
           " " + std::to_string(frame.width()) + "x" + std::to_string(frame.height());
}

// The first start: the crash-report question alone, then the assistant alone, each in front of
// the main window and centred on it, the assistant run to its end.
void firstRun(Journey& journey) {
    // The crash-report question comes first, while the program starts, on top of its window.
    bool asked = false;
    std::unique_ptr<ModalWatch> watch;
    journey.whenShown(QStringLiteral("crash-report-question"), [&](QWidget* question) {
        asked = true;
        EXPECT_EQ(question->parentWidget() ? question->parentWidget()->window() : nullptr, journey.mainWindow())
            << "the crash-report question has no window under it";
        EXPECT_FALSE(journey.visible(QStringLiteral("onboarding-sheet"))) << "the assistant shows with the question";
        if (journey.xServer()) {
            EXPECT_TRUE(Journey::waitFor([&] { return XServer::onTop(question); }, 3000))
                << "the question is not in front; the screen from the top:" << XServer::stacking();
            EXPECT_TRUE(Journey::waitFor([&] { return centredOn(question, journey.mainWindow()); }, 3000))
                << where(question) << ", the main window " << where(journey.mainWindow());
        }
        journey.picture("crash-report-question");
        journey.click(QStringLiteral("crash-report-dont-send"));
    });
    journey.run([&] {
        watch = std::make_unique<ModalWatch>();
        EXPECT_TRUE(Journey::waitFor([&] { return asked; }, 15000)) << "no crash-report question";
        auto* sheet = journey.find(QStringLiteral("onboarding-sheet"), 15000);
        ASSERT_TRUE(sheet);
        EXPECT_EQ(sheet->parentWidget(), journey.mainWindow()) << "the assistant is not the main window's sheet";
        EXPECT_EQ(QApplication::activeModalWidget(), sheet);
        EXPECT_FALSE(journey.visible(QStringLiteral("crash-report-question")));
        if (journey.xServer()) {
            EXPECT_TRUE(Journey::waitFor([&] { return XServer::onTop(sheet); }, 3000))
                << "the assistant is not in front; the screen from the top:" << XServer::stacking();
            EXPECT_TRUE(Journey::waitFor([&] { return centredOn(sheet, journey.mainWindow()); }, 3000))
                << where(sheet) << ", the main window " << where(journey.mainWindow());
        }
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
        EXPECT_LE(watch->most().size(), 1)
            << "modal windows shown together: " << watch->most().join(", ").toStdString();
        watch.reset();
    });
}

TEST(Journeys, TheFirstRunAsksAboutCrashReportsThenSetsUpAServerTheAPIAndSamples) {
    Journey journey("first-run");
    firstRun(journey);
}

// The same on a real X server, where windows lie above one another: with a window manager…
TEST(Journeys, TheFirstRunShowsOneModalWindowAtATimeInFrontWithAWindowManager) {
    Journey journey("first-run-openbox");
    journey.onXServer(true);
    if (::testing::Test::HasFailure()) return;
    firstRun(journey);
}

// …and without one, where nothing but the program stacks its windows.
TEST(Journeys, TheFirstRunShowsOneModalWindowAtATimeInFrontWithoutAWindowManager) {
    Journey journey("first-run-no-manager");
    journey.onXServer(false);
    if (::testing::Test::HasFailure()) return;
    firstRun(journey);
}

// ---- 2. Modes ----
TEST(Journeys, TheModeSwitchChangesTheViewEveryTime) {
    Journey journey("modes");
    journey.skipFirstRun();
    // Through a real window system with a window manager.
    journey.onXServer();
    if (::testing::Test::HasFailure()) return;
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
    // Through a real window system with a window manager.
    journey.onXServer();
    if (::testing::Test::HasFailure()) return;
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
    // Through a real window system with a window manager.
    journey.onXServer();
    if (::testing::Test::HasFailure()) return;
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
        {
            // A long e-mail: the cited sentence stands in a section far below its first.
            std::ofstream mail(picked / "boiler.eml", std::ios::binary);
            mail << "From: Anna Berg <anna@example.org>\r\nTo: office@example.org\r\n"
                    "Subject: Boiler service appointment\r\nDate: Mon, 02 Mar 2026 09:15:00 +0100\r\n"
                    "Message-ID: <boiler-1@example.org>\r\nMIME-Version: 1.0\r\n"
                    "Content-Type: text/plain; charset=utf-8\r\n\r\n";
            for (int line = 1; line <= 90; ++line)
                mail << "Note " << line << ": the garden path along the fence gets new gravel in spring.\r\n";
            mail << "\r\nThe boiler service technician comes on Thursday at nine in the morning.\r\n";
        }
        storeWithPickedFiles(journey, journey.home() / "Office", picked,
                             {"hourly rates.txt", "holiday rules.txt", "annual report.pdf", "boiler.eml"});
        if (::testing::Test::HasFatalFailure()) return;
        journey.click(QStringLiteral("kb-new-chat"));
        auto* input = journey.find(QStringLiteral("chat-input"));
        ASSERT_TRUE(input) << "New Chat opened no chat";
        journey.picture("new-chat");
        ask(journey, input, QStringLiteral("What is Martin Obi's hourly rate?"), QStringLiteral("95 euros"));
        // The finished answer's row may still be laid out again with its numbered source.
        EXPECT_TRUE(Journey::waitFor([&] { return chatTexts(journey).contains(QStringLiteral("[1]")); }, 10000))
            << chatTexts(journey).toStdString();
        journey.picture("answer");
        auto* trace = journey.find(QStringLiteral("chat-trace"));
        ASSERT_TRUE(trace);
        journey.click(trace);
        auto* traceWindow = journey.find(QStringLiteral("answer-trace"));
        ASSERT_TRUE(traceWindow) << "the trace did not open";
        journey.picture("trace");
        // A hit's document opens its sections in a window of their own; Esc and Ctrl+W close it.
        for (int key : {int(Qt::Key_Escape), int(Qt::Key_W)}) {
            const char* keys = key == Qt::Key_W ? "Ctrl+W" : "Esc";
            QWidget* sections = openSectionsFromTheTrace(journey);
            ASSERT_TRUE(sections) << "the trace's hit opened no Sections window";
            journey.picture(std::string("sections-") + (key == Qt::Key_W ? "ctrl-w" : "esc"));
            journey.key(sections, key, key == Qt::Key_W ? Qt::ControlModifier : Qt::NoModifier);
            EXPECT_TRUE(Journey::waitFor([&] { return !journey.visible(QStringLiteral("chunk-inspector")); }, 3000))
                << keys << " left the Sections window open";
        }
        journey.key(traceWindow, Qt::Key_Escape);
        EXPECT_TRUE(Journey::waitFor([&] { return !journey.visible(QStringLiteral("answer-trace")); }, 3000))
            << "Esc left the trace open";
        // Once more, closed by Ctrl+W.
        journey.click(journey.find(QStringLiteral("chat-trace")));
        traceWindow = journey.find(QStringLiteral("answer-trace"));
        ASSERT_TRUE(traceWindow) << "the trace did not open again";
        journey.key(traceWindow, Qt::Key_W, Qt::ControlModifier);
        EXPECT_TRUE(Journey::waitFor([&] { return !journey.visible(QStringLiteral("answer-trace")); }, 3000))
            << "Ctrl+W left the trace open";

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

        // An e-mail's citation shows the e-mail beside the chat, the cited section in view.
        ask(journey, input, QStringLiteral("When does the boiler technician come?"), QStringLiteral("Thursday"));
        journey.picture("mail-answer");
        QWidget* mailChip = lastSource(journey, QStringLiteral("boiler"));
        ASSERT_TRUE(mailChip) << "no source chip for the e-mail";
        journey.click(mailChip);
        auto* mail = journey.find(QStringLiteral("chat-source-mail"), 10000);
        ASSERT_TRUE(mail) << "the e-mail's citation did not show the e-mail";
        EXPECT_TRUE(journey.visible(QStringLiteral("chat-input"))) << "the chat gave way to the e-mail";
        EXPECT_TRUE(journey.visible(QStringLiteral("chat-messages")));
        auto* sections = journey.find<QScrollArea>(QStringLiteral("chat-source-sections"));
        ASSERT_TRUE(sections);
        QLabel* cited = nullptr;
        for (auto* row : sections->findChildren<QLabel*>(QStringLiteral("chat-source-section")))
            if (row->property("selected").toBool()) cited = row;
        ASSERT_TRUE(cited) << "no section of the e-mail is marked";
        EXPECT_TRUE(cited->text().contains(QStringLiteral("technician comes on Thursday")))
            << cited->text().toStdString();
        EXPECT_GT(sections->findChildren<QLabel*>(QStringLiteral("chat-source-section")).size(), 1)
            << "the e-mail has one section: nothing to scroll";
        EXPECT_TRUE(Journey::waitFor(
            [&] {
                const int top = cited->mapTo(sections->viewport(), QPoint(0, 0)).y();
                return top >= 0 && top < sections->viewport()->height() && sections->verticalScrollBar()->value() > 0;
            },
            3000))
            << "the cited section is out of view";
        journey.picture("mail-shown");
    });
}

// ---- 8. Settings ----
TEST(Journeys, EverySettingsPageOpensAndEscapeOrControlWCloseTheWindow) {
    Journey journey("settings");
    journey.skipFirstRun();
    // Through a real window system with a window manager.
    journey.onXServer();
    if (::testing::Test::HasFailure()) return;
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
        // Help → API Documentation, closed the same two ways.
        for (int key : {int(Qt::Key_Escape), int(Qt::Key_W)}) {
            const char* keys = key == Qt::Key_W ? "Ctrl+W" : "Esc";
            openFromTheMenuBar(journey, QStringLiteral("menu-help"), QStringLiteral("api-documentation"));
            auto* docs = journey.find(QStringLiteral("api-docs"));
            ASSERT_TRUE(docs) << "Help → API Documentation opened no window";
            journey.picture(std::string("api-documentation-") + (key == Qt::Key_W ? "ctrl-w" : "esc"));
            journey.key(docs, key, key == Qt::Key_W ? Qt::ControlModifier : Qt::NoModifier);
            EXPECT_TRUE(Journey::waitFor([&] { return !journey.visible(QStringLiteral("api-docs")); }, 3000))
                << keys << " left the API Documentation window open";
        }
    });
}

// ---- A click on what another window covers ----
TEST(Journeys, AClickOnAButtonAnotherWindowCoversFailsNamingThatWindow) {
    Journey journey("covered");
    journey.skipFirstRun();
    journey.onXServer(true);
    if (::testing::Test::HasFailure()) return;
    journey.run([&] {
        auto* button = journey.find(QStringLiteral("mode-knowledge"));
        ASSERT_TRUE(button);
        journey.key(journey.mainWindow(), Qt::Key_Comma, Qt::ControlModifier);
        auto* settings = journey.find(QStringLiteral("settings"));
        ASSERT_TRUE(settings);
        // The settings window dragged over the button.
        settings->move(button->mapToGlobal(button->rect().center()) - QPoint(settings->width() / 2, 40));
        ASSERT_TRUE(Journey::waitFor(
            [&] { return settings->frameGeometry().contains(button->mapToGlobal(button->rect().center())); }, 3000));
        Journey::settle(300);
        journey.picture("covered");
        ::testing::TestPartResultArray failures;
        {
            ::testing::ScopedFakeTestPartResultReporter reporter(
                ::testing::ScopedFakeTestPartResultReporter::INTERCEPT_ONLY_CURRENT_THREAD, &failures);
            journey.click(button);
        }
        ASSERT_EQ(failures.size(), 1) << "a click on a covered button passed";
        const std::string said = failures.GetTestPartResult(0).message();
        EXPECT_NE(said.find("mode-knowledge"), std::string::npos) << said;
        EXPECT_NE(said.find("settings"), std::string::npos) << "the failure does not name the window on top: " << said;
        EXPECT_FALSE(shows(journey, QStringLiteral("chat-area"))) << "the covered button took the click";
        // Out of the way, the same click lands.
        journey.key(settings, Qt::Key_Escape);
        ASSERT_TRUE(Journey::waitFor([&] { return !journey.visible(QStringLiteral("settings")); }, 3000));
        journey.click(QStringLiteral("mode-knowledge"));
        EXPECT_TRUE(Journey::waitFor([&] { return shows(journey, QStringLiteral("chat-area")); }, 5000));
    });
}

}  // namespace
}  // namespace kelvane::journeys
