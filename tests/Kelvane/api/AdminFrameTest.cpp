// The admin tables in match order and the pieces every admin handler shares.
#include "KelvaneCore/services/GivenName.h"
#include "tests/support/StoredNames.h"
#include "tests/Kelvane/api/RequestLogFixture.h"

#include <gmock/gmock.h>

namespace kelvane {
namespace {

using namespace kelvane::testing;

// Copies the characters one for one and adds no terminator, so "%PDF-1" becomes 6 bytes.
// DownloadAnswer counts on that when it expects a content length of 6.
Data bytesOf(const std::string& text) {
    return Data(text.begin(), text.end());
}

//! The position (from 1) of a route in the full match order.
int positionOf(const APIServer::AdminRoute* route) {
    // The search compares addresses, not contents, so both tables are bound by reference. A copied
    // table would hold its routes at other addresses and every lookup would end in 0.
    const auto& first = APIServer::adminRoutes();
    for (std::size_t i = 0; i < first.size(); ++i)
        if (&first[i] == route) return static_cast<int>(i) + 1;
    // Row routes are numbered on after the admin table: with 61 admin routes, the first row route
    // is 62.
    const auto& rows = APIServer::rowRoutes();
    for (std::size_t i = 0; i < rows.size(); ++i)
        if (&rows[i] == route) return static_cast<int>(first.size() + i) + 1;
    // Positions start at 1, so 0 is free to mean that the route is in neither table.
    return 0;
}

// Folds "nothing matched" into the same 0 that positionOf gives for an unknown route, so a test
// can compare one number without touching an empty match.
int matched(const std::string& method, const std::string& path) {
    auto match = APIServer::matchAdminRoute(method, path);
    return match ? positionOf(match->route) : 0;
}

TEST(AdminTablesTest, EveryRouteIsReachedInItsPlace) {
    // The six partial tables add up to the whole: 21 + 3 + 7 + 9 + 15 + 6 = 61. The requests below
    // fall into the same runs, so positions 22 to 24 are the document routes and 41 to 55 the
    // project settings. A new route changes its own table's size, the sum, and the request list.
    EXPECT_EQ(APIServer::adminOwnRoutes().size(), 21u);
    EXPECT_EQ(APIServer::adminDocumentRoutes().size(), 3u);
    EXPECT_EQ(APIServer::adminFolderRoutes().size(), 7u);
    EXPECT_EQ(APIServer::adminChatRoutes().size(), 9u);
    EXPECT_EQ(APIServer::adminProjectSettingsRoutes().size(), 15u);
    EXPECT_EQ(APIServer::adminDocumentTypeRoutes().size(), 6u);
    EXPECT_EQ(APIServer::rowRoutes().size(), 3u);
    EXPECT_EQ(APIServer::adminRoutes().size(), 61u);

    // One concrete request per route, in match order; literal segments that a parameter
    // could take stand where the tables rely on the order.
    const std::vector<std::pair<std::string, std::string>> requests = {
        {"GET", "/admin/projects"},
        {"POST", "/admin/projects"},
        {"PATCH", "/admin/projects/P"},
        {"DELETE", "/admin/projects/P"},
        {"GET", "/admin/search"},
        {"PUT", "/admin/documents/D/note"},
        {"GET", "/admin/documents"},
        {"POST", "/admin/documents"},
        {"DELETE", "/admin/documents/D"},
        {"GET", "/admin/documents/D/tags"},
        {"POST", "/admin/documents/D/tags"},
        {"DELETE", "/admin/documents/D/tags/T"},
        {"GET", "/admin/documents/D/deadline"},
        {"POST", "/admin/documents/D/deadline"},
        {"PUT", "/admin/documents/D/deadline"},
        {"DELETE", "/admin/documents/D/deadline"},
        {"GET", "/admin/qa"},
        {"POST", "/admin/qa"},
        {"DELETE", "/admin/qa/Q"},
        {"GET", "/admin/tags"},
        {"DELETE", "/admin/tags/T"},
        {"GET", "/admin/documents/D/content"},
        {"GET", "/admin/documents/D"},
        {"PATCH", "/admin/documents/D"},
        {"GET", "/admin/folders"},
        {"POST", "/admin/folders"},
        {"PATCH", "/admin/folders/F"},
        {"DELETE", "/admin/folders/F"},
        {"GET", "/admin/folders/F/tags"},
        {"POST", "/admin/folders/F/tags"},
        {"DELETE", "/admin/folders/F/tags/T"},
        {"GET", "/admin/chats"},
        {"POST", "/admin/chats"},
        {"GET", "/admin/chats/C/messages"},
        {"POST", "/admin/chats/C/messages"},
        {"GET", "/admin/chats/C/documents"},
        {"POST", "/admin/chats/C/documents"},
        {"DELETE", "/admin/chats/C/documents/D"},
        {"PATCH", "/admin/chats/C"},
        {"DELETE", "/admin/chats/C"},
        {"GET", "/admin/projects/P"},
        {"GET", "/admin/documents/D/note"},
        {"POST", "/admin/documents/D/note"},
        {"DELETE", "/admin/documents/D/note"},
        {"GET", "/admin/documents/D/versions"},
        {"POST", "/admin/documents/D/versions"},
        {"POST", "/admin/documents/D/versions/V/activate"},
        {"DELETE", "/admin/documents/D/versions/V"},
        {"GET", "/admin/smart-searches"},
        {"POST", "/admin/smart-searches"},
        {"PATCH", "/admin/smart-searches/S"},
        {"DELETE", "/admin/smart-searches/S"},
        {"GET", "/admin/stats"},
        {"GET", "/admin/settings"},
        {"PATCH", "/admin/settings"},
        {"GET", "/admin/documenttypes"},
        {"POST", "/admin/documenttypes"},
        {"GET", "/admin/documenttypes/T"},
        {"PATCH", "/admin/documenttypes/T"},
        {"PUT", "/admin/documenttypes/T"},
        {"DELETE", "/admin/documenttypes/T"},
        {"GET", "/admin/documents/D/rows"},
        {"PUT", "/admin/documents/D/rows"},
        {"GET", "/admin/projects/P/rows.csv"},
    };
    // 61 admin routes and 3 row routes. Without this check, a list cut short at its end would
    // still pass the loop and leave the last routes untried.
    ASSERT_EQ(requests.size(), 64u);
    // The index is the expectation, so a request has to be inserted exactly where its route
    // stands. If an earlier route with a parameter swallows a request, the match shows up as a
    // lower number than expected.
    for (std::size_t i = 0; i < requests.size(); ++i)
        EXPECT_EQ(matched(requests[i].first, requests[i].second), static_cast<int>(i) + 1)
            << requests[i].first << " " << requests[i].second;
}

TEST(AdminTablesTest, SplittingDecodingAndMethods) {
    struct Case {
        std::string method, path;
        int route;  // 0: none
        std::map<std::string, std::string> params;
    };
    // The positions are those of the list in the test above and shift with it. An empty segment is
    // dropped, so a trailing or doubled slash still reaches route 7. Splitting comes before
    // decoding: "a%2Fb" stays one segment and becomes "a/b", where decoding first would give two
    // segments. "%zz" is kept as written and "+" is not turned into a space. Methods and literal
    // segments are matched with their case, and a parameter takes even a word that is a literal
    // elsewhere, such as "stats".
    const std::vector<Case> cases = {
        {"GET", "/admin/documents/", 7, {}},
        {"GET", "/admin//documents", 7, {}},
        {"get", "/admin/documents", 0, {}},
        {"PATCH", "/admin/tags/x", 0, {}},
        {"GET", "/admin", 0, {}},
        {"DELETE", "/admin/tags/a%2Fb", 21, {{"name", "a/b"}}},
        {"DELETE", "/admin/documents/D1/tags/Q%26A", 12, {{"id", "D1"}, {"name", "Q&A"}}},
        {"DELETE", "/admin/tags/%zz", 21, {{"name", "%zz"}}},
        {"DELETE", "/admin/tags/a+b", 21, {{"name", "a+b"}}},
        {"GET", "/admin/Documents", 0, {}},
        {"GET", "/admin/documents/stats", 23, {{"id", "stats"}}},
    };
    for (const auto& c : cases) {
        auto match = APIServer::matchAdminRoute(c.method, c.path);
        EXPECT_EQ(match ? positionOf(match->route) : 0, c.route) << c.method << " " << c.path;
        // The whole map is compared, so a surplus parameter fails as much as a missing one.
        if (match) {
            EXPECT_EQ(match->params, c.params) << c.path;
        }
    }
}

TEST(AdminFrameTest, DecodingABodyAsObject) {
    // A body of no bytes counts as an empty object, but a single space in the list below is
    // refused. Valid JSON that is not an object, such as "null" or "[1]", is refused as well.
    EXPECT_EQ(APIServer::decodeJSONObject({}), nlohmann::json::object());
    for (const std::string body : {"[1]", "\"text\"", "null", "3", "true", "not json", "{\"a\":1", " "})
        EXPECT_FALSE(APIServer::decodeJSONObject(bytesOf(body))) << body;
    auto object = APIServer::decodeJSONObject(bytesOf(R"({"a":1,"b":{"c":[null,"x"]}})"));
    // ASSERT ends the test here, since the next lines dereference the optional.
    ASSERT_TRUE(object);
    EXPECT_EQ((*object)["a"], 1);
    EXPECT_TRUE((*object)["b"]["c"][0].is_null());
}

// The header carries the name twice: a plain ASCII form in quotes and a percent-encoded UTF-8
// form. For the byte FF in the last check, the shown form is "%FF"; its percent sign turns into
// "_" in the first form and into "%25" in the second, hence "bad_FF.pdf" and "bad%25FF.pdf".
TEST(AdminFrameTest, AttachmentNames) {
    const std::string name = "R\xC3\xA9sum\xC3\xA9 \"v2\".pdf";
    // Each two-byte letter gives one "_" in the ASCII form but two escapes, "%C3%A9", in the
    // other. The quotes are replaced too, because a bare one would end the quoted value early.
    EXPECT_EQ(givenname::attachmentDisposition(name),
              "attachment; filename=\"R_sum_ _v2_.pdf\"; filename*=UTF-8''R%C3%A9sum%C3%A9%20%22v2%22.pdf");
    EXPECT_EQ(givenname::asciiForm("a;b\\c\td.txt"), "a_b_c_d.txt");
    // Only RFC 5987's attribute characters go unencoded: not "'", "(", ")" or "/".
    EXPECT_THAT(givenname::attachmentDisposition("a;b/c~(1).txt"), ::testing::EndsWith("''a%3Bb%2Fc~%281%29.txt"));
    // Four bytes, one character, one "_": the replacement goes by character, not by byte.
    EXPECT_EQ(givenname::asciiForm("\xF0\x9F\x93\x84.pdf"), "_.pdf");
    // A name that is not UTF-8 is sent as its shown form (each such byte visibly escaped), never
    // as an empty name.
    EXPECT_THAT(givenname::attachmentDisposition("bad\xFF.pdf"),
                ::testing::EndsWith("filename=\"bad_FF.pdf\"; filename*=UTF-8''bad%25FF.pdf"));
}

class AdminFrameServerTest : public RequestLogFixture {};

TEST_F(AdminFrameServerTest, LookupsById) {
    // This store stays empty. It is there so that a lookup which merely took the first store would
    // give the wrong projectId for the folder.
    const std::string first = makeStore("First");
    const std::string second = makeStore("Second");
    store.addDocument("DOC1", second, kelvane::testing::storedName("a.pdf"), KBSourceType::document, 1, "m",
                      std::nullopt, std::nullopt, std::chrono::system_clock::now());
    // A question and answer pair goes in through the same call as a file and differs by its source
    // type, so the lookup by id has to find both kinds.
    store.addDocument("QA1", second, kelvane::testing::storedName("Q&A"), KBSourceType::qa, 1, "m", std::nullopt,
                      std::nullopt, std::chrono::system_clock::now());
    store.createFolder(second, std::nullopt, kelvane::testing::folderName("Inbox"), "F1",
                       std::chrono::system_clock::now(), std::nullopt, std::nullopt, {}, std::nullopt);
    EXPECT_EQ(APIServer::document("DOC1")->filename, "a.pdf");
    EXPECT_EQ(APIServer::document("QA1")->sourceType, KBSourceType::qa);
    // Ids are compared with their case, so "doc1" does not find "DOC1".
    EXPECT_FALSE(APIServer::document("doc1"));
    EXPECT_EQ(APIServer::folder("F1")->projectId, second);
    EXPECT_FALSE(APIServer::folder("F2"));
    (void)first;
}

TEST_F(AdminFrameServerTest, DownloadAnswer) {
    startServer();
    StandInAnswers standIn;
    // The handler stands in for the task itself and answers straight on the connection, so what
    // comes back over the socket is sendData's own framing and headers.
    server->useTaskHandler([](APIServer&, const APIServer::ParsedRequest&, APIServer::ConnectionPtr connection) {
        APIServer::sendData(connection, 200, "OK", "application/pdf", "R\xC3\xA9sum\xC3\xA9.pdf", bytesOf("%PDF-1"));
    });
    auto response = roundTrip(port, "POST /ask HTTP/1.1\r\nX-API-Key: " + apiKey + "\r\nContent-Length: 0\r\n\r\n");
    EXPECT_EQ(response.status, 200);
    EXPECT_EQ(response.headers["content-type"], "application/pdf");
    EXPECT_EQ(response.headers["content-disposition"],
              "attachment; filename=\"R_sum_.pdf\"; filename*=UTF-8''R%C3%A9sum%C3%A9.pdf");
    // Counted in bytes of the body: "%PDF-1" has 6.
    EXPECT_EQ(response.headers["content-length"], "6");
    EXPECT_EQ(response.body, "%PDF-1");
}

}  // namespace
}  // namespace kelvane
