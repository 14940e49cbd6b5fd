/*
 * Drives a document panel inside an info panel, on top of the fixture's store and manager, and
 * checks which widgets are shown, enabled and filled. A test usually writes documents to the
 * store, refreshes, selects one and then finds the panel's widgets by object name. What would
 * leave the program, such as opening an address or starting a terminal, goes through hooks that
 * record or fake it. Hooks and share role have to be set before the document is selected, and work
 * that runs as a task has to be settled before its result is checked.
 */
#include "KelvaneCore/services/ModelReply.h"
#include "tests/support/StoredNames.h"
#include "Kelvane/knowledge/KnowledgeBaseManager.h"
#include "Kelvane/knowledge/ui/DocumentListModel.h"
#include "Kelvane/knowledge/ui/panel/DocumentPanel.h"
#include "Kelvane/knowledge/ui/panel/InfoPanel.h"
#include "Kelvane/knowledge/ui/list/PreviewController.h"
#include "tests/Kelvane/knowledge/ui/InfoPanelFixture.h"
#include "tests/support/TypedValues.h"

#include <QAbstractButton>
#include <QAction>
#include <QApplication>
#include <QLabel>
#include <QPlainTextEdit>
#include <QPushButton>
#include <QScopeGuard>
#include <QTabBar>
#include <QToolButton>

#include <gtest/gtest.h>

#include <fstream>
#include <sys/stat.h>

namespace kelvane::testing {
namespace {

using namespace std::chrono_literals;
namespace fs = std::filesystem;
using Role = DocumentListModel::ShareRole;

// The three vectors are filled by the hooks that show() installs. GoogleTest builds a new fixture
// for each test, so they start empty and can be compared whole.
struct DocumentPanelTest : InfoPanelFixture {
    std::vector<std::string> opened;
    std::vector<std::vector<std::string>> launched;
    std::vector<QString> asked;
    // The answer the confirm hook gives. It is read when the question is asked, so a test can
    // change it between two clicks on the same panel.
    bool agree = true;
    // Empty means the store has no share role at all. The role tests expect the same rights then
    // as for full and owner, but the script button appears only in this case.
    std::optional<Role> role;

