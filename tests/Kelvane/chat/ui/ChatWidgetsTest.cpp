// The chat's widgets offscreen: the context bar and its helpers, the command bar, the
// context marks and menu, the uncited-sources row, and the chat view on a real chat store.
#include "tests/Kelvane/chat/ui/ChatViewFixture.h"
#include "tests/support/StoredNames.h"

#include "Kelvane/chat/ui/ChatBefehlsleiste.h"
#include "Kelvane/chat/ui/ChatInputRow.h"
#include "Kelvane/chat/ui/ChatKontextMarken.h"
#include "Kelvane/chat/ui/ChatKontextMenue.h"
#include "Kelvane/chat/ui/ChatMessageList.h"
#include "Kelvane/chat/ui/ChatView.h"
#include "Kelvane/chat/ui/ContextBarView.h"
#include "Kelvane/chat/ui/UncitedSources.h"
#include "Kelvane/ui/ViewRegistry.h"

#include <QAction>
#include <QApplication>
#include <QBuffer>
#include <QDropEvent>
#include <QLabel>
#include <QScreen>
#include <QGuiApplication>
#include <QMenu>
#include <QMimeData>
#include <QUrl>
#include <QPlainTextEdit>
#include <QPointer>
#include <QPushButton>
#include <QShortcut>
#include <QTest>
#include <QToolButton>

