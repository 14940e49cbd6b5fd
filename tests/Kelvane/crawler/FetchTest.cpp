/*
 * Calls WebCrawler::fetch on pages served by a local HTTP server and checks which are kept and
 * what the result holds. Each test registers its routes, fetches, then compares the returned
 * address, title, text, links or PDF file with what was served. A refused page comes back as an
 * empty optional that carries no reason, so several tests pair a refusal with a kept page that
 * differs in one point. Where it matters that nothing was sent, the server's list of received
 * targets is checked as well.
 */
#include "Kelvane/crawler/WebCrawler.h"

#include "KelvaneCore/documents/EmailParser.h"
#include "KelvaneCore/services/TextUnits.h"
#include "platform/paths/Paths.h"
#include "tests/support/RoutedServer.h"
#include "tests/support/TempHome.h"

#include <gtest/gtest.h>

#include <unistd.h>

#include <sys/stat.h>

#include <filesystem>

namespace kelvane {
namespace {

namespace fs = std::filesystem;
using kelvane::testing::RoutedServer;

using Headers = std::vector<std::pair<std::string, std::string>>;

const Headers html{{"Content-Type", "text/html; charset=utf-8"}};

// A page whose text is long enough for the standard options.
std::string ordinaryPage(const std::string& body) {
    return "<html><head><title>Fixture</title></head><body><main>" + body + "<p>" + std::string(300, 'w') +
           "</p></main></body></html>";
}

// GoogleTest builds a new fixture object for each test, so routes and recorded requests don't
// carry over. Checks that the target list is empty rely on this.
class CrawlFetchTest : public ::testing::Test {
protected:
    // Takes a target on the fixture's server and applies the loopback policy. Tests that need
    // another policy, a stop token or an unusual spelling of the address call WebCrawler::fetch
    // directly.
    std::optional<WebCrawler::FetchedPage> fetch(const std::string& target, const WebCrawler::Options& options = {},
                                                 const std::vector<std::string>& disallowed = {}) {
        return WebCrawler::fetch(server.url(target), options, disallowed, policy);
    }

