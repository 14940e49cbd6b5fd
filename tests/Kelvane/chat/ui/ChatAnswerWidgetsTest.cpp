// The answer views offscreen: copy buttons, tables and code, the photo and its large view,
// the bubble on a real chat store with its chips, actions and context menu, the source
// sheets and the context inspector.
#include "tests/Kelvane/chat/ui/ChatViewFixture.h"
#include "tests/support/StoredNames.h"

#include "Kelvane/chat/ui/AnswerBlockViews.h"
#include "Kelvane/chat/ui/ChatBildVorschau.h"
#include "Kelvane/chat/ui/ChatMessageBubble.h"
#include "Kelvane/chat/ui/ChatView.h"
#include "Kelvane/chat/ui/ContextInspectorSheet.h"
#include "Kelvane/chat/ui/SourceSheets.h"
#include "Kelvane/chat/ui/UncitedSources.h"
#include "Kelvane/knowledge/Formularauslesung.h"
#include "Kelvane/ui/ViewRegistry.h"
#include "KelvaneCore/services/SettingsKeys.h"
#include "KelvaneCore/answers/AnswerTrace.h"
#include "content/defaults/LocalizedContent.h"
#include "tests/platform/pdf/fixtures/OcrFixtures.h"

#include <fstream>

#include <QAccessible>
#include <QAction>
#include <QApplication>
#include <QBuffer>
#include <QClipboard>
#include <QLabel>
#include <QLayout>
#include <QMenu>
#include <QMimeData>
#include <QPainter>
#include <QPdfDocument>
#include <QPdfView>
#include <QPdfWriter>
#include <QPushButton>
#include <QScrollArea>
#include <QScrollBar>
#include <QTest>
#include <QTextDocument>
#include <QToolButton>
#include <QVBoxLayout>

