/*
 * Feeds the image decoder PNG, TIFF, WebP, HEIC and JPEG data and compares the grey bitmap it
 * returns with the source. Lossless formats must match pixel for pixel, HEIC only closely, and
 * rendered text must still be readable by the recogniser. Damaged input is mostly made by patching
 * or cutting a valid file, so that one defect at a time leads to the refusal, which shows as an
 * empty optional. HEIC cases run only where the library can encode it.
 */
#include "platform/ocr/OcrImageDecoder.h"

#include "platform/ocr/TextRecognizer.h"
#include "platform/image/ImageBands.h"
#include "platform/image/Picture.h"
#include "tests/platform/image/fixtures/ImageFixtures.h"
#include "tests/platform/pdf/fixtures/OcrFixtures.h"
#include "tests/support/TempHome.h"

#include <leptonica/allheaders.h>

#include <gtest/gtest.h>

#include <cstdlib>
#include <filesystem>
#include <memory>
#include <string_view>

namespace kelvane::platform {
namespace {

using kelvane::testing::Bytes;

using Pix = std::unique_ptr<PIX, void (*)(PIX*)>;

// A 32-bit picture, zeroed by pixCreate. The sample count decides whether the fourth byte is
// written as alpha (4) or ignored (3). pixDestroy wants the address of a pointer, so the deleter
// passes that of its own copy.
Pix colourPix(int width, int height, int samplesPerPixel) {
    Pix pix(pixCreate(width, height, 32), [](PIX* p) { pixDestroy(&p); });
    pixSetSpp(pix.get(), samplesPerPixel);
    return pix;
}

// Takes over a buffer that a Leptonica memory writer has allocated: the bytes are copied and the
// buffer is released, so the caller must not use the pointer again.
Bytes takenBytes(l_uint8* data, size_t size) {
    Bytes out(data, data + size);
    lept_free(data);
    return out;
}

// Writes the highest byte first, as PNG and HEIC store numbers: 50000 is 0xC350 and becomes 00 00
// C3 50. Four bytes must exist from the given position.
void setBigEndian32(Bytes& bytes, std::size_t at, std::uint32_t value) {
    for (int i = 0; i < 4; ++i) bytes[at + i] = static_cast<std::uint8_t>(value >> (24 - 8 * i));
}

// A little-endian TIFF whose first directory claims `side` × `side` pixels.
Bytes tiffClaiming(Bytes tiff, std::uint32_t side) {
    // Both readers take the low byte first, the order announced by the "II" at the start of the
    // file. The bytes are a copy, so the caller's TIFF stays as it was.
    auto at16 = [&](std::size_t i) { return static_cast<std::uint32_t>(tiff[i] | (tiff[i + 1] << 8)); };
    auto at32 = [&](std::size_t i) { return at16(i) | (at16(i + 2) << 16); };
    EXPECT_EQ(tiff[0], 'I');
    // The header keeps the position of the first directory at byte 4. A directory is a 16-bit
    // count followed by entries of 12 bytes: tag at 0, type at 2, number of values at 4, value at
    // 8.
    const std::size_t directory = at32(4);
    const std::uint32_t entries = at16(directory);
    for (std::uint32_t e = 0; e < entries; ++e) {
        const std::size_t entry = directory + 2 + 12 * e;
        const std::uint32_t tag = at16(entry), type = at16(entry + 2);
        // Tags 256 and 257 are width and height; the other entries stay untouched.
        if (tag != 256 && tag != 257) continue;
        tiff[entry + 8] = static_cast<std::uint8_t>(side);
        tiff[entry + 9] = static_cast<std::uint8_t>(side >> 8);
        // Type 4 is a 32-bit value, whose upper half must be cleared; a 16-bit value ends after
        // the two bytes already written. The side therefore has to stay below 65536: 50000 is
        // stored as 50 C3.
        if (type == 4) tiff[entry + 10] = tiff[entry + 11] = 0;
    }
    return tiff;
}

// Joins the best reading of each line without a separator, so it suits pages with a single line. A
// picture without text gives an empty string.
std::string recognised(const OcrBitmap& bitmap) {
    TextRecognitionRequest request;
    request.recognitionLanguages = {"en-US"};
    std::string text;
    for (const auto& line : TextRecognizer::perform(request, bitmap))
        if (line.topCandidate()) text += *line.topCandidate();
    return text;
}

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
    // The starting point is a valid picture of one pixel, so each refusal below comes from the
    // change made to it.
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
    // The signature takes 8 bytes and the IHDR chunk 25, so a cut at 30 falls inside that chunk's
    // checksum and leaves no pixel data.
    truncated.resize(30);
    EXPECT_FALSE(OcrImageDecoder::decodeFirstImage(truncated));
}

TEST(OcrImageDecoderTest, DecodesTiffAndWebP) {
    const OcrBitmap source{3, 2, {0, 128, 255, 10, 20, 30}};
    for (const auto& [format, bytes] : {std::pair{"TIFF", kelvane::testing::tiffBytes(source)},
                                        std::pair{"WebP", kelvane::testing::webpBytes(source)}}) {
        auto decoded = OcrImageDecoder::decodeFirstImage(bytes);
        ASSERT_TRUE(decoded) << format;
        EXPECT_EQ(decoded->width, 3) << format;
        EXPECT_EQ(decoded->height, 2) << format;
        EXPECT_EQ(decoded->pixels, source.pixels) << format;
    }
}

// Colour is made grey as for the other formats; only a real alpha channel makes parts transparent.
TEST(OcrImageDecoderTest, ColourAndTransparencyInTiffAndWebP) {
    auto opaque = colourPix(2, 1, 3);
    pixSetRGBPixel(opaque.get(), 0, 0, 255, 0, 0);
    pixSetRGBPixel(opaque.get(), 1, 0, 0, 0, 255);
    l_uint8* data = nullptr;
    size_t size = 0;
    // The writer returns 0 on success and allocates the buffer itself; takenBytes frees it, which
    // lets the same two variables serve the WebP below.
    ASSERT_EQ(pixWriteMemTiff(&data, &size, opaque.get(), IFF_TIFF), 0);
    auto decoded = OcrImageDecoder::decodeFirstImage(takenBytes(data, size));
    ASSERT_TRUE(decoded);
    // Pure red becomes 76 and pure blue 28, about 30 and 11 percent of 255; a plain average of the
    // channels would make them equal.
    EXPECT_EQ(decoded->pixels, (std::vector<std::uint8_t>{76, 28}));

    // Black text on a transparent background whose stored colour is black as well.
    auto transparent = colourPix(2, 1, 4);
    pixSetPixel(transparent.get(), 0, 0, 0x000000FFu);  // opaque black
    pixSetPixel(transparent.get(), 1, 0, 0x00000000u);  // transparent black
    // The last argument asks for lossless WebP, so the stored pixels and their alpha arrive
    // unchanged.
    ASSERT_EQ(pixWriteMemWebP(&data, &size, transparent.get(), 100, 1), 0);
    decoded = OcrImageDecoder::decodeFirstImage(takenBytes(data, size));
    ASSERT_TRUE(decoded);
    // The transparent pixel has to come out white. Without regard to alpha both would be 0 and the
    // text would vanish into its background.
    EXPECT_EQ(decoded->pixels, (std::vector<std::uint8_t>{0, 255}));
}

TEST(OcrImageDecoderTest, FirstPageOfAMultiPageTiff) {
    auto folder = kelvane::testing::makeTempFolder("kelvane-tiff");
    const auto file = folder / "scan.tiff";
    // The mode "w" starts the file with the page of value 40 and "a" appends the one of value 200,
    // so the order of the pairs decides which page is first.
    for (auto [value, mode] : {std::pair{40, "w"}, std::pair{200, "a"}}) {
        Pix page(pixCreate(4, 4, 8), [](PIX* p) { pixDestroy(&p); });
        pixSetAllArbitrary(page.get(), value);
        ASSERT_EQ(pixWriteTiff(file.c_str(), page.get(), IFF_TIFF, mode), 0);
    }
    auto decoded = OcrImageDecoder::decodeFirstImage(file);
    ASSERT_TRUE(decoded);
    // 4 × 4 pixels of 40: a decoder that took the last page would give 200.
    EXPECT_EQ(decoded->pixels, std::vector<std::uint8_t>(16, 40));
    std::filesystem::remove_all(folder);
}

TEST(OcrImageDecoderTest, DecodesHeic) {
    if (!kelvane::testing::canWriteHeic()) GTEST_SKIP() << "this libheif has no HEVC encoder to write the photo";
    OcrBitmap source{64, 48, {}};
    // A ramp from left to right, 0 to 252 in steps of 4, which fits a byte because the picture is
    // 64 wide.
    for (int y = 0; y < source.height; ++y)
        for (int x = 0; x < source.width; ++x) source.pixels.push_back(static_cast<std::uint8_t>(x * 4));
    auto decoded = OcrImageDecoder::decodeFirstImage(kelvane::testing::heicBytes(source));
    ASSERT_TRUE(decoded);
    EXPECT_EQ(decoded->width, 64);
    EXPECT_EQ(decoded->height, 48);
    ASSERT_EQ(decoded->pixels.size(), source.pixels.size());
    // A lossy photo: close to the source, not equal to it.
    long difference = 0;
    for (std::size_t i = 0; i < source.pixels.size(); ++i)
        difference += std::abs(decoded->pixels[i] - source.pixels[i]);
    // The mean difference per pixel, rounded down: with 64 × 48 = 3072 pixels the sum may reach
    // 18431.
    EXPECT_LT(difference / static_cast<long>(source.pixels.size()), 6);
}

TEST(OcrImageDecoderTest, TiffWebPAndHeicPhotosGiveText) {
    const OcrBitmap page = kelvane::testing::renderedText({{"Invoice 2024", 20, 45, 26}});
    std::vector<std::pair<std::string, Bytes>> files = {{"TIFF", kelvane::testing::tiffBytes(page)},
                                                        {"WebP", kelvane::testing::webpBytes(page)}};
    if (kelvane::testing::canWriteHeic()) files.emplace_back("HEIC", kelvane::testing::heicBytes(page));
    for (const auto& [format, bytes] : files) {
        auto decoded = OcrImageDecoder::decodeFirstImage(bytes);
        ASSERT_TRUE(decoded) << format;
        EXPECT_EQ(recognised(*decoded), "Invoice 2024") << format;
    }
}

TEST(OcrImageDecoderTest, APhotoIsReadAsItsOrientationShowsIt) {
    const OcrBitmap page = kelvane::testing::renderedText({{"Invoice 2024", 20, 45, 26}});
    struct Case {
        int orientation;
        int storedAs;  // the turn that undoes it
    };
    // Orientation 3 is a half turn and undoes itself, while 6 and 8 are quarter turns in opposite
    // directions and undo each other.
    const Case cases[] = {{3, 3}, {6, 8}, {8, 6}};
    for (const auto& c : cases) {
        SCOPED_TRACE("orientation " + std::to_string(c.orientation));
        int width = page.width, height = page.height;
        // The upright page is turned the opposite way before it is stored, so a decoder that
        // applies the tag ends with the upright page again.
        const Bytes stored = Picture::oriented(page.pixels, width, height, 1, c.storedAs);
        // The JPEG writer takes three bytes per pixel, so each grey value is repeated for red,
        // green and blue.
        Bytes rgb;
        for (const std::uint8_t grey : stored) rgb.insert(rgb.end(), {grey, grey, grey});
        const Bytes jpeg = *ImageBands::jpegFromRGB(rgb, width, height, 95);
        const Bytes tagged =
            kelvane::testing::withMetadata(jpeg, {{"Exif.Image.Orientation", std::to_string(c.orientation)}});
        auto decoded = OcrImageDecoder::decodeFirstImage(tagged);
        ASSERT_TRUE(decoded);
        // With a quarter turn, ignoring the tag would also swap the sides, which these two checks
        // catch before the text is compared.
        EXPECT_EQ(decoded->width, page.width);
        EXPECT_EQ(decoded->height, page.height);
        EXPECT_EQ(recognised(*decoded), "Invoice 2024");
    }
}

TEST(OcrImageDecoderTest, RefusesAbsurdOrBrokenTiffWebPAndHeic) {
    const OcrBitmap small{8, 8, std::vector<std::uint8_t>(64, 128)};
    const Bytes tiff = kelvane::testing::tiffBytes(small);
    // Claiming the true size of 8 first shows that the patching leaves a readable file; the
    // refusal of 50000 is then due to the size alone.
    ASSERT_TRUE(OcrImageDecoder::decodeFirstImage(tiffClaiming(tiff, 8)));
    EXPECT_FALSE(OcrImageDecoder::decodeFirstImage(tiffClaiming(tiff, 50000)));

    // These begin with a genuine signature, so the format is recognisable and the failure lies in
    // what follows. The first points to a directory at byte 8 that announces 65535 entries and
    // then ends.
    std::vector<std::pair<std::string, Bytes>> broken = {
        {"TIFF signature only", Bytes{'I', 'I', '*', 0, 8, 0, 0, 0, 0xFF, 0xFF}},
        {"TIFF cut short", Bytes(tiff.begin(), tiff.begin() + 20)},
        {"WebP without picture", Bytes{'R', 'I', 'F', 'F', 16, 0, 0, 0, 'W', 'E', 'B', 'P', 'V', 'P', '8', ' '}},
    };
    const Bytes webp = kelvane::testing::webpBytes(small);
    broken.emplace_back("WebP cut short", Bytes(webp.begin(), webp.begin() + static_cast<long>(webp.size() / 2)));
    if (kelvane::testing::canWriteHeic()) {
        const Bytes heic = kelvane::testing::heicBytes(small);
        // The intact photo has to decode, or the refusals of its altered copies would prove
        // nothing.
        ASSERT_TRUE(OcrImageDecoder::decodeFirstImage(heic));
        broken.emplace_back("HEIC cut short", Bytes(heic.begin(), heic.begin() + static_cast<long>(heic.size() / 2)));
        // The image's size property claims 50000 × 50000.
        Bytes huge = heic;
        // A view into the bytes of huge, not a copy. It stays valid because they are overwritten
        // in place and the vector is never resized.
        const std::string_view text(reinterpret_cast<const char*>(huge.data()), huge.size());
        const std::size_t ispe = text.find("ispe");
        ASSERT_NE(ispe, std::string_view::npos);
        // The four letters of the box name are followed by four bytes of version and flags, then
        // the width at +8 and the height at +12.
        setBigEndian32(huge, ispe + 8, 50000);
        setBigEndian32(huge, ispe + 12, 50000);
        broken.emplace_back("HEIC claiming a gigantic picture", huge);
        // Within libheif's own limits, above ours: refused before libheif decodes it. Every
        // size property claims it, so that of the primary image does too.
        Bytes large = heic;
        // The positions are looked up in huge, which has the same layout as large; the earlier
        // patch changed only the numbers behind a box name.
        for (std::size_t at = text.find("ispe"); at != std::string_view::npos; at = text.find("ispe", at + 1)) {
            setBigEndian32(large, at + 8, 20000);
            setBigEndian32(large, at + 12, 20000);
        }
        broken.emplace_back("HEIC claiming 400 megapixels", large);
    }
    for (const auto& [label, bytes] : broken) EXPECT_FALSE(OcrImageDecoder::decodeFirstImage(bytes)) << label;
}

}  // namespace
}  // namespace kelvane::platform
