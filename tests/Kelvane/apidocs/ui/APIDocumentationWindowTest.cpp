/*
 * Drives the API documentation window and its cards as live Qt widgets and checks what they show,
 * copy and store. The tests work in both directions: they change the APIDocumentationViewModel and
 * read widgets found by object name, or they click, type and select and then read the model, the
 * settings and the recorded clipboard. Where widgets may be replaced, settle() stands between an
 * action and its checks, and advance() moves the time on which the "Copied" label depends. A frame
 * takes the model by reference, so the model has to exist before the frame and outlive it; frames
 * that are locals of a test are gone before the fixture resets the model.
 */
#include "Kelvane/apidocs/CurlFormat.h"
#include "Kelvane/apidocs/ui/APIDocumentationWindow.h"
#include "Kelvane/apidocs/ui/DocTextViews.h"
#include "Kelvane/apidocs/ui/OperationCardView.h"
#include "Kelvane/ui/SceneRegistry.h"
#include "tests/Kelvane/apidocs/ui/APIDocsFixture.h"

#include <QApplication>
#include <QComboBox>
#include <QLabel>
#include <QPlainTextEdit>
#include <QPushButton>
#include <QScrollArea>
#include <QScrollBar>
#include <QSpinBox>
#include <QTest>
#include <QTextBlock>
#include <QToolButton>
#include <QTreeView>

using namespace kelvane;
using namespace kelvane::apidocs;
using namespace kelvane::testing;
using namespace std::chrono_literals;

