/*
 * Pins the HTML made from Markdown, down to the exact characters. The page is a fixed head, the
 * converted body and a fixed close, so most tests look at the body alone. Blocks are recognised
 * line by line, and inline markup is then applied to their text, with HTML special characters
 * escaped. Images and raw tags must never come out as elements that load something.
 */
#include "KelvaneCore/views/MarkdownHTML.h"

#include <gtest/gtest.h>

using namespace kelvane;

namespace {

// Size and line count hold the head to its exact text, so an edit to the style or the content
// policy has to update these numbers too. An empty document adds nothing between head and close.
TEST(MarkdownHTMLTest, ThePageIsTheFixedHeadTheBodyAndTheClose) {
    const std::string head(MarkdownHTML::head());
    EXPECT_EQ(head.size(), 1228u);
    EXPECT_EQ(std::count(head.begin(), head.end(), '\n'), 21);
    EXPECT_TRUE(head.starts_with("<!doctype html><html><head><meta charset=\"utf-8\">\n"));
    EXPECT_TRUE(head.ends_with("}\n</style></head><body>"));
    EXPECT_NE(head.find("default-src 'none'; style-src 'unsafe-inline'"), std::string::npos);
    EXPECT_EQ(MarkdownHTML::page(""), head + "</body></html>");
    EXPECT_EQ(MarkdownHTML::page("a"), head + "<p>a</p>\n</body></html>");
}

// The expected output marks where this dialect is narrower than common Markdown. A rule is exactly
// three markers, so "----" is a paragraph, and "- - -" is a list item. A line of dashes under text
// gives a rule and no heading. List numbers are dropped, and the first item decides between ul and
// ol.
TEST(MarkdownHTMLTest, Blocks) {
    struct Case {
        const char* markdown;
        const char* html;
    };
    // Strings holding a hex escape are split where the next character is also a hex digit, because
    // the escape would otherwise swallow it. An unclosed fence runs to the end of the text and
    // keeps its last line end, whereas a closed one has none before the closing tag. Table rows
    // with too few cells are not padded.
    const Case cases[] = {
        {"a\nb", "<p>a<br>b</p>\n"},
        {"a\n\nb", "<p>a</p>\n<p>b</p>\n"},
        // Windows line ends are one line end each, not an empty line.
        {"a\r\nb", "<p>a<br>b</p>\n"},
        {"- a\r\n- b", "<ul><li>a</li><li>b</li></ul>\n"},
        {"```\r\nx\r\ny\r\n```", "<pre><code>x\ny</code></pre>\n"},
        {"| a | b |\r\n|---|---|\r\n| 1 | 2 |",
         "<table><tr><th>a</th><th>b</th></tr><tr><td>1</td><td>2</td></tr></table>\n"},
        // A lone CR, a form feed and the Unicode separators still end a line each.
        {"a\rb", "<p>a<br>b</p>\n"},
        {"a\r\rb", "<p>a</p>\n<p>b</p>\n"},
        {"a\xE2\x80\xA8"
         "b\xC2\x85"
         "c",
         "<p>a<br>b<br>c</p>\n"},
        {"#word", "<p>#word</p>\n"},
        {"####### x", "<p>####### x</p>\n"},
        {"## x ##", "<h2>x ##</h2>\n"},
        {"###### six", "<h6>six</h6>\n"},
        {"#", "<p>#</p>\n"},
        {"----", "<p>----</p>\n"},
        {"- - -", "<ul><li>- -</li></ul>\n"},
        {"text\n---", "<p>text</p>\n<hr>\n"},
        {"***\n___", "<hr>\n<hr>\n"},
        {"- a\n1. b", "<ul><li>a</li><li>b</li></ul>\n"},
        {"3. x", "<ol><li>x</li></ol>\n"},
        {"2024. Word", "<ol><li>Word</li></ol>\n"},
        {"\xD9\xA3. arabic three", "<ol><li>arabic three</li></ol>\n"},
        {"3.5 x", "<p>3.5 x</p>\n"},
        {". x", "<p>. x</p>\n"},
        {"- a\n\n- b", "<ul><li>a</li></ul>\n<ul><li>b</li></ul>\n"},
        {"* a\n+ b\nafter", "<ul><li>a</li><li>b</li></ul>\n<p>after</p>\n"},
        {">x", "<p>&gt;x</p>\n"},
        {"> a\n>\n> b\nc", "<blockquote>a<br><br>b</blockquote>\n<p>c</p>\n"},
        {"    indented", "<p>indented</p>\n"},
        {"\t a \xE3\x80\x80", "<p>a</p>\n"},
        {"| a | b |\n|:--|:-:|\n| 1 | 2 |",
         "<table><tr><th>a</th><th>b</th></tr><tr><td>1</td><td>2</td></tr></table>\n"},
        {"|a||b|\n|-|-|-|\n|1|\nafter",
         "<table><tr><th>a</th><th></th><th>b</th></tr><tr><td>1</td></tr></table>\n<p>after</p>\n"},
        {"| a |\nno table", "<p>| a |<br>no table</p>\n"},
        {"```swift\n  <b> & x\n", "<pre><code>  &lt;b&gt; &amp; x\n</code></pre>\n"},
        {"p\n```\ncode\n```\nq", "<p>p</p>\n<pre><code>code</code></pre>\n<p>q</p>\n"},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.markdown);
        EXPECT_EQ(MarkdownHTML::body(c.markdown), c.html);
    }
}

// Only http and https targets become links here; the ftp one stays as typed. A quote inside a
// target is written as &quot;, since a bare one would end the href attribute, but quotes in
// ordinary text stay as they are. An image is reduced to its emphasised alternative text.
TEST(MarkdownHTMLTest, InlineMarkup) {
    struct Case {
        const char* markdown;
        const char* html;
    };
    const Case cases[] = {
        {"**w**", "<strong>w</strong>"},
        {"*w*", "<em>w</em>"},
        {"a*b*c", "a*b*c"},
        {"`*w*`", "<code><em>w</em></code>"},
        {"`a<b`", "<code>a&lt;b</code>"},
        {"~~w~~", "<del>w</del>"},
        {"__w__", "__w__"},
        {"![logo](http://example.com/logo.png)", "<em>logo</em>"},
        {"[x](https://example.com/?a=1&b=2)", "<a href=\"https://example.com/?a=1&amp;b=2\">x</a>"},
        {"[x](ftp://example.com/file)", "[x](ftp://example.com/file)"},
        {"[x](https://example.com/\"onclick=\"y)", "<a href=\"https://example.com/&quot;onclick=&quot;y\">x</a>"},
        {"[a](http://a.example) and [b](http://b.example)",
         "<a href=\"http://a.example\">a</a> and <a href=\"http://b.example\">b</a>"},
        {"<b>", "&lt;b&gt;"},
        {"it's \"quoted\"", "it's \"quoted\""},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.markdown);
        // The table lists just the inner markup, so the paragraph around it is added here.
        EXPECT_EQ(MarkdownHTML::body(c.markdown), std::string("<p>") + c.html + "</p>\n");
    }
}

// The search runs over the whole page, so it also requires that the fixed head contains neither
// tag. The raw tags in the input have to arrive escaped.
TEST(MarkdownHTMLTest, NothingOnThePageCanLoadAResource) {
    const std::string page =
        MarkdownHTML::page("![a](https://example.com/a.png)\n<img src=\"x.png\">\n<script>x</script>");
    EXPECT_EQ(page.find("<img"), std::string::npos);
    EXPECT_EQ(page.find("<script"), std::string::npos);
}

}  // namespace
