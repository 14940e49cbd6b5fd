// The served description of the question page's routes against the routes themselves: every
// "/web" operation is called, and each reply's status, content type and body (every event of
// a stream) must be what the description gives for it.
#include "Kelvane/api/HTTPText.h"
#include "Kelvane/api/OpenAPIDocument.h"
#include "Kelvane/websharing/WebfreigabeStore.h"
#include "platform/image/ImageBands.h"
#include "platform/pdf/PdfCanvas.h"
#include "tests/Kelvane/api/DescriptionCheck.h"
#include "tests/Kelvane/api/OpenAIFixture.h"

#include <gmock/gmock.h>

#include <set>

namespace kelvane {
namespace {

using namespace kelvane::testing;
using J = nlohmann::json;

// Compares the served API description with the live behaviour of the question page's routes, in
// both directions. The fixture opens a running server to plain HTTP requests through web() and
// publishes stores through share(), which writes the same setting the server reads. The test
// prepares stores and files, lists the calls with their expected status, compares the set of
// called operations with the described ones, then sends the calls one by one and looks up each
// reply in the description. The password hook and the throttle are shared by the whole process, so
// the fixture sets or clears them around each test.
class WebDescriptionTest : public OpenAIFixture {
protected:
    void SetUp() override {
        OpenAIFixture::SetUp();
        // The hook receives the delay and returns at once, so a reply held back after a wrong
        // password costs the test no real seconds.
        APIServer::useWebPasswordWait([](std::chrono::milliseconds) {});
    }
    void TearDown() override {
        // The hook is static and the throttle is a shared instance, so both outlive this test;
        // left as they are, they would carry the missing delay and the counted failures into the
        // next one.
        APIServer::useWebPasswordWait({});
        PasswordThrottle::shared().forget();
        OpenAIFixture::TearDown();
    }
    Response web(const std::string& method, const std::string& target, const std::string& body = "",
                 const std::string& extraHeaders = "") {
        // The question page sends its questions as JSON; the server takes no other type.
        const std::string type = method == "POST" && extraHeaders.find("Content-Type") == std::string::npos
                                     ? "Content-Type: application/json\r\n"
                                     : "";
        // extraHeaders goes in unchanged between the other header lines, so each header in it must
        // bring its own "\r\n", as "X-Web-Password: pw\r\n" does. The length counts bytes, which
        // is what HTTP expects for UTF-8 bodies too.
        std::string text = method + " " + target + " HTTP/1.1\r\n" + type + extraHeaders +
                           "Content-Length: " + std::to_string(body.size()) + "\r\n\r\n" + body;
        // The round trip blocks until the reply is there, so it runs on another thread while this
        // one drains the main executor. Waiting here with get() alone would leave work queued for
        // that executor undone, and a reply depending on it would never come.
        auto future = std::async(std::launch::async, [this, text] { return roundTrip(port, text); });
        while (future.wait_for(std::chrono::milliseconds(1)) != std::future_status::ready)
            MainExecutor::shared().drain();
        return future.get();
    }
    // Passes the present setting text to gesetzt and stores what comes back, so shares made
    // earlier in the test stay. A setting not yet written counts as empty text, and leaving out
    // the hash makes a share without a password.
    void share(const std::string& projectId, const std::string& slug, std::optional<std::string> hash = {}) {
        auto text = settings.string(SettingsKeys::apiServerWebSharedProjects).value_or("");
        settings.set(SettingsKeys::apiServerWebSharedProjects,
                     WebfreigabeStore::gesetzt(Webfreigabe{projectId, slug, std::move(hash)}, projectId, text));
    }
};

TEST_F(WebDescriptionTest, EveryWebRouteAnswersAsDescribed) {
    const J document = J::parse(OpenAPIDocument::json());
    const Schemas schemas(document);

    // One store open to everyone, one behind the password "pw" and one without documents: with
    // them the same route can be driven to 200 and to 401 by changing only the project or
    // document.
    const std::string open = storeWithDocument("Contracts");
    const std::string locked = storeWithDocument("Locked");
    const std::string empty = makeStore("Empty");
    share(open, "contracts");
    share(locked, "locked", WebfreigabeStore::hash("pw"));
    share(empty, "empty");
    platform::PdfCanvas canvas(595.0, 842.0);
    canvas.beginPage();
    canvas.textLine("Page 1", 72, 720, false, 12, {});
    const auto pdf = canvas.finish();
    const std::string pdfDoc = addDocument(open, "offer.pdf");
    writeFile(files.storedFileURL(pdfDoc, "offer.pdf"), std::string(pdf.begin(), pdf.end()));
    // 2 x 2 pixels with three colour bytes each make the 12 bytes; a different size needs a
    // matching byte count.
    const auto png = *platform::ImageBands::pngFromRGB(std::vector<std::uint8_t>(12, 200), 2, 2);
    const std::string pngDoc = addDocument(open, "photo.png");
    writeFile(files.storedFileURL(pngDoc, "photo.png"), std::string(png.begin(), png.end()));
    const std::string word = addDocument(open, "letter.docx");
    // The bytes only begin like a ZIP container, which is what a .docx is. That is enough here,
    // since the file route hands the document out with 200 and the page route refuses it with 415.
    writeFile(files.storedFileURL(word, "letter.docx"), "PK\x03\x04 not really a document");
    // Registered without a stored file, so the id is known but the page and file routes must both
    // answer 404.
    const std::string noFile = addDocument(open, "gone.pdf");
    const std::string lockedDoc = addDocument(locked, "secret.pdf");
    // The locked document has a real PDF behind it, so its 401 comes from the password and not
    // from a missing file.
    writeFile(files.storedFileURL(lockedDoc, "secret.pdf"), std::string(pdf.begin(), pdf.end()));

    // Sends all four properties the description allows, with one earlier question and answer as
    // history. Each brace list of name and value pairs becomes an object, and the list of the two
    // objects becomes an array.
    const auto askBody = [](const std::string& project, const std::string& question) {
        return J({{"project", project},
                  {"question", question},
                  {"session", "s1"},
                  {"history", {{{"role", "user"}, {"text", "Before?"}}, {{"role", "assistant"}, {"text", "Yes."}}}}})
            .dump();
    };
    struct Call {
        std::string method, path;  // as in the description
        std::string target, body, headers;
        int status;
        bool pageOff = false;
    };
    // The 503 rows repeat a request that gets 200 further up, so the switched-off page alone
    // explains the difference. "/web" itself still answers 200 with the page off. Several rows may
    // share one operation, as the six for "/web/ask" do, to reach its different replies.
    const std::vector<Call> calls = {
        {"get", "/web", "/web", "", "", 200},
        {"get", "/web", "/web?lang=de", "", "", 200, true},
        {"get", "/web/{slug}", "/web/contracts", "", "", 200},
        {"get", "/web/{slug}", "/web/Not_A_Slug", "", "", 404},
        {"get", "/web/projects", "/web/projects", "", "", 200},
        {"get", "/web/projects", "/web/projects", "", "", 503, true},
        {"post", "/web/ask", "/web/ask", askBody(open, "Rent?"), "", 200},
        {"post", "/web/ask", "/web/ask", askBody(empty, "Rent?"), "", 200},
        {"post", "/web/ask", "/web/ask", R"({"question":"Rent?"})", "", 400},
        {"post", "/web/ask", "/web/ask", askBody(locked, "Rent?"), "", 401},
        {"post", "/web/ask", "/web/ask", askBody("no such store", "Rent?"), "", 404},
        {"post", "/web/ask", "/web/ask", askBody(open, "Rent?"), "", 503, true},
        {"get", "/web/page", "/web/page?doc=" + pdfDoc, "", "", 200},
        {"get", "/web/page", "/web/page?doc=" + pngDoc, "", "", 200},
        {"get", "/web/page", "/web/page", "", "", 400},
        {"get", "/web/page", "/web/page?doc=" + lockedDoc, "", "", 401},
        {"get", "/web/page", "/web/page?doc=unknown", "", "", 404},
        {"get", "/web/page", "/web/page?doc=" + noFile, "", "", 404},
        {"get", "/web/page", "/web/page?doc=" + word, "", "", 415},
        {"get", "/web/page", "/web/page?doc=" + pdfDoc, "", "", 503, true},
        {"get", "/web/file", "/web/file?doc=" + word, "", "", 200},
        {"get", "/web/file", "/web/file?doc=" + lockedDoc, "", "X-Web-Password: pw\r\n", 200},
        {"get", "/web/file", "/web/file?doc=", "", "", 400},
        {"get", "/web/file", "/web/file?doc=" + lockedDoc, "", "", 401},
        {"get", "/web/file", "/web/file?doc=" + noFile, "", "", 404},
        {"get", "/web/file", "/web/file?doc=" + word, "", "", 503, true},
    };

    // Every described operation under /web is called, and nothing undescribed is.
    std::set<std::pair<std::string, std::string>> described, called;
    // Each key below a path counts as an operation. The test for "/web" itself or the prefix
    // "/web/" keeps out paths that merely start with the same letters.
    for (auto path = document["paths"].begin(); path != document["paths"].end(); ++path)
        if (path.key() == "/web" || path.key().starts_with("/web/"))
            for (auto op = path.value().begin(); op != path.value().end(); ++op)
                described.insert({op.key(), path.key()});
    for (const auto& c : calls) called.insert({c.method, c.path});
    EXPECT_EQ(described, called);

    for (const auto& c : calls) {
        SCOPED_TRACE(c.method + " " + c.target + " -> " + std::to_string(c.status));
        // Set anew for each row, because a value left by a pageOff row would otherwise switch the
        // page off for the rows after it.
        settings.set(SettingsKeys::apiServerWebEnabled, !c.pageOff);
        replyStreamed({"The rent", " is 900 euros [1]."});
        // The description keys its methods in lower case, the request line needs upper case.
        // Whatever is not "get" is sent as POST, so a row with a third method needs a change here.
        const std::string method = c.method == "get" ? "GET" : "POST";
        auto response = web(method, c.target, c.body, c.headers);
        ASSERT_EQ(response.status, c.status) << response.body.substr(0, 300);
        // No browser takes a reply for another type than it names: a file, a page image, JSON.
        EXPECT_EQ(response.headers["x-content-type-options"], "nosniff");
        const J& operation = document["paths"][c.path][c.method];
        const std::string status = std::to_string(c.status);
        // Stops before the lookup below, since indexing a constant JSON object with a missing key
        // is undefined.
        ASSERT_TRUE(operation["responses"].contains(status)) << "status not described";
        J described = operation["responses"][status];
        if (described.contains("$ref")) {
            // A reference such as "#/components/responses/X" loses its "#" and is then a JSON
            // pointer into the document. One step is followed; the target must hold the response
            // itself.
            const std::string pointer = described["$ref"].get<std::string>().substr(1);
            described = document.at(J::json_pointer(pointer));
        }
        const auto media = coveringMediaType(described["content"], response.headers["content-type"]);
        ASSERT_TRUE(media) << "content type " << response.headers["content-type"] << " not described";
        const J& schema = described["content"][*media]["schema"];
        // A response described without headers gives an empty object and no checks. Otherwise
        // every header named there must be in the reply, looked up in lower case as the reply's
        // map is keyed.
        const J headers = described.value("headers", J::object());
        for (auto header = headers.begin(); header != headers.end(); ++header)
            EXPECT_TRUE(response.headers.contains(http::lowercased(header.key()))) << header.key();
        // Files, images and HTML match neither branch; for them status, type and headers are the
        // whole check.
        if (*media == "application/json") {
            EXPECT_EQ(schemas.check(J::parse(response.body), schema), std::vector<std::string>());
        } else if (*media == "text/event-stream") {
            auto list = events(response.body);
            ASSERT_FALSE(list.empty());
            EXPECT_EQ(list.back(), J("[DONE]"));
            // The last event is the end marker and follows no schema, so it is left out: of four
            // events, 0 to 2 are checked.
            for (std::size_t i = 0; i + 1 < list.size(); ++i)
                EXPECT_EQ(schemas.check(list[i], schema, "event " + std::to_string(i)), std::vector<std::string>());
        }
    }

    // The question's body as described is what the route takes.
    const J request = document["components"]["schemas"]["WebAskRequest"];
    // JSON arrays compare element by element, so the order of the required names counts here,
    // while the property names below are compared as a set.
    EXPECT_EQ(request["required"], J({"project", "question"}));
    std::set<std::string> keys;
    for (auto it = request["properties"].begin(); it != request["properties"].end(); ++it) keys.insert(it.key());
    EXPECT_EQ(keys, (std::set<std::string>{"project", "question", "session", "history"}));
}

}  // namespace
}  // namespace kelvane
