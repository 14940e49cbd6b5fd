/*
 * Small HTML snippets go through the crawler's static text functions, and each result is compared
 * with an exact value. Links, image addresses and inlined images are resolved against one shared
 * base address, while titles take an address of their own and furniture removal needs none. A
 * row's expected value pins the odd results as well as the plain ones, so a change to the matching
 * shows up in the row that covers it. No server, file or fixture takes part, and the order of the
 * tests does not matter.
 */
#include "Kelvane/crawler/WebCrawler.h"

#include <gtest/gtest.h>

#include <vector>

namespace kelvane {
namespace {

using Links = std::vector<std::string>;

WebAddress base(const char* text = "https://example.org/docs/page.html") {
    return *WebAddress::parse(text);
}

TEST(CrawlHTMLTest, Links) {
    struct Case {
        const char* html;
        Links want;
    };
    // An empty list means the link is skipped: a fragment of the base page itself, an unquoted
    // value, a scheme other than http or https, or a line break inside the value. A repeated
    // address stays repeated and in document order, so a caller that wants each page once has to
    // drop duplicates itself.
    const Case cases[] = {
        {R"(<a href="page.html#part">x</a><a href="#top">t</a>)", {}},
        {R"(<A HREF='/docs/intro'>Intro</A>)", {"https://example.org/docs/intro"}},
        {R"(<a href=/docs/intro>unquoted</a>)", {}},
        {R"(<a href="//other.example/p">x</a>)", {"https://other.example/p"}},
        // Character references in the attribute are decoded before the address is resolved.
        {R"(<a href="list?a=1&amp;b=2">x</a>)", {"https://example.org/docs/list?a=1&b=2"}},
        {R"(<a href="/q?a=1&amp;b=2&amp;c=3">x</a>)", {"https://example.org/q?a=1&b=2&c=3"}},
        {R"(<a href="/q?x=&unknown;">x</a>)", {"https://example.org/q?x=&unknown;"}},
        {R"(<a href="FTP://files.example/x">f</a><a href="MAILTO:me@example.org">m</a>)", {}},
        {R"x(<a href="mailto:me@example.org">m</a><a href="javascript:void(0)">j</a><a href="tel:+4912">t</a>)x", {}},
        {R"(<a href="ftp://files.example/x">f</a><a href="data:text/html,x">d</a>)", {}},
        {"<a\n  class=\"nav\"\n  href = \"next.html\">n</a>", {"https://example.org/docs/next.html"}},
        {R"(<a href="a.html">1</a> <a href="a.html">2</a> <a href="http://x.example/">3</a>)",
         {"https://example.org/docs/a.html", "https://example.org/docs/a.html", "http://x.example/"}},
        {R"(<abbr href="no.html">x</abbr><area href="no.html">)", {}},
        {R"(<a href="bad
line.html">x</a>)",
         {}},
    };
    for (const auto& c : cases) EXPECT_EQ(WebCrawler::links(c.html, base()), c.want) << c.html;
}

TEST(CrawlHTMLTest, Images) {
    struct Case {
        const char* html;
        Links want;
    };
    // The extension of the path decides, in either letter case, and the query plays no part:
    // "a.png?v=2" is taken and "pic.php?x=1" is not. Unlike links, an address found twice is
    // reported once, as the two a.png tags show.
    const Case cases[] = {
        {R"(<img src="photo.JPG">)", {"https://example.org/docs/photo.JPG"}},
        {R"(<img src="logo.svg"><img src="pic.php?x=1"><img src="data:image/png;base64,AAAA">)", {}},
        {R"(<img src="a.png"><p><IMG ALT="x" SRC='a.png'></p>)", {"https://example.org/docs/a.png"}},
        {R"(<img src="/i/a.webp"><img src="b.heic"><img src="c.tiff"><img src="d.gif"><img src="e.jpeg">)",
         {"https://example.org/i/a.webp", "https://example.org/docs/b.heic", "https://example.org/docs/c.tiff",
          "https://example.org/docs/d.gif", "https://example.org/docs/e.jpeg"}},
        {R"(<img src="ftp://x.example/a.png"><img src="//cdn.example/a.png">)", {"https://cdn.example/a.png"}},
        {R"(<img src="a.png?v=2">)", {"https://example.org/docs/a.png?v=2"}},
        {R"(<img src="a.png?v=2&amp;w=3">)", {"https://example.org/docs/a.png?v=2&w=3"}},
        // The pattern takes the first "src=" of the tag, also the end of another attribute's name.
        {R"(<imgx src="a.png"><img data-src="b.png" src="c.png">)", {"https://example.org/docs/b.png"}},
    };
    for (const auto& c : cases) EXPECT_EQ(WebCrawler::images(c.html, base()), c.want) << c.html;
}

TEST(CrawlHTMLTest, ImageParagraphs) {
    struct Case {
        const char* html;
        const char* want;
    };
    // An accepted image becomes a Markdown reference in a paragraph of its own, at the place of
    // its tag, so the same image used twice appears twice. Brackets and parentheses leave the alt
    // text, since they would end the reference early, and runs of blanks shrink to one. A tag
    // whose image is not accepted disappears, but an <img> without a source stays as it is.
    const Case cases[] = {
        {R"(<p>a</p><img src="a.png" alt="A [big] (red)  car"><p>b</p>)",
         R"(<p>a</p><p>![A big red car](https://example.org/docs/a.png)</p><p>b</p>)"},
        {R"(<img src="a.png"> and <img alt='again' src="a.png">)",
         R"(<p>![](https://example.org/docs/a.png)</p> and <p>![again](https://example.org/docs/a.png)</p>)"},
        {R"(x<img src="logo.svg" alt="logo">y)", "xy"},
        {R"(x<img src="data:image/png;base64,AA">y<img>z)", "xy<img>z"},
        {"no images at all", "no images at all"},
    };
    for (const auto& c : cases) EXPECT_EQ(WebCrawler::inlinedImages(c.html, base()), c.want) << c.html;
}

TEST(CrawlHTMLTest, Titles) {
    // A null html stands for a page without any HTML text, which leaves only the address to name
    // it.
    auto title = [](const char* html, const char* url) {
        return WebCrawler::pageTitle(html ? std::optional<std::string>(html) : std::nullopt, *WebAddress::parse(url));
    };
    EXPECT_EQ(title("<html><TITLE lang=en>  Caf\xC3\xA9 &amp; Bar \n</TITLE>", "https://h/x"), "Caf\xC3\xA9 & Bar");
    EXPECT_EQ(title("<title>Start &amp; Co </title>", "https://h/x"), "Start & Co");
    // A reference with an unknown name stays as written, and number 0, which is no valid
    // character, becomes U+FFFD.
    EXPECT_EQ(title("<title>M&uuml;ller &#8211; &#x2026; &bogus; &#0;</title>", "https://h/x"),
              "M\xC3\xBCller \xE2\x80\x93 \xE2\x80\xA6 &bogus; \xEF\xBF\xBD");
    // The letters run through the alphabet, so a cut that starts or ends at the wrong place
    // changes the text.
    std::string long300;
    for (int i = 0; i < 300; ++i) long300 += static_cast<char>('a' + i % 26);
    EXPECT_EQ(title(("<title>" + long300 + "</title>").c_str(), "https://h/"), long300.substr(0, 120));
    // 120 characters, not bytes.
    std::string umlauts;
    // Each character takes two bytes, so 120 characters are 240 bytes. A cut at 120 bytes would
    // keep only 60 of them.
    for (int i = 0; i < 130; ++i) umlauts += "\xC3\xBC";
    EXPECT_EQ(title(("<title>" + umlauts + "</title>").c_str(), "https://h/"), umlauts.substr(0, 240));

    // Without a usable title the last part of the path serves, less its last extension:
    // "setup.tar.gz" gives "setup.tar". A slash at the end is ignored, and a title of blanks
    // counts as none.
    EXPECT_EQ(title(nullptr, "https://h/guide/setup.html"), "setup");
    EXPECT_EQ(title("<p>no title</p>", "https://h/guide/"), "guide");
    EXPECT_EQ(title("<title>   </title>", "https://h/guide/setup.tar.gz"), "setup.tar");
    EXPECT_EQ(title(nullptr, "https://h/"), "h");
    EXPECT_EQ(title(nullptr, "https://h"), "h");
    // Cutting at the dot would leave an empty name here, so host and path are expected together.
    EXPECT_EQ(title(nullptr, "https://h/.hidden"), "h/.hidden");
    EXPECT_EQ(title(nullptr, "https://h/a%20b.pdf"), "a b");
    EXPECT_EQ(title("<title>A <b>bold</b> one</title>", "https://h/x"), "x");  // a tag inside is no title element
}

TEST(CrawlHTMLTest, FurnitureRemoval) {
    struct Case {
        const char* html;
        const char* want;
    };
    // A match runs from an opening tag to the first closing tag of that name. With nested asides
    // "<aside>out<aside>in</aside>" goes and "between</aside>after" stays. An element that is
    // never closed stays too, so it can't take the rest of the page with it.
    const Case cases[] = {
        {"a<nav class=\"top\"\n id=x>\n<ul><li>Home</li>\n</ul></nav>b", "ab"},
        {"<navigation>keep</navigation>", "<navigation>keep</navigation>"},
        {"<head><title>t</title></head><HEADER>menu</HEADER>body", "<head><title>t</title></head>body"},
        {"<aside>out<aside>in</aside>between</aside>after", "between</aside>after"},
        {"text<footer>unclosed", "text<footer>unclosed"},
        {"<nav>1</nav>x<nav>2</nav>", "x"},
        {"<footer>f</footer><header>h</header><aside>a</aside><nav>n</nav>main", "main"},
        // Removal goes by element name in turn: the header inside the nav has gone with it.
        {"<header><nav>n</nav>h</header>rest", "rest"},
        {"<nav>a</NAV>", ""},
    };
    for (const auto& c : cases) EXPECT_EQ(WebCrawler::strippedBoilerplate(c.html), c.want) << c.html;
}

}  // namespace
}  // namespace kelvane
