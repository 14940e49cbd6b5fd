// POST "/metadata" over a real socket: the PDF's pages, attributes and text layer, an
// image's metadata, the file and JSON forms, and the refusals.
#include "tests/Kelvane/api/RequestLogFixture.h"

#include "KelvaneCore/store/VaultCrypto.h"
#include "tests/platform/pdf/fixtures/OcrFixtures.h"

#include <gmock/gmock.h>

namespace kelvane {
namespace {

using namespace kelvane::testing;
using J = nlohmann::json;

class MetadataEndpointTest : public RequestLogFixture {
protected:
    void SetUp() override {
        RequestLogFixture::SetUp();
        // The server starts only after the base fixture is set up; post() then uses its port and
        // key.
        startServer();
    }
    // Writes the request by hand, so the content type and the body arrive exactly as a case gives
    // them. The length counts bytes, which lets binary bodies with zero bytes through whole.
    Response post(const std::string& target, const std::string& contentType, const std::string& body) {
        return roundTrip(port, "POST " + target + " HTTP/1.1\r\nX-API-Key: " + apiKey +
                                   "\r\nContent-Type: " + contentType +
                                   "\r\nContent-Length: " + std::to_string(body.size()) + "\r\n\r\n" + body);
    }
    static std::string text(const Bytes& bytes) { return std::string(bytes.begin(), bytes.end()); }
};

TEST_F(MetadataEndpointTest, APDFsPagesAttributesAndTextLayer) {
    std::vector<FixturePage> pages;
    FixturePage scan;
    // Fractions show the rounding to whole points: 300.5 is answered as 301 and 120.4 as 120. The
    // expected page size is that of this first page.
    scan.width = 300.5;
    scan.height = 120.4;
    // This page is only a picture of text and has no text layer, which makes it the one page
    // without text among those checked.
    scan.image = renderedText({FixtureText{"Scan"}});
    pages.push_back(scan);
    // Adds "Page 2" to "Page 12", which makes 12 pages with the scan. Only the first five are
    // checked for text: the scan has none and four pages do, hence 4 of 5.
    for (int i = 0; i < 11; ++i) {
        FixturePage page;
        page.texts = {FixtureText{"Page " + std::to_string(i + 2)}};
        pages.push_back(page);
    }
    FixtureOptions options;
    // The empty author must be left out of the answer rather than returned as an empty text, and
    // the PDF date must come back in ISO form, still in UTC.
    options.info = {{"/Title", "Lease"}, {"/Author", ""}, {"/CreationDate", "D:20261001081244Z"}};
    auto pdf = makePdf(pages, options);

    // Sent as the file itself under an image type: the first bytes make it a PDF.
    auto response = post("/metadata?filename=lease.pdf", "image/png", text(pdf));
    ASSERT_EQ(response.status, 200) << response.body;
    auto body = J::parse(response.body);
    EXPECT_EQ(body["kind"], "pdf");
    EXPECT_EQ(body["pageCount"], 12);
    EXPECT_EQ(body["encrypted"], false);
    EXPECT_EQ(body["locked"], false);
    EXPECT_EQ(body["attributes"]["title"], "Lease");
    EXPECT_FALSE(body["attributes"].contains("author"));
    EXPECT_EQ(body["attributes"]["creationDate"], "2026-10-01T08:12:44Z");
    EXPECT_EQ(body["pageSize"], J({{"width", 301}, {"height", 120}, {"unit", "pt"}}));
    EXPECT_EQ(body["pagesWithTextOfFirst"], J({{"withText", 4}, {"checked", 5}}));
    EXPECT_EQ(body["hasTextLayer"], true);
    EXPECT_EQ(body["mimeType"], "application/pdf");
    EXPECT_EQ(body["bytes"], pdf.size());
    EXPECT_EQ(body["filename"], "lease.pdf");
    // The duration differs from run to run, so only its type is checked.
    EXPECT_TRUE(body["ms"].is_number_integer());

    // Three pages without attributes, as JSON without a type.
    FixturePage plain;
    plain.texts = {FixtureText{"x"}};
    auto small =
        post("/metadata", "application/json", J({{"data", base64Encode(makePdf({plain, plain, plain}))}}).dump());
    ASSERT_EQ(small.status, 200) << small.body;
    auto smallBody = J::parse(small.body);
    // The number checked is capped by the page count: three pages give 3, not 5.
    EXPECT_EQ(smallBody["pagesWithTextOfFirst"]["checked"], 3);
    // With no attributes and no filename the keys are absent altogether, not null or empty.
    EXPECT_FALSE(smallBody.contains("attributes"));
    EXPECT_FALSE(smallBody.contains("filename"));
}

TEST_F(MetadataEndpointTest, Refusals) {
    // A valid image, so the cases that declare it a PDF fail because of the declared type and not
    // because of damaged bytes.
    const std::string png = text(pngBytes(renderedText({FixtureText{"x"}})));
    struct Case {
        std::string contentType;
        std::string body;
        int status;
        std::string error;
    };
    // Characters outside ASCII are written as their UTF-8 bytes, since the answer is compared byte
    // for byte.
    const std::string jsonFailure =
        "Body must be JSON with Base64 \"data\" (image or PDF) \xE2\x80\x93 or the file itself with Content-Type "
        "image/\xE2\x80\xA6 or application/pdf.";
    // Missing or wrongly declared input answers 400, while an image type whose bytes cannot be
    // read answers 415. The mimeType case has non-empty data, so the empty-file refusal does not
    // come first. The two PDF cases also show that upper case and a charset parameter do not hide
    // the type.
    const std::vector<Case> cases = {
        {"image/jpeg", "", 400,
         "The body is empty \xE2\x80\x93 send the file bytes, e.g. curl --data-binary @photo.jpg."},
        {"application/json", R"({"data":""})", 400, "The file is empty: \"data\" holds no bytes."},
        {"application/json", R"({"data":"AAAA","mimeType":7})", 400, "\"mimeType\" must be a text."},
        {"text/plain", "hello", 400, jsonFailure},
        // An image declared a PDF is read as one, and is none.
        {"application/json",
         J({{"data", base64Encode(Bytes(png.begin(), png.end()))}, {"mimeType", "application/PDF"}}).dump(), 400,
         "The PDF could not be read."},
        {"application/pdf; charset=binary", png, 400, "The PDF could not be read."},
        {"image/png", "not an image at all", 415,
         "Only images (JPEG, PNG, HEIC, TIFF \xE2\x80\xA6) and PDFs are supported \xE2\x80\x93 or the file carries no "
         "readable metadata."},
    };
    for (const auto& c : cases) {
        auto response = post("/metadata", c.contentType, c.body);
        // The body is shortened to 40 characters because it may hold a whole picture.
        EXPECT_EQ(response.status, c.status) << c.contentType << " " << c.body.substr(0, 40);
        EXPECT_EQ(J::parse(response.body)["error"], c.error) << c.contentType;
    }
}

TEST_F(MetadataEndpointTest, AnImageAnswersWithItsReaderTreeAndKind) {
    const std::string png = text(pngBytes(renderedText({FixtureText{"x"}})));
    auto response = post("/metadata", "image/PNG", png);
    ASSERT_EQ(response.status, 200) << response.body;
    auto body = J::parse(response.body);
    EXPECT_EQ(body["kind"], "image");
    // The type was sent as "image/PNG" and is answered in lower case.
    EXPECT_EQ(body["mimeType"], "image/png");
    EXPECT_EQ(body["bytes"], png.size());

    auto octet = post(
        "/metadata", "application/json",
        J({{"data", base64Encode(Bytes(png.begin(), png.end()))}, {"mimeType", "application/octet-stream"}}).dump());
    ASSERT_EQ(octet.status, 200) << octet.body;
    // A general binary type says nothing about the picture, so it is not echoed: the key is left
    // out though the reading succeeds.
    EXPECT_FALSE(J::parse(octet.body).contains("mimeType"));
}

// The documentation window's metadata card offers GIF and BMP files; each answers with its
// size, also under the type the card sends for a BMP.
TEST_F(MetadataEndpointTest, PicturesWithoutMetadataBlocksAnswerWithTheirSize) {
    using namespace std::string_literals;
    // The bodies are std::string with the s suffix because they contain zero bytes; as a plain C
    // string each would end at the first one. Width and height differ in both cases, so swapped
    // values would be noticed.
    const struct {
        const char* contentType;
        std::string body;
        int width;
        int height;
    } cases[] = {
        {"image/gif", "GIF89a\3\0\2\0\x80\0\0\0\0\0\xFF\xFF\xFF,\0\0\0\0\3\0\2\0\0\2\2D\1\0;"s, 3, 2},
        {"image/jpeg",
         "BM\x4E\0\0\0\0\0\0\0\x36\0\0\0\x28\0\0\0\4\0\0\0\2\0\0\0\1\0\x18\0\0\0\0\0\x18\0\0\0"
         "\x13\x0B\0\0\x13\x0B\0\0\0\0\0\0\0\0\0\0"s +
             std::string(24, '\0'),
         4, 2},
    };
    for (const auto& c : cases) {
        auto response = post("/metadata?filename=picture", c.contentType, c.body);
        // Fatal, so a failed answer is reported with its body before any size is looked up in it.
        ASSERT_EQ(response.status, 200) << c.contentType << ": " << response.body;
        const auto body = J::parse(response.body);
        EXPECT_EQ(body["kind"], "image");
        EXPECT_EQ(body["pixelWidth"], c.width) << c.contentType;
        EXPECT_EQ(body["pixelHeight"], c.height) << c.contentType;
    }
}

}  // namespace
}  // namespace kelvane
