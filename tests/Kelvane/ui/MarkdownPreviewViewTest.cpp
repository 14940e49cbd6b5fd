#include "Kelvane/ui/MarkdownPreviewView.h"

#include <QApplication>
#include <QPalette>
#include <QTextCursor>
#include <QTextDocument>
#include <QTextFrame>
#include <QTextTable>

#include <gtest/gtest.h>

using namespace kelvane;

namespace {

TEST(MarkdownPreviewViewTest, ShowsTheBodyAndLoadsNoResource) {
    MarkdownPreviewView view(
        "# Title\n\n![logo](https://example.com/logo.png)\n\n| a | b |\n|---|---|\n| 1 | 2 |\n\n"
        "<img src=\"file:///etc/passwd\">");
    view.resize(400, 300);
    view.show();
    QApplication::processEvents();
    EXPECT_EQ(view.objectName(), "markdown-preview");
    EXPECT_TRUE(view.isReadOnly());
    const QString text = view.toPlainText();
    EXPECT_TRUE(text.startsWith("Title"));
    EXPECT_TRUE(text.contains("logo"));
    EXPECT_TRUE(text.contains("<img src=\"file:///etc/passwd\">"));  // shown as text
    int tables = 0;
    for (auto* frame : view.document()->rootFrame()->childFrames())
        if (qobject_cast<QTextTable*>(frame)) ++tables;
    EXPECT_EQ(tables, 1);
    EXPECT_EQ(view.resourceRequests(), 0);
}

// How each inline mark is drawn: the character format of the marked word in the document the
// view shows.
TEST(MarkdownPreviewViewTest, InlineMarksAreDrawnAsTheyMean) {
    struct Case {
        const char* markdown;
        const char* word;
        bool struck, bold, italic;
    };
    const Case cases[] = {
        {"keep ~~gone~~ here", "gone", true, false, false},
        {"keep **strong** here", "strong", false, true, false},
        {"keep *soft* here", "soft", false, false, true},
        {"plain words only", "words", false, false, false},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.markdown);
        MarkdownPreviewView view(c.markdown);
        const QTextCursor found = view.document()->find(QString::fromLatin1(c.word));
        ASSERT_FALSE(found.isNull());
        QTextCursor inside(view.document());
        inside.setPosition(found.selectionStart() + 1);
        const QTextCharFormat format = inside.charFormat();
        EXPECT_EQ(format.fontStrikeOut(), c.struck);
        EXPECT_EQ(format.fontWeight() >= QFont::Bold, c.bold);
        EXPECT_EQ(format.fontItalic(), c.italic);
        EXPECT_FALSE(view.toPlainText().contains(QStringLiteral("~"))) << view.toPlainText().toStdString();
    }
}

TEST(MarkdownPreviewViewTest, WebLinksGoToTheBrowserAndThePreviewStays) {
    std::vector<QUrl> opened;
    MarkdownPreviewView view("[site](https://example.com/a) [other](kv-settings://topK)", nullptr,
                             [&](const QUrl& url) { opened.push_back(url); });
    const QString before = view.toHtml();
    for (const char* link : {"https://example.com/a", "HTTP://example.com/b", "kv-settings://topK", "file:///tmp/x",
                             "javascript:alert(1)"})
        Q_EMIT view.anchorClicked(QUrl(link));
    EXPECT_EQ(opened, (std::vector<QUrl>{QUrl("https://example.com/a"), QUrl("HTTP://example.com/b")}));
    EXPECT_TRUE(view.source().isEmpty());
    EXPECT_EQ(view.toHtml(), before);
    EXPECT_FALSE(view.openLinks());
}

TEST(MarkdownPreviewViewTest, ColoursFollowThePalette) {
    const QPalette original = QApplication::palette();
    {
        MarkdownPreviewView light("text");
        EXPECT_TRUE(light.document()->defaultStyleSheet().contains("#1d1d1f"));
    }
    QPalette dark = original;
    dark.setColor(QPalette::Window, QColor(30, 30, 30));
    dark.setColor(QPalette::WindowText, QColor(240, 240, 240));
    dark.setColor(QPalette::Base, QColor(30, 30, 30));
    dark.setColor(QPalette::Text, QColor(240, 240, 240));
    QApplication::setPalette(dark);
    {
        MarkdownPreviewView view("text");
        EXPECT_TRUE(view.document()->defaultStyleSheet().contains("#f5f5f7"));
        EXPECT_TRUE(view.document()->defaultStyleSheet().contains("#4da3ff"));
    }
    QApplication::setPalette(original);
}

}  // namespace