namespace kelvane::testing {
namespace {

// Builds an estimate without a model: each token count becomes one part, named in the fixed order
// from system to answer. The names wrap round by modulo, so a seventh count would be called system
// again. The sum of the parts is what the bar's text and its warning are measured on.
ContextEstimate estimateOf(int window, std::vector<int> tokens, bool estimated = true) {
    ContextEstimate e;
    e.window = {window, "default"};
    const std::vector<std::string> names{"system", "instructions", "history", "excerpts", "question", "answer"};
    for (std::size_t i = 0; i < tokens.size(); ++i) e.parts.push_back({names[i % names.size()], tokens[i]});
    e.estimated = estimated;
    return e;
}

// ---- Context bar ----

// The bar sits above the input row, at the foot of a window that fills the screen: its
// details open above it, whole, and below it where there is room.
TEST(ContextBar, TheDetailsOpenWholeOnTheScreenAboveABarAtItsFoot) {
    // The available geometry leaves out the areas the desktop keeps for panels, so details that
    // fit in it are not covered by one of those.
    const QRect free = QGuiApplication::primaryScreen()->availableGeometry();
    for (const bool atTheFoot : {true, false}) {
        SCOPED_TRACE(atTheFoot ? "at the foot" : "at the top");
        QWidget host;
        host.setGeometry(free);
        auto* bar = new ContextBarView(&host);
        bar->setEstimate(estimateOf(8192, {133, 40, 2000, 500, 89}));
        // The bar is 20 pixels high. At the foot it starts 40 pixels above the end of the host,
        // which leaves 20 pixels below it, too few for the details; at the top nearly the whole
        // height is free below.
        bar->setGeometry(0, atTheFoot ? free.height() - 40 : 0, free.width(), 20);
        host.show();
        bar->setShowDetails(true);
        ASSERT_TRUE(bar->details() && bar->details()->isVisible());
        // The details are compared in screen coordinates and with their window frame, as a frame
        // that sticks out would also be cut off. This is why the bar's own position is mapped to
        // global coordinates below.
        const QRect shown = bar->details()->frameGeometry();
        EXPECT_TRUE(free.contains(shown))
            << "the details at " << shown.x() << "," << shown.y() << " " << shown.width() << "x" << shown.height();
        // Measured against the middle of the bar and not its edge, so details that touch or
        // slightly overlap the bar still count as above or below it.
        const int barMiddle = bar->mapToGlobal(bar->rect().center()).y();
        if (atTheFoot)
            EXPECT_LT(shown.bottom(), barMiddle);
        else
            EXPECT_GT(shown.top(), barMiddle);
        // Closes the details before the host goes out of scope, so the second round starts with
        // none left open on the screen.
        bar->setShowDetails(false);
    }
}

TEST(ContextBar, HelpersFormatColourAndMeasure) {
    const QLocale english(QLocale::English, QLocale::UnitedStates);
    EXPECT_EQ(ContextBarView::format(8192, english).toStdString(), "8,192");
    // The parts are added up, 100 + 24 = 124, and the sign for "about" stands in front because the
    // estimate flag is set. The next case clears the flag and the sign goes with it.
    EXPECT_EQ(ContextBarView::text(estimateOf(8192, {100, 24}), english).toStdString(), "\u2248 124 of 8,192 tokens");
    EXPECT_EQ(ContextBarView::text(estimateOf(8192, {100}, false), english).toStdString(), "100 of 8,192 tokens");
    // A locale of other digits: one kind of digits in the line, as everywhere in the program.
    EXPECT_EQ(ContextBarView::text(estimateOf(8192, {100, 24}), QLocale(QStringLiteral("ar_EG"))).toStdString(),
              "\u2248 124 of 8,192 tokens");

    struct Case {
        std::string source;
        std::string label;
    };
    // The last source is unknown to the bar: it gets the text for a default and not an empty
    // label.
    for (const auto& c : std::vector<Case>{{"override", "set in the expert settings"},
                                           {"provider", "reported by the provider"},
                                           {"table", "known model family"},
                                           {"other", "default value"}})
        EXPECT_EQ(ContextBarView::sourceLabel(c.source).toStdString(), c.label);
    EXPECT_EQ(ContextBarView::label("excerpts").toStdString(), "Excerpts (reserved budget)");
    // A part name without a label of its own is shown as it is, so a new kind of part stays
    // readable.
    EXPECT_EQ(ContextBarView::label("custom").toStdString(), "custom");
    EXPECT_NE(ContextBarView::color("history"), ContextBarView::color("question"));

    // A part of 0 tokens still gets one pixel; a window of 0 counts as one token.
    EXPECT_EQ(ContextBarView::segmentWidths(estimateOf(1000, {500, 0, 250}), 200), (std::vector<int>{100, 1, 50}));
    // With the window counted as 1 token, 3 tokens in 200 pixels give 3 / 1 * 200 = 600. The
    // widths are not cut to the width of the bar; a caller that paints them has to expect a sum
    // beyond it.
    EXPECT_EQ(ContextBarView::segmentWidths(estimateOf(0, {0, 3}), 200), (std::vector<int>{1, 600}));
    // 3 tokens in a window of 0 are over any share, yet there is no warning: without a known
    // window there is nothing to be full.
    EXPECT_FALSE(ContextBarView::warns(estimateOf(0, {0, 3})));
    // The limit is pinned from both sides: 900 of 1000 tokens, exactly 90 percent, is still quiet,
    // and 910, which is 91 percent, warns.
    EXPECT_FALSE(ContextBarView::warns(estimateOf(1000, {900})));
    EXPECT_TRUE(ContextBarView::warns(estimateOf(1000, {910})));
}

TEST(ContextBar, HistoryLineByBudget) {
    // No history budget is set here, which selects the wording with the cut at 600 characters. The
    // token parts do not matter for this line.
    auto e = estimateOf(8192, {10});
    e.includedTurns = 3;
    e.totalTurns = 7;
    EXPECT_EQ(ContextBarView::historyLine(e).toStdString(),
              "History: the last 3 of 7 turns are sent, each cut at 600 characters – the model window is too small "
              "for the budget rule.");
    // A history budget switches to the wording of whole turns. The numbers are set to agree with
    // each other: 7 turns in total, 3 included, so 4 dropped.
    e.historyBudgetTokens = 2048;
    e.pinnedTurns = 1;
    e.droppedTurns = 4;
    EXPECT_EQ(ContextBarView::historyLine(e, QLocale(QLocale::English, QLocale::UnitedStates)).toStdString(),
              "History: 3 of 7 turns fit the history budget of 2,048 tokens – whole turns, newest first, pinned turns "
              "always (1 pinned). 4 turns are not in the context.");
}

TEST(ContextBar, NoEstimateTakesNoSpaceAndAClickOpensTheBreakdown) {
    QWidget host;
    auto* bar = new ContextBarView(&host);
    // Qt shows the children along with their parent unless they were hidden explicitly. The bar
    // being invisible after this call therefore proves that it hides itself while it has no
    // estimate.
    host.show();
    EXPECT_EQ(bar->objectName(), "chat-context-bar");
    EXPECT_FALSE(bar->isVisible());
    bar->setEstimate(estimateOf(8192, {100, 50}));
    EXPECT_TRUE(bar->isVisible());
    EXPECT_FALSE(bar->showsDetails());
    QTest::mouseClick(bar, Qt::LeftButton);
    ASSERT_TRUE(bar->showsDetails());
    EXPECT_NE(bar->details()->findChild<QLabel*>("chat-context-history"), nullptr);
    bar->setShowDetails(false);
    EXPECT_FALSE(bar->showsDetails());
    // Taking the estimate away must hide the bar again, not leave the last numbers standing.
    bar->setEstimate(std::nullopt);
    EXPECT_FALSE(bar->isVisible());
}

// ---- Command bar, marks, menu, uncited sources ----

TEST(CommandBar, ShowsWhatItIsGivenAndHandsBackTheName) {
    std::vector<std::string> chosen;
    QWidget host;
    // The host owns the bar. The list of chosen names is declared before the host, so it outlives
    // the callback that writes to it.
    auto* bar = new ChatBefehlsleiste([&](const std::string& n) { chosen.push_back(n); }, &host);
    host.show();
    // This is the bar's own show with groups and a hint, not the one of QWidget: with neither of
    // them the bar hides although its host is visible.
    bar->show({}, std::nullopt);
    EXPECT_TRUE(bar->isEmpty());
    EXPECT_FALSE(bar->isVisible());

    // A hint alone is enough to show the bar, and no empty container for suggestions is made
    // beside it.
    bar->show({}, QString("Attach a photo first."));
    EXPECT_TRUE(bar->isVisible());
    EXPECT_NE(bar->findChild<QWidget*>("chat-command-hint"), nullptr);
    EXPECT_EQ(bar->findChild<QWidget*>("chat-command-suggestions"), nullptr);

    // The new content replaces the hint. The second group has no commands on purpose, to see what
    // happens to its title.
    bar->show({{"Actions", {{"compact", "Condense"}, {"translate", "Translate"}}}, {"Quick Commands", {}}},
              std::nullopt);
    QApplication::processEvents();
    EXPECT_EQ(bar->findChild<QWidget*>("chat-command-hint"), nullptr);
    auto* compact = bar->findChild<QPushButton*>("chat-command-compact");
    ASSERT_NE(compact, nullptr);
    compact->click();
    // The callback gets the command's name, "compact", and not the text on the button, "Condense".
    // Callers depend on the name, so the text can change freely.
    EXPECT_EQ(chosen, std::vector<std::string>{"compact"});
    bool emptyGroupTitle = false;
    // The title is looked up by its text, which the bar sets in capitals: "Quick Commands" becomes
    // "QUICK COMMANDS". A group without entries keeps its title.
    for (auto* l : bar->findChildren<QLabel*>()) emptyGroupTitle = emptyGroupTitle || l->text() == "QUICK COMMANDS";
    EXPECT_TRUE(emptyGroupTitle);
}

TEST(ContextMarks, LabelsInOrderAndColour) {
    ChatMessage m;
    EXPECT_FALSE(ChatKontextMarken::hatMarken(m));
    // An unknown kind is treated like no kind: the message gets no mark, so the view need not be
    // built for it.
    m.kind = "other";
    EXPECT_FALSE(ChatKontextMarken::hatMarken(m));
    m.kind = "compact";
    ASSERT_TRUE(ChatKontextMarken::hatMarken(m));
    EXPECT_EQ(ChatKontextMarken::marks(m).size(), 1u);
    EXPECT_FALSE(ChatKontextMarken::warns(m));

    // Two flags at once give two marks in a fixed order, pinned first. A mark by itself is no
    // reason to warn, as the condensed message above shows; this pair does.
    ChatMessage both;
    both.pinned = true;
    both.excludedFromContext = true;
    const auto labels = ChatKontextMarken::marks(both);
    ASSERT_EQ(labels.size(), 2u);
    EXPECT_EQ(labels[0].text.toStdString(), "Pinned – always in the context");
    EXPECT_EQ(labels[1].text.toStdString(), "Not in the context");
    EXPECT_TRUE(ChatKontextMarken::warns(both));
    ChatKontextMarken view(both);
    EXPECT_EQ(view.objectName(), "chat-context-mark");
}

TEST(ContextMenu, NegatedFlagsAndCondenseDisabledWhileBusy) {
    ChatMessage m;
    m.pinned = true;
    std::vector<std::string> calls;
    // The second argument is the busy state. The two flag callbacks receive the value wanted after
    // the click, not the present one: the message is pinned, so pin hands over false, and it is
    // not excluded, so exclude hands over true.
    ChatKontextMenue menu(
        m, true, [&](bool on) { calls.push_back(on ? "pin" : "unpin"); },
        [&](bool on) { calls.push_back(on ? "exclude" : "include"); }, [&] { calls.push_back("condense"); });
    auto* pin = menu.findChild<QAction*>("chat-context-pin");
    auto* exclude = menu.findChild<QAction*>("chat-context-exclude");
    auto* condense = menu.findChild<QAction*>("chat-context-condense");
    ASSERT_TRUE(pin && exclude && condense);
    EXPECT_EQ(pin->text().toStdString(), "Unpin from the context");
    EXPECT_EQ(exclude->text().toStdString(), "Take out of the context");
    EXPECT_TRUE(pin->isEnabled());
    // Busy blocks condensing alone; pinning stays possible while an answer is running.
    EXPECT_FALSE(condense->isEnabled());
    pin->trigger();
    exclude->trigger();
    EXPECT_EQ(calls, (std::vector<std::string>{"unpin", "exclude"}));
}

TEST(UncitedSourcesRow, TogglesItsChevronAndContent) {
    int built = 0;
    // The builder is counted to prove that the content is made late: not with the row, but on the
    // first opening.
    UncitedSources row(5, [&](QWidget* parent) {
        ++built;
        return new QLabel("chips", parent);
    });
    // isVisible is true for a widget only when its ancestors are shown too, so the row must be on
    // screen for the checks on its content to mean anything.
    row.show();
    auto* button = row.findChild<QPushButton*>("chat-uncited-sources");
    ASSERT_NE(button, nullptr);
    EXPECT_EQ(button->text().toStdString(), "5 excerpts searched, none cited");
    // One excerpt is not "1 excerpts".
    UncitedSources one(1, [](QWidget* parent) { return new QLabel("chip", parent); });
    EXPECT_EQ(one.findChild<QPushButton*>("chat-uncited-sources")->text().toStdString(),
              "1 excerpt searched, not cited");
    EXPECT_STREQ(row.chevron(), "chevron.right");
    EXPECT_EQ(built, 0);
    button->click();
    EXPECT_STREQ(row.chevron(), "chevron.down");
    ASSERT_NE(row.content(), nullptr);
    EXPECT_TRUE(row.content()->isVisible());
    button->click();
    EXPECT_STREQ(row.chevron(), "chevron.right");
    // Closing hides the content and keeps it. The pointer stays valid, and the count below stays
    // at 1 after one opening and closing.
    EXPECT_FALSE(row.content()->isVisible());
    EXPECT_EQ(built, 1);
}

// ---- The chat view ----

struct ChatViewWidget : ChatViewFixture {
    // Each address the view hands to its host, in order, whether or not the host then takes it.
    std::vector<QString> links;
    std::unique_ptr<ChatView> view;
    std::string id;

