// The draft editor's document page, input area and file drops under the offscreen platform on
// a real store: placeholder and word count, the passage menu, the preview, the instruction
// field and its buttons, and files dragged onto the work area.
#include "Kelvane/chat/ChatStore.h"
#include "Kelvane/drafts/ui/DocumentDraftView.h"
#include "Kelvane/drafts/ui/DraftDocument.h"
#include "Kelvane/drafts/ui/DraftDocumentPage.h"
#include "Kelvane/drafts/ui/DraftInputArea.h"
#include "Kelvane/drafts/ui/DraftPreviewView.h"
#include "Kelvane/drafts/ui/DraftTextView.h"
#include "KelvaneCore/services/CoreServices.h"
#include "tests/Kelvane/drafts/editor/EditorFixture.h"

#include <QApplication>
#include <QDragEnterEvent>
#include <QDropEvent>
#include <QLabel>
#include <QMimeData>
#include <QPlainTextEdit>
#include <QPushButton>
#include <QScrollBar>
#include <QSplitter>
#include <QTest>
#include <QToolButton>

#include <fstream>

namespace kelvane::testing {
namespace {

using namespace std::chrono_literals;

// Fixture for tests that drive a whole DocumentDraftView. The view borrows the fixture's drafts
// and settings by pointer, so tests hold it in a local that is destroyed before TearDown runs.
// InputArea derives from this and reuses find() and file().
struct Page : EditorFixture {
    void SetUp() override {
        EditorFixture::SetUp();
        DraftDocument::install();
        adjust = [](VM::Services& s) {
            // Dropped files go through the chat's own text extraction rather than a canned reply,
            // so the character counts in the attachment tests come from files really written to
            // disk.
            s.attachmentReader = [](const std::filesystem::path& file) {
                return ChatStore::extractAttachmentText(file);
            };
        };
    }
    void TearDown() override {
        // The hooks on CoreServices are static and outlast a single test, and a chatHandler may
        // refer to locals of a finished test body. They are therefore reset before the base
        // fixture is taken down.
        CoreServices::reset();
        EditorFixture::TearDown();
    }
    // Shows the view at a fixed size and lets pending work settle, so callers get a view whose
    // model has loaded. The check is an EXPECT because gtest's ASSERT macros can't be used in a
    // function that returns a value.
    std::unique_ptr<DocumentDraftView> shown(const DocumentDraftTarget& target) {
        auto view = std::make_unique<DocumentDraftView>(
            DocumentDraftView::Environment{drafts.get(), &settings, services()}, target, false);
        view->resize(1100, 700);
        view->show();
        settleAll();
        EXPECT_TRUE(view->model()->istGeladen());
        return view;
    }
    // Looks through all descendants by object name and type. Asking for QWidget matches any widget
    // with that name, while a narrower T must fit the widget's class. A miss is recorded along
    // with the name.
    template <typename T>
    T* find(QWidget& root, const char* name) {
        auto* w = root.findChild<T*>(QString::fromLatin1(name));
        EXPECT_NE(w, nullptr) << name;
        return w;
    }
    // Puts the anchor at from and the cursor at to, with to exclusive: 5 to 13 marks 8 characters.
    // QTextCursor is a copy, so the view sees no selection until setTextCursor hands it back.
    static void select(DraftTextView& text, int from, int to) {
        QTextCursor c(text.document());
        c.setPosition(from);
        c.setPosition(to, QTextCursor::KeepAnchor);
        text.setTextCursor(c);
    }
    // Writes the file in binary mode, so the bytes are the same on every platform. The temporary
    // stream closes at the end of its statement, which puts the content on disk before the URL is
    // returned.
    QUrl file(const std::string& name, const std::string& content) {
        const auto folder = home.path() / "dropped";
        std::filesystem::create_directories(folder);
        std::ofstream(folder / name, std::ios::binary) << content;
        return QUrl::fromLocalFile(QString::fromStdString((folder / name).string()));
    }
};

TEST_F(Page, AnEmptyDraftShowsThePlaceholderUntilTheFirstCharacter) {
    auto view = shown(newDraft(storeA, "Report"));
    auto& vm = *view->model();
    ASSERT_EQ(vm.text(), "");
    auto* placeholder = find<QWidget>(*view, "draft-text-placeholder");
    auto* words = find<QLabel>(*view, "draft-word-count");
    auto* text = find<DraftTextView>(*view, "draft-text");
    EXPECT_TRUE(placeholder->isVisible());
    // Mouse events pass through the placeholder to the widget beneath it, so it can't swallow a
    // click meant for the text.
    EXPECT_TRUE(placeholder->testAttribute(Qt::WA_TransparentForMouseEvents));
    EXPECT_EQ(words->text(), "0 words");

    // A real key event checks the path from widget to model. The setText calls further down check
    // the opposite path, from model to widget.
    QTest::keyClicks(text, QStringLiteral("x"));
    EXPECT_EQ(vm.text(), "x");
    EXPECT_FALSE(placeholder->isVisible());
    EXPECT_TRUE(vm.sicherungPending()) << "an edit asks for a deferred save";

    // Leading, doubled and trailing spaces add no empty words, and a line break separates words as
    // a space does: a, b and c make 3.
    vm.setText("  a\nb  c ");
    EXPECT_EQ(words->text(), "3 words");
    EXPECT_EQ(text->toPlainText(), QStringLiteral("  a\nb  c "));
    // The placeholder depends on the text being empty, not blank, so one space is enough to keep
    // it hidden.
    vm.setText(" ");
    EXPECT_FALSE(placeholder->isVisible()) << "a single space is text";
}

TEST_F(Page, ASelectedWordOpensTheMenuUnderItAndAClickIntoTheTextForgetsIt) {
    auto view = shown(newDraft(storeA, "Report"));
    auto& vm = *view->model();
    vm.setText("Dear landlord, the heating failed twice.");
    auto* page = view->dokumentseite();
    auto* text = find<DraftTextView>(*view, "draft-text");
    auto* menu = find<QWidget>(*view, "draft-passage-menu");
    EXPECT_FALSE(menu->isVisible());

    // In this sentence "landlord" starts at offset 5, after "Dear ", and is 8 characters long, so
    // the selection ends at 13, just before the comma.
    select(*text, 5, 13);
    ASSERT_TRUE(vm.markierung());
    EXPECT_EQ(vm.markierung()->text, "landlord");
    EXPECT_EQ(vm.markierung()->location, 5);
    EXPECT_EQ(vm.markierung()->length, 8);
    ASSERT_TRUE(menu->isVisible());
    // The passage's rectangle is in viewport coordinates and the menu's position in page
    // coordinates. The corner has to be mapped to the page before the two can be compared.
    const QPoint wordBottom = text->viewport()->mapTo(page, vm.markierung()->rahmen.bottomLeft().toPoint());
    EXPECT_GE(menu->y(), wordBottom.y());
    EXPECT_LE(menu->y(), wordBottom.y() + 10);
    EXPECT_TRUE(page->rect().contains(menu->geometry()));

    // Shift+arrow extends the passage with the menu open.
    QTest::keyClick(text, Qt::Key_Right, Qt::ShiftModifier);
    // The selection ended at 13, so one step to the right takes in the comma. The model must
    // follow the change without the menu closing.
    EXPECT_EQ(vm.markierung()->text, "landlord,");
    EXPECT_TRUE(menu->isVisible());

    // Offset 19 with length 7 is "heating", a word outside the marked passage. A plain click there
    // sets the cursor and leaves nothing selected, so the passage goes as well as the menu.
    const QRectF word = text->rahmen(19, 7);
    QTest::mouseClick(text->viewport(), Qt::LeftButton, {}, word.center().toPoint());
    EXPECT_FALSE(vm.markierung());
    EXPECT_FALSE(vm.zeigtStellenmenue());
    EXPECT_FALSE(menu->isVisible());
}

TEST_F(Page, ThePassageMenuTakesAnInstructionAndRunsTheQuickCommands) {
    std::vector<std::string> asked;
    // Stands in for the model: it records the user message and answers "tenant" to everything. The
    // list is declared before the view, so it outlives the view that may still cause calls.
    CoreServices::chatHandler = [&](const std::optional<std::string>&, const std::string& user,
                                    const std::optional<Data>&, const std::string&, const TokenCallback&) {
        asked.push_back(user);
        return std::string("tenant");
    };
    auto view = shown(newDraft(storeA, "Report"));
    auto& vm = *view->model();
    vm.setText("Dear landlord, the heating failed twice.");
    auto* text = find<DraftTextView>(*view, "draft-text");
    auto* menu = find<QWidget>(*view, "draft-passage-menu");
    auto* prompt = find<QPlainTextEdit>(*menu, "draft-spot-prompt");
    auto* apply = find<QPushButton>(*menu, "draft-spot-apply");
    select(*text, 5, 13);
    ASSERT_TRUE(menu->isVisible());
    EXPECT_EQ(find<QLabel>(*menu, "draft-spot-selection")->text(), "Selected: landlord");
    EXPECT_EQ(prompt->placeholderText(), "What should the model do?");
    EXPECT_EQ(prompt->width(), 300);
    EXPECT_EQ(apply->text(), "Apply model");
    QStringList titles;
    for (const char* name :
         {"draft-spot-verbessern", "draft-spot-grammatik", "draft-spot-laenger", "draft-spot-kuerzer"})
        titles << find<QPushButton>(*menu, name)->text();
    EXPECT_EQ(titles, (QStringList{"Improve Writing", "Fix Grammar", "Make Longer", "Make Shorter"}));

    // The button needs text that is more than white space and a model that isn't running. The
    // typed text reaches the model unchanged even when it is blank, as the " \n " row shows.
    const struct {
        const char* typed;
        bool running;
        bool enabled;
    } cases[] = {{"", false, false}, {" \n ", false, false}, {"Formal", false, true}, {"Formal", true, false}};
    for (const auto& c : cases) {
        prompt->setPlainText(QString::fromUtf8(c.typed));
        vm.setLaeuft(c.running);
        EXPECT_EQ(vm.stellenauftrag(), c.typed);
        EXPECT_EQ(apply->isEnabled(), c.enabled) << c.typed << c.running;
    }
    // The last row leaves the running flag set. It is cleared here so that the steps below start
    // from an idle model.
    vm.setLaeuft(false);

    // The field grows with its lines, up to four.
    const int oneLine = prompt->height();
    prompt->setPlainText("a\nb");
    EXPECT_GT(prompt->height(), oneLine);
    prompt->setPlainText("a\nb\nc\nd");
    const int four = prompt->height();
    // Six lines must give the same height as four, which shows that growth stops there.
    prompt->setPlainText("a\nb\nc\nd\ne\nf");
    EXPECT_EQ(prompt->height(), four);

    prompt->setPlainText("Formal");
    // Return sends the instruction. The menu closes and the instruction is emptied at once, before
    // settleAll lets the request finish.
    QTest::keyClick(prompt, Qt::Key_Return);
    EXPECT_FALSE(menu->isVisible());
    EXPECT_EQ(vm.stellenauftrag(), "");
    settleAll();
    // One request adds two entries: the instruction at index 0 and the reply at index 1. The quick
    // command below adds indexes 2 and 3, hence the later size of 4.
    ASSERT_EQ(vm.verlauf().size(), 2u);
    EXPECT_EQ(vm.verlauf()[0].text, "Formal");
    ASSERT_EQ(asked.size(), 1u);

    select(*text, 0, 4);
    ASSERT_TRUE(menu->isVisible());
    QTest::mouseClick(find<QPushButton>(*menu, "draft-spot-kuerzer"), Qt::LeftButton);
    EXPECT_FALSE(menu->isVisible());
    settleAll();
    ASSERT_EQ(vm.verlauf().size(), 4u);
    // A quick command enters the conversation as a full instruction, not as its button title "Make
    // Shorter".
    EXPECT_EQ(vm.verlauf()[2].text, "Say this more briefly. Keep every fact.");
    // The entry's kind is a variant, and get_if gives null if it holds something else, so the
    // pointer is asserted before use. The proposal keeps the passage it would replace, here "Dear"
    // from offsets 0 to 4.
    const auto* v = std::get_if<VM::Zug::Vorschlag>(&vm.verlauf()[3].art);
    ASSERT_NE(v, nullptr);
    EXPECT_EQ(v->vorher, "Dear");
}

// The instruction field holds one to four lines without scrolling (an empty one too); longer
// text scrolls with four whole lines in view.
TEST_F(Page, ThePromptShowsUpToFourLinesWithoutScrollingAndFourWholeLinesOfMore) {
    auto view = shown(newDraft(storeA, "Report"));
    view->model()->setText("Dear landlord, the heating failed twice.");
    auto* menu = find<QWidget>(*view, "draft-passage-menu");
    auto* prompt = find<QPlainTextEdit>(*menu, "draft-spot-prompt");
    select(*find<DraftTextView>(*view, "draft-text"), 5, 13);
    ASSERT_TRUE(menu->isVisible());
    const int line = prompt->fontMetrics().lineSpacing();
    const struct {
        const char* typed;
        int shownLines;
        bool scrolls;
    } cases[] = {{"", 1, false},
                 {"Formal", 1, false},
                 {"a\nb", 2, false},
                 {"a\nb\nc\nd", 4, false},
                 {"a\nb\nc\nd\ne\nf", 4, true}};
    for (const auto& c : cases) {
        prompt->setPlainText(QString::fromUtf8(c.typed));
        // Sizes and scroll range are read after pending layout events have run; otherwise they
        // could still belong to the previous row.
        QApplication::processEvents();
        EXPECT_EQ(prompt->verticalScrollBar()->maximum() > 0, c.scrolls) << c.typed;
        // The document margin lies above and below the text, so it is taken off twice to get the
        // height left for lines.
        const int room = prompt->viewport()->height() - 2 * static_cast<int>(prompt->document()->documentMargin());
        EXPECT_GE(room, c.shownLines * line) << c.typed;
        // Together the two bounds allow the wanted number of lines but not one more. With a line
        // spacing of 15, two lines need a room of 30 to 44.
        EXPECT_LT(room, (c.shownLines + 1) * line) << c.typed;
    }
}

TEST_F(Page, EscapeOrAClickElsewhereClosesTheMenuAndKeepsThePassage) {
    auto view = shown(newDraft(storeA, "Report"));
    auto& vm = *view->model();
    vm.setText("Dear landlord, the heating failed twice.");
    auto* text = find<DraftTextView>(*view, "draft-text");
    auto* menu = find<QWidget>(*view, "draft-passage-menu");
    const struct {
        const char* how;
        std::function<void()> close;
    } cases[] = {
        {"Escape", [&] { QTest::keyClick(text, Qt::Key_Escape); }},
        {"a click on the word count",
         [&] { QTest::mouseClick(find<QLabel>(*view, "draft-word-count"), Qt::LeftButton); }},
        {"a click into the instruction field",
         [&] { QTest::mouseClick(find<QPlainTextEdit>(*view, "draft-input")->viewport(), Qt::LeftButton); }},
    };
    // The rounds mark 0 to 4, 5 to 9 and 10 to 14. The new selection opens the menu again, and the
    // moving start proves that the kept passage belongs to this round and not to an earlier one.
    int from = 0;
    for (const auto& c : cases) {
        SCOPED_TRACE(c.how);
        select(*text, from, from + 4);
        ASSERT_TRUE(menu->isVisible());
        c.close();
        EXPECT_FALSE(menu->isVisible());
        EXPECT_FALSE(vm.zeigtStellenmenue());
        // Unlike a click into the text, these ways of closing the menu leave the passage marked,
        // so it can still be used from the instruction field.
        ASSERT_TRUE(vm.markierung());
        EXPECT_EQ(vm.markierung()->location, from);
        from += 5;
    }
}

TEST_F(Page, ThePreviewShowsTheExportsTextAndTheSwitchTouchesNothingElse) {
    auto view = shown(newDraft(storeA, "Report"));
    auto& vm = *view->model();
    vm.setTitel("Letter");
    const std::string markdown = "## Heating\nIt failed **twice**.\n\n- first\n- second";
    vm.setText(markdown);
    auto* text = find<DraftTextView>(*view, "draft-text");
    auto* preview = find<DraftPreviewView>(*view, "draft-preview");
    // Offsets 3 to 10 cover "Heating" without its "## ". The marking is compared after both
    // switches to show that neither one disturbs it.
    select(*text, 3, 10);
    const auto marked = vm.markierung();
    ASSERT_TRUE(marked);
    EXPECT_EQ(find<QWidget>(*view, "draft-view-mode")->toolTip(),
              "The document is Markdown. The preview shows how it will be exported.");

    find<QToolButton>(*view, "draft-view-preview")->click();
    EXPECT_EQ(vm.ansicht(), VM::Ansicht::vorschau);
    EXPECT_TRUE(preview->isVisible());
    EXPECT_FALSE(text->isVisible());
    ASSERT_TRUE(preview->shown());
    // The expected value comes from the export's own function, not from a text written out here,
    // so the test fails if preview and export drift apart.
    EXPECT_EQ(*preview->shown(), DraftExport::attributed("Letter", vm.exportAbschnitte()));
    // The title isn't part of the Markdown text; the preview puts it in front, as the export does.
    EXPECT_TRUE(preview->toPlainText().startsWith(QStringLiteral("Letter")));
    EXPECT_TRUE(preview->toPlainText().contains(QStringLiteral("Heating")));
    EXPECT_EQ(vm.text(), markdown);
    EXPECT_EQ(vm.markierung(), marked);

    find<QToolButton>(*view, "draft-view-markdown")->click();
    EXPECT_TRUE(text->isVisible());
    EXPECT_FALSE(preview->isVisible());
    EXPECT_EQ(text->toPlainText().toStdString(), markdown);
    EXPECT_EQ(vm.markierung(), marked);
}

// Tests DraftInputArea by itself, with its own model and a list in place of real sending. Members
// are destroyed in reverse order, so the area goes before the model it refers to and before the
// list its callback fills.
struct InputArea : Page {
    std::vector<bool> sent;
    std::unique_ptr<VM> vm;
    std::unique_ptr<DraftInputArea> area;