    RoutedServer server;
    // Built from the server's own loopback address, which lets the crawl reach it. A policy built
    // from a public address refuses the same server, as the last test shows.
    platform::AddressPolicy policy = WebCrawler::addressPolicy("127.0.0.1");
};

TEST_F(CrawlFetchTest, AnHTMLPage) {
    // The links cover both kinds of relative address: "/menu" resolves against the server root,
    // and "other.html" against the page's folder, giving /docs/other.html.
    server.route("/docs/page.html",
                 RoutedServer::reply(200,
                                     ordinaryPage("<nav><a href=\"/menu\">Menu</a></nav><h1>Hello</h1>"
                                                  "<a href=\"other.html\">Other</a><img src=\"/a.png\" alt=\"An A\">"),
                                     html));
    auto page = fetch("/docs/page.html");
    ASSERT_TRUE(page.has_value());
    EXPECT_EQ(page->url, server.url("/docs/page.html"));
    EXPECT_EQ(page->title, "Fixture");
    ASSERT_TRUE(page->text.has_value());
    EXPECT_NE(page->text->find("Hello"), std::string::npos);
    EXPECT_EQ(page->text->find("Menu"), std::string::npos);  // furniture is not page text
    // The image appears in the text as Markdown, with its alt text and an absolute address, even
    // while image fetching is off.
    EXPECT_NE(page->text->find("![An A](" + server.url("/a.png") + ")"), std::string::npos);
    EXPECT_FALSE(page->pdfFile.has_value());
    // Links come from the whole page, furniture included.
    EXPECT_EQ(page->links, (std::vector<std::string>{server.url("/menu"), server.url("/docs/other.html")}));
    EXPECT_TRUE(page->images.empty());  // images are off

    WebCrawler::Options withImages;
    withImages.fetchImages = true;
    page = fetch("/docs/page.html", withImages);
    ASSERT_TRUE(page.has_value());
    EXPECT_EQ(page->images, std::vector<std::string>{server.url("/a.png")});

    auto requests = server.requests();
    ASSERT_FALSE(requests.empty());
    // The leading line break ties the match to the start of a header line, so the same words
    // inside another header's value would not pass.
    EXPECT_NE(requests[0].find("\r\nUser-Agent: Oskadel Kelvane"), std::string::npos) << requests[0];
    EXPECT_EQ(requests[0].find("Cookie"), std::string::npos);
}

TEST_F(CrawlFetchTest, SkipsWithoutARequest) {
    // Entries are plain string prefixes, not whole path segments, so "/private" also rules out
    // "/privateer".
    std::vector<std::string> disallowed{"/private", "/a b"};
    EXPECT_FALSE(fetch("/private/x.html", {}, disallowed));
    EXPECT_FALSE(fetch("/privateer", {}, disallowed));
    EXPECT_FALSE(fetch("/a%20b/c", {}, disallowed));  // the decoded path is tested
    // The extension is compared without regard to case, and the query is left out: "/a/b.Jpeg?x=1"
    // is judged by ".Jpeg".
    for (const char* target : {"/image.PNG", "/style.css", "/app.js", "/font.woff2", "/x.dmg", "/a/b.Jpeg?x=1"})
        EXPECT_FALSE(fetch(target)) << target;
    // None of these targets has a route, so the empty results alone would prove little. The empty
    // list shows that no request went out.
    EXPECT_TRUE(server.targets().empty());

    // The test is case-sensitive, on the path only; an empty path never matches "/".
    server.route("/Private/x.html", RoutedServer::reply(200, ordinaryPage("p"), html));
    server.route("/", RoutedServer::reply(200, ordinaryPage("root"), html));
    EXPECT_TRUE(fetch("/Private/x.html", {}, disallowed));
    // The address has no path at all, so the prefix "/" doesn't match, yet the request still
    // arrives as "/". The next fetch spells out the slash and is refused, which is why "/" is
    // listed only once below.
    EXPECT_TRUE(fetch("", {}, {"/"}));
    EXPECT_FALSE(fetch("/", {}, {"/"}));
    EXPECT_EQ(server.targets(), (std::vector<std::string>{"/Private/x.html", "/"}));
}

TEST_F(CrawlFetchTest, StatusAndRedirects) {
    server.route("/new", RoutedServer::reply(200, ordinaryPage("moved here"), html));
    server.redirect("/old", "/new");
    auto page = fetch("/old");
    ASSERT_TRUE(page.has_value());
    EXPECT_EQ(page->url, server.url("/new"));
    // Without a redirect the address stays as it was asked for.
    server.route("/", RoutedServer::reply(200, ordinaryPage("root"), html));
    page = fetch("");
    ASSERT_TRUE(page.has_value());
    EXPECT_EQ(page->url, server.url(""));
    // The uppercase scheme and the dot segments come back unchanged: without a redirect, the
    // reported address is the caller's own string, not a normalised form.
    page = WebCrawler::fetch("HTTP://127.0.0.1:" + std::to_string(server.port()) + "/a/../", {}, {}, policy);
    ASSERT_TRUE(page.has_value());
    EXPECT_EQ(page->url, "HTTP://127.0.0.1:" + std::to_string(server.port()) + "/a/../");

    // The error replies carry full-length pages, so it is the status and not the size that gets
    // them refused. The 201 shows that 200 is not the only status accepted.
    server.route("/missing", RoutedServer::reply(404, ordinaryPage("gone"), html));
    server.route("/broken", RoutedServer::reply(500, ordinaryPage("broken"), html));
    server.route("/empty", RoutedServer::reply(204, "", html));
    server.route("/created", RoutedServer::reply(201, ordinaryPage("made"), html));
    EXPECT_FALSE(fetch("/missing"));
    EXPECT_FALSE(fetch("/broken"));
    EXPECT_FALSE(fetch("/empty"));
    EXPECT_TRUE(fetch("/created"));
}

TEST_F(CrawlFetchTest, SizeBoundsAreInclusive) {
    WebCrawler::Options options;
    options.minBytes = 10;
    options.maxBytes = 20;
    const Headers text{{"Content-Type", "text/plain"}};
    for (int size : {9, 10, 20, 21})
        server.route("/s" + std::to_string(size) + ".txt", RoutedServer::reply(200, std::string(size, 'x'), text));
    EXPECT_FALSE(fetch("/s9.txt", options));
    EXPECT_TRUE(fetch("/s10.txt", options));
    EXPECT_TRUE(fetch("/s20.txt", options));
    EXPECT_FALSE(fetch("/s21.txt", options));
}

TEST_F(CrawlFetchTest, AnEndlessBodyIsCutOffAtTheLimit) {
    // One piece of 65,536 bytes is below the 100,000-byte limit, so the limit is only crossed
    // while the body is still arriving.
    RoutedServer::Reply endless = RoutedServer::reply(200, std::string(65536, 'x'), {{"Content-Type", "text/plain"}});
    endless.endless = true;
    server.route("/endless.txt", endless);
    WebCrawler::Options options;
    options.maxBytes = 100'000;
    EXPECT_FALSE(fetch("/endless.txt", options));
    // The server noticed the client go away, after little more than the limit and what
    // the sockets buffer.
    EXPECT_TRUE(server.waitForEndlessStop());
    // The bound is 64 MiB, far above the limit, to leave room for bytes that were sent into socket
    // buffers but never read by the client.
    EXPECT_LT(server.endlessBytesSent(), std::size_t{64} << 20);
}

TEST_F(CrawlFetchTest, AStoppedCrawlSkipsThePage) {
    server.route("/page.html", RoutedServer::reply(200, ordinaryPage("page"), html));
    std::stop_source stop;
    // The stop is requested before the fetch begins. The second call differs only in having no
    // token, so the stop is what causes the refusal.
    stop.request_stop();
    EXPECT_FALSE(WebCrawler::fetch(server.url("/page.html"), {}, {}, policy, stop.get_token()));
    EXPECT_TRUE(WebCrawler::fetch(server.url("/page.html"), {}, {}, policy));
}

TEST_F(CrawlFetchTest, Kinds) {
    const std::string pdfBytes = "%PDF-1.4\n" + std::string(300, 'p') + "\n%%EOF\n";
    const std::string markdown =
        "# Title\n\nSee [the guide](https://example.org/guide) and <a href=\"x.html\">x</a>.\n" + std::string(200, 'm');
    const std::string htmlBody = ordinaryPage("<a href=\"/linked\">l</a>");
    // A PDF is recognised by its content type in any letter case, or by a .pdf path when the type
    // is the generic application/octet-stream.
    server.route("/report", RoutedServer::reply(200, pdfBytes, {{"Content-Type", "Application/PDF"}}));
    server.route("/file.pdf", RoutedServer::reply(200, pdfBytes, {{"Content-Type", "application/octet-stream"}}));
    // Body and type are the same for "/x" and "/x.json"; only the extension differs. The first is
    // parsed as HTML and yields its link, the second is refused.
    server.route("/x", RoutedServer::reply(200, htmlBody, {{"Content-Type", "application/json"}}));
    server.route("/x.json", RoutedServer::reply(200, htmlBody, {{"Content-Type", "application/json"}}));
    server.route("/notes.md", RoutedServer::reply(200, markdown, {{"Content-Type", "text/markdown"}}));
    server.route("/notes", RoutedServer::reply(200, htmlBody, {{"Content-Type", "text/markdown"}}));
    server.route("/bare.md", RoutedServer::reply(200, markdown));
    server.route("/bare.txt", RoutedServer::reply(200, markdown));
    server.route("/plain.txt", RoutedServer::reply(200, markdown, {{"Content-Type", "text/plain; charset=utf-8"}}));
    server.route("/page.xml", RoutedServer::reply(200, htmlBody, {{"Content-Type", "application/xhtml+xml"}}));

    auto pdf = fetch("/report");
    ASSERT_TRUE(pdf.has_value());
    ASSERT_TRUE(pdf->pdfFile.has_value());
    EXPECT_FALSE(pdf->text.has_value());
    EXPECT_EQ(pdf->title, "report");
    EXPECT_TRUE(pdf->links.empty());
    EXPECT_EQ(pdf->pdfFile->parent_path(), platform::Paths::privateTemporaryFolder());
    const std::string name = pdf->pdfFile->filename().string();
    const std::string own = "crawl-" + std::to_string(::getpid()) + "-";
    // With process id 1234 the prefix "crawl-1234-" has 11 characters, so the whole name has 11 +
    // 36 + 4 = 51, the last four being ".pdf".
    EXPECT_TRUE(name.starts_with(own) && name.ends_with(".pdf") && name.size() == own.size() + 36 + 4) << name;
    EXPECT_EQ(kelvane::testing::readFile(*pdf->pdfFile), pdfBytes);
    struct stat info {};
    ASSERT_EQ(::stat(pdf->pdfFile->c_str(), &info), 0);
    // The mask keeps just the permission bits; 0600 lets only the owner read and write the file.
    EXPECT_EQ(info.st_mode & 0777, 0600u);
    auto second = fetch("/file.pdf");
    ASSERT_TRUE(second && second->pdfFile);
    EXPECT_NE(*second->pdfFile, *pdf->pdfFile);
    EXPECT_EQ(second->title, "file");
    // The files are still there after fetch returns, so the test has to delete them itself.
    fs::remove(*pdf->pdfFile);
    fs::remove(*second->pdfFile);

    auto json = fetch("/x");
    ASSERT_TRUE(json.has_value());
    EXPECT_EQ(json->links, std::vector<std::string>{server.url("/linked")});
    EXPECT_FALSE(fetch("/x.json"));

    auto md = fetch("/notes.md");
    ASSERT_TRUE(md.has_value());
    // Markdown is kept exactly as served, and neither its Markdown link nor its HTML anchor is
    // collected. Comparing the optional with a string also fails if there is no text.
    EXPECT_EQ(md->text, markdown);
    EXPECT_TRUE(md->links.empty());
    EXPECT_EQ(md->title, "notes");
    auto mdAsHtml = fetch("/notes");
    ASSERT_TRUE(mdAsHtml.has_value());
    EXPECT_EQ(mdAsHtml->links, std::vector<std::string>{server.url("/linked")});

    auto bare = fetch("/bare.md");
    ASSERT_TRUE(bare.has_value());
    EXPECT_EQ(bare->text, markdown);
    // With no content type given, the .md path is enough for the page to be kept, but .txt is not.
    EXPECT_FALSE(fetch("/bare.txt"));
    auto plain = fetch("/plain.txt");
    ASSERT_TRUE(plain.has_value());
    EXPECT_EQ(plain->text, markdown);
    EXPECT_TRUE(fetch("/page.xml"));
}

TEST_F(CrawlFetchTest, TextLengthAgainstAQuarterOfMinBytes) {
    WebCrawler::Options options;
    // A quarter of 200 is 50, so 49 characters of text are too few and 50 are just enough.
    options.minBytes = 200;
    auto pageWith = [](int characters) {
        // The comment pads the body past minBytes without adding text.
        return "<html><!--" + std::string(300, '-') + "--><body><span>" + std::string(characters, 'c') +
               "</span></body></html>";
    };
    // Makes sure the HTML conversion adds no characters of its own, which would shift the boundary
    // under test.
    ASSERT_EQ(graphemeCount(EmailParser::htmlToText(pageWith(49))), 49u);
    server.route("/49", RoutedServer::reply(200, pageWith(49), html));
    server.route("/50", RoutedServer::reply(200, pageWith(50), html));
    EXPECT_FALSE(fetch("/49", options));
    auto kept = fetch("/50", options);
    ASSERT_TRUE(kept.has_value());
    EXPECT_EQ(graphemeCount(*kept->text), 50u);
}

TEST_F(CrawlFetchTest, CharsetFromTheHeaderOrThePage) {
    // The literal is split after \xDF because a hex escape takes in every hex digit that follows,
    // and the "e" is one.
    const std::string latin1 =
        "<html><body><p>Gr\xFC\xDF"
        "e aus K\xF6ln " +
        std::string(300, 'w') + "</p></body></html>";
    server.route("/header", RoutedServer::reply(200, latin1, {{"Content-Type", "text/html; charset=ISO-8859-1"}}));
    // Dropping the first 6 characters removes "<html>", so the new opening with its meta tag can
    // replace it. The three accented letters have the same byte values in both charsets.
    const std::string withMeta = "<html><head><meta charset=\"windows-1252\"></head>" + latin1.substr(6);
    server.route("/meta", RoutedServer::reply(200, withMeta, {{"Content-Type", "text/html"}}));
    for (const char* target : {"/header", "/meta"}) {
        auto page = fetch(target);
        ASSERT_TRUE(page.has_value()) << target;
        EXPECT_NE(page->text->find("Gr\xC3\xBC\xC3\x9F"
                                   "e aus K\xC3\xB6ln"),
                  std::string::npos)
            << target;
    }
}

TEST_F(CrawlFetchTest, TheAddressPolicyTravelsWithTheFetch) {
    server.route("/page.html", RoutedServer::reply(200, ordinaryPage("local"), html));
    // A crawl of a public site does not reach this machine's loopback server.
    EXPECT_FALSE(WebCrawler::fetch(server.url("/page.html"), {}, {}, WebCrawler::addressPolicy("93.184.216.34")));
    EXPECT_TRUE(server.targets().empty());
    // Nor the cloud metadata address, from a public or a loopback crawl: refused before connecting.
    for (const auto& crawl : {WebCrawler::addressPolicy("93.184.216.34"), policy})
        EXPECT_FALSE(WebCrawler::fetch("http://169.254.169.254/latest/meta-data/photo.heic", {}, {}, crawl));

    auto own = kelvane::testing::ownNonLoopbackAddress();
    // The rest needs a second server that is not on loopback. The checks above have already run
    // when the test is skipped here.
    if (!own || platform::AddressPolicy::classify(*own) == platform::AddressClass::loopback)
        GTEST_SKIP() << "this machine has no address outside the loopback class";
    RoutedServer outside(*own);
    outside.route("/page.html", RoutedServer::reply(200, ordinaryPage("outside"), html));
    outside.redirect("/away", server.url("/page.html"));
    auto outsidePolicy = WebCrawler::addressPolicy(*own);
    // This fetch shows that the policy does reach the outside server, so the refusal of "/away"
    // comes from its redirect to loopback. The policy therefore covers redirect targets too, and
    // the loopback server sees no request.
    EXPECT_TRUE(WebCrawler::fetch(outside.url("/page.html"), {}, {}, outsidePolicy));
    EXPECT_FALSE(WebCrawler::fetch(outside.url("/away"), {}, {}, outsidePolicy));
    EXPECT_TRUE(server.targets().empty());
}

}  // namespace
}  // namespace kelvane