    void SetUp() override {
        ChatViewFixture::SetUp();
        id = newSession();
    }
    // The view goes before the fixture is taken down, because it works on the store and services
    // that the fixture provides.
    void TearDown() override {
        view.reset();
        ChatViewFixture::TearDown();
    }
    // Builds the view, gives it its session and shows it, then lets pending work and posted events
    // run so that a test finds finished widgets. On a second call the new view is built before the
    // old one is released; a test that needs the old one gone first resets it itself.
    ChatView& make(const std::string& session, const std::string& project = storeA) {
        view = std::make_unique<ChatView>([this](MainViewState*) { return services(); }, nullptr,
                                          [this](const QString& url) {
                                              links.push_back(url);
                                              // The host claims this one address and declines
                                              // every other, which lets a test tell a handled link
                                              // from an unhandled one.
                                              return url == "kelvane:kb";
                                          });
        view->resize(700, 600);
        view->showSession(session, project);
        view->show();
        pump();
        QApplication::processEvents();
        return *view;
    }
    ChatViewModel* model() { return view->model(); }
    // Finds the first descendant with this object name, at any depth, or null. The object names
    // are thus part of what the widgets promise; renaming one breaks the lookups here.
    template <typename T = QWidget>
    T* child(const char* name) {
        return view->findChild<T*>(name);
    }
    // False for a widget that is hidden and also for one that does not exist. Where the difference
    // matters, the tests compare child with nullptr instead. Visibility is asked relative to the
    // view, so it does not depend on the window itself being shown.
    bool shown(const char* name) {
        auto* w = child(name);
        return w && w->isVisibleTo(view.get());
    }
};

TEST_F(ChatViewWidget, TheHintLinkReachesTheHostAndSessionsFollowTheProperties) {
    make(id);
    ASSERT_TRUE(shown("chat-hint"));
    auto* hint = child<QLabel>("chat-hint-text");
    EXPECT_EQ(hint->textFormat(), Qt::MarkdownText);
    // The signal is sent directly instead of clicking on rendered text, whose position depends on
    // the font.
    Q_EMIT hint->linkActivated("kelvane:kb");
    EXPECT_EQ(links, std::vector<QString>{"kelvane:kb"});
    EXPECT_EQ(chat->visibleSessions().count(id), 1u);

    const std::string next = newSession();
    // This time the session is changed through the widget's properties and not through
    // showSession. The old session must leave the set of visible ones and the new one enter it, or
    // both would count as being on screen.
    view->setProperty("projectId", QString::fromStdString(storeA));
    view->setProperty("sessionId", QString::fromStdString(next));
    QApplication::processEvents();
    pump();
    EXPECT_EQ(chat->visibleSessions().count(id), 0u);
    EXPECT_EQ(chat->visibleSessions().count(next), 1u);
    // Hiding the view is enough to give up its session; it need not be destroyed for that.
    view->hide();
    EXPECT_EQ(chat->visibleSessions().count(next), 0u);
}

TEST_F(ChatViewWidget, ReturnSendsAndShiftReturnBreaksTheLine) {
    make(id);
    auto* field = child<ChatInputField>("chat-input");
    ASSERT_NE(field, nullptr);
    EXPECT_EQ(field->placeholderText().toStdString(), "Ask the document store of knowledge store \"Alpha\" …");
    auto* send = child<QToolButton>("chat-send");
    EXPECT_FALSE(send->isEnabled());
    // Taken while the field is empty, so the growth after the line break can be measured without
    // knowing the font's height.
    const int oneLine = field->height();
    QTest::keyClicks(field, "first");
    QTest::keyClick(field, Qt::Key_Return, Qt::ShiftModifier);
    QTest::keyClicks(field, "second");
    EXPECT_EQ(model()->draft(), "first\nsecond");
    EXPECT_GT(field->height(), oneLine);
    EXPECT_TRUE(send->isEnabled());
    // Return without Shift sends the draft with its line break unchanged and empties the field.
    QTest::keyClick(field, Qt::Key_Return);
    pump();
    QApplication::processEvents();
    ASSERT_EQ(requestCount(), 1u);
    EXPECT_EQ(requests.back().question, "first\nsecond");
    EXPECT_EQ(field->toPlainText(), "");
    EXPECT_FALSE(shown("chat-dictate"));  // no recognizer
}

TEST_F(ChatViewWidget, TagMenuOnlyWithTagsAndClearOnlyWithASelection) {
    make(id);
    EXPECT_FALSE(shown("chat-tag-filter"));
    // The first view is dropped before the tag is created, so the second one is built on a store
    // that already has a tag, not updated by it.
    view.reset();
    const auto tag = store.createTag(kelvane::testing::tagName("Tax"), std::nullopt);
    const std::string doc = document(storeA, "a.pdf");
    store.setTag(doc, tag.id, true);
    manager->refresh();
    pump();
    make(id);
    ASSERT_TRUE(shown("chat-tag-filter"));
    auto* menu = child<QMenu>("chat-tag-filter-menu");
    ASSERT_NE(menu, nullptr);
    // Searches the menu afresh on each call, because the entry for clearing comes and goes with
    // the selection. Null means that there is no such entry at the moment.
    auto actionNamed = [&](const QString& name) -> QAction* {
        for (auto* a : menu->actions())
            if (a->objectName() == name) return a;
        return nullptr;
    };
    EXPECT_EQ(actionNamed("chat-tag-filter-clear"), nullptr);
    actionNamed(QString::fromStdString("chat-tag-" + tag.id))->trigger();
    QApplication::processEvents();
    EXPECT_NE(actionNamed("chat-tag-filter-clear"), nullptr);
    EXPECT_TRUE(actionNamed(QString::fromStdString("chat-tag-" + tag.id))->isChecked());
    EXPECT_TRUE(shown("chat-tag-chips"));
    // Clearing takes away the chips and also the clear entry itself, which has nothing left to do.
    actionNamed("chat-tag-filter-clear")->trigger();
    QApplication::processEvents();
    EXPECT_FALSE(shown("chat-tag-chips"));
    EXPECT_EQ(actionNamed("chat-tag-filter-clear"), nullptr);
}

TEST_F(ChatViewWidget, AttachmentChipWithItsHints) {
    // Set before the view is built, so the hint about images is there from the first attachment
    // on.
    settings.set(SettingsKeys::provider, "appleIntelligence");
    make(id);
    EXPECT_FALSE(shown("chat-attachment-chip"));
    // Bytes that are no image: no preview, but the remove button and both hints.
    model()->apply(ChatViewModel::StagedImage{Data{'n', 'o', 'p', 'e'}});
    QApplication::processEvents();
    EXPECT_TRUE(shown("chat-attachment-chip"));
    EXPECT_EQ(child("chat-photo-preview"), nullptr);
    EXPECT_TRUE(shown("chat-remove-photo"));
    EXPECT_TRUE(shown("chat-table-hint"));
    EXPECT_TRUE(shown("chat-vision-hint"));
    // Provider and setting change under a staged image. The view must follow without a new
    // attachment: the vision hint is removed, while the table hint stays, as the attachment is
    // still an image.
    settings.set(SettingsKeys::provider, "openai");
    settings.set(SettingsKeys::sendImageToLLM, true);
    pump();
    QApplication::processEvents();
    EXPECT_TRUE(shown("chat-table-hint"));
    EXPECT_EQ(child("chat-vision-hint"), nullptr);

    // A document takes the place of the image. Both hints speak of images, so they have to
    // disappear with it and not linger beside the file name.
    model()->apply(ChatViewModel::stageAttachment(file("memo.txt"), staging));
    QApplication::processEvents();
    EXPECT_TRUE(shown("chat-attachment-name"));
    EXPECT_EQ(child("chat-table-hint"), nullptr);
    EXPECT_EQ(child("chat-vision-hint"), nullptr);
    // Removing must empty the model as well as the chip; otherwise the file would still go out
    // with the next message.
    child<QPushButton>("chat-remove-photo")->click();
    QApplication::processEvents();
    EXPECT_FALSE(shown("chat-attachment-chip"));
    EXPECT_FALSE(model()->pendingAttachment().has_value());
}

// The attach dialog offers what the chat reads, and only that: every file it lets through is
// staged (both TIFF names among them).
TEST(AttachDialog, OffersExactlyWhatTheChatStages) {
    const QString filter = ChatInputRow::chooserFilter();
    // Takes what stands between the brackets of the filter. In "Files (*.rtf *.md)" they are at 6
    // and 17, so 17 - 6 - 1 = 10 characters remain, which split at the space into two patterns.
    // This relies on a filter with one group of brackets.
    const auto open = filter.indexOf(QLatin1Char('(')), close = filter.lastIndexOf(QLatin1Char(')'));
    ASSERT_GT(open, 0);
    ASSERT_GT(close, open);
    const QStringList patterns = filter.mid(open + 1, close - open - 1).split(QLatin1Char(' '));
    for (const char* wanted : {"*.rtf", "*.md", "*.markdown", "*.docx", "*.odt", "*.eml", "*.pdf", "*.txt", "*.jpg"})
        EXPECT_TRUE(patterns.contains(QString::fromLatin1(wanted))) << wanted;
    EXPECT_TRUE(patterns.contains(QStringLiteral("*.tif")));
    EXPECT_TRUE(patterns.contains(QStringLiteral("*.tiff")));
    const std::filesystem::path folder = makeTempFolder("attach-filter");
    for (const QString& pattern : patterns) {
        SCOPED_TRACE(pattern.toStdString());
        // Drops the star from the pattern: "*.rtf" gives "picked.rtf". Every file gets the same
        // few bytes, so being staged here depends on the name and not on a valid PDF or image.
        const auto file = folder / ("picked" + pattern.mid(1).toStdString());
        writeFile(file, "bytes");
        EXPECT_TRUE(ChatViewModel::stageAttachment(file, folder / "staged").has_value());
    }
    std::filesystem::remove_all(folder);
}

// A file dropped on the chat that it cannot take is refused by the drop and named below the input.
TEST_F(ChatViewWidget, ARefusedDropIsNamedInTheNotice) {
    make(id);
    EXPECT_FALSE(shown("chat-attachment-notice"));
    // The events only point to this data and do not own it, so it has to live until the last one
    // is sent and is deleted by the test.
    auto* mime = new QMimeData;
    mime->setUrls({QUrl::fromLocalFile(QString::fromStdString(file("Outlook mail.msg").string()))});
    // While dragging, any local file is welcome; whether the chat can read it is decided at the
    // drop. The refusal can then name the file, which a drag turned away at the border could not.
    QDragEnterEvent enter(QPoint(100, 100), Qt::CopyAction, mime, Qt::LeftButton, Qt::NoModifier);
    QApplication::sendEvent(view.get(), &enter);
    EXPECT_TRUE(enter.isAccepted()) << "a local file may be dragged over the chat";
    QDropEvent drop(QPointF(100, 100), Qt::CopyAction, mime, Qt::LeftButton, Qt::NoModifier);
    QApplication::sendEvent(view.get(), &drop);
    EXPECT_FALSE(drop.isAccepted()) << "the drop was taken";
    pump();
    QApplication::processEvents();
    ASSERT_TRUE(shown("chat-attachment-notice"));
    EXPECT_TRUE(child<QLabel>("chat-attachment-notice")->text().contains(QStringLiteral("“Outlook mail.msg”")));
    EXPECT_FALSE(shown("chat-attachment-chip"));
    delete mime;
}

// A file dragged over the input field is the chat's to take: the field leaves it to the chat
// instead of typing its address; dragged text still goes into the field.
TEST_F(ChatViewWidget, AFileDraggedOverTheInputFieldGoesToTheChat) {
    make(id);
    auto* field = child<QPlainTextEdit>("chat-input");
    ASSERT_TRUE(field);
    struct Case {
        const char* name;
        bool file;
        bool chatTargeted;
    };
    for (const auto& c : {Case{"a file", true, true}, Case{"text", false, false}}) {
        SCOPED_TRACE(c.name);
        QMimeData data;
        // The file case carries its path as text too, as many programs do. Without the rule for
        // files the field would accept that text and type the path.
        if (c.file) data.setUrls({QUrl::fromLocalFile(QString::fromStdString(file("memo.txt").string()))});
        data.setText(c.file ? QString::fromStdString(file("memo.txt").string()) : QStringLiteral("some words"));
        QDragEnterEvent enter(QPoint(5, 5), Qt::CopyAction, &data, Qt::LeftButton, Qt::NoModifier);
        // A text edit receives its drags at the viewport. Qt passes a drag that a widget ignores
        // on to its parents, so a file declined by the field climbs up to the chat, while plain
        // text stops at the field.
        QApplication::sendEvent(field->viewport(), &enter);
        EXPECT_TRUE(enter.isAccepted());
        EXPECT_EQ(view->isDropTargeted(), c.chatTargeted);
        QDragLeaveEvent leave;
        // The leave event goes to the widget that took the drag, so that the drop state is cleared
        // before the next case.
        QApplication::sendEvent(c.chatTargeted ? static_cast<QWidget*>(view.get()) : field->viewport(), &leave);
    }
}

TEST_F(ChatViewWidget, DisclaimerDismissedInOneChatIsGoneInBoth) {
    make(id);
    // A second view on the same services but another session. It has no link callback, which this
    // test does not need.
    ChatView second([this](MainViewState*) { return services(); }, nullptr, {});
    second.showSession(newSession(), storeA);
    second.show();
    pump();
    QApplication::processEvents();
    ASSERT_TRUE(shown("chat-disclaimer"));
    child<QPushButton>("chat-disclaimer-dismiss")->click();
    pump();
    QApplication::processEvents();
    EXPECT_FALSE(shown("chat-disclaimer"));
    // In the second view the widget still exists and is merely hidden. It followed the dismissal
    // without being touched or rebuilt by the test.
    EXPECT_FALSE(second.findChild<QWidget*>("chat-disclaimer")->isVisibleTo(&second));
}

TEST_F(ChatViewWidget, ListShowsEmptyStateStartLineAndTheRunningAnswer) {
    make(id);
    EXPECT_TRUE(shown("chat-empty-state"));
    EXPECT_FALSE(shown("busy"));
    view.reset();

    std::vector<ChatMessage> list;
    for (int i = 0; i < 6; ++i) list.push_back(addMessage(id, i % 2 ? ChatRole::assistant : ChatRole::user, "turn"));
    make(id);
    estimate();
    auto e = *model()->contextEstimate();
    // Narrows the estimate by hand to the last two of six messages. The line where the context
    // starts is then due in the list, and the four older rows lie outside the context.
    e.includedIds = {list[4].id, list[5].id};
    model()->setContextEstimate(e);
    QApplication::processEvents();
    EXPECT_FALSE(shown("chat-empty-state"));
    ASSERT_TRUE(shown("chat-context-start"));
    // Each message row carries the message's id as its object name, which is how a test gets from
    // a stored message to its widget.
    auto* first = child(list[0].id.c_str());
    auto* fifth = child(list[4].id.c_str());
    ASSERT_TRUE(first && fifth);
    EXPECT_DOUBLE_EQ(first->property("opacity").toDouble(), 0.55);
    EXPECT_DOUBLE_EQ(fifth->property("opacity").toDouble(), 1.0);
    EXPECT_EQ(child<QLabel>("chat-text")->textInteractionFlags() & Qt::TextSelectableByMouse,
              Qt::TextSelectableByMouse);

    Latch finish;
    behaviour = [&](const RAGEngine::AnswerRequest&) {
        // Holds the answer back so that the busy row can be looked at. The latch is released after
        // the click on cancel, and pump then lets the held answer end before the latch goes out of
        // scope.
        finish.wait();
        return answered("Done.");
    };
    model()->setDraft("Next?");
    model()->sendDraft();
    // Waits for the request to reach the engine, not for the answer, which is still being held.
    drainUntil([&] { return requestCount() == 1; });
    QApplication::processEvents();
    EXPECT_TRUE(shown("busy"));
    EXPECT_EQ(child<QLabel>("chat-busy-status")->text().toStdString(), "Searching the document store …");
    child<QPushButton>("chat-cancel-answer")->click();
    finish.release();
    pump();
    QApplication::processEvents();
    EXPECT_FALSE(shown("busy"));
}

// A new turn leaves the rows above it as they are, so a click on one of them lands; the new
// turn is the newest, which the context keeps, and is not dimmed while its estimate is made.
TEST_F(ChatViewWidget, ANewTurnKeepsTheRowsAboveItAndIsNotDimmedBeforeItsEstimate) {
    std::vector<ChatMessage> list;
    for (int i = 0; i < 4; ++i) list.push_back(addMessage(id, i % 2 ? ChatRole::assistant : ChatRole::user, "turn"));
    make(id);
    estimate();
    QApplication::processEvents();
    // A guarded pointer turns null when the row is deleted. A plain pointer could match by chance
    // if a new row were placed at the same address.
    QPointer<QWidget> above = child(list[3].id.c_str());
    ASSERT_TRUE(above);
    behaviour = [&](const RAGEngine::AnswerRequest&) { return answered("Done."); };
    model()->setDraft("Next?");
    model()->sendDraft();
    pump();
    QApplication::processEvents();
    const auto now = store.listMessages(id);
    // Four messages from the start plus the new question and its answer.
    ASSERT_EQ(now.size(), 6u);
    EXPECT_EQ(above.data(), child(list[3].id.c_str())) << "the row above the new turn was made anew";
    // Rows 4 and 5 are newer than the last estimate, so its list of included messages cannot name
    // them. Reading that as "outside the context" would dim them until the next estimate arrives.
    for (std::size_t i = 4; i < now.size(); ++i) {
        auto* row = child(now[i].id.c_str());
        ASSERT_TRUE(row) << i;
        EXPECT_DOUBLE_EQ(row->property("opacity").toDouble(), 1.0) << "dimmed before its estimate: " << i;
    }
    estimate();
    QApplication::processEvents();
    EXPECT_DOUBLE_EQ(child(now[5].id.c_str())->property("opacity").toDouble(), 1.0);
}

TEST_F(ChatViewWidget, AStreamingAnswerCanBeStoppedByTheButtonAndByEsc) {
    make(id);
    view->activateWindow();
    // A shortcut of Qt fires only in the active window, so the round with Esc would do nothing
    // without this.
    QApplication::setActiveWindow(view.get());
    for (const bool byKey : {false, true}) {
        SCOPED_TRACE(byKey ? "Esc" : "button");
        Latch finish;
        behaviour = [&](const RAGEngine::AnswerRequest& request) {
            // One piece of text goes out before the wait. This brings the view into its streaming
            // state and keeps it there until the test has stopped the answer.
            request.onToken("The lease runs ");
            finish.wait();
            return answered("The lease runs until 2027.");
        };
        // The count of requests runs on over both rounds, so each round waits for one more than it
        // found: 1, then 2.
        const std::size_t before = requestCount();
        model()->setDraft("How long is the lease?");
        model()->sendDraft();
        drainUntil([&] { return requestCount() == before + 1; });
        // The request having arrived does not mean that its first text has reached the model, so
        // this is awaited separately.
        drainUntil([&] { return model()->streamingDisplay().has_value(); });
        QApplication::processEvents();
        ASSERT_TRUE(shown("chat-streaming-text"));
        auto* stop = child<QPushButton>("chat-cancel-answer");
        ASSERT_TRUE(stop->isVisibleTo(view.get()));
        EXPECT_EQ(stop->text(), "Stop");
        if (byKey)
            QTest::keyClick(child<QWidget>("chat-messages"), Qt::Key_Escape);
        else
            stop->click();
        // The engine finishes after the stop and still returns a whole answer. That late text must
        // not replace the note about the stop in the store.
        finish.release();
        pump();
        QApplication::processEvents();
        EXPECT_FALSE(shown("busy"));
        EXPECT_EQ(store.listMessages(id).back().text, "The answer was stopped.");
    }
    // Without an answer, Esc stops nothing and is left to the other widgets.
    EXPECT_FALSE(view->findChild<QShortcut*>()->isEnabled());
}

TEST_F(ChatViewWidget, AnAnswerCutOffAtTheLengthLimitSaysSoUnderItsText) {
    // Stores a finished answer together with the trace in which the view finds the reason for its
    // end. The reason is put into the JSON as it is, so it must be plain words without quotes or
    // backslashes.
    auto answer = [this](const std::string& text, const std::string& stopReason) {
        ChatMessage m;
        m.id = KnowledgeBaseStore::makeUUID();
        m.sessionId = id;
        m.role = ChatRole::assistant;
        m.text = text;
        m.createdAt = std::chrono::system_clock::now();
        m.traceJSON = R"({"model":{"provider":"lmstudio","stopReason":")" + stopReason + R"("}})";
        store.addMessage(m, false);
        return m;
    };
    const ChatMessage cut = answer("The lease runs until 2027. Also: boi", "length");
    const ChatMessage whole = answer("The deposit is 900 EUR.", "stop");
    // The local engine ends an answer that goes round in a loop: not whole either.
    const ChatMessage looped =
        answer("The deposit is 900 EUR. The deposit is 900 EUR. The deposit is", "repetition loop");
    make(id);
    auto* cutBubble = child(cut.id.c_str());
    auto* wholeBubble = child(whole.id.c_str());
    auto* loopedBubble = child(looped.id.c_str());
    ASSERT_TRUE(cutBubble && wholeBubble && loopedBubble);
    // Searched inside one bubble and not in the whole view, where the line of another answer would
    // be found as well.
    auto* line = cutBubble->findChild<QLabel*>("chat-cut-off");
    ASSERT_TRUE(line);
    EXPECT_EQ(line->text(), "The answer was cut off at the model's length limit – it ends here, not complete.");
    EXPECT_FALSE(wholeBubble->findChild<QLabel*>("chat-cut-off"));
    auto* loopLine = loopedBubble->findChild<QLabel*>("chat-cut-off");
    ASSERT_TRUE(loopLine);
    EXPECT_EQ(loopLine->text(),
              "The answer was cut off as the model kept repeating itself – it ends here, not complete.");
}

TEST_F(ChatViewWidget, DropsOfLocalFilesShowTheBorderAndStageTheFirst) {
    make(id);
    // Carries text and a web address but no local file. An address alone does not make a drag
    // acceptable.
    QMimeData text;
    text.setText("just words");
    text.setUrls({QUrl("https://example.com/page")});
    QDragEnterEvent refused(QPoint(10, 10), Qt::CopyAction, &text, Qt::LeftButton, Qt::NoModifier);
    QApplication::sendEvent(view.get(), &refused);
    EXPECT_FALSE(refused.isAccepted());
    EXPECT_FALSE(view->isDropTargeted());

    QMimeData files;
    // The web address comes first on purpose. It is skipped, "a.pdf" is the first local file and
    // gets staged, and "b.png" after it is left out, so no image is pending either.
    files.setUrls({QUrl("https://example.com/x.png"),
                   QUrl::fromLocalFile(QString::fromStdString(file("a.pdf").string())),
                   QUrl::fromLocalFile(QString::fromStdString(file("b.png").string()))});
    QDragEnterEvent enter(QPoint(10, 10), Qt::CopyAction, &files, Qt::LeftButton, Qt::NoModifier);
    QApplication::sendEvent(view.get(), &enter);
    EXPECT_TRUE(enter.isAccepted());
    EXPECT_TRUE(view->isDropTargeted());
    EXPECT_TRUE(shown("chat-drop-border"));
    QDropEvent drop(QPointF(10, 10), Qt::CopyAction, &files, Qt::LeftButton, Qt::NoModifier);
    QApplication::sendEvent(view.get(), &drop);
    // The border goes with the drop itself, before the file is staged.
    EXPECT_FALSE(view->isDropTargeted());
    // The file reaches the model after a delay, so time has to be moved on by that much before the
    // attachment can be checked.
    advance(ChatViewModel::dropApplyDelay);
    ASSERT_TRUE(model()->pendingAttachment().has_value());
    EXPECT_EQ(model()->pendingAttachment()->filename(), "a.pdf");
    EXPECT_FALSE(model()->pendingImage().has_value());
}

TEST(ChatRegistration, TheDetailAreaGetsTheChatWithItsLinkCallback) {
    TempHome home;
    const auto leftOver = ChatViewModel::stagingFolder() / "old" / "letter.pdf";
    writeFile(leftOver, "left from the last run");
    // Registering also clears what an earlier run left in the staging folder, so it must happen
    // before anything of this run is staged there.
    ChatView::registerView();
    EXPECT_FALSE(std::filesystem::exists(leftOver));
    std::vector<QString> asked;
    ViewContext context;
    context.openLink = [&](const QString& url) {
        asked.push_back(url);
        return true;
    };
    // The registry hands over a plain pointer without a parent, and the test takes ownership of
    // it.
    std::unique_ptr<QWidget> made(ViewRegistry::shared().make("chat", context));
    auto* chatView = qobject_cast<ChatView*>(made.get());
    ASSERT_NE(chatView, nullptr);
    EXPECT_EQ(chatView->objectName(), "chat");
    chatView->activateLink("kelvane:kb");
    EXPECT_EQ(asked, std::vector<QString>{"kelvane:kb"});
    // The registry is shared by the whole process; an entry left behind would be seen by the tests
    // that run later.
    ViewRegistry::shared().remove("chat");
}

TEST(ChatBubbleImages, CachedByMessageOnlyWhenTheyDecode) {
    QImage image(4, 3, QImage::Format_RGB32);
    image.fill(Qt::red);
    QByteArray png;
    {
        // The buffer lives in its own block, so it is closed before the bytes are read.
        QBuffer buffer(&png);
        buffer.open(QIODevice::WriteOnly);
        image.save(&buffer, "PNG");
    }
    ChatMessage m;
    m.id = "msg-with-photo";
    m.imageData = Data(png.begin(), png.end());
    const auto first = ChatBubbleImageCache::bubbleImage(m);
    ASSERT_TRUE(first.has_value());
    EXPECT_EQ(first->size(), QSize(4, 3));
    EXPECT_TRUE(ChatBubbleImageCache::cache().contains("msg-with-photo"));
    // The cached image answers even when the data is gone.
    m.imageData.reset();
    EXPECT_TRUE(ChatBubbleImageCache::bubbleImage(m).has_value());

    // Two bytes that no image format can decode. The failure is not cached, so an entry in the
    // cache always stands for a usable image.
    ChatMessage broken;
    broken.id = "msg-broken";
    broken.imageData = Data{'x', 'y'};
    EXPECT_FALSE(ChatBubbleImageCache::bubbleImage(broken).has_value());
    EXPECT_FALSE(ChatBubbleImageCache::cache().contains("msg-broken"));
    EXPECT_EQ(ChatBubbleImageCache::cache().maxCost(), ChatBubbleImageCache::maxBytes);
}

}  // namespace
}  // namespace kelvane::testing
