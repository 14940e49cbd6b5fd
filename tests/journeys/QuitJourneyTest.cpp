// Ctrl+Q quits from whichever window is in front, not only from the main window with its File
// menu: a draft's own window, the settings, About, and with a menu open (the File menu, a row's
// context menu). Each quit ends a start of its own. What an editor held at the quit is there
// at the next start.
#include "tests/journeys/Journey.h"
#include "tests/journeys/Steps.h"

#include "Kelvane/window/ui/MainWindow.h"

#include <QAbstractItemView>
#include <QAction>
#include <QApplication>
#include <QMenu>
#include <QLineEdit>
#include <QMenuBar>
#include <QPlainTextEdit>
#include <QScrollArea>
#include <QTabBar>
#include <QWidget>

#include <gtest/gtest.h>

#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <string>

namespace kelvane::journeys {
namespace {

namespace fs = std::filesystem;

constexpr const char* quittingHome = "KELVANE_JOURNEY_QUIT_HOME";
constexpr const char* quittingFrom = "KELVANE_JOURNEY_QUIT_FROM";

// Opens the window `which` names the way a user does and presses Ctrl+Q in it.
void openAndQuit(const fs::path& home, const std::string& which) {
    Journey journey("quit-from-" + which, home);
    journey.skipFirstRun();
    journey.run([&] {
        QWidget* window = nullptr;
        if (which == "draft") {
            storeWithFiles(journey, home / "Office", {{"rates.txt", "The hourly rate is 95 euros."}});
            if (::testing::Test::HasFatalFailure()) return;
            journey.choose(QStringLiteral("kb-add-menu"), QStringLiteral("kb-new-document"));
            journey.chooseInOpenMenu(QStringLiteral("kb-new-document-blank"), 1000);
            auto* editor = journey.find(QStringLiteral("document-draft"), 15000);
            ASSERT_TRUE(editor) << "\"+ New Document\" opened no draft";
            window = editor->window();
            ASSERT_NE(window, static_cast<QWidget*>(journey.mainWindow())) << "the draft opened inside the main window";
        } else if (which == "settings") {
            journey.key(journey.mainWindow(), Qt::Key_Comma, Qt::ControlModifier);
            auto* settings = journey.find(QStringLiteral("settings"));
            ASSERT_TRUE(settings) << "Ctrl+, opened no settings";
            window = settings->window();
        } else if (which == "file-menu") {
            // The menu bar's File menu, open.
            auto* bar = journey.mainWindow()->menuBar();
            ASSERT_FALSE(bar->actions().isEmpty()) << "the window has no menu bar";
            QAction* file = bar->actions().front();
            ASSERT_EQ(file->text(), QStringLiteral("File"));
            journey.clickAt(bar, bar->actionGeometry(file).center());
        } else if (which == "row-menu") {
            storeWithFiles(journey, home / "Office", {{"rates.txt", "The hourly rate is 95 euros."}});
            if (::testing::Test::HasFatalFailure()) return;
            auto* list = documentList(journey);
            ASSERT_TRUE(list);
            ASSERT_TRUE(Journey::waitFor([&] { return rowOf(list, QStringLiteral("rates.txt")).isValid(); }, 15000));
            rightClickRow(journey, list, rowOf(list, QStringLiteral("rates.txt")));
        } else {
            // Help ▸ About Kelvane, the menu bar's entry.
            auto* entry = journey.mainWindow()->findChild<QAction*>(QStringLiteral("about"));
            ASSERT_TRUE(entry) << "the Help menu has no About entry";
            entry->trigger();
            auto* about = journey.find(QStringLiteral("about"));
            ASSERT_TRUE(about) << "Help ▸ About Kelvane opened no window";
            window = about->window();
        }
        if (which.ends_with("-menu")) {
            ASSERT_TRUE(Journey::waitFor([] { return QApplication::activePopupWidget() != nullptr; }, 5000))
                << "no menu opened";
            window = QApplication::activePopupWidget();
        }
        journey.picture("window-in-front");
        std::ofstream(home / "quitting") << which << "\n";
        journey.key(window, Qt::Key_Q, Qt::ControlModifier);
        // The quit ends this process; still here means the key did nothing.
        Journey::waitFor([] { return false; }, 15000);
        ADD_FAILURE() << "Ctrl+Q in the " << which << " window did not quit the program";
        journey.picture("still-running");
    });
}

TEST(Journeys, CtrlQQuitsFromEveryWindow) {
    if (const char* home = std::getenv(quittingHome)) {
        openAndQuit(home, std::getenv(quittingFrom));
        return;
    }
    const std::string self = std::string("Journeys.") + ::testing::UnitTest::GetInstance()->current_test_info()->name();
    for (const std::string which : {"draft", "settings", "about", "file-menu", "row-menu"}) {
        SCOPED_TRACE(which);
        Journey journey("quit-" + which);
        const int status = runAgain(self, {{quittingHome, journey.home().string()}, {quittingFrom, which}}, 180);
        EXPECT_TRUE(fs::exists(journey.home() / "quitting")) << "the start did not get to press Ctrl+Q";
        EXPECT_EQ(status, 0) << "the program did not end by its quit";
    }
}

constexpr const char* templateHome = "KELVANE_JOURNEY_TEMPLATE_HOME";
constexpr const char* templateStart = "KELVANE_JOURNEY_TEMPLATE_START";

// Notes how far a start got, then presses Ctrl+Q in `from`; the program ends there, so what
// follows runs only when it did not.
void markAndQuit(Journey& journey, const fs::path& home, const char* mark, QWidget* from, const char* where) {
    std::ofstream(home / mark) << "quitting\n";
    journey.key(from, Qt::Key_Q, Qt::ControlModifier);
    Journey::waitFor([] { return false; }, 15000);
    ADD_FAILURE() << "Ctrl+Q" << where << " did not quit the program";
}

// Runs this test again as its "edit" start, which quits while typing, then as its "check" start,
// which looks at what the next start shows.
void editThenCheck(Journey& journey, const char* homeVariable, const char* startVariable) {
    const std::string self = std::string("Journeys.") + ::testing::UnitTest::GetInstance()->current_test_info()->name();
    for (const std::string start : {"edit", "check"}) {
        SCOPED_TRACE(start);
        const int status = runAgain(self, {{homeVariable, journey.home().string()}, {startVariable, start}}, 180);
        EXPECT_EQ(status, 0) << "the " << start << " start did not end by its quit";
        ASSERT_TRUE(fs::exists(journey.home() / (start == "edit" ? "edited" : "checked")))
            << "the " << start << " start did not get to its end";
    }
}

// A template edited and Ctrl+Q pressed at once ("edit"); at the next start, what the editor
// shows of it ("check").
void templateStartOn(const fs::path& home, const std::string& start) {
    Journey journey("template-quit-" + start, home);
    journey.skipFirstRun();
    journey.run([&] {
        if (start == "edit") storeWithFiles(journey, home / "Office", {{"rates.txt", "The hourly rate is 95 euros."}});
        if (::testing::Test::HasFailure()) return;
        const QString id = storeId(QStringLiteral("Office"));
        ASSERT_FALSE(id.isEmpty());
        journey.click(journey.find(QStringLiteral("sidebar-project-") + id, 15000));
        journey.click(journey.find(QStringLiteral("kb-subtab-templates"), 10000));
        if (start == "edit") {
            journey.click(journey.find(QStringLiteral("template-new"), 10000));
            auto* name = journey.find<QLineEdit>(QStringLiteral("template-name"), 10000);
            ASSERT_TRUE(name) << "New Template opened no editor";
            ASSERT_TRUE(Journey::waitFor([&] { return name->text() == QStringLiteral("New Template"); }, 5000));
            name->selectAll();
            journey.type(name, QStringLiteral("Offer letter"));
            journey.type(journey.find(QStringLiteral("template-kind")), QStringLiteral("Offer"));
            journey.type(journey.find(QStringLiteral("template-structure")), QStringLiteral("## Greeting"));
            journey.picture("edited");
            markAndQuit(journey, home, "edited", name, " in the template editor");
            return;
        }
        // The tab's table: the name, the kind and the structure's one section, as typed.
        EXPECT_TRUE(journey.findText(QStringLiteral("Offer letter"), 10000))
            << "the edited template is not listed after the restart";
        EXPECT_TRUE(journey.findText(QStringLiteral("Offer")));
        EXPECT_TRUE(journey.findText(QStringLiteral("1 section"))) << "the structure was not kept";
        journey.picture("after-restart");
        if (::testing::Test::HasFailure()) return;
        markAndQuit(journey, home, "checked", journey.mainWindow(), "");
    });
}

TEST(Journeys, CtrlQKeepsTheTemplateBeingEdited) {
    if (const char* home = std::getenv(templateHome)) {
        templateStartOn(home, std::getenv(templateStart));
        return;
    }
    Journey journey("template-quit");
    editThenCheck(journey, templateHome, templateStart);
}

constexpr const char* panelHome = "KELVANE_JOURNEY_PANEL_QUIT_HOME";
constexpr const char* panelStart = "KELVANE_JOURNEY_PANEL_QUIT_START";

// The panel's Notes segment clicked, scrolled into sight first as a user scrolls; its editor.
QPlainTextEdit* openNotes(Journey& journey) {
    QTabBar* tabs = nullptr;
    Journey::waitFor(
        [&] {
            for (QWidget* window : QApplication::topLevelWidgets())
                if (auto* bar = window->findChild<QTabBar*>(QStringLiteral("kb-panel-tabs")); bar && bar->isVisible())
                    tabs = bar;
            return tabs != nullptr;
        },
        10000);
    if (!tabs) {
        ADD_FAILURE() << "the document's panel has no Info, Tags and Notes";
        return nullptr;
    }
    for (QWidget* up = tabs->parentWidget(); up; up = up->parentWidget())
        if (auto* area = qobject_cast<QScrollArea*>(up)) area->ensureWidgetVisible(tabs);
    Journey::settle(100);
    journey.clickAt(tabs, tabs->tabRect(2).center());
    return journey.find<QPlainTextEdit>(QStringLiteral("kb-panel-note"), 10000);
}

// A summary and a note typed in the info panel and Ctrl+Q pressed at once, inside the pause
// before their save ("edit"); at the next start, what the panel shows of them ("check").
void panelStartOn(const fs::path& home, const std::string& start) {
    Journey journey("panel-quit-" + start, home);
    journey.skipFirstRun();
    journey.run([&] {
        if (start == "edit") storeWithFiles(journey, home / "Office", {{"rates.txt", "The hourly rate is 95 euros."}});
        if (::testing::Test::HasFailure()) return;
        if (start == "check") {
            ASSERT_TRUE(clickStoreRow(journey, QStringLiteral("Office"), QStringLiteral("Document Store")));
        }
        auto* list = documentList(journey);
        ASSERT_TRUE(list);
        ASSERT_TRUE(Journey::waitFor([&] { return rowOf(list, QStringLiteral("rates.txt")).isValid(); }, 15000));
        const QRect rect = list->visualRect(rowOf(list, QStringLiteral("rates.txt")));
        journey.clickAt(list->viewport(),
                        QPoint(std::min(rect.center().x(), list->viewport()->width() / 2), rect.center().y()));
        auto* summary = journey.find<QPlainTextEdit>(QStringLiteral("kb-panel-summary"), 10000);
        ASSERT_TRUE(summary) << "the document's panel shows no summary";
        if (start == "edit") {
            journey.click(summary);
            journey.type(summary, QStringLiteral("Rates of the office"));
            auto* note = openNotes(journey);
            ASSERT_TRUE(note) << "the Notes tab shows no note";
            journey.click(note);
            journey.type(note, QStringLiteral("Ask about the weekend rate"));
            journey.picture("typed");
            markAndQuit(journey, home, "edited", note, " in the note");
            return;
        }
        EXPECT_TRUE(
            Journey::waitFor([&] { return summary->toPlainText() == QStringLiteral("Rates of the office"); }, 5000))
            << "the summary typed before the quit is gone: \"" << summary->toPlainText().toStdString() << "\"";
        auto* note = openNotes(journey);
        ASSERT_TRUE(note);
        EXPECT_TRUE(
            Journey::waitFor([&] { return note->toPlainText() == QStringLiteral("Ask about the weekend rate"); }, 5000))
            << "the note typed before the quit is gone: \"" << note->toPlainText().toStdString() << "\"";
        journey.picture("after-restart");
        if (::testing::Test::HasFailure()) return;
        markAndQuit(journey, home, "checked", journey.mainWindow(), "");
    });
}

TEST(Journeys, CtrlQKeepsTheNoteAndSummaryBeingTyped) {
    if (const char* home = std::getenv(panelHome)) {
        panelStartOn(home, std::getenv(panelStart));
        return;
    }
    Journey journey("panel-quit");
    editThenCheck(journey, panelHome, panelStart);
}

}  // namespace
}  // namespace kelvane::journeys