namespace kelvane::testing {
namespace {

// Gives the tests image bytes made in memory, so a message can carry a photo without a file on
// disk. The size is the caller's: png(600, 300) makes a picture twice as wide as high.
Data png(int width, int height) {
    QImage image(width, height, QImage::Format_RGB32);
    image.fill(Qt::darkCyan);
    QByteArray bytes;
    QBuffer buffer(&bytes);
    buffer.open(QIODevice::WriteOnly);
    image.save(&buffer, "PNG");
    return Data(bytes.begin(), bytes.end());
}

// Writes a PDF with as many pages as asked for, numbered from 1 in their text. The file is
// complete once the function returns, because the painter and then the writer end there.
void writePdf(const std::filesystem::path& file, int pages) {
    // The target is often a place in the store's file area whose folder may not be there yet. An
    // existing folder is no error.
    std::filesystem::create_directories(file.parent_path());
    QPdfWriter writer(QString::fromStdString(file.string()));
    // Declared after the writer, so it is destroyed first. The other way round the painter would
    // finish on a device that is already gone.
    QPainter painter(&writer);
    for (int i = 0; i < pages; ++i) {
        // A new writer already stands on its first page, so a page break comes before the second
        // and later pages only: 3 pages need 2 breaks. A break before the first would put an empty
        // page in front.
        if (i > 0) writer.newPage();
        painter.drawText(100, 100, QStringLiteral("Page %1").arg(i + 1));
    }
}

// ---- Copy button, table, code ----

TEST(AnswerBlocks, CopyButtonConfirmsForTwoSeconds) {
    // Time here moves by hand. The button gets a function that puts its delayed call on this
    // clock, so the test waits for no real seconds and can stop one millisecond before the change.
    HandClock clock;
    KopierKnopf button("plain text", {},
                       [&](std::chrono::milliseconds d, std::function<void()> f) { clock.after(d, std::move(f)); });
    EXPECT_EQ(button.text().toStdString(), "Copy");
    button.click();
    EXPECT_EQ(QApplication::clipboard()->text().toStdString(), "plain text");
    EXPECT_TRUE(button.kopiert());
    EXPECT_EQ(button.text().toStdString(), "Copied");
    // The two steps pin the boundary: at 1999 ms the confirmation still stands, and at exactly
    // 2000 ms the label and kopiert() go back together.
    clock.advance(std::chrono::milliseconds(1999));
    EXPECT_EQ(button.text().toStdString(), "Copied");
    clock.advance(std::chrono::milliseconds(1));
    EXPECT_EQ(button.text().toStdString(), "Copy");
    EXPECT_FALSE(button.kopiert());
}

TEST(AnswerBlocks, TableCopiesTabTextAndPadsShortRowsOnScreen) {
    // The input holds a second separator line between its data rows and a last row with one cell.
    // It still parses as one table of three rows, A B, 1 2 and 3, and the separator is no row of
    // its own.
    const auto blocks = Antwortblock::zerlege("| A | B |\n|---|---|\n| 1 | 2 |\n|---|---|\n| 3 |");
    ASSERT_EQ(blocks.size(), 1u);
    AntwortTabelleView table(std::get<AntwortTabelle>(blocks[0].inhalt));
    auto* copy = table.findChild<KopierKnopf*>();
    ASSERT_NE(copy, nullptr);
    EXPECT_EQ(copy->text().toStdString(), "Copy table");
    copy->click();
    // The clipboard text keeps the short row as it was written: it ends in "3" with no tab after
    // it. The padding belongs to the screen alone.
    EXPECT_EQ(QApplication::clipboard()->text().toStdString(), "A\tB\n1\t2\n3");
    EXPECT_EQ(table.cellText(0, 1).toStdString(), "B");
    EXPECT_EQ(table.cellText(2, 0).toStdString(), "3");
    EXPECT_EQ(table.cellText(2, 1).toStdString(), "") << "the short row is padded";
    // Three rows of two columns make six labels, so the padded cell has a label too, an empty one.
    EXPECT_EQ(table.findChildren<QLabel*>().size(), 6);
}

// A read-out's value longer than the bubble is wide breaks into lines: no cell reaches past
// the width the table is given, and each shows all of its lines.
TEST(AnswerBlocks, TableWrapsLongValuesToItsWidth) {
    // Two values are far wider than 300 pixels in one line, and the last is short, so wrapped and
    // unwrapped rows stand in the same table.
    const auto blocks = Antwortblock::zerlege(
        "| Field | Value |\n|---|---|\n| Payee | Lindqvist Property Management and Facility Services Ltd |\n"
        "| Note | Heating, hot water, caretaker and the cleaning of the stairwell for January to June |\n"
        "| Total | 1,240.00 EUR |");
    ASSERT_EQ(blocks.size(), 1u);
    QWidget holder;
    auto* layout = new QVBoxLayout(&holder);
    layout->setContentsMargins(0, 0, 0, 0);
    layout->addWidget(new AntwortTabelleView(std::get<AntwortTabelle>(blocks[0].inhalt)));
    // Only the width is fixed. The height stays free, so it can follow the wrapped text below.
    holder.setFixedWidth(300);
    holder.show();
    QApplication::processEvents();
    // The first event pass lays the table out at 300 pixels. Then the holder takes the height that
    // the wrapped rows need at that width, or the size hint when the layout reports no height for
    // a width (zero or less). A window left too low could squeeze the cells and fail the height
    // check for the wrong reason.
    holder.resize(300, holder.heightForWidth(300) > 0 ? holder.heightForWidth(300) : holder.sizeHint().height());
    QApplication::processEvents();
    auto* table = holder.findChild<AntwortTabelleView*>();
    for (int row = 0; row < 5; ++row)
        for (int column = 0; column < 2; ++column) {
            // The label is found by its text, since the table gives out texts by position but no
            // widgets. That works because the texts in this table differ from one another. A
            // position without a matching label is passed over.
            QLabel* cell = nullptr;
            for (auto* label : table->findChildren<QLabel*>())
                if (label->text() == table->cellText(row, column) && !label->text().isEmpty()) cell = label;
            if (!cell) continue;
            // The cell's place is taken in the holder's coordinates and cut with the holder's
            // area. If the visible part is narrower than the cell, the cell runs past the edge.
            const QRect shown(cell->mapTo(&holder, QPoint(0, 0)), cell->size());
            const QRect visible = shown & holder.rect();
            EXPECT_EQ(visible.width(), shown.width()) << cell->text().toStdString() << " runs past the edge";
            // heightForWidth() is the height the text needs when wrapped at the cell's real width.
            // A lower cell would hide its last line; one pixel is allowed for rounding.
            EXPECT_GE(cell->height() + 1, cell->heightForWidth(cell->width())) << cell->text().toStdString();
            // QRect::right() is the last column inside the rectangle, so in a width of 300 the
            // greatest allowed value is 299.
            EXPECT_LE(shown.right(), 299) << cell->text().toStdString();
        }
}

// Twelve lines stay open without a toggle, and thirteen start folded behind one. The cases lie on
// both sides of that limit and also check which label stands for the language.
TEST(AnswerBlocks, CodeFoldsFromThirteenLines) {
    // Puts a line break before every line but the first, so lines(13) has 12 breaks and counts as
    // 13 lines. A break at the end would count as one line more and shift the limit.
    auto lines = [](int n) {
        std::string text;
        for (int i = 0; i < n; ++i) text += (i ? "\n" : "") + std::string("line ") + std::to_string(i);
        return text;
    };
    struct Case {
        int lines;
        std::optional<std::string> sprache;
        bool toggle;
        std::string label;
    };
    // A given language is shown in capitals. Without one, folded code is labelled "Code", because
    // the toggle needs some text, while open code has no language label. "r&d" is there because a
    // button takes a single "&" in its text as a shortcut mark.
    for (const auto& c : std::vector<Case>{{12, "swift", false, "SWIFT"},
                                           {1, std::nullopt, false, ""},
                                           {13, std::nullopt, true, "Code"},
                                           {40, "py", true, "PY"},
                                           {14, "r&d", true, "R&D"}}) {
        AntwortCodeAnsicht code(c.sprache, lines(c.lines));
        // isVisible() is true only when the parents are shown too, so without this the checks of
        // the code area would say nothing about folding.
        code.show();
        auto* toggle = code.findChild<QToolButton*>("answer-code-toggle");
        auto* area = code.findChild<QWidget*>("answer-code-area");
        EXPECT_EQ(toggle != nullptr, c.toggle) << c.lines;
        if (!c.toggle) {
            EXPECT_TRUE(area->isVisible());
            // A missing label and an empty one count the same here, which fits the case without a
            // language.
            auto* language = code.findChild<QLabel*>("answer-code-language");
            EXPECT_EQ(language ? language->text().toStdString() : "", c.label);
            continue;
        }
        // The accessible name is the button's text with its shortcut marks taken out. If the "&"
        // were not doubled in the button's text, "R&D" would read "RD" here.
        EXPECT_EQ(QAccessible::queryAccessibleInterface(toggle)->text(QAccessible::Name).toStdString(), c.label)
            << "the toggle shows another text";
        EXPECT_EQ(code.findChild<QLabel*>("answer-code-lines")->text().toStdString(),
                  std::to_string(c.lines) + " lines");
        EXPECT_FALSE(area->isVisible()) << "long code starts collapsed";
        // Two clicks show that the toggle works both ways and leaves the code folded again.
        toggle->click();
        EXPECT_TRUE(area->isVisible());
        toggle->click();
        EXPECT_FALSE(area->isVisible());
    }
    // Empty text still counts as one line. In "a\r\nb" the carriage return and the line feed count
    // as a break each, which gives 3; code with such line ends therefore reaches the folding limit
    // sooner.
    EXPECT_EQ(AntwortCodeAnsicht::lineCount(""), 1);
    EXPECT_EQ(AntwortCodeAnsicht::lineCount("a\r\nb"), 3);

    const auto blocks = Antwortblock::zerlege("Before\n```sh\necho 1\necho 2\n```\nAfter");
    ASSERT_EQ(blocks.size(), 3u);
    // Text before and after the fence become blocks of their own, so the code is the middle one of
    // three. std::get would throw if that block were of another kind.
    const auto& block = std::get<Antwortblock::Code>(blocks[1].inhalt);
    AntwortCodeAnsicht code(block.sprache, block.inhalt);
    code.findChild<KopierKnopf*>()->click();
    EXPECT_EQ(QApplication::clipboard()->text().toStdString(), "echo 1\necho 2") << "no fences, no last line break";
    // Lines of code are not wrapped, so a line break on screen is one that the code has.
    EXPECT_FALSE(code.findChild<QLabel*>("answer-code-text")->wordWrap());
}

// ---- Photo ----

TEST(PhotoPreview, ThumbnailAndLargeView) {
    QImage wide(1000, 500, QImage::Format_RGB32);
    wide.fill(Qt::red);
    ChatBildVorschau thumbnail(wide);
    // The picture is scaled down with its proportions kept: 1000 by 500 times 0.28 is 280 by 140.
    EXPECT_EQ(thumbnail.size(), QSize(280, 140));
    EXPECT_EQ(thumbnail.objectName().toStdString(), "chat-image-preview");
    EXPECT_EQ(thumbnail.toolTip().toStdString(), "Click to view the photo large");
    thumbnail.show();
    // No real pointer moves over the widget here, so the enter and leave events that switch the
    // magnifier are sent by hand.
    QEnterEvent enter(QPointF(5, 5), QPointF(5, 5), QPointF(5, 5));
    QApplication::sendEvent(&thumbnail, &enter);
    EXPECT_TRUE(thumbnail.zeigeLupe());
    QEvent leave(QEvent::Leave);
    QApplication::sendEvent(&thumbnail, &leave);
    EXPECT_FALSE(thumbnail.zeigeLupe());
    QTest::mouseClick(&thumbnail, Qt::LeftButton);
    ASSERT_TRUE(thumbnail.grossOffen());
    EXPECT_DOUBLE_EQ(thumbnail.large()->massstab(), 1.0);
    thumbnail.large()->findChild<QPushButton*>("chat-image-done")->click();
    // Deletions asked for with deleteLater() are not carried out by processEvents() when they were
    // posted at this same loop level. They are sent explicitly, so that grossOffen() is asked
    // after the large view is gone.
    QApplication::processEvents();
    QApplication::sendPostedEvents(nullptr, QEvent::DeferredDelete);
    EXPECT_FALSE(thumbnail.grossOffen());

    QImage photo(1024, 768, QImage::Format_RGB32);
    photo.fill(Qt::blue);
    // The second argument is the screen space on offer. Here the photo fits and keeps its 1024 by
    // 768 pixels, and the sheet adds 60 pixels of height for the bar with the size and the
    // buttons.
    BildGross large(photo, QSizeF(1600, 1000));
    EXPECT_EQ(large.size(), QSize(1024, 768 + 60)) << "a photo smaller than the screen: its own size";
    EXPECT_EQ(large.findChild<QLabel*>("chat-image-size")->text().toStdString(), "1024 \u00D7 768");
    EXPECT_TRUE(large.findChild<QPushButton*>("chat-image-done")->isDefault());
    auto* zoom = large.findChild<QPushButton*>("chat-image-zoom");
    auto* shown = large.findChild<QLabel*>("chat-image-photo");
    struct Step {
        double massstab;
        std::string label;
        QSize photo;
    };
    // The label names what the next click does, not the present state: at scale 1.0 it reads "Zoom
    // in", at 2.0 "Fit to window".
    EXPECT_EQ(zoom->text().toStdString(), "Zoom in");
    for (const auto& step :
         std::vector<Step>{{2.0, "Fit to window", QSize(2048, 1536)}, {1.0, "Zoom in", QSize(1024, 768)}}) {
        // The first click doubles the photo label to 2048 by 1536, and the second brings back the
        // size it started from. The order of the steps matters, since they work on the same sheet.
        zoom->click();
        EXPECT_DOUBLE_EQ(large.massstab(), step.massstab);
        EXPECT_EQ(zoom->text().toStdString(), step.label);
        EXPECT_EQ(shown->size(), step.photo);
    }
    // On a screen of 1000 by 500 the sheet gets four fifths of each side, 800 by 400, plus the
    // bar. It does not shrink to the photo's shape: a 4:3 photo 400 high would be only 533 wide.
    EXPECT_EQ(BildGross(photo, QSizeF(1000, 500)).size(), QSize(800, 400 + 60));
    // A small photo: the sheet keeps its height and is as wide as its bar needs, both zoom labels.
    QImage small(200, 100, QImage::Format_RGB32);
    small.fill(Qt::red);
    BildGross narrow(small, QSizeF(1600, 1000));
    // The height follows the photo, 100 plus 60, but the width must be more than the photo's 200
    // pixels, or the bar's controls would not fit side by side.
    EXPECT_EQ(narrow.height(), 100 + 60);
    EXPECT_GT(narrow.width(), 200);
    // The first turn measures the bar with "Zoom in", and the click at its end changes the label
    // for the second. A sheet sized for one label only would squeeze a control in the other turn.
    for (int turn = 0; turn < 2; ++turn) {
        narrow.show();
        QApplication::processEvents();
        for (auto* control : std::vector<QWidget*>{narrow.findChild<QLabel*>("chat-image-size"),
                                                   narrow.findChild<QPushButton*>("chat-image-zoom"),
                                                   narrow.findChild<QPushButton*>("chat-image-copy"),
                                                   narrow.findChild<QPushButton*>("chat-image-done")}) {
            SCOPED_TRACE(control->objectName().toStdString());
            // A control narrower than its size hint would cut off its text.
            EXPECT_GE(control->width(), control->sizeHint().width());
        }
        narrow.findChild<QPushButton*>("chat-image-zoom")->click();
    }
    narrow.close();

    // Text is put on the clipboard first, so hasText() being false below shows that the copy
    // replaced what was there and added no text of its own.
    QApplication::clipboard()->setText("before");
    large.findChild<QPushButton*>("chat-image-copy")->click();
    // The clipboard owns this object. It is read at once and neither kept nor deleted.
    const QMimeData* data = QApplication::clipboard()->mimeData();
    ASSERT_NE(data, nullptr);
    EXPECT_TRUE(data->hasImage());
    EXPECT_FALSE(data->hasText());
    EXPECT_FALSE(data->hasUrls());
    // The copy has the photo's own pixel size, without the height of the bar.
    EXPECT_EQ(QApplication::clipboard()->image().size(), QSize(1024, 768));
}

// ---- The bubble on a real chat ----

struct AnswerBubbles : ChatViewFixture {
    // Owned here and replaced by each make(). Pointers to bubbles, chips or buttons of the earlier
    // view are invalid after that, so the tests look them up again.
    std::unique_ptr<ChatView> view;
    std::string id;
    // This and the next lists record what the view asks of the outside: documents to open, web
    // addresses, links for the host, mail drafts and traces. A test reads them instead of starting
    // another program.
    std::vector<std::string> opened;
    std::vector<QUrl> browsed;
    std::vector<QString> hostLinks;
    std::vector<std::tuple<std::optional<std::string>, std::string, std::string>> drafts;
    std::vector<AnswerTraceTarget> traces;

