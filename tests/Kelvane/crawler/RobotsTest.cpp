/*
 * The rules of a robots.txt file are reduced to a list of path prefixes, and an address is then
 * tested against that list. The first two tests feed text and prefixes straight to the static
 * functions; the fixture's tests fetch the file from a local server and look at status, encoding,
 * redirects and size. Whatever keeps the file from being read ends in an empty list, which
 * disallows nothing.
 */
#include "Kelvane/crawler/WebCrawler.h"

#include "tests/support/RoutedServer.h"

#include <gtest/gtest.h>

namespace kelvane {
namespace {

using kelvane::testing::RoutedServer;
using Prefixes = std::vector<std::string>;

TEST(CrawlRobotsTest, Rules) {
    struct Case {
        const char* name;
        const char* file;
        Prefixes want;
    };
    // A group applies if its agent is "*" or a part of our own agent text in any letter case, so
    // "KelvaneBot" does not match. Neighbouring User-agent lines share one group; another
    // directive ends that list, and the next User-agent line opens a new group. Prefixes keep the
    // order of the file and their duplicates. An empty agent would be a part of any text, so it
    // has to be kept from matching.
    const Case cases[] = {
        {"all robots", "User-agent: *\nDisallow: /private\n", {"/private"}},
        {"another robot only", "User-agent: Googlebot\nDisallow: /g\n", {}},
        {"part of our agent, any case", "User-agent: kelvane\nDisallow: /k\n", {"/k"}},
        {"our full agent", "User-Agent: OSKADEL KELVANE\nDisallow: /o\n", {"/o"}},
        {"a longer name is no part of ours", "User-agent: KelvaneBot\nDisallow: /k\n", {}},
        {"two applicable groups in file order",
         "User-agent: *\nDisallow: /a\n\nUser-agent: Oskadel\nDisallow: /b\nDisallow: /a\n",
         {"/a", "/b", "/a"}},
        {"one group with two agents", "User-agent: other\nUser-agent: *\nDisallow: /x\n", {"/x"}},
        {"the applicable agent first", "User-agent: *\nUser-agent: other\nDisallow: /x\n", {"/x"}},
        {"a new group after a rule", "User-agent: *\nDisallow: /a\nUser-agent: other\nDisallow: /b\n", {"/a"}},
        {"an empty value and no blank", "User-agent: *\nDisallow:\nDisallow:/tight\n", {"/tight"}},
        {"a blank line keeps the group", "User-agent: *\n\nDisallow: /x\n", {"/x"}},
        {"blank lines and a bare comment sign", "\n\n#\nUser-agent: *\n   \n#\nDisallow: /x\n\n", {"/x"}},
        {"no line break at the end", "User-agent: *\nDisallow: /end", {"/end"}},
        {"comments", "# Disallow: /\nUser-agent: * # everyone\nDisallow: /tmp # scratch\n#Disallow: /all\n", {"/tmp"}},
        {"carriage returns and line feeds", "User-agent: *\r\nDisallow: /a\r\n\r\nDisallow: /b\r\n", {"/a", "/b"}},
        {"carriage returns alone", "User-agent: *\rDisallow: /a\rDisallow: /b\r", {"/a", "/b"}},
        {"Allow does not reopen", "User-agent: *\nAllow: /x/open\nDisallow: /x\n", {"/x"}},
        {"other directives end the agent list", "User-agent: *\nCrawl-delay: 5\nUser-agent: other\nDisallow: /o\n", {}},
        {"wildcards are literal", "User-agent: *\nDisallow: /*.pdf$\nDisallow: /a*\n", {"/*.pdf$", "/a*"}},
        {"tabs and other blanks", "\tUser-agent:\t*\t\nDisallow:\t/t\xC2\xA0\n", {"/t"}},
        {"rules before any group", "Disallow: /early\nUser-agent: *\nDisallow: /late\n", {"/late"}},
        {"an empty agent names nobody", "User-agent:\nDisallow: /e\n", {}},
        {"empty file", "", {}},
    };
    for (const auto& c : cases)
        EXPECT_EQ(WebCrawler::disallowedPrefixes(c.file, WebCrawler::userAgent), c.want) << c.name;
}

TEST(CrawlRobotsTest, PrefixesAreTestedOnTheDecodedPath) {
    // The address must parse, since the result is dereferenced unchecked.
    auto test = [](const char* url, const Prefixes& prefixes) {
        return WebCrawler::isDisallowed(*WebAddress::parse(url), prefixes);
    };
    EXPECT_TRUE(test("https://h/private/x", {"/private"}));
    EXPECT_FALSE(test("https://h/Private/x", {"/private"}));
    // Only the path is compared, so the same text in the query has no effect.
    EXPECT_FALSE(test("https://h/pub?q=/private", {"/private"}));
    EXPECT_TRUE(test("https://h/a%20b", {"/a b"}));
    EXPECT_FALSE(test("https://h/file.pdf", {"/*.pdf$"}));
    EXPECT_TRUE(test("https://h/*.pdf$x", {"/*.pdf$"}));
    EXPECT_TRUE(test("https://h/x", {"/"}));
    EXPECT_TRUE(test("https://h/", {"/"}));
    // This address has an empty path, which does not begin with "/". The one above differs only by
    // its final slash and is caught.
    EXPECT_FALSE(test("https://h", {"/"}));
    EXPECT_FALSE(test("https://h/x", {}));
}

class CrawlRobotsFileTest : public ::testing::Test {
protected:
    // The fixture listens on a port of its own; the host text carries it.
    Prefixes read() {
        return WebCrawler::robotsDisallowedPrefixes("127.0.0.1:" + std::to_string(server.port()), "http",
                                                    WebCrawler::addressPolicy("127.0.0.1"));
    }
    RoutedServer server;
};

TEST_F(CrawlRobotsFileTest, OnlyA200WithUTF8Counts) {
    const std::string rules = "User-agent: *\nDisallow: /private\n";
    EXPECT_TRUE(read().empty());  // no robots.txt at all
    // The body holds valid rules each time, so the empty result comes from the status alone. Even
    // 201 and 203, which report success, do not count.
    for (int status : {404, 403, 500, 203, 201}) {
        server.route("/robots.txt", RoutedServer::reply(status, rules));
        EXPECT_TRUE(read().empty()) << status;
    }
    server.route("/robots.txt", RoutedServer::reply(200, rules));
    EXPECT_EQ(read(), Prefixes{"/private"});
    ASSERT_FALSE(server.requests().empty());
    // The line break in front ties the match to the start of a header line.
    EXPECT_NE(server.requests().back().find("\r\nUser-Agent: Oskadel Kelvane"), std::string::npos);

    // E9 on its own is not valid UTF-8. The whole file is dropped, not just the line that holds
    // the byte.
    server.route("/robots.txt", RoutedServer::reply(200, "User-agent: *\nDisallow: /caf\xE9\n"));
    EXPECT_TRUE(read().empty());
    // The byte order mark has to be skipped. Left in place it would become part of the first line,
    // no group would open, and the rule would be lost.
    server.route("/robots.txt", RoutedServer::reply(200, "\xEF\xBB\xBFUser-agent: *\nDisallow: /bom\n"));
    EXPECT_EQ(read(), Prefixes{"/bom"});

    // The redirect is followed, and the rules found at its target apply.
    server.redirect("/robots.txt", "/elsewhere/robots.txt");
    server.route("/elsewhere/robots.txt", RoutedServer::reply(200, rules));
    EXPECT_EQ(read(), Prefixes{"/private"});

    // A crawl of a public site does not read robots.txt from this machine.
    server.route("/robots.txt", RoutedServer::reply(200, rules));
    // The rules are being served at this moment, so only the default policy can explain the empty
    // list.
    EXPECT_TRUE(WebCrawler::robotsDisallowedPrefixes("127.0.0.1:" + std::to_string(server.port()), "http",
                                                     platform::AddressPolicy())
                    .empty());
}

TEST_F(CrawlRobotsFileTest, AHugeFileIsReadUpToTheLimit) {
    // The padding line puts the cut in the middle of a value ("Disallow: /p025", a prefix
    // nobody wrote).
    const std::string head = "#padding..\nUser-agent: *\n";
    std::string file = head;
    int lines = 0;
    // The file must be well above the limit, so that the cut falls within it and thousands of
    // rules lie beyond.
    while (file.size() < 2'000'000) {
        char line[32];
        // Seven digits with leading zeros give each line the same 20 bytes, which the arithmetic
        // below depends on.
        std::snprintf(line, sizeof line, "Disallow: /p%07d\n", lines++);
        file += line;
    }
    server.route("/robots.txt", RoutedServer::reply(200, file));
    Prefixes prefixes = read();
    // Every whole line within the first 512,000 bytes; the line cut at the limit is dropped.
    const std::size_t lineLength = std::string("Disallow: /p0000000\n").size();
    // The head takes 25 bytes, so 511,975 are left for the rules: 25,598 whole lines and 15 bytes
    // of the next.
    const std::size_t whole = (WebCrawler::robotsByteLimit - head.size()) / lineLength;
    // Those 15 bytes reach five characters into the value, so the remnant would look like a valid
    // rule if it were kept. A change to the head or to the line format can move the cut, and this
    // check stops the test when it does.
    ASSERT_EQ((WebCrawler::robotsByteLimit - head.size()) % lineLength, 15u);
    ASSERT_EQ(prefixes.size(), whole);
    char last[16];
    // Counting starts at 0, so the last whole line is number 25,597.
    std::snprintf(last, sizeof last, "/p%07zu", whole - 1);
    EXPECT_EQ(prefixes.back(), last);

    // A file of exactly the limit is read whole, its last line without a line break too.
    std::string exact = file.substr(0, head.size() + 1000 * lineLength);
    const std::string tail = "Disallow: /end";
    // A comment line fills the gap without adding a rule. The 2 stands for its "#" and its line
    // feed: 512,000 less 20,025, 14 and 2 leaves 491,959 letters.
    exact += "#" + std::string(WebCrawler::robotsByteLimit - exact.size() - tail.size() - 2, 'x') + "\n" + tail;
    ASSERT_EQ(exact.size(), WebCrawler::robotsByteLimit);
    server.route("/robots.txt", RoutedServer::reply(200, exact));
    prefixes = read();
    // The thousand copied lines and the one at the end.
    ASSERT_EQ(prefixes.size(), 1001u);
    EXPECT_EQ(prefixes.back(), "/end");
}

}  // namespace
}  // namespace kelvane
