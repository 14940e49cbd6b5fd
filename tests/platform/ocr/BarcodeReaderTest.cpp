/*
 * Checks that a QR code drawn into a larger picture is found once, with its kind and exact
 * payload, and that pictures without a code give an empty result.
 */
#include "platform/ocr/BarcodeReader.h"

#include "tests/platform/pdf/fixtures/OcrFixtures.h"

#include <gtest/gtest.h>

namespace kelvane::platform {
namespace {

TEST(BarcodeReaderTest, FindsAQrCodeWithItsPayload) {
    auto code = kelvane::testing::placed(kelvane::testing::qrCode("https://kelvane.example/r/42"), 600, 400, 150, 60);
    auto found = BarcodeReader::detect(code);
    ASSERT_EQ(found.size(), 1u);
    EXPECT_EQ(found[0].symbology, "QR");
    EXPECT_EQ(found[0].payload, "https://kelvane.example/r/42");
}

TEST(BarcodeReaderTest, NothingInPlainPictures) {
    // 50 × 50 pixels need 2500 bytes, here all white; the last case below declares 10 × 10 but
    // brings none.
    EXPECT_TRUE(BarcodeReader::detect(OcrBitmap{50, 50, std::vector<std::uint8_t>(2500, 255)}).empty());
    EXPECT_TRUE(BarcodeReader::detect(OcrBitmap{}).empty());
    EXPECT_TRUE(BarcodeReader::detect(OcrBitmap{10, 10, {}}).empty());  // pixels missing
}

}  // namespace
}  // namespace kelvane::platform
