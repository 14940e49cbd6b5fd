/*
 * Feeds generated files and image bytes to the attachment functions and compares what comes back:
 * shrunken JPEGs, extracted text, decoded source lists and the check for mail files. Most tests
 * write their input below a temporary home with file() and pass the path to
 * extractAttachmentText(), where std::nullopt stands for no usable text and an empty string for an
 * empty text file. The picture tests encode raw pixels as PNG, shrink them with downscaledJPEG()
 * and decode the result to look at single pixels. Comparisons are loose where JPEG coding or text
 * recognition may alter details.
 */
#include "Kelvane/chat/ChatAttachments.h"

#include "platform/image/ImageBands.h"
#include "platform/paths/Paths.h"
#include "tests/KelvaneCore/extraction/CompoundFileFixture.h"
#include "tests/platform/image/fixtures/ImageFixtures.h"
#include "tests/platform/pdf/fixtures/OcrFixtures.h"
#include "tests/support/TempHome.h"

#include <stb_image.h>
#include <stb_image_write.h>

#include <gtest/gtest.h>

#include <cmath>
#include <cstdlib>
#include <filesystem>
#include <memory>

namespace kelvane {
namespace {

namespace fs = std::filesystem;
using kelvane::testing::FixturePage;
using kelvane::testing::FixtureText;
using kelvane::testing::makePdf;
using kelvane::testing::readFile;
using kelvane::testing::renderedText;
using kelvane::testing::writeFile;

bool contains(const std::string& text, const std::string& piece) {
    return text.find(piece) != std::string::npos;
}

std::string asString(const Data& bytes) {
    return {bytes.begin(), bytes.end()};
}

// Encodes tightly packed pixels; the last argument, width * channels, is the length of a row in
// bytes, so rows must have no padding.
Data pngOf(const std::vector<std::uint8_t>& pixels, int width, int height, int channels) {
    Data png;
    // stb takes a plain function pointer, so the lambda captures nothing and gets the target
    // vector through the context argument. It appends, so the output may come in one piece or
    // several.
    stbi_write_png_to_func(
        [](void* context, void* data, int size) {
            auto* out = static_cast<Data*>(context);
            out->insert(out->end(), static_cast<std::uint8_t*>(data), static_cast<std::uint8_t*>(data) + size);
        },
        &png, width, height, channels, pixels.data(), width * channels);
    return png;
}

// Asks for three channels whatever the image holds, so a pixel starts at (y * width + x) * 3. The
// pointer is null when decoding fails, and width and height count only after a check for that. stb
// allocates the pixels, so stb's own function frees them.
std::unique_ptr<stbi_uc, void (*)(void*)> decodedRGB(const Data& image, int& width, int& height) {
    int channels = 0;
    return {stbi_load_from_memory(image.data(), static_cast<int>(image.size()), &width, &height, &channels, 3),
            stbi_image_free};
}

class ChatAttachmentsTest : public ::testing::Test {
protected:
    fs::path file(const std::string& name, const std::string& contents) {
        fs::path path = home.path() / "attachments" / name;
        writeFile(path, contents);
        return path;
    }
    // The bytes pass through a string built from iterators, so zero bytes inside binary data are
    // kept.
    fs::path file(const std::string& name, const Data& contents) { return file(name, asString(contents)); }

    // Lists what is left in the private temporary folder, so a test can show that extraction
    // removed its working copies.
    std::vector<fs::path> temporaryFiles() {
        std::vector<fs::path> files;
        for (const auto& entry : fs::directory_iterator(platform::Paths::privateTemporaryFolder()))
            files.push_back(entry.path());
        return files;
    }

