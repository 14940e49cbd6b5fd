// The draft editor's widgets under the offscreen platform on a real store: frame and minimum
// sizes, the model bars, the header bar, the question area, export and the filing dialog.
#include "Kelvane/drafts/ui/DocumentDraftView.h"

#include "Kelvane/drafts/ui/DraftDocument.h"
#include "Kelvane/ui/FileChooser.h"
#include "KelvaneCore/extraction/OfficeTextExtractor.h"
#include "platform/pdf/PdfDocument.h"
#include "KelvaneCore/services/CoreServices.h"
#include "KelvaneCore/store/Sql.h"
#include "tests/Kelvane/drafts/editor/EditorFixture.h"
#include "tests/support/gui/GuiTestMain.h"

#include <QAccessible>
#include <QAction>
#include <QApplication>
#include <QClipboard>
#include <QLabel>
#include <QLineEdit>
#include <QMessageBox>
#include <QPointer>
#include <QPushButton>
#include <QScrollArea>
#include <QSplitter>
#include <QTest>
#include <QToolButton>
#include <QVBoxLayout>

#include <atomic>
#include <thread>

namespace kelvane::testing {
namespace {

using namespace std::chrono_literals;
using Zug = DocumentDraftViewModel::Zug;

// Tests open a real view on a stored draft and drive it through its widgets or its model. Filing
// and opening the settings are replaced by recorders. Time comes from the fixture's clock, so
// delays pass only when a test advances it.
struct DraftViewTest : EditorFixture {
    std::mutex mutex;
    // File name and contents of each document handed to filing, in order. The mutex above is held
    // while it is written.
    std::vector<std::pair<std::string, std::string>> filed;
    int settingsOpened = 0;