    void make(bool blocked = false) {
        // The hook has to be in place before the model is opened below. A context window of 4096
        // is what makes the model count as blocked in these tests.
        if (blocked)
            CoreServices::contextWindow = [] {
                return std::optional<ContextWindowInfo>(ContextWindowInfo{4096, "test"});
            };
        vm = opened(newDraft(storeA, "Report"));
        // The callback records its flag and sends nothing: true stands for a question, false for a
        // change to the document.
        area = std::make_unique<DraftInputArea>(*vm, nullptr, [this](bool fragen) { sent.push_back(fragen); });
        // The area learns of model changes through this connection, so tests can set the model
        // directly and then check the widgets. With the area as receiver, Qt ends the connection
        // when the area is destroyed.
        QObject::connect(vm.get(), &VM::changed, area.get(), &DraftInputArea::follow);
        area->resize(600, 300);
        area->show();
    }
    QPlainTextEdit* field() { return find<QPlainTextEdit>(*area, "draft-input"); }
    QPushButton* ask() { return find<QPushButton>(*area, "draft-ask"); }
    QPushButton* change() { return find<QPushButton>(*area, "draft-change"); }
    // setPlainText leaves the cursor at the start. Moving it to the end makes later keys append,
    // so Shift+Return after "Shorter" gives "Shorter\n" and not "\nShorter".
    void type(const QString& text) {
        field()->setPlainText(text);
        QTextCursor end = field()->textCursor();
        end.movePosition(QTextCursor::End);
        field()->setTextCursor(end);
    }
};

TEST_F(InputArea, ThePlaceholderFollowsSelectionAndText) {
    make();
    const struct {
        const char* text;
        bool selected;
        const char* placeholder;
    } cases[] = {
        {"", false, "What should be written?"},
        {" ", false, "What should be different?"},
        {"Text", true, "What should be different about the selected passage?"},
    };
    for (const auto& c : cases) {
        vm->setText(c.text);
        // The arguments are the passage, its start, its length and its rectangle. An empty passage
        // of length 0 stands for no selection. A selection takes precedence over the hint for
        // existing text.
        vm->mark(c.selected ? "Te" : "", 0, c.selected ? 2 : 0, QRectF());
        EXPECT_EQ(field()->placeholderText().toStdString(), c.placeholder) << c.text;
    }
}

// Paints of one widget, counted from when it is made.
struct Paints : QObject {
    explicit Paints(QWidget* widget) { widget->installEventFilter(this); }
    bool eventFilter(QObject*, QEvent* event) override {
        if (event->type() == QEvent::Paint) ++count;
        // Returning false lets the event go on to the widget, so counting doesn't stop the
        // painting it observes.
        return false;
    }
    int count = 0;
};

// A hint that changes while the empty field shows it is drawn anew: the first text typed on
// the page turns "What should be written?" into "What should be different?" on screen too.
TEST_F(InputArea, AHintChangedWhileShownIsDrawnAnew) {
    make();
    ASSERT_TRUE(QTest::qWaitForWindowExposed(area.get()));
    // Handles the paints caused by showing the window before the counter is installed, so that a
    // later count can be put down to the changed hint.
    QApplication::processEvents();
    // A QPlainTextEdit draws its text and placeholder on its viewport, so that is the widget to
    // watch.
    Paints paints(field()->viewport());
    vm->setText("A first line");
    QApplication::processEvents();
    EXPECT_EQ(field()->placeholderText().toStdString(), "What should be different?");
    EXPECT_GT(paints.count, 0) << "the field still shows its old hint";
}

// An empty field is as high as its hint's wrapped lines, so a narrow editor shows the whole hint.
TEST_F(InputArea, AnEmptyFieldShowsItsWholeHintAtAnyWidth) {
    make();
    vm->setText("Text");
    // A marked passage selects the longest of the three hints, the one most likely to wrap at
    // small widths.
    vm->mark("Te", 0, 2, QRectF());
    auto* edit = field();
    const int line = edit->fontMetrics().lineSpacing();
    for (const int width : {600, 300, 200}) {
        area->resize(width, 300);
        QApplication::processEvents();
        const int room = edit->viewport()->width() - 2 * static_cast<int>(edit->document()->documentMargin());
        // The rectangle is as wide as the text area and far taller than needed, so only the width
        // limits the hint and its height shows how many lines it wraps to.
        const int hint = edit->fontMetrics()
                             .boundingRect(QRect(0, 0, room, 10000), Qt::TextWordWrap, edit->placeholderText())
                             .height();
        // Rounds up to whole lines: with a line spacing of 15, a hint 40 high gives (40 + 14) / 15
        // = 3.
        const int lines = (hint + line - 1) / line;
        const int shown = edit->viewport()->height() - 2 * static_cast<int>(edit->document()->documentMargin());
        // The field stops growing at four lines, so a hint that needs more is expected to get
        // four.
        EXPECT_GE(shown, std::min(lines, 4) * line) << width;
    }
    // Once something is typed, its lines set the height, not the hint's.
    type("One line");
    QApplication::processEvents();
    const int shown = edit->viewport()->height() - 2 * static_cast<int>(edit->document()->documentMargin());
    EXPECT_LT(shown, 2 * line);
}

TEST_F(InputArea, ReturnSendsAsChangeShiftReturnBreaksTheLineABlankInstructionSendsNothing) {
    make();
    EXPECT_EQ(ask()->toolTip(), "Answers in the conversation without changing the document");
    EXPECT_EQ(change()->shortcut(), QKeySequence(Qt::ControlModifier | Qt::Key_Return));
    type(QStringLiteral(" \n "));
    EXPECT_TRUE(vm->eingabeLeer());
    EXPECT_FALSE(ask()->isEnabled());
    EXPECT_FALSE(change()->isEnabled());
    // Return must respect the same rule as the disabled buttons, since the key reaches the field
    // without going through them.
    QTest::keyClick(field(), Qt::Key_Return);
    EXPECT_TRUE(sent.empty());

    type(QStringLiteral("Shorter"));
    EXPECT_EQ(vm->eingabe(), "Shorter");
    EXPECT_TRUE(ask()->isEnabled());
    EXPECT_TRUE(change()->isEnabled());
    QTest::keyClick(field(), Qt::Key_Return, Qt::ShiftModifier);
    EXPECT_EQ(vm->eingabe(), "Shorter\n");
    EXPECT_TRUE(sent.empty());
    QTest::keyClick(field(), Qt::Key_Return);
    ask()->click();
    change()->click();
    // The order is Return, ask, change. Return acts like the change button, so both record false,
    // and ask records true.
    EXPECT_EQ(sent, (std::vector<bool>{false, true, false}));
}

TEST_F(InputArea, WhileARequestRunsTheFieldAndButtonsRestTheAttachmentStaysUsable) {
    make();
    ASSERT_TRUE(vm->nimmAn({file("notes.txt", "Some notes")}));
    settleAll();
    // Reading is finished by settleAll, but the test clock stands still until it is moved, so the
    // attachment is checked after both steps.
    clock.advance(400ms);
    ASSERT_TRUE(vm->anhang());
    type(QStringLiteral("Shorter"));
    vm->setLaeuft(true);
    EXPECT_FALSE(field()->isEnabled());
    EXPECT_FALSE(ask()->isEnabled());
    EXPECT_FALSE(change()->isEnabled());
    auto* chip = find<QWidget>(*area, "draft-attachment-chip");
    auto* remove = find<QToolButton>(*area, "draft-attachment-remove");
    EXPECT_TRUE(chip->isVisible());
    EXPECT_EQ(find<QLabel>(*area, "draft-attachment-name")->text(), "notes.txt");
    // "Some notes" has 10 characters, counting the space.
    EXPECT_EQ(find<QLabel>(*area, "draft-attachment-characters")->text(), "10 characters");
    EXPECT_TRUE(remove->isEnabled());
    EXPECT_EQ(remove->toolTip(), "Remove attachment");
    // A new drop is taken while the request runs.
    EXPECT_TRUE(vm->nimmAn({file("more.txt", "More")}));
    // Checked before settleAll, while the second file is still being read. Once it is done, it
    // takes the place of notes.txt.
    EXPECT_TRUE(find<QWidget>(*area, "draft-attachment-reading")->isVisible());
    settleAll();
    clock.advance(400ms);
    EXPECT_EQ(vm->anhang()->name, "more.txt");
    // The running flag is still set here, so this also shows that an attachment can be removed
    // during a request.
    remove->click();
    EXPECT_FALSE(vm->anhang());
    EXPECT_FALSE(chip->isVisible());
}

TEST_F(InputArea, ABlockedModelHoldsBackChangeAndReturnNotAsk) {
    make(true);
    // Makes sure the model really is blocked; otherwise the checks below would say nothing about
    // that case.
    ASSERT_EQ(vm->eignung().kind, DraftEngine::ModelSuitability::Kind::blocked);
    type(QStringLiteral("Write the letter"));
    EXPECT_TRUE(ask()->isEnabled());
    EXPECT_FALSE(change()->isEnabled());
    // Return stands for change, so it is held back along with that button although the field has
    // text. Ask remains possible because it leaves the document alone.
    QTest::keyClick(field(), Qt::Key_Return);
    EXPECT_TRUE(sent.empty());
    ask()->click();
    EXPECT_EQ(sent, std::vector<bool>{true});
}

TEST_F(InputArea, TheSelectionShowsOnOneShortLineAndTheErrorBelowIt) {
    make();
    auto* row = find<QWidget>(*area, "draft-selection");
    auto* line = find<QLabel>(*area, "draft-selection-text");
    EXPECT_FALSE(row->isVisible());
    // The length of 13 counts the two line breaks. They are shown as spaces so the label stays on
    // one line.
    vm->mark("one\ntwo\nthree", 0, 13, QRectF());
    EXPECT_TRUE(row->isVisible());
    EXPECT_EQ(line->text(), "Selected: one two three");
    EXPECT_FALSE(line->wordWrap());
    const std::string longer(70, 'z');
    vm->mark(longer, 0, 70, QRectF());
    // A passage of 70 characters is cut to its first 60 and gets an ellipsis; the "Selected: " in
    // front doesn't count towards the 60.
    EXPECT_EQ(line->text().toStdString(), "Selected: " + std::string(60, 'z') + "…");

    EXPECT_FALSE(find<QWidget>(*area, "draft-error")->isVisible());
    vm->setFehler(std::string("The model did not answer."));
    EXPECT_TRUE(find<QWidget>(*area, "draft-error")->isVisible());
    EXPECT_EQ(find<QLabel>(*area, "draft-error-text")->text(), "The model did not answer.");
}

TEST_F(Page, ClosingTheWindowWithTheInstructionFieldFocusedLeavesNoPageReportingToTheModel) {
    auto view = shown(newDraft(storeA, "Report"));
    view->activateWindow();
    // A widget gets keyboard focus only in the active window, so the view is made active before
    // setFocus.
    QApplication::setActiveWindow(view.get());
    auto* field = find<QPlainTextEdit>(*view, "draft-input");
    ASSERT_NE(field, nullptr);
    field->setFocus();
    settleAll();
    // Without focus in the field, closing the window would cause no focus change and the test
    // would prove nothing.
    ASSERT_TRUE(field->hasFocus());
    // The focus leaves the field while the window closes; the input area must be gone by then.
    view.reset();
    // Gives events still queued after the view is gone a chance to run. The test passes if none of
    // them reaches a destroyed object.
    settleAll();
}

TEST_F(Page, FilesDraggedOntoTheWorkAreaBecomeTheAttachmentOtherDragsAreRefused) {
    auto view = shown(newDraft(storeA, "Report"));
    auto& vm = *view->model();
    auto* work = find<QSplitter>(*view, "draft-work-area");
    auto* frame = find<QWidget>(*view, "draft-drop-frame");
    auto* hint = find<QWidget>(*view, "draft-drop-hint");

    QMimeData plain;
    plain.setText(QStringLiteral("just some text"));
    QDragEnterEvent enterPlain(QPoint(300, 200), Qt::CopyAction, &plain, Qt::LeftButton, Qt::NoModifier);
    // The event is built by hand and delivered synchronously, so its accepted state can be read on
    // the next line without a real drag.
    QCoreApplication::sendEvent(work, &enterPlain);
    EXPECT_FALSE(enterPlain.isAccepted());
    EXPECT_FALSE(vm.anhangZiel());
    // The view's own entry point must refuse the data too, not just the drag handler, and must
    // start no reading.
    EXPECT_FALSE(view->nimmAn(plain));
    EXPECT_FALSE(vm.anhangLaeuft());

    QMimeData files;
    // Two files are dragged, but a draft takes one attachment: the first, letter.txt, is the one
    // expected below.
    files.setUrls({file("letter.txt", "Dear landlord"), file("other.txt", "Other")});
    QDragEnterEvent enter(QPoint(300, 200), Qt::CopyAction, &files, Qt::LeftButton, Qt::NoModifier);
    QCoreApplication::sendEvent(work, &enter);
    EXPECT_TRUE(enter.isAccepted());
    EXPECT_TRUE(vm.anhangZiel());
    EXPECT_TRUE(frame->isVisible());
    // The frame shown during the drag lets mouse events through, so it doesn't get in the way of
    // the widgets beneath it.
    EXPECT_TRUE(frame->testAttribute(Qt::WA_TransparentForMouseEvents));
    EXPECT_TRUE(hint->isVisible());

    QDropEvent drop(QPointF(300, 200), Qt::CopyAction, &files, Qt::LeftButton, Qt::NoModifier);
    QCoreApplication::sendEvent(work, &drop);
    EXPECT_TRUE(drop.isAccepted());
    EXPECT_FALSE(vm.anhangZiel());
    EXPECT_FALSE(frame->isVisible());
    // The drop ends the highlight at once, while the file is still being read; the attachment
    // itself appears after settling and moving the clock.
    EXPECT_TRUE(find<QWidget>(*view, "draft-attachment-reading")->isVisible());
    settleAll();
    clock.advance(400ms);
    ASSERT_TRUE(vm.anhang());
    EXPECT_EQ(vm.anhang()->name, "letter.txt");
    EXPECT_TRUE(find<QWidget>(*view, "draft-attachment-chip")->isVisible());
    // "Dear landlord" is 4 + 1 + 8 = 13 characters.
    EXPECT_EQ(find<QLabel>(*view, "draft-attachment-characters")->text(), "13 characters");
    // The text view takes no drops of its own.
    EXPECT_FALSE(find<DraftTextView>(*view, "draft-text")->viewport()->acceptDrops());
}

}  // namespace
}  // namespace kelvane::testing