namespace {

// The model is held by pointer so that a test can replace it after changing settings or services.
// Replace it only before a frame is built on it, because a frame keeps working with the object it
// was given.
struct Window : APIDocsFixture {
    std::unique_ptr<APIDocumentationViewModel> model;
    Window() {
        registerBuiltInCards();
        model = std::make_unique<APIDocumentationViewModel>(services());
    }
    ~Window() override {
        // A window opened through the registry outlives the test body and still refers to the
        // model. It therefore goes first, then pending work is settled, and only then is the model
        // released; resetting the model earlier would leave the window with a dangling reference.
        for (auto* window : SceneRegistry::shared().windows("api-docs")) delete window;
        settle();
        model.reset();
    }
};

TEST_F(Window, OneWindowPerRunKeepsItsStateWhenClosed) {
    APIDocumentationWindow::registerScene(SceneRegistry::shared(), *model);
    APIDocumentationWindow::show();
    // The second call has to bring back the first window; a scene that built one per call would
    // give a count of 2 below.
    APIDocumentationWindow::show();
    auto windows = SceneRegistry::shared().windows("api-docs");
    ASSERT_EQ(windows.size(), 1u);
    auto* window = qobject_cast<APIDocumentationFrame*>(windows[0]);
    ASSERT_NE(window, nullptr);
    EXPECT_EQ(window->windowTitle(), "API Documentation");
    // 900 × 680, widened only as far as the three columns need while the assistant shows (as
    // it does at first): the page's rows whole beside it, never the old 1100.
    auto* detail = window->findChild<QScrollArea*>("apidoc-detail");
    // Compares the visible width with the least width the page's content asks for. Both are read
    // anew at each call, so the same check serves after the window or the assistant has changed
    // size.
    const auto pageWhole = [&] { return detail->viewport()->width() >= detail->widget()->minimumSizeHint().width(); };
    EXPECT_EQ(window->height(), 680);
    EXPECT_LT(window->minimumSize().width(), 1100);
    // The larger of the two wins: a minimum width of 860 would give 900, and one of 980 would give
    // 980.
    EXPECT_EQ(window->width(), std::max(900, window->minimumSize().width()));
    EXPECT_EQ(window->minimumSize().height(), 500);
    EXPECT_TRUE(pageWhole()) << "the header's controls are cut";
    model->setSelection(Endpoint::ping);
    model->setDraft("questionDraft", "kept");
    // Closing may only hide the window. The same pointer is used again right after, and the later
    // comparison is by address, so a fresh window in its place would fail even if the count stayed
    // at one.
    window->close();
    settle();
    EXPECT_FALSE(window->isVisible());
    APIDocumentationWindow::show();
    EXPECT_EQ(SceneRegistry::shared().windows("api-docs"), std::vector<QWidget*>{window});
    EXPECT_TRUE(window->isVisible());
    EXPECT_EQ(model->state().selection, Endpoint::ping);
    EXPECT_EQ(model->state().questionDraft, "kept");

    // Without the assistant the frame gives way to 760 × 500; with it again, to no less than
    // its columns need.
    model->setAssistantShown(false);
    // Waits in real time for the smaller minimum to take effect. Qt bounds resize() by the minimum
    // size, so resizing too early would stop at the old, larger width instead of 760.
    QTest::qWait(400);
    EXPECT_EQ(window->minimumSize(), QSize(760, 500));
    window->resize(760, 500);
    QTest::qWait(20);
    EXPECT_EQ(window->size(), QSize(760, 500));
    EXPECT_TRUE(pageWhole());
    model->setAssistantShown(true);
    QTest::qWait(400);
    // The window was 760 wide a moment ago, so this holds only if showing the assistant raised the
    // minimum and widened the window with it.
    EXPECT_GE(window->width(), window->minimumSize().width());
    EXPECT_EQ(window->assistantColumn()->width(), APIDocumentationFrame::assistantWidth);
    EXPECT_TRUE(pageWhole()) << "the header's controls are cut beside the assistant";
}

TEST_F(Window, IdentifiersHeaderAndResponseArea) {
    // Differs from the accepted "filemaker" only in its capitals, so this also fixes that the
    // stored mode is compared case-sensitively.
    settings.set("apiDocsExampleMode", "FileMaker");
    // Replaces the fixture's model, which was built before the setting was written, so that the
    // value is already stored when the new one starts.
    model = std::make_unique<APIDocumentationViewModel>(services());
    APIDocumentationFrame window(*model);
    model->setSelection(Endpoint::ping);
    window.show();
    settle();
    auto* run = window.findChild<QPushButton*>("apidoc-run");
    ASSERT_NE(run, nullptr);
    EXPECT_FALSE(run->isEnabled()) << "the server is stopped";
    ASSERT_NE(window.findChild<QWidget*>("apidoc-example-mode"), nullptr);
    EXPECT_EQ(window.findChild<QWidget*>("apidoc-example-mode")->width(), 180);
    ASSERT_NE(window.findChild<QToolButton*>("apidoc-assistant-toggle"), nullptr);

    // A stored value of neither kind selects no segment, shows curl and hides the note.
    EXPECT_FALSE(window.findChild<QPushButton*>("apidoc-example-mode-curl")->isChecked());
    EXPECT_FALSE(window.findChild<QPushButton*>("apidoc-example-mode-filemaker")->isChecked());
    EXPECT_FALSE(window.findChild<QWidget*>("apidoc-filemaker-note")->isVisible());
    ASSERT_EQ(window.cardViews().size(), 1u);
    EXPECT_TRUE(window.cardViews()[0]->example()->code().startsWith("curl http://localhost:"));

    window.findChild<QPushButton*>("apidoc-example-mode-filemaker")->click();
    EXPECT_TRUE(window.findChild<QWidget*>("apidoc-filemaker-note")->isVisible());
    EXPECT_TRUE(window.cardViews()[0]->example()->code().contains("Insert from URL"));

    // The response panel shows for an empty text too, and is gone without one.
    auto* response = window.findChild<QWidget*>("apidoc-response");
    EXPECT_FALSE(response->isVisible());
    // An empty string is a reply without text, whereas an optional without a value means no reply;
    // only the latter hides the panel. The state is written directly here, so the test emits
    // changed() itself to make the window refresh.
    model->mutableState().responseText = "";
    Q_EMIT model->changed();
    EXPECT_TRUE(response->isVisible());
    EXPECT_TRUE(window.findChild<QWidget*>("apidoc-server-notice")->isVisible());
    EXPECT_TRUE(window.findChild<QPushButton*>("apidoc-enable-server")->isVisible());
    EXPECT_LE(window.findChild<QPlainTextEdit*>("apidoc-response-text")->maximumHeight(), 260);

    // Copy turns the button into "Copied" for its card.
    window.cardViews()[0]->copyButton()->click();
    EXPECT_EQ(window.cardViews()[0]->copyButton()->text(), "Copied");
    // The confirmation has to be over once 1500 ms have passed.
    advance(1500ms);
    EXPECT_EQ(window.cardViews()[0]->copyButton()->text(), "Copy");
}

TEST_F(Window, SidebarSectionsAndPicker) {
    // Written before the frame is built, so the admin section is already collapsed when the
    // sidebar first appears.
    settings.set("apiDocsCollapsedSections", "admin");
    addStore("00000000-0000-4000-8000-00000000000A", "Office");
    APIDocumentationFrame window(*model);
    window.show();
    settle();
    QTreeView* tree = window.sidebar();
    ASSERT_EQ(tree->model()->rowCount(), 6);
    // The sections are addressed by row: 0 holds the recipes page as its first child, 3 is stored
    // as "ai" and 5, the last of the six, as "admin". Reordering the sidebar means changing these
    // numbers.
    const QModelIndex admin = tree->model()->index(5, 0);
    EXPECT_FALSE(tree->isExpanded(admin));
    EXPECT_TRUE(tree->isExpanded(tree->model()->index(2, 0)));
    EXPECT_EQ(tree->model()->rowCount(admin), 15);
    // The recipes row is present with an empty path line.
    const QModelIndex recipes = tree->model()->index(0, 0, tree->model()->index(0, 0));
    EXPECT_EQ(recipes.data(Qt::UserRole + 2).toString(), "");
    EXPECT_EQ(tree->currentIndex().data(Qt::DisplayRole).toString(), "Analyze Document");

    tree->setExpanded(tree->model()->index(3, 0), false);
    // The stored value is a comma-separated list: "admin" was there from the start, and collapsing
    // row 3 adds "ai".
    EXPECT_EQ(settings.persisted("apiDocsCollapsedSections")->get<std::string>(), "admin,ai");

    // Choosing a page of a collapsed section opens it.
    tree->setCurrentIndex(tree->model()->index(0, 0, admin));
    // Selecting the row changes three things together: the model's selection, the expanded state
    // of the parent section and the stored list, from which "admin" drops out so that only "ai"
    // remains.
    EXPECT_EQ(model->state().selection, Endpoint::adminProjects);
    EXPECT_TRUE(tree->isExpanded(admin));
    EXPECT_EQ(settings.persisted("apiDocsCollapsedSections")->get<std::string>(), "ai");

    auto* picker = window.findChild<QWidget*>("apidoc-store-picker");
    EXPECT_FALSE(picker->isVisible()) << "not on the store admin page";
    model->setSelection(Endpoint::ask);
    // There is no settle() in between, so the window has to follow the selection before
    // setSelection() returns. isVisible() also needs the window itself to be shown, which was done
    // above.
    EXPECT_TRUE(picker->isVisible());
    auto* stores = window.findChild<QComboBox*>("apidoc-store");
    EXPECT_EQ(stores->count(), 1);
    EXPECT_EQ(stores->currentIndex(), 0);
    // An id without a matching entry must clear the choice. Falling back to row 0 would display
    // "Office" while the model holds a different id.
    model->setSelectedProjectId("gone");
    EXPECT_EQ(stores->currentIndex(), -1) << "nothing chosen for an unknown id";
}

TEST_F(Window, MarkupAndCodeViewsBuildFormats) {
    DokuTextView docView;
    // One string covers bold text, a code span, a list item, a link with a file address and a raw
    // HTML tag. The tag has to come out as literal characters, not as an image.
    docView.setMarkup("**Request** `GET /x`\n- item\n\n[x](file:///etc/passwd) <img src=x>", QColor(Qt::black));
    const QString plain = docView.toPlainText();
    EXPECT_TRUE(plain.startsWith("Request GET /x"));
    EXPECT_TRUE(plain.contains("\u2022 item"));
    EXPECT_TRUE(plain.contains("<img src=x>"));
    QTextCursor cursor(docView.document());
    // charFormat() describes the character before the cursor, hence the + 1: "GET" starts at 8 in
    // "Request GET /x", and position 9 reads the format of its "G".
    cursor.setPosition(plain.indexOf("GET") + 1);
    EXPECT_EQ(cursor.charFormat().foreground().color(), QColor::fromRgbF(0.55f, 0.18f, 0.62f));
    // Searching for "x" followed by a space passes over the "x" of "/x", which ends its line, and
    // finds the link's label.
    cursor.setPosition(plain.indexOf("x ") + 1);
    EXPECT_FALSE(cursor.charFormat().isAnchor()) << "a file link stays text";

    CodeTextView code;
    code.setCode("curl -X POST http://h/x", CodeColouring::Sprache::curl);
    // The formats are read from the document itself, so the colouring must be part of the text;
    // formats set by a QSyntaxHighlighter live in the layout and would not appear here. Position 2
    // reads the "u" of "curl", and position 10 the "O" of "POST".
    QTextCursor at(code.document());
    at.setPosition(2);
    EXPECT_EQ(at.charFormat().fontWeight(), QFont::DemiBold);
    at.setPosition(10);
    EXPECT_EQ(at.charFormat().foreground().color(), codeColour(CodeColouring::Color::variable));
}

}  // namespace

