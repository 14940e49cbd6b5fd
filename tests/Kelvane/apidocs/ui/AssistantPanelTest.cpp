// The documentation assistant's column with real widgets offscreen: the bubbles of the user's
// messages and of answers, the panel's states (empty, stopped server, busy, with messages),
// its sends, the shown setting across view-models, and the scroll to the last message. The
// questions go to a loopback recorder standing in for the server's "/prompt".
#include "tests/Kelvane/apidocs/ui/APIDocsFixture.h"

#include "Kelvane/apidocs/AssistantText.h"
#include "Kelvane/apidocs/CurlFormat.h"
#include "Kelvane/apidocs/ui/APIDocumentationWindow.h"
#include "Kelvane/apidocs/ui/AssistantViews.h"
#include "Kelvane/apidocs/ui/DocTextViews.h"
#include "tests/support/RoutedServer.h"

#include <QApplication>
#include <QLabel>
#include <QPushButton>
#include <QScrollArea>
#include <QScrollBar>
#include <QTest>
#include <QToolButton>

#include <nlohmann/json.hpp>

using namespace kelvane;
using namespace kelvane::apidocs;
using namespace kelvane::testing;

namespace {

using K = SettingsKeys;

// A curl command on a single line. Answers put it into a bash block, where the panel must show it
// in the layout CurlFormat gives it, and its length also helps to fill the conversation in the
// scroll test.
const std::string curlLine =
    "curl -s -X POST http://localhost:8787/ocr -H \"Authorization: Bearer <key>\" -H \"Content-Type: "
    "application/json\" -d '{\"image\":\"<base64>\"}'";

// Shows a real panel on a real view-model and lets tests act from either side. Messages come in
// through add(), which skips the network, or through the input, the buttons and the recorder. Code
// that writes to mutableState must emit changed() itself, since the panel follows that signal. The
// panel is not built by the constructor: a test first sets the state it wants and then calls
// make().
struct AssistantPanelTest : APIDocsFixture {
    RoutedServer recorder;
    std::unique_ptr<APIDocumentationViewModel> model;
    std::unique_ptr<AssistantPanel> panel;

