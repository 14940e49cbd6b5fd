/*
 * Renders Markdown in a read-only view and checks the resulting document: its text, tables,
 * character formats and style sheet. Links are tried by emitting anchorClicked by hand, with a
 * callback that collects the addresses in place of a browser. The palette test changes the palette
 * of the whole application, which the other tests share, and puts it back at the end.
 */
#include "Kelvane/ui/MarkdownPreviewView.h"

#include <QApplication>
#include <QPalette>
#include <QTextCursor>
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
    // A table counts only if it became a real QTextTable; cells kept as plain text would leave the
    // count at 0. Tables outside other frames are direct children of the root frame.
    for (auto* frame : view.document()->rootFrame()->childFrames())
        if (qobject_cast<QTextTable*>(frame)) ++tables;
    EXPECT_EQ(tables, 1);
    // Covers both the Markdown image and the raw tag: neither may even ask for its resource.
    EXPECT_EQ(view.resourceRequests(), 0);
}

// Each inline mark is drawn as the page shows it, not only kept as text.
TEST(MarkdownPreviewViewTest, InlineMarksAreDrawn) {
    MarkdownPreviewView view("plain **bold** *slanted* ~~gone~~ `code`");
    const QString text = view.toPlainText();
    const auto formatOf = [&](const QString& word) {
        const int at = text.indexOf(word);
        EXPECT_GE(at, 0) << word.toStdString();
        QTextCursor cursor(view.document());
        // A cursor reports the format of the character before it, so one past the start reads the
        // word's first letter. The text is a single paragraph, so an index in it is also a
        // document position.
        cursor.setPosition(at + 1);
        return cursor.charFormat();
    };
    EXPECT_FALSE(formatOf("plain").fontStrikeOut());
    EXPECT_GE(formatOf("bold").fontWeight(), QFont::Bold);
    EXPECT_TRUE(formatOf("slanted").fontItalic());
    EXPECT_TRUE(formatOf("gone").fontStrikeOut());
    EXPECT_FALSE(formatOf("code").fontStrikeOut());
    EXPECT_FALSE(text.contains("~"));
}

TEST(MarkdownPreviewViewTest, WebLinksGoToTheBrowserAndThePreviewStays) {
    std::vector<QUrl> opened;
    MarkdownPreviewView view("[site](https://example.com/a) [other](kv-settings://topK)", nullptr,
                             [&](const QUrl& url) { opened.push_back(url); });
    const QString before = view.toHtml();
    // Only the two web addresses may reach the callback. QUrl keeps schemes in lower case, so
    // "HTTP" counts as http; the settings, file and script links are dropped.
    for (const char* link : {"https://example.com/a", "HTTP://example.com/b", "kv-settings://topK", "file:///tmp/x",
                             "javascript:alert(1)"})
        Q_EMIT view.anchorClicked(QUrl(link));
    EXPECT_EQ(opened, (std::vector<QUrl>{QUrl("https://example.com/a"), QUrl("HTTP://example.com/b")}));
    // An empty source and unchanged HTML show that no click made the view load a page in place of
    // the preview.
    EXPECT_TRUE(view.source().isEmpty());
    EXPECT_EQ(view.toHtml(), before);
    EXPECT_FALSE(view.openLinks());
}

TEST(MarkdownPreviewViewTest, ColoursFollowThePalette) {
    const QPalette original = QApplication::palette();
    {
        // This view lives in its own block, so it is gone before the palette changes.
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
        // Built after the dark palette is set, so its style sheet has to come from the new
        // colours.
        MarkdownPreviewView view("text");
        EXPECT_TRUE(view.document()->defaultStyleSheet().contains("#f5f5f7"));
        EXPECT_TRUE(view.document()->defaultStyleSheet().contains("#4da3ff"));
    }
    QApplication::setPalette(original);
}

}  // namespace
