/*
 * Builds small JPEG and PNG inputs in memory and checks how pictures are decoded, turned upright,
 * scaled down and refused. For orientation, a JPEG with one red and one blue corner is given an
 * Exif tag and decoded, and the test looks where the two colours ended up. A pair of corners
 * differs for each of the eight orientations, which the size alone does not. The scaling table
 * compares declared sizes, so a separate test looks at the pixels of a scaled copy.
 */
#include "platform/image/Picture.h"

#include "fixtures/ImageFixtures.h"
#include "platform/image/ImageBands.h"

#include <gtest/gtest.h>

#include <cmath>
#include <limits>
#include <string>

namespace kelvane::platform {
namespace {

using kelvane::testing::Bytes;
using kelvane::testing::jpegImage;
using kelvane::testing::withMetadata;

struct Rgb {
    int r, g, b;
};

// White, with a red block at the stored top-left corner and a blue one at the top-right.
Bytes markedJPEG(int width, int height) {
    // Starts white. Clearing two channels of a pixel then leaves pure red or pure blue. The blocks
    // stay apart only if the image is at least 32 wide and 16 high.
    Bytes rgb(static_cast<std::size_t>(width) * height * 3, 255);
    for (int y = 0; y < 16; ++y) {
        for (int x = 0; x < 16; ++x) {
            auto* left = &rgb[(static_cast<std::size_t>(y) * width + x) * 3];
            left[1] = left[2] = 0;
            // Mirrored from the right edge: at width 80 the blue block covers columns 64 to 79.
            auto* right = &rgb[(static_cast<std::size_t>(y) * width + (width - 1 - x)) * 3];
            right[0] = right[1] = 0;
        }
    }
    return *ImageBands::jpegFromRGB(rgb, width, height, 95);
}

Rgb pixel(const Picture& picture, int x, int y) {
    // Four bytes a pixel, rows without padding; alpha is dropped. The coordinates must lie inside
    // the picture.
    const auto* p = &picture.rgba[(static_cast<std::size_t>(y) * picture.width + x) * 4];
    return {p[0], p[1], p[2]};
}

// The margins leave room for JPEG loss. White fails too, as its green and blue are high.
bool isRed(Rgb c) {
    return c.r > 200 && c.g < 60 && c.b < 60;
}
bool isBlue(Rgb c) {
    return c.b > 200 && c.r < 60 && c.g < 60;
}

TEST(Picture, AppliesEveryExifOrientation) {
    enum Corner { TL, TR, BL, BR };
    struct Case {
        int orientation;
        Corner red, blue;  // where the stored top-left and top-right corners are shown
    };
    // Orientation 6 needs a quarter turn clockwise: the stored top-left corner moves to the top
    // right and the stored top-right one to the bottom right, hence {6, TR, BR}.
    const Case cases[] = {{1, TL, TR}, {2, TR, TL}, {3, BR, BL}, {4, BL, BR},
                          {5, TL, BL}, {6, TR, BR}, {7, BR, TR}, {8, BL, TL}};
    const Bytes stored = markedJPEG(80, 40);
    for (const auto& c : cases) {
        SCOPED_TRACE("orientation " + std::to_string(c.orientation));
        const Bytes tagged = withMetadata(stored, {{"Exif.Image.Orientation", std::to_string(c.orientation)}});
        EXPECT_EQ(Picture::exifOrientation(tagged), c.orientation);
        const auto picture = Picture::decode(tagged);
        ASSERT_TRUE(picture);
        // Orientations 5 to 8 swap the sides, so the stored 80 x 40 comes out as 40 x 80.
        const bool turned = c.orientation >= 5;
        EXPECT_EQ(picture->width, turned ? 40 : 80);
        EXPECT_EQ(picture->height, turned ? 80 : 40);
        auto at = [&](Corner corner) {
            // Four pixels in from the edges is well inside a 16-pixel block, away from its blurred
            // border.
            const int x = corner == TL || corner == BL ? 4 : picture->width - 5;
            const int y = corner == TL || corner == TR ? 4 : picture->height - 5;
            return pixel(*picture, x, y);
        };
        EXPECT_TRUE(isRed(at(c.red)));
        EXPECT_TRUE(isBlue(at(c.blue)));
    }
}

TEST(Picture, DownscaledJPEGKeepsTheLongerSideWithinTheMaximum) {
    struct Case {
        const char* name;
        Bytes image;
        double maxDimension;
        std::optional<Picture::Size> expected;
    };
    // 4000 x 3000 shrinks by 1536 / 4000 = 0.384 to 1536 x 1152. With orientation 6, 400 x 300 is
    // shown as 300 x 400 and halves to 150 x 200. 400 x 1 at a maximum of 100 would be a quarter
    // of a pixel high, so there is no result.
    const Case cases[] = {
        {"landscape photo", jpegImage(4000, 3000), 1536, Picture::Size{1536, 1152}},
        {"never enlarged", jpegImage(100, 50), 1536, Picture::Size{100, 50}},
        {"orientation 6 comes out portrait", withMetadata(jpegImage(400, 300), {{"Exif.Image.Orientation", "6"}}), 200,
         Picture::Size{150, 200}},
        {"no image", Bytes{'n', 'o', 't', ' ', 'a', 'n', ' ', 'i', 'm', 'a', 'g', 'e'}, 1536, std::nullopt},
        {"empty", Bytes{}, 1536, std::nullopt},
        {"maximum of zero", jpegImage(100, 50), 0, std::nullopt},
        {"maximum no number", jpegImage(100, 50), std::numeric_limits<double>::quiet_NaN(), std::nullopt},
        {"less than a pixel high", jpegImage(400, 1), 100, std::nullopt},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        const auto jpeg = Picture::downscaledJPEG(c.image, c.maxDimension);
        ASSERT_EQ(jpeg.has_value(), c.expected.has_value());
        if (!jpeg) continue;
        // The length is asserted before the first two bytes are read; FF D8 is the marker that
        // starts a JPEG.
        ASSERT_GE(jpeg->size(), 3u);
        EXPECT_EQ((*jpeg)[0], 0xFF);
        EXPECT_EQ((*jpeg)[1], 0xD8);
        EXPECT_EQ(Picture::declaredSize(*jpeg), c.expected);
        // The copy is upright already: nothing is left to turn.
        EXPECT_EQ(Picture::exifOrientation(*jpeg), 1);
    }
}

TEST(Picture, DownscaledJPEGTurnsThePixelsNotOnlyTheSize) {
    // Shown upright this is 80 x 160, halved to 40 x 80. The 16-pixel blocks shrink to 8, so the
    // samples below stay within 3 pixels of the edges.
    const auto jpeg = Picture::downscaledJPEG(withMetadata(markedJPEG(160, 80), {{"Exif.Image.Orientation", "6"}}), 80);
    ASSERT_TRUE(jpeg);
    const auto picture = Picture::decode(*jpeg);
    ASSERT_TRUE(picture);
    ASSERT_EQ(picture->width, 40);
    ASSERT_EQ(picture->height, 80);
    EXPECT_TRUE(isRed(pixel(*picture, 37, 2)));    // stored top-left, shown top-right
    EXPECT_TRUE(isBlue(pixel(*picture, 37, 77)));  // stored top-right, shown bottom-right
}

// A PNG signature and header chunk that claim the given size, with no pixel data after it.
Bytes pngClaiming(std::uint32_t width, std::uint32_t height) {
    // After the 8-byte signature comes the chunk length, 13: two 4-byte sides and the five bytes
    // that follow them.
    Bytes out = {0x89, 'P', 'N', 'G', '\r', '\n', 0x1A, '\n', 0, 0, 0, 13, 'I', 'H', 'D', 'R'};
    // PNG numbers are big-endian: 50,000 is written as 00 00 C3 50.
    for (std::uint32_t v : {width, height})
        for (int shift = 24; shift >= 0; shift -= 8) out.push_back(static_cast<std::uint8_t>(v >> shift));
    for (std::uint8_t b : {8, 2, 0, 0, 0}) out.push_back(b);  // 8-bit RGB
    for (int i = 0; i < 4; ++i) out.push_back(0);             // CRC, not checked by the header reader
    return out;
}

TEST(Picture, RefusesWhatTheHeaderSaysIsTooLarge) {
    struct Case {
        const char* name;
        std::uint32_t width, height;
    };
    // The second and third rows each cross one limit alone: 40,001 x 10 is only 400,010 pixels,
    // while 10,001 x 10,000 is 100,010,000 pixels with both sides far below 40,000.
    const Case cases[] = {{"50,000 square", 50'000, 50'000},
                          {"one side above 40,000", 40'001, 10},
                          {"above 100 megapixels", 10'001, 10'000}};
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        const Bytes claim = pngClaiming(c.width, c.height);
        EXPECT_FALSE(Picture::decode(claim));
        EXPECT_FALSE(Picture::downscaledJPEG(claim, 1536));
    }
}

}  // namespace
}  // namespace kelvane::platform
