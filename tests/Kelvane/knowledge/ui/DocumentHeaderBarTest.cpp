// The documents header bar offscreen on a real store: the title group's forms and buttons by
// window kind and role, the progress group, the search box and saved searches, the info-panel
// toggle, the add menu and the clean-up entries.
#include "Kelvane/knowledge/ui/header/DocumentHeaderBar.h"
#include "tests/support/StoredNames.h"
#include "Kelvane/drafts/DraftStore.h"
#include "Kelvane/knowledge/KBFortschritt.h"
#include "Kelvane/knowledge/browser/WindowRules.h"
#include "Kelvane/knowledge/ui/DocumentListModel.h"
#include "Kelvane/knowledge/ui/header/IndexingProgressPopover.h"
#include "Kelvane/knowledge/ui/KnowledgeBaseState.h"
#include "Kelvane/knowledge/ui/header/SearchSyntaxPopover.h"
#include "Kelvane/ui/FileChooser.h"
#include "Kelvane/ui/ScopedConnection.h"
#include "Kelvane/ui/Style.h"
#include "Kelvane/windowstate/MainViewState.h"
#include "tests/Kelvane/knowledge/ui/KnowledgeBaseFixture.h"
#include "tests/support/gui/GuiTestMain.h"

#include <QAction>
#include <QVBoxLayout>
#include <QApplication>
#include <QLabel>
#include <QLineEdit>
#include <QMenu>
#include <QProgressBar>
#include <QTest>
#include <QPointer>
#include <QToolButton>

#include <unicode/locid.h>

#include <QScreen>

#include <gtest/gtest.h>

#include <fstream>

#include <thread>

namespace kelvane::testing {
namespace {

namespace fs = std::filesystem;
using Role = DocumentListModel::ShareRole;
using Art = KBBrowser::CleanupKind;

// Each test asks bar() for a header bar. It opens a window on a store, puts a DocumentListModel
// over that window and a DocumentHeaderBar over that list. The environment lambdas read the fields
// below when they are called, so a test steers a bar by setting `bound`, `missing` or `progress`
// and then making or rebuilding it. Calls that would leave the bar, such as a new chat, are
// recorded here for the test to compare.
struct DocumentHeaderBarTest : KnowledgeBaseFixture {
    KBFortschritt progress;
    std::unique_ptr<DraftStore> drafts;
    // The bar is built from a reference to its list model, so a list must outlive the bar made
    // from it. Holding both by unique_ptr keeps their addresses fixed when a second call of bar()
    // makes the vectors grow, and references returned earlier stay good.
    std::vector<std::unique_ptr<DocumentListModel>> lists;
    std::vector<std::unique_ptr<DocumentHeaderBar>> bars;
    // The folder the store is bound to, as the bar's environment reports it for whatever project
    // id it asks about. Empty means bound to no folder.
    std::optional<fs::path> bound;
    int missing = 0;
    // One entry for each new chat asked for, in order: the project id, then the smart folder's id,
    // or nothing when the chat was started from an ordinary store window.
    std::vector<std::pair<std::string, std::optional<std::string>>> chats;