    AssistantPanelTest() {
        settings.set(K::apiServerPort, recorder.port());
        EXPECT_TRUE(settings.setSecret(K::apiServerKey, "key-1"));
        EXPECT_TRUE(settings.setSecret(K::apiServerAdminKey, "admin-1"));
        recorder.route("/prompt", RoutedServer::reply(200, R"({"text":"Use [[page:ocr]]."})"));
        registerBuiltInCards();
        model = std::make_unique<APIDocumentationViewModel>(services());
        running(true);
    }
    // Lets a held request finish and drains it before anything is torn down. The panel was built
    // on a reference to the model, so it goes first.
    ~AssistantPanelTest() override {
        release();
        settle();
        panel.reset();
        model.reset();
    }
    // Writing the flag alone would leave a visible panel as it was; the signal makes it read the
    // state again. Without a panel this is harmless, and make() then starts from the new value.
    void running(bool on) {
        model->mutableState().apiServer.isRunning = on;
        Q_EMIT model->changed();
    }
    // Events are processed after show() so that layout has run before a test reads positions,
    // heights or visibility.
    void make(QSize size = {380, 640}) {
        panel = std::make_unique<AssistantPanel>(*model);
        panel->resize(size);
        panel->show();
        QApplication::processEvents();
    }
    // Each message gets a fresh id, so two messages with the same text remain different ones.
    void add(bool fromUser, const std::string& text) {
        model->mutableState().assistantMessages.push_back({KnowledgeBaseStore::makeUUID(), fromUser, text});
        Q_EMIT model->changed();
    }
    bool answered() {
        return until([&] { return !model->state().assistantBusy; });
    }
    nlohmann::json lastBody() {
        std::lock_guard lock(gateMutex);
        return nlohmann::json::parse(sent.back().body);
    }
    // Gives null if no child has both this name and this type. Most callers use the result at
    // once, so renaming a widget in the panel means renaming it here as well.
    template <typename T = QWidget>
    T* find(const char* name) {
        return panel->findChild<T*>(name);
    }
    // Tests address the buttons by index and compare them with AssistantText::suggestions(), so
    // the panel has to create them in that order.
    std::vector<SuggestionButton*> suggestions() {
        const auto found = panel->findChildren<SuggestionButton*>("apidoc-assistant-suggestion");
        return {found.begin(), found.end()};
    }
    // Replaces the whole text in one step instead of typing it key by key, so no key handling of
    // the field takes part.
    void type(const QString& text) { panel->input()->setPlainText(text); }
};

TEST_F(AssistantPanelTest, UserBubbleIsPlainTextAtTheTrailingEdge) {
    make();
    // Holds Markdown, HTML and a file link at once. The bubble must give all of it back character
    // for character.
    const std::string marked = "Why does `ocr` say **no** <b>here</b> [x](file:///etc/passwd)?";
    add(true, marked);
    add(true, "Short");
    // The 400 letters have no place to break, so the bubble has to wrap inside a word.
    add(true, std::string(400, 'w') + " and more words to wrap inside the bubble");
    QApplication::processEvents();
    ASSERT_EQ(panel->bubbles().size(), 3u);
    for (auto* bubble : panel->bubbles()) {
        SCOPED_TRACE(bubble->message().text.substr(0, 20));
        ASSERT_NE(bubble->userText(), nullptr);
        EXPECT_TRUE(bubble->userText()->textInteractionFlags() & Qt::TextSelectableByMouse);
        // heightForWidth gives the height the text needs at its present width; a label lower than
        // that would hide its last lines.
        EXPECT_GE(bubble->userText()->height(), bubble->userText()->heightForWidth(bubble->userText()->width()))
            << "never cut";
        EXPECT_GE(bubble->shape()->x(), AssistantBubble::leadingFree);
        // QRect::right() is x + width - 1, so equality with width() - 1 means the shape touches
        // the bubble's right edge.
        EXPECT_EQ(bubble->shape()->geometry().right(), bubble->width() - 1);
        // Prose parts belong to answers. A question must not go through the parser that makes
        // them.
        EXPECT_TRUE(bubble->prose().empty());
    }
    EXPECT_EQ(panel->bubbles()[0]->userText()->toPlainText().toStdString(), marked);
    EXPECT_FALSE(panel->bubbles()[0]->userText()->document()->toHtml().contains("<b>here")) << "no markup read";
    EXPECT_LT(panel->bubbles()[1]->shape()->width(), panel->bubbles()[1]->width() / 2) << "only as wide as its text";
}

TEST_F(AssistantPanelTest, AnswerShowsProseCodeBoxesAndPageButtons) {
    make();
    add(true, "How do I read a photo?");
    const std::string fm = "Set Variable [ $json ; JSONSetElement ( \"{}\" ; \"image\" ; $b64 ; JSONString ) ]";
    // Two fenced blocks between two pieces of text, so the answer must split into prose, two code
    // boxes and prose again. The tag FileMaker marks a block whose text has to stay as it is.
    add(false, "Use `ocr` to read **text** <b>raw</b>.\n\n```bash\n" + curlLine + "\n```\n\n```FileMaker\n" + fm +
                   "\n```\nSee [[page:ocr]] and [[page:OCR]].");
    QApplication::processEvents();
    ASSERT_EQ(panel->bubbles().size(), 2u);
    AssistantBubble* answer = panel->bubbles()[1];
    EXPECT_EQ(answer->userText(), nullptr);
    ASSERT_EQ(answer->prose().size(), 2u);
    // Markup renders; HTML stays text.
    EXPECT_EQ(answer->prose()[0]->toPlainText(), "Use ocr to read text <b>raw</b>.");
    // The page marks are cut out and the text around them is left alone, which is why two spaces
    // remain after "See".
    EXPECT_EQ(answer->prose()[1]->toPlainText(), "See  and .");
    ASSERT_EQ(answer->codeViews().size(), 2u);
    ASSERT_EQ(answer->copyButtons().size(), 2u);
    // Only the curl command is laid out anew. The next check makes sure that the layout differs
    // from the input, as otherwise the box could show the raw line unnoticed.
    const std::string laidOut = CurlFormat::mehrzeilig(curlLine);
    EXPECT_NE(laidOut, curlLine);
    EXPECT_EQ(answer->codeViews()[0]->code().toStdString(), laidOut);
    EXPECT_EQ(answer->codeViews()[1]->code().toStdString(), fm);
    EXPECT_EQ(answer->copyButtons()[0]->text(), "Copy");

    // Copying takes what the box shows, so the curl command reaches the clipboard in its laid out
    // form.
    answer->copyButtons()[0]->click();
    EXPECT_EQ(clipboard.text, laidOut);
    answer->copyButtons()[1]->click();
    EXPECT_EQ(clipboard.text, fm);
    // Two copies, two clears: the clipboard is emptied once for each copy.
    EXPECT_EQ(clipboard.clears, 2);
    EXPECT_TRUE(clipboard.data.empty());

    // The names ocr and OCR differ only in case, so pages are matched without regard to it and a
    // repeated page is dropped.
    ASSERT_EQ(answer->pageButtons().size(), 1u) << "the same page linked twice is one button";
    EXPECT_EQ(answer->pageButtons()[0]->text(),
              QStringLiteral("Open page: ") + QString::fromUtf8(std::string(Pages::title(Endpoint::ocr)).c_str()));
    // Top to bottom: prose, both boxes, the closing prose, the page button.
    const auto y = [&](QWidget* w) { return w->mapTo(answer, QPoint(0, 0)).y(); };
    EXPECT_LT(y(answer->prose()[0]), y(answer->codeViews()[0]));
    EXPECT_LT(y(answer->codeViews()[0]), y(answer->codeViews()[1]));
    EXPECT_LT(y(answer->codeViews()[1]), y(answer->prose()[1]));
    EXPECT_LT(y(answer->prose()[1]), y(answer->pageButtons()[0]));

    // Without this the selection check after the click could pass although the button did nothing.
    ASSERT_NE(model->state().selection, Endpoint::ocr);
    // A copy taken before the click, to compare with the state after it.
    const auto messages = model->state().assistantMessages;
    answer->pageButtons()[0]->click();
    EXPECT_EQ(model->state().selection, Endpoint::ocr);
    EXPECT_EQ(model->state().assistantMessages, messages);
    EXPECT_EQ(panel->bubbles().size(), 2u);
    // The same pointer means that changing the page did not rebuild the bubbles. Code that keeps a
    // bubble across such a change relies on this.
    EXPECT_EQ(panel->bubbles()[1], answer) << "the conversation's rows stay";
}

TEST_F(AssistantPanelTest, EmptyAndLinkOnlyAnswers) {
    make();
    // An empty text is still a message and gets a bubble, just one without parts.
    add(false, "");
    // Only a line break is left once the marks are taken out, and that must not become an empty
    // prose part. Two different names give two buttons.
    add(false, "[[page:ocr]]\n[[page:adminDocumentsX]]");
    QApplication::processEvents();
    ASSERT_EQ(panel->bubbles().size(), 2u);
    const auto* empty = panel->bubbles()[0];
    EXPECT_TRUE(empty->prose().empty());
    EXPECT_TRUE(empty->codeViews().empty());
    EXPECT_TRUE(empty->pageButtons().empty());
    const auto* links = panel->bubbles()[1];
    EXPECT_TRUE(links->prose().empty());
    EXPECT_TRUE(links->codeViews().empty());
    EXPECT_EQ(links->pageButtons().size(), 2u);
}

TEST_F(AssistantPanelTest, EmptyConversationShowsGreetingAndSuggestions) {
    make();
    auto* greeting = find<QLabel>("apidoc-assistant-greeting");
    ASSERT_NE(greeting, nullptr);
    EXPECT_TRUE(greeting->isVisible());
    EXPECT_TRUE(greeting->text().startsWith(QString::fromUtf8("\U0001F44B Hi, I am the assistant")));
    // With no messages there is nothing to start afresh, so the button is hidden rather than
    // disabled.
    EXPECT_FALSE(find("apidoc-assistant-new-conversation")->isVisible());
    EXPECT_FALSE(find("apidoc-assistant-busy")->isVisible());
    const auto buttons = suggestions();
    ASSERT_EQ(buttons.size(), 4u);
    EXPECT_EQ(buttons[0]->text(), QString::fromUtf8("\U0001F4F7  I want to turn a photo into text"));
    for (std::size_t i = 0; i < buttons.size(); ++i) {
        const auto& pair = AssistantText::suggestions()[i];
        // The label is symbol, two spaces and text. Only the text is sent later, so the two parts
        // must stay separate in AssistantText.
        EXPECT_EQ(buttons[i]->text().toStdString(), std::string(pair.symbol) + "  " + std::string(pair.text));
        EXPECT_TRUE(buttons[i]->isVisible());
        EXPECT_TRUE(buttons[i]->isEnabled());
    }
    EXPECT_TRUE(find("apidoc-assistant-input-area")->isVisible());
    EXPECT_FALSE(find("apidoc-assistant-notice")->isVisible());
    EXPECT_EQ(panel->input()->placeholderText(), QString::fromUtf8("Ask a question \u2026"));
}

TEST_F(AssistantPanelTest, StoppedServerShowsOnlyTheNotice) {
    // Stopped before the panel exists, so this covers the first build. The later running(true)
    // covers the change of a panel already on screen.
    running(false);
    make();
    EXPECT_FALSE(find("apidoc-assistant-input-area")->isVisible());
    EXPECT_FALSE(find("apidoc-assistant-send")->isVisible());
    auto* notice = find<QLabel>("apidoc-assistant-notice");
    EXPECT_TRUE(notice->isVisible());
    EXPECT_EQ(notice->text(),
              QString::fromUtf8("The HTTP server is not running \u2013 turn it on above to use the assistant."));
    // The suggestions remain readable while the server is stopped, but they cannot be used.
    for (auto* button : suggestions()) {
        EXPECT_TRUE(button->isVisible());
        EXPECT_FALSE(button->isEnabled());
    }
    // Sends a mouse event to the disabled button, which must not turn into a question.
    QTest::mouseClick(suggestions()[0], Qt::LeftButton);
    EXPECT_TRUE(model->state().assistantMessages.empty());

    running(true);
    EXPECT_TRUE(find("apidoc-assistant-input-area")->isVisible());
    EXPECT_FALSE(notice->isVisible());
    EXPECT_TRUE(suggestions()[0]->isEnabled());
}

TEST_F(AssistantPanelTest, BlankInputCannotBeSentAndStaysInTheField) {
    make();
    auto* send = find<QPushButton>("apidoc-assistant-send");
    EXPECT_FALSE(send->isEnabled());
    type("  \n\t ");
    // The draft follows the field even when it is blank; only sending looks at whether there is
    // any text.
    EXPECT_EQ(model->state().assistantInput, "  \n\t ");
    EXPECT_FALSE(send->isEnabled());
    // The send button is disabled, yet both key paths have to refuse as well. Neither may send,
    // clear the field or add a line break to it.
    QTest::keyClick(panel->input(), Qt::Key_Return);
    QTest::keyClick(panel->input(), Qt::Key_Return, Qt::ControlModifier);
    EXPECT_TRUE(model->state().assistantMessages.empty());
    EXPECT_EQ(panel->input()->toPlainText(), "  \n\t ");
    type("What now?");
    EXPECT_TRUE(send->isEnabled());
}

TEST_F(AssistantPanelTest, ReturnSendsAndShiftReturnBreaksTheLine) {
    make();
    type("First line");
    // setPlainText leaves the cursor at the start, so without this the line break would land
    // before "First line".
    panel->input()->moveCursor(QTextCursor::End);
    QTest::keyClick(panel->input(), Qt::Key_Return, Qt::ShiftModifier);
    QTest::keyClicks(panel->input(), "second");
    EXPECT_EQ(model->state().assistantInput, "First line\nsecond");
    EXPECT_TRUE(model->state().assistantMessages.empty());
    QTest::keyClick(panel->input(), Qt::Key_Return);
    ASSERT_EQ(model->state().assistantMessages.size(), 1u);
    // The break inside the question is kept; trimming touches only its ends.
    EXPECT_EQ(model->state().assistantMessages[0].text, "First line\nsecond");
    EXPECT_TRUE(panel->input()->toPlainText().isEmpty());
    ASSERT_TRUE(answered());
}

// Heights are compared with each other, not with fixed pixels, so the test does not depend on the
// font. Seven lines must be exactly as high as four.
TEST_F(AssistantPanelTest, InputGrowsToFourLinesThenScrolls) {
    make();
    const int one = panel->input()->height();
    type("a\nb");
    const int two = panel->input()->height();
    EXPECT_GT(two, one);
    type("a\nb\nc\nd");
    const int four = panel->input()->height();
    EXPECT_GT(four, two);
    type("a\nb\nc\nd\ne\nf\ng");
    EXPECT_EQ(panel->input()->height(), four);
}

TEST_F(AssistantPanelTest, BusyShowsThinkingAndHoldsBothButtons) {
    make();
    // Set before the click, so that the answer cannot arrive while the busy state is being
    // checked.
    holdRequests = true;
    type("How do I read a photo?");
    find<QPushButton>("apidoc-assistant-send")->click();
    ASSERT_EQ(model->state().assistantMessages.size(), 1u);
    ASSERT_TRUE(model->state().assistantBusy);
    EXPECT_TRUE(panel->input()->toPlainText().isEmpty());
    auto* busy = find("apidoc-assistant-busy");
    EXPECT_TRUE(busy->isVisible());
    EXPECT_EQ(find<QLabel>("apidoc-assistant-thinking")->text(), QString::fromUtf8("Thinking \u2026"));
    EXPECT_GT(busy->y(), panel->bubbles()[0]->y()) << "below the last message";
    EXPECT_FALSE(find("apidoc-assistant-greeting")->isVisible());
    EXPECT_FALSE(find("apidoc-assistant-suggestions")->isVisible());
    auto* fresh = find<QPushButton>("apidoc-assistant-new-conversation");
    EXPECT_TRUE(fresh->isVisible());
    EXPECT_FALSE(fresh->isEnabled());
    // Calls the model directly, past the disabled button: the model has to refuse by itself, or
    // the awaited answer would land in an emptied conversation.
    model->newAssistantConversation();
    EXPECT_EQ(model->state().assistantMessages.size(), 1u) << "not while an answer is awaited";
    // Typing goes on; nothing more is sent.
    type("more");
    EXPECT_FALSE(find("apidoc-assistant-send")->isEnabled());
    // Return while busy is swallowed. The field still holds "more", without a line break, so the
    // draft can be sent later.
    QTest::keyClick(panel->input(), Qt::Key_Return);
    EXPECT_EQ(model->state().assistantMessages.size(), 1u);
    EXPECT_EQ(panel->input()->toPlainText(), "more");

    release();
    ASSERT_TRUE(answered());
    EXPECT_FALSE(busy->isVisible());
    ASSERT_EQ(panel->bubbles().size(), 2u);
    EXPECT_TRUE(fresh->isEnabled());
    // Sending is possible again because the draft "more" is not blank.
    EXPECT_TRUE(find("apidoc-assistant-send")->isEnabled());

    // A new conversation keeps the draft and brings the greeting back.
    fresh->click();
    EXPECT_TRUE(model->state().assistantMessages.empty());
    EXPECT_TRUE(panel->bubbles().empty());
    EXPECT_EQ(panel->input()->toPlainText(), "more");
    EXPECT_EQ(model->state().assistantInput, "more");
    EXPECT_TRUE(find("apidoc-assistant-greeting")->isVisible());
    EXPECT_TRUE(find("apidoc-assistant-suggestions")->isVisible());
    EXPECT_FALSE(fresh->isVisible());
}

TEST_F(AssistantPanelTest, ASuggestionSendsItsTextAndEmptiesTheDraft) {
    make();
    type("my own draft");
    // Goes through the same send as a typed question, and that empties the field even though the
    // draft was not what was sent.
    suggestions()[1]->click();
    ASSERT_TRUE(answered());
    // This is the first question, so the prompt has no history in front and must equal the
    // suggestion's text without its symbol.
    EXPECT_EQ(lastBody()["prompt"], std::string(AssistantText::suggestions()[1].text));
    EXPECT_TRUE(panel->input()->toPlainText().isEmpty());
    ASSERT_EQ(model->state().assistantMessages.size(), 2u);
    EXPECT_EQ(model->state().assistantMessages[0].text, AssistantText::suggestions()[1].text);
}

TEST_F(AssistantPanelTest, CommandReturnSends) {
    make();
    // Qt triggers shortcuts only in the active window, so the panel is activated and the field
    // focused before the key is sent. On macOS Qt reports the Command key as ControlModifier.
    panel->activateWindow();
    panel->input()->setFocus();
    type("Through the shortcut");
    QTest::keyClick(panel->input(), Qt::Key_Return, Qt::ControlModifier);
    // A button's shortcut clicks it with its short press animation.
    ASSERT_TRUE(QTest::qWaitFor([&] { return !model->state().assistantMessages.empty(); }, 2000));
    EXPECT_EQ(model->state().assistantMessages[0].text, "Through the shortcut");
    ASSERT_TRUE(answered());
}

TEST_F(AssistantPanelTest, ANewMessageScrollsToTheLastBubblesBottom) {
    // A low panel, so that the conversation grows taller than the visible part.
    make({380, 420});
    // Distance from the bottom edge of the last bubble to that of the visible part. Zero means
    // flush, a negative value means that the bubble reaches below the edge: with a viewport 300
    // high and a bubble ending at 340 it is -40. At least one bubble must exist.
    auto bottomGap = [&] {
        QWidget* viewport = panel->conversation()->viewport();
        AssistantBubble* last = panel->bubbles().back();
        return viewport->height() - last->mapTo(viewport, QPoint(0, last->height())).y();
    };
    for (int i = 0; i < 6; ++i) {
        add(true, "Question " + std::to_string(i) + " with enough words to wrap over a second line or so");
        add(false, "Answer " + std::to_string(i) + ":\n```bash\n" + curlLine + "\n```\n[[page:ocr]]");
    }
    QApplication::processEvents();
    // The content must really overflow, as otherwise there would be no scrolling to check.
    ASSERT_GT(panel->conversation()->verticalScrollBar()->maximum(), 0);
    EXPECT_EQ(bottomGap(), 0);

    // Scrolled back up by the user, a sent question brings the view down again.
    panel->conversation()->verticalScrollBar()->setValue(0);
    type("One more");
    QTest::keyClick(panel->input(), Qt::Key_Return);
    QApplication::processEvents();
    EXPECT_EQ(bottomGap(), 0);
    ASSERT_TRUE(answered());
    QApplication::processEvents();
    // Six rounds of question and answer make 12 bubbles, and the exchange just sent adds two.
    EXPECT_EQ(panel->bubbles().size(), 14u);
    EXPECT_EQ(bottomGap(), 0);
}

// The panel inside the window: the shown setting and the header's toggle.
struct AssistantColumn : APIDocsFixture {
    std::unique_ptr<APIDocumentationViewModel> model;
    std::unique_ptr<APIDocumentationFrame> window;
    RoutedServer recorder;

