// The Markdown text view and the preview under the offscreen platform: what an edit and a
// selection report, the context menu's quick commands, the update rule of the bound text, the
// styling rules and that undo never steps through styling.
#include "Kelvane/drafts/ui/DraftDocument.h"
#include "Kelvane/drafts/ui/DraftPreviewView.h"
#include "Kelvane/drafts/ui/DraftTextView.h"
#include "Kelvane/ui/MonospaceFont.h"
#include "Kelvane/ui/Style.h"

#include <QAbstractTextDocumentLayout>
#include <QMenu>
#include <QScrollBar>
#include <QSignalSpy>
#include <QTest>
#include <QTextBlock>
#include <QTextLayout>

#include <gtest/gtest.h>

#include <memory>
#include <optional>
#include <vector>

namespace kelvane::testing {
namespace {

using Befehl = DocumentDraftViewModel::Schnellbefehl;

// One call of onSelect. location and length count UTF-16 units; rahmen is a null rectangle when
// there is just a caret.
struct Selection {
    QString text;
    int location = 0;
    int length = 0;
    QRectF rahmen;
};

// Records what the view reports. The callbacks capture this and write to the fields above view;
// view is declared last, so it is destroyed first and cannot reach a list that is already gone.
struct TextView : ::testing::Test {
    std::vector<QString> written;
    std::vector<Selection> selections;
    int edits = 0;
    std::vector<Befehl> quick;
    std::unique_ptr<DraftTextView> view;

