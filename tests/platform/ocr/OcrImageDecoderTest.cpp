#include "platform/ocr/OcrImageDecoder.h"

#include "tests/platform/pdf/fixtures/OcrFixtures.h"
#include "tests/support/TempHome.h"

#include <gtest/gtest.h>

#include <filesystem>

namespace kelvane::platform {
namespace {

TEST(OcrImageDecoderTest, DecodesPngBytesAndFiles) {
    OcrBitmap source{3, 2, {0, 128, 255, 10, 20, 30}};
    auto png = kelvane::testing::pngBytes(source);
    auto decoded = OcrImageDecoder::decodeFirstImage(png);
    ASSERT_TRUE(decoded);
    EXPECT_EQ(decoded->width, 3);
    EXPECT_EQ(decoded->height, 2);
    EXPECT_EQ(decoded->pixels, source.pixels);

    auto folder = kelvane::testing::makeTempFolder("kelvane-image");
    kelvane::testing::writeFile(folder / "scan.png", std::string(png.begin(), png.end()));
    auto fromFile = OcrImageDecoder::decodeFirstImage(folder / "scan.png");
    ASSERT_TRUE(fromFile);
    EXPECT_EQ(fromFile->pixels, source.pixels);
    EXPECT_FALSE(OcrImageDecoder::decodeFirstImage(folder / "missing.png"));
    std::filesystem::remove_all(folder);
}

// A valid header that claims a gigantic picture is refused before decoding.
TEST(OcrImageDecoderTest, RefusesAbsurdSizesAndNonImages) {
    auto png = kelvane::testing::pngBytes(OcrBitmap{1, 1, {0}});
    auto huge = png;
    // IHDR width and height (big-endian) at bytes 16 and 20: claim 50000 × 50000.
    for (int at : {16, 20}) {
        huge[at] = 0x00;
        huge[at + 1] = 0x00;
        huge[at + 2] = 0xC3;
        huge[at + 3] = 0x50;
    }
    EXPECT_FALSE(OcrImageDecoder::decodeFirstImage(huge));
    EXPECT_FALSE(OcrImageDecoder::decodeFirstImage(std::vector<std::uint8_t>{}));
    EXPECT_FALSE(OcrImageDecoder::decodeFirstImage(std::vector<std::uint8_t>{'%', 'P', 'D', 'F', '-', '1'}));
    auto truncated = png;
    truncated.resize(30);
    EXPECT_FALSE(OcrImageDecoder::decodeFirstImage(truncated));
}

}  // namespace
}  // namespace kelvane::platform