    void SetUp() override {
        KnowledgeBaseFixture::SetUp();
        // Made before any bar exists, because the lambda that bar() puts into the environment
        // dereferences this pointer whenever the bar asks for drafts.
        drafts = std::make_unique<DraftStore>(store, DraftStore::Collaborators{&sync, &debugLog, {}, {}});
        project(storeA, "S", false);
        manager->selectProject(storeA);
        settleAll();
    }
    void TearDown() override {
        // The tasks are waited for while the bars still live, since settleBars() asks their models
        // for the count. After that the order is from user to used: bars, then the lists they
        // refer to, then the draft store their environment reaches, then the base fixture with the
        // store beneath.
        settleBars();
        bars.clear();
        lists.clear();
        drafts.reset();
        KnowledgeBaseFixture::TearDown();
    }
    // Opens a documents window and returns a bar already built and shown. `smart` makes it a smart
    // folder's window, and `role` is the share role the list reports, where nothing stands for a
    // store of one's own. The fixture keeps ownership, so bars from earlier calls live on beside
    // the new one until TearDown().
    DocumentHeaderBar& bar(const std::string& projectId, std::optional<KBSmartSearch> smart = std::nullopt,
                           std::optional<Role> role = std::nullopt) {
        auto& w = open(projectId, KnowledgeBaseViewModel::Mode::documents, std::move(smart));
        lists.push_back(std::make_unique<DocumentListModel>(w, &worker));
        // The role is captured by value, so a bar keeps the role it was made with even after the
        // caller's variable is gone. The environment lambdas further down capture the fixture
        // instead and see later changes.
        lists.back()->hooks().shareRole = [role] { return role; };
        bars.push_back(std::make_unique<DocumentHeaderBar>(*lists.back(), nullptr, &worker));
        auto& env = bars.back()->model().environment();
        env.folderURL = [this](const std::string&) { return bound; };
        env.missingCount = [this](const std::string&) { return missing; };
        env.newChat = [this](const std::string& id, const std::optional<std::string>& smartId) {
            chats.emplace_back(id, smartId);
        };
        env.progress = &progress;
        env.drafts = [this]() -> DraftStore& { return *drafts; };
        // The constructor ran before the environment was filled in. This rebuild is what makes the
        // groups with the folder, missing count, progress and drafts set above.
        bars.back()->rebuild();
        bars.back()->show();
        return *bars.back();
    }
    // Runs the main thread's share of the work until neither a bar's model nor the draft store
    // counts a running task. A finished task may hand its result to the main executor, so the
    // queue is drained in the same loop that waits. One round is run even if nothing is busy,
    // which clears deletions and closures already queued.
    void settleBars() {
        const auto busy = [&] {
            for (const auto& b : bars)
                if (b->model().runningTasks() > 0) return true;
            return false;
        };
        do {
            // Deletions asked for with deleteLater() are sent by name here, because outside a
            // running event loop processEvents() leaves them pending.
            QCoreApplication::sendPostedEvents(nullptr, QEvent::DeferredDelete);
            MainExecutor::shared().drain();
            std::this_thread::yield();
        } while (busy() || (drafts && drafts->runningTasks() > 0));
        settleAll();
    }
    // Finds a descendant by object name and type, passing over hidden ones, and gives null if none
    // is left. Tests use that null to check that a button is absent, so a result must be checked
    // before it is dereferenced.
    template <class T = QWidget>
    static T* shown(DocumentHeaderBar& b, const char* name) {
        for (auto* w : b.findChildren<T*>(QString::fromLatin1(name)))
            if (!w->isHidden()) return w;
        return nullptr;
    }
    //! Rebuilt, the pieces it left gone.
    static void rebuilt(DocumentHeaderBar& b) {
        // Pointers to the bar's child widgets taken before this call may dangle after it. Tests
        // look the widgets up again, or hold them in a QPointer where the survival of the old one
        // is the question.
        b.rebuild();
        QCoreApplication::sendPostedEvents(nullptr, QEvent::DeferredDelete);
    }
    static QToolButton* button(DocumentHeaderBar& b, const char* name) { return shown<QToolButton>(b, name); }
    // Adds a document to storeA and marks it as a copy of `of`. The id in `of` isn't looked up
    // here, which lets a test name an original that does not exist.
    std::string duplicate(const std::string& name, const std::string& of) {
        const auto id = document(storeA, name);
        store.setDocumentDuplicate(id, of);
        return id;
    }
};

TEST_F(DocumentHeaderBarTest, TitleGroupByWindowKindAndRole) {
    const auto original = document(storeA, "original.pdf");
    // Three copies of one original give the "(3)" expected on the button further down: the
    // original itself isn't counted.
    for (int i = 0; i < 3; ++i) duplicate("copy" + std::to_string(i) + ".pdf", original);
    manager->refresh();
    settleAll();
    bound = home.path() / "bound";
    missing = 2;
    // One row for each kind of viewer. The add role separates the two rights: it gets the add menu
    // and the file-manager button but no clean-up. A reader and the window over all stores are
    // left with the title and New Chat.
    const struct {
        const char* name;
        std::string projectId;
        std::optional<Role> role;
        bool addMenu, fileManager, cleanUp;
    } cases[] = {
        {"own store", storeA, std::nullopt, true, true, true},
        {"owner", storeA, Role::owner, true, true, true},
        {"full", storeA, Role::full, true, true, true},
        {"add may add, not delete", storeA, Role::add, true, true, false},
        {"read", storeA, Role::read, false, false, false},
        {"all stores", KnowledgeBaseViewModel::allProjectsID, std::nullopt, false, false, false},
    };
    // The bars of earlier rows are still alive, but the lookups search only the children of `b`,
    // so no button of another row can be found by mistake.
    for (const auto& c : cases) {
        auto& b = bar(c.projectId, std::nullopt, c.role);
        EXPECT_TRUE(shown<QLabel>(b, "kb-files-title")) << c.name;
        EXPECT_EQ(button(b, "kb-add-menu") != nullptr, c.addMenu) << c.name;
        EXPECT_EQ(button(b, "kb-show-in-finder") != nullptr, c.fileManager) << c.name;
        ASSERT_TRUE(button(b, "kb-new-chat")) << c.name;
        EXPECT_FALSE(button(b, "kb-smart-new-chat")) << c.name;
        EXPECT_EQ(button(b, "kb-delete-duplicates") != nullptr, c.cleanUp) << c.name;
        EXPECT_EQ(button(b, "kb-remove-missing") != nullptr, c.cleanUp) << c.name;
        // The texts are read only where the buttons are expected, because button() gives null in
        // the other rows.
        if (c.cleanUp) {
            EXPECT_EQ(button(b, "kb-delete-duplicates")->text(), QString("Delete Duplicates (3)"));
            EXPECT_EQ(button(b, "kb-remove-missing")->text(), QString("Remove Missing (2)"));
        }
        // The record is shared by all bars of the fixture. Emptied here, its one entry must come
        // from this row's click.
        chats.clear();
        button(b, "kb-new-chat")->click();
        ASSERT_EQ(chats.size(), 1u) << c.name;
        EXPECT_EQ(chats[0], std::pair(c.projectId, std::optional<std::string>())) << c.name;
    }

    // Not bound to a folder: no file-manager button; no missing files: no such button.
    bound.reset();
    // The next bar reads both fields afresh through its environment. The copies are still in the
    // store, so its duplicates button stays while the other two go.
    missing = 0;
    auto& b = bar(storeA);
    EXPECT_TRUE(button(b, "kb-add-menu"));
    EXPECT_FALSE(button(b, "kb-show-in-finder"));
    EXPECT_TRUE(button(b, "kb-delete-duplicates"));
    EXPECT_FALSE(button(b, "kb-remove-missing"));
}

TEST_F(DocumentHeaderBarTest, SmartFolderShowsItsOwnTitleAndChatOnly) {
    // Folder and missing files are both present on purpose. In an ordinary store window they would
    // bring up buttons, so their absence below comes from the window being a smart folder's.
    bound = home.path() / "bound";
    missing = 4;
    KBSmartSearch smart{"smart-1", storeA, "Invoices", "+invoice tag:Tax", {}, std::string("zz")};
    auto& b = bar(storeA, smart);
    EXPECT_EQ(shown<QLabel>(b, "kb-smart-name")->text(), QString("Invoices"));
    EXPECT_EQ(shown<QLabel>(b, "kb-smart-query")->toolTip(), QString("+invoice tag:Tax"));
    // An unreadable colour is purple.
    EXPECT_EQ(shown<QLabel>(b, "kb-smart-icon")->property("kb-tint").toString(),
              Style::color(SemanticColor::systemPurple).name());
    for (const char* none :
         {"kb-add-menu", "kb-show-in-finder", "kb-new-chat", "kb-delete-duplicates", "kb-remove-missing"})
        EXPECT_FALSE(button(b, none)) << none;
    EXPECT_TRUE(shown(b, "kb-search"));
    EXPECT_TRUE(button(b, "kb-info-panel-toggle"));
    // The chat carries both ids, the store's and "smart-1", where the ordinary New Chat button
    // passes no second id.
    button(b, "kb-smart-new-chat")->click();
    ASSERT_EQ(chats.size(), 1u);
    EXPECT_EQ(chats[0], std::pair(storeA, std::optional<std::string>("smart-1")));
}

// Walks one bar through the states of the work: idle, model download, indexing, analysis and
// paused analysis. The flags are set on the manager and followed by a rebuild, while the figures
// come from the progress model and can reach the label without one.
TEST_F(DocumentHeaderBarTest, ProgressGroupFollowsTheManagerAndTheProgressModel) {
    auto& b = bar(storeA);
    EXPECT_FALSE(button(b, "kb-pause-indexing"));

    manager->isDownloadingModel.set(true);
    rebuilt(b);
    EXPECT_FALSE(shown<QLabel>(b, "kb-progress-text"));
    auto* bar = shown<QProgressBar>(b, "kb-progress-bar");
    ASSERT_TRUE(bar);
    EXPECT_EQ(bar->maximum(), 0);  // indeterminate
    EXPECT_EQ(bar->width(), DocumentHeaderBar::progressBarWidth);
    EXPECT_TRUE(button(b, "kb-pause-indexing"));
    EXPECT_TRUE(button(b, "kb-progress-help"));
    EXPECT_EQ(button(b, "kb-cancel-indexing")->toolTip(),
              QString("Cancel indexing – documents already indexed are kept."));
    manager->isDownloadingModel.set(false);

    // Percentages are cut off, not rounded: 0.999 is 99.9 % and reads 99, so the text does not
    // claim 100 before the work is done, and 0.427 reads 42. A fraction of 0 gives an empty text.
    const struct {
        double fraction;
        QString text;
    } indexing[] = {{0.999, "Indexing 99 %"}, {0.427, "Indexing 42 %"}, {0, ""}};
    manager->isIndexing.set(true);
    rebuilt(b);
    for (const auto& c : indexing) {
        // There is no rebuild in this loop, so the label already in the bar has to follow the
        // model. It is looked up with findChild() and not shown(), which also finds a label that
        // is hidden, as one with an empty text may be.
        progress.setIndexing(c.fraction);
        auto* text = b.findChild<QLabel*>("kb-progress-text");
        ASSERT_TRUE(text);
        EXPECT_EQ(text->text(), c.text);
    }
    manager->isIndexing.set(false);

    manager->isAnalyzingBatch.set(true);
    manager->analyzeTotal.set(9);
    progress.setAnalyzedCount(4);
    progress.setAnalyzing(0.5);
    rebuilt(b);
    EXPECT_EQ(shown<QLabel>(b, "kb-progress-text")->text(), QString("Analysing 4 of 9 …"));
    EXPECT_EQ(button(b, "kb-pause-indexing")->property("kb-symbol").toString(), QString("pause.fill"));
    // Pausing leaves the analysis flag set. The text gives way to "Paused" and the button turns
    // into one for continuing, while the bar keeps its place (the fraction 0.5 set above is the
    // value 500) and the cancel button still speaks of the analysis.
    manager->isPaused.set(true);
    rebuilt(b);
    EXPECT_EQ(shown<QLabel>(b, "kb-progress-text")->text(), QString("Paused"));
    EXPECT_EQ(shown<QProgressBar>(b, "kb-progress-bar")->value(), 500);
    EXPECT_EQ(button(b, "kb-pause-indexing")->property("kb-symbol").toString(), QString("play.fill"));
    EXPECT_EQ(button(b, "kb-pause-indexing")->toolTip(), QString("Continue"));
    EXPECT_EQ(button(b, "kb-cancel-indexing")->toolTip(),
              QString("Stop analysis – documents stay indexed, summaries can be added later."));

    // The popover and the flag in the window's state go together: the click sets the flag and
    // opens the popover, and closing the popover clears the flag again. Deferred deletions are
    // sent before the last check, so it holds once the popover is gone.
    button(b, "kb-progress-help")->click();
    EXPECT_TRUE(b.model().list().window().state().statistics().showProgressHelp);
    ASSERT_TRUE(b.progressHelp());
    EXPECT_EQ(b.progressHelp()->width(), DocumentHeaderBar::progressHelpWidth);
    b.progressHelp()->close();
    QCoreApplication::sendPostedEvents(nullptr, QEvent::DeferredDelete);
    EXPECT_FALSE(b.model().list().window().state().statistics().showProgressHelp);
    manager->isPaused.set(false);
    manager->isAnalyzingBatch.set(false);
}

// The figures of the work in progress change many times a second, and the bar is built anew
// as documents are read: the buttons after the text keep their places, where a user aims.
TEST_F(DocumentHeaderBarTest, TheButtonsBesideTheWorkInProgressKeepTheirPlacesAsItsFiguresChange) {
    auto& b = bar(storeA);
    // No layout sizes this bar, so it is given a fixed width and the height that goes with it.
    // With the width constant, a move of the button can come only from the contents before it.
    b.resize(1200, b.heightForWidth(1200));
    manager->isIndexing.set(true);
    progress.setIndexing(0.42);
    rebuilt(b);
    // Gives the help button's x in the bar's own coordinates, whichever group it lies in. Pending
    // layout requests are delivered first, since otherwise the old position would be read. Without
    // a button the result is -1, which the ASSERT_GE below stops at.
    const auto helpAt = [&] {
        QCoreApplication::sendPostedEvents(nullptr, QEvent::LayoutRequest);
        QToolButton* help = button(b, "kb-progress-help");
        return help ? help->mapTo(&b, QPoint(0, 0)).x() : -1;
    };
    const int at = helpAt();
    ASSERT_GE(at, 0);
    // The steps mix texts of different widths, "Indexing 11 %" and "Indexing 48 %", with the empty
    // text of 0.0, and mix changes of the existing label with bars built anew. Both ways must
    // leave the button at the x measured at the start.
    const struct {
        double fraction;
        bool rebuild;
    } steps[] = {{0.11, false}, {0.48, true}, {0.17, false}, {0.999, true}, {0.11, true}, {0.0, false}, {0.7, true}};
    for (const auto& step : steps) {
        SCOPED_TRACE(step.fraction);
        progress.setIndexing(step.fraction);
        if (step.rebuild) rebuilt(b);
        EXPECT_EQ(helpAt(), at) << "the help moved as the figures changed";
    }
    manager->isIndexing.set(false);
}

TEST_F(DocumentHeaderBarTest, SearchFieldWidensWithTextAndOffersSaveAndClear) {
    auto& b = bar(storeA);
    auto* field = b.searchField();
    EXPECT_EQ(field->width(), DocumentHeaderModel::searchFieldWidth);
    EXPECT_FALSE(button(b, "kb-save-search"));
    EXPECT_FALSE(button(b, "kb-clear-search"));
    // One character is enough to widen the field and offer Save and Clear, but it starts no
    // search: the query is in the window's state while the results and the record of searches
    // asked stay empty.
    QTest::keyClicks(field, "x");
    auto& w = b.model().list().window();
    EXPECT_EQ(w.state().search().searchQuery, "x");
    EXPECT_EQ(field->width(), DocumentHeaderModel::searchFieldWidthWithText);
    EXPECT_TRUE(button(b, "kb-save-search"));
    EXPECT_TRUE(w.state().search().searchResults.empty());
    EXPECT_TRUE(search.asked.empty());
    button(b, "kb-clear-search")->click();
    EXPECT_EQ(w.state().search().searchQuery, "");
    EXPECT_EQ(field->text(), QString());
    EXPECT_EQ(field->width(), DocumentHeaderModel::searchFieldWidth);

    // Blanks count as text for the buttons. The click on Save only raises the sheet's flag;
    // whether a blank text is stored is decided later, in saveSearch().
    QTest::keyClicks(field, "   ");
    EXPECT_TRUE(button(b, "kb-save-search"));
    button(b, "kb-save-search")->click();
    EXPECT_TRUE(w.state().search().showSaveSearchSheet);
}

TEST_F(DocumentHeaderBarTest, SavingASearchStoresTheTrimmedNameAndTextOfThatMoment) {
    // `accepted` is the return value of saveSearch() and `stored` is what must be in the store
    // afterwards. They differ for a blank text, which is accepted and yet stores nothing, while a
    // blank name is refused. Trimming touches the ends only: "  +tax rech*\t" becomes "+tax rech*"
    // with its inner blank kept.
    const struct {
        const char* name;
        std::string projectId;
        std::string query;
        std::string entered;
        bool accepted;
        std::optional<std::pair<std::string, std::string>> stored;
    } cases[] = {
        {"blank name", storeA, "tax", " \t ", false, std::nullopt},
        {"blank text", storeA, "   ", "Name", true, std::nullopt},
        {"padded name and text", storeA, "  +tax rech*\t", "\t Taxes  ", true, std::pair("Taxes", "+tax rech*")},
        {"all stores", KnowledgeBaseViewModel::allProjectsID, "report", "Reports", true,
         std::pair("Reports", "report")},
    };
    for (const auto& c : cases) {
        auto& b = bar(c.projectId);
        auto& w = b.model().list().window();
        // The text is changed between asking for the sheet and saving. If the text from the time
        // of asking were kept, "earlier" would be stored in place of the row's query.
        w.setSearchQuery("earlier");
        b.model().askSaveSearch();
        w.setSearchQuery(c.query);
        // The rows share one store and their searches stay in it, so a row is judged by the growth
        // of the list and not by its length.
        const auto before = store.listSmartSearches(c.projectId).size();
        EXPECT_EQ(b.model().saveSearch(c.entered), c.accepted) << c.name;
        settleAll();
        const auto after = store.listSmartSearches(c.projectId);
        if (!c.stored) {
            EXPECT_EQ(after.size(), before) << c.name;
            continue;
        }
        ASSERT_EQ(after.size(), before + 1) << c.name;
        const auto found =
            std::find_if(after.begin(), after.end(), [&](const KBSmartSearch& s) { return s.name == c.stored->first; });
        ASSERT_NE(found, after.end()) << c.name;
        EXPECT_EQ(found->query, c.stored->second) << c.name;
        EXPECT_EQ(found->projectId, c.projectId) << c.name;
        EXPECT_FALSE(found->colorHex) << c.name;
    }
}

TEST_F(DocumentHeaderBarTest, SyntaxButtonOpensThePopoverAndApplyReplacesTheText) {
    auto& b = bar(storeA);
    b.searchField()->setFocus();
    QTest::keyClicks(b.searchField(), "old");
    button(b, "kb-search-syntax-button")->click();
    ASSERT_TRUE(b.syntaxPopover());
    EXPECT_EQ(b.syntaxPopover()->width(), SearchSyntaxPopover::popoverWidth);
    // The phrase field writes its words in quotation marks, so applying yields "annual report"
    // with the quotes. The typed "old" must be gone, since the result takes the place of the text
    // and isn't added to it.
    b.syntaxPopover()->model().setText(SearchSyntaxModel::Field::phrase, "annual report");
    b.syntaxPopover()->model().apply();
    QCoreApplication::sendPostedEvents(nullptr, QEvent::DeferredDelete);
    EXPECT_FALSE(b.syntaxPopover());
    EXPECT_EQ(b.searchField()->text(), QString("\"annual report\""));
}

// Under a syntax button at the screen's right edge, as in a full-screen window, the popover
// stays on the screen.
TEST_F(DocumentHeaderBarTest, ThePopoverStaysOnTheScreenUnderAButtonAtItsEdge) {
    auto& b = bar(storeA);
    // The bar was made without a parent, so this is the bar itself, and moving it moves the button
    // across the screen.
    QWidget* window = b.window();
    QToolButton* syntax = button(b, "kb-search-syntax-button");
    const QRect free = syntax->screen()->availableGeometry();
    const QPoint inWindow = syntax->mapTo(window, QPoint(syntax->width() - 1, 0));
    // Puts the button's last pixel column at the screen's right edge. QRect::right() is itself the
    // last column, hence width() - 1 above. Since move() places the frame, the frame's extra width
    // is taken off too. With a right edge of 1919, the column at 900 in the window and no frame,
    // the window goes to x = 1019.
    window->move(free.right() - inWindow.x() - (window->frameGeometry().width() - window->width()), free.top());
    QApplication::processEvents();
    syntax->click();
    ASSERT_TRUE(b.syntaxPopover());
    // Events are run before measuring, so that the geometry is read after the popover has been
    // shown and placed.
    QApplication::processEvents();
    const QRect shown = b.syntaxPopover()->frameGeometry();
    EXPECT_TRUE(free.contains(shown)) << "the popover at " << shown.x() << "," << shown.y() << " " << shown.width()
                                      << "×" << shown.height() << " runs past the screen's " << free.right();
}

TEST_F(DocumentHeaderBarTest, InfoPanelToggleFlipsTheStoredSetting) {
    auto& b = bar(storeA);
    auto& w = b.model().list().window();
    // Starts from a known setting, so the click below must switch it on. The result is then read
    // in three places: the window's model, the stored setting and the tint of the button.
    w.setShowInfoPanel(false);
    settleAll();
    auto* toggle = button(b, "kb-info-panel-toggle");
    EXPECT_EQ(toggle->property("kb-tint").toString(), Style::color(SemanticColor::secondaryLabel).name());
    toggle->click();
    settleAll();
    EXPECT_TRUE(w.showInfoPanel());
    EXPECT_TRUE(settings.boolValue("kbShowInfoPanel"));
    EXPECT_EQ(toggle->property("kb-tint").toString(), Style::color(SemanticColor::accent).name());
}

TEST_F(DocumentHeaderBarTest, AddMenuEntriesImportIntoTheFolderShownAndOpenTheSheets) {
    auto& b = bar(storeA);
    auto* menuButton = button(b, "kb-add-menu");
    ASSERT_TRUE(menuButton);
    EXPECT_EQ(menuButton->toolTip(), QString("Add files, folder, audio memo, website – or start a chat"));
    EXPECT_EQ(menuButton->text(), QString("New"));
    auto* menu = menuButton->menu();
    b.fillAddMenu(menu);
    settleBars();
    // The work of an entry runs after the click, and so may a rebuild of the bar: each entry is
    // taken from the menu shown then.
    const auto action = [&](const char* name) {
        auto* current = button(b, "kb-add-menu")->menu();
        b.fillAddMenu(current);
        return current->findChild<QAction*>(QString::fromLatin1(name));
    };
    QStringList titles;
    // A separator has no text of its own, so it is written as "-" to make its place in the order
    // part of the comparison.
    for (auto* a : menu->actions()) titles << (a->isSeparator() ? QString("-") : a->text());
    EXPECT_EQ(titles, (QStringList{"Import Files …", "Import Folder …", "New Folder", "Add Website", "Audio Memo…",
                                   "New Smart Folder …", "-", "+ New Document", "Document Templates…"}));
    EXPECT_TRUE(action("kb-document-templates")->isEnabled());
    EXPECT_FALSE(action("kb-new-document")->menu()) << "no templates: a plain item";

    auto& w = b.model().list().window();
    // Where a new folder goes depends on the view. Icons use the folder that is open, columns the
    // last folder of the path ("inner" of "top", "inner"), and a list gives no parent. Both places
    // are filled on each turn, so only the view mode can account for the difference.
    const struct {
        const char* mode;
        std::optional<std::string> expected;
    } targets[] = {{"icons", "folder-1"}, {"columns", "inner"}, {"list", std::nullopt}};
    for (const auto& t : targets) {
        view.setKbViewMode(t.mode);
        w.state().updateSelection([](auto& s) {
            s.iconViewFolderId = "folder-1";
            s.columnPath = {"top", "inner"};
        });
        // The target of the turn before would satisfy the ASSERT_TRUE below even if the entry did
        // nothing, so it is cleared first.
        w.state().updateDialogs([](auto& d) { d.folderSheetTarget.reset(); });
        choose(action("kb-new-folder"));
        ASSERT_TRUE(w.state().dialogs().folderSheetTarget) << t.mode;
        EXPECT_EQ(w.state().dialogs().folderSheetTarget->parentId, t.expected) << t.mode;
        EXPECT_FALSE(w.state().dialogs().folderSheetTarget->renaming) << t.mode;
    }
    view.setKbViewMode("list");
    choose(action("kb-new-smart-folder"));
    EXPECT_TRUE(w.state().dialogs().smartFolderNeu);
    choose(action("kb-add-website"));
    ASSERT_TRUE(w.state().dialogs().crawlTarget);
    // Kept as a copy, because the second click puts a new target in the place of this one.
    const auto firstId = w.state().dialogs().crawlTarget->id();
    EXPECT_FALSE(w.state().dialogs().crawlTarget->url);
    choose(action("kb-add-website"));
    EXPECT_NE(w.state().dialogs().crawlTarget->id(), firstId) << "a fresh id every time";
    EXPECT_FALSE(w.state().dialogs().showRecordSheet);
    choose(action("kb-record-audio"));
    EXPECT_TRUE(w.state().dialogs().showRecordSheet) << "the recording sheet's slot opens";

    // While the script is in force it answers the choosers and records their requests. The answer
    // is laid down before an entry is triggered. The requests add up over the rest of the test,
    // which is why the indices run on from 0 to 3.
    FileChooser::Script script;
    script.cancel();
    // The chooser's own event loop must not run inside the menu's click: a rebuild of the bar
    // meanwhile deleted the menu under that click.
    action("kb-import-files")->trigger();
    EXPECT_TRUE(script.requests().empty()) << "the chooser waits until the click is over";
    // The chooser was posted by the click, so delivering the posted events is what opens it and
    // brings the one request.
    QCoreApplication::sendPostedEvents();
    ASSERT_EQ(script.requests().size(), 1u);
    const auto& asked = std::get<FileChooser::OpenRequest>(script.requests()[0]);
    EXPECT_EQ(asked.title, QString("Choose the files to add to this document store."));
    EXPECT_EQ(asked.acceptLabel, QString("Add"));
    EXPECT_TRUE(asked.multiple);
    EXPECT_FALSE(asked.foldersToo) << "the chooser chooses files; a folder is opened, not imported";
    settleBars();
    EXPECT_FALSE(manager->isIndexing()) << "a cancelled chooser imports nothing";

    // A folder handed back all the same (a typed path) imports nothing: folders come in by a drop.
    const auto folder = home.path() / "a folder";
    // The same folder with one file serves both imports below: chosen through the file entry it
    // must bring in nothing, and through the folder entry exactly "inside.txt".
    std::filesystem::create_directories(folder);
    std::ofstream(folder / "inside.txt") << "Inside the folder.\n";
    script.answer({folder});
    action("kb-import-files")->trigger();
    QCoreApplication::sendPostedEvents();
    ASSERT_EQ(script.requests().size(), 2u);
    settleBars();
    EXPECT_FALSE(manager->isIndexing());
    EXPECT_TRUE(store.listDocuments(storeA, KBSourceType::document).empty()) << "the folder's file was imported";

    // "Import Folder …" takes the folder as a drop of it on the list does: its file comes in.
    script.cancel();
    action("kb-import-folder")->trigger();
    EXPECT_EQ(script.requests().size(), 2u) << "the chooser waits until the click is over";
    QCoreApplication::sendPostedEvents();
    ASSERT_EQ(script.requests().size(), 3u);
    const auto& folderAsked = std::get<FileChooser::FolderRequest>(script.requests()[2]);
    EXPECT_EQ(folderAsked.title, QString("Choose a folder to add to this document store."));
    EXPECT_EQ(folderAsked.acceptLabel, QString("Add"));
    settleBars();
    EXPECT_FALSE(manager->isIndexing()) << "a cancelled folder chooser imports nothing";
    script.answer({folder});
    action("kb-import-folder")->trigger();
    QCoreApplication::sendPostedEvents();
    ASSERT_EQ(script.requests().size(), 4u);
    std::vector<KBDocument> docs;
    // The import is polled until the document is in the store. At 50 ms a turn, 200 turns allow
    // about ten seconds of waiting; the loop ends at the first turn that finds one, and the
    // ASSERT_EQ after it reports a timeout.
    for (int turn = 0; turn < 200 && docs.empty(); ++turn) {
        settleBars();
        docs = store.listDocuments(storeA, KBSourceType::document);
        if (docs.empty()) QTest::qWait(50);
    }
    ASSERT_EQ(docs.size(), 1u) << "the folder's file did not come in";
    EXPECT_EQ(docs[0].filename, "inside.txt");
}

// The store changes while a user has the New menu open (a file analysed, say): the menu stays
// until it closes, and the bar is built anew then.
TEST_F(DocumentHeaderBarTest, AnOpenAddMenuOutlastsARebuildThatWaitsForItToClose) {
    auto& b = bar(storeA);
    // A QPointer turns null when its widget is deleted. That tells a button that was kept from a
    // new one with the same name, which a lookup by name cannot do.
    QPointer<QToolButton> menuButton = button(b, "kb-add-menu");
    ASSERT_TRUE(menuButton);
    QPointer<QMenu> menu = menuButton->menu();
    // popup() returns at once, where exec() would hold the test in the menu's own loop. The
    // assertion after it makes sure the menu really is the open popup, without which the rebuild
    // would have nothing to wait for.
    menu->popup(menuButton->mapToGlobal(QPoint(0, menuButton->height())));
    QCoreApplication::processEvents();
    ASSERT_EQ(QApplication::activePopupWidget(), menu.data());
    // rebuilt() also sends the deferred deletions, so a rebuild that had only marked the menu for
    // deletion would be caught here as well.
    rebuilt(b);
    QCoreApplication::processEvents();
    ASSERT_TRUE(menu && menuButton) << "the rebuild took the open menu";
    EXPECT_TRUE(menu->isVisible());
    EXPECT_EQ(button(b, "kb-add-menu"), menuButton.data());
    menu->close();
    // The waiting rebuild runs with these events. The deletions sent next then remove the old
    // button, which leaves the QPointer null and a new button under the same name.
    QCoreApplication::processEvents();
    QCoreApplication::sendPostedEvents(nullptr, QEvent::DeferredDelete);
    EXPECT_FALSE(menuButton) << "the bar was not built anew once the menu closed";
    EXPECT_TRUE(button(b, "kb-add-menu"));
}

// The store changes while a user holds New Chat down (a file indexed, say): the click still
// lands when the button is let go.
TEST_F(DocumentHeaderBarTest, AButtonHeldDownOutlastsARebuildAndItsClickLands) {
    auto& b = bar(storeA);
    QPointer<QToolButton> chat = button(b, "kb-new-chat");
    ASSERT_TRUE(chat);
    // Press and release are sent apart so that the rebuild falls between them. A button gives its
    // click only on release, and only if it is the one that was pressed, so it has to live through
    // the rebuild.
    QTest::mousePress(chat, Qt::LeftButton, Qt::NoModifier, chat->rect().center());
    ASSERT_TRUE(chat->isDown());
    rebuilt(b);
    QCoreApplication::processEvents();
    ASSERT_TRUE(chat) << "the rebuild took the button being pressed";
    QTest::mouseRelease(chat, Qt::LeftButton, Qt::NoModifier, chat->rect().center());
    EXPECT_EQ(chats.size(), 1u) << "the click was lost";
    // The postponed rebuild may come some time after the release. The loop gives it up to 200
    // turns of 10 ms, about two seconds, and ends as soon as the old button is deleted.
    for (int round = 0; round < 200 && chat; ++round) {
        QTest::qWait(10);
        QCoreApplication::sendPostedEvents(nullptr, QEvent::DeferredDelete);
    }
    EXPECT_FALSE(chat) << "the bar was not built anew once the button was let go";
    EXPECT_TRUE(button(b, "kb-new-chat"));
}
TEST_F(DocumentHeaderBarTest, OverAllStoresTheAddMenuHoldsOnlyTheFirstFive) {
    auto& b = bar(KnowledgeBaseViewModel::allProjectsID);
    // Over all stores the bar shows no add button, so there is no menu of its own to open and a
    // separate one is filled. The audio memo, the separator, the new document and the templates
    // are left out of it.
    QMenu menu;
    b.fillAddMenu(&menu);
    QStringList titles;
    for (auto* a : menu.actions()) titles << (a->isSeparator() ? QString("-") : a->text());
    EXPECT_EQ(titles,
              (QStringList{"Import Files …", "Import Folder …", "New Folder", "Add Website", "New Smart Folder …"}));
}

TEST_F(DocumentHeaderBarTest, NewDocumentIsBlankOrFromATemplateAndOpensTheDraft) {
    auto& b = bar(storeA);
    QMenu menu;
    b.fillAddMenu(&menu);
    settleBars();
    choose(menu.findChild<QAction*>("kb-new-document"));
    settleBars();
    ASSERT_EQ(openedWindows.size(), 1u);
    EXPECT_EQ(openedWindows[0].first, "document-draft");
    const auto blank = std::get<DocumentDraftTarget>(openedWindows[0].second);
    EXPECT_EQ(blank.projectId, storeA);
    // Checked with an assertion before at(), which throws for a project without drafts.
    ASSERT_TRUE(drafts->byProject().contains(storeA));
    EXPECT_EQ(drafts->byProject().at(storeA).front().title, "New Document");

    // Saved with Offer first but at position 1, so the expected order Contract, Offer follows the
    // positions and not the order of saving.
    for (const auto& [name, position] : {std::pair{"Offer", 1}, std::pair{"Contract", 0}}) {
        KBDocTemplate t;
        t.id = KnowledgeBaseStore::makeUUID();
        t.projectId = storeA;
        t.name = name;
        t.position = position;
        drafts->saveTemplate(t);
    }
    settleBars();
    // Filling the same menu again after the templates were saved turns the plain entry into a
    // submenu.
    b.fillAddMenu(&menu);
    auto* sub = menu.findChild<QMenu*>("kb-new-document-menu");
    ASSERT_TRUE(sub) << "templates: a submenu";
    QStringList titles;
    for (auto* a : sub->actions()) titles << (a->isSeparator() ? QString("-") : a->text());
    EXPECT_EQ(titles, (QStringList{"Blank document", "-", "Contract", "Offer"})) << "the draft store's order";
    // Index 3 counts the separator: 0 is the blank document, 1 the separator, 2 Contract and 3
    // Offer. The draft made from it is found by the id the opened window was given, so its place
    // in the list doesn't matter.
    choose(sub->actions()[3]);
    settleBars();
    ASSERT_EQ(openedWindows.size(), 2u);
    const auto made = std::get<DocumentDraftTarget>(openedWindows[1].second);
    const auto& listed = drafts->byProject().at(storeA);
    const auto found = std::find_if(listed.begin(), listed.end(), [&](const auto& d) { return d.id == made.draftId; });
    ASSERT_NE(found, listed.end());
    EXPECT_EQ(found->title, "Offer");
    choose(sub->findChild<QAction*>("kb-new-document-blank"));
    settleBars();
    EXPECT_EQ(openedWindows.size(), 3u);
}

TEST_F(DocumentHeaderBarTest, DocumentTemplatesSwitchesTheTabOrAsksTheMainWindow) {
    auto& docs = bar(storeA);
    std::vector<std::optional<std::string>> pendingAtSelection;
    // Reads the pending tab at the moment the selection changes. Whoever reacts to the selection
    // must find the tab already set, and reading it only after the click could not show that
    // order. The connection is declared after the vector it fills, so it ends first.
    ScopedConnection watch(view.selectionChanged,
                           [&](const auto&) { pendingAtSelection.push_back(view.pendingSubTab()); });
    QMenu menu;
    docs.fillAddMenu(&menu);
    choose(menu.findChild<QAction*>("kb-document-templates"));
    EXPECT_EQ(view.selection(), ChatAreaSelection::project(storeA));
    ASSERT_FALSE(pendingAtSelection.empty());
    EXPECT_EQ(pendingAtSelection.back(), std::optional<std::string>("templates")) << "pending before the selection";

    auto& w = open(storeA, KnowledgeBaseViewModel::Mode::projectTabs);
    lists.push_back(std::make_unique<DocumentListModel>(w, &worker));
    // A header model can work without a bar. As a local it is destroyed at the end of the test,
    // before TearDown() clears the list it refers to.
    DocumentHeaderModel tabs(*lists.back(), &worker);
    tabs.environment().drafts = [this]() -> DraftStore& { return *drafts; };
    // Both values are cleared because the first half set them. If they are still empty after the
    // call, the model switched the tab in its own window and did not ask the main window.
    view.setSelection(std::nullopt);
    view.setPendingSubTab(std::nullopt);
    tabs.openDocumentTemplates();
    EXPECT_EQ(w.state().selection().subTab, SubTab::templates);
    EXPECT_EQ(view.selection(), std::nullopt) << "tabs mode only switches";
    EXPECT_EQ(view.pendingSubTab(), std::nullopt);
}

TEST_F(DocumentHeaderBarTest, CleanUpEntriesDescribeDuplicatesAndMissingFiles) {
    const auto original = document(storeA, "original.pdf");
    const auto copy = duplicate("copy.pdf", original);
    // No document has the id "gone", so the subtitle can't name an original and says "another
    // document". Without tags and a note it ends after the size.
    const auto orphan = duplicate("orphan.pdf", "gone");
    const auto plain = document(storeA, "plain.pdf");
    const auto a = store.createTag(kelvane::testing::tagName("Alpha"), std::nullopt);
    const auto z = store.createTag(kelvane::testing::tagName("Zeta"), std::nullopt);
    store.setTag(copy, a.id, true);
    store.setTag(copy, z.id, true);
    store.setNote(copy, storeA, "", "a note", std::vector<float>{1.0f, 0.0f, 0.0f});
    manager->refresh();
    settleAll();
    auto& b = bar(storeA);
    auto& m = b.model();
    m.oeffneAufraeumen(Art::duplikate);
    // The pointer form of any_cast gives null for another type instead of throwing, which the
    // assertion below relies on. The pointer aims into the dialog state, so it is fetched again
    // after the next clean-up is opened.
    const auto* ziel = std::any_cast<KBBrowser::AufraeumZiel>(&*m.list().window().state().dialogs().aufraeumZiel);
    ASSERT_TRUE(ziel);
    EXPECT_EQ(ziel->art, Art::duplikate);
    ASSERT_EQ(ziel->eintraege.size(), 2u);
    // In the order of the listed duplicates.
    const auto listed = KBBrowser::duplicateDocs(m.list().window().scope().documents());
    ASSERT_EQ(listed.size(), 2u);
    EXPECT_EQ(ziel->eintraege[0].id, listed[0].id);
    EXPECT_EQ(ziel->eintraege[1].id, listed[1].id);
    // Keyed by document id, so the texts can be checked without assuming which of the two
    // duplicates is listed first.
    std::map<std::string, std::string> subtitles;
    for (const auto& e : ziel->eintraege) subtitles[e.id] = e.untertitel;
    const auto size = KnowledgeBaseViewModel::sizeFormatter(10);
    EXPECT_EQ(subtitles[copy], "duplicate of “original.pdf” · " + size + " · Tags: Alpha, Zeta · Note");
    EXPECT_EQ(subtitles[orphan], "duplicate of “another document” · " + size);

    // Missing entries: the moment of loss and a week later, in the locale's form.
    KBDocument gone;
    gone.id = plain;
    gone.filename = "plain.pdf";
    // tm counts years from 1900 and months from 0, so this is 3 March 2026, 14:05. mktime() takes
    // it as local time, so the clock time expected below holds in whichever zone the test runs. A
    // week on gives the 10 March in the texts.
    std::tm tm{};
    tm.tm_year = 2026 - 1900;
    tm.tm_mon = 2;
    tm.tm_mday = 3;
    tm.tm_hour = 14;
    tm.tm_min = 5;
    gone.missingSince = std::chrono::system_clock::from_time_t(std::mktime(&tm));
    m.environment().locale = "en_US";
    const auto us = m.cleanupEntry(gone, Art::fehlende).untertitel;
    // Only parts of the text are compared, the date, the clock time and the date a week later, so
    // the wording and spacing between them stay open. The same moment must read 2:05 in en_US and
    // 14:05 in de_DE.
    EXPECT_NE(us.find("Mar 3"), std::string::npos) << us;
    EXPECT_NE(us.find("2:05"), std::string::npos) << us;
    EXPECT_NE(us.find("Mar 10, 2026"), std::string::npos) << us;
    m.environment().locale = "de_DE";
    const auto de = m.cleanupEntry(gone, Art::fehlende).untertitel;
    EXPECT_NE(de.find("3. März"), std::string::npos) << de;
    EXPECT_NE(de.find("14:05"), std::string::npos) << de;
    EXPECT_NE(de.find("10. März 2026"), std::string::npos) << de;

    // Without a moment of loss: now and a week from now.
    gone.missingSince.reset();
    // The field was just emptied, so value_or() yields its fallback, the same 3 March. With the
    // model's clock held at that moment, an entry without a time of loss must read exactly like
    // the German text from before.
    const auto now = gone.missingSince.value_or(std::chrono::system_clock::from_time_t(std::mktime(&tm)));
    m.environment().now = [now] { return now; };
    EXPECT_EQ(m.cleanupEntry(gone, Art::fehlende).untertitel, de);

    // The missing kind waits for the manager's list.
    m.environment().missingDocuments = [gone](const std::string&) { return std::vector<KBDocument>{gone}; };
    m.oeffneAufraeumen(Art::fehlende);
    // The duplicates were there right after the call. The missing files come through a task, so
    // the dialog state is read only once that has finished.
    settleBars();
    ziel = std::any_cast<KBBrowser::AufraeumZiel>(&*m.list().window().state().dialogs().aufraeumZiel);
    ASSERT_TRUE(ziel);
    EXPECT_EQ(ziel->art, Art::fehlende);
    ASSERT_EQ(ziel->eintraege.size(), 1u);
    EXPECT_EQ(ziel->eintraege[0].untertitel, de);
}

TEST_F(DocumentHeaderBarTest, NarrowBarWrapsWholeGroupsAndCutsNoLabel) {
    const auto original = document(storeA, "original.pdf");
    duplicate("copy.pdf", original);
    manager->refresh();
    settleAll();
    // Together with the copy, the missing files and the running analysis, this brings up all five
    // groups, so the bar is at its fullest when it is narrowed.
    bound = home.path() / "bound";
    missing = 2;
    manager->isAnalyzingBatch.set(true);
    manager->analyzeTotal.set(12);
    progress.setAnalyzedCount(1);
    auto& b = bar(storeA);
    rebuilt(b);
    const auto widgets = [&](const char* name) { return shown<QWidget>(b, name); };
    // Each width: how many rows the bar takes at least.
    const struct {
        int width;
        bool oneRow;
    } widths[] = {{1900, true}, {700, false}, {560, false}};
    for (const auto& w : widths) {
        // The bar stands in no layout, so its height is set from its width by hand; without the
        // extra height the wrapped rows would lie outside the rectangle checked below.
        b.resize(w.width, b.heightForWidth(w.width));
        QCoreApplication::processEvents();
        auto* title = shown<QLabel>(b, "kb-files-title");
        ASSERT_TRUE(title) << w.width;
        EXPECT_GE(title->width(), title->sizeHint().width()) << w.width << ": the title is never squeezed";
        for (auto* button : b.findChildren<QToolButton*>()) {
            // Buttons without a text are skipped, as they have no label that could be cut.
            if (!button->isVisibleTo(&b) || button->text().isEmpty()) continue;
            EXPECT_GE(button->width(), button->sizeHint().width()) << w.width << " " << button->text().toStdString();
        }
        std::vector<QWidget*> groups;
        for (const char* name : {"kb-header-title-group", "kb-header-duplicates-group", "kb-header-missing-group",
                                 "kb-header-progress-group", "kb-header-search-group"}) {
            auto* g = widgets(name);
            ASSERT_TRUE(g) << name;
            EXPECT_TRUE(b.rect().contains(g->geometry())) << w.width << " " << name << " inside the bar";
            // Comparing a group with those collected before it covers each pair once.
            for (auto* other : groups)
                EXPECT_FALSE(g->geometry().intersects(other->geometry())) << w.width << " " << name;
            groups.push_back(g);
        }
        // On one row the groups are centred on one line; wrapped, the search box lies below the title.
        const bool oneRow = groups.back()->geometry().top() < groups.front()->geometry().bottom();
        EXPECT_EQ(oneRow, w.oneRow) << w.width;
        // QRect::right() is the last column inside the rectangle, so width - 17 leaves 16 pixels
        // free. In a bar 700 wide the search box ends at column 683, and columns 684 to 699 are
        // the margin.
        EXPECT_EQ(groups.back()->geometry().right(), b.width() - 17) << w.width << ": the search box ends the row";
    }
}

}  // namespace
}  // namespace kelvane::testing