    void SetUp() override {
        DraftTextView::Callbacks c;
        c.write = [this](const QString& text) { written.push_back(text); };
        c.onSelect = [this](const QString& text, int location, int length, const QRectF& rahmen) {
            selections.push_back({text, location, length, rahmen});
        };
        c.onEdit = [this] { ++edits; };
        c.onQuick = [this](Befehl b) { quick.push_back(b); };
        view = std::make_unique<DraftTextView>(std::move(c));
        view->resize(600, 300);
        view->show();
    }
    void select(int from, int to) {
        // The cursor is complete before the view gets it, so anchor and caret change in one step
        // and a selection makes one report. Equal positions give a bare caret.
        QTextCursor c(view->document());
        c.setPosition(from);
        c.setPosition(to, QTextCursor::KeepAnchor);
        view->setTextCursor(c);
    }
    //! The shown character format at a position: the highlighter's, over the block's own.
    QTextCharFormat at(int position) {
        // The ranges of a block layout count from the start of the block, so the position is made
        // relative first: in "a\nbc", position 3 is offset 1 of the second block.
        const QTextBlock block = view->document()->findBlock(position);
        const int offset = position - block.position();
        for (const auto& range : block.layout()->formats())
            if (range.start <= offset && offset < range.start + range.length) return range.format;
        return block.charFormat();
    }
};

TEST_F(TextView, TypingWritesTheWholeTextRestylesOnceAndReportsTheCaret) {
    view->setze(QStringLiteral("Hello"));
    QTextCursor end(view->document());
    end.movePosition(QTextCursor::End);
    view->setTextCursor(end);
    // setze and the caret move may have reported already; clearing here and creating the spy
    // afterwards leaves just what the one key does.
    written.clear();
    selections.clear();
    QSignalSpy restyled(view.get(), &DraftTextView::restyled);

    QTest::keyClicks(view.get(), QStringLiteral("!"));
    ASSERT_EQ(written.size(), 1u);
    EXPECT_EQ(written.front(), QStringLiteral("Hello!"));
    EXPECT_EQ(restyled.count(), 1);
    EXPECT_EQ(edits, 1);
    ASSERT_FALSE(selections.empty());
    EXPECT_EQ(selections.back().text, QString());
    EXPECT_EQ(selections.back().location, 6);
    EXPECT_EQ(selections.back().length, 0);
    EXPECT_TRUE(selections.back().rahmen.isNull());
}

TEST_F(TextView, ASelectionReportsItsTextUtf16RangeAndABoxThatMovesWithScrolling) {
    // Two UTF-16 units for the face, a line feed per block break.
    view->setze(QStringLiteral("😀 word\nnext"));
    selections.clear();
    // The face fills units 0 and 1 and the space unit 2, so "word" runs from 3 up to, not
    // including, 7.
    select(3, 7);
    ASSERT_EQ(selections.size(), 1u);
    EXPECT_EQ(selections[0].text, QStringLiteral("word"));
    EXPECT_EQ(selections[0].location, 3);
    EXPECT_EQ(selections[0].length, 4);
    EXPECT_GT(selections[0].rahmen.width(), 0);
    EXPECT_GE(selections[0].rahmen.top(), DraftTextView::verticalInset);
    EXPECT_GE(selections[0].rahmen.left(), DraftTextView::horizontalInset);
    // Units 5 and 6 are "rd", 7 is the break, 8 and 9 are "ne". Qt marks a block break inside
    // selected text with U+2029, so the view has to turn it into a line feed.
    select(5, 10);
    EXPECT_EQ(selections.back().text, QStringLiteral("rd\nne"));

    QString lang;
    for (int i = 0; i < 200; ++i) lang += QStringLiteral("Line %1\n").arg(i);
    view->setze(lang);
    view->verticalScrollBar()->setValue(0);
    const int wo = int(lang.indexOf(QStringLiteral("Line 5\n")));
    select(wo, wo + 4);
    const qreal vorher = selections.back().rahmen.top();
    ASSERT_EQ(view->verticalScrollBar()->value(), 0);
    // Scrolled down, the passage still in sight.
    view->verticalScrollBar()->setValue(40);
    // The same range is already selected, so it is collapsed first; the second call is then a real
    // change and reports the box at the new scroll position.
    select(wo, wo);
    select(wo, wo + 4);
    // Setting a cursor can scroll the view by itself, which would upset the shift of 40 pixels
    // expected below.
    ASSERT_EQ(view->verticalScrollBar()->value(), 40);
    EXPECT_NEAR(selections.back().rahmen.top(), vorher - 40, 0.5);
}

TEST_F(TextView, TheContextMenuLeadsWithTheQuickCommands) {
    view->setze(QStringLiteral("Some text here"));
    for (const bool selected : {false, true}) {
        SCOPED_TRACE(selected ? "with a selection" : "without one");
        select(0, selected ? 4 : 0);
        std::unique_ptr<QMenu> menu(view->contextMenu(QPoint(5, 5)));
        const auto actions = menu->actions();
        ASSERT_GT(actions.size(), 5);
        for (int i = 0; i < 4; ++i) {
            const Befehl b = DocumentDraftViewModel::schnellbefehle()[std::size_t(i)];
            EXPECT_EQ(actions[i]->text(), DocumentDraftViewModel::titel(b));
            EXPECT_EQ(actions[i]->data().toString().toStdString(), DocumentDraftViewModel::rawValue(b));
            EXPECT_EQ(actions[i]->isEnabled(), selected);
        }
        EXPECT_TRUE(actions[4]->isSeparator());
        EXPECT_FALSE(actions[5]->isSeparator()) << "the standard items follow";
        if (selected) {
            actions[1]->trigger();
            ASSERT_EQ(quick.size(), 1u);
            EXPECT_EQ(quick[0], Befehl::grammatik);
        }
    }
}

TEST_F(TextView, TheBoundTextReplacesTheShownOneOnlyWhenItDiffers) {
    view->setze(QStringLiteral("Hello w\u00E9rld"));
    select(6, 11);
    QSignalSpy restyled(view.get(), &DraftTextView::restyled);
    selections.clear();
    // The same text, decomposed: canonically equal.
    view->setze(QStringLiteral("Hello we\u0301rld"));
    // The composed form has 11 units and the decomposed one 12, so a comparison unit by unit would
    // replace the text. It has to count as unchanged: no restyling, no report, and the selection
    // stays.
    EXPECT_EQ(restyled.count(), 0);
    EXPECT_TRUE(selections.empty());
    EXPECT_EQ(view->textCursor().selectionStart(), 6);
    EXPECT_EQ(view->textCursor().selectionEnd(), 11);

    // caret is the old position cut to the length of the new text. From 6 it stays at 6 in 23
    // units and drops to 2 in "Hi"; from 2 it drops to 0 in the empty text.
    const struct {
        const char* text;
        int caret;
    } cases[] = {{"Hello world, longer now", 6}, {"Hi", 2}, {"", 0}};
    for (const auto& c : cases) {
        const int shown = int(view->toPlainText().size());
        select(std::min(6, shown), std::min(6, shown));
        view->setze(QString::fromUtf8(c.text));
        EXPECT_EQ(view->toPlainText(), QString::fromUtf8(c.text));
        EXPECT_EQ(view->textCursor().position(), c.caret) << c.text;
        EXPECT_FALSE(view->textCursor().hasSelection());
    }
    EXPECT_EQ(restyled.count(), 3);
    EXPECT_EQ(edits, 0) << "a replacement is no edit";
}

TEST_F(TextView, CharacterStylesFollowTheMarkdown) {
    const QColor tertiary = Style::color(SemanticColor::tertiaryLabel);
    const QColor body = Style::color(SemanticColor::label);
    const QString mono = monospaceFont().family();
    // position picks the character to check, counted from 0. The three heading levels have 21, 17
    // and 15 pixels, against 13 for body text and 12 for code. A heading needs one to three hashes
    // and a space, so "#Title" and "#### x" stay body text. In "## A **x** b" bold changes the
    // weight but keeps the 17 pixels; in "**a `c` b**" code overrides bold.
    const struct {
        const char* text;
        int position;
        int size;
        QFont::Weight weight;
        bool italic;
        bool greyed;
        bool monospaced;
    } cases[] = {
        {"# Title", 2, 21, QFont::DemiBold, false, false, false},
        {"# Title", 0, 21, QFont::DemiBold, false, true, false},
        {"## Part", 3, 17, QFont::DemiBold, false, false, false},
        {"### Sub", 4, 15, QFont::DemiBold, false, false, false},
        {"#Title", 1, 13, QFont::Normal, false, false, false},
        {"#### x", 5, 13, QFont::Normal, false, false, false},
        {"#### x", 0, 13, QFont::Normal, false, false, false},
        {"## A **x** b", 7, 17, QFont::Bold, false, false, false},
        {"## A **x** b", 5, 17, QFont::Bold, false, false, false},
        {"a *b* c", 3, 13, QFont::Normal, true, false, false},
        {"a*b*c", 2, 13, QFont::Normal, false, false, false},
        {"**w**", 2, 13, QFont::Bold, false, false, false},
        {"**a `c` b**", 5, 12, QFont::Normal, false, false, true},
        {"text `code` text", 7, 12, QFont::Normal, false, false, true},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(std::string(c.text) + " @" + std::to_string(c.position));
        view->setze(QString::fromUtf8(c.text));
        // Read right after setze without running the event loop, so the styling has to be complete
        // when setze returns.
        const QTextCharFormat f = at(c.position);
        const QFont font = f.font();
        EXPECT_EQ(font.pixelSize(), c.size);
        EXPECT_EQ(font.weight(), c.weight);
        EXPECT_EQ(font.italic(), c.italic);
        EXPECT_EQ(f.foreground().color(), c.greyed ? tertiary : body);
        EXPECT_EQ(font.family() == mono, c.monospaced);
    }
}

TEST_F(TextView, ListLinesGetTheListIndents) {
    // A list line is a marker, white space and at least one more character, with leading spaces
    // allowed: "- " and "1.x" fail this and keep the paragraph format.
    const struct {
        const char* text;
        bool list;
    } cases[] = {
        {"- x", true},   {"* x", true}, {"+ x", true}, {"1. x", true}, {"12. x", true},
        {"  - x", true}, {"-x", false}, {"- ", false}, {"1.x", false}, {"plain", false},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.text);
        view->setze(QStringLiteral("Intro\n") + QString::fromUtf8(c.text));
        const QTextBlockFormat intro = view->document()->findBlockByNumber(0).blockFormat();
        const QTextBlockFormat line = view->document()->findBlockByNumber(1).blockFormat();
        EXPECT_EQ(intro.leftMargin(), 0);
        EXPECT_EQ(intro.bottomMargin(), 6);
        // The negative indent pulls the first line back to 20 - 12 = 8, where the marker stands,
        // while wrapped lines start at 20.
        EXPECT_EQ(line.leftMargin(), c.list ? 20 : 0);
        EXPECT_EQ(line.textIndent(), c.list ? -12 : 0);
        EXPECT_EQ(line.bottomMargin(), c.list ? 3 : 6);
        EXPECT_EQ(line.lineHeightType(), QTextBlockFormat::LineDistanceHeight);
        EXPECT_EQ(line.lineHeight(), 2);
    }
}

TEST_F(TextView, UndoTakesBackTypingNeverJustStyling) {
    // The texts cover plain typing, a heading, a list line with its block format and inline
    // styles. Block formats set through a cursor go onto the document's undo stack, so they could
    // turn up as steps of their own.
    const struct { const char* typed; } cases[] = {{"Hello world"}, {"# Title"}, {"- item"}, {"a **b** `c`"}};
    for (const auto& c : cases) {
        SCOPED_TRACE(c.typed);
        view->setze(QString());
        QTest::keyClicks(view.get(), QString::fromUtf8(c.typed));
        EXPECT_EQ(view->toPlainText(), QString::fromUtf8(c.typed));
        ASSERT_FALSE(written.empty());
        EXPECT_EQ(written.back(), QString::fromUtf8(c.typed));
        int steps = 0;
        // The limit of 20 ends the loop even if undoing keeps making new steps, for example by
        // restyling.
        while (view->document()->isUndoAvailable() && steps < 20) {
            const QString before = view->toPlainText();
            view->undo();
            ++steps;
            EXPECT_NE(view->toPlainText(), before) << "an undo step that only restyled";
        }
        EXPECT_EQ(view->toPlainText(), QString());
        if (std::string(c.typed) == "Hello world") {
            EXPECT_EQ(steps, 1);
        }
    }
}

TEST_F(TextView, TheTextKeepsEverySpaceAndBreaksLinesWithLineFeeds) {
    // QTextDocument::toPlainText gives a plain space for U+00A0, so a text taken from there would
    // lose the no-break space.
    view->setze(QStringLiteral("a\u00A0b"));
    QTextCursor end(view->document());
    end.movePosition(QTextCursor::End);
    view->setTextCursor(end);
    QTest::keyClicks(view.get(), QStringLiteral("c"));
    ASSERT_FALSE(written.empty());
    EXPECT_EQ(written.back(), QStringLiteral("a\u00A0bc"));
    // A soft line break is a line feed in the text, as a plain one is.
    QTest::keyClick(view.get(), Qt::Key_Return, Qt::ShiftModifier);
    // Shift+Return puts U+2028 inside the block while Return starts a new block; both come out as
    // a line feed, which makes the two in a row below.
    QTest::keyClick(view.get(), Qt::Key_Return);
    QTest::keyClicks(view.get(), QStringLiteral("d"));
    EXPECT_EQ(written.back(), QStringLiteral("a\u00A0bc\n\nd"));
}

TEST(DraftPreview, ReplacesItsContentOnlyWhenTheFormattedTextDiffers) {
    DraftDocument::install();
    DraftPreviewView preview;
    preview.resize(500, 300);
    preview.show();
    EXPECT_TRUE(preview.isReadOnly());
    EXPECT_TRUE(preview.textInteractionFlags() & Qt::TextSelectableByMouse);
    KBDraftSection s;
    s.heading = "Heating";
    s.text = "It failed twice.";
    const auto one = DraftExport::attributed("Letter", {s});
    preview.showText(one);
    // The address stands for the document's identity: the same pointer after showText means that
    // nothing was replaced. After the last showText it is compared, not read through.
    QTextDocument* shown = preview.document();
    EXPECT_TRUE(preview.toPlainText().contains(QStringLiteral("Heating")));
    EXPECT_EQ(shown->documentMargin(), DraftPreviewView::inset);
    // A newly built value with the same content: the view has to compare content, not the object,
    // to keep its document.
    preview.showText(DraftExport::attributed("Letter", {s}));
    EXPECT_EQ(preview.document(), shown);
    s.text = "It failed three times.";
    preview.showText(DraftExport::attributed("Letter", {s}));
    EXPECT_NE(preview.document(), shown);
    EXPECT_TRUE(preview.toPlainText().contains(QStringLiteral("three times")));
}

}  // namespace
}  // namespace kelvane::testing