    void SetUp() override {
        // The base is set up first, since the session made at the end of this method is created
        // through it.
        ChatViewFixture::SetUp();
        // The hooks are reached without a view, so they are shared state that outlives one test.
        // Each lambda holds this fixture's address, which is why TearDown() has to clear them.
        auto& hooks = ChatView::answerHooks();
        hooks.openDocument = [this](const std::string& docId) { opened.push_back(docId); };
        hooks.openUrl = [this](const QUrl& url) { browsed.push_back(url); };
        hooks.mailDraft = [this](const std::optional<std::string>& to, const std::string& subject,
                                 const std::string& body) { drafts.emplace_back(to, subject, body); };
        hooks.openTrace = [this](const AnswerTraceTarget& target) { traces.push_back(target); };
        id = newSession();
    }
    void TearDown() override {
        // The order counts: the view goes first, while the hooks and the fixture's store it works
        // with are still there, then the hooks, and the base last.
        view.reset();
        ChatView::answerHooks() = {};
        ChatViewFixture::TearDown();
    }
    // Builds a new view of the test's session. Messages go into the store before this call, so
    // that the view finds them when it loads. Another project id puts the same session into
    // another store's chat, as the all-stores case does.
    ChatView& make(const std::string& project = storeA) {
        // The old view is destroyed before the new one is made, so there are never two views on
        // the same session at once.
        view.reset();
        view = std::make_unique<ChatView>([this](MainViewState*) { return services(); }, nullptr,
                                          [this](const QString& url) {
                                              hostLinks.push_back(url);
                                              // True tells the view that the host took the link.
                                              return true;
                                          });
        view->resize(900, 700);
        view->showSession(id, project);
        view->show();
        // pump() lets the queued background work finish, and processEvents() then handles what is
        // left in the event queue, such as layout. Only after both are the bubbles ready to be
        // examined.
        pump();
        QApplication::processEvents();
        return *view;
    }
    // A bubble's object name is its message's id. The result is null when no bubble of that
    // message exists, so tests check it before they rely on it.
    ChatMessageBubble* bubble(const ChatMessage& m) { return view->findChild<ChatMessageBubble*>(m.id.c_str()); }
    // Valid only after make(), since it reaches into the present view.
    ChatAnswerActions& actions() { return *view->answers(); }
    // Puts an answer straight into the store, as if a model had given it, and returns it so that
    // its bubble can be found by id. Trace and context are raw JSON strings, which lets a test
    // store an empty or broken one.
    ChatMessage answer(const std::string& text, const std::vector<RAGSource>& sources = {},
                       std::optional<std::string> trace = std::nullopt,
                       std::optional<std::string> context = std::nullopt) {
        ChatMessage m;
        m.id = KnowledgeBaseStore::makeUUID();
        m.sessionId = id;
        m.role = ChatRole::assistant;
        m.text = text;
        m.createdAt = std::chrono::system_clock::now();
        // Without sources the field stays unset; it does not become an encoded empty list.
        if (!sources.empty()) m.sourcesJSON = RAGSource::encodeList(sources);
        m.traceJSON = std::move(trace);
        m.contextJSON = std::move(context);
        store.addMessage(m, false);
        return m;
    }
    // Numbers of the chips that exist below the given widget, in the order the child search
    // returns them. Chips of a list still folded do not exist yet and are missing here.
    std::vector<int> chipNumbers(QWidget* in) {
        std::vector<int> numbers;
        for (auto* chip : in->findChildren<SourceChip*>()) numbers.push_back(chip->number());
        return numbers;
    }
};

// The default document id belongs to no stored document. It is enough for chips that are only
// counted or labelled; tests that open a file pass a real id.
RAGSource source(const std::string& document, const std::string& docId = "doc") {
    RAGSource s;
    s.document = document;
    s.docId = docId;
    return s;
}

// Stores a question with a device, an attachment and a photo, then reads the bubble's layout from
// top to bottom, since the order is what counts here.
TEST_F(AnswerBubbles, AQuestionShowsPhotoAttachmentAndDeviceInOrder) {
    ChatMessage q;
    q.id = KnowledgeBaseStore::makeUUID();
    q.sessionId = id;
    q.role = ChatRole::user;
    // The asterisks would turn into emphasis if the text were read as Markdown. They must come out
    // unchanged below.
    q.text = "What does *this* say?";
    q.createdAt = std::chrono::system_clock::now();
    q.device = "iPad Air";
    q.imageData = png(600, 300);
    q.attachmentName = "letter.eml";
    q.attachmentText = "From: ann@example.com\nSubject: Hi";
    store.addMessage(q, false);
    make();
    auto* b = bubble(q);
    ASSERT_NE(b, nullptr);
    auto* stack = b->layout();
    ASSERT_GE(stack->count(), 3);
    EXPECT_EQ(stack->itemAt(0)->widget()->objectName().toStdString(), "chat-image-preview");
    EXPECT_EQ(stack->itemAt(1)->widget()->objectName().toStdString(), "chat-attachment");
    EXPECT_EQ(b->findChild<QLabel*>("chat-attachment-name")->text().toStdString(), "letter.eml");
    // The third item is a nested layout and no widget, so it is asked for with layout(); widget()
    // would give null.
    ASSERT_NE(stack->itemAt(2)->layout(), nullptr);
    auto* device = b->findChild<QLabel*>("chat-device");
    ASSERT_NE(device, nullptr);
    // The icon follows from the device's name: "iPad Air" gives the symbol "ipad", while the tool
    // tip keeps the full name.
    EXPECT_EQ(device->property("symbol").toString().toStdString(), "ipad");
    EXPECT_EQ(device->toolTip().toStdString(), "Question from iPad Air");
    auto* text = b->findChild<QLabel*>("chat-text");
    EXPECT_EQ(text->textFormat(), Qt::PlainText) << "the user's words are not Markdown";
    EXPECT_EQ(text->text().toStdString(), "What does *this* say?");
    EXPECT_EQ(b->findChild<QWidget*>("chat-actions"), nullptr) << "a question has no action row";
}

// A question or an answer of one word longer than the column wraps inside its bubble: no
// bubble reaches past the list, and what is copied reads as the word was written.
TEST_F(AnswerBubbles, OneLongWordWrapsInsideItsBubble) {
    ChatMessage question;
    question.id = KnowledgeBaseStore::makeUUID();
    question.sessionId = id;
    question.role = ChatRole::user;
    // One word without a space, so a label finds no place to break it by itself.
    question.text = std::string(9978, 'Z');
    question.createdAt = std::chrono::system_clock::now();
    store.addMessage(question, false);
    std::string lorem;
    for (int i = 0; i < 1600; ++i) lorem += "Lorem";
    // The answer has two long parts, a word of 1600 times 5 letters and a link with a long
    // address. The address must not widen the bubble either.
    const auto reply = answer(lorem + " and a [link](https://example.com/" + std::string(300, 'x') + ")");
    // A copy of the first question, its time included; only the id and the text are replaced. The
    // short bubble shows whether the long ones have pushed the others out of the list as well.
    ChatMessage later = question;
    later.id = KnowledgeBaseStore::makeUUID();
    later.text = "Short question?";
    store.addMessage(later, false);
    make();
    for (const ChatMessage* m : std::vector<const ChatMessage*>{&question, &reply, &later}) {
        auto* b = bubble(*m);
        ASSERT_NE(b, nullptr);
        SCOPED_TRACE(m->text.substr(0, 20));
        for (auto* label : b->findChildren<QLabel*>(QStringLiteral("chat-text"))) {
            // The label's right edge in the view's coordinates, so that bubbles at different
            // depths and sides are measured against the same border.
            const int right = label->mapTo(view.get(), QPoint(label->width(), 0)).x();
            EXPECT_LE(right, view->width()) << "the bubble reaches past the list";
            // A layout does not go below a label's minimum width. For a word that cannot break,
            // that would be the whole word, so a small minimum is what lets the column stay inside
            // its 900 pixels.
            EXPECT_LT(label->minimumSizeHint().width(), 400);
        }
    }
    auto* text = bubble(question)->findChild<QLabel*>(QStringLiteral("chat-text"));
    ASSERT_NE(text, nullptr);
    // The break chances are zero-width spaces (U+200B) put into the shown text. Without them the
    // label must hold the question exactly, letter for letter.
    EXPECT_EQ(text->text().remove(QChar(0x200B)).toStdString(), question.text);
    // The copy shortcut goes to the label as the focused widget and takes its selection. The 200
    // selected positions reach over break chances, so the copy has some to leave out.
    text->setFocus();
    text->setSelection(0, 200);
    QTest::keyClick(text, Qt::Key_C, Qt::ControlModifier);
    QApplication::processEvents();
    const QString copied = QGuiApplication::clipboard()->text();
    EXPECT_FALSE(copied.contains(QChar(0x200B))) << "the copy holds the break chances";
    EXPECT_TRUE(copied.startsWith(QString(20, u'Z'))) << copied.left(40).toStdString();
}

// A message of megabytes, a question or an answer, shows its start and a line with its whole
// length in the bubble; the bubble's copy button, the chat's store and the fingerprint of the
// list keep the whole text. A short one is shown whole with no such line.
TEST_F(AnswerBubbles, ALongMessageIsShownShortenedAndCopiedWhole) {
    std::string megabytes;
    // The text grows in pieces of 10 bytes, so it ends at exactly 5,000,000 bytes. The 10 bytes to
    // spare keep the string from being moved while it grows.
    megabytes.reserve(5'000'010);
    // Letters of one, two and four bytes, so the cut can fall inside a sequence.
    while (megabytes.size() < 5'000'000) megabytes += "ab\u00E9 \U0001F600 ";
    struct Case {
        ChatRole role;
        std::string text;
        bool shortened;
    };
    const std::vector<Case> cases{
        {ChatRole::user, megabytes, true},
        {ChatRole::assistant, megabytes, true},
        {ChatRole::user, "A short question?", false},
        {ChatRole::assistant, "A short answer.", false},
    };
    std::vector<ChatMessage> messages;
    for (const auto& c : cases) {
        // Questions go in through the fixture's helper and answers through answer(). Both end up
        // in the same session, in the order of the cases.
        ChatMessage m =
            c.role == ChatRole::user ? addMessage(id, ChatRole::user, c.text, false, false) : answer(c.text);
        messages.push_back(m);
    }
    // Remembers the default locale, which is put back after the loop because it applies to the
    // whole process. With English as default the digits in the notice are grouped by commas.
    const QLocale before;
    QLocale::setDefault(QLocale(QLocale::English, QLocale::UnitedStates));
    make();
    // Counted in whole code points. One piece has 6 of them (a, b, é, a space, the emoji, a space)
    // in 10 bytes, so 500,000 pieces give 3,000,000 characters. Counting UTF-16 units would take
    // the emoji as two and give 3,500,000.
    const std::size_t characters = static_cast<std::size_t>(QString::fromStdString(megabytes).toUcs4().size());
    for (std::size_t i = 0; i < cases.size(); ++i) {
        const auto& c = cases[i];
        SCOPED_TRACE(std::string(c.role == ChatRole::user ? "question " : "answer ") + c.text.substr(0, 20));
        auto* b = bubble(messages[i]);
        ASSERT_NE(b, nullptr);
        auto* text = b->findChild<QLabel*>(QStringLiteral("chat-text"));
        ASSERT_NE(text, nullptr);
        auto* line = b->findChild<QLabel*>(QStringLiteral("chat-shortened-line"));
        auto* copy = b->findChild<KopierKnopf*>(QStringLiteral("chat-copy-whole"));
        if (!c.shortened) {
            EXPECT_EQ(line, nullptr);
            EXPECT_EQ(copy, nullptr);
            // A part from the middle is looked for, not the whole text, since an answer's label
            // holds rich text with markup around the words.
            EXPECT_TRUE(text->text().contains(QString::fromStdString(c.text.substr(2, 10)))) << "shown whole";
            continue;
        }
        ASSERT_NE(line, nullptr);
        EXPECT_EQ(line->text().toStdString(),
                  "Shortened in the window \u2013 the message has " +
                      QLocale().toString(static_cast<qulonglong>(characters)).toStdString() +
                      " characters; its first 20,000 are shown.");
        EXPECT_TRUE(line->isVisible());
        if (c.role == ChatRole::user) {
            const QString shown = text->text().remove(QChar(0x200B));
            // The question's label holds plain text, so its length can be checked exactly. 20,000
            // characters are 3,333 pieces of 6 plus the "ab" of the next, and the emoji in between
            // count once each.
            EXPECT_EQ(static_cast<std::size_t>(shown.toUcs4().size()), ChatAnswerRules::shownCharacters);
            EXPECT_TRUE(QString::fromStdString(megabytes).startsWith(shown)) << "the start, cut on a whole character";
        } else {
            // The answer's label also holds markup, so an upper bound stands in place of an exact
            // length. It is far below the millions of characters of the whole text.
            EXPECT_LT(text->text().size(), 200'000) << "the answer's label holds its start only";
        }
        ASSERT_NE(copy, nullptr);
        // The question and the answer of megabytes have the same text. Without clearing, the copy
        // of the first could pass for the copy of the second.
        QApplication::clipboard()->clear();
        copy->click();
        // Compared inside EXPECT_TRUE, so a failure does not print both texts of megabytes.
        EXPECT_TRUE(QApplication::clipboard()->text() == QString::fromStdString(c.text)) << "the copy is whole";
    }
    QLocale::setDefault(before);
    const auto rows = stored(id);
    ASSERT_EQ(rows.size(), cases.size());
    // Shortening happens in the view alone. The stored rows are compared with the full text, in
    // the order they were added.
    EXPECT_EQ(rows[0].text, megabytes) << "the store keeps the whole question";
    EXPECT_EQ(rows[1].text, megabytes);
}

// "[n]" in the answer's text is a link that opens source n as its chip does; a number without
// a source stays text.
TEST_F(AnswerBubbles, ACitationInTheTextOpensItsSource) {
    // There is one source but two markers: [1] has a source behind it and [9] has none.
    const auto m = answer("The lease ends in May [1], see also [9].", {source("Lease.docx", "lease-doc")});
    make();
    auto* b = bubble(m);
    ASSERT_NE(b, nullptr);
    // The label is picked by the link address in its markup, since the bubble may hold several
    // labels.
    QLabel* text = nullptr;
    for (auto* label : b->findChildren<QLabel*>())
        if (label->text().contains(QStringLiteral("kelvane-cite:"))) text = label;
    ASSERT_NE(text, nullptr);
    EXPECT_TRUE(text->text().contains(QStringLiteral("href=\"kelvane-cite:1\"")));
    EXPECT_FALSE(text->text().contains(QStringLiteral("kelvane-cite:9")));
    // The signal is emitted directly, which runs what a click on the link would run, without
    // finding the link's place on the screen.
    Q_EMIT text->linkActivated(QStringLiteral("kelvane-cite:1"));
    pump();
    EXPECT_EQ(opened, std::vector<std::string>{"lease-doc"}) << "a document that is no PDF opens in its store";
}

TEST_F(AnswerBubbles, AnAnswerShowsItsBlocksAndTheCitedChips) {
    std::vector<RAGSource> six;
    // Six sources, of which the answer cites 5, 2 and 5 again.
    for (int i = 1; i <= 6; ++i) six.push_back(source("Doc" + std::to_string(i) + ".txt"));
    const auto cited =
        answer("Intro **bold** [5] and [2] and [5].\n\n| A | B |\n|---|---|\n| 1 | 2 |\n\n```\ncode\n```", six);
    const auto uncited = answer("Nothing cited here.", {six[0], six[1], six[2]});
    // The number 9 lies beyond the three sources. Such an answer gets no chip and also no fold of
    // uncited sources, unlike the answer that cites nothing.
    const auto outside = answer("See [9].", {six[0], six[1], six[2]});
    make();

    auto* b = bubble(cited);
    ASSERT_NE(b, nullptr);
    EXPECT_EQ(b->findChildren<AntwortTabelleView*>().size(), 1);
    EXPECT_EQ(b->findChildren<AntwortCodeAnsicht*>().size(), 1);
    auto* text = b->findChild<QLabel*>("chat-text");
    EXPECT_EQ(text->textFormat(), Qt::RichText);
    EXPECT_NE(text->text().indexOf("<b>bold</b>"), -1);
    // The chips come in ascending order and once for each source, whatever the order and number of
    // the citations: 5, 2, 5 gives 2, 5. The four uncited sources are not offered beside them.
    EXPECT_EQ(chipNumbers(b), (std::vector<int>{2, 5}));
    EXPECT_EQ(b->findChild<UncitedSources*>(), nullptr);

    auto* folded = bubble(uncited)->findChild<UncitedSources*>();
    ASSERT_NE(folded, nullptr);
    EXPECT_EQ(folded->findChild<QPushButton*>("chat-uncited-sources")->text().toStdString(),
              "3 excerpts searched, none cited");
    EXPECT_FALSE(folded->isExpanded());
    // The chips of the fold are looked for after it is opened. They keep the numbers of the source
    // list, 1 to 3.
    folded->toggle();
    EXPECT_EQ(chipNumbers(folded), (std::vector<int>{1, 2, 3}));

    EXPECT_TRUE(chipNumbers(bubble(outside)).empty());
    EXPECT_EQ(bubble(outside)->findChild<UncitedSources*>(), nullptr);

    // The setting is changed while the view is open. After pump() the bubble is looked up again,
    // since a pointer from before may point to a bubble that has been replaced.
    settings.set(SettingsKeys::chatShowSources, false);
    pump();
    QApplication::processEvents();
    EXPECT_TRUE(chipNumbers(bubble(cited)).empty()) << "sources hidden by the setting";
}

// A right-to-left override in the model's text turns no word around in the bubble: not in the
// text, a table's cell or a code block.
TEST_F(AnswerBubbles, TheModelsBidiControlsReorderNothingInTheBubble) {
    // The controls stand in three places that are drawn in different ways: running text, a table's
    // cells and a fenced code block.
    const auto reply = answer(
        "Say \u202Elive\u202C now.\n\n| A | B |\n|---|---|\n| \u202Eevil | \u2067x\u2069 |\n\n```\n\u202Ecode\n```");
    make();
    auto* b = bubble(reply);
    ASSERT_NE(b, nullptr);
    QStringList shown;
    for (auto* label : b->findChildren<QLabel*>()) {
        // Rich text is turned into the plain text a reader sees. A control written as an HTML
        // entity would not be found in the markup, but it is found here.
        QTextDocument document;
        if (label->textFormat() == Qt::RichText)
            document.setHtml(label->text());
        else
            document.setPlainText(label->text());
        shown << document.toPlainText().remove(QChar(0x200B));
    }
    const QString all = shown.join('|');
    // The list covers the embeddings, overrides and isolates together with the characters that end
    // them, so a lone end mark left behind also fails.
    for (const char16_t control :
         {u'\u202A', u'\u202B', u'\u202C', u'\u202D', u'\u202E', u'\u2066', u'\u2067', u'\u2068', u'\u2069'})
        EXPECT_FALSE(all.contains(QChar(control))) << std::hex << int(control);
    // Whole label texts are compared, so removing a control must neither take a letter with it nor
    // leave a gap.
    EXPECT_TRUE(shown.contains(QStringLiteral("Say live now."))) << all.toStdString();
    EXPECT_TRUE(shown.contains(QStringLiteral("evil"))) << all.toStdString();
    EXPECT_TRUE(shown.contains(QStringLiteral("x"))) << all.toStdString();
    EXPECT_TRUE(shown.contains(QStringLiteral("code"))) << all.toStdString();
}

TEST_F(AnswerBubbles, NoInformationAnswersOfferNoChipsAndNoMail) {
    ChatMessage q;
    q.id = KnowledgeBaseStore::makeUUID();
    q.sessionId = id;
    q.role = ChatRole::user;
    q.text = "Reply?";
    q.createdAt = std::chrono::system_clock::now();
    q.attachmentName = "mail.eml";
    // The reply draft takes its recipient and subject from these header lines of the attached
    // mail.
    q.attachmentText = "From: Ann <ann@example.com>\nSubject: Rent\n\nBody";
    store.addMessage(q, false);
    const auto reply = answer("Yes, the rent rises [1, 2]. Regards [3]", {source("a"), source("b"), source("c")});
    // One of the fixed sentences that say there is no information. It is stored with a source, so
    // the missing chip comes from the text and not from an empty source list.
    const auto noInfo = answer(LocalizedContent::alleKeineAuskunftSaetze().front(), {source("a")});
    make();
    EXPECT_TRUE(chipNumbers(bubble(noInfo)).empty());
    EXPECT_EQ(bubble(noInfo)->findChild<QPushButton*>("chat-mail-draft"), nullptr);
    auto* mail = bubble(reply)->findChild<QPushButton*>("chat-mail-draft");
    ASSERT_NE(mail, nullptr);
    EXPECT_EQ(mail->toolTip().toStdString(),
              "Creates a reply draft in your mail program – you review and send it there.");
    mail->click();
    ASSERT_EQ(drafts.size(), 1u);
    // The recipient is the whole From value, name and address, and not the address alone.
    EXPECT_EQ(std::get<0>(drafts[0]), "Ann <ann@example.com>");
    EXPECT_EQ(std::get<1>(drafts[0]), "Rent");
    // The draft leaves out the citation markers, also one with two numbers, together with the
    // space before them: "rises [1, 2]." becomes "rises.".
    EXPECT_EQ(std::get<2>(drafts[0]), "Yes, the rent rises. Regards");
}

TEST_F(AnswerBubbles, ChipsLabelKindAndStore) {
    store.setProjectAppearance(storeA, "folder", "FF0000", std::nullopt);
    // The store's colour was written past the manager, so it has to read the stores again before
    // the chips can show it.
    manager->refresh();
    pump();
    const std::string pdf = document(storeA, "Lease.pdf");
    // The file is written to the place where the store looks for this document, so the chip's
    // click finds a real PDF.
    writePdf(files.storedFileURL(pdf, "Lease.pdf"), 3);
    const std::string text = document(storeA, "Notes.txt");
    writeFile(files.storedFileURL(text, "Notes.txt"), "notes");
    RAGSource lease = source("Lease.pdf", pdf);
    lease.projectName = "Alpha";
    lease.projectId = storeA;
    lease.heading = "4 Rent";
    // This source names its store but has no store id. It still gets the name in its label, but
    // neither icon nor colour, because those are looked up by id.
    RAGSource notes = source("Notes.txt", text);
    notes.projectName = "Alpha";
    RAGSource qa = source("What is the deposit?", "qa-doc");
    qa.type = "qa";
    qa.projectName = "Alpha";
    qa.projectId = storeA;
    const auto m = answer("Answer.", {lease, notes, qa});
    make();
    const auto chips = bubble(m)->findChildren<SourceChip*>();
    // The answer cites nothing, so there are no chips until the fold is opened. The list read here
    // stays empty and is not used again.
    ASSERT_EQ(chips.size(), 0) << "uncited: folded";
    auto* folded = bubble(m)->findChild<UncitedSources*>();
    folded->toggle();
    const auto all = folded->findChildren<SourceChip*>();
    ASSERT_EQ(all.size(), 3);
    EXPECT_EQ(all[0]->kind(), ChatAnswerActions::ChipKind::pdf);
    // The label runs from the store to the document to the heading. A question-and-answer source
    // has its question in the place of the document's name.
    EXPECT_EQ(all[0]->label().toStdString(), "Alpha \u203A Lease.pdf \u203A 4 Rent");
    EXPECT_EQ(all[0]->toolTip().toStdString(), "Open the source at the cited page") << "also without a page";
    EXPECT_EQ(all[0]->objectName().toStdString(), "chat-source");
    EXPECT_TRUE(all[0]->hasStoreIcon());
    // The fill is the store's colour FF0000 with little opacity. Alpha is kept in steps, so it is
    // compared with a tolerance.
    EXPECT_EQ(all[0]->fill().red(), 255);
    EXPECT_NEAR(all[0]->fill().alphaF(), 0.14, 0.01);
    EXPECT_EQ(all[1]->kind(), ChatAnswerActions::ChipKind::document);
    EXPECT_EQ(all[1]->toolTip().toStdString(), "Open the source");
    EXPECT_FALSE(all[1]->hasStoreIcon()) << "a store name without id: no icon";
    EXPECT_NE(all[1]->fill().red(), 255);
    EXPECT_EQ(all[2]->kind(), ChatAnswerActions::ChipKind::qa);
    EXPECT_EQ(all[2]->label().toStdString(), "Alpha \u203A What is the deposit?");
    EXPECT_EQ(all[2]->toolTip().toStdString(), "Show question and answer");
    EXPECT_TRUE(all[2]->objectName().isEmpty());

    // For a question and answer the preview target is set by the click itself. The PDF chip below
    // needs pump() before its target is there.
    all[2]->click();
    ASSERT_TRUE(actions().previewTarget().has_value());
    EXPECT_EQ(actions().previewTarget()->kind, SourcePreviewTarget::Kind::qa);
    EXPECT_EQ(actions().previewTarget()->question, "What is the deposit?");
    // The target is cleared between the clicks. Otherwise an old one could satisfy the next check,
    // or spoil the one that expects none.
    actions().clearPreview();

    all[0]->click();
    pump();
    ASSERT_TRUE(actions().previewTarget().has_value());
    EXPECT_EQ(actions().previewTarget()->kind, SourcePreviewTarget::Kind::pdf);
    EXPECT_EQ(actions().previewTarget()->title, "Lease.pdf");
    EXPECT_EQ(actions().previewTarget()->docId, pdf);
    actions().clearPreview();

    all[1]->click();
    pump();
    EXPECT_FALSE(actions().previewTarget().has_value());
    EXPECT_EQ(opened, std::vector<std::string>{text}) << "a document opens in its store";
}

TEST_F(AnswerBubbles, VaultChipsDecryptOnlyWhenClicked) {
    store.createProject(storeV, kelvane::testing::storeName("Vault"));
    const std::string id2 = document(storeV, "Secret.pdf");
    writePdf(files.storedFileURL(id2, "Secret.pdf"), 2);
    // The call runs through the fixture's blocking() helper, so the store is encrypted before the
    // next line goes on.
    blocking([&] { return manager->encryptProject(storeV, "correct horse", false); });
    pump();
    // The vault is still unlocked after encrypting: its document can be found, which the first
    // half of the test needs.
    ASSERT_TRUE(files.storedFile(id2, true).has_value());
    RAGSource secret = source("Secret.pdf", id2);
    secret.projectId = storeV;
    const auto m = answer("See [1].", {secret});
    // Counts the files in the folder for decrypted previews. A folder that was never made counts
    // as 0, and the error code keeps a failing lookup from throwing.
    auto previews = [&] {
        const auto folder = files.vaultPreviewFolder();
        std::size_t n = 0;
        std::error_code error;
        if (folder && std::filesystem::exists(*folder, error))
            for (auto it = std::filesystem::recursive_directory_iterator(*folder, error);
                 it != std::filesystem::recursive_directory_iterator(); ++it)
                if (it->is_regular_file()) ++n;
        return n;
    };
    make();
    auto chips = bubble(m)->findChildren<SourceChip*>();
    ASSERT_EQ(chips.size(), 1);
    // The kind is known although no decrypted file has been written, as the count of 0 in the next
    // check shows.
    EXPECT_EQ(chips[0]->kind(), ChatAnswerActions::ChipKind::pdf) << "an unlocked vault's PDF";
    EXPECT_EQ(previews(), 0u) << "drawing the chat wrote no plaintext";

    vault->lock(storeV);
    pump();
    // The view is built anew after locking. That also destroys the chips read above, so the list
    // is filled again.
    make();
    chips = bubble(m)->findChildren<SourceChip*>();
    ASSERT_EQ(chips.size(), 1);
    EXPECT_EQ(chips[0]->kind(), ChatAnswerActions::ChipKind::document) << "a locked vault's document";
    EXPECT_EQ(previews(), 0u);
}

TEST_F(AnswerBubbles, LinksOpenOnlyWebAddresses) {
    const auto m = answer(
        "[web](https://example.com/a) [plain](http://example.com) [file](file:///etc/passwd) "
        "[script](javascript:alert(1)) [store](kelvane:kb)");
    make();
    auto* text = bubble(m)->findChild<QLabel*>("chat-text");
    for (const char* link :
         {"https://example.com/a", "http://example.com", "file:///etc/passwd", "javascript:alert(1)", "kelvane:kb"})
        Q_EMIT text->linkActivated(QString::fromLatin1(link));
    // The five links part three ways: http and https go to the browser hook, kelvane: goes to the
    // host's callback, and file: and javascript: appear in neither list.
    EXPECT_EQ(browsed, (std::vector<QUrl>{QUrl("https://example.com/a"), QUrl("http://example.com")}));
    EXPECT_EQ(hostLinks, std::vector<QString>{"kelvane:kb"});
}

TEST_F(AnswerBubbles, TraceContextAndTheMenu) {
    // The four answers cover trace with context, an empty trace with context, no trace with an
    // unreadable context, and neither. A trace takes precedence over the context button, and an
    // empty one counts as none.
    const auto traced = answer("A.", {}, "{\"t\":1}", "[]");
    const auto contextOnly =
        answer("B.", {}, "", "[{\"document\":\"Lease.pdf\",\"page\":3,\"text\":\"x\",\"score\":0.5}]");
    const auto broken = answer("C.", {}, std::nullopt, "not json");
    const auto plain = answer("D.");
    make();
    EXPECT_NE(bubble(traced)->findChild<QPushButton*>("chat-trace"), nullptr);
    EXPECT_EQ(bubble(traced)->findChild<QPushButton*>("chat-context-inspect"), nullptr);
    EXPECT_NE(bubble(contextOnly)->findChild<QPushButton*>("chat-context-inspect"), nullptr) << "empty trace";
    EXPECT_EQ(bubble(plain)->findChild<QWidget*>("chat-actions"), nullptr);

    bubble(traced)->findChild<QPushButton*>("chat-trace")->click();
    ASSERT_EQ(traces.size(), 1u);
    // The target names the session and the answer, which is enough to find the trace again.
    EXPECT_EQ(traces[0], (AnswerTraceTarget{id, traced.id, std::nullopt}));

    bubble(contextOnly)->findChild<QPushButton*>("chat-context-inspect")->click();
    auto* inspector = view->findChild<ContextInspectorSheet*>();
    ASSERT_NE(inspector, nullptr);
    EXPECT_EQ(inspector->builtBlocks(), 1);
    // Closing the sheet must also clear the inspection state. The posted deletion is sent by hand
    // first, so that the state is read after the sheet is gone.
    inspector->reject();
    QApplication::processEvents();
    QApplication::sendPostedEvents(nullptr, QEvent::DeferredDelete);
    EXPECT_FALSE(actions().contextInspection().has_value());
    bubble(broken)->findChild<QPushButton*>("chat-context-inspect")->click();
    ASSERT_TRUE(actions().contextInspection().has_value());
    // The context is text that is not JSON. The button still opens the inspection, with an empty
    // list and no error.
    EXPECT_TRUE(actions().contextInspection()->empty()) << "undecodable context: no entries";

    settings.set(SettingsKeys::chatShowTraceButton, false);
    pump();
    QApplication::processEvents();
    EXPECT_EQ(bubble(traced)->findChild<QPushButton*>("chat-trace"), nullptr);
    EXPECT_EQ(bubble(contextOnly)->findChild<QPushButton*>("chat-context-inspect"), nullptr);
    // The caller owns the menu, because it is made without a parent here. The action is triggered
    // without showing the menu.
    std::unique_ptr<QMenu> menu(bubble(traced)->makeMenu(nullptr));
    auto* show = menu->findChild<QAction*>("chat-context-trace");
    ASSERT_NE(show, nullptr) << "the menu offers the trace regardless of the setting";
    EXPECT_EQ(show->text().toStdString(), "Show Trace\u2026");
    show->trigger();
    EXPECT_EQ(traces.size(), 2u);
    std::unique_ptr<QMenu> noTrace(bubble(contextOnly)->makeMenu(nullptr));
    // The menu's entry depends on a trace being there: the answer that has only a context offers
    // none.
    EXPECT_EQ(noTrace->findChild<QAction*>("chat-context-trace"), nullptr);
}

TEST_F(AnswerBubbles, PinAndExcludeThroughTheMenu) {
    // The last two arguments are pinned and excluded. Each message starts in the opposite state of
    // the one it is switched to.
    const auto excluded = addMessage(id, ChatRole::user, "left out", false, true);
    const auto pinned = addMessage(id, ChatRole::assistant, "kept", true, false);
    make();
    std::unique_ptr<QMenu> first(bubble(excluded)->makeMenu(nullptr));
    first->findChild<QAction*>("chat-context-pin")->trigger();
    pump();
    std::unique_ptr<QMenu> second(bubble(pinned)->makeMenu(nullptr));
    second->findChild<QAction*>("chat-context-exclude")->trigger();
    pump();
    const auto rows = stored(id);
    ASSERT_EQ(rows.size(), 2u);
    // The two marks rule each other out. Setting one through the menu takes the other away, which
    // the stored rows show and not just the bubble.
    EXPECT_TRUE(rows[0].pinned);
    EXPECT_FALSE(rows[0].excludedFromContext) << "pinning includes";
    EXPECT_FALSE(rows[1].pinned) << "excluding unpins";
    EXPECT_TRUE(rows[1].excludedFromContext);
}

TEST_F(AnswerBubbles, FormReadoutsFileOnceAndProposeTypes) {
    ChatMessage photo;
    photo.id = KnowledgeBaseStore::makeUUID();
    photo.sessionId = id;
    photo.role = ChatRole::user;
    photo.text = "/extract";
    photo.createdAt = std::chrono::system_clock::now();
    photo.imageData = png(40, 30);
    store.addMessage(photo, false);
    // A question without a photo comes between the photo and the read-outs. The button for filing
    // must still find the photo further back.
    addMessage(id, ChatRole::user, "and the total?");
    // Two header fields are too few to propose a document type, and three are enough. The two
    // read-outs lie on either side of that limit.
    const nlohmann::json two = {{"Name", "Ann"}, {"Date", "2024-01-01"}};
    const nlohmann::json three = {{"Name", "Ann"}, {"Date", "2024-01-01"}, {"Total", "12.00"}};
    const auto twoFields = answer(Formularauslesung::alsNachricht(two, std::nullopt));
    const auto threeFields = answer(Formularauslesung::alsNachricht(three, std::nullopt));
    // The message built from the fields must be readable as a read-out again, or the missing
    // buttons below would prove nothing.
    ASSERT_TRUE(Formularauslesung::auslesung(threeFields.text).has_value());

    // A plain label is registered under the name of the type sheet, so a click on the button has a
    // view to open. It reads the data from a property of its parent. The registry is shared, so
    // the entry is removed further down.
    ViewRegistry::shared().add(ChatAnswerActions::typeSheetView, [](const ViewContext& c) {
        return new QLabel(c.parent->property("daten").toString(), c.parent);
    });
    make();
    EXPECT_EQ(bubble(twoFields)->findChild<QPushButton*>("chat-save-doctype"), nullptr) << "2 header fields";
    auto* type = bubble(threeFields)->findChild<QPushButton*>("chat-save-doctype");
    ASSERT_NE(type, nullptr);
    type->click();
    ASSERT_TRUE(actions().typvorschlag().has_value());
    EXPECT_EQ(actions().typvorschlag()->daten, three);
    // Copied before the second click, because that click replaces the proposal.
    const std::string first = actions().typvorschlag()->id;
    type->click();
    EXPECT_NE(actions().typvorschlag()->id, first) << "a fresh proposal each time";
    ViewRegistry::shared().remove(ChatAnswerActions::typeSheetView);

    auto* save = bubble(threeFields)->findChild<QPushButton*>("chat-save-form");
    ASSERT_NE(save, nullptr) << "the photo two questions back";
    const auto before = store.listDocuments(storeA, std::nullopt).size();
    // The queue is emptied before the save, so that the one job counted below can only be the
    // save.
    pump();
    ASSERT_EQ(worker.pending(), 0u);
    save->click();
    // The second press, and the direct call of saveForm() below, come while the first save is
    // still waiting. Neither may add a job, or the form would be filed twice.
    save->click();
    QApplication::processEvents();
    // Looked up again after the click, since the bubble may have been rebuilt to show the running
    // state.
    auto* running = bubble(threeFields)->findChild<QPushButton*>("chat-save-form");
    ASSERT_NE(running, nullptr);
    EXPECT_FALSE(running->isEnabled()) << "disabled while the save runs";
    actions().saveForm(threeFields);
    EXPECT_EQ(worker.pending(), 1u) << "one save however often it is pressed";
    // The save runs only here. Until then the button is there but disabled; afterwards a note that
    // the form was saved takes its place.
    pump();
    QApplication::processEvents();
    EXPECT_EQ(store.listDocuments(storeA, std::nullopt).size(), before + 1) << "filed once";
    EXPECT_NE(bubble(threeFields)->findChild<QWidget*>("chat-saved-form"), nullptr);
    EXPECT_EQ(bubble(threeFields)->findChild<QPushButton*>("chat-save-form"), nullptr);

    // The same session shown as a chat over all stores. There is no single store to file into, so
    // the button is missing.
    make(std::string(RAGEngine::allProjectsID));
    EXPECT_EQ(bubble(twoFields)->findChild<QPushButton*>("chat-save-form"), nullptr) << "never in an all-stores chat";
}

// The trace of an answer given from one excerpt per source, as the model was given them.
std::string traceOf(const std::vector<std::string>& excerpts) {
    // Builds the trace as JSON with one entry for each text, so that a citation [n] finds the n-th
    // excerpt.
    AnswerTrace trace;
    for (std::size_t i = 0; i < excerpts.size(); ++i) {
        AnswerTrace::ExcerptInfo excerpt;
        // Citations count from 1, the vector from 0.
        excerpt.number = static_cast<int>(i) + 1;
        excerpt.filename = "file";
        excerpt.text = excerpts[i];
        // An excerpt that begins with an ellipsis was cut from a longer section and is marked so.
        // An ellipsis at the end alone does not set the mark.
        excerpt.trimmed = excerpts[i].starts_with("\u2026");
        trace.excerpts.push_back(excerpt);
    }
    return trace.jsonString(false);
}

// A section that runs over pages 1 and 2, cut to a window for the model: when the answer's
// sentence holds no word of the pages, the citation opens the page where the window's text begins.
TEST_F(AnswerBubbles, ACitationOpensThePageWhereItsExcerptBegins) {
    const std::string first = "The lease is made between Ann Weber and the Linden housing company.";
    const std::string second = "The monthly rent is 900 euros and falls due on the first day.";
    // The stored text joins both pages, as a section that runs over the page break would.
    const std::string pdf = document(storeA, "Lease.pdf", first + "\n" + second);
    const auto bytes = makePdf({
        {500, 200, 0, {{first, 20, 40, 12}}},
        {500, 200, 0, {{second, 20, 40, 12}}},
    });
    const auto file = files.storedFileURL(pdf, "Lease.pdf");
    std::filesystem::create_directories(file.parent_path());
    // The stream is a temporary, so the file is written out and closed at the end of this
    // statement, before the chat opens it.
    std::ofstream(file, std::ios::binary)
        .write(reinterpret_cast<const char*>(bytes.data()), static_cast<std::streamsize>(bytes.size()));
    RAGSource lease = source("Lease.pdf", pdf);
    // The source names the page where the section begins. This is also the answer when nothing
    // better is found.
    lease.page = 1;
    struct Case {
        const char* what;
        std::optional<std::string> trace;
        int opened;
    };
    // The first window starts in the middle of "monthly", so it has to be found by a part of a
    // word. It lies on page 2 and opens that page. The second starts with the end of page 1 and
    // opens page 1, although most of its words are on page 2.
    const std::vector<Case> cases = {
        {"a window that begins on page 2", traceOf({"\u2026nthly rent is 900 euros and falls due on the\u2026"}), 2},
        {"a window whose first words run over the page break",
         traceOf({"\u2026the Linden housing company. The monthly rent is\u2026"}), 1},
        {"the whole section", traceOf({first + "\n" + second}), 1},
        {"no trace: where the section's text begins", std::nullopt, 1},
        {"a window the file does not hold: where the section's text begins",
         traceOf({"\u2026 words the lease does not have at all\u2026"}), 1},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.what);
        // The sentence shares no telling word with the pages, so the excerpt alone can decide the
        // page.
        const auto m = answer("So it says [1].", {lease}, c.trace);
        make();
        auto chips = bubble(m)->findChildren<SourceChip*>();
        ASSERT_EQ(chips.size(), 1);
        chips[0]->click();
        pump();
        ASSERT_TRUE(actions().previewTarget().has_value());
        EXPECT_EQ(actions().previewTarget()->kind, SourcePreviewTarget::Kind::pdf);
        EXPECT_EQ(actions().previewTarget()->page, c.opened);
        // Cleared before the link in the text is tried, so that the second check cannot pass on
        // the target the chip left.
        actions().clearPreview();
        // The "[1]" of the text opens the same page.
        QLabel* text = nullptr;
        for (auto* label : bubble(m)->findChildren<QLabel*>())
            if (label->text().contains(QStringLiteral("kelvane-cite:1"))) text = label;
        ASSERT_NE(text, nullptr);
        Q_EMIT text->linkActivated(QStringLiteral("kelvane-cite:1"));
        pump();
        ASSERT_TRUE(actions().previewTarget().has_value());
        EXPECT_EQ(actions().previewTarget()->page, c.opened);
        actions().clearPreview();
    }
}

// A three-page PDF read as one section that begins on page 1: the chip shows, and the
// citation opens, the page that holds the answer's citing sentence best.
TEST_F(AnswerBubbles, ACitationOpensThePageHoldingItsSentence) {
    const std::string one = "The lease is made between Ann Weber and the Linden housing company in Bremen.";
    const std::string two = "The monthly rent is 900 euros and falls due on the first working day.";
    const std::string three = "A deposit of three monthly rents is paid into a savings account before moving in.";
    const std::string pdf = KnowledgeBaseStore::makeUUID();
    store.addDocument(pdf, storeA, kelvane::testing::storedName("Lease.pdf"), KBSourceType::document, 10, "test-model",
                      std::nullopt, std::nullopt, std::chrono::system_clock::now());
    // The three pages are stored as one piece of text that starts on page 1. The page of a later
    // sentence therefore cannot come from the store; it has to be found in the PDF.
    store.insertChunks(pdf, storeA, {{0, 1, one + "\n" + two + "\n" + three, {1.0f, 0.0f, 0.0f}}}, {});
    const auto bytes = makePdf({
        {600, 200, 0, {{one, 20, 40, 11}}},
        {600, 200, 0, {{two, 20, 40, 11}}},
        {600, 200, 0, {{three, 20, 40, 11}}},
    });
    const auto file = files.storedFileURL(pdf, "Lease.pdf");
    std::filesystem::create_directories(file.parent_path());
    std::ofstream(file, std::ios::binary)
        .write(reinterpret_cast<const char*>(bytes.data()), static_cast<std::streamsize>(bytes.size()));
    RAGSource lease = source("Lease.pdf", pdf);
    lease.page = 1;
    struct Case {
        const char* what;
        std::string text;
        std::optional<std::string> trace;
        int page;
    };
    // Only the sentence with the marker counts. In the third case "The tenant is Ann" would point
    // to page 1, but [1] stands in the rent sentence, so page 2 is right. A marker after the full
    // stop belongs to the sentence before it. Words that no page holds leave the section's first
    // page.
    const std::vector<Case> cases = {
        {"a sentence from page 3", "Before moving in, a deposit of three monthly rents goes to a savings account [1].",
         std::nullopt, 3},
        {"the same with the whole section as the trace's excerpt",
         "A deposit of three monthly rents is paid into a savings account [1].",
         traceOf({one + "\n" + two + "\n" + three}), 3},
        {"a sentence from page 2 among others", "The tenant is Ann. The rent of 900 euros falls due early [1]. Fine.",
         std::nullopt, 2},
        {"the marker after the full stop", "The rent is 900 euros a month. [1]", std::nullopt, 2},
        {"words no page holds: the section's first page", "Nothing like it is written [1].", std::nullopt, 1},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.what);
        const auto m = answer(c.text, {lease}, c.trace);
        make();
        const QString shown = QStringLiteral("p. %1").arg(c.page);
        // The label gets its page some time after the chat is drawn. Each round runs the queued
        // work and fetches the chips anew, since they may be replaced when the page is known.
        EXPECT_TRUE(QTest::qWaitFor(
            [&] {
                pump();
                auto chips = bubble(m)->findChildren<SourceChip*>();
                return chips.size() == 1 && chips[0]->label().endsWith(shown);
            },
            3000))
            << bubble(m)->findChildren<SourceChip*>().value(0)->label().toStdString();
        auto chips = bubble(m)->findChildren<SourceChip*>();
        ASSERT_EQ(chips.size(), 1);
        chips[0]->click();
        pump();
        ASSERT_TRUE(actions().previewTarget().has_value());
        // The opened page must be the one the label names, for the chip here and for the link in
        // the text below.
        EXPECT_EQ(actions().previewTarget()->page, c.page);
        actions().clearPreview();
        QLabel* text = nullptr;
        for (auto* label : bubble(m)->findChildren<QLabel*>())
            if (label->text().contains(QStringLiteral("kelvane-cite:1"))) text = label;
        ASSERT_NE(text, nullptr);
        Q_EMIT text->linkActivated(QStringLiteral("kelvane-cite:1"));
        pump();
        ASSERT_TRUE(actions().previewTarget().has_value());
        EXPECT_EQ(actions().previewTarget()->page, c.page);
        actions().clearPreview();
    }
}

// An e-mail's citation shows the e-mail beside the chat, which stays, with the cited section
// marked and in view although many sections stand above it.
TEST_F(AnswerBubbles, AnEmailCitationShowsTheMailBesideTheChatWithTheCitedSectionInView) {
    const std::string mail = KnowledgeBaseStore::makeUUID();
    store.addDocument(mail, storeA, kelvane::testing::storedName("boiler.eml"), KBSourceType::document, 10,
                      "test-model", std::nullopt, std::nullopt, std::chrono::system_clock::now());
    // Fourteen sections, of which the one at index 11 is cited. The long ones before it fill more
    // than the view's height, so the cited one is out of sight unless the list is scrolled.
    std::vector<KnowledgeBaseStore::ChunkInput> chunks;
    for (int i = 0; i < 14; ++i) {
        std::string text = "Paragraph " + std::to_string(i + 1) + " of the thread about the heating. ";
        for (int k = 0; k < 6; ++k) text += "The radiators in the hall stay cold in the mornings. ";
        // Replaces the long text, so this section is short and its words appear nowhere else in
        // the mail.
        if (i == 11) text = "The boiler service technician comes on Thursday at nine in the morning.";
        chunks.push_back({i, std::nullopt, text, {1.0f, 0.0f, 0.0f}});
    }
    store.insertChunks(mail, storeA, chunks, {});
    writeFile(files.storedFileURL(mail, "boiler.eml"), "From: anna@example.org\r\n\r\nThe boiler.");
    // The trace holds the cited section word for word, which ties the citation to one section of
    // the fourteen.
    const auto m = answer("The technician comes on Thursday [1].", {source("boiler.eml", mail)},
                          traceOf({"The boiler service technician comes on Thursday at nine in the morning."}));
    make();
    auto chips = bubble(m)->findChildren<SourceChip*>();
    ASSERT_EQ(chips.size(), 1);
    EXPECT_EQ(chips[0]->kind(), ChatAnswerActions::ChipKind::mail);
    EXPECT_EQ(chips[0]->toolTip().toStdString(), "Show the e-mail beside the chat");
    chips[0]->click();
    pump();
    EXPECT_TRUE(opened.empty()) << "the chat was left for the store";
    auto* panel = view->findChild<SourceMailView*>("chat-source-mail");
    ASSERT_NE(panel, nullptr) << "the e-mail is not shown";
    EXPECT_TRUE(panel->isVisible());
    auto* list = view->findChild<QWidget*>("chat-messages");
    ASSERT_NE(list, nullptr);
    EXPECT_TRUE(list->isVisible()) << "the chat gave way to the e-mail";
    // The panel begins where the list ends, so the two stand side by side and neither covers the
    // other.
    EXPECT_GE(panel->x(), list->x() + list->width()) << "not beside the chat";
    EXPECT_EQ(panel->findChild<QLabel*>("source-title")->text().toStdString(), "boiler.eml");
    EXPECT_EQ(panel->findChildren<QLabel*>("chat-source-section").size(), 14);
    auto* row = qobject_cast<QLabel*>(panel->citedRow());
    ASSERT_NE(row, nullptr) << "no section is marked";
    EXPECT_EQ(row->text().toStdString(), "The boiler service technician comes on Thursday at nine in the morning.");
    EXPECT_TRUE(row->property("selected").toBool());
    auto* viewport = panel->scrollArea()->viewport();
    // True only when the whole row lies inside the visible area, top and bottom. It is computed
    // anew at each call, so it also holds good after scrolling or a resize.
    auto inView = [&] {
        const int top = row->mapTo(viewport, QPoint(0, 0)).y();
        return top >= 0 && top + row->height() <= viewport->height();
    };
    // Scrolling can come after the rows have got their final heights, so the check waits for it.
    EXPECT_TRUE(QTest::qWaitFor(inView, 2000))
        << "the cited section is out of view at " << row->mapTo(viewport, QPoint(0, 0)).y();
    // Shows that the list really was scrolled. If everything fitted, the check before would pass
    // without any scrolling.
    EXPECT_GT(panel->scrollArea()->verticalScrollBar()->value(), 0);
    // Narrower, the rows grow taller: the cited one is brought back.
    view->resize(700, 700);
    EXPECT_TRUE(QTest::qWaitFor(inView, 2000)) << "lost from view after a resize";

    // An e-mail of a store bound to a folder has no copy in the store's area: still an e-mail.
    const std::string kept = document(storeA, "in folder.eml", "The gutter is cleaned in April.");
    const auto other = answer("The gutter is cleaned in April [1].", {source("in folder.eml", kept)});
    // The new view also ends the panel of the first mail. The old pointers to panel and row are
    // not used after this line.
    make();
    chips = bubble(other)->findChildren<SourceChip*>();
    ASSERT_EQ(chips.size(), 1);
    EXPECT_EQ(chips[0]->kind(), ChatAnswerActions::ChipKind::mail);
    chips[0]->click();
    pump();
    EXPECT_TRUE(opened.empty());
    panel = view->findChild<SourceMailView*>("chat-source-mail");
    ASSERT_NE(panel, nullptr);
    EXPECT_EQ(panel->findChild<QLabel*>("source-title")->text().toStdString(), "in folder.eml");
    ASSERT_NE(panel->citedRow(), nullptr);

    view->findChild<QPushButton*>("chat-source-mail-close")->click();
    QApplication::processEvents();
    // The panel may be deleted a little after the click, so the test waits until it can no longer
    // be found. The preview target must be gone with it.
    EXPECT_TRUE(QTest::qWaitFor([&] { return view->findChild<SourceMailView*>("chat-source-mail") == nullptr; }, 2000));
    EXPECT_FALSE(actions().previewTarget().has_value());
}

// ---- Sheets ----

TEST_F(AnswerBubbles, PdfSheetOpensAtTheCitedPage) {
    const auto file = home.path() / "files" / "five.pdf";
    writePdf(file, 5);
    struct Case {
        std::optional<int> page;
        int shown;
    };
    // Citations count pages from 1 and the view from 0, so page 3 is shown as 2 and page 5 as 4.
    // No page, 0 and 6 lie outside the five pages and open the first one.
    for (const auto& c : std::vector<Case>{{3, 2}, {std::nullopt, 0}, {0, 0}, {6, 0}, {1, 0}, {5, 4}}) {
        SourcePDFSheet sheet(file, "A very long title of a lease that does not fit on one line at all, not at all",
                             c.page, "doc");
        EXPECT_EQ(sheet.minimumSize(), QSize(640, 560));
        EXPECT_EQ(sheet.size(), QSize(760, 720));
        ASSERT_NE(sheet.content()->pdfView()->document(), nullptr);
        EXPECT_EQ(sheet.content()->document()->pageCount(), 5);
        EXPECT_EQ(sheet.content()->currentPage(), c.shown) << c.page.value_or(-1);
        // Shown, the cited page is in sight, not only named.
        sheet.show();
        auto* bar = sheet.content()->pdfView()->verticalScrollBar();
        // Compared in both directions: a later page must have moved the scroll bar, and the first
        // page must leave it at 0.
        EXPECT_TRUE(QTest::qWaitFor([&] { return (bar->value() > 0) == (c.shown > 0); }, 2000))
            << c.page.value_or(-1) << " scrolled to " << bar->value();
        EXPECT_EQ(sheet.content()->currentPage(), c.shown) << c.page.value_or(-1);
        auto* pageLine = sheet.findChild<QLabel*>("source-page");
        // The line names the cited page as it was given, even when the document has no such page:
        // for 6 it reads "Page 6" while the first page is shown. Without a cited page there is no
        // line.
        EXPECT_EQ(pageLine != nullptr, c.page.has_value());
        if (pageLine) {
            EXPECT_EQ(pageLine->text().toStdString(), "Page " + std::to_string(*c.page));
        }
        // A long title stays on one line and does not push the pages down.
        EXPECT_FALSE(sheet.findChild<QLabel*>("source-title")->wordWrap());
    }
    const auto broken = home.path() / "files" / "broken.pdf";
    writeFile(broken, "not a pdf");
    SourcePDFSheet empty(broken, "Broken", 2, "doc");
    // A file that cannot be read as a PDF leaves the view without a document. The sheet still
    // opens, names the page and closes with Escape.
    EXPECT_EQ(empty.content()->pdfView()->document(), nullptr) << "an empty view";
    EXPECT_NE(empty.findChild<QLabel*>("source-page"), nullptr);
    empty.show();
    QTest::keyClick(&empty, Qt::Key_Escape);
    EXPECT_FALSE(empty.isVisible());
}

TEST_F(AnswerBubbles, QuestionAndAnswerSheetLoadsWhenShown) {
    struct Case {
        std::string chunk;
        std::string shown;
    };
    // What follows "A: " is the answer, with its line breaks. A text without that form is shown
    // whole, and an empty answer or an empty text gives an empty view.
    for (const auto& c : std::vector<Case>{
             {"Q: x\nA: line1\nline2", "line1\nline2"}, {"plain chunk", "plain chunk"}, {"Q: x\nA: ", ""}, {"", ""}}) {
        const std::string doc = document(storeA, "qa", c.chunk);
        SourceQASheet sheet(SourceQAView::reader(store), doc, "x?", worker);
        EXPECT_EQ(sheet.minimumSize(), QSize(460, 300));
        // Making the sheet loads nothing. The ellipsis stands until the sheet is shown and the
        // worker has run.
        EXPECT_EQ(sheet.content()->answerText().toStdString(), "\u2026");
        sheet.show();
        pump();
        EXPECT_EQ(sheet.content()->answerText().toStdString(), c.shown) << c.chunk;
    }
    SourceQASheet unknown(SourceQAView::reader(store), "no-such-doc", "x?", worker);
    unknown.show();
    pump();
    // A document that does not exist keeps the ellipsis. That is different from an existing one
    // with empty text, which is shown as empty.
    EXPECT_EQ(unknown.content()->answerText().toStdString(), "\u2026");

    const std::string doc = document(storeA, "qa", "Q: x\nA: late");
    SourceQASheet closed(SourceQAView::reader(store), doc, "x?", worker);
    closed.show();
    // The sheet is closed while its loading job still waits. pump() then runs the job, and its
    // result must no longer change the closed sheet.
    QTest::keyClick(&closed, Qt::Key_Escape);
    EXPECT_FALSE(closed.isVisible());
    pump();
    EXPECT_EQ(closed.content()->answerText().toStdString(), "\u2026") << "a result after close is dropped";
}

TEST(ContextInspector, LabelsScoresAndLazyBlocks) {
    // The second and third entries have the same name and text. Both must be listed under numbers
    // of their own, so equal excerpts are not merged.
    std::vector<RAGEngine::UsedContextEntry> entries{{"Lease.pdf", 3, "first excerpt", 0.8127f},
                                                     {"Notes.txt", std::nullopt, "second", 1.0f},
                                                     {"Notes.txt", std::nullopt, "second", 0.0f}};
    ContextInspectorSheet sheet(entries);
    EXPECT_EQ(sheet.minimumSize(), QSize(560, 460));
    EXPECT_EQ(sheet.size(), QSize(640, 580));
    EXPECT_EQ(sheet.findChild<QLabel*>("inspector-count")->text().toStdString(),
              "3 excerpts \u00B7 sorted by similarity");
    std::vector<std::string> labels, scores;
    for (auto* l : sheet.findChildren<QLabel*>("inspector-label")) labels.push_back(l->text().toStdString());
    for (auto* l : sheet.findChildren<QLabel*>("inspector-score")) scores.push_back(l->text().toStdString());
    EXPECT_EQ(labels, (std::vector<std::string>{"[1] Lease.pdf \u00B7 Page 3", "[2] Notes.txt", "[3] Notes.txt"}));
    // Scores have three decimals and are rounded: 0.8127 becomes 0.813. Whole values keep their
    // zeros, so the column lines up.
    EXPECT_EQ(scores, (std::vector<std::string>{"0.813", "1.000", "0.000"}));
    EXPECT_TRUE(sheet.findChild<QLabel*>("inspector-text")->textInteractionFlags() & Qt::TextSelectableByMouse);

    EXPECT_EQ(sheet.findChild<QLabel*>("inspector-shortened-line"), nullptr) << "a short excerpt is shown whole";
    std::string huge;
    while (huge.size() < 5'000'000) huge += "The lease of the flat. ";
    ContextInspectorSheet longOne({{"Earlier question", std::nullopt, huge, 0.5f}});
    // The text is plain ASCII, so one character is one UTF-16 unit and size() can be compared with
    // the limit directly.
    EXPECT_EQ(static_cast<std::size_t>(longOne.findChild<QLabel*>("inspector-text")->text().size()),
              ChatAnswerRules::shownCharacters);
    ASSERT_NE(longOne.findChild<QLabel*>("inspector-shortened-line"), nullptr);

    // An empty list is a valid input: the sheet opens with a count of 0 and builds no block.
    ContextInspectorSheet empty({});
    EXPECT_EQ(empty.builtBlocks(), 0);
    EXPECT_EQ(empty.findChild<QLabel*>("inspector-count")->text().toStdString(),
              "0 excerpts \u00B7 sorted by similarity");

    // Two hundred entries of 400 letters are far more than the window can show, so building on
    // demand can be told from building everything.
    std::vector<RAGEngine::UsedContextEntry> many(200, {"Long.txt", std::nullopt, std::string(400, 'x'), 0.5f});
    ContextInspectorSheet big(many);
    big.show();
    QApplication::processEvents();
    EXPECT_LT(big.builtBlocks(), 200) << "not every block at once";
    auto* bar = big.findChild<QScrollArea*>("inspector-entries")->verticalScrollBar();
    // Each jump to the end builds more blocks, which also moves the end further down, so it is
    // repeated. The limit of 50 rounds keeps the test from hanging if no more blocks come.
    for (int i = 0; i < 50 && big.builtBlocks() < 200; ++i) {
        bar->setValue(bar->maximum());
        QApplication::processEvents();
    }
    EXPECT_EQ(big.builtBlocks(), 200);
    QTest::keyClick(&big, Qt::Key_Escape);
    EXPECT_FALSE(big.isVisible());
}

TEST(SourceSheetRegistration, TheStoreWindowFindsBothSheets) {
    TempHome home;
    // Puts both sheets into the shared registry under their names, from which a caller can make
    // them without knowing their types.
    SourceSheets::registerViews();
    QDialog host;
    // The registered views take their input from properties of the parent, so these are set before
    // make(). The path leads to no file, and the view is still built with its page line.
    host.setProperty("url", "/nowhere.pdf");
    host.setProperty("title", "Title");
    host.setProperty("page", 2);
    // The view is owned here although the dialog is its parent. It is declared after the dialog
    // and so destroyed before it, which keeps the dialog from deleting it a second time.
    std::unique_ptr<QWidget> pdf(ViewRegistry::shared().make("SourcePDFSheet", ViewContext{&host}));
    ASSERT_NE(qobject_cast<SourcePDFView*>(pdf.get()), nullptr);
    EXPECT_EQ(pdf->findChild<QLabel*>("source-page")->text().toStdString(), "Page 2");
    EXPECT_EQ(pdf->findChild<QPushButton*>("sheet-close"), nullptr) << "the host frames it with its own Close";
    host.setProperty("docId", "d");
    host.setProperty("question", "Why?");
    std::unique_ptr<QWidget> qa(ViewRegistry::shared().make("SourceQASheet", ViewContext{&host}));
    ASSERT_NE(qobject_cast<SourceQAView*>(qa.get()), nullptr);
    EXPECT_EQ(qa->findChild<QLabel*>("source-question")->text().toStdString(), "Why?");
    // The registry is shared by the whole process, so both entries are taken out again for the
    // tests that follow.
    ViewRegistry::shared().remove("SourcePDFSheet");
    ViewRegistry::shared().remove("SourceQASheet");
}

}  // namespace
}  // namespace kelvane::testing