    // GoogleTest builds a new fixture for each test, so files of one test are not seen by another.
    kelvane::testing::TempHome home;
};

TEST_F(ChatAttachmentsTest, DownscaledPhotoSizes) {
    struct Case {
        int width, height;
        platform::ImageBands::Size expected;
    };
    // The limit of 1280 applies to the longer side. 2560x1920 is halved, while 1000x3000 gives a
    // width of 1000 * 1280 / 3000 = 426.67, cut to 426.
    const std::vector<Case> cases = {
        {2560, 1920, {1280, 960}},
        {1000, 3000, {426, 1280}},  // fractions are dropped
        {800, 600, {800, 600}},     // never enlarged
        {1280, 1280, {1280, 1280}},
    };
    for (const auto& c : cases) {
        auto jpeg = ChatAttachments::downscaledJPEG(kelvane::testing::jpegImage(c.width, c.height), 1280);
        ASSERT_TRUE(jpeg) << c.width << "x" << c.height;
        // Stops the case here if the result is too short for the two bytes read next.
        ASSERT_GE(jpeg->size(), 3u);
        EXPECT_EQ((*jpeg)[0], 0xFF);  // a JPEG start-of-image marker
        EXPECT_EQ((*jpeg)[1], 0xD8);
        EXPECT_EQ(platform::ImageBands::size(*jpeg), c.expected) << c.width << "x" << c.height;
    }
}

TEST_F(ChatAttachmentsTest, DownscaledPhotoKeepsItsPicture) {
    // A PNG, opaque red on the left and transparent on the right: the red stays where it
    // was, and JPEG, without alpha, shows black where nothing was drawn.
    const int width = 400, height = 100;
    // All zeros means transparent black, so the loop has to write the opaque left half only.
    std::vector<std::uint8_t> rgba(static_cast<std::size_t>(width * height * 4), 0);
    for (int y = 0; y < height; ++y)
        for (int x = 0; x < width / 2; ++x) {
            auto* p = &rgba[static_cast<std::size_t>((y * width + x) * 4)];
            p[0] = 220, p[3] = 255;
        }
    const Data png = pngOf(rgba, width, height, 4);
    // A limit of 200 halves 400x100 to 200x50.
    auto jpeg = ChatAttachments::downscaledJPEG(png, 200);
    ASSERT_TRUE(jpeg);
    int w = 0, h = 0;
    auto pixels = decodedRGB(*jpeg, w, h);
    ASSERT_TRUE(pixels);
    ASSERT_EQ(w, 200);
    ASSERT_EQ(h, 50);
    // Both points lie on the middle row, 80 pixels away from the colour edge at x = 100, so
    // blending from the shrink or from JPEG blocks does not reach them.
    const stbi_uc* left = pixels.get() + (25 * w + 20) * 3;
    const stbi_uc* right = pixels.get() + (25 * w + 180) * 3;
    // JPEG is lossy, so the colour may be a little off; the margin is still far too small for a
    // wrong channel to pass.
    EXPECT_NEAR(left[0], 220, 12);
    EXPECT_LT(left[1], 20);
    EXPECT_LT(left[2], 20);
    EXPECT_LT(right[0] + right[1] + right[2], 20);
}

TEST_F(ChatAttachmentsTest, LargeOpaquePhotoKeepsItsPicture) {
    // Opaque and more than twice the target: red top-left, blue bottom-right, green
    // elsewhere; each quarter keeps its colour and place after the shrink.
    const int width = 2900, height = 1300;
    std::vector<std::uint8_t> rgb(static_cast<std::size_t>(width) * height * 3);
    for (int y = 0; y < height; ++y)
        for (int x = 0; x < width; ++x) {
            auto* p = &rgb[(static_cast<std::size_t>(y) * width + x) * 3];
            // The four quarters come from two flags: both true is red, both false is blue, and
            // exactly one true is green. Mirroring or turning the picture would therefore move a
            // colour that is checked below.
            const bool top = y < height / 2, left = x < width / 2;
            p[0] = top && left ? 230 : 0;
            p[1] = top != left ? 200 : 0;
            p[2] = !top && !left ? 210 : 0;
        }
    const Data png = pngOf(rgb, width, height, 3);
    auto jpeg = ChatAttachments::downscaledJPEG(png, 1280);
    ASSERT_TRUE(jpeg);
    int w = 0, h = 0;
    auto pixels = decodedRGB(*jpeg, w, h);
    ASSERT_TRUE(pixels);
    ASSERT_EQ(w, 1280);
    // 1300 * 1280 / 2900 = 573.79, cut to 573.
    ASSERT_EQ(h, 573);
    auto at = [&](int x, int y) { return pixels.get() + (static_cast<std::size_t>(y) * w + x) * 3; };
    // After the shrink the quarters meet near x = 640 and y = 286. Each point lies well inside its
    // own quarter.
    const struct {
        int x, y, r, g, b;
    } expected[] = {{100, 100, 230, 0, 0}, {1180, 100, 0, 200, 0}, {100, 470, 0, 200, 0}, {1180, 470, 0, 0, 210}};
    for (const auto& e : expected) {
        EXPECT_NEAR(at(e.x, e.y)[0], e.r, 12) << e.x << "," << e.y;
        EXPECT_NEAR(at(e.x, e.y)[1], e.g, 12) << e.x << "," << e.y;
        EXPECT_NEAR(at(e.x, e.y)[2], e.b, 12) << e.x << "," << e.y;
    }
}

TEST_F(ChatAttachmentsTest, DownscaledPhotoGivesNothing) {
    // The short side would be 1 * 1280 / 1281 = 0.999, which is cut to 0 and leaves no picture to
    // write.
    EXPECT_FALSE(ChatAttachments::downscaledJPEG(kelvane::testing::jpegImage(1281, 1), 1280));  // height below 1
    EXPECT_FALSE(ChatAttachments::downscaledJPEG(Data{'n', 'o', ' ', 'i', 'm', 'a', 'g', 'e'}, 1280));
    EXPECT_FALSE(ChatAttachments::downscaledJPEG(Data{}, 1280));
    EXPECT_FALSE(ChatAttachments::downscaledJPEG(kelvane::testing::jpegImage(20, 20), 0));
    // NaN compares false with every number, so a check such as "limit <= 0" alone would let it
    // through.
    EXPECT_FALSE(ChatAttachments::downscaledJPEG(kelvane::testing::jpegImage(20, 20), std::nan("")));
    // A header that promises more than the decoder would ever allocate.
    auto huge = kelvane::testing::jpegImage(8, 8);
    // Starts behind the two-byte start marker. The bound i + 8 keeps the last byte written below
    // inside the data.
    for (std::size_t i = 2; i + 8 < huge.size(); ++i) {
        if (huge[i] == 0xFF && huge[i + 1] == 0xC0) {  // baseline frame: height and width follow
            // After the marker come two length bytes and one precision byte, so height sits at i +
            // 5 and width at i + 7. Both become 65535, over four billion pixels, while the file
            // itself stays tiny.
            huge[i + 5] = 0xFF, huge[i + 6] = 0xFF, huge[i + 7] = 0xFF, huge[i + 8] = 0xFF;
            break;
        }
    }
    EXPECT_FALSE(ChatAttachments::downscaledJPEG(huge, 1280));
}

TEST_F(ChatAttachmentsTest, PdfTextOrRecognition) {
    // Each page carries a text layer and, drawn over it, a scan of other words: the scan is
    // read only when the layer holds fewer than ten characters.
    auto page = [](const std::string& layer) {
        FixturePage p;
        p.texts = {FixtureText{layer, 20, 10, 8}};
        p.image = renderedText({FixtureText{"Scanned Invoice"}});
        return p;
    };
    // Without its outer spaces the layer is "1234 5678", nine characters with the inner space, so
    // the scan is read. Counting the outer spaces would give 13 and wrongly keep the layer.
    auto nine = file("nine.pdf", makePdf({page("  1234 5678  ")}));
    auto text = ChatAttachments::extractAttachmentText(nine);
    ASSERT_TRUE(text);
    EXPECT_TRUE(contains(*text, "Scanned Invoice")) << *text;

    // One digit more makes ten characters, enough to use the layer. The exact comparison also
    // shows that the scan's words are not added, and the upper-case extension is still taken as a
    // PDF.
    auto ten = file("ten.PDF", makePdf({page(" 1234 56789 ")}));
    EXPECT_EQ(ChatAttachments::extractAttachmentText(ten), "1234 56789");

    auto pages = file("pages.pdf", makePdf({FixturePage{.texts = {FixtureText{"First page"}}},
                                            FixturePage{.texts = {FixtureText{"Second page"}}}}));
    EXPECT_EQ(ChatAttachments::extractAttachmentText(pages), "First page\nSecond page");

    // A damaged PDF and a missing one end alike, in no text rather than an exception.
    EXPECT_EQ(ChatAttachments::extractAttachmentText(file("broken.pdf", "%PDF-1.4 nothing else")), std::nullopt);
    EXPECT_EQ(ChatAttachments::extractAttachmentText(home.path() / "missing.pdf"), std::nullopt);
}

// A scan before or after a text page: the attachment's text holds both pages, in their order.
TEST_F(ChatAttachmentsTest, AScanBesideATextPageIsRead) {
    for (const bool scanFirst : {false, true}) {
        SCOPED_TRACE(scanFirst ? "scan first" : "text first");
        auto pdf = file(scanFirst ? "scan-first.pdf" : "text-first.pdf",
                        kelvane::testing::textAndScanPdf("Invoice of the bakery", "ZEBRAFISH ORDER 9931", scanFirst));
        auto text = ChatAttachments::extractAttachmentText(pdf);
        ASSERT_TRUE(text);
        EXPECT_TRUE(contains(*text, "Invoice of the bakery")) << *text;
        EXPECT_TRUE(contains(*text, "ZEBRAFISH ORDER 9931")) << *text;
        // The comparison is true exactly when the scan's words stand earlier in the text, which
        // has to match the page order of this pass.
        EXPECT_EQ(text->find("ZEBRAFISH") < text->find("Invoice"), scanFirst);
    }
}

TEST_F(ChatAttachmentsTest, MailFiles) {
    const std::string eml =
        "From: Anna Berg <anna@example.com>\r\n"
        "To: Ben <ben@example.com>\r\n"
        "Subject: Invoice March\r\n"
        "Date: Tue, 4 Mar 2025 10:00:00 +0100\r\n"
        "Content-Type: text/plain; charset=utf-8\r\n"
        "\r\n"
        "Please find the invoice attached.\r\n";
    auto text = ChatAttachments::extractAttachmentText(file("mail.EML", eml));
    ASSERT_TRUE(text);
    // The CRLF line ends of the mail come out as plain newlines, and the headers follow in the
    // fixed order From, Subject, Date.
    EXPECT_TRUE(text->starts_with("From: Anna Berg <anna@example.com>\nSubject: Invoice March\nDate: ")) << *text;
    // The first blank line parts headers from body. If it were missing, gap + 2 would wrap round
    // to 1 and the body check would look at the wrong place, so the test stops here.
    const auto gap = text->find("\n\n");
    ASSERT_NE(gap, std::string::npos);
    EXPECT_TRUE(text->substr(0, gap).find("Date: Tue, 4 Mar 2025") != std::string::npos) << *text;
    EXPECT_TRUE(text->substr(gap + 2).starts_with("Please find the invoice attached.")) << *text;
    EXPECT_FALSE(contains(*text, "ben@example.com"));  // recipients are left out

    using kelvane::testing::CfbNode;
    auto wide = [](const std::string& id, const std::string& value) {
        // The stream name is a prefix, a property id and a type suffix, with the value stored as
        // UTF-16. The checks below tie the ids to their places: 0037 becomes the subject, 0C1A the
        // sender and 1000 the body.
        return CfbNode{"__substg1.0_" + id + "001F", false, kelvane::testing::utf16le(value)};
    };
    auto msg = kelvane::testing::buildCompoundFile(
        {wide("0037", "Meeting"), wide("0C1A", "Carl"), wide("1000", "See you at nine.")});
    auto fromMsg = ChatAttachments::extractAttachmentText(file("meeting.msg", msg.bytes));
    ASSERT_TRUE(fromMsg);
    // The message holds no date stream, so only the label of that line is compared.
    EXPECT_TRUE(fromMsg->starts_with("From: Carl\nSubject: Meeting\nDate: ")) << *fromMsg;
    EXPECT_TRUE(fromMsg->ends_with("\n\nSee you at nine.")) << *fromMsg;

    // Readable bytes that no parser accepts give nothing, and are not read as text.
    EXPECT_EQ(ChatAttachments::extractAttachmentText(file("plain.msg", "just some words")), std::nullopt);
    // An empty mail gives no text at all, whereas an empty .txt file gives an empty string.
    EXPECT_EQ(ChatAttachments::extractAttachmentText(file("empty.eml", "")), std::nullopt);
}

TEST_F(ChatAttachmentsTest, OfficeAndIWorkFiles) {
    EXPECT_EQ(ChatAttachments::extractAttachmentText(file("report.docx", "not a zip")), std::nullopt);

    // A package folder with its preview PDF; the temporary copy is gone afterwards.
    auto package = home.path() / "Talk.key";
    // The document is a folder here, and its text comes from the PDF preview inside it.
    writeFile(package / "QuickLook" / "Preview.pdf",
              asString(makePdf({FixturePage{.texts = {FixtureText{"Slide text"}}}})));
    EXPECT_EQ(ChatAttachments::extractAttachmentText(package), "Slide text");
    EXPECT_TRUE(temporaryFiles().empty());

    auto withoutPreview = home.path() / "Sheet.numbers";
    // Holds document data but no preview, which gives no text.
    writeFile(withoutPreview / "Index" / "Document.iwa", "data");
    EXPECT_EQ(ChatAttachments::extractAttachmentText(withoutPreview), std::nullopt);
    auto emptyPreview = home.path() / "Letter.pages";
    // This preview lies directly in the package and can be opened, but its page is empty. The
    // temporary folder must be empty after such a result too.
    writeFile(emptyPreview / "preview.pdf", asString(makePdf({FixturePage{}})));
    EXPECT_EQ(ChatAttachments::extractAttachmentText(emptyPreview), std::nullopt);
    EXPECT_TRUE(temporaryFiles().empty());
}

// The reader itself is tested with the extraction readers; here only the road to it.
TEST_F(ChatAttachmentsTest, RichText) {
    const std::string rtf =
        "{\\rtf1\\ansi\\ansicpg1252\\cocoartf2709\n"
        "{\\fonttbl\\f0\\fswiss\\fcharset0 Helvetica;}\n"
        "{\\colortbl;\\red255\\green255\\blue255;}\n"
        "{\\*\\expandedcolortbl;;}\n"
        "\\pard\\tx560\\pardirnatural\\partightenfactor0\n"
        "\n"
        "\\f0\\fs24 \\cf0 Gr\\'fc\\'dfe aus {\\b K\\'f6ln}\\par\n"
        "Price:\\tab 5 \\u8364\\'80  \\{braces\\}\\\n"
        "Emoji \\uc1\\u-10179?\\u-8704?}";
    EXPECT_EQ(ChatAttachments::extractAttachmentText(file("note.RTF", rtf)),
              "Grüße aus Köln\nPrice:\t5 €  {braces}\nEmoji 😀");
    // A file with this extension that is not RTF gives nothing; it does not fall back to plain
    // text.
    EXPECT_EQ(ChatAttachments::extractAttachmentText(file("fake.rtf", "plain words")), std::nullopt);
}

TEST_F(ChatAttachmentsTest, HtmlAndOtherText) {
    EXPECT_TRUE(contains(
        ChatAttachments::extractAttachmentText(file("page.htm", "<html><body><p>Hello <b>world</b></p></body></html>"))
            .value_or(""),
        "Hello world"));
    // UTF-16 with a byte-order mark, under an extension no reader claims.
    const Data utf16 = {0xFF, 0xFE, 'G', 0, 'r', 0, 0xFC, 0, 0xDF, 0, 'e', 0};
    // The mark FF FE means low byte first, so FC 00 is ü and DF 00 is ß. The mark itself does not
    // show up in the text.
    EXPECT_EQ(ChatAttachments::extractAttachmentText(file("notes.xyz", utf16)), "Grüße");
    EXPECT_EQ(ChatAttachments::extractAttachmentText(file("readme", "no extension")), "no extension");
    EXPECT_EQ(ChatAttachments::extractAttachmentText(home.path() / "missing.txt"), std::nullopt);
    // A mail file that cannot be read from disk goes to the text reader, which fails too.
    fs::create_directories(home.path() / "folder.eml");
    EXPECT_EQ(ChatAttachments::extractAttachmentText(home.path() / "folder.eml"), std::nullopt);
}

TEST_F(ChatAttachmentsTest, ImagesAndBinaryDataUnderTextNames) {
    // A scan saved under a text name is read as an image, also under an HTML name.
    const Data scan = kelvane::testing::pngBytes(renderedText({FixtureText{"Scanned Invoice"}}));
    for (const char* name : {"scan.txt", "scan.html"}) {
        auto text = ChatAttachments::extractAttachmentText(file(name, scan));
        ASSERT_TRUE(text) << name;
        EXPECT_TRUE(contains(*text, "Scanned Invoice")) << name << ": " << *text;
        // U+FFFD is the replacement character, which would appear if the image bytes had been
        // decoded as text.
        EXPECT_FALSE(contains(*text, "\uFFFD")) << name;
    }
    // An image without text, or one that cannot be decoded, gives no text.
    platform::OcrBitmap blank{64, 32, std::vector<std::uint8_t>(64 * 32, 255)};
    EXPECT_EQ(ChatAttachments::extractAttachmentText(file("blank.txt", kelvane::testing::pngBytes(blank))),
              std::nullopt);
    Data brokenPng = {0x89, 'P', 'N', 'G', '\r', '\n', 0x1A, '\n'};
    // Behind the PNG signature come only bytes of the letter Z, so most of the file would pass as
    // readable text. It still has to be refused.
    brokenPng.resize(600, 0x5A);
    EXPECT_EQ(ChatAttachments::extractAttachmentText(file("broken.txt", brokenPng)), std::nullopt);
    // The explicit length of 16 is needed because the literal holds zero bytes, at the first of
    // which a plain conversion would stop.
    const std::string webp = std::string("RIFF\x10\0\0\0WEBPVP8 ", 16) + std::string(200, '\x7F');
    EXPECT_EQ(ChatAttachments::extractAttachmentText(file("photo.dat", webp)), std::nullopt);

    // Other binary data gives no text instead of replacement characters.
    Data noise(8192);
    // A fixed start value gives the same noise on every run. The unsigned arithmetic wraps by
    // definition, and the top byte is used because the low bits of such a generator repeat
    // quickly.
    std::uint32_t state = 12345;
    for (auto& byte : noise) {
        state = state * 1664525u + 1013904223u;
        byte = static_cast<std::uint8_t>(state >> 24);
    }
    // The literal is split after \x7F because the E that follows is a hex digit and would be taken
    // into the escape. The readable words at the end must not outweigh the 3000 zero bytes.
    std::string program =
        "\x7F"
        "ELF\x02\x01\x01" +
        std::string(3000, '\0') + "GLIBC_2.34 main puts";
    // The same noise runs under a text, an unknown and an HTML extension, and the program under
    // none, so the refusal has to hold whatever the name.
    for (const auto& [name, bytes] : std::vector<std::pair<std::string, std::string>>{{"noise.txt", asString(noise)},
                                                                                      {"noise.xyz", asString(noise)},
                                                                                      {"program", program},
                                                                                      {"noise.htm", asString(noise)}}) {
        EXPECT_EQ(ChatAttachments::extractAttachmentText(file(name, bytes)), std::nullopt) << name;
    }

    // Text stays text: a few bytes that are no UTF-8, tabs, form feeds and line ends.
    std::string damaged = "Name\tAmount\r\nMiete\t800\f\n";
    // Each line holds one stray \xC3 followed by a space, which is not valid UTF-8: twenty bad
    // bytes among much good text. What becomes of them is left open; only the text around them is
    // checked.
    for (int i = 0; i < 20; ++i)
        damaged +=
            "Zeile mit Umlauten: Gr\xC3\xBC\xC3\x9F"
            "e und ein \xC3 Rest\n";
    auto text = ChatAttachments::extractAttachmentText(file("damaged.txt", damaged));
    ASSERT_TRUE(text);
    // Tabs, the CRLF and the form feed come back unchanged.
    EXPECT_TRUE(text->starts_with("Name\tAmount\r\nMiete\t800\f\n")) << *text;
    EXPECT_TRUE(contains(*text, " und ein ")) << *text;
    EXPECT_EQ(ChatAttachments::extractAttachmentText(file("empty.txt", "")), "");
    // The text begins with "BM", the same two letters that open a BMP image, and must still be
    // read as text.
    EXPECT_EQ(ChatAttachments::extractAttachmentText(file("BMW.txt", "BMW 320d, Baujahr 2019")),
              "BMW 320d, Baujahr 2019");
}

TEST_F(ChatAttachmentsTest, DecodeSources) {
    // In turn: no value, empty text, an empty list, JSON cut off midway, an object instead of a
    // list, an entry without a document name, and a byte that is not UTF-8. Each has to give an
    // empty list and not throw.
    for (const std::optional<std::string>& broken :
         {std::optional<std::string>{}, std::optional<std::string>{""}, std::optional<std::string>{"[]"},
          std::optional<std::string>{"[{\"document\":"}, std::optional<std::string>{"{}"},
          std::optional<std::string>{"[{\"page\":1}]"}, std::optional<std::string>{"[\"\xff\"]"}}) {
        EXPECT_TRUE(ChatAttachments::decodeSources(broken).empty()) << broken.value_or("(none)");
    }
    RAGSource first;
    first.document = "Invoice.pdf";
    first.page = 2;
    first.docId = "d1";
    first.type = "document";
    RAGSource second;
    second.document = "Q&A";
    second.docId = "q1";
    second.type = "qa";
    second.projectName = "Home";
    second.projectId = "p1";
    // A round trip through the encoder. The first source sets no project and the second no page,
    // so fields left out must survive as well as those that are set.
    EXPECT_EQ(ChatAttachments::decodeSources(RAGSource::encodeList({first, second})),
              (std::vector<RAGSource>{first, second}));
}

TEST_F(ChatAttachmentsTest, MailFileExtensions) {
    // Upper and lower case count alike. Below, a bare "eml" has no extension, only the last
    // extension of a name counts, and a folder called x.eml does not make the file in it a mail.
    for (const char* yes : {"a.eml", "b.MSG", "/x/y/c.Eml"}) EXPECT_TRUE(ChatAttachments::isMailFile(yes)) << yes;
    for (const char* no : {"a.pdf", "eml", "a.eml.txt", "a.emlx", "/x.eml/y"})
        EXPECT_FALSE(ChatAttachments::isMailFile(no)) << no;
}

}  // namespace
}  // namespace kelvane
