// POST "/ocr" over a real socket: routes by type and first bytes, text layers read as
// they are and scans recognised with Tesseract, languages and barcodes.
#include "tests/Kelvane/api/RawClient.h"
#include "tests/Kelvane/api/RequestLogFixture.h"

#include "KelvaneCore/store/VaultCrypto.h"
#include "tests/platform/pdf/fixtures/OcrFixtures.h"

#include <gmock/gmock.h>

namespace kelvane {
namespace {

using namespace kelvane::testing;
using J = nlohmann::json;
using ::testing::HasSubstr;

// Posts Base64 files as JSON to "/ocr" on a server started for each test and checks the status,
// the pages and the error texts. Most requests go through ocr(), which sends one complete request
// and waits for its answer. The test of a client that leaves needs to hang up midway, so it drives
// a RawClient itself and follows the server through the shared log. pngHeaderOnly() builds the
// oversized picture that the refusals use.
class OCREndpointTest : public RequestLogFixture {
protected:
    void SetUp() override {
        RequestLogFixture::SetUp();
        startServer();
    }
    // The body is dumped once, so that Content-Length counts the very bytes that are sent. It
    // needs SetUp() to have run, for the port and the key.
    Response ocr(const J& body) {
        const std::string text = body.dump();
        return roundTrip(port, "POST /ocr HTTP/1.1\r\nX-API-Key: " + apiKey +
                                   "\r\nContent-Type: application/json\r\nContent-Length: " +
                                   std::to_string(text.size()) + "\r\n\r\n" + text);
    }
};

TEST_F(OCREndpointTest, PagesOfAPDFSayHowTheyWereRead) {
    // One page has a text layer and the other just a picture of text, so a single document takes
    // both ways of reading.
    FixturePage layer;
    layer.texts = {FixtureText{"Layer text here"}};
    FixturePage scan;
    scan.image = renderedText({FixtureText{"Scanned Invoice 2024"}});
    auto pdf = makePdf({layer, scan});
    // The bytes decide the route even under another type.
    auto response = ocr({{"data", base64Encode(pdf)}, {"mimeType", "image/png"}, {"languages", {"eng", "", "deu"}}});
    ASSERT_EQ(response.status, 200) << response.body;
    auto body = J::parse(response.body);
    EXPECT_EQ(body["pageCount"], 2);
    ASSERT_EQ(body["pages"].size(), 2u);
    EXPECT_EQ(body["pages"][0]["source"], "pdf");
    EXPECT_EQ(body["pages"][0]["page"], 1);
    EXPECT_EQ(body["pages"][1]["source"], "vision");
    EXPECT_THAT(body["pages"][1]["text"].get<std::string>(), HasSubstr("Scanned Invoice 2024"));
    // Pages are joined by a blank line. Comparing with the pages' own texts keeps this independent
    // of how the scan was recognised.
    EXPECT_EQ(body["text"],
              body["pages"][0]["text"].get<std::string>() + "\n\n" + body["pages"][1]["text"].get<std::string>());
    // The empty entry sent between the two codes is dropped and the order kept.
    EXPECT_EQ(body["languages"], J({"eng", "deu"}));
    EXPECT_EQ(body["engine"], "tesseract");
    EXPECT_TRUE(body["ms"].is_number_integer());
    // Without "barcodes" in the request the key is absent, not an empty list.
    EXPECT_FALSE(body.contains("barcodes"));
}

TEST_F(OCREndpointTest, AnImageIsOnePageAndBarcodesAreListedOnRequest) {
    auto qr = pngBytes(placed(qrCode("https://example.org/k"), 400, 400, 40, 40));
    auto response = ocr({{"data", base64Encode(qr)}, {"barcodes", true}, {"filename", "code.png"}});
    ASSERT_EQ(response.status, 200) << response.body;
    auto body = J::parse(response.body);
    EXPECT_EQ(body["pageCount"], 1);
    EXPECT_EQ(body["pages"][0]["source"], "vision");
    ASSERT_EQ(body["barcodes"].size(), 1u);
    EXPECT_EQ(body["barcodes"][0]["text"], "https://example.org/k");
    EXPECT_EQ(body["barcodes"][0]["page"], 1);
    EXPECT_TRUE(body["barcodes"][0].contains("symbology"));

    auto blank = ocr({{"data", base64Encode(pngBytes(renderedText({})))}, {"barcodes", true}});
    ASSERT_EQ(blank.status, 200) << blank.body;
    // A search that finds nothing gives an empty array. A missing key would read as null here and
    // fail the comparison.
    EXPECT_EQ(J::parse(blank.body)["barcodes"], J::array());
}

// A long scan is recognised page by page: a client that leaves stops it at the next page, and
// the request is logged as the client's leaving (499), at /ocr and at /process alike.
TEST_F(OCREndpointTest, AScanIsNotReadOnForAClientThatLeft) {
    constexpr int pageCount = 20;
    std::vector<FixturePage> pages;
    for (int i = 0; i < pageCount; ++i) {
        FixturePage scan;
        scan.image = renderedText({FixtureText{"Scanned page " + std::to_string(i + 1)}});
        pages.push_back(scan);
    }
    const auto pdf = makePdf(pages);
    // The same PDF goes out in two forms: Base64 inside JSON for /ocr, raw bytes for /process.
    const std::string json = J{{"data", base64Encode(pdf)}, {"filename", "scan.pdf"}}.dump();
    struct Route {
        std::string path, contentType, body;
    };
    const std::vector<Route> routes = {
        {"/ocr", "application/json", json},
        {"/process", "application/pdf", std::string(pdf.begin(), pdf.end())},
    };
    const auto pagesRead = [&] {
        int n = 0;
        for (const auto& line : logLines()) n += line.starts_with("OCR page ");
        return n;
    };
    for (const auto& route : routes) {
        SCOPED_TRACE(route.path);
        // Page lines left from the first route would satisfy the second route's wait at once and
        // count towards its total.
        LogManager::shared().clear();
        {
            RawClient client(port);
            client.send("POST " + route.path + " HTTP/1.1\r\nX-API-Key: " + apiKey +
                        "\r\nContent-Type: " + route.contentType +
                        "\r\nContent-Length: " + std::to_string(route.body.size()) + "\r\n\r\n" + route.body);
            // Waiting for a first page line puts the hang-up inside the recognition. The client
            // then goes out of scope at the end of this block.
            ASSERT_TRUE(eventually([&] { return pagesRead() > 0; })) << "the recognition began";
        }
        // The escapes are the UTF-8 bytes of an arrow. The space after them ends the last escape,
        // which would otherwise take in any hex digit that followed.
        const std::string answered = "API \xE2\x86\x92 " + route.path + " HTTP ";
        ASSERT_TRUE(eventually([&] { return logLineStarting(answered).has_value(); })) << pagesRead() << " pages read";
        const auto line = logLineStarting(answered);
        EXPECT_THAT(line->message, HasSubstr(" HTTP 499 "));
        EXPECT_TRUE(line->message.ends_with(": " + std::string(APIRequestLog::readerLeftText))) << line->message;
        EXPECT_LT(pagesRead(), pageCount) << "every page was read for a client that had left";
        for (const auto& message : logLines()) EXPECT_FALSE(message.starts_with("API /ocr response sent")) << message;
    }
}

// A PNG whose header claims the size and holds no pixels: what a small file claiming a
// gigantic picture looks like.
Bytes pngHeaderOnly(std::uint32_t width, std::uint32_t height) {
    // CRC-32 as PNG uses it, bit by bit. Starting at "from" leaves out the bytes before the
    // chunk's type.
    auto crc = [](const Bytes& data, std::size_t from) {
        std::uint32_t c = 0xFFFFFFFFu;
        for (std::size_t i = from; i < data.size(); ++i) {
            c ^= data[i];
            // 0 - (c & 1) is all ones when the low bit is set and zero otherwise, so the
            // polynomial is applied without a branch.
            for (int k = 0; k < 8; ++k) c = (c >> 1) ^ (0xEDB88320u & (0u - (c & 1u)));
        }
        return c ^ 0xFFFFFFFFu;
    };
    // PNG numbers are big-endian: 30000 is 0x7530 and goes out as 00 00 75 30.
    auto be = [](Bytes& out, std::uint32_t v) {
        for (int shift = 24; shift >= 0; shift -= 8) out.push_back(static_cast<std::uint8_t>(v >> shift));
    };
    Bytes png = {0x89, 'P', 'N', 'G', '\r', '\n', 0x1A, '\n'};
    // The length counts the payload alone, while the CRC covers type and payload. That is why
    // start is taken after the length is written.
    auto chunk = [&](const char* type, const Bytes& payload) {
        be(png, static_cast<std::uint32_t>(payload.size()));
        const std::size_t start = png.size();
        png.insert(png.end(), type, type + 4);
        png.insert(png.end(), payload.begin(), payload.end());
        be(png, crc(png, start));
    };
    Bytes header;
    be(header, width);
    be(header, height);
    // Bit depth 8 and colour type 2 (RGB), then compression, filter and interlace at 0. With the
    // two sizes this makes the 13 bytes an IHDR must have.
    header.insert(header.end(), {8, 2, 0, 0, 0});
    chunk("IHDR", header);
    // With no IDAT chunk the file is 45 bytes: 8 of signature, 25 for IHDR and 12 for IEND.
    // Decoded at three bytes a pixel, 30000 x 30000 would take 2.7 GB.
    chunk("IEND", {});
    return png;
}

TEST_F(OCREndpointTest, Refusals) {
    const std::string png = base64Encode(pngBytes(renderedText({FixtureText{"x"}})));
    struct Case {
        J body;
        int status;
        std::string error;
    };
    const std::string badBody = "Body must be JSON with Base64 \"data\" (image or PDF).";
    // 400 answers a bad request and 422 a file that arrived but cannot be decoded as an image. The
    // PNG sent as "application/PDF" gets the PDF error, so the declared type counts too, whatever
    // its letter case.
    const std::vector<Case> cases = {
        {{{"data", ""}}, 400, "The file is empty: \"data\" holds no bytes."},
        {{{"data", "***"}}, 400, badBody},
        {{{"data", png}, {"fast", "yes"}}, 400, "\"fast\" must be true or false."},
        {{{"data", png}, {"mimeType", "application/PDF"}}, 400, "The PDF could not be read."},
        // Images it cannot decode are the file's fault, a picture larger than is decoded too.
        {{{"data", base64Encode(Bytes{'n', 'o', 'p', 'e'})}}, 422, "The image could not be loaded."},
        {{{"data", base64Encode(Bytes{0x13, 0x37, 0x00, 0xFF, 0x42, 0x17, 0x99})}},
         422,
         "The image could not be loaded."},
        {{{"data", base64Encode(pngHeaderOnly(30000, 30000))}, {"filename", "huge.png"}},
         422,
         "The image could not be loaded."},
    };
    for (const auto& c : cases) {
        auto response = ocr(c.body);
        // The cut to 80 characters keeps long Base64 out of the failure message.
        EXPECT_EQ(response.status, c.status) << c.body.dump().substr(0, 80);
        EXPECT_EQ(J::parse(response.body)["error"], c.error) << c.body.dump().substr(0, 80);
    }
}

}  // namespace
}  // namespace kelvane
