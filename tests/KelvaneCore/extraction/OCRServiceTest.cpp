/*
 * Runs text recognition over PDFs and images drawn at run time and compares the text, barcodes,
 * page sizes and log entries that result. A PDF page is first asked for its text layer; a page
 * without a usable one is rendered and recognised, and the searchable copy gets an invisible layer
 * for such pages. That copy is opened again to prove the new layer can be read, and the integrity
 * check compares a candidate's page count and displayed sizes with the original. The log is shared
 * by the whole process, so the fixture clears it before a test counts messages.
 */
#include "KelvaneCore/extraction/OCRService.h"

#include "KelvaneCore/services/LogManager.h"
#include "KelvaneCore/services/TextEnds.h"
#include "tests/platform/pdf/fixtures/OcrFixtures.h"
#include "tests/support/TempHome.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <cstdlib>
#include <filesystem>

namespace kelvane {
namespace {

using kelvane::testing::FixturePage;
using kelvane::testing::FixtureText;
using kelvane::testing::makePdf;
using kelvane::testing::pngBytes;
using kelvane::testing::renderedText;
using Source = OCRService::TextSource;

bool contains(const std::string& text, const std::string& piece) {
    return text.find(piece) != std::string::npos;
}

FixturePage textPage(const std::string& text, double width = 300, double height = 120, int rotate = 0) {
    FixturePage page;
    page.width = width;
    page.height = height;
    page.rotate = rotate;
    page.texts = {FixtureText{text}};
    return page;
}

FixturePage blankPage(double width, double height, int rotate = 0) {
    FixturePage page;
    page.width = width;
    page.height = height;
    page.rotate = rotate;
    return page;
}

// A scanned page: a picture of printed text and no text layer.
FixturePage scannedPage(const std::string& text) {
    FixturePage page = blankPage(300, 120);
    page.image = renderedText({FixtureText{text}});
    return page;
}

// A failed expectation does not end the test, so a null document is still returned here and the
// caller would go on to dereference it.
std::unique_ptr<platform::PdfDocument> open(const Data& bytes) {
    auto document = platform::PdfDocument::open(bytes);
    EXPECT_TRUE(document);
    return document;
}

std::vector<std::string> logMessages() {
    std::vector<std::string> out;
    for (const auto& entry : LogManager::shared().entries()) out.push_back(entry.message);
    return out;
}

class OCRServiceTest : public ::testing::Test {
protected:
    // LANGUAGE, LC_ALL and LC_MESSAGES take precedence over LANG, so they are removed before LANG
    // is set. The tests compare whole English error sentences and would depend on the machine's
    // language otherwise.
    void SetUp() override {
        for (const char* name : {"LANGUAGE", "LC_ALL", "LC_MESSAGES"}) unsetenv(name);
        setenv("LANG", "en_US.UTF-8", 1);
        LogManager::shared().clear();
    }
    // LANG is removed, not set back to the value it had before the test.
    void TearDown() override { unsetenv("LANG"); }
    kelvane::testing::TempHome home;
};

TEST_F(OCRServiceTest, PageTextsTakeTheTextLayerAndRecogniseOnlyScans) {
    auto document = open(makePdf({scannedPage("Scanned Invoice 2024"), textPage("Layer text here"), textPage("   ")}));
    auto pages = OCRService::pageTexts(*document, OCRService::defaultLanguages(), false);
    ASSERT_EQ(pages.size(), 3u);
    EXPECT_EQ(pages[0].source, Source::vision);
    EXPECT_TRUE(contains(pages[0].text, "Scanned Invoice 2024")) << pages[0].text;
    EXPECT_EQ(pages[1], (OCRService::PageText{"Layer text here", Source::pdf}));  // trimmed
    EXPECT_EQ(pages[2], (OCRService::PageText{"", Source::vision}));  // only blanks: recognised, nothing found
    EXPECT_EQ(rawValue(pages[0].source), "vision");
    EXPECT_EQ(rawValue(pages[1].source), "pdf");
}

// A scanned page before or after a text page: the scan is recognised and made searchable,
// the text page keeps its own layer and gets no second, invisible one.
TEST_F(OCRServiceTest, AScanBesideATextPageIsReadAndMadeSearchable) {
    for (const bool scanFirst : {false, true}) {
        SCOPED_TRACE(scanFirst ? "scan first" : "text first");
        LogManager::shared().clear();
        // Page indexes count from 0, and the two always add up to 1, so the text page is whichever
        // one the scan is not.
        const int scan = scanFirst ? 0 : 1, text = 1 - scan;
        auto document =
            open(kelvane::testing::textAndScanPdf("Invoice of the bakery", "ZEBRAFISH ORDER 9931", scanFirst));
        EXPECT_TRUE(OCRService::needsRecognition(*document));
        EXPECT_TRUE(OCRService::needsRecognition(*document, scan));
        EXPECT_FALSE(OCRService::needsRecognition(*document, text));

        auto pages = OCRService::pageTexts(*document, OCRService::defaultLanguages(), false);
        ASSERT_EQ(pages.size(), 2u);
        EXPECT_EQ(pages[text], (OCRService::PageText{"Invoice of the bakery", Source::pdf}));
        EXPECT_EQ(pages[scan].source, Source::vision);
        EXPECT_TRUE(contains(pages[scan].text, "ZEBRAFISH ORDER 9931")) << pages[scan].text;

        auto result = OCRService::makeSearchablePDF(*document);
        ASSERT_EQ(result.pages.size(), 2u);
        EXPECT_EQ(result.pages[text], pages[text]);
        EXPECT_EQ(result.pages[scan].source, Source::vision);
        EXPECT_EQ(result.text, OCRService::joinedText(result.pages));
        // Both sides are booleans: the scan's words come before the layer's words exactly when the
        // scan is the first page. This ties the joined text to page order, not to the order in
        // which pages were recognised.
        EXPECT_EQ(result.text.find("ZEBRAFISH") < result.text.find("Invoice of the bakery"), scanFirst);
        // The text page's words are left out here, which separates this result from the joined
        // text of both pages.
        EXPECT_EQ(OCRService::recognisedText(result.pages), result.pages[scan].text + "\n");
        auto searchable = open(result.data);
        EXPECT_TRUE(contains(searchable->pageText(scan).value_or(""), "ZEBRAFISH ORDER 9931"));
        // Equality matters here, where the scan is only searched for a piece: a second, invisible
        // layer would repeat the sentence and still contain it.
        EXPECT_EQ(trimmedWhiteSpace(searchable->pageText(text).value_or("")), "Invoice of the bakery");
        // Only the scan is rendered and recognised.
        const auto messages = logMessages();
        EXPECT_EQ(std::count_if(messages.begin(), messages.end(),
                                [](const std::string& m) { return m.starts_with("OCR page "); }),
                  2);  // once by pageTexts, once for the searchable copy
        // Messages number pages from 1, so scan index 0 is logged as page 1/2. Messages about
        // other things pass the check untouched.
        EXPECT_TRUE(std::all_of(messages.begin(), messages.end(), [&](const std::string& m) {
            return !m.starts_with("OCR page ") || m.starts_with("OCR page " + std::to_string(scan + 1) + "/2: ");
        }));
    }
    // A scan a scanner stamped with a page number is still a scan; ten characters are a layer.
    FixturePage stamped = scannedPage("Scanned Invoice 2024");
    // "Page 3" has six characters with its blank, too few to count as a text layer, whereas "Layer
    // text" has exactly ten.
    stamped.texts = {FixtureText{"Page 3", 250, 5, 6}};
    auto document = open(makePdf({stamped, textPage("Layer text")}));
    EXPECT_TRUE(OCRService::needsRecognition(*document, 0));
    EXPECT_FALSE(OCRService::needsRecognition(*document, 1));
    auto pages = OCRService::pageTexts(*document, OCRService::defaultLanguages(), false);
    EXPECT_EQ(pages[0].source, Source::vision);
    EXPECT_TRUE(contains(pages[0].text, "Scanned Invoice 2024")) << pages[0].text;
    EXPECT_EQ(pages[1], (OCRService::PageText{"Layer text", Source::pdf}));
    EXPECT_FALSE(OCRService::needsRecognition(*open(makePdf({textPage("Layer text"), textPage("Second one")}))));
}

TEST_F(OCRServiceTest, PageTextsOfDocumentsWithoutReadablePages) {
    // The document opens without its password, but its pages cannot be read. Both calls answer
    // with an empty list and do not throw.
    auto locked = open(makePdf({textPage("Secret")}, {.userPassword = "pw", .encrypt = true}));
    EXPECT_TRUE(OCRService::pageTexts(*locked, {}, false).empty());
    EXPECT_TRUE(OCRService::detectBarcodes(*locked).empty());
}

TEST_F(OCRServiceTest, RecognisesImageBytesAndFiles) {
    auto png = pngBytes(renderedText({{"Kelvane reads 42 words", 15, 45, 24}}));
    std::string text = OCRService::recognizeTextString(png, {"en-US"}, false);
    EXPECT_EQ(text, "Kelvane reads 42 words");

    auto folder = kelvane::testing::makeTempFolder("kelvane-ocr");
    kelvane::testing::writeFile(folder / "photo.png", std::string(png.begin(), png.end()));
    EXPECT_EQ(OCRService::recognizeTextString(folder / "photo.png", {}, true), "Kelvane reads 42 words");

    // The PNG signature is right but no valid image data follows it, so a look at the first bytes
    // alone would take this for a picture. The missing file must end in the same error.
    kelvane::testing::writeFile(folder / "broken.png", "\x89PNG\r\n\x1a\nnot really");
    for (const auto& file : {folder / "broken.png", folder / "missing.png"}) {
        try {
            OCRService::recognizeTextString(file, {}, false);
            ADD_FAILURE() << "no error for " << file;
        } catch (const OCRError& error) {
            EXPECT_EQ(error.kind(), OCRError::Case::imageLoadFailed);
            EXPECT_STREQ(error.what(), "The image could not be loaded.");
        }
    }
    // The start of a PDF is not accepted as image bytes, even though the service reads PDFs
    // through other calls.
    EXPECT_THROW(OCRService::recognizeTextString(Data{'%', 'P', 'D', 'F'}, {}, false), OCRError);
    std::filesystem::remove_all(folder);
}

// Photos from phones and scanners: HEIC and TIFF files, named as they come.
TEST_F(OCRServiceTest, RecognisesTiffAndHeicPhotos) {
    const auto page = renderedText({{"Kelvane reads 42 words", 15, 45, 24}});
    auto folder = kelvane::testing::makeTempFolder("kelvane-ocr");
    std::vector<std::pair<std::string, kelvane::testing::Bytes>> photos = {
        {"scan.TIFF", kelvane::testing::tiffBytes(page)}};
    // HEIC is covered only where the machine can write such a file; elsewhere the loop runs with
    // the TIFF alone.
    if (kelvane::testing::canWriteHeic()) photos.emplace_back("IMG_0001.HEIC", kelvane::testing::heicBytes(page));
    for (const auto& [name, bytes] : photos) {
        EXPECT_EQ(OCRService::recognizeTextString(bytes, {"en-US"}, false), "Kelvane reads 42 words") << name;
        kelvane::testing::writeFile(folder / name, std::string(bytes.begin(), bytes.end()));
        EXPECT_EQ(OCRService::recognizeTextString(folder / name, {}, false), "Kelvane reads 42 words") << name;
    }
    std::filesystem::remove_all(folder);
}

TEST_F(OCRServiceTest, SeveralLinesAreJoinedWithLineFeeds) {
    // The line at height 75 is expected before the one at height 30: heights count from the bottom
    // of the picture, and text is read from the top down.
    auto image = renderedText({{"First line", 20, 75, 22}, {"Second line", 20, 30, 22}});
    auto observations = OCRService::recognizeText(image, {}, false);
    ASSERT_EQ(observations.size(), 2u);
    EXPECT_EQ(OCRService::recognizeTextString(pngBytes(image), {}, false), "First line\nSecond line");
}

TEST_F(OCRServiceTest, BarcodesOfImagesAndPdfPages) {
    auto qr = kelvane::testing::placed(kelvane::testing::qrCode("INV-2024-0042", 6), 500, 300, 100, 20);
    // A single image has no pages, so its hits carry page 1.
    auto hits = OCRService::detectBarcodes(pngBytes(qr));
    ASSERT_EQ(hits.size(), 1u);
    EXPECT_EQ(hits[0], (BarcodeHit{1, "QR", "INV-2024-0042"}));

    FixturePage codePage = blankPage(240, 144);
    codePage.image = qr;
    auto document = open(makePdf({textPage("No code here"), codePage}));
    // The page number counts from 1 and follows the position in the document: the first page has
    // no code, so the hit belongs to page 2.
    EXPECT_EQ(OCRService::detectBarcodes(*document), (std::vector<BarcodeHit>{{2, "QR", "INV-2024-0042"}}));

    EXPECT_TRUE(OCRService::detectBarcodes(Data{1, 2, 3}).empty());
    // The first 100 bytes still look like a PNG, but the picture is incomplete. Barcode detection
    // then returns an empty list, unlike text recognition, which throws for an image it cannot
    // load.
    auto broken = pngBytes(qr);
    broken.resize(100);
    EXPECT_TRUE(OCRService::detectBarcodes(broken).empty());
}

TEST_F(OCRServiceTest, DisplaySizeFollowsRotation) {
    // A quarter turn swaps width and height, a half turn does not. Minus 270 degrees ends up where
    // 90 does, so negative angles must be brought into range before they are compared.
    auto document = open(
        makePdf({blankPage(200, 100), blankPage(200, 100, 90), blankPage(200, 100, -270), blankPage(200, 100, 180)}));
    EXPECT_EQ(OCRService::displaySize(*document, 0), (OCRService::Size{200, 100}));
    EXPECT_EQ(OCRService::displaySize(*document, 1), (OCRService::Size{100, 200}));
    EXPECT_EQ(OCRService::displaySize(*document, 2), (OCRService::Size{100, 200}));
    EXPECT_EQ(OCRService::displaySize(*document, 3), (OCRService::Size{200, 100}));
    // Rendering uses the size as displayed, so page index 1 is 100 points wide: 100 / 72 × 300 =
    // 416.7, rounded to 417 pixels, and 200 points become 833.3, rounded to 833.
    auto image = OCRService::render(*document, 1);
    ASSERT_TRUE(image);
    EXPECT_EQ(image->width, 417);  // 100 pt at 300 dpi
    EXPECT_EQ(image->height, 833);
}

TEST_F(OCRServiceTest, TextLayerRunsFollowTheBoxes) {
    // An empty text yields an observation with a box but no candidates, which stands for a block
    // found but not read.
    auto observation = [](std::string text, platform::NormalizedRect box) {
        platform::TextObservation o;
        if (!text.empty()) o.candidates.push_back(std::move(text));
        o.boundingBox = box;
        return o;
    };
    const OCRService::Size page{200, 100};
    std::string text;
    auto runs = OCRService::textLayerRuns(
        {observation("Hello", {0.1, 0.5, 0.5, 0.2}), observation("tiny", {0.1, 0.1, 0.5, 0.01}),  // 1 pt high
         observation("", {0.1, 0.3, 0.5, 0.2})},                                                  // no candidate
        page, text);
    // The small line is missing from the runs but stays in the plain text: 0.01 of a page 100
    // points high is too low to place. A block without a candidate adds neither a run nor an empty
    // line.
    EXPECT_EQ(text, "Hello\ntiny\n");
    ASSERT_EQ(runs.size(), 1u);
    EXPECT_EQ(runs[0].text, "Hello");
    // Boxes are fractions of the page: x is 0.1 × 200 and y is 0.5 × 100, both measured to the
    // box's lower left corner.
    EXPECT_DOUBLE_EQ(runs[0].x, 20);
    EXPECT_DOUBLE_EQ(runs[0].y, 50);
    EXPECT_DOUBLE_EQ(runs[0].fontSize, 17);  // 20 pt box × 0.85
    // The box is 0.5 × 200 = 100 points wide. Dividing by the natural width of the line stretches
    // or squeezes the run until it fills the box, so selected text covers the printed words.
    EXPECT_DOUBLE_EQ(runs[0].horizontalScale, 100 / platform::PdfTextLayer::lineWidth("Hello", 17));
}

TEST_F(OCRServiceTest, MakesAScanSearchable) {
    // The second page is blank and turned, which shows that a page without any recognised text is
    // still copied and keeps its displayed size.
    auto original = makePdf({scannedPage("Searchable Scan Text"), blankPage(200, 100, 90)});
    auto document = open(original);
    auto result = OCRService::makeSearchablePDF(*document);
    EXPECT_TRUE(contains(result.text, "Searchable Scan Text\n")) << result.text;
    EXPECT_EQ(result.text.back(), '\n');

    auto searchable = open(result.data);
    ASSERT_EQ(searchable->pageCount(), 2);
    EXPECT_EQ(OCRService::displaySize(*searchable, 1), (OCRService::Size{100, 200}));
    auto pages = OCRService::pageTexts(*searchable, {}, false);
    EXPECT_EQ(pages[0].source, Source::pdf);  // the new text layer
    EXPECT_TRUE(contains(pages[0].text, "Searchable Scan Text")) << pages[0].text;
    EXPECT_EQ(pages[1], (OCRService::PageText{"", Source::vision}));  // nothing recognised, page still copied
    EXPECT_EQ(document->bytes(), original);                           // the input stays as it was

    auto messages = logMessages();
    // The blank page's message is known exactly. For the first page only the beginning is
    // compared, because the number of blocks depends on how recognition divides the line.
    EXPECT_NE(std::find(messages.begin(), messages.end(), "OCR page 2/2: 0 text blocks recognized."), messages.end());
    EXPECT_TRUE(std::any_of(messages.begin(), messages.end(),
                            [](const std::string& m) { return m.rfind("OCR page 1/2: ", 0) == 0; }));
}

TEST_F(OCRServiceTest, SearchablePdfOfALockedDocumentCannotBeWritten) {
    auto locked = open(makePdf({textPage("Secret")}, {.userPassword = "pw", .encrypt = true}));
    try {
        OCRService::makeSearchablePDF(*locked);
        ADD_FAILURE() << "no error";
    } catch (const OCRError& error) {
        EXPECT_EQ(error.kind(), OCRError::Case::pdfContextFailed);
        EXPECT_STREQ(error.what(), "The PDF context could not be created.");
    }
}

TEST_F(OCRServiceTest, IntegrityCheck) {
    auto original = open(makePdf({blankPage(200, 100), blankPage(200, 100)}));
    const char* sentence =
        "Integrity check failed: the OCR-generated PDF differs from the original in page count or size. The "
        "original file is left unchanged.";
    // Returns whether the candidate was refused, and checks the kind and sentence of the error on
    // the way. An exception of another type is not caught and fails the test.
    auto fails = [&](const Data& candidate) {
        try {
            OCRService::verifyIntegrity(*original, candidate);
        } catch (const OCRError& error) {
            EXPECT_EQ(error.kind(), OCRError::Case::integrityCheckFailed);
            EXPECT_STREQ(error.what(), sentence);
            return true;
        }
        return false;
    };
    // The limit is inclusive: 199 and 101 are exactly one point off and still pass.
    EXPECT_FALSE(fails(makePdf({blankPage(200.5, 100), blankPage(199, 101)})));     // within 1 point
    // A page of 100 × 200 turned by 270 degrees is shown as 200 × 100, so sizes are compared after
    // rotation.
    EXPECT_FALSE(fails(makePdf({blankPage(100, 200, 270), blankPage(200, 100)})));  // same as displayed

    EXPECT_TRUE(fails(makePdf({blankPage(200, 100), blankPage(200, 100), blankPage(200, 100)})));
    EXPECT_TRUE(fails(Data{'n', 'o', 't'}));
    // This has to stand before the size mismatch below, which does write a log entry.
    EXPECT_TRUE(logMessages().empty());  // page count and unreadable: no entry

    // 202.7 is 2.7 points off and is refused. The message shows 202, so sizes in the log are cut
    // to whole points, not rounded.
    EXPECT_TRUE(fails(makePdf({blankPage(200, 100), blankPage(202.7, 100)})));
    EXPECT_EQ(
        logMessages(),
        (std::vector<std::string>{"Integrity check: page 2 differs (original 200\u00D7100, result 202\u00D7100)."}));
    EXPECT_EQ(LogManager::shared().entries().back().level, LogLevel::error);
}

// A reading of a request stops at its page budget and names the pages left; an import's reads
// every page.
TEST(OCRPageWork, ARequestsReadingStopsAtItsBudgetAndAnImportsReadsEveryPage) {
    const int budget = OCRService::PageWork::pageBudget;
    OCRService::PageWork bounded;
    auto whole = OCRService::PageWork::everyPage();
    int admitted = 0, admittedWhole = 0;
    // Runs five pages past the budget. Pages are admitted by index from 0 but reported from 1, so
    // the refused indexes budget to budget + 4 appear as the single range budget + 1 to budget +
    // 5.
    for (int page = 0; page < budget + 5; ++page) {
        admitted += bounded.admit(page, OCRService::PageWork::Kind::text, true) ? 1 : 0;
        admittedWhole += whole.admit(page, OCRService::PageWork::Kind::text, true) ? 1 : 0;
    }
    EXPECT_EQ(admitted, budget);
    EXPECT_EQ(bounded.unread().text, (std::vector<OCRService::PageWork::Range>{{budget + 1, budget + 5}}));
    EXPECT_EQ(admittedWhole, budget + 5);
    EXPECT_TRUE(whole.unread().empty());
}

}  // namespace
}  // namespace kelvane
