// The draft editor's history page and its proposals under the offscreen platform on a real
// store: the empty state, the running row, the rows of each kind, "Clear Conversation",
// following the newest turn, and a proposal's change view with Apply, Discard and Undo.
#include "Kelvane/drafts/ui/DocumentDraftView.h"
#include "Kelvane/drafts/ui/DraftHistoryPage.h"
#include "Kelvane/drafts/ui/DraftProposalView.h"
#include "KelvaneCore/services/CoreServices.h"
#include "tests/Kelvane/drafts/editor/EditorFixture.h"

#include <QAction>
#include <QApplication>
#include <QLabel>
#include <QMenu>
#include <QPushButton>
#include <QScrollArea>
#include <QScrollBar>
#include <QToolButton>

#include <future>
#include <thread>

namespace kelvane::testing {
namespace {

using Zug = DocumentDraftViewModel::Zug;
using Erledigt = Zug::Erledigt;

// page keeps a reference to *vm, so vm has to outlive it. Tests open a draft through shown(), or
// make vm first and call showPage() when turns must exist before the page does.
struct HistoryPage : EditorFixture {
    std::unique_ptr<VM> vm;
    std::unique_ptr<DraftHistoryPage> page;

    // The order matters: the page goes before the view model it refers to, and both go before the
    // core services and the store of the base fixture.
    void TearDown() override {
        page.reset();
        vm.reset();
        CoreServices::reset();
        EditorFixture::TearDown();
    }
    DraftHistoryPage& shown(const DocumentDraftTarget& target, int height = 600) {
        vm = opened(target);
        return showPage(height);
    }
    DraftHistoryPage& showPage(int height = 600) {
        page = std::make_unique<DraftHistoryPage>(*vm);
        // The page is the receiver, so the connection ends when either side is destroyed; until
        // then follow runs on each changed signal.
        QObject::connect(vm.get(), &VM::changed, page.get(), &DraftHistoryPage::follow);
        page->resize(360, height);
        page->show();
        QApplication::processEvents();
        return *page;
    }
    template <typename T = QWidget>
    T* find(QWidget& root, const QString& name) {
        // A missing widget is recorded as a failure but does not stop the test, and the caller
        // gets null. Where absence is expected, the tests call findChild directly.
        auto* w = root.findChild<T*>(name);
        EXPECT_NE(w, nullptr) << name.toStdString();
        return w;
    }
    QString text(QWidget& root, const QString& name) {
        auto* label = find<QLabel>(root, name);
        return label ? label->text() : QString();
    }
    static Zug turn(Zug::Art art, const std::string& text, std::vector<std::string> quellen = {}) {
        return Zug{KnowledgeBaseStore::makeUUID(), std::move(art), text, std::move(quellen)};
    }
    // location and length mark the passage in the draft's text, vorher is what is expected there
    // and nachher what replaces it. The nullopt leaves the outcome open, so the row starts with
    // its Apply button.
    static Zug proposal(std::int64_t location, std::int64_t length, std::string vorher, std::string nachher,
                        std::vector<std::string> quellen = {}) {
        return turn(Zug::Vorschlag{location, length, std::move(vorher), std::move(nachher), std::nullopt}, "Do it",
                    std::move(quellen));
    }
    QWidget* row(const Zug& zug) { return find(*page, QStringLiteral("draft-turn-") + QString::fromStdString(zug.id)); }
    void click(QWidget* root, const char* name) {
        auto* button = root ? root->findChild<QPushButton*>(QString::fromLatin1(name)) : nullptr;
        // A fatal assertion leaves just this helper, not the test that called it. root may be
        // null, for a row that was not found.
        ASSERT_NE(button, nullptr) << name;
        button->click();
        QApplication::processEvents();
    }
};

TEST_F(HistoryPage, TheEmptyStateFollowsTemplateAndText) {
    auto& p = shown(newDraft(storeA, "Report"));
    EXPECT_TRUE(find(p, "draft-history-empty")->isVisible());
    EXPECT_TRUE(find(p, "draft-history-empty-symbol")->isVisible());
    EXPECT_FALSE(find(p, "draft-history-template")->isVisible());
    EXPECT_EQ(text(p, "draft-history-hint"),
              "Say what should be written. The model looks it up in this knowledge store.");
    EXPECT_FALSE(find(p, "draft-history-menu")->isVisible());
    EXPECT_FALSE(find(p, "draft-history-running")->isVisible());

    // The old page must go before shown() replaces the view model it refers to.
    page.reset();
    auto& mit = shown(newDraft(storeA, "Offer", savedTemplate(makeTemplate(storeA, "Roof offer"))));
    EXPECT_TRUE(find(mit, "draft-history-template")->isVisible());
    EXPECT_EQ(text(mit, "draft-history-template"), "Template: Roof offer");
    // No events are processed between the change and the checks: the page has to update within the
    // call. Text in the draft hides the template line and swaps the hint.
    vm->setText("Dear Sir");
    EXPECT_FALSE(find(mit, "draft-history-template")->isVisible());
    EXPECT_EQ(text(mit, "draft-history-hint"),
              "Select a passage and say what should be different – or leave "
              "everything unselected for the whole document.");
}

TEST_F(HistoryPage, WhileTheModelWorksOnlyTheRunningRowShows) {
    auto& p = shown(newDraft(storeA, "Report"));
    vm->setLaeuft(true);
    EXPECT_FALSE(find(p, "draft-history-empty")->isVisible());
    EXPECT_TRUE(find(p, "draft-history-running")->isVisible());
    EXPECT_EQ(text(p, "draft-history-running-text"), "Searching the document store …");
    vm->setLaeuft(false);
    EXPECT_TRUE(find(p, "draft-history-empty")->isVisible());
    EXPECT_FALSE(find(p, "draft-history-running")->isVisible());
}

TEST_F(HistoryPage, QuestionsRightAndPlainAnswersSelectableWithTheirSources) {
    auto& p = shown(newDraft(storeA, "Report"));
    const Zug frage = turn(Zug::Frage{}, "When is it **due**?");
    const Zug antwort = turn(Zug::Antwort{}, "On Friday.", {"Lease.pdf", "Letter.docx"});
    const Zug without = turn(Zug::Antwort{}, "No idea.");
    vm->ergaenze(frage);
    vm->ergaenze(antwort);
    vm->ergaenze(without);
    QApplication::processEvents();
    EXPECT_FALSE(find(p, "draft-history-empty")->isVisible());
    EXPECT_TRUE(find(p, "draft-history-menu")->isVisible());

    auto* questionRow = row(frage);
    ASSERT_NE(questionRow, nullptr);
    auto* frageText = find<QLabel>(*questionRow, "draft-turn-text");
    EXPECT_EQ(frageText->text(), "When is it **due**?");
    EXPECT_EQ(frageText->textFormat(), Qt::PlainText);
    EXPECT_EQ(frageText->textInteractionFlags(), Qt::NoTextInteraction);
    auto* bubble = find(*questionRow, "draft-question");
    // The bubble ends at the right edge of the row and leaves room on its left, while the answer
    // below starts at 0.
    EXPECT_EQ(bubble->geometry().right(), questionRow->rect().right());
    EXPECT_GT(bubble->geometry().left(), 0);

    auto* antwortZeile = row(antwort);
    ASSERT_NE(antwortZeile, nullptr);
    auto* antwortText = find<QLabel>(*antwortZeile, "draft-turn-text");
    EXPECT_TRUE(antwortText->textInteractionFlags() & Qt::TextSelectableByMouse);
    EXPECT_EQ(find(*antwortZeile, "draft-answer")->geometry().left(), 0);
    EXPECT_EQ(text(*antwortZeile, "draft-sources-text"), "Lease.pdf · Letter.docx");
    // Without sources the widget is not created at all, hence findChild, since find would record a
    // failure.
    EXPECT_EQ(row(without)->findChild<QWidget*>("draft-sources"), nullptr);
}

TEST_F(HistoryPage, ClearConversationEmptiesTheListAndHidesTheMenu) {
    const auto target = newDraft(storeA, "Report");
    auto& p = shown(target);
    vm->ergaenze(turn(Zug::Frage{}, "Question"));
    vm->ergaenze(turn(Zug::Antwort{}, "Answer"));
    settle();
    auto* menu = find<QToolButton>(p, "draft-history-menu");
    ASSERT_NE(menu->menu(), nullptr);
    auto* clear = menu->menu()->findChild<QAction*>("draft-history-clear");
    ASSERT_NE(clear, nullptr);
    EXPECT_EQ(clear->text(), "Clear Conversation");
    clear->trigger();
    QApplication::processEvents();
    EXPECT_FALSE(menu->isVisible());
    EXPECT_TRUE(find(p, "draft-history-empty")->isVisible());
    EXPECT_TRUE(p.findChildren<QLabel*>("draft-turn-text").isEmpty());
    settle();
    EXPECT_TRUE(store.listDraftTurns(target.draftId).empty());
}

TEST_F(HistoryPage, TheListFollowsNewTurnsButNotTheFirstShowing) {
    const auto target = newDraft(storeA, "Report");
    vm = opened(target);
    // These answers exist before the page does, so they belong to its first showing, which starts
    // at the top.
    for (int i = 0; i < 12; ++i) vm->ergaenze(turn(Zug::Antwort{}, "Answer number " + std::to_string(i)));
    settle();
    // A low page, so that twelve answers overflow. The assertion on maximum() makes sure of it, as
    // a bar without range would satisfy value() == maximum() at 0.
    auto& p = showPage(200);
    auto* bar = p.liste()->verticalScrollBar();
    ASSERT_GT(bar->maximum(), 0);
    EXPECT_EQ(bar->value(), 0);

    vm->ergaenze(turn(Zug::Frage{}, "One more"));
    // The second pass handles work that the first one leaves queued, before the bar is read.
    QApplication::processEvents();
    QApplication::processEvents();
    EXPECT_GT(bar->value(), 0);
    EXPECT_EQ(bar->value(), bar->maximum());

    // Where the user scrolls to, the list stays while nothing new comes, even as rows grow.
    bar->triggerAction(QAbstractSlider::SliderToMinimum);
    vm->setEingabe("More?");
    p.resize(300, 200);
    QApplication::processEvents();
    EXPECT_EQ(bar->value(), 0);
}

TEST_F(HistoryPage, AStreamedPieceBringsTheBottomBackIntoView) {
    // The gate between the two threads: the engine delivers one piece and then blocks until
    // set_value(). The future is shared because the lambda that captures it has to be copyable,
    // and a plain future is not.
    std::promise<void> proceed;
    auto freigabe = proceed.get_future().share();
    adjust = [freigabe](VM::Services& s) {
        s.answerEngine = [freigabe](const RAGEngine::AnswerRequest& r, const RAGEngine::Environment&) {
            r.onToken("A first piece");
            freigabe.wait();
            // The final text ends with a full stop and the piece does not, so the loop below can
            // match just the streamed state.
            RAGEngine::Answer a;
            a.text = "A first piece.";
            return a;
        };
    };
    vm = opened(newDraft(storeA, "Report"));
    for (int i = 0; i < 12; ++i) vm->ergaenze(turn(Zug::Antwort{}, "Answer number " + std::to_string(i)));
    settle();
    auto& p = showPage(200);
    auto* bar = p.liste()->verticalScrollBar();
    vm->setEingabe("What is due?");
    vm->senden(true);
    QApplication::processEvents();
    // Sending may already have moved the list. From the top again, a later position at the bottom
    // is the work of the streamed piece.
    bar->triggerAction(QAbstractSlider::SliderToMinimum);
    ASSERT_EQ(bar->value(), 0);

    // The request runs on a thread of its own and waits after its first piece.
    std::thread lauf([this] { reads.runOne(); });
    while (vm->stroemt() != std::optional<std::string>("A first piece")) {
        // What the request reports from its thread reaches the view model through MainExecutor,
        // which this thread has to drain; waiting without draining would not see the piece.
        MainExecutor::shared().drain();
        std::this_thread::yield();
    }
    QApplication::processEvents();
    EXPECT_GT(bar->value(), 0);
    EXPECT_EQ(bar->value(), bar->maximum());
    EXPECT_EQ(text(p, "draft-history-running-text"), "Writing …");
    // The gate opens before join(): the other way round, the engine would wait for this thread and
    // this thread for the engine.
    proceed.set_value();
    lauf.join();
    settleAll();
    EXPECT_FALSE(vm->laeuft());
}

TEST_F(HistoryPage, AnOpenProposalWithItsWarningAppliesAndUndoes) {
    shown(newDraft(storeA, "Report"));
    const std::string vorher(100, 'a');
    // 200 + 1 + 200 = 401 characters against 100, which brings up the warning. The line feed makes
    // two added lines against one removed line.
    const std::string nachher = std::string(200, 'b') + "\n" + std::string(200, 'c');
    vm->setText("Start " + vorher + " end");
    // "Start " has six characters, so the passage begins at 6.
    const Zug zug = proposal(6, 100, vorher, nachher, {"Lease.pdf"});
    vm->ergaenze(zug);
    QApplication::processEvents();
    auto* r = row(zug);
    ASSERT_NE(r, nullptr);
    EXPECT_EQ(text(*r, "draft-proposal-title-text"), "Proposal");
    EXPECT_EQ(text(*r, "draft-proposal-warning-text"),
              "This replaces 100 characters with 401 – that looks like more than the marked passage. Check it "
              "before applying.");
    EXPECT_EQ(text(*r, "draft-sources-text"), "Lease.pdf");
    EXPECT_EQ(r->findChildren<QFrame*>("draft-change-removed").size(), 1);
    EXPECT_EQ(r->findChildren<QFrame*>("draft-change-added").size(), 2);
    auto* removed = r->findChild<QFrame*>("draft-change-removed");
    EXPECT_EQ(text(*removed, "draft-change-marker"), QString(QChar(0x2212)));
    EXPECT_TRUE(find<QLabel>(*removed, "draft-change-text")->font().strikeOut());
    EXPECT_EQ(text(*r->findChild<QFrame*>("draft-change-added"), "draft-change-marker"), "+");
    EXPECT_NE(r->findChild<QPushButton*>("draft-discard"), nullptr);

    click(r, "draft-apply");
    EXPECT_EQ(vm->text(), "Start " + nachher + " end");
    // The row is looked up again after each click, since the page may have built it anew; the old
    // pointer is not used any more.
    r = row(zug);
    ASSERT_NE(r, nullptr);
    EXPECT_NE(r->findChild<QWidget*>("draft-proposal-applied"), nullptr);
    EXPECT_EQ(r->findChild<QPushButton*>("draft-apply"), nullptr);
    click(r, "draft-undo");
    EXPECT_EQ(vm->text(), "Start " + vorher + " end");
    r = row(zug);
    ASSERT_NE(r, nullptr);
    EXPECT_NE(r->findChild<QPushButton*>("draft-apply"), nullptr);
}

TEST_F(HistoryPage, ProposalsThatMovedOrWereDiscardedOfferNothing) {
    auto& p = shown(newDraft(storeA, "Report"));
    vm->setText("Nothing of it here.");
    // The draft does not contain "The cat", so applying this one finds no passage and leaves the
    // text alone. "Nothing" stands at 0 with seven characters and could be applied, but is
    // discarded.
    const Zug drop = proposal(0, 8, "The cat", "A cat");
    const Zug verworfen = proposal(0, 7, "Nothing", "Not one bit");
    vm->ergaenze(drop);
    vm->ergaenze(verworfen);
    QApplication::processEvents();
    click(row(drop), "draft-apply");
    click(row(verworfen), "draft-discard");
    EXPECT_EQ(vm->text(), "Nothing of it here.");
    EXPECT_EQ(text(*row(drop), "draft-proposal-moved-text"),
              "The passage has changed in the meantime – nothing was replaced.");
    EXPECT_EQ(text(*row(verworfen), "draft-proposal-discarded-text"), "Discarded");
    EXPECT_TRUE(p.findChildren<QPushButton*>("draft-apply").isEmpty());
    EXPECT_TRUE(p.findChildren<QPushButton*>("draft-undo").isEmpty());
    // A proposal of normal growth warns of nothing.
    EXPECT_TRUE(p.findChildren<QWidget*>("draft-proposal-warning").isEmpty());
}

// A proposal with a long run without spaces (an address, a number) wraps inside the column:
// its buttons stay within the page at its width.
TEST_F(HistoryPage, ALongUnbrokenProposalKeepsItsButtonsInView) {
    auto& p = shown(newDraft(storeA, "Report"));
    vm->setText("Start here.");
    // Word wrap in a Qt label breaks at word boundaries, so 280 characters without a space could
    // make the label, and with it the page, as wide as the run.
    const Zug zug = proposal(0, 0, "", "Account " + std::string(280, 'x') + " ends.");
    vm->ergaenze(zug);
    QApplication::processEvents();
    auto* r = row(zug);
    ASSERT_NE(r, nullptr);
    EXPECT_LE(p.minimumSizeHint().width(), 360) << "the run widens the page";
    EXPECT_LE(r->minimumSizeHint().width(), 360) << "the run widens the proposal";
    for (const char* name : {"draft-apply", "draft-discard"}) {
        SCOPED_TRACE(name);
        auto* button = r->findChild<QPushButton*>(QString::fromLatin1(name));
        ASSERT_NE(button, nullptr);
        // A widget's geometry is relative to its parent, so the button's corner is mapped to the
        // page before comparing.
        const QRect shown(button->mapTo(&p, QPoint(0, 0)), button->size());
        EXPECT_LE(shown.right(), p.width()) << "cut off at the page's edge";
        // A squeezed button could lie within the page and still cut its label, so its width is
        // checked as well.
        EXPECT_GE(button->width(), button->sizeHint().width()) << "its label is cut";
    }
}

TEST_F(HistoryPage, ANewTextShowsAddedLinesAndALongChangeItsRest) {
    auto& p = shown(newDraft(storeA, "Report"));
    // A new text is written for a draft that holds only white space.
    vm->setText(" \n");
    // With nothing to replace, the proposal has the title "New text" and its three lines count as
    // added, with no removed or unchanged ones, despite the white space in the draft.
    const Zug neu = proposal(0, 0, "", "# Offer\nDear Sir,\nthe roof.");
    std::string vorher, nachher;
    for (int i = 0; i < 45; ++i) {
        vorher += (i ? "\n" : "") + std::string("old ") + std::to_string(i);
        nachher += (i ? "\n" : "") + std::string("new ") + std::to_string(i);
    }
    const Zug lang = proposal(0, 0, vorher, nachher);
    vm->ergaenze(neu);
    vm->ergaenze(lang);
    QApplication::processEvents();
    auto* r = row(neu);
    ASSERT_NE(r, nullptr);
    EXPECT_EQ(text(*r, "draft-proposal-title-text"), "New text");
    EXPECT_EQ(r->findChildren<QFrame*>("draft-change-added").size(), 3);
    EXPECT_TRUE(r->findChildren<QFrame*>("draft-change-removed").isEmpty());
    EXPECT_TRUE(r->findChildren<QFrame*>("draft-change-same").isEmpty());
    EXPECT_EQ(r->findChild<QLabel*>("draft-change-more"), nullptr);

    auto* l = row(lang);
    ASSERT_NE(l, nullptr);
    // No line is common to both texts: 45 removed and 45 added make 90. The limit of 40 applies to
    // both kinds together, which leaves 90 - 40 = 50 for the closing line.
    EXPECT_EQ(
        l->findChildren<QFrame*>("draft-change-removed").size() + l->findChildren<QFrame*>("draft-change-added").size(),
        40);
    EXPECT_EQ(text(*l, "draft-change-more"), "… and 50 more lines");

    click(r, "draft-apply");
    // The white space is replaced, not kept before or after the new text.
    EXPECT_EQ(vm->text(), "# Offer\nDear Sir,\nthe roof.");
    EXPECT_EQ(p.findChildren<QWidget*>("draft-proposal-applied").size(), 1);
}

}  // namespace
}  // namespace kelvane::testing
