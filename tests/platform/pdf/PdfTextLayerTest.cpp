/*
 * Checks the invisible text layer: how wide lines in Helvetica are, how UTF-8 becomes WinAnsi
 * bytes, and how overlay() adds runs of text to a finished PDF. The result of overlay() is opened
 * again with PdfDocument, in one test for its text and in another for its pixels.
 */
#include "platform/pdf/PdfTextLayer.h"

#include "platform/pdf/PdfDocument.h"
#include "tests/platform/pdf/fixtures/OcrFixtures.h"

#include <gtest/gtest.h>

namespace kelvane::platform {
namespace {

using kelvane::testing::FixturePage;
using kelvane::testing::makePdf;

TEST(PdfTextLayerTest, MeasuresHelvetica) {
    // Glyph widths are in thousandths of the size: the five letters add up to 2278, and at 10
    // points that makes 22.78.
    EXPECT_DOUBLE_EQ(PdfTextLayer::lineWidth("Hello", 10), (722 + 556 + 222 + 222 + 556) / 100.0);
    EXPECT_DOUBLE_EQ(PdfTextLayer::lineWidth("", 10), 0);
    EXPECT_DOUBLE_EQ(PdfTextLayer::lineWidth("\xC3\xA4", 1), 0.556);  // ä
}

TEST(PdfTextLayerTest, EncodesWinAnsi) {
    // The literal is split after \x9F because the e that follows would be read as another hex
    // digit.
    EXPECT_EQ(PdfTextLayer::winAnsi("Gr\xC3\xBC\xC3\x9F"
                                    "e \xE2\x82\xAC"),
              "Gr\xFC\xDF"
              "e \x80");
    EXPECT_EQ(PdfTextLayer::winAnsi("\xE6\x97\xA5 x"), "? x");  // no CJK in WinAnsi
    EXPECT_EQ(PdfTextLayer::winAnsi("a\xFF"
                                    "b"),
              "a?b");  // broken UTF-8
}

// The invisible text is found again by text extraction at the place it was laid, also
// on a turned page, and the page keeps its size and its own content.
TEST(PdfTextLayerTest, OverlaidTextIsExtractableOnEveryRotation) {
    for (int rotate : {0, 90, 180, 270, -90}) {
        SCOPED_TRACE(rotate);
        FixturePage page{.width = 300, .height = 200, .rotate = rotate, .texts = {{"Original", 10, 150, 12}}};
        auto original = makePdf({page, {.width = 100, .height = 100}});
        // Brackets and the backslash have a meaning of their own in PDF strings, so they must be
        // escaped to read back unchanged. The one list of runs is for the first page; the second
        // stays without text.
        std::vector<std::vector<PdfTextRun>> runs = {{{"Zusammenfassung (1) \\ \xC3\xA4", 10, 20, 14, 1.0}}};
        auto bytes = PdfTextLayer::overlay(original, runs);
        auto document = PdfDocument::open(bytes);
        ASSERT_TRUE(document);
        ASSERT_EQ(document->pageCount(), 2);
        EXPECT_EQ(document->mediaBox(0), (PdfRect{0, 0, 300, 200}));
        // A turn of -90 is reported as 270.
        EXPECT_EQ(document->rotation(0), (rotate + 360) % 360);
        std::string text = document->pageText(0).value_or("");
        EXPECT_NE(text.find("Original"), std::string::npos) << text;
        EXPECT_NE(text.find("Zusammenfassung (1) \\ \xC3\xA4"), std::string::npos) << text;
        EXPECT_FALSE(document->pageText(1));
    }
}

TEST(PdfTextLayerTest, TheLayerIsInvisible) {
    auto original = makePdf({{.width = 200, .height = 80}});
    auto bytes = PdfTextLayer::overlay(original, {{{"INVISIBLE", 10, 20, 40, 1.0}}});
    auto image = PdfDocument::open(bytes)->render(0, 1.0);
    ASSERT_TRUE(image);
    // ASSERT stops at the first pixel that isn't white instead of reporting thousands.
    for (auto pixel : image->pixels) ASSERT_EQ(pixel, 255);
}

TEST(PdfTextLayerTest, FailsOnInputItCannotOpen) {
    auto locked = makePdf({{}}, {.userPassword = "geheim", .encrypt = true});
    // A locked file throws here, although PdfDocument::open() accepts one.
    EXPECT_THROW(PdfTextLayer::overlay(locked, {}), PdfTextLayerError);
    EXPECT_THROW(PdfTextLayer::overlay({'n', 'o'}, {}), PdfTextLayerError);
}

}  // namespace
}  // namespace kelvane::platform