    AssistantColumn() {
        settings.set(K::apiServerPort, recorder.port());
        EXPECT_TRUE(settings.setSecret(K::apiServerKey, "key-1"));
        EXPECT_TRUE(settings.setSecret(K::apiServerAdminKey, "admin-1"));
        recorder.route("/prompt", RoutedServer::reply(200, R"({"text":"Answered."})"));
        registerBuiltInCards();
    }
    // The window refers to the model, so it is destroyed before it, and both only after a held
    // request has run out.
    ~AssistantColumn() override {
        release();
        settle();
        window.reset();
        model.reset();
    }
    // Plays a launch of the app: a new model and window over the same settings, so only what was
    // stored there survives. The old window must go before the model it refers to is replaced.
    // Pointers to widgets from before the call are then invalid.
    void open() {
        window.reset();
        model = std::make_unique<APIDocumentationViewModel>(services());
        window = std::make_unique<APIDocumentationFrame>(*model);
        window->show();
        settle();
    }
    // Waits instead of reading once, since the column need not change its visibility within the
    // click.
    bool columnShown() {
        return QTest::qWaitFor([&] { return window->assistantColumn()->isVisible(); }, 2000);
    }
    bool columnHidden() {
        return QTest::qWaitFor([&] { return !window->assistantColumn()->isVisible(); }, 2000);
    }
};

TEST_F(AssistantColumn, ShownOnFirstUseAndHiddenAcrossLaunchesUntilToggled) {
    open();
    // Nothing has stored the setting yet, so this is its default.
    EXPECT_TRUE(window->assistantColumn()->isVisible());
    EXPECT_EQ(window->assistantColumn()->width(), APIDocumentationFrame::assistantWidth);
    auto* close = window->findChild<QToolButton*>("apidoc-assistant-close");
    ASSERT_NE(close, nullptr);
    EXPECT_EQ(close->toolTip(), "Hide the assistant");
    close->click();
    // The choice is stored at the click, without waiting for the column to disappear or the window
    // to close.
    EXPECT_FALSE(settings.boolValue("apiDocsAssistantShown"));
    EXPECT_TRUE(columnHidden());

    open();
    EXPECT_FALSE(model->state().assistantShown);
    EXPECT_FALSE(window->assistantColumn()->isVisible());
    // Looked up in the new window, as the first one and its buttons are gone.
    window->findChild<QToolButton*>("apidoc-assistant-toggle")->click();
    EXPECT_TRUE(settings.boolValue("apiDocsAssistantShown"));
    EXPECT_TRUE(columnShown());
}

TEST_F(AssistantColumn, HidingDuringAnExchangeLosesNothing) {
    open();
    // Has to come after open(), which creates a new model with its own state.
    model->mutableState().apiServer.isRunning = true;
    Q_EMIT model->changed();
    holdRequests = true;
    model->assistantSend("Which page reads text?");
    ASSERT_TRUE(model->state().assistantBusy);
    // Hides the column while the question is still unanswered. The exchange belongs to the model
    // and must go on without a visible panel.
    model->setAssistantShown(false);
    ASSERT_TRUE(columnHidden());
    // Changes the draft while the column is hidden; the field has to show it when the column
    // returns.
    model->setAssistantInput("half typed");
    release();
    ASSERT_TRUE(until([&] { return !model->state().assistantBusy; }));
    model->setAssistantShown(true);
    ASSERT_TRUE(columnShown());
    AssistantPanel* panel = window->assistantPanel();
    // The answer arrived while the column was hidden, so the panel must have kept up with the
    // model or caught up when shown.
    ASSERT_EQ(panel->bubbles().size(), 2u);
    EXPECT_EQ(panel->bubbles()[1]->message().text, "Answered.");
    EXPECT_EQ(panel->input()->toPlainText(), "half typed");
}

}  // namespace