    void SetUp() override {
        EditorFixture::SetUp();
        DraftDocument::install();
        adjust = [this](VM::Services& s) {
            s.openSettings = [this] { ++settingsOpened; };
            s.filing = [this](const std::string& filename, const std::string&, const std::string& data,
                              const std::string&) {
                std::lock_guard lock(mutex);
                filed.emplace_back(filename, data);
            };
        };
    }
    // Drops the hooks that single tests set, such as the context window or the chat handler, so
    // that they do not reach the next test.
    void TearDown() override {
        CoreServices::reset();
        EditorFixture::TearDown();
    }
    DocumentDraftView::Environment environment() { return {drafts.get(), &settings, services()}; }
    // Returns a view whose draft has been loaded; the caller owns it. Without the second argument
    // the view stands for an editor in its own window.
    std::unique_ptr<DocumentDraftView> shown(const DocumentDraftTarget& target, bool eingebettet = false) {
        auto view = std::make_unique<DocumentDraftView>(environment(), target, eingebettet);
        view->resize(1100, 640);
        view->show();
        settleAll();
        EXPECT_TRUE(view->model()->istGeladen());
        return view;
    }
    // Finds hidden widgets too, so a test has to ask for visibility itself. A missing widget fails
    // the test but still comes back as null; where the pointer is used next, an assertion has to
    // stop the test first.
    template <typename T>
    T* find(QWidget& root, const char* name) {
        auto* w = root.findChild<T*>(QString::fromLatin1(name));
        EXPECT_NE(w, nullptr) << name;
        return w;
    }
    // Polls for work that finishes on another thread. The limit is 30 seconds of real time, not of
    // the fixture's clock. When it runs out, the assertion leaves only this function, and the test
    // goes on after the call.
    template <typename F>
    void until(F done) {
        const auto deadline = std::chrono::steady_clock::now() + 30s;
        while (!done()) {
            ASSERT_LT(std::chrono::steady_clock::now(), deadline) << "never happened";
            settleAll();
            QCoreApplication::processEvents();
            std::this_thread::yield();
        }
    }
};

TEST_F(DraftViewTest, OwnWindowHasAMinimumEmbeddedHasNone) {
    const auto target = newDraft(storeA, "Report");
    auto own = shown(target);
    EXPECT_EQ(own->minimumSize(), QSize(1020, 560));
    // The lookup is the check here, since find fails on a missing pane.
    for (const char* pane : {"draft-settings-column", "draft-document-page", "draft-work-area", "draft-header"})
        find<QWidget>(*own, pane);
    // The conversation page exists from the start but stays hidden while there is no conversation.
    EXPECT_FALSE(find<QWidget>(*own, "draft-history-page")->isVisible());

    QWidget detail;
    auto* embedded = new DocumentDraftView(environment(), &detail);
    // An embedded editor is made without a draft and has no model until both the project and the
    // draft are given as properties. They can be set before the surrounding window is shown.
    EXPECT_EQ(embedded->model(), nullptr);
    embedded->setProperty("projectId", QString::fromStdString(target.projectId));
    embedded->setProperty("draftId", QString::fromStdString(target.draftId));
    ASSERT_NE(embedded->model(), nullptr);
    EXPECT_TRUE(embedded->model()->eingebettet());
    detail.show();
    settleAll();
    EXPECT_TRUE(embedded->model()->istGeladen());
    // An embedded editor must not force a size on the window around it, so it has no minimum,
    // unlike the 1020 by 560 of its own window.
    EXPECT_EQ(embedded->minimumSize(), QSize(0, 0));
}

// An editor opened for a draft that does not exist says so in place of the work area, with
// nothing left to type into.
TEST_F(DraftViewTest, ADraftThatIsGoneIsSaidToBeGone) {
    QWidget detail;
    auto* embedded = new DocumentDraftView(environment(), &detail);
    embedded->setProperty("projectId", QString::fromStdString(storeA));
    // An id that no draft in the store has, so loading finds nothing.
    embedded->setProperty("draftId", QStringLiteral("0D000000-0000-4000-8000-0000000000FF"));
    detail.resize(1100, 640);
    detail.show();
    settleAll();
    QCoreApplication::processEvents();
    ASSERT_TRUE(embedded->model()->draftGone());
    auto* missing = find<QLabel>(*embedded, "draft-missing");
    ASSERT_TRUE(missing);
    EXPECT_TRUE(missing->isVisible());
    EXPECT_EQ(missing->text(), "This draft no longer exists.");
    EXPECT_FALSE(find<QWidget>(*embedded, "draft-work-area")->isVisible());
}

// A draft deleted elsewhere (the sidebar, the store window) while its editor is open: the
// editor says it is gone at once, and nothing typed or saved afterwards is written for it.
TEST_F(DraftViewTest, ADraftDeletedWhileOpenIsSaidToBeGoneAndKeepsNothing) {
    // Both kinds of editor are tested, because closing one in its own window and closing an
    // embedded one can take different paths.
    for (const bool eingebettet : {true, false}) {
        SCOPED_TRACE(eingebettet ? "in the main window" : "in its own window");
        const auto target = newDraft(storeA, "Parking letter");
        auto view = shown(target, eingebettet);
        view->model()->setText("Dear Sir or Madam,");
        // Stored first, without any move of the clock, so that the delete has a section to remove
        // and the empty lists at the end mean something.
        view->model()->sichern(true);
        settleAll();
        ASSERT_EQ(storedText(target.draftId), "Dear Sir or Madam,");

        // Deleted through the shared draft store and not through the view, which has to learn of
        // it by itself.
        drafts->deleteDraft(target.draftId, storeA);
        settleAll();
        QCoreApplication::processEvents();
        EXPECT_TRUE(view->model()->draftGone());
        EXPECT_TRUE(find<QLabel>(*view, "draft-missing")->isVisible());
        EXPECT_FALSE(find<QWidget>(*view, "draft-work-area")->isVisible());
        EXPECT_FALSE(find<QWidget>(*view, "draft-check-document")->isEnabled());

        // New text, a pending save and closing are three chances to write the draft again. None of
        // them may bring back its rows.
        view->model()->setText("typed after the delete");
        view->model()->sichern(false);
        view->close();
        settleAll();
        EXPECT_TRUE(store.listDraftSections(target.draftId).empty());
        EXPECT_TRUE(store.listDraftTurns(target.draftId).empty());
    }
}

// Squeezed below its panes' least widths, the splitter lays the conversation over the page:
// at the window's least width and wider, the settings, the page and the conversation stand
// side by side within the window.
TEST_F(DraftViewTest, ANewDocumentClosedAsItWasOpenedLeavesNoDraft) {
    struct Case {
        const char* what;
        std::optional<std::string> title;
        bool eingebettet;
        std::function<void(DocumentDraftViewModel&)> touch;
        bool kept;
    };
    // A draft goes only when it was opened in its own window, has no title from the user and was
    // left untouched. Text, key facts, a given title or being embedded each keep it.
    const Case cases[] = {
        {"closed at once", std::nullopt, false, {}, false},
        {"with text written", std::nullopt, false, [](auto& vm) { vm.setText("Dear Ms Obi,"); }, true},
        {"with key facts", std::nullopt, false, [](auto& vm) { vm.setEckdaten("about 600 words"); }, true},
        {"named by the user", std::string("Offer"), false, {}, true},
        {"shown in the main window", std::nullopt, true, {}, true},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.what);
        const auto target = newDraft(storeA, c.title);
        {
            auto view = shown(target, c.eingebettet);
            if (c.touch) c.touch(*view->model());
            view->close();
            settleAll();
        }
        settleAll();
        bool stored = false;
        // Looks for this draft's id, so drafts left by earlier cases do not count.
        for (const auto& d : store.listDrafts(storeA)) stored = stored || d.id == target.draftId;
        EXPECT_EQ(stored, c.kept);
    }
}

TEST_F(DraftViewTest, ThePanesStandSideBySideFromTheLeastWidthOn) {
    const auto target = newDraft(storeA, "Report");
    // A key fact brings the row that offers suggestions, the settings column's widest.
    KBDraftField customer;
    customer.id = "fact-customer";
    customer.draftId = target.draftId;
    customer.name = "Customer";
    store.upsertDraftField(customer);
    auto view = shown(target);
    // A single turn is enough to bring up the conversation pane, which makes three panes to lay
    // out.
    view->model()->ergaenze(Zug{"q", Zug::Frage{}, "Make it shorter.", {}});
    settleAll();
    auto* work = find<QSplitter>(*view, "draft-work-area");
    // Begins at the least width the window allows, where the panes are most likely to collide.
    for (const int width : {DocumentDraftView::minimumWindowWidth, 1200, 1600}) {
        SCOPED_TRACE(width);
        view->resize(width, DocumentDraftView::minimumWindowHeight);
        settleAll();
        QCoreApplication::processEvents();
        ASSERT_EQ(view->width(), width);
        std::vector<QWidget*> panes;
        for (int i = 0; i < work->count(); ++i)
            if (work->widget(i)->isVisible()) panes.push_back(work->widget(i));
        // Stops here if a pane is hidden, since two panes could stand side by side without proving
        // anything about the third.
        ASSERT_EQ(panes.size(), 3u);
        for (std::size_t i = 0; i < panes.size(); ++i) {
            EXPECT_LE(panes[i]->geometry().right(), work->width()) << panes[i]->objectName().toStdString();
            if (i == 0) continue;
            // The right edge is the last column a pane covers, so the next one must start strictly
            // after it. An equal value would already be an overlap of one pixel.
            EXPECT_GT(panes[i]->x(), panes[i - 1]->geometry().right())
                << panes[i]->objectName().toStdString() << " over " << panes[i - 1]->objectName().toStdString();
        }
    }
}

// Embedded in the main window's detail (700 wide at the window's default size), the settings
// column, the page and the conversation do not fit side by side: the one asked for last
// stands beside the page, the button swaps them, and with room again all three stand.
TEST_F(DraftViewTest, InANarrowDetailTheSettingsAndTheConversationTakeTurns) {
    const auto target = newDraft(storeA, "Report");
    QWidget detail;
    auto* layout = new QVBoxLayout(&detail);
    // Without margins the editor gets the full 700 of the detail, which the width check below
    // relies on.
    layout->setContentsMargins(0, 0, 0, 0);
    auto* view = new DocumentDraftView(environment(), &detail);
    layout->addWidget(view);
    view->setProperty("projectId", QString::fromStdString(target.projectId));
    view->setProperty("draftId", QString::fromStdString(target.draftId));
    detail.resize(700, 560);
    detail.show();
    settleAll();
    ASSERT_TRUE(view->model()->istGeladen());
    auto* settingsPane = find<QWidget>(*view, "draft-settings-column");
    auto* conversation = find<QWidget>(*view, "draft-history-page");
    auto* toggle = find<QToolButton>(*view, "draft-toggle-settings");
    // Gives what is visible at this moment as a pair, settings first and conversation second. It
    // settles beforehand, because the layout follows a change only after pending work and events
    // have run.
    const auto look = [&] {
        settleAll();
        QCoreApplication::processEvents();
        return std::pair{settingsPane->isVisible(), conversation->isVisible()};
    };
    EXPECT_EQ(look(), std::pair(true, false));

    // The first turn makes the conversation the thing last asked for, so it pushes the settings
    // out.
    view->model()->ergaenze(Zug{"q", Zug::Frage{}, "Make it shorter.", {}});
    EXPECT_EQ(look(), std::pair(false, true)) << "the conversation just begun comes first";
    EXPECT_EQ(view->width(), 700) << "the editor stays within the detail";
    // Beside the conversation the page keeps room for lines of a letter, not a few words.
    auto* page = find<QWidget>(*view, "draft-document-page");
    // Of the 700 at least 420 stay with the page, which leaves 280 or less for the conversation
    // and the handle between them.
    EXPECT_GE(page->width(), 420) << "the conversation keeps " << conversation->width();
    EXPECT_EQ(toggle->toolTip().toStdString(), "Show settings");

    // The tooltip and the click go by what is visible. The settings are hidden at this point, so
    // the button brings them back and the conversation gives way.
    toggle->click();
    EXPECT_EQ(look(), std::pair(true, false));
    EXPECT_EQ(toggle->toolTip().toStdString(), "Hide settings");
    EXPECT_TRUE(view->model()->zeigeEinstellungen());
    toggle->click();
    EXPECT_EQ(look(), std::pair(false, true));
    // What the user wishes and what is visible are kept apart. Giving way for lack of room hides
    // the column but leaves the wish as it was, so the column returns when the detail grows to
    // 1200.
    EXPECT_TRUE(view->model()->zeigeEinstellungen()) << "kept for windows with room";

    detail.resize(1200, 560);
    EXPECT_EQ(look(), std::pair(true, true));
    // With room for all three panes the same button does change the wish, and the conversation
    // stays where it is.
    toggle->click();
    EXPECT_EQ(look(), std::pair(false, true));
    EXPECT_FALSE(view->model()->zeigeEinstellungen());
    // Narrow again with the wish switched off, a click both records the wish and puts the settings
    // in the conversation's place.
    detail.resize(700, 560);
    toggle->click();
    EXPECT_EQ(look(), std::pair(true, false)) << "asked for, the settings take the place";
    EXPECT_TRUE(view->model()->zeigeEinstellungen());
}

TEST_F(DraftViewTest, ModelBarsFollowTheVerdict) {
    const auto target = newDraft(storeA, "Report");
    {
        // In a block of its own, so this view is gone before the context window hook changes.
        auto view = shown(target);
        EXPECT_FALSE(find<QWidget>(*view, "draft-model-blocked")->isVisible());
        EXPECT_TRUE(find<QWidget>(*view, "draft-model-warning")->isVisible());
    }
    // The next view opened is judged with this window of 4096. The blocked bar then takes the
    // place of the warning, and the two do not show together.
    CoreServices::contextWindow = [] { return std::optional<ContextWindowInfo>(ContextWindowInfo{4096, "test"}); };
    auto view = shown(target);
    auto* bar = find<QWidget>(*view, "draft-model-blocked");
    EXPECT_TRUE(bar->isVisible());
    EXPECT_FALSE(find<QWidget>(*view, "draft-model-warning")->isVisible());
    bool sentence = false;
    // Both numbers have to stand in the same label: the 4096 there is and the 8192 asked for.
    for (auto* label : bar->findChildren<QLabel*>())
        sentence = sentence || (label->text().contains("4096") && label->text().contains("8192"));
    EXPECT_TRUE(sentence);
    auto* choose = find<QPushButton>(*view, "draft-choose-model");
    EXPECT_EQ(choose->text(), "Choose a Model…");
    // The button only calls the openSettings hook, which the fixture counts.
    choose->click();
    EXPECT_EQ(settingsOpened, 1);
    // A large window: no bar.
    CoreServices::contextWindow = [] { return std::optional<ContextWindowInfo>(ContextWindowInfo{32768, "test"}); };
    // The provider is set along with the 32768 window, so the missing bars are tested for the two
    // together.
    CoreServices::settings = [] { return CoreAnswerSettings{CoreLLMProvider::openai}; };
    auto fine = shown(target);
    EXPECT_FALSE(find<QWidget>(*fine, "draft-model-blocked")->isVisible());
    EXPECT_FALSE(find<QWidget>(*fine, "draft-model-warning")->isVisible());
}

TEST_F(DraftViewTest, HeaderBar) {
    const auto target = newDraft(storeA, "Report");
    auto view = shown(target);
    auto* check = find<QPushButton>(*view, "draft-check-document");
    // With no text there is nothing to check. The button follows the text at once, without
    // settling in between.
    EXPECT_FALSE(check->isEnabled());
    EXPECT_EQ(check->toolTip(), "Checks the basics; a template can add its own points");
    view->model()->setText("Some text");
    EXPECT_TRUE(check->isEnabled());

    auto* toggle = find<QToolButton>(*view, "draft-toggle-settings");
    auto* column = find<QWidget>(*view, "draft-settings-column");
    EXPECT_TRUE(column->isVisible());
    EXPECT_EQ(toggle->toolTip().toStdString(), "Hide settings");
    toggle->click();
    // The executor is drained so that work the click posted to the main thread is done before the
    // column is looked at.
    MainExecutor::shared().drain();
    EXPECT_FALSE(column->isVisible());
    EXPECT_EQ(toggle->toolTip().toStdString(), "Show settings");
    // The same in another draft's editor.
    auto other = shown(newDraft(storeA, "Other"));
    // The choice belongs to the settings both editors share. A new editor starts with it, and the
    // click in the first one below also reaches the second, which is already open.
    EXPECT_FALSE(find<QWidget>(*other, "draft-settings-column")->isVisible());
    toggle->click();
    MainExecutor::shared().drain();
    EXPECT_TRUE(column->isVisible());
    EXPECT_TRUE(find<QWidget>(*other, "draft-settings-column")->isVisible());

    auto* title = find<QLineEdit>(*view, "draft-title");
    EXPECT_EQ(title->placeholderText(), "Title");
    // Selecting everything makes the typed name replace the old one instead of being added to it.
    title->selectAll();
    QTest::keyClicks(title, "Renamed");
    QTest::keyClick(title, Qt::Key_Return);
    // The return key does not store the title by itself. The save is still pending and goes
    // through once the clock has moved on.
    EXPECT_TRUE(view->model()->sicherungPending());
    clock.advance(700ms);
    settleAll();
    EXPECT_EQ(storedDraft(target.draftId, storeA)->title, "Renamed");
}

TEST_F(DraftViewTest, CopyingFillsTheDesktopClipboard) {
    const auto target = newDraft(storeA, "");
    auto view = shown(target);
    // The draft has no title, so the copy is made from the text alone.
    view->model()->setTitel("");
    view->model()->setText("## Terms\nNet 30 days.");
    choose(find<QAction>(*view, "draft-copy"));
    // Only the body line is looked for, which leaves open how the heading is written to the
    // clipboard.
    EXPECT_TRUE(QApplication::clipboard()->text().contains("Net 30 days."));
    EXPECT_EQ(find<QLabel>(*view, "draft-notice")->text(), "Copied to the clipboard.");
}

TEST_F(DraftViewTest, ExportingAPdfShowsItsNameForFourSeconds) {
    const auto target = newDraft(storeA, "Report");
    auto view = shown(target);
    view->model()->setText("## A\nx");
    // The script answers the file dialog in place of a user. It has to exist, with its answer
    // queued, before the action is chosen.
    FileChooser::Script script;
    script.answer({home.path() / "Report.pdf"});
    choose(find<QAction>(*view, "draft-export-pdf"));
    ASSERT_EQ(script.requests().size(), 1u);
    // Searching backwards from position 0 can match only at the very start, so this asks whether
    // the file begins like a PDF.
    EXPECT_EQ(readFile(home.path() / "Report.pdf").rfind("%PDF", 0), 0u);
    auto* notice = find<QLabel>(*view, "draft-notice");
    EXPECT_EQ(notice->text(), "Exported to Report.pdf.");
    EXPECT_TRUE(notice->isVisible());
    // The fixture's clock is moved, so the notice goes without any real waiting.
    clock.advance(4s);
    EXPECT_FALSE(notice->isVisible());
}

TEST_F(DraftViewTest, ATakenOverProposalAsksBeforeExporting) {
    const auto target = newDraft(storeA, "Report");
    auto view = shown(target);
    // The proposal is entered as already taken over. One such turn in the conversation is enough
    // to make the export ask.
    view->model()->ergaenze(Zug{"u", Zug::Vorschlag{0, 1, "a", "b", Zug::Erledigt::uebernommen}, "", {}});
    FileChooser::Script script;
    // The file dialog that follows the question is cancelled, so nothing is written. That it
    // opened is read from the script's requests.
    script.cancel();
    choose(find<QAction>(*view, "draft-export-docx"));
    auto* box = find<QMessageBox>(*view, "draft-export-question");
    ASSERT_NE(box, nullptr);
    // The question comes before the file dialog: until it is answered, no file name has been asked
    // for.
    EXPECT_TRUE(script.requests().empty());
    find<QPushButton>(*box, "draft-export-anyway")->click();
    EXPECT_EQ(script.requests().size(), 1u);
    EXPECT_FALSE(view->model()->fragtVorExport());
}

// Answered once for a text, the question does not come back before the next exports of the
// same text; a changed text asks again. Each export says where it went.
TEST_F(DraftViewTest, ThreeExportsInARowAskOnceAndEachSaysWhereItWent) {
    const auto target = newDraft(storeA, "Report");
    auto view = shown(target);
    view->model()->setText("## A\nx");
    view->model()->ergaenze(Zug{"u", Zug::Vorschlag{0, 1, "a", "b", Zug::Erledigt::uebernommen}, "", {}});
    FileChooser::Script script;
    // Only the first export asks. The answer given for the PDF also holds for the other two
    // formats, since the text stays the same.
    const struct {
        const char* action;
        const char* file;
        bool asks;
    } exports[] = {{"draft-export-pdf", "Report.pdf", true},
                   {"draft-export-docx", "Report.docx", false},
                   {"draft-export-markdown", "Report.md", false}};
    for (const auto& e : exports) {
        script.answer({home.path() / e.file});
        choose(find<QAction>(*view, e.action));
        // Uses findChild directly, because a missing box is a valid result here and find would
        // fail on it. A box left from the first export may still exist, so visibility decides.
        auto* box = view->findChild<QMessageBox*>("draft-export-question");
        EXPECT_EQ(box != nullptr && box->isVisible(), e.asks) << e.action;
        if (box && box->isVisible()) find<QPushButton>(*box, "draft-export-anyway")->click();
        QCoreApplication::processEvents();
        // The file is looked for at the scripted path only after any question has been answered
        // and the events have run.
        EXPECT_TRUE(std::filesystem::exists(home.path() / e.file)) << e.file;
        EXPECT_EQ(find<QLabel>(*view, "draft-notice")->text(), QStringLiteral("Exported to %1.").arg(e.file));
    }
    EXPECT_EQ(script.requests().size(), 3u);
    // Any other text makes the earlier answer void, so the question has to appear once more.
    view->model()->setText("## A\nchanged");
    script.cancel();
    choose(find<QAction>(*view, "draft-export-pdf"));
    auto* box = view->findChild<QMessageBox*>("draft-export-question");
    ASSERT_NE(box, nullptr);
    EXPECT_TRUE(box->isVisible());
    find<QPushButton>(*box, "draft-export-cancel")->click();
}

// A draft titled by its template keeps that title when a proposal that starts with a heading
// is taken over and taken back, and every export starts with it. A draft still called
// "New Document" is named after the new text, and taking the proposal back restores the name.
TEST_F(DraftViewTest, AGivenTitleStaysThroughTakingOverUndoAndEveryExport) {
    const auto reminder = savedTemplate(makeTemplate(storeA, "Payment reminder"));
    // Named by the writer (a template's name alone gives way to the text's first line).
    const auto target = newDraft(storeA, std::string("Reminder to Acme"), reminder);
    auto view = shown(target);
    auto* vm = view->model();
    ASSERT_EQ(vm->titelText(), "Reminder to Acme");
    // The proposal leads from nothing to a text with two headings and is not yet marked as dealt
    // with. The same value is used to add it, take it over and take it back.
    const Zug zug{"p",
                  Zug::Vorschlag{0, 0, "", "## Reference\nInvoice 17 is open.\n\n## Closing\nKind regards", {}},
                  "Write it",
                  {}};
    vm->ergaenze(zug);
    vm->uebernehmen(zug);
    // One second is longer than the wait before a save, so the title is compared in the store as
    // well as in the model.
    clock.advance(1s);
    settleAll();
    EXPECT_EQ(vm->titelText(), "Reminder to Acme");
    EXPECT_EQ(storedDraft(target.draftId, storeA)->title, "Reminder to Acme");
    vm->zuruecknehmen(zug);
    clock.advance(1s);
    settleAll();
    EXPECT_EQ(vm->titelText(), "Reminder to Acme");
    // Taken over once more, because the exports below need the text with its headings.
    vm->uebernehmen(zug);
    clock.advance(1s);
    settleAll();
    EXPECT_EQ(find<QLineEdit>(*view, "draft-title")->text(), "Reminder to Acme");

    FileChooser::Script script;
    // The three formats are read back in different ways: the Markdown as it is, the other two
    // through text extraction.
    const std::pair<const char*, const char*> exports[] = {
        {"draft-export-pdf", "out.pdf"}, {"draft-export-docx", "out.docx"}, {"draft-export-markdown", "out.md"}};
    for (const auto& [action, file] : exports) {
        script.answer({home.path() / file});
        choose(find<QAction>(*view, action));
        // A question may come before the first export and not before the others, so it is answered
        // only where it is visible.
        if (auto* box = view->findChild<QMessageBox*>("draft-export-question"); box && box->isVisible())
            find<QPushButton>(*box, "draft-export-anyway")->click();
        QCoreApplication::processEvents();
    }
    // The title becomes the first-level heading, and the text's own second-level headings follow
    // unchanged.
    EXPECT_EQ(readFile(home.path() / "out.md").rfind("# Reminder to Acme\n\n## Reference\n", 0), 0u);
    EXPECT_EQ(OfficeTextExtractor::extractText(home.path() / "out.docx").rfind("Reminder to Acme", 0), 0u);
    const std::string pdfBytes = readFile(home.path() / "out.pdf");
    const auto pdf = platform::PdfDocument::open(std::vector<std::uint8_t>(pdfBytes.begin(), pdfBytes.end()));
    ASSERT_TRUE(pdf);
    // The title must be the very first text on the first page. The page's text is printed when the
    // test fails, as the file itself cannot be read at a glance.
    EXPECT_EQ(pdf->pageText(0).value_or("").rfind("Reminder to Acme", 0), 0u) << pdf->pageText(0).value_or("");

    // Without a title the draft starts as "New Document", a name that may give way to the text.
    const auto plain = newDraft(storeA, std::nullopt);
    auto other = shown(plain);
    ASSERT_EQ(other->model()->titelText(), "New Document");
    other->model()->ergaenze(zug);
    other->model()->uebernehmen(zug);
    clock.advance(1s);
    settleAll();
    // Named after the first heading, without its marks. Taking the proposal back has to restore
    // the old name in the store too, not only on screen.
    EXPECT_EQ(other->model()->titelText(), "Reference");
    other->model()->zuruecknehmen(zug);
    clock.advance(1s);
    settleAll();
    EXPECT_EQ(other->model()->titelText(), "New Document");
    EXPECT_EQ(storedDraft(plain.draftId, storeA)->title, "New Document");
}

TEST_F(DraftViewTest, TheFilingDialogFilesAsPdfRightAfterATitleChange) {
    const auto target = newDraft(storeA, "Report");
    auto view = shown(target);
    view->model()->setText("## A\nx");
    auto* title = find<QLineEdit>(*view, "draft-title");
    title->selectAll();
    // No return key and no move of the clock follow, so the new title is still unsaved when filing
    // starts. The filed name and the stored title must carry it all the same.
    QTest::keyClicks(title, "Final report");
    choose(find<QAction>(*view, "draft-file-away"));
    auto* box = find<QMessageBox>(*view, "draft-file-question");
    ASSERT_NE(box, nullptr);
    EXPECT_EQ(box->text(), "File this document in the store?");
    find<QPushButton>(*box, "draft-file-pdf")->click();
    // Filing may run outside the main thread, so the test waits for the model to say it has ended
    // before it reads the recorded files.
    until([&] { return !view->model()->legtAb(); });
    ASSERT_EQ(filed.size(), 1u);
    EXPECT_EQ(filed[0].first, "Final report.pdf");
    EXPECT_EQ(filed[0].second.rfind("%PDF", 0), 0u);
    EXPECT_EQ(find<QLabel>(*view, "draft-notice")->text(), "Filed in the document store as Final report.pdf.");
    const auto stored = storedDraft(target.draftId, storeA);
    // Filing also settles the draft: it is stored as endgueltig, together with the title typed
    // just before.
    EXPECT_EQ(stored->status, DraftStatus::endgueltig);
    EXPECT_EQ(stored->title, "Final report");
}

TEST_F(DraftViewTest, AReadyAnswerReadsAsTyped) {
    KBDraftField earlierFact;
    const auto before = newDraft(storeA, "Earlier");
    earlierFact.id = KnowledgeBaseStore::makeUUID();
    // The ready answer comes from another draft in the same store whose fact has the name the
    // question asks for.
    earlierFact.draftId = before.draftId;
    earlierFact.name = "Client";
    // In a Qt button text a single ampersand marks a shortcut key and is not shown. The accessible
    // name must still read with exactly one.
    earlierFact.value = "Smith & Sons";
    store.upsertDraftField(earlierFact);
    auto t = makeTemplate(storeA, "Letter");
    t.fields = {question("Client", "Who?")};
    savedTemplate(t);
    auto view = shown(newDraft(storeA, "Letter", t));
    auto* ready = find<QPushButton>(*view, "draft-question-ready-0");
    EXPECT_EQ(QAccessible::queryAccessibleInterface(ready)->text(QAccessible::Name).toStdString(), "Smith & Sons");
}

TEST_F(DraftViewTest, TheQuestionAreaOffersReadyAnswers) {
    KBDraftField earlierFact;
    const auto before = newDraft(storeA, "Earlier");
    earlierFact.id = KnowledgeBaseStore::makeUUID();
    earlierFact.draftId = before.draftId;
    // The earlier value "R-17" gives two ready answers to a number question: the value as it was,
    // and the number in it plus one, so 18 without the letters.
    earlierFact.name = "Invoice";
    earlierFact.value = "R-17";
    store.upsertDraftField(earlierFact);
    auto t = makeTemplate(storeA, "Invoice");
    t.fields = {question("Invoice", "Which number?", KBFieldType::number), question("Client", "Who?")};
    // The second question has a hint, which stands in its answer box. The first has none and shows
    // the general "Your answer".
    t.fields[1].hint = "Company name";
    savedTemplate(t);
    auto view = shown(newDraft(storeA, "Invoice", t));
    auto* area = find<QWidget>(*view, "draft-question-area");
    EXPECT_TRUE(area->isVisible());
    EXPECT_EQ(find<QLabel>(*view, "draft-question-text")->text(), "Which number?");
    EXPECT_EQ(find<QLabel>(*view, "draft-question-counter")->text(), "1 of 2");
    EXPECT_EQ(find<QLineEdit>(*view, "draft-question-answer")->placeholderText(), "Your answer");
    EXPECT_EQ(find<QPushButton>(*view, "draft-question-ready-0")->text(), "R-17");
    auto* next = find<QPushButton>(*view, "draft-question-ready-1");
    EXPECT_EQ(next->text(), "18");
    // Clicking a ready answer gives that answer and moves on to the next question, with no further
    // confirmation.
    next->click();
    settleAll();
    EXPECT_EQ(find<QLineEdit>(*view, "draft-question-answer")->placeholderText(), "Company name");
    EXPECT_EQ(find<QLabel>(*view, "draft-question-counter")->text(), "2 of 2");
    // A skipped question still leaves its fact in the draft, with an empty value. After the last
    // question the area goes and the focus is meant for the instruction.
    find<QPushButton>(*view, "draft-question-skip")->click();
    settleAll();
    EXPECT_FALSE(area->isVisible());
    EXPECT_EQ(view->model()->fokus(), DocumentDraftViewModel::Fokusziel::anweisung);
    // Compares each stored fact by name: the invoice holds the 18 that was clicked and the client
    // is empty.
    for (const auto& f : store.listDraftFields(view->model()->target().draftId))
        EXPECT_EQ(f.value, f.name == "Invoice" ? "18" : "") << f.name;
}

// Typed as the user types: every key goes to the widget that has the focus. While the
// opening questions are shown the title takes what is typed into it, and the answer box
// takes the focus again only when the user goes back to it.
TEST_F(DraftViewTest, TheTitleKeepsWhatIsTypedWhileTheQuestionsAreShown) {
    auto t = makeTemplate(storeA, "Reminder");
    t.fields = {question("Recipient", "Who gets it?"), question("Amount", "How much?")};
    savedTemplate(t);
    auto view = shown(newDraft(storeA, "Reminder", t));
    view->activateWindow();
    // Qt gives a widget the keyboard focus only in an active window, so every focus check below
    // depends on this wait.
    ASSERT_TRUE(QTest::qWaitForWindowActive(view.get()));
    settleAll();
    auto* title = find<QLineEdit>(*view, "draft-title");
    auto* answer = find<QLineEdit>(*view, "draft-question-answer");
    ASSERT_TRUE(find<QWidget>(*view, "draft-question-area")->isVisible());
    EXPECT_TRUE(answer->hasFocus());  // the questions appearing

    // Asks for the focused widget again before each character and settles after it. If something
    // took the focus halfway through, the rest of the text would land there and the comparison
    // would show it.
    const auto typeIntoFocus = [&](const QString& text) {
        for (const QChar c : text) {
            QWidget* focus = QApplication::focusWidget();
            // The assertion leaves only this lambda, so the checks after a call still run.
            ASSERT_NE(focus, nullptr);
            QTest::keyClick(focus, c.toLatin1());
            settleAll();
        }
    };
    QTest::mouseClick(title, Qt::LeftButton);
    title->selectAll();
    typeIntoFocus("Reminder to Acme GmbH");
    EXPECT_EQ(title->text(), "Reminder to Acme GmbH");
    EXPECT_EQ(view->model()->titelText(), "Reminder to Acme GmbH");
    // Neither the answer box nor the model's answer may have received any of the title's
    // characters.
    EXPECT_EQ(answer->text(), "");
    EXPECT_EQ(view->model()->frageAntwort(), "");
    EXPECT_TRUE(title->hasFocus());

    QTest::mouseClick(answer, Qt::LeftButton);
    typeIntoFocus("Acme GmbH");
    // The return key goes to whatever has the focus, here the answer box, and confirms the answer.
    // The box then keeps the focus for the next question, so "250" can be typed without a click.
    QTest::keyClick(QApplication::focusWidget(), Qt::Key_Return);
    settleAll();
    EXPECT_EQ(find<QLabel>(*view, "draft-question-text")->text(), "How much?");
    EXPECT_TRUE(answer->hasFocus());
    typeIntoFocus("250");
    QTest::keyClick(QApplication::focusWidget(), Qt::Key_Return);
    settleAll();
    EXPECT_FALSE(find<QWidget>(*view, "draft-question-area")->isVisible());
    EXPECT_EQ(title->text(), "Reminder to Acme GmbH");
    // A map makes the comparison independent of the stored order, and it also fails if there is a
    // third fact.
    std::map<std::string, std::string> answers;
    for (const auto& f : store.listDraftFields(view->model()->target().draftId)) answers[f.name] = f.value;
    EXPECT_EQ(answers, (std::map<std::string, std::string>{{"Amount", "250"}, {"Recipient", "Acme GmbH"}}));
}

TEST_F(DraftViewTest, AnAnswerThatArrivesAfterTheEditorWentIsKeptInTheDraft) {
    // The fixture's own adjustment is copied first, as the member is about to be replaced. The new
    // one captures the copy and runs it before adding the answer engine.
    const auto plain = adjust;
    adjust = [plain](VM::Services& s) {
        plain(s);
        // Replaces the whole answering step with a fixed text, so no model is involved.
        s.answerEngine = [](const RAGEngine::AnswerRequest&, const RAGEngine::Environment&) {
            RAGEngine::Answer a;
            a.text = "Dear Ms Obi, the parking space is yours.";
            return a;
        };
    };
    for (const bool eingebettet : {true, false}) {
        SCOPED_TRACE(eingebettet ? "another item chosen in the main window" : "its own window closed");
        const auto target = newDraft(storeA, "Parking letter");
        auto view = shown(target, eingebettet);
        view->model()->setEingabe("Write the letter");
        view->model()->senden(false);
        // The request waits in the editor's reading queue until the editor is gone.
        settle();
        ASSERT_TRUE(view->model()->laeuft());
        // A QPointer turns null when its object is deleted. It lets the test watch the model
        // outlive the view and then disappear.
        QPointer<VM> running = view->model();
        view->close();
        view.reset();
        settleAll();
        // Its answer stored, the editor's working state goes.
        QCoreApplication::sendPostedEvents(nullptr, QEvent::DeferredDelete);
        EXPECT_TRUE(running.isNull());
        const auto turns = store.listDraftTurns(target.draftId);
        // The question and its answer were both stored although no editor was left to show them.
        // The answer is kept as a proposal and not written into the text.
        ASSERT_EQ(turns.size(), 2u);
        EXPECT_EQ(turns[0].kind, KBDraftTurn::Kind::frage);
        EXPECT_EQ(turns[1].kind, KBDraftTurn::Kind::vorschlag);
        EXPECT_EQ(turns[1].after, "Dear Ms Obi, the parking space is yours.");

        // Opened again, the editor shows the answer as the proposal it is.
        auto again = shown(target, eingebettet);
        ASSERT_EQ(again->model()->verlauf().size(), 2u);
        EXPECT_TRUE(std::holds_alternative<Zug::Vorschlag>(again->model()->verlauf()[1].art));
        again->close();
        settleAll();
    }
}

TEST_F(DraftViewTest, HidingSavesAtOnce) {
    const auto target = newDraft(storeA, "Report");
    auto view = shown(target);
    view->model()->setText("typed");
    // Leaves the save pending. The clock is not moved after this, so the stored text can only come
    // from hiding the view.
    view->model()->sichern(false);
    view->hide();
    settleAll();
    EXPECT_EQ(storedText(target.draftId), "typed");
    EXPECT_FALSE(view->model()->sicherungPending());
}

// A full disk refuses every draft write: the editor says so in one line, keeps the typed text
// (also through closing and opening it again) and stores it by itself once there is room;
// "New Document" is told why no draft was made.
TEST_F(DraftViewTest, WritesAFullDiskRefusesAreKeptToldAndSavedOnceThereIsRoom) {
    const auto target = newDraft(storeA, "Report");
    auto view = shown(target);
    // Two scripts are built side by side: one makes the disk look full, the other takes that back.
    // Four tables with three kinds of change give twelve triggers, each of which aborts the write
    // with the wording of a full disk. Reading still works.
    std::string full, room;
    for (const char* table : {"kb_drafts", "kb_draft_sections", "kb_draft_fields", "kb_draft_turns"})
        for (const char* change : {"INSERT", "UPDATE", "DELETE"}) {
            const std::string name = std::string("full_") + table + "_" + change;
            full += "CREATE TRIGGER " + name + " BEFORE " + change + " ON " + table +
                    " BEGIN SELECT RAISE(ABORT, 'database or disk is full'); END; ";
            room += "DROP TRIGGER " + name + "; ";
        }
    // Opens a second connection to the same database file. Triggers belong to the schema in the
    // file, so they also stop the writes of the store's own connection.
    const auto execSQL = [this](const std::string& statements) {
        auto db = sql::Db::open(store.dataFolder() / "KnowledgeBase.sqlite");
        db.exec(statements);
    };
    execSQL(full);

    std::vector<std::string> told;
    // The outer optional tells whether the callback ran at all, the inner one whether a draft was
    // made. A refusal has to give the first without the second.
    std::optional<std::optional<DocumentDraftTarget>> made;
    drafts->newDraft(
        storeA, std::nullopt, std::nullopt, [&](std::optional<DocumentDraftTarget> t) { made = t; },
        [&](const DraftStore::Refusal& refused) { told.push_back(refused.sentence()); });
    settleAll();
    ASSERT_TRUE(made.has_value());
    EXPECT_FALSE(made->has_value());
    EXPECT_EQ(told, std::vector<std::string>{"The new document could not be made: the disk is full."});

    auto* line = find<QLabel>(*view, "draft-unsaved");
    ASSERT_TRUE(line);
    EXPECT_FALSE(line->isVisible());
    view->model()->setText("typed on a full disk");
    view->model()->sichern(false);
    // The save is due now and is refused. The stored text stays empty while the model keeps what
    // was typed.
    clock.advance(DocumentDraftViewModel::sicherungDelay);
    settleAll();
    QCoreApplication::processEvents();
    EXPECT_EQ(storedText(target.draftId), "");
    EXPECT_TRUE(line->isVisible());
    EXPECT_EQ(line->text(), "The draft is not saved yet: the disk is full.");
    EXPECT_EQ(view->model()->text(), "typed on a full disk");
    // Still full at the next try and when the editor closes.
    clock.advance(DocumentDraftViewModel::unsavedRetryDelay);
    settleAll();
    view->hide();
    settleAll();
    // The view and its model are gone after this, and the text is in no table. What is typed has
    // to be held by the draft store, which outlives the editor.
    view.reset();
    EXPECT_EQ(storedText(target.draftId), "");

    // Opening the draft again must prefer the held text to the older one in the database, and must
    // say again that it is not saved.
    view = shown(target);
    line = find<QLabel>(*view, "draft-unsaved");
    ASSERT_TRUE(line);
    EXPECT_EQ(view->model()->text(), "typed on a full disk");
    EXPECT_TRUE(line->isVisible());

    execSQL(room);
    // Nothing is typed or clicked after room is made. The next retry alone has to store the text.
    clock.advance(DocumentDraftViewModel::unsavedRetryDelay);
    settleAll();
    QCoreApplication::processEvents();
    EXPECT_EQ(storedText(target.draftId), "typed on a full disk");
    EXPECT_FALSE(line->isVisible());
    // The held copy is given up once the write has gone through.
    EXPECT_TRUE(drafts->unsaved(target.draftId).empty());
}

TEST_F(DraftViewTest, AChangedFactAsksWhetherToUpdateTheText) {
    const auto target = newDraft(storeA, "Letter");
    KBDraftField city;
    city.id = "f1";
    city.draftId = target.draftId;
    city.name = "City";
    city.value = "Bern";
    store.upsertDraftField(city);
    putSections(target.draftId, {section(target.draftId, 0, "", "Meet in Bern. Bern is fine.")});
    // Whatever is asked, the model answers with the same sentence, so the test does not depend on
    // the wording of the request.
    CoreServices::chatHandler = [](const std::optional<std::string>&, const std::string&, const std::optional<Data>&,
                                   const std::string&, const TokenCallback&) { return std::string("Meet in Basel."); };
    auto view = shown(target);
    auto& m = *view->model();
    // Changes the first fact the way the settings would and gives back the question box, or null
    // if none exists. The value must differ from the old one and the old one must stand in the
    // text for the question to make sense.
    auto change = [&](const std::string& value) {
        auto f = m.felder().front();
        f.value = value;
        m.changeField(f);
        QApplication::processEvents();
        return view->findChild<QMessageBox*>(QStringLiteral("draft-follow-up"));
    };
    auto* box = change("Basel");
    ASSERT_NE(box, nullptr);
    EXPECT_TRUE(box->isVisible());
    EXPECT_EQ(box->text(), "Update this in the document?");
    // The count is of places where the old value stands, not of sections: "Bern" occurs twice in
    // the one section.
    EXPECT_EQ(box->informativeText(),
              "Bern is now Basel, but the old value still stands in 2 passages. Each one comes as a proposal with "
              "before and after – nothing is replaced silently.");
    auto* update = box->findChild<QPushButton*>(QStringLiteral("draft-follow-up-update"));
    ASSERT_NE(update, nullptr);
    EXPECT_EQ(update->text(), "Update 2 passages");
    box->findChild<QPushButton*>(QStringLiteral("draft-follow-up-leave"))->click();
    QApplication::processEvents();
    // Choosing to leave the text clears the open question and adds nothing to the conversation.
    EXPECT_FALSE(m.nachziehen().has_value());
    EXPECT_TRUE(m.verlauf().empty());

    // The text is brought in line with the fact by hand, so that the next change finds the old
    // value "Basel" twice again.
    m.setText("Meet in Basel. Basel is fine.");
    box = change("Genf");
    ASSERT_NE(box, nullptr);
    box->findChild<QPushButton*>(QStringLiteral("draft-follow-up-update"))->click();
    QApplication::processEvents();
    EXPECT_FALSE(m.nachziehen().has_value());
    until([&] { return !m.laeuft(); });
    // One entry names the change, and each of the two passages adds its own, which makes three.
    ASSERT_EQ(m.verlauf().size(), 3u);
    EXPECT_EQ(m.verlauf().front().text, "Basel → Genf in 2 passages");
}

}  // namespace
// The settings column never cuts its content off, and narrows again after being widened.
TEST_F(DraftViewTest, SettingsColumnFitsItsContent) {
    const auto target = newDraft(storeA, "Report");
    auto view = shown(target);
    auto* work = find<QSplitter>(*view, "draft-work-area");
    auto* column = find<QScrollArea>(*view, "draft-settings-column");
    // Compares the width the column really has for its content with the least width that content
    // asks for.
    const auto fits = [&] {
        QApplication::processEvents();
        return column->viewport()->width() >= column->widget()->minimumSizeHint().width();
    };
    // Asks for 120, which may be less than the content needs. The splitter must then stop at the
    // narrowest width that still fits.
    work->setSizes({120, 700, 280});
    EXPECT_TRUE(fits()) << column->width();
    const int narrowest = column->width();

    // The three sizes add up to 1100 as before, so only the border between the settings and the
    // page moves.
    work->setSizes({380, 440, 280});
    QApplication::processEvents();
    EXPECT_GT(column->width(), narrowest);
    work->setSizes({120, 700, 280});
    EXPECT_TRUE(fits());
    // The column has to come back to exactly the same width. A minimum that grew along with the
    // widened column would fail here.
    EXPECT_EQ(column->width(), narrowest);
}

}  // namespace kelvane::testing