namespace kelvane::testing {
namespace {

// Records every height a widget is given.
class HeightLog final : public QObject {
public:
    std::vector<int> heights;
    // A widget already has its new size when it receives the resize event, so height() is the one
    // just given. The base class returns false, so the event goes on to the widget. The cast needs
    // the watched object to be a QWidget.
    bool eventFilter(QObject* watched, QEvent* event) override {
        if (event->type() == QEvent::Resize) heights.push_back(static_cast<QWidget*>(watched)->height());
        return QObject::eventFilter(watched, event);
    }
};

// In its window's column, a rebuild of a bar that wraps onto two rows keeps its height: the bar
// never shows on one row for a moment while its groups are made anew.
TEST_F(DocumentHeaderBarTest, ARebuildKeepsTheHeightOfAWrappedBar) {
    auto& b = bar(storeA);
    QWidget column;
    auto* layout = new QVBoxLayout(&column);
    layout->setContentsMargins(0, 0, 0, 0);
    b.setParent(&column);
    layout->addWidget(&b);
    // The stretch takes the rest of the column's 600 pixels, so the bar gets the height it asks
    // for at its width and isn't pulled taller.
    layout->addStretch();
    column.resize(560, 600);
    column.show();
    // An EXPECT lets the test run on after a failure, so the bar is still taken out of the column
    // at the end.
    EXPECT_TRUE(QTest::qWaitForWindowExposed(&column));
    QCoreApplication::processEvents();
    const int settled = b.height();
    HeightLog log;
    b.installEventFilter(&log);
    // Indexing goes on, off and on again, so the progress group comes and goes between the turns.
    // The bar must still have the height measured before the first of them.
    for (int i = 0; i < 3; ++i) {
        manager->isIndexing.set(i % 2 == 0);
        // Several rounds, because a rebuild and the layout that follows it may each post further
        // events before the bar comes to rest.
        for (int k = 0; k < 10; ++k) {
            settleAll();
            QCoreApplication::processEvents();
        }
        // Once made, the bar takes the height its content asks for.
        EXPECT_EQ(b.height(), b.heightForWidth(b.width())) << i;
    }
    b.removeEventFilter(&log);
    // Any height given in between, even for one event, is in the log and must equal the settled
    // one. A log without entries passes too, as the bar was then not resized at all.
    for (int h : log.heights) EXPECT_EQ(h, settled);
    // The column would delete its children when it goes out of scope, and the fixture's unique_ptr
    // would delete the bar a second time. Without a parent the bar belongs to the fixture alone
    // again.
    b.setParent(nullptr);
}

}  // namespace
}  // namespace kelvane::testing