    //! A panel showing the document, its hooks recording what would leave the program.
    DocumentPanel& show(const std::string& docId) {
        // The hooks go in before select(), so whatever the selection builds already finds them in
        // place.
        auto& panel = infoPanel();
        auto& hooks = panel.model().documentHooks;
        hooks.openURL = [this](const std::string& url) { opened.push_back(url); };
        hooks.launch = [this](const std::vector<std::string>& arguments) -> std::optional<std::string> {
            launched.push_back(arguments);
            // No value means the launch worked. A string would be the error text, as the launch
            // failure test returns it.
            return std::nullopt;
        };
        // Reports each variable as unset, so a TERMINAL set on the machine running the tests
        // cannot change the launched command.
        hooks.environment = [](const std::string&) { return std::optional<std::string>(); };
        hooks.confirm = [this](const QString& question) {
            asked.push_back(question);
            return agree;
        };
        // Returns the member as it is at the time of the call, so assigning role is enough and the
        // hook need not be installed again.
        panel.model().list().hooks().shareRole = [this] { return role; };
        select({docId});
        auto* shown = panel.findChild<DocumentPanel*>();
        EXPECT_TRUE(shown);
        return *shown;
    }
    // Adds the id to the stored originals, which the file commands depend on: without it the open
    // action is disabled and the script button hidden. The event run afterwards lets a panel that
    // is already showing follow the change.
    void available(const std::string& docId) {
        window().state().updateStoredOriginals([&](auto& s) { s.storedDocIds.insert(docId); });
        QCoreApplication::processEvents();
    }
    // isHidden() reads the widget's own state, so this also works for a panel that is not on
    // screen, and a hidden container does not make its children count as hidden. A null pointer
    // counts as not shown, which means a mistyped name would pass an EXPECT_FALSE.
    static bool shown(QWidget* widget) { return widget && !widget->isHidden(); }
    template <class W = QWidget>
    static W* part(QWidget& panel, const char* name) {
        // Searches all levels below the given widget, and yields null when no child has both this
        // name and the type W.
        return panel.findChild<W*>(QString::fromLatin1(name));
    }
    // Results come back through the main executor, so it has to be drained here while worker
    // threads go on; waiting without draining could hang. There is no time limit: a task that does
    // not finish keeps the loop running. The last event run delivers what the final task posted.
    void settleTasks(DocumentPanel& panel) {
        while (panel.model().runningTasks() > 0) {
            MainExecutor::shared().drain();
            QCoreApplication::processEvents();
            std::this_thread::yield();
        }
        QCoreApplication::processEvents();
    }
};

TEST_F(DocumentPanelTest, TabLabelsFollowTheStoredTagsAndNote) {
    const auto a = document(storeA, "a.pdf");
    refresh();
    auto& panel = show(a);
    auto* tabs = part<QTabBar>(panel, "kb-panel-tabs");
    ASSERT_TRUE(tabs);
    EXPECT_EQ(tabs->tabText(1).toStdString(), "Tags");
    EXPECT_EQ(tabs->tabText(2).toStdString(), "Notes");
    // Tags are created in the store first and then attached by id. The count appears only when
    // there is something to count: plain "Tags" with none, "Tags (3)" after these three.
    for (const char* name : {"one", "two", "three"})
        store.setTag(a, store.createTag(kelvane::testing::tagName(name), std::nullopt).id, true);
    refresh();
    EXPECT_EQ(tabs->tabText(1).toStdString(), "Tags (3)");

    tabs->setCurrentIndex(2);
    // The window state keeps the tab by name, not by its index 2.
    EXPECT_EQ(window().state().panel().panelTab, "notes");
    auto* note = part<QPlainTextEdit>(panel, "kb-panel-note");
    ASSERT_TRUE(shown(note));
    note->setPlainText("remember");
    // The marker follows the stored note, not the draft.
    EXPECT_EQ(tabs->tabText(2).toStdString(), "Notes");
    // Moves the fixture's clock past the delay before a typed note is saved, so the test need not
    // sleep. settleSaves() then waits for the write itself.
    clock.advance(1500ms);
    settleSaves();
    EXPECT_EQ(tabs->tabText(2).toStdString(), "Notes •");
    // Emptying the note takes the same delayed path, and the marker goes once the empty note is
    // stored.
    note->clear();
    clock.advance(1500ms);
    settleSaves();
    EXPECT_EQ(tabs->tabText(2).toStdString(), "Notes");
}

TEST_F(DocumentPanelTest, ReadersSeeButCannotEditNoteAndSummary) {
    const auto a = document(storeA, "a.pdf");
    store.setDocumentAnalysis(a, storeA, typed("A summary"), std::nullopt);
    refresh();
    struct Case {
        std::optional<Role> role;
        bool editable;
    };
    // Read is the only role that locks the two fields; add already allows editing. Locked means
    // disabled, not hidden, so the summary text is checked for each role.
    const Case cases[] = {
        {Role::read, false}, {Role::add, true}, {Role::full, true}, {Role::owner, true}, {std::nullopt, true}};
    for (const auto& c : cases) {
        role = c.role;
        auto& panel = show(a);
        auto* summary = part<QPlainTextEdit>(panel, "kb-panel-summary");
        auto* note = part<QPlainTextEdit>(panel, "kb-panel-note");
        ASSERT_TRUE(summary && note);
        EXPECT_EQ(summary->toPlainText().toStdString(), "A summary");
        EXPECT_EQ(summary->isEnabled(), c.editable);
        EXPECT_EQ(note->isEnabled(), c.editable);
        // Dropping the panel and emptying the selection makes the next show() select the document
        // afresh, under the next role.
        panels.clear();
        select({});
    }
}

// A failed analysis shows where its summary would: the reason in the empty summary.
TEST_F(DocumentPanelTest, AFailedAnalysisShowsWhereItsSummaryWouldBe) {
    // The sentence has 44 characters, so four rounds give 176 and the fifth ends the loop at 220.
    std::string text;
    while (text.size() < 200) text += "Invoice of Hansen Lighting over 120.00 EUR. ";
    const auto a = document(storeA, "a.pdf", text);
    KnowledgeBaseManager::AnalysisServices services;
    // Stands in for the model. The reply is valid JSON, but "N/A" and "[OK]" count as no value, so
    // the analysis fails with the noValue error expected below.
    services.chat = [](RequestContext&, const std::string&, const std::string&) {
        return std::string(R"({"summary":"N/A","documentType":"[OK]"})");
    };
    services.documentTypes = [] { return std::vector<TagRule>{}; };
    manager->useAnalysisServices(services);
    manager->analyzeDocumentNow(a, storeA);
    refresh();
    auto& panel = show(a);
    auto* summary = part<QPlainTextEdit>(panel, "kb-panel-summary");
    ASSERT_TRUE(summary);
    // The reason is only the placeholder, so the field's text stays empty and the error cannot be
    // taken for a summary.
    EXPECT_EQ(summary->toPlainText().toStdString(), "");
    EXPECT_EQ(summary->placeholderText().toStdString(),
              std::string("Analysis failed: ") + ModelReplyError::noValue().what());
    // The reason is read whole: the field is as tall as its wrapped lines.
    QCoreApplication::processEvents();
    // The document margin lies inside the viewport on both sides, so the text wraps at the
    // viewport width less twice that margin. The rectangle measured below is 1 << 20 high merely
    // so that height does not limit the result.
    const int width = summary->viewport()->width() - static_cast<int>(2 * summary->document()->documentMargin());
    EXPECT_GE(summary->viewport()->height(),
              summary->fontMetrics()
                  .boundingRect(QRect(0, 0, width, 1 << 20), Qt::TextWordWrap, summary->placeholderText())
                  .height());
    // The old panel goes before the second analysis, so the check further down sees a panel built
    // from the new result.
    panels.clear();
    select({});

    services.chat = [](RequestContext&, const std::string&, const std::string&) {
        return std::string(R"({"summary":"Invoice of Hansen Lighting over 120.00 EUR."})");
    };
    manager->useAnalysisServices(services);
    manager->analyzeDocumentNow(a, storeA);
    refresh();
    auto& again = show(a);
    // A later analysis that succeeds also removes the stored failure: the placeholder is back to
    // its usual text.
    EXPECT_EQ(part<QPlainTextEdit>(again, "kb-panel-summary")->placeholderText().toStdString(), "Summary \u2026");
}

TEST_F(DocumentPanelTest, WithoutAFileOnlyTheFileCommandsGo) {
    const auto a = document(storeA, "page.html");
    store.setDocumentSourceURL(a, "https://example.org/page");
    refresh();
    auto& panel = show(a);
    // shown() is false for a missing widget too, so the existence of both containers is asserted
    // first. Otherwise the checks below could pass on a wrong name.
    for (const char* name : {"kb-panel-actions", "kb-panel-button-row"}) ASSERT_TRUE(part(panel, name)) << name;
    EXPECT_FALSE(shown(part(panel, "kb-panel-actions")));
    EXPECT_FALSE(shown(part(*part(panel, "kb-panel-button-row"), "kb-panel-open")));
    // The shortcut is an action of its own, and hiding the button would not switch it off, so it
    // is checked separately.
    EXPECT_FALSE(part<QAction>(panel, "kb-panel-open-shortcut")->isEnabled());
    // None of these needs the original file, so they stay while it is absent.
    for (const char* name : {"kb-panel-delete", "kb-panel-website", "kb-panel-preview", "kb-panel-name",
                             "kb-panel-summary", "kb-panel-tabs"})
        EXPECT_TRUE(shown(part(panel, name))) << name;

    // The same panel is kept here: the file commands have to appear in it without a new selection.
    available(a);
    EXPECT_TRUE(shown(part(panel, "kb-panel-actions")));
    EXPECT_TRUE(part<QAction>(panel, "kb-panel-open-shortcut")->isEnabled());
}

TEST_F(DocumentPanelTest, TheRoleDecidesTrashAndImageEditing) {
    // The extension is in capitals, so the edit button also depends on image types being matched
    // regardless of case.
    const auto a = document(storeA, "IMG.HEIC");
    refresh();
    struct Case {
        std::optional<Role> role;
        bool trash;
        bool edit;
    };
    // Add sits between the others: it may edit the image but not move the document to the trash.
    const Case cases[] = {{Role::read, false, false},
                          {Role::add, false, true},
                          {Role::full, true, true},
                          {Role::owner, true, true},
                          {std::nullopt, true, true}};
    for (const auto& c : cases) {
        role = c.role;
        auto& panel = show(a);
        available(a);
        EXPECT_EQ(shown(part(panel, "kb-panel-delete")), c.trash);
        EXPECT_EQ(shown(part(panel, "kb-panel-edit-image")), c.edit);
        if (c.edit) {
            part<QPushButton>(panel, "kb-panel-edit-image")->click();
            // The click only puts the document into the window's dialog state, and that state is
            // what can be checked here.
            EXPECT_EQ(window().state().dialogs().imageDocToEdit->id, a);
        }
        panels.clear();
        select({});
    }
}

TEST_F(DocumentPanelTest, TheWebsiteBlock) {
    // One document for each outcome: no address, text that is no address, a file address, and a
    // long web address. The first two show no website block at all.
    const auto plain = document(storeA, "a.pdf");
    const auto broken = document(storeA, "b.html");
    const auto local = document(storeA, "c.html");
    const auto page = document(storeA, "d.html");
    store.setDocumentSourceURL(broken, "not an address");
    store.setDocumentSourceURL(local, "file:///etc/passwd");
    // 20 characters of prefix and 280 of filler make 300, too long for the two lines the label may
    // take.
    const std::string longAddress = "https://example.org/" + std::string(280, 'x');
    store.setDocumentSourceURL(page, longAddress);
    refresh();
    EXPECT_FALSE(shown(part(show(plain), "kb-panel-website")));
    panels.clear();
    EXPECT_FALSE(shown(part(show(broken), "kb-panel-website")));
    panels.clear();

    // An address that is no web address shows, but opens nothing from a click.
    auto& fileLink = show(local);
    ASSERT_TRUE(shown(part(fileLink, "kb-panel-website")));
    part<QPushButton>(fileLink, "kb-panel-open-url")->click();
    EXPECT_TRUE(opened.empty());
    panels.clear();

    auto& web = show(page);
    auto* address = part<QLabel>(web, "kb-panel-url");
    ASSERT_TRUE(shown(address));
    // The label shows a shortened address with an ellipsis, so the tooltip has to carry the whole
    // one.
    EXPECT_EQ(address->toolTip().toStdString(), longAddress);
    EXPECT_TRUE(web.shownAddress().contains(QChar(0x2026)));
    EXPECT_LE(address->maximumHeight(), 2 * address->fontMetrics().lineSpacing() + 2);
    part<QPushButton>(web, "kb-panel-open-url")->click();
    // The click opens the full stored address, not the shortened text of the label.
    EXPECT_EQ(opened, std::vector<std::string>{longAddress});
    part<QPushButton>(web, "kb-panel-recrawl")->click();
    // A copy, so the second click cannot overwrite the value it is compared with.
    const auto first = window().state().dialogs().crawlTarget;
    part<QPushButton>(web, "kb-panel-recrawl")->click();
    const auto second = window().state().dialogs().crawlTarget;
    ASSERT_TRUE(first && second);
    EXPECT_EQ(second->url, longAddress);
    // The address is the same both times, but each click makes a new uuid, so a repeated request
    // differs from the one before.
    EXPECT_NE(first->uuid, second->uuid);
}

TEST_F(DocumentPanelTest, AScriptRunsAfterTheQuestionWithoutChangingItsMode) {
    // The extension is in capitals here as well, and the script still has to be run with sh.
    const fs::path file = home.path() / "bound" / "deploy.SH";
    fs::create_directories(file.parent_path());
    std::ofstream(file) << "echo hello\n";
    // No execute bit is set. The script is handed to sh as an argument, so it needs none, and the
    // mode must be the same afterwards.
    fs::permissions(file, fs::perms::owner_read | fs::perms::owner_write | fs::perms::group_read);
    struct stat before {};
    ASSERT_EQ(::stat(file.c_str(), &before), 0);
    const auto a = document(storeA, "deploy.SH");
    store.setDocumentSource(a, file.string(), std::nullopt);
    refresh();
    auto& panel = show(a);
    EXPECT_FALSE(shown(part(panel, "kb-run-script")));
    available(a);
    auto* button = part<QToolButton>(panel, "kb-run-script");
    ASSERT_TRUE(shown(button));

    agree = false;
    // A refused question is still asked, once, but nothing reaches the launch hook.
    button->click();
    settleTasks(panel);
    EXPECT_EQ(asked, std::vector<QString>{QStringLiteral("Run “deploy.SH” in a terminal?")});
    EXPECT_TRUE(launched.empty());

    agree = true;
    button->click();
    settleTasks(panel);
    ASSERT_EQ(launched.size(), 1u);
    // The path is an argument of its own, so no shell quoting is involved. With no TERMINAL
    // reported by the environment hook, the command is x-terminal-emulator.
    EXPECT_EQ(launched[0], (std::vector<std::string>{"x-terminal-emulator", "-e", "sh", file.string()}));
    struct stat after {};
    ASSERT_EQ(::stat(file.c_str(), &after), 0);
    EXPECT_EQ(after.st_mode, before.st_mode);
}

TEST_F(DocumentPanelTest, ScriptsInASharedStoreAndOtherFilesHaveNoButton) {
    const auto script = document(storeA, "run.sh");
    const auto python = document(storeA, "tool.py");
    // Only the last extension counts: this is a text file although ".command" is in its name.
    const auto text = document(storeA, "run.command.txt");
    refresh();
    for (const auto& id : {script, python, text}) available(id);
    // Even the owner role hides the button, since having a role at all is what rules it out.
    role = Role::owner;
    EXPECT_FALSE(shown(part(show(script), "kb-run-script")));
    panels.clear();
    // The same script without a role gets its button, which shows that the role, not the file, hid
    // it before.
    role.reset();
    EXPECT_TRUE(shown(part(show(script), "kb-run-script")));
    panels.clear();
    EXPECT_FALSE(shown(part(show(python), "kb-run-script")));
    panels.clear();
    EXPECT_FALSE(shown(part(show(text), "kb-run-script")));
}

TEST_F(DocumentPanelTest, ALaunchFailureGoesToTheDebugLogOnly) {
    const fs::path file = home.path() / "x.bash";
    std::ofstream(file) << "true\n";
    const auto a = document(storeA, "x.bash");
    store.setDocumentSource(a, file.string(), std::nullopt);
    refresh();
    available(a);
    std::vector<std::pair<std::string, std::string>> logged;
    // The hooks are set by hand instead of through show(), which would install a launch hook that
    // succeeds.
    auto& panel = infoPanel();
    auto& hooks = panel.model().documentHooks;
    hooks.confirm = [](const QString&) { return true; };
    hooks.environment = [](const std::string& name) -> std::optional<std::string> {
        return name == "TERMINAL" ? std::optional<std::string>("missing-terminal-program") : std::nullopt;
    };
    std::vector<std::vector<std::string>> tried;
    hooks.launch = [&](const std::vector<std::string>& arguments) -> std::optional<std::string> {
        tried.push_back(arguments);
        return "No such program";
    };
    hooks.log = [&](const std::string& tag, const std::string& text) { logged.emplace_back(tag, text); };
    select({a});
    auto* shownPanel = panel.findChild<DocumentPanel*>();
    ASSERT_TRUE(shownPanel);
    part<QToolButton>(*shownPanel, "kb-run-script")->click();
    settleTasks(*shownPanel);
    // A $TERMINAL that is not found falls back to the desktop's terminal.
    ASSERT_EQ(tried.size(), 1u);
    // A single attempt means the missing program was ruled out before launching, not launched and
    // failed. The .bash extension selects bash, where .SH selected sh.
    EXPECT_EQ(tried[0], (std::vector<std::string>{"x-terminal-emulator", "-e", "bash", file.string()}));
    ASSERT_EQ(logged.size(), 1u);
    EXPECT_EQ(logged[0].first, "KB SCRIPT");
    EXPECT_EQ(logged[0].second, "Terminal launch failed: No such program");
}

// "Preview" shows the file in the program's preview window, made at this first need as Space
// makes it.
TEST_F(DocumentPanelTest, PreviewOpensThePreviewWindow) {
    const fs::path file = home.path() / "offer.txt";
    std::ofstream(file) << "An offer.\n";
    const auto a = document(storeA, "offer.txt");
    store.setDocumentSource(a, file.string(), std::nullopt);
    refresh();
    available(a);
    // One controller is shared by the whole process, so it is closed before the test, in case an
    // earlier one left it open, and again at the end.
    auto& preview = PreviewController::shared();
    preview.close();
    auto& panel = show(a);
    part<QPushButton>(panel, "kb-panel-quicklook")->click();
    // The preview opens through a task, so its window can be checked only after the tasks have
    // settled.
    settleTasks(panel);
    EXPECT_TRUE(preview.isVisible());
    ASSERT_EQ(preview.count(), 1);
    EXPECT_EQ(preview.item(0), std::optional<fs::path>(file));
    preview.close();
}

TEST_F(DocumentPanelTest, HeaderIndicatorsAndTheSummaryHeight) {
    const auto a = document(storeA, "a.pdf");
    refresh();
    auto& panel = show(a);
    auto* name = part<QLabel>(panel, "kb-panel-name");
    EXPECT_EQ(name->maximumHeight(), 3 * name->fontMetrics().lineSpacing());
    EXPECT_TRUE(name->textInteractionFlags() & Qt::TextSelectableByMouse);
    EXPECT_FALSE(shown(part(panel, "kb-panel-naming")));
    // The indicators follow the manager's id sets directly: the checks come right after set(),
    // with no refresh or event run between.
    manager->autoNamingDocIds.set({a});
    EXPECT_TRUE(shown(part(panel, "kb-panel-naming")));
    manager->autoNamingDocIds.set({});
    EXPECT_FALSE(shown(part(panel, "kb-panel-naming")));

    auto* summary = part<QPlainTextEdit>(panel, "kb-panel-summary");
    const int line = summary->fontMetrics().lineSpacing();
    summary->setPlainText("one line");
    const int two = summary->height();
    summary->setPlainText("1\n2\n3\n4\n5\n6\n7\n8\n9\n10");
    const int six = summary->height();
    // The height follows the text only within limits, two lines at least and six at most, so going
    // from one line to ten adds 6 - 2 = 4 line heights. Frame and margins cancel out in the
    // subtraction.
    EXPECT_EQ(six - two, 4 * line);
    EXPECT_EQ(summary->placeholderText().toStdString(), "Summary …");

    // The progress indicator takes the summary's place while the analysis runs, and the summary
    // returns when the set is empty.
    manager->analyzingDocIds.set({a});
    EXPECT_FALSE(shown(summary));
    EXPECT_TRUE(shown(part(panel, "kb-panel-analyzing")));
    manager->analyzingDocIds.set({});
    EXPECT_TRUE(shown(summary));
}

// At the panel's least width every text, button and tab stays inside the panel: values wrap,
// nothing widens the panel's column past what it shows.
TEST_F(DocumentPanelTest, AtTheLeastWidthNothingReachesPastThePanelsEdge) {
    // The desktop's usual sans font at its usual size, as the program's pictures are made.
    const QFont before = QApplication::font();
    QFont font(QStringLiteral("DejaVu Sans"));
    // A size in pixels does not depend on the screen's resolution, so the measured widths stay
    // comparable between machines.
    font.setPixelSize(13);
    QApplication::setFont(font);
    // The application font is shared by the whole process. The guard puts it back even when an
    // ASSERT leaves the test early.
    const auto restore = qScopeGuard([&] { QApplication::setFont(before); });
    const auto a = document(storeA, "Lease Lindqvist mill.pdf");
    for (const char* name : {"lease", "2026"})
        store.setTag(a, store.createTag(kelvane::testing::tagName(name), std::nullopt).id, true);
    store.setNote(a, storeA, "", "Ask about the heating costs.", std::vector<float>{1.0f, 0.0f, 0.0f});
    refresh();
    available(a);
    auto& panel = show(a);
    InfoPanel* area = panels.back().get();
    for (const int width : {200, 250}) {
        area->resize(width, 900);
        QCoreApplication::processEvents();
        // Laying out can post further events, for instance when wrapped text changes a height, so
        // a second run handles what the first one left.
        QCoreApplication::processEvents();
        QWidget* viewport = area->viewport();
        const int room = viewport->width();
        EXPECT_LE(area->widget()->width(), room) << width;
        bool heading = false;
        for (QWidget* w : panel.findChildren<QWidget*>()) {
            // isVisibleTo() takes the parents up to the area into account, unlike shown(), so
            // widgets on hidden pages are skipped.
            if (!w->isVisibleTo(area) || w->width() <= 0) continue;
            if (!qobject_cast<QLabel*>(w) && !qobject_cast<QAbstractButton*>(w) && !qobject_cast<QTabBar*>(w)) continue;
            // Mapped into the viewport, so the offsets of all nested parents count. A label
            // starting at 190 and 20 wide ends at 210 and fails in a room of 200.
            const int right = w->mapTo(viewport, QPoint(w->width(), 0)).x();
            EXPECT_LE(right, room) << width << " " << w->metaObject()->className() << " "
                                   << w->objectName().toStdString() << " ends at " << right << " of " << room;
            // A heading wraps only where its line does not fit: at the usual width it is one line.
            auto* label = qobject_cast<QLabel*>(w);
            if (label && label->text() == "Fields per document types") {
                heading = true;
                if (width == 250) {
                    // Less than two line heights means the heading has not wrapped. At 200 it may
                    // wrap, so nothing is asked of it there.
                    EXPECT_LT(label->height(), 2 * label->fontMetrics().lineSpacing());
                }
            }
        }
        // Guards the check above, which would pass unnoticed if the heading were not found.
        EXPECT_TRUE(heading) << width;
    }
}

TEST_F(DocumentPanelTest, TheIndexStatusOpensTheInspector) {
    const auto a = document(storeA, "Scan.PDF");
    refresh();
    auto& panel = show(a);
    auto* indexed = part<QPushButton>(panel, "kb-panel-indexed");
    ASSERT_TRUE(indexed);
    // A precondition for the singular in "1 section" below.
    ASSERT_EQ(byId(a)->chunkCount, 1);
    EXPECT_EQ(indexed->text().toStdString(), "1 section");
    EXPECT_EQ(indexed->toolTip().toStdString(), "Details");
    indexed->click();
    // The window answers the request with the chunk inspector of the document.
    EXPECT_EQ(openedWindows, (std::vector<std::pair<std::string, std::string>>{{"chunk-inspector", a}}));
    std::vector<std::string> labels;
    for (auto* label : part(panel, "kb-panel-details")->findChildren<QLabel*>("kb-info-row-label"))
        labels.push_back(label->text().toStdString());
    // The whole list is compared, so an added, missing or reordered row fails too.
    EXPECT_EQ(labels, (std::vector<std::string>{"Size", "Added", "Extension"}));
}

}  // namespace
}  // namespace kelvane::testing