namespace {

// Builds an editable row. The name ends up in the object names, such as apidoc-param-question and
// apidoc-param-help-question, while the draft names the state member that receives the typed text,
// such as questionDraft.
ControlRow field(const std::string& name, const std::string& draft, bool required) {
    ControlRow row;
    row.kind = ControlKind::parameterField;
    row.name = name;
    row.label = "Label of " + name;
    row.required = required;
    row.accepts = ParameterForm::textOrJSON;
    row.help = "Help for " + name + ", long enough to wrap across several lines of the popover's fixed width.";
    row.field = draft;
    return row;
}

TEST_F(Window, ParameterHeadersShareOneHelpAndFieldsKeepTyping) {
    DocCard card{"ask", Method::post, "Asks.", "curl x", {}, {}};
    card.controls = {field("question", "questionDraft", true), field("project", "processProjectDraft", false)};
    // This row is given no value on purpose; the card then shows an en dash in its place, checked
    // at the end of the test.
    ControlRow value;
    value.kind = ControlKind::readOnlyValue;
    value.name = "store";
    card.controls.push_back(value);
    OperationCardView view(*model, card);
    view.show();
    settle();

    auto* helpA = view.findChild<QToolButton*>("apidoc-param-help-question");
    auto* helpB = view.findChild<QToolButton*>("apidoc-param-help-project");
    ASSERT_NE(helpA, nullptr);
    ASSERT_NE(helpB, nullptr);
    // Looks the popover up at each use, since it comes and goes with the clicks. The help button's
    // parent is its header; the result is null when the parent is of another type or no popover is
    // open.
    auto popover = [&](const char* name) {
        auto* header = qobject_cast<ParameterHeaderView*>(
            view.findChild<QToolButton*>(QString("apidoc-param-help-") + name)->parentWidget());
        return header ? header->popover() : nullptr;
    };
    helpA->click();
    ASSERT_NE(popover("question"), nullptr);
    EXPECT_EQ(popover("question")->width(), ParameterHeaderView::popoverWidth);
    helpB->click();
    EXPECT_EQ(popover("question"), nullptr) << "B opens while A closes";
    ASSERT_NE(popover("project"), nullptr);
    // The state holds a single name for the whole card. Closing the question's popover must not
    // wipe it, because by then it belongs to the project's; a dismissal that cleared it regardless
    // would leave it empty here.
    EXPECT_EQ(model->state().parameterHilfe, "project");
    popover("project")->close();
    EXPECT_FALSE(model->state().parameterHilfe) << "a dismissal clears its own name";
    helpB->click();
    helpB->click();
    EXPECT_FALSE(model->state().parameterHilfe) << "one button twice";

    auto* typed = view.findChild<QPlainTextEdit*>("apidoc-param-question");
    ASSERT_NE(typed, nullptr);
    EXPECT_EQ(typed->placeholderText(), "Label of question");
    typed->setFocus();
    QTest::keyClicks(typed, "why");
    EXPECT_EQ(model->state().questionDraft, "why");
    // Updating with the same card must keep both the text and the widget. A new editor with equal
    // text would still lose the focus and the cursor in the middle of typing.
    view.update(card);
    EXPECT_EQ(typed->toPlainText(), "why");
    EXPECT_EQ(view.findChild<QPlainTextEdit*>("apidoc-param-question"), typed) << "never rebuilt while typed in";
    EXPECT_EQ(view.findChild<QLabel*>("apidoc-value")->text(), QString::fromUtf8("\u2013"));
}

TEST_F(Window, TheProcessCardNamesItsFileAndShowsThePromptOnlyForImagesAndJson) {
    APIDocumentationFrame window(*model);
    model->setSelection(Endpoint::process);
    window.show();
    settle();
    auto* intro = window.findChild<DokuTextView*>("apidoc-intro");
    ASSERT_NE(intro, nullptr);
    EXPECT_TRUE(intro->markup().startsWith("**What it does.** Analyzes a PDF or an image"));
    auto* name = window.findChild<QLabel*>("apidoc-file-name");
    ASSERT_NE(name, nullptr);
    EXPECT_EQ(name->toolTip(), "No file chosen");
    EXPECT_NE(window.findChild<QPlainTextEdit*>("apidoc-param-project"), nullptr);
    EXPECT_EQ(window.findChild<QPlainTextEdit*>("apidoc-param-prompt"), nullptr);
    auto* kind = window.findChild<QComboBox*>("apidoc-param-processKind");
    ASSERT_NE(kind, nullptr);
    EXPECT_EQ(kind->currentText(), "PDF file");
    kind->setCurrentIndex(1);
    // QComboBox sends activated() only for a choice made by the user, not for setCurrentIndex(),
    // so the test emits it to stand for the user's pick.
    Q_EMIT kind->activated(1);
    settle();
    EXPECT_EQ(model->state().processKind, ProcessKind::image);
    EXPECT_NE(window.findChild<QPlainTextEdit*>("apidoc-param-prompt"), nullptr);
    // The path goes straight into the state without a signal; the setDraft() call after it is what
    // lets the window pick up both changes.
    model->mutableState().processFileURL = "/a/very/long/folder/Rechnung 2024.pdf";
    model->setDraft("processKind", "pdf");
    settle();
    EXPECT_EQ(window.findChild<QPlainTextEdit*>("apidoc-param-prompt"), nullptr);
    // Fetched again instead of reusing the earlier pointer, which would dangle if the change of
    // kind rebuilt the card's rows.
    name = window.findChild<QLabel*>("apidoc-file-name");
    ASSERT_NE(name, nullptr);
    EXPECT_EQ(name->toolTip(), "Rechnung 2024.pdf");
}

TEST_F(Window, TheDraftReplyHelpButtonOpensItsText) {
    APIDocumentationFrame window(*model);
    model->setSelection(Endpoint::draftReply);
    window.show();
    settle();
    for (const char* name : {"message", "history", "context", "instructions", "schema"})
        EXPECT_NE(window.findChild<QPlainTextEdit*>(QString("apidoc-param-") + name), nullptr) << name;
    auto* help = window.findChild<QToolButton*>("apidoc-param-help-message");
    ASSERT_NE(help, nullptr);
    help->click();
    settle();
    auto* header = qobject_cast<ParameterHeaderView*>(help->parentWidget());
    ASSERT_NE(header, nullptr);
    ASSERT_NE(header->popover(), nullptr);
    bool found = false;
    // The popover may hold several labels, and the help text runs on after this opening, so one
    // label with a matching start is enough.
    for (auto* label : header->popover()->findChildren<QLabel*>())
        found = found || label->text().startsWith(QString::fromUtf8("The one customer message to answer \u2013"));
    EXPECT_TRUE(found);
    EXPECT_NE(window.findChild<QToolButton*>("apidoc-param-help-suggestions"), nullptr) << "the stepper's header";
    auto* stepper = window.findChild<QSpinBox*>("apidoc-param-suggestions");
    ASSERT_NE(stepper, nullptr);
    EXPECT_EQ(stepper->value(), 2);
    // QSpinBox clamps setValue() to its range: 7 becomes 3, and 0 becomes 1. The model has to
    // receive the clamped number, not the one asked for.
    stepper->setValue(7);
    EXPECT_EQ(model->state().draftSuggestions, 3) << "the stepper stays within 1 to 3";
    stepper->setValue(0);
    EXPECT_EQ(model->state().draftSuggestions, 1);
}

TEST_F(Window, ThePromptPageShowsFramesAndFpsOnlyWithAVideo) {
    APIDocumentationFrame window(*model);
    model->setSelection(Endpoint::prompt);
    window.show();
    settle();
    EXPECT_EQ(window.findChild<QPlainTextEdit*>("apidoc-param-frames"), nullptr);
    EXPECT_EQ(window.findChild<QPlainTextEdit*>("apidoc-param-fps"), nullptr);
    EXPECT_EQ(window.findChild<QPushButton*>("apidoc-prompt-remove"), nullptr);
    auto* none = window.findChild<QLabel*>("apidoc-file-name");
    ASSERT_NE(none, nullptr);
    EXPECT_EQ(none->toolTip(), "None");
    // The attachment's data, name and type are written directly into the state; the setDraft()
    // call that follows triggers the refresh showing the two extra fields.
    auto& state = model->mutableState();
    state.promptImageData = std::string("movie");
    state.promptImageName = "clip.mov";
    state.promptImageMime = "video/quicktime";
    model->setDraft("promptDraft", "What happens?");
    settle();
    EXPECT_NE(window.findChild<QPlainTextEdit*>("apidoc-param-frames"), nullptr);
    EXPECT_NE(window.findChild<QPlainTextEdit*>("apidoc-param-fps"), nullptr);
    auto* remove = window.findChild<QPushButton*>("apidoc-prompt-remove");
    ASSERT_NE(remove, nullptr);
    remove->click();
    settle();
    EXPECT_EQ(window.findChild<QPlainTextEdit*>("apidoc-param-frames"), nullptr);
    // Removing has to empty the attachment in the state as well, not just take its rows off the
    // page.
    EXPECT_FALSE(model->state().promptImageData);
}

// A reply that arrives comes into sight: below the cards of a long page it would wait unseen
// under the window's lower edge, the first time as after a second run.
TEST_F(Window, AnArrivingReplyScrollsIntoSight) {
    APIDocumentationFrame window(*model);
    model->setSelection(Endpoint::prompt);
    window.resize(1100, 680);
    window.show();
    settle();
    QApplication::processEvents();
    auto* scroll = window.findChild<QScrollArea*>("apidoc-detail");
    auto* response = window.findChild<QWidget*>("apidoc-response");
    ASSERT_NE(scroll, nullptr);
    ASSERT_NE(response, nullptr);
    // Maps the panel into viewport coordinates and demands that it lie inside completely, so a
    // panel of which only the top edge shows counts as out of sight.
    const auto inSight = [&] {
        const QRect shown(response->mapTo(scroll->viewport(), QPoint(0, 0)), response->size());
        return scroll->viewport()->rect().contains(shown);
    };
    // Sets or, with nullopt, clears the reply. Events are processed twice because handling the
    // first batch can post more, such as layout requests, that still move the page.
    const auto reply = [&](std::optional<std::string> text) {
        model->mutableState().responseText = std::move(text);
        Q_EMIT model->changed();
        QApplication::processEvents();
        QApplication::processEvents();
    };
    struct Case {
        const char* what;
        int scrolledTo;  // where the user left the page before the run, as a share of the range
    };
    for (const Case& c : {Case{"the page at its top", 0}, Case{"the page at its end", 100}}) {
        SCOPED_TRACE(c.what);
        reply(std::nullopt);
        // The range is read after the reply was cleared, so it is that of the shorter page. With a
        // maximum of 400, the two cases start at 0 and at 400.
        scroll->verticalScrollBar()->setValue(scroll->verticalScrollBar()->maximum() * c.scrolledTo / 100);
        QApplication::processEvents();
        reply(std::string("{\n  \"text\": \"First\"\n}"));
        EXPECT_TRUE(response->isVisible());
        EXPECT_TRUE(inSight()) << "the reply is out of sight";
        // The next run clears the reply, and the page grows shorter meanwhile.
        reply(std::nullopt);
        reply(std::string("{\n  \"text\": \"Second\"\n}"));
        EXPECT_TRUE(inSight()) << "the second reply is out of sight";
    }
    // Guards the checks above: on a page that fits without scrolling, the reply would be in sight
    // whatever the code did.
    ASSERT_GT(scroll->verticalScrollBar()->maximum(), 0) << "the page is long enough to hide its end";
}

TEST_F(Window, WorkflowStepsCopyTheirExamplesAndTheMiddleStepHasNone) {
    APIDocumentationFrame window(*model);
    model->setSelection(Endpoint::workflow);
    window.show();
    settle();
    // These pointers are fetched once and used through every mode change below, so switching the
    // mode has to update the cards in place rather than replace them.
    const auto views = window.cardViews();
    ASSERT_EQ(views.size(), 3u);
    for (const char* mode : {"curl", "filemaker"}) {
        model->setExampleMode(mode);
        settle();
        SCOPED_TRACE(mode);
        EXPECT_EQ(views[1]->copyButton(), nullptr);
        EXPECT_EQ(views[1]->example(), nullptr);
        EXPECT_EQ(views[1]->findChild<QLabel*>("apidoc-step-number")->text(), "2");
        ASSERT_NE(views[0]->example(), nullptr);
        const bool fileMaker = std::string(mode) == "filemaker";
        EXPECT_EQ(views[0]->example()->toPlainText().startsWith("curl"), !fileMaker);
    }
    model->setExampleMode("curl");
    settle();
    views[0]->copyButton()->click();
    // The copy is the stored command put through CurlFormat::mehrzeilig, not the raw string kept
    // in the card.
    EXPECT_EQ(clipboard.text, CurlFormat::mehrzeilig(views[0]->card().curl));
    // On the clock of this test, step 1 is copied at 0 ms and step 3 at 500 ms. The check at 1600
    // ms falls after step 1's reset was due but only 1100 ms into step 3's own time; at 2100 ms
    // step 3 has had 1600 ms and is back to "Copy".
    advance(std::chrono::milliseconds(500));
    views[2]->copyButton()->click();
    settle();
    EXPECT_EQ(views[0]->copyButton()->text(), "Copy") << "step 1 gives the confirmation up at once";
    EXPECT_EQ(views[2]->copyButton()->text(), "Copied");
    advance(std::chrono::milliseconds(1100));
    settle();
    EXPECT_EQ(views[2]->copyButton()->text(), "Copied") << "step 1's reset leaves step 3 alone";
    advance(std::chrono::milliseconds(500));
    settle();
    EXPECT_EQ(views[2]->copyButton()->text(), "Copy");
}

TEST_F(Window, CommandLineActionsRenderTheirMarkup) {
    APIDocumentationFrame window(*model);
    model->setSelection(Endpoint::shortcuts);
    window.show();
    settle();
    const auto views = window.cardViews();
    ASSERT_EQ(views.size(), 3u);
    EXPECT_EQ(views[0]->findChild<QLabel*>("apidoc-shortcut-caption")->text(), "ACTION");
    EXPECT_EQ(views[0]->findChild<QLabel*>("apidoc-card-title")->text(), "Analyze Document");
    EXPECT_EQ(views[0]->copyButton(), nullptr);
    auto* text = views[0]->findChild<DokuTextView*>();
    ASSERT_NE(text, nullptr);
    EXPECT_FALSE(text->toPlainText().contains('`')) << "code spans are rendered";
    EXPECT_TRUE(text->toPlainText().contains("--no-extract"));
    ASSERT_NE(views[2]->example(), nullptr);
    // The command-line example stays the same in this mode; it is not turned into FileMaker script
    // steps.
    model->setExampleMode("filemaker");
    settle();
    EXPECT_EQ(views[2]->example()->toPlainText(), "kelvane analyze invoice.pdf > result.json");
}

TEST_F(Window, AddressRowsCopyAndOpenTheirAddress) {
    std::vector<std::string> opened;
    auto withOpener = services();
    // Records the address instead of opening a browser. The services are handed over when a model
    // is built, so the model is replaced after this change.
    withOpener.openURL = [&](const std::string& address) { opened.push_back(address); };
    model = std::make_unique<APIDocumentationViewModel>(withOpener);
    settings.set(SettingsKeys::apiServerPort, 9100);
    settings.set(SettingsKeys::apiServerEnabled, false);
    APIDocumentationFrame window(*model);
    model->setSelection(Endpoint::openapi);
    window.show();
    settle();
    auto views = window.cardViews();
    ASSERT_EQ(views.size(), 3u);
    const auto opens = views[0]->findChildren<QPushButton*>("apidoc-address-open");
    const auto copies = views[0]->findChildren<QToolButton*>("apidoc-address-copy");
    ASSERT_EQ(opens.size(), 2);
    ASSERT_EQ(copies.size(), 2);
    // With the server disabled there is nothing to open, but the address can still be copied. The
    // first row is the JSON description and the second the YAML one.
    for (auto* open : opens) EXPECT_FALSE(open->isEnabled());
    EXPECT_TRUE(copies[1]->isEnabled());
    EXPECT_EQ(copies[1]->toolTip(), "Copy address");
    copies[1]->click();
    EXPECT_EQ(clipboard.text, "http://localhost:9100/openapi.yaml");
    EXPECT_FALSE(model->state().copiedCardId) << "no copy feedback";
    settings.set(SettingsKeys::apiServerEnabled, true);
    settle();
    // The button was fetched while the server was disabled, so a change of the setting has to
    // reach the existing widget, with no call on the model.
    EXPECT_TRUE(opens[0]->isEnabled());
    opens[0]->click();
    EXPECT_EQ(opened, (std::vector<std::string>{"http://localhost:9100/openapi.json"}));

    settings.set(SettingsKeys::apiServerWebEnabled, true);
    model->setSelection(Endpoint::web);
    settle();
    // Another page brings other cards, so the list is fetched again; the old one holds the three
    // views of the previous page.
    views = window.cardViews();
    ASSERT_EQ(views.size(), 5u);
    auto* open = views[0]->findChild<QPushButton*>("apidoc-address-open");
    ASSERT_NE(open, nullptr);
    EXPECT_EQ(open->text(), "Open question page");
    open->click();
    EXPECT_EQ(opened.back(), "http://localhost:9100/web");
    EXPECT_EQ(
        views[0]->findChild<QLabel*>("apidoc-card-line")->text(),
        QString::fromUtf8("No knowledge store is shared yet \u2013 open a knowledge store, tab \u201cWeb\u201d."));
}

TEST_F(Window, RecipesShowAndCopyTheExampleOfTheMode) {
    APIDocumentationFrame window(*model);
    model->setSelection(Endpoint::recipes);
    window.show();
    settle();
    const auto views = window.cardViews();
    ASSERT_EQ(views.size(), 11u);
    EXPECT_EQ(views[10]->findChild<QLabel*>("apidoc-step-number")->text(), "11");
    // An empty or unknown mode falls back to curl, both on the card and in what is copied.
    for (const char* mode : {"", "curl", "nonsense"}) {
        SCOPED_TRACE(mode);
        model->setExampleMode(mode);
        settle();
        EXPECT_EQ(views[4]->example()->toPlainText(),
                  QString::fromStdString(CurlFormat::mehrzeilig(views[4]->card().curl)));
        views[4]->copyButton()->click();
        EXPECT_EQ(clipboard.text, CurlFormat::mehrzeilig(views[4]->card().curl));
        EXPECT_TRUE(clipboard.data.empty()) << "plain text only";
    }
    model->setExampleMode("filemaker");
    settle();
    EXPECT_EQ(views[2]->example()->toPlainText(), QString::fromStdString(views[2]->card().fm.displayText));
    views[2]->copyButton()->click();
    // In this mode the clipboard also carries data beside plain text, which the curl copies above
    // must not leave behind.
    EXPECT_FALSE(clipboard.data.empty()) << "the script steps";
    EXPECT_EQ(views[2]->copyButton()->text(), "Copied");
    // Only one card at a time holds the confirmation, so copying a second recipe returns the first
    // button to "Copy" without any time passing.
    views[5]->copyButton()->click();
    settle();
    EXPECT_EQ(views[2]->copyButton()->text(), "Copy");
    EXPECT_EQ(views[5]->copyButton()->text(), "Copied");
}

}  // namespace
