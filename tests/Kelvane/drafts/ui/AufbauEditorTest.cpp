// The structure editor on a real QPlainTextEdit: which characters the highlighter marks, how
// a text from outside moves the caret, and that typing, pasting and undo reach the owner as
// plain text.
#include "Kelvane/drafts/ui/AufbauEditor.h"

#include <QApplication>
#include <QClipboard>
#include <QMimeData>
#include <QSignalSpy>
#include <QTest>
#include <QTextBlock>
#include <QTextLayout>

#include <gtest/gtest.h>

#include <utility>
#include <vector>

namespace kelvane {
namespace {

using Ranges = std::vector<std::pair<int, int>>;

// Document ranges (start, length) drawn semibold, as the highlighter left them.
Ranges semiboldRanges(AufbauEditor& editor) {
    // Pending events run first, so that highlighting still queued has reached the block layouts
    // before they are read.
    QApplication::processEvents();
    Ranges ranges;
    for (QTextBlock block = editor.document()->begin(); block.isValid(); block = block.next()) {
        // A format range counts from the start of its own block, so the block's position is added
        // to get a document position. In the case "second line" the first line and its line feed
        // take 11 characters and "Between " takes 8, which gives 19.
        for (const QTextLayout::FormatRange& range : block.layout()->formats()) {
            if (range.format.fontWeight() == QFont::DemiBold) {
                ranges.emplace_back(block.position() + range.start, range.length);
            }
        }
    }
    return ranges;
}

TEST(AufbauEditor, HighlightsEveryPlaceholderMatch) {
    // 80 characters between the braces is the most that still matches, giving a range of 84 with
    // the four braces. With 81 nothing is marked.
    const QString inner80(80, QLatin1Char('x'));
    const QString inner81(81, QLatin1Char('x'));
    struct Case {
        const char* what;
        QString text;
        Ranges expected;
    };
    // The inside of a match may hold opening braces but neither a closing brace nor a line feed.
    // Of "{{{x}}}" the first six characters are marked and the last brace is left over. An
    // unclosed pair runs on to the next closing pair, 2 + 12 + 2 = 16 characters, unless more than
    // 80 would lie between: then only the later "{{N}}" matches, at 2 + 80 = 82. The emoji takes
    // two UTF-16 units, so the placeholder after it and the space starts at 3.
    const std::vector<Case> cases{
        {"empty", QString(), {}},
        {"amid words", QStringLiteral("Dear {{Customer}}, thanks"), {{5, 12}}},
        {"two on a line", QStringLiteral("{{A}} and {{Bee}}"), {{0, 5}, {10, 7}}},
        {"empty placeholder", QStringLiteral("x {{}} y"), {{2, 4}}},
        {"80 inside", QStringLiteral("{{") + inner80 + QStringLiteral("}}"), {{0, 84}}},
        {"81 inside", QStringLiteral("{{") + inner81 + QStringLiteral("}}"), {}},
        {"single closing brace inside", QStringLiteral("{{a}b}}"), {}},
        {"three braces", QStringLiteral("{{{x}}}"), {{0, 6}}},
        {"broken by a line feed", QStringLiteral("{{Cus\ntomer}}"), {}},
        {"unclosed pair joins", QStringLiteral("{{ open {{Name}} end"), {{0, 16}}},
        {"unclosed pair too far", QStringLiteral("{{") + inner80 + QStringLiteral("{{N}}"), {{82, 5}}},
        {"second line", QStringLiteral("## Parties\nBetween {{Client}}"), {{19, 10}}},
        {"UTF-16 positions", QStringLiteral("\U0001F600 {{B}}"), {{3, 5}}},
    };
    for (const Case& c : cases) {
        AufbauEditor editor;
        editor.setText(c.text);
        EXPECT_EQ(semiboldRanges(editor), c.expected) << c.what;
    }
}

TEST(AufbauEditor, PlaceholderStyleAndBaseStyle) {
    AufbauEditor editor;
    editor.setText(QStringLiteral("Hi {{X}}"));
    QApplication::processEvents();
    // The text falls into two ranges, "Hi " in the base style and "{{X}}" in the placeholder
    // style, so plain text carries an explicit format too. The size check must stop the test,
    // since both ranges are indexed below.
    const auto formats = editor.document()->begin().layout()->formats();
    ASSERT_EQ(formats.size(), 2);
    EXPECT_EQ(formats[0].start, 0);
    EXPECT_EQ(formats[0].format.fontWeight(), QFont::Normal);
    EXPECT_EQ(formats[0].format.font().pixelSize(), 12);
    EXPECT_EQ(formats[1].format.font().pixelSize(), 12);
    EXPECT_EQ(formats[1].format.font().family(), AufbauEditor::schrift().family());
    EXPECT_NE(formats[0].format.foreground().color(), formats[1].format.foreground().color());
}

TEST(AufbauEditor, OutsideTextMovesTheCaretOnlyWhenItDiffers) {
    // Sixty characters, so a caret at 50 is valid before the change and lies past the end of the
    // 20 that replace them.
    const QString fifty(60, QLatin1Char('a'));
    struct Case {
        const char* what;
        QString before;
        int selStart, selEnd;
        QString after;
        int caret;
        bool kept;
    };
    // After a real change the caret stands at the old selection start, cut to the new length: 50
    // becomes 20, while 5 stays 5. Texts that differ only in how an accent is composed count as
    // equal.
    const std::vector<Case> cases{
        {"caret past the new end", fifty, 50, 50, QString(20, QLatin1Char('b')), 20, false},
        {"selection collapses to its start", fifty, 5, 10, QString(70, QLatin1Char('c')), 5, false},
        {"equal text keeps the selection", fifty, 5, 10, fifty, 5, true},
        {"canonically equal keeps it", QStringLiteral("Caf\u00e9 menu"), 2, 4, QStringLiteral("Cafe\u0301 menu"), 2,
         true},
    };
    for (const Case& c : cases) {
        AufbauEditor editor;
        editor.setText(c.before);
        // The spy starts after the first setText, so it would catch a signal from the second one.
        // Text from outside must not come back to the owner as an edit.
        QSignalSpy edits(&editor, &AufbauEditor::textEdited);
        QTextCursor cursor(editor.document());
        // The first position sets anchor and caret together, the second moves the caret alone.
        // With 50 and 50 nothing is selected.
        cursor.setPosition(c.selStart);
        cursor.setPosition(c.selEnd, QTextCursor::KeepAnchor);
        editor.setTextCursor(cursor);
        editor.setText(c.after);
        EXPECT_EQ(editor.textCursor().selectionStart(), c.caret) << c.what;
        EXPECT_EQ(editor.textCursor().hasSelection(), c.kept) << c.what;
        // In the kept cases the editor holds on to its old spelling. QString compares code units,
        // so taking over the decomposed accent would fail here.
        EXPECT_EQ(editor.text(), c.kept ? c.before : c.after) << c.what;
        EXPECT_EQ(edits.count(), 0) << c.what;
    }
}

TEST(AufbauEditor, TypingReachesTheOwnerAsTypedAndUndoes) {
    AufbauEditor editor;
    editor.show();
    editor.setText(QStringLiteral("## A\n"));
    QSignalSpy edits(&editor, &AufbauEditor::textEdited);
    editor.moveCursor(QTextCursor::End);
    // The quotes and the double hyphen would show any automatic replacement by typographic
    // characters.
    QTest::keyClicks(&editor, QStringLiteral("\"x\" -- {{Y}}"));
    ASSERT_FALSE(edits.isEmpty());
    EXPECT_EQ(edits.last().at(0).toString(), QStringLiteral("## A\n\"x\" -- {{Y}}"));
    // Five characters were there and twelve were typed, which puts the caret at 17. The
    // placeholder is the last five of them and so starts at 12.
    EXPECT_EQ(editor.textCursor().position(), 17);
    EXPECT_EQ(semiboldRanges(editor), (Ranges{{12, 5}}));

    // The owner hands the same text back: nothing moves.
    editor.setText(edits.last().at(0).toString());
    EXPECT_EQ(editor.textCursor().position(), 17);

    // One undo takes back all twelve keystrokes, but not the text set from outside. It is reported
    // through textEdited like typing.
    editor.undo();
    EXPECT_EQ(editor.text(), QStringLiteral("## A\n"));
    EXPECT_EQ(edits.last().at(0).toString(), QStringLiteral("## A\n"));
    editor.redo();
    EXPECT_EQ(editor.text(), QStringLiteral("## A\n\"x\" -- {{Y}}"));
}

TEST(AufbauEditor, PastedRichTextArrivesPlain) {
    AufbauEditor editor;
    QSignalSpy edits(&editor, &AufbauEditor::textEdited);
    // The clipboard takes ownership of the mime data, so the test does not delete it. Both an HTML
    // and a plain form are on offer, and only the plain one may arrive.
    auto* mime = new QMimeData;
    mime->setHtml(QStringLiteral("<b style=\"color:red\">Bold {{Z}}</b>"));
    mime->setText(QStringLiteral("Bold {{Z}}"));
    QApplication::clipboard()->setMimeData(mime);
    editor.paste();
    EXPECT_EQ(editor.text(), QStringLiteral("Bold {{Z}}"));
    ASSERT_FALSE(edits.isEmpty());
    EXPECT_EQ(edits.last().at(0).toString(), QStringLiteral("Bold {{Z}}"));
    EXPECT_EQ(semiboldRanges(editor), (Ranges{{5, 5}}));
    QTextCursor cursor(editor.document());
    // A cursor reports the format of the character before it, so position 1 looks at the "B" that
    // was bold in the HTML.
    cursor.setPosition(1);
    EXPECT_NE(cursor.charFormat().fontWeight(), QFont::Bold);
}

}  // namespace
}  // namespace kelvane
