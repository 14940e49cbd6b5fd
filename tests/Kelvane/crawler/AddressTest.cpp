/*
 * Checks how the crawler handles addresses, as raw text and as parsed values, without any network.
 * One table goes through WebCrawler::normalized, two more parse a base and resolve references
 * against it, and the last test reads single parts. Results are compared as exact strings, so a
 * change in escaping, letter case or slash handling shows up here. The tests share no state and
 * can run in any order.
 */
#include "Kelvane/crawler/WebAddress.h"
#include "Kelvane/crawler/WebCrawler.h"

#include <gtest/gtest.h>

namespace kelvane {
namespace {

// Apart from the fragment and that slash the text stays as it is: letter case, port, escapes and
// query order are kept, and text that is no address comes back unchanged.
TEST(CrawlAddressTest, NormalisationRemovesTheFragmentAndOneDoubledSlash) {
    struct Case {
        const char* in;
        const char* out;
    };
    // "/a//?q=//#x" loses "#x", then one slash before the "?", which gives "/a/?q=//": slashes
    // inside the query do not count. A path that is only "//" keeps both.
    const Case cases[] = {
        {"https://example.org/page#part", "https://example.org/page"},
        {"https://example.org/page?q=1&b=2#part", "https://example.org/page?q=1&b=2"},
        {"https://example.org/page#", "https://example.org/page"},
        {"https://example.org/a//", "https://example.org/a/"},
        {"https://example.org/a//?q=1", "https://example.org/a/?q=1"},
        {"https://example.org/a//?q=//#x", "https://example.org/a/?q=//"},
        {"https://example.org//", "https://example.org//"},
        {"https://example.org/a///", "https://example.org/a//"},
        {"https://example.org/a/", "https://example.org/a/"},
        {"https://example.org/a", "https://example.org/a"},
        {"https://example.org/", "https://example.org/"},
        {"https://example.org", "https://example.org"},
        {"HTTPS://Example.ORG/Page", "HTTPS://Example.ORG/Page"},
        {"https://example.org:443/a", "https://example.org:443/a"},
        {"https://example.org/a%2Fb?z=1&a=2", "https://example.org/a%2Fb?z=1&a=2"},
        {"https://example.org?q=1#f", "https://example.org?q=1"},
        {"not an address", "not an address"},
    };
    for (const auto& c : cases) EXPECT_EQ(WebCrawler::normalized(c.in), c.out) << c.in;

    // Its own result stays, except that three or more slashes lose one per call.
    std::string once = WebCrawler::normalized("https://example.org/a/#x");
    EXPECT_EQ(WebCrawler::normalized(once), once);
    // Four slashes take three calls to reach one: 4 to 3, 3 to 2, 2 to 1.
    std::string three = WebCrawler::normalized("https://example.org/a////");
    EXPECT_EQ(three, "https://example.org/a///");
    EXPECT_EQ(WebCrawler::normalized(three), "https://example.org/a//");
    EXPECT_EQ(WebCrawler::normalized(WebCrawler::normalized(three)), "https://example.org/a/");
}

TEST(CrawlAddressTest, ResolvesReferencesAgainstTheBase) {
    // The base has both a file name and a query, so the cases show what survives: "other.html"
    // replaces both, "?y=2" only the query, "#frag" neither.
    auto base = WebAddress::parse("https://example.org/docs/guide/page.html?x=1");
    ASSERT_TRUE(base.has_value());
    struct Case {
        const char* reference;
        const char* resolved;  // nullptr: does not parse
    };
    // Surplus ".." steps stop at the root. A stray "%" becomes "%25" while "%20" is not escaped
    // twice; non-ASCII bytes are escaped in the path but kept in the host. "&amp;" passes through
    // undecoded. The "\xBC" literals are split because the "c" that follows would be read as
    // another hex digit.
    const Case cases[] = {
        {"other.html", "https://example.org/docs/guide/other.html"},
        {"/docs/intro", "https://example.org/docs/intro"},
        {"../up", "https://example.org/docs/up"},
        {"../../../../top", "https://example.org/top"},
        {"./here/", "https://example.org/docs/guide/here/"},
        {"?y=2", "https://example.org/docs/guide/page.html?y=2"},
        {"#frag", "https://example.org/docs/guide/page.html?x=1#frag"},
        {"//cdn.example.net/a.png", "https://cdn.example.net/a.png"},
        {"http://other.example/x", "http://other.example/x"},
        {"a?b=1&amp;c=2", "https://example.org/docs/guide/a?b=1&amp;c=2"},
        {"with space.html", "https://example.org/docs/guide/with%20space.html"},
        {"caf\xC3\xA9", "https://example.org/docs/guide/caf%C3%A9"},
        {"//b\xC3\xBC"
         "cher.example/caf\xC3\xA9",
         "https://b\xC3\xBC"
         "cher.example/caf%C3%A9"},
        {"100%", "https://example.org/docs/guide/100%25"},
        {"a%20b", "https://example.org/docs/guide/a%20b"},
        {"mailto:someone@example.org", "mailto:someone@example.org"},
        {"bad\nline", nullptr},
        {"http://[::1/x", nullptr},
        {"http://host:port/", nullptr},
    };
    for (const auto& c : cases) {
        auto resolved = WebAddress::resolve(c.reference, *base);
        // This must come before the comparison: a std::string may not be compared with a null
        // pointer.
        if (!c.resolved) {
            EXPECT_FALSE(resolved.has_value()) << c.reference;
            continue;
        }
        ASSERT_TRUE(resolved.has_value()) << c.reference;
        EXPECT_EQ(resolved->text(), c.resolved) << c.reference;
    }
    // With no path in the base, the slash has to be supplied, or "a" would run into the host name.
    auto noPath = WebAddress::parse("https://example.org");
    EXPECT_EQ(WebAddress::resolve("a", *noPath)->text(), "https://example.org/a");
}

// Without an authority, a resolved path that begins with "//" would read as a host once
// written out: "/f/..//evil.example/a.png" on a page at "https:/f" is no link to evil.example.
TEST(CrawlAddressTest, AResolvedPathWithoutAuthorityNeverReadsAsOne) {
    struct Case {
        const char* base;
        const char* reference;
        const char* resolved;
    };
    // "/f/..//evil.example/a.png" reduces to "//evil.example/a.png", and "/." in front keeps that
    // a path. "a//b" does not begin with "//", and after example.org the host is already written,
    // so neither gets the prefix.
    const Case cases[] = {
        {"https:/f", "/f/..//evil.example/a.png", "https:/.//evil.example/a.png"},
        {"https:/f", "..//s:a/x", "https:/.//s:a/x"},
        {"https:page", "/.//h/x", "https:/.//h/x"},
        {"https:page", "http:/.//h/x", "http:/.//h/x"},
        {"https:page", "a//b", "https:a//b"},
        {"https://example.org/p", "/.//h/x", "https://example.org//h/x"},
    };
    for (const auto& c : cases) {
        auto base = WebAddress::parse(c.base);
        ASSERT_TRUE(base.has_value()) << c.base;
        auto resolved = WebAddress::resolve(c.reference, *base);
        ASSERT_TRUE(resolved.has_value()) << c.reference;
        EXPECT_EQ(resolved->text(), c.resolved) << c.base << " " << c.reference;
        // Reading the text back proves that writing it out moved no part of the path into the
        // host.
        auto again = WebAddress::parse(resolved->text());
        ASSERT_TRUE(again.has_value()) << resolved->text();
        EXPECT_EQ(*again, *resolved) << resolved->text();
        EXPECT_EQ(again->host(), resolved->host()) << resolved->text();
    }
}

TEST(CrawlAddressTest, PartsOfAnAddress) {
    auto a = WebAddress::parse("https://user@Example.ORG:8443/guide/setup.HTML?q=1");
    ASSERT_TRUE(a.has_value());
    EXPECT_EQ(a->host(), "Example.ORG");
    EXPECT_EQ(a->lastPathComponent(), "setup.HTML");
    EXPECT_EQ(a->pathExtension(), "HTML");
    EXPECT_EQ(WebAddress::parse("http://[::1]:80/x")->host(), "::1");
    // A trailing slash is ignored, but the root alone gives "/" and a missing path gives an empty
    // string.
    EXPECT_EQ(WebAddress::parse("http://h/guide/")->lastPathComponent(), "guide");
    EXPECT_EQ(WebAddress::parse("http://h/")->lastPathComponent(), "/");
    EXPECT_EQ(WebAddress::parse("http://h")->lastPathComponent(), "");
    EXPECT_EQ(WebAddress::parse("http://h/a%20b/c%2Ed")->decodedPath(), "/a b/c.d");
    // The extension comes from the decoded name: "c%2Ed" is "c.d".
    EXPECT_EQ(WebAddress::parse("http://h/a%20b/c%2Ed")->pathExtension(), "d");
    // A lone FF byte is not valid UTF-8, so the escape stays.
    EXPECT_EQ(WebAddress::parse("http://h/a/%FF")->decodedPath(), "/a/%FF");
    EXPECT_EQ(WebAddress::parse("http://h/.hidden")->pathExtension(), "");
    EXPECT_EQ(WebAddress::parse("http://h/archive.tar.gz")->pathExtension(), "gz");
    EXPECT_FALSE(WebAddress::parse("/relative/only").has_value());
    EXPECT_FALSE(WebAddress::parse("").has_value());
}

}  // namespace
}  // namespace kelvane
